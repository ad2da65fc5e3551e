/*
 * Tests that create a structure file, edit it through the engine's calls and then read the raw
 * resource bytes back at fixed offsets. The base fixture creates and opens one fresh file for each
 * test, and its open reference is what the table, field and relation calls take. Two derived
 * fixtures build on it: one for the scrambled user and group tables, one for loading definitions
 * into the global structure. Those two clear the shared engine state before the base closes the
 * file. Many expected values are record layouts, so a changed offset or size shows up here first.
 */
#include "engine/services/Progress.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/StructureLoading.h"
#include "engine/db/UsersAndGroups.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/Errors.h"
#include "engine/plugins/PluginHost.h"
#include "engine/db/Passwords.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Random.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr FourCharCode kPRQZ = MakeFourCharCode("PRQZ");
constexpr FourCharCode kWNQZ = MakeFourCharCode("WNQZ");
constexpr FourCharCode kFIQZ = MakeFourCharCode("FIQZ");

// Copies the two bytes out, because an offset may be unaligned for a direct int16_t read. Nothing
// checks the range, so the caller must keep at + 2 within the handle's size. The value is in the
// machine's own byte order.
int16_t WordAt(Handle h, int32_t at) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}

// Builds a length-prefixed string in one of four static buffers used in turn. The result lasts
// until the fourth call after it, which reuses the same buffer, so don't keep the pointer. The
// length must fit in one byte, so text may have at most 255 characters.
const uint8_t* P(const char* text) {
    static uint8_t buffers[4][256];
    static int next = 0;
    uint8_t* b = buffers[next++ % 4];
    b[0] = uint8_t(std::strlen(text));
    std::memcpy(b + 1, text, b[0]);
    return b;
}

// A structure made by CreateStructureFile in the test folder, open as an
// engine resource file.
class StructureEditing : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        location = LocationOf("Base.QZB");
        ASSERT_EQ(CreateStructureFile(&location), noErr);
        ref = OpenResourceFile(&location);
        ASSERT_GT(ref, 0);
        // The finishing test expects its own open call to be the first one recorded, so progress
        // starts from a clean state in each test.
        ResetProgressState();
    }
    void TearDown() override {
        // ref is still 0 when set-up stopped before the file was opened, and then there is nothing
        // to close.
        if (ref > 0) CloseResourceFile(ref);
        ResourceFixture::TearDown();
    }
    Handle Properties() { return GetResourceCurrentFile(kPRQZ, 0); }
    // Table numbers start at 1. The first word of a table's properties entry is the id of its FIQZ
    // resource, so table 2 is looked up from the word at kPropertiesHeaderSize +
    // kPropertiesEntrySize.
    Handle Definition(int16_t table) {
        Handle p = Properties();
        return GetResourceCurrentFile(kFIQZ, WordAt(p, kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1)));
    }
    // Adds a visible top-level table at left 10, top 10 and returns its number. A failure is
    // recorded but doesn't stop the test.
    int16_t AddTable(const char* name) {
        int16_t table = 0;
        EXPECT_EQ(CreateTableResources(ref, P(name), 0, 1, 10, 10, &table), noErr);
        return table;
    }
    FSSpec location;
    int16_t ref = 0;
};

