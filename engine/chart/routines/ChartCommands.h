// The chart routines an application's methods (and the engine's chart
// commands) send: the dispatch that finds the routine, makes the area it
// names current, records its error for the calling process and calls the
// application's error method; and the routines themselves.
//
// The block is an array of argument addresses in the routine's order; an
// area routine's first argument is the area reference (the area's handle
// token, -1 the default area).
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// A routine's handler: the area record (the default area for a direct
// routine), the result slot and the argument block; its error code.
using ChartCommandHandler = OSErr (*)(ChartArea* area, intptr_t* result, void** arguments);
// Writes "not given" into a routine's outputs when the routine cannot run,
// so that a method never reads a value left over from an earlier call.
using ChartFailedOutputs = void (*)(void** arguments);
struct ChartCommandEntry {
    ChartCommandHandler handler;
    bool areaRoutine;
    ChartFailedOutputs failedOutputs = nullptr;  // null for a routine without outputs
    // The result slot holds "not given" (-32000) when no area is named.
    bool resultNotGivenWithoutArea = false;
};
// The routine's entry; a null handler for a routine there is not.
ChartCommandEntry LookupChartCommand(int32_t routine);
// Runs one routine (2 to 32767) from the component's entry.
void RunChartCommand(int32_t routine, void* arguments, intptr_t* result);
// The routine's error (0 success), the area it names made current.
OSErr CallChartCommand(int32_t routine, void* arguments, intptr_t* result);

// Errors of the routines.
enum : OSErr {
    kErrBadArea = 1,
    kErrBadTable = 6,
    kErrBadField = 7,
    kErrTooManyCategories = 28,
    kErrTooManyFields = 30,
    kErrBadChartType = 31,
    kErrUnchartableCategory = 33,
    kErrNotNumeric = 34,
    kErrEmptySelection = 65,
    kErrBadPlacement = 32,
    kErrBadArrayKind = 35,
    kErrNoCategories = 27,
    kErrSeriesMismatch = 29,
    kErrIndexOutsideList = 14,
    kErrBadUnit = 34,
    kErrBadAxis = 47,
    kErrBadGrid = 48,
    kErrNoSuchOption = 55,
    kErrStackShort = -9996,
};
// The free stack a routine that builds a chart needs.
constexpr int32_t kChartStackNeeded = 18000;
