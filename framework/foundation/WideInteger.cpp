/*
 * Does arithmetic on signed integers wider than 64 bits, kept as two's complement bytes with the
 * least significant first, and builds a fixed-point number with four decimals on top. Operations
 * copy their operands into Digits, sign-extended or cut to a common size, work there, and store
 * the bytes back, so an operand may also be the target. The static forms answer a new object of
 * the larger operand's size, while the in-place forms keep their own size. Carries out of the top
 * byte are dropped, so overflow wraps. Decimal holds its value multiplied by kScale and leaves the
 * byte work to WideInteger.
 */
#include "framework/foundation/WideInteger.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Capacity of every Digits buffer; a size above this would run past the array.
constexpr int32_t kMaxBytes = 16;

// A working copy of a value over n bytes, sign-extended.
struct Digits {
    uint8_t b[kMaxBytes] = {};
    int32_t n = 0;

    Digits(const WideInteger& value, int32_t size) : n(size) {
        for (int32_t i = 0; i < n; ++i) b[i] = value.ByteAt(i);
    }
    explicit Digits(int32_t size) : n(size) {}
    // The top bit of the most significant byte is the sign, so n must be at least 1.
    bool Negative() const { return (b[n - 1] & 0x80) != 0; }
    bool IsZero() const {
        for (int32_t i = 0; i < n; ++i)
            if (b[i]) return false;
        return true;
    }
    // Inverts the bytes and adds one. For 5 the low byte becomes FA + 1 = FB and the others FF,
    // which is -5. Zero stays zero, and the most negative value stays itself.
    void Negate() {
        unsigned carry = 1;
        for (int32_t i = 0; i < n; ++i) {
            unsigned sum = unsigned(uint8_t(~b[i])) + carry;
            b[i] = uint8_t(sum);
            carry = sum >> 8;
        }
    }
    // Subtraction adds the inverted bytes with a starting carry of 1, which is a + ~b + 1. The
    // cast to uint8_t matters: ~ works on int and would otherwise bring in set high bits. Both
    // sides must have the same n.
    void Add(const Digits& other, bool subtract) {
        int carry = subtract ? 1 : 0;
        for (int32_t i = 0; i < n; ++i) {
            int sum = b[i] + (subtract ? uint8_t(~other.b[i]) : other.b[i]) + carry;
            b[i] = uint8_t(sum);
            carry = sum >> 8;
        }
    }
    // The incoming bit enters at the bottom, and each byte's top bit is saved before the shift so
    // it can enter the next byte.
    void ShiftLeftOne(int incoming) {
        for (int32_t i = 0; i < n; ++i) {
            int top = b[i] >> 7;
            b[i] = uint8_t(b[i] << 1 | incoming);
            incoming = top;
        }
    }
    // Unsigned comparison of the bytes, most significant first.
    int CompareUnsigned(const Digits& other) const {
        for (int32_t i = n - 1; i >= 0; --i)
            if (b[i] != other.b[i]) return b[i] < other.b[i] ? -1 : 1;
        return 0;
    }
    // Divides the (non-negative) magnitude by a small divisor; answers the remainder.
    uint32_t DivideSmall(uint32_t divisor) {
        uint32_t remainder = 0;
        for (int32_t i = n - 1; i >= 0; --i) {
            uint32_t current = remainder << 8 | b[i];
            b[i] = uint8_t(current / divisor);
            remainder = current % divisor;
        }
        return remainder;
    }
    // Appends a digit when reading text: 25 with factor 10 and addend 6 gives 250 + 6 = 256, so
    // the low byte becomes 0 and 1 is carried into the next.
    void MultiplyAddSmall(uint32_t factor, uint32_t addend) {
        uint32_t carry = addend;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t product = b[i] * factor + carry;
            b[i] = uint8_t(product);
            carry = product >> 8;
        }
    }
    // The target must hold at least n bytes.
    void Store(WideInteger& target) const { std::memcpy(target.Bytes(), b, size_t(n)); }
};

int32_t Larger(const WideInteger& a, const WideInteger& b) {
    return a.GetSize() > b.GetSize() ? a.GetSize() : b.GetSize();
}

WideInteger* Result(const Digits& digits, WideInteger* target) {
    digits.Store(*target);
    return target;
}

// Signed comparison.
int CompareSigned(const Digits& a, const Digits& b) {
    // With equal signs the unsigned byte order is also the signed order: -1 is all FF and ranks
    // above -2, which ends in FE.
    if (a.Negative() != b.Negative()) return a.Negative() ? -1 : 1;
    return a.CompareUnsigned(b);
}

