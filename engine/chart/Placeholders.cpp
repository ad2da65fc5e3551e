#include "engine/chart/Placeholders.h"
#include "engine/plugins/PluginCallback.h"

// Placeholder until the chart component exists: forwards as its routine will.
void ForwardToPluginCallback(int16_t selector, void* block) {
    PluginCallback(selector > 0 ? int16_t(-selector) : selector, block);
}

// Placeholder until the chart component exists: every request answers -1
// (for selector 9: no picture).
void ChartAreaEntry(int32_t, void*, void**, int32_t* answer) {
    if (answer) *answer = -1;
}
