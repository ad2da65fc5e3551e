// Services of the debugger and runtime explorer that the language runtime
// calls before they exist. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Records the stack space left (as GetStackSpace reports it) in the running
// process's call chain.
void NoteStackUseInCallChain(int32_t bytes);
// The stack space noted last (tests).
int32_t LastNotedStackUse();

// The trace hook the runtime error dialog's "bTrace" calls.
void DebuggerTraceHook();
// The call chain around a process's methods: an entry for a method call
// (method number, flag); the running line's address and the frame noted in
// the newest entry; its code cleared when the method ends.
void PushMethodCall(int16_t method, int16_t flag);
void SetCallChainTopFrame(int16_t* lineNumber);
void ClearCallChainTopCode(int16_t* lineNumber);
// Deals with the debugger window pending for the current process.
void ShowPendingDebugWindow(void* window);

struct ExecutionFrame;
// An entry of a process's call chain: the code it runs, its method's frame
// (null once the method has returned) and its local variables.
struct CallChainEntry {
    Handle code;
    ExecutionFrame* frame;
    Handle localVariableTable;
    int16_t localVariableCount;
};
// The entry's local variable table and count and its frame.
void GetCallChainEntryLocals(const CallChainEntry* entry, Handle* table, int16_t* count, ExecutionFrame** frame);
// Pushes an entry of kind 8 (an evaluation of code for the explorer) on the
// current process's call chain; PopCallChain removes the newest entry.
void PushEvaluationCall(Handle code);
// Pushes an entry of kind 6 (a plug-in routine running code) on the current
// process's call chain.
void PushPluginCall(Handle code);
void PopCallChain();
// The number of entries the pushes above left on the chain (tests).
int16_t TestCallChainDepth();

// The runtime explorer's timing switch: the scheduler keeps its timing
// statistics only while it is on.
extern uint8_t ExplorerTimingOn;

// Releases the debugger's memory when memory runs short; the bytes freed.
int32_t DebuggerReleaseMemory();
// Pushes a call-chain entry for a table's trigger method.
void PushTableMethodCall(int16_t table, int16_t event);
// The debugger's trace entry that a command asks for (kind, flag).
void TraceStub(int16_t kind, int16_t flag);
// Unless the process is in the debugger, drops its pending debugger request.
void CancelDebuggerRequest();

// Tells the debugger that a database was opened.
void DebuggerOpenDatabase();

// Opens the runtime explorer (the design user's key chord).
void OpenRuntimeExplorer();
// Tells the debugger the database closes (1: while processes still run, 0:
// after they ended), and forgets the runtime explorer's window and object.
void DebuggerQuit(int16_t stage);
void ResetRuntimeExplorer();
// A new process gets the debugger's call chain; its end resets what the
// debugger kept about it.
struct ProcessRecord;
void AttachCallChainToProcess(ProcessRecord* record);
void ResetProcessDebugState(ProcessRecord* record);

// Set while the debugger may neither save nor load breakpoints; the process
// context menu is not offered then either.
extern uint8_t BreakpointStorageLocked;

// Creates the engine-wide debugger object at start-up.
void CreateDebuggerObject();

// Tell the debugger that form number (the record form) or the code blocks of
// a companion resource were loaded.
void DebuggerNoteFormLoaded(int16_t number, Handle form);
void DebuggerNoteFormResourceLoaded(uint8_t flag, void* process, int16_t number, Handle blocks);

// --- Disposal notes (small runtime helpers) ---
// Tell the debugger that a handle list or a form object chain it may still
// reference is about to be disposed.
void DebuggerNoteHandleListDisposed(Handle list);
void DebuggerNoteCodeDisposed(Handle code);

// The call-chain entries of the methods a form runs: an object method (by
// object list or by form index), a table method, a form method (by form
// index or by object list).
void PushAreaObjectMethodCall(int16_t table, Handle objects, Handle object);
void PushFormObjectEntryByNumber(int16_t table, int16_t formIndex, Handle object);
void PushFormMethodCall(int16_t table);
void PushObjectMethodCall(int16_t table, int16_t formIndex);
void PushFormObjectMethodCall(int16_t table, Handle objects);

