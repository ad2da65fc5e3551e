// The variable, array and pointer commands, run through the dispatcher.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>

using namespace testvalues;

namespace {

// Copies the bytes out instead of casting the pointer, so T needs no alignment at that offset.
// Nothing checks the range: offset plus sizeof(T) must lie inside the block.
template <typename T> T At(const void* p, int offset) {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(p) + offset, sizeof x);
    return x;
}

// Tests load the item list with a command's parameters, run the command by number, then read back
// the variable, the result or lastError. The helpers look at raw bytes, because element layout and
// block sizes are part of what is tested. Work on handles that needs the language process goes
// through InProcess.
class VariableCommands : public CommandHarness {
protected:
    int32_t CountOf(const TypedValue& v) { return At<int32_t>(&v, kValuePayload); }
    // Gives -1 when the value has no block at all, so a missing block can't pass for one of size
    // zero.
    int32_t StorageSize(const TypedValue& v) {
        Handle h = At<Handle>(&v, kValueBlockHandle);
        int32_t size = 0;
        InProcess([&] { size = h ? TbxGetHandleSize(h) : -1; });
        return size;
    }
    // The pointer holds only while the storage keeps its place and size. Fetch it again after a
    // command that may resize the array.
    const uint8_t* Storage(const TypedValue& v) { return TbxDeref(At<Handle>(&v, kValueBlockHandle)); }
    // Runs an array declaration: (width,) variable, size (, second size).
    void Declare(int16_t command, const std::string& name, int32_t n, int32_t m = -1, int32_t width = -1) {
        // Items left from an earlier command would come first and shift every parameter. The order
        // below is fixed too: a string width stands before the variable, the sizes after it. A
        // negative m leaves out the second size, so the array has one dimension, while n is passed
        // on even when negative.
        ClearItems();
        if (width >= 0) AddValue(Long(width));
        AddVariable(name);
        AddValue(Long(n));
        if (m >= 0) AddValue(Long(m));
        Run(command);
    }
    // The negated number runs the command as a function. The old result is released and replaced
    // by 0 first, so a value from an earlier call can't be mistaken for a new one. The items are
    // left alone: the caller sets them up beforehand and may add to them for a second call.
    int32_t LongResult(int16_t command) {
        InProcess([&] { DisposeValue(&result); });
        result = Long(0);
        Run(int16_t(-command));
        return interp::LongOf(&result);
    }
    // A result of any other type counts as false, so EXPECT_FALSE holds also when the command gave
    // no boolean.
    bool BooleanResult(int16_t command) {
        InProcess([&] { DisposeValue(&result); });
        Run(int16_t(-command));
        return result.type == kBooleanValue && result.payload[0] != 0;
    }
    // Builds a pointer value around its own copy of the 38-byte record. The payload holds the
    // handle and not the record, so each call makes a new block that belongs to the value
    // returned.
    TypedValue PointerTo(const uint8_t* record) {
        TypedValue v{};
        v.type = kPointerValue;
        Handle h = TbxNewHandle(38);
        std::memcpy(TbxDeref(h), record, 38);
        std::memcpy(v.payload, &h, 4);
        return v;
    }
};

TEST_F(VariableCommands, ArrayStorageByType) {
    struct Case {
        int16_t command;
        uint8_t type;
        int32_t bytes; // for 3 elements besides element 0
    } cases[] = {
        {219, kRealArray, 4 * 8},      {220, kIntegerArray, 4 * 2}, {221, kLongArray, 4 * 4},
        {224, kDateArray, 4 * 6},      {222, kTextArray, 4 * 6},    {279, kPictureArray, 4 * 4},
        {280, kPointerArray, 4 * 38},  {223, kBooleanArray, 2},
    };
    for (const auto& c : cases) {
        Declare(c.command, "a", 3);
        TypedValue a = Variable("a");
        EXPECT_EQ(a.type, c.type) << c.command;
        EXPECT_EQ(CountOf(a), 3) << c.command;
        EXPECT_EQ(StorageSize(a), c.bytes) << c.command;
        EXPECT_EQ(lastError, 0);
        // Removes the variable so that the next type is declared from nothing, not converted from
        // the array of the case before.
        ClearItems();
        AddVariable("a");
        Run(89);
    }
    // Booleans pack 16 to a word; size 0 keeps element 0.
    Declare(223, "b", 16);
    // Sixteen elements and element 0 make 17 bits, one more than a word holds, hence two words or
    // 4 bytes.
    EXPECT_EQ(StorageSize(Variable("b")), 4);
    Declare(219, "z", 0);
    EXPECT_EQ(CountOf(Variable("z")), 0);
    EXPECT_EQ(StorageSize(Variable("z")), 8);
    // Two dimensions: rows of 12 bytes, each an array of its own.
    Declare(221, "t", 2, 5);
    TypedValue t = Variable("t");
    ASSERT_EQ(t.type, kTwoDimensionalArray);
    EXPECT_EQ(StorageSize(t), 3 * 12);
    TypedValue row{};
    // Row 0 takes the first 12 bytes, so row 1 starts at 12. This is a plain byte copy: it shares
    // the row's handle with the table and must not be disposed on its own.
    std::memcpy(&row, Storage(t) + 12, 12);
    EXPECT_EQ(row.type, kLongArray);
    EXPECT_EQ(CountOf(row), 5);
    // A negative size does nothing.
    Declare(219, "neg", -1);
    EXPECT_EQ(Variable("neg").type, kUndefinedValue);
}

