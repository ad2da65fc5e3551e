/*
 * Keeps areas of the screen as band lists: each band covers the rows [top, bottom) and holds a
 * flat list of left and right edges, two for each span. Rectangles, ellipses, round rectangles and
 * polygons are first turned into such lists, which are then combined, moved, tested or packed as
 * bytes. The calls on region handles read the handle's block into a band list, work on that, and
 * write the result back. The faster combining paths rely on lists being in order and merged, so
 * they check this first and otherwise fall back to a slower path that does not need it.
 */
#include "platform/screen/Regions.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <cmath>
#include <cstring>

namespace {

// A region block no larger than this has no band data, and its bounding box is then the whole
// area.
constexpr int32_t kHeaderSize = sizeof(Region);

// Edges are half-open, so a rectangle of zero width or height is empty, and so is one with its
// edges reversed.
bool EmptyRect(const Rect& r) {
    return r.bottom <= r.top || r.right <= r.left;
}

// The spans of one band list over the rows [top, bottom) it covers fully;
// bands never split a row range that the combined break list keeps whole.
const std::vector<int16_t>* SpansAt(const BandList& bands, int16_t row) {
    // The first band holding the row wins. Null stands for a row without spans, and Inside takes
    // it as such.
    for (const RegionBand& band : bands)
        if (row >= band.top && row < band.bottom) return &band.spans;
    return nullptr;
}

bool Inside(const std::vector<int16_t>* spans, int32_t x) {
    if (!spans) return false;
    // Edges go in pairs, the left one included and the right one not: with {2, 5}, 2 and 4 are
    // inside and 5 is not.
    for (size_t i = 0; i + 1 < spans->size(); i += 2)
        if (x >= (*spans)[i] && x < (*spans)[i + 1]) return true;
    return false;
}

// Every operation gives false when both sides are false, so nothing outside the two inputs can
// enter a result.
bool Apply(bool a, bool b, RegionOperation operation) {
    switch (operation) {
    case RegionOperation::Union: return a || b;
    case RegionOperation::Intersection: return a && b;
    case RegionOperation::Difference: return a && !b;
    case RegionOperation::Xor: return a != b;
    }
    return false;
}

// Combines two span lists: the result changes only at their edges.
std::vector<int16_t> CombineSpans(const std::vector<int16_t>* a, const std::vector<int16_t>* b,
                                  RegionOperation operation) {
    // The sorted edges of both lists cut the row into pieces on which neither side changes, so
    // testing the left end of a piece decides all of it. For {0, 10} and {5, 15} the pieces start
    // at 0, 5 and 10; Difference keeps only [0, 5), while Union keeps all three.
    std::vector<int16_t> edges;
    if (a) edges.insert(edges.end(), a->begin(), a->end());
    if (b) edges.insert(edges.end(), b->begin(), b->end());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (!Apply(Inside(a, edges[i]), Inside(b, edges[i]), operation)) continue;
        // Pieces that touch grow the last span instead of starting a new one, so Union of {0, 10}
        // and {5, 15} gives {0, 15} and not three spans.
        if (!out.empty() && out.back() == edges[i])
            out.back() = edges[i + 1];
        else
            out.insert(out.end(), {edges[i], edges[i + 1]});
    }
    return out;
}

Rect BoundsOf(const BandList& bands) {
    if (bands.empty()) return Rect{0, 0, 0, 0};
    // Top and bottom come from the first and last band, so the list must run downwards. The left
    // and right edges start at the far ends of the 16-bit range so that the first band replaces
    // them; each band must have at least one span.
    Rect r{bands.front().top, 32767, bands.back().bottom, -32768};
    for (const RegionBand& band : bands) {
        r.left = std::min(r.left, band.spans.front());
        r.right = std::max(r.right, band.spans.back());
    }
    return r;
}

Region* Header(Handle region) {
    return TbxDerefAs<Region>(region);
}

} // namespace

BandList RectBands(const Rect& rect) {
    // An empty rectangle becomes an empty list, never a band without area.
    if (EmptyRect(rect)) return {};
    return {RegionBand{rect.top, rect.bottom, {rect.left, rect.right}}};
}

