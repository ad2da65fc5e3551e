/*
 * Evaluates one binary operator on two typed values and writes the answer into a result value. The
 * dispatcher at the end clears the result, negates the right operand if asked, brings mixed
 * numbers and strings to a common form, then picks a handler by the types of both sides. Handlers
 * return 0 or an error number, and several also clear a notHandled flag to say that they accepted
 * the pair. Operands may be rewritten in place on the way, so a caller should not count on them
 * afterwards. Picture results carry a six-byte trailer of offsets behind the picture data.
 */
#include "engine/lang/interp/Operators.h"

#include "engine/core/Errors.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace interp;

double ComparisonTolerance = kDefaultComparisonTolerance;

namespace {

// Joined and repeated texts are cut to this many bytes. It stays below 32767, so the casts of
// lengths to int16_t when a text is stored cannot overflow.
constexpr int32_t kTextLimit = 32000;
constexpr int16_t kPictureMessage = 54;

// The numbers matter as well as the names: IsComparison tests the run from kLess to kNotEqual as a
// range, and IsBitCode does the same from kShiftRight to kTestBit. A code added inside either run
// is classified with it.
enum : uint8_t {
    kPlus = 0,
    kMinus = 1,
    kDivide = 2,
    kTimes = 3,
    kLess = 4,
    kGreater = 5,
    kEqual = 6,
    kNotEqual = 7,
    kAnd = 8,
    kOr = 9,
    kPower = 10,
    kAtMost = 11,
    kAtLeast = 12,
    kScaleWide = 14,
    kScaleHigh = 15,
    kIntegerDivide = 16,
    kRemainder = 17,
    kExclusiveOr = 18,
    kShiftRight = 20,
    kShiftLeft = 21,
    kSetBit = 22,
    kClearBit = 23,
    kTestBit = 24,
};

// kAnd and kOr count as bit codes even though booleans and pictures use them too. The dispatcher
// relies on this to round real operands to longs before such an operator.
bool IsBitCode(uint8_t code) {
    return code == kAnd || code == kOr || code == kExclusiveOr || (code >= kShiftRight && code <= kTestBit);
}

// kAtMost and kAtLeast lie outside the contiguous run, so they are tested one by one. OrderAnswers
// and CompareReals treat any code they do not list as kAtLeast, so this test has to come before
// them.
bool IsComparison(uint8_t code) {
    return (code >= kLess && code <= kNotEqual) || code == kAtMost || code == kAtLeast;
}

// The answer of a comparison from an ordering: below 0 less, 0 equal, above 0 greater.
bool OrderAnswers(uint8_t code, int order) {
    switch (code) {
    case kLess: return order < 0;
    case kGreater: return order > 0;
    case kEqual: return order == 0;
    case kNotEqual: return order != 0;
    case kAtMost: return order <= 0;
    default: return order >= 0; // kAtLeast
    }
}

// The text comparisons answer 0 equal, 1 greater, 2 less.
int OrderOfComparison(int16_t answer) {
    // Just the low byte counts. An answer of 2 becomes -1, which is the sign OrderAnswers expects
    // for less.
    answer &= 0xFF;
    return answer == 0 ? 0 : (answer == 1 ? 1 : -1);
}

// Comparisons of reals within the tolerance.
bool CompareReals(uint8_t code, double a, double b) {
    // kAtMost and kAtLeast are negations of the opposite strict test, so two values within the
    // tolerance satisfy both, and neither kLess nor kGreater.
    switch (code) {
    case kLess: return RealLessBeyondTolerance(&a, &b);
    case kGreater: return RealGreaterBeyondTolerance(&a, &b);
    case kEqual: return RealsNearlyEqual(&a, &b);
    case kNotEqual: return !RealsNearlyEqual(&a, &b);
    case kAtMost: return !RealGreaterBeyondTolerance(&a, &b);
    default: return !RealLessBeyondTolerance(&a, &b); // kAtLeast
    }
}

// Keeps the low 32 bits, so long arithmetic wraps around where a signed 32-bit sum would be
// undefined. For example 2147483647 + 1 is computed in 64 bits as 2147483648 and comes back as
// -2147483648.
int32_t Wrap(int64_t x) { return int32_t(uint32_t(uint64_t(x))); }

int32_t RoundedLong(double x) { return RoundRealToLong(&x); }

// The remainder of two reals rounded to longs; 0 for a divisor of 0.
double RoundedRemainder(double a, double b) {
    int32_t x = RoundedLong(a), y = RoundedLong(b);
    // A divisor of -1 leaves no remainder anyway, and answering early avoids the smallest long %
    // -1, which overflows in C++. Otherwise the sign follows the dividend: operands rounding to -8
    // and 3 give -2.
    if (y == 0 || y == -1) return 0;
    return double(x % y);
}

// Integer division of reals: the quotient rounded downward; 0 for a
// divisor of 0, as for longs (only "/" gives an infinity).
double DownwardQuotient(double a, double b) {
    if (b == 0) return 0;
    double quotient = a / b;
    // The mode is changed after the division and put back right after the rounding, so it touches
    // this one step. Leaving it at 3 would affect later floating-point work. Rounded downward, -7
    // by 2 gives -4, while the long version in IntegerArithmetic truncates to -3.
    SetRoundingMode(3);
    double integral = TbxRoundToIntegral(quotient);
    SetRoundingMode(0);
    return integral;
}

// The arithmetic shared by reals and by reals met with times: false when
// the code is not arithmetic.
bool RealArithmetic(uint8_t code, double a, double b, double* out) {
    switch (code) {
    case kPlus: *out = a + b; return true;
    case kMinus: *out = a - b; return true;
    // No test for a zero divisor: floating-point division then yields an infinity, or a NaN for 0
    // / 0.
    case kDivide: *out = a / b; return true;
    case kTimes: *out = a * b; return true;
    case kPower: *out = RealPower(&a, &b); return true;
    case kIntegerDivide: *out = DownwardQuotient(a, b); return true;
    default: return false;
    }
}

// Tries arithmetic first, then the remainder, then comparisons. A code that fits none of them,
// such as a bit code, returns 12 and leaves the result as the caller set it.
int16_t RealWithReal(double a, double b, uint8_t code, TypedValue* result) {
    double x;
    if (RealArithmetic(code, a, b, &x)) SetReal(result, x);
    else if (code == kRemainder) SetReal(result, RoundedRemainder(a, b));
    else if (IsComparison(code)) SetBoolean(result, CompareReals(code, a, b));
    else return 12;
    return 0;
}

// Operations of two 32-bit integers shared by longs and times: false when
// the code is not one of them. type is the type of integral results.
bool IntegerArithmetic(uint8_t code, int32_t a, int32_t b, uint8_t type, TypedValue* result) {
    // kTimes is left out on purpose of the shared part, because longs wrap their product while
    // times answer with a real. Both callers deal with it before coming here.
    switch (code) {
    case kPlus: SetLongValue(result, Wrap(int64_t(a) + b), type); return true;
    case kMinus: SetLongValue(result, Wrap(int64_t(a) - b), type); return true;
    // Division of integers answers with a real, so 7 / 2 gives 3.5; kIntegerDivide is the code
    // that keeps the integral type.
    case kDivide: SetReal(result, double(a) / double(b)); return true;
    case kPower: {
        double x = a, y = b;
        SetReal(result, RealPower(&x, &y));
        return true;
    }
    // Dividing in 64 bits keeps the smallest long by -1 defined: the quotient 2147483648 wraps
    // back to -2147483648. The quotient is truncated toward zero.
    case kIntegerDivide: SetLongValue(result, b == 0 ? 0 : Wrap(int64_t(a) / b), type); return true;
    case kRemainder: SetLongValue(result, b == 0 ? 0 : int32_t(int64_t(a) % b), type); return true;
    default:
        if (!IsComparison(code)) return false;
        SetBoolean(result, OrderAnswers(code, a < b ? -1 : (a > b ? 1 : 0)));
        return true;
    }
}

int16_t LongWithLong(int32_t a, int32_t b, uint8_t code, TypedValue* result) {
    // Only the low five bits of b select the bit, so 33 means bit 1 and -1 means bit 31. The
    // shifts below mask their count in the same way, since shifting a 32-bit value by 32 or more
    // is undefined.
    uint32_t bit = 1u << (uint32_t(b) & 31);
    switch (code) {
    case kTimes: SetLongValue(result, Wrap(int64_t(a) * b)); return 0;
    case kAnd: SetLongValue(result, a & b); return 0;
    case kOr: SetLongValue(result, a | b); return 0;
    case kExclusiveOr: SetLongValue(result, a ^ b); return 0;
    // Shifting as unsigned brings zeros in from the left, so a negative number does not keep its
    // sign: -1 shifted right by 28 gives 15.
    case kShiftRight: SetLongValue(result, int32_t(uint32_t(a) >> (uint32_t(b) & 31))); return 0;
    case kShiftLeft: SetLongValue(result, int32_t(uint32_t(a) << (uint32_t(b) & 31))); return 0;
    case kSetBit: SetLongValue(result, int32_t(uint32_t(a) | bit)); return 0;
    case kClearBit: SetLongValue(result, int32_t(uint32_t(a) & ~bit)); return 0;
    case kTestBit: SetBoolean(result, (uint32_t(a) & bit) != 0); return 0;
    default: return IntegerArithmetic(code, a, b, vt::Long, result) ? 0 : 12;
    }
}

// Sums, differences, integer quotients and remainders of two times stay times. A product becomes a
// real, computed in doubles so that it does not wrap at 32 bits.
int16_t TimeWithTime(int32_t a, int32_t b, uint8_t code, TypedValue* result) {
    if (code == kTimes) {
        SetReal(result, double(a) * double(b));
        return 0;
    }
    return IntegerArithmetic(code, a, b, vt::Time, result) ? 0 : 12;
}

// Besides the zero divisor this shields the smallest 64-bit value % -1, whose quotient does not
// fit and which C++ leaves undefined.
int64_t Remainder64(int64_t a, int64_t b) { return b == 0 || b == -1 ? 0 : a % b; }

// Unlike longs, both division codes give an eight-byte quotient here. Cases that break out of the
// switch store x at the end; power, comparisons and unknown codes return early because their
// answer is not an eight-byte value.
int16_t EightByteWithEightByte(int64_t a, int64_t b, uint8_t code, TypedValue* result) {
    int64_t x = 0;
    switch (code) {
    case kPlus: AddInt64(&a, &b, &x); break;
    case kMinus: SubtractInt64(&a, &b, &x); break;
    case kTimes: MultiplyInt64(&a, &b, &x); break;
    case kDivide:
    case kIntegerDivide: DivideInt64(&a, &b, &x); break;
    case kRemainder: x = Remainder64(a, b); break;
    case kPower: {
        double p = Int64ToReal(&a), q = Int64ToReal(&b);
        SetReal(result, RealPower(&p, &q));
        return 0;
    }
    default:
        if (!IsComparison(code)) return 12;
        SetBoolean(result, OrderAnswers(code, OrderOfComparison(CompareInt64(&a, &b))));
        return 0;
    }
    SetEightByte(result, x);
    return 0;
}

// A new text value of the bytes; undefined when no memory is left.
void MakeText(TypedValue* result, const uint8_t* first, int32_t firstLength, const uint8_t* second,
              int32_t secondLength) {
    // On failure the result is not touched, so callers must have made it undefined beforehand. The
    // sum of the lengths must also fit an int16_t; two strings of at most 255 bytes each give 510
    // at most.
    Handle h = NewHandleNoGrow(firstLength + secondLength);
    if (!h) return;
    if (firstLength) std::memcpy(TbxDeref(h), first, size_t(firstLength));
    if (secondLength) std::memcpy(TbxDeref(h) + firstLength, second, size_t(secondLength));
    SetText(result, int16_t(firstLength + secondLength), h);
}

// The pointer goes straight into the handle's block, so it must be fetched again after anything
// that may allocate or move memory.
const uint8_t* TextBytes(const TypedValue* text) {
    Handle h = TextHandleOf(text);
    return h ? TbxDeref(h) : nullptr;
}

int32_t TextLength(const TypedValue* text) {
    Handle h = TextHandleOf(text);
    int32_t length = TextLengthOf(text);
    if (!h) return 0;
    // The stored length is bounded by the real size of the block, so copies based on it do not
    // read past the end. A negative length counts as 0.
    return std::clamp<int32_t>(length, 0, TbxGetHandleSize(h));
}

int16_t TextWithText(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result) {
    if (code == kPlus) {
        // The left text has priority and the right one gets what room is left: with 31990 bytes on
        // the left and 50 on the right, just 10 of the right are kept, with no error.
        int32_t a = std::min(TextLength(left), kTextLimit), b = std::min(TextLength(right), kTextLimit - a);
        Handle joined = NewHandleNoGrow(a + b);
        // Running out of memory is not returned as an error; the result stays undefined, as the
        // dispatcher set it.
        if (!joined) return 0;
        // Read the operands only now: making the new block may move theirs.
        if (a) std::memcpy(TbxDeref(joined), TextBytes(left), size_t(a));
        if (b) std::memcpy(TbxDeref(joined) + a, TextBytes(right), size_t(b));
        SetText(result, int16_t(a + b), joined);
        return 0;
    }
    if (!IsComparison(code)) return 13;
    TextValue a{int16_t(TextLength(left)), TextHandleOf(left)}, b{int16_t(TextLength(right)), TextHandleOf(right)};
    SetBoolean(result, OrderAnswers(code, OrderOfComparison(CompareTextValues(&a, &b))));
    return 0;
}

} // namespace

