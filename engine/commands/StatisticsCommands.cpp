// Statistics of a numeric field: sum, average, extremes and dispersion over
// the selection, over the subrecords of the current record's subtable
// field, or, while a report prints, from the print loop's subtotals.
//
// Over a selection the field's index is walked instead of the records once
// the selection holds more than 5 % of the table: the index then reads far
// fewer pages than loading every selected record.
#include "engine/lang/CompiledCode.h"
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/FieldStatistics.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/services/Printing.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int16_t kReportTypeError = 2;
constexpr int16_t kSubtableTypeError = 3;
constexpr int16_t kReportFieldError = 28;
constexpr uint8_t kVariableItem = 9;
constexpr double kNoMaximum = -1e50;
constexpr double kNoMinimum = 1e50;

enum Kind : int16_t { kSum = 1, kAverage = 2, kMaximum = 3, kMinimum = 4 };

bool IsNumeric(uint8_t type, bool dispersion) {
    if (type == kFieldReal || type == kFieldInteger || type == kFieldLong) return true;
    return !dispersion && (type == kFieldTime || type == kFieldEightByte);
}

double RealOf(const TypedValue& v) {
    switch (v.type) {
    case kFieldReal: {
        double x;
        std::memcpy(&x, v.payload, 8);
        return x;
    }
    case kFieldInteger: {
        int16_t x;
        std::memcpy(&x, v.payload, 2);
        return x;
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t x;
        std::memcpy(&x, v.payload, 4);
        return x;
    }
    case kFieldEightByte: {
        int64_t x;
        std::memcpy(&x, v.payload, 8);
        return double(x);
    }
    default: return 0;
    }
}

// Stores the statistic: an undefined result becomes a real (a time, rounded,
// for a time field), a real result takes the value, a time result the
// rounded value; any other result stays.
void StoreStatistic(CommandCall* call, double value, bool time, bool asLong = false) {
    TypedValue* r = call->result;
    if (!r) return;
    if (r->type == kUndefinedValue && asLong) r->type = kLongValue;
    if (r->type == kUndefinedValue && time) r->type = kTimeValue;
    if (r->type == kUndefinedValue) r->type = kRealValue;
    if (r->type == kRealValue) {
        r->kind = 0;
        std::memcpy(r->payload, &value, 8);
    } else if (r->type == kTimeValue || (asLong && r->type == kLongValue)) {
        r->kind = 0;
        auto rounded = int32_t(std::lround(value));
        std::memcpy(r->payload, &rounded, 4);
    }
}

void StoreReal(CommandCall* call, double value) {
    if (TypedValue* r = call->result) {
        r->type = kRealValue;
        r->kind = 0;
        std::memcpy(r->payload, &value, 8);
    }
}

// The values of a subtable's field over the subrecords of the current
// record; false (after error 3) for a field of another type.
struct Values {
    int32_t n = 0;
    double sum = 0, squares = 0, maximum = kNoMaximum, minimum = kNoMinimum;
    bool time = false;
};

bool SubtableValues(CommandCall* call, int16_t table, int16_t subtableField, int16_t field, bool dispersion,
                    Values* out) {
    if (table == 0) table = DefaultTableOf(call);
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    if (!definition || subtableField < 1 || subtableField > FieldCountOf(definition)) return false;
    Handle subtable = SubtableOfField(definition, subtableField);
    if (!subtable || field < 1 || field > FieldCountOf(subtable)) return false;
    uint8_t type = FieldDescriptorOf(subtable, field)[kFieldType];
    if (!IsNumeric(type, dispersion)) {
        RaiseCommandError(kSubtableTypeError, call);
        return false;
    }
    out->time = type == kFieldTime;
    if (!context || !context->loaded || !context->recordBuffer) return true;
    TypedValue list{};
    GetFieldValue(definition, context->recordBuffer, subtableField, &list);
    Handle h;
    std::memcpy(&h, list.payload, 4);
    for (; h; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) {
        TypedValue v{};
        GetFieldValue(subtable, h, field, &v);
        double x = RealOf(v);
        ++out->n;
        out->sum += x;
        out->squares += x * x;
        if (x >= out->maximum) out->maximum = x;
        if (x <= out->minimum) out->minimum = x;
    }
    return true;
}

