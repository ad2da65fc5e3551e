#include "engine/lang/Placeholders.h"

#include "engine/lang/Errors.h"
#include "engine/util/memory/MemoryWrappers.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Variables.h"
#include "engine/plugins/Placeholders.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Scheduler.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// Placeholder until compiled code can be loaded: no callback, nothing in use.
CompiledCodeManager& GetCompiledCodeManager() {
    static CompiledCodeManager manager{nullptr, 0, 0, nullptr, 0, {0, 0, 0}, nullptr};
    return manager;
}

// Placeholder until the variable areas exist: none.
uint8_t* ProcessVariableBase() {
    return nullptr;
}

// Placeholder until the variable areas exist: none.
uint8_t* InterprocessVariableBase() {
    return nullptr;
}


// --- Globals a language process carries ---

// Placeholders until compiled code runs: all clear.
int16_t CompiledArgumentWord = 0;
int16_t CompiledSelectorWord = 0;
CompiledFrameWords CompiledFrame = {};
void* CompiledProcessBlock = nullptr;
void* CompiledCallbackPointer = nullptr;
int16_t CompiledModeWord = 0;

// --- Services the error reports use ---


// Placeholders until compiled code can be loaded: there is none to unload, no name table.
void UnloadCompiledCode() {}
void FreeCompiledNameTable() {}
