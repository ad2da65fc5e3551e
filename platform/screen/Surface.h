// Surfaces: the pixel buffers every window, offscreen world, bitmap and
// printed page draws into.
//
// A surface is width x height 32-bit pixels, rows top to bottom, stride
// width x 4, each pixel 0x00RRGGBB in host order (bytes blue, green, red, 0):
// the layout of a top-down 32-bit DIB, of pixman's x8r8g8b8 and of cairo's
// RGB24, so a peer library can draw into the same buffer. A surface is at
// most kMaxSurfaceSide pixels a side, since region coordinates are 16-bit.
//
// Lower depths (1, 2, 4, 8 with a colour table, 16 as x-5-5-5, 24) are
// storage forms of sections, bitmaps and worlds; they are converted to and
// from 32 bits row by row (PackRow, UnpackRow), never drawn in directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t kMaxSurfaceSide = 32767;

struct Surface {
    int32_t width = 0;
    int32_t height = 0;
    // The depth the surface stands for (1 for a monochrome bitmap: its
    // pixels are then only black and white); drawing always sees 32 bits.
    int16_t depth = 32;
    std::vector<uint32_t> pixels;

    // The rectangle written since the screen last took it (left >= right:
    // none): every raster write extends it, so the desktop pushes only the
    // pixels that changed. Conservative: a write may mark more than it
    // changed, never less.
    int32_t dirtyLeft = 0, dirtyTop = 0, dirtyRight = 0, dirtyBottom = 0;

    uint32_t* Row(int32_t y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int32_t y) const { return pixels.data() + size_t(y) * size_t(width); }
    uint32_t At(int32_t x, int32_t y) const { return Row(y)[x]; }
    bool Contains(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width && y < height;
    }
    // Adds the rectangle (cut to the surface) to the dirty one.
    void MarkDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        left = left < 0 ? 0 : left;
        top = top < 0 ? 0 : top;
        right = right > width ? width : right;
        bottom = bottom > height ? height : bottom;
        if (left >= right || top >= bottom) return;
        if (dirtyLeft >= dirtyRight || dirtyTop >= dirtyBottom) {
            dirtyLeft = left, dirtyTop = top, dirtyRight = right, dirtyBottom = bottom;
            return;
        }
        if (left < dirtyLeft) dirtyLeft = left;
        if (top < dirtyTop) dirtyTop = top;
        if (right > dirtyRight) dirtyRight = right;
        if (bottom > dirtyBottom) dirtyBottom = bottom;
    }
    void MarkAllDirty() { MarkDirty(0, 0, width, height); }
    bool IsDirty() const { return dirtyLeft < dirtyRight && dirtyTop < dirtyBottom; }
    void ClearDirty() { dirtyLeft = dirtyTop = dirtyRight = dirtyBottom = 0; }
};

// Gives the surface the size, every pixel `fill`; false (the surface left
// as it was) for a negative size, a side above kMaxSurfaceSide or no memory.
bool ResizeSurface(Surface& surface, int32_t width, int32_t height, uint32_t fill = 0xFFFFFF);
// Keeps the pixels that still fit at their place; new ones are `fill`.
bool ResizeSurfaceKeeping(Surface& surface, int32_t width, int32_t height,
                          uint32_t fill = 0xFFFFFF);

// A COLORREF (0x00BBGGRR) as a pixel and back.
constexpr uint32_t PixelFromColorRef(uint32_t colorRef) {
    return ((colorRef & 0xFF) << 16) | (colorRef & 0xFF00) | ((colorRef >> 16) & 0xFF);
}
constexpr uint32_t ColorRefFromPixel(uint32_t pixel) {
    return PixelFromColorRef(pixel);
}
// A toolbox colour (16 bits a channel) as a pixel: each channel's high byte.
constexpr uint32_t PixelFromRGB16(uint16_t red, uint16_t green, uint16_t blue) {
    return uint32_t(red >> 8) << 16 | uint32_t(green >> 8) << 8 | uint32_t(blue >> 8);
}

// Bytes of one row of `width` pixels at the depth, rounded up to `align`
// bytes (4 for DIBs, 2 for toolbox bit maps).
int32_t RowBytesFor(int32_t width, int16_t depth, int32_t align);
// Whether the depth is one this layer stores (1, 2, 4, 8, 16, 24, 32).
bool IsStoredDepth(int16_t depth);

// Converts one row between a storage depth and 32-bit pixels. `table` holds
// the colour table of an indexed depth (pixels 0x00RRGGBB, `tableSize`
// entries; an index past it reads black); packing picks the nearest entry.
// Without a table, depth 1 stores white as 0 and everything else as 1 (the
// toolbox bit map convention: 1 is ink) when `inkIsOne`, else 1 for white.
void UnpackRow(const uint8_t* source, int16_t depth, int32_t width, const uint32_t* table,
               int32_t tableSize, bool inkIsOne, uint32_t* destination);
void PackRow(const uint32_t* source, int32_t width, int16_t depth, const uint32_t* table,
             int32_t tableSize, bool inkIsOne, uint8_t* destination);
