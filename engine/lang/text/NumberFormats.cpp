/*
 * Converts reals, longs and Booleans to text and back, and lays texts out by number formats and
 * masks. A NumberText carries a number twice, as text and as a real: RealToText and
 * LongToNumberText set both, FormatNumber fills a format's placeholders from the text, and one of
 * its special forms prints the real. Format characters, the decimal point and double-byte mode
 * come from shared tables and are looked up at each use. Texts are Pascal strings: the length in
 * byte 0, characters from position 1.
 */
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/TextTables.h"

#include "engine/services/EngineSettings.h"
#include "engine/forms/model/Forms.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/memory/RealFunctions.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"

#include <cmath>
#include <cstring>

namespace {

// A size in bytes with the length byte included, so texts cut to it have at most 80 characters.
constexpr int16_t kMaxText = 81;
// An entry of the named formats: a 32-byte name field, an 82-byte format field.
constexpr int kNamedFormatSize = 114;

// Copied bytewise, so the offset need not be aligned for a 16-bit read.
int16_t SettingsWord(int offset) {
    int16_t word;
    std::memcpy(&word, CustomSettings() + offset, 2);
    return word;
}

uint8_t DecimalPoint() { return GetTextTables().IntlDecimalPoint[1]; }
// Positions as used here: 0 to 3 are the placeholders in the order of PlaceholderKind, 4 the
// decimal point of a format, 5 the section separator, 6 the character shown for an unfilled kFill,
// 7 the lead character of a special form, and 9 the minus sign of double-byte mode.
uint16_t FormatChar(int position) { return GetTextTables().NumberFormatChars[position]; }

// Whether the byte at the 1-based position of s counts as a single-byte
// character (always outside double-byte mode).
bool Single(const uint8_t* s, int position) {
    return !gUtil.DoubleByteMode || TbxCharacterByteType(s + 1, int16_t(position - 1), -2) == 0;
}

bool IsDigitChar(uint8_t c) {
    if (!gUtil.DoubleByteMode) return c >= '0' && c <= '9';
    // Double-byte mode has several digit sets, each given by its zero; the nine codes after a zero
    // are its other digits.
    for (uint16_t zero : GetTextTables().DigitZeroChars)
        if (c >= zero && c <= zero + 9) return true;
    return false;
}

bool IsNonZeroDigit(uint8_t c) {
    if (!gUtil.DoubleByteMode) return c >= '1' && c <= '9';
    for (uint16_t zero : GetTextTables().DigitZeroChars)
        if (c >= zero + 1 && c <= zero + 9) return true;
    return false;
}

// Moves the '.' of a mantissa text "d.ddd" by shift places (right when
// positive), writing the international decimal point.
void PlaceDecimalPoint(uint8_t* text, int shift) {
    // With "1.25", a shift of 1 gives "12.5", 3 gives "1250" padded with a zero, and -2 gives
    // "0.0125". The digits are gathered without the point first, then written again around its new
    // place.
    uint8_t digits[256];
    int n = 0;
    for (int i = 1; i <= text[0]; ++i)
        if (text[i] != '.') digits[n++] = text[i];
    int integerDigits = 1 + shift;
    uint8_t out[256];
    int length = 0;
    if (integerDigits <= 0) {
        out[++length] = '0';
        out[++length] = DecimalPoint();
        for (int i = 0; i < -integerDigits; ++i) out[++length] = '0';
        for (int i = 0; i < n && length < 255; ++i) out[++length] = digits[i];
    } else {
        for (int i = 0; i < n && length < 255; ++i) {
            if (i == integerDigits) out[++length] = DecimalPoint();
            out[++length] = digits[i];
        }
        while (integerDigits > n && length < 255) out[++length] = '0', --integerDigits;
    }
    out[0] = uint8_t(length);
    CopyPString(out, text, 256);
}

// Removes the noise in the last digits of a 19-digit text: a run of '9'
// rounds up, a run of '0' is dropped, and any other last kept digit is
// rounded by the first noise digit (1/3 shows 15 threes, not the binary
// value's "...148").
void CleanNoise(uint8_t* text, int noise) {
    uint8_t point[2] = {1, DecimalPoint()};
    int p = FindPStringBytes(point, text);
    int length = text[0];
    // Needs more than 15 characters, a decimal point and more than noise digits behind it;
    // otherwise the text stays as it is. noise has to be at least 1, since the last branch reads
    // the digit after the kept ones; RealToText sees to that.
    if (length <= 15 || p == 0 || p + noise >= length) return;
    // The last position kept. "0.3000000000000000444" has 21 characters, so with 4 noise digits
    // this is 17, a '0'; the run of zeros is followed back to the '3' and "0.3" remains.
    int i = length - noise;
    if (text[i] == '9') {
        while (i > p + 1 && text[i] == '9') --i;
        // After the run of nines is cut, 1 is added to what is left: "0.12999..." becomes "0.12",
        // then "0.13".
        text[0] = uint8_t(i);
        bool carry = true;
        for (int j = i; j >= 1 && carry; --j) {
            if (text[j] == '9') {
                text[j] = '0';
            } else if (text[j] >= '0' && text[j] <= '8') {
                ++text[j];
                // The carry stops at the first digit below 9. If it reaches the point, the
                // fraction was nothing but nines, and the point is cut off with it: "2.999..."
                // ends as "3".
                carry = false;
            } else if (j == p) {
                text[0] = uint8_t(j - 1);
            }
        }
        // The carry ran out at the front, as in "9.999...": the integer part is now "0" and a '1'
        // goes before it, giving "10".
        if (carry) {
            uint8_t one[2] = {1, '1'};
            InsertPString(one, text, 1);
        }
    } else if (text[i] == '0') {
        while (i > p && text[i] == '0') --i;
        // When the zeros reach back to the point, the point goes as well, so whole numbers end
        // without one.
        text[0] = uint8_t(i == p ? p - 1 : i);
    } else {
        // A digit from 1 to 8: rounding up never carries past it.
        if (text[i + 1] >= '5') ++text[i];
        text[0] = uint8_t(i);
    }
}

// Keeps digits, '-', 'E', 'e' and the international decimal point
// (replaced by '.' when asked); a lone "." becomes empty.
void FilterNumber(const uint8_t* text, uint8_t* out, bool replacePoint) {
    uint8_t copy[kMaxText];
    CopyPString(text, copy, kMaxText);
    int n = 0;
    uint8_t point = DecimalPoint();
    for (int i = 1; i <= copy[0]; ++i) {
        uint8_t c = copy[i];
        if ((c >= '0' && c <= '9') || c == '-' || c == 'E' || c == 'e') out[++n] = c;
        else if (c == point) out[++n] = replacePoint ? '.' : c;
    }
    out[0] = uint8_t(n);
    if (n == 1 && out[1] == '.') out[0] = 0;
}

// The parse starts at position 1, the first character of a Pascal string; the decimal itself is
// thrown away and just the verdict is used.
bool ValidPrefix(const uint8_t* text) {
    int16_t index = 1, valid = 0;
    Decimal decimal;
    TbxStr2Dec(text, &index, &decimal, &valid);
    return valid != 0;
}

void Zero(uint8_t* text) {
    text[0] = 1;
    text[1] = '0';
}

// The run of characters from the first to the last digit or minus sign
// reversed, for right-to-left scripts.
void ReverseForRightToLeft(uint8_t* out) {
    // Acts in double-byte mode with a right-to-left system direction, and only if the text starts
    // with a byte of 128 or more. The callers apply it last, because their own searches expect the
    // digits in reading order.
    if (!gUtil.DoubleByteMode || GetSystemTextDirection() != -1 || out[0] == 0 || out[1] < 128) return;
    int first = 0, last = 0;
    for (int i = 1; i <= out[0]; ++i)
        if (IsDigitChar(out[i]) || out[i] == '-' || out[i] == FormatChar(9)) {
            if (!first) first = i;
            last = i;
        }
    for (; first && first < last; ++first, --last) {
        uint8_t c = out[first];
        out[first] = out[last];
        out[last] = c;
    }
}

// Handles formats that begin with FormatChar(7); false means that the format is an ordinary one
// and nothing was changed. The character after it picks the form: '$' or 'x' for hexadecimal, '/'
// for a time, anything else for a count of digits.
bool SpecialForm(NumberText* number, const uint8_t* format) {
    uint8_t* text = number->text;
    if (format[0] == 0 || format[1] != FormatChar(7)) return false;
    uint8_t out[256];
    uint8_t second = format[0] >= 2 ? format[2] : 0;
    if (format[0] >= 2 && second == '$') {
        int32_t value = PStringToLong(text);
        uint8_t hex[16];
        LongToHexText(value, hex, false);
        // The characters after '$' set the width: a format of 6 characters asks for 4 digits, so
        // the hex text "10" becomes "$0010". A longer number is not shortened to the width, but
        // the result ends at 31 characters.
        int width = format[0] - 2;
        if (width > 32) width = 32;
        out[0] = 1;
        out[1] = '$';
        for (int i = hex[0]; i < width && out[0] < 31; ++i) out[++out[0]] = '0';
        for (int i = 1; i <= hex[0] && out[0] < 31; ++i) out[++out[0]] = hex[i];
    } else if (format[0] >= 2 && (second == 'x' || second == 'X')) {
        LongToHexText(PStringToLong(text), out, true);
    } else if (format[0] >= 2 && second == '/') {
        int32_t seconds;
        // A text with a decimal point is rounded to whole seconds by way of a real; the integer
        // conversion is kept for texts without one.
        if (FindCharInPString(DecimalPoint(), text)) {
            double real = 0;
            TextToReal(text, &real);
            seconds = RoundRealToLong(&real);
        } else {
            seconds = PStringToLong(text);
        }
        SecondsToTimeText(seconds, out, int16_t(format[0] >= 3 ? format[3] - '0' : -'0'));
    } else {
        uint8_t rest[256];
        CopyPSubstring(rest, 256, format, 2, 255);
        // The rest of the format is the number of significant digits: a missing one or one below 1
        // counts as 3, and 20 counts as 18. This form prints number->real and not the text, so
        // callers must have set both.
        int32_t digits = PStringToLong(rest);
        if (digits < 1) digits = 3;
        if (digits > 18) digits = 18;
        DecForm form{0, int16_t(digits)};
        TbxNum2Str(&form, number->real, out);
    }
    CopyPString(out, text, kMaxText);
    ReverseForRightToLeft(text);
    return true;
}

// The values are also the indexes of the four characters in NumberFormatChars. They tell what
// becomes of a placeholder that gets no digit: deleted, replaced by a fill character, left showing
// its own character, or kept as it is.
enum PlaceholderKind { kDrop = 0, kFill = 1, kRepeat = 2, kKeep = 3, kNone = -1 };

// A run of positions [first, last] of the output; first 0 when none.
struct Run {
    int first = 0, last = 0;
    // Set when the run has taken in the number's minus sign, which must then be written again.
    bool minus = false;
};

// The text of a real of at least 1 that is a whole number of sixteenths
// below 2^45 (a count, a price, a half), written straight from its digits:
// its 19-digit form is exact, its digits past the integer part are at most
// four followed by zeros, and when they all lie before the noise digits
// the noise cleaning drops just the zeros, leaving the integer part, the
// decimal point and those digits. False (nothing written) otherwise.
bool ShortRealText(double magnitude, bool negative, int noise, uint8_t* text) {
    if (!(magnitude >= 1 && magnitude < 35184372088832.0)) return false;
    double sixteenths = magnitude * 16.0;
    if (sixteenths != std::trunc(sixteenths)) return false;
    uint64_t whole = uint64_t(magnitude);
    // One sixteenth is 625 ten-thousandths. For 2.5 there are 40 sixteenths, 32 of them whole, and
    // the remaining 8 give 5000; without its trailing zeros that is "5", and the text is "2.5".
    uint32_t fraction = uint32_t(uint64_t(sixteenths) - whole * 16) * 625; // ten-thousandths
    char digits[20];
    int wholeLength = 0;
    for (uint64_t v = whole; v; v /= 10) digits[wholeLength++] = char('0' + v % 10);
    int fractionLength = 0;
    char fractionDigits[4];
    if (fraction) {
        for (int i = 3; i >= 0; --i, fraction /= 10) fractionDigits[i] = char('0' + fraction % 10);
        fractionLength = 4;
        while (fractionDigits[fractionLength - 1] == '0') --fractionLength;
    }
    // The decimal point's place in the 19-digit form, and the last place
    // the noise cleaning keeps.
    int point = wholeLength + 1;
    // With 4 noise digits the sum must stay below 16. Anything longer goes the long way through
    // CleanNoise, so that both paths give the same text.
    if (point + fractionLength >= 20 - noise) return false;
    int k = 0;
    if (negative) text[++k] = '-';
    while (wholeLength) text[++k] = uint8_t(digits[--wholeLength]);
    if (fractionLength) {
        text[++k] = DecimalPoint();
        for (int i = 0; i < fractionLength; ++i) text[++k] = uint8_t(fractionDigits[i]);
    }
    text[0] = uint8_t(k);
    return true;
}

} // namespace

