/*
 * Works out which lines of a query an index can answer and which keys to scan for them.
 * LineIndexable judges one line by its field and value; flags of that kind, parallel to the lines
 * and paths, let LeadWithIndexableLines move indexable lines forward and IndexedPrefixLength count
 * the leading lines that indexes can cover. Within such a prefix PairRangeLines puts opposite
 * bounds on one field side by side, and BuildLineKeyRange turns a line and its partner into lower
 * and upper keys. Lines, paths and flags describe one another by position, so they must be
 * reordered together.
 */
#include "engine/tools/editors/Queries.h"

#include "engine/db/Structure.h"
#include "engine/core/Values.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// This relies on the four one-sided comparators being numbered without a gap from kCompareGreater
// to kCompareLessOrEqual.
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

// The position of the first wildcard decides. Without one any comparator will do; with @ as the
// wildcard, "ab@" is accepted for all but the contains comparators, "@ab@" and a lone "@" only for
// equal, and "a@b" or "@ab" for none.
bool AlphaValueIndexable(const uint8_t* value, uint8_t comparator, uint8_t wildcard) {
    int length = value[0] > kQueryValueTextMax ? kQueryValueTextMax : value[0];
    int first = 0;
    for (int i = 1; i <= length; ++i)
        if (value[i] == wildcard) {
            first = i;
            break;
        }
    if (first == 0) return true;
    // A lone wildcard is also its own last character, so the length test keeps it out of this case
    // and leaves it to the stricter one below.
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
    // Order is free only in a chain of ands, so any conjunction numbered above kConjunctionAnd
    // leaves the query untouched.
    for (int16_t i = 0; i < count; ++i)
        if (lines[i].conjunction > kConjunctionAnd) return false;
    bool swapped;
    do {
        // Only neighbours are exchanged, and only when the second alone is indexable, so lines of
        // equal standing keep their order: flags 0, 1, 0, 1 end as 1, 1, 0, 0.
        swapped = false;
        for (int16_t i = 0; i + 1 < count; ++i)
            if (!indexable[i] && indexable[i + 1]) {
                SwapLines(lines, paths, indexable, i, int16_t(i + 1));
                swapped = true;
            }
    } while (swapped);
    // Conjunctions moved along with their lines, so the former first line may now stand later
    // without one; they are written afresh. The result is true even if no line had to move.
    for (int16_t i = 0; i < count; ++i) lines[i].conjunction = i == 0 ? kConjunctionNone : kConjunctionAnd;
    return true;
}

// Counts the leading lines that indexes can answer, or 0 if the rest of the query could add
// records that those lines miss. With conjunctions none, or, or, and and flags 1, 1, 1, 0, the
// first line gives 1, the or-group extends it to 3, and the last line ends it there.
int16_t IndexedPrefixLength(const QueryCriteriaLine* lines, const uint8_t* indexable, int16_t count) {
    int16_t prefix = 0, i = 0;
    while (i < count) {
        // The remaining lines may only narrow the selection. An or from here on could bring in
        // records outside the prefix, so the prefix is then worthless.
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
        // One line of the group without an index spoils it all, because its matches could not be
        // found by index. The line at i is not joined by and, so the group takes in at least one
        // line and the outer loop advances.
        for (; j < count && lines[j].conjunction != kConjunctionAnd; ++j)
            if (!indexable[j]) return 0;
        prefix = i = j;
    }
    return prefix < count ? prefix : count;
}

