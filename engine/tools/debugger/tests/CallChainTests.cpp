// The call chain as methods run: pushes and pops around project methods
// called from code, the frame of each entry, the locals of the newest and
// of older entries, nothing while compiled code runs; the borrowed context
// of another process; the start-up methods.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/db/tests/TableContextFixture.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/lang/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/TableContext.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>

using namespace testvalues;

namespace {

// What the probe routine saw of the chain, in the method that called it
// (the entries and their frames are gone once the methods returned).
struct ChainView {
    // The -1 values mark what the probe did not see, so a probe that never ran or found no chain
    // cannot pass for an empty chain with count 0.
    int32_t count = -1;
    int32_t sequence = -1;
    // Index 0 is the oldest entry and index 1 the one above it; in the nested call below these are
    // the outer and the inner method.
    int32_t kinds[2] = {-1, -1};
    int16_t values[2] = {-1, -1};
    std::string newestName;
    bool framesSet = false;
    Handle newestLocals = 0, olderLocals = 0;
    int16_t olderCount = -1;
    Handle processLocals = 0;
} gView;

// Runs as a routine called from a method, so it looks at the chain while the callers' entries
// still stand. It copies names and numbers out, as the entries are popped before the test can
// check them.
void Probe(int16_t*, int16_t, void**, int16_t, void*) {
    CallChain* chain = CurrentCallChain();
    gView = ChainView{};
    if (!chain) return;
    gView.count = chain->Count();
    gView.sequence = chain->sequence;
    CallChainItem items[2]{};
    // Starts true and is cleared by the first entry without a reference, a call record or a
    // matching running line; later entries cannot set it again.
    gView.framesSet = true;
    for (int32_t i = 0; i < 2 && i < gView.count; ++i) {
        GetCallChainEntry(chain, i, &items[i]);
        if (!items[i].reference || !items[i].code) {
            gView.framesSet = false;
            continue;
        }
        gView.kinds[i] = items[i].reference->kind;
        gView.values[i] = items[i].reference->value;
        // Compares pointers, not line numbers: the entry must point at the very line variable of
        // its call record.
        gView.framesSet = gView.framesSet && items[i].lineState == items[i].code->runningLine;
    }
    // With fewer than two entries, items[1] keeps its zeroed state and the name stays empty.
    if (items[1].reference) {
        uint8_t name[64];
        items[1].reference->GetDisplayName(name, 63);
        gView.newestName.assign(reinterpret_cast<char*>(name + 1), name[0]);
    }
    int16_t count = 0;
    // Locals are looked up by call record. The newest entry's count goes into a throwaway
    // variable, since the test checks the older entry's count alone.
    GetCallChainEntryLocals(chain, items[1].code, &gView.newestLocals, &count);
    GetCallChainEntryLocals(chain, items[0].code, &gView.olderLocals, &gView.olderCount);
    gView.processLocals = CurrentProcessRecord()->localVariableTable;
}

class CallChainTest : public InterpFixture {
protected:
    // The debugger object is made before the chain is attached to the process, and TearDown undoes
    // the two in reverse.
    void SetUp() override {
        InterpFixture::SetUp();
        CreateDebuggerObject();
        AttachCallChainToProcess(CurrentProcessRecord());
        DefineRoutines({{"probe", {}}}, Probe);
    }
    void TearDown() override {
        SetCompiledCodeStandIn(nullptr);
        ResetProcessDebugState(CurrentProcessRecord());
        DestroyDebuggerObject();
        InterpFixture::TearDown();
    }
    // The process's chain, whether compiled code runs or not.
    CallChain* Chain() { return static_cast<CallChain*>(CurrentProcessRecord()->callChain); }
};

TEST_F(CallChainTest, EveryMethodCallPushesAndPopsItsEntryWithItsFrame) {
    // In these lines "m:" calls a method and "r:" a routine. The methods get code ids from 100 up
    // in the order given, so Outer is 100 and Inner 101.
    DefineMethods({{"Outer", {"$x:=1", "m:Inner"}}, {"Inner", {"$y:=2", "r:probe"}}});
    // The checks use differences from this value, so changes counted during the set-up do not
    // matter.
    const int32_t before = Chain()->sequence;
    EXPECT_EQ(RunLines({"m:Outer"}), 0);
    EXPECT_EQ(Chain()->Count(), 0) << "every entry popped";
    // Each method: push, frame set, code cleared, pop.
    EXPECT_EQ(Chain()->sequence - before, 8);

    ASSERT_EQ(gView.count, 2);
    EXPECT_EQ(gView.sequence - before, 4) << "Outer pushed and framed, Inner pushed and framed";
    EXPECT_TRUE(gView.framesSet) << "each entry knows its call record and its running line";
    EXPECT_EQ(gView.kinds[0], 1);
    EXPECT_EQ(gView.kinds[1], 1);
    EXPECT_EQ(gView.values[0], 100) << "Outer's code id";
    EXPECT_EQ(gView.values[1], 101);
    EXPECT_EQ(gView.newestName, "Inner");
    // The newest method's locals are the process's; the older one's were
    // saved in its entry when the newer was pushed.
    EXPECT_EQ(gView.newestLocals, gView.processLocals);
    EXPECT_NE(gView.olderLocals, 0u);
    EXPECT_NE(gView.olderLocals, gView.newestLocals);
    EXPECT_EQ(gView.olderCount, 1) << "Outer's $x";
}

TEST_F(CallChainTest, CompiledCodeLeavesNoTrace) {
    SetCompiledCodeStandIn([] {});
    const int32_t before = Chain()->sequence;
    PushMethodCall(1, 0);
    PushPluginCall(0);
    int16_t line = 3;
    SetCallChainTopFrame(&line);
    ClearCallChainTopCode(&line);
    PopCallChain();
    EXPECT_EQ(Chain()->Count(), 0);
    EXPECT_EQ(Chain()->sequence, before);
    // The readers get no chain at all in this state, while Chain() still reaches the process's
    // own, which is how the two lines above can check it.
    EXPECT_EQ(CurrentCallChain(), nullptr);
    SetCompiledCodeStandIn(nullptr);
    PushEvaluationCall(0);
    EXPECT_EQ(Chain()->Count(), 1);
    // The sequence counts changes and not depth: the push takes it to before + 1 and the pop goes
    // on to before + 2, though the chain is empty again.
    EXPECT_EQ(Chain()->sequence, before + 1);
    PopCallChain();
    EXPECT_EQ(Chain()->sequence, before + 2);
}

TEST_F(CallChainTest, ReadersOutsideTheChainAnswerClearedItems) {
    PushEngineMethodCall(1);
    // One entry stands at index 0, so these are just below it, just past it and well past it.
    for (int32_t index : {-1, 1, 7}) {
        CallChainItem item{};
        // Filled with stale values first, so the zero count and null line pointer checked below
        // must come from the reader clearing them.
        item.localsCount = 9;
        item.lineState = &item.localsCount;
        EXPECT_FALSE(GetCallChainEntry(Chain(), index, &item)) << index;
        EXPECT_EQ(item.code, nullptr);
        EXPECT_EQ(item.reference, nullptr);
        EXPECT_EQ(item.lineState, nullptr);
        EXPECT_EQ(item.localsTable, 0u);
        EXPECT_EQ(item.localsCount, 0);
    }
    CallChainItem item{};
    EXPECT_TRUE(GetCallChainEntry(Chain(), 0, &item));
    ASSERT_NE(item.reference, nullptr);
    EXPECT_EQ(item.reference->kind, 5);
    EXPECT_EQ(GetMemberArrayCount(&Chain()->entries), 1);
    // The entry exists but was pushed without a frame, so a search by the running frame finds
    // nothing.
    EXPECT_FALSE(FindCallChainEntry(Chain(), CurrentExecutionFrame, &item)) << "no frame was set";
    PopCallChain();
    // The first pop removed the one entry; this one meets an empty chain.
    PopCallChain();
    EXPECT_EQ(Chain()->Count(), 0) << "popping an empty chain does nothing";
}

// The chain grows past its steps, and the references it keeps for the next
// pushes name their new methods: by index, beyond the table ("??"), and when
// copied before anything read them.
TEST_F(CallChainTest, ADeepChainKeepsEveryEntryAndReusedReferencesNameTheirMethods) {
    DefineMethods({{"First", {"x:=1"}}, {"Second", {"x:=2"}}});
    // The loop overwrites the process's table with made-up handles, so the real one is kept here
    // and put back at the end.
    const Handle locals = CurrentProcessRecord()->localVariableTable;
    // The second round reuses the references left by the first, with the two methods swapped. At
    // depth 3, round 0 pushes index 1 + 3 % 2 = 2, code id 101; round 1 pushes 1 + 4 % 2 = 1, code
    // id 100. A reference that kept its old name would fail.
    for (int round = 0; round < 2; ++round) {
        for (int16_t i = 0; i < 25; ++i) {
            // Each push sees a different handle, so a table saved into the wrong entry shows up as
            // a wrong number.
            CurrentProcessRecord()->localVariableTable = Handle(1000 + i);
            // The last push names index 99, though the table holds two methods.
            PushMethodCall(i == 24 ? 99 : int16_t(1 + (i + round) % 2), 0);
        }
        ASSERT_EQ(Chain()->Count(), 25);
        // Stops before the newest entry, whose locals nothing has saved yet.
        for (int32_t i = 0; i < 24; ++i) {
            CallChainItem item{};
            ASSERT_TRUE(GetCallChainEntry(Chain(), i, &item));
            ASSERT_NE(item.reference, nullptr);
            EXPECT_EQ(item.reference->value, 100 + (i + round) % 2) << round << " " << i;
            // The table saved for entry i is the one in place when entry i + 1 was pushed: entry 0
            // holds 1001, not 1000.
            EXPECT_EQ(item.localsTable, Handle(1000 + i + 1)) << "saved when the next was pushed";
        }
        CallChainItem last{};
        ASSERT_TRUE(GetCallChainEntry(Chain(), 24, &last));
        uint8_t name[64];
        last.reference->GetDisplayName(name, 63);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "??");
        EXPECT_EQ(last.reference->value, 0);
        while (Chain()->Count() > 0) PopCallChain();
    }
    PushMethodCall(2, 0);
    // Taken straight from the array and not through GetCallChainEntry, so nothing has read the
    // reference before it is cloned.
    MethodRef* copy = Chain()->entries.Items()[0].reference->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->value, 101) << "a copy reads the method table first";
    // The copy belongs to the test; the chain keeps its own reference.
    delete copy;
    PopCallChain();
    CurrentProcessRecord()->localVariableTable = locals;
}

