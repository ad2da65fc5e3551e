/*
 * Implements arrays of bits, shorts, longs, doubles, times and dates once as a class template,
 * with overrides where one kind behaves differently. A getter copies the element out of the locked
 * store into a scalar object and lets that scalar convert it; most setters run the same path
 * backwards and then re-sort an array whose sorted flag is set. Sorting and searching share the
 * Less and Equal helpers, and equality searches in a sorted array rely on the ascending order that
 * sorting left. Streaming writes the count and then the raw elements, and the factory maps the
 * stream's type codes back to array classes.
 */
#include "framework/foundation/ElementArrays.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

// Orders of the element kinds: dates by year, then month, then day. A NaN
// is neither below, above nor equal to anything.
template <typename T> bool Less(const T& a, const T& b) { return a < b; }
template <typename T> bool Equal(const T& a, const T& b) { return a == b; }
// Field 2 is compared first and the first difference decides: 31 January 2000 lies below 1
// February 2000, because the years match and month 1 < 2, so the days are not reached.
template <> bool Less(const DateStorage& a, const DateStorage& b) {
    for (int field = 2; field >= 0; --field)
        if (a.fields[field] != b.fields[field]) return a.fields[field] < b.fields[field];
    return false;
}
template <> bool Equal(const DateStorage& a, const DateStorage& b) {
    return a.fields[0] == b.fields[0] && a.fields[1] == b.fields[1] && a.fields[2] == b.fields[2];
}

// Built on Less alone, so a NaN gives 0 against any number although Equal denies it. Code that
// needs true equality has to call Equal.
template <typename T> int32_t Order(const T& a, const T& b) {
    return Less(a, b) ? -1 : Less(b, a) ? 1 : 0;
}

// The element stands on the left: 1 finds elements below the value, 2 at most, -1 above, -2 at
// least. Modes 2 and -2 are spelled as Less or Equal, not as a negated Less, so that a NaN meets
// no mode.
template <typename T> bool Meets(const T& e, const T& v, int32_t mode) {
    switch (mode) {
    case 0: return Equal(e, v);
    case 1: return Less(e, v);
    case 2: return Less(e, v) || Equal(e, v);
    case -2: return Less(v, e) || Equal(e, v);
    case -1: return Less(v, e);
    default: return false;
    }
}

// The scalar of an element's kind is made from the element.
template <typename T> T ScalarArgument(const T& e) { return e; }
DateTriple ScalarArgument(const DateStorage& d) { return DateTriple{d.fields[0], d.fields[1], d.fields[2]}; }

DateStorage StorageOf(const DateTriple& d) { return DateStorage{{d.day, d.month, d.year}}; }

// The stream form of n elements, in the stream's byte order.
void WriteRun(Stream* s, const uint8_t* p, int32_t n) { s->WriteBytes(p, (n + 7) / 8); }
void WriteRun(Stream* s, const int16_t* p, int32_t n) { s->WriteShortArray(p, n); }
void WriteRun(Stream* s, const int32_t* p, int32_t n) { s->WriteLongArray(p, n); }
void WriteRun(Stream* s, const double* p, int32_t n) { s->WriteDoubleArray(p, n); }
// A run of dates goes out as one run of shorts, three per date, which requires DateStorage to be
// exactly its three fields without padding.
void WriteRun(Stream* s, const DateStorage* p, int32_t n) {
    s->WriteShortArray(&p->fields[0], n * 3);
}
// The stream takes the length by address. What it leaves there stays in this local copy, so a
// short read shows only through the stream's error.
void ReadRun(Stream* s, uint8_t* p, int32_t n) {
    int32_t bytes = (n + 7) / 8;
    s->ReadBytes(p, &bytes);
}
void ReadRun(Stream* s, int16_t* p, int32_t n) { s->ReadShortArray(p, &n); }
void ReadRun(Stream* s, int32_t* p, int32_t n) { s->ReadLongArray(p, &n); }
void ReadRun(Stream* s, double* p, int32_t n) { s->ReadDoubleArray(p, &n); }
void ReadRun(Stream* s, DateStorage* p, int32_t n) {
    n *= 3;
    s->ReadShortArray(&p->fields[0], &n);
}
// The bytes n elements take in the stream.
int64_t StreamBytes(Stream*, const uint8_t*, int32_t n) { return (int64_t(n) + 7) / 8; }
template <typename T> int64_t StreamBytes(Stream*, const T*, int32_t n) { return int64_t(n) * int64_t(sizeof(T)); }
// Reals take 10 bytes each when the data is in the extended form, so 100 of them need 1000 bytes
// in the stream, not 800. The pointer argument only selects the overload and may be null.
int64_t StreamBytes(Stream* s, const double*, int32_t n) {
    int16_t data, host;
    s->GetByteOrder(&data, &host);
    return int64_t(n) * (data == kMsbFirstExtended ? 10 : 8);
}

} // namespace

