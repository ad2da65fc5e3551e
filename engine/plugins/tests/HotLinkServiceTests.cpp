// What the plug-in host keeps around hot links: refresh keys, area
// subscriptions, the data requests to a publishing plug-in and the ".lks"
// companion file.
#include "engine/plugins/tests/PluginHostFixture.h"

#include "engine/db/FileLocations.h"
#include "engine/db/StructureEditing.h"
#include "engine/forms/runtime/HotLinks.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A hot link: its name, value, the related links and the number of 64-byte
// field rows, its tie to a record field.
struct Link {
    // The name is stored behind a length byte in the record's fixed field, so it must be short
    // enough to fit there.
    std::string name;
    int32_t value;
    std::vector<int16_t> related;
    int16_t rows;
    bool bound;
    int16_t table;
    int32_t record;
};

// Copies the bytes into a new handle, which then belongs to the record it is stored in.
Handle NewList(const void* bytes, int32_t size) {
    Handle h = TbxNewHandle(size);
    std::memcpy(TbxDeref(h), bytes, size_t(size));
    return h;
}

// Builds the global list straight from the test's links. It does not release a list already there,
// so DisposeHotLinks must come first when one exists.
void SetLinks(const std::vector<Link>& links) {
    gHotLinks.records = TbxNewHandleClear(int32_t(links.size()) * kHotLinkRecordBytes);
    gHotLinks.count = int32_t(links.size());
    for (size_t i = 0; i < links.size(); ++i) {
        const Link& l = links[i];
        // The record is filled on the stack and stored at the end, so no pointer into the list is
        // held while further handles are allocated; in the Toolbox's memory model an allocation
        // can move a block.
        HotLinkRecord r{};
        r.name[0] = uint8_t(l.name.size());
        std::memcpy(r.name + 1, l.name.data(), l.name.size());
        r.key = l.value;
        r.cachedData = TbxNewHandle(3); // which the file does not keep
        // These versions differ from the 0 and 1 that a read sets, so a value carried over from
        // memory would show.
        r.cachedVersion = 9;
        r.currentVersion = 12;
        if (!l.related.empty()) {
            // The list starts with an element 0 that the count leaves out: {2} is stored as {0,
            // 2}, four bytes, with a relatedCount of 1.
            std::vector<int16_t> list{0};
            list.insert(list.end(), l.related.begin(), l.related.end());
            r.relatedLinks = NewList(list.data(), int32_t(list.size() * 2));
            r.relatedCount = int16_t(l.related.size());
        }
        if (l.rows) {
            // Each link's rows have a fill byte of their own, 0x40 for the first link, by which
            // they can be recognised in the file.
            Bytes rows(size_t(l.rows) * kHotLinkBitmapRow, uint8_t(0x40 + i));
            r.fieldBitmap = NewList(rows.data(), int32_t(rows.size()));
            r.bitmapTables = l.rows;
        }
        r.bound = l.bound;
        r.table = l.table;
        r.field = 3;
        r.record = l.record;
        r.folder = -1;
        *HotLinkAt(int32_t(i + 1)) = r;
    }
}

const HotLinkRecord* LinkAt(int32_t n) { return HotLinkAt(n); }
std::string NameOf(int32_t n) { return std::string(reinterpret_cast<const char*>(LinkAt(n)->name + 1), LinkAt(n)->name[0]); }

