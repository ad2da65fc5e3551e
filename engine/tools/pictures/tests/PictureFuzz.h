// The pictures subsystem's fuzz targets (PictureFuzz.cpp), driven by the
// CTest campaigns and, with QZ_FUZZ, by libFuzzer programs of their own.
#pragma once

#include "engine/tools/pictures/tests/PictureTestSupport.h"

#include <cstddef>
#include <cstdint>

// The picture a round-trip input draws (the seeds are built from it).
Bytes GifWbmpFuzzPicture(const uint8_t* data, size_t size);
int FuzzGifWbmpRoundTrip(const uint8_t* data, size_t size);
// Runs in a test with the resource manager and a writable structure open.
int FuzzPictureIndex(const uint8_t* data, size_t size);
// Runs with the engine's resource file open (its outline patterns).
int FuzzSelectionInfo(const uint8_t* data, size_t size);