#define ELEMENT_ARRAY template <typename T, class Scalar, class Derived, int32_t kTypeCode, int32_t kElementType>
#define ELEMENT_CLASS ElementArrayOf<T, Scalar, Derived, kTypeCode, kElementType>

// The cast holds only because each array class passes itself as Derived. The caller owns the copy.
ELEMENT_ARRAY DataObject* ELEMENT_CLASS::Clone() {
    return new Derived(*static_cast<Derived*>(this));
}

// The output is cleared before the index is checked, because Compare and AssignTo ignore the
// result and go on with a zero element.
ELEMENT_ARRAY bool ELEMENT_CLASS::GetElement(int32_t index, T* out) {
    *out = T{};
    if (!ResolveIndex(&index)) return false;
    LoadElement(index, out);
    return true;
}

// An index outside the count is ignored silently. With resort the element may end up at another
// index than the one it was stored at.
ELEMENT_ARRAY void ELEMENT_CLASS::SetElement(int32_t index, T value, bool resort) {
    if (!ResolveIndex(&index)) return;
    StoreElement(index, value);
    if (resort) SortIfSorted();
}

// Change works on a scalar that already holds the present element, and whatever the scalar holds
// afterwards is stored. Flatten writes straight into e, so the scalar's flat form must be exactly
// the bytes of a T.
ELEMENT_ARRAY template <typename Change> void ELEMENT_CLASS::Convert(int32_t index, bool resort, Change change) {
    T e;
    if (!GetElement(index, &e)) return;
    Scalar scalar(ScalarArgument(e));
    change(scalar);
    scalar.Flatten(reinterpret_cast<uint8_t*>(&e), -1);
    SetElement(index, e, resort);
}

// The getters read the element into a scalar of its kind, which converts.
#define ELEMENT_GETTER(type, name)                                                                 \
    ELEMENT_ARRAY type ELEMENT_CLASS::name(int32_t index) {                                        \
        T e;                                                                                       \
        if (!GetElement(index, &e)) return type{};                                                 \
        return Scalar(ScalarArgument(e)).name(-1);                                                 \
    }
ELEMENT_GETTER(bool, GetBoolean)
ELEMENT_GETTER(int16_t, GetShort)
ELEMENT_GETTER(int32_t, GetLong)
ELEMENT_GETTER(int64_t, GetLong64)
ELEMENT_GETTER(int32_t, GetTime)
ELEMENT_GETTER(double, GetReal)
#undef ELEMENT_GETTER

ELEMENT_ARRAY void ELEMENT_CLASS::GetDate(DateTriple* date, int32_t index) {
    T e;
    if (!GetElement(index, &e)) *date = DateTriple{0, 0, 0};
    else Scalar(ScalarArgument(e)).GetDate(date, -1);
}

ELEMENT_ARRAY void ELEMENT_CLASS::GetText(StringObject* out, StringObject* format, int32_t index) {
    T e;
    if (!GetElement(index, &e)) out->Clear();
    else Scalar(ScalarArgument(e)).GetText(out, format, -1);
}

ELEMENT_ARRAY void ELEMENT_CLASS::AssignTo(DataObject* target, int32_t index) {
    T e;
    GetElement(index, &e);
    Scalar(ScalarArgument(e)).AssignTo(target, -1);
}

#define ELEMENT_SETTER(type, name)                                                                 \
    ELEMENT_ARRAY void ELEMENT_CLASS::name(type value, int32_t index) {                            \
        Convert(index, true, [&](Scalar& s) { s.name(value, -1); });                               \
    }
// Each of these may move the element in a sorted array: with 10, 20, 30, SetLong(50, 1) leaves 20,
// 30, 50, and index 1 then holds 20.
ELEMENT_SETTER(uint8_t, SetBoolean)
ELEMENT_SETTER(int16_t, SetShort)
ELEMENT_SETTER(int32_t, SetLong)
ELEMENT_SETTER(int64_t, SetLong64)
ELEMENT_SETTER(int32_t, SetTime)
ELEMENT_SETTER(double, SetReal)
ELEMENT_SETTER(DataObject*, ConvertFrom)
ELEMENT_SETTER(const DateTriple&, SetDate)
ELEMENT_SETTER(StringObject*, SetFromString)
ELEMENT_SETTER(DataObject*, SetFromValue)
#undef ELEMENT_SETTER

