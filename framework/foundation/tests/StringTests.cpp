/*
 * These tests pin down how string objects behave whatever holds their characters: a fixed buffer
 * inside the object, a buffer supplied by the caller, or a resizable memory handle. Most tests
 * fill a string, edit it, and read it back through Ansi, which converts to 8-bit text so that the
 * kinds can be compared alike. The fixture keeps a collation scope alive around each test body,
 * since finding and comparing go through the locale. Two larger tests check a fast path against
 * the general one, unit by unit or character by character. Positions count from 1, and 0 means not
 * found.
 */
#include "CollationFixture.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCurrent = -1;

std::string Ansi(StringObject& s) {
    char buffer[1024];
    s.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

class Strings : public ::testing::Test {
protected:
    CollationScope scope;
};

// Only six of the ten characters fit after the first 25, and the rest are dropped without an
// error. The constructor cuts its 40 characters in the same way.
TEST_F(Strings, AppendingStopsAtTheCapacity) {
    MacString31 s;
    s.SetFromText("abcdefghijklmnopqrstuvwxy", kAnsiKind);
    ASSERT_EQ(s.GetLength(), 25);
    s.AppendText("0123456789", kAnsiKind);
    EXPECT_EQ(s.GetLength(), 31);
    EXPECT_EQ(Ansi(s), "abcdefghijklmnopqrstuvwxy012345");
    MacString31 fromLong("\xE9" "123456789012345678901234567890123456789");
    EXPECT_EQ(fromLong.GetLength(), 31);
    EXPECT_EQ(static_cast<uint8_t*>(fromLong.LockChars())[0], 0x8E); // é in the Macintosh set
}

// The first units of a fixed-capacity string's buffer: the length, the
// characters, the terminator and what lies after it.
template <typename S> std::vector<uint16_t> Units(S& s, size_t count) {
    const int32_t unit = s.GetCharSize();
    // The length occupies one unit just before the characters, so stepping back by the unit size,
    // one byte or two, puts it first in the result.
    auto* first = static_cast<const uint8_t*>(s.LockChars()) - unit;
    std::vector<uint16_t> units;
    for (size_t i = 0; i < count; ++i)
        units.push_back(unit == 2 ? reinterpret_cast<const char16_t*>(first)[i] : first[i]);
    return units;
}

// Filling a fixed-capacity string through ResetToEmpty and SetFromMacChars
// (straight into its buffer where it can) leaves exactly what SetState,
// SetEmpty and SetFromChars leave, over every kind, short and full
// capacities, texts cut at the capacity, Macintosh characters above 127, a
// zero inside, and strings in error or holding a longer text before.
template <typename S> void ExpectDirectFillMatches(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        for (bool inError : {false, true}) {
            // The second string is copied from the first so that both start with the same old
            // characters. Otherwise leftovers behind the new text could differ for reasons
            // unrelated to the filling.
            S direct("an older text that is longer than most"), general(direct);
            // The units either text may have written: the rest of the
            // buffer was never set.
            const size_t written = size_t(std::max(direct.GetLength(), std::min(direct.GetCapacity(), int32_t(text.size())))) + 2;
            // Both strings go into error, so the direct path has to clear that state as well, and
            // not merely replace the text.
            if (inError) {
                direct.SetState(1, -1);
                general.SetState(1, -1);
            }
            auto* chars = reinterpret_cast<const uint8_t*>(text.data());
            const int32_t count = int32_t(text.size());
            direct.ResetToEmpty();
            direct.SetFromMacChars(chars, count);
            // The general path needs this order: the error state is cleared first, then the old
            // text is emptied, and only then are the characters added.
            general.SetState(0, 0);
            general.SetEmpty(false);
            general.SetFromChars(chars, 0, count, kMacKind);
            EXPECT_EQ(direct.GetState(-1), general.GetState(-1)) << text;
            // The comparison runs past the new terminator into what is left of the old text. For a
            // capacity of 4 and the text "a" it covers six units: the length, four characters and
            // the terminator's place at full length.
            EXPECT_EQ(Units(direct, written), Units(general, written))
                << text << ", capacity " << direct.GetCapacity();
        }
    }
}

