// The value functions and the parameter operations as fuzz targets.
//
// FuzzValueFunctions: byte 0 picks a text function (conversions, substrings,
// searches, edits, case, coding and currency), byte 1 its options (the
// result's starting type, a damaged text length, the numbers it takes); the
// rest is the text, at most 32767 bytes, in a handle whose tail is poisoned.
// The function runs through the dispatcher. Its result is a value, 0, an
// empty text or the empty date, never more than 32767 characters, never a
// text whose length passes its handle; no handle is left behind. Answers 1
// for a non-empty result, 0 otherwise.
//
// FuzzParameterItems: the bytes make one parameter item (any type byte, a
// value or a reference of any token kind, element indexes at and past the
// edges, handles whose sizes disagree with what the value says) beside a
// set of process variables, and every getter, setter and the picture and
// BLOB accessors run over it. Errors are only the parameter operations'
// own (30, 53, 61, 64) or the variable access's (52, 54); a refused item
// changes no variable, and once the variables are released no handle is
// left. Answers 1 when no error was raised.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzValueFunctions(const uint8_t* data, size_t size);
int FuzzParameterItems(const uint8_t* data, size_t size);

// The process both targets run in (made current on the caller's stack,
// never yielding); End ends it.
void StartCommandFuzz();
void EndCommandFuzz();
