// DataObject: the framework's one value interface.
//
// Engine data, form values, controls and files exchange booleans, numbers,
// times, dates and texts through these virtual operations: every value kind
// reads itself as each of those kinds and can be set from each, compares
// itself with any other DataObject, copies itself and flattens itself into
// bytes. Code that moves a value never needs its concrete kind.
//
// The state byte: 0 means the object holds a defined value, anything else
// marks it undefined. NullValue holds 1 for ever. Copy operations carry the
// source's state over; every setter that stores a value sets it to 0.
//
// Every getter and setter takes a trailing element index: arrays use it (-1
// the current element), scalars ignore it and callers pass -1.
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class StringObject;

// ValueTypeCode: the kind of a value, as GetTypeCode answers it.
enum : int32_t {
    kNullType = 0,
    kBooleanType = 1,
    kShortType = 2,
    kLongType = 3,
    kWideIntegerType = 4,
    kRealType = 5,
    kTimeType = 6,
    kDateType = 7,
    kStringType = 8,
    kBlobType = 9,
    kPictureType = 10,
    kDecimalType = 11,
    kInt64Type = 12,
    kNamedVariableType = 13,
    kFirstArrayType = 100, // arrays: 99 + the element's code
};

// Compare's answer when two objects cannot be compared.
constexpr int32_t kNotComparable = -1000;

// A date as values keep it: day, month, year, each signed 16-bit, in this order.
struct DateTriple {
    int16_t day;
    int16_t month;
    int16_t year;
};

// 1..13 give 100..112; every other code 0.
int32_t ArrayCodeForElementCode(int32_t code);
// 100..109 give 1..10; every other code 0.
int32_t ElementCodeForArrayCode(int32_t code);

class DataObject : public RootObject {
public:
    DataObject() = default;
    ~DataObject() override = default;

    virtual DataObject* Clone() = 0;
    virtual bool IsValue() = 0;
    virtual bool IsArray();
    virtual bool IsNumber();
    virtual void NotifyChanged(int32_t what);
    virtual bool ReservedQuery();
    // Stores the state and calls NotifyChanged(1).
    virtual void SetState(uint8_t state, int32_t index);
    virtual uint8_t GetState(int32_t index);
    virtual void Clear();
    virtual int32_t GetTypeCode() = 0;
    virtual bool GetBoolean(int32_t index);
    virtual int16_t GetShort(int32_t index);
    virtual int32_t GetLong(int32_t index);
    virtual int64_t GetLong64(int32_t index);
    virtual int32_t GetTime(int32_t index);
    virtual double GetReal(int32_t index);
    // Passes the value to target's setter of its numeric reading.
    virtual void AssignTo(DataObject* target, int32_t index);
    virtual void GetDate(DateTriple* date, int32_t index);
    // The value as text in out; format (may be null) is applied when it is not empty.
    virtual void GetText(StringObject* out, StringObject* format, int32_t index);
    // Passes the value to target's setter of the value's own kind.
    virtual void AssignNativeTo(DataObject* target, int32_t index);
    virtual void SetBoolean(uint8_t value, int32_t index);
    virtual void SetShort(int16_t value, int32_t index);
    virtual void SetLong(int32_t value, int32_t index);
    virtual void SetLong64(int64_t value, int32_t index);
    virtual void SetTime(int32_t seconds, int32_t index);
    virtual void SetReal(double value, int32_t index);
    virtual void ConvertFrom(DataObject* source, int32_t index);
    virtual void SetDate(const DateTriple& date, int32_t index);
    virtual void SetFromString(StringObject* source, int32_t index);
    virtual void SetFromValue(DataObject* source, int32_t index);
    // -1, 0, 1, or kNotComparable.
    virtual int32_t Compare(DataObject* other, int32_t flags, int32_t index) = 0;
    // Each answers the position after the bytes read or written.
    virtual const uint8_t* Unflatten(const uint8_t* source, int32_t index);
    virtual uint8_t* Flatten(uint8_t* destination, int32_t index);
    virtual int32_t GetFlatSize();

protected:
    uint8_t state_ = 0;
};

// A value whose bytes live behind a pointer: inside the object (self-contained
// classes) or in storage owned by its creator (bound classes: a record field,
// an engine variable, an element of a caller's structure). A bound value never
// releases its storage.
class DataValue : public DataObject {
public:
    explicit DataValue(void* storage) : storage_(storage) {}
    void* GetStorage() const { return storage_; }

protected:
    void* storage_;
};

// No value: state 1 from creation, never comparable.
class NullValue final : public DataObject {
public:
    NullValue() { state_ = 1; }
    // The record of code 0 has no payload.
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;
    DataObject* Clone() override;
    bool IsValue() override { return false; }
    void SetState(uint8_t, int32_t) override {}
    int32_t GetTypeCode() override { return kNullType; }
    void AssignNativeTo(DataObject* target, int32_t index) override;
    int32_t Compare(DataObject*, int32_t, int32_t) override { return kNotComparable; }
};

// A new empty value of a type code; unknown codes give a NullValue.
DataObject* CreateValueOfType(int32_t code);
// The kinds whose classes are not built yet (the arrays 100-107).
DataObject* CreateStagedValueOfType(int32_t code);

// Conversions shared by the value kinds. A real is truncated toward zero; a
// NaN gives 0 and a real beyond the 64-bit range the nearest 64-bit integer,
// before the low bits are taken.
int64_t TruncateReal(double value);
inline int32_t Low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }
inline int16_t Low16(int64_t value) { return int16_t(uint16_t(uint64_t(value))); }
// -1, 0 or 1.
template <typename T> int32_t CompareOrder(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }
