// The form dialog's readers of engine answers against an engine double that
// answers with the input's bytes; used by the unit tests and the libFuzzer
// program.
#pragma once

#include <cstddef>
#include <cstdint>

void FormDialogReaderFuzzInput(const uint8_t* data, size_t size);
