#include "CollationFixture.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/win32/Locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

bool AnsiToMac(uint8_t in, uint8_t* out) {
    const uint8_t* s = &in;
    uint8_t* d = out;
    return ConvertAnsiToMac(s, d, out + 1, 1);
}

bool MacToAnsi(uint8_t in, uint8_t* out) {
    const uint8_t* s = &in;
    uint8_t* d = out;
    return ConvertMacToAnsi(s, d, out + 1, 1);
}

TEST(Collation, FixedPairsConvertBothWays) {
    CollationScope scope(1033);
    struct Case {
        uint8_t ansi, mac;
    } cases[] = {{0x8A, 0xDE}, {0xBD, 0xDA}, {0xFE, 0xB9}, {0xE9, 0x8E}, {0x80, 0xAD},
                 {0xF0, 0xFE}, {0xA4, 0xDB}, {0x41, 0x41}};
    for (auto c : cases) {
        uint8_t out;
        ASSERT_TRUE(AnsiToMac(c.ansi, &out));
        EXPECT_EQ(out, c.mac);
        ASSERT_TRUE(MacToAnsi(c.mac, &out));
        EXPECT_EQ(out, c.ansi);
    }
    for (int b = 0; b < 128; ++b) EXPECT_EQ(GetAnsiToMacTable()[b], b);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(GetMacToAnsiTable()[GetAnsiToMacTable()[b]], b);
    uint8_t two[2] = {0xE9, 0xE9}, out[1];
    const uint8_t* s = two;
    uint8_t* d = out;
    EXPECT_FALSE(ConvertAnsiToMac(s, d, out + 1, 2)); // the destination is full first
    EXPECT_EQ(s, two + 1);
}

TEST(Collation, JapaneseCopiesBytes) {
    CollationScope scope(1041);
    uint8_t out;
    ASSERT_TRUE(AnsiToMac(0xE9, &out));
    EXPECT_EQ(out, 0xE9);
    ASSERT_TRUE(MacToAnsi(0x8E, &out));
    EXPECT_EQ(out, 0x8E);
}

TEST(Collation, OtherLanguagesGoThroughUnicode) {
    CollationScope scope(1033);
    scope.collation->SetLanguage(1045); // central European: set 9 is missing, set 0 stays
    uint8_t out;
    ASSERT_TRUE(AnsiToMac(0xE9, &out));
    EXPECT_EQ(out, 0x8E);
}

TEST(Collation, ComparesWithCaseAndWildcard) {
    CollationScope scope;
    struct Case {
        const char* a;
        const char* b;
        uint8_t flags;
        int32_t result;
    } cases[] = {{"Abc", "abc", 0, 0},       {"Abcdef", "abc@", 0, 0}, {"ab", "abc@", 0, -1},
                 {"abc", "abc@", 0, 0},      {"b", "a@", 0, 1},        {"", "@", 0, 0},
                 {"abd", "abc", 0, 1},       {"ab", "abc", 0, -1},     {"\xE9", "f", 0, -1}};
    for (auto c : cases) {
        UnicodeString255 a, b;
        a.SetFromText(c.a, kAnsiKind);
        b.SetFromText(c.b, kAnsiKind);
        EXPECT_EQ(scope.collation->CompareUnicodeStrings(&a, &b, c.flags), c.result)
            << c.a << " " << c.b;
        MacString255 macA(a);
        EXPECT_EQ(scope.collation->CompareStrings(&macA, &b, c.flags), c.result) << c.a;
    }
    UnicodeString15 upper("Abc"), lower("abc");
    EXPECT_NE(scope.collation->CompareUnicodeStrings(&upper, &lower, 1), 0);
    UnicodeString15 error, empty;
    error.SetState(1, -1);
    EXPECT_EQ(scope.collation->CompareUnicodeStrings(&error, &empty, 0), -1);
    EXPECT_EQ(scope.collation->CompareStrings(&lower, &error, 0), 1);
    EXPECT_EQ(scope.collation->CompareUnicodeStrings(&error, &error, 0), 0);
}

// The answer of one pair of characters as the platform gives it on either
// path of CompareChars (UTF-16 or ANSI), asked afresh each time.
int32_t PlatformOrder(Collation& collation, char16_t a, char16_t b, bool caseMatters, bool ansi) {
    if (a == b) return 0;
    win32::DWORD flags = caseMatters ? 0x30000 : 0x30001;
    int r;
    if (ansi) {
        char x[2] = {char(collation.UnicodeCharToAnsi(a)), 0};
        char y[2] = {char(collation.UnicodeCharToAnsi(b)), 0};
        r = win32::CompareStringA(win32::LOCALE_USER_DEFAULT, flags, x, -1, y, -1);
    } else {
        r = win32::CompareStringW(win32::LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1);
    }
    return r == 0 ? -2 : r - 2;
}

