#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/core/resources/ResourceModules.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <algorithm>
#include <functional>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr FourCharCode kType = MakeFourCharCode("TEST");
constexpr FourCharCode kClut = MakeFourCharCode("clut");
using ResourceManagerTest = ResourceFixture;

TEST_F(ResourceManagerTest, WithoutFilesGetsAndAddsFail) {
    EXPECT_EQ(GetResource(kType, 1, 1), 0u);
    EXPECT_EQ(ResourceManagerError(), -5);
    Handle h = NewData("x");
    AddResource(h, kType, 1);
    EXPECT_EQ(ResourceManagerError(), -6);
    TbxDisposeHandle(h);
    UseResourceFile(-1);
    EXPECT_EQ(ResourceManagerError(), -4);
}

TEST_F(ResourceManagerTest, SearchRunsDownTheChainAndSkipsScrambledEntries) {
    int16_t first = Create("one.QZB");
    AddResource(NewData("from one"), kType, 5);
    int16_t second = Create("two.QZB");
    Handle h = NewData("from two");
    AddResource(h, kType, 5);
    EXPECT_EQ(Text(GetResource(kType, 5, 0)), "from two");
    MarkResourceScrambled(h);
    EXPECT_EQ(Text(GetResource(kType, 5, 0)), "from one");
    EXPECT_EQ(Text(GetResource(kType, 5, 1)), "from two");
    EXPECT_EQ(GetResourceCurrentFile(MakeFourCharCode("NONE"), 5), 0u);
    // Closing the current file makes the one opened before it current.
    CloseResourceFile(second);
    EXPECT_EQ(CurrentResourceFile(), first);
}

TEST_F(ResourceManagerTest, LoadSwitchUseCountsAndExtentKeeping) {
    int16_t ref = Create("load.QZB");
    AddResource(NewData(std::string(50, 'a')), kType, 1);
    CloseResourceFile(ref);
    ref = Open("load.QZB");
    SetResourceLoad(0);
    Handle empty = GetResource(kType, 1, 1);
    EXPECT_EQ(TbxGetHandleSize(empty), 0);
    SetResourceLoad(1);
    Handle h = GetResource(kType, 1, 1);
    EXPECT_EQ(Text(h), std::string(50, 'a'));
    ResourceEntry* e = FindResourceEntry(1, kType, 1, true);
    EXPECT_EQ(e->flags & 0xFF, 255); // three gets: 255, 0, 1
    GetResource(kType, 1, 1);
    EXPECT_EQ(FindResourceEntry(1, kType, 1, true)->flags & 0xFF, 0);
    GetResource(kType, 1, 1);
    EXPECT_EQ(FindResourceEntry(1, kType, 1, true)->flags & 0xFF, 1);
    int32_t offset = FindResourceEntry(1, kType, 1, true)->dataOffset;
    TbxSetHandleSize(h, 56);
    MarkResourceChanged(h);
    EXPECT_EQ(FindResourceEntry(1, kType, 1, true)->dataOffset, offset);
    EXPECT_EQ(GetResourceChangeCount(kType, 1), 1);
    MarkResourceChanged(h);
    EXPECT_EQ(GetResourceChangeCount(kType, 1), 2);
    CloseResourceFile(ref);
    EXPECT_EQ(GetResourceChangeCount(kType, 1), 0);
}

TEST_F(ResourceManagerTest, CreatingAnExistingFileOpensIt) {
    int16_t ref = Create("exists.QZB");
    CloseResourceFile(ref);
    ref = Create("exists.QZB");
    EXPECT_GT(ref, 0);
    EXPECT_EQ(ResourceManagerError(), -48);
    EXPECT_TRUE(IsResourceFileWritable(ref));
}

