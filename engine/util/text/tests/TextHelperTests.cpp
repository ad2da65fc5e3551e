/*
 * Checks the text, number, date and path helpers against literal results, with the engine's own
 * resource lists used only for the symbol index. Every test runs in the EngineText fixture, so it
 * starts with the engine's tables loaded and the settings reset. Several helpers read shared
 * state, such as the double-byte flag, the date conversion word and the clock, so a test sets that
 * state before it calls them. The clock and the file table are put back by the tests that use
 * them.
 */
#include "engine/services/TextTables.h"
#include "engine/util/platform/DocumentHelpers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/NumberHelpers.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/DateTime.h"
#include "platform/screen/TickClock.h"
#include "TextFixture.h"

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace {

using TextHelpers = EngineText;

TEST_F(TextHelpers, DigitsAndMinusSignsOfALong) {
    struct Case {
        const char* text;
        // Two minus signs give a positive result wherever they stand, one gives a negative, and
        // other characters are skipped. 4294967297 is 2^32 + 1, so the 32-bit result wraps to 1.
        int32_t value;
    } cases[] = {{"1-2-3", 123}, {"-12a3", -123}, {"", 0}, {"--5", 5}, {"4294967297", 1}};
    for (const Case& c : cases) EXPECT_EQ(PStringToLong(P(c.text)), c.value) << c.text;
}

TEST_F(TextHelpers, HexadecimalTexts) {
    uint8_t out[256];
    struct Case {
        int32_t value;
        bool pad;
        // Padding adds the 0x prefix and fills to four digits, or to eight once the value needs
        // more than four: 0x12345 becomes 0x00012345. Without padding there is no prefix, and -1
        // shows its unsigned bit pattern.
        const char* text;
    } cases[] = {{255, true, "0x00FF"}, {0x12345, true, "0x00012345"}, {0, false, "0"},
                 {-1, false, "FFFFFFFF"}, {0xABCD, true, "0xABCD"}};
    for (const Case& c : cases) {
        LongToHexText(c.value, out, c.pad);
        EXPECT_EQ(Str(out), c.text);
    }
    EXPECT_EQ(HexTextToLong(P("0x1F")), 31) << "the x is skipped, the leading 0 counts";
    EXPECT_EQ(HexTextToLong(P("ff zz")), 255);
}

TEST_F(TextHelpers, TrimmingCuttingAndInserting) {
    // Despite the helper's name the leading spaces go too, and a tab inside the text becomes an
    // underscore.
    P s("  ab\tc  ");
    TrimTrailingSpaces(s);
    EXPECT_EQ(Str(s), "ab_c");
    P tab("ab\t");
    TrimTrailingSpaces(tab);
    EXPECT_EQ(Str(tab), "ab\t") << "the last character is not examined";
    P three("abc");
    TruncatePString(three, 5);
    EXPECT_EQ(Str(three), "abc");
    TruncatePString(three, 2);
    EXPECT_EQ(Str(three), "ab");
    uint8_t out[256];
    InsertAtCaret(out, P("no caret"), P("x"));
    EXPECT_EQ(Str(out), "no caret");
    // Only the first caret is replaced; the second stays as ordinary text.
    InsertAtCaret(out, P("a^b^"), P("XY"));
    EXPECT_EQ(Str(out), "aXYb^");
    BuildSetFileName(12, -3, out);
    EXPECT_EQ(Str(out), "12$-3.sel");
}

TEST_F(TextHelpers, SearchingExactlyAndIgnoringCase) {
    // Positions count from 1, so 0 is free to mean no match, and an empty pattern counts as no
    // match.
    EXPECT_EQ(FindPStringPosition(P(""), P("abc")), 0);
    EXPECT_EQ(FindPStringPosition(P("cd"), P("abcde")), 3);
    EXPECT_EQ(FindPStringPosition(P("abc"), P("abc")), 1);
    EXPECT_EQ(FindPStringPosition(P("CD"), P("abcde")), 0);
    EXPECT_EQ(FindPStringNoCase(P("CD"), P("abcde")), 3);
    EXPECT_EQ(FindPStringNoCase(P("\x8E"), P("caf" "E")), 4) << "e acute matches E";
    EXPECT_EQ(FindPStringNoCase(P("ABC"), P("abc")), 1);
    EXPECT_EQ(FindPStringNoCase(P("abcd"), P("abc")), 0);
    EXPECT_EQ(FindPStringNoCase(P(""), P("abc")), 0);
}

TEST_F(TextHelpers, CharacterCodesAndTheSymbolIndex) {
    uint8_t out[256];
    OSTypeToPString(MakeFourCharCode("TEXT"), out);
    EXPECT_EQ(Str(out), "TEXT");
    // Zero bytes of the code are left out, so 0x00004142 gives two characters and a code of 0
    // gives an empty string.
    OSTypeToPString(0x00004142, out);
    EXPECT_EQ(Str(out), "AB");
    OSTypeToPString(0, out);
    EXPECT_EQ(out[0], 0);
    int16_t count = -1;
    EXPECT_EQ(CharCodeAt(reinterpret_cast<const uint8_t*>("ab"), 5, 2, &count), 0);
    EXPECT_EQ(count, 0);
    // A zero byte inside the text is reported as code 1, which keeps it apart from the 0 returned
    // for a position outside the text.
    EXPECT_EQ(CharCodeAt(reinterpret_cast<const uint8_t*>("\0b"), 0, 2, &count), 1);
    EXPECT_EQ(CharCodeAt(reinterpret_cast<const uint8_t*>("\0b"), -1, 2, &count), 0);
    EXPECT_EQ(count, 1);
    // Every item of the symbol list is found by its first character (one of
    // the items that begin with it: "<" also begins "<=" and "<<").
    for (int16_t item = 1; item <= 39; ++item) {
        int32_t code = PStringToCharCode(ShortString(104, item));
        // The codes are compared, not the item numbers, because the search may return another item
        // with the same first character.
        int16_t found = FindItemByCharCode(code);
        ASSERT_GE(found, 1) << item;
        uint8_t symbol[256];
        GetIndexedString(symbol, 104, found);
        EXPECT_EQ(PStringToCharCode(symbol), code) << item;
    }
    EXPECT_EQ(FindItemByCharCode('A'), 0);
}

TEST_F(TextHelpers, DoubleByteTextIsNeverCutInsideACharacter) {
    TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
    gUtil.DoubleByteMode = 1;
    // A plain cut at 2 would keep the lead byte 0x82 without its second byte, so the cut moves
    // back to 1.
    P s("a\x82\xA0");
    TruncatePString(s, 2);
    EXPECT_EQ(Str(s), "a") << "byte 2 leads a two-byte character";
    P whole("a\x82\xA0" "b");
    TruncatePString(whole, 3);
    EXPECT_EQ(Str(whole), "a\x82\xA0");
    // The 0xA0 at position 2 is the second byte of a character and is passed over; the one at
    // position 3 stands alone.
    EXPECT_EQ(FindPStringPosition(P("\xA0"), P("\x82\xA0\xA0")), 3) << "a match starts only on a character";

    // Character lengths: a lead byte with its second byte before the end
    // makes 2; a lead byte at the end, or any byte past it, less.
    const uint8_t text[] = {'a', 0x82, 0xA0, 0x82};
    const struct {
        int32_t position, end;
        int16_t length;
    } cases[] = {{0, 4, 1}, {1, 4, 2}, {3, 4, 1}, {1, 2, 1}, {4, 4, 0}, {-1, 4, 0}};
    for (const auto& c : cases) {
        int16_t length = -1;
        CharLengthAt(text, c.position, c.end, &length);
        EXPECT_EQ(length, c.length) << c.position << " " << c.end;
    }
    // The same position gave 2 above; with the flag off the lead byte counts as a character of its
    // own.
    gUtil.DoubleByteMode = 0;
    int16_t length = -1;
    CharLengthAt(text, 1, 4, &length);
    EXPECT_EQ(length, 1) << "single-byte mode";
}

TEST_F(TextHelpers, NumberHelpers) {
    // The two NaNs differ in sign, so the sign bit tells which argument came back when neither is
    // a number.
    double nan = NAN, three = 3, nan2 = -NAN;
    EXPECT_EQ(MaxRealIgnoringNaN(&nan, &three), 3);
    EXPECT_EQ(MaxRealIgnoringNaN(&three, &nan), 3);
    EXPECT_TRUE(std::isnan(MaxRealIgnoringNaN(&nan, &nan2)));
    EXPECT_TRUE(std::signbit(MaxRealIgnoringNaN(&nan, &nan2))) << "the second";
    EXPECT_EQ(MinRealIgnoringNaN(&nan, &three), 3);
    DateRecord a{31, 12, 1999, 0}, b{1, 1, 2000, 0};
    EXPECT_TRUE(DateAtOrBefore(&a, &b));
    EXPECT_FALSE(DateAfter(&a, &a));
    uint8_t value[16] = {};
    value[0] = kRealType;
    // Reals are cut toward zero: 2.9 gives 2 and -2.9 gives -2, where rounding down would give -3.
    WriteValueField(value, kPayloadOffset, 2.9);
    EXPECT_EQ(TypedValueNumber(value), 2);
    WriteValueField(value, kPayloadOffset, -2.9);
    EXPECT_EQ(TypedValueNumber(value), -2);
    value[0] = kIntegerType;
    WriteValueField<int16_t>(value, kPayloadOffset, -7);
    EXPECT_EQ(TypedValueNumber(value), -7);
    value[0] = kEightByteType;
    WriteValueField<int64_t>(value, kPayloadOffset, 0x100000005LL);
    EXPECT_EQ(TypedValueNumber(value), 5) << "the low 32 bits";
    // For an array value the number is its current element's index, so neither a count nor a block
    // is needed here.
    value[0] = 16;
    WriteValueField<int16_t>(value, kArrayCurrentOffset, 4);
    EXPECT_EQ(TypedValueNumber(value), 4);
}

TEST_F(TextHelpers, DayNumbersRoundTripUnderBothConversions) {
    for (int16_t choice : {0, 1}) {
        // The settings word chooses the conversion, so each date goes there and back under the
        // same choice.
        SetSettingsWord(kDateConversionOffset, choice);
        // The dates include the first day of the Macintosh clock, a leap day in a century year,
        // and a day shortly before 32-bit seconds from 1904 run out in 2040.
        for (DateRecord d : {DateRecord{1, 1, 1904, 0}, DateRecord{29, 2, 2000, 0}, DateRecord{31, 12, 2039, 0},
                             DateRecord{15, 3, 1997, 0}}) {
            double day = 0;
            DateToDayNumber(&d, &day);
            DateRecord back{0, 0, 0, 77};
            DayNumberToDate(day, &back);
            EXPECT_TRUE(DatesEqual(&d, &back)) << d.day << "." << d.month << "." << d.year << " choice " << choice;
            EXPECT_EQ(back.spare, 77) << "the spare word is not written";
        }
    }
    // The loop ends with choice 1, so choice 0 has to be set again before the far year is tried.
    SetSettingsWord(kDateConversionOffset, 0);
    DateRecord far{1, 6, 21000, 0}, back{};
    double day = 0;
    DateToDayNumber(&far, &day);
    DayNumberToDate(day, &back);
    EXPECT_TRUE(DatesEqual(&far, &back)) << "the 64-bit conversion reaches far years";
}

TEST_F(TextHelpers, StampingPacksTodaysDate) {
    DateTimeRec today{1997, 3, 15, 10, 0, 0, 0};
    uint32_t seconds = 0;
    TbxDate2Secs(&today, &seconds);
    // The manual clock makes today a fixed date, so the packed word can be compared with a
    // constant.
    ClockUseManual(0);
    TbxSetManualDateTimeBase(seconds);
    uint16_t word = 0xFFFF;
    StampPackedDate(&word);
    // The year counts from 1920 in the low seven bits, the month starts at bit 7 and the day at
    // bit 11: 77 + 384 + 30720 = 31181.
    EXPECT_EQ(word, 77 + 3 * 128 + 15 * 2048);
    // The fixture's teardown makes no clock call of its own, so the test has to leave the real
    // clock running for the tests after it.
    TbxSetManualDateTimeBase(3000000000u);
    ClockUseReal();
}

TEST_F(TextHelpers, PathTexts) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qz_paths_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    FSSpec location;
    // The file x need not exist; its path only serves to obtain the folder's directory id from
    // parID.
    TbxPathToFSSpec((folder.string() + "/x").c_str(), &location);
    int32_t folderId;
    std::memcpy(&folderId, &location.parID, 4);
    location.parID = folderId;
    // Nine bytes are the length byte and the eight characters of the name.
    std::memcpy(location.name, P("caf\x8E.txt"), 9); // e acute in the Macintosh set
    uint8_t out[256];
    GetFileSpecPath(out, &location);
    EXPECT_EQ(Str(out), folder.string() + "/caf\x8E.txt");
    GetDirectoryPathText(folderId, out);
    EXPECT_EQ(Str(out), folder.string() + "/");
    BuildFilePathText(out, P("a.sel"), folderId);
    EXPECT_EQ(Str(out), folder.string() + "/a.sel");
    // The characters move down over the length byte and a zero ends them, so the same buffer then
    // reads as a C string.
    P text("ab");
    PascalToCTextInPlace(text);
    EXPECT_STREQ(reinterpret_cast<const char*>(text.s), "ab");
    P none("");
    PascalToCTextInPlace(none);
    EXPECT_EQ(none.s[0], 0);
    GetDirectoryPathText(kRootDirectoryId, out);
    EXPECT_EQ(Str(out), "/") << "the volume root";
    // An unknown directory id gives an empty text and leaves the Toolbox's directory-not-found
    // error, -120, in the shared state.
    GetDirectoryPathText(99999, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(gUtil.LastToolboxError, -120);
    // The 250 letters and the folder's path together pass what a length byte can hold; the result
    // is then empty, not a shortened path that would name another file.
    std::string deep = folder.string() + "/" + std::string(250, 'd');
    TbxPathToFSSpec(deep.c_str(), &location);
    GetFileSpecPath(out, &location);
    EXPECT_EQ(out[0], 0) << "255 characters or more";
    std::filesystem::remove_all(folder);
    TbxResetFiles();
}

} // namespace