// A shortcut for joining two texts without a new block, using spare room already in the left one's
// slot. True means left now holds the joined text; on false its stored length is unchanged and the
// caller must join in the ordinary way.
bool AppendTextInPlace(TypedValue* left, const TypedValue* right) {
    Handle h = TextHandleOf(left);
    // Refuses a missing left block, and a text appended to itself, where source and destination
    // would be the same handle.
    if (!h || h == TextHandleOf(right)) return false;
    tbxmem::Slot* slot = tbxmem::LiveSlot(h);
    if (!slot || !slot->data) return false;
    const int32_t a = std::min(TextLength(left), kTextLimit), b = std::min(TextLength(right), kTextLimit - a);
    // Only growth within the slot's capacity is accepted. The lengths are cut as in TextWithText,
    // so both ways of joining give the same bytes.
    if (uint32_t(a + b) > slot->capacity) return false;
    TbxSetHandleSize(h, a + b);
    if (TbxMemError() != noErr) return false;
    if (b) std::memcpy(TbxDeref(h) + a, TextBytes(right), size_t(b));
    SetText(left, int16_t(a + b), h);
    // What making the joined block would have left.
    gUtil.LastToolboxError = noErr;
    return true;
}

namespace {

DateRecord DateOf(const TypedValue* v) {
    DateRecord date{};
    date.day = Get<int16_t>(v, 2);
    date.month = Get<int16_t>(v, 4);
    date.year = Get<int16_t>(v, 6);
    return date;
}

// Day, month and year sit in 16-bit fields at offsets 2, 4 and 6, the same places DateOf reads.
// Change both functions together.
void SetDate(TypedValue* v, const DateRecord& date) {
    v->type = vt::Date;
    v->kind = 0;
    Put(v, 2, date.day);
    Put(v, 4, date.month);
    Put(v, 6, date.year);
}

int16_t DateWithDate(const TypedValue* left, const TypedValue* right, uint8_t code, TypedValue* result) {
    DateRecord a = DateOf(left), b = DateOf(right);
    switch (code) {
    // The difference is a real count of days, negative when the left date is the earlier one.
    case kMinus: {
        double x, y;
        DateToDayNumber(&a, &x);
        DateToDayNumber(&b, &y);
        SetReal(result, x - y);
        return 0;
    }
    // The strict orderings are made from the inclusive ones by ruling out equality.
    case kLess: SetBoolean(result, DateAtOrBefore(&a, &b) && !DatesEqual(&a, &b)); return 0;
    case kGreater: SetBoolean(result, DateAtOrAfter(&a, &b) && !DatesEqual(&a, &b)); return 0;
    case kEqual: SetBoolean(result, DatesEqual(&a, &b)); return 0;
    case kNotEqual: SetBoolean(result, !DatesEqual(&a, &b)); return 0;
    case kAtMost: SetBoolean(result, DateAtOrBefore(&a, &b)); return 0;
    case kAtLeast: SetBoolean(result, DateAtOrAfter(&a, &b)); return 0;
    default: return 14;
    }
}

// Booleans know equality and the two logical codes, nothing more; orderings and kExclusiveOr give
// error 11.
int16_t BooleanWithBoolean(bool a, bool b, uint8_t code, TypedValue* result) {
    switch (code) {
    case kEqual: SetBoolean(result, a == b); return 0;
    case kNotEqual: SetBoolean(result, a != b); return 0;
    case kAnd: SetBoolean(result, a && b); return 0;
    case kOr: SetBoolean(result, a || b); return 0;
    default: return 11;
    }
}

// Changes the value in place and ignores types other than the three listed. Negation wraps: the
// smallest long and the smallest eight-byte value have no positive counterpart and come back
// unchanged.
void NegateOperand(TypedValue* v) {
    switch (v->type) {
    case vt::Real: SetReal(v, -RealOf(v)); break;
    case vt::Long: SetLongValue(v, Wrap(-int64_t(LongOf(v)))); break;
    case vt::EightByte: SetEightByte(v, int64_t(0 - uint64_t(EightByteOf(v)))); break;
    default: break;
    }
}

bool IsNumberForPicture(uint8_t type) { return IsNumericType(type); }

} // namespace

