/*
 * Sorts parallel arrays by one or more keys through an index of element numbers, so that elements
 * move only once an order is settled. SortArray orders the index with the first key and applies it
 * to the request's arrays; then, level by level, it finds runs of equal neighbours in one key and
 * sorts each run by the next. The comparison functions take their key from the request's current
 * level, so the level must be set before they or the quicksort are called. SortArrayInPlace wraps
 * a single array in such a request.
 */
#include "engine/core/Arrays.h"

#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

// When set, its answer replaces GetStackSpace in the check that opens each quicksort call.
int32_t (*gStackSpaceHook)() = nullptr;

// Ends the recursion and comes back through SortArray into LastError.
constexpr int16_t kStackTooShort = -9996;

// The key array of the current level, as its short form.
TypedValue KeyArray(const ArraySortRequest* r) {
    TypedValue key{};
    int16_t position = r->keys[r->level].array;
    // Array positions count from 0 in 12-byte values: position 2 needs a block of at least 36
    // bytes. A position outside the block leaves the key zeroed.
    if (r->arrays && position >= 0 && (position + 1) * 12 <= TbxGetHandleSize(r->arrays))
        std::memcpy(&key, TbxDeref(r->arrays) + position * 12, 12);
    return key;
}

int32_t IndexAt(const ArraySortRequest* r, int32_t i) { return ReadValueField<int32_t>(TbxDeref(r->index), 4 * i); }
void SetIndexAt(ArraySortRequest* r, int32_t i, int32_t v) { WriteValueField(TbxDeref(r->index), 4 * i, v); }

// The offset i * size counts from element 0, which lies before element 1; a string array's block
// has two more bytes ahead of it.
const uint8_t* Element(const TypedValue& a, int32_t i) {
    Handle h = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(&a), kArrayHandleOffset);
    int32_t size = ArrayElementSize(&a);
    return TbxDeref(h) + (a.type == kStringArrayType ? 2 : 0) + i * size;
}

// Booleans are packed lowest bit first, element 0 included: element 10 is bit 2 of byte 1.
bool Bit(const TypedValue& a, int32_t i) {
    Handle h = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(&a), kArrayHandleOffset);
    return (TbxDeref(h)[i >> 3] >> (i & 7)) & 1;
}

// Stored day first, so the fields are weighted to compare by year, month, then day: 15 March 2024
// gives 20240315.
int32_t DateKey(const uint8_t* e) {
    int16_t d = ReadValueField<int16_t>(e, 0), m = ReadValueField<int16_t>(e, 2), y = ReadValueField<int16_t>(e, 4);
    return y * 10000 + m * 100 + d;
}

// -1, 0 or 1 for element a against element b of the key array; 2 when the
// type has no order.
int Order(const TypedValue& key, int32_t a, int32_t b) {
    const uint8_t* x = Element(key, a);
    const uint8_t* y = Element(key, b);
    auto sign = [](auto p, auto q) { return p < q ? -1 : (p > q ? 1 : 0); };
    switch (key.type) {
    case kRealArrayType: return sign(ReadValueField<double>(x, 0), ReadValueField<double>(y, 0));
    case kIntegerArrayType: return sign(ReadValueField<int16_t>(x, 0), ReadValueField<int16_t>(y, 0));
    case kLongArrayType: return sign(ReadValueField<int32_t>(x, 0), ReadValueField<int32_t>(y, 0));
    case kDateArrayType: return sign(DateKey(x), DateKey(y));
    case kTextArrayType: {
        Handle hx = ReadValueField<Handle>(x, 2), hy = ReadValueField<Handle>(y, 2);
        // A text without a handle sorts before one that has a handle, and two without tie.
        if (!hx || !hy) return hx ? 1 : (hy ? -1 : 0);
        int16_t c = CompareText(TbxDeref(hx), TbxDeref(hy), ReadValueField<int16_t>(x, 0),
                                ReadValueField<int16_t>(y, 0), 0);
        return c == 0 ? 0 : (c == 1 ? 1 : -1);
    }
    case kStringArrayType: {
        if (x[0] == 0 || y[0] == 0) return x[0] ? 1 : (y[0] ? -1 : 0);
        int16_t c = ComparePStringsIntl(x, y, 0);
        return c == 0 ? 0 : (c == 1 ? 1 : -1);
    }
    case kBooleanArrayType: return sign(int(Bit(key, a)), int(Bit(key, b)));
    default: return 2;
    }
}