namespace {

// Takes 64 bits so that callers can add an offset to a coordinate before clamping without
// overflow.
int16_t Clamp16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Collects one span list per row and merges equal neighbouring rows into
// bands.
class BandBuilder {
public:
    // The spans are moved or copied only when they start a band.
    template <typename Spans>
    void AddRow(int32_t y, Spans&& spans) {
        // A row without spans is left out. The next row then no longer starts where the last band
        // ends, so the gap survives. Rows must be added from top to bottom.
        if (spans.empty()) return;
        int16_t top = Clamp16(y), bottom = Clamp16(int64_t(y) + 1);
        // A row outside the 16-bit range clamps to zero height and is dropped: for y = 40000 both
        // top and bottom become 32767.
        if (top == bottom) return;
        if (!bands_.empty() && bands_.back().bottom == top && bands_.back().spans == spans)
            bands_.back().bottom = bottom;
        else
            bands_.push_back(RegionBand{top, bottom, std::forward<Spans>(spans)});
    }
    // Moves the list out of the builder, so this is the last call made on it.
    BandList Take() { return std::move(bands_); }

private:
    BandList bands_;
};

// Half-open pixel range [first, last) whose centres lie in [a, b).
// std::ceil, without a library call, for values an int64_t holds.
int64_t Ceiling(double v) {
    // The cast cuts towards zero, which already rounds negative values up: -2.3 gives -2 and
    // stays, while 2.3 gives 2 and needs the extra 1.
    int64_t whole = int64_t(v);
    return double(whole) < v ? whole + 1 : whole;
}

// The pixels [first, last), clamped, joined to the span before when they
// touch it.
inline void AddPixelSpan(int64_t first, int64_t last, std::vector<int16_t>& spans) {
    if (last <= first) return;
    int16_t l = Clamp16(first), r = Clamp16(last);
    // A span wholly beyond one end of the 16-bit range has both edges clamped to the same value
    // and vanishes.
    if (l == r) return;
    // Only the last span is looked at, so spans must come in order from left to right. The larger
    // right edge is kept because the new span may lie within the last one.
    if (!spans.empty() && spans.back() >= l) {
        spans.back() = std::max(spans.back(), r);
        return;
    }
    spans.push_back(l);
    spans.push_back(r);
}

// Pixel i has its centre at i + 0.5, so it belongs when i is at least a - 0.5 and less than b -
// 0.5. For a = 1.2 and b = 3.5 that gives ceilings 1 and 3: pixels 1 and 2 are in, and pixel 3,
// centred exactly on b, is out.
void AddCentreSpan(double a, double b, std::vector<int16_t>& spans) {
    AddPixelSpan(Ceiling(a - 0.5), Ceiling(b - 0.5), spans);
}

// The span of row `row` (0 at the top) of an ellipse of w x h, as offsets
// from its left edge; false for a row outside it.
bool EllipseRow(int32_t w, int32_t h, int32_t row, double& left, double& right) {
    if (w <= 0 || h <= 0) return false;
    double ra = w / 2.0, rb = h / 2.0;
    // The distance of the row's centre from the middle, scaled so that the ellipse ends at -1 and
    // 1. For w = h = 4 and row 0, dy is -0.75 and half about 1.32, so the span runs from 0.68 to
    // 3.32 and AddCentreSpan picks pixels 1 and 2.
    double dy = (row + 0.5 - rb) / rb;
    if (dy * dy >= 1) return false;
    double half = ra * std::sqrt(1 - dy * dy);
    left = ra - half;
    right = ra + half;
    return true;
}

} // namespace

// The arguments come left first, but Rect is filled top first, so the order changes here.
BandList RectBands32(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return RectBands(Rect{Clamp16(top), Clamp16(left), Clamp16(bottom), Clamp16(right)});
}

BandList EllipseBands(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    BandBuilder builder;
    int32_t w = right - left, h = bottom - top;
    for (int32_t row = 0; row < h; ++row) {
        double a, b;
        // With no width every row is refused here, and with no height the loop does not run, so an
        // empty box gives an empty list.
        if (!EllipseRow(w, h, row, a, b)) continue;
        std::vector<int16_t> spans;
        AddCentreSpan(left + a, left + b, spans);
        builder.AddRow(top + row, std::move(spans));
    }
    return builder.Take();
}

BandList RoundRectBands(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                        int32_t cornerHeight) {
    int32_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return {};
    cornerWidth = std::clamp(cornerWidth, 0, w);
    cornerHeight = std::clamp(cornerHeight, 0, h);
    // The corner sizes are those of a whole ellipse, shared between opposite corners. Below 2
    // there is less than one pixel for each corner, so the shape is a plain rectangle.
    if (cornerWidth < 2 || cornerHeight < 2) return RectBands32(left, top, right, bottom);
    BandBuilder builder;
    // The corner ellipse is cut in two, its upper rows used at the top and the rest at the bottom.
    // With h = 10 and cornerHeight = 5, rows 0 and 1 take ellipse rows 0 and 1, rows 7 to 9 take
    // ellipse rows 2 to 4, and rows 2 to 6 are straight.
    int32_t upper = cornerHeight / 2, lower = h - (cornerHeight - cornerHeight / 2);
    for (int32_t row = 0; row < h; ++row) {
        // These values give the full width and stay in force for the straight rows, where
        // EllipseRow is not called.
        double a = 0, b = cornerWidth;
        int32_t cornerRow = row < upper ? row : row >= lower ? row - (h - cornerHeight) : -1;
        if (cornerRow >= 0 && !EllipseRow(cornerWidth, cornerHeight, cornerRow, a, b)) continue;
        std::vector<int16_t> spans;
        // b is measured from the left of the corner ellipse, so its distance from the ellipse's
        // right side is taken off the right edge of the shape.
        AddCentreSpan(left + a, right - (cornerWidth - b), spans);
        builder.AddRow(top + row, std::move(spans));
    }
    return builder.Take();
}