// Tries the quick path, then takes a 19-digit text from the toolbox, moves the point by the
// exponent and cleans off the binary noise. The sign is taken away first and put back at the end,
// so the steps between work on a magnitude. A NaN gives an empty text, which FormatNumber leaves
// empty.
void RealToText(const double* value, NumberText* out) {
    uint8_t* text = out->text;
    out->real = *value;
    text[0] = 0;
    if (std::isnan(*value)) return;
    int noise = SettingsWord(kNoiseDigitsOffset);
    if (noise <= 0) noise = 4;
    // Minus zero is not treated as negative, so it shows as "0".
    bool negative = std::signbit(*value) && *value != 0;
    double magnitude = std::fabs(*value);
    if (ShortRealText(magnitude, negative, noise, text)) return;
    DecForm form{0, 19};
    uint8_t digits[256];
    TbxNum2Str(&form, magnitude, digits);
    uint8_t zero[5] = {4, ' ', '0', '.', '0'};
    if (magnitude == 0 || ComparePStrings(digits, zero) == 0) {
        Zero(text);
        return;
    }
    // Has to come before the exponent is looked for, since the text of an infinity has no digits
    // to place.
    if (std::isinf(magnitude)) {
        // The toolbox's own text for an infinity, with the sign.
        if (negative) BuildPString(digits, 256, {PChar('-'), digits});
        CopyPString(digits, text, kMaxText);
        return;
    }
    uint8_t mark[2] = {1, 'E'};
    int16_t at = FindPStringBytes(mark, digits);
    if (!at) {
        mark[1] = 'e';
        at = FindPStringBytes(mark, digits);
    }
    uint8_t exponentText[256];
    CopyPSubstring(exponentText, 256, digits, int16_t(at + 1), 255);
    int32_t exponent = at ? PStringToLong(exponentText) : 0;
    // Outside 15 places either way the number stays in exponent form with 6 digits, and just the
    // decimal point is made international. FormatNumber later leaves such a text unformatted
    // because of its 'e'.
    if (exponent < -15 || exponent > 15) {
        DecForm shortForm{0, 6};
        TbxNum2Str(&shortForm, magnitude, digits);
        for (int i = 1; i <= digits[0]; ++i)
            if (digits[i] == '.') digits[i] = DecimalPoint();
        if (negative) BuildPString(digits, 256, {PChar('-'), digits});
        CopyPString(digits, text, kMaxText);
        return;
    }
    // Cuts off the exponent, which PlaceDecimalPoint now turns into a place for the point.
    if (at) digits[0] = uint8_t(at - 1);
    PlaceDecimalPoint(digits, exponent);
    CleanNoise(digits, noise);
    if (negative) BuildPString(digits, 256, {PChar('-'), digits});
    // CleanNoise returns early when few digits follow the point, which can leave zeros at the end;
    // they go here, and then a bare point.
    if (FindCharInPString('.', digits)) {
        while (digits[0] > 1 && digits[digits[0]] == '0') --digits[0];
        if (digits[0] > 0 && digits[digits[0]] == '.') --digits[0];
    }
    CopyPString(digits, text, kMaxText);
}

