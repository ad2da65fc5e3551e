/*
 * Tests reading numbered strings from 'STR#' resource lists through a cache in gUtil, mainly that
 * it does not answer with stale text once the list, its file or the current file has changed. The
 * fixture builds lists in memory, adds them to temporary resource files and reads them by list id
 * and item number, counted from 1. A newly opened file becomes the current one, so Add after
 * OpenFile stores there. Damaged lists, double-byte mode with its date mask, and plugin command
 * names are covered too. The state is global and is reset around each test.
 */
#include "engine/services/InternationalTables.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/PluginCommandNames.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A string list in host order, as the toolbox hands it out after loading.
Handle MakeList(const std::vector<std::string>& items) {
    // A two-byte count comes first, then each item as a length byte and its characters, without
    // padding. {"ok", "long"} gives 2 + 3 + 5 = 10 bytes, with the items at offsets 2 and 5. The
    // single length byte limits an item to 255 characters.
    std::vector<uint8_t> bytes(2);
    int16_t count = int16_t(items.size());
    std::memcpy(bytes.data(), &count, 2);
    for (const std::string& item : items) {
        bytes.push_back(uint8_t(item.size()));
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

std::string Text(const uint8_t* p) {
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

class IndexedStrings : public ::testing::Test {
protected:
    fs::path folder;
    std::vector<int16_t> files;
    void SetUp() override {
        ResetUtilState();
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        folder = fs::temp_directory_path() / ("indexed-strings-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The newest file is closed first, and all of them before their folder is removed.
        for (auto it = files.rbegin(); it != files.rend(); ++it)
            TbxCloseResFile(*it);
        fs::remove_all(folder);
        ResetUtilState();
        TbxResetInternationalSettings();
    }
    int16_t OpenFile(const char* name) {
        std::string path = (folder / name).string();
        TbxCreateResFile(path.c_str());
        int16_t ref = TbxOpenResFile(path.c_str());
        EXPECT_GT(ref, 0);
        files.push_back(ref);
        return ref;
    }
    // The new handle passes to the current resource file, so it is not disposed here. A failing
    // ASSERT_EQ leaves only this helper; the test itself goes on.
    void Add(FourCharCode type, int16_t id, const std::vector<std::string>& items) {
        TbxAddResource(MakeList(items), type, id, reinterpret_cast<const uint8_t*>("\0"));
        ASSERT_EQ(TbxResError(), 0);
    }
    std::string Get(int16_t list, int16_t n) {
        uint8_t out[256];
        GetIndexedString(out, list, n);
        return Text(out);
    }
};

const FourCharCode kStr = MakeFourCharCode("STR#");

// The items start at offsets 2, 6, 10 and 16. The cache counts items from 0, so after item 3 its
// `item` is 2.
TEST_F(IndexedStrings, SequentialReadsStepFromTheCachedItem) {
    OpenFile("a.RSR");
    Add(kStr, 500, {"one", "two", "three", "four"});
    EXPECT_EQ(Get(500, 1), "one");
    EXPECT_EQ(gUtil.indexCache.offset, 2);
    EXPECT_EQ(Get(500, 2), "two");
    EXPECT_EQ(Get(500, 3), "three");
    EXPECT_EQ(gUtil.indexCache.item, 2);
    // Damage the first item's length: a walk from the start now goes astray,
    // a step from the cached item does not.
    Handle list = gUtil.indexCache.list;
    // With 9 in place of 3, a walk from the start looks for item 2 at 2 + 1 + 9 = 12, inside
    // "three", instead of at 6. From the cached offset 10 the step of 1 + 5 leads to 16 without
    // touching the damaged byte.
    TbxDeref(list)[2] = 9;
    EXPECT_EQ(Get(500, 4), "four") << "item 4 after item 3 steps over one item";
    EXPECT_EQ(Get(500, 4), "four") << "the same item steps over none";
    EXPECT_NE(Get(500, 2), "two") << "an earlier item restarts at the first";
    TbxDeref(list)[2] = 3;
    EXPECT_EQ(Get(500, 1), "one");
    EXPECT_EQ(Get(500, 2), "two");
    EXPECT_EQ(Get(500, 5), "");
    EXPECT_EQ(Get(500, 0), "");
}

// Items read in any order come from the offsets kept of the list; a list
// rewritten to another size, or emptied (purged) and loaded again, is read
// afresh, never through the old offsets.
TEST_F(IndexedStrings, AnyItemOfALongListReadsRightAndChangesDropTheOffsets) {
    OpenFile("a.RSR");
    std::vector<std::string> items;
    // Lengths vary with i % 13, so an offset cannot be worked out from the item number alone; item
    // 1500, for example, is "1499....". The reads below jump forwards and backwards and repeat
    // some items.
    for (int i = 0; i < 3000; ++i) items.push_back(std::to_string(i) + std::string(size_t(i % 13), '.'));
    Add(kStr, 502, items);
    for (int k : {2999, 1, 1500, 1499, 3000, 2, 777, 3000, 1}) EXPECT_EQ(Get(502, int16_t(k)), items[size_t(k - 1)]) << k;
    EXPECT_EQ(Get(502, 3001), "");
    struct Change {
        const char* name;
        std::vector<std::string> items;
        bool purge; // emptied, then loaded again with the new items
    };
    const Change changes[] = {
        {"longer first item", {"a much longer first item", "b", "c", "d"}, false},
        {"shorter items", {"a", "b", "c", "d"}, false},
        {"purged and loaded again", {"w", "xx", "yyy", "zzzz"}, true},
    };
    // The cached handle itself is rewritten, so the cache meets the same handle with other
    // contents. The blocks are 33, 10 and 16 bytes long, so the size differs from the round before
    // each time.
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Handle list = gUtil.indexCache.list;
        ASSERT_NE(list, Handle(0));
        Handle fresh = MakeList(c.items);
        int32_t size = TbxGetHandleSize(fresh);
        if (c.purge) {
            // The handle itself stays valid but has no block until TbxSetHandleSize gives it one
            // again.
            TbxEmptyHandle(list);
            EXPECT_EQ(Get(502, 2), "") << "an emptied list has no items";
        }
        TbxSetHandleSize(list, size);
        std::memcpy(TbxDeref(list), TbxDeref(fresh), size_t(size));
        TbxDisposeHandle(fresh);
        for (int k : {4, 2, 3, 1}) EXPECT_EQ(Get(502, int16_t(k)), c.items[size_t(k - 1)]) << k;
    }
}

// Items of every length (the copy moves short, middle and long items in
// different ways) read back whole, in any order and again once their
// offsets are known; a list released and loaded again from its file with
// other items of the same total size reads the new items.
TEST_F(IndexedStrings, EveryItemLengthReadsWholeAndAReloadedListReadsAnew) {
    int16_t file = OpenFile("a.RSR");
    std::vector<std::string> items;
    for (int length = 0; length <= 255; ++length) {
        std::string item;
        // The first letter moves on with the length: "CD" for 2, "DEF" for 3. Text taken from a
        // neighbouring item or shifted by a byte therefore does not match.
        for (int k = 0; k < length; ++k) item.push_back(char('A' + (length + k) % 26));
        items.push_back(item);
    }
    Add(kStr, 503, items);
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 256; k >= 1; --k) ASSERT_EQ(Get(503, int16_t(k)), items[size_t(k - 1)]) << "pass " << pass << " item " << k;
    // The first two items swap lengths: same block size, other offsets.
    std::vector<std::string> swapped = {"xy", "z", "third"};
    std::vector<std::string> before = {"x", "yz", "third"};
    Add(kStr, 504, before);
    TbxUpdateResFile(file);
    for (int k : {3, 2, 1, 2, 3}) EXPECT_EQ(Get(504, int16_t(k)), before[size_t(k - 1)]) << k;
    Handle loaded = TbxGetResource(kStr, 504);
    ASSERT_NE(loaded, Handle(0));
    Handle fresh = MakeList(swapped);
    ASSERT_EQ(TbxGetHandleSize(fresh), TbxGetHandleSize(loaded));
    std::memcpy(TbxDeref(loaded), TbxDeref(fresh), size_t(TbxGetHandleSize(fresh)));
    TbxDisposeHandle(fresh);
    // The order matters: the resource is marked so that the write takes effect, written to the
    // file, and only then released. The next Get has to load the new bytes from the file.
    TbxChangedResource(loaded);
    TbxWriteResource(loaded);
    TbxReleaseResource(loaded);
    ASSERT_EQ(TbxResError(), 0);
    for (int k : {2, 3, 1, 2}) EXPECT_EQ(Get(504, int16_t(k)), swapped[size_t(k - 1)]) << k;
}

// Both files hold a list 500, so its id is not enough to recognise the cached list; the current
// file counts as well.
TEST_F(IndexedStrings, AnotherCurrentFileRefetches) {
    int16_t first = OpenFile("a.RSR");
    Add(kStr, 500, {"from a"});
    int16_t second = OpenFile("b.RSR");
    Add(kStr, 500, {"from b"});
    EXPECT_EQ(Get(500, 1), "from b");
    TbxUseResFile(first);
    EXPECT_EQ(Get(500, 1), "from a");
    TbxUseResFile(second);
    EXPECT_EQ(Get(500, 1), "from b");
}

// A list read from a file that has closed since is fetched again, never
// through its dead handle (whatever file is current afterwards).
TEST_F(IndexedStrings, ListOfAClosedFileIsFetchedAgain) {
    struct Case {
        const char* name;
        bool baseFile;    // a file below holds the list too
        bool reopen;      // a new file with the list is opened after the close
        const char* expected;
    };
    const Case cases[] = {
        {"the file below answers", true, false, "base"},
        {"no file holds the list", false, false, ""},
        {"a file opened since answers", false, true, "again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.baseFile) {
            OpenFile("base.RSR");
            Add(kStr, 600, {"base"});
        }
        // This file is not added to `files`, because it is closed within the loop and would
        // otherwise be closed a second time.
        std::string path = (folder / "top.RSR").string();
        TbxCreateResFile(path.c_str());
        int16_t top = TbxOpenResFile(path.c_str());
        ASSERT_GT(top, 0);
        Add(kStr, 600, {"top"});
        EXPECT_EQ(Get(600, 1), "top");
        TbxCloseResFile(top);
        fs::remove(path);
        if (c.reopen) {
            OpenFile("again.RSR");
            Add(kStr, 600, {"again"});
        }
        EXPECT_EQ(Get(600, 1), c.expected);
        // Without this, the base file of the first case would still answer in the second, which
        // expects no list. Clearing `files` keeps TearDown from closing the same files again.
        for (auto it = files.rbegin(); it != files.rend(); ++it) TbxCloseResFile(*it);
        files.clear();
        ResetUtilState();
    }
}

TEST_F(IndexedStrings, MalformedListsStopAtTheBlockEnd) {
    OpenFile("a.RSR");
    Handle h = MakeList({"ok", "long"});
    TbxDeref(h)[5] = 200; // the second item claims 200 characters
    // The count promises five items where two are stored, so it stops neither read below. After
    // the length byte at offset 5 only 4 characters remain, not 200, and the item comes back empty
    // rather than cut short.
    int16_t count = 5;
    std::memcpy(TbxDeref(h), &count, 2);
    TbxAddResource(h, kStr, 501, reinterpret_cast<const uint8_t*>("\0"));
    EXPECT_EQ(Get(501, 1), "ok");
    EXPECT_EQ(Get(501, 2), "");
    EXPECT_EQ(Get(501, 5), "");
}

// In double-byte mode items 1 to 3 of list 73 come from list -18000, item 4 is built from the date
// order and separator in the international settings, and item 5 is still read from list 73.
TEST_F(IndexedStrings, DoubleByteDateMask) {
    OpenFile("a.RSR");
    Add(kStr, 73, {"m/d/y", "d/m/y", "y/m/d", "mask", "fifth"});
    Add(kStr, -18000, {"jp one", "jp two", "jp three"});
    gUtil.DoubleByteMode = 1;
    TbxSetInternationalSettings({'.', 2, '/', 2, 0, 1});
    EXPECT_EQ(Get(73, 4), "YY/MM/DD");
    EXPECT_EQ(Get(73, 1), "jp one");
    EXPECT_EQ(Get(73, 3), "jp three");
    EXPECT_EQ(Get(73, 5), "fifth");
    TbxSetInternationalSettings({'.', 1, '.', 2, 0, 1});
    EXPECT_EQ(Get(73, 4), "DD.MM.YY");
    // A date order of 9 matches no mask and gives an empty string. It is still set when the mode
    // is turned off below, where item 4 is plain list text again.
    TbxSetInternationalSettings({'.', 9, '/', 2, 0, 1});
    EXPECT_EQ(Get(73, 4), "");
    gUtil.DoubleByteMode = 0;
    EXPECT_EQ(Get(73, 4), "mask");
}

TEST_F(IndexedStrings, PluginCommandNamesPreferThePluginsFile) {
    const FourCharCode thm = MakeFourCharCode("THM#");
    int16_t plugin = OpenFile("plugin.RSR");
    Add(thm, 300, {"Own first", std::string(100, 'x')});
    int16_t other = OpenFile("other.RSR");
    Add(thm, 300, {"Other first"});
    // The plugin tables are global, so they are emptied before and after the test to keep entries
    // from carrying over.
    ResetPluginHostState();
    BeginPluginTables(1);
    PluginEntry entry{};
    // Both files hold a list 300 and other.RSR is the current one, so "Own first" can only come
    // from the file named in the entry. The second name has 100 characters and is cut to 80.
    entry.bundleId = 300;
    entry.resFile = plugin;
    AppendPluginEntry(entry);
    uint8_t out[256];
    GetPluginCommandName(out, 1, 1);
    EXPECT_EQ(Text(out), "Own first");
    GetPluginCommandName(out, 1, 2);
    EXPECT_EQ(out[0], 80);
    EXPECT_EQ(TbxCurResFile(), other) << "the current file is put back";
    // With -1 the entry names no file of its own, and the lookup falls back to the current file.
    GetPluginEntry(1)->resFile = -1;
    GetPluginCommandName(out, 1, 1);
    EXPECT_EQ(Text(out), "Other first");
    ResetPluginHostState();
}

// The double-byte setting follows the script settings unless 'Scrp' 128 says otherwise.
TEST_F(IndexedStrings, DoubleByteModeFromScriptsOrScrpResource) {
    TbxSetInternationalSettings({'.', 0, '/', 2, 0, 1});
    InitDoubleByteMode();
    EXPECT_EQ(gUtil.DoubleByteMode, 1);
    TbxSetInternationalSettings({'.', 0, '/', 1, 0, 0});
    InitDoubleByteMode();
    EXPECT_EQ(gUtil.DoubleByteMode, 0);

    OpenFile("scrp.RSR");
    // The settings from the last step still give 0, so the 1 expected below can only come from
    // this one-byte resource.
    Handle on = TbxNewHandle(1);
    TbxDeref(on)[0] = 1;
    TbxAddResource(on, MakeFourCharCode("Scrp"), 128, reinterpret_cast<const uint8_t*>("\0"));
    InitDoubleByteMode();
    EXPECT_EQ(gUtil.DoubleByteMode, 1) << "the resource turns it on for a single-byte system";
}

} // namespace
