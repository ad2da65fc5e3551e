// The pattern reader's fuzz target: the input's bytes, taken in pairs as
// UTF-16 characters, are a pattern of up to 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 when the pattern made a mask, 0 when it works in character mode.
int FilterPatternFuzzInput(const uint8_t* data, size_t size);
