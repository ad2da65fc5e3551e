// A port given a new surface made from the pixels of the one it has: a world
// kept to be used again starts as a new world would, without asking the
// system for its pixels again.
#pragma once

#include "platform/toolbox/Presentation.h"

// AttachPortSurface(port, width, height, drawnOver) (DrawnOverWorlds.h), the
// port's present pixels serving the new surface when they have room for it.
void RenewPortSurface(GrafPtr port, int32_t width, int32_t height, const Rect* drawnOver);
