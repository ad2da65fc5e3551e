// The names of the languages offered to the user, from the 'XDLN' resource
// 128 of the application resource file (published by the host bridge): a
// 16-bit count, then entries of a 32-bit key (a Windows language id) and a
// length-prefixed name in the Macintosh character set. The resource is
// looked up once per application resource file and kept; it is locked for
// each use.
#pragma once

#include <cstdint>

class DynamicArray;
class ObjectArray;
class StringObject;

// Sets the string to the name of the first entry with the key; answers
// whether it is not empty. Without the resource the string stays empty.
bool FindLanguageName(int32_t key, StringObject* string);
// Appends every entry's key to keys and a new UnicodeString255 of its name to
// names (either may be null).
void LoadLanguageList(DynamicArray* keys, ObjectArray* names);
