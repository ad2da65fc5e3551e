#include "engine/util/resources/ResourceNames.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

namespace {

constexpr FourCharCode kType = MakeFourCharCode("TEST");

using ResourceFileLayout = ResourceFixture;

TEST_F(ResourceFileLayout, NewFileHasTheFixedLayoutAndAllocatesAtItsDataEnd) {
    int16_t ref = Create("new.QZB");
    ASSERT_GT(ref, 0);
    Bytes b = Read("new.QZB");
    ASSERT_EQ(b.size(), 5698u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VUDD");
    EXPECT_EQ(Le32(b, 4), 5696);
    EXPECT_EQ(Le32(b, 8), 4672);
    EXPECT_EQ(Le32(b, 12), 64);
    EXPECT_EQ(Le32(b, 16), 2);
    EXPECT_EQ(Le32(b, 64), 4160);
    EXPECT_EQ(b[4160 + 10], 0xFF);
    EXPECT_EQ(b[4160 + 11], 0x01); // units 0 to 88
    EXPECT_TRUE(IsResourceFileNative(ref));
    EXPECT_EQ(AllocateFileSpace(1, 64), 5696);
    EXPECT_EQ(ResourceFileAt(1)->header.dataEnd, 5760);

    int32_t stored = 0, overhead = 0, length = 0;
    GetResourceFileStatistics(ref, &stored, &overhead, &length);
    EXPECT_EQ(overhead, 2 + 516 * 1 + 36);
    EXPECT_EQ(length, 5698);
}

TEST_F(ResourceFileLayout, FreedExtentIsReusedFirstFit) {
    ASSERT_GT(Create("a.QZB"), 0);
    int32_t a = AllocateFileSpace(1, 200);
    int32_t b = AllocateFileSpace(1, 100);
    EXPECT_EQ(b, a + 256);
    FreeFileSpace(1, a, 200);
    EXPECT_EQ(AllocateFileSpace(1, 200), a);
    EXPECT_EQ(AllocateFileSpace(1, 10), b + 128);
}

// Space freed anywhere below the extents allocated since is found again
// first, however many allocations came before it and in whichever block it
// lies; a hole too small is passed over and stays for a later small one.
TEST_F(ResourceFileLayout, FreedSpaceBelowManyAllocationsIsFoundFirst) {
    ASSERT_GT(Create("holes.QZB"), 0);
    std::vector<int32_t> extents;
    // Past the first block (4096 units of 64 bytes).
    for (int i = 0; i < 5000; ++i) extents.push_back(AllocateFileSpace(1, 64));
    ASSERT_GT(extents.back(), 262144);
    struct Case {
        size_t freed;
        int32_t size;
        bool reused;
    };
    for (const Case& c : {Case{10, 64, true}, Case{4500, 64, true}, Case{20, 128, false}, Case{3, 64, true}}) {
        FreeFileSpace(1, extents[c.freed], 64);
        const int32_t got = AllocateFileSpace(1, c.size);
        if (c.reused) EXPECT_EQ(got, extents[c.freed]) << c.freed;
        else EXPECT_GT(got, extents.back()) << c.freed;
    }
    // Once a search has found no room for two units below the data end,
    // two units freed there are still found first.
    EXPECT_GT(AllocateFileSpace(1, 128), extents.back());
    FreeFileSpace(1, extents[40], 128);
    EXPECT_EQ(AllocateFileSpace(1, 128), extents[40]);
    // The hole left by the refused case takes the next small extent.
    EXPECT_EQ(AllocateFileSpace(1, 10), extents[20]);
}

TEST_F(ResourceFileLayout, CrossingTheFirstBlockAddsABlockWithItsBitmapAfterTheData) {
    int16_t ref = Create("big.QZB");
    int32_t offset = AllocateFileSpace(1, 262144);
    EXPECT_EQ(offset, 5696);
    ResourceFileSlot* s = ResourceFileAt(1);
    int32_t end = 5696 + 262144;
    int32_t bitmapAt = (end + 511) / 512 * 512;
    EXPECT_EQ(TbxGetHandleSize(s->blockTable), 8);
    EXPECT_EQ(TbxDerefAs<int32_t>(s->blockTable)[1], bitmapAt);
    EXPECT_EQ(s->header.dataEnd, bitmapAt + 512);
    EXPECT_EQ(Le32(Read("big.QZB"), 68), 0); // not written before the update
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceManagerError(), noErr);
    Bytes b = Read("big.QZB");
    EXPECT_EQ(Le32(b, 68), bitmapAt);
    EXPECT_EQ(b[size_t(bitmapAt) + (bitmapAt - 262144) / 64 / 8], 0xFF); // its own units
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
}

TEST_F(ResourceFileLayout, RefusesToGrowPastTheBlockTable) {
    ASSERT_GT(Create("full.QZB"), 0);
    EXPECT_EQ(AllocateFileSpace(1, 1024 * 262144 - 4096), -1);
    EXPECT_EQ(ResourceManagerError(), -34);
    EXPECT_EQ(ResourceFileAt(1)->header.dataEnd, 5696);
}

TEST_F(ResourceFileLayout, MapMovesOnlyWhenItNeedsAnotherKilobyte) {
    int16_t ref = Create("map.QZB");
    // 2 + 6 + 20 x 50 = 1008 bytes: still the first kilobyte.
    for (int16_t id = 1; id <= 50; ++id)
        AddResource(NewData("x"), kType, id);
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceFileAt(1)->header.mapOffset, 4672);
    // 1028 bytes: a new 2048-byte extent.
    AddResource(NewData("x"), kType, 51);
    Handle last = NewData("x");
    AddResource(last, kType, 52);
    UpdateResourceFile(ref);
    int32_t moved = ResourceFileAt(1)->header.mapOffset;
    EXPECT_NE(moved, 4672);
    EXPECT_EQ(ResourceFileAt(1)->header.mapSize, 1048);
    // Shrinking within the two kilobytes keeps it in place.
    RemoveResourceById(kType, 52, 0);
    TbxDisposeHandle(last); // a removed resource's data belongs to the caller
    UpdateResourceFile(ref);
    EXPECT_EQ(ResourceFileAt(1)->header.mapOffset, moved);
    CloseResourceFile(ref);
    ref = Open("map.QZB");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(ResourceFileAt(1)->header.mapSize, 1028);
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
}

