#include "platform/screen/Regions.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kHeaderSize = sizeof(Region);

bool EmptyRect(const Rect& r) {
    return r.bottom <= r.top || r.right <= r.left;
}

// The spans of one band list over the rows [top, bottom) it covers fully;
// bands never split a row range that the combined break list keeps whole.
const std::vector<int16_t>* SpansAt(const BandList& bands, int16_t row) {
    for (const RegionBand& band : bands)
        if (row >= band.top && row < band.bottom) return &band.spans;
    return nullptr;
}

bool Inside(const std::vector<int16_t>* spans, int32_t x) {
    if (!spans) return false;
    for (size_t i = 0; i + 1 < spans->size(); i += 2)
        if (x >= (*spans)[i] && x < (*spans)[i + 1]) return true;
    return false;
}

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
    std::vector<int16_t> edges;
    if (a) edges.insert(edges.end(), a->begin(), a->end());
    if (b) edges.insert(edges.end(), b->begin(), b->end());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (!Apply(Inside(a, edges[i]), Inside(b, edges[i]), operation)) continue;
        if (!out.empty() && out.back() == edges[i])
            out.back() = edges[i + 1];
        else
            out.insert(out.end(), {edges[i], edges[i + 1]});
    }
    return out;
}

Rect BoundsOf(const BandList& bands) {
    if (bands.empty()) return Rect{0, 0, 0, 0};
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
    if (EmptyRect(rect)) return {};
    return {RegionBand{rect.top, rect.bottom, {rect.left, rect.right}}};
}

BandList ReadRegionBands(Handle region) {
    if (!region || !TbxDeref(region)) return {};
    const Region* header = Header(region);
    if (header->rgnSize <= kHeaderSize) return RectBands(header->rgnBBox);
    BandList bands;
    const uint8_t* p = TbxDeref(region) + kHeaderSize;
    const uint8_t* end = TbxDeref(region) + header->rgnSize;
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
    bool rectangular = bands.size() <= 1 && (bands.empty() || bands.front().spans.size() == 2);
    int32_t size = kHeaderSize;
    if (!rectangular)
        for (const RegionBand& band : bands) size += 6 + int32_t(band.spans.size()) * 2;
    if (size > 32767) return false;
    TbxSetHandleSize(region, size);
    if (TbxMemError() != noErr || TbxGetHandleSize(region) != size) return false;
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

BandList CombineBands(const BandList& a, const BandList& b, RegionOperation operation) {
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

namespace {

void Combine(Handle a, Handle b, Handle destination, RegionOperation operation) {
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
    for (RegionBand& band : bands) {
        band.top = int16_t(band.top + dv);
        band.bottom = int16_t(band.bottom + dv);
        for (int16_t& x : band.spans) x = int16_t(x + dh);
    }
    WriteRegionBands(region, bands);
}

bool TbxEmptyRgn(Handle region) {
    return !region || !TbxDeref(region) || EmptyRect(Header(region)->rgnBBox);
}

bool TbxEqualRgn(Handle a, Handle b) {
    BandList x = ReadRegionBands(a), y = ReadRegionBands(b);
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

bool TbxRectInRgn(const Rect* rect, Handle region) {
    return !CombineBands(RectBands(*rect), ReadRegionBands(region), RegionOperation::Intersection).empty();
}
