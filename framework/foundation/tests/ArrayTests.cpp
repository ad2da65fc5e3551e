/*
 * Exercises the handle-backed arrays: index and count rules, linking, sorting, searching,
 * conversions, stream records and object ownership. Elements are numbered from 1, and most checks
 * turn an array into a plain vector with Longs, Text or Bytes and compare that with a literal.
 * Sorting is checked twice, against std::sort and then against GeneralSort, which sorts a copy of
 * the same elements by the base class path. Stream checks pass arrays through WriteTagged and
 * ReadTagged, which must be given the same byte order. The ownership checks count destructions in
 * the global gDestroyed, so a test has to reset it before it counts.
 */
#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads through GetLong, so a ShortArray can be checked with the same vectors as a LongArray.
std::vector<int32_t> Longs(DynamicArray& array) {
    std::vector<int32_t> values;
    for (int32_t i = 1; i <= array.GetCount(); ++i)
        values.push_back(array.GetLong(i));
    return values;
}

// The caller owns the returned array; the tests here put it in a unique_ptr at once.
LongArray* MakeLongs(std::vector<int32_t> values) {
    auto* array = new LongArray;
    array->SetAll(values.data(), int32_t(values.size()));
    return array;
}

// For an array the index picks the element. The buffer has room for the 255 characters of the
// string and a terminating zero.
std::string Text(DataObject* value, int32_t index) {
    AnsiString255 text;
    value->GetText(&text, nullptr, index);
    char buffer[256];
    text.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// --- Dynamic arrays ----------------------------------------------------------------

TEST(DynamicArrays, TheCurrentIndexAndInvalidIndexes) {
    LongArray array(3);
    // Index -1 stands for the current element. A fresh array has current 0, which is no element,
    // so resolving fails and leaves the caller's index as it was.
    int32_t index = -1;
    EXPECT_FALSE(array.ResolveIndex(&index));
    EXPECT_EQ(index, -1);
    array.SetLong(7, 2);
    EXPECT_EQ(array.GetLong(-1), 0) << "current is 0 on a fresh array";
    // With three elements, 4 and 0 both lie outside 1..3; such writes are dropped and do not grow
    // the array.
    array.SetLong(9, 4);
    array.SetLong(9, 0);
    EXPECT_EQ(Longs(array), (std::vector<int32_t>{0, 7, 0}));
    array.SetCurrentIndex(2);
    EXPECT_EQ(array.GetLong(-1), 7);
    EXPECT_EQ(array.AppendLong(11, false), 4);
    EXPECT_EQ(array.GetCurrentIndex(), 2) << "appending leaves current alone";
    // Current is 5 when the count falls to 2, so it has to be pulled back to the new last element
    // or it would point past the end.
    array.SetCount(5, false);
    array.SetCurrentIndex(5);
    array.SetCount(2, false);
    EXPECT_EQ(array.GetCurrentIndex(), 2);
    // Element 4 held 11 before the array shrank. It must come back as 0, so growing may not bring
    // old bytes to light again.
    array.SetCount(4, false);
    EXPECT_EQ(Longs(array), (std::vector<int32_t>{0, 7, 0, 0})) << "elements coming back are zero";
    // A negative count empties the array.
    array.SetCount(-4, false);
    EXPECT_EQ(array.GetCount(), 0);
}

TEST(DynamicArrays, DeleteRangeShrinksTheHandleExactly) {
    std::unique_ptr<LongArray> array(MakeLongs({1, 2, 3, 4, 5}));
    // The arguments are a first index and a number of elements: 2 and 3 go, and 4 and 5 close up.
    // The handle must then hold three 4-byte elements, with no spare room left at its end.
    array->DeleteRange(2, 2);
    EXPECT_EQ(Longs(*array), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_EQ(GetHandleManager()->GetHandleSize(array->GetHandle()), 3 * 4);
    // Opens two zeroed places at index 2, which moves 4 from index 2 to index 4.
    array->OpenGap(2, 2, true);
    EXPECT_EQ(Longs(*array), (std::vector<int32_t>{1, 0, 0, 4, 5}));
    // Copies two elements from index 4 to index 1. The places they came from are cleared, so 4 and
    // 5 do not appear twice.
    array->MoveElements(4, 1, 2);
    EXPECT_EQ(Longs(*array), (std::vector<int32_t>{4, 5, 0, 0, 0})) << "the tail left behind is zeroed";
    array->Reverse();
    EXPECT_EQ(Longs(*array), (std::vector<int32_t>{0, 0, 0, 5, 4}));
}

TEST(DynamicArrays, LinkedArraysGrowAndSortTogether) {
    std::unique_ptr<LongArray> keys(MakeLongs({30, 10, 20}));
    std::unique_ptr<LongArray> rows(MakeLongs({3, 1, 2}));
    // Linking makes the two arrays one group: an append with true adds a zero element to the other
    // member, and a sort carries the other member's elements along. Key 5 is appended beside row
    // 0, which is why row 0 leads after the rising sort.
    rows->LinkWith(keys.get());
    EXPECT_EQ(keys->AppendLong(5, true), 4);
    EXPECT_EQ(Longs(*rows), (std::vector<int32_t>{3, 1, 2, 0}));
    keys->Sort(false);
    EXPECT_EQ(Longs(*keys), (std::vector<int32_t>{5, 10, 20, 30}));
    EXPECT_EQ(Longs(*rows), (std::vector<int32_t>{0, 1, 2, 3})) << "the rows follow the keys";
    keys->Sort(true);
    EXPECT_EQ(Longs(*rows), (std::vector<int32_t>{3, 2, 1, 0}));
    // Appending with false grows this array alone, giving five rows against four keys. Sorting a
    // group with unequal counts would leave a row without a key, so the call changes nothing and
    // the keys stay in falling order.
    rows->AppendLong(9, false);
    keys->Sort(false);
    EXPECT_EQ(Longs(*keys), (std::vector<int32_t>{30, 20, 10, 5})) << "counts differ: nothing is sorted";
    rows.reset();
    EXPECT_EQ(keys->GetLinkedGroup(), nullptr) << "the last member leaves a group of one";
}

TEST(DynamicArrays, ASortedArrayKeepsItsOrderWhenSet) {
    ShortArray shorts;
    const int16_t values[3] = {1, 5, 9};
    shorts.SetAll(values, 3);
    shorts.SetSorted(true);
    // Replacing 1 by 7 gives 7, 5, 9 for a moment; the sorted array then moves the new value to
    // its place. An append is likewise placed by value, so 2 ends up first and not last.
    shorts.SetShort(7, 1);
    EXPECT_EQ(Longs(shorts), (std::vector<int32_t>{5, 7, 9}));
    shorts.AppendShort(2, false);
    EXPECT_EQ(Longs(shorts), (std::vector<int32_t>{2, 5, 7, 9}));
}

// Sorts n elements made by fill in both directions and compares them with std::sort. Values are
// compared as doubles, which hold 16-bit and 32-bit integers exactly. The generator is not
// restarted between directions, so the second one sorts different numbers. Which of two equal
// elements comes first is not seen here; CheckTypedSortMatchesGeneral covers that.
template <class Array, typename Fill> void CheckSorts(Fill fill, int32_t n) {
    std::mt19937 random(42);
    for (bool descending : {false, true}) {
        Array array;
        for (int32_t i = 1; i <= n; ++i)
            fill(array, random);
        std::vector<double> before;
        for (int32_t i = 1; i <= n; ++i)
            before.push_back(array.GetReal(i));
        array.Sort(descending);
        std::vector<double> after;
        for (int32_t i = 1; i <= n; ++i)
            after.push_back(array.GetReal(i));
        std::sort(before.begin(), before.end());
        if (descending) std::reverse(before.begin(), before.end());
        EXPECT_EQ(after, before) << "descending " << descending;
    }
}

TEST(DynamicArrays, QuicksortOrdersEveryElementKind) {
    // 500 elements drawn from 50 values force many duplicates, while the long and real arrays
    // below draw from wide ranges.
    CheckSorts<ShortArray>([](ShortArray& a, std::mt19937& r) { a.AppendShort(int16_t(r() % 50), false); }, 500);
    CheckSorts<LongArray>([](LongArray& a, std::mt19937& r) { a.AppendLong(int32_t(r()), false); }, 1000);
    CheckSorts<DoubleArray>([](DoubleArray& a, std::mt19937& r) { a.AppendReal(double(r()) / 7.0 - 1e8, false); }, 1000);
    CheckSorts<TimeArray>([](TimeArray& a, std::mt19937& r) { a.AppendTime(int32_t(r() % 86400), false); }, 300);
    for (bool descending : {false, true}) {
        DateArray dates;
        std::mt19937 random(7);
        for (int i = 0; i < 200; ++i)
            dates.AppendDate(DateTriple{int16_t(random() % 28 + 1), int16_t(random() % 12 + 1), int16_t(1990 + random() % 3)}, false);
        dates.Sort(descending);
        for (int32_t i = 1; i < dates.GetCount(); ++i) {
            DateTriple a, b;
            dates.GetDate(&a, i);
            dates.GetDate(&b, i + 1);
            // Packs a date into one number that orders by year, then month, then day: 5 March 1991
            // becomes 19910305. Dates are stored day first, so comparing the fields in storage
            // order would give a different result.
            int64_t ka = a.year * 10000 + a.month * 100 + a.day, kb = b.year * 10000 + b.month * 100 + b.day;
            EXPECT_TRUE(descending ? ka >= kb : ka <= kb);
        }
    }
    ObjectArray strings;
    for (const char* s : {"pear", "apple", "fig", "kiwi", "date", "apple", "banana"}) {
        AnsiString15 text(s);
        strings.AppendString(&text, false);
    }
    // An element may be null. It sorts before the strings and reads as empty text, which accounts
    // for the leading "" in the expected list.
    strings.AppendObject(nullptr, false);
    strings.Sort(false);
    std::vector<std::string> sorted;
    for (int32_t i = 1; i <= strings.GetCount(); ++i)
        sorted.push_back(Text(&strings, i));
    EXPECT_EQ(sorted, (std::vector<std::string>{"", "apple", "apple", "banana", "date", "fig", "kiwi", "pear"}));
}

// An array of another array's elements that sorts by the general path:
// that array's CompareElements and the byte exchange.
class GeneralSort final : public DynamicArray {
public:
    // Copies the elements as they stand, so this must be built before the typed array is sorted if
    // both are to start from the same order.
    explicit GeneralSort(DynamicArray* typed) : DynamicArray(typed->GetElementSize()), typed_(typed) {
        SetCount(typed->GetCount(), true);
        if (count_) std::memcpy(LockElements(), typed->LockElements(), size_t(count_) * size_t(elementSize_));
        typed->UnlockElements();
        UnlockElements();
    }
    // Both sorts use the typed array's own comparison, so a difference in their results comes from
    // the sorting steps and not from the ordering.
    int32_t CompareElements(const void* a, const void* b) override { return typed_->CompareElements(a, b); }
    int32_t GetElementType() override { return typed_->GetElementType(); }
    int32_t GetTypeCode() override { return typed_->GetTypeCode(); }
    DataObject* Clone() override { return nullptr; }
    int32_t Compare(DataObject*, int32_t, int32_t) override { return 0; }
    int32_t Find(DataObject*, int32_t, bool, int32_t) override { return -1; }

private:
    // Borrowed, not owned. The typed array must outlive this object, because comparisons go
    // through it.
    DynamicArray* typed_;
};

// Returns the raw element bytes. Comparing values instead would miss a swap of -0 and +0, and
// would fail on NaNs, which are unequal even to themselves. An empty array skips the copy, as the
// vector's data pointer may then be null.
std::vector<uint8_t> Bytes(DynamicArray& array) {
    std::vector<uint8_t> bytes(size_t(array.GetCount()) * size_t(array.GetElementSize()));
    if (!bytes.empty()) std::memcpy(bytes.data(), array.LockElements(), bytes.size());
    array.UnlockElements();
    return bytes;
}

// Sorts many arrays of values from pick (with many equal ones, in random,
// rising, falling and constant runs, alone and with a linked array of
// indexes) by the element arrays' own sort and by the general path, and
// compares the bytes of both, and of the linked indexes.
template <class Array, typename T, typename Pick> void CheckTypedSortMatchesGeneral(Pick pick) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 400; ++trial) {
        // Every fiftieth trial has 2000 to 3999 elements, the others 0 to 69, so the empty and
        // one-element cases can occur as well as long runs.
        int32_t n = trial % 50 == 0 ? 2000 + int32_t(random() % 2000) : int32_t(random() % 70);
        std::vector<T> values(static_cast<size_t>(n));
        for (T& v : values)
            v = pick(random);
        // 0 keeps the random order, 1 is rising, 2 falling and 3 constant. The rising and falling
        // runs are made by the typed sort itself, so they follow the array's own ordering.
        int shape = trial % 4;
        if (shape == 1 || shape == 2) {
            Array presort;
            presort.SetCount(n, true);
            if (n) std::memcpy(presort.LockElements(), values.data(), values.size() * sizeof(T));
            presort.UnlockElements();
            presort.Sort(shape == 2);
            if (n) std::memcpy(values.data(), presort.LockElements(), values.size() * sizeof(T));
            presort.UnlockElements();
        } else if (shape == 3) {
            std::fill(values.begin(), values.end(), n ? values[0] : T{});
        }
        for (bool descending : {false, true}) {
            // Changes every four trials, so each shape is met both ways: trial 1 is a rising run
            // alone, trial 5 a rising run with linked rows.
            bool linked = (trial / 4) % 2 == 1;
            Array typed;
            typed.SetCount(n, true);
            if (n) std::memcpy(typed.LockElements(), values.data(), values.size() * sizeof(T));
            typed.UnlockElements();
            GeneralSort general(&typed);
            LongArray typedRows(n), generalRows(n);
            for (int32_t i = 1; i <= n; ++i) {
                // The rows start as 1..n, so when linked they record where each element came from.
                // This shows the exchange of two elements whose bytes are equal, which the element
                // bytes alone cannot show.
                typedRows.SetLong(i, i);
                generalRows.SetLong(i, i);
            }
            if (linked) {
                typedRows.LinkWith(&typed);
                generalRows.LinkWith(&general);
            }
            typed.Sort(descending);
            general.Sort(descending);
            // Equal bytes are a stronger demand than a correct order: elements that compare equal
            // must also end in the same places on both paths.
            ASSERT_EQ(Bytes(typed), Bytes(general)) << "trial " << trial << " descending " << descending;
            ASSERT_EQ(Longs(typedRows), Longs(generalRows)) << "trial " << trial << " descending " << descending;
        }
    }
}