TEST_F(StructureEditing, ANewStructureHoldsItsInitialResourcesAndAppearsWhole) {
    // Nothing but the structure and its fork is left in the folder.
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Base.QZB", "Base.RSR"}));
    Handle p = Properties();
    ASSERT_NE(p, 0u);
    // With no tables yet, the properties are the bare header with no entries after it.
    ASSERT_EQ(TbxGetHandleSize(p), kPropertiesHeaderSize);
    EXPECT_EQ(WordAt(p, 0), 0);
    EXPECT_EQ(TbxDeref(p)[4], 12);
    EXPECT_EQ(TbxDeref(p)[5], 2);
    EXPECT_EQ(WordAt(p, kPropertiesCheckOffset), kPropertiesCheckValue);
    int32_t flush;
    std::memcpy(&flush, TbxDeref(p) + 44, 4);
    EXPECT_EQ(flush, 54000);
    EXPECT_EQ(WordAt(p, 68), 80);
    EXPECT_EQ(WordAt(p, 12 + 4), -1);
    struct Expected {
        FourCharCode type;
        int16_t id;
        int32_t size;
        int first; // the first byte, -1 not checked
    };
    // Resources of size 0 must still exist, so the handle is checked before the size. They carry
    // -1 because they have no first byte to compare.
    for (const Expected& e : {Expected{MakeFourCharCode("WNQZ"), 0, 0, -1}, Expected{MakeFourCharCode("Look"), 128, 1, 255},
                              Expected{MakeFourCharCode("PAQZ"), 0, 4, 0}, Expected{MakeFourCharCode("PAQZ"), 1, 4, 0},
                              Expected{MakeFourCharCode("DBPR"), 0, 16, 0xFF}, Expected{MakeFourCharCode("LIBA"), 0, 2, 0},
                              Expected{MakeFourCharCode("TPQZ"), 0, 0, -1}, Expected{MakeFourCharCode("LEQZ"), 0, 50, 0},
                              Expected{MakeFourCharCode("LiHe"), 0, 0, -1}}) {
        Handle h = GetResourceCurrentFile(e.type, e.id);
        ASSERT_NE(h, 0u) << e.type << e.id;
        EXPECT_EQ(TbxGetHandleSize(h), e.size) << e.type;
        // Works on a copy, so that unscrambling below leaves the loaded resource as it was.
        Bytes bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        // The users and groups are stored scrambled.
        if (e.type == MakeFourCharCode("PAQZ")) ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
        if (e.first >= 0) {
            EXPECT_EQ(bytes[0], e.first) << e.type;
        }
    }
    // The scheduler settings of kind 1 are in the fork.
    int16_t fork = TbxOpenResFile(PathOf("Base.RSR").c_str());
    ASSERT_GT(fork, 0);
    // Get1Resource searches only the current resource file, here the fork just opened, so a match
    // can't come from the structure file.
    Handle schd = TbxGet1Resource(MakeFourCharCode("schd"), 1);
    ASSERT_NE(schd, 0u);
    EXPECT_EQ(TbxGetHandleSize(schd), 26);
    TbxCloseResFile(fork);
    // A second creation at the same place refuses and changes nothing.
    Bytes before = [&] {
        std::ifstream in(PathOf("Base.QZB"), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(CreateStructureFile(&location), dupFNErr);
    std::ifstream in(PathOf("Base.QZB"), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), before);
}

TEST_F(StructureEditing, RenamingNeverReplacesAnotherFile) {
    std::ofstream(PathOf("a.txt")) << "a";
    std::ofstream(PathOf("b.txt")) << "b";
    FSSpec a = LocationOf("a.txt");
    // Three refusals in a row: a taken name, a name with a path in it, and the parent folder. The
    // fourth rename can succeed only if these left a.txt in place.
    EXPECT_EQ(TbxFSpRename(&a, P("b.txt")), dupFNErr);
    EXPECT_EQ(TbxFSpRename(&a, P("sub/c.txt")), bdNamErr);
    EXPECT_EQ(TbxFSpRename(&a, P("..")), bdNamErr);
    EXPECT_EQ(TbxFSpRename(&a, P("c.txt")), noErr);
    EXPECT_FALSE(std::filesystem::exists(PathOf("a.txt")));
    EXPECT_TRUE(std::filesystem::exists(PathOf("c.txt")));
    // The rename doesn't update the location record, so it still names a.txt, which is gone by
    // now.
    EXPECT_EQ(TbxFSpRename(&a, P("d.txt")), fnfErr);
}

TEST_F(StructureEditing, TablesStopAt254) {
    // Numbers are handed out in sequence from 1, so the loop counter is also the expected table
    // number.
    for (int t = 1; t <= 254; ++t)
        ASSERT_EQ(AddTable(("T" + std::to_string(t)).c_str()), t);
    int16_t table = 0;
    EXPECT_EQ(CreateTableResources(ref, P("Too many"), 0, 1, 0, 0, &table), kErrTooManyTables);
    // The refused 255th table must leave no trace: the count, the properties entries and the name
    // slots all still stand at 254.
    Handle p = Properties();
    EXPECT_EQ(WordAt(p, 0), 254);
    EXPECT_EQ(TbxGetHandleSize(p), kPropertiesHeaderSize + 254 * kPropertiesEntrySize);
    EXPECT_EQ(TbxGetHandleSize(GetResourceCurrentFile(kWNQZ, 0)), 254 * kTableNameSlotSize);
}

TEST_F(StructureEditing, ATableGetsItsNameEntryAndDefinition) {
    int16_t table = 0;
    ASSERT_EQ(CreateTableResources(ref, P("Hidden"), 0, 0, 30, 40, &table), noErr);
    ASSERT_EQ(table, 1);
    Handle p = Properties();
    // The 0 passed as the fourth argument asks for a hidden table, which is stored the other way
    // round, as an invisible byte of 1.
    EXPECT_EQ(TbxDeref(p)[kPropertiesHeaderSize + kPropertiesEntryInvisible], 1);
    Handle names = GetResourceCurrentFile(kWNQZ, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(names) + 1), TbxDeref(names)[0]), "Hidden");
    Handle d = Definition(1);
    ASSERT_NE(d, 0u);
    // A definition without fields ends exactly where the first field descriptor would begin.
    EXPECT_EQ(TbxGetHandleSize(d), kFieldDescriptorOffset);
    EXPECT_EQ(WordAt(d, kDefinitionTableNumber), 1);
    Handle tfqz = GetResourceCurrentFile(MakeFourCharCode("TFQZ"), WordAt(d, kDefinitionTFQZId));
    ASSERT_NE(tfqz, 0u);
    EXPECT_EQ(TbxGetHandleSize(tfqz), 6);
    Rect r;
    // The window rectangle takes 8 bytes at offset 14 of the definition, as top, left, bottom,
    // right. The position arguments come in the other order: 30 is the left edge and 40 the top,
    // so the bottom is 40 + 55 = 95.
    std::memcpy(&r, TbxDeref(d) + 14, 8);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 95);
    EXPECT_EQ(r.right, 30 + TbxStringWidth(P("Hidden")) + 35);
    // A subtable definition changes neither count nor names.
    int16_t id = 0;
    // With 1 as the third argument the call returns the resource id of the new definition and not
    // a table number, so the id can be looked up directly.
    ASSERT_EQ(CreateTableResources(ref, P("Lines"), 1, 1, 0, 0, &id), noErr);
    EXPECT_NE(GetResourceCurrentFile(kFIQZ, id), 0u);
    EXPECT_EQ(WordAt(Properties(), 0), 1);
}

