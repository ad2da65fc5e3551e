// The process family of the callback entry: language processes created and
// steered for plug-ins and for the framework, waits and yields, the event
// method and its data, the scheduler's trap patches, the plug-in event-hook
// list, the backup flags and the first form of the backup control.
//
// Processes are named by their slot numbers (the place of their record in
// the process list, the user process being 1); a request that hands a
// number to the scheduler converts it to the scheduler's own number first.
#include "engine/services/Alerts.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Selectors.h"
#include "engine/services/Printing.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/db/Backup.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/LogFile.h"
#include "engine/db/Transactions.h"
#include "engine/core/EventMethod.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/MainLoop.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Scheduler.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Events.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kBackupRunning = -9959;
constexpr int16_t kBackupEnding = -9962;
constexpr int16_t kNoLogFile = -4;
constexpr int16_t kInTransaction = -2;
constexpr int16_t kOutOfStack = -9996;
// The kind of the processes plug-ins and the framework create.
constexpr int32_t kPluginProcessKind = -9;

// --- Slot numbers and scheduler numbers ---

// The scheduler's number of the live process in a slot, 0 when none.
int16_t SchedulerNumberOfSlot(int32_t slot) {
    if (slot < 1 || slot > INT16_MAX) return 0;
    const ProcessRecord* record = ProcessRecordAt(int16_t(slot));
    return record && record->inUse && !record->released ? record->processNumber : int16_t(0);
}

// The slot of a scheduler number, 0 when none.
int16_t SlotOfSchedulerNumber(int16_t number) {
    const ProcessRecord* record = number > 0 ? GetProcessRecord(number) : nullptr;
    return record ? record->recordNumber : int16_t(0);
}

// --- New processes ---

// The routine a new process runs, read by its body as it starts (a body
// begins before the creation returns, so no second creation comes between).
EngineProcessRoutine gStartingRoutine = nullptr;

void PluginProcessBody() {
    EngineProcessRoutine routine = gStartingRoutine;
    gStartingRoutine = nullptr;
    if (routine) routine();
}

void NewProcess(EngineCallbackBlock* block) {
    auto routine = reinterpret_cast<EngineProcessRoutine>(block->handle.GetPointer());
    if (!routine) {
        block->result = -1;
        return;
    }
    uint8_t name[32] = {0};
    name[0] = std::min<uint8_t>(block->alphaValue[0], 31);
    std::memcpy(name + 1, block->alphaValue + 1, name[0]);
    int32_t stack = block->long3.Get();
    stack = stack < 0 ? -stack : stack;
    gStartingRoutine = routine;
    int16_t slot = CreateLanguageProcess(PluginProcessBody, -1, std::max<int32_t>(stack, 40000), name, 0);
    gStartingRoutine = nullptr;
    if (slot == 0) {
        block->result = -108;
        return;
    }
    SetProcessKind(slot, kPluginProcessKind);
    block->long1.Set(slot);
}

// --- The plug-in event-hook list ---

uint64_t SlotBits(const EngineSlot& slot) {
    uint64_t bits;
    std::memcpy(&bits, slot.bytes, 8);
    return bits;
}

void AddEventHook(EngineCallbackBlock* block) {
    auto& hooks = GetPluginHostState().eventHooks;
    hooks.insert(hooks.begin(), PluginEventHook{SlotBits(block->handle), block->long1.Get()});
}

void RemoveEventHook(EngineCallbackBlock* block) {
    auto& hooks = GetPluginHostState().eventHooks;
    const uint64_t key = SlotBits(block->handle);
    auto found = std::find_if(hooks.begin(), hooks.end(), [&](const PluginEventHook& hook) { return hook.key == key; });
    if (found != hooks.end()) hooks.erase(found);
}

// --- Backup ---

bool BackupEnding() { return gBackup.processNumber != 0 && GetPluginHostState().backupKind == 2; }
bool BackupRunning() {
    return GetPluginHostState().backupRunning || (gBackup.processNumber != 0 && !BackupEnding());
}

void BackupRequest(EngineCallbackBlock* block) {
    int32_t kind = block->long1.Get();
    int16_t answer = PluginBackupRequest(kind);
    if (answer == 0 && (kind == 1 || kind == 2)) GetPluginHostState().backupKind = uint8_t(kind);
    block->result = answer;
}

// Pauses every live process but the caller, noting which were paused
// already; ResumeAfterBackup undoes it.
void PauseForBackup() {
    const int16_t self = GetCurrentProcessNumber();
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* record = ProcessRecordAt(slot);
        int16_t number = SchedulerNumberOfSlot(slot);
        if (!record || !number || number == self) continue;
        record->pausedByBackup = GetProcessState(number) == 5 ? 1 : 0;
        PauseProcess(number);
    }
}

