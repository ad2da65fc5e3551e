// The form-event fuzz target (see FormEventFuzz.cpp): 12 bytes an event,
// at most 64 events, dispatched to a loaded two-field form of table 1.
#pragma once

#include <cstddef>
#include <cstdint>

int FormEventFuzzInput(const uint8_t* data, size_t size);
