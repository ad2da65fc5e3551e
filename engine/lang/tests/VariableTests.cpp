// Variables: the sorted tables, lookup with the wildcard, scopes and the
// shared table, references with element indexes, "OK", memory failures.
#include "engine/db/DatabaseOpen.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Arrays.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "engine/core/text/ValueLayout.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/toolbox/Resources.h"

#include <string>
#include <vector>

namespace {

// Checks the variable store through its public calls: each test stores typed values by name, then
// fetches them or looks at the table, its count and LastError. The fixture gives each test two
// idle processes with process 1 current, and `process` stays on that record even when a test makes
// process 2 current. Names travel as Pascal strings and values as a type plus a payload, built and
// read by the small helpers. Lookup, storing and the reported errors all depend on which process
// is current, so tests that switch processes order their calls around it.
class Variables : public EngineText {
protected:
    ProcessRecord* process = nullptr;
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(2);
        process = CurrentProcessRecord();
        // Index -1 means no element, the same default that Ref uses, so no test starts with an
        // index left in the record.
        process->elementIndex = -1;
        process->secondElementIndex = -1;
        process->referenceScope = 1;
        LastError = 0;
    }
    void TearDown() override {
        // Allocation must work again before the tables are freed and the processes cleared, even
        // when a test ended early.
        TbxClearAllocationFailures();
        for (int16_t n = 1; n <= 2; ++n) {
            ProcessRecord* p = GetProcessRecord(n);
            // A negative count, such as the -5 of a record sharing process 1's table, marks a
            // record with no table of its own to dispose.
            if (p->variableCount >= 0) DisposeVariableTable(&p->variableTable, &p->variableCount);
        }
        ResetVariableState();
        LenientIndexFlag = 0;
        LastError = 0;
        ResetErrorReporting();
        ClearTestProcesses();
        EngineText::TearDown();
    }
    static TypedValue Real(double x) {
        TypedValue v{};
        v.type = kRealType;
        // The number goes in at byte 2 of the value; RealOf and LongOf must read from the same
        // offset.
        WriteValueField(reinterpret_cast<uint8_t*>(&v), 2, x);
        return v;
    }
    static TypedValue Long(int32_t x) {
        TypedValue v{};
        v.type = kLongType;
        WriteValueField(reinterpret_cast<uint8_t*>(&v), 2, x);
        return v;
    }
    // Neither reader looks at the type, so a test checks the type first wherever it is in
    // question: a long's bytes read as a double mean nothing.
    static double RealOf(const TypedValue& v) { return ReadValueField<double>(reinterpret_cast<const uint8_t*>(&v), 2); }
    static int32_t LongOf(const TypedValue& v) { return ReadValueField<int32_t>(reinterpret_cast<const uint8_t*>(&v), 2); }
    // The names of the process's table, in order.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        // Records are numbered from 1 and start with their name as a Pascal string. A negative
        // count gives an empty list.
        for (int16_t i = 1; i <= process->variableCount; ++i)
            names.push_back(Str(TbxDeref(VariableRecordAt(process->variableTable, process->variableCount, i))));
        return names;
    }
    static VariableRef Ref(const char* name, int32_t element = -1, uint8_t scope = 1) {
        VariableRef r{};
        P p(name);
        // The designator takes 32 bytes: the length byte and up to 31 characters.
        std::memcpy(r.designator, p.s, 32);
        r.element = element;
        r.column = -1;
        r.scope = scope;
        return r;
    }
};