TEST_F(StructureEditing, FieldsStopPast101AndSubtablesGetTheirOwnDefinition) {
    AddTable("People");
    int16_t field = 0;
    for (int f = 1; f <= 101; ++f) {
        // The third argument is the parent field: 0 adds to the table itself, another number adds
        // to the subtable which that field holds.
        ASSERT_EQ(CreateFieldInStructure(ref, 1, 0, P(("F" + std::to_string(f)).c_str()), kFieldLong, 0, 0,
                                         &field),
                  noErr);
        ASSERT_EQ(field, f);
    }
    EXPECT_EQ(CreateFieldInStructure(ref, 1, 0, P("F102"), kFieldLong, 0, 0, &field), kErrBadField);
    // Only table 1 exists at this point, so 2 lies just past the range and 0 just before it. Both
    // give the table error, not the field error.
    EXPECT_EQ(CreateFieldInStructure(ref, 2, 0, P("X"), kFieldLong, 0, 0, &field), kErrTooManyTables);
    EXPECT_EQ(CreateFieldInStructure(ref, 0, 0, P("X"), kFieldLong, 0, 0, &field), kErrTooManyTables);

    AddTable("Orders");
    ASSERT_EQ(CreateFieldInStructure(ref, 2, 0, P("Number"), kFieldLong, 0, 0, &field), noErr);
    ASSERT_EQ(CreateFieldInStructure(ref, 2, 0, P("Notes"), kFieldText, 0, 0, &field), noErr);
    ASSERT_EQ(CreateFieldInStructure(ref, 2, 0, P("Lines"), kFieldSubtableType, 0, 0, &field), noErr);
    ASSERT_EQ(field, 3);
    // Field 1 is a long and holds no subtable, so it can't be a parent. Field 3 below can, and
    // numbering in its subtable starts again at 1.
    EXPECT_EQ(CreateFieldInStructure(ref, 2, 1, P("X"), kFieldLong, 0, 0, &field), kErrNotSubtableField);
    ASSERT_EQ(CreateFieldInStructure(ref, 2, 3, P("Quantity"), kFieldInteger, 0, 0, &field), noErr);
    EXPECT_EQ(field, 1);
    Handle d = Definition(2);
    EXPECT_EQ(TbxDeref(d)[8], 1); // the text field
    EXPECT_EQ(TbxDeref(d)[9], 1); // the subtable field
    const uint8_t* number = FieldDescriptorOf(d, 1);
    EXPECT_EQ(WordAt(d, kFieldDescriptorOffset + kFieldIndexNumber), -1);
    EXPECT_EQ(WordAt(d, kFieldDescriptorOffset + 60), 0x4000);
    EXPECT_EQ(number[kFieldType], kFieldLong);
    // In a stored subtable field the flags word holds the FIQZ id of the subtable's definition.
    // Lines is field 3, so its descriptor lies two descriptor sizes past the first.
    Handle lines = GetResourceCurrentFile(kFIQZ, WordAt(d, kFieldDescriptorOffset + 2 * kFieldDescriptorSize + kFieldFlags));
    ASSERT_NE(lines, 0u);
    EXPECT_EQ(FieldCountOf(lines), 1);
    // The subtable's window sits 260 pixels right of its parent's.
    Rect parent, child;
    std::memcpy(&parent, TbxDeref(d) + 14, 8);
    std::memcpy(&child, TbxDeref(lines) + 14, 8);
    EXPECT_EQ(child.left, parent.left + 260);
    // The window fits three lines.
    EXPECT_EQ(parent.bottom, kStructureLineHeight * 3 + parent.top + kStructureTitleHeight + 14);
    // The record layout was computed: the long takes 4 bytes, the text none.
    EXPECT_EQ(WordAt(d, kDefinitionDataSize), 4 + 8);
}

