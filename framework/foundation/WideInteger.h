// Multi-precision integers: WideInteger and its classes, and Decimal.
//
// A WideInteger is a two's-complement integer in a byte buffer of a fixed
// size (at most 16 bytes), least significant byte first, behind the
// DataValue storage pointer. Arithmetic wraps modulo 2^(8 x size); a result
// has the larger of its operands' sizes, and a shorter operand is read
// sign-extended. Division rounds toward zero; a zero divisor gives all one
// bits before the sign is applied.
//
// WideIntegerValue (16 bytes) is the value of type code 4; WideInteger16 and
// WideInteger12 are the same value over 16 and 12 bytes, used as
// temporaries. Decimal (type code 11) is a fixed-point number kept as its
// value times 10^4 in a WideInteger12: every setter and getter uses that
// one scale, and its text has at most four decimals.
#pragma once

#include "framework/foundation/DataObject.h"

class WideInteger : public DataValue {
public:
    WideInteger(uint8_t* bytes, int32_t size) : DataValue(bytes), size_(size) {}

    int32_t GetSize() const { return size_; }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(storage_); }
    bool IsNegative() const { return (Bytes()[size_ - 1] & 0x80) != 0; }
    bool IsZero() const;
    // Byte i of the value read sign-extended beyond the size.
    uint8_t ByteAt(int32_t i) const;

    // --- Arithmetic: new wide integers that belong to the caller ---
    static WideInteger* Add(const WideInteger& a, const WideInteger& b);
    static WideInteger* Subtract(const WideInteger& a, const WideInteger& b);
    static WideInteger* Multiply(const WideInteger& a, const WideInteger& b);
    static WideInteger* Divide(const WideInteger& a, const WideInteger& b);
    static WideInteger* Negated(const WideInteger& a);
    static WideInteger* ShiftedLeft(const WideInteger& a, int32_t bits);
    // In place.
    void Negate();
    void ShiftLeftOne();
    // Shifts low left by one bit and high by one bit, low's top bit entering high.
    static void ShiftLeftPair(WideInteger& high, WideInteger& low);
    void AddTo(const WideInteger& b);
    void SubtractFrom(const WideInteger& b);
    void MultiplyBy(const WideInteger& b);
    void DivideBy(const WideInteger& b);
    bool Equals(const WideInteger& b) const;
    bool IsGreater(const WideInteger& b) const;
    bool IsLess(const WideInteger& b) const;
    // The source's value in this value's size.
    void CopyValue(const WideInteger& source);
    uint32_t GetLow32() const;
    uint64_t GetLow64() const;
    void SetUnsignedLong(uint32_t value);
    void SetUnsigned64(uint64_t value);

    // --- DataObject operations ---
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kWideIntegerType; }
    void Clear() override { SetLong(0, -1); }
    bool GetBoolean(int32_t) override { return GetLow32() != 0; }
    int16_t GetShort(int32_t) override { return int16_t(GetLow32()); }
    int32_t GetLong(int32_t) override { return int32_t(GetLow32()); }
    int64_t GetLong64(int32_t) override { return int64_t(GetLow64()); }
    int32_t GetTime(int32_t) override { return int32_t(GetLow32()); }
    double GetReal(int32_t) override;
    void AssignTo(DataObject* target, int32_t) override;
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { SetLong(value, -1); }
    void SetShort(int16_t value, int32_t) override { SetLong(value, -1); }
    void SetLong(int32_t value, int32_t) override { SetLong64(value, -1); }
    void SetLong64(int64_t value, int32_t) override;
    void SetTime(int32_t value, int32_t) override { SetLong(value, -1); }
    // The real truncated toward zero, wrapping as the arithmetic does; a
    // NaN or an infinity gives 0.
    void SetReal(double value, int32_t) override;
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t index) override { ConvertFrom(source, index); }
    // Read as strings read integers: "-" while the value is 0 makes it
    // negative, the decimal separator ends the reading, other characters are
    // skipped.
    void SetFromString(StringObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
    const uint8_t* Unflatten(const uint8_t* source, int32_t) override;
    uint8_t* Flatten(uint8_t* destination, int32_t) override;
    int32_t GetFlatSize() override { return size_; }

    // The decimal digits (and a leading "-") as a zero-terminated text.
    void FormatDecimal(char* text, int32_t size) const;

protected:
    // A new zero wide integer of the size (12 or 16 bytes).
    static WideInteger* NewOfSize(int32_t size);

    int32_t size_;
};

