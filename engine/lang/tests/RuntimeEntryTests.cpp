// The runtime entries called as the engine's functions, over values laid out
// as compiled code lays them out; commands through the command hook where a
// test only counts calls.
#include "engine/lang/tests/CompiledFixture.h"

#include "engine/core/Arrays.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/Commands.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/lang/compiled/RuntimeEntries.h"
#include "engine/plugins/PluginHost.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>
#include <vector>

using namespace compiled;

namespace {

using Value = std::vector<uint8_t>;

// The slot size a string array declared with a length gets.
int16_t DeclaredSlot(int16_t length) {
    // Declares an array without elements only to read its slot size, then disposes of it so that
    // no handle is left behind.
    TypedValue v{};
    v.type = kUndefinedValue;
    DeclareArray(&v, kStringValue, 0, true, length);
    const int16_t slot = StringArraySlotSize(&v);
    DisposeValue(&v);
    return slot;
}


// Lays a string out with its length byte at 4 and its characters from 5. The 260 bytes leave room
// for the longest one, 5 + 255. The type and capacity bytes stay 0.
Value Alpha(const std::string& s) {
    Value v(260, 0);
    v[4] = uint8_t(s.size());
    std::memcpy(v.data() + 5, s.data(), s.size());
    return v;
}

// Lays a text out with its type at 0, a 16-bit length at 2 and a handle to the characters at 4. An
// empty text has no handle. The vector does not own the handle, so a test has to release it with
// Free or pass it on.
Value Text(const std::string& s) {
    Value v(260, 0);
    v[0] = kTextValue;
    const int16_t length = int16_t(s.size());
    Handle h = s.empty() ? 0 : TbxNewHandle(int32_t(s.size()));
    if (h) std::memcpy(TbxDeref(h), s.data(), s.size());
    std::memcpy(v.data() + 2, &length, 2);
    std::memcpy(v.data() + 4, &h, 4);
    return v;
}

// Like Alpha, but with the type at 0 and the capacity at 2, which the assigning entries use as
// their limit. The initial string is not cut here, so it must fit.
Value StringVariable(int16_t capacity, const std::string& s = "") {
    Value v(260, 0);
    v[0] = kStringValue;
    std::memcpy(v.data() + 2, &capacity, 2);
    v[4] = uint8_t(s.size());
    std::memcpy(v.data() + 5, s.data(), s.size());
    return v;
}

// Copied out byte by byte because handles also sit at offsets such as 2 and 6, which are not
// aligned for them.
Handle HandleOf(const Value& v, int at) {
    Handle h;
    std::memcpy(&h, v.data() + at, 4);
    return h;
}

// Takes the length from the value and not from the size of the handle, so a wrong length field
// shows up in the comparison.
std::string TextOf(const Value& v) {
    Handle h = HandleOf(v, 4);
    int16_t length;
    std::memcpy(&length, v.data() + 2, 2);
    return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(length)) : std::string();
}

std::string StringOf(const Value& v) { return std::string(reinterpret_cast<const char*>(v.data() + 5), v[4]); }

// Zeroes the slot after disposing, so calling it again on the same value does nothing.
void Free(Value& v, int at) {
    Handle h = HandleOf(v, at);
    if (h) TbxDisposeHandle(h);
    std::memset(v.data() + at, 0, 4);
}

struct CommandCall {
    int16_t number;
    std::vector<std::vector<uint8_t>> items;
};
std::vector<CommandCall> gCommands;
// Stands in for the commands: it notes the number and the first 12 bytes of each parameter and
// carries nothing out. The bytes are copied because the parameters need not outlive the call;
// handles inside them are not followed.
void CountCommand(int16_t, void** parameters, int16_t count) {
    CommandCall call{CommandNumber, {}};
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* item = static_cast<const uint8_t*>(parameters[i]);
        call.items.emplace_back(item, item + 12);
    }
    gCommands.push_back(call);
}

class RuntimeEntries : public CompiledFixture {
protected:
    void SetUp() override {
        CompiledFixture::SetUp();
        gCommands.clear();
        // The abort counter belongs to the runtime and may not start at 0, so each test counts
        // from the value it finds here.
        aborts = gCompiled.aborts;
    }
    // The aborts the entries asked for since the last call.
    int NewAborts() {
        // Moves the baseline forward on each call, so an abort is reported once. A test that skips
        // the call gets the aborts added up in the next one.
        const int n = gCompiled.aborts - aborts;
        aborts = gCompiled.aborts;
        return n;
    }
    // Writes the whole flags field of the header: switching off stores 0 and clears every other
    // flag too. The tests load an image before they call it.
    void RangeChecking(bool on) { SetHeaderField(kHeaderFlags, on ? int32_t(kRangeCheckingBit) : 0); }
    int aborts = 0;
};

