// The GDI's text calls over the DejaVu faces: metrics, extents and pixels.
#include "platform/win32/Gdi.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Text.h"
#include "platform/win32/tests/GdiFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Each test gets a drawing context, either a memory one pushed to contexts_ or one from Section
// that also hands back its pixels, selects a font made by Font, and then checks what the text
// calls report or which pixels they changed. Pixels are read as bits[y * w + x], and Ink reduces
// them to a box. Fonts and contexts go into owned_ and contexts_, while the face folder is set
// through free functions, outside the fixture object.
class GdiTextTest : public GdiFixture {
protected:
    // Runs after every test, including the one that points the face folder at a missing directory
    // with SetFaceFolder. The base class finishes first and the faces are reset last.
    void TearDown() override {
        GdiFixture::TearDown();
        ResetTextFaces();
    }
    // A negative height asks for the character height, a positive one for the whole cell, and
    // escapement counts tenths of a degree. The font is also stored in owned_, so callers select
    // the returned handle without keeping it.
    HFONT Font(const char* name, int height, int weight = 400, bool italic = false,
               int escapement = 0, bool underline = false) {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfItalic = italic;
        lf.lfUnderline = underline;
        lf.lfEscapement = escapement;
        // The record starts zeroed and at most size - 1 bytes are copied, so the name stays
        // terminated even when it is cut.
        std::strncpy(lf.lfFaceName, name, sizeof lf.lfFaceName - 1);
        HFONT font = CreateFontIndirectA(&lf);
        owned_.push_back(font);
        return font;
    }
    // The box of the non-white pixels (left, top, right, bottom; right and
    // bottom exclusive); all -1 when there are none.
    static std::vector<int> Ink(const uint32_t* bits, int w, int h) {
        std::vector<int> box{-1, -1, -1, -1};
        // Rows are scanned from the top, so the first row with ink fixes the top and each later
        // one simply overwrites the bottom; left and right need comparing because any row may
        // reach further. The mask drops the high byte before the test for white. A single dark
        // pixel at (3, 2) gives 3, 2, 4, 3.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((bits[y * w + x] & 0xFFFFFF) != 0xFFFFFF) {
                    if (box[0] < 0 || x < box[0]) box[0] = x;
                    if (box[1] < 0) box[1] = y;
                    box[2] = std::max(box[2], x + 1);
                    box[3] = y + 1;
                }
        return box;
    }
};

