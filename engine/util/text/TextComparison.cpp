/*
 * Compares texts under the sort order in force and reports 0 for equal, 1 when the first is
 * greater and 2 when it is less. CompareText picks the method from the wildcard request, the sort
 * order setting and the loaded tables: a table walk, a two-level comparison, a double-byte
 * comparison or the toolbox. MatchTextAt and FindTextMatch do the double-byte wildcard work and
 * have result codes of their own. Normalizing leaves its resulting length in the shared gUtil,
 * which has to be read before the next such call. Variable references can instead be compared by
 * address, through a mode flag in the same state.
 */
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/util/text/TextComparison.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineSettings.h"
#include "engine/lang/CompiledCode.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kTableWildcard = '@';
constexpr uint8_t kSharpS = 167;

int16_t SortOrder() {
    int16_t order;
    // Copied as bytes, so the setting need not be aligned.
    std::memcpy(&order, CustomSettings() + kSortOrderOffset, 2);
    return order;
}

// A scratch copy of a text.
using Scratch = std::vector<uint8_t>;
Scratch Copy(const uint8_t* text, int32_t length) { return Scratch(text, text + (length > 0 ? length : 0)); }

// --- Table comparison: '@' in B (after mapping) matches any run of A ---------

int16_t TableCompare(const uint8_t* a, const uint8_t* b, int la, int lb, const CollationTables& t) {
    auto mapped = [&](const uint8_t* s, int k) { return t.map[s[k]]; };
    auto isWild = [&](int j) {
        return mapped(b, j) == kTableWildcard && (!WildcardEndsOnly || j == 0 || j == lb - 1);
    };
    int i = 0, j = 0, star = -1, mark = 0;
    bool skipping = false;
    // Lets the wildcard take one more character and tries again. For "aab" against "@ab", the
    // first try matches a and then fails on a against b; the restart at the second a matches to
    // the end.
    auto restart = [&] {
        j = star;
        i = mark + 1;
        mark = i;
        skipping = true;
    };
    while (i < la) {
        if (skipping) {
            if (star >= lb) return 0; // a final wildcard matches everything after it
            if (isWild(star)) {       // wildcards in a row act as one
                ++star;
                continue;
            }
            if (mapped(a, i) == mapped(b, star)) {
                ++i;
                j = star + 1;
                skipping = false;
            } else {
                ++i;
            }
            continue;
        }
        // B has run out while A has characters left. Without a wildcard A is greater; with one, a
        // longer run may still make the ends meet.
        if (j >= lb) {
            if (star < 0) return 1;
            restart();
            continue;
        }
        if (isWild(j)) {
            star = j + 1;
            mark = i;
            skipping = true;
            continue;
        }
        uint8_t ca = mapped(a, i), cb = mapped(b, j);
        // After a wildcard a mismatch says nothing about order and only moves the attempt on.
        // Before the first one, it goes on to the order check below.
        if (ca != cb && star >= 0) {
            restart();
            continue;
        }
        // Different mapped characters that share an order value count as equal here.
        if (t.order[ca] != t.order[cb]) return t.order[ca] > t.order[cb] ? 1 : 2;
        ++i;
        ++j;
    }
    // A has run out. B is used up too if it is at its end or if one last wildcard remains, which
    // may match nothing: "abc" matches "abc@".
    bool bDone = skipping ? star >= lb : (j >= lb || (j == lb - 1 && isWild(j)));
    if (bDone) return 0;
    return la <= lb ? 2 : 1;
}

// --- Two-level comparison: mapped characters first, ranks break ties --------

int16_t TwoLevelCompare(const uint8_t* a, const uint8_t* b, int la, int lb, const CollationTables& t) {
    int n = la < lb ? la : lb;
    for (int k = 0; k < n; ++k)
        if (t.map[a[k]] != t.map[b[k]]) return t.order[a[k]] > t.order[b[k]] ? 1 : 2;
    if (la != lb) return la > lb ? 1 : 2;
    for (int k = 0; k < n; ++k)
        if (t.order[a[k]] != t.order[b[k]]) return t.order[a[k]] > t.order[b[k]] ? 1 : 2;
    return 0;
}

const CollationTables& ActivePair() {
    const InternationalTables& t = GetInternationalTables();
    return t.hasCustomPair ? t.customPair : t.defaultPair;
}

