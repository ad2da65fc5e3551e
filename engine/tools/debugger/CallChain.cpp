/*
 * Records the interpreted calls in progress as one stack per process, and lets a caller borrow
 * another process's context for a while. A push saves the caller's locals in the entry below,
 * framing ties the top entry to the running code, and readers hand out copies of entries. To spare
 * allocations, a popped project-method reference stays in its slot for the next push or moves to a
 * short list of spares. Pushes, frames and pops work on the chain of gScheduler.currentRecord and
 * do nothing without one. AttachCallChainToProcess gives a process its chain, and
 * ResetProcessDebugState deletes it.
 */
#include "engine/core/CallChain.h"

#include "engine/db/TableContext.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/ResourceNames.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <new>

namespace {
// The project-method references a chain keeps for its next pushes.
constexpr size_t kKeptReferences = 16;
} // namespace

// Each call takes a reference and gives it back: defined before their
// callers in this file (their only ones), so that those make them inline.
inline MethodRef* CallChain::ProjectReference(int16_t index, bool asId) {
    // The caller owns the result either way. A spare leaves the list before it is handed out, so
    // no two entries can share it.
    if (spares_.empty()) return new ProjectMethodRef(index, asId);
    ProjectMethodRef* reference = spares_.back();
    spares_.pop_back();
    reference->Reset(index, asId);
    return reference;
}

// Takes ownership of the reference. Kind 1 is what makes the cast to ProjectMethodRef valid; other
// kinds, and a project reference that finds 16 spares already held, are deleted.
inline void CallChain::KeepSpare(MethodRef* reference) {
    if (reference && reference->kind == 1 && spares_.size() < kKeptReferences)
        spares_.push_back(static_cast<ProjectMethodRef*>(reference));
    else
        delete reference;
}

// Empties the slots between Count() and keptEnd, which hold the references of popped entries. With
// 3 entries and keptEnd at 5, slots 3 and 4 are handed to KeepSpare and set to null, so no
// reference has two owners.
void CallChain::ReleaseKept() {
    const int32_t end = keptEnd;
    keptEnd = 0;
    if (end <= Count()) return;
    CallChainItem* items = entries.Items();
    for (int32_t i = Count(); i < end; ++i) {
        KeepSpare(items[i].reference);
        items[i].reference = nullptr;
    }
}

namespace {
// The older entry keeps the locals it had while the new method runs.
inline void SaveOlderLocals(CallChainItem* items, int32_t older, Handle table, int16_t count) {
    // The first entry of a chain has no caller below it.
    if (older < 0) return;
    items[older].localsTable = table;
    items[older].localsCount = count;
}

inline void SaveOlderLocals(CallChainItem* items, int32_t older) {
    const ProcessRecord* p = gScheduler.currentRecord;
    SaveOlderLocals(items, older, p ? p->localVariableTable : 0, p ? p->localVariableCount : 0);
}
} // namespace

// Takes the slot just above the top if it still holds a kept reference, and returns null otherwise
// so that the caller appends instead. With 2 entries and keptEnd at 3, slot 2 is reused; with 3
// entries there is nothing left to reuse.
inline CallChainItem* CallChain::PushInPlace(int16_t index, bool asId, Handle olderTable, int16_t olderCount) {
    const int32_t older = Count() - 1;
    if (older + 1 >= keptEnd) return nullptr;
    ++sequence;
    CallChainItem* items = entries.Reclaim();
    CallChainItem& item = items[older + 1];
    // The cast holds because every slot from Count() up to keptEnd carries a reference of kind 1:
    // popping any other kind releases the kept ones.
    auto* reference = static_cast<ProjectMethodRef*>(item.reference);
    reference->Reset(index, asId);
    // The whole entry is blanked so that no code, line or locals of the earlier call remain. The
    // reference is held aside and put back, or it would be lost.
    item = CallChainItem{};
    item.reference = reference;
    SaveOlderLocals(items, older, olderTable, olderCount);
    return &item;
}

inline void CallChain::PopInPlace() {
    const int32_t n = Count();
    if (n == 0) return;
    PopInPlace(entries.Items()[n - 1]);
}