// A size whose storage would not fit a handle is refused with the memory
// error (it must never wrap to a small block), and no element is read or
// written outside an array's storage, whatever its count claims.
TEST_F(VariableCommands, ArraysNeverReachPastTheirStorage) {
    // Each size is chosen to go wrong in 32-bit arithmetic. The first needs 536870913 * 8 = 2^32 +
    // 8 bytes, which cut to 32 bits leaves 8: a block that would be granted, with room for element
    // 0 alone.
    const char* tooBig[] = {
        "DeclareRealArray(big;536870912)",     // 8-byte elements: 2^32 + 8 bytes
        "DeclareLongArray(big;1073741823)",    // 4-byte: 2^32
        "DeclareIntegerArray(big;1073741824)", // 2-byte: 2^31 + 2
        "DeclareDateArray(big;715827882)",     // 6-byte: just past 2^32
        "DeclareStringArray(255;big;8388608)", // 256-byte slots: 2^31 + 258
        "DeclareRealArray(big;3;536870912)",   // a row of the second dimension
    };
    for (const char* line : tooBig) {
        RunText(line);
        EXPECT_EQ(lastError, memFullErr) << line;
        EXPECT_EQ(Variable("big").type, kUndefinedValue) << line;
        // After the refusal, an assignment far into the array must fail as well. Success would
        // mean that a count had been stored without storage behind it.
        RunText("big{100000}:=1.5");
        EXPECT_NE(lastError, 0) << line;
    }
    // An array grown past 2^31 bytes by insertion is refused the same way.
    RunText("DeclareRealArray(grown;3)");
    // With element 0 the array has 4 elements, so the insertion asks for 268435459 * 8 = 2^31 + 24
    // bytes. The refusal must come before the count changes, which is why 3 is expected
    // afterwards.
    RunText("InsertArrayElements(grown;2;268435455)");
    EXPECT_EQ(lastError, memFullErr);
    EXPECT_EQ(CountOf(Variable("grown")), 3);
    // A real array that claims ten elements over the storage of one.
    TypedValue forged{};
    forged.type = kRealArray;
    // Sixteen bytes hold elements 0 and 1 of 8 bytes each. Element 5 would start at byte 40 and
    // element 9 at byte 72, both outside the block though below the claimed ten.
    Handle storage = TbxNewHandleClear(16);
    int32_t claimed = 10;
    std::memcpy(forged.payload, &claimed, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&forged) + kValueBlockHandle, &storage, 4);
    SetVariable("forged", forged);
    // Element 1 is the last that fits, at bytes 8 to 15. It must still be writable, which shows
    // that the limit comes from the storage and that the array isn't refused as a whole.
    RunText("forged{1}:=2.5");
    EXPECT_EQ(lastError, 0);
    for (const char* line : {"forged{5}:=1.5", "x:=forged{9}"}) {
        RunText(line);
        EXPECT_EQ(lastError, 53) << line;
    }
}

