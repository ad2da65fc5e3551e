/*
 * Checks how the engine's typed values are disposed, copied, converted, serialised and used as
 * delimiter settings. Small builders write values byte by byte in the layout the engine expects,
 * and the tests hand them to the engine's routines and read the results back through accessors or
 * raw offsets. Handles placed in a value belong to it, so a test must dispose its values, or store
 * them in variables that are cleared later. The fixture enforces this by comparing the count of
 * live handles before and after each test. Some tests also make toolbox allocations fail on
 * purpose to examine the error paths.
 */
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/core/memory/SerialisedValues.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/lang/text/ValueText.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The offset counts from the start of the value, not of its payload, and the type T decides how
// many bytes are written. Callers therefore name T where the argument's own type has another
// width, and must keep offset plus size inside the value. Copying with memcpy avoids misaligned
// access.
template <typename T> void Put(TypedValue& v, int offset, T x) {
    std::memcpy(reinterpret_cast<uint8_t*>(&v) + offset, &x, sizeof x);
}
template <typename T> T Get(const TypedValue& v, int offset) {
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(&v) + offset, sizeof x);
    return x;
}

TypedValue Of(uint8_t type) {
    TypedValue v{};
    v.type = type;
    return v;
}
// The handle is exactly as long as the text, with no length byte or terminator, and belongs to the
// caller. It is 0 if the allocation fails.
Handle Bytes(const std::string& s) {
    Handle h = TbxNewHandle(int32_t(s.size()));
    if (h && !s.empty()) std::memcpy(TbxDeref(h), s.data(), s.size());
    return h;
}
// An empty text is stored as length 0 with a null handle, not as a handle of size 0.
TypedValue Text(const std::string& s) {
    TypedValue v = Of(kTextValue);
    Put<int16_t>(v, kValuePayload, int16_t(s.size()));
    Put<Handle>(v, kValueTextHandle, s.empty() ? 0 : Bytes(s));
    return v;
}
// The payload holds the two-byte width, then a length byte, then the characters in place, so no
// handle is owned. The width is not applied here: String("abcdef", 4) really stores six
// characters, which lets a test see the engine cut them.
TypedValue String(const std::string& s, int16_t width) {
    TypedValue v = Of(kStringValue);
    Put<int16_t>(v, kValuePayload, width);
    v.payload[2] = uint8_t(s.size());
    std::memcpy(v.payload + 3, s.data(), s.size());
    return v;
}
// An alpha has no width field: the length byte comes first and the characters follow it. Longer
// texts than the engine keeps can be built on purpose.
TypedValue Alpha(const std::string& s) {
    TypedValue v = Of(kAlphaValue);
    v.payload[0] = uint8_t(s.size());
    std::memcpy(v.payload + 1, s.data(), s.size());
    return v;
}
TypedValue Real(double x) {
    TypedValue v = Of(kRealValue);
    Put(v, kValuePayload, x);
    return v;
}
// The type can be replaced because a time value uses the same four-byte payload.
TypedValue Long(int32_t x, uint8_t type = kLongValue) {
    TypedValue v = Of(type);
    Put(v, kValuePayload, x);
    return v;
}
TypedValue Integer(int16_t x) {
    TypedValue v = Of(kIntegerValue);
    Put(v, kValuePayload, x);
    return v;
}
TypedValue EightByte(int64_t x) {
    TypedValue v = Of(kEightByteValue);
    SetEightByteValue(&v, x);
    return v;
}
// The value takes over the block. For arrays the count is the highest index, so a long array of 8
// bytes has count 1; for the picture and blob values built below it is the number of bytes.
TypedValue Array(uint8_t type, int32_t count, Handle block) {
    TypedValue v = Of(type);
    Put(v, kValuePayload, count);
    Put(v, kValueBlockHandle, block);
    return v;
}
// The characters of an alpha, text or string value.
std::string Chars(const TypedValue& v) {
    // Room for the length byte and the 255 characters it can count at most.
    uint8_t s[256];
    CopyValueToPString(&v, s);
    return std::string(reinterpret_cast<char*>(s + 1), s[0]);
}