TEST_F(StructureEditing, RelationsOnlyFromFieldsThatCarryThem) {
    AddTable("Orders");
    AddTable("Customers");
    int16_t field = 0;
    CreateFieldInStructure(ref, 1, 0, P("Customer"), kFieldLong, 0, 0, &field);
    CreateFieldInStructure(ref, 1, 0, P("Notes"), kFieldText, 0, 0, &field);
    CreateFieldInStructure(ref, 2, 0, P("Id"), kFieldLong, 0, 0, &field);
    // Each refusal breaks one condition: a text field as the source, a source field 3 that Orders
    // lacks, a target field 2 that Customers lacks, and a table 3 that doesn't exist.
    EXPECT_EQ(CreateRelationInStructure(ref, 1, 2, 2, 1), kErrBadField);
    EXPECT_EQ(CreateRelationInStructure(ref, 1, 3, 2, 1), kErrBadField);
    EXPECT_EQ(CreateRelationInStructure(ref, 1, 1, 2, 2), kErrBadField);
    EXPECT_EQ(CreateRelationInStructure(ref, 1, 1, 3, 1), kErrTooManyTables);
    ASSERT_EQ(CreateRelationInStructure(ref, 1, 1, 2, 1), noErr);
    Handle d = Definition(1);
    // The field was created with no flags, so both bits come from the relation: it makes its
    // source field indexed and asks for that index to be built.
    EXPECT_EQ(FieldFlagsOf(d, 1) & (kFieldIndexed | kFieldRebuildIndex), kFieldIndexed | kFieldRebuildIndex);
    EXPECT_EQ(WordAt(d, kFieldDescriptorOffset + kFieldRelatedTable), 2);
    EXPECT_EQ(WordAt(d, kFieldDescriptorOffset + kFieldRelatedField), 1);
}