// The remembered ASCII pairs answer what either platform path answers, on
// the first question and on later ones.
TEST(Collation, AsciiPairsAnswerAsThePlatformOnBothPaths) {
    CollationScope scope;
    Collation& c = *scope.collation;
    for (int round = 0; round < 2; ++round)
        for (bool caseMatters : {false, true})
            for (char16_t a = 1; a < 128; ++a)
                for (char16_t b = 1; b < 128; ++b) {
                    const int32_t wide = PlatformOrder(c, a, b, caseMatters, false);
                    ASSERT_EQ(PlatformOrder(c, a, b, caseMatters, true), wide) << int(a) << " " << int(b);
                    ASSERT_EQ(c.CompareChars(a, b, caseMatters), wide) << int(a) << " " << int(b);
                }
}

// Strings compared where they lie (buffer strings, handle strings) answer as
// the character-by-character walk over copies with the platform's answer for
// every pair: equal prefixes, case and accents, the wildcard, NUL, characters
// past ASCII, different lengths, empty and long strings, strings in error.
TEST(Collation, StringsInPlaceAnswerAsTheWalkOverCopies) {
    CollationScope scope;
    Collation& c = *scope.collation;
    const bool ansi = [] {
        int32_t os = GetSystemEnvironment()->GetOSVersionClass();
        return !(os == 2 || os == 4 || os == 6);
    }();
    std::vector<std::u16string> texts = {
        u"", u"a", u"A", u"b", u"ab", u"aB", u"abc", u"abd", u"Abc", u"ABC", u"abc@", u"ab@",
        u"@", u"a@", u"@@", u"\u00E9", u"e", u"E", u"\u00C9a", u"ea", u"eb", u"a-b", u"ab-",
        u"a b", u"1", u"10", u"9", u"\u03B1", u"\u0391", u"a\u03B1", u"a\u0391",
        std::u16string(u"a\0b", 3), std::u16string(u"a\0c", 3), std::u16string(u"\0", 1),
        std::u16string(100, u'a') + u"b", std::u16string(100, u'a') + u"B",
        std::u16string(100, u'a') + u"@", std::u16string(70, u'x')};
    auto walk = [&](const std::u16string& a, const std::u16string& b, bool caseMatters) {
        int32_t la = int32_t(a.size()), lb = int32_t(b.size());
        if (lb > 0 && la >= lb - 1 && b[size_t(lb - 1)] == c.GetWildcard()) {
            --lb;
            if (la > lb) la = lb;
        }
        for (int32_t i = 0; i < la && i < lb; ++i)
            if (int32_t r = PlatformOrder(c, a[size_t(i)], b[size_t(i)], caseMatters, ansi)) return r;
        return la > lb ? 1 : la < lb ? -1 : 0;
    };
    for (int round = 0; round < 2; ++round)
        for (const auto& ta : texts)
            for (const auto& tb : texts)
                for (uint8_t flags : {0, 1}) {
                    UnicodeString255 bufferA, bufferB;
                    bufferA.SetFromUnicodeChars(ta.data(), 0, int32_t(ta.size()));
                    bufferB.SetFromUnicodeChars(tb.data(), 0, int32_t(tb.size()));
                    UnicodeHandleString handleA, handleB;
                    handleA.SetFromUnicodeChars(ta.data(), 0, int32_t(ta.size()));
                    handleB.SetFromUnicodeChars(tb.data(), 0, int32_t(tb.size()));
                    const int32_t expected = walk(ta, tb, flags != 0);
                    StringObject* as[] = {&bufferA, &handleA};
                    StringObject* bs[] = {&bufferB, &handleB};
                    for (StringObject* a : as)
                        for (StringObject* b : bs)
                            ASSERT_EQ(c.CompareUnicodeStrings(a, b, flags), expected)
                                << std::string(ta.begin(), ta.end()) << " | "
                                << std::string(tb.begin(), tb.end()) << " flags " << int(flags);
                    // A string in error sorts first whatever its characters.
                    bufferA.SetFromUnicodeChars(ta.data(), 0, int32_t(ta.size()));
                    bufferA.SetState(1, -1);
                    handleB.SetState(1, -1);
                    EXPECT_EQ(c.CompareUnicodeStrings(&bufferA, &bufferB, flags), -1);
                    EXPECT_EQ(c.CompareUnicodeStrings(&bufferB, &bufferA, flags), 1);
                    EXPECT_EQ(c.CompareUnicodeStrings(&bufferA, &handleB, flags), 0);
                }
}