// A type that is not listed gives 0 instead of an error, so callers have to check the type
// themselves.
double interp::NumberAsReal(const TypedValue* v) {
    switch (v->type) {
    case vt::Real: return RealOf(v);
    case vt::Long:
    case vt::Time: return LongOf(v);
    case vt::EightByte: {
        int64_t x = EightByteOf(v);
        return Int64ToReal(&x);
    }
    default: return 0;
    }
}

// The first byte of the string is its length and the characters follow it. If memory runs out,
// text stays undefined, and the dispatcher then finds no handler for it and answers 15.
void CopyStringOperand(const TypedValue* string, TypedValue* text) {
    const uint8_t* s = Bytes(string) + vt::StringText;
    SetUndefined(text);
    MakeText(text, s + 1, s[0], nullptr, 0);
}

// Compares what two pointers refer to, not their handles. A null handle equals only another null
// one, and a block shorter than a pointer record equals nothing, which keeps the reads below
// within bounds.
bool AreValuesEqualPointers(const TypedValue* left, const TypedValue* right) {
    Handle a = Get<Handle>(left, vt::Payload), b = Get<Handle>(right, vt::Payload);
    if (!a || !b) return a == b;
    if (TbxGetHandleSize(a) < vt::PointerRecordSize || TbxGetHandleSize(b) < vt::PointerRecordSize) return false;
    const uint8_t* p = TbxDeref(a);
    const uint8_t* q = TbxDeref(b);
    if ((p[vt::PointerKind] != 0) != (q[vt::PointerKind] != 0)) return false;
    // A nonzero kind on both sides means a variable: scope, name and the four element bytes must
    // all agree.
    if (p[vt::PointerKind] != 0) {
        return p[vt::PointerScope] == q[vt::PointerScope] && CompareVariableRefs(p + vt::PointerName, q + vt::PointerName) == 0 &&
               std::memcmp(p + vt::PointerElement, q + vt::PointerElement, 4) == 0;
    }
    int16_t levels;
    std::memcpy(&levels, p + vt::PointerLevels, 2);
    // The level count comes from the record itself, so it is limited before it sizes the
    // comparison. With 2 levels 10 bytes are compared, and never more than 16.
    levels = std::clamp<int16_t>(levels, 0, 5);
    return std::memcmp(p + vt::PointerField, q + vt::PointerField, size_t(6 + 2 * levels)) == 0;
}