// A text array of the texts (element 0 first) and a two-dimensional array
// of two such rows.
TypedValue TextArray(const std::vector<std::string>& texts) {
    Handle block = TbxNewHandleClear(int32_t(texts.size()) * kTextElementSize);
    // Each element is a two-byte length followed by a four-byte handle. The block is dereferenced
    // again after Bytes has allocated, so no pointer into it is held across an allocation.
    for (size_t i = 0; i < texts.size(); ++i) {
        Handle h = texts[i].empty() ? 0 : Bytes(texts[i]);
        int16_t length = int16_t(texts[i].size());
        std::memcpy(TbxDeref(block) + i * kTextElementSize, &length, 2);
        std::memcpy(TbxDeref(block) + i * kTextElementSize + 2, &h, 4);
    }
    return Array(kTextArray, int32_t(texts.size()) - 1, block);
}
// Row 0 stays undefined, row 1 is a text array and row 2 holds two longs, so code walking the rows
// meets three different types. Only the first kShortValueSize bytes of each row are stored. The
// row handles then belong to the outer array, and the local rows must not be disposed separately.
TypedValue TwoDimensional() {
    Handle rows = TbxNewHandleClear(3 * kShortValueSize);
    TypedValue row0 = Of(kUndefinedValue);
    TypedValue row1 = TextArray({"", "ab", "cde"});
    TypedValue row2 = Array(kLongArray, 1, Bytes(std::string(8, '\1')));
    std::memcpy(TbxDeref(rows), &row0, kShortValueSize);
    std::memcpy(TbxDeref(rows) + kShortValueSize, &row1, kShortValueSize);
    std::memcpy(TbxDeref(rows) + 2 * kShortValueSize, &row2, kShortValueSize);
    return Array(kTwoDimensionalArray, 2, rows);
}

// Disposes the variables the running process holds.
void ClearTestVariables() {
    ProcessRecord* process = CurrentProcessRecord();
    if (process) DisposeVariableTable(&process->variableTable, &process->variableCount);
}

// Every test starts with one idle process, whose record holds the variables. The baseline is
// counted after that process is made, so its own handles are not mistaken for leaks.
class TypedValues : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        MakeIdleTestProcesses(1);
        live = TbxLiveHandleCount();
    }
    void TearDown() override {
        // Variables go first because they may own handles that would spoil the count, and because
        // finding them needs the current process. The processes themselves are cleared only after
        // the count, since the baseline includes them.
        ClearTestVariables();
        // Resets the failure setting and the callback even when a failed assertion ended the test
        // early, so neither reaches the next test.
        TbxClearAllocationFailures();
        TbxSetGrowZone(nullptr);
        EXPECT_EQ(TbxLiveHandleCount(), live) << "handles leaked";
        ClearTestProcesses();
        EngineText::TearDown();
    }
    int32_t live = 0;
};

TEST_F(TypedValues, DisposingFreesWhatTheValueOwnsAndTwiceIsHarmless) {
    std::vector<TypedValue> values = {Text("hello"), TextArray({"", "x", "yz"}), TwoDimensional(),
                                      Array(kPictureArray, 1, TbxNewHandleClear(8)), Array(kRealArray, 0, Bytes("12345678"))};
    TypedValue picture = Array(kPictureValue, 3, Bytes("abc"));
    values.push_back(picture);
    TypedValue pointer = Of(kPointerValue);
    Put<Handle>(pointer, kValuePayload, TbxNewHandleClear(sizeof(PointerRecord)));
    values.push_back(pointer);
    // The first call must reset both type and handle; the second then finds an undefined value and
    // has nothing to free again.
    for (TypedValue& v : values) {
        DisposeValue(&v);
        EXPECT_EQ(v.type, kUndefinedValue);
        EXPECT_EQ(Get<Handle>(v, kValueBlockHandle), 0u);
        DisposeValue(&v);
        EXPECT_EQ(v.type, kUndefinedValue);
    }
}

TEST_F(TypedValues, DuplicatesOwnTheirHandles) {
    // A text without a handle must be copied as such, with no empty handle allocated for the copy.
    TypedValue nullText = Text(""), copy = Of(kUndefinedValue);
    DuplicateValue(&nullText, &copy);
    EXPECT_EQ(copy.type, kTextValue);
    EXPECT_EQ(Get<int16_t>(copy, kValuePayload), 0);
    EXPECT_EQ(Get<Handle>(copy, kValueTextHandle), 0u);

    TypedValue text = Text("hello");
    DuplicateValue(&text, &copy);
    EXPECT_NE(Get<Handle>(copy, kValueTextHandle), Get<Handle>(text, kValueTextHandle));
    EXPECT_EQ(Chars(copy), "hello");
    // Disposing the source first shows that the copy's characters do not depend on the source's
    // handle.
    DisposeValue(&text);
    EXPECT_EQ(Chars(copy), "hello");

    TypedValue grid = TwoDimensional(), gridCopy = Of(kUndefinedValue);
    DuplicateValue(&grid, &gridCopy);
    EXPECT_EQ(GetValueDataSize(&gridCopy), GetValueDataSize(&grid));
    // 36 bytes are the three rows at 12 each, 18 the three text elements at 6 each, 2 and 3 the
    // characters of "ab" and "cde", and 8 the two longs: 67 in all.
    EXPECT_EQ(GetValueDataSize(&grid), 36 + (18 + 2 + 3) + 8);
    DisposeValue(&grid);
    DisposeValue(&gridCopy);
    DisposeValue(&copy);
}