TEST_F(Variables, TablesStaySortedAndFindWithTheWildcard) {
    TypedValue v = Real(1);
    for (const char* name : {"b", "a", "c"}) StoreVariable(P(name), &v);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
    // A name that is not found answers minus the position where it would be inserted: "d" belongs
    // after three names, so -4, and "0" before them all, so -1. Counting from 1 keeps this apart
    // from a hit.
    EXPECT_EQ(FindVariableInProcessTable(P("d")), -4);
    EXPECT_EQ(FindVariableInProcessTable(P("B")), 2) << "names compare without case";
    EXPECT_EQ(FindVariableInProcessTable(P("0")), -1);

    // Names are cut to 31 characters when stored. The cut name sorts after "a", "b" and "c", so it
    // is found at 4.
    std::string longName(40, 'x');
    StoreVariable(P(longName), &v);
    EXPECT_EQ(Names().back(), std::string(31, 'x'));
    EXPECT_EQ(FindVariableInProcessTable(P(std::string(31, 'x'))), 4);

    // Many names in random order end sorted and all are found where they are.
    std::vector<std::string> more;
    // 37 and 120 share no factor, so the 120 names are all different but arrive scattered: v0,
    // v37, v74, v111, v28 and so on.
    for (int i = 0; i < 120; ++i) more.push_back("v" + std::to_string((i * 37) % 120));
    for (const std::string& name : more) StoreVariable(P(name), &v);
    std::vector<std::string> names = Names();
    // The answer 2 means that the first name sorts before the second, so each neighbouring pair
    // must be in rising order.
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_EQ(ComparePStringsWildcard(P(names[i - 1]), P(names[i])), 2) << names[i - 1] << " " << names[i];
    for (const std::string& name : more) EXPECT_GT(FindVariableInProcessTable(P(name)), 0) << name;

    // In a table holding only "ab", "a@" finds it.
    MakeTestProcessCurrent(2);
    StoreVariable(P("ab"), &v);
    EXPECT_EQ(FindVariableInProcessTable(P("a@")), 1);
}

TEST_F(Variables, FetchAndStoreByScope) {
    TypedValue v = Real(2.5), out{};
    StoreVariable(P("x"), &v);
    FetchVariable(P("x"), &out);
    EXPECT_EQ(out.type, kRealType);
    EXPECT_EQ(RealOf(out), 2.5);
    EXPECT_EQ(process->lastFoundIndex, 1);
    // `out` still holds the real from the fetch before, so the undefined type shows that a miss
    // overwrites the result.
    FetchVariable(P("y"), &out);
    EXPECT_EQ(out.type, kUndefinedType);
    FetchVariable(P(""), &out);
    EXPECT_EQ(out.type, kUndefinedType);

    // Alpha and string values carry their lengths in the payload: the fetch
    // reads them from the variable, not from what the value held before.
    TypedValue alpha{}, string{};
    alpha.type = kAlphaType;
    std::memcpy(alpha.payload, "\3abc", 4);
    string.type = kStringVariableType;
    // A string value has a 16-bit word ahead of its text, so the Pascal string starts two bytes
    // into the payload; an alpha's starts at once.
    WriteValueField<int16_t>(reinterpret_cast<uint8_t*>(&string), 2, 10);
    std::memcpy(string.payload + 2, "\2de", 3);
    StoreVariable(P("alpha"), &alpha);
    StoreVariable(P("string"), &string);
    std::memset(&out, 0, sizeof out);
    FetchVariable(P("alpha"), &out);
    EXPECT_EQ(std::memcmp(out.payload, "\3abc", 4), 0);
    std::memset(&out, 0, sizeof out);
    FetchVariable(P("string"), &out);
    EXPECT_EQ(std::memcmp(out.payload + 2, "\2de", 3), 0);

    // Interprocess and local tables are apart from the process's.
    TypedValue w = Long(9);
    StoreInterprocessVariable(P("x"), &w);
    FetchInterprocessVariable(P("x"), &out);
    EXPECT_EQ(LongOf(out), 9);
    FetchLocalVariable(P("x"), &out);
    EXPECT_EQ(out.type, kUndefinedType) << "no local table: nothing";
    // With no local table the store is dropped: the local count stays 0 and the 9 does not land in
    // the process's own "x", which still reads 2.5.
    StoreLocalVariable(P("x"), &w);
    EXPECT_EQ(process->localVariableCount, 0);
    FetchVariable(P("x"), &out);
    EXPECT_EQ(RealOf(out), 2.5);

    // A process whose count is -5 uses the first process's table.
    MakeTestProcessCurrent(2);
    GetProcessRecord(2)->variableCount = -5;
    TypedValue z = Long(3);
    StoreVariable(P("shared"), &z);
    MakeTestProcessCurrent(1);
    FetchVariable(P("shared"), &out);
    EXPECT_EQ(LongOf(out), 3);
    // Storing through the shared table must leave the -5 in place, since that count is what sends
    // process 2 to the first process's table.
    EXPECT_EQ(GetProcessRecord(2)->variableCount, -5);
}

