/*
 * Runs a tokenized expression in the current process with an inspected method's locals, and finds
 * variables by name in a chosen table. An evaluation saves the process's flags, error fields and
 * locals table, puts quiet settings and the inspected locals in their place, executes the tokens,
 * then restores what it saved and hands the error code back. Both functions change shared state
 * for a while, so a return added between the change and the restore would leave the process
 * altered.
 */
#include "engine/lang/text/ExplorerEvaluation.h"

#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/CallChain.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

// The process state a silent evaluation changes, kept to be put back.
struct SavedProcessState {
    int16_t silent;
    uint8_t explorer;
    uint8_t errorMethodName[32];
    int32_t errorPosition;
    Handle localVariableTable;
    int16_t localVariableCount;
};

// The name is copied by value, since the evaluation empties the process's own buffer and a pointer
// to it would not bring the name back.
SavedProcessState Save(const ProcessRecord* p) {
    SavedProcessState saved;
    saved.silent = p->silent;
    saved.explorer = p->explorer;
    std::memcpy(saved.errorMethodName, p->ErrorMethodName, sizeof saved.errorMethodName);
    saved.errorPosition = p->errorPosition;
    saved.localVariableTable = p->localVariableTable;
    saved.localVariableCount = p->localVariableCount;
    return saved;
}

void Restore(ProcessRecord* p, const SavedProcessState& saved) {
    p->silent = saved.silent;
    p->explorer = saved.explorer;
    std::memcpy(p->ErrorMethodName, saved.errorMethodName, sizeof saved.errorMethodName);
    p->errorPosition = saved.errorPosition;
    p->localVariableTable = saved.localVariableTable;
    p->localVariableCount = saved.localVariableCount;
}

} // namespace

int16_t EvaluateForExplorer(const CallChainItem* entry, Handle tokens, TypedValue* result) {
    GrafPtr port;
    TbxGetPort(&port);
    // Set before the first return, so that a caller gets an undefined result even when there is no
    // current process.
    result->type = 5;
    result->kind = 0;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return 0;
    // The inspected method's locals: the process's own for the chain's newest
    // method, those saved in the entry for an older one.
    ExecutionFrame* frame = entry ? entry->code : nullptr;
    Handle locals = 0;
    int16_t count = 0;
    if (entry && !GetCallChainEntryLocals(CurrentCallChain(), frame, &locals, &count)) {
        locals = entry->localsTable;
        count = entry->localsCount;
    }
    SavedProcessState saved = Save(p);
    p->silent = 1;
    p->explorer = 0;
    p->ErrorMethodName[0] = 0;
    p->errorPosition = 0;
    ++EvaluationNesting;
    // Cleared so that the code read after the run comes from this expression; an earlier error is
    // not brought back.
    LastError = 0;

    // Needs the PopCallChain below as its counterpart, just as the nesting count needs its
    // decrement.
    PushEvaluationCall(tokens);
    if (entry) {
        // The inspected method's locals become the running ones, so that the
        // expression sees them.
        p->localVariableTable = locals;
        p->localVariableCount = count;
        Handle definition = frame ? frame->tableDefinition : 0;
        int16_t table = frame ? frame->table : 0;
        // Without a frame the parameter count is -1, the same value the call without an entry
        // passes.
        int16_t parameterCount = frame ? frame->parameterCount : -1;
        Handle parameters = frame ? frame->parameterBlock : 0;
        ExecuteMethod(definition, nullptr, nullptr, tokens, 0, result, 0, table, 0, 0, 0, parameterCount, parameters,
                      frame);
    } else {
        ExecuteMethod(GetTableDefinition(p->currentTable), nullptr, nullptr, tokens, 0, result, 0, p->currentTable, 0,
                      0, 0, -1, 0, nullptr);
    }
    PopCallChain();

    --EvaluationNesting;
    Restore(p, saved);
    TbxSetPort(port);
    int16_t error = LastError;
    LastError = 0;
    return error;
}

Handle LookUpVariable(const uint8_t* name, bool inActiveTable) {
    VariableState saved = gVariables;
    if (!inActiveTable) {
        Handle* table;
        int16_t* count;
        GetProcessVariableTable(&table, &count);
        gVariables.activeTable = table ? *table : 0;
        gVariables.activeCount = count && *count > 0 ? *count : 0;
    }
    // Searches whichever table is active at this moment, so the result must be taken before the
    // two fields are put back.
    Handle found = VariableRecordAt(gVariables.activeTable, gVariables.activeCount, FindVariableIndex(name));
    gVariables.activeTable = saved.activeTable;
    gVariables.activeCount = saved.activeCount;
    return found;
}
