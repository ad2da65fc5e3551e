// The format text of graduated and value indicators, the room their labels
// take, and the boolean field: its check box or radio buttons, and the
// clicks and keys it answers.

#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/Forms.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>

namespace {

// Turns indicator format text into numbers and a label format, shrinks an indicator's rectangle to
// leave room for its labels, and draws and operates the boolean field. Drawing and event handling
// both get their choices text from ChoicesText, and a semicolon in that text selects two radio
// buttons instead of one check box. A mouse click goes to a look procedure for tracking, while
// keys go through HandleBooleanFieldKey to BooleanKeyValue, which only computes a value. Inside
// the boolean code 1 is the first choice, 0 the second and -1 undefined; looks are handed 2 for
// undefined.
constexpr int16_t kEngineTexts = 104;
constexpr int16_t kBooleanTexts = 145;

// Converts a Pascal string, whose first byte is its length, so the result may hold up to 255
// characters and needs no terminator.
std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

double ItemReal(const std::string& item) {
    // An item left out gives kNoValueReal rather than 0, so callers can tell a missing number from
    // a typed zero.
    if (item.empty()) return kNoValueReal;
    uint8_t text[256];
    text[0] = uint8_t(std::min<size_t>(item.size(), 255));
    std::memcpy(text + 1, item.data(), text[0]);
    double value = 0;
    TextToReal(text, &value);
    return value;
}

} // namespace

// Cuts five items off the front of the text and treats whatever is left as the label format. If
// the separator were ";", then "0;100;10;;3;##0" would give minimum 0, maximum 100, step 10,
// fourth kNoValueReal, flags 3 and label format "##0". Any output pointer may be null when the
// caller doesn't want that part.
void ParseIndicatorFormat(const uint8_t* format, double* minimum, double* maximum, double* step, double* fourth,
                          int16_t* flags, uint8_t* labelFormat) {
    uint8_t separatorText[256];
    GetIndexedString(separatorText, kEngineTexts, 1);
    std::string separator = Str(separatorText).substr(0, 3);
    std::string rest = Str(format);
    std::string items[5];
    for (std::string& item : items) {
        // An empty separator would be found at position 0 for ever, so it is treated as not found
        // and the whole text becomes the first item. After the last separator the remaining items
        // stay empty.
        size_t at = separator.empty() ? std::string::npos : rest.find(separator);
        item = rest.substr(0, at);
        rest = at == std::string::npos ? "" : rest.substr(at + separator.size());
    }
    if (minimum) *minimum = ItemReal(items[0]);
    if (maximum) *maximum = ItemReal(items[1]);
    if (step) *step = ItemReal(items[2]);
    if (fourth) *fourth = ItemReal(items[3]);
    if (flags) {
        uint8_t text[256];
        text[0] = uint8_t(std::min<size_t>(items[4].size(), 255));
        std::memcpy(text + 1, items[4].data(), text[0]);
        *flags = int16_t(PStringToLong(text));
    }
    // Further separators inside the label format are kept, because the text is split only five
    // times.
    if (labelFormat) {
        labelFormat[0] = uint8_t(std::min<size_t>(rest.size(), 255));
        std::memcpy(labelFormat + 1, rest.data(), labelFormat[0]);
    }
}

// Measures with the port's current font, so the font of the labels must be set before the call. A
// rectangle 100 wide and 40 high, with a 30 pixel label after it, ascent 9, descent 2 and leading
// 1, loses 30 at the right, 10 at the top and 2 at the bottom.
void AdjustIndicatorRectForLabels(Rect* rect, int16_t flags, const uint8_t* label) {
    if (!(flags & (kIndicatorLabels | kIndicatorScaleLabels))) return;
    FontInfo info;
    TbxGetFontInfo(&info);
    int16_t width = TbxStringWidth(label);
    bool before = flags & kIndicatorLabelsBefore;
    // A rectangle higher than wide gives up one text line plus 5 pixels at one end, and the
    // label's width on both sides. A square one takes the horizontal path below.
    if (rect->bottom - rect->top > rect->right - rect->left) {
        int16_t room = int16_t(info.ascent + info.descent + info.leading + 5);
        if (before) rect->top = int16_t(rect->top + room);
        else rect->bottom = int16_t(rect->bottom - room);
        rect->left = int16_t(rect->left + width);
        rect->right = int16_t(rect->right - width);
        return;
    }
    if (before) rect->left = int16_t(rect->left + width);
    else rect->right = int16_t(rect->right - width);
    rect->top = int16_t(rect->top + info.ascent + info.leading);
    rect->bottom = int16_t(rect->bottom - info.descent);
}

