#include "platform/toolbox/Numerics.h"

#include <algorithm>
#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// nearbyint, not rint: the compiler may expand rint assuming the default direction.
double TbxRoundToIntegral(double x) { return std::nearbyint(x); }

void TbxSetRound(int16_t direction) {
    switch (direction) {
    case kRoundToNearest: std::fesetround(FE_TONEAREST); break;
    case kRoundTowardZero: std::fesetround(FE_TOWARDZERO); break;
    case kRoundUpward: std::fesetround(FE_UPWARD); break;
    case kRoundDownward: std::fesetround(FE_DOWNWARD); break;
    default: break;
    }
}

double TbxPower(double x, double y) { return std::pow(x, y); }

namespace {

// The scientific text of x with the given number of significant digits,
// written without the C library when x is a whole number of sixteenths
// below 2^49: its decimal expansion is then exact and short (y * 625 /
// 10^4 for y = 16x), and when it has no more significant digits than asked
// the C library prints exactly those digits and zeros after them, in every
// rounding mode. False for any other x (nothing written).
bool ExactScientific(double x, int digits, uint8_t* out) {
    double y = x * 16.0; // exact: a power of two
    if (!(std::fabs(y) < 562949953421312.0) || y != std::trunc(y)) return false;
    uint64_t n = uint64_t(std::fabs(y)) * 625u;
    char d[24];
    int length = 0;
    int exponent = 0;
    if (n == 0) {
        d[length++] = '0';
    } else {
        char reversed[24];
        int count = 0;
        for (uint64_t v = n; v; v /= 10) reversed[count++] = char('0' + v % 10);
        while (count) d[length++] = reversed[--count];
        exponent = length - 1 - 4;
        while (length > 1 && d[length - 1] == '0') --length;
    }
    if (length > digits) return false;
    int k = 0;
    char* text = reinterpret_cast<char*>(out + 1);
    if (std::signbit(x)) text[k++] = '-';
    text[k++] = d[0];
    if (digits > 1) {
        text[k++] = '.';
        for (int i = 1; i < digits; ++i) text[k++] = i < length ? d[i] : '0';
    }
    text[k++] = 'e';
    text[k++] = exponent < 0 ? '-' : '+';
    int e = exponent < 0 ? -exponent : exponent;
    if (e >= 10) text[k++] = char('0' + e / 10);
    text[k++] = char('0' + e % 10);
    out[0] = uint8_t(k);
    return true;
}

// The scientific text of x with the given number of significant digits
// when rounding to nearest: the standard library's exact conversion gives
// the C library's digits (both round the exact binary value, a tie to the
// even digit) at a fraction of the cost of its multi-precision printing,
// which a real written as text pays on every export. Under another rounding
// direction the C library's text stands (false, nothing written).
bool NearestScientific(double x, int digits, uint8_t* out) {
    if (std::fegetround() != FE_TONEAREST) return false;
    char buffer[80];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, digits - 1);
    if (error != std::errc()) return false;
    // The exponent without leading zeros: "e+03" becomes "e+3".
    char* e = static_cast<char*>(std::memchr(buffer, 'e', size_t(end - buffer)));
    if (!e || end - e < 3) return false;
    char* first = e + 2;
    char* digit = first;
    while (digit + 1 < end && *digit == '0') ++digit;
    if (digit != first) end = std::copy(digit, end, first);
    out[0] = uint8_t(end - buffer);
    std::memcpy(out + 1, buffer, size_t(end - buffer));
    return true;
}

} // namespace

