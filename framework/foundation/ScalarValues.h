// The scalar value kinds: boolean, short, long, real, time and 64-bit integer
// (dates are in DateValue.h).
//
// Each kind keeps its value in host byte order behind the DataValue storage
// pointer. The bound classes (FourByteValueBase, RealRefValue, TimeRefValue)
// work on storage owned by their creator; the self-contained classes derive
// from them and only supply the storage. BooleanValue, ShortValue and
// Int64Value exist only self-contained.
//
// Readings and writings between kinds keep the low bits of the two's
// complement value (no saturation); reals are truncated toward zero first
// (TruncateReal).
#pragma once

#include "framework/foundation/DataObject.h"

#include <cstring>

// What every scalar kind does alike over storage of type T: clear, flatten
// (the storage bytes as they are, in host order) and unflatten.
template <typename T> class ScalarValueOf : public DataValue {
public:
    explicit ScalarValueOf(T* storage) : DataValue(storage) {}

    // The payload of the kind in the stream's byte order, after the type
    // code when tag is 'VVAL'; a bound value without storage moves zero.
    int32_t ReadFromStream(Stream* stream, int32_t parameter) override;
    int32_t WriteToStream(Stream* stream, int32_t tag) override;

    void Clear() override {
        Value() = T{};
        state_ = 0;
    }
    const uint8_t* Unflatten(const uint8_t* source, int32_t) override {
        std::memcpy(storage_, source, sizeof(T));
        state_ = 0;
        return source + sizeof(T);
    }
    uint8_t* Flatten(uint8_t* destination, int32_t) override {
        std::memcpy(destination, storage_, sizeof(T));
        return destination + sizeof(T);
    }
    int32_t GetFlatSize() override { return int32_t(sizeof(T)); }

protected:
    T& Value() { return *static_cast<T*>(storage_); }
    void Store(T value) {
        Value() = value;
        state_ = 0;
    }
};

// The storage of a self-contained value; a base placed before the value class
// so that it exists before the value's constructor takes its address.
template <typename T> struct InlineStorage {
    T cell{};
};

// Code 1: one byte, 0 false, anything else true (the byte is kept as given).
class BooleanValue final : private InlineStorage<uint8_t>, public ScalarValueOf<uint8_t> {
public:
    explicit BooleanValue(uint8_t value = 0) : ScalarValueOf(&cell) { cell = value; }

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    int32_t GetTypeCode() override { return kBooleanType; }
    bool GetBoolean(int32_t) override { return Value() != 0; }
    int16_t GetShort(int32_t) override { return Value(); }
    int32_t GetLong(int32_t) override { return Value(); }
    int64_t GetLong64(int32_t) override { return Value(); }
    int32_t GetTime(int32_t) override { return Value(); }
    double GetReal(int32_t) override { return Value(); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t) override;
    void SetBoolean(uint8_t value, int32_t) override { Store(value); }
    void SetShort(int16_t value, int32_t) override { Store(value != 0); }
    void SetLong(int32_t value, int32_t) override { Store(value != 0); }
    void SetLong64(int64_t value, int32_t) override { Store(value != 0); }
    void SetTime(int32_t value, int32_t) override { Store(value != 0); }
    void SetReal(double value, int32_t) override;
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
};

// Code 2: signed 16-bit.
class ShortValue final : private InlineStorage<int16_t>, public ScalarValueOf<int16_t> {
public:
    explicit ShortValue(int16_t value = 0) : ScalarValueOf(&cell) { cell = value; }

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kShortType; }
    bool GetBoolean(int32_t) override { return Value() != 0; }
    int16_t GetShort(int32_t) override { return Value(); }
    int32_t GetLong(int32_t) override { return Value(); }
    int64_t GetLong64(int32_t) override { return Value(); }
    int32_t GetTime(int32_t) override { return Value(); }
    double GetReal(int32_t) override { return Value(); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { Store(value); }
    void SetShort(int16_t value, int32_t) override { Store(value); }
    void SetLong(int32_t value, int32_t) override { Store(Low16(value)); }
    void SetLong64(int64_t value, int32_t) override { Store(Low16(value)); }
    void SetTime(int32_t value, int32_t) override { Store(Low16(value)); }
    void SetReal(double value, int32_t) override { Store(Low16(TruncateReal(value))); }
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
};

// Code 3, bound: signed 32-bit over 4 bytes owned by the caller. The clear
// flag zeroes the storage; destroying the value leaves the storage alone.
class FourByteValueBase : public ScalarValueOf<int32_t> {
public:
    FourByteValueBase(int32_t* storage, bool clear);

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kLongType; }
    bool GetBoolean(int32_t) override { return Value() != 0; }
    int16_t GetShort(int32_t) override { return Low16(Value()); }
    int32_t GetLong(int32_t) override { return Value(); }
    int64_t GetLong64(int32_t) override { return Value(); }
    int32_t GetTime(int32_t) override { return Value(); }
    double GetReal(int32_t) override { return Value(); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { Store(value); }
    void SetShort(int16_t value, int32_t) override { Store(value); }
    void SetLong(int32_t value, int32_t) override { Store(value); }
    void SetLong64(int64_t value, int32_t) override { Store(Low32(value)); }
    void SetTime(int32_t value, int32_t) override { Store(value); }
    void SetReal(double value, int32_t) override { Store(Low32(TruncateReal(value))); }
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
};