// A project method's popped entry keeps its reference in its slot for the
// next call at that depth; an entry of another kind pushed or popped there
// takes the slot back, and every entry still names its own method.
TEST_F(CallChainTest, PoppedSlotsKeepTheirReferencesUntilAnotherKindTakesThem) {
    DefineMethods({{"First", {"x:=1"}}, {"Second", {"x:=2"}}});
    // Reads the slot directly, whereas valueAt goes through GetCallChainEntry, so that the value
    // is the one a reader of the chain would get.
    auto kindAt = [this](int32_t i) { return Chain()->entries.Items()[i].reference->kind; };
    auto valueAt = [this](int32_t i) {
        CallChainItem item{};
        EXPECT_TRUE(GetCallChainEntry(Chain(), i, &item));
        return item.reference ? item.reference->value : int16_t(-1);
    };
    PushMethodCall(1, 0);
    PushMethodCall(2, 0);
    // Remembered across the pops to be compared later: the same pointer at this depth means the
    // reference was reused and not made again.
    MethodRef* kept = Chain()->entries.Items()[1].reference;
    PopCallChain();
    PopCallChain();
    // The same depth again: the same reference, naming the new callee.
    PushMethodCall(2, 0);
    // This slot last named method 2, so the reused reference must now answer 100 and not 101.
    PushMethodCall(1, 0);
    EXPECT_EQ(Chain()->entries.Items()[1].reference, kept);
    EXPECT_EQ(valueAt(0), 101);
    EXPECT_EQ(valueAt(1), 100);
    PopCallChain();
    PopCallChain();
    // A form method at the bottom slot, then a project method above it.
    PushFormMethodCall(1);
    // The reference last used at this depth named method 1, so 101 below shows that nothing of it
    // is left.
    PushMethodCall(2, 0);
    ASSERT_EQ(Chain()->Count(), 2);
    EXPECT_EQ(kindAt(0), 4);
    EXPECT_EQ(kindAt(1), 1);
    EXPECT_EQ(valueAt(1), 101);
    PopCallChain();
    PopCallChain();
    // The form method's pop gave up the slot above: both calls start anew.
    PushMethodCall(1, 0);
    PushMethodCall(2, 0);
    // Methods 1, 2, 1 must read 100, 101, 100, whether a slot's reference was kept or new.
    PushMethodCall(1, 0);
    ASSERT_EQ(Chain()->Count(), 3);
    EXPECT_EQ(valueAt(0), 100);
    EXPECT_EQ(valueAt(1), 101);
    EXPECT_EQ(valueAt(2), 100);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(kindAt(i), 1);
    PopCallChain();
    PopCallChain();
    PopCallChain();
}

