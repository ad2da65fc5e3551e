#include "engine/tools/editors/Placeholders.h"

// Placeholder until the formula editor exists: the user cancels.
bool RunFormulaEditorDialog(Handle, Handle, int32_t, int16_t, int16_t, FourCharCode) { return false; }

#include "engine/db/CurrentRecords.h"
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

#include <vector>

namespace {

// The records a query looks at: the selection, or every live record.
std::vector<int32_t> Candidates(int16_t table, bool withinSelection) {
    std::vector<int32_t> records;
    if (!withinSelection) SelectAllRecords(table);
    TableContext* context = GetTableContext(table);
    for (int32_t p = 0; context && p < context->count; ++p) records.push_back(GetSelectedRecordNumber(p, table));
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
