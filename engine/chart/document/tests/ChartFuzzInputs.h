// What the chart document readers' tests share: big-endian writers for
// documents of the other byte order, and the fuzz targets, each answering 1
// when the input was read and 0 when it was refused, and ending the program
// (FuzzCheck) when a reader broke one of its promises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends a value as a big-endian machine stores it (documents of the other
// byte order are made with these).
inline void PutBigEndian16(std::vector<uint8_t>& bytes, int16_t value) {
    bytes.push_back(uint8_t(uint16_t(value) >> 8));
    bytes.push_back(uint8_t(value));
}
inline void PutBigEndian32(std::vector<uint8_t>& bytes, int32_t value) {
    PutBigEndian16(bytes, int16_t(uint32_t(value) >> 16));
    PutBigEndian16(bytes, int16_t(value));
}

// Chart data from a text: refused with 56 or 57 and nothing made, or a
// value per category in every series.
int ChartTextDataFuzzInput(const uint8_t* data, size_t size);
// A document read into an area that holds one rectangle: a refused one
// leaves the area's bytes and the live handles as they were; one read,
// written again, reads to the same bytes.
int ChartDocumentFuzzInput(const uint8_t* data, size_t size);
// A picture with a private block: a refused block makes nothing; a block
// read, built again and read once more builds the same block.
int ChartClipboardFuzzInput(const uint8_t* data, size_t size);