TEST_F(Strings, DirectFillLeavesWhatTheGeneralPathLeaves) {
    // The text with a zero inside is built with an explicit length, since a plain literal would
    // end at the zero. "abcde" is one character too long for a capacity of 4, and the 255 x's
    // exactly fill the largest strings.
    const std::vector<std::string> texts = {
        "", "a", "abcd", "abcde", std::string("a\0b", 3), "caf\x8E", "\xA5\xA5", std::string(255, 'x'),
        std::string(200, 'y') + "\x80", "Item number 42"};
    ExpectDirectFillMatches<MacString4>(texts);
    ExpectDirectFillMatches<MacString255>(texts);
    ExpectDirectFillMatches<AnsiString15>(texts);
    ExpectDirectFillMatches<UnicodeString4>(texts);
    ExpectDirectFillMatches<UnicodeString63>(texts);
    ExpectDirectFillMatches<UnicodeString255>(texts);
}

// The error state hides the characters from GetLength, and CopyFrom carries the state over in
// place of the old text. Clear is what makes the copy usable again.
TEST_F(Strings, AStringInErrorIsEmpty) {
    UnicodeString255 s, copy;
    s.SetFromText("text", kAnsiKind);
    s.SetState(1, kCurrent);
    EXPECT_EQ(s.GetLength(), 0);
    copy.SetFromText("old", kAnsiKind);
    copy.CopyFrom(&s);
    EXPECT_EQ(copy.GetState(kCurrent), 1);
    EXPECT_EQ(copy.GetLength(), 0);
    copy.Clear();
    EXPECT_EQ(copy.GetState(kCurrent), 0);
}

TEST_F(Strings, PositionsOutsideTheTextAreIgnored) {
    MacString15 mac;
    UnicodeHandleString wide;
    // The casts give both elements one pointer type, without which the list would not compile. The
    // same steps then run on an 8-bit fixed string and on a UTF-16 handle string.
    for (StringObject* s : {static_cast<StringObject*>(&mac), static_cast<StringObject*>(&wide)}) {
        s->SetFromText("abc", kAnsiKind);
        EXPECT_EQ(s->GetCharAt(0), 0);
        EXPECT_EQ(s->GetCharAt(4), 0);
        EXPECT_EQ(s->GetCharAt(2), u'b');
        s->SetCharAt(0, u'x');
        s->SetCharAt(4, u'x');
        s->SetCharAt(3, 0x00E9);
        // The writes at 0 and 4 changed nothing: position 4 is just past the end, and writing
        // there does not lengthen the text.
        EXPECT_EQ(Ansi(*s), "ab\xE9");
        s->Substring(2, 1000);
        EXPECT_EQ(Ansi(*s), "b\xE9");
        // The text is now two characters long, so a start at 3 gives an empty string, whereas the
        // oversized count above was merely cut to what remained.
        s->Substring(3, 5);
        EXPECT_EQ(s->GetLength(), 0);
    }
}

// With a last argument of 0 the search ignores case, so "ab" finds "Ab" at 2, and with 1 it does
// not. An '@' in the pattern is not literal here: "b@" matches "bx" at 3.
TEST_F(Strings, FindComparesInTheLocale) {
    AnsiString31 text("xAbx"), pattern("ab"), wild("b@");
    EXPECT_EQ(text.Find(&pattern, 1, 0), 2);
    EXPECT_EQ(text.Find(&pattern, 1, 1), 0);
    EXPECT_EQ(text.Find(&pattern, 3, 0), 0);
    EXPECT_EQ(text.Find(&wild, 1, 0), 3);
    EXPECT_EQ(text.FindChar(u'x', 2, false), 4);
    UnicodeString31 wide("xAbx");
    // With true the search runs backwards from position 3, past 'b' and 'A', to the x at 1.
    EXPECT_EQ(wide.FindChar(u'x', 3, true), 1);
    EXPECT_EQ(wide.Find(&pattern, 1, 0), 2);
}