TEST_F(ResourceFileLayout, SpaceCheckFindsSharedUnits) {
    int16_t ref = Create("shared.QZB");
    AddResource(NewData("first"), kType, 1);
    AddResource(NewData("second"), kType, 2);
    EXPECT_TRUE(CheckResourceFileSpace(ref, nullptr, 0));
    Handle list = FindTypeList(1, kType);
    TypeListEntries(list)[1].dataOffset = TypeListEntries(list)[0].dataOffset;
    EXPECT_FALSE(CheckResourceFileSpace(ref, nullptr, 0));
    EXPECT_EQ(ResourceManagerError(), -7);
    auto stop = [](int32_t, int32_t, int32_t) -> int16_t { return 1; };
    EXPECT_FALSE(CheckResourceFileSpace(ref, stop, 0));
    EXPECT_EQ(ResourceManagerError(), -128);
}

TEST_F(ResourceFileLayout, SeekExtendsOnlyWithinHalfAKilobyteOfTheDataEnd) {
    int16_t ref = Create("seek.QZB");
    ResourceFileAt(1)->header.dataEnd = 8192;
    EXPECT_EQ(SeekResourceFile(8000, ref), noErr);
    EXPECT_EQ(Read("seek.QZB").size(), 5698u + 512 * 5); // whole zero pieces
    int32_t mark = 0;
    EXPECT_EQ(SeekResourceFile(8192 + 512, ref), -39);
    TbxGetFPos(ref, &mark);
    EXPECT_EQ(mark, 8000);
}

TEST_F(ResourceFileLayout, RecognisesByteOrderAndRefusesUnknownMagic) {
    struct Case {
        const char* magic;
        OSErr error;
    } cases[] = {{"UUDD", 4}, {"XXXX", -1}};
    for (const Case& c : cases) {
        ASSERT_GT(Create("m.QZB"), 0);
        CloseResourceFile(CurrentResourceFile());
        Bytes b = Read("m.QZB");
        std::memcpy(b.data(), c.magic, 4);
        Write("m.QZB", b);
        EXPECT_EQ(Open("m.QZB"), -1);
        EXPECT_EQ(ResourceManagerError(), c.error);
        EXPECT_TRUE(gResources.files.empty());
        std::filesystem::remove(PathOf("m.QZB"));
    }
    // 'DDUW' opens as 'DDUV' and is rewritten.
    ASSERT_GT(Create("w.QZB"), 0);
    CloseResourceFile(CurrentResourceFile());
    Bytes b = Read("w.QZB");
    std::memcpy(b.data(), "WUDD", 4);
    Write("w.QZB", b);
    ASSERT_GT(Open("w.QZB"), 0);
    EXPECT_EQ(ResourceFileAt(1)->header.magic, kContainerMagic);
    Bytes rewritten = Read("w.QZB");
    EXPECT_EQ(std::string(rewritten.begin(), rewritten.begin() + 4), "VUDD");
}

