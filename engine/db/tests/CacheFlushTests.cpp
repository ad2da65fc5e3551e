/*
 * Tests that run the cache flush against a data file on disk: keys and record images are put in
 * the cache, a flush is run, and the outcome is read from the cache's flags, the file's bytes and
 * the order in which fault points were passed. The fixture hooks those fault points into a trace,
 * which shows under which operation marker a write went out and when the journal was deleted. Some
 * tests call FlushCache directly; others start the flush process, go through FlushCacheNow and end
 * that process before they return. Failing transfers are set up as a count, which goes back to 0
 * before the flush that has to succeed.
 */
#include "engine/services/ConsoleResponder.h"
#include "engine/services/MainLoop.h"
#include "engine/services/EngineQuit.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/RecordTableFixture.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/db/tests/IndexFixture.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Set between SetUp and TearDown and null otherwise; Trace is a free function and reaches the
// fixture's list only through this pointer.
std::vector<std::string>* gTrace = nullptr;
void Trace(const char* name) {
    if (!gTrace) return;
    std::string entry = name;
    // The marker is read at the moment of the write. "/0" stands for every value other than 5, so
    // "write/0" means only that the write did not happen under marker 5.
    if (entry == "write") entry += gDataFile.header.operation == 5 ? "/5" : "/0";
    gTrace->push_back(entry);
}

// Adds the trace to the index fixture, together with helpers that leave changed pages and record
// images in the cache for a flush to find. The trace starts empty for each test, so what it holds
// comes from that test alone.
class CacheFlushTest : public IndexTest {
protected:
    void SetUp() override {
        IndexTest::SetUp();
        NoteRecordedSegmentEnds();
        trace.clear();
        gTrace = &trace;
        SetFaultPointHook(Trace);
    }
    void TearDown() override {
        // The hook goes before the pointer and the rest of the teardown, so fault points passed
        // while the cache and the file are taken down no longer reach the trace.
        SetFaultPointHook(nullptr);
        gTrace = nullptr;
        ClearTestRecordCache();
        IndexTest::TearDown();
    }
    // An index of longs filled with n keys (pages cached, not written).
    int16_t FilledIndex(int32_t n) {
        int16_t index = AddIndex(kFieldLong, 0, 8);
        // The ASSERT macros need a function that returns void. Here a lock that fails is therefore
        // only reported, and the inserts still run.
        EXPECT_TRUE(LockIndex(index));
        for (int32_t r = 0; r < n; ++r) {
            // Keys are three times the record number, so 300 records give the distinct keys 0 to
            // 897.
            TypedValue v = LongValue(r * 3);
            InsertIndexKey(&v, r);
        }
        UnlockIndex();
        return index;
    }
    // Reads the index with one range search. The bounds -1 and 1 << 30 enclose the keys
    // FilledIndex makes, and the result is the record numbers found, not the key values. A test
    // with more than 2000 records would need a larger table count and a larger limit for
    // FoundRecords.
    std::vector<int32_t> AllKeys(int16_t index) {
        EXPECT_TRUE(LockIndex(index));
        std::vector<int32_t> records;
        SetTableOneRecordCount(2000);
        TypedValue low = LongValue(-1), high = LongValue(1 << 30);
        SearchIndexRange(0, 1, 1, &low, &high, 0, 0, 0);
        UnlockIndex();
        return FoundRecords(2000);
    }
    // A changed record image in the cache: its data are n bytes of b.
    Handle CachedImage(int16_t table, int32_t record, DataAddress address, int32_t n, uint8_t b) {
        Handle image = CacheAllocate(6 + n, 2);
        uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(image));
        // The image starts with the use counter at 0 and the file address at 2, and the data
        // follow at 6, hence the 6 + n bytes. A negative counter marks a change that is still to
        // be written; the flush leaves it positive. The address is copied with memcpy because
        // offset 2 is not aligned for four bytes.
        int16_t counter = -1;
        std::memcpy(p, &counter, 2);
        std::memcpy(p + 2, &address, 4);
        std::memset(p + 6, b, size_t(n));
        StoreRecordInCache(record, table, image);
        // Set by hand, so that the next flush counts this image as work to do.
        gFlush.changedBlocks = 1;
        return image;
    }
    int16_t Counter(Handle image) {
        int16_t c;
        std::memcpy(&c, TbxDeref(image), 2);
        return c;
    }
    // The quit's last stage ends the flush process.
    void EndFlushProcessAtQuit(int16_t flush) {
        // Both flags are set before the process is resumed, so it finds the quit when it wakes.
        // Slot 0 of EngineProcessNumbers reads 0 once it is gone, and the limit of 50 steps keeps
        // a process that does not end from hanging the test. The flags are cleared afterwards
        // because they are globals that the next test would see.
        QuittingFlag = 1;
        QuitLastStage = 1;
        ResumeProcess(flush);
        RunStepsUntil([] { return gScheduler.EngineProcessNumbers[0] == 0; }, 50);
        QuittingFlag = 0;
        QuitLastStage = 0;
    }
    std::vector<std::string> trace;
};

