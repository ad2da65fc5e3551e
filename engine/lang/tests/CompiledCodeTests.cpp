// The compiled-code manager over resources the builder lays out: loading and
// the entry table, relocation and purge, the selectors, the compiled
// variables and the conversion of parameters.
#include "engine/lang/tests/CompiledFixture.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

using namespace compiled;

namespace {

constexpr FourCharCode kCode = MakeFourCharCode("MX86");


// Returns a copy, so a snapshot taken before relocation stays as it was when the handle's bytes
// are patched in place.
std::vector<uint8_t> BytesOf(Handle h) { return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)); }

class CompiledCode : public CompiledFixture {};

TEST_F(CompiledCode, LoadingLaysOutTheImageHeaderAndEntryTable) {
    TestCompiledImage image = StandardCompiledImage();
    ASSERT_EQ(Load(image, 77), 0);
    uint8_t* header = HeaderCopy();
    ASSERT_NE(header, nullptr);
    // The header copy sits 512 bytes into its block. The image fills the block's start, and
    // interprocess variables and the tolerance are reached at negative offsets from the header.
    const uint8_t* block = header - 512;
    EXPECT_EQ(std::vector<uint8_t>(block, block + 100), image.image) << "the image's bytes from the block's start";
    // 47 runtime entries come first and 3 segments follow, so the table has indexes 0 to 49 and
    // segment n uses entry 46 + n.
    EXPECT_EQ(LongAt(header + 0), 47);
    EXPECT_EQ(LongAt(header + 4), 3);
    EXPECT_EQ(LongAt(header + kLoadArgument), 77);
    EXPECT_EQ(uint32_t(LongAt(header + kEntryTableAddress)), gCompiled.headerCopy + 64);
    // The flags address is the table address plus 4, the same distance as the short read at entry
    // + 4 below.
    EXPECT_EQ(uint32_t(LongAt(header + kEntryFlagsAddress)), gCompiled.headerCopy + 68);
    EXPECT_EQ(LongAt(header + kInterprocessTableHandle), int32_t(gCompiled.interprocessTable));
    double tolerance;
    // The double lies 12 bytes before the header, a place that need not be aligned for it, so it
    // is copied out and not read through a cast pointer.
    std::memcpy(&tolerance, header - 12, 8);
    EXPECT_EQ(tolerance, 1e-6);
    for (int32_t i = 0; i < 47; ++i) {
        const uint8_t* entry = EntryAt(i);
        // Entry 46 is the exception: it holds the address of runtime entry 0 instead of one of its
        // own.
        EXPECT_EQ(EntryCodeAddress(entry), RuntimeEntryAddress(i == 46 ? 0 : i)) << i;
        EXPECT_EQ(ShortAt(entry + 4), 1) << i;
        EXPECT_EQ(ShortAt(entry + 6), 0) << i;
    }
    // Segment entries start at the stub. The later tests compare with that address to tell whether
    // a segment is loaded.
    for (int32_t i = 47; i < 50; ++i) {
        const uint8_t* entry = EntryAt(i);
        EXPECT_EQ(EntryCodeAddress(entry), StubAddress());
        EXPECT_EQ(ShortAt(entry + 4), 0);
        EXPECT_EQ(ShortAt(entry + 6), 0);
    }
    EXPECT_EQ(EntryAt(50), nullptr);
    EXPECT_EQ(RuntimeEntryOfAddress(EntryCodeAddress(EntryAt(45))), 45);
    EXPECT_EQ(RuntimeEntryOfAddress(StubAddress()), -1);
    EXPECT_EQ(CompiledModeWord, 0) << "loading switches nothing on";
    EXPECT_EQ(CompiledCallbackPointer, nullptr);
}