TEST(Collation, LanguagesMapToTableSets) {
    struct Case {
        int32_t language, set;
    } cases[] = {{1033, 0}, {3082, 0}, {1041, 1}, {4100, 2}, {1049, 8},
                 {2073, 8}, {1055, 16}, {1065, 12}, {0x7FF, -1}};
    for (auto c : cases) EXPECT_EQ(MapLanguageToTableSet(c.language), c.set) << c.language;
}

TEST(Collation, MissingTablesRetryWithUsEnglish) {
    win32::SetDefaultLocale(1049, 1049);
    auto* collation = new TestCollation;
    EXPECT_FALSE(InitCollation(collation));
    win32::ResetLocale();
    EXPECT_EQ(collation->GetLanguage(), 1033);
    EXPECT_NE(collation->GetTable(kMacToUnicodeTable), 0u);
    // A later call only fills the gaps: nothing is loaded again.
    collation->loads = 0;
    EXPECT_EQ(collation->SetLanguage(1033), 0);
    EXPECT_EQ(collation->loads, 0);
    DisposeCollation();

    auto* partial = new TestCollation;
    partial->tables.erase({MakeFourCharCode("uset"), 2});
    SetCollation(partial);
    EXPECT_EQ(partial->SetLanguage(1033), kCollationTableMissing);
    EXPECT_NE(partial->GetTable(CollationTable(kCharacterSet0Table + 1)), 0u);
    EXPECT_EQ(partial->GetTable(CollationTable(kCharacterSet0Table + 3)), 0u);
    DisposeCollation();
}

TEST(Collation, CaseTablesAndSets) {
    CollationScope scope;
    char16_t text[] = u"abc\u00E9\u00F7Z";
    scope.collation->ToUpperCase(text, 6, false);
    EXPECT_EQ(std::u16string(text), u"ABC\u00C9\u00F7Z");
    scope.collation->ToLowerCase(text, 6, true);
    EXPECT_EQ(std::u16string(text), u"abc\u00E9\u00F7z");
    EXPECT_TRUE(scope.collation->IsInSet(1, u'b'));
    EXPECT_FALSE(scope.collation->IsInSet(1, u'a'));
    EXPECT_FALSE(scope.collation->IsInSet(4, u'b'));
}

// A table of width 2: entries of a UTF-16 value and two bytes, sorted.
TEST(Collation, WideTablesFindTheirFirstAndLastEntries) {
    std::vector<uint16_t> words = {2, 4};
    auto entry = [&](uint16_t value, uint8_t b0, uint8_t b1) {
        uint8_t bytes[2] = {b0, b1};
        uint16_t word;
        std::memcpy(&word, bytes, 2);
        words.insert(words.end(), {value, word});
    };
    entry(0x3042, 0x82, 0xA0); // the first entry
    entry(0x3044, 0x82, 0xA2);
    entry(0x30F3, 0x83, 0x93);
    entry(0x00E9, 0x8E, 0x00); // the last entry, a one-byte sequence
    auto* fresh = new TestCollation;
    fresh->tables[{MakeFourCharCode("macu"), 0}] = words;
    SetCollation(fresh);
    fresh->SetLanguage(1033);
    const uint8_t source[] = {0x82, 0xA0, 0x83, 0x93, 0x8E, 0x41, 0x84, 0x82, 0xA2};
    char16_t out[16];
    const uint8_t* s = source;
    char16_t* d = out;
    EXPECT_TRUE(fresh->MacToUnicode(s, sizeof source, d, out + 16));
    EXPECT_EQ(std::u16string(out, size_t(d - out)), u"\u3042\u30F3\u00E9A\u3044");
    DisposeCollation();
}

