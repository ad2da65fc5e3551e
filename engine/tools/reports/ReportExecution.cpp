// Running a report: the order from its sort entries, the walk over the
// selection with break levels and accumulators, column values formatted by
// type, and the break-row cell texts every destination shows.
//
// A sort column's value at the last break is kept as text; a record breaks
// at the first sort level whose text differs. The comparison uses no
// wildcard: values that differ only where a wildcard character stands
// still differ.
#include "engine/tools/reports/ReportsInternal.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/Progress.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/SylkReportWriter.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A quiet NaN stands for a blank number, so that a blank can be told from a real 0. Test for it
// with IsBlank, since a NaN compares unequal to everything, itself included.
constexpr uint64_t kBlankBits = 0x7FF8FFFF00000014ULL;
// The limit for the joined texts of a subtable column. A line that would bring the text to this
// size is left out, while the count and the totals still take it in.
constexpr size_t kMostJoinedText = 32760;
// The number of columns whose results can be marked as times. Past it the index tests in
// FormatValue and FormatBreakNumber fail, and a total is written as a plain number.
constexpr int kTimeColumnFlags = 512;

// A Pascal string carries its length in the first byte and has no terminator, so the length must
// come from s[0].
std::string FromPString(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The format number a date or time column's Format names (1 when empty).
int16_t FormatNumberOf(const uint8_t* format) {
    if (format[0] == 0) return 1;
    // atoi reads the leading digits, so "5" gives 5, while a format that does not start with a
    // number gives 0.
    return int16_t(std::atoi(FromPString(format).c_str()));
}

// The value becomes plain text first, and a format, when there is one, then works on that text in
// place.
std::string NumberWithFormat(double value, const uint8_t* format) {
    NumberText n{};
    RealToText(&value, &n);
    if (format[0] != 0) FormatNumber(&n, format);
    return FromPString(n.text);
}

std::string LongWithFormat(int32_t value, const uint8_t* format) {
    NumberText n{};
    LongToNumberText(value, &n);
    if (format[0] != 0) FormatNumber(&n, format);
    return FromPString(n.text);
}

// The payload holds a 2-byte length and, at offset 2, the handle. A negative length stands for the
// whole block and a longer one is cut to it: with a 5-byte block, -1 and 12 both give 5 bytes. The
// bytes are copied out, so the result does not depend on the block staying in place.
std::string TextOfHandleValue(const TypedValue& v) {
    int16_t length = 0;
    Handle h = 0;
    std::memcpy(&length, v.payload, 2);
    std::memcpy(&h, v.payload + 2, 4);
    if (!h || !TbxIsValidHandle(h)) return {};
    const int32_t n = std::min<int32_t>(length < 0 ? TbxGetHandleSize(h) : length, TbxGetHandleSize(h));
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(std::max(n, 0)));
}