TEST_F(ResourceManagerTest, FileThatCannotBeWrittenOpensReadOnly) {
    int16_t ref = Create("ro.QZB");
    AddResource(NewData("kept"), kType, 1);
    CloseResourceFile(ref);
    // Another writer holds the file, so the write test of the open fails.
    FSSpec location = LocationOf("ro.QZB");
    int16_t writer = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &writer), noErr);
    ref = Open("ro.QZB");
    ASSERT_GT(ref, 0);
    EXPECT_FALSE(IsResourceFileWritable(ref));
    EXPECT_EQ(ResourceManagerError(), noErr);
    EXPECT_EQ(Text(GetResource(kType, 1, 1)), "kept");
    AddResource(NewData("refused"), kType, 2);
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), wrPermErr);
    CloseResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), wrPermErr); // the update's error is kept
    EXPECT_EQ(ResourceFileIndex(ref), 0);         // and the file closed
    TbxFSClose(writer);
    EXPECT_FALSE(IsResourceFileWritable(ref));
    EXPECT_EQ(ResourceManagerError(), -4);
}

TEST_F(ResourceManagerTest, OtherOrderFileRoundTripsByteForByte) {
    int16_t ref = Create("be.QZB");
    AddResource(NewData("payload"), kType, 3);
    // A colour table: seed, flags, last entry 1, then (value, red, green, blue) twice.
    const uint16_t clut[4 + 8] = {7, 0, 0x8000, 1, 0, 0x1234, 0x5678, 0x9ABC, 1, 0xFFFF, 0, 0x0100};
    Handle table = TbxNewHandle(sizeof clut);
    std::memcpy(TbxDeref(table), clut, sizeof clut);
    AddResource(table, kClut, 5);
    CloseResourceFile(ref);
    const Bytes big = ToOtherOrder(Read("be.QZB"));
    EXPECT_EQ(std::string(big.begin(), big.begin() + 4), "DDUV");
    Write("be.QZB", big);

    ref = Open("be.QZB");
    ASSERT_GT(ref, 0);
    EXPECT_FALSE(IsResourceFileNative(ref));
    EXPECT_EQ(ResourceFileAt(1)->header.magic, 0x44445556u);
    Handle text = GetResource(kType, 3, 1);
    EXPECT_EQ(Text(text), "payload");
    table = GetResource(kClut, 5, 1);
    ASSERT_EQ(TbxGetHandleSize(table), int32_t(sizeof clut));
    EXPECT_EQ(std::memcmp(TbxDeref(table), clut, sizeof clut), 0); // host order again
    // Written back in the file's own order, every byte is as it was.
    MarkResourceChanged(text);
    MarkResourceChanged(table);
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), noErr);
    CloseResourceFile(ref);
    EXPECT_EQ(Read("be.QZB"), big);
    ASSERT_GT(Open("be.QZB"), 0);
    EXPECT_EQ(Text(GetResource(kType, 3, 1)), "payload");
    EXPECT_EQ(std::memcmp(TbxDeref(GetResource(kClut, 5, 1)), clut, sizeof clut), 0);
}

// A data handle may be resized after AddResource or MarkResourceChanged:
// the update writes what it holds then, whatever its size was before, and
// leaves the neighbouring resources whole.
TEST_F(ResourceManagerTest, AnUpdateWritesTheDataHandleAsItIsThen) {
    int16_t ref = Create("resized.QZB");
    Handle shrunk = NewData(std::string(100, 'a'));
    AddResource(shrunk, kType, 1);
    Handle grown = NewData(std::string(100, 'b'));
    AddResource(grown, kType, 2);
    Handle scrambled = NewData(std::string(100, 'c'));
    AddResource(scrambled, kType, 3);
    MarkResourceScrambled(scrambled);
    AddResource(NewData(std::string(64, 'n')), kType, 4);
    UpdateResourceFile(ref);
    ASSERT_EQ(ResourceManagerError(), noErr);

    TbxSetHandleSize(shrunk, 10);
    TbxSetHandleSize(scrambled, 12);
    MarkResourceChanged(grown);
    TbxSetHandleSize(grown, 300);
    std::memset(TbxDeref(grown) + 100, 'B', 200);
    AddResource(NewData(std::string(70, 'd')), kType, 5);
    Handle added = FindResourceHandle(kType, 5);
    TbxSetHandleSize(added, 20);
    MarkResourceChanged(shrunk);
    MarkResourceChanged(scrambled);
    TbxSetHandleSize(shrunk, 5);
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), noErr);
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
    CloseResourceFile(ref);

    ref = Open("resized.QZB");
    ASSERT_GT(ref, 0);
    const std::pair<int16_t, std::string> expected[] = {
        {1, std::string(5, 'a')},
        {2, std::string(100, 'b') + std::string(200, 'B')},
        {3, std::string(12, 'c')},
        {4, std::string(64, 'n')},
        {5, std::string(20, 'd')}};
    for (const auto& [id, text] : expected) {
        EXPECT_EQ(GetResourceDataSize(kType, id), int32_t(text.size())) << id;
        EXPECT_EQ(Text(GetResource(kType, id, 1)), text) << id;
    }
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
}

