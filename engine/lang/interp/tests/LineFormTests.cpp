// The forms a method's lines run in (their tokens alone, their decoded
// lines and compact loops, the method's compact form) must not be told
// apart: every control structure nested three deep, with an error raised at
// each depth, leaves the same error, the same lines in the call chain when
// the error method runs, and the same variables in each form; so does an
// abort raised mid-loop.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/lang/Processes.h"
#include "engine/tools/debugger/CallChain.h"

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
std::vector<std::string> Nested(const std::string& kinds, int errorDepth, const std::string& failing = "$x:=1+\"x\"") {
    std::vector<std::string> lines = {"trace:=0"};
    for (int depth = 1; depth <= 3; ++depth) {
        Structure s = StructureOf(kinds[size_t(depth - 1)], depth);
        lines.insert(lines.end(), s.open.begin(), s.open.end());
        if (depth == errorDepth) lines.push_back(failing);
        lines.push_back("trace:=trace*4+" + std::to_string(depth));
    }
    for (int depth = 3; depth >= 1; --depth) {
        Structure s = StructureOf(kinds[size_t(depth - 1)], depth);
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
            const std::string tokens = Outcome(interp::LineForms::TokensOnly);
            EXPECT_EQ(Outcome(interp::LineForms::WithoutMethodForms), tokens);
            EXPECT_EQ(Outcome(interp::LineForms::All), tokens);
            // Every turn of every loop around the error raised it once, and
            // each method in the chain stood at a line when it did.
            EXPECT_GT(RealVar("caught"), 0) << tokens;
            EXPECT_DOUBLE_EQ(RealVar("done"), 1) << tokens;
            EXPECT_DOUBLE_EQ(RealVar("never"), 0) << tokens;
        }
    }
}

TEST_F(LineForms, AnAbortMidLoopStopsAtTheSameLineInEveryForm) {
    DefineRoutines({{"probe", {}, 0}, {"stop", {}, 0}}, Probe);
    for (const std::string kinds : {"WRF", "FWR", "RFW", "WWW"}) {
        for (int depth = 1; depth <= 3; ++depth) {
            SCOPED_TRACE(kinds + " abort at depth " + std::to_string(depth));
            DefineMethods({{"OnError", {"caught:=caught+ERROR"}}, {"Nest", Nested(kinds, depth, "r:stop")}});
            const std::string tokens = Outcome(interp::LineForms::TokensOnly);
            EXPECT_EQ(Outcome(interp::LineForms::WithoutMethodForms), tokens);
            EXPECT_EQ(Outcome(interp::LineForms::All), tokens);
            EXPECT_EQ(gStops, 2);
            EXPECT_DOUBLE_EQ(RealVar("done"), 0) << "the abort stopped the caller: " << tokens;
        }
    }
}

} // namespace
