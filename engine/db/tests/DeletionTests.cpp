/*
 * Exercises record deletion over three small tables: freed slots, index keys, triggers, related
 * records, locks and transactions. The fixture lays out the tables, ties two indexes to their
 * fields and makes two processes. Test bodies then run inside one of those processes, make records
 * with New, remove them through Delete or DeleteSelection, and look at what is left with Live and
 * Find. Results also travel through the global LastError, which the tests clear before a step
 * whose error they check after an earlier failure. Tear-down frees what belongs to a process from
 * inside that process, before the process contexts go.
 */
#include "engine/db/Deletion.h"

#include "engine/db/AddressTables.h"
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
#include "engine/db/Transactions.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Offset in a table definition of the trigger flag bytes, one byte per event. Event n sits at
// kTriggerFlags + n - 1, so the deletion event 3 is byte 26 and the loading event 4 is byte 27.
constexpr int kTriggerFlags = 24;

// People (id indexed, related to by Pets' owner) and Pets (owner indexed),
// two processes.
class DeletionTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        NoteRecordedSegmentEnds();
        SetTestTables({{"People", {{"id", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}}},
                       {"Pets", {{"owner", kFieldLong, 0, 0x80}, {"name", kFieldAlpha, 0, 0}}},
                       {"Notes", {{"text", kFieldAlpha, 0, 0}}}});
        for (int16_t t = 1; t <= 3; ++t) LayOutTestDefinition(GetTableDefinition(t));
        peopleIndex = AddIndex(kFieldLong);
        petsIndex = AddIndex(kFieldLong);
        // The index numbers are known only after AddIndex, so they are written into the field
        // descriptors here, once both indexes exist.
        SetIndexOfField(1, 1, peopleIndex);
        SetIndexOfField(2, 1, petsIndex);
        // Zero records and an empty deleted chain make the first new record number 0, which the
        // tests count on when they name records by number.
        for (int16_t t = 1; t <= 3; ++t) SetTestTableRecords(t, 0, kNoDeletedRecord);
        BuildLockMaps(0);
        MakeTestProcessesWithContexts(2);
        LastError = 0;
    }
    void TearDown() override {
        // The hook goes first so that nothing in the clean-up below can call a test's trigger.
        SetTriggerMethodHook(nullptr);
        // Transactions, sets and record stacks belong to a process, so each is released while that
        // process is the running one. A test that stopped at a failed assertion may have left a
        // transaction open, hence the cancel before the rest.
        for (int16_t p = 1; p <= 2; ++p)
            RunInTestProcess(p, [] {
                CancelTransaction();
                FreeProcessSets();
                ReleaseRecordStacks();
                ProcessRecord* process = CurrentProcessRecord();
                if (process->triggerStack) TbxDisposeHandle(process->triggerStack);
                process->triggerStack = 0;
            });
        ClearTestProcessesWithContexts();
        ResetTransactionState();
        ResetNamedSets();
        ResetRecordLocks();
        ClearTestRecordCache();
        SetTestTables({});
        ResetErrorReporting();
        IndexTest::TearDown();
    }
    static void SetIndexOfField(int16_t table, int16_t field, int16_t index) {
        std::memcpy(FieldDescriptorOf(GetTableDefinition(table), field) + kFieldIndexNumber, &index, 2);
    }
    // Pets' owner relates to People's id, with deletion control and the
    // refusal as asked; the database's deletion control switch is on.
    static void RelatePetsToPeople(bool refuse) {
        Handle pets = GetTableDefinition(2);
        int16_t one = 1;
        std::memcpy(FieldDescriptorOf(pets, 1) + kFieldRelatedTable, &one, 2);
        std::memcpy(FieldDescriptorOf(pets, 1) + kFieldRelatedField, &one, 2);
        // The flags are written whole, not merged into the old ones. A second call with refuse
        // false therefore drops the refusal bit set by an earlier call, and
        // RelatedRecordsRefuseOrCascade relies on that.
        uint16_t flags = uint16_t(kFieldIndexed | kFieldAutomaticMany | kFieldDeletionControl |
                                  (refuse ? kFieldRefuseDeletion : 0));
        std::memcpy(FieldDescriptorOf(pets, 1) + kFieldFlags, &flags, 2);
        uint16_t idFlags = uint16_t(kFieldIndexed | 0x10);
        std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 1) + kFieldFlags, &idFlags, 2);
        uint16_t database = 0;
        // Unlike the field flags, the database flags are read, extended with one bit and written
        // back, so the other switches keep their values.
        std::memcpy(&database, TbxDeref(gStructure.properties) + kPropertiesFlagsOffset, 2);
        database |= 0x40;
        std::memcpy(TbxDeref(gStructure.properties) + kPropertiesFlagsOffset, &database, 2);
    }
    static TableContext* Context(int16_t t) { return GetTableContext(t); }
    static void Set(int16_t t, int16_t field, TypedValue v) {
        SetFieldValue(GetTableDefinition(t), Context(t)->recordBuffer, field, &v);
    }
    // Makes and saves one record and returns the number it was given. The -3 stands where a record
    // number would go and starts a new record; the fields are then set in the buffer and
    // SaveNewRecord stores it.
    static int32_t New(int16_t t, int32_t id, const char* name) {
        LoadCurrentRecord(-3, t, 0, 0);
        // Notes has a single field, the text, so it takes no id and its text goes into field 1,
        // not field 2.
        if (t != 3) Set(t, 1, LongValue(id));
        Set(t, t == 3 ? 1 : 2, AlphaValue(name));
        SaveNewRecord(t, 0);
        // The number is read before the unload, while the context still holds the saved record.
        int32_t r = Context(t)->recordNumber;
        UnloadCurrentRecord(t);
        return r;
    }
    // A slot in use has an address of zero or more. A deleted slot holds a negative link to the
    // next deleted one in its place.
    static bool Live(int16_t t, int32_t r) {
        int32_t length = 0;
        return GetRecordAddress(r, t, &length) >= 0;
    }
    static void Delete(int16_t t, int32_t r) {
        // The record number reaches DeleteRecord through this global, not through an argument, so
        // it must be set before each call.
        RecordToDelete = r;
        DeleteRecord(t, 0, 1);
    }
    // Looks a key up with the index locked, and gives the record number, or -1 when the key is
    // absent. The lock is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    int32_t Find(int16_t index, TypedValue v) {
        EXPECT_TRUE(LockIndex(index));
        int32_t r = FindRecordByKey(&v, index, 0);
        UnlockIndex();
        return r;
    }
    int16_t peopleIndex = 0, petsIndex = 0;
};

