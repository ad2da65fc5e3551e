// Drives the BLOB readers' fuzz target with what the writers write (numbers
// in each byte order, texts in each format, serialised variables and lists)
// and with their truncations and mutations, at every kind of offset.
#include "engine/commands/tests/BlobCommandFuzz.h"

#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

namespace {

TEST(BlobCommandFuzz, WritersSeedsAndTheirMutations) {
    PrepareBlobCommandFuzz();
    const std::pair<int, std::string> writers[] = {
        {0, "IntegerToBlob(-2;vC;1)"},
        {1, "IntegerToBlob(300;vC;0)"},
        {2, "LongToBlob(16909060;vC;1)"},
        {3, "RealToBlob(2.5;vC;1)"},
        {4, "RealToBlob(-1.25;vC;2)"},
        {5, "RealToBlob(1e300;vC;0)"},
        {6, "TextToBlob(\"zero ended\";vC;0)"},
        {7, "TextToBlob(\"counted\";vC;1)"},
        {8, "TextToBlob(\"sixteen\";vC;2)"},
        {9, "TextToBlob(\"bare\";vC;3)"},
        {10, "vV:=\"a text\"\rVariableToBlob(vV;vC)"},
        {10, "DeclareLongArray(aL;3)\raL{2}:=9\rVariableToBlob(aL;vC)"},
        {11, "vL:=NewList\rvS:=NewList\rAppendToList(vS;\"child\";2)\rAppendToList(vL;\"top\";1;vS;1=1)\r"
             "ListToBlob(vL;vC)"},
    };
    std::vector<FuzzSeed> seeds;
    for (const auto& [which, line] : writers) {
        // Each line of a writer runs on its own.
        std::string bytes;
        size_t from = 0;
        while (from <= line.size()) {
            size_t to = line.find('\r', from);
            if (to == std::string::npos) to = line.size();
            bytes = BlobWrittenBy(line.substr(from, to - from));
            from = to + 1;
        }
        ASSERT_FALSE(bytes.empty()) << line;
        for (uint8_t offset = 0; offset < 6; ++offset) {
            FuzzSeed seed;
            seed.bytes = {uint8_t(which), offset};
            seed.bytes.insert(seed.bytes.end(), bytes.begin(), bytes.end());
            // The lengths and counts worth making huge: the text's length
            // prefixes, a serialised value's first bytes after the tag.
            seed.sizeFields = {2, 6};
            seeds.push_back(seed);
        }
    }
    const FuzzCounts counts = RunFuzzCampaign(FuzzBlobCommands, seeds, 6, 200, 0x5EED);
    EndBlobCommandFuzz();
    EXPECT_GT(counts.accepted, int(std::size(writers)));
    EXPECT_GT(counts.refused, 100);
}

} // namespace
