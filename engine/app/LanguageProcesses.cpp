#include "engine/forms/model/RecordLists.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/MenuBars.h"
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MainLoop.h"

#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/commands/Channels.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/Reports.h"
#include "engine/web/WebContexts.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleArray.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Bodies that clear their record's start-pending flag themselves once they
// have started (a web connection only when its request is taken, the
// capturing processes after their first turn), so that a waiting creator is
// held until then. Any other body releases its creator as it begins.
std::vector<ProcessBody>& SelfReportingBodies() {
    static std::vector<ProcessBody> bodies{LanguageProcessBody, EventProcessBody, DevicePollProcessBody};
    return bodies;
}

bool ReportsItsOwnStart(ProcessBody body) {
    const auto& bodies = SelfReportingBodies();
    return std::find(bodies.begin(), bodies.end(), body) != bodies.end();
}

ProcessBody gCreatedBody = nullptr;
// The menu list the created process starts with, when it takes its
// creator's.
bool gCreatedTakesMenuList = false;
Handle gCreatedMenuList = 0;

// What every created process runs: the body, then the release of its record.
void RunCreatedBody() {
    ProcessBody body = gCreatedBody;
    gCreatedBody = nullptr;
    // The scheduler keeps, for each process, the menu list current when it
    // switches out: made current before the body's first statement, the
    // creator's list is the one the new process keeps, wherever the launch
    // itself ran (a process's launch runs on the main stack, after the
    // creator switched out).
    if (gCreatedTakesMenuList) SetCurrentMenuList(gCreatedMenuList);
    gCreatedTakesMenuList = false;
    gCreatedMenuList = 0;
    ProcessRecord* record = CurrentProcessRecord();
    if (record && !ReportsItsOwnStart(body)) record->starting = 0;
    body();
    if (record) ReleaseProcessState(record->recordNumber);
    EndCurrentProcess();
}

void InitialiseRecord(ProcessRecord* record, const uint8_t* name) {
    record->inUse = 1;
    uint8_t length = name ? (name[0] > 30 ? 30 : name[0]) : 0;
    record->name[0] = length;
    if (length) std::memcpy(record->name + 1, name + 1, length);
    record->serialNumber = ++gScheduler.serialCounter;
    record->processKind = kDefaultProcessKind;
    record->explorer = 1;
    record->transactionFileEnd = -1;
    record->elementIndex = -1;
    record->secondElementIndex = -1;
    record->lastFoundIndex = -1;
    for (int b = 0; b < 256; ++b) record->channelInputMap[b] = record->channelOutputMap[b] = uint8_t(b);
}

// The stack the new process gets and the engine's working room must both
// be there: a 100000-byte relocatable block and a fixed block of the stack
// plus 10000 bytes, given back at once.
bool MemoryBearsStack(int32_t stackSize) {
    Handle room = TbxNewHandle(100000);
    if (!room) return false;
    Ptr stack = TbxNewPtr((stackSize & ~3) + 10000);
    TbxDisposeHandle(room);
    if (!stack) return false;
    TbxDisposePtr(stack);
    return true;
}

// Takes back the last slot of the list, which this creation added.
void RemoveAddedSlot(int16_t slot) {
    if (slot != gScheduler.recordCount) return;
    --gScheduler.recordCount;
    if (gScheduler.recordList)
        TbxSetHandleSize(gScheduler.recordList, int32_t(gScheduler.recordCount) * int32_t(sizeof(ProcessRecord*)));
}

// Frees a list display record with the nested records of its subtable
// fields.
void DisposeListDisplayRecord(Handle record, int depth) {
    if (!record) return;
    const int32_t entries = (TbxGetHandleSize(record) - kListRecordHeaderSize) / kListRecordEntrySize;
    for (int32_t f = 0; depth < 32 && f < entries; ++f) {
        Handle nested;
        std::memcpy(&nested, TbxDeref(record) + kListRecordHeaderSize + kListRecordEntrySize * f + kListEntryRecord, 4);
        DisposeListDisplayRecord(nested, depth + 1);
    }
    TbxDisposeHandle(record);
}

