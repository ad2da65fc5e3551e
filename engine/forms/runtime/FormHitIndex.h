// The rectangles of a form page's objects that a click can reach, kept flat
// and in chain order so that finding the object under a click reads no object
// record but the one it answers.
//
// A form's index is made at the first click on a page and made again when the
// page, its container or its first object differ, and after any change noted
// with NoteFormObjectsChanged: whatever moves, parks, re-chains or disposes a
// form's objects calls it. An object's clickability (hidden, display-only,
// its entry attributes) is read from the object at each click, never kept.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct FormState;
struct FormEventContext;

// Objects of some form in use moved, were shown or hidden, re-chained or
// disposed: every index is made again at its next use.
void NoteFormObjectsChanged();
// The last object in chain order of the form's page whose rectangle holds
// the point (in form coordinates, the scroll offsets already added) and that
// IsObjectClickable accepts; 0 for none.
Handle FindClickableObjectAt(Point point, FormEventContext* context);
// The form is closing: its index goes.
void ReleaseFormHitIndex(const FormState* form);
// Tests: how many times an index was made since the start.
uint32_t FormHitIndexBuilds();