namespace {

int64_t FloorDivide(int64_t a, int64_t b) { // b > 0
    // C++ division cuts towards zero, so a negative quotient with a remainder is one too high: -7
    // / 2 gives -3 and is lowered to -4.
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Points this far from the origin keep every product of the exact form
// well inside 64 bits, and the rounding of the real form far from the
// nearest pixel edge, so both forms find the same pixels.
constexpr int32_t kExactReach = 1 << 20;

} // namespace

PolygonRows::PolygonRows(const BandPoint* points, int32_t count, bool winding, bool exact) {
    Reset(points, count, winding, exact);
}

// Prepares the object for a new polygon and may be called again on the same one. With no points or
// fewer than three, y_ and end_ stay equal and the first Next returns false.
void PolygonRows::Reset(const BandPoint* points, int32_t count, bool winding, bool exact) {
    exact_ = exact;
    winding_ = winding;
    edges_.clear();
    active_.clear();
    crossings_.clear();
    spans_.clear();
    nextEdge_ = 0;
    y_ = end_ = 0;
    if (!points || count < 3) return;
    edges_.reserve(size_t(count));
    int32_t minY = points[0].y, maxY = points[0].y;
    for (int32_t i = 0; i < count; ++i) {
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
        const BandPoint& p = points[i];
        const BandPoint& q = points[(i + 1) % count];
        // One point out of reach switches the whole polygon to the real form; the two are not
        // mixed within a polygon.
        exact_ = exact_ && std::abs(int64_t(p.x)) <= kExactReach && std::abs(int64_t(p.y)) <= kExactReach;
        // A level edge crosses no row centre, and leaving it out also keeps the height that
        // crossings are divided by from being zero.
        if (p.y != q.y) edges_.push_back({std::min(p.y, q.y), std::max(p.y, q.y), p, q});
    }
    // Sorted by top, the edges can be taken up by a single index that only moves forward as the
    // rows go down.
    std::sort(edges_.begin(), edges_.end(),
              [](const Edge& a, const Edge& b) { return a.top < b.top; });
    // Rows outside the 16-bit range are skipped, not walked. An edge that began above the first
    // row is still right, as Start works out its crossing for the current row.
    y_ = std::max(minY, -32768);
    end_ = std::min(maxY, 32767);
}

void PolygonRows::Start(Edge& e) const {
    // The first pixel right of the crossing's centre on row y is
    // p.x + ceil(n / d), n = (2 (y - p.y) + 1) dx - dy over d = 2 dy; it is
    // followed from row to row by adding 2 dx to n.
    int64_t dx = int64_t(e.q.x) - e.p.x, dy = int64_t(e.q.y) - e.p.y;
    // For an edge from (0, 0) to (3, 2) on row 0, n = 1 and d = 4, so whole is 0, remainder 1 and
    // the pixel 1; the true crossing is at 0.75. The step of 6 is one whole and 2 over, which
    // makes the next row's pixel 2, for a crossing at 2.25.
    int64_t n = (2 * (int64_t(y_) - e.p.y) + 1) * dx - dy, d = 2 * dy, step = 2 * dx;
    // An edge going up has a negative d. Changing all three signs keeps the fractions the same and
    // gives FloorDivide the positive divisor it needs, so remainder lies in [0, d).
    if (d < 0) n = -n, d = -d, step = -step;
    e.whole = FloorDivide(n, d);
    e.remainder = n - e.whole * d;
    e.divisor = d;
    e.stepWhole = FloorDivide(step, d);
    e.stepRemainder = step - e.stepWhole * d;
}

bool PolygonRows::Next(int32_t& y, const std::vector<int16_t>*& spans) {
    // Each call yields one row, going down, until end_. A row without any span is still returned,
    // with an empty list.
    if (y_ >= end_) return false;
    // A pixel row meets the edges whose rows hold its centre.
    while (nextEdge_ < edges_.size() && edges_[nextEdge_].top <= y_) {
        // Done once for an edge, on the row where it becomes active. After that each call moves it
        // on by exactly one row, so no row may be skipped in between.
        if (exact_) Start(edges_[nextEdge_]);
        active_.push_back(nextEdge_++);
    }
    // The bottom row of an edge is not its own. Where two edges meet at a point, the upper one is
    // dropped on the row where the lower one starts, so the point is not counted twice.
    std::erase_if(active_, [&](size_t e) { return edges_[e].bottom <= y_; });
    double centre = y_ + 0.5;
    crossings_.clear();
    for (size_t index : active_) {
        Edge& e = edges_[index];
        const BandPoint& p = e.p;
        const BandPoint& q = e.q;
        int64_t at;
        if (exact_) {
            // A remainder means the crossing lies past the whole pixel, so the count is rounded
            // up.
            at = p.x + e.whole + (e.remainder > 0);
            e.whole += e.stepWhole;
            e.remainder += e.stepRemainder;
            // Both remainders are below the divisor, so their sum is below twice the divisor and
            // one subtraction is enough.
            if (e.remainder >= e.divisor) e.remainder -= e.divisor, ++e.whole;
        } else {
            at = Ceiling(p.x + (centre - p.y) * double(q.x - p.x) / double(q.y - p.y) - 0.5);
        }
        // One number a crossing: its pixel times 4, plus 2 going down.
        crossings_.push_back(at * 4 + (p.y < q.y ? 2 : 0));
    }
    // Few crossings share a row: sorted by insertion, once all are known.
    // Crossings in one pixel may come in either order: the span between
    // them is empty.
    for (size_t i = 1; i < crossings_.size(); ++i) {
        int64_t c = crossings_[i];
        size_t at = i;
        for (; at > 0 && crossings_[at - 1] > c; --at) crossings_[at] = crossings_[at - 1];
        crossings_[at] = c;
    }
    spans_.clear();
    int inside = 0;
    for (size_t i = 0; i + 1 < crossings_.size(); ++i) {
        // With winding, the low bits 2 or 0 less 1 count +1 for an edge going down and -1 for one
        // going up, and the inside is wherever the sum is not zero. Otherwise each crossing simply
        // switches between in and out.
        inside = winding_ ? inside + int(crossings_[i] & 3) - 1 : inside ^ 1;
        if (inside != 0) AddPixelSpan(crossings_[i] >> 2, crossings_[i + 1] >> 2, spans_);
    }
    y = y_++;
    // Points at the object's own list, which the next call to Next or Reset overwrites. A caller
    // that keeps a row must copy it.
    spans = &spans_;
    return true;
}

BandList PolygonBands(const BandPoint* points, int32_t count, bool winding) {
    PolygonRows rows(points, count, winding);
    BandBuilder builder;
    int32_t y;
    const std::vector<int16_t>* spans;
    while (rows.Next(y, spans)) builder.AddRow(y, *spans);
    return builder.Take();
}

BandList OffsetBands(const BandList& bands, int32_t dx, int32_t dy) {
    BandList out;
    for (const RegionBand& band : bands) {
        RegionBand moved{Clamp16(int64_t(band.top) + dy), Clamp16(int64_t(band.bottom) + dy), {}};
        // Parts moved past the 16-bit range are cut off: rows 32760 to 32767 moved down by 10 have
        // both edges at 32767 and the band is dropped. The same is done for each span below.
        if (moved.top == moved.bottom) continue;
        for (size_t i = 0; i + 1 < band.spans.size(); i += 2) {
            int16_t l = Clamp16(int64_t(band.spans[i]) + dx), r = Clamp16(int64_t(band.spans[i + 1]) + dx);
            if (l != r) moved.spans.insert(moved.spans.end(), {l, r});
        }
        if (!moved.spans.empty()) out.push_back(std::move(moved));
    }
    return out;
}

Rect BandsBounds(const BandList& bands) { return BoundsOf(bands); }

bool BandsContain(const BandList& bands, int32_t x, int32_t y) {
    // Tested before the cast to 16 bits, since 65536 would otherwise turn into row 0.
    if (y < -32768 || y > 32767) return false;
    return Inside(SpansAt(bands, int16_t(y)), x);
}

namespace {
void PutLong(std::vector<uint8_t>& out, size_t at, int32_t v) {
    // The lowest byte goes first whatever the byte order of the machine: 258 is stored as 2, 1, 0,
    // 0. GetLong reads it back the same way, at any alignment.
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}
int32_t GetLong(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

std::vector<uint8_t> RegionDataFromBands(const BandList& bands) {
    int32_t count = 0;
    // The first pass only counts the rectangles, so that the buffer gets its full size before the
    // second pass fills it.
    ForEachBandRect(bands, [&](int32_t, int32_t, int32_t, int32_t) { ++count; });
    std::vector<uint8_t> out(size_t(kRegionDataHeaderSize) + size_t(count) * 16);
    Rect box = BoundsOf(bands);
    PutLong(out, 0, kRegionDataHeaderSize);
    PutLong(out, 4, 1);
    PutLong(out, 8, count);
    PutLong(out, 12, count * 16);
    PutLong(out, 16, box.left);
    PutLong(out, 20, box.top);
    PutLong(out, 24, box.right);
    PutLong(out, 28, box.bottom);
    size_t at = kRegionDataHeaderSize;
    ForEachBandRect(bands, [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        PutLong(out, at, l);
        PutLong(out, at + 4, t);
        PutLong(out, at + 8, r);
        PutLong(out, at + 12, b);
        at += 16;
    });
    return out;
}

bool BandsFromRegionData(const uint8_t* data, int32_t size, BandList& bands) {
    if (!data || size < kRegionDataHeaderSize) return false;
    if (GetLong(data) != kRegionDataHeaderSize || GetLong(data + 4) != 1) return false;
    int32_t count = GetLong(data + 8), rectBytes = GetLong(data + 12);
    // Comparing with the room left, by division, bounds count before it is multiplied, so count *
    // 16 below cannot overflow.
    if (count < 0 || count > (size - kRegionDataHeaderSize) / 16) return false;
    if (rectBytes != count * 16) return false;
    if (kRegionDataHeaderSize + count * 16 != size) return false;
    BandList out;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = data + kRegionDataHeaderSize + 16 * i;
        int32_t l = GetLong(r), t = GetLong(r + 4), rt = GetLong(r + 8), b = GetLong(r + 12);
        if (rt < l || b < t) return false;
        if (rt == l || b == t) continue;
        // Adding the rectangles one at a time lets them overlap and come in any order, and still
        // gives a merged list.
        out = CombineBands(out, RectBands32(l, t, rt, b), RegionOperation::Union);
    }
    // The caller's list is replaced only here, so data that is refused leaves it as it was.
    bands = std::move(out);
    return true;
}

BandList ReadRegionBands(Handle region) {
    if (!region || !TbxDeref(region)) return {};
    const Region* header = Header(region);
    if (header->rgnSize <= kHeaderSize) return RectBands(header->rgnBBox);
    BandList bands;
    const uint8_t* p = TbxDeref(region) + kHeaderSize;
    const uint8_t* end = TbxDeref(region) + header->rgnSize;
    // Each band is stored as three 16-bit words, its top, bottom and number of spans, followed by
    // two words for each span. A band with two spans thus takes 6 + 8 bytes.
    while (p + 6 <= end) {
        int16_t words[3];
        std::memcpy(words, p, sizeof words);
        p += 6;
        RegionBand band{words[0], words[1], std::vector<int16_t>(size_t(words[2]) * 2)};
        std::memcpy(band.spans.data(), p, band.spans.size() * 2);
        p += band.spans.size() * 2;
        bands.push_back(std::move(band));
    }
    return bands;
}

bool WriteRegionBands(Handle region, const BandList& bands) {
    if (!region) return false;
    Rect bounds = BoundsOf(bands);
    // A single rectangle or an empty list needs no band data, as the bounding box says it all.
    // ReadRegionBands tells the two forms apart by the size.
    bool rectangular = bands.size() <= 1 && (bands.empty() || bands.front().spans.size() == 2);
    int32_t size = kHeaderSize;
    if (!rectangular)
        for (const RegionBand& band : bands) size += 6 + int32_t(band.spans.size()) * 2;
    // The size is kept in 16 bits, so a larger region is refused before the handle is touched.
    if (size > 32767) return false;
    TbxSetHandleSize(region, size);
    if (TbxMemError() != noErr || TbxGetHandleSize(region) != size) return false;
    // The block is looked up again after the resize, which may have moved it.
    Header(region)->rgnSize = int16_t(size);
    Header(region)->rgnBBox = bounds;
    if (rectangular) return true;
    uint8_t* p = TbxDeref(region) + kHeaderSize;
    for (const RegionBand& band : bands) {
        int16_t words[3] = {band.top, band.bottom, int16_t(band.spans.size() / 2)};
        std::memcpy(p, words, sizeof words);
        p += 6;
        std::memcpy(p, band.spans.data(), band.spans.size() * 2);
        p += band.spans.size() * 2;
    }
    return true;
}

// Cuts both lists at every top and bottom edge and looks up the spans for each strip afresh. This
// takes more searching than SweepBands but does not need the bands in order or merged.
BandList CombineBandsByRows(const BandList& a, const BandList& b, RegionOperation operation) {
    std::vector<int16_t> rows;
    for (const BandList* list : {&a, &b})
        for (const RegionBand& band : *list) rows.insert(rows.end(), {band.top, band.bottom});
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    BandList out;
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        std::vector<int16_t> spans = CombineSpans(SpansAt(a, rows[i]), SpansAt(b, rows[i]), operation);
        if (spans.empty()) continue;
        if (!out.empty() && out.back().bottom == rows[i] && out.back().spans == spans)
            out.back().bottom = rows[i + 1];
        else
            out.push_back(RegionBand{rows[i], rows[i + 1], std::move(spans)});
    }
    return out;
}

bool BandsWellFormed(const BandList& bands) {
    // One below the lowest 16-bit value, so that a band may start at -32768. The first band can
    // then never equal it, and previous is not read while still null.
    int32_t above = -32769;
    const std::vector<int16_t>* previous = nullptr;
    for (const RegionBand& band : bands) {
        if (band.top < above || band.bottom <= band.top || band.spans.empty() ||
            band.spans.size() % 2)
            return false;
        // Touching bands with equal spans should have been one band. With this rule and the one on
        // spans, an area has just one well-formed list.
        if (band.top == above && band.spans == *previous) return false;
        above = band.bottom;
        previous = &band.spans;
        int32_t left = -32769;
        for (size_t i = 0; i < band.spans.size(); i += 2) {
            // Spans must leave a gap between them: {0, 5, 5, 9} is refused, as it should be {0,
            // 9}.
            if (band.spans[i] <= left || band.spans[i + 1] <= band.spans[i]) return false;
            left = band.spans[i + 1];
        }
    }
    return true;
}

void CombineSpanLists(const std::vector<int16_t>& a, const std::vector<int16_t>& b,
                      RegionOperation operation, std::vector<int16_t>& out) {
    // Cleared before the inputs are read, so out must not be one of them.
    out.clear();
    // Both lists rise strictly, so each edge toggles its side once; the
    // result changes only where both sides have been brought up to date.
    size_t i = 0, j = 0, na = a.size(), nb = b.size();
    bool inA = false, inB = false, inResult = false;
    while (i < na || j < nb) {
        // A finished list counts as INT32_MAX, which no 16-bit edge reaches, so the other list
        // supplies the rest.
        int32_t x = std::min(i < na ? int32_t(a[i]) : INT32_MAX, j < nb ? int32_t(b[j]) : INT32_MAX);
        // An edge found in both lists is taken from both in the same step. Union of {0, 5} and {5,
        // 9} therefore sees no change at 5 and gives {0, 9}.
        if (i < na && a[i] == x) {
            inA = !inA;
            ++i;
        }
        if (j < nb && b[j] == x) {
            inB = !inB;
            ++j;
        }
        bool in = Apply(inA, inB, operation);
        if (in != inResult) {
            out.push_back(int16_t(x));
            inResult = in;
        }
    }
}

namespace {

// Adds the rows [top, bottom) with the spans, joining the band above when
// it ends there with the same spans.
void AppendBand(BandList& out, int32_t top, int32_t bottom, const std::vector<int16_t>& spans) {
    if (spans.empty()) return;
    if (!out.empty() && out.back().bottom == top && out.back().spans == spans)
        out.back().bottom = int16_t(bottom);
    else
        out.push_back(RegionBand{int16_t(top), int16_t(bottom), spans});
}

// Walks both well-formed lists down together: between two consecutive band
// edges of either list each side has one span list (or none), so every
// output band is one merge of two span lists.
void SweepBands(const RegionBand* a, size_t na, const RegionBand* b, size_t nb,
                RegionOperation operation, BandList& out) {
    std::vector<int16_t> merged;
    size_t i = 0, j = 0;
    int32_t y = INT32_MIN;
    // Tells which side the result cannot do without. Once that side has run out nothing more can
    // be added, and the sweep stops early.
    bool needsA = operation == RegionOperation::Intersection || operation == RegionOperation::Difference;
    bool needsB = operation == RegionOperation::Intersection;
    while (i < na || j < nb) {
        while (i < na && a[i].bottom <= y) ++i;
        while (j < nb && b[j].bottom <= y) ++j;
        if ((i >= na && (needsA || j >= nb)) || (j >= nb && needsB)) break;
        bool inA = i < na && a[i].top <= y, inB = j < nb && b[j].top <= y;
        // In a gap of both lists y jumps straight to the next top. This also makes the first step,
        // since y starts below every band.
        if (!inA && !inB) {
            y = std::min(i < na ? int32_t(a[i].top) : INT32_MAX, j < nb ? int32_t(b[j].top) : INT32_MAX);
            continue;
        }
        // The nearest row below y where either side starts or ends a band. Finished bands were
        // skipped above, so it is always past y and the sweep moves on. With a at [0, 10) and b at
        // [5, 15), y goes 0, 5, 10, and then 15 if b alone still matters.
        int32_t next = INT32_MAX;
        if (i < na) next = std::min(next, int32_t(inA ? a[i].bottom : a[i].top));
        if (j < nb) next = std::min(next, int32_t(inB ? b[j].bottom : b[j].top));
        if (inA && inB) {
            CombineSpanLists(a[i].spans, b[j].spans, operation, merged);
            AppendBand(out, y, next, merged);
        } else if (inA) {
            // Where only a has a band, every operation but Intersection keeps its spans as they
            // are, so no merge is needed.
            if (operation != RegionOperation::Intersection) AppendBand(out, y, next, a[i].spans);
        } else if (!needsA && !needsB) {
            AppendBand(out, y, next, b[j].spans);
        }
        y = next;
    }
}

// Joins the bands at `at` - 1 and `at` when they touch with equal spans.
void JoinAt(BandList& bands, size_t at) {
    if (at == 0 || at >= bands.size()) return;
    RegionBand& upper = bands[at - 1];
    if (upper.bottom != bands[at].top || upper.spans != bands[at].spans) return;
    upper.bottom = bands[at].bottom;
    bands.erase(bands.begin() + ptrdiff_t(at));
}

} // namespace

namespace {

bool IsRectBand(const BandList& bands) {
    // The edges are checked too, because this runs before the lists are known to be well formed.
    return bands.size() == 1 && bands[0].spans.size() == 2 && bands[0].top < bands[0].bottom &&
           bands[0].spans[0] < bands[0].spans[1];
}

} // namespace

BandList CombineBands(const BandList& a, const BandList& b, RegionOperation operation) {
    // Two rectangles meet in a rectangle (the clips of nested boxes, mostly).
    if (operation == RegionOperation::Intersection && IsRectBand(a) && IsRectBand(b)) {
        const RegionBand &p = a[0], &q = b[0];
        // The later start and the earlier end on each axis. Rectangles that do not meet give
        // reversed edges, for example 20 to 10, which RectBands turns into an empty list.
        Rect meet{std::max(p.top, q.top), std::max(p.spans[0], q.spans[0]), std::min(p.bottom, q.bottom),
                  std::min(p.spans[1], q.spans[1])};
        return RectBands(meet);
    }
    if (!BandsWellFormed(a) || !BandsWellFormed(b)) return CombineBandsByRows(a, b, operation);
    BandList out;
    SweepBands(a.data(), a.size(), b.data(), b.size(), operation, out);
    return out;
}

void CombineBandsInto(BandList& a, const BandList& b, RegionOperation operation) {
    if (!BandsWellFormed(a) || !BandsWellFormed(b)) {
        a = CombineBandsByRows(a, b, operation);
        return;
    }
    // Adding, removing or toggling nothing leaves a unchanged. Returning here also means that b
    // has a first and a last band below.
    if (b.empty()) {
        if (operation == RegionOperation::Intersection) a.clear();
        return;
    }
    // Intersection clears a's rows outside b as well, so all of a must be swept, unlike the other
    // operations.
    if (operation == RegionOperation::Intersection) {
        BandList out;
        SweepBands(a.data(), a.size(), b.data(), b.size(), operation, out);
        a = std::move(out);
        return;
    }
    // Only a's bands beside b's rows can change: they are swept with b and
    // put back in their place, the rest of a stays where it is.
    int16_t top = b.front().top, bottom = b.back().bottom;
    // The binary searches rely on the order checked above. They find the run of bands sharing rows
    // with b; one that sticks out above or below is swept whole, and its outer part comes back
    // unchanged.
    auto first = std::partition_point(a.begin(), a.end(),
                                      [&](const RegionBand& band) { return band.bottom <= top; });
    auto last = std::partition_point(first, a.end(),
                                     [&](const RegionBand& band) { return band.top < bottom; });
    BandList middle;
    SweepBands(a.data() + (first - a.begin()), size_t(last - first), b.data(), b.size(), operation,
               middle);
    size_t at = size_t(first - a.begin());
    size_t replaced = size_t(last - first);
    // Old places are reused first, and only the difference is inserted or erased: one band
    // replaced by three is one move and two inserts.
    size_t common = std::min(replaced, middle.size());
    std::move(middle.begin(), middle.begin() + ptrdiff_t(common), first);
    if (middle.size() > replaced)
        a.insert(a.begin() + ptrdiff_t(at + common), std::make_move_iterator(middle.begin() + ptrdiff_t(common)),
                 std::make_move_iterator(middle.end()));
    else
        a.erase(a.begin() + ptrdiff_t(at + common), a.begin() + ptrdiff_t(at + replaced));
    // Only the two seams can now hold equal touching bands. The lower one is joined first, because
    // a join at the upper one removes a band and would shift the lower index.
    JoinAt(a, at + middle.size());
    JoinAt(a, at);
}

namespace {

void Combine(Handle a, Handle b, Handle destination, RegionOperation operation) {
    // Both sources are read into lists of their own before anything is written, so the destination
    // may be one of them.
    WriteRegionBands(destination, CombineBands(ReadRegionBands(a), ReadRegionBands(b), operation));
}

} // namespace

void TbxSetEmptyRgn(Handle region) {
    WriteRegionBands(region, {});
}

void TbxCopyRgn(Handle source, Handle destination) {
    if (source != destination) WriteRegionBands(destination, ReadRegionBands(source));
}

void TbxUnionRgn(Handle a, Handle b, Handle destination) {
    Combine(a, b, destination, RegionOperation::Union);
}

void TbxSectRgn(Handle a, Handle b, Handle destination) {
    Combine(a, b, destination, RegionOperation::Intersection);
}

void TbxDiffRgn(Handle a, Handle b, Handle destination) {
    Combine(a, b, destination, RegionOperation::Difference);
}

void TbxXorRgn(Handle a, Handle b, Handle destination) {
    Combine(a, b, destination, RegionOperation::Xor);
}

void TbxOffsetRgn(Handle region, int16_t dh, int16_t dv) {
    BandList bands = ReadRegionBands(region);
    // A shift that stays within 16 bits keeps the order and the gaps of all edges, so the bands
    // are moved in place and need no merging.
    for (RegionBand& band : bands) {
        band.top = int16_t(band.top + dv);
        band.bottom = int16_t(band.bottom + dv);
        for (int16_t& x : band.spans) x = int16_t(x + dh);
    }
    WriteRegionBands(region, bands);
}

bool TbxEmptyRgn(Handle region) {
    // The bounding box alone decides, as writing an empty list stores an all-zero one.
    return !region || !TbxDeref(region) || EmptyRect(Header(region)->rgnBBox);
}

bool TbxEqualRgn(Handle a, Handle b) {
    BandList x = ReadRegionBands(a), y = ReadRegionBands(b);
    // Compares band by band, which amounts to comparing the areas when both lists are well formed.
    // A null handle reads as an empty list and so equals an empty region.
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].top != y[i].top || x[i].bottom != y[i].bottom || x[i].spans != y[i].spans) return false;
    return true;
}

