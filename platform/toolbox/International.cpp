#include "platform/toolbox/International.h"

#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr InternationalSettings kDefaults{'.', 0, '/', 1, 0, 0};

struct InternationalState {
    InternationalSettings settings = kDefaults;
    Handle intl0 = 0;
};

InternationalState& I() {
    static InternationalState state;
    return state;
}

// Upper-case forms of the Macintosh set above 127 that keep their marks
// (0 where the byte has no lower-case form).
uint8_t UpperKeepingMark(uint8_t c) {
    static const uint8_t table[128] = {
        // 0x80-0x8F: Ä Å Ç É Ñ Ö Ü á à â ä ã å ç é è
        0, 0, 0, 0, 0, 0, 0, 0xE7, 0xCB, 0xE5, 0x80, 0xCC, 0x81, 0x82, 0x83, 0xE9,
        // 0x90-0x9F: ê ë í ì î ï ñ ó ò ô ö õ ú ù û ü
        0xE6, 0xE8, 0xEA, 0xED, 0xEB, 0xEC, 0x84, 0xEE, 0xF1, 0xEF, 0x85, 0xCD, 0xF2, 0xF4, 0xF3, 0x86,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        // 0xB0-0xBF: æ and ø at 0xBE, 0xBF
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAE, 0xAF,
        // 0xC0-0xCF: œ at 0xCF
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xCE,
        // 0xD0-0xDF: ÿ at 0xD8
        0, 0, 0, 0, 0, 0, 0, 0, 0xD9, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
    if (c < 128) return c;
    return table[c - 128] ? table[c - 128] : c;
}

// The base character: upper case without the diacritical mark.
uint8_t BaseCharacter(uint8_t c) {
    static const uint8_t table[128] = {
        'A', 'A', 'C', 'E', 'N', 'O', 'U', 'A', 'A', 'A', 'A', 'A', 'A', 'C', 'E', 'E',             // 80
        'E', 'E', 'I', 'I', 'I', 'I', 'N', 'O', 'O', 'O', 'O', 'O', 'U', 'U', 'U', 'U',             // 90
        0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, // A0
        0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xAE, 0xAF, // B0
        0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 'A', 'A', 'O', 0xCE, 0xCE,    // C0
        0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 'Y', 'Y', 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,   // D0
        0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 'A', 'E', 'A', 'E', 'E', 'I', 'I', 'I', 'I', 'O', 'O',            // E0
        0xF0, 'O', 'U', 'U', 'U', 'I', 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,      // F0
    };
    if (c >= 'a' && c <= 'z') return uint8_t(c - 32);
    if (c < 128) return c;
    return table[c - 128];
}

bool DoubleByteScript() { return I().settings.systemScript == 1; }

bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

} // namespace

void TbxSetInternationalSettings(const InternationalSettings& settings) { I().settings = settings; }
void TbxResetInternationalSettings() {
    I().settings = kDefaults;
    if (I().intl0) TbxDisposeHandle(I().intl0);
    I().intl0 = 0;
}

