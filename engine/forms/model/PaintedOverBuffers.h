// An offscreen bracket whose caller paints every pixel of the rectangle
// before anything reads one (a form page whose look paints its whole
// background): the world is not erased first, which would only be painted
// over. Everything else is BeginPortOffscreenDrawing's (FormDrawing.h).
#pragma once

#include "platform/toolbox/MacTypes.h"

void BeginPortOffscreenDrawingPaintedOver(const Rect* rect);