TEST_F(StructureEditing, TheHotLinkFileHoldsEveryRecordWithItsListsOrIsDeleted) {
    // Two 134-byte records: the first with two subscribers and one 64-byte
    // entry, the second with no lists.
    Handle records = TbxNewHandleClear(2 * 134);
    Handle subscribers = TbxNewHandle(6), entries = TbxNewHandle(64);
    for (int i = 0; i < 6; ++i) TbxDeref(subscribers)[i] = uint8_t(0xA0 + i);
    for (int i = 0; i < 64; ++i) TbxDeref(entries)[i] = uint8_t(i);
    // first and second point straight into the block and are used until the end of the test, so
    // records must not be resized or disposed of before then.
    uint8_t* first = TbxDeref(records);
    // Multiplying by 7 gives neighbouring bytes different values, so a record written from a
    // shifted offset would not match.
    for (int i = 0; i < 2 * 134; ++i) first[i] = uint8_t(i * 7);
    // Writes as many bytes as the argument's type has, so the int16_t and Handle casts below
    // matter. A plain 0 would write an int and spill over the count that follows a record's handle
    // at 46 or 52.
    auto put = [](uint8_t* at, auto value) { std::memcpy(at, &value, sizeof value); };
    put(first + 46, subscribers);
    put(first + 50, int16_t(2));
    put(first + 52, entries);
    put(first + 56, int16_t(1));
    uint8_t* second = first + 134;
    put(second + 46, Handle(0));
    put(second + 50, int16_t(0));
    put(second + 52, Handle(0));
    put(second + 56, int16_t(0));
    gHotLinks.records = records;
    gHotLinks.count = 2;
    // WriteLksFile finds its target from this location: Base.lks beside Base.QZB. It points at a
    // member of the fixture, so it must be cleared before the test ends.
    StructureFileLocation = &location;
    // An older file is already there, so the test also shows that its content is replaced, not
    // extended.
    Write("Base.lks", Bytes{'o', 'l', 'd'});

    ASSERT_EQ(WriteLksFile(), noErr);
    // The file starts with the record count. Then comes each record's first 124 of 134 bytes,
    // followed directly by its subscribers and its entries. That makes 4 + 124 + 6 + 64 + 124 =
    // 322 bytes here.
    Bytes expected{2, 0, 0, 0};
    expected.insert(expected.end(), first, first + 124);
    expected.insert(expected.end(), TbxDeref(subscribers), TbxDeref(subscribers) + 6);
    expected.insert(expected.end(), TbxDeref(entries), TbxDeref(entries) + 64);
    expected.insert(expected.end(), second, second + 124);
    EXPECT_EQ(Read("Base.lks"), expected);

    // A record whose list is shorter than its count says fails half-way: no
    // file is left.
    put(second + 52, entries);
    // Three entries would need 3 * 64 = 192 bytes, but the handle holds 64.
    put(second + 56, int16_t(3));
    EXPECT_NE(WriteLksFile(), noErr);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Base.lks")));

    // The global list still refers to the handles below, so it is emptied before they are disposed
    // of.
    gHotLinks = HotLinkList{};
    StructureFileLocation = nullptr;
    TbxDisposeHandle(records);
    TbxDisposeHandle(subscribers);
    TbxDisposeHandle(entries);
}

TEST_F(StructureEditing, FinishingArrangesTheWindowsApartAndWritesTheFile) {
    int16_t field = 0;
    for (int t = 1; t <= 5; ++t) {
        // AddTable puts each table at the same position, so the windows start out on top of each
        // other and the arranging has to move them.
        AddTable(("Table" + std::to_string(t)).c_str());
        CreateFieldInStructure(ref, int16_t(t), 0, P("Id"), kFieldLong, 0, 0, &field);
        CreateFieldInStructure(ref, int16_t(t), 0, P("Link"), kFieldLong, 0, 0, &field);
    }
    // Tables 2 to 5 each point from Link to the Id of table 1, which gives the arranging one table
    // related to four others.
    for (int t = 2; t <= 5; ++t) ASSERT_EQ(CreateRelationInStructure(ref, int16_t(t), 2, 1, 1), noErr);
    ASSERT_EQ(FinishStructureEdits(ref), noErr);
    std::vector<Rect> windows;
    int16_t minLeft = 32767, minTop = 32767;
    for (int16_t t = 1; t <= 5; ++t) {
        Rect r;
        std::memcpy(&r, TbxDeref(Definition(t)) + 14, 8);
        minLeft = std::min(minLeft, r.left);
        minTop = std::min(minTop, r.top);
        // Two windows count as overlapping when they are less than 20 pixels apart on both axes.
        // If one ends at 200, another may start at 220 but not at 219, unless they are far enough
        // apart vertically.
        for (const Rect& o : windows)
            EXPECT_FALSE(r.left < o.right + 20 && o.left < r.right + 20 && r.top < o.bottom + 20 &&
                         o.top < r.bottom + 20)
                << "table " << t << " overlaps";
        windows.push_back(r);
    }
    // The leftmost and the topmost edge are each at 50, though they may belong to different
    // tables.
    EXPECT_EQ(minLeft, 50);
    EXPECT_EQ(minTop, 50);
    auto& calls = RecordedProgressCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "open Arranging the tables");
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(ProgressNesting(), 0);
    // What was arranged is on the disk: a fresh open reads it back.
    CloseResourceFile(ref);
    // The new reference replaces the closed one in the fixture, so TearDown closes the file that
    // is really open.
    ref = OpenResourceFile(&location);
    ASSERT_GT(ref, 0);
    Rect r;
    std::memcpy(&r, TbxDeref(Definition(1)) + 14, 8);
    EXPECT_EQ(r.left, windows[0].left);
    EXPECT_EQ(FieldCountOf(Definition(5)), 2);
}

