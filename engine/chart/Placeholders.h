// Services of the chart component that others call before it exists.
#pragma once

#include <cstdint>

// The chart component's one way to the engine: the selector goes out negated
// with the block to the engine callback entry.
void ForwardToPluginCallback(int16_t selector, void* block);

// The chart component's entry point, called as a plug-in's is: a selector,
// a parameter block, the component's global-data slot and its answer slot.
// Selector 9 asks for the picture of the chart whose reference number the
// block holds: the answer is a new picture handle, or -1 for none.
void ChartAreaEntry(int32_t selector, void* block, void** globalSlot, int32_t* answer);