// --- The method shown in the code list, and the breakpoint list ---
// A method of the call chain as the debugger's code list shows it: its lines
// (a handle of 32-bit code handles, one per statement, line 1 first), the
// number of its last line, its running line (0 none) and its text area.
struct DebuggerMethod {
    Handle lines = 0;
    int16_t lastLine = 0;
    int16_t currentLine = 0;
    Rect textRect{};
};
// One breakpoint: its id (above 0), the method and line it stops at, its
// enabled flag, name and condition code (0 none).
struct Breakpoint {
    int32_t id = 0;
    const DebuggerMethod* method = nullptr;
    int16_t line = 0;
    uint8_t enabled = 1;
    uint8_t name[32] = {0};
    Handle condition = 0;
    int16_t stop = 1;
};
// Adds a breakpoint (stop set: it stops every time); its id.
int32_t AddBreakpoint(const DebuggerMethod* method, int16_t line, int16_t stop);
void RemoveBreakpoint(int32_t id);
// The breakpoint with the id, the n-th (1-based) or none.
Breakpoint* FindBreakpoint(int32_t id);
Breakpoint* GetBreakpointAt(int32_t n);
int32_t CountBreakpoints();
// The id of the breakpoint of a method's line, 0 none.
int32_t FindBreakpointAtLine(const DebuggerMethod* method, int16_t line);
// Runs the breakpoint dialog: true accepted.
bool EditBreakpoint(int32_t id);
// Tests: what the breakpoint dialog answers next, and forgetting every
// breakpoint.
void ScriptBreakpointDialog(bool accept);
void ClearBreakpoints();
// The call-chain entry that runs the method (none when it is not in the
// current process's chain), and the chain's last entry.
CallChainEntry* FindCallChainEntry(const DebuggerMethod* method);
const DebuggerMethod* GetLastCallChainMethod();
// Tests: makes the method the only one of the current call chain (null: none).
void SetCallChainMethod(const DebuggerMethod* method);
// A line of the runtime explorer's lists: the breakpoint it shows and its
// condition code.
struct ExplorerListItem {
    int32_t breakpoint = 0;
    Handle condition = 0;
};

// --- Borrowing another process's language state ---
// Makes the process record, the table contexts and the variable table of
// process n current for the life of the object, and puts the previous ones
// back when it ends; nothing is switched for an ended or unknown process
// (IsActive then answers false). Nothing may yield while it lives.
struct ProcessRecord;
struct TableContext;
class ProcessContextScope {
public:
    explicit ProcessContextScope(int16_t process);
    ~ProcessContextScope();
    ProcessContextScope(const ProcessContextScope&) = delete;
    ProcessContextScope& operator=(const ProcessContextScope&) = delete;
    bool IsActive() const { return active_; }

private:
    bool active_ = false;
    ProcessRecord* savedRecord_ = nullptr;
    TableContext** savedContexts_ = nullptr;
    ProcessRecord* borrowed_ = nullptr;
    uint8_t savedNoYield_ = 0;
};

// --- Reference nodes: what a name that comes from outside may stand for ---
// A node whose value is read and written: a process or interprocess
// variable (with at most two literal element indexes) or a field of a
// table's current record. GetValue gives a copy the caller disposes;
// SetValue stores a copy and answers whether it was stored.
struct TypedValue;
class ExplorerNode {
public:
    virtual ~ExplorerNode() = default;
    // The node type: 2 interprocess variable, 3 process variable, 9 field.
    virtual int32_t GetKind() const = 0;
    virtual void GetValue(TypedValue* value) = 0;
    virtual bool SetValue(const TypedValue* value) = 0;
};
// The strict factory for names taken from requests: takes the tokens over
// (and disposes them); a variable token alone or followed by one or two
// literal element indexes, or a field token, gives a node (deleted by the
// caller); anything else (an expression, a method or command call, a table)
// gives none and runs nothing.
ExplorerNode* MakeReferenceNodeFromTokens(Handle contextTable, Handle tokens);