// The argument must be the last entry. Its slot is still read and written after PopItem, which
// lowers the count but leaves the bytes in place.
inline void CallChain::PopInPlace(CallChainItem& top) {
    const int32_t n = Count();
    MethodRef* reference = top.reference;
    entries.PopItem();
    ++sequence;
    if (reference && reference->kind == 1) {
        // keptEnd only rises here: popping from 5 entries down to 3 leaves it at 5, so the next
        // two project calls can both be pushed in place.
        if (keptEnd < n) keptEnd = n;
        return;
    }
    // This slot no longer has a reference. If keptEnd stayed above it, the next PushInPlace would
    // take it and call Reset through null.
    delete reference;
    top.reference = nullptr;
    // The references above are no longer next to the entries.
    ReleaseKept();
}

namespace {

constexpr FourCharCode kMethodCode = MakeFourCharCode("CCQZ");
constexpr int16_t kChainGrowStep = 10;

bool CompiledCodeRuns() { return CompiledCodeInstalled(); }

CallChainItem* Items(CallChain* chain) { return chain->entries.Items(); }

// The chain of a process record (none while compiled code runs).
CallChain* ChainOf(ProcessRecord* p) {
    return p && !CompiledCodeRuns() ? static_cast<CallChain*>(p->callChain) : nullptr;
}

// An engine dialog's process pushes entries without an identity.
bool InDialogContext() {
    const ProcessRecord* p = gScheduler.currentRecord;
    return p && p->inDialog;
}

// Every interpreted call pushes, frames, clears and pops an entry: these
// bodies are the file's own, so that the calls below make them inline.
inline void PushOnto(CallChain& chain, MethodRef* reference, Handle olderTable, int16_t olderCount) {
    // A new entry's slot must not hide a kept reference.
    if (chain.keptEnd > chain.Count()) chain.ReleaseKept();
    ++chain.sequence;
    // Counted before the append, so that older + 1 is the index of the new entry. The items are
    // fetched from Append itself because growing may move them.
    const int32_t older = chain.Count() - 1;
    CallChainItem* items = chain.entries.Append();
    // A failed append leaves no entry to own the reference, so it is deleted here. The caller's
    // entry, if there is one, still gets its locals saved.
    if (!items) {
        delete reference;
        if (older < 0) return;
        items = chain.entries.Items();
    } else {
        items[older + 1].reference = reference;
    }
    SaveOlderLocals(items, older, olderTable, olderCount);
}

inline void PushOnto(CallChain& chain, MethodRef* reference) {
    const ProcessRecord* p = gScheduler.currentRecord;
    PushOnto(chain, reference, p ? p->localVariableTable : 0, p ? p->localVariableCount : 0);
}

// Takes ownership of the reference in both cases, so callers can pass a new one and forget it.
void PushReference(MethodRef* reference) {
    if (CallChain* chain = ChainOf(gScheduler.currentRecord)) {
        PushOnto(*chain, reference);
    } else {
        delete reference;
    }
}

} // namespace

CallChainEntryList::CallChainEntryList() : HandleArray(int16_t(sizeof(CallChainItem)), kChainGrowStep, 0) {}

CallChainItem* CallChainEntryList::AppendGrowing() {
    const CallChainItem blank{};
    // A negative result from Add means failure and is passed on as null. Items() is asked for
    // after the Add, since growing may move the array.
    return Add(&blank) >= 0 ? Items() : nullptr;
}

CallChain::CallChain(ProcessRecord* owner) : owner(owner) {}

CallChain::~CallChain() {
    // Must come before the spares are deleted, because it moves kept references into that list.
    // The loop after that covers only the live entries.
    ReleaseKept();
    for (ProjectMethodRef* spare : spares_) delete spare;
    for (int32_t i = Count() - 1; i >= 0; --i) delete Items(this)[i].reference;
    entries.Clear();
    if (title) TbxDisposeHandle(title);
}

void CallChain::Push(MethodRef* reference) { PushOnto(*this, reference); }

void CallChain::Pop() { PopInPlace(); }

CallChain* CurrentCallChain() { return ChainOf(gScheduler.currentRecord); }

// --- Pushes ---

void PushMethodCall(int16_t method, int16_t asId) {
    ProcessRecord* p = gScheduler.currentRecord;
    CallChain* chain = ChainOf(p);
    if (!chain) return;
    const bool dialog = p->inDialog;
    const int16_t index = dialog ? 0 : method;
    const bool id = dialog ? false : asId != 0;
    // The kept slot is tried first because it needs neither an allocation nor an append. Failing
    // that, a spare or new reference goes through PushOnto.
    if (chain->PushInPlace(index, id, p->localVariableTable, p->localVariableCount)) return;
    if (MethodRef* reference = chain->ProjectReference(index, id)) PushOnto(*chain, reference);
}

