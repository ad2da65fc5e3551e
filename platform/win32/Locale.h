// Locale calls: the user's and the system's language, and string comparison
// in the user's locale.
//
// There is no locale library behind these calls. The comparison orders by a
// fixed collation key for each UTF-16 character, on three levels compared one
// after the other over the whole string:
// - primary: punctuation and symbols (by code point), then digits, then the
//   Latin letters alphabetically by their base letter (the accented letters of
//   Latin-1 and Latin Extended-A share the base letter's weight), then every
//   other character by code point (Greek and Cyrillic folded to lower case);
// - secondary: the plain letter before its accented forms, which follow in
//   code-point order;
// - tertiary (only when case matters): lower case before upper case.
// A string that is a prefix of the other on every level compares less.
// NORM_IGNOREKANATYPE folds katakana onto hiragana and NORM_IGNOREWIDTH folds
// full-width ASCII and half-width katakana onto their ordinary forms.
#pragma once

#include "platform/win32/Kernel.h"

namespace win32 {

using LCID = DWORD;
using WCHAR = char16_t;

constexpr LCID LOCALE_USER_DEFAULT = 0x400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x800;

constexpr DWORD NORM_IGNORECASE = 0x00000001;
constexpr DWORD NORM_IGNOREKANATYPE = 0x00010000;
constexpr DWORD NORM_IGNOREWIDTH = 0x00020000;

// Results of CompareString: 0 is a failure (a null string).
constexpr int CSTR_LESS_THAN = 1;
constexpr int CSTR_EQUAL = 2;
constexpr int CSTR_GREATER_THAN = 3;

// Compares two UTF-16 strings; a length of -1 means "up to the zero unit".
int CompareStringW(LCID locale, DWORD flags, const WCHAR* a, int lengthA, const WCHAR* b,
                   int lengthB);
// The same for ANSI (code page 1252) texts, read as UTF-16 first.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int lengthA, LPCSTR b, int lengthB);

// The language of the user's and of the system's locale setting: 1033 (US
// English) unless configured.
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

// Configures both locale settings (tests, start-up options); ResetLocale
// puts back 1033.
void SetDefaultLocale(LCID user, LCID system);
void ResetLocale();

// The UTF-16 character of a code page 1252 byte (bytes the code page leaves
// undefined stand for the code point of the same number).
WCHAR AnsiByteToUnicode(uint8_t byte);

} // namespace win32
