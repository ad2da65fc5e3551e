#include "engine/core/Errors.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Selections.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Processes.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The data file whose ".QZR" receives the damage registers (made again,
// empty, at each use).
std::string DamagePath() {
    return (std::filesystem::temp_directory_path() / ("qz_damage_" + std::to_string(getpid()) + ".QZD")).string();
}

// The records noted damaged in a table's register.
std::vector<int32_t> Damaged(int16_t table) {
    std::vector<int32_t> entries;
    int32_t count = 0;
    ReadDamageRegister(MakeFourCharCode("RegR"), table, &entries, &count);
    return entries;
}

using interp::Get;

RecordBuffer* Header(Handle buffer) { return TbxDerefAs<RecordBuffer>(buffer); }

// A serialized record in a block, read through ReadRecordFromStream.
OSErr ReadBytes(Handle definition, const RecordBytes& bytes, Handle* out, int32_t record = 0) {
    Handle block = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(block), bytes.data(), bytes.size());
    RecordStream stream{block, int32_t(bytes.size()), 0};
    OSErr err = ReadRecordFromStream(definition, out, record, 1, 0, &stream);
    TbxDisposeHandle(block);
    return err;
}

std::string Field(Handle definition, Handle buffer, int16_t field) {
    TypedValue v;
    GetFieldValue(definition, buffer, field, &v);
    switch (v.type) {
    case kFieldAlpha:
    case kFieldText:
    case kFieldPicture:
    case kFieldBlob:
        return ValueText(v);
    case kFieldReal:
        return std::to_string(Get<double>(&v, 2));
    case kFieldLong:
    case kFieldTime:
        return std::to_string(Get<int32_t>(&v, 2));
    case kFieldBoolean:
    case kFieldInteger:
        return std::to_string(Get<int16_t>(&v, 2));
    case kFieldEightByte:
        return std::to_string(Get<int64_t>(&v, 2));
    case kFieldDate:
        return std::to_string(Get<int16_t>(&v, 2)) + "/" + std::to_string(Get<int16_t>(&v, 4)) + "/" +
               std::to_string(Get<int16_t>(&v, 6));
    default:
        return "?";
    }
}

// Orders (Number, Total, Note, When, Count, Big, Paid, Scan, Blob, Lines
// [Item, Parts [Part]]).
class StoredRecords : public DataFileTest {
protected:
    void SetUp() override {
        DataFileTest::SetUp();
        // The memory reserve the engine keeps from start-up, which error
        // reports give up and take back.
        gErrors.MemoryReserve = TbxNewHandle(10000);
        SetTestTables({{"Orders", {{"Number", kFieldLong, 0, 0}, {"Total", kFieldReal, 0, 0}, {"Note", kFieldText, 0, 0},
                                   {"When", kFieldDate, 0, 0}, {"Count", kFieldInteger, 0, 0}, {"Big", kFieldEightByte, 0, 0},
                                   {"Paid", kFieldBoolean, 0, 0}, {"Scan", kFieldPicture, 0, 0}, {"Blob", kFieldBlob, 0, 0},
                                   {"Lines", kFieldSubtableType, 0, 0}}}});
        orders = GetTableDefinition(1);
        lines = NewTestDefinition({{"Item", kFieldAlpha, 0, 0}, {"Parts", kFieldSubtableType, 0, 0}});
        parts = NewTestDefinition({{"Part", kFieldAlpha, 0, 0}});
        LinkTestSubtable(orders, 10, lines);
        LinkTestSubtable(lines, 2, parts);
        for (Handle d : {orders, lines, parts}) LayOutTestDefinition(d);
        MakeTestProcessesWithContexts(2);
        BuildLockMaps(0);
        UseDamageRegisterFileForTests(DamagePath().c_str());
        LastError = 0;
    }
    void TearDown() override {
        ResetErrorReporting();
        ResetRecordLocks();
        ClearTestProcessesWithContexts();
        ClearTestRecordCache();
        UseDamageRegisterFileForTests(nullptr);
        TbxClearAllocationFailures();
        SetTestTables({});
        DataFileTest::TearDown();
    }
    static RecordBytes Part(const std::string& name) { return RecordWriter().Alpha(name).Bytes(); }
    static RecordBytes Line(const std::string& item, const std::vector<RecordBytes>& subparts) {
        return RecordWriter().Alpha(item).Subtable(subparts).Bytes();
    }
    static RecordBytes Order(bool other = false) {
        RecordWriter w(other);
        w.Long(kFieldLong, 123456).Real(2.5).Data(kFieldText, "a note").Date(24, 12, 2003).Word(kFieldInteger, -3);
        w.EightByte(int64_t(1) << 40).Word(kFieldBoolean, 1).Data(kFieldPicture, "PICTURE-DATA").Data(kFieldBlob, "blob");
        RecordWriter line1(other), part(other), line2(other);
        RecordBytes p1 = RecordWriter(other).Alpha("bolt").Bytes();
        RecordBytes p2 = RecordWriter(other).Alpha("nut").Bytes();
        w.Subtable({line1.Alpha("first").Subtable({p1, p2}).Bytes(), line2.Alpha("second").Subtable({}).Bytes()});
        return w.Bytes();
    }
    void ExpectOrder(Handle buffer) {
        EXPECT_EQ(Field(orders, buffer, 1), "123456");
        EXPECT_EQ(Field(orders, buffer, 2), "2.500000");
        EXPECT_EQ(Field(orders, buffer, 3), "a note");
        EXPECT_EQ(Field(orders, buffer, 4), "24/12/2003");
        EXPECT_EQ(Field(orders, buffer, 5), "-3");
        EXPECT_EQ(Field(orders, buffer, 6), std::to_string(int64_t(1) << 40));
        EXPECT_EQ(Field(orders, buffer, 7), "1");
        EXPECT_EQ(Field(orders, buffer, 8), "PICTURE-DATA");
        EXPECT_EQ(Field(orders, buffer, 9), "blob");
        TypedValue chain;
        GetFieldValue(orders, buffer, 10, &chain);
        Handle first = Get<Handle>(&chain, 2);
        ASSERT_NE(first, 0u);
        EXPECT_EQ(Field(lines, first, 1), "first");
        EXPECT_EQ(GetSubrecordsOfField(orders, buffer, 10), first) << "every subrecord is selected";
        Handle second = Header(first)->nextSubrecord;
        ASSERT_NE(second, 0u);
        EXPECT_EQ(Field(lines, second, 1), "second");
        EXPECT_EQ(Header(second)->nextSubrecord, 0u);
        GetFieldValue(lines, first, 2, &chain);
        Handle bolt = Get<Handle>(&chain, 2);
        ASSERT_NE(bolt, 0u);
        EXPECT_EQ(Field(parts, bolt, 1), "bolt");
        ASSERT_NE(Header(bolt)->nextSubrecord, 0u);
        EXPECT_EQ(Field(parts, Header(bolt)->nextSubrecord, 1), "nut");
    }
    // Segment 1 "Base.QZD" holding the stored records at 128-byte units from
    // offset 1024; each record's address table entry is set.
    // pageInFile: table 1's address page 0 gets a place of its own in the
    // file, as a page read from a data file has (the fixture's pages have
    // none), after the records.
    void WriteDataFile(const std::vector<RecordBytes>& stored, bool pageInFile = false) {
        Bytes file(1024, 0);
        SetTestTableRecords(1, int32_t(stored.size()), 17000000);
        for (size_t i = 0; i < stored.size(); ++i) {
            int32_t at = int32_t(file.size());
            file.insert(file.end(), stored[i].begin(), stored[i].end());
            file.resize((file.size() + 127) / 128 * 128, 0);
            SetTestRecordAddress(1, int32_t(i), at, int32_t(stored[i].size()));
        }
        if (pageInFile) {
            int32_t at = int32_t(file.size());
            file.resize(file.size() + kRecordAddressPageBytes, 0);
            std::memcpy(TbxDeref(GetTableDescriptor(1)->pageList), &at, 4);
        }
        WriteFile("Base.QZD", file);
        AddOpenSegment("Base.QZD", int32_t(file.size()));
    }
    // The sum of Total over the first `count` records, run as a command
    // runs, in a language process of its own; *last: its last error.
    double SumOfTotals(int32_t count, OSErr* last) {
        double sum = 0;
        bool done = false;
        LaunchTestProcess([&] {
            SetUpTableContexts(0);
            ResizeSelection(1, count);
            for (int32_t r = 0; r < count; ++r) SetSelectedRecordNumber(r, 1, r);
            LastError = 0;
            sum = ComputeSelectionStatistic(1, 1, 2, -1, 0);
            *last = LastError;
            FreeTestTableContexts();
            done = true;
        });
        EXPECT_TRUE(RunStepsUntil([&] { return done; }, 500));
        BecomeTestProcess(1);
        return sum;
    }
    Handle orders = 0, lines = 0, parts = 0;
};

