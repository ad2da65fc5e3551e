#include "platform/screen/Raster.h"

#include <algorithm>
#include <cmath>
#include <vector>

uint32_t ApplyRop2(int32_t mode, uint32_t pen, uint32_t destination) {
    uint32_t r;
    switch (mode) {
    case kR2Black:
        r = 0;
        break;
    case kR2NotMergePen:
        r = ~(pen | destination);
        break;
    case kR2MaskNotPen:
        r = ~pen & destination;
        break;
    case kR2NotCopyPen:
        r = ~pen;
        break;
    case kR2MaskPenNot:
        r = pen & ~destination;
        break;
    case kR2Not:
        r = ~destination;
        break;
    case kR2XorPen:
        r = pen ^ destination;
        break;
    case kR2NotMaskPen:
        r = ~(pen & destination);
        break;
    case kR2MaskPen:
        r = pen & destination;
        break;
    case kR2NotXorPen:
        r = ~(pen ^ destination);
        break;
    case kR2Nop:
        r = destination;
        break;
    case kR2MergeNotPen:
        r = ~pen | destination;
        break;
    case kR2MergePenNot:
        r = pen | ~destination;
        break;
    case kR2MergePen:
        r = pen | destination;
        break;
    case kR2White:
        r = 0xFFFFFF;
        break;
    default:
        r = pen;
        break;
    }
    return r & 0xFFFFFF;
}

uint32_t ApplyRop3(uint32_t rop, uint32_t pattern, uint32_t source, uint32_t destination) {
    uint32_t code = rop >> 16 & 0xFF, result = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(code >> i & 1)) continue;
        result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) &
                  ((i & 1) ? destination : ~destination);
    }
    return result & 0xFFFFFF;
}

Paint SolidPaint(uint32_t color, int32_t rop2) {
    Paint paint;
    paint.color = color & 0xFFFFFF;
    paint.rop2 = rop2;
    return paint;
}

Paint PatternPaint(const uint8_t rows[8], uint32_t one, uint32_t zero, bool zeroTransparent,
                   int32_t rop2) {
    Paint paint;
    paint.tiled = true;
    paint.rop2 = rop2;
    paint.color = one & 0xFFFFFF;
    paint.opaque = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool ink = rows[y] >> (7 - x) & 1;
            paint.tile[y * 8 + x] = (ink ? one : zero) & 0xFFFFFF;
            if (ink || !zeroTransparent) paint.opaque |= uint64_t(1) << (y * 8 + x);
        }
    return paint;
}

BandList SurfaceBands(const Surface& surface) {
    return RectBands32(0, 0, surface.width, surface.height);
}

namespace {

void PaintSpan(uint32_t* row, int32_t y, int32_t left, int32_t right, const Paint& paint) {
    if (!paint.tiled && paint.rop2 == kR2CopyPen) {
        std::fill(row + left, row + right, paint.color);
        return;
    }
    if (paint.tiled && paint.rop2 == kR2CopyPen && uint8_t(paint.opaque >> ((y & 7) * 8)) == 0xFF) {
        // A tile row drawn whole: its eight pixels repeat along the span
        // (one colour when they are all alike, as erasing usually is).
        const uint32_t* tileRow = paint.tile + (y & 7) * 8;
        uint32_t pixels[8];
        bool alike = true;
        for (int i = 0; i < 8; ++i) {
            pixels[i] = tileRow[i] & 0xFFFFFF;
            alike = alike && pixels[i] == pixels[0];
        }
        if (alike) {
            std::fill(row + left, row + right, pixels[0]);
            return;
        }
        for (int32_t x = left; x < right; ++x) row[x] = pixels[x & 7];
        return;
    }
    for (int32_t x = left; x < right; ++x)
        if (paint.Drawn(x, y)) row[x] = ApplyRop2(paint.rop2, paint.At(x, y), row[x]);
}

// The shape limited to the clip and the surface.
BandList Visible(const Surface& surface, const BandList& shape, const BandList* clip) {
    BandList area = CombineBands(shape, SurfaceBands(surface), RegionOperation::Intersection);
    if (clip) area = CombineBands(area, *clip, RegionOperation::Intersection);
    return area;
}

bool PointVisible(const Surface& surface, const BandList* clip, int32_t x, int32_t y) {
    return surface.Contains(x, y) && (!clip || BandsContain(*clip, x, y));
}

// Paints one row's spans clipped to the surface's columns.
void PaintSpans(Surface& surface, int32_t y, const std::vector<int16_t>& spans, const Paint& paint) {
    uint32_t* row = surface.Row(y);
    bool plain = !paint.tiled && paint.rop2 == kR2CopyPen;
    for (size_t i = 0; i + 1 < spans.size(); i += 2) {
        int32_t left = std::max<int32_t>(spans[i], 0), right = std::min<int32_t>(spans[i + 1], surface.width);
        if (left >= right) continue;
        if (plain)
            std::fill(row + left, row + right, paint.color);
        else
            PaintSpan(row, y, left, right, paint);
    }
}

// The surface's dirty rectangle grows by the rectangle met with the clip's
// bounding box: what a write inside both may change.
void MarkWithin(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom, const BandList* clip) {
    if (clip) {
        if (clip->empty()) return;
        int32_t clipLeft = INT32_MAX, clipRight = INT32_MIN;
        for (const RegionBand& band : *clip)
            if (band.spans.size() >= 2) {
                clipLeft = std::min<int32_t>(clipLeft, band.spans.front());
                clipRight = std::max<int32_t>(clipRight, band.spans.back());
            }
        left = std::max(left, clipLeft);
        right = std::min(right, clipRight);
        top = std::max<int32_t>(top, clip->front().top);
        bottom = std::min<int32_t>(bottom, clip->back().bottom);
    }
    surface.MarkDirty(left, top, right, bottom);
}

void MarkBands(Surface& surface, const BandList& shape, const BandList* clip) {
    if (shape.empty()) return;
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (const RegionBand& band : shape)
        if (band.spans.size() >= 2) {
            left = std::min<int32_t>(left, band.spans.front());
            right = std::max<int32_t>(right, band.spans.back());
        }
    MarkWithin(surface, left, shape.front().top, right, shape.back().bottom, clip);
}

} // namespace

