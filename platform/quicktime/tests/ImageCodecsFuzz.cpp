// Fuzz target for the image readers of the QuickTime stand-in (PNG, JPEG,
// BMP, GIF) and its import into PICT data, which the picture player then
// plays. A refused file leaves the image as it was and makes no handle; an
// accepted one has all its pixels and imports into a picture of its size.
#include "platform/quicktime/ImageCodecs.h"
#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "image codecs fuzz: %s\n", message);
    std::abort();
}

} // namespace

int ImageCodecsFuzzInput(const uint8_t* data, size_t size) {
    int32_t handles = TbxLiveHandleCount();
    DecodedImage image;
    image.width = 1, image.height = 1, image.pixels = {0x123456};
    bool read = DecodeImage(data, size, &image);
    if (!read) {
        Check(image.width == 1 && image.pixels.size() == 1 && image.pixels[0] == 0x123456,
              "a refused file changed the image");
    } else {
        Check(image.width > 0 && image.height > 0 &&
                  image.pixels.size() == size_t(image.width) * size_t(image.height),
              "an accepted file has the wrong number of pixels");
    }
    QtHandle pict = 0;
    OSErr imported = QtImportImageToPict(data, size, 0, &pict);
    Check((imported == noErr) == read, "the import and the reader disagree");
    if (pict) {
        const uint8_t* p = TbxDeref(pict);
        Check((p[6] << 8 | p[7]) == image.height && (p[8] << 8 | p[9]) == image.width,
              "a picture's frame is not its image's size");
        QtDisposeHandle(pict);
    }
    Check(TbxLiveHandleCount() == handles, "a handle was left behind");
    return read;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImageCodecsFuzzInput(data, size);
    return 0;
}
#endif
