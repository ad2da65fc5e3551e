// The operations on processes by number: pausing, delays and waits, the
// state code, timing, menu lists, users and the borrowed window context.
#include "engine/db/CurrentRecords.h"
#include "engine/services/Progress.h"
#include "engine/services/MenuBars.h"
#include "engine/db/Records.h"
#include "engine/db/TableContext.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/process/ProcessGlobals.h"
#include "engine/db/Users.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/core/Errors.h"
#include "platform/screen/TickClock.h"

namespace {

// An unused number and one with no entry both give null, so callers need a single test.
ProcessEntry* LiveEntry(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->inUse ? e : nullptr;
}

// The entry of the process that runs now (null on the main stack).
ProcessEntry* RunningProcessEntry() {
    // insideProcess stays set while a process's main-stack call is being served, so
    // mainCallRunning has to be tested as well.
    return gScheduler.insideProcess && !gScheduler.mainCallRunning ? ProcessEntryAt(CurrentProcessNumber) : nullptr;
}

} // namespace

// Sets a mark and switches nothing: a process that pauses itself runs on until it next switches
// out.
void PauseProcess(int16_t n) {
    if (ProcessEntry* e = ProcessEntryAt(n)) e->paused = 1;
}

void ResumeProcess(int16_t n) {
    // The sign serves as a flag: ResumeProcess(4) clears both the pause and the delay of process
    // 4, while ResumeProcess(-4) clears its pause and leaves the delay standing.
    bool keepDelay = n < 0;
    ProcessEntry* e = ProcessEntryAt(keepDelay ? int16_t(-n) : n);
    if (!e) return;
    e->paused = 0;
    if (!keepDelay) e->delay = 0;
}

void DelayProcess(int16_t n, int32_t ticks) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return;
    e->delay = uint32_t(ticks);
    // A delay is a length plus the tick it counts from, so a new length needs a new start.
    e->delayStart = TbxTickCount();
}

// Stores nothing on the main stack or inside a main-stack call. The entry keeps the address, not
// the value, so the counter must stay valid until the wait is cleared.
void SetProcessWaitCounter(int32_t* counter) {
    if (ProcessEntry* e = RunningProcessEntry()) e->waitCounter = counter;
}

// As with the counter, the address is kept; SetProcessWaitWordValue later writes through it.
void SetProcessWaitWord(int16_t* word) {
    if (ProcessEntry* e = RunningProcessEntry()) e->waitWord = word;
}

// Writes through the address the process registered. A non-null word must be that same address,
// which keeps a caller from ending a wait on some other word; null accepts whichever is
// registered. False means nothing was written.
bool SetProcessWaitWordValue(int16_t n, int16_t value, int16_t* word) {
    ProcessEntry* e = LiveEntry(n);
    if (!e || !e->waitWord || (word && e->waitWord != word)) return false;
    *e->waitWord = value;
    return true;
}

// Forgets the address and leaves the word's value alone; SetProcessWaitWordValue then returns
// false for this process.
void ClearProcessWaitWord(int16_t n) {
    if (ProcessEntry* e = LiveEntry(n)) e->waitWord = nullptr;
}

void ClearProcessWaitCounter(int16_t n) {
    if (ProcessEntry* e = LiveEntry(n)) e->waitCounter = nullptr;
}

// The first match wins, so the order of the tests is part of the result: a paused process that
// also has a delay reports 5, not 1. No entry gives -100 and an unused one -1.
int32_t GetProcessState(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return -100;
    if (!e->inUse) return -1;
    if (e->paused) return 5;
    if (e->waitingForEvent) return e->hidden ? 6 : 2;
    if (e->waitCounter) return 3;
    if (e->waitWord) return 4;
    // Tests the stored length alone; whether the delay has already run out is not looked at.
    if (e->delay) return 1;
    // Being hidden is not enough for 6 here: without modal nesting the process reports 0.
    if (e->hidden && e->modalNesting > 0) return 6;
    return 0;
}

bool IsProcessHidden(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->hidden;
}

