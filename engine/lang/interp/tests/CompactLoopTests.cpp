// A counting loop whose body is only assignments on numbers runs in a
// compact form. Each case here runs twice: as written, and with a line the
// compact form does not take put at the head of every loop body, so that
// the line loop runs it from its decoded lines and tokens. Both runs must
// end with the same error, the same values of the same types and the
// values the language gives.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/core/CallChain.h"
#include "platform/toolbox/Memory.h"

#include <cmath>
#include <optional>

using namespace testvalues;

namespace {

class CompactLoops : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
    }
};

// A value read after a run, and what it must be when the case says so.
struct Probe {
    const char* formula;
    uint8_t type;
    std::optional<double> value;
};

struct Case {
    const char* what;
    std::vector<std::string> lines;
    int16_t error;
    std::vector<Probe> probes;
    // Process variables declared (their types fixed) before the run.
    std::vector<std::pair<const char*, TypedValue>> declared = {};
};

// The lines with a text assignment at the head of every loop body: the
// compact form takes no such line, so those loops run line by line.
std::vector<std::string> LineByLine(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        out.push_back(line);
        if (line.rfind("For(", 0) == 0) out.push_back("$z:=\"\"");
    }
    return out;
}

TEST_F(CompactLoops, LoopsRunCompactGiveWhatTheirLinesGiveOneByOne) {
    const Case cases[] = {
        {"the body steps the counter too",
         {"n:=0", "For(i;1;10)", "i:=i+1", "n:=n+1", "End for"},
         0,
         {{"n", vt::Real, 5}, {"i", vt::Real, 11}}},
        {"the end is read once, before the first turn",
         {"n:=0", "e:=5", "For(i;1;e)", "e:=e+1", "n:=n+1", "End for"},
         0,
         {{"n", vt::Real, 5}, {"e", vt::Real, 10}}},
        {"a negative real step keeps the last value within the allowance",
         {"n:=0", "For(r;1;0;-0.1)", "n:=n+1", "End for"},
         0,
         {{"n", vt::Real, 11}, {"r", vt::Real, std::nullopt}}},
        {"a long counter and a long sum stay longs",
         {"s:=0x0", "For(k;0x1;0x5)", "s:=s+k", "End for"},
         0,
         {{"s", vt::Long, 15}, {"k", vt::Long, 6}}},
        {"a long wraps past its range",
         {"w:=0x7FFFFFF0", "For(i;1;40)", "w:=w+0x1", "End for"},
         0,
         {{"w", vt::Long, -2147483624.0}}},
        {"a long times a real becomes a real on the first turn",
         {"x:=0x1", "For(i;1;4)", "x:=x*2.5", "End for"},
         0,
         {{"x", vt::Real, 39.0625}}},
        {"two longs divided give a real",
         {"q:=0x7", "For(i;1;2)", "q:=q/0x2", "End for"},
         0,
         {{"q", vt::Real, 1.75}}},
        {"operators apply from left to right",
         {"mm:=0x3", "For(i;1;3)", "mm:=mm-0.5*0x2", "End for"},
         0,
         {{"mm", vt::Real, 17}}},
        {"the counter is given a long in the body and steps as a long from then on",
         {"n:=0x0", "For(i;1;10)", "n:=n+0x3", "i:=n", "End for"},
         0,
         {{"n", vt::Long, 12}, {"i", vt::Long, 13}}},
        {"a declared long rounds the reals it is given",
         {"For(i;1;4)", "d:=d+0.6", "End for"},
         0,
         {{"d", vt::Long, 4}},
         {{"d", Long(0)}}},
        {"a declared real takes longs as reals",
         {"For(i;1;3)", "dr:=dr+0x2", "End for"},
         0,
         {{"dr", vt::Real, 6.5}},
         {{"dr", Real(0.5)}}},
        {"locals and interprocess variables",
         {"$s:=0", "<>g:=0", "For($i;1;10)", "$s:=$s+$i", "<>g:=<>g+$s", "End for", "total:=<>g"},
         0,
         {{"total", vt::Real, 220}}},
        {"a variable made on the first turn is read by the turns after it",
         {"@89(fresh)", "t:=0", "For(i;1;5)", "fresh:=i", "t:=t+fresh", "End for"},
         0,
         {{"t", vt::Real, 15}, {"fresh", vt::Real, 5}}},
        {"an empty line in the body",
         {"n:=0", "For(i;1;3)", "", "n:=n+1", "End for"},
         0,
         {{"n", vt::Real, 3}}},
        {"a long array takes rounded reals and reads back as reals",
         {"@221(a;10)", "For(i;1;10)", "a{i}:=i*1.5", "End for", "t:=0", "For(i;1;10)", "t:=t+a{i}", "End for"},
         0,
         {{"t", vt::Real, 83}, {"a{3}", vt::Real, 4}, {"a{10}", vt::Real, 15}}},
        {"a real array filled and read backwards",
         {"@219(ra;4)", "For(i;1;4)", "ra{i}:=i/0x4", "End for", "t:=0", "For(i;4;1;-1)", "t:=t*10+ra{i}",
          "End for"},
         0,
         {{"t", vt::Real, 1080.25}}},
        {"writing past the last element stops the method with the element error",
         {"@221(a;5)", "n:=0", "For(i;1;8)", "a{i}:=i", "n:=n+1", "End for"},
         53,
         {{"n", vt::Real, 5}, {"i", vt::Real, 6}, {"a{5}", vt::Real, 5}}},
        {"reading past the last element stops the method with the element error",
         {"@221(a;3)", "a{1}:=1", "a{2}:=2", "a{3}:=4", "t:=0", "For(i;0;5)", "t:=t+a{i}", "End for"},
         53,
         {{"t", vt::Real, 7}, {"i", vt::Real, 4}}},
        {"two longs multiplied wrap past their range",
         {"mv:=0x7", "For(i;1;12)", "mv:=mv*0x7", "End for"},
         0,
         {{"mv", vt::Long, -1895237401.0}}},
        {"a constant before the variable",
         {"kv:=0x0", "For(i;1;5)", "kv:=0x64-kv", "End for"},
         0,
         {{"kv", vt::Long, 100}}},
        {"reals reach an infinity and not a number",
         {"rv:=1", "nn:=0", "For(i;1;60)", "rv:=rv*1000000", "nn:=rv-rv", "End for"},
         0,
         {{"rv", vt::Real, INFINITY}, {"nn", vt::Real, std::nullopt}}},
        {"a long counter read by real and long lines",
         {"s:=0", "For(k;0x1;0x40)", "s:=s+k", "t:=k*0.5", "uv:=k-0x1", "End for"},
         0,
         {{"s", vt::Real, 2080}, {"t", vt::Real, 32}, {"uv", vt::Long, 63}}},
        {"element 0 is written and read",
         {"@221(a;3)", "For(i;0;3)", "a{i}:=i+0x10", "End for", "t:=0", "For(i;0;3)", "t:=t+a{i}", "End for"},
         0,
         {{"t", vt::Real, 70}, {"a{0}", vt::Real, 16}}},
        {"an element past the end many slice checks into the loop stops at its line",
         {"@221(a;50)", "n:=0", "qv:=0", "For(i;1;60)", "n:=n+1", "mv:=n*0x2", "a{i}:=mv", "qv:=qv+a{i}", "End for"},
         53,
         {{"n", vt::Real, 51}, {"mv", vt::Real, 102}, {"qv", vt::Real, 2550}, {"i", vt::Real, 51}}},
        {"a long counter fills long and real arrays that the next lines read with each operator",
         {"@221(a;5)", "@219(ra;5)", "t:=0", "u:=10", "w:=1", "v:=1", "For(k;0x1;0x5)", "a{k}:=k", "ra{k}:=k",
          "t:=t+ra{k}", "u:=u-a{k}", "w:=w*ra{k}", "v:=v/a{k}", "End for"},
         0,
         {{"t", vt::Real, 15}, {"u", vt::Real, -5}, {"w", vt::Real, 120}, {"v", vt::Real, 1.0 / 120},
          {"a{5}", vt::Real, 5}, {"ra{3}", vt::Real, 3}}},
        {"the array is resized by a loop before the one that reads it",
         {"@221(b;2)", "For(i;1;2)", "b{i}:=i", "End for", "@221(b;4)", "For(i;3;4)", "b{i}:=i*0x10", "End for",
          "t:=0", "For(i;1;4)", "t:=t+b{i}", "End for"},
         0,
         {{"t", vt::Real, 1 + 2 + 48 + 64}}},
    };
    // The fixture's process does not yield: its loops run whole stretches
    // of turns held, with no slice check between them.
    for (const Case& c : cases) {
        std::string seen[2];
        for (int lineByLine = 0; lineByLine < 2; ++lineByLine) {
            // Every run starts without process variables.
            Handle* table;
            int16_t* count;
            GetProcessVariableTable(&table, &count);
            DisposeVariableTable(table, count);
            for (const auto& [name, value] : c.declared) {
                SetVar(name, value);
                FixType(name);
            }
            int64_t turns = interp::CompactLoopTurnsRun();
            int16_t error = RunLines(lineByLine ? LineByLine(c.lines) : c.lines);
            LastError = 0;
            EXPECT_EQ(error, c.error) << c.what << (lineByLine ? " (line by line)" : "");
            if (lineByLine) {
                EXPECT_EQ(interp::CompactLoopTurnsRun(), turns) << c.what << ": the loops ran compact";
            } else {
                EXPECT_GT(interp::CompactLoopTurnsRun(), turns) << c.what << ": no loop ran compact";
            }
            for (const Probe& probe : c.probes) {
                TypedValue v = Eval(probe.formula);
                LastError = 0;
                EXPECT_EQ(v.type, probe.type) << c.what << ": " << probe.formula;
                double x = interp::NumberAsReal(&v);
                if (probe.value) {
                    EXPECT_EQ(x, *probe.value) << c.what << ": " << probe.formula;
                }
                char text[64];
                std::snprintf(text, sizeof text, "%s=%d:%.17g ", probe.formula, v.type, x);
                seen[lineByLine] += text;
                DisposeValue(&v);
            }
        }
        EXPECT_EQ(seen[0], seen[1]) << c.what;
    }
}