// The two entries have opposite signs. For a smaller first value the tolerant one answers -1 and
// the exact one 1, so one cannot take the other's place without turning the result round.
TEST_F(RuntimeEntries, RealsCompareWithTheToleranceOrExactly) {
    // A difference of 0.00001 is above the tolerance in force here, while the 0.0000005 two lines
    // further on is within it.
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.00001), -1);
    EXPECT_EQ(CompareRealsWithTolerance(1.00001, 1.0), 1);
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.0000005), 0);
    EXPECT_EQ(CompareRealsExactly(1.0, 1.0000005), 1);
    EXPECT_EQ(CompareRealsExactly(2.0, 1.0), -1);
    EXPECT_EQ(CompareRealsExactly(2.0, 2.0), 0);
    // The tolerance is the image's once it is loaded; selector 17 (command
    // 623) copies the engine's again.
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    // Changing the engine's value has no effect on the compiled comparison until the selector
    // copies it over.
    ComparisonTolerance = 0.0001;
    CompiledCall().selector = kCompiledTolerance;
    CompiledCodeManager();
    // The same pair that differed above is now equal, because 0.00001 lies within 0.0001.
    EXPECT_EQ(CompareRealsWithTolerance(1.0, 1.00001), 0);
    // Put back because the tolerance is global and later tests compare with it.
    ComparisonTolerance = kDefaultComparisonTolerance;
}

TEST_F(RuntimeEntries, StringsAndTextsAreAssignedAndJoined) {
    Value text = Text("old");
    AlphaToText(Alpha("abc").data(), text.data());
    EXPECT_EQ(TextOf(text), "abc");
    Value copy = Text("");
    TextToText(text.data(), copy.data());
    EXPECT_EQ(TextOf(copy), "abc");
    EXPECT_NE(HandleOf(copy, 4), HandleOf(text, 4)) << "a copy of its own";
    // An empty text frees the target's handle.
    Value empty = Text("");
    // Counted after the empty text is made, which has no handle, so the drop by one can only be
    // the target's.
    const int32_t handles = TbxLiveHandleCount();
    TextToText(empty.data(), copy.data());
    EXPECT_EQ(HandleOf(copy, 4), 0);
    EXPECT_EQ(TbxLiveHandleCount(), handles - 1);
    // Joins are b followed by a, texts at most 32767 characters.
    Value a = Text(std::string(30000, 'a')), b = Text(std::string(5000, 'b')), out = Text("");
    // 5000 b's followed by 30000 a's would make 35000 characters. The cut at 32767 takes the
    // surplus off the end, from the a's.
    JoinTextTextToText(a.data(), b.data(), out.data());
    EXPECT_EQ(TextOf(out).size(), 32767u);
    // Index 4999 is the last b and index 5000 the first a, which proves the order of the join.
    EXPECT_EQ(TextOf(out).substr(4999, 2), "ba");
    JoinAlphaAlphaToText(Alpha("world").data(), Alpha("hello ").data(), out.data());
    EXPECT_EQ(TextOf(out), "hello world");
    JoinTextAlphaToText(text.data(), Alpha("x").data(), out.data());
    EXPECT_EQ(TextOf(out), "xabc");
    JoinAlphaTextToText(Alpha("x").data(), text.data(), out.data());
    EXPECT_EQ(TextOf(out), "abcx");
    // Strings are cut at their capacity.
    Value string = StringVariable(5);
    // "abc" and "defgh" join to eight characters, of which the capacity of 5 keeps "abcde".
    JoinAlphaAlphaToString(Alpha("defgh").data(), Alpha("abc").data(), string.data());
    EXPECT_EQ(StringOf(string), "abcde");
    AlphaToString(Alpha("xy").data(), string.data());
    EXPECT_EQ(StringOf(string), "xy");
    TextToString(a.data(), string.data());
    EXPECT_EQ(StringOf(string), "aaaaa");
    PStringToString(reinterpret_cast<const uint8_t*>("\3pqr"), string.data());
    EXPECT_EQ(StringOf(string), "pqr");
    // One text serves as both sources: "abcabc" is cut to "abcab".
    JoinTextTextToString(text.data(), text.data(), string.data());
    EXPECT_EQ(StringOf(string), "abcab");
    uint8_t buffer[256];
    CopyAlphaToBuffer(Alpha("alpha").data(), buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 1), buffer[0]), "alpha");
    EXPECT_TRUE(Messages().empty()) << "without range checking nothing is reported";
    // The other two texts are not listed because their handles are 0: one was emptied above and
    // the other never had one.
    for (Value* v : {&text, &a, &b, &out}) Free(*v, 4);
}