void ResumeAfterBackup() {
    const int16_t self = GetCurrentProcessNumber();
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) {
        ProcessRecord* record = ProcessRecordAt(slot);
        int16_t number = SchedulerNumberOfSlot(slot);
        if (!record || !number || number == self) continue;
        if (!record->pausedByBackup) ResumeProcess(int16_t(-number));
        record->pausedByBackup = 0;
    }
    GetPluginHostState().backupRunning = 0;
}

// The parameter record handed to the backup routine of selector 123.
struct BackupRoutineRecord {
    int32_t action;
    int16_t logFileRef;
    uint8_t logFileName[64];
};

void BackupControl(int16_t selector, EngineCallbackBlock* block) {
    if (BackupRunning()) {
        block->result = kBackupRunning;
        return;
    }
    if (BackupEnding()) {
        block->result = kBackupEnding;
        return;
    }
    block->result = 0;
    block->long4 = 0;
    if (selector == 123) {
        block->long2.Set(0);
        block->long3.Set(0);
    }
    const int32_t action = block->long1.Get();
    if (action == 1 && !IsLogFileOpen()) {
        block->result = kNoLogFile;
        return;
    }
    block->long4 = 1;
    if (InTransaction()) {
        TbxSysBeep(1);
        block->result = kInTransaction;
        return;
    }
    if (selector != 123) {
        // The form that leaves the processes paused for a backup process
        // of its own is not offered: nothing was paused.
        block->result = -1;
        return;
    }
    GetPluginHostState().backupRunning = 1;
    PauseForBackup();
    FlushCacheNow();
    BackupRoutineRecord record{};
    record.action = action;
    if (action == 1) {
        int16_t previous = 0;
        int16_t failure = RotateLogFile(&previous);
        if (failure != 0) {
            block->result = failure;
            ResumeAfterBackup();
            return;
        }
        record.logFileRef = previous;
    }
    record.logFileRef = record.logFileRef ? record.logFileRef : gLog.ref;
    if (auto routine = reinterpret_cast<void (*)(BackupRoutineRecord*)>(block->handle.GetPointer()))
        routine(&record);
    ResumeAfterBackup();
}

// --- Processes by number ---

void ProcessOperation(int16_t selector, EngineCallbackBlock* block) {
    const int16_t number = SchedulerNumberOfSlot(block->long1.Get());
    switch (selector) {
    case 87:
        if (number) PauseProcess(number);
        break;
    case 88:
        if (number) ResumeProcess(number);
        break;
    case 89:
        if (number) DelayProcess(number, block->long2.Get());
        break;
    case 97:
        if (number) BringProcessToFront(number);
        break;
    case 94: {
        if (!number) return;
        const ProcessRecord* record = ProcessRecordAt(int16_t(block->long1.Get()));
        uint8_t n = std::min<uint8_t>(record->name[0], 80);
        block->alphaValue[0] = n;
        std::memcpy(block->alphaValue + 1, record->name + 1, n);
        if (auto* state = static_cast<int16_t*>(block->long2.GetPointer())) *state = int16_t(GetProcessState(number));
        int32_t count = -2;
        block->long3.Set(GetProcessTime(number, &count));
        break;
    }
    case 414: {
        int32_t slot = block->long1.Get() == 0 ? CurrentOwnerNumber() : block->long1.Get();
        int16_t scheduler = SchedulerNumberOfSlot(slot);
        block->flagA = scheduler ? uint8_t(GetProcessState(scheduler)) : 0;
        break;
    }
    }
}

void WindowProcess(EngineCallbackBlock* block) {
    if (block->handle.GetPointer() == nullptr)
        block->handle.SetPointer(block->long2.Get() == 0 ? FindFrontVisibleWindow() : FindFrontProcessWindow());
    void* window = block->handle.GetPointer();
    block->long1.Set(window ? SlotOfSchedulerNumber(GetWindowProcess(window)) : 0);
}

void StackCheck(EngineCallbackBlock* block) {
    int32_t free = GetStackSpace();
    block->long2.Set(free);
    int32_t need = block->long1.Get();
    if (need > 0 && free < need) {
        ShowFatalErrorWindow();
        block->result = kOutOfStack;
    }
}

} // namespace