// One pinned measurement. leading is the sum of internal and external leading, hello and width1234
// are the widths of "Hello" and "Width 1234", and trueType is the masked flag value itself, 4 or
// 0, not a boolean.
struct FaceRow {
    const char* family;
    int points, style; // style 0 plain, 1 bold, 2 italic
    int ascent, descent, leading, hello, width1234, trueType;
};
// The MS Sans Serif rows repeat the Arial numbers and differ only in trueType. In the Courier New
// rows the ten-character text is exactly twice as wide as the five-character one, whatever the
// style.
const FaceRow kFaces[] = {
    {"Arial", 8, 0, 11, 3, 3, 28, 62, 4},
    {"Arial", 8, 1, 11, 3, 3, 33, 74, 4},
    {"Arial", 8, 2, 11, 3, 3, 28, 64, 4},
    {"Arial", 9, 0, 12, 3, 3, 31, 71, 4},
    {"Arial", 9, 1, 12, 3, 3, 36, 78, 4},
    {"Arial", 9, 2, 12, 3, 3, 31, 72, 4},
    {"Arial", 10, 0, 13, 4, 4, 32, 71, 4},
    {"Arial", 10, 1, 13, 4, 4, 37, 84, 4},
    {"Arial", 10, 2, 13, 4, 4, 32, 73, 4},
    {"Arial", 12, 0, 15, 4, 3, 37, 91, 4},
    {"Arial", 12, 1, 15, 4, 3, 42, 102, 4},
    {"Arial", 12, 2, 15, 4, 3, 37, 90, 4},
    {"Times New Roman", 8, 0, 11, 3, 3, 29, 67, 4},
    {"Times New Roman", 8, 1, 11, 3, 3, 34, 75, 4},
    {"Times New Roman", 8, 2, 11, 3, 3, 32, 65, 4},
    {"Times New Roman", 9, 0, 12, 3, 3, 32, 73, 4},
    {"Times New Roman", 9, 1, 12, 3, 3, 37, 78, 4},
    {"Times New Roman", 9, 2, 12, 3, 3, 32, 73, 4},
    {"Times New Roman", 10, 0, 13, 4, 4, 34, 74, 4},
    {"Times New Roman", 10, 1, 13, 4, 4, 38, 85, 4},
    {"Times New Roman", 10, 2, 13, 4, 4, 35, 74, 4},
    {"Times New Roman", 12, 0, 15, 4, 3, 43, 95, 4},
    {"Times New Roman", 12, 1, 16, 4, 4, 49, 106, 4},
    {"Times New Roman", 12, 2, 15, 4, 3, 43, 92, 4},
    {"MS Sans Serif", 8, 0, 11, 3, 3, 28, 62, 0},
    {"MS Sans Serif", 8, 1, 11, 3, 3, 33, 74, 0},
    {"MS Sans Serif", 8, 2, 11, 3, 3, 28, 64, 0},
    {"MS Sans Serif", 9, 0, 12, 3, 3, 31, 71, 0},
    {"MS Sans Serif", 9, 1, 12, 3, 3, 36, 78, 0},
    {"MS Sans Serif", 9, 2, 12, 3, 3, 31, 72, 0},
    {"MS Sans Serif", 10, 0, 13, 4, 4, 32, 71, 0},
    {"MS Sans Serif", 10, 1, 13, 4, 4, 37, 84, 0},
    {"MS Sans Serif", 10, 2, 13, 4, 4, 32, 73, 0},
    {"MS Sans Serif", 12, 0, 15, 4, 3, 37, 91, 0},
    {"MS Sans Serif", 12, 1, 15, 4, 3, 42, 102, 0},
    {"MS Sans Serif", 12, 2, 15, 4, 3, 37, 90, 0},
    {"Courier New", 8, 0, 11, 3, 3, 35, 70, 4},
    {"Courier New", 8, 1, 11, 3, 3, 35, 70, 4},
    {"Courier New", 8, 2, 11, 3, 3, 35, 70, 4},
    {"Courier New", 9, 0, 12, 3, 3, 35, 70, 4},
    {"Courier New", 9, 1, 12, 3, 3, 35, 70, 4},
    {"Courier New", 9, 2, 12, 3, 3, 35, 70, 4},
    {"Courier New", 10, 0, 13, 4, 4, 40, 80, 4},
    {"Courier New", 10, 1, 13, 4, 4, 40, 80, 4},
    {"Courier New", 10, 2, 13, 4, 4, 40, 80, 4},
    {"Courier New", 12, 0, 15, 4, 3, 50, 100, 4},
    {"Courier New", 12, 1, 15, 4, 3, 50, 100, 4},
    {"Courier New", 12, 2, 15, 4, 3, 50, 100, 4},
};

