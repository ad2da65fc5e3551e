// What the rest of the engine uses of the engine dialogs' helpers.
#pragma once

#include "platform/toolbox/Presentation.h"

// Makes a window's or port's drawing port the current one; every drawing of
// the forms and dialogs goes through it.
void SetCurrentPort(GrafPtr port);

// Shows (on) or hides the selection of a rectangle of the current port,
// through the port's GDI context: on, pixels of the port's background
// colour become the system highlight colour (13) and every other pixel the
// highlight text colour (14); off, pixels of the highlight colour become
// the background colour and the others the foreground colour, which turns
// a highlighted area back. With eraseOnly, only erases the rectangle when
// off. Draws nothing when the memory context or its mask cannot be made.
void HighlightRect(const Rect* rect, bool on, bool eraseOnly);