// The same kinds of cuts and positions are tried first without and then with range checking. The
// results follow the same rules in both modes; what changes is whether a message is shown.
TEST_F(RuntimeEntries, CutsAndPositionsAreReportedOnlyWithRangeChecking) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    Value string = StringVariable(3);
    AlphaCharacter(0, Alpha("abc").data(), string.data());
    EXPECT_EQ(StringOf(string), std::string(1, '\3')) << "position 0 is the length byte";
    // Position 4 is one past the end of "abc" and gives an empty string, not whatever byte
    // follows.
    AlphaCharacter(4, Alpha("abc").data(), string.data());
    EXPECT_EQ(StringOf(string), "");
    Value text = Text("xyz");
    TextCharacter(3, text.data(), string.data());
    EXPECT_EQ(StringOf(string), "z");
    // A text has no length byte in front of its characters, so position 0 is empty here, unlike
    // for a string.
    TextCharacter(0, text.data(), string.data());
    EXPECT_EQ(StringOf(string), "");
    AlphaToString(Alpha("abcdef").data(), string.data());
    EXPECT_TRUE(Messages().empty());
    RangeChecking(true);
    AlphaToString(Alpha("abcdef").data(), string.data());
    // The cut to the capacity of 3 gives message 4 and position 9 in a text of three characters
    // gives message 5, in the order of the calls.
    TextCharacter(9, text.data(), string.data());
    // Read right after the two calls, before any check has a chance to change it.
    const int16_t error = LastError;
    EXPECT_EQ(Messages(), (std::vector<int>{4, 5}));
    EXPECT_EQ(error, 0) << "a negative code is shown, not recorded";
    EXPECT_EQ(NewAborts(), 0);
    Free(text, 4);
}

// Covers the number entries at their edges: overflow, rounding of negative values, the order of
// the operands and operation codes that do nothing.
TEST_F(RuntimeEntries, ArithmeticAndConversions) {
    // The product is 2 to the power 32, whose low 32 bits are all zero.
    EXPECT_EQ(MultiplyLongs(65536, 65536), 0) << "32-bit";
    // The divisor is the first argument: -9 / 4 is -2.25, cut towards zero to -2. The remainder is
    // then -9 - (-2 * 4) = -1.
    EXPECT_EQ(DivideLongs(4, -9), -2) << "truncated";
    EXPECT_EQ(ModuloLongs(4, -9), -1);
    // Dividing the smallest long by -1 would give 2147483648, one more than a long can hold.
    EXPECT_EQ(DivideLongs(-1, INT32_MIN), INT32_MIN) << "the one quotient that does not fit wraps";
    EXPECT_EQ(ModuloLongs(-1, INT32_MIN), 0);
    // The codes 0, 2, 4 and 6 add, subtract, multiply and divide 7 and 2.5. Code 22 divides and
    // rounds down, so 2.8 becomes 2.
    struct Case {
        int32_t operation;
        double expected;
    } cases[] = {{0, 9.5}, {2, 4.5}, {4, 17.5}, {6, 2.8}, {22, 2}};
    for (const Case& c : cases) {
        double out = 0;
        RealOperation(c.operation, 7, 2.5, &out);
        EXPECT_DOUBLE_EQ(out, c.expected) << c.operation;
    }
    double untouched = 42;
    // Code 8 leaves the output as it was, so a caller must not count on a result for each code.
    RealOperation(8, 7, 2.5, &untouched);
    EXPECT_EQ(untouched, 42);
    double floorOfNegative = 0;
    // -7 / 2 is -3.5 and goes down to -4, whereas the division of longs cuts towards zero.
    RealOperation(22, -7, 2, &floorOfNegative);
    EXPECT_EQ(floorOfNegative, -4);
    double power = 0;
    // 2 to the power 3 is 8; with the operands swapped the result would be 9.
    RaiseToPower(3, 2, &power);
    EXPECT_EQ(power, 8) << "b raised to the power a";
    int32_t n = 0;
    const double half = 2.5, minusHalf = -2.5;
    // Code 2 makes a long from a real, with halves going upwards: 2.5 becomes 3 and -2.5 becomes
    // -2.
    ConvertNumber(2, &half, &n);
    EXPECT_EQ(n, 3);
    ConvertNumber(2, &minusHalf, &n);
    EXPECT_EQ(n, -2);
    int16_t s = 0;
    const double big = 1e9;
    // Code 4 makes a short and stops at its largest value, 32767, where a plain cut to 16 bits
    // would keep only the low bits.
    ConvertNumber(4, &big, &s);
    EXPECT_EQ(s, INT16_MAX);
    double r = 0;
    const int32_t seven = 7;
    ConvertNumber(1, &seven, &r);
    EXPECT_EQ(r, 7);
    const int16_t three = 3;
    ConvertNumber(3, &three, &r);
    EXPECT_EQ(r, 3);
    // Code 5 stores the real with its sign reversed.
    ConvertNumber(5, &half, &r);
    EXPECT_EQ(r, -2.5);
}

