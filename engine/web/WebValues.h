// Posted text as the language's values, and the name/value lists of the
// environments given to programs.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct TypedValue;

// Converts text (engine characters) into a value of the value's type: real,
// date and time, boolean, integer and long read from the first 80
// characters; a fixed-length string takes at most its width; a BLOB takes a
// copy; any other type becomes text (at most 32767 characters). What the
// value held before is released. False when memory ran out.
bool TextToTypedValue(const uint8_t* text, int32_t length, TypedValue* value);

// A list node: the next node, a name and a value (handles of text). New
// nodes go to the front.
struct NameValuePair {
    NameValuePair* next;
    Handle name;
    Handle value;
};
// Each adds a node in front of *head; false when memory ran out.
bool AddNameValuePair(NameValuePair** head, const char* name, const char* value);
bool AddNameValueBytes(NameValuePair** head, const char* name, const uint8_t* bytes, int32_t length);
bool AddNameNumber(NameValuePair** head, const char* name, int32_t number);
bool AddNameHandle(NameValuePair** head, const char* name, Handle text);
// Frees the whole list.
void DisposeNameValueList(NameValuePair** head);
