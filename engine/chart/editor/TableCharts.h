// Charts made from data: new chart objects over the records of a table (or
// over blocks already made), charts brought up to date with their table,
// and the creation dialog's chart with the style chosen in it.
#pragma once

#include "engine/chart/component/ChartArea.h"

#include <cstdint>

// Where a chart's data come from, as its record keeps it: the table, the
// category field and, for a chart over three fields, the series and value
// fields; and whether equal categories and equal series are merged.
struct ChartSource {
    int16_t table = 0;
    int16_t categoryField = 0;
    int16_t seriesField = 0;
    int16_t valueField = 0;
    bool mergeCategories = false;
    bool mergeSeries = false;
};

// The rectangle a new chart of the placement mode gets, in the view: the
// visible part of the page (mode 1 and 2) or the page (mode 3), inset by
// 10 pixels; false when empty.
bool NewChartFrame(ChartArea* area, int16_t placement, Rect* frame);

// Every chart of the placement mode (inside groups too) takes the frame a
// new chart of that mode would get; run when the window or the page that
// such charts follow changes.
void FitFollowingCharts(ChartArea* area, int16_t placement);

// A chart record of the type over the blocks (taken over; freed on
// failure) with the source and its legend shown, made a new object of the
// area placed at the top-left of its frame (or where pasted objects go
// when there is none), marked changed, last action 5.
OSErr PlaceChartFromData(ChartArea* area, int16_t type, int16_t placement, const ChartSource& source,
                         Handle seriesList, Handle categories, Handle names, Handle* object);

// Re-reads a chart's data from its source (the current selection of its
// table) and gives them to its type. With `ask` the user confirms first
// (20 when not). A chart without a table or series fields is left as it
// is. Errors but 20 are shown.
OSErr UpdateChartFromData(ChartArea* area, bool ask, Handle chartObject);

// The creation dialog's chart: 0 when one was made, 20 when the dialog was
// cancelled, else the error (shown when the mode is not 0).
OSErr CreateChartFromDialog(ChartArea* area, int16_t mode);
// The style chosen in the creation dialog (1 to 8) applied to a new chart.
void ApplyChartStyle(ChartArea* area, int16_t style, Handle chartObject);

// A chart of the area's type for new charts over a text table (tab and
// return separated, its first row naming the series and its first column
// the categories), framed to its content and not yet placed.
OSErr ChartFromTextTable(ChartArea* area, Handle text, Handle* object);
// The user chooses a published item; a picture becomes a picture object, a
// text table a chart, linked to the item and placed in the area (any other
// kind is error 21, shown).
void SubscribeToPublishedItem(ChartArea* area);
