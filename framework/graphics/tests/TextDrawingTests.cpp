// Text output of the ports: device advances after a reference printer, the
// turned text bitmaps, text at the pen, and text cut or wrapped in a box.
#include "framework/graphics/TextLayout.h"
#include "framework/graphics/tests/Canvas.h"
#include "framework/graphics/tests/TextFixture.h"
#include "platform/screen/Png.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

using namespace win32;

namespace {


using TextDrawingTest = TextFixture;

TEST(TextLayout, PrinterWidthsBecomeDeviceAdvancesWithoutAddingUpRounding) {
    const uint16_t widths[] = {3, 3, 3};
    int advances[3];
    float remainder = 0;
    // Each width is 3 / 2.0 = 1.5 pixels, so the exact ends are 1.5, 3 and 4.5. The advances end
    // at 2, 3 and 5, which leaves 4.5 - 5 = -0.5 as the remainder.
    DeviceAdvances(widths, 3, 2.0, remainder, advances);
    EXPECT_EQ(std::vector<int>(advances, advances + 3), (std::vector<int>{2, 1, 2}));
    EXPECT_FLOAT_EQ(remainder, -0.5f);
    // A run of many keeps within half a pixel of the exact total.
    std::vector<uint16_t> many(1000, 7);
    // Here each width is 7 / 3.125 = 2.24 pixels. Rounding each one alone would give 2 and a total
    // of 2000 instead of 2240, so this fails unless the remainder is carried along.
    std::vector<int> out(1000);
    // The remainder goes in as well as out, so the -0.5 of the first run must not leak into this
    // one.
    remainder = 0;
    DeviceAdvances(many.data(), 1000, 3.125, remainder, out.data());
    int total = 0;
    for (int a : out)
        total += a;
    EXPECT_NEAR(total, 7000 / 3.125, 0.5);
}

// Bits are rounded up to bytes, then to the alignment: 17 pixels of 1 bit need 3 bytes and take 4.
// Two cases stand apart: 5 pixels of 32 bits stay at 20 bytes with an alignment of 3, and the
// unsupported depth 12 gives 0.
TEST(TextLayout, RowBytesByDepthAndAlignment) {
    struct Case {
        int32_t width, depth, alignment, bytes;
    } cases[] = {{9, 1, 1, 2},  {9, 1, 2, 2},  {17, 1, 4, 4},  {5, 2, 1, 2},   {3, 4, 2, 2},
                 {3, 8, 4, 4},  {3, 16, 8, 8}, {3, 24, 16, 16}, {5, 32, 3, 20}, {1, 12, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(BitmapRowBytes(c.width, c.depth, c.alignment), c.bytes)
            << c.width << " " << c.depth << " " << c.alignment;
}

// An 8-bit 3 × 2 bitmap with a distinct value in each pixel.
const uint8_t kSmall[] = {1, 2, 3, 0, 4, 5, 6, 0};

// Turns kSmall, whose rows are 4 bytes with the last one padding. The result is asked for with an
// alignment of 1, so its rows are packed and the tests can compare it with a plain list of pixels.
// The locals x and y take the origin when the caller does not want it.
std::vector<uint8_t> Turn(double angle, int32_t* w, int32_t* h, bool* transposed, int32_t* ox = nullptr,
                          int32_t* oy = nullptr) {
    int32_t x, y;
    return RotateBitmap(angle, kSmall, 4, 0, 0, 3, 2, ox ? ox : &x, oy ? oy : &y, w, h, 8, 1, 0, transposed);
}

TEST(TextLayout, QuarterTurnsAreTransposedAndAnglesWrap) {
    int32_t w, h;
    bool transposed;
    // Counter-clockwise on the screen: the right column comes to the top.
    std::vector<uint8_t> ninety = Turn(90, &w, &h, &transposed);
    EXPECT_TRUE(transposed);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 3);
    // The source rows 1 2 3 and 4 5 6 become 3 6, 2 5 and 1 4.
    EXPECT_EQ(ninety, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    // 450 is 90 after a full turn, and the other two are 0.005 degrees off, near enough to count
    // as a quarter turn.
    for (double same : {450.0, 89.995, 90.005}) {
        int32_t sw, sh;
        EXPECT_EQ(Turn(same, &sw, &sh, &transposed), ninety) << same;
        EXPECT_TRUE(transposed) << same;
    }
    std::vector<uint8_t> back = Turn(270, &w, &h, &transposed);
    // The left column, read from the bottom, comes to the top: 4 1, then 5 2 and 6 3. The angle
    // -90 must wrap to the same turn.
    EXPECT_EQ(back, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    EXPECT_EQ(Turn(-90, &w, &h, &transposed), back);
    EXPECT_EQ(Turn(180, &w, &h, &transposed), (std::vector<uint8_t>{6, 5, 4, 3, 2, 1}));
    // 0.02 degrees off is too far for a quarter turn, so the general mapping is used. Together
    // with 89.995 above, this brackets the tolerance.
    Turn(89.98, &w, &h, &transposed);
    EXPECT_FALSE(transposed);
}

TEST(TextLayout, OtherAnglesMapEachPixelBackAndMonochromeCarriesOnlyInk) {
    // A 16 × 4 bar of ink (0 bits) in a 1-bit bitmap, turned by 45 degrees:
    // the box grows, the ink keeps roughly its area, nothing else is inked.
    std::vector<uint8_t> bar(2 * 4, 0x00);
    int32_t ox, oy, w, h;
    bool transposed;
    // The bar covers x 0 to 16 and y -4 to 0. Turned by 45 degrees, it spans (16 + 4) × 0.707 =
    // 14.1 pixels each way, with its left edge near -2.8 and its top near -14.1. Hence the 14 × 14
    // box at (-3, -14) expected below.
    std::vector<uint8_t> out = RotateBitmap(45, bar.data(), 2, 0, -4, 16, 4, &ox, &oy, &w, &h, 1, 2, 0xFF, &transposed);
    EXPECT_FALSE(transposed);
    EXPECT_EQ(w, 14);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(ox, -3);
    EXPECT_EQ(oy, -14);
    // The leftmost pixel is the top bit of its byte, so x = 9 is bit 6 of byte 1. A clear bit
    // counts as ink.
    int ink = 0, row = BitmapRowBytes(w, 1, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ink += !((out[size_t(y * row + x / 8)] >> (7 - x % 8)) & 1);
    // The bar holds 16 × 4 = 64 pixels of ink; the leeway allows for its slanted edges.
    EXPECT_NEAR(ink, 64, 12);
    // A white source leaves the result white; unknown depths give nothing.
    std::vector<uint8_t> white(8, 0xFF);
    // The argument before the last is 0 here and 0xFF for the bar above, yet the area outside the
    // bitmap must still come out white. The transposed pointer may be null.
    out = RotateBitmap(30, white.data(), 2, 0, 0, 16, 4, &ox, &oy, &w, &h, 1, 2, 0, nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(RotateBitmap(30, white.data(), 2, 0, 0, 16, 4, &ox, &oy, &w, &h, 12, 2, 0).empty());
    // Source rows of 1 byte cannot hold 16 pixels of 1 bit, which need 2, so the result is empty
    // here too.
    EXPECT_TRUE(RotateBitmap(30, white.data(), 1, 0, 0, 16, 4, &ox, &oy, &w, &h, 1, 2, 0).empty());
}

TEST_F(TextDrawingTest, TextDrawsAtThePenAndAdvancesIt) {
    Canvas canvas(200, 40);
    {
        GraphicsPort port(canvas.dc);
        Font(port, "Arial", 12);
        port.MoveTo(10, 25, true);
        // Measured before drawing, so the pen can be compared with an independent value.
        double width = port.MeasureText(u"Hello", 5, 2);
        port.DrawText(u"Hello", 5, 2);
        EXPECT_EQ(port.penX, 10 + width);
        EXPECT_EQ(port.penY, 25);
        port.DrawText("!", 1, 0);
        // The draw passes 0 as its last argument and the measurement 1; both must give the same
        // advance. The second text continues from where the first left the pen.
        EXPECT_EQ(port.penX, 10 + width + port.MeasureText("!", 1, 1));
    }
    std::vector<int> ink = canvas.Ink();
    // Ink gives left, top, right and bottom. The pen's y is the baseline, so the ink reaches well
    // above 25 and only a little below it.
    EXPECT_GE(ink[0], 10);
    EXPECT_LE(ink[3], 25 + 4);
    EXPECT_GE(ink[1], 25 - 16);
}

TEST_F(TextDrawingTest, RasterFamiliesTurnThroughABitmapAndScalableOnesThroughTheFont) {
    for (const char* family : {"MS Sans Serif", "Arial"}) {
        Canvas canvas(120, 120);
        GraphicsPort port(canvas.dc);
        Font(port, family, 12);
        port.SetTextAngle(90);
        port.SetTextRGB(0x0000FF); // red
        port.MoveTo(60, 100, true);
        // Recording covers just this one draw, so a BitBlt in the log can only come from the text.
        SetDrawingRecording(true);
        port.DrawText("Hello", 5, 1);
        SetDrawingRecording(false);
        std::vector<int> ink = canvas.Ink();
        SCOPED_TRACE(family);
        EXPECT_GT(ink[3] - ink[1], 2 * (ink[2] - ink[0])); // upwards
        EXPECT_LE(ink[3], 101);
        bool blitted = std::any_of(DrawingLog().begin(), DrawingLog().end(),
                                   [](const std::string& l) { return l.rfind("BitBlt", 0) == 0; });
        // The raster family must be drawn by blitting a turned bitmap, the scalable one without
        // any blit.
        EXPECT_EQ(blitted, std::string(family) == "MS Sans Serif");
        // The text colour has red in its low byte (0x0000FF), while the canvas pixels have it in
        // the high one (0xFF0000).
        int red = 0;
        for (int i = 0; i < 120 * 120; ++i)
            red += canvas.bits[i] == 0xFF0000;
        EXPECT_GT(red, 10);
        EXPECT_LT(port.penY, 100 - 20); // moved on along the turned baseline
        ClearDrawingLog();
    }
}

TEST_F(TextDrawingTest, TruncatedTextEndsWithTheEllipsisCharacterUnlessItIsTooNarrow) {
    struct Case {
        int16_t points;
        // The log is compared as UTF-8: the three bytes are the single character U+2026, expected
        // at 12 points, while 3 points must fall back to three full stops.
        const char* ending;
    } cases[] = {{12, "\xE2\x80\xA6"}, {3, "..."}};
    for (const Case& c : cases) {
        Canvas canvas(200, 40);
        GraphicsPort port(canvas.dc);
        Font(port, "Arial", c.points);
        UnicodeString63 text;
        text.SetFromAnsiText("A long line of text that will not fit");
        SetDrawingRecording(true);
        port.DrawTextInRect(&text, 0, 0, 5, 5, 60, 30, true);
        SetDrawingRecording(false);
        ASSERT_FALSE(DrawingLog().empty());
        const std::string& last = DrawingLog().back();
        SCOPED_TRACE(last);
        EXPECT_EQ(last.substr(last.size() - std::strlen(c.ending)), c.ending);
        // The text starts a pixel in; the ellipsis's ink may reach a pixel past.
        EXPECT_LE(canvas.Ink()[2], 5 + 60 + 2);
        // The log outlives the port, so entries from this pass would otherwise satisfy the next
        // pass's check that something was drawn.
        ClearDrawingLog();
    }
}

TEST_F(TextDrawingTest, WrappedTextKeepsCharactersOutsideTheAnsiPage) {
    Canvas canvas(200, 100);
    GraphicsPort port(canvas.dc);
    Font(port, "Arial", 10);
    UnicodeString63 text;
    // 28 is the whole text: 5 Greek letters, then 6 + 5 + 6 + 6 for the four words with their
    // leading spaces.
    text.SetFromUnicodeChars(u"\u03a9\u03bc\u03ad\u03b3\u03b1 alpha beta gamma delta", 0, 28);
    SetDrawingRecording(true);
    port.DrawTextInRect(&text, 0, 0, 10, 10, 70, 80, false);
    SetDrawingRecording(false);
    std::vector<std::string> lines;
    for (const std::string& l : DrawingLog())
        if (l.rfind("ExtTextOutW", 0) == 0) lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    // These bytes are the first two Greek letters in UTF-8. A trip through an ANSI page without
    // Greek would have lost them.
    EXPECT_NE(lines[0].find("\xCE\xA9\xCE\xBC"), std::string::npos); // the Greek kept
    std::vector<int> ink = canvas.Ink();
    EXPECT_GE(ink[0], 10);
    // The box starts at 10 and is 70 wide, so wrapped lines must end by 80.
    EXPECT_LE(ink[2], 80);
    EXPECT_GT(ink[3] - ink[1], 20); // more than one line
}

TEST_F(TextDrawingTest, AStandardElementDrawnByThePortShowsItsLabel) {
    Canvas canvas(200, 60);
    GraphicsPort port(canvas.dc);
    port.SetStandardFont(1);
    UnicodeString63 label;
    label.SetFromAnsiText("OK");
    SetDrawingRecording(true);
    // A push button: the look draws its bevel and its label.
    port.DrawStandardElement(9, 0, 20, 10, 100, 30, &label, 0);
    SetDrawingRecording(false);
    // Searching for TextOut anywhere in the entry accepts ExtTextOut calls as well.
    EXPECT_TRUE(std::any_of(DrawingLog().begin(), DrawingLog().end(), [](const std::string& l) {
        return l.find("TextOut") != std::string::npos && l.find("OK") != std::string::npos;
    }));
    // The label sits in the middle of the box.
    int inkInside = 0;
    // The box spans x 20 to 120 and y 10 to 40; two pixels are left out on each side so that its
    // outer edge is not counted.
    for (int y = 12; y < 38; ++y)
        for (int x = 22; x < 118; ++x)
            inkInside += canvas.bits[y * 200 + x] != 0xFFFFFF;
    EXPECT_GT(inkInside, 10);
}

#ifdef QZ_SCREENSHOT_DIR
TEST_F(TextDrawingTest, SavesAScreenshotOfText) {
    Canvas canvas(1100, 760);
    {
        GraphicsPort port(canvas.dc);
        int y = 14;
        for (const char* family : {"System", "Arial", "Times New Roman", "MS Sans Serif", "Courier New"})
            for (int16_t points : {8, 10, 12, 18}) {
                for (int style = 0; style < 4; ++style) {
                    // The columns use the styles 0, 1, 2 and 4. The last passes 4 because 3 would
                    // combine the bits of 1 and 2.
                    Font(port, family, points, uint8_t(style == 0 ? 0 : style == 3 ? 4 : style));
                    port.MoveTo(4 + 270 * style, y + points, true);
                    std::string line = std::string(family) + " " + std::to_string(points);
                    port.DrawText(line.data(), int32_t(line.size()), 1);
                }
                // Each family takes 48 + 4 × 10 = 88 pixels, so the five end at 14 + 440 = 454,
                // above the turned text and the boxes.
                y += points + 10;
            }
        for (const char* family : {"Arial", "MS Sans Serif"})
            for (int angle : {0, 45, 90, 180}) {
                Font(port, family, 12);
                port.SetTextAngle(angle);
                // All four angles start from the same point, so the lines fan out around it.
                port.MoveTo(std::string(family) == "Arial" ? 150 : 450, 640, true);
                port.DrawText("Turned text", 11, 1);
            }
        // The last pass left the angle at 180, and the boxes need level text.
        port.SetTextAngle(0);
        Font(port, "Times New Roman", 12);
        UnicodeString63 text;
        text.SetFromAnsiText("A box that cuts its text short with an ellipsis");
        port.FrameRect(650, 560, 160, 24);
        port.DrawTextInRect(&text, 0, 0, 650, 560, 160, 24, true);
        text.SetFromAnsiText("A box that wraps its text at the spaces between words");
        port.FrameRect(850, 560, 160, 90);
        port.DrawTextInRect(&text, 1, 0, 850, 560, 160, 90, false);
    }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SaveDcPng(canvas.dc, std::string(QZ_SCREENSHOT_DIR) + "/text.png"));
}
#endif

} // namespace