// A composite is copied as it stands, sharing its record and sub-handles;
// each copy may still be disposed on its own, in any order, and the record
// goes with the last of them.
TEST_F(TypedValues, CopiesOfACompositeAreDisposedOnceEach) {
    // The record has 20 bytes: the count of listed handles at offset 2, two fixed handles at 4 and
    // 8, and the two listed ones from 12 on.
    auto composite = [] {
        Handle record = TbxNewHandleClear(12 + 2 * 4);
        int16_t listed = 2;
        std::memcpy(TbxDeref(record) + 2, &listed, 2);
        for (int offset : {4, 8, 12, 16}) {
            Handle sub = Bytes("sub");
            std::memcpy(TbxDeref(record) + offset, &sub, 4);
        }
        TypedValue v = Of(kCompositeValue);
        Put<Handle>(v, kValuePayload, record);
        return v;
    };
    for (bool originalFirst : {true, false}) {
        // The second destination begins as a text, so the copy over it must release the old handle
        // or the fixture reports a leak.
        TypedValue original = composite(), first = Of(kUndefinedValue), second = Text("old");
        DuplicateValue(&original, &first);
        DuplicateValue(&first, &second);
        EXPECT_EQ(Get<Handle>(second, kValuePayload), Get<Handle>(original, kValuePayload));
        EXPECT_EQ(GetValueDataSize(&second), GetValueDataSize(&original));
        // The middle copy is always disposed second, with the original and the last copy swapping
        // places around it. After the first disposal the size must still be 32: 20 for the record
        // and 3 for each of four sub-handles.
        DisposeValue(originalFirst ? &original : &second);
        EXPECT_EQ(GetValueDataSize(&first), 20 + 4 * 3);
        DisposeValue(&first);
        DisposeValue(originalFirst ? &second : &original);
    }
}

// A failure at any allocation of a deep copy leaves the destination
// undefined and leaks nothing.
TEST_F(TypedValues, AFailedDeepCopyLeavesTheDestinationUndefined) {
    // The unary plus turns each lambda into a plain function pointer, giving both list entries the
    // same type.
    for (TypedValue (*make)() : {+[] { return TwoDimensional(); }, +[] { return TextArray({"a", "", "bc", "def"}); }}) {
        TypedValue source = make();
        // Counted while only the source exists. A failed copy must therefore free its partial
        // result and also the destination's old text to get back to this number.
        int32_t before = TbxLiveHandleCount();
        int allowed = 0;
        // Each round allows one more allocation than the last, so the failure moves through the
        // copy step by step until a round succeeds.
        for (;; ++allowed) {
            TypedValue destination = Text("old");
            TbxFailAllocationsAfter(allowed);
            DuplicateValue(&source, &destination);
            TbxClearAllocationFailures();
            if (destination.type != kUndefinedValue) {
                EXPECT_EQ(destination.type, source.type);
                DisposeValue(&destination);
                break;
            }
            EXPECT_EQ(gUtil.LastToolboxError, memFullErr);
            EXPECT_EQ(TbxLiveHandleCount(), before) << "after " << allowed << " allocations";
        }
        // Proves that failures after 0, 1 and 2 allocations were all tried. The smaller source
        // alone owns four handles: its block and three non-empty texts.
        EXPECT_GT(allowed, 2);
        DisposeValue(&source);
    }
}

int gLastResortRuns = 0;
// Counts only calls that arrive while the gate is open. It returns 0 because it frees nothing.
int32_t CountLastResort(int32_t) {
    if (gUtil.ReserveReleaseAllowed) ++gLastResortRuns;
    return 0;
}

