// Fuzz target for the walk that finds the JPEG image in a compressed PICT
// file: whatever the bytes, the walk reads nothing outside them, leaves no
// handle behind, and a found image starts with a start-of-image marker and
// lies within the file.
#include "framework/foundation/HandleStream.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "JPEG walk fuzz: %s\n", message);
    std::abort();
}

} // namespace

int JpegWalkFuzzInput(const uint8_t* data, size_t size) {
    if (size > size_t(INT32_MAX)) return 0;
    int32_t handlesBefore = TbxLiveHandleCount();
    int32_t start = -1, length = -1;
    bool found;
    {
        MemoryStream stream(data, int32_t(size));
        found = FindCompressedJpeg(&stream, &start, &length);
    }
    Check(TbxLiveHandleCount() == handlesBefore, "a handle was left behind");
    if (!found) return 0;
    // The image starts past the file block, the header and the opcode's
    // fixed part, and runs within the file.
    Check(start >= 522 + 6 + 82, "the image starts inside the opcode's fixed part");
    Check(length >= 4 && int64_t(start) + length <= int64_t(size), "the image runs outside the file");
    Check(data[start] == 0xFF && data[start + 1] == 0xD8 && data[start + 2] == 0xFF, "no start of an image");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JpegWalkFuzzInput(data, size);
    return 0;
}
#endif
