#include "engine/db/FieldStatistics.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordIterator.h"
#include "engine/db/Records.h"
#include "engine/db/Transactions.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/bulk/BreakOperands.h"
#include "engine/core/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <iterator>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr int kLevels = 21;
constexpr double kUnsetMinimum = 1e50;
constexpr int32_t kRecordsPerSliceCheck = 64;

bool NumericType(uint8_t type) {
    return type == kFieldReal || type == kFieldInteger || type == kFieldLong || type == kFieldTime ||
           type == kFieldEightByte;
}

// A field's value as a real: eight-byte values answer 0 as their
// conversion does for statistics kept as reals... by their integer here.
double ValueAsReal(const TypedValue& v) {
    switch (v.type) {
    case kRealValue: {
        double x;
        std::memcpy(&x, v.payload, 8);
        return x;
    }
    case kIntegerValue: {
        int16_t x;
        std::memcpy(&x, v.payload, 2);
        return x;
    }
    case kLongValue:
    case kTimeValue: {
        int32_t x;
        std::memcpy(&x, v.payload, 4);
        return x;
    }
    case kEightByteValue:
        return double(GetEightByteValue(&v));
    default:
        return 0;
    }
}

// A numeric field's value read straight from a record image (the cache's,
// or the read-ahead's copy) when the image stores it inline in the field's
// own type: no record buffer is made and nothing else of the record is
// decoded. False when the record must be loaded instead (stored in another
// type, elsewhere, or damaged).
bool ImageNumericValue(Handle image, int16_t field, uint8_t type, double* x) {
    if (!image) return false;
    int32_t slot = kCachedRecordPrefix + 8 + 4 * (field - 1);
    int32_t size = TbxGetHandleSize(image);
    if (size < slot + 4) return false;
    return GetImageFieldNumber(TbxDeref(image), size, field, type, x);
}

// The field's value of a record loaded as the current record's would be;
// false when the record does not load (absent, damaged: reported).
bool LoadedNumericValue(Handle definition, int16_t table, int32_t record, int16_t field, double* x) {
    Handle buffer = 0;
    bool read = false;
    if (LoadRecordBuffer(definition, &buffer, record, table, 0, 0) == noErr && buffer) {
        TypedValue v;
        std::memset(&v, 0, sizeof v);
        GetFieldValue(definition, buffer, field, &v);
        *x = ValueAsReal(v);
        DisposeValue(&v);
        read = true;
    }
    if (buffer) FreeRecordBuffer(definition, buffer);
    return read;
}