int16_t ApplyNumericOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled) {
    *notHandled = false;
    // Serves times mixed with other numbers. Both sides become reals, so a time plus a number
    // gives a real and not a time. Equality uses the tolerance, while the orderings below compare
    // the reals exactly.
    double a = NumberAsReal(left), b = NumberAsReal(right);
    double x;
    if (RealArithmetic(code, a, b, &x)) SetReal(result, x);
    else if (code == kRemainder) SetReal(result, RoundedRemainder(a, b));
    else if (code == kEqual || code == kNotEqual) SetBoolean(result, CompareReals(code, a, b));
    else if (IsComparison(code)) SetBoolean(result, OrderAnswers(code, a < b ? -1 : (a > b ? 1 : 0)));
    else return 12;
    return 0;
}

int16_t ApplyTextOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                          bool* notHandled) {
    *notHandled = false;
    // Both operands begin with a length byte, so a[0] and b[0] are lengths and the characters
    // start at index 1.
    const uint8_t* a = Bytes(left) + vt::StringText;
    const uint8_t* b = Bytes(right) + vt::StringText;
    if (code == kPlus) {
        int32_t total = a[0] + b[0];
        // A length byte holds at most 255. Strings of 100 and 155 bytes still make a string, while
        // 200 and 100 make 300 and so become a text in its own block.
        if (total < 256) {
            result->type = vt::String;
            result->kind = 0;
            Put<int16_t>(result, vt::Payload, 255);
            uint8_t* s = Bytes(result) + vt::StringText;
            s[0] = uint8_t(total);
            std::memcpy(s + 1, a + 1, a[0]);
            std::memcpy(s + 1 + a[0], b + 1, b[0]);
        } else {
            MakeText(result, a + 1, a[0], b + 1, b[0]);
        }
        return 0;
    }
    if (!IsComparison(code)) return 13;
    SetBoolean(result, OrderAnswers(code, OrderOfComparison(CompareVariableNames(a, b))));
    return 0;
}

