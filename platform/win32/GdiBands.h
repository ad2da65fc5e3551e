// Band-list drawing for the toolbox layer, which keeps its shapes as bands.
#pragma once

#include "platform/screen/Regions.h"
#include "platform/win32/Gdi.h"

namespace win32 {

// What PaintRgn does with a solid brush of the colour selected, for bands in
// the region's coordinates, without making the region and brush objects
// (the toolbox layer paints every line and shape this way).
BOOL PaintBandsSolid(HDC dc, const BandList& bands, COLORREF color);

} // namespace win32