// A zero divisor would end the engine: it is reported and the method
// aborted whether or not the code asked for range checking.
TEST_F(RuntimeEntries, ZeroDivisorsAreReportedAndAbortInBothModes) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    for (bool checking : {false, true}) {
        SCOPED_TRACE(checking);
        RangeChecking(checking);
        // The zero is the divisor, since it comes first. Both entries still return a value, 0,
        // after asking for the abort.
        EXPECT_EQ(DivideLongs(0, 5), 0);
        EXPECT_EQ(ModuloLongs(0, 5), 0);
        // Reading the messages also empties the list; otherwise the second pass would find four of
        // them.
        EXPECT_EQ(Messages(), (std::vector<int>{11, 12}));
        EXPECT_EQ(NewAborts(), 2);
    }
}

// Each failed check must leave three traces: a message, a beep and an abort. Five checks fail,
// three on a second index and two on an array index.
TEST_F(RuntimeEntries, IndexChecksAbortEvenWithoutRangeChecking) {
    const int beeps = TbxSysBeepCount();
    EXPECT_TRUE(CheckSecondIndex(0, 5));
    EXPECT_TRUE(CheckSecondIndex(5, 5));
    // Index 0 is accepted when there are elements, as in the first check, but not when the size is
    // 0.
    EXPECT_FALSE(CheckSecondIndex(0, 0));
    EXPECT_FALSE(CheckSecondIndex(6, 5));
    // Taken as unsigned, -1 is the largest value there is, so a single comparison with the size
    // rejects it.
    EXPECT_FALSE(CheckSecondIndex(-1, 5)) << "compared unsigned";
    EXPECT_TRUE(CheckArrayIndex(0, 3, kLongArray));
    EXPECT_TRUE(CheckArrayIndex(3, 3, kLongArray));
    EXPECT_FALSE(CheckArrayIndex(1, 3, kUndefinedValue)) << "an undefined array";
    EXPECT_FALSE(CheckArrayIndex(-1, 3, kLongArray));
    // Message 2 belongs to the second index and message 1 to the array index.
    EXPECT_EQ(Messages(), (std::vector<int>{2, 2, 2, 1, 1}));
    EXPECT_EQ(TbxSysBeepCount(), beeps + 5);
    EXPECT_EQ(NewAborts(), 5);
}

TEST_F(RuntimeEntries, DatesCompareByYearMonthAndDay) {
    // Lays a date out with its type at 0 and day, month and year as 16-bit values at 2, 4 and 6.
    auto date = [](int16_t day, int16_t month, int16_t year) {
        Value v(8, 0);
        v[0] = kDateValue;
        std::memcpy(v.data() + 2, &day, 2);
        std::memcpy(v.data() + 4, &month, 2);
        std::memcpy(v.data() + 6, &year, 2);
        return v;
    };
    // In the first case the day and month of the earlier date are the larger ones, so only the
    // year can give -1. In the second, day 1 is less than 28, so the month has to decide.
    struct Case {
        Value a, b;
        int32_t expected;
    } cases[] = {{date(31, 12, 1999), date(1, 1, 2000), -1},
                 {date(1, 3, 2000), date(28, 2, 2000), 1},
                 {date(2, 3, 2000), date(1, 3, 2000), 1},
                 {date(1, 3, 2000), date(1, 3, 2000), 0}};
    for (const Case& c : cases) {
        // Starts at 9, which is no valid result, so an entry that writes nothing fails the check.
        int32_t out = 9;
        CompareDateValues(&out, c.a.data(), c.b.data());
        EXPECT_EQ(out, c.expected);
    }
}

