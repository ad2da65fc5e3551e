// The language's functions on numbers, texts, dates and times, and the two
// settings that go with them (default century, real comparison level). They
// write the call's result straight from their parameter values and raise no
// errors of their own: a conversion that fails gives 0, an empty text or the
// empty date.
#include "engine/services/TextTables.h"
#include "engine/services/InternationalTables.h"
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"

#include "engine/services/EngineSettings.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MemoryChecks.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Resources.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The largest length a text value can state, since its length field is a signed 16-bit number.
// SetTextResult, ReplaceText and the sharp s step of ChangeCase all cut to it.
constexpr int32_t kTextLimit = 32767;

// Values are read and written by byte offset from their start, not from their payload. Going
// through memcpy keeps this valid where the offset is not aligned for T.
template <typename T> T Read(const void* v, int offset) {
    T x;
    std::memcpy(&x, static_cast<const uint8_t*>(v) + offset, sizeof x);
    return x;
}
template <typename T> void Write(void* v, int offset, T x) { std::memcpy(static_cast<uint8_t*>(v) + offset, &x, sizeof x); }

// A call without a result, like a missing parameter below, reads as undefined, so callers can
// compare types without a null test.
uint8_t ResultType(CommandCall* call) { return call->result ? call->result->type : uint8_t(kUndefinedValue); }
uint8_t ParameterType(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    return v ? v->type : uint8_t(kUndefinedValue);
}

// x made integral in the given direction; the direction is left at nearest.
double RoundIn(int16_t direction, double x) {
    TbxSetRound(direction);
    double y = TbxRoundToIntegral(x);
    TbxSetRound(kRoundToNearest);
    return y;
}

// The direction is set first because the conversion is given nothing but the number, so the
// rounding must not depend on what ran before.
int32_t NearestLong(double x) {
    TbxSetRound(kRoundToNearest);
    return RoundRealToLong(&x);
}

// A number result: a long result takes the real rounded to nearest, an
// eight-byte one its 64-bit conversion, anything else becomes a real.
void SetNumberResult(CommandCall* call, double x) {
    TypedValue* r = call->result;
    if (!r) return;
    // The type the result already holds chooses the form, so it must be set before the function
    // runs. 2.6 becomes 3 in a long result, but stays 2.6 in an undefined one, which turns into a
    // real.
    if (r->type == kLongValue) {
        Write<int32_t>(r, kValuePayload, NearestLong(x));
    } else if (r->type == kEightByteValue) {
        SetEightByteValue(r, RealToInt64(&x));
    } else {
        r->type = kRealValue;
        r->kind = 0;
        Write<double>(r, kValuePayload, x);
    }
}

// Unlike SetNumberResult, this replaces the result's type. ToTime and CurrentTime use it to mark a
// count of seconds as a time.
void SetTypedLongResult(CommandCall* call, uint8_t type, int32_t x) {
    TypedValue* r = call->result;
    if (!r) return;
    r->type = type;
    r->kind = 0;
    Write<int32_t>(r, kValuePayload, x);
}

// Day, month and year lie as 16-bit numbers at offsets 2, 4 and 6. DateParameter reads the same
// layout, so the two must change together.
void SetDateResult(CommandCall* call, const DateRecord& d) {
    TypedValue* r = call->result;
    if (!r) return;
    r->type = kDateValue;
    r->kind = 0;
    Write<int16_t>(r, 2, d.day);
    Write<int16_t>(r, 4, d.month);
    Write<int16_t>(r, 6, d.year);
}

// A missing parameter or one of another type gives 0 for day, month and year, which is why DayOf,
// MonthOf and YearOf answer 0 for it.
DateRecord DateParameter(CommandCall* call, int16_t n) {
    DateRecord d{};
    TypedValue* v = ValueParameter(call, n);
    if (v && v->type == kDateValue) {
        d.day = Read<int16_t>(v, 2);
        d.month = Read<int16_t>(v, 4);
        d.year = Read<int16_t>(v, 6);
    }
    return d;
}

// The characters of a text or string parameter (empty for other types).
std::string TextParameter(CommandCall* call, int16_t n) {
    Handle h = GetTextParameter(call, n);
    if (!h) return {};
    std::string s(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    // The handle is a copy that belongs to this function, so it is released once the string has
    // its own characters.
    TbxDisposeHandle(h);
    return s;
}

// The buffer needs room for limit + 1 bytes, and limit may not exceed 255 because the length is a
// single byte. Longer input is cut without notice; callers pass 80 for number texts and formats,
// and 3 for currency codes.
void ToPString(const std::string& s, uint8_t* out, size_t limit = 255) {
    size_t n = s.size() < limit ? s.size() : limit;
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, s.data(), n);
}