TEST(DynamicArrays, TypedSortsMatchTheGeneralPathByteForByte) {
    CheckTypedSortMatchesGeneral<LongArray, int32_t>([](std::mt19937& r) {
        switch (r() % 4) {
        case 0: return int32_t(r() % 7) - 3;
        // The two extremes catch a comparison made by subtracting, since INT32_MIN minus INT32_MAX
        // does not fit in 32 bits.
        case 1: return r() % 2 ? INT32_MIN : INT32_MAX;
        default: return int32_t(r());
        }
    });
    // Reals include the values that compare equal to others without being
    // the same bytes (-0 and +0) and NaNs, which compare equal to anything.
    CheckTypedSortMatchesGeneral<DoubleArray, double>([](std::mt19937& r) {
        // The NaNs differ in sign or payload, so their bytes can be told apart. As a NaN compares
        // equal to anything, the order is not transitive: 1 and 2 both equal a NaN but not each
        // other. The outcome then depends on the sequence of comparisons and exchanges, which a
        // typed sort must therefore keep the same as the general path.
        const double specials[] = {std::nan(""), -std::nan(""), std::nan("7"), -0.0, 0.0,
                                   HUGE_VAL, -HUGE_VAL, 5e-324, -5e-324, 1.0, -1.0, 2.5};
        if (r() % 3 == 0) return specials[r() % std::size(specials)];
        return r() % 2 ? double(int32_t(r() % 9) - 4) : double(int32_t(r())) / 3.0;
    });
    CheckTypedSortMatchesGeneral<ShortArray, int16_t>([](std::mt19937& r) { return int16_t(r() % 2 ? r() % 5 : r()); });
    CheckTypedSortMatchesGeneral<TimeArray, int32_t>([](std::mt19937& r) { return int32_t(r() % 100); });
    CheckTypedSortMatchesGeneral<DateArray, DateStorage>([](std::mt19937& r) {
        // Gives at most 3 x 2 x 2 = 12 different dates, so longer arrays hold many equal ones.
        return DateStorage{{int16_t(r() % 3 + 1), int16_t(r() % 2 + 1), int16_t(2000 + r() % 2)}};
    });
}