TEST_F(CallChainTest, AnEngineDialogsProcessPushesEntriesWithoutIdentity) {
    DefineMethods({{"Named", {"x:=1"}}});
    // The flag counts at the moment of the push. Both calls name the same method, and the flag is
    // off again before either entry is read, yet the first stays nameless.
    CurrentProcessRecord()->inDialog = 1;
    PushMethodCall(1, 0);
    CurrentProcessRecord()->inDialog = 0;
    PushMethodCall(1, 0);
    CallChainItem dialog{}, plain{};
    ASSERT_TRUE(GetCallChainEntry(Chain(), 0, &dialog));
    ASSERT_TRUE(GetCallChainEntry(Chain(), 1, &plain));
    EXPECT_EQ(dialog.reference->value, 0);
    uint8_t name[64];
    dialog.reference->GetDisplayName(name, 63);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "??");
    EXPECT_EQ(plain.reference->value, 100);
    PopCallChain();
    PopCallChain();
}

// --- The borrowed context ---

class ContextScopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTestProcessesWithContexts(2);
        // Process 1 runs and process 2 is the one whose context is borrowed.
        MakeTestProcessCurrent(1);
    }
    void TearDown() override { ClearTestProcessesWithContexts(); }
};

TEST_F(ContextScopeTest, ItSwitchesToTheOtherProcessAndBackAndHoldsTheScheduler) {
    ProcessEntry* other = ProcessEntryAt(2);
    ProcessRecord* record = ProcessRecordAt(2);
    // Lives on this test's stack, so the process's pointer to it is cleared below before the test
    // ends.
    ExecutionFrame otherFrame{};
    static CommandTableContextRecord otherTableContext{};
    other->globals.executionFrame = &otherFrame;
    other->globals.commandTableContext = &otherTableContext;
    other->globals.variableTable = Handle(0x1234);
    other->globals.variableCount = 7;
    // Different from the handle and count above, so the checks can tell which pair the scope
    // picked.
    record->heldVariableTable = Handle(0x5678);
    record->heldVariableCount = 3;

    const auto* savedContext = CommandTableContext;
    ProcessRecord* savedRecord = gScheduler.currentRecord;
    ExecutionFrame* savedFrame = CurrentExecutionFrame;
    TableContext** savedContexts = CurrentTableContexts;
    const Handle savedVariables = gVariables.activeTable;
    const int16_t savedLock = gScheduler.switchLock;
    // Going through both states in turn also shows that a scope leaves nothing behind that would
    // disturb the next one.
    for (uint8_t inDialog : {0, 1}) {
        record->inDialog = inDialog;
        {
            // The inner braces end the scope, and its destructor must have put everything back
            // before the checks that follow.
            ProcessContextScope scope(2);
            EXPECT_TRUE(scope.IsActive());
            EXPECT_EQ(CommandTableContext, &otherTableContext);
            EXPECT_EQ(gScheduler.currentRecord, record);
            EXPECT_EQ(CurrentProcessRecord(), record);
            EXPECT_EQ(CurrentExecutionFrame, &otherFrame);
            EXPECT_EQ(CurrentTableContexts, record->tableContexts);
            // In an engine dialog, the variables it had before the dialog.
            EXPECT_EQ(gVariables.activeTable, inDialog ? Handle(0x5678) : Handle(0x1234));
            EXPECT_EQ(gVariables.activeCount, inDialog ? 3 : 7);
            EXPECT_EQ(record->noYield, 1);
            // Measured against the saved lock, since the scope adds one to whatever was held
            // already.
            EXPECT_EQ(gScheduler.switchLock, savedLock + 1);
        }
        EXPECT_EQ(CommandTableContext, savedContext);
        EXPECT_EQ(gScheduler.currentRecord, savedRecord);
        EXPECT_EQ(CurrentExecutionFrame, savedFrame);
        EXPECT_EQ(CurrentTableContexts, savedContexts);
        EXPECT_EQ(gVariables.activeTable, savedVariables);
        EXPECT_EQ(record->noYield, 0);
        EXPECT_EQ(gScheduler.switchLock, savedLock);
    }
    other->globals.executionFrame = nullptr;
    other->globals.commandTableContext = nullptr;
    other->globals.variableTable = 0;
    record->inDialog = 0;
    record->heldVariableTable = 0;

    // An ended process lends nothing.
    other->inUse = 0;
    {
        // A scope that could not borrow must leave the current record and the lock as they were,
        // both now and when it ends.
        ProcessContextScope scope(2);
        EXPECT_FALSE(scope.IsActive());
        EXPECT_EQ(gScheduler.currentRecord, savedRecord);
        EXPECT_EQ(gScheduler.switchLock, savedLock);
    }
    // In use again, so that the fixture takes down two ordinary processes.
    other->inUse = 1;
    // There are two processes, so number 9 has no entry.
    ProcessContextScope none(9);
    EXPECT_FALSE(none.IsActive());
}

