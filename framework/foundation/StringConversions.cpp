// The text forms of numbers, dates and times that strings write and read.
//
// Every reader and writer takes its separators, designators, date order and
// century from the system environment. Digits are assembled right to left in
// a length-prefixed work buffer before they are appended; real numbers go
// through the C library's formatted printing.
#include "framework/foundation/Collation.h"
#include "framework/foundation/DateValue.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The position of each character equals its digit value, which both directions rely on: the
// writers index the table with a nibble, and ParseHex finds a character in it and takes the offset
// as the value.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A length-prefixed buffer filled from its end.
struct DigitBuffer {
    // Byte 0 is kept for the length, so the text can hold at most 255 characters, the largest
    // count one length byte can express.
    uint8_t bytes[256];
    // Index of the leftmost character stored so far; 256 means empty, and 256 - start is the
    // length.
    int32_t start = 256;

    void Put(uint8_t ch) {
        // Stops at index 1 to leave the length byte free; characters beyond that are dropped.
        if (start > 1) bytes[--start] = ch;
    }
    // The text as a length-prefixed string (moved to the front of the buffer).
    const uint8_t* Pascal() {
        // Call this last: start is not moved along with the text. The pointer returned lies inside
        // this object, so it is valid only as long as the buffer lives.
        int32_t n = 256 - start;
        // Source and destination can overlap when the text is long, hence memmove.
        std::memmove(bytes + 1, bytes + start, size_t(n));
        bytes[0] = uint8_t(n);
        return bytes;
    }
};

// The digits of an unsigned magnitude (format 0 without the sign, 16-21),
// for a value of `bits` bits. False for an unknown format.
bool FormatUnsigned(uint64_t value, bool negative, int32_t format, int32_t bits,
                    DigitBuffer* out) {
    // The buffer fills from its end, so each case puts the rightmost character first.
    switch (format) {
    case 0:
        // The test comes after the body so that 0 still yields one digit.
        do {
            out->Put(uint8_t('0' + value % 10));
            value /= 10;
        } while (value != 0);
        // Put last, which places the sign in front of the digits.
        if (negative) out->Put('-');
        return true;
    case 16:
        // The low 32 bits as four raw characters, most significant byte first: 0x41424344 gives
        // "ABCD".
        for (int shift = 0; shift < 32; shift += 8) out->Put(uint8_t(value >> shift));
        return true;
    case 17:
        // Hexadecimal without leading zeros; a value of 0 puts no characters.
        while (value != 0) {
            out->Put(uint8_t(kHexDigits[value & 15]));
            value >>= 4;
        }
        return true;
    case 18:
    case 19:
    case 20:
    case 21: {
        // Formats 18 to 21 have a fixed width of 2, 4, 8 or 16 digits. Short values are padded
        // with zeros and higher digits are cut: 0x1234 gives "34" in format 18 and "00001234" in
        // format 20.
        int digits = 2 << (format - 18);
        if (bits == 32) value &= 0xFFFFFFFFu;
        for (int i = 0; i < digits; ++i) {
            out->Put(uint8_t(kHexDigits[value & 15]));
            value >>= 4;
        }
        return true;
    }
    default: return false;
    }
}

SystemEnvironment& Environment() { return *GetSystemEnvironment(); }

// The characters of a string as ANSI text of at most max characters.
void AnsiTextOf(StringObject* string, char* buffer, int32_t max) {
    // Passes max + 1, so the caller's buffer must have room for max characters and the terminator.
    string->GetCString(buffer, max + 1, kAnsiKind);
}

bool IsAnsiChar(uint8_t byte, char16_t ch) {
    // A separator of 0 matches nothing. The byte is converted before comparing because a separator
    // outside ASCII has a different code in ANSI than in Unicode.
    return ch != 0 && CurrentCollation().AnsiCharToUnicode(byte) == ch;
}

} // namespace

// --- Numbers to text ---

