#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Devices.h"

// Placeholder until the formula editor exists: the user cancels.
bool RunFormulaEditorDialog(Handle, Handle, int32_t, int16_t, int16_t, FourCharCode) { return false; }

#include "engine/db/CurrentRecords.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableLookups.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/interp/ValueAccess.h"

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The records a query looks at: the selection, or every live record.
std::vector<int32_t> Candidates(int16_t table, bool withinSelection) {
    std::vector<int32_t> records;
    // Every live record is listed through a selection of all of them; the
    // selection in use is kept aside meanwhile, as a query into a set, a
    // named selection or a count leaves it as it was.
    int32_t kept = withinSelection ? -1 : SaveSelectionToTempName(table);
    if (!withinSelection) SelectAllRecords(table);
    TableContext* context = GetTableContext(table);
    for (int32_t p = 0; context && p < context->count; ++p) records.push_back(GetSelectedRecordNumber(p, table));
    if (!withinSelection) RestoreSelectionFromTempName(kept);
    return records;
}

// Whether the formula holds for the record, made current for the test.
bool Holds(int16_t table, int32_t record, Handle formula, ExecutionFrame* frame) {
    LoadCurrentRecord(record, table, 0, 0);
    TypedValue result;
    if (frame)
        ExecuteMethod(frame->tableDefinition, frame->commandContext, frame->third, formula, 0, &result,
                      frame->contextByte, frame->table, frame->secondContextByte, frame->contextLong, 0,
                      frame->parameterCount, frame->parameterBlock, frame);
    else
        ExecuteMethod(0, nullptr, nullptr, formula, 0, &result, 0, table, 0, 0, 0, -1, 0, nullptr);
    bool hit = result.type == kBooleanValue && interp::BooleanOf(&result);
    DisposeValue(&result);
    return hit;
}

// Hands the found records to the destination: 0 the selection, 1 a named
// set, 2 a named selection, 3 the count into the destination variable.
void Deliver(int16_t table, const std::vector<int32_t>& found) {
    ProcessRecord* process = CurrentProcessRecord();
    int16_t destination = process ? process->QueryDestination : 0;
    auto n = int32_t(found.size());
    switch (destination) {
    case 1: StoreRecordList(table, process->queryDestinationName, 2, n, found.data()); break;
    case 2: StoreRecordList(table, process->queryDestinationName, 1, n, found.data()); break;
    case 3: {
        TypedValue count{};
        count.type = kRealValue;
        double x = n;
        std::memcpy(count.payload, &x, 8);
        if (process->queryDestinationVariable[0]) SetVariableParameter(process->queryDestinationVariable, &count);
        break;
    }
    default: StoreRecordList(table, nullptr, 0, n, found.data()); break;
    }
    if ((process = CurrentProcessRecord())) {
        process->queryOptionFlag = 0;
        process->ok = 1;
    }
}

int32_t Limit() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->queryLimit > 0 ? process->queryLimit : INT32_MAX;
}

} // namespace

// Placeholder until the query execution exists: every candidate is tested
// in turn, without the index phase or the thermometer.
void QueryTableByFormula(int16_t table, Handle formula, ExecutionFrame* frame) {
    ProcessRecord* process = CurrentProcessRecord();
    std::vector<int32_t> found;
    int32_t limit = Limit();
    for (int32_t record : Candidates(table, process && process->queryWithinSelection)) {
        if (LastError != 0 || int32_t(found.size()) >= limit) break;
        if (Holds(table, record, formula, frame)) found.push_back(record);
    }
    UnloadCurrentRecord(table);
    if (LastError == 0) Deliver(table, found);
}

