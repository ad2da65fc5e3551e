// Colour values, colour codes and colour requests to the looks.
#include "engine/forms/looks/Looks.h"
#include "engine/app/EngineStartup.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Values.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Version.h"

#include <algorithm>
#include <cstring>

// Turns colour values and short colour codes into port colours, or into requests that a look
// answers. Two non-negative values are set in the port at once; if either is negative, both go
// unresolved in a LookMessage to the given procedure or, without one, to the current look. Codes 0
// to 7 are fixed colours, 1000 and 1001 stand for the look's own text and background, and codes
// from 256 on count palette entries. Values for such entries come from a palette resource kept in
// gUtil, while setting port colours and searching by value use the startup palette.
const int32_t StandardColorValues[8] = {0x000000, 0xFFFFFF, 0xDD0806, 0x008011,
                                        0x0000D4, 0x02ABEA, 0xF20884, 0xFCF305};

namespace {

// The classic constants of codes 0-7, in code order.
constexpr int32_t kClassicOfCode[8] = {kBlackColor, kWhiteColor, kRedColor,  kGreenColor,
                                       kBlueColor,  kCyanColor,  kMagentaColor, kYellowColor};
// This code and the next lie above 255, so they must be tested before the palette branch.
// Otherwise 1000 would be cut to 511 and taken for entry 255.
constexpr int16_t kLookTextCode = 1000;
constexpr int16_t kLookBackgroundCode = 1001;
constexpr int16_t kColorRequest = 5;

// The count of a palette (its header's first word), 0 when damaged.
int32_t PaletteCount(Handle palette) {
    int32_t size = TbxGetHandleSize(palette);
    if (size < kPaletteHeaderSize) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(palette), 2);
    // The stated count is held to the whole entries the handle has room for, so a header that says
    // 256 over 100 stored entries gives 100, and a negative one gives 0.
    return count < 0 ? 0 : std::min<int32_t>(count, (size - kPaletteHeaderSize) / kPaletteEntrySize);
}

bool PaletteMode() { return gEngineStartup.palette != 0; }

// Palette entry code - 256 (codes cut to 511) in front or behind.
void SetPaletteCode(bool fore, int16_t code) {
    // Code 300 gives entry 44, and code 600 is first cut to 511 and gives entry 255. Callers pass
    // only codes above 255, so the index is not negative.
    int16_t index = int16_t(std::min<int16_t>(code, 511) - 256);
    if (PaletteMode()) {
        RGBColor color;
        // With a startup palette the entry is read and set as an RGB colour; without one the bare
        // index goes to the toolbox below.
        TbxGetEntryColor(gEngineStartup.palette, index, &color);
        if (fore)
            TbxRGBForeColor(&color);
        else
            TbxRGBBackColor(&color);
    } else if (fore) {
        TbxPmForeColor(index);
    } else {
        TbxPmBackColor(index);
    }
}

// The message starts zeroed, so fields not set here reach the look as 0. The colours may be
// negative marks, which the look has to resolve, and a null procedure means the current look.
void SendColorRequest(int32_t foreground, int32_t background, int16_t kind, uint8_t flag, LookProc procedure) {
    LookMessage message{};
    message.message = kColorRequest;
    message.foreColorCode = foreground;
    message.backColorCode = background;
    message.part = kind;
    message.objectKind = flag;
    if (procedure)
        procedure(&message);
    else
        CallCurrentLook(&message);
}

} // namespace

void ColorValueToRGB(int32_t value, RGBColor* color) {
    // Multiplying by 257 repeats the byte in both halves, 0xDD becoming 0xDDDD and 0xFF becoming
    // 0xFFFF. Taking the high byte in RGBToColorValue therefore gives back the same value.
    color->red = uint16_t(((value >> 16) & 0xFF) * 257);
    color->green = uint16_t(((value >> 8) & 0xFF) * 257);
    color->blue = uint16_t((value & 0xFF) * 257);
}

int32_t RGBToColorValue(const RGBColor* color) {
    // Only the high byte of each component is kept, so the result lies between 0 and 0xFFFFFF.
    // Negative numbers stay free to serve as marks for colours the look chooses.
    return int32_t((uint32_t(color->red >> 8) << 16) | (uint32_t(color->green >> 8) << 8) | (color->blue >> 8));
}

void ResetPortColors() {
    TbxRGBForeColor(&gUtil.StandardColors.DefaultTextColor);
    TbxRGBBackColor(&gUtil.StandardColors.White);
}

void ResetPenAndColors() {
    TbxPenNormal();
    TbxBackPat(WhitePattern());
    ResetPortColors();
}

Handle GetEnginePalette() {
    if (!gUtil.enginePaletteLoaded) {
        gUtil.EnginePalette = TbxGetResource(MakeFourCharCode("pltt"), 1010);
        // The flag is set only when the resource was found, so a failed load is tried again at the
        // next call. The handle is shared through gUtil, and callers must not dispose of it.
        gUtil.enginePaletteLoaded = gUtil.EnginePalette != 0;
    }
    return gUtil.EnginePalette;
}