void StringObject::AppendNumber(int32_t value, int32_t format) {
    if (format >= 1 && format <= 3) return AppendRealLocal(double(value), format, -1);
    DigitBuffer digits;
    // Only decimal output carries a sign; the other digit formats show the 32-bit pattern, so -1
    // in format 17 becomes "FFFFFFFF". The magnitude is negated as an unsigned 64-bit number,
    // which makes the smallest value, -2147483648, come out right. An unknown format appends
    // nothing.
    bool negative = value < 0 && format == 0;
    uint64_t magnitude = format == 0 ? (negative ? 0 - uint64_t(int64_t(value)) : uint64_t(value))
                                     : uint64_t(uint32_t(value));
    if (FormatUnsigned(magnitude, negative, format, 32, &digits))
        AppendPascalOfKind(digits.Pascal(), kAnsiKind);
}

// The text is handed on as kMacKind, where AppendNumber uses kAnsiKind. Format 16 is the one
// format here that can emit bytes outside ASCII.
void StringObject::AppendUnsigned(uint32_t value, int32_t format) {
    if (format >= 1 && format <= 3) return AppendRealLocal(double(value), format, -1);
    DigitBuffer digits;
    if (FormatUnsigned(value, false, format, 32, &digits))
        AppendPascalOfKind(digits.Pascal(), kMacKind);
}

void StringObject::AppendNumber64(int64_t value, int32_t format) {
    if (format >= 1 && format <= 3) return AppendRealLocal(double(value), format, -1);
    DigitBuffer digits;
    bool negative = value < 0 && format == 0;
    // Negating after the conversion to unsigned is defined even for the smallest 64-bit value,
    // whose magnitude does not fit in int64_t.
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    if (FormatUnsigned(magnitude, negative, format, 64, &digits))
        AppendPascalOfKind(digits.Pascal(), kAnsiKind);
}

void StringObject::AppendUnsigned64(uint64_t value, int32_t format) {
    if (format >= 1 && format <= 3) return AppendRealLocal(double(value), format, -1);
    DigitBuffer digits;
    if (FormatUnsigned(value, false, format, 64, &digits))
        AppendPascalOfKind(digits.Pascal(), kMacKind);
}

void StringObject::AppendReal(double value, int32_t format, char16_t decimal, int32_t digits) {
    // NaN and infinity are dealt with before the conversions to integers and the search for a
    // decimal point below, neither of which suits them.
    if (format >= 0 && format <= 3) {
        if (std::isnan(value)) return AppendTextOfKind("NaN", kAnsiKind);
        if (std::isinf(value)) {
            AppendCharOfKind(value > 0 ? '+' : '-', kAnsiKind);
            return AppendUnicodeChar(u'\u221E');
        }
    }
    if (format == 0) {
        // Converting a double outside the 32-bit range to int32_t is undefined, so such values
        // take the 64-bit path. Inside the range the cast drops the fraction: 3.99 gives "3" and
        // -3.99 gives "-3".
        if (value < -2147483648.0 || value > 2147483647.0)
            return AppendNumber64(TruncateReal(value), 0);
        return AppendNumber(int32_t(value), 0);
    }
    // The bit-pattern formats work on the low 32 bits of the truncated value.
    if (format >= 16 && format <= 21) return AppendNumber(Low32(TruncateReal(value)), format);
    if (format < 1 || format > 3) return;

    // The work area: a text that does not fit (a fixed-point form of a huge
    // magnitude) is printed in the exponent form instead, never cut or overrun.
    int precision = digits < 0 ? 14 : digits;
    char text[240];
    int n;
    // Format 1 is fixed-point with digits as the decimals, format 3 the shorter general form with
    // digits as significant digits. Format 2 ignores digits and prints the six decimals that %E
    // defaults to.
    if (format == 1) n = std::snprintf(text, sizeof text, "%.*f", precision, value);
    else if (format == 2) n = std::snprintf(text, sizeof text, "%E", value);
    else n = std::snprintf(text, sizeof text, "%.*G", precision, value);
    // snprintf answers the length it needed, so a result of 240 or more means the text was cut.
    // 1e300 in format 1 needs over 300 characters and is reprinted as "1.00000000000000E+300".
    if (n < 0 || n >= int(sizeof text)) {
        // With the precision held to 200, the sign, leading digit, point and exponent still fit in
        // the 240 bytes.
        n = std::snprintf(text, sizeof text, "%.*E", precision > 200 ? 200 : precision, value);
        if (n < 0 || n >= int(sizeof text)) n = std::snprintf(text, sizeof text, "%E", value);
    }
    // The separator is a UTF-16 character and may have no place in the char buffer, so the text is
    // split at the point and appended in three pieces: 1234.5 with a comma goes out as "1234", ","
    // and "5". Text without a point is appended whole.
    char* point = std::strchr(text, '.');
    if (point == nullptr || decimal == u'.') return AppendTextOfKind(text, kAnsiKind);
    *point = 0;
    AppendTextOfKind(text, kAnsiKind);
    AppendUnicodeChar(decimal);
    AppendTextOfKind(point + 1, kAnsiKind);
}