// Schoolbook multiplication that keeps the low a.n bytes. These are the same for signed and
// unsigned operands, so no sign handling is needed. b must have at least as many bytes as a.
Digits MultiplyDigits(const Digits& a, const Digits& b) {
    Digits product(a.n);
    for (int32_t i = 0; i < a.n; ++i) {
        unsigned carry = 0;
        for (int32_t j = 0; i + j < a.n; ++j) {
            // The largest sum is 255 + 255 * 255 + 255 = 65535, so the carry fits a byte.
            unsigned sum = product.b[i + j] + unsigned(a.b[i]) * b.b[j] + carry;
            product.b[i + j] = uint8_t(sum);
            carry = sum >> 8;
        }
    }
    return product;
}

// Divides the magnitudes and sets the sign afterwards, so the quotient is cut toward zero: -7 / 2
// gives -3. With a zero divisor every quotient bit is set, which gives -1, or 1 for a negative
// dividend.
Digits DivideDigits(Digits dividend, Digits divisor) {
    int32_t n = dividend.n;
    bool negativeDividend = dividend.Negative(), negativeDivisor = divisor.Negative();
    if (negativeDividend) dividend.Negate();
    if (negativeDivisor) divisor.Negate();
    // Both are magnitudes now (the most negative value is read unsigned).
    Digits quotient(n), remainder(n);
    // Binary long division: the dividend's top bit moves into the remainder, and where the divisor
    // fits it is subtracted and that quotient bit set. The remainder stays below a nonzero
    // divisor, which is at most half the range, so the shift loses no bit.
    for (int32_t bit = 8 * n - 1; bit >= 0; --bit) {
        int top = dividend.b[n - 1] >> 7;
        dividend.ShiftLeftOne(0);
        remainder.ShiftLeftOne(top);
        if (remainder.CompareUnsigned(divisor) >= 0) {
            remainder.Add(divisor, true);
            quotient.b[bit / 8] |= uint8_t(1 << (bit % 8));
        }
    }
    if (negativeDividend != negativeDivisor) quotient.Negate();
    return quotient;
}

} // namespace

bool WideInteger::IsZero() const {
    for (int32_t i = 0; i < size_; ++i)
        if (Bytes()[i] != 0) return false;
    return true;
}

// Bytes past the stored size repeat the sign, which lets values of different sizes be compared and
// combined.
uint8_t WideInteger::ByteAt(int32_t i) const {
    if (i < size_) return Bytes()[i];
    return IsNegative() ? 0xFF : 0;
}

// There are two sizes, so anything up to 12 bytes gets the 12-byte form. The caller receives a new
// object.
WideInteger* WideInteger::NewOfSize(int32_t size) {
    if (size > 12) return new WideInteger16;
    return new WideInteger12;
}

WideInteger* WideInteger::Add(const WideInteger& a, const WideInteger& b) {
    int32_t n = Larger(a, b);
    Digits x(a, n);
    x.Add(Digits(b, n), false);
    return Result(x, NewOfSize(n));
}

WideInteger* WideInteger::Subtract(const WideInteger& a, const WideInteger& b) {
    int32_t n = Larger(a, b);
    Digits x(a, n);
    x.Add(Digits(b, n), true);
    return Result(x, NewOfSize(n));
}

WideInteger* WideInteger::Multiply(const WideInteger& a, const WideInteger& b) {
    int32_t n = Larger(a, b);
    return Result(MultiplyDigits(Digits(a, n), Digits(b, n)), NewOfSize(n));
}

WideInteger* WideInteger::Divide(const WideInteger& a, const WideInteger& b) {
    int32_t n = Larger(a, b);
    return Result(DivideDigits(Digits(a, n), Digits(b, n)), NewOfSize(n));
}

WideInteger* WideInteger::Negated(const WideInteger& a) {
    Digits x(a, a.GetSize());
    x.Negate();
    return Result(x, NewOfSize(a.GetSize()));
}

WideInteger* WideInteger::ShiftedLeft(const WideInteger& a, int32_t bits) {
    Digits x(a, a.GetSize());
    // After 128 shifts no bit of the widest value is left, so the loop stops there. A negative
    // count leaves the value unchanged.
    for (int32_t i = 0; i < bits && i < 8 * kMaxBytes; ++i) x.ShiftLeftOne(0);
    return Result(x, NewOfSize(a.GetSize()));
}

void WideInteger::Negate() {
    Digits x(*this, size_);
    x.Negate();
    x.Store(*this);
}