double Pick(int16_t kind, const Values& v) {
    switch (kind) {
    case kSum: return v.sum;
    case kAverage: return v.n ? v.sum / v.n : 0;
    case kMaximum: return v.maximum;
    default: return v.minimum;
    }
}

int32_t RecordsPrinted() { return PrintLoopRecordsPrinted(); }
bool Printing() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->printing;
}

// The field statistic over the selection, by the index or by the records.
void SelectionStatistic(CommandCall* call, int16_t kind, int16_t table, int16_t field) {
    if (table == 0) table = DefaultTableOf(call);
    Handle definition = GetTableDefinition(table);
    if (!table || !definition || field < 1 || field > FieldCountOf(definition)) return;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    if (!IsNumeric(type, false)) return;
    int32_t records = CountRecordsInTable(table);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    int32_t current = -1;
    double currentValue = 0;
    if (context->loaded && context->recordBuffer) {
        current = context->recordNumber;
        TypedValue v{};
        GetFieldValue(definition, context->recordBuffer, field, &v);
        currentValue = RealOf(v);
    }
    uint16_t flags = FieldFlagsOf(definition, field);
    bool indexed = (flags & kFieldIndexed) && !(flags & kFieldRebuildIndex) &&
                   GetFieldIndexNumber(definition, field) > 0;
    bool large = records > 0 && double(context->count) / double(records) > 0.05;
    double value = indexed && large ? AggregateFieldByIndex(kind, table, field, current, currentValue)
                                    : ComputeSelectionStatistic(kind, table, field, current, currentValue);
    StoreStatistic(call, value, type == kFieldTime);
}

// The operand of a report subtotal: a variable's name, or a field and its
// table; a field inside a subtable ([Table]Lines'Amount) is the table's
// subtable field with the field within it as the path of one level.
struct ReportField {
    int16_t field = 0, table = 0, levels = 0;
    int16_t path[5] = {};
};

// Reads the report operand of parameter n; false after an error.
bool ReportOperand(CommandCall* call, int16_t n, bool* time, ReportField* operand, uint8_t* name) {
    const auto* item = static_cast<const uint8_t*>(call->parameters[n - 1]);
    *operand = ReportField{};
    name[0] = 0;
    if (item && item[1] == 1 && item[0] == kVariableItem) {
        const auto* target = reinterpret_cast<const AssignmentTarget*>(item);
        std::memcpy(name, target->name, size_t(target->name[0] & 31) + 1);
        return true;
    }
    int16_t* table = &operand->table;
    int16_t* field = &operand->field;
    if (!FieldReferenceParameter(call, n, table, field, &operand->levels, operand->path)) return false;
    if (*table == 0) *table = PrintLoopTable();
    Handle definition = GetTableDefinition(*table);
    if (!definition || *field < 1 || *field > FieldCountOf(definition)) {
        RaiseCommandError(kReportFieldError, call);
        return false;
    }
    // Only a field of a subtable of the table has subtotals of its own.
    if (operand->levels != 1) operand->levels = 0;
    int16_t number = *field;
    if (operand->levels == 1) {
        definition = SubtableOfField(definition, *field);
        number = operand->path[0];
        if (!definition || number < 1 || number > FieldCountOf(definition)) {
            RaiseCommandError(kReportFieldError, call);
            return false;
        }
    }
    uint8_t type = FieldDescriptorOf(definition, number)[kFieldType];
    if (!IsNumeric(type, false)) {
        RaiseCommandError(kReportTypeError, call);
        return false;
    }
    *time = type == kFieldTime;
    return true;
}

void Statistic(CommandCall* call, int16_t kind) {
    if (call->parameterCount < 1 || !call->parameters) return;
    int16_t table, field, levels, path[5];
    bool isField = FieldReferenceParameter(call, 1, &table, &field, &levels, path);
    if (isField && levels == 1) {
        Values v;
        if (SubtableValues(call, table, field, path[0], false, &v)) StoreStatistic(call, Pick(kind, v), v.time);
        return;
    }
    if (isField && !Printing()) {
        SelectionStatistic(call, kind, table, field);
        return;
    }
    bool time = false;
    uint8_t name[33];
    ReportField operand;
    if (!ReportOperand(call, 1, &time, &operand, name)) return;
    // The print loop's accumulators: 0 sum, 3 minimum, 4 maximum.
    int16_t accumulator = kind == kMaximum ? 4 : kind == kMinimum ? 3 : 0;
    double value = GetSubtotalValue(accumulator, operand.field, operand.table, 0, name, operand.levels, operand.path);
    if (kind == kAverage) value = RecordsPrinted() ? value / RecordsPrinted() : 0;
    StoreStatistic(call, value, time);
}

