#include "engine/tools/editors/Queries.h"

#include <cstring>
#include <utility>

namespace {

bool OneSided(uint8_t comparator) { return comparator >= kCompareGreater && comparator <= kCompareLessOrEqual; }
bool LowEnd(uint8_t comparator) { return comparator == kCompareGreater || comparator == kCompareGreaterOrEqual; }
// Two one-sided lines make a range only from opposite ends: two low ends
// (or two high ends) would close the range at the wrong value.
bool OppositeEnds(uint8_t a, uint8_t b) { return OneSided(a) && OneSided(b) && LowEnd(a) != LowEnd(b); }
bool Negative(uint8_t comparator) { return comparator == kCompareNotEqual || comparator == kCompareNotContains; }

bool SameField(const QueryCriteriaLine& a, const QueryPath& pa, const QueryCriteriaLine& b, const QueryPath& pb) {
    if (a.field != b.field || a.table != b.table) return false;
    // Two lines inside a subtable name one field only along one path.
    if (a.field >= 0) return true;
    if (pa.length != pb.length) return false;
    for (int i = 0; i < pa.length && i < kQueryMaxPathLength; ++i)
        if (pa.fields[i] != pb.fields[i]) return false;
    return true;
}

void SwapLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t i, int16_t j) {
    std::swap(lines[i], lines[j]);
    std::swap(paths[i], paths[j]);
    std::swap(indexable[i], indexable[j]);
}

} // namespace

bool AlphaValueIndexable(const uint8_t* value, uint8_t comparator, uint8_t wildcard) {
    int length = value[0] > kQueryValueTextMax ? kQueryValueTextMax : value[0];
    int first = 0;
    for (int i = 1; i <= length; ++i)
        if (value[i] == wildcard) {
            first = i;
            break;
        }
    if (first == 0) return true;
    if (first == length && length > 1) return comparator != kCompareContains && comparator != kCompareNotContains;
    bool alone = length == 1;
    bool bothEnds = first == 1 && length > 1 && value[length] == wildcard;
    if (bothEnds) {
        // Only the two ends may hold it.
        for (int i = 2; i < length; ++i)
            if (value[i] == wildcard) return false;
    }
    if (alone || bothEnds) return comparator == kCompareEqual;
    return false;
}

bool LeadWithIndexableLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t count) {
    if (count < 2) return false;
    for (int16_t i = 0; i < count; ++i)
        if (lines[i].conjunction > kConjunctionAnd) return false;
    bool swapped;
    do {
        swapped = false;
        for (int16_t i = 0; i + 1 < count; ++i)
            if (!indexable[i] && indexable[i + 1]) {
                SwapLines(lines, paths, indexable, i, int16_t(i + 1));
                swapped = true;
            }
    } while (swapped);
    for (int16_t i = 0; i < count; ++i) lines[i].conjunction = i == 0 ? kConjunctionNone : kConjunctionAnd;
    return true;
}

int16_t IndexedPrefixLength(const QueryCriteriaLine* lines, const uint8_t* indexable, int16_t count) {
    int16_t prefix = 0, i = 0;
    while (i < count) {
        if (!indexable[i]) {
            for (int16_t j = i; j < count; ++j)
                if (lines[j].conjunction == kConjunctionOr) return 0;
            return prefix;
        }
        uint8_t conjunction = lines[i].conjunction;
        if (conjunction == kConjunctionNone || conjunction == kConjunctionAnd || conjunction == kConjunctionExcept) {
            prefix = ++i;
            continue;
        }
        // An or-group: it runs until a line joined by and.
        int16_t j = i;
        for (; j < count && lines[j].conjunction != kConjunctionAnd; ++j)
            if (!indexable[j]) return 0;
        prefix = i = j;
    }
    return prefix < count ? prefix : count;
}

void PairRangeLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t prefix,
                    uint8_t* partnered) {
    std::memset(partnered, 0, size_t(prefix > 0 ? prefix : 0));
    for (int16_t i = 0; i < prefix; ++i) {
        if (!OneSided(lines[i].comparator)) continue;
        for (int16_t k = int16_t(i + 1); k < prefix; ++k) {
            if (lines[k].conjunction != kConjunctionAnd) break;
            if (OppositeEnds(lines[i].comparator, lines[k].comparator) && SameField(lines[i], paths[i], lines[k], paths[k])) {
                if (k != i + 1) SwapLines(lines, paths, indexable, int16_t(i + 1), k);
                partnered[i] = 1;
                ++i; // the partner is consumed with its line
                break;
            }
        }
    }
}

bool PrefixMayHoldDeletedSlots(const QueryCriteriaLine* lines, int16_t prefix) {
    bool positiveNotOr = false, negativeOr = false;
    for (int16_t i = 0; i < prefix; ++i) {
        bool negative = Negative(lines[i].comparator), joinedByOr = lines[i].conjunction == kConjunctionOr;
        if (!negative && !joinedByOr) positiveNotOr = true;
        if (negative && joinedByOr) negativeOr = true;
    }
    bool loneExcept = prefix == 1 && lines[0].conjunction == kConjunctionExcept;
    return !(positiveNotOr && !negativeOr && !loneExcept);
}
