// Tokenized code: the record sizes, the readers' limits, the real ring, the
// writers' failures, the older layout and the validation codes.
#include "engine/lang/TokenizedCode.h"

#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/Errors.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Exercises the records that make up tokenized code, stored in one handle behind a header. Tests
// build CodeToken values with the small makers, append them, and walk the result with a position
// that counts bytes after the header. ReadToken copies a record out, while PeekToken hands back a
// pointer. Shapes the writers refuse to produce are poked into the handle byte by byte, with the
// byte count set by hand.
class TokenizedCode : public ::testing::Test {
protected:
    Handle code = 0;
    void SetUp() override {
        ResetTokenRing();
        // Cleared memory makes the byte count 0, so each test begins with empty code.
        code = TbxNewHandleClear(kNewCodeSize);
    }
    void TearDown() override {
        // Comes first so that a test that stopped early does not leave the rest of the clean-up
        // with failing allocations.
        TbxClearAllocationFailures();
        if (code) TbxDisposeHandle(code);
        SetTestTables({});
        ResetErrorReporting();
        ClearTestProcesses();
    }
    void Add(const CodeToken& token) { AppendToken(code, &token); }
    // Starts from an all-zero token; the caller fills in the payload that the kind uses.
    static CodeToken Kind(uint8_t kind) {
        CodeToken token{};
        token.kind = kind;
        return token;
    }
    static CodeToken String(const std::string& text) {
        CodeToken token = Kind(kConstantToken);
        token.constant.subtype = kStringConstant;
        // Length byte first, no terminator. The length is not checked here, so the text must fit
        // the token's array; the longest used is 72 characters.
        token.constant.text[0] = uint8_t(text.size());
        std::memcpy(token.constant.text + 1, text.data(), text.size());
        return token;
    }
    static CodeToken Real(double value) {
        CodeToken token = Kind(kConstantToken);
        token.constant.subtype = kRealConstant;
        token.constant.real = value;
        return token;
    }
    static CodeToken Field(int16_t table, int16_t field, std::vector<int16_t> path = {}) {
        CodeToken token = Kind(kFieldToken);
        token.field.table = table;
        token.field.field = field;
        // The path lists the fields followed below the first one, and its last entry is the field
        // finally meant. An empty path means a field of the table itself.
        token.field.levels = int16_t(path.size());
        for (size_t i = 0; i < path.size(); ++i) token.field.path[i] = path[i];
        return token;
    }
    // The sizes the tokens of the code take, in order.
    std::vector<int32_t> Sizes() {
        std::vector<int32_t> sizes;
        CodeToken token;
        int32_t position = 0, before = 0;
        while (ReadToken(code, &token, &position) != kEndToken) {
            // The reader moves the position past the whole record, padding included, so the
            // difference is the stored size. The end token is not listed.
            sizes.push_back(position - before);
            before = position;
        }
        return sizes;
    }
    // A structure with a chain of subtables six deep: table 1's field 1
    // leads to level 1, whose field 1 leads to level 2, and so on.
    static void MakeDeepStructure() {
        SetTestTables({{"Top", {{"Sub", kFieldSubtableType, 0, 0}, {"Name", kFieldAlpha, 0, 0}}}});
        Handle owner = GetTableDefinition(1);
        for (int level = 1; level <= 6; ++level) {
            Handle sub = NewTestDefinition({{"Next", kFieldSubtableType, 0, 0}, {"Value", kFieldLong, 0, 0}});
            // Links into field 1 of the current owner and then steps down. The sixth level
            // matters: a path of six entries then leads to a real field, so only the limit on
            // levels can reject it.
            LinkTestSubtable(owner, 1, sub);
            owner = sub;
        }
    }
};

