/*
 * Checks how formula tokens become text and text becomes tokens, and also the bracket and command
 * checks, field references in a byte stream and a cancelled edit. Most formula tests build their
 * tokens in one shared handle, which the fixture allocates empty, Add extends and TearDown frees.
 * A test that wants a fresh formula must dispose of the current handle, or keep it elsewhere,
 * before assigning a new one.
 */
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/lang/Tokenizer.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/lang/text/FormulaText.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"
#include "TextFixture.h"

#include <vector>

namespace {

class FormulaText : public EngineText {
protected:
    Handle code = 0;
    void SetUp() override {
        EngineText::SetUp();
        code = TbxNewHandleClear(kEmptyFormulaSize);
    }
    // Disposes of whatever handle code holds by then, which need not be the one SetUp made, and
    // clears the test tables before the base fixture is torn down.
    void TearDown() override {
        TbxDisposeHandle(code);
        SetTestTables({});
        EngineText::TearDown();
    }
    void Add(CodeToken token) {
        int32_t before = CodeByteCount(code);
        AppendToken(code, &token);
        ASSERT_GT(CodeByteCount(code), before);
    }
    // An operator keeps its number in op.code, cut to eight bits; other kinds use the 16-bit
    // number, so Kind(13, -1) can carry a negative one. The token starts zeroed, so whatever a
    // test doesn't set is 0.
    static CodeToken Kind(uint8_t kind, int16_t number = 0) {
        CodeToken token{};
        token.kind = kind;
        if (kind == kOperatorToken) token.op.code = uint8_t(number);
        else token.number = number;
        return token;
    }
    static CodeToken Long(int32_t value) {
        CodeToken token = Kind(2);
        token.constant.subtype = kLongConstant;
        token.constant.integer = value;
        return token;
    }
    // A path step is a field number in the subtable reached so far, and levels counts the steps.
    // The path has to fit the token's own array, because the loop copies all of it.
    static CodeToken Field(int16_t table, int16_t field, std::vector<int16_t> path = {}) {
        CodeToken token = Kind(3);
        token.field.table = table;
        token.field.field = field;
        token.field.levels = int16_t(path.size());
        for (size_t i = 0; i < path.size(); ++i) token.field.path[i] = path[i];
        return token;
    }
    static std::string Text(const CodeToken& token, int16_t* style = nullptr, int16_t* tokenClass = nullptr) {
        uint8_t out[256];
        TokenToText(0, &token, out, 256, tokenClass, style);
        return Str(out);
    }
    static std::string Message(int16_t item) {
        uint8_t out[256];
        GetIndexedString(out, kFormulaCheckList, item);
        return Str(out);
    }
    std::string Check(bool flag = false) {
        uint8_t out[256];
        CheckFormulaBrackets(code, flag, out);
        return Str(out);
    }
};

TEST_F(FormulaText, TokensAsTextWithTheirStyles) {
    int16_t style = -1, tokenClass = -1;
    EXPECT_EQ(Text(Long(5), &style), "0x0005");
    EXPECT_EQ(style, 0);
    EXPECT_EQ(Text(Kind(0, 0)), "+");
    EXPECT_EQ(Text(Kind(0, 8)), "\xCA&\xCA") << "spaced between non-breaking spaces";
    EXPECT_EQ(Text(Kind(4)), "(");
    EXPECT_EQ(Text(Kind(16), &style, &tokenClass), "If");
    EXPECT_EQ(style, 6);
    EXPECT_EQ(tokenClass, 1);
    EXPECT_EQ(Text(Kind(32)), "Until");
    EXPECT_EQ(Text(Kind(13, 2), &style), "$2");
    EXPECT_EQ(style, 11);
    EXPECT_EQ(Text(Kind(13, -1)), "$");
    CodeToken eight = Kind(2);
    eight.constant.subtype = kEightByteConstant;
    eight.constant.eightByte = 12345678901LL;
    EXPECT_EQ(Text(eight), "12345678901");
    CodeToken time = Kind(2);
    time.constant.subtype = kTimeConstant;
    time.constant.integer = 3725;
    // 3725 seconds are 1 * 3600 + 2 * 60 + 5. The literal is split after \xA0 because a hex escape
    // would otherwise take in the digits that follow.
    EXPECT_EQ(Text(time), "\xA0" "01:02:05\xA0");
    CodeToken variable = Kind(26);
    variable.name[0] = 1;
    variable.name[1] = 'x';
    EXPECT_EQ(Text(variable, &style), "$x");
    EXPECT_EQ(style, 10);
}

TEST_F(FormulaText, FieldReferences) {
    SetTestTables({{"People", {{"Name", 0, 0, 0}, {"Kids", 7, 0, 0}}}, {"Kids", {{"Age", 9, 0, 0}}}});
    // The subtable field of People holds the Kids definition.
    Handle kids = GetTableDefinition(2);
    // The link to the subtable is a 4-byte handle at offset 40 of the field descriptor; the path
    // step in Kids'Age depends on it.
    std::memcpy(FieldDescriptorOf(GetTableDefinition(1), 2) + 40, &kids, 4);
    int16_t style = -1;
    EXPECT_EQ(Text(Field(1, 1), &style), "[People]Name");
    EXPECT_EQ(style, 1);
    EXPECT_EQ(Text(Field(1, 2, {1})), "[People]Kids'Age");
    // Two tables exist and People has two fields, so table 3, table -1 and field 3 can't be
    // resolved: the text is empty and the style is 2 instead of 1.
    EXPECT_EQ(Text(Field(3, 1), &style), "") << "a deleted table";
    EXPECT_EQ(style, 2);
    EXPECT_EQ(Text(Field(-1, 1), &style), "");
    EXPECT_EQ(style, 2);
    EXPECT_EQ(Text(Field(1, 3), &style), "");
    EXPECT_EQ(style, 2);
    // Field 0 is the table itself, shown by its bracketed name so that it
    // reads back as the same reference.
    EXPECT_EQ(Text(Field(1, 0), &style), "[People]");
    EXPECT_EQ(style, 1);
    uint8_t out[256];
    CodeToken own = Field(0, 1);
    TokenToText(GetTableDefinition(1), &own, out, 256, nullptr, nullptr);
    EXPECT_EQ(Str(out), "Name");
    // A token made for a field shows as the field's full name.
    CodeToken made;
    MakeFieldToken(GetTableDefinition(1), 1, &made);
    EXPECT_EQ(Text(made), "[People]Name");
    GetFieldFullName(GetTableDefinition(1), 1, out);
    EXPECT_EQ(Str(out), "[People]Name");
    GetFieldFullName(GetTableDefinition(1), 0, out);
    EXPECT_EQ(Str(out), "[People]") << "the table alone";

    BufferByteStream stream;
    int16_t path[5] = {1, 1, 1, 1, 1};
    EXPECT_EQ(WriteFieldReference(&stream, 1, 2, 1, path), 0);
    EXPECT_EQ(WriteFieldReference(&stream, 1, 1, 6, path), 0);
    // Both references are written before the rewind, so the reads take them in order. The first
    // goes from field 2 of People one step to field 1 of Kids, which is why the table read back is
    // kids and not People.
    stream.position = 0;
    Handle table = 0;
    int16_t field = 0;
    EXPECT_EQ(ReadFieldReference(&stream, &table, &field), 0);
    EXPECT_EQ(table, kids);
    EXPECT_EQ(field, 1);
    EXPECT_EQ(ReadFieldReference(&stream, &table, &field), -1) << "six path steps";
}

TEST_F(FormulaText, SafeCommandsOnly) {
    Add(Kind(1, 90));
    Add(Kind(4));
    Add(Long(5));
    Add(Kind(5));
    EXPECT_TRUE(FormulaUsesOnlySafeCommands(code));
    // Keeps the first formula's handle, since code is about to be replaced and TearDown frees only
    // what code holds at the end.
    Handle plain = code;
    code = TbxNewHandleClear(kEmptyFormulaSize);
    Add(Kind(1, 26));
    EXPECT_FALSE(FormulaUsesOnlySafeCommands(code)) << "not on the list";
    for (uint8_t kind : {7, 16, 11}) {
        TbxDisposeHandle(code);
        code = TbxNewHandleClear(kEmptyFormulaSize);
        Add(Kind(1, 90));
        Add(Kind(kind));
        EXPECT_FALSE(FormulaUsesOnlySafeCommands(code)) << int(kind);
    }
    TbxDisposeHandle(plain);
    // The loop's last formula, command 90 and a token of kind 11, is still in code. Starting from
    // -1 shows that the call itself wrote the 0.
    int16_t none = -1;
    EXPECT_TRUE(FormulaCallsCommand(code, 90, &none));
    EXPECT_EQ(none, 0);
    EXPECT_FALSE(FormulaCallsCommand(code, 91, &none));
}

TEST_F(FormulaText, BracketMessages) {
    EXPECT_EQ(Check(), "");
    Add(Kind(5));
    Add(Kind(4));
    EXPECT_EQ(Check(), Message(3)) << "the closing one came first";
    TbxDisposeHandle(code);
    code = TbxNewHandleClear(kEmptyFormulaSize);
    Add(Kind(4));
    Add(Kind(24));
    EXPECT_EQ(Check(), Message(4));
    Add(Kind(5));
    EXPECT_EQ(Check(), Message(2));
    // The brackets now run 4, 24, 5, 25, two pairs that overlap instead of nesting, and the check
    // still accepts them.
    Add(Kind(25));
    Add(Kind(7));
    EXPECT_EQ(Check(), "") << "an assignment only with the flag";
    EXPECT_EQ(Check(true), Message(9));
    Add(Kind(14));
    // Kinds 7 and 14 are both present now. With the flag the message for 7 wins; without it 7 is
    // accepted and the one for 14 shows, until the kind 27 added below takes precedence.
    EXPECT_EQ(Check(true), Message(9));
    EXPECT_EQ(Check(false), Message(10));
    Add(Kind(27));
    EXPECT_EQ(Check(), Message(8));
}

TEST_F(FormulaText, CancelledEditLeavesTheFormula) {
    Add(Kind(1, 90));
    Add(Long(7));
    int32_t size = TbxGetHandleSize(code);
    // The bytes are copied out so that a change made in place shows; formula is a separate
    // variable so that a swapped handle would show too.
    std::vector<uint8_t> before(TbxDeref(code), TbxDeref(code) + size);
    Handle formula = code;
    EXPECT_FALSE(EditFormula(1, &formula, 0));
    EXPECT_EQ(formula, code);
    ASSERT_EQ(TbxGetHandleSize(code), size);
    EXPECT_EQ(std::memcmp(TbxDeref(code), before.data(), size_t(size)), 0);
    Handle none = 0;
    EXPECT_FALSE(EditFormula(0, &none, 0));
    EXPECT_EQ(none, 0u) << "a formula made for the edit goes again";
}

TEST_F(FormulaText, TextsAndLines) {
    Handle tokens = 0;
    TokenizeFormulaText(0, reinterpret_cast<const uint8_t*>("1+2"), 3, &tokens);
    ASSERT_NE(tokens, 0u);
    // Each constant takes 14 bytes and the operator 4; the handle is 20 bytes longer than its
    // tokens.
    EXPECT_EQ(CodeByteCount(tokens), 14 + 4 + 14);
    EXPECT_EQ(TbxGetHandleSize(tokens), CodeByteCount(tokens) + 20);
    Handle text = 0;
    int32_t length = -1;
    FormulaTokensToText(0, tokens, &text, &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(text)), 3), "1+2");
    TbxDisposeHandle(text);
    TbxDisposeHandle(tokens);
    // The text splits at each '\r' into three lines, returned as an array of 4-byte handles. The
    // caller owns both levels and needs the array to reach the lines, so it goes last.
    Handle lines = TokenizeTextLines(0, reinterpret_cast<const uint8_t*>("a\rb\rc"), 5);
    ASSERT_EQ(TbxGetHandleSize(lines), 12);
    for (int i = 0; i < 3; ++i) {
        Handle line;
        std::memcpy(&line, TbxDeref(lines) + 4 * i, 4);
        EXPECT_EQ(TbxGetHandleSize(line), CodeByteCount(line) + 20);
        EXPECT_EQ(TbxDerefAs<int16_t>(line)[7], 350) << "the rectangle's right";
        TbxDisposeHandle(line);
    }
    TbxDisposeHandle(lines);
    lines = TokenizeTextLines(0, nullptr, 0);
    EXPECT_EQ(TbxGetHandleSize(lines), 4) << "an empty text gives one entry";
    Handle line;
    std::memcpy(&line, TbxDeref(lines), 4);
    TbxDisposeHandle(line);
    TbxDisposeHandle(lines);
}

} // namespace
