// Key geometry, the key entry layout and the comparison of search values
// with keys.
#include "engine/core/Values.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/text/TextComparison.h"

#include <cstring>

#include <algorithm>

namespace {

// Defines how a key lies in an index page and in which order keys stand. An entry holds the record
// number in bytes 0 to 3, the child page in bytes 4 to 7 and the value from byte 8, padded to an
// even size; packing and unpacking convert between that and an IndexKey. The comparisons speak for
// the search value: 0 means equal, 1 greater than the key and 2 less. Where a record number is
// passed, it breaks ties between equal values.
constexpr int kValue = 2; // the value's offset in a typed value

const uint8_t* ValueBytes(const TypedValue* v) { return reinterpret_cast<const uint8_t*>(v) + kValue; }

// Equal values are ordered by record number.
int16_t ByRecord(int32_t searchRecord, int32_t keyRecord) {
    // A search record of -1 matches whatever record the key has, which lets a search by value
    // alone hit any key of an equal run.
    if (searchRecord == -1 || searchRecord == keyRecord) return 0;
    return searchRecord < keyRecord ? 2 : 1;
}

template <typename T> int16_t Ordered(T a, T b) { return a == b ? 0 : (a > b ? 1 : 2); }

// Folds a date into one number whose order is the date order: the words 15, 3, 1998 become
// 19980315.
int32_t DateOrder(const int16_t* date) { return int32_t(date[2]) * 10000 + date[1] * 100 + date[0]; }

int16_t CompareDates(const int16_t* a, const int16_t* b) {
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) return 0;
    return Ordered(DateOrder(a), DateOrder(b));
}

// The text comparison answers for the key against the search text (the
// pattern goes second); turned round to speak for the search value.
int16_t CompareAlpha(const uint8_t* search, const uint8_t* key, uint8_t wildcard) {
    // Both texts start with a length byte, so the characters begin one byte on. Swapping the
    // arguments reverses the answer, hence 1 and 2 are exchanged on the way out.
    int16_t r = CompareText(key + 1, search + 1, key[0], search[0], wildcard) & 0xFF;
    return r == 1 ? 2 : (r == 2 ? 1 : 0);
}

int16_t CompareReal(double search, double key, uint8_t exact) {
    // Without exact, values within the tolerance count as equal and the record number decides
    // between them. In exact mode a NaN is neither equal nor greater, so it comes out as 2.
    if (exact ? search == key : RealsNearlyEqual(&search, &key)) return 0;
    return search > key ? 1 : 2;
}

} // namespace

// The same types have a size in IndexKeySize. A type accepted here without one there would get
// size 0, and CheckPageParts would refuse its pages.
bool IsIndexableType(uint8_t fieldType) {
    switch (fieldType) {
    case kFieldAlpha:
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime:
    case kFieldEightByte:
        return true;
    default:
        return false;
    }
}

int16_t IndexKeySize(uint8_t keyType, int16_t alphaLength) {
    switch (keyType) {
    case kFieldAlpha:
        // The sum is 8 bytes of record and child, the length byte and the text, rounded up to
        // even. Length 5 gives 14 with no padding, length 6 gives 16 with one pad byte. The fixed
        // sizes below include the same 8 bytes, as in 10 + 8 for a real.
        return alphaLength > 0 ? int16_t((alphaLength + 10) & ~1) : 0;
    case kFieldReal:
        return 18;
    case kFieldDate:
        return 14;
    case kFieldBoolean:
    case kFieldInteger:
        return 10;
    case kFieldLong:
    case kFieldTime:
        return 12;
    case kFieldEightByte:
        return 16;
    default:
        return 0;
    }
}

int16_t MaxKeysPerPage(uint8_t keyType, int16_t alphaLength) {
    int32_t size = IndexKeySize(keyType, alphaLength);
    if (size <= 0) return 128;
    // Each key costs its entry plus a 4-byte offset. A long key gives 4088 / 16 = 255, made even
    // as 254; an integer gives 292, cut to 256; an 80-character alpha gives 43, raised to 128. The
    // result is even because descriptors hold half of the maximum.
    int32_t m = std::clamp<int32_t>(4088 / (size + 4), 128, 256);
    return int16_t(m & ~1);
}