// A debugger window is parked (hidden) after a method ran, and closed with
// its own process's end, whichever process runs then.
TEST_F(ContextScopeTest, ADebuggerWindowIsParkedAfterAMethodAndClosedWithItsProcess) {
    // A global shared with other tests, so it is put back at the end.
    const uint8_t opened = gDatabase.databaseOpened;
    gDatabase.databaseOpened = 1;
    Rect r{40, 40, 140, 240};
    auto make = [&] {
        // The title is a Pascal string: "\1" is the length byte 1 and D its one character.
        return TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1D"), true, 8, InFrontOfAll(), false, 0);
    };
    ProcessRecord* mine = ProcessRecordAt(1);
    ProcessRecord* other = ProcessRecordAt(2);
    WindowPtr first = make(), second = make();
    mine->debuggerWindow = first;
    other->debuggerWindow = second;
    // Acts on the running process alone: process 1's window moves to the parked field and is
    // hidden, not closed.
    ShowPendingDebugWindow(nullptr);
    EXPECT_EQ(mine->debuggerWindow, nullptr);
    EXPECT_EQ(mine->parkedDebuggerWindow, first);
    EXPECT_FALSE(TbxIsWindowVisible(first));
    EXPECT_EQ(other->debuggerWindow, second) << "another process's window stays";
    EXPECT_TRUE(TbxIsWindowVisible(second));

    // Process 1 is still running here, so the window must be found through the record passed in
    // and not through the current process.
    ResetProcessDebugState(other);
    EXPECT_EQ(other->debuggerWindow, nullptr) << "closed with its process";
    EXPECT_EQ(other->parkedDebuggerWindow, nullptr);
    EXPECT_EQ(mine->parkedDebuggerWindow, first) << "the running process keeps its own";
    EXPECT_EQ(CurrentProcessRecord(), mine);
    // A window already parked must be closed as well, not just one still on show.
    ResetProcessDebugState(mine);
    EXPECT_EQ(mine->parkedDebuggerWindow, nullptr);
    gDatabase.databaseOpened = opened;
}