// Users and groups made by hand: 112-byte user records and group records of
// 36 bytes plus 2 per member.
Handle UserRecord(const char* name, const char* startup) {
    Handle h = TbxNewHandleClear(kUserRecordSize);
    // The + 1 takes the length byte along with the characters, so the name is stored as a
    // length-prefixed string at offset 4.
    std::memcpy(TbxDeref(h) + 4, P(name), std::strlen(name) + 1);
    std::memcpy(TbxDeref(h) + kUserStartupMethodOffset, P(startup), std::strlen(startup) + 1);
    return h;
}
Handle GroupRecord(const char* name, std::vector<int16_t> members) {
    Handle h = TbxNewHandleClear(int32_t(kGroupRecordSize + 2 * members.size()));
    std::memcpy(TbxDeref(h), P(name), std::strlen(name) + 1);
    int16_t n = int16_t(members.size());
    std::memcpy(TbxDeref(h) + 32, &n, 2);
    // The word at 32 is the member count and the numbers follow the fixed part, so two members
    // make 36 + 4 = 40 bytes. An empty vector may have no data pointer, so nothing is copied for
    // it.
    if (n) std::memcpy(TbxDeref(h) + kGroupRecordSize, members.data(), 2 * members.size());
    return h;
}

class UsersAndGroups : public StructureEditing {
protected:
    void TearDown() override {
        // The tables are global, so they are emptied here, or the next test would start with this
        // one's users.
        ClearUserGroupTables();
        ResetErrorReporting();
        StructureEditing::TearDown();
    }
    // The stored table, unscrambled.
    Bytes Stored(int16_t id) {
        Handle h = GetResourceCurrentFile(MakeFourCharCode("PAQZ"), id);
        Bytes bytes = h ? Bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : Bytes();
        // The same call scrambles and unscrambles, so Stored and Place can both use it. A missing
        // resource gives an empty result.
        ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
        return bytes;
    }
    // Stores the bytes, scrambled, as the first table.
    void Place(Bytes bytes) {
        ScrambleWithKeyOf(bytes.data(), int32_t(bytes.size()), nullptr);
        Handle h = GetResourceCurrentFile(MakeFourCharCode("PAQZ"), 0);
        // Resizing can move the block, so the pointer is taken only afterwards, for the copy.
        TbxSetHandleSize(h, int32_t(bytes.size()));
        std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    }
};

TEST_F(UsersAndGroups, StoredTablesReadBackWithShortStartupNamesPadded) {
    UserGroupTables& t = GetUserGroupTables();
    t.users = {UserRecord("Designer", "abc"), UserRecord("Administrator", "")};
    // A field whose first byte is no short length (0xFF) is not padded.
    Handle salted = UserRecord("Guest", "");
    for (int i = 0; i < 16; ++i) TbxDeref(salted)[kUserStartupMethodOffset + i] = uint8_t(0xFF - i);
    t.users.push_back(salted);
    t.groups = {GroupRecord("Nobody", {}), GroupRecord("Staff", {1, 2})};
    t.secondUsers = {UserRecord("Second", "x")};
    // With a fixed seed the random padding can be predicted: the same seed is set again below and
    // the same draws are repeated.
    TbxSetRandomSeed(77);
    StoreUsersAndGroups(1);
    // The padding is the generator's next 12 draws.
    TbxSetRandomSeed(77);
    uint8_t expected[12];
    for (uint8_t& b : expected) b = uint8_t(TbxRandom());
    Bytes main = Stored(0);
    // The 6 bytes are a two-byte marker and two counts of two bytes each. Each group is preceded
    // by its member count, so the total is 6 + 336 + 38 + 42 = 422. The second users are not part
    // of this table.
    ASSERT_EQ(main.size(), size_t(6 + 3 * kUserRecordSize + (2 + 36) + (2 + 40)));
    EXPECT_EQ(main[0], 0xA0);
    EXPECT_EQ(main[1], 0xA0);
    const uint8_t* first = main.data() + 6;
    // The startup field has 16 bytes. "abc" takes 4 with its length byte, so the padding fills the
    // other 12.
    EXPECT_EQ(Bytes(first + kUserStartupMethodOffset + 4, first + kUserStartupMethodOffset + 16),
              Bytes(expected, expected + 12));
    // The group without members is a count of 0 and 36 bytes.
    const uint8_t* nobody = main.data() + 6 + 3 * kUserRecordSize;
    EXPECT_EQ(nobody[0] | nobody[1], 0);
    EXPECT_EQ(nobody[2], 6); // its name's length
    // Emptied first, so that what is checked below can only come from the stored resources.
    ClearUserGroupTables();
    LoadUsersAndGroupsFromStructure(1);
    ASSERT_EQ(t.users.size(), 3u);
    ASSERT_EQ(t.groups.size(), 2u);
    ASSERT_EQ(t.secondUsers.size(), 1u);
    EXPECT_EQ(t.errorMark, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(t.users[0]) + 5), 8), "Designer");
    // The padding leaves the length byte alone, so the name still reads as three characters.
    EXPECT_EQ(TbxDeref(t.users[0])[kUserStartupMethodOffset], 3);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(TbxDeref(t.users[2])[kUserStartupMethodOffset + i], uint8_t(0xFF - i));
    EXPECT_EQ(TbxGetHandleSize(t.groups[0]), kGroupRecordSize);
    ASSERT_EQ(TbxGetHandleSize(t.groups[1]), kGroupRecordSize + 4);
    int16_t member;
    std::memcpy(&member, TbxDeref(t.groups[1]) + kGroupRecordSize + 2, 2);
    EXPECT_EQ(member, 2);
    // User numbers start at 1, while the vector starts at 0.
    EXPECT_EQ(GetUserRecord(1), t.users[0]);
}

