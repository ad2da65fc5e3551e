// Backup coordination: the two engine processes that bring the database to
// a quiet state for a backup component and hand it the open files.
#include "engine/services/Alerts.h"
#include "engine/db/Backup.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/LogFile.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Transactions.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/resources/StructureResources.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

BackupState gBackup;

// The flag kept with the transactions belongs to the same state and must not outlast it.
void ResetBackupState() {
    gBackup = BackupState{};
    gTransactions.backupInProgress = 0;
}

namespace {

constexpr int16_t kBackupStrings = 200;
constexpr int16_t kBackupProcessStackKind = 6;

bool Live(const ProcessRecord* r) { return r && r->inUse && !r->released; }

// Yields until no other process owns the data file. It does not take ownership, so a caller that
// waits for something else afterwards has to call it again.
void WaitForDataFileAccess() {
    int16_t me = GetCurrentProcessNumber();
    while (gDataFile.accessOwner != 0 && gDataFile.accessOwner != me) YieldProcess();
}

// The idle wait's limit in ticks, 0 for none.
uint32_t IdleTimeout() {
    Handle limit = TbxGet1Resource(MakeFourCharCode("BkTm"), 0);
    // A missing resource or one of another size means no limit. Otherwise its four bytes are read
    // high byte first: 0, 0, 14, 16 give 14 * 256 + 16 = 3600 ticks, one minute at sixty a second.
    if (!limit || TbxGetHandleSize(limit) != 4) return 0;
    const uint8_t* b = TbxDeref(limit);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Names carry their length in the first byte. A longer name is cut to the limit, so the target
// needs limit + 1 bytes.
void CopyName(uint8_t* out, const uint8_t* name, int limit) {
    int n = name[0] > limit ? limit : name[0];
    out[0] = uint8_t(n);
    std::memcpy(out + 1, name + 1, size_t(n));
}

int16_t FolderRef(const FSSpec& onDisk) {
    int16_t ref = 0;
    FSSpec copy = onDisk;
    int32_t folder = copy.parID;
    // Falls back to the volume's own reference when no folder reference can be had.
    return TbxGetFolderVolumeRef(copy.vRefNum, folder, &ref) == noErr ? ref : copy.vRefNum;
}

// Describes the open files to the component. Step 1 also passes the data file and structure
// references, which stay 0 for step 0.
void FillBlock(BackupBlock* block, uint8_t step) {
    std::memset(block, 0, sizeof(*block));
    const FSSpec& data = gDataFile.segment1Location;
    CopyName(block->dataFileName, data.name, 80);
    block->dataFolder = FolderRef(data);
    CopyName(block->structureName, gDatabase.structure.name, 80);
    block->structureFolder = FolderRef(gDatabase.structure);
    if (step == 1) {
        block->dataFileRef = DataFileRefNum;
        block->structureRef = StructureResourceRef;
        block->structureResRef = StructureToolboxRef();
    }
    block->step = step;
    // These two point at the live log state, while logRef holds the value of this moment. Without
    // an open log the name stays empty and the folder 0.
    block->logFileRef = &gLog.ref;
    block->logHeader = &gLog.header;
    block->logRef = gLog.ref;
    if (gLog.ref) CopyName(block->logName, gLog.location.name, 40);
    block->logFolder = gLog.ref ? FolderRef(gLog.location) : 0;
    // The block holds its own address, so it has to be used where it was filled; a copy would
    // still point at the first one.
    block->self = block;
    block->three = 3;
}

void StartBackupProcess(ProcessBody body) {
    uint8_t name[256];
    GetIndexedString(name, kBackupStrings, 3);
    int16_t slot =
        CreateLanguageProcess(body, -1, GetStackSizeSetting(kBackupProcessStackKind), name, 0);
    // processNumber stays 0 when no process could be made, so a later request is not turned away.
    if (slot == 0) return;
    gBackup.processNumber = slot;
    SetProcessKind(slot, -10);
}

} // namespace

void SetBackupCallback(BackupCallback callback) { gBackup.callback = callback; }

// Kind 1 starts the backup, kind 2 the work that follows it. Other kinds are ignored with 0, and
// -1 says that one of the two processes is still running.
int16_t PluginBackupRequest(int32_t kind) {
    if (kind != 1 && kind != 2) return 0;
    if (gBackup.processNumber != 0) return -1;
    StartBackupProcess(kind == 1 ? BackupProcessMain : BackupEndProcessMain);
    return 0;
}

// An index build counts as busy, and so does a live process from slot 4 up that is in a
// transaction or ending one.
bool AreOtherProcessesBusy() {
    if (gFlush.indexBuildProcess != 0) return true;
    for (int16_t slot = 4; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* r = ProcessRecordAt(slot);
        if (Live(r) && (r->inTransaction || r->transactionEnding)) return true;
    }
    return false;
}

namespace {

constexpr int16_t kWaitMessageItem = 4;
constexpr int16_t kWaitWindowProc = 1984;
constexpr int16_t kWaitWindowWidth = 300, kWaitWindowHeight = 70;

// The window that says the backup waits: 300 x 70, centred across the main
// window's area, its top 110 pixels above the area's bottom.
WindowPtr OpenWaitWindow() {
    Rect area{};
    GetMainWindowArea(&area);
    // In an area from 0 to 1024 across and 768 down, left is (1024 - 300) / 2 = 362 and the window
    // runs from 658 to 728.
    const int16_t left = int16_t((area.left + area.right - kWaitWindowWidth) / 2);
    const int16_t top = int16_t(area.bottom - 110);
    const Rect bounds{top, left, int16_t(top + kWaitWindowHeight), int16_t(left + kWaitWindowWidth)};
    static const uint8_t kNoTitle[] = {0};
    return NewWindowForProcess(&bounds, kNoTitle, 1, kWaitWindowProc, false, 0);
}

// Its update: the message in red, in the engine's standard font.
void DrawWaitMessage(WindowPtr window) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // The begin and end calls clear the window's update region; without them the same update event
    // would keep coming back. The port is saved and restored so that other drawing is not sent to
    // this window.
    TbxBeginUpdate(window);
    TbxSetPort(window);
    const EngineFontSettingsRecord* font = EngineFontSettings();
    TbxTextFont(font->font);
    TbxTextSize(font->size > 0 ? font->size : 12);
    TbxTextFace(0);
    TbxForeColor(kRedColor);
    uint8_t text[256];
    GetIndexedString(text, kBackupStrings, kWaitMessageItem);
    const Rect box{10, 10, 90, 280};
    DrawTextInBox(text + 1, text[0], &box, 0);
    TbxForeColor(kBlackColor);
    TbxEndUpdate(window);
    TbxSetPort(saved);
}

} // namespace

