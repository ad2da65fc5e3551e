// Small routines on length-prefixed strings and byte texts shared by the
// engine: searching with and without case, cutting and trimming, character
// codes, numbers as text and back, and file path texts.
//
// In double-byte mode (DoubleByteMode) a character may span two bytes; no
// routine here cuts one apart. A character code packs a character's bytes
// from the first, most significant first (up to four bytes).
#pragma once

#include "platform/toolbox/MacTypes.h"

// Upper-cases a text of at most 15 bytes, keeping diacritical marks.
void UpperCaseShortText(uint8_t* text, int16_t length);

// The bytes of a 32-bit code from the most significant, leading zero bytes
// left out, cut to 5 characters; 0 gives the empty string.
void OSTypeToPString(int32_t code, uint8_t* out);
// The code of the string's first character (the string read as at most 20
// characters).
int32_t PStringToCharCode(const uint8_t* string);
// The code of the character starting at offset (-1 means 0) of a text of
// length bytes, and its byte count in *count. At or past the end: 0 with a
// count of 0. A NUL character gives 1 unless the start was given as -1.
int32_t CharCodeAt(const uint8_t* text, int32_t start, int32_t length, int16_t* count);
// *length := the byte length of the character at position in a text that
// ends at end: 1 in single-byte mode, 2 for the first byte of a double-byte
// character whose second byte is before the end; 0 at or past the end.
void CharLengthAt(const uint8_t* text, int32_t position, int32_t end, int16_t* length);
// The item of 'STR#' 104 whose first character has the code, 0 when none.
int16_t FindItemByCharCode(int32_t code);

// Cuts the string to n characters when it is at least n long, one fewer
// when that would split a double-byte character.
void TruncatePString(uint8_t* string, int16_t n);
// 1-based position of the pattern in the text, bytes compared exactly; 0
// when absent or when the pattern is empty.
int16_t FindPStringPosition(const uint8_t* pattern, const uint8_t* text);
// 1-based position of the pattern in the text ignoring case and marks
// through the collation map; 0 when absent. Equal lengths: 1 when the two
// are equal, else 0.
int16_t FindTextNoCase(const uint8_t* pattern, const uint8_t* text, int16_t patternLength, int16_t textLength);
int16_t FindPStringNoCase(const uint8_t* pattern, const uint8_t* text);
// out (256 bytes) := the template with its first '^' replaced by insert.
void InsertAtCaret(uint8_t* out, const uint8_t* templateText, const uint8_t* insert);
// Removes leading and trailing spaces, then turns every control character
// but the last character into '_' (when at least 2 characters remain).
void TrimTrailingSpaces(uint8_t* string);

void LongToPString(int32_t value, uint8_t* out);
void PStringFromLong(uint8_t* out, int32_t value);
// Upper-case hexadecimal without leading zeros; with pad, "0x" and 4 digits
// (values up to 0xFFFF) or 8.
void LongToHexText(int32_t value, uint8_t* out, bool pad);
// The hexadecimal digits of the string read from the left, other
// characters skipped.
int32_t HexTextToLong(const uint8_t* string);
// Digits accumulate, every '-' toggles the sign, other characters are
// skipped (at most 80 characters; values wrap at 32 bits).
int32_t PStringToLong(const uint8_t* string);

// out (64 bytes) := "<first>$<second>.sel".
void BuildSetFileName(int16_t first, int16_t second, uint8_t* out);

struct FSSpec;
// The full path of a file location (empty when it cannot be built or
// is 255 characters or longer).
void GetFileSpecPath(uint8_t* out, const FSSpec* location);
// The path text of a folder, ending with a separator; the volume root is
// "/". Empty when the catalogue does not know the folder (its result is in
// LastToolboxError).
void GetDirectoryPathText(int32_t dirID, uint8_t* out);
// out := the folder's path text followed by the name (255 characters at most).
void BuildFilePathText(uint8_t* out, const uint8_t* name, int32_t dirID);
