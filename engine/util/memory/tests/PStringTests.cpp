/*
 * Covers the operations on strings that store their length in the first byte: building, copying,
 * inserting, comparing, joining, searching and converting. Much of it concerns limits, namely what
 * is cut when a result exceeds the buffer or 255 characters, and calls whose output is also one of
 * their inputs. Expected results are written as std::string and compared with the text read back
 * from the buffer.
 */
#include "engine/util/UtilState.h"
#include "engine/util/memory/PStrings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A 256-byte string buffer made from text.
struct P {
    uint8_t b[256];
    // The 0xEE filling makes stray writes past the text visible. The text must not exceed 255
    // characters, or the length byte wraps and the copy overruns the buffer.
    P(const std::string& text = "") {
        std::memset(b, 0xEE, sizeof b);
        b[0] = uint8_t(text.size());
        std::memcpy(b + 1, text.data(), text.size());
    }
    operator uint8_t*() { return b; }
    operator PItem() { return PItem(b); }
    std::string str() const { return std::string(reinterpret_cast<const char*>(b + 1), b[0]); }
};

TEST(PStrings, BuildCutsAtTheBufferSize) {
    P out, ten("0123456789"), seven("abcdefg");
    // The size includes the length byte, so 8 leaves room for seven characters.
    BuildPString(out, 8, {ten});
    EXPECT_EQ(out.str(), "0123456");
    BuildPString(out, 8, {seven, PChar('!')});
    EXPECT_EQ(out.str(), "abcdefg") << "a character that does not fit is dropped";
    BuildPString(out, 256, {});
    EXPECT_EQ(out.str(), "");
    BuildPString(out, 1, {seven});
    EXPECT_EQ(out.str(), "");
}

TEST(PStrings, BuildAppendsAndPrependsInPlace) {
    P name("Orders"), suffix(".sel");
    BuildPString(name, 256, {name, suffix});
    EXPECT_EQ(name.str(), "Orders.sel");
    BuildPString(name, 256, {PChar('<'), name});
    EXPECT_EQ(name.str(), "<Orders.sel");
    // Twice the 11 characters would make 22; a size of 6 keeps the first five.
    BuildPString(name, 6, {name, name});
    EXPECT_EQ(name.str(), "<Orde");
}

// A length-prefixed string holds at most 255 characters, whatever size the
// caller names: a larger size neither overflows the work buffer of an
// in-place build nor wraps the length byte.
TEST(PStrings, BuildHoldsAtMost255CharactersWhateverTheSize) {
    uint8_t big[600];
    std::memset(big, 0xEE, sizeof big);
    P full(std::string(255, 'a')), more(std::string(100, 'b'));
    BuildPString(big, 600, {full, more});
    EXPECT_EQ(big[0], 255);
    EXPECT_EQ(big[255], 'a');
    EXPECT_EQ(big[256], 0xEE) << "nothing past the 255 characters";
    P self(std::string(200, 'c'));
    // The inputs come to 400 characters and the buffer named is 512, but the length byte stops the
    // result at 255.
    BuildPString(self, 512, {self, self});
    EXPECT_EQ(self.str(), std::string(255, 'c'));
}

TEST(PStrings, CopyAndSubstring) {
    P source(std::string(40, 'x')), destination("keep");
    CopyPString(source, destination, 0);
    EXPECT_EQ(destination.str(), "keep");
    // Byte 5 is the first one after "keep", so a size of 0 wrote no terminator or padding either.
    EXPECT_EQ(destination.b[5], 0xEE);
    CopyPString(source, destination, 32);
    EXPECT_EQ(destination.str(), std::string(31, 'x'));

    P text("Hello world"), out;
    // Positions count from 1, so 7 is the "w", and the count of 100 is cut to the five characters
    // left.
    CopyPSubstring(out, 256, text, 7, 100);
    EXPECT_EQ(out.str(), "world");
    CopyPSubstring(out, 3, text, 1, 5);
    EXPECT_EQ(out.str(), "He");
    // Position 12 is one past the 11 characters and gives an empty string.
    CopyPSubstring(out, 256, text, 12, 5);
    EXPECT_EQ(out.str(), "");
    CopyPSubstring(text, 256, text, 3, 3);
    EXPECT_EQ(text.str(), "llo");
    // Unlike the substring call, the offset here counts from 0, so 2 is the "c".
    PStringFromRange(out, reinterpret_cast<const uint8_t*>("abcdef"), 2, 3);
    EXPECT_EQ(out.str(), "cde");
}

TEST(PStrings, InsertNeverLosesTheTarget) {
    P target(std::string(250, 't')), inserted("0123456789");
    // The 250 characters of the target leave room for five more, so the inserted text is cut and
    // the target is kept whole.
    InsertPString(inserted, target, 1);
    EXPECT_EQ(target.str(), "01234" + std::string(250, 't'));
    P word("held"), letters("ow");
    // The text goes in before position 2, between "h" and "eld".
    InsertPString(letters, word, 2);
    EXPECT_EQ(word.str(), "howeld");
    DeletePStringChars(word, 2, 2);
    EXPECT_EQ(word.str(), "held");
    DeletePStringChars(word, 3, 100);
    EXPECT_EQ(word.str(), "he");
}

