/*
 * Tests how the method directory and the menu bars are loaded from a structure's resources. Each
 * test adds hand-built resources to a fresh file, runs a loader, then checks gStructure, the
 * OpenFailed flag and the resources that exist afterwards. OldMenus writes the older
 * single-resource form, which LoadMenuBarDirectory has to split into a list, bars and menus.
 */
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr FourCharCode kLIBA = MakeFourCharCode("LIBA");
constexpr FourCharCode kBAQZ = MakeFourCharCode("BAQZ");
constexpr FourCharCode kMENQ = MakeFourCharCode("MENQ");
constexpr FourCharCode kMEQZ = MakeFourCharCode("MEQZ");

// The older menu bar resource, written in this machine's order (the test
// structure is a native file).
struct OldMenus {
    Bytes bytes;
    void Short(int16_t v) { Raw(&v, 2); }
    void Long(int32_t v) { Raw(&v, 4); }
    void Raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // Appends the item count and a 16-byte title; a menu without items ends there, after 18 bytes.
    // Otherwise an 18-byte header, 70 bytes per item and a 70-byte tail follow, so two items make
    // 246 bytes. The title may have at most 15 characters, as its length takes the first byte.
    void Menu(const char* title, int16_t items) {
        Short(items);
        uint8_t t[16] = {uint8_t(std::strlen(title))};
        std::memcpy(t + 1, title, std::strlen(title));
        Raw(t, 16);
        if (items == 0) return;
        uint8_t header[18] = {};
        // Each byte tells its own position, so a test can see which header bytes were copied: byte
        // 10 is 0xAA.
        for (int i = 0; i < 18; ++i)
            header[i] = uint8_t(0xA0 + i);
        Raw(header, 18);
        for (int16_t i = 0; i < items; ++i) {
            uint8_t text[30] = {3, 'I', 't', uint8_t('0' + i)};
            Raw(text, 30);
            Raw(text, 30);
            Long(0x00030000 | 0x0001 << 16 | i);
            Short(7);
            Short(8);
            Short(9);
        }
        // A reader has to step over this filler to find the next menu or bar; 0xEE makes it show
        // if it is taken for data.
        Bytes ignored(70, 0xEE);
        Raw(ignored.data(), ignored.size());
    }
};

class StructureLoading : public ResourceFixture {
public:
    void SetUp() override {
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        ResetStructureState();
    }
    void TearDown() override {
        StructureResourceRef = 0;
        ResetStructureState();
        ResetErrorReporting();
        ResourceFixture::TearDown();
    }
    // Returns the very handle given to the resource manager, so tests can check that a loader
    // keeps that handle and not a copy.
    static Handle Add(FourCharCode type, int16_t id, const Bytes& bytes) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, type, id);
        return h;
    }
    // Reads two bytes in native order at any offset, odd ones included. The caller must keep at +
    // 2 within the handle, since nothing is checked here.
    static int16_t Word(Handle h, int32_t at) {
        int16_t v;
        std::memcpy(&v, TbxDeref(h) + at, 2);
        return v;
    }
};

TEST_F(StructureLoading, TheMethodDirectoryIsRequired) {
    LoadMethodDirectory();
    EXPECT_TRUE(gStructure.OpenFailed);
    // Cleared by hand so that the next check sees only the result of the second load.
    gStructure.OpenFailed = 0;
    Handle directory = Add(MakeFourCharCode("TPQZ"), 0, Bytes(88, 0));
    LoadMethodDirectory();
    EXPECT_FALSE(gStructure.OpenFailed);
    EXPECT_EQ(gStructure.methodDirectory, directory);
    // An entry takes 44 bytes, so 88 bytes hold two.
    EXPECT_EQ(gStructure.methodCount, 2);
}

TEST_F(StructureLoading, AnEmptyMenuBarSlotIsLookedUpNowhere) {
    LoadMenuBarDirectory();
    EXPECT_TRUE(gStructure.OpenFailed) << "no menu bar list";
    gStructure.OpenFailed = 0;
    Handle bar = Add(kBAQZ, 5, Bytes(18, 0));
    // The count comes first, then one bar id per slot; -1 marks the empty slot.
    int16_t list[3] = {2, 5, -1};
    Add(kLIBA, 0, Bytes(reinterpret_cast<uint8_t*>(list), reinterpret_cast<uint8_t*>(list) + 6));
    LoadMenuBarDirectory();
    EXPECT_FALSE(gStructure.OpenFailed);
    ASSERT_EQ(gStructure.menuBars.size(), 2u);
    EXPECT_EQ(gStructure.menuBars[0].id, 5);
    EXPECT_EQ(gStructure.menuBars[0].handle, bar);
    EXPECT_EQ(gStructure.menuBars[1].id, -1);
    EXPECT_EQ(gStructure.menuBars[1].handle, Handle(-1));
}