// A value formatted by its type (the table of field and formula results).
void FormatValue(ReportRun& run, int16_t column, const TypedValue& v, const uint8_t* format, bool formula,
                 ReportValue* out) {
    const double blank = BlankReal();
    out->type = v.type;
    out->count = 1;
    // Types that set no number below count as 0 in a formula column and as blank in a field
    // column, where the sums skip them.
    double number = formula ? 0 : blank;
    switch (v.type) {
    case kAlphaValue: {
        uint8_t text[256] = {0};
        // At most 80 bytes of the value are taken, which leaves the mask room to lengthen the text
        // within the buffer.
        text[0] = uint8_t(std::min<int>(v.payload[0], 80));
        std::memcpy(text + 1, v.payload + 1, text[0]);
        if (format[0] != 0) FormatTextWithMask(text, format);
        out->text = FromPString(text);
        break;
    }
    case kRealValue: {
        double r;
        std::memcpy(&r, v.payload, 8);
        // A NaN shows as empty text, and as the number it reads as blank in the accumulators, for
        // fields and formulas alike.
        out->text = IsNaN(&r) ? std::string() : NumberWithFormat(r, format);
        number = r;
        break;
    }
    case kTextValue: out->text = TextOfHandleValue(v); break;
    case kStringValue: {
        out->text = TextOfHandleValue(v);
        // Unlike a text value, a string counts as 0 in a field column too.
        number = 0;
        break;
    }
    case kDateValue: {
        DateRecord date{};
        std::memcpy(&date, v.payload, 6);
        uint8_t text[256] = {0};
        // An all-zero date is an empty date and leaves the text empty.
        if (date.day != 0 || date.month != 0 || date.year != 0) DateToText(&date, text, FormatNumberOf(format));
        out->text = FromPString(text);
        // A date has no sum: a real date from a formula counts as 0, while an empty one, or one
        // from a field, is blank.
        number = formula && (date.day != 0 || date.month != 0 || date.year != 0) ? 0 : blank;
        break;
    }
    case kBooleanValue: {
        int16_t flag;
        std::memcpy(&flag, v.payload, 2);
        uint8_t text[256] = {0};
        BooleanToText(flag, text);
        out->text = FromPString(text);
        break;
    }
    case kIntegerValue: {
        int16_t n;
        std::memcpy(&n, v.payload, 2);
        out->text = LongWithFormat(n, format);
        // In a field column the type's largest value gives a blank number and so stays out of the
        // sums, though the text still shows it. A formula result of 32767 counts as that number.
        number = !formula && n == 32767 ? blank : n;
        break;
    }
    case kLongValue: {
        int32_t n;
        std::memcpy(&n, v.payload, 4);
        out->text = LongWithFormat(n, format);
        // The same rule as for 16-bit integers, with the largest 32-bit value.
        number = !formula && n == std::numeric_limits<int32_t>::max() ? blank : n;
        break;
    }
    case kTimeValue: {
        int32_t seconds;
        std::memcpy(&seconds, v.payload, 4);
        uint8_t text[256] = {0};
        SecondsToTimeText(seconds, text, FormatNumberOf(format));
        out->text = FromPString(text);
        number = seconds;
        // The mark outlives this record: FormatBreakNumber reads it to write the column's totals
        // as times instead of plain seconds.
        if (column >= 0 && column < int16_t(run.timeColumns.size())) run.timeColumns[size_t(column)] = 1;
        break;
    }
    case kEightByteValue:
        out->text.clear();
        number = 0;
        break;
    default: out->text.clear(); break;
    }
    // A single value is its own minimum and maximum. ComputeSubtableColumn later combines several
    // such values into one.
    out->number = out->minimum = out->maximum = number;
}

// Break rows are numbered from 1 and level L uses row breakRowCount - L, so a level has a row only
// while that is at least 1. With 3 break rows, level 0 (the whole report) is row 3, level 1 is row
// 2, level 2 is row 1, and level 3 has none.
bool IsBreakRowLevel(const ReportDocument* r, int16_t level) { return r->breakRowCount > level; }

// The five slots are sum, average, minimum, maximum and count, in this order. They start blank
// rather than 0, so the first value replaces them and a group without numbers can show nothing.
void BlankAccumulators(ReportBreakRow& row) {
    for (int k = 0; k < 5; ++k) row.accumulators[k] = BlankReal();
}

} // namespace

double BlankReal() {
    double v;
    std::memcpy(&v, &kBlankBits, 8);
    return v;
}
// Any NaN counts as blank, not just the pattern BlankReal makes.
bool IsBlank(double v) { return IsNaN(&v); }

int32_t ReportRun::RecordCount() const {
    const TableContext* context = GetTableContext(table);
    return context ? context->count : 0;
}

// --- Order ---

bool SortForReport(ReportRun& run, bool checkOk) {
    ReportDocument* r = run.record;
    // The order list is built afresh, so that the entry count tested before the sort covers the
    // report's own levels.
    FreeTableOrderList(run.table);
    for (int16_t k = 0; k < r->sortCount; ++k) {
        // A sort entry is a 1-based column number whose sign gives the direction. Entry -3 means c
        // = 3, so run.Column(2), with 0 as the direction flag; entry 3 passes 1. Entries outside
        // the columns are skipped.
        const int16_t entry = r->sortEntries[k];
        const int16_t c = int16_t(std::abs(entry));
        if (c < 1 || c > r->columnCount) continue;
        const ReportColumn& column = run.Column(int16_t(c - 1));
        if (column.isFieldColumn) {
            AddOrderByEntry(run.table, 1, entry > 0 ? 1 : 0, column.columnField, column.columnTable, 0);
        } else if (column.formula) {
            // TbxHandToHand puts a duplicate in place of the handle in copy, so the order list
            // gets a block of its own and the column keeps its formula. If duplicating fails, this
            // level drops out of the order.
            Handle copy = column.formula;
            if (TbxHandToHand(&copy) == noErr) AddOrderByEntry(run.table, 0, entry > 0 ? 1 : 0, 0, 0, copy);
        }
    }
    ProcessRecord* p = CurrentProcessRecord();
    // ok is set before the sort, so that a 0 found afterwards was put there while sorting.
    if (checkOk && p) p->ok = 1;
    const TableContext* context = GetTableContext(run.table);
    if (context && context->orderEntryCount > 0) SortSelection(run.table, 0, 0, 0);
    p = CurrentProcessRecord();
    // Without checkOk the answer is true whatever the sort did; the SYLK output asks for the check
    // and gives up on false.
    return !(checkOk && p && p->ok == 0);
}