TEST_F(ResourceFileLayout, RefusesMapsThatDoNotFitTheirSize) {
    ASSERT_GT(Create("bad.QZB"), 0);
    CloseResourceFile(CurrentResourceFile());
    Bytes b = Read("bad.QZB");
    int16_t types = 3; // three lists cannot fit a map of 2 bytes
    std::memcpy(b.data() + 4672, &types, 2);
    Write("bad.QZB", b);
    EXPECT_EQ(Open("bad.QZB"), -1);
    EXPECT_EQ(ResourceManagerError(), -2);
}

// A file that is refused is never written: not even the 'DDUW' magic that
// an accepted file gets rewritten.
TEST_F(ResourceFileLayout, ARefusedFileIsLeftAsItWas) {
    ASSERT_GT(Create("damaged.QZB"), 0);
    CloseResourceFile(CurrentResourceFile());
    Bytes b = Read("damaged.QZB");
    std::memcpy(b.data(), "WUDD", 4);
    int16_t types = 3; // three lists cannot fit a map of 2 bytes
    std::memcpy(b.data() + 4672, &types, 2);
    Write("damaged.QZB", b);
    EXPECT_EQ(Open("damaged.QZB"), -1);
    EXPECT_EQ(ResourceManagerError(), -2);
    EXPECT_EQ(Read("damaged.QZB"), b);
}

// A file cut short before its map is refused as it is: reading its tables
// does not extend it with zeros (which would read as an empty map).
TEST_F(ResourceFileLayout, AFileCutBeforeItsMapIsRefusedUnextended) {
    ASSERT_GT(Create("cut.QZB"), 0);
    AddResource(NewData("data"), kType, 1);
    CloseResourceFile(CurrentResourceFile());
    Bytes b = Read("cut.QZB");
    b.resize(4000); // the map lies at 4672
    Write("cut.QZB", b);
    EXPECT_EQ(Open("cut.QZB"), -1);
    EXPECT_EQ(ResourceManagerError(), -2);
    EXPECT_EQ(Read("cut.QZB"), b);
}

TEST_F(ResourceFileLayout, AFileCutInsideItsDataIsRefusedUnwritten) {
    ASSERT_GT(Create("cut.QZB"), 0);
    AddResource(NewData(std::string(300, 'd')), kType, 1);
    CloseResourceFile(CurrentResourceFile());
    Bytes b = Read("cut.QZB");
    b.resize(b.size() - 100);
    Write("cut.QZB", b);
    EXPECT_EQ(Open("cut.QZB"), -1);
    EXPECT_EQ(ResourceManagerError(), -2);
    EXPECT_EQ(Read("cut.QZB"), b);
}

// Where the map entry of the one resource of a file written by the manager
// keeps its stored size (data size + 8).
size_t StoredSizeField(const Bytes& file) {
    return size_t(ResourceFixture::Le32(file, 8)) + 2 + 6 + 8;
}

// A stored size below the 8 bytes of the data header is refused when the file
// is opened; 0 is an entry without data, as AddResource without a handle
// makes it.
TEST_F(ResourceFileLayout, StoredSizesBelowTheDataHeaderAreRefusedAtOpen) {
    ASSERT_GT(Create("sizes.QZB"), 0);
    AddResource(NewData("abcdefgh"), kType, 1);
    CloseResourceFile(CurrentResourceFile());
    const Bytes good = Read("sizes.QZB");
    for (int32_t stored : {INT32_MIN, -8, -1, 1, 7}) {
        Bytes b = good;
        std::memcpy(b.data() + StoredSizeField(b), &stored, 4);
        Write("sizes.QZB", b);
        EXPECT_EQ(Open("sizes.QZB"), -1) << stored;
        EXPECT_EQ(ResourceManagerError(), -2) << stored;
        EXPECT_TRUE(gResources.files.empty());
        EXPECT_EQ(Read("sizes.QZB"), b) << stored;
    }
    Bytes empty = good;
    int32_t zero = 0;
    std::memcpy(empty.data() + StoredSizeField(empty), &zero, 4);
    Write("sizes.QZB", empty);
    int16_t ref = Open("sizes.QZB");
    ASSERT_GT(ref, 0);
    EXPECT_EQ(GetResourceDataSize(kType, 1), 0);
    EXPECT_EQ(GetResource(kType, 1, 1), 0u);
    EXPECT_EQ(ResourceManagerError(), -5);
    Handle all = ListResourceTypeEntries(ref);
    ASSERT_EQ(TbxGetHandleSize(all), int32_t(sizeof(ResourceInfoRecord)));
    ResourceInfoRecord r;
    std::memcpy(&r, TbxDeref(all), sizeof r);
    int32_t dataSize = r.dataSize;
    EXPECT_EQ(dataSize, 0);
    TbxDisposeHandle(all);
}

