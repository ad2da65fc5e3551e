// The HTML form of one UTF-16 character, as the web pages of strings write it.
#pragma once

#include <cstdint>

// Room for the longest form ("&thetasym;" or "&#65535;") with its length byte.
constexpr int kHtmlCharacterTextSize = 16;

// Writes a length-prefixed ANSI text into `text`: the HTML 4 named entity
// reference when the character has one, otherwise "&#<decimal>;" for
// characters outside 32..127, otherwise the character itself.
void EncodeHtmlCharacter(char16_t character, uint8_t text[kHtmlCharacterTextSize]);

// The named entities, sorted by character (tests).
struct HtmlEntity {
    char16_t character;
    const char* name;
};
const HtmlEntity* GetHtmlEntities(int32_t* count);