// A string result takes at most its width, any other result a text.
void SetTextResult(CommandCall* call, const uint8_t* bytes, int32_t length) {
    TypedValue* r = call->result;
    if (!r) return;
    if (length < 0) length = 0;
    if (length > kTextLimit) length = kTextLimit;
    if (r->type == kStringValue) {
        uint8_t text[256];
        // The cut to 255 protects the local buffer and the length byte; the narrower cut to the
        // result's own width is left to SetStringResult.
        text[0] = uint8_t(length < 255 ? length : 255);
        if (text[0]) std::memcpy(text + 1, bytes, text[0]);
        SetStringResult(call, text);
        return;
    }
    // The result's own block, made once at its size: what handing a block
    // of the bytes to SetTextResultFromHandle would leave, without its copy.
    Handle h = length > 0 ? TbxNewHandle(length) : 0;
    if (h) std::memcpy(TbxDeref(h), bytes, size_t(length));
    r->type = kTextValue;
    r->kind = 0;
    // When the block could not be made, the length is written as 0 beside an empty handle, so the
    // value never claims characters it does not hold.
    Write<int16_t>(r, kValuePayload, int16_t(h ? length : 0));
    Write<Handle>(r, kValueTextHandle, h);
}
void SetTextResult(CommandCall* call, const std::string& s) {
    SetTextResult(call, reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}
void SetPStringResult(CommandCall* call, const uint8_t* p) { SetTextResult(call, p + 1, p[0]); }

// The real written as text, cut before the decimal separator and read back:
// the integral part toward zero as the number text shows it.
double CutAtSeparator(double x) {
    uint8_t text[256];
    RealToPlainText(x, text);
    // The separator is the first character after the length byte of the international setting; a 0
    // there falls back to a point.
    uint8_t separator = GetTextTables().IntlDecimalPoint[1];
    int16_t at = FindCharInPString(separator ? separator : '.', text);
    // The position counts from 1, so shortening the length byte to one less drops the separator
    // and what follows. In "12.75" it is 3, the length becomes 2, and "12" is read back. Without a
    // separator the whole text is read.
    if (at > 0) text[0] = uint8_t(at - 1);
    double y = 0;
    TextToReal(text, &y);
    return y;
}

// Half away from zero, with the threshold as the language has always had
// it: a fraction of 0.4999999 already rounds up (so 0.49999995 gives 1).
double RoundHalfAway(double y) {
    double a = std::fabs(y);
    // The fraction is taken from the absolute value, so negative numbers round by the same rule
    // and get their sign back at the end: -2.5 gives -3.
    double f = a - RoundIn(kRoundDownward, a);
    // Adding 0.51 lifts a fraction just under a half over the next whole number, which 0.5 would
    // not: 0.4999999 + 0.5 is still below 1. The largest sum, just under 1.51, cannot reach a
    // second whole number.
    double r = RoundIn(kRoundDownward, a + (f >= 0.4999999 ? 0.51 : 0.5));
    return y < 0 ? -r : r;
}

// Ten to the power of places. A negative count gives a factor below 1, which makes the callers
// work on tens or hundreds.
double Factor(double places) {
    double ten = 10.0;
    return RealPower(&ten, &places);
}

// Scales, rounds to a whole number and scales back. 2.345 to 2 places becomes about 234.5, then
// 235, then 2.35; 1234 to -2 places becomes 12.34, then 12, then 1200.
double RoundToPlaces(double x, double places) {
    double factor = Factor(places);
    return RoundHalfAway(x * factor) / factor;
}

// The lower-case partners of the accented capitals.
constexpr uint8_t kAccentedCapitals[] = {128, 129, 130, 131, 132, 133, 134, 174, 175, 203, 204, 205, 206};
// Entry i here belongs to entry i of the capitals, so the two tables must keep the same length and
// order.
constexpr uint8_t kAccentedSmall[] = {138, 140, 141, 142, 150, 154, 159, 190, 191, 136, 139, 155, 207};

// The engine's text-language code is the custom settings' sort order.
int16_t TextLanguageCode() {
    // Copied bytewise because the settings are a plain block and the code lies at a byte offset in
    // it.
    int16_t code;
    std::memcpy(&code, CustomSettings() + kSortOrderOffset, 2);
    return code;
}

// Lowers A to Z by adding 32 and the accented capitals through the two tables; other bytes stay as
// they are. With keep204 set, byte 204 is left alone although it has a table entry.
void MapLower(std::string& s, bool keep204) {
    for (auto& ch : s) {
        uint8_t c = uint8_t(ch);
        if (c >= 'A' && c <= 'Z') {
            ch = char(c + 32);
            continue;
        }
        for (size_t i = 0; i < sizeof kAccentedCapitals; ++i)
            if (c == kAccentedCapitals[i] && !(keep204 && c == 204)) ch = char(kAccentedSmall[i]);
    }
}

// Picks one of three routes: transliteration by the system for certain language codes and for
// double-byte text, the custom table for capitals where one is installed, or the built-in
// mappings. The order matters, because the sharp s must be expanded before any route runs.
std::string ChangeCase(std::string s, bool upper, bool isString) {
    int16_t code = TextLanguageCode();
    bool doubleByte = gUtil.DoubleByteMode != 0;
    InternationalTables& tables = GetInternationalTables();
    bool customTable = tables.hasCustomPair != 0;
    if (code == 130 && upper && !doubleByte) {
        // The sharp s has no one-character capital: it becomes "ss" first,
        // the copy cut at the limit of its kind.
        std::string copy;
        size_t limit = isString ? 255 : size_t(kTextLimit);
        for (char ch : s) {
            if (uint8_t(ch) == 167) copy += "ss";
            else copy += ch;
        }
        if (copy.size() > limit) copy.resize(limit);
        s = copy;
    }
    // Codes from 128 up go through transliteration, except 130 with a custom table in single-byte
    // mode. Double-byte mode goes there whatever the code, since bytewise mapping could change
    // half of a character. Codes 125 to 127 go there just for small letters.
    bool transliterate = (code >= 128 && !(code == 130 && customTable && !doubleByte)) || doubleByte ||
                         (!upper && (code == 125 || code == 126 || code == 127));
    if (transliterate) {
        int16_t script = code == 126 ? 5 : code == 127 ? 4 : 1;
        // The conversion works on handles, so the characters are copied into one and the result is
        // collected in a second that starts empty. Both are released on every path, whichever
        // could be made.
        Handle source = TbxNewHandle(int32_t(s.size()));
        Handle destination = TbxNewHandle(0);
        std::string out;
        if (source && destination) {
            if (!s.empty()) std::memcpy(TbxDeref(source), s.data(), s.size());
            // If a block cannot be made or the conversion reports an error, out stays empty and
            // the caller gets an empty text, not the unchanged input.
            if (TransliterateTextChecked(source, destination, upper ? smTransUpper : smTransLower, -1, script) == 0)
                out.assign(reinterpret_cast<const char*>(TbxDeref(destination)), size_t(TbxGetHandleSize(destination)));
        }
        if (source) TbxDisposeHandle(source);
        if (destination) TbxDisposeHandle(destination);
        return out;
    }
    if (upper) {
        if (customTable) {
            for (auto& ch : s) ch = char(tables.customPair.map[uint8_t(ch)]);
        } else if (!s.empty()) {
            NormalizeTextForCompare(reinterpret_cast<uint8_t*>(s.data()), int32_t(s.size()));
            // Normalizing works in place and leaves its new length in the shared state, which must
            // be read before another call changes it. The string is only ever shortened here.
            if (size_t(gUtil.NormalizedLength) < s.size()) s.resize(size_t(gUtil.NormalizedLength));
        }
    } else {
        MapLower(s, !customTable);
    }
    return s;
}

// A currency's rate, in units per euro, from its 'euro' resource: one
// 8-byte real, most significant byte first. A resource of another size
// counts as missing; a missing rate is 0.
double EuroRate(const uint8_t* code) {
    Handle h = TbxGetNamedResource(MakeFourCharCode("euro"), code);
    // The block belongs to the resource file, so it is read in place and not disposed of.
    if (!h || TbxGetHandleSize(h) != 8) return 0;
    const uint8_t* bytes = TbxDeref(h);
    uint64_t bits = 0;
    // Shifting the bytes in one by one gives the right bits whatever the byte order of the
    // machine.
    for (int i = 0; i < 8; ++i) bits = bits << 8 | bytes[i];
    double rate;
    std::memcpy(&rate, &bits, sizeof rate);
    // A rate that is infinite or not a number counts as missing too, so it cannot spread through
    // the conversion.
    return std::isfinite(rate) ? rate : 0;
}

// The code is a Pascal string, so the three letters start at byte 1; the caller must have padded
// it to that length. The four listed currencies are rounded to whole units, others to hundredths.
int16_t CurrencyDecimals(const uint8_t* code) {
    static const char* const kWhole[] = {"LUF", "ITL", "BEF", "ESP"};
    for (const char* w : kWhole)
        if (std::memcmp(code + 1, w, 3) == 0) return 0;
    return 2;
}

int64_t EightByteParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    return v ? GetEightByteValue(v) : 0;
}