void FillBands(Surface& surface, const BandList& shape, const Paint& paint, const BandList* clip) {
    MarkBands(surface, shape, clip);
    // A clip of one rectangle (the usual one) cuts each span directly.
    if (clip && clip->size() == 1 && clip->front().spans.size() == 2 && BandsWellFormed(shape)) {
        const RegionBand& c = clip->front();
        const int32_t clipLeft = std::max<int32_t>(c.spans[0], 0), clipRight = std::min<int32_t>(c.spans[1], surface.width);
        const int32_t clipTop = std::max<int32_t>(c.top, 0), clipBottom = std::min<int32_t>(c.bottom, surface.height);
        const bool plain = !paint.tiled && paint.rop2 == kR2CopyPen;
        // Each span is cut once and painted down the band's rows: a pixel
        // meets the same spans in the same order as row by row, and a
        // narrow span of a tall band (a line's run, a bar's edge) costs a
        // few instructions a row.
        const size_t stride = size_t(surface.width);
        for (const RegionBand& band : shape) {
            const int32_t top = std::max<int32_t>(band.top, clipTop);
            const int32_t bottom = std::min<int32_t>(band.bottom, clipBottom);
            if (top >= bottom) continue;
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2) {
                const int32_t left = std::max<int32_t>(band.spans[i], clipLeft);
                const int32_t right = std::min<int32_t>(band.spans[i + 1], clipRight);
                if (left >= right) continue;
                uint32_t* row = surface.Row(top);
                if (!plain) {
                    for (int32_t y = top; y < bottom; ++y, row += stride) PaintSpan(row, y, left, right, paint);
                } else if (right - left == 1) {
                    for (int32_t y = top; y < bottom; ++y, row += stride) row[left] = paint.color;
                } else {
                    for (int32_t y = top; y < bottom; ++y, row += stride) std::fill(row + left, row + right, paint.color);
                }
            }
        }
        return;
    }
    if (!clip && BandsWellFormed(shape)) {
        // Spans that never overlap are painted once each without being
        // combined with the surface first.
        for (const RegionBand& band : shape)
            for (int32_t y = std::max<int32_t>(band.top, 0); y < std::min<int32_t>(band.bottom, surface.height); ++y)
                PaintSpans(surface, y, band.spans, paint);
        return;
    }
    if (clip && clip->size() == 1 && (*clip)[0].spans.size() == 2 && BandsWellFormed(shape)) {
        // A clip of one rectangle (a port's usual clip) cuts each band's rows
        // and spans in place: the same pixels as the combined lists, found
        // without building them.
        const RegionBand& c = (*clip)[0];
        const int32_t clipTop = std::max<int32_t>(c.top, 0), clipBottom = std::min<int32_t>(c.bottom, surface.height);
        const int32_t clipLeft = std::max<int32_t>(c.spans[0], 0);
        const int32_t clipRight = std::min<int32_t>(c.spans[1], surface.width);
        for (const RegionBand& band : shape) {
            const int32_t top = std::max<int32_t>(band.top, clipTop), bottom = std::min<int32_t>(band.bottom, clipBottom);
            for (int32_t y = top; y < bottom; ++y) {
                uint32_t* row = surface.Row(y);
                for (size_t i = 0; i + 1 < band.spans.size(); i += 2) {
                    const int32_t left = std::max<int32_t>(band.spans[i], clipLeft);
                    const int32_t right = std::min<int32_t>(band.spans[i + 1], clipRight);
                    if (left < right) PaintSpan(row, y, left, right, paint);
                }
            }
        }
        return;
    }
    BandList area = Visible(surface, shape, clip);
    for (const RegionBand& band : area)
        for (int32_t y = band.top; y < band.bottom; ++y) {
            uint32_t* row = surface.Row(y);
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                PaintSpan(row, y, band.spans[i], band.spans[i + 1], paint);
        }
}

void FillRect(Surface& surface, int32_t left, int32_t top, int32_t right, int32_t bottom,
              const Paint& paint, const BandList* clip) {
    if (!clip) {
        surface.MarkDirty(left, top, right, bottom);
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, surface.width);
        bottom = std::min(bottom, surface.height);
        for (int32_t y = top; y < bottom; ++y)
            if (left < right) PaintSpan(surface.Row(y), y, left, right, paint);
        return;
    }
    FillBands(surface, RectBands32(left, top, right, bottom), paint, clip);
}

