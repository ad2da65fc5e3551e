// The five look procedures, the choice of the current look, the colour
// codes and colour table, and the messages every look answers alike.
#include "engine/forms/looks/Looks.h"
#include "engine/forms/looks/LookParts.h"

#include "engine/forms/model/FormDrawing.h"
#include "engine/services/Printing.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/looks/Appearance.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr FourCharCode kLookType = MakeFourCharCode("Look");
constexpr int16_t kPartStringList = 803;
// Size of each string list when first allocated, with the two count bytes included.
constexpr int32_t kStringListRoom = 1000;

// Shared by all five look procedures. A null current means that no look is selected. The last and
// count arrays are indexed by look number minus one, and the three handles stay owned here until
// ReleaseLookStrings.
struct LookState {
    LookProc current = nullptr;
    bool listsBuilt = false;
    Handle frameList = 0, adornmentList = 0, plainList = 0;
    LookMessage last[5]{};
    int32_t count[5]{};
    IndicatorSettings lastSettings{};
};

LookState& L() {
    static LookState state;
    return state;
}

// look must be 1 to 5, since it is used as an index without a check. The procedures call this
// before they answer, so the copy holds the message as it was sent, without the results.
void Note(int16_t look, const LookMessage* message) {
    L().last[look - 1] = *message;
    ++L().count[look - 1];
}

// A string list: a 16-bit count, then the length-prefixed strings of the
// items, within the room of one allocation less the count.
Handle BuildLookStringList(const int16_t* items, int16_t count) {
    Handle list = TbxNewHandle(kStringListRoom);
    if (!list) return 0;
    // Starts past the two count bytes, which are written last, once the number of strings that fit
    // is known.
    int32_t used = 2;
    int16_t kept = 0;
    for (int16_t i = 0; i < count; ++i) {
        uint8_t text[256];
        GetIndexedString(text, kPartStringList, items[i]);
        // The first string that doesn't fit ends the list, even if a later one would be short
        // enough. With strings of 255 characters, three bring used to 2 + 3 * 256 = 770, and the
        // fourth would need 1026, so the list keeps three.
        if (used + 1 + text[0] > kStringListRoom) break;
        // The handle is dereferenced again for each copy, so no raw pointer is held across
        // GetIndexedString. The extra byte is the length prefix.
        std::memcpy(TbxDeref(list) + used, text, size_t(text[0]) + 1);
        used += 1 + text[0];
        ++kept;
    }
    std::memcpy(TbxDeref(list), &kept, 2);
    TbxSetHandleSize(list, used);
    return list;
}

void LoadLookPartStrings(LookMessage* message) {
    LookState& s = L();
    // The lists are built at the first request and then shared. Each caller gets the same handle
    // in textHandle and must not dispose of it.
    if (!s.listsBuilt) {
        static const int16_t kFrame[] = {24, 25, 26}, kAdornment[] = {27, 28, 29, 25, 26}, kPlain[] = {27};
        s.frameList = BuildLookStringList(kFrame, 3);
        s.adornmentList = BuildLookStringList(kAdornment, 5);
        s.plainList = BuildLookStringList(kPlain, 1);
        s.listsBuilt = true;
    }
    message->result = 0;
    // The order of the tests matters: the last range, 0 to 7, also covers 1 to 3, so in effect it
    // serves parts 0 and 4 to 7. For a part outside 0 to 8 textHandle keeps the value it came
    // with.
    if (message->part >= 1 && message->part <= 3)
        message->textHandle = s.frameList;
    else if (message->part == 8)
        message->textHandle = s.adornmentList;
    else if (message->part >= 0 && message->part <= 7)
        message->textHandle = s.plainList;
}

// The focus flag: whether the part can take the keyboard focus.
void GetLookPartFlag(LookMessage* message, bool pushButtonsTakeFocus) {
    // A part without a case leaves answer as the sender set it.
    switch (message->part) {
    case kLookRadioPart:
    case kLookCheckBoxPart:
    case kLookRadioPairPart: message->answer = 1; break;
    case kLookPushButtonPart: message->answer = pushButtonsTakeFocus ? 1 : 0; break;
    case kLookBevelButtonPart:
    case kLookButtonGridPart: message->answer = 0; break;
    default: break;
    }
}

RGBColor Gray(uint16_t level) { return RGBColor{level, level, level}; }

