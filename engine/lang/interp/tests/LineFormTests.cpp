// The forms a method's lines run in (their tokens alone, their decoded
// lines and compact loops, the method's form, the method's compact
// instructions with their decoded conditions) must not be told apart: every
// control structure nested three deep, with an error raised at each depth
// (in a line or in a condition), leaves the same error, the same lines in
// the call chain when the error method runs, and the same variables in each
// form; so does an abort raised mid-loop.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/db/Structure.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/core/Processes.h"
#include "engine/core/CallChain.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace testvalues;

namespace {

// What the error method saw each time it ran: the running line of every
// method in the call chain, oldest first.
std::vector<std::string> gChains;

int gStops = 0;

void Probe(int16_t*, int16_t routine, void**, int16_t, void*) {
    // "stop": the process is told to abort at its second call.
    if (routine == 2 && ++gStops == 2) CurrentProcessRecord()->abort = 1;
    std::string chain;
    CallChain* c = CurrentCallChain();
    for (int32_t i = 0; c && i < c->Count(); ++i) {
        CallChainItem item;
        if (!GetCallChainEntry(c, i, &item)) continue;
        chain += item.lineState ? std::to_string(*item.lineState) : std::string("-");
        chain += ' ';
    }
    gChains.push_back(chain);
}

// The lines that open and close one structure at a depth: each runs its body
// once, or twice where it loops; names carry the depth so that the loops of
// different depths count apart.
struct Structure {
    std::vector<std::string> open, close;
};

Structure StructureOf(char kind, int depth) {
    const std::string d = std::to_string(depth);
    switch (kind) {
    case 'I': return {{"If (1=1)"}, {"End if"}};
    case 'E': return {{"If (1=2)", "never:=1", "Else"}, {"End if"}};
    case 'C': return {{"Case of", ": (1=2)", "never:=1", ": (2=2)"}, {"End case"}};
    case 'W': return {{"$w" + d + ":=0", "While ($w" + d + "<2)", "$w" + d + ":=$w" + d + "+1"}, {"End while"}};
    case 'R': return {{"$r" + d + ":=0", "Repeat", "$r" + d + ":=$r" + d + "+1"}, {"Until ($r" + d + ">=2)"}};
    default: return {{"For($f" + d + ";1;2)"}, {"End for"}};
    }
}

// Three structures of the given kinds, nested, each body noting that it ran;
// the failing line (by default an error: a text added to a number) comes
// first in the body at errorDepth.
// Where the failing text names a condition (it begins with '?'), that
// condition stands for the first one of the structure at errorDepth
// instead.
std::vector<std::string> Nested(const std::string& kinds, int errorDepth, const std::string& failing = "$x:=1+\"x\"") {
    const bool condition = !failing.empty() && failing[0] == '?';
    std::vector<Structure> structures;
    for (int depth = 1; depth <= 3; ++depth) {
        structures.push_back(StructureOf(kinds[size_t(depth - 1)], depth));
        if (!condition || depth != errorDepth) continue;
        // The structure's first condition (a While's, an If's, a Case
        // branch's or an Until's) takes the failing one.
        Structure& s = structures.back();
        for (std::vector<std::string>* part : {&s.open, &s.close}) {
            auto found = std::find_if(part->begin(), part->end(), [](const std::string& line) {
                return line.back() == ')' && line.compare(0, 3, "For") != 0 && line.find(":=") == std::string::npos;
            });
            if (found == part->end()) continue;
            *found = found->substr(0, found->find('(')) + "(" + failing.substr(1) + ")";
            break;
        }
    }
    std::vector<std::string> lines = {"trace:=0"};
    for (int depth = 1; depth <= 3; ++depth) {
        const Structure& s = structures[size_t(depth - 1)];
        lines.insert(lines.end(), s.open.begin(), s.open.end());
        if (depth == errorDepth && !condition) lines.push_back(failing);
        lines.push_back("trace:=trace*4+" + std::to_string(depth));
    }
    for (int depth = 3; depth >= 1; --depth) {
        const Structure& s = structures[size_t(depth - 1)];
        lines.insert(lines.end(), s.close.begin(), s.close.end());
        lines.push_back("after:=after+" + std::to_string(depth));
    }
    return lines;
}

class LineForms : public InterpFixture {
protected:
    void TearDown() override {
        interp::gLineForms = interp::LineForms::All;
        InterpFixture::TearDown();
    }
    // Runs "Nest" called from a method, its errors going to the error
    // method; everything that can be seen afterwards.
    std::string Outcome(interp::LineForms forms) {
        interp::gLineForms = forms;
        ProcessRecord* p = CurrentProcessRecord();
        p->ErrorMethodActive = 1;
        std::vector<uint8_t> n = PName("OnError");
        std::memcpy(p->ErrorMethodName, n.data(), n.size());
        gChains.clear();
        gStops = 0;
        SetVar("caught", Real(0));
        SetVar("after", Real(0));
        SetVar("never", Real(0));
        SetVar("bad", bad());
        int16_t error = RunLines({"before:=1", "m:Nest", "done:=1"});
        LastError = 0;
        p->ErrorMethodActive = 0;
        p->abort = 0;
        interp::gLineForms = interp::LineForms::All;
        std::string d = "error " + std::to_string(error);
        for (const char* name : {"caught", "trace", "after", "never", "done"})
            d += std::string(" ") + name + " " + std::to_string(RealVar(name));
        for (const std::string& chain : gChains) d += " | " + chain;
        return d;
    }
    // Every form's outcome is the tokens' one; the compact instructions ran
    // (and folded decodedConditions of the conditions at least).
    void ExpectTheSameInEveryForm(int64_t decodedConditions = 1) {
        const std::string tokens = Outcome(interp::LineForms::TokensOnly);
        EXPECT_EQ(Outcome(interp::LineForms::WithoutMethodForms), tokens);
        EXPECT_EQ(Outcome(interp::LineForms::WithoutCompactForm), tokens);
        const int64_t runs = interp::CompactMethodRuns(), conditions = interp::DecodedConditionsRun();
        EXPECT_EQ(Outcome(interp::LineForms::All), tokens);
        EXPECT_GT(interp::CompactMethodRuns(), runs);
        EXPECT_GE(interp::DecodedConditionsRun() - conditions, decodedConditions);
    }
    // The value "bad" starts with (see the failing conditions), made afresh
    // for each run.
    std::function<TypedValue()> bad = [] { return Real(0); };
};

TEST_F(LineForms, NestedStructuresFailAlikeInEveryForm) {
    DefineRoutines({{"probe", {}, 0}, {"stop", {}, 0}}, Probe);
    // Each kind at each depth, beside each other kind.
    const std::vector<std::string> nestings = {"IEC", "ECW", "CWR", "WRF", "RFI", "FIE",
                                               "III", "EEE", "CCC", "WWW", "RRR", "FFF"};
    for (const std::string& kinds : nestings) {
        for (int depth = 1; depth <= 3; ++depth) {
            SCOPED_TRACE(kinds + " error at depth " + std::to_string(depth));
            DefineMethods({{"OnError", {"caught:=caught+ERROR", "r:probe"}}, {"Nest", Nested(kinds, depth)}});
            ExpectTheSameInEveryForm(kinds == "FFF" ? 0 : 1);
            // Every turn of every loop around the error raised it once, and
            // each method in the chain stood at a line when it did.
            EXPECT_GT(RealVar("caught"), 0);
            EXPECT_DOUBLE_EQ(RealVar("done"), 1);
            EXPECT_DOUBLE_EQ(RealVar("never"), 0);
        }
    }
}

TEST_F(LineForms, AnAbortMidLoopStopsAtTheSameLineInEveryForm) {
    DefineRoutines({{"probe", {}, 0}, {"stop", {}, 0}}, Probe);
    for (const std::string kinds : {"WRF", "FWR", "RFW", "WWW"}) {
        for (int depth = 1; depth <= 3; ++depth) {
            SCOPED_TRACE(kinds + " abort at depth " + std::to_string(depth));
            DefineMethods({{"OnError", {"caught:=caught+ERROR"}}, {"Nest", Nested(kinds, depth, "r:stop")}});
            ExpectTheSameInEveryForm();
            EXPECT_EQ(gStops, 2);
            EXPECT_DOUBLE_EQ(RealVar("done"), 0) << "the abort stopped the caller";
        }
    }
}

// A condition that fails: its error goes to the error method, which mends
// "bad" so that the condition holds (a While's no longer: it would never
// end) without an error the next time; a Case branch that fails sends the
// method back to its first line.
TEST_F(LineForms, FailingConditionsFailAlikeInEveryForm) {
    DefineRoutines({{"probe", {}, 0}, {"stop", {}, 0}}, Probe);
    struct Case {
        const char* condition;
        TypedValue (*bad)();
        TypedValue holds, fails;
        bool strict;
    };
    auto text = [] { return Text("x"); };
    auto five = [] { return Real(5); };
    const Case cases[] = {
        {"?bad=1", text, Real(1), Real(0), false},       // a text compared with a number
        {"?2*bad+1>3", text, Real(5), Real(0), false},   // the error at the second operand
        {"?bad", five, Bool(true), Bool(false), true},   // no boolean, under strict checks
        {"?bad", five, Bool(true), Bool(false), false},  // no boolean and no error
        {"?(bad=1)", text, Real(1), Real(0), false},     // parentheses the tokens read
    };
    Handle properties = TbxNewHandleClear(4);
    for (const Case& c : cases) {
        const uint16_t flags = c.strict ? 0x100 : 0;
        std::memcpy(TbxDeref(properties) + 2, &flags, 2);
        gStructure.properties = properties;
        for (const std::string kinds : {"ICW", "WRI", "RIC", "CWR", "EEE"}) {
            for (int depth = 1; depth <= 3; ++depth) {
                SCOPED_TRACE(std::string(c.condition) + " in " + kinds + " at depth " + std::to_string(depth));
                DefineMethods({{"OnError", {"caught:=caught+ERROR", "bad:=mended", "r:probe"}},
                               {"Nest", Nested(kinds, depth, c.condition)}});
                SetVar("mended", kinds[size_t(depth - 1)] == 'W' ? c.fails : c.holds);
                bad = c.bad;
                // A condition in two pairs of parentheses is the tokens' work.
                ExpectTheSameInEveryForm(c.condition[1] == '(' ? 0 : 1);
                EXPECT_DOUBLE_EQ(RealVar("done"), 1);
            }
        }
    }
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
}

// The linked form: each line's header names the line after it and, for a
// condition, the line it goes to when the condition holds. A loop of three
// turns whose condition fails in its last turn (the error method mends it)
// runs alike by the headers read at each line and by the compact form's
// instructions.
TEST_F(LineForms, TheLinkedFormRunsAlikeInEveryForm) {
    DefineRoutines({{"probe", {}, 0}, {"stop", {}, 0}}, Probe);
    DefineMethods({{"OnError", {"caught:=caught+ERROR", "bad:=0", "r:probe"}}});
    struct Line {
        const char* code;
        int16_t next, branch; // branch: 0 for a statement
    };
    const Line lines[] = {
        {"n:=0", 2, 0},          {"(n<3)", 5, 3},     {"n:=n+1", 4, 0}, {"(n+bad=3)", 2, 6},
        {"done2:=n", 0, 0},      {"s:=s+n*10", 2, 0},
    };
    auto outcome = [&](interp::LineForms forms) {
        SharedMethodCode code;
        code.count = int16_t(std::size(lines));
        code.lines = TbxNewHandle(int32_t(4 * std::size(lines)));
        for (size_t i = 0; i < std::size(lines); ++i) {
            Handle line = Tokens(lines[i].code);
            std::memcpy(TbxDeref(line), &lines[i].next, 2);
            std::memcpy(TbxDeref(line) + 4, &lines[i].branch, 2);
            TbxDeref(line)[6] = lines[i].branch ? 1 : 0;
            std::memcpy(TbxDeref(code.lines) + 4 * i, &line, 4);
        }
        ProcessRecord* p = CurrentProcessRecord();
        p->ErrorMethodActive = 1;
        std::vector<uint8_t> n = PName("OnError");
        std::memcpy(p->ErrorMethodName, n.data(), n.size());
        gChains.clear();
        SetVar("caught", Real(0));
        SetVar("s", Real(0));
        SetVar("bad", Text("x"));
        interp::gLineForms = forms;
        InvokeSharedMethodCode(code, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
        interp::gLineForms = interp::LineForms::All;
        std::string d = "error " + std::to_string(LastError);
        LastError = 0;
        p->ErrorMethodActive = 0;
        for (const char* name : {"caught", "n", "s", "done2"}) d += std::string(" ") + name + " " + std::to_string(RealVar(name));
        for (const std::string& chain : gChains) d += " | " + chain;
        return d;
    };
    const std::string tokens = outcome(interp::LineForms::TokensOnly);
    EXPECT_EQ(outcome(interp::LineForms::WithoutMethodForms), tokens);
    EXPECT_EQ(outcome(interp::LineForms::WithoutCompactForm), tokens);
    const int64_t runs = interp::CompactMethodRuns(), conditions = interp::DecodedConditionsRun();
    EXPECT_EQ(outcome(interp::LineForms::All), tokens);
    EXPECT_EQ(interp::CompactMethodRuns() - runs, 2) << "the method and its error method";
    EXPECT_GE(interp::DecodedConditionsRun() - conditions, 4);
    EXPECT_DOUBLE_EQ(RealVar("done2"), 3) << tokens;
    EXPECT_GT(RealVar("caught"), 0) << tokens;
}

} // namespace
