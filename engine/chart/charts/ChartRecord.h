// The chart record: what a chart object (kind 3) shows and how. A 2D type
// (1 to 8) has a 644-byte common record, a 3D type (100 to 105) one of 938
// bytes; the type's own data follows. The bytes are also the record's
// stored form, so the offsets below are fixed; handles are 32-bit tokens.
//
// The record owns its lists (fills, line styles, text styles, legend
// entries), its value blocks (series, categories, names), the formula
// handles of its series, its format texts and its title texts.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Memory.h"

#include <cstdint>
#include <cstring>

constexpr int32_t kChartRecord2DSize = 644;
constexpr int32_t kChartRecord3DSize = 938;

// The common head.
enum : int32_t {
    kChType = 0,
    kChRedraw = 1,
    kCh2D = 2,
    kChPlacement = 3,
    kChSelectedPart = 4,   // int32: part code << 16 | index
    kChFrame = 8,          // Rect
    kChBounds = 16,        // Rect
    kChPlot = 24,          // Rect
    kChGroupCategories = 32,
    kChGroupSeries = 33,
    kChValueScale = 34,    // 0 linear, 1 logarithmic, 2 dates
    kChThreeField = 35,
    kChSourceTable = 36,   // int16
    kChCategoryField = 38,
    kChSeriesField = 40,
    kChValueField = 42,
    kChAutoMinimum = 44,   // four flags: minimum, maximum, minor, major
    kChDataMinimum = 48,   // reals: 10-byte slots holding a double
    kChDataMaximum = 58,
    kChAxisMinimum = 68,
    kChAxisMaximum = 78,
    kChMinorKind = 88,     // int16
    kChMinorUnit = 90,
    kChMajorKind = 100,
    kChMajorUnit = 102,
    kChValueAxisScale = 112,
    kChTypeVersion = 122,  // int32
    kChCategoryFrequency = 126,
    kChSeriesFrequency = 127,
    kChAutoCategoryFrequency = 128,
    kChAutoSeriesFrequency = 129,
    // Tips settings (96 bytes).
    kChTips = 130,
    kChTipParts = 130,
    kChTipInToolBox = 131,
    kChTipMode = 132,
    kChTipDisplay = 133,
    kChTipValueFormat = 134,  // NumberFormat
    kChTipValueText = 140,    // Str31
    kChTipXFormat = 172,
    kChTipXText = 178,
    kChTipMethod = 210,       // Str15
    kChTipsSize = 96,
    // Legend block (64 bytes).
    kChLegend = 226,
    kChLegendShown = 226,
    kChLegendColumn = 227,
    kChLegendOrder = 228,
    kChLegendKeyStyle = 229,
    kChLegendPosition = 230,
    kChLegendPlace = 231,
    kChLegendRect = 232,
    kChLegendFrame = 240,     // pen record
    kChLegendBackground = 256, // paint record
    kChLegendText = 270,      // TextStyle
    kChLegendMarginH = 280,
    kChLegendMarginV = 282,
    kChLegendKeySize = 284,
    kChLegendEntries = 286,   // handle of the 20-byte list
    // The last change of a part (not copied, not stored).
    kChLastChange = 290,
    kChLastChangeSize = 24,
    // Lists and data.
    kChSeriesFills = 314,
    kChSeriesLines = 318,
    kChSeriesList = 322,
    kChCategories = 326,
    kChSeriesNames = 330,
    // The 2D part.
    kCh2DPart = 334,
    kChCategoriesOnTicks = 335,
    kChDepthH = 336,
    kChDepthV = 338,
    kChPlotFrame = 340,       // pen record
    kChPlotFill = 356,        // paint record
    kChLabelFills = 370,
    kChLabelStyles = 374,
    kChLabelSettings = 378,   // mode, content, orientation, spare, NumberFormat
    kChCategoryCross = 388,   // real
    kChValueCross = 398,      // int16
    kChAxisLines2D = 400,     // 2 x 30
    kChGrids2D = 460,         // 2 x 36
    kChAxisLabels2D = 532,    // 2 x 26
    kChAxisTitles2D = 584,    // 2 x 30
    kCh2DPartSize = 310,
    // The 3D part.
    kChViewAngle1 = 334,      // Fixed
    kChViewAngle2 = 338,
    kChAxisLines3D = 342,     // 3 x 30
    kChGrids3D = 432,         // 3 x 36
    kChAxisLabels3D = 540,    // 3 x 26
    kChAxisTitles3D = 618,    // 3 x 30
    kChListsBuiltFor = 708,
    kChCategoriesOnTicks3D = 710,
    kChSeriesOnTicks3D = 711,
    kChWalls = 712,           // 3 x (pen record, paint record)
    kChProjection = 802,      // 136 bytes
    kCh3DPartSize = 604,
};

