// The tokenizer: typical method lines, the order in which names are
// resolved, constants and the substitution table.
#include "engine/services/TextTables.h"
#include "engine/services/EngineGlobals.h"
#include "engine/lang/Tokenizer.h"

#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineSettings.h"
#include "engine/lang/TokenizedCode.h"
#include "engine/core/Variables.h"
#include "engine/core/Errors.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Presentation.h"
#include "engine/util/text/tests/TextFixture.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Holds the tokenizer to the tokens it makes from short formulas, and the detokenizer to the text
// it shows from them. Both fixtures work on one code handle: Tokens fills it from a text and hands
// back copies of the tokens, and Text, in the derived fixture, shows whatever the last Tokens call
// left there. A test that compares two runs therefore copies the bytes or the text out before it
// tokenizes again. SetUp builds a table with a subtable of a subtable, and the tests rely on its
// field numbers. Substitutions, the constant lists and the display modes are global state, put
// back after use so that one test does not change the next.
class Tokenizer : public EngineText {
protected:
    ProcessRecord* process = nullptr;
    Handle code = 0;
    void SetUp() override {
        EngineText::SetUp();
        LoadTextTables();
        MakeIdleTestProcesses(1);
        process = CurrentProcessRecord();
        // Sine is a field here and also the name of a command, which lets the tests see which of
        // the two a name resolves to. Kids is field 2, the number the link below uses.
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Kids", kFieldSubtableType, 0, 0},
                                   {"Sine", kFieldReal, 0, 0}}}});
        Handle kids = NewTestDefinition({{"First", kFieldAlpha, 0, 0}, {"Toys", kFieldSubtableType, 0, 0}});
        LinkTestSubtable(GetTableDefinition(1), 2, kids);
        // Toys is field 2 of Kids, so Label is reached by the steps 2, 2, 1. Changing the order of
        // the fields changes the paths the tests expect.
        LinkTestSubtable(kids, 2, NewTestDefinition({{"Label", kFieldAlpha, 0, 0}}));
        process->currentTable = 1;
        code = TbxNewHandleClear(kNewCodeSize);
    }
    void TearDown() override {
        TbxDisposeHandle(code);
        // A test may have set a table that lives on its own stack; clearing it here keeps later
        // tests from reading it or having their names replaced.
        SetSubstitutionTable(nullptr, 0);
        ResetCommandNameIndex();
        SetTestTables({});
        ResetErrorReporting();
        ClearTestProcesses();
        EngineText::TearDown();
    }
    // Refills the shared code handle, so the tokens of an earlier call survive only in the vector
    // it returned. The end token stops the loop and is not in the result. With inTable false the
    // definition passed is 0, and bare names are not looked up among the fields of People.
    std::vector<CodeToken> Tokens(const std::string& text, bool inTable = true) {
        Handle h = TbxNewHandle(int32_t(text.size()));
        std::memcpy(TbxDeref(h), text.data(), text.size());
        TokenizeFormula(inTable ? GetTableDefinition(1) : 0, code, h, int32_t(text.size()), 0);
        TbxDisposeHandle(h);
        std::vector<CodeToken> out;
        CodeToken t;
        int32_t position = 0;
        while (ReadToken(code, &t, &position) != kEndToken) out.push_back(t);
        return out;
    }
    // Lets a test compare the whole sequence in one assertion, which also guards the indexing that
    // follows: a missing or extra token stops the test before t[n] is read.
    static std::vector<int> Kinds(const std::vector<CodeToken>& tokens) {
        std::vector<int> kinds;
        for (const CodeToken& t : tokens) kinds.push_back(t.kind);
        return kinds;
    }
    static std::string Name(const CodeToken& t) { return Str(t.name); }
};

TEST_F(Tokenizer, AssignmentOfASum) {
    std::vector<CodeToken> t = Tokens("a:=b+1");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kVariableToken, kAssignToken, kVariableToken, kOperatorToken,
                                          kConstantToken}));
    EXPECT_EQ(Name(t[0]), "a");
    EXPECT_EQ(Name(t[2]), "b");
    EXPECT_EQ(t[3].op.code, 0);
    // A whole number typed in decimal is stored as a real; the 0x form is what gives a long
    // constant.
    EXPECT_EQ(t[4].constant.subtype, kRealConstant);
    EXPECT_EQ(double(t[4].constant.real), 1.0);
    // CodeByteCount counts the tokens alone. The 20 bytes more are the header before them and the
    // few bytes kept after them, so finished code no longer has the size it was allocated with.
    EXPECT_EQ(TbxGetHandleSize(code), CodeByteCount(code) + 20);
    EXPECT_EQ(TbxDerefAs<uint16_t>(code)[0], 0) << "the capacity word of finished code";
}

