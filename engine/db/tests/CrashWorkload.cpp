/*
 * Tests crash recovery of the database engine by running a planned series of record changes in a
 * forked child, killing it at a chosen fault point, and comparing the file left on disk with the
 * states the plan predicts. A plan is drawn from a seed and gives each step's record number and
 * expected row, so parent and child agree without exchanging rows. The child creates a file,
 * applies the rounds, and reports each completed flush over a pipe; the parent collects these in
 * an outcome. The check then opens the file in the caller's process, verifies records, free chains
 * and indexes, and can go on saving into it. Engine state is global, so it has to be started
 * before a file is created or opened, and closed before the next start.
 */
#include "engine/db/tests/CrashWorkload.h"
#include "engine/services/InternationalTables.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Backup.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Deletion.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/RecordFixture.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace crash {
namespace {

constexpr int32_t kCacheBytes = 32 * 1024 * 1024;
// Small index pages (the least a stored descriptor keeps), so that every
// flush writes many of them.
constexpr uint8_t kHalfMaxKeys = 32;

std::string Path(const std::string& folder) { return folder + "/Base.QZD"; }

// Draws exactly one number per letter, so the same generator state gives the same string and
// leaves the generator at the same place.
std::string Letters(std::mt19937& random, size_t n) {
    std::string s(n, ' ');
    for (char& c : s) c = char('a' + random() % 26);
    return s;
}

// The process entry point takes no arguments, so the work reaches it through this pointer. The
// function pointed to must live until gWorkDone is set.
std::function<void()>* gWork = nullptr;
bool gWorkDone = false;
// Set by StartEngine and read by SetRecordFields, so that field 4 is filled only when the
// structure has it.
bool gWithText = true;
// Read when the structure, the descriptors and the checks are made, so it must keep one value from
// a file's creation to its last check. A forked child inherits it.
bool gTwoIndexes = false;

// Records are unloaded while their contexts still exist, and the flag is set last because the
// scheduling loops take it as the sign that nothing of the work remains to run.
void WorkBody() {
    SetUpTableContexts(0);
    (*gWork)();
    for (int16_t t = 1; t <= GetTableCount(); ++t) UnloadCurrentRecord(t);
    FreeTestTableContexts();
    gWorkDone = true;
}

void PutWord(uint8_t* at, int16_t v) { std::memcpy(at, &v, 2); }

// One table: k long (indexed), r real, s alpha 20, and t text when asked.
void BuildStructure(bool withText) {
    // Without text the definition simply ends after s, so the handle is sized for three
    // descriptors instead of four.
    int16_t fields = withText ? 4 : 3;
    Handle definition = TbxNewHandleClear(kFieldDescriptorOffset + fields * kFieldDescriptorSize);
    PutWord(TbxDeref(definition) + kDefinitionFieldCount, fields);
    PutWord(TbxDeref(definition) + kDefinitionTableNumber, 1);
    const uint8_t types[4] = {kFieldLong, kFieldReal, kFieldAlpha, kFieldText};
    const int32_t offsets[4] = {0, 4, 14, 16};
    for (int16_t f = 1; f <= fields; ++f) {
        uint8_t* d = FieldDescriptorOf(definition, f);
        // The name is a length byte followed by one letter, so field 3 gets 1 and 's'.
        d[kFieldName] = 1;
        d[kFieldName + 1] = uint8_t("krst"[f - 1]);
        d[kFieldType] = types[f - 1];
        std::memcpy(d + kFieldDataOffset, &offsets[f - 1], 4);
        // Field 1 has index 1, field 2 has index 2 only when two indexes are asked for, and the
        // rest have -1. These numbers must match the order in which SetUpTableAndIndexes fills its
        // descriptors.
        int16_t index = f == 1 ? 1 : f == 2 && gTwoIndexes ? 2 : -1;
        PutWord(d + kFieldIndexNumber, index);
        PutWord(d + kFieldIndexNumber + 2, -1);
        if (index > 0) d[kFieldFlags + 1] = 0x80;
        // The length of s, which is why the plans make strings of exactly 20 letters.
        if (f == 3) PutWord(d + kFieldCreationValue, 20);
    }
    PutWord(TbxDeref(definition) + kDefinitionDataSize, 16);
    // The reset comes before the new properties and table are stored. The table must be the first
    // one pushed, as the rest of the code addresses it as number 1.
    ResetStructureState();
    Handle properties = TbxNewHandleClear(kPropertiesHeaderSize + kPropertiesEntrySize);
    PutWord(TbxDeref(properties), 1);
    gStructure.properties = properties;
    TableDescriptor table;
    table.definition = definition;
    gStructure.tables.push_back(table);
}

} // namespace

// --- The engine, the structure and the data file ---

void RunInProcess(std::function<void()> work) {
    // The address of a parameter is enough here, because this function does not return before the
    // work has run.
    gWork = &work;
    gWorkDone = false;
    static const uint8_t kName[] = "\5crash";
    // A zero result means that no process was made, and the work then runs directly on the
    // caller's stack.
    if (!CreateLanguageProcess(WorkBody, -1, 4 << 20, kName, 0)) {
        work();
        return;
    }
    while (!gWorkDone) ScheduleProcesses(0);
    // The flag is set while the process is still inside its body, so a few more passes give it
    // turns to return and end.
    for (int i = 0; i < 4; ++i) ScheduleProcesses(0);
}

// Prepares the cache, the engine state and the structure, but no data file; the caller creates or
// opens one afterwards. It fails only when the cache area cannot be had, before anything else is
// reset.
bool StartEngine(int32_t cacheBytes, bool withText) {
    if (!InitCacheArea(cacheBytes)) return false;
    ResetIndexState();
    ResetFlushState();
    ResetRollbackJournal();
    LoadInternationalTables();
    gWithText = withText;
    BuildStructure(withText);
    return true;
}

