/*
 * Turns tab-separated text into the value blocks of a chart. The text is first split into a grid
 * of spans that point back into it, and the grid is used as a table when its rows are equally long
 * and there are at least two. A column's kind is then settled from its cells below the first row,
 * and each cell is parsed again and converted to that kind as it is written into a block. For a
 * whole chart, column 1 gives the categories, the later columns the series and the first row their
 * names. The date order and decimal separator come from the shared chart state.
 */
#include "engine/chart/document/ChartTextData.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The cells of a text: each row's cells as spans of the text.
struct Span {
    // Byte offset from the start of the text, and length in bytes. No characters are copied, so a
    // span means something only together with the text it was cut from.
    int32_t start, length;
};
// Rows may differ in length after splitting. Code that indexes a column directly, such as
// MakeColumnBlock, relies on IsGrid having held.
struct TextGrid {
    std::vector<std::vector<Span>> rows;
};

// Trailing returns and line feeds add no row.
int32_t TrimmedLength(const uint8_t* text, int32_t length) {
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
    return length;
}

// Splits the text (a return followed by a line feed is one break); false
// past the most rows or columns a text may have.
bool SplitText(const uint8_t* text, int32_t length, TextGrid* grid) {
    // Empty text succeeds with no rows, so callers have to check for rows before they use the
    // first or last one. When a limit is hit, the rows read so far stay in the grid.
    grid->rows.clear();
    if (length <= 0) return true;
    grid->rows.emplace_back();
    int32_t start = 0;
    // The loop runs one step past the last byte so that the end of the text closes the last cell.
    // "a", tab, "b", return, "c", tab, "d" gives the spans {0,1} {2,1} in row 1 and {4,1} {6,1} in
    // row 2.
    for (int32_t i = 0; i <= length; ++i) {
        const bool end = i == length;
        const uint8_t c = end ? 0 : text[i];
        if (!end && c != '\t' && c != '\r') continue;
        std::vector<Span>& row = grid->rows.back();
        if (int32_t(row.size()) >= kMostTextCells) return false;
        row.push_back({start, i - start});
        start = i + 1;
        if (c == '\r') {
            // Steps over the line feed of a return and line feed pair, which would otherwise begin
            // the next row's first cell. A line feed with no return before it is no break and
            // stays inside its cell.
            if (i + 1 < length && text[i + 1] == '\n') start = ++i + 1;
            if (int32_t(grid->rows.size()) >= kMostTextCells) return false;
            grid->rows.emplace_back();
        }
    }
    return true;
}

// A grid without rows is refused first, since the comparison below needs a last row to measure the
// others against.
bool IsGrid(const TextGrid& grid) {
    if (grid.rows.empty()) return false;
    for (const std::vector<Span>& row : grid.rows)
        if (row.size() != grid.rows.back().size()) return false;
    return true;
}

// The limit of five digits keeps the later conversion to int well within range. 99999 still passes
// here and is refused by ParseDate's own test against 32767.
bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Three groups of digits split by two slashes, in the component's order of
// the day, month and year.
bool ParseDate(const std::string& cell, int16_t date[3]) {
    const size_t a = cell.find('/');
    const size_t b = a == std::string::npos ? a : cell.find('/', a + 1);
    // Exactly two slashes are needed: a missing second slash or a third one makes the cell no
    // date. Spaces are not trimmed, so a cell with a space before the day is no date either.
    if (b == std::string::npos || cell.find('/', b + 1) != std::string::npos) return false;
    const std::string parts[3] = {cell.substr(0, a), cell.substr(a + 1, b - a - 1), cell.substr(b + 1)};
    int32_t v[3];
    for (int k = 0; k < 3; ++k) {
        if (!AllDigits(parts[k])) return false;
        v[k] = std::atoi(parts[k].c_str());
        if (v[k] > 32767) return false;
    }
    // Positions of the day, month and year for each order.
    static const int kOrders[6][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {2, 0, 1}, {0, 2, 1}, {1, 2, 0}};
    const ChartGlobals* chart = ChartState();
    // Without chart state, or with an order outside 0 to 5, order 0 applies, where the month is
    // written first. There 12/31/2024 is split into 12, 31, 2024 and stored as day 31, month 12,
    // year 2024.
    const int order = chart && chart->dateOrder >= 0 && chart->dateOrder < 6 ? chart->dateOrder : 0;
    for (int k = 0; k < 3; ++k) date[k] = int16_t(v[kOrders[order][k]]);
    return true;
}