TEST_F(Tokenizer, FieldReferences) {
    std::vector<CodeToken> t = Tokens("[People]Name");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kFieldToken}));
    EXPECT_EQ(t[0].field.table, 1);
    EXPECT_EQ(t[0].field.field, 1);
    EXPECT_EQ(t[0].field.levels, 0);
    t = Tokens("[Nobody]Name");
    // The table name is what fails, yet the whole reference stays together as one token with its
    // text as typed, so nothing of it is lost when the code is shown.
    ASSERT_EQ(Kinds(t), (std::vector<int>{kUnresolvedToken}));
    EXPECT_EQ(Str(t[0].comment.text), "[Nobody]Name");
    t = Tokens("[People]");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kFieldToken}));
    EXPECT_EQ(t[0].field.field, 0) << "the table itself";
    t = Tokens("[People]Kids'Toys'Label");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kFieldToken}));
    // The levels count the steps below the first field. Kids is field 2 of People and goes into
    // field.field; Toys, 2 within Kids, and Label, 1 within Toys, fill path[0] and path[1].
    EXPECT_EQ(t[0].field.levels, 2);
    EXPECT_EQ(t[0].field.path[0], 2);
    EXPECT_EQ(t[0].field.path[1], 1);
    t = Tokens("Kids'First");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kFieldToken}));
    EXPECT_EQ(t[0].field.table, 1) << "the default table";
    EXPECT_EQ(Kinds(Tokens("Name'First")), (std::vector<int>{kUnresolvedToken})) << "not a subtable";
    // A field of the context table wins over a command of the same name.
    t = Tokens("Sine");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kFieldToken}));
    EXPECT_EQ(Kinds(Tokens("Sine", false)), (std::vector<int>{kCommandToken}));
}

TEST_F(Tokenizer, ParametersLocalsAndOperators) {
    std::vector<CodeToken> t = Tokens("$1");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kParameterToken}));
    EXPECT_EQ(t[0].number, 1);
    t = Tokens("${");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kParameterToken, kOpenBraceToken}));
    // -1 marks the indirect parameter, whose number is not written as digits after the sign. No
    // typed number may come out as this value.
    EXPECT_EQ(t[0].number, -1);
    t = Tokens("$name");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kLocalToken}));
    EXPECT_EQ(Name(t[0]), "name");
    // Spaces between the digits are dropped, so this reads as 32767, the largest number a signed
    // 16-bit parameter can hold.
    t = Tokens("$32 767");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kParameterToken}));
    EXPECT_EQ(t[0].number, 32767);
    // Past 16 bits a number would wrap into another parameter (65535 into
    // the indirect one): it stays its text.
    // So would a local name cut to 31 digits.
    const std::string digits = "$" + std::string(31, '2') + "t";
    // Without its spaces the second text is 99119, past 16 bits, and the third does not fit 32
    // bits either. The last has 31 digits and a t: cut to 31 characters it would lose the t and
    // read as a number. The text must come back exactly, spaces included.
    for (const std::string& text : {std::string("$65535"), std::string("$ 991 1 9"), std::string("$99999999999"), digits}) {
        t = Tokens(text);
        ASSERT_EQ(Kinds(t), (std::vector<int>{kUnresolvedToken})) << text;
        EXPECT_EQ(Str(t[0].comment.text), text);
    }
    // A cut name or text loses the spaces the cut leaves at its end, as
    // reading it again would.
    t = Tokens("$" + std::string(40, ' ') + "$" + std::string(38, ' ') + "b");
    // The text has 81 characters. Once the final b is cut off, the 38 spaces before it stand at
    // the end and go too, which leaves the first 42.
    ASSERT_EQ(Kinds(t), (std::vector<int>{kUnresolvedToken}));
    EXPECT_EQ(Str(t[0].comment.text), "$" + std::string(40, ' ') + "$");
    // The a and 30 spaces fill the 31 characters of a name, so the b is cut off and the spaces
    // left at the end are dropped.
    t = Tokens("$a" + std::string(30, ' ') + "b");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kLocalToken}));
    EXPECT_EQ(Name(t[0]), "a");
    t = Tokens("\xD7" "a" + std::string(30, ' ') + "b");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kInterprocessToken}));
    EXPECT_EQ(Name(t[0]), "a");
    // The first two characters are not joined into code 21 here, although << alone is in the table
    // below: with > behind them all three stand as single operators, 4 for < and 5 for >.
    t = Tokens("<<>");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kOperatorToken, kOperatorToken, kOperatorToken}));
    EXPECT_EQ(t[0].op.code, 4);
    EXPECT_EQ(t[1].op.code, 4);
    EXPECT_EQ(t[2].op.code, 5);
    const struct {
        const char* text;
        int code;
    } ops[] = {{"<<", 21}, {">>", 20}, {"//", 20}, {"*+", 14}, {"*/", 15}, {"^|", 18}, {"\\\\", 21},
               {"?+", 22}, {"?-", 23}, {"??", 24}, {"<=", 11}, {">=", 12}, {"~", 19}, {"%", 17}};
    // A size of one shows that both characters of a pair were taken together. Two pairs of
    // spellings share a code: << and the double backslash give 21, >> and // give 20, so the code
    // alone does not tell which was typed.
    for (const auto& op : ops) {
        t = Tokens(op.text);
        ASSERT_EQ(t.size(), 1u) << op.text;
        EXPECT_EQ(t[0].op.code, op.code) << op.text;
    }
    // This pair has a token kind of its own instead of an operator code, which is why it is not in
    // the table above.
    EXPECT_EQ(Kinds(Tokens("->")), (std::vector<int>{kDereferenceToken}));
}

