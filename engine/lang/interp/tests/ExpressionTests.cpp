/*
 * Evaluates formulas and lines given as text and checks the value, its type and the code left in
 * LastError. Most tests store their operands with SetVar and then evaluate with Eval or EvalReal;
 * assignments go through Run or RunLines, which return the error. LastError is shared by the
 * evaluations and the checks, so a table of failing formulas has to clear it between cases.
 */
#include "engine/lang/interp/tests/InterpFixture.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"

using namespace testvalues;

namespace {

class Expressions : public InterpFixture {};

TEST_F(Expressions, EvaluateStrictlyLeftToRightWithoutPrecedence) {
    const struct {
        const char* formula;
        double value;
    } cases[] = {
        {"1+2*3", 9},   {"1+(2*3)", 7},   {"2+3*4", 20}, {"10-2-3", 5},     {"10-(2-3)", 11},
        {"2*3+4", 10},  {"8/2/2", 2},     {"2^3*2", 16}, {"2*(3+4)*2", 28}, {"((1))", 1},
        {"-2+3", 1},    {"- -2", 2},      {"3*-2", -6},  {"-(2+3)*2", -10}, {":=5+1", 6},
        {"2 3", 6}, // two operands in a row: the pending operator is a product
    };
    // Each operator takes the whole result so far as its left side: 2+3*4 is (2+3)*4, so 20, and
    // -(2+3)*2 is -5*2, so -10. Only parentheses change the grouping.
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(EvalReal(c.formula), c.value) << c.formula;
        EXPECT_EQ(LastError, 0) << c.formula;
    }
}

TEST_F(Expressions, ConstantsOfEveryKind) {
    TypedValue v = Eval("0x10+0x1");
    EXPECT_EQ(v.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&v), 17);
    // 5000000000 does not fit in 32 bits, so a sum cut to a Long on the way would miss 5000000001.
    v = Eval("8b:5000000000+8b:1");
    EXPECT_EQ(v.type, vt::EightByte);
    EXPECT_EQ(interp::EightByteOf(&v), 5000000001);
    v = Eval("?60?+?30?");
    EXPECT_EQ(v.type, vt::Time);
    EXPECT_EQ(interp::LongOf(&v), 90);
    v = Eval("!1/2/2020!");
    EXPECT_EQ(v.type, vt::Date);
    v = Eval("\"ab\"+\"c\"");
    EXPECT_EQ(TextOf(v), "abc");
    // The text is disposed of before the next Eval overwrites v.
    DisposeValue(&v);
    v = Eval("\"\"");
    EXPECT_EQ(TextOf(v), "");
    DisposeValue(&v);
}

TEST_F(Expressions, VariablesElementsAndParameters) {
    SetVar("ab", Real(5));
    SetVar("n", Long(3));
    SetVar("a", Real(1));
    EXPECT_DOUBLE_EQ(EvalReal("a{\"b\"}"), 5) << "a text in the brace extends the name";
    // The longer name ab is read whole and not as a followed by b: (1+5)*2 is 12.
    EXPECT_DOUBLE_EQ(EvalReal("a+ab*2"), 12);

    TypedValue list = Undefined();
    ASSERT_TRUE(DeclareArray(&list, 9, 4, 1, 0));
    interp::Put(&list, vt::ArrayCurrent, int16_t(2));
    SetVar("list", list);
    EXPECT_DOUBLE_EQ(EvalReal("list"), 2) << "an array without a brace gives its current element";
    EXPECT_DOUBLE_EQ(EvalReal("list{4}"), 0);
    EXPECT_EQ(LastError, 0);

    TypedValue result;
    // Two values are passed, so $3 and $4 both lie above the count; the second line must raise no
    // error and leave the 5 in $0.
    EXPECT_EQ(RunLines({"$0:=$1+$2", "$3:=$4"}, {Real(2), Real(3)}, &result), 0)
        << "a parameter above the count reads undefined, and is not stored";
    EXPECT_DOUBLE_EQ(interp::NumberAsReal(&result), 5);

    SetVar("t", Text("hello"));
    TypedValue c = Eval("t[[2]]");
    EXPECT_EQ(TextOf(c), "e");
    DisposeValue(&c);
    c = Eval("t[[9]]");
    EXPECT_EQ(TextOf(c), "") << "a character outside the text is the empty text";
    DisposeValue(&c);
    EXPECT_EQ(LastError, 0);
}

