// The small accessors of drawing objects: size, centre, angle, id, layer,
// name and link, and the flag bits (hidden, selected, changed, marked,
// deleted) of one object or of a list, walking group members where the
// flag belongs to them too.
#pragma once

#include "engine/chart/objects/DrawingObjects.h"

// Width = right - left, height = top - bottom.
void GetObjectSize(Handle object, int32_t* width, int32_t* height);
UnitsPoint GetObjectCenter(Handle object);
void SetObjectAngle(Handle object, int16_t angle);
void SetObjectId(Handle object, int32_t id);
void SetObjectLayer(Handle object, int32_t layer);
void SetObjectListLayer(Handle list, int32_t layer);

// The object's name (its link's), an empty string when it has none.
void GetObjectName(Handle object, uint8_t* name);
// Stores a link: the handle grows to the record, the stamp, the kind and
// the name (at most 31 characters); byte 1 records the link's length.
OSErr SetObjectLink(Handle object, int32_t stamp, FourCharCode kind, const uint8_t* name);
void ClearObjectLink(Handle object);

bool IsObjectVisible(Handle object);
void SetObjectVisible(Handle object, bool visible);
// Objects of the list (not group members) that are selected.
int16_t CountSelectedObjects(Handle list);
void SetObjectSelected(Handle object, bool selected);
void SetObjectListSelected(Handle list, bool selected);
void SetObjectChangedFlag(Handle object, bool changed);
void SetObjectListChangedFlag(Handle list, bool changed);
int16_t CountMarkedObjects(Handle list);
void SetObjectListMark(Handle list, bool marked);
void SetObjectDeletedFlag(Handle object, bool deleted);
void SetObjectListDeletedFlag(Handle list, bool deleted);
// The object with the id; with inGroups, after the list itself each
// group's members from the first group on.
Handle FindObjectById(Handle list, int32_t id, bool inGroups);
// The object's code in the menus: 2 with a link, else by kind.
int16_t ObjectTypeCode(Handle object);