// A number parameter as a real, whatever its numeric type.
double NumberParameter(CommandCall* call, int16_t n) {
    // Eight-byte values are converted here, where those beyond 2^53 may lose their last digits;
    // other types are left to GetRealParameter.
    if (ParameterType(call, n) == kEightByteValue) {
        int64_t x = EightByteParameter(call, n);
        return Int64ToReal(&x);
    }
    return GetRealParameter(call, n);
}

// The date is turned into seconds and back, because the way back fills in the day of the week. The
// setting decides whether the short or the long date calls do this; both start at midnight.
void DayOfWeekOf(const DateRecord& d, int16_t* dayOfWeek) {
    if (UsesShortDateConversion()) {
        DateTimeRec r{d.year, d.month, d.day, 0, 0, 0, 0};
        uint32_t seconds = 0;
        TbxDate2Secs(&r, &seconds);
        TbxSecs2Date(seconds, &r);
        *dayOfWeek = r.dayOfWeek;
    } else {
        LongDateRec r{};
        r.year = d.year;
        r.month = d.month;
        r.day = d.day;
        int64_t seconds = 0;
        TbxLongDate2Secs(&r, &seconds);
        TbxLongSecs2Date(&seconds, &r);
        *dayOfWeek = r.dayOfWeek;
    }
}

} // namespace