void TbxNum2Str(const DecForm* form, double x, uint8_t* out) {
    if (form->style != 1 && std::isfinite(x) &&
        ExactScientific(x, form->digits < 1 ? 1 : form->digits > 40 ? 40 : form->digits, out))
        return;
    if (form->style != 1 && std::isfinite(x) &&
        NearestScientific(x, form->digits < 1 ? 1 : form->digits > 40 ? 40 : form->digits, out))
        return;
    std::string text;
    if (std::isnan(x)) {
        text = "NAN";
    } else if (std::isinf(x)) {
        text = x < 0 ? "-INF" : "INF";
    } else {
        char buffer[400];
        int digits = form->digits;
        if (form->style == 1) {
            if (digits < 0) digits = 0;
            if (digits > 60) digits = 60;
            std::snprintf(buffer, sizeof buffer, "%.*f", digits, x);
            text = buffer;
        } else {
            if (digits < 1) digits = 1;
            if (digits > 40) digits = 40;
            std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
            text = buffer;
            // The exponent without leading zeros: "e+03" becomes "e+3".
            size_t e = text.find('e');
            size_t first = e + 2;
            while (first + 1 < text.size() && text[first] == '0') text.erase(first, 1);
        }
    }
    if (text.size() > 255) text.resize(255);
    out[0] = uint8_t(text.size());
    std::memcpy(out + 1, text.data(), text.size());
}

void TbxStringToNum(const uint8_t* text, int32_t* value) {
    int length = text[0], i = 1;
    bool negative = false;
    if (i <= length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t result = 0;
    for (; i <= length && text[i] >= '0' && text[i] <= '9'; ++i) result = result * 10 + uint32_t(text[i] - '0');
    *value = int32_t(negative ? 0u - result : result);
}

void TbxNumToString(int32_t value, uint8_t* out) {
    char buffer[16];
    int n = std::snprintf(buffer, sizeof buffer, "%d", value);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, buffer, size_t(n));
}

namespace {

// The number form read from text + start (length bytes): how far a whole
// number reaches (0 when none) and whether the text, to its end, could begin
// a number.
struct NumberScan {
    int complete;
    bool prefix;
};

NumberScan ScanNumber(const uint8_t* text, int length) {
    int i = 0, complete = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    int digits = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (digits) complete = i;
    if (i < length && text[i] == '.') {
        ++i;
        while (i < length && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
        if (digits) complete = i;
    }
    if (digits && i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
        int exponentDigits = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') ++i, ++exponentDigits;
        if (exponentDigits) complete = i;
    }
    return NumberScan{complete, i == length};
}

} // namespace

void TbxStr2Dec(const uint8_t* text, int16_t* index, Decimal* decimal, int16_t* validPrefix) {
    int start = *index < 1 ? 1 : *index;
    int length = text[0] - start + 1;
    if (length < 0) length = 0;
    const uint8_t* p = text + start;
    NumberScan scan = ScanNumber(p, length);
    *validPrefix = scan.prefix;
    *decimal = Decimal{0, 0, {0}};
    int i = 0, pointSeen = 0, count = 0;
    if (scan.complete && (p[0] == '+' || p[0] == '-')) decimal->sign = p[i++] == '-';
    int exponent = 0;
    for (; i < scan.complete; ++i) {
        uint8_t c = p[i];
        if (c == '.') {
            pointSeen = 1;
        } else if (c == 'e' || c == 'E') {
            int32_t value = 0;
            uint8_t rest[256];
            rest[0] = uint8_t(scan.complete - i - 1);
            std::memcpy(rest + 1, p + i + 1, rest[0]);
            TbxStringToNum(rest, &value);
            exponent += value;
            break;
        } else if (count == 0 && c == '0') {
            if (pointSeen) --exponent;
        } else if (count < 20) {
            decimal->digits[++count] = c;
            if (pointSeen) --exponent;
        } else if (!pointSeen) {
            ++exponent;
        }
    }
    if (count == 0) decimal->digits[++count] = '0', exponent = 0;
    decimal->digits[0] = uint8_t(count);
    decimal->exponent = int16_t(exponent);
    *index = int16_t(start + scan.complete);
}

double TbxStr2Num(const uint8_t* text) {
    NumberScan scan = ScanNumber(text + 1, text[0]);
    if (!scan.complete) return 0;
    std::string number(reinterpret_cast<const char*>(text + 1), size_t(scan.complete));
    return std::strtod(number.c_str(), nullptr);
}