int32_t PaletteColorValue(int32_t index) {
    Handle palette = GetEnginePalette();
    if (!palette) return 0;
    int32_t count = PaletteCount(palette);
    if (count == 0) return 0;
    // An index out of range on either side takes the last entry. With 256 entries, code 200
    // arrives here from ResolveColorCodes as -56 and yields entry 255.
    if (index < 0 || index >= count) index = count - 1;
    RGBColor color;
    std::memcpy(&color, TbxDeref(palette) + kPaletteHeaderSize + index * kPaletteEntrySize, sizeof color);
    return RGBToColorValue(&color);
}

int32_t EnginePaletteCount() {
    Handle palette = GetEnginePalette();
    return palette ? PaletteCount(palette) : 0;
}

// Works out values without touching the port. The look codes become -1 for text and -2 for
// background, which SetLookColors later passes on to a look. Each is known only on its own side:
// 1001 as a foreground counts as palette index 745.
void ResolveColorCodes(int16_t foreground, int16_t background, int32_t* foregroundValue, int32_t* backgroundValue) {
    if (foreground >= 0 && foreground <= 7)
        *foregroundValue = StandardColorValues[foreground];
    else if (foreground == kLookTextCode)
        *foregroundValue = -1;
    else
        *foregroundValue = PaletteColorValue(foreground - 256);
    // Background codes 0 and 1 are swapped against the foreground ones, so the pair 0, 0 means
    // black on white and not black on black.
    if (background == 0)
        *backgroundValue = StandardColorValues[1];
    else if (background == 1)
        *backgroundValue = StandardColorValues[0];
    else if (background >= 2 && background <= 7)
        *backgroundValue = StandardColorValues[background];
    else if (background == kLookBackgroundCode)
        *backgroundValue = -2;
    else
        *backgroundValue = PaletteColorValue(background - 256);
}

// Sets both port colours directly from codes, with no message to a look. The look codes are
// settled here by LookWantsAlternateColors, which picks between the standard and the alternate
// colours.
void SetColorsByCode(int16_t foreground, int16_t background) {
    const StandardColorSet& standard = gUtil.StandardColors;
    if (foreground > 255) {
        if (foreground == kLookTextCode)
            TbxRGBForeColor(LookWantsAlternateColors() ? &standard.AlternateTextColor : &standard.DefaultTextColor);
        else
            SetPaletteCode(true, foreground);
    } else {
        // Codes 0 to 7 are translated to the classic constants; any other number up to 255,
        // negative ones included, is handed to the toolbox unchanged.
        TbxForeColor(foreground >= 0 && foreground <= 7 ? kClassicOfCode[foreground] : foreground);
    }
    if (background > 255) {
        if (background == kLookBackgroundCode)
            TbxRGBBackColor(LookWantsAlternateColors() ? &standard.FaceGray : &standard.White);
        else
            SetPaletteCode(false, background);
    } else if (background == 0) {
        // The same swap as in ResolveColorCodes: background 0 is white and 1 is black.
        TbxBackColor(kWhiteColor);
    } else if (background == 1) {
        TbxBackColor(kBlackColor);
    } else {
        TbxBackColor(background >= 2 && background <= 7 ? kClassicOfCode[background] : background);
    }
}

// Answers -1 for a negative value, without a startup palette, or when nothing matches.
int16_t FindPaletteColorIndex(int32_t value) {
    if (value < 0 || !PaletteMode()) return -1;
    int32_t count = PaletteCount(gEngineStartup.palette);
    for (int32_t i = 0; i < count; ++i) {
        RGBColor color;
        TbxGetEntryColor(gEngineStartup.palette, int16_t(i), &color);
        // The comparison uses the high bytes alone, so entries that differ only in their low bytes
        // count as equal, and the first of them wins.
        if (RGBToColorValue(&color) == value) return int16_t(i);
    }
    return -1;
}

bool IsCurrentProcessPrinting() {
    if (GetCurrentProcessNumber() == 0) return false;
    ProcessRecord* process = CurrentProcessRecord();
    return process && (process->printing || process->printingToPort);
}

bool LookWantsAlternateColors() {
    win32::OSVERSIONINFOA version{};
    // GetVersionExA needs the structure's size filled in before the call, or it fails.
    version.dwOSVersionInfoSize = sizeof version;
    win32::GetVersionExA(&version);
    bool version4 = version.dwMajorVersion >= 4;
    // Printed pages are never drawn on the face grey, whatever the look.
    if (IsCurrentProcessPrinting()) return false;
    int8_t kind;
    if (!CurrentLookKind(&kind)) return version4;
    // Kinds 2 and 3 want the alternate colours on every system. Kind -1, like a look whose kind
    // can't be told, follows the system: yes from major version 4 on. Other kinds do not want
    // them.
    return kind == 2 || kind == 3 || (kind == -1 && version4);
}