void WideInteger::ShiftLeftOne() {
    Digits x(*this, size_);
    x.ShiftLeftOne(0);
    x.Store(*this);
}

void WideInteger::ShiftLeftPair(WideInteger& high, WideInteger& low) {
    // The top bit of low is taken before the shift, since it becomes the lowest bit of high.
    // Together the two act as one double-width number.
    int top = low.Bytes()[low.GetSize() - 1] >> 7;
    Digits l(low, low.GetSize()), h(high, high.GetSize());
    l.ShiftLeftOne(0);
    h.ShiftLeftOne(top);
    l.Store(low);
    h.Store(high);
}

// A wider b is cut to this object's size, and a narrower one is sign-extended.
void WideInteger::AddTo(const WideInteger& b) {
    Digits x(*this, size_);
    x.Add(Digits(b, size_), false);
    x.Store(*this);
}

// Computes this value minus b, not b minus this value.
void WideInteger::SubtractFrom(const WideInteger& b) {
    Digits x(*this, size_);
    x.Add(Digits(b, size_), true);
    x.Store(*this);
}

void WideInteger::MultiplyBy(const WideInteger& b) {
    MultiplyDigits(Digits(*this, size_), Digits(b, size_)).Store(*this);
}

void WideInteger::DivideBy(const WideInteger& b) {
    DivideDigits(Digits(*this, size_), Digits(b, size_)).Store(*this);
}

bool WideInteger::Equals(const WideInteger& b) const {
    int32_t n = Larger(*this, b);
    for (int32_t i = 0; i < n; ++i)
        if (ByteAt(i) != b.ByteAt(i)) return false;
    return true;
}

bool WideInteger::IsGreater(const WideInteger& b) const {
    int32_t n = Larger(*this, b);
    return CompareSigned(Digits(*this, n), Digits(b, n)) > 0;
}

bool WideInteger::IsLess(const WideInteger& b) const {
    int32_t n = Larger(*this, b);
    return CompareSigned(Digits(*this, n), Digits(b, n)) < 0;
}

// A narrower source is sign-extended; from a wider one the high bytes are dropped. The state is
// left to the caller.
void WideInteger::CopyValue(const WideInteger& source) {
    for (int32_t i = 0; i < size_; ++i) Bytes()[i] = source.ByteAt(i);
}

uint32_t WideInteger::GetLow32() const {
    uint32_t value = 0;
    for (int32_t i = 3; i >= 0; --i) value = value << 8 | ByteAt(i);
    return value;
}

uint64_t WideInteger::GetLow64() const {
    uint64_t value = 0;
    for (int32_t i = 7; i >= 0; --i) value = value << 8 | ByteAt(i);
    return value;
}

void WideInteger::SetUnsignedLong(uint32_t value) { SetUnsigned64(value); }

void WideInteger::SetUnsigned64(uint64_t value) {
    std::memset(Bytes(), 0, size_t(size_));
    for (int32_t i = 0; i < 8 && i < size_; ++i) Bytes()[i] = uint8_t(value >> (8 * i));
    state_ = 0;
}

void WideInteger::SetLong64(int64_t value, int32_t) {
    // The fill extends the sign through the bytes above the eight that the loop writes.
    std::memset(Bytes(), value < 0 ? 0xFF : 0, size_t(size_));
    for (int32_t i = 0; i < 8 && i < size_; ++i) Bytes()[i] = uint8_t(uint64_t(value) >> (8 * i));
    state_ = 0;
}

void WideInteger::SetReal(double value, int32_t) {
    // Numerically, byte by byte: dividing a double by 256 and taking the
    // remainder are exact, so every integer a double can hold comes out exact.
    std::memset(Bytes(), 0, size_t(size_));
    state_ = 0;
    // Infinities and NaN leave the value at zero, with the state already cleared.
    if (!std::isfinite(value)) return;
    bool negative = value < 0;
    // The fraction is cut off before the sign is applied, so -2.7 becomes -2. A magnitude too
    // large for size_ keeps its low bytes.
    double magnitude = std::trunc(std::fabs(value));
    for (int32_t i = 0; i < size_ && magnitude > 0; ++i) {
        Bytes()[i] = uint8_t(std::fmod(magnitude, 256.0));
        magnitude = std::floor(magnitude / 256.0);
    }
    if (negative) Negate();
}