TEST_F(VariableCommands, StringArrayWidths) {
    struct Case {
        int32_t width;
        // A slot is the length byte plus the width, rounded up to an even size: width 10 gives 11
        // and so 12, width 4 gives 5 and so 6. Widths above 255 are cut to 255, which makes 256
        // the largest slot.
        int16_t slot;
    } cases[] = {{10, 12}, {4, 6}, {5, 6}, {0, 2}, {-3, 2}, {300, 256}, {255, 256}};
    for (const auto& c : cases) {
        Declare(218, "s", 2, -1, c.width);
        TypedValue s = Variable("s");
        ASSERT_EQ(s.type, kStringArray) << c.width;
        // The storage starts with the slot size in two bytes, and the slots follow from element 0
        // on. For width 10 and two elements that is 2 + 3 * 12 = 38 bytes.
        EXPECT_EQ(At<int16_t>(Storage(s), 0), c.slot) << c.width;
        EXPECT_EQ(StorageSize(s), 2 + 3 * c.slot) << c.width;
    }
    // Widths 4 and 5 share a slot: the redeclaration keeps the elements.
    Declare(218, "w", 2, -1, 4);
    TypedValue w = Variable("w");
    // Skips the two bytes of slot size and the 6-byte slot of element 0, so the text lands in
    // element 1 at byte 8. The \3 is its length byte.
    std::memcpy(TbxDeref(At<Handle>(&w, kValueBlockHandle)) + 2 + 6, "\3abc", 4);
    Declare(218, "w", 2, -1, 5);
    EXPECT_EQ(std::memcmp(Storage(Variable("w")) + 8, "\3abc", 4), 0);
}

TEST_F(VariableCommands, RedeclaringKeepsOrReleasesElements) {
    Declare(222, "t", 4);
    // The fetched value shares its storage handle with the variable, so texts set through it are
    // the variable's own elements.
    TypedValue before = Variable("t");
    InProcess([&] {
        for (int i = 1; i <= 4; ++i) SetTextElement(&before, i, reinterpret_cast<const uint8_t*>("\2hi"));
    });
    // Smaller: the dropped texts' handles are released (the leak checker
    // sees any that are not); larger: the kept ones stay, new ones blank.
    Declare(222, "t", 2);
    Declare(222, "t", 5);
    TypedValue t = Variable("t");
    EXPECT_EQ(CountOf(t), 5);
    uint8_t text[256];
    InProcess([&] {
        // Element 2 was inside both later sizes and keeps its text. Element 3 was dropped at size
        // 2, so at size 5 it must come back blank and not with the old "hi".
        GetTextElementAsPString(&t, 2, text, 80);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "hi");
        GetTextElementAsPString(&t, 3, text, 80);
        EXPECT_EQ(text[0], 0);
    });
    // Another type starts over.
    Declare(221, "t", 1);
    EXPECT_EQ(Variable("t").type, kLongArray);
}

TEST_F(VariableCommands, DeclaringVariableTypesConverts) {
    SetVariable("r", Real(2.5));
    SetVariable("l", Long(7));
    SetVariable("s", String("abcdefgh", 20));
    // Too large for 32 bits but exact in a double, so a conversion that went through a long would
    // show.
    SetVariable("e", EightByte(1234567890123LL));
    struct Case {
        int16_t command;
        const char* name;
        uint8_t type;
    } cases[] = {{282, "r", kLongValue}, {285, "l", kRealValue}, {284, "s", kTextValue},
                 {285, "e", kRealValue}, {307, "u", kDateValue},  {301, "p", kPointerValue}};
    for (const auto& c : cases) {
        ClearItems();
        AddVariable(c.name);
        Run(c.command);
        EXPECT_EQ(Variable(c.name).type, c.type) << c.name;
    }
    TypedValue r = Variable("r"), l = Variable("l"), e = Variable("e"), p = Variable("p");
    EXPECT_EQ(interp::LongOf(&r), 2); // ties to even
    EXPECT_DOUBLE_EQ(interp::RealOf(&l), 7);
    EXPECT_EQ(TextOf(Variable("s")), "abcdefgh");
    EXPECT_DOUBLE_EQ(interp::RealOf(&e), 1234567890123.0);
    // A newly declared pointer already has a record handle, unlike the value with an empty payload
    // that the Pointers test uses.
    EXPECT_NE(At<Handle>(&p, kValuePayload), Handle(0));
    // A string of another width is cut to the new one.
    SetVariable("t", Text("abcdefgh"));
    ClearItems();
    AddValue(Long(3));
    AddVariable("t");
    Run(293);
    EXPECT_EQ(TextOf(Variable("t")), "abc");
}