void FillPolygon(Surface& surface, const BandPoint* points, int32_t count, bool winding,
                 const Paint& paint, const BandList* clip) {
    if (count > 0) {
        int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
        for (int32_t i = 0; i < count; ++i) {
            left = std::min<int32_t>(left, points[i].x);
            right = std::max<int32_t>(right, points[i].x + 1);
            top = std::min<int32_t>(top, points[i].y);
            bottom = std::max<int32_t>(bottom, points[i].y + 1);
        }
        MarkWithin(surface, left, top, right, bottom, clip);
    }
    if (clip && !BandsWellFormed(*clip)) {
        FillBands(surface, PolygonBands(points, count, winding), paint, clip);
        return;
    }
    thread_local PolygonRows rows;
    thread_local std::vector<int16_t> clipped;
    rows.Reset(points, count, winding);
    int32_t y;
    const std::vector<int16_t>* spans;
    size_t band = 0;
    while (rows.Next(y, spans)) {
        if (y >= surface.height) break;
        if (y < 0 || spans->empty()) continue;
        if (!clip) {
            PaintSpans(surface, y, *spans, paint);
            continue;
        }
        while (band < clip->size() && (*clip)[band].bottom <= y) ++band;
        if (band == clip->size()) break;
        if ((*clip)[band].top > y) continue;
        CombineSpanLists(*spans, (*clip)[band].spans, RegionOperation::Intersection, clipped);
        PaintSpans(surface, y, clipped, paint);
    }
}

BandList FrameOfBands(const BandList& shape, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return {};
    if (shape.size() == 1 && shape[0].spans.size() == 2 && shape[0].top < shape[0].bottom &&
        shape[0].spans[0] < shape[0].spans[1]) {
        // A rectangle's ring: its top and bottom rows whole, the rows between
        // at both sides (the rectangle itself when nothing is left inside),
        // as the combined lists below give it.
        const int32_t l = shape[0].spans[0], r = shape[0].spans[1], t = shape[0].top, b = shape[0].bottom;
        const bool fits = l - width >= -32768 && r + width <= 32767 && t - height >= -32768 && b + height <= 32767;
        if (fits) {
            if (l + width >= r - width || t + height >= b - height) return shape;
            return {RegionBand{int16_t(t), int16_t(t + height), {int16_t(l), int16_t(r)}},
                    RegionBand{int16_t(t + height), int16_t(b - height),
                               {int16_t(l), int16_t(l + width), int16_t(r - width), int16_t(r)}},
                    RegionBand{int16_t(b - height), int16_t(b), {int16_t(l), int16_t(r)}}};
        }
    }
    BandList inner = shape;
    for (auto [dx, dy] :
         {std::pair{width, 0}, std::pair{-width, 0}, std::pair{0, height}, std::pair{0, -height}})
        inner = CombineBands(inner, OffsetBands(shape, dx, dy), RegionOperation::Intersection);
    return CombineBands(shape, inner, RegionOperation::Difference);
}

namespace {
void PlotPixel(Surface& surface, int32_t x, int32_t y, const Paint& paint) {
    if (!paint.Drawn(x, y)) return;
    uint32_t& pixel = surface.Row(y)[x];
    pixel = ApplyRop2(paint.rop2, paint.At(x, y), pixel);
}

// The pixels [left, right) of row y that the clip shows, each plotted.
void PlotRow(Surface& surface, int32_t y, int32_t left, int32_t right, const Paint& paint, const BandList* clip) {
    if (y < 0 || y >= surface.height) return;
    auto plot = [&](int32_t from, int32_t to) {
        from = std::max(from, 0);
        to = std::min(to, surface.width);
        if (from < to) PaintSpan(surface.Row(y), y, from, to, paint);
    };
    if (!clip) return plot(left, right);
    for (const RegionBand& band : *clip) {
        if (y < band.top || y >= band.bottom) continue;
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
            plot(std::max<int32_t>(left, band.spans[i]), std::min<int32_t>(right, band.spans[i + 1]));
        return;
    }
}

// The pixels [top, bottom) of column x that the clip shows, each plotted.
void PlotColumn(Surface& surface, int32_t x, int32_t top, int32_t bottom, const Paint& paint,
                const BandList* clip) {
    if (x < 0 || x >= surface.width) return;
    auto plot = [&](int32_t from, int32_t to) {
        from = std::max(from, 0);
        to = std::min(to, surface.height);
        for (int32_t y = from; y < to; ++y) PlotPixel(surface, x, y, paint);
    };
    if (!clip) return plot(top, bottom);
    for (const RegionBand& band : *clip) {
        if (band.bottom <= top || band.top >= bottom) continue;
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
            if (x >= band.spans[i] && x < band.spans[i + 1]) {
                plot(std::max<int32_t>(top, band.top), std::min<int32_t>(bottom, band.bottom));
                break;
            }
    }
}
} // namespace

void PlotLine(Surface& surface, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Paint& paint,
              const BandList* clip) {
    MarkWithin(surface, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1, clip);
    // Level and upright lines, the common ones, go a row or a column at a
    // time: the same pixels as the walk below, each visited once, without
    // looking the clip up for every one of them.
    if (y0 == y1 && x0 != x1)
        return x0 < x1 ? PlotRow(surface, y0, x0, x1, paint, clip) : PlotRow(surface, y0, x1 + 1, x0 + 1, paint, clip);
    if (x0 == x1 && y0 != y1)
        return y0 < y1 ? PlotColumn(surface, x0, y0, y1, paint, clip)
                       : PlotColumn(surface, x0, y1 + 1, y0 + 1, paint, clip);
    LineDdaPoints(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
        if (!PointVisible(surface, clip, x, y) || !paint.Drawn(x, y)) return;
        uint32_t& pixel = surface.Row(y)[x];
        pixel = ApplyRop2(paint.rop2, paint.At(x, y), pixel);
    });
}