ELEMENT_ARRAY int32_t ELEMENT_CLASS::Compare(DataObject* other, int32_t, int32_t index) {
    T e;
    // An index outside the count compares as the zero element.
    GetElement(index, &e);
    return Order(e, ReadOther(other));
}

ELEMENT_ARRAY int32_t ELEMENT_CLASS::CompareElements(const void* a, const void* b) {
    T x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return Order(x, y);
}

// CompareElements(a, b) * direction < 0 is Less(a, b) ascending and
// Less(b, a) descending, also for NaN and for -0 against +0, so the typed
// comparison makes the same decisions and the sort the same order.
ELEMENT_ARRAY void ELEMENT_CLASS::SortStore(uint8_t* base, int32_t* permutation, bool descending) {
    // Elements not stored as whole T values, such as bits with their element size of 0, cannot be
    // addressed by the byte arithmetic below and take the general path.
    if (elementSize_ != int32_t(sizeof(T))) return DynamicArray::SortStore(base, permutation, descending);
    uint8_t* first = Address(base, 1);
    auto at = [first](int32_t i) {
        T e;
        std::memcpy(&e, first + int64_t(i - 1) * int64_t(sizeof(T)), sizeof e);
        return e;
    };
    // The permutation is 0-based while elements are 1-based. If it starts as 0, 1, sorting 30, 10
    // turns it into 1, 0, which is the form Permute expects: new element 0 is former element 1.
    auto exchange = [&](int32_t a, int32_t b) {
        T x = at(a), y = at(b);
        std::memcpy(first + int64_t(a - 1) * int64_t(sizeof(T)), &y, sizeof y);
        std::memcpy(first + int64_t(b - 1) * int64_t(sizeof(T)), &x, sizeof x);
        if (permutation) std::swap(permutation[a - 1], permutation[b - 1]);
    };
    // Descending exchanges the arguments instead of negating the result, so equal elements still
    // answer false. QuickSort depends on that: its upward scan has no bound check and stops at the
    // pivot only because the pivot does not go before itself.
    if (descending)
        QuickSort([&](int32_t a, int32_t b) { return Less(at(b), at(a)); }, exchange);
    else
        QuickSort([&](int32_t a, int32_t b) { return Less(at(a), at(b)); }, exchange);
}

// Valid only while the elements are in ascending order. Among equal elements it answers whichever
// it hits first: in 5, 5, 5 that is index 2, not 1.
ELEMENT_ARRAY int32_t ELEMENT_CLASS::HalvingSearch(T value) {
    int32_t low = 1, high = count_;
    while (low <= high) {
        int32_t middle = low + (high - low) / 2;
        T e;
        LoadElement(middle, &e);
        if (Equal(e, value)) return middle;
        if (Less(e, value)) low = middle + 1;
        else high = middle - 1;
    }
    return -1;
}

ELEMENT_ARRAY int32_t ELEMENT_CLASS::Find(DataObject* value, int32_t start, bool forward, int32_t mode) {
    // The start is not resolved, so -1 does not mean the current element here but finds nothing.
    if (count_ == 0 || start < 1 || start > count_) return -1;
    T v = ReadOther(value);
    // Halving can neither honour a start or direction nor test another mode, so every other search
    // scans element by element.
    if (sorted_ && start == 1 && forward && mode == 0) return HalvingSearch(v);
    for (int32_t i = start; i >= 1 && i <= count_; i += forward ? 1 : -1) {
        T e;
        LoadElement(i, &e);
        if (Meets(e, v, mode)) return i;
    }
    return -1;
}

ELEMENT_ARRAY int32_t ELEMENT_CLASS::WriteToStream(Stream* stream, int32_t tag) {
    // The code lets a reader choose the class through CreateArrayOfType. ReadFromStream does not
    // read it back, so it must be consumed before that call.
    if (tag == kTaggedValue) stream->WriteLong(kTypeCode);
    stream->WriteLong(count_);
    if (count_ > 0) {
        WriteRun(stream, reinterpret_cast<const T*>(Address(Lock(), 1)), count_);
        Unlock();
    }
    return stream->GetError();
}

ELEMENT_ARRAY int32_t ELEMENT_CLASS::ReadFromStream(Stream* stream, int32_t) {
    int32_t count, result;
    auto bytes = [stream](int32_t n) { return StreamBytes(stream, static_cast<const T*>(nullptr), n); };
    // The count is checked against the bytes left and the store sized before any element is read,
    // so the run below fits the handle.
    if (!ReadCount(stream, bytes, &count, &result)) return result;
    if (count > 0) {
        ReadRun(stream, reinterpret_cast<T*>(Address(Lock(), 1)), count);
        Unlock();
    }
    return stream->GetError();
}

