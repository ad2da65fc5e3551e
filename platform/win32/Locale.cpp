/*
 * Compares strings by computed weights and keeps the two default locale ids. CompareStringA widens
 * its bytes to UTF-16 and hands over to CompareStringW, which turns each character into a key of
 * three weights and compares the two key arrays level by level. The flags act in two places: width
 * and kana folding while a key is made, case by leaving out the last level. The locale id passed
 * to a comparison has no effect, nor do the stored defaults.
 */
#include "platform/win32/Locale.h"

#include <string>
#include <vector>

namespace win32 {

namespace {

// The locale settings of this process.
struct LocaleState {
    LCID user = 1033;
    LCID system = 1033;
};
LocaleState gLocale;

// Base letters of U+00C0..U+017F: an upper-case letter marks an upper-case
// character, '*' a symbol (multiplication and division signs).
constexpr char kLatinBase[] = "AAAAAAACEEEEIIII"
                              "DNOOOOO*OUUUUYTs"
                              "aaaaaaaceeeeiiii"
                              "dnooooo*ouuuuyty"
                              "AaAaAaCcCcCcCcDd"
                              "DdEeEeEeEeEeGgGg"
                              "GgGgHhHhIiIiIiIi"
                              "IiIiJjKkkLlLlLlL"
                              "lLlNnNnNnnNnOoOo"
                              "OoOoRrRrRrSsSsSs"
                              "SsTtTtTtUuUuUuUu"
                              "UuUuWwYyYZzZzZzs";

// Katakana of the half-width forms U+FF66..U+FF9D.
constexpr char16_t kHalfWidthKana[] = {
    0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5, 0x30E7, 0x30C3,
    0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1,
    0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6,
    0x30C8, 0x30CA, 0x30CB, 0x30CC, 0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8,
    0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4, 0x30E6, 0x30E8, 0x30E9,
    0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3};

// Code page 1252 bytes 0x80..0x9F.
constexpr char16_t kAnsiHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The three weights of one character.
struct CollationKey {
    // Decides the order first; the bases below keep digits, letters and other characters in
    // separate ranges.
    uint32_t primary;
    // Zero for a plain letter, and for an accented one the code of its lower-case form, so both
    // cases of it share this weight.
    uint32_t secondary;
    uint32_t tertiary; // 0 lower case (or no case), 1 upper case
};

// A symbol's weight is its own code, below 0x10000, so each base starts above everything in the
// group before it.
constexpr uint32_t kDigitBase = 0x10000;
constexpr uint32_t kLetterBase = 0x20000;
constexpr uint32_t kOtherBase = 0x30000;

char16_t Normalize(char16_t c, DWORD flags) {
    if (flags & NORM_IGNOREWIDTH) {
        if (c >= 0xFF01 && c <= 0xFF5E) return char16_t(c - 0xFF01 + 0x21);
        // Assigns instead of returning, so the kana folding below still applies: with both flags
        // U+FF71 becomes U+30A2 and then U+3042.
        if (c >= 0xFF66 && c <= 0xFF9D) c = kHalfWidthKana[c - 0xFF66];
    }
    if ((flags & NORM_IGNOREKANATYPE) && c >= 0x30A1 && c <= 0x30F6) return char16_t(c - 0x60);
    return c;
}

// Lower-case partner and case of the other alphabets we fold (Greek, Cyrillic).
char16_t FoldOther(char16_t c, uint32_t& upper) {
    upper = 0;
    if ((c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) {
        upper = 1;
        return char16_t(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        upper = 1;
        return char16_t(c + 0x50);
    }
    return c;
}

CollationKey KeyOf(char16_t c, DWORD flags) {
    c = Normalize(c, flags);
    if (c >= '0' && c <= '9') return {kDigitBase + (c - '0'), 0, 0};
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        // The character is already known to be a letter, and upper case comes first in ASCII, so
        // one comparison tells the case.
        uint32_t upper = c <= 'Z';
        return {kLetterBase + uint32_t((c | 0x20) - 'a'), 0, upper};
    }
    if (c >= 0xC0 && c <= 0x17F && kLatinBase[c - 0xC0] != '*') {
        char base = kLatinBase[c - 0xC0];
        uint32_t upper = base >= 'A' && base <= 'Z';
        char16_t lower = c;
        // Finds the lower-case partner: 0x20 further in Latin-1, the next code in Latin
        // Extended-A, with U+0178 paired back to U+00FF. U+00C9 gets the primary weight of e,
        // secondary 0xE9 and tertiary 1.
        if (upper) lower = c < 0x100 ? char16_t(c + 0x20) : c == 0x178 ? 0xFF : char16_t(c + 1);
        return {kLetterBase + uint32_t((base | 0x20) - 'a'), lower, upper};
    }
    // The multiplication and division signs, passed over above because of their '*', are weighed
    // here as symbols.
    if (c < 0x100 || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F))
        return {c, 0, 0};
    uint32_t upper;
    char16_t folded = FoldOther(c, upper);
    return {kOtherBase + folded, 0, upper};
}

// Compares rather than subtracts, since an unsigned difference would wrap.
int Order(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// A difference on an earlier level outweighs any on a later one, wherever it stands. "Aa" comes
// before "ab" because the second letters differ on the primary level, so the capital is never
// looked at; "a" against "A" is settled only on the third level.
int CompareKeys(const CollationKey* a, size_t na, const CollationKey* b, size_t nb, bool caseMatters) {
    for (int level = 0; level < (caseMatters ? 3 : 2); ++level) {
        size_t n = na < nb ? na : nb;
        for (size_t i = 0; i < n; ++i) {
            uint32_t x = level == 0 ? a[i].primary : level == 1 ? a[i].secondary : a[i].tertiary;
            uint32_t y = level == 0 ? b[i].primary : level == 1 ? b[i].secondary : b[i].tertiary;
            if (int r = Order(x, y)) return r;
        }
        // With equal primary weights so far, the shorter string comes first. Past this point both
        // lengths are the same, so the later levels cover every character.
        if (level == 0 && na != nb) return Order(uint32_t(na), uint32_t(nb));
    }
    return 0;
}

// The keys of a text: on the stack for the short texts most comparisons
// see (a character each, a word), in a vector beyond.
class Keys {
public:
    // Up to 32 keys are written into the object itself and more go into the vector; data_ points
    // at whichever was filled. The slots of small_ beyond size_ stay unset and must not be read.
    Keys(const WCHAR* text, size_t n, DWORD flags) : size_(n) {
        CollationKey* into = small_;
        if (n > kSmall) {
            large_.resize(n);
            into = large_.data();
        }
        for (size_t i = 0; i < n; ++i) into[i] = KeyOf(text[i], flags);
        data_ = into;
    }
    // A copy's data_ could still point into the small_ of the object it came from, so copying is
    // ruled out.
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    const CollationKey* data() const { return data_; }
    size_t size() const { return size_; }

private:
    static constexpr size_t kSmall = 32;
    CollationKey small_[kSmall];
    std::vector<CollationKey> large_;
    const CollationKey* data_ = nullptr;
    size_t size_ = 0;
};

// Any negative length means counting up to the zero unit. A given length is taken as it is, so the
// text needs no terminator and may hold zeros.
template <typename Char> size_t LengthOf(const Char* text, int length) {
    if (length >= 0) return size_t(length);
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

} // namespace

WCHAR AnsiByteToUnicode(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kAnsiHigh[byte - 0x80] : WCHAR(byte);
}

int CompareStringW(LCID, DWORD flags, const WCHAR* a, int lengthA, const WCHAR* b, int lengthB) {
    if (!a || !b) return 0;
    const Keys ka(a, LengthOf(a, lengthA), flags), kb(b, LengthOf(b, lengthB), flags);
    // Shifts -1, 0 and 1 to the CSTR results 1, 2 and 3, leaving 0 free for failure.
    return CompareKeys(ka.data(), ka.size(), kb.data(), kb.size(), !(flags & NORM_IGNORECASE)) + 2;
}

int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int lengthA, LPCSTR b, int lengthB) {
    if (!a || !b) return 0;
    std::u16string wa, wb;
    size_t na = LengthOf(a, lengthA), nb = LengthOf(b, lengthB);
    // One byte becomes exactly one UTF-16 unit, so the byte counts serve as the lengths of the
    // wide texts.
    for (size_t i = 0; i < na; ++i) wa.push_back(AnsiByteToUnicode(uint8_t(a[i])));
    for (size_t i = 0; i < nb; ++i) wb.push_back(AnsiByteToUnicode(uint8_t(b[i])));
    return CompareStringW(locale, flags, wa.data(), int(na), wb.data(), int(nb));
}

LCID GetUserDefaultLCID() { return gLocale.user; }
LCID GetSystemDefaultLCID() { return gLocale.system; }

void SetDefaultLocale(LCID user, LCID system) {
    gLocale.user = user;
    gLocale.system = system;
}

void ResetLocale() { gLocale = LocaleState{}; }

} // namespace win32
