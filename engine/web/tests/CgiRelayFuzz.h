// The relay of program output as a fuzz target: the first input byte
// chooses where the output is cut into the pieces a program wrote; the rest
// is the output. The answer is 1 when a reply was relayed from a header the
// program gave, 0 when it was refused (a status page).
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzCgiRelay(const uint8_t* data, size_t size);
