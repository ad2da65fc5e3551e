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
