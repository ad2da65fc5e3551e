#include "TextFixture.h"
#include "engine/db/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Placeholders.h"
#include "engine/lang/Interpreter.h"
#include "engine/tools/debugger/Placeholders.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/plugins/Placeholders.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/ExplorerEvaluation.h"
#include "engine/util/text/FormulaText.h"
#include "engine/util/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <vector>

namespace {

// What the running code saw of its process, noted by a routine it calls.
struct Seen {
    int calls = 0;
    Handle tableDefinition = 0, code = 0, locals = 0;
    int16_t table = -1, silent = -1, nesting = -1, depth = -1, localCount = -1;
    uint8_t explorer = 9, errorMethodNameLength = 9;
    int32_t errorPosition = -1;
    ExecutionFrame* frame = nullptr;
} seen;

GrafPort otherPort{};

// A routine that gives 7 and fails with error 12, changing the process's
// state and the port as running code may.
void RunFailing(int16_t*, int16_t, void**, int16_t, void* result) {
    ProcessRecord* p = CurrentProcessRecord();
    ExecutionFrame* f = CurrentExecutionFrame;
    seen = Seen{seen.calls + 1, f->tableDefinition, f->runningCode, p->localVariableTable, f->table, p->silent,
                EvaluationNesting, TestCallChainDepth(), p->localVariableCount, p->explorer, p->ErrorMethodName[0],
                p->errorPosition, f};
    int32_t seven = 7;
    std::memcpy(result, &seven, 4);
    LastError = 12;
    p->errorPosition = 40;
    TbxSetPort(&otherPort);
}

// Code calling the routine "probe", a function giving a long.
Handle ProbeCode() {
    PluginCommandEntry entry{};
    std::memcpy(entry.name, "\5probe", 6);
    entry.resultType = 2;
    PluginCommandTable = TbxNewHandle(sizeof entry);
    std::memcpy(TbxDeref(PluginCommandTable), &entry, sizeof entry);
    PluginCommandCount = 1;
    SetPluginCommandHook(RunFailing);
    Handle code = TbxNewHandleClear(kEmptyFormulaSize);
    CodeToken token{};
    token.kind = kRoutineToken;
    std::memcpy(token.name, "\5probe", 6);
    AppendToken(code, &token);
    return code;
}

class ExplorerEvaluation : public EngineText {
protected:
    ProcessRecord* process = nullptr;
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(2);
        process = CurrentProcessRecord();
        SetTestTables({{"People", {{"Name", 0, 0, 0}}}, {"Pets", {{"Kind", 0, 0, 0}}}});
        seen = Seen{};
    }
    void TearDown() override {
        SetPluginCommandHook(nullptr);
        if (PluginCommandTable) TbxDisposeHandle(PluginCommandTable);
        PluginCommandTable = 0;
        PluginCommandCount = 0;
        SetFindVariableIndexHook(nullptr);
        SetTokenizeFormulaHook(nullptr);
        SetTestTables({});
        ClearTestProcesses();
        LastError = 0;
        EngineText::TearDown();
    }
};

TEST_F(ExplorerEvaluation, RunsSilentlyAndPutsTheProcessBack) {
    process->currentTable = 2;
    process->silent = 0;
    process->errorPosition = 5;
    std::memcpy(process->ErrorMethodName, "\5OnErr", 6);
    GrafPtr before;
    TbxGetPort(&before);
    Handle tokens = ProbeCode();
    TypedValue result{};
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
    EXPECT_EQ(TestCallChainDepth(), 0);
    GrafPtr after;
    TbxGetPort(&after);
    EXPECT_EQ(after, before);
    TbxDisposeHandle(tokens);
}