TEST_F(TokenizedCode, EmptyCodeReadsAsOneEndToken) {
    CodeToken token;
    // A kind no reader would return, so the check below proves that the end token was written.
    token.kind = 99;
    int32_t position = 0;
    EXPECT_EQ(ReadToken(code, &token, &position), kEndToken);
    EXPECT_EQ(token.kind, kEndToken);
    EXPECT_EQ(position, 0) << "the position stays at the end";
    // A peeked end token lives in the current process's record, so a process must exist before the
    // peek.
    MakeIdleTestProcesses(1);
    const CodeToken* peeked = nullptr;
    EXPECT_EQ(PeekToken(code, &peeked, &position), kEndToken);
    EXPECT_EQ(static_cast<const void*>(peeked), CurrentProcessRecord()->tokenSlot) << "the process's end token";
    EXPECT_EQ(ValidateTokens(0, code), 0);
}

TEST_F(TokenizedCode, RecordSizesFollowTheOneRule) {
    CodeToken op = Kind(kOperatorToken), variable = Kind(kVariableToken), comment = Kind(kCommentToken);
    op.op.code = 3;
    variable.name[0] = 3;
    std::memcpy(variable.name + 1, "abc", 3);
    comment.comment.text[0] = 5;
    CodeToken date = Kind(kConstantToken), integer = Kind(kConstantToken), eight = Kind(kConstantToken);
    date.constant.subtype = kDateConstant;
    integer.constant.subtype = kLongConstant;
    eight.constant.subtype = kEightByteConstant;
    for (const CodeToken& t : {String(""), String("a"), String("ab"), Real(2.5), date, integer, eight, op,
                               variable, comment, Kind(kOpenParenToken), Field(0, 1, {1, 1})})
        Add(t);
    // Sizes are rounded up to even. A string takes 4 bytes, a length byte and its text: "ab" is 7,
    // stored as 8. A real is 4 + 10, a name 2 + 1 + 3, and the field reference four words plus two
    // path words, 12.
    EXPECT_EQ(Sizes(), (std::vector<int32_t>{6, 6, 8, 14, 10, 8, 12, 4, 6, 10, 2, 12}));
    // Four spare bytes stay behind the last record after each append.
    EXPECT_EQ(TbxGetHandleSize(code), kCodeHeaderSize + CodeByteCount(code) + 4);

    // Reserved and invalid kinds append nothing.
    int32_t before = CodeByteCount(code);
    Add(Kind(kReservedToken));
    Add(Kind(40));
    EXPECT_EQ(CodeByteCount(code), before);
}

TEST_F(TokenizedCode, ValuesSurviveTheStoredForm) {
    Add(Real(-1234.5e-3));
    Add(String("text"));
    CodeToken token;
    int32_t position = 0;
    ASSERT_EQ(ReadToken(code, &token, &position), kConstantToken);
    // Exact comparison is fine: the extended form has more mantissa bits than a double, so nothing
    // is rounded.
    EXPECT_EQ(double(token.constant.real), -1234.5e-3);
    // The stored real is the 10-byte extended form, most significant first.
    EXPECT_EQ(TbxDeref(code)[kCodeHeaderSize + 4], 0xBF);
    ReadToken(code, &token, &position);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(token.constant.text + 1), token.constant.text[0]), "text");
}

// A stored real has to be converted before it can be pointed at, and the results go into a ring of
// sixteen slots. A peeked real therefore holds only until sixteen more have been peeked.
TEST_F(TokenizedCode, SeventeenPeekedRealsWrapTheRing) {
    for (int i = 1; i <= 17; ++i) Add(Real(i));
    int32_t position = 0;
    const CodeToken* first = nullptr;
    const CodeToken* t = nullptr;
    PeekToken(code, &first, &position);
    EXPECT_EQ(double(first->constant.real), 1.0);
    for (int i = 2; i <= 16; ++i) PeekToken(code, &t, &position);
    EXPECT_EQ(double(first->constant.real), 1.0) << "sixteen peeks keep it";
    PeekToken(code, &t, &position);
    // The same slot again: the old pointer now shows the newest value, 17.
    EXPECT_EQ(t, first);
    EXPECT_EQ(double(first->constant.real), 17.0);
}

