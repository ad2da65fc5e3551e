// The toolbox text calls over the faces: widths, metrics, drawing at the pen
// in each text mode, and the titles of the menu bar and the windows.
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const uint8_t* P(const char* pascal) {
    return reinterpret_cast<const uint8_t*>(pascal);
}

class ToolboxTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rect bounds{100, 50, 160, 250}; // 200 × 60 content
        window_ = TbxNewWindow(nullptr, &bounds, P("\x04Text"), true, 0, InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        TbxPenNormal();
        TbxTextFont(1); // "Arial"
        TbxTextSize(12);
        TbxTextFace(0);
    }
    void TearDown() override {
        TbxResetWindows();
        TbxClearMenuBar();
        SetDrawingRecording(false);
        ClearDrawingLog();
    }
    int Count(uint32_t color) {
        const auto& pixels = TbxPortSurface(window_)->pixels;
        return int(std::count(pixels.begin(), pixels.end(), color));
    }
    WindowPtr window_ = nullptr;
};

TEST_F(ToolboxTextTest, WidthsComeFromTheFaceAndStylesChangeThem) {
    // Arial 12 is DejaVu Sans at a 12-pixel em, as the GDI's 9 points.
    int16_t plain = TbxStringWidth(P("\x05Hello"));
    EXPECT_EQ(plain, 31);
    EXPECT_EQ(plain, TbxTextWidth("xHellox", 1, 5));
    int16_t locations[6];
    TbxMeasureText(5, "Hello", locations);
    EXPECT_EQ(locations[0], 0);
    EXPECT_EQ(locations[5], plain);
    EXPECT_EQ(locations[1], TbxCharWidth('H'));
    TbxTextFace(kExtend);
    EXPECT_EQ(TbxStringWidth(P("\x05Hello")), plain + 5);
    TbxTextFace(kCondense);
    EXPECT_EQ(TbxStringWidth(P("\x05Hello")), plain - 5);
    TbxTextFace(kBold);
    EXPECT_GT(TbxStringWidth(P("\x05Hello")), plain);
    TbxTextFace(0);
    TbxTextSize(0); // 12
    EXPECT_EQ(TbxStringWidth(P("\x05Hello")), plain);
    TbxTextSize(24);
    EXPECT_GT(TbxStringWidth(P("\x05Hello")), plain * 3 / 2);
    // A Macintosh byte measures as its character: 0xA5 is the bullet.
    TbxTextSize(12);
    EXPECT_EQ(TbxCharWidth(0xA5), GlyphAdvance(OpenTextFace("DejaVu Sans", false, false, 12), 0x2022));
}

TEST_F(ToolboxTextTest, OutlinedAndShadowedTextIsHollowAndFramed) {
    int16_t plain = TbxStringWidth(P("\x02HI"));
    // Each framed style widens every character; a shadow takes an outline's
    // pixel and one more.
    struct {
        int16_t face;
        int16_t extra;
    } widths[] = {{kOutline, 1}, {kShadow, 2}, {kOutline | kShadow, 2}, {kOutline | kExtend, 2}};
    for (auto& c : widths) {
        TbxTextFace(c.face);
        EXPECT_EQ(TbxStringWidth(P("\x02HI")), plain + 2 * c.extra) << c.face;
    }
    // Drawn (one character: the advances differ): the plain glyph's pixels stay white inside a frame of ink round
    // them; the shadow reaches one pixel further right and below.
    auto ink = [&](int16_t face) {
        TbxEraseRect(&window_->portRect);
        TbxTextFace(face);
        TbxMoveTo(20, 30);
        TbxDrawChar('H');
        const Surface& s = *TbxPortSurface(window_);
        std::vector<bool> set(size_t(s.width * s.height));
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) set[size_t(y * s.width + x)] = s.At(x, y) != 0xFFFFFF;
        return set;
    };
    std::vector<bool> plainInk = ink(0), outline = ink(kOutline), shadow = ink(kShadow);
    const int w = TbxPortSurface(window_)->width;
    int inside = 0, framed = 0, below = 0;
    for (size_t i = 0; i < plainInk.size(); ++i) {
        if (plainInk[i]) {
            ++inside;
            EXPECT_FALSE(outline[i]) << "the outline's inside is inked at " << i;
        }
        if (outline[i]) {
            ++framed;
            // Every frame pixel touches a glyph pixel.
            bool touches = false;
            int x = int(i) % w, y = int(i) / w;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) touches = touches || plainInk[size_t((y + dy) * w + x + dx)];
            EXPECT_TRUE(touches) << x << "," << y;
        }
        if (shadow[i] && !outline[i]) ++below;
        if (outline[i]) {
            EXPECT_TRUE(shadow[i]);
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(framed, inside);
    EXPECT_GT(below, 0);
}

