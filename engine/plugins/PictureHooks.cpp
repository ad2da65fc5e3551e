// The hooks through which the rest of the engine reaches the picture
// library window, and the row drawing of its numbered lists.
//
// This engine has no picture library window of its own, so the reference
// is always null and the notices find no one to tell; they keep their
// contract for when one exists. The stand-alone picture editor that
// selector 402 opens is the pictures subsystem's.
#include "engine/plugins/PluginHost.h"

#include "engine/forms/looks/Looks.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

#include <cstdio>
#include <cstring>

namespace {

// Bit 15 of the flags: the notice is about the picture index ('PIC#').
constexpr int16_t kPictureIndexFlag = int16_t(0x8000);
constexpr int16_t kListBackgroundColor = 27;
constexpr int16_t kSelectedRowColor = 28;
constexpr int16_t kTextModeOr = 1;
const uint8_t kNumberColumnText[] = "\x06-99999";
const uint8_t kEmptyRowMarker[] = "\x01-";
constexpr int16_t kGap = 4;

} // namespace

void* GetOpenPluginDialog() { return nullptr; }

void NotifyPluginDialogPictures(int16_t) {
    // With a picture library window open it would be told of a change of the
    // index (kPictureIndexFlag set) or of the pictures; none is ever open.
    if (!GetOpenPluginDialog()) return;
}

void RefreshPluginDialogPictures(int16_t flags) {
    if (!GetOpenPluginDialog() || (flags & kPictureIndexFlag)) return;
    NotifyPluginDialogPictures(kPictureIndexFlag);
}

void DrawNumberedListRow(const Rect* row, int32_t number, const uint8_t* text, bool selected, bool activeList) {
    RGBColor fore, back;
    SaveForeBackColors(&fore, &back);
    SetBackColorFromLook(kListBackgroundColor, nullptr);
    TbxEraseRect(row);
    if (selected) {
        if (activeList) {
            SetForeColorFromLook(kSelectedRowColor, nullptr);
            TbxPaintRect(row);
            RestoreForeBackColors(&fore, &back);
            SetBackColorFromLook(kListBackgroundColor, nullptr);
            TbxTextMode(kTextModeOr);
        } else {
            TbxFrameRect(row);
        }
    }
    FontInfo font{};
    TbxGetFontInfo(&font);
    const int16_t baseline = int16_t(row->top + font.ascent + (row->bottom - row->top - font.ascent - font.descent) / 2);
    const int16_t column = TbxStringWidth(kNumberColumnText);

    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", int(number));
    uint8_t numberText[16];
    numberText[0] = uint8_t(std::strlen(digits));
    std::memcpy(numberText + 1, digits, numberText[0]);
    TbxMoveTo(int16_t(row->left + column - TbxStringWidth(numberText)), baseline);
    TbxDrawString(numberText);

    const int16_t textLeft = int16_t(row->left + column + kGap);
    const int16_t room = int16_t(row->right - textLeft);
    uint8_t shown[256];
    const uint8_t* source = text && text[0] ? text : kEmptyRowMarker;
    std::memcpy(shown, source, size_t(source[0]) + 1);
    while (shown[0] > 0 && TbxStringWidth(shown) > room) TruncatePString(shown, int16_t(shown[0] - 1));
    TbxMoveTo(textLeft, baseline);
    if (room > 0) TbxDrawString(shown);
    RestoreForeBackColors(&fore, &back);
}