// --- The start-up methods ---

int gPasswordModuleCalls = 0;
// Answers 0 to every selector and fills in a value for selector 3 alone. What matters to the test
// is that a module is present.
int16_t AllRightsModule(PasswordModuleCall* call) {
    ++gPasswordModuleCalls;
    if (call->selector == 3) call->value = 2;
    return 0;
}

class StartupMethodsTest : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        DefineMethods({{"Startup", {"started:=1"}}, {"Welcome", {"welcomed:=1"}}});
        // Both variables exist with 0 from the start, so a method that did not run reads as 0 and
        // one that ran as 1.
        SetVar("started", Real(0));
        SetVar("welcomed", Real(0));
    }
    void TearDown() override {
        UsePasswordModuleEntryForTests(nullptr);
        UseTestPasswordSystem(false);
        InterpFixture::TearDown();
    }
    // Writes the name as a Pascal string into the user's record, where an empty name is a length
    // byte of 0. RunStartupMethods copies it into 32 bytes, so at most 31 characters come back.
    void SetStartName(int16_t user, const char* name) {
        uint8_t* record = TbxDeref(GetUserRecord(user));
        record[kUserStartupMethodOffset] = uint8_t(std::strlen(name));
        std::memcpy(record + kUserStartupMethodOffset + 1, name, std::strlen(name));
    }
};