TEST_F(StoredRecords, EveryFieldTypeReadsBackFromTheSerializedForm) {
    Handle buffer = 0;
    ASSERT_EQ(ReadBytes(orders, Order(), &buffer), noErr);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(Header(buffer)->fieldCount, 10);
    EXPECT_EQ(Header(buffer)->packedDataSize, 0);
    EXPECT_EQ(Header(buffer)->hasSeparateData, 1);
    ExpectOrder(buffer);
    EXPECT_EQ(ComputeStoredRecordSize(orders, buffer, 1, 0), int32_t(Order().size()));
    FreeRecordBuffer(orders, buffer);

    // Without a definition everything is read and dropped.
    RecordBytes bytes = Order();
    bytes.push_back(0x77);
    Handle block = TbxNewHandle(int32_t(bytes.size()));
    std::memcpy(TbxDeref(block), bytes.data(), bytes.size());
    RecordStream stream{block, int32_t(bytes.size()), 0};
    ASSERT_EQ(ReadRecordFromStream(0, &buffer, 0, 1, 0, &stream), noErr);
    EXPECT_EQ(stream.position, int32_t(bytes.size()) - 1) << "the whole record, subrecords included";
    FreeRecordBuffer(0, buffer);
    TbxDisposeHandle(block);
}

TEST_F(StoredRecords, TheOtherByteOrderIsFlippedToOurs) {
    RecordBytes other = Order(true);
    int32_t left = FlipRecordByteOrder(other.data(), int32_t(other.size()), 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(other, Order(false));
}

TEST_F(StoredRecords, RecordsAreReadCheckedAndConvertedFromTheDataFile) {
    RecordBytes bad = StoredRecordBytes(Order(), kRecordMarkNative, 3, 1);
    bad[2] ^= 0x01; // the checksum
    RecordBytes unchecked = StoredRecordBytes(Order(true), kRecordMarkUnchecked, 4, 1, true);
    unchecked[2] ^= 0x01;
    WriteDataFile({StoredRecordBytes(Order(), kRecordMarkNative, 0, 1), StoredRecordBytes(Order(true), kRecordMarkOther, 1, 1, true),
                   StoredRecordBytes(Part("x"), kRecordMarkNative, 2, 1), bad, unchecked});
    for (int32_t n : {0, 1}) {
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, n, 1, 0, 0), noErr) << n;
        ExpectOrder(buffer);
        EXPECT_EQ(GetTableContext(1)->readOnly, 0);
        EXPECT_EQ(GetLockingProcess(1, n), 1);
        EXPECT_NE(LookupCachedRecord(n, 1), 0u) << "the image stays in the cache";
        FreeRecordBuffer(orders, buffer);
    }
    Handle buffer = 0;
    DataErrorFlag = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 3, 1, 0, 0), kDamagedRecordErr);
    EXPECT_EQ(DataErrorFlag, 1);
    DataErrorFlag = 0;
    ASSERT_NE(buffer, 0u) << "an empty buffer";
    EXPECT_EQ(Field(orders, buffer, 1), "0");
    EXPECT_EQ(GetTableContext(1)->readOnly, 1);
    EXPECT_EQ(Damaged(1), std::vector<int32_t>{3});
    FreeRecordBuffer(orders, buffer);
    // 0x4444 is not verified; the next record loads normally after a damaged one.
    ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 4, 1, 0, 0), noErr);
    ExpectOrder(buffer);
    FreeRecordBuffer(orders, buffer);

    // Another process finds the record locked: read-only.
    BecomeTestProcess(2);
    ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), noErr);
    EXPECT_EQ(GetTableContext(1)->readOnly, 1);
    FreeRecordBuffer(orders, buffer);
}