TEST_F(Tokenizer, ConstantsCommentsAndNames) {
    std::vector<CodeToken> t = Tokens("0x1F");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kConstantToken}));
    EXPECT_EQ(t[0].constant.subtype, kLongConstant);
    EXPECT_EQ(int32_t(t[0].constant.integer), 31);
    t = Tokens("1.5");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(double(t[0].constant.real), 1.5);
    // The minus belongs to the exponent, so this is one constant and not a number, an operator and
    // another number.
    t = Tokens("1e-4");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kConstantToken}));
    EXPECT_EQ(double(t[0].constant.real), 1e-4);
    // An exponent's sign read as the number's own would show as a subtraction.
    t = Tokens(".\xD2" "E-4");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kUnresolvedToken}));
    EXPECT_EQ(Str(t[0].comment.text), ".\xD2" "E-4");
    t = Tokens("\"hi there\"");
    EXPECT_EQ(Str(t[0].constant.text), "hi there");
    // The backtick ends the formula: what follows is kept as text without the backtick, and
    // neither the := nor the + in it becomes a token.
    t = Tokens("a`b:=1+");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kVariableToken, kCommentToken}));
    EXPECT_EQ(Name(t[0]), "a");
    EXPECT_EQ(Str(t[1].comment.text), "b:=1+");
    // One character more than a name holds. Unlike the local and interprocess names padded with
    // spaces, which are cut, a plain name of this length stays unresolved.
    t = Tokens(std::string(32, 'v'));
    ASSERT_EQ(Kinds(t), (std::vector<int>{kUnresolvedToken}));
    t = Tokens("If");
    EXPECT_EQ(Kinds(t), (std::vector<int>{kIfToken}));
    t = Tokens("a b + c");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kVariableToken, kOperatorToken, kVariableToken}));
    EXPECT_EQ(Name(t[0]), "a b") << "spaces stay inside names";
    t = Tokens("\xD7shared");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kInterprocessToken}));
    t = Tokens("\xD4k12;3\xD4");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kNamedConstantToken}));
    // For such a reference the name field holds numbers, not text: a length of 5, a byte 2, then
    // the list 12 and the item 3 as 16-bit words, low byte first. It has to be compared as bytes.
    EXPECT_EQ(std::vector<uint8_t>(t[0].name, t[0].name + 6), (std::vector<uint8_t>{5, 2, 12, 0, 3, 0}));
    // The same form without the k gives a routine. The literal is split because a hex escape takes
    // in every hex digit after it, so \xD412000 would be read as one oversized character.
    t = Tokens("\xD4" "12000;2\xD4");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kRoutineToken}));
}

