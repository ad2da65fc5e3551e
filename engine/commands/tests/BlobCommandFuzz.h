// The BLOB readers' fuzz target (BlobCommandFuzz.cpp): the first byte of an
// input chooses the reader, the second the offset, the rest is the BLOB.
// Prepare makes the language process and opens the engine's resources once;
// End releases them. The target answers 1 when the read was accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void PrepareBlobCommandFuzz();
void EndBlobCommandFuzz();
int FuzzBlobCommands(const uint8_t* data, size_t size);
// The BLOB "vC" after a line of method text (the writers' seeds); lists it
// makes live until EndBlobCommandFuzz.
std::string BlobWrittenBy(const std::string& line);
