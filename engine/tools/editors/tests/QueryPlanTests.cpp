// Planning the index phase of a query: which lines an index can answer, the
// order it answers them in and how many lead.
#include "engine/core/Values.h"
#include "engine/tools/editors/Queries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a length-prefixed text: the count goes in byte 0 and the characters follow with no
// terminator, so "Sm@" becomes 3, 'S', 'm', '@'. One byte holds the count, so texts must stay
// within 255 characters. A temporary's data() pointer lasts only until the end of the full
// expression, long enough for the call it is passed to.
std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// The line starts without a value; tests that need one call TextToLineValue on it afterwards.
QueryCriteriaLine Line(int16_t field, uint8_t comparator, uint8_t conjunction) {
    QueryCriteriaLine line{};
    line.field = field;
    line.comparator = comparator;
    line.conjunction = conjunction;
    line.valueType = kQueryNoValue;
    return line;
}

// The comparator matters as much as the wildcard's place: a single trailing '@' works with equal
// and greater but not with contains, while '@' alone or at both ends works with equal only. An
// inner '@', or a leading one without a trailing one, rules the index out even for equal.
TEST(QueryPlan, WildcardPlacesDecideWhetherAnAlphaValueIsIndexable) {
    struct Case {
        const char* value;
        uint8_t comparator;
        bool indexable;
    } cases[] = {
        {"Smith", kCompareEqual, true},   {"Smith", kCompareContains, true},
        {"Sm@", kCompareEqual, true},     {"Sm@", kCompareGreater, true},
        {"Sm@", kCompareContains, false}, {"Sm@", kCompareNotContains, false},
        {"@", kCompareEqual, true},       {"@", kCompareNotEqual, false},
        {"@mi@", kCompareEqual, true},    {"@mi@", kCompareLess, false},
        {"S@h", kCompareEqual, false},    {"@mith", kCompareEqual, false},
        {"@m@h@", kCompareEqual, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlphaValueIndexable(P(c.value).data(), c.comparator, '@'), c.indexable)
            << c.value << " " << int(c.comparator);
}

TEST(QueryPlan, AndQueriesLeadWithIndexedLines) {
    // A and B, only B indexed: B, A joined by none and and.
    QueryCriteriaLine lines[] = {Line(1, kCompareEqual, kConjunctionNone), Line(2, kCompareEqual, kConjunctionAnd)};
    QueryPath paths[2] = {};
    // These flags run parallel to the lines and must move with them. Left at {0, 1} after the
    // swap, they would give a prefix of 0, as the last case of PrefixLengths shows, instead of the
    // 1 expected below.
    uint8_t indexable[] = {0, 1};
    ASSERT_TRUE(LeadWithIndexableLines(lines, paths, indexable, 2));
    EXPECT_EQ(lines[0].field, 2);
    // The conjunction belongs to the position: B came in with "and" but must carry none once it is
    // first.
    EXPECT_EQ(lines[0].conjunction, kConjunctionNone);
    EXPECT_EQ(lines[1].field, 1);
    EXPECT_EQ(lines[1].conjunction, kConjunctionAnd);
    EXPECT_EQ(IndexedPrefixLength(lines, indexable, 2), 1);

    // A or B, only A indexed: no reordering and no index at all.
    QueryCriteriaLine either[] = {Line(1, kCompareEqual, kConjunctionNone), Line(2, kCompareEqual, kConjunctionOr)};
    uint8_t onlyFirst[] = {1, 0};
    // A row matching only the unindexed B would never turn up through A's index, so the whole
    // query has to be scanned.
    EXPECT_FALSE(LeadWithIndexableLines(either, paths, onlyFirst, 2));
    EXPECT_EQ(IndexedPrefixLength(either, onlyFirst, 2), 0);
}

// The prefix is counted in the order given, without reordering, so an unindexed first line yields
// 0. An unindexed line joined by 1 can end the prefix, as in {0, 2, 1} with {1, 1, 0}, which gives
// 2; one joined by 2 brings it to 0. So does a later line joined by 2, as in {0, 1, 2} with {1, 0,
// 1}.
TEST(QueryPlan, PrefixLengths) {
    struct Case {
        std::vector<uint8_t> conjunctions;
        std::vector<uint8_t> indexable;
        int16_t prefix;
    } cases[] = {
        {{0, 1, 1}, {1, 1, 1}, 3},
        {{0, 2, 2}, {1, 1, 1}, 3},
        {{0, 2, 1}, {1, 1, 0}, 2},
        {{0, 2, 1}, {1, 0, 1}, 0},
        {{0, 1, 2}, {1, 0, 1}, 0},
        {{0, 3, 1}, {1, 1, 0}, 2},
        {{0, 1}, {0, 1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<QueryCriteriaLine> lines;
        for (uint8_t conjunction : c.conjunctions) lines.push_back(Line(1, kCompareEqual, conjunction));
        EXPECT_EQ(IndexedPrefixLength(lines.data(), c.indexable.data(), int16_t(lines.size())), c.prefix)
            << testing::PrintToString(c.conjunctions) << " " << testing::PrintToString(c.indexable);
    }
}

TEST(QueryPlan, OneSidedLinesOnOneFieldPairIntoARange) {
    // >= 100 on field 3, = on field 4, <= 200 on field 3: the upper bound
    // moves next to the lower one.
    QueryCriteriaLine lines[] = {Line(3, kCompareGreaterOrEqual, kConjunctionNone),
                                 Line(4, kCompareEqual, kConjunctionAnd),
                                 Line(3, kCompareLessOrEqual, kConjunctionAnd)};
    QueryPath paths[3] = {};
    // partnered starts uninitialized: PairRangeLines has to fill it.
    uint8_t indexable[] = {1, 1, 1}, partnered[3];
    PairRangeLines(lines, paths, indexable, 3, partnered);
    EXPECT_EQ(lines[1].field, 3);
    EXPECT_EQ(lines[1].comparator, kCompareLessOrEqual);
    EXPECT_EQ(lines[2].field, 4);
    // The flag sits on the first line of the pair and tells that the next line closes its range.
    EXPECT_EQ(partnered[0], 1);
    EXPECT_EQ(partnered[2], 0);

    // Two lower bounds never close a range; nor does a line joined by or.
    QueryCriteriaLine lows[] = {Line(3, kCompareGreater, kConjunctionNone), Line(3, kCompareGreaterOrEqual, kConjunctionAnd)};
    PairRangeLines(lows, paths, indexable, 2, partnered);
    // The earlier call left a 1 here, so the 0 also shows that flags are reset on each call.
    EXPECT_EQ(partnered[0], 0);
    QueryCriteriaLine ored[] = {Line(3, kCompareGreater, kConjunctionNone), Line(3, kCompareLess, kConjunctionOr)};
    PairRangeLines(ored, paths, indexable, 2, partnered);
    EXPECT_EQ(partnered[0], 0);
}

// Negative and except lines select by exclusion, so slots of deleted records can slip in. One such
// line anywhere in the prefix is enough, as orNot shows with its second line.
TEST(QueryPlan, DeletedSlotsAreClearedAfterNegativeOrExceptLines) {
    QueryCriteriaLine equal[] = {Line(1, kCompareEqual, kConjunctionNone)};
    QueryCriteriaLine notEqual[] = {Line(1, kCompareNotEqual, kConjunctionNone)};
    QueryCriteriaLine except[] = {Line(1, kCompareEqual, kConjunctionExcept)};
    QueryCriteriaLine orNot[] = {Line(1, kCompareEqual, kConjunctionNone), Line(2, kCompareNotEqual, kConjunctionOr)};
    EXPECT_FALSE(PrefixMayHoldDeletedSlots(equal, 1));
    EXPECT_TRUE(PrefixMayHoldDeletedSlots(notEqual, 1));
    EXPECT_TRUE(PrefixMayHoldDeletedSlots(except, 1));
    EXPECT_TRUE(PrefixMayHoldDeletedSlots(orNot, 2));
}

TEST(QueryPlan, KeyRangesUseExclusiveEndsAndTheTypesTrueLimits) {
    TypedValue low{}, high{};
    // The range points at low and high, so each call below overwrites the same two values.
    LineKeyRange range{&low, &high, 0, 0, 0};
    auto longOf = [](const TypedValue& v) {
        int32_t x;
        std::memcpy(&x, v.payload, 4);
        return x;
    };
    QueryCriteriaLine greater = Line(1, kCompareGreater, kConjunctionNone);
    TextToLineValue(P("10").data(), kFieldLong, &greater);
    ASSERT_TRUE(BuildLineKeyRange(kFieldLong, &greater, nullptr, '@', &range));
    EXPECT_EQ(longOf(low), 10);
    EXPECT_EQ(range.exclusiveLower, 1);
    // Without an upper bound, high carries no meaning for this range.
    EXPECT_EQ(range.hasUpper, 0);

    QueryCriteriaLine less = Line(1, kCompareLess, kConjunctionAnd);
    TextToLineValue(P("20").data(), kFieldLong, &less);
    // The second line supplies the upper end, giving 10 < x < 20 with both ends exclusive.
    ASSERT_TRUE(BuildLineKeyRange(kFieldLong, &greater, &less, '@', &range));
    EXPECT_EQ(longOf(low), 10);
    EXPECT_EQ(longOf(high), 20);
    EXPECT_EQ(range.exclusiveLower, 1);
    EXPECT_EQ(range.exclusiveUpper, 1);
    EXPECT_EQ(range.hasUpper, 1);

    ASSERT_TRUE(BuildLineKeyRange(kFieldLong, &less, nullptr, '@', &range));
    // A lone upper bound starts from the type's smallest value, so negative keys are covered too.
    EXPECT_EQ(longOf(low), INT32_MIN);
    EXPECT_EQ(longOf(high), 20);

    QueryCriteriaLine contains = Line(1, kCompareContains, kConjunctionNone);
    TextToLineValue(P("mit").data(), kFieldAlpha, &contains);
    ASSERT_TRUE(BuildLineKeyRange(kFieldAlpha, &contains, nullptr, '@', &range));
    // Contains is turned into a wildcard text: "mit" gains an '@' at each end, and its length byte
    // goes from 3 to 5.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(low.payload + 1), low.payload[0]), "@mit@");
    contains.comparator = kCompareContains;
    // The field type passed in decides: the same contains line gets no key range on a real field.
    EXPECT_FALSE(BuildLineKeyRange(kFieldReal, &contains, nullptr, '@', &range));
}

} // namespace
