// The element arrays: dynamic arrays of plain values.
//
//   class        type code  element type  element                      size
//   BitArray     100        1 boolean     one bit                      0 (8 a byte)
//   ShortArray   101        2 short       signed 16-bit                2
//   LongArray    102        3 long        signed 32-bit                4
//   DoubleArray  104        5 real        IEEE double                  8
//   TimeArray    105        6 time        signed 32-bit seconds        4
//   DateArray    106        7 date        day, month, year (16-bit)    6
//
// Each answers the value interface element by element and converts between
// its element kind and the other kinds exactly as the scalar value of that
// kind does (an element is read into a scalar of its kind, which converts),
// with these differences: no state is kept per element; every element
// setter of a sorted array sorts it again (not the date array's SetDate nor
// the bit array's SetBoolean); the time array reads and stores booleans as
// numbers; the date array answers 0 to the numeric getters, ignores the
// numeric setters and stores dates without normalising them.
//
// Find(value, start, forward, mode) compares element e with the value v:
// mode 0 e = v, 1 e < v, 2 e <= v, -2 e >= v, -1 e > v; a sorted array
// searched from 1 forward in mode 0 halves the range. The short array always
// searches forwards; the bit array knows only equality. A real never equals
// a NaN.
//
// Stream form: the type code when tagged 'VVAL', the 32-bit count, then the
// elements (bits as stored, (count + 7) / 8 bytes; dates as day, month, year).
// A damaged count (negative, too large, or more than the stream holds)
// answers 200 without allocating and leaves the array empty.
#pragma once

#include "framework/foundation/DateValue.h"
#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/ScalarValues.h"

// What the element arrays share; T is the element, Scalar the value kind
// that converts it, Derived the concrete class.
template <typename T, class Scalar, class Derived, int32_t kTypeCode, int32_t kElementType>
class ElementArrayOf : public DynamicArray {
public:
    explicit ElementArrayOf(int32_t count, int32_t elementSize = int32_t(sizeof(T)))
        : DynamicArray(elementSize) {
        // Bits size their store through their own operations, which do not
        // exist yet while this constructor runs: BitArray sets its count.
        if (elementSize > 0) SetCount(count, false);
    }
    ElementArrayOf(const ElementArrayOf& other) : DynamicArray(other) {}

    DataObject* Clone() override;
    int32_t GetTypeCode() override { return kTypeCode; }
    int32_t GetElementType() override { return kElementType; }

    bool GetBoolean(int32_t index) override;
    int16_t GetShort(int32_t index) override;
    int32_t GetLong(int32_t index) override;
    int64_t GetLong64(int32_t index) override;
    int32_t GetTime(int32_t index) override;
    double GetReal(int32_t index) override;
    void GetDate(DateTriple* date, int32_t index) override;
    void GetText(StringObject* out, StringObject* format, int32_t index) override;
    void AssignTo(DataObject* target, int32_t index) override;
    void SetBoolean(uint8_t value, int32_t index) override;
    void SetShort(int16_t value, int32_t index) override;
    void SetLong(int32_t value, int32_t index) override;
    void SetLong64(int64_t value, int32_t index) override;
    void SetTime(int32_t seconds, int32_t index) override;
    void SetReal(double value, int32_t index) override;
    void ConvertFrom(DataObject* source, int32_t index) override;
    void SetDate(const DateTriple& date, int32_t index) override;
    void SetFromString(StringObject* source, int32_t index) override;
    void SetFromValue(DataObject* source, int32_t index) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t index) override;
    int32_t Find(DataObject* value, int32_t start, bool forward, int32_t mode) override;
    int32_t CompareElements(const void* a, const void* b) override;
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;

    // Element index (-1 the current one); false with a zero element when invalid.
    bool GetElement(int32_t index, T* out);
    // Stores into a valid index; resort sorts a sorted array afterwards.
    void SetElement(int32_t index, T value, bool resort);
    // The index of an element equal to value in the ascending array, or -1.
    int32_t HalvingSearch(T value);

protected:
    virtual void LoadElement(int32_t index, T* out) { ReadAt(index, out); }
    virtual void StoreElement(int32_t index, const T& value) { WriteAt(index, &value); }
    // The reading of another value that Find and Compare use.
    virtual T ReadOther(DataObject* other) = 0;
    // Compares and exchanges the elements in place, in the same order of
    // comparisons and exchanges as through CompareElements.
    void SortStore(uint8_t* base, int32_t* permutation, bool descending) override;
    // A setter through the scalar kind: the element goes in, the result out.
    template <typename Change> void Convert(int32_t index, bool resort, Change change);
};

class BitArray final : public ElementArrayOf<uint8_t, BooleanValue, BitArray, 100, 1> {
public:
    explicit BitArray(int32_t count = 0) : ElementArrayOf(count, 0) { SetCount(count, false); }
    bool IsNumber() override { return false; }
    void AssignNativeTo(DataObject* target, int32_t index) override { target->SetBoolean(GetBoolean(index), -1); }
    void SetBoolean(uint8_t value, int32_t index) override;
    void GetText(StringObject* out, StringObject*, int32_t) override;
    void Sort(bool) override {}
    void Reverse() override {}
    void Permute(const int32_t* order) override;
    void MoveElements(int32_t from, int32_t to, int32_t n) override;
    int32_t CompareElements(const void*, const void*) override { return 0; }
    int32_t Find(DataObject* value, int32_t start, bool forward, int32_t mode) override;

