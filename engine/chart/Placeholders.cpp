#include "engine/chart/Placeholders.h"
#include "engine/plugins/PluginCallback.h"

// Placeholder until the chart component exists: forwards as its routine will.
void ForwardToPluginCallback(int16_t selector, void* block) {
    PluginCallback(selector > 0 ? int16_t(-selector) : selector, block);
}

// Placeholder until the chart component exists: every selector answers -1.
void ChartAreaEntry(int32_t, void*, intptr_t*, intptr_t* answer) {
    if (answer) *answer = -1;
}
