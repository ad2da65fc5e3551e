// Offscreen worlds whose maker paints a rectangle of them at once (a
// redraw's buffer, erased before anything is drawn): the pixels of that
// rectangle are not cleared first, and the pixels of the world let go just
// before serve again, so a redraw's world costs neither an allocation nor a
// second pass over its pixels.
#pragma once

#include "platform/toolbox/Pictures.h"

// TbxNewGWorld, but the caller paints every pixel of `drawnOver` (the
// world's coordinates) next: what it paints is all they ever show.
OSErr TbxNewGWorldDrawnOver(GWorldPtr* world, int16_t depth, const Rect* bounds, const Rect* drawnOver);
// The port layer's side of it (Drawing.h's AttachPortSurface): the pixels
// of `drawnOver` (local coordinates) are left unset. While a region or a
// picture gathers the port's drawing nothing would be painted, so they are
// then white as usual.
void AttachPortSurface(GrafPtr port, int32_t width, int32_t height, const Rect* drawnOver);
