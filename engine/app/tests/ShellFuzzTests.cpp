// Drives the shell's fuzz targets: the byte-order callback over every type
// of its list with short sizes and lying counts, and the menu bars read from
// a structure with damaged bars and menus.
#include "engine/services/ResourceByteOrder.h"
#include "engine/app/tests/MenuBarFixture.h"
#include "engine/util/tests/FuzzInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

int ResourceFlipFuzzInput(const uint8_t* data, size_t size);
int MenuBarResourceFuzzInput(const uint8_t* data, size_t size);
int ExtensionTableFuzzInput(const uint8_t* data, size_t size);
void EndExtensionTableFuzz();

namespace {

void PutBig16(FuzzBytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Every type once at a few sizes, then the counted types with counts that
// claim far more than the resource holds.
TEST(ResourceFlipFuzz, EveryTypeStaysInsideItsResource) {
    int rules = 0;
    for (int16_t index = 0; index < kByteOrderTypeCount; ++index)
        for (size_t size : {0, 1, 3, 12, 47, 92, 361, 700}) {
            FuzzBytes b(size + 1, uint8_t(0x5A + size));
            b[0] = uint8_t(index);
            rules += ResourceFlipFuzzInput(b.data(), b.size());
        }
    EXPECT_GT(rules, 8 * 60);
    std::vector<FuzzSeed> seeds;
    struct Counted {
        FourCharCode type;
        int16_t index;
        size_t countAt, size;
    } counted[] = {{MakeFourCharCode("QBND"), 71, 0, 2 + 8 * 3}, {MakeFourCharCode("QBNX"), 28, 0, 2 + 8 * 3}, {MakeFourCharCode("W4TA"), 111, 358, 360 + 42 * 2},
                   {MakeFourCharCode("RegS"), 173, 40, 48 + 268}, {MakeFourCharCode("MITM"), 85, 16, 40},        {MakeFourCharCode("MMBR"), 84, 2, 40}};
    for (const Counted& c : counted) {
        ASSERT_EQ(ByteOrderTypeAt(c.index), c.type) << c.index;
        FuzzBytes b(c.size + 1, 0x01);
        b[0] = uint8_t(c.index);
        PutBig16(b, 1 + c.countAt, 0x7FFF);
        ASSERT_EQ(ResourceFlipFuzzInput(b.data(), b.size()), 1) << c.index;
        PutBig16(b, 1 + c.countAt, 2);
        seeds.push_back({b, {1 + c.countAt}});
    }
    FuzzCounts counts = RunFuzzCampaign(ResourceFlipFuzzInput, seeds, 150, 300, 59);
    EXPECT_GT(counts.accepted, 100);
}

class MenuBarResourceFuzz : public MenuBarFixture {};

// The seeds: a bar of two menus with a sound menu of three items, and one
// naming a menu that is not there.
TEST_F(MenuBarResourceFuzz, DamagedBarsAndMenusBuildOnlyWhatLiesInside) {
    auto seed = [](std::vector<int16_t> ids, int16_t items) {
        Bytes bar(size_t(kMenuBarMenusOffset + kMenuBarEntrySize * ids.size()), 0);
        int16_t count = int16_t(ids.size());
        std::memcpy(bar.data(), &count, 2);
        for (size_t i = 0; i < ids.size(); ++i)
            std::memcpy(bar.data() + kMenuBarMenusOffset + kMenuBarEntrySize * i, &ids[i], 2);
        std::vector<ItemDefinition> defs;
        for (int16_t i = 0; i < items; ++i) defs.push_back(Item("Item", 0x01 | 0x04, 'a', 0x80, 3, 128));
        Bytes menu = MenuBytes("Menu", defs);
        FuzzSeed s;
        s.bytes.push_back(uint8_t(bar.size()));
        s.bytes.insert(s.bytes.end(), bar.begin(), bar.end());
        s.bytes.insert(s.bytes.end(), menu.begin(), menu.end());
        s.sizeFields = {1, 1 + bar.size()};
        return s;
    };
    FuzzSeed two = seed({10, 10}, 3), missing = seed({77}, 1);
    EXPECT_EQ(MenuBarResourceFuzzInput(two.bytes.data(), two.bytes.size()), 1);
    EXPECT_EQ(MenuBarResourceFuzzInput(missing.bytes.data(), missing.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(MenuBarResourceFuzzInput, {two, missing}, 40, 60, 23);
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 20);
}

} // namespace

namespace {

// The seeds: three entries (one of type 0, one with a description of 33
// characters) after a 'QZTY' of four types, and the same with a cut type list.
TEST(ExtensionTableFuzz, RefusedEntriesAreSkippedAndTheMarkerStands) {
    auto entry = [](uint32_t type, const char* extension, const char* description) {
        FuzzBytes b(40, 0);
        std::memcpy(b.data(), &type, 4);
        std::memcpy(b.data() + 4, extension, 3);
        std::memcpy(b.data() + 7, description, std::min<size_t>(std::strlen(description), 33));
        return b;
    };
    FuzzSeed full;
    full.bytes.push_back(16);
    const uint32_t types[4] = {MakeFourCharCode("TEXT"), MakeFourCharCode("QZSE"), 0, MakeFourCharCode("VAR1")};
    full.bytes.insert(full.bytes.end(), reinterpret_cast<const uint8_t*>(types), reinterpret_cast<const uint8_t*>(types) + 16);
    for (const FuzzBytes& e : {entry(MakeFourCharCode("BAS5"), "QZB", "Structure"), entry(0, "ZZZ", "none"),
                               entry(MakeFourCharCode("dat5"), "QZD", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx")})
        full.bytes.insert(full.bytes.end(), e.begin(), e.end());
    FuzzSeed cut = full;
    cut.bytes[0] = 10;
    EXPECT_EQ(ExtensionTableFuzzInput(full.bytes.data(), full.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(ExtensionTableFuzzInput, {full, cut}, 60, 80, 136);
    EXPECT_GT(counts.accepted, 30);
    EXPECT_GT(counts.refused, 10);
    EndExtensionTableFuzz();
}

} // namespace