// Value copies allocate with the memory-shortage gate closed, so a failing
// copy never reaches the callback's last resort.
TEST_F(TypedValues, CopiesNeverReachTheLastResortOfTheShortageCallback) {
    // The gate is opened here so that the copy itself has to close it. The check for 1 at the end
    // shows that it is also restored.
    gUtil.ReserveReleaseAllowed = 1;
    TbxSetGrowZone(CountLastResort);
    gLastResortRuns = 0;
    TypedValue sources[] = {Text("abc"), TwoDimensional(), TextArray({"a", "b"}), Array(kBlobValue, 2, Bytes("zz"))};
    for (TypedValue& source : sources) {
        TypedValue destination = Of(kUndefinedValue);
        TbxFailAllocationsAfter(0);
        DuplicateValue(&source, &destination);
        TbxClearAllocationFailures();
        EXPECT_EQ(destination.type, kUndefinedValue);
        TypedValue fromText = Of(kUndefinedValue);
        TbxFailAllocationsAfter(0);
        SetValueFromPString(reinterpret_cast<const uint8_t*>("\3abc"), &fromText);
        TbxClearAllocationFailures();
        // Unlike a failed duplicate, which leaves the destination undefined, a failed set from a
        // Pascal string leaves a valid empty text.
        EXPECT_EQ(fromText.type, kTextValue);
        EXPECT_EQ(Get<int16_t>(fromText, kValuePayload), 0);
        EXPECT_EQ(Get<Handle>(fromText, kValueTextHandle), 0u);
        DisposeValue(&source);
    }
    EXPECT_EQ(gLastResortRuns, 0);
    EXPECT_EQ(gUtil.ReserveReleaseAllowed, 1);
    // The flag is global and would otherwise stay set for later tests.
    gUtil.ReserveReleaseAllowed = 0;
}