int gLoads = 0;
int32_t gEvent3Answer = 0;
// Counts loading events and answers the deletion event with gEvent3Answer; other events get 0,
// which lets the action go on. Both globals outlive a test, so a test that changes the answer has
// to put it back.
int32_t CountingTrigger(int16_t event, int16_t, Handle, int32_t) {
    if (event == 4) ++gLoads;
    return event == 3 ? gEvent3Answer : 0;
}

TEST_F(DeletionTest, APlainTableDeletesWithoutLoadingAndTheSlotJoinsTheChain) {
    gLoads = 0;
    SetTriggerMethodHook(CountingTrigger);
    TbxDeref(GetTableDefinition(3))[kTriggerFlags + 3] = 1; // a loading trigger only
    int16_t method = 1;
    std::memcpy(TbxDeref(GetTableDefinition(3)) + kDefinitionTriggerMethod, &method, 2);
    RunInTestProcess(1, [&] {
        ASSERT_EQ(New(3, 0, "a"), 0);
        ASSERT_EQ(New(3, 0, "b"), 1);
        // Cleared again after the two records are made, so that only loads caused by the deletion
        // are counted.
        gLoads = 0;
        Delete(3, 0);
        EXPECT_EQ(LastError, 0);
        EXPECT_EQ(gLoads, 0) << "the record was never loaded";
        EXPECT_FALSE(Live(3, 0));
        // The chain's head is the slot just freed, record 0, and the next new record takes its
        // number from there.
        EXPECT_EQ(int32_t(TableDirectoryEntryOf(3)->firstDeleted), 0);
        EXPECT_EQ(New(3, 0, "c"), 0) << "the slot is reused";
    });
}