// Blocks of the parts, and offsets inside them.
constexpr int32_t kAxisLineSize = 30;
constexpr int32_t kAxisLineMinorTicks = 0;
constexpr int32_t kAxisLineMajorTicks = 1;
constexpr int32_t kAxisLinePen = 2;
constexpr int32_t kAxisLinePosition = 18;   // int16
constexpr int32_t kAxisLineRect = 20;
constexpr int32_t kAxisLineReversed = 28;
constexpr int32_t kAxisLineCrossingSet = 29;
constexpr int32_t kGridSize = 36;
constexpr int32_t kGridMinorShown = 0;
constexpr int32_t kGridMinorPen = 2;
constexpr int32_t kGridMajorShown = 18;
constexpr int32_t kGridMajorPen = 20;
constexpr int32_t kAxisLabelSize = 26;
constexpr int32_t kAxisLabelPosition = 0;
constexpr int32_t kAxisLabelOrientation = 1;
constexpr int32_t kAxisLabelStyle = 2;      // TextStyle
constexpr int32_t kAxisLabelFormat = 12;    // NumberFormat
constexpr int32_t kAxisLabelRect = 18;
constexpr int32_t kAxisTitleSize = 30;
constexpr int32_t kAxisTitleText = 26;      // handle
constexpr int32_t kWallSize = 30;

// Small records: a TextStyle (font, size, face, packed colour) and a
// NumberFormat (date code, time code, handle of the format text).
constexpr int32_t kTextStyleSize = 10;
constexpr int32_t kNumberFormatSize = 6;
constexpr int32_t kNumberFormatText = 2;
constexpr int32_t kLegendEntrySize = 20;
constexpr int32_t kLegendEntryUserName = 14;
constexpr int32_t kLegendEntryName = 16;
constexpr int32_t kSeriesEntrySize = 10;

// Value kinds of a series block, after the engine's field types.
enum : int16_t {
    kValueAlpha = 0,
    kValueReal = 1,
    kValueText = 2,
    kValuePicture = 3,
    kValueDate = 4,
    kValueBoolean = 6,
    kValueInteger = 8,
    kValueLong = 9,
    kValueTime = 11,
};

// A record's bytes and typed fields.
inline uint8_t* ChartBytes(Handle record) { return reinterpret_cast<uint8_t*>(TbxDeref(record)); }
template <typename T> T ChartGet(Handle record, int32_t offset) {
    T v;
    std::memcpy(&v, ChartBytes(record) + offset, sizeof v);
    return v;
}
template <typename T> void ChartPut(Handle record, int32_t offset, T v) { std::memcpy(ChartBytes(record) + offset, &v, sizeof v); }
inline Handle ChartHandleAt(Handle record, int32_t offset) { return Handle(ChartGet<int32_t>(record, offset)); }
inline void SetChartHandleAt(Handle record, int32_t offset, Handle h) { ChartPut<int32_t>(record, offset, int32_t(h)); }
inline bool IsChart2D(Handle record) { return ChartBytes(record)[kCh2D] != 0; }
// A real slot's double.
double ChartReal(Handle record, int32_t offset);
void SetChartReal(Handle record, int32_t offset, double value);

// --- Records ---
// A record of the type over the data (which it takes over); the type is
// sent message 1, then 12 and 11. When the type refuses, the caller keeps
// its data and the type's error is answered.
OSErr NewChartRecord(ChartArea* area, uint8_t type, uint8_t placement, const Rect* frame, int16_t table,
                     int16_t categoryField, int16_t seriesField, int16_t valueField, Handle series, Handle categories,
                     Handle names, Handle* record);