TEST_F(TokenizedCode, LongRecordsAreCutButSkippedWhole) {
    // A string constant of 100 characters: 106 bytes stored.
    Handle big = TbxNewHandleClear(kCodeHeaderSize + 106 + 2);
    uint8_t* r = TbxDeref(big) + kCodeHeaderSize;
    r[0] = kConstantToken;
    r[2] = kStringConstant;
    r[4] = 100;
    std::memset(r + 5, 'x', 100);
    r[106] = kOpenParenToken;
    SetCodeByteCount(big, 108);
    CodeToken token;
    // The fill doubles as a length of 85, above the 83 allowed below, so a length the reader
    // failed to write would be noticed.
    std::memset(&token, 0x55, sizeof token);
    int32_t position = 0;
    EXPECT_EQ(ReadToken(big, &token, &position), kConstantToken);
    // The skip goes by the stored length of 100, not by the shortened copy; otherwise the next
    // read would land among the x's.
    EXPECT_EQ(position, 106);
    EXPECT_LE(token.constant.text[0], 83) << "the copy's length fits what was copied";
    EXPECT_EQ(ReadToken(big, &token, &position), kOpenParenToken);
    const CodeToken* peeked;
    position = 0;
    PeekToken(big, &peeked, &position);
    EXPECT_EQ(position, 106);
    TbxDisposeHandle(big);
}

TEST_F(TokenizedCode, ReadersStopAtTheHandlesEnd) {
    // The header claims more bytes than the handle has: the reader stops at
    // the data, and a record cut by the end is copied, never read past.
    Handle cut = TbxNewHandleClear(kCodeHeaderSize + 3);
    uint8_t* r = TbxDeref(cut) + kCodeHeaderSize;
    r[0] = kOperatorToken;
    r[2] = 0;
    // An operator record takes 4 bytes but only 3 are there, whatever the header says.
    SetCodeByteCount(cut, 500);
    CodeToken token;
    int32_t position = 0;
    EXPECT_EQ(ReadToken(cut, &token, &position), kOperatorToken);
    EXPECT_EQ(ReadToken(cut, &token, &position), kEndToken);
    position = 0;
    const CodeToken* peeked;
    EXPECT_EQ(PeekToken(cut, &peeked, &position), kOperatorToken);
    // A pointer into the handle would let the caller read the missing fourth byte, so the peek
    // must hand out a copy.
    EXPECT_NE(static_cast<const void*>(peeked), static_cast<const void*>(r));
    TbxDisposeHandle(cut);
}

TEST_F(TokenizedCode, FailedGrowthAppendsNothing) {
    Add(Kind(kOpenParenToken));
    // Takes the whole handle, header included, so a changed byte count would show up too.
    std::vector<uint8_t> before(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code));
    TbxFailAllocationsAfter(0);
    // 4 + 1 + 72 characters, padded to 78 bytes, far more than the spare room.
    Add(String("abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz0123456789"));
    EXPECT_NE(gUtil.LastToolboxError, noErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code)), before);

    // The tokenizer's append grows by 1024 bytes of capacity at a time.
    TbxSetHandleSize(code, 24);
    std::memset(TbxDeref(code), 0, 24);
    std::memcpy(TbxDeref(code), "\x18\x00", 2);
    CodeToken paren = Kind(kOpenParenToken);
    // Two parentheses take 4 bytes, and 4 + 20 just fits in 24. The third makes it 26 and forces
    // the growth.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(AppendTokenGrowing(code, &paren));
    EXPECT_EQ(TbxGetHandleSize(code), 24) << "room for the tokens and 20 bytes";
    EXPECT_TRUE(AppendTokenGrowing(code, &paren));
    EXPECT_EQ(TbxGetHandleSize(code), 24 + 1024);
    TbxFailAllocationsAfter(0);
    // The capacity of 1048 less 20 leaves 1028 bytes, room for 514 parentheses; the 603 asked for
    // cannot all go in, and growing is not possible.
    for (int i = 0; i < 600; ++i) AppendTokenGrowing(code, &paren);
    TbxClearAllocationFailures();
    EXPECT_EQ(TbxGetHandleSize(code), 24 + 1024);
    EXPECT_LE(CodeByteCount(code) + 20, 24 + 1024) << "tokens that did not fit were dropped";
}

