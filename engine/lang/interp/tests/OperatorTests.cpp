/*
 * Checks what ApplyValueOperator returns and produces for pairs of typed values. Most tests are
 * tables of Case rows that Check runs one at a time, turning the result into text with Show so
 * that its type and its value are compared together. Texts near the size limit, appending in place
 * and pictures need more than that text, so their tests look at block sizes, trailer bytes, frames
 * or the drawing log. The comparison tolerance is a global that the rows on reals rely on, so the
 * test that changes it sets it back.
 */
#include "engine/lang/Commands.h"
#include "engine/lang/interp/Operators.h"
#include "engine/lang/interp/tests/ValueBuilders.h"
#include "platform/toolbox/Pictures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

using namespace testvalues;

namespace {

// A value as text for comparing results: "long 3", "real 3.5", "text ab".
std::string Show(const TypedValue& v) {
    char buffer[96];
    switch (v.type) {
    // Ten digits hide the noise of binary fractions but still tell apart the values used in the
    // tables.
    case vt::Real: std::snprintf(buffer, sizeof buffer, "real %.10g", interp::RealOf(&v)); return buffer;
    case vt::Long: return "long " + std::to_string(interp::LongOf(&v));
    case vt::Time: return "time " + std::to_string(interp::LongOf(&v));
    case vt::EightByte: return "eight " + std::to_string(interp::EightByteOf(&v));
    case vt::Boolean: return interp::BooleanOf(&v) ? "true" : "false";
    case vt::Text: return "text " + TextOf(v);
    case vt::String: return "string " + TextOf(v);
    case vt::Undefined: return "undefined";
    case vt::Date:
        // A date keeps day, month and year as 16-bit numbers at offsets 2, 4 and 6, so 29 February
        // 2000 shows as "date 29/2/2000".
        std::snprintf(buffer, sizeof buffer, "date %d/%d/%d", interp::Get<int16_t>(&v, 2), interp::Get<int16_t>(&v, 4),
                      interp::Get<int16_t>(&v, 6));
        return buffer;
    default: return "type " + std::to_string(v.type);
    }
}

// One operator call and its outcome. A row with a nonzero error leaves expected empty, since Check
// then ignores the result. The negate flag comes last with a default of 0, so that rows without it
// can leave it out.
struct Case {
    const char* what;
    TypedValue left;
    uint8_t code;
    TypedValue right;
    int16_t error;
    std::string expected;
    uint8_t negate = 0;
};

void Check(const Case& c) {
    // The result starts as long 99, which no row expects, so a call that reports success without
    // writing a result fails the comparison.
    TypedValue left = c.left, right = c.right, result = Long(99);
    // The left operand is also passed as the first argument. The picture scaling test differs:
    // there the picture goes first although the factor is the left operand.
    int16_t error = ApplyValueOperator(&left, &left, &right, c.code, &result, c.negate);
    EXPECT_EQ(error, c.error) << c.what;
    if (c.error == 0) {
        EXPECT_EQ(Show(result), c.expected) << c.what;
    }
    // The result and both operands are released whether the operator succeeded or not, so an
    // operator that fails must leave the result in a state that can be disposed of.
    DisposeValue(&result);
    DisposeValue(&left);
    DisposeValue(&right);
}

TEST(Operators, Numbers) {
    // The codes as the rows show them: 0 adds, 1 subtracts, 2 divides, 3 multiplies, 4 is less, 5
    // greater, 6 equal, 10 power, 11 at most, 12 at least, 16 whole division and 17 remainder.
    // Codes 8 and 9 are bitwise and/or on longs, and 20 to 24 shift, set, clear and test bits.
    const Case cases[] = {
        {"7 \\ 2", Long(7), 16, Long(2), 0, "long 3"},
        {"-7 \\ 2", Long(-7), 16, Long(2), 0, "long -3"},
        {"-7 % 2 keeps the dividend's sign", Long(-7), 17, Long(2), 0, "long -1"},
        {"7 % -2", Long(7), 17, Long(-2), 0, "long 1"},
        {"7 % 0", Long(7), 17, Long(0), 0, "long 0"},
        {"7 \\ 0", Long(7), 16, Long(0), 0, "long 0"},
        {"min \\ -1 wraps", Long(INT_MIN), 16, Long(-1), 0, "long " + std::to_string(INT_MIN)},
        {"7 / 2 is real", Long(7), 2, Long(2), 0, "real 3.5"},
        {"2 ^ 10", Long(2), 10, Long(10), 0, "real 1024"},
        {"max + 1 wraps", Long(INT_MAX), 0, Long(1), 0, "long " + std::to_string(INT_MIN)},
        {"5 & 3", Long(5), 8, Long(3), 0, "long 1"},
        {"5 | 3", Long(5), 9, Long(3), 0, "long 7"},
        {"5 ^| 3", Long(5), 18, Long(3), 0, "long 6"},
        {"shift left by 33 is by 1", Long(1), 21, Long(33), 0, "long 2"},
        {"shift right is logical", Long(INT_MIN), 20, Long(31), 0, "long 1"},
        {"set bit 35 is bit 3", Long(0), 22, Long(35), 0, "long 8"},
        {"clear bit 0", Long(7), 23, Long(0), 0, "long 6"},
        {"test bit 2", Long(4), 24, Long(2), 0, "true"},
        {"3 <= 3", Long(3), 11, Long(3), 0, "true"},
        {"long takes no code 14", Long(3), 14, Long(3), 12, ""},
        {"-9 \\ 2 rounds down for reals", Real(-9), 16, Real(2), 0, "real -5"},
        {"9 \\ 2", Real(9), 16, Real(2), 0, "real 4"},
        {"9 % 0", Real(9), 17, Real(0), 0, "real 0"},
        {"9 \\ 0", Real(9), 16, Real(0), 0, "real 0"},
        {"-9 \\ 0", Real(-9), 16, Real(0), 0, "real 0"},
        {"0 \\ 0", Real(0), 16, Real(0), 0, "real 0"},
        {"0.1 + 0.2 = 0.3", Real(0.1 + 0.2), 6, Real(0.3), 0, "true"},
        {"1 < 1.0000005", Real(1), 4, Real(1.0000005), 0, "false"},
        {"1.0000015 > 1", Real(1.0000015), 5, Real(1), 0, "true"},
        {"1.0000005 <= 1", Real(1.0000005), 11, Real(1), 0, "true"},
        {"bit codes round reals first", Real(6.6), 8, Long(3), 0, "long 3"},
        {"long + real", Long(3), 0, Real(0.5), 0, "real 3.5"},
        {"real + long", Real(0.5), 0, Long(3), 0, "real 3.5"},
        {"real takes no code 18", Real(1.5), 14, Real(2), 12, ""},
        {"time + time", Time(10), 0, Time(5), 0, "time 15"},
        {"time * time is real", Time(10), 3, Time(2), 0, "real 20"},
        {"time % time", Time(7), 17, Time(4), 0, "time 3"},
        {"time \\ 0", Time(7), 16, Time(0), 0, "time 0"},
        {"time + long is real", Time(10), 0, Long(5), 0, "real 15"},
        {"long + time is real", Long(5), 1, Time(10), 0, "real -5"},
        {"time = real within the tolerance", Time(10), 6, Real(10.0000001), 0, "true"},
        {"time < real compares exactly", Time(10), 4, Real(10.0000001), 0, "true"},
        {"time & time", Time(10), 8, Time(2), 12, ""},
        {"minus negates the operand", Long(5), 0, Long(3), 0, "long 2", 1},
        {"minus on a real", Real(5), 3, Real(2), 0, "real -10", 1},
    };
    // In the two rows with negate set, the right operand changes sign before the operator applies:
    // 5 + (-3) is 2, and 5 * (-2) is -10.
    for (const Case& c : cases) Check(c);
}

// Eight-byte values stay whole under code 2, so -7 / 2 is -3, whereas two longs give a real there.
// A long on either side is widened, while a power or a real operand turns the result into a real.
TEST(Operators, EightByteValuesComputeForReal) {
    // 2^40 has nothing in its low 32 bits, so an operand cut to 32 bits would become 0 and spoil
    // the sums.
    const int64_t big = int64_t(1) << 40;
    const Case cases[] = {
        {"sum beyond 32 bits", EightByte(big), 0, EightByte(1), 0, "eight " + std::to_string(big + 1)},
        {"long on the right", EightByte(big), 3, Long(3), 0, "eight " + std::to_string(big * 3)},
        {"long on the left", Long(3), 1, EightByte(big), 0, "eight " + std::to_string(3 - big)},
        {"division truncates", EightByte(-7), 2, EightByte(2), 0, "eight -3"},
        {"division by 0", EightByte(7), 16, EightByte(0), 0, "eight 0"},
        {"remainder", EightByte(-7), 17, EightByte(2), 0, "eight -1"},
        {"less", EightByte(big), 4, EightByte(big + 1), 0, "true"},
        {"equal", EightByte(big), 6, EightByte(big + 1), 0, "false"},
        {"at least", EightByte(big), 12, Long(5), 0, "true"},
        {"power is real", EightByte(2), 10, EightByte(3), 0, "real 8"},
        {"facing a real", EightByte(3), 0, Real(0.5), 0, "real 3.5"},
        {"negated", EightByte(big), 0, EightByte(big), 0, "eight 0", 1},
        {"no bit operators", EightByte(3), 8, EightByte(1), 12, ""},
    };
    for (const Case& c : cases) Check(c);
}

// Days are rounded before they are added, so 1.6 moves a date by 2. A number minus a date gives
// the date moved back: 5 minus 10/1/2000 is 5/1/2000. From 1/1/1999 to 10/1/2000 is 365 + 9 = 374
// days. Error 15 marks operand types that do not go together, while 14 and 11 mark a code that two
// dates or two booleans do not take. An undefined left operand with code 3 yields a copy of the
// right one, but with code 0 it fails.
TEST(Operators, DatesBooleansAndTypesWithoutARoutine) {
    const Case cases[] = {
        {"date plus 1.6 days adds 2", Date(1, 1, 2000), 0, Real(1.6), 0, "date 3/1/2000"},
        {"date minus long", Date(1, 3, 2000), 1, Long(1), 0, "date 29/2/2000"},
        {"a null date stays null", Date(0, 0, 0), 0, Long(5), 0, "date 0/0/0"},
        {"5 minus a date", Long(5), 1, Date(10, 1, 2000), 0, "date 5/1/2000"},
        {"date minus date gives days", Date(10, 1, 2000), 1, Date(1, 1, 1999), 0, "real 374"},
        {"before", Date(1, 1, 2000), 4, Date(2, 1, 2000), 0, "true"},
        {"after, not when equal", Date(1, 1, 2000), 5, Date(1, 1, 2000), 0, "false"},
        {"at or after", Date(1, 1, 2000), 12, Date(1, 1, 2000), 0, "true"},
        {"date times date", Date(1, 1, 2000), 3, Date(1, 1, 2000), 14, ""},
        {"date times number", Date(1, 1, 2000), 3, Long(2), 15, ""},
        {"boolean equal", Bool(true), 6, Bool(false), 0, "false"},
        {"boolean and", Bool(true), 8, Bool(false), 0, "false"},
        {"boolean or", Bool(true), 9, Bool(false), 0, "true"},
        {"boolean plus", Bool(true), 0, Bool(true), 11, ""},
        {"boolean against long", Bool(true), 6, Long(1), 15, ""},
        {"long against boolean", Long(1), 6, Bool(true), 15, ""},
        {"undefined plus", Undefined(), 0, Long(1), 15, ""},
        {"the first operand is copied", Undefined(), 3, Text("ab"), 0, "text ab"},
    };
    for (const Case& c : cases) Check(c);
}

// A text can be repeated with the count on either side. The count is rounded to even at a half, so
// 2.5 gives two copies, and 0 or less gives an empty text. Joining two strings keeps the string
// type; one text among the operands makes the result a text. Comparison ignores case.
TEST(Operators, TextsAndStrings) {
    const Case cases[] = {
        {"concatenation", Text("ab"), 0, Text("cd"), 0, "text abcd"},
        {"concatenation of empties", Text(""), 0, Text(""), 0, "text "},
        {"text times 3", Text("ab"), 3, Long(3), 0, "text ababab"},
        {"3 times text", Long(3), 3, Text("ab"), 0, "text ababab"},
        {"2.5 times text rounds to even", Real(2.5), 3, Text("ab"), 0, "text abab"},
        {"text times 0 is empty", Text("ab"), 3, Long(0), 0, "text "},
        {"text times -1 is empty", Text("ab"), 3, Real(-1), 0, "text "},
        {"text plus number", Text("ab"), 0, Long(1), 15, ""},
        {"less", Text("ab"), 4, Text("b"), 0, "true"},
        {"equal ignores case", Text("AB"), 6, Text("ab"), 0, "true"},
        {"text minus text", Text("ab"), 1, Text("a"), 13, ""},
        {"text against date", Text("ab"), 6, Date(1, 1, 2000), 15, ""},
        {"two strings join into a string", String("ab"), 0, String("cd"), 0, "string abcd"},
        {"string with text becomes text", String("ab"), 0, Text("cd"), 0, "text abcd"},
        {"text with string", Text("ab"), 6, String("ab"), 0, "true"},
        {"two strings compare", String("b"), 5, String("a"), 0, "true"},
        {"strings take no code 3", String("b"), 3, String("a"), 13, ""},
    };
    for (const Case& c : cases) Check(c);
}

TEST(Operators, TextsStopAt32000Characters) {
    TypedValue a = Text(std::string(20000, 'a')), b = Text(std::string(20000, 'b')), result{};
    ASSERT_EQ(ApplyValueOperator(&a, &a, &b, 0, &result, 0), 0);
    std::string joined = TextOf(result);
    // 20000 + 20000 characters are cut to 32000, which keeps the whole left text and the first
    // 12000 characters of the right one.
    EXPECT_EQ(joined.size(), 32000u);
    EXPECT_EQ(joined.back(), 'b');
    DisposeValue(&result);
    TypedValue times = Long(20000);
    ASSERT_EQ(ApplyValueOperator(&a, &a, &times, 3, &result, 0), 0);
    // Repeating does not cut a copy in the middle: a second copy would reach 40000 characters,
    // past the limit, so one copy of 20000 remains.
    EXPECT_EQ(TextOf(result).size(), 20000u);
    DisposeValue(&result);
    DisposeValue(&a);
    DisposeValue(&b);
}

// A text whose block holds chars with room for `room` bytes, saying it is
// `field` characters long.
TypedValue TextWithRoom(const std::string& chars, int field, int room) {
    Handle h = TbxNewHandle(room);
    // The block is allocated at the larger size and then shrunk, which leaves spare space behind
    // the characters for an append to use.
    TbxSetHandleSize(h, int32_t(chars.size()));
    if (!chars.empty()) std::memcpy(TbxDeref(h), chars.data(), chars.size());
    TypedValue v{};
    // The length is stored apart from the block size, so a caller can build a text whose length is
    // shorter or longer than its block.
    interp::SetText(&v, int16_t(field), h);
    return v;
}

// A text added onto the text so far where its block has the room is the
// text the operator makes in a new block: the same characters, length and
// block size, at the 32000 limit too. A block without the room, or the same
// block on both sides, is left as it was.
TEST(Operators, TextAppendedInPlaceIsTheJoinedText) {
    struct AppendCase {
        const char* what;
        std::string left;
        int field; // the length the left text says it has
        int room;
        std::string right;
        bool inPlace;
    };
    const std::string longText(31990, 'a');
    // The room that counts is what the allocation really holds, which can exceed the size asked
    // for: a block of 15 bytes still takes one more character, a block of 16 does not.
    const AppendCase cases[] = {
        {"a number's text after a label", "Line ", 5, 5, "1234", true},
        {"filling the room exactly", std::string(15, 'x'), 15, 15, "y", true},
        {"one more than the room", std::string(16, 'x'), 16, 16, "y", false},
        {"onto the empty text", "", 0, 0, "ab", true},
        {"nothing added", "ab", 2, 2, "", true},
        {"a length shorter than the block", "abcdefghij", 4, 10, "z", true},
        {"a length beyond the block", "abcdefghij", 20, 10, "z", true},
        {"a block grown before", "abc", 3, 60, std::string(50, 'r'), true},
        {"cut at 32000 characters", longText, 31990, 32000, std::string(20, 'b'), true},
    };
    for (const AppendCase& c : cases) {
        // Two equal left texts are built because the append changes its left operand. The
        // operator's result on the first is the reference for the append on the second, so the
        // rows need not spell out the joined text.
        TypedValue expectedLeft = TextWithRoom(c.left, c.field, c.room), right = Text(c.right), expected{};
        ASSERT_EQ(ApplyValueOperator(&expectedLeft, &expectedLeft, &right, 0, &expected, 0), 0) << c.what;
        TypedValue left = TextWithRoom(c.left, c.field, c.room);
        // (A length beyond the block is not read as characters.)
        const std::string before = c.inPlace ? "" : Show(left);
        EXPECT_EQ(AppendTextInPlace(&left, &right), c.inPlace) << c.what;
        if (c.inPlace) {
            EXPECT_EQ(Show(left), Show(expected)) << c.what;
            // The block sizes are compared as well, because a block left too long or too short
            // need not show in the text.
            EXPECT_EQ(TbxGetHandleSize(interp::TextHandleOf(&left)), TbxGetHandleSize(interp::TextHandleOf(&expected)))
                << c.what;
        } else {
            EXPECT_EQ(Show(left), before) << c.what;
        }
        EXPECT_EQ(TextOf(right), c.right) << c.what;
        for (TypedValue* v : {&expectedLeft, &right, &expected, &left}) DisposeValue(v);
    }
    // Two characters with room for 16 could easily take two more, so the refusal here comes from
    // both sides being the same block and not from a lack of space.
    TypedValue same = TextWithRoom("ab", 2, 16);
    EXPECT_FALSE(AppendTextInPlace(&same, &same));
    EXPECT_EQ(Show(same), "text ab");
    DisposeValue(&same);
}

// Builds a pointer value around a new record. The name is stored as a length byte followed by its
// characters, so it must fit in 255 bytes. The record starts cleared, which keeps bytes not set
// here from differing between two pointers. The value holds the record's handle at offset 2.
TypedValue PointerTo(uint8_t kind, const std::string& name, int32_t element) {
    Handle record = TbxNewHandleClear(vt::PointerRecordSize);
    uint8_t* p = TbxDeref(record);
    p[vt::PointerKind] = kind;
    p[vt::PointerScope] = 1;
    p[vt::PointerName] = uint8_t(name.size());
    std::memcpy(p + vt::PointerName + 1, name.data(), name.size());
    std::memcpy(p + vt::PointerElement, &element, 4);
    TypedValue v{};
    v.type = vt::Pointer;
    interp::Put(&v, 2, record);
    return v;
}

// Both sides have records of their own, so equality has to come from kind, name and element and
// not from the handle. The names vA and va match regardless of case. Codes 6 and 7, equal and
// unequal, work; adding gives error 15.
TEST(Operators, PointersCompareByTarget) {
    const Case cases[] = {
        {"same variable", PointerTo(1, "vA", -1), 6, PointerTo(1, "va", -1), 0, "true"},
        {"other element", PointerTo(1, "vA", 2), 7, PointerTo(1, "vA", 3), 0, "true"},
        {"variable and field", PointerTo(1, "vA", -1), 6, PointerTo(0, "vA", -1), 0, "false"},
        {"no other code", PointerTo(1, "vA", -1), 0, PointerTo(1, "vA", -1), 15, ""},
    };
    for (const Case& c : cases) Check(c);
}

// A tolerance of 0.01 is ignored and the old one stays, while 0.001 is accepted. With it, 1 and
// 1.0009 are equal, which the default would not allow.
TEST(Operators, ToleranceSetterTakesOnlySmallValues) {
    SetRealComparisonTolerance(0.01);
    EXPECT_EQ(ComparisonTolerance, kDefaultComparisonTolerance);
    SetRealComparisonTolerance(0.001);
    EXPECT_EQ(ComparisonTolerance, 0.001);
    Check({"within the wider tolerance", Real(1), 6, Real(1.0009), 0, "true"});
    // The tolerance is shared by the whole program, so the default must come back or the rows that
    // tell 1.0000015 from 1 would fail in a later test.
    SetRealComparisonTolerance(kDefaultComparisonTolerance);
}

// A picture value: a recorded picture of the frame with a trailer.
TypedValue PictureValue(Rect frame, PictureTrailer trailer) {
    // Nothing is drawn between opening and closing, so the picture has its minimum size and the
    // later size checks can use kEmptyPictureSize.
    Handle picture = TbxOpenPicture(&frame);
    TbxClosePicture();
    EXPECT_TRUE(ResizePictureForTrailer(picture, &trailer));
    TypedValue v{};
    // The size is read after the trailer has been added, so the value's length counts those 6
    // bytes too.
    interp::SetDataValue(&v, vt::Picture, TbxGetHandleSize(picture), picture);
    return v;
}

std::vector<uint8_t> TrailerBytes(const TypedValue& v) {
    Handle h = interp::DataHandleOf(&v);
    const uint8_t* end = TbxDeref(h) + TbxGetHandleSize(h);
    // The trailer is the last 6 bytes of the block: vertical offset, horizontal offset and a third
    // word, each stored high byte first. The block must therefore hold at least 6 bytes.
    return std::vector<uint8_t>(end - 6, end);
}

// Adding or subtracting a number shifts the horizontal offset, and code 2 adds to the vertical
// one: 253 + 5 = 258 is 0x0102, 253 - 256 = -3 is 0xFFFD, and 2 - 3 = -1 is 0xFFFF. The third word
// and the picture's size stay the same.
TEST(Operators, PictureArithmeticMovesTheTrailer) {
    struct {
        uint8_t code;
        TypedValue number;
        std::vector<uint8_t> trailer;
    } cases[] = {
        {0, Long(5), {0x00, 0x02, 0x01, 0x02, 0x12, 0x34}},  // horizontal 0x00FD + 5
        {1, Real(0x100), {0x00, 0x02, 0xFF, 0xFD, 0x12, 0x34}}, // horizontal - 256
        {2, Long(-3), {0xFF, 0xFF, 0x00, 0xFD, 0x12, 0x34}},  // vertical 2 - 3
    };
    for (auto& c : cases) {
        TypedValue picture = PictureValue(Rect{0, 0, 10, 20}, PictureTrailer{2, 0xFD, 0x1234}), result{};
        ASSERT_EQ(ApplyValueOperator(&picture, &picture, &c.number, c.code, &result, 0), 0);
        ASSERT_EQ(result.type, vt::Picture);
        EXPECT_EQ(TrailerBytes(result), c.trailer) << int(c.code);
        EXPECT_EQ(interp::Get<int32_t>(&result, 2), kEmptyPictureSize + 6);
        DisposeValue(&result);
        DisposeValue(&picture);
    }
}

// Code 3 scales both sides, 14 the width and 15 the height. The source frame is 10 high and 20
// wide but starts at 5,5; a bottom of 15 and not 20 for factor 1.5 shows that the new frame is
// measured from 0. Sizes are rounded: 10 * 0.26 = 2.6 becomes 3.
TEST(Operators, PictureScalingRecordsANewFrameWithTheOldTrailer) {
    struct {
        uint8_t code;
        double factor;
        Rect frame;
    } cases[] = {{3, 1.5, {0, 0, 15, 30}}, {14, 2, {0, 0, 10, 40}}, {15, 0.26, {0, 0, 3, 20}}};
    for (auto& c : cases) {
        TypedValue picture = PictureValue(Rect{5, 5, 15, 25}, PictureTrailer{1, 2, 3}), factor = Real(c.factor), result{};
        ASSERT_EQ(ApplyValueOperator(&picture, &factor, &picture, c.code, &result, 0), 0);
        Rect frame;
        TbxGetPictureFrame(interp::DataHandleOf(&result), &frame);
        EXPECT_EQ(frame.bottom, c.frame.bottom) << int(c.code);
        EXPECT_EQ(frame.right, c.frame.right) << int(c.code);
        EXPECT_EQ(TrailerBytes(result), (std::vector<uint8_t>{0, 1, 0, 2, 0, 3}));
        DisposeValue(&result);
        DisposeValue(&picture);
    }
}

TEST(Operators, TwoPicturesSideBySideAndSuperimposed) {
    TypedValue a = PictureValue(Rect{0, 0, 10, 20}, PictureTrailer{0, 0, 7});
    TypedValue b = PictureValue(Rect{0, 0, 30, 5}, PictureTrailer{1, 1, 0});
    // The pictures are 10 by 20 and 30 by 5, height first. Code 0 adds the widths and takes the
    // larger height (30, 25), code 2 adds the heights and takes the larger width (40, 20), and
    // codes 8 and 9 take the larger of both (30, 20).
    struct {
        uint8_t code;
        int16_t bottom, right;
    } cases[] = {{0, 30, 25}, {2, 40, 20}, {8, 30, 20}, {9, 30, 20}};
    for (auto& c : cases) {
        TypedValue result{};
        TbxClearPresentationLog();
        ASSERT_EQ(ApplyValueOperator(&a, &a, &b, c.code, &result, 0), 0);
        Rect frame;
        TbxGetPictureFrame(interp::DataHandleOf(&result), &frame);
        EXPECT_EQ(frame.bottom, c.bottom) << int(c.code);
        EXPECT_EQ(frame.right, c.right) << int(c.code);
        // The offsets start again from 0 in the combined picture, and the third word, 7, comes
        // from the left one.
        EXPECT_EQ(TrailerBytes(result), (std::vector<uint8_t>{0, 0, 0, 0, 0, 7})) << int(c.code);
        DisposeValue(&result);
    }
    // Beside: the right picture goes right of the left one, moved by its trailer.
    TypedValue result{};
    // The log is emptied first because the check below picks an entry by its position.
    TbxClearPresentationLog();
    ApplyValueOperator(&a, &a, &b, 0, &result, 0);
    // The right picture starts at 0 + 1 = 1 from the top and 20 + 1 = 21 from the left; with its
    // height of 30 and width of 5 it ends at 31 and 26.
    EXPECT_EQ(TbxPresentationLog()[2], "DrawPicture 1 21 31 26");
    DisposeValue(&result);
    // With one picture empty the other is copied.
    TypedValue empty{};
    interp::SetDataValue(&empty, vt::Picture, 0, 0);
    // The empty picture is on the left here, so the result must take its length from the right
    // one.
    ASSERT_EQ(ApplyValueOperator(&empty, &empty, &b, 9, &result, 0), 0);
    EXPECT_EQ(interp::Get<int32_t>(&result, 2), interp::Get<int32_t>(&b, 2));
    DisposeValue(&result);
    DisposeValue(&a);
    DisposeValue(&b);
}

} // namespace