BandList WideLineBands(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t cap) {
    double dx = x1 - x0, dy = y1 - y0, length = std::sqrt(dx * dx + dy * dy);
    double half = width / 2.0;
    // The pen is centred on the path: a flat-ended pen covers the pixels
    // from x0 up to x1, and width rows around y0.
    double ax = x0, ay = y0, bx = x1, by = y1;
    BandList area;
    if (length > 0) {
        double ux = dx / length, uy = dy / length;
        if (cap == 1) {
            ax -= ux * half;
            ay -= uy * half;
            bx += ux * half;
            by += uy * half;
        }
        double nx = -uy * half, ny = ux * half;
        std::vector<BandPoint> corners = {
            {int32_t(std::lround(ax + nx)), int32_t(std::lround(ay + ny))},
            {int32_t(std::lround(bx + nx)), int32_t(std::lround(by + ny))},
            {int32_t(std::lround(bx - nx)), int32_t(std::lround(by - ny))},
            {int32_t(std::lround(ax - nx)), int32_t(std::lround(ay - ny))},
        };
        area = PolygonBands(corners.data(), 4, true);
    }
    if (cap == 0 || length == 0) {
        int32_t lo = int32_t(std::floor(-half + 0.5)), hi = lo + width;
        for (auto [px, py] : {std::pair{x0, y0}, std::pair{x1, y1}})
            area = CombineBands(area, EllipseBands(px + lo, py + lo, px + hi, py + hi),
                                RegionOperation::Union);
    }
    return area;
}

namespace {

uint32_t SourcePixel(const BlitSource& source, int32_t sx, int32_t sy, bool& skipped) {
    const Surface& s = *source.surface;
    uint32_t pixel = s.Contains(sx, sy) ? s.At(sx, sy) & 0xFFFFFF : 0xFFFFFF;
    if (source.monoToColor)
        pixel = pixel == 0xFFFFFF ? source.oneColor & 0xFFFFFF : source.zeroColor & 0xFFFFFF;
    else if (source.colorToMono)
        pixel = pixel == (source.backColor & 0xFFFFFF) ? 0xFFFFFF : 0;
    skipped = source.skipColor && pixel == (source.skip & 0xFFFFFF);
    return pixel;
}

bool UsesSource(uint32_t rop) {
    uint32_t code = rop >> 16 & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}

bool UsesPattern(uint32_t rop) {
    uint32_t code = rop >> 16 & 0xFF;
    return ((code >> 4) & 0x0F) != (code & 0x0F);
}

} // namespace

