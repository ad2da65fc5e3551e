/*
 * Exercises a table's selection in its three forms: a single block of record numbers, a bitmap,
 * and pages of 1024 numbers backed by a swap file. The tests put a selection into one form, push
 * it towards another by resizing, reducing, failing allocations or writing back the cache, and
 * read it through GetSelectedRecordNumber, which must answer alike for each form and give -1
 * outside the selection. The current process decides whose selection is meant, while a single open
 * swap file is shared between processes. Deleted records are simulated by a chain through the
 * address table.
 */
#include "engine/app/tests/EventLogCapture.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two processes with contexts over one table; temporary files go to a
// folder of the test's own.
class Selections : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        hadTmpdir = old != nullptr;
        savedTmpdir = old ? old : "";
        // The folder is worked out before TMPDIR is changed, because temp_directory_path reads
        // that variable. The process id keeps test programs running side by side apart.
        tmp = fs::temp_directory_path() / ("qz-selections-" + std::to_string(getpid()));
        fs::create_directories(tmp);
        setenv("TMPDIR", tmp.c_str(), 1);
        SetTestTables({{"Items", {{"Name", kFieldAlpha, 0, 0}}}});
        SetTestTableRecords(1, 100, 17000000);
        MakeTestProcessesWithContexts(2);
        eventLog = std::make_unique<EventLogCapture>();
    }
    void TearDown() override {
        // Allocation failures are lifted first, in case a test stopped while they were on. The
        // engine's temporary folder is removed while TMPDIR still points to the test's own folder.
        TbxClearAllocationFailures();
        ClearTestProcessesWithContexts();
        RemoveTemporaryFolder();
        ClearTestRecordCache();
        SetTestTables({});
        eventLog.reset();
        if (hadTmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
        fs::remove_all(tmp);
    }
    static TableContext* Context() { return GetTableContext(1); }
    std::unique_ptr<EventLogCapture> eventLog;
    // Deletes the records in chain order (the first is the chain's head).
    static void DeleteChain(const std::vector<int32_t>& records) {
        for (size_t i = 0; i < records.size(); ++i) {
            int32_t next = i + 1 < records.size() ? records[i + 1] : 17000000;
            // A deleted slot stores -(next + 1), which is negative even when the next record is 0.
            // For {97, 40}, slot 97 gets -41 and slot 40 gets -17000001, the end of the chain.
            SetTestRecordAddress(1, records[i], -(next + 1), 0);
        }
        SetTestTableRecords(1, TableRecordCount(1), records.empty() ? 17000000 : records[0]);
        // The value -1 marks the cached count as unknown, so the next count walks the chain again.
        GetTableDescriptor(1)->liveRecordCount = -1;
    }
    // A single-block selection of the numbers first, first + 1, ...
    static void Fill(int32_t n, int32_t first) {
        ResizeSelection(1, n);
        for (int32_t i = 0; i < n; ++i) SetSelectedRecordNumber(i, 1, first + i);
    }
    // An empty selection still owns a list handle, of at most 8 bytes, and is neither paged nor a
    // bitmap.
    static void ExpectEmptySingleBlock() {
        EXPECT_EQ(Context()->count, 0);
        EXPECT_EQ(Context()->paged, 0);
        EXPECT_EQ(Context()->bitmapForm, 0);
        EXPECT_NE(Context()->list, 0u);
        EXPECT_LE(TbxGetHandleSize(Context()->list), 8);
    }
    // Valid only for a paged selection, whose list is an array of page handles. An entry of 0
    // means that the page is not in memory.
    static Handle PageEntry(int32_t k) { return TbxDerefAs<Handle>(Context()->list)[k]; }
    // Builds the path of the swap file of a table and process, such as "1$2.sel" for table 1 in
    // process 2. The toolbox call takes a name with a leading length byte.
    static std::string SwapPath(int16_t table, int16_t process) {
        int32_t folder = 0;
        int16_t volume = GetTemporaryFolder(&folder);
        std::string name = std::to_string(table) + "$" + std::to_string(process) + ".sel";
        uint8_t pname[64];
        pname[0] = uint8_t(name.size());
        std::memcpy(pname + 1, name.data(), name.size());
        FSSpec location;
        TbxFSMakeFSSpec(volume, folder, pname, &location);
        return TbxFSpPath(&location);
    }
    // Makes the current process's selection of table 1 paged with n numbers
    // 1000, 1001, ...
    static void MakePaged(int32_t n) {
        // The number at position p is 1000 + p, so a read from the wrong page or position shows up
        // as a wrong number.
        Fill(n, 1000);
        ASSERT_EQ(CreateSelectionSwapFile(1, n), noErr);
        ASSERT_EQ(Context()->paged, 1);
    }
    bool hadTmpdir = false;
    std::string savedTmpdir;
    fs::path tmp;
};

