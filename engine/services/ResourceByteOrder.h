// The byte-order callback the shell hands the toolbox library at start-up:
// for a resource of one of the engine's types (given by its index in the
// type list below) it converts the data in place, from file order (most
// significant byte first) to the host's when direction is non-zero, back
// when it is 0.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The number of types in the list (one, 'QBNX', stands twice).
constexpr int16_t kByteOrderTypeCount = 179;
// The list as the library reads it: each code with its bytes reversed.
const uint32_t* ByteOrderTypeList();
// The type at an index of the list (0 outside it).
FourCharCode ByteOrderTypeAt(int16_t index);

// Converts a resource of the type at `index`; answers 1 in every case.
uint8_t FlipResourceByteOrder(int16_t direction, int16_t index, int32_t size, void* data);
// Whether the type is converted by one of this file's own rules (the others
// go to the structure's, the engine lists' or the framework's conversions).
bool IsByteOrderRuleType(FourCharCode type);
// The same by type (a type outside the list is left alone).
void FlipResourceByteOrderOfType(int16_t direction, FourCharCode type, int32_t size, void* data);