namespace {

// The operations that combine only source and destination, applied to a
// run of pixels without looking at the pattern or the operation per pixel.
enum class SourceOperation { None, Copy, And, Paint, Invert };

SourceOperation SourceOperationOf(uint32_t rop, const BlitSource& source) {
    if (source.monoToColor || source.colorToMono || source.skipColor) return SourceOperation::None;
    switch (rop) {
    case kRopSrcCopy: return SourceOperation::Copy;
    case kRopSrcAnd: return SourceOperation::And;
    case kRopSrcPaint: return SourceOperation::Paint;
    case kRopSrcInvert: return SourceOperation::Invert;
    default: return SourceOperation::None;
    }
}

// The plain copy, in the widest registers the processor has: a copy of
// the source never overlaps the destination.
__attribute__((target_clones("avx512f", "avx2", "default"))) void CopyClearingTopByte(
    uint32_t* __restrict to, const uint32_t* __restrict from, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        to[i] = from[i] & 0xFFFFFF;
}

// The same over a block of rows `stride` pixels apart (negative: upwards),
// in that order: a scroll within one surface reads each source row before
// it is written over. The rows of one pair never overlap.
__attribute__((target_clones("avx512f", "avx2", "default"))) void CopyRowsClearingTopByte(
    uint32_t* to, const uint32_t* from, ptrdiff_t stride, int32_t rows, int32_t count) {
    for (int32_t r = 0; r < rows; ++r, to += stride, from += stride) {
        uint32_t* __restrict target = to;
        const uint32_t* __restrict source = from;
        for (int32_t i = 0; i < count; ++i)
            target[i] = source[i] & 0xFFFFFF;
    }
}

template <SourceOperation kOperation>
uint32_t Combine(uint32_t s, uint32_t d) {
    if constexpr (kOperation == SourceOperation::Copy) return s;
    if constexpr (kOperation == SourceOperation::And) return s & d;
    if constexpr (kOperation == SourceOperation::Paint) return (s | d) & 0xFFFFFF;
    return (s ^ d) & 0xFFFFFF;
}

// Destination pixels [left, right) of one row from the source row (null:
// the row lies outside the source, which reads white). `columns` gives the
// source column of each destination column from `first` on (-1: outside),
// or is null when they follow one another from `shift` + the destination
// column.
template <SourceOperation kOperation>
void CombineRun(uint32_t* row, int32_t left, int32_t right, const uint32_t* sourceRow,
                int32_t sourceWidth, const int32_t* columns, int32_t first, int32_t shift) {
    if (!sourceRow) {
        for (int32_t x = left; x < right; ++x)
            row[x] = Combine<kOperation>(0xFFFFFF, row[x]);
        return;
    }
    if (columns) {
        for (int32_t x = left; x < right; ++x) {
            int32_t sx = columns[x - first];
            row[x] = Combine<kOperation>(sx < 0 ? 0xFFFFFF : sourceRow[sx] & 0xFFFFFF, row[x]);
        }
        return;
    }
    // The columns whose source lies inside the source surface.
    int32_t inLeft = std::clamp(-shift, left, right), inRight = std::clamp(sourceWidth - shift, left, right);
    for (int32_t x = left; x < inLeft; ++x)
        row[x] = Combine<kOperation>(0xFFFFFF, row[x]);
    if constexpr (kOperation == SourceOperation::Copy) {
        if (inLeft < inRight) CopyClearingTopByte(row + inLeft, sourceRow + (inLeft + shift), inRight - inLeft);
    } else {
        for (int32_t x = inLeft; x < inRight; ++x)
            row[x] = Combine<kOperation>(sourceRow[x + shift] & 0xFFFFFF, row[x]);
    }
    for (int32_t x = inRight; x < right; ++x)
        row[x] = Combine<kOperation>(0xFFFFFF, row[x]);
}

using RunFunction = void (*)(uint32_t*, int32_t, int32_t, const uint32_t*, int32_t, const int32_t*,
                             int32_t, int32_t);

RunFunction RunFor(SourceOperation operation) {
    switch (operation) {
    case SourceOperation::Copy: return CombineRun<SourceOperation::Copy>;
    case SourceOperation::And: return CombineRun<SourceOperation::And>;
    case SourceOperation::Paint: return CombineRun<SourceOperation::Paint>;
    case SourceOperation::Invert: return CombineRun<SourceOperation::Invert>;
    case SourceOperation::None: break;
    }
    return nullptr;
}

// Any ternary operation with one pattern colour for the whole transfer,
// applied to a run of pixels at once: with the pattern fixed, each result
// bit is one of four masks picked by its source and destination bits.
struct FixedPatternRop {
    uint32_t masks[4]; // indexed by source bit << 1 | destination bit
    FixedPatternRop(uint32_t rop, uint32_t pattern) {
        uint32_t code = rop >> 16 & 0xFF;
        for (uint32_t k = 0; k < 4; ++k)
            masks[k] = ((code >> (4 | k) & 1) ? pattern : 0) | ((code >> k & 1) ? ~pattern : 0);
    }
};

uint32_t ApplyMasks(const uint32_t m[4], uint32_t s, uint32_t d) {
    return ((m[0] & ~s & ~d) | (m[1] & ~s & d) | (m[2] & s & ~d) | (m[3] & s & d)) & 0xFFFFFF;
}

__attribute__((target_clones("avx2", "default"))) void ApplyFixedPatternRop(
    uint32_t* __restrict row, const uint32_t* __restrict source, int32_t count, const FixedPatternRop& rop) {
    const uint32_t m[4] = {rop.masks[0], rop.masks[1], rop.masks[2], rop.masks[3]};
    if (!source) {
        for (int32_t i = 0; i < count; ++i) row[i] = ApplyMasks(m, 0, row[i]);
        return;
    }
    for (int32_t i = 0; i < count; ++i) row[i] = ApplyMasks(m, source[i], row[i]);
}

// The same over source pixels read straight from the source row and
// converted on the way: a monochrome source on a colour destination, a
// colour source on a monochrome one, or plain colour.
__attribute__((target_clones("avx2", "default"))) void ApplyFixedPatternRopFrom(
    uint32_t* __restrict row, const uint32_t* __restrict from, int32_t count, const BlitSource& source,
    const FixedPatternRop& rop) {
    const uint32_t m[4] = {rop.masks[0], rop.masks[1], rop.masks[2], rop.masks[3]};
    // A converted source takes one of two colours, so each pixel's result is
    // one of two functions of the destination alone: base ^ (d & flip).
    auto twoColors = [&](uint32_t key, uint32_t match, uint32_t other) {
        const uint32_t matchBase = ApplyMasks(m, match, 0), matchFlip = matchBase ^ ApplyMasks(m, match, ~0u);
        const uint32_t otherBase = ApplyMasks(m, other, 0), otherFlip = otherBase ^ ApplyMasks(m, other, ~0u);
        // The common forms (a copy, painting where the source matches, or
        // where it does not) skip the operations that would change nothing.
        if (matchFlip == 0 && otherFlip == 0) {
            for (int32_t i = 0; i < count; ++i) row[i] = (from[i] & 0xFFFFFF) == key ? matchBase : otherBase;
        } else if (matchFlip == 0 && otherFlip == 0xFFFFFF && otherBase == 0) {
            for (int32_t i = 0; i < count; ++i) row[i] = (from[i] & 0xFFFFFF) == key ? matchBase : row[i] & 0xFFFFFF;
        } else if (otherFlip == 0 && matchFlip == 0xFFFFFF && matchBase == 0) {
            for (int32_t i = 0; i < count; ++i) row[i] = (from[i] & 0xFFFFFF) == key ? row[i] & 0xFFFFFF : otherBase;
        } else {
            for (int32_t i = 0; i < count; ++i) {
                const bool matches = (from[i] & 0xFFFFFF) == key;
                row[i] = (matches ? matchBase : otherBase) ^ (row[i] & (matches ? matchFlip : otherFlip));
            }
        }
    };
    if (source.monoToColor) {
        twoColors(0xFFFFFF, source.oneColor & 0xFFFFFF, source.zeroColor & 0xFFFFFF);
    } else if (source.colorToMono) {
        twoColors(source.backColor & 0xFFFFFF, 0xFFFFFF, 0);
    } else {
        for (int32_t i = 0; i < count; ++i) row[i] = ApplyMasks(m, from[i] & 0xFFFFFF, row[i]);
    }
}

// The part of the surface a transfer into (x, y, w, h) may read back: a
// copy of the source's pixels that lie inside it, when source and
// destination are one surface.
void CopySourceArea(const Surface& surface, BlitSource& source, int32_t sw, int32_t sh,
                    Surface& copy) {
    int32_t left = std::clamp(source.x, 0, surface.width),
            top = std::clamp(source.y, 0, surface.height);
    int32_t right = int32_t(std::clamp<int64_t>(int64_t(source.x) + sw, left, surface.width));
    int32_t bottom = int32_t(std::clamp<int64_t>(int64_t(source.y) + sh, top, surface.height));
    copy.width = right - left;
    copy.height = bottom - top;
    copy.depth = surface.depth;
    copy.pixels.resize(size_t(copy.width) * size_t(copy.height));
    for (int32_t row = top; row < bottom; ++row)
        std::copy(surface.Row(row) + left, surface.Row(row) + right, copy.Row(row - top));
    source.surface = &copy;
    source.x -= left;
    source.y -= top;
}

} // namespace

