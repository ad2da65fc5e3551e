/*
 * Runs transactions in simulated processes over one small table and compares what the process
 * inside the transaction sees with what other processes and the data file hold. A record created
 * in a transaction has a provisional number from 18000000 up, and its keys are kept apart from the
 * committed index as added and removed keys. Validation turns these into real records and
 * committed keys, while cancelling drops them. Some tests force a memory shortage, so that images
 * and key pages go to the transaction file and must be read back. Expected record numbers follow
 * from the order in which a test saves its records.
 */
#include "engine/db/Transactions.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TransactionKeys.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Deletion.h"
#include "engine/db/WriteBack.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

namespace {

// Two processes over one table with indexed id and name fields.
class TransactionTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        NoteRecordedSegmentEnds();
        // The tests depend on id refusing duplicates, with error -9998, and on name accepting
        // them: one test saves 600 records all named "n".
        SetTestTables({{"People",
                        {{"id", kFieldLong, 0, 0xC0}, {"name", kFieldAlpha, 0, 0x80}, {"notes", kFieldText, 0, 0}}}});
        LayOutTestDefinition(GetTableDefinition(1));
        // The indexes must exist before their numbers can be stored in the field descriptors
        // below.
        idIndex = AddIndex(kFieldLong);
        nameIndex = AddIndex(kFieldAlpha, 20);
        SetIndexOfField(1, 1, idIndex);
        SetIndexOfField(1, 2, nameIndex);
        // The table starts empty with no deleted record to reuse, so the first committed record
        // gets number 0, the next 1, and so on.
        SetTestTableRecords(1, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        MakeTestProcessesWithContexts(2);
        LastError = 0;
    }
    // Both processes cancel first, since a failed assertion can leave a test in mid-transaction.
    // This has to happen while their contexts and the table still exist.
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
    // Writes the index number straight into the two bytes of the field's descriptor; memcpy avoids
    // any demand on alignment.
    static void SetIndexOfField(int16_t table, int16_t field, int16_t index) {
        std::memcpy(FieldDescriptorOf(GetTableDefinition(table), field) + kFieldIndexNumber, &index, 2);
    }
    TableContext* Context() { return GetTableContext(1); }
    Handle Definition() { return GetTableDefinition(1); }
    void Set(int16_t field, TypedValue v) { SetFieldValue(Definition(), Context()->recordBuffer, field, &v); }
    // Loads record -3, the unsaved new record, fills its fields and saves it. The result is a real
    // number outside a transaction and a provisional one inside. A refused save shows in
    // LastError, not in the result, so tests that expect a refusal read LastError.
    int32_t NewRecord(int32_t id, const char* name) {
        LoadCurrentRecord(-3, 1, 0, 0);
        Set(1, LongValue(id));
        Set(2, AlphaValue(name));
        SaveNewRecord(1, 0);
        return Context()->recordNumber;
    }
    // Returns the first matching record, or -1 when there is none. The index stays locked for the
    // whole search. EXPECT is used because gtest's ASSERT macros cannot return from a function
    // with a result.
    int32_t Find(int16_t index, TypedValue v) {
        EXPECT_TRUE(LockIndex(index));
        int32_t r = FindRecordByKey(&v, index, 0);
        UnlockIndex();
        return r;
    }
    // Reads the committed count from the table directory, so records of an open transaction are
    // not included.
    int32_t Records() { return int32_t(TableDirectoryEntryOf(1)->recordCount); }
    int16_t idIndex = 0, nameIndex = 0;
};

