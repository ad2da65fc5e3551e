// What every chart routine shares: reading and writing its arguments
// through the block's addresses, the values that mean "not given", the
// stack check of the routines that build charts, and the tables of routines
// by family that the dispatch looks in.
#pragma once

#include "engine/chart/routines/ChartCommands.h"
#include "engine/core/Values.h"

#include <cstdint>

struct ChartSource;
#include <cstring>

// An integer, long or real argument of this value leaves its setting as it is;
// a routine that fails writes it into its outputs.
constexpr int16_t kNotGiven = -32000;
constexpr double kRealNotGiven = -32000.0;

template <typename T> T Arg(void** arguments, int n) {
    T v;
    std::memcpy(&v, arguments[n], sizeof v);
    return v;
}
template <typename T> void Out(void** arguments, int n, T v) { std::memcpy(arguments[n], &v, sizeof v); }
inline const TypedValue* ArrayArg(void** arguments, int n) { return static_cast<const TypedValue*>(arguments[n]); }

// Whether the engine reports less free stack than building a chart needs.
bool StackShort();
// The chart object argument 1 names (13 when it is not a chart).
OSErr ChartOf(ChartArea* area, void** arguments, Handle* object);
// After a change of a chart: the area and the object marked changed, the
// chart's drawing rebuilt, the selection bounds recomputed, and the old and
// new rectangles invalidated.
void Refresh(ChartArea* area, Handle object);
// The index of an axis' blocks in the chart record: axis 0 the first; on a
// 3D chart axis 1 the third and axis 2 the second; on a 2D chart axis 2 the
// second and axis 1 none. -1 for an axis the chart has not.
int AxisBlockIndex(Handle record, int16_t axis);
// A chart record over the data (taken over, or freed on failure) as a new
// object of the area, framed by its placement mode; its id in `result`.
OSErr PlaceNewChart(ChartArea* area, int16_t type, int16_t placement, const ChartSource& source, Handle seriesList,
                    Handle categoryBlock, Handle nameBlock, intptr_t* result);

constexpr ChartCommandEntry kNone{nullptr, false};
inline ChartCommandEntry Area(ChartCommandHandler h, ChartFailedOutputs failed = nullptr) {
    return ChartCommandEntry{h, true, failed};
}
inline ChartCommandEntry Direct(ChartCommandHandler h) { return ChartCommandEntry{h, false}; }

// The routines of each family; a null handler for a number the family
// does not hold.
ChartCommandEntry LookupDocumentRoutine(int32_t routine);    // documents, fields, pictures, menus
ChartCommandEntry LookupAxisRoutine(int32_t routine);        // axes, labels, titles, date scales, depth, 3D view
ChartCommandEntry LookupChartPartRoutine(int32_t routine);   // legend, parts, value labels, tips, frames, pictures
ChartCommandEntry LookupObjectRoutine(int32_t routine);      // drawing objects and their attributes
ChartCommandEntry LookupTextAndLinkRoutine(int32_t routine); // hot links, characters of texts, colours, fonts
ChartCommandEntry LookupTableChartRoutine(int32_t routine);  // charts from fields, their update, the creation dialog