TEST(PStrings, CompareIsUnsignedThenByLength) {
    // The byte 0xC8 is 200 and must rank above "A", which is 65; read as a signed char it would be
    // -56 and rank below.
    struct Case {
        std::string a, b;
        int16_t expected;
    } cases[] = {
        {"abc", "abd", -1}, {"abd", "abc", 1}, {"abc", "ab", 1}, {"ab", "abc", -1},
        {"", "", 0},        {"\xC8", "A", 1},  {"same", "same", 0},
    };
    for (const Case& c : cases) {
        P a(c.a), b(c.b);
        EXPECT_EQ(ComparePStrings(a, b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(PStrings, ConcatenationsAcceptTheOutputAsAnyInput) {
    P a("ab"), b("cd"), c("ef"), d("gh"), e("ij");
    P out;
    ConcatPStrings(out, a, b);
    EXPECT_EQ(out.str(), "abcd");
    ConcatPStrings(b, a, b);
    EXPECT_EQ(b.str(), "abcd");
    Concat3PStrings(c, a, d, c);
    EXPECT_EQ(c.str(), "abghef");
    Concat5PStrings(e, a, a, d, a, e);
    EXPECT_EQ(e.str(), "ababghabij");
    P front(std::string(200, 'f')), back(std::string(100, 'b'));
    // Which text loses characters depends on which input is also the output. Here it is the first,
    // so its 200 characters stay and 55 of the second fit; below it is the second, so its 100 stay
    // and the first is cut to 155.
    ConcatPStrings(front, front, back);
    EXPECT_EQ(front.str(), std::string(200, 'f') + std::string(55, 'b')) << "appending drops the end of b";
    P first(std::string(200, 'f')), last(std::string(100, 'b'));
    ConcatPStrings(last, first, last);
    EXPECT_EQ(last.str(), std::string(155, 'f') + std::string(100, 'b')) << "prepending keeps all of b";
}

TEST(PStrings, Concat8KeepsTheSecondHalf) {
    P s[8];
    for (int i = 0; i < 8; ++i) s[i] = P(std::string(40, char('a' + i)));
    P out;
    // Eight times 40 is 320 characters. The last four strings keep their 160, which leaves 95 for
    // the first four: all of a and b, and 15 of c.
    Concat8PStrings(out, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    std::string tail;
    for (int i = 4; i < 8; ++i) tail += std::string(40, char('a' + i));
    ASSERT_EQ(out.b[0], 255);
    EXPECT_EQ(out.str().substr(255 - 160), tail);
    EXPECT_EQ(out.str().substr(0, 95), std::string(40, 'a') + std::string(40, 'b') + std::string(15, 'c'));
}

TEST(PStrings, FindBytes) {
    P text("abcdef"), empty(""), tail("ef"), longer("abcdefg"), middle("cd");
    // Results count from 1 and 0 means not found, so an empty pattern is found at 1.
    EXPECT_EQ(FindPStringBytes(empty, text), 1);
    EXPECT_EQ(FindPStringBytes(tail, text), 5);
    EXPECT_EQ(FindPStringBytes(longer, text), 0);
    EXPECT_EQ(FindPStringBytes(middle, text), 3);
}

// Against a comparison at every place, over patterns with repeated and
// partly matching first bytes, at both ends of a full 255-byte text.
TEST(PStrings, FindBytesIsTheFirstPlaceThatMatches) {
    std::string full(255, 'a');
    // The only "b" and "c" stand at the very end, so "abc" is first found at 253, after a long row
    // of near matches.
    full[253] = 'b';
    full[254] = 'c';
    const std::string texts[] = {"", "a", "aab", "abab", "xxaxxab", "abcabcabd", "E", "1.25e+3", full};
    const std::string patterns[] = {"", "a", "ab", "abd", "b", "aab", "E", "e", "bc", "abc", std::string(200, 'a'),
                                    std::string(254, 'a'), full, full + "a"};
    for (const std::string& t : texts)
        for (const std::string& pattern : patterns) {
            // The full text plus one character is 256 long, more than a length byte can hold.
            if (pattern.size() > 255) continue;
            P text(t), p(pattern);
            int expected = 0;
            // The last place to try is text length minus pattern length plus 1: for "ab" in
            // "xxaxxab" that is 7 - 2 + 1 = 6, where it matches. The casts to int let this go
            // below 1 for a longer pattern, so the loop is skipped and 0 stands.
            for (int at = 1; at <= int(t.size()) - int(pattern.size()) + 1 && !expected; ++at)
                if (t.compare(size_t(at - 1), pattern.size(), pattern) == 0) expected = at;
            EXPECT_EQ(FindPStringBytes(p, text), expected) << "\"" << pattern.substr(0, 8) << "\" in \"" << t.substr(0, 12) << "\"";
        }
}

TEST(PStrings, InPlaceTextConversions) {
    P s(std::string(200, 'z'));
    char* text = PStringToCStringInPlace(s);
    EXPECT_EQ(std::strlen(text), 200u);
    EXPECT_TRUE(CStringEqualsPString("", P("")));
    // Both conversions work inside the one buffer, so the C string is gone once its length byte is
    // back.
    uint8_t* back = CStringToPStringInPlace(text);
    EXPECT_EQ(back[0], 200);
    EXPECT_TRUE(CStringEqualsPString("Abc", P("Abc")));
    EXPECT_FALSE(CStringEqualsPString("abc", P("Abc")));
    EXPECT_FALSE(CStringEqualsPString("Abcd", P("Abc")));
}

TEST(PStrings, MarkerPrefix) {
    ResetUtilState();
    P markOnly("\xD7");
    ReplaceMarkerPrefix(markOnly);
    EXPECT_EQ(markOnly.str(), "\xD7");
    BuildPString(gUtil.InterprocessPrefix, 256, {P("<>")});
    // The literal is split because "c" is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    P name("\xD7" "count");
    ReplaceMarkerPrefix(name);
    EXPECT_EQ(name.str(), "<>count");
    // The prefix lives in global state, so it is reset to keep it from later tests.
    ResetUtilState();
}

} // namespace
