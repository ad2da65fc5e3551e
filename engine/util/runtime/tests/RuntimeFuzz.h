// Two readers of the runtime helpers as fuzz targets: handles read from an
// archive stream (the first byte's low bit is the stream's swap flag, the
// rest the stream), and the forms list walked, searched and appended to (the
// input is the list's block). Each answers non-zero when it accepted the
// input: some handle read, or a list with at least one entry.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzHandleStream(const uint8_t* data, size_t size);
int FuzzFormsList(const uint8_t* data, size_t size);