TEST_F(GdiTextTest, EachFamilyMeasuresAsPinnedAtItsSizesAndStyles) {
    HDC dc = CreateCompatibleDC(nullptr);
    contexts_.push_back(dc);
    for (const FaceRow& row : kFaces) {
        SCOPED_TRACE(std::string(row.family) + " " + std::to_string(row.points) + " style " +
                     std::to_string(row.style));
        // Points become pixels at 96 per inch: 8 points is 8 * 96 / 72 = 10.67, rounded to 11 and
        // negated to mean character height. The font selected before is kept and put back at the
        // end of the round.
        HGDIOBJ old = SelectObject(dc, Font(row.family, -MulDiv(row.points, 96, 72),
                                            row.style == 1 ? 700 : 400, row.style == 2));
        TEXTMETRICA tm;
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        SIZE hello, digits;
        GetTextExtentPoint32A(dc, "Hello", 5, &hello);
        GetTextExtentPoint32A(dc, "Width 1234", 10, &digits);
        EXPECT_EQ(tm.tmAscent, row.ascent);
        EXPECT_EQ(tm.tmDescent, row.descent);
        // Only the sum is pinned, so a different split between internal and external leading would
        // still pass here.
        EXPECT_EQ(tm.tmInternalLeading + tm.tmExternalLeading, row.leading);
        EXPECT_EQ(tm.tmHeight, row.ascent + row.descent);
        EXPECT_EQ(hello.cx, row.hello);
        EXPECT_EQ(hello.cy, tm.tmHeight);
        EXPECT_EQ(digits.cx, row.width1234);
        EXPECT_EQ(tm.tmPitchAndFamily & TMPF_TRUETYPE, row.trueType);
        // The wide record answers the same.
        TEXTMETRICW wide;
        ASSERT_TRUE(GetTextMetricsW(dc, &wide));
        EXPECT_EQ(wide.tmAscent, tm.tmAscent);
        EXPECT_EQ(wide.tmDescent, tm.tmDescent);
        EXPECT_EQ(wide.tmInternalLeading, tm.tmInternalLeading);
        EXPECT_EQ(wide.tmExternalLeading, tm.tmExternalLeading);
        EXPECT_EQ(wide.tmAveCharWidth, tm.tmAveCharWidth);
        EXPECT_EQ(wide.tmWeight, tm.tmWeight);
        EXPECT_EQ(wide.tmPitchAndFamily, tm.tmPitchAndFamily);
        EXPECT_EQ(wide.tmItalic, tm.tmItalic);
        // The narrow field holds a byte, so it is widened before it is compared with the 16-bit
        // one.
        EXPECT_EQ(wide.tmLastChar, char16_t(tm.tmLastChar));
        EXPECT_EQ(wide.tmBreakChar, u' ');
        SelectObject(dc, old);
    }
}

TEST_F(GdiTextTest, PositiveHeightIsTheCellAndTheWideRecordNamesTheSameFamily) {
    HDC dc = CreateCompatibleDC(nullptr);
    contexts_.push_back(dc);
    SelectObject(dc, Font("Arial", 16));
    TEXTMETRICA tm;
    GetTextMetricsA(dc, &tm);
    // The cell, ascent plus descent, may fall one pixel short of the 16 asked for but not exceed
    // it. A height of -16 gives Arial a cell of 15 + 4 = 19 instead, as its 12 point row shows.
    EXPECT_LE(tm.tmHeight, 16);
    EXPECT_GE(tm.tmHeight, 15);
    LOGFONTW w{};
    w.lfHeight = -13;
    std::u16string name = u"Times New Roman";
    // The copy brings no terminator; the zeroed record supplies it.
    std::copy(name.begin(), name.end(), w.lfFaceName);
    HFONT wide = CreateFontIndirectW(&w);
    owned_.push_back(wide);
    LOGFONTA back;
    // The font was made from a wide record but is read back into a narrow one, and the result is
    // the number of bytes written.
    ASSERT_EQ(GetObjectA(wide, sizeof back, &back), int(sizeof back));
    EXPECT_STREQ(back.lfFaceName, "Times New Roman");
    SelectObject(dc, wide);
    SIZE a;
    GetTextExtentPoint32A(dc, "Hello", 5, &a);
    EXPECT_EQ(a.cx, 34); // the Times New Roman row at 10 points
}