// The arguments are the stored type, the converting scalar, the array class, the stream type code
// and the element type. The member definitions are visible only here, so a new array kind needs
// its own line, and a case in CreateArrayOfType to be created by code.
template class ElementArrayOf<uint8_t, BooleanValue, BitArray, 100, 1>;
template class ElementArrayOf<int16_t, ShortValue, ShortArray, 101, 2>;
template class ElementArrayOf<int32_t, FourByteValue, LongArray, 102, 3>;
template class ElementArrayOf<double, RealValue, DoubleArray, 104, 5>;
template class ElementArrayOf<int32_t, TimeValue, TimeArray, 105, 6>;
template class ElementArrayOf<DateStorage, DateValue, DateArray, 106, 7>;

#undef ELEMENT_CLASS
#undef ELEMENT_ARRAY

// --- Bits ------------------------------------------------------------------------

bool BitArray::GetBit(int32_t n) {
    // Bits fill each byte from the lowest up: bit 10 is in byte 1 at position 1. The index is not
    // checked, so callers must pass one within the capacity.
    bool set = (Lock()[header_ + (n - 1) / 8] >> ((n - 1) % 8)) & 1;
    Unlock();
    return set;
}

void BitArray::SetBit(int32_t n, bool value) {
    // The reference points into the locked store and must not be used after Unlock.
    uint8_t& byte = Lock()[header_ + (n - 1) / 8];
    uint8_t mask = uint8_t(1 << ((n - 1) % 8));
    byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
    Unlock();
}

void BitArray::ZeroElements(uint8_t* base, int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n)
        base[header_ + (n - 1) / 8] &= uint8_t(~(1 << ((n - 1) % 8)));
}

void BitArray::SetCount(int32_t n, bool exact) {
    DynamicArray::SetCount(n, exact);
    // Capacity is rounded up to whole bytes, so with 10 bits the store has 16 and bits 11 to 16
    // are cleared. Without this, bits dropped by a smaller count would reappear on growth and be
    // written out in the last byte.
    if (capacity_ > count_) {
        ZeroElements(Lock(), count_ + 1, capacity_);
        Unlock();
    }
}

void BitArray::SetBoolean(uint8_t value, int32_t index) {
    SetElement(index, value != 0 ? 1 : 0, false);
}

void BitArray::GetText(StringObject* out, StringObject*, int32_t) {
    out->Clear();
}

// Bit by bit, in the order that keeps overlapping ranges intact; the
// vacated bits stay as they were.
void BitArray::MoveElements(int32_t from, int32_t to, int32_t n) {
    if (from < 1 || to < 1 || from > count_ || to > count_ || from == to || n < 1) return;
    // Both ranges may run past the count up to the capacity. The sums are made in 64 bits so that
    // a large n cannot wrap round and pass the test.
    if (int64_t(to) - 1 + n > capacity_ || int64_t(from) - 1 + n > capacity_) return;
    // Moving 1..3 to 2..4 copies bit 3 first, then 2, then 1; starting with bit 1 would spread it
    // over the whole range.
    if (to > from)
        for (int32_t i = n - 1; i >= 0; --i)
            SetBit(to + i, GetBit(from + i));
    else
        for (int32_t i = 0; i < n; ++i)
            SetBit(to + i, GetBit(from + i));
}

void BitArray::Permute(const int32_t* order) {
    // All bits are copied first, because writing in place would overwrite bits still to be read.
    // Order 2, 0, 1 turns a, b, c into c, a, b; an entry outside the count leaves its bit alone.
    std::vector<bool> former(static_cast<size_t>(count_));
    for (int32_t i = 0; i < count_; ++i)
        former[size_t(i)] = GetBit(i + 1);
    for (int32_t i = 0; i < count_; ++i)
        if (order[i] >= 0 && order[i] < count_) SetBit(i + 1, former[size_t(order[i])]);
}

int32_t BitArray::Find(DataObject* value, int32_t start, bool forward, int32_t) {
    if (count_ == 0 || start < 1 || start > count_) return -1;
    bool v = value->GetBoolean(-1);
    for (int32_t i = start; i >= 1 && i <= count_; i += forward ? 1 : -1)
        if (GetBit(i) == v) return i;
    return -1;
}

// --- Numbers -------------------------------------------------------------------