// What a new data file of the workload needs beyond what its creation lays
// out: the table's directory entry (as the open adds a table) and its
// indexes (each with its page list, and their descriptor table), placed
// only when missing. All of it goes out with the next flush.
std::string SetUpTableAndIndexes(uint8_t halfMaxKeys) {
    // The table's entry comes first, and the index count and address are written into the
    // directory head afterwards. The result is an empty string on success, else the reason.
    if (TableDirectoryHead()->tableCount < 1 && ExtendTableDirectory() != noErr) return "cannot add the table";
    const int16_t indexes = gTwoIndexes ? 2 : 1;
    // With fewer descriptors than wanted the whole descriptor table is made anew, with empty
    // indexes; it is not extended. A file that already has enough keeps its own.
    if (!gDataFile.indexDescriptors || IndexDescriptorCount() < indexes) {
        if (gDataFile.indexDescriptors) TbxDisposeHandle(gDataFile.indexDescriptors);
        gDataFile.indexDescriptors = TbxNewHandle(int32_t(indexes * sizeof(IndexDescriptor)));
        for (int16_t n = 1; n <= indexes; ++n) {
            // Zeroed first, so the page count starts at 0. Root and free chain are -1, which
            // CheckIndex reads as an empty tree and an empty chain.
            IndexDescriptor index{};
            index.root = -1;
            index.firstFree = -1;
            index.keyType = n == 1 ? kFieldLong : kFieldReal;
            // Its page list has its place in the file from the start, as the
            // index's creation gives it one.
            index.pageListAddress = AllocateDataFileSpace(kIndexPageListBytes, -1);
            if (index.pageListAddress == kNoDataAddress) return "no room for the index page list";
            index.halfMaxKeys = halfMaxKeys;
            index.field = n;
            index.table = 1;
            index.flags = kIndexDescriptorWrite;
            // The handle is dereferenced here, after the allocation above, so no pointer into it
            // is held across that call. Index n lies at entry n - 1.
            std::memcpy(TbxDeref(gDataFile.indexDescriptors) + (n - 1) * sizeof index, &index, sizeof index);
        }
        // Written only once each index has its page list, so a failure in the loop leaves the
        // head's count and address as they were.
        TableDirectoryHead()->indexCount = indexes;
        TableDirectoryHead()->indexTableAddress =
            AllocateDataFileSpace(int32_t(indexes * sizeof(IndexDescriptor)), -1);
        if (TableDirectoryHead()->indexTableAddress == kNoDataAddress) return "no room for the index descriptor";
    }
    // The directory (its index count) and the descriptors go out with the
    // next flush.
    MarkTableInfoChanged(1);
    // Marks the cache as changed, so that the next flush has work to do even if no record is saved
    // before it.
    gFlush.changedBlocks = 1;
    BuildLockMaps(0);
    return std::string();
}

// Starts from nothing: the data file, its journal (Base.QZD.QZJ, the extension being added to the
// full name) and Base.QZR are removed first. A file that is not there is no error, so the results
// of the removals are ignored.
std::string CreateDataFile(const std::string& folder, uint8_t halfMaxKeys) {
    std::string path = Path(folder);
    for (const char* extension : {"", ".QZJ"}) std::remove((path + extension).c_str());
    std::remove((folder + "/Base.QZR").c_str());
    ResetDataFileState();
    // The engine's own creation, its file dialog answered with the place.
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    // The request must be complete before the engine's creation runs. It is cleared right after,
    // so that no later call finds it still present.
    gPendingDataFile.present = 1;
    gPendingDataFile.create = 1;
    gPendingDataFile.location = location;
    ::CreateDataFile(0);
    gPendingDataFile = PendingDataFileRequest{};
    // The creation returns nothing, so its outcome is read from the last toolbox error.
    if (OSErr err = gUtil.LastToolboxError) return "cannot create " + path + ": " + std::to_string(err);
    return SetUpTableAndIndexes(halfMaxKeys);
}

// --- Records ---

void SetRecordFields(const Row& row, const Row* before) {
    // With a row before, only fields that differ are set; with null, each field is. An in-place
    // step changes r and s, for example, so k and t are not touched and no new text handle is
    // made.
    Handle definition = GetTableDefinition(1);
    Handle buffer = GetTableContext(1)->recordBuffer;
    auto set = [&](int16_t field, TypedValue v) { SetFieldValue(definition, buffer, field, &v); };
    if (!before || before->k != row.k) set(1, LongValue(kFieldLong, row.k));
    if (!before || before->r != row.r) set(2, RealValue(row.r));
    if (!before || before->s != row.s) set(3, AlphaValue(row.s));
    // The buffer takes the text's handle.
    if (gWithText && (!before || before->t != row.t)) set(4, DataValue(kFieldText, row.t));
}