void StringObject::AppendRealLocal(double value, int32_t format, int32_t digits) {
    AppendReal(value, format, Environment().GetDecimalSeparator(), digits);
}

void StringObject::SetFromNumber(int32_t value, int32_t format) {
    // The append methods add to what is there, so the old text must go first. The other SetFrom
    // methods for numbers follow the same sequence.
    SetEmpty(false);
    AppendNumber(value, format);
    SetState(0, -1);
}

void StringObject::SetFromUnsigned(uint32_t value, int32_t format) {
    SetEmpty(false);
    AppendUnsigned(value, format);
    SetState(0, -1);
}

void StringObject::SetFromNumber64(int64_t value, int32_t format) {
    SetEmpty(false);
    AppendNumber64(value, format);
    SetState(0, -1);
}

void StringObject::SetFromReal(double value, int32_t format, int32_t digits) {
    SetEmpty(false);
    AppendRealLocal(value, format, digits);
    SetState(0, -1);
}

// --- Text to numbers ---

namespace {

// The integer reading: "-" while the value is still 0 makes it negative, the
// decimal separator ends it, digits accumulate (wrapping), the rest is skipped.
uint64_t ReadInteger(StringObject* string, bool* negative) {
    char text[80];
    // Only the first 79 characters take part in the reading.
    AnsiTextOf(string, text, 79);
    char16_t decimal = Environment().GetDecimalSeparator();
    uint64_t value = 0;
    *negative = false;
    for (const char* p = text; *p; ++p) {
        auto byte = uint8_t(*p);
        // With "." as the decimal separator, "-1,234.56" gives 1234 and negative: the comma is
        // skipped and the point ends the reading. A minus after a nonzero digit is skipped like
        // other characters.
        if (byte == '-' && value == 0) *negative = true;
        else if (IsAnsiChar(byte, decimal)) break;
        else if (byte >= '0' && byte <= '9') value = value * 10 + uint64_t(byte - '0');
    }
    return value;
}

} // namespace

int32_t StringObject::ParseLong() {
    bool negative;
    // Keeps the low 32 bits, so "4294967297" reads as 1. The sign is applied in unsigned
    // arithmetic, where negation cannot overflow.
    auto value = uint32_t(ReadInteger(this, &negative));
    return int32_t(negative ? 0 - value : value);
}

int64_t StringObject::ParseLong64() {
    bool negative;
    uint64_t value = ReadInteger(this, &negative);
    return int64_t(negative ? 0 - value : value);
}

