// The menu bar a full editing area shows along the top of its form
// rectangle while its menu band option is on: the titles of the editor's
// menus 2 to 7 in the in-area menu style and, at its right end, the marker
// box that opens the area in the editor window. The area's own layout
// starts below the bar.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

// Whether the area shows the bar (a full editing area outside the editor
// window with the menu band on).
bool AreaMenuBarShown(const ChartArea* area);
// The rectangle the area lays itself out in for a form rectangle: below the
// bar when it is shown (an external window's area one point larger on each
// side first).
Rect AreaLayoutRectFor(const ChartArea* area, const Rect& formRect);
// The bar; an empty rectangle when it is not shown.
Rect AreaMenuBarRect(const ChartArea* area);
// The title of menu 2 to 7 in the bar, and the marker box (empty when the
// area does not show it).
Rect AreaMenuTitleRect(const ChartArea* area, int16_t menu);
Rect AreaMenuMarkerRect(const ChartArea* area);
// Draws the bar into the current port.
void DrawAreaMenuBar(ChartArea* area);
// A click at the point (the form's coordinates): a title pops its menu up
// under it and the choice runs as a menu command; the marker box, pressed
// and released inside, asks for the editor window. False when the point is
// not in the bar.
bool TrackAreaMenuBar(ChartArea* area, Point where);
