/*
 * Checks the conversion of numbers to text and back, and the formats and masks applied to the
 * result. A number travels in a NumberText, which holds its text and the real value side by side,
 * because some formats work from the real and others rearrange the digits of the text.
 * International settings, noise digits and text tables are shared state, so a test sets them
 * before the conversions that depend on them. The last fixture stores named formats as a resource,
 * to be looked up through a leading '|'.
 */
#include "engine/services/TextTables.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "platform/toolbox/Memory.h"
#include "TextFixture.h"

#include <cmath>

namespace {

using NumberFormats = EngineText;

std::string RealText(double x) {
    NumberText out;
    RealToText(&x, &out);
    // NaN never equals itself, so it needs its own test.
    EXPECT_TRUE(std::isnan(x) ? std::isnan(out.real) : out.real == x) << "the real is kept beside the text";
    return Str(out.text);
}

double Real(const char* text) {
    // Starts from a value no case expects, so that a result of 0 shows the conversion really
    // stored one.
    double x = -99;
    TextToReal(P(text), &x);
    return x;
}

std::string Formatted(double x, const char* format) {
    NumberText number;
    RealToText(&x, &number);
    FormatNumber(&number, P(format));
    return Str(number.text);
}

std::string FormattedLong(int32_t x, const char* format) {
    NumberText number;
    LongToNumberText(x, &number);
    FormatNumber(&number, P(format));
    return Str(number.text);
}

TEST_F(NumberFormats, RealsAsText) {
    // Plain results have at most 15 significant digits, which hides binary noise: 0.1 + 0.2 is
    // stored slightly above 0.3 and still prints as "0.3", and 99.99999999999999, with 16 digits,
    // rounds to "100". Magnitudes such as 1e20 and 1e-20 switch to an exponent.
    struct Case {
        double x;
        const char* text;
    } cases[] = {{0, "0"},
                 {0.1, "0.1"},
                 {1.5, "1.5"},
                 {0.7, "0.7"},
                 {1.0 / 3, "0.333333333333333"},
                 {2.0 / 3, "0.666666666666667"},
                 {103.0 / 12, "8.58333333333333"},
                 {0.1 + 0.2, "0.3"},
                 {9.9999999999999999, "10"},
                 {1.2345e-2, "0.012345"},
                 {-42, "-42"},
                 {123456789012345.0, "123456789012345"},
                 {1e20, "1.00000e+20"},
                 {-1e20, "-1.00000e+20"},
                 {1e-20, "1.00000e-20"},
                 {99.99999999999999, "100"}};
    for (const Case& c : cases) EXPECT_EQ(RealText(c.x), c.text) << c.x;
    EXPECT_EQ(RealText(NAN), "");
    EXPECT_EQ(RealText(-INFINITY), "-INF");
}

TEST_F(NumberFormats, NoiseDigitsComeFromTheSettings) {
    SetSettingsWord(kNoiseDigitsOffset, 0);
    EXPECT_EQ(RealText(0.7), "0.7") << "0 means 4";
    SetSettingsWord(kNoiseDigitsOffset, -2);
    EXPECT_EQ(RealText(0.7), "0.7");
    // The double nearest 0.7 lies just below it, at about 0.69999999999999995559; with a single
    // noise digit it is printed to 18 places instead of being rounded.
    SetSettingsWord(kNoiseDigitsOffset, 1);
    EXPECT_EQ(RealText(0.7), "0.699999999999999956") << "one noise digit is not a run of nines";
}

TEST_F(NumberFormats, TextsAsReals) {
    EXPECT_EQ(Real("$1,234.50"), 1234.5);
    EXPECT_EQ(Real("abc"), 0);
    EXPECT_EQ(Real("-"), 0);
    EXPECT_EQ(Real("-12.5e1"), -125);
    EXPECT_EQ(Real("1-2"), -2) << "the invalid start is dropped";
    SetIntl(',', 0, '/');
    EXPECT_EQ(Real("1,5"), 1.5);
    // The '.' is now just a character to drop, so the text reads as 1,23450.
    EXPECT_EQ(Real("$1,234.50"), 1.2345) << "with ',' as decimal point";
    EXPECT_EQ(RealText(1.5), "1,5");
}

TEST_F(NumberFormats, PlainFormats) {
    // A number too long for its placeholders turns into '<' signs, and the minus needs a place as
    // well: -123 overflows "###", while -12 fits "#,###". Unused places vanish for '#', become
    // spaces for '^' and stars for '*'. A text with an exponent is left as it is.
    struct Case {
        double x;
        const char* format;
        const char* text;
    } cases[] = {{5, "### ##0 ms/s", "5 ms/s"},     {0, "### ##0 ms/s", "0 ms/s"},
                 {1234567, "###0", "<<<<"},         {-12, "#,###", "-12"},
                 {0.5, "#0.00", "0.50"},            {12, "#0.##", "12"},
                 {1234567, "###,###,##0", "1,234,567"}, {12, "###,###,##0", "12"},
                 {-123, "###", "<<<"},              {12.345, "#0.0", "12.3"},
                 {7, "^^^^0", "    7"},             {-7, "^^^^0", "   -7"},
                 {7, "***0", "***7"},               {1.5, "0.^^", "1.5 "},
                 {42, "", "42"},                    {1e20, "###", "1.00000e+20"}};
    for (const Case& c : cases) EXPECT_EQ(Formatted(c.x, c.format), c.text) << c.x << " in " << c.format;
}

TEST_F(NumberFormats, SectionsAndTheZeroSection) {
    // The sections are for positive, negative and zero. A negative section shows the number
    // without its minus, so -3 in "#0 CR" gives "3 CR". Zero uses the first section if there is no
    // third, and a third is copied literally, '#' included.
    struct Case {
        double x;
        const char* format;
        const char* text;
    } cases[] = {{0, "#0;(#0);zero", "zero"},   {-3, "#0;(#0)", "(3)"},    {3, "#0;(#0)", "3"},
                 {-3, "#0;#0 CR;-", "3 CR"},    {0, "#0;(#0)", "0"},       {0, "#0.00;;none at #", "none at #"}};
    for (const Case& c : cases) EXPECT_EQ(Formatted(c.x, c.format), c.text) << c.x << " in " << c.format;
}

TEST_F(NumberFormats, SpecialForms) {
    // Hexadecimal uses four digits if the value fits and eight otherwise: 70000 is 0x11170, hence
    // 0x00011170.
    struct Case {
        int32_t x;
        const char* format;
        const char* text;
    } cases[] = {{255, "&$0000", "$00FF"}, {255, "&x", "0x00FF"}, {70000, "&x", "0x00011170"},
                 {3725, "&/2", "01:02"},   {3725, "&/0", "01:02:05"}};
    for (const Case& c : cases) EXPECT_EQ(FormattedLong(c.x, c.format), c.text) << c.x << " in " << c.format;
    EXPECT_EQ(Formatted(1234.5678, "&4"), "1.235e+3") << "the real behind the text, 4 digits";
    EXPECT_EQ(FormattedLong(1234, "&"), "1.23e+3") << "no count means 3";
    EXPECT_EQ(Formatted(3725.4, "&/2"), "01:02") << "a real is rounded to whole seconds";
}

TEST_F(NumberFormats, FormatsThatLeaveTheNumber) {
    EXPECT_EQ(FormattedLong(1234, "\x05"), "1234") << "one control character";
    NumberText empty;
    empty.text[0] = 0;
    empty.real = 0;
    // An empty text stays empty even though the real beside it is 0.
    FormatNumber(&empty, P("###"));
    EXPECT_EQ(empty.text[0], 0);
}

TEST_F(NumberFormats, TextMasks) {
    // Masks are filled from the right, so "123456" in "##-##" keeps only the last four characters.
    // Unfilled '#' places disappear and unfilled '0' places become zeros, as in "0012".
    struct Case {
        const char* text;
        const char* mask;
        const char* result;
    } cases[] = {{"5551234", "###-####", "555-1234"}, {"1234", "(###) ###-####", "(-1234"},
                 {"123456", "##-##", "34-56"},        {"", "##", ""},
                 {"ab", "#", "ab"},                   {"12", "0000", "0012"}};
    for (const Case& c : cases) {
        P text(c.text);
        FormatTextWithMask(text, P(c.mask));
        EXPECT_EQ(Str(text), c.result) << c.text << " in " << c.mask;
    }
    P framework("1234");
    GetEngineServices().FormatTextWithMask(framework, P("##-##"));
    EXPECT_EQ(Str(framework), "12-34");
    P number("1234567");
    GetEngineServices().FormatNumber(number, P("###,###,##0"));
    EXPECT_EQ(Str(number), "1,234,567");
}

TEST_F(NumberFormats, DoubleByteRules) {
    TbxSetInternationalSettings(InternationalSettings{'.', 0, '/', 2, 0, 1});
    // The tables are loaded first, so that the second digit set is added to tables already in
    // place.
    LoadTextTables();
    gUtil.DoubleByteMode = 1;
    GetTextTables().DigitZeroChars[1] = 0xB0; // a second digit set from byte 0xB0
    P zero("\xB0");
    FormatNumberText(zero, P("#0;(#0);none"));
    EXPECT_EQ(Str(zero), "none") << "the zero of any set selects the zero section";
    P wide("1.5e+20");
    FormatNumberText(wide, P("###"));
    EXPECT_EQ(Str(wide), "1.5e+20");
    // 0xB1 and 0xB2 are 1 and 2 in the set that starts at 0xB0.
    P placed("\xB1\xB2");
    FormatNumberText(placed, P("##0"));
    EXPECT_EQ(Str(placed), "\xB1\xB2") << "digits of the second set fill the placeholders";
    P lead("12");
    FormatNumberText(lead, P("\x82#00"));
    EXPECT_EQ(Str(lead), "\x82#12") << "a '#' that ends a two-byte character is no placeholder";
}

TEST_F(NumberFormats, BooleanWords) {
    uint8_t out[256];
    BooleanToText(1, out);
    uint8_t word[256];
    GetIndexedString(word, GetTextTables().KeywordStringList, 214);
    EXPECT_EQ(Str(out), Str(word));
    EXPECT_EQ(FindCharInPString('b', P("abcb")), 2);
    // The byte search starts at offset 2 and counts from 0, so it passes the 'b' at 1; the Pascal
    // string search above counts from 1.
    EXPECT_EQ(FindCharInBytes('b', reinterpret_cast<const uint8_t*>("abcb"), 4, 2), 3);
    EXPECT_EQ(FindCharInBytes('z', reinterpret_cast<const uint8_t*>("abcb"), 4, 0), -1);
}

// The structure's named formats, in a structure file of their own.
class NamedFormats : public EngineStoreText {
protected:
    void SetUp() override {
        EngineStoreText::SetUp();
        const char* entries[][2] = {{"Money", "###,##0.00"}, {"Per@", "##0%"}, {"Message", ":852,4"}};
        // A 2-byte count is followed by entries of 114 bytes, each with a Pascal string for the
        // name at 0 and one for the format at 32.
        Handle list = TbxNewHandleClear(2 + 3 * 114);
        int16_t count = 3;
        std::memcpy(TbxDeref(list), &count, 2);
        for (int i = 0; i < 3; ++i) {
            uint8_t* entry = TbxDeref(list) + 2 + i * 114;
            entry[0] = uint8_t(std::strlen(entries[i][0]));
            std::memcpy(entry + 1, entries[i][0], entry[0]);
            entry[32] = uint8_t(std::strlen(entries[i][1]));
            std::memcpy(entry + 33, entries[i][1], entry[32]);
        }
        AddResource(list, MakeFourCharCode("STQZ"), 0);
    }
};

TEST_F(NamedFormats, ANameResolvesWithTheWildcard) {
    EXPECT_EQ(Formatted(1234.5, "|Money"), "1,234.50");
    EXPECT_EQ(Formatted(12, "|Percent"), "12%") << "matched by the '@' of the stored name";
    EXPECT_EQ(Formatted(12, "|Nothing"), "12") << "an unknown name leaves the value";
    uint8_t out[256];
    // The stored format is ":852,4", which resolves to item 4 of string list 852 instead of being
    // used as a format itself.
    ResolveNamedFormat(out, P("|Message"), 81);
    EXPECT_EQ(Str(out), " elements") << "a string reference";
    P text("abcd");
    // The mask "###,##0.00" takes the four characters from the right, and the ',' is dropped
    // because nothing stands before it.
    FormatTextWithMask(text, P("|Money"));
    EXPECT_EQ(Str(text), "ab.cd") << "masks resolve names too";
}

} // namespace