TEST_F(Tokenizer, CommandsByNameAndSubstitutions) {
    EXPECT_EQ(FindCommandByName(P("SumField")), 1);
    // Case does not matter in the lookup, and 0 is the answer for a name no command has.
    EXPECT_EQ(FindCommandByName(P("sumfield")), 1);
    EXPECT_EQ(FindCommandByName(P("TestOptionKey")), 545);
    EXPECT_EQ(FindCommandByName(P("Sum@Field")), 1) << "a wildcard inside: one name after another";
    EXPECT_EQ(FindCommandByName(P("NoSuchCommand")), 0);

    // Substitutions of one, two and three characters.
    const uint8_t table[] = {'+', 0, 1, 'p', 0, 0, '-', 0, 2, 'm', 'm', 0, '*', 0, 3, 't', 't', 't', 0, 0, 0, 0, 0, 0};
    // An entry takes six bytes: the operator's character, a zero, the length of the substitute and
    // its characters, filled up with zeros. The first reads p as +, the last ttt as *.
    SetSubstitutionTable(table, sizeof table);
    // Spaces can stand inside names, so without the table this would not fall apart into three
    // operators. The codes 0, 1 and 3 are those of +, - and *.
    std::vector<CodeToken> t = Tokens("p mm ttt");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kOperatorToken, kOperatorToken, kOperatorToken}));
    EXPECT_EQ(t[0].op.code, 0);
    EXPECT_EQ(t[1].op.code, 1);
    EXPECT_EQ(t[2].op.code, 3);

    // Start-up reads the table from 'w2mT' 128; without it the table is empty.
    std::string path = (std::filesystem::temp_directory_path() / ("w2mT-" + std::to_string(getpid()) + ".RSR")).string();
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    // Six bytes are just the first entry of the table above, the one for p. After loading, mm must
    // be a plain variable again, which shows that the table set by hand was replaced and not added
    // to.
    Handle resource = TbxNewHandle(6);
    std::memcpy(TbxDeref(resource), table, 6);
    TbxAddResource(resource, MakeFourCharCode("w2mT"), 128, reinterpret_cast<const uint8_t*>("\0"));
    LoadSubstitutionTable();
    EXPECT_EQ(Kinds(Tokens("p")), (std::vector<int>{kOperatorToken}));
    EXPECT_EQ(Kinds(Tokens("mm")), (std::vector<int>{kVariableToken})) << "only the entry the resource holds";
    TbxCloseResFile(file);
    std::filesystem::remove(path);
    // Loaded again only after the file is closed, so the resource can no longer be found and p
    // goes back to being a name.
    LoadSubstitutionTable();
    EXPECT_EQ(Kinds(Tokens("p")), (std::vector<int>{kVariableToken}));
}

// Double-byte mode finds its symbols in the symbol list and reads the same
// formulas into the same tokens.
TEST_F(Tokenizer, TheDoubleByteTokenizerGivesTheSameTokens) {
    // Broken scraps stand among the well-formed formulas on purpose: the two modes must agree on
    // how they split and on what they leave unresolved.
    const char* formulas[] = {"a:=b+1",         "[People]Name",   "[People]Kids'Toys'Label", "$1+$name",
                              "x:=\"hi\"*3",    "If (a#2)",       "f(1;2){3}",               "Sine(1)",
                              "a<=b>=c",        "a*+b*/c",        "\xD7shared",              "\xD4k12;3\xD4",
                              "1.5",            "t\xB2" "1\xB3",  "a:=1`note",               "a ^| b >> 1 << 2",
                              "!1/2/2003!",     "\xA0" "1:00:00\xA0", "a \xA0+ 1",            "p->",
                              "<<>",            "a<<b",           "a<=<<b",                  "a//b\\\\c",
                              "?+a?-b",         "x:=??t",         "? x",                     "$r:0ere]Thing",
                              "a\\b%c",         "2e+38",          "x:=y  ",                  "\xA4(\"a\")"};
    for (const char* formula : formulas) {
        gUtil.DoubleByteMode = 0;
        Tokens(formula);
        // Copied out because the second run writes to the same handle. The whole handle is
        // compared, so the header and the bytes after the tokens must agree as well.
        std::vector<uint8_t> single(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code));
        gUtil.DoubleByteMode = 1;
        Tokens(formula);
        std::vector<uint8_t> doubled(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code));
        // The mode is global, so it is switched back before anything is checked or tokenized
        // further.
        gUtil.DoubleByteMode = 0;
        EXPECT_EQ(doubled, single) << formula;
    }
    // A double-byte character whose second byte is a symbol's stays whole.
    TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
    gUtil.DoubleByteMode = 1;
    // 5C is the backslash, an operator when it stands alone. Read byte by byte the name would be
    // split after 83; read as one character it stays a two-byte variable name.
    std::vector<CodeToken> t = Tokens("\x83\x5C:=1");
    // Mode and settings are put back before the assertion, since a failing ASSERT leaves the test
    // at once and would skip them.
    gUtil.DoubleByteMode = 0;
    TbxResetInternationalSettings();
    ASSERT_EQ(Kinds(t), (std::vector<int>{kVariableToken, kAssignToken, kConstantToken}));
    EXPECT_EQ(Name(t[0]), "\x83\x5C");
}

} // namespace