void RealToPlainText(double value, uint8_t* out) {
    NumberText number;
    RealToText(&value, &number);
    CopyPString(number.text, out, 256);
}

// Sets the real as well, because a special format may print that instead of the text.
void LongToNumberText(int32_t value, NumberText* out) {
    LongToPString(value, out->text);
    out->real = value;
}

void TextToReal(const uint8_t* text, double* value) {
    uint8_t number[256];
    int16_t mode = SettingsWord(kNumberInputModeOffset);
    if (!gUtil.DoubleByteMode) {
        // The filter drops foreign characters but lets a stray 'e' or '-' through. "Price 12" is
        // filtered to "e12"; the loop then deletes from the front until a number begins, which
        // leaves "12". If nothing remains, the value is 0.
        FilterNumber(text, number, DecimalPoint() != '.');
        if (number[0] == 0) Zero(number);
        while (number[0] > 0 && !ValidPrefix(number)) DeletePStringChars(number, 1, 1);
        if (number[0] == 0) Zero(number);
    } else if (mode == -3) {
        FilterNumber(text, number, DecimalPoint() != '.');
        // The copy is made first, inside the condition, and a text that is already a number is
        // used unfiltered; the filter runs only when the check fails.
        if (!ValidPrefix(number)) Zero(number);
    } else if (CopyPString(text, number, kMaxText), !ValidPrefix(number)) {
        FilterNumber(text, number, false);
        if (number[0] == 0) Zero(number);
    }
    *value = TbxStr2Num(number);
}