// A one-byte encoding table's ranges: the first range reaching a character
// gives its byte when every range before it ends below it; a later range
// over characters met already, one out of order and everything after a range
// that ends before it starts give nothing; a zero byte writes nothing.
TEST(Collation, OneByteEncodingFollowsTheRangesInOrder) {
    std::vector<uint16_t> words = {1, 6};
    auto range = [&](uint16_t first, uint16_t last, std::vector<uint8_t> bytes) {
        words.insert(words.end(), {first, last});
        for (uint8_t b : bytes) words.push_back(b);
    };
    range(0x00C0, 0x00C2, {0xCB, 0x00, 0xE7});
    range(0x00C1, 0x00C5, {0x11, 0x12, 0xC3, 0xC4, 0xC5}); // overlaps the first
    range(0x0100, 0x0100, {0xF0});
    range(0x00F0, 0x00F1, {0x21, 0x22}); // below the range before it
    range(0x0200, 0x01FF, {});            // ends before it starts
    range(0x0300, 0x0300, {0xAA});
    auto* fresh = new TestCollation;
    fresh->tables[{MakeFourCharCode("umac"), 0}] = words;
    SetCollation(fresh);
    fresh->SetLanguage(1033);
    const std::u16string wide = u"A\u00C0\u00C1\u00C2\u00C3\u00C5\u00F0\u0100\u0300Z";
    const std::string expected = "A\xCB\xE7\xC3\xC5\xF0Z";
    for (int pass = 0; pass < 2; ++pass) { // the second finds the map made
        const char16_t* from = wide.data();
        uint8_t bytes[16];
        uint8_t* to = bytes;
        EXPECT_TRUE(fresh->UnicodeToMac(from, int32_t(wide.size()), to, bytes + sizeof bytes));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(to - bytes)), expected);
    }
    // A full destination stops at the first character with no room for its
    // byte, past the one without a byte.
    const char16_t* from = wide.data();
    uint8_t bytes[3];
    uint8_t* to = bytes;
    EXPECT_FALSE(fresh->UnicodeToMac(from, int32_t(wide.size()), to, bytes + 3));
    EXPECT_EQ(to - bytes, 3);
    EXPECT_EQ(from - wide.data(), 4);
    DisposeCollation();
}

// A one-byte decoding table, long text: a full destination stops at the
// first byte it has no room for.
TEST(Collation, OneByteDecodingStopsWhereTheDestinationIsFull) {
    std::vector<uint16_t> words(257, 0);
    words[0] = 1;
    for (int b = 0; b < 256; ++b) words[size_t(1 + b)] = uint16_t(0x1000 + b);
    auto* fresh = new TestCollation;
    fresh->tables[{MakeFourCharCode("macu"), 0}] = words;
    SetCollation(fresh);
    fresh->SetLanguage(1033);
    std::vector<uint8_t> mac(600);
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = uint8_t(i * 7);
    std::vector<char16_t> out(mac.size());
    for (size_t room : {mac.size(), mac.size() - 1, size_t(100)}) {
        const uint8_t* s = mac.data();
        char16_t* d = out.data();
        EXPECT_EQ(fresh->MacToUnicode(s, int32_t(mac.size()), d, out.data() + room), room == mac.size());
        ASSERT_EQ(size_t(d - out.data()), room);
        EXPECT_EQ(size_t(s - mac.data()), room);
        for (size_t i = 0; i < room; ++i)
            ASSERT_EQ(out[i], mac[i] < 128 ? char16_t(mac[i]) : char16_t(0x1000 + mac[i])) << i;
    }
    DisposeCollation();
}

// Entry positions are products of table words: widths up to 65535 bytes,
// counts and characters up to 65535. They are taken in 64 bits, so a damaged
// table whose product passes 2^31 finds nothing rather than bytes elsewhere
// in the table.
TEST(Collation, TableWordsThatReachPast2GigabytesFindNothing) {
    auto* fresh = new TestCollation;
    // Encoding: width 65535 (65536 bytes an entry), two ranges. The first,
    // U+0080 alone, spans 32768 words; the second, U+0000 to U+FFFF, starts
    // at word 32772, where U+FFFF's entry lies 65535 x 65536 bytes further:
    // far past the table (whose bytes 12 and 13 hold "XY").
    std::vector<uint16_t> encode(32780, 0);
    encode[0] = 65535;
    encode[1] = 2;
    encode[2] = encode[3] = 0x0080;
    encode[6] = uint16_t('X' | 'Y' << 8);
    encode[32772] = 0x0000;
    encode[32773] = 0xFFFF;
    fresh->tables[{MakeFourCharCode("umac"), 0}] = encode;
    // Decoding: width 65535 and 65535 entries in a short table; the first
    // probe lies past 2^31 bytes.
    fresh->tables[{MakeFourCharCode("macu"), 0}] = std::vector<uint16_t>(64, 0x4141);
    fresh->tables[{MakeFourCharCode("macu"), 0}][0] = 65535;
    fresh->tables[{MakeFourCharCode("macu"), 0}][1] = 65535;
    SetCollation(fresh);
    fresh->SetLanguage(1033);

    const char16_t wide[] = u"a\uFFFFb";
    const char16_t* from = wide;
    uint8_t bytes[16];
    uint8_t* to = bytes;
    EXPECT_TRUE(fresh->UnicodeToMac(from, 3, to, bytes + 16));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(to - bytes)), "ab");

    const uint8_t mac[] = {'a', 0x80, 'b'};
    const uint8_t* source = mac;
    char16_t out[8];
    char16_t* d = out;
    EXPECT_TRUE(fresh->MacToUnicode(source, 3, d, out + 8));
    EXPECT_EQ(std::u16string(out, size_t(d - out)), u"ab");
    DisposeCollation();
}