// --- Records and values ---

void LoadReportRecord(ReportRun& run, int32_t position) {
    // The position counts from 0, as WalkReportRecords passes it.
    const int32_t number = GetSelectedRecordNumber(position, run.table);
    TableContext* context = GetTableContext(run.table);
    // The table's access state is changed just for the load, and the value kept here goes back
    // right after it.
    const uint8_t savedAccess = context ? context->readOnly : 0;
    if (context && ReadCustomWord(56) == 0) context->readOnly = 0;
    // Related records are asked for only when a formula or a column of another table may need
    // them. ExecuteReport must have set both flags before the first load.
    const bool related = run.record->hasFormulaColumn || run.record->hasForeignColumn;
    LoadCurrentRecord(number, run.table, related ? 1 : 0, 0);
    if ((context = GetTableContext(run.table))) context->readOnly = savedAccess;
    for (int16_t i = 0; i < run.ColumnCount(); ++i) {
        // A copy, not a reference: the formula runs arbitrary language code, and the name is still
        // needed after it.
        const ReportColumn column = run.Column(i);
        if (column.isFieldColumn || !column.formula) continue;
        TypedValue result;
        std::memset(&result, 0, sizeof result);
        // The formula starts with no error, and the earlier LastError comes back after it, so an
        // error in a column formula does not carry over into the report's own state.
        const int16_t error = LastError;
        LastError = 0;
        ExecuteMethod(run.definition, nullptr, nullptr, column.formula, 0, &result, 0, run.table, 0, 0, 0, 0, 0,
                      nullptr);
        LastError = error;
        if (ProcessRecord* p = CurrentProcessRecord()) ShowPendingDebugWindow(p->currentLanguageWindow);
        uint8_t name[32];
        std::memcpy(name, column.variableName, 32);
        // The name is a Pascal string in 32 bytes, which leaves 31 for characters.
        // ComputeColumnValues cuts it the same way, so both reach the same variable.
        if (name[0] > 31) name[0] = 31;
        if (name[0] > 0) {
            // The store takes the result's handles; the old value's go.
            TypedValue old;
            std::memset(&old, 0, sizeof old);
            FetchVariable(name, &old);
            StoreVariable(name, &result);
            DisposeValue(&old);
        } else {
            // Without a variable name nothing takes the result over, so it is freed here.
            DisposeValue(&result);
        }
    }
}

