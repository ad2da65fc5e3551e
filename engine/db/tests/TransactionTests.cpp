#include "engine/db/Transactions.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/Errors.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/lang/Values.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Two processes over one table with indexed id and name fields.
class TransactionTest : public IndexTest {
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
        MakeTestProcessesWithContexts(2);
        LastError = 0;
    }
    void TearDown() override {
        for (int16_t p = 1; p <= 2; ++p)
            RunInTestProcess(p, [] {
                CancelTransaction();
                ReleaseRecordStacks();
            });
        ClearTestProcessesWithContexts();
        ResetTransactionState();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        ResetErrorReporting();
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
    int32_t Records() { return int32_t(TableDirectoryEntryOf(1)->recordCount); }
    int16_t idIndex = 0, nameIndex = 0;
};

TEST_F(TransactionTest, NewRecordsWaitForValidationAndTakeTheirRealNumbers) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        ASSERT_TRUE(InTransaction());
        StartTransaction(0); // nested: nothing
        EXPECT_EQ(NewRecord(1, "Ann"), 18000000);
        EXPECT_EQ(NewRecord(2, "Bob"), 18000001);
        EXPECT_TRUE(PushCurrentRecord(1)) << "a stack entry naming the transaction record";
        EXPECT_EQ(Records(), 0) << "nothing reaches the data file";
        EXPECT_EQ(Find(idIndex, LongValue(1)), -1);
        ValidateTransaction(1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_FALSE(InTransaction());
        EXPECT_EQ(Records(), 2);
        EXPECT_EQ(Find(idIndex, LongValue(1)), 0);
        EXPECT_EQ(Find(nameIndex, AlphaValue("Bob")), 1);
        ASSERT_EQ(Context()->stackDepth, 1);
        EXPECT_EQ(TbxDerefAs<RecordStackEntry>(Context()->recordStack)[0].record, 1) << "the real number";
    });
    EXPECT_EQ(gDataFile.accessOwner, 0) << "the data-file access is given back";
    // Another process saves at once.
    RunInTestProcess(2, [&] { EXPECT_EQ(NewRecord(3, "Cy"), 2); });
    EXPECT_EQ(Records(), 3);
}

TEST_F(TransactionTest, ModifiedRecordsAreWrittenBackWithTheirKeys) {
    RunInTestProcess(1, [&] {
        ASSERT_EQ(NewRecord(1, "old"), 0);
        StartTransaction(0);
        LoadCurrentRecord(0, 1, 0, 0);
        Set(2, AlphaValue("new"));
        SaveModifiedRecord(1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(Find(nameIndex, AlphaValue("old")), 0) << "keys change at validation";
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(Find(nameIndex, AlphaValue("new")), 0);
        EXPECT_EQ(Find(nameIndex, AlphaValue("old")), -1);
    });
}

TEST_F(TransactionTest, CancellingDropsTheRecordsAndEmptiesTheSelection) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        NewRecord(1, "a");
        ResizeSelection(1, 1);
        SetSelectedRecordNumber(0, 1, 18000000);
        NewRecord(2, "b");
        EXPECT_EQ(Context()->recordNumber, 18000001);
        CancelTransaction();
        EXPECT_FALSE(InTransaction());
        EXPECT_EQ(Context()->count, 0);
        EXPECT_EQ(Context()->recordNumber, -3) << "an unsaved new record";
        EXPECT_EQ(Context()->newRecordTree, 0u);
        EXPECT_EQ(Records(), 0);
        ValidateTransaction(0);
        EXPECT_EQ(LastError, 0) << "nothing to validate";
    });
}

TEST_F(TransactionTest, AUniqueConflictAtValidationKeepsTheOtherRecords) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        NewRecord(7, "mine");
        NewRecord(8, "also mine");
    });
    // Meanwhile another process takes id 7.
    RunInTestProcess(2, [&] { EXPECT_EQ(NewRecord(7, "theirs"), 0); });
    RunInTestProcess(1, [&] {
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 0);
        EXPECT_EQ(LastError, -9998);
        EXPECT_EQ(Find(idIndex, LongValue(8)), 1) << "the other record is written";
        EXPECT_EQ(Records(), 2);
    });
    EXPECT_EQ(gDataFile.accessOwner, 0);
}

TEST_F(TransactionTest, AnExclusiveTransactionHoldsOffOtherStarts) {
    bool started = false;
    RunInTestProcess(1, [&] { StartTransaction(1); });
    LaunchTestProcess(
        [&] {
            StartTransaction(0);
            started = true;
            CancelTransaction();
        },
        "other", 1, 400000);
    EXPECT_FALSE(RunStepsUntil([&] { return started; }, 50)) << "waits while the holder's transaction runs";
    RunInTestProcess(1, [&] { CancelTransaction(); });
    EXPECT_TRUE(RunStepsUntil([&] { return started; }, 50));
}

TEST_F(TransactionTest, TheTransactionFileIsPrivateAndGoesWithTheTransaction) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        int16_t ref = OpenTransactionFile();
        ASSERT_NE(ref, 0);
        EXPECT_EQ(OpenTransactionFile(), ref) << "the open one is kept";
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        uint8_t name[] = "\x07$1$.trs";
        name[2] = uint8_t('0' + GetCurrentProcessNumber());
        FSSpec spec;
        TbxFSMakeFSSpec(volume, folder, name, &spec);
        int16_t probe = 0;
        EXPECT_EQ(TbxFSpOpenDF(&spec, fsRdPerm, &probe), noErr);
        if (probe) TbxFSClose(probe);
        CancelTransaction();
        EXPECT_EQ(TbxFSpOpenDF(&spec, fsRdPerm, &probe), fnfErr);
    });
}

TEST_F(TransactionTest, RecordsPagedOutUnderShortageComeBackAtValidation) {
    RunInTestProcess(1, [&] {
        ASSERT_EQ(NewRecord(1, "old"), 0);
        StartTransaction(0);
        for (int i = 0; i < 20; ++i) NewRecord(100 + i, ("n" + std::to_string(i)).c_str());
        LoadCurrentRecord(0, 1, 0, 0);
        Set(2, AlphaValue("new"));
        SaveModifiedRecord(1);
        ASSERT_EQ(LastError, 0);
        // A shortage the other caches cannot meet: the transaction's images
        // go to its file, each entry becoming its position + 1.
        EXPECT_GT(WriteBackCache(1 << 30), 0);
        for (int32_t record : {18000000, 18000019}) {
            Handle entry = CachedRecordHandle(-record, 1);
            EXPECT_EQ(entry & 1, 1u) << record;
        }
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        uint8_t name[] = "\x07$1$.trs";
        name[2] = uint8_t('0' + GetCurrentProcessNumber());
        FSSpec spec;
        TbxFSMakeFSSpec(volume, folder, name, &spec);
        int32_t length = 0;
        int16_t probe = 0;
        ASSERT_EQ(TbxFSpOpenDF(&spec, fsRdPerm, &probe), noErr);
        TbxGetEOF(probe, &length);
        TbxFSClose(probe);
        EXPECT_GT(length, 21 * 4);
        EXPECT_EQ(CurrentProcessRecord()->transactionFileEnd % 2, 0) << "kept even";

        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(Records(), 21);
        EXPECT_EQ(Find(idIndex, LongValue(119)), 20);
        EXPECT_EQ(Find(nameIndex, AlphaValue("n7")), 8);
        EXPECT_EQ(Find(nameIndex, AlphaValue("new")), 0);
        EXPECT_EQ(TbxFSpOpenDF(&spec, fsRdPerm, &probe), fnfErr) << "the file goes with the transaction";
    });
}

} // namespace
