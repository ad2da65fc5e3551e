// The shipped vocabulary through the tokenizer and the detokenizer: every
// command name reads as its number (through the sorted list and one name
// after another), every keyword and symbol as the token it stands for. The
// argument lists of every command are read and run in the command tests
// (CommandSyntaxTableTests.cpp).
#include "engine/lang/tests/MethodTextFixture.h"

#include <string>
#include <vector>

namespace {

constexpr int kCommandCount = 700;

class CommandVocabulary : public MethodTextTest {
protected:
    std::vector<CodeToken> Tokens(const std::string& text) {
        TokenizeLine(code, text);
        std::vector<CodeToken> out;
        CodeToken t;
        int32_t position = 0;
        while (ReadToken(code, &t, &position) != kEndToken) out.push_back(t);
        return out;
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

} // namespace