TEST_F(CompiledCode, ALoadWithoutItsHeaderOrInterprocessTableIsRefusedWithNothingKept) {
    struct Case {
        const char* what;
        FourCharCode type;
        int16_t id;
    } cases[] = {{"no 'MX86' 0", kCode, 0}, {"no 'VART' 0", MakeFourCharCode("VART"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<TestResource> all = BuildCompiledResources(StandardCompiledImage());
        std::erase_if(all, [&](const TestResource& r) { return r.type == c.type && r.id == c.id; });
        resources.Install(all);
        // Counted after the install, so the comparison below shows only handles that the refused
        // load made and did not give back.
        const int32_t handles = TbxLiveHandleCount();
        EXPECT_EQ(Call(kCompiledLoad).code, -1);
        EXPECT_FALSE(CompiledCodeLoaded());
        EXPECT_FALSE(ArenaExists());
        EXPECT_EQ(TbxLiveHandleCount(), handles);
        // The header resource is present only in the 'VART' case. There the refused load must
        // leave it unlocked as well as free its own handles.
        if (Handle header = FindResourceHandle(kCode, 0)) {
            EXPECT_EQ(TbxHGetState(header) & kHandleLockedBit, 0);
        }
    }
}

TEST_F(CompiledCode, TheSegmentMapIsTakenOnlyOnceTheDatabaseIsOpen) {
    TestCompiledImage image = StandardCompiledImage();
    // The position in the map is the segment and the value is the method. Method 3 stands first,
    // so it is segment 1; method 1 stands second, so it is segment 2; method 9 is absent and gives
    // 0.
    image.segmentMap = {3, 1, 2};
    gDatabase.databaseOpened = 0;
    ASSERT_EQ(Load(image), 0);
    EXPECT_EQ(gCompiled.segmentMap, 0);
    EXPECT_EQ(SegmentOfMethod(3), 3) << "without a map a segment is its method";
    gDatabase.databaseOpened = 1;
    ASSERT_EQ(Load(image), 0);
    ASSERT_NE(gCompiled.segmentMap, 0);
    EXPECT_EQ(FindResourceHandle(MakeFourCharCode("CRCM"), 0), 0) << "detached from its file";
    EXPECT_EQ(SegmentOfMethod(3), 1);
    EXPECT_EQ(SegmentOfMethod(1), 2);
    EXPECT_EQ(SegmentOfMethod(9), 0);
    // Method 3 runs segment 1, whose resource is 'MX86' 3.
    CompiledCall().method = 3;
    Call(kCompiledRunMethod);
    EXPECT_NE(EntryCodeAddress(EntryAt(47)), StubAddress());
    // The entry's address is traced back to its owner: the 32-bit reference becomes a pointer, and
    // the pointer gives the handle it lies in.
    EXPECT_EQ(FindResourceHandle(kCode, 3), TbxRecoverHandle(CompiledStorageAt(EntryCodeAddress(EntryAt(47)), 1)));
}

TEST_F(CompiledCode, RelocationPatchesTheCopyOnceAndAPurgeGivesTheBytesBack) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    Handle first = FindResourceHandle(kCode, 1);
    Handle second = FindResourceHandle(kCode, 2);
    // Both snapshots must be taken before the first relocation, because the code is patched inside
    // these same handles.
    const std::vector<uint8_t> firstBytes = BytesOf(first), secondBytes = BytesOf(second);
    ASSERT_EQ(RelocateCompiledCode(47), first);
    const uint32_t base = EntryCodeAddress(EntryAt(47));
    const uint8_t* copy = CompiledStorageAt(base, uint32_t(firstBytes.size()));
    ASSERT_NE(copy, nullptr);
    const size_t size = firstBytes.size();
    // The last four bytes are a trailer: a mark, which reads 0xFEFD in the relocated copy, and
    // then a count. The count of 3 matches the three places checked below.
    EXPECT_EQ(ShortAt(copy + size - 4), int16_t(0xFEFD));
    EXPECT_EQ(ShortAt(copy + size - 2), 3) << "the count is kept";
    // The patched long starts one byte after offset o and grows by base + o - 1. For o = 12 the
    // long at byte 13 gains base + 11.
    for (int32_t o : {3, 12, 20})
        EXPECT_EQ(uint32_t(LongAt(copy + o + 1)), uint32_t(LongAt(firstBytes.data() + o + 1)) + base + uint32_t(o) - 1) << o;
    // Bytes 0 to 3 end just before the first patched long, which for o = 3 starts at byte 4.
    EXPECT_EQ(std::memcmp(copy, firstBytes.data(), 4), 0) << "bytes beside the patched longs stay";
    // The running code is the resource's own handle, not a second block. It has to stay locked
    // while loaded, because the entry and the patched longs hold addresses that a move would make
    // wrong.
    EXPECT_EQ(TbxRecoverHandle(copy), first);
    EXPECT_NE(TbxHGetState(first) & kHandleLockedBit, 0);
    // A second call finds it loaded: nothing is patched again.
    const std::vector<uint8_t> relocated(copy, copy + size);
    ASSERT_EQ(RelocateCompiledCode(47), first);
    // Adding the base a second time would spoil each patched address, so the bytes must equal
    // those left by the first call.
    EXPECT_EQ(std::vector<uint8_t>(copy, copy + size), relocated);
    // A segment stored relocated is taken as it is.
    ASSERT_EQ(RelocateCompiledCode(48), second);
    const uint8_t* stored = CompiledStorageAt(EntryCodeAddress(EntryAt(48)), uint32_t(secondBytes.size()));
    EXPECT_EQ(std::vector<uint8_t>(stored, stored + secondBytes.size()), secondBytes);

    // With argument 0 no segment is kept for being among the first, so both loaded ones go.
    CompiledCall().argument = 0;
    Call(kCompiledPurge);
    EXPECT_EQ(EntryCodeAddress(EntryAt(47)), StubAddress());
    EXPECT_EQ(EntryCodeAddress(EntryAt(48)), StubAddress());
    // The resource stays in memory after the purge, and a later load starts from these bytes.
    // Addresses made for the old base must therefore not remain in them.
    EXPECT_EQ(BytesOf(first), firstBytes) << "the relocation is undone";
    EXPECT_EQ(BytesOf(second), secondBytes) << "what the loader did not patch it does not unpatch";
    EXPECT_EQ(TbxHGetState(first) & kHandleLockedBit, 0);
    EXPECT_TRUE(gCompiled.segments.empty());
}

TEST_F(CompiledCode, APurgeSparesKeptBusyAndMissingSegments) {
    TestCompiledImage image = StandardCompiledImage();
    image.keptSegments = 1;
    // Segments 1 and 2 keep their own resource numbers. Segment 3 is sent to number 44, so its
    // load has to fail.
    image.segmentMap = {1, 2, 44};
    ASSERT_EQ(Load(image), 0);
    ASSERT_NE(RelocateCompiledCode(47), 0);
    ASSERT_NE(RelocateCompiledCode(48), 0);
    EXPECT_EQ(RelocateCompiledCode(49), 0) << "segment 3's resource 44 is missing";
    EXPECT_EQ(EntryCodeAddress(EntryAt(49)), StubAddress());
    // A failed load must leave the count at 0, since a purge passes over an entry whose count is
    // not 0.
    EXPECT_EQ(EntryBusyCount(EntryAt(49)), 0);
    CompiledCall().argument = int32_t(kCompiledKeepFirstSegments);
    Call(kCompiledPurge);
    EXPECT_NE(EntryCodeAddress(EntryAt(47)), StubAddress()) << "the first (header field 8) segments stay";
    EXPECT_EQ(EntryCodeAddress(EntryAt(48)), StubAddress());
    // A segment being loaded is not purged.
    ASSERT_NE(RelocateCompiledCode(48), 0);
    SetEntryBusyCount(EntryAt(48), 1);
    // Without the keep request the first segment goes too, so the busy count is all that holds the
    // second one back.
    CompiledCall().argument = 0;
    Call(kCompiledPurge);
    EXPECT_EQ(EntryCodeAddress(EntryAt(47)), StubAddress());
    EXPECT_NE(EntryCodeAddress(EntryAt(48)), StubAddress());
    SetEntryBusyCount(EntryAt(48), 0);
}

TEST_F(CompiledCode, SelectorsAnswerAsTheTableSays) {
    // The hash is asked for before the load, as it needs no compiled code.
    EXPECT_EQ(Call(kCompiledNameHash, "AB").result, 1304u);
    TestCompiledImage image = StandardCompiledImage();
    ASSERT_EQ(Load(image), 0);
    EXPECT_EQ(Call(kCompiledVersion).result, 30u);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    // Names: process variables from the process block, interprocess ones
    // from the header copy.
    const uint32_t block = CompiledReferenceOf(CompiledProcessBlock);
    EXPECT_EQ(Call(kCompiledProcessVariable, "VCOUNT").result, block + 32);
    // GTOTAL is an interprocess variable, so the lookup among process variables answers 0, which
    // stands for not found.
    EXPECT_EQ(Call(kCompiledProcessVariable, "GTOTAL").result, 0u);
    EXPECT_EQ(Call(kCompiledProcessVariable, "").result, 0u);
    EXPECT_EQ(Call(kCompiledInterprocessVariable, "GTOTAL").result, gCompiled.headerCopy - 200);
    // Sizes and names by address.
    CompiledCall().result = gCompiled.headerCopy - 120;
    // The address goes in through the result field and the size comes back through argument.
    EXPECT_EQ(Call(kCompiledVariableSize).argument, 20);
    CompiledCall().result = block + 64;
    EXPECT_EQ(Call(kCompiledVariableSize).argument, 10);
    CompiledCall().result = block + 65;
    // An address one byte past a variable's start does not match that variable; the answer is -1,
    // not the size of what surrounds it.
    EXPECT_EQ(Call(kCompiledVariableSize).argument, -1);
    // Names come back as a length byte followed by the characters, so 256 bytes hold even the
    // longest.
    uint8_t name[256];
    CompiledCall().name = name;
    CompiledCall().result = block + 48;
    Call(kCompiledVariableName);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "VTEXT");
    // The header's own address belongs to no variable, so the name comes back with length 0.
    CompiledCall().result = gCompiled.headerCopy;
    Call(kCompiledVariableName);
    EXPECT_EQ(name[0], 0);
    // The current method: only with range checking and a name set.
    uint8_t* processBlock = CurrentProcessBlock();
    // The name is written over the image's first bytes because the process block holds it as a
    // 32-bit reference, which an ordinary local array would not have.
    uint8_t* methodName = CompiledStorageAt(gCompiled.image, 8);
    const uint8_t marked[] = {0x84, 'M', 'a', 'i', 'n'};
    std::memcpy(methodName, marked, sizeof marked);
    const uint32_t nameRef = gCompiled.image;
    std::memcpy(processBlock + kBlockMethodName, &nameRef, 4);
    const int32_t position = 17;
    std::memcpy(processBlock + kBlockPosition, &position, 4);
    CompiledCall().name = name;
    EXPECT_EQ(Call(kCompiledCurrentMethod).result, 0u);
    EXPECT_EQ(name[0], 0);
    SetHeaderField(kHeaderFlags, int32_t(kRangeCheckingBit));
    // 0x1E is the 30 answered before; the range-checking flag adds bit 31 to it.
    EXPECT_EQ(Call(kCompiledVersion).result, 0x8000001Eu);
    CompiledCall().name = name;
    EXPECT_EQ(Call(kCompiledCurrentMethod).result, 17u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Main") << "bit 7 of the length dropped";
    // The stop request marks the process block.
    Call(kCompiledStopMethod);
    // The request only sets a byte here. A new block has 0 in it, as the next test checks.
    EXPECT_EQ(processBlock[kBlockAbort], 1);
}

TEST_F(CompiledCode, AProcessBlockIsMadeAndFreed) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    const int live = ArenaLiveBlocks();
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    uint8_t* block = CurrentProcessBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(LongAt(block + kBlockStackLimit), 10240);
    EXPECT_EQ(block[kBlockAbort], 0);
    // The block begins 64 bytes into its arena area, so the field holds the area's start and not
    // the block's own address.
    EXPECT_EQ(uint32_t(LongAt(block + kBlockOwn)), CompiledReferenceOf(block) - 64) << "the area that holds it";
    EXPECT_EQ(HeaderField(kProcessTableHandle), int32_t(FindResourceHandle(MakeFourCharCode("VART"), 1)));
    EXPECT_EQ(ArenaLiveBlocks(), live + 1);
    Call(kCompiledProcessEnd);
    EXPECT_EQ(CompiledProcessBlock, nullptr);
    EXPECT_EQ(ArenaLiveBlocks(), live);
    // Without 'VART' 1 the process gets no block.
    Handle processTable = FindResourceHandle(MakeFourCharCode("VART"), 1);
    RemoveResourceById(MakeFourCharCode("VART"), 1, 1);
    EXPECT_EQ(Call(kCompiledProcessStart).code, -1);
    EXPECT_EQ(CompiledProcessBlock, nullptr);
    AddResource(processTable, MakeFourCharCode("VART"), 1);
}

