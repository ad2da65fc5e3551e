// The callback entry's serialised-record fuzz target: the input's first byte
// chooses the request (27 replacing the current record, or 106 replacing a
// saved record), the rest is the record data. It runs over table 1 of the
// open data file, whose record 0 must exist.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the data was accepted, 0 when it was refused.
int CallbackRecordDataFuzzInput(const uint8_t* data, size_t size);