TEST_F(ToolboxTextTest, FontInfoIsTheFacesMetrics) {
    struct Case {
        int16_t font, size, ascent, descent;
    } cases[] = {{1, 12, 12, 3}, {2, 12, 12, 3}, {4, 10, 10, 3}, {1, 0, 12, 3}, {3, 16, 15, 4}};
    for (const Case& c : cases) {
        TbxTextFont(c.font);
        TbxTextSize(c.size);
        FontInfo info{};
        TbxGetFontInfo(&info);
        SCOPED_TRACE(c.font * 100 + c.size);
        EXPECT_EQ(info.ascent, c.ascent);
        EXPECT_EQ(info.descent, c.descent);
        EXPECT_EQ(info.leading, 0);
        EXPECT_GT(info.widMax, 0);
    }
}

TEST_F(ToolboxTextTest, DrawingInksAtThePenAndMovesIt) {
    SetDrawingRecording(true);
    TbxMoveTo(10, 30);
    TbxDrawString(P("\x03Hi!"));
    TbxDrawChar('x');
    TbxDrawText("abc", 1, 2);
    Point pen;
    TbxGetPen(&pen);
    EXPECT_EQ(pen.h, 10 + TbxStringWidth(P("\x03Hi!")) + TbxCharWidth('x') + TbxTextWidth("bc", 0, 2));
    EXPECT_EQ(pen.v, 30);
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"DrawString Hi!", "DrawChar 120", "DrawText bc"}));
    // The ink sits on the baseline: nothing below the descent, nothing above the ascent.
    const Surface& s = *TbxPortSurface(window_);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.At(x, y) != 0xFFFFFF) {
                EXPECT_GE(y, 30 - 12);
                EXPECT_LT(y, 30 + 3);
                EXPECT_GE(x, 10);
            }
    EXPECT_GT(Count(0), 20);
}

TEST_F(ToolboxTextTest, TextModesInkCopyInvertAndClear) {
    Rect all{0, 0, 60, 200};
    RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    TbxRGBForeColor(&red);
    TbxRGBBackColor(&blue);
    // srcOr: red ink only.
    TbxMoveTo(5, 20);
    TbxDrawString(P("\x04Text"));
    EXPECT_GT(Count(0xFF0000), 0);
    EXPECT_EQ(Count(0x0000FF), 0);
    // srcCopy: the cell in the back colour too.
    TbxTextMode(kSrcCopy);
    TbxMoveTo(5, 45);
    TbxDrawString(P("\x04Text"));
    EXPECT_GT(Count(0x0000FF), 0);
    // srcXor over black inverts to white.
    TbxTextMode(0);
    TbxPaintRect(&all); // black pen pattern in the fore colour
    int before = Count(0xFF0000);
    TbxTextMode(2);
    TbxMoveTo(5, 20);
    TbxDrawString(P("\x04Text"));
    EXPECT_GT(Count(0x00FFFF), 0); // red inverted
    EXPECT_LT(Count(0xFF0000), before);
}

TEST_F(ToolboxTextTest, TheMenuBarAndWindowTitlesAreDrawn) {
    Handle file = TbxNewMenu(1, P("\x04" "File"));
    Handle edit = TbxNewMenu(2, P("\x04" "Edit"));
    TbxInsertMenu(file, 0);
    TbxInsertMenu(edit, 0);
    // The bar is drawn where the screen is composed; the screen port keeps
    // only what trackers draw on it in exclusive-or.
    const std::vector<uint32_t> before = TbxPortSurface(TbxScreenPort())->pixels;
    TbxDrawMenuBar();
    EXPECT_EQ(TbxPortSurface(TbxScreenPort())->pixels, before);
    Surface composed;
    ASSERT_TRUE(ComposeScreen(composed));
    int titleInk = 0;
    Rect frame = TbxWindowStructureRect(window_), content = TbxWindowContentRect(window_);
    for (int y = frame.top; y < content.top - 1; ++y)
        for (int x = frame.left; x < frame.right; ++x)
            titleInk += composed.At(x, y) == 0;
    EXPECT_GT(titleInk, 10);
    int barInk = 0;
    for (int y = 0; y < kMenuBarHeight - 1; ++y)
        for (int x = 0; x < 100; ++x)
            barInk += composed.At(x, y) == 0;
    EXPECT_GT(barInk, 20);
    // A highlighted title is inverted: more ink than before.
    TbxHiliteMenu(1);
    ASSERT_TRUE(ComposeScreen(composed));
    int hilitedInk = 0;
    for (int y = 0; y < kMenuBarHeight - 1; ++y)
        for (int x = 0; x < 100; ++x)
            hilitedInk += composed.At(x, y) == 0;
    EXPECT_GT(hilitedInk, barInk + 100);
    TbxHiliteMenu(0);
    TbxDisposeMenu(file);
    TbxDisposeMenu(edit);
}

} // namespace