// --- Element arrays ---------------------------------------------------------------

TEST(ElementArrays, FindModesAndDirections) {
    ShortArray shorts;
    const int16_t values[3] = {5, 3, 9};
    shorts.SetAll(values, 3);
    ShortValue four(4);
    // The last argument is the wanted sign of the searched value compared with the element, 0
    // meaning equal. With 4 against 5, 3, 9, sign 1 stops at 3, the first element below 4, and
    // sign -1 stops at 5.
    EXPECT_EQ(shorts.Find(&four, 1, true, 1), 2);
    EXPECT_EQ(shorts.Find(&four, 1, true, -1), 1);
    EXPECT_EQ(shorts.Find(&four, 1, true, 0), -1);
    // A backward search from 3 would reach the 3 at index 2. The direction is ignored here, so
    // only 9 is looked at and nothing is found.
    EXPECT_EQ(shorts.Find(&four, 3, false, 1), -1) << "short arrays always search forwards";
    EXPECT_EQ(shorts.Find(&four, 4, true, 1), -1);
    EXPECT_EQ(shorts.GetMaximum(), 9);

    std::unique_ptr<LongArray> longs(MakeLongs({1, 2, 3}));
    FourByteValue two(2), three(3);
    EXPECT_EQ(longs->Find(&two, 3, false, 0), 2);
    EXPECT_EQ(longs->Find(&three, 1, false, 0), -1);
    // 2 and -2 also accept equality: 2 is at least element 1, and is at most element 2 but not
    // element 1.
    EXPECT_EQ(longs->Find(&two, 1, true, 2), 1);
    EXPECT_EQ(longs->Find(&two, 1, true, -2), 2);

    std::unique_ptr<LongArray> sorted(MakeLongs({2, 4, 6, 8}));
    sorted->SetSorted(true);
    FourByteValue six(6), five(5);
    EXPECT_EQ(sorted->Find(&six, 1, true, 0), 3);
    EXPECT_EQ(sorted->Find(&five, 1, true, 0), -1);

    DoubleArray reals;
    reals.AppendReal(NAN, false);
    reals.AppendReal(1.0, false);
    RealValue notANumber(NAN);
    EXPECT_EQ(reals.Find(&notANumber, 1, true, 0), -1) << "a real never equals a NaN";
    // Mode 2 accepts equality as well as order, yet a NaN satisfies neither, against the stored
    // NaN or against 1.0.
    EXPECT_EQ(reals.Find(&notANumber, 1, true, 2), -1);

    BitArray bits(10);
    // A nonzero value sets the bit, so 7 is later found by a search for 1. The second search runs
    // backwards from 8 and so never reaches bit 9.
    bits.SetBoolean(7, 9);
    BooleanValue yes(1);
    EXPECT_EQ(bits.Find(&yes, 1, true, 1), 9) << "bits know only equality";
    EXPECT_EQ(bits.Find(&yes, 8, false, 0), -1);
}