// A handle a context owns: a cache block goes back to the cache while the
// cache area lives (with the area gone its blocks went with it).
void DisposeContextHandle(Handle h, bool cacheAlive) {
    if (!h) return;
    if (!IsCacheHandle(h)) TbxDisposeHandle(h);
    else if (cacheAlive) CacheRelease(h);
}

} // namespace

void ReleaseTableContexts(ProcessRecord* record, bool databaseOpen) {
    TableContext** contexts = record ? record->tableContexts : nullptr;
    if (!contexts) return;
    if (databaseOpen) {
        // The tables give up what the process holds in them: its current
        // records, selections, highlight bitmaps and record locks.
        ProcessRecord* callerRecord = gScheduler.currentRecord;
        TableContext** callerContexts = CurrentTableContexts;
        gScheduler.currentRecord = record;
        CurrentTableContexts = contexts;
        for (int16_t t = 1; t <= GetTableCount() && t <= kTableContextSlots; ++t) {
            if (!contexts[t - 1]) continue;
            UnloadCurrentRecord(t);
            ResizeSelection(t, 0);
            FreeHighlightBitmaps(t);
            ReleaseProcessLocksOfTable(t, record->recordNumber);
        }
        gScheduler.currentRecord = callerRecord;
        CurrentTableContexts = callerContexts == contexts ? nullptr : callerContexts;
    } else if (CurrentTableContexts == contexts) {
        CurrentTableContexts = nullptr;
    }
    for (int t = 0; t < kTableContextSlots; ++t) {
        TableContext* context = contexts[t];
        if (!context) continue;
        DisposeContextHandle(context->list, databaseOpen);
        DisposeContextHandle(context->orderList, databaseOpen);
        DisposeContextHandle(context->lastQuery[0], databaseOpen);
        DisposeContextHandle(context->lastQuery[1], databaseOpen);
        DisposeContextHandle(context->recordStack, databaseOpen);
        DisposeContextHandle(context->oldLabelRecord, databaseOpen);
        DisposeReportDocument(context->rememberedReport);
        DisposeListDisplayRecord(context->listRecord, 0);
        delete context;
    }
    delete[] contexts;
    record->tableContexts = nullptr;
}

void SetUpTableContexts(int16_t first) {
    ProcessRecord* record = CurrentProcessRecord();
    TableContext** contexts = record ? record->tableContexts : CurrentTableContexts;
    if (!contexts) {
        contexts = new (std::nothrow) TableContext*[kTableContextSlots]();
        if (!contexts) {
            gUtil.LastToolboxError = memFullErr;
            return;
        }
        if (record) record->tableContexts = contexts;
        first = 0;
    }
    CurrentTableContexts = contexts;
    CreateTableContexts(first);
}

void CreateTableContexts(int16_t n) {
    if (!CurrentTableContexts) return;
    for (int16_t t = int16_t(n + 1); t <= GetTableCount() && t <= kTableContextSlots; ++t) {
        if (CurrentTableContexts[t - 1]) continue;
        TableContext* context = new (std::nothrow) TableContext{};
        if (!context) {
            gUtil.LastToolboxError = memFullErr;
            return;
        }
        context->list = CacheAllocate(0, 3);
        context->identityPrefix = -1;
        context->recordNumber = -1;
        context->dataAddress = -1;
        context->fastAccess = 1;
        const TableDescriptor* descriptor = GetTableDescriptor(t);
        context->indexUseThreshold = descriptor->indexUseThreshold;
        context->secondSetting = descriptor->secondSetting;
        context->thirdSetting = descriptor->thirdSetting;
        uint8_t name[32];
        GetTableName(t, name);
        context->listRecord = NewListDisplayRecord(descriptor->definition, name);
        // A table's list record keeps the first word of the table's
        // structure properties entry (its definition's id); the settings
        // resources of the table's fields are named by it.
        const int32_t entry = kPropertiesHeaderSize + kPropertiesEntrySize * (t - 1);
        if (context->listRecord && gStructure.properties && TbxGetHandleSize(gStructure.properties) >= entry + 2)
            std::memcpy(TbxDeref(context->listRecord) + kListRecordWord, TbxDeref(gStructure.properties) + entry, 2);
        CurrentTableContexts[t - 1] = context;
    }
}