int16_t ApplyHandleOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                            bool* notHandled) {
    // Returning 0 with notHandled still set is how this handler declines; the dispatcher turns
    // that into 15.
    if (code != kTimes) return 0;
    *notHandled = false;
    TypedValue* text = left->type == vt::Text ? left : right;
    TypedValue* number = text == left ? right : left;
    int32_t length = TextLength(text);
    int32_t times = RoundedLong(NumberAsReal(number));
    // Limits the count before multiplying, so the product can neither overflow nor pass the limit.
    // A text of 5000 bytes is repeated at most 32000 / 5000 = 6 times, in whole copies. The length
    // test also prevents a division by zero.
    if (length > 0 && times > kTextLimit / length) times = kTextLimit / length;
    // A zero or negative count gives an empty text, not an undefined value.
    if (times < 1 || length == 0) {
        MakeText(result, nullptr, 0, nullptr, 0);
        return 0;
    }
    Handle h = NewHandleNoGrow(length * times);
    if (!h) return 0;
    // Fetched after the allocation, since making the new block may move the source.
    const uint8_t* source = TextBytes(text);
    for (int32_t i = 0; i < times; ++i) std::memcpy(TbxDeref(h) + i * length, source, size_t(length));
    SetText(result, int16_t(length * times), h);
    return 0;
}

int16_t ApplyDateOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                          bool* notHandled) {
    *notHandled = false;
    // The date may stand on either side; the other operand is taken as the number of days.
    TypedValue* date = left->type == vt::Date ? left : right;
    TypedValue* number = date == left ? right : left;
    if (code != kPlus && code != kMinus) return 15;
    DateRecord d = DateOf(date);
    // A date of all zeros is passed through unchanged, so adding days to an empty date does not
    // turn it into a real one.
    if (d.day == 0 && d.month == 0 && d.year == 0) {
        SetDate(result, d);
        return 0;
    }
    int32_t days = RoundedLong(NumberAsReal(number));
    double dayNumber;
    // Going through a day number leaves month lengths and leap years to the conversion functions.
    // The number of days is rounded to a whole number first.
    DateToDayNumber(&d, &dayNumber);
    dayNumber += code == kPlus ? days : -double(days);
    DayNumberToDate(dayNumber, &d);
    SetDate(result, d);
    return 0;
}

int16_t ApplyPointerOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled) {
    // Pointers have no ordering, so other codes are declined and end as 15 in the dispatcher.
    if (code != kEqual && code != kNotEqual) return 0;
    *notHandled = false;
    bool same = AreValuesEqualPointers(left, right);
    SetBoolean(result, code == kEqual ? same : !same);
    return 0;
}

// --- Pictures ---

