// Services of the language runtime that the utility layer calls before the
// runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "engine/lang/ProcessEntry.h"
#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

// The compiled-code manager: its callback (null when no compiled code is
// loaded), the flag that compiled variables are in use, and the request words.
struct CompiledCodeManager {
    void (*callback)();
    uint8_t variablesInUse;
    int16_t selector;
    const uint8_t* name;
    uint32_t address;
};
CompiledCodeManager& GetCompiledCodeManager();

// The base addresses of the process and interprocess variable areas.
uint8_t* ProcessVariableBase();
uint8_t* InterprocessVariableBase();

// Adds the rectangle to the window's pending update region.
void InvalidateWindowRect(void* window, const Rect* rect);

// Reports a memory error of the language with message n: LastError becomes
// 10001.
void ReportMemoryError(int16_t message);


// --- Running code for the editors and the explorer ---
struct CommandContext;

// The frame a method runs in: its table context and its parameters (a
// handle of 260-byte values, slot 0 the result), as the call chain keeps it.
struct ExecutionFrame {
    Handle tableDefinition;
    int16_t table;
    int16_t parameterCount;
    Handle parameterBlock;
};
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
void PopCallChain();
// The number of entries the pushes above left on the chain (tests).
int16_t TestCallChainDepth();

// The language error of the running code (0: none), and how deep the
// engine's own silent evaluations are nested.
extern int16_t LastError;
extern int16_t EvaluationNesting;
// Reports an engine error with message n of the error list: the code goes
// to LastError.
void ReportError(int16_t message, int16_t code);

// Runs tokenized code as statements (statement mode set) or as an
// expression whose value goes to result; the result is undefined (type 5)
// first in every case. Runs in the frame when one is given, else in a frame
// made from the table and parameters given. Gives a status callers ignore.
int16_t ExecuteMethod(Handle tableDefinition, CommandContext* context, void* third, Handle code,
                      uint8_t statementMode, TypedValue* result, uint8_t contextByte, int16_t table,
                      uint8_t secondContextByte, int32_t contextLong, uint8_t callerByte, int16_t parameterCount,
                      Handle parameterBlock, ExecutionFrame* frame);
// Tests: what ExecuteMethod does until code runs (a null hook: nothing).
using ExecuteMethodHook = void (*)(Handle tableDefinition, Handle code, TypedValue* result, int16_t table,
                                   ExecutionFrame* frame);
void SetExecuteMethodHook(ExecuteMethodHook hook);

// --- Globals a language process carries (the scheduler switches them) ---
// The compiled-code words: the argument word, the selector (a 16-bit global
// carried as a byte), the frame and variable-binding words, the process's
// compiled process block, the entry callback and the mode word.
extern int16_t CompiledArgumentWord;
extern int16_t CompiledSelectorWord;
extern CompiledFrameWords CompiledFrame;
extern void* CompiledProcessBlock;
extern void* CompiledCallbackPointer;
extern int16_t CompiledModeWord;
// The built-in command call in progress and the current command's table
// context.
extern CommandCallWords CommandCallState;
extern void* CurrentCommandTableContext;

// --- The event traps, process event queues and window registry ---
struct SwitchWork;
struct ToolboxEvent;
// Install and remove the scheduler's handlers of the toolbox traps.
void InstallTrapPatches();
void RemoveTrapPatches();
// Point the six event traps at the toolbox's own handlers for the length of
// the scheduler's poll, and back at the engine's.
void PointEventTrapsAtSaved();
void PointEventTrapsAtEngine();
// Points trap A8FD back at the handler the plug-in interface saved.
void PointTrapA8FDAtSaved();
// The process that must handle the polled event (0 none); may rewrite it.
int16_t DeliverEventToProcess(SwitchWork* work);
// Queue an event for a process (updates merged per window).
void EnqueueProcessEvent(Handle* queue, int16_t* count, const ToolboxEvent* event);
void CoalesceUpdateEvents(Handle* queue, int16_t* count, const ToolboxEvent* event);
// The next event of a process's queue the mask accepts (taken).
void TakeProcessEvent(int16_t mask, Handle* queue, int16_t* count, ToolboxEvent* event, int16_t n);
// Whether process n owns the tracked activate or deactivate window.
bool OwnsTrackedWindow(int16_t n);
// Replaces an update event by the next window needing an update.
void FindWindowNeedingUpdate(ToolboxEvent* event);
// Handles an update event for its owner n; whether it did.
bool DeliverUpdateToOwner(SwitchWork* work, int16_t n);
// Run the handlers posted to the running process; whether one ran.
bool RunPendingWindowHandler();
bool RunPendingClickHandler();
// The window registry: made with room for a number of entries, freed at
// shutdown; the windows already open registered as process 1's.
void CreateWindowRegistry(int16_t room);
void DisposeWindowRegistry();
void RegisterOpenWindows();
// The owner of a window (0 none); the front window of a process and the
// front visible window (null when none).
int16_t GetWindowProcess(void* window);
void* FrontProcessWindow();
void* FrontVisibleWindow();
bool IsWindowVisible(void* window);
// Runs a window's update bracket so that the toolbox forgets its update.
void RunUpdateBracket(void* window);
// Closes the windows registered for process n.
void DisposeProcessWindows(int16_t n);
