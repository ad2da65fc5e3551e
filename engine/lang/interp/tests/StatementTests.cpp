#include "engine/lang/interp/tests/InterpFixture.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/Processes.h"

using namespace testvalues;

namespace {

class Statements : public InterpFixture {};

TEST_F(Statements, AssignmentsStoreAndReplaceValues) {
    EXPECT_EQ(Run("x:=3"), 0);
    EXPECT_DOUBLE_EQ(RealVar("x"), 3);
    EXPECT_EQ(Run("x:=\"now text\""), 0) << "an undeclared variable takes the new type";
    TypedValue x = GetVar("x");
    EXPECT_EQ(TextOf(x), "now text");
    EXPECT_EQ(Run("x:=x+\"!\""), 0);
    x = GetVar("x");
    EXPECT_EQ(TextOf(x), "now text!");
    EXPECT_EQ(Run("x[[1]]:=\"N\""), 0) << "a character of a text";
    x = GetVar("x");
    EXPECT_EQ(TextOf(x), "Now text!");
    EXPECT_EQ(Run("x[[40]]:=\"N\""), 0) << "a position outside changes nothing";
    EXPECT_EQ(Run("<>shared:=0x5"), 0);
    std::vector<uint8_t> name = PName("shared");
    TypedValue shared;
    FetchInterprocessVariable(name.data(), &shared);
    EXPECT_EQ(interp::LongOf(&shared), 5);
}

TEST_F(Statements, ErrorsOfStatements) {
    SetVar("n", Real(1));
    const struct {
        const char* line;
        int16_t error;
    } cases[] = {
        {"n", 37},      // a target that is never assigned
        {"n @5", 37},   // a call after a target
        {"~n:=1~", 48}, // untokenized text
        {"n[[\"a\"]]:=\"b\"", 7},
        {"n[[1]]:=\"b\"", 8},
        {"n{!1/1/2000!}:=1", 46},
        {"n{2}:=1", 52},
        {"m:missing", 21},
        {"n:=1+\"a\"", 15},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), c.error) << c.line;
    EXPECT_DOUBLE_EQ(RealVar("n"), 1) << "no failed statement stored anything";
}

TEST_F(Statements, ElementsOfArraysAndNumberedNames) {
    TypedValue list = Undefined();
    ASSERT_TRUE(DeclareArray(&list, 9, 5, 1, 0));
    SetVar("list", list);
    EXPECT_EQ(Run("list{2}:=7.6"), 0);
    EXPECT_DOUBLE_EQ(EvalReal("list{2}"), 8) << "a real into a long element is rounded";
    EXPECT_EQ(Run("list:=3"), 0) << "a number selects the current element";
    TypedValue after = GetVar("list");
    EXPECT_EQ(after.type, 16);
    EXPECT_EQ(interp::Get<int16_t>(&after, vt::ArrayCurrent), 3);
    EXPECT_DOUBLE_EQ(EvalReal("list{2}"), 8) << "and leaves the elements alone";
    EXPECT_EQ(Run("list:=\"x\""), 0) << "any other value is dropped";
    EXPECT_EQ(GetVar("list").type, 16);

    SetVar("plain", Real(1));
    LenientIndexFlag = 1;
    EXPECT_EQ(Run("plain{3}:=9"), 0);
    EXPECT_DOUBLE_EQ(RealVar("plain3"), 9) << "the index names another variable";
    EXPECT_DOUBLE_EQ(RealVar("plain"), 1);

    SetVar("bytes", Blob(std::string("\0\0", 2)));
    EXPECT_EQ(Run("bytes{1}:=0x41"), 0);
    TypedValue b = GetVar("bytes");
    EXPECT_EQ(TbxDeref(interp::DataHandleOf(&b))[1], 0x41);
    EXPECT_EQ(Run("bytes{2}:=1"), 53) << "a byte outside the BLOB, written as read";
}

TEST_F(Statements, ParametersAndTheMethodsResult) {
    TypedValue result;
    EXPECT_EQ(RunLines({"$0:=$1*2", "$5:=1", "$1:=0"}, {Real(21)}, &result), 0);
    EXPECT_DOUBLE_EQ(interp::NumberAsReal(&result), 42) << "parameter 0 is the result";
    TypedValue text;
    EXPECT_EQ(RunLines({"$1[[2]]:=\"X\"", "$0:=$1"}, {Text("abc")}, &text), 0);
    EXPECT_EQ(TextOf(text), "aXc");
    DisposeValue(&text);
}

