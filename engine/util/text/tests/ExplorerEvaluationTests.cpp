/*
 * Runs a tokenized expression on behalf of a process and checks that the process is left as it
 * was. ProbeCode makes code with one call of a test routine; when EvaluateForExplorer runs it,
 * RunFailing copies the state it finds into "seen" and then disturbs that state. A test compares
 * "seen" with what must hold during the run, and the process with what must hold after it. Further
 * tests cover variable lookup and tokenizing in a chosen table. The current process, the last
 * error and the port are shared, so the fixture sets up processes and clears them again.
 */
#include "TextFixture.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Variables.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/core/CallChain.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/lang/text/ExplorerEvaluation.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <vector>

namespace {

// What the running code saw of its process, noted by a routine it calls.
struct Seen {
    int calls = 0;
    Handle tableDefinition = 0, code = 0, locals = 0;
    // The starting values differ from what the tests expect, so a check cannot pass by accident
    // when the routine was not called.
    int16_t table = -1, silent = -1, nesting = -1, depth = -1, localCount = -1;
    uint8_t explorer = 9, errorMethodNameLength = 9;
    int32_t errorPosition = -1;
    // Kept only for comparing addresses, since a frame made for the evaluation may be gone once it
    // ends.
    ExecutionFrame* frame = nullptr;
} seen;

GrafPort otherPort{};

int32_t ChainDepth() {
    CallChain* chain = CurrentCallChain();
    // -1 tells a process without a chain from one whose chain is empty.
    return chain ? chain->Count() : -1;
}

// A routine that gives 7 and fails with error 12, changing the process's
// state and the port as running code may.
void RunFailing(int16_t*, int16_t, void**, int16_t, void* result) {
    ProcessRecord* p = CurrentProcessRecord();
    ExecutionFrame* f = CurrentExecutionFrame;
    // The whole record is replaced, so the call count is carried over by hand. The values are
    // matched to the members by position and must stay in the order of their declaration.
    seen = Seen{seen.calls + 1, f->tableDefinition, f->runningCode, p->localVariableTable, f->table, p->silent,
                EvaluationNesting, int16_t(ChainDepth()), p->localVariableCount, p->explorer, p->ErrorMethodName[0],
                p->errorPosition, f};
    int32_t seven = 7;
    std::memcpy(result, &seven, 4);
    // From here on the routine does damage: an error, a moved error position and another port,
    // which the caller has to undo.
    LastError = 12;
    p->errorPosition = 40;
    TbxSetPort(&otherPort);
}

// Code calling the routine "probe", a function giving a long.
Handle ProbeCode() {
    // The name is a Pascal string, its first byte being the length 5. The token below must carry
    // the same name for the call to find this routine.
    InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\5probe"), {}, 2)}, RunFailing);
    Handle code = TbxNewHandleClear(kEmptyFormulaSize);
    CodeToken token{};
    token.kind = kRoutineToken;
    // Six bytes are the length byte and the five characters.
    std::memcpy(token.name, "\5probe", 6);
    AppendToken(code, &token);
    // The caller owns the code and disposes of it.
    return code;
}

class ExplorerEvaluation : public EngineText {
protected:
    ProcessRecord* process = nullptr;
    void SetUp() override {
        EngineText::SetUp();
        // The processes must exist before the current one is read and given a call chain; without
        // a chain ChainDepth would give -1.
        MakeIdleTestProcesses(2);
        process = CurrentProcessRecord();
        AttachCallChainToProcess(process);
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
        seen = Seen{};
    }
    void TearDown() override {
        RemoveTestRoutines();
        SetTestTables({});
        ClearTestProcesses();
        // RunFailing and the tests set this global, so it is cleared for whatever runs next.
        LastError = 0;
        EngineText::TearDown();
    }
};

TEST_F(ExplorerEvaluation, RunsSilentlyAndPutsTheProcessBack) {
    // These values differ from those the running code should see, so both the change for the run
    // and the return to the old state can be observed.
    process->currentTable = 2;
    process->silent = 0;
    process->errorPosition = 5;
    std::memcpy(process->ErrorMethodName, "\5OnErr", 6);
    GrafPtr before;
    TbxGetPort(&before);
    Handle tokens = ProbeCode();
    TypedValue result{};
    // An older error must not be taken for the outcome: the call gives 12, not 3.
    LastError = 3;

    EXPECT_EQ(EvaluateForExplorer(nullptr, tokens, &result), 12);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.code, tokens);
    EXPECT_EQ(seen.table, 2) << "the process's current table";
    EXPECT_EQ(seen.tableDefinition, GetTableDefinition(2));
    EXPECT_NE(seen.frame, nullptr) << "a frame of its own";
    EXPECT_EQ(seen.silent, 1) << "errors are not shown";
    EXPECT_EQ(seen.explorer, 0) << "no tracing";
    EXPECT_EQ(seen.errorMethodNameLength, 0) << "no error method";
    EXPECT_EQ(seen.errorPosition, 0);
    EXPECT_EQ(seen.nesting, 1);
    EXPECT_EQ(seen.depth, 1) << "an evaluation entry on the call chain";