TEST_F(TransactionTest, NewRecordsWaitForValidationAndTakeTheirRealNumbers) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        ASSERT_TRUE(InTransaction());
        // If this second start opened a level of its own, the single validation below would leave
        // the process in a transaction.
        StartTransaction(0); // nested: nothing
        EXPECT_EQ(NewRecord(1, "Ann"), 18000000);
        EXPECT_EQ(NewRecord(2, "Bob"), 18000001);
        // Bob is the current record, so the entry pushed holds 18000001. Validation must rewrite
        // it, or popping the stack later would ask for a number that no longer exists.
        EXPECT_TRUE(PushCurrentRecord(1)) << "a stack entry naming the transaction record";
        EXPECT_EQ(Records(), 0) << "nothing reaches the data file";
        EXPECT_EQ(Find(idIndex, LongValue(1)), 18000000) << "the transaction finds its own record";
        ValidateTransaction(1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_FALSE(InTransaction());
        EXPECT_EQ(Records(), 2);
        // Real numbers are given in order of creation: 18000000 becomes 0 and 18000001 becomes 1.
        EXPECT_EQ(Find(idIndex, LongValue(1)), 0);
        EXPECT_EQ(Find(nameIndex, AlphaValue("Bob")), 1);
        ASSERT_EQ(Context()->stackDepth, 1);
        EXPECT_EQ(TbxDerefAs<RecordStackEntry>(Context()->recordStack)[0].record, 1) << "the real number";
    });
    // An owner left behind here would hold up the save that process 2 makes next.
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
        // The committed index still has "old"; the search must skip it because the transaction
        // recorded that key as removed.
        EXPECT_EQ(Find(nameIndex, AlphaValue("old")), -1) << "the transaction sees its own keys";
        EXPECT_EQ(Find(nameIndex, AlphaValue("new")), 0);
    });
    // Process 2 looks while the transaction is still open, so it must get the committed keys.
    RunInTestProcess(2, [&] {
        EXPECT_EQ(Find(nameIndex, AlphaValue("old")), 0) << "the committed index changes at validation";
        EXPECT_EQ(Find(nameIndex, AlphaValue("new")), -1);
    });
    RunInTestProcess(1, [&] {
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
        // The selection names a provisional record, which will not exist after the cancel. That is
        // why the count must drop to 0.
        SetSelectedRecordNumber(0, 1, 18000000);
        NewRecord(2, "b");
        EXPECT_EQ(Context()->recordNumber, 18000001);
        CancelTransaction();
        EXPECT_FALSE(InTransaction());
        EXPECT_EQ(Context()->count, 0);
        // The current record was 18000001, which also disappears, so the context falls back to the
        // unsaved new record instead of keeping a dead number.
        EXPECT_EQ(Context()->recordNumber, -3) << "an unsaved new record";
        EXPECT_EQ(Context()->newRecordTree, 0u);
        EXPECT_EQ(Records(), 0);
        // Validating outside a transaction must leave LastError untouched.
        ValidateTransaction(0);
        EXPECT_EQ(LastError, 0) << "nothing to validate";
    });
}

// Id 7 is free when the transaction saves it, and process 2 cannot see it there, so both saves
// succeed. The clash can come to light only when the keys reach the committed index.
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
        // Their record took number 0 and the refused one takes none, so id 8 gets number 1 and the
        // table holds 2 records.
        EXPECT_EQ(Find(idIndex, LongValue(8)), 1) << "the other record is written";
        EXPECT_EQ(Records(), 2);
    });
    EXPECT_EQ(gDataFile.accessOwner, 0);
}

TEST_F(TransactionTest, AnExclusiveTransactionHoldsOffOtherStarts) {
    bool started = false;
    RunInTestProcess(1, [&] { StartTransaction(1); });
    // This start is expected to wait, so it gets a process of its own that the test advances in
    // steps. The lambda refers to the local flag, so it must finish before the test returns, which
    // the last check makes sure of.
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
        // Opening again returns the same reference number, so callers need not know whether the
        // file is already open.
        EXPECT_EQ(OpenTransactionFile(), ref) << "the open one is kept";
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        uint8_t name[] = "\x07$1$.trs";
        // The name is a Pascal string: byte 0 is the length 7, byte 1 the first $, and byte 2 the
        // digit replaced by the process number. One digit is enough for the few processes here.
        name[2] = uint8_t('0' + GetCurrentProcessNumber());
        FSSpec onDisk;
        TbxFSMakeFSSpec(volume, folder, name, &onDisk);
        int16_t probe = 0;
        EXPECT_EQ(TbxFSpOpenDF(&onDisk, fsRdPerm, &probe), noErr);
        // The probe is closed before the cancel, which is expected to delete the file.
        if (probe) TbxFSClose(probe);
        CancelTransaction();
        EXPECT_EQ(TbxFSpOpenDF(&onDisk, fsRdPerm, &probe), fnfErr);
    });
}

