// Fuzz targets of the compressed BLOB readers (see BlobCompressionFuzz.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// A container, expanded in a handle: damaged input gives -1 to -4 or -108;
// an accepted one answers its header's length and compresses back to a
// container that expands to the same bytes.
int FuzzExpandBlob(const uint8_t* data, size_t size);
// A method's stream alone: the first two bytes give the expected length (at
// most 32000), the rest is the stream. An accepted stream round-trips.
int FuzzLh5Stream(const uint8_t* data, size_t size);
int FuzzLzrw3aStream(const uint8_t* data, size_t size);
// GetCompressionInfo on exactly the given bytes.
int FuzzCompressionInfo(const uint8_t* data, size_t size);