void Blit(Surface& destination, int32_t x, int32_t y, int32_t width, int32_t height,
          const BlitSource& given, uint32_t rop, const Paint* pattern, const BandList* clip) {
    bool mirrorX = width < 0, mirrorY = height < 0;
    int32_t w = std::abs(width), h = std::abs(height);
    if (mirrorX) x -= w - 1;
    if (mirrorY) y -= h - 1;
    MarkWithin(destination, x, y, int32_t(std::min<int64_t>(int64_t(x) + w, INT32_MAX)),
               int32_t(std::min<int64_t>(int64_t(y) + h, INT32_MAX)), clip);
    BlitSource source = given;
    bool withSource = UsesSource(rop) && source.surface;
    int32_t sw = source.width ? source.width : w, sh = source.height ? source.height : h;
    bool sourceMirrorX = sw < 0, sourceMirrorY = sh < 0;
    sw = std::abs(sw);
    sh = std::abs(sh);
    // A transfer within one surface that moves rows up or down unstretched
    // (a scroll) reads every row straight from the surface, taking the rows
    // in the order that reads each one before it is written over; any other
    // transfer within one surface reads a copy of its source area.
    bool selfSource = withSource && source.surface == &destination;
    bool byRows = selfSource && sw == w && sh == h && mirrorX == sourceMirrorX && mirrorY == sourceMirrorY &&
                  source.y != y &&
                  RunFor(SourceOperationOf(rop, source)) != nullptr;
    Surface copy;
    if (selfSource && !byRows) CopySourceArea(destination, source, sw, sh, copy);
    bool flipX = mirrorX != sourceMirrorX, flipY = mirrorY != sourceMirrorY;
    Paint black = SolidPaint(0);
    const Paint& p = pattern && UsesPattern(rop) ? *pattern : black;
    BandList area;
    if (!clip || (clip->size() == 1 && clip->front().spans.size() == 2)) {
        // A rectangle met with the surface and a clip of one rectangle is
        // one rectangle: no band arithmetic needed.
        auto clamp16 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); };
        int32_t left = std::max(clamp16(x), 0), top = std::max(clamp16(y), 0);
        int32_t right = std::min(clamp16(int64_t(x) + w), destination.width);
        int32_t bottom = std::min(clamp16(int64_t(y) + h), destination.height);
        if (clip) {
            const RegionBand& c = clip->front();
            left = std::max<int32_t>(left, c.spans[0]);
            right = std::min<int32_t>(right, c.spans[1]);
            top = std::max<int32_t>(top, c.top);
            bottom = std::min<int32_t>(bottom, c.bottom);
        }
        if (left < right && top < bottom) area = RectBands32(left, top, right, bottom);
    } else {
        area = Visible(destination, RectBands32(x, y, x + w, y + h), clip);
    }
    RunFunction run = withSource ? RunFor(SourceOperationOf(rop, source)) : nullptr;
    // A stretched or mirrored run reads its source columns from a table
    // made once for the columns the transfer can reach.
    std::vector<int32_t> columns;
    int32_t first = std::max(x, 0);
    if (run && (sw != w || flipX)) {
        int32_t last = int32_t(std::min<int64_t>(int64_t(x) + w, destination.width));
        for (int32_t dx = first; dx < last; ++dx) {
            int32_t ix = dx - x;
            if (flipX) ix = w - 1 - ix;
            int32_t sx = source.x + (sw == w ? ix : int32_t(int64_t(ix) * sw / w));
            columns.push_back(sx >= 0 && sx < source.surface->width ? sx : -1);
        }
    }
    bool copying = run && rop == kRopSrcCopy;
    // Without a run, an operation whose pattern is one colour (or that
    // reads no pattern) is applied a span at a time; a transparent
    // source colour still goes pixel by pixel.
    bool fixedPattern = !run && !source.skipColor && !(UsesPattern(rop) && p.tiled);
    FixedPatternRop fixedRop(rop, UsesPattern(rop) ? p.color : 0);
    std::vector<uint32_t> scratch;
    int32_t previousSourceRow = 0;
    // Far beyond the surfaces every column reads outside the source alike.
    int32_t shift = int32_t(std::clamp<int64_t>(int64_t(source.x) - x, -(1 << 30), 1 << 30));
    if (byRows) {
        auto moveRow = [&](const RegionBand& band, int32_t dy) {
            int32_t sy = source.y + (dy - y);
            const uint32_t* sourceRow = sy >= 0 && sy < destination.height ? destination.Row(sy) : nullptr;
            uint32_t* row = destination.Row(dy);
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                run(row, band.spans[i], band.spans[i + 1], sourceRow, destination.width, nullptr, first, shift);
        };
        // A plain copy of one span whose rows all read inside the surface
        // moves the band's rows in one call, in the order the rows take.
        auto moveBlock = [&](const RegionBand& band, bool upwards) {
            if (rop != kRopSrcCopy || band.spans.size() != 2) return false;
            int32_t left = band.spans[0], right = band.spans[1];
            int32_t firstSource = source.y + (band.top - y), lastSource = source.y + (band.bottom - 1 - y);
            if (left >= right || left + shift < 0 || right + shift > destination.width || firstSource < 0 ||
                lastSource >= destination.height)
                return false;
            int32_t startRow = upwards ? band.bottom - 1 : band.top;
            ptrdiff_t stride = upwards ? -ptrdiff_t(destination.width) : ptrdiff_t(destination.width);
            CopyRowsClearingTopByte(destination.Row(startRow) + left,
                                    destination.Row(source.y + (startRow - y)) + left + shift, stride,
                                    band.bottom - band.top, right - left);
            return true;
        };
        if (source.y > y) {
            for (const RegionBand& band : area)
                if (!moveBlock(band, false))
                    for (int32_t dy = band.top; dy < band.bottom; ++dy) moveRow(band, dy);
        } else {
            for (auto band = area.rbegin(); band != area.rend(); ++band)
                if (!moveBlock(*band, true))
                    for (int32_t dy = band->bottom - 1; dy >= band->top; --dy) moveRow(*band, dy);
        }
        return;
    }
    for (const RegionBand& band : area)
        for (int32_t dy = band.top; dy < band.bottom; ++dy) {
            uint32_t* row = destination.Row(dy);
            int32_t iy = dy - y;
            if (flipY) iy = h - 1 - iy;
            int32_t sy = source.y + (sh == h ? iy : int32_t(int64_t(iy) * sh / h));
            if (run) {
                // A copy stretched downwards repeats the row above when both
                // read the same source row.
                if (copying && dy > band.top && sy == previousSourceRow) {
                    const uint32_t* above = destination.Row(dy - 1);
                    for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                        std::copy(above + band.spans[i], above + band.spans[i + 1], row + band.spans[i]);
                    continue;
                }
                previousSourceRow = sy;
                const Surface& from = *source.surface;
                const uint32_t* sourceRow = sy >= 0 && sy < from.height ? from.Row(sy) : nullptr;
                for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                    run(row, band.spans[i], band.spans[i + 1], sourceRow, from.width,
                        columns.empty() ? nullptr : columns.data(), first, shift);
                continue;
            }
            if (fixedPattern) {
                const Surface* from = withSource ? source.surface : nullptr;
                const uint32_t* sourceRow = from && sy >= 0 && sy < from->height ? from->Row(sy) : nullptr;
                for (size_t i = 0; i + 1 < band.spans.size(); i += 2) {
                    int32_t left = band.spans[i], right = band.spans[i + 1], count = right - left;
                    if (count <= 0) continue;
                    if (rop == kRopPatCopy) {
                        std::fill(row + left, row + right, p.color);
                        continue;
                    }
                    if (!from) {
                        ApplyFixedPatternRop(row + left, nullptr, count, fixedRop);
                    } else if (sourceRow && sw == w && !flipX && int64_t(left) - x + source.x >= 0 &&
                               int64_t(right) - x + source.x <= from->width) {
                        ApplyFixedPatternRopFrom(row + left, sourceRow + (int64_t(left) - x + source.x), count,
                                                 source, fixedRop);
                    } else {
                        if (scratch.size() < size_t(count)) scratch.resize(size_t(count));
                        for (int32_t dx = left; dx < right; ++dx) {
                            int32_t ix = dx - x;
                            if (flipX) ix = w - 1 - ix;
                            int32_t sx = source.x + (sw == w ? ix : int32_t(int64_t(ix) * sw / w));
                            bool skipped = false;
                            scratch[size_t(dx - left)] = SourcePixel(source, sx, sy, skipped);
                        }
                        ApplyFixedPatternRop(row + left, scratch.data(), count, fixedRop);
                    }
                }
                continue;
            }
            for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
                for (int32_t dx = band.spans[i]; dx < band.spans[i + 1]; ++dx) {
                    uint32_t s = 0;
                    if (withSource) {
                        int32_t ix = dx - x;
                        if (flipX) ix = w - 1 - ix;
                        int32_t sx = source.x + (sw == w ? ix : int32_t(int64_t(ix) * sw / w));
                        bool skipped = false;
                        s = SourcePixel(source, sx, sy, skipped);
                        if (skipped) continue;
                    }
                    uint32_t d = row[dx];
                    switch (rop) {
                    case kRopSrcCopy:
                        row[dx] = s;
                        break;
                    case kRopSrcAnd:
                        row[dx] = (s & d) & 0xFFFFFF;
                        break;
                    case kRopSrcPaint:
                        row[dx] = (s | d) & 0xFFFFFF;
                        break;
                    case kRopSrcInvert:
                        row[dx] = (s ^ d) & 0xFFFFFF;
                        break;
                    case kRopPatCopy:
                        if (p.Drawn(dx, dy)) row[dx] = p.At(dx, dy);
                        break;
                    default:
                        if (p.Drawn(dx, dy) || !UsesPattern(rop))
                            row[dx] = ApplyRop3(rop, p.At(dx, dy), s, d);
                        break;
                    }
                }
        }
}

