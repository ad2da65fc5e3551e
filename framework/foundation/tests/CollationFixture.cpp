/*
 * Builds the word tables a collation needs from the ANSI/Macintosh byte pairing and the platform's
 * ANSI decoding, and serves them as handles. The TestCollation constructor fills the map, and
 * LoadTable copies an entry out on request. CollationScope installs such a collation before
 * setting its language and disposes of it at the end.
 */
#include "CollationFixture.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "platform/win32/Locale.h"

#include <cstring>

namespace {

// UTF-16 to 8-bit: one single-character range per mapped character.
std::vector<uint16_t> EncodeTable(const uint16_t (&unicodeOfByte)[256]) {
    std::map<uint16_t, uint8_t> inverse;
    // Bytes below 128 get no range. If two bytes decode to one character, emplace keeps the lower
    // byte; the map also puts the ranges in ascending order.
    for (int b = 128; b < 256; ++b) inverse.emplace(unicodeOfByte[b], uint8_t(b));
    std::vector<uint16_t> words = {1, uint16_t(inverse.size())};
    for (auto [ch, byte] : inverse) {
        // Copying through memory puts the byte first and a zero second on either byte order.
        uint8_t entry[2] = {byte, 0};
        uint16_t word;
        std::memcpy(&word, entry, 2);
        words.insert(words.end(), {ch, ch, word});
    }
    return words;
}

std::vector<uint16_t> DecodeTable(const uint16_t (&unicodeOfByte)[256]) {
    std::vector<uint16_t> words = {1};
    words.insert(words.end(), unicodeOfByte, unicodeOfByte + 256);
    return words;
}

// Case tables: ASCII and Latin-1 letters.
std::vector<uint16_t> CaseTable(bool upper) {
    std::vector<uint16_t> words = {2};
    uint16_t first = upper ? 'a' : 'A';
    words.insert(words.end(), {first, uint16_t(first + 25)});
    for (int i = 0; i < 26; ++i) words.push_back(uint16_t(upper ? 'A' + i : 'a' + i));
    first = upper ? 0xE0 : 0xC0;
    words.insert(words.end(), {first, uint16_t(first + 30)});
    for (int i = 0; i < 31; ++i) {
        uint16_t ch = uint16_t(first + i);
        // The signs 0xD7 and 0xF7 sit among the letters and map to themselves; 0xE9 becomes 0xC9
        // for upper case.
        words.push_back(ch == 0xF7 || ch == 0xD7 ? ch : uint16_t(upper ? ch - 0x20 : ch + 0x20));
    }
    return words;
}

} // namespace

TestCollation::TestCollation() {
    uint16_t mac[256], ansi[256];
    const uint8_t* macToAnsi = GetMacToAnsiTable();
    for (int b = 0; b < 256; ++b) {
        ansi[b] = win32::AnsiByteToUnicode(uint8_t(b));
        // Macintosh bytes decode through their paired ANSI byte: 0x8E pairs with 0xE9, giving
        // U+00E9.
        mac[b] = win32::AnsiByteToUnicode(macToAnsi[b]);
    }
    tables[{MakeFourCharCode("macu"), 0}] = DecodeTable(mac);
    tables[{MakeFourCharCode("umac"), 0}] = EncodeTable(mac);
    tables[{MakeFourCharCode("winu"), 0}] = DecodeTable(ansi);
    tables[{MakeFourCharCode("uwin"), 0}] = EncodeTable(ansi);
    tables[{MakeFourCharCode("lwrn"), 0}] = CaseTable(false);
    tables[{MakeFourCharCode("lwra"), 0}] = CaseTable(false);
    tables[{MakeFourCharCode("uprn"), 0}] = CaseTable(true);
    tables[{MakeFourCharCode("upra"), 0}] = CaseTable(true);
    for (int16_t k = 0; k < 4; ++k)
        tables[{MakeFourCharCode("uset"), k}] = {1, uint16_t('a' + k), uint16_t('z')};
}

Handle TestCollation::LoadTable(uint32_t type, int16_t id) {
    // Counted before the lookup, so requests for missing tables count too.
    ++loads;
    auto found = tables.find({type, id});
    if (found == tables.end()) return 0;
    const auto& words = found->second;
    return GetHandleManager()->NewHandleFromData(words.data(), int32_t(words.size() * 2));
}

CollationScope::CollationScope(int32_t language) : collation(new TestCollation) {
    SetCollation(collation);
    collation->SetLanguage(language);
}

CollationScope::~CollationScope() { DisposeCollation(); }