TEST_F(Statements, DeclaredVariablesConvertOrRefuse) {
    SetVar("whole", Long(1));
    FixType("whole");
    EXPECT_EQ(Run("whole:=2.6"), 0);
    TypedValue v = GetVar("whole");
    EXPECT_EQ(v.type, vt::Long);
    EXPECT_EQ(interp::LongOf(&v), 3);
    EXPECT_EQ(Run("whole:=\"text\""), 54);
    EXPECT_EQ(GetVar("whole").type, vt::Undefined) << "a refused value leaves the target undefined";

    SetVar("name", String("", 4));
    FixType("name");
    EXPECT_EQ(Run("name:=\"abcdefgh\""), 0);
    TypedValue s = GetVar("name");
    EXPECT_EQ(TextOf(s), "abcd") << "cut to the declared width";
    EXPECT_EQ(interp::Get<int16_t>(&s, vt::Payload), 4);
}

TEST_F(Statements, AssignmentsThroughPointers) {
    SetVar("x", Real(1));
    EXPECT_EQ(Run("p:=->x"), 0);
    EXPECT_EQ(Run("p->:=5"), 0);
    EXPECT_DOUBLE_EQ(RealVar("x"), 5);
    TypedValue list = Undefined();
    ASSERT_TRUE(DeclareArray(&list, 1, 3, 1, 0));
    SetVar("list", list);
    EXPECT_EQ(Run("q:=->list"), 0);
    EXPECT_EQ(Run("q->{3}:=4"), 0);
    EXPECT_DOUBLE_EQ(EvalReal("list{3}"), 4);
    EXPECT_EQ(Run("\xC2\xA7(\"y\"):=2"), 0) << "a computed name";
    EXPECT_DOUBLE_EQ(RealVar("y"), 2);
    SetVar("ab", Real(1));
    EXPECT_EQ(Run("\xC2\xA7(\"a@\"):=7"), 0);
    EXPECT_DOUBLE_EQ(RealVar("ab"), 1) << "a computed name never writes another variable through the wildcard";
}

} // namespace

namespace {

// What the process had noted of the last variable found when the probe
// routine ran.
std::string gNoted;

void NoteFound(int16_t*, int16_t, void**, int16_t, void*) {
    ProcessRecord* p = CurrentProcessRecord();
    gNoted = "found " + std::to_string(p->lastFoundIndex) + " fixed " + std::to_string(p->fixedType);
}

class ElementTargets : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        DefineRoutines({{"probe", {}, 0}}, NoteFound);
    }
    void TearDown() override {
        interp::gLineForms = interp::LineForms::All;
        InterpFixture::TearDown();
    }
    // Runs the lines as a method (in the forms given) after declaring the
    // process arrays; describes the error, the place the process noted
    // last for a store by position when the lines were over, every element
    // and "seen".
    std::string Outcome(const std::vector<std::string>& lines, interp::LineForms forms) {
        std::vector<std::string> all = {"@219(arr;3)", "@221(longs;2)",
                                        "@222(texts;2)", "@219(<>shared;2)",
                                        "arr{1}:=1.5", "arr{2}:=2", "arr{3}:=0", "longs{1}:=0", "longs{2}:=0",
                                        "texts{1}:=\"\"", "texts{2}:=\"b\"", "<>shared{1}:=0.25",
                                        "<>shared{2}:=0", "seen:=0", "x:=3"};
        all.insert(all.end(), lines.begin(), lines.end());
        all.push_back("r:probe");
        gNoted.clear();
        interp::gLineForms = forms;
        int16_t error = RunLines(all, {Real(10)});
        interp::gLineForms = interp::LineForms::All;
        LastError = 0;
        std::string d = "error " + std::to_string(error) + " " + gNoted;
        for (const char* formula : {"arr{1}", "arr{2}", "arr{3}", "longs{1}", "longs{2}", "<>shared{1}",
                                    "<>shared{2}", "seen"}) {
            TypedValue v = Eval(formula);
            d += std::string(" ") + formula + " " + std::to_string(v.type) + ":" +
                 std::to_string(interp::NumberAsReal(&v));
            DisposeValue(&v);
        }
        for (const char* formula : {"texts{1}", "texts{2}"}) {
            TypedValue v = Eval(formula);
            d += std::string(" ") + formula + " " + TextOf(v);
            DisposeValue(&v);
        }
        return d;
    }
};