// Gives a position from 1, or 0 when not found. In double-byte mode a byte that is part of a
// two-byte character does not match.
int16_t FindCharInPString(uint8_t c, const uint8_t* string) {
    for (int i = 1; i <= string[0]; ++i)
        if (string[i] == c && Single(string, i)) return int16_t(i);
    return 0;
}

// The counterpart for raw bytes: positions count from 0, -1 means not found, and a start below 0
// counts as 0.
int32_t FindCharInBytes(uint8_t c, const uint8_t* bytes, int32_t length, int32_t start) {
    for (int32_t i = start < 0 ? 0 : start; i < length; ++i)
        if (bytes[i] == c && (!gUtil.DoubleByteMode || TbxCharacterByteType(bytes, int16_t(i), -2) == 0))
            return i;
    return -1;
}

// The first character of format is skipped and the rest is the name. out may be the same buffer as
// format, as in both callers here, because the name is copied before out is written. An unknown
// name gives an empty string.
void ResolveNamedFormat(uint8_t* out, const uint8_t* format, int16_t size) {
    uint8_t name[256], found[256];
    CopyPSubstring(name, 256, format, 2, 255);
    found[0] = 0;
    Handle list = GetResource(MakeFourCharCode("STQZ"), 0, 0);
    if (list) {
        ClearResourceReleased(list);
        // bytes points into the handle while other functions are called, so the block must not
        // move until the search is over.
        LockResource(list);
        // Hides the parameter of the same name inside this block; the copy at the end uses the
        // parameter again.
        int32_t size = TbxGetHandleSize(list);
        const uint8_t* bytes = TbxDeref(list);
        int16_t count = 0;
        if (size >= 2) std::memcpy(&count, bytes, 2);
        // The size test stops the search when the count promises more entries than the resource
        // holds; the first entry needs 116 bytes, 2 for the count and 114 for itself.
        for (int16_t i = 0; i < count && 2 + (i + 1) * kNamedFormatSize <= size; ++i) {
            const uint8_t* entry = bytes + 2 + i * kNamedFormatSize;
            uint8_t entryName[32];
            CopyPString(entry, entryName, 32);
            if (CompareVariableNames(name, entryName) == 0) {
                CopyPString(entry + 32, found, 82);
                break;
            }
        }
        UnlockResource(list);
        ReleaseResource(list);
    }
    // An entry starting with ':' is a reference to a string, which takes the place of the entry;
    // it is cut to 40 characters first.
    if (found[0] && found[1] == ':') {
        if (found[0] > 40) found[0] = 40;
        ResolveStringReference(found);
    }
    CopyPString(found, out, size);
}