// A table's records loaded over and over in several orders: a record is read
// from the file when it is not cached, and never again while its image stays
// in the cache.
TEST_F(StoredRecords, ARecordIsReadFromTheFileOnlyWhileItIsNotCached) {
    constexpr int32_t kRecords = 40;
    std::vector<RecordBytes> stored;
    for (int32_t i = 0; i < kRecords; ++i) stored.push_back(StoredRecordBytes(Order(), kRecordMarkNative, i, 1));
    WriteDataFile(stored);
    const int16_t file = SegmentRuntime(1)->fileRef;
    TbxFailFileTransfersOf(file, false, 0, 0); // counts its reads afresh
    struct Pass {
        const char* order;
        std::vector<int32_t> records;
    };
    std::vector<Pass> passes{{"every third", {}}, {"rising", {}}, {"falling", {}}, {"each twice", {}}};
    for (int32_t r = 0; r < kRecords; r += 3) passes[0].records.push_back(r);
    for (int32_t r = 0; r < kRecords; ++r) passes[1].records.push_back(r);
    for (int32_t r = kRecords - 1; r >= 0; --r) passes[2].records.push_back(r);
    for (int32_t r = 0; r < kRecords; ++r) passes[3].records.insert(passes[3].records.end(), {r, r});
    // A pass may read no more often than it meets records not cached yet
    // (fewer when one read brings several), and not at all when it meets none.
    std::vector<bool> cached(kRecords, false);
    for (const Pass& pass : passes) {
        const int32_t before = TbxFileTransfersOf(file, false);
        int32_t uncached = 0;
        for (int32_t r : pass.records) {
            if (!cached[size_t(r)]) ++uncached;
            cached[size_t(r)] = true;
            Handle buffer = 0;
            ASSERT_EQ(LoadRecordBuffer(orders, &buffer, r, 1, 0, 0), noErr) << pass.order << " " << r;
            EXPECT_EQ(Field(orders, buffer, 1), "123456");
            FreeRecordBuffer(orders, buffer);
            ASSERT_NE(PeekCachedRecord(r, 1), 0u) << pass.order << " " << r;
        }
        EXPECT_LE(TbxFileTransfersOf(file, false) - before, uncached) << pass.order;
        if (uncached == 0) {
            EXPECT_EQ(TbxFileTransfersOf(file, false), before) << pass.order;
        }
    }
}

TEST_F(StoredRecords, AShortAddressLengthReadsTheRecordWithoutIt) {
    RecordBytes record = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
    WriteDataFile({record});
    SetTestRecordAddress(1, 0, 1024, 20);
    int32_t length = 20;
    uint8_t notCached = 0;
    Handle image = ReadStoredRecord(orders, 0, 1, 1024, &length, &notCached);
    ASSERT_NE(image, 0u);
    EXPECT_EQ(length, int32_t(Order().size()));
    EXPECT_EQ(CacheBlockSize(image), length + kCachedRecordPrefix);
    int32_t address;
    std::memcpy(&address, TbxDeref(image) + 2, 4);
    EXPECT_EQ(address, 1024);
    for (int32_t tooShort : {0, 14}) {
        length = tooShort;
        EXPECT_NE(ReadStoredRecord(orders, 0, 1, 1024, &length, &notCached), 0u) << tooShort;
    }
}

TEST_F(StoredRecords, LongRecordsAreVerifiedOverTheirLengthModulo65536) {
    std::string text(70000, 'z');
    RecordBytes data = RecordWriter().Long(kFieldLong, 1).Data(kFieldText, text).Bytes();
    RecordBytes stored = StoredRecordBytes(data, kRecordMarkNative, 0, 1);
    RecordBytes changedLate = stored, changedEarly = stored;
    changedLate[14 + 5000] ^= 0x10; // beyond the first 4464 bytes: not covered
    changedEarly[14 + 100] ^= 0x10;
    WriteDataFile({changedLate, changedEarly});
    Handle buffer = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), noErr);
    FreeRecordBuffer(orders, buffer);
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), kDamagedRecordErr);
    FreeRecordBuffer(orders, buffer);
}

