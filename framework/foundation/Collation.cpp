#include "framework/foundation/Collation.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Locale.h"

#include <cstring>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
// The intrinsics' own placeholders for unused lanes read as uninitialised
// to the compiler at low optimisation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define QZ_WIDE_CONVERSIONS 1
#endif

namespace {

// Long texts through the vector unit where it has byte permutes (a 128-byte
// table in two registers): each piece gives the same characters as the
// plain loops after it, which finish what these leave.
#ifdef QZ_WIDE_CONVERSIONS

bool HasWideConversions() {
    static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
                            __builtin_cpu_supports("avx512vbmi2");
    return has;
}

// Bytes to characters, 64 at a time, by the 256 characters of each: those
// below 128 are themselves. Answers how many were converted.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t DecodeWide(const uint8_t* from, char16_t* to,
                                                                          size_t n, const char16_t* each) {
    alignas(64) uint8_t low[128], high[128];
    for (int b = 0; b < 128; ++b) {
        low[b] = uint8_t(each[128 + b]);
        high[b] = uint8_t(each[128 + b] >> 8);
    }
    const __m512i low0 = _mm512_load_si512(low), low1 = _mm512_load_si512(low + 64);
    const __m512i high0 = _mm512_load_si512(high), high1 = _mm512_load_si512(high + 64);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(from + i);
        const __mmask64 upper = _mm512_movepi8_mask(bytes);
        const __m512i l = _mm512_mask2_permutex2var_epi8(low0, bytes, upper, low1);
        const __m512i h = _mm512_maskz_permutex2var_epi8(upper, high0, bytes, high1);
        const __m512i first = _mm512_or_si512(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(l)),
                                              _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(h)), 8));
        const __m512i second =
            _mm512_or_si512(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(l, 1)),
                            _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(h, 1)), 8));
        _mm512_storeu_si512(to + i, first);
        _mm512_storeu_si512(to + i + 32, second);
    }
    return i;
}

// Characters to bytes, 64 at a time, by the byte map (a character without a
// byte writes nothing, as in Encode); the room is known to be enough.
// Answers how many characters were read; *to moves past the bytes written.
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2"))) size_t
EncodeWide(const char16_t* from, size_t n, uint8_t** to, const uint16_t* pageOf, const uint8_t* bytes) {
    uint8_t* out = *to;
    size_t i = 0;
    const __m512i ascii = _mm512_set1_epi8(char(0x80));
    // The first page of characters (most of those above 127 in western
    // texts) is looked up in every piece, from registers, without first
    // finding which pages the piece holds.
    const uint8_t* first = bytes + size_t(pageOf[0]) * 256;
    const __m512i first0 = _mm512_loadu_si512(first), first1 = _mm512_loadu_si512(first + 64);
    const __m512i first2 = _mm512_loadu_si512(first + 128), first3 = _mm512_loadu_si512(first + 192);
    for (; i + 64 <= n; i += 64) {
        const __m512i a = _mm512_loadu_si512(from + i), b = _mm512_loadu_si512(from + i + 32);
        const __m512i lo = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(a)),
                                              _mm512_cvtepi16_epi8(b), 1);
        const __m512i hi = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(_mm512_srli_epi16(a, 8))),
                                              _mm512_cvtepi16_epi8(_mm512_srli_epi16(b, 8)), 1);
        // Characters below 128 are their own bytes.
        __mmask64 pending = _mm512_test_epi8_mask(_mm512_or_si512(hi, _mm512_and_si512(lo, ascii)),
                                                  _mm512_set1_epi8(char(0xFF)));
        __m512i result = lo;
        const __mmask64 upperHalf = _mm512_movepi8_mask(lo);
        const __mmask64 onFirst = _mm512_mask_testn_epi8_mask(pending, hi, hi);
        result = _mm512_mask_mov_epi8(result, onFirst,
                                      _mm512_mask_blend_epi8(upperHalf, _mm512_permutex2var_epi8(first0, lo, first1),
                                                             _mm512_permutex2var_epi8(first2, lo, first3)));
        pending &= ~onFirst;
        // The rest a page of the map at a time.
        while (pending) {
            const unsigned page = from[i + size_t(__builtin_ctzll(pending))] >> 8;
            const __mmask64 onPage = _mm512_mask_cmpeq_epi8_mask(pending, hi, _mm512_set1_epi8(char(page)));
            const uint8_t* table = bytes + size_t(pageOf[page]) * 256;
            const __m512i lower = _mm512_permutex2var_epi8(_mm512_loadu_si512(table), lo,
                                                           _mm512_loadu_si512(table + 64));
            const __m512i upper = _mm512_permutex2var_epi8(_mm512_loadu_si512(table + 128), lo,
                                                           _mm512_loadu_si512(table + 192));
            result = _mm512_mask_mov_epi8(result, onPage, _mm512_mask_blend_epi8(upperHalf, lower, upper));
            pending &= ~onPage;
        }
        // A zero byte stands for the character 0 only.
        const __mmask64 dropped =
            _mm512_testn_epi8_mask(result, result) & _mm512_test_epi8_mask(_mm512_or_si512(lo, hi), _mm512_or_si512(lo, hi));
        if (dropped == 0) {
            _mm512_storeu_si512(out, result);
            out += 64;
        } else {
            _mm512_mask_compressstoreu_epi8(out, ~dropped, result);
            out += __builtin_popcountll(~dropped);
        }
    }
    *to = out;
    return i;
}
#endif