// Returns the value a key leads to and changes nothing itself; a key that matches nothing returns
// the value unchanged. With choices "Male;Female", "m" gives 1 and "f" gives 0, in either case of
// the letter.
int16_t BooleanKeyValue(uint8_t character, int16_t value, const uint8_t* choices) {
    // The arrow keys (28 to 31) and the space bar toggle: 0 and undefined become 1, anything else
    // becomes 0.
    if (character >= 28 && character <= 32) return value == 0 || value == -1 ? 1 : 0;
    uint8_t typed = UpperCaseCharKeepAccents(character);
    uint8_t yes[256], no[256];
    GetIndexedString(yes, kBooleanTexts, 1);
    GetIndexedString(no, kBooleanTexts, 2);
    int16_t result = value;
    if (no[0] && UpperCaseCharKeepAccents(no[1]) == typed) result = 0;
    else if (yes[0] && UpperCaseCharKeepAccents(yes[1]) == typed) result = 1;
    // The field's own choices are tested after the engine's words and so override them when a
    // letter matches both. If both choices begin with the same letter, the first one wins.
    std::string text = Str(choices);
    size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) {
        if (semicolon > 0 && UpperCaseCharKeepAccents(uint8_t(text[0])) == typed) result = 1;
        else if (semicolon + 1 < text.size() && UpperCaseCharKeepAccents(uint8_t(text[semicolon + 1])) == typed)
            result = 0;
    }
    return result;
}

namespace {

// The choices text of a boolean: its own, or the engine's two words.
void ChoicesText(const uint8_t* format, uint8_t* choices) {
    if (format && format[0]) {
        std::memcpy(choices, format, size_t(format[0]) + 1);
        return;
    }
    // The words are joined in the same "first;second" form a field's own format uses, cut to what
    // one length byte can describe.
    uint8_t yes[256], no[256];
    GetIndexedString(yes, kBooleanTexts, 1);
    GetIndexedString(no, kBooleanTexts, 2);
    std::string joined = (Str(yes) + ";" + Str(no)).substr(0, 255);
    choices[0] = uint8_t(joined.size());
    std::memcpy(choices + 1, joined.data(), joined.size());
}

void DrawText(int16_t h, int16_t v, const std::string& text) {
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(p + 1, text.data(), p[0]);
    TbxMoveTo(h, v);
    TbxDrawString(p);
}

int16_t TextWidth(const std::string& text) {
    uint8_t p[256];
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(p + 1, text.data(), p[0]);
    return TbxStringWidth(p);
}

Rect Inset(Rect r, int16_t by) {
    return {int16_t(r.top + by), int16_t(r.left + by), int16_t(r.bottom - by), int16_t(r.right - by)};
}

constexpr int16_t kLookTrack = 4;
constexpr int16_t kBooleanPart = 7;
constexpr int16_t kTextModeOr = 1; // the mode a new port draws text in

} // namespace

