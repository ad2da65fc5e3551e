/*
 * Builds a SYLK document as one growing string, with records put together by a few private append
 * helpers. Position leaves out coordinates equal to the last ones written, so records depend on
 * the order in which they are issued. Fonts and formats must be declared before a cell format uses
 * their keys, because the declaration assigns the number that is written. MarkSylkGroup gathers
 * detail rows per break level, WriteSylkTotalCell turns them into a formula, and SetSylkRowLevel
 * drops them at a break.
 */
#include "engine/tools/reports/SylkReportWriter.h"

#include <cstdio>

SylkRangeTable::SylkRangeTable(int32_t levels) {
    for (int32_t i = 0; i < levels; ++i) lists_.AddObject(new RowRangeList);
}

SylkRangeTable::~SylkRangeTable() { lists_.RemoveAll(false); }

RowRangeList* SylkRangeTable::Level(int32_t level) {
    return level >= 1 && level <= lists_.GetCount() ? static_cast<RowRangeList*>(lists_.ObjectAt(level)) : nullptr;
}

SylkReportWriter::SylkReportWriter(int32_t levelCount) : levelRanges_(levelCount) {}

void SylkReportWriter::Append(const char* text) { AppendTextOfKind(text, kMacKind); }

void SylkReportWriter::AppendNumber(int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
    Append(text);
}

void SylkReportWriter::AppendPascal(const uint8_t* text) {
    // A null value adds nothing, so a cell written with one ends in a bare K.
    if (text) AppendPascalOfKind(text, kMacKind);
}

void SylkReportWriter::EndRecord() { AppendCharOfKind('\r', kMacKind); }

void SylkReportWriter::Position(int32_t column, int32_t row) {
    // The last position is shared by C and F records: after a cell at column 3, row 5, its format
    // record carries neither X nor Y.
    if (column != lastColumn_) {
        Append("X");
        AppendNumber(column);
        Append(";");
        lastColumn_ = column;
    }
    if (row != lastRow_) {
        Append("Y");
        AppendNumber(row);
        Append(";");
        lastRow_ = row;
    }
}

void SylkReportWriter::BeginSylkDocument() {
    SetEmpty(false);
    Append("ID;PQZREPORT;N;E");
    EndRecord();
}

void SylkReportWriter::DefineSylkFont(int32_t key, const uint8_t* fontName, int16_t size, int16_t style) {
    Append("P;F");
    AppendPascal(fontName);
    Append(";M");
    AppendNumber(int64_t(size) * 20);
    Append(";");
    // Bits above 16 are ignored: style 3 gives SBI, style 32 gives no S part.
    if (style & 0x1F) {
        Append("S");
        static const char kLetters[] = "BIUOH";
        for (int bit = 0; bit < 5; ++bit)
            if (style & (1 << bit)) AppendCharOfKind(uint8_t(kLetters[bit]), kMacKind);
    }
    EndRecord();
    // The count is read before the pair is added, so the first font gets number 1;
    // WriteSylkCellFormat looks this number up by key.
    fonts_.AddPair(ReportPair{key, fonts_.GetCount() + 1});
}

void SylkReportWriter::DefineSylkFormat(int32_t key, const uint8_t* format) {
    Append("P;P");
    AppendPascal(format);
    EndRecord();
    formats_.AddPair(ReportPair{key, formats_.GetCount() + 1});
}

void SylkReportWriter::WriteSylkCell(int32_t column, int32_t row, const uint8_t* value) {
    Append("C;");
    Position(column, row);
    Append("K");
    AppendPascal(value);
    EndRecord();
}

bool SylkReportWriter::WriteSylkTotalCell(int32_t column, int32_t row, const uint8_t* value, int16_t kind,
                                          int32_t level) {
    RowRangeList* ranges = levelRanges_.Level(level);
    // Tested before the first Append, since nothing here takes back text already written or a
    // changed position.
    if (kind != kSylkNoFormula && (!ranges || ranges->GetCount() == 0)) return false;
    Append("C;");
    Position(column, row);
    Append("K");
    AppendPascal(value);
    if (kind != kSylkNoFormula) {
        static const char* const kNames[] = {"", "SUM", "AVERAGE", "MIN", "MAX", "COUNT"};
        Append(";E");
        // A nonzero kind outside 1 to 5 falls back to SUM.
        Append(kind >= 1 && kind <= 5 ? kNames[kind] : "SUM");
        Append("(");
        // Position has just made lastRow_ the total's own row: for a total in row 12, a span of 4
        // to 10 becomes R[-8]C:R[-2]C.
        auto relative = [&](int32_t spanRow) {
            Append("[");
            if (spanRow < lastRow_) {
                Append("-");
                AppendNumber(int64_t(lastRow_) - spanRow);
            } else {
                Append("+");
                AppendNumber(int64_t(spanRow) - lastRow_);
            }
            Append("]");
        };
        for (int32_t n = 1; n <= ranges->GetCount(); ++n) {
            ReportPair span = ranges->PairAt(n);
            if (n > 1) Append(",");
            Append("R");
            relative(span.first);
            Append("C:R");
            relative(span.second);
            Append("C");
        }
        Append(")");
    }
    EndRecord();
    return true;
}

void SylkReportWriter::WriteSylkCellFormat(int32_t column, int32_t row, int32_t formatKey, int32_t fontKey,
                                           uint8_t alignment) {
    Append("F;");
    Position(column, row);
    // FindByKey answers a 1-based index, or 0 for an undeclared key, whose part is then left out
    // of the record.
    if (int32_t n = formats_.FindByKey(formatKey)) {
        Append("P");
        AppendNumber(formats_.PairAt(n).second);
        Append(";");
    }
    if (int32_t n = fonts_.FindByKey(fontKey)) {
        Append("SM");
        AppendNumber(fonts_.PairAt(n).second);
        AppendCharOfKind(alignment, kMacKind);
        Append(";");
    }
    EndRecord();
}

void SylkReportWriter::EndSylkDocument() {
    Append("E");
    EndRecord();
}

void SylkReportWriter::MarkSylkGroup(int32_t first, int32_t last) {
    first += rowOffset_;
    last += rowOffset_;
    for (int32_t level = 1; level <= levelRanges_.Levels(); ++level) {
        RowRangeList* ranges = levelRanges_.Level(level);
        int32_t count = ranges->GetCount();
        ReportPair lastSpan = ranges->PairAt(count);
        // Adjoining rows extend the last span: 2 to 4 followed by 5 to 7 becomes 2 to 7, while 9
        // to 11 would start a new span.
        if (count > 0 && first == lastSpan.second + 1) {
            lastSpan.second = last;
            ranges->HandleItemList::SetAt(&lastSpan, count);
        } else {
            ranges->AddPair(ReportPair{first, last});
        }
    }
}

void SylkReportWriter::SetSylkRowLevel(int32_t breakingLevel, int32_t count) {
    // Level 0 is no break at all: every range goes on.
    if (breakingLevel <= 0) return;
    const int32_t levels = levelRanges_.Levels();
    // With 3 levels and a count of 3, a break at 1 empties levels 2 and 1 and keeps 3; a break at
    // 2 empties level 1 alone.
    for (int32_t i = 0; i <= count; ++i) {
        int32_t number = levels - i;
        if (number >= 1 && i >= breakingLevel) levelRanges_.Level(number)->RemoveAll(true);
    }
}