TEST_F(CompiledCode, VariablesStartByTheirTypeAndGiveBackWhatTheyHold) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    const uint8_t* total = Variable("GTOTAL", true);
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total[0], kRealValue);
    EXPECT_EQ(total[1], 3);
    const uint8_t* list = Variable("GLIST", true);
    EXPECT_EQ(list[0], kUndefinedValue) << "an array is undefined until the code sizes it";
    // Although the value is undefined, the record already names its array type at byte 2, so the
    // kind of array is known before it has elements.
    EXPECT_EQ(list[2], kLongArray);
    EXPECT_EQ(ShortAt(list + 4), 10);
    const uint8_t* string = Variable("GS", true);
    EXPECT_EQ(string[0], kStringValue);
    EXPECT_EQ(ShortAt(string + 2), 20);
    const uint8_t* picture = Variable("GPICTURE", true);
    EXPECT_EQ(picture[1], 1) << "owned: the shared argument, interprocess";
    // Owned variables have a long just in front of the record, at offset -4, which starts at -1.
    // Byte 1 of the record is 1 for the interprocess one and 0 for the process one.
    EXPECT_EQ(LongAt(picture - 4), -1);
    const uint8_t* owned = Variable("VOWNED", false);
    EXPECT_EQ(owned[1], 0) << "owned: the shared argument, process";
    EXPECT_EQ(LongAt(owned - 4), -1);

    // Text, picture, BLOB and array storage is freed with the variables.
    const int32_t before = TbxLiveHandleCount();
    uint8_t* text = Variable("VTEXT", false);
    // The test plants real handles in the records, each where its type keeps one: offset 4 for a
    // text, offset 6 for a picture or a BLOB.
    Handle characters = TbxNewHandle(3);
    std::memcpy(text + 4, &characters, 4);
    uint8_t* picture2 = Variable("GPICTURE", true);
    Handle pict = TbxNewHandle(10);
    std::memcpy(picture2 + 6, &pict, 4);
    uint8_t* blob = Variable("GBLOB", true);
    Handle data = TbxNewHandle(10);
    std::memcpy(blob + 6, &data, 4);
    uint8_t* longs = Variable("GLIST", true);
    TypedValue array{};
    array.type = kUndefinedValue;
    DeclareArray(&array, kLongValue, 4, true, 0);
    // The bytes copied include the array's handle, so the compiled variable owns the storage from
    // here and the local value must not free it.
    std::memcpy(longs, &array, kShortValueSize);
    EXPECT_EQ(TbxLiveHandleCount(), before + 4);
    Call(kCompiledProcessEnd);
    // VTEXT is the only process variable among the four, so ending the process frees one handle.
    // The picture, the BLOB and the array are interprocess and last until the unload.
    EXPECT_EQ(TbxLiveHandleCount(), before + 3);
    Call(kCompiledUnload);
    EXPECT_EQ(TbxLiveHandleCount(), before);
    EXPECT_FALSE(ArenaExists());
}