TEST_F(Selections, SelectingAllRecordsKeepsTheBitmapWithItsIdentityPrefix) {
    SelectAllRecords(1);
    TableContext* c = Context();
    EXPECT_EQ(c->bitmapForm, 1);
    EXPECT_EQ(c->count, 100);
    // The prefix is the run of positions equal to their record numbers, kept in whole groups of
    // 32: 100 records give 96.
    EXPECT_EQ(c->identityPrefix, 96);
    EXPECT_EQ(c->recordNumber, 0) << "the first record becomes current";
    EXPECT_EQ(GetSelectedRecordNumber(97, 1), 97);
    EXPECT_EQ(GetSelectedRecordNumber(99, 1), 99);
    EXPECT_EQ(GetSelectedRecordNumber(100, 1), -1);
    EXPECT_EQ(GetSelectedRecordNumber(-1, 1), -1);

    // A deleted record inside the prefix ends it; positions past it scan.
    DeleteChain({97, 40});
    SelectAllRecords(1);
    EXPECT_EQ(c->count, 98);
    // Record 40 lies in the second group of 32, so only the first group counts. Position 39 is
    // still record 39 but is found by scanning; position 96 is record 98, as 40 and 97 are both
    // skipped.
    EXPECT_EQ(c->identityPrefix, 32);
    EXPECT_EQ(GetSelectedRecordNumber(39, 1), 39);
    EXPECT_EQ(GetSelectedRecordNumber(40, 1), 41);
    EXPECT_EQ(GetSelectedRecordNumber(96, 1), 98);
    EXPECT_EQ(GetSelectedRecordNumber(97, 1), 99);
}

TEST_F(Selections, AllDeletedGivesAnEmptySelectionAndNoCurrentRecord) {
    SetTestTableRecords(1, 3, 17000000);
    DeleteChain({1, 0, 2});
    SelectAllRecords(1);
    ExpectEmptySingleBlock();
    EXPECT_EQ(Context()->recordNumber, -1);
    SetTestTableRecords(1, 0, 17000000);
    // DeleteChain is not called for this empty table, so the cached count has to be reset by hand.
    GetTableDescriptor(1)->liveRecordCount = -1;
    SelectAllRecords(1);
    ExpectEmptySingleBlock();
}

TEST_F(Selections, LiveRecordsAreCountedOnceAndCached) {
    SetTestTableRecords(1, 10, 17000000);
    DeleteChain({4, 9, 0});
    EXPECT_EQ(CountRecordsInTable(1), 7);
    EXPECT_EQ(GetTableDescriptor(1)->liveRecordCount, 7);
    DeleteChain({4});
    // A fresh walk would find one deleted record and give 9, so getting 7 proves that the planted
    // count was used.
    GetTableDescriptor(1)->liveRecordCount = 7;
    EXPECT_EQ(CountRecordsInTable(1), 7) << "read from the cache";

    // A chain that loops is walked at most once per slot.
    SetTestRecordAddress(1, 4, -(4 + 1), 0);
    GetTableDescriptor(1)->liveRecordCount = -1;
    // Slot 4 now names itself as next. The walk stops after 10 steps, one for each slot, and 10 -
    // 10 leaves 0.
    EXPECT_EQ(CountRecordsInTable(1), 0);
}