TEST_F(StoredRecords, DamagedSerializedRecordsAreRefused) {
    RecordBytes tooMany = RecordWriter().Long(kFieldLong, 1).Bytes();
    int16_t fields512 = 512;
    std::memcpy(&tooMany[4], &fields512, 2);
    RecordBytes slotOutside = RecordWriter().Long(kFieldLong, 1).Bytes();
    slotOutside[8 + 2] = 2; // the long's offset passes the 4 bytes of inline data
    RecordBytes longText = RecordWriter().Data(kFieldText, "abc").Bytes();
    longText[longText.size() - 7] = 0x7F; // the text's length passes the end
    RecordBytes cut = Order();
    cut.resize(cut.size() - 3);
    // Subrecords six levels deep.
    RecordBytes deep = Part("p");
    for (int i = 0; i < 6; ++i) deep = RecordWriter().Alpha("x").Subtable({deep}).Bytes();
    RecordBytes overlap = RecordWriter().Raw(kFieldSubtableType, RecordBytes(8, 0)).Long(kFieldLong, 1).Bytes();
    overlap[8 + 4 + 2] = 4; // the long lies in the subtable field's words
    struct Case {
        const char* name;
        RecordBytes bytes;
    } cases[] = {{"512 fields", tooMany}, {"slot outside", slotOutside}, {"text past the end", longText},
                 {"cut", cut},          {"too deep", deep},          {"empty", {}},
                 {"overlap", overlap}};
    // The first report loads the message lists it keeps; they are not the
    // reader's.
    Handle warm = 0;
    ReadBytes(orders, tooMany, &warm, 9);
    for (const Case& c : cases) {
        UseDamageRegisterFileForTests(DamagePath().c_str());
        int32_t handles = TbxLiveHandleCount();
        Handle buffer = 77;
        EXPECT_EQ(ReadBytes(orders, c.bytes, &buffer, 9), kDamagedRecordErr) << c.name;
        EXPECT_EQ(buffer, 0u) << c.name;
        EXPECT_EQ(TbxLiveHandleCount(), handles) << c.name << ": nothing stays allocated";
        EXPECT_EQ(Damaged(1), std::vector<int32_t>{9}) << c.name;
    }
    // What a subtable field's stored words carry is not taken for chains.
    RecordBytes words = RecordWriter().Alpha("a").Raw(kFieldSubtableType, {1, 2, 3, 4, 5, 6, 7, 8}).Bytes();
    Handle read = 0;
    ASSERT_EQ(ReadBytes(lines, words, &read), noErr);
    EXPECT_EQ(GetSubrecordsOfField(lines, read, 2), 0u);
    EXPECT_EQ(GetSubtableFieldExtra(lines, read, 2), 0u);
    FreeRecordBuffer(lines, read);
    // Five levels are read.
    RecordBytes five = Part("p");
    for (int i = 0; i < 5; ++i) five = RecordWriter().Alpha("x").Subtable({five}).Bytes();
    Handle buffer = 0;
    EXPECT_EQ(ReadBytes(0, five, &buffer), noErr);
    FreeRecordBuffer(0, buffer);
}

TEST_F(StoredRecords, SubrecordsOfAFieldThatIsNoLongerASubtableAreDropped) {
    // Stored when field 2 of Lines was a subtable; now it is a long.
    FieldDescriptorOf(lines, 2)[kFieldType] = kFieldLong;
    Handle buffer = 0;
    ASSERT_EQ(ReadBytes(lines, Line("item", {Part("a"), Part("b")}), &buffer), noErr);
    EXPECT_EQ(Field(lines, buffer, 1), "item");
    EXPECT_EQ(Field(lines, buffer, 2), "0");
    FreeRecordBuffer(lines, buffer);
}

TEST_F(StoredRecords, LoadingOutsideTheTableOrOfADeletedSlotGivesAnEmptyBuffer) {
    WriteDataFile({StoredRecordBytes(Order(), kRecordMarkNative, 0, 1)});
    Handle buffer = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), kRecordOutsideTableErr) << "n = the record count";
    EXPECT_EQ(GetTableContext(1)->readOnly, 1);
    FreeRecordBuffer(orders, buffer);
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, -1, 1, 0, 0), kRecordOutsideTableErr);
    FreeRecordBuffer(orders, buffer);
    EXPECT_TRUE(Damaged(1).empty());

    SetTestTableRecords(1, 2, 1);
    SetTestRecordAddress(1, 1, -17000001, 0);
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), noErr);
    EXPECT_EQ(GetTableContext(1)->recordAbsent, 1);
    EXPECT_EQ(GetTableContext(1)->readOnly, 1);
    FreeRecordBuffer(orders, buffer);

    // Inside a transaction, a record it deleted is absent.
    CurrentProcessRecord()->inTransaction = 1;
    EnterRecordInCache(0, 1, Handle(-1));
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), noErr);
    EXPECT_EQ(GetTableContext(1)->recordAbsent, 1);
    FreeRecordBuffer(orders, buffer);
    CurrentProcessRecord()->inTransaction = 0;
}

// Damaged address entries: one pointing at bytes that are no record, one
// past the segment's end, one negative but no link of the deleted chain, one
// zeroed (an address page of zeros in the file). Each unreadable record is
// reported (last error -10502) and listed as damaged, so that a sum over the
// table does not come out short in silence.
TEST_F(StoredRecords, RecordsBehindDamagedAddressEntriesAreReportedNotSkipped) {
    RecordBytes order = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
    WriteDataFile({order, order, order, order, order}, true);
    int32_t length = int32_t(order.size());
    SetTestRecordAddress(1, 1, 512, length);        // zero bytes, no record
    SetTestRecordAddress(1, 2, 1 << 20, length);    // past the end
    SetTestRecordAddress(1, 3, -5000, 0);           // links to no record
    SetTestRecordAddress(1, 4, 0, 0);               // zeroed
    UseDamageRegisterFileForTests(DamagePath().c_str());
    OSErr last = 0;
    double sum = SumOfTotals(5, &last);
    EXPECT_EQ(sum, 2.5) << "only record 0 reads";
    EXPECT_EQ(last, kDamagedRecordErr) << "the method sees the damage";
    std::vector<int32_t> damaged = Damaged(1);
    std::sort(damaged.begin(), damaged.end());
    damaged.erase(std::unique(damaged.begin(), damaged.end()), damaged.end());
    EXPECT_EQ(damaged, std::vector<int32_t>({1, 2, 3, 4}));
    // A deleted slot's own link is no damage.
    SetTestRecordAddress(1, 3, -17000001, 0);
    LastError = 0;
    Handle buffer = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 3, 1, 0, 0), noErr);
    EXPECT_EQ(GetTableContext(1)->recordAbsent, 1);
    EXPECT_EQ(LastError, 0);
    FreeRecordBuffer(orders, buffer);
    // Nor is a record numbered and not stored yet, whose address page is not
    // there yet, nor a zero on a page that has no place in the file: nothing
    // is reported or listed.
    SetTestTableRecords(1, kRecordsPerAddressPage + 1, 17000000);
    const DataAddress nowhere = 0x7FFF0000;
    for (int32_t record : {kRecordsPerAddressPage, 5}) {
        if (record == 5) std::memcpy(TbxDeref(GetTableDescriptor(1)->pageList), &nowhere, 4);
        buffer = 0;
        LoadRecordBuffer(orders, &buffer, record, 1, 0, 0);
        FreeRecordBuffer(orders, buffer);
        EXPECT_EQ(LastError, 0) << record;
    }
    damaged = Damaged(1);
    EXPECT_EQ(std::count(damaged.begin(), damaged.end(), 5), 0);
    EXPECT_EQ(std::count(damaged.begin(), damaged.end(), kRecordsPerAddressPage), 0);
}