TEST_F(ExplorerEvaluation, AnEntryLendsItsMethodsLocalsAndFrame) {
    Handle ownLocals = TbxNewHandle(0), entryLocals = TbxNewHandle(8);
    process->localVariableTable = ownLocals;
    process->localVariableCount = 0;
    ExecutionFrame frame{};
    frame.tableDefinition = GetTableDefinition(1);
    frame.table = 1;
    frame.parameterCount = 2;
    CallChainEntry entry{0, &frame, entryLocals, 2};
    Handle tokens = ProbeCode();
    TypedValue result{};
    EXPECT_EQ(EvaluateForExplorer(&entry, tokens, &result), 12);
    EXPECT_EQ(seen.locals, entryLocals);
    EXPECT_EQ(seen.localCount, 2);
    EXPECT_EQ(seen.frame, &frame);
    EXPECT_EQ(seen.table, 1);
    EXPECT_EQ(seen.tableDefinition, GetTableDefinition(1));
    EXPECT_EQ(process->localVariableTable, ownLocals);
    EXPECT_EQ(process->localVariableCount, 0);
    TbxDisposeHandle(ownLocals);
    TbxDisposeHandle(entryLocals);
    TbxDisposeHandle(tokens);
}

TEST_F(ExplorerEvaluation, NothingRunGivesUndefined) {
    TypedValue result{};
    result.type = kLongType;
    EXPECT_EQ(EvaluateForExplorer(nullptr, 0, &result), 0);
    EXPECT_EQ(result.type, kUndefinedType);
}

// The lookup stand-in: the name "b" is the second entry of whichever table
// is active.
Handle searched = 0;
int16_t FindB(const uint8_t* name) {
    searched = ActiveVariableTable;
    return name[0] == 1 && name[1] == 'b' ? 2 : -3;
}

TEST_F(ExplorerEvaluation, VariablesAreLookedUpInTheProcessTable) {
    Handle records[2] = {TbxNewHandle(40), TbxNewHandle(40)};
    Handle first = TbxNewHandle(8), active = TbxNewHandle(8);
    std::memcpy(TbxDeref(first), records, 8);
    std::memcpy(TbxDeref(active), records, 8);
    GetProcessRecord(1)->variableTable = first;
    GetProcessRecord(1)->variableCount = 2;
    ActiveVariableTable = active;
    ActiveVariableCount = 2;
    SetFindVariableIndexHook(FindB);

    EXPECT_EQ(LookUpVariable(P("b"), false), records[1]);
    EXPECT_EQ(searched, first);
    EXPECT_EQ(ActiveVariableTable, active) << "the active table is put back";
    EXPECT_EQ(LookUpVariable(P("a"), false), 0u);
    EXPECT_EQ(LookUpVariable(P("b"), true), records[1]);
    EXPECT_EQ(searched, active);

    // A process that shares the first process's table finds its variables.
    RunInTestProcess(2, [&] {
        GetProcessRecord(2)->variableCount = -5;
        EXPECT_EQ(LookUpVariable(P("b"), false), records[1]);
        EXPECT_EQ(searched, first);
        GetProcessRecord(2)->variableCount = 1;
        GetProcessRecord(2)->variableTable = first;
        EXPECT_EQ(LookUpVariable(P("b"), false), 0u) << "past the process's count";
    });

    ActiveVariableTable = 0;
    ActiveVariableCount = 0;
    for (Handle h : {records[0], records[1], first, active}) TbxDisposeHandle(h);
}

int16_t tableWhileTokenizing = -1;
void NoteTable(Handle, Handle, Handle, int32_t) { tableWhileTokenizing = CurrentProcessRecord()->currentTable; }

TEST_F(ExplorerEvaluation, TokenizingRunsInTheGivenTable) {
    process->currentTable = 1;
    SetTokenizeFormulaHook(NoteTable);
    Handle tokens = 0;
    TokenizeFormulaText(GetTableDefinition(2), reinterpret_cast<const uint8_t*>("Kind"), 4, &tokens);
    EXPECT_EQ(tableWhileTokenizing, 2);
    EXPECT_EQ(process->currentTable, 1);
    TbxDisposeHandle(tokens);
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>("x"), 1, &tokens);
    EXPECT_EQ(tableWhileTokenizing, 0) << "no table";
    TbxDisposeHandle(tokens);
}

} // namespace
