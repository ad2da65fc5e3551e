#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FlushState.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/DateTime.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class RecordTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        NoteRecordedSegmentEnds();
        SetTestTables({{"People",
                        {{"id", kFieldLong, 0, 0xC0}, {"name", kFieldAlpha, 0, 0x80}, {"notes", kFieldText, 0, 0}}}});
        LayOutTestDefinition(GetTableDefinition(1));
        idIndex = AddIndex(kFieldLong);
        nameIndex = AddIndex(kFieldAlpha, 20);
        SetIndexOfField(1, 1, idIndex);
        SetIndexOfField(1, 2, nameIndex);
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        UseTestTableContexts();
        LastError = 0;
    }
    void TearDown() override {
        SetTriggerMethodHook(nullptr);
        FreeTestTableContexts();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        IndexTest::TearDown();
    }
    static void SetIndexOfField(int16_t table, int16_t field, int16_t index) {
        std::memcpy(FieldDescriptorOf(GetTableDefinition(table), field) + kFieldIndexNumber, &index, 2);
    }
    TableContext* Context() { return GetTableContext(1); }
    Handle Definition() { return GetTableDefinition(1); }
    void Set(int16_t field, TypedValue v) { SetFieldValue(Definition(), Context()->recordBuffer, field, &v); }
    int32_t NewRecord(int32_t id, const char* name) {
        LoadCurrentRecord(-3, 1, 0, 0);
        Set(1, LongValue(id));
        Set(2, AlphaValue(name));
        SaveNewRecord(1, 0);
        return Context()->recordNumber;
    }
    int32_t Find(int16_t index, TypedValue v) {
        EXPECT_TRUE(LockIndex(index));
        int32_t r = FindRecordByKey(&v, index, 0);
        UnlockIndex();
        return r;
    }
    int16_t idIndex = 0, nameIndex = 0;
};

TEST_F(RecordTest, NewRecordsTakeTheDeletedChainsHeadAndTheirKeys) {
    EXPECT_EQ(NewRecord(10, "Ann"), 0);
    EXPECT_EQ(NewRecord(11, "Bob"), 1);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->recordCount), 2);
    // Record 1 deleted by hand: the chain holds it.
    SetTestRecordAddress(1, 1, -(kNoDeletedRecord + 1), 0);
    TableDirectoryEntryOf(1)->firstDeleted = 1;
    EXPECT_EQ(NewRecord(12, "Cy"), 1) << "the head of the deleted chain";
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->firstDeleted), kNoDeletedRecord);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->recordCount), 2);
    EXPECT_EQ(Find(idIndex, LongValue(12)), 1);
    EXPECT_EQ(Find(nameIndex, AlphaValue("Ann")), 0);
    EXPECT_EQ(GetLockingProcess(1, 1), CurrentOwnerNumber()) << "the saved record stays locked";
}

TEST_F(RecordTest, AModifiedRecordStaysInPlaceWhileItsUnitsDo) {
    ASSERT_EQ(NewRecord(1, "a"), 0);
    DataAddress first = Context()->dataAddress;
    int32_t units = (Context()->storedSize + 77) / 64;
    std::string name = "a";
    DataAddress address = first;
    while (address == first && name.size() < 80) {
        name += "b";
        Set(2, AlphaValue(name.c_str()));
        SaveModifiedRecord(1);
        ASSERT_EQ(LastError, 0);
        address = Context()->dataAddress;
        int32_t now = (Context()->storedSize + 77) / 64;
        if (now == units)
            EXPECT_EQ(address, first) << "same units, same place: " << name;
        else
            EXPECT_NE(address, first) << "one unit more moves it: " << name;
    }
    EXPECT_NE(address, first);
    EXPECT_EQ(Find(nameIndex, AlphaValue(name.c_str())), 0);
    EXPECT_EQ(Find(nameIndex, AlphaValue("a")), -1) << "the old key went";
    int32_t length = 0;
    EXPECT_EQ(GetRecordAddress(0, 1, &length), address);
}

