// The engine callback entry: the one door into the engine for code outside
// its call graph. Plug-ins call it with positive selectors, the framework's
// host bridge with negative ones (the same handlers, by absolute value), the
// chart component through its forwarder.
//
// Every call sets the block's `realFormat` to 1 and its `result` to 0, runs
// the selector's handler (1 to 530; any other selector, and one without a
// handler, answers -1) and puts back the record I/O depth, the memory
// shortage gate and the language's last error (cleared), so a handler's
// failure never stays pending for the interpreter. Nested calls are allowed:
// what a call remembers lives on its own stack.
#pragma once

#include <cstdint>

// The block is declared in framework/foundation/PluginInterface.h.
struct EngineCallbackBlock;

extern "C" void PluginCallback(int16_t selector, void* block);

// The highest selector the dispatch table serves.
constexpr int16_t kLastEngineSelector = 530;

// A selector's handler: the normalised selector and the caller's block.
using EngineSelectorHandler = void (*)(int16_t selector, EngineCallbackBlock* block);

// The handler the table holds for a selector (null: none, the entry answers
// -1), and whether the process's callback hold makes the request a no-op.
EngineSelectorHandler EngineSelectorHandlerOf(int16_t selector);
bool IsSelectorHeld(int16_t selector);
// Puts a handler in the table in place of the selector's own (tests watch
// the entry around a handler this way); the previous one.
EngineSelectorHandler SwapEngineSelectorHandler(int16_t selector, EngineSelectorHandler handler);

// Answers the request as a selector without a handler does (-1): the
// handler of refused selectors, also for files that cannot include the
// block's header.
void RefuseEngineSelector(int16_t selector, EngineCallbackBlock* block);

// The entry's own state: the flag words that selectors 39, 107 and 108 set
// and nothing else reads.
struct PluginHostState {
    int16_t firstFlagWord = 0;
    int16_t secondFlagWord = 0;
};
PluginHostState& GetPluginHostState();
void ResetPluginHostState();