int16_t GetFieldIndexNumber(Handle tableDefinition, int16_t field) {
    if (!tableDefinition || field < 1) return -1;
    // Asked for every field of every record saved: the count and the
    // descriptor from one look at the definition.
    const uint8_t* structure = TbxDeref(tableDefinition);
    if (field > LoadAt<int16_t>(structure + kDefinitionFieldCount)) return -1;
    const uint8_t* descriptor = structure + kFieldDescriptorOffset + kFieldDescriptorSize * (field - 1);
    if (!IsIndexableType(uint8_t(LoadAt<int16_t>(descriptor + kFieldType)))) return -1;
    uint16_t flags = LoadAt<uint16_t>(descriptor + kFieldFlags);
    // A field waiting for its index to be rebuilt answers as if it had none, although its
    // descriptor may still hold a number.
    if (!(flags & kFieldIndexed) || (flags & kFieldRebuildIndex)) return -1;
    return LoadAt<int16_t>(descriptor + kFieldIndexNumber);
}

int16_t KeyEntrySize(uint8_t keyType, const uint8_t* entry) {
    // The length byte is taken as it stands in the entry, without the cap of 80 that
    // KeyEntrySizeOf applies to an unpacked key.
    if (keyType == kFieldAlpha) return int16_t((entry[8] + 10) & ~1);
    return IndexKeySize(keyType, 0);
}

int16_t KeyEntrySizeOf(uint8_t keyType, const IndexKey* key) {
    // The cap must match the one in PackIndexKey: DecodeIndexPage packs a key and then advances by
    // this size, so a difference would leave gaps or make entries overlap.
    if (keyType == kFieldAlpha) return int16_t((std::min<int>(key->alpha[0], 80) + 10) & ~1);
    return IndexKeySize(keyType, 0);
}

// Writes KeyEntrySizeOf bytes at p, and the caller must have made that room beforehand. Alpha text
// beyond 80 characters is cut.
void PackIndexKey(uint8_t keyType, const IndexKey* key, uint8_t* p) {
    StoreAt<int32_t>(p, key->record);
    StoreAt<int32_t>(p + 4, key->child);
    uint8_t* v = p + 8;
    switch (keyType) {
    case kFieldAlpha: {
        uint8_t length = std::min<uint8_t>(key->alpha[0], 80);
        v[0] = length;
        std::memcpy(v + 1, key->alpha + 1, length);
        if (!(length & 1)) v[1 + length] = 0; // the pad byte of an even length
        break;
    }
    case kFieldReal:
        // A real takes 10 bytes in the entry, in Mac extended format, although the IndexKey holds
        // it as a double.
        DoubleToMacExtended(key->real, v);
        break;
    case kFieldDate:
        std::memcpy(v, key->date, 6);
        break;
    case kFieldBoolean:
    case kFieldInteger:
        StoreAt<int16_t>(v, key->shortValue);
        break;
    case kFieldLong:
    case kFieldTime:
        StoreAt<int32_t>(v, key->longValue);
        break;
    default:
        StoreAt<int64_t>(v, key->eightByte);
        break;
    }
}

// Sets the record, the child and just the value member that belongs to keyType, so the caller must
// read the key by that same type.
void UnpackIndexKey(uint8_t keyType, const uint8_t* p, IndexKey* key) {
    key->record = LoadAt<int32_t>(p);
    key->child = LoadAt<int32_t>(p + 4);
    const uint8_t* v = p + 8;
    switch (keyType) {
    case kFieldAlpha: {
        uint8_t length = std::min<uint8_t>(v[0], 80);
        key->alpha[0] = length;
        std::memcpy(key->alpha + 1, v + 1, length);
        break;
    }
    case kFieldReal:
        MacExtendedToDouble(v, &key->real);
        break;
    case kFieldDate:
        std::memcpy(key->date, v, 6);
        break;
    case kFieldBoolean:
    case kFieldInteger:
        key->shortValue = LoadAt<int16_t>(v);
        break;
    case kFieldLong:
    case kFieldTime:
        key->longValue = LoadAt<int32_t>(v);
        break;
    default:
        key->eightByte = LoadAt<int64_t>(v);
        break;
    }
}