// The destination's type, and for strings its width, tells ConvertValueInto what to produce. The
// limit for an alpha depends on the source: a text is cut to 80 characters, a string to 81.
TEST_F(TypedValues, ConversionsCutTextsToTheirTarget) {
    TypedValue alpha = Of(kAlphaValue);
    TypedValue text90 = Text(std::string(90, 't'));
    ASSERT_TRUE(ConvertValueInto(&text90, &alpha));
    EXPECT_EQ(Chars(alpha), std::string(80, 't'));
    TypedValue string90 = String(std::string(90, 's'), 255);
    ASSERT_TRUE(ConvertValueInto(&string90, &alpha));
    EXPECT_EQ(Chars(alpha), std::string(81, 's'));

    TypedValue narrow = String("", 10), text30 = Text("abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_TRUE(ConvertValueInto(&text30, &narrow));
    EXPECT_EQ(Chars(narrow), "abcdefghij");
    EXPECT_EQ(Get<int16_t>(narrow, kValuePayload), 10);

    // The old text's handle must be released when "new" replaces it, which the leak count
    // verifies.
    TypedValue text = Text("old");
    TypedValue shortAlpha = Alpha("new");
    ASSERT_TRUE(ConvertValueInto(&shortAlpha, &text));
    EXPECT_EQ(text.type, kTextValue);
    EXPECT_EQ(Chars(text), "new");

    // Only like converts to like outside numbers and texts.
    TypedValue date = Of(kDateValue), boolean = Of(kBooleanValue);
    // A non-zero byte makes it visible that a refused conversion leaves the target untouched.
    boolean.payload[0] = 1;
    EXPECT_FALSE(ConvertValueInto(&date, &boolean));
    EXPECT_EQ(boolean.payload[0], 1);
    EXPECT_FALSE(ConvertValueInto(&text30, &date));
    DisposeValue(&text90);
    DisposeValue(&text30);
    DisposeValue(&text);
}

// Numbers, the eight-byte integers among them, through the one accessor
// pair: values beyond 32 bits, the toolbox rounding, the low bits kept by
// narrowing, 0 for reals no eight-byte integer holds.
TEST_F(TypedValues, NumbersConvertBothWays) {
    const double kNaN = std::nan("");
    struct Case {
        TypedValue source;
        uint8_t target;
        double real;      // for a real target
        int64_t integral; // for any other target
    };
    // Bit 40 lies outside the low 32 bits, so narrowing this number to a long leaves just 5.
    const int64_t big = (int64_t(1) << 40) + 5;
    // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Narrowing drops high bits:
    // 70000 - 65536 = 4464, and -(2^33) - 2 ends in the 16 bits FFFE, which read as -2. The last
    // large real, -(2^53), is exactly representable as a double.
    Case cases[] = {
        {Real(2.5), kIntegerValue, 0, 2},
        {Real(-2.5), kIntegerValue, 0, -2},
        {Real(2.5), kLongValue, 0, 2},
        {Real(-2.5), kLongValue, 0, -2},
        {Real(3.5), kTimeValue, 0, 4},
        {Long(70000), kIntegerValue, 0, 4464},
        {Integer(-3), kLongValue, 0, -3},
        {Long(-7, kTimeValue), kLongValue, 0, -7},
        {Long(-5), kEightByteValue, 0, -5},
        {Integer(-3), kEightByteValue, 0, -3},
        {Long(9, kTimeValue), kEightByteValue, 0, 9},
        {Real(2.5), kEightByteValue, 0, 2},
        {Real(-1099511627776.4), kEightByteValue, 0, -1099511627776},
        {Real(1e20), kEightByteValue, 0, 0},
        {Real(kNaN), kEightByteValue, 0, 0},
        {EightByte(big), kEightByteValue, 0, big},
        {EightByte(big), kLongValue, 0, 5},
        {EightByte(big), kTimeValue, 0, 5},
        {EightByte(-(int64_t(1) << 33) - 2), kIntegerValue, 0, -2},
        {EightByte(big), kRealValue, 1099511627781.0, 0},
        {EightByte(-9007199254740992), kRealValue, -9007199254740992.0, 0},
        {Integer(-4), kRealValue, -4.0, 0},
        {Long(70000), kRealValue, 70000.0, 0},
    };
    for (const Case& c : cases) {
        TypedValue target = Of(c.target);
        ASSERT_TRUE(ConvertValueInto(&c.source, &target)) << int(c.source.type) << " into " << int(c.target);
        ASSERT_EQ(target.type, c.target);
        std::string what = std::to_string(c.source.type) + " into " + std::to_string(c.target);
        // The payload must be read at the width of the target type; reading four bytes of an
        // integer would take in two that are not part of it. Long and time values share the
        // default branch.
        switch (c.target) {
        case kRealValue: EXPECT_EQ(Get<double>(target, kValuePayload), c.real) << what; break;
        case kIntegerValue: EXPECT_EQ(Get<int16_t>(target, kValuePayload), c.integral) << what; break;
        case kEightByteValue: EXPECT_EQ(GetEightByteValue(&target), c.integral) << what; break;
        default: EXPECT_EQ(Get<int32_t>(target, kValuePayload), c.integral) << what; break;
        }
    }
}

// An eight-byte integer written to the serialised form and read back, and
// shown by the display helpers, is the same number.
TEST_F(TypedValues, EightByteIntegersKeepTheirValueEverywhere) {
    for (int64_t x : {int64_t(0), int64_t(-1), (int64_t(1) << 40) + 5, INT64_MIN, INT64_MAX}) {
        TypedValue v = EightByte(x);
        GrowableBuffer buffer;
        InitBuffer(&buffer, 0, 1);
        ASSERT_EQ(WriteValueToBuffer(&buffer, &v), 0);
        // The trimmed handle belongs to the test. The reading buffer only works on it, so it is
        // disposed once, after the read.
        Handle h = TrimBuffer(&buffer);
        GrowableBuffer reading;
        InitBufferOnHandle(&reading, 0, h);
        TypedValue back = Of(kUndefinedValue);
        ASSERT_EQ(ReadValueFromBuffer(&reading, &back), 0);
        EXPECT_EQ(back.type, kEightByteValue);
        EXPECT_EQ(GetEightByteValue(&back), x);
        TbxDisposeHandle(h);

        uint8_t shown[256];
        TypedValueToText(reinterpret_cast<const uint8_t*>(&v), -1, shown, 256, 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(shown + 1), shown[0]), std::to_string(x));
        // The plain number helper keeps the low 32 bits: 2^40 + 5 gives 5, INT64_MIN gives 0 and
        // INT64_MAX gives -1.
        EXPECT_EQ(TypedValueNumber(reinterpret_cast<const uint8_t*>(&v)), int32_t(uint32_t(uint64_t(x))));
    }
}