// Both sides are expanded before comparing, so the single character and a written "ss" compare as
// the same text. Twice the length is reserved, which covers a text made only of that character.
Scratch ExpandSharpS(const uint8_t* text, int length) {
    Scratch out;
    out.reserve(size_t(length) * 2);
    for (int k = 0; k < length; ++k) {
        if (text[k] == kSharpS) {
            out.push_back('s');
            out.push_back('s');
        } else {
            out.push_back(text[k]);
        }
    }
    return out;
}

int16_t SharpSCompare(const uint8_t* a, const uint8_t* b, int la, int lb, bool wildcard) {
    Scratch x = ExpandSharpS(a, la), y = ExpandSharpS(b, lb);
    const InternationalTables& t = GetInternationalTables();
    // The two-level method is used only for plain comparison with a custom pair; wildcards need
    // the table walk.
    if (wildcard || !t.hasCustomPair)
        return TableCompare(x.data(), y.data(), int(x.size()), int(y.size()), ActivePair());
    return TwoLevelCompare(x.data(), y.data(), int(x.size()), int(y.size()), t.customPair);
}

// --- Double-byte characters ---------------------------------------------------

uint16_t Weight(int table, int32_t code) {
    const uint16_t* w = GetInternationalTables().weights[table];
    return w && code >= 0 && code < kWeightTableSize ? w[code] : 0;
}
enum { kFullWeight = 0, kClassWeight = 1, kVoicedIndex = 2 };

// One character of a Japanese text: its two weights and its byte length.
struct JapaneseChar {
    int64_t classWeight;
    int64_t fullWeight;
    int length;
};

// Reads one character at k and reports how many bytes it took. A kana and a following sound mark
// (222 or 223) are read as one character, so that spelling can compare equal to the double-byte
// one.
JapaneseChar ReadJapanese(const uint8_t* t, int n, int k) {
    uint8_t c = t[k];
    if (Weight(kClassWeight, c) != 0) {
        uint16_t voiced = Weight(kVoicedIndex, c);
        if (voiced != 0 && k + 1 < n && (t[k + 1] == 222 || t[k + 1] == 223)) {
            // The result is the double-byte code less 32768, the same index as for lead bytes 129
            // to 131 below. For 202 followed by 223 it is 202 * 3 + 274 = 880, and the double-byte
            // character 131, 112 also gives 3 * 256 + 112 = 880.
            int32_t reduced = t[k + 1] == 222 ? int32_t(voiced) - 32768 : c * 3 + 274;
            return {Weight(kClassWeight, reduced), Weight(kFullWeight, reduced), 2};
        }
        return {Weight(kClassWeight, c), Weight(kFullWeight, c), 1};
    }
    if (c >= 128 && k + 1 < n) {
        int32_t code = (c << 8) | t[k + 1];
        if (c >= 129 && c <= 131) {
            int32_t reduced = (c - 128) * 256 + t[k + 1];
            return {Weight(kClassWeight, reduced), Weight(kFullWeight, reduced), 2};
        }
        // Table weights fit in 16 bits, so adding 65536 places these characters after all those
        // weighted by table, in the order of their codes.
        return {65536 + code, 65536 + code, 2};
    }
    // A lead byte with no byte after it also ends here and is taken as a single character.
    return {c, c, 1};
}

// A Korean character: its class (letters upper-cased) and its raw code.
struct KoreanChar {
    int32_t classCode;
    int32_t raw;
    int length;
};

KoreanChar ReadKorean(const uint8_t* t, int n, int k) {
    uint8_t c = t[k];
    if (c >= 128 && k + 1 < n) {
        int32_t code = (c << 8) | t[k + 1];
        return {code, code, 2};
    }
    return {c >= 'a' && c <= 'z' ? c - 32 : c, c, 1};
}