TEST_F(TransactionTest, RecordsPagedOutUnderShortageComeBackAtValidation) {
    RunInTestProcess(1, [&] {
        ASSERT_EQ(NewRecord(1, "old"), 0);
        StartTransaction(0);
        // These become 18000000 to 18000019. With the modified record 0, the transaction holds 21
        // images.
        for (int i = 0; i < 20; ++i) NewRecord(100 + i, ("n" + std::to_string(i)).c_str());
        LoadCurrentRecord(0, 1, 0, 0);
        Set(2, AlphaValue("new"));
        SaveModifiedRecord(1);
        ASSERT_EQ(LastError, 0);
        // A shortage the other caches cannot meet: the transaction's images
        // go to its file, each entry becoming its position + 1.
        EXPECT_GT(WriteBackCache(1 << 30), 0);
        for (int32_t record : {18000000, 18000019}) {
            // The cache knows a provisional record by its negated number, hence the minus sign.
            Handle entry = CachedRecordHandle(-record, 1);
            // An odd entry is a file position plus 1, not a handle: an image at position 40 is
            // entered as 41.
            EXPECT_EQ(entry & 1, 1u) << record;
        }
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        uint8_t name[] = "\x07$1$.trs";
        name[2] = uint8_t('0' + GetCurrentProcessNumber());
        FSSpec onDisk;
        TbxFSMakeFSSpec(volume, folder, name, &onDisk);
        int32_t length = 0;
        int16_t probe = 0;
        ASSERT_EQ(TbxFSpOpenDF(&onDisk, fsRdPerm, &probe), noErr);
        TbxGetEOF(probe, &length);
        TbxFSClose(probe);
        // A loose lower bound: 21 images of more than 4 bytes on average exceed 84 bytes.
        EXPECT_GT(length, 21 * 4);
        // The odd mark on paged-out entries works only while positions are even. An image at an
        // odd position would give an even entry, which reads as a handle.
        EXPECT_EQ(CurrentProcessRecord()->transactionFileEnd % 2, 0) << "kept even";

        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(Records(), 21);
        // Id 119 was the last of the 20 new records. They follow record 0, so the one created at
        // step i gets number i + 1: 20 here, and 8 for "n7".
        EXPECT_EQ(Find(idIndex, LongValue(119)), 20);
        EXPECT_EQ(Find(nameIndex, AlphaValue("n7")), 8);
        EXPECT_EQ(Find(nameIndex, AlphaValue("new")), 0);
        EXPECT_EQ(TbxFSpOpenDF(&onDisk, fsRdPerm, &probe), fnfErr) << "the file goes with the transaction";
    });
}

} // namespace