// An entry whose extent could not be allocated has none: its data is written
// once the update finds it room, never at an offset it does not own.
TEST_F(ResourceManagerTest, DataWithoutRoomIsPlacedByTheNextUpdate) {
    int16_t ref = Create("room.QZB");
    CloseResourceFile(ref);
    ref = Open("room.QZB"); // its bitmaps are read when first needed
    Handle data = NewData("placed later");
    TbxFailAllocationsAbove(kBitmapHandleBytes - 1); // the bitmap cannot be read
    AddResource(data, kType, 1);
    EXPECT_EQ(ResourceManagerError(), memFullErr);
    TbxClearAllocationFailures();
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), noErr);
    CloseResourceFile(ref);
    ref = Open("room.QZB");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(Text(GetResource(kType, 1, 1)), "placed later");
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
}

int32_t gFreed = 0;
int32_t PurgingGrowZone(int32_t bytes) {
    TbxClearAllocationFailures();
    gFreed = PurgeResourceData(bytes);
    return gFreed;
}

TEST_F(ResourceManagerTest, ShortageCallbackPurgesReleasedDataButNotTheRequestInProgress) {
    int16_t ref = Create("purge.QZB");
    for (int16_t id = 1; id <= 3; ++id)
        AddResource(NewData(std::string(100, char('a' + id))), kType, id);
    CloseResourceFile(ref);
    ref = Open("purge.QZB");
    Handle a = GetResource(kType, 1, 1), b = GetResource(kType, 2, 1), c = GetResource(kType, 3, 1);
    ReleaseResource(a);
    ReleaseResource(b);
    ReleaseResource(c);
    TbxSetGrowZone(PurgingGrowZone);
    TbxFailAllocationsAfter(0);
    // Growing a released resource fails first; the purge runs inside it.
    TbxSetHandleSize(b, 4000);
    EXPECT_EQ(TbxMemError(), noErr);
    EXPECT_GT(gFreed, 0);
    EXPECT_EQ(FindResourceEntry(1, kType, 2, true)->data, b); // the request's own handle stays
    EXPECT_EQ(FindResourceEntry(1, kType, 1, true)->data, 0u);
    // Purged data is read again at the next get.
    EXPECT_EQ(Text(GetResource(kType, 1, 1)), std::string(100, 'b'));
}

TEST_F(ResourceManagerTest, PurgeFreesLowUseCountsFirstAndStopsPastFourTimesTheNeed) {
    int16_t ref = Create("passes.QZB");
    for (int16_t id = 1; id <= 3; ++id)
        AddResource(NewData(std::string(1000, 'x')), kType, id);
    AddResource(NewData(std::string(300, 'd')), kType, 4);
    CloseResourceFile(ref);
    ref = Open("passes.QZB");
    // Use counts after the gets: 1 → 255, 2 → 2, 3 → 0.
    for (auto [id, gets] : {std::pair<int16_t, int>{1, 1}, {2, 4}, {3, 2}}) {
        for (int i = 0; i < gets; ++i)
            GetResource(kType, id, 1);
        ReleaseResource(FindResourceHandle(kType, id));
    }
    TbxSetGrowZone(PurgingGrowZone);
    TbxFailAllocationsAfter(0);
    // Loading resource 4 needs about 300 bytes: the first pass frees the
    // count-0 data (1000 bytes, not yet past 4 x 300), the second the
    // count-2 data, and the purge stops before the count-255 one.
    EXPECT_EQ(Text(GetResource(kType, 4, 1)), std::string(300, 'd'));
    EXPECT_EQ(gFreed, 2000);
    EXPECT_EQ(FindResourceEntry(1, kType, 3, true)->data, 0u);
    EXPECT_EQ(FindResourceEntry(1, kType, 2, true)->data, 0u);
    EXPECT_NE(FindResourceEntry(1, kType, 1, true)->data, 0u);
}

