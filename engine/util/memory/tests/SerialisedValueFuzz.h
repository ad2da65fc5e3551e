// The serialised value reader as a fuzz target: the first input byte's low
// bit is the buffer's swap flag, the rest the buffer. The answer is the
// number of values read before the first refusal or the end of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzSerialisedValues(const uint8_t* data, size_t size);