class HotLinkServices : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        // Base.QZB is never created, so fnfErr is the expected answer. The location is still
        // filled in, and the companion file Base.lks is found beside it.
        ASSERT_EQ(FileSpecFromPath((folder / "Base.QZB").c_str(), &structure), fnfErr);
        savedLocation = StructureFileLocation;
        // The global points into the fixture, so TearDown must put the old pointer back before the
        // fixture is destroyed.
        StructureFileLocation = &structure;
    }
    void TearDown() override {
        DisposeHotLinks();
        StructureFileLocation = savedLocation;
        PluginHostTest::TearDown();
    }
    Bytes FileBytes() {
        std::ifstream in(folder / "Base.lks", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void WriteFile(const Bytes& bytes) {
        std::ofstream out(folder / "Base.lks", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    FSSpec structure{};
    FSSpec* savedLocation = nullptr;
};

TEST_F(HotLinkServices, TheCompanionFileRoundTripsInTheHostsOrder) {
    SetLinks({{"Sales", 7, {2}, 2, true, 2, 5}, {"Chart 1", -3, {}, 0, false, 0, 0}});
    ASSERT_EQ(WriteLksFile(), noErr);
    const Bytes file = FileBytes();
    // The count, 124 bytes of the first record, its list of 2 + 2 bytes, its
    // two rows; then the second record alone.
    ASSERT_EQ(file.size(), 4u + 124 + 4 + 128 + 124);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(file[4], 5);
    EXPECT_EQ(Bytes(file.begin() + 4 + 32, file.begin() + 4 + 36), (Bytes{7, 0, 0, 0})) << "little-endian";
    // The related list directly follows the first record, at 4 + 124 = 128, and begins with its
    // element 0. The rows start after its four bytes, at 132.
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 132), (Bytes{0, 0, 2, 0}));
    EXPECT_EQ(file[132], 0x40);

    DisposeHotLinks();
    ReadLksFile();
    ASSERT_EQ(gHotLinks.count, 2);
    EXPECT_EQ(NameOf(1), "Sales");
    EXPECT_EQ(NameOf(2), "Chart 1");
    // The unary plus passes a copy, so EXPECT_EQ binds no reference to a field inside the record,
    // where 4-byte fields can stand at unaligned offsets such as 46.
    EXPECT_EQ(+LinkAt(1)->key, 7);
    EXPECT_EQ(+LinkAt(2)->key, -3);
    EXPECT_EQ(+LinkAt(1)->cachedData, 0u) << "no cached data";
    EXPECT_EQ(+LinkAt(1)->cachedVersion, 0);
    EXPECT_EQ(+LinkAt(1)->currentVersion, 1);
    EXPECT_EQ(+LinkAt(1)->table, 2);
    EXPECT_EQ(+LinkAt(1)->record, 5);
    EXPECT_EQ(+LinkAt(1)->folder, -1);
    const Handle related = LinkAt(1)->relatedLinks;
    ASSERT_NE(related, 0u);
    int16_t first = 0;
    // Two bytes are skipped to get past element 0 of the list.
    std::memcpy(&first, TbxDeref(related) + 2, 2);
    EXPECT_EQ(first, 2);
    const Handle rows = LinkAt(1)->fieldBitmap;
    ASSERT_NE(rows, 0u);
    EXPECT_EQ(TbxGetHandleSize(rows), 128);
    EXPECT_EQ(TbxDeref(rows)[127], 0x40);
    EXPECT_EQ(+LinkAt(2)->relatedLinks, 0u);

    // Written again, the file is the same but for the handle tokens.
    ASSERT_EQ(WriteLksFile(), noErr);
    Bytes again = FileBytes();
    ASSERT_EQ(again.size(), file.size());
    Bytes expected = file;
    // Each offset is a record's start plus a field's place in it. Handles get new values when the
    // file is read, so these bytes are zeroed on both sides. The second record has neither a list
    // nor rows and is masked at fewer places.
    for (size_t at : {4u + 36, 4u + 46, 4u + 52, 4u + 66, 4u + 70, 4u + 124 + 4 + 128 + 36, 4u + 124 + 4 + 128 + 66,
                      4u + 124 + 4 + 128 + 70})
        for (size_t i = 0; i < 4; ++i) expected[at + i] = again[at + i] = 0;
    EXPECT_EQ(again, expected);
}

TEST_F(HotLinkServices, LinksTiedToNoStoredRecordAreDroppedOnRead) {
    // Only a bound link must name a stored record, with a table other than 0 and a record number
    // that is not -3. The last link has both of these values and stays, because it is not bound.
    SetLinks({{"Kept", 1, {}, 0, true, 2, 5},
              {"Table zero", 2, {}, 0, true, 0, 5},
              {"Current record", 3, {}, 0, true, 2, -3},
              {"Free", 4, {}, 0, false, 0, -3}});
    ASSERT_EQ(WriteLksFile(), noErr);
    DisposeHotLinks();
    ReadLksFile();
    ASSERT_EQ(gHotLinks.count, 2);
    // The links that stay close up: the fourth becomes number 2.
    EXPECT_EQ(NameOf(1), "Kept");
    EXPECT_EQ(NameOf(2), "Free");
}

TEST_F(HotLinkServices, ADamagedFileEmptiesTheListAndAMissingOneLeavesIt) {
    SetLinks({{"Before", 1, {}, 0, false, 0, 0}});
    ReadLksFile();
    EXPECT_EQ(gHotLinks.count, 1) << "no file: nothing to restore";
    const Bytes negativeCount{0xFF, 0xFF, 0xFF, 0xFF};
    // The count promises one record, but 100 of its 124 bytes are there.
    Bytes shortRecord{1, 0, 0, 0};
    shortRecord.resize(4 + 100);
    Bytes negativeList{1, 0, 0, 0};
    negativeList.resize(4 + 124);
    // Offset 50 of the record holds the count of related links, and the bytes FE FF make it -2.
    // The record is otherwise complete, so only the check of that count can refuse it.
    negativeList[4 + 50] = 0xFE;
    negativeList[4 + 51] = 0xFF;
    for (const Bytes& damaged : {Bytes{1, 0}, negativeCount, shortRecord, negativeList}) {
        DisposeHotLinks();
        SetLinks({{"Before", 1, {}, 0, false, 0, 0}});
        WriteFile(damaged);
        // Counted with the old list in place, so the number may fall as that list is released but
        // must not rise.
        const int32_t handles = TbxLiveHandleCount();
        ReadLksFile();
        EXPECT_EQ(gHotLinks.count, 0);
        EXPECT_LE(TbxLiveHandleCount(), handles) << "nothing read is kept";
    }
}

TEST_F(HotLinkServices, RefreshKeysAndSubscriptions) {
    RegisterHotLinkKey(40);
    RegisterHotLinkKey(41);
    RegisterHotLinkKey(40);
    EXPECT_EQ(GetHotLinkServices().refreshKeyCount, 2) << "a key is kept once";
    // Positions count from 1, and 0 means not found. Removing the first key moves 41 from position
    // 2 to 1.
    EXPECT_EQ(FindHotLinkKey(41), 2);
    RemoveHotLinkKey(1);
    EXPECT_EQ(FindHotLinkKey(41), 1);
    EXPECT_EQ(FindHotLinkKey(40), 0);

    for (int32_t key : {10, 20, 30}) AddHotLinkEntry(key, 2);
    // The entry removed next holds a handle of its own, while the two behind it hold none and must
    // move down with their keys intact.
    HotLinkSubscriberAt(1)->links = TbxNewHandle(4);
    RemoveHotLinkEntry(1);
    ASSERT_EQ(HotLinkSubscriberCount(), 2);
    EXPECT_EQ(HotLinkSubscriberAt(1)->key, 20);
    EXPECT_EQ(HotLinkSubscriberAt(2)->key, 30);
    EXPECT_EQ(FindHotLinkEntry(30), 2);
    EXPECT_EQ(FindHotLinkEntry(10), 0);
}

TEST_F(HotLinkServices, DataRequestsReachThePublisherThroughItsBundle) {
    // The test plug-in has to be installed before the plug-ins are loaded. It then becomes number
    // 2, whose script and log are used below.
    InstallTestPlugin();
    LoadPlugins();
    TestPluginScript* script = Script(2);
    // The answers are indexed from selector 4, so index 0 serves selector 4 and index 2 serves
    // selector 6.
    script->hotLinkAnswers[0] = kTestLeaveSlot;
    script->hotLinkAnswers[2] = 0x1234;
    EXPECT_EQ(CallHotLinkPluginSelector4(12500, 77, PS("\x05Sales"), 9), kNoHotLinkData)
        << "an unchanged slot answers none";
    const TestPluginCall& asked = Log(2)->calls[Log(2)->count - 1];
    EXPECT_EQ(asked.selector, kPluginHotLinkFieldData);
    EXPECT_EQ(asked.block, 77);
    EXPECT_EQ(asked.argument, 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(asked.text + 1), asked.text[0]), "Sales");
    EXPECT_EQ(CallHotLinkPluginSelector6(12500, 1, PS("\x05Sales"), 9), Handle(0x1234));
    // The count is taken before the two requests that must be turned down; an equal count at the
    // end shows that neither reached the plug-in.
    const int32_t calls = Log(2)->count;
    EXPECT_EQ(CallHotLinkPluginSelector5(12999, 1, PS("\x05Sales"), 9), kNoHotLinkData) << "no such publisher";
    GetPluginEntry(2)->allowed = 0;
    EXPECT_EQ(CallHotLinkPluginSelector6(12500, 1, PS("\x05Sales"), 9), kNoHotLinkData)
        << "a publisher the user may not use";
    EXPECT_EQ(Log(2)->count, calls);
}

} // namespace
