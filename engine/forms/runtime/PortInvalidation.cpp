/*
 * Marks a rectangle or region of the current port for redrawing, ignoring null.
 */
#include "engine/forms/runtime/FormRuntime.h"

#include "platform/toolbox/Windows.h"

void InvalidateCurrentPortRect(const Rect* rect) {
    if (rect) TbxInvalRect(rect);
}

void InvalidateCurrentPortRegion(Handle region) {
    if (region) TbxInvalRgn(region);
}