TEST_F(GdiTextTest, WideExtentEqualsTheAdvanceOfExtTextOut) {
    uint32_t* bits;
    HDC dc = Section(300, 40, &bits);
    SelectObject(dc, Font("Arial", -16));
    const char16_t* text = u"Gr\u00fc\u00dfe, \u20ac 10!";
    int count = int(std::char_traits<char16_t>::length(text));
    SIZE size;
    ASSERT_TRUE(GetTextExtentPoint32W(dc, text, count, &size));
    // With this alignment ExtTextOutW ignores the 0, 0 passed to it, starts at the current
    // position (7, 20) and moves that position along by the advance.
    SetTextAlign(dc, TA_UPDATECP);
    MoveToEx(dc, 7, 20, nullptr);
    ASSERT_TRUE(ExtTextOutW(dc, 0, 0, 0, nullptr, text, UINT(count), nullptr));
    POINT at;
    // MoveToEx hands back the position it replaces, which is how the end of the text is read.
    MoveToEx(dc, 0, 0, &at);
    EXPECT_EQ(at.x, 7 + size.cx);
    EXPECT_EQ(at.y, 20);
    std::vector<int> ink = Ink(bits, 300, 40);
    EXPECT_GE(ink[0], 7);
    // The right edge of the ink is exclusive, and one more pixel is allowed for a last glyph that
    // reaches past its advance.
    EXPECT_LE(ink[2], 7 + size.cx + 1);
}

TEST_F(GdiTextTest, ExtentsAreCumulativeAndTheFitCountStopsAtTheLimit) {
    HDC dc = CreateCompatibleDC(nullptr);
    contexts_.push_back(dc);
    SelectObject(dc, Font("Courier New", -16)); // every advance 10
    int fit = -1, extents[5];
    SIZE size;
    // With a limit of 25 the ends at 10 and 20 fit and 30 does not, so the count is 2. The extents
    // and the size still cover all five characters.
    ASSERT_TRUE(GetTextExtentExPointA(dc, "abcde", 5, 25, &fit, extents, &size));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(std::vector<int>(extents, extents + 5), (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(size.cx, 50);
    // An extent equal to the limit still fits: 30 against 30 counts all three. A limit of 9 is
    // below the first advance and gives 0, and the extents and size pointers may be null.
    ASSERT_TRUE(GetTextExtentExPointW(dc, u"abc", 3, 30, &fit, extents, nullptr));
    EXPECT_EQ(fit, 3);
    ASSERT_TRUE(GetTextExtentExPointW(dc, u"abc", 3, 9, &fit, nullptr, nullptr));
    EXPECT_EQ(fit, 0);
    GetTextExtentPointA(dc, "", 0, &size);
    EXPECT_EQ(size.cx, 0);
}

TEST_F(GdiTextTest, AdvanceArraysPlaceTheCharactersAndAreRecorded) {
    uint32_t* bits;
    HDC dc = Section(200, 30, &bits);
    SelectObject(dc, Font("Courier New", -16));
    SetBkMode(dc, TRANSPARENT);
    SetDrawingRecording(true);
    // These replace the font's own advance of 10, so the bars start from 5, 45 and 85. The last
    // value places no further character but is still recorded.
    const int advances[] = {40, 40, 10};
    ASSERT_TRUE(ExtTextOutW(dc, 5, 20, 0, nullptr, u"|||", 3, advances));
    ASSERT_EQ(DrawingLog().size(), 1u);
    EXPECT_EQ(DrawingLog()[0], "ExtTextOutW 5 20 0 ||| dx 40 40 10");
    // Three bars 40 pixels apart: the columns with ink come in three groups.
    std::vector<int> columns;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 30; ++y)
            if ((bits[y * 200 + x] & 0xFFFFFF) != 0xFFFFFF) {
                // Only the first column of a bar is stored; the column right after it counts as
                // the same bar, so ink in 12 and 13 leaves just 12. The differences below
                // therefore compare left edges.
                if (columns.empty() || x > columns.back() + 1) columns.push_back(x);
                break;
            }
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns[1] - columns[0], 40);
    EXPECT_EQ(columns[2] - columns[1], 40);
}

