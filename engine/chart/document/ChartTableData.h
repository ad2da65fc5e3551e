// Chart data from the records of a table: value blocks filled record by
// record from the table's current selection, categories made distinct with
// their values summed, and the series-by-category grid of 3D charts.
//
// A series list entry's source is a field number (above 0) or marks a
// formula series (0 or below, its formula handle holding the formula's
// text). Every function frees what it made when it fails; blocks handed in
// stay the caller's unless the function says it replaces them.
#pragma once

#include "engine/chart/component/ChartArea.h"

#include <cstdint>
#include <vector>

// Field types whose values a chart can take (alpha, real, text, date,
// boolean, integer, long, time) keep their type as their block kind; -1
// for any other type.
int16_t FieldBlockKind(int16_t fieldType);
// Whether values of the field type can be summed and drawn as values.
bool IsNumericFieldType(int16_t fieldType);

// The category block and every series' values (stored in the series list,
// replacing what it held) from `records` records of the selection; the
// table's position in its selection is kept.
OSErr ReadSeriesFromSelection(ChartArea* area, int32_t records, int16_t table, int16_t categoryField,
                              Handle seriesList, Handle* categories);
// Three blocks (categories, series, values) from three fields of `records`
// records of the selection.
OSErr ReadThreeFields(ChartArea* area, int32_t records, int16_t table, const int16_t fields[3], Handle blocks[3]);

// The block reduced to its distinct values in order of first appearance
// (replaced in place), and for every entry before the reduction the number
// (from 0) of its distinct value. 28 when 32768 distinct values or more
// remain (the block is left as it was).
OSErr MakeBlockUnique(ChartArea* area, Handle* block, std::vector<int32_t>* map, OSErr tooMany = 28);
// Every series' values replaced by their sums per distinct category:
// integers become longs when a sum leaves 16 bits, longs reals when it
// leaves 32; other kinds give zeros.
OSErr SumSeriesByCategory(ChartArea* area, int32_t distinct, const std::vector<int32_t>& map, Handle seriesList);
// The grid of a 3D chart: `series` series of `categories` entries, value i
// added into the cell of its category and series (the maps' entries, or i
// without a map).
OSErr BuildChartGrid(ChartArea* area, int32_t categories, int32_t series, const std::vector<int32_t>* categoryMap,
                     const std::vector<int32_t>* seriesMap, Handle values, Handle* seriesList);

// --- What the editor and the routines build on these ---

// The series, category and name blocks of a chart over the selection's
// records (65 when there are none): the series list's sources are read
// (its values replaced), the categories merged with their values summed
// when asked (28 at 32768 categories or more; unmerged, 28 at 32768 values
// or more), and the series named by their fields (a formula series by its
// text).
OSErr ReadChartSeries(ChartArea* area, int16_t table, int16_t categoryField, bool mergeCategories,
                      Handle seriesList, Handle* categories, Handle* names);
// The data of a chart over three fields of the selection's records (65
// when there are none): the series list of the grid, its categories and
// its series names; equal categories and equal series are merged when
// asked (28 at 32768 categories or more, 30 at 32768 series or more).
OSErr ReadChartThreeFields(ChartArea* area, int16_t table, const int16_t fields[3], bool mergeCategories,
                           bool mergeSeries, Handle* seriesList, Handle* categories, Handle* names);
// The same grid from blocks already read (categories, series, values;
// taken over and freed).
OSErr ChartGridFromBlocks(ChartArea* area, Handle blocks[3], bool mergeCategories, bool mergeSeries,
                          Handle* seriesList, Handle* categories, Handle* names);