// ANSI (code page 1252) byte to Macintosh byte.
constexpr uint8_t kAnsiToMac[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xAD, 0xB0, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0xDE, 0xDC, 0xCE, 0xB2, 0xB3, 0xB6,
    0xB7, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0xDF, 0xDD, 0xCF, 0xBA, 0xFD, 0xD9,
    0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0xBD, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xF0, 0xA8, 0xF8,
    0xA1, 0xB1, 0xC3, 0xC5, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0xC6, 0xBC, 0xC8, 0xF9, 0xDA, 0xD7, 0xC0,
    0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC,
    0xF5, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xFB, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFA, 0xB8, 0xA7,
    0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95,
    0xFE, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xFF, 0xB9, 0xD8,
};

// Macintosh byte to ANSI byte: the inverse of kAnsiToMac.
constexpr uint8_t kMacToAnsi[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F,
    0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F,
    0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F,
    0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,
    0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x80, 0xC6, 0xD8,
    0x81, 0xB1, 0x8D, 0x8E, 0xA5, 0xB5, 0x8F, 0x90, 0xDE, 0xFE, 0x9D, 0xAA, 0xBA, 0xA6, 0xE6, 0xF8,
    0xBF, 0xA1, 0xAC, 0xB2, 0x83, 0xB3, 0xB9, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C,
    0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xBE, 0xFF, 0x9F, 0xBD, 0xA4, 0x8B, 0x9B, 0x8A, 0x9A,
    0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4,
    0xAD, 0xD2, 0xDA, 0xDB, 0xD9, 0xD0, 0x88, 0x98, 0xAF, 0xBC, 0xDD, 0xD7, 0xB8, 0x9E, 0xF0, 0xFD,
};


// The built-in western set, for a collation without its tables. A byte of
// either set reads as its own character; a UTF-16 character becomes the byte
// of its own set and, when the set lacks it, the byte the fixed pairing gives
// the other set's byte for it, so that ANSI -> UTF-16 -> Macintosh agrees
// with ConvertAnsiToMac. 0 when neither set has the character.
char16_t BuiltInWesternChar(bool mac, uint8_t byte) {
    if (byte < 128) return byte;
    return mac ? MacRomanToUnicode(byte) : char16_t(win32::AnsiByteToUnicode(byte));
}

uint8_t BuiltInWesternByte(bool mac, char16_t ch) {
    if (ch < 128) return uint8_t(ch);
    for (bool own : {true, false}) {
        bool tableOfMac = own ? mac : !mac;
        for (int32_t b = 128; b < 256; ++b) {
            if (BuiltInWesternChar(tableOfMac, uint8_t(b)) != ch) continue;
            if (own) return uint8_t(b);
            return mac ? kAnsiToMac[b] : kMacToAnsi[b];
        }
    }
    return 0;
}

bool IsMacTable(CollationTable table) {
    return table == kMacToUnicodeTable || table == kUnicodeToMacTable;
}

// The collation global.
struct CollationState {
    Collation* collation = nullptr;
};
CollationState gCollation;

constexpr uint32_t kTableTypes[kCollationTableCount] = {
    MakeFourCharCode("macu"), MakeFourCharCode("umac"), MakeFourCharCode("winu"),
    MakeFourCharCode("uwin"), MakeFourCharCode("lwrn"), MakeFourCharCode("lwra"),
    MakeFourCharCode("uprn"), MakeFourCharCode("upra"), MakeFourCharCode("uset"),
    MakeFourCharCode("uset"), MakeFourCharCode("uset"), MakeFourCharCode("uset"),
};

// Languages of each table set, by set number.
constexpr int16_t kWestern[] = {
    1027,  1030,  1031,  1033,  1034,  1035,  1036,  1040,  1043,  1044,  1046,  1052,
    1053,  1057,  1069,  1078,  2055,  2057,  2058,  2060,  2064,  2067,  2068,  2070,
    2077,  3079,  3081,  3082,  3084,  4103,  4105,  4106,  4108,  5127,  5129,  5130,
    5132,  6153,  6154,  7177,  7178,  8201,  8202,  9225,  9226,  10249, 10250, 11273,
    11274, 12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490};
constexpr int16_t kJapanese[] = {1041};
constexpr int16_t kTraditionalChinese[] = {1028, 4100};
constexpr int16_t kSimplifiedChinese[] = {2052, 3076};
constexpr int16_t kKorean[] = {1042, 2066};
constexpr int16_t kArabic[] = {1025,  2049,  3073,  4097,  5121,  6145,  7169,  8193,
                               9217,  10241, 11265, 12289, 13313, 14337, 15361, 16385};
