// Drives the index page reader's fuzz target with pages made by the tree
// code (every key type, inner and bottom pages, both byte orders) and their
// truncations and mutations.
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <string>
#include <vector>

int IndexPageFuzzInput(const uint8_t* data, size_t size);

namespace {

using IndexPageFuzz = IndexTest;

TEST_F(IndexPageFuzz, DamagedPagesAreRefusedOrReadBackTheSame) {
    // Seeds carry the position t, not the type itself, so this list must keep the order of kTypes
    // in the fuzz target. With t = 3, both sides mean type 6.
    const uint8_t types[] = {0, 1, 4, 6, 8, 9, 11, 25};
    std::vector<FuzzSeed> seeds;
    for (uint8_t t = 0; t < 8; ++t) {
        int16_t index = AddIndex(types[t], 12, 8);
        ASSERT_TRUE(LockIndex(index));
        for (int32_t r = 0; r < 20; ++r) {
            TypedValue v;
            switch (types[t]) {
            case 0: v = AlphaValue(std::string(size_t(r % 9), char('a' + r % 5)).c_str()); break;
            case 1: v = RealValue(r * 0.75); break;
            case 4: v = DateValue(int16_t(1 + r), 2, 2001); break;
            case 6: v = ShortValue(6, int16_t(r & 1)); break;
            case 8: v = ShortValue(8, int16_t(r - 9)); break;
            case 25: v = EightByteValue(int64_t(r) << 35); break;
            default: v = LongValue(r * 1000, types[t]); break;
            }
            InsertIndexKey(&v, r);
        }
        int32_t root = GetIndexDescriptor(index)->root;
        for (int32_t page : {root, 0}) {
            Handle h = 0;
            ASSERT_TRUE(LoadIndexPage(page, &h));
            for (uint8_t native : {1, 0}) {
                gDataFile.native = native;
                // Room for the largest image: an 8-byte header, the key bytes in use and 256
                // offsets of 4 bytes, 256 being the key limit the target passes to the decoder.
                std::vector<uint8_t> image(size_t(PageOf(h)->used) + 4 * 256 + 8);
                int32_t length = 0;
                ASSERT_TRUE(PrepareIndexPageImage(h, image.data(), &length));
                FuzzSeed seed;
                seed.bytes = {t, native};
                seed.bytes.insert(seed.bytes.end(), image.begin(), image.begin() + length);
                // Positions count the two selector bytes in front. So 2 and 4 are the page's U and
                // N, and the last one is the first entry of the offset table, which follows the
                // 8-byte header and the U key bytes.
                seed.sizeFields = {2, 4, 6, size_t(2 + 8 + PageOf(h)->used)};
                seeds.push_back(seed);
            }
            // The byte order goes back to 1 before the page is released and the next one is loaded
            // or filled.
            gDataFile.native = 1;
            ReleaseIndexPage(&h);
        }
        UnlockIndex();
    }
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(IndexPageFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(IndexPageFuzzInput, seeds, 150, 200, 2024);
    // Without these two floors, a reader that refused nearly everything, or accepted nearly
    // everything, could still pass the target's own checks.
    EXPECT_GT(counts.accepted, 500);
    EXPECT_GT(counts.refused, 500);
}

} // namespace
