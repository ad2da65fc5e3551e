// Chart data from tab-and-return text: the first row names the series,
// the first column holds the categories, every further column is one
// series of values and every further row one category. A chart linked to
// a text hot link and the graph creation dialog read their data this way.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The text is not a table of at least 2 rows and of 2 columns for a whole
// chart, 1 for columns chosen (57), or a value column holds something other
// than numbers or dates (56).
constexpr OSErr kErrTextNotATable = 57;
constexpr OSErr kErrTextNotNumbers = 56;
// The most columns and rows a text gives.
constexpr int32_t kMostTextCells = 32767;

// Columns split by tabs, rows by returns (a return and a line feed is one
// break; a break at the very end adds no row): the columns of the last row
// and the rows; true when every row has as many columns. An empty text is
// no grid.
bool CheckTextGrid(const uint8_t* text, int32_t length, int32_t* columns, int32_t* rows);

// One cell (at most 255 characters) read as a value: its kind is 0 (text,
// and an empty cell), 1 (real), 4 (date: day, month, year), 8 (int16) or
// 9 (int32).
struct TextCellValue {
    int16_t kind;
    double real;
    int32_t number;
    int16_t date[3];
};
int16_t ParseTextCell(const uint8_t* cell, int32_t length, TextCellValue* value);

// The kind of a column over rows first to last (from 1): the first
// non-empty cell decides, a text cell (or a date among numbers, a number
// among dates) makes it text, a real makes a number column real, an int32
// an int16 column int32; -1 when every cell is empty. The width is the
// longest cell's length.
void DetectColumnKind(const uint8_t* text, int32_t length, int32_t column, int32_t first, int32_t last,
                      int16_t* width, int16_t* kind);

// The series list (a value block per series), the category block and the
// series name block of the text; on an error nothing is made.
OSErr ChartDataFromText(ChartArea* area, Handle text, Handle* seriesList, Handle* categories, Handle* names);
// Three given columns (from 1; 0 for none) read as value blocks over rows
// 2 on, from a table of one column or more; *count is the number of rows
// read.
OSErr ChartDataFromTextColumns(ChartArea* area, Handle text, const int16_t columns[3], Handle blocks[3],
                               int32_t* count);
// One column (from 1) over rows 2 on as a block of the column's own kind:
// text cells make an alpha block, an empty column integers; 57 when the
// text is no table or has no such column. A table of one column serves as
// categories or as values alike.
OSErr ChartColumnFromText(ChartArea* area, Handle text, int16_t column, Handle* block);
// The cells of the first row: the columns' headings.
std::vector<std::string> TextColumnHeadings(Handle text);
