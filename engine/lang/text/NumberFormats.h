// Reals as text and back, and the numeric and alphanumeric display formats.
//
// A number text keeps the real it came from beside its characters, so that
// the scientific form of a display format can show the value with more
// digits than the text holds. (Keeping the real in the same buffer behind
// the characters would overrun an ordinary 81-byte text buffer.)
//
// The format language: its ten characters are NumberFormatChars (see
// engine/app/TextTables.h): drop, fill, repeat and keep placeholders,
// decimal point, section separator, fill character and the lead of the
// special forms ('$' hexadecimal, 'x' "0x" hexadecimal, '/' time, or a digit
// count for the scientific form). A format may hold a positive, a negative
// and a zero section; '|' and a name stand for a format stored under that
// name in the structure ('STQZ' 0).
#pragma once

#include "platform/toolbox/MacTypes.h"

// The characters (a length-prefixed string of at most 80) and the real.
struct NumberText {
    uint8_t text[81];
    double real;
};

void RealToText(const double* value, NumberText* out);
// The characters of RealToText alone (out holds 256 bytes).
void RealToPlainText(double value, uint8_t* out);
// The decimal text of a long, carrying the long as its real.
void LongToNumberText(int32_t value, NumberText* out);
// An unparsable text gives 0.
void TextToReal(const uint8_t* text, double* value);
// Replaces the number's characters by the formatted text (at most 80).
void FormatNumber(NumberText* number, const uint8_t* format);
// The same on a bare number text; the real is read back from the text.
void FormatNumberText(uint8_t* text, const uint8_t* format);
// The mask filled from the right with the text's characters replaces the text.
void FormatTextWithMask(uint8_t* text, const uint8_t* mask);
// out (size bytes) := the format stored under the name after the '|', or
// empty. out may be the format.
void ResolveNamedFormat(uint8_t* out, const uint8_t* format, int16_t size);
// 1-based position of the character, 0 when absent (single-byte
// characters only in double-byte mode).
int16_t FindCharInPString(uint8_t c, const uint8_t* string);
// 0-based index from start, -1 when absent.
int32_t FindCharInBytes(uint8_t c, const uint8_t* bytes, int32_t length, int32_t start);
void BooleanToText(int16_t flag, uint8_t* out);
bool TextToBoolean(const uint8_t* text, int16_t* flag);

constexpr int kNoiseDigitsOffset = 78;
constexpr int kNumberInputModeOffset = 20;
