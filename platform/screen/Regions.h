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
BandList RectBands(const Rect& rect);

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