// Two pages swapped: each address holds a sound record of another number,
// whose checksum passes. Neither is read as the record asked for; both are
// reported and listed, directly and in a sum over the selection.
TEST_F(StoredRecords, ARecordFoundAtAnotherRecordsAddressIsDamaged) {
    RecordBytes first = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
    WriteDataFile({first, StoredRecordBytes(Order(), kRecordMarkNative, 1, 1),
                   StoredRecordBytes(Order(), kRecordMarkNative, 2, 1), StoredRecordBytes(Order(), kRecordMarkNative, 2, 2)});
    int32_t length = int32_t(first.size()), step = (length + 127) / 128 * 128;
    SetTestRecordAddress(1, 0, 1024 + 2 * step, length);
    SetTestRecordAddress(1, 2, 1024, length);
    SetTestRecordAddress(1, 3, 1024 + 3 * step, length); // record 2 of table 2
    Handle buffer = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), kDamagedRecordErr);
    EXPECT_EQ(Field(orders, buffer, 1), "0") << "never the other record's data";
    FreeRecordBuffer(orders, buffer);
    OSErr last = 0;
    double sum = SumOfTotals(4, &last);
    EXPECT_EQ(sum, 2.5) << "only record 1 is its own";
    EXPECT_EQ(last, kDamagedRecordErr);
    std::vector<int32_t> damaged = Damaged(1);
    std::sort(damaged.begin(), damaged.end());
    damaged.erase(std::unique(damaged.begin(), damaged.end()), damaged.end());
    EXPECT_EQ(damaged, std::vector<int32_t>({0, 2, 3}));
}

// Another process saves two records while a sum over all of them gives up
// its slices between reads: the one read before the save counts as it was,
// the one read after it as saved, as record-by-record loads count them.
TEST_F(StoredRecords, ARecordSavedByAnotherProcessDuringASumCountsAsItStoodWhenRead) {
    constexpr int32_t kCount = 200;
    auto data = [](int32_t r, double total) { return RecordWriter().Long(kFieldLong, r).Real(total).Bytes(); };
    std::vector<RecordBytes> stored;
    for (int32_t r = 0; r < kCount; ++r) stored.push_back(StoredRecordBytes(data(r, 1), kRecordMarkNative, r, 1));
    WriteDataFile(stored);
    for (int32_t r = 0; r < kCount; ++r) {
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, r, 1, 0, 0), noErr);
        UnlockRecord(r, 1);
        FreeRecordBuffer(orders, buffer);
        ASSERT_NE(PeekCachedRecord(r, 1), 0u);
    }
    // What a save leaves in the cache: the record's new image.
    auto save = [&](int32_t r, double total) {
        RecordBytes bytes = data(r, total);
        Handle image = CacheAllocate(int32_t(bytes.size()) + kCachedRecordPrefix, 2);
        std::memset(TbxDeref(image), 0, kCachedRecordPrefix);
        std::memcpy(TbxDeref(image) + kCachedRecordPrefix, bytes.data(), bytes.size());
        return StoreRecordInCache(r, 1, image);
    };
    for (bool loads : {false, true}) {
        int phase = 0;
        double sum = 0;
        LaunchTestProcess([&] {
            while (phase != 1) YieldProcess();
            EXPECT_TRUE(save(10, 1000));
            EXPECT_TRUE(save(kCount - 1, 1000));
            phase = 2;
        });
        // A slice of 0 gives the processor up at every slice check.
        LaunchTestProcess(
            [&] {
                SetUpTableContexts(0);
                ResizeSelection(1, kCount);
                for (int32_t r = 0; r < kCount; ++r) SetSelectedRecordNumber(r, 1, r);
                phase = 1;
                if (loads) {
                    for (int32_t r = 0; r < kCount; ++r) {
                        Handle buffer = 0;
                        if (LoadRecordBuffer(orders, &buffer, r, 1, 0, 0) == noErr) {
                            TypedValue v{};
                            GetFieldValue(orders, buffer, 2, &v);
                            sum += Get<double>(&v, 2);
                        }
                        UnlockRecord(r, 1);
                        FreeRecordBuffer(orders, buffer);
                        if (r % 64 == 63) SwitchIfSliceElapsed();
                    }
                } else {
                    sum = ComputeSelectionStatistic(1, 1, 2, -1, 0);
                }
                FreeTestTableContexts();
                EXPECT_EQ(phase, 2) << "the save came between reads";
                phase = 3;
            },
            "sum", 0);
        EXPECT_TRUE(RunStepsUntil([&] { return phase == 3; }, 500));
        BecomeTestProcess(1);
        EXPECT_EQ(sum, kCount - 2 + 1 + 1000) << (loads ? "loads" : "the statistic");
        ASSERT_TRUE(save(10, 1));
        ASSERT_TRUE(save(kCount - 1, 1));
    }
}

// A damaged record is reported at once: waiting cannot mend it.
TEST_F(StoredRecords, ADamagedRecordIsNotWaitedFor) {
    RecordBytes order = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
    WriteDataFile({order});
    SetTestRecordAddress(1, 0, 512, int32_t(order.size())); // zero bytes
    uint32_t before = TbxTickCount();
    Handle buffer = 0;
    EXPECT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), kDamagedRecordErr);
    EXPECT_LT(TbxTickCount() - before, 10u);
    FreeRecordBuffer(orders, buffer);
}

TEST_F(StoredRecords, AFailedReadIsTriedOnceMoreAfterTenTicks) {
    WriteDataFile({StoredRecordBytes(Order(), kRecordMarkNative, 0, 1)});
    gDataFile.retryCount = 0;
    uint32_t before = TbxTickCount();
    TbxFailNextFileTransfers(2); // the read and its own retry
    Handle buffer = 0;
    ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 0, 1, 0, 0), noErr);
    ExpectOrder(buffer);
    EXPECT_EQ(gDataFile.retryCount, 1);
    EXPECT_GE(TbxTickCount() - before, 20u);
    FreeRecordBuffer(orders, buffer);
}

