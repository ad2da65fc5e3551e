/*
 * Checks what surrounds a running method: its local variables, the error method, calls by name and
 * from code, the abort flag and the hand-over to compiled code. The tests define project methods
 * through the fixture, run lines or a bare frame, and then read process variables, LastError and
 * the process record to see what happened. LastError and the process record are shared by
 * everything a test runs, so several tests put them back themselves before they end.
 */
#include "engine/lang/CompiledCode.h"
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"

using namespace testvalues;

namespace {

class Frames : public InterpFixture {
protected:
    ProcessRecord* process() { return CurrentProcessRecord(); }
    // Arms the error method as process state: a flag, and the name with its length in the first
    // byte. The method itself must come from DefineMethods.
    void UseErrorMethod(const char* name) {
        process()->ErrorMethodActive = 1;
        std::vector<uint8_t> n = PName(name);
        std::memcpy(process()->ErrorMethodName, n.data(), n.size());
    }
};

TEST_F(Frames, AnEmptyMethodInstallsAndReleasesALocalTable) {
    Handle outer = TbxNewHandle(0);
    process()->localVariableTable = outer;
    int32_t before = TbxLiveHandleCount();
    // No lines, and -1 with no block where parameters would go: the frame is set up and taken down
    // with nothing run in between. An unchanged handle count shows that its local table was
    // released.
    RunMethodWithFrame(0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
    EXPECT_EQ(TbxLiveHandleCount(), before);
    EXPECT_EQ(process()->localVariableTable, outer);
    EXPECT_EQ(RunLines({"$a:=1", "$b:=$a+1", "out:=$b"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("out"), 2);
    // The process keeps a table handle that holds one handle per variable, so out accounts for
    // two: the table and its own record.
    EXPECT_EQ(TbxLiveHandleCount(), before + 2) << "the locals are gone, the process variable stays";
    EXPECT_EQ(process()->localVariableTable, outer);
    // The process must let go of the handle before it is disposed of, or the teardown would find a
    // stale one.
    process()->localVariableTable = 0;
    TbxDisposeHandle(outer);
}

TEST_F(Frames, TheErrorMethodSeesTheCodeAndTheMethodGoesOn) {
    DefineMethods({{"OnError", {"seen:=ERROR", "left:=0x0"}}});
    UseErrorMethod("OnError");
    // The second line adds a text to a number and raises 15. The result is still 0, because an
    // error the error method has dealt with does not outlast the method.
    EXPECT_EQ(RunLines({"a:=1", "b:=1+\"x\"", "c:=3"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("seen"), 15);
    EXPECT_DOUBLE_EQ(RealVar("c"), 3) << "the failed method went on with its next line";
    EXPECT_EQ(process()->ErrorMethodActive, 1) << "active again after the error method";
}

TEST_F(Frames, AnErrorInsideTheErrorMethodEndsTheFailedMethod) {
    DefineMethods({{"OnError", {"x:=1+\"y\""}}});
    UseErrorMethod("OnError");
    EXPECT_NE(RunLines({"b:=1+\"x\"", "c:=3"}), 0);
    EXPECT_EQ(GetVar("c").type, vt::Undefined);
    // RunLines leaves LastError set, unlike Run.
    LastError = 0;
}

TEST_F(Frames, SomeCodesNeverReachTheErrorMethod) {
    DefineMethods({{"OnError", {"runs:=runs+1"}}});
    SetVar("runs", Real(0));
    const struct {
        int16_t code;
        bool scanned, diverts;
    } cases[] = {{10001, true, false}, {2000, true, false}, {2001, false, false},
                 {-1000, true, false}, {-1000, false, true}, {12, true, true}};
    // Each turn arms the error method and zeroes the counter again, so no case depends on what the
    // one before left behind.
    for (const auto& c : cases) {
        UseErrorMethod("OnError");
        SetVar("runs", Real(0));
        int16_t count;
        Handle lines = Lines({"x:=1"}, &count);
        Handle code;
        std::memcpy(&code, TbxDeref(lines), 4);
        // Turns the scanned line into the linked form: a count of 1, and a zeroed header, which
        // names no following line and no condition. The two -1000 cases show that the form
        // matters: the scanned one passes the error method by, the linked one reaches it.
        if (!c.scanned) {
            count = 1;
            std::memset(TbxDeref(code), 0, 8);
        }
        // The line raises the code through a routine of its own.
        LastError = c.code;
        RunMethodWithFrame(0, lines, count, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_DOUBLE_EQ(RealVar("runs"), c.diverts ? 1 : 0) << c.code << (c.scanned ? " scanned" : " linked");
        LastError = 0;
        DisposeLines(lines);
    }
}

TEST_F(Frames, AMethodCalledByName) {
    DefineMethods({{"Hidden", {"ran:=1"}, 7}, {"Open", {"ran:=2"}}});
    uint8_t found = 0;
    UseTestPasswordSystem(true);
    std::vector<uint8_t> hidden = PName("Hidden");
    RunMethodByName(hidden.data(), &found);
    EXPECT_EQ(found, 0) << "a user outside the access group leaves the flag alone";
    EXPECT_EQ(GetVar("ran").type, vt::Undefined);
    UseTestPasswordSystem(false);
    std::vector<uint8_t> open = PName("Open");
    RunMethodByName(open.data(), &found);
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(RealVar("ran"), 2);
    std::vector<uint8_t> missing = PName("Missing");
    // The flag is still 1 from the call before. RunMethodByName does not clear it for a method it
    // cannot find, so the caller has to start from 0.
    found = 0;
    RunMethodByName(missing.data(), &found);
    EXPECT_EQ(found, 0);
}

TEST_F(Frames, ProjectMethodsCalledFromCode) {
    DefineMethods({{"Add", {"$0:=$1+$2"}}, {"Twice", {"$0:=m:Add($1;$1)"}}, {"Count", {"calls:=calls+1"}}});
    // Twice(4) calls Add(4;4), which leaves 8 in its $0; Twice passes that on through its own $0,
    // and the formula adds 1 to make 9.
    EXPECT_DOUBLE_EQ(EvalReal("m:Twice(4)+1"), 9);
    SetVar("calls", Real(0));
    EXPECT_EQ(Run("m:Count"), 0);
    EXPECT_EQ(Run("m:Count()"), 0);
    EXPECT_DOUBLE_EQ(RealVar("calls"), 2);
}

TEST_F(Frames, AnAbortingProcessRunsNothing) {
    process()->abort = 1;
    TypedValue v = Eval("1+1");
    EXPECT_EQ(v.type, vt::Undefined);
    // Eval does not clear LastError, so the code set by the refused run can be read here.
    EXPECT_EQ(LastError, 4448);
    LastError = 0;
    process()->abort = 0;
}

// The compiled-code callback of the test: a formula's value is 42.
TypedValue gCompiledResult;
intptr_t gCompiledWords[2];
// Takes no arguments: input and output both go through the words of CompiledCall. The result is
// handed back by address, so it lives in a global, which outlasts this function.
void CompiledFormula() {
    CompiledCallWords& call = CompiledCall();
    gCompiledWords[0] = call.frameValue;
    gCompiledWords[1] = call.codeAddress;
    gCompiledResult = Real(42);
    call.value = &gCompiledResult;
}

TEST_F(Frames, AStubRunsAsCompiledCode) {
    Handle stub = TbxNewHandleClear(24);
    int16_t used = -1;
    int32_t address = 0x1234, frameValue = 0x99;
    // The stub is a cleared block with three words filled in. The address at byte 16 and the frame
    // value at byte 20 must reach the callback as codeAddress and frameValue.
    std::memcpy(TbxDeref(stub) + 2, &used, 2);
    std::memcpy(TbxDeref(stub) + 16, &address, 4);
    std::memcpy(TbxDeref(stub) + 20, &frameValue, 4);
    SetCompiledCodeStandIn(CompiledFormula);
    TypedValue result;
    ExecuteMethod(0, nullptr, nullptr, stub, 0, &result, 0, 0, 0, 0, 0, -1, 0, nullptr);
    SetCompiledCodeStandIn(nullptr);
    EXPECT_DOUBLE_EQ(interp::RealOf(&result), 42);
    EXPECT_EQ(gCompiledWords[0], 0x99);
    EXPECT_EQ(gCompiledWords[1], 0x1234);
    TbxDisposeHandle(stub);
}

} // namespace
