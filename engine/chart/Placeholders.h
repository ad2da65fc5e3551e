// Services of the chart component that others call before it exists.
#pragma once

#include <cstdint>

// The chart component's one way to the engine: the selector goes out negated
// with the block to the engine callback entry.
void ForwardToPluginCallback(int16_t selector, void* block);