double StringObject::ParseReal(char16_t decimal) {
    char text[80];
    AnsiTextOf(this, text, 79);
    // The digits after the separator gather as a whole number next to their power of ten and are
    // divided once at the end: "-12.345" gives whole 12, fraction 345 and scale 1000, hence
    // -12.345.
    double whole = 0, fraction = 0, scale = 1;
    bool negative = false, afterPoint = false, anyDigit = false;
    for (const char* p = text; *p; ++p) {
        auto byte = uint8_t(*p);
        if (byte >= '0' && byte <= '9') {
            anyDigit = true;
            if (afterPoint) {
                fraction = fraction * 10 + (byte - '0');
                scale *= 10;
            } else {
                whole = whole * 10 + (byte - '0');
            }
        } else if (byte == '-' && !anyDigit) {
            // A minus counts only before the first digit; later ones are skipped, as are grouping
            // separators and a second decimal separator.
            negative = true;
        } else if (!afterPoint && IsAnsiChar(byte, decimal)) {
            afterPoint = true;
        }
    }
    double value = whole + fraction / scale;
    return negative ? -value : value;
}

uint32_t StringObject::ParseHex() {
    // Case is folded here directly: only ASCII letters are hexadecimal digits.
    char text[256];
    AnsiTextOf(this, text, 255);
    uint32_t value = 0;
    for (const char* p = text; *p; ++p) {
        char ch = *p >= 'a' && *p <= 'f' ? char(*p - 'a' + 'A') : *p;
        // Characters that are not hexadecimal digits are skipped, so "0x1F" reads as 0, 1, F,
        // which is 31. Beyond eight digits the earlier ones are shifted out and the last eight
        // remain.
        const char* digit = std::strchr(kHexDigits, ch);
        if (digit != nullptr) value = value * 16 + uint32_t(digit - kHexDigits);
    }
    return value;
}