namespace {

// Applies one step outside a transaction. The rows mirror what the engine should hold, indexed by
// record number, and are updated only after the engine has reported success.
std::string ApplyStep(const Step& step, std::vector<Row>* rows) {
    LastError = 0;
    if (step.change == Change::Delete) {
        // The current record is let go before the deletion, which takes its record number from the
        // global set next. The step's row is marked as not live and stays in the mirror as a
        // placeholder, so later record numbers keep their index.
        UnloadCurrentRecord(1);
        RecordToDelete = step.record;
        DeleteRecord(1, 0, 1);
        if (LastError) return "record " + std::to_string(step.record) + " not deleted: " + std::to_string(LastError);
        (*rows)[size_t(step.record)] = step.row;
        return std::string();
    }
    if (step.change == Change::Create) {
        LoadCurrentRecord(-3, 1, 0, 0);
        SetRecordFields(step.row, nullptr);
        SaveNewRecord(1, 0);
        // The number has to be the one the plan foresaw, since the mirror and each later step
        // address the record by it. A mismatch means that the deleted chain was used in another
        // order than planned.
        if (LastError || GetTableContext(1)->recordNumber != step.record)
            return "new record " + std::to_string(step.record) + " saved as " +
                   std::to_string(GetTableContext(1)->recordNumber) + ", error " + std::to_string(LastError);
        // A number equal to the size is a record added at the end; a smaller one reuses a deleted
        // record's place.
        if (size_t(step.record) == rows->size())
            rows->push_back(step.row);
        else
            (*rows)[size_t(step.record)] = step.row;
        return std::string();
    }
    LoadCurrentRecord(step.record, 1, 0, 0);
    // Checked before the fields are set, so that a failed load cannot lead to changes in some
    // other record's buffer.
    if (GetTableContext(1)->recordNumber != step.record) return "record " + std::to_string(step.record) + " not loaded";
    SetRecordFields(step.row, &(*rows)[size_t(step.record)]);
    SaveModifiedRecord(1);
    if (LastError) return "record " + std::to_string(step.record) + " not saved: " + std::to_string(LastError);
    (*rows)[size_t(step.record)] = step.row;
    return std::string();
}

// Inside a transaction a new record has a transaction number until the
// validation gives it the one the plan expects.
std::string ApplyStepInTransaction(const Step& step, std::vector<Row>* rows) {
    // Changes and deletions go the ordinary way, as their records already have their final
    // numbers.
    if (step.change != Change::Create) return ApplyStep(step, rows);
    LastError = 0;
    LoadCurrentRecord(-3, 1, 0, 0);
    SetRecordFields(step.row, nullptr);
    SaveNewRecord(1, 0);
    // The only number check possible at this point is that it lies in the transaction range. The
    // row is filed under the planned number, and reading the file back later shows whether
    // validation gave it that one.
    if (LastError || GetTableContext(1)->recordNumber < kFirstTransactionRecord)
        return "transaction record not saved: " + std::to_string(LastError);
    if (size_t(step.record) >= rows->size()) rows->resize(size_t(step.record) + 1);
    (*rows)[size_t(step.record)] = step.row;
    return std::string();
}

// --- The child ---

int gReportFd = -1;
FaultSpec gFault;
// While this is false, fault points are neither counted nor acted on. It becomes true at the
// start, after the flush of round armAfter, or at the first armAt point following that flush, as
// the fault asks.
bool gArmed = false;
bool gRoundReached = false;
// Counts hits of the fault's own name, and only those seen while armed.
int gSeen = 0;

// The pipe carries 32-bit messages. Zero and above is the round just flushed, -1 stopped at the
// fault point, -2 finished, -3 failed with text following, -4 a trace entry with length byte and
// name following, and -5 a copy made with the step count following. ForkChild must read exactly
// what is sent here, or all later messages are misread.
void Report(int32_t message) {
    ssize_t written = ::write(gReportFd, &message, sizeof message);
    (void)written;
}

// Leaves through _exit, so the exit handlers and stdio buffers inherited from the parent are not
// run or written a second time.
void Fail(const std::string& why) {
    Report(-3);
    ssize_t written = ::write(gReportFd, why.data(), why.size());
    (void)written;
    ::_exit(3);
}

// Called by the engine at each fault point with its name. The order matters: tracing comes first
// so that it sees each point, then arming, then the extra flush, then the stop.
void StopHere(const char* name) {
    if (gFault.trace) {
        std::string entry = name;
        // Writes are told apart by the operation in the file header at that moment, so a trace
        // shows "write/5" for 5 and "write/0" for any other value.
        if (entry == "write") entry += gDataFile.header.operation == 5 ? "/5" : "/0";
        // The length travels in one byte, so longer names are cut to 255, which also fits the
        // parent's buffer.
        uint8_t length = uint8_t(std::min<size_t>(entry.size(), 255));
        Report(-4);
        ssize_t written = ::write(gReportFd, &length, 1);
        written = ::write(gReportFd, entry.data(), length);
        (void)written;
    }
    // Returns at once, so the point that arms is not itself counted as an occurrence, even when
    // armAt and the fault have the same name.
    if (!gArmed && gRoundReached && gFault.armAt == name) {
        gArmed = true;
        return;
    }
    // The flush started here passes through this hook again. The count is raised before it starts,
    // so a nested hit of the same name is past the wanted occurrence and starts no second flush.
    static int flushSeen = 0;
    if (gArmed && !gFault.flushAt.empty() && gFault.flushAt == name && ++flushSeen == gFault.flushOccurrence) {
        gFlush.changedBlocks = 1;
        FlushCache();
    }
    // The count goes up only when armed and the name matches. With occurrence 3 the first two hits
    // return and the third goes on to stop.
    if (!gArmed || gFault.name != name || ++gSeen != gFault.occurrence) return;
    // The message goes out before the stop, as a stopped process can send nothing. What was
    // already written to files stays with the system after the kill, while everything in the
    // process's memory, the cache included, is lost.
    Report(-1);
    ::raise(SIGSTOP);
    // The parent kills; nothing after this runs.
    ::_exit(4);
}

int gLastRoundFlushed = -1;

void CompleteFlush(int round) {
    // Set before the flush begins, so the loop in BackupChildMain can ask for its backup even if
    // it gets a turn while this flush is running.
    gLastRoundFlushed = round;
    FlushCacheNow();
    // A complete flush leaves the header's operation at 0 and no journal session open. Only then
    // is the round reported, so the parent's last flushed round is one that must survive.
    if (gDataFile.header.operation != 0 || JournalSessionActive())
        Fail("flush " + std::to_string(round) + " did not complete");
    Report(round);
    // Arming follows the report, so the fault can only strike after this round is known to be on
    // file. With an armAt name it waits further for that point.
    if (round == gFault.armAfter && !gFault.name.empty()) {
        gRoundReached = true;
        gArmed = gFault.armAt.empty();
    }
}

[[noreturn]] void ChildMain(const std::string& folder, const Plan& plan) {
    // Installed before the file is created, so that a fault armed from the start can also strike
    // during creation.
    SetFaultPointHook(StopHere);
    if (!StartEngine(kCacheBytes, true)) Fail("no cache area");
    std::string why = CreateDataFile(folder, kHalfMaxKeys);
    if (!why.empty()) Fail(why);
    gTransactions.flushAfterValidation = plan.flushAfterValidation ? 1 : 0;
    RunInProcess([&] {
        std::vector<Row> rows;
        // Round 0 flushes the table and its indexes while they are empty. The plan's own steps
        // begin with round 1.
        CompleteFlush(0);
        for (size_t round = 1; round < plan.rounds.size(); ++round) {
            // The list may be shorter than the rounds; a round without an entry runs outside a
            // transaction.
            bool transaction = round < plan.transactional.size() && plan.transactional[round];
            if (transaction) StartTransaction(0);
            for (const Step& step : plan.rounds[round]) {
                std::string failed = transaction ? ApplyStepInTransaction(step, &rows) : ApplyStep(step, &rows);
                if (!failed.empty()) Fail(failed);
            }
            UnloadCurrentRecord(1);
            if (transaction) {
                // The records of this round get their final numbers here, so validation has to
                // come before the flush. Failure shows in the process's ok value or in LastError,
                // so both are looked at.
                ValidateTransaction(0);
                if (CurrentProcessRecord()->ok != 1 || LastError)
                    Fail("validation failed: " + std::to_string(LastError));
            }
            CompleteFlush(int(round));
        }
    });
    Report(-2);
    ::_exit(0);
}

// Steps saved so far. It is sent along with the copy, so that the copied file can be compared with
// the plan's state after that many steps.
int gStepsDone = 0;
std::string gCopyFolder;
bool gCopied = false;

// The backup component: copies every segment of the data file, as the
// block's data-file name and the segment table give them.
void CopyingCallback(uint8_t* block) {
    if (gCopied) Fail("a second hand-over");
    // The callback is given the address of the name inside the block, so the start of the block is
    // found by stepping back by that member's offset.
    auto* whole = reinterpret_cast<BackupBlock*>(block - offsetof(BackupBlock, dataFileName));
    if (whole->step != 1 || whole->three != 3) Fail("not a start block");
    // Names and paths in the block and the segment table are strings with a length byte in front,
    // not zero-terminated ones.
    std::string first(reinterpret_cast<const char*>(whole->dataFileName + 1), whole->dataFileName[0]);
    for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
        const DataSegment* entry = SegmentEntry(n);
        std::filesystem::path from(std::string(reinterpret_cast<const char*>(entry->path + 1), entry->path[0]));
        if (n == 1 && from.filename() != first) Fail("the block names another data file");
        std::error_code failed;
        std::filesystem::copy_file(from, std::filesystem::path(gCopyFolder) / from.filename(),
                                   std::filesystem::copy_options::overwrite_existing, failed);
        if (failed) Fail("cannot copy " + from.string());
    }
    gCopied = true;
    // Two messages that belong together: the parent reads the second as the step count, not as a
    // flushed round.
    Report(-5);
    Report(gStepsDone);
}