TEST_F(StructureLoading, OlderMenuBarsAreConvertedIntoBarsAndMenus) {
    OldMenus old;
    // The first word is -1000 minus the number of bars, here three. Each bar then has a menu
    // count, two longs and its menus.
    old.Short(-1003);
    old.Short(2); // bar 1: two menus
    old.Long(11);
    old.Long(12);
    old.Menu("File", 2);
    old.Menu("Empty", 0);
    old.Short(0); // bar 2: none
    old.Long(21);
    old.Long(22);
    old.Short(1); // bar 3: one menu of one item
    old.Long(31);
    old.Long(32);
    old.Menu("Edit", 1);
    Add(kMEQZ, 0, old.bytes);
    Add(MakeFourCharCode("WLQZ"), 0, Bytes(4, 0));
    LoadMenuBarDirectory();
    ASSERT_FALSE(gStructure.OpenFailed);
    // A successful conversion also removes the older resources.
    EXPECT_EQ(GetResource(kMEQZ, 0, 0), 0u);
    EXPECT_EQ(GetResource(MakeFourCharCode("WLQZ"), 0, 0), 0u);
    Handle list = GetResource(kLIBA, 0, 0);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(Word(list, 0), 3);
    ASSERT_EQ(gStructure.menuBars.size(), 3u);
    const int16_t menus[3] = {2, 0, 1};
    for (int b = 0; b < 3; ++b) {
        Handle bar = GetResource(kBAQZ, Word(list, 2 + 2 * b), 0);
        ASSERT_NE(bar, 0u);
        EXPECT_EQ(bar, gStructure.menuBars[size_t(b)].handle);
        // Bars of two, no and one menus take 30, 18 and 24 bytes.
        EXPECT_EQ(TbxGetHandleSize(bar), 18 + 6 * menus[b]);
        EXPECT_EQ(Word(bar, 0), menus[b]);
        int32_t first;
        std::memcpy(&first, TbxDeref(bar) + 4, 4);
        EXPECT_EQ(first, 10 * (b + 1) + 1);
    }
    Handle bar1 = gStructure.menuBars[0].handle;
    // Menu entries are 6 bytes each and start at offset 12: an id word, then the menu's handle.
    // The second entry's id is therefore at 18.
    Handle file = GetResource(kMENQ, Word(bar1, 12), 0);
    ASSERT_NE(file, 0u);
    Handle held;
    std::memcpy(&held, TbxDeref(bar1) + 14, 4);
    EXPECT_EQ(held, file);
    EXPECT_EQ(TbxGetHandleSize(file), 110 + 86 * 2);
    EXPECT_EQ(Word(file, 0), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(file) + 3), 4), "File");
    // Item records start at offset 24 and take 86 bytes, so this is the second item, whose text is
    // "It1" because the items count from 0.
    const uint8_t* item = reinterpret_cast<uint8_t*>(TbxDeref(file)) + 24 + 86;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item + 1), 3), "It1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(item + 33), 3), "It1");
    EXPECT_EQ(Word(file, 24 + 86 + 64) & 1, 0) << "bit 0 of the word at +64 cleared";
    EXPECT_EQ(Word(file, 24 + 86 + 70), 0);
    EXPECT_EQ(item[74], 0xAA) << "bytes 10 to 17 of the menu header";
    EXPECT_EQ(TbxGetHandleSize(GetResource(kMENQ, Word(bar1, 18), 0)), 110);
}

TEST_F(StructureLoading, ACutOlderResourceLeavesNothingBehind) {
    OldMenus old;
    old.Short(-1002);
    old.Short(1);
    old.Long(1);
    old.Long(2);
    old.Menu("File", 2);
    // The full resource has 258 bytes and 168 remain. That removes the 70-byte tail and the last
    // 20 bytes of the second item, so reading fails after the first item was read whole.
    old.bytes.erase(old.bytes.end() - 90, old.bytes.end()); // the second bar and part of the first are missing
    Add(kMEQZ, 0, old.bytes);
    LoadMenuBarDirectory();
    EXPECT_TRUE(gStructure.OpenFailed);
    // Looking up by index finds a leftover under whatever id the conversion gave it.
    EXPECT_EQ(GetIndexedResource(kBAQZ, 1), 0u);
    EXPECT_EQ(GetIndexedResource(kMENQ, 1), 0u);
    EXPECT_EQ(GetResource(kLIBA, 0, 0), 0u);
    EXPECT_TRUE(gStructure.menuBars.empty());
}

} // namespace