Rect TbxRegionBounds(Handle region) {
    if (TbxEmptyRgn(region)) return Rect{0, 0, 0, 0};
    return Header(region)->rgnBBox;
}

bool TbxPtInRgn(Point point, Handle region) {
    return Inside(SpansAt(ReadRegionBands(region), point.v), point.h);
}

bool RegionCoversRect(Handle region, const Rect& rect) {
    // An empty rectangle counts as covered by any region, even a null handle.
    if (rect.left >= rect.right || rect.top >= rect.bottom) return true;
    if (!region || !TbxDeref(region)) return false;
    const Region* header = Header(region);
    const Rect& box = header->rgnBBox;
    if (rect.left < box.left || rect.right > box.right || rect.top < box.top || rect.bottom > box.bottom)
        return false;
    if (header->rgnSize <= kHeaderSize) return true;
    const uint8_t* p = TbxDeref(region) + kHeaderSize;
    const uint8_t* end = TbxDeref(region) + header->rgnSize;
    // The bands are read straight from the block, without building a list. For rows 5 to 15 and
    // bands [0, 10) and [10, 20), row goes from 5 to 10 to 20, which is past the bottom, so the
    // answer is true.
    int16_t row = rect.top; // the first row not yet known to be covered
    while (p + 6 <= end) {
        int16_t words[3];
        std::memcpy(words, p, sizeof words);
        p += 6;
        const uint8_t* spans = p;
        p += size_t(words[2]) * 4;
        if (p > end) return false;
        if (words[1] <= row) continue;
        if (words[0] > row) return false; // rows between bands are empty
        bool covered = false;
        for (int16_t i = 0; i < words[2] && !covered; ++i) {
            int16_t span[2];
            std::memcpy(span, spans + size_t(i) * 4, sizeof span);
            // One span must hold the full width. Spans of a well-formed band have gaps between
            // them, so two of them cannot do it together.
            covered = span[0] <= rect.left && span[1] >= rect.right;
        }
        if (!covered) return false;
        row = words[1];
        if (row >= rect.bottom) return true;
    }
    // The bands ended before the bottom of the rectangle was reached.
    return false;
}

bool TbxRectInRgn(const Rect* rect, Handle region) {
    // True as soon as one pixel is shared. An empty rectangle shares none and gives false, whereas
    // RegionCoversRect gives true for it.
    return !CombineBands(RectBands(*rect), ReadRegionBands(region), RegionOperation::Intersection).empty();
}