TEST_F(GdiTextTest, AlignmentPlacesTheTextAroundItsReferencePoint) {
    // The bounds are bitmap coordinates, checked against the box from Ink. Since its right and
    // bottom are exclusive, 101 lets ink reach column 100 and 31 lets it reach row 30, the
    // reference point itself.
    struct Case {
        UINT align;
        int left, right, top, bottom; // where the ink may lie relative to (100, 30)
    } cases[] = {
        {TA_LEFT | TA_TOP, 100, 200, 30, 60},
        {TA_RIGHT | TA_TOP, 0, 101, 30, 60},
        {TA_CENTER | TA_BASELINE, 60, 140, 0, 31},
        {TA_LEFT | TA_BOTTOM, 100, 200, 0, 31},
    };
    for (const Case& c : cases) {
        uint32_t* bits;
        HDC dc = Section(200, 60, &bits);
        SelectObject(dc, Font("Arial", -16));
        SetTextAlign(dc, c.align);
        ASSERT_TRUE(TextOutA(dc, 100, 30, "MMM", 3));
        std::vector<int> ink = Ink(bits, 200, 60);
        SCOPED_TRACE(c.align);
        EXPECT_GE(ink[0], c.left);
        EXPECT_LE(ink[2], c.right);
        EXPECT_GE(ink[1], c.top);
        EXPECT_LE(ink[3], c.bottom);
    }
}

TEST_F(GdiTextTest, OpaqueModeFillsTheCellAndTransparentModeOnlyInks) {
    for (int mode : {OPAQUE, TRANSPARENT}) {
        uint32_t* bits;
        HDC dc = Section(100, 40, &bits);
        SelectObject(dc, Font("Arial", -16));
        SetBkMode(dc, mode);
        SetBkColor(dc, RGB(0, 0, 255));
        SetTextColor(dc, RGB(255, 0, 0));
        TextOutA(dc, 10, 5, "i", 1);
        int blue = 0, red = 0;
        for (int i = 0; i < 100 * 40; ++i) {
            // Pixels hold red in the high byte and blue in the low one, the reverse of the order
            // RGB packs, so RGB(0, 0, 255) shows up as 0x0000FF. The match is exact, and blended
            // shades count as neither colour.
            blue += bits[i] == 0x0000FF;
            red += bits[i] == 0xFF0000;
        }
        EXPECT_GT(red, 0);
        if (mode == OPAQUE)
            EXPECT_GT(blue, 0);
        else
            EXPECT_EQ(blue, 0);
    }
}

TEST_F(GdiTextTest, ScalableFamiliesTurnWithTheEscapementAndRasterOnesStayUpright) {
    for (const char* family : {"Arial", "MS Sans Serif"}) {
        uint32_t* bits;
        HDC dc = Section(120, 120, &bits);
        // 900 is 90 degrees counterclockwise, so turned text climbs from its reference point;
        // starting at row 100 of 120 leaves room above it.
        SelectObject(dc, Font(family, -16, 400, false, 900));
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_BASELINE);
        TextOutA(dc, 60, 100, "Hello world", 11);
        std::vector<int> ink = Ink(bits, 120, 120);
        int width = ink[2] - ink[0], height = ink[3] - ink[1];
        SCOPED_TRACE(family);
        if (std::string(family) == "Arial") {
            EXPECT_GT(height, 3 * width); // running up the screen
            // The exclusive bottom of 101 means no ink below row 100, where the text starts.
            EXPECT_LE(ink[3], 101);
        } else {
            EXPECT_GT(width, 3 * height);
        }
    }
}

TEST_F(GdiTextTest, UnderlineDrawsALineAsLongAsTheText) {
    uint32_t* bits;
    HDC dc = Section(100, 30, &bits);
    SelectObject(dc, Font("Arial", -16, 400, false, 0, true));
    SetTextAlign(dc, TA_BASELINE);
    SIZE size;
    GetTextExtentPoint32A(dc, "ooo", 3, &size);
    TextOutA(dc, 10, 15, "ooo", 3);
    int longest = 0;
    // The baseline is row 15 and "ooo" has no descenders, so the underline is looked for in the
    // five rows from there down.
    for (int y = 15; y < 20; ++y) {
        // Counts the pure black pixels of the row, adjacent or not. The fullest row must equal the
        // measured width exactly, so the line has to span the whole advance and not just the inked
        // letters.
        int run = 0;
        for (int x = 0; x < 100; ++x)
            run += bits[y * 100 + x] == 0;
        longest = std::max(longest, run);
    }
    EXPECT_EQ(longest, size.cx);
}