TEST_F(UsersAndGroups, OlderRecordsAreConvertedAndDamagedOrMissingOnesLeaveTheMark) {
    // Two 96-byte users without the marker: counts 2 and 0.
    Bytes old(4 + 2 * kOldUserRecordSize, 0);
    old[0] = 2;
    for (int u = 0; u < 2; ++u) {
        uint8_t* r = old.data() + 4 + u * kOldUserRecordSize;
        // A one-letter name, A or B, and then markers in the first byte of the record's tail and
        // in its last byte, to show where conversion puts them.
        r[4] = 1;
        r[5] = uint8_t('A' + u);
        r[68] = 0x11;
        r[95] = 0x22;
    }
    Place(old);
    LoadUsersAndGroupsFromStructure(1);
    UserGroupTables& t = GetUserGroupTables();
    ASSERT_EQ(t.users.size(), 2u);
    EXPECT_EQ(TbxGetHandleSize(t.users[1]), kUserRecordSize);
    EXPECT_EQ(TbxDeref(t.users[1])[5], 'B');
    // Conversion inserts 16 zero bytes at offset 68 and moves the tail up: 68 goes to 84 and 95 to
    // 111, which turns 96 bytes into 112.
    EXPECT_EQ(TbxDeref(t.users[1])[84], 0x11);
    EXPECT_EQ(TbxDeref(t.users[1])[111], 0x22);
    EXPECT_EQ(TbxDeref(t.users[1])[68], 0);
    // Stored again they are 112-byte records after the marker.
    StoreUsersAndGroups(1);
    EXPECT_EQ(Stored(0).size(), size_t(6 + 2 * kUserRecordSize));

    // Counts that pass the data, and then no resource at all.
    const std::vector<Bytes> damaged = {{0xA0, 0xA0, 0, 5, 0, 0}, {0, 0, 0, 1, 0, 9}, {0x7F}};
    for (const Bytes& bytes : damaged) {
        Place(bytes);
        LoadUsersAndGroupsFromStructure(1);
        EXPECT_EQ(t.errorMark, 1);
        EXPECT_TRUE(t.users.empty());
        EXPECT_TRUE(t.groups.empty());
    }
    Handle h = GetResourceCurrentFile(MakeFourCharCode("PAQZ"), 0);
    // Removing the resource detaches its handle from the file, which leaves it to the test to
    // dispose of. The order can't be swapped.
    RemoveResource(h);
    TbxDisposeHandle(h);
    LoadUsersAndGroupsFromStructure(1);
    EXPECT_EQ(t.errorMark, 1);
    EXPECT_TRUE(t.users.empty());
}

// Prepares Orders with a long field and a subtable, Customers with an Id field, and a relation
// between them. Loaded definitions go into the global gStructure, so TearDown resets it while the
// file is still open.
class TableDefinitionLoading : public StructureEditing {
protected:
    void SetUp() override {
        StructureEditing::SetUp();
        int16_t field = 0;
        AddTable("Orders");
        AddTable("Customers");
        CreateFieldInStructure(ref, 1, 0, P("Customer"), kFieldLong, 0, 0, &field);
        CreateFieldInStructure(ref, 1, 0, P("Lines"), kFieldSubtableType, 0, 0, &field);
        CreateFieldInStructure(ref, 1, 2, P("Quantity"), kFieldInteger, 0, 0, &field);
        CreateFieldInStructure(ref, 2, 0, P("Id"), kFieldLong, 0, 0x0800, &field);
        ASSERT_EQ(CreateRelationInStructure(ref, 1, 1, 2, 1), noErr);
    }
    void TearDown() override {
        ResetStructureState();
        ResetErrorReporting();
        StructureEditing::TearDown();
    }
    // Gives the resource id, which the loading call takes, where Definition gives the handle.
    int16_t DefinitionId(int16_t table) { return WordAt(Properties(), kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1)); }
};

