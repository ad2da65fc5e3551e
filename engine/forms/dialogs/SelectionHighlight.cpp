#include "engine/forms/dialogs/Dialogs.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/SystemInfo.h"

#include <algorithm>

namespace {

// The raster operations that paint the brush where the mask is 1, and where
// it is 0, keeping the other pixels.
constexpr win32::DWORD kPaintWhereMaskSet = 14812998;   // DSPDxax
constexpr win32::DWORD kPaintWhereMaskClear = 12060490; // PSDPxax

win32::COLORREF PaletteColor(const RGBColor& color) {
    return win32::PALETTERGB(win32::BYTE(color.red >> 8), win32::BYTE(color.green >> 8),
                             win32::BYTE(color.blue >> 8));
}

// Paints the brush through the mask (its rows from 0) onto the band with the
// operation.
void PaintThroughMask(win32::HDC dc, win32::HDC mask, const win32::RECT& band, win32::HBRUSH brush,
                      win32::DWORD operation) {
    if (!brush) return;
    win32::HGDIOBJ previous = win32::SelectObject(dc, brush);
    win32::BitBlt(dc, band.left, band.top, band.right - band.left, band.bottom - band.top, mask, 0, 0, operation);
    win32::SelectObject(dc, previous);
}

// Rows of the rectangle taken at a time: the mask and the rows it covers
// stay in the processor's cache across the three transfers of a band. Each
// pixel's result depends on that pixel alone, so the bands give the same
// pixels as one pass over the whole rectangle.
constexpr int32_t kBandPixels = 24000;

} // namespace

void HighlightRect(const Rect* rect, bool on, bool eraseOnly) {
    if (!rect) return;
    if (eraseOnly) {
        if (!on) TbxEraseRect(rect);
        return;
    }
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    win32::HDC dc = port ? TbxGetPortHDC(port) : nullptr;
    int32_t width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (!dc || width <= 0 || height <= 0) return;
    win32::RECT box{rect->left - port->portRect.left, rect->top - port->portRect.top, 0, 0};
    box.right = box.left + width;
    box.bottom = box.top + height;

    // The mask is the one sizeable block: it asks the system allocator's
    // plan like any other, so a highlight can be refused as memory runs out.
    if (!TbxAllocationAllowed(size_t(width) * size_t(height) / 8 + 1)) return;
    RGBColor fore{}, back{};
    TbxGetPortColors(port, &fore, &back);
    const win32::COLORREF highlight = win32::GetSysColor(win32::COLOR_HIGHLIGHT);
    // On: pixels of the background become the highlight, the others its text
    // colour; off: pixels of the highlight become the background, the others
    // the foreground. Where the context can take it, in one pass.
    const win32::COLORREF key = on ? PaletteColor(back) : highlight;
    const win32::COLORREF match = on ? highlight : PaletteColor(back);
    const win32::COLORREF other = on ? win32::GetSysColor(win32::COLOR_HIGHLIGHTTEXT) : PaletteColor(fore);
    if (win32::ReplaceColorsInRect(dc, &box, key, match, other)) return;
    const int32_t bandHeight = std::clamp(kBandPixels / width, 1, height);
    win32::HDC memory = win32::CreateCompatibleDC(dc);
    win32::HBITMAP bitmap = memory ? win32::CreateBitmap(width, bandHeight, 1, 1, nullptr) : nullptr;
    if (!memory || !bitmap) {
        if (memory) win32::DeleteDC(memory);
        return;
    }
    win32::HGDIOBJ previousBitmap = win32::SelectObject(memory, bitmap);
    // Otherwise through a mask of the key colour's pixels and two brushes.
    win32::HBRUSH maskBrush = win32::CreateSolidBrush(match);
    win32::HBRUSH otherBrush = win32::CreateSolidBrush(other);
    win32::COLORREF savedBack = win32::GetBkColor(dc);
    win32::COLORREF savedText = win32::GetTextColor(dc);
    for (int32_t top = box.top; top < box.bottom; top += bandHeight) {
        const win32::RECT band{box.left, top, box.right, std::min(top + bandHeight, box.bottom)};
        // The mask: 1 where a pixel has the key colour.
        win32::SetBkColor(dc, key);
        win32::BitBlt(memory, 0, 0, width, band.bottom - band.top, dc, band.left, band.top, win32::SRCCOPY);
        // Read back through the mask, 1 bits must come out all ones and 0
        // bits all zeros for the masking operations.
        win32::SetBkColor(dc, win32::RGB(255, 255, 255));
        win32::SetTextColor(dc, win32::RGB(0, 0, 0));
        PaintThroughMask(dc, memory, band, maskBrush, kPaintWhereMaskSet);
        PaintThroughMask(dc, memory, band, otherBrush, kPaintWhereMaskClear);
    }
    if (maskBrush) win32::DeleteObject(maskBrush);
    if (otherBrush) win32::DeleteObject(otherBrush);
    win32::SetTextColor(dc, savedText);
    win32::SetBkColor(dc, savedBack);
    win32::SelectObject(memory, previousBitmap);
    win32::DeleteObject(bitmap);
    win32::DeleteDC(memory);
}
