// Drives the set document reader's fuzz target with written documents of
// several sizes, their truncations and mutations.
#include "engine/commands/SetDocument.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

int FuzzSetDocument(const uint8_t* data, size_t size);

namespace {

TEST(SetDocumentFuzz, WrittenDocumentsAndTheirMutations) {
    std::vector<FuzzSeed> seeds;
    for (int32_t n : {0, 5, 17, 200}) {
        // The bitmap is all 0xA5, so bits beyond n are set too and the reader has to ignore them.
        std::vector<uint8_t> bitmap(size_t(SetDocumentBitmapBytes(n)), 0xA5);
        FuzzSeed seed;
        // Record counts 3, 8 and 20 leave room beyond the document's bits, while 40 against 200
        // bits makes the table the smaller side.
        seed.bytes.push_back(uint8_t(n == 200 ? 40 : n + 3));
        std::vector<uint8_t> document;
        EncodeSetDocument(n - 1, n, bitmap.data(), &document);
        seed.bytes.insert(seed.bytes.end(), document.begin(), document.end());
        // Offsets of the two four-byte header fields, shifted by one for the leading record count
        // byte.
        seed.sizeFields = {1, 5};
        ASSERT_EQ(FuzzSetDocument(seed.bytes.data(), seed.bytes.size()), 1);
        seeds.push_back(seed);
    }
    FuzzCounts counts = RunFuzzCampaign(FuzzSetDocument, seeds, 300, 100, 41);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 50);
}

} // namespace