void Swap(ArraySortRequest* r, int32_t i, int32_t j) {
    int32_t t = IndexAt(r, i);
    SetIndexAt(r, i, IndexAt(r, j));
    SetIndexAt(r, j, t);
}

int32_t StackSpace() { return gStackSpaceHook ? gStackSpaceHook() : GetStackSpace(); }

// Fills the index with 1..n.
void ResetIndex(ArraySortRequest* r) {
    for (int32_t i = 1; i <= r->count; ++i) SetIndexAt(r, i, i);
}

int16_t ApplyToAll(ArraySortRequest* r) {
    for (int16_t k = 0; k < r->arrayCount; ++k) {
        TypedValue a{};
        std::memcpy(&a, TbxDeref(r->arrays) + 12 * k, 12);
        ApplySortOrder(&a, r);
    }
    return 0;
}

} // namespace

void SetSortStackSpaceHook(int32_t (*hook)()) { gStackSpaceHook = hook; }

// True when a must come strictly after b in the level's direction. Ties and types without an order
// give false, which stops the quicksort's scans at the pivot.
bool CompareArrayElementsMulti(int32_t a, int32_t b, const ArraySortRequest* request) {
    TypedValue key = KeyArray(request);
    int o = Order(key, a, b);
    if (o == 2 || o == 0) return false;
    return request->keys[request->level].ascending ? o > 0 : o < 0;
}

bool CompareArrayElements(int32_t a, int32_t b, const ArraySortRequest* request) {
    if (a == b) return false;
    TypedValue key = KeyArray(request);
    const uint8_t* x = Element(key, a);
    const uint8_t* y = Element(key, b);
    switch (key.type) {
    case kRealArrayType: return ReadValueField<double>(x, 0) == ReadValueField<double>(y, 0);
    case kIntegerArrayType: return ReadValueField<int16_t>(x, 0) == ReadValueField<int16_t>(y, 0);
    case kLongArrayType: return ReadValueField<int32_t>(x, 0) == ReadValueField<int32_t>(y, 0);
    case kDateArrayType: return std::memcmp(x, y, 6) == 0;
    case kTextArrayType: {
        Handle hx = ReadValueField<Handle>(x, 2), hy = ReadValueField<Handle>(y, 2);
        return hx && hy &&
               CompareText(TbxDeref(hx), TbxDeref(hy), ReadValueField<int16_t>(x, 0), ReadValueField<int16_t>(y, 0),
                           0) == 0;
    }
    case kStringArrayType: return x[0] == y[0] && (x[0] == 0 || ComparePStringsIntl(x, y, 0) == 0);
    case kBooleanArrayType: return Bit(key, a) == Bit(key, b);
    default: return false;
    }
}

int16_t QuickSortArrayIndex(int32_t first, int32_t last, ArraySortRequest* request) {
    if (StackSpace() < 2000) return kStackTooShort;
    // The pivot is kept as an element number, not an index position, so it stays the same element
    // while swaps move the slots. Keys 30, 10, 20 ascending: the pivot is element 2, the first
    // swap turns the index 1, 2, 3 into 2, 1, 3, and the right part then gives 2, 3, 1.
    int32_t pivot = IndexAt(request, (first + last) / 2);
    int32_t i = first, j = last;
    do {
        while (CompareArrayElementsMulti(pivot, IndexAt(request, i), request)) ++i;
        while (CompareArrayElementsMulti(IndexAt(request, j), pivot, request)) --j;
        // Equal elements are swapped too, so ties may not keep their earlier order.
        if (i <= j) {
            Swap(request, i, j);
            ++i;
            --j;
        }
    } while (j >= i);
    int16_t result = 0;
    if (first < j) result = QuickSortArrayIndex(first, j, request);
    if (result == 0 && i < last) result = QuickSortArrayIndex(i, last, request);
    return result;
}

