// International utilities and the script calls the engine's text helpers use.
//
// The ordering: every byte of the Macintosh character set has a base
// character, its upper-case form with the diacritical mark removed ('a',
// 'A', 'á' and 'Ä' all have 'A'; 'æ' has 'Æ'). Texts compare by their base
// characters as unsigned bytes, then by length; case and marks never make two
// texts differ. Characters below 128 are ASCII. The upper case of a byte is
// the western set's upper-case table ('uprn') taken through 'macu' and back,
// the byte itself when the set lacks the result; only letters have marks to
// drop. Both tables are generated with the engine's collation tables by
// tools/charset/MakeCollationTables.py (MacRomanOrdering.inc).
//
// The settings (decimal point, date order and separator, the enabled and
// system scripts) come from TbxSetInternationalSettings; until set they are
// '.', month-day-year, '/' and the Roman script alone.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct InternationalSettings {
    uint8_t decimalPoint;
    uint8_t dateOrder;     // 0 m-d-y, 1 d-m-y, 2 y-m-d, 3 m-y-d, 4 d-y-m, 5 y-d-m
    uint8_t dateSeparator;
    int16_t enabledScripts; // script manager variable 4
    int16_t defaultScript;  // variable 14
    int16_t systemScript;   // variable 18: 0 Roman, 1 Japanese (Shift-JIS), 3 Korean
};
void TbxSetInternationalSettings(const InternationalSettings& settings);
// Back to the defaults; also releases the international record.
void TbxResetInternationalSettings();

// 0 when the two texts are equal in the ordering, 1 otherwise.
int16_t TbxIUMagString(const void* a, const void* b, int16_t lengthA, int16_t lengthB);
// -1, 0 or 1 as a sorts before, equal to or after b.
int16_t TbxIUMagIDString(const void* a, const void* b, int16_t lengthA, int16_t lengthB);
// The 256 base characters the two calls above compare texts by: mapping
// both texts through this table and comparing the results as unsigned bytes,
// then by length, gives exactly their order (a sort can map each text once).
const uint8_t* TbxBaseCharacterTable();
// 0 when the two length-prefixed strings are equal in the ordering, else 1.
int16_t TbxIUEqualString(const uint8_t* a, const uint8_t* b);
// Whether two length-prefixed strings are equal: byte for byte with both
// flags set; without caseSensitive letters compare in upper case, without
// diacriticalSensitive accented letters compare as their base letters.
bool TbxEqualString(const uint8_t* a, const uint8_t* b, bool caseSensitive, bool diacriticalSensitive);
// Upper case in place: mode 0 also removes diacritical marks, mode 1 keeps them.
void TbxUprText(uint8_t* string, int16_t mode);
void TbxStripUpperText(void* text, int16_t length);
void TbxUppercaseText(void* text, int16_t length);

// Transliteration targets and source masks.
enum : int16_t { smTransAscii = 0, smTransKana1 = 4, smTransKana2 = 5 };
constexpr int16_t smTransUpper = int16_t(0x8000);
constexpr int16_t smTransLower = 0x4000;
enum : int16_t { smMaskAscii = 1, smMaskAscii1 = 4, smMaskAscii2 = 8 };
// Converts the characters of source into destination (resized): single-byte
// ASCII (source mask 1) and, in the double-byte script, full-width Latin
// letters and digits (mask 8) become single-byte ASCII when the target is
// ASCII, upper- or lower-cased by the target's modifier; every other
// character is copied unchanged. Answers 0 or a memory error.
OSErr TbxTransliterateText(Handle source, Handle destination, int16_t target, int32_t sourceMask);

// Search only: the offset of the next occurrence of the pattern in the
// handle's block at or after offset, or a negative value.
int32_t TbxMunger(Handle h, int32_t offset, const void* pattern, int32_t patternLength, const void* replacement,
                  int32_t replacementLength);

// 0 for a single-byte character, -1 for the first byte of a double-byte
// character, 1 for its second byte. Always 0 unless the system script is
// the double-byte one (Shift-JIS).
int16_t TbxCharacterByteType(const void* text, int16_t offset, int16_t script);

// The international record 0 (byte 0 decimal point, 7 date order, 9 date
// separator); the handle belongs to the toolbox.
Handle TbxIUGetIntl(int16_t id);
int32_t TbxGetScriptManagerVariable(int16_t selector);
int16_t TbxGetSysJust();
// The system justification: 0 left to right (the default), -1 right to left;
// reset with the settings.
void TbxSetSysJust(int16_t justification);
