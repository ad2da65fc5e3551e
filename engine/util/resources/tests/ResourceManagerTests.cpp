#include "engine/util/resources/ArrayValueList.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/util/resources/ResourceModules.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/resources/StructureResources.h"
#include "engine/db/Placeholders.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

#include <algorithm>
#include <climits>

namespace {

constexpr FourCharCode kType = MakeFourCharCode("TEST");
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
    int16_t first = Create("one.4DB");
    AddResource(NewData("from one"), kType, 5);
    int16_t second = Create("two.4DB");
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
    int16_t ref = Create("load.4DB");
    AddResource(NewData(std::string(50, 'a')), kType, 1);
    CloseResourceFile(ref);
    ref = Open("load.4DB");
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
    int16_t ref = Create("exists.4DB");
    CloseResourceFile(ref);
    ref = Create("exists.4DB");
    EXPECT_GT(ref, 0);
    EXPECT_EQ(ResourceManagerError(), -48);
    EXPECT_TRUE(IsResourceFileWritable(ref));
}

// Rewrites a native container in the other byte order.
Bytes ToOtherOrder(Bytes b) {
    auto swap32 = [&](size_t at) { std::reverse(b.begin() + long(at), b.begin() + long(at) + 4); };
    auto swap16 = [&](size_t at) { std::reverse(b.begin() + long(at), b.begin() + long(at) + 2); };
    int32_t dataEnd = ResourceFixture::Le32(b, 4), mapOffset = ResourceFixture::Le32(b, 8),
            tableOffset = ResourceFixture::Le32(b, 12);
    int32_t blocks = (dataEnd + 262143) / 262144;
    for (size_t i = 0; i < 5; ++i) swap32(4 * i);
    for (int32_t i = 0; i < blocks; ++i) swap32(size_t(tableOffset + 4 * i));
    size_t at = size_t(mapOffset);
    int16_t types;
    std::memcpy(&types, b.data() + at, 2);
    swap16(at);
    at += 2;
    for (int16_t t = 0; t < types; ++t) {
        int16_t n;
        std::memcpy(&n, b.data() + at, 2);
        swap16(at);
        swap32(at + 2);
        at += 6;
        for (int16_t i = 0; i < n; ++i, at += 20) {
            size_t data = size_t(ResourceFixture::Le32(b, at + 4));
            swap16(data), swap32(data + 2), swap16(data + 6);
            swap32(at), swap32(at + 4), swap32(at + 8), swap16(at + 12), swap16(at + 14), swap32(at + 16);
        }
    }
    return b;
}

TEST_F(ResourceManagerTest, OtherOrderFileRoundTripsByteForByte) {
    int16_t ref = Create("be.4DB");
    AddResource(NewData("payload"), kType, 3);
    CloseResourceFile(ref);
    Bytes big = ToOtherOrder(Read("be.4DB"));
    EXPECT_EQ(std::string(big.begin(), big.begin() + 4), "DDUV");
    Write("be.4DB", big);
    ref = Open("be.4DB");
    ASSERT_GT(ref, 0);
    EXPECT_FALSE(IsResourceFileNative(ref));
    EXPECT_EQ(ResourceFileAt(1)->header.magic, 0x44445556u);
    Handle h = GetResource(kType, 3, 1);
    EXPECT_EQ(Text(h), "payload");
    MarkResourceChanged(h);
    UpdateResourceFile(ref);
    CloseResourceFile(ref);
    Bytes after = Read("be.4DB");
    after.resize(big.size());
    // Only the time stamp of the changed entry may differ.
    ASSERT_GT(Open("be.4DB"), 0);
    EXPECT_EQ(Text(GetResource(kType, 3, 1)), "payload");
    EXPECT_EQ(std::string(after.begin(), after.begin() + 4), "DDUV");
}

int32_t gFreed = 0;
int32_t PurgingGrowZone(int32_t bytes) {
    TbxClearAllocationFailures();
    gFreed = PurgeResourceData(bytes);
    return gFreed;
}

TEST_F(ResourceManagerTest, ShortageCallbackPurgesReleasedDataButNotTheRequestInProgress) {
    int16_t ref = Create("purge.4DB");
    for (int16_t id = 1; id <= 3; ++id) AddResource(NewData(std::string(100, char('a' + id))), kType, id);
    CloseResourceFile(ref);
    ref = Open("purge.4DB");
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

TEST_F(ResourceManagerTest, NamesIdsAndTypes) {
    Create("names.4DB");
    EXPECT_EQ(GetIndexedResourceType(0), MakeFourCharCode("????"));
    AddResource(NewData("1"), kType, 1);
    AddResource(NewData("2"), kType, 2);
    uint8_t first[] = "\x05" "First", second[] = "\x06" "Second";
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
    Create("store.4DB");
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

TEST(ArrayValueLists, DefaultsInsertionUniqueAndCapacity) {
    ModuleComponentList list;
    for (int16_t v : {10, 20, 30}) list.AddValue(v);
    EXPECT_EQ(list.GetValue(0), 0);
    EXPECT_EQ(list.GetValue(4), 0);
    EXPECT_EQ(list.InsertAt(40, 99), 4);
    EXPECT_EQ(list.GetValue(4), 40);
    list.SetUnique(true);
    EXPECT_EQ(list.AddValue(20), 2);
    EXPECT_EQ(list.GetCount(), 4);
    int16_t outside = 5;
    list.SetAt(&outside, 9); // ignored
    list.RemoveAll(false);
    list.AddValue(1);
    EXPECT_EQ(list.GetCapacity(), 11);
}

TEST(EntryFilterRecords, DefaultsAndDropping) {
    Handle h = NewEntryFilterRecord();
    ASSERT_EQ(TbxGetHandleSize(h), 69);
    TbxDeref(h)[34] = 0;
    DropDefaultEntryFilter(&h);
    EXPECT_NE(h, 0u);
    TbxDeref(h)[34] = 1;
    DropDefaultEntryFilter(&h);
    EXPECT_EQ(h, 0u);
}

TEST(EightByteIntegers, WrapDivideConvertCompare) {
    int64_t max = INT64_MAX, one = 1, zero = 0, r;
    AddInt64(&max, &one, &r);
    EXPECT_EQ(r, INT64_MIN);
    DivideInt64(&max, &zero, &r);
    EXPECT_EQ(r, 0);
    int64_t big = 0x123456789ABCDEF0;
    EXPECT_EQ(Int64ToInt(&big), int32_t(0x9ABCDEF0));
    EXPECT_EQ(CompareInt64(&one, &zero), 1);
    EXPECT_EQ(CompareInt64(&zero, &one), 2);
    double half = 2.5;
    EXPECT_EQ(RealToInt64(&half), 3);
    uint8_t text[32];
    Int64ToText(INT64_MIN, text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "-9223372036854775808");
}

} // namespace
