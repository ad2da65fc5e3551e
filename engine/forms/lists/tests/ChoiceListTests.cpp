/*
 * Checks how choice lists travel between resource streams and item trees, and how the table that
 * names them is kept. A StreamWriter lays out the bytes by hand, the fixture adds them as
 * resources to a fresh structure file, and LoadChoiceList turns them into a tree that is compared
 * as text. Saves go the other way and are compared byte for byte with the hand-written stream. The
 * list calls depend on the global StructureResourceRef and on the current resource file, so both
 * are set to the structure first. Damaged streams, failing writes and fuzzed input are covered
 * too.
 */
#include "engine/forms/dialogs/ChoiceLists.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "engine/forms/lists/tests/ListTestText.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/util/tests/FuzzInputs.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/services/InternationalTables.h"
#include "engine/lang/text/TextServices.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/ResourceFlip.h"

namespace {

// A "List" stream written by hand: big-endian, 44-byte header, then items.
struct StreamWriter {
    Bytes bytes;
    void Word(int v) {
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    // Four bytes, highest first. The shift works on the unsigned value, so -1 comes out as four
    // bytes of 255.
    void Long(int32_t v) {
        for (int i = 3; i >= 0; --i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    // 32 zero bytes, the icon, a byte of 255, the editable flag, the line height and a zero long:
    // 32 + 4 + 1 + 1 + 2 + 4 = 44.
    void Header(int32_t icon, uint8_t editable, int16_t minLineHeight) {
        bytes.insert(bytes.end(), 32, 0);
        Long(icon);
        bytes.push_back(255);
        bytes.push_back(editable);
        Word(minLineHeight);
        Long(0);
    }
    // Appends the marker 1 and the fixed fields, 52 bytes in all. A text of 32 characters or more
    // leaves the record zero and follows as a length byte and its characters, so 32 characters
    // make 52 + 1 + 32 = 85 bytes. The length is a single byte, so a text may have at most 255
    // characters. After an item with children the caller must write the children next and close
    // them with End().
    void Item(const std::string& text, int32_t reference, bool children, int32_t picture = 0) {
        Word(1);
        Long(picture);
        Long(reference);
        bytes.push_back(0);  // style
        bytes.push_back(1);  // enterable
        uint8_t record[36] = {0};
        bool longText = text.size() >= 32;
        if (!longText) {
            record[0] = uint8_t(text.size());
            std::memcpy(record + 1, text.data(), text.size());
        }
        bytes.insert(bytes.end(), record, record + 36);
        bytes.push_back(children ? 1 : 0);
        bytes.push_back(longText ? 1 : 0);
        bytes.push_back(0);
        bytes.push_back(0);
        if (longText) {
            bytes.push_back(uint8_t(text.size()));
            bytes.insert(bytes.end(), text.begin(), text.end());
        }
    }
    // The marker 0 closes the current level: a nested stream needs one for each chain of children
    // and one more for the top level.
    void End() { Word(0); }
};



class ChoiceLists : public ResourceFixture {
protected:
    HierList list{};
    void SetUp() override {
        ResourceFixture::SetUp();
        LoadInternationalTables();
        InitTextServices();
        structure = CreateResourceFileByPath(PathOf("Base.QZB").c_str(), MakeFourCharCode("QZBS"), MakeFourCharCode("QZ  "));
        ASSERT_GT(structure, 0);
        // The list code finds the structure through this global, while GetResourceCurrentFile
        // looks in the current file, so both are set before the table is added.
        StructureResourceRef = structure;
        UseResourceFile(structure);
        // The table a new structure gets: 50 bytes, count and counter 0.
        AddResource(TbxNewHandleClear(50), kChoiceListTableType, 0);
        UpdateResourceFile(structure);
        InitHierList(&list, 0, 255);
    }
    void TearDown() override {
        DisposeHierList(&list);
        CloseResourceFile(structure);
        // Cleared so that no later code takes the closed file for an open structure.
        StructureResourceRef = 0;
        ResetEngineServices();
        TbxResetInternationalSettings();
        ResourceFixture::TearDown();
    }
    int16_t structure = 0;
    // The handle belongs to the resource file once it is added, so the caller must not dispose of
    // it.
    Handle AddStream(const Bytes& bytes, int16_t number) {
        Handle h = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
        AddResource(h, kChoiceListType, number);
        return h;
    }
    void DropStream(int16_t number) {
        if (Handle h = GetResourceCurrentFile(kChoiceListType, number)) {
            // RemoveResource takes the entry out of the map but leaves the memory to the caller.
            // Without the removal, adding the same number again would leave two resources under
            // it.
            RemoveResource(h);
            TbxDisposeHandle(h);
        }
    }
    // Copies the resource as it stands in memory. A missing one gives an empty vector, which
    // cannot equal a written stream.
    Bytes ResourceBytes(int16_t number) {
        Handle h = GetResourceCurrentFile(kChoiceListType, number);
        if (!h) return {};
        return Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    }
    int16_t Count() { return *reinterpret_cast<int16_t*>(TbxDeref(ChoiceListTable())); }
    // The counter is the four bytes at offset 2, right after the 16-bit count; it is copied out
    // because that offset is not a multiple of four.
    int32_t Counter() {
        int32_t counter;
        std::memcpy(&counter, TbxDeref(ChoiceListTable()) + 2, 4);
        return counter;
    }
};

// Two top-level items, the first with two children. The reference 0x10002 needs more than 16 bits,
// so the full value and its low half, 2, can be told apart. The texts of 31 and 32 characters
// stand on either side of the record's limit. The first End closes the children, the second the
// top level.
StreamWriter NestedFixture() {
    StreamWriter w;
    w.Header(140, 1, 20);
    w.Item(std::string(31, 'a'), 0x10002, true, 131072 + 5);
    w.Item("child", 3, false);
    w.Item(std::string(32, 'b'), 4, false);
    w.End();
    w.Item("last", -1, false);
    w.End();
    return w;
}

TEST_F(ChoiceLists, StreamsLoadAndSaveByteForByte) {
    StreamWriter w = NestedFixture();
    AddStream(w.bytes, 500);
    ASSERT_EQ(LoadChoiceList(500, &list, true), noErr);
    EXPECT_EQ(Tree(list.firstItem), std::string(31, 'a') + "{child," + std::string(32, 'b') + "},last");
    const HierListItem* first = HierItemPtr(list.firstItem);
    EXPECT_EQ(first->reference, 0x10002);
    EXPECT_EQ(first->number, 2) << "the reference's low 16 bits";
    EXPECT_EQ(first->picture, 131072 + 5);
    EXPECT_EQ(first->enterable, 1);
    EXPECT_EQ(list.triangleIconId, 140u);
    EXPECT_EQ(list.minLineHeight, 20);
    EXPECT_EQ(list.editable, 1);
    EXPECT_EQ(Str(HierItemPtr(list.lastItem)->text), "last");
    // Saved under another number, so the equal bytes below cannot come from the resource that was
    // loaded.
    ASSERT_EQ(SaveChoiceList(501, &list), noErr);
    EXPECT_EQ(ResourceBytes(501), w.bytes) << "31 characters inside the record, 32 after it";
    // Without take-editable the list keeps its own flag.
    HierList other{};
    InitHierList(&other, 0, 255);
    ASSERT_EQ(LoadChoiceList(501, &other, false), noErr);
    EXPECT_EQ(other.editable, 0);
    DisposeHierList(&other);
    EXPECT_NE(LoadChoiceList(999, &list, false), noErr) << "no such list";
}

// Each stream breaks at a different place, and the load must report the error yet hand over the
// items completed before it. The same list takes one load after the other, so the expected texts
// also show that the items of the previous load are gone.
TEST_F(ChoiceLists, DamagedStreamsKeepTheWholeItemsReadSoFar) {
    StreamWriter good = NestedFixture();
    struct Case {
        const char* what;
        Bytes bytes;
        const char* kept;
    };
    StreamWriter badMarker;
    badMarker.Header(0, 0, 0);
    badMarker.Item("one", 1, false);
    badMarker.Word(7);
    StreamWriter longPast;
    longPast.Header(0, 0, 0);
    longPast.Item("one", 1, false);
    longPast.Item(std::string(40, 'q'), 2, false);
    // The second text was written as a length byte of 40 and 40 characters. Without the last 10
    // only 30 follow the length, so that item is not whole.
    longPast.bytes.erase(longPast.bytes.end() - 10, longPast.bytes.end());
    StreamWriter deep;
    deep.Header(0, 0, 0);
    for (int i = 0; i < 300; ++i) deep.Item("d", i, true);
    std::vector<Case> cases = {
        {"cut in the header", Bytes(good.bytes.begin(), good.bytes.begin() + 20), ""},
        {"cut inside the child's record", Bytes(good.bytes.begin(), good.bytes.begin() + 44 + 52 + 30),
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"cut before the end marker", Bytes(good.bytes.begin(), good.bytes.end() - 2), nullptr},
        {"a bad marker", badMarker.bytes, "one"},
        {"a long text past the end", longPast.bytes, "one"},
    };
    for (const Case& c : cases) {
        DropStream(600);
        AddStream(c.bytes, 600);
        EXPECT_EQ(LoadChoiceList(600, &list, false), kChoiceListReadError) << c.what;
        // A null text checks the error alone; that stream lacks just its closing marker.
        if (c.kept) {
            EXPECT_EQ(Tree(list.firstItem), c.kept) << c.what;
        }
    }
    DropStream(600);
    AddStream(deep.bytes, 600);
    EXPECT_EQ(LoadChoiceList(600, &list, false), kChoiceListReadError) << "nesting past the cap";
    int depth = 0;
    // Each item is the first child of the one before, so following firstChild counts the levels
    // that were kept.
    for (HierItem item = list.firstItem; item; item = HierItemPtr(item)->firstChild) ++depth;
    EXPECT_EQ(depth, kChoiceListMaxDepth + 1);
}

// Three adds, a rename and three deletes each raise the counter by one: 3, then 4, then 7.
TEST_F(ChoiceLists, TheTableAddsRenamesAndDeletes) {
    int16_t number = 0, position = 0;
    const std::string name31(31, 'n');
    // The name has 31 + 2 = 33 characters, two more than an add keeps.
    ASSERT_EQ(AddChoiceList(TbxNewHandleClear(46), PS(name31 + "xx").data(), &number, &position), noErr);
    EXPECT_GT(number, 0) << "a fresh number for 0";
    EXPECT_EQ(position, 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Counter(), 1);
    uint8_t name[81];
    GetChoiceListName(name, 1);
    EXPECT_EQ(Str(name), name31) << "an add keeps 31 characters";
    int16_t taken = number, second = taken;
    ASSERT_EQ(AddChoiceList(TbxNewHandleClear(46), PS("Colours").data(), &second, &position), noErr);
    EXPECT_NE(second, taken) << "a taken number is replaced by a fresh one";
    int16_t third = -1;
    ASSERT_EQ(AddChoiceList(TbxNewHandleClear(46), PS("Sizes").data(), &third, &position), noErr);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(FindChoiceListByName(PS("COLOURS").data()), second) << "names compare as variable names";
    EXPECT_EQ(FindChoiceListByName(PS("Nothing").data()), -1);
    EXPECT_EQ(FindChoiceListIndex(third), 3);
    uint8_t empty[81] = {0};
    int16_t byName = 0;
    // Starts at 1, so the 0 expected below must have been written by the call.
    uint8_t notFound = 1;
    EXPECT_NE(GetChoiceListResource(PS("Sizes").data(), &byName, &notFound), 0u);
    EXPECT_EQ(byName, third);
    EXPECT_EQ(notFound, 0);
    int16_t byNumber = second;
    // With a name of length 0 the list is looked up by its number and its name is written back
    // into the same buffer, which therefore needs room for a full name.
    EXPECT_NE(GetChoiceListResource(empty, &byNumber, &notFound), 0u);
    EXPECT_EQ(Str(empty), "Colours");
    RenameChoiceList(PS(name31).data(), second);
    GetChoiceListNameById(name, second);
    EXPECT_EQ(Str(name), std::string(30, 'n')) << "a rename cuts to 30";
    EXPECT_EQ(Counter(), 4);
    DeleteChoiceList(taken);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(FindChoiceListIndex(third), 2) << "later entries move up";
    EXPECT_EQ(GetResourceCurrentFile(kChoiceListType, taken), 0u);
    DeleteChoiceList(second);
    DeleteChoiceList(third);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(TbxGetHandleSize(ChoiceListTable()), 10) << "the last delete leaves 10 bytes";
    EXPECT_EQ(Counter(), 7);
    DeleteChoiceList(12345);
    EXPECT_EQ(Counter(), 7) << "an unknown number changes nothing";
}

TEST_F(ChoiceLists, AFailedWriteLeavesTheOldList) {
    StreamWriter w = NestedFixture();
    AddStream(w.bytes, 700);
    ASSERT_EQ(LoadChoiceList(700, &list, false), noErr);
    TbxFailAllocationsAfter(0);
    EXPECT_NE(SaveChoiceList(700, &list), noErr);
    // Allocations must work again before the stored bytes are fetched and compared.
    TbxClearAllocationFailures();
    EXPECT_EQ(ResourceBytes(700), w.bytes);
}

// A structure that cannot be written: the save reports it, and the list the
// structure holds in memory is the one it had.
TEST_F(ChoiceLists, AReadOnlyStructureRefusesTheSave) {
    StreamWriter w = NestedFixture();
    AddStream(w.bytes, 710);
    // The stream has to reach the disk here, because the file is closed and opened again below.
    UpdateResourceFile(structure);
    CloseResourceFile(structure);
    // Another writer holds the file: it opens for reading only.
    const std::string path = PathOf("Base.QZB");
    FSSpec location{};
    ASSERT_EQ(TbxPathToFSSpec(path.c_str(), &location), noErr);
    int16_t writer = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &writer), noErr);
    structure = OpenResourceFileByPath(path.c_str());
    ASSERT_GT(structure, 0);
    StructureResourceRef = structure;
    UseResourceFile(structure);
    ASSERT_FALSE(IsResourceFileWritable(structure));
    ASSERT_EQ(LoadChoiceList(710, &list, false), noErr);
    // Makes the list differ from the stored stream, so a save that touched the resource in memory
    // would show in the comparison. The octal escape is the length byte and ends before the e,
    // which is no octal digit.
    AppendHierListItem(&list, reinterpret_cast<const uint8_t*>("\5extra"), 9, 0, 0, nullptr, 1, 0, 0, &list.firstItem,
                       &list.lastItem);
    EXPECT_NE(SaveChoiceList(710, &list), noErr);
    EXPECT_EQ(ResourceBytes(710), w.bytes);
    TbxFSClose(writer);
}

} // namespace

// Declared outside the unnamed namespace; inside it, this would be a different function with
// internal linkage and no definition.
int ChoiceListFuzzInput(const uint8_t* data, size_t size);

namespace {

TEST_F(ChoiceLists, FuzzedStreamsAreRefusedOrSavedTheSame) {
    StreamWriter nested = NestedFixture();
    StreamWriter flat;
    flat.Item("one", 1, false);
    flat.Item(std::string(60, 'l'), -7, false, 65536 + 140);
    flat.End();
    std::vector<FuzzSeed> seeds;
    // The target takes items without a header, so the nested stream is passed from behind its
    // header; the flat one was written without one.
    seeds.push_back({FuzzBytes(nested.bytes.begin() + kChoiceListHeaderSize, nested.bytes.end()), {}});
    seeds.push_back({FuzzBytes(flat.bytes.begin(), flat.bytes.end()), {}});
    // The unchanged seeds must be accepted, or the campaign would start from streams that are
    // refused anyway.
    for (const FuzzSeed& seed : seeds) ASSERT_EQ(ChoiceListFuzzInput(seed.bytes.data(), seed.bytes.size()), 1);
    FuzzCounts counts = RunFuzzCampaign(ChoiceListFuzzInput, seeds, 300, 200, 2026);
    // Both bounds matter: with hardly any input accepted the save and re-read would go untested,
    // and with hardly any refused the error path would.
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 300);
}

} // namespace