void GetIndexKey(Handle page, int16_t i, IndexKey* key) {
    IndexPageHeader* header = PageOf(page);
    // Keys are counted from 1 here, while the offset table starts at 0.
    UnpackIndexKey(header->keyType, KeyAreaOf(page) + header->offsets[i - 1], key);
}

int16_t CompareValueWithIndexKey(const TypedValue* value, const IndexKey* key, int32_t record, uint8_t exact) {
    const uint8_t* v = ValueBytes(value);
    int16_t r;
    switch (value->type) {
    case kFieldAlpha:
        // An exact comparison turns the wildcard off, so a wildcard character in the search text
        // is then compared as plain text.
        r = CompareAlpha(v, key->alpha, exact ? 0 : 1);
        break;
    case kFieldReal:
        r = CompareReal(LoadAt<double>(v), key->real, exact);
        break;
    case kFieldDate: {
        int16_t date[3];
        std::memcpy(date, v, 6);
        r = CompareDates(date, key->date);
        break;
    }
    case kFieldBoolean:
        // Whatever nonzero byte the value holds counts as 1, to match the 0 and 1 of the keys.
        r = Ordered<int16_t>(v[0] ? 1 : 0, key->shortValue);
        break;
    case kFieldInteger:
        r = Ordered(LoadAt<int16_t>(v), key->shortValue);
        break;
    case kFieldLong:
    case kFieldTime:
        r = Ordered(LoadAt<int32_t>(v), key->longValue);
        break;
    case kFieldEightByte:
        // Ordered as signed 64-bit values, so that unique checks and exact
        // searches work on this type.
        r = Ordered(LoadAt<int64_t>(v), key->eightByte);
        break;
    default:
        // A type without a comparison counts as equal in value, which leaves the decision to the
        // record numbers.
        r = 0;
        break;
    }
    return r ? r : ByRecord(record, key->record);
}

// Saves the unpacking for fixed-size keys of the value's own type. Its answers must agree with
// CompareValueWithIndexKey for each type, so a change to the order of a type belongs in both.
int16_t CompareValueWithKeyEntry(const TypedValue* value, uint8_t keyType, const uint8_t* entry, int32_t record,
                                 uint8_t exact) {
    // The value read straight from the entry, as the unpacking would give
    // it; a value of another type than the key's (or an alpha one) goes the
    // long way.
    const uint8_t* v = ValueBytes(value);
    const uint8_t* k = entry + 8;
    int16_t r;
    if (value->type != keyType) {
        IndexKey key;
        UnpackIndexKey(keyType, entry, &key);
        return CompareValueWithIndexKey(value, &key, record, exact);
    }
    switch (keyType) {
    case kFieldLong:
    case kFieldTime:
        r = Ordered(LoadAt<int32_t>(v), LoadAt<int32_t>(k));
        break;
    case kFieldInteger:
        r = Ordered(LoadAt<int16_t>(v), LoadAt<int16_t>(k));
        break;
    case kFieldBoolean:
        r = Ordered<int16_t>(v[0] ? 1 : 0, LoadAt<int16_t>(k));
        break;
    case kFieldDate: {
        int16_t search[3], key[3];
        std::memcpy(search, v, 6);
        std::memcpy(key, k, 6);
        r = CompareDates(search, key);
        break;
    }
    case kFieldReal: {
        double key;
        MacExtendedToDouble(k, &key);
        r = CompareReal(LoadAt<double>(v), key, exact);
        break;
    }
    case kFieldEightByte:
        r = Ordered(LoadAt<int64_t>(v), LoadAt<int64_t>(k));
        break;
    default: {
        IndexKey key;
        UnpackIndexKey(keyType, entry, &key);
        return CompareValueWithIndexKey(value, &key, record, exact);
    }
    }
    return r ? r : ByRecord(record, LoadAt<int32_t>(entry));
}

