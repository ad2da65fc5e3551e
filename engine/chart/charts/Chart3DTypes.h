// The six 3D chart types drawn in the box of Chart3D.h: columns (100),
// ribbons (101), slabs of area (102), a surface over the series (103),
// triangular prisms (104) and spikes with markers (105). One family: they
// share the frame, the layout, the hit test and the part attributes, and
// differ in their own data, options, minimum data and faces.
//
// Each series has up to three face groups; the series fill and line-style
// lists hold k entries per series, group g of series s being entry
// g x n + s (n series names). A data part (code 8) is indexed by its entry;
// outside, it is named series x 100 + the type's face code.
#pragma once

#include "engine/chart/charts/ChartRecord.h"

// The types' own data after the 3D record.
constexpr int32_t k3DData = kChartRecord3DSize;
// Column: category gap flag, series gap flag, category value (int16),
// series value (int16), tops-only flag, a spare byte.
constexpr int32_t kColumn3DCategoryGap = k3DData;
constexpr int32_t kColumn3DSeriesGap = k3DData + 1;
constexpr int32_t kColumn3DCategoryValue = k3DData + 2;
constexpr int32_t kColumn3DSeriesValue = k3DData + 4;
constexpr int32_t kColumn3DTopsOnly = k3DData + 6;
// Line and area: a spare byte, the series gap flag, the series value.
constexpr int32_t kRibbon3DSeriesGap = k3DData + 1;
constexpr int32_t kRibbon3DSeriesValue = k3DData + 2;
// Surface: a spare byte, the tops-only flag.
constexpr int32_t kSurface3DTopsOnly = k3DData + 1;
// Triangle: flip, plot-empty, a spare byte, series gap flag, series value.
constexpr int32_t kTriangle3DFlip = k3DData;
constexpr int32_t kTriangle3DPlotEmpty = k3DData + 1;
constexpr int32_t kTriangle3DSeriesGap = k3DData + 3;
constexpr int32_t kTriangle3DSeriesValue = k3DData + 4;
// Spike: the marker shape (int16: 0 oval, 1 square).
constexpr int32_t kSpike3DShape = k3DData;

// The sizes of the types' data, by type 100 to 105.
int32_t Chart3DDataSize(uint8_t type);
// Faces per series (k) of a type.
int16_t Chart3DFaceGroups(uint8_t type);

// Too few series names for the type.
constexpr OSErr kErrTooFewSeries = 29;

OSErr Column3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Line3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Area3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Surface3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Triangle3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);
OSErr Spike3DChartHandler(ChartArea* area, int16_t message, intptr_t argument, int32_t* answer, Handle record);

// The fill and line-style lists made to hold k entries per series name,
// keeping what each group had; the legend refreshed from the names.
OSErr RebuildSeriesFills3D(ChartArea* area, int16_t k, Handle record);
// New data (series list, categories, names) for a type that needs at least
// the counts given: 27 or 29 and nothing changed, else the data replaced.
OSErr SetData3D(ChartArea* area, int32_t minimumCategories, int16_t minimumSeries, int16_t k, const Handle* data,
                Handle record);
// Outside part references and the parts they name: (code, value) to (code,
// index, face code), false for no part; and a selected part to the outside.
bool ExternalToPart3D(int16_t code, int32_t value, int16_t* partCode, int16_t* index, int16_t* face);
void PartToExternal3D(int32_t selected, const uint8_t faceCodes[3], int16_t seriesNames, int16_t* code, int32_t* value);
// The fill-list entries a face code names for series s of a type
// (setters: face 0 names every group of the column, area and triangle).
int16_t FaceEntries3D(uint8_t type, int16_t series, int16_t face, int16_t seriesNames, bool setter, int16_t* entries);