TEST_F(Variables, DisposingASharingRecordKeepsTheFirstProcesssTable) {
    TypedValue v = Long(7);
    StoreVariable(P("kept"), &v);
    ProcessRecord* first = GetProcessRecord(1);
    ProcessRecord* sharing = GetProcessRecord(2);
    // A sharing record that still holds the first process's handle: giving
    // up its variables must leave that table alone.
    sharing->variableTable = first->variableTable;
    sharing->variableCount = -5;
    // The count of -5 tells the disposal that the handle is borrowed. The record's handle becomes
    // 0, while the table behind it keeps its one variable with the value 7.
    DisposeVariableTable(&sharing->variableTable, &sharing->variableCount);
    EXPECT_EQ(sharing->variableTable, 0u);
    TypedValue out{};
    FetchVariable(P("kept"), &out);
    EXPECT_EQ(LongOf(out), 7);
    EXPECT_EQ(first->variableCount, 1);
}

TEST_F(Variables, ACommandsVariableParameterNamesItsElement) {
    AssignmentTarget parameter{};
    parameter.kind = 9;
    std::memcpy(parameter.name, "\5count", 6);
    parameter.scope = 2;
    parameter.elementIndex = 4;
    // The second index does not reach the reference: its column reads -1 after the call, not 7.
    parameter.secondElementIndex = 7;
    VariableRef reference;
    // The bytes are filled first so that the name, the element 4 and the scope 2 can only come
    // from the call.
    std::memset(&reference, 0xFF, sizeof reference);
    MakeVariableRefFromToken(&parameter, &reference);
    EXPECT_EQ(std::memcmp(reference.designator, parameter.name, 32), 0);
    EXPECT_EQ(reference.element, 4);
    EXPECT_EQ(reference.column, -1) << "no second index";
    EXPECT_EQ(reference.scope, 2);
}

TEST_F(Variables, ElementsOfPlainVariablesNameNumberedOnes) {
    TypedValue v = Long(1), three = Long(33), out{};
    StoreVariable(P("count"), &v);
    StoreVariable(P("count3"), &three);
    // Element 3 of the plain variable "count" is looked up as "count3", giving 33 and not the 1
    // held by "count" itself. The value is delivered even though error 52 is set.
    VariableRef r = Ref("count", 3);
    LocateVariable(&r, &out);
    EXPECT_EQ(LongOf(out), 33);
    EXPECT_EQ(LastError, 52);
    LastError = 0;
    LenientIndexFlag = 1;
    LocateVariable(&r, &out);
    EXPECT_EQ(LongOf(out), 33);
    EXPECT_EQ(LastError, 0) << "no error when lenient";
}

TEST_F(Variables, SettersGiveTheirTypes) {
    VariableRef r = Ref("n");
    TypedValue out{};
    SetVariableLong(&r, 5);
    FetchVariable(P("n"), &out);
    EXPECT_EQ(out.type, kRealType) << "an undefined variable becomes a real";
    // Storing replaces the type as well, so "n" turns from real to long; the next SetVariableLong
    // then keeps the long.
    TypedValue l = Long(0);
    StoreVariable(P("n"), &l);
    SetVariableLong(&r, 6);
    FetchVariable(P("n"), &out);
    EXPECT_EQ(out.type, kLongType);
    EXPECT_EQ(LongOf(out), 6);
    // Unlike the long setter, these setters replace whatever type the variable had: long becomes
    // text, then boolean, then date.
    SetVariableString(&r, P("hello"));
    FetchVariable(P("n"), &out);
    EXPECT_EQ(out.type, kTextType);
    SetVariableBoolean(&r, true);
    FetchVariable(P("n"), &out);
    EXPECT_EQ(out.type, kBooleanType);
    SetVariableDate(&r, 1, 2, 2003);
    FetchVariable(P("n"), &out);
    EXPECT_EQ(out.type, kDateType);
}