// While the flush runs its window shows picture 4424 (the engine's) in a
// window of the picture's size; the window goes with the flush.
TEST_F(CacheFlushTest, TheFlushWindowShowsItsPictureWhileItRuns) {
    // Emptied first, so the DrawPicture line found below was logged by this call.
    TbxClearPresentationLog();
    ShowFlushWindow();
    const std::vector<std::string>& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "DrawPicture 0 0 24 160"), log.end());
    EXPECT_EQ(TbxFrontWindow(), nullptr);
    SetDrawingRecording(false);
    ClearDrawingLog();
}

// Asked for in QZ.INI, the flush window shows below its picture the pass's
// title, the bytes written and the bytes a second, drawn while the flush
// process writes (saved once the passes are written, as
// screenshots/flush-window.png); without the setting it shows the picture
// alone.
bool gFlushWindowSaved = false;
// Used as the fault-point hook in place of Trace. It acts at "segments synced" while the window
// still exists. The flag keeps the result of the save, so one success ends it and a save that
// failed is tried again at the next such point.
void SaveFlushWindow(const char* name) {
    if (gFlushWindowSaved || std::string(name) != "segments synced" || !gFlush.window) return;
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    gFlushWindowSaved = SavePortPng(gFlush.window, dir + "/flush-window.png");
}

TEST_F(CacheFlushTest, TheFlushWindowShowsItsStatisticsWhenAskedFor) {
    const std::string config = folder / "config";
    std::filesystem::create_directories(config);
    setenv("QZ_CONFIG_DIR", config.c_str(), 1);
    std::ofstream(config + "/QZ.INI") << "[QZ]\nFlushStatistics=1\n";
    int16_t flush = StartCacheFlushProcess();
    ASSERT_GT(flush, 0);
    // Fills another index on each call, because a flush with nothing changed would write nothing
    // and show nothing. The log is cleared after the filling, so the texts returned were drawn
    // during the flush. "DrawText " is 9 characters long, and what follows it is the text as
    // logged.
    auto drawnTexts = [&] {
        FilledIndex(300);
        SetDrawingRecording(true);
        ClearDrawingLog();
        EXPECT_EQ(FlushCacheNow(), noErr);
        std::vector<std::string> texts;
        for (const std::string& line : DrawingLog())
            if (line.rfind("DrawText ", 0) == 0) texts.push_back(line.substr(9));
        SetDrawingRecording(false);
        ClearDrawingLog();
        return texts;
    };
    gFlushWindowSaved = false;
    // There is one hook at a time, so the trace receives nothing during this flush; Trace is put
    // back right after it.
    SetFaultPointHook(SaveFlushWindow);
    std::vector<std::string> texts = drawnTexts();
    SetFaultPointHook(Trace);
    const std::vector<std::string> titles = {"Erasing deleted records",     "Writing records",
                                             "Writing index pages",         "Writing record addresses",
                                             "Writing index page addresses", "Writing index descriptors",
                                             "Writing allocation bitmaps"};
    auto any = [&](auto match) { return std::any_of(texts.begin(), texts.end(), match); };
    // One of the seven titles is enough, since the test does not fix which passes get drawn.
    EXPECT_TRUE(any([&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) != titles.end(); }))
        << "a pass's title";
    // Both labels are 9 characters long including the space, so a size over 9 means that something
    // was printed after the label.
    EXPECT_TRUE(any([](const std::string& t) { return t.rfind("Flushed: ", 0) == 0 && t.size() > 9; }));
    EXPECT_TRUE(any([](const std::string& t) { return t.rfind("Bytes/s: ", 0) == 0 && t.size() > 9; }));
    EXPECT_TRUE(gFlushWindowSaved);
    EXPECT_EQ(gFlush.window, nullptr) << "the window goes with the flush";

    // The flush process started under the first setting is still running, so this part holds only
    // if the setting is read again for a later flush.
    std::ofstream(config + "/QZ.INI") << "[QZ]\nFlushStatistics=0\n";
    texts = drawnTexts();
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(texts.empty()) << texts.front();
    EndFlushProcessAtQuit(flush);
    unsetenv("QZ_CONFIG_DIR");
}