TEST_F(CompiledCode, ParametersConvertToTheDeclaredTypes) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    // A slot is 260 bytes with the type at 0. Numbers start at 2; a text has its length at 2 and
    // its handle at 4; a string has its length at 4 and its characters from 5, which leaves room
    // for 255.
    auto slot = [](uint8_t type) {
        std::vector<uint8_t> s(260, 0);
        s[0] = type;
        return s;
    };
    auto real = [&](double x) {
        auto s = slot(kRealValue);
        std::memcpy(s.data() + 2, &x, 8);
        return s;
    };
    auto number = [&](uint8_t type, int32_t n) {
        auto s = slot(type);
        std::memcpy(s.data() + 2, &n, 4);
        return s;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> value;
        // The high byte is the declared type: 0x01 real, 0x02 text, 0x09 long, 0x0B time, 0x18
        // string. For a string the low byte is the longest length, so 0x1808 allows 8 characters.
        uint16_t declared;
        bool accepted;
        uint8_t type;
        // asLong is compared for longs and times, asReal for reals. For other types neither is
        // looked at, such as the 1 in the integer row.
        int32_t asLong;
        double asReal;
    };
    // Halves behave as floor(x + 0.5): 2.5 gives 3 and -2.5 gives -2, where rounding away from
    // zero would give -3.
    const Case cases[] = {
        {"a real for a long is rounded", real(2.5), 0x0900, true, kLongValue, 3, 0},
        {"halves round upward", real(-2.5), 0x0900, true, kLongValue, -2, 0},
        {"a real for a time", real(59.4), 0x0B00, true, kTimeValue, 59, 0},
        {"a long for a real", number(kLongValue, 7), 0x0100, true, kRealValue, 0, 7},
        {"a time for a real", number(kTimeValue, 9), 0x0100, true, kRealValue, 0, 9},
        {"a long for a time", number(kLongValue, 5), 0x0B00, true, kTimeValue, 5, 0},
        {"a time for a long", number(kTimeValue, 6), 0x0900, true, kLongValue, 6, 0},
        {"the same type", number(kLongValue, 4), 0x0900, true, kLongValue, 4, 0},
        {"an integer as it is", number(kIntegerValue, 1), 0x0900, true, kIntegerValue, 1, 0},
        {"an eight-byte value as it is", slot(25), 0x0100, true, 25, 0, 0},
        {"types 26 to 29 as they are", slot(29), 0x0100, true, 29, 0, 0},
        {"above 30 as they are", slot(32), 0x0100, true, 32, 0, 0},
        {"a date for a long", slot(kDateValue), 0x0900, false, kDateValue, 0, 0},
        {"a BLOB for a real", slot(kBlobValue), 0x0100, false, kBlobValue, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Conversion rewrites the slot in place, so each case works on a copy of its own.
        std::vector<uint8_t> value = c.value;
        uint8_t* converted = nullptr;
        std::vector<uint32_t> temporaries;
        EXPECT_EQ(ConvertCompiledArgument(value.data(), c.declared, &converted, &temporaries), c.accepted);
        // This is checked for refused cases too: a value that cannot be converted keeps its type.
        EXPECT_EQ(value[0], c.type);
        if (!c.accepted) continue;
        // For these types the result is the slot itself. Only the text for a string further down
        // gets a different address.
        EXPECT_EQ(converted, value.data());
        if (c.type == kRealValue) {
            double x;
            std::memcpy(&x, value.data() + 2, 8);
            EXPECT_EQ(x, c.asReal);
        } else if (c.type == kLongValue || c.type == kTimeValue) {
            EXPECT_EQ(LongAt(value.data() + 2), c.asLong);
        }
    }
    // Texts and strings: a text for a string goes to a block of its own, cut
    // to the declared length; a string for a text becomes a text.
    std::vector<uint8_t> text = slot(kTextValue);
    Handle characters = TbxNewHandle(12);
    std::memcpy(TbxDeref(characters), "compiled one", 12);
    const int16_t length = 12;
    std::memcpy(text.data() + 2, &length, 2);
    std::memcpy(text.data() + 4, &characters, 4);
    uint8_t* converted = nullptr;
    std::vector<uint32_t> temporaries;
    ASSERT_TRUE(ConvertCompiledArgument(text.data(), 0x1808, &converted, &temporaries));
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(converted[0], kStringValue);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(converted + 5), converted[4]), "compiled");
    EXPECT_EQ(text[0], kTextValue) << "the slot itself stays a text";
    // The temporary block is the caller's to free, and the text still owns its characters, so both
    // are released here.
    ArenaFree(temporaries[0]);
    TbxDisposeHandle(characters);
    std::vector<uint8_t> string = slot(kStringValue);
    string[4] = 3;
    std::memcpy(string.data() + 5, "abc", 3);
    ASSERT_TRUE(ConvertCompiledArgument(string.data(), 0x0200, &converted, &temporaries));
    EXPECT_EQ(string[0], kTextValue);
    // The conversion allocated this handle and stored it in the slot, so whoever holds the slot
    // has to dispose of it.
    Handle made;
    std::memcpy(&made, string.data() + 4, 4);
    ASSERT_NE(made, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(made)), 3), "abc");
    TbxDisposeHandle(made);
    // An empty text keeps no handle.
    std::vector<uint8_t> empty = slot(kTextValue);
    Handle none = TbxNewHandle(0);
    std::memcpy(empty.data() + 4, &none, 4);
    // Counted while the zero-length handle still exists. The conversion disposes of it and clears
    // the field, hence one fewer afterwards.
    const int32_t handles = TbxLiveHandleCount();
    ASSERT_TRUE(ConvertCompiledArgument(empty.data(), 0x0200, &converted, &temporaries));
    EXPECT_EQ(LongAt(empty.data() + 4), 0);
    EXPECT_EQ(TbxLiveHandleCount(), handles - 1);
}