int16_t CompareArrayValueWithKey(const TypedValue* array, int32_t element, const IndexKey* key) {
    // Compares one array element by value alone: no record number breaks a tie, reals use the
    // tolerance and texts allow wildcards. An array without storage answers 2, less than the key.
    Handle storage = LoadAt<Handle>(ValueBytes(array) + 4);
    if (!storage) return 2;
    const uint8_t* elements = reinterpret_cast<const uint8_t*>(TbxDeref(storage));
    switch (array->type) {
    case 14:
        return CompareReal(LoadAt<double>(elements + 8 * element), key->real, 0);
    case 15:
        return Ordered(LoadAt<int16_t>(elements + 2 * element), key->shortValue);
    case 16:
    case 32:
        return Ordered(LoadAt<int32_t>(elements + 4 * element), key->longValue);
    case 17: {
        int16_t date[3];
        std::memcpy(date, elements + 6 * element, 6);
        return CompareDates(date, key->date);
    }
    case 18: {
        // An element of this array type takes 6 bytes, a 2-byte length followed by the text's
        // handle. The text is copied behind a length byte, since CompareAlpha expects that form,
        // and cut to the 80 characters a key can hold.
        int16_t length = LoadAt<int16_t>(elements + 6 * element);
        Handle text = LoadAt<Handle>(elements + 6 * element + 2);
        uint8_t search[81];
        search[0] = uint8_t(std::clamp<int16_t>(length, 0, 80));
        if (text && search[0]) std::memcpy(search + 1, TbxDeref(text), search[0]);
        return CompareAlpha(search, key->alpha, 1);
    }
    case 21: {
        int16_t slot = LoadAt<int16_t>(elements);
        // The first word gives the fixed width of an element and the elements follow it. With a
        // width of 21, element 3 starts at 2 + 63 = 65.
        const uint8_t* s = elements + 2 + int32_t(slot) * element;
        uint8_t search[81];
        search[0] = std::min<uint8_t>(s[0], 80);
        std::memcpy(search + 1, s + 1, search[0]);
        return CompareAlpha(search, key->alpha, 1);
    }
    case 22:
        // One bit per element, lowest bit first: element 10 is bit 2 of byte 1.
        return Ordered<int16_t>((elements[element >> 3] >> (element & 7)) & 1, key->shortValue);
    case 26:
        return Ordered(LoadAt<int64_t>(elements + 8 * element), key->eightByte);
    default:
        return 2;
    }
}

void IndexKeyToValue(uint8_t keyType, const IndexKey* key, TypedValue* value) {
    // The whole value is cleared first, so payload bytes that a short type doesn't fill are zero.
    std::memset(value, 0, sizeof(TypedValue));
    value->type = keyType;
    uint8_t* v = value->payload;
    switch (keyType) {
    case kFieldAlpha:
        std::memcpy(v, key->alpha, size_t(std::min<uint8_t>(key->alpha[0], 80)) + 1);
        break;
    case kFieldReal:
        StoreAt<double>(v, key->real);
        break;
    case kFieldDate:
        std::memcpy(v, key->date, 6);
        break;
    case kFieldBoolean:
        v[0] = key->shortValue ? 1 : 0;
        break;
    case kFieldInteger:
        StoreAt<int16_t>(v, key->shortValue);
        break;
    case kFieldLong:
    case kFieldTime:
        StoreAt<int32_t>(v, key->longValue);
        break;
    default:
        StoreAt<int64_t>(v, key->eightByte);
        break;
    }
}
