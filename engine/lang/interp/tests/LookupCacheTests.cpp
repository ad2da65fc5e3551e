// What the interpreter remembers between passes of a loop (where a name was
// found last, the constants it converted) must never change what a method
// does: each test here fails if a remembered answer outlives the change
// that made it wrong.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/lang/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/toolbox/Memory.h"

using namespace testvalues;

namespace {

// Routine 1 gives the slice away.
void Pause(int16_t*, int16_t routine, void**, int16_t, void*) {
    if (routine == 1) YieldProcess();
}

// Commands called in the code take their shipped syntax and run.
class LookupCaches : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
    }
};

// Methods run in language processes of their own under the scheduler.
class LookupCachesInProcesses : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        StartTestScheduler();
        DefineRoutines({{"pause", {}}}, Pause);
    }
    // Runs the method in a process of its own; its error goes to *error.
    static void Launch(const char* method, int16_t* error, const std::vector<std::string>& first = {}) {
        LaunchTestProcess([=] {
            for (const std::string& line : first) {
                Handle code = Tokens(line);
                ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
                DisposeCode(code);
            }
            uint8_t found = 0;
            std::vector<uint8_t> name = PName(method);
            RunMethodByName(name.data(), &found);
            *error = LastError;
            LastError = 0;
        });
    }
};

TEST_F(LookupCaches, ANameReadInALoopFollowsTheTableAsVariablesAreAddedBeforeIt) {
    // Every pass adds a variable that sorts before "mid" ("a", "aa", ...),
    // so its place in the table moves on every pass; from the second pass a
    // line reads a variable made only after that line first ran.
    EXPECT_EQ(RunLines({"mid:=1", "$n:=\"\"", "$s:=0", "For($i;1;6)", "$n:=$n+\"a\"", "\xC2\xA7($n):=$i*100",
                        "$s:=$s+mid", "If ($i>1)", "$s:=$s+\xC2\xA7(\"aa\")", "End if", "End for", "total:=$s"}),
              0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 6 + 5 * 200);
    EXPECT_DOUBLE_EQ(RealVar("aaaaaa"), 600);
}

TEST_F(LookupCaches, ANameComputedFromTextReachesTheVariableItSpellsOnEveryPass) {
    SetVar("p", Real(1));
    SetVar("q", Real(10));
    SetVar("pq", Real(1000));
    EXPECT_EQ(RunLines({"$s:=0", "$n:=\"q\"", "For($i;1;4)", "If ($n=\"q\")", "$n:=\"p\"", "Else", "$n:=\"q\"",
                        "End if", "$s:=$s+\xC2\xA7($n)", "End for", "$s:=$s+\xC2\xA7(\"p\"+\"q\")", "total:=$s"}),
              0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 1 + 10 + 1 + 10 + 1000);
}

TEST_F(LookupCaches, ClearingAndResizingInsideALoopIsSeenByTheNextLine) {
    // CLEAR VARIABLE (89) of a name read in the loop, and ARRAY LONG (221)
    // resizing the array every pass before its last element is written.
    EXPECT_EQ(RunLines({"$s:=0", "For($i;1;5)", "x:=$i", "$s:=$s+x", "@89(x)", "@221(a;$i)", "a{$i}:=$i*10",
                        "$s:=$s+a{$i}", "End for", "total:=$s"}),
              0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 15 + 150);
    EXPECT_EQ(GetVar("x").type, vt::Undefined);
    TypedValue a = GetVar("a");
    EXPECT_EQ(interp::Get<int32_t>(&a, vt::Payload), 5);
}

TEST_F(LookupCachesInProcesses, TwoProcessesInTheSameLoopKeepTheirOwnProcessVariables) {
    // The second process has more variables before "mine", so the same name
    // sits at different places in the two tables; they switch on every pass.
    // The total is read back by its exact name as well, which finds only
    // the variable of that name.
    DefineMethods({{"Tally",
                    {"For($i;1;30)", "mine:=mine+step", "r:pause", "End for",
                     "<>sum:=<>sum+mine+\xC2\xA7(\"mine\")"}}});
    SetShared("sum", Real(0));
    int16_t first = 99, second = 99;
    Launch("Tally", &first, {"mine:=0", "step:=1"});
    Launch("Tally", &second, {"a:=0", "b:=0", "c:=0", "mine:=1000", "step:=2"});
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_DOUBLE_EQ(SharedReal("sum"), 2 * (30 + (1000 + 60)));
}

TEST_F(LookupCachesInProcesses, AMethodEditedWhileAProcessRunsItTakesEffectAtTheNextCall) {
    DefineMethods({{"Work", {"For($i;1;5)", "<>seen:=<>seen+1", "r:pause", "End for"}}});
    SetShared("seen", Real(0));
    int16_t error = 99;
    Launch("Work", &error);
    ASSERT_TRUE(RunStepsUntil([] { return SharedReal("seen") >= 2; }));
    DefineMethods({{"Work", {"For($i;1;5)", "<>seen:=<>seen+100", "r:pause", "End for"}}});
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(SharedReal("seen"), 5) << "the running call finishes the code it started with";
    Launch("Work", &error);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_DOUBLE_EQ(SharedReal("seen"), 505) << "the next call runs the edited code";
}

TEST_F(LookupCaches, EachRecursiveCallReadsItsOwnLocals) {
    // $x is made in every frame before the deeper call makes its own; each
    // frame's table is disposed of on return, and the next one may take
    // its place.
    DefineMethods({{"Sum", {"$x:=$1", "If ($1>0)", "$r:=m:Sum($1-1)", "Else", "$r:=0", "End if", "$0:=$x+$r"}}});
    EXPECT_EQ(RunLines({"total:=m:Sum(6)", "again:=m:Sum(3)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 21);
    EXPECT_DOUBLE_EQ(RealVar("again"), 6);
}

} // namespace