// The values of the field over the selection (but the current record), each
// at its place in the selection (present[i] 0 for a record that did not
// load). Outside a transaction the field is taken straight from each
// record's image: the cached ones first, where they lie in the cache, then
// the others through the read-ahead in address order, several to a read;
// inside one, and for any record whose
// image will not do, each is loaded as before. The slice is given up only
// between reads, so that no image read before a switch is used after it.
void ReadSelectionValues(Handle definition, int16_t table, int16_t field, uint8_t type, int32_t count,
                         int32_t currentRecord, std::vector<double>* values, std::vector<uint8_t>* present) {
    values->assign(size_t(count), 0);
    present->assign(size_t(count), 0);
    std::vector<int32_t> places, numbers;
    places.reserve(size_t(count));
    numbers.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t record = GetSelectedRecordNumber(i, table);
        if (record != currentRecord && record >= 0) {
            places.push_back(i);
            numbers.push_back(record);
        }
    }
    int32_t n = int32_t(places.size());
    bool numeric = type == kFieldReal || type == kFieldInteger || type == kFieldLong || type == kFieldTime;
    if (!numeric || n == 0 || InTransaction()) {
        for (int32_t k = 0; k < n; ++k) {
            size_t place = size_t(places[size_t(k)]);
            (*present)[place] = LoadedNumericValue(definition, table, numbers[size_t(k)], field, &(*values)[place]);
            SwitchIfSliceElapsed();
        }
        return;
    }
    // The cached records first, in the selection's order, each read where it
    // lies in the cache; only the others are left for the read-ahead (which
    // would otherwise sort the cached ones out again and look each up twice).
    int32_t sinceCheck = 0;
    {
        RecordCacheCursor cursor;
        int32_t left = 0;
        for (int32_t k = 0; k < n; ++k) {
            int32_t record = numbers[size_t(k)];
            Handle image = LookupCachedRecordHitAt(&cursor, record, table);
            if (!image) {
                places[size_t(left)] = places[size_t(k)];
                numbers[size_t(left)] = record;
                ++left;
                continue;
            }
            size_t place = size_t(places[size_t(k)]);
            double x = 0;
            bool read = ImageNumericValue(image, field, type, &x);
            if (!read) read = LoadedNumericValue(definition, table, record, field, &x);
            (*values)[place] = x;
            (*present)[place] = read;
            if (++sinceCheck >= kRecordsPerSliceCheck) {
                sinceCheck = 0;
                SwitchIfSliceElapsed();
            }
        }
        n = left;
        places.resize(size_t(n));
        numbers.resize(size_t(n));
    }
    Handle records = n > 0 ? NewHandleChecked(4 * n) : 0;
    if (!records) {
        for (int32_t k = 0; k < n; ++k) {
            size_t place = size_t(places[size_t(k)]);
            (*present)[place] = LoadedNumericValue(definition, table, numbers[size_t(k)], field, &(*values)[place]);
            SwitchIfSliceElapsed();
        }
        return;
    }
    std::memcpy(TbxDeref(records), numbers.data(), size_t(4) * size_t(n));
    Handle positions = 0;
    PrepareRecordBatch(table, records, n, &positions);
    RecordIterator it;
    OpenRecordIteratorOnList(&it, table, records, n);
    for (int32_t k = 0; k < n; ++k) {
        int32_t listed, position = k;
        std::memcpy(&listed, TbxDeref(records) + 4 * k, 4);
        if (positions) std::memcpy(&position, TbxDeref(positions) + 4 * k, 4);
        Handle image = 0;
        int32_t record = NextIteratedRecord(&it, &image);
        int32_t place = places[size_t(position)];
        double x = 0;
        bool read = record == listed && ImageNumericValue(image, field, type, &x);
        ReleaseIteratedRecord(&it, image);
        if (!read) read = LoadedNumericValue(definition, table, listed, field, &x);
        (*values)[size_t(place)] = x;
        (*present)[size_t(place)] = read;
        // Between reads only: after each batch read from the file, and over
        // a run of cached records every so many records, well within a tick.
        bool batchDone = it.batchCount > 0 && it.batchIndex >= it.batchCount;
        if (batchDone || (it.batchCount == 0 && ++sinceCheck >= kRecordsPerSliceCheck)) {
            sinceCheck = 0;
            SwitchIfSliceElapsed();
        }
    }
    CloseRecordIterator(&it);
    if (positions) TbxDisposeHandle(positions);
    TbxDisposeHandle(records);
}

struct PrintBreakState {
    std::vector<SubtotalEntry> subtotals;
    std::vector<BreakStatisticEntry> statistics;
    int16_t levels = 0;
    std::vector<uint8_t> previousValues;
    uint8_t justReset = 0;
};
std::map<int16_t, PrintBreakState> gBreakStates;

PrintBreakState& State() { return gBreakStates[CurrentOwnerNumber()]; }

bool SameOperand(const BreakOperand& a, const BreakOperand& b) {
    if (a.isField != b.isField) return false;
    if (a.isField)
        return a.field == b.field && a.table == b.table && a.levels == b.levels &&
               std::equal(a.path, a.path + std::clamp<int16_t>(a.levels, 0, 5), b.path);
    return CompareText(a.name + 1, b.name + 1, a.name[0], b.name[0], 0) == 0 && a.name[0] == b.name[0];
}