TEST_F(CacheFlushTest, TheIntervalIsAtLeastAnHour) {
    // Without structure properties the interval is 54000. With them the four-byte value at offset
    // 44 counts, but never below 3600: 1000 and 3599 both give 3600, while 7200 stands as it is.
    EXPECT_EQ(FlushIntervalTicks(), 54000u);
    Handle properties = TbxNewHandleClear(78);
    gStructure.properties = properties;
    for (auto [set, taken] : {std::pair<int32_t, uint32_t>{1000, 3600}, {3599, 3600}, {7200, 7200}}) {
        std::memcpy(TbxDeref(properties) + 44, &set, 4);
        EXPECT_EQ(FlushIntervalTicks(), taken);
    }
    // Cleared before the handle is disposed, so the global does not point at a freed block in
    // between.
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
}

TEST_F(CacheFlushTest, IndexPagesGoOutUnderTheMarkerAndReadBackAfterTheJournalIsGone) {
    int16_t index = FilledIndex(300);
    std::vector<int32_t> before = AllKeys(index);
    ASSERT_EQ(before.size(), 300u);
    ASSERT_TRUE(gFlush.changedBlocks);
    ASSERT_EQ(FlushCache(), noErr);
    EXPECT_EQ(gDataFile.header.operation, 0);
    // Without sawWrite the loop would also pass on a trace that holds no write at all. The writes
    // after "segments synced" are not checked here.
    bool sawWrite = false;
    for (const std::string& t : trace) {
        if (t == "write/5") sawWrite = true;
        if (t == "segments synced") break;
        EXPECT_NE(t, "write/0") << "every write of the flush under marker 5";
    }
    EXPECT_TRUE(sawWrite);
    EXPECT_EQ(::access((folder / "Base.QZD.QZJ").c_str(), F_OK), -1) << "a completed flush leaves no journal";
    // The marker has to be cleared before the journal goes; in the other order, a stop between the
    // two would leave a file marked 5 without its journal. A trace without "marker 0" fails as
    // well, because find then returns end(), which is less than nothing in the trace.
    auto marker = std::find(trace.begin(), trace.end(), "marker 0");
    auto deleted = std::find(trace.begin(), trace.end(), "journal deleted");
    EXPECT_LT(marker, deleted);
    // Nothing changed: nothing is written.
    int32_t transfers = TbxFileTransferCount();
    FlushCacheNow();
    EXPECT_EQ(TbxFileTransferCount(), transfers);

    // With the pages still cached, the search would be answered from memory and say nothing about
    // the file.
    DropCachedPages(index);
    EXPECT_EQ(AllKeys(index), before) << "the pages read back from the file";
}