int16_t TbxIUMagIDString(const void* a, const void* b, int16_t lengthA, int16_t lengthB) {
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    int16_t n = lengthA < lengthB ? lengthA : lengthB;
    for (int16_t i = 0; i < n; ++i) {
        uint8_t p = BaseCharacter(x[i]), q = BaseCharacter(y[i]);
        if (p != q) return p < q ? -1 : 1;
    }
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

int16_t TbxIUMagString(const void* a, const void* b, int16_t lengthA, int16_t lengthB) {
    return TbxIUMagIDString(a, b, lengthA, lengthB) != 0;
}

int16_t TbxIUEqualString(const uint8_t* a, const uint8_t* b) { return TbxIUMagString(a + 1, b + 1, a[0], b[0]); }

void TbxUprText(uint8_t* string, int16_t mode) {
    for (int i = 1; i <= string[0]; ++i)
        string[i] = mode == 1 ? UpperKeepingMark(string[i]) : BaseCharacter(string[i]);
}

void TbxStripUpperText(void* text, int16_t length) {
    uint8_t* t = static_cast<uint8_t*>(text);
    for (int16_t i = 0; i < length; ++i) t[i] = BaseCharacter(t[i]);
}

void TbxUppercaseText(void* text, int16_t length) {
    uint8_t* t = static_cast<uint8_t*>(text);
    for (int16_t i = 0; i < length; ++i) t[i] = UpperKeepingMark(t[i]);
}

OSErr TbxTransliterateText(Handle source, Handle destination, int16_t target, int32_t sourceMask) {
    int32_t length = TbxGetHandleSize(source);
    std::vector<uint8_t> in(TbxDeref(source), TbxDeref(source) + length), out;
    bool toAscii = (target & 0xFF) == smTransAscii;
    auto modify = [&](uint8_t c) -> uint8_t {
        if ((target & smTransUpper) && c >= 'a' && c <= 'z') return uint8_t(c - 32);
        if ((target & smTransLower) && c >= 'A' && c <= 'Z') return uint8_t(c + 32);
        return c;
    };
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = in[size_t(i)];
        if (DoubleByteScript() && IsLeadByte(c) && i + 1 < length) {
            uint8_t t = in[size_t(i) + 1];
            uint8_t ascii = 0;
            if (c == 0x82 && t >= 0x4F && t <= 0x58) ascii = uint8_t('0' + t - 0x4F);
            if (c == 0x82 && t >= 0x60 && t <= 0x79) ascii = uint8_t('A' + t - 0x60);
            if (c == 0x82 && t >= 0x81 && t <= 0x9A) ascii = uint8_t('a' + t - 0x81);
            if (ascii && toAscii && (sourceMask & smMaskAscii2)) {
                out.push_back(modify(ascii));
            } else {
                out.push_back(c);
                out.push_back(t);
            }
            ++i;
            continue;
        }
        out.push_back(c < 128 && toAscii && (sourceMask & smMaskAscii) ? modify(c) : c);
    }
    TbxSetHandleSize(destination, int32_t(out.size()));
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    if (!out.empty()) std::memcpy(TbxDeref(destination), out.data(), out.size());
    return noErr;
}

int32_t TbxMunger(Handle h, int32_t offset, const void* pattern, int32_t patternLength, const void*, int32_t) {
    int32_t size = TbxGetHandleSize(h);
    const uint8_t* block = TbxDeref(h);
    if (offset < 0 || patternLength < 0) return -1;
    for (int32_t at = offset; at + patternLength <= size; ++at)
        if (std::memcmp(block + at, pattern, size_t(patternLength)) == 0) return at;
    return -1;
}

int16_t TbxCharacterByteType(const void* text, int16_t offset, int16_t) {
    if (!DoubleByteScript()) return 0;
    const uint8_t* t = static_cast<const uint8_t*>(text);
    for (int16_t i = 0; i <= offset; ++i) {
        if (!IsLeadByte(t[i])) continue;
        if (i == offset) return -1;
        if (++i == offset) return 1;
    }
    return 0;
}

Handle TbxIUGetIntl(int16_t id) {
    if (id != 0) return 0;
    InternationalState& s = I();
    if (!s.intl0) s.intl0 = TbxNewHandleClear(32);
    if (!s.intl0) return 0;
    uint8_t* record = TbxDeref(s.intl0);
    record[0] = s.settings.decimalPoint;
    record[1] = ',';
    record[7] = s.settings.dateOrder;
    record[9] = s.settings.dateSeparator;
    return s.intl0;
}

int32_t TbxGetScriptManagerVariable(int16_t selector) {
    switch (selector) {
    case 4: return I().settings.enabledScripts;
    case 14: return I().settings.defaultScript;
    case 18: return I().settings.systemScript;
    default: return 0;
    }
}

int16_t TbxGetSysJust() { return 0; }