TEST_F(VariableCommands, ValueTypes) {
    SetVariable("pic", [] {
        // Only the type byte matters to the command tested here, so a blob marked as a picture
        // will do.
        TypedValue v = Blob("xy");
        v.type = kPictureValue;
        return v;
    }());
    Declare(218, "sa", 3, -1, 10);
    Declare(220, "ia", 3);
    struct Case {
        const char* name;
        int32_t element;
        int32_t type;
    } cases[] = {{"pic", -1, 3}, {"sa", 1, 24}, {"ia", 2, 8}, {"sa", -1, kStringArray}, {"none", -1, 5}};
    for (const auto& c : cases) {
        ClearItems();
        AddVariable(c.name, 1, c.element);
        EXPECT_EQ(LongResult(295), c.type) << c.name;
    }
    // A missing method parameter gives 5; the count of parameters.
    frame.parameterCount = 1;
    InProcess([&] {
        // Entries are 260 bytes long and entry 0 comes before the first parameter, so one
        // parameter needs two entries. The type is an entry's first byte, which puts that of
        // parameter 1 at byte 260.
        frame.parameterBlock = TbxNewHandleClear(2 * 260);
        TbxDeref(frame.parameterBlock)[260] = kDateValue;
    });
    struct ParameterCase {
        int16_t number;
        int32_t type;
    } parameters[] = {{1, kDateValue}, {2, 5}, {-1, 5}};
    for (const auto& c : parameters) {
        ClearItems();
        AddMethodParameter(c.number);
        EXPECT_EQ(LongResult(295), c.type) << c.number;
    }
    ClearItems();
    EXPECT_EQ(LongResult(259), 1);
    // A negative count must be reported as 0 parameters, not passed through.
    frame.parameterCount = -1;
    EXPECT_EQ(LongResult(259), 0);
    InProcess([&] { TbxDisposeHandle(frame.parameterBlock); });
    // The block was made by this test, so the frame must not keep a handle to it once it is
    // released.
    frame.parameterBlock = 0;
}

TEST_F(VariableCommands, Pointers) {
    uint8_t field[38] = {0};
    field[2] = 4; // field 4
    field[4] = 2; // table 2
    // The first byte marks a variable, and the name is a length-counted string from byte 2. It
    // holds only "abc": the "<>" expected in front comes from the prefix set below. The element
    // number at byte 34 comes back as the first number.
    uint8_t variable[38] = {1, 2, 3, 'a', 'b', 'c'};
    int32_t element = 7;
    std::memcpy(variable + 34, &element, 4);
    // A variable record with an empty name is nil and still counts as a variable pointer, so the
    // two answers must be tested apart.
    uint8_t nilVariable[38] = {1, 1};
    uint8_t nilField[38] = {0};
    struct Case {
        const uint8_t* record;
        bool isVariable, isNil;
        std::string name;
        int32_t first, second;
    } cases[] = {
        {field, false, false, "", 2, 4},
        {variable, true, false, "<>abc", 7, 0},
        {nilVariable, true, true, "", 0, 0},
        {nilField, false, true, "", 0, 0},
    };
    uint8_t saved[256];
    // The prefix is global and outlives this test, so it is saved whole and put back after the
    // loop.
    std::memcpy(saved, gUtil.InterprocessPrefix, 256);
    std::memcpy(gUtil.InterprocessPrefix, "\2<>", 3);
    for (const auto& c : cases) {
        ClearItems();
        AddValue(PointerTo(c.record));
        EXPECT_EQ(BooleanResult(294), c.isVariable);
        EXPECT_EQ(BooleanResult(315), c.isNil);
        SetVariable("n", String("", 80));
        // Starting from -5 proves that the command itself wrote the zeros expected for nil
        // pointers.
        SetVariable("x", Long(-5));
        SetVariable("y", Long(-5));
        // The pointer is still the first item, left from the two calls above. The three variables
        // that receive the answers go after it.
        AddVariable("n");
        AddVariable("x");
        AddVariable("y");
        Run(394);
        EXPECT_EQ(TextOf(Variable("n")), c.name);
        TypedValue x = Variable("x"), y = Variable("y");
        EXPECT_EQ(interp::LongOf(&x), c.first);
        EXPECT_EQ(interp::LongOf(&y), c.second);
    }
    std::memcpy(gUtil.InterprocessPrefix, saved, 256);
    // An empty pointer value is nil and no variable pointer.
    ClearItems();
    // Here there is no record handle at all, where the nil cases above have a record with empty
    // contents. Both kinds must be told as nil.
    TypedValue empty{};
    empty.type = kPointerValue;
    AddValue(empty);
    EXPECT_TRUE(BooleanResult(315));
    EXPECT_FALSE(BooleanResult(294));
}