TEST_F(TokenizedCode, OlderLayoutClonesIntoTheCurrentOne) {
    // Old layout: a short variable name takes 8 bytes, a method name 18, and
    // a field reference claims 7 levels.
    Handle old = TbxNewHandleClear(kCodeHeaderSize + 8 + 18 + 22);
    // (the last 4 bytes lie beyond the byte count)
    uint8_t* h = TbxDeref(old);
    const int16_t words[] = {11, 0, 44, 66};
    std::memcpy(h, &words[0], 2);
    std::memcpy(h + 4, &words[2], 2);
    std::memcpy(h + 6, &words[3], 2);
    const int32_t longs[] = {0x08080808, 0x12121212};
    std::memcpy(h + 8, longs, 8);
    uint8_t* r = h + kCodeHeaderSize;
    r[0] = kVariableToken;
    r[2] = 1;
    r[3] = 'v';
    r[8] = kMethodToken;
    r[10] = 2;
    r[11] = 'm';
    r[12] = 'x';
    uint8_t* f = r + 26;
    f[0] = kFieldToken;
    // Table 1, field 1, a claim of 7 levels, then the seven path entries.
    const int16_t field[] = {1, 1, 7, 1, 1, 1, 1, 1, 1, 1};
    std::memcpy(f + 2, field, sizeof field);
    // Only 18 of the field record's 22 bytes are counted: 2 for the kind, 6 for table, field and
    // levels, and 10 for five path entries.
    SetCodeByteCount(old, 8 + 18 + 18);

    Handle clone = CloneOldLayoutCode(old);
    ASSERT_NE(clone, 0u);
    for (int offset : {0, 4, 6, 8, 12})
        EXPECT_EQ(std::memcmp(TbxDeref(clone) + offset, h + offset, offset >= 8 ? 4 : 2), 0) << offset;
    // Sizes reads the fixture's handle, so the clone takes its place and TearDown disposes of it.
    // The variable now holds the original handle, which is disposed of below.
    std::swap(code, clone);
    EXPECT_EQ(Sizes(), (std::vector<int32_t>{4, 6, 18}));
    CodeToken token;
    // Start of the field record in the clone, after the 4-byte variable and the 6-byte method
    // name.
    int32_t position = 10;
    ReadToken(code, &token, &position);
    // The claim of 7 is cut to the five levels the record really carries.
    EXPECT_EQ(token.field.levels, 5);
    TbxDisposeHandle(clone);
    TbxDisposeHandle(old);
}

