// The table rule of the table commands and the step they end with.
#include "engine/lang/commands/TableCommandSupport.h"

#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/Processes.h"

#include <cstring>

namespace {

constexpr uint8_t kFieldToken = 3;

// Gives parameter n, counted from 1, as a field item, or null when it is out of range, absent or
// of another kind. The pointer leads into the call's own parameters, so it is good only as long as
// they are.
const AssignmentTarget* FieldItem(CommandCall* call, int16_t n) {
    if (!call || n < 1 || n > call->parameterCount || !call->parameters) return nullptr;
    const auto* item = static_cast<const uint8_t*>(call->parameters[n - 1]);
    if (!item || item[0] != kFieldToken || item[1] != 1) return nullptr;
    return reinterpret_cast<const AssignmentTarget*>(item);
}

} // namespace

// A table reference is a field item with field 0. A real field, or a table number outside 1 to the
// table count, answers 0.
int16_t TableReferenceParameter(CommandCall* call, int16_t n) {
    const AssignmentTarget* item = FieldItem(call, n);
    if (!item || item->fieldRef.field != 0) return 0;
    int16_t table = item->fieldRef.table;
    return table >= 1 && table <= GetTableCount() ? table : 0;
}

// The numbers are passed on unchecked: the table may be 0, which callers replace with the default
// table, and the field may be 0. On false the outputs are left untouched.
bool FieldReferenceParameter(CommandCall* call, int16_t n, int16_t* table, int16_t* field, int16_t* levelCount,
                             int16_t* path) {
    const AssignmentTarget* item = FieldItem(call, n);
    if (!item) return false;
    *table = item->fieldRef.table;
    *field = item->fieldRef.field;
    *levelCount = item->fieldRef.levelCount;
    if (path) std::memcpy(path, item->fieldRef.path, sizeof item->fieldRef.path);
    return true;
}

const uint8_t* FieldTokenParameter(CommandCall* call, int16_t n) {
    return reinterpret_cast<const uint8_t*>(FieldItem(call, n));
}

// The table of the calling method's frame counts only while the frame also has a table definition.
int16_t DefaultTableOf(CommandCall* call) {
    ExecutionFrame* frame = call ? call->methodContext : nullptr;
    int16_t table = frame ? frame->table : 0;
    if (frame && !frame->tableDefinition) table = 0;
    return table >= 1 && table <= GetTableCount() ? table : 0;
}

// With a table reference first, the command's own parameters start at 2, otherwise at 1. That
// index is set even when no table is found and the error is raised.
int16_t CommandTable(CommandCall* call, int16_t* firstOwnParameter, int16_t missingError) {
    int16_t table = TableReferenceParameter(call, 1);
    if (firstOwnParameter) *firstOwnParameter = table ? 2 : 1;
    if (!table) table = DefaultTableOf(call);
    if (!table) RaiseCommandError(missingError, call);
    return table;
}

TableContext* CommandTableContextOf(int16_t table) { return GetTableContext(table); }

// Makes the calling method's frame the current one before the table cursor is refreshed.
void FinishTableCommand(CommandCall* call) {
    if (call) CurrentExecutionFrame = call->methodContext;
    RefreshCommandTableCursor();
}