TEST_F(RecordTest, AUniqueDuplicateLeavesTheRecordUnsavedAndEverythingAsItWas) {
    ASSERT_EQ(NewRecord(7, "x"), 0);
    LoadCurrentRecord(-3, 1, 0, 0);
    Set(1, LongValue(7));
    Set(2, AlphaValue("y"));
    SaveNewRecord(1, 0);
    EXPECT_EQ(LastError, -9998);
    EXPECT_EQ(Context()->recordNumber, -3);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->recordCount), 1);
    EXPECT_EQ(Find(nameIndex, AlphaValue("y")), -1) << "no key of the unsaved record";
    LastError = 0;
    LoadCurrentRecord(0, 1, 0, 0);
    Set(2, AlphaValue("z"));
    SaveModifiedRecord(1);
    EXPECT_EQ(LastError, 0) << "the record finds its own key";
    EXPECT_EQ(Find(idIndex, LongValue(7)), 0);
}

// Fills the cache area with locked blocks until no directory level block
// (1024 bytes) fits, and lets the toolbox give no block that large either.
// The write-back is kept from emptying the cache of what the save needs
// (it could give back nothing of the locked blocks anyway).
std::vector<Handle> FillCacheArea() {
    gWriteBack.running = 1;
    TbxFailAllocationsAbove(1000);
    std::vector<Handle> blocks;
    for (int32_t size = 1 << 20; size >= 256;) {
        Handle h = CacheAllocate(size, 0);
        if (h && IsCacheHandle(h)) {
            CacheLock(h);
            blocks.push_back(h);
            continue;
        }
        if (h) CacheRelease(h);
        size /= 2;
    }
    return blocks;
}

void ReleaseCacheArea(std::vector<Handle>& blocks) {
    for (Handle h : blocks) CacheRelease(h);
    blocks.clear();
    TbxClearAllocationFailures();
    gWriteBack.running = 0;
}

TEST_F(RecordTest, AFullCacheRefusesTheSaveBeforeAnyKeyChanges) {
    ASSERT_EQ(NewRecord(1, "keep"), 0);
    ASSERT_EQ(FlushCache(), noErr);
    // The record's directory path goes with its cached image: entering the
    // saved image needs new level blocks, which the full cache cannot give.
    RemoveCachedRecord(0, 1);
    LoadCurrentRecord(0, 1, 0, 0);
    RemoveCachedRecord(0, 1);
    ASSERT_EQ(PeekCachedRecord(0, 1), Handle(0));
    Set(2, AlphaValue("kept")); // the same size: written in place
    LastError = 0;
    std::vector<Handle> filler = FillCacheArea();
    SaveModifiedRecord(1);
    ReleaseCacheArea(filler);
    EXPECT_EQ(LastError, 10001) << "the memory error is reported";
    EXPECT_EQ(Context()->modified, 1) << "the record stays unsaved";
    EXPECT_EQ(Find(nameIndex, AlphaValue("keep")), 0);
    EXPECT_EQ(Find(nameIndex, AlphaValue("kept")), -1);

    // A new record: the count and the number come back as they were.
    LastError = 0;
    LoadCurrentRecord(-3, 1, 0, 0);
    Set(1, LongValue(2));
    Set(2, AlphaValue("new"));
    RemoveCachedRecord(0, 1);
    filler = FillCacheArea();
    SaveNewRecord(1, 0);
    ReleaseCacheArea(filler);
    EXPECT_EQ(LastError, 10001);
    EXPECT_EQ(Context()->recordNumber, -3);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->recordCount), 1);
    EXPECT_EQ(Find(idIndex, LongValue(2)), -1) << "no key of a record never saved";

    // With room again the same save takes number 1 and its keys.
    LastError = 0;
    SaveNewRecord(1, 0);
    EXPECT_EQ(LastError, 0);
    EXPECT_EQ(Context()->recordNumber, 1);
    EXPECT_EQ(Find(idIndex, LongValue(2)), 1);
}

TEST_F(RecordTest, AnAlphaMovedOutOfLineIsWrittenInlineAgainAndTheRecordShrinks) {
    ASSERT_EQ(NewRecord(3, "abcdefghij"), 0);
    int32_t before = Context()->storedSize;
    Set(2, AlphaValue("ab"));
    const FieldSlot* slots = TbxDerefAs<FieldSlot>(TbxDerefAs<RecordBuffer>(Context()->recordBuffer)->fieldSlots);
    ASSERT_EQ(slots[1].separate, 1) << "a shorter alpha leaves its inline place";
    SaveModifiedRecord(1);
    ASSERT_EQ(LastError, 0);
    EXPECT_EQ(Context()->storedSize, before - 8) << "the stored alpha takes its own length again";
    UnloadCurrentRecord(1);
    LoadCurrentRecord(0, 1, 0, 0);
    TypedValue v{};
    GetFieldValue(Definition(), Context()->recordBuffer, 2, &v);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.payload + 1), v.payload[0]), "ab");
    slots = TbxDerefAs<FieldSlot>(TbxDerefAs<RecordBuffer>(Context()->recordBuffer)->fieldSlots);
    EXPECT_EQ(slots[1].separate, 0) << "inline once read back";
    EXPECT_EQ(Find(nameIndex, AlphaValue("ab")), 0);
}