TEST_F(TableDefinitionLoading, DefinitionsLoadWithTheirSubtablesAndRelatedFieldsAreMarked) {
    uint8_t* customer = FieldDescriptorOf(Definition(1), 1);
    uint16_t flags = uint16_t(FieldFlagsOf(Definition(1), 1) | kFieldAutomaticMany | kFieldDeletionControl);
    // Changes the resource in memory before it is loaded, so the loaded definition starts with the
    // two extra relation bits.
    std::memcpy(customer + kFieldFlags, &flags, 2);
    for (int16_t t = 1; t <= 2; ++t) {
        TableDescriptor descriptor;
        ASSERT_TRUE(LoadTableDefinitionTree(&descriptor.definition, DefinitionId(t)));
        gStructure.tables.push_back(descriptor);
    }
    Handle orders = GetTableDefinition(1);
    // The number read from a loaded definition is 0 for table 1, although the word stored in the
    // file is 1.
    EXPECT_EQ(TableNumberOf(orders), 0);
    Handle lines;
    // Once loaded, the descriptor holds a 4-byte handle to the subtable's own definition, so the
    // tree can be followed without going back to resource ids.
    std::memcpy(&lines, FieldDescriptorOf(orders, 2) + kFieldSubtable, 4);
    ASSERT_TRUE(TbxIsValidHandle(lines));
    EXPECT_EQ(FieldCountOf(lines), 1);
    Handle tfqz;
    std::memcpy(&tfqz, TbxDeref(orders) + kDefinitionTFQZHandle, 4);
    EXPECT_EQ(TbxGetHandleSize(tfqz), 6);
    MarkRelatedFields();
    uint16_t id = FieldFlagsOf(GetTableDefinition(2), 1);
    // Id was created with 0x0800. After marking, that bit must be gone while 0x0010 and the unique
    // bit are set, so the mask tests all three at once.
    EXPECT_EQ(id & (0x0010 | kFieldUnique | 0x0800), 0x0010 | kFieldUnique);
    // Without the automatic-many bit the mark goes again.
    flags = uint16_t(flags & ~kFieldAutomaticMany);
    std::memcpy(FieldDescriptorOf(orders, 1) + kFieldFlags, &flags, 2);
    MarkRelatedFields();
    EXPECT_EQ(FieldFlagsOf(GetTableDefinition(2), 1) & 0x0010, 0);
}

TEST_F(TableDefinitionLoading, DefinitionsThatDoNotHoldWhatTheyClaimAreRefused) {
    Handle out = 0;
    EXPECT_FALSE(LoadTableDefinitionTree(&out, 999));
    EXPECT_EQ(gStructure.OpenFailed, 1);
    // The flag is cleared by hand after each refusal, so the next check sees a new failure and not
    // the old one.
    gStructure.OpenFailed = 0;
    // A subtable field whose id leads back to its own table.
    Handle orders = Definition(1);
    int16_t own = DefinitionId(1);
    int16_t subtableId = WordAt(orders, kFieldDescriptorOffset + kFieldDescriptorSize + kFieldFlags);
    // Field 2 now names the definition it belongs to, so following it would lead from table 1 back
    // to table 1 without end. The real id was saved above to be put back.
    std::memcpy(FieldDescriptorOf(orders, 2) + kFieldFlags, &own, 2);
    EXPECT_FALSE(LoadTableDefinitionTree(&out, own));
    EXPECT_EQ(gStructure.OpenFailed, 1);
    gStructure.OpenFailed = 0;
    std::memcpy(FieldDescriptorOf(orders, 2) + kFieldFlags, &subtableId, 2);
    // A field count past the definition's size.
    int16_t many = 40;
    // The field count is the first word of a definition. Customers has one descriptor, so 40 would
    // reach far past the end of its handle.
    std::memcpy(TbxDeref(Definition(2)), &many, 2);
    EXPECT_FALSE(LoadTableDefinitionTree(&out, DefinitionId(2)));
    EXPECT_EQ(out, 0u);
    // With its subtable id restored, table 1 loads again, so the earlier refusal did no lasting
    // damage to its resources.
    EXPECT_TRUE(LoadTableDefinitionTree(&out, own));
}

} // namespace