// The limit passed is 10 each time. Copying in the string's own kind delivers all ten characters,
// while a copy that converts gives up one place and delivers nine.
TEST_F(Strings, CopyingOutCountsTheConversionByte) {
    MacString31 s("abcdefghijklmnopqrst");
    uint8_t buffer[32];
    s.GetPascal(buffer, 10, kOwnKind);
    EXPECT_EQ(buffer[0], 10);
    s.GetPascal(buffer, 10, kAnsiKind);
    EXPECT_EQ(buffer[0], 9);
    char16_t wide[32];
    s.GetUnicodePascal(wide, 10);
    EXPECT_EQ(wide[0], 9);
    char text[6];
    // For a C string the size includes the terminator, so six bytes hold five characters.
    s.GetCString(text, sizeof text, kOwnKind);
    EXPECT_STREQ(text, "abcde");
}

TEST_F(Strings, HexBytes) {
    AnsiString15 s;
    const uint8_t bytes[] = {0x0A, 0xFF};
    s.SetFromHexBytes(bytes, 2);
    EXPECT_EQ(Ansi(s), "0AFF");
    UnicodeString15 lower("0aff7");
    uint8_t back[4] = {};
    // Two digits make one byte, in either case of letter. The odd fifth digit has no partner and
    // writes nothing, so the third byte keeps its zero.
    lower.GetHexBytes(back);
    EXPECT_EQ(back[0], 0x0A);
    EXPECT_EQ(back[1], 0xFF);
    EXPECT_EQ(back[2], 0);
}

TEST_F(Strings, EditingOperations) {
    struct Case {
        const char* start;
        int op; // 0 ReplaceAll, 1 Insert, 2 ReplaceRange, 3 Delete
        const char* a;
        const char* b;
        int32_t position, count;
        const char* result;
    } cases[] = {
        {"aXbXc", 0, "x", "xx", 1, 10, "axxbxxc"}, // continues after the inserted text
        {"abc", 1, "12", "", 2, 0, "a12bc"},
        {"abc", 1, "12", "", 9, 0, "abc12"},
        {"abcdefgh", 1, "1234", "", 3, 0, "ab1234cd"}, // the tail is dropped first
        {"abcdefgh", 1, "123456789", "", 3, 0, "ab123456"}, // then the inserted text
        {"abcdef", 2, "XY", "", 2, 3, "aXYef"},
        {"abcdef", 2, "XYZWVU", "", 2, 1, "abcdef"}, // would exceed the capacity
        {"abcdef", 3, "", "", 5, 10, "abcd"},
        {"abcdef", 3, "", "", 7, 1, "abcdef"},
    };
    for (auto c : cases) {
        // The capacity of 8 decides the longer cases. Inserting "1234" at 3 in "abcdefgh" keeps
        // "ab" and leaves room for 8 - 2 - 4 = 2 characters of the tail, "cd". Replacing one
        // character of "abcdef" by six would need 11, and ReplaceRange then leaves the text alone
        // instead of cutting it.
        AnsiString8 s(c.start);
        AnsiString15 a(c.a), b(c.b);
        switch (c.op) {
        case 0: s.ReplaceAll(&a, &b, c.position, c.count); break;
        case 1: s.Insert(&a, c.position); break;
        case 2: s.ReplaceRange(&a, c.position, c.count); break;
        case 3: s.Delete(c.position, c.count); break;
        }
        EXPECT_EQ(Ansi(s), c.result) << c.start << " " << c.op;
    }
    AnsiHandleString h;
    h.SetFromText("aXbXc", kAnsiKind);
    AnsiString4 x("X"), yy("yy");
    // When the count runs out, the result is the position after the last replacement: "aXbXc"
    // becomes "ayybXc" and the search could go on at 4. The next call replaces the remaining X and
    // returns 0, because the text ended before its count did.
    EXPECT_EQ(h.ReplaceAll(&x, &yy, 1, 1), 4);
    EXPECT_EQ(h.ReplaceAll(&x, &yy, 1, 5), 0);
    EXPECT_EQ(Ansi(h), "ayybyyc");
    EXPECT_TRUE(h.StripLeading(u'a'));
    AnsiString8 quoted("\"q\"");
    EXPECT_TRUE(quoted.StripEnclosing(u'"'));
    EXPECT_EQ(Ansi(quoted), "q");
    // The character is given in UTF-16 and converted to the string's own set before it goes in.
    quoted.InsertChar(0x00E9, 1);
    EXPECT_EQ(Ansi(quoted), "\xE9q");
}