// The first difference in class decides the result. Finer differences are only recorded, a later
// one replacing an earlier one, and count when the texts are otherwise equal and end together. In
// Korean mode "a" against "Ab" records 1 for the case difference but returns 2, because B is
// longer.
int16_t DoubleByteCompare(const uint8_t* a, const uint8_t* b, int la, int lb) {
    bool korean = GetInternationalTables().korean;
    int i = 0, j = 0;
    int16_t recorded = 0;
    while (i < la && j < lb) {
        if (korean) {
            KoreanChar x = ReadKorean(a, la, i), y = ReadKorean(b, lb, j);
            if (x.classCode != y.classCode) return x.classCode > y.classCode ? 1 : 2;
            if (x.raw != y.raw) recorded = x.raw > y.raw ? 1 : 2;
            i += x.length;
            j += y.length;
        } else {
            JapaneseChar x = ReadJapanese(a, la, i), y = ReadJapanese(b, lb, j);
            int16_t outcome = x.fullWeight == y.fullWeight ? 0 : (x.fullWeight > y.fullWeight ? 1 : 2);
            if (outcome) recorded = outcome;
            // When the classes differ, the full weights give the direction, and the class weights
            // do so only if the full weights are equal.
            if (x.classWeight != y.classWeight) return outcome ? outcome : (x.classWeight > y.classWeight ? 1 : 2);
            i += x.length;
            j += y.length;
        }
    }
    if (i < la) return 1;
    if (j < lb) return 2;
    return recorded;
}

// The code MatchTextAt compares a character by (see the header of the file).
int64_t MatchCode(const uint8_t* t, int n, int k, int* length) {
    if (GetInternationalTables().korean) {
        KoreanChar c = ReadKorean(t, n, k);
        *length = c.length;
        return c.classCode;
    }
    uint8_t c = t[k];
    if (Weight(kClassWeight, c) != 0) {
        uint16_t voiced = Weight(kVoicedIndex, c);
        if (voiced != 0 && k + 1 < n && (t[k + 1] == 222 || t[k + 1] == 223)) {
            *length = 2;
            return t[k + 1] == 222 ? int64_t(voiced) : c * 3 + 33042;
        }
        *length = 1;
        return Weight(kClassWeight, c);
    }
    if (c >= 128 && k + 1 < n) {
        *length = 2;
        if (c >= 129 && c <= 131) return Weight(kClassWeight, (c - 128) * 256 + t[k + 1]);
        return 65536 + ((c << 8) | t[k + 1]);
    }
    *length = 1;
    return c;
}

// Turns a code from MatchCode into a weight. Codes from 65536 up rank by themselves, and those
// with a high byte of 129 to 131 lose 32768 to index the table, so 33648 looks up entry 880.
int64_t CodeWeight(int64_t code) {
    if (code >= 65536) return code;
    if (code <= 255) return Weight(kFullWeight, int32_t(code));
    int high = int(code >> 8);
    if (high >= 129 && high <= 131) return Weight(kFullWeight, int32_t(code) - 32768);
    return code & 0xFF;
}

bool WildcardAllowedAt(int j, int length) { return !WildcardEndsOnly || j == 0 || j == length - 1; }

// The same byte value can be the second half of a double-byte character, so the byte must also be
// a character of its own to count as a wildcard.
bool IsSingleByteWildcard(const uint8_t* text, int k) {
    return text[k] == WildcardChar() && TbxCharacterByteType(text, int16_t(k), -2) == 0;
}

// --- End-wildcard comparison ----------------------------------------------------

void UpperForSearch(Scratch& s) {
    if (s.empty()) return;
    if (gUtil.DoubleByteMode) {
        size_t length = s.size();
        // Normalizing writes back into this buffer without being told its size, so the room must
        // be there beforehand. The text is then cut to the length left in gUtil.
        s.resize(length * 2); // room for a text that grows
        NormalizeTextForCompare(s.data(), int32_t(length));
        s.resize(size_t(gUtil.NormalizedLength));
    } else {
        UpperCaseStripText(s.data(), int32_t(s.size()));
    }
}

// Returns 0 when the middle text is found and 1 when it is not, or when there is no memory for the
// handle that the search runs on. Both texts are upper-cased first, so case does not matter.
int16_t Contains(const uint8_t* a, int la, const uint8_t* middle, int lm) {
    Scratch text = Copy(a, la), pattern = Copy(middle, lm);
    UpperForSearch(text);
    UpperForSearch(pattern);
    Handle h = NewHandleChecked(int32_t(text.size()));
    if (!h) return 1;
    if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    int16_t result = 1;
    for (int32_t from = 0;;) {
        int32_t hit = TbxMunger(h, from, pattern.data(), int32_t(pattern.size()), nullptr, 0);
        if (hit < 0) break;
        if (hit == 0 || TbxCharacterByteType(TbxDeref(h), int16_t(hit), -2) != 1) {
            result = 0;
            break;
        }
        from = hit + 1; // the hit starts inside a double-byte character
    }
    TbxDisposeHandle(h);
    return result;
}