TEST_F(GdiTextTest, AMissingFaceFileMeasuresNothingAndSaysWhich) {
    HDC dc = CreateCompatibleDC(nullptr);
    contexts_.push_back(dc);
    SetFaceFolder("/nonexistent-faces");
    SelectObject(dc, Font("Arial", -16));
    // Starting from 9 shows that the failing call writes a zero width instead of leaving the
    // caller's value alone.
    SIZE size{9, 9};
    EXPECT_FALSE(GetTextExtentPoint32A(dc, "abc", 3, &size));
    EXPECT_EQ(size.cx, 0);
    EXPECT_FALSE(TextOutA(dc, 0, 0, "abc", 3));
    // The message must hold the full path, with the folder just set joined to the file that serves
    // Arial.
    EXPECT_NE(TextFaceError().find("/nonexistent-faces/DejaVuSans.ttf"), std::string::npos);
}

TEST_F(GdiTextTest, MulDivRoundsHalfAwayFromZeroAndNoByteLeadsOnCodePage1252) {
    // 3 * 1 / 2 is 1.5 and becomes 2, and its negative becomes -2. A zero divisor gives -1, as
    // does 4000000000, which does not fit an int. The last case passes through 6000000000, so the
    // product needs more than 32 bits even though the answer fits.
    struct Case {
        int a, b, c, answer;
    } cases[] = {{8, 96, 72, 11}, {10, 96, 72, 13}, {12, 96, 72, 16}, {9, 96, 72, 12},
                 {-8, 96, 72, -11}, {3, 1, 2, 2}, {-3, 1, 2, -2}, {5, 7, 0, -1},
                 {2000000000, 2, 1, -1}, {2000000000, 3, 4, 1500000000}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.answer) << c.a << " " << c.b << " " << c.c;
    // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        EXPECT_FALSE(IsDBCSLeadByte(BYTE(b)));
}

#ifdef QZ_SCREENSHOT_DIR
// Every family plain, bold, italic and underlined at 8, 10, 12 and 18 points,
// and text at 0, 45, 90 and 180 degrees, for a person to look at.
TEST_F(GdiTextTest, SavesAScreenshotOfTheFaces) {
    uint32_t* bits;
    HDC dc = Section(1100, 700, &bits);
    SetBkMode(dc, TRANSPARENT);
    int y = 4;
    for (const char* family : {"System", "Arial", "Times New Roman", "MS Sans Serif", "Courier New"})
        for (int points : {8, 10, 12, 18}) {
            // Heights of 11, 13, 16 and 24 pixels plus a gap of 6 take 88 rows for a family, so
            // five families end at row 444, above the turned text. Four columns 270 apart start at
            // 4, 274, 544 and 814 in a width of 1100.
            int x = 4, height = -MulDiv(points, 96, 72);
            for (int style = 0; style < 4; ++style) {
                SelectObject(dc, Font(family, height, style == 1 ? 700 : 400, style == 2, 0, style == 3));
                std::string line = std::string(family) + " " + std::to_string(points);
                TextOutA(dc, x, y, line.data(), int(line.size()));
                x += 270;
            }
            y += -height + 6;
        }
    // The angles are tenths of a degree, and all four texts share one reference point, so they fan
    // out from it.
    for (int angle : {0, 450, 900, 1800}) {
        SelectObject(dc, Font("Arial", -16, 400, false, angle));
        TextOutA(dc, 700, 640, "Turned text", 11);
    }
    std::string folder = QZ_SCREENSHOT_DIR;
    // Creates missing parent folders too, and an existing folder is no error. Saving the picture
    // is the only thing this test checks.
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(SaveDcPng(dc, folder + "/gdi-text.png"));
}
#endif

} // namespace