TEST(ElementArrays, StatisticsOfReals) {
    DoubleArray reals;
    const double values[3] = {1.0, 2.0, 6.0};
    reals.SetAll(values, 3);
    EXPECT_DOUBLE_EQ(reals.Sum(), 9.0);
    EXPECT_DOUBLE_EQ(reals.Mean(), 3.0);
    // Divides by the count, not the count less one: the deviations from 3 are -2, -1 and 3, their
    // squares add up to 14, and 14 is divided by 3. An empty array gives 0 for mean and variance,
    // not a division by zero.
    EXPECT_DOUBLE_EQ(reals.Variance(), 14.0 / 3.0);
    DoubleArray none;
    EXPECT_EQ(none.Mean(), 0.0);
    EXPECT_EQ(none.Variance(), 0.0);
    reals.AppendAll(values, 2);
    EXPECT_EQ(reals.GetCount(), 5);
}

TEST(ElementArrays, ConversionsFollowTheScalarKinds) {
    DateArray dates(1);
    dates.SetDate(DateTriple{31, 2, 1999}, 1);
    DateTriple stored;
    dates.GetDate(&stored, 1);
    EXPECT_EQ(stored.day, 31) << "dates are stored without normalising";
    dates.SetDate(DateTriple{31, 12, 1999}, 1);
    // The expected text comes from the string's own date conversion, so the check does not depend
    // on a particular date format.
    UnicodeString80 expected;
    expected.SetDate(DateTriple{31, 12, 1999}, -1);
    UnicodeString80 text;
    dates.GetText(&text, nullptr, 1);
    EXPECT_EQ(text.CompareString(&expected, 1), 0);
    EXPECT_EQ(dates.GetLong(1), 0);

    TimeArray times(1);
    times.SetBoolean(1, 1);
    EXPECT_EQ(times.GetTime(1), 1);
    EXPECT_TRUE(times.GetBoolean(1));

    LongArray longs(1);
    // Conversion truncates toward zero; rounding down would give -8.
    longs.SetReal(-7.9, 1);
    EXPECT_EQ(longs.GetLong(1), -7);
    EXPECT_EQ(Text(&longs, 1), "-7");
    FourByteValue target;
    longs.AssignNativeTo(&target, 1);
    EXPECT_EQ(target.GetLong(-1), -7);
    EXPECT_EQ(longs.Compare(&target, 0, 1), 0);

    BitArray bits(3);
    // A bit is stored as 0 or 1, so 0x40 reads back as 1.
    bits.SetBoolean(0x40, 2);
    EXPECT_EQ(bits.GetShort(2), 1);
    EXPECT_EQ(Text(&bits, 2), "") << "bits have no text";
}