TEST_F(ResourceManagerTest, NamesIdsAndTypes) {
    Create("names.QZB");
    EXPECT_EQ(GetIndexedResourceType(0), MakeFourCharCode("????"));
    AddResource(NewData("1"), kType, 1);
    AddResource(NewData("2"), kType, 2);
    uint8_t first[] = "\x05"
                      "First",
            second[] = "\x06"
                       "Second";
    SetResourceName(kType, 9, first, 1);
    EXPECT_EQ(ResourceManagerError(), -5);
    SetResourceName(kType, 1, first, 1);
    SetResourceName(kType, 2, second, 1);
    Handle index = GetResource(kNameIndexType, kNameIndexId, 1);
    ASSERT_NE(index, 0u);
    int16_t firstId;
    std::memcpy(&firstId, TbxDeref(index) + 12, 2);
    EXPECT_EQ(firstId, 2); // the second name went in front
    uint8_t name[32];
    GetResourceName(kType, 1, name, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "First");
    EXPECT_EQ(GetResourceByName(kType, second, 0), 2);
    MarkResourceScrambled(GetResource(kType, 2, 1));
    EXPECT_EQ(GetResourceByName(kType, second, 0), 0);
    EXPECT_EQ(ResourceManagerError(), -5);
    for (int i = 0; i < 50; ++i) {
        int16_t id = UniqueResourceId(kType);
        EXPECT_GT(id, 0);
        EXPECT_EQ(FindResourceEntry(1, kType, id, true), nullptr);
    }
}

TEST_F(ResourceManagerTest, StructureSettingsAndEngineStore) {
    EXPECT_EQ(ReadLongResource(MakeFourCharCode("fnum"), 128, 3), 3);
    Create("store.QZB");
    EXPECT_EQ(WriteLongResource(MakeFourCharCode("fnum"), -5, 77), 0);
    EXPECT_EQ(ReadLongResource(MakeFourCharCode("fnum"), -5, 3), 77);
    EXPECT_EQ(CapVolumeFreeBytes(4096, uint64_t(1) << 40), 2147483646);
    EXPECT_EQ(CapVolumeFreeBytes(512, 10), 5120);
}

TEST_F(ResourceManagerTest, RelatedTableWalkEndsOnCycles) {
    SetTestTables({{"A", {{"ToB", 9, 2, 0}}}, {"B", {{"ToA", 9, 1, 0}}}});
    uint8_t candidates[32] = {}, visited[32] = {};
    IncludeInBitSet(candidates, 1, 32);
    IncludeInBitSet(candidates, 2, 32);
    EXPECT_FALSE(MarkVisitedInTree(candidates, visited, GetTableDefinition(1)));
    EXPECT_TRUE(BitSetContains(candidates, 1, 32));
    SetTestTables({});
}