void DisposeChartRecord(ChartArea* area, Handle* record);
OSErr CopyChartRecord(ChartArea* area, Handle source, Handle* copy);
// Whether the tips method the record names may be called: a name given in
// this session, or a chart read from the application's own data (a field, a
// handle, a path a method gave), is trusted; one from a document the user
// opened is not, so hovering over its chart runs nothing. A copy inherits
// the flag; it is never stored.
void SetChartMethodTrusted(Handle record, bool trusted);
bool ChartMethodTrusted(Handle record);
// Three series of three integers (50 60 70, 15 25 35, 10 20 30) over the
// categories and names 1, 2, 3.
OSErr NewDefaultChartRecord(ChartArea* area, uint8_t type, const Rect* frame, Handle* record);
// The default line style: solid black, solid value 10000, a quarter point.
void DefaultLineStyle(uint8_t* pen);
void DefaultFill(uint8_t* paint);

// --- Series blocks: kind, entry size, count, then the entries ---
OSErr NewSeriesBlock(ChartArea* area, int16_t maxAlphaLength, int16_t kind, int32_t count, Handle* block);
void DisposeSeriesBlock(ChartArea* area, Handle* block);
// A block copied with its own text handles.
OSErr CopySeriesBlock(Handle source, Handle* copy);
int16_t SeriesBlockKind(Handle block);
int16_t SeriesEntrySize(Handle block);
int32_t SeriesEntryCount(Handle block);
// Entries from 1.
void ReadSeriesEntry(ChartArea* area, int32_t n, void* destination, Handle block);
void WriteSeriesEntry(ChartArea* area, int32_t n, const void* source, Handle block);
// Reals, integers, longs and dates (as day numbers) as doubles; log10 on
// a logarithmic scale (0 for values not above 0).
double GetSeriesValue(ChartArea* area, uint8_t valueScale, int32_t n, Handle block);

// --- The series list: count, then (source, formula handle, values) ---
OSErr NewHandlePairList(ChartArea* area, int16_t count, Handle* list);
void DisposeHandlePairList(ChartArea* area, Handle* list);
OSErr AppendSeriesEntry(Handle list, int16_t source, Handle formula, Handle values);
void SetSeriesSource(Handle list, int16_t n, int16_t source); // from 1
int16_t SeriesCount(Handle list);
Handle SeriesValues(Handle list, int16_t n); // from 1

// --- Counted lists of fills (14), line styles (16), text styles (10)
// and legend entries (20) ---
OSErr NewFillList(ChartArea* area, int16_t count, Handle* list);
OSErr NewChartList16(ChartArea* area, int16_t count, Handle* list);
OSErr NewChartList10(ChartArea* area, int16_t count, Handle* list);
OSErr NewChartList20(ChartArea* area, int16_t count, Handle* list);
void DisposeChartList16(ChartArea* area, Handle* list);
void DisposeChartList10(ChartArea* area, Handle* list);
void DisposeChartList20(ChartArea* area, Handle* list);
int16_t ChartListCount(Handle list);
uint8_t* ChartListEntry(Handle list, int32_t entrySize, int16_t n); // from 1
// New entries take the defaults (fills: the area's default series fills
// when asked, cycling from the old count); a shrinking legend entry list
// frees the names it drops.
OSErr SetFillListCount(ChartArea* area, int16_t count, bool areaDefaults, Handle list);
OSErr SetChartList16Count(ChartArea* area, int16_t count, Handle list);
OSErr SetChartList10Count(ChartArea* area, int16_t count, Handle list);
OSErr SetChartList20Count(ChartArea* area, int16_t count, Handle list);
// Each legend key takes the fill of its series.
void CopyFillsToLegendKeys(Handle fills, Handle entries);

// The legend entries follow the names block; a name not given by the user
// is the names block's entry formatted by the engine.
OSErr RefreshSeriesNames(ChartArea* area, Handle names, Handle entries);
// The area's default series fills: from a palette (its entries but the
// last, the first two swapped), else the patterns.
void BuildDefaultSeriesFills(ChartArea* area, int16_t patternCount, const uint8_t* patterns, Handle palette);
