// Bitmaps that take the pixels of a surface instead of copying them.
#pragma once

#include "platform/screen/Surface.h"
#include "platform/win32/Gdi.h"

namespace win32 {

// A 32-bit bitmap that takes the surface's pixels (0x00RRGGBB, as drawing
// leaves them) instead of copying them; the surface is left empty (0 by 0).
// Null for an empty surface.
HBITMAP CreateBitmapTakingSurface(Surface& surface);

} // namespace win32