// Shows the window only if there is something to wait for. The result is asked for again at the
// end, so it holds for the moment after the flush and also tells a timeout from success.
bool WaitUntilProcessesIdle() {
    if (AreOtherProcessesBusy()) {
        uint32_t start = TbxTickCount();
        uint32_t limit = IdleTimeout();
        WindowPtr window = OpenWaitWindow();
        // Every wait gives the other processes their turn.
        for (;;) {
            ToolboxEvent event{};
            if (ProcessWaitNextEvent(-1, &event) && event.kind == kUpdateEvent && window &&
                TbxWindowFromReference(event.message) == window)
                DrawWaitMessage(window);
            // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to
            // 0x10 it is 32.
            if (limit && TbxTickCount() - start > limit) break;
            if (!AreOtherProcessesBusy()) break;
        }
        if (window) TbxDisposeWindow(window);
    }
    if (gTransactions.backupInProgress) FlushCacheNow();
    return !AreOtherProcessesBusy();
}

namespace {
// Carries the block to CallWithBlock, whose only argument is a number. It is set just before the
// callback and cleared after it, because the block lives on the caller's stack.
BackupBlock* gHandedBlock = nullptr;
void CallWithBlock(int32_t) {
    if (gBackup.callback && gHandedBlock) gBackup.callback(gHandedBlock->dataFileName);
}
} // namespace

