// The syntax graphs shipped in the engine's resource file, walked by the
// interpreter: each command takes the shapes its parameters allow and
// refuses the others with error 59, naming the kinds it tried.
#include "engine/lang/interp/tests/InterpFixture.h"
#include "engine/lang/interp/tests/ValueBuilders.h"

#include "engine/services/EngineResources.h"
#include "engine/core/Processes.h"
#include "engine/lang/Commands.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "platform/toolbox/Resources.h"

#include <sstream>

namespace {

// The calls that reached the dispatcher: the command and its items ("v:"
// and the value's type, "t:" and the target's name, "o:" and the operator).
struct Call {
    int16_t command;
    std::vector<std::string> items;
    // The process's reference state and the method-ran flag the walk left.
    std::string state;
};
std::vector<Call> gCalls;
// A command that fails (LastError) at its nth call from now, when set.
int16_t gFailing = 0;
int gFailAt = 0;

void RecordCall(int16_t command, void** parameters, int16_t count) {
    ProcessRecord* process = CurrentProcessRecord();
    Call call{command, {}, std::to_string(process->referenceScope) + "/" + std::to_string(process->elementIndex) +
                               "/" + std::to_string(process->secondElementIndex) + "/" + std::to_string(MethodRanFlag)};
    if (command == gFailing && --gFailAt == 0) LastError = 53;
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(parameters[i]);
        if (p[1] == 0) {
            call.items.push_back("v:" + std::to_string(p[0]));
        } else if (p[0] == 0) {
            call.items.push_back("o:" + std::to_string(p[2]));
        } else {
            const auto* target = reinterpret_cast<const AssignmentTarget*>(p);
            call.items.push_back("t:" + std::string(reinterpret_cast<const char*>(target->name + 1), target->name[0]));
        }
    }
    if (CommandResultSlot && CommandResultSlot->type == vt::Undefined) interp::SetReal(CommandResultSlot, 0);
    gCalls.push_back(call);
}

class ShippedSyntax : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        gCalls.clear();
        SetBuiltinCommandHook(RecordCall);
    }
    void TearDown() override {
        SetBuiltinCommandHook(nullptr);
        gFailing = 0;
        interp::gLineForms = interp::LineForms::All;
        InterpFixture::TearDown();
    }
};

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

std::string Kinds() {
    int16_t count = 0;
    const uint8_t* kinds = LastReportedParameterKinds(&count);
    std::string out;
    for (int16_t i = 0; i < count; ++i) out += (i ? " " : "") + std::to_string(kinds[i]);
    return out;
}

// A command number no syntax graph knows (bytes flipped in a method's code
// made 0xDE67 of one) is an error that ends the method, never a command run
// as nothing while the method goes on with a wrong result.
TEST_F(ShippedSyntax, ACommandNumberNoGraphKnowsIsAnError) {
    for (const char* line : {"@56935(doc;\"Order lines: \")", "@32000", "x:=@32000"}) {
        SCOPED_TRACE(line);
        SetVar("after", testvalues::Real(0));
        EXPECT_EQ(RunLines({line, "after:=1"}), 67);
        LastError = 0;
        EXPECT_EQ(RealVar("after"), 0) << "the method ended at the line";
        EXPECT_TRUE(gCalls.empty()) << "nothing reached the dispatcher";
    }
}

