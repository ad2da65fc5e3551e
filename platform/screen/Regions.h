// Regions: sets of pixels kept as band lists.
//
// A region handle (TbxNewRgn) holds a Region header (its byte size and its
// bounding box) followed, unless the region is a plain rectangle or empty,
// by its bands: for each band, top, bottom and the span count (16-bit each),
// then that many left/right pairs. Bands are sorted top to bottom and do not
// touch with equal spans; spans are sorted and never touch. An empty region
// has a zero bounding box and no bands; a rectangular one has only its box.
// Every region operation of the platform (the window layer's visible and
// update regions, and later the GDI's) works on this one form.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// One band: the rows top (inclusive) to bottom (exclusive) and the spans,
// as left/right pairs (right exclusive).
struct RegionBand {
    int16_t top;
    int16_t bottom;
    std::vector<int16_t> spans;
};
using BandList = std::vector<RegionBand>;

// Reading and writing a region handle's bands.
BandList ReadRegionBands(Handle region);
// False when the handle cannot grow (the region is then unchanged).
bool WriteRegionBands(Handle region, const BandList& bands);

// The set operations on band lists.
enum class RegionOperation { Union, Intersection, Difference, Xor };
BandList CombineBands(const BandList& a, const BandList& b, RegionOperation operation);
// a = a `operation` b, touching only a's bands beside b's rows (a growing
// region gains a small piece without being copied whole).
void CombineBandsInto(BandList& a, const BandList& b, RegionOperation operation);
// The same set computed row range by row range, for lists of any shape:
// CombineBands falls back on it for lists that are not well formed, and
// the tests hold the two against each other.
BandList CombineBandsByRows(const BandList& a, const BandList& b, RegionOperation operation);
// Whether the list has the form CombineBands keeps: bands top to bottom,
// none empty or overlapping, spans rising strictly and never touching.
bool BandsWellFormed(const BandList& bands);
// One row's span lists (well formed) combined into `out`.
void CombineSpanLists(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                      RegionOperation operation, std::vector<int16_t>& out);
BandList RectBands(const Rect& rect);

// --- Shapes as bands (device coordinates; GDI's exclusive right and bottom).
// Coordinates are clamped to 16 bits when the bands are built. Each list
// holds exactly the pixels the matching fill of the raster covers: a pixel
// is in when its centre is inside the shape. ---
// A rectangle given as 32-bit edges, clamped.
BandList RectBands32(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The ellipse inscribed in the box.
BandList EllipseBands(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The box with corners rounded by an ellipse of cornerWidth x cornerHeight.
BandList RoundRectBands(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                        int32_t cornerHeight);
// A polygon (closed implicitly) under the even-odd (`winding` false) or the
// non-zero winding rule.
struct BandPoint {
    int32_t x;
    int32_t y;
};
BandList PolygonBands(const BandPoint* points, int32_t count, bool winding);
// The rows of such a polygon top to bottom, each with its spans (the rows
// PolygonBands is made of), for a fill that paints them as they come.
class PolygonRows {
public:
    // The rows are found in whole numbers when the points are near enough
    // the origin; `exact` false finds them in real numbers always (the
    // tests hold the two forms against each other).
    PolygonRows(const BandPoint* points, int32_t count, bool winding, bool exact = true);
    PolygonRows() = default;
    // Starts over on another polygon, keeping the room already taken (a
    // fill of many small polygons then allocates nothing).
    void Reset(const BandPoint* points, int32_t count, bool winding, bool exact = true);
    // The next row and its spans (there may be none); false after the last.
    bool Next(int32_t& y, const std::vector<int16_t>*& spans);

private:
    struct Edge {
        int32_t top;
        int32_t bottom;
        BandPoint p; // as given: p to q
        BandPoint q;
        // The exact form's crossing, followed row by row without dividing.
        int64_t whole = 0;
        int64_t remainder = 0;
        int64_t divisor = 1;
        int64_t stepWhole = 0;
        int64_t stepRemainder = 0;
    };
    void Start(Edge& edge) const;
    bool exact_ = true;
    std::vector<Edge> edges_; // by top
    std::vector<size_t> active_;
    // Each the first pixel whose centre lies right of the crossing.
    std::vector<int64_t> crossings_;
    std::vector<int16_t> spans_;
    size_t nextEdge_ = 0;
    int32_t y_ = 0;
    int32_t end_ = 0;
    bool winding_ = false;
};
// The bands moved by (dx, dy), clamped.
BandList OffsetBands(const BandList& bands, int32_t dx, int32_t dy);
// The bounding box of the bands (all zero when empty).
Rect BandsBounds(const BandList& bands);
bool BandsContain(const BandList& bands, int32_t x, int32_t y);
// The rectangles of the bands, top to bottom, left to right (scan order).
template <typename Visit>
void ForEachBandRect(const BandList& bands, Visit&& visit) {
    for (const RegionBand& band : bands)
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2)
            visit(int32_t(band.spans[i]), int32_t(band.top), int32_t(band.spans[i + 1]), int32_t(band.bottom));
}

// The little-endian RGNDATA form: a 32-byte header (dwSize 32, iType 1,
// nCount, nRgnSize = 16 x nCount, rcBound as four 32-bit edges) and nCount
// 16-byte rectangles (left, top, right, bottom), in scan order.
constexpr int32_t kRegionDataHeaderSize = 32;
std::vector<uint8_t> RegionDataFromBands(const BandList& bands);
// False (bands left alone) unless the header is exact, the count, the
// rectangle bytes and the total agree with `size`, and every rectangle is
// well formed.
bool BandsFromRegionData(const uint8_t* data, int32_t size, BandList& bands);

// --- The toolbox region calls (TbxNewRgn, TbxRectRgn, TbxDisposeRgn in
// Presentation.h). A destination may be one of the sources. ---
void TbxSetEmptyRgn(Handle region);
void TbxCopyRgn(Handle source, Handle destination);
void TbxUnionRgn(Handle a, Handle b, Handle destination);
void TbxSectRgn(Handle a, Handle b, Handle destination);
void TbxDiffRgn(Handle a, Handle b, Handle destination);
void TbxXorRgn(Handle a, Handle b, Handle destination);
void TbxOffsetRgn(Handle region, int16_t dh, int16_t dv);
bool TbxEmptyRgn(Handle region);
bool TbxEqualRgn(Handle a, Handle b);
// The bounding box (all zero when empty).
Rect TbxRegionBounds(Handle region);
bool TbxPtInRgn(Point point, Handle region);
// Whether the rectangle and the region share a pixel.
bool TbxRectInRgn(const Rect* rect, Handle region);
// Whether every pixel of the rectangle is in the region (an empty rectangle
// is); read in place, without copying the bands, so the window layer can
// skip an invalidation that would change nothing.
bool RegionCoversRect(Handle region, const Rect& rect);
