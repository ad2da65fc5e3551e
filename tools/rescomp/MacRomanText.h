// Text of resource sources and dumps: the sources are UTF-8, the bytes inside
// resources are in the Macintosh character set (names, string lists, texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Converts UTF-8 text to Macintosh-set bytes. Answers false (and leaves the
// offending character in badChar) when a character has no Macintosh byte or
// the UTF-8 is malformed (badChar 0xFFFFFFFF).
bool Utf8ToMacRoman(std::string_view utf8, std::string& mac, uint32_t& badChar);

// Appends the UTF-8 form of one Macintosh-set byte to out.
void AppendMacRomanAsUtf8(uint8_t byte, std::string& out);