void SetRealComparisonTolerance(double tolerance) {
    // A level outside 0 to 0.001 leaves the old one in place. So does a value that is not a
    // number, since both comparisons fail for it.
    if (tolerance >= 0 && tolerance <= 0.001) ComparisonTolerance = tolerance;
}

void IntegerPart(CommandCall* call) {
    uint8_t type = ParameterType(call, 1);
    uint8_t result = ResultType(call);
    if (result == kEightByteValue) return;
    if (type == kLongValue) {
        SetLongResult(call, GetLongParameter(call, 1));
        return;
    }
    double x = NumberParameter(call, 1);
    // Negative numbers go down, so -2.5 gives -3. The test is written as a negation so that a
    // value that is not a number comes here as well. Positive reals below 1e13 are cut from their
    // text instead, so that the answer agrees with the digits the user sees.
    if (result == kLongValue || type == kEightByteValue || !(x > 0 && x < 1e13))
        SetNumberResult(call, RoundIn(kRoundDownward, x));
    else
        SetNumberResult(call, CutAtSeparator(x));
}

void DecimalPart(CommandCall* call) {
    uint8_t type = ParameterType(call, 1);
    // A long has no fraction, and a long result could not hold one.
    if (ResultType(call) == kLongValue || type == kLongValue) {
        SetLongResult(call, 0);
        return;
    }
    double x = NumberParameter(call, 1);
    // Zero, negative and very large numbers are computed without text. The sign is dropped first,
    // so -2.25 gives 0.25.
    if (x >= 1e18 || x <= 0) {
        double a = std::fabs(x);
        SetNumberResult(call, a - RoundIn(kRoundDownward, a));
        return;
    }
    uint8_t text[256];
    RealToPlainText(x, text);
    uint8_t separator = GetTextTables().IntlDecimalPoint[1];
    int16_t at = FindCharInPString(separator ? separator : '.', text);
    double fraction = 0;
    if (at > 0) {
        uint8_t digits[256];
        // The separator is kept as the first character: "3.25" has length 4 and its separator at
        // 2, so 4 - 2 + 1 = 3 characters, ".25", are read back.
        digits[0] = uint8_t(text[0] - at + 1);
        std::memcpy(digits + 1, text + at, digits[0]);
        TextToReal(digits, &fraction);
    }
    SetNumberResult(call, fraction);
}

void RoundNumber(CommandCall* call) {
    // The factor is computed once and used for both scalings, as in RoundToPlaces, but the number
    // may here also be an eight-byte one.
    double factor = Factor(GetRealParameter(call, 2));
    SetNumberResult(call, RoundHalfAway(NumberParameter(call, 1) * factor) / factor);
}

void TruncateNumber(CommandCall* call) {
    // The nudge lets a product a hair below a decimal boundary (0.29 held
    // as 0.28999...) keep the digit it was written with.
    double factor = Factor(GetRealParameter(call, 2));
    double y = NumberParameter(call, 1) * factor;
    // For 0.29 and 2 places the product is about 28.999999999999996; the nudge carries it past 29,
    // so the result is 0.29 and not 0.28.
    SetNumberResult(call, RoundIn(kRoundDownward, y + 9e-9) / factor);
}

void ModuloNumber(CommandCall* call) {
    uint8_t a = ParameterType(call, 1), b = ParameterType(call, 2), r = ResultType(call);
    // A divisor of 0 gives 0: the language's integer division does the same.
    if (r == kEightByteValue && a == kEightByteValue && b == kEightByteValue) {
        int64_t x = EightByteParameter(call, 1), y = EightByteParameter(call, 2);
        // A divisor of -1 leaves no remainder anyway, and answering it here avoids the overflow of
        // dividing the smallest number by -1. The long branch below does the same.
        SetEightByteValue(call->result, y == 0 || (y == -1) ? 0 : x % y);
        return;
    }
    if (r == kLongValue && a == kLongValue && b == kLongValue) {
        int32_t x = GetLongParameter(call, 1), y = GetLongParameter(call, 2);
        SetLongResult(call, y == 0 || y == -1 ? 0 : x % y);
        return;
    }
    // Both operands are made whole before dividing, so 7.6 counts as 8.
    double x = RoundIn(kRoundToNearest, NumberParameter(call, 1));
    double y = RoundIn(kRoundToNearest, NumberParameter(call, 2));
    double q = y != 0 ? x / y : 0;
    // A quotient too large for a real would spoil the subtraction below, so it gives 0 as a zero
    // divisor does.
    if (y == 0 || !std::isfinite(q)) {
        SetNumberResult(call, 0);
        return;
    }
    q = q >= 1e18 ? RoundIn(kRoundDownward, q) : CutAtSeparator(q);
    // What the whole quotient leaves over: 17 and 5 give 3.4, cut to 3, and 17 - 15 = 2. With -17
    // the quotient is cut to -3 and the result is -2, so the sign follows the first number.
    SetNumberResult(call, x - q * y);
}

