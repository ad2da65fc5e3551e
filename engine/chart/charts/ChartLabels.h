// The texts charts write beside their data: value labels (the value, the
// category, the share of the category's sum) and where they stand, number
// formats, reading date texts, and the tips over a chart's parts.
#pragma once

#include <string>

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/component/EngineCalls.h"

// Value-label settings (10 bytes): display mode, content, orientation, a
// spare byte, the number format.
constexpr int32_t kLabelMode = 0;
constexpr int32_t kLabelContent = 1;
constexpr int32_t kLabelOrientation = 2;
constexpr int32_t kLabelFormat = 4;

// A number format from a text: a text equal to format name 19 to 24 (of
// 'STR#' 14511) gives date code 1 to 6, 25 to 29 time code 1 to 5; any
// other text is a format of its own. The text goes into the format's
// handle (made or resized).
constexpr int16_t kChartFormatNames = 14511;
OSErr NumberFormatFromText(ChartArea* area, const uint8_t* text, uint8_t* format);
// The format's text (empty without a handle).
void NumberFormatText(const uint8_t* format, uint8_t* text);

// The engine's text of a typed value with the format (none: 0); 0 when
// the engine cannot write it.
Handle FormatChartValue(ChartArea* area, const uint8_t* format, const HostValue* value);

// Appends to the text: a return (newLine), " (" (brackets), value / total
// x 100 with at most two decimals, "%", ")". "0" when the total is not
// above 0.
OSErr AppendPercentageText(ChartArea* area, bool newLine, bool brackets, double value, double total, Handle text);
// The sum of the absolute values of every series for the category.
double CategorySum(ChartArea* area, Handle record, int32_t category, Handle series);
// The label of category c of series s by the label content.
OSErr ValueLabelText(ChartArea* area, Handle* text, int32_t category, int16_t series, Handle record);

// Where a label of size (width, height) stands beside the bar or point's
// rectangle by display mode (modes 1 and 2, 3 and 5 change places for a
// negative value); axis is the category axis' position, fallback the
// position used for other modes. The alignment of the text (-1 right, 0
// left, 1 centred) comes back.
Rect PlaceValueLabel(int16_t mode, bool negative, bool horizontal, Point fallback, int16_t width, int16_t height,
                     const Rect& bar, int16_t axis, int16_t* alignment);

// Three groups of digits separated by "/" in the date order (0 m-d-y, 1
// d-m-y, 2 y-m-d, 3 m-y-d, 4 d-y-m, 5 y-d-m); a year of at most two digits
// below 100 gets 1900 added. False for anything else.
bool ReadDateText(const uint8_t* text, int16_t order, int16_t* day, int16_t* month, int16_t* year);

// Entry n of a value block as a typed value for the engine's formatting.
void SeriesEntryValue(ChartArea* area, Handle block, int32_t n, HostValue* value);
// The size a text takes in an orientation (0 and 4 one line, 1 stacked
// letters, 2 and 3 turned, 5 wrapped within maxWidth - 6).
void MeasureOrientedText(int16_t orientation, const uint8_t* text, int32_t length, int16_t maxWidth, int16_t lineHeight,
                         int16_t* width, int16_t* height);
// An axis label or title text (the block's orientation and text style;
// its number format already applied), centred on the coordinates given,
// else aligned within the reference rectangle by the block's position
// byte; drawn when asked. Answers its rectangle.
Rect DrawAxisLabelText(ChartArea* area, bool draw, const uint8_t* block, const Rect* reference, int16_t maxWidth,
                       const int16_t* centreX, const int16_t* centreY, int16_t lineHeight, const uint8_t* text,
                       int32_t length);

// The first parts of a tip by the tips settings: the category, then the
// series' name after the separator.
void AppendTipCategoryAndSeries(ChartArea* area, Handle record, int32_t category, int16_t series,
                                const char* separator, std::string* out);
// The tip over category c of series s by the tips settings: the category,
// the series' name, the value (and its share of the category).
OSErr TipText(ChartArea* area, Handle record, int32_t category, int16_t series, uint8_t* text);
