// Helpers the engine's windows share: growing a window by its grow box
// within limits (InvalidateWholeWindow is MainWindow.h's).
#pragma once

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

// The size a window may grow to at most, each way.
constexpr int16_t kLargestWindowSize = 32000;

// Follows a press in the grow box of the window under the mouse-down to its
// release: the new size is at least the minimum's right (width) and bottom
// (height) and at most 32000 by 32000; the window is resized and wholly
// invalidated. True when the size changed.
bool GrowWindowWithMouse(const ToolboxEvent* event, const Rect& minimum);
// The same with the size kept within the four limits.
bool GrowWindowWithLimits(const ToolboxEvent* event, int16_t minWidth, int16_t maxWidth,
                          int16_t minHeight, int16_t maxHeight);