TEST_F(ResourceFileLayout, DuplicatesAndListings) {
    int16_t ref = Create("dup.QZB");
    AddResource(NewData("abc"), kType, 7);
    AddResource(NewData("defgh"), kType, 8);
    // A second entry of id 7 as a damaged file may hold.
    Handle list = FindTypeList(1, kType);
    TypeListEntries(list)[1].id = 7;
    Handle dup = CollectDuplicateResources(ref, nullptr, 0);
    ASSERT_EQ(TbxGetHandleSize(dup), int32_t(sizeof(ResourceInfoRecord)));
    ResourceInfoRecord r;
    std::memcpy(&r, TbxDeref(dup), sizeof r);
    int16_t id = r.id;
    int32_t dataSize = r.dataSize;
    EXPECT_EQ(id, 7);
    EXPECT_EQ(dataSize, 5);
    TbxDisposeHandle(dup);
    Handle all = ListResourceTypeEntries(ref);
    EXPECT_EQ(TbxGetHandleSize(all), int32_t(2 * sizeof(ResourceInfoRecord)));
    TbxDisposeHandle(all);
}

// An update sends the data it writes past the end of the file in few
// transfers: the file holds just what the writes one by one leave (as they
// go while a test has a failure armed), in-place rewrites among them, and
// a read of bytes gathered but not yet sent finds them.
TEST_F(ResourceFileLayout, GatheredWritesLeaveWhatWritesOneByOneLeave) {
    const int16_t refs[2] = {Create("gathered.QZB"), Create("one.QZB")};
    ASSERT_GT(refs[0], 0);
    ASSERT_GT(refs[1], 0);
    TbxFailFileTransfersOf(refs[0], true, 0, 0);
    TbxFailFileTransfersOf(refs[1], true, 1 << 30, 1); // armed, never reached
    for (int round = 0; round < 3; ++round) {
        for (int16_t ref : refs) {
            UseResourceFile(ref);
            // Ids met again in later rounds: their new data goes where the
            // old was freed, inside the file, between appended ones.
            for (int16_t n = 1; n <= 40; ++n) {
                const int16_t id = int16_t(n + round * 20);
                const std::string text(size_t((n * 37 + round * 101) % 700 + (n % 9 == 0 ? 9000 : 0)),
                                       char('a' + (n + round) % 26));
                AddResource(NewData(text), kType, id);
            }
            UpdateResourceFile(ref);
            ASSERT_EQ(ResourceManagerError(), noErr);
        }
    }
    EXPECT_LT(TbxFileTransfersOf(refs[0], true) * 2, TbxFileTransfersOf(refs[1], true));
    for (int16_t ref : refs) CloseResourceFile(ref);
    const Bytes gathered = Read("gathered.QZB"), one = Read("one.QZB");
    EXPECT_EQ(gathered.size(), one.size());
    EXPECT_TRUE(gathered == one);
    // Bytes gathered past the end, read before they are sent.
    const int16_t ref = Create("read.QZB");
    const int16_t file = ResourceFileIndex(ref);
    int32_t length = 0;
    ASSERT_EQ(TbxGetEOF(ref, &length), noErr);
    AllocateFileSpace(file, 3000);
    const int32_t at = AllocateFileSpace(file, 3000);
    ASSERT_GT(at, length);
    TbxFailFileTransfersOf(ref, true, 0, 0);
    BeginResourceWriteBehind(ref);
    ASSERT_EQ(WriteResourceFileBytesAt(at, "gathered", 8, ref), noErr);
    EXPECT_EQ(TbxFileTransfersOf(ref, true), 0);
    char back[8] = {};
    ASSERT_EQ(SeekResourceFile(at, ref), noErr);
    ASSERT_EQ(ReadResourceFileBytes(back, 8, ref), noErr);
    EXPECT_EQ(std::string(back, 8), "gathered");
    EXPECT_EQ(TbxFileTransfersOf(ref, true), 1);
    // A failed sending is answered at the end.
    ASSERT_EQ(WriteResourceFileBytesAt(at + 1000, "lost", 4, ref), noErr);
    TbxFailFileTransfersOf(ref, true, 0, 1);
    EXPECT_EQ(EndResourceWriteBehind(), ioErr);
}

} // namespace