// Entry 36 empties each variable by its type; arrays through their
// declaration commands with a size of 0.
TEST_F(RuntimeEntries, VariablesAreClearedByType) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    // The declaration commands are only recorded, so the arrays keep their contents and can be
    // compared with the calls afterwards.
    SetBuiltinCommandHook(CountCommand);
    uint8_t* count = Variable("VCOUNT", false);
    const int32_t seven = 7;
    std::memcpy(count + 2, &seven, 4);
    uint8_t* string = Variable("VSTR", false);
    string[4] = 3;
    uint8_t* text = Variable("VTEXT", false);
    // From here on the variable holds the handle, and the entry under test is expected to free it.
    Handle characters = TbxNewHandle(4);
    std::memcpy(text + 4, &characters, 4);
    uint8_t* total = Variable("GTOTAL", true);
    const double x = 2.5;
    std::memcpy(total + 2, &x, 8);
    // Arrays of every type that has a declaration command.
    struct ArrayCase {
        uint8_t elementType;
        int16_t width;
        int16_t command;
    } arrays[] = {{kRealValue, 0, 219},    {kIntegerValue, 0, 220}, {kLongValue, 0, 221},
                  {kDateValue, 0, 224},    {kTextValue, 0, 222},    {kPictureValue, 0, 279},
                  {kPointerValue, 0, 280}, {kBooleanValue, 0, 223}, {kStringValue, 12, 218}};
    // The entry takes 32-bit arena references, not pointers, so each variable is translated first.
    std::vector<uint32_t> list = {CompiledReferenceOf(count), CompiledReferenceOf(string), CompiledReferenceOf(text),
                                  CompiledReferenceOf(total)};
    std::vector<uint32_t> blocks;
    std::vector<TypedValue> values;
    for (const ArrayCase& a : arrays) {
        TypedValue array{};
        array.type = kUndefinedValue;
        ASSERT_TRUE(DeclareArray(&array, a.elementType, 2, true, a.width));
        const uint32_t block = ArenaAllocate(kShortValueSize);
        // Compiled code finds an array through its place in the arena, so the declared value is
        // copied there. The original stays in values for the slot comparison and the disposal.
        std::memcpy(CompiledStorageAt(block, kShortValueSize), &array, kShortValueSize);
        blocks.push_back(block);
        values.push_back(array);
        list.push_back(block);
    }
    ClearVariablesByType(int16_t(list.size()), reinterpret_cast<const uint8_t*>(list.data()));
    EXPECT_EQ(LongAt(count + 2), 0);
    EXPECT_EQ(string[4], 0);
    EXPECT_EQ(HandleOf(Value(text, text + 8), 4), 0);
    // The characters must really be freed; a slot that was only zeroed would leave them allocated.
    EXPECT_FALSE(TbxIsValidHandle(characters));
    double cleared;
    std::memcpy(&cleared, total + 2, 8);
    EXPECT_EQ(cleared, 0);
    // Only the arrays go through commands, one call each in list order; the four plain variables
    // are emptied directly.
    ASSERT_EQ(gCommands.size(), std::size(arrays));
    for (size_t i = 0; i < gCommands.size(); ++i) {
        SCOPED_TRACE(arrays[i].command);
        EXPECT_EQ(gCommands[i].number, arrays[i].command);
        const std::vector<uint8_t>& reference = gCommands[i].items[0];
        EXPECT_EQ(reference[1], 1) << "the array goes by reference";
        EXPECT_EQ(reference[3], 3);
        uint32_t named;
        std::memcpy(&named, reference.data() + 4, 4);
        EXPECT_EQ(named, blocks[i]);
        EXPECT_EQ(LongAt(gCommands[i].items[1].data() + 2), 0) << "size 0";
        // Only string arrays pass a third parameter. Its length need not be the declared 12, but
        // it must lead to the same slot size.
        if (arrays[i].width) {
            EXPECT_EQ(DeclaredSlot(int16_t(LongAt(gCommands[i].items[2].data() + 2))), StringArraySlotSize(&values[i]))
                << "a length that keeps the slots";
        }
    }
    // The commands did not run, so the arrays still have to be disposed of here.
    for (TypedValue& v : values) DisposeValue(&v);
}

TEST_F(RuntimeEntries, ALocalAreaIsReleased) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    SetBuiltinCommandHook(CountCommand);
    const uint32_t area = ArenaAllocate(64);
    uint8_t* a = CompiledStorageAt(area, 64);
    Handle h = TbxNewHandle(8);
    std::memcpy(a + 8, &h, 4);
    a[20] = kLongArray;
    a[40] = kUndefinedValue;
    // Packed because the entry reads the counts and offsets back to back. Padding after each
    // 16-bit count would shift the offsets by two bytes.
    struct __attribute__((packed)) List {
        int16_t handles;
        int32_t handleOffsets[2];
        int16_t arrays;
        int32_t arrayOffsets[2];
    } list{2, {8, 12}, 2, {20, 40}};
    // A value other than 0, so that a release which resets or overwrites the error is noticed.
    LastError = 33;
    ReleaseLocalVariables(a, reinterpret_cast<const uint8_t*>(&list));
    EXPECT_FALSE(TbxIsValidHandle(h));
    EXPECT_EQ(LongAt(a + 8), 0);
    ASSERT_EQ(gCommands.size(), 1u) << "the undefined array is left alone";
    EXPECT_EQ(gCommands[0].number, 89) << "called as -89, a function";
    EXPECT_EQ(LastError, 33) << "the engine's last error is kept";
    LastError = 0;
}