// --- Stream forms of arrays ------------------------------------------------------------

std::vector<uint8_t> WriteTagged(DataObject* value, int16_t order) {
    Handle h = 0;
    HandleStream stream(&h);
    stream.SetByteOrder(order, kLsbFirst);
    stream.OpenForWriting();
    // Passing true puts the type code in front of the payload, which ReadTagged needs to create
    // the right object.
    EXPECT_EQ(stream.WriteObject(value, true), 0);
    stream.CloseAfterWriting(true);
    std::vector<uint8_t> bytes(size_t(GetHandleManager()->GetHandleSize(h)));
    if (!bytes.empty()) std::memcpy(bytes.data(), GetHandleManager()->LockHandle(h), bytes.size());
    GetHandleManager()->DisposeHandle(h);
    return bytes;
}

// Reads a tagged array record as its readers do: the code, then an empty
// array of it reads the payload.
std::unique_ptr<DataObject> ReadTagged(const std::vector<uint8_t>& bytes, int16_t order, int32_t* result) {
    MemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.SetByteOrder(order, kLsbFirst);
    stream.OpenForReading();
    // Reading the code moves the stream on to the payload, which the new object then reads itself.
    // The record must be used up exactly; bytes left over would mean that writer and reader
    // disagree on its length.
    std::unique_ptr<DataObject> value(CreateValueOfType(stream.ReadLong()));
    *result = value->ReadFromStream(&stream, 0);
    EXPECT_EQ(stream.GetRemaining(), 0);
    return value;
}

