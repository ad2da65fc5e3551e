// The runtime explorer's stored place and page ("exru") and the older tab
// list ("TAB#" 857): their exact bytes, short and damaged data, and fuzz
// campaigns over both readers seeded from the writers.
#include "engine/db/Users.h"
#include "engine/tools/debugger/ExplorerGeometry.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs one input through the geometry reader and returns 1 when it is accepted, 0 when refused;
// the campaign's accepted and refused totals rest on this result. The odd starting values 1, 2, 3,
// 4 and 9 make a partial write by a refusing reader visible.
int FuzzGeometry(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    // An empty input may have no handle and still goes on, so the reader is also tried with a null
    // pointer and length 0. A missing handle for a non-empty input ends the run as refused.
    if (!input.handle && size) return 0;
    const uint8_t* bytes = input.handle ? reinterpret_cast<const uint8_t*>(TbxDeref(input.handle)) : nullptr;
    ExplorerGeometry geometry;
    geometry.rect = Rect{1, 2, 3, 4};
    geometry.page = 9;
    const bool accepted = ReadExplorerGeometry(bytes, int32_t(size), &geometry);
    if (!accepted) {
        FuzzCheck(geometry.rect.top == 1 && geometry.rect.right == 4 && geometry.page == 9,
                  "a refused record changes nothing");
    } else {
        uint8_t back[kExplorerGeometrySize];
        WriteExplorerGeometry(geometry, back);
        // Only the record's own length is compared, so bytes after it in a longer input are not
        // checked. Acceptance must mean that at least that many bytes were there, or this would
        // read past the data.
        FuzzCheck(std::memcmp(back, data, kExplorerGeometrySize) == 0, "an accepted record writes back its bytes");
    }
    DisposeFuzzInput(&input);
    return accepted ? 1 : 0;
}

// The tab reader has no failure result, so an empty list counts as refused, even when the input's
// count really is zero.
int FuzzTabs(const uint8_t* data, size_t size) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle && size) return 0;
    const uint8_t* bytes = input.handle ? reinterpret_cast<const uint8_t*>(TbxDeref(input.handle)) : nullptr;
    std::vector<TabEntry> entries = ReadTabList(bytes, int32_t(size));
    // The 2 is the count word before the entries. Raising the size to at least 2 lets inputs of 0
    // or 1 byte pass, but only with an empty list.
    FuzzCheck(entries.size() * kTabEntrySize + 2 <= std::max<size_t>(size, 2), "no entry past the data");
    for (const TabEntry& entry : entries) FuzzCheck(entry.label.size() <= 63, "labels fit their field");
    // The second reading is compared entry by entry, not with the input's bytes, so the input need
    // not be reproduced exactly.
    std::vector<uint8_t> back = WriteTabList(entries);
    std::vector<TabEntry> again = ReadTabList(back.data(), int32_t(back.size()));
    FuzzCheck(again.size() == entries.size(), "what was written reads the same");
    for (size_t n = 0; n < again.size(); ++n)
        FuzzCheck(again[n].label == entries[n].label && again[n].reference == entries[n].reference,
                  "what was written reads the same");
    DisposeFuzzInput(&input);
    return entries.empty() ? 0 : 1;
}

TEST(ExplorerGeometry, TheRecordIsTenBigEndianBytesAndAShortOneIsRefused) {
    ExplorerGeometry geometry;
    geometry.rect = Rect{80, 20, 420, 600};
    geometry.page = 3;
    uint8_t bytes[kExplorerGeometrySize];
    WriteExplorerGeometry(geometry, bytes);
    // Top, left, bottom, right, then page, high byte first: 420 is 0x01A4 and 600 is 0x0258.
    const uint8_t expected[] = {0x00, 0x50, 0x00, 0x14, 0x01, 0xA4, 0x02, 0x58, 0x00, 0x03};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    ExplorerGeometry read;
    read.page = 0;
    ASSERT_TRUE(ReadExplorerGeometry(bytes, kExplorerGeometrySize, &read));
    EXPECT_EQ(read.rect.bottom, 420);
    EXPECT_EQ(read.page, 3);
    // A new geometry has page 0, unlike the page 1 that loading falls back to, so the two defaults
    // must be kept apart.
    ExplorerGeometry untouched;
    EXPECT_FALSE(ReadExplorerGeometry(bytes, 9, &untouched));
    EXPECT_EQ(untouched.rect.left, kDefaultExplorerRect.left);
    EXPECT_EQ(untouched.page, 0);
    // Without a structure to read from: the default place, page 1.
    ExplorerGeometry loaded = LoadExplorerGeometry();
    EXPECT_EQ(loaded.rect.left, 20);
    EXPECT_EQ(loaded.rect.right - loaded.rect.left, 580);
    EXPECT_EQ(loaded.rect.bottom - loaded.rect.top, 340);
    EXPECT_EQ(loaded.page, 1);
    const int16_t saved = CurrentUser;
    CurrentUser = 4;
    EXPECT_EQ(ExplorerGeometryId(), -4);
    CurrentUser = 0;
    EXPECT_EQ(ExplorerGeometryId(), -1);
    CurrentUser = saved;
}

TEST(ExplorerGeometry, TabListsReadWholeEntriesOnly) {
    // The 70-character label is cut to 63, which with its length byte fills the 64 bytes before
    // the reference.
    std::vector<uint8_t> bytes = WriteTabList({{"Watches", 1}, {"Processes", 2}, {std::string(70, 'x'), 3}});
    ASSERT_EQ(bytes.size(), size_t(2 + 3 * kTabEntrySize));
    EXPECT_EQ(bytes[1], 3);
    EXPECT_EQ(bytes[2], 7) << "the label's length byte";
    EXPECT_EQ(bytes[2 + 65], 1) << "the reference's low byte at 64";
    std::vector<TabEntry> read = ReadTabList(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].label, "Processes");
    EXPECT_EQ(read[2].label.size(), 63u);
    // A count past the data reads the whole entries before the end.
    EXPECT_EQ(ReadTabList(bytes.data(), int32_t(bytes.size()) - 1).size(), 2u);
    // The count 0x0003 becomes 0xFF03, which is -253 as a signed word; nothing is read although
    // three whole entries follow.
    bytes[0] = 0xFF;
    EXPECT_TRUE(ReadTabList(bytes.data(), int32_t(bytes.size())).empty()) << "a negative count";
}

TEST(ExplorerGeometry, DamagedRecordsAndTabListsAreRefusedCleanlyOrReadBackTheSame) {
    ExplorerGeometry geometry;
    geometry.rect = Rect{60, 30, 400, 630};
    geometry.page = 2;
    FuzzBytes record(kExplorerGeometrySize);
    WriteExplorerGeometry(geometry, record.data());
    FuzzCounts places = RunFuzzCampaign(FuzzGeometry, {{record, {}}}, 200, 200, 20261217);
    // The floors on both totals make the test fail if the damage stops reaching either the
    // accepting or the refusing path.
    EXPECT_GT(places.accepted, 150);
    EXPECT_GT(places.refused, 5);
    // The count at 0 is the size field.
    FuzzBytes tabs = WriteTabList({{"Watches", 1}, {"Processes", 2}, {"Breakpoints", 3}, {"Catches", 4}});
    FuzzCounts lists = RunFuzzCampaign(FuzzTabs, {{tabs, {0}}}, 300, 200, 20261218);
    EXPECT_GT(lists.accepted, 100);
    EXPECT_GT(lists.refused, 20);
}

} // namespace