// What the error method saw each time it ran: the running line of every
// method in the call chain.
std::vector<std::string> gChains;

void NoteChain(int16_t*, int16_t, void**, int16_t, void*) {
    std::string chain;
    CallChain* c = CurrentCallChain();
    for (int32_t i = 0; c && i < c->Count(); ++i) {
        CallChainItem item;
        if (GetCallChainEntry(c, i, &item)) chain += (item.lineState ? std::to_string(*item.lineState) : "-") + " ";
    }
    gChains.push_back(chain);
}

// Elements past the end of the array are met well into the loop, after
// many slice checks, in lines the compact form runs, and each raises the
// error at its own line; the error method lets the loop go on, so the
// compact form is entered again after each.
TEST_F(CompactLoops, ErrorsMidLoopStopAtTheSameLinesInEveryForm) {
    DefineRoutines({{"probe", {}, 0}}, NoteChain);
    DefineMethods({{"OnError", {"caught:=caught+1", "r:probe"}},
                   {"Fill",
                    {"@221(a;45)", "n:=0", "qv:=0", "For(i;1;50)", "n:=n+1", "mv:=n*0x2", "a{i}:=mv", "qv:=qv+a{i}",
                     "End for", "done:=1"}}});
    std::string seen[2];
    const interp::LineForms forms[2] = {interp::LineForms::TokensOnly, interp::LineForms::All};
    for (int k = 0; k < 2; ++k) {
        interp::gLineForms = forms[k];
        ProcessRecord* p = CurrentProcessRecord();
        p->ErrorMethodActive = 1;
        std::vector<uint8_t> name = PName("OnError");
        std::memcpy(p->ErrorMethodName, name.data(), name.size());
        gChains.clear();
        SetVar("caught", Real(0));
        int64_t turns = interp::CompactLoopTurnsRun();
        int16_t error = RunLines({"m:Fill"});
        LastError = 0;
        p->ErrorMethodActive = 0;
        interp::gLineForms = interp::LineForms::All;
        if (k == 1) {
            EXPECT_GT(interp::CompactLoopTurnsRun(), turns) << "no loop ran compact";
        }
        seen[k] = "error " + std::to_string(error);
        for (const char* v : {"caught", "n", "mv", "qv", "done"}) seen[k] += std::string(" ") + v + " " + std::to_string(RealVar(v));
        for (const std::string& chain : gChains) seen[k] += " | " + chain;
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_DOUBLE_EQ(RealVar("caught"), 10) << seen[0];
    // Turns 46 to 50: the element's write (line 7) and its read (line 8)
    // each fail, while the error method runs at its line 2.
    std::string chains;
    for (int turn = 46; turn <= 50; ++turn) chains += " | 7 2  | 8 2 ";
    EXPECT_NE(seen[0].find(chains), std::string::npos) << seen[0];
}

class CompactLoopsInProcesses : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        StartTestScheduler();
    }
};

