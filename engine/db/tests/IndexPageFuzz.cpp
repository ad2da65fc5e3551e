// Fuzz target for the single-page index reader: the first input byte picks
// the key type, the second the byte order, the rest is the stored page as
// its address table entry would give it. Beyond never reading outside the
// image:
// - a refused page answers -10501 and leaves no block behind;
// - an accepted page gives every key through GetIndexKey, and written back
//   in the same byte order gives the image's first U + 4N + 8 bytes again.
#include "engine/db/Cache.h"
#include "engine/db/index/IndexPages.h"
#include "engine/util/tests/FuzzInputs.h"

#include <cstring>
#include <vector>

int IndexPageFuzzInput(const uint8_t* data, size_t size) {
    static const uint8_t kTypes[] = {0, 1, 4, 6, 8, 9, 11, 25};
    if (size < 2 || size > 32768) return 0;
    uint8_t keyType = kTypes[data[0] % sizeof kTypes];
    uint8_t native = data[1] & 1;
    const uint8_t* image = data + 2;
    int32_t length = int32_t(size - 2);
    int32_t blocks = CacheBlocksInUse();
    Handle page = 0;
    OSErr err = DecodeStoredIndexPage(image, length, keyType, 256, native, &page);
    if (err) {
        FuzzCheck(err == -10501, "a damaged page is refused with -10501");
        FuzzCheck(page == 0 && CacheBlocksInUse() == blocks, "a refused page owns nothing");
        return 0;
    }
    IndexPageHeader* header = PageOf(page);
    for (int16_t i = 1; i <= header->count; ++i) {
        IndexKey key;
        GetIndexKey(page, i, &key);
        FuzzCheck(key.alpha[0] <= 80 || keyType != 0, "an alpha key holds at most 80 characters");
    }
    uint8_t saved = gDataFile.native;
    gDataFile.native = native;
    std::vector<uint8_t> back(size_t(header->used) + 4 * size_t(header->count) + 8);
    int32_t written = 0;
    FuzzCheck(PrepareIndexPageImage(page, back.data(), &written), "an accepted page can be written");
    gDataFile.native = saved;
    FuzzCheck(written == int32_t(back.size()) && std::memcmp(back.data(), image, back.size()) == 0,
              "an accepted page is written back as it was read");
    CacheRelease(page);
    FuzzCheck(CacheBlocksInUse() == blocks, "the page's block is its only one");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = InitCacheArea(4 * 1024 * 1024);
    if (ready) IndexPageFuzzInput(data, size);
    return 0;
}
#endif
