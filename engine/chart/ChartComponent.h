// The chart component as the rest of the engine sees it.
//
// The component lives inside the engine but is reached like a plug-in:
// through ChartAreaEntry, with the plug-in entry's four arguments. The
// plug-in host registers it as plug-in "QZ Chart" and sends it the -1 and -2
// broadcasts; the engine's direct callers (chart and graph commands, graph
// windows, hot-link pictures, the web server) go through CallChartRoutine,
// which passes the global slot the host keeps for it. The component reaches
// the engine only through ForwardToPluginCallback.
//
// Selectors: -1 initialise, -2 shut down, 1 an event of a chart area on a
// form (the block holds four pointers: event record, area rectangle, area
// name, the engine's slot of the area handle), -6 to -4 the picture of a
// published object (the answer holds the hot-link key's address on entry
// and the picture handle, -1 or 0 after), 2 to 32767 chart routines (the
// block is the array of argument addresses; only once initialisation has
// finished). Any other selector does nothing.
#pragma once

#include <cstdint>

// The chart routines the engine's own commands send (graph commands and
// windows, the chart command on arrays, the web server's pictures).
enum : int32_t {
    kChartRoutineNewDocument = 4,
    kChartRoutinePicture = 9,
    kChartRoutineLastError = 13,
    kChartRoutineSetViewOption = 24,
    kChartRoutineSetEditing = 25,
    kChartRoutineChartFromTable = 26,
    kChartRoutineChartFromArrays = 27,
    kChartRoutineShowGridLines = 32,
    kChartRoutineValueScale = 40,
    kChartRoutineSetValueScale = 41,
    kChartRoutineObjectIdAt = 64,
    kChartRoutineSelectObjects = 75,
    kChartRoutineChartOptions = 86,
    kChartRoutineSetChartOptions = 87,
    kChartRoutineChartType = 92,
    kChartRoutineSetChartType = 93,
    kChartRoutineSetLegendName = 95,
    kChartRoutineSetAreaOptions = 105,
    kChartRoutineSetValueLabels = 109,
    kChartRoutineXScale = 112,
    kChartRoutineSetXScale = 113,
    kChartRoutineCreationDialog = 500,
};

// The plug-in bundle number and name the host registers the component under.
constexpr int16_t kChartPluginBundle = 14500;
constexpr char kChartPluginName[] = "QZ Chart";

extern "C" void ChartAreaEntry(int32_t selector, void* block, intptr_t* globalSlot, intptr_t* answer);
// The component's one door to the engine: the selector goes out negated.
void ForwardToPluginCallback(int16_t selector, void* block);
// Calls the entry with the global slot the plug-in host keeps for the
// component.
void CallChartRoutine(int32_t routine, void* arguments, intptr_t* answer);
