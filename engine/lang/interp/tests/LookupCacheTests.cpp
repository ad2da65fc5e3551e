// What the interpreter remembers between passes of a loop (where a name was
// found last, the constants it converted) must never change what a method
// does: each test here fails if a remembered answer outlives the change
// that made it wrong.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <cfenv>

using namespace testvalues;

namespace {

// Routine 1 gives the slice away; routine 2 lets two ticks pass.
void Pause(int16_t*, int16_t routine, void**, int16_t, void*) {
    if (routine == 1) YieldProcess();
    if (routine == 2) ClockAdvanceTicks(2);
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
        DefineRoutines({{"pause", {}}, {"tick", {}}}, Pause);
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
    // Runs the method in two processes whose process variables "mine" (0
    // and 1000) and "step" (1 and 2) sit at different places in their
    // tables; the <>sum they leave. Both must end without an error.
    double SumOfTwoProcessesRunning(const char* method) {
        SetShared("sum", Real(0));
        int16_t first = 99, second = 99;
        Launch(method, &first, {"mine:=0", "step:=1"});
        Launch(method, &second, {"a:=0", "b:=0", "c:=0", "mine:=1000", "step:=2"});
        EXPECT_TRUE(RunUntilAllEnded());
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 0);
        return SharedReal("sum");
    }
    // Runs "Spin" of these methods beside "Watch", which counts its turns
    // until Spin sets <>done; the turns Spin noted in <>seenBeforeEnd as
    // its loop ended. Both must end without an error.
    double TurnsWatchedWhileSpinning(std::vector<TestMethod> methods) {
        methods.push_back({"Watch", {"Repeat", "<>seen:=<>seen+1", "r:pause", "Until (<>done=1)"}});
        DefineMethods(methods);
        SetShared("seen", Real(0));
        SetShared("done", Real(0));
        SetShared("seenBeforeEnd", Real(0));
        int16_t spin = 99, watch = 99;
        Launch("Spin", &spin);
        Launch("Watch", &watch);
        EXPECT_TRUE(RunUntilAllEnded());
        EXPECT_EQ(spin, 0);
        EXPECT_EQ(watch, 0);
        return SharedReal("seenBeforeEnd");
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
    EXPECT_DOUBLE_EQ(SumOfTwoProcessesRunning("Tally"), 2 * (30 + (1000 + 60)));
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

TEST_F(LookupCachesInProcesses, ALoopOfMostlyShortLinesStillGivesTheOtherProcessesTheirTurns) {
    // "Spin" runs decoded assignments and loop ends, and lets time pass
    // without asking to yield: the other process runs while Spin's loop is
    // still going only if Spin's slices still end.
    EXPECT_GT(TurnsWatchedWhileSpinning({{"Spin", {"$x:=0", "For($i;1;200)", "r:tick", "$x:=$x+1", "$x:=$x+1",
                                                   "End for", "<>seenBeforeEnd:=<>seen", "<>done:=1"}}}),
              2);
}

TEST_F(LookupCaches, ACallerReadsItsOwnVariablesAfterCallsWithAndWithoutLocals) {
    // "Bump" makes no local variable, "Mark" makes one each call (in a
    // table that may take the handle the last call's table had); the
    // caller's locals and the process variables the callees make are read
    // right after every return.
    DefineMethods({{"Bump", {"counter:=counter+$1"}}, {"Mark", {"$m:=$1*10", "marker:=$m"}}});
    struct Case {
        std::vector<std::string> body;
        double total;
    };
    const Case cases[] = {
        {{"m:Bump($i)", "$s:=$s+counter"}, 1 + 3 + 6 + 10 + 15},
        {{"m:Mark($i)", "$s:=$s+marker"}, 150},
        {{"m:Bump($i)", "m:Mark($i)", "$s:=$s+counter+marker"}, 35 + 150},
        {{"m:Mark($i)", "m:Bump($i)", "$s:=$s+marker", "$s:=$s+counter"}, 150 + 35},
    };
    for (const Case& c : cases) {
        SetVar("counter", Real(0));
        std::vector<std::string> lines = {"$s:=0", "For($i;1;5)"};
        lines.insert(lines.end(), c.body.begin(), c.body.end());
        lines.insert(lines.end(), {"End for", "total:=$s"});
        EXPECT_EQ(RunLines(lines), 0);
        EXPECT_DOUBLE_EQ(RealVar("total"), c.total) << c.body[0];
    }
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

// Runs one piece of code (kept by the caller) as statements; answers
// LastError and clears it.
int16_t RunCode(Handle code) {
    ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
    int16_t error = LastError;
    LastError = 0;
    return error;
}

// Puts the tokens of another line into the same handle, as an edit or a
// reload from the structure does.
void Retokenize(Handle code, const std::string& text) {
    Handle other = Tokens(text);
    int32_t size = TbxGetHandleSize(other);
    TbxSetHandleSize(code, size);
    std::memcpy(TbxDeref(code), TbxDeref(other), size_t(size));
    DisposeCode(other);
}

TEST_F(LookupCaches, ALineChangedInItsOwnHandleRunsItsNewTokens) {
    // The same handle runs a line twice, is given other tokens (some of the
    // same length, differing only in a constant, an operator or a name), and
    // runs twice again.
    struct Case {
        const char* before;
        const char* after;
        double x, y;
    };
    const Case cases[] = {
        {"x:=x+1", "x:=x*10", 200, 0},        {"x:=x+1", "x:=x+2", 6, 0},
        {"x:=x+1.5", "x:=x+2.5", 8, 0},      {"x:=x+1", "y:=x+1", 2, 3},
        {"x:=x+1", "x:=x-1", 0, 0},          {"x:=x+1", "x:=x+1+1+1", 8, 0},
        {"x:=x+1", "x:=(x+1)*2", 14, 0},     {"x:=x+1", "@89(x)", 0, 0},
    };
    for (const Case& c : cases) {
        SetVar("x", Real(0));
        SetVar("y", Real(0));
        Handle code = Tokens(c.before);
        EXPECT_EQ(RunCode(code), 0);
        EXPECT_EQ(RunCode(code), 0);
        Retokenize(code, c.after);
        EXPECT_EQ(RunCode(code), 0);
        EXPECT_EQ(RunCode(code), 0);
        DisposeCode(code);
        EXPECT_EQ(RealVar("x"), c.x) << c.before << " then " << c.after;
        EXPECT_EQ(RealVar("y"), c.y) << c.before << " then " << c.after;
    }
}

TEST_F(LookupCaches, APurgedLineRunsNothingAndRunsAgainOnceReloaded) {
    SetVar("x", Real(0));
    Handle code = Tokens("x:=x+1");
    std::vector<uint8_t> stored(size_t(TbxGetHandleSize(code)));
    std::memcpy(stored.data(), TbxDeref(code), stored.size());
    EXPECT_EQ(RunCode(code), 0);
    TbxEmptyHandle(code);
    EXPECT_EQ(RunCode(code), 0);
    EXPECT_DOUBLE_EQ(RealVar("x"), 1);
    TbxSetHandleSize(code, int32_t(stored.size()));
    std::memcpy(TbxDeref(code), stored.data(), stored.size());
    EXPECT_EQ(RunCode(code), 0);
    EXPECT_DOUBLE_EQ(RealVar("x"), 2);
    DisposeCode(code);
}

TEST_F(LookupCaches, ARealConstantFollowsTheRoundingModeItIsReadUnder) {
    // Each line is tokenized once under the usual rounding and run again
    // under each mode; in parentheses the same constants are read from the
    // tokens on every run.
    const int saved = std::fegetround();
    const char* const lines[] = {"x:=0.1", "x:=0.1+0.2", "x:=1/3"};
    for (const char* line : lines) {
        std::fesetround(FE_TONEAREST);
        std::string text = line;
        Handle code = Tokens(text);
        Handle tokens = Tokens("x:=(" + text.substr(3) + ")");
        EXPECT_EQ(RunCode(code), 0);
        for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
            std::fesetround(mode);
            EXPECT_EQ(RunCode(tokens), 0);
            double expected = RealVar("x");
            EXPECT_EQ(RunCode(code), 0);
            EXPECT_EQ(RealVar("x"), expected) << line << " under rounding mode " << mode;
        }
        DisposeCode(code);
        DisposeCode(tokens);
    }
    std::fesetround(saved);
}

// The bytes of a value's payload its type gives a meaning to.
size_t MeaningfulBytes(uint8_t type) {
    switch (type) {
    case vt::Undefined: return 0;
    case vt::Boolean: return 1;
    case vt::Long:
    case vt::Time: return 4;
    case vt::Date: return 6;
    default: return 8;
    }
}

TEST_F(LookupCaches, AnAssignmentGivesWhatItsParenthesizedFormGives) {
    // An assignment of plain operands is run from its decoded form; with
    // its expression in parentheses it runs from its tokens. Both must
    // leave the same value, type and error, whatever the operands hold.
    const char* const expressions[] = {"a+b", "a-b", "a*b", "a/b", "a\\b", "a%b", "a<b", "a=b", "a&b", "a+b*2+a",
                                       "a", "3+a", "0x2-b", "a+$l", "<>g+a"};
    for (const auto& start : kOperandStarts) {
        for (const char* expression : expressions) {
            // Read at once: the next run replaces what the variable owns.
            struct Outcome {
                int16_t error;
                uint8_t type;
                uint8_t payload[8];
                std::string text;
            } results[2];
            for (int parenthesized = 0; parenthesized < 2; ++parenthesized) {
                SetVar("a", start.first());
                SetVar("b", start.second());
                SetVar("t", Undefined());
                SetShared("g", Long(5));
                std::string text = std::string(expression);
                if (parenthesized) text = "(" + text + ")";
                Outcome& outcome = results[parenthesized];
                outcome.error = RunLines({"$l:=0x4", "t:=" + text, "t:=" + text});
                LastError = 0;
                TypedValue t = GetVar("t");
                outcome.type = t.type;
                std::memcpy(outcome.payload, t.payload, 8);
                if (interp::IsTextLike(t.type)) outcome.text = TextOf(t);
            }
            std::string which = std::string(expression) + " from " + std::to_string(GetVar("a").type) + "/" +
                                std::to_string(GetVar("b").type);
            EXPECT_EQ(results[0].error, results[1].error) << which;
            ASSERT_EQ(results[0].type, results[1].type) << which;
            if (interp::IsTextLike(results[0].type)) EXPECT_EQ(results[0].text, results[1].text) << which;
            else
                EXPECT_EQ(std::memcmp(results[0].payload, results[1].payload, MeaningfulBytes(results[0].type)), 0)
                    << which;
        }
    }
}

// A value as text: its type and what its type gives a meaning to.
std::string Describe(const TypedValue& v) {
    std::string d = std::to_string(v.type) + ":";
    if (interp::IsTextLike(v.type)) return d + TextOf(v);
    for (size_t i = 0; i < MeaningfulBytes(v.type); ++i) d += std::to_string(v.payload[i]) + ",";
    return d;
}

TEST_F(LookupCaches, AnElementReadOrWrittenByAVariableIndexGivesWhatItsTokensGive) {
    // name{i} with i a variable runs from the decoded form; name{(i)} runs
    // from its tokens. For every kind of variable under the brace and every
    // index, both must give the same errors, the same result and leave the
    // same elements behind.
    const std::vector<std::vector<std::string>> setups = {
        {"@221(a;3)", "a{1}:=10", "a{2}:=20", "a{3}:=30"},
        {"@219(a;3)", "a{2}:=2.5"},
        {"@222(a;3)", "a{1}:=\"x\"", "a{3}:=\"yz\""},
        {"@223(a;3)", "a{2}:=True"},
        {"@221(a;2;3)"},
        {"a:=5", "a2:=7"},
        {"a:=\"text\""},
    };
    const std::vector<std::string> indexes = {"i:=2", "i:=0", "i:=3", "i:=4", "i:=-1", "i:=2.6", "i:=\"2\"",
                                              "i:=\"\"", "@89(i)"};
    const char* const lines[] = {"t:=a{i}", "t:=1+a{i}*2", "t:=a{i}+a{i}", "a{i}:=b", "a{i}:=a{i}+b",
                                 "a{i}:=a{i}"};
    for (const auto& setup : setups) {
        for (const std::string& index : indexes) {
            for (const char* line : lines) {
                std::string outcome[2];
                for (int tokens = 0; tokens < 2; ++tokens) {
                    std::string text = line;
                    if (tokens)
                        for (size_t at; (at = text.find("{i}")) != std::string::npos;) text.replace(at, 3, "{(i)}");
                    std::vector<std::string> run = {"@89(a)", "@89(a2)", "@89(t)", "@89(e)", "b:=4"};
                    run.insert(run.end(), setup.begin(), setup.end());
                    run.push_back(index);
                    RunLines(run);
                    LastError = 0;
                    std::string& o = outcome[tokens];
                    for (int pass = 0; pass < 2; ++pass) {
                        o += "error " + std::to_string(RunLines({text})) + " ";
                        LastError = 0;
                        o += Describe(GetVar("t")) + " ";
                    }
                    for (int k = 0; k <= 3; ++k) {
                        o += std::to_string(RunLines({"e:=a{(" + std::to_string(k) + ")}"})) + "=";
                        LastError = 0;
                        o += Describe(GetVar("e")) + " ";
                    }
                    o += Describe(GetVar("a2"));
                }
                EXPECT_EQ(outcome[0], outcome[1]) << line << " after " << setup[0] << ", " << index;
            }
        }
    }
}

TEST_F(LookupCaches, ADeclaredTargetConvertsWhatADecodedLineGivesIt) {
    SetVar("n", Long(0));
    FixType("n");
    SetVar("s", Text(""));
    FixType("s");
    EXPECT_EQ(RunLines({"For($i;1;3)", "n:=n+1.6", "End for"}), 0);
    LastError = 0;
    TypedValue n = GetVar("n");
    EXPECT_EQ(n.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&n), 6);
    EXPECT_EQ(RunLines({"For($i;1;2)", "s:=s+\"ab\"", "End for"}), 0);
    LastError = 0;
    EXPECT_EQ(TextOf(GetVar("s")), "abab");
    EXPECT_NE(RunLines({"n:=s+1"}), 0) << "a text does not go into a long";
    LastError = 0;
}

TEST_F(LookupCachesInProcesses, CallsThatGiveTheProcessorAwayStoreIntoTheirOwnProcess) {
    // Every call yields inside the callee, so the two processes switch in
    // the middle of every call line; each stores its results into its own
    // process variables and locals, found at different places in the two
    // tables.
    DefineMethods({{"Step", {"$x:=$1", "r:pause", "$0:=$x+$2"}},
                   {"Loop", {"$s:=0", "For($i;1;25)", "mine:=m:Step(mine;step)", "$s:=m:Step($s;1)", "End for",
                             "<>sum:=<>sum+mine+$s"}}});
    EXPECT_DOUBLE_EQ(SumOfTwoProcessesRunning("Loop"), (25 + 25) + (1000 + 50 + 25));
}

TEST_F(LookupCachesInProcesses, ALoopOfCallsToShortMethodsStillGivesTheOtherProcessesTheirTurns) {
    // Time passes once a turn; the rest of the turn is calls whose lines
    // are all short, in methods that call others.
    EXPECT_GT(TurnsWatchedWhileSpinning({{"Inc", {"$y:=$1", "$0:=$y+1"}},
                                         {"Twice", {"$0:=m:Inc($1)", "$0:=m:Inc($0)"}},
                                         {"Spin", {"$x:=0", "For($i;1;100)", "r:tick", "$x:=m:Twice($x)",
                                                   "$x:=m:Inc($x)", "End for", "<>seenBeforeEnd:=<>seen",
                                                   "<>total:=$x", "<>done:=1"}}}),
              2);
    EXPECT_DOUBLE_EQ(SharedReal("total"), 300);
}

// Routine 1 ("waiting") counts its calls in gWaiting and gives the slice
// away until gGo is set (at most 50 times), then answers the long 1.
int gWaiting = 0;
bool gGo = false;
void WaitForGo(int16_t*, int16_t routine, void**, int16_t, void* result) {
    if (routine != 1) return;
    ++gWaiting;
    for (int i = 0; i < 50 && !gGo; ++i) YieldProcess();
    int32_t one = 1;
    std::memcpy(result, &one, 4);
}

// A line calling a routine holds its decoded form's place in the cache
// while the routine runs, since other code runs meanwhile. A process ended
// from outside while such a line runs never comes back to it: its end lets
// the place go, so that the next line landing there is decoded again; a
// process that runs the line to its end lets it go as well. (The line is
// run as a piece of code the test owns, so that the abandoned stack keeps
// nothing of a method's.)
TEST_F(LookupCachesInProcesses, AProcessEndedInTheMiddleOfALineLetsGoOfItsPlace) {
    DefineRoutines({{"waiting", {}, 2}}, WaitForGo);
    SetShared("x", Real(0));
    gWaiting = 0;
    gGo = false;
    static bool after;
    after = false;
    static Handle line;
    line = Tokens("<>x:=r:waiting+1");
    const int32_t held = interp::HeldDecodedLinePlaces();
    ExecutionFrame* const mainFrame = CurrentExecutionFrame;
    auto launch = [] {
        return LaunchTestProcess([] {
            ExecuteMethod(0, nullptr, nullptr, line, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
            LastError = 0;
            after = true;
        });
    };
    for (int16_t ended = 0; ended < 3; ++ended) {
        int16_t n = launch();
        ASSERT_GT(n, 0);
        ASSERT_TRUE(RunStepsUntil([&] { return gWaiting > ended; }));
        EXPECT_EQ(interp::HeldDecodedLinePlaces(), held + 1) << "the line waiting in the routine holds its place";
        RequestProcessEnd(n, 1);
        ASSERT_TRUE(RunUntilAllEnded());
        // The ended process's frame, on its freed stack, is the last the
        // main stack saw: the test's own is put back.
        CurrentExecutionFrame = mainFrame;
        EXPECT_EQ(interp::HeldDecodedLinePlaces(), held) << "ended mid-line, round " << ended;
        EXPECT_FALSE(after) << "the process never went past the line";
    }
    // The line runs to its end in a process of its own, decoded again.
    gGo = true;
    launch();
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_TRUE(after);
    EXPECT_DOUBLE_EQ(SharedReal("x"), 2);
    EXPECT_EQ(interp::HeldDecodedLinePlaces(), held);
    DisposeCode(line);
}

} // namespace