uint32_t StringObject::GetFourCharCode() {
    // Zeroed first, so places that CopyCharacters does not fill count as 0. The first character
    // becomes the most significant byte: "ABCD" gives 0x41424344.
    uint8_t bytes[4] = {0, 0, 0, 0};
    CopyCharacters(bytes, 4, kAnsiKind);
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// --- Times and dates ---

namespace {

// Whether the text (UTF-16, length n) ends with the designator, case ignored.
bool EndsWithDesignator(const char16_t* text, int32_t n, StringObject* designator) {
    char16_t chars[16];
    designator->GetUnicodeText(chars, 16);
    int32_t m = designator->GetLength();
    // An empty designator would match the end of every text, and one longer than the text would
    // make the comparison start before it.
    if (m == 0 || m > n) return false;
    return CurrentCollation().CompareUnicodeChars(text + n - m, m, chars, m, 0) == 0;
}

} // namespace

int32_t StringObject::ParseTime() {
    char16_t text[256];
    GetUnicodeText(text, 256);
    int32_t n = 0;
    while (text[n]) ++n;

    SystemEnvironment& environment = Environment();
    bool am = false, pm = false;
    // A matched designator is removed by shortening n; the text itself stays unchanged.
    if (EndsWithDesignator(text, n, environment.GetAMDesignator())) {
        am = true;
        n -= environment.GetAMDesignator()->GetLength();
    } else if (EndsWithDesignator(text, n, environment.GetPMDesignator())) {
        pm = true;
        n -= environment.GetPMDesignator()->GetLength();
    }
    // Blanks between the time and its designator are removed here because the digit loop refuses
    // them.
    if (am || pm)
        while (n > 0 && text[n - 1] == u' ') --n;

    char16_t separator = environment.GetTimeSeparator();
    int64_t parts[3] = {0, 0, 0};
    int32_t part = 0, i = 0;
    bool negative = false;
    if (n > 0 && text[0] == u'-') {
        negative = true;
        i = 1;
    }
    for (; i < n; ++i) {
        char16_t ch = text[i];
        if (ch >= u'0' && ch <= u'9') {
            parts[part] = parts[part] * 10 + (ch - u'0');
            // Clamping after each digit keeps the next multiplication by ten well within 64 bits,
            // however many digits follow.
            if (parts[part] > INT32_MAX) parts[part] = INT32_MAX;
        } else if (ch == separator && part < 2) {
            ++part;
        } else {
            return kInvalidTime;
        }
    }
    // A bare number is not a time: "12" is refused, while "12 PM" and "12:00" are accepted.
    if (part == 0 && !am && !pm) return kInvalidTime;
    // Hours have no such limit, so durations can be read: "100:00" gives 360000 seconds.
    if (parts[1] > 59 || parts[2] > 59) return kInvalidTime;
    // Twelve o'clock: 12 AM is midnight and 12 PM noon; other hours follow
    // the designator (PM adds twelve hours).
    int64_t hours = parts[0];
    // "12:30 AM" gives 0 hours and 1800 seconds; "1:05 PM" gives 13 hours and 47100 seconds.
    if (am && hours == 12) hours = 0;
    else if (pm && hours != 12) hours += 12;
    int64_t seconds = hours * 3600 + parts[1] * 60 + parts[2];
    return Low32(negative ? -seconds : seconds);
}

void StringObject::ParseDate(DateTriple* date) {
    *date = DateTriple{0, 0, 0};
    char16_t text[256];
    GetUnicodeText(text, 256);
    SystemEnvironment& environment = Environment();
    char16_t separator = environment.GetDateSeparator();

    // The numbers are gathered in the order written; which is the day, month or year is settled
    // afterwards from the environment's date order.
    int32_t numbers[3] = {0, 0, 0};
    bool seen[3] = {false, false, false};
    int32_t count = 0;
    for (int32_t i = 0; text[i]; ++i) {
        char16_t ch = text[i];
        if (ch >= u'0' && ch <= u'9') {
            seen[count] = true;
            // Accumulation stops once a number has six significant digits, so it cannot overflow.
            if (numbers[count] < 100000) numbers[count] = numbers[count] * 10 + (ch - u'0');
        } else if (ch == separator && i > 0 && count < 2) {
            ++count;
        } else {
            return;
        }
    }
    // All three numbers must have at least one digit, so "1//2020" is refused.
    if (count < 2 || !seen[0] || !seen[1] || !seen[2]) return;

    int32_t day, month, year;
    // "3/4/2021" is March 4 under order 0 and April 3 under order 1.
    switch (environment.GetDateOrder()) {
    case 0: month = numbers[0], day = numbers[1], year = numbers[2]; break;
    case 1: day = numbers[0], month = numbers[1], year = numbers[2]; break;
    case 2: year = numbers[0], month = numbers[1], day = numbers[2]; break;
    case 3: month = numbers[0], year = numbers[1], day = numbers[2]; break;
    case 4: day = numbers[0], year = numbers[1], month = numbers[2]; break;
    case 5: year = numbers[0], day = numbers[1], month = numbers[2]; break;
    default: return;
    }
    if (year >= 0 && year <= 99) {
        // The century value is the first year of a hundred-year window. With 1950, year 50 becomes
        // 1950, while 49 first becomes 1949 and then, being below 50, 2049. A value of 0 places
        // the year in the current century instead.
        int32_t century = environment.GetCenturyValue();
        if (century != 0) {
            year += century / 100 * 100;
            if (year % 100 < century % 100) year += 100;
        } else {
            DateValue today;
            today.SetToday();
            year += today.Get().year / 100 * 100;
        }
    }
    // A zero day or month is refused, so callers can recognise a failed parse by a zero in those
    // fields.
    if (day < 1 || month < 1 || year < 0) return;
    *date = DateTriple{Low16(day), Low16(month), Low16(year)};
}

// Tries number, time, boolean and date in that order, and the first reading that fits wins. With
// clone false and no fit, the answer is this string itself rather than a new object, so a caller
// must tell the two apart before disposing of the result.
DataObject* StringObject::ParseToValue(bool clone) {
    char16_t text[256];
    GetUnicodeText(text, 256);
    SystemEnvironment& environment = Environment();
    bool numeric = true, hasDecimal = false;
    int32_t n = 0;
    for (; text[n]; ++n) {
        char16_t ch = text[n];
        // A sign is accepted only as the first character; thousands separators and a single
        // decimal separator are accepted after it.
        if ((ch >= u'0' && ch <= u'9') || (n == 0 && (ch == u'+' || ch == u'-'))) continue;
        if (n > 0 && ch == environment.GetThousandsSeparator()) continue;
        if (n > 0 && !hasDecimal && ch == environment.GetDecimalSeparator()) {
            hasDecimal = true;
            continue;
        }
        numeric = false;
        break;
    }
    if (numeric) {
        while (text[n]) ++n;
        // Up to eight characters, signs and separators included, cannot exceed 99999999 and so fit
        // in 32 bits. Longer text and text with a decimal separator become a real.
        DataObject* value = hasDecimal || n > 8 ? static_cast<DataObject*>(new RealValue)
                                                : static_cast<DataObject*>(new FourByteValue);
        value->SetFromString(this, -1);
        return value;
    }
    int32_t seconds = ParseTime();
    if (seconds != kInvalidTime) return new TimeValue(seconds);
    for (int truth = 1; truth >= 0; --truth) {
        UnicodeString15 boolean;
        environment.GetBooleanText(&boolean, truth != 0);
        if (CompareString(&boolean, 0) == 0) return new BooleanValue(uint8_t(truth));
    }
    DateTriple date;
    ParseDate(&date);
    if (date.day > 0 && date.month > 0 && date.year >= 0) return new DateValue(date);
    return clone ? Clone() : this;
}

void StringObject::SetFromDate(const DateTriple& date, int32_t format) {
    uint8_t text[256];
    // The engine service receives the date as an array in the order day, month, year.
    int16_t fields[3] = {date.day, date.month, date.year};
    text[0] = 0;
    // Without the service the text keeps its zero length, and the string is set to empty text.
    if (GetEngineServices().DateToText) GetEngineServices().DateToText(fields, text, format);
    SetFromPascal(text);
}

void StringObject::SetFromDateValue(DataObject* date, int32_t format) {
    DateTriple triple;
    date->GetDate(&triple, -1);
    SetFromDate(triple, format);
}

void StringObject::SetFromSeconds(int32_t seconds, int32_t format) {
    uint8_t text[256];
    text[0] = 0;
    if (GetEngineServices().SecondsToTimeText) GetEngineServices().SecondsToTimeText(seconds, text, format);
    SetFromPascal(text);
}

void StringObject::SetFromTimeValue(DataObject* time, int32_t format) {
    SetFromSeconds(time->GetTime(-1), format);
}

// --- The readings and writings of strings as typed values ---

bool StringObject::GetBoolean(int32_t) {
    // Only the environment's text for true reads as true; everything else, including "1", is
    // false.
    UnicodeString15 text;
    Environment().GetBooleanText(&text, true);
    return CompareString(&text, 0) == 0;
}

int16_t StringObject::GetShort(int32_t) { return Low16(ParseLong()); }
int32_t StringObject::GetLong(int32_t) { return ParseLong(); }
int64_t StringObject::GetLong64(int32_t) { return ParseLong64(); }
int32_t StringObject::GetTime(int32_t) { return ParseTime(); }
double StringObject::GetReal(int32_t) { return ParseReal(Environment().GetDecimalSeparator()); }
void StringObject::GetDate(DateTriple* date, int32_t) { ParseDate(date); }

void StringObject::SetBoolean(uint8_t value, int32_t) {
    Environment().GetBooleanText(this, value != 0);
}

void StringObject::SetShort(int16_t value, int32_t) { SetFromNumber(value, 0); }
void StringObject::SetLong(int32_t value, int32_t) { SetFromNumber(value, 0); }
void StringObject::SetLong64(int64_t value, int32_t) { SetFromNumber64(value, 0); }
// Format 3 with the default of 14 significant digits: 0.1 is written as "0.1" with a point
// separator, and 1e20 as "1E+20".
void StringObject::SetReal(double value, int32_t) { SetFromReal(value, 3, -1); }

void StringObject::SetTime(int32_t seconds, int32_t) {
    Clear();
    SetFromSeconds(seconds, 0);
}

void StringObject::SetDate(const DateTriple& date, int32_t) {
    Clear();
    SetFromDate(date, 0);
}
