// The call chain: every language process keeps the stack of the methods it
// runs, newest last. Whatever runs a method (the interpreter's calls, form
// and object methods, triggers, database methods, web requests, plug-in
// calls, explorer evaluations) pushes an entry first and, after the method
// returned, pops it and calls ShowPendingDebugWindow. RunMethodWithFrame
// tells the newest entry its call record (the method's ExecutionFrame)
// before the body and clears it afterwards. While compiled code runs (the
// compiled-code manager's callback is installed) every push, pop and frame
// call does nothing at all.
//
// The debugger's window and lists, the process viewer and the runtime
// explorer read the chain: its entries, the name of each method, the local
// variables of each running method.
#pragma once

#include "engine/util/memory/HandleArray.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Memory.h"

#include <vector>

class MethodRef;
class ProjectMethodRef;
struct ExecutionFrame;
struct ProcessRecord;

// One entry, copied out whole by the readers. code: the running method's
// call record (null until the method starts and after it ends); sequence:
// the chain's sequence number when the frame was set; localsTable and
// localsCount: the caller's local variables, saved when a newer entry is
// pushed (the newest entry's are the process's current ones); reference:
// the entry's method (owned; null when it could not be made); lineState: the
// running line's address while the frame is set.
struct CallChainItem {
    ExecutionFrame* code;
    int32_t sequence;
    Handle localsTable;
    int16_t localsCount;
    MethodRef* reference;
    int16_t* lineState;
};

// The entries, oldest first (element size sizeof(CallChainItem), grows by
// 10). Every method call pushes one, sets and clears its frame and pops it,
// so those reach the block directly instead of through the general array's
// virtual calls.
class CallChainEntryList : public HandleArray {
public:
    CallChainEntryList();
    int32_t Size() const { return count; }
    // The entries' address: good until the list next grows.
    // Every call reads it twice: a live block is read from its entry here.
    CallChainItem* Items() {
        if (const tbxmem::Slot* s = tbxmem::LiveSlot(elements)) return reinterpret_cast<CallChainItem*>(s->data);
        return reinterpret_cast<CallChainItem*>(TbxDeref(elements));
    }
    // Appends a cleared entry and answers the entries' address; null (and
    // nothing added) when the block cannot grow.
    CallChainItem* Append() {
        if (count >= capacity) return AppendGrowing();
        CallChainItem* items = Items();
        items[count++] = CallChainItem{};
        return items;
    }
    using HandleArray::Append;
    void PopItem() {
        if (count > 0) --count;
    }
    // The entries' address after taking back the slot just past the last
    // entry as it stands (the caller fills it); only below the capacity.
    CallChainItem* Reclaim() {
        ++count;
        return Items();
    }

private:
    CallChainItem* AppendGrowing();
};

class CallChain : public RootObject {
public:
    explicit CallChain(ProcessRecord* owner);
    ~CallChain() override;

    CallChainEntryList entries;
    // Raised by every push, pop, frame set and code clearing, so that a
    // reader sees that the chain changed; it only grows.
    int32_t sequence = 0;
    // The reason the debugger window shows (a PString handle), or none.
    Handle title = 0;
    ProcessRecord* owner;
    // The least stack space reported while the debugger had processes (-1
    // none yet).
    int32_t lowestStack = -1;

    int32_t Count() const { return entries.Size(); }
    // Appends an entry holding the reference (which it then owns); the
    // process's current locals are saved in the entry below it first.
    void Push(MethodRef* reference);
    // Removes the newest entry and destroys its reference (a project
    // method's is kept for the next push: a call costs no allocation).
    void Pop();
    // A project method's reference for a push: a kept one made anew, or a
    // new one. (Used by the chain's own pushes only, which make it inline.)
    inline MethodRef* ProjectReference(int16_t index, bool asId);
    // A popped entry's reference: a project method's is kept for the next
    // push, any other destroyed. (Used by the chain's own pops only.)
    inline void KeepSpare(MethodRef* reference);
    // A project method's push into the slot just past the newest entry,
    // whose popped reference still lies there: false (nothing done) when
    // there is none.
    // olderTable and olderCount: the locals the entry below keeps.
    // Answers the entry pushed.
    inline CallChainItem* PushInPlace(int16_t index, bool asId, Handle olderTable, int16_t olderCount);
    // The pop of the newest entry; a project method's reference stays in
    // its slot for the next push at that depth.
    inline void PopInPlace();
    // The same, given the newest entry as the caller just read it.
    inline void PopInPlace(CallChainItem& top);

    // The slots from the entry count up to this one (below the capacity)
    // still hold the project-method references of entries popped from
    // them: a call in a loop pushes and pops the same slot, and finds its
    // reference there.
    int32_t keptEnd = 0;
    // Gives the references kept above the entries to the spares.
    void ReleaseKept();

private:
    std::vector<ProjectMethodRef*> spares_;
};