namespace {

class Detokenizer : public Tokenizer {
protected:
    // Asks for no token's place, hence -1 and the two null pointers. The text comes in a new
    // handle, which is freed here once its bytes are copied; the code itself is left as it was.
    std::string Text() {
        Handle text = 0;
        DetokenizeCode(GetTableDefinition(1), code, &text, -1, nullptr, nullptr);
        std::string s(reinterpret_cast<char*>(TbxDeref(text)), size_t(TbxGetHandleSize(text)));
        TbxDisposeHandle(text);
        return s;
    }
};

TEST_F(Detokenizer, TextReadsBackAsTheSameTokens) {
    const char* texts[] = {"a:=b+1",          "[People]Name",     "[People]Kids'Toys'Label", "$1+$name",
                           "x:=\"hi\"*3",      "If",               "q:=0x001F",               "\xD7shared#2",
                           "f(1;2){3}",       "a<<2>>1",          "[People]",                "Sine"};
    for (const char* text : texts) {
        // The stored bytes are compared, not the texts, because the shown form may differ from the
        // typed one: Sine comes back as [People]Sine, yet both must give the same field token.
        Tokens(text);
        std::vector<uint8_t> first(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code));
        std::string shown = Text();
        Tokens(shown);
        std::vector<uint8_t> second(TbxDeref(code), TbxDeref(code) + TbxGetHandleSize(code));
        EXPECT_EQ(first, second) << text << " shown as " << shown;
    }
}

TEST_F(Detokenizer, EmptyCodeOffsetsAndMissingReferences) {
    SetCodeByteCount(code, 0);
    Handle text = 0;
    int32_t start = 0, length = 0;
    // Position 40 lies past the end of empty code, so start and length must be overwritten with
    // -1. A text handle is made even so, of size 0, and is the caller's to dispose.
    DetokenizeCode(0, code, &text, 40, &start, &length);
    EXPECT_EQ(TbxGetHandleSize(text), 0);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(length, -1);
    TbxDisposeHandle(text);

    Tokens("a+b");
    // Tokens are numbered from 1. In a+b the operator covers offset 1 and ends at 2, and an offset
    // on that border counts for the token before it, so 2 finds the operator and not b. The token
    // pointer may be null.
    EXPECT_EQ(FindTokenAtTextOffset(0, code, 0, nullptr), 1);
    EXPECT_EQ(FindTokenAtTextOffset(0, code, 2, nullptr), 2);
    // The 4 is a byte position among the stored tokens, whereas start and length are measured in
    // the shown text.
    DetokenizeCode(0, code, &text, 4, &start, &length);
    EXPECT_EQ(start, 1) << "the text of the token at byte 4, the operator";
    EXPECT_EQ(length, 1);
    TbxDisposeHandle(text);

    // A routine of a plug-in that is not loaded and a constant of a missing
    // list show as placeholders and read back as the same references.
    for (const char* reference : {"\xD4" "12000;2\xD4", "\xD4k12;3\xD4"}) {
        std::vector<CodeToken> t = Tokens(reference);
        std::string shown = Text();
        EXPECT_EQ(shown, reference);
        std::vector<CodeToken> again = Tokens(shown);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(std::memcmp(again[0].name, t[0].name, 6), 0);
    }
}