TEST(ArrayStreams, EveryArrayKindRoundTripsInBothByteOrders) {
    BitArray bits(10);
    bits.SetBoolean(1, 9);
    bits.SetBoolean(1, 2);
    ShortArray shorts;
    const int16_t s[3] = {-1, 300, 7};
    shorts.SetAll(s, 3);
    std::unique_ptr<LongArray> longs(MakeLongs({1 << 30, -5}));
    DoubleArray reals;
    const double r[2] = {0.5, -1e300};
    reals.SetAll(r, 2);
    TimeArray times(2);
    times.SetTime(3600, 2);
    DateArray dates(1);
    dates.SetDate(DateTriple{31, 12, 1999}, 1);
    // The second element stays null, so the record also has to carry a missing element between two
    // present ones.
    ObjectArray strings(3);
    strings.SetLong(42, 1);
    AnsiHandleString ansi;
    ansi.SetFromText("handle text", kAnsiKind);
    strings.SetFromString(&ansi, 3);
    std::vector<DataObject*> arrays = {&bits, &shorts, longs.get(), &reals, &times, &dates, &strings};
    for (int16_t order : {kMsbFirstExtended, kMsbFirst, kLsbFirst}) {
        for (DataObject* original : arrays) {
            // Starts at a value other than success, so the 0 expected below must come from the
            // read.
            int32_t result = -9;
            std::unique_ptr<DataObject> back = ReadTagged(WriteTagged(original, order), order, &result);
            EXPECT_EQ(result, 0);
            ASSERT_EQ(back->GetTypeCode(), original->GetTypeCode());
            auto* array = static_cast<DynamicArray*>(back.get());
            ASSERT_EQ(array->GetCount(), static_cast<DynamicArray*>(original)->GetCount());
            for (int32_t i = 1; i <= array->GetCount(); ++i) {
                EXPECT_EQ(Text(array, i), Text(original, i)) << "code " << original->GetTypeCode() << " element " << i;
                EXPECT_EQ(array->GetBoolean(i), original->GetBoolean(i));
            }
        }
    }
    std::vector<uint8_t> bitBytes = WriteTagged(&bits, kMsbFirst);
    // Code 100, count 10, then the bits packed from the lowest bit of each byte: element 2 is bit
    // 1 of the first byte (0x02) and element 9 is bit 0 of the second (0x01).
    EXPECT_EQ(bitBytes, (std::vector<uint8_t>{0, 0, 0, 100, 0, 0, 0, 10, 0x02, 0x01}));
    std::vector<uint8_t> dateBytes = WriteTagged(&dates, kMsbFirst);
    // Code 106, count 1, then three 2-byte numbers: 31, 12 and 0x07CF, which is 1999.
    EXPECT_EQ(dateBytes, (std::vector<uint8_t>{0, 0, 0, 106, 0, 0, 0, 1, 0, 31, 0, 12, 0x07, 0xCF}))
        << "elements as day, month, year";
}