void PushObjectMethodCall(int16_t table, int16_t formIndex) {
    // Tested before the reference is built, so that nothing is allocated just to be deleted when
    // the process has no chain. The other pushes below do the same.
    if (!CurrentCallChain()) return;
    PushReference(MethodRefKind3::ForFormIndex(table, InDialogContext() ? 0 : formIndex));
}

void PushFormObjectMethodCall(int16_t table, Handle code) {
    if (!CurrentCallChain()) return;
    PushReference(MethodRefKind3::ForCode(table, InDialogContext() ? Handle(0) : code));
}

void PushFormObjectEntryByNumber(int16_t table, int16_t formIndex, Handle formObject) {
    if (!CurrentCallChain()) return;
    PushReference(MethodRefKind2::ForFormIndex(table, InDialogContext() ? 0 : formIndex, formObject));
}

void PushAreaObjectMethodCall(int16_t table, Handle code, Handle formObject) {
    if (!CurrentCallChain()) return;
    PushReference(MethodRefKind2::ForCode(table, InDialogContext() ? Handle(0) : code, formObject));
}

void PushFormMethodCall(int16_t table) {
    if (!CurrentCallChain()) return;
    PushReference(new TableMethodRef(4, table));
}

void PushTableMethodCall(int16_t table) {
    if (!CurrentCallChain()) return;
    PushReference(new TableMethodRef(7, table));
}

void PushEngineMethodCall(int16_t number) {
    if (!CurrentCallChain()) return;
    PushReference(new MethodRefKind5(number));
}

void PushPluginCall(Handle code) {
    if (!CurrentCallChain()) return;
    PushReference(new CallChainMethodRef(6, code));
}

void PushEvaluationCall(Handle code) {
    if (!CurrentCallChain()) return;
    PushReference(new CallChainMethodRef(8, code));
}

void PopCallChain() {
    if (CallChain* chain = ChainOf(gScheduler.currentRecord)) chain->PopInPlace();
}

// --- The frame ---

namespace {

// Reads the locals and CurrentExecutionFrame as they are now, so both must already belong to the
// method being framed. The entry gets the sequence number from before the increase: at 12, the
// entry is stamped 12 and the chain goes on to 13.
inline void SetFrameOf(CallChain* chain, CallChainItem& top, const ProcessRecord* p, int16_t* runningLine) {
    top.code = CurrentExecutionFrame;
    top.sequence = chain->sequence;
    top.localsTable = p->localVariableTable;
    top.localsCount = p->localVariableCount;
    // Kept by address, so a reader sees the line move on as the method runs. The variable must
    // outlive the frame, until ClearCodeOf drops the pointer.
    top.lineState = runningLine;
    // The code's time stamp is read when the entry is first read.
    if (top.reference && CurrentExecutionFrame) {
        top.reference->value = CurrentExecutionFrame->methodNumber;
        top.reference->codeTimeStamp = 0;
    }
    ++chain->sequence;
}

inline void SetTopFrame(CallChain* chain, const ProcessRecord* p, int16_t* runningLine) {
    SetFrameOf(chain, chain->entries.Items()[chain->Count() - 1], p, runningLine);
}

// Once its code is null, the entry can no longer be found by frame: the searches below refuse a
// null frame and so cannot match it.
inline void ClearCodeOf(CallChain* chain, CallChainItem& top) {
    top.code = nullptr;
    top.lineState = nullptr;
    ++chain->sequence;
}

inline void ClearTopCode(CallChain* chain) { ClearCodeOf(chain, chain->entries.Items()[chain->Count() - 1]); }

} // namespace

void SetCallChainTopFrame(int16_t* runningLine) {
    ProcessRecord* p = gScheduler.currentRecord;
    CallChain* chain = ChainOf(p);
    // With an empty chain the top index would be -1.
    if (!chain || chain->Count() == 0) return;
    SetTopFrame(chain, p, runningLine);
}

void ClearCallChainTopCode(int16_t*) {
    CallChain* chain = ChainOf(gScheduler.currentRecord);
    if (!chain || chain->Count() == 0) return;
    ClearTopCode(chain);
}