TEST_F(RecordTest, FullTablesAndGroupsRefuseTheSave) {
    SetTestTableRecords(1, 16777215, kNoDeletedRecord);
    LoadCurrentRecord(-3, 1, 0, 0);
    SaveNewRecord(1, 0);
    EXPECT_EQ(LastError, -9997);
    EXPECT_EQ(Context()->recordNumber, -3);
    SetTestTableRecords(1, 0, kNoDeletedRecord);
    LastError = 0;
    int16_t group = 5;
    std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + 6, &group, 2); // create
    std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + 4, &group, 2); // save
    UseTestPasswordSystem(true);
    SaveNewRecord(1, 0);
    EXPECT_EQ(LastError, -9991);
    LastError = 0;
    SaveCurrentRecord(1, 0);
    EXPECT_EQ(LastError, -9991) << "forced: the new record goes to SaveNewRecord, which refuses";
    UseTestPasswordSystem(false);
}

TEST_F(RecordTest, RoomFollowsTheReserveAndTheVolume) {
    static int64_t volumeFree = 0;
    SetVolumeFreeBytesHook([](int16_t) { return volumeFree; });
    int32_t length = 0;
    TbxGetEOF(segmentRef, &length);
    int32_t slack = length - SegmentEntry(1)->allocatedEnd;
    gSaveReserve.total = 0;
    volumeFree = 0;
    // The file's own slack beyond the allocated end.
    EXPECT_EQ(HasRoomForRecord(1, -100), slack > 100 + 8000 + 1024);
    volumeFree = 100000 + 20000;
    EXPECT_TRUE(HasRoomForRecord(1, 100)) << "the volume has 20000 bytes beyond its margin";
    gSaveReserve.total = 50000;
    EXPECT_FALSE(HasRoomForRecord(1, 100)) << "the promised bytes count";
    SegmentEntry(1)->sizeLimit = SegmentEntry(1)->allocatedEnd + 1000;
    gSaveReserve.total = 0;
    volumeFree = 1 << 30;
    EXPECT_FALSE(HasRoomForRecord(1, 100)) << "the segment's limit";
    SegmentEntry(1)->sizeLimit = 0;
    SetVolumeFreeBytesHook(nullptr);
}

TEST_F(RecordTest, TriggersRefuseWithANonZeroResultAndStayQuietInBulk) {
    TbxDeref(Definition())[24] = 1; // new records
    int16_t method = 1;
    std::memcpy(TbxDeref(Definition()) + kDefinitionTriggerMethod, &method, 2);
    static int calls = 0;
    SetTriggerMethodHook([](int16_t event, int16_t, Handle, int32_t) -> int32_t {
        ++calls;
        return event == 1 ? 1 : 0;
    });
    LoadCurrentRecord(-3, 1, 0, 0);
    SaveNewRecord(1, 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(LastError, 1) << "the trigger's result is the error";
    EXPECT_EQ(Context()->recordNumber, -3);
    EXPECT_EQ(int32_t(TableDirectoryEntryOf(1)->recordCount), 0);
    LastError = 0;
    ProcessRecord* process = CurrentProcessRecord();
    if (process) {
        process->bulkDepth = 1;
        SaveNewRecord(1, 0);
        EXPECT_EQ(calls, 1) << "no trigger while a bulk operation runs";
        EXPECT_EQ(Context()->recordNumber, 0);
        process->bulkDepth = 0;
    }
}

TEST_F(RecordTest, SavedRecordsReadBackAfterTheFlush) {
    ASSERT_EQ(NewRecord(1, "one"), 0);
    ASSERT_EQ(NewRecord(2, "two"), 1);
    ASSERT_EQ(FlushCache(), noErr);
    std::vector<int32_t> cached;
    ForEachCachedRecord(
        1, [](int32_t record, Handle, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(record); },
        &cached);
    for (int32_t record : cached) RemoveCachedRecord(record, 1);
    DropCachedPages(idIndex);
    DropCachedPages(nameIndex);
    UnloadCurrentRecord(1);
    LoadCurrentRecord(1, 1, 0, 0);
    ASSERT_TRUE(Context()->loaded);
    EXPECT_FALSE(Context()->readOnly) << LastError << " " << int(DataErrorFlag);
    TypedValue v{};
    GetFieldValue(Definition(), Context()->recordBuffer, 2, &v);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v.payload + 1), v.payload[0]), "two");
    EXPECT_EQ(Find(idIndex, LongValue(1)), 0);
}