// Draws with the port's current font and colours. For a rectangle from 10 to 30 vertically, with
// ascent 9, descent 2 and leading 1, the box spans 14 to 26 and the baseline is 10 + 4 + 9 + 1 =
// 24.
void DrawBooleanChoices(const Rect* rect, int16_t value, const uint8_t* choices) {
    const Rect r = *rect;
    FontInfo info;
    TbxGetFontInfo(&info);
    TbxPenNormal();
    const int16_t height = int16_t(r.bottom - r.top);
    const int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
    const int16_t baseline = int16_t(r.top + (height - lineHeight) / 2 + info.ascent + info.leading);
    const int16_t center = int16_t(r.top + height / 2);
    uint8_t text[256];
    ChoicesText(choices, text);
    const std::string all = Str(text);
    const size_t semicolon = all.find(';');
    const Pattern& lightGray = TbxDrawingGlobals()->ltGray;
    const Rect first{int16_t(center - 6), int16_t(r.left + 4), int16_t(center + 6), int16_t(r.left + 16)};

    if (semicolon == std::string::npos) {
        // An undefined value (-1) shows as the third state.
        if (LookDrawsChoiceButtons())
            return DrawIconButton(true, rect, text, value == -1 ? 2 : value, true, false, value == -1);
        // Written right to left, the box sits at the right edge and the
        // title ends before it.
        const bool rightToLeft = GetSystemTextDirection() == -1;
        const Rect box = rightToLeft ? Rect{first.top, int16_t(r.right - 16), first.bottom, int16_t(r.right - 4)} : first;
        if (value == -1) {
            TbxFillRect(&box, &lightGray);
        } else {
            TbxEraseRect(&box);
            if (value) {
                // Any value other than 0 and -1 shows the cross (2 included).
                TbxMoveTo(box.left, box.top);
                // The pen hangs right and below its coordinates, so the cross stops one pixel
                // short to stay inside the box.
                TbxLineTo(int16_t(box.right - 1), int16_t(box.bottom - 1));
                TbxMoveTo(int16_t(box.right - 1), box.top);
                TbxLineTo(box.left, int16_t(box.bottom - 1));
            }
        }
        TbxFrameRect(&box);
        TbxTextMode(kSrcCopy);
        DrawText(rightToLeft ? int16_t(r.right - 20 - TextWidth(all)) : int16_t(r.left + 20), baseline, all);
        return;
    }

    const std::string yes = all.substr(0, semicolon), no = all.substr(semicolon + 1);
    if (LookDrawsChoiceButtons()) {
        uint8_t first[256], second[256];
        first[0] = uint8_t(yes.size());
        std::memcpy(first + 1, yes.data(), yes.size());
        second[0] = uint8_t(no.size());
        std::memcpy(second + 1, no.data(), no.size());
        return DrawTwoChoicePart(rect, first, second, value, false, false);
    }
    const int16_t yesWidth = TextWidth(yes);
    // The second circle starts 29 pixels after the end of the first title, which itself begins at
    // 20. With a first title 30 wide, the circle covers 79 to 91 from the left edge and the second
    // title starts at 95.
    const Rect second{first.top, int16_t(r.left + yesWidth + 49), first.bottom, int16_t(r.left + yesWidth + 61)};
    for (const Rect& circle : {first, second}) {
        TbxEraseOval(&circle);
        TbxFrameOval(&circle);
    }
    // Only 1 and 0 fill a circle, and -1 greys both. Another value, such as the 2 used for a form
    // at rest, leaves both empty.
    if (value == 1 || value == 0) {
        const Rect mark = Inset(value == 1 ? first : second, 3);
        TbxPaintOval(&mark);
    } else if (value == -1) {
        for (const Rect& circle : {first, second}) {
            const Rect inside = Inset(circle, 1);
            TbxFillOval(&inside, &lightGray);
        }
    }
    DrawText(int16_t(r.left + 20), baseline, yes);
    DrawText(int16_t(r.left + yesWidth + 65), baseline, no);
    TbxTextMode(kTextModeOr);
}

int16_t HandleBooleanFieldEvent(const ToolboxEvent* event, const Rect* rect, int16_t value, const uint8_t* choices,
                                const FieldObjectRecord* field, bool threeState) {
    uint8_t text[256];
    // The field's own format takes precedence over the choices passed in; if both are empty, the
    // engine's words are used.
    ChoicesText(field && field->format[0] ? field->format : choices, text);
    if (event->kind == kMouseDown) {
        LookMessage message{};
        message.message = kLookTrack;
        message.part = kBooleanPart;
        message.rect = *rect;
        message.title = text;
        // Looks know the undefined state as 2, so -1 is translated on the way in and back again on
        // the way out, but only for a three-state field.
        message.value = threeState && value == -1 ? 2 : value;
        message.flags = (threeState ? 0x80 : 0) | 0x2 | 0x8;
        if (field) {
            message.foreColorCode = field->foreColor;
            message.backColorCode = field->backColor;
        }
        if (field && field->lookProc) reinterpret_cast<LookProc>(field->lookProc)(&message);
        else CallCurrentLook(&message);
        // A zero answer means the click changed nothing, so whatever the look left in the message
        // value is ignored.
        if (!message.answer) return value;
        return threeState && message.value == 2 ? -1 : message.value;
    }
    return HandleBooleanFieldKey(event, rect, value, text);
}

int16_t HandleBooleanFieldKey(const ToolboxEvent* event, const Rect* rect, int16_t value, const uint8_t* format) {
    if (event->kind != kKeyDown && event->kind != kAutoKey) return value;
    uint8_t choices[256];
    ChoicesText(format, choices);
    // The low byte of a key event's message is the character code.
    int16_t result = BooleanKeyValue(uint8_t(event->message & 0xFF), value, choices);
    // The field is not redrawn here; a changed value only marks its rectangle for the next update.
    if (result != value) TbxInvalRect(rect);
    return result;
}