TEST_F(TypedValues, DelimitersComeFromTheirVariables) {
    // Names are Pascal strings whose first byte, 0x0A, is the length 10. The literal is split
    // after it because the F of the name would otherwise be read as another hex digit. The case
    // values are not disposed here: their handles pass to the variable.
    auto set = [](const char* name, TypedValue v) { StoreVariable(reinterpret_cast<const uint8_t*>(name), &v); };
    struct Case {
        TypedValue value;
        uint8_t expected;
    };
    // Numbers are reduced to one byte, so 44.4 gives 44 and 300 gives 300 - 256 = 44. Texts and
    // strings supply their first character. Empty ones, and undefined, date and alpha values, fall
    // back to 9, the tab, while an eight-byte integer yields 0.
    Case cases[] = {
        {Of(kUndefinedValue), 9}, {Real(44.4), 44},       {Long(300), 44},        {Text(";"), ';'},
        {Text(""), 9},            {String("|x", 5), '|'}, {String("", 5), 9},     {EightByte(7), 0},
        {Of(kDateValue), 9},      {Alpha(","), 9},
    };
    for (Case& c : cases) {
        set("\x0A" "FLDdelimit", c.value);
        uint8_t field = 0, record = 0;
        GetDelimiterSettings(&field, &record);
        EXPECT_EQ(field, c.expected) << "type " << int(c.value.type);
        // No record delimiter variable is set in this test, so the default, a carriage return,
        // must come back.
        EXPECT_EQ(record, 13);
        ClearTestVariables();
    }
}

TEST_F(TypedValues, SettingTheDelimitersKeepsEachVariablesType) {
    struct Case {
        TypedValue value;
        uint8_t storedType;
    };
    // Numbers, texts and strings keep their type when the delimiter is written. Undefined and date
    // values are replaced by a string.
    Case cases[] = {{Real(1.5), kRealValue},    {Long(3), kLongValue},        {Text("abc"), kTextValue},
                    {Text(""), kTextValue},     {String("ab", 4), kStringValue}, {EightByte(9), kEightByteValue},
                    {Of(kUndefinedValue), kStringValue}, {Of(kDateValue), kStringValue}};
    for (Case& c : cases) {
        StoreVariable(reinterpret_cast<const uint8_t*>("\x0A" "RECdelimit"), &c.value);
        SetDelimiterSettings(',', ';');
        // The fetched value shares the variable's handle, so it is not disposed and must be read
        // before the variables are cleared.
        TypedValue stored = Of(kUndefinedValue);
        FetchVariable(reinterpret_cast<const uint8_t*>("\x0A" "RECdelimit"), &stored);
        EXPECT_EQ(stored.type, c.storedType) << int(c.value.type);
        uint8_t field = 0, record = 0;
        GetDelimiterSettings(&field, &record);
        EXPECT_EQ(field, ',');
        // An eight-byte variable keeps its type but ends up holding 0, so the record delimiter
        // read back is not compared with the one set.
        if (c.storedType == kEightByteValue) {
            EXPECT_EQ(GetEightByteValue(&stored), 0);
        } else {
            EXPECT_EQ(record, ';') << int(c.value.type);
        }
        if (c.storedType == kTextValue || c.storedType == kStringValue) {
            EXPECT_EQ(Chars(stored), ";");
        }
        ClearTestVariables();
    }
}

// A shallow copy owns nothing, and a later shallow copy over it does not release what it pointed
// to. That is why only the original text is disposed at the end.
TEST_F(TypedValues, ShallowCopiesShareAndCutStrings) {
    TypedValue text = Text("shared"), copy = Of(kUndefinedValue);
    CopyValueShallow(&text, &copy);
    EXPECT_EQ(Get<Handle>(copy, kValueTextHandle), Get<Handle>(text, kValueTextHandle));
    // Six characters are stored under a width of 4, and the copy keeps only the four that fit.
    TypedValue wide = String("abcdef", 4);
    CopyValueShallow(&wide, &copy);
    EXPECT_EQ(Chars(copy), "abcd");
    TypedValue alpha = Alpha(std::string(90, 'a'));
    CopyValueShallow(&alpha, &copy);
    EXPECT_EQ(Chars(copy), std::string(81, 'a'));
    // This handle is a new one owned by the caller, holding the six characters of "shared" without
    // a length byte. An empty string gives 0 instead, leaving nothing to dispose.
    Handle h = MakeTextHandleFromValue(&text);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(TbxGetHandleSize(h), 6);
    TbxDisposeHandle(h);
    TypedValue empty = String("", 8);
    EXPECT_EQ(MakeTextHandleFromValue(&empty), 0u);
    DisposeValue(&text);
}

// The shell's file dialogs set framework strings from ANSI text.
TEST_F(TypedValues, StringObjectsTakeAnsiText) {
    // The old content is longer than the new, so a leftover length or tail would show up in the
    // comparison.
    AnsiString255 name("an older and longer name");
    SetStringFromAnsiText(&name, "new.QZB");
    uint8_t pascal[256];
    name.GetPascal(pascal, 255, kAnsiKind);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pascal + 1), pascal[0]), "new.QZB");
}

} // namespace