// Each record a flush writes carries the date of that flush in its header:
// the date is asked of the clock again by every flush, so records written
// weeks apart carry their own days, and a record not written again keeps
// the day it was written.
TEST_F(RecordTest, AFlushStampsTheRecordsItWritesWithTheDateOfThatFlush) {
    auto today = [] {
        uint32_t now = 0;
        TbxReadDateTime(&now);
        DateTimeRec date{};
        TbxSecs2Date(now, &date);
        return uint16_t((date.year & 127) | ((date.month & 15) << 7) | (date.day << 11));
    };
    auto stampOf = [&](int32_t record) {
        int32_t length = 0;
        int32_t address = GetRecordAddress(record, 1, &length);
        uint8_t header[14] = {};
        int32_t count = 14;
        EXPECT_EQ(TbxSetFPos(segmentRef, fsFromStart, OffsetOfAddress(address)), noErr);
        EXPECT_EQ(TbxFSRead(segmentRef, &count, header), noErr);
        uint16_t date;
        std::memcpy(&date, header + 4, 2);
        return date;
    };
    constexpr uint32_t kFirstDay = 3900000000u, kWeeksLater = kFirstDay + 40 * 86400;
    TbxSetManualDateTimeBase(kFirstDay);
    ASSERT_EQ(NewRecord(1, "one"), 0);
    ASSERT_EQ(NewRecord(2, "two"), 1);
    ASSERT_EQ(FlushCache(), noErr);
    uint16_t first = today();
    TbxSetManualDateTimeBase(kWeeksLater);
    ASSERT_EQ(NewRecord(3, "three"), 2);
    ASSERT_EQ(FlushCache(), noErr);
    uint16_t later = today();
    TbxSetManualDateTimeBase(3000000000u);
    ASSERT_NE(first, later);
    EXPECT_EQ(stampOf(0), first);
    EXPECT_EQ(stampOf(1), first);
    EXPECT_EQ(stampOf(2), later) << "written by the second flush";
}

// The name of a record read through the cache, as a loop over records reads
// it.
std::string LoadedName(Handle definition, int32_t record) {
    Handle buffer = 0;
    if (LoadRecordBuffer(definition, &buffer, record, 1, 0, 0) != noErr || !buffer) return "(unreadable)";
    TypedValue v{};
    GetFieldValue(definition, buffer, 2, &v);
    UnlockRecord(record, 1);
    FreeRecordBuffer(definition, buffer);
    return std::string(reinterpret_cast<char*>(v.payload + 1), v.payload[0]);
}

// A loop reads every record again and again while, between its reads, the
// cache moves the records' images (compaction), purges some and another
// record's image takes the freed room: each read gives its own record's
// name, a record still cached is never read from the file again, and a
// purged one is read once and then cached.
TEST_F(RecordTest, ALoopReadsEachRecordRightWhileTheCacheMovesAndPurgesThem) {
    constexpr int32_t kCount = 300;
    auto name = [](int32_t i) { return "name " + std::to_string(i * 7919 % 1000); };
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(NewRecord(i, name(i).c_str()), i);
    UnloadCurrentRecord(1);
    ASSERT_EQ(FlushCache(), noErr);
    TbxFailFileTransfersOf(segmentRef, false, 1 << 30, 0); // counts reads from here
    for (int pass = 0; pass < 3; ++pass) {
        for (int32_t i = 0; i < kCount; ++i) {
            ASSERT_EQ(LoadedName(Definition(), i), name(i)) << "pass " << pass << " record " << i;
            if (i % 50 == 10) {
                // Purge a record read already and one not read yet in this pass.
                RemoveCachedRecord(i - 5, 1);
                RemoveCachedRecord(i + 20, 1);
                ASSERT_EQ(PeekCachedRecord(i - 5, 1), Handle(0));
                // A new block takes the room a purged image left; then
                // everything movable moves.
                Handle filler = CacheAllocate(64, 0);
                ASSERT_NE(filler, Handle(0));
                std::memset(TbxDeref(filler), 0x5A, 64);
                CompactCacheArea();
                CacheRelease(filler);
            }
        }
    }
    // Six purge points a pass: a record purged ahead is read again in the
    // same pass, one purged behind in the next; nothing else is read (one
    // read may bring several of them).
    const int32_t threePasses = TbxFileTransfersOf(segmentRef, false);
    EXPECT_LE(threePasses, 6 + 12 + 12);
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(LoadedName(Definition(), i), name(i));
    const int32_t fourPasses = TbxFileTransfersOf(segmentRef, false);
    EXPECT_LE(fourPasses - threePasses, 6) << "the last pass's records purged behind";
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(LoadedName(Definition(), i), name(i));
    EXPECT_EQ(TbxFileTransfersOf(segmentRef, false), fourPasses) << "every record is cached now";
}