// Picks the format section by sign, copies it as the output and puts the number's characters over
// its placeholders, fraction from the left and integer from the right. The placeholders left over
// are then treated by kind. The fraction is cleaned up before the integer part, because deleting
// there does not shift the integer positions that filled and the runs refer to.
void FormatNumber(NumberText* number, const uint8_t* formatIn) {
    uint8_t* text = number->text;
    uint8_t format[256];
    CopyPString(formatIn, format, kMaxText);
    if (text[0] == 0) return;
    // A format of one control character counts as no format.
    if (format[0] < 2 && format[0] >= 1 && format[1] < 32) format[0] = 0;
    if (format[0] && format[1] == '|') ResolveNamedFormat(format, format, kMaxText);
    if (SpecialForm(number, format)) return;
    bool hasE = FindCharInPString('e', text) != 0;
    if (format[0] == 0 || hasE) {
        ReverseForRightToLeft(text);
        return;
    }
    uint16_t chars[10];
    std::memcpy(chars, GetTextTables().NumberFormatChars, sizeof chars);
    // Gives the placeholder kind of a position, or kNone for literal characters and for bytes of
    // two-byte characters.
    auto kindOf = [&](const uint8_t* s, int position) {
        if (!Single(s, position)) return kNone;
        for (int k = 0; k < 4; ++k)
            if (s[position] == chars[k]) return PlaceholderKind(k);
        return kNone;
    };

    // Sections.
    uint8_t section[256];
    CopyPString(format, section, 256);
    bool hasSections = false;
    int16_t separator = FindCharInPString(uint8_t(chars[5]), format);
    uint8_t value[256];
    CopyPString(text, value, 256);
    // Sections stand in the order positive, negative, zero. A format with two sections shows zero
    // by the positive one.
    if (separator) {
        hasSections = true;
        uint8_t positive[256], negative[256], zero[256];
        CopyPSubstring(positive, 256, format, 1, int16_t(separator - 1));
        CopyPSubstring(negative, 256, format, int16_t(separator + 1), 255);
        int16_t second = FindCharInPString(uint8_t(chars[5]), negative);
        bool hasZero = second != 0;
        if (hasZero) {
            // Taken before negative is shortened on the next line, as the zero section is still
            // the tail of that string.
            CopyPSubstring(zero, 256, negative, int16_t(second + 1), 255);
            negative[0] = uint8_t(second - 1);
        }
        bool isZero = gUtil.DoubleByteMode
                          ? value[0] == 1 && (value[1] == GetTextTables().DigitZeroChars[0] ||
                                              value[1] == GetTextTables().DigitZeroChars[1] ||
                                              value[1] == GetTextTables().DigitZeroChars[2])
                          : value[0] == 1 && value[1] == '0';
        if (hasZero && isZero) {
            // The zero section is shown literally; its placeholders are not filled.
            CopyPString(zero, text, kMaxText);
            ReverseForRightToLeft(text);
            return;
        }
        int16_t minus = FindCharInPString('-', value);
        // The sign is taken out of the value, so a negative number shows a sign only if its
        // section contains one.
        if (minus) {
            DeletePStringChars(value, minus, 1);
            CopyPString(negative, section, 256);
        } else {
            CopyPString(positive, section, 256);
        }
    }

    // The number split at the decimal point.
    uint8_t integerChars[32], fraction[32];
    int16_t pointInValue = FindCharInPString(DecimalPoint(), value);
    if (pointInValue) {
        CopyPSubstring(integerChars, 32, value, 1, int16_t(pointInValue - 1));
        CopyPSubstring(fraction, 32, value, int16_t(pointInValue + 1), 255);
    } else {
        CopyPString(value, integerChars, 32);
        fraction[0] = 0;
    }

    uint8_t out[256];
    CopyPString(section, out, 256);
    // Marks the positions that hold characters of the number. It is needed because a digit put in
    // may look the same as a placeholder.
    bool filled[256] = {};
    int16_t point = FindCharInPString(uint8_t(chars[4]), out);
    int integerEnd = point ? point - 1 : out[0];

    // Fraction fill.
    bool fractionZero = true;
    if (point) {
        // Digits beyond the last placeholder are left off without rounding: 1.29 with one place
        // shows 1.2.
        int next = 1;
        for (int i = point + 1; i <= out[0] && next <= fraction[0]; ++i)
            if (kindOf(out, i) != kNone) {
                if (IsNonZeroDigit(fraction[next])) fractionZero = false;
                out[i] = fraction[next++];
                filled[i] = true;
            }
        // If the digits shown are all zeros, they are taken back and the places count as unfilled.
        // With '#' dropping, 1.004 in "#.##" thus becomes "1" and not "1.00".
        if (fractionZero)
            for (int i = point + 1; i <= out[0]; ++i)
                if (filled[i]) {
                    out[i] = uint8_t(section[i]);
                    filled[i] = false;
                }
    }

    // Integer fill, from the right.
    int toPlace = integerChars[0];
    bool anyNonZero = false;
    for (int i = 1; i <= integerChars[0]; ++i) anyNonZero |= IsNonZeroDigit(integerChars[i]);
    // A zero integer part is not placed, so the format decides how it looks: 0.5 in "##.##" shows
    // ".5". In "-0" the minus is still placed.
    if (!anyNonZero && toPlace > 0 && IsDigitChar(integerChars[toPlace])) --toPlace;
    int placed = 0;
    for (int i = integerEnd; i >= 1 && placed < toPlace; --i)
        if (kindOf(out, i) != kNone) {
            out[i] = integerChars[toPlace - placed];
            filled[i] = true;
            ++placed;
        }
    // Characters that found no placeholder mean overflow, and the whole output turns into '<': 123
    // in "##" gives "<<". A format without integer placeholders placed nothing and is let through.
    int notPlaced = toPlace - placed;

    auto unfilledRun = [&](int from, int to, PlaceholderKind kind) {
        Run run;
        for (int i = from; i <= to; ++i)
            if (!filled[i] && kindOf(out, i) == kind) {
                if (!run.first) run.first = i;
                run.last = i;
            }
        return run;
    };

    // Fraction clean-up.
    if (point) {
        Run repeat = unfilledRun(point + 1, out[0], kRepeat);
        Run fill = unfilledRun(point + 1, out[0], kFill);
        Run drop = unfilledRun(point + 1, out[0], kDrop);
        // With no fraction to show, the decimal point is covered by the fill character too; the
        // deletion further down likewise takes the point along.
        if (fill.first && fractionZero) fill.first = point;
        for (int i = repeat.first; repeat.first && i <= repeat.last; ++i) out[i] = uint8_t(chars[2]);
        for (int i = fill.first; fill.first && i <= fill.last; ++i) out[i] = uint8_t(chars[6]);
        if (drop.first) {
            int first = drop.first;
            if (fractionZero && first == point + 1) first = point;
            DeletePStringChars(out, int16_t(first), int16_t(drop.last - first + 1));
        }
    }

    // Integer clean-up.
    uint8_t minusChar = gUtil.DoubleByteMode ? uint8_t(chars[9]) : '-';
    // Stretches a run to the right up to the first digit, so that separators without digits before
    // them share its fate: 123 in "###,###" is "###,123" at this point, and the comma is deleted
    // with the three '#'. A minus met on the way is noted, unless the format has sections.
    auto extend = [&](Run& run) {
        if (!run.first) return;
        while (run.last < integerEnd && !IsDigitChar(out[run.last + 1])) {
            ++run.last;
            if (!hasSections && out[run.last] == minusChar) run.minus = true;
        }
    };
    Run repeat = unfilledRun(1, integerEnd, kRepeat);
    Run fill = unfilledRun(1, integerEnd, kFill);
    Run drop = unfilledRun(1, integerEnd, kDrop);
    extend(repeat);
    extend(fill);
    // Here the minus took the very first place and no placeholder was left to drop. For -123 in
    // "#,###" the output is "-,123"; a run made of the minus alone is extended over the comma,
    // deleted, and the minus put back to give "-123".
    if (!drop.first && !hasSections && out[0] >= 1 && out[1] == minusChar) {
        drop.first = drop.last = 1;
        drop.minus = true;
    }
    extend(drop);
    for (int i = repeat.first; repeat.first && i <= repeat.last; ++i) out[i] = uint8_t(chars[2]);
    // The minus goes to the end of the run, next to the digits.
    if (repeat.minus) out[repeat.last] = minusChar;
    for (int i = fill.first; fill.first && i <= fill.last; ++i) out[i] = uint8_t(chars[6]);
    if (fill.minus) out[fill.last] = minusChar;
    if (drop.first) {
        DeletePStringChars(out, int16_t(drop.first), int16_t(drop.last - drop.first + 1));
        if (drop.minus) {
            uint8_t minus[2] = {1, '-'};
            InsertPString(minus, out, int16_t(drop.first));
        }
    }

    // Overflow.
    if (notPlaced > 0 && placed > 0)
        for (int i = 1; i <= out[0]; ++i) out[i] = '<';
    CopyPString(out, text, kMaxText);
    ReverseForRightToLeft(text);
}