TEST(EntryFilterRecords, DefaultsAndDropping) {
    FieldObjectRecord field{};
    field.entryFilter = NewEntryFilterRecord();
    ASSERT_EQ(TbxGetHandleSize(field.entryFilter), 69);
    Bytes defaults(69, 0);
    for (size_t at : {0, 1, 4, 5, 8, 9})
        defaults[at] = 0xFF;
    defaults[10] = defaults[22] = 5;
    defaults[34] = 1;
    const uint8_t* p = TbxDeref(field.entryFilter);
    EXPECT_EQ(Bytes(p, p + 69), defaults);
    // Bytes 3 and 35 are not looked at; the enterable byte is.
    TbxDeref(field.entryFilter)[3] = TbxDeref(field.entryFilter)[35] = 9;
    TbxDeref(field.entryFilter)[34] = 0;
    DropDefaultEntryFilter(&field.entryFilter);
    EXPECT_NE(field.entryFilter, 0u);
    TbxDeref(field.entryFilter)[34] = 1;
    DropDefaultEntryFilter(&field.entryFilter);
    EXPECT_EQ(field.entryFilter, 0u);
    DisposeEntryFilterRecord(&field.entryFilter); // nothing left to dispose
}

// Callers keep the placeholders in their callback slots and pass them
// pointers to their own values: the values come back untouched, a value read
// through a conversion is 0 whatever its stored bytes, and a comparison
// reports its operands equal, so a stable sort keeps their order.
TEST(PlaceholderOperations, LeaveTheCallersValuesAndAnswerNothing) {
    using TwoArguments = void (*)(void*, void*);
    using ThreeArguments = void (*)(void*, void*, void*);
    Bytes a(16, 0xFF), b(16, 0x7F), c(16, 0x80);
    const Bytes before[] = {a, b, c};
    for (TwoArguments callback : {NoOpCallback2, NoOpCallback2b, NoOpCallback2c})
        callback(a.data(), b.data());
    for (ThreeArguments callback : {NoOpCallback3, NoOpCallback3b, NoOpCallback3c, NoOpCallback3d})
        callback(a.data(), b.data(), c.data());
    NoOpMessageHook(a.data());
    NoOpProcedure();
    EXPECT_EQ(a, before[0]);
    EXPECT_EQ(b, before[1]);
    EXPECT_EQ(c, before[2]);

    const double stored[] = {3.5, -0.0, std::numeric_limits<double>::quiet_NaN(), 1e300};
    for (double value : stored) {
        double (*readReal)(const void*) = ZeroRealCallback;
        double read = readReal(&value);
        EXPECT_EQ(read, 0.0);
        EXPECT_FALSE(std::signbit(read));
        EXPECT_EQ(ZeroShortCallback(&value), 0);
        EXPECT_EQ(ZeroIntCallback(&value), 0);
        EXPECT_EQ(ZeroInt64Callback(&value), 0);
        EXPECT_EQ(ZeroInt64CallbackB(&value), 0);
    }
    EXPECT_FALSE(FalseCallback2(a.data(), b.data()));
    std::vector<int32_t> keys = {3, 1, 2, 1};
    std::stable_sort(keys.begin(), keys.end(),
                     [](int32_t x, int32_t y) { return ZeroShortCallback2(&x, &y) == 2; });
    EXPECT_EQ(keys, (std::vector<int32_t>{3, 1, 2, 1}));

    uint8_t options[kCommandOptionsSize + 1];
    std::memset(options, 0xEE, sizeof options);
    InitCommandOptions(options);
    Bytes expected(kCommandOptionsSize, 0);
    for (size_t at : {0, 1, 3, 4, 5})
        expected[at] = 1;
    EXPECT_EQ(Bytes(options, options + kCommandOptionsSize), expected);
    EXPECT_EQ(options[kCommandOptionsSize], 0xEE);
}

TEST(EightByteIntegers, WrapDivideConvertCompare) {
    int64_t max = INT64_MAX, one = 1, zero = 0, r;
    AddInt64(&max, &one, &r);
    EXPECT_EQ(r, INT64_MIN);
    // Division by zero gives 0, as the language's long division does; the
    // one overflowing quotient wraps.
    DivideInt64(&max, &zero, &r);
    EXPECT_EQ(r, 0);
    int64_t min = INT64_MIN, minusOne = -1, seven = 7, minusTwo = -2;
    DivideInt64(&min, &minusOne, &r);
    EXPECT_EQ(r, INT64_MIN);
    DivideInt64(&seven, &minusTwo, &r);
    EXPECT_EQ(r, -3); // toward zero
    int64_t big = 0x123456789ABCDEF0;
    EXPECT_EQ(Int64ToInt(&big), int32_t(0x9ABCDEF0));
    EXPECT_EQ(CompareInt64(&one, &zero), 1);
    EXPECT_EQ(CompareInt64(&zero, &one), 2);
    double half = 2.5;
    EXPECT_EQ(RealToInt64(&half), 2) << "the toolbox rounding: ties to even";
    uint8_t text[32];
    Int64ToText(INT64_MIN, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "-9223372036854775808");
}

} // namespace