// The fixture: People (Name, Kids, Sine); Kids (First, Toys); Toys (Label).
TEST_F(Detokenizer, FieldReferencesTheirNamesTitlesAndPaths) {
    Handle people = GetTableDefinition(1);
    Handle kids = ReadValueField<Handle>(FieldDescriptorOf(people, 2), kFieldSubtable);
    Handle toys = ReadValueField<Handle>(FieldDescriptorOf(kids, 2), kFieldSubtable);
    uint8_t out[256];
    // Field 0 stands for the table or subtable itself: a table shows in brackets, a subtable as
    // the path to it. Without a definition the name comes out empty.
    const struct {
        Handle definition;
        int16_t field;
        const char* name;
    } names[] = {{people, 1, "[People]Name"},       {people, 0, "[People]"},
                 {kids, 1, "[People]Kids'First"},  {toys, 1, "[People]Kids'Toys'Label"},
                 {toys, 0, "[People]Kids'Toys"},   {0, 1, ""}};
    for (const auto& n : names) {
        GetFieldFullName(n.definition, n.field, out);
        EXPECT_EQ(Str(out), n.name);
    }
    Handle orphan = NewTestDefinition({{"Lost", kFieldAlpha, 0, 0}});
    GetFieldFullName(orphan, 1, out);
    EXPECT_EQ(Str(out), "Lost") << "a definition no table holds";

    // A token made for a field of a subtable carries the path from its table
    // and resolves back to the same definition and field.
    CodeToken token;
    // The field asked for, 1 in Toys, ends up last in the path, while field.field holds the step
    // taken in the table itself: Kids 2, then Toys 2, then Label 1.
    MakeFieldToken(toys, 1, &token);
    EXPECT_EQ(token.field.table, 1);
    EXPECT_EQ(token.field.field, 2);
    ASSERT_EQ(token.field.levels, 2);
    EXPECT_EQ(token.field.path[0], 2);
    EXPECT_EQ(token.field.path[1], 1);
    Handle resolved = 0;
    int16_t field = 0;
    ASSERT_TRUE(ResolveFieldPath(&token, &resolved, &field));
    EXPECT_EQ(resolved, toys);
    EXPECT_EQ(field, 1);
    // No definition is needed, because the token names its table; with table 0, further down, it
    // has to be given.
    GetFieldTokenTitle(&token, 0, out);
    EXPECT_EQ(Str(out), "[People]Kids'Toys'Label");
    MakeFieldToken(people, 3, &token);
    EXPECT_EQ(token.field.table, 1);
    EXPECT_EQ(token.field.levels, 0);
    MakeFieldToken(orphan, 1, &token);
    EXPECT_EQ(token.field.table, 0) << "no table holds it";

    // A level that is no subtable field, or a table outside the structure,
    // resolves to nothing.
    CodeToken bad = token;
    bad.field.table = 1;
    // Field 1 is Name, an alpha field with nothing below it, so the level asked for cannot be
    // entered.
    bad.field.field = 1;
    bad.field.levels = 1;
    bad.field.path[0] = 1;
    EXPECT_FALSE(ResolveFieldPath(&bad, &resolved, &field));
    // The variable still held Toys from the lookup above, so this shows that a failed lookup
    // clears it.
    EXPECT_EQ(resolved, 0u);
    bad.field.table = 9;
    // With no levels left, the table number, 9 in a structure of one table, is the only thing that
    // can fail.
    bad.field.levels = 0;
    EXPECT_FALSE(ResolveFieldPath(&bad, &resolved, &field));

    // Titles: table 0 is a field of the definition given; field 0 is empty.
    CodeToken own{};
    own.kind = kFieldToken;
    own.field.field = 2;
    own.field.levels = 1;
    // Steps 2 and 2 lead from People through Kids to Toys. With table 0 the title leaves out the
    // [People] in front.
    own.field.path[0] = 2;
    GetFieldTokenTitle(&own, people, out);
    EXPECT_EQ(Str(out), "Kids'Toys");
    own.field.field = 0;
    GetFieldTokenTitle(&own, people, out);
    EXPECT_EQ(Str(out), "");

    // Depth first: a target not in the tree leaves the token as it was.
    CodeToken walk{};
    walk.kind = kFieldToken;
    EXPECT_FALSE(FindFieldInTableTree(people, &walk, orphan));
    // The tree has subtables to go down into, so a step written on the way and not taken back
    // would show in the field number or the levels.
    EXPECT_EQ(walk.field.field, 0);
    EXPECT_EQ(walk.field.levels, 0);
}

