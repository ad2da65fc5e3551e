/*
 * Runs single lines that call built-in commands and checks which calls reach the dispatcher hook,
 * with what arguments, and which error comes back. Tests that need syntax graphs load kGraphs
 * through a SyntaxResourceFile before Run; a call its graph accepts lands in RecordCall, which
 * describes the parameters as strings in gCalls. Arguments are evaluated before the command that
 * takes them, so an inner call stands earlier in gCalls than its outer one. SetUp empties that
 * shared list, so indexes count from the start of the running test.
 */
#include "engine/lang/interp/tests/InterpFixture.h"
#include "engine/core/Errors.h"
#include "engine/lang/interp/tests/SyntaxFixture.h"

#include "engine/lang/Commands.h"

using namespace testvalues;

namespace {

// What the stand-in for the dispatcher saw of each call.
struct Call {
    int16_t command;
    uint8_t resultType;
    std::vector<std::string> arguments; // "v:<type>", "t:<kind>:<name>", "o:<code>", "code"
    int16_t nestedUseCount = -1;
};
std::vector<Call> gCalls;

// Tells parameter forms apart by their first two bytes: a zero second byte means a value, else a
// zero first byte means an operator token, and what remains is an assignment target. The second
// byte has to be tested first, or a value with type byte 0 would pass for an operator.
void RecordCall(int16_t command, void** parameters, int16_t count) {
    Call call{command, CommandResultSlot ? CommandResultSlot->type : uint8_t(255), {}};
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* p = static_cast<const uint8_t*>(parameters[i]);
        // The rest of the code takes three entries, the second an offset stored in place of a
        // pointer and the third null. Neither may be dereferenced, so the skip of 2 plus the
        // loop's own step passes the whole group.
        if (i + 2 < count && parameters[i + 2] == nullptr && command == 21) {
            call.arguments.push_back("code@" + std::to_string(reinterpret_cast<intptr_t>(parameters[i + 1])));
            i += 2;
        } else if (p[1] == 0) {
            call.arguments.push_back("v:" + std::to_string(p[0]));
        } else if (p[0] == 0) {
            call.arguments.push_back("o:" + std::to_string(p[2]));
        } else {
            const auto* target = reinterpret_cast<const AssignmentTarget*>(p);
            call.arguments.push_back("t:" + std::to_string(target->kind) + ":" +
                                     std::string(reinterpret_cast<const char*>(target->name + 1), target->name[0]));
        }
    }
    if (command == 17) call.nestedUseCount = FindCommandSyntax(16)->useCount;
    // As a function, every command gives 1.
    if (CommandResultSlot && CommandResultSlot->type == vt::Undefined) interp::SetReal(CommandResultSlot, 1);
    if (command == 18) LastError = 99;
    gCalls.push_back(call);
}

class CommandCalls : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        gCalls.clear();
        SetBuiltinCommandHook(RecordCall);
        // Tick counts its runs, which shows how often an argument is evaluated; Tock calls a
        // command while an outer call is still gathering its arguments.
        DefineMethods({{"Tick", {"ticks:=ticks+1", "$0:=7"}}, {"Tock", {"@12(inner;<)", "$0:=7"}}});
        SetVar("ticks", Real(0));
    }
    void TearDown() override {
        SetBuiltinCommandHook(nullptr);
        InterpFixture::TearDown();
    }
};

// {kind, next, secondNext, alternative, optional, transition, needsMore}
const SyntaxGraphs kGraphs = {
    {1, {{kEndOfList}}},
    {2, {{kNumberParameter}}},
    {10, {{kDateParameter, -1, -1, 2}, {kNumberParameter}}},
    {11, {{kNumberParameter, -1, 2, -1, 0, 1}, {kEndOfList}}},
    {12, {{kVariableParameter, 2}, {22}}},
    {13, {{kNumberParameter, 2, -1, -1, 0, 0, 1}, {kNumberParameter}}},
    {14, {{kNumberParameter, -1, -1, -1, 0, 0, 1}}},
    {15, {{kDateParameter, -1, -1, 2}, {kBooleanParameter}}},
    {16, {{kAnyValueParameter}}},
    {17, {}},
    {18, {}},
    {20, {}},
    {21, {{kRestOfCodeParameter}}},
    {22, {{kTextParameter, 2}, {kTextParameter, -1, -1, -1, 1}}},
    {23, {{kNumberParameter, 2}, {kEndOfList}}},
};

TEST_F(CommandCalls, ParenthesesAndTheFirstNode) {
    SyntaxResourceFile file(kGraphs);
    EXPECT_EQ(Run("@1"), 0) << "a first node of kind 0: no parentheses needed";
    EXPECT_EQ(Run("@2"), 1) << "any other first node needs them";
    // The one call is from @1: the refused @2 did not get to the hook.
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].command, 1);
    EXPECT_EQ(Run("@2(3)"), 0);
    EXPECT_EQ(gCalls.back().arguments, std::vector<std::string>{"v:1"});
}