TEST_F(Strings, BufferStringClonesShareTheirBuffer) {
    // Twelve units hold ten characters, with one unit each for the length and the terminator. The
    // array is declared first because both strings use it and must not outlive it.
    char16_t buffer[12];
    UnicodeBufferString first(buffer, 10, true);
    std::unique_ptr<DataObject> clone(first.Clone());
    auto* second = static_cast<StringObject*>(clone.get());
    first.SetFromText("later", kAnsiKind);
    EXPECT_EQ(Ansi(*second), "later");
    MacString15 fixed("own");
    std::unique_ptr<DataObject> copy(fixed.Clone());
    // Cloning a fixed string gives a string of the buffer class with characters of its own, so
    // this change does not reach the copy.
    fixed.SetFromText("changed", kAnsiKind);
    EXPECT_EQ(Ansi(*static_cast<StringObject*>(copy.get())), "own");
    EXPECT_EQ(static_cast<StringObject*>(copy.get())->GetClassCode(), kMacBufferClass);
}

// A handle string takes its length from the size of its block, not from the first zero in it.
// Attaching eleven cleared bytes therefore gives ten characters, each zero, with the last byte
// taken as the terminator.
TEST_F(Strings, HandleStringsKeepTheirHandleExact) {
    HandleManager* manager = GetHandleManager();
    AnsiHandleString ansi;
    ansi.SetFromText("abc", kAnsiKind);
    ansi.SetEmpty(true);
    EXPECT_EQ(manager->GetHandleSize(ansi.GetHandle()), 0);
    EXPECT_EQ(ansi.GetLength(), 0);
    ansi.AppendText("x", kAnsiKind);
    EXPECT_EQ(Ansi(ansi), "x");

    MacHandleString mac;
    mac.AttachHandle(manager->NewHandleClear(11, 0));
    EXPECT_EQ(mac.GetLength(), 10);
    UnicodeHandleString wide;
    wide.AttachHandle(manager->NewHandleClear(22, 0));
    EXPECT_EQ(wide.GetLength(), 10);
    // An odd byte is ignored: 23 bytes hold eleven whole units, ten characters and the terminator.
    wide.AttachHandle(manager->NewHandleClear(23, 0));
    EXPECT_EQ(wide.GetLength(), 10);
    wide.AttachHandle(manager->NewHandle(0, 0));
    EXPECT_EQ(wide.GetLength(), 0);
    // An empty block has no place for a terminator, so attaching it enlarges it to one UTF-16
    // unit.
    EXPECT_EQ(manager->GetHandleSize(wide.GetHandle()), 2);

    std::string hundred(100, 'a');
    mac.SetFromText(hundred.c_str(), kAnsiKind);
    mac.AppendText("b", kAnsiKind);
    // The block grows to just what is needed, 101 characters and a terminator. The UTF-16 string
    // below needs twice that, 204 bytes.
    EXPECT_EQ(manager->GetHandleSize(mac.GetHandle()), 102);
    wide.SetFromText(hundred.c_str(), kAnsiKind);
    wide.AppendUnicodeChar(u'b');
    EXPECT_EQ(manager->GetHandleSize(wide.GetHandle()), 204);

    UnicodeHandleString copy(wide);
    EXPECT_NE(copy.GetHandle(), wide.GetHandle());
    EXPECT_EQ(copy.GetLength(), 101);
}