// A pointer value holds a handle to a record that describes its target. Copies get a record of
// their own, and comparison goes by what the records say, not by the handles.
TEST_F(RuntimeEntries, PointersAreMadeCopiedAndCompared) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    uint8_t* count = Variable("VCOUNT", false);
    Value p(260, 0), q(260, 0), r(260, 0), empty(260, 0), other(260, 0);
    p[0] = q[0] = r[0] = empty[0] = other[0] = kPointerValue;
    MakePointerValue(0x0101, count, p.data());
    Handle record = HandleOf(p, 2);
    ASSERT_NE(record, 0);
    const uint8_t* bytes = TbxDeref(record);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[2], 5);
    EXPECT_EQ(bytes[3], 3);
    // The record names the variable by its arena reference, at offset 4.
    EXPECT_EQ(uint32_t(LongAt(bytes + 4)), CompiledReferenceOf(count));
    EXPECT_EQ(LongAt(bytes + 34), -1);
    CopyPointerValue(p.data(), q.data());
    EXPECT_NE(HandleOf(q, 2), record);
    EXPECT_EQ(ComparePointerValues(p.data(), q.data()), 0);
    MakePointerValue(0x0101, Variable("VTEXT", false), other.data());
    EXPECT_NE(ComparePointerValues(p.data(), other.data()), 0);
    EXPECT_EQ(ComparePointerValues(empty.data(), empty.data()), 0) << "both empty";
    EXPECT_NE(ComparePointerValues(p.data(), empty.data()), 0);
    // A field: pointer kind 0, the nine words after the reference's first.
    uint8_t field[20] = {3, 0, 4, 0, 2, 0};
    // The field's 16-bit words are 3, 4, 2 and zeros. The first is left out, so the record has 4
    // at offset 2 and 2 at offset 4.
    MakePointerValue(0, field, r.data());
    const uint8_t* fieldRecord = TbxDeref(HandleOf(r, 2));
    EXPECT_EQ(fieldRecord[0], 0);
    EXPECT_EQ(ShortAt(fieldRecord + 2), 4);
    EXPECT_EQ(ShortAt(fieldRecord + 4), 2);
    Value s(260, 0);
    s[0] = kPointerValue;
    CopyPointerValue(r.data(), s.data());
    EXPECT_EQ(ComparePointerValues(r.data(), s.data()), 0);
    // An empty source empties the copy.
    CopyPointerValue(empty.data(), s.data());
    EXPECT_EQ(HandleOf(s, 2), 0);
    // The two values not listed are empty by now and hold no record.
    for (Value* v : {&p, &q, &r, &other}) Free(*v, 2);
}

// Entry 25 reads and writes through a pointer to a variable and through a
// two-dimensional array's row.
TEST_F(RuntimeEntries, DesignatedValuesAreReadAndWritten) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    uint8_t* count = Variable("VCOUNT", false);
    const int32_t nine = 9;
    std::memcpy(count + 2, &nine, 4);
    // The pointer, the native value and an index value live in the arena.
    const uint32_t pointer = ArenaAllocate(12), native = ArenaAllocate(12);
    uint8_t* p = CompiledStorageAt(pointer, 12);
    p[0] = kPointerValue;
    MakePointerValue(0x0101, count, p);
    uint8_t* n = CompiledStorageAt(native, 12);
    n[0] = kRealValue;
    // The list starts with the references of the native value and of the pointer, followed by -1.
    // References to index values come next, if there are any, and a 0 ends it.
    const int32_t read[] = {int32_t(native), int32_t(pointer), -1, 0};
    // The first argument gives the direction: 0 reads the designated value into the native one and
    // 1 writes it back.
    ASSERT_TRUE(MoveDesignatedValue(0, reinterpret_cast<const uint8_t*>(read)));
    double x;
    std::memcpy(&x, n + 2, 8);
    EXPECT_EQ(x, 9) << "the long converted to the native real";
    // 4.4 is not a whole number, so the write has to convert it and cannot just copy the bytes.
    x = 4.4;
    std::memcpy(n + 2, &x, 8);
    ASSERT_TRUE(MoveDesignatedValue(1, reinterpret_cast<const uint8_t*>(read)));
    EXPECT_EQ(LongAt(count + 2), 4) << "the real converted to the variable's long";
    // An unassigned variant takes the type it reads.
    n[0] = 12;
    ASSERT_TRUE(MoveDesignatedValue(0, reinterpret_cast<const uint8_t*>(read)));
    EXPECT_EQ(n[0], kLongValue);
    EXPECT_EQ(n[1], 3);
    // An index into a plain value leads nowhere (-10), reported with range
    // checking.
    const uint32_t index = ArenaAllocate(12);
    uint8_t* i = CompiledStorageAt(index, 12);
    i[0] = kLongValue;
    const int32_t stepped[] = {int32_t(native), int32_t(pointer), -1, int32_t(index), 0};
    // Without range checking the failed step is told only by the return value. The same call
    // below, with checking on, adds the single message 10.
    EXPECT_FALSE(MoveDesignatedValue(0, reinterpret_cast<const uint8_t*>(stepped)));
    RangeChecking(true);
    EXPECT_FALSE(MoveDesignatedValue(0, reinterpret_cast<const uint8_t*>(stepped)));
    EXPECT_EQ(Messages(), std::vector<int>{10});
    // An empty pointer: message 3 and the method aborted.
    Handle record;
    std::memcpy(&record, p + 2, 4);
    // Frees the record by hand and zeroes the slot, which makes the pointer an empty one.
    TbxDisposeHandle(record);
    std::memset(p + 2, 0, 4);
    EXPECT_FALSE(MoveDesignatedValue(0, reinterpret_cast<const uint8_t*>(read)));
    EXPECT_EQ(Messages(), std::vector<int>{3});
    // Aborts have not been read earlier in this test, so a count of 1 also shows that the failed
    // index step did not ask for one.
    EXPECT_EQ(NewAborts(), 1);
}