// Turns the -1, 0 and 1 of MatchTextAt into the 2, 0 and 1 used by the comparisons.
int16_t FromMatch(int16_t m) { return m == 0 ? 0 : (m == 1 ? 1 : 2); }

// Recognizes a wildcard only at the ends of B and picks a search for each case: contained, prefix,
// suffix or whole text. The contained and suffix cases report only 0 or 1, as a failed search has
// no order to give.
int16_t EndWildcardCompare(const uint8_t* a, const uint8_t* b, int la, int lb) {
    Scratch x, y;
    int16_t order = SortOrder();
    // For these sort orders both texts are replaced by normalized copies, whose lengths may differ
    // from the originals, so pointers and lengths are switched together.
    if (order >= 10 && order <= 12) {
        x = Copy(a, la);
        y = Copy(b, lb);
        UpperForSearch(x);
        UpperForSearch(y);
        a = x.data();
        b = y.data();
        la = int(x.size());
        lb = int(y.size());
    }
    bool dbCollation = GetInternationalTables().doubleByteCollation;
    bool ends = lb >= 1 && IsSingleByteWildcard(b, lb - 1);
    // At least two bytes are required, so a lone wildcard is taken as a trailing one and never as
    // both.
    bool begins = lb >= 2 && IsSingleByteWildcard(b, 0);
    if (ends && begins) {
        if (dbCollation) return FindTextMatch(a, b + 1, int16_t(la), int16_t(lb - 2), 0) ? 0 : 1;
        return Contains(a, la, b + 1, lb - 2);
    }
    if (ends) {
        int lp = lb - 1;
        // The negative pattern length makes the end of the pattern count as a match, which leaves
        // the rest of the text free.
        if (dbCollation) return FromMatch(MatchTextAt(a, b, int16_t(la), int16_t(-lp), 0));
        if (la < lp || CompareTextIntlToolbox(a, b, int16_t(lp), int16_t(lp)) != 0)
            return CompareTextToolbox(a, b, int16_t(la), int16_t(lp)) == -1 ? 2 : 1;
        return 0;
    }
    if (begins) {
        int ls = lb - 1;
        // The negative text length accepts only a match that runs to the end of the text.
        if (dbCollation) return FindTextMatch(a, b + 1, int16_t(-la), int16_t(ls), 0) ? 0 : 1;
        if (la < ls) return 1;
        return CompareTextToolbox(a + la - ls, b + 1, int16_t(ls), int16_t(ls)) == 0 ? 0 : 1;
    }
    if (dbCollation) return FromMatch(MatchTextAt(a, b, int16_t(la), int16_t(lb), 0));
    if (la != lb || CompareTextIntlToolbox(a, b, int16_t(la), int16_t(lb)) != 0)
        return CompareTextToolbox(a, b, int16_t(la), int16_t(lb)) == -1 ? 2 : 1;
    return 0;
}

} // namespace

// Wildcards are dealt with first, and within them double-byte mode goes ahead of the sort order.
// For plain comparison a custom pair takes precedence over double-byte collation, and the toolbox
// order is the last resort.
int16_t CompareText(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB, uint8_t wildcard) {
    const InternationalTables& t = GetInternationalTables();
    int16_t order = SortOrder();
    if (wildcard) {
        if (gUtil.DoubleByteMode || order == 128) return EndWildcardCompare(a, b, lengthA, lengthB);
        if (order == 130) return SharpSCompare(a, b, lengthA, lengthB, true);
        return TableCompare(a, b, lengthA, lengthB, ActivePair());
    }
    if (t.hasCustomPair) {
        if (order == 130) return SharpSCompare(a, b, lengthA, lengthB, false);
        return TwoLevelCompare(a, b, lengthA, lengthB, t.customPair);
    }
    if (t.doubleByteCollation) return DoubleByteCompare(a, b, lengthA, lengthB);
    // The texts are passed in reverse, so -1 means that B is less and becomes 1, A being greater.
    int16_t c = CompareTextToolbox(b, a, lengthB, lengthA);
    return c == -1 ? 1 : (c == 1 ? 2 : 0);
}