// A number as the component reads one: an optional sign, digits with at
// most one decimal separator and an optional exponent, spaces around.
bool ParseNumber(const std::string& cell, uint8_t separator, double* value, bool* decimal) {
    size_t from = cell.find_first_not_of(' '), to = cell.find_last_not_of(' ');
    if (from == std::string::npos) return false;
    std::string s = cell.substr(from, to - from + 1);
    *decimal = false;
    bool digits = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // The chart's separator becomes the point that strtod is given. When the separator is a
        // comma, 1,5 reads as 1.5, while 1.5 itself holds a character that is not accepted and
        // fails.
        if (uint8_t(c) == separator) {
            if (*decimal) return false;
            *decimal = true;
            s[i] = '.';
        } else if (c >= '0' && c <= '9') {
            digits = true;
        } else if (!(c == '+' || c == '-' || c == 'e' || c == 'E')) {
            return false;
        }
    }
    if (!digits) return false;
    char* end = nullptr;
    *value = std::strtod(s.c_str(), &end);
    // strtod has to use up the whole string, which refuses signs or exponents in the wrong place,
    // such as 1-2 or e5. The finite test refuses numbers too large for a double, such as 1e999.
    return end == s.c_str() + s.size() && std::isfinite(*value);
}

// Gives 4 for a date, 8 for a whole number that fits 16 bits, 9 for one that fits 32, 1 for other
// numbers and 0 for text or an empty cell. Just the first 255 bytes are looked at. The value is
// cleared first, so fields that do not belong to the kind found keep their defaults.
int16_t ParseCell(const uint8_t* text, const Span& span, TextCellValue* value) {
    *value = TextCellValue{};
    const int32_t length = std::min(span.length, int32_t(255));
    if (length <= 0) return 0;
    const std::string cell(reinterpret_cast<const char*>(text + span.start), size_t(length));
    if (ParseDate(cell, value->date)) return value->kind = 4;
    double number = 0;
    bool decimal = false;
    const ChartGlobals* chart = ChartState();
    const uint8_t separator = chart && chart->decimalPoint ? uint8_t(chart->decimalPoint) : uint8_t('.');
    if (!ParseNumber(cell, separator, &number, &decimal)) return 0;
    value->real = number;
    // A written separator makes the number real even when it is whole: 5 is kind 8, but 5.0 is
    // kind 1. An exponent alone does not, so 1e3 is kind 8. 40000 gives kind 9 and 3000000000
    // falls through to kind 1.
    if (!decimal && number == std::floor(number)) {
        if (number >= -32768 && number <= 32767) {
            value->number = int32_t(number);
            return value->kind = 8;
        }
        if (number >= -2147483648.0 && number <= 2147483647.0) {
            value->number = int32_t(number);
            return value->kind = 9;
        }
    }
    return value->kind = 1;
}

// The column's kind over the rows, as DetectColumnKind tells it.
void ColumnKind(const uint8_t* text, const TextGrid& grid, int32_t column, int32_t first, int32_t last,
                int16_t* width, int16_t* kind) {
    *width = 0;
    *kind = -1;
    // Rows count from 1 here, and a range reaching outside the grid is cut to it. Rows too short
    // for the column are passed over, as the grid may be uneven when DetectColumnKind calls.
    for (int32_t r = std::max(first, int32_t(1)); r <= last && r <= int32_t(grid.rows.size()); ++r) {
        const std::vector<Span>& row = grid.rows[size_t(r - 1)];
        if (column < 1 || column > int32_t(row.size())) continue;
        const Span& span = row[size_t(column - 1)];
        *width = int16_t(std::max<int32_t>(*width, std::min(span.length, int32_t(255))));
        // Empty cells do not affect the kind, so a column with gaps keeps its numbers or dates. If
        // nothing but empty cells is found the kind stays -1, and the callers that build blocks
        // choose one themselves.
        if (span.length == 0) continue;
        TextCellValue value;
        const int16_t cell = ParseCell(text, span, &value);
        // The first filled cell sets the kind. Once it is 0 (text) no later cell changes it, but
        // the loop goes on because the width still has to cover the remaining rows.
        if (*kind == -1 || *kind == 0) {
            if (*kind == -1) *kind = cell;
            continue;
        }
        const bool cellNumber = cell == 1 || cell == 8 || cell == 9;
        const bool columnNumber = *kind == 1 || *kind == 8 || *kind == 9;
        // Text anywhere, or dates mixed with anything else, turns the column into text. Numbers
        // widen instead: cells 5, 40000 and 2.5 take the kind from 8 to 9 to 1.
        if (cell == 0 || (cell == 4) != (*kind == 4)) *kind = 0;
        else if (cellNumber && columnNumber) {
            if (cell == 1 || *kind == 1) *kind = 1;
            else if (cell == 9) *kind = 9;
        }
    }
}

