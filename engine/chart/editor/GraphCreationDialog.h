// The graph creation dialog "ct_GraphCreation": the chart type, its style,
// the table and the fields (or formulas) whose records give the chart its
// data, and whether equal categories and equal series are merged.
#pragma once

#include "engine/chart/component/ChartArea.h"

#include <cstdint>

// What the dialog answers. Field numbers are -1 for a formula. A 2D chart
// gets its series list (values read), category block and series names; a
// 3D chart the category, series and value blocks of its three fields.
struct GraphCreationChoice {
    int16_t type = 2;
    int16_t style = 1;
    bool groupCategories = true;
    bool groupSeries = true;
    int16_t table = 0; // also given in: the table shown first (0: the first)
    int16_t xField = 0, yField = 0, zField = 0;
    Handle seriesList = 0;
    Handle categories = 0;
    Handle names = 0;
    Handle blocks[3] = {0, 0, 0};
};

// 0 when accepted and the data read, 20 when cancelled, else the error of
// reading (nothing is left allocated then).
OSErr RunGraphCreationDialog(ChartArea* area, GraphCreationChoice* choice);

// The chart type of a type button (1 to 12) and the kind of data page it
// asks for: 1 a series list, 2 one value field (pie), 3 X and Y lists,
// 4 three fields.
int16_t GraphButtonType(int16_t button);
int16_t GraphDataKind(int16_t type);
// How many styles a type offers, and the highest style kept when the
// dialog switches to the type.
int16_t GraphStyleCount(int16_t type);
int16_t GraphKeptStyle(int16_t type);
