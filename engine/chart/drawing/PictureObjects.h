// Picture objects (kind 2): a picture drawn scaled into the object's
// rectangle or at its own size, optionally linked to a field (then, with
// the field display flag clear, its field reference is shown instead).
#pragma once

#include "engine/chart/objects/DrawingObjects.h"

// A kind 2 object: fit flag 1, placement 0, no field; the picture is
// disposed when the object cannot be made.
OSErr CreatePictureObject(ChartArea* area, Handle picture, const UnitsRect* rect, Handle* object);
// After the object record was copied: its own picture and cache.
OSErr CopyPictureObjectData(ChartArea* area, Handle object);
void DisposePictureObjectData(ChartArea* area, Handle object);
bool IsPictureLinkedToField(Handle object);
void GetPictureField(Handle object, int16_t* table, int16_t* field);
void SetPictureField(Handle object, int16_t table, int16_t field);