TEST_F(CacheFlushTest, EveryIndexDescriptorGoesToItsOwnPlaceInTheTable) {
    // Three descriptors share one stored table: the second and third lie
    // 44 and 88 bytes past its address, inside one allocation unit.
    std::vector<int16_t> indexes = {FilledIndex(40), FilledIndex(300), FilledIndex(90)};
    DataAddress table = AllocateDataFileSpace(512, 0);
    ASSERT_GT(table, 0);
    TableDirectoryHead()->indexTableAddress = table;
    std::vector<std::pair<int32_t, int32_t>> expected;
    for (int16_t i : indexes) {
        // The table's address was put in by hand, so each descriptor is marked for writing here.
        // The expected values are taken now, before the flush and the read that replaces the
        // descriptors in memory.
        GetIndexDescriptor(i)->flags |= kIndexDescriptorWrite | kIndexDescriptorChanged;
        expected.push_back({GetIndexDescriptor(i)->pageCount, GetIndexDescriptor(i)->root});
    }
    ASSERT_EQ(FlushCache(), noErr);
    EXPECT_EQ(::access((folder / "Base.QZD.QZJ").c_str(), F_OK), -1) << "the flush completed";
    for (int16_t i : indexes) EXPECT_EQ(GetIndexDescriptor(i)->flags & kIndexDescriptorWrite, 0) << i;

    ASSERT_EQ(ReadIndexDescriptors(), noErr);
    for (size_t n = 0; n < indexes.size(); ++n) {
        EXPECT_EQ(GetIndexDescriptor(indexes[n])->pageCount, expected[n].first) << indexes[n];
        EXPECT_EQ(GetIndexDescriptor(indexes[n])->root, expected[n].second) << indexes[n];
    }
}

TEST_F(CacheFlushTest, AWriteErrorStopsThePassesAndLeavesTheBlocksChanged) {
    int16_t index = FilledIndex(100);
    TbxFailNextFileTransfers(40);
    EXPECT_NE(FlushCache(), noErr);
    // Cancels the failures that the stopped flush did not use up; otherwise the second flush would
    // run into them.
    TbxFailNextFileTransfers(0);
    int32_t waiting = 0;
    // The callback captures nothing and gets the sum through the untyped pointer. Adding up
    // mustWrite gives 0 exactly when no cached page of the index waits for a write.
    ForEachCachedIndexPage(
        index, [](int32_t, Handle page, void* n) { *static_cast<int32_t*>(n) += PageOf(page)->mustWrite; }, &waiting);
    EXPECT_GT(waiting, 0);
    EXPECT_TRUE(gFlush.changedBlocks);
    // No key was added in between, so this flush finds its work only in the marks that the failed
    // one left.
    ASSERT_EQ(FlushCache(), noErr);
    waiting = 0;
    ForEachCachedIndexPage(
        index, [](int32_t, Handle page, void* n) { *static_cast<int32_t*>(n) += PageOf(page)->mustWrite; }, &waiting);
    EXPECT_EQ(waiting, 0);
}

TEST_F(CacheFlushTest, AdjacentRecordsShareOneWriteAndLargeOnesGoDirectly) {
    SetTestTables({{"T", {{"a", kFieldAlpha, 0, 0}}}});
    int32_t end = SegmentEntry(1)->allocatedEnd;
    // A record takes a 14-byte header and its data in the file, rounded up to 128 bytes: 14 + 100
    // = 114 gives 128, so the next record starts at a + 128.
    DataAddress a = AllocateDataFileSpace(14 + 100, 1);
    DataAddress b = AllocateDataFileSpace(14 + 50, 1);
    DataAddress big = AllocateDataFileSpace(14 + 32655, 1);
    ASSERT_GE(a, end);
    ASSERT_EQ(b, a + 128) << "adjacent in the file";
    Handle ha = CachedImage(1, 0, a, 100, 'a');
    Handle hb = CachedImage(1, 1, b, 50, 'b');
    Handle hbig = CachedImage(1, 2, big, 32655, 'z');
    trace.clear();
    ASSERT_EQ(FlushCache(), noErr);
    EXPECT_GT(Counter(ha), 0);
    EXPECT_GT(Counter(hb), 0);
    EXPECT_GT(Counter(hbig), 0);
    // One write for the pair through the buffer, one (header, then data) for
    // the big one.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "records written"), 2);
    Bytes file = ReadFile("Base.QZD");
    // In the stored header the mark lies at 0, the identity at 6 and the length at 10, and the
    // data start at 14. The length is read from the second record, to show that it landed in its
    // own place within the shared write.
    uint16_t mark;
    int32_t length, identity;
    std::memcpy(&mark, file.data() + a, 2);
    std::memcpy(&identity, file.data() + a + 6, 4);
    std::memcpy(&length, file.data() + b + 10, 4);
    EXPECT_EQ(mark, 0x5555);
    // Record 0 of table 1: the record number sits above the low byte, which holds the table
    // number.
    EXPECT_EQ(identity, 0 * 256 + 1);
    EXPECT_EQ(length, 50);
    EXPECT_EQ(file[size_t(b + 14)], 'b');
    // The last of the 32655 data bytes, so the direct write is known to have reached the record's
    // end.
    EXPECT_EQ(file[size_t(big + 14 + 32654)], 'z');
    SetTestTables({});
}