template <typename T> T LoadAt(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}
const RecordBuffer* Header(Handle buffer) { return TbxDerefAs<RecordBuffer>(buffer); }

// Records of several shapes (names of other stored lengths, a text or
// none) read in turn, each buffer freed before the next read: a buffer
// made from the blocks of the one before holds that record's values and
// nothing of the other's, and a new empty buffer made from them is empty.
TEST_F(RecordTest, ABufferOnTheBlocksOfAFreedOneHoldsOnlyItsOwnRecord) {
    struct Case {
        int32_t id;
        const char* name;
        const char* notes;
    };
    const std::vector<Case> cases = {
        {1, "twenty characters ab", "a note"}, {2, "twenty characters cd", nullptr}, {3, "x", nullptr},
        {4, "twenty characters ef", nullptr},  {5, "", "another note"},              {6, "x", "third"},
    };
    for (const Case& c : cases) {
        LoadCurrentRecord(-3, 1, 0, 0);
        Set(1, LongValue(c.id));
        Set(2, AlphaValue(c.name));
        if (c.notes) {
            Handle text = TbxNewHandle(int32_t(std::strlen(c.notes)));
            std::memcpy(TbxDeref(text), c.notes, std::strlen(c.notes));
            TypedValue v{};
            v.type = kFieldText;
            std::memcpy(v.payload + 2, &text, 4);
            Set(3, v);
        }
        SaveNewRecord(1, 0);
        ASSERT_EQ(LastError, 0);
    }
    UnloadCurrentRecord(1);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            int32_t record = int32_t(i);
            Handle buffer = 0;
            ASSERT_EQ(LoadRecordBuffer(Definition(), &buffer, record, 1, 0, 0), noErr);
            TypedValue id{}, name{}, notes{};
            GetFieldValue(Definition(), buffer, 1, &id);
            GetFieldValue(Definition(), buffer, 2, &name);
            GetFieldValue(Definition(), buffer, 3, &notes);
            EXPECT_EQ(LoadAt<int32_t>(id.payload), c.id) << "record " << record;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(name.payload + 1), name.payload[0]), c.name);
            Handle text = LoadAt<Handle>(notes.payload + 2);
            std::string note = text ? std::string(reinterpret_cast<char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text))) : "";
            EXPECT_EQ(note, c.notes ? c.notes : "") << "record " << record;
            EXPECT_EQ(Header(buffer)->savedCopy, Handle(0));
            UnlockRecord(record, 1);
            FreeRecordBuffer(Definition(), buffer);

            Handle empty = 0;
            NewRecordBuffer(Definition(), &empty, 0);
            ASSERT_NE(empty, Handle(0));
            GetFieldValue(Definition(), empty, 1, &id);
            GetFieldValue(Definition(), empty, 2, &name);
            GetFieldValue(Definition(), empty, 3, &notes);
            EXPECT_EQ(LoadAt<int32_t>(id.payload), 0) << "after record " << record;
            EXPECT_EQ(name.payload[0], 0) << "after record " << record;
            EXPECT_EQ(LoadAt<Handle>(notes.payload + 2), Handle(0)) << "after record " << record;
            const RecordBuffer* header = Header(empty);
            EXPECT_EQ(header->savedCopy, Handle(0));
            EXPECT_EQ(header->needsRepacking, 0);
            EXPECT_EQ(header->changedFields[0], 0xFF);
            EXPECT_EQ(header->modifiedFields[0] & 0xFE, 0) << "only the record's own bit";
            FreeRecordBuffer(Definition(), empty);
        }
    }
}

