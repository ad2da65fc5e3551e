#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/core/Errors.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/ExtendedReals.h"
#include "platform/toolbox/Memory.h"

#include <utility>

using namespace testvalues;

namespace {

const std::vector<TestRoutine> kRoutines = {
    {"bump", {2}, 0},    // adds 1 to a long
    {"seven", {}, 1},    // a 16-bit 7
    {"ext", {13, 3}, 0}, // notes an extended real and an 8-byte real
    {"setref", {10}, 0}, // stores the long 5 into a variable by reference
    {"seventh", {}, 0},
    {"edit", {}, 0}, // the user asks to edit the method
    {"scribble", {6, 17, 4, 14}, 0}, // checks its blocks come cleared, then fills them with 0xAB
    {"answer", {}, 2},               // the long 1234567
    {"half", {}, 3},                 // the extended real 0.5
    {"bumped", {2}, 2},              // adds 1 to a long and answers it
    {"text", {5, 3}, 2},             // notes its text block's characters and answers its length
};

int gScribbles = 0;
int gClearedScribbles = 0;

std::vector<uint8_t> gExtended;
std::string gNotedText;
double gEightByteReal = 0;

void RunRoutine(int16_t*, int16_t routine, void** blocks, int16_t, void* result) {
    switch (routine) {
    case 1: {
        int32_t x;
        std::memcpy(&x, blocks[0], 4);
        ++x;
        std::memcpy(blocks[0], &x, 4);
        break;
    }
    case 2: {
        int16_t seven = 7;
        std::memcpy(result, &seven, 2);
        break;
    }
    case 3:
        gExtended.assign(static_cast<uint8_t*>(blocks[0]), static_cast<uint8_t*>(blocks[0]) + 10);
        std::memcpy(&gEightByteReal, blocks[1], 8);
        break;
    case 4: {
        TypedValue five = Long(5);
        std::memcpy(blocks[0], &five, sizeof five);
        break;
    }
    case 6: EditRequested = 1; break;
    case 7: {
        // A date and a time given numbers, a string given "ab", a real
        // given 0: every byte the value does not fill is 0.
        const std::vector<std::pair<int, int>> sizes = {{0, 6}, {1, 4}, {2, 256}, {3, 8}};
        bool cleared = true;
        for (auto [i, size] : sizes) {
            const uint8_t* b = static_cast<const uint8_t*>(blocks[i]);
            for (int k = i == 2 ? 3 : 0; k < size; ++k) cleared = cleared && b[k] == 0;
        }
        cleared = cleared && static_cast<const uint8_t*>(blocks[2])[0] == 2;
        gClearedScribbles += cleared ? 1 : 0;
        ++gScribbles;
        for (auto [i, size] : sizes) std::memset(blocks[i], 0xAB, size_t(size));
        break;
    }
    case 8: {
        int32_t answer = 1234567;
        std::memcpy(result, &answer, 4);
        break;
    }
    case 9: DoubleToMacExtended(0.5, static_cast<uint8_t*>(result)); break;
    case 11: {
        int16_t length;
        Handle h;
        std::memcpy(&length, blocks[0], 2);
        std::memcpy(&h, static_cast<uint8_t*>(blocks[0]) + 2, 4);
        gNotedText.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        const int32_t answer = length;
        std::memcpy(result, &answer, 4);
        break;
    }
    case 10: {
        int32_t x;
        std::memcpy(&x, blocks[0], 4);
        ++x;
        std::memcpy(blocks[0], &x, 4);
        std::memcpy(result, &x, 4);
        break;
    }
    default: break;
    }
}

class RoutineCalls : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        DefineRoutines(kRoutines, RunRoutine);
    }
};

TEST_F(RoutineCalls, PlainVariablesComeBackChanged) {
    SetVar("n", Long(41));
    EXPECT_EQ(Run("r:bump(n)"), 0);
    TypedValue n = GetVar("n");
    EXPECT_EQ(n.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&n), 42) << "a long parameter, not declared by reference, comes back";
    SetVar("t", Time(59));
    EXPECT_EQ(Run("r:bump(t)"), 0);
    TypedValue t = GetVar("t");
    EXPECT_EQ(t.type, vt::Time) << "a time passed as a long comes back a time";
    EXPECT_EQ(interp::LongOf(&t), 60);
    SetVar("m", Long(1));
    EXPECT_EQ(Run("r:bump(m+1)"), 0);
    EXPECT_EQ(interp::LongOf(&(n = GetVar("m"))), 1) << "an expression is no variable to write back";
    EXPECT_EQ(Run("r:setref(fresh)"), 0);
    TypedValue fresh = GetVar("fresh");
    EXPECT_EQ(fresh.type, vt::Long) << "a missing variable by reference is created";
    EXPECT_EQ(interp::LongOf(&fresh), 5);
}

// Where a written-back variable was found is remembered from call to call:
// the same argument taking variables of other scopes, a local made or a
// declared variable met between calls, each still gets its own value back.
TEST_F(RoutineCalls, WrittenBackVariablesAreFoundAgainAfterTheTablesChange) {
    SetVar("n", Long(41));
    SetVar("d", Long(10));
    FixType("d");
    const std::vector<std::string> lines = {"$m:=1", "For($i;1;3)",   "r:bump($m)", "r:bump(n)", "$c:=$i",
                                            "r:bump($m)", "r:bump(d)", "r:bump($c)", "End for", "kept:=$m",
                                            "made:=$c"};
    ASSERT_EQ(RunLines(lines), 0);
    TypedValue v = GetVar("kept");
    EXPECT_EQ(v.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&v), 7) << "the local, before and after a local is made in front of it";
    EXPECT_EQ(interp::LongOf(&(v = GetVar("n"))), 44) << "a process variable through the same argument";
    EXPECT_EQ(interp::LongOf(&(v = GetVar("made"))), 4) << "the new local, a real given back as a long";
    v = GetVar("d");
    EXPECT_EQ(interp::LongOf(&v), 13) << "a declared variable";
}