// Data values keep a 32-bit size at 2 and their handle at 6. Copying makes a second handle, while
// taking moves the one there is.
TEST_F(RuntimeEntries, DataHandlesAreCopiedTakenAndFreed) {
    Value source(260, 0), target(260, 0);
    source[0] = target[0] = kBlobValue;
    Handle data = TbxNewHandle(5);
    std::memcpy(TbxDeref(data), "bytes", 5);
    const int32_t five = 5;
    std::memcpy(source.data() + 2, &five, 4);
    std::memcpy(source.data() + 6, &data, 4);
    CopyDataValue(source.data(), target.data());
    Handle copy = HandleOf(target, 6);
    ASSERT_NE(copy, 0);
    EXPECT_NE(copy, data);
    EXPECT_EQ(LongAt(target.data() + 2), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(copy)), 5), "bytes");
    Value empty(260, 0);
    empty[0] = kBlobValue;
    CopyDataValue(empty.data(), target.data());
    EXPECT_FALSE(TbxIsValidHandle(copy)) << "an empty source frees the target's handle";
    CopyPictureHandleValue(source.data(), target.data());
    EXPECT_EQ(LongAt(target.data() + 2), 5);
    ReleaseVariantValue(target.data());
    EXPECT_EQ(HandleOf(target, 6), 0);
    Value pointer(260, 0);
    pointer[0] = kPointerValue;
    // The handle moves to offset 2 of the pointer value and the source is left with 0, so there is
    // still one owner.
    TakeDataHandle(source.data(), pointer.data());
    EXPECT_EQ(HandleOf(pointer, 2), data);
    EXPECT_EQ(HandleOf(source, 6), 0);
    FreeHandleEntry(data);
    EXPECT_FALSE(TbxIsValidHandle(data));
}

TEST_F(RuntimeEntries, CharactersAreStoredIntoTextsAndStrings) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    RangeChecking(true);
    Value text = Text("abcd"), string = StringVariable(5, "wxyz"), from = StringVariable(5, "Q");
    // Only the first character of the source is stored, at a position counted from 1: "abcd"
    // becomes "aQcd".
    StoreCharacter(2, from.data(), text.data());
    EXPECT_EQ(TextOf(text), "aQcd");
    // Here the text is the source, and its first character, a, replaces the z of "wxyz".
    StoreCharacter(4, text.data(), string.data());
    EXPECT_EQ(StringOf(string), "wxya");
    // Position 5 is past the four characters of the text and gives message 5. The empty source on
    // the next line gives message 6.
    StoreCharacter(5, from.data(), text.data());
    StoreCharacter(1, StringVariable(5).data(), text.data());
    EXPECT_EQ(Messages(), (std::vector<int>{5, 6}));
    Free(text, 4);
}

TEST_F(RuntimeEntries, CommandsAreCalledWithTheFramesValuesAndAStopAborts) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    SetBuiltinCommandHook(CountCommand);
    uint8_t* count = Variable("VCOUNT", false);
    uint8_t* text = Variable("VTEXT", false);
    // The frame is a row of longs that hold references. The entry takes its one parameter from
    // index 3, the text; being one place off would show the count's type instead.
    int32_t frame[5] = {0, 0, int32_t(CompiledReferenceOf(count)), int32_t(CompiledReferenceOf(text)), 0};
    CallBuiltinCommandEntry(reinterpret_cast<const uint8_t*>(frame), 1, 16);
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].number, 16);
    EXPECT_EQ(gCommands[0].items[0][0], kTextValue) << "the parameter is the variable's storage";
    EXPECT_EQ(NewAborts(), 0);
    // The stop request is placed before the call. The entry clears it and turns it into one abort.
    CurrentProcessBlock()[kBlockAbort] = 1;
    CallBuiltinCommandEntry(reinterpret_cast<const uint8_t*>(frame), 1, 16);
    EXPECT_EQ(CurrentProcessBlock()[kBlockAbort], 0) << "the stop request is taken";
    EXPECT_EQ(NewAborts(), 1);
    AbortWithStatus();
    EXPECT_EQ(CurrentProcessRecord()->compiledStatus, -2000);
    EXPECT_EQ(NewAborts(), 1);
}