// In a process whose slice does not run out (the clock stands still), each
// slice check inside the loop keeps the processor and runs nothing, so the
// loop keeps its records held from one check to the next, across dozens
// of checks.
TEST_F(CompactLoopsInProcesses, ChecksThatKeepTheProcessorKeepTheLoopRight) {
    DefineMethods({{"Fill",
                    {"s:=0x0", "$x:=0", "For($i;1;500)", "$x:=$i*0x3", "s:=s+$x", "w:=s-0x1", "y:=w+$i*0.5",
                     "End for", "<>total:=s", "<>last:=y"}}});
    SetShared("total", Real(0));
    SetShared("last", Real(0));
    int16_t error = 99;
    int64_t before = interp::CompactLoopTurnsRun();
    LaunchTestProcess([&error] {
        uint8_t found = 0;
        std::vector<uint8_t> name = PName("Fill");
        RunMethodByName(name.data(), &found);
        error = LastError;
        LastError = 0;
    }, "fill");
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(error, 0);
    EXPECT_DOUBLE_EQ(SharedReal("total"), 3.0 * 500 * 501 / 2);
    // Operators apply from left to right: (w + $i) * 0.5.
    EXPECT_DOUBLE_EQ(SharedReal("last"), (3.0 * 500 * 501 / 2 - 1 + 500) * 0.5);
    EXPECT_GT(interp::CompactLoopTurnsRun() - before, 490) << "the loop ran compact";
}

