/*
 * Checks record locks between processes and the message shown when a record cannot be had. A lock
 * is an entry in a page of 512 records, found through the table's page list; its sign tells a
 * write lock from a read lock, and each process counts its own locks in its table context. The
 * tests switch the current process with BecomeTestProcess, and lock, unlock and Held then act for
 * that one. Later tests compare a long run of mixed calls with a plain array and read the alert
 * texts from the engine's resource file.
 */
#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/AddressTables.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns a string with a leading length byte into a std::string.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// One table of 2000 records, three processes (owner number = process number).
class RecordLocks : public ::testing::Test {
protected:
    void SetUp() override {
        SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
        SetTestTableRecords(1, 2000, 17000000);
        MakeTestProcessesWithContexts(3);
        // Comes last, after the tables, their record counts and the processes are in place.
        BuildLockMaps(0);
    }
    void TearDown() override {
        ResetRecordLocks();
        ClearTestProcessesWithContexts();
        ClearTestRecordCache();
        SetTestTables({});
    }
    // Reads the current process's context, so the answer changes after BecomeTestProcess.
    static int32_t Held() { return GetTableContext(1)->locksHeld; }
    // Page k covers the records from 512 * k to 512 * k + 511 and is 0 while it has no memory. The
    // list is looked up anew on each call, so a page made or freed in between is seen.
    static Handle Page(int32_t k) { return TbxDerefAs<Handle>(gRecordLocks.pageLists[0])[k]; }
};

TEST_F(RecordLocks, ALockIsCountedOnceAndRefusedToOthers) {
    EXPECT_TRUE(LockRecord(1, 7));
    EXPECT_TRUE(LockRecord(1, 7));
    EXPECT_EQ(Held(), 1);
    EXPECT_EQ(GetLockingProcess(1, 7), 1);

    // Asking for a read lock on one's own write lock is refused.
    gRecordLocks.LastLockingProcess = 0;
    // A read lock on record r is asked for as -r - 1, here -8 for record 7. The extra 1 keeps
    // record 0 apart, as it has no negative of its own.
    EXPECT_FALSE(LockRecord(1, -7 - 1));
    EXPECT_EQ(gRecordLocks.LastLockingProcess, 1);

    BecomeTestProcess(2);
    EXPECT_FALSE(LockRecord(1, 7));
    EXPECT_EQ(gRecordLocks.LastLockingProcess, 1);
    EXPECT_EQ(Held(), 0);
    EXPECT_TRUE(LockRecord(1, -9 - 1)) << "a read lock";
    EXPECT_EQ(GetLockingProcess(1, 9), 2) << "positive for both kinds";
    UnlockRecord(9, 1);
    EXPECT_EQ(GetLockingProcess(1, 9), 2) << "a write unlock leaves a read lock";
    UnlockRecord(-9 - 1, 1);
    EXPECT_EQ(GetLockingProcess(1, 9), 0);
    UnlockRecord(7, 1);
    EXPECT_EQ(GetLockingProcess(1, 7), 1) << "another process's lock stays";
}

TEST_F(RecordLocks, TransactionRecordsAlwaysLockAndMakeNoEntry) {
    EXPECT_TRUE(LockRecord(1, 18000000));
    BecomeTestProcess(2);
    // Granted although process 1 has just locked the same record: these numbers exclude nobody,
    // and the checks below show that nothing was entered or counted.
    EXPECT_TRUE(LockRecord(1, 18000000));
    EXPECT_TRUE(LockRecord(1, 18000005));
    EXPECT_EQ(CountLockedRecords(1, 0, 0), 0);
    EXPECT_EQ(Held(), 0);
    EXPECT_EQ(TbxGetHandleSize(gRecordLocks.pageLists[0]) / 4, 4) << "(2000 + 511) / 512 pages, none grown";
}

TEST_F(RecordLocks, UnlockingStopsAboveTheRecordCount) {
    SetTestTableRecords(1, 1024, 17000000);
    // With 1024 records the last one is 1023, so both numbers lie past the end, yet both locks are
    // granted. Unlocking accepts 1024 but not 1025.
    ASSERT_TRUE(LockRecord(1, 1024));
    ASSERT_TRUE(LockRecord(1, 1025));
    UnlockRecord(1024, 1);
    UnlockRecord(1025, 1);
    EXPECT_EQ(GetLockingProcess(1, 1024), 0);
    // Raised so that record 1025 lies inside the table when its entry is looked up.
    SetTestTableRecords(1, 1026, 17000000);
    EXPECT_EQ(GetLockingProcess(1, 1025), 1) << "n + 1 was ignored";
    EXPECT_EQ(Held(), 1);
}

