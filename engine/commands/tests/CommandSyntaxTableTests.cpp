// Every named command through method text: each argument list its syntax
// graph allows (every alternative, each repetition once and twice, optional
// parameters left out and given) is typed, read by the tokenizer, shown
// again by the detokenizer and run by the interpreter up to the dispatcher,
// which must receive exactly those parameters; the same list with one
// argument too many is refused with error 24 as a statement, in an
// expression and nested in another command's call. A command without a
// graph takes no argument list at all.
//
// The expected outcome of a list comes from a model of the graph walk over
// the arguments' shapes (what each argument evaluates to, which reference it
// is, which operator), so a graph that cannot take what its lines promise,
// or an interpreter that reads a list differently, fails here.
#include "engine/lang/tests/MethodTextFixture.h"

#include "engine/lang/Commands.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/core/Arrays.h"
#include "engine/core/Variables.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCommandCount = 700;
constexpr int16_t kUndefinedName = 82; // takes any value: the probe of what an argument evaluates to
constexpr int16_t kAbsolute = 99;      // takes a number: the outer call of the nested form

// Stores a value (its handles passing) into the process variable.
void StoreNamed(const std::string& name, const TypedValue& value) {
    uint8_t designator[32] = {uint8_t(name.size())};
    std::memcpy(designator + 1, name.data(), name.size());
    StoreVariable(designator, &value);
}

// What reached the dispatcher: per call, the command and its items ("v" and
// the value's type, "t" a reference, "o" an operator, "c" the rest of the
// code). The items expected tell where the three entries of "c" stand.
struct Call {
    int16_t command;
    std::vector<std::string> items;
};
std::vector<Call> gCalls;
std::vector<std::string> gExpected;

void RecordCall(int16_t command, void** parameters, int16_t count) {
    Call call{command, {}};
    for (int16_t i = 0; i < count; ++i) {
        size_t at = call.items.size();
        if (at < gExpected.size() && gExpected[at] == "c") {
            call.items.push_back("c");
            i += 2;
            continue;
        }
        const uint8_t* p = static_cast<const uint8_t*>(parameters[i]);
        if (p[1] == 0) call.items.push_back("v" + std::to_string(p[0]));
        else if (p[0] == 0) call.items.push_back("o");
        else call.items.push_back("t");
    }
    // A function's value, so that a nested call has a number to pass on.
    if (CommandResultSlot && CommandResultSlot->type == vt::Undefined) interp::SetReal(CommandResultSlot, 0);
    gCalls.push_back(call);
}

// An argument as typed (and as the detokenizer shows it) with its shapes:
// what it evaluates to, the reference it is, the operator it is.
enum Target { kNoTarget, kVariableTarget, kFieldTarget, kTableTarget, kParameterTarget };
constexpr int kEvaluationFails = -1;
struct Argument {
    std::string text;
    Target target = kNoTarget;
    int op = -1;      // the operator code
    bool code = false; // read as the rest of the code only
    int type = kEvaluationFails; // filled by probing
};

std::vector<Argument> Arguments() {
    return {
        {"1"},
        {"\"a\""},
        {"!01/02/20!"},
        {"1=1"},
        {"\xA0" "01:00:00\xA0"},
        {"->v1"},
        {"v1", kVariableTarget},
        {"[People]Name", kFieldTarget},
        {"[People]", kTableTarget},
        {"$1", kParameterTarget},
        {"vBlob", kVariableTarget},
        {"vPicture", kVariableTarget},
        {"aTexts", kVariableTarget},
        {"aTexts{1}", kVariableTarget},
        {"*", kNoTarget, 3},
        {">", kNoTarget, 5},
        {"<", kNoTarget, 4},
        {">=", kNoTarget, 12},
        {"<=", kNoTarget, 11},
        {"#", kNoTarget, 7},
        {"\xCA&\xCA", kNoTarget, 8},
        {"\xCA|\xCA", kNoTarget, 9},
        {"=", kNoTarget, 6},
        {"\xB1", kNoTarget, 13},
        {"1+1", kNoTarget, -1, true},
    };
}