TEST_F(Selections, ReducingToZeroLeavesAnEmptySingleBlockFromAnyForm) {
    Fill(50, 0);
    ReduceSelection(1, 20);
    EXPECT_EQ(Context()->count, 20);
    EXPECT_EQ(GetSelectedRecordNumber(19, 1), 19);
    EXPECT_EQ(GetSelectedRecordNumber(20, 1), -1);
    ReduceSelection(1, 0);
    ExpectEmptySingleBlock();

    SelectAllRecords(1);
    ReduceSelection(1, 5);
    EXPECT_EQ(Context()->count, 5);
    EXPECT_EQ(CountRecordsInBitmap(Context()->list, 1), 5) << "the bits after the fifth are cleared";
    ReduceSelection(1, 0);
    ExpectEmptySingleBlock();

    MakePaged(3000);
    EXPECT_EQ(GetSelectedRecordNumber(2500, 1), 3500);
    // The 3000 numbers fill pages 0 to 2, and the read above brought page 2 into memory. Since
    // 1100 numbers need only pages 0 and 1, page 2 is released.
    ReduceSelection(1, 1100);
    EXPECT_EQ(PageEntry(2), 0u);
    EXPECT_EQ(GetSelectedRecordNumber(1099, 1), 2099);
    ReduceSelection(1, 0);
    ExpectEmptySingleBlock();
    EXPECT_FALSE(fs::exists(SwapPath(1, 1))) << "the swap file goes with the pages";
}

TEST_F(Selections, EmptyBitmapsAndSingleRecords) {
    Handle empty = TbxNewHandleClear(20);
    Fill(10, 0);
    BitmapToSelection(empty, 1);
    ExpectEmptySingleBlock();
    // Record r is bit r & 7 of byte r >> 3, counted from the lowest bit. The bitmap remains the
    // test's own: it is changed and converted again, then disposed here.
    TbxDerefAs<uint8_t>(empty)[1] = 0x05; // records 8 and 10
    BitmapToSelection(empty, 1);
    EXPECT_EQ(Context()->count, 2);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 8);
    EXPECT_EQ(GetSelectedRecordNumber(1, 1), 10);
    TbxDisposeHandle(empty);

    SelectOneRecord(1, 42);
    EXPECT_EQ(Context()->count, 1);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 42);
}

TEST_F(Selections, ABlockThatCannotGrowBecomesPaged) {
    Fill(1500, 0);
    int32_t changes = Context()->changeCount;
    // The limit lets the present 6000 bytes and a 4096-byte page through, but not the 12000 bytes
    // that 3000 numbers need in one block.
    TbxFailAllocationsAbove(8192);
    ResizeSelection(1, 3000);
    TbxClearAllocationFailures();
    EXPECT_EQ(Context()->paged, 1);
    EXPECT_EQ(Context()->count, 3000);
    // Growing and changing form together count as one change.
    EXPECT_EQ(Context()->changeCount, changes + 1);
    EXPECT_EQ(GetSelectedRecordNumber(1499, 1), 1499) << "the numbers went to the swap file";
    EXPECT_EQ(GetSelectedRecordNumber(1500, 1), 0) << "the new positions are zero";
    SetSelectedRecordNumber(2999, 1, 77);
    EXPECT_EQ(GetSelectedRecordNumber(2999, 1), 77);
    ASSERT_EQ(eventLog->Events().size(), 1u);
    EXPECT_EQ(eventLog->Events()[0].eventId, 0x80000001u);
    EXPECT_EQ(eventLog->Events()[0].type, win32::EVENTLOG_WARNING_TYPE);
    EXPECT_EQ(eventLog->Events()[0].strings, std::vector<std::string>{"1"});
}

TEST_F(Selections, APagedResizeAddsOnlyTheNewPages) {
    MakePaged(1024);
    // Making the swap file leaves no page in memory; pages are read when a position in them is
    // asked for.
    EXPECT_EQ(PageEntry(0), 0u);
    ResizeSelection(1, 1025);
    EXPECT_EQ(PageEntry(0), 0u) << "page 0 is not read";
    EXPECT_NE(PageEntry(1), 0u);
    EXPECT_EQ(GetSelectedRecordNumber(1024, 1), 0);
    EXPECT_EQ(GetSelectedRecordNumber(1023, 1), 2023);
    ResizeSelection(1, 1024);
    EXPECT_EQ(PageEntry(1), 0u);
    int32_t size = TbxGetHandleSize(Context()->list);
    uintmax_t length = fs::file_size(SwapPath(1, 1));
    // Position 999 is still on page 0, so only the count changes: the page list and the file keep
    // their sizes, and the selection does not return to a single block.
    ResizeSelection(1, 1000);
    EXPECT_EQ(Context()->count, 1000);
    EXPECT_EQ(Context()->paged, 1);
    EXPECT_EQ(TbxGetHandleSize(Context()->list), size);
    EXPECT_EQ(fs::file_size(SwapPath(1, 1)), length);
}

