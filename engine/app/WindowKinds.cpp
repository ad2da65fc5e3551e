#include "engine/app/WindowKinds.h"

#include "engine/app/MainWindow.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>

bool GrowWindowWithLimits(const ToolboxEvent* event, int16_t minWidth, int16_t maxWidth,
                          int16_t minHeight, int16_t maxHeight) {
    if (!event) return false;
    WindowPtr window = nullptr;
    TbxFindWindow(event->where, &window);
    if (!window) return false;
    // The toolbox refuses a size outside its limits; ours are clamped to, so
    // it is asked with the widest ones.
    const Rect any{1, 1, INT16_MAX, INT16_MAX};
    int32_t grown = TbxGrowWindow(window, event->where, &any);
    if (grown == 0) return false;
    const Rect& bounds = window->portRect;
    int width = std::clamp<int>(grown & 0xFFFF, minWidth, std::max(minWidth, maxWidth));
    int height = std::clamp<int>(grown >> 16, minHeight, std::max(minHeight, maxHeight));
    if (width == bounds.right - bounds.left && height == bounds.bottom - bounds.top) return false;
    TbxSizeWindow(window, int16_t(width), int16_t(height), true);
    InvalidateWholeWindow(window);
    return true;
}

bool GrowWindowWithMouse(const ToolboxEvent* event, const Rect& minimum) {
    return GrowWindowWithLimits(event, minimum.right, kLargestWindowSize, minimum.bottom,
                                kLargestWindowSize);
}