// The item a value of this type becomes for the kind, or "" when it does not
// fit (the interpreter's conversions).
std::string ValueItem(uint8_t kind, int type) {
    auto item = [](int t) { return "v" + std::to_string(t); };
    bool numeric = type == vt::Real || type == vt::Long || type == vt::EightByte;
    switch (kind) {
    case kNumberParameter: return type == vt::Time ? item(vt::Real) : numeric ? item(type) : "";
    case kRealParameter: return numeric || type == vt::Time ? item(vt::Real) : "";
    case kTextOrStringParameter: return type == vt::Text || type == vt::String ? item(type) : "";
    case kTextParameter: return type == vt::Text || type == vt::String ? item(vt::Text) : "";
    case kDateParameter: return type == vt::Date ? item(type) : "";
    case kBooleanParameter: return type == vt::Boolean ? item(type) : "";
    case kTimeParameter: return type == vt::Time ? item(type) : "";
    case kPointerParameter: return type == vt::Pointer ? item(type) : "";
    case kAnyValueParameter: return item(type);
    default: return type == vt::Undefined ? "" : item(type);
    }
}

bool TargetFits(uint8_t kind, Target t) {
    switch (kind) {
    case kVariableParameter: return t == kVariableTarget;
    case kFieldParameter: return t == kFieldTarget;
    case kVariableOrFieldParameter: return t == kVariableTarget || t == kFieldTarget;
    case kTableFieldParameter:
    case kAnyFieldParameter: return t == kFieldTarget || t == kTableTarget;
    case kTableParameter: return t == kTableTarget;
    case kMethodParameterToken: return t == kParameterTarget;
    case kVariableFieldOrParameter: return t != kNoTarget && t != kTableTarget;
    case kVariableOrParameter: return t == kVariableTarget || t == kParameterTarget;
    default: return false;
    }
}

bool OperatorFits(uint8_t kind, int op) {
    static const int kCodes[] = {3, 5, 4, 12, 11, 7, 8, 9, 6, 13};
    if (op < 0) return false;
    if (kind == kLastOperatorParameter) return op == 4 || op == 5;
    return op == kCodes[kind - kFirstOperatorParameter];
}

// The outcome of an argument list: 0 (the command runs with the items), -2
// (the list may go on), -3 (an argument fails to evaluate), or the error.
constexpr int kGoesOn = -2;
constexpr int kFailsToEvaluate = -3;
struct Outcome {
    int result = 0;
    std::vector<std::string> items;
    std::vector<int> route; // the node that took each argument
};

// The walk over the arguments, closed after the last one or not.
Outcome Walk(const CommandSyntax* syntax, const std::vector<Argument>& all, const std::vector<int>& args,
             bool closedAtEnd) {
    Outcome out;
    if (syntax->nodeCount <= 0) {
        out.result = 24;
        return out;
    }
    size_t at = 0;
    bool finished = false, listClosed = false;
    int node = 1;
    while (node >= 1 && node <= syntax->nodeCount) {
        const SyntaxNode& n = syntax->nodes[node - 1];
        bool ok = false, closed = false;
        if (n.kind == kEndOfList) {
            ok = node > 1;
            closed = ok;
        } else if (finished) {
            closed = true;
        } else if (at == args.size()) {
            out.result = kGoesOn;
            return out;
        } else {
            const Argument& a = all[size_t(args[at])];
            std::string item;
            if (n.kind == kRestOfCodeParameter) item = "c";
            else if (n.kind <= kDefinedValueParameter) {
                if (a.type == kEvaluationFails) {
                    out.result = kFailsToEvaluate;
                    return out;
                }
                item = ValueItem(n.kind, a.type);
            } else if (n.kind < kFirstOperatorParameter) item = TargetFits(n.kind, a.target) ? "t" : "";
            else item = OperatorFits(n.kind, a.op) ? "o" : "";
            if (!item.empty()) {
                ok = true;
                out.items.push_back(item);
                out.route.push_back(node);
                closed = n.kind == kRestOfCodeParameter || (at + 1 == args.size() && closedAtEnd);
                at = n.kind == kRestOfCodeParameter ? args.size() : at + 1;
                listClosed = closed;
            }
        }
        int next;
        if (ok) {
            if (n.transition == 1 && n.next == -1) next = node;
            else if (n.transition == 2 || n.transition == 3) next = n.secondNext;
            else next = n.next;
            if (closed) finished = true;
        } else if (n.alternative != -1) {
            next = n.alternative;
        } else if (n.optional) {
            next = n.transition == 3 ? node + 1 : n.transition == 2 ? n.secondNext : n.next;
            if (next == -1) {
                out.result = finished ? 0 : 59;
                return out;
            }
        } else if (n.transition == 3) {
            next = node + 1;
        } else if (n.transition == 1) {
            next = n.secondNext;
        } else if (n.transition == 2) {
            next = n.next;
        } else {
            out.result = 59;
            return out;
        }
        node = next;
    }
    out.result = listClosed ? 0 : 24;
    return out;
}

