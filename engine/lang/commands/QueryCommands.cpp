// The query and ordering commands: selecting records by a formula, applying
// a formula to the selection, ordering by fields or through an index, and
// the per-process settings that steer where a query delivers what it finds.
//
// A selecting command ends on the first record of the new selection
// (go-to-first): position 0, and that record current, or none when the
// selection is empty.
#include "engine/lang/commands/CommandTable.h"
#include "engine/lang/commands/TableCommandSupport.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/tools/editors/Placeholders.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kNoTableError = 5;
constexpr int16_t kUnsortableFieldError = 10;
constexpr int16_t kTooManyLevelsError = 25;
// The limit is tested before a level is added, so 30 levels fit and the 31st field raises error
// 25.
constexpr int32_t kMaximumOrderLevels = 30;
constexpr int16_t kDescendingOperator = 4;
constexpr uint8_t kVariableItem = 9;

// Fetched again after a query, the editor or a parameter read instead of being kept across the
// call, and tested for null before most uses.
ProcessRecord* Process() { return CurrentProcessRecord(); }

// Ends a command on position 0 of the table's selection; a table without a context is left alone.
void GoToFirst(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = 0;
    // An empty selection has no record number to read at position 0, so the current record is
    // unloaded instead.
    if (context->count <= 0) UnloadCurrentRecord(table);
    else GotoRecordInTable(GetSelectedRecordNumber(0, table), table, 0);
}

// --- Formula queries (48, 207, 70) ---

enum FormulaCommand { kQueryTable, kQuerySelection, kApply };

// Shared body of the two formula queries and the apply command. It finds the table and the
// formula, then applies the formula, runs it as a query, or opens the query editor when a query
// has no formula.
void RunFormulaCommand(CommandCall* call, FormulaCommand kind) {
    int16_t count = call->parameterCount;
    int16_t table = 0, formulaAt = 0;
    // The parameter count alone decides the layout: 4 or more is a table and then the formula at
    // 2, 2 or 3 is the formula at 1, and 1 is just a table.
    if (count >= 4) {
        table = TableReferenceParameter(call, 1);
        formulaAt = 2;
    } else if (count >= 2) {
        formulaAt = 1;
    } else if (count == 1) {
        table = TableReferenceParameter(call, 1);
    }
    // A first parameter that is no valid table reference gave 0 and falls back to the method's
    // table. With neither, the command ends without raising an error.
    if (!table) table = DefaultTableOf(call);
    if (!table) return;
    // The copy belongs to this function, so each path below has to dispose of it exactly once.
    Handle formula = formulaAt ? CopyFormulaParameter(call, formulaAt) : 0;
    if (formulaAt && !formula) return;
    // A formula with no code whose handle holds nothing but the header counts as not given: a
    // query then opens the editor, and an apply does nothing.
    bool empty = formula && CodeByteCount(formula) == 0 && TbxGetHandleSize(formula) == kCodeHeaderSize;
    if (empty) {
        TbxDisposeHandle(formula);
        formula = 0;
    }
    if (kind == kApply) {
        if (formula) ApplyFormulaToRecords(table, formula, call->methodContext, Command70Flag);
        if (formula) TbxDisposeHandle(formula);
        return;
    }
    ProcessRecord* process = Process();
    bool pushed = false;
    TableContext* context = GetTableContext(table);
    // With a destination other than 0 the loaded current record is pushed, to be popped at the
    // end. When it was pushed, the steps to the first record are skipped, as they would replace
    // it.
    if (process && process->QueryDestination != 0 && context && context->loaded) pushed = PushCurrentRecord(table);
    // Set before either kind of query runs and cleared after it, so the restriction to the
    // selection does not carry over into the next command.
    if ((process = Process())) process->queryWithinSelection = kind == kQuerySelection ? 1 : 0;
    if (formula) {
        QueryTableByFormula(table, formula, call->methodContext);
        TbxDisposeHandle(formula);
        if (!pushed) GoToFirst(table);
    } else {
        RunQueryEditor(table);
        process = Process();
        // The destination is read after the editor has closed, from a freshly fetched process
        // record.
        if (!pushed && process && process->QueryDestination == 0) GoToFirst(table);
    }
    if ((process = Process())) process->queryWithinSelection = 0;
    if (pushed) PopCurrentRecord(table);
}