TEST_F(Selections, TheSwapFileHasItsLayoutAndItsPrivateFolder) {
    Fill(1500, 0);
    // The file is made for 2000 numbers although the selection has 1500, so the page list is sized
    // by the argument.
    ASSERT_EQ(CreateSelectionSwapFile(1, 2000), noErr);
    std::string path = SwapPath(1, 1);
    EXPECT_EQ(fs::file_size(path), 12298u);
    EXPECT_EQ(TbxGetHandleSize(Context()->list), 4 * 2) << "2000 / 1024 + 1 pages";
    fs::path folder = fs::path(path).parent_path();
    // Both paths are made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::canonical(folder.parent_path()), fs::canonical(tmp));
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(OpenSwapFile().table, 1);
    EXPECT_EQ(OpenSwapFile().process, 1);
    EXPECT_EQ(GetSelectedRecordNumber(1499, 1), 1499);

    // The folder goes even though the swap file in it was in use just before.
    RemoveTemporaryFolder();
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Selections, OneSwapFileIsOpenAndEachPageAccessReopensItsOwn) {
    MakePaged(2000);
    BecomeTestProcess(2);
    Fill(1500, 50000);
    ASSERT_EQ(CreateSelectionSwapFile(1, 1500), noErr);
    EXPECT_EQ(OpenSwapFile().process, 2);
    EXPECT_EQ(GetSelectedRecordNumber(1400, 1), 51400);
    BecomeTestProcess(1);
    // Position 1400 is on page 1, which process 1 has not loaded yet, so its own file has to be
    // opened in place of process 2's.
    EXPECT_EQ(GetSelectedRecordNumber(1400, 1), 2400);
    EXPECT_EQ(OpenSwapFile().process, 1);
    BecomeTestProcess(2);
    EXPECT_EQ(GetSelectedRecordNumber(1400, 1), 51400) << "the page stays in memory";
    // Position 10 is on page 0, which process 2 has not read so far. Unlike the read before it,
    // this one needs the file and switches back to it.
    EXPECT_EQ(GetSelectedRecordNumber(10, 1), 50010);
    EXPECT_EQ(OpenSwapFile().process, 2);
}

// When the cache runs short, selections give their memory back, every
// process's: a paged selection's pages go to its swap file (a changed page
// written first) and come back on demand, and a large single block moves to
// a swap file of its own.
TEST_F(Selections, TheWriteBackPagesOutTheSelectionsOfEveryProcess) {
    MakePaged(2000);
    EXPECT_EQ(GetSelectedRecordNumber(1500, 1), 2500);
    // The change is made only to the page in memory, so it would be lost if the write-back dropped
    // the page without writing it.
    SetSelectedRecordNumber(1500, 1, 7);
    ASSERT_NE(PageEntry(1), 0u);
    BecomeTestProcess(2);
    Fill(1500, 50000);
    ASSERT_EQ(Context()->paged, 0);
    BecomeTestProcess(1);
    // Called from process 1, yet it must also reach the selection of process 2.
    EXPECT_GT(WriteBackCache(1 << 30), 0);
    EXPECT_EQ(PageEntry(1), 0u) << "the page went to the swap file";
    EXPECT_EQ(GetSelectedRecordNumber(1500, 1), 7) << "with its change";
    EXPECT_EQ(GetSelectedRecordNumber(1999, 1), 2999);
    BecomeTestProcess(2);
    EXPECT_EQ(Context()->paged, 1) << "the large block moved to a swap file";
    EXPECT_EQ(Context()->count, 1500);
    EXPECT_EQ(GetSelectedRecordNumber(1400, 1), 51400);
    EXPECT_EQ(OpenSwapFile().process, 2);
    BecomeTestProcess(1);
    // A small block stays where it is.
    ResizeSelection(1, 0);
    Fill(10, 5);
    WriteBackCache(1 << 30);
    EXPECT_EQ(Context()->paged, 0);
    EXPECT_EQ(GetSelectedRecordNumber(9, 1), 14);
}