// A record read, freed, changed by a save and read again gives its new
// values: nothing of a read is kept for the next one of the same record.
TEST_F(RecordTest, ARecordChangedBetweenTwoReadsReadsAsChanged) {
    ASSERT_EQ(NewRecord(1, "before"), 0);
    UnloadCurrentRecord(1);
    EXPECT_EQ(LoadedName(Definition(), 0), "before");
    LoadCurrentRecord(0, 1, 0, 0);
    Set(2, AlphaValue("afterwards"));
    SaveModifiedRecord(1);
    ASSERT_EQ(LastError, 0);
    UnloadCurrentRecord(1);
    EXPECT_EQ(LoadedName(Definition(), 0), "afterwards");
    EXPECT_EQ(Find(nameIndex, AlphaValue("before")), -1);
    EXPECT_EQ(Find(nameIndex, AlphaValue("afterwards")), 0);
}

// After a save, the record as written is what the old values give, however
// the buffer is reached again: no change, a change by field number, a store
// under the negative number, a copy of the buffer changed in turn, and a
// second save (whose record as written then takes over).
TEST_F(RecordTest, OldValuesGiveTheRecordAsLastSavedAfterAnyChange) {
    enum Way { kUnchanged, kChanged, kStoredQuietly, kCopyChanged, kSavedAgain };
    for (Way way : {kUnchanged, kChanged, kStoredQuietly, kCopyChanged, kSavedAgain}) {
        SCOPED_TRACE(int(way));
        int32_t id = 100 + int32_t(way);
        NewRecord(id, "saved");
        ASSERT_EQ(LastError, 0);
        Handle buffer = Context()->recordBuffer;
        Handle target = buffer;
        int32_t oldId = id, nowId = 7;
        std::string oldName = "saved", nowName = "now";
        switch (way) {
        case kUnchanged:
            nowId = id;
            nowName = "saved";
            break;
        case kChanged:
            Set(1, LongValue(7));
            Set(2, AlphaValue("now"));
            break;
        case kStoredQuietly:
            Set(-1, LongValue(7));
            Set(-2, AlphaValue("now"));
            break;
        case kCopyChanged: {
            CopyRecordBuffer(Definition(), buffer, &target, 0, 0);
            ASSERT_NE(target, Handle(0));
            TypedValue seven = LongValue(7), now = AlphaValue("now");
            SetFieldValue(Definition(), target, 1, &seven);
            SetFieldValue(Definition(), target, 2, &now);
            break;
        }
        case kSavedAgain:
            Set(1, LongValue(7));
            Set(2, AlphaValue("now"));
            SaveModifiedRecord(1);
            ASSERT_EQ(LastError, 0);
            oldId = 7;
            oldName = "now";
            break;
        }
        TypedValue was{}, wasName{}, is{}, isName{};
        GetOldFieldValue(Definition(), target, 1, &was);
        GetOldFieldValue(Definition(), target, 2, &wasName);
        GetFieldValue(Definition(), target, 1, &is);
        GetFieldValue(Definition(), target, 2, &isName);
        auto text = [](const TypedValue& v) { return std::string(reinterpret_cast<const char*>(v.payload + 1), v.payload[0]); };
        int32_t wasId, isId;
        std::memcpy(&wasId, was.payload, 4);
        std::memcpy(&isId, is.payload, 4);
        EXPECT_EQ(wasId, oldId);
        EXPECT_EQ(text(wasName), oldName);
        EXPECT_EQ(isId, nowId);
        EXPECT_EQ(text(isName), nowName);
        if (target != buffer) FreeRecordBuffer(Definition(), target);
        UnloadCurrentRecord(1);
    }
}