namespace {

// Walks the record's chain of subrecords and makes one value of the chosen subfield: the texts
// joined by returns, the numbers summed. Real values 4, blank and 10 give three lines with the
// middle one empty, count 3, number 14, minimum 4 and maximum 10.
void ComputeSubtableColumn(ReportRun& run, int16_t index, Handle definition, Handle buffer, ReportValue* out) {
    const ReportColumn& column = run.Column(index);
    Handle subtable = 0;
    std::memcpy(&subtable, FieldDescriptorOf(definition, column.columnField) + kFieldSubtable, 4);
    const double blank = BlankReal();
    out->type = kFieldSubtableType;
    out->number = out->minimum = out->maximum = blank;
    out->count = 0;
    // A missing subtable or a subfield out of range leaves the blank value with count 0 set above.
    if (!subtable || column.columnSubfield < 1 || column.columnSubfield > FieldCountOf(subtable)) return;
    TypedValue head;
    std::memset(&head, 0, sizeof head);
    GetFieldValue(definition, buffer, column.columnField, &head);
    Handle sub = 0;
    std::memcpy(&sub, head.payload, 4);
    bool anyNumber = false;
    double sum = 0;
    // The guard ends the walk even if the chain links back to itself.
    for (int guard = 0; sub && guard < 1000000; ++guard) {
        TypedValue v;
        std::memset(&v, 0, sizeof v);
        GetFieldValue(subtable, sub, column.columnSubfield, &v);
        ReportValue one;
        FormatValue(run, index, v, column.format, false, &one);
        // The count is tested as well as the text, so an empty first line keeps its place: an
        // empty text followed by "b" gives a return and then "b".
        if (!out->text.empty() || out->count > 0) {
            if (out->text.size() + 1 + one.text.size() < kMostJoinedText) out->text += '\r' + one.text;
        } else if (one.text.size() < kMostJoinedText) {
            out->text = one.text;
        }
        out->count += 1;
        if (!IsBlank(one.number)) {
            sum += one.number;
            out->minimum = anyNumber ? std::min(out->minimum, one.number) : one.number;
            out->maximum = anyNumber ? std::max(out->maximum, one.number) : one.number;
            anyNumber = true;
        }
        sub = TbxDerefAs<RecordBuffer>(sub)->nextSubrecord;
    }
    // Subrecords without any number sum to 0 but keep a blank minimum and maximum. With no
    // subrecords the number stays blank as well.
    if (out->count > 0) out->number = anyNumber ? sum : 0;
    if (out->count > 0 && !anyNumber) out->minimum = out->maximum = blank;
}

} // namespace

// Fills run.values, one entry per column, from the record that is loaded now. LoadReportRecord
// must come first, because it runs the formulas and leaves their results in the variables read
// here.
void ComputeColumnValues(ReportRun& run) {
    run.values.assign(size_t(run.ColumnCount()), ReportValue{});
    for (int16_t i = 0; i < run.ColumnCount(); ++i) {
        ReportValue& out = run.values[size_t(i)];
        const ReportColumn column = run.Column(i);
        TypedValue v;
        std::memset(&v, 0, sizeof v);
        if (column.isFieldColumn) {
            // A column table of 0 means the report's own table.
            const int16_t table = column.columnTable ? column.columnTable : run.table;
            Handle definition = GetTableDefinition(table);
            const TableContext* context = GetTableContext(table);
            Handle buffer = context && context->loaded ? context->recordBuffer : 0;
            if (column.columnField < 1 || !definition || !buffer || column.columnField > FieldCountOf(definition)) {
                out = ReportValue{};
                out.number = out.minimum = out.maximum = BlankReal();
                // Without a record the value is empty, of the field's type.
                if (definition && column.columnField >= 1 && column.columnField <= FieldCountOf(definition))
                    out.type = FieldDescriptorOf(definition, column.columnField)[kFieldType];
                continue;
            }
            const uint8_t type = FieldDescriptorOf(definition, column.columnField)[kFieldType];
            if (type == kFieldSubtableType) {
                // A subtable column without a subfield has nothing to show and adds nothing to the
                // sums.
                if (column.columnSubfield > 0) ComputeSubtableColumn(run, i, definition, buffer, &out);
                else out.number = out.minimum = out.maximum = BlankReal();
                continue;
            }
            GetFieldValue(definition, buffer, column.columnField, &v);
            FormatValue(run, i, v, column.format, false, &out);
        } else {
            // The formula itself is not run here; its result is fetched by the column's variable
            // name.
            uint8_t name[32];
            std::memcpy(name, column.variableName, 32);
            if (name[0] > 31) name[0] = 31;
            FetchVariable(name, &v);
            FormatValue(run, i, v, column.format, true, &out);
        }
    }
}

// --- Break rows ---

void ResetReportAccumulators(ReportRun& run) {
    // Call this before each walk: it also sizes breakValues to the column count, which
    // FindBreakLevel and SaveBreakValues index without a further check.
    run.breakValues.assign(size_t(run.ColumnCount()), std::string());
    for (int16_t i = 0; i < run.ColumnCount(); ++i)
        for (int16_t r = 1; r <= run.record->breakRowCount; ++r)
            BlankAccumulators(run.Row(i, r));
}