constexpr int16_t kHebrew[] = {1037};
constexpr int16_t kGreek[] = {1032};
constexpr int16_t kCyrillic[] = {1026, 1049, 1058, 1059, 3098};
constexpr int16_t kCentralEuropean[] = {1029, 1038, 1045, 1051, 1061, 1062, 1063, 2074};
constexpr int16_t kCroatian[] = {1050, 1060};
constexpr int16_t kIcelandic[] = {1039, 1080};
constexpr int16_t kFarsi[] = {1065};
constexpr int16_t kRomanian[] = {1048};
constexpr int16_t kThai[] = {1054};
constexpr int16_t kVietnamese[] = {1066};
constexpr int16_t kTurkish[] = {1055};

struct LanguageList {
    const int16_t* ids;
    size_t count;
};
#define QZ_LIST(a) {a, sizeof a / sizeof a[0]}
constexpr LanguageList kTableSets[] = {
    QZ_LIST(kWestern),    QZ_LIST(kJapanese),         QZ_LIST(kTraditionalChinese),
    QZ_LIST(kSimplifiedChinese), QZ_LIST(kKorean),    QZ_LIST(kArabic),
    QZ_LIST(kHebrew),     QZ_LIST(kGreek),            QZ_LIST(kCyrillic),
    QZ_LIST(kCentralEuropean), QZ_LIST(kCroatian),    QZ_LIST(kIcelandic),
    QZ_LIST(kFarsi),      QZ_LIST(kRomanian),         QZ_LIST(kThai),
    QZ_LIST(kVietnamese), QZ_LIST(kTurkish),
};
#undef QZ_LIST

int32_t FindTableSet(int32_t language) {
    for (int32_t set = 0; set < int32_t(sizeof kTableSets / sizeof kTableSets[0]); ++set)
        for (size_t i = 0; i < kTableSets[set].count; ++i)
            if (kTableSets[set].ids[i] == language) return set;
    return -1;
}

// The languages whose ANSI and Macintosh bytes go through the fixed tables,
// and those whose bytes are copied unchanged.
bool UsesFixedTables(int32_t language) {
    for (int32_t id : {1030, 1031, 1033, 1036, 1040, 1044, 1053, 2070, 3082})
        if (id == language) return true;
    return false;
}

bool CopiesBytes(int32_t language) {
    return language == 1028 || language == 1041 || language == 1042 || language == 2052;
}

int32_t CollationLanguage() { return gCollation.collation ? gCollation.collation->GetLanguage() : 1033; }

// The other-language path: through a temporary UTF-16 string.
bool ConvertThroughUnicode(const uint8_t*& source, uint8_t*& destination, uint8_t* end, int32_t n,
                           int32_t fromKind, int32_t toKind) {
    int32_t room = int32_t(end - destination);
    int32_t count = n < room ? n : room;
    UnicodeHandleString text;
    text.SetFromChars(source, 0, count, fromKind);
    destination += text.CopyCharacters(destination, room, toKind);
    source += count;
    return count == n;
}

bool ConvertBetweenByteSets(const uint8_t*& source, uint8_t*& destination, uint8_t* end,
                            int32_t n, const uint8_t* table, int32_t fromKind, int32_t toKind) {
    int32_t language = CollationLanguage();
    if (UsesFixedTables(language) || CopiesBytes(language)) {
        bool copy = CopiesBytes(language);
        for (; n > 0; --n) {
            if (destination == end) return false;
            uint8_t byte = *source++;
            *destination++ = copy ? byte : table[byte];
        }
        return true;
    }
    return ConvertThroughUnicode(source, destination, end, n, fromKind, toKind);
}

} // namespace

const uint8_t* GetAnsiToMacTable() { return kAnsiToMac; }
const uint8_t* GetMacToAnsiTable() { return kMacToAnsi; }

bool ConvertAnsiToMac(const uint8_t*& source, uint8_t*& destination, uint8_t* end, int32_t n) {
    return ConvertBetweenByteSets(source, destination, end, n, kAnsiToMac, kAnsiKind, kMacKind);
}

bool ConvertMacToAnsi(const uint8_t*& source, uint8_t*& destination, uint8_t* end, int32_t n) {
    return ConvertBetweenByteSets(source, destination, end, n, kMacToAnsi, kMacKind, kAnsiKind);
}

int32_t MapLanguageToTableSet(int32_t language) {
    int32_t set = FindTableSet(language);
    if (set < 0) set = FindTableSet((language & 0x3FF) | 0x400);
    return set;
}

// --- Tables in use ---

