// The tables the number, date and formula texts read, loaded by the global
// initialisation from the engine's resource file.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// - NumberFormatChars: the ten characters of the number display formats
//   ('COM#' 8), position 4 replaced by the international decimal point;
// - IntlDecimalPoint: that decimal point as a one-character string;
// - DigitZeroChars: the three digit zeros of 'INT4' 0 (words 28, 30, 32);
// - KeywordStringList: the 'STR#' of command names (8);
// - NonBreakingSpace: byte 202 in single-byte mode, empty in double-byte mode;
// - shortStrings: 'STR#' 104 items 1-39, then 'STR#' 404 items 1-8;
// - charCodeIndex: the item numbers of 'STR#' 104 in the ascending order of
//   the character code of each item's first character, charCodeCount of them;
// - categoryList, commandTable: the command category tables of the formula
//   editor ('TR2#' 4 and 5, or 1004 and 1005 with the alternative keyword
//   list 1008), the resources of the engine's file, as stored (most significant byte
//   first): the category list is a count and per category the row of its
//   commands (also its 'STR#' 4 item); the command table is a word, then
//   rows of 51 words (the row's command count and up to 50 command numbers),
//   rows numbered from 1.
struct TextTables {
    uint16_t NumberFormatChars[10];
    uint8_t IntlDecimalPoint[2];
    uint16_t DigitZeroChars[3];
    int16_t KeywordStringList;
    uint8_t NonBreakingSpace[2];
    uint8_t shortStrings[47][32];
    int16_t charCodeIndex[256];
    int16_t charCodeCount;
    Handle categoryList;
    Handle commandTable;
};
TextTables& GetTextTables();
// Loads the tables from the current resource chain, in place of what a
// previous load kept; a missing resource keeps the built-in default ("#^*0.; &,-",
// '0' zeros, list 8).
void LoadTextTables();
// Item n of 'STR#' 104 (list 104, n 1-39) or of 'STR#' 404 (list 404, n 1-8)
// from the table; the empty string for any other.
const uint8_t* ShortString(int16_t list, int16_t n);