void HandleProcessSelector(int16_t selector, EngineCallbackBlock* block) {
    switch (selector) {
    case 21: AddEventHook(block); break;
    case 22: RemoveEventHook(block); break;
    case 24:
    case 25:
        // Addresses into the running process's record (the areas are ours).
        if (ProcessRecord* record = CurrentProcessRecord())
            block->handle.SetPointer(selector == 24 ? static_cast<void*>(&record->progressState)
                                                    : static_cast<void*>(&record->name));
        else block->handle.SetPointer(nullptr);
        break;
    case 85: case 158: NewProcess(block); break;
    case 86:
        // Only a language process can end; on the main stack nothing does.
        if (!CurrentProcessNumber || !CurrentProcessRecord()) {
            block->result = -1;
            break;
        }
        ReleaseProcessState(CurrentOwnerNumber());
        EndCurrentProcess();
    case 87: case 88: case 89: case 94: case 97: case 414: ProcessOperation(selector, block); break;
    case 90: WindowProcess(block); break;
    case 91: block->long1.Set(CurrentOwnerNumber()); break;
    case 92: SetWindowOwnerProcess(block->handle.GetPointer(), SchedulerNumberOfSlot(block->long1.Get())); break;
    case 93: SwitchIfSliceElapsed(); break;
    case 95: block->long1.Set(LiveLanguageProcesses); block->long2.Set(ProcessCount()); break;
    case 122: YieldProcess(); break;
    case 123: case 138: BackupControl(selector, block); break;
    case 139: ResumeAfterBackup(); break;
    case 140: GetPluginHostState().backupPause = 0; break;
    case 141: GetPluginHostState().backupPause = 1; break;
    case 143: PointEventTrapsAtEngine(); break;
    case 144: PointEventTrapsAtSaved(); break;
    case 147:
        RemoveToolboxPatch();
        RemoveTrapPatches();
        break;
    case 148:
        InstallToolboxPatch();
        InstallTrapPatches();
        YieldProcess();
        break;
    case 149: block->long1.Set(gBackup.processNumber != 0 ? 1 : 0); break;
    case 160: BackupRequest(block); break;
    case 165:
        if (auto* event = static_cast<const ToolboxEvent*>(block->handle.GetPointer()))
            if (int16_t number = SchedulerNumberOfSlot(block->long1.Get())) PostEventToProcess(event, number);
        break;
    case 181: SetEventMethod(reinterpret_cast<EventMethodProc>(block->handle.GetPointer())); break;
    case 182: block->handle.SetPointer(reinterpret_cast<void*>(GetEventMethod())); break;
    case 183: SetEventCallbackData(block->handle.Get()); break;
    case 184: block->handle.Set(GetEventCallbackData()); break;
    case 255: StackCheck(block); break;
    case 361: {
        auto* event = static_cast<ToolboxEvent*>(block->handle.GetPointer());
        if (!event) {
            block->result = -1;
            return;
        }
        // `long2` is the wait in ticks. A framework process sends its kind
        // there: a plain one (0) waits until an event comes, a variant (2)
        // two ticks at most, which is what its event loop relies on.
        block->long4 = GetProcessEvent(int16_t(block->long1.Get()), event, block->long2.Get(),
                                       (block->long3.Get() & 0xFF) != 0);
        break;
    }
    case 57:
        if (ProcessRecord* process = CurrentProcessRecord()) process->progressState[0] = block->long1.Get() == 0 ? 1 : 0;
        break;
    case 142:
    case 152: {
        // A new log file of that name beside the data file (142) or in the
        // default folder of the volume in `long1` (152).
        uint8_t name[256];
        name[0] = block->text[0];
        std::memcpy(name + 1, block->text + 1, name[0]);
        if (name[0] == 0) {
            block->result = -1;
            break;
        }
        StopLogFile();
        block->result = selector == 142 ? SelectLogFile(name) : SelectLogFileIn(int16_t(block->long1.Get()), 0, name);
        break;
    }
    case 124:
        block->long4 = gLog.ref;
        block->result = RenewLogFile();
        break;
    case 137: {
        // The log's place and reference by address, for plug-ins that write
        // beside it; its name cut to 40 characters.
        block->handle.SetPointer(&gLog.location);
        block->long1.SetPointer(&gLog.ref);
        const uint8_t length = std::min<uint8_t>(gLog.location.name[0], 40);
        block->text[0] = length;
        std::memcpy(block->text + 1, gLog.location.name + 1, length);
        break;
    }
    case 132: block->long1.Set(DesignWindowProcess(block->handle.GetPointer())); break;
    case 133:
        // The design process cannot wait for itself.
        if (RequestDesignWindowStop(block->handle.GetPointer()) && !IsDesignProcessRunning())
            while (IsDesignWindowStopPending(block->handle.GetPointer())) YieldProcess();
        break;
    case 135: {
        const int32_t slot = block->long1.Get();
        if (slot == -1 || SchedulerNumberOfSlot(slot) != 0) RequestFormCall(int16_t(slot));
        break;
    }
    case 136:
        gMainLoop.quitRequested = 1;
        QuitEngine(1);
        ShutdownScheduler();
        QuitApplication();
    case 70: ++PrintNestingCount; break;
    case 71: if (PrintNestingCount > 0) --PrintNestingCount; break;
    case 72: block->long1.Set(PrintNestingCount); break;
    default: RefuseEngineSelector(selector, block); break;
    }
}