BandList FloodBands(const Surface& surface, int32_t x, int32_t y, uint32_t color, bool surfaceFill,
                    const BandList* clip) {
    auto qualifies = [&](int32_t px, int32_t py) {
        uint32_t pixel = surface.At(px, py) & 0xFFFFFF;
        return surfaceFill ? pixel == (color & 0xFFFFFF) : pixel != (color & 0xFFFFFF);
    };
    if (!PointVisible(surface, clip, x, y) || !qualifies(x, y)) return {};
    std::vector<uint8_t> seen(size_t(surface.width) * size_t(surface.height));
    std::vector<std::pair<int32_t, int32_t>> stack = {{x, y}};
    std::vector<std::vector<int16_t>> rows(size_t(surface.height));
    while (!stack.empty()) {
        // Plain variables: lambdas below capture them (clang reads no
        // structured bindings there).
        int32_t sx = stack.back().first, sy = stack.back().second;
        stack.pop_back();
        size_t base = size_t(sy) * size_t(surface.width);
        if (seen[base + size_t(sx)]) continue;
        int32_t left = sx, right = sx + 1;
        auto ok = [&](int32_t px) {
            return px >= 0 && px < surface.width && !seen[base + size_t(px)] && qualifies(px, sy) &&
                   (!clip || BandsContain(*clip, px, sy));
        };
        while (ok(left - 1))
            --left;
        while (ok(right))
            ++right;
        for (int32_t px = left; px < right; ++px)
            seen[base + size_t(px)] = 1;
        rows[size_t(sy)].insert(rows[size_t(sy)].end(), {int16_t(left), int16_t(right)});
        for (int32_t ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= surface.height) continue;
            for (int32_t px = left; px < right; ++px) {
                size_t at = size_t(ny) * size_t(surface.width) + size_t(px);
                if (!seen[at] && qualifies(px, ny) && (!clip || BandsContain(*clip, px, ny)))
                    stack.push_back({px, ny});
            }
        }
    }
    BandList area;
    for (int32_t row = 0; row < surface.height; ++row) {
        std::vector<int16_t>& spans = rows[size_t(row)];
        if (spans.empty()) continue;
        BandList line;
        for (size_t i = 0; i + 1 < spans.size(); i += 2)
            line = CombineBands(line, RectBands32(spans[i], row, spans[i + 1], row + 1),
                                RegionOperation::Union);
        area = CombineBands(area, line, RegionOperation::Union);
    }
    return area;
}

