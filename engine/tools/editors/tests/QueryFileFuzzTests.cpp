// The query document reader and the typed criteria texts over seeds our
// writer made: their counts near the limits, value and path lengths out of
// range, every truncation and mutation.
#include "engine/core/Values.h"
#include "engine/tools/editors/Queries.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

int FuzzQueryFile(const uint8_t* data, size_t size);

namespace {

TEST(QueryFileFuzz, TheReaderHoldsItsInvariantsOverSeedsAtTheLimits) {
    std::vector<FuzzSeed> seeds;
    // Two documents: an alpha and a real line with a subtable path, and one
    // of every value kind.
    for (int kind = 0; kind < 2; ++kind) {
        int16_t n = kind == 0 ? 2 : 6;
        Handle lines = TbxNewHandleClear(int32_t(sizeof(QueryCriteriaLine)) * n);
        Handle paths = TbxNewHandleClear(kQueryPathSize * n);
        const uint8_t types[] = {0, 1, 4, 6, 9, 25};
        for (int16_t i = 0; i < n; ++i) {
            QueryCriteriaLine* line = TbxDerefAs<QueryCriteriaLine>(lines) + i;
            line->field = int16_t(kind == 0 && i == 1 ? -2 : i + 1);
            line->comparator = uint8_t(1 + i % 8);
            line->conjunction = uint8_t(i == 0 ? 0 : 1 + i % 3);
            uint8_t text[] = "\x05" "12.5@";
            TextToLineValue(text, kind == 0 ? uint8_t(i == 0 ? 0 : 1) : types[i], line);
            if (kind == 0 && i == 1) {
                QueryPath* path = TbxDerefAs<QueryPath>(paths) + i;
                path->length = 2;
                path->fields[0] = 3;
                path->fields[1] = 1;
            }
        }
        Handle document = QueryDocumentBytes(lines, paths, n, 1);
        ASSERT_NE(document, Handle(0));
        FuzzSeed seed;
        seed.bytes.assign(TbxDeref(document), TbxDeref(document) + TbxGetHandleSize(document));
        // The count, the first line's value length and the first path's length.
        seed.sizeFields = {0, 2 + 8, size_t(2 + 96 * n)};
        seeds.push_back(seed);
        // The count near 32767, negative, and past the data.
        for (int16_t count : {int16_t(32767), int16_t(-1), int16_t(n + 1)}) {
            FuzzSeed edge = seed;
            edge.bytes[0] = uint8_t(count >> 8);
            edge.bytes[1] = uint8_t(count);
            seeds.push_back(edge);
        }
        // A path of 6 fields and an alpha value of 81 characters.
        FuzzSeed path = seed;
        path.bytes[size_t(2 + 96 * n + 1)] = 6;
        seeds.push_back(path);
        FuzzSeed value = seed;
        value.bytes[2 + 8] = 81;
        seeds.push_back(value);
        TbxDisposeHandle(document);
        TbxDisposeHandle(lines);
        TbxDisposeHandle(paths);
    }
    // Typed texts: every first character and the comparator signs.
    for (int c = 0; c < 256; c += 17) {
        FuzzSeed text;
        text.bytes = {uint8_t(c), '<', '=', '1', '2'};
        seeds.push_back(text);
    }
    // Formula documents: a whole one, a length word past the text, a
    // negative one; criteria slots with long texts.
    const std::vector<std::vector<uint8_t>> documents = {
        {0, 3, 'a', '+', 'b'}, {0, 9, 'a'}, {0xFF, 0xFF, 'a'}, {0x7F, 0xFF}, {5, 2, '>', '=', '7', 1, 2, 3}};
    for (const auto& bytes : documents) {
        FuzzSeed document;
        document.bytes = bytes;
        document.sizeFields = {0};
        seeds.push_back(document);
    }
    EXPECT_EQ(FuzzQueryFile(seeds[0].bytes.data(), seeds[0].bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(FuzzQueryFile, seeds, 30, 200, 0x52454348);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

} // namespace