// The framework appearance's colour of the index; while there is no
// appearance object (or it has no such colour), the look's own colour of
// the code that asked for it.
void AppearanceColor(int16_t appearance, int16_t index, int32_t code, RGBColor* color) {
    Appearance* look = GetAppearance(appearance);
    // -1 stands for no colour, so a missing appearance object and a missing colour take the same
    // path below.
    const int32_t value = look ? look->GetColor(index) : -1;
    // The look's own colours have columns 0 to 3 only, while SetForeColorFromLook passes 4 for
    // look 5; the limit makes looks 4 and 5 share column 3.
    if (value == -1) ResolveLookColorCode(code, std::min<int16_t>(appearance, 3), color);
    else ColorToRGB(uint32_t(value), color);
}

void SetLookPartColors(LookMessage* message, int16_t column) {
    RGBColor fore, back;
    if (message->foreColorCode == kLookTextColor)
        AppearanceColor(column, message->part == 0 || message->part == 4 ? 26 : 25, kLookTextColor, &fore);
    else
        ResolveLookColorCode(message->foreColorCode, column, &fore);
    // Only the standard text and background codes ask the appearance first. Any other code is
    // resolved directly, so a colour set explicitly on the part is not replaced by the
    // appearance's.
    if (message->backColorCode == kLookBackgroundColor) {
        int16_t index = 17;
        if (message->part == kLookEntryFramePart) {
            const uint8_t k = message->objectKind;
            // Entry frames of these object kinds take background index 27; other kinds and other
            // parts keep 17.
            if (k == 0 || k == 6 || k == 23 || k == 25 || k == 255) index = 27;
        }
        AppearanceColor(column, index, kLookBackgroundColor, &back);
    } else {
        ResolveLookColorCode(message->backColorCode, column, &back);
    }
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

// The look's own colour code nearest an appearance colour index: the
// faces and backgrounds, the highlight and shadow edges, the texts.
int32_t ColorCodeOfIndex(int16_t index) {
    switch (index) {
    case 17:
    case 27: return kLookBackgroundColor;
    case 20: return kLookHighlightColor;
    case 21: return kLookShadowColor;
    case 30: return kLookShadowColor;
    default: return kLookTextColor;
    }
}

// Looks 1 to 3 share their routines; the column tells them apart.
int32_t AnswerLookOneToThree(LookMessage* message, int16_t column) {
    // Answers travel back in the fields of the message, and the return value is 0 for every
    // message. A message without a case changes nothing here and is merely recorded by Note.
    switch (message->message) {
    case kLookPartStrings: LoadLookPartStrings(message); break;
    case kLookDrawPart: DrawLookPartShared(message, column); break;
    case kLookTrackPart: TrackLookPartShared(message, column); break;
    case kLookPartColors: SetLookPartColors(message, column); break;
    // Push buttons take the focus in looks 2 and 3, but not in look 1, whose column is 0.
    case kLookFocusFlag: GetLookPartFlag(message, column != 0); break;
    default: break;
    }
    return 0;
}

int32_t AnswerLookFour(LookMessage* message) {
    switch (message->message) {
    case kLookPartStrings: LoadLookPartStrings(message); break;
    case kLookDrawPart: DrawLook4Part(message); break;
    case kLookTrackPart: TrackLook4Part(message); break;
    case kLookPartColors: SetLookPartColors(message, 3); break;
    case kLookFocusFlag: GetLookPartFlag(message, false); break;
    default: break;
    }
    return 0;
}

} // namespace

int32_t AppearanceLook1(LookMessage* message) {
    Note(1, message);
    return AnswerLookOneToThree(message, 0);
}
int32_t AppearanceLook2(LookMessage* message) {
    Note(2, message);
    return AnswerLookOneToThree(message, 1);
}
int32_t AppearanceLook3(LookMessage* message) {
    Note(3, message);
    return AnswerLookOneToThree(message, 2);
}
int32_t AppearanceLook4(LookMessage* message) {
    Note(4, message);
    return AnswerLookFour(message);
}
// Answers exactly as look 4 does; the two differ here only in the record that Note keeps.
int32_t AppearanceLook5(LookMessage* message) {
    Note(5, message);
    return AnswerLookFour(message);
}

// Takes the look number counted from 1, or -1 for the preferred look. Any number outside 1 to 5
// gives null, which callers must be ready for.
LookProc GetLookProc(int16_t number) {
    if (number == -1) number = GetPreferredLook();
    switch (number) {
    case 1: return &AppearanceLook1;
    case 2: return &AppearanceLook2;
    case 3: return &AppearanceLook3;
    case 4: return &AppearanceLook4;
    case 5: return &AppearanceLook5;
    default: return nullptr;
    }
}

