// Plotting the engine's colour icons ('cicn' records of the toolbox layer):
// plain, engraved for a disabled part, and lightened or darkened.
#include "engine/forms/model/FormDrawing.h"

#include "engine/services/Printing.h"
#include "framework/graphics/Colors.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The current port's colours, put back when the scope ends.
class PortColorsKept {
public:
    PortColorsKept() {
        TbxGetPort(&port);
        TbxGetPortColors(port, &fore, &back);
    }
    ~PortColorsKept() {
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
    }
    PortColorsKept(const PortColorsKept&) = delete;
    PortColorsKept& operator=(const PortColorsKept&) = delete;
    GrafPtr port = nullptr;

private:
    RGBColor fore{}, back{};
};

void SetBlackOnWhite() {
    RGBColor black{0, 0, 0}, white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
}

// A copy of the icon's colour table put in its place for a drawing, the
// icon's own table put back (and the copy disposed) when the scope ends.
class IconTableCopy {
public:
    explicit IconTableCopy(Handle icon) : icon(icon) {
        CIcon* record = icon ? TbxDerefAs<CIcon>(icon) : nullptr;
        if (!record || !record->iconPMap.pmTable) return;
        own = record->iconPMap.pmTable;
        Handle copy = own;
        if (TbxHandToHand(&copy) != noErr) {
            own = 0;
            return;
        }
        table = copy;
        record->iconPMap.pmTable = table;
    }
    ~IconTableCopy() {
        if (!table) return;
        TbxDerefAs<CIcon>(icon)->iconPMap.pmTable = own;
        TbxDisposeHandle(table);
    }
    IconTableCopy(const IconTableCopy&) = delete;
    IconTableCopy& operator=(const IconTableCopy&) = delete;
    bool Made() const { return table != 0; }
    // Calls change(rgb) on each entry's colour.
    template <typename Change> void ForEachColor(Change change) {
        uint8_t* data = reinterpret_cast<uint8_t*>(TbxDeref(table));
        int32_t size = TbxGetHandleSize(table);
        int16_t last;
        std::memcpy(&last, data + 6, 2);
        int32_t count = std::min<int32_t>(int32_t(last) + 1, (size - 8) / 8);
        for (int32_t i = 0; i < count; ++i) {
            RGBColor rgb;
            std::memcpy(&rgb, data + 10 + i * 8, sizeof rgb);
            change(rgb);
            std::memcpy(data + 10 + i * 8, &rgb, sizeof rgb);
        }
    }

private:
    Handle icon;
    Handle own = 0;
    Handle table = 0;
};

// The icon's size as a rectangle at the rectangle's top-left.
Rect IconRect(const Rect* rect, const CIcon* record) {
    const Rect& b = record->iconPMap.bounds;
    return {rect->top, rect->left, int16_t(rect->top + (b.bottom - b.top)), int16_t(rect->left + (b.right - b.left))};
}

// Copies the icon's pixel map through its mask into the rectangle.
void CopyIconPixels(Handle icon, const Rect* rect, int16_t mode) {
    Handle mask = NewCIconMaskRegion(icon, rect);
    CIcon* record = mask ? TbxLockCIcon(icon) : nullptr;
    GrafPtr port;
    TbxGetPort(&port);
    if (record)
        TbxCopyBits(reinterpret_cast<const BitMap*>(&record->iconPMap), &port->portBits, &record->iconPMap.bounds,
                    rect, mode, mask);
    TbxUnlockCIcon(icon);
    if (mask) TbxDisposeRgn(mask);
}

} // namespace

void PlotColorIcon(Rect* rect, Handle icon) {
    CIcon* record = rect ? TbxLockCIcon(icon) : nullptr;
    if (!record) return;
    *rect = IconRect(rect, record);
    GrafPtr port;
    TbxGetPort(&port);
    GrafPtr printer = PrinterPort();
    if (IsPrintingToPrinterPort() && printer && port == printer) {
        // A printer takes the one-bit image only.
        TbxCopyBits(&record->iconBMap, &printer->portBits, &record->iconBMap.bounds, rect, kSrcCopy, 0);
        TbxUnlockCIcon(icon);
        return;
    }
    PortColorsKept kept;
    SetBlackOnWhite();
    if (IsRecordingPicture(port)) {
        // A picture records copies, not icons: the mask whitened (or, then
        // xor), then the pixels with white left transparent.
        TbxCopyBits(&record->iconMask, &port->portBits, &record->iconMask.bounds, rect, kSrcOr, 0);
        TbxCopyBits(&record->iconMask, &port->portBits, &record->iconMask.bounds, rect, kSrcXor, 0);
        TbxCopyBits(reinterpret_cast<const BitMap*>(&record->iconPMap), &port->portBits, &record->iconPMap.bounds,
                    rect, kTransparentMode, 0);
        TbxUnlockCIcon(icon);
        return;
    }
    TbxUnlockCIcon(icon);
    TbxPlotCIcon(rect, icon);
}

void DrawEngravedColorIcon(const Rect* rect, Handle icon) {
    CIcon* record = rect ? TbxLockCIcon(icon) : nullptr;
    if (!record) return;
    Rect at = IconRect(rect, record);
    TbxUnlockCIcon(icon);
    IconTableCopy table(icon);
    // Without the copy nothing is drawn: the icon's own colours must stay.
    if (!table.Made()) return;
    PortColorsKept kept;
    SetBackColorPacked(GetStandardColor(kButtonFaceColor));
    TbxEraseRect(rect);
    SetBlackOnWhite();
    table.ForEachColor([](RGBColor& c) {
        int32_t light = (59 * int32_t(c.green) + 30 * int32_t(c.red) + 11 * int32_t(c.blue)) / 100;
        uint16_t v = light > 32775 ? 0xFFFF : 0;
        c = {v, v, v};
    });
    Rect below = at;
    TbxOffsetRect(&below, 1, 1);
    CopyIconPixels(icon, &below, kSrcBic);
    CopyIconPixels(icon, &at, kSrcBic);
    RGBColor shadow;
    ColorToRGB(GetStandardColor(kButtonShadowColor), &shadow);
    table.ForEachColor([&shadow](RGBColor& c) {
        if (c.red == 0 && c.green == 0 && c.blue == 0) c = shadow;
    });
    CopyIconPixels(icon, &at, kSrcOr);
}

void DarkenColor(RGBColor* color) {
    uint16_t* channels[3] = {&color->red, &color->green, &color->blue};
    for (uint16_t* c : channels) *c = uint16_t(*c / 2);
    bool apart = std::abs(color->red - color->green) > 511 || std::abs(color->red - color->blue) > 511 ||
                 std::abs(color->green - color->blue) > 511;
    if (!apart) return;
    uint16_t largest = std::max({color->red, color->green, color->blue});
    for (uint16_t* c : channels)
        if (*c != largest) *c = uint16_t(*c / 2);
}

void PlotShadedColorIcon(const Rect* rect, Handle icon, bool lighten) {
    if (!rect) return;
    IconTableCopy table(icon);
    if (table.Made())
        table.ForEachColor([lighten](RGBColor& c) {
            if (lighten) {
                for (uint16_t* channel : {&c.red, &c.green, &c.blue})
                    *channel = uint16_t((int32_t(*channel) + 65535) / 2);
            } else {
                DarkenColor(&c);
            }
        });
    Rect at = *rect;
    PlotColorIcon(&at, icon);
}