// An interprocess variable passed alone comes back into itself, from a
// statement and from a line that calls the routine as an operand.
TEST_F(RoutineCalls, InterprocessVariablesComeBackUnderTheirOwnName) {
    SetShared("g", Long(41));
    const int32_t count = gVariables.interprocessCount;
    EXPECT_EQ(Run("r:bump(<>g)"), 0);
    EXPECT_EQ(SharedReal("g"), 42);
    ASSERT_EQ(RunLines({"For($i;1;3)", "x:=r:bumped(<>g)", "End for"}), 0);
    EXPECT_EQ(SharedReal("g"), 45);
    EXPECT_EQ(RealVar("x"), 45);
    EXPECT_EQ(gVariables.interprocessCount, count) << "no other interprocess variable is made";
}

TEST_F(RoutineCalls, ResultsAndBlocks) {
    TypedValue v = Eval("r:seven+1");
    EXPECT_EQ(v.type, vt::Real) << "a 16-bit result becomes a real";
    EXPECT_DOUBLE_EQ(interp::RealOf(&v), 8);
    EXPECT_EQ(Run("r:ext(-2.5;0.25)"), 0);
    std::vector<uint8_t> expected(10);
    DoubleToMacExtended(-2.5, expected.data());
    EXPECT_EQ(gExtended, expected);
    EXPECT_EQ(gExtended[0], 0xC0) << "the sign and the exponent's high byte first";
    EXPECT_DOUBLE_EQ(gEightByteReal, 0.25);
}

// Argument blocks are reused from call to call while a method runs: each
// call still finds its blocks as new cleared ones, whatever the last call
// left in them, and nothing is kept once the method has returned.
TEST_F(RoutineCalls, EveryCallFindsItsBlocksClearedAndNoneIsKept) {
    const std::vector<std::string> lines = {"For($i;1;5)", "r:scribble(0+0;0+0;\"a\"+\"b\";0+0)", "End for"};
    ASSERT_EQ(RunLines(lines), 0);
    const int32_t handles = TbxLiveHandleCount();
    gScribbles = gClearedScribbles = 0;
    ASSERT_EQ(RunLines(lines), 0);
    EXPECT_EQ(gScribbles, 5);
    EXPECT_EQ(gClearedScribbles, 5);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

// The routines "pick" and "other" answer their numbers; "swap" trades
// their names in the table, as an edit in place, and says so.
void RunSwappingRoutine(int16_t*, int16_t routine, void**, int16_t, void* result) {
    if (routine != 3) {
        const int32_t answer = routine;
        std::memcpy(result, &answer, 4);
        return;
    }
    auto* entries = reinterpret_cast<PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines));
    std::swap(entries[0].name, entries[1].name);
    ResetRoutineIndex();
}

// A line keeps the routine its name found while the routine tables stand:
// once they change, the next turn calls what the name finds now.
TEST_F(RoutineCalls, AKeptLineSeesTheRoutineTablesChange) {
    DefineRoutines({{"pick", {}, 2}, {"other", {}, 2}, {"swap", {}, 0}}, RunSwappingRoutine);
    ASSERT_EQ(RunLines({"sum:=0", "For($i;1;3)", "sum:=sum*10+r:pick", "r:swap", "End for"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("sum"), 121);
}

// A text block holds a handle of its own with the argument's characters,
// whatever the argument is made of, and the handle goes once the call ends.
TEST_F(RoutineCalls, TextBlocksHoldTheirArgumentsCharacters) {
    SetVar("t", Text("xyz"));
    const struct {
        const char* line;
        std::string text;
    } cases[] = {{"n:=r:text(\"abc\";1.5)", "abc"},
                 {"n:=r:text(\"\";0)", ""},
                 {"n:=r:text(t;0)", "xyz"},
                 {"n:=r:text(\"a\"+t;0)", "axyz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(Run(c.line), 0);
        const int32_t handles = TbxLiveHandleCount();
        ASSERT_EQ(RunLines({"For($i;1;3)", c.line, "End for"}), 0);
        EXPECT_EQ(gNotedText, c.text);
        EXPECT_DOUBLE_EQ(RealVar("n"), double(c.text.size()));
        EXPECT_EQ(TbxLiveHandleCount(), handles);
    }
}

TEST_F(RoutineCalls, ResultsComeBackAsReals) {
    TypedValue v = Eval("r:answer");
    EXPECT_EQ(v.type, vt::Real) << "a long result becomes a real";
    EXPECT_DOUBLE_EQ(interp::RealOf(&v), 1234567);
    v = Eval("r:half*3");
    EXPECT_EQ(v.type, vt::Real);
    EXPECT_DOUBLE_EQ(interp::RealOf(&v), 1.5) << "a real result comes as an extended real";
}

TEST_F(RoutineCalls, AnEditRequestEndsTheMethod) {
    EXPECT_EQ(RunLines({"a:=1", "r:edit", "b:=1"}), 2001);
    EXPECT_EQ(GetVar("b").type, vt::Undefined);
    EXPECT_EQ(EditRequestedLine, 2);
    EXPECT_EQ(EditRequested, 0);
    LastError = 0;
}

TEST_F(RoutineCalls, Errors) {
    EXPECT_EQ(Run("r:nothing"), 21);
    EXPECT_EQ(Run("r:seven"), 38) << "a function as a statement";
    TypedValue v = Eval("r:seventh");
    EXPECT_EQ(LastError, 40) << "a procedure in an expression";
    EXPECT_EQ(v.type, vt::Undefined);
    LastError = 0;
}

} // namespace