// The reverse of GetLookProc. Null stands for the current look and the pointer value -1 for the
// preferred one. An unknown procedure, or null while no look is selected, ends at 1.
int16_t GetLookIndex(void* procedure) {
    if (!procedure) procedure = reinterpret_cast<void*>(L().current);
    if (procedure == reinterpret_cast<void*>(intptr_t(-1))) return GetPreferredLook();
    for (int16_t n = 1; n <= 5; ++n)
        if (procedure == reinterpret_cast<void*>(GetLookProc(n))) return n;
    return 1;
}

int16_t GetPreferredLook() {
    uint8_t look = 255;
    // A failed read and a stored 255 both mean no preference, which gives look 3. The stored byte
    // counts looks from 1, unlike the code SelectLook takes, and is returned without a range
    // check.
    if (ReadResourceData(kLookType, 2, &look, 1, 1) != 0 || look == 255) return 3;
    return look;
}

// The code counts from 0: 0 selects look 1 and 4 selects look 5. 255 asks for the preferred look,
// and 5 to 254 leave no look selected.
void SelectLook(uint8_t code) {
    L().current = GetLookProc(code == 255 ? GetPreferredLook() : int16_t(code + 1));
}

LookProc CurrentLook() { return L().current; }

int32_t CallCurrentLook(LookMessage* message) {
    // The look is chosen at the first message if nobody has called SelectLook. If that selects
    // none, the call returns 0 and the next message tries again.
    if (!L().current) {
        uint8_t code = 255;
        // The code is set to 255 again because a failed read may have changed it.
        if (ReadResourceData(kLookType, 128, &code, 1, 0) != 0) code = 255;
        SelectLook(code);
    }
    if (!L().current) return 0;
    return L().current(message);
}

// Goes straight to look 5 whatever the current look is, and selects nothing.
void StartLooks() {
    LookMessage message{};
    message.message = kLookStartUp;
    AppearanceLook5(&message);
}

void EndLooks() {
    LookMessage message{};
    message.message = kLookShutDown;
    AppearanceLook5(&message);
}

// These three queries only report the state. Unlike CallCurrentLook they never select a look, so
// before the first selection they return false, and CurrentLookKind leaves kind untouched.
bool LookDrawsChoiceButtons() { return L().current != nullptr; }
bool CurrentLookProcedureSelected() { return L().current != nullptr; }
bool CurrentLookKind(int8_t* kind) {
    if (!L().current) return false;
    *kind = int8_t(GetLookIndex(nullptr));
    return true;
}

// --- Colours ---

void GetLookColorEntry(int16_t n, RGBColor* color) {
    static const uint16_t kBlues[][3] = {{0xEFEF, 0xEFEF, 0xEFEF}, {0xCECE, 0xCECE, 0xFFFF},
                                         {0x9C9C, 0x9C9C, 0xFFFF}, {0x6363, 0x6363, 0xCECE},
                                         {0x3131, 0x3131, 0x9C9C}, {0x0000, 0x0000, 0x8C8C},
                                         {0x0000, 0x0000, 0x5252}};
    // Entry 1 is white, 2 to 15 are grays darkening in equal steps, 16 to 22 are the blues above,
    // and any other number is black. Entry 2 is 14 * 0x1111 = 0xEEEE and entry 15 is 0x1111.
    if (n == 1)
        *color = Gray(0xFFFF);
    else if (n >= 2 && n <= 15)
        *color = Gray(uint16_t((16 - n) * 0x1111));
    else if (n >= 16 && n <= 22)
        *color = RGBColor{kBlues[n - 16][0], kBlues[n - 16][1], kBlues[n - 16][2]};
    else
        *color = Gray(0);
}

