// Comparison of texts in the engine's collating order, with an optional
// wildcard in the second text standing for any run of characters.
//
// Result (low byte significant): 0 equal (or the pattern matches), 1 the first
// text sorts after the second, 2 it sorts before. In the pattern-only forms,
// 1 means no match.
//
// CompareText picks its method by the wildcard flag, the sort order (the
// 16-bit word at offset 54 of the custom settings: 128 toolbox wildcard
// matching, 130 sharp s as "ss", 10-12 double-byte normalisation), the
// collation pairs and the double-byte settings; see the .cpp.
#pragma once

#include "platform/toolbox/MacTypes.h"

int16_t CompareText(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB, uint8_t wildcard);
int16_t CompareTextWildcard(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB);
// While CompareText without the wildcard orders texts by mapping each byte
// through one table and comparing the mapped bytes as unsigned, then the
// lengths (the shorter first), that table; null while a custom collation
// or the double-byte weights decide. A sort may then key each text once.
const uint8_t* TextOrderKeyMap();
int16_t ComparePStringsIntl(const uint8_t* a, const uint8_t* b, uint8_t wildcard);
int16_t ComparePStringsWildcard(const uint8_t* a, const uint8_t* b);

// A text value: a 16-bit length then the handle of the characters (no handle:
// empty), as in the typed value's text payload.
#pragma pack(push, 2)
struct TextValue {
    int16_t length;
    Handle text;
};
#pragma pack(pop)
int16_t CompareTextValues(const TextValue* a, const TextValue* b);

// A compiled variable reference is a five-character name: a kind code (7 or
// less) and a 32-bit value. Kinds 1 and 7 are offsets into the process and
// interprocess variable areas; other kinds hold the reference number the
// compiled-code manager gave (never an address). While VariableRefMode is set
// such names compare by what they refer to; otherwise as text.
int16_t CompareVariableNames(const uint8_t* a, const uint8_t* b);
int16_t CompareVariableRefs(const uint8_t* a, const uint8_t* b);
int16_t CompareVariableRefsDirect(const uint8_t* a, const uint8_t* b);

uint8_t UpperCaseChar(uint8_t c);
uint8_t UpperCaseCharKeepAccents(uint8_t c);
// Converts the text in place and leaves its new length in NormalizedLength
// (in double-byte mode it may grow: the buffer must hold the result).
void NormalizeTextForCompare(uint8_t* text, int32_t length);
void UpperCaseStripText(uint8_t* text, int32_t length);

// Double-byte collation systems: the 1-based position of the first match of
// pattern in text (a negative text length: the match must reach the end of
// the text), 0 when none.
int16_t FindTextMatch(const uint8_t* text, const uint8_t* pattern, int16_t textLength, int16_t patternLength,
                      uint8_t noWildcard);
// 0 match, 1 no match with the text after (or the pattern ending first), -1
// the text before (or ending first). A negative pattern length makes the end
// of the pattern a match.
int16_t MatchTextAt(const uint8_t* text, const uint8_t* pattern, int16_t textLength, int16_t patternLength,
                    uint8_t noWildcard);

bool TextValuesDiffer(const TextValue* a, const TextValue* b);
bool TextRefsDiffer(int16_t lengthA, Handle a, int16_t lengthB, Handle b);