// Pushes and frames in one step. The caller's locals come as arguments because the process record
// already holds those of the new method, which SetFrameOf stores in the new entry.
void PushMethodFrame(int16_t method, int16_t* runningLine, Handle callerTable, int16_t callerCount) {
    ProcessRecord* p = gScheduler.currentRecord;
    CallChain* chain = ChainOf(p);
    if (!chain) return;
    const int16_t index = p->inDialog ? 0 : method;
    // The entry pushed in place is framed where the push left it.
    if (CallChainItem* top = chain->PushInPlace(index, false, callerTable, callerCount)) {
        SetFrameOf(chain, *top, p, runningLine);
        return;
    }
    if (MethodRef* reference = chain->ProjectReference(index, false))
        PushOnto(*chain, reference, callerTable, callerCount);
    if (chain->Count() == 0) return;
    SetTopFrame(chain, p, runningLine);
}

void PopMethodFrame() {
    CallChain* chain = ChainOf(gScheduler.currentRecord);
    if (!chain || chain->Count() == 0) return;
    // Cleared and popped from one look at the entries.
    CallChainItem& top = chain->entries.Items()[chain->Count() - 1];
    ClearCodeOf(chain, top);
    chain->PopInPlace(top);
}

// --- Readers ---

bool GetCallChainEntry(CallChain* chain, int32_t index, CallChainItem* out) {
    *out = CallChainItem{};
    // A bad index leaves the blank entry in out. On success out is a copy, but its reference still
    // belongs to the chain and must not be deleted or used after the entry has gone.
    if (!chain || index < 0 || index >= chain->Count()) return false;
    // The item is used by reference across the calls below, so the array is locked to keep it from
    // moving.
    chain->entries.Lock();
    CallChainItem& item = Items(chain)[index];
    if (item.reference) {
        item.reference->Resolve();
        // The stamp is fetched once and then kept in the reference. Framing sets it back to zero,
        // which makes the next reader fetch it again.
        if (!item.reference->codeTimeStamp && item.reference->value)
            item.reference->codeTimeStamp = GetResourceTimeStamp(kMethodCode, item.reference->value, 0);
    }
    *out = item;
    chain->entries.Unlock();
    return true;
}

bool FindCallChainEntry(CallChain* chain, const ExecutionFrame* code, CallChainItem* out) {
    *out = CallChainItem{};
    // A null frame has to be refused, as it would match any entry whose code has been cleared.
    if (!chain || !code) return false;
    for (int32_t i = 0; i < chain->Count(); ++i)
        if (Items(chain)[i].code == code) return GetCallChainEntry(chain, i, out);
    return false;
}

bool GetCallChainEntryLocals(CallChain* chain, const ExecutionFrame* code, Handle* table, int16_t* count) {
    *table = 0;
    *count = 0;
    if (!chain || !code) return false;
    const int32_t n = chain->Count();
    // Searched from the top, so if several entries had the same frame the newest would answer.
    for (int32_t i = n - 1; i >= 0; --i) {
        const CallChainItem& item = Items(chain)[i];
        if (item.code != code) continue;
        // The top entry's locals may have changed since it was framed, so they are read live from
        // the owning process. Older entries use what was saved when the next one was pushed.
        if (i == n - 1) {
            const ProcessRecord* p = chain->owner;
            *table = p ? p->localVariableTable : 0;
            *count = p ? p->localVariableCount : 0;
        } else {
            *table = item.localsTable;
            *count = item.localsCount;
        }
        break;
    }
    // False also when the entry was found but has no locals table.
    return *table != 0;
}

void GetCallChainTitle(CallChain* chain, uint8_t* out, int16_t maximum) {
    out[0] = 0;
    if (!chain || !chain->title || maximum < 1 || TbxGetHandleSize(chain->title) < 1) return;
    uint8_t text[256] = {0};
    const int32_t held = std::min<int32_t>(TbxGetHandleSize(chain->title), 256);
    std::memcpy(text, TbxDeref(chain->title), size_t(held));
    // The stored length may exceed what the handle holds. A handle of 10 bytes that claims 40
    // characters is cut to 9, one byte being the length itself.
    text[0] = uint8_t(std::min<int32_t>(text[0], held - 1));
    CopyPString(text, out, maximum);
}