void AbsoluteValue(CommandCall* call) {
    if (ResultType(call) == kLongValue) {
        int32_t x = ParameterType(call, 1) == kLongValue ? GetLongParameter(call, 1) : NearestLong(NumberParameter(call, 1));
        // The smallest long has no positive partner, so it gives the largest long, one less than
        // its true size.
        SetLongResult(call, x == INT32_MIN ? INT32_MAX : (x < 0 ? -x : x));
        return;
    }
    SetNumberResult(call, std::fabs(NumberParameter(call, 1)));
}

// Defines a command that passes its first parameter as a real to one function and stores the
// answer through SetNumberResult, so a long result receives it rounded.
#define QZ_REAL_FUNCTION(name, function)            \
    void name(CommandCall* call) {                   \
        double x = GetRealParameter(call, 1);        \
        SetNumberResult(call, function(&x));         \
    }
QZ_REAL_FUNCTION(Sine, RealSine)
QZ_REAL_FUNCTION(Cosine, RealCosine)
QZ_REAL_FUNCTION(Tangent, RealTangent)
QZ_REAL_FUNCTION(ArcTangent, RealArcTangent)
QZ_REAL_FUNCTION(Exponential, RealExp)
QZ_REAL_FUNCTION(NaturalLogarithm, NaturalLog)
#undef QZ_REAL_FUNCTION

void RandomNumber(CommandCall* call) { SetLongResult(call, TbxRandom() & 0x7FFF); }

void NotBoolean(CommandCall* call) { SetBooleanResult(call, !GetBooleanParameter(call, 1)); }

// The first parameter's type chooses the conversion, and the second is either a form number for
// dates and times or a format text for numbers. A first parameter of any other type leaves the
// result untouched.
void ToText(CommandCall* call) {
    uint8_t type = ParameterType(call, 1);
    uint8_t formatType = ParameterType(call, 2);
    int16_t form = 1;
    // Without a second parameter, or when it is a text, form 1 stays in force. A real is accepted
    // as a form number too.
    if (call->parameterCount >= 2 && (formatType == kLongValue || formatType == kRealValue))
        form = int16_t(GetLongParameter(call, 2));
    uint8_t out[256] = {0};
    if (type == kDateValue) {
        DateRecord d = DateParameter(call, 1);
        DateToText(&d, out, form);
        SetPStringResult(call, out);
        return;
    }
    if (type == kTimeValue) {
        SecondsToTimeText(GetLongParameter(call, 1), out, form);
        SetPStringResult(call, out);
        return;
    }
    NumberText number{};
    if (type == kLongValue) {
        LongToNumberText(GetLongParameter(call, 1), &number);
    } else if (type == kRealValue) {
        double x = GetRealParameter(call, 1);
        RealToText(&x, &number);
    } else if (type == kEightByteValue) {
        Int64ToText(EightByteParameter(call, 1), number.text);
        // The integer conversion fills in just the text, so the real beside it is set by hand to
        // give FormatNumber both.
        number.real = NumberParameter(call, 1);
    } else {
        return;
    }
    if (formatType == kTextValue || formatType == kStringValue) {
        uint8_t format[256];
        ToPString(TextParameter(call, 2), format, 80);
        FormatNumber(&number, format);
    }
    SetPStringResult(call, number.text);
}

void ToNumber(CommandCall* call) {
    uint8_t type = ParameterType(call, 1);
    if (type == kTextValue || type == kStringValue) {
        uint8_t text[256];
        // At most 80 characters take part in the conversion; the rest is ignored.
        ToPString(TextParameter(call, 1), text, 80);
        if (ResultType(call) == kLongValue) {
            SetLongResult(call, PStringToLong(text));
        } else {
            // A text beyond the reals ("1e400") or not a number at all is a
            // conversion failure: 0.
            double x = 0;
            TextToReal(text, &x);
            SetNumberResult(call, std::isfinite(x) ? x : 0);
        }
    } else if (type == kBooleanValue) {
        // True gives 1 and false 0. A parameter that is neither a text, a string nor a boolean
        // leaves the result as it was.
        SetLongResult(call, GetBooleanParameter(call, 1) ? 1 : 0);
    }
}

void ToDate(CommandCall* call) {
    uint8_t text[256];
    ToPString(TextParameter(call, 1), text);
    DateRecord d{};
    TextToDate(text, &d);
    SetDateResult(call, d);
}

void ToTime(CommandCall* call) {
    uint8_t text[256];
    ToPString(TextParameter(call, 1), text);
    int32_t seconds = 0;
    TextToTime(text, &seconds);
    SetTypedLongResult(call, kTimeValue, seconds);
}

void TimeToText(CommandCall* call) {
    uint8_t out[256] = {0};
    SecondsToTimeText(GetLongParameter(call, 1), out, 1);
    SetPStringResult(call, out);
}

void CurrentDate(CommandCall* call) {
    uint32_t seconds = 0;
    TbxGetDateTime(&seconds);
    DateTimeRec r{};
    TbxSecs2Date(seconds, &r);
    // The two records order their fields differently: the date record starts with the day, the
    // clock's record with the year.
    SetDateResult(call, DateRecord{r.day, r.month, r.year, 0});
}

