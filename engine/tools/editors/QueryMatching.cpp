/*
 * Decides whether one field value satisfies one criteria line. TestLineOnValue is the entry point:
 * it turns away comparators out of range, chooses a comparison by field type and, for ordered
 * types, reduces the two values to 0, 1 or -1, which Ordered turns into a verdict. Alpha and text
 * values are compared with a bounded local copy of the line's text, wrapped in wildcards for the
 * contains comparators. The undecided verdict is kept apart from false: it covers unknown types
 * and comparators, types not tested on a raw record, and a failed allocation.
 */
#include "engine/tools/editors/Queries.h"

#include "engine/services/EngineGlobals.h"
#include "engine/core/Values.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// A three-way order as the comparators read it: 0 equal, 1 greater, -1 less.
LineVerdict Ordered(int order, uint8_t comparator) {
    // The casts from bool need LineVerdict to give false the value 0 and true the value 1. An
    // order of -1 satisfies less, less-or-equal and not-equal, and fails the others.
    switch (comparator) {
    case kCompareEqual: return LineVerdict(order == 0);
    case kCompareNotEqual: return LineVerdict(order != 0);
    case kCompareGreater: return LineVerdict(order > 0);
    case kCompareGreaterOrEqual: return LineVerdict(order >= 0);
    case kCompareLess: return LineVerdict(order < 0);
    case kCompareLessOrEqual: return LineVerdict(order <= 0);
    // Both are false for ordered values such as numbers and dates, so here one is not the inverse
    // of the other.
    case kCompareContains:
    case kCompareNotContains: return LineVerdict::kFalse;
    default: return LineVerdict::kUndecided;
    }
}

// The engine's comparison result (0 match, 1 after, 2 before) as an order.
int FromCompareResult(int16_t result) {
    // Only the low byte carries the result; 2, like any value other than 0 and 1, becomes -1.
    uint8_t low = uint8_t(result);
    return low == 0 ? 0 : low == 1 ? 1 : -1;
}

// The line's alpha value with the wildcard on both sides (contains).
void Surrounded(const QueryCriteriaLine* line, uint8_t* pattern) {
    // The length is clamped so that the pattern fits the callers' buffers, which hold the text
    // plus a length byte and two wildcards. The text "ab" becomes a string of length 4, and an
    // empty text becomes two wildcards.
    uint8_t length = line->value[0] > kQueryValueTextMax ? kQueryValueTextMax : line->value[0];
    pattern[0] = uint8_t(length + 2);
    pattern[1] = WildcardChar();
    std::memcpy(pattern + 2, line->value + 1, length);
    pattern[length + 2] = WildcardChar();
}

// The contains comparators look only at matched and the rest only at order, which is why TestAlpha
// can pass an order of 0 for them.
LineVerdict TextLike(int order, bool matched, uint8_t comparator) {
    if (comparator == kCompareContains) return LineVerdict(matched);
    if (comparator == kCompareNotContains) return LineVerdict(!matched);
    return Ordered(order, comparator);
}

LineVerdict TestAlpha(const TypedValue* value, const QueryCriteriaLine* line) {
    uint8_t comparator = line->comparator;
    if (comparator == kCompareContains || comparator == kCompareNotContains) {
        uint8_t pattern[kQueryValueTextMax + 3];
        Surrounded(line, pattern);
        return TextLike(0, CompareVariableNames(value->payload, pattern) == 0, comparator);
    }
    uint8_t x[kQueryValueTextMax + 1];
    x[0] = line->value[0] > kQueryValueTextMax ? kQueryValueTextMax : line->value[0];
    std::memcpy(x + 1, line->value + 1, x[0]);
    return Ordered(FromCompareResult(CompareVariableNames(value->payload, x)), comparator);
}

