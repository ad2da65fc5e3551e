/*
 * Compares, upper-cases, converts and searches Macintosh text, and keeps the script settings these
 * calls depend on. Comparison and case changes look each byte up in one of two 256-entry tables,
 * whatever the script. Transliteration and byte typing first ask whether the system script is the
 * double-byte one, so the same bytes can give other results after the settings change. Settings,
 * justification and the cached international record share one state object, which the reset call
 * restores as a whole.
 */
#include "platform/toolbox/International.h"

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr InternationalSettings kDefaults{'.', 0, '/', 1, 0, 0};

struct InternationalState {
    InternationalSettings settings = kDefaults;
    // Made by the first TbxIUGetIntl(0); 0 before that and again after a reset.
    Handle intl0 = 0;
    int16_t systemJustification = 0;
};

InternationalState& I() {
    static InternationalState state;
    return state;
}

#include "platform/toolbox/MacRomanOrdering.inc"

uint8_t UpperKeepingMark(uint8_t c) { return kUpperKeepingMark[c]; }

// The base character: upper case without the diacritical mark.
uint8_t BaseCharacter(uint8_t c) { return kBaseCharacter[c]; }

// Only system script 1 turns on the pair handling; under any other value, 3 included, each byte
// stands alone.
bool DoubleByteScript() { return I().settings.systemScript == 1; }

// The lead byte ranges of Shift-JIS. The gap from 0xA0 to 0xDF holds its single-byte characters,
// half-width katakana among them.
bool IsLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

} // namespace

// A record already handed out keeps its old bytes until the next TbxIUGetIntl(0) rewrites them.
void TbxSetInternationalSettings(const InternationalSettings& settings) { I().settings = settings; }
// Disposes the record, so a handle obtained earlier from TbxIUGetIntl is dead after this call and
// must be fetched again.
void TbxResetInternationalSettings() {
    I().settings = kDefaults;
    I().systemJustification = 0;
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
    // The common part is equal, so the shorter text sorts first: "abc" against "AB" matches on A
    // and B, then 3 > 2 answers 1.
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

const uint8_t* TbxBaseCharacterTable() { return kBaseCharacter; }

int16_t TbxIUMagString(const void* a, const void* b, int16_t lengthA, int16_t lengthB) {
    return TbxIUMagIDString(a, b, lengthA, lengthB) != 0;
}

int16_t TbxIUEqualString(const uint8_t* a, const uint8_t* b) { return TbxIUMagString(a + 1, b + 1, a[0], b[0]); }

bool TbxEqualString(const uint8_t* a, const uint8_t* b, bool caseSensitive, bool diacriticalSensitive) {
    if (a[0] != b[0]) return false;
    for (int i = 1; i <= a[0]; ++i) {
        uint8_t x = a[i], y = b[i];
        // A letter is upper case when upper-casing leaves it alone.
        bool upperX = UpperKeepingMark(x) == x, upperY = UpperKeepingMark(y) == y;
        // Bytes without case, such as digits, map to themselves and so count as upper case on both
        // sides. For 'a' against 'A' the flags differ and the strings are unequal.
        if (caseSensitive && upperX != upperY) return false;
        bool same = diacriticalSensitive ? UpperKeepingMark(x) == UpperKeepingMark(y)
                                         : BaseCharacter(x) == BaseCharacter(y);
        if (!same) return false;
    }
    return true;
}

// Any mode other than 1 strips the marks too. The length byte is not touched, since both mappings
// are one byte to one byte.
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
    // Works from a copy of the source, so source and destination may be the same handle.
    std::vector<uint8_t> in(TbxDeref(source), TbxDeref(source) + length), out;
    bool toAscii = (target & 0xFF) == smTransAscii;
    auto modify = [&](uint8_t c) -> uint8_t {
        // The upper-case modifier wins when both modifier bits are set.
        if ((target & smTransUpper) && c >= 'a' && c <= 'z') return uint8_t(c - 32);
        if ((target & smTransLower) && c >= 'A' && c <= 'Z') return uint8_t(c + 32);
        return c;
    };
    for (int32_t i = 0; i < length; ++i) {
        uint8_t c = in[size_t(i)];
        // A pair is consumed whole, so that a second byte in the ASCII range is never taken for a
        // letter. A lead byte that ends the text has no partner and is copied as a single byte
        // below.
        if (DoubleByteScript() && IsLeadByte(c) && i + 1 < length) {
            uint8_t t = in[size_t(i) + 1];
            uint8_t ascii = 0;
            if (c == 0x82 && t >= 0x4F && t <= 0x58) ascii = uint8_t('0' + t - 0x4F);
            // For example 0x82 0x61 gives 'A' + 1, 'B', which modify turns into 'b' under
            // smTransLower.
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
    // Read straight after the resize, before another toolbox call can replace the error. On
    // failure nothing has been written to the destination.
    OSErr err = TbxMemError();
    if (err != noErr) return err;
    // The destination is dereferenced only now because resizing may have moved its block.
    if (!out.empty()) std::memcpy(TbxDeref(destination), out.data(), out.size());
    return noErr;
}

int32_t TbxMunger(Handle h, int32_t offset, const void* pattern, int32_t patternLength, const void*, int32_t) {
    int32_t size = TbxGetHandleSize(h);
    const uint8_t* block = TbxDeref(h);
    if (offset < 0 || patternLength < 0) return -1;
    // An empty pattern matches at once, so it answers offset itself as long as that is not past
    // the end.
    for (int32_t at = offset; at + patternLength <= size; ++at)
        if (std::memcmp(block + at, pattern, size_t(patternLength)) == 0) return at;
    return -1;
}

// Scans from the start of the text because a byte's role depends on those before it: in 0x83 0x83
// both bytes look like lead bytes, yet offset 1 answers 1. The text must therefore begin on a
// character boundary.
int16_t TbxCharacterByteType(const void* text, int16_t offset, int16_t) {
    if (!DoubleByteScript()) return 0;
    const uint8_t* t = static_cast<const uint8_t*>(text);
    for (int16_t i = 0; i <= offset; ++i) {
        if (!IsLeadByte(t[i])) continue;
        if (i == offset) return -1;
        // Steps over the second byte, so the loop resumes at the next character.
        if (++i == offset) return 1;
    }
    return 0;
}

namespace {
// The record goes with the program, as the other caches of the layer do.
void ReleaseInternationalRecord() {
    if (I().intl0) TbxDisposeHandle(I().intl0);
    I().intl0 = 0;
}
} // namespace

Handle TbxIUGetIntl(int16_t id) {
    if (id != 0) return 0;
    InternationalState& s = I();
    if (!s.intl0) {
        // The static makes the exit handler register once, even when a reset leads to the record
        // being made again.
        static const bool registered = std::atexit(ReleaseInternationalRecord) == 0;
        (void)registered;
        s.intl0 = TbxNewHandleClear(32);
    }
    // A failed allocation is not remembered; the next call tries again.
    if (!s.intl0) return 0;
    // Refilled on every call so that the shared handle shows the current settings; bytes not
    // written here stay zero from the cleared allocation.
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
    // The keyboard layout the key translation uses.
    case 38: return kUSKeyboardLayout;
    default: return 0;
    }
}

int16_t TbxGetSysJust() { return I().systemJustification; }
void TbxSetSysJust(int16_t justification) { I().systemJustification = justification; }
