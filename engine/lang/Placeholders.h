// Services of the language runtime that the utility layer calls before the
// runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "engine/lang/ProcessEntry.h"
#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

// Stores the current process's OK value into the language variable "OK".
void SetOKVariable();

// The compiled-code manager: its callback (null when no compiled code is
// loaded), the flag that compiled variables are in use, and the request words.
struct TypedValue;
struct CompiledCodeManager {
    void (*callback)();
    uint8_t variablesInUse;
    int16_t selector;
    const uint8_t* name;
    uint32_t address;
    // The words of a call's block (selector 3: the method number; 8: the
    // method number, the parameter count and the parameters' address; 15:
    // the frame value and the code address of a compiled formula) and, for
    // 15, where the callback leaves the formula's value.
    intptr_t words[3];
    TypedValue* result;
};
CompiledCodeManager& GetCompiledCodeManager();

// The base addresses of the process and interprocess variable areas.
uint8_t* ProcessVariableBase();
uint8_t* InterprocessVariableBase();

// Adds the rectangle to the window's pending update region.
void InvalidateWindowRect(void* window, const Rect* rect);


// The project method table: entries numbered from 0, each with the method's
// resource id and a flags byte whose bit 0 means hidden.
struct MethodTableEntry {
    int16_t resourceId;
    uint8_t flags;
};
int16_t MethodTableCount();
MethodTableEntry* MethodTableAt(int16_t index);
// Replaces the table (tests).
void SetTestMethodTable(const MethodTableEntry* entries, int16_t count);

// Fills the token handle from the text, in the context of the table.
void TokenizeFormula(Handle tableDefinition, Handle tokens, Handle text, int32_t length, int16_t flag);
// Makes the formula's text in *text (a new handle when it holds none).
void DetokenizeToHandle(Handle tableDefinition, Handle tokens, Handle* text, int16_t a, int16_t b, int16_t c);
// The name of a project method or of a constant named by a five-byte code.
void GetMethodTokenName(uint8_t* out, const uint8_t* encoded);
void GetConstantTokenName(uint8_t* out, const uint8_t* encoded);
// Follows a field reference (table, field, path count, path) into the
// definition of the table that holds the field and the field's number;
// false when the reference leads nowhere.
bool ResolveFieldPath(const int16_t* values, Handle* table, int16_t* field);


// --- Running code for the editors and the explorer ---
struct CommandContext;

struct ExecutionFrame;


// --- Variables ---
// The active variable table (a handle of variable record handles, sorted by
// name) and its count, on which variable lookups work.
extern Handle ActiveVariableTable;
extern int16_t ActiveVariableCount;
// The 1-based position of the name in the active table; negative when it is
// not there.
int16_t FindVariableIndex(const uint8_t* name);
// Tests: the lookup until variables exist (a null hook: nothing is found).
using FindVariableIndexHook = int16_t (*)(const uint8_t* name);
void SetFindVariableIndexHook(FindVariableIndexHook hook);

// Tests: what TokenizeFormula does until the tokenizer exists (a null hook:
// the tokens stay empty).
using TokenizeFormulaHook = void (*)(Handle tableDefinition, Handle tokens, Handle text, int32_t length);
void SetTokenizeFormulaHook(TokenizeFormulaHook hook);

// --- Field references ---
struct CodeToken;
// Fills a field reference token (kind 3) for a field of a table definition:
// its table and no path.
void MakeFieldToken(Handle tableDefinition, int16_t field, CodeToken* token);
// The table-qualified display name of a field (the bracketed table name
// alone for field 0), at most 255 characters.
void GetFieldFullName(Handle tableDefinition, int16_t field, uint8_t* out);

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
// The process's variable context pointers.
extern void* VariableContext[2];

// --- Variables by scope ---
// Set when the database's strict checks are off: an element index on a
// variable that is not an array names the variable with the digits added.
extern uint8_t LenientIndexFlag;
// The interprocess variable table and its count.
extern Handle InterprocessVariableTable;
extern int16_t InterprocessVariableCount;
// Fetches copy the variable's value shallowly (its handles stay the
// variable's) and note the position found in the process's last-found index
// and the fixed-type flag; a missing variable reads undefined. Stores create
// the variable when missing; the value's handles then belong to it.
void FetchVariable(const uint8_t* designator, TypedValue* value);
void StoreVariable(const uint8_t* designator, TypedValue* value);
void FetchLocalVariable(const uint8_t* designator, TypedValue* value);
void StoreLocalVariable(const uint8_t* designator, TypedValue* value);
void FetchInterprocessVariable(const uint8_t* designator, TypedValue* value);
void StoreInterprocessVariable(const uint8_t* designator, TypedValue* value);
// Replaces the value of the variable at a 1-based position of a table.
void StoreVariableAtIndex(Handle table, int16_t position, TypedValue* value);
// Disposes the variables of the table FetchVariable and StoreVariable work
// on (tests).
void ClearTestVariables();

// --- Arrays ---
// Reads (a deep copy) or writes the element the process's element index and
// second index name; an index outside the array reports 53, a value the
// array does not take 54.
void GetCurrentArrayElement(TypedValue* array, TypedValue* value);
void StoreCurrentArrayElement(TypedValue* array, TypedValue* value);
// Makes the value an array of count + 1 cleared elements of the element type.
bool DeclareArray(TypedValue* value, uint8_t elementType, int32_t count, uint8_t quiet, int16_t width);

// --- The project method directory ---
// 44-byte entries (the structure's method directory): the name (a 32-byte
// length-prefixed buffer), the 16-bit number of the method's code resource
// at 32 and its access group at 34 (0: everybody).
constexpr int32_t kMethodEntrySize = 44;
constexpr int kMethodResourceOffset = 32;
constexpr int kMethodGroupOffset = 34;
// The 1-based position of the first entry of that name; 0 when none.
int16_t FindMethodByName(Handle table, int16_t count, const uint8_t* name);

// --- The routine table ---
// The routine number (1-based in the routine table) of a name; 0 when none.
int16_t FindRoutineByName(const uint8_t* name);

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

// --- Services the error reports use ---
// The text of the code's line around the token position as a new handle
// (*lineText) and where the token's characters start in it; 0 or the
// memory error.
int16_t MakeTextEditOfCode(Handle tableDefinition, Handle code, int32_t position, Handle* lineText,
                           int32_t* textPosition);
// The 1-based position of the last plug-in entry with the bundle id; 0 none.
int16_t FindPluginByBundleId(int32_t bundleId);
