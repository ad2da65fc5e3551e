// Screenshots a person can look at: every shape in the four manners, the
// standard patterns, the transfer modes, clipping and a buffered pane in a
// 640 × 480 window, and two overlapping windows on the screen. Small pixel
// checks pin what each part must show.
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/Pane.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string ScreenshotPath(const char* name) {
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    return (std::filesystem::path(QZ_SCREENSHOT_DIR) / name).string();
}

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override { InitGraphics(); }
    void TearDown() override {
        TbxResetWindows();
        ShutdownGraphics();
        ResetGraphicsGlobals();
    }
    WindowPtr Window(int16_t left, int16_t top, int16_t width, int16_t height) {
        Rect bounds{top, left, int16_t(top + height), int16_t(left + width)};
        return TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x06Shapes"), true,
                            0, InFrontOfAll(), false, 0);
    }
};

TEST_F(Screenshots, EveryShapeInEveryMannerPatternsModesClippingAndABufferedPane) {
    WindowPtr window = Window(40, 60, 640, 480);
    ASSERT_NE(window, nullptr);
    DevicePort port(TbxGetPortHDC(window));
    // Row 1: the shapes in the four manners (paint, frame, draw, erase on grey).
    port.SetFillColor(5);
    port.PaintRect(0, 0, 640, 480);
    port.SetFillColor(0);
    port.PaintRect(10, 10, 620, 120);
    for (int manner = 0; manner < 4; ++manner) {
        int x = 20 + manner * 150;
        port.SetFillColor(11 + manner);
        port.SetPenColor(10);
        port.SetPenWidth(2);
        RoundRectShape round(x + 50, 20, 40, 40, 12, 12);
        PolygonShape triangle;
        triangle.AddPoint(x + 100, 60);
        triangle.AddPoint(x + 140, 60);
        triangle.AddPoint(x + 120, 20);
        RegionShape region(x, 70, 40, 40);
        region.SubtractOval(RectShape(x + 10, 80, 20, 20));
        switch (manner) {
        case 0:
            port.PaintRect(x, 20, 40, 40);
            port.PaintOval(x + 50, 70, 40, 40);
            port.PaintRoundRect(round);
            port.PaintPolygon(triangle);
            port.PaintRegion(&region);
            break;
        case 1:
            port.FrameRect(x, 20, 40, 40);
            port.FrameOval(x + 50, 70, 40, 40);
            port.FrameRoundRect(round);
            port.FramePolygon(triangle);
            port.FrameRegion(&region);
            break;
        case 2:
            port.DrawRect(x, 20, 40, 40);
            port.DrawOval(RectShape(x + 50, 70, 40, 40));
            port.DrawRoundRect(round);
            port.DrawPolygon(triangle);
            port.PaintRegion(&region);
            port.FrameRegion(&region);
            break;
        default:
            port.SetFillColor(6);
            port.PaintRect(x - 5, 15, 145, 100);
            port.EraseRect(x, 20, 40, 40);
            port.EraseOvalShape(RectShape(x + 50, 70, 40, 40));
            port.EraseRoundRect(round);
            port.ErasePolygon(triangle);
            port.EraseRegion(&region);
            break;
        }
        port.DrawLine(x, 118, x + 130, 118);
    }
    // Row 2: the thirteen standard patterns.
    port.SetPenWidth(1);
    port.SetFillColor(10);
    for (int pattern = 0; pattern <= 12; ++pattern) {
        port.SetFillPattern(pattern);
        port.PaintRect(10 + pattern * 48, 140, 40, 40);
    }
    port.SetFillPattern(6);
    // Row 3: the transfer modes of a copy from a section onto stripes.
    DibSectionPort source(40, 40, 32);
    source.SetFillColor(0);
    source.PaintRect(0, 0, 40, 40);
    source.SetFillColor(13);
    source.PaintOval(0, 0, 40, 40);
    const int16_t modes[] = {0, 1, 2, 3, 4, 5, 7, 9};
    for (int i = 0; i < 8; ++i) {
        int x = 10 + i * 78;
        port.SetFillColor(12);
        port.PaintRect(x, 200, 60, 20);
        port.SetFillColor(14);
        port.PaintRect(x, 220, 60, 20);
        source.CopyPixels(RectShape(0, 0, 40, 40), &port, RectShape(x + 10, 200, 40, 40), modes[i]);
    }
    // Row 4: clipping to an oval region, and a buffered pane.
    RegionShape* oval = RegionShape::MakeOval(RectShape(20, 260, 200, 200));
    port.SaveClip(false);
    port.ClipToRegion(oval, false);
    for (int stripe = 0; stripe < 20; ++stripe) {
        port.SetFillColor(stripe % 2 ? 11 : 16);
        port.PaintRect(20, 260 + stripe * 10, 200, 10);
    }
    port.RestoreClip();
    delete oval;
    Pane pane;
    pane.x = 260, pane.y = 260, pane.width = 360, pane.height = 200;
    port.BeginBuffering(&pane);
    port.SetFillColor(2);
    port.PaintRect(260, 260, 360, 200);
    port.SetFillColor(13);
    port.SetPenColor(10);
    for (int k = 0; k < 6; ++k)
        port.DrawOval(RectShape(270 + k * 55, 300, 50, 120));
    port.FlushBuffer(false);

    Surface* pixels = TbxPortSurface(window);
    EXPECT_EQ(pixels->At(25, 25), 0xFF0000u);       // a red painted square
    EXPECT_EQ(pixels->At(30 + 150, 40), 0xFFFFFFu); // a framed square's inside
    EXPECT_EQ(pixels->At(21, 261), 0x808080u);      // outside the oval clip
    EXPECT_EQ(pixels->At(120, 360), 0x00FFFFu);     // the oval's centre stripe (cyan)
    EXPECT_EQ(pixels->At(265, 265), 0xCCCCCCu);     // the flushed pane
    ASSERT_TRUE(SavePortPng(window, ScreenshotPath("graphics-shapes.png")));
}

TEST_F(Screenshots, TwoOverlappingWindowsOnTheScreen) {
    WindowPtr back = Window(60, 80, 400, 300);
    WindowPtr front = Window(260, 220, 400, 300);
    for (WindowPtr w : {back, front}) {
        DevicePort port(TbxGetPortHDC(w));
        port.SetFillColor(w == back ? 16 : 14);
        port.PaintRect(0, 0, 400, 300);
        port.SetFillColor(10);
        port.PaintOval(100, 50, 200, 200);
    }
    Surface screen;
    ASSERT_TRUE(ComposeScreen(screen));
    EXPECT_EQ(screen.At(5, 700), 0x808080u);       // the desktop
    EXPECT_EQ(screen.At(70, 90), 0x00FFFFu);       // the back window (cyan)
    EXPECT_EQ(screen.At(270 + 1, 230), 0xFFFF00u); // the front one over it (yellow)
    ASSERT_TRUE(SaveScreenPng(ScreenshotPath("screen.png")));
}

} // namespace