// 8-bit text appended to UTF-16 strings (plain 7-bit text widens without the
// conversion's buffer) gives what the conversion gives, cut to the capacity:
// a high byte first, last or at every place around the eight-byte steps, in
// both sets, into empty and non-empty buffer and handle strings, at the
// length where the conversion's own buffer ends.
TEST_F(Strings, EightBitTextAppendsToUnicodeAsTheConversionGives) {
    std::vector<std::string> texts = {"", "a", "Item number 12", "abcdefg", "abcdefgh", "abcdefghi",
                                      std::string(492, 'x'), std::string(493, 'y'), std::string(600, 'z')};
    for (size_t at : {0, 6, 7, 8, 9, 15}) {
        std::string t(16, 'q');
        t[at] = '\xE9';
        texts.push_back(t);
    }
    // The high byte is the very last of the 492, so a scan that stopped early would take the text
    // for 7-bit. Byte 0x80 also differs between the sets: the euro sign in ANSI, a capital A with
    // dieresis in Macintosh.
    std::string last(492, 'w');
    last.back() = '\x80';
    texts.push_back(last);
    for (const std::string& text : texts)
        for (int32_t kind : {kMacKind, kAnsiKind})
            for (const char* start : {"", "AB"}) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
                std::u16string converted(text.size() + 1, u'\0');
                bool complete = false;
                // The room is one unit more than the input has bytes, and the count returned then
                // trims the string to what the conversion produced.
                converted.resize(size_t(ConvertCharacters(bytes, int32_t(text.size()), kind, converted.data(),
                                                          int32_t(converted.size()), kUnicodeKind, &complete)));
                ASSERT_TRUE(complete);
                UnicodeString15 small;
                UnicodeString255 buffer;
                UnicodeHandleString handle;
                for (StringObject* s : std::initializer_list<StringObject*>{&small, &buffer, &handle}) {
                    s->SetFromText(start, kAnsiKind);
                    s->AppendText(text.c_str(), kind);
                    std::u16string expected = std::u16string(start, start + std::strlen(start)) + converted;
                    // The handle string is left out because it grows with its text. For the small
                    // string, "AB" and 16 characters are cut from 18 to 15.
                    if (s != &handle && expected.size() > size_t(s->GetCapacity()))
                        expected.resize(size_t(s->GetCapacity()));
                    std::u16string got(size_t(s->GetLength()), u'\0');
                    if (!got.empty()) s->CopyCharacters(got.data(), int32_t(got.size()), kUnicodeKind);
                    EXPECT_EQ(got, expected) << text.size() << " bytes, kind " << kind << ", after \"" << start << "\"";
                }
            }
}

TEST_F(Strings, AHandleThatCannotGrowKeepsTheText) {
    MacHandleString s;
    s.SetFromText("kept", kAnsiKind);
    // From here the block cannot grow, so the append has to give up without touching the old text
    // or its length. Failures are cleared before the text is read back, so that the checks
    // themselves run with allocation working.
    TbxFailAllocationsAfter(0);
    s.AppendText(" and more text that needs a larger block", kAnsiKind);
    TbxClearAllocationFailures();
    EXPECT_EQ(Ansi(s), "kept");
    EXPECT_EQ(s.GetLength(), 4);
}

TEST_F(Strings, CreateStringOfClass) {
    // The loop goes one step beyond the valid codes 1 to 6 at both ends, where a null pointer is
    // expected. Even codes are the handle strings, odd ones the buffer strings.
    for (int32_t code = 0; code <= 7; ++code) {
        std::unique_ptr<StringObject> s(CreateStringOfClass(code));
        if (code < 1 || code > 6) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetClassCode(), code);
        EXPECT_EQ(s->IsHandleString(), code % 2 == 0);
    }
}

TEST_F(Strings, StringsAsValues) {
    UnicodeString255 text;
    FourByteValue four(12);
    text.SetFromValue(&four, kCurrent);
    EXPECT_EQ(Ansi(text), "12");
    NullValue null;
    text.SetFromValue(&null, kCurrent);
    // A null value puts the string in error instead of writing some text for null.
    EXPECT_EQ(text.GetState(kCurrent), 1);
    AnsiString15 a("abc"), b("ABD");
    // Case is ignored, so the third letters decide and c comes before D. By plain character codes
    // 'a' would sort after 'A' and the result would be the opposite.
    EXPECT_EQ(a.Compare(&b, 0, kCurrent), -1);
    MacString15 twelve("12");
    EXPECT_EQ(twelve.Compare(&four, 0, kCurrent), 0);
    uint8_t flat[64];
    // Three characters take five bytes in the flat form, and both calls return the address just
    // after them. An ANSI string wrote it and a Macintosh string reads it.
    EXPECT_EQ(a.Flatten(flat, kCurrent), flat + 5);
    MacString31 back;
    EXPECT_EQ(back.Unflatten(flat, kCurrent), flat + 5);
    EXPECT_EQ(Ansi(back), "abc");
    a.ToUpperCase(false);
    EXPECT_EQ(Ansi(a), "ABC");
}

} // namespace