// --- Ordering by fields (49) ---

void OrderFields(CommandCall* call) {
    // The first field fixes the target table; later fields may belong to other tables. Collecting
    // means that the levels are stored now and sorted by a later call.
    int16_t target = 0;
    bool collecting = false;
    for (int16_t n = 1; n <= call->parameterCount; ++n) {
        int16_t table, field, levels;
        if (!FieldReferenceParameter(call, n, &table, &field, &levels, nullptr) || field == 0) {
            // A parameter that gives no field is skipped. If it is no operator either, it turns
            // this call into a collecting one.
            if (OperatorParameter(call, n) < 0) collecting = true;
            continue;
        }
        if (table == 0) table = DefaultTableOf(call);
        if (!table) continue;
        if (!target) {
            target = table;
            TableContext* context = GetTableContext(target);
            if (!context) return;
            // A negative count marks a list left open by a collecting call: -2 becomes 2 and the
            // new levels go behind those two. Otherwise the old list is freed and a new one
            // begins.
            if (context->orderEntryCount < 0) context->orderEntryCount = -context->orderEntryCount;
            else FreeTableOrderList(target);
        }
        TableContext* context = GetTableContext(target);
        int32_t before = context->orderEntryCount;
        if (before >= kMaximumOrderLevels) {
            RaiseCommandError(kTooManyLevelsError, call);
            return;
        }
        // A field of the target table is stored with table 0, a field of another table with that
        // table's number.
        AddOrderByEntry(target, 1, 1, field, table == target ? 0 : table, 0);
        context = GetTableContext(target);
        // An unchanged count is the sign that the field was not accepted as a level.
        if (context->orderEntryCount == before) {
            RaiseCommandError(kUnsortableFieldError, call);
            return;
        }
        // An operator right after a field belongs to that field's level. For field, operator 4,
        // field: the first level is added, its ascending byte is cleared, the operator is skipped,
        // and the loop goes on with parameter 3 as an ascending level.
        if (int16_t op = OperatorParameter(call, int16_t(n + 1)); op >= 0) {
            if (op == kDescendingOperator)
                TbxDerefAs<OrderByEntry>(context->orderList)[context->orderEntryCount - 1].ascending = 0;
            ++n;
        }
    }
    if (!target) {
        target = DefaultTableOf(call);
        if (!target) {
            RaiseCommandError(kNoTableError, call);
            return;
        }
    }
    TableContext* context = GetTableContext(target);
    if (!context) return;
    if (collecting) {
        // The sign keeps the list open without sorting: two levels are left as -2 until the next
        // call that names a field of this table.
        context->orderEntryCount = -context->orderEntryCount;
        return;
    }
    SortSelection(target, 0, 0, 0);
    GoToFirst(target);
}

// --- Ordering through an index (170) ---

void OrderIndex(CommandCall* call) {
    // OK begins at 0 and becomes 1 only after the field has passed every test, so each early
    // return below leaves it 0.
    SetProcessOk(0);
    int16_t table, field, levels;
    if (!FieldReferenceParameter(call, 1, &table, &field, &levels, nullptr)) return;
    if (table == 0) table = DefaultTableOf(call);
    Handle definition = GetTableDefinition(table);
    // The field number has to lie between 1 and the field count before its descriptor and flags
    // are read.
    if (!table || !definition || field < 1 || field > FieldCountOf(definition)) return;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    uint16_t flags = FieldFlagsOf(definition, field);
    bool scalar = type == kFieldAlpha || type == kFieldReal || type == kFieldDate || type == kFieldBoolean ||
                  type == kFieldInteger || type == kFieldLong || type == kFieldTime;
    // The index serves only when the field has one of the listed types, is indexed and is not
    // marked for a rebuild.
    if (!scalar || !(flags & kFieldIndexed) || (flags & kFieldRebuildIndex)) return;
    SetProcessOk(1);
    TableContext* context = GetTableContext(table);
    // A selection of 0 or 1 records needs no ordering but still counts as success. Operator 4
    // passes direction 0; another operator, or none, passes 1.
    if (context && context->count > 1)
        OrderSelectionByIndex(definition, field, table, OperatorParameter(call, 2) == kDescendingOperator ? 0 : 1);
    GoToFirst(table);
}