// Code 3, self-contained.
class FourByteValue final : private InlineStorage<int32_t>, public FourByteValueBase {
public:
    explicit FourByteValue(int32_t value = 0) : FourByteValueBase(&cell, false) { cell = value; }
};

// Code 5, bound: an IEEE double.
class RealRefValue : public ScalarValueOf<double> {
public:
    RealRefValue(double* storage, bool clear);

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kRealType; }
    bool GetBoolean(int32_t) override;
    int16_t GetShort(int32_t) override { return Low16(TruncateReal(Value())); }
    int32_t GetLong(int32_t) override { return Low32(TruncateReal(Value())); }
    int64_t GetLong64(int32_t) override { return TruncateReal(Value()); }
    int32_t GetTime(int32_t) override { return Low32(TruncateReal(Value())); }
    double GetReal(int32_t) override { return Value(); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { Store(value); }
    void SetShort(int16_t value, int32_t) override { Store(value); }
    void SetLong(int32_t value, int32_t) override { Store(value); }
    void SetLong64(int64_t value, int32_t) override { Store(double(value)); }
    void SetTime(int32_t value, int32_t) override { Store(value); }
    void SetReal(double value, int32_t) override { Store(value); }
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
};

// Code 5, self-contained.
class RealValue final : private InlineStorage<double>, public RealRefValue {
public:
    explicit RealValue(double value = 0.0) : RealRefValue(&cell, false) { cell = value; }
};

// Code 6, bound: a time of day as a signed 32-bit count of seconds. It is no
// boolean: it reads as false and ignores SetBoolean.
class TimeRefValue : public ScalarValueOf<int32_t> {
public:
    TimeRefValue(int32_t* storage, bool clear);

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    int32_t GetTypeCode() override { return kTimeType; }
    int16_t GetShort(int32_t) override { return Low16(Value()); }
    int32_t GetLong(int32_t) override { return Value(); }
    int64_t GetLong64(int32_t) override { return Value(); }
    int32_t GetTime(int32_t) override { return Value(); }
    double GetReal(int32_t) override { return Value(); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t) override;
    void SetShort(int16_t value, int32_t) override { Store(value); }
    void SetLong(int32_t value, int32_t) override { Store(value); }
    void SetLong64(int64_t value, int32_t) override { Store(Low32(value)); }
    void SetTime(int32_t value, int32_t) override { Store(value); }
    void SetReal(double value, int32_t) override { Store(Low32(TruncateReal(value))); }
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;

    // Parts of the time; divisions truncate toward zero.
    int32_t GetHours() { return Value() / 3600; }
    int32_t GetMinutes() { return Value() / 60 % 60; }
    int32_t GetSeconds() { return Value() % 60; }
    // Each recomputes the seconds from the two parts kept and the part given.
    void SetHours(int16_t hours);
    void SetMinutes(int16_t minutes);
    void SetSeconds(int16_t seconds);
    // The current local time of day; state 0.
    void SetNow();
};

// Code 6, self-contained.
class TimeValue final : private InlineStorage<int32_t>, public TimeRefValue {
public:
    explicit TimeValue(int32_t seconds = 0) : TimeRefValue(&cell, false) { cell = seconds; }
};

// Code 12: signed 64-bit.
class Int64Value final : private InlineStorage<int64_t>, public ScalarValueOf<int64_t> {
public:
    explicit Int64Value(int64_t value = 0) : ScalarValueOf(&cell) { cell = value; }

    DataObject* Clone() override;
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kInt64Type; }
    bool GetBoolean(int32_t) override { return Value() != 0; }
    int16_t GetShort(int32_t) override { return Low16(Value()); }
    int32_t GetLong(int32_t) override { return Low32(Value()); }
    int64_t GetLong64(int32_t) override { return Value(); }
    int32_t GetTime(int32_t) override { return Low32(Value()); }
    double GetReal(int32_t) override { return double(Value()); }
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { Store(value); }
    void SetShort(int16_t value, int32_t) override { Store(value); }
    void SetLong(int32_t value, int32_t) override { Store(value); }
    void SetLong64(int64_t value, int32_t) override { Store(value); }
    void SetTime(int32_t value, int32_t) override { Store(value); }
    void SetReal(double value, int32_t) override { Store(TruncateReal(value)); }
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromString(StringObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
};