[[noreturn]] void BackupChildMain(const std::string& folder, const Plan& plan, int backupAfter) {
    if (!StartEngine(kCacheBytes, true)) Fail("no cache area");
    std::string why = CreateDataFile(folder, kHalfMaxKeys);
    if (!why.empty()) Fail(why);
    SetBackupCallback(CopyingCallback);
    std::function<void()> work = [&] {
        std::vector<Row> rows;
        CompleteFlush(0);
        for (size_t round = 1; round < plan.rounds.size(); ++round) {
            // The saver yields after each step, which lets the backup process run between two
            // saves of the same round and not only between rounds.
            for (const Step& step : plan.rounds[round]) {
                std::string failed = ApplyStep(step, &rows);
                if (!failed.empty()) Fail(failed);
                // Counted before the yield, so a copy taken during the yield includes this step in
                // its number.
                ++gStepsDone;
                UnloadCurrentRecord(1);
                YieldProcess();
            }
            CompleteFlush(int(round));
        }
    };
    // Does by hand what RunInProcess does, because the loop below must also ask for the backup and
    // wait for it to end. The work is a local, so the loop may not be left before it is done.
    gWork = &work;
    gWorkDone = false;
    static const uint8_t kName[] = "\5saver";
    int16_t saver = CreateLanguageProcess(WorkBody, -1, 4 << 20, kName, 0);
    if (!saver) Fail("no saver process");
    SetProcessKind(saver, 1);
    bool asked = false;
    // The saver and the backup may end in either order, so both are waited for.
    while (!gWorkDone || gBackup.processNumber != 0) {
        ScheduleProcesses(0);
        // Asked once only. The comparison is not for equality because the saver may have flushed
        // more than one round between two looks.
        if (!asked && gLastRoundFlushed >= backupAfter) {
            if (PluginBackupRequest(1) != 0) Fail("the backup was refused");
            asked = true;
        }
    }
    SetBackupCallback(nullptr);
    if (!gCopied) Fail("nothing was handed over");
    Report(-2);
    ::_exit(0);
}

// --- Checks ---

