// The engine's current lower and upper search values, one pair per key
// type, that the search commands set before a whole-range search.
#include "engine/core/Values.h"
#include "engine/db/Indexes.h"
#include "engine/db/Structure.h"

#include <cstring>

// Zero-initialised, so until a command sets bounds each pair reads as 0, an empty string or six
// zero bytes.
SearchBoundPair SearchBounds{};

// Both results are cleared before the type is looked at. The bytes behind a short value are
// therefore 0, and an unknown type returns false with two all-zero values.
bool GetSearchBounds(uint8_t keyType, TypedValue* lower, TypedValue* upper) {
    std::memset(lower, 0, sizeof(TypedValue));
    std::memset(upper, 0, sizeof(TypedValue));
    uint8_t* low = lower->payload;
    uint8_t* high = upper->payload;
    switch (keyType) {
    case kFieldAlpha:
        // The first byte is a length. Taken modulo 81 it stays within 0 to 80, so with its length
        // byte the copy covers at most 81 bytes: length 5 copies 6 bytes, length 80 copies 81.
        std::memcpy(low, SearchBounds.alphaLower, size_t(SearchBounds.alphaLower[0] % 81) + 1);
        std::memcpy(high, SearchBounds.alphaUpper, size_t(SearchBounds.alphaUpper[0] % 81) + 1);
        break;
    case kFieldReal:
        std::memcpy(low, &SearchBounds.realLower, 8);
        std::memcpy(high, &SearchBounds.realUpper, 8);
        break;
    case kFieldDate:
        std::memcpy(low, SearchBounds.dateLower, 6);
        std::memcpy(high, SearchBounds.dateUpper, 6);
        break;
    // Booleans have no pair of their own: they share the two-byte integer bounds, as times share
    // the long ones.
    case kFieldBoolean:
    case kFieldInteger:
        std::memcpy(low, &SearchBounds.integerLower, 2);
        std::memcpy(high, &SearchBounds.integerUpper, 2);
        break;
    case kFieldLong:
    case kFieldTime:
        std::memcpy(low, &SearchBounds.longLower, 4);
        std::memcpy(high, &SearchBounds.longUpper, 4);
        break;
    case kFieldEightByte:
        std::memcpy(low, &SearchBounds.eightByteLower, 8);
        std::memcpy(high, &SearchBounds.eightByteUpper, 8);
        break;
    default:
        return false;
    }
    lower->type = upper->type = keyType;
    return true;
}

// Sets lower and upper to the same value, so the range closes on that one value. Only the pair of
// the value's type changes; an unknown type changes nothing.
void SetSearchBoundsFromValue(const TypedValue* value) {
    const uint8_t* v = value->payload;
    switch (value->type) {
    case kFieldAlpha:
        std::memcpy(SearchBounds.alphaLower, v, size_t(v[0] % 81) + 1);
        // Stores the reduced length, so it agrees with the number of characters just copied.
        SearchBounds.alphaLower[0] = uint8_t(v[0] % 81);
        std::memcpy(SearchBounds.alphaUpper, SearchBounds.alphaLower, 81);
        break;
    case kFieldReal:
        std::memcpy(&SearchBounds.realLower, v, 8);
        SearchBounds.realUpper = SearchBounds.realLower;
        break;
    case kFieldDate:
        std::memcpy(SearchBounds.dateLower, v, 6);
        std::memcpy(SearchBounds.dateUpper, v, 6);
        break;
    case kFieldBoolean:
        // Any nonzero byte becomes 1, so a payload of 7 gives the bounds 1 and 1.
        SearchBounds.integerLower = SearchBounds.integerUpper = v[0] ? 1 : 0;
        break;
    case kFieldInteger:
        std::memcpy(&SearchBounds.integerLower, v, 2);
        SearchBounds.integerUpper = SearchBounds.integerLower;
        break;
    case kFieldLong:
    case kFieldTime:
        std::memcpy(&SearchBounds.longLower, v, 4);
        SearchBounds.longUpper = SearchBounds.longLower;
        break;
    case kFieldEightByte:
        std::memcpy(&SearchBounds.eightByteLower, v, 8);
        SearchBounds.eightByteUpper = SearchBounds.eightByteLower;
        break;
    default:
        break;
    }
}
