// Record buffers for tests: definitions laid out as the structure lays them
// out, and field values built in one line.
#pragma once

#include "engine/lang/Placeholders.h"
#include "platform/toolbox/MacTypes.h"

#include <string>

// Sets each field's data offset (+36) and the record data size (+22) of a
// definition: alpha 2, real 10, date 6, boolean and integer 2, long and time
// 4, eight-byte and subtable 8, text, picture and BLOB none.
void LayOutTestDefinition(Handle definition);

TypedValue AlphaValue(const std::string& text);
TypedValue RealValue(double x);
TypedValue WordValue(uint8_t type, int16_t x); // boolean, integer
TypedValue LongValue(uint8_t type, int32_t x); // long, time
TypedValue EightByteValue(int64_t x);
TypedValue DateValue(int16_t day, int16_t month, int16_t year);
// Text, picture or BLOB: a new handle holding the bytes (null when empty).
TypedValue DataValue(uint8_t type, const std::string& bytes);
TypedValue ChainValue(Handle head);
// The characters of an alpha value, or of a text, picture or BLOB handle.
std::string ValueText(const TypedValue& value);