void SetLookColors(int32_t foreground, int32_t background, LookProc procedure) {
    // One negative value is enough to send both to the look: 0xFFFFFF with -2 becomes a request,
    // while 0 with 0xFFFFFF is set here and the procedure is not called.
    if (foreground >= 0 && background >= 0) {
        RGBColor fore, back;
        ColorValueToRGB(foreground, &fore);
        ColorValueToRGB(background, &back);
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
        return;
    }
    SendColorRequest(foreground, background, 0, 0, procedure);
}

// Several types share one kind, and types not listed get 8, among them the 0 that SetObjectColors
// uses for an undefined value.
int16_t ColorKindOfType(int16_t type) {
    switch (type) {
    case 2:
    case 28: return 4;
    case 3: return 5;
    case 4: return 6;
    case 21:
    case 24:
    case 26: return 14;
    case 29: return 17;
    default: return 8;
    }
}

void SetListItemColors(int32_t foreground, int32_t background, int16_t itemType, LookProc procedure) {
    if (foreground >= 0 && background >= 0) {
        SetLookColors(foreground, background, procedure);
        return;
    }
    // Unlike a plain request, this one tells the look the item's colour kind and the low byte of
    // its type.
    SendColorRequest(foreground, background, ColorKindOfType(itemType), uint8_t(itemType), procedure);
}

namespace {

// A field's type in the definition; -1 when the definition has no such field.
int16_t FieldTypeIn(Handle definition, int16_t field) {
    // Fields are numbered from 1, and the descriptor may be read only after this range check.
    if (!definition || field < 1 || field > FieldCountOf(definition)) return -1;
    int16_t type;
    std::memcpy(&type, FieldDescriptorOf(definition, field) + kFieldType, 2);
    return type;
}

// The definition a field object's colours are asked for: the one given,
// else that of its own table, else that of the table the process works in.
Handle FieldObjectDefinition(const FieldObjectRecord* field, Handle fieldTable) {
    if (fieldTable) return fieldTable;
    if (field->table != 0) return GetTableDefinition(field->table);
    ProcessRecord* process = CurrentProcessRecord();
    return process ? GetTableDefinition(process->currentTable) : 0;
}

} // namespace

// Ready values are set at once; otherwise the object decides which look procedure is asked and
// with what kind and flag. A null object asks the current look with 0 for both.
void SetObjectColors(int32_t foreground, int32_t background, Handle object, Handle fieldTable) {
    if (foreground >= 0 && background >= 0) {
        SetLookColors(foreground, background, nullptr);
        return;
    }
    const FormObjectRecord* record = object ? FormObjectOf(object) : nullptr;
    if (!record) {
        SendColorRequest(foreground, background, 0, 0, nullptr);
        return;
    }
    // Objects other than fields and variables ask as a plain request does.
    LookProc procedure = nullptr;
    int16_t kind = 0;
    uint8_t flag = 0;
    if (record->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        procedure = reinterpret_cast<LookProc>(field->lookProc);
        Handle definition = FieldObjectDefinition(field, fieldTable);
        // A field of type 6 asks as kind 7. All others ask as 8, also when the definition or the
        // field can't be found.
        kind = definition && FieldTypeIn(definition, field->field) == 6 ? 7 : 8;
        // The filter handle must reach past the offset of the enterable member before that is
        // read. The flag is 1 only for a filter that says not enterable; a missing or shorter one
        // leaves it 0.
        if (field->entryFilter && TbxGetHandleSize(field->entryFilter) > int32_t(offsetof(EntryFilterRecord, enterable)))
            flag = TbxDerefAs<EntryFilterRecord>(field->entryFilter)->enterable == 0 ? 1 : 0;
    } else if (record->type == kActiveObjectType) {
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        if (active->kind == kEnterableVariableKind || active->kind == kVariableKind) {
            procedure = reinterpret_cast<LookProc>(active->lookProc);
            TypedValue value;
            uint8_t disabled, modified;
            FetchObjectVariableValue(object, &value, &disabled, &modified, false);
            // An undefined value is reported as type 0, which gives kind 8 and flag 0.
            const int16_t type = value.type == kUndefinedValue ? 0 : value.type;
            kind = ColorKindOfType(type);
            flag = uint8_t(type);
        }
    }
    SendColorRequest(foreground, background, kind, flag, procedure);
}

void SetControlValueQuietly(Handle control, int16_t value) {
    // The value changes under an empty clip, so that the control is drawn
    // once, by the show that follows, and not also by the change.
    Handle saved = TbxNewRgn();
    if (saved) TbxGetClip(saved);
    const Rect nowhere{0, 0, 0, 0};
    TbxClipRect(&nowhere);
    if (TbxGetControlValue(control) != value) TbxSetControlValue(control, value);
    // The list scroll bar form of the control is marked inactive.
    SetListScrollBarActive(control, false, false);
    if (saved) {
        TbxSetClip(saved);
        TbxDisposeRgn(saved);
    }
    // The show has to come after the caller's clip is back, since under the empty clip nothing of
    // the control would reach the screen.
    TbxShowControl(control);
}