namespace {

template <class Array, typename T> void StoreAll(Array* array, const T* values, int32_t n) {
    array->SetCount(n, true);
    // The count is asked again because SetCount may fail: if an array of 10 cannot grow to 100,
    // only the first 10 values are copied.
    if (array->GetCount() > 0) {
        std::memcpy(array->LockElements(), values, size_t(array->GetCount()) * sizeof(T));
        array->UnlockElements();
    }
    if (array->IsSorted()) array->Sort(false);
}

} // namespace

int32_t ShortArray::Find(DataObject* value, int32_t start, bool forward, int32_t mode) {
    if (count_ == 0 || start < 1 || start > count_) return -1;
    int16_t v = ReadOther(value);
    if (sorted_ && start == 1 && forward && mode == 0) return HalvingSearch(v);
    for (int32_t i = start; i <= count_; ++i) {
        int16_t e;
        LoadElement(i, &e);
        if (Meets(e, v, mode)) return i;
    }
    return -1;
}

void ShortArray::SetAll(const int16_t* values, int32_t n) { StoreAll(this, values, n); }

int16_t ShortArray::GetMaximum() {
    // Starting from the lowest 16-bit value lets any element replace it, and is also the answer
    // for an empty array.
    int16_t most = -32768;
    for (int32_t i = 1; i <= count_; ++i) {
        int16_t e;
        LoadElement(i, &e);
        if (e > most) most = e;
    }
    return most;
}

void LongArray::SetAll(const int32_t* values, int32_t n) { StoreAll(this, values, n); }

void DoubleArray::SetAll(const double* values, int32_t n) { StoreAll(this, values, n); }

void DoubleArray::AppendAll(const double* values, int32_t n) {
    // Taken before the count changes. With 3 elements and 2 more, first is 4 and the count becomes
    // 5; if the store cannot grow, the count stays below first and nothing is copied.
    int32_t first = count_ + 1;
    SetCount(count_ + n, true);
    if (count_ >= first) {
        std::memcpy(Address(Lock(), first), values, size_t(count_ - first + 1) * sizeof(double));
        Unlock();
    }
    if (sorted_) Sort(false);
}

double DoubleArray::Sum() {
    double sum = 0.0;
    for (int32_t i = 1; i <= count_; ++i) {
        double e;
        LoadElement(i, &e);
        sum += e;
    }
    return sum;
}

double DoubleArray::Mean() {
    // The test keeps an empty array from dividing zero by zero.
    return count_ == 0 ? 0.0 : Sum() / count_;
}

// The population variance, divided by the count and not by count - 1: for 2, 4, 6 the mean is 4
// and the result 8 / 3. The mean needs a full pass of its own first.
double DoubleArray::Variance() {
    if (count_ == 0) return 0.0;
    double mean = Mean(), sum = 0.0;
    for (int32_t i = 1; i <= count_; ++i) {
        double e;
        LoadElement(i, &e);
        sum += (e - mean) * (e - mean);
    }
    return sum / count_;
}

// Stores the byte's own number without going through a TimeValue, so 1 becomes the time value 1.
void TimeArray::SetBoolean(uint8_t value, int32_t index) {
    SetElement(index, int32_t(value), true);
}

// --- Dates -----------------------------------------------------------------------

void DateArray::AssignNativeTo(DataObject* target, int32_t index) {
    DateTriple date;
    GetDate(&date, index);
    target->SetDate(date, -1);
}

void DateArray::SetDate(const DateTriple& date, int32_t index) {
    SetElement(index, StorageOf(date), false);
}

void DateArray::SetFromString(StringObject* source, int32_t index) {
    SetFromValue(source, index);
}

void DateArray::SetFromValue(DataObject* source, int32_t index) {
    DateTriple date;
    // The source supplies the whole date, so unlike Convert the present element is not read. Index
    // -1 takes the current element when the source is itself an array.
    source->GetDate(&date, -1);
    SetElement(index, StorageOf(date), true);
}

// Find and Compare convert their operand here, so a value of another kind is compared by the date
// it converts to.
DateStorage DateArray::ReadOther(DataObject* other) {
    DateTriple date;
    other->GetDate(&date, -1);
    return StorageOf(date);
}

// --- The factory ---------------------------------------------------------------

DynamicArray* CreateArrayOfType(int32_t code) {
    // These codes must agree with the type codes in the instantiations above, since they are
    // written to streams. A code without an array, such as 103, gives null, which callers must
    // check; otherwise the caller owns the new, empty array.
    switch (code) {
    case 100: return new BitArray;
    case 101: return new ShortArray;
    case 102: return new LongArray;
    case 104: return new DoubleArray;
    case 105: return new TimeArray;
    case 106: return new DateArray;
    case 107: return new ObjectArray;
    default: return nullptr;
    }
}