// Selector 8: the declared words, the default word beyond them, and a
// mismatch that shows message 8 and runs nothing.
TEST_F(CompiledCode, AMethodWhoseParametersDoNotMatchIsNotRun) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    // Slot 0 takes the method's result and slots 1 to 4 its parameters, 260 bytes apart.
    std::vector<uint8_t> slots(260 * 5, 0);
    slots[0] = kUndefinedValue;
    auto put = [&](int n, uint8_t type, double x) {
        uint8_t* s = slots.data() + 260 * n;
        s[0] = type;
        if (type == kRealValue) std::memcpy(s + 2, &x, 8);
        else if (type == kLongValue) {
            const int32_t v = int32_t(x);
            std::memcpy(s + 2, &v, 4);
        }
    };
    put(1, kRealValue, 1.6);
    put(2, kStringValue, 0);
    put(3, kTextValue, 0);
    put(4, kLongValue, 8);
    CompiledCallWords& call = CompiledCall();
    call.method = 1;
    call.parameterCount = 4;
    call.parameters = slots.data();
    Call(kCompiledRunWithParameters);
    EXPECT_EQ(slots[0], kLongValue) << "the undefined result takes the declared type";
    EXPECT_EQ(slots[260], kLongValue);
    // 262 is the value at offset 2 of slot 1, where 1.6 has been rounded to 2.
    EXPECT_EQ(LongAt(slots.data() + 262), 2);
    EXPECT_EQ(slots[260 * 4], kRealValue) << "beyond the declared ones: the default word";
    EXPECT_TRUE(Messages().empty());
    EXPECT_NE(EntryCodeAddress(EntryAt(47)), StubAddress()) << "the call loads the segment";
    // A date where a long is declared, in a method whose name and position
    // the process block holds (the name's length marked with bit 7).
    CompiledCall().argument = 0;
    // The purge puts entry 47 back to the stub, so the last check can tell that the refused call
    // did not load the segment.
    Call(kCompiledPurge);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    // Fourteen bytes hold the length byte and the 13 characters, written 20 bytes into the image
    // so that the process block can refer to them.
    uint8_t* name = CompiledStorageAt(gCompiled.image + 20, 14);
    name[0] = 0x80 | 13;
    std::memcpy(name + 1, "Invoice total", 13);
    const uint32_t nameRef = gCompiled.image + 20;
    const int32_t position = 12;
    std::memcpy(CurrentProcessBlock() + kBlockMethodName, &nameRef, 4);
    std::memcpy(CurrentProcessBlock() + kBlockPosition, &position, 4);
    dialogs.onShow = [](win32::EngineDialog* dialog) { EXPECT_TRUE(SaveDialogScreenshot(*dialog)); };
    put(1, kDateValue, 0);
    // The purge and the process start used the same shared call words, so the parameters and the
    // method are set again before this call.
    call.parameters = slots.data();
    call.method = 1;
    Call(kCompiledRunWithParameters);
    dialogs.onShow = nullptr;
    EXPECT_EQ(Messages(), std::vector<int>{8});
    ASSERT_FALSE(dialogs.shown.empty());
    // The first text is the method's name without the marked length, and the third is the position
    // 12 written as digits.
    EXPECT_EQ(dialogs.shown.back().texts["mess0"], "Invoice total");
    EXPECT_EQ(dialogs.shown.back().texts["mess2"], "12");
    EXPECT_EQ(name[0], 0x80 | 13) << "the mark is back";
    EXPECT_EQ(LastError, -20008);
    EXPECT_EQ(EntryCodeAddress(EntryAt(47)), StubAddress()) << "nothing runs";
}