// Locks a table for one operation and gives its words; unlocks it at the end
// unless it was locked before.
class Collation::TableUse {
public:
    TableUse(Collation& collation, CollationTable which) : table_(collation.tables_[which]) {
        if (!table_.handle) return;
        HandleManager* manager = GetHandleManager();
        wasLocked_ = manager->IsHandleLocked(table_.handle) != 0;
        table_.words = static_cast<const uint16_t*>(manager->LockHandle(table_.handle));
        count_ = manager->GetHandleSize(table_.handle) / 2;
        if (!table_.words) count_ = 0;
    }
    ~TableUse() {
        if (table_.handle && !wasLocked_) {
            GetHandleManager()->UnlockHandle(table_.handle);
            table_.words = nullptr;
        }
    }
    TableUse(const TableUse&) = delete;
    TableUse& operator=(const TableUse&) = delete;

    // The word at an index, 0 beyond the table (a damaged table never makes
    // us read outside it).
    uint16_t Word(int32_t index) const { return index >= 0 && index < count_ ? table_.words[index] : 0; }
    // Offsets are products of table words, so they come in 64 bits.
    const uint8_t* Bytes(int64_t byteOffset, int64_t length) const {
        if (byteOffset < 0 || length < 0 || byteOffset + length > int64_t(count_) * 2)
            return nullptr;
        return reinterpret_cast<const uint8_t*>(table_.words) + byteOffset;
    }
    bool Present() const { return count_ > 0; }
    int32_t Count() const { return count_; }
    Handle Source() const { return table_.handle; }
    // The words themselves where the table holds at least n of them.
    const uint16_t* WordsIfAtLeast(int32_t n) const { return count_ >= n ? table_.words : nullptr; }

private:
    Table& table_;
    bool wasLocked_ = false;
    int32_t count_ = 0;
};

// --- The object ---

Collation::~Collation() {
    HandleManager* manager = GetHandleManager();
    for (Table& table : tables_) {
        if (!table.handle || !manager) continue;
        manager->UnlockHandle(table.handle);
        manager->DisposeHandle(table.handle);
        table = Table{};
    }
}

Handle Collation::LoadTable(uint32_t type, int16_t id) {
    Handle handle = TbxGetResource(type, id);
    if (handle) TbxDetachResource(handle);
    return handle;
}

int32_t Collation::ResolveLanguage() {
    if (language_ == -2) language_ = 0;
    if (language_ == 0) language_ = int32_t(win32::GetUserDefaultLCID() & 0xFFFF);
    else if (language_ == -1) language_ = int32_t(win32::GetSystemDefaultLCID() & 0xFFFF);
    return language_;
}

int32_t Collation::SetLanguage(int32_t language) {
    language_ = language;
    ResolveLanguage();
    int32_t set = MapLanguageToTableSet(language_);
    for (int32_t i = 0; i < kCollationTableCount; ++i) {
        Table& table = tables_[i];
        if (table.handle) continue;
        uint32_t type = kTableTypes[i];
        if (i <= kUnicodeToAnsiTable) {
            table.handle = LoadTable(type, int16_t(set));
        } else if (i <= kUpperCaseAlternateTable) {
            table.handle = LoadTable(type, int16_t(language_));
            if (!table.handle) table.handle = LoadTable(type, 0);
        } else {
            table.handle = LoadTable(type, int16_t(i - kCharacterSet0Table));
        }
        if (!table.handle) return kCollationTableMissing;
    }
    return 0;
}

// --- Conversions ---

// One 8-bit character at a time: bytes below 128 are themselves; with a table
// of width 1 a byte is looked up; wider tables hold byte sequences, found by
// a binary search over the sorted entries. A sequence that starts no entry
// skips one byte and writes nothing.
bool Collation::Decode(CollationTable which, const uint8_t*& source, const uint8_t* sourceEnd,
                       char16_t*& destination, char16_t* end) {
    // Bytes below 128 need no table: a text of them alone (most short
    // texts) is converted without taking the table up.
    {
        const uint8_t* from = source;
        char16_t* to = destination;
        const size_t room = size_t(end - to), left = size_t(sourceEnd - from);
        const size_t n = room < left ? room : left;
        size_t i = 0;
        for (; i < n && from[i] < 128; ++i) to[i] = from[i];
        source = from + i;
        destination = to + i;
        if (i == left) return true;
        if (i == room && from[i] < 128) return false;
    }
    TableUse table(*this, which);
    int32_t width = table.Word(0);
    int32_t entryBytes = (width + 1) & ~1;
    int32_t entrySize = 2 + entryBytes;
    int32_t count = width > 1 ? table.Word(1) : 0;
    while (source < sourceEnd) {
        if (destination == end) return false;
        uint8_t byte = *source;
        if (byte < 128) {
            *destination++ = byte;
            ++source;
            continue;
        }
        if (!table.Present()) {
            if (builtInWestern_) *destination++ = BuiltInWesternChar(IsMacTable(which), byte);
            ++source;
            continue;
        }
        if (width == 1) {
            if (const uint16_t* words = table.WordsIfAtLeast(257)) {
                // The whole table is there: the rest goes without a check per
                // byte, through locals.
                const uint8_t* from = source;
                char16_t* to = destination;
                const size_t room = size_t(end - to), left = size_t(sourceEnd - from);
                const size_t n = room < left ? room : left;
                if (n >= 256) {
                    // Long texts: one look-up per byte, with no branch on the byte.
                    char16_t each[256];
                    for (int32_t b = 0; b < 256; ++b) each[b] = b < 128 ? char16_t(b) : char16_t(words[1 + b]);
                    size_t i = 0;
#ifdef QZ_WIDE_CONVERSIONS
                    if (HasWideConversions()) i = DecodeWide(from, to, n, each);
#endif
                    for (; i < n; ++i) to[i] = each[from[i]];
                } else {
                    for (size_t i = 0; i < n; ++i) {
                        const uint8_t b = from[i];
                        to[i] = b < 128 ? char16_t(b) : char16_t(words[1 + b]);
                    }
                }
                source = from + n;
                destination = to + n;
                return n == left;
            }
            *destination++ = table.Word(1 + byte);
            ++source;
            continue;
        }
        int32_t low = 0, high = count - 1, matched = 0;
        char16_t value = 0;
        while (low <= high && !matched) {
            int32_t probe = low + (high - low) / 2;
            const uint8_t* entry = table.Bytes(4 + int64_t(probe) * entrySize, entrySize);
            if (!entry) break;
            const uint8_t* sequence = entry + 2;
            int32_t order = 0, i = 0;
            for (; i < width && sequence[i] != 0; ++i) {
                int32_t next = source + i < sourceEnd ? source[i] : -1;
                if (sequence[i] != next) {
                    order = sequence[i] < next ? -1 : 1;
                    break;
                }
            }
            if (order < 0) low = probe + 1;
            else if (order > 0) high = probe - 1;
            else {
                matched = i;
                std::memcpy(&value, entry, 2);
            }
        }
        if (matched) {
            *destination++ = value;
            source += matched;
        } else {
            ++source;
        }
    }
    return true;
}