// Entry 33 with the plug-in host's routine calls as they stand (no plug-in
// is loaded, so nothing writes the blocks): each by-reference value comes
// back as it went, through its block's form, and nothing is left behind.
TEST_F(RuntimeEntries, PluginRoutineParametersGoThroughTheirBlocksAndBack) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    uint8_t* count = Variable("VCOUNT", false);
    const int32_t five = 5;
    std::memcpy(count + 2, &five, 4);
    uint8_t* text = Variable("VTEXT", false);
    Value made = Text("words");
    // Copies the length and the handle, bytes 2 to 7, so the variable now holds the characters and
    // made must not be freed.
    std::memcpy(text + 2, made.data() + 2, 6);
    uint8_t* total = Variable("GTOTAL", true);
    const double x = 1.25;
    std::memcpy(total + 2, &x, 8);
    uint8_t* string = Variable("VSTR", false);
    string[4] = 2;
    std::memcpy(string + 5, "ok", 2);
    std::vector<uint8_t> descriptor;
    // Values are appended as raw bytes without padding, as the entry reads the descriptor.
    auto put16 = [&](int16_t v) { descriptor.insert(descriptor.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 2); };
    auto put32 = [&](uint32_t v) { descriptor.insert(descriptor.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    put16(2);
    put16(12001);
    put16(3);
    put16(4);
    // The result is to be stored in VCOUNT, which is also the first parameter below.
    put32(CompiledReferenceOf(count));
    put16(2);
    struct Parameter {
        int16_t code;
        uint8_t* value;
    } parameters[] = {{2, count}, {5, text}, {13, total}, {4, string}};
    for (const Parameter& p : parameters) {
        put16(p.code);
        put16(1);
        put32(CompiledReferenceOf(p.value));
        put32(0);
    }
    // The plug-in host keeps what it builds on its first call (its tables):
    // a first call with no parameters makes them before the count.
    CallPluginRoutineByNumber(12001, 3);
    // Emptied after the first call, so the fields checked below come from the entry's own call.
    GetCompiledPluginCall() = CompiledPluginCall{};
    const int32_t handles = TbxLiveHandleCount();
    CallPluginRoutineEntry(4, descriptor.data());
    // The same number of handles as before shows that the blocks made for the parameters were all
    // released.
    EXPECT_EQ(TbxLiveHandleCount(), handles);
    double back;
    std::memcpy(&back, total + 2, 8);
    EXPECT_EQ(back, 1.25) << "through the extended form and back";
    EXPECT_EQ(TextOf(Value(text, text + 8)), "words");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(string + 5), string[4]), "ok");
    // The 5 is gone because the result is stored in the same variable that was passed as a
    // parameter.
    EXPECT_EQ(LongAt(count + 2), 0) << "the result: the answer slot no routine wrote";
    EXPECT_EQ(GetCompiledPluginCall().cpelIndex, 4);
    EXPECT_EQ(GetCompiledPluginCall().parameters, 0);
}

TEST_F(RuntimeEntries, AStackTooLowIsReportedWithTheLimitLowered) {
    ASSERT_EQ(Load(StandardCompiledImage()), 0);
    ASSERT_EQ(Call(kCompiledProcessStart).code, 0);
    // Static so that the hook can write to it: the hook is a plain function without captures and
    // cannot reach an ordinary local.
    static int32_t limitDuringReport = 0;
    SetBuiltinCommandHook([](int16_t, void** parameters, int16_t) {
        std::memcpy(&limitDuringReport, CurrentProcessBlock() + kBlockStackLimit, 4);
        gCommands.push_back({CommandNumber, {std::vector<uint8_t>(static_cast<uint8_t*>(parameters[0]),
                                                                  static_cast<uint8_t*>(parameters[0]) + 12)}});
    });
    // False means that there is enough stack, and in that case no command is called.
    EXPECT_FALSE(CheckStackSpace(0, 0));
    EXPECT_TRUE(gCommands.empty());
    // The need is given as a negative number, here one byte more than the free space.
    EXPECT_TRUE(CheckStackSpace(0, -(GetStackSpace() + 1)));
    ASSERT_EQ(gCommands.size(), 1u);
    EXPECT_EQ(gCommands[0].number, 2061);
    EXPECT_EQ(LongAt(gCommands[0].items[0].data() + 2), -9996);
    // Read by the hook while the report was running. The limit is 4096 then and 10240 afterwards,
    // which gives the report 6144 more bytes to work in.
    EXPECT_EQ(limitDuringReport, 4096);
    EXPECT_EQ(LongAt(CurrentProcessBlock() + kBlockStackLimit), 10240);
    const int breaks = TbxDebuggerCount();
    // Breaks into the debugger once even when there is no message.
    DebuggerMessage(nullptr);
    EXPECT_EQ(TbxDebuggerCount(), breaks + 1);
}

} // namespace