// The chain of the running process (null when none, or while compiled code
// runs).
CallChain* CurrentCallChain();

// --- Pushes (each does nothing while compiled code runs) ---
// A project method by its index in the method table, or by its code id with
// asId. An engine dialog's process pushes entries without an identity.
void PushMethodCall(int16_t method, int16_t asId);
// The form method of a table's form, by form index.
void PushObjectMethodCall(int16_t table, int16_t formIndex);
// The form method of a loaded form, by its code (object list) handle.
void PushFormObjectMethodCall(int16_t table, Handle code);
// An object method, by form index or by the form's code handle.
void PushFormObjectEntryByNumber(int16_t table, int16_t formIndex, Handle formObject);
void PushAreaObjectMethodCall(int16_t table, Handle code, Handle formObject);
// The table's method run for a form event, and as a trigger.
void PushFormMethodCall(int16_t table);
void PushTableMethodCall(int16_t table);
// Database method n (1 the start-up method).
void PushEngineMethodCall(int16_t number);
// Code run for a plug-in, and an expression of the runtime explorer.
void PushPluginCall(Handle code);
void PushEvaluationCall(Handle code);
void PopCallChain();
// An interpreted call of a project method, at the moment its frame is set:
// PushMethodCall(method, 0) made while the caller's locals (callerTable,
// callerCount) were current, then SetCallChainTopFrame(runningLine), in one
// step; PopMethodFrame is ClearCallChainTopCode then PopCallChain.
void PushMethodFrame(int16_t method, int16_t* runningLine, Handle callerTable, int16_t callerCount);
void PopMethodFrame();

// --- The frame of the newest entry (from RunMethodWithFrame) ---
// Fills the newest entry: its code := CurrentExecutionFrame, the locals and
// the running line's address; its reference takes the frame's method id and
// the code's time stamp. Nothing on an empty chain.
void SetCallChainTopFrame(int16_t* runningLine);
void ClearCallChainTopCode(int16_t* runningLine);

// --- Readers ---
// Entry index (0 the oldest): resolved and copied; false with a cleared item
// outside the chain.
bool GetCallChainEntry(CallChain* chain, int32_t index, CallChainItem* out);
// The entry whose code is `code`, searched from the oldest.
bool FindCallChainEntry(CallChain* chain, const ExecutionFrame* code, CallChainItem* out);
// The locals of the entry running `code`: the process's current ones for the
// newest entry, the saved ones for an older one; 0 and 0 when none. True
// when the table is not null.
bool GetCallChainEntryLocals(CallChain* chain, const ExecutionFrame* code, Handle* table, int16_t* count);
// The title, cut to maximum - 1 characters; empty without one.
void GetCallChainTitle(CallChain* chain, uint8_t* out, int16_t maximum);
// The element count of the array that begins a holder (the call chain's
// entries and the explorer's arrays).
int32_t GetMemberArrayCount(HandleArray* holder);

// --- Process hooks ---
// A new process gets its chain (one more process counted); its end and the
// database's close destroy it.
void AttachCallChainToProcess(ProcessRecord* record);
void ResetProcessDebugState(ProcessRecord* record);
// The stack space GetStackSpace found: the least kept while the debugger
// counts processes.
void NoteStackUseInCallChain(int32_t space);

// --- Borrowing another process's context ---
// For its life, makes process n's table context, process record, local frame,
// table contexts and variables current (for a process in an engine dialog,
// the variables it had before the dialog), sets the no-yield flag and holds
// the scheduler's switch lock; the destructor gives everything back. For a
// process that ended, or has no table contexts, nothing is switched and the
// scope is not active.
class ProcessContextScope : public RootObject {
public:
    explicit ProcessContextScope(int16_t processNumber);
    ~ProcessContextScope() override;
    bool IsActive() const { return active_; }

private:
    bool active_ = false;
    bool switched_ = false;
    ProcessRecord* record_ = nullptr;
    void* savedTableContext_ = nullptr;
    ProcessRecord* savedRecord_ = nullptr;
    ExecutionFrame* savedFrame_ = nullptr;
    void* savedContexts_ = nullptr;
    Handle savedVariables_ = 0;
    int16_t savedVariableCount_ = 0;
    uint8_t savedNoYield_ = 0;
};

// --- Start-up ---
// Runs the database's start-up method and then the user's ("StartProc" of
// the user record; never while the password module is in use). 2 when the
// password system is on and the user's start-up name was not empty, else 1;
// 0 when the database's start-up method is there but cannot be read (the
// open failed: nothing more runs).
int16_t RunStartupMethods();