TEST_F(ShippedSyntax, CommandsTakeTheShapesTheirParametersAllow) {
    const std::string text = std::to_string(vt::Text), real = std::to_string(vt::Real),
                      date = std::to_string(vt::Date), time = std::to_string(vt::Time);
    const struct {
        const char* line;
        int16_t error;
        std::string items; // what reached the dispatcher, or the kinds tried for error 59
    } cases[] = {
        // A required list with an optional end (Substring).
        {"x:=@12(\"abc\";2)", 0, "v:" + text + " v:" + real},
        {"x:=@12(\"abc\";2;1)", 0, "v:" + text + " v:" + real + " v:" + real},
        {"x:=@12(\"abc\")", 59, "1"},
        {"x:=@12(2;2)", 59, "3"},
        {"x:=@12", 1, ""},
        // One value of several kinds, the time tried before the number (ToText).
        {"x:=@10(1)", 0, "v:" + real},
        {"x:=@10(!31/12/2020!)", 0, "v:" + date},
        {"x:=@10(?3600?)", 0, "v:" + time},
        {"x:=@10(1;\"##\")", 0, "v:" + real + " v:" + text},
        {"x:=@10(\"a\")", 59, "7 5 1"},
        // A variable or else a text (ClearVariable).
        {"@89(a)", 0, "t:a"},
        {"@89(\"ab\")", 0, "v:" + text},
        {"@89(1)", 59, "11 4"},
        // Arrays and direction signs in any order (SortArrays).
        {"@229(a)", 0, "t:a"},
        {"@229(a;b;>)", 0, "t:a t:b o:5"},
        {"@229(a;<;b;c)", 0, "t:a o:4 t:b t:c"},
        {"@229(a;=)", 59, "11 21 22 11"},
        {"@229(1)", 59, "11"},
        // One or more variables (DeclareLongVariables), a width first (DeclareStringVariables).
        {"@282(a;b;c)", 0, "t:a t:b t:c"},
        {"@282(a;5)", 59, "19 19"},
        {"@282", 1, ""},
        {"@293(20;a;b)", 0, "v:" + real + " t:a t:b"},
        {"@293(20;a)", 0, "v:" + real + " t:a"},
        {"@293(20)", 59, "19"},
        // Every parameter required (AddToDate), an optional count (InsertArrayElements).
        {"x:=@393(!1/1/2020!;1;2;3)", 0, "v:" + date + " v:" + real + " v:" + real + " v:" + real},
        {"x:=@393(!1/1/2020!;1;2)", 59, "1"},
        {"@227(a;1)", 0, "t:a v:" + real},
        {"@227(a;1;2)", 0, "t:a v:" + real + " v:" + real},
        // No parameters (CurrentDate).
        {"x:=@33", 0, ""},
    };
    for (const auto& c : cases) {
        gCalls.clear();
        EXPECT_EQ(Run(c.line), c.error) << c.line;
        if (c.error == 0) {
            ASSERT_EQ(gCalls.size(), 1u) << c.line;
            EXPECT_EQ(Join(gCalls[0].items), c.items) << c.line;
        } else {
            EXPECT_TRUE(gCalls.empty()) << c.line;
            if (c.error == 59) {
                EXPECT_EQ(Kinds(), c.items) << c.line;
            }
        }
    }
}

// A called method's command lines run from the walk their first run noted:
// the dispatcher gets the same items, and the process the same reference
// state, as from the tokens, turn after turn; lines the walk cannot vouch for
// (a text, an expression, an element, a parameter, a syntax error) run from
// their tokens every time, and an error raised by a command run from its
// plan stops the method where the tokens stop it.
TEST_F(ShippedSyntax, CommandLinesRunAlikeFromTheirNotedWalk) {
    DefineMethods({{"OnError", {"caught:=caught*100+ERROR"}},
                   {"Shapes",
                    {"For($k;1;3)", "@89(a)", "@229(a;<;b;c)", "@293(20;$l;<>g)", "@227(a;2.5)", "@227(a;0x3)",
                     "@89(\"ab\")", "@227(a;$1)", "@227(a;1+1)", "@227(a{1};1)", "@227(a;-1)", "@33", "n:=n+1",
                     "End for", "@282(a;5)", "after:=after+1"}}});
    ProcessRecord* p = CurrentProcessRecord();
    auto outcome = [&](interp::LineForms forms, int failAt) {
        interp::gLineForms = forms;
        gCalls.clear();
        gFailing = 227;
        gFailAt = failAt;
        for (const char* name : {"n", "after", "caught"}) SetVar(name, testvalues::Real(0));
        // Each run stops at an error and the next goes on after the error method.
        p->ErrorMethodActive = 1;
        std::vector<uint8_t> handler = PName("OnError");
        std::memcpy(p->ErrorMethodName, handler.data(), handler.size());
        int16_t error = RunLines({"m:Shapes(1)", "m:Shapes(2)"});
        p->ErrorMethodActive = 0;
        LastError = 0;
        interp::gLineForms = interp::LineForms::All;
        std::string d = "error " + std::to_string(error);
        for (const char* name : {"n", "after", "caught"}) d += std::string(" ") + name + " " + std::to_string(RealVar(name));
        for (const Call& call : gCalls) d += " | " + std::to_string(call.command) + " " + Join(call.items) + " " + call.state;
        return d;
    };
    // No failure, then one at the second command line of the first call's
    // third turn.
    for (int failAt : {0, 14}) {
        SCOPED_TRACE("fail at " + std::to_string(failAt));
        const std::string tokens = outcome(interp::LineForms::TokensOnly, failAt);
        int64_t before = interp::CommandPlansRun();
        EXPECT_EQ(outcome(interp::LineForms::All, failAt), tokens);
        EXPECT_GT(interp::CommandPlansRun(), before) << "the later runs took their plans";
        EXPECT_EQ(outcome(interp::LineForms::All, failAt), tokens) << "from plans made before";
    }
}

} // namespace