void ResolveLookColorCode(int32_t code, int16_t column, RGBColor* color) {
    // Only codes from kLookLightColor to -1 name a look colour. Everything else is a colour value
    // in itself and is converted as such.
    if (code >= 0 || code < kLookLightColor) {
        ColorValueToRGB(code, color);
        return;
    }
    // Tested before the column, so that every look's own background prints white. A background
    // supplied by the appearance object doesn't pass through here.
    if (code == kLookBackgroundColor && IsPrintingToPrinterPort()) {
        *color = Gray(0xFFFF);
        return;
    }
    const StandardColorSet& standard = gUtil.StandardColors;
    if (column >= 3) {
        // Indexed by -code - 1: code -1 takes entry 0, black, and code -3 takes entry 8, which is
        // 8 * 0x1111 = 0x8888. The table has six places, so kLookLightColor must not go below -6
        // unless the table grows.
        static const int16_t kEntries[] = {0, 3, 8, 1, 3, 2};
        GetLookColorEntry(kEntries[-code - 1], color);
        return;
    }
    switch (code) {
    case kLookTextColor: *color = Gray(0); break;
    case kLookBackgroundColor: *color = column == 2 ? standard.FaceGray : standard.White; break;
    case kLookShadowColor: *color = column == 0 ? Gray(0x7FFF) : standard.ShadowGray; break;
    case kLookFaceColor: *color = Gray(0xAAAA); break;
    default: *color = standard.White; break;
    }
}

void SetForeColorFromLook(int16_t index, LookProc procedure) {
    RGBColor color;
    // Look numbers count from 1 and appearances from 0, hence the minus one. A null procedure
    // means the current look.
    AppearanceColor(GetLookIndex(reinterpret_cast<void*>(procedure)) - 1, index, ColorCodeOfIndex(index), &color);
    TbxRGBForeColor(&color);
}

void SetBackColorFromLook(int16_t index, LookProc procedure) {
    RGBColor color;
    AppearanceColor(GetLookIndex(reinterpret_cast<void*>(procedure)) - 1, index, ColorCodeOfIndex(index), &color);
    TbxRGBBackColor(&color);
}

// Uses the look's own colours without asking the appearance object, unlike SetForeColorFromLook.
// Looks 4 and 5 both use column 3.
void SetForeColorFromCode(int32_t code, LookProc procedure) {
    int16_t look = GetLookIndex(reinterpret_cast<void*>(procedure));
    RGBColor color;
    ResolveLookColorCode(code, int16_t(look >= 4 ? 3 : look - 1), &color);
    TbxRGBForeColor(&color);
}

// Call before drawing that changes the colours, and pass the same pair to RestoreForeBackColors
// afterwards, since the setters here leave their colours in force.
void SaveForeBackColors(RGBColor* fore, RGBColor* back) {
    TbxGetForeColor(fore);
    TbxGetBackColor(back);
}

void RestoreForeBackColors(const RGBColor* fore, const RGBColor* back) {
    TbxRGBForeColor(fore);
    TbxRGBBackColor(back);
}

RGBColor AverageColor(const RGBColor& a, const RGBColor& b) {
    // The sums are formed in 32 bits, so two channels of 0xFFFF give 0xFFFF again. Halves round
    // down: 0 and 0xFFFF give 0x7FFF.
    return RGBColor{uint16_t((uint32_t(a.red) + b.red) >> 1), uint16_t((uint32_t(a.green) + b.green) >> 1),
                    uint16_t((uint32_t(a.blue) + b.blue) >> 1)};
}

// --- Tests ---

const LookMessage& LastLookMessage(int16_t look) { return L().last[(look < 1 || look > 5 ? 3 : look) - 1]; }
int32_t LookCallCount(int16_t look) { return look < 1 || look > 5 ? 0 : L().count[look - 1]; }
// Refers to the shared state, so the next NoteIndicatorSettings or ClearLookCalls changes what the
// caller sees; copy it to keep it.
const IndicatorSettings& LastIndicatorSettings() { return L().lastSettings; }
void NoteIndicatorSettings(const IndicatorSettings& settings) { L().lastSettings = settings; }
// Clears the records only; the current look and the string lists stay.
void ClearLookCalls() {
    for (auto& m : L().last) m = LookMessage{};
    for (auto& c : L().count) c = 0;
    L().lastSettings = IndicatorSettings{};
}

// Handles given out earlier through textHandle are invalid after this. Clearing listsBuilt makes
// the next request for part strings build the lists anew.
void ReleaseLookStrings() {
    LookState& s = L();
    for (Handle* list : {&s.frameList, &s.adornmentList, &s.plainList}) {
        if (*list) TbxDisposeHandle(*list);
        *list = 0;
    }
    s.listsBuilt = false;
}

// The next CallCurrentLook then reads the stored code again and selects from it.
void ResetCurrentLook() { L().current = nullptr; }
