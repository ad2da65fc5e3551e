/*
 * Converts text between UTF-8 and Macintosh-set bytes, passing through the Unicode code point in
 * both directions. The platform's MacRoman functions supply the character mapping, so the code
 * here deals with UTF-8 sequences alone. One function takes a whole text and can fail; the other
 * appends a single byte's character to a text the caller is building.
 */
#include "tools/rescomp/MacRomanText.h"

#include "platform/toolbox/MacRoman.h"


bool Utf8ToMacRoman(std::string_view utf8, std::string& mac, uint32_t& badChar) {
    mac.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t lead = uint8_t(utf8[i]);
        uint32_t ch;
        int more;
        if (lead < 0x80) {
            ch = lead;
            more = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            ch = lead & 0x1F;
            more = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            ch = lead & 0x0F;
            more = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            ch = lead & 0x07;
            more = 3;
        } else {
            badChar = 0xFFFFFFFF;
            return false;
        }
        // The last continuation byte sits at i + more, so that index must lie inside the text.
        if (i + size_t(more) >= utf8.size()) {
            badChar = 0xFFFFFFFF;
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            uint8_t next = uint8_t(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                badChar = 0xFFFFFFFF;
                return false;
            }
            ch = (ch << 6) | (next & 0x3F);
        }
        // Traced for C3 A9: the lead gives 3, and 3 << 6 | 29 hex is E9.
        i += size_t(more) + 1;
        int byte = MacRomanFromUnicode(ch);
        if (byte < 0) {
            badChar = ch;
            return false;
        }
        mac.push_back(char(byte));
    }
    return true;
}

void AppendMacRomanAsUtf8(uint8_t byte, std::string& out) {
    uint32_t ch = MacRomanToUnicode(byte);
    if (ch < 0x80) {
        out.push_back(char(ch));
    } else if (ch < 0x800) {
        out.push_back(char(0xC0 | (ch >> 6)));
        out.push_back(char(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(char(0xE0 | (ch >> 12)));
        out.push_back(char(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(char(0x80 | (ch & 0x3F)));
    }
}