    EXPECT_EQ(result.type, kRealType) << "the routine's long, as a real";
    EXPECT_EQ(LastError, 0) << "the error is given back and cleared";
    EXPECT_EQ(process->silent, 0);
    EXPECT_EQ(process->explorer, 1);
    EXPECT_EQ(process->errorPosition, 5);
    EXPECT_EQ(Str(process->ErrorMethodName), "OnErr");
    EXPECT_EQ(EvaluationNesting, 0);
    EXPECT_EQ(ChainDepth(), 0);
    GrafPtr after;
    TbxGetPort(&after);
    EXPECT_EQ(after, before);
    TbxDisposeHandle(tokens);
}

TEST_F(ExplorerEvaluation, AnEntryLendsItsMethodsLocalsAndFrame) {
    // Two separate handles let the test tell whose locals the code saw.
    Handle ownLocals = TbxNewHandle(0), entryLocals = TbxNewHandle(8);
    process->localVariableTable = ownLocals;
    process->localVariableCount = 0;
    ExecutionFrame frame{};
    frame.tableDefinition = GetTableDefinition(1);
    frame.table = 1;
    frame.parameterCount = 2;
    // An older entry of the chain: its saved locals.
    CallChainItem entry{&frame, 0, entryLocals, 2, nullptr, nullptr};
    Handle tokens = ProbeCode();
    TypedValue result{};
    EXPECT_EQ(EvaluateForExplorer(&entry, tokens, &result), 12);
    EXPECT_EQ(seen.locals, entryLocals);
    EXPECT_EQ(seen.localCount, 2);
    // With an entry given, the code runs in that entry's own frame; without one it gets a new
    // frame.
    EXPECT_EQ(seen.frame, &frame);
    EXPECT_EQ(seen.table, 1);
    EXPECT_EQ(seen.tableDefinition, GetTableDefinition(1));
    // The loan ends with the evaluation, and the process has its own locals again.
    EXPECT_EQ(process->localVariableTable, ownLocals);
    EXPECT_EQ(process->localVariableCount, 0);
    TbxDisposeHandle(ownLocals);
    TbxDisposeHandle(entryLocals);
    TbxDisposeHandle(tokens);
}

TEST_F(ExplorerEvaluation, NothingRunGivesUndefined) {
    TypedValue result{};
    // A type other than undefined is set first, to show that the result is written even when there
    // is no code.
    result.type = kLongType;
    EXPECT_EQ(EvaluateForExplorer(nullptr, 0, &result), 0);
    EXPECT_EQ(result.type, kUndefinedType);
}

TEST_F(ExplorerEvaluation, VariablesAreLookedUpInTheProcessTable) {
    TypedValue value{};
    value.type = kRealType;
    // Stored in this order, "a" is record 1 and "b" record 2, which is why the record at 2 is
    // fetched below.
    StoreVariable(P("a"), &value);
    StoreVariable(P("b"), &value);
    Handle b = VariableRecordAt(process->variableTable, process->variableCount, 2);
    ASSERT_NE(b, 0u);
    // With the active table emptied, "b" can only be found through the process's own table.
    // Passing true keeps the lookup to the active table.
    gVariables.activeTable = 0;
    gVariables.activeCount = 0;

    EXPECT_EQ(LookUpVariable(P("b"), false), b);
    EXPECT_EQ(gVariables.activeTable, 0u) << "the active table is put back";
    EXPECT_EQ(LookUpVariable(P("c"), false), 0u);
    EXPECT_EQ(LookUpVariable(P("b"), true), 0u) << "the active table is empty";

    // A process that shares the first process's table finds its variables.
    RunInTestProcess(2, [&] {
        // The negative count marks the sharing; with a count of 0 the same lookup finds nothing.
        GetProcessRecord(2)->variableCount = -5;
        EXPECT_EQ(LookUpVariable(P("b"), false), b);
        GetProcessRecord(2)->variableCount = 0;
        EXPECT_EQ(LookUpVariable(P("b"), false), 0u) << "a table of its own";
    });
    DisposeVariableTable(&process->variableTable, &process->variableCount);
}

TEST_F(ExplorerEvaluation, TokenizingRunsInTheGivenTable) {
    // "Kind" is a field of table 2 only, so resolving it while table 1 is current shows that the
    // given table was used.
    process->currentTable = 1;
    Handle tokens = 0;
    TokenizeFormulaText(GetTableDefinition(2), reinterpret_cast<const uint8_t*>("Kind"), 4, &tokens);
    CodeToken token;
    // ReadToken moves the position on, so it has to go back to 0 before the second code is read.
    int32_t position = 0;
    ASSERT_EQ(ReadToken(tokens, &token, &position), kFieldToken);
    EXPECT_EQ(token.field.table, 2) << "the field of the given table";
    EXPECT_EQ(process->currentTable, 1);
    // The variable is about to receive a new handle, so the first one is disposed of now.
    TbxDisposeHandle(tokens);
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>("Kind"), 4, &tokens);
    position = 0;
    EXPECT_EQ(ReadToken(tokens, &token, &position), kVariableToken) << "no table: a variable";
    TbxDisposeHandle(tokens);
}

} // namespace