// Returns a table only when plain comparison in CompareText would reach the toolbox; in the other
// cases null tells the caller that this one map doesn't describe the order.
const uint8_t* TextOrderKeyMap() {
    const InternationalTables& t = GetInternationalTables();
    return t.hasCustomPair || t.doubleByteCollation ? nullptr : TbxBaseCharacterTable();
}

int16_t CompareTextWildcard(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB) {
    return CompareText(a, b, lengthA, lengthB, 1);
}

int16_t ComparePStringsIntl(const uint8_t* a, const uint8_t* b, uint8_t wildcard) {
    return CompareText(a + 1, b + 1, a[0], b[0], wildcard);
}

int16_t ComparePStringsWildcard(const uint8_t* a, const uint8_t* b) { return ComparePStringsIntl(a, b, 1); }

int16_t CompareTextValues(const TextValue* a, const TextValue* b) {
    Handle ha = a->text, hb = b->text;
    // The locks keep both texts in place, since a comparison can allocate handles and so move
    // memory. A text without an address is compared as empty.
    HandleLock lockA(ha), lockB(hb);
    const uint8_t* ta = lockA.Address();
    const uint8_t* tb = lockB.Address();
    return CompareTextWildcard(ta, tb, ta ? a->length : 0, tb ? b->length : 0);
}

namespace {

constexpr int kCompiledRefLength = 5;

bool IsCompiledRef(const uint8_t* name) { return name[0] == kCompiledRefLength && name[1] <= 7; }

// What a compiled reference refers to: its place in the compiled-code
// arena (kind 1 from the interprocess base, kind 7 from the process's,
// kind 3 the place itself).
uintptr_t ResolveRef(const uint8_t* name) { return CompiledReferenceAddress(name); }

} // namespace

// In reference mode the order is that of the resolved addresses. Only a is tested for being a
// reference, so b must be one whenever a is.
int16_t CompareVariableNames(const uint8_t* a, const uint8_t* b) {
    if (gUtil.VariableRefMode && IsCompiledRef(a)) {
        uintptr_t x = ResolveRef(a), y = ResolveRef(b);
        return x == y ? 0 : (y > x ? 2 : 1);
    }
    return ComparePStringsWildcard(a, b);
}

int16_t CompareVariableRefsDirect(const uint8_t* a, const uint8_t* b) {
    // The flag is shared state and ends at 0 whatever it was before, so it has to be set again for
    // any later comparison by reference.
    gUtil.VariableRefMode = 1;
    int16_t result = CompareVariableNames(a, b);
    gUtil.VariableRefMode = 0;
    return result;
}

int16_t CompareVariableRefs(const uint8_t* a, const uint8_t* b) {
    uint8_t x[256], y[256];
    // Copies the length byte and the text, at most 256 bytes, so the comparison does not depend on
    // the callers' storage staying where it is.
    std::memcpy(x, a, size_t(a[0]) + 1);
    std::memcpy(y, b, size_t(b[0]) + 1);
    return CompareVariableRefsDirect(x, y);
}

uint8_t UpperCaseChar(uint8_t c) {
    // The toolbox call takes a Pascal string, so the character is wrapped in one of length 1.
    uint8_t s[2] = {1, c};
    TbxUprText(s, 0);
    return s[1];
}

uint8_t UpperCaseCharKeepAccents(uint8_t c) {
    uint8_t s[2] = {1, c};
    TbxUprText(s, 1);
    return s[1];
}

void UpperCaseStripText(uint8_t* text, int32_t length) {
    TbxStripUpperText(text, int16_t(length));
    gUtil.NormalizedLength = length;
}

