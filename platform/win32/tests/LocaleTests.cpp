/*
 * Checks how the locale layer orders text, reads single bytes as characters and answers the
 * default languages. Most tests call the comparison with one of two flag sets and expect less,
 * equal or greater; single characters are passed with a count, whole strings mostly with -1. The
 * last test changes the process-wide default languages and resets them.
 */
#include "platform/win32/Locale.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace win32;

// The two sets share 0x30000, which makes kana type and width count for nothing, and differ only
// in the lowest bit, which ignores case.
constexpr DWORD kIgnoreCase = 0x30001;
constexpr DWORD kCaseMatters = 0x30000;

int Compare(std::u16string a, std::u16string b, DWORD flags) {
    // A length of -1 means the text runs to its ending zero, so a zero inside a string would cut
    // it short.
    return CompareStringW(LOCALE_USER_DEFAULT, flags, a.c_str(), -1, b.c_str(), -1);
}

TEST(Locale, SingleCharacterOrder) {
    // Each row: a < b under both flag sets.
    struct Case {
        char16_t a, b;
    } cases[] = {
        {u'!', u'0'},    {u'~', u'0'},    {0x00BF, u'0'},  // symbols before digits
        {u'9', u'a'},    {u'9', u'A'},                      // digits before letters
        {u'a', u'b'},    {u'A', u'b'},    {u'a', u'B'},     // alphabetical by base letter
        {u'a', 0x00E1},  {0x00E1, 0x00E2}, {0x00E9, u'f'}, // accents right after their base
        {0x0161, u't'},  {u's', 0x0161},  {0x00DF, u't'},  // Latin Extended-A and sharp s
        {u'z', 0x03B1},  {0x03B1, 0x0430},                  // other scripts after Latin, by code
    };
    for (auto [a, b] : cases) {
        for (DWORD flags : {kIgnoreCase, kCaseMatters}) {
            // The address of a lone character has no ending zero after it, so the length of 1 is
            // required.
            EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, &a, 1, &b, 1), CSTR_LESS_THAN)
                << std::hex << int(a) << " " << int(b);
            EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, flags, &b, 1, &a, 1), CSTR_GREATER_THAN);
        }
    }
}

TEST(Locale, CaseFoldsOnlyWhenIgnored) {
    // The distance between the cases varies: 0x20 for é, 1 for š, and ÿ has its capital outside
    // Latin-1, so folding by one fixed offset would fail.
    struct Case {
        char16_t lower, upper;
    } cases[] = {{u'a', u'A'}, {0x00E9, 0x00C9}, {0x0161, 0x0160}, {0x00FF, 0x0178},
                 {0x03B1, 0x0391}, {0x0436, 0x0416}};
    for (auto [lower, upper] : cases) {
        EXPECT_EQ(CompareStringW(0x400, kIgnoreCase, &lower, 1, &upper, 1), CSTR_EQUAL);
        EXPECT_EQ(CompareStringW(0x400, kCaseMatters, &lower, 1, &upper, 1), CSTR_LESS_THAN);
    }
}

TEST(Locale, KanaTypeAndWidthAreIgnored) {
    EXPECT_EQ(Compare(u"\u30AB", u"\u304B", kCaseMatters), CSTR_EQUAL); // katakana / hiragana ka
    EXPECT_EQ(Compare(u"\uFF76", u"\u30AB", kCaseMatters), CSTR_EQUAL); // half-width ka
    EXPECT_EQ(Compare(u"\uFF21\uFF42", u"Ab", kCaseMatters), CSTR_EQUAL); // full-width "Ab"
    // Without the flags the two kana differ; which comes first is left open.
    EXPECT_NE(CompareStringW(0x400, 0, u"\u30AB", 1, u"\u304B", 1), CSTR_EQUAL);
}

TEST(Locale, StringsCompareLevelByLevel) {
    EXPECT_EQ(Compare(u"abc", u"ABC", kIgnoreCase), CSTR_EQUAL);
    EXPECT_EQ(Compare(u"abc", u"ABC", kCaseMatters), CSTR_LESS_THAN);
    EXPECT_EQ(Compare(u"ab", u"abc", kIgnoreCase), CSTR_LESS_THAN);
    EXPECT_EQ(Compare(u"Ab", u"ab", kCaseMatters), CSTR_GREATER_THAN);
    // Letters decide before accents, accents before case.
    EXPECT_EQ(Compare(u"\u00E9a", u"eb", kCaseMatters), CSTR_LESS_THAN);
    // Alone, the capital would put E after e, but the accent is weighed before case, so plain E
    // still precedes é.
    EXPECT_EQ(Compare(u"Ea", u"\u00E9a", kCaseMatters), CSTR_LESS_THAN);
    EXPECT_EQ(Compare(u"", u"", kCaseMatters), CSTR_EQUAL);
    // A null string is an error, answered by 0, which is none of the three orderings.
    EXPECT_EQ(CompareStringW(0x400, 0, nullptr, -1, u"a", -1), 0);
}

TEST(Locale, AnsiTextIsReadAsCodePage1252) {
    EXPECT_EQ(CompareStringA(0x400, kIgnoreCase, "\x8A", -1, "\x9A", -1), CSTR_EQUAL); // S/s caron
    // The letters are equal when case is ignored, so the accents decide and the accented word
    // comes later.
    EXPECT_EQ(CompareStringA(0x400, kIgnoreCase, "\xE9t\xE9", -1, "ETE", -1), CSTR_GREATER_THAN);
    // Only the first two characters count, so the differing third is not read.
    EXPECT_EQ(CompareStringA(0x400, kCaseMatters, "abc", 2, "abd", 2), CSTR_EQUAL);
    EXPECT_EQ(AnsiByteToUnicode(0x80), 0x20AC);
    // Code page 1252 has no character at 0x81, so the byte keeps its own value.
    EXPECT_EQ(AnsiByteToUnicode(0x81), 0x0081);
}

TEST(Locale, DefaultLanguageIsConfigurable) {
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    EXPECT_EQ(GetSystemDefaultLCID(), 1033u);
    // The user's language comes first, the system's second; two different values show that they
    // are not mixed up.
    SetDefaultLocale(1049, 1031);
    EXPECT_EQ(GetUserDefaultLCID(), 1049u);
    EXPECT_EQ(GetSystemDefaultLCID(), 1031u);
    ResetLocale();
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
}

} // namespace
