/*
 * Runs small methods through the interpreter and checks the returned error code together with the
 * variables they leave behind. Most tests set variables with SetVar, hand source lines to RunLines
 * and read back with RealVar or GetVar. Variables outlive a run within a test, so the loops over
 * cases reset what they depend on. The last test skips RunLines and gives RunMethodWithFrame a
 * line table built by hand.
 */
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "platform/toolbox/Memory.h"

using namespace testvalues;

namespace {

class MethodLines : public InterpFixture {};

TEST_F(MethodLines, CountingLoops) {
    const struct {
        const char* head;
        double runs, last;
    } cases[] = {
        {"For(i;1;5)", 5, 6},   {"For(i;5;1)", 0, 5},        {"For(i;0;1;0.1)", 11, 1.1},
        {"For(i;3;1;-1)", 3, 0}, {"For(i;1;2;0.5)", 3, 2.5}, {"For($i;1;4)", 4, -1},
    };
    for (const auto& c : cases) {
        SetVar("runs", Real(0));
        // With i at -1 beforehand, the $i case shows that a loop on $i leaves i alone.
        SetVar("i", Real(-1));
        EXPECT_EQ(RunLines({c.head, "runs:=runs+1", "End for"}), 0) << c.head;
        EXPECT_DOUBLE_EQ(RealVar("runs"), c.runs) << c.head;
        // The variable ends on the first value past the limit: 0 to 1 by 0.1 runs 11 times and
        // stops at 1.1. Repeated adding of 0.1 is inexact, hence the tolerance.
        EXPECT_NEAR(RealVar("i"), c.last, 1e-9) << c.head;
    }
}

TEST_F(MethodLines, ANewLoopVariableTakesTheStartValuesType) {
    EXPECT_EQ(RunLines({"For(k;0x1;3)", "End for"}), 0);
    TypedValue k = GetVar("k");
    EXPECT_EQ(k.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&k), 4);
    SetVar("r", Real(0));
    EXPECT_EQ(RunLines({"For(r;0x1;2)", "End for"}), 0);
    EXPECT_EQ(GetVar("r").type, vt::Real) << "an existing variable keeps its type";
}

TEST_F(MethodLines, ConditionalsAndCaseSelection) {
    // With x=1 the second condition holds too, and the third repeats the second, so the results
    // show that the first match wins.
    const char* kBody[] = {"Case of", ": (x=1)", "out:=\"one\"", ": (x<3)", "out:=\"small\"",
                           ": (x<3)", "out:=\"never\"", "Else", "out:=\"big\"", "End case"};
    const struct {
        double x;
        const char* out;
    } cases[] = {{1, "one"}, {2, "small"}, {7, "big"}};
    for (const auto& c : cases) {
        SetVar("x", Real(c.x));
        EXPECT_EQ(RunLines(std::vector<std::string>(std::begin(kBody), std::end(kBody))), 0);
        EXPECT_EQ(TextOf(GetVar("out")), c.out) << c.x;
    }
    SetVar("x", Real(5));
    // With x=5 the inner If fails and its own Else sets a to 3; the outer Else must be skipped,
    // and b shows that the run went on after the outer End if.
    EXPECT_EQ(RunLines({"If (x>3)", "a:=1", "If (x>9)", "a:=2", "Else", "a:=3", "End if", "Else", "a:=4",
                        "End if", "b:=1"}),
              0);
    EXPECT_DOUBLE_EQ(RealVar("a"), 3);
    EXPECT_DOUBLE_EQ(RealVar("b"), 1);
}

TEST_F(MethodLines, ConditionLoops) {
    EXPECT_EQ(RunLines({"n:=0", "While (n<4)", "n:=n+1", "End while"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("n"), 4);
    EXPECT_EQ(RunLines({"n:=10", "Repeat", "n:=n+1", "Until (n>12)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("n"), 13);
    EXPECT_EQ(RunLines({"n:=0", "End while", "n:=1"}), 0) << "an end line without its head ends the method";
    EXPECT_DOUBLE_EQ(RealVar("n"), 0);
}

TEST_F(MethodLines, ErrorsOfLines) {
    EXPECT_EQ(RunLines({"For(1;2)", "End for"}), 45);
    LastError = 0;
    EXPECT_EQ(RunLines({"If (1)", "a:=1", "End if"}), 0) << "a condition that is not a boolean is false";
    EXPECT_EQ(GetVar("a").type, vt::Undefined);
    uint8_t properties[16] = {};
    properties[3] = 0x01; // bit 8 of the flags word: strict checks
    Handle h = TbxNewHandle(sizeof properties);
    std::memcpy(TbxDeref(h), properties, sizeof properties);
    gStructure.properties = h;
    EXPECT_EQ(RunLines({"If (1)", "a:=1", "End if"}), 55);
    // The global lets go of the handle before it is freed, so nothing can follow it to a disposed
    // block.
    gStructure.properties = 0;
    TbxDisposeHandle(h);
    LastError = 0;
}

TEST_F(MethodLines, TheLinkedFormFollowsItsHeaders) {
    // 1: If (x>1) -> 2 when it holds, else 3; 2: y:=1 -> 0; 3: y:=2 -> 0.
    Handle lines = TbxNewHandle(12);
    Handle codes[3] = {Tokens("(x>1)"), Tokens("y:=1"), Tokens("y:=2")};
    const int16_t next[3] = {3, 0, 0}, branch[3] = {2, 0, 0};
    for (int i = 0; i < 3; ++i) {
        // The header of a line holds the next line at byte 0, the branch line at byte 4 and, at
        // byte 6, a 1 for the condition. Line numbers count from 1, and 0 ends the method.
        std::memcpy(TbxDeref(codes[i]), &next[i], 2);
        std::memcpy(TbxDeref(codes[i]) + 4, &branch[i], 2);
        TbxDeref(codes[i])[6] = i == 0 ? 1 : 0;
        std::memcpy(TbxDeref(lines) + 4 * i, &codes[i], 4);
    }
    for (double x : {2.0, 0.0}) {
        SetVar("x", Real(x));
        RunMethodWithFrame(0, lines, 3, 0, nullptr, nullptr, 0, 0, 0, 0, -1, 0, 0);
        EXPECT_EQ(LastError, 0);
        EXPECT_DOUBLE_EQ(RealVar("y"), x > 1 ? 1 : 2);
    }
    DisposeLines(lines);
}

} // namespace
