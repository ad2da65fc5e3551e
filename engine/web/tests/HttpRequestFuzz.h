// The request reader and parsers as a fuzz target: the first input byte
// seeds where the rest is split into the reads of a scripted component; the
// rest is what the peer sends. The answer is 1 for an accepted request, 0
// for one refused.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzHttpRequest(const uint8_t* data, size_t size);
