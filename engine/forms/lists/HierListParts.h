// What the hierarchical list modules share among themselves.
#pragma once

#include "engine/forms/lists/HierLists.h"

// Whether the list has a scroll bar control of its own.
inline bool HasHierListControl(const HierList* list) {
    return list->scrollBar && list->scrollBar != kHierListLaidOutBar;
}
// The indentation of one level: 10 with triangles, else the icon column.
inline int16_t HierListIndentation(const HierList* list) {
    if (list->triangleAppearance) return 10;
    return list->iconColumnWidth ? list->iconColumnWidth : 1;
}
// A list outside an engine dialog draws in its own colours.
void SetHierListLineColors(const HierList* list);
// The item's line drawn again, its triangle (appearances 1 and 3) pressed
// (its box inverted) while a click on it is tracked inside.
void DrawHierListTriangle(HierList* list, HierItem item, int16_t line, bool pressed);