TEST_F(RecordLocks, EmptiedPagesAreFreedLazily) {
    // Records 600 and 601 lie on page 1 (512 to 1023) and record 3 on page 0, so the lock on 3 is
    // the one that lets the empty page go.
    ASSERT_TRUE(LockRecord(1, 600));
    UnlockRecord(600, 1);
    EXPECT_NE(Page(1), 0u) << "kept until a lock elsewhere";
    ASSERT_TRUE(LockRecord(1, 601));
    EXPECT_NE(Page(1), 0u) << "a lock on the same page keeps it";
    UnlockRecord(601, 1);
    ASSERT_TRUE(LockRecord(1, 3));
    EXPECT_EQ(Page(1), 0u);
}

TEST_F(RecordLocks, ReleasingKeepsTheCurrentRecordAndReadLocks) {
    // Records 5 and 6 lie on page 0, 700 on page 1 and 1999 on page 3, so releasing empties two
    // pages and leaves page 0 with entries.
    for (int32_t r : {5, 6, 700, 1999}) ASSERT_TRUE(LockRecord(1, r));
    ASSERT_TRUE(LockRecord(1, -8 - 1));
    TableContext* context = GetTableContext(1);
    // Makes record 6 the loaded record of process 1, which is what keeps its lock through the
    // release.
    context->loaded = 1;
    context->recordNumber = 6;
    BecomeTestProcess(2);
    ASSERT_TRUE(LockRecord(1, 10));
    BecomeTestProcess(1);

    ReleaseProcessLocks(0, 1);
    EXPECT_EQ(GetLockingProcess(1, 6), 1) << "the current record";
    EXPECT_EQ(GetLockingProcess(1, 8), 1) << "a read lock";
    EXPECT_EQ(GetLockingProcess(1, 10), 2);
    for (int32_t r : {5, 700, 1999}) EXPECT_EQ(GetLockingProcess(1, r), 0) << r;
    // The locks on records 6 and 8. The three released ones have been taken off the count too.
    EXPECT_EQ(Held(), 2);
    EXPECT_EQ(Page(1), 0u);
    EXPECT_EQ(Page(3), 0u);
    EXPECT_NE(Page(0), 0u);

    context->readOnly = 1;
    ReleaseProcessLocksOfTable(1, 1);
    EXPECT_EQ(GetLockingProcess(1, 6), 0) << "a read-only current record is not kept";
}

TEST_F(RecordLocks, CountsOfAllOwnAndOtherLocks) {
    ASSERT_TRUE(LockRecord(1, 1));
    ASSERT_TRUE(LockRecord(1, -2 - 1));
    BecomeTestProcess(2);
    ASSERT_TRUE(LockRecord(1, 3));
    // A released process gets 0 for both kinds of count; otherwise the others' count for process 3
    // would be 3.
    ProcessRecordAt(3)->released = 1;
    struct Case {
        int16_t process;
        uint8_t own;
        int32_t expected;
    } cases[] = {{0, 0, 3}, {0, 1, 3}, {1, 1, 2}, {1, 0, 1}, {2, 1, 1}, {2, 0, 2}, {3, 1, 0}, {3, 0, 0}, {4, 0, 0}, {-1, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CountLockedRecords(1, c.process, c.own), c.expected) << c.process << "/" << int(c.own);
    ProcessRecordAt(3)->released = 0;
}

// Locks, unlocks and releases by three processes over records of four
// pages, with pages emptied, freed and made again and the maps rebuilt,
// against a plain map of the entries: every answer and every entry agrees.
TEST_F(RecordLocks, SeededRunsAgreeWithAPlainMap) {
    // One entry for each record: 0 is free, a positive owner is a write lock and a negative owner
    // a read lock.
    std::vector<int16_t> model(2000, 0);
    uint32_t seed = 20261217;
    // A fixed seed makes the run repeatable. The low 8 bits are dropped because they repeat after
    // short periods in this kind of generator.
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto checkAll = [&](int step) {
        // GetLockingProcess answers a positive number for both kinds, so the kind itself is
        // checked through the later grants and unlocks.
        for (int32_t r = 0; r < 2000; ++r)
            ASSERT_EQ(GetLockingProcess(1, r), std::abs(model[size_t(r)])) << "record " << r << ", step " << step;
    };
    int16_t owner = 1;
    for (int step = 0; step < 4000; ++step) {
        // Mostly runs within one page, sometimes a jump to another.
        static const int32_t pageStarts[] = {0, 512, 1024, 1536};
        // Picks one of the first six records of a page, or on every seventh step any of its 512.
        // The last page can give up to 2047, which the remainder brings back to records 0 to 47.
        int32_t record = (pageStarts[next(4)] + int32_t(next(step % 7 == 0 ? 512 : 6))) % 2000;
        int16_t& entry = model[size_t(record)];
        switch (next(10)) {
        case 0:
            owner = int16_t(1 + next(3));
            BecomeTestProcess(owner);
            break;
        case 1:
        case 2:
        case 3: {
            // An owner's own read lock refuses its write lock as well, since the entry is then
            // -owner. The read case below mirrors this.
            bool granted = entry == 0 || entry == owner;
            ASSERT_EQ(LockRecord(1, record), granted) << "step " << step;
            if (granted) entry = owner;
            break;
        }
        case 4: {
            bool granted = entry == 0 || entry == -owner;
            ASSERT_EQ(LockRecord(1, -record - 1), granted) << "step " << step;
            if (granted) entry = int16_t(-owner);
            break;
        }
        case 5:
        case 6:
        case 7:
            UnlockRecord(record, 1);
            // The model clears the entry only for the owner's write lock, so unlocking a free
            // record, a read lock or another process's lock has to change nothing.
            if (entry == owner) entry = 0;
            break;
        case 8:
            UnlockRecord(-record - 1, 1);
            if (entry == -owner) entry = 0;
            break;
        default:
            // Once in eight times the maps are built anew and all entries go. Otherwise, once in
            // four, the owner's write locks are released while its read locks stay.
            if (next(8) == 0) {
                ResetRecordLocks();
                BuildLockMaps(0);
                std::fill(model.begin(), model.end(), int16_t(0));
            } else if (next(4) == 0) {
                ReleaseProcessLocks(1, owner);
                for (int16_t& e : model)
                    if (e == owner) e = 0;
            }
            break;
        }
        if (step % 500 == 0) checkAll(step);
    }
    checkAll(4000);
}

// The engine's resource file holds the messages of list 176.
class RecordAvailability : public RecordLocks {
protected:
    // Stays at -1 until the file is open, so TearDown closes nothing when opening was never
    // reached.
    int16_t file = -1;
    bool ownDescriptions = false;
    void SetUp() override {
        RecordLocks::SetUp();
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0);
        // Set before any resource of the file is read below, so they all pass through it.
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        // The alerts' forms are read through the engine's layout descriptions.
        ownDescriptions = !gUtil.byteSwap;
        if (ownDescriptions) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        // The dialogs' variable names compare with the engine's tables.
        LoadInternationalTables();
        LastAlertMessage()[0] = 0;
    }
    void TearDown() override {
        // The resources go before the base class takes down the locks, processes and tables, the
        // reverse of SetUp.
        if (file > 0) TbxCloseResFile(file);
        if (ownDescriptions) DisposeByteSwapDescriptions();
        RecordLocks::TearDown();
    }
    static std::string Message(int16_t n) {
        uint8_t text[256];
        GetIndexedString(text, 176, n);
        return Text(text);
    }
};