// Answer 2 needs passwords on and a name in the user's record, whether or not the method exists.
// With passwords off the answer stays 1 even though user 1's method ran, so the answer and the
// welcomed variable are checked apart.
TEST_F(StartupMethodsTest, TheUsersMethodRunsAfterTheDatabasesAndTheAnswerTellsWhetherOneWasNamed) {
    const struct Case {
        bool passwords;
        int16_t current;
        const char* name;
        bool module;
        int16_t answer;
        double welcomed;
    } cases[] = {
        {true, 2, "Welcome", false, 2, 1},   // the current user's method
        {true, 2, "Missing", false, 2, 0},   // named but not found: still 2
        {true, 2, "", false, 1, 0},          // no name
        {true, 0, "Welcome", false, 1, 0},   // no user logged in
        {false, 0, "Welcome", false, 1, 1},  // passwords off: user 1's method
        {true, 2, "Welcome", true, 1, 0},    // never with the password module
    };
    for (const Case& c : cases) {
        // Two users; without passwords user 1 has none.
        UseTestPasswordSystem(true, c.current, 2);
        // An empty password for user 1 is how this test turns the password system off.
        if (!c.passwords) TbxDeref(GetUserRecord(1))[kUserPasswordOffset] = 0;
        // The name goes to the user RunStartupMethods will pick: the current user 2 with passwords
        // on, user 1 with them off.
        SetStartName(c.passwords ? 2 : 1, c.name);
        UsePasswordModuleEntryForTests(c.module ? AllRightsModule : nullptr);
        // Set back for each case, or a method run by an earlier case would count for this one.
        SetVar("started", Real(0));
        SetVar("welcomed", Real(0));
        EXPECT_EQ(RunStartupMethods(), c.answer) << c.name << " " << c.current;
        EXPECT_EQ(RealVar("started"), 1) << "the database's method always runs";
        EXPECT_EQ(RealVar("welcomed"), c.welcomed) << c.name << " " << c.current;
        UsePasswordModuleEntryForTests(nullptr);
    }
}

} // namespace