    bool GetBit(int32_t n);
    void SetBit(int32_t n, bool value);
    // The bits above the count are kept zero, so the last stored byte is
    // the same whatever the array held before.
    void SetCount(int32_t n, bool exact) override;

protected:
    int64_t BytesFor(int32_t n) const override { return header_ + (int64_t(n) + 7) / 8; }
    int32_t CapacityFor(int32_t n) const override { return n > INT32_MAX - 7 ? n : (n + 7) / 8 * 8; }
    void ZeroElements(uint8_t* base, int32_t from, int32_t to) override;
    void LoadElement(int32_t index, uint8_t* out) override { *out = GetBit(index) ? 1 : 0; }
    void StoreElement(int32_t index, const uint8_t& value) override { SetBit(index, value != 0); }
    uint8_t ReadOther(DataObject* other) override { return other->GetBoolean(-1) ? 1 : 0; }
};

class ShortArray final : public ElementArrayOf<int16_t, ShortValue, ShortArray, 101, 2> {
public:
    explicit ShortArray(int32_t count = 0) : ElementArrayOf(count) {}
    bool IsNumber() override { return true; }
    void AssignNativeTo(DataObject* target, int32_t index) override { target->SetShort(GetShort(index), -1); }
    // Always forwards; the direction only enables the halving search.
    int32_t Find(DataObject* value, int32_t start, bool forward, int32_t mode) override;
    // The count becomes n exactly and the values are copied in.
    void SetAll(const int16_t* values, int32_t n);
    // The largest element, -32768 when empty.
    int16_t GetMaximum();

protected:
    int16_t ReadOther(DataObject* other) override { return other->GetShort(-1); }
};

class LongArray final : public ElementArrayOf<int32_t, FourByteValue, LongArray, 102, 3> {
public:
    explicit LongArray(int32_t count = 0) : ElementArrayOf(count) {}
    bool IsNumber() override { return true; }
    void AssignNativeTo(DataObject* target, int32_t index) override { target->SetLong(GetLong(index), -1); }
    void SetAll(const int32_t* values, int32_t n);

protected:
    int32_t ReadOther(DataObject* other) override { return other->GetLong(-1); }
};

class DoubleArray final : public ElementArrayOf<double, RealValue, DoubleArray, 104, 5> {
public:
    explicit DoubleArray(int32_t count = 0) : ElementArrayOf(count) {}
    bool IsNumber() override { return true; }
    void AssignTo(DataObject* target, int32_t index) override { target->SetReal(GetReal(index), -1); }
    void AssignNativeTo(DataObject* target, int32_t index) override { target->SetReal(GetReal(index), -1); }
    void SetAll(const double* values, int32_t n);
    void AppendAll(const double* values, int32_t n);
    double Sum();
    double Mean();
    // The mean of the squared differences from the mean.
    double Variance();

protected:
    double ReadOther(DataObject* other) override { return other->GetReal(-1); }
};

class TimeArray final : public ElementArrayOf<int32_t, TimeValue, TimeArray, 105, 6> {
public:
    explicit TimeArray(int32_t count = 0) : ElementArrayOf(count) {}
    bool IsNumber() override { return true; }
    void AssignNativeTo(DataObject* target, int32_t index) override { target->SetTime(GetTime(index), -1); }
    bool GetBoolean(int32_t index) override { return GetTime(index) != 0; }
    void SetBoolean(uint8_t value, int32_t index) override;

protected:
    int32_t ReadOther(DataObject* other) override { return other->GetTime(-1); }
};

class DateArray final : public ElementArrayOf<DateStorage, DateValue, DateArray, 106, 7> {
public:
    explicit DateArray(int32_t count = 0) : ElementArrayOf(count) {}
    bool IsNumber() override { return false; }
    void AssignNativeTo(DataObject* target, int32_t index) override;
    bool GetBoolean(int32_t) override { return false; }
    int16_t GetShort(int32_t) override { return 0; }
    int32_t GetLong(int32_t) override { return 0; }
    int64_t GetLong64(int32_t) override { return 0; }
    int32_t GetTime(int32_t) override { return 0; }
    double GetReal(int32_t) override { return 0.0; }
    void SetBoolean(uint8_t, int32_t) override {}
    void SetShort(int16_t, int32_t) override {}
    void SetLong(int32_t, int32_t) override {}
    void SetLong64(int64_t, int32_t) override {}
    void SetTime(int32_t, int32_t) override {}
    void SetReal(double, int32_t) override {}
    void ConvertFrom(DataObject*, int32_t) override {}
    // Stored as given, without normalising and without sorting again.
    void SetDate(const DateTriple& date, int32_t index) override;
    void SetFromString(StringObject* source, int32_t index) override;
    void SetFromValue(DataObject* source, int32_t index) override;

protected:
    DateStorage ReadOther(DataObject* other) override;
};

// An empty array of a type code 100-107 (103 has no class: null).
DynamicArray* CreateArrayOfType(int32_t code);
