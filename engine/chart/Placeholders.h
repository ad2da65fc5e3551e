// Services of the chart component that others call before it exists.
#pragma once

#include <cstdint>

// The chart component's one way to the engine: the selector goes out negated
// with the block to the engine callback entry.
void ForwardToPluginCallback(int16_t selector, void* block);

// The chart component's entry, called like a plug-in's entry (selector,
// block, the address of its global-data slot, the address of an answer
// slot).
void ChartAreaEntry(int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer);