// Builds the magnitude from the top byte down, so values needing more than a double's 53 bits are
// rounded. The most negative value survives Negate unchanged and is read correctly as unsigned.
double WideInteger::GetReal(int32_t) {
    Digits x(*this, size_);
    bool negative = x.Negative();
    if (negative) x.Negate();
    double value = 0;
    for (int32_t i = size_ - 1; i >= 0; --i) value = value * 256 + x.b[i];
    return negative ? -value : value;
}

// Digits come out lowest first, so the text is built backward from the end of work. Sixteen bytes
// need at most 39 digits, a sign and the zero, well within 64. size must be at least 1; a text
// that does not fit is cut.
void WideInteger::FormatDecimal(char* text, int32_t size) const {
    Digits x(*this, size_);
    bool negative = x.Negative();
    if (negative) x.Negate(); // the most negative value stays itself, read unsigned
    char work[64];
    int32_t start = 64;
    work[--start] = 0;
    // The loop runs at least once, so zero gives "0" and not an empty text.
    do {
        work[--start] = char('0' + x.DivideSmall(10));
    } while (!x.IsZero());
    if (negative) work[--start] = '-';
    std::strncpy(text, work + start, size_t(size));
    text[size - 1] = 0;
}

void WideInteger::GetText(StringObject* out, StringObject* format, int32_t) {
    char text[64];
    FormatDecimal(text, sizeof text);
    out->SetFromAnsiText(text);
    if (format != nullptr && format->GetLength() > 0) out->ApplyNumberFormat(format);
}

void WideInteger::AssignTo(DataObject* target, int32_t) {
    switch (target->GetTypeCode()) {
    case kWideIntegerType: static_cast<WideInteger*>(target)->CopyValue(*this); break;
    case kRealType:
    case kDecimalType: target->SetReal(GetReal(-1), -1); break;
    default: target->SetLong64(GetLong64(-1), -1); break;
    }
}

void WideInteger::ConvertFrom(DataObject* source, int32_t) {
    // A nonzero state is taken over and the bytes are left as they were.
    state_ = source->GetState(-1);
    if (state_ != 0) return;
    if (source->GetTypeCode() == kWideIntegerType)
        CopyValue(*static_cast<WideInteger*>(source));
    else
        source->AssignTo(this, -1);
}

void WideInteger::SetFromString(StringObject* source, int32_t) {
    state_ = source->GetState(-1);
    if (state_ != 0) return;
    char text[256];
    source->GetCString(text, sizeof text, kAnsiKind);
    char16_t decimal = GetSystemEnvironment()->GetDecimalSeparator();
    Digits x(size_);
    bool negative = false;
    // Stops at the decimal separator and skips other characters, such as spaces between groups:
    // with "." as separator, "-1 234.9" gives -1234. A minus counts only while the value is still
    // zero.
    for (const char* p = text; *p; ++p) {
        if (*p == '-' && x.IsZero()) negative = true;
        else if (char16_t(uint8_t(*p)) == decimal) break;
        else if (*p >= '0' && *p <= '9') x.MultiplyAddSmall(10, uint32_t(*p - '0'));
    }
    if (negative) x.Negate();
    x.Store(*this);
}

int32_t WideInteger::Compare(DataObject* other, int32_t, int32_t) {
    // The temporary has the widest size, so a 12-byte value on either side is sign-extended for
    // the comparison.
    WideInteger16 temporary;
    other->AssignTo(&temporary, -1);
    if (Equals(temporary)) return 0;
    return IsGreater(temporary) ? 1 : -1;
}

// Takes exactly size_ raw bytes, so the reader must have the same size as the object that Flatten
// wrote. The state is not part of those bytes and is cleared here.
const uint8_t* WideInteger::Unflatten(const uint8_t* source, int32_t) {
    std::memcpy(Bytes(), source, size_t(size_));
    state_ = 0;
    return source + size_;
}

uint8_t* WideInteger::Flatten(uint8_t* destination, int32_t) {
    std::memcpy(destination, Bytes(), size_t(size_));
    return destination + size_;
}

WideIntegerValue::WideIntegerValue(const WideIntegerValue& other)
    : WideIntegerBytes<16>(other), WideInteger(bytes, 16) {
    state_ = other.state_;
}

WideInteger16::WideInteger16(const WideInteger16& other)
    : WideIntegerBytes<16>(other), WideInteger(bytes, 16) {
    state_ = other.state_;
}

// --- Decimal ---

Decimal::Decimal(const Decimal& other) : DataValue(nullptr), value_(other.value_) {
    // storage_ has to point at this object's own value, not at the one inside other.
    storage_ = &value_;
    state_ = other.state_;
}