int32_t GetMemberArrayCount(HandleArray* holder) { return holder ? holder->GetCount() : 0; }

// --- Process hooks ---

void AttachCallChainToProcess(ProcessRecord* record) {
    if (!record) return;
    // Counted up here and down again in ResetProcessDebugState, so the two calls belong in pairs
    // for each process.
    if (DebuggerState* state = GetDebuggerState()) ++state->processCount;
    // An earlier chain is deleted, so the field must be null or point to a live chain on entry.
    delete static_cast<CallChain*>(record->callChain);
    record->callChain = new CallChain(record);
    record->debuggerWindow = nullptr;
    record->parkedDebuggerWindow = nullptr;
    record->debuggerResources[0] = record->debuggerResources[1] = 0;
}

void ResetProcessDebugState(ProcessRecord* record) {
    if (!record) return;
    if (DebuggerState* state = GetDebuggerState(); state && state->processCount > 0) --state->processCount;
    record->debuggerRequest = 0;
    // The window that goes is the ending process's own, whichever process
    // runs at this moment.
    ProcessRecord* running = gScheduler.currentRecord;
    gScheduler.currentRecord = record;
    ShowPendingDebugWindow(record->debuggerWindow);
    gScheduler.currentRecord = running;
    if (record->parkedDebuggerWindow) {
        CloseDebuggerWindow(record->parkedDebuggerWindow);
        record->parkedDebuggerWindow = nullptr;
    }
    for (Handle& h : record->debuggerResources) {
        if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
        h = 0;
    }
    // Set to null after the delete, so that later pushes find no chain and a new attach does not
    // delete it twice.
    delete static_cast<CallChain*>(record->callChain);
    record->callChain = nullptr;
}

// --- Borrowing another process's context ---

ProcessContextScope::ProcessContextScope(int16_t processNumber) {
    ProcessEntry* entry = ProcessEntryAt(processNumber);
    ProcessRecord* record = GetProcessRecord(processNumber);
    // If any of these checks fails, the scope stays inactive: nothing is switched, and the
    // destructor has nothing to undo.
    if (!entry || !entry->inUse || !record || record->released || !record->inUse || !record->tableContexts) return;
    active_ = true;
    record_ = record;
    // For the current process the globals are already right, so only the yield flag and the switch
    // lock change.
    if (processNumber != CurrentProcessNumber) {
        switched_ = true;
        savedTableContext_ = CommandTableContext;
        CommandTableContext = static_cast<CommandTableContextRecord*>(GetProcessTableContext(processNumber));
        savedRecord_ = gScheduler.currentRecord;
        gScheduler.currentRecord = record;
        savedFrame_ = CurrentExecutionFrame;
        CurrentExecutionFrame = static_cast<ExecutionFrame*>(entry->globals.executionFrame);
        savedContexts_ = CurrentTableContexts;
        CurrentTableContexts = record->tableContexts;
        savedVariables_ = gVariables.activeTable;
        savedVariableCount_ = gVariables.activeCount;
        // A process in an engine dialog lends the variables it had before it.
        gVariables.activeTable = record->inDialog ? record->heldVariableTable : entry->globals.variableTable;
        gVariables.activeCount = record->inDialog ? record->heldVariableCount : entry->globals.variableCount;
    }
    // The earlier value is kept rather than assumed to be 0. With two nested scopes on one
    // process, the inner one puts back 1 and the outer one's hold lasts.
    savedNoYield_ = record->noYield;
    record->noYield = 1;
    AdjustSwitchLock(0, 0);
}

ProcessContextScope::~ProcessContextScope() {
    // Undoes the constructor's steps in reverse, the switch lock first. The globals are given back
    // only if they were switched, since otherwise the saved values were never filled in.
    if (!active_) return;
    AdjustSwitchLock(0, 1);
    // Written through record_, the borrowed process's own record, because gScheduler.currentRecord
    // is put back only further down.
    record_->noYield = savedNoYield_;
    if (!switched_) return;
    gVariables.activeTable = savedVariables_;
    gVariables.activeCount = savedVariableCount_;
    CurrentTableContexts = static_cast<TableContext**>(savedContexts_);
    CurrentExecutionFrame = savedFrame_;
    gScheduler.currentRecord = savedRecord_;
    CommandTableContext = static_cast<CommandTableContextRecord*>(savedTableContext_);
}