// In double-byte mode the text may change length, and the caller must have room for it; the new
// length is left in gUtil. In the other mode the length stays the same.
void NormalizeTextForCompare(uint8_t* text, int32_t length) {
    if (!gUtil.DoubleByteMode) {
        UpperCaseText(text, int16_t(length));
        gUtil.NormalizedLength = length;
        return;
    }
    Handle a = NewHandleChecked(length);
    Handle b = NewHandleChecked(0);
    if (!a || !b) { // no room for the scratch copies: the text stays as it is
        if (a) TbxDisposeHandle(a);
        if (b) TbxDisposeHandle(b);
        gUtil.NormalizedLength = length;
        return;
    }
    if (length > 0) std::memcpy(TbxDeref(a), text, size_t(length));
    TransliterateTextChecked(a, b, smTransUpper, smMaskAscii, -1);
    int16_t order = SortOrder();
    if (order == 10 || order == 11) {
        // The upper-cased text is in b, so it goes to a and back to b. Either way the result ends
        // up in b, where the copy below takes it from.
        TransliterateTextChecked(b, a, order == 10 ? smTransKana1 : smTransKana2, 240, -1);
        TransliterateTextChecked(a, b, smTransAscii, 13, -1);
    }
    int32_t size = TbxGetHandleSize(b);
    if (size > 0) std::memcpy(text, TbxDeref(b), size_t(size));
    gUtil.NormalizedLength = size;
    TbxDisposeHandle(a);
    TbxDisposeHandle(b);
}

// Returns 0 for a match, -1 when the text sorts before the pattern and 1 when it sorts after. The
// sign of patternLength is a flag: negative lets the text continue beyond the pattern, positive
// requires both to end together.
int16_t MatchTextAt(const uint8_t* text, const uint8_t* pattern, int16_t textLength, int16_t patternLength,
                    uint8_t noWildcard) {
    bool endIsMatch = patternLength < 0;
    int lp = endIsMatch ? -patternLength : patternLength;
    int lt = textLength;
    int i = 0, j = 0;
    for (;;) {
        if (j >= lp) return endIsMatch || i >= lt ? 0 : 1;
        if (!noWildcard && pattern[j] == WildcardChar() && WildcardAllowedAt(j, lp)) return 0;
        // The text ended before the pattern, so it is the lesser of the two.
        if (i >= lt) return -1;
        int ni, nj;
        int64_t ct = MatchCode(text, lt, i, &ni), cp = MatchCode(pattern, lp, j, &nj);
        if (ct != cp) {
            int64_t wt = CodeWeight(ct), wp = CodeWeight(cp);
            // Different codes with equal weights still count as a match, and the comparison goes
            // on.
            if (wt != wp) return wt < wp ? -1 : 1;
        }
        i += ni;
        j += nj;
    }
}

// Returns the position of the first match counted from 1, or 0 for none or for an empty text or
// pattern; "bc" in "abc" gives 2. A negative textLength asks for a match that reaches the end of
// the text.
int16_t FindTextMatch(const uint8_t* text, const uint8_t* pattern, int16_t textLength, int16_t patternLength,
                      uint8_t noWildcard) {
    bool toEnd = textLength < 0;
    int lt = toEnd ? -textLength : textLength;
    if (lt == 0 || patternLength == 0) return 0;
    for (int s = 0; s < lt;) {
        // The two flags work in opposite directions: a match to the end needs the positive pattern
        // length, and a match anywhere needs the negative one.
        int16_t mode = toEnd ? patternLength : int16_t(-patternLength);
        if (MatchTextAt(text + s, pattern, int16_t(lt - s), mode, noWildcard) == 0) return int16_t(s + 1);
        // A double-byte character is stepped over whole, so no attempt starts at its second byte.
        // Bytes of 128 and above that have a class weight are single characters and move the
        // search by one.
        s += text[s] >= 128 && Weight(kClassWeight, text[s]) == 0 && s + 1 < lt ? 2 : 1;
    }
    return 0;
}

// An exact comparison of bytes, without collation or case folding. Lengths that are equal and not
// positive mean no difference whatever the handles are; with a positive length, a null handle
// equals only another null.
bool TextRefsDiffer(int16_t lengthA, Handle a, int16_t lengthB, Handle b) {
    if (lengthA != lengthB) return true;
    if (lengthA <= 0) return false;
    if (!a || !b) return a != b;
    return std::memcmp(TbxDeref(a), TbxDeref(b), size_t(lengthA)) != 0;
}

bool TextValuesDiffer(const TextValue* a, const TextValue* b) {
    return TextRefsDiffer(a->length, a->text, b->length, b->text);
}