// One UTF-16 character at a time: below 128 its low byte; otherwise the
// sequence of the range holding it; a character in no range writes nothing.
bool Collation::Encode(CollationTable which, const char16_t*& source, const char16_t* sourceEnd,
                       uint8_t*& destination, uint8_t* end) {
    // Characters below 128 need no table (as in Decode).
    {
        const char16_t* from = source;
        uint8_t* to = destination;
        const size_t room = size_t(end - to), left = size_t(sourceEnd - from);
        const size_t n = room < left ? room : left;
        size_t i = 0;
        for (; i < n && from[i] < 128; ++i) to[i] = uint8_t(from[i]);
        source = from + i;
        destination = to + i;
        if (i == left) return true;
        if (i == room && from[i] < 128) return false;
    }
    TableUse table(*this, which);
    int32_t width = table.Word(0);
    int32_t entryBytes = (width + 1) & ~1;
    int32_t ranges = table.Word(1);
    if (width == 1 && table.Present()) {
        const ByteMap& map = ByteMapOf(which, table);
        // In locals: the bytes written could otherwise be the map's own.
        const uint16_t* pageOf = map.pageOf.data();
        const uint8_t* bytes = map.bytes.data();
        const char16_t* from = source;
        uint8_t* to = destination;
        bool whole = true;
        if (end - to >= sourceEnd - from) {
            // Room for every character: no check of the room, and no branch
            // on the character's range (a character without a byte, the rare
            // case, writes nothing).
#ifdef QZ_WIDE_CONVERSIONS
            if (HasWideConversions()) from += EncodeWide(from, size_t(sourceEnd - from), &to, pageOf, bytes);
#endif
            for (; from < sourceEnd; ++from) {
                const char16_t ch = *from;
                const uint8_t byte = bytes[size_t(pageOf[ch >> 8]) * 256 + (ch & 0xFF)];
                if (byte != 0 || ch == 0) *to++ = byte;
            }
        }
        for (; from < sourceEnd; ++from) {
            const char16_t ch = *from;
            const uint8_t byte = ch < 128 ? uint8_t(ch) : bytes[size_t(pageOf[ch >> 8]) * 256 + (ch & 0xFF)];
            if (byte || ch == 0) {
                if (to == end) {
                    whole = false;
                    break;
                }
                *to++ = byte;
            }
        }
        source = from;
        destination = to;
        return whole;
    }
    while (source < sourceEnd) {
        char16_t ch = *source;
        if (ch < 128) {
            if (destination == end) return false;
            *destination++ = uint8_t(ch);
            ++source;
            continue;
        }
        if (!table.Present() && builtInWestern_) {
            if (uint8_t byte = BuiltInWesternByte(IsMacTable(which), ch)) {
                if (destination == end) return false;
                *destination++ = byte;
            }
            ++source;
            continue;
        }
        int64_t word = 2;
        for (int32_t r = 0; r < ranges && table.Present() && word < INT32_MAX; ++r) {
            char16_t first = table.Word(int32_t(word)), last = table.Word(int32_t(word + 1));
            if (first > ch || last < first) break;
            int64_t span = last - first + 1;
            if (ch <= last) {
                const uint8_t* sequence =
                    table.Bytes((word + 2) * 2 + int64_t(ch - first) * entryBytes, entryBytes);
                int32_t length = 0;
                while (sequence && length < width && sequence[length] != 0) ++length;
                if (end - destination < length) return false;
                if (length) std::memcpy(destination, sequence, size_t(length));
                destination += length;
                break;
            }
            word += 2 + span * entryBytes / 2;
        }
        ++source;
    }
    return true;
}