// The table's structure changed since the record was stored: a field added
// and the alpha now a long. A buffer made on blocks that the old layout
// left reads the stored fields through the new types, the added one empty,
// and a new buffer has the new layout.
TEST_F(RecordTest, ABufferOnKeptBlocksFollowsAChangedStructure) {
    ASSERT_EQ(NewRecord(5, "1234"), 0);
    UnloadCurrentRecord(1);
    EXPECT_EQ(LoadedName(Definition(), 0), "1234"); // leaves the blocks of the old layout
    Handle changed = NewTestDefinition(
        {{"id", kFieldLong, 0, 0}, {"name", kFieldLong, 0, 0}, {"notes", kFieldText, 0, 0}, {"r", kFieldReal, 0, 0}});
    LayOutTestDefinition(changed);
    for (int pass = 0; pass < 2; ++pass) {
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(changed, &buffer, 0, 1, 0, 0), noErr);
        TypedValue name{}, r{};
        GetFieldValue(changed, buffer, 2, &name);
        GetFieldValue(changed, buffer, 4, &r);
        EXPECT_EQ(name.type, kFieldLong);
        EXPECT_EQ(LoadAt<int32_t>(name.payload), 1234);
        EXPECT_EQ(r.type, kFieldReal);
        EXPECT_EQ(LoadAt<double>(r.payload), 0.0);
        UnlockRecord(0, 1);
        FreeRecordBuffer(changed, buffer);
        Handle fresh = 0;
        NewRecordBuffer(changed, &fresh, 0);
        ASSERT_NE(fresh, Handle(0));
        EXPECT_EQ(Header(fresh)->fieldCount, 4);
        TypedValue value = RealValue(2.5);
        SetFieldValue(changed, fresh, -4, &value);
        GetFieldValue(changed, fresh, 4, &r);
        EXPECT_EQ(LoadAt<double>(r.payload), 2.5);
        FreeRecordBuffer(changed, fresh);
    }
    EXPECT_EQ(LoadedName(Definition(), 0), "1234");
}

// The blocks kept for the next buffer are the first thing the write-back
// gives back.
TEST_F(RecordTest, TheWriteBackGivesBackTheKeptBlocksFirst) {
    ASSERT_EQ(NewRecord(1, "kept"), 0);
    UnloadCurrentRecord(1);
    ASSERT_EQ(FlushCache(), noErr);
    EXPECT_EQ(LoadedName(Definition(), 0), "kept");
    int32_t before = CacheFreeBytes();
    Handle buffer = 0;
    ASSERT_EQ(LoadRecordBuffer(Definition(), &buffer, 0, 1, 0, 0), noErr);
    UnlockRecord(0, 1);
    FreeRecordBuffer(Definition(), buffer);
    EXPECT_EQ(CacheFreeBytes(), before) << "the read took the kept blocks and left them again";
    EXPECT_GT(WriteBackCache(1), 0);
    EXPECT_GT(CacheFreeBytes(), before);
    EXPECT_NE(PeekCachedRecord(0, 1), Handle(0)) << "the kept blocks were enough";
    EXPECT_EQ(LoadedName(Definition(), 0), "kept");
}

// A new record's alpha longer than its slot's room gets a block of its own,
// which the freed buffer keeps for the next alpha of that size. Records of
// names of two lengths in turn each keep their own name, and releasing the
// kept blocks gives that block back too: a record with such a name leaves
// no more blocks behind than one whose name fits in its slot.
TEST_F(RecordTest, AlphaBlocksKeptForTheNextRecordHoldOnlyTheirOwnName) {
    const char* names[] = {"Ann Arbor", "Bob Burton Jr", "Cy Cooper", "Di Dalton Sr.", "Ed Eggers", "Flo Foster II"};
    for (int i = 0; i < 6; ++i) ASSERT_EQ(NewRecord(i, names[i]), i);
    UnloadCurrentRecord(1);
    ASSERT_EQ(FlushCache(), noErr);
    for (int i = 0; i < 6; ++i) {
        RemoveCachedRecord(i, 1);
        EXPECT_EQ(LoadedName(Definition(), i), names[i]) << i;
    }
    auto blocksLeftBy = [&](int32_t id, const char* name) {
        ReleaseKeptRecordBufferBlocks();
        int32_t before = CacheBlocksInUse();
        EXPECT_EQ(NewRecord(id, name), id);
        UnloadCurrentRecord(1);
        ReleaseKeptRecordBufferBlocks();
        return CacheBlocksInUse() - before;
    };
    int32_t inSlot = blocksLeftBy(6, "G");
    EXPECT_EQ(blocksLeftBy(7, "Gus Gibbons"), inSlot) << "the alpha's own block outlived the release";
    EXPECT_EQ(LoadedName(Definition(), 6), "G");
    EXPECT_EQ(LoadedName(Definition(), 7), "Gus Gibbons");
}