// The text is laid out as it was written, not regenerated from its value; the real is worked out
// for the special form that prints it. The result is copied back with a limit of 256 bytes, so
// text has to be a buffer of that size.
void FormatNumberText(uint8_t* text, const uint8_t* format) {
    NumberText number;
    CopyPString(text, number.text, kMaxText);
    TextToReal(text, &number.real);
    FormatNumber(&number, format);
    CopyPString(number.text, text, 256);
}

// Fills the mask from the right: "123" in "##-##" gives "1-23". Characters that no longer fit are
// lost at the front, so "12345" gives "23-45". An empty text or a mask shorter than 2 characters
// changes nothing.
void FormatTextWithMask(uint8_t* text, const uint8_t* maskIn) {
    uint8_t mask[256];
    CopyPString(maskIn, mask, kMaxText);
    if (mask[0] < 2) mask[0] = 0;
    if (text[0] == 0 || mask[0] == 0) return;
    if (mask[1] == '|') ResolveNamedFormat(mask, mask, kMaxText);
    const uint16_t* chars = GetTextTables().NumberFormatChars;
    uint8_t out[256];
    CopyPString(mask, out, 256);
    int next = text[0];
    for (int i = out[0]; i >= 1 && next >= 1; --i) {
        bool placeholder = false;
        for (int k = 0; k < 4; ++k) placeholder |= out[i] == chars[k] && Single(out, i);
        if (placeholder) out[i] = text[next--];
    }
    uint8_t drop = gUtil.DoubleByteMode ? uint8_t(chars[0]) : '#';
    int first = 0, last = 0;
    for (int i = 1; i <= out[0]; ++i)
        if (out[i] == drop && Single(out, i)) {
            if (!first) first = i;
            last = i;
        }
    // Deletes from the first to the last drop placeholder with whatever lies between: "1" in
    // "##-##" is "##-#1" before this and "1" after it. Unfilled placeholders of the other kinds
    // stay as the mask has them.
    if (first) DeletePStringChars(out, int16_t(first), int16_t(last - first + 1));
    CopyPString(out, text, kMaxText);
}

void BooleanToText(int16_t flag, uint8_t* out) {
    // Entries 214 and 215 come from the same string list that names the commands in TokenToText.
    GetIndexedString(out, GetTextTables().KeywordStringList, flag ? 214 : 215);
}

bool TextToBoolean(const uint8_t* text, int16_t* flag) {
    uint8_t copy[kMaxText], word[256];
    CopyPString(text, copy, kMaxText);
    GetIndexedString(word, GetTextTables().KeywordStringList, 214);
    // Only the word for true is compared; any other text, the word for false included, gives
    // false. The return value repeats *flag and does not tell whether the text was recognized.
    bool yes = ComparePStringsWildcard(copy, word) == 0;
    *flag = yes;
    return yes;
}