void CurrentTime(CommandCall* call) {
    uint32_t seconds = 0;
    TbxGetDateTime(&seconds);
    // A day has 86400 seconds, so the remainder is the time since midnight: 90061 leaves 3661,
    // which is 01:01:01. The cast comes after the remainder because the full count may not fit a
    // signed long.
    SetTypedLongResult(call, kTimeValue, int32_t(seconds % 86400));
}

void DayOf(CommandCall* call) { SetLongResult(call, DateParameter(call, 1).day); }
void MonthOf(CommandCall* call) { SetLongResult(call, DateParameter(call, 1).month); }
void YearOf(CommandCall* call) { SetLongResult(call, DateParameter(call, 1).year); }

void DayOfWeek(CommandCall* call) {
    int16_t day = 0;
    DayOfWeekOf(DateParameter(call, 1), &day);
    SetLongResult(call, day);
}

// Years and months are added first, then the day is fitted to the new month, and the days are
// added last as a day number. The order shows in the result: 31 January plus one month and one day
// is first brought back to the end of February, then moved to 1 March.
void AddToDate(CommandCall* call) {
    DateRecord d = DateParameter(call, 1);
    int32_t year = d.year + GetLongParameter(call, 2);
    int32_t month = d.month;
    int32_t m = GetLongParameter(call, 3);
    if (m < 0) {
        // The count is widened before its sign is changed, since the smallest long cannot be
        // negated. March minus 5 months gives 3 - 5 = -2, which becomes month 10 of the year
        // before.
        year -= (-int64_t(m)) / 12;
        month -= int32_t((-int64_t(m)) % 12);
        if (month < 1) {
            month += 12;
            --year;
        }
    } else {
        // Months are counted from 0 here so that division splits off whole years: November plus 3
        // gives 10 + 3 = 13, so one year and month 2.
        int64_t t = int64_t(month) - 1 + m;
        year += int32_t(t / 12);
        month = int32_t(t % 12 + 1);
    }
    d.year = int16_t(year);
    d.month = int16_t(month);
    // A day the month does not have is lowered until the date survives the
    // round trip through a day number.
    for (;;) {
        double number = 0;
        DateToDayNumber(&d, &number);
        DateRecord back{};
        DayNumberToDate(number, &back);
        // A date that exists comes back unchanged. The test for day 1 ends the loop for dates that
        // cannot survive at all, such as the empty one.
        if ((back.day == d.day && back.month == d.month && back.year == d.year) || d.day <= 1) break;
        --d.day;
    }
    double number = 0;
    DateToDayNumber(&d, &number);
    DayNumberToDate(number + GetLongParameter(call, 4), &d);
    SetDateResult(call, d);
}

void SetDefaultCentury(CommandCall* call) {
    int16_t century = int16_t(GetLongParameter(call, 1));
    // The present pivot is the default, so calling with a century alone keeps it. Only the last
    // two digits are passed on: 1950 gives 50.
    int32_t pivot = gUtil.CenturyPivot;
    GetOptionalLongParameter(call, 2, &pivot);
    ::SetDefaultCentury(century, int16_t(pivot % 100));
}

void SetRealComparisonLevel(CommandCall* call) {
    uint8_t type = ParameterType(call, 1);
    if (type != kRealValue && type != kLongValue) return;
    double level = GetRealParameter(call, 1);
    // The range is checked here as well as in the setter, so that a refused level does not reach
    // the compiled code either.
    if (!(level >= 0 && level <= 0.001)) return;
    SetRealComparisonTolerance(level);
    if (CompiledModeWord != 0 && CompiledCodeInstalled()) {
        // Compiled code is told of the new level through the shared call record. The selector must
        // be in place before the manager runs, because the call itself carries no arguments.
        CompiledCall().selector = kCompiledTolerance;
        CompiledCodeManager();
    }
}

// The size of the parameter's block as TextParameter makes it, without
// copying its characters once more.
void TextLength(CommandCall* call) {
    // The characters the copy GetTextParameter makes would hold, counted
    // where they lie. Only a copy that could not be made (counting none)
    // would answer otherwise, so while a test plans failures it is made.
    const TypedValue* v = ValueParameter(call, 1);
    if (v && (v->type == kTextValue || v->type == kStringValue) && !TbxAllocationChecksActive()) {
        int32_t length;
        if (v->type == kStringValue) {
            const int16_t width = Read<int16_t>(v, kValuePayload);
            // A string value holds its width in two bytes, then its length byte. A length above
            // the width is lowered to it, and a negative width counts as 0.
            length = v->payload[2];
            if (length > width) length = width < 0 ? 0 : width;
        } else {
            const Handle text = Read<Handle>(v, kValueTextHandle);
            const int32_t size = text ? TbxGetHandleSize(text) : 0;
            // A stored length that is negative or larger than the block is not believed; the
            // block's size is used instead.
            length = Read<int16_t>(v, kValuePayload);
            if (length < 0 || length > size) length = size;
        }
        // What making and disposing of the copy would have left.
        gUtil.LastToolboxError = noErr;
        tbxmem::gHot.lastError = noErr;
        SetLongResult(call, length);
        return;
    }
    Handle h = GetTextParameter(call, 1);
    const int32_t length = h ? TbxGetHandleSize(h) : 0;
    if (h) TbxDisposeHandle(h);
    SetLongResult(call, length);
}