TEST(ArrayStreams, DamagedCountsAllocateNothing) {
    // The counts, least significant byte first, are 2147483647, -2 and 3. The last looks harmless,
    // but three shorts need 6 bytes and 5 follow. The count has to be checked against the bytes
    // left before memory is taken for it.
    for (std::vector<uint8_t> payload : {std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x7F, 1, 2},
                                         std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF},
                                         std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3, 4, 5}}) {
        for (int32_t code : {100, 101, 102, 104, 105, 106, 107}) {
            std::unique_ptr<DynamicArray> array(CreateArrayOfType(code));
            // Starts with two elements, so the count of 0 below shows that a failed read empties
            // the array and does not leave the old contents.
            array->SetCount(2, false);
            MemoryStream stream(payload.data(), int32_t(payload.size()));
            stream.OpenForReading();
            int32_t result = array->ReadFromStream(&stream, 0);
            if (code == 100) continue; // three bits fit in one byte
            EXPECT_EQ(result, 200) << "code " << code;
            EXPECT_EQ(array->GetCount(), 0);
        }
    }
}

TEST(ArrayStreams, TheFactoryMakesEveryArrayKind) {
    for (int32_t code : {100, 101, 102, 104, 105, 106, 107}) {
        std::unique_ptr<DataObject> value(CreateValueOfType(code));
        EXPECT_EQ(value->GetTypeCode(), code);
        EXPECT_TRUE(value->IsArray());
        EXPECT_EQ(static_cast<DynamicArray*>(value.get())->GetCount(), 0);
    }
    // A code without a class yields an object with type code 0 and state 1, not null, so a reader
    // can call it without a null check.
    std::unique_ptr<DataObject> none(CreateValueOfType(103));
    EXPECT_EQ(none->GetTypeCode(), 0);
    EXPECT_EQ(none->GetState(-1), 1);
}