// Saves that grow the segment file, then reads of the records they stored
// from the file (the cache emptied): the segment's length known in memory
// follows the growth, and a read past it asks the file again.
TEST_F(RecordTest, RecordsSavedWhileTheSegmentGrowsReadBackFromTheFile) {
    int32_t startLength = 0;
    ASSERT_EQ(TbxGetEOF(segmentRef, &startLength), noErr);
    std::string notes(3000, 'n');
    int32_t count = 0;
    for (int32_t length = startLength; length <= startLength + 200000 && count < 400; ++count) {
        LoadCurrentRecord(-3, 1, 0, 0);
        Set(1, LongValue(count));
        Set(2, AlphaValue(("r" + std::to_string(count)).c_str()));
        Set(3, DataValue(kFieldText, notes)); // the buffer takes the handle
        SaveNewRecord(1, 0);
        ASSERT_EQ(LastError, 0) << count;
        ASSERT_EQ(TbxGetEOF(segmentRef, &length), noErr);
    }
    UnloadCurrentRecord(1);
    ASSERT_EQ(FlushCache(), noErr);
    int32_t grownLength = 0;
    ASSERT_EQ(TbxGetEOF(segmentRef, &grownLength), noErr);
    ASSERT_GT(grownLength, startLength);
    ASSERT_GT(SegmentEntry(1)->allocatedEnd, startLength) << "records lie past the first length";
    for (int32_t i = 0; i < count; ++i) RemoveCachedRecord(i, 1);
    for (int32_t i = count - 1; i >= 0; --i) ASSERT_EQ(LoadedName(Definition(), i), "r" + std::to_string(i));
    // Grown behind the I/O layer's back: a read there asks the file.
    ASSERT_EQ(TbxSetEOF(segmentRef, grownLength + 4096), noErr);
    uint8_t byte = 1;
    // (Segment 1: an address's low six bits are 0.)
    EXPECT_EQ(ReadAtDataAddress(&byte, 1, DataAddress((grownLength + 4000) & ~63), 0, 1), noErr);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(ReadAtDataAddress(&byte, 1, DataAddress((grownLength + 8192) & ~63), 0, 1), eofErr);
}

TEST_F(RecordTest, TheRecordStackKeepsLocksAndCounts) {
    EXPECT_FALSE(PushCurrentRecord(1)) << "no current record";
    EXPECT_EQ(Context()->stackDepth, 0);
    PopCurrentRecord(1);
    ASSERT_EQ(NewRecord(5, "p"), 0);
    ASSERT_EQ(GetLockingProcess(1, 0), CurrentOwnerNumber());
    int32_t changes = Context()->currentRecordChangeCount;
    ASSERT_TRUE(PushCurrentRecord(1));
    EXPECT_TRUE(Context()->readOnly);
    LoadCurrentRecord(-1, 1, 0, 0);
    PopCurrentRecord(1);
    EXPECT_EQ(Context()->recordNumber, 0);
    EXPECT_FALSE(Context()->readOnly);
    EXPECT_EQ(GetLockingProcess(1, 0), CurrentOwnerNumber()) << "locked by the process again";
    EXPECT_EQ(Context()->stackDepth, 0);
    EXPECT_GE(Context()->currentRecordChangeCount, changes + 2);
}

TEST_F(RecordTest, UnloadingANewRecordDetachesItsHotLinks) {
    LoadCurrentRecord(-3, 1, 0, 0);
    HotLinkRecord links[2] = {};
    links[0].bound = 1, links[0].table = 1, links[0].record = -3, links[0].recordStamp = Context()->recordBuffer;
    links[1] = links[0];
    links[1].previousSaved = 1, links[1].previousRecord = 4, links[1].previousTable = 1, links[1].previousBound = 1;
    gHotLinks.records = TbxNewHandle(int32_t(sizeof links));
    std::memcpy(TbxDeref(gHotLinks.records), links, sizeof links);
    gHotLinks.count = 2;
    UnloadCurrentRecord(1);
    ASSERT_EQ(gHotLinks.count, 1) << "a link without an earlier target goes";
    const int32_t record = HotLinkAt(1)->record;
    EXPECT_EQ(record, 4) << "the other returns to its earlier target";
    DisposeHotLinks();
}

TEST_F(RecordTest, LoadingWithoutTheGroupGivesTheLoadError) {
    ASSERT_EQ(NewRecord(5, "p"), 0);
    int16_t group = 9;
    std::memcpy(TbxDeref(gStructure.properties) + kPropertiesHeaderSize + 2, &group, 2);
    UseTestPasswordSystem(true);
    RecordStatus = 0;
    LoadCurrentRecord(0, 1, 0, 0);
    EXPECT_EQ(RecordStatus, -9991);
    EXPECT_FALSE(Context()->loaded);
    UseTestPasswordSystem(false);
}

} // namespace