void CharacterCode(CommandCall* call) {
    std::string s = TextParameter(call, 1);
    if (s.empty()) {
        SetLongResult(call, 0);
        return;
    }
    int32_t code = uint8_t(s[0]);
    // In double-byte mode a first byte of a pair is joined with the second, the first in the high
    // half: bytes 0x81 and 0x40 give 0x8140. A lone first byte at the end of the text gives just
    // its own value.
    if (gUtil.DoubleByteMode && s.size() >= 2 && TbxCharacterByteType(s.data(), 0, 1) == -1)
        code = (code << 8) | uint8_t(s[1]);
    SetLongResult(call, code);
}

void CharacterFromCode(CommandCall* call) {
    uint32_t code = uint32_t(GetLongParameter(call, 1));
    uint8_t bytes[4];
    int32_t length = 0;
    if (!gUtil.DoubleByteMode) {
        // Only the low eight bits count, so 321 gives the same character as 65.
        bytes[length++] = uint8_t(code);
    } else {
        for (int shift = 24; shift >= 0; shift -= 8) {
            uint8_t b = uint8_t(code >> shift);
            // Leading zero bytes are skipped, but the last byte is written even when it is 0, so
            // code 0 still gives one character. 0x8140 gives two bytes.
            if (length > 0 || b != 0 || shift == 0) bytes[length++] = b;
        }
    }
    SetTextResult(call, bytes, length);
}

void FindPosition(CommandCall* call) {
    std::string pattern = TextParameter(call, 1), text = TextParameter(call, 2);
    SetLongResult(call, FindTextNoCase(reinterpret_cast<const uint8_t*>(pattern.data()),
                                       reinterpret_cast<const uint8_t*>(text.data()), int16_t(pattern.size()),
                                       int16_t(text.size())));
}

void Substring(CommandCall* call) {
    std::string s = TextParameter(call, 1);
    int32_t length = int32_t(s.size());
    int32_t start = GetLongParameter(call, 2);
    // The value -32000 stands for a count that was left out, and then the rest of the text is
    // taken. Other negative counts give an empty text.
    int32_t count = -32000;
    GetOptionalLongParameter(call, 3, &count);
    if (count == -32000) count = length;
    if (start < 1) start = 1;
    if (start > length || count < 0) {
        SetTextResult(call, std::string());
        return;
    }
    // The count is cut to what is left from start: with 5 characters, start 4 and count 9, it
    // becomes 5 - 4 + 1 = 2.
    if (count > length - start + 1) count = length - start + 1;
    SetTextResult(call, s.substr(size_t(start - 1), size_t(count)));
}

void UpperCase(CommandCall* call) {
    SetTextResult(call, ChangeCase(TextParameter(call, 1), true, ParameterType(call, 1) == kStringValue));
}
void LowerCase(CommandCall* call) {
    SetTextResult(call, ChangeCase(TextParameter(call, 1), false, ParameterType(call, 1) == kStringValue));
}

void InsertText(CommandCall* call) {
    std::string s = TextParameter(call, 1), insertion = TextParameter(call, 2);
    int32_t at = GetLongParameter(call, 3);
    // Turned into an offset from 0 and held within the text: positions below 1 insert at the
    // front, those past the end append.
    at = at < 1 ? 0 : (at - 1 > int32_t(s.size()) ? int32_t(s.size()) : at - 1);
    // An insertion that would make the text too long is dropped as a whole, and the text comes
    // back unchanged.
    if (s.size() + insertion.size() <= 32766) s.insert(size_t(at), insertion);
    SetTextResult(call, s);
}

void DeleteText(CommandCall* call) {
    std::string s = TextParameter(call, 1);
    int32_t length = int32_t(s.size());
    int32_t start = GetLongParameter(call, 2);
    // The start is held within the text like the position in InsertText, so a start below 1
    // deletes from the first character without shortening the count.
    start = start < 1 ? 0 : (start - 1 > length ? length : start - 1);
    int32_t count = GetLongParameter(call, 3);
    if (count < 0) count = 0;
    if (count > length - start) count = length - start;
    if (start < length && count > 0) s.erase(size_t(start), size_t(count));
    SetTextResult(call, s);
}

