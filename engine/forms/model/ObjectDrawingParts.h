// What the drawers of static objects and of fields and active objects share.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct LookMessage;
struct ActiveObjectRecord;

// The object's rectangle where it is drawn: moved back by the form's scroll.
Rect OffsetObjectRect(Rect rect);
// Hands the message to the object's look procedure, else the current look.
int32_t CallObjectLook(LookMessage* message, void* procedure);
// A rectangle of the frame's size centred in the box.
Rect CenteredRect(const Rect& box, const Rect& frame);
// A field of the form (type 1): its value from the record buffer of its
// table (the given definition's, or its own table's current record); with
// no record, an empty field.
void DrawFieldObject(Handle object, Handle tableDefinition, Handle record, Handle currentObject);
// A drawing message (3) for the object's part: its rectangle, look part,
// title, font and colours; state flag bit 1 (enabled) with the object's
// sub-kind above bit 7.
void InitLookMessage(LookMessage* message, const ActiveObjectRecord* active, int16_t part, const Rect* rect);