TEST(Collation, BeforeStartUpStringsConvertByTheBuiltInWesternSet) {
    ASSERT_EQ(GetCollation(), nullptr);
    UnicodeString31 wide;
    wide.SetFromUnicodeText(u"caf\u00E9 \u20AC\u2260");
    char ansi[16], mac[16];
    wide.GetCString(ansi, sizeof ansi, kAnsiKind);
    wide.GetCString(mac, sizeof mac, kMacKind);
    // A character only the other set has takes the byte paired with its byte there.
    EXPECT_STREQ(ansi, "caf\xE9 \x80\x80");
    EXPECT_STREQ(mac, "caf\x8E \xAD\xAD");
    AnsiString31 fromAnsi("caf\xE9");
    MacString31 fromMac;
    fromMac.SetFromText("caf\x8E\xAD", kMacKind);
    EXPECT_EQ(UnicodeString31(fromAnsi).GetCharAt(4), 0x00E9);
    EXPECT_EQ(UnicodeString31(fromMac).GetCharAt(5), 0x2260);
    EXPECT_EQ(fromMac.CompareText("CAF\x83\xAD", kMacKind, 0), 0);
}

// Long texts go 64 characters at a time where the processor allows: every
// byte and every character, at any start and length, converts as it does
// alone, characters without a byte dropped wherever they fall.
TEST(Collation, LongTextsConvertAsEachCharacterAlone) {
    CollationScope scope(1033);
    Collation& collation = *scope.collation;
    ASSERT_EQ(collation.MacCharToUnicode(0x8E), 0x00E9);
    std::mt19937 random(17);
    std::vector<uint8_t> mac(5000);
    for (size_t i = 0; i < mac.size(); ++i) mac[i] = i < 256 ? uint8_t(i) : uint8_t(random());
    std::shuffle(mac.begin(), mac.end(), random);
    for (auto [start, length] : {std::pair<size_t, size_t>{0, 5000}, {3, 4001}, {1, 255}, {7, 64}, {9, 130}}) {
        std::vector<char16_t> wide(length);
        const uint8_t* s = mac.data() + start;
        char16_t* d = wide.data();
        ASSERT_TRUE(collation.MacToUnicode(s, int32_t(length), d, wide.data() + length));
        ASSERT_EQ(size_t(d - wide.data()), length);
        for (size_t i = 0; i < length; ++i) ASSERT_EQ(wide[i], collation.MacCharToUnicode(mac[start + i])) << i;
        std::vector<uint8_t> back(length);
        const char16_t* ws = wide.data();
        uint8_t* bd = back.data();
        ASSERT_TRUE(collation.UnicodeToMac(ws, int32_t(length), bd, back.data() + length));
        EXPECT_TRUE(std::equal(back.begin(), back.end(), mac.begin() + std::ptrdiff_t(start))) << start;
    }
    // Every character, shuffled among runs of plain text so that blocks
    // with nothing to drop and with some come up.
    std::vector<char16_t> characters;
    for (int32_t ch = 0; ch < 65536; ++ch) characters.push_back(char16_t(ch));
    std::shuffle(characters.begin(), characters.end(), random);
    std::vector<char16_t> text;
    for (size_t i = 0; i < characters.size(); ++i) {
        text.push_back(characters[i]);
        if (i % 7 == 0)
            for (int k = 0; k < 70; ++k) text.push_back(char16_t(k % 3 ? 'a' + k % 26 : collation.MacCharToUnicode(uint8_t(128 + k))));
    }
    for (size_t start : {size_t(0), size_t(5)}) {
        std::vector<uint8_t> expected;
        for (size_t i = start; i < text.size(); ++i) {
            const uint8_t byte = collation.UnicodeCharToMac(text[i]);
            if (byte != 0 || text[i] == 0) expected.push_back(byte);
        }
        std::vector<uint8_t> out(text.size());
        const char16_t* ws = text.data() + start;
        uint8_t* bd = out.data();
        ASSERT_TRUE(collation.UnicodeToMac(ws, int32_t(text.size() - start), bd, out.data() + out.size()));
        out.resize(size_t(bd - out.data()));
        EXPECT_EQ(out, expected) << start;
    }
}

} // namespace
