// Services of the language runtime that the utility layer calls before the
// runtime exists. Each is deleted by the issue that builds it.
#pragma once

#include "engine/lang/ProcessEntry.h"
#include "engine/lang/ProcessEvents.h"
#include "engine/lang/Values.h"
#include "platform/toolbox/MacTypes.h"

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


struct CommandContext;
struct ExecutionFrame;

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

// --- The event traps, process event queues and window registry ---
struct SwitchWork;
struct ToolboxEvent;
// --- Services the error reports use ---

// Compiled code at quit: the loaded code gets its last call (compiled mode
// 2, with the engine's callback table) and its data is freed; then the
// compiled-code name table goes.
void UnloadCompiledCode();
void FreeCompiledNameTable();
