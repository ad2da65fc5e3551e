// The column chart (type 2): bars side by side, stacked or stacked to 100
// percent, upright or lying, flat or with depth; the model the other 2D
// types follow. Its own data (10 bytes after the common record): the bar
// list handle, the horizontal flag, the stacking mode, the overlap and the
// gap (percent of a bar's width).
#pragma once

#include "engine/chart/charts/ChartRecord.h"

constexpr int32_t kColumnData = kChartRecord2DSize;
constexpr int32_t kColumnBars = kColumnData;          // handle: int32 count, then Rects
constexpr int32_t kColumnHorizontal = kColumnData + 4;
constexpr int32_t kColumnStacking = kColumnData + 5;
constexpr int32_t kColumnOverlap = kColumnData + 6;   // int16
constexpr int32_t kColumnGap = kColumnData + 8;       // int16
constexpr int32_t kColumnDataSize = 10;
// The error of a saved block that is not the type's data.
constexpr OSErr kErrBadSavedLength = 1000;

OSErr ColumnChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// The column chart's frame, shared by the 2D types that keep a list of
// computed rectangles (bars, marker squares: a handle of an int32 count and
// one Rect per category and series, category by category) at the head of
// their data, their horizontal flag 4 bytes and their stacking mode 5 bytes
// after it, and by the area chart, which has no list and keeps the two
// flags at the head. Each tells the frame what is its own.
struct Chart2DOps {
    int32_t dataSize;
    // After the common defaults of a new chart.
    void (*defaults)(ChartArea* area, Handle record);
    // A saved block read from a document of the other byte order.
    void (*swapSaved)(Handle record);
    // After the plot layout: the rectangles.
    void (*layOutItems)(ChartArea* area, Handle record);
    // Inside the plot's clip.
    void (*drawItems)(ChartArea* area, Handle record);
    // The series under a point of the plot (0: none).
    int16_t (*hitSeries)(ChartArea* area, Point point, Handle record);
    // Whether tips look for a rectangle under the point.
    bool (*tipsSearchable)(Handle record);
    void (*markSeries)(ChartArea* area, int16_t series, Handle record);
    OSErr (*getOptions)(Handle record, int32_t* answer);
    void (*setOptions)(Handle options, Handle record);
    // The options dialog: true when accepted.
    bool (*dialog)(ChartArea* area, Handle record);
    // Bits taken out of the attribute-menu mask.
    int32_t (*menuMaskCleared)(Handle record);
    // How many times the depth offsets the plot is laid out and drawn with
    // (null: once), so that its frame encloses every series' plane.
    int16_t (*depthFactor)(Handle record);
    // The legend drawn in the type's own way (null: the common legend).
    void (*drawLegend)(ChartArea* area, Handle record) = nullptr;
};
// Messages 17 to 22, 26 and 29 (the parts' line styles, fills and text
// styles, the selected part given out, undo) as every 2D type answers them;
// false for another message. *relayout asks the caller to lay the chart out
// again and fit it.
bool ChartPartMessage(int16_t message, intptr_t argument, int32_t* answer, Handle record, bool* relayout);
// Messages 32 and 33 (the value-label settings), without the relayout
// that 33 asks of its caller.
OSErr ValueLabelSettingsMessage(ChartArea* area, int16_t message, intptr_t argument, Handle record);
OSErr Chart2DHandler(const Chart2DOps& ops, ChartArea* area, int16_t message, intptr_t argument, int32_t* answer,
                     Handle record);

// The series whose bar (moved by the depth) holds the point (0: none), and
// a mark on each category's bar of a series.
int16_t ColumnSeriesAt(ChartArea* area, Point point, Handle record);
void MarkColumnSeries(ChartArea* area, int16_t series, Handle record);
// The bar of series s in category c (both from 1), or false.
bool ColumnBar(Handle record, int32_t category, int16_t series, Rect* bar);
// Lays the bars out over the plot the plot layout left.
void LayOutColumnBars(ChartArea* area, Handle record);
// Fits the chart into its frame: true (with the plot size to lay out
// again) when the plot must change.
bool ChartSizeCheck(ChartArea* area, Handle record, int16_t* width, int16_t* height);