TEST_F(VariableCommands, SelfPointer) {
    uint8_t object[38] = {1, 1, 2, 'o', 'b'};
    for (void* current : {static_cast<void*>(nullptr), static_cast<void*>(object)}) {
        InProcess([&] { CurrentProcessRecord()->currentObjectReference = current; });
        InProcess([&] { DisposeValue(&result); });
        Run(-308);
        ASSERT_EQ(result.type, kPointerValue);
        uint8_t expected[38] = {0};
        // With no current object the result is still a pointer value with a record of its own, all
        // 38 bytes zero.
        if (current) std::memcpy(expected, object, 38);
        EXPECT_EQ(std::memcmp(TbxDeref(At<Handle>(&result, kValuePayload)), expected, 38), 0);
    }
    // The record pointed to is a local array of this test, so the process must not hold on to it
    // after the test returns.
    InProcess([&] { CurrentProcessRecord()->currentObjectReference = nullptr; });
}

TEST_F(VariableCommands, ClearingVariables) {
    SetVariable("vA1", Text("one"));
    SetVariable("vB", Long(2));
    SetVariable("vC1", Text("two"));
    SetVariable("w", Long(3));
    ClearItems();
    // A text item is matched against variable names, while a variable item, used further down,
    // means that variable itself. No name matches "zz", and "w" must survive.
    AddValue(Text("zz"));
    Run(89);
    EXPECT_EQ(Variable("w").type, kLongValue);
    // The wildcard removes exactly the names that match, not those between.
    ClearItems();
    AddValue(Text("v@1"));
    Run(89);
    EXPECT_EQ(Variable("vA1").type, kUndefinedValue);
    EXPECT_EQ(Variable("vC1").type, kUndefinedValue);
    EXPECT_EQ(Variable("vB").type, kLongValue);
    EXPECT_EQ(Variable("w").type, kLongValue);
    // A variable parameter becomes undefined.
    ClearItems();
    AddVariable("w");
    Run(89);
    EXPECT_EQ(Variable("w").type, kUndefinedValue);
    // IsUndefined.
    ClearItems();
    AddValue(Undefined());
    EXPECT_TRUE(BooleanResult(82));
    ClearItems();
    AddValue(Long(1));
    EXPECT_FALSE(BooleanResult(82));
}

TEST_F(VariableCommands, InsertingAndRemovingElements) {
    // Fetches the variable on each call, because the count is kept in the value: a copy taken
    // before an insertion would list the old number of elements.
    auto longs = [&](const std::string& name) {
        TypedValue a = Variable(name);
        std::string out;
        for (int32_t i = 1; i <= CountOf(a); ++i) out += std::to_string(GetNumberElementAsLong(&a, i)) + " ";
        return out;
    };
    Declare(221, "a", 3);
    TypedValue a = Variable("a");
    for (int i = 1; i <= 3; ++i) std::memcpy(TbxDeref(At<Handle>(&a, kValueBlockHandle)) + 4 * i, &i, 4);
    // The cases run on one array, and each starts from what the one before left, so their order
    // matters. Inserting two at 2 turns 1 2 3 into 1 0 0 2 3. Position 4 is valid for the first
    // removal there because the array then has four elements, and gives 53 for the next because
    // three are left.
    struct Case {
        int16_t command;
        int32_t position, count;
        std::string after;
        int16_t error;
    } cases[] = {
        {227, 2, 2, "1 0 0 2 3 ", 0},  {227, 99, 1, "1 0 0 2 3 0 ", 0}, // past the end appends
        {228, 2, 2, "1 2 3 0 ", 0},    {228, 4, 9, "1 2 3 ", 0},        // count cut to the end
        {228, 4, 1, "1 2 3 ", 53},     {228, 0, 1, "1 2 3 ", 53},       // past the end, below 1
        {227, 1, -4, "1 2 3 ", 0},
    };
    for (const auto& c : cases) {
        ClearItems();
        AddVariable("a");
        AddValue(Long(c.position));
        AddValue(Long(c.count));
        Run(c.command);
        EXPECT_EQ(lastError, c.error) << c.command << " " << c.position;
        EXPECT_EQ(longs("a"), c.after) << c.command << " " << c.position;
    }
    // Booleans shift bit by bit; texts removed release their handles.
    Declare(223, "b", 3);
    TypedValue b = Variable("b");
    // Bit 0 is element 0, so 0x0A has bits 1 and 3 set. Inserting at 2 moves element 3 to 4 and
    // leaves element 1, which gives bits 1 and 4, or 0x12.
    TbxDeref(At<Handle>(&b, kValueBlockHandle))[0] = 0x0A; // elements 1 and 3
    ClearItems();
    AddVariable("b");
    // No count follows the position, so one element is inserted and the array grows from 3 to 4.
    AddValue(Long(2));
    Run(227);
    b = Variable("b");
    EXPECT_EQ(CountOf(b), 4);
    EXPECT_EQ(TbxDeref(At<Handle>(&b, kValueBlockHandle))[0], 0x12); // 1 and 4
    Declare(222, "t", 3);
    TypedValue t = Variable("t");
    InProcess([&] { SetTextElement(&t, 2, reinterpret_cast<const uint8_t*>("\2hi")); });
    ClearItems();
    AddVariable("t");
    AddValue(Long(1));
    AddValue(Long(2));
    Run(228);
    EXPECT_EQ(CountOf(Variable("t")), 1);
    // Not an array: 52.
    SetVariable("l", Long(1));
    ClearItems();
    AddVariable("l");
    AddValue(Long(1));
    Run(228);
    EXPECT_EQ(lastError, 52);
}