// Placeholder until the query execution exists: the records are loaded,
// changed and saved one by one.
void ApplyFormulaToRecords(int16_t table, Handle formula, ExecutionFrame* frame, uint8_t) {
    std::vector<int32_t> records = Candidates(table, true);
    for (int32_t record : records) {
        if (LastError != 0) break;
        LoadCurrentRecord(record, table, 0, 0);
        TableContext* context = GetTableContext(table);
        if (!context || !context->loaded) continue;
        if (frame)
            ExecuteMethod(frame->tableDefinition, frame->commandContext, frame->third, formula, 1, nullptr,
                          frame->contextByte, frame->table, frame->secondContextByte, frame->contextLong, 0,
                          frame->parameterCount, frame->parameterBlock, frame);
        else
            ExecuteMethod(0, nullptr, nullptr, formula, 1, nullptr, 0, table, 0, 0, 0, -1, 0, nullptr);
        context = GetTableContext(table);
        if (context && context->modified) SaveCurrentRecord(table, 0);
    }
    UnloadCurrentRecord(table);
}

// Placeholder until the query editor exists: the user cancels.
void RunQueryEditor(int16_t) {
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = 0;
}

// --- Criteria lines ---

namespace {

// The comparison of a record's value with a line's value, both of the
// field's type: -1, 0 or 1; alpha values compare with the wildcard.
int Compare(uint8_t type, const TypedValue& a, const TypedValue& b) {
    auto order = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    switch (type) {
    case kFieldAlpha: {
        int16_t c = int16_t(ComparePStringsWildcard(a.payload, b.payload) & 0xFF);
        return c == 0 ? 0 : c == 1 ? 1 : -1;
    }
    case kFieldReal: {
        double x, y;
        std::memcpy(&x, a.payload, 8);
        std::memcpy(&y, b.payload, 8);
        return order(x, y);
    }
    case kFieldDate: {
        int16_t x[3], y[3];
        std::memcpy(x, a.payload, 6);
        std::memcpy(y, b.payload, 6);
        return order(int32_t(x[2]) * 512 + x[1] * 32 + x[0], int32_t(y[2]) * 512 + y[1] * 32 + y[0]);
    }
    case kFieldBoolean:
    case kFieldInteger: {
        int16_t x, y;
        std::memcpy(&x, a.payload, 2);
        std::memcpy(&y, b.payload, 2);
        return order(x, y);
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t x, y;
        std::memcpy(&x, a.payload, 4);
        std::memcpy(&y, b.payload, 4);
        return order(x, y);
    }
    case kFieldEightByte: {
        int64_t x, y;
        std::memcpy(&x, a.payload, 8);
        std::memcpy(&y, b.payload, 8);
        return order(x, y);
    }
    default: return 1;
    }
}

bool Satisfies(int c, uint8_t comparison) {
    switch (comparison) {
    case 2: return c != 0;
    case 3: return c > 0;
    case 4: return c >= 0;
    case 5: return c < 0;
    case 6: return c <= 0;
    default: return c == 0;
    }
}

bool TestValue(Handle definition, Handle buffer, int16_t field, const QueryLine& line) {
    TypedValue v{};
    GetFieldValue(definition, buffer, field, &v);
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    bool hit = Satisfies(Compare(type, v, line.value), line.comparison);
    if (type == kFieldText || type == kFieldPicture || type == kFieldBlob) DisposeValue(&v);
    return hit;
}

// The record buffer of the line's table that the query table's record
// leads to: the record itself, or its related one record through the
// first field that relates to the line's table (null when none).
Handle LineRecord(int16_t table, Handle buffer, int16_t lineTable, Handle* loaded) {
    *loaded = 0;
    if (lineTable == table || lineTable == 0) return buffer;
    Handle definition = GetTableDefinition(table);
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        int16_t related, relatedField;
        std::memcpy(&related, FieldDescriptorOf(definition, f) + kFieldRelatedTable, 2);
        std::memcpy(&relatedField, FieldDescriptorOf(definition, f) + kFieldRelatedField, 2);
        if (FieldDescriptorOf(definition, f)[kFieldType] == kFieldSubtableType || related != lineTable ||
            relatedField < 1)
            continue;
        TypedValue key{};
        GetFieldValue(definition, buffer, f, &key);
        int32_t record = FindRecordByIndexedValue(&key, relatedField, related);
        if (record < 0) return 0;
        LoadCurrentRecord(record, related, 0, 0);
        TableContext* context = GetTableContext(related);
        if (!context || !context->loaded) return 0;
        *loaded = context->recordBuffer;
        return *loaded;
    }
    return 0;
}

