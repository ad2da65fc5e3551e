// The styled text readers' fuzz target, shared by the unit test campaign and
// the libFuzzer program.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the bytes as the engine's native styled text and, with the first
// byte's low bit, as a style scrap applied to a field; aborts when an
// invariant breaks. Answers 1 when the native text was accepted.
int StyledTextFuzzInput(const uint8_t* data, size_t size);
// Frees the field and window the target keeps between inputs.
void StyledTextFuzzDone();
