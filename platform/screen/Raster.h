// The raster core: every pixel the GDI and the toolbox drawing change is
// changed here, on a Surface, inside one band-list clip per call (null: the
// whole surface). Coordinates are device pixels; rights and bottoms are
// exclusive, as GDI's are.
//
// Areas are band lists (Regions.h): a shape is turned into bands once and
// filled span by span, so the fill of an ellipse and the region of the same
// ellipse are the same pixels. Lines are plotted in LineDDA's order (the
// last point left out).
#pragma once

#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"

#include <cstdint>

// The 16 binary raster operations (pen P against destination D), numbered as
// GDI numbers them: the result bit for (P, D) is bit (P << 1 | D) of mode - 1.
enum : int32_t {
    kR2Black = 1,
    kR2NotMergePen = 2,
    kR2MaskNotPen = 3,
    kR2NotCopyPen = 4,
    kR2MaskPenNot = 5,
    kR2Not = 6,
    kR2XorPen = 7,
    kR2NotMaskPen = 8,
    kR2MaskPen = 9,
    kR2NotXorPen = 10,
    kR2Nop = 11,
    kR2MergeNotPen = 12,
    kR2CopyPen = 13,
    kR2MergePenNot = 14,
    kR2MergePen = 15,
    kR2White = 16,
};

// Ternary raster operations with fast paths; any other code goes through the
// one evaluator (the result bit for (P, S, D) is bit (P << 2 | S << 1 | D) of
// the code's third byte).
enum : uint32_t {
    kRopSrcCopy = 0x00CC0020,
    kRopSrcPaint = 0x00EE0086,
    kRopSrcAnd = 0x008800C6,
    kRopSrcInvert = 0x00660046,
    kRopSrcErase = 0x00440328,
    kRopNotSrcCopy = 0x00330008,
    kRopNotSrcErase = 0x001100A6,
    kRopMergeCopy = 0x00C000CA,
    kRopMergePaint = 0x00BB0226,
    kRopPatCopy = 0x00F00021,
    kRopPatPaint = 0x00FB0A09,
    kRopPatInvert = 0x005A0049,
    kRopDstInvert = 0x00550009,
    kRopBlackness = 0x00000042,
    kRopWhiteness = 0x00FF0062,
};

uint32_t ApplyRop2(int32_t mode, uint32_t pen, uint32_t destination);
uint32_t ApplyRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination);

// What an area or a line is painted with: one colour, or an 8 x 8 tile of
// pixels aligned on device (0, 0); `opaque` bit (row × 8 + column) says
// which tile pixels are drawn at all (a hatch in transparent background
// mode leaves its gaps).
struct Paint {
    uint32_t color = 0;
    bool tiled = false;
    uint32_t tile[64] = {};
    uint64_t opaque = ~uint64_t(0);
    int32_t rop2 = kR2CopyPen;

    uint32_t At(int32_t x, int32_t y) const { return tiled ? tile[(y & 7) * 8 + (x & 7)] : color; }
    bool Drawn(int32_t x, int32_t y) const {
        return !tiled || (opaque >> ((y & 7) * 8 + (x & 7)) & 1);
    }
};
Paint SolidPaint(uint32_t color, int32_t rop2 = kR2CopyPen);
// A monochrome 8 x 8 pattern (bit 7 of byte n the left pixel of row n): 1
// bits in `one`, 0 bits in `zero`, or left alone when `zeroTransparent`.
Paint PatternPaint(const uint8_t rows[8], uint32_t one, uint32_t zero, bool zeroTransparent,
                   int32_t rop2 = kR2CopyPen);

// The area `shape` ∩ `clip` ∩ the surface, painted.
void FillBands(Surface& surface, const BandList& shape, const Paint& paint, const BandList* clip);
void FillRect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
              const Paint& paint, const BandList* clip);
// FillBands of the polygon's bands, painted row by row as they are found.
void FillPolygon(Surface& surface, const BandPoint* points, int32_t count, bool winding,
                 const Paint& paint, const BandList* clip);
// The ring `shape` minus `shape` shrunk by (width, height) on every side.
BandList FrameOfBands(const BandList& shape, int32_t width, int32_t height);

// A line from (x0, y0) towards (x1, y1), the end point left out, one pixel
// wide in `paint`; LineDdaPoints visits the same points in the same order.
void PlotLine(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Paint& paint,
              const BandList* clip);
template <typename Visit>
void LineDdaPoints(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit) {
    int32_t dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t error = (dx > dy ? dx : -dy) / 2;
    int32_t x = x0, y = y0;
    while (x != x1 || y != y1) {
        visit(x, y);
        int32_t e = error;
        if (e > -dx) {
            error -= dy;
            x += sx;
        }
        if (e < dy) {
            error += dx;
            y += sy;
        }
    }
}
// The area a geometric pen of `width` covers from (x0, y0) to (x1, y1):
// flat ends (cap 2), square ends (cap 1) or round ends (cap 0).
BandList WideLineBands(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t cap);

// Pixels taken from a source during a transfer.
struct BlitSource {
    const Surface* surface = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0; // the source extent; a stretch when it differs from the destination's
    int32_t height = 0;
    // A monochrome source on a colour destination: 0 bits (black) become
    // `zeroColor`, 1 bits (white) `oneColor`.
    bool monoToColor = false;
    uint32_t zeroColor = 0;
    uint32_t oneColor = 0xFFFFFF;
    // A colour source on a monochrome destination: `backColor` gives white,
    // every other colour black.
    bool colorToMono = false;
    uint32_t backColor = 0xFFFFFF;
    // Source pixels of this colour are skipped (the transparent transfer).
    bool skipColor = false;
    uint32_t skip = 0;
};
// Transfers into (x, y, width, height) of the destination under the ternary
// operation, the pattern from `pattern` (null: black), by nearest pixel when
// the extents differ (a negative extent mirrors). A source overlapping the
// destination on the same surface reads the pixels as they were.
void Blit(Surface& destination, int32_t x, int32_t y, int32_t width, int32_t height,
          const BlitSource& source, uint32_t rop, const Paint* pattern, const BandList* clip);

// The pixels reached from (x, y): with `surface` true those of `color`, else
// those up to a border of `color`. Empty when the start pixel does not
// qualify or lies outside the surface.
BandList FloodBands(const Surface& surface, int32_t x, int32_t y, uint32_t color, bool surfaceFill,
                    const BandList* clip);

// The bands of the surface's own area.
BandList SurfaceBands(const Surface& surface);

// The area (x, y, width, height) of the source, cut to the source, reduced
// to black and white by error diffusion: each pixel's grey (30 % red, 59 %
// green, 11 % blue, 0 to 255) plus the error carried to it becomes white at
// 128 or more, else black, and the difference goes on in Floyd and
// Steinberg's shares (7/16 right, 3/16 below left, 5/16 below, 1/16 below
// right), rows top to bottom, each left to right, in whole sixteenths so
// that the result never varies. False (out left empty) for an empty area.
bool DitherToBlackAndWhite(const Surface& source, int32_t x, int32_t y, int32_t width, int32_t height,
                           Surface& out);