// Constants come from the 'QZK#' lists: each item's name, value and type.
TEST_F(Detokenizer, NamedConstantsOfTheListsReadAndShowByName) {
    std::string path = (std::filesystem::temp_directory_path() / ("QZK-" + std::to_string(getpid()) + ".RSR")).string();
    TbxCreateResFile(path.c_str());
    int16_t file = TbxOpenResFile(path.c_str());
    ASSERT_GT(file, 0);
    std::vector<uint8_t> list{4, 0};
    // An item is stored as a length byte and its text, after a leading 16-bit count of 4. Its
    // parts are name, value and type: r gives a real, s a string, and with the type left out 100
    // becomes a long.
    for (const char* item : {"Pi:3.14:r", "Hundred:100", "Word:abc:s", "no colon"}) {
        list.push_back(uint8_t(std::strlen(item)));
        list.insert(list.end(), item, item + std::strlen(item));
    }
    Handle resource = TbxNewHandle(int32_t(list.size()));
    std::memcpy(TbxDeref(resource), list.data(), list.size());
    TbxAddResource(resource, MakeFourCharCode("QZK#"), 12, reinterpret_cast<const uint8_t*>("\0"));
    LoadConstantLists();

    TypedValue v{};
    FetchInterprocessVariable(P("Pi"), &v);
    ASSERT_EQ(v.type, kRealType);
    EXPECT_DOUBLE_EQ(ReadValueField<double>(reinterpret_cast<uint8_t*>(&v), 2), 3.14);
    FetchInterprocessVariable(P("Hundred"), &v);
    ASSERT_EQ(v.type, kLongType);
    EXPECT_EQ(ReadValueField<int32_t>(reinterpret_cast<uint8_t*>(&v), 2), 100);
    FetchInterprocessVariable(P("Word"), &v);
    EXPECT_EQ(v.type, kStringVariableType);
    // The value still holds the string fetched before, so the undefined type shows that a fetch
    // which finds nothing overwrites what was there.
    FetchInterprocessVariable(P("no colon"), &v);
    EXPECT_EQ(v.type, kUndefinedType) << "an item without a colon is skipped";

    std::vector<CodeToken> t = Tokens("Hundred");
    ASSERT_EQ(Kinds(t), (std::vector<int>{kNamedConstantToken}));
    // The token stores list 12, the resource's number, and item 2, counted from 1, and not the
    // name or the value. Renumbering the list or reordering its items would change what existing
    // code refers to.
    EXPECT_EQ(std::vector<uint8_t>(t[0].name, t[0].name + 6), (std::vector<uint8_t>{5, 2, 12, 0, 2, 0}));
    EXPECT_EQ(Text(), "Hundred");
    // The code is not tokenized again: the name is looked up each time it is shown, so with the
    // file closed the same token can only show its two numbers.
    TbxCloseResFile(file);
    std::filesystem::remove(path);
    EXPECT_EQ(Text(), "\xD4k12;2\xD4") << "without its list: the placeholder";
    // Loading put the constants among the interprocess variables, where they would still answer to
    // names such as Word in later tests.
    FreeNamedConstants();
    ResetVariableState();
}

// Texts that would read together as other tokens are kept apart by the stop
// character; numbers keep their exponent; encoded words show unsigned.
TEST_F(Detokenizer, NeighboursThatWouldMergeAreKeptApart) {
    // \xA5 is the stop character: without it x: and =1 would read as an assignment, and a- and >b
    // as a dereference. In 0x1e+5 the e is a hex digit, so the + is an operator, while in 2e+38 it
    // belongs to the exponent. 70000 wraps at 16 bits to 70000 - 65536 = 4464.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"a\xA5" "b", "a\xA5" "b"},        {"a\xA5" "1", "a\xA5" "1"},
                 {"x:\xA5=1", "x:\xA5=1"},          {"a<\xA5=b", "a<\xA5=b"},
                 {"a-\xA5>b", "a-\xA5>b"},          {"a:=b", "a:=b"},
                 {"a & b", "a\xCA&\xCA" "b"},         {"2e+38", "2.00000e+38"},
                 {"0x1e+5", "0x001E+5"},             {"\xD4" "70000\xD4", "\xD4" "4464;0\xD4"}};
    for (const auto& c : cases) {
        std::vector<CodeToken> first = Tokens(c.typed);
        std::string shown = Text();
        EXPECT_EQ(shown, c.shown) << c.typed;
        std::vector<CodeToken> again = Tokens(shown);
        ASSERT_EQ(Kinds(again), Kinds(first)) << c.typed;
    }
    EXPECT_EQ(Kinds(Tokens("a\xA5" "b")), (std::vector<int>{kVariableToken, kVariableToken}));
    EXPECT_EQ(Kinds(Tokens("2e-3")), (std::vector<int>{kConstantToken})) << "the exponent's sign stays";
}