// --- Settings (395, 396, 661) ---

void SetDestination(CommandCall* call) {
    ProcessRecord* process = Process();
    if (!process) return;
    int32_t mode = GetLongParameter(call, 1);
    // Without a second parameter the destination goes back to 0, whatever mode was given.
    if (call->parameterCount < 2) {
        process->QueryDestination = 0;
        return;
    }
    uint8_t name[256] = {0};
    const auto* item = static_cast<const uint8_t*>(call->parameters[1]);
    if (item && item[1] == 1 && item[0] == kVariableItem) {
        // The variable's item itself is kept, not its value. Mode 3 needs no more than that; the
        // other modes read the variable now and use its text as the name.
        std::memcpy(process->queryDestinationVariable, item, sizeof process->queryDestinationVariable);
        if (mode != 3) {
            if (FetchVariableParameter(call, 2)) {
                TypedValue* value = &ProcessCommandScratch().fetched;
                if (value->type == kStringValue) std::memcpy(name, value->payload, size_t(value->payload[0]) + 1);
                if (value->type == kTextValue) {
                    // A text value holds a 2-byte length with the text's handle behind it at
                    // offset 2.
                    int16_t length;
                    Handle text;
                    std::memcpy(&length, value->payload, 2);
                    std::memcpy(&text, value->payload + 2, 4);
                    // The length has to fit the one length byte of the name: 300 becomes 255, and
                    // a negative length becomes 0.
                    length = int16_t(std::clamp<int32_t>(length, 0, 255));
                    name[0] = uint8_t(length);
                    if (text && length) std::memcpy(name + 1, TbxDeref(text), size_t(length));
                }
            }
            if (name[0] == 0) mode = 0;
        }
    } else {
        GetStringParameter(call, 2, name);
        // Mode 3 needs a variable, so another kind of parameter turns it into destination 0, as
        // does an empty name.
        if (mode == 3 || name[0] == 0) mode = 0;
    }
    process = Process();
    if (name[0] > 80) name[0] = 80;
    // Copies the length byte and at most 80 characters. An empty name is copied too, so no earlier
    // name stays behind.
    std::memcpy(process->queryDestinationName, name, size_t(name[0]) + 1);
    process->QueryDestination = int16_t(mode);
}

} // namespace

// The closing step runs even when the body returned early, here and in the other commands built
// this way.
void QueryByFormula(CommandCall* call) {
    RunFormulaCommand(call, kQueryTable);
    FinishTableCommand(call);
}
void QuerySelectionByFormula(CommandCall* call) {
    RunFormulaCommand(call, kQuerySelection);
    FinishTableCommand(call);
}
void ApplyFormulaToSelection(CommandCall* call) {
    RunFormulaCommand(call, kApply);
    FinishTableCommand(call);
}
void OrderByFields(CommandCall* call) {
    OrderFields(call);
    FinishTableCommand(call);
}
void OrderByIndex(CommandCall* call) {
    OrderIndex(call);
    FinishTableCommand(call);
}
// Opens the editor directly, without the restriction to the selection or the saving of the current
// record that the formula queries do. Unlike them, it raises an error when there is no table.
void OpenQueryEditor(CommandCall* call) {
    int16_t table = TableReferenceParameter(call, 1);
    if (!table) table = DefaultTableOf(call);
    if (!table) {
        RaiseCommandError(kNoTableError, call);
        return;
    }
    RunQueryEditor(table);
    FinishTableCommand(call);
}
void SetQueryLimit(CommandCall* call) {
    if (ProcessRecord* process = Process()) process->queryLimit = GetLongParameter(call, 1);
}
void SetQueryDestination(CommandCall* call) { SetDestination(call); }
// The flag is set even for the value 0, which tells an option set to 0 from one that was not set.
void SetQueryOption(CommandCall* call) {
    int32_t value = 0;
    GetOptionalLongParameter(call, 1, &value);
    if (ProcessRecord* process = Process()) {
        process->queryOptionFlag = 1;
        process->queryOptionValue = value;
    }
}