namespace {

// Clears the rows of the broken level and of the levels inside it. With 3 break rows and 2 sort
// levels, a break at level 2 clears row 1 and a break at level 1 clears rows 2 and 1. Row 3
// belongs to level 0 and is left to run over the whole report.
void ResetBreakRows(ReportRun& run, int16_t level) {
    if (level < 1) return;
    ReportDocument* r = run.record;
    for (int16_t i = 0; i < run.ColumnCount(); ++i)
        for (int16_t L = level; L <= r->sortCount; ++L)
            if (IsBreakRowLevel(r, L))
                BlankAccumulators(run.Row(i, int16_t(r->breakRowCount - L)));
}

// Adds the current record to the row of every level at once, level 0 included, so that no totals
// have to be passed outward when a group closes.
void AccumulateBreakRows(ReportRun& run) {
    ReportDocument* r = run.record;
    for (int16_t i = 0; i < run.ColumnCount(); ++i) {
        const ReportValue& v = run.values[size_t(i)];
        for (int16_t L = 0; L <= r->sortCount; ++L) {
            if (!IsBreakRowLevel(r, L)) continue;
            ReportBreakRow& row = run.Row(i, int16_t(r->breakRowCount - L));
            double sum = row.accumulators[0], average = row.accumulators[1], minimum = row.accumulators[2],
                   maximum = row.accumulators[3], count = row.accumulators[4];
            // A blank number leaves the sum alone, and the first real one replaces the blank
            // start, since adding to a NaN would give a NaN.
            if (!IsBlank(v.number)) sum = IsBlank(sum) ? v.number : sum + v.number;
            minimum = MinRealIgnoringNaN(&minimum, &v.minimum);
            maximum = MaxRealIgnoringNaN(&maximum, &v.maximum);
            count = IsBlank(count) ? v.count : count + v.count;
            if (IsBlank(average)) {
                if (!IsBlank(v.number)) average = v.number;
            } else {
                // With 10 and then 20 in a plain number column, the sum goes from 10 to 30, the
                // count from 1 to 2 and the average from 10 to 15.
                average = sum / count;
            }
            row.accumulators[0] = sum;
            row.accumulators[1] = average;
            row.accumulators[2] = minimum;
            row.accumulators[3] = maximum;
            row.accumulators[4] = count;
        }
    }
}

// Compares the current values with those kept by SaveBreakValues, from level 1 inward, and answers
// 0 when no level breaks. Stopping at the first difference is enough, because a break at a level
// also closes the levels inside it.
int16_t FindBreakLevel(ReportRun& run) {
    ReportDocument* r = run.record;
    for (int16_t k = 1; k <= r->sortCount; ++k) {
        // From the signed 1-based entry to a 0-based index: -3 gives 2, and an entry of 0 gives -1
        // and is skipped.
        const int16_t c = int16_t(std::abs(r->sortEntries[k - 1]) - 1);
        if (c < 0 || c >= run.ColumnCount()) continue;
        const std::string& now = run.values[size_t(c)].text;
        const std::string& last = run.breakValues[size_t(c)];
        // Identical bytes settle the matter without calling the ordering.
        if (now.size() != last.size() || std::memcmp(now.data(), last.data(), now.size()) != 0) {
            // Texts that the engine's ordering calls equal still do not break.
            if (CompareText(reinterpret_cast<const uint8_t*>(now.data()), reinterpret_cast<const uint8_t*>(last.data()),
                            int16_t(std::min<size_t>(now.size(), 32767)), int16_t(std::min<size_t>(last.size(), 32767)),
                            0) != 0)
                return k;
        }
    }
    return 0;
}

// Keeps the sort texts of the level and those inside it; level 0 means no break and keeps nothing.
// Levels further out hold the text of their group's first record.
void SaveBreakValues(ReportRun& run, int16_t level) {
    if (level < 1) return;
    ReportDocument* r = run.record;
    for (int16_t k = r->sortCount; k >= level; --k) {
        const int16_t c = int16_t(std::abs(r->sortEntries[k - 1]) - 1);
        if (c >= 0 && c < run.ColumnCount()) run.breakValues[size_t(c)] = run.values[size_t(c)].text;
    }
}

// Decides which sort columns show their value in the coming detail line. With 2 sort levels and a
// break at level 2, the first sort column stays empty unless it repeats its values, and the second
// shows. Columns outside the sort are not touched and keep the mark set with the titles.
void MarkPrintedSortColumns(ReportRun& run, int16_t level) {
    ReportDocument* r = run.record;
    // No break: a level past the last one lets only the repeating columns through.
    if (level == 0) level = int16_t(r->sortCount + 1);
    for (int16_t k = 1; k <= r->sortCount; ++k) {
        const int16_t c = int16_t(std::abs(r->sortEntries[k - 1]) - 1);
        if (c < 0 || c >= run.ColumnCount()) continue;
        ReportColumn& column = run.Column(c);
        column.printValue = (k >= level || column.repeatValues) ? 1 : 0;
    }
}

} // namespace

