// The table rule of the table commands and the step they end with.
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Structure.h"
#include "engine/db/Transactions.h"
#include "engine/commands/ParameterItems.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/lang/TokenizedCode.h"
#include "platform/toolbox/Memory.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"

#include <cstring>

namespace {

constexpr uint8_t kFieldReferenceItem = 3;

// Parameters are numbered from 1, so item n sits at parameters[n - 1]. The result points at the
// caller's own item rather than a copy, and null stands for a missing item as well as for an item
// of another kind.
const AssignmentTarget* FieldItem(CommandCall* call, int16_t n) {
    if (!call || n < 1 || n > call->parameterCount || !call->parameters) return nullptr;
    const auto* item = static_cast<const uint8_t*>(call->parameters[n - 1]);
    // The first two bytes identify the item, and both must match before it may be read as an
    // AssignmentTarget. An item of another kind has no field reference to read.
    if (!item || item[0] != kFieldReferenceItem || item[1] != 1) return nullptr;
    return reinterpret_cast<const AssignmentTarget*>(item);
}

} // namespace

CommandTableContextRecord* CommandTableContext = nullptr;

int16_t TableReferenceParameter(CommandCall* call, int16_t n) {
    const AssignmentTarget* item = FieldItem(call, n);
    // Field 0 stands for the table as a whole. A reference to field 4 of table 2 therefore answers
    // 0 here, and CommandTable then treats that item as the command's own first parameter.
    if (!item || item->fieldRef.field != 0) return 0;
    int16_t table = item->fieldRef.table;
    return table >= 1 && table <= GetTableCount() ? table : 0;
}

bool FieldReferenceParameter(CommandCall* call, int16_t n, int16_t* table, int16_t* field, int16_t* levelCount,
                             int16_t* path) {
    const AssignmentTarget* item = FieldItem(call, n);
    if (!item) return false;
    *table = item->fieldRef.table;
    *field = item->fieldRef.field;
    *levelCount = item->fieldRef.levelCount;
    // The whole path array is copied whatever levelCount says, so a caller's buffer must have room
    // for all of it. A caller that needs no path passes null.
    if (path) std::memcpy(path, item->fieldRef.path, sizeof item->fieldRef.path);
    return true;
}

const uint8_t* FieldTokenParameter(CommandCall* call, int16_t n) {
    return reinterpret_cast<const uint8_t*>(FieldItem(call, n));
}

void ResolveFieldTokenInContext(CommandCall* call, const uint8_t* token, Handle* definition, Handle* record,
                                int16_t* field) {
    *definition = 0;
    *record = 0;
    *field = 0;
    if (!token) return;
    ExecutionFrame* frame = call ? call->methodContext : nullptr;
    Handle contextDefinition = frame ? frame->tableDefinition : 0;
    Handle contextRecord = 0;
    // Without a frame both context handles stay 0, and the token is resolved with no method table
    // or record behind it.
    if (frame) GetCurrentRecordOfPath(contextDefinition, &contextRecord, frame->table);
    ResolveFieldTokenWithSubtable(token, definition, record, field, contextDefinition, contextRecord);
}

int16_t DefaultTableOf(CommandCall* call) {
    ExecutionFrame* frame = call ? call->methodContext : nullptr;
    int16_t table = frame ? frame->table : 0;
    // A table number counts as the default only while the frame also holds its definition, so code
    // that sets one must set the other, as SetDefaultTable does.
    if (frame && !frame->tableDefinition) table = 0;
    return table >= 1 && table <= GetTableCount() ? table : 0;
}

int16_t CommandTable(CommandCall* call, int16_t* firstOwnParameter, int16_t missingError) {
    int16_t table = TableReferenceParameter(call, 1);
    // This is settled before the default table is tried, because only a table named in parameter 1
    // shifts the command's own parameters. It is written even when no table is found in the end.
    if (firstOwnParameter) *firstOwnParameter = table ? 2 : 1;
    if (!table) table = DefaultTableOf(call);
    // The error is raised here, so a caller that gets 0 just returns and must not raise a second
    // one.
    if (!table) RaiseCommandError(missingError, call);
    return table;
}

TableContext* CommandTableContextOf(int16_t table) { return GetTableContext(table); }

bool VariableParameterRef(CommandCall* call, int16_t n, VariableRef* reference) {
    void* item = items::Item(call, n);
    if (!items::IsVariableReference(item)) {
        RaiseCommandError(30, call);
        return false;
    }
    items::ItemVariableRef(item, reference);
    return true;
}

void ShowCommandRuntimeError(int16_t code, CommandCall* call) { RaiseCommandError(code, call); }

bool IsRecordOfTable(int16_t table, int32_t n) {
    if (n >= 0 && n < TableRecordCount(table)) return true;
    // Outside a transaction only the numbers from 0 up to the stored record count, that count
    // excluded, are accepted.
    if (!InTransaction()) return false;
    TableContext* context = GetTableContext(table);
    return context && n >= kFirstTransactionRecord && n <= kFirstTransactionRecord + context->transactionRecordCount;
}

