// Menus a person chooses from, when one sits at the screen
// (win32::PersonAtScreen): the menu is drawn as the screen's tracked menu
// (SetTrackedMenuImage in Png.h) and follows the real pointer.
//
// A press held and dragged chooses the item it is released on. A click
// that is released where it began (on the bar's title, or where a pop-up
// menu popped up) leaves the menu open: the next click chooses the item it
// lands on, or closes the menu elsewhere; Return chooses the highlighted
// item and Escape closes the menu. Disabled items, separators and items
// that open a submenu choose nothing.
#pragma once

#include "platform/toolbox/Presentation.h"

// A press in the menu bar at the point (global): (menu id << 16) | item, or
// 0. The chosen menu's title stays highlighted, as TbxMenuSelect leaves it.
int32_t TrackMenuBarChoice(Point start);
// The pop-up menu with item popUpItem placed under the point (global; the
// first item when popUpItem is 0): (menu id << 16) | item, or 0.
int32_t TrackPopUpChoice(Handle menu, Point where, int16_t popUpItem);
