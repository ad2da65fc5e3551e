// The chart commands: draw a chart in a form's chart area from arrays or
// variables, change the axes and options of an area's chart, and open a
// chart window for fields of a table.
//
// The chart component does the work; it is called as plug-ins are, by
// routine number with a block of argument addresses. An area is named by
// its 32-bit token, never by an address.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"
#include "engine/commands/ParameterItems.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/chart/ChartComponent.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableLookups.h"
#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

enum : int32_t {
    kChartFromData = kChartRoutineChartFromArrays,
    kFlagSetting = kChartRoutineShowGridLines,
    kReadYAxisRange = kChartRoutineValueScale,
    kYAxisRange = kChartRoutineSetValueScale,
    kAreaCheck = kChartRoutineObjectIdAt,
    kEndDrawing = kChartRoutineSelectObjects,
    kReadIntegerArray = kChartRoutineChartOptions,
    kIntegerArraySetting = kChartRoutineSetChartOptions,
    kReadSetting = kChartRoutineChartType,
    kWriteSetting = kChartRoutineSetChartType,
    kLegendText = kChartRoutineSetLegendName,
    kTypeSixFlags = kChartRoutineSetValueLabels,
    kReadXAxisRange = kChartRoutineXScale,
    kXAxisRange = kChartRoutineSetXScale,
};
// An argument that leaves its setting as it is.
constexpr int16_t kUnchanged = -1;

// Calls a chart routine with the argument addresses; its answer. The
// component is plug-in 1 when it is loaded.
intptr_t CallChart(int32_t routine, std::initializer_list<void*> arguments) {
    std::vector<void*> block(arguments);
    intptr_t answer = 0;
    if (const PluginEntry* chart = GetPluginEntry(1); chart && chart->bundleId == kChartBundleId)
        CallPluginEntry(1, routine, block.data(), ChartGlobalSlot(), &answer);
    return answer;
}

bool IsNumberType(uint8_t type) { return type == kRealValue || type == kIntegerValue || type == kLongValue; }
bool IsNumberArray(uint8_t type) { return type == kRealArray || type == kIntegerArray || type == kLongArray; }

double NumberOf(const TypedValue& value) {
    switch (value.type) {
    case kRealValue: {
        double x;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + kValuePayload, sizeof x);
        return x;
    }
    case kIntegerValue: {
        int16_t x;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + kValuePayload, sizeof x);
        return x;
    }
    default: {
        int32_t x;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&value) + kValuePayload, sizeof x);
        return x;
    }
    }
}

// An integer array value of the numbers.
TypedValue IntegerArray(std::initializer_list<int16_t> numbers) {
    TypedValue array{};
    NewIntegerArray(&array);
    for (int16_t n : numbers) AppendIntegerElement(&array, n);
    return array;
}

// What 169 collects before it draws.
struct ChartData {
    TypedValue labels{};
    TypedValue series{};
    TypedValue values{};
    TypedValue dates{};
    bool dated = false;
    int32_t count = 0;
    ChartData() {
        NewTextArray(&labels);
        NewTextArray(&series);
        NewRealArray(&values);
        NewDateArray(&dates);
    }
    ~ChartData() {
        for (TypedValue* v : {&labels, &series, &values, &dates}) DisposeValue(v);
    }
    void Add(const TypedValue& value) {
        if (dated) {
            int16_t day = 0, month = 0, year = 0;
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&value) + kValuePayload;
            std::memcpy(&day, p, 2);
            std::memcpy(&month, p + 2, 2);
            std::memcpy(&year, p + 4, 2);
            AppendDateElement(&dates, day, month, year);
        } else {
            AppendRealElement(&values, NumberOf(value));
        }
        ++count;
    }
};

// Reads the variable of item n; false (error 30) when it is none.
bool VariableValue(CommandCall* call, int16_t n, TypedValue* value, uint8_t* name) {
    void* item = items::Item(call, n);
    if (!items::IsVariableReference(item)) return false;
    void* read = nullptr;
    if (!ReadVariable(call, n, &read, value)) return false;
    std::memcpy(name, items::Designator(item).bytes, 32);
    return true;
}