// Sets partnered[i] for a line whose opposite bound now stands at i + 1; the partner's own entry
// stays 0. For example, a > 3, b = 1, a < 9 becomes a > 3, a < 9, b = 1 with flags 1, 0, 0.
void PairRangeLines(QueryCriteriaLine* lines, QueryPath* paths, uint8_t* indexable, int16_t prefix,
                    uint8_t* partnered) {
    std::memset(partnered, 0, size_t(prefix > 0 ? prefix : 0));
    for (int16_t i = 0; i < prefix; ++i) {
        if (!OneSided(lines[i].comparator)) continue;
        for (int16_t k = int16_t(i + 1); k < prefix; ++k) {
            // The search stops at the first line not joined by and, so every line from i + 1 to k
            // is joined by and; exchanging two of them changes neither the meaning nor the
            // conjunctions.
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

// The answer is false only if some positive line is not joined by or, no negative line is joined
// by or, and the prefix is not a single except line. A lone equal line gives false; a lone
// not-equal line or an empty prefix gives true.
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

// The whole value is zeroed first, so payload bytes that a type does not use are always 0, and a
// type without a case yields its type code with an empty payload.
void ValueOfLine(uint8_t fieldType, const QueryCriteriaLine* line, TypedValue* out) {
    std::memset(out, 0, sizeof *out);
    out->type = fieldType;
    switch (fieldType) {
    case kFieldAlpha: {
        uint8_t length = line->value[0] > kQueryValueTextMax ? kQueryValueTextMax : line->value[0];
        out->payload[0] = length;
        std::memcpy(out->payload + 1, line->value + 1, length);
        break;
    }
    case kFieldBoolean: out->payload[0] = LineWord(line) != 0; break;
    case kFieldDate: std::memcpy(out->payload, line->value, 6); break;
    case kFieldInteger: std::memcpy(out->payload, line->value, 2); break;
    case kFieldLong:
    case kFieldTime: std::memcpy(out->payload, line->value, 4); break;
    case kFieldReal:
    case kFieldEightByte: std::memcpy(out->payload, line->value, 8); break;
    default: break;
    }
}

namespace {

// The lowest value of the type: the start of every upper-bounded range.
void LowestOf(uint8_t fieldType, TypedValue* out) {
    // Zero is not the lowest signed number: a range for integers below 10 that began at 0 would
    // miss -5. The numeric types therefore set their minimum explicitly.
    std::memset(out, 0, sizeof *out);
    out->type = fieldType;
    switch (fieldType) {
    case kFieldReal: {
        // DBL_MIN would be wrong here, as it is the smallest positive normal number.
        double lowest = -DBL_MAX;
        std::memcpy(out->payload, &lowest, 8);
        break;
    }
    case kFieldInteger: {
        int16_t lowest = INT16_MIN;
        std::memcpy(out->payload, &lowest, 2);
        break;
    }
    case kFieldLong:
    case kFieldTime: {
        int32_t lowest = INT32_MIN;
        std::memcpy(out->payload, &lowest, 4);
        break;
    }
    case kFieldEightByte: SetEightByteValue(out, INT64_MIN); break;
    default: break; // the empty string, the empty date and false are lowest
    }
}

bool Indexed(uint8_t fieldType) {
    switch (fieldType) {
    case kFieldAlpha:
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
    case kFieldEightByte: return true;
    default: return false;
    }
}

} // namespace

bool BuildLineKeyRange(uint8_t fieldType, const QueryCriteriaLine* line, const QueryCriteriaLine* partner,
                       uint8_t wildcard, LineKeyRange* range) {
    uint8_t comparator = line->comparator;
    if (!Indexed(fieldType) || comparator < kCompareEqual || comparator > kCompareNotContains) return false;
    range->exclusiveLower = range->exclusiveUpper = 0;
    range->hasUpper = 1;
    if (comparator == kCompareContains || comparator == kCompareNotContains) {
        if (fieldType != kFieldAlpha) return false;
        TypedValue* low = range->lower;
        ValueOfLine(fieldType, line, low);
        uint8_t length = low->payload[0] > kQueryValueTextMax ? kQueryValueTextMax : low->payload[0];
        // The text shifts up by one byte within the same payload, so the regions overlap and
        // memmove is needed. The text "ab" ends with length 4 and a wildcard on either side.
        std::memmove(low->payload + 2, low->payload + 1, length);
        low->payload[0] = uint8_t(length + 2);
        low->payload[1] = wildcard;
        low->payload[length + 2] = wildcard;
        std::memcpy(range->upper, low, sizeof *low);
        return true;
    }
    // Not-equal gets the same single-key range as equal, and nothing set here tells them apart;
    // whoever scans the range must also look at the comparator. The same holds for the two
    // contains comparators above.
    if (comparator == kCompareEqual || comparator == kCompareNotEqual) {
        ValueOfLine(fieldType, line, range->lower);
        ValueOfLine(fieldType, line, range->upper);
        return true;
    }
    bool lowEnd = LowEnd(comparator);
    bool exclusive = comparator == kCompareGreater || comparator == kCompareLess;
    // A partner bounding the same end is ignored. Its field is not checked here, so the caller
    // must pass a line on the same field, such as one paired by PairRangeLines.
    const QueryCriteriaLine* other = partner && OppositeEnds(comparator, partner->comparator) ? partner : nullptr;
    bool otherExclusive = other && (other->comparator == kCompareGreater || other->comparator == kCompareLess);
    // The line > 3 with partner <= 9 gives lower 3 exclusive and upper 9 inclusive; given the
    // other way round, the branch below builds the same range.
    if (lowEnd) {
        ValueOfLine(fieldType, line, range->lower);
        range->exclusiveLower = exclusive;
        if (other) {
            ValueOfLine(fieldType, other, range->upper);
            range->exclusiveUpper = otherExclusive;
        } else if (fieldType == kFieldAlpha) {
            // Past every text: two bytes of 0xFF.
            std::memset(range->upper, 0, sizeof *range->upper);
            range->upper->type = kFieldAlpha;
            range->upper->payload[0] = 2;
            range->upper->payload[1] = range->upper->payload[2] = 0xFF;
        } else {
            // The upper key is left unwritten in this case and must not be read unless hasUpper is
            // set.
            range->hasUpper = 0;
        }
    } else {
        ValueOfLine(fieldType, line, range->upper);
        range->exclusiveUpper = exclusive;
        if (other) {
            ValueOfLine(fieldType, other, range->lower);
            range->exclusiveLower = otherExclusive;
        } else {
            // There is no flag for a missing lower key, so an open lower end always gets a real
            // one, and it is inclusive.
            LowestOf(fieldType, range->lower);
        }
    }
    return true;
}

bool LineIndexable(Handle queryTableDefinition, int16_t queryTable, const QueryCriteriaLine* line,
                   const QueryPath* path, uint8_t wildcard, bool wildcardsPlain) {
    if (line->table != 0 && line->table != queryTable) return false;
    Handle definition = 0;
    int16_t field = 0;
    // The line may lead through its path to a field of another definition, so type and flags are
    // read from the definition returned here, not from the query table's. A field of 0 means none
    // was found.
    ResolveLineField(queryTableDefinition, line, path, &definition, &field);
    if (!field) return false;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    if (!Indexed(type)) return false;
    uint16_t flags = FieldFlagsOf(definition, field);
    // An index marked for rebuilding counts as no index at all.
    if (!(flags & kFieldIndexed) || (flags & kFieldRebuildIndex)) return false;
    // With wildcardsPlain set the value is not examined, and an alpha line is judged by its field
    // alone, like the other types.
    if (type == kFieldAlpha && !wildcardsPlain) return AlphaValueIndexable(line->value, line->comparator, wildcard);
    return true;
}