void FinishTableCommand(CommandCall* call) {
    // A null call leaves the current frame as it is, and only the cursor is refreshed.
    if (call) CurrentExecutionFrame = call->methodContext;
    RefreshCommandTableCursor();
}

// --- Formulas passed unevaluated ---

Handle CopyFormulaParameter(CommandCall* call, int16_t n) {
    // The formula takes up three entries, hence n + 2: a formula at item 1 needs a parameterCount
    // of at least 3.
    if (!call || !call->parameters || n < 1 || n + 2 > call->parameterCount) return 0;
    // These slots hold the values themselves, cast to pointers, and not addresses of items. They
    // must not be dereferenced like the items FieldItem reads.
    auto code = Handle(reinterpret_cast<intptr_t>(call->parameters[n - 1]));
    auto position = int32_t(reinterpret_cast<intptr_t>(call->parameters[n]));
    Handle copy = TbxNewHandle(kCodeHeaderSize);
    if (!copy) {
        RaiseCommandError(-108, call);
        return 0;
    }
    // The token count lies in this header, so it has to be zero before the first token is
    // appended.
    std::memset(TbxDeref(copy), 0, kCodeHeaderSize);
    if (position == -1) {
        // Compiled code: the routine and its context run in place of tokens.
        TbxSetHandleSize(copy, kCodeHeaderSize + 8);
        // With position -1 the first entry is a routine and no code handle, so it is read again
        // here as a plain number.
        auto routine = int32_t(reinterpret_cast<intptr_t>(call->parameters[n - 1]));
        auto context = int32_t(reinterpret_cast<intptr_t>(call->parameters[n + 1]));
        std::memset(TbxDeref(copy), 0, kCodeHeaderSize + 8);
        // A count of -1 sets the stub apart from a token list, whose count cannot be negative. The
        // 8 bytes after the header hold the routine and then its context, 4 bytes each.
        int16_t stub = -1;
        std::memcpy(TbxDeref(copy) + kCodeCountOffset, &stub, 2);
        std::memcpy(TbxDeref(copy) + kCodeHeaderSize, &routine, 4);
        std::memcpy(TbxDeref(copy) + kCodeHeaderSize + 4, &context, 4);
        return copy;
    }
    int32_t depth = 0;
    CodeToken token;
    while (true) {
        uint8_t kind = ReadToken(code, &token, &position);
        if (kind == kEndToken) break;
        if (kind == kOpenParenToken) ++depth;
        // The decrement happens on each closing parenthesis. In (a+b);c the first one finds depth
        // 1, is copied and leaves 0, and the separator then ends the formula. A closing
        // parenthesis met at depth 0 belongs to the surrounding call and is not copied.
        if (kind == kCloseParenToken && depth-- == 0) break;
        if (kind == kSeparatorToken && depth == 0) break;
        // A field token with table 0 does not say which table it means, so the formula is refused.
        // The partial copy is disposed of first, since the caller gets only 0.
        if (kind == kFieldToken && token.field.table == 0) {
            TbxDisposeHandle(copy);
            RaiseCommandError(27, call);
            return 0;
        }
        AppendToken(copy, &token);
    }
    // The copy belongs to the caller, who must dispose of it after use.
    return copy;
}

void RunFormulaInContext(CommandCall* call, Handle formula, TypedValue* result) {
    // The frame supplies the table, record context and parameters the formula is run with. Without
    // one it runs with empty values in their place.
    ExecutionFrame* f = call ? call->methodContext : nullptr;
    if (!f) {
        ExecuteMethod(0, nullptr, nullptr, formula, 0, result, 0, 0, 0, 0, 0, -1, 0, nullptr);
        return;
    }
    ExecuteMethod(f->tableDefinition, f->commandContext, f->third, formula, 0, result, f->contextByte, f->table,
                  f->secondContextByte, f->contextLong, 0, f->parameterCount, f->parameterBlock, f);
}

int16_t OperatorParameter(CommandCall* call, int16_t n) {
    if (!call || n < 1 || n > call->parameterCount || !call->parameters) return -1;
    const auto* item = static_cast<const uint8_t*>(call->parameters[n - 1]);
    if (!item || item[0] != 0 || item[1] != 1) return -1;
    // The code is an unsigned byte, 0 to 255, so it cannot be mistaken for the -1 that means no
    // operator.
    return item[2];
}

void SetProcessOk(int16_t ok) {
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = ok;
}

// This runs after the return statement of the command that holds it, so it picks up the last value
// given to SetProcessOk on that path. RunNamedDialog, for example, sets 0 and returns early when
// the form is not usable, and the variable OK then receives that 0.
OkVariableAtEnd::~OkVariableAtEnd() { SetOKVariable(); }