TEST_F(TokenizedCode, ValidationCodes) {
    MakeDeepStructure();
    // Table 1 has two fields, so field 3 is out of range when this definition is given for table
    // 0. With no definition the same reference passes.
    Handle top = GetTableDefinition(1);
    struct Case {
        const char* what;
        CodeToken token;
        Handle definition;
        int16_t expected;
    };
    CodeToken command = Kind(kCommandToken), op = Kind(kOperatorToken), constant = Kind(kConstantToken),
              parameter = Kind(kParameterToken);
    command.number = 701;
    op.op.code = 25;
    constant.constant.subtype = 2;
    parameter.number = -2;
    CodeToken indirect = parameter;
    indirect.number = -1;
    // Variables' names: as the tokenizer writes them, and as damage leaves them.
    auto named = [](uint8_t kind, const char* name, size_t length) {
        CodeToken t = Kind(kind);
        t.name[0] = uint8_t(length);
        // The characters are copied at once, so a name may come from a temporary string.
        std::memcpy(t.name + 1, name, length);
        return t;
    };
    const Case cases[] = {
        {"a local", named(kLocalToken, "$total", 6), 0, 0},
        {"a process variable", named(kVariableToken, "vTop", 4), 0, 0},
        {"an interprocess variable", named(kInterprocessToken, "<>count", 7), 0, 0},
        {"a name of 31 characters", named(kLocalToken, "$abcdefghijklmnopqrstuvwxyz0123", 31), 0, 0},
        {"a local's name of 32 characters", named(kLocalToken, "$abcdefghijklmnopqrstuvwxyz01234", 32), 0,
         kBadTokenKind},
        {"an interprocess name of 85 characters", named(kInterprocessToken, std::string(85, 'x').c_str(), 85), 0,
         kBadTokenKind},
        {"five levels", Field(1, 1, {1, 1, 1, 1, 2}), 0, 0},
        {"six levels", Field(1, 1, {1, 1, 1, 1, 1, 2}), 0, kBadFieldReference},
        {"a table beyond the structure", Field(2, 1), 0, kBadFieldReference},
        {"a field beyond the table", Field(1, 3), 0, kBadFieldReference},
        {"a path through a field that is no subtable", Field(1, 2, {1}), 0, kBadFieldReference},
        {"a subfield beyond its subtable", Field(1, 1, {3}), 0, kBadFieldReference},
        {"a negative field", Field(1, -1), 0, kBadFieldReference},
        {"table 0 in the given table", Field(0, 3), top, kBadFieldReference},
        {"table 0 with no table to check", Field(0, 3), 0, 0},
        {"the table itself", Field(1, 0), 0, 0},
        {"a command beyond the highest", command, 0, kBadCommandNumber},
        {"an operator beyond 24", op, 0, kBadOperatorCode},
        {"an unknown constant type", constant, 0, kBadConstantType},
        {"a parameter below -1", parameter, 0, kBadParameterNumber},
        {"the indirect parameter", indirect, 0, 0},
    };
    for (const Case& c : cases) {
        // Empties the code without shrinking the handle; bytes left from the row before lie beyond
        // the count.
        SetCodeByteCount(code, 0);
        // Puts the token under test at byte 2, so it is checked as a later record and not just as
        // the first.
        Add(Kind(kOpenParenToken));
        Add(c.token);
        EXPECT_EQ(ValidateTokens(c.definition, code), c.expected) << c.what;
    }

    // A stored kind above 36 is caught before the reader ends on it.
    SetCodeByteCount(code, 0);
    Add(Kind(kOpenParenToken));
    TbxSetHandleSize(code, kCodeHeaderSize + 4);
    // Written straight into the handle because the append drops invalid kinds.
    TbxDeref(code)[kCodeHeaderSize + 2] = 37;
    SetCodeByteCount(code, 4);
    EXPECT_EQ(ValidateTokens(0, code), kBadTokenKind);

    // Code past 32767 bytes.
    SetCodeByteCount(code, 2);
    CodeToken long8 = Kind(kConstantToken);
    long8.constant.subtype = kLongConstant;
    // Each takes 8 bytes: 2 + 4100 * 8 = 32802. The limit is already passed at the 4096th, with
    // 32770.
    for (int i = 0; i < 4100; ++i) Add(long8);
    EXPECT_GT(CodeByteCount(code), 32767);
    EXPECT_EQ(ValidateTokens(0, code), kTokensPastLimit);
}

// A resource that cannot be read gives the same code as tokens past the limit, so the result alone
// does not tell the two apart.
TEST_F(TokenizedCode, UnreadableCodeResource) {
    EXPECT_EQ(ValidateCodeResource(0, 128), kTokensPastLimit);
}

} // namespace
