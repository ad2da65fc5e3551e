// The SYLK writer of reports sent to a spreadsheet: the document is built
// in memory as the writer's own text (a one-byte string in a handle), one
// record a line, each ended by a carriage return (13).
//
// The writer remembers the last cell position (X column, Y row) so that a
// record writes only what changed, numbers the fonts and formats it has
// declared, and keeps for each break level the ranges of spreadsheet rows
// that hold detail lines, so that a total cell can carry a formula over
// exactly those rows (R[-8]C:R[-2]C, relative to the total's row).
#pragma once

#include "engine/tools/reports/ReportLists.h"
#include "framework/foundation/PointerLists.h"
#include "framework/foundation/StringObject.h"

// One RowRangeList per level (1-based).
class SylkRangeTable : public RootObject {
public:
    explicit SylkRangeTable(int32_t levels);
    ~SylkRangeTable() override;
    int32_t Levels() { return lists_.GetCount(); }
    // Null outside 1..Levels().
    RowRangeList* Level(int32_t level);

private:
    ObjectPtrList lists_;
};

// Function kinds of a total cell's formula.
enum : int16_t { kSylkNoFormula = 0, kSylkSum = 1, kSylkAverage = 2, kSylkMinimum = 3, kSylkMaximum = 4, kSylkCount = 5 };

class SylkReportWriter : public HandleStringOf<MacString, uint8_t, 2> {
public:
    explicit SylkReportWriter(int32_t levelCount);
    DataObject* Clone() override { return nullptr; }
    int32_t GetClassCode() override { return kMacHandleClass; }

    // Empties the text and writes "ID;PQZREPORT;N;E".
    void BeginSylkDocument();
    // "P;F" name ";M" size x 20 ";" then "S" and one letter per style bit
    // (B 1, I 2, U 4, O 8, H 16) when any is set; numbered in order.
    void DefineSylkFont(int32_t key, const uint8_t* fontName, int16_t size, int16_t style);
    void DefineSylkFormat(int32_t key, const uint8_t* format);
    void WriteSylkCell(int32_t column, int32_t row, const uint8_t* value);
    // As WriteSylkCell, with ";E" and the formula of the kind over the
    // level's ranges when the kind is not 0; false, with nothing written and
    // the position kept, for a level that has no rows.
    bool WriteSylkTotalCell(int32_t column, int32_t row, const uint8_t* value, int16_t kind, int32_t level);
    void WriteSylkCellFormat(int32_t column, int32_t row, int32_t formatKey, int32_t fontKey, uint8_t alignment);
    void EndSylkDocument();
    void NextSylkRow() { ++rowOffset_; }
    // The rows NextSylkRow has added.
    int32_t CurrentRow() const { return rowOffset_; }
    // Rows first..last (plus the row offset) join every level's ranges.
    void MarkSylkGroup(int32_t first, int32_t last);
    // A break at level a empties the ranges of the levels below it.
    void SetSylkRowLevel(int32_t breakingLevel, int32_t count);

    SylkRangeTable& LevelRanges() { return levelRanges_; }
    SylkIdList& Fonts() { return fonts_; }
    SylkIdList& Formats() { return formats_; }

private:
    void Append(const char* text);
    void AppendNumber(int64_t n);
    void AppendPascal(const uint8_t* text);
    void EndRecord();
    void Position(int32_t column, int32_t row);

    SylkRangeTable levelRanges_;
    SylkIdList fonts_;
    SylkIdList formats_;
    int32_t rowOffset_ = 0;
    int32_t lastColumn_ = 0;
    int32_t lastRow_ = 0;
};