TEST_F(StoredRecords, NoMemoryWhileReadingIsReportedAsSuch) {
    WriteDataFile({StoredRecordBytes(Order(), kRecordMarkNative, 0, 1)});
    int32_t length = int32_t(StoredRecordBytes(Order(), kRecordMarkNative, 0, 1).size());
    uint8_t notCached = 0;
    Handle image = ReadStoredRecord(orders, 0, 1, 1024, &length, &notCached);
    ASSERT_NE(image, 0u);
    // Every allocation of the unpacking fails.
    TbxFailAllocationsAfter(0);
    Handle buffer = 0;
    RecordStream stream{image, length + kCachedRecordPrefix, kCachedRecordPrefix};
    EXPECT_EQ(ReadRecordFromStream(orders, &buffer, 0, 1, 0, &stream), memFullErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(buffer, 0u);
    EXPECT_EQ(LastError, 10001);
    EXPECT_TRUE(Damaged(1).empty());
}

TEST_F(StoredRecords, TheStoredSizeOfARecordFollowsItsFields) {
    Handle bench = NewTestDefinition({{"Id", kFieldLong, 0, 0}, {"Price", kFieldReal, 0, 0}, {"Name", kFieldAlpha, 0, 0}});
    LayOutTestDefinition(bench);
    Handle buffer = 0;
    NewRecordBuffer(bench, &buffer, 0);
    TypedValue name = AlphaValue(std::string(20, 'n'));
    SetFieldValue(bench, buffer, -3, &name);
    EXPECT_EQ(ComputeStoredRecordSize(bench, buffer, 1, 0), 56);
    EXPECT_EQ(ComputeStoredRecordSize(bench, buffer, 1, 0) + kStoredRecordHeaderSize, 70);
    EXPECT_EQ(EstimateStoredRecordSize(bench), 8 + 12 + 4 + 10 + 2);
    FreeRecordBuffer(bench, buffer);
}

// A record loaded only to be read gives its blocks back for the next load
// of its shape; one whose fields hold data of their own (a text, a picture,
// subrecords) lets that data go as well. Loading and freeing either, again
// and again, leaves the cache and the handles as they were and reads the
// same values.
TEST_F(StoredRecords, FreeingLoadedRecordsLeavesTheCacheAsItWas) {
    WriteDataFile({StoredRecordBytes(RecordWriter().Long(kFieldLong, 7).Real(1.5).Bytes(), kRecordMarkNative, 0, 1),
                   StoredRecordBytes(Order(), kRecordMarkNative, 1, 1)});
    auto round = [&] {
        for (int32_t record : {0, 1, 0, 0, 1}) {
            Handle buffer = 0;
            ASSERT_EQ(LoadRecordBuffer(orders, &buffer, record, 1, 0, 0), noErr);
            if (record == 0) {
                EXPECT_EQ(Field(orders, buffer, 1), "7");
                EXPECT_EQ(Field(orders, buffer, 2), "1.500000");
            } else {
                ExpectOrder(buffer);
            }
            FreeRecordBuffer(orders, buffer);
            UnlockRecord(record, 1);
        }
    };
    round();
    const int32_t freeBytes = CacheFreeBytes();
    const int32_t handles = TbxLiveHandleCount();
    for (int i = 0; i < 3; ++i) round();
    EXPECT_EQ(CacheFreeBytes(), freeBytes);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// The stored size a read tells on the way is the one worked out from the
// buffer it made, for records with nothing after their inline data: alphas
// of odd and even lengths to the limit, a gap in the inline data, a type the
// reader does not know, empty separate fields and a subtable field without
// subrecords. Records with separate data or subrecords tell none. A load
// gives its table context that same size, from the file and from the cache.
TEST_F(StoredRecords, TheSizeAReadTellsIsTheSizeOfItsBuffer) {
    struct Case {
        RecordBytes bytes;
        bool told;
    };
    std::vector<Case> cases;
    for (size_t n : {0, 1, 2, 79, 80})
        cases.push_back({RecordWriter().Long(kFieldLong, 7).Alpha(std::string(n, 'a')).Real(1.5).Bytes(), true});
    cases.push_back({RecordWriter().Date(1, 2, 2003).Word(kFieldBoolean, 1).Word(kFieldInteger, 2).Long(kFieldTime, 3)
                         .EightByte(4).Bytes(), true});
    cases.push_back({RecordWriter().Raw(kFieldLong, {1, 2, 3, 4, 5, 6}).Raw(99, {1, 2}).Alpha("x").Bytes(), true});
    // The flags at +6 and +7 clear: no separate section, no subrecord lists
    // (the list's end word stays behind as bytes the read leaves).
    auto clearFlag = [](RecordBytes bytes, size_t at) {
        bytes[at] = 0;
        return bytes;
    };
    cases.push_back(
        {clearFlag(RecordWriter().Data(kFieldText, "").Data(kFieldPicture, "").Long(kFieldLong, 1).Bytes(), 6), true});
    cases.push_back({clearFlag(RecordWriter().Raw(kFieldSubtableType, RecordBytes(8, 0)).Alpha("abc").Bytes(), 7), true});
    cases.push_back({RecordWriter().Data(kFieldText, "").Long(kFieldLong, 1).Bytes(), false});
    cases.push_back({RecordWriter().Subtable({}).Bytes(), false});
    cases.push_back({RecordWriter().Bytes(), true});
    cases.push_back({RecordWriter().Long(kFieldLong, 1).Data(kFieldText, "words").Bytes(), false});
    cases.push_back({Order(), false});
    std::vector<RecordBytes> stored;
    for (size_t i = 0; i < cases.size(); ++i) {
        const RecordBytes& bytes = cases[i].bytes;
        Handle block = TbxNewHandle(int32_t(bytes.size()));
        std::memcpy(TbxDeref(block), bytes.data(), bytes.size());
        RecordStream stream{block, int32_t(bytes.size()), 0};
        Handle buffer = 0;
        int32_t told = -7;
        ASSERT_EQ(ReadRecordFromStreamSized(orders, &buffer, 0, 1, 0, &stream, &told), noErr) << i;
        TbxDisposeHandle(block);
        int32_t worked = ComputeStoredRecordSize(orders, buffer, 1, 0);
        if (cases[i].told) EXPECT_EQ(told, worked) << "case " << i;
        else EXPECT_EQ(told, -1) << "case " << i;
        FreeRecordBuffer(orders, buffer);
        stored.push_back(StoredRecordBytes(bytes, kRecordMarkNative, int32_t(i), 1));
    }
    WriteDataFile(stored);
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t r = 0; r < int32_t(cases.size()); ++r) {
            Handle buffer = 0;
            ASSERT_EQ(LoadRecordBuffer(orders, &buffer, r, 1, 0, 0), noErr) << r;
            EXPECT_EQ(GetTableContext(1)->storedSize, ComputeStoredRecordSize(orders, buffer, 1, 0))
                << "record " << r << (pass ? " from the cache" : " from the file");
            UnlockRecord(r, 1);
            FreeRecordBuffer(orders, buffer);
        }
    }
}