TEST_F(DeletionTest, TheDeletedChainIsWalkedFromItsHeadAndEndsOnADamagedLink) {
    RunInTestProcess(1, [&] {
        for (int i = 0; i < 5; ++i) ASSERT_EQ(New(3, 0, "x"), i);
        // Each deleted slot is put at the head of the chain, so deleting 1, then 3, then 0 gives
        // the order 0, 3, 1.
        Delete(3, 1);
        Delete(3, 3);
        Delete(3, 0);
        std::vector<int32_t> seen;
        auto collect = [](int32_t record, void* data) { static_cast<std::vector<int32_t>*>(data)->push_back(record); };
        ForEachDeletedRecordSlot(3, collect, &seen);
        EXPECT_EQ(seen, (std::vector<int32_t>{0, 3, 1}));
        // A link back to the head cannot loop: the walk stops after the
        // table's record count of steps.
        ASSERT_EQ(SetRecordAddress(1, 3, -(0 + 1), 0), noErr);
        // A link is stored as -(next + 1), so slot 1, the chain's end until now, points back to
        // slot 0. With five slots made, the walk should give 0, 3, 1, 0, 3 and stop there.
        seen.clear();
        ForEachDeletedRecordSlot(3, collect, &seen);
        EXPECT_EQ(seen.size(), size_t(TableRecordCount(3)));
    });
}

TEST_F(DeletionTest, ATriggerRefusalKeepsTheRecord) {
    SetTriggerMethodHook(CountingTrigger);
    gEvent3Answer = 1;
    RunInTestProcess(1, [&] {
        // Turns on the deletion event for People. The trigger's answer of 1 is expected back as
        // LastError, with the record and its key untouched.
        TbxDeref(GetTableDefinition(1))[kTriggerFlags + 2] = 1;
        int16_t method = 1;
        std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTriggerMethod, &method, 2);
        ASSERT_EQ(New(1, 5, "kept"), 0);
        Delete(1, 0);
        EXPECT_EQ(LastError, 1);
        EXPECT_TRUE(Live(1, 0));
        EXPECT_EQ(Find(peopleIndex, LongValue(5)), 0) << "its key stays";
    });
    // A failed assertion in the lambda leaves only the lambda, so this reset still runs and later
    // tests do not inherit the refusal.
    gEvent3Answer = 0;
}

TEST_F(DeletionTest, RelatedRecordsRefuseOrCascade) {
    RunInTestProcess(1, [&] {
        RelatePetsToPeople(true);
        ASSERT_EQ(New(1, 7, "Ann"), 0);
        ASSERT_EQ(New(2, 7, "Rex"), 0);
        ASSERT_EQ(New(2, 7, "Tom"), 1);
        // Owner 8 matches no deleted person. This record is the control that must outlive the
        // cascade.
        ASSERT_EQ(New(2, 8, "Other"), 2);
        Delete(1, 0);
        EXPECT_EQ(LastError, -9987);
        EXPECT_TRUE(Live(1, 0));
        EXPECT_TRUE(Live(2, 0) && Live(2, 1) && Live(2, 2)) << "nothing of the related table goes";

        // LastError still holds -9987 from the refusal and would hide the result of the second
        // deletion.
        LastError = 0;
        RelatePetsToPeople(false);
        Delete(1, 0);
        EXPECT_EQ(LastError, 0);
        EXPECT_FALSE(InTransaction()) << "the cascade's own transaction is over";
        EXPECT_FALSE(Live(1, 0));
        EXPECT_FALSE(Live(2, 0));
        EXPECT_FALSE(Live(2, 1));
        EXPECT_TRUE(Live(2, 2));
        // Owner 7 had two keys in the index, for Rex and Tom, so -1 shows that both are gone.
        EXPECT_EQ(Find(petsIndex, LongValue(7)), -1) << "the related keys went";
        EXPECT_EQ(Find(peopleIndex, LongValue(7)), -1);
    });
}

TEST_F(DeletionTest, ACascadeThatComesBackToItsTableIsRefused) {
    RunInTestProcess(1, [&] {
        RelatePetsToPeople(false);
        // And People's name relates to Pets' name: a chain that loops.
        int16_t nameIndex = AddIndex(kFieldAlpha, 20);
        SetIndexOfField(1, 2, nameIndex);
        Handle people = GetTableDefinition(1);
        int16_t two = 2;
        std::memcpy(FieldDescriptorOf(people, 2) + kFieldRelatedTable, &two, 2);
        std::memcpy(FieldDescriptorOf(people, 2) + kFieldRelatedField, &two, 2);
        uint16_t flags = uint16_t(kFieldIndexed | kFieldAutomaticMany | kFieldDeletionControl);
        std::memcpy(FieldDescriptorOf(people, 2) + kFieldFlags, &flags, 2);
        uint16_t related = 0x10;
        std::memcpy(FieldDescriptorOf(GetTableDefinition(2), 2) + kFieldFlags, &related, 2);
        // Both names are Ann, which closes the loop: person 0 leads to pet 0 by owner 7, and pet 0
        // leads back to person 0 by name, in a table whose deletion is already under way.
        ASSERT_EQ(New(1, 7, "Ann"), 0);
        ASSERT_EQ(New(2, 7, "Ann"), 0);
        Delete(1, 0);
        EXPECT_EQ(LastError, -9985);
        EXPECT_FALSE(InTransaction());
        EXPECT_TRUE(Live(1, 0)) << "the cascade was cancelled as a whole";
        EXPECT_TRUE(Live(2, 0));
    });
}