std::string Text(const TypedValue& v) {
    // The handle lies two bytes into the payload and is copied out bytewise, since that place need
    // not be aligned. A null handle reads as empty text, the same as the plan's empty string.
    Handle h;
    std::memcpy(&h, v.payload + 2, sizeof h);
    if (!h) return std::string();
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

// The keys of the tree in order, checking the pages on the way.
std::string WalkIndex(int32_t page, int depth, bool isRoot, std::vector<IndexKey>* keys, std::set<int32_t>* reached,
                      int* leafDepth) {
    // Page -1 stands below the bottom pages. The first one reached fixes the depth and the others
    // must agree, so an unbalanced tree is reported.
    if (page == -1) {
        if (*leafDepth < 0) *leafDepth = depth;
        return depth == *leafDepth ? std::string() : "bottom pages at different depths";
    }
    // Also ends the recursion when a damaged tree has a loop, since a page can be entered only
    // once.
    if (!reached->insert(page).second) return "index page " + std::to_string(page) + " reached twice";
    Handle h = 0;
    if (!LoadIndexPage(page, &h)) return "index page " + std::to_string(page) + " unreadable";
    int32_t count = PageOf(h)->count;
    int32_t maxKeys = IndexContext()->maxKeysPerPage;
    // The keys are copied out and the page released before going down, so only one page is held at
    // a time however deep the tree is. A negative count gives an empty list and is reported below.
    std::vector<IndexKey> own(size_t(std::max(count, 0)));
    for (int32_t i = 1; i <= count; ++i) GetIndexKey(h, int16_t(i), &own[size_t(i - 1)]);
    int32_t leftmost = PageOf(h)->leftmost;
    ReleaseIndexPage(&h);
    // The root may hold as little as one key, other pages must be at least half full. With a
    // maximum of 64, the root may hold 1 to 64 and the others 32 to 64.
    if (count > maxKeys || count < (isRoot ? 1 : maxKeys / 2))
        return "index page " + std::to_string(page) + " holds " + std::to_string(count) + " keys";
    // In-order walk: first the page left of all keys, then each key followed by the page under it.
    // The keys therefore come out ascending if the tree is sound, which CheckIndex tests
    // afterwards.
    std::string why = WalkIndex(leftmost, depth + 1, false, keys, reached, leafDepth);
    for (const IndexKey& key : own) {
        if (!why.empty()) break;
        keys->push_back(key);
        why = WalkIndex(key.child, depth + 1, false, keys, reached, leafDepth);
    }
    return why;
}

// The structural checks, and the records as they read back.
std::string ReadBack(std::vector<Row>* rows) {
    if (gDataFile.header.operation != 0) return "marker " + std::to_string(gDataFile.header.operation);
    int32_t count = TableRecordCount(1);
    // The deleted chain: each link once, each a record number in range.
    std::set<int32_t> deleted;
    // The set of numbers already seen ends the loop even when the chain runs in a circle.
    for (int32_t r = GetFirstFreeRecordSlot(1); r != kNoDeletedRecord;) {
        if (r < 0 || r >= count || !deleted.insert(r).second)
            return "the deleted chain reaches " + std::to_string(r) + " wrongly";
        int32_t length = 0;
        DataAddress link = GetRecordAddress(r, 1, &length);
        if (link >= 0) return "record " + std::to_string(r) + " is on the deleted chain but has an address";
        // A deleted record's address holds the next link as minus the number minus one, so that
        // record 0 can be told from no link. An address of -8 leads to record 7 and -1 to record
        // 0.
        r = -link - 1;
    }
    Handle definition = GetTableDefinition(1);
    std::map<DataAddress, std::pair<int32_t, int32_t>> places; // address: length, record
    for (int32_t record = 0; record < count; ++record) {
        int32_t length = 0;
        DataAddress address = GetRecordAddress(record, 1, &length);
        if (deleted.count(record)) {
            // Pushed as a row that is not live, exactly as the plan leaves a deletion, so that
            // index and record number stay the same and whole states can be compared.
            Row gone;
            gone.live = false;
            rows->push_back(gone);
            continue;
        }
        if (address <= 0 || length <= 0) return "record " + std::to_string(record) + " has no address";
        // Every unit the record covers is in use.
        int32_t unit = SegmentEntry(SegmentOfAddress(address))->unit;
        for (int32_t at = 0; at < length; at += unit)
            if (TestAllocationRange(address + at, 1))
                return "record " + std::to_string(record) + " lies in free space";
        places[address] = {length, record};
        Handle buffer = 0;
        if (OSErr err = LoadRecordBuffer(definition, &buffer, record, 1, 0, 0); err != noErr || !buffer)
            return "record " + std::to_string(record) + " does not load: " + std::to_string(err);
        TypedValue k{}, r{}, s{}, t{};
        GetFieldValue(definition, buffer, 1, &k);
        GetFieldValue(definition, buffer, 2, &r);
        GetFieldValue(definition, buffer, 3, &s);
        GetFieldValue(definition, buffer, 4, &t);
        Row row;
        std::memcpy(&row.k, k.payload, 4);
        std::memcpy(&row.r, r.payload, 8);
        row.s.assign(reinterpret_cast<const char*>(s.payload + 1), s.payload[0]);
        // The text is copied into the row before the record buffer is freed below.
        row.t = Text(t);
        rows->push_back(row);
        UnlockRecord(record, 1);
        FreeRecordBuffer(definition, buffer);
    }
    // The map is sorted by address, and each record is compared with the next. At address 1000
    // with length 200 the next may begin at 1200, but not at 1199.
    for (auto it = places.begin(); it != places.end() && std::next(it) != places.end(); ++it)
        if (it->first + it->second.first > std::next(it)->first)
            return "records " + std::to_string(it->second.second) + " and " +
                   std::to_string(std::next(it)->second.second) + " overlap";
    return std::string();
}

// Index 1 holds k, index 2 (when there is one) r.
std::string CheckIndex(const std::vector<Row>& rows, int16_t index) {
    std::string name = "index " + std::to_string(index);
    // From here on problems are gathered in why and not returned at once, so that the index is
    // given up again on every path that claimed it.
    if (!LockIndex(index)) return name + " cannot be claimed";
    std::vector<IndexKey> keys;
    std::set<int32_t> reached;
    int leafDepth = -1;
    std::string why;
    const IndexDescriptor* d = GetIndexDescriptor(index);
    if (d->root != -1) why = WalkIndex(d->root, 0, true, &keys, &reached, &leafDepth);
    // Every page is in the tree or on the free chain.
    std::set<int32_t> free;
    // A free page's address holds minus the number of the next free page, so -5 leads to page 5. A
    // page met twice, or one that is also in the tree, ends the loop with an error.
    for (int32_t p = GetIndexDescriptor(index)->firstFree; why.empty() && p != -1;) {
        if (reached.count(p) || !free.insert(p).second) why = "index page " + std::to_string(p) + " free and used";
        int32_t length;
        DataAddress link = GetIndexPageAddress(p, index, &length);
        p = link == kLastFreeIndexPage ? -1 : -link;
    }
    // The two sets have no page in common, so their sizes must add up to the page count; fewer
    // means pages that neither the tree nor the free chain reaches.
    if (why.empty() && int32_t(reached.size() + free.size()) != GetIndexDescriptor(index)->pageCount)
        why = name + ": pages lost";
    UnlockIndex();
    if (!why.empty()) return why;
    // Both key types are compared as doubles, which hold each 32-bit long exactly. The expected
    // record number is simply the row's index.
    std::vector<std::pair<double, int32_t>> found, expected;
    for (const IndexKey& key : keys) found.push_back({index == 1 ? double(key.longValue) : key.real, key.record});
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].live) expected.push_back({index == 1 ? double(rows[i].k) : rows[i].r, int32_t(i)});
    // In key order; equal keys in any order of their records.
    if (!std::is_sorted(found.begin(), found.end(), [](auto& a, auto& b) { return a.first < b.first; }))
        return name + " is out of order";
    // Sorting both lists by key and record makes the comparison independent of the order of equal
    // keys, which r can have.
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    if (found != expected)
        return name + " holds " + std::to_string(found.size()) + " keys, not those of the " +
               std::to_string(rows.size()) + " records";
    return std::string();
}

} // namespace

