// The screen's damage: the parts of the composed screen (ComposeScreen in
// Png.h) whose pixels may have changed since the desktop last pushed them.
//
// Two sources meet here. Every raster write extends its surface's dirty
// rectangle (Surface.h); the window layer adds the rectangles a change of
// the window list uncovers or covers (a show, hide, move, size, reorder,
// title or highlight change), the menu bar adds its row when it is drawn,
// and the menu being tracked adds its box. TakeScreenDamage gathers both,
// moving each visible window's dirty rectangle to its place on the screen.
// Headless nobody takes the damage: it costs a few comparisons a change.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// Adds a rectangle (global coordinates; cut to the screen when taken).
void DamageScreen(const Rect& rect);
// Everything (the screen changed size).
void DamageWholeScreen();
// The damage since the last take, as a few rectangles that do not overlap
// much (a long list is merged into fewer, larger ones), cut to the screen;
// every surface's dirty rectangle that was counted is cleared. Empty when
// nothing changed.
std::vector<Rect> TakeScreenDamage();
// Whether anything is damaged now (as TakeScreenDamage would find), without
// taking it.
bool ScreenDamaged();
// Forgets the damage and clears the dirty rectangles (tests).
void ResetScreenDamage();