// A flush that fails is kept; at the quit it is one alert line and status 1,
// and a later flush that succeeds clears it.
TEST_F(CacheFlushTest, AFailedFlushIsKeptAndTheQuitEndsWithStatusOne) {
    FilledIndex(100);
    ResetMainLoopState();
    std::ostringstream err;
    InstallConsoleResponder(&err);
    // Not set back before the quit's flush, so the failures that remain hit that one too.
    TbxFailNextFileTransfers(40);
    EXPECT_NE(FlushCacheNow(), noErr);
    EXPECT_NE(gFlush.lastError, noErr);
    FlushCacheAtQuit();
    TbxFailNextFileTransfers(0);
    // Taken out here because the responder writes to err, which ends with this test.
    InstallConsoleResponder(nullptr);
    EXPECT_NE(gMainLoop.finalFlushError, noErr);
    EXPECT_EQ(EngineExitStatus(), 1);
    std::string text = err.str();
    // rfind with position 0 tests for a prefix; the error number that follows is left open.
    EXPECT_EQ(text.rfind("qzengine: the data could not be written to the data file (error ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

    ResetMainLoopState();
    FlushCacheAtQuit();
    EXPECT_EQ(gFlush.lastError, noErr);
    EXPECT_FALSE(gFlush.changedBlocks);
    EXPECT_EQ(EngineExitStatus(), 0);
}

// In the flush process a failed flush goes the engine's error path.
TEST_F(CacheFlushTest, TheFlushProcessReportsAFailedFlush) {
    FilledIndex(100);
    int16_t flush = StartCacheFlushProcess();
    ASSERT_GT(flush, 0);
    // Cleared first, so the value compared below was set by this flush.
    LastError = noErr;
    TbxFailNextFileTransfers(40);
    OSErr err = FlushCacheNow();
    TbxFailNextFileTransfers(0);
    EXPECT_NE(err, noErr);
    EXPECT_EQ(LastError, err);
    EXPECT_TRUE(gFlush.changedBlocks);
    EXPECT_EQ(FlushCacheNow(), noErr);
    EXPECT_FALSE(gFlush.changedBlocks);
    LastError = noErr;
    EndFlushProcessAtQuit(flush);
}

// Writes that keep failing are reported once, not at every flush, until a
// flush succeeds again; the failure itself stays recorded.
TEST_F(CacheFlushTest, TheFlushProcessReportsAFailureOnceUntilAFlushSucceeds) {
    FilledIndex(100);
    ScriptedResponder user;
    int16_t flush = StartCacheFlushProcess();
    ASSERT_GT(flush, 0);
    // Has to outlast three flushes in a row, so the count is far larger than the 40 used for a
    // single one.
    TbxFailNextFileTransfers(30000);
    EXPECT_NE(FlushCacheNow(), noErr);
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_NE(FlushCacheNow(), noErr);
    EXPECT_NE(FlushCacheNow(), noErr);
    EXPECT_EQ(user.shown.size(), 1u) << "the failure is reported once";
    EXPECT_NE(gFlush.lastError, noErr);
    EXPECT_TRUE(gFlush.changedBlocks);
    TbxFailNextFileTransfers(0);
    EXPECT_EQ(FlushCacheNow(), noErr);
    // After a success, the next failure is news again.
    FilledIndex(50);
    // The 50 new keys give this flush something to write; with nothing changed there would be no
    // transfer that could fail.
    TbxFailNextFileTransfers(30000);
    EXPECT_NE(FlushCacheNow(), noErr);
    TbxFailNextFileTransfers(0);
    EXPECT_EQ(user.shown.size(), 2u);
    EXPECT_EQ(FlushCacheNow(), noErr);
    LastError = noErr;
    EndFlushProcessAtQuit(flush);
}

TEST_F(CacheFlushTest, AUnitHeldByAnotherProcessIsWrittenInALaterPass) {
    int16_t index = FilledIndex(40);
    // The process takes the index's bit and yields while holding it, and the check after the
    // launch makes sure that the flush meets a held bit. The release comes when the process runs
    // again, which has to happen within the one FlushCache call below.
    LaunchTestProcess([index] {
        HoldFlushBit(kFlushIndexes, index);
        YieldProcess();
        ReleaseFlushBit(kFlushIndexes, index);
    });
    ASSERT_TRUE(IsFlushBitHeld(kFlushIndexes, index));
    ASSERT_EQ(FlushCache(), noErr);
    int32_t waiting = 0;
    ForEachCachedIndexPage(
        index, [](int32_t, Handle page, void* n) { *static_cast<int32_t*>(n) += PageOf(page)->mustWrite; }, &waiting);
    EXPECT_EQ(waiting, 0);
    EXPECT_FALSE(IsFlushBitHeld(kFlushIndexes, index));
}

TEST_F(CacheFlushTest, AFlushOnRequestIsDueWhateverTheInterval) {
    FilledIndex(60);
    Handle properties = TbxNewHandleClear(78);
    const int32_t longest = INT32_MAX;
    std::memcpy(TbxDeref(properties) + 44, &longest, 4);
    gStructure.properties = properties;
    int16_t flush = StartCacheFlushProcess();
    ASSERT_GT(flush, 0);
    // The condition is never true, so this just runs three steps. The changes must survive them,
    // or the request below would prove nothing.
    RunStepsUntil([] { return false; }, 3);
    ASSERT_TRUE(gFlush.changedBlocks) << "not due yet";
    FlushCacheNow();
    EXPECT_FALSE(gFlush.changedBlocks);
    // The process ends before the properties are disposed, so it cannot take its interval from a
    // freed handle.
    EndFlushProcessAtQuit(flush);
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
}

TEST_F(CacheFlushTest, TheFlushProcessFlushesOnRequestAndStartsIndexBuilding) {
    int16_t index = FilledIndex(60);
    int16_t flush = StartCacheFlushProcess();
    ASSERT_GT(flush, 0);
    EXPECT_EQ(GetProcessRecord(flush)->processKind, -4);
    RunStepsUntil([] { return false; }, 3);
    ASSERT_TRUE(gFlush.changedBlocks) << "not due yet";
    FlushCacheNow();
    EXPECT_FALSE(gFlush.changedBlocks);
    int32_t waiting = 0;
    ForEachCachedIndexPage(
        index, [](int32_t, Handle page, void* n) { *static_cast<int32_t*>(n) += PageOf(page)->mustWrite; }, &waiting);
    EXPECT_EQ(waiting, 0);

    SetTestTables({{"T", {{"n", kFieldLong, 0, 0x80}}}});
    QueueTableIndexJobs(GetTableDefinition(1), 1, 0, 50, 1);
    // Woken so that it looks at the queued jobs now and does not sleep on until its interval is
    // over.
    ResumeProcess(flush);
    RunStepsUntil([] { return gFlush.indexBuildProcess != 0; }, 50);
    EXPECT_NE(gFlush.indexBuildProcess, 0);
    EXPECT_TRUE(IndexJobsWaiting()) << "the builder's stand-in leaves the jobs";
    SetTestTables({});
    // The same end as in EndFlushProcessAtQuit, written out so that slot 0 can be checked while
    // the quit flags are still set.
    QuittingFlag = 1;
    QuitLastStage = 1;
    ResumeProcess(flush);
    RunStepsUntil([] { return gScheduler.EngineProcessNumbers[0] == 0; }, 50);
    EXPECT_EQ(gScheduler.EngineProcessNumbers[0], 0);
    QuittingFlag = 0;
    QuitLastStage = 0;
}

} // namespace