// An element target is checked before its operands are read and stored
// once they are folded, without being looked up again: every line must
// leave what its tokens leave, the place the process noted included.
TEST_F(ElementTargets, AnElementStoredAfterItsOperandsIsTheOneItsTokensStore) {
    const std::vector<std::vector<std::string>> cases = {
        {"arr{3}:=arr{1}+arr{2}"},
        {"arr{1}:=arr{1}*x+$1"},
        {"longs{1}:=2.6"},
        {"longs{2}:=\"x\""},
        {"texts{1}:=\"a\"+texts{2}"},
        {"texts{1}:=1"},
        {"arr{x}:=x", "seen:=arr{3}"},
        {"arr{0}:=5"},
        {"arr{4}:=5"},
        {"<>shared{2}:=arr{2}+<>shared{1}"},
        {"@219($local;2)", "$local{2}:=x*2", "$local{1}:=$local{2}+1", "seen:=$local{1}+$local{2}"},
        // A local array is stored where it lies: what the process noted
        // of its place stays for the probe.
        {"@219($local;2)", "$other:=1", "$local{1}:=x", "$local{2}:=$local{1}+$other"},
        // Operands that read variables not yet made and a text constant
        // between the check and the store.
        {"arr{2}:=nothing", "arr{3}:=fresh+arr{1}", "seen:=1"},
        {"arr{1}:=\"t\"+\"u\""},
        // The target looked up in a table that gained a variable since the
        // line ran last.
        {"For($i;1;3)", "arr{$i}:=$i*2", "$made:=$i", "End for", "seen:=$made"},
    };
    for (const auto& lines : cases) {
        const std::string tokens = Outcome(lines, interp::LineForms::TokensOnly);
        EXPECT_EQ(Outcome(lines, interp::LineForms::All), tokens) << lines.front();
        EXPECT_EQ(Outcome(lines, interp::LineForms::WithoutMethodForms), tokens) << lines.front();
    }
}

} // namespace

namespace {

// What the process variables' records held when routine 4 ran: the place
// the process noted last, then each record's change marks, flags, type,
// subkind, and for a text its block's state, length and last characters.
std::string gRecords;

// Routine 1 clears every process variable's change marks and gives each
// text a subkind; 2 locks the block of "t", 3 makes it purgeable; 4 notes
// the records.
void TouchRecords(int16_t*, int16_t routine, void**, int16_t, void*) {
    ProcessRecord* p = CurrentProcessRecord();
    if (routine == 4)
        gRecords = "found " + std::to_string(p->lastFoundIndex) + " fixed " + std::to_string(p->fixedType);
    for (int16_t i = 1; i <= p->variableCount; ++i) {
        uint8_t* r = TbxDeref(VariableRecordAt(p->variableTable, p->variableCount, i));
        const std::string name(reinterpret_cast<const char*>(r + kVariableName + 1), r[kVariableName]);
        Handle text = 0;
        int16_t length = 0;
        if (r[kVariableValue] == vt::Text) {
            std::memcpy(&text, r + kVariableValue + vt::TextHandle, 4);
            std::memcpy(&length, r + kVariableValue + vt::Payload, 2);
        }
        uint16_t flags;
        std::memcpy(&flags, r + kVariableFlags, 2);
        int32_t mask;
        std::memcpy(&mask, r + kVariableChangeMask, 4);
        if (routine == 1) {
            flags = uint16_t(flags & ~kRedisplayFlag);
            std::memcpy(r + kVariableFlags, &flags, 2);
            std::memset(r + kVariableChangeMask, 0, 4);
            if (text) r[kVariableValue + 1] = 5;
        } else if (routine == 2 && text && name == "t") {
            TbxLockHandle(text);
        } else if (routine == 3 && text && name == "t") {
            TbxHPurge(text);
        } else if (routine == 4) {
            gRecords += " " + name + " marks " + std::to_string(mask) + " flags " + std::to_string(flags) + " type " +
                         std::to_string(r[kVariableValue]) + " kind " + std::to_string(r[kVariableValue + 1]);
            if (!text) continue;
            const std::string chars(reinterpret_cast<const char*>(TbxDeref(text)), size_t(length));
            gRecords += " state " + std::to_string(TbxHGetState(text)) + " " + std::to_string(length) + ":" +
                        chars.substr(chars.size() > 6 ? chars.size() - 6 : 0);
        }
    }
}

class SelfAppends : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
        DefineRoutines({{"clear", {}, 0}, {"lock", {}, 0}, {"purgeable", {}, 0}, {"records", {}, 0}}, TouchRecords);
    }
    void TearDown() override {
        interp::gLineForms = interp::LineForms::All;
        InterpFixture::TearDown();
    }
    // The lines run as a method (in the forms given) from the same process
    // variables, their marks cleared first; the error and the records after
    // the last turn.
    std::string Outcome(const std::vector<std::string>& lines, interp::LineForms forms) {
        ProcessRecord* p = CurrentProcessRecord();
        DisposeVariableTable(&p->variableTable, &p->variableCount);
        // A store leaves the old value to its caller: the last case's
        // interprocess text goes with its table.
        DisposeVariableTable(&gVariables.interprocessTable, &gVariables.interprocessCount);
        SetVar("t", Text("ab"));
        SetVar("declared", Text("cd"));
        FixType("declared");
        SetVar("long", Text(std::string(31998, 'x')));
        SetVar("number", Real(2));
        SetShared("shared", Text("ef"));
        // Three turns, the marks cleared before each: the later turns find
        // the line's decoded form and the variable's place already made.
        std::vector<std::string> all = {"For($turn;1;3)", "r:clear"};
        all.insert(all.end(), lines.begin(), lines.end());
        all.insert(all.end(), {"End for", "r:records"});
        gRecords.clear();
        interp::gLineForms = forms;
        int16_t error = RunLines(all);
        interp::gLineForms = interp::LineForms::All;
        LastError = 0;
        TypedValue shared = Eval("<>shared");
        std::string d = "error " + std::to_string(error) + " " + gRecords + " <>shared " + TextOf(shared);
        DisposeValue(&shared);
        return d;
    }
};