bool TestLine(int16_t table, Handle buffer, const QueryLine& line, const QueryLinePath& path) {
    Handle loaded = 0;
    Handle record = LineRecord(table, buffer, line.table, &loaded);
    int16_t lineTable = line.table ? line.table : table;
    Handle definition = GetTableDefinition(lineTable);
    bool hit = false;
    if (record && line.field > 0) {
        hit = TestValue(definition, record, line.field, line);
    } else if (record && line.field < 0 && path.subtableField > 0) {
        // A subrecord line holds when one subrecord matches.
        Handle subtable = SubtableOfField(definition, path.subtableField);
        TypedValue list{};
        GetFieldValue(definition, record, path.subtableField, &list);
        Handle h;
        std::memcpy(&h, list.payload, 4);
        for (; h && subtable && !hit; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord)
            hit = TestValue(subtable, h, int16_t(-line.field), line);
    }
    // The related record was made current only for the test.
    if (loaded) UnloadCurrentRecord(lineTable);
    return hit;
}

} // namespace

// Placeholder until the query execution exists: the lines are tested on
// every candidate in turn, without the index phase, the lock check or the
// thermometer.
void ExecuteQuery(int16_t table, ExecutionFrame*) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    int32_t count = context->lastQueryWord;
    Handle lines = context->lastQuery[0], paths = context->lastQuery[1];
    if (count <= 0 || !lines || !paths) {
        RunQueryEditor(table);
        return;
    }
    std::vector<QueryLine> copy(TbxDerefAs<QueryLine>(lines), TbxDerefAs<QueryLine>(lines) + count);
    std::vector<QueryLinePath> pathCopy(TbxDerefAs<QueryLinePath>(paths), TbxDerefAs<QueryLinePath>(paths) + count);
    ProcessRecord* process = CurrentProcessRecord();
    std::vector<int32_t> found;
    int32_t limit = Limit();
    for (int32_t record : Candidates(table, process && process->queryWithinSelection)) {
        if (LastError != 0 || int32_t(found.size()) >= limit) break;
        LoadCurrentRecord(record, table, 0, 0);
        TableContext* now = GetTableContext(table);
        if (!now || !now->loaded) continue;
        bool result = false;
        for (int32_t i = 0; i < count; ++i) {
            bool hit = TestLine(table, GetTableContext(table)->recordBuffer, copy[size_t(i)], pathCopy[size_t(i)]);
            uint8_t conjunction = i == 0 ? 1 : copy[size_t(i)].conjunction;
            if (i == 0) result = hit;
            else if (conjunction == 2) result = result || hit;
            else if (conjunction == 3) result = result && !hit;
            else result = result && hit;
        }
        if (result) found.push_back(record);
    }
    UnloadCurrentRecord(table);
    if (LastError == 0) Deliver(table, found);
}

// Placeholder until the formula editor exists: the text is left as it was, not accepted.
void EditFormulaText(Handle, int16_t, int16_t, uint8_t* accepted) { *accepted = 0; }


// Placeholder until the export run exists: no record is fetched.
int32_t FetchExportRecord(ImportExportFormat*) { return -39; }
// Placeholder until the export run exists: no block is read.
int32_t ExportBlockByArrays(ImportExportFormat*, int32_t, int32_t) { return -39; }

// Placeholder until the import/export editor exists: its fallback list font, "courier" 12 plain.
void ApplyImportExportListFont(int16_t* font, int16_t* size, int16_t* face) {
    static const uint8_t kCourier[] = "\x07" "courier";
    TbxGetFNum(kCourier, font);
    *size = 12;
    *face = 0;
}