Handle NewListDisplayRecord(Handle definition, const uint8_t* title) {
    int16_t fields = definition ? FieldCountOf(definition) : 0;
    Handle record = NewHandleChecked(kListRecordHeaderSize + kListRecordEntrySize * fields);
    if (!record) return 0;
    std::memset(TbxDeref(record), 0, size_t(TbxGetHandleSize(record)));
    std::memcpy(TbxDeref(record) + kListRecordDefinition, &definition, 4);
    CopyPString(title, TbxDeref(record) + kListRecordTitle, 32);
    if (definition) SyncTableListRecord(record, definition, title, -1);
    return record;
}

int16_t LiveLanguageProcesses = 0;

namespace {

// What the creator had current: the new record is built and launched in
// between.
struct CreatorGlobals {
    ProcessRecord* record = gScheduler.currentRecord;
    TableContext** contexts = CurrentTableContexts;
    ExecutionFrame* frame = CurrentExecutionFrame;
    int32_t stackReserveReduction = StackReserveReduction;
    int16_t command = CommandNumber;
    TypedValue* resultSlot = CommandResultSlot;
    int16_t extraWord = CommandExtraWord;
    Handle menuList = GetCurrentMenuList();
    // A copy of the menu bar when the creation shows the engine's menu
    // meanwhile.
    Handle menuBar = 0;