namespace {

// Searches inside a transaction: the committed keys, less the removed ones,
// plus the added ones; other processes see only the committed index.
class TransactionKeyTest : public TransactionTest {
protected:
    // The committed records and the transaction's records the search found.
    std::pair<std::vector<int32_t>, std::vector<int32_t>> Range(int16_t index, TypedValue low, TypedValue high) {
        std::vector<int32_t> committed, own;
        EXPECT_TRUE(LockIndex(index));
        // The hits come back as two bitmaps in the process record: foundRecords for committed
        // records and transactionRecords for the transaction's own.
        SearchIndexRange(Definition(), index == idIndex ? 1 : 2, 1, &low, &high, 0, 0, 0);
        UnlockIndex();
        ProcessRecord* process = CurrentProcessRecord();
        // The bitmap is a whole number of bytes, so it can have bits beyond the last record; the
        // comparison with Records() drops them.
        for (int32_t r = 0; process->foundRecords && r < TbxGetHandleSize(process->foundRecords) * 8; ++r)
            if (TestMapBit(reinterpret_cast<uint8_t*>(TbxDeref(process->foundRecords)), r) && r < Records())
                committed.push_back(r);
        // Bit i stands for provisional record 18000000 + i. The map is read only inside a
        // transaction, so after validation the second list is empty.
        Handle mine = process->transactionRecords;
        for (int32_t i = 0; InTransaction() && mine && i < TbxGetHandleSize(mine) * 8; ++i)
            if (TestMapBit(reinterpret_cast<uint8_t*>(TbxDeref(mine)), i)) own.push_back(18000000 + i);
        // The search's bitmaps are the caller's scratch.
        if (process->foundRecords) TbxDisposeHandle(process->foundRecords);
        // Cleared so that nothing uses the disposed handle afterwards.
        process->foundRecords = 0;
        return {committed, own};
    }
    using Found = std::pair<std::vector<int32_t>, std::vector<int32_t>>;
};

TEST_F(TransactionKeyTest, SearchesSeeTheTransactionsOwnKeysAndOthersTheCommittedOnes) {
    RunInTestProcess(1, [&] {
        for (int32_t id : {10, 20, 30}) NewRecord(id, ("c" + std::to_string(id)).c_str());
        StartTransaction(0);
        NewRecord(15, "t15");                     // 18000000
        NewRecord(25, "t25");                     // 18000001
        LoadCurrentRecord(1, 1, 0, 0);            // 20 becomes 40
        Set(1, LongValue(40));
        SaveModifiedRecord(1);
        // A record to delete is given as -1 minus its number, so record 2 is -3 and record 0 can
        // still be told apart as -1.
        RecordToDelete = -1 - 2;                  // 30 goes
        DeleteRecord(1, 0, 1);
        ASSERT_EQ(LastError, 0);
        // Record 1 is found by its added key 40 and record 2 is missing, because its key 30 is
        // among the removed ones.
        EXPECT_EQ(Range(idIndex, LongValue(0), LongValue(100)), Found({0, 1}, {18000000, 18000001}));
        EXPECT_EQ(Range(idIndex, LongValue(16), LongValue(35)), Found({}, {18000001})) << "20 and 30 are gone";
        // Record 1 is listed as committed, not as the transaction's own: it keeps its real number
        // and only its key was changed.
        EXPECT_EQ(Range(idIndex, LongValue(35), LongValue(45)), Found({1}, {}));
        EXPECT_EQ(Find(idIndex, LongValue(30)), -1);
        EXPECT_EQ(Find(idIndex, LongValue(40)), 1);
        EXPECT_EQ(Find(idIndex, LongValue(25)), 18000001);
        EXPECT_EQ(Find(nameIndex, AlphaValue("t@")), 18000000) << "a pattern reaches the added keys";
        RecordToDelete = -1 - 2;
        DeleteRecord(1, 0, 1);
        EXPECT_EQ(LastError, 0) << "a second deletion of the record has no effect";
    });
    // The deletion, the change and the new records are all still unvalidated, so process 2 finds
    // 20 and 30 but neither 40 nor 15.
    RunInTestProcess(2, [&] {
        EXPECT_EQ(Find(idIndex, LongValue(30)), 2);
        EXPECT_EQ(Find(idIndex, LongValue(20)), 1);
        EXPECT_EQ(Find(idIndex, LongValue(40)), -1);
        EXPECT_EQ(Find(idIndex, LongValue(15)), -1);
    });
    RunInTestProcess(1, [&] {
        ValidateTransaction(0);
        ASSERT_EQ(CurrentProcessRecord()->ok, 1);
        // Record 2 was deleted and two records were added, so they take the freed number 2 and the
        // next one, 3.
        EXPECT_EQ(Range(idIndex, LongValue(0), LongValue(100)), Found({0, 1, 2, 3}, {})) << "the deleted number is reused";
        EXPECT_EQ(Find(idIndex, LongValue(30)), -1);
        EXPECT_EQ(Find(idIndex, LongValue(20)), -1);
    });
}

TEST_F(TransactionKeyTest, BulkOrderingByAnIndexMergesTheTransactionsKeys) {
    RunInTestProcess(1, [&] {
        for (int32_t id : {10, 20, 30}) NewRecord(id, ("c" + std::to_string(id)).c_str());
        StartTransaction(0);
        NewRecord(25, "t25");                     // 18000000
        NewRecord(5, "t5");                       // 18000001
        LoadCurrentRecord(1, 1, 0, 0);            // 20 becomes 40
        Set(1, LongValue(40));
        SaveModifiedRecord(1);
        ASSERT_EQ(LastError, 0);
        auto order = [&](uint8_t ascending) {
            // Committed and provisional numbers are mixed out of order, and the selection is
            // refilled on every call so that the second ordering does not start from the first
            // one's result.
            std::vector<int32_t> selected{1, 18000000, 2, 18000001, 0};
            ResizeSelection(1, int32_t(selected.size()));
            for (size_t i = 0; i < selected.size(); ++i) SetSelectedRecordNumber(int32_t(i), 1, selected[i]);
            OrderSelectionByIndex(Definition(), 1, 1, ascending);
            std::vector<int32_t> out;
            for (int32_t i = 0; i < GetTableContext(1)->count; ++i) out.push_back(GetSelectedRecordNumber(i, 1));
            return out;
        };
        // 5, 10, 25, 30, 40: the removed key 20 is passed over, record 1
        // comes by its added key.
        EXPECT_EQ(order(1), (std::vector<int32_t>{18000001, 0, 18000000, 2, 1}));
        // The exact reverse of the ascending order, so the merge must also work when both sets of
        // keys are walked backwards.
        EXPECT_EQ(order(0), (std::vector<int32_t>{1, 2, 18000000, 0, 18000001}));
    });
}

TEST_F(TransactionKeyTest, UniqueChecksSeeTheTransactionsKeysAndCancelDropsThem) {
    RunInTestProcess(1, [&] {
        NewRecord(1, "one");
        StartTransaction(0);
        // LastError keeps its value until it is reset, so it is cleared before each save whose
        // outcome is tested.
        LastError = 0;
        NewRecord(1, "dup");
        EXPECT_EQ(LastError, -9998) << "the committed key counts";
        LastError = 0;
        LoadCurrentRecord(0, 1, 0, 0);
        Set(1, LongValue(2));
        SaveModifiedRecord(1);
        ASSERT_EQ(LastError, 0);
        // Record 0 moved from id 1 to id 2. The committed index still has 1, but the removed key
        // cancels it, so the id is free inside this transaction.
        NewRecord(1, "takes the freed id");
        EXPECT_EQ(LastError, 0) << "the transaction removed the committed key";
        NewRecord(2, "dup of the moved one");
        EXPECT_EQ(LastError, -9998) << "the added key counts";
        LastError = 0;
        // Shows that there is something to release; without it, the zero checks after the cancel
        // could pass on a transaction that never had pages.
        EXPECT_NE(CurrentProcessRecord()->indexPageTables, 0u) << "the trees have pages";
        CancelTransaction();
        EXPECT_EQ(CurrentProcessRecord()->indexPageTables, 0u);
        EXPECT_EQ(CurrentProcessRecord()->indexContexts, 0u);
        // The change to id 2 is gone, and record 0 is found under its committed id again.
        EXPECT_EQ(Find(idIndex, LongValue(1)), 0);
        EXPECT_EQ(Find(idIndex, LongValue(2)), -1);
        EXPECT_EQ(Find(nameIndex, AlphaValue("one")), 0);
    });
}

TEST_F(TransactionKeyTest, ManyKeysSplitTheAddedTreeAndWalkInOrder) {
    RunInTestProcess(1, [&] {
        NewRecord(-1, "committed");
        StartTransaction(0);
        // Descending ids over more keys than one page holds.
        for (int32_t i = 0; i < 600; ++i) NewRecord(1000 - i, "n");
        ASSERT_EQ(LastError, 0);
        auto [committed, own] = Range(idIndex, LongValue(-5), LongValue(2000));
        EXPECT_EQ(committed, std::vector<int32_t>{0});
        EXPECT_EQ(own.size(), 600u);
        ASSERT_TRUE(LockIndex(idIndex));
        std::vector<int32_t> ids;
        // The walk works on the index that is locked at the time, so the lock is held until the
        // removed tree has been looked at too. Returning true continues the walk.
        EXPECT_TRUE(WalkTransactionKeys(TransactionKeyTree::Added, 1, [&](const IndexKey& key) {
            ids.push_back(key.longValue);
            return true;
        }));
        int32_t removed = 0;
        EXPECT_TRUE(GetTransactionKeyRoot(TransactionKeyTree::Removed, &removed));
        // A root of -1 means an empty tree. Creating records removes no committed key, so nothing
        // has gone into it.
        EXPECT_EQ(removed, -1);
        UnlockIndex();
        ASSERT_EQ(ids.size(), 600u);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_EQ(ids.front(), 401);
        for (int32_t i = 0; i < 600; i += 2) {
            // Deletes the even positions, ids 1000, 998 and so on down to 402, which leaves 300 of
            // the 600 keys spread over the pages.
            RecordToDelete = -1 - (18000000 + i);
            DeleteRecord(1, 0, 1);
        }
        EXPECT_EQ(Range(idIndex, LongValue(-5), LongValue(2000)).second.size(), 300u);
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        // The 300 survivors join the one committed record. Id 999, at position 1, is the first
        // survivor and so gets number 1.
        EXPECT_EQ(Records(), 301);
        EXPECT_EQ(Find(idIndex, LongValue(999)), 1);
        EXPECT_EQ(Find(idIndex, LongValue(1000)), -1);
    });
}


TEST_F(TransactionKeyTest, KeyPagesPagedOutUnderShortageAreReadBackBySearches) {
    RunInTestProcess(1, [&] {
        StartTransaction(0);
        for (int32_t i = 0; i < 400; ++i) NewRecord(i, ("k" + std::to_string(i)).c_str());
        ASSERT_EQ(LastError, 0);
        EXPECT_GT(WriteBackCache(1 << 30), 0);
        // Every copy of a key page is now in the transaction file.
        for (int16_t index : {idIndex, nameIndex}) {
            Handle entry = ReadIndexPageFromTransaction(0, int16_t(-index));
            // Key pages use the same marking as records: an odd entry is a position in the
            // transaction file, so this proves the page is no longer in memory.
            EXPECT_EQ(entry & 1, 1u) << index;
        }
        EXPECT_EQ(Range(idIndex, LongValue(100), LongValue(199)).second.size(), 100u);
        // The name search has to read its pages back from the file, and the provisional number
        // still matches the order of creation.
        EXPECT_EQ(Find(nameIndex, AlphaValue("k250")), 18000250);
        // Changed again after the read-back, and paged out once more.
        LoadCurrentRecord(18000005, 1, 0, 0);
        Set(1, LongValue(5000));
        SaveModifiedRecord(1);
        // The pages changed since their first copy must be written again. If the old copy were
        // kept, the searches below would still find id 5 and miss 5000.
        WriteBackCache(1 << 30);
        EXPECT_EQ(Find(idIndex, LongValue(5)), -1);
        EXPECT_EQ(Find(idIndex, LongValue(5000)), 18000005);
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(Records(), 400);
        EXPECT_EQ(Find(idIndex, LongValue(5000)), 5);
        EXPECT_EQ(Find(nameIndex, AlphaValue("k399")), 399);
    });
}


TEST_F(TransactionKeyTest, AShortageMetByOneProcessPagesOutEveryTransaction) {
    RunInTestProcess(2, [&] {
        StartTransaction(0);
        for (int32_t i = 0; i < 300; ++i) NewRecord(i, "other");
        ASSERT_EQ(LastError, 0);
    });
    // Process 1 has no transaction of its own; its request alone must page out what process 2
    // holds.
    RunInTestProcess(1, [&] { EXPECT_GT(WriteBackCache(1 << 30), 0); });
    RunInTestProcess(2, [&] {
        // Checked from process 2, since the provisional number and the key pages belong to its
        // transaction. Validation then has to read everything back.
        EXPECT_EQ(CachedRecordHandle(-18000000, 1) & 1, 1u) << "its record went to its own file";
        EXPECT_EQ(ReadIndexPageFromTransaction(0, int16_t(-idIndex)) & 1, 1u) << "and its key pages";
        EXPECT_NE(CurrentProcessRecord()->transactionFileEnd, -1);
        EXPECT_EQ(Find(idIndex, LongValue(299)), 18000299);
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_EQ(Records(), 300);
        EXPECT_EQ(Find(idIndex, LongValue(299)), 299);
    });
}


// The index holds the committed keys only: the distinct values of a
// selection take the records the transaction created or changed from the
// records themselves.
TEST_F(TransactionTest, DistinctValuesSeeTheTransactionsOwnValues) {
    // Inside the transaction record 1 has id 20 and a new record has id 30, while the committed
    // index still lists 1, 2 and 3. Reading the index alone would give a 2 that is gone and miss
    // 20 and 30.
    RunInTestProcess(1, [&] {
        for (int32_t id : {1, 2, 3}) NewRecord(id, "x");
        UnloadCurrentRecord(1);
        StartTransaction(0);
        LoadCurrentRecord(1, 1, 0, 0);
        Set(1, LongValue(20));
        SaveModifiedRecord(1);
        NewRecord(30, "y");
        UnloadCurrentRecord(1);
        ASSERT_EQ(LastError, 0);
        SelectAllRecords(1);
        // Three committed records and the transaction's new one.
        ASSERT_EQ(Context()->count, 4);
        Context()->indexUseThreshold = 0;
        TypedValue array;
        // The collection fills this value in, so it starts as a cleared, undefined one. The test
        // owns the result and disposes it at the end.
        std::memset(&array, 0, sizeof array);
        array.type = kUndefinedValue;
        EXPECT_EQ(CollectDistinctValues(&array, 1, idIndex, kFieldLong, 1, nullptr), 0);
        std::vector<int32_t> values;
        for (int32_t i = 1; i <= ArraySize(&array); ++i) values.push_back(GetNumberElementAsLong(&array, i));
        EXPECT_EQ(values, (std::vector<int32_t>{1, 3, 20, 30}));
        DisposeValue(&array);
    });
}

} // namespace