// Links in kGraphs count nodes from 1, so alternative 2 is the second node. Tick gives 7, which
// the date node turns down and the number node takes; a second evaluation would leave ticks at 2.
TEST_F(CommandCalls, AnAlternativeTestsTheSameValueWithoutEvaluatingAgain) {
    SyntaxResourceFile file(kGraphs);
    EXPECT_EQ(Run("@10(m:Tick)"), 0);
    EXPECT_DOUBLE_EQ(RealVar("ticks"), 1) << "evaluated once for both nodes";
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].arguments, std::vector<std::string>{"v:1"});
}

TEST_F(CommandCalls, RepeatingReferenceAndOperatorArguments) {
    SyntaxResourceFile file(kGraphs);
    EXPECT_EQ(Run("@11(1;2;3;4)"), 0);
    EXPECT_EQ(gCalls.back().arguments, (std::vector<std::string>{"v:1", "v:1", "v:1", "v:1"}));
    EXPECT_EQ(Run("@12(target;<)"), 0);
    EXPECT_EQ(gCalls.back().arguments, (std::vector<std::string>{"t:9:target", "o:4"})) << "the operator token itself";
    EXPECT_EQ(Run("@12(target;>)"), 59);
    EXPECT_EQ(Run("@21(a+b)"), 0);
    ASSERT_EQ(gCalls.back().arguments.size(), 1u);
    EXPECT_EQ(gCalls.back().arguments[0], "code@6") << "the rest of the code, from after the parenthesis";
    EXPECT_EQ(Run("@22(\"a\")"), 0) << "an optional last node";
    EXPECT_EQ(Run("@22(\"a\";\"b\")"), 0);
    EXPECT_EQ(gCalls.back().arguments.size(), 2u);
}

TEST_F(CommandCalls, ResultSlotsAndNestedCalls) {
    SyntaxResourceFile file(kGraphs);
    EXPECT_EQ(Run("@20"), 0);
    EXPECT_EQ(gCalls.back().resultType, kEndToken) << "a statement";
    EXPECT_EQ(Run("x:=@20+1"), 0);
    EXPECT_EQ(gCalls.back().resultType, vt::Undefined) << "a function";
    EXPECT_DOUBLE_EQ(RealVar("x"), 2);
    EXPECT_EQ(Run("@16(@17)"), 0);
    // In order: @20 as a statement, @20 in the assignment, @17 as the argument, then @16, so index
    // 2 is the inner call.
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[2].nestedUseCount, 1) << "the outer call's graph is in use during the inner call";
    EXPECT_EQ(FindCommandSyntax(16)->useCount, 0);
    EXPECT_EQ(Run("@18"), 99) << "a command's error stands";
    // A command that a method run for an argument calls gathers its own
    // arguments: the ones the outer call has gathered stay as they were.
    EXPECT_EQ(Run("@13(1;m:Tock)"), 0);
    // @18 took index 4, so Tock's @12 is at 5 and the outer @13, finished last, at 6.
    ASSERT_EQ(gCalls.size(), 7u);
    EXPECT_EQ(gCalls[5].arguments, (std::vector<std::string>{"t:9:inner", "o:4"}));
    EXPECT_EQ(gCalls[6].arguments, (std::vector<std::string>{"v:1", "v:1"}));
}

TEST_F(CommandCalls, SyntaxErrorsCallNothing) {
    SyntaxResourceFile file(kGraphs);
    // An unclosed list gives 24 where the node has a next one still to fill (13), and 58 where it
    // has none (14).
    EXPECT_EQ(Run("@13(1"), 24);
    EXPECT_EQ(Run("@14(1"), 58);
    EXPECT_EQ(Run("@15(1)"), 59);
    int16_t count;
    const uint8_t* kinds = LastReportedParameterKinds(&count);
    // Both kinds are reported, in the order tried, because the date node's alternative refused the
    // number as well.
    EXPECT_EQ(std::vector<uint8_t>(kinds, kinds + count), (std::vector<uint8_t>{kDateParameter, kBooleanParameter}));
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(CommandCalls, ArgumentsBeyondTheGraphAreRefused) {
    SyntaxResourceFile file(kGraphs);
    for (const char* line : {
             "@2(1;2)", "x:=@2(1;2)", "x:=@16(@2(1;2))", // past a last required node
             "@22(\"a\";\"b\";\"c\")",                 // past a last optional node
             "@23(1;2)",                                  // an end node stops the graph, not the list
             "@20(1)", "x:=@20(1)", "x:=@16(@20(1))",     // a command without parameters
         }) {
        EXPECT_EQ(Run(line), 24) << line;
    }
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(Run("@23(1)"), 0);
    EXPECT_EQ(gCalls.back().arguments, std::vector<std::string>{"v:1"});
}

// Having no graph is not an error here: the call is skipped and Run still gives 0.
TEST_F(CommandCalls, WithoutSyntaxGraphsNothingIsCalled) {
    ResetCommandSyntax();
    EXPECT_EQ(Run("@1"), 0);
    EXPECT_TRUE(gCalls.empty());
}

} // namespace