// The sum of a subtable's field over the subrecords of a record.
double SubrecordSum(Handle definition, Handle record, int16_t subtableField, int16_t field) {
    Handle subtable = SubtableOfField(definition, subtableField);
    if (!subtable || field < 1 || field > FieldCountOf(subtable)) return 0;
    TypedValue list;
    std::memset(&list, 0, sizeof list);
    GetFieldValue(definition, record, subtableField, &list);
    Handle h;
    std::memcpy(&h, list.payload, 4);
    double sum = 0;
    for (; h; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) {
        TypedValue v;
        std::memset(&v, 0, sizeof v);
        GetFieldValue(subtable, h, field, &v);
        sum += ValueAsReal(v);
        DisposeValue(&v);
    }
    return sum;
}

// The operand's value now: a loaded current record's field (for a subtable
// operand, the sum over its subrecords), or a variable.
double OperandValue(const BreakOperand& operand, bool* present) {
    *present = false;
    TypedValue v;
    std::memset(&v, 0, sizeof v);
    if (operand.isField) {
        TableContext* context = GetTableContext(operand.table);
        Handle definition = GetTableDefinition(operand.table);
        if (!context || !definition || !context->recordBuffer || context->recordNumber == -1) return 0;
        if (operand.levels == 1) {
            *present = true;
            return SubrecordSum(definition, context->recordBuffer, operand.field, operand.path[0]);
        }
        GetFieldValue(definition, context->recordBuffer, operand.field, &v);
    } else {
        GetVariableValue(operand.name, &v);
    }
    if (!NumericType(v.type) && v.type != kRealValue) {
        DisposeValue(&v);
        return 0;
    }
    *present = true;
    double x = ValueAsReal(v);
    DisposeValue(&v);
    return x;
}

// The command tokens of each collector and the kinds they stand for.
struct TokenKind {
    int16_t command;
    uint8_t kind;
};
const TokenKind kSubtotalCommands[] = {{97, 0}, {6, 1}, {5, 2}};
const TokenKind kStatisticCommands[] = {{1, 0}, {2, 0}, {3, 4}, {4, 3}, {26, 0}, {27, 1}, {28, 1}};

template <size_t N>
void ScanCode(Handle code, int16_t table, const TokenKind (&commands)[N], std::vector<BreakOperandHit>* hits) {
    if (!code) return;
    int32_t position = 0;
    CodeToken token;
    while (ReadToken(code, &token, &position) != kEndToken) {
        if (token.kind != kCommandToken) continue;
        const TokenKind* match = nullptr;
        for (const TokenKind& c : commands)
            if (c.command == token.number) match = &c;
        if (!match) continue;
        int32_t at = position;
        if (ReadToken(code, &token, &at) != kOpenParenToken) continue;
        uint8_t kind = ReadToken(code, &token, &at);
        BreakOperand operand{};
        if (kind == kVariableToken) {
            operand.isField = 0;
            size_t n = std::min<size_t>(token.name[0], 31);
            operand.name[0] = uint8_t(n);
            std::memcpy(operand.name + 1, token.name + 1, n);
        } else if (kind == kFieldToken) {
            int16_t t = token.field.table ? token.field.table : table;
            Handle definition = GetTableDefinition(t);
            if (!definition || token.field.field < 1 || token.field.field > FieldCountOf(definition)) continue;
            // A field of a subtable of the table ([Table]Lines'Amount): its
            // subrecords are summed. Deeper subtables are not operands.
            const int16_t levels = token.field.levels;
            if (levels < 0 || levels > 1) continue;
            Handle holder = definition;
            int16_t number = token.field.field;
            if (levels == 1) {
                holder = SubtableOfField(definition, token.field.field);
                number = token.field.path[0];
                if (!holder || number < 1 || number > FieldCountOf(holder)) continue;
            }
            if (!NumericType(FieldDescriptorOf(holder, number)[kFieldType])) continue;
            operand.isField = 1;
            operand.field = token.field.field;
            operand.table = t;
            operand.levels = levels;
            if (levels == 1) operand.path[0] = number;
        } else {
            continue;
        }
        hits->push_back({match->kind, operand});
        position = at;
    }
}