bool Decimal::GetBoolean(int32_t) { return !value_.IsZero(); }

// Divides a copy, so the value itself is unchanged. The fraction is cut toward zero: 2.5 gives 2
// and -2.5 gives -2.
int64_t Decimal::GetLong64(int32_t) {
    WideInteger12 scale{int64_t(kScale)};
    WideInteger12 whole(value_);
    whole.DivideBy(scale);
    return int64_t(whole.GetLow64());
}

double Decimal::GetReal(int32_t) { return value_.GetReal(-1) / double(kScale); }

void Decimal::SetLong64(int64_t value, int32_t) {
    value_.SetLong64(value, -1);
    value_.MultiplyBy(WideInteger12(int64_t(kScale)));
    state_ = 0;
}

void Decimal::SetReal(double value, int32_t) {
    // Rounds to the nearest stored step, halves away from zero; without this the cut in
    // WideInteger::SetReal would drop the last part.
    value_.SetReal(std::round(value * double(kScale)), -1);
    state_ = 0;
}

void Decimal::ConvertFrom(DataObject* source, int32_t) {
    state_ = source->GetState(-1);
    if (state_ != 0) return;
    if (source->GetTypeCode() == kDecimalType) {
        value_.CopyValue(static_cast<Decimal*>(source)->value_);
    } else {
        source->AssignTo(this, -1);
    }
}

void Decimal::SetFromString(StringObject* source, int32_t) {
    state_ = source->GetState(-1);
    if (state_ != 0) return;
    char text[256];
    source->GetCString(text, sizeof text, kAnsiKind);
    char16_t decimal = GetSystemEnvironment()->GetDecimalSeparator();
    WideInteger12 ten(int32_t(10));
    value_.SetLong(0, -1);
    bool negative = false, afterPoint = false;
    int32_t decimals = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '-' && value_.IsZero()) {
            negative = true;
        } else if (!afterPoint && char16_t(uint8_t(*p)) == decimal) {
            // A second separator fails the test above and is skipped like other characters that
            // are not digits.
            afterPoint = true;
        } else if (*p >= '0' && *p <= '9' && (!afterPoint || decimals < 4)) {
            value_.MultiplyBy(ten);
            value_.AddTo(WideInteger12(int32_t(*p - '0')));
            if (afterPoint) ++decimals;
        }
    }
    // Pads to four decimals: "12.3" has reached 123 with one decimal, and three more
    // multiplications make 123000.
    for (; decimals < 4; ++decimals) value_.MultiplyBy(ten);
    if (negative) value_.Negate();
}

void Decimal::GetText(StringObject* out, StringObject* format, int32_t) {
    WideInteger12 magnitude(value_);
    bool negative = magnitude.IsNegative();
    if (negative) magnitude.Negate();
    char digits[64];
    magnitude.FormatDecimal(digits, sizeof digits);
    // The last four digits are the decimals; trailing zeros are dropped.
    std::string text(digits);
    // Guarantees a digit before the four decimals. A stored -500 has the magnitude "500", padded
    // to "00500", which splits into "0" and "0500"; dropping the end zeros gives -0.05.
    if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
    std::string fraction = text.substr(text.size() - 4);
    text.resize(text.size() - 4);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out->SetEmpty(false);
    if (negative) out->AppendText("-", kAnsiKind);
    out->AppendText(text.c_str(), kAnsiKind);
    if (!fraction.empty()) {
        out->AppendUnicodeChar(GetSystemEnvironment()->GetDecimalSeparator());
        out->AppendText(fraction.c_str(), kAnsiKind);
    }
    out->SetState(0, -1);
    if (format != nullptr && format->GetLength() > 0) out->ApplyNumberFormat(format);
}

int32_t Decimal::Compare(DataObject* other, int32_t, int32_t) {
    Decimal temporary;
    // Another decimal has its scaled bytes copied directly, which avoids a conversion; other types
    // convert themselves into the temporary.
    if (other->GetTypeCode() == kDecimalType) temporary.value_.CopyValue(static_cast<Decimal*>(other)->value_);
    else other->AssignTo(&temporary, -1);
    if (value_.Equals(temporary.value_)) return 0;
    return value_.IsGreater(temporary.value_) ? 1 : -1;
}

const uint8_t* Decimal::Unflatten(const uint8_t* source, int32_t index) {
    state_ = 0;
    return value_.Unflatten(source, index);
}

uint8_t* Decimal::Flatten(uint8_t* destination, int32_t index) {
    return value_.Flatten(destination, index);
}