bool DitherToBlackAndWhite(const Surface& source, int32_t x, int32_t y, int32_t width, int32_t height,
                           Surface& out) {
    const int32_t left = std::max(x, 0), top = std::max(y, 0);
    const int32_t right = std::min<int64_t>(int64_t(x) + width, source.width),
                  bottom = std::min<int64_t>(int64_t(y) + height, source.height);
    out = Surface{};
    if (right <= left || bottom <= top || !ResizeSurface(out, right - left, bottom - top, 0)) return false;
    const int32_t w = out.width;
    // Errors in sixteenths of a grey step, one row ahead; two spare columns
    // keep the shares to the left and right of the row in bounds.
    std::vector<int32_t> current(size_t(w) + 2, 0), next(size_t(w) + 2, 0);
    for (int32_t row = 0; row < out.height; ++row) {
        const uint32_t* in = source.Row(top + row) + left;
        uint32_t* to = out.Row(row);
        std::fill(next.begin(), next.end(), 0);
        for (int32_t column = 0; column < w; ++column) {
            const uint32_t p = in[column];
            const int32_t grey = (30 * int32_t(p >> 16 & 0xFF) + 59 * int32_t(p >> 8 & 0xFF) + 11 * int32_t(p & 0xFF)) / 100;
            const int32_t value = grey * 16 + current[size_t(column) + 1];
            const bool white = value >= 128 * 16;
            to[column] = white ? 0xFFFFFF : 0;
            const int32_t error = (value - (white ? 255 * 16 : 0)) / 16;
            current[size_t(column) + 2] += error * 7;
            next[size_t(column)] += error * 3;
            next[size_t(column) + 1] += error * 5;
            next[size_t(column) + 2] += error;
        }
        current.swap(next);
    }
    return true;
}