namespace {

// The high byte comes first whatever the machine's own order: 258 is stored as 1, 2. GetBigEndian
// must read it the same way, and its cast restores negative values.
void PutBigEndian(uint8_t* at, int16_t value) {
    at[0] = uint8_t(uint16_t(value) >> 8);
    at[1] = uint8_t(value);
}

int16_t GetBigEndian(const uint8_t* at) { return int16_t(at[0] << 8 | at[1]); }

void SetEmptyPicture(TypedValue* result) { SetDataValue(result, vt::Picture, 0, 0); }

// The picture as a value: the handle and its size.
void SetPicture(TypedValue* result, Handle picture) {
    SetDataValue(result, vt::Picture, TbxGetHandleSize(picture), picture);
}

bool HasPictureData(const TypedValue* picture) {
    Handle h = DataHandleOf(picture);
    return h && TbxGetHandleSize(h) > 0;
}

// The frame of the picture's data moved to the origin.
Rect FrameAtOrigin(Handle picture) {
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    // Only the size of the frame survives, so right is the width and bottom the height. The
    // picture code below uses them in that sense.
    return Rect{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
}

// Ends a recording into the result, carrying the trailer; an empty
// recording is reported and gives an empty picture.
void FinishRecordedPicture(Handle recorded, const PictureTrailer& trailer, TypedValue* result) {
    // Takes over the recorded handle: it is either disposed of here or handed to the result, so
    // callers must not use it again. The order of the tests matters, because the trailer is added
    // only to a recording known to have data.
    if (!recorded || TbxGetHandleSize(recorded) == 0 || !ResizePictureForTrailer(recorded, &trailer)) {
        if (recorded) TbxDisposeHandle(recorded);
        ReportError(kPictureMessage, -108);
        SetEmptyPicture(result);
        return;
    }
    SetPicture(result, recorded);
}

} // namespace

void GetPictureTrailer(Handle picture, PictureTrailer* trailer) {
    *trailer = PictureTrailer{0, 0, 0};
    // The trailer is the last six bytes: vertical, horizontal, extra. A missing handle or a
    // shorter block gives zeros.
    int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    if (size < 6) return;
    const uint8_t* end = TbxDeref(picture) + size;
    trailer->vertical = GetBigEndian(end - 6);
    trailer->horizontal = GetBigEndian(end - 4);
    trailer->extra = GetBigEndian(end - 2);
}

// Overwrites the last six bytes and does not grow the block. It suits a picture that already has a
// trailer; a fresh recording must go through ResizePictureForTrailer, or its last data bytes would
// be lost.
void AppendPictureTrailer(Handle picture, const PictureTrailer* trailer) {
    int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    if (size < 6) return;
    uint8_t* end = TbxDeref(picture) + size;
    PutBigEndian(end - 6, trailer->vertical);
    PutBigEndian(end - 4, trailer->horizontal);
    PutBigEndian(end - 2, trailer->extra);
}

bool ResizePictureForTrailer(Handle picture, const PictureTrailer* trailer) {
    if (SetHandleSizeNoGrow(picture, TbxGetHandleSize(picture) + 6) != 0) return false;
    AppendPictureTrailer(picture, trailer);
    return true;
}

int16_t ApplyPictureArithmetic(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                               bool* notHandled) {
    *notHandled = false;
    TypedValue* picture = left->type == vt::Picture ? left : right;
    TypedValue* number = picture == left ? right : left;
    // Set first, so that each early return below leaves an empty picture in the result.
    SetEmptyPicture(result);
    if (!HasPictureData(picture)) return 0;
    Handle source = DataHandleOf(picture);
    double n = NumberAsReal(number);
    PictureTrailer trailer;
    GetPictureTrailer(source, &trailer);
    if (code == kPlus || code == kMinus || code == kDivide) {
        Handle copy = 0;
        // The move is written into a copy, so the operand keeps its own offsets. The copy already
        // contains a trailer, which is why it is overwritten and not added.
        CloneHandleNoGrow(source, &copy);
        if (!copy) {
            ReportError(kPictureMessage, gUtil.LastToolboxError);
            return 0;
        }
        // Plus and minus shift the horizontal offset and divide adds to the vertical one; the
        // drawing itself is not touched. With a horizontal offset of 10, plus 5 stores 15.
        int16_t move = int16_t(RoundedLong(n));
        if (code == kPlus) trailer.horizontal = int16_t(trailer.horizontal + move);
        else if (code == kMinus) trailer.horizontal = int16_t(trailer.horizontal - move);
        else trailer.vertical = int16_t(trailer.vertical + move);
        AppendPictureTrailer(copy, &trailer);
        SetPicture(result, copy);
        return 0;
    }
    if (code != kTimes && code != kScaleWide && code != kScaleHigh) return 0;
    Rect frame = FrameAtOrigin(source);
    double width = frame.right, height = frame.bottom;
    // kTimes passes both tests and scales both ways. A picture 100 wide and 50 high times 2
    // becomes 200 by 100; kScaleWide gives 200 by 50 and kScaleHigh 100 by 100.
    if (code != kScaleHigh) width *= n;
    if (code != kScaleWide) height *= n;
    Rect scaled{0, 0, int16_t(std::lround(height)), int16_t(std::lround(width))};
    Handle recorded = 0;
    // A side that rounds to 0 leaves nothing to record. The handle stays null, and
    // FinishRecordedPicture reports it and sets an empty picture.
    if (scaled.right != 0 && scaled.bottom != 0) {
        recorded = TbxOpenPicture(&scaled);
        TbxDrawPicture(source, &scaled);
        TbxClosePicture();
    }
    FinishRecordedPicture(recorded, trailer, result);
    return 0;
}

int16_t ApplyPictureOperator(TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                             bool* notHandled) {
    *notHandled = false;
    SetEmptyPicture(result);
    Handle a = HasPictureData(left) ? DataHandleOf(left) : 0;
    Handle b = HasPictureData(right) ? DataHandleOf(right) : 0;
    // Other codes still count as handled: they answer an empty picture and no error.
    if (code != kPlus && code != kDivide && code != kAnd && code != kOr) return 0;
    PictureTrailer ta, tb;
    GetPictureTrailer(a, &ta);
    GetPictureTrailer(b, &tb);
    Rect fa = FrameAtOrigin(a), fb = FrameAtOrigin(b);
    if (code == kPlus || code == kDivide) {
        bool beside = code == kPlus;
        // Plus puts the pictures side by side, divide stacks them. For a 30 wide and 40 high and b
        // 50 wide and 20 high, plus gives a frame 80 wide and 40 high, divide one 50 wide and 60
        // high.
        Rect frame{0, 0, int16_t(beside ? std::max(fa.bottom, fb.bottom) : fa.bottom + fb.bottom),
                   int16_t(beside ? fa.right + fb.right : std::max(fa.right, fb.right))};
        Handle recorded = TbxOpenPicture(&frame);
        // Each picture's own offsets move it inside the shared frame, without enlarging that
        // frame. b is further pushed past a's width or height. The result keeps the trailer of a.
        Rect at{ta.vertical, ta.horizontal, int16_t(ta.vertical + fa.bottom), int16_t(ta.horizontal + fa.right)};
        TbxDrawPicture(a, &at);
        int16_t down = beside ? 0 : fa.bottom, across = beside ? fa.right : 0;
        at = Rect{int16_t(down + tb.vertical), int16_t(across + tb.horizontal),
                  int16_t(down + tb.vertical + fb.bottom), int16_t(across + tb.horizontal + fb.right)};
        TbxDrawPicture(b, &at);
        TbxClosePicture();
        FinishRecordedPicture(recorded, ta, result);
        return 0;
    }
    // Superimposition: with one picture empty, the other stands alone.
    if (!a || !b) {
        Handle only = a ? a : b, copy = 0;
        if (!only) return 0;
        // The copy brings its trailer along, so none has to be added.
        CloneHandleNoGrow(only, &copy);
        if (!copy) ReportError(kPictureMessage, gUtil.LastToolboxError);
        else SetPicture(result, copy);
        return 0;
    }
    Rect frame{0, 0, std::max(fa.bottom, fb.bottom), std::max(fa.right, fb.right)};
    GWorldPtr first = nullptr, second = nullptr;
    OSErr err = TbxNewGWorld(&first, 1, &frame);
    if (err == 0) err = TbxNewGWorld(&second, 1, &frame);
    if (err != 0) {
        TbxDisposeGWorld(first);
        ReportError(kPictureMessage, err);
        return 0;
    }
    GrafPtr saved;
    // The current port is remembered before drawing offscreen and restored before recording
    // starts, so that the recording runs in the caller's port and not in one about to be disposed
    // of.
    TbxGetPort(&saved);
    TbxSetPort(first);
    TbxDrawPicture(a, &fa);
    TbxSetPort(second);
    TbxDrawPicture(b, &fb);
    // The second image is merged into the first, which then holds the whole answer. kAnd combines
    // with exclusive or, kOr with or.
    TbxCopyBits(&second->portBits, &first->portBits, &frame, &frame, code == kAnd ? kSrcXorMode : kSrcOrMode, 0);
    TbxSetPort(saved);
    Handle recorded = TbxOpenPicture(&frame);
    // Copying to the restored port while a picture is open is what puts the merged image into the
    // recording. The offscreen worlds must therefore live until the picture is closed.
    TbxCopyBits(&first->portBits, &saved->portBits, &frame, &frame, 0, 0);
    TbxClosePicture();
    TbxDisposeGWorld(first);
    TbxDisposeGWorld(second);
    FinishRecordedPicture(recorded, ta, result);
    return 0;
}

// --- The dispatcher ---

int16_t ApplyValueOperator(TypedValue*, TypedValue* left, TypedValue* right, uint8_t code, TypedValue* result,
                           uint8_t negate) {
    // Undefined is the answer whenever a handler fails or runs out of memory, so it has to be set
    // before anything else. Errors tell the family that refused the code: 11 booleans, 12 numbers,
    // 13 texts, 14 dates, and 15 when no handler takes the pair or a date meets a number with a
    // code other than plus or minus.
    SetUndefined(result);
    // Two reals or two longs, the operands of most loops: what the general
    // path below gives them, without its balancing and text conversions.
    if (!negate && left->type == right->type && !IsBitCode(code)) {
        if (left->type == vt::Real) return RealWithReal(RealOf(left), RealOf(right), code, result);
        if (left->type == vt::Long) return LongWithLong(LongOf(left), LongOf(right), code, result);
    }
    // Stays true until a handler accepts the pair, so combinations without a branch below end as
    // 15.
    bool notHandled = true;
    // Done before balancing, while the operand still has its own type, and directly in the
    // caller's value.
    if (negate) NegateOperand(right);
    // An undefined left side acts as a neutral factor: the answer is a copy of the right operand,
    // already negated if that was asked.
    if (left->type == vt::Undefined && code == kTimes) {
        DuplicateValue(right, result);
        return 0;
    }
    if (IsBitCode(code)) {
        // Bit operators need longs, so reals are rounded first. Two reals then reach the case for
        // two longs below, which is why the short path above leaves bit codes out.
        if (left->type == vt::Real) SetLongValue(left, RoundedLong(RealOf(left)));
        if (right->type == vt::Real) SetLongValue(right, RoundedLong(RealOf(right)));
    }
    // Balance the numeric types: a long meets anything but a long as a real
    // (an eight-byte value as an eight-byte value), an eight-byte value
    // anything but its own kind or a long as a real.
    if (left->type == vt::Long && right->type != vt::Long) {
        if (right->type == vt::EightByte) SetEightByte(left, LongOf(left));
        else SetReal(left, LongOf(left));
    } else if (left->type == vt::EightByte && right->type != vt::EightByte && right->type != vt::Long) {
        SetReal(left, NumberAsReal(left));
    }
    // Holds the text made from a string that meets another type, for instance "ab" * 3, which goes
    // on as a text and gives "ababab". Two strings stay as they are and go to ApplyTextOperator.
    // At most one side is converted, so one value is enough.
    TypedValue madeText;
    SetUndefined(&madeText);
    TypedValue* l = left;
    TypedValue* r = right;
    if (l->type == vt::String && r->type != vt::String) {
        CopyStringOperand(l, &madeText);
        l = &madeText;
    } else if (r->type == vt::String && l->type != vt::String) {
        CopyStringOperand(r, &madeText);
        r = &madeText;
    }
    int16_t error = 0;
    // Read after the conversions, since balancing and the made text may have changed both types.
    uint8_t lt = l->type, rt = r->type;
    switch (lt) {
    case vt::Real:
        if (IsNumericType(rt)) {
            notHandled = false;
            error = RealWithReal(RealOf(l), NumberAsReal(r), code, result);
        } else if (rt == vt::Text) {
            error = ApplyHandleOperator(l, r, code, result, &notHandled);
        } else if (rt == vt::Date) {
            error = ApplyDateOperator(l, r, code, result, &notHandled);
        } else if (rt == vt::Picture) {
            error = ApplyPictureArithmetic(l, r, code, result, &notHandled);
        } else if (rt == vt::Time) {
            error = ApplyNumericOperator(l, r, code, result, &notHandled);
        }
        break;
    case vt::Text:
        if (rt == vt::Text) {
            notHandled = false;
            error = TextWithText(l, r, code, result);
        } else if (IsNumericType(rt)) {
            error = ApplyHandleOperator(l, r, code, result, &notHandled);
        }
        break;
    case vt::Date:
        if (rt == vt::Date) {
            notHandled = false;
            error = DateWithDate(l, r, code, result);
        } else if (IsNumericType(rt)) {
            error = ApplyDateOperator(l, r, code, result, &notHandled);
        }
        break;
    case vt::Boolean:
        if (rt == vt::Boolean) {
            notHandled = false;
            error = BooleanWithBoolean(BooleanOf(l), BooleanOf(r), code, result);
        }
        break;
    // Balancing has turned a left long into a real or an eight-byte value unless the right is a
    // long too, so no other pair needs a branch here.
    case vt::Long:
        if (rt == vt::Long) {
            notHandled = false;
            error = LongWithLong(LongOf(l), LongOf(r), code, result);
        }
        break;
    case vt::Time:
        if (rt == vt::Time) {
            notHandled = false;
            error = TimeWithTime(LongOf(l), LongOf(r), code, result);
        } else if (IsNumericType(rt)) {
            error = ApplyNumericOperator(l, r, code, result, &notHandled);
        }
        break;
    case vt::Picture:
        if (rt == vt::Picture) error = ApplyPictureOperator(l, r, code, result, &notHandled);
        else if (IsNumberForPicture(rt)) error = ApplyPictureArithmetic(l, r, code, result, &notHandled);
        break;
    case vt::Pointer:
        if (rt == vt::Pointer) error = ApplyPointerOperator(l, r, code, result, &notHandled);
        break;
    case vt::String:
        if (rt == vt::String) error = ApplyTextOperator(l, r, code, result, &notHandled);
        break;
    case vt::EightByte:
        if (rt == vt::EightByte || rt == vt::Long) {
            notHandled = false;
            // A right long is widened here because balancing changes only the left operand.
            int64_t b = rt == vt::Long ? int64_t(LongOf(r)) : EightByteOf(r);
            error = EightByteWithEightByte(EightByteOf(l), b, code, result);
        }
        break;
    default:
        break;
    }
    // Reached by all branches of the switch, as they break and do not return, so the made text is
    // released after errors too.
    DisposeValue(&madeText);
    return notHandled ? 15 : error;
}