// Argument lists that together take every step of the graph: from the start
// to each node that takes an argument, between them (a repetition once and
// twice) and from each to the end. A list is kept when it takes a step no
// earlier one took; a list that may go on is explored once per pair of last
// nodes, since what may follow depends on where the walk stands.
struct Path {
    std::vector<int> args;
    Outcome outcome;
};

struct Exploration {
    std::set<std::pair<int, int>> steps;
    std::set<std::pair<int, int>> explored;
    std::vector<Path> paths;
};

void Explore(const CommandSyntax* syntax, const std::vector<Argument>& all, std::vector<int>& prefix,
             Exploration& e) {
    for (size_t i = 0; i < all.size(); ++i) {
        prefix.push_back(int(i));
        Outcome closed = Walk(syntax, all, prefix, true);
        if (closed.result == 0) {
            bool fresh = false;
            int from = 0;
            for (int node : closed.route) {
                fresh = e.steps.insert({from, node}).second || fresh;
                from = node;
            }
            fresh = e.steps.insert({from, -1}).second || fresh;
            if (fresh) e.paths.push_back({prefix, closed});
        }
        Outcome open = Walk(syntax, all, prefix, false);
        size_t n = open.route.size();
        if (open.result == kGoesOn && n > 0 &&
            e.explored.insert({n > 1 ? open.route[n - 2] : 0, open.route[n - 1]}).second)
            Explore(syntax, all, prefix, e);
        prefix.pop_back();
    }
}

class CommandSyntaxTable : public MethodTextTest {
protected:
    std::vector<Argument> arguments;
    void SetUp() override {
        MethodTextTest::SetUp();
        ResetCommandSyntax();
        gCalls.clear();
        gExpected.clear();
        SetBuiltinCommandHook(RecordCall);
        arguments = Arguments();
        ASSERT_EQ(Run("v1:=1"), 0);
        // A BLOB, a picture and a text array of two elements.
        for (uint8_t type : {uint8_t(vt::Blob), uint8_t(vt::Picture)}) {
            TypedValue value{};
            interp::SetDataValue(&value, type, 0, TbxNewHandle(0));
            StoreNamed(type == vt::Blob ? "vBlob" : "vPicture", value);
        }
        TypedValue array{};
        ASSERT_TRUE(DeclareArray(&array, vt::Text, 2, true, 0));
        StoreNamed("aTexts", array);
        // What each argument evaluates to, through a command that takes any value.
        for (Argument& a : arguments) {
            if (a.code) {
                a.type = vt::Real;
                continue;
            }
            gCalls.clear();
            if (Run(Name(kUndefinedName) + "(" + a.text + ")") == 0 && gCalls.size() == 1)
                a.type = std::stoi(gCalls[0].items.at(0).substr(1));
        }
        gCalls.clear();
    }
    void TearDown() override {
        SetBuiltinCommandHook(nullptr);
        ResetCommandSyntax();
        MethodTextTest::TearDown();
    }
    static std::string Name(int16_t n) { return Item(8, n); }
    int16_t Run(const std::string& line) { return RunLine(code, line); }
    std::string List(const std::vector<int>& args) const {
        std::string s;
        for (size_t i = 0; i < args.size(); ++i) s += (i ? ";" : "(") + arguments[size_t(args[i])].text;
        return args.empty() ? s : s + ")";
    }
};

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