void ReplaceText(CommandCall* call) {
    std::string s = TextParameter(call, 1), pattern = TextParameter(call, 2), replacement = TextParameter(call, 3);
    int32_t count = 32000;
    GetOptionalLongParameter(call, 4, &count);
    if (count < 0) count = 0;
    // An empty pattern would match without moving on, so the text is returned as it is.
    if (pattern.empty() || pattern.size() > s.size()) {
        SetTextResult(call, s);
        return;
    }
    const uint8_t* text = reinterpret_cast<const uint8_t*>(s.data());
    const uint8_t* pat = reinterpret_cast<const uint8_t*>(pattern.data());
    int32_t length = int32_t(s.size());
    std::string out;
    int32_t position = 0;
    TbxTextFont(1);
    // Each round copies the stretch before a match, adds the replacement and moves past the match.
    // The search runs on the original text, so replacing "a" with "aa" does not find its own
    // output.
    while (count > 0 && position < length && out.size() <= 32766) {
        int16_t found = FindTextNoCase(pat, text + position, int16_t(pattern.size()), int16_t(length - position));
        if (found <= 0) break;
        // The search counts from 1 within the part it was given, so the offset in the whole text
        // is one less than the sum.
        int32_t match = position + found - 1;
        out.append(s, size_t(position), size_t(match - position));
        // The matched run is the shortest that compares equal to the pattern
        // (the pattern may hold the wildcard); none: the rest of the text.
        int32_t matched = length - match;
        for (int32_t i = 1; i <= length - match; ++i) {
            // A length that would end between the two bytes of a character is passed over, so that
            // no half character is left behind.
            if (gUtil.DoubleByteMode && i < length - match && TbxCharacterByteType(text, int16_t(match + i), 1) == 1)
                continue;
            if (CompareTextWildcard(text + match, pat, int16_t(i), int16_t(pattern.size())) == 0) {
                matched = i;
                break;
            }
        }
        out += replacement;
        position = match + matched;
        --count;
    }
    // Whatever follows the last match is kept, also when the count ran out or the output grew too
    // long; the cut to the limit comes after it.
    if (position < length) out.append(s, size_t(position), std::string::npos);
    if (out.size() > size_t(kTextLimit)) out.resize(size_t(kTextLimit));
    SetTextResult(call, out);
}

void OverwriteText(CommandCall* call) {
    std::string s = TextParameter(call, 1), characters = TextParameter(call, 2);
    int32_t position = GetLongParameter(call, 3);
    if (position >= 1) {
        // Characters that would run past the end are dropped, so the text keeps its length: "abcd"
        // with "XYZ" at 3 gives "abXY". A position below 1 changes nothing.
        for (size_t i = 0; i < characters.size() && size_t(position - 1) + i < s.size(); ++i)
            s[size_t(position - 1) + i] = characters[i];
    }
    SetTextResult(call, s);
}

void ConvertTextCoding(CommandCall* call) {
    Handle source = GetTextParameter(call, 1);
    int32_t from = GetLongParameter(call, 2), to = GetLongParameter(call, 3);
    std::string out;
    if (source && TbxGetHandleSize(source) > 0) {
        Handle destination = TbxNewHandle(0);
        if (destination && TransliterateTextChecked(source, destination, int16_t(to), from, int16_t(from)) == 0)
            out.assign(reinterpret_cast<const char*>(TbxDeref(destination)), size_t(TbxGetHandleSize(destination)));
        if (destination) TbxDisposeHandle(destination);
    }
    if (source) TbxDisposeHandle(source);
    // Always a text, whatever the result held.
    if (call->result && call->result->type == kStringValue) call->result->type = kUndefinedValue;
    // With the string type cleared above, this takes the branch that makes a text block, so the
    // output is not cut to a string's width.
    SetTextResult(call, out);
}

// Amounts go through the euro: dividing by the source rate gives euros, multiplying by the target
// rate gives the target currency. At 2 and 4 units per euro, 10 becomes 5 euros and then 20.
void ConvertCurrency(CommandCall* call) {
    double amount = GetRealParameter(call, 1);
    uint8_t from[256], to[256];
    // Codes are cut to three characters here and padded with blanks below, so the fixed three-byte
    // comparisons have defined characters to read. Case matters: only capitals match "EUR".
    ToPString(TextParameter(call, 2), from, 3);
    ToPString(TextParameter(call, 3), to, 3);
    while (from[0] < 3) from[++from[0]] = ' ';
    while (to[0] < 3) to[++to[0]] = ' ';
    bool fromEuro = std::memcmp(from + 1, "EUR", 3) == 0, toEuro = std::memcmp(to + 1, "EUR", 3) == 0;
    int16_t saved = TbxCurResFile();
    // The rates are looked up with the engine's resource file as the current one; the caller's
    // choice is put back once the lookups are done, before the result is set.
    if (gScheduler.engineResourceFile) TbxUseResFile(gScheduler.engineResourceFile);
    // A missing rate is 0 and makes the amount 0 here instead of infinite. On the target side the
    // multiplication has the same effect.
    auto divide = [](double x, double rate) { return rate != 0 ? x / rate : 0.0; };
    double value;
    if (fromEuro && toEuro) {
        value = amount;
    } else if (fromEuro) {
        value = RoundToPlaces(amount * EuroRate(to), CurrencyDecimals(to));
    } else if (toEuro) {
        value = RoundToPlaces(divide(amount, EuroRate(from)), 2);
    } else {
        // The amount in euros is not rounded on the way; rounding happens once, to the target's
        // decimals.
        value = RoundToPlaces(divide(amount, EuroRate(from)) * EuroRate(to), CurrencyDecimals(to));
    }
    TbxUseResFile(saved);
    if (!std::isfinite(value)) value = 0;
    SetRealResult(call, value);
}
