#include "tools/rescomp/MacRomanText.h"

namespace {

// The characters of Macintosh bytes 0x80-0xFF. Byte 0xDB is the currency
// sign, as in the character set the engine's stored texts were written in.
const uint16_t kMacHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

int MacByteOf(uint32_t ch) {
    if (ch < 0x80) return int(ch);
    for (int i = 0; i < 128; ++i)
        if (kMacHigh[i] == ch) return 0x80 + i;
    return -1;
}

} // namespace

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
        i += size_t(more) + 1;
        int byte = MacByteOf(ch);
        if (byte < 0) {
            badChar = ch;
            return false;
        }
        mac.push_back(char(byte));
    }
    return true;
}

void AppendMacRomanAsUtf8(uint8_t byte, std::string& out) {
    uint32_t ch = byte < 0x80 ? byte : kMacHigh[byte - 0x80];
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