TEST_F(RecordAvailability, TheMessageSaysWhyTheRecordIsUnavailable) {
    // Without this check, missing messages would come back empty and an empty alert would count as
    // the right one.
    ASSERT_FALSE(Message(4).empty());
    // Seven bytes: the length 6 and the six letters. The escape ends before the I, which is not a
    // hex digit.
    std::memcpy(ProcessRecordAt(2)->name, "\x06Import", 7);
    BecomeTestProcess(2);
    ASSERT_TRUE(LockRecord(1, 12));
    // Back to process 1 before its context is fetched, since GetTableContext answers for the
    // current process.
    BecomeTestProcess(1);
    TableContext* context = GetTableContext(1);
    ScriptedResponder user;
    // A name the dialog does not hold gives an empty string, so the checks on mess3 need no
    // separate test for it.
    auto text = [&](size_t n, const char* name) {
        auto found = user.shown[n].texts.find(name);
        return found == user.shown[n].texts.end() ? std::string() : found->second;
    };

    context->tableReadOnly = 1;
    CheckRecordAvailable(1);
    EXPECT_EQ(Text(LastAlertMessage()), Message(2));
    // Forgets the first alert, so the dialogs below are counted from 0.
    user.shown.clear();

    context->tableReadOnly = 0;
    context->recordNumber = 12;
    CheckRecordAvailable(1);
    context->recordNumber = 13; // present, not locked: no name
    CheckRecordAvailable(1);
    // Stops the test here if a dialog is missing, as the lines below index the list directly.
    ASSERT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(user.shown[0].name, "messdejaoccupe2");
    EXPECT_EQ(text(0, "mess0"), Message(3));
    EXPECT_EQ(text(0, "mess3"), "Import");
    EXPECT_EQ(text(1, "mess0"), Message(3));
    EXPECT_EQ(text(1, "mess3"), "");

    // Emptied so that the read-only message from above cannot pass for the new one.
    LastAlertMessage()[0] = 0;
    context->recordNumber = 2500; // beyond the table
    CheckRecordAvailable(1);
    EXPECT_EQ(Text(LastAlertMessage()), Message(4));
    // The plain alert, not the dialog that names the locking process.
    ASSERT_EQ(user.shown.size(), 3u);
    EXPECT_EQ(user.shown[2].name, "attention");
}

} // namespace