TEST_F(CommandSyntaxTable, EveryCommandTakesWhatItsGraphAllowsAndNoArgumentMore) {
    ASSERT_TRUE(HasCommandSyntax());
    for (const Argument& a : arguments) {
        if (!a.code && a.op < 0 && a.target != kTableTarget && a.target != kParameterTarget) {
            ASSERT_NE(a.type, kEvaluationFails) << a.text;
        }
    }
    const std::set<int> pointerCommands = {252, 253, 278, 304, 308};
    int commands = 0, lists = 0, refusals = 0;
    for (int n = 1; n <= kCommandCount; ++n) {
        std::string name = Name(int16_t(n));
        if (name.empty() || n == 562 || n == 563) continue; // the two numbers that share a name
        const CommandSyntax* syntax = FindCommandSyntax(int16_t(n));
        ASSERT_NE(syntax, nullptr) << n;
        ++commands;
        std::vector<Path> paths;
        bool bare = syntax->nodeCount <= 0 || syntax->nodes[0].kind == kEndOfList;
        if (bare) paths.push_back({{}, {}});
        if (syntax->nodeCount > 0) {
            std::vector<int> prefix;
            Exploration e;
            Explore(syntax, arguments, prefix, e);
            paths.insert(paths.end(), e.paths.begin(), e.paths.end());
            // Written without its list, a command that needs one is refused.
            if (!bare) {
                EXPECT_EQ(Run(name), 1) << name;
            }
        }
        ASSERT_FALSE(paths.empty()) << name << " takes no argument list at all";
        for (const Path& path : paths) {
            std::string line = name + List(path.args);
            gExpected = path.outcome.items;
            gCalls.clear();
            TokenizeLine(code, line);
            EXPECT_EQ(Shown(), line) << "command " << n;
            EXPECT_EQ(Run(line), 0) << line;
            // A statement that begins with a command whose value is a pointer
            // may be an assignment through it: the command runs once to see.
            ASSERT_EQ(gCalls.size(), pointerCommands.count(n) ? 2u : 1u) << line;
            for (const Call& call : gCalls) {
                EXPECT_EQ(call.command, n) << line;
                EXPECT_EQ(Join(call.items), Join(path.outcome.items)) << line;
            }
            ++lists;
            // One argument more, of the first shape the graph has no room for.
            for (size_t extra = 0; extra < arguments.size(); ++extra) {
                std::vector<int> longer = path.args;
                longer.push_back(int(extra));
                if (arguments[extra].code || arguments[extra].type == kEvaluationFails) continue;
                if (syntax->nodeCount > 0 && Walk(syntax, arguments, longer, true).result != 24) continue;
                std::string list = List(longer);
                for (const std::string& form : {name + list, "v9:=" + name + list,
                                                "v9:=" + Name(kAbsolute) + "(" + name + list + ")"}) {
                    gCalls.clear();
                    EXPECT_EQ(Run(form), 24) << form;
                    EXPECT_TRUE(gCalls.empty()) << form;
                }
                ++refusals;
                break;
            }
        }
    }
    gExpected.clear();
    EXPECT_EQ(commands, 614);
    // The BLOB, list, resource, picture, text conversion and title commands:
    // each that takes parameters has a graph with nodes.
    const int16_t withParameters[] = {
        525, 526, 532, 533, 548, 549, 550, 551, 552, 553, 554, 555, 556, 557, 558, 559, 560, 534, 535, 536, 671, 692,
        682, 376, 377, 378, 379, 380, 381, 382, 624, 625, 626, 621, 383, 384, 385, 386, 387, 391, 629, 630, 631, 632,
        633, 287, 288, 497, 496, 498, 499, 500, 501, 502, 517, 503, 504, 505, 506, 507, 508, 538, 509, 510, 511, 512,
        513, 514, 515, 516, 564, 565, 566, 567, 463, 464, 519, 520, 460, 461, 462, 539, 356, 457, 700, 681, 680, 678,
        679, 357, 358, 359, 355, 601, 602};
    for (int16_t n : withParameters) {
        const CommandSyntax* syntax = FindCommandSyntax(n);
        ASSERT_NE(syntax, nullptr) << n;
        EXPECT_GT(syntax->nodeCount, 0) << n << " takes parameters but has no graph";
    }
    EXPECT_GT(lists, commands);
    EXPECT_GT(refusals, commands);
}

} // namespace