TEST_F(Selections, WhatAShortPageReadMissesIsNoRecord) {
    MakePaged(1500);
    std::string path = SwapPath(1, 1);
    // Closed before the file is cut, so that the next read has to open the shortened file.
    CloseOpenSwapFile();
    // Page 1 starts at byte 4096, and 400 bytes hold 100 numbers. Positions 1024 to 1123 survive,
    // the last being 1000 + 1123 = 2123, and everything after reads as -1.
    fs::resize_file(path, 4096 + 400);
    EXPECT_EQ(GetSelectedRecordNumber(1024 + 99, 1), 2123);
    EXPECT_EQ(GetSelectedRecordNumber(1024 + 100, 1), -1);
    EXPECT_EQ(GetSelectedRecordNumber(1499, 1), -1);
}

TEST_F(Selections, BitmapsGoToPagesWhenTheBlockCannotGrow) {
    SetTestTableRecords(1, 5000, 17000000);
    Handle bitmap = TbxNewHandleClear(5000 / 8 + 4);
    for (int32_t r = 0; r < 5000; r += 2) TbxDerefAs<uint8_t>(bitmap)[r >> 3] |= uint8_t(1 << (r & 7));
    // Inside the process: a long conversion yields, and the scheduler's
    // step would otherwise hand the main stack another state.
    RunInTestProcess(1, [&] {
        // The 2500 even records need 10000 bytes as a single block, over the limit, while a page
        // of 4096 still fits.
        TbxFailAllocationsAbove(8192);
        BitmapToSelection(bitmap, 1);
        TbxClearAllocationFailures();
    });
    EXPECT_EQ(Context()->paged, 1);
    ASSERT_EQ(Context()->count, 2500);
    EXPECT_EQ(GetSelectedRecordNumber(0, 1), 0);
    // Position p holds record 2 * p; 1024 is the first position of the second page.
    EXPECT_EQ(GetSelectedRecordNumber(1024, 1), 2048);
    EXPECT_EQ(GetSelectedRecordNumber(2499, 1), 4998);
    TbxDisposeHandle(bitmap);
}

TEST_F(Selections, TemporaryNamesMoveTheSelectionAndBringItBack) {
    Fill(3, 7);
    int32_t k = SaveSelectionToTempName(1);
    EXPECT_GE(k, 1);
    EXPECT_EQ(Context()->count, 0);
    RestoreSelectionFromTempName(k);
    EXPECT_EQ(Context()->count, 3);
    EXPECT_EQ(GetSelectedRecordNumber(2, 1), 9);
    // The counter moves on even though the first name has been restored, so k is not handed out
    // again.
    EXPECT_EQ(SaveSelectionToTempName(1), k + 1);
    RestoreSelectionFromTempName(k + 1);
}

TEST_F(Selections, InsideATransactionTheLiveNewRecordsFollow) {
    ProcessRecord* process = CurrentProcessRecord();
    process->inTransaction = 1;
    SetTestTableRecords(1, 5, 17000000);
    EnterRecordInCache(2, 1, Handle(-1)); // deleted in the transaction
    // Two records were created in the transaction, 18000000 and 18000001, and the second was
    // deleted again. One live new record against one deleted old one gives a net change of 0, so
    // the selection has 5 + 0 records.
    Context()->transactionRecordCount = 2;
    Context()->netLiveRecordChange = 0;
    EnterRecordInCache(18000000, 1, TbxNewHandleClear(8));
    EnterRecordInCache(18000001, 1, Handle(-1));
    SelectAllRecords(1);
    std::vector<int32_t> got;
    for (int32_t p = 0; p < Context()->count; ++p) got.push_back(GetSelectedRecordNumber(p, 1));
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 3, 4, 18000000}));
    process->inTransaction = 0;
}

} // namespace
