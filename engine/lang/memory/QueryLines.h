// Saved query lines: 96-byte records packed one after another. Bytes 0-1
// hold the field number, bytes 2-3 the table number (0: the query's own
// table), byte 6 the field type, and the comparison value starts at byte 8:
// a real (8 bytes in memory, a 10-byte extended real in storage), a date
// (three 16-bit values), a 16-bit integer, or a 32-bit integer or time.
//
// The stored form has every number in the other byte order; the memory form
// in the host's.
#pragma once

#include "platform/toolbox/MacTypes.h"

constexpr int kQueryLineSize = 96;

// Converts count lines between the stored and the memory form (fromStorage
// set: stored to memory). A value is converted only when its table (the
// line's, or defaultTable for 0) exists and the field number is negative or
// one of that table's fields; the field and table numbers always are.
void SwapQueryLines(Handle lines, int32_t count, int16_t defaultTable, uint8_t fromStorage);