TEST_F(DeletionTest, DeletingTwiceInATransactionCountsOnce) {
    RunInTestProcess(1, [&] {
        ASSERT_EQ(New(1, 1, "a"), 0);
        StartTransaction(0);
        // The first call passes the record in the form -1 - r, here -1 for record 0. The second
        // call names the same record as plain 0.
        RecordToDelete = -1 - 0;
        DeleteRecord(1, 0, 1);
        EXPECT_EQ(LastError, 0) << "the first visit is allowed";
        // Twice in one transaction: the second call does nothing.
        LastError = 0;
        RecordToDelete = 0;
        DeleteRecord(1, 0, 1);
        EXPECT_EQ(LastError, 0);
        EXPECT_TRUE(Live(1, 0)) << "only marked until validation";
        // Validation carries out the marked deletion: up to here the record is live, and
        // afterwards both the slot and its key are gone.
        ValidateTransaction(0);
        EXPECT_EQ(CurrentProcessRecord()->ok, 1);
        EXPECT_FALSE(Live(1, 0));
        EXPECT_EQ(Find(peopleIndex, LongValue(1)), -1);
    });
}

TEST_F(DeletionTest, ASelectionGathersTheLockedRecordsInLockedSet) {
    RunInTestProcess(1, [&] {
        for (int i = 0; i < 5; ++i) ASSERT_EQ(New(1, 10 + i, "x"), i);
    });
    // Process 2 holds records 1 and 3.
    RunInTestProcess(2, [&] {
        // LockRecord takes the table first and then the record, while UnlockRecord further down
        // takes the record first. Swapping them goes unnoticed for record 1 of table 1 but not for
        // record 3.
        ASSERT_TRUE(LockRecord(1, 1));
        ASSERT_TRUE(LockRecord(1, 3));
    });
    RunInTestProcess(1, [&] {
        ResizeSelection(1, 5);
        for (int i = 0; i < 5; ++i) SetSelectedRecordNumber(i, 1, i);
        // The result is the number of records left because they were locked. The selection is
        // emptied all the same, so LockedSet is what still tells which ones stayed.
        EXPECT_EQ(DeleteSelection(1, 0, 0), 2);
        EXPECT_EQ(Context(1)->count, 0);
        // Set names are length-prefixed: 9 is the length of LockedSet. The hex escape ends at the
        // L, which is not a hex digit.
        EXPECT_EQ(CountRecordsInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet")), 2);
        EXPECT_TRUE(IsRecordInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet"), 1));
        EXPECT_TRUE(IsRecordInSet(reinterpret_cast<const uint8_t*>("\x09LockedSet"), 3));
        EXPECT_TRUE(Live(1, 1) && Live(1, 3));
        EXPECT_FALSE(Live(1, 0) || Live(1, 2) || Live(1, 4));
        // Reported when asked.
        LastError = 0;
        Delete(1, 1);
        EXPECT_EQ(LastError, -9986);
    });
    RunInTestProcess(2, [&] {
        UnlockRecord(1, 1);
        UnlockRecord(3, 1);
    });
    RunInTestProcess(1, [&] {
        LastError = 0;
        // Selects the two survivors, now unlocked. A run that meets no lock must also remove the
        // LockedSet of the run before.
        ResizeSelection(1, 2);
        SetSelectedRecordNumber(0, 1, 1);
        SetSelectedRecordNumber(1, 1, 3);
        EXPECT_EQ(DeleteSelection(1, 0, 0), 0);
        EXPECT_EQ(FindNamedSet(reinterpret_cast<const uint8_t*>("\x09LockedSet")), 0u) << "nothing locked: gone";
    });
}

} // namespace
