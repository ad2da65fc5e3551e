// The drop description fuzz target, shared by the libFuzzer program and the
// unit tests' campaign.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as a description handed over by the engine; aborts when
// a refused block changed the target or an accepted one does not read back.
// 1 when the block was taken, else 0.
int DropDescriptionFuzzInput(const uint8_t* data, size_t size);