// The value in count on entry selects the mode: -1 leaves it alone, -2 reads the time since the
// last read without resetting it, anything else reads and resets. With 30 ticks since the last
// read and 200 in total, passing 0 yields 30, passing 0 again yields 0, and both calls return 200.
// A turn still running is in neither figure, as both grow at the switch out.
int32_t GetProcessTime(int16_t n, int32_t* count) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return 0;
    if (count && *count != -1) {
        bool keep = *count == -2;
        *count = int32_t(e->runTimeSinceRead);
        if (!keep) e->runTimeSinceRead = 0;
    }
    return int32_t(e->totalRunTime);
}

uint32_t GetProcessDelayStart(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e ? e->delayStart : 0;
}

// An entry not in use gives 0 without its record being looked up.
int32_t GetProcessExtraValue1(int16_t n) {
    ProcessEntry* e = LiveEntry(n);
    ProcessRecord* r = e ? GetProcessRecord(n) : nullptr;
    return r ? r->serialNumber : 0;
}

int32_t GetProcessExtraValue2(int16_t n) {
    ProcessEntry* e = LiveEntry(n);
    ProcessRecord* r = e ? GetProcessRecord(n) : nullptr;
    return r ? r->processKind : 0;
}

void SetProcessEntryFlag(int16_t n, int16_t value) {
    // Clamps to 0 or 1: -3 is stored as 0 and 7 as 1.
    if (ProcessEntry* e = ProcessEntryAt(n)) e->everyOtherStep = value < 0 ? 0 : value > 1 ? 1 : value;
}

int16_t GetProcessEntryFlag(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e ? e->everyOtherStep : 0;
}

// Takes effect when the process is next entered with a fresh slice, which lasts 16 times this
// value in milliseconds: 10 gives 160.
void SetProcessSlice(int16_t n, int32_t slice) {
    if (ProcessEntry* e = ProcessEntryAt(n)) e->slice = slice;
}

void SetProcessRunStart(int16_t n, uint32_t tick) {
    if (ProcessEntry* e = ProcessEntryAt(n)) e->runStart = tick;
}

Handle GetProcessMenuList(int16_t n) {
    // While a process runs, its list is the current one; the entry holds what the last save put
    // there.
    if (n == CurrentProcessNumber && RunningProcessEntry()) return GetCurrentMenuList();
    ProcessEntry* e = ProcessEntryAt(n);
    return e ? e->globals.menuList : 0;
}

// A negative number does not store the handle: SetProcessMenuList(-3, h) marks the list of process
// 3 as fixed, and a zero handle removes the mark. SaveProcessGlobals leaves a fixed list in the
// entry untouched.
void SetProcessMenuList(int16_t n, Handle menuList) {
    if (n < 0) {
        if (ProcessEntry* e = ProcessEntryAt(int16_t(-n))) e->globals.menuListFixed = menuList != 0;
        return;
    }
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return;
    e->globals.menuList = menuList;
    // Without this, the next save would copy the old current list back over the entry.
    if (n == CurrentProcessNumber && RunningProcessEntry()) SetCurrentMenuList(menuList);
}

// Reads the entry even for the running process, so the answer is as old as its last save.
void* GetProcessCompiledBlock(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e ? e->globals.compiledProcessBlock : nullptr;
}

void* GetProcessTableContext(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e ? e->globals.commandTableContext : nullptr;
}

void GetProcessUserInfo(int16_t n, int16_t* user, uint8_t* allRights, Handle* groupsA, Handle* groupsB) {
    ProcessEntry* e = ProcessEntryAt(n);
    // The outputs stay as the caller set them when there is no entry.
    if (!e) return;
    bool running = n == CurrentProcessNumber && RunningProcessEntry();
    int16_t u = running ? CurrentUser : e->globals.user;
    if (user) *user = u;
    if (allRights) *allRights = ComputeAllRightsFlag(u);
    // The handles themselves are handed out, not copies, so they remain the process's.
    if (groupsA) *groupsA = running ? MembershipBits : e->globals.groupSets[0];
    if (groupsB) *groupsB = running ? SecondMembershipBits : e->globals.groupSets[1];
}