template <int N> struct WideIntegerBytes {
    uint8_t bytes[N] = {};
};

class WideIntegerValue final : private WideIntegerBytes<16>, public WideInteger {
public:
    WideIntegerValue() : WideInteger(bytes, 16) {}
    WideIntegerValue(const WideIntegerValue& other);
    DataObject* Clone() override { return new WideIntegerValue(*this); }
};

class WideInteger16 final : private WideIntegerBytes<16>, public WideInteger {
public:
    WideInteger16() : WideInteger(bytes, 16) {}
    explicit WideInteger16(int64_t value) : WideInteger16() { SetLong64(value, -1); }
    WideInteger16(const WideInteger16& other);
    DataObject* Clone() override { return new WideInteger16(*this); }
};

class WideInteger12 final : private WideIntegerBytes<12>, public WideInteger {
public:
    WideInteger12() : WideInteger(bytes, 12) {}
    explicit WideInteger12(int32_t value) : WideInteger12() { SetLong(value, -1); }
    explicit WideInteger12(int64_t value) : WideInteger12() { SetLong64(value, -1); }
    WideInteger12(const WideInteger& other) : WideInteger12() { CopyValue(other); }
    WideInteger12(const WideInteger12& other) : WideInteger12() { CopyValue(other); }
    DataObject* Clone() override { return new WideInteger12(*this); }
};

class Decimal final : public DataValue {
public:
    static constexpr int64_t kScale = 10000;

    Decimal() : DataValue(nullptr) { storage_ = &value_; }
    Decimal(const Decimal& other);
    const WideInteger12& Scaled() const { return value_; }

    DataObject* Clone() override { return new Decimal(*this); }
    bool IsValue() override { return true; }
    bool IsNumber() override { return true; }
    int32_t GetTypeCode() override { return kDecimalType; }
    void Clear() override { SetLong(0, -1); }
    bool GetBoolean(int32_t) override;
    int16_t GetShort(int32_t) override { return Low16(GetLong64(-1)); }
    int32_t GetLong(int32_t) override { return Low32(GetLong64(-1)); }
    // The whole part, truncated toward zero.
    int64_t GetLong64(int32_t) override;
    int32_t GetTime(int32_t) override { return GetLong(-1); }
    double GetReal(int32_t) override;
    void AssignTo(DataObject* target, int32_t) override { target->SetReal(GetReal(-1), -1); }
    void GetText(StringObject* out, StringObject* format, int32_t) override;
    void AssignNativeTo(DataObject* target, int32_t index) override { AssignTo(target, index); }
    void SetBoolean(uint8_t value, int32_t) override { SetLong(value, -1); }
    void SetShort(int16_t value, int32_t) override { SetLong(value, -1); }
    void SetLong(int32_t value, int32_t) override { SetLong64(value, -1); }
    void SetLong64(int64_t value, int32_t) override;
    void SetTime(int32_t value, int32_t) override { SetLong(value, -1); }
    // Rounded to four decimals.
    void SetReal(double value, int32_t) override;
    void ConvertFrom(DataObject* source, int32_t) override;
    void SetFromValue(DataObject* source, int32_t index) override { ConvertFrom(source, index); }
    // Digits, the decimal separator and at most four decimals; "-" while
    // the value is 0 makes it negative; other characters are skipped.
    void SetFromString(StringObject* source, int32_t) override;
    int32_t Compare(DataObject* other, int32_t flags, int32_t) override;
    const uint8_t* Unflatten(const uint8_t* source, int32_t index) override;
    uint8_t* Flatten(uint8_t* destination, int32_t index) override;
    int32_t GetFlatSize() override { return 12; }

private:
    WideInteger12 value_;
};