// The map gives each character what the walk over the ranges in Encode
// finds: the first range reaching it when every range before it ends below
// it, the walk stopping at a range that ends before it starts.
const Collation::ByteMap& Collation::ByteMapOf(CollationTable which, const TableUse& table) {
    ByteMap& map = byteMaps_[which == kUnicodeToMacTable ? 0 : 1];
    if (map.source == table.Source() && map.words == table.Count() && !map.pageOf.empty()) return map;
    map.source = table.Source();
    map.words = table.Count();
    // Page 0 of the bytes is the empty page; the characters below 128,
    // themselves, make the first page of the map.
    map.pageOf.assign(256, 0);
    map.bytes.assign(512, 0);
    map.pageOf[0] = 1;
    for (int32_t ch = 0; ch < 128; ++ch) map.bytes[size_t(256 + ch)] = uint8_t(ch);
    const int32_t ranges = table.Word(1);
    constexpr int32_t entryBytes = 2;
    int64_t word = 2;
    int32_t highest = 127;
    for (int32_t r = 0; r < ranges && word < INT32_MAX; ++r) {
        const char16_t first = table.Word(int32_t(word)), last = table.Word(int32_t(word + 1));
        if (last < first) break;
        for (int32_t ch = first > highest ? first : highest + 1; ch <= last; ++ch) {
            const uint8_t* sequence = table.Bytes((word + 2) * 2 + int64_t(ch - first) * entryBytes, entryBytes);
            if (!sequence || sequence[0] == 0) continue;
            uint16_t& page = map.pageOf[size_t(ch >> 8)];
            if (page == 0) {
                page = uint16_t(map.bytes.size() / 256);
                map.bytes.resize(map.bytes.size() + 256, 0);
            }
            map.bytes[size_t(page) * 256 + size_t(ch & 0xFF)] = sequence[0];
        }
        if (last > highest) highest = last;
        word += 2 + int64_t(last - first + 1) * entryBytes / 2;
    }
    return map;
}

bool Collation::MacToUnicode(const uint8_t*& source, int32_t n, char16_t*& destination, char16_t* end) {
    return Decode(kMacToUnicodeTable, source, source + n, destination, end);
}

bool Collation::AnsiToUnicode(const uint8_t*& source, int32_t n, char16_t*& destination, char16_t* end) {
    return Decode(kAnsiToUnicodeTable, source, source + n, destination, end);
}

bool Collation::MacTextToUnicode(const uint8_t*& source, char16_t*& destination, char16_t* end) {
    return MacToUnicode(source, int32_t(std::strlen(reinterpret_cast<const char*>(source))),
                        destination, end);
}

bool Collation::AnsiTextToUnicode(const uint8_t*& source, char16_t*& destination, char16_t* end) {
    return AnsiToUnicode(source, int32_t(std::strlen(reinterpret_cast<const char*>(source))),
                         destination, end);
}

bool Collation::UnicodeToMac(const char16_t*& source, int32_t n, uint8_t*& destination, uint8_t* end) {
    return Encode(kUnicodeToMacTable, source, source + n, destination, end);
}

bool Collation::UnicodeToAnsi(const char16_t*& source, int32_t n, uint8_t*& destination, uint8_t* end) {
    return Encode(kUnicodeToAnsiTable, source, source + n, destination, end);
}

namespace {
int32_t UnicodeLength(const char16_t* text) {
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}
} // namespace

bool Collation::UnicodeTextToMac(const char16_t*& source, uint8_t*& destination, uint8_t* end) {
    return UnicodeToMac(source, UnicodeLength(source), destination, end);
}

bool Collation::UnicodeTextToAnsi(const char16_t*& source, uint8_t*& destination, uint8_t* end) {
    return UnicodeToAnsi(source, UnicodeLength(source), destination, end);
}

char16_t Collation::MacCharToUnicode(uint8_t ch) {
    const uint8_t* s = &ch;
    char16_t out = 0, *d = &out;
    MacToUnicode(s, 1, d, d + 1);
    return out;
}

char16_t Collation::AnsiCharToUnicode(uint8_t ch) {
    const uint8_t* s = &ch;
    char16_t out = 0, *d = &out;
    AnsiToUnicode(s, 1, d, d + 1);
    return out;
}

uint8_t Collation::UnicodeCharToMac(char16_t ch) {
    const char16_t* s = &ch;
    uint8_t out[4] = {}, *d = out;
    UnicodeToMac(s, 1, d, out + 4);
    return out[0];
}

uint8_t Collation::UnicodeCharToAnsi(char16_t ch) {
    const char16_t* s = &ch;
    uint8_t out[4] = {}, *d = out;
    UnicodeToAnsi(s, 1, d, out + 4);
    return out[0];
}