// The records of StoredRecords read through a small cache area that is full
// of blocks the write-back cannot release, so that every allocation of the
// unpacking asks the write-back for room and the only block it can give back
// is the image of the record being unpacked.
class StoredRecordsInAFullCache : public StoredRecords {
protected:
    void SetUp() override {
        StoredRecords::SetUp();
        ResetWriteBackState();
        ASSERT_TRUE(InitCacheArea(256 * 1024));
    }
    void TearDown() override {
        for (Handle h : filler) CacheRelease(h);
        ClearTestRecordCache();
        FreeCacheArea();
        ResetWriteBackState();
        StoredRecords::TearDown();
    }
    // Takes every free byte of the area it can without a write-back.
    void FillCache() {
        gCache.recovery = 1;
        for (int32_t size : {4096, 256, 16, 0}) {
            for (;;) {
                Handle h = CacheAllocate(size, 0);
                ASSERT_NE(h, 0u);
                if (!IsCacheHandle(h)) {
                    TbxDisposeHandle(h);
                    break;
                }
                filler.push_back(h);
            }
        }
        gCache.recovery = 0;
    }
    std::vector<Handle> filler;
    // Loads record 1 again through the full cache, its image cached by the
    // load before the cache was filled.
    void LoadThroughAFullCache() {
        RecordBytes order = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
        WriteDataFile({order, StoredRecordBytes(Order(), kRecordMarkNative, 1, 1)});
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), noErr);
        FreeRecordBuffer(orders, buffer);
        buffer = 0;
        UnlockRecord(1, 1);
        ASSERT_NE(PeekCachedRecord(1, 1), 0u);
        FillCache();
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), noErr);
        ExpectOrder(buffer);
        EXPECT_EQ(gWriteBack.loading, 0u) << "the mark goes with the load";
        FreeRecordBuffer(orders, buffer);
    }
};

TEST_F(StoredRecordsInAFullCache, AnImageBeingUnpackedIsNotReleasedToMakeRoom) { LoadThroughAFullCache(); }

// A load locks the cached image while it unpacks it and leaves the image's
// state as it found it, whatever that was.
TEST_F(StoredRecordsInAFullCache, ALoadLeavesTheImagesStateAsItFoundIt) {
    RecordBytes order = StoredRecordBytes(Order(), kRecordMarkNative, 0, 1);
    WriteDataFile({order, StoredRecordBytes(Order(), kRecordMarkNative, 1, 1)});
    Handle buffer = 0;
    ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), noErr);
    FreeRecordBuffer(orders, buffer);
    UnlockRecord(1, 1);
    const Handle image = PeekCachedRecord(1, 1);
    ASSERT_TRUE(IsCacheHandle(image));
    for (uint8_t state : {uint8_t(0), uint8_t(kHandleLockedBit), uint8_t(kHandlePurgeableBit),
                          uint8_t(kHandleLockedBit | kHandlePurgeableBit | kHandleResourceBit)}) {
        SCOPED_TRACE(int(state));
        SetCacheBlockState(image, state);
        buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, 1, 1, 0, 0), noErr);
        EXPECT_EQ(PeekCachedRecord(1, 1), image) << "read from the cached image";
        ExpectOrder(buffer);
        EXPECT_EQ(GetCacheBlockState(image), state);
        FreeRecordBuffer(orders, buffer);
        UnlockRecord(1, 1);
    }
    SetCacheBlockState(image, 0);
}