void AddSubtotal(uint8_t kind, const BreakOperand& operand) {
    PrintBreakState& s = State();
    for (const SubtotalEntry& e : s.subtotals)
        if (e.kind == kind && SameOperand(e.operand, operand)) return;
    SubtotalEntry e{};
    e.kind = kind;
    e.operand = operand;
    for (double& a : e.accumulators) a = kind == 1 ? kUnsetMinimum : 0;
    s.subtotals.push_back(e);
}

void AddStatistic(uint8_t kind, const BreakOperand& operand) {
    PrintBreakState& s = State();
    for (const BreakStatisticEntry& e : s.statistics)
        if (e.kind == kind && SameOperand(e.operand, operand)) return;
    BreakStatisticEntry e{};
    e.kind = kind;
    e.operand = operand;
    e.accumulator = kind == 3 ? kUnsetMinimum : 0;
    s.statistics.push_back(e);
}

// The code handles of the table's method, one per line.
std::vector<Handle> TableMethodLines(int16_t table) {
    std::vector<Handle> lines;
    TableDescriptor* descriptor = GetTableDescriptor(table);
    if (!descriptor || !descriptor->triggerCode) return lines;
    int32_t n = TbxGetHandleSize(descriptor->triggerCode) / 4;
    for (int32_t i = 0; i < n; ++i) {
        Handle h;
        std::memcpy(&h, TbxDeref(descriptor->triggerCode) + 4 * i, 4);
        if (h) lines.push_back(h);
    }
    return lines;
}

} // namespace

std::vector<BreakOperandHit> ScanSubtotalOperands(Handle code, int16_t table) {
    std::vector<BreakOperandHit> hits;
    ScanCode(code, table, kSubtotalCommands, &hits);
    return hits;
}

std::vector<BreakOperandHit> ScanBreakStatisticOperands(Handle code, int16_t table) {
    std::vector<BreakOperandHit> hits;
    ScanCode(code, table, kStatisticCommands, &hits);
    return hits;
}

void AddSubtotalOperands(Handle code, int16_t table) {
    for (const BreakOperandHit& hit : ScanSubtotalOperands(code, table)) AddSubtotal(hit.kind, hit.operand);
}

void AddBreakStatisticOperands(Handle code, int16_t table) {
    for (const BreakOperandHit& hit : ScanBreakStatisticOperands(code, table)) AddStatistic(hit.kind, hit.operand);
}

const std::vector<SubtotalEntry>& PrintSubtotalEntries() { return State().subtotals; }
const std::vector<BreakStatisticEntry>& PrintBreakStatisticEntries() { return State().statistics; }
void SetPrintBreakLevels(int16_t levels) { State().levels = levels; }

double ComputeSelectionStatistic(int16_t kind, int16_t table, int16_t field, int32_t currentRecord,
                                 double currentValue) {
    if (table == 0 || field == 0) return 0;
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    if (!definition || !context || field < 1 || field > FieldCountOf(definition)) return 0;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    if (!NumericType(type)) return currentValue;
    int32_t count = context->count;
    if (count == 0) return 0;
    double running = currentRecord >= 0 ? currentValue : kind == 4 ? 1e200 : kind == 3 ? -1e200 : 0;
    uint8_t savedReadOnly = context->readOnly, savedAbsent = context->recordAbsent;
    int32_t savedSize = context->storedSize, savedAddress = context->dataAddress;
    std::vector<double> values;
    std::vector<uint8_t> present;
    ReadSelectionValues(definition, table, field, type, count, currentRecord, &values, &present);
    // Folded in the selection's order, as the records come in it.
    for (int32_t i = 0; i < count; ++i) {
        if (!present[size_t(i)]) continue;
        double x = values[size_t(i)];
        switch (kind) {
        case 3:
            if (x > running) running = x;
            break;
        case 4:
            if (!(x >= running)) running = x;
            break;
        default:
            running += x;
            break;
        }
    }
    context = GetTableContext(table);
    if (context) {
        context->readOnly = savedReadOnly;
        context->recordAbsent = savedAbsent;
        context->storedSize = savedSize;
        context->dataAddress = savedAddress;
    }
    if (kind == 2) running /= count;
    return running;
}

