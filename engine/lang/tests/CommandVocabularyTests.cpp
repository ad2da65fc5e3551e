// The shipped vocabulary through the tokenizer, the detokenizer and the
// interpreter: every command name reads as its number (through the sorted
// list and one name after another), every keyword and symbol as the token it
// stands for, and every command that has a syntax graph, written with
// arguments its graph takes, shows as the very text it was typed as and
// reaches the dispatcher with the items its graph promises. Graphs added
// later are covered as they come.
#include "engine/app/TextTables.h"
#include "engine/lang/commands/Commands.h"
#include "engine/app/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/lang/commands/Commands.h"
#include "engine/lang/commands/Placeholders.h"
#include "engine/lang/interp/CommandSyntax.h"
#include "engine/lang/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/tests/TextFixture.h"

#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCommandCount = 700;

// The calls that reached the dispatcher: the command and, per item, "v" and
// the value's type, "t" a target, "o" an operator, "c" the rest of the code.
struct Call {
    int16_t command;
    std::vector<std::string> items;
};
std::vector<Call> gCalls;
// The kinds the graph of the command being checked promises, in order.
std::vector<uint8_t> gPromised;

void RecordCall(int16_t command, void** parameters, int16_t count) {
    Call call{command, {}};
    for (int16_t i = 0; i < count; ++i) {
        if (size_t(call.items.size()) < gPromised.size() && gPromised[call.items.size()] == kRestOfCodeParameter) {
            call.items.push_back("c");
            i += 2;
            continue;
        }
        const uint8_t* p = static_cast<const uint8_t*>(parameters[i]);
        if (p[1] == 0) call.items.push_back("v" + std::to_string(p[0]));
        else if (p[0] == 0) call.items.push_back("o");
        else call.items.push_back("t");
    }
    gCalls.push_back(call);
}

// The item a kind of the graph promises, and the value types it admits.
bool Fits(uint8_t kind, const std::string& item) {
    if (kind >= kFirstOperatorParameter && kind <= kLastOperatorParameter) return item == "o";
    if (kind == kRestOfCodeParameter) return item == "c";
    if (kind > kDefinedValueParameter) return item == "t";
    if (item.empty() || item[0] != 'v') return false;
    int type = std::stoi(item.substr(1));
    switch (kind) {
    case kNumberParameter: return type == vt::Real || type == vt::Long || type == vt::EightByte;
    case kRealParameter: return type == vt::Real;
    case kTextOrStringParameter: return type == vt::Text || type == vt::String;
    case kTextParameter: return type == vt::Text;
    case kDateParameter: return type == vt::Date;
    case kBooleanParameter: return type == vt::Boolean;
    case kTimeParameter: return type == vt::Time;
    case kPointerParameter: return type == vt::Pointer;
    default: return type != vt::Undefined;
    }
}

class CommandVocabulary : public EngineText {
protected:
    Handle code = 0;
    void SetUp() override {
        EngineText::SetUp();
        // The engine's own conversion, which brings the graphs to host order.
        TbxSetResFileFlipProc(file, FlipEngineFileResource);
        LoadTextTables();
        MakeIdleTestProcesses(1);
        CurrentProcessRecord()->noYield = 1;
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}}}});
        ResetCommandSyntax();
        gCalls.clear();
        SetBuiltinCommandHook(RecordCall);
        code = TbxNewHandleClear(kNewCodeSize);
    }
    void TearDown() override {
        TbxDisposeHandle(code);
        SetBuiltinCommandHook(nullptr);
        ResetCommandSyntax();
        ResetCommandNameIndex();
        SetTestTables({});
        ClearTestProcesses();
        LastError = 0;
        EngineText::TearDown();
    }
    std::vector<CodeToken> Tokens(const std::string& text) {
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        TokenizeFormula(0, code, h, int32_t(text.size()), 1);
        TbxDisposeHandle(h);
        std::vector<CodeToken> out;
        CodeToken t;
        int32_t position = 0;
        while (ReadToken(code, &t, &position) != kEndToken) out.push_back(t);
        return out;
    }
    std::string Shown() {
        Handle text = 0;
        DetokenizeCode(0, code, &text, -1, nullptr, nullptr);
        std::string s(reinterpret_cast<char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
        TbxDisposeHandle(text);
        return s;
    }
    static std::string Item(int16_t list, int16_t n) {
        uint8_t s[256];
        GetIndexedString(s, list, n);
        return Str(s);
    }
};

// The number a name reads as: the two pairs that share a name read as the
// lower number.
int Expected(int n) { return n == 562 ? 546 : n == 563 ? 545 : n; }

