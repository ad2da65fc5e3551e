// What the array objects' pop-up menus and drop-down lists share: the object
// record, the array's current element, the store of the variable, and the
// object's place on the window.
#pragma once

#include "engine/forms/model/Forms.h"

struct TypedValue;

// The active object record of a handle; null for any other object.
ActiveObjectRecord* ArrayObjectRecord(Handle object);
int16_t ArrayCurrentElement(const TypedValue* array);
// In the value's header only: it reaches the variable by a store.
void SetArrayCurrentElement(TypedValue* array, int16_t element);
void StoreArrayObjectVariable(const ActiveObjectRecord* active, const TypedValue* array);
// The look number of the object's look (its own, else the current one).
int16_t ArrayObjectLook(const ActiveObjectRecord* active);
// The object's rectangle moved by the form's scroll offsets.
Rect ScrolledObjectRect(const ActiveObjectRecord* active);