// A line that adds texts to its own target grows the variable's text where
// it lies: it must leave what its tokens leave (which store a new copy),
// marks, subkind, the process's noted place and the block's state included,
// and give way to them where it cannot. So must an element target's array,
// stored back where the line found it.
TEST_F(SelfAppends, ATextGrownInPlaceIsTheOneItsTokensStore) {
    const std::vector<std::vector<std::string>> cases = {
        {"t:=t+\"c\""},
        {"t:=t+\"c\"+\"\"+\"de\"", "t:=t+\"f\""},
        {"For($i;1;40)", "t:=t+\"0123456789\"", "End for"},
        {"declared:=declared+\"!\""},
        {"long:=long+\"abcdef\""},
        {"number:=number+\"a\""},
        {"missing:=missing+\"a\""},
        {"$t:=\"gh\"", "$t:=$t+\"i\"", "t:=$t"},
        {"<>shared:=<>shared+\"g\""},
        {"r:lock", "t:=t+\"c\"", "t:=t+\"d\""},
        {"r:purgeable", "t:=t+\"c\""},
        {"t:=t+\"c\"", "T:=T+\"d\""},
        // An element stored into an array found by its place, which is
        // marked as a store by name marks it.
        {"@222(list;2)", "r:clear", "list{1}:=t+\"c\"", "list{2}:=list{1}+t", "t:=list{2}"},
    };
    for (const auto& lines : cases) {
        const std::string tokens = Outcome(lines, interp::LineForms::TokensOnly);
        EXPECT_EQ(Outcome(lines, interp::LineForms::All), tokens) << lines.front();
        EXPECT_EQ(Outcome(lines, interp::LineForms::WithoutMethodForms), tokens) << lines.front();
    }
}

} // namespace

namespace {

class NotedWalks : public InterpFixture {
protected:
    void SetUp() override {
        InterpFixture::SetUp();
        UseShippedSyntax();
    }
    void TearDown() override {
        interp::gLineForms = interp::LineForms::All;
        InterpFixture::TearDown();
    }
    // The lines run as a method in the forms given: the error and "s".
    std::string Outcome(const std::vector<std::string>& lines, interp::LineForms forms) {
        interp::gLineForms = forms;
        int16_t error = RunLines(lines);
        interp::gLineForms = interp::LineForms::All;
        LastError = 0;
        return "error " + std::to_string(error) + " s " + TextOf(GetVar("s"));
    }
};

// A function of a decoded line fits its arguments to the kinds its last
// walk of the syntax graph fitted them to while they keep their types; an
// argument of another type walks the graph again (a real, a date, a time,
// then a text no node takes), as the tokens would every time.
TEST_F(NotedWalks, AnArgumentOfAnotherTypeWalksTheGraphAgain) {
    const std::vector<std::string> lines = {
        "s:=\"\"", "For($i;1;8)", "Case of", ": ($i=1)", "v:=1.5", ": ($i=3)", "v:=!31/12/2020!", ": ($i=5)",
        "v:=?3600?", ": ($i=7)", "v:=\"x\"", "End case", "s:=s+@10(v)+\";\"", "End for"};
    const std::string tokens = Outcome(lines, interp::LineForms::TokensOnly);
    EXPECT_NE(tokens.find("error 59"), std::string::npos) << tokens;
    EXPECT_EQ(Outcome(lines, interp::LineForms::All), tokens);
    EXPECT_EQ(Outcome(lines, interp::LineForms::WithoutMethodForms), tokens);
}

} // namespace