TEST_F(CommandVocabulary, EveryNameReadsAsItsNumber) {
    int named = 0;
    for (int n = 1; n <= kCommandCount; ++n) {
        std::string name = Item(8, int16_t(n));
        if (name.empty()) continue;
        ++named;
        EXPECT_EQ(FindCommandByName(P(name)), Expected(n)) << name;
        std::vector<CodeToken> t = Tokens(name);
        ASSERT_EQ(t.size(), 1u) << name;
        EXPECT_EQ(t[0].kind, kCommandToken) << name;
        EXPECT_EQ(t[0].number, Expected(n)) << name;
        // The wildcard inside the name: one name after another.
        std::string pattern = name.substr(0, 1) + "@" + name.substr(1);
        EXPECT_EQ(FindCommandByName(P(pattern)), Expected(n)) << pattern;
    }
    EXPECT_EQ(named, 616);
    // Stored code holding the higher numbers shows their shared names.
    for (int n : {562, 563}) {
        Tokens("a");
        CodeToken command{};
        command.kind = kCommandToken;
        command.number = int16_t(n);
        SetCodeByteCount(code, 0);
        AppendToken(code, &command);
        EXPECT_EQ(Shown(), Item(8, int16_t(n)));
    }
}

TEST_F(CommandVocabulary, KeywordsAndSymbolsReadAsTheirTokens) {
    const int keywordKinds[12] = {kIfToken,      kElseToken,       kEndIfToken,   kWhileToken,
                                  kEndWhileToken, kCaseToken,      kCaseBranchToken, kEndCaseToken,
                                  kForToken,     kEndForToken,     kRepeatToken,  kUntilToken};
    for (int16_t k = 1; k <= 12; ++k) {
        std::vector<CodeToken> t = Tokens(Item(34, k));
        ASSERT_EQ(t.size(), 1u) << Item(34, k);
        EXPECT_EQ(t[0].kind, keywordKinds[k - 1]) << Item(34, k);
    }
    // The operators: items 16-31, 35, 36 and 40-46 of 'STR#' 104, items 1-7
    // of 'STR#' 404; each alone, and between two names as code shows it.
    const struct {
        int16_t list, item;
        int code;
    } operators[] = {{104, 16, 0},  {104, 17, 1},  {104, 18, 3},  {104, 19, 2},  {104, 20, 10}, {104, 21, 4},
                     {104, 22, 5},  {104, 23, 6},  {104, 24, 13}, {104, 25, 7},  {104, 26, 8},  {104, 27, 9},
                     {104, 28, 11}, {104, 29, 12}, {104, 30, 14}, {104, 31, 15}, {104, 35, 16}, {104, 36, 17},
                     {104, 40, 18}, {104, 41, 19}, {104, 42, 20}, {104, 43, 21}, {104, 44, 22}, {104, 45, 23},
                     {104, 46, 24}, {404, 1, 18},  {404, 2, 19},  {404, 3, 20},  {404, 4, 21},  {404, 5, 22},
                     {404, 6, 23},  {404, 7, 24}};
    for (const auto& op : operators) {
        std::string symbol = Item(op.list, op.item);
        std::vector<CodeToken> t = Tokens(symbol);
        ASSERT_EQ(t.size(), 1u) << op.list << " " << op.item;
        EXPECT_EQ(t[0].kind, kOperatorToken) << symbol;
        EXPECT_EQ(t[0].op.code, op.code) << symbol;
        if (op.code == 19) continue; // "~" is a name character's neighbour: it follows no name
        t = Tokens("a" + symbol + "b");
        ASSERT_EQ(t.size(), 3u) << "a" << symbol << "b";
        EXPECT_EQ(t[1].op.code, op.code) << "a" << symbol << "b";
        std::string shown = Shown();
        t = Tokens(shown);
        ASSERT_EQ(t.size(), 3u) << shown;
        EXPECT_EQ(t[1].op.code, op.code) << shown;
    }
    // The marks, the brackets and the delimiters, each in a piece of code.
    auto item = [](int16_t list, int16_t n) { return Item(list, n); };
    const struct {
        std::string text;
        std::vector<int> kinds;
    } marks[] = {
        {"a" + item(104, 1) + "b", {kVariableToken, kSeparatorToken, kVariableToken}},
        {item(104, 2) + "People" + item(104, 3) + "Name", {kFieldToken}},
        {item(104, 4) + "01/02/20" + item(104, 4), {kConstantToken}},
        {item(104, 5) + "a" + item(104, 5), {kConstantToken}},
        {item(104, 2) + "People" + item(104, 3) + "Name" + item(104, 6) + "x", {kUnresolvedToken}},
        {item(104, 7) + "a" + item(104, 8), {kOpenParenToken, kVariableToken, kCloseParenToken}},
        {"a" + item(104, 9) + "1" + item(104, 10), {kVariableToken, kOpenBraceToken, kConstantToken, kCloseBraceToken}},
        {"a" + item(104, 11) + "b", {kVariableToken, kCommentToken}},
        {item(104, 12) + "a", {kLocalToken}},
        {item(104, 13) + std::string(32, 'v') + item(104, 13), {kUnresolvedToken}},
        {item(104, 14) + "a", {kComputedNameToken, kVariableToken}},
        {"a" + item(104, 15) + "b", {kVariableToken, kAssignToken, kVariableToken}},
        {"a" + item(104, 32), {kVariableToken, kDereferenceToken}},
        {"a" + item(104, 33) + "1" + item(104, 34), {kVariableToken, kOpenCharIndexToken, kConstantToken, kCloseCharIndexToken}},
        {item(104, 37) + "01:00:00" + item(104, 37), {kConstantToken}},
        {item(104, 38) + "k3" + item(104, 1) + "4" + item(104, 38), {kNamedConstantToken}},
        {item(104, 39) + "a", {kInterprocessToken}},
        {item(404, 8) + "a", {kDereferenceToken, kVariableToken}},
    };
    for (const auto& mark : marks) {
        std::vector<CodeToken> t = Tokens(mark.text);
        std::vector<int> kinds;
        for (const CodeToken& token : t) kinds.push_back(token.kind);
        EXPECT_EQ(kinds, mark.kinds) << mark.text;
    }
    std::vector<CodeToken> t = Tokens(item(104, 4) + "01/02/20" + item(104, 4));
    EXPECT_EQ(t[0].constant.subtype, kDateConstant);
    t = Tokens(item(104, 37) + "01:00:00" + item(104, 37));
    EXPECT_EQ(t[0].constant.subtype, kTimeConstant);
    EXPECT_EQ(int32_t(t[0].constant.integer), 3600);
}