// A table several times larger than the cache area, loaded in rising record
// order again and again, as a query by formula loads every record.
class StoredRecordsScanned : public StoredRecords {
protected:
    static constexpr int32_t kArea = 256 * 1024;
    static constexpr int32_t kRecords = 3000;
    void SetUp() override {
        StoredRecords::SetUp();
        ResetWriteBackState();
        ASSERT_TRUE(InitCacheArea(kArea));
        gCache.minimumReclaim = kArea / 4; // as start-up sets it for a small area
    }
    void TearDown() override {
        ClearTestRecordCache();
        FreeCacheArea();
        gCache.minimumReclaim = 0;
        ResetWriteBackState();
        StoredRecords::TearDown();
    }
    // The records and, after them, their address page and the table's page
    // list as the file holds them: the write-back may give both back, to be
    // read again.
    void WriteRecordsAndPage(const std::vector<RecordBytes>& stored) {
        WriteDataFile(stored, true);
        DataAddress page;
        std::memcpy(&page, TbxDeref(GetTableDescriptor(1)->pageList), 4);
        Bytes file = ReadFile("Base.QZD");
        Handle entries = HandleAtPage0();
        std::memcpy(file.data() + page, TbxDeref(entries) + 4, 8 * stored.size());
        TableDirectoryEntryOf(1)->pageListAddress = DataAddress(file.size());
        file.resize(file.size() + 128, 0);
        std::memcpy(file.data() + file.size() - 128, &page, 4);
        CloseAllSegments();
        CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
        WriteFile("Base.QZD", file);
        AddOpenSegment("Base.QZD", int32_t(file.size()));
    }
    static Handle HandleAtPage0() {
        Handle page;
        std::memcpy(&page, TbxDeref(GetTableDescriptor(1)->loadedPages), 4);
        return page;
    }
    // Every record once, in rising order; per record its load's error. Fails
    // when a record the load of another brought into the cache has gone
    // again before its own load, or when an image the cache held was
    // replaced by a read.
    std::vector<OSErr> Scan() {
        std::vector<OSErr> errors;
        std::vector<Handle> seen(kRecords, 0);
        constexpr int32_t kAhead = 128;
        for (int32_t r = 0; r < kRecords; ++r) {
            if (seen[size_t(r)]) {
                EXPECT_EQ(PeekCachedRecord(r, 1), seen[size_t(r)]) << "record " << r;
            }
            Handle buffer = 0;
            errors.push_back(LoadRecordBuffer(orders, &buffer, r, 1, 0, 0));
            if (errors.back() == noErr) {
                EXPECT_EQ(Field(orders, buffer, 1), "123456") << r;
            }
            FreeRecordBuffer(orders, buffer);
            UnlockRecord(r, 1);
            for (int32_t k = r + 1; k < std::min(kRecords, r + kAhead); ++k) {
                Handle image = PeekCachedRecord(k, 1);
                if (seen[size_t(k)] && image) {
                    EXPECT_EQ(image, seen[size_t(k)]) << "record " << k;
                }
                if (image) seen[size_t(k)] = image;
            }
        }
        return errors;
    }
};

// Each scan reads every record it does not find in the cache at most once,
// several per read, and the records a read brought in ahead of the scan stay
// until the scan reaches them, however often the write-back runs meanwhile.
TEST_F(StoredRecordsScanned, EachScanReadsARecordAtMostOnceAndKeepsWhatItReadAhead) {
    std::vector<RecordBytes> stored;
    for (int32_t i = 0; i < kRecords; ++i) stored.push_back(StoredRecordBytes(Order(), kRecordMarkNative, i, 1));
    WriteRecordsAndPage(stored);
    const int16_t file = SegmentRuntime(1)->fileRef;
    for (int scan = 0; scan < 3; ++scan) {
        SCOPED_TRACE(scan);
        int32_t uncached = 0;
        for (int32_t r = 0; r < kRecords; ++r) uncached += PeekCachedRecord(r, 1) == 0;
        TbxFailFileTransfersOf(file, false, 0, 0); // counts its reads afresh
        const int16_t writeBacks = WriteBackCounter();
        EXPECT_EQ(Scan(), std::vector<OSErr>(kRecords, noErr));
        EXPECT_GT(WriteBackCounter(), writeBacks) << "the table does not fit in the cache";
        EXPECT_GT(uncached, kRecords / 2);
        EXPECT_LE(TbxFileTransfersOf(file, false), uncached / 16) << "several records a read";
    }
}

// What a read brought in ahead of a scan is not given back by the write-back
// before the scan uses it, unless a whole round of the write-back has passed
// without the scan coming to it.
TEST_F(StoredRecordsScanned, RecordsReadAheadStayUntilUsedOrARoundHasPassed) {
    std::vector<RecordBytes> stored;
    for (int32_t i = 0; i < kRecords; ++i) stored.push_back(StoredRecordBytes(Order(), kRecordMarkNative, i, 1));
    WriteRecordsAndPage(stored);
    auto load = [&](int32_t r) {
        Handle buffer = 0;
        ASSERT_EQ(LoadRecordBuffer(orders, &buffer, r, 1, 0, 0), noErr) << r;
        FreeRecordBuffer(orders, buffer);
        UnlockRecord(r, 1);
    };
    load(0);
    load(1);
    std::vector<int32_t> ahead;
    for (int32_t r = 2; r < kRecords; ++r)
        if (PeekCachedRecord(r, 1)) ahead.push_back(r);
    ASSERT_GT(ahead.size(), 8u);
    EXPECT_EQ(ahead.front(), 2);
    WriteBackCache(kArea);
    EXPECT_EQ(PeekCachedRecord(0, 1), 0u) << "used";
    EXPECT_EQ(PeekCachedRecord(1, 1), 0u) << "used";
    for (int32_t r : ahead) EXPECT_NE(PeekCachedRecord(r, 1), 0u) << r;
    const int16_t file = SegmentRuntime(1)->fileRef;
    TbxFailFileTransfersOf(file, false, 0, 0);
    load(2);
    EXPECT_EQ(TbxFileTransfersOf(file, false), 0);
    WriteBackCache(kArea);
    for (int32_t r : ahead) EXPECT_EQ(PeekCachedRecord(r, 1), 0u) << r;
}

// A record that fails its checks is not taken in with the records around it:
// its own load reads it and reports it, once, as it would alone.
TEST_F(StoredRecordsScanned, ADamagedRecordAmongThoseReadAheadIsLeftToItsOwnLoad) {
    std::vector<RecordBytes> stored;
    for (int32_t i = 0; i < kRecords; ++i) stored.push_back(StoredRecordBytes(Order(), kRecordMarkNative, i, 1));
    stored[40][2] ^= 0x01;               // the checksum
    stored[41] = StoredRecordBytes(Order(), kRecordMarkNative, 7, 1); // another record's
    WriteRecordsAndPage(stored);
    std::vector<OSErr> expected(kRecords, noErr);
    expected[40] = expected[41] = kDamagedRecordErr;
    EXPECT_EQ(Scan(), expected);
    EXPECT_EQ(Damaged(1), (std::vector<int32_t>{40, 41}));
    EXPECT_EQ(PeekCachedRecord(40, 1), 0u);
    EXPECT_EQ(PeekCachedRecord(41, 1), 0u);
}

} // namespace