// The series after a scalar first variable: dates or numbers, each one
// a variable of the same kind. The first's name is the first series.
int16_t CollectScalars(CommandCall* call, const TypedValue& first, const uint8_t* firstName, ChartData* data) {
    (void)first;
    AppendTextElement(&data->series, firstName);
    for (int16_t n = 4; n <= call->parameterCount; ++n) {
        TypedValue value{};
        uint8_t name[32];
        if (!VariableValue(call, n, &value, name)) return 30;
        if (n == 4) data->dated = value.type == kDateValue;
        if (data->dated ? value.type != kDateValue : !IsNumberType(value.type)) return 4;
        if (data->dated) AppendTextElement(&data->labels, name);
        else AppendTextElement(&data->series, name);
        data->Add(value);
    }
    return 0;
}

// The series after a labels array: arrays of dates or of numbers.
int16_t CollectArrays(CommandCall* call, ChartData* data) {
    for (int16_t n = 4; n <= call->parameterCount; ++n) {
        TypedValue array{};
        uint8_t name[32];
        if (!VariableValue(call, n, &array, name)) return 30;
        if (n == 4) data->dated = array.type == kDateArray;
        if (data->dated ? array.type != kDateArray : !IsNumberArray(array.type)) return 4;
        AppendTextElement(&data->series, name);
        const int32_t size = ArraySize(&array);
        for (int32_t i = 1; i <= size; ++i) {
            if (data->dated) {
                int16_t date[3] = {};
                GetDateElement(&array, i, date);
                AppendDateElement(&data->dates, date[0], date[1], date[2]);
            } else {
                AppendRealElement(&data->values, GetNumberElementAsReal(&array, i));
            }
            ++data->count;
        }
    }
    return 0;
}

// A field inside a subtable named by item n: the subtable's definition and
// the field, and the current record's first selected subrecord.
struct SubtableField {
    Handle definition = 0;
    int16_t field = 0;
    uint8_t type = 0;
    Handle first = 0;
};

// 0, or the error: `none` when item n is no field of a subtable, 6 when
// the subtable cannot be reached.
int16_t ResolveSubtableField(CommandCall* call, int16_t n, int16_t none, SubtableField* out) {
    // The reference names the table's subtable field, then the field in it.
    int16_t table = 0, holder = 0, levels = 0, path[5] = {};
    if (!FieldReferenceParameter(call, n, &table, &holder, &levels, path) || levels < 1) return none;
    if (!table) table = DefaultTableOf(call);
    Handle parent = table >= 1 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    if (!parent || levels != 1 || holder < 1 || holder > FieldCountOf(parent)) return 6;
    Handle record = 0;
    GetCurrentRecordOfPath(parent, &record, table);
    Handle subtable = SubtableOfField(parent, holder);
    if (!record || !subtable) return 6;
    const int16_t field = path[0];
    if (field < 1 || field > FieldCountOf(subtable)) return none;
    out->definition = subtable;
    out->field = field;
    out->type = FieldDescriptorOf(subtable, field)[kFieldType];
    out->first = GetSubrecordsOfField(parent, record, holder);
    return 0;
}

// Each value of the field over the subselection.
template <typename Visit> void ForEachSubrecordValue(const SubtableField& f, Visit visit) {
    for (Handle h = f.first; h; h = TbxDerefAs<RecordBuffer>(h)->nextSelectedSubrecord) {
        TypedValue value{};
        GetFieldValue(f.definition, h, f.field, &value);
        visit(value);
        DisposeValue(&value);
    }
}

bool IsNumberField(uint8_t type) { return type == kFieldReal || type == kFieldInteger || type == kFieldLong; }