void CallBackupPluginCallback(uint8_t*) {
    if (!gBackup.callback) return;
    CallWithResourceFile(0, CallWithBlock);
}

// Waits for quiet, pauses the processes that could disturb the copy, flushes, hands the files over
// and resumes what it paused. If the wait times out, all of that is skipped and only the state is
// reset.
void BackupProcessMain() {
    YieldProcess();
    gTransactions.backupInProgress = 1;
    gBackup.reported = 1;
    gBackup.waitingForIdle = 1;
    WaitForDataFileAccess();
    bool idle = WaitUntilProcessesIdle();
    gBackup.waitingForIdle = 0;
    if (idle) {
        // Waited for again, since another process may have taken the data file during the idle
        // wait.
        WaitForDataFileAccess();
        int16_t me = GetCurrentProcessNumber();
        for (int16_t n = 1; n <= ProcessCount(); ++n) {
            ProcessRecord* r = GetProcessRecord(n);
            if (!Live(r)) continue;
            // Old marks are cleared on every live process, so the loop at the end resumes only
            // those paused in this run.
            r->pausedByBackup = 0;
            if (n == me) continue;
            if (r->processKind == 1 || r->processKind == 3 || r->processKind == 4) {
                PauseProcess(n);
                r->pausedByBackup = 1;
            }
        }
        // The copy must hold a completed flush: flush now, and hand over only
        // when no flush runs and no rollback journal is left.
        FlushCacheNow();
        if (!gFlush.flushing && !JournalSessionActive()) {
            BackupBlock block;
            FillBlock(&block, 1);
            gHandedBlock = &block;
            CallBackupPluginCallback(block.dataFileName);
            gHandedBlock = nullptr;
        }
        // Stands outside the flush test, so paused processes go on even when nothing was handed
        // over.
        for (int16_t n = 1; n <= ProcessCount(); ++n) {
            ProcessRecord* r = GetProcessRecord(n);
            if (!Live(r) || !r->pausedByBackup) continue;
            r->pausedByBackup = 0;
            ResumeProcess(int16_t(-n));
        }
    }
    gTransactions.backupInProgress = 0;
    gBackup.reported = 0;
    // Cleared last; until then PluginBackupRequest refuses a new request.
    gBackup.processNumber = 0;
}

// Switches the log to a new file once the processes are idle and gives the previous one to the
// component. Each way out sets processNumber back to 0, without which no further backup could be
// requested.
void BackupEndProcessMain() {
    for (int i = 0; i < 5; ++i) YieldProcess();
    if (!IsLogFileOpen()) {
        uint8_t text[256];
        GetIndexedString(text, kBackupStrings, 5);
        ShowAlert(text);
        YieldProcess();
        gBackup.processNumber = 0;
        return;
    }
    gBackup.waitingForIdle = 1;
    if (!WaitUntilProcessesIdle()) {
        gBackup.waitingForIdle = 0;
        gBackup.processNumber = 0;
        return;
    }
    int16_t previous = 0;
    int16_t failure = RotateLogFile(&previous);
    gBackup.waitingForIdle = 0;
    if (failure == 0) {
        BackupBlock block;
        FillBlock(&block, 0);
        // FillBlock entered the log that is open now; the component is to get the one that
        // RotateLogFile handed back.
        block.logRef = previous;
        gHandedBlock = &block;
        CallBackupPluginCallback(block.dataFileName);
        gHandedBlock = nullptr;
        // The component is done with the previous log: nothing writes to it
        // any more unless it stayed the open log.
        if (previous && previous != gLog.ref) TbxFSClose(previous);
    } else {
        YieldProcess();
    }
    gBackup.processNumber = 0;
}