// Before the walk the caller sorts, calls ResetReportAccumulators and clears InterruptedFlag. For
// sort values A, A, B the third record breaks at level 1: the rows for A are written while totals
// and break values still describe A, then the totals are cleared and B is added.
void WalkReportRecords(ReportRun& run, ReportOutput& output, bool progress, int16_t) {
    const int32_t total = run.RecordCount();
    for (int32_t i = 0; i < total && !InterruptedFlag; ++i) {
        if (progress && UpdateProgress(i + 1, total)) InterruptedFlag = 1;
        if (InterruptedFlag) break;
        LoadReportRecord(run, i);
        ComputeColumnValues(run);
        // The first record has nothing to be compared with and so opens its groups without closing
        // any.
        run.breakLevel = i == 0 ? 0 : FindBreakLevel(run);
        // This comes ahead of the break rows, so that an output can note where the closing group
        // ends.
        output.BeforeRecord(run, i);
        if (run.breakLevel != 0) output.BreakRows(run, run.breakLevel);
        if (InterruptedFlag) break;
        // Only now may the closed groups' totals go. The new record must be added after this, or
        // it would be lost with them.
        ResetBreakRows(run, run.breakLevel);
        AccumulateBreakRows(run);
        // For the first record level 1 makes every sort column show its value.
        MarkPrintedSortColumns(run, i == 0 ? 1 : run.breakLevel);
        output.DetailLine(run);
        // This must wait until the break rows are out, since their labels read the values of the
        // group being closed.
        SaveBreakValues(run, i == 0 ? 1 : run.breakLevel);
    }
    UnloadCurrentRecord(run.table);
    // Level 0 closes all open groups and then the whole report. It is called for an empty
    // selection too, with blank totals.
    if (!InterruptedFlag) output.BreakRows(run, 0);
}

// --- Break row texts ---

std::string BreakValueOfLevel(ReportRun& run, int16_t level) {
    // Level 0 covers the whole report and has no sort value, so its label gets an empty text.
    if (level < 1 || level > run.record->sortCount) return {};
    const int16_t c = int16_t(std::abs(run.record->sortEntries[level - 1]) - 1);
    return c >= 0 && c < int16_t(run.breakValues.size()) ? run.breakValues[size_t(c)] : std::string();
}

// The first # gives way to the group's value: "Total #" with "Rome" becomes "Total Rome". Any
// further # stays as it is.
std::string ExpandBreakLabel(const uint8_t* label, const std::string& value) {
    std::string text = FromPString(label);
    const size_t at = text.find('#');
    if (at != std::string::npos) text.replace(at, 1, value);
    return text;
}

std::string FormatBreakNumber(ReportRun& run, int16_t column, double value, bool isCount) {
    // A count ignores the column's format and shows 0 when blank, where the other functions show
    // nothing.
    if (isCount) return std::to_string(IsBlank(value) ? 0LL : std::llround(value));
    if (IsBlank(value)) return {};
    const ReportColumn& c = run.Column(column);
    if (column < int16_t(run.timeColumns.size()) && run.timeColumns[size_t(column)]) {
        uint8_t text[256] = {0};
        // An average of times can have a fraction; it is rounded to whole seconds, so 89.5 is
        // shown as 90.
        SecondsToTimeText(int32_t(std::lround(value)), text, FormatNumberOf(c.format));
        return FromPString(text);
    }
    return NumberWithFormat(value, c.format);
}