    void Restore() {
        gScheduler.currentRecord = record;
        CurrentTableContexts = contexts;
        CurrentExecutionFrame = frame;
        StackReserveReduction = stackReserveReduction;
        CommandNumber = command;
        CommandResultSlot = resultSlot;
        CommandExtraWord = extraWord;
        SetCurrentMenuList(menuList);
        if (menuBar) {
            TbxSetMenuBar(menuBar);
            TbxDisposeHandle(menuBar);
            menuBar = 0;
        }
    }
};

// The handles the record got when it was initialised; a refused launch
// gives them back.
void FreeCreationHandles(ProcessRecord* record) {
    ReleaseTableContexts(record, gDatabase.databaseOpened != 0);
    if (record->methodCallFrame) TbxDisposeHandle(record->methodCallFrame);
    record->methodCallFrame = 0;
}

int16_t CreateProcess(ProcessBody body, int16_t waitOption, int32_t stackSize, const uint8_t* name,
                      int16_t launchOption, CreatorGlobals& creator) {
    bool noWait = waitOption < 0;
    int16_t slice = int16_t(noWait ? -waitOption : waitOption);
    bool negativeStack = stackSize < 0;
    if (negativeStack) stackSize = -stackSize;
    // An ended record is reused, except the one the creator still has
    // current (the main loop after a process ended): that record is given
    // back to the creator when the creation ends, so it must outlive it.
    int16_t slot = 0;
    for (int16_t r = ProcessRecordCount(); r >= 1 && !slot; --r)
        if (ProcessRecord* old = ProcessRecordAt(r);
            old && old->released && !old->inUse && old != creator.record && old != CurrentProcessRecord())
            slot = r;
    auto* record = new (std::nothrow) ProcessRecord();
    if (!record) {
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    ProcessRecord* old = slot ? ProcessRecordAt(slot) : nullptr;
    bool added = !slot;
    if (added) slot = int16_t(ProcessRecordCount() + 1);
    if (!SetProcessRecordAt(slot, record)) {
        delete record;
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    delete old;
    record->inUse = 1;
    if (body != kRunningProcessBody && !MemoryBearsStack(stackSize)) {
        // The slot stays ended for the next creation, or goes when added here.
        record->inUse = 0;
        record->released = 1;
        if (added) {
            RemoveAddedSlot(slot);
            delete record;
        }
        gUtil.LastToolboxError = memFullErr;
        return 0;
    }
    ++LiveLanguageProcesses;
    InitialiseRecord(record, name);
    record->negativeStackSize = negativeStack;
    // With a database open the process starts with a context for every
    // table: a process made after the open (the exit method's, a menu's)
    // works on the data as the start-up process does.
    gScheduler.currentRecord = record;
    CurrentTableContexts = nullptr;
    if (gDatabase.databaseOpened) SetUpTableContexts(0);
    // Everything counts as modified for a new process.
    ResizeModifiedFieldMasks(record);
    // The new process starts from the engine's own menu; the creator's bar
    // comes back when the creation ends.
    if (LiveLanguageProcesses > 1 && gEngineMenus.applicationMenu) {
        creator.menuBar = TbxGetMenuBar();
        TbxClearMenuBar();
        TbxInsertMenu(gEngineMenus.applicationMenu, 0);
    }
    record->methodCallFrame = NewHandleChecked(kMethodCallFrameSize);
    if (record->methodCallFrame) {
        std::memset(TbxDeref(record->methodCallFrame), 0, kMethodCallFrameSize);
        TbxLockHandle(record->methodCallFrame);
    }
    AttachCallChainToProcess(record);
    BroadcastPluginSelector(kPluginProcessCreated, 0, slot);
    if (body == kRunningProcessBody) {
        record->processNumber = GetCurrentProcessNumber();
        return slot;
    }
    record->starting = noWait ? 0 : 1;
    int32_t serial = record->serialNumber;
    gCreatedBody = body;
    // Beside the start-up and flush processes, a process starts with the
    // menu list of its creator, which keeps its own.
    gCreatedTakesMenuList = LiveLanguageProcesses > 2;
    gCreatedMenuList = creator.menuList;
    int16_t n = LaunchProcess(RunCreatedBody, slice, stackSize, uint8_t(launchOption));
    gCreatedTakesMenuList = false;
    gCreatedMenuList = 0;
    if (n < 1) {
        FreeCreationHandles(record);
        record->inUse = 0;
        record->released = 1;
        --LiveLanguageProcesses;
        return 0;
    }
    // While the creator yields, the new process may end and its slot be
    // taken by yet another creation, which frees this record: it is read
    // only while the slot still holds it.
    auto same = [&] { return ProcessRecordAt(slot) == record && record->serialNumber == serial; };
    if (same() && record->inUse) record->processNumber = n;
    while (same() && !noWait && record->starting && record->inUse && !record->released) YieldProcess();
    if (same() && record->startFailed) return 0;
    return slot;
}

} // namespace

void SetBodyReportsItsStart(ProcessBody body) {
    if (!ReportsItsOwnStart(body)) SelfReportingBodies().push_back(body);
}

int16_t CreateLanguageProcess(ProcessBody body, int16_t waitOption, int32_t stackSize, const uint8_t* name,
                              int16_t launchOption) {
    // The caller is marked while it builds the record, and no window update
    // reaches another process before the record is whole.
    ProcessRecord* caller = CurrentProcessNumber ? CurrentProcessRecord() : nullptr;
    if (caller) caller->creatingProcess = 1;
    // A method process a web context creates serves a second browser window.
    if (body == LanguageProcessBody && !gProcessHandOver.webConnection)
        gProcessHandOver.webContextNumber = PrepareApplicationWebContext();
    ++gScheduler.switchLock;
    CreatorGlobals creator;
    int16_t slot = CreateProcess(body, waitOption, stackSize, name, launchOption, creator);
    creator.Restore();
    --gScheduler.switchLock;
    if (caller) caller->creatingProcess = 0;
    return slot;
}

void ReleaseProcessState(int16_t number) {
    if (number < 0) {
        if (ProcessRecord* own = CurrentProcessRecord()) ReleaseProcessState(own->recordNumber);
        MarkProcessClosingAndYield();
        return;
    }
    ProcessRecord* record = ProcessRecordAt(number);
    if (!record || record->released) return;
    // Nothing may name the ending process any more; the record counts as
    // ended at once, so a release reached again while this one yields
    // (closing its windows) finds nothing to do.
    if (record->processNumber > 0 && gScheduler.frontProcess == record->processNumber) gScheduler.frontProcess = 0;
    record->released = 1;
    ProcessRecord* current = gScheduler.currentRecord;
    TableContext** contexts = CurrentTableContexts;
    gScheduler.currentRecord = record;
    CurrentTableContexts = record->tableContexts;
    if (PrintJobOwner == number || PrintJobOwner == -number) EndPrintJob();
    if (record->inTransaction) CancelTransaction();
    ReleaseProcessNamedFlags(number);
    FreeNamedStateOf(record);
    ReleaseProcessDragState(record);
    BroadcastPluginSelector(kPluginProcessReleased, 0, number);
    CloseProcessChannel(record);
    // Its language windows, from the top level down.
    record->windowLevelGuard = 0;
    if (!record->currentLanguageWindow && record->windowLevelCount > 0)
        record->currentLanguageWindow = TbxDerefAs<WindowLevelEntry>(record->windowLevels)[record->windowLevelCount - 1].window;
    CloseProcessWindowsToLevel(1);
    if (record->windowLevels) TbxDisposeHandle(record->windowLevels);
    record->windowLevels = 0;
    record->windowLevelCount = 0;
    // At the program's end the menus and the debugger go as a whole; a
    // process ending while the program goes on gives its menu bars back
    // and the bar shown is redrawn without them.
    if (!gMainLoop.quitRequested) {
        ShowPendingDebugWindow(record->currentLanguageWindow);
        ReleaseProcessMenus();
        ScheduleMenuBarUpdate();
    }
    gScheduler.currentRecord = current;
    CurrentTableContexts = contexts;
    ReleaseTableContexts(record, gDatabase.databaseOpened != 0);
    DisposeVariableTable(&record->variableTable, &record->variableCount);
    // What the process kept for its own calls goes with it: its queue of
    // deferred calls, its trigger stack, its modified-field marks and its
    // method-call frame.
    delete record->callQueue;
    record->callQueue = nullptr;
    DisposeModifiedFieldMasks(record);
    record->entryLevel = 0;
    for (Handle* owned : {&record->triggerStack, &record->methodCallFrame}) {
        if (*owned) TbxDisposeHandle(*owned);
        *owned = 0;
    }
    record->triggerDepth = 0;
    ResetProcessDebugState(record);
    record->inUse = 0;
    if (LiveLanguageProcesses > 0) --LiveLanguageProcesses;
}

void SetProcessKind(int16_t recordNumber, int32_t kind) {
    if (recordNumber <= 0) return;
    ProcessRecord* record = ProcessRecordAt(recordNumber);
    if (record && !record->released) record->processKind = kind;
}

int32_t GetStackSizeSetting(int16_t id) {
    Handle setting = GetResource(0x5153544B /* 'QSTK' */, id, 1);
    if (!setting || TbxGetHandleSize(setting) < 4) return 40000;
    int32_t size;
    std::memcpy(&size, TbxDeref(setting), 4);
    return size;
}

int16_t FindProcessByName(const uint8_t* name) {
    int16_t found = 0;
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) {
        ProcessRecord* record = ProcessRecordAt(r);
        if (record && record->inUse && !record->released && CompareVariableNames(record->name, name) == 0)
            found = r;
    }
    return found;
}

void DisposeProcessRecord(ProcessRecord* record) {
    if (!record) return;
    if (record->inUse && !record->released && LiveLanguageProcesses > 0) --LiveLanguageProcesses;
    ReleaseTableContexts(record, false);
    if (record->variableCount >= 0) DisposeVariableTable(&record->variableTable, &record->variableCount);
    if (record->methodCallFrame) TbxDisposeHandle(record->methodCallFrame);
    delete static_cast<CallChain*>(record->callChain);
    DisposeModifiedFieldMasks(record);
    if (record->printAccumulations) TbxDisposeHandle(record->printAccumulations);
    if (record->printSummaries) TbxDisposeHandle(record->printSummaries);
    // The last index search's result stays with the process until its next search.
    if (record->foundRecords) TbxDisposeHandle(record->foundRecords);
    delete record;
}

void DisposePointer(Ptr block) { TbxDisposePtr(block); }