// A value block of the kind over rows 2 on of the column, each cell read
// and converted to the kind (zero when empty or unreadable); alpha entries
// as length-prefixed texts of the width.
OSErr MakeColumnBlock(ChartArea* area, const uint8_t* text, const TextGrid& grid, int32_t column, int16_t kind,
                      int16_t width, Handle* block) {
    // The first row holds headings and gets no entry. Entry n, counted from 1, therefore comes
    // from rows[n], which is row n + 1 of the text.
    const int32_t count = int32_t(grid.rows.size()) - 1;
    const OSErr err = NewSeriesBlock(area, width, kind, count, block);
    if (err != noErr) return err;
    for (int32_t n = 1; n <= count; ++n) {
        const Span span = grid.rows[size_t(n)][size_t(column - 1)];
        TextCellValue value;
        const int16_t cell = ParseCell(text, span, &value);
        // Cleared for every row, so a cell that does not fit the kind is written as zeros and a
        // short text is followed by zeros. The size is one length byte plus the longest text of
        // 255.
        uint8_t entry[256] = {0};
        switch (kind) {
        case kValueAlpha: {
            const int32_t length = std::min<int32_t>({span.length, width, 255});
            entry[0] = uint8_t(std::max(length, int32_t(0)));
            std::memcpy(entry + 1, text + span.start, entry[0]);
            break;
        }
        case kValueReal: {
            // Whole numbers are taken as well, since a single real cell makes the column real;
            // ParseCell fills the real value for every numeric kind.
            const double real = cell == 1 || cell == 8 || cell == 9 ? value.real : 0;
            std::memcpy(entry, &real, 8);
            break;
        }
        case kValueInteger: {
            const int16_t v = cell == 8 ? int16_t(value.number) : 0;
            std::memcpy(entry, &v, 2);
            break;
        }
        case kValueLong: {
            const int32_t v = cell == 8 || cell == 9 ? value.number : 0;
            std::memcpy(entry, &v, 4);
            break;
        }
        case kValueDate:
            if (cell == 4) std::memcpy(entry, value.date, 6);
            break;
        default: break;
        }
        WriteSeriesEntry(area, n, entry, *block);
    }
    return noErr;
}

// The first row's cells from column 2 on, one entry per series.
OSErr MakeNameBlock(ChartArea* area, const uint8_t* text, const TextGrid& grid, Handle* block) {
    const std::vector<Span>& first = grid.rows[0];
    const int32_t count = int32_t(first.size()) - 1;
    TextGrid names;
    names.rows.reserve(size_t(count) + 1);
    // An empty row stands in for the headings, because MakeColumnBlock starts at row 2. The first
    // row's cells are turned into one column below it: cells X, A, B give the rows empty, A, B and
    // so two names. Names that are all numbers or dates keep that kind.
    names.rows.emplace_back(std::vector<Span>{Span{0, 0}});
    for (int32_t c = 2; c <= int32_t(first.size()); ++c) names.rows.push_back({first[size_t(c - 1)]});
    int16_t width = 0, kind = 0;
    ColumnKind(text, names, 1, 2, count + 1, &width, &kind);
    if (kind < 0) kind = kValueAlpha;
    return MakeColumnBlock(area, text, names, 1, kind, width, block);
}

// A value column over rows 2 on: its kind (int16 when every cell is empty),
// refused with 56 when it holds anything but numbers or dates.
OSErr MakeValueColumn(ChartArea* area, const uint8_t* text, const TextGrid& grid, int32_t column, Handle* block) {
    int16_t width = 0, kind = 0;
    ColumnKind(text, grid, column, 2, int32_t(grid.rows.size()), &width, &kind);
    if (kind < 0) kind = kValueInteger;
    if (kind != kValueReal && kind != kValueDate && kind != kValueInteger && kind != kValueLong)
        return kErrTextNotNumbers;
    return MakeColumnBlock(area, text, grid, column, kind, width, block);
}

// The text of the handle as a table of at least 2 rows and the columns
// given: a whole chart needs a category column and a value column, while a
// column chosen by itself may be the only one.
bool ReadTable(Handle text, const uint8_t** bytes, TextGrid* grid, size_t leastColumns) {
    const int32_t size = text ? TbxGetHandleSize(text) : 0;
    *bytes = text ? reinterpret_cast<const uint8_t*>(TbxDeref(text)) : nullptr;
    // The checks run in this order because the first row may be looked at only once IsGrid has
    // shown that there is one. A null handle gives length 0, so its null pointer is never read,
    // and it ends as no table.
    return SplitText(*bytes, TrimmedLength(*bytes, size), grid) && IsGrid(*grid) && grid->rows.size() >= 2 &&
           grid->rows[0].size() >= leastColumns;
}

} // namespace

// The column count is that of the last row, and both counts are set even when uneven rows make the
// result false. They stay 0 for empty text or text past the limits.
bool CheckTextGrid(const uint8_t* text, int32_t length, int32_t* columns, int32_t* rows) {
    TextGrid grid;
    *columns = *rows = 0;
    if (!SplitText(text, TrimmedLength(text, length), &grid) || grid.rows.empty()) return false;
    *columns = int32_t(grid.rows.back().size());
    *rows = int32_t(grid.rows.size());
    return IsGrid(grid);
}

