// Surfaces made from pixels another part of the layer already holds.
#pragma once

#include "platform/screen/Surface.h"

#include <cstdint>

// The surface becomes a copy of 32-bit pixels (rows of `width`, one after
// another, the top byte cleared), in one pass; false for a size a surface
// cannot have or short memory, the surface then unchanged.
bool CopyPixelsToSurface(Surface& surface, const uint32_t* rows, int32_t width, int32_t height);