// Code shows in a text-edit record with the token at a position selected,
// and draws token by token in the colours and styles of its classes.
TEST_F(Detokenizer, CodeShowsInATextEditRecordAndDrawsByClass) {
    Tokens("x:=Sine(1)");
    // The tokens: x at 0, := at 4, the field at 6.
    GrafPtr saved;
    // The current port is remembered and put back at the end of this part, since the one set here
    // lives on the stack. It gets a clip region of its own because the call under test changes the
    // clip and restores it.
    TbxGetPort(&saved);
    GrafPort port{};
    TbxSetPort(&port);
    port.clipRgn = TbxNewRgn();
    TbxClearPresentationLog();
    Handle te = 0;
    // The last argument asks for a new record, returned in te; the second call passes false and
    // fills that same record. Position 6 is where the field's token starts in the code.
    ASSERT_EQ(MakeTextEditOfCode(GetTableDefinition(1), code, &te, 6, true), 0);
    const TERec* record = TbxDerefAs<TERec>(te);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(record->hText)), size_t(record->teLength)),
              "x:=[People]Sine(1)");
    // The selection counts characters of the shown text: x and := take 0 to 2, and the 12
    // characters of [People]Sine run from 3 up to 15.
    EXPECT_EQ(record->selStart, 3);
    EXPECT_EQ(record->selEnd, 15) << "the field is selected";
    EXPECT_EQ(record->viewRect.top, 5);
    EXPECT_EQ(record->viewRect.left, 10);
    const std::vector<std::string>& log = TbxPresentationLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "ClipRect 0 0 0 0"), log.end()) << "nothing is drawn";
    EXPECT_EQ(log.back().rfind("SetClip", 0), 0u) << "the clip is put back";
    // Into the record given: past the last token nothing is selected anew.
    ASSERT_EQ(MakeTextEditOfCode(GetTableDefinition(1), code, &te, 400, false), 0);
    // The insertion point goes to the end of the text, 15 characters up to the field plus 3 for
    // (1).
    EXPECT_EQ(TbxDerefAs<TERec>(te)->selStart, 18);
    TbxTEDispose(te);
    TbxSetPort(saved);
    TbxDisposeRgn(port.clipRgn);

    // The colours are the colour table's entries of the display classes: a
    // process variable 3, an operator 0, a field 1.
    auto colour = [](int16_t displayClass) {
        RGBColor c;
        // The expected colour is fetched from the same table the drawing uses, so the test holds
        // the choice of class and not particular colour values.
        GetClutColor(displayClass, &c);
        return "RGBForeColor " + std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue);
    };
    Tokens("x:=Sine");
    TbxClearPresentationLog();
    DrawCodeTokens(GetTableDefinition(1), code);
    // The log is a reference to the live list, which the next clear empties, so this run is
    // copied. The checks by index further down read the live list itself.
    std::vector<std::string> drawn(log.begin(), log.end());
    // Drawing starts and ends with black on white, and each token in between logs three steps:
    // colour, style, text. Style and colour are set again for every token, even where they do not
    // change.
    const std::vector<std::string> expected = {
        "RGBForeColor 0 0 0",    "RGBBackColor 65535 65535 65535",
        colour(3),               "TextFace 0 0", "DrawText x",
        colour(0),               "TextFace 0 0", "DrawText :=",
        colour(1),               "TextFace 0 0", "DrawText [People]Sine",
        "RGBForeColor 0 0 0",    "RGBBackColor 65535 65535 65535", "TextFace 0 0"};
    EXPECT_EQ(drawn, expected);
    // Without a table the name is a command, in the style of its class.
    Tokens("Sine", false);
    PlainCodeDisplay = 0;
    TbxClearPresentationLog();
    DrawCodeTokens(0, code);
    // Entries 0 and 1 are the opening black and white, so the first token's colour is at 2 and its
    // style at 3.
    EXPECT_EQ(log[2], colour(5));
    EXPECT_EQ(log[3], "TextFace 1 0") << "bold";
    PlainCodeDisplay = 1;
    TbxClearPresentationLog();
    DrawCodeTokens(0, code);
    EXPECT_EQ(log[3], "TextFace 0 0") << "plain code display";
    // The mode is global and the fixture does not reset it, so it is put back here.
    PlainCodeDisplay = 0;
}

} // namespace