// --- Case and sets ---

char16_t Collation::MapCase(CollationTable which, char16_t ch) {
    TableUse table(*this, which);
    int32_t ranges = table.Word(0), word = 1;
    for (int32_t r = 0; r < ranges && table.Present(); ++r) {
        char16_t first = table.Word(word), last = table.Word(word + 1);
        if (first > ch || last < first) break;
        if (ch <= last) return table.Word(word + 2 + (ch - first));
        word += 2 + (last - first + 1);
    }
    return ch;
}

char16_t Collation::UpperCaseChar(char16_t ch, bool alternate) {
    return MapCase(alternate ? kUpperCaseAlternateTable : kUpperCaseTable, ch);
}

char16_t Collation::LowerCaseChar(char16_t ch, bool alternate) {
    return MapCase(alternate ? kLowerCaseAlternateTable : kLowerCaseTable, ch);
}

bool Collation::ToUpperCase(char16_t* characters, int32_t n, bool alternate) {
    TableUse keep(*this, alternate ? kUpperCaseAlternateTable : kUpperCaseTable);
    for (int32_t i = 0; i < n; ++i) characters[i] = UpperCaseChar(characters[i], alternate);
    return true;
}

bool Collation::ToLowerCase(char16_t* characters, int32_t n, bool alternate) {
    TableUse keep(*this, alternate ? kLowerCaseAlternateTable : kLowerCaseTable);
    for (int32_t i = 0; i < n; ++i) characters[i] = LowerCaseChar(characters[i], alternate);
    return true;
}

bool Collation::IsInSet(int32_t k, char16_t ch) {
    if (k < 0 || k > 3) return false;
    TableUse table(*this, CollationTable(kCharacterSet0Table + k));
    int32_t ranges = table.Word(0);
    for (int32_t r = 0; r < ranges; ++r)
        if (ch >= table.Word(1 + 2 * r) && ch <= table.Word(2 + 2 * r)) return true;
    return false;
}

// --- Comparison ---

namespace {

// The order of two different characters 1-127 as the platform comparison
// gives it, remembered once asked: it depends on nothing but the pair and
// the case flag (both paths of CompareChars read these characters as
// themselves, and the platform comparison is a fixed function). Stored as
// the answer + 3, so 0 is "not asked yet". NUL is left out: the ANSI path
// reads it as the end of its text.
struct AsciiOrder {
    int8_t order[2][128][128];
};
AsciiOrder gAsciiOrder;

inline int8_t* AsciiOrderSlot(char16_t a, char16_t b, bool caseMatters) {
    if (a == 0 || b == 0 || (a | b) >= 128) return nullptr;
    return &gAsciiOrder.order[caseMatters][a][b];
}

} // namespace

int32_t Collation::CompareChars(char16_t a, char16_t b, bool caseMatters) {
    if (a == b) return 0;
    int8_t* slot = AsciiOrderSlot(a, b, caseMatters);
    if (slot && *slot) return *slot - 3;
    const int32_t order = PlatformCompareChars(a, b, caseMatters);
    if (slot) *slot = int8_t(order + 3);
    return order;
}

int32_t Collation::PlatformCompareChars(char16_t a, char16_t b, bool caseMatters) {
    win32::DWORD flags = caseMatters ? 0x30000 : 0x30001;
    int32_t osClass = GetSystemEnvironment()->GetOSVersionClass();
    int result;
    if (osClass == 2 || osClass == 4 || osClass == 6) {
        result = win32::CompareStringW(win32::LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1);
    } else {
        char ansiA[2] = {char(UnicodeCharToAnsi(a)), 0};
        char ansiB[2] = {char(UnicodeCharToAnsi(b)), 0};
        result = win32::CompareStringA(win32::LOCALE_USER_DEFAULT, flags, ansiA, -1, ansiB, -1);
    }
    return result == 0 ? -2 : result - 2;
}

int32_t Collation::CompareUnicodeChars(const char16_t* a, int32_t la, const char16_t* b,
                                       int32_t lb, uint8_t flags) {
    // A pattern ending in the wildcard matches every text it is a prefix of.
    if (lb > 0 && la >= lb - 1 && b[lb - 1] == wildcard_) {
        --lb;
        if (la > lb) la = lb;
    }
    for (int32_t i = 0; i < la && i < lb; ++i)
        if (int32_t r = CompareChars(a[i], b[i], flags != 0)) return r;
    return la > lb ? 1 : la < lb ? -1 : 0;
}