// A label takes the place of the totals, so a cell with a label does not show its functions. The
// lines, when asked for, hold one entry for each function set, even an empty one; the SYLK output
// counts on that to match them up.
std::string BreakRowCellText(ReportRun& run, int16_t column, int16_t row, int16_t* justification,
                             std::vector<std::string>* lines) {
    const ReportBreakRow& r = run.Row(column, row);
    const int16_t level = int16_t(run.record->breakRowCount - row);
    if (lines) lines->clear();
    if (r.label[0] != 0) {
        // Stored justifications are shifted by 10, so 9 gives -1, 10 gives 0 and 11 gives 1. A
        // stored 0 means none was chosen: a label then gets 0 and totals get -1.
        if (justification) *justification = r.rowJustification ? int16_t(r.rowJustification - 10) : 0;
        std::string text = ExpandBreakLabel(r.label, BreakValueOfLevel(run, level));
        if (lines) lines->push_back(text);
        return text;
    }
    if (justification) *justification = r.rowJustification ? int16_t(r.rowJustification - 10) : -1;
    std::string text;
    bool first = true;
    for (int k = 0; k < 5; ++k) {
        // The bits run from the top in accumulator order: 0x80 sum, 0x40 average, 0x20 minimum,
        // 0x10 maximum, 0x08 count. So 0x88 gives the sum and, after a return, the count.
        if (!(r.functions & (0x80 >> k))) continue;
        std::string one = FormatBreakNumber(run, column, r.accumulators[k], k == 4);
        if (lines) lines->push_back(one);
        if (!first) text += '\r';
        text += one;
        first = false;
    }
    return text;
}

// --- Execution ---

SylkReportWriter* ExecuteReport(int16_t table, ReportDocument* r, bool skipJobDialog, bool preview) {
    if (!r || r->columnCount < 1 || !r->columns) return nullptr;
    InterruptedFlag = 0;
    LastError = 0;
    ReportRun run;
    run.table = table;
    run.record = r;
    run.definition = GetTableDefinition(table);
    run.timeColumns.assign(kTimeColumnFlags, 0);
    // An unlocked block may move when memory is allocated, and references from run.Column stay in
    // use throughout the run.
    HandleLock lockColumns(r->columns);
    // The widths are put back at the end, so a change made to them while the report runs does not
    // stay in the document.
    std::vector<int16_t> widths;
    for (int16_t i = 0; i < r->columnCount; ++i) widths.push_back(run.Column(i).width);
    // Sort entries of 0 are dropped.
    for (int16_t k = int16_t(std::min<int16_t>(r->sortCount, kMostReportSortEntries) - 1); k >= 0; --k) {
        if (r->sortEntries[k] != 0) continue;
        std::memmove(r->sortEntries + k, r->sortEntries + k + 1, size_t(kMostReportSortEntries - 1 - k) * 2);
        r->sortEntries[kMostReportSortEntries - 1] = 0;
        --r->sortCount;
    }
    r->sortCount = std::clamp<int16_t>(r->sortCount, 0, kMostReportSortEntries);
    // Both flags are worked out anew from the columns for LoadReportRecord.
    r->hasFormulaColumn = r->hasForeignColumn = 0;
    for (int16_t i = 0; i < r->columnCount; ++i) {
        const ReportColumn& c = run.Column(i);
        if (!c.isFieldColumn) r->hasFormulaColumn = 1;
        else if (c.columnTable != 0 && c.columnTable != table) r->hasForeignColumn = 1;
    }
    SylkReportWriter* result = nullptr;
    if (run.definition) {
        switch (r->destination) {
        case kReportToGraph: OutputReportGraph(run); break;
        case kReportToPrinter: PrintReport(run, skipJobDialog, preview); break;
        case kReportToDiskFile: OutputReportToTextFile(run); break;
        // This is the one destination that hands something back: a writer the caller then owns, or
        // null.
        case kReportToSpreadsheet: result = OutputReportToSylk(run); break;
        default: break;
        }
    }
    for (int16_t i = 0; i < r->columnCount; ++i) run.Column(i).width = widths[size_t(i)];
    EmitLineScaleComment();
    return result;
}

// Takes the document over: it is disposed of whatever the outcome, and the caller's handle is set
// to 0.
void RunReportDocument(int16_t table, Handle* report, uint8_t skipJobDialog) {
    if (!report || !*report) return;
    SylkReportWriter* result;
    {
        // The inner block ends the lock before the handle is disposed of.
        HandleLock lock(*report);
        result = ExecuteReport(table, TbxDerefAs<ReportDocument>(*report), skipJobDialog != 0, false);
    }
    DisposeReportDocument(*report);
    *report = 0;
    // This takes the writer over and accepts null, the result of every other destination.
    ShowReportInGlassmereWindow(result);
}