// The arguments of a command's line: along the graph from node 1, one
// argument per node that reads one, a repetition read once, optional
// parameters left out, a first node that ends the list passed by.
std::vector<uint8_t> PromisedKinds(const CommandSyntax* syntax) {
    std::vector<uint8_t> kinds;
    std::set<int> seen;
    int node = 1;
    while (node >= 1 && node <= syntax->nodeCount && seen.insert(node).second) {
        const SyntaxNode& n = syntax->nodes[node - 1];
        if (n.kind == kEndOfList) {
            if (node == 1 && n.alternative != -1) {
                node = n.alternative;
                continue;
            }
            break;
        }
        if (n.optional && !kinds.empty()) break;
        kinds.push_back(n.kind);
        if (n.transition == 1 && n.next == -1) node = n.secondNext;
        else if (n.transition == 2 || n.transition == 3) node = n.secondNext;
        else node = n.next;
    }
    return kinds;
}

// An argument of the kind, written as the detokenizer shows it.
std::string Argument(uint8_t kind, int position) {
    static const char* const kOperators[] = {"*", ">", "<", ">=", "<=", "#", "\xCA&\xCA", "\xCA|\xCA", "=", "\xB1", "<"};
    switch (kind) {
    case kTextOrStringParameter:
    case kTextParameter: return "\"a\"";
    case kDateParameter: return "!01/02/20!";
    case kBooleanParameter: return "1=1";
    case kTimeParameter: return "\xA0" "01:00:00\xA0";
    case kPointerParameter: return "->p" + std::to_string(position);
    case kFieldParameter:
    case kTableFieldParameter:
    case kAnyFieldParameter: return "[People]Name";
    case kTableParameter: return "[People]";
    case kMethodParameterToken: return "$1";
    case kRestOfCodeParameter: return "1+1";
    default:
        if (kind >= kFirstOperatorParameter && kind <= kLastOperatorParameter)
            return kOperators[kind - kFirstOperatorParameter];
        if (kind > kDefinedValueParameter) return "v" + std::to_string(position);
        return "1";
    }
}

TEST_F(CommandVocabulary, EveryGraphedCommandReadsShowsAndRuns) {
    ASSERT_TRUE(HasCommandSyntax());
    int checked = 0;
    for (int n = 1; n <= kCommandCount; ++n) {
        const CommandSyntax* syntax = FindCommandSyntax(int16_t(n));
        ASSERT_NE(syntax, nullptr) << n;
        if (syntax->nodeCount <= 0) continue;
        gPromised = PromisedKinds(syntax);
        std::string line = Item(8, int16_t(n));
        for (size_t i = 0; i < gPromised.size(); ++i)
            line += (i ? Item(104, 1) : Item(104, 7)) + Argument(gPromised[i], int(i + 1));
        if (!gPromised.empty()) line += Item(104, 8);
        Tokens(line);
        EXPECT_EQ(Shown(), line) << "command " << n;
        gCalls.clear();
        TypedValue result;
        LastError = 0;
        ExecuteMethod(0, nullptr, nullptr, code, 1, &result, 0, 0, 0, 0, 0, -1, 0, nullptr);
        EXPECT_EQ(LastError, 0) << line;
        LastError = 0;
        ASSERT_EQ(gCalls.size(), 1u) << line;
        EXPECT_EQ(gCalls[0].command, Expected(n)) << line;
        ASSERT_EQ(gCalls[0].items.size(), gPromised.size()) << line;
        for (size_t i = 0; i < gPromised.size(); ++i)
            EXPECT_TRUE(Fits(gPromised[i], gCalls[0].items[i]))
                << line << ": item " << i + 1 << " is " << gCalls[0].items[i] << ", kind " << int(gPromised[i]);
        ++checked;
    }
    gPromised.clear();
    EXPECT_GE(checked, 77);
}

} // namespace
