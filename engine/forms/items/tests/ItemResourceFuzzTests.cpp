/*
 * Feeds the item resource fuzz target hand-made inputs with known answers, then runs a fuzz
 * campaign from the same seeds. A seed is a mode byte followed by resource data, together with the
 * offsets of chosen fields such as counts and lengths. The target answers 1 when the data yielded
 * something and 0 when it did not. It keeps a window open between inputs, so the release call
 * comes last.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/tests/ItemResourceFixtures.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

int ItemResourceFuzzInput(const uint8_t* data, size_t size);
void ItemResourceFuzzRelease();

namespace {

FuzzSeed Seed(uint8_t mode, const ItemBytes& data, std::vector<size_t> sizeFields = {}) {
    FuzzSeed seed{{mode}, {}};
    seed.bytes.insert(seed.bytes.end(), data.begin(), data.end());
    // The mode byte in front shifts the data by one: a field at data offset 2 is at 3 in the seed.
    for (size_t field : sizeFields) seed.sizeFields.push_back(field + 1);
    return seed;
}

// "STQZ" data: the count (host order), then a 114-byte entry a name.
ItemBytes Formats(std::vector<std::string> names) {
    const int16_t count = int16_t(names.size());
    ItemBytes data(2);
    std::memcpy(data.data(), &count, 2);
    for (const std::string& name : names) {
        ItemBytes entry(114, 0);
        // The name shares the entry with its length byte, so it may have at most 113 characters.
        entry[0] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), entry.begin() + 1);
        data.insert(data.end(), entry.begin(), entry.end());
    }
    return data;
}

// The offsets of the count and of every entry's length byte.
std::vector<size_t> ListFields(const ItemBytes& list) {
    std::vector<size_t> fields{0};
    // A step is the 14-byte header, the data and a pad byte after odd data: "abc" takes 14 + 3 + 1
    // = 18, so an entry at 2 is followed by one at 20.
    for (size_t at = 2; at + 14 <= list.size(); at += 14 + list[at + 13] + (list[at + 13] & 1))
        fields.push_back(at + 13);
    return fields;
}

int Feed(const FuzzSeed& seed) { return ItemResourceFuzzInput(seed.bytes.data(), seed.bytes.size()); }

TEST(ItemResourceFuzz, DamagedListsEndAtTheirLastWholeEntry) {
    ItemBytes every = EveryKindItemList();
    // 0xFFFE is -2, and a list stores its count less one, so this announces -1 entries.
    ItemBytes negative{0xFF, 0xFE};
    ItemBytes oddLengths;
    PutWord(oddLengths, 2);
    PutItemEntry(oddLengths, Rect{0, 0, 20, 20}, 8, TextBytes("abc"));
    // The type is compared without its high bit; 127 makes no item, yet its entry must still be
    // stepped over.
    PutItemEntry(oddLengths, Rect{30, 0, 50, 20}, 0xFF, TextBytes("d"));
    PutItemEntry(oddLengths, Rect{60, 0, 80, 20}, 4, TextBytes("e"));
    ItemBytes pastTheEnd = oddLengths;
    pastTheEnd.resize(pastTheEnd.size() - 3); // the last entry's data is cut
    ItemBytes manyAnnounced = oddLengths;
    // The count word becomes 0x7F02, announcing 32515 entries where three exist.
    manyAnnounced[0] = 0x7F;
    std::vector<FuzzSeed> seeds = {
        Seed(0, every, ListFields(every)),
        Seed(0, negative, {0}),
        Seed(0, oddLengths, ListFields(oddLengths)),
        Seed(1, DialogWindowData(Rect{10, 20, 210, 420}), {0, 2, 4, 6}),
        Seed(2, ItemStyleData(-1, 12, 1, 40, -1, 5, 3), {0, 2, 8}),
        Seed(3, Formats({"Money", "Percent"}), {0, 2, 2 + 114}),
    };
    EXPECT_EQ(Feed(seeds[0]), 1);
    EXPECT_EQ(Feed(seeds[1]), 0) << "a negative count makes nothing";
    EXPECT_EQ(Feed(Seed(0, pastTheEnd)), 1) << "the whole entries before the cut one";
    EXPECT_EQ(Feed(Seed(0, manyAnnounced)), 1) << "a count past the data";
    EXPECT_EQ(Feed(Seed(1, ItemBytes{0, 1, 0, 2, 0, 3})), 0) << "a cut window rectangle";
    EXPECT_EQ(Feed(Seed(2, ItemBytes(21, 0))), 0) << "a style record one byte short";
    EXPECT_EQ(Feed(seeds[5]), 1);
    ItemBytes oneCut = Formats({"Money", "Percent"});
    oneCut.resize(oneCut.size() - 1);
    EXPECT_EQ(Feed(Seed(3, oneCut)), 1) << "the whole first entry still reads";
    FuzzCounts counts = RunFuzzCampaign(ItemResourceFuzzInput, seeds, 120, 60, 66);
    EXPECT_GT(counts.accepted, 100);
    EXPECT_GT(counts.refused, 100);
    // Any later list input would open the window again.
    ItemResourceFuzzRelease();
}

} // namespace