namespace {

// Every step that may change what a get answers moves the change count;
// gets, lookups and lock changes do not.
TEST_F(ResourceManagerTest, TheChangeCountMovesWithEveryChange) {
    int16_t ref = 0;
    Handle a = 0, b = 0;
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    };
    const std::vector<Step> steps = {
        {"create", [&] { ref = Create("count.QZB"); }, true},
        {"add", [&] { AddResource(a = NewData("alpha"), kType, 1); }, true},
        {"add to file",
         [&] {
             Handle written = NewData("beta"); // written, and still the caller's
             AddResourceToFile(written, kType, 2, 0);
             TbxDisposeHandle(written);
         },
         true},
        {"get", [&] { b = GetResource(kType, 2, 1); }, false},
        {"lookup", [&] { FindResourceHandle(kType, 1); }, false},
        {"loaded data", [&] { LoadedResourceData(kType, 1, 1); }, false},
        {"lock", [&] { LockResource(a); }, false},
        {"unlock", [&] { UnlockResource(a); }, false},
        {"use", [&] { UseResourceFile(ref); }, false},
        {"change mark", [&] { MarkResourceChanged(a); }, true},
        {"release", [&] { ReleaseResource(b); }, true},
        {"update", [&] { UpdateResourceFile(ref); }, true},
        {"purge", [&] { EXPECT_GT(PurgeResourceData(1 << 20), 0); }, true},
        {"detach", [&] { DetachResource(a = GetResource(kType, 1, 1)); }, true},
        {"remove", [&] { RemoveResourceById(kType, 2, 1); }, true},
        {"close", [&] { CloseResourceFile(ref); }, true},
        {"open", [&] { ref = Open("count.QZB"); }, true},
        {"reset", [&] { ResetResourceManager(); }, true},
    };
    for (const Step& step : steps) {
        uint64_t before = ResourceChangeCount();
        step.run();
        if (step.moves) EXPECT_GT(ResourceChangeCount(), before) << step.what;
        else EXPECT_EQ(ResourceChangeCount(), before) << step.what;
    }
    TbxDisposeHandle(a); // detached: the caller's
}

TEST_F(ResourceManagerTest, LoadedDataIsWhatAGetWouldAnswerWithoutLoading) {
    int16_t first = Create("low.QZB");
    AddResource(NewData("low"), kType, 3);
    Create("high.QZB");
    AddResource(NewData("high"), kType, 3);
    EXPECT_EQ(Text(LoadedResourceData(kType, 3, 1)), "high") << "the search starts at the current file";
    UseResourceFile(first);
    EXPECT_EQ(Text(LoadedResourceData(kType, 3, 1)), "low");
    EXPECT_EQ(LoadedResourceData(kType, 4, 1), 0u);
    // Written and closed, then opened again: listed but not loaded.
    UpdateResourceFile(first);
    CloseResourceFile(first);
    first = Open("low.QZB");
    UseResourceFile(first);
    gResources.currentOnly = 1;
    EXPECT_EQ(LoadedResourceData(kType, 3, 1), 0u);
    EXPECT_EQ(Text(GetResource(kType, 3, 1)), "low");
    EXPECT_EQ(Text(LoadedResourceData(kType, 3, 1)), "low");
    gResources.currentOnly = 0;
}