// Labels from the subrecords of a subtable, then series from fields of
// subtables.
int16_t CollectSubrecords(CommandCall* call, ChartData* data) {
    SubtableField labels;
    if (int16_t error = ResolveSubtableField(call, 3, 41, &labels)) return error;
    const uint8_t type = labels.type;
    const bool text = type == kFieldAlpha || type == kFieldText;
    if (!text && !IsNumberField(type) && type != kFieldDate && type != kFieldTime) return 41;
    DisposeValue(&data->labels);
    if (text) NewTextArray(&data->labels);
    else if (type == kFieldDate) NewDateArray(&data->labels);
    else NewRealArray(&data->labels);
    ForEachSubrecordValue(labels, [&](const TypedValue& value) {
        if (text) {
            uint8_t characters[256];
            CopyValueToPString80(&value, characters);
            AppendTextElement(&data->labels, characters);
        } else if (type == kFieldDate) {
            const uint8_t* p = value.payload;
            int16_t date[3];
            std::memcpy(date, p, sizeof date);
            AppendDateElement(&data->labels, date[0], date[1], date[2]);
        } else {
            AppendRealElement(&data->labels, NumberOf(value));
        }
    });
    for (int16_t n = 4; n <= call->parameterCount; ++n) {
        SubtableField series;
        if (int16_t error = ResolveSubtableField(call, n, 22, &series)) return error;
        if (n == 4) data->dated = series.type == kFieldDate;
        if (data->dated ? series.type != kFieldDate : !IsNumberField(series.type)) return 18;
        uint8_t name[256];
        GetFieldNameText(series.definition, series.field, name, 31, 0);
        AppendTextElement(&data->series, name);
        ForEachSubrecordValue(series, [&](const TypedValue& value) { data->Add(value); });
    }
    return 0;
}

} // namespace

void DrawChartFromData(CommandCall* call) {
    int32_t area = 0;
    if (!GetLongFromVariableParameter(call, 1, &area) || area == 0) {
        RaiseCommandError(59, call);
        return;
    }
    SetDefaultChartOptions(area);
    const int16_t code = int16_t(GetLongParameter(call, 2));
    int16_t type = code, option = 0;
    MapChartTypeCode(&type, &option);
    ChartData data;
    int16_t error = 0;
    TypedValue labels{};
    uint8_t labelsName[32];
    if (!VariableValue(call, 3, &labels, labelsName)) {
        error = CollectSubrecords(call, &data);
    } else if (IsNumberType(labels.type)) {
        error = CollectScalars(call, labels, labelsName, &data);
    } else if (IsNumberArray(labels.type) || labels.type == kDateArray || labels.type == kTextArray ||
               labels.type == kStringArray) {
        DisposeValue(&data.labels);
        data.labels.type = kUndefinedValue;
        DuplicateValue(&labels, &data.labels);
        error = CollectArrays(call, &data);
    } else {
        error = 4;
    }
    if (!error && data.count > 0) {
        int16_t two = 2;
        TypedValue* values = data.dated ? &data.dates : &data.values;
        // The new chart's id; a failed chart answers 0 or -32000.
        const intptr_t made = CallChart(kChartFromData, {&area, &type, &two, &data.labels, &data.series, values});
        if (made > 0) {
            int32_t result = int32_t(made);
            if (option != 0) {
                TypedValue settings = IntegerArray({0, option, 100, 50});
                CallChart(kIntegerArraySetting, {&area, &result, &settings});
                DisposeValue(&settings);
            }
            if (code == 6) {
                int16_t one = 1, flag = 2, zero = 0;
                uint8_t zeroByte = 0;
                CallChart(kTypeSixFlags, {&area, &result, &one, &flag, &zero, &zeroByte});
            }
        }
        // The new chart (the selected object) is deselected.
        int32_t selected = 0;
        int16_t deselect = 0;
        CallChart(kEndDrawing, {&area, &selected, &deselect});
    }
    if (error) RaiseCommandError(error, call);
}

// A value range: the automatic flags of minimum and maximum set when both
// ends are 0 (the units keep their flags), the ends given. The units are
// the scale's own, read first: a range routine refuses units not above 0.
void SetChartRange(int32_t area, int32_t chart, int32_t readRoutine, int32_t writeRoutine, double low, double high) {
    int16_t flags[4] = {kUnchanged, kUnchanged, kUnchanged, kUnchanged};
    double values[4] = {0, 0, 0, 0};
    CallChart(readRoutine, {&area, &chart, &flags[0], &flags[1], &flags[2], &flags[3], &values[0], &values[1],
                            &values[2], &values[3]});
    int16_t automatic = low == 0 && high == 0, keep = kUnchanged;
    CallChart(writeRoutine,
              {&area, &chart, &automatic, &automatic, &keep, &keep, &low, &high, &values[2], &values[3]});
}