// Without compiled code loaded, every question gets the answer of a
// structure without any: no variables, no block, no method, no value.
TEST_F(CompiledCode, WithoutCompiledCodeEveryAnswerIsNone) {
    EXPECT_EQ(Call(kCompiledProcessVariable, "VCOUNT").result, 0u);
    EXPECT_EQ(Call(kCompiledInterprocessVariable, "GTOTAL").result, 0u);
    // With nothing loaded a process starts successfully and simply gets no block. With code loaded
    // but no 'VART' 1, the same request answers -1.
    EXPECT_EQ(Call(kCompiledProcessStart).code, 0);
    EXPECT_EQ(CompiledProcessBlock, nullptr);
    // The buffer starts with a three-character name, so a length of 0 afterwards shows that the
    // call emptied it.
    uint8_t name[256] = {3, 'x', 'y', 'z'};
    CompiledCall().name = name;
    EXPECT_EQ(Call(kCompiledCurrentMethod).result, 0u);
    EXPECT_EQ(name[0], 0);
    CompiledCall().result = 1234;
    EXPECT_EQ(Call(kCompiledVariableSize).argument, -1);
    TypedValue left{};
    // The value pointer is set beforehand, so nullptr afterwards is the manager's answer and not a
    // leftover.
    CompiledCall().value = &left;
    EXPECT_EQ(Call(kCompiledFormula).value, nullptr);
    // Purge, process end and unload must all cope with having nothing to release.
    Call(kCompiledPurge);
    Call(kCompiledProcessEnd);
    Call(kCompiledUnload);
    EXPECT_FALSE(ArenaExists());
    EXPECT_FALSE(CompiledCodeInstalled());
    // The variable layer in compiled mode with nothing loaded finds no
    // compiled storage and falls back to its tables.
    CompiledModeWord = 1;
    TypedValue v{};
    // The octal escape \6 is the length byte. It stops at the V, which is no octal digit.
    FetchVariableInContext(reinterpret_cast<const uint8_t*>("\6VCOUNT"), &v);
    EXPECT_EQ(v.type, kUndefinedValue);
    CompiledModeWord = 0;
}

} // namespace