void ResetPrintSubtotals() {
    PrintBreakState& s = State();
    s.subtotals.clear();
    s.previousValues.assign(size_t(s.levels + 1) * 86, 0);
    s.justReset = 1;
}

void ResetPrintBreaks() { State().statistics.clear(); }

void LoadBreakForms(int16_t table) {
    // The output form's objects and method come with the form model; the
    // table's method is scanned now.
    for (Handle line : TableMethodLines(table)) AddSubtotalOperands(line, table);
}

void AddBreakFormCode(Handle code, int16_t table) {
    AddSubtotalOperands(code, table);
    AddBreakStatisticOperands(code, table);
}

int16_t CountPrintSubtotals() { return int16_t(std::min<size_t>(State().subtotals.size(), 32767)); }

std::vector<double> CopyPrintSubtotals() {
    std::vector<double> copy;
    for (const SubtotalEntry& e : State().subtotals) copy.insert(copy.end(), std::begin(e.accumulators), std::end(e.accumulators));
    return copy;
}

void RestorePrintSubtotals(const std::vector<double>& copy) {
    size_t at = 0;
    for (SubtotalEntry& e : State().subtotals)
        for (double& a : e.accumulators)
            if (at < copy.size()) a = copy[at++];
}

void LoadBreakLevels(int16_t table) {
    for (Handle line : TableMethodLines(table)) AddBreakStatisticOperands(line, table);
}

void AccumulatePrintSubtotals(int16_t firstBrokenLevel) {
    PrintBreakState& s = State();
    s.justReset = 0;
    int16_t last = std::min<int16_t>(s.levels, kLevels - 1);
    for (SubtotalEntry& e : s.subtotals) {
        for (int16_t level = std::max<int16_t>(firstBrokenLevel, 0); level <= last; ++level) e.accumulators[level] = 0;
        if (e.kind != 0) continue;
        bool present;
        double x = OperandValue(e.operand, &present);
        for (int16_t level = 0; level <= last; ++level) e.accumulators[level] += x;
        // The record's own sum of its subrecords, for the subtable's lines.
        if (e.operand.isField && e.operand.levels == 1) e.accumulators[kLevels - 1] = x;
    }
}

void AccumulateBreakStatistics() {
    for (BreakStatisticEntry& e : State().statistics) {
        bool present;
        double x = OperandValue(e.operand, &present);
        if (!present && e.kind == 3) x = kUnsetMinimum;
        switch (e.kind) {
        case 0:
            e.accumulator += x;
            break;
        case 1:
            e.accumulator += x * x;
            break;
        case 3:
            if (!(x > e.accumulator)) e.accumulator = x;
            break;
        case 4:
            if (x >= e.accumulator) e.accumulator = x;
            break;
        default:
            break;
        }
    }
}

namespace {
BreakOperand OperandOf(int16_t field, int16_t table, const uint8_t* name, int16_t levels, const int16_t* path) {
    BreakOperand operand{};
    operand.isField = field != 0 ? 1 : 0;
    operand.field = field;
    operand.table = table;
    if (!operand.isField && name) std::memcpy(operand.name, name, std::min<size_t>(name[0], 31) + 1);
    if (operand.isField && path && levels > 0) {
        operand.levels = std::min<int16_t>(levels, 5);
        std::copy(path, path + operand.levels, operand.path);
    }
    return operand;
}
} // namespace

double GetBreakSubtotal(int16_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* variableName,
                        int16_t levels, const int16_t* path) {
    if (level < 0 || level >= kLevels) return 0;
    BreakOperand operand = OperandOf(field, table, variableName, levels, path);
    for (const SubtotalEntry& e : State().subtotals)
        if (e.kind == kind && SameOperand(e.operand, operand)) return e.accumulators[level];
    return 0;
}

double GetSubtotalValue(int16_t kind, int16_t field, int16_t table, int16_t, const uint8_t* variableName,
                        int16_t levels, const int16_t* path) {
    BreakOperand operand = OperandOf(field, table, variableName, levels, path);
    for (const BreakStatisticEntry& e : State().statistics)
        if (e.kind == kind && SameOperand(e.operand, operand)) return e.accumulator;
    return 0;
}