TEST_F(VariableCommands, FindingSortingAndCopying) {
    Declare(222, "names", 0);
    Declare(221, "ages", 0);
    TypedValue names = Variable("names"), ages = Variable("ages");
    InProcess([&] {
        const char* n[] = {"\3bob", "\3amy", "\3cat"};
        int32_t a[] = {30, 20, 40};
        for (int i = 0; i < 3; ++i) {
            AppendTextElement(&names, reinterpret_cast<const uint8_t*>(n[i]));
            AppendNumberElement(&ages, a[i]);
        }
    });
    // Appending changes the count inside the local value, so the values must be stored back before
    // a command can see the new elements.
    SetVariable("names", names);
    SetVariable("ages", ages);
    ClearItems();
    AddVariable("names");
    AddValue(Text("cat"));
    EXPECT_EQ(LongResult(230), 3);
    // Adds a start position to the items of the search before. Position 4 lies past the last of
    // three elements, so "cat" isn't found again and the answer is -1.
    AddValue(Long(4));
    EXPECT_EQ(LongResult(230), -1);
    ClearItems();
    AddVariable("names");
    // A number can't be looked for in a text array. Only the error counts here, so the result is
    // dropped.
    AddValue(Long(1));
    LongResult(230);
    EXPECT_EQ(lastError, 54);
    // Descending by name; the ages follow.
    ClearItems();
    AddVariable("names");
    // The operator after an array gives its sort direction. Descending names run cat, bob, amy,
    // and the ages moved along with them read 40, 30, 20.
    AddOperator(4);
    AddVariable("ages");
    Run(229);
    EXPECT_EQ(lastError, 0);
    ages = Variable("ages");
    EXPECT_EQ(GetNumberElementAsLong(&ages, 1), 40);
    EXPECT_EQ(GetNumberElementAsLong(&ages, 3), 20);
    // A copy owns its elements.
    ClearItems();
    AddVariable("names");
    AddVariable("copy");
    Run(226);
    TypedValue copy = Variable("copy");
    names = Variable("names");
    ASSERT_EQ(copy.type, kTextArray);
    EXPECT_EQ(CountOf(copy), 3);
    // With a shared handle the contents would look right, but changing or releasing one array
    // would reach into the other.
    EXPECT_NE(At<Handle>(&copy, kValueBlockHandle), At<Handle>(&names, kValueBlockHandle));
    ClearItems();
    // The source comes first. An undefined one isn't an array, so the copy is refused with 52.
    AddVariable("nothing");
    AddVariable("copy");
    Run(226);
    EXPECT_EQ(lastError, 52);
    ClearItems();
    AddVariable("ages");
    EXPECT_EQ(LongResult(274), 3);
}

} // namespace