// A text field is compared with the pattern copied into a block of its own,
// as text values are.
LineVerdict TestText(const TypedValue* value, const QueryCriteriaLine* line) {
    uint8_t pattern[kQueryValueTextMax + 3];
    bool contains = line->comparator == kCompareContains || line->comparator == kCompareNotContains;
    if (contains) {
        Surrounded(line, pattern);
    } else {
        pattern[0] = line->value[0] > kQueryValueTextMax ? kQueryValueTextMax : line->value[0];
        std::memcpy(pattern + 1, line->value + 1, pattern[0]);
    }
    TextValue x{int16_t(pattern[0]), 0};
    // An empty pattern keeps a null handle, so nothing is allocated for it and nothing is disposed
    // of afterwards.
    if (pattern[0]) {
        x.text = TbxNewHandle(pattern[0]);
        if (!x.text) return LineVerdict::kUndecided;
        std::memcpy(TbxDeref(x.text), pattern + 1, pattern[0]);
    }
    TextValue v;
    // The payload holds a two-byte length followed directly by the text handle; copying the bytes
    // avoids any alignment demand. That handle still belongs to the value, so only the pattern's
    // block is disposed of.
    std::memcpy(&v.length, value->payload, 2);
    std::memcpy(&v.text, value->payload + 2, 4);
    int16_t result = CompareTextValues(&v, &x);
    if (x.text) TbxDisposeHandle(x.text);
    return TextLike(FromCompareResult(result), uint8_t(result) == 0, line->comparator);
}

} // namespace

LineVerdict TestLineOnValue(uint8_t fieldType, const TypedValue* value, const QueryCriteriaLine* line,
                            bool rawRecord) {
    uint8_t comparator = line->comparator;
    if (comparator < kCompareEqual || comparator > kCompareNotContains) return LineVerdict::kUndecided;
    switch (fieldType) {
    case kFieldAlpha: return TestAlpha(value, line);
    case kFieldText: return rawRecord ? LineVerdict::kUndecided : TestText(value, line);
    case kFieldReal: {
        double v, x = LineReal(line);
        std::memcpy(&v, value->payload, 8);
        // Equality is within the engine's tolerance; the orders are exact.
        if (comparator == kCompareEqual || comparator == kCompareNotEqual)
            return LineVerdict(RealsNearlyEqual(&v, &x) == (comparator == kCompareEqual));
        // A value just above the line's can satisfy both equal and greater, since this path
        // ignores the tolerance.
        return Ordered(v == x ? 0 : v > x ? 1 : -1, comparator);
    }
    case kFieldDate: {
        // Six bytes of the value are copied over a zeroed record and the line's fourth member is 0
        // too, so that member cannot make equal dates differ.
        DateRecord v{}, x{LineWord(line, 0), LineWord(line, 1), LineWord(line, 2), 0};
        std::memcpy(&v, value->payload, 6);
        // Year decides first, then month, then day: 2 March against 28 February of one year gives
        // 1, although the day is smaller.
        int order = DatesEqual(&v, &x) ? 0
                    : (v.year != x.year ? v.year > x.year : v.month != x.month ? v.month > x.month : v.day > x.day)
                        ? 1
                        : -1;
        return Ordered(order, comparator);
    }
    case kFieldBoolean: {
        // Any nonzero word in the line means true, and true orders after false.
        int16_t v = value->payload[0], x = LineWord(line) != 0;
        return Ordered(v == x ? 0 : v > x ? 1 : -1, comparator);
    }
    case kFieldInteger: {
        int16_t v, x = LineWord(line);
        std::memcpy(&v, value->payload, 2);
        return Ordered(v == x ? 0 : v > x ? 1 : -1, comparator);
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t v, x = LineLong(line);
        std::memcpy(&v, value->payload, 4);
        return Ordered(v == x ? 0 : v > x ? 1 : -1, comparator);
    }
    case kFieldEightByte: {
        if (rawRecord) return LineVerdict::kUndecided;
        int64_t v = GetEightByteValue(value), x = LineEightBytes(line);
        return Ordered(FromCompareResult(CompareInt64(&v, &x)), comparator);
    }
    case kFieldPicture:
    case kFieldPictureLike:
    case kFieldBlob:
    // These types match no comparator, not-equal included; on a raw record they stay undecided.
    case kFieldSubtableType: return rawRecord ? LineVerdict::kUndecided : LineVerdict::kFalse;
    default: return LineVerdict::kUndecided;
    }
}