// Both processes run the same loop on their own process variables, which
// sit at different places in their tables, and every slice check gives the
// processor away, so the loops are switched many times before they end.
TEST_F(CompactLoopsInProcesses, SwitchedMidLoopEachKeepsItsOwnVariables) {
    // seen: the turns of both loops when this one took its last turn.
    DefineMethods({{"Tally", {"For($i;1;300)", "mine:=mine+step", "<>turns:=<>turns+1", "seen:=<>turns", "End for",
                              "<>sum:=<>sum+mine", "<>seen:=<>seen+seen"}}});
    SetShared("sum", Real(0));
    SetShared("turns", Real(0));
    SetShared("seen", Real(0));
    int16_t errors[2] = {99, 99};
    int64_t before = interp::CompactLoopTurnsRun();
    for (int k = 0; k < 2; ++k) {
        std::vector<std::string> first = k == 0 ? std::vector<std::string>{"mine:=0", "step:=1"}
                                                : std::vector<std::string>{"a:=0", "b:=0", "mine:=1000", "step:=2"};
        int16_t* error = &errors[k];
        LaunchTestProcess([first, error] {
            for (const std::string& line : first) {
                Handle code = Tokens(line);
                ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
                DisposeCode(code);
            }
            uint8_t found = 0;
            std::vector<uint8_t> name = PName("Tally");
            RunMethodByName(name.data(), &found);
            *error = LastError;
            LastError = 0;
        }, "tally", /* a slice of no time: every slice check switches */ 0);
    }
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(errors[0], 0);
    EXPECT_EQ(errors[1], 0);
    EXPECT_DOUBLE_EQ(SharedReal("sum"), (0 + 300 * 1) + (1000 + 300 * 2));
    EXPECT_DOUBLE_EQ(SharedReal("turns"), 600);
    // The loop that ended first had seen turns of the other one, not all.
    EXPECT_GT(SharedReal("seen"), 600 + 300);
    EXPECT_LT(SharedReal("seen"), 600 + 600);
    EXPECT_GT(interp::CompactLoopTurnsRun() - before, 100) << "the loops ran compact between the switches";
}

} // namespace
