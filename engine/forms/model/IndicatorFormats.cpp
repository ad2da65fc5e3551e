// The format text of graduated and value indicators, the room their labels
// take, and the keys a boolean field answers.

#include "engine/forms/model/Forms.h"

#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/NumberFormats.h"
#include "engine/util/text/TextComparison.h"
#include "engine/util/text/TextHelpers.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>

namespace {

constexpr int16_t kEngineTexts = 104;
constexpr int16_t kBooleanTexts = 145;

std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

double ItemReal(const std::string& item) {
    if (item.empty()) return kNoValueReal;
    uint8_t text[256];
    text[0] = uint8_t(std::min<size_t>(item.size(), 255));
    std::memcpy(text + 1, item.data(), text[0]);
    double value = 0;
    TextToReal(text, &value);
    return value;
}

} // namespace

void ParseIndicatorFormat(const uint8_t* format, double* minimum, double* maximum, double* step, double* fourth,
                          int16_t* flags, uint8_t* labelFormat) {
    uint8_t separatorText[256];
    GetIndexedString(separatorText, kEngineTexts, 1);
    std::string separator = Str(separatorText).substr(0, 3);
    std::string rest = Str(format);
    std::string items[5];
    for (std::string& item : items) {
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
    if (labelFormat) {
        labelFormat[0] = uint8_t(std::min<size_t>(rest.size(), 255));
        std::memcpy(labelFormat + 1, rest.data(), labelFormat[0]);
    }
}

void AdjustIndicatorRectForLabels(Rect* rect, int16_t flags, const uint8_t* label) {
    if (!(flags & (kIndicatorLabels | kIndicatorScaleLabels))) return;
    FontInfo info;
    TbxGetFontInfo(&info);
    int16_t width = TbxStringWidth(label);
    bool before = flags & kIndicatorLabelsBefore;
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

int16_t BooleanKeyValue(uint8_t character, int16_t value, const uint8_t* choices) {
    if (character >= 28 && character <= 32) return value == 0 || value == -1 ? 1 : 0;
    uint8_t typed = UpperCaseCharKeepAccents(character);
    uint8_t yes[256], no[256];
    GetIndexedString(yes, kBooleanTexts, 1);
    GetIndexedString(no, kBooleanTexts, 2);
    int16_t result = value;
    if (no[0] && UpperCaseCharKeepAccents(no[1]) == typed) result = 0;
    else if (yes[0] && UpperCaseCharKeepAccents(yes[1]) == typed) result = 1;
    std::string text = Str(choices);
    size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) {
        if (semicolon > 0 && UpperCaseCharKeepAccents(uint8_t(text[0])) == typed) result = 1;
        else if (semicolon + 1 < text.size() && UpperCaseCharKeepAccents(uint8_t(text[semicolon + 1])) == typed)
            result = 0;
    }
    return result;
}

int16_t HandleBooleanFieldKey(const ToolboxEvent* event, const Rect* rect, int16_t value, const uint8_t* format) {
    if (event->kind != kKeyDown && event->kind != kAutoKey) return value;
    uint8_t choices[256];
    if (format && format[0]) {
        std::memcpy(choices, format, size_t(format[0]) + 1);
    } else {
        uint8_t yes[256], no[256];
        GetIndexedString(yes, kBooleanTexts, 1);
        GetIndexedString(no, kBooleanTexts, 2);
        std::string joined = (Str(yes) + ";" + Str(no)).substr(0, 255);
        choices[0] = uint8_t(joined.size());
        std::memcpy(choices + 1, joined.data(), joined.size());
    }
    int16_t result = BooleanKeyValue(uint8_t(event->message & 0xFF), value, choices);
    if (result != value) TbxInvalRect(rect);
    return result;
}