namespace {

// -2 when both are in state 0 (compare the texts), else the state rule's answer.
int32_t CompareStates(StringObject* a, StringObject* b) {
    bool errorA = a->GetState(-1) != 0, errorB = b->GetState(-1) != 0;
    if (errorA && errorB) return 0;
    if (errorA) return -1;
    if (errorB) return 1;
    return -2;
}

// A string's characters copied out (comparing may allocate, on the ANSI
// path, while its handles are locked): on the stack for short strings, as
// most compared strings are. Characters past what the copy gave read 0.
class UnicodeText {
public:
    explicit UnicodeText(StringObject* s) {
        const int32_t n = s->GetLength();
        char16_t* into = small_;
        if (n > kSmall) {
            large_.assign(size_t(n), u'\0');
            into = large_.data();
        }
        if (n > 0) {
            size_ = s->CopyCharacters(into, n, kUnicodeKind);
            for (int32_t i = size_ < 0 ? 0 : size_; i < n; ++i) into[i] = 0;
        }
        data_ = into;
    }
    UnicodeText(const UnicodeText&) = delete;
    UnicodeText& operator=(const UnicodeText&) = delete;
    const char16_t* data() const { return data_; }
    int32_t size() const { return size_; }

private:
    static constexpr int32_t kSmall = 64;
    char16_t small_[kSmall];
    std::u16string large_;
    const char16_t* data_ = nullptr;
    int32_t size_ = 0;
};

} // namespace

namespace {

constexpr int32_t kUndecided = INT32_MIN;

// The walk of CompareUnicodeChars over the characters where they lie, while
// every pair that differs is one of the remembered ASCII pairs; kUndecided
// when a pair needs the platform (the caller then takes the copying path,
// which also remembers the pair).
[[gnu::always_inline]] inline int32_t CompareRememberedPairs(const char16_t* a, int32_t la,
                                                            const char16_t* b, int32_t lb, bool caseMatters,
                                                            char16_t wildcard) {
    if (lb > 0 && la >= lb - 1 && b[lb - 1] == wildcard) {
        --lb;
        if (la > lb) la = lb;
    }
    const int32_t n = la < lb ? la : lb;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t x = a[i], y = b[i];
        if (x == y) continue;
        const int8_t* slot = AsciiOrderSlot(x, y, caseMatters);
        if (!slot || !*slot) return kUndecided;
        if (*slot != 3) return *slot - 3;
    }
    return la > lb ? 1 : la < lb ? -1 : 0;
}

} // namespace

// The same for any two UTF-16 strings in state 0: their characters are read
// under their locks, which nothing here can move.
int32_t Collation::CompareInPlace(StringObject* a, int32_t la, StringObject* b, int32_t lb,
                                  uint8_t flags) {
    const char16_t* ca = la > 0 ? static_cast<const char16_t*>(a->LockChars()) : nullptr;
    const char16_t* cb = lb > 0 ? static_cast<const char16_t*>(b->LockChars()) : nullptr;
    int32_t result = kUndecided;
    if ((la == 0 || ca) && (lb == 0 || cb))
        result = CompareRememberedPairs(ca, la, cb, lb, flags != 0, wildcard_);
    if (cb) b->UnlockChars();
    if (ca) a->UnlockChars();
    return result;
}

int32_t Collation::CompareUnicodeStrings(StringObject* a, StringObject* b, uint8_t flags) {
    // The rest, apart: its copies of the characters take a large frame that
    // the common case below should not set up.
    auto compareTheRest = [this, a, b, flags]() __attribute__((noinline)) {
        if (int32_t r = CompareStates(a, b); r != -2) return r;
        int32_t la = a->GetLength(), lb = b->GetLength();
        if (a->IsUnicode() && b->IsUnicode()) {
            if (int32_t r = CompareInPlace(a, la, b, lb, flags); r != kUndecided) return r;
        }
        const UnicodeText textA(a), textB(b);
        return CompareUnicodeChars(textA.data(), la, textB.data(), lb, flags);
    };
    // Most compared strings are buffer strings: their characters without a
    // question per length, kind, state and lock.
    int32_t plainA, plainB;
    if (const char16_t* ua = a->PlainUnicodeUnits(&plainA)) {
        if (const char16_t* ub = b->PlainUnicodeUnits(&plainB)) {
            const int32_t r = CompareRememberedPairs(ua, plainA, ub, plainB, flags != 0, wildcard_);
            if (r != kUndecided) return r;
        }
    }
    return compareTheRest();
}

int32_t Collation::CompareStrings(StringObject* a, StringObject* b, uint8_t flags) {
    if (int32_t r = CompareStates(a, b); r != -2) return r;
    const UnicodeText textA(a), textB(b);
    return CompareUnicodeChars(textA.data(), textA.size(), textB.data(), textB.size(), flags);
}

// --- The global object ---

bool InitCollation(Collation* object) {
    Collation* collation = object ? object : new Collation;
    gCollation.collation = collation;
    if (collation->SetLanguage(0) == kCollationTableMissing) {
        collation->SetLanguage(1033);
        return false;
    }
    return true;
}

void DisposeCollation() {
    delete gCollation.collation;
    gCollation.collation = nullptr;
}

Collation* GetCollation() { return gCollation.collation; }

Collation& CurrentCollation() {
    if (gCollation.collation) return *gCollation.collation;
    static Collation standIn{Collation::BuiltInWestern{}};
    return standIn;
}

void SetCollation(Collation* collation) { gCollation.collation = collation; }