// --- Object arrays ----------------------------------------------------------------

int gDestroyed = 0;
// A string that reports its destruction through gDestroyed, so the tests can tell when an array
// gives up an element.
class CountedString : public AnsiBufferString {
public:
    CountedString() : AnsiBufferString(buffer_, 31, true) {}
    ~CountedString() override { ++gDestroyed; }

private:
    // The base constructor gets this address before the member's own turn to be initialized.
    // Giving the array an initializer would overwrite whatever the base had already put there.
    uint8_t buffer_[33];
};

TEST(ObjectArrays, ElementsAreMadeOnDemandAndOwned) {
    ObjectArray array(5);
    // Elements start as null. Writing a number makes a string of capacity 31 to hold its text, and
    // reading converts that text back.
    array.SetLong(12, 3);
    StringObject* made = array.GetItem(3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCapacity(), 31);
    EXPECT_EQ(made->GetClassCode(), kUnicodeBufferClass);
    EXPECT_EQ(Text(&array, 3), "12");
    EXPECT_EQ(array.GetLong(3), 12);
    EXPECT_EQ(array.GetItem(2), nullptr);
    EXPECT_EQ(array.GetLong(2), 0);

    gDestroyed = 0;
    // The array takes ownership even when it refuses the index, so a caller must not delete the
    // object after the call.
    array.SetItem(new CountedString, 0);
    EXPECT_EQ(gDestroyed, 1) << "an invalid index destroys the offered object";
    ObjectArray four(4);
    for (int32_t i = 1; i <= 4; ++i)
        four.SetItem(new CountedString, i);
    // Cutting four elements to two destroys the last two, taking the count from 1 to 3.
    four.SetCount(2, false);
    EXPECT_EQ(gDestroyed, 3);
    four.SetItem(new CountedString, 1);
    EXPECT_EQ(gDestroyed, 4) << "the replaced element";
    four.DeleteRange(1, 1);
    EXPECT_EQ(gDestroyed, 5);
}

TEST(ObjectArrays, SearchesOrderTheElementAgainstTheString) {
    ObjectArray array;
    for (const char* s : {"a", "b", "c"}) {
        AnsiString4 text(s);
        array.AppendString(&text, false);
    }
    AnsiString4 b("b");
    // Here the sign is that of the element compared with the string, the reverse of the numeric
    // arrays: 1 finds "c", the first element above "b".
    EXPECT_EQ(array.FindString(&b, 1, true, 1), 3);
    EXPECT_EQ(array.FindString(&b, 1, true, 0), 2);
    EXPECT_EQ(array.FindString(&b, 3, false, -1), 1);
    EXPECT_EQ(array.FindString(&b, 0, true, 0), -1);
    array.SetSorted(true);
    AnsiString4 c("c");
    EXPECT_EQ(array.FindString(&c, 1, true, 0), 3);
    FourByteValue number(5);
    EXPECT_EQ(array.Compare(&b, 0, 2), 0);
    // The number is compared as text, "a" against "5".
    EXPECT_EQ(array.Compare(&number, 0, 1), 1) << "a letter sorts after a digit";
}

TEST(ObjectArrays, ACloneHoldsItsOwnObjects) {
    // Held by a plain pointer so that it can be deleted halfway. Reading the clone afterwards
    // shows that it shares no element with the original.
    auto* original = new ObjectArray;
    for (const char* s : {"one", "two"}) {
        AnsiString8 text(s);
        original->AppendString(&text, false);
    }
    std::unique_ptr<ObjectArray> copy(static_cast<ObjectArray*>(original->Clone()));
    EXPECT_NE(copy->GetItem(1), original->GetItem(1));
    EXPECT_EQ(Text(copy.get(), 2), "two");
    delete original;
    EXPECT_EQ(Text(copy.get(), 1), "one");
    ObjectArray assigned;
    // Assignment must copy the elements as Clone does; sharing the pointers would have both arrays
    // destroy the same objects.
    assigned = *copy;
    EXPECT_NE(assigned.GetItem(1), copy->GetItem(1));
    EXPECT_EQ(Text(&assigned, 2), "two");
}

} // namespace