// Plays the engine's record numbering through in advance, the reuse of deleted records included,
// so each step can name the record it will concern. Rows are indexed by record number, and entry 0
// of the rounds stays empty because round 0 is the flush of the empty file.
Plan MakePlan(uint32_t seed, int rounds, int steps, bool early) {
    std::mt19937 random(seed);
    Plan plan;
    plan.rounds.resize(size_t(rounds) + 1);
    std::vector<Row> rows;
    std::vector<int32_t> live;    // live record numbers
    std::vector<int32_t> deleted; // the deleted chain, its head last
    std::set<int32_t> keys;
    for (int round = 1; round <= rounds; ++round) {
        // Early: round 2 starts by erasing every record round 1 saved.
        const int erasing = early && round == 2 ? int(live.size()) : 0;
        for (int i = 0; i < steps + erasing; ++i) {
            // Out of 20 values, 0 to 8 create, 9 to 14 rewrite in place, 15 to 17 move and 18 to
            // 19 delete. With no live record the step is always a creation.
            uint32_t kind = random() % 20;
            if (early && round == 1) kind = 0;
            if (i < erasing) kind = 19;
            else if (early && round == 2) kind = 0;
            Step step;
            if (live.empty() || kind < 9) {
                // A new record takes the head of the deleted chain first.
                Row row;
                do row.k = int32_t(random() % 1000000);
                while (!keys.insert(row.k).second);
                // Eighths, and the 1.5 added later, are exact in binary, so the values read back
                // can be compared for equality.
                row.r = double(random() % 100000) / 8;
                row.s = Letters(random, 20);
                // About a third of the texts are empty, the others 0 to 199 letters long.
                row.t = Letters(random, random() % 3 ? random() % 200 : 0);
                int32_t record = int32_t(rows.size());
                if (!deleted.empty()) {
                    // The last record deleted is the first reused: after deleting 3 and then 7,
                    // the next creations get 7, then 3, and only then a number at the end.
                    record = deleted.back();
                    deleted.pop_back();
                    rows[size_t(record)] = row;
                } else {
                    rows.push_back(row);
                }
                live.push_back(record);
                step = {Change::Create, record, row};
            } else {
                size_t at = random() % live.size();
                int32_t record = live[at];
                Row row = rows[size_t(record)];
                if (kind < 15) {
                    // The same size: rewritten where it is.
                    row.r += 1.5;
                    row.s = Letters(random, 20);
                    step = {Change::InPlace, record, row};
                } else if (kind < 18) {
                    // At least two units more: it moves.
                    row.t += Letters(random, 200 + random() % 400);
                    step = {Change::Move, record, row};
                } else {
                    // When erasing everything, the records go in the order they were created and
                    // the random pick is set aside. If round 1 made records 0 to 39, the chain's
                    // head is then 39, which the first new record takes.
                    if (i < erasing) {
                        at = 0;
                        record = live[0];
                        row = rows[size_t(record)];
                    }
                    // Must come before the row is blanked, as it needs the old k. A later record
                    // may then use that key again.
                    keys.erase(row.k);
                    row = Row{};
                    row.live = false;
                    live.erase(live.begin() + std::ptrdiff_t(at));
                    deleted.push_back(record);
                    step = {Change::Delete, record, row};
                }
                rows[size_t(record)] = row;
            }
            plan.rounds[size_t(round)].push_back(step);
        }
    }
    return plan;
}

// Round 1 saves ordinary records; round 2 is one transaction that first creates and then changes
// some of round 1's. Nothing is deleted, so with 10 records before, the new ones are expected as
// 10, 11 and so on. No more records are modified than round 1 made.
Plan MakeTransactionPlan(uint32_t seed, int before, int created, int modified) {
    std::mt19937 random(seed);
    Plan plan;
    plan.rounds.resize(3);
    plan.transactional = {0, 0, 1};
    std::set<int32_t> keys;
    std::vector<Row> rows;
    auto create = [&](int round) {
        Row row;
        do row.k = int32_t(random() % 1000000);
        while (!keys.insert(row.k).second);
        row.r = double(random() % 100000) / 8;
        row.s = Letters(random, 20);
        row.t = Letters(random, random() % 200);
        plan.rounds[size_t(round)].push_back({Change::Create, int32_t(rows.size()), row});
        rows.push_back(row);
    };
    for (int i = 0; i < before; ++i) create(1);
    for (int i = 0; i < created; ++i) create(2);
    for (int i = 0; i < modified && i < before; ++i) {
        Row row = rows[size_t(i)];
        row.r += 1.5;
        row.s = Letters(random, 20);
        plan.rounds[2].push_back({Change::InPlace, i, row});
        rows[size_t(i)] = row;
    }
    return plan;
}