TEST_F(Variables, OKTakesTheVariablesType) {
    process->ok = 1;
    // A numeric "OK" keeps its type and an undefined or boolean one becomes a real.
    const struct {
        uint8_t before;
        uint8_t after;
    } cases[] = {{kUndefinedType, kRealType}, {kRealType, kRealType}, {kLongType, kLongType},
                 {kEightByteType, kEightByteType}, {kBooleanType, kRealType}};
    for (const auto& c : cases) {
        // Each case starts from an empty table, so "OK" is absent in the undefined case and has
        // only the given type in the others.
        DisposeVariableTable(&process->variableTable, &process->variableCount);
        if (c.before != kUndefinedType) {
            TypedValue v{};
            // The stored value is zero, so the 1 read back must come from SetOKVariable.
            v.type = c.before;
            StoreVariable(P("OK"), &v);
        }
        SetOKVariable();
        TypedValue out{};
        FetchVariable(P("OK"), &out);
        // This stops the test on a mismatch because the branches below choose how to read the
        // payload from the expected type.
        ASSERT_EQ(out.type, c.after) << int(c.before);
        if (c.after == kRealType) {
            EXPECT_EQ(RealOf(out), 1.0);
        } else if (c.after == kLongType) {
            EXPECT_EQ(LongOf(out), 1);
        } else {
            EXPECT_EQ(GetEightByteValue(&out), 1) << "high long 0, low long 1";
        }
        // An existing "OK" is changed in place; no second record is added.
        EXPECT_EQ(process->variableCount, 1);
    }
}

TEST_F(Variables, FailingGrowthReportsAndStoresNothing) {
    TypedValue v = Real(1);
    StoreVariable(P("a"), &v);
    // The very next allocation fails, so "b" gets no record. The table must still list just "a",
    // with no count raised for the failed store.
    TbxFailAllocationsAfter(0);
    StoreVariable(P("b"), &v);
    TbxClearAllocationFailures();
    EXPECT_EQ(LastError, 10001);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));

    // The report shows message 53. Only the new record's 2000 bytes fail,
    // and the messages stay loaded, so the dialog itself can be built.
    uint8_t message[256];
    GetIndexedString(message, kErrorMessages, 53);
    Handle messages = TbxGetResource(MakeFourCharCode("STR#"), kErrorMessages);
    ASSERT_TRUE(messages);
    TbxHNoPurge(messages);
    ScriptedResponder user;
    process->interactive = 1;
    // Cleared so that the 10001 left by the first failure cannot pass for the second one's.
    LastError = 0;
    TbxFailAllocationsAbove(1000);
    StoreVariable(P("c"), &v);
    TbxClearAllocationFailures();
    EXPECT_EQ(LastError, 10001);
    TbxHPurge(messages);
    // Stops here unless exactly one dialog was shown, since the next line reads the first entry.
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_EQ(user.shown[0].texts["Mess0"], Str(message));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a"}));
}

TEST_F(Variables, InterprocessConstantsGiveEncodedNames) {
    TypedValue v = Long(4);
    StoreInterprocessVariable(P("Red"), &v);
    StoreInterprocessVariable(P("Far"), &v);
    auto setWords = [](const char* name, int32_t group, uint16_t index) {
        // FindVariableIndex takes no table and searches the active one, so the interprocess table
        // is made active for the search and the fields are reset to 0 afterwards. The name must
        // already be stored, as its index goes straight to VariableRecordAt.
        gVariables.activeTable = gVariables.interprocessTable;
        gVariables.activeCount = gVariables.interprocessCount;
        Handle record = VariableRecordAt(gVariables.interprocessTable, gVariables.interprocessCount,
                                         FindVariableIndex(P(name)));
        std::memcpy(TbxDeref(record) + kVariableChangeMask, &group, 4);
        std::memcpy(TbxDeref(record) + kVariableFlags, &index, 2);
        gVariables.activeTable = 0;
        gVariables.activeCount = 0;
    };
    setWords("Red", 12, 3);
    setWords("Far", 15000, 1);
    P red("Red"), far("Far"), none("None");
    EXPECT_TRUE(IsInterprocessVariableName(red));
    // The call rewrites the name in place: length 5, then 2, then the group 12 and the index 3 as
    // two bytes each, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(red.s, red.s + 6), (std::vector<uint8_t>{5, 2, 12, 0, 3, 0}));
    EXPECT_TRUE(IsInterprocessVariableName(far));
    EXPECT_EQ(Str(far), "Far") << "a group above 14999 keeps its name";
    EXPECT_FALSE(IsInterprocessVariableName(none));
}

} // namespace