TEST_F(Expressions, BlobBytes) {
    SetVar("b", Blob(std::string("\x01\x02\xFF", 3)));
    // Offsets count from zero: 2 is the last of the three bytes, 0xFF, read unsigned as 255, and 3
    // is one past the end.
    TypedValue v = Eval("b{2}");
    EXPECT_EQ(v.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&v), 255);
    EXPECT_EQ(LastError, 0);
    v = Eval("b{3}");
    EXPECT_EQ(LastError, 53);
    DisposeValue(&v);
}

TEST_F(Expressions, ErrorsOnFixtures) {
    SetVar("t", Text("abc"));
    SetVar("count", Long(7));
    SetVar("d", Date(1, 1, 2000));
    const struct {
        const char* formula;
        int16_t error;
    } cases[] = {
        {"t[[\"x\"]]", 7},  {"\xC2\xA7(3)", 8}, {"m:nosuch", 43}, {"count{d}", 46}, {"~what~", 48},
        {"1 := 2", 49},     {"1 + / 2", 50},    {"count{3}", 52}, {"-> 5", 56},     {"1+\"a\"", 15},
        {"d[[1]]", 8}, // a character index on the value so far that is no text
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that a code left by the formula before cannot pass for this
        // one's.
        LastError = 0;
        TypedValue v = Eval(c.formula);
        EXPECT_EQ(LastError, c.error) << c.formula;
        DisposeValue(&v);
    }
    LastError = 0;
}

TEST_F(Expressions, AnIndexOnAPlainVariableReadsTheNumberedName) {
    SetVar("count", Long(7));
    SetVar("count3", Long(30));
    // With the flag set, the index is joined to the name, so count{3} reads count3; the error
    // table above expects 52 for the same formula.
    LenientIndexFlag = 1;
    TypedValue v = Eval("count{3}");
    EXPECT_EQ(interp::LongOf(&v), 30);
    EXPECT_EQ(LastError, 0);
}

TEST_F(Expressions, ComputedNamesCompareLiterally) {
    SetVar("ab", Real(1));
    SetVar("x", Real(4));
    EXPECT_DOUBLE_EQ(EvalReal("\xC2\xA7(\"x\")*2"), 8);
    // Only ab would match a@ as a wildcard; taken literally no variable has that name, hence the
    // undefined value.
    TypedValue v = Eval("\xC2\xA7(\"a@\")");
    EXPECT_EQ(v.type, vt::Undefined) << "text from outside never reaches another variable through the wildcard";
    EXPECT_DOUBLE_EQ(EvalReal("a@"), 1) << "a name written in code keeps the wildcard";
}

TEST_F(Expressions, PointersNameVariablesAndFollowTheirElements) {
    SetVar("x", Real(4));
    TypedValue p = Eval("->x");
    ASSERT_EQ(p.type, vt::Pointer);
    SetVar("p", p);
    EXPECT_DOUBLE_EQ(EvalReal("p->+1"), 5);
    TypedValue list = Undefined();
    ASSERT_TRUE(DeclareArray(&list, 1, 3, 1, 0));
    SetVar("list", list);
    // The element is filled before the pointer is taken, so the 7 read through q comes from the
    // variable list itself.
    EXPECT_EQ(Run("list{2}:=7"), 0);
    SetVar("q", Eval("->list"));
    EXPECT_DOUBLE_EQ(EvalReal("q->{2}"), 7) << "a pointer without an element takes the brace after it";
}

} // namespace