// Round 0 gives an empty list, and a round beyond the plan gives the final state. Deleted records
// stay in the list as rows that are not live.
std::vector<Row> StateAfterRound(const Plan& plan, int round) {
    std::vector<Row> rows;
    for (int n = 1; n <= round && n < int(plan.rounds.size()); ++n)
        for (const Step& step : plan.rounds[size_t(n)]) {
            if (size_t(step.record) == rows.size())
                rows.push_back(step.row);
            else
                rows[size_t(step.record)] = step.row;
        }
    return rows;
}

namespace {
// A pipe may deliver fewer bytes than asked for, so it reads on until all have come. False means
// the other end closed or the read failed, possibly in the middle of a value.
bool ReadFully(int fd, void* into, size_t n) {
    auto* p = static_cast<uint8_t*>(into);
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}
} // namespace

namespace {
ChildOutcome ForkChild(const FaultSpec& fault, const std::function<void()>& body) {
    ChildOutcome outcome;
    int pipes[2];
    if (::pipe(pipes) != 0) {
        outcome.error = "no pipe";
        return outcome;
    }
    // Emptied before the fork, or output still buffered would exist in both processes and could
    // appear twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        outcome.error = "no fork";
        return outcome;
    }
    // The body must end the process itself, as both child mains do; if it returned, the child
    // would go on into the parent's reading loop.
    if (child == 0) {
        ::close(pipes[0]);
        gReportFd = pipes[1];
        gFault = fault;
        // A negative armAfter means from the very start. With an armAt name the round only counts
        // as reached, and that point does the arming.
        gArmed = !fault.name.empty() && fault.armAfter < 0 && fault.armAt.empty();
        gRoundReached = !fault.name.empty() && fault.armAfter < 0;
        gSeen = 0;
        body();
    }
    ::close(pipes[1]);
    for (;;) {
        int32_t message = 0;
        // The parent has closed its own writing end, so the read fails once the child is gone, and
        // the loop ends even if no final message came.
        if (!ReadFully(pipes[0], &message, sizeof message)) break;
        if (message >= 0) {
            outcome.lastFlushed = message;
        } else if (message == -1) {
            // Waits until the child has really stopped before killing it, so it dies exactly at
            // the fault point. The last waitpid below then collects the killed process.
            int status = 0;
            ::waitpid(child, &status, WUNTRACED);
            ::kill(child, SIGKILL);
            outcome.stopped = true;
            break;
        } else if (message == -2) {
            outcome.finished = true;
        } else if (message == -5) {
            if (!ReadFully(pipes[0], &outcome.copiedAtStep, sizeof outcome.copiedAtStep)) break;
        } else if (message == -4) {
            uint8_t length = 0;
            char name[256];
            if (!ReadFully(pipes[0], &length, 1) || !ReadFully(pipes[0], name, length)) break;
            outcome.trace.emplace_back(name, length);
        } else {
            char text[512];
            ssize_t n = ::read(pipes[0], text, sizeof text);
            outcome.error = "the child failed: " + std::string(text, size_t(std::max<ssize_t>(n, 0)));
            break;
        }
    }
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed at its fault point did not exit normally, and a reported error already says
    // more, so the status counts only in the other cases.
    if (!outcome.stopped && outcome.error.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        outcome.error = "the child ended with status " + std::to_string(status);
    return outcome;
}
} // namespace

ChildOutcome RunChild(const std::string& folder, const Plan& plan, const FaultSpec& fault) {
    return ForkChild(fault, [&] { ChildMain(folder, plan); });
}

ChildOutcome RunBackupChild(const std::string& folder, const std::string& copyFolder, const Plan& plan,
                            int backupAfter) {
    // The empty fault has no name, so nothing is armed. The copy folder is set in the child's
    // memory alone.
    return ForkChild({}, [&] {
        gCopyFolder = copyFolder;
        BackupChildMain(folder, plan, backupAfter);
    });
}

// Counts steps across the rounds, to match the step number sent with a backup copy. With rounds of
// 10 steps, 13 gives round 1 and the first three steps of round 2; 0 gives an empty list.
std::vector<Row> StateAfterSteps(const Plan& plan, int steps) {
    std::vector<Row> rows;
    for (size_t n = 1; n < plan.rounds.size(); ++n)
        for (const Step& step : plan.rounds[n]) {
            if (steps-- <= 0) return rows;
            if (size_t(step.record) == rows.size())
                rows.push_back(step.row);
            else
                rows[size_t(step.record)] = step.row;
        }
    return rows;
}

namespace {

// Replays the journal and opens folder/Base.QZD with the workload's
// structure; "" or why not.
std::string OpenForCheck(const std::string& folder) {
    if (!StartEngine(kCacheBytes, true)) return "no cache area";
    std::string path = Path(folder);
    FSSpec location;
    TbxPathToFSSpec(path.c_str(), &location);
    uint8_t headerChanged = 0;
    int32_t indexToRebuild = 0;
    // Cleared before the open, so that nothing from an earlier file in this process is taken for
    // part of this one.
    ResetDataFileState();
    if (OSErr err = OpenDataFile(&location, 0, &headerChanged, &indexToRebuild))
        return "the data file does not open: " + std::to_string(err);
    if (indexToRebuild != 0) return "the open asks for index " + std::to_string(indexToRebuild) + " to be rebuilt";
    if (::access((path + ".QZJ").c_str(), F_OK) == 0) return "the journal is still there";
    BuildLockMaps(0);
    return std::string();
}

// The records as they read back, their structure and indexes checked.
std::string ReadAndCheck(std::vector<Row>* rows) {
    std::string why;
    RunInProcess([&] {
        why = ReadBack(rows);
        for (int16_t index = 1; why.empty() && index <= (gTwoIndexes ? 2 : 1); ++index)
            why = CheckIndex(*rows, index);
    });
    return why;
}

// Sorted by k and without the deleted rows, so two sets of records can be compared whatever record
// numbers they have.
std::vector<Row> LiveRows(const std::vector<Row>& rows) {
    std::vector<Row> live;
    for (const Row& row : rows)
        if (row.live) live.push_back(row);
    std::sort(live.begin(), live.end(), [](const Row& a, const Row& b) { return a.k < b.k; });
    return live;
}

} // namespace

