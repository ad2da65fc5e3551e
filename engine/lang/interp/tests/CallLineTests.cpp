// A line that calls a project method, and a method line reading or setting
// its parameters, run from their decoded form; the same lines with their
// right side in parentheses run from their tokens. Whatever the method,
// the arguments and the target, both must leave the same values, the same
// errors and the same error method runs.
#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/Structure.h"
#include "engine/core/Processes.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace testvalues;

namespace {

// The line with its right side (after ":=") in parentheses.
std::string Parenthesized(const std::string& line) {
    size_t at = line.find(":=");
    if (at == std::string::npos) return line;
    return line.substr(0, at + 2) + "(" + line.substr(at + 2) + ")";
}

std::vector<std::string> Parenthesized(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(Parenthesized(line));
    return out;
}

// What a run left: its error, and the variables' types and values.
std::string Describe(const TypedValue& v) {
    std::string d = std::to_string(v.type) + ":";
    if (interp::IsTextLike(v.type)) return d + TextOf(v);
    int32_t bytes = v.type == vt::Long || v.type == vt::Time ? 4 : v.type == vt::Date ? 6 : v.type == vt::Boolean ? 1 : 8;
    if (v.type == vt::Undefined) bytes = 0;
    for (int32_t i = 0; i < bytes; ++i) d += std::to_string(v.payload[i]) + ",";
    return d;
}


// What a maker makes, described (and released).
std::string Made(MakeValue make) {
    TypedValue v = make();
    std::string d = Describe(v);
    DisposeValue(&v);
    return d;
}

class CallLines : public InterpFixture {
protected:
    ProcessRecord* process() { return CurrentProcessRecord(); }
    // Runs the lines (with a and b set first) and describes error, t, a,
    // seen and the declared d.
    std::string Outcome(const std::vector<std::string>& lines, MakeValue a, MakeValue b) {
        SetVar("a", a());
        SetVar("b", b());
        SetVar("t", Undefined());
        SetVar("seen", Undefined());
        SetVar("d", Real(0));
        FixType("d");
        int16_t error = RunLines(lines);
        LastError = 0;
        return "error " + std::to_string(error) + " t " + Describe(GetVar("t")) + " a " + Describe(GetVar("a")) +
               " seen " + Describe(GetVar("seen")) + " d " + Describe(GetVar("d"));
    }
};


TEST_F(CallLines, ACallGivesWhatItsParenthesizedFormGives) {
    // Each method's lines run decoded in one definition and from their
    // tokens in the other; the calling lines likewise.
    const std::vector<std::string> bodies[] = {
        {"$0:=$1+$2"},
        {"$0:=$1"},
        {"$0:=$2-$1*2"},
        {"$0:=$3"},
        {"$1:=$1+$2", "$0:=$1"},
        {"$0:=$1+$2", "$0:=$0+$0"},
        {"seen:=$1", "$2:=$1"},
        {"$0:=$1+\"x\""},
    };
    const char* const calls[] = {"(a;b)", "(a+1;b)", "(a;b;a)", "(a)", "(a*2;b-a)", ""};
    for (const auto& body : bodies) {
        for (const char* call : calls) {
            const std::vector<std::string> lines = {"t:=m:M" + std::string(call), "$l:=m:M" + std::string(call),
                                                    "t:=$l", "d:=m:M" + std::string(call)};
            for (const auto& start : kOperandStarts) {
                DefineMethods({{"M", body}});
                std::string decoded = Outcome(lines, start.first, start.second);
                std::string again = Outcome(lines, start.first, start.second);
                DefineMethods({{"M", Parenthesized(body)}});
                std::string tokens = Outcome(Parenthesized(lines), start.first, start.second);
                std::string which = body[0] + " called " + call + " with " + Made(start.first) + " " + Made(start.second);
                EXPECT_EQ(decoded, tokens) << which;
                EXPECT_EQ(again, tokens) << which << " (run again)";
            }
        }
    }
}

TEST_F(CallLines, ACallAsAStatementGivesWhatItsTokensGive) {
    // The statement's result is dropped; what the method did stays. With
    // its arguments in parentheses the call runs from its tokens.
    DefineMethods({{"Set", {"seen:=$1+$2", "$0:=seen"}}, {"Wrap", {"m:Set($1;$2)", "t:=seen"}}});
    for (const auto& start : kOperandStarts) {
        std::string statement = Outcome({"m:Set(a;b)", "m:Wrap(a+1;b)", "m:Set"}, start.first, start.second);
        std::string tokens = Outcome({"m:Set((a);(b))", "m:Wrap((a+1);(b))", "m:Set"}, start.first, start.second);
        EXPECT_EQ(statement, tokens) << Made(start.first);
    }
}

TEST_F(CallLines, AMethodChangedOrRemovedBetweenRunsOfTheSameLineIsLookedUpAgain) {
    // The same code handles run after each change of the method directory:
    // the decoded call finds what the tokens find.
    Handle decoded = Tokens("t:=m:Act(2)");
    Handle tokens = Tokens("t:=(m:Act(2))");
    auto run = [this](Handle code) {
        SetVar("t", Long(-1));
        ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
        int16_t error = LastError;
        LastError = 0;
        return "error " + std::to_string(error) + " t " + Describe(GetVar("t"));
    };
    struct Step {
        std::vector<TestMethod> methods;
        const char* expected;
        bool outsideGroups = false;
    };
    const Step steps[] = {
        {{{"Act", {"$0:=$1*10"}}}, "error 0 t 1:0,0,0,0,0,0,52,64,"},
        {{{"Act", {"$0:=$1+1"}}}, "error 0 t 1:0,0,0,0,0,0,8,64,"},
        {{{"Other", {"$0:=0"}}, {"Act", {"$0:=$1-1"}}}, "error 0 t 1:0,0,0,0,0,0,240,63,"},
        {{{"Other", {"$0:=0"}}}, nullptr},
        {{{"Act", {"$0:=$1"}, 3}}, nullptr, true},
        {{{"Act", {"$0:=$1*$1"}}}, "error 0 t 1:0,0,0,0,0,0,16,64,"},
    };
    for (const Step& step : steps) {
        DefineMethods(step.methods);
        UseTestPasswordSystem(step.outsideGroups);
        std::string first = run(decoded);
        std::string second = run(decoded);
        std::string expected = run(tokens);
        EXPECT_EQ(first, expected) << step.methods[0].name;
        EXPECT_EQ(second, expected) << step.methods[0].name;
        if (step.expected) EXPECT_EQ(first, step.expected);
        else EXPECT_NE(first.rfind("error 0 ", 0), 0u) << "a missing or forbidden method is an error";
    }
    UseTestPasswordSystem(false);
    DisposeCode(decoded);
    DisposeCode(tokens);
}

// One method entry of the open directory, its bytes.
std::vector<uint8_t> EntryBytes(int16_t index) {
    const uint8_t* entry = reinterpret_cast<const uint8_t*>(MethodTableAt(index));
    return std::vector<uint8_t>(entry, entry + kMethodEntrySize);
}

void RenameEntry(int16_t index, const std::string& name) {
    std::vector<uint8_t> n = PName(name);
    std::memset(MethodTableAt(index)->name, 0, sizeof MethodTableEntry::name);
    std::memcpy(MethodTableAt(index)->name, n.data(), n.size());
}

TEST_F(CallLines, AMethodDirectoryChangedInPlaceBetweenRunsOfTheSameLineIsLookedUpAgain) {
    // The directory keeps its handle and is edited where it lies, by each
    // path that does so; the same code handle runs before and after.
    auto run = [this](Handle code) {
        SetVar("t", Long(-1));
        ExecuteMethod(0, nullptr, nullptr, code, 1, nullptr, 0, 0, 0, 0, 0, -1, 0, nullptr);
        int16_t error = LastError;
        LastError = 0;
        return error != 0 ? "error " + std::to_string(error) : "t " + std::to_string(RealVar("t"));
    };
    InternationalTables& tables = GetInternationalTables();
    CollationTables& pair = tables.hasCustomPair ? tables.customPair : tables.defaultPair;
    std::vector<uint8_t> kept;
    struct Change {
        const char* what;
        std::vector<TestMethod> methods;
        const char* callee;
        std::function<void()> before, change;
        const char* first;
        const char* second;
    };
    const Change changes[] = {
        {"renamed", {{"Act", {"$0:=$1+1"}}, {"Other", {"$0:=$1+100"}}}, "Act", [] {},
         [] {
             RenameEntry(0, "Gone");
             RenameEntry(1, "Act");
         },
         "t 3.000000", "t 102.000000"},
        // Added as the method transfer adds one: the handle grown, the entry
        // written after the others, the count raised.
        {"added", {{"Other", {"$0:=$1+100"}}, {"Later", {"$0:=$1+7"}}}, "Later",
         [&] {
             kept = EntryBytes(1);
             TbxSetHandleSize(gStructure.methodDirectory, kMethodEntrySize);
             gStructure.methodCount = 1;
             NoteMethodDirectoryChanged();
         },
         [&] {
             TbxSetHandleSize(gStructure.methodDirectory, 2 * kMethodEntrySize);
             std::memcpy(TbxDeref(gStructure.methodDirectory) + kMethodEntrySize, kept.data(), kept.size());
             ++gStructure.methodCount;
             NoteMethodDirectoryChanged();
         },
         "error 43", "t 9.000000"},
        {"removed", {{"Act", {"$0:=$1+1"}}, {"Act", {"$0:=$1+100"}}}, "Act", [] {},
         [] {
             uint8_t* bytes = TbxDeref(gStructure.methodDirectory);
             std::memmove(bytes, bytes + kMethodEntrySize, kMethodEntrySize);
             TbxSetHandleSize(gStructure.methodDirectory, kMethodEntrySize);
             gStructure.methodCount = 1;
             NoteMethodDirectoryChanged();
         },
         "t 3.000000", "t 102.000000"},
        // The tables made to take 'x' for 'c' first (so that "Ax" is "Ac"),
        // then loaded again as at start-up.
        {"collation", {{"Ax", {"$0:=$1+100"}}, {"Ac", {"$0:=$1+1"}}}, "Ac",
         [&] {
             pair.map[uint8_t('x')] = pair.map[uint8_t('c')];
             pair.order[uint8_t('x')] = pair.order[uint8_t('c')];
             NoteMethodDirectoryChanged();
         },
         [] { LoadInternationalTables(); }, "t 102.000000", "t 3.000000"},
    };
    for (const Change& c : changes) {
        DefineMethods(c.methods);
        c.before();
        Handle decoded = Tokens(std::string("t:=m:") + c.callee + "(2)");
        EXPECT_EQ(run(decoded), c.first) << c.what;
        EXPECT_EQ(run(decoded), c.first) << c.what << ", run again";
        c.change();
        EXPECT_EQ(run(decoded), c.second) << c.what;
        Handle tokens = Tokens(std::string("t:=(m:") + c.callee + "(2))");
        EXPECT_EQ(run(tokens), c.second) << c.what << ", from the tokens";
        DisposeCode(decoded);
        DisposeCode(tokens);
    }
    LoadInternationalTables();
}

TEST_F(CallLines, TheTargetOfACallIsKeptWhileTheCalleeRunsManyOtherLines) {
    // The callee runs enough lines of its own to take the places the
    // interpreter keeps decoded lines in, the caller's among them.
    std::vector<std::string> many;
    for (int i = 1; i <= 1500; ++i) many.push_back("x" + std::to_string(i) + ":=" + std::to_string(i));
    many.push_back("$0:=$1+1");
    DefineMethods({{"Many", many}});
    EXPECT_EQ(RunLines({"$s:=0", "v:=0", "For($i;1;3)", "$s:=m:Many($s)", "v:=m:Many(v)", "End for", "total:=$s"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("total"), 3);
    EXPECT_DOUBLE_EQ(RealVar("v"), 3);
    EXPECT_DOUBLE_EQ(RealVar("x1500"), 1500);
}

TEST_F(CallLines, RecursionThroughDecodedCallsGivesEachCallItsOwnParameters) {
    DefineMethods({{"Fib", {"If ($1<2)", "$0:=$1", "Else", "$a:=m:Fib($1-1)", "$b:=m:Fib($1-2)", "$0:=$a+$b",
                            "End if"}},
                   {"Down", {"If ($1>0)", "$0:=m:Down($1-1)+$1", "Else", "$0:=0", "End if"}}});
    EXPECT_EQ(RunLines({"f:=m:Fib(12)", "d:=m:Down(40)"}), 0);
    EXPECT_DOUBLE_EQ(RealVar("f"), 144);
    EXPECT_DOUBLE_EQ(RealVar("d"), 820);
}

TEST_F(CallLines, CallsInALoopCarryNothingFromOneCallToTheNextAndLeaveNoHandleBehind) {
    // Calls with one and two arguments, with and without locals, nested in
    // an argument (run from tokens) and as a statement, turn after turn.
    DefineMethods({{"Two", {"$0:=$1+$2"}},
                   {"One", {"$0:=$1*2"}},
                   {"Local", {"$x:=$1", "$0:=$x+1"}},
                   {"Nested", {"$0:=m:Two($1;m:One($1))"}},
                   {"None", {"calls:=calls+1"}}});
    const std::vector<std::string> lines = {"sum:=0",           "calls:=0",        "$s:=0",
                                            "For($i;1;20)",     "$s:=m:Two($s;1)", "$t:=m:One($i)",
                                            "$u:=m:Local($i)",  "$v:=m:Nested($i)", "m:None",
                                            "sum:=sum+$t+$u+$v", "End for",         "s:=$s"};
    ASSERT_EQ(RunLines(lines), 0);
    int32_t handles = TbxLiveHandleCount();
    for (const auto& run : {lines, Parenthesized(lines)}) {
        SetVar("s", Undefined());
        ASSERT_EQ(RunLines(run), 0);
        EXPECT_EQ(TbxLiveHandleCount(), handles) << "nothing is kept once the method has returned";
        EXPECT_DOUBLE_EQ(RealVar("s"), 20);
        EXPECT_DOUBLE_EQ(RealVar("sum"), 420 + 230 + 630);
        EXPECT_DOUBLE_EQ(RealVar("calls"), 20);
    }
}

// The records of a called method's locals are handed on to the next
// locals made while an outer method runs: a record that held a text, a
// number or a longer name becomes another variable with nothing of the old
// one in it, in a different order of making, and none is left once the
// outermost method has returned.
TEST_F(CallLines, LocalsOfOneCallLeaveNothingInTheNextCallsLocals) {
    DefineMethods({{"Texts", {"$t:=\"a\"", "$longer_local_name:=$t+\"b\"", "$0:=$longer_local_name"}},
                   {"Numbers", {"$y:=$1*2", "$x:=$1", "$0:=$x+$y"}},
                   {"Mixed", {"$n:=$1", "$t:=\"c\"", "$0:=$t+m:Texts"}}});
    const std::vector<std::string> lines = {"out:=\"\"", "sum:=0", "For($i;1;6)", "out:=out+m:Texts",
                                            "sum:=sum+m:Numbers($i)", "out:=out+m:Mixed($i)", "End for"};
    ASSERT_EQ(RunLines(lines), 0);
    int32_t handles = TbxLiveHandleCount();
    ASSERT_EQ(RunLines(lines), 0);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    EXPECT_DOUBLE_EQ(RealVar("sum"), 3 * 21);
    TypedValue out = GetVar("out");
    std::string expected;
    for (int i = 0; i < 6; ++i) expected += "abcab";
    EXPECT_EQ(TextOf(out), expected);
}

// A method whose code cannot be read (missing, or cut short by damage) is an
// error naming the method, never run as an empty method whose caller goes
// on with a wrong result.
TEST_F(CallLines, AMethodWhoseCodeCannotBeReadIsAnError) {
    DefineMethods({{"Lost", {"$0:=7"}}});
    const int16_t missing = 999;
    std::memcpy(TbxDeref(gStructure.methodDirectory) + kMethodResourceOffset, &missing, 2);
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{"t:=m:Lost"}, {"m:Lost"}, {"t:=m:Lost(1)"}, {"t:=m:Lost((1))"}}) {
        SCOPED_TRACE(lines[0]);
        SetVar("t", Real(0));
        EXPECT_NE(RunLines(lines), 0);
        LastError = 0;
        EXPECT_DOUBLE_EQ(RealVar("t"), 0);
    }
    // The code resource is noted for the maintenance tools, in the
    // structure's resource file.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("qz-lost-code-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TbxCreateResFile((folder / "Calls.RSR").c_str());
    FSSpec structure{};
    TbxPathToFSSpec((folder / "Calls.QZB").c_str(), &structure);
    FSSpec* savedLocation = StructureFileLocation;
    StructureFileLocation = &structure;
    EXPECT_NE(RunLines({"m:Lost"}), 0);
    LastError = 0;
    std::vector<int32_t> noted;
    int32_t reports = 0;
    EXPECT_TRUE(ReadDamageRegister(MakeFourCharCode("RegS"), 1, &noted, &reports));
    EXPECT_EQ(noted, std::vector<int32_t>{int32_t(MakeFourCharCode("CCQZ"))});
    StructureFileLocation = savedLocation;
    std::filesystem::remove_all(folder);
}

TEST_F(CallLines, AnErrorInTheCalledMethodGoesToTheErrorMethodAsFromTokens) {
    DefineMethods({{"OnError", {"caught:=caught+ERROR"}},
                   {"Bad", {"$0:=1", "$0:=$1+\"x\"", "after:=$1"}},
                   {"Worse", {"$0:=m:Bad($1)+1", "later:=1"}}});
    ProcessRecord* p = process();
    auto outcome = [&](const std::vector<std::string>& lines) {
        p->ErrorMethodActive = 1;
        std::vector<uint8_t> n = PName("OnError");
        std::memcpy(p->ErrorMethodName, n.data(), n.size());
        for (const char* name : {"t", "u", "after", "later", "c"}) SetVar(name, Undefined());
        SetVar("caught", Real(0));
        int16_t error = RunLines(lines);
        LastError = 0;
        std::string d = "error " + std::to_string(error) + " active " + std::to_string(p->ErrorMethodActive);
        for (const char* name : {"t", "u", "after", "later", "c", "caught"}) d += std::string(" ") + name + " " + Describe(GetVar(name));
        return d;
    };
    const std::vector<std::string> lines = {"t:=m:Bad(5)", "u:=m:Worse(6)", "c:=3"};
    std::string decoded = outcome(lines);
    EXPECT_EQ(decoded, outcome(Parenthesized(lines)));
    EXPECT_DOUBLE_EQ(RealVar("caught"), 2 * 15) << decoded;
    EXPECT_DOUBLE_EQ(RealVar("after"), 6) << "the failed method went on";
    EXPECT_DOUBLE_EQ(RealVar("c"), 3);
    p->ErrorMethodActive = 0;
}

} // namespace