// Variance from n values, their sum S and the sum of their squares Q:
// (nQ - S^2) / (n(n - 1)); fewer than two values have none, which is 0.
double Variance(double n, double s, double q) { return n < 2 ? 0 : (n * q - s * s) / (n * (n - 1)); }

enum Dispersion { kDeviation, kVariance, kSquares };

void DispersionStatistic(CommandCall* call, Dispersion kind) {
    if (call->parameterCount < 1 || !call->parameters) return;
    int16_t table, field, levels, path[5];
    double n = 0, s = 0, q = 0;
    if (FieldReferenceParameter(call, 1, &table, &field, &levels, path) && levels == 1) {
        Values v;
        if (!SubtableValues(call, table, field, path[0], true, &v)) return;
        n = v.n;
        s = v.sum;
        q = v.squares;
    } else {
        bool time = false;
        uint8_t name[33];
        ReportField operand;
        if (!ReportOperand(call, 1, &time, &operand, name)) return;
        if (Printing()) {
            s = GetSubtotalValue(0, operand.field, operand.table, 0, name, operand.levels, operand.path);
            q = GetSubtotalValue(1, operand.field, operand.table, 0, name, operand.levels, operand.path);
            n = RecordsPrinted();
        }
    }
    double variance = Variance(n, s, q);
    switch (kind) {
    case kDeviation: StoreReal(call, std::pow(variance, 0.5)); break;
    case kVariance: StoreReal(call, variance); break;
    case kSquares: StoreReal(call, q); break;
    }
}

// The subtotal of a report operand at the current break level (97).
void ReportSubtotal(CommandCall* call) {
    if (!Printing()) {
        ShowCommandRuntimeError(-7, call);
        return;
    }
    if (call->parameterCount < 1 || !call->parameters) return;
    bool time = false;
    uint8_t name[33];
    ReportField operand;
    if (!ReportOperand(call, 1, &time, &operand, name)) return;
    const int16_t field = operand.field;
    bool asLong = false;
    if (field == 0) {
        // A time or long variable gives a value of its own type.
        VariableRef reference;
        if (VariableParameterRef(call, 1, &reference)) {
            TypedValue variable{};
            LocateVariable(&reference, &variable);
            time = variable.type == kTimeValue;
            asLong = variable.type == kLongValue;
            ClearVariableRefValue(&reference, &variable);
        }
    } else if (CompiledModeWord != 0) {
        time = false;
    }
    double value = GetBreakSubtotal(0, field, operand.table, PrintLoopBreakLevel(), field == 0 ? name : nullptr,
                                    operand.levels, operand.path);
    StoreStatistic(call, value, time, asLong);
    if (call->parameterCount >= 2) {
        // A real level is rounded, not truncated.
        SetPrintPageBreakLevel(int16_t(std::lround(GetRealParameter(call, 2))));
    }
}

} // namespace

void GetReportSubtotal(CommandCall* call) { ReportSubtotal(call); }

void GetReportBreakLevel(CommandCall* call) {
    if (!Printing()) {
        ShowCommandRuntimeError(-4, call);
        return;
    }
    SetLongResult(call, PrintLoopBreakLevel());
}

void SumField(CommandCall* call) { Statistic(call, kSum); }
void AverageField(CommandCall* call) { Statistic(call, kAverage); }
void MaximumField(CommandCall* call) { Statistic(call, kMaximum); }
void MinimumField(CommandCall* call) { Statistic(call, kMinimum); }
void StandardDeviationField(CommandCall* call) { DispersionStatistic(call, kDeviation); }
void VarianceField(CommandCall* call) { DispersionStatistic(call, kVariance); }
void SumOfSquaresField(CommandCall* call) { DispersionStatistic(call, kSquares); }
