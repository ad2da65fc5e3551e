// Drives the style-sheet, picture-index and palette readers' fuzz targets
// with every truncation and deterministic mutations of good lists, and with
// random bytes.
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFuzz.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Colors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes in host order, as the readers' checks take it; the bytes must already reach to at + 2.
void Put16(FuzzBytes& out, size_t at, int16_t value) { std::memcpy(out.data() + at, &value, 2); }

FuzzSeed StyleListSeed() {
    // The sizeFields list holds byte offsets: the count at 0 and the entry size at 2, with each
    // entry's id added in the loop.
    FuzzSeed seed{FuzzBytes(4 + 3 * kStyleSheetEntrySize, 0), {0, 2}};
    Put16(seed.bytes, 0, 3);
    Put16(seed.bytes, 2, kStyleSheetEntrySize);
    // The id 4 comes twice, so the seed itself exercises the rule that the last entry of an id
    // answers.
    const int16_t ids[] = {4, 9, 4};
    for (int i = 0; i < 3; ++i) {
        size_t entry = 4 + size_t(i) * kStyleSheetEntrySize;
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // escape.
        std::memcpy(seed.bytes.data() + entry, "\x04" "Body", 5);
        Put16(seed.bytes, entry + kStyleSheetIdOffset, ids[i]);
        for (int32_t block : {kStyleBlock0Offset, kStyleBlock1Offset, kStyleBlock2Offset}) {
            // The first and third entries get a counted name of eight bytes, the middle one the
            // single byte 0x85 in its place.
            std::memcpy(seed.bytes.data() + entry + size_t(block), i == 1 ? "\x85" : "\x07" "Courier", i == 1 ? 1 : 8);
            // Sizes 9, 10, 11 and faces 0, 1, 2 differ by entry, so an answer from the wrong one
            // shows: id 4 must give 11 and 2.
            seed.bytes[entry + size_t(block) + 66] = uint8_t(9 + i);
            seed.bytes[entry + size_t(block) + 67] = uint8_t(i);
        }
        seed.sizeFields.push_back(entry + kStyleSheetIdOffset);
    }
    return seed;
}

FuzzSeed PictureIndexSeed() {
    FuzzSeed seed{FuzzBytes(2 + 3 * 34, 0), {0}};
    Put16(seed.bytes, 0, 3);
    const char* names[] = {"\x04" "Logo", "\x1F" "A name of thirty-one characters", "\x05" "Chart"};
    for (int i = 0; i < 3; ++i) {
        size_t entry = 2 + size_t(i) * 34;
        // The length byte is read as unsigned, and one is added to copy it too. The 31-character
        // name fills all 32 bytes up to the id.
        std::memcpy(seed.bytes.data() + entry, names[i], size_t(uint8_t(names[i][0])) + 1);
        Put16(seed.bytes, entry + 32, int16_t(300 + i));
        seed.sizeFields.push_back(entry);
    }
    return seed;
}

FuzzSeed PaletteSeed() {
    FuzzSeed seed{FuzzBytes(kPaletteHeaderSize + 4 * kPaletteEntrySize, 0), {0}};
    Put16(seed.bytes, 0, 4);
    for (int i = 0; i < 4; ++i) {
        // Takes the system colours 0, 60, 120 and 180, so the entries come from spread-out places.
        RGBColor c = SystemPaletteColor(i * 60);
        std::memcpy(seed.bytes.data() + kPaletteHeaderSize + i * kPaletteEntrySize, &c, sizeof c);
    }
    return seed;
}

TEST(DrawingFuzz, StyleSheetListsReadOnlyTheEntriesTheyHold) {
    // The target works on the shared gUtil state, so the campaign starts from a reset one and
    // leaves a reset one behind.
    ResetUtilState();
    FuzzCounts counts = RunFuzzCampaign(FuzzStyleSheetList, {StyleListSeed()}, 300, 300, 20261213);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 300);
    ResetUtilState();
}

TEST(DrawingFuzz, PictureIndexesReadOnlyTheEntriesTheyHold) {
    ResetUtilState();
    FuzzCounts counts = RunFuzzCampaign(FuzzPictureIndex, {PictureIndexSeed()}, 500, 300, 20261214);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 200);
    ResetUtilState();
}

TEST(DrawingFuzz, PalettesReadOnlyTheEntriesTheyHold) {
    FuzzCounts counts = RunFuzzCampaign(FuzzPalette, {PaletteSeed()}, 500, 300, 20261215);
    EXPECT_GT(counts.accepted, 200);
    EXPECT_GT(counts.refused, 300);
    // The limits: counts far past the data, and a negative count.
    for (int16_t count : {int16_t(0x7FFF), int16_t(-1), int16_t(-32768), int16_t(5)}) {
        // A fresh seed each time, so that only the count differs from the good palette.
        FuzzSeed seed = PaletteSeed();
        Put16(seed.bytes, 0, count);
        // The seed holds four entries: counts of 32767 and 5 are cut to 4 and answer 1, while -1
        // and -32768 become 0 and answer 0.
        EXPECT_EQ(FuzzPalette(seed.bytes.data(), seed.bytes.size()), count > 0 ? 1 : 0) << count;
    }
}

} // namespace
