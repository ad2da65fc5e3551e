// The chart document readers' fuzz targets: each answers 1 when the input
// was read and 0 when it was refused, and ends the program (FuzzCheck) when
// a reader broke one of its promises.
#pragma once

#include <cstddef>
#include <cstdint>

int ChartTextDataFuzzInput(const uint8_t* data, size_t size);
// A document read into an area that holds one rectangle: a refused one
// leaves the area's bytes and the live handles as they were; one read,
// written again, reads to the same bytes.
int ChartDocumentFuzzInput(const uint8_t* data, size_t size);