// Lookups in a long type list stay right while the list changes under them:
// after many lookups of one shape, entries added to it and removed from it,
// and the file closed and opened again, each id finds its own data and a
// removed id none.
TEST_F(ResourceManagerTest, LongListLookupsFollowAdditionsAndRemovals) {
    int16_t ref = Create("long.QZB");
    constexpr int16_t kCount = 300;
    for (int16_t id = 1; id <= kCount; ++id) AddResource(NewData("r" + std::to_string(id)), kType, int16_t(id * 3));
    const auto findsOwn = [&](int16_t id) { return Text(GetResource(kType, id, 1)) == "r" + std::to_string(id / 3); };
    for (int round = 0; round < 2; ++round)
        for (int16_t id = 1; id <= kCount; ++id) ASSERT_TRUE(findsOwn(int16_t(id * 3))) << id;
    EXPECT_EQ(GetResource(kType, 4, 1), 0u);
    // Added among looked-up ones: found at once, the others still found.
    AddResource(NewData("r400"), kType, 1200);
    EXPECT_TRUE(findsOwn(1200));
    EXPECT_EQ(GetResource(kType, 1203, 1), 0u);
    Handle removed = GetResource(kType, 150, 1);
    ASSERT_NE(removed, 0u);
    RemoveResource(removed);
    TbxDisposeHandle(removed); // detached: the caller's
    EXPECT_EQ(GetResource(kType, 150, 1), 0u);
    for (int16_t id : {3, 147, 153, 900, 1200}) EXPECT_TRUE(findsOwn(id)) << id;
    UpdateResourceFile(ref);
    CloseResourceFile(ref);
    ref = Open("long.QZB");
    UseResourceFile(ref);
    for (int16_t id : {3, 147, 153, 900, 1200}) EXPECT_TRUE(findsOwn(id)) << id;
    EXPECT_EQ(GetResource(kType, 150, 1), 0u);
}

// Each stored resource's data begins with a header naming its type and id.
// A map entry whose data is another's (the ids or the extents of two entries
// swapped, or an entry given another's id) names a damaged resource: the get
// refuses it with -2, whatever the file's byte order, reads the others as
// they are, and the file is not written to.
TEST_F(ResourceManagerTest, AnEntryWhoseDataIsAnothersIsRefused) {
    struct Case {
        const char* damage;
        int16_t id5, id6; // what the gets of ids 5 and 6 give: 0 the data, else the error
    } cases[] = {{"ids swapped", -2, -2}, {"extents swapped", -2, -2}, {"id taken", -2, -5}};
    for (bool native : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.damage) + (native ? " native" : " other order"));
            int16_t ref = Create("damaged.QZB");
            AddResource(NewData("five"), kType, 5);
            AddResource(NewData("six"), kType, 6);
            AddResource(NewData("seven"), kType, 7);
            CloseResourceFile(ref);
            Bytes file = Read("damaged.QZB");
            // One type list: its count and type, then the entries of 5, 6, 7.
            uint8_t* entries = file.data() + Le32(file, 8) + 2 + 6;
            uint8_t* five = entries;
            uint8_t* six = entries + 20;
            if (std::string(c.damage) == "ids swapped") std::swap_ranges(five + 14, five + 16, six + 14);
            else if (std::string(c.damage) == "extents swapped") std::swap_ranges(five + 4, five + 12, six + 4);
            else std::memcpy(six + 14, five + 14, 2);
            if (!native) file = ToOtherOrder(file);
            Write("damaged.QZB", file);

            ref = Open("damaged.QZB");
            ASSERT_GT(ref, 0);
            for (auto [id, expected] : {std::pair<int16_t, int16_t>{5, c.id5}, {6, c.id6}}) {
                EXPECT_EQ(Text(GetResource(kType, id, 1)), "<none>") << id;
                EXPECT_EQ(ResourceManagerError(), expected) << id;
            }
            EXPECT_EQ(Text(GetResource(kType, 7, 1)), "seven");
            CloseResourceFile(ref);
            EXPECT_EQ(Read("damaged.QZB"), file);
            std::filesystem::remove(PathOf("damaged.QZB"));
        }
    }
}

} // namespace