// Sets matched to the index of the first state equal to the file, -1 for none, or -2 when there is
// no file and that is allowed. The result is empty when all is well. Unless the file was absent, a
// successful check leaves it open, and CloseDataFile has to follow before another one.
std::string CheckDataFile(const std::string& folder, const std::vector<std::vector<Row>>& states, int* matched,
                          bool beforeFirstFlush, int more) {
    *matched = -1;
    const std::string path = Path(folder);
    if (::access(path.c_str(), F_OK) != 0) {
        // Killed while it was made: no half-made file is left, and nothing
        // was flushed into it yet.
        if (!beforeFirstFlush) return "the data file is gone";
        if (::access((path + ".QZJ").c_str(), F_OK) == 0) return "a journal is left without its data file";
        *matched = -2;
        return std::string();
    }
    std::string why = OpenForCheck(folder);
    if (!why.empty()) return why;
    // The new file as its creation left it, without the workload's table
    // or indexes: the next run sets them up, as an open adds a table.
    const bool incomplete =
        TableDirectoryHead()->tableCount < 1 || IndexDescriptorCount() < (gTwoIndexes ? 2 : 1);
    if (incomplete) {
        if (!beforeFirstFlush) return "the file lacks its table or indexes";
        why = SetUpTableAndIndexes(kHalfMaxKeys);
        // Flushed at once, so the checks below meet a finished file with a header at rest.
        if (why.empty() && FlushCache() != noErr) why = "the set-up does not flush";
        if (!why.empty()) return why;
    }
    std::vector<Row> rows;
    why = ReadAndCheck(&rows);
    if (!why.empty()) return why;
    for (size_t i = 0; i < states.size() && *matched < 0; ++i)
        if (rows == states[i]) *matched = int(i);
    // A file that had no table or index yet cannot rightly hold records, even if they happen to
    // equal a state.
    if (incomplete && !rows.empty()) *matched = -1;
    if (*matched < 0) {
        std::string sizes;
        for (const std::vector<Row>& state : states) sizes += " " + std::to_string(state.size());
        return "the file holds " + std::to_string(rows.size()) + " records that match no completed flush (expected" +
               sizes + ")";
    }
    if (more <= 0) return std::string();
    // The next run: it saves records into the file (taking space the file's
    // bitmaps call free) and flushes; then the file opens again and holds
    // every record, the old ones and the new.
    std::vector<Row> expected = LiveRows(rows);
    // Seeded from the record count and the number to add, so a repeated check of the same file
    // saves the same records.
    std::mt19937 random(uint32_t(rows.size()) * 7919u + uint32_t(more));
    RunInProcess([&] {
        for (int i = 0; i < more && why.empty(); ++i) {
            Row row;
            // The plans draw their keys below 1000000, so keys from 2000000 up cannot clash with
            // any record already there.
            row.k = 2000000 + i;
            row.r = double(i) / 4;
            row.s = Letters(random, 20);
            row.t = Letters(random, random() % 300);
            LastError = 0;
            LoadCurrentRecord(-3, 1, 0, 0);
            SetRecordFields(row, nullptr);
            SaveNewRecord(1, 0);
            if (LastError) why = "the next run cannot save a record: " + std::to_string(LastError);
            expected.push_back(row);
        }
        UnloadCurrentRecord(1);
        if (why.empty() && FlushCacheNow() != noErr) why = "the next run's flush fails";
    });
    // Everything in memory is dropped before the file is opened again, so the second check reads
    // what the flush put on file and not what the cache still held.
    CloseDataFile();
    if (!why.empty()) return why;
    why = OpenForCheck(folder);
    if (!why.empty()) return "after the next run, " + why;
    rows.clear();
    why = ReadAndCheck(&rows);
    if (!why.empty()) return "after the next run, " + why;
    std::sort(expected.begin(), expected.end(), [](const Row& a, const Row& b) { return a.k < b.k; });
    // Compared by key, because the new records may have taken the numbers of deleted ones.
    if (LiveRows(rows) != expected)
        return "after the next run the file holds " + std::to_string(LiveRows(rows).size()) + " records, not the " +
               std::to_string(expected.size()) + " it stored";
    return std::string();
}

// Has to be called before StartEngine builds the structure, and with the same value for a file's
// writing and its checking.
void IndexTwoFields(bool two) { gTwoIndexes = two; }

// Undoes both the open and StartEngine, so the engine must be started again before the next file.
// Handles are disposed of before the state that holds them is reset, the segment count is used
// before the data-file state is cleared, and the cache area goes last. It calls no flush itself,
// so changes to be kept are flushed beforehand.
void CloseDataFile() {
    ReleaseIndexPageDirectory();
    ResetIndexState();
    ResetRollbackJournal();
    ResetRecordLocks();
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    ResetFlushState();
    if (gStructure.properties) TbxDisposeHandle(gStructure.properties);
    for (TableDescriptor& t : gStructure.tables) TbxDisposeHandle(t.definition);
    gStructure.properties = 0;
    ResetStructureState();
    FreeCacheArea();
}

} // namespace crash