// IsCurrentUserInGroup answers for the user in the globals, so another process's user, groups,
// rights and record are put there for the call and the former ones put back after it.
bool IsProcessUserInGroup(int16_t group, int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return false;
    int16_t savedUser = CurrentUser;
    Handle savedGroups[2] = {MembershipBits, SecondMembershipBits};
    uint8_t savedRights = AllRightsFlag;
    ProcessRecord* savedRecord = gScheduler.currentRecord;
    // The running process's state is already in the globals, and its entry may be out of date.
    if (!(n == CurrentProcessNumber && RunningProcessEntry())) {
        CurrentUser = e->globals.user;
        MembershipBits = e->globals.groupSets[0];
        SecondMembershipBits = e->globals.groupSets[1];
        AllRightsFlag = ComputeAllRightsFlag(e->globals.user);
        gScheduler.currentRecord = e->globals.processRecord;
    }
    bool inGroup = IsCurrentUserInGroup(group);
    CurrentUser = savedUser;
    MembershipBits = savedGroups[0];
    SecondMembershipBits = savedGroups[1];
    AllRightsFlag = savedRights;
    gScheduler.currentRecord = savedRecord;
    return inGroup;
}

void ResetProcessErrorState(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    if (!e) return;
    // For the running process the globals must be cleared, since the next save overwrites the
    // entry; for another one the entry must be, since its next restore loads from there.
    if (n == CurrentProcessNumber && RunningProcessEntry()) {
        RecordStatus = 0;
        gResources.ResourceManagerError = 0;
        gUtil.LastToolboxError = 0;
        InterruptedFlag = 0;
        DataErrorFlag = 0;
        LastError = 0;
        return;
    }
    ProcessGlobalSlots& s = e->globals;
    s.recordStatus = 0;
    s.resourceError = 0;
    s.memoryError = 0;
    s.interrupted = 0;
    s.dataError = 0;
    s.lastError = 0;
}

void* GetProcessFormContext(int16_t n) {
    ProcessEntry* e = LiveEntry(n);
    ProcessRecord* r = e ? GetProcessRecord(n) : nullptr;
    // A record that has been released, or is not in use, yields no context even if the pointer is
    // still set.
    return r && r->inUse && !r->released ? r->defaultFormContext : nullptr;
}

// Must be paired with LeaveWindowProcessContext on the same holder. The five globals are stored
// before the owner is looked up, so leaving works even when the window has no live process and
// borrowed stays 0.
void EnterWindowProcessContext(WindowProcessContext* holder, void* window) {
    holder->record = gScheduler.currentRecord;
    holder->memoryError = gUtil.LastToolboxError;
    holder->compiledArgument = CompiledArgumentWord;
    holder->processNumber = CurrentProcessNumber;
    holder->tableContexts = CurrentTableContexts;
    holder->borrowed = 0;
    int16_t owner = GetWindowProcess(window);
    ProcessEntry* e = LiveEntry(owner);
    if (!e) return;
    holder->borrowed = owner;
    CurrentProcessNumber = owner;
    // The running process's own state is in the globals, not its entry.
    if (owner == holder->processNumber && RunningProcessEntry()) return;
    gScheduler.currentRecord = e->globals.processRecord;
    gUtil.LastToolboxError = e->globals.memoryError;
    CompiledArgumentWord = e->globals.compiledArgument;
    CurrentTableContexts = e->globals.tableContexts;
}

void LeaveWindowProcessContext(WindowProcessContext* holder) {
    // CurrentProcessNumber is still the owner's here, so this repeats the test made on entering:
    // where nothing was loaded from the entry, nothing is written back to it.
    if (holder->borrowed && !(holder->borrowed == holder->processNumber && RunningProcessEntry())) {
        if (ProcessEntry* e = ProcessEntryAt(holder->borrowed)) {
            // What the borrowed stretch changed belongs to the owner and goes to its entry before
            // the caller's values return.
            e->globals.processRecord = gScheduler.currentRecord;
            e->globals.memoryError = gUtil.LastToolboxError;
            e->globals.compiledArgument = CompiledArgumentWord;
            e->globals.tableContexts = CurrentTableContexts;
        }
    }
    gScheduler.currentRecord = holder->record;
    gUtil.LastToolboxError = holder->memoryError;
    CompiledArgumentWord = holder->compiledArgument;
    CurrentProcessNumber = holder->processNumber;
    CurrentTableContexts = static_cast<TableContext**>(holder->tableContexts);
}