int16_t ParseTextCell(const uint8_t* cell, int32_t length, TextCellValue* value) {
    return ParseCell(cell, Span{0, length}, value);
}

void DetectColumnKind(const uint8_t* text, int32_t length, int32_t column, int32_t first, int32_t last,
                      int16_t* width, int16_t* kind) {
    TextGrid grid;
    SplitText(text, TrimmedLength(text, length), &grid);
    ColumnKind(text, grid, column, first, last, width, kind);
}

OSErr ChartDataFromText(ChartArea* area, Handle text, Handle* seriesList, Handle* categories, Handle* names) {
    *seriesList = *categories = *names = 0;
    const uint8_t* bytes = nullptr;
    TextGrid grid;
    if (!ReadTable(text, &bytes, &grid, 2)) return kErrTextNotATable;
    const int32_t columns = int32_t(grid.rows[0].size()), rows = int32_t(grid.rows.size());
    OSErr err = NewHandlePairList(area, 0, seriesList);
    for (int32_t c = 2; err == noErr && c <= columns; ++c) {
        Handle block = 0;
        err = MakeValueColumn(area, bytes, grid, c, &block);
        // Once appended, the block belongs to the series list and is freed with it. If appending
        // fails it is still held here and has to be disposed of separately.
        if (err == noErr && (err = AppendSeriesEntry(*seriesList, 0, 0, block)) != noErr)
            DisposeSeriesBlock(area, &block);
    }
    if (err == noErr) {
        int16_t width = 0, kind = 0;
        ColumnKind(bytes, grid, 1, 2, rows, &width, &kind);
        if (kind < 0) kind = kValueAlpha;
        err = MakeColumnBlock(area, bytes, grid, 1, kind, width, categories);
    }
    if (err == noErr) err = MakeNameBlock(area, bytes, grid, names);
    // All three results were set to 0 at the start, so this one path can clean up after a failure
    // at any step.
    if (err != noErr) {
        DisposeHandlePairList(area, seriesList);
        DisposeSeriesBlock(area, categories);
        DisposeSeriesBlock(area, names);
    }
    return err;
}

OSErr ChartDataFromTextColumns(ChartArea* area, Handle text, const int16_t columns[3], Handle blocks[3],
                               int32_t* count) {
    for (int k = 0; k < 3; ++k) blocks[k] = 0;
    *count = 0;
    const uint8_t* bytes = nullptr;
    TextGrid grid;
    if (!ReadTable(text, &bytes, &grid, 1)) return kErrTextNotATable;
    const int32_t width = int32_t(grid.rows[0].size()), rows = int32_t(grid.rows.size());
    OSErr err = noErr;
    for (int k = 0; k < 3 && err == noErr; ++k) {
        // A column number of 0 or below means the chart does not use that block, which stays 0.
        // Numbers count from 1, and one past the last column fails the whole call and frees the
        // blocks already made.
        if (columns[k] <= 0) continue;
        err = columns[k] > width ? kErrTextNotATable : MakeValueColumn(area, bytes, grid, columns[k], &blocks[k]);
    }
    if (err != noErr) {
        for (int k = 0; k < 3; ++k) DisposeSeriesBlock(area, &blocks[k]);
        return err;
    }
    *count = rows - 1;
    return noErr;
}

OSErr ChartColumnFromText(ChartArea* area, Handle text, int16_t column, Handle* block) {
    *block = 0;
    const uint8_t* bytes = nullptr;
    TextGrid grid;
    if (!ReadTable(text, &bytes, &grid, 1) || column < 1 || column > int32_t(grid.rows[0].size()))
        return kErrTextNotATable;
    // Unlike MakeValueColumn, this accepts a column of text too. A column with no filled cell
    // becomes integers, all zero.
    int16_t width = 0, kind = 0;
    ColumnKind(bytes, grid, column, 2, int32_t(grid.rows.size()), &width, &kind);
    if (kind < 0) kind = kValueInteger;
    return MakeColumnBlock(area, bytes, grid, column, kind, width, block);
}

// Gives an empty list when the text is no table, which includes a row of headings with no row
// below it.
std::vector<std::string> TextColumnHeadings(Handle text) {
    std::vector<std::string> headings;
    const uint8_t* bytes = nullptr;
    TextGrid grid;
    if (!ReadTable(text, &bytes, &grid, 1)) return headings;
    for (const Span& cell : grid.rows[0])
        headings.emplace_back(reinterpret_cast<const char*>(bytes + cell.start), size_t(std::min(cell.length, int32_t(255))));
    return headings;
}