void SetChartAxes(CommandCall* call) {
    int32_t area = 0;
    if (!GetLongFromVariableParameter(call, 1, &area) || area == 0) return;
    // The id of the area's first object (the chart the settings go to):
    // below 1 the area has none.
    int32_t first = -1, index = 1;
    int32_t chart = int32_t(CallChart(kAreaCheck, {&area, &first, &index}));
    if (chart < 1) return;
    double xMin = GetRealParameter(call, 2), xMax = GetRealParameter(call, 3);
    double yMin = GetRealParameter(call, 4), yMax = GetRealParameter(call, 5);
    const bool xAxis = GetBooleanParameter(call, 6);
    int16_t grid = int16_t(xAxis && GetBooleanParameter(call, 7));
    int16_t yGrid = GetBooleanParameter(call, 8) ? 1 : 0;
    const intptr_t kind = CallChart(kReadSetting, {&area, &chart});
    if ((kind == 4 || kind == 5) && xAxis) {
        int16_t eighty = 80;
        intptr_t setting = CallChart(kWriteSetting, {&area, &chart, &eighty});
        if (setting == 80) setting = 8;
        if (kind == 4 && CallChart(kReadSetting, {&area, &chart}) == setting) {
            TypedValue settings = IntegerArray({1, 1, 0});
            CallChart(kIntegerArraySetting, {&area, &chart, &settings});
            DisposeValue(&settings);
        }
    } else if (kind == 8 && !xAxis) {
        TypedValue read{};
        NewIntegerArray(&read);
        CallChart(kReadIntegerArray, {&area, &chart, &read});
        int16_t value = int16_t(4 + (GetIntegerElement(&read, 2) == 0 ? 1 : 0));
        CallChart(kWriteSetting, {&area, &chart, &value});
        DisposeValue(&read);
    }
    SetChartRange(area, chart, kReadYAxisRange, kYAxisRange, yMin, yMax);
    if (xAxis) SetChartRange(area, chart, kReadXAxisRange, kXAxisRange, xMin, xMax);
    // The major grid lines of the category axis (0) and the value axis (2).
    int16_t categoryAxis = 0, valueAxis = 2, major = 1;
    CallChart(kFlagSetting, {&area, &chart, &categoryAxis, &major, &grid});
    CallChart(kFlagSetting, {&area, &chart, &valueAxis, &major, &yGrid});
    for (int16_t n = 9; n <= call->parameterCount; ++n) {
        Handle text = GetTextParameter(call, n);
        int16_t position = int16_t(n - 8);
        // A routine's text argument: its length, then its handle.
        uint8_t block[6] = {};
        const int16_t length = int16_t(std::min<int32_t>(text ? TbxGetHandleSize(text) : 0, 32767));
        const uint32_t token = uint32_t(text);
        std::memcpy(block, &length, 2);
        std::memcpy(block + 2, &token, 4);
        CallChart(kLegendText, {&area, &chart, &position, block});
        if (text) TbxDisposeHandle(text);
    }
}

void OpenTableChartWindow(CommandCall* call) {
    int16_t n = 1;
    const int16_t table = CommandTable(call, &n);
    if (!table) return;
    const int16_t type = int16_t(GetLongParameter(call, n));
    Handle definition = GetTableDefinition(table);
    int16_t error = 0, xField = 0;
    TypedValue fields{};
    NewIntegerArray(&fields);
    for (int16_t k = int16_t(n + 1); k <= call->parameterCount && !error; ++k) {
        int16_t fieldTable = 0, field = 0, levels = 0, path[5] = {};
        if (!FieldReferenceParameter(call, k, &fieldTable, &field, &levels, path) ||
            (fieldTable && fieldTable != table) || levels || field < 1 || field > FieldCountOf(definition)) {
            error = 22;
            break;
        }
        const uint8_t fieldType = FieldDescriptorOf(definition, field)[kFieldType];
        if (k == n + 1) {
            if (fieldType == kFieldPicture || fieldType == kFieldSubtableType || fieldType == kFieldBlob)
                error = 47;
            xField = field;
        } else if (fieldType != kFieldReal && fieldType != kFieldInteger && fieldType != kFieldLong) {
            error = 28;
        } else {
            AppendIntegerElement(&fields, field);
        }
    }
    if (!error && (xField == 0 || ArraySize(&fields) < 1)) error = 45;
    if (error) RaiseCommandError(error, call);
    else if (LastError == 0) {
        ShowPendingDebugWindow(nullptr);
        OpenChartWindowCommand(table, type, xField, &fields);
    }
    DisposeValue(&fields);
}