void ApplySortOrder(TypedValue* array, const ArraySortRequest* request) {
    uint8_t type = array->type;
    if (type == kEightByteArrayType || type == kBlobArrayType || type == kTimeArrayType || !IsArrayType(type)) return;
    int32_t n = request->count;
    // A longer array is accepted: elements above n, and element 0, stay where they are.
    if (ArraySize(array) < n) return;
    Handle storage = ReadValueField<Handle>(reinterpret_cast<const uint8_t*>(array), kArrayHandleOffset);
    Handle copy = 0;
    // Element j receives old element index[j], which may already have been overwritten in the
    // storage, so reads come from a copy. Text handles travel with their elements; only the copy's
    // own block is disposed at the end.
    CloneHandleNoGrow(storage, &copy);
    if (!copy) return;
    const TypedValue source = [&] {
        TypedValue s = *array;
        WriteValueField(reinterpret_cast<uint8_t*>(&s), kArrayHandleOffset, copy);
        return s;
    }();
    if (type == kBooleanArrayType) {
        for (int32_t j = 1; j <= n; ++j) {
            bool on = Bit(source, IndexAt(request, j));
            uint8_t& byte = TbxDeref(storage)[j >> 3];
            byte = uint8_t(on ? byte | (1 << (j & 7)) : byte & ~(1 << (j & 7)));
        }
    } else {
        int32_t size = ArrayElementSize(array);
        for (int32_t j = 1; j <= n; ++j)
            std::memcpy(const_cast<uint8_t*>(Element(*array, j)), Element(source, IndexAt(request, j)), size_t(size));
    }
    TbxDisposeHandle(copy);
}

int16_t SortArray(ArraySortRequest* request) {
    request->level = 0;
    TypedValue key = KeyArray(request);
    int32_t n = ArraySize(&key);
    request->count = n;
    if (n < 2) return LastError = 0;
    // Slot 0 goes unused so that slots match element numbers: three elements take 16 bytes.
    request->index = NewHandleChecked(4 * (n + 1));
    if (!request->index) return LastError = gUtil.LastToolboxError;
    ResetIndex(request);
    int16_t result = QuickSortArrayIndex(1, n, request);
    // The key arrays are reordered too if they are among the request's arrays, as KeyArray reads
    // them from there. If the first sort fails, no array has been touched.
    if (result == 0) ApplyToAll(request);
    for (int16_t level = 0; result == 0 && level + 1 < request->levelCount; ++level) {
        request->level = level;
        // The elements now lie in the order just applied, so the index restarts as 1..n; slots
        // outside the sorted runs then leave their elements in place.
        ResetIndex(request);
        bool sorted = false;
        int32_t h = 1;
        // The extra step at n + 1 closes the last run without reading an element there. Keys 5, 5,
        // 7: at i = 3 the run 1..2 is sorted, and at i = 4 the run of one is skipped.
        for (int32_t i = 2; i <= n + 1 && result == 0; ++i) {
            request->level = level;
            bool runEnds = i > n || !CompareArrayElements(i, h, request);
            if (!runEnds) continue;
            if (i - h >= 2) {
                // The run is sorted by the next key, and the loop sets the level back before its
                // next equality test.
                request->level = int16_t(level + 1);
                result = QuickSortArrayIndex(h, i - 1, request);
                sorted = true;
            }
            h = i;
        }
        request->level = level;
        if (sorted && result == 0) ApplyToAll(request);
    }
    TbxDisposeHandle(request->index);
    request->index = 0;
    return LastError = result;
}

void SortArrayInPlace(TypedValue* array, uint8_t ascending) {
    if (array->type < kTwoDimensionalArrayType || array->type > kBooleanArrayType) return;
    ArraySortRequest request{};
    request.arrayCount = 1;
    request.arrays = NewHandleChecked(12);
    if (!request.arrays) return;
    // The copied value shares the caller's storage handle, so the elements are reordered in the
    // caller's array while its 12-byte value is not rewritten.
    std::memcpy(TbxDeref(request.arrays), array, 12);
    request.levelCount = 1;
    request.keys[0] = {0, ascending, 0};
    SortArray(&request);
    TbxDisposeHandle(request.arrays);
}
