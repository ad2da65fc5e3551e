// Fuzz targets of printing: any 120 bytes as a print record through the
// print manager's validation and a document, and damaged page pictures
// through the PDF page writer.
#pragma once

#include <cstddef>
#include <cstdint>

// The input's first 120 bytes (zeros after a shorter one) as the record:
// once validated it validates unchanged, a document of one page on it
// opens and closes, and no handle is left behind. Answers 1 when the
// record needed no change.
int PrintRecordFuzzInput(const uint8_t* data, size_t size);
// The input as a picture handle written as one drawn PDF page: the file's
// cross-reference offsets point at their objects, and the page holds a
// text run for each one the picture's walk draws before any damage.
// Answers 1 when the walk knew the picture.
int PagePictureFuzzInput(const uint8_t* data, size_t size);
