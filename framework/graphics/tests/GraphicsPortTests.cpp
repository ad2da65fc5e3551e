// Graphics ports over the software screen: the coordinate rule and its
// stacks, clipping, the lazily made pens and brushes, the drawing manners
// checked by pixels and recorded calls, and the port variants.
#include "framework/foundation/HandleStream.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/DirectPixels.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/tests/Canvas.h"
#include "platform/screen/tests/DamageBytes.h"
#include "framework/views/Pane.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

using namespace win32;

namespace {


// Brings the graphics globals up for each test and takes them down after it, then compares the
// number of live GDI objects with the number at the start. A test must therefore delete every
// region, pen, bitmap and context it makes, and a port must have let go of its objects by the time
// the test body ends.
class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitGraphics();
        // The screen's context lives as long as the program; made first, it
        // is not counted against a test.
        TbxGetPortHDC(TbxScreenPort());
        baseline_ = GdiLiveObjectCount();
    }
    void TearDown() override {
        // The globals are shut down before the count is compared, since objects they still held
        // would look like leaks. Recording and its log are shared by the whole program and would
        // otherwise run on into the next test.
        ShutdownGraphics();
        ResetGraphicsGlobals();
        SetDrawingRecording(false);
        ClearDrawingLog();
        EXPECT_EQ(GdiLiveObjectCount(), baseline_);
    }
    int32_t baseline_ = 0;
};

TEST_F(GraphicsTest, LooksAreChosenByIndex) {
    GraphicsPort port(nullptr);
    EXPECT_EQ(port.GetAppearanceIndex(), 2);
    // SetAppearance returns the index that was in force. Asking for 1 leaves the index at 2,
    // asking for 4 gives 3, and a negative request changes nothing.
    EXPECT_EQ(port.SetAppearance(1), 2);
    EXPECT_EQ(port.GetAppearanceIndex(), 2);
    port.SetAppearance(4);
    EXPECT_EQ(port.GetAppearanceIndex(), 3);
    EXPECT_EQ(port.SetAppearance(-2), 3);
    EXPECT_EQ(port.GetAppearanceIndex(), 3);
    // Indexes outside the table, above or below, fall back to look 2, the one a new port starts
    // with.
    EXPECT_EQ(GetAppearance(7), GetAppearance(2));
    EXPECT_EQ(GetAppearance(-1), GetAppearance(2));
    EXPECT_NE(GetAppearance(0), GetAppearance(2));
}

// A plain TEST without the fixture: InitGraphics is not called here, so the answers come from the
// fallback table. Index 17 lies past it and gives -1.
TEST(StandardColorsTest, TheFallbackTableServesBeforeTheLooksExist) {
    EXPECT_EQ(GetStandardColorRGB(13), 0xFF0000);
    EXPECT_EQ(GetStandardColorRGB(15), 0xFF0FFF);
    EXPECT_EQ(GetStandardColorRGB(17), -1);
    uint8_t r, g, b;
    GetStandardColorComponents(0, &r, &g, &b);
    // The sum can reach 765 only when all three components are 255, so one comparison checks for
    // white.
    EXPECT_EQ(r + g + b, 3 * 255);
    RGBColor rgb;
    // The packed colour holds red in its low byte. Each byte is repeated to fill 16 bits, so 0x80
    // becomes 0x8080 and 0xFF becomes 0xFFFF.
    ColorToRGB(0x0080FF, &rgb);
    EXPECT_EQ(rgb.red, 0xFFFF);
    EXPECT_EQ(rgb.green, 0x8080);
    EXPECT_EQ(rgb.blue, 0);
}

TEST_F(GraphicsTest, OriginsAndScalesFollowTheCoordinateRule) {
    Canvas canvas(4, 4);
    GraphicsPort port(canvas.dc);
    int32_t x, y;
    // Offsets add up and RestoreOrigin takes off the latest: two of (10, 20) make (20, 40), and
    // one restore leaves (10, 20).
    port.OffsetOrigin(10, 20);
    port.OffsetOrigin(10, 20);
    port.RestoreOrigin();
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    port.RestoreOrigin();
    port.PushScale(2, 2);
    // The origin is kept in device units: an offset of (10, 20) given at scale 2 is stored as (20,
    // 40).
    port.OffsetOrigin(10, 20);
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 40);
    port.ResetState();
    port.OffsetOrigin(5, 7);
    // The other order: an origin already set is scaled by the push, (5, 7) to (10, 14). PopScale
    // brings back the scale but not the origin, which stays at 10.
    port.PushScale(2, 2);
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 14);
    port.PopScale();
    double fx, fy;
    port.GetScale(&fx, &fy);
    EXPECT_EQ(fx, 1.0);
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 10);
    port.ResetState();
    port.PushScale(1.5, 1.5);
    int32_t l, t, r, b;
    // Fractions are cut off: the left edge 1 × 1.5 = 1.5 gives 1, and the right edge (1 + 2) × 1.5
    // = 4.5 gives 4.
    port.EdgeBox(1, 1, 2, 2, &l, &t, &r, &b);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 4);
    port.ExtentBox(1, 1, 2, 2, &l, &t, &r, &b);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(r, 4);
}

TEST_F(GraphicsTest, ClippingIsSavedRestoredAndReportedUnclipped) {
    Canvas canvas(20, 20);
    GraphicsPort port(canvas.dc);
    RegionShape region;
    // A context without a clip region is reported as the widest 16-bit box, from -32768 with a
    // size of 65535, not as an empty one.
    port.GetClipRegion(&region);
    EXPECT_EQ(region.x, -32768);
    EXPECT_EQ(region.y, -32768);
    EXPECT_EQ(region.width, 65535);
    EXPECT_EQ(region.height, 65535);
    // Saving must remember that there was no clip at all. GetClipRgn returns 0 for a context
    // without one, so a restore that selected a huge rectangle instead would fail the check below.
    port.SaveClip(false);
    port.SetClipRectShape(RectShape(2, 2, 5, 5), false);
    port.RestoreClip();
    // GetClipRgn copies into a region that must already exist, hence the empty one made here.
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(canvas.dc, probe), 0);
    // Nothing lands outside the clip.
    port.SetClipRectShape(RectShape(2, 2, 5, 5), false);
    port.SetFillColor(10);
    port.PaintRect(0, 0, 19, 19);
    // Compares in both directions: the clip covers x and y from 2 to 6, every pixel there must be
    // black and every other pixel must not.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(canvas.At(x, y) == 0, x >= 2 && x < 7 && y >= 2 && y < 7);
    port.SaveClip(true); // excluded: nothing reaches the context
    port.PaintRect(0, 0, 19, 19);
    port.RestoreClip();
    EXPECT_EQ(canvas.At(10, 10), 0xFFFFFFu);
    DeleteObject(probe);
}

TEST_F(GraphicsTest, AttachAndReleaseGiveTheContextBackAsItWas) {
    Canvas canvas(4, 4);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    SelectObject(canvas.dc, pen);
    ::win32::SetTextColor(canvas.dc, RGB(9, 9, 9));
    SetBkColor(canvas.dc, RGB(7, 7, 7));
    // The brush is only noted, not replaced, so the check after the release compares with whatever
    // the context came with.
    HGDIOBJ brush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
    {
        GraphicsPort port(canvas.dc);
        port.SetPenRGB(0x0000FF);
        port.DrawLine(0, 0, 3, 0);
        port.PaintRect(0, 1, 2, 2);
        // Shows that the port had really put its own pen in; without this, the checks after the
        // release would pass for a port that never touched the context.
        EXPECT_NE(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
        port.ReleaseDC();
    }
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), pen);
    EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), brush);
    EXPECT_EQ(GetTextColor(canvas.dc), RGB(9, 9, 9));
    EXPECT_EQ(GetBkColor(canvas.dc), RGB(7, 7, 7));
    // GDI does not delete a pen that is still selected, so a stock pen takes its place first.
    SelectObject(canvas.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
}

// Panes offset the origin when they prepare a port and leave it to the
// release: attaching again starts from the corner with nothing stacked,
// however often a window's port is prepared.
TEST_F(GraphicsTest, AttachingAgainStartsTheOriginAfreshWithNothingStacked) {
    Canvas canvas(20, 20);
    GraphicsPort port(canvas.dc);
    // Two offsets a round are left on the stack on purpose. If they survived the release, 50
    // rounds would leave 100 entries and an origin of (200, 250).
    for (int round = 0; round < 50; ++round) {
        port.OffsetOrigin(3, 4);
        port.OffsetOrigin(1, 1);
        port.ReleaseDC();
        port.AttachDC(canvas.dc);
    }
    EXPECT_EQ(port.originStack.GetCount(), 0);
    // Starting from -1 makes sure that the zeros are written by GetOrigin.
    int32_t x = -1, y = -1;
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // What is pushed now still comes off in order.
    port.OffsetOrigin(2, 5);
    port.SetFillRGB(0x000000);
    port.PaintRect(0, 0, 1, 1);
    EXPECT_EQ(canvas.At(2, 5) & 0xFFFFFF, 0u);
    port.RestoreOrigin();
    // One restore more than there were offsets: on an empty stack the call leaves the origin at 0.
    port.RestoreOrigin();
    port.GetOrigin(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    port.ReleaseDC();
}

TEST_F(GraphicsTest, PensAndBrushesAreMadeOnceForUnchangedState) {
    Canvas canvas(40, 40);
    HDC palette = CreateCompatibleDC(nullptr);
    // Colours set on a palette device are stored with 2 in the top byte, the PALETTERGB form.
    // SetPenRGB and GetPenColor show that byte, while GetFillRGB leaves it out.
    SetDCPaletteDevice(palette, true);
    {
        GraphicsPort port(palette);
        EXPECT_EQ(port.SetPenRGB(0x123456), 0x02123456u);
        EXPECT_EQ(port.GetPenColor(), 0x02123456u);
        port.SetFillRGB(0x654321);
        EXPECT_EQ(port.GetFillRGB(), 0x654321u);
    }
    DeleteDC(palette);
    ShutdownGraphics(); // forgets the palette device
    InitGraphics();
    GraphicsPort port(canvas.dc);
    // Counted after the port is attached, so that the difference holds just what drawing makes.
    int before = GdiLiveObjectCount();
    // Only the position changes from pass to pass. Pen and brush depend on the colour, width,
    // pattern and mode, so the first pass makes them and the rest use them again.
    for (int i = 0; i < 10000; ++i) {
        port.DrawRect(i % 30, 1, 8, 8);
    }
    EXPECT_EQ(GdiLiveObjectCount(), before + 2); // one pen, one brush
    // Width 1 at drawing scale 2: a geometric pen 2 wide with round ends.
    port.PushScale(2, 2);
    port.SetPenWidth(1);
    port.PreparePen(false);
    EXTLOGPEN made{};
    ASSERT_TRUE(GetObjectA(GetCurrentObject(canvas.dc, OBJ_PEN), sizeof made, &made));
    EXPECT_EQ(made.elpWidth, 2u);
    // 0x12000 is PS_GEOMETRIC with PS_JOIN_MITER; round ends are the value 0 and add no bit.
    EXPECT_EQ(made.elpPenStyle, 0x12000u);
    port.PopScale();
    // Again 2 device pixels wide, but now from a pen width of 2 at scale 1. The ends are flat this
    // time, PS_ENDCAP_FLAT adding 0x200.
    port.SetPenWidth(2);
    port.PreparePen(false);
    GetObjectA(GetCurrentObject(canvas.dc, OBJ_PEN), sizeof made, &made);
    EXPECT_EQ(made.elpPenStyle, 0x12200u);
    // A patterned pen on this class of system is a pattern pen.
    port.SetPenPattern(8);
    port.PreparePen(false);
    GetObjectA(GetCurrentObject(canvas.dc, OBJ_PEN), sizeof made, &made);
    EXPECT_EQ(made.elpBrushStyle, UINT(BS_PATTERN));
    EXPECT_EQ(port.penUsesPixels, 0);
    // Pen mode 3 has no raster mode: the one set stays.
    port.SetPenMode(2);
    port.PreparePen(false);
    EXPECT_EQ(GetROP2(canvas.dc), R2_NOTXORPEN);
    port.SetPenMode(3);
    port.PreparePen(false);
    EXPECT_EQ(GetROP2(canvas.dc), R2_NOTXORPEN);
    // The grey pattern is the stock grey brush on a device-scaled port, a
    // pattern brush on the screen.
    port.SetFillPattern(3);
    port.PrepareBrush(false);
    LOGBRUSH brush{};
    GetObjectA(GetCurrentObject(canvas.dc, OBJ_BRUSH), sizeof brush, &brush);
    EXPECT_EQ(brush.lbStyle, UINT(BS_PATTERN));
    {
        // A second port on the same context, in a block of its own so that it lets go before the
        // outer port is used or destroyed. Stock objects have one handle each, so comparing
        // handles is enough.
        BasicPort page(canvas.dc, 3.125, 3.125);
        page.SetFillPattern(3);
        page.PrepareBrush(false);
        EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), GetStockObject(GRAY_BRUSH));
    }
}

TEST_F(GraphicsTest, PensAndBrushesComeBackForTheirColoursAndGoWithThePort) {
    Canvas canvas(40, 10);
    // Counted before the port exists, since the last check wants everything gone once the port is
    // destroyed.
    int before = GdiLiveObjectCount();
    {
        GraphicsPort port(canvas.dc);
        // Three colours over and over: one pen each, one brush each, and a
        // colour coming back selects the object it had the first time.
        const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
        HGDIOBJ firstBrush = nullptr, firstPen = nullptr;
        for (int i = 0; i < 30; ++i) {
            port.SetFillRGB(colours[i % 3]);
            port.SetPenRGB(colours[i % 3]);
            // Each colour has its own column, at x = 0, 10 and 20 and 8 wide, so the pixels can be
            // read separately afterwards.
            port.DrawRect(i % 3 * 10, 0, 8, 8);
            if (i == 0) {
                firstBrush = GetCurrentObject(canvas.dc, OBJ_BRUSH);
                firstPen = GetCurrentObject(canvas.dc, OBJ_PEN);
            }
            // Passes 0, 3, 6 and so on use the first colour again and must find the very handles
            // noted in pass 0, not new objects that look the same.
            if (i % 3 == 0) {
                EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_BRUSH), firstBrush);
                EXPECT_EQ(GetCurrentObject(canvas.dc, OBJ_PEN), firstPen);
            }
        }
        // Three colours with one pen and one brush each make 6 objects, however many passes ran.
        EXPECT_EQ(GdiLiveObjectCount(), before + 6);
        // The pixels are each colour's.
        EXPECT_EQ(canvas.At(3, 3), 0xFF0000u); // COLORREF 0x0000FF is red
        EXPECT_EQ(canvas.At(13, 3), 0x00FF00u);
        EXPECT_EQ(canvas.At(23, 3), 0x0000FFu);
        // Hundreds of colours keep a bounded number of objects.
        for (uint32_t c = 0; c < 500; ++c) {
            port.SetFillRGB(c * 0x010203);
            port.PaintRect(30, 0, 8, 8);
        }
        // The bound takes in the six objects above. With 500 colours asked for, it can hold only
        // if older brushes are deleted along the way.
        EXPECT_LT(GdiLiveObjectCount(), before + 64);
        // Released from its context, the port's objects stay for its next use.
        port.ReleaseDC();
        EXPECT_GT(GdiLiveObjectCount(), before);
    }
    EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST_F(GraphicsTest, AreasLandWhereTheRuleSaysAndCallsAreRecorded) {
    Canvas canvas(30, 30);
    GraphicsPort port(canvas.dc);
    port.OffsetOrigin(5, 5);
    SetDrawingRecording(true);
    ClearDrawingLog();
    port.PaintRect(0, 0, 10, 10);
    ASSERT_FALSE(DrawingLog().empty());
    // The corner passed is 5 + 10 + 1 = 16, yet the last black pixel is 14: GDI leaves out the
    // right and bottom edges of a rectangle, and one pixel more when no pen draws the border.
    EXPECT_EQ(DrawingLog().back(), "Rectangle 5 5 16 16");
    EXPECT_EQ(canvas.At(5, 5), 0u);
    EXPECT_EQ(canvas.At(14, 14), 0u);
    EXPECT_EQ(canvas.At(15, 14), 0xFFFFFFu);
    // Lines: width 2 ends one further, width 1 does not; a diagonal moves x.
    ClearDrawingLog();
    // From here on coordinates are the canvas's own again, so the recorded ends can be read
    // straight from the arguments.
    port.RestoreOrigin();
    port.DrawLine(0, 20, 10, 20);
    EXPECT_EQ(DrawingLog().back(), "LineTo 10 20");
    port.SetPenWidth(2);
    port.DrawLine(0, 20, 10, 20);
    EXPECT_EQ(DrawingLog().back(), "LineTo 11 20");
    port.DrawLine(0, 20, 10, 23);
    EXPECT_EQ(DrawingLog().back(), "LineTo 11 23");
    port.SetPenWidth(1);
    ClearDrawingLog();
    // Pairs of steps, each relative to the last point: (5, 0), (0, 5), (0, 0), (3, 3). The empty
    // step ends the line, so the log has no fourth point at (8, 8), although the count passed is
    // 4.
    const int32_t vectors[] = {5, 0, 0, 5, 0, 0, 3, 3};
    port.DrawPolylineBy(0, 0, vectors, 4);
    EXPECT_EQ(DrawingLog(), (std::vector<std::string>{"LineTo 5 0", "LineTo 5 5"}));
    // Exclusive or twice restores.
    std::vector<uint32_t> before(canvas.bits, canvas.bits + 900);
    port.SetPenMode(2);
    port.SetFillPattern(4);
    port.PaintOval(2, 2, 20, 15);
    port.PaintOval(2, 2, 20, 15);
    EXPECT_EQ(std::vector<uint32_t>(canvas.bits, canvas.bits + 900), before);
}

TEST_F(GraphicsTest, RegionsFrameCopyAndPrinterPagesDrawNoFrames) {
    Canvas canvas(30, 30);
    GraphicsPort port(canvas.dc);
    RegionShape region(2, 2, 10, 10);
    port.SetPenWidth(2);
    // The frame lies inside the region: with a pen of 2 it takes columns 2 and 3 and leaves column
    // 4 white.
    port.FrameRegion(&region);
    EXPECT_EQ(canvas.At(2, 5), 0u);
    EXPECT_EQ(canvas.At(3, 5), 0u);
    EXPECT_EQ(canvas.At(4, 5), 0xFFFFFFu);
    HDC page = CreateDCA(nullptr, nullptr, nullptr, nullptr);
    {
        BasicPort printed(page, 3.125, 3.125);
        printed.FrameRegion(&region);
    }
    const Surface& sheet = *GetDCSurface(page);
    for (int y = 70; y < 120; ++y)
        for (int x = 70; x < 120; ++x)
            ASSERT_EQ(sheet.At(x, y), 0xFFFFFFu);
    DeleteDC(page);
    // CopyPixels: mode 9 ands, equal sizes blit, others stretch.
    Canvas target(30, 30);
    GraphicsPort destination(target.dc);
    SetDrawingRecording(true);
    ClearDrawingLog();
    port.CopyPixels(RectShape(0, 0, 10, 10), &destination, RectShape(0, 0, 10, 10), 9);
    // The log lists the target box, the source corner and then the raster operation. Only the
    // start of the line is compared, so whatever follows is free to differ.
    EXPECT_EQ(DrawingLog().back().rfind("BitBlt 0 0 10 10 0 0 " + std::to_string(SRCAND), 0), 0u);
    port.CopyPixels(RectShape(0, 0, 10, 10), &destination, RectShape(0, 0, 20, 20), 0);
    EXPECT_EQ(DrawingLog().back().rfind("StretchBlt 0 0 20 20 0 0 10 10", 0), 0u);
    // At twice the size, target pixel (5, 5) comes from source pixel (2, 2), the corner of the
    // frame.
    EXPECT_EQ(target.At(5, 5), 0u); // the frame, doubled
}

TEST_F(GraphicsTest, ADevicePortBuffersOnePaneAtATime) {
    Canvas window(40, 40);
    DevicePort port(window.dc);
    Pane pane;
    // The pane covers window pixels 10 to 29 both ways, and its buffer stands in for that part of
    // the window.
    pane.x = 10, pane.y = 10, pane.width = 20, pane.height = 20;
    port.BeginBuffering(&pane);
    ASSERT_TRUE(port.IsBuffering());
    HDC buffer = port.GetDC();
    // Beginning again while already buffering neither nests nor starts over: the same buffer
    // context stays in use.
    port.BeginBuffering(&pane);
    EXPECT_EQ(port.GetDC(), buffer);
    port.SetFillColor(10);
    port.PaintRect(10, 10, 5, 5); // window coordinates: the pane's corner
    EXPECT_EQ(window.At(10, 10), 0xFFFFFFu);
    RectShape part(10, 10, 2, 2);
    // Copies just the 2 × 2 part and leaves buffering on. Pixel (12, 12) is already painted in the
    // buffer, but lies outside the part and so is still white in the window.
    port.FlushBufferRect(&part, true);
    EXPECT_TRUE(port.IsBuffering());
    EXPECT_EQ(window.At(11, 11), 0u);
    EXPECT_EQ(window.At(12, 12), 0xFFFFFFu);
    port.PaintRect(20, 20, 3, 3);
    EXPECT_EQ(window.At(21, 21), 0xFFFFFFu);
    // Copies the rest and ends the buffering, so both (12, 12) and the later box at (20, 20) now
    // show. The window's context must be left without a clip region.
    port.FlushBuffer(false);
    EXPECT_FALSE(port.IsBuffering());
    EXPECT_EQ(window.At(12, 12), 0u);
    EXPECT_EQ(window.At(21, 21), 0u);
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(window.dc, probe), 0);
    DeleteObject(probe);
}

// What DirectPixels draws into a pane's buffer is, pixel for pixel, what
// the port's own calls draw: boxes, lines of every direction, frames and
// dots, at an offset origin and cut by a clip rectangle.
TEST_F(GraphicsTest, PixelsWrittenStraightIntoABufferAreThoseOfThePortsOwnCalls) {
    enum Kind { kPaint, kLine, kFrame, kDot };
    // What a to d mean depends on the kind: x, y, width and height for boxes and frames, two end
    // points for lines, and just x and y for dots. Every entry has its own red value, so a shape
    // drawn in the wrong place or order changes the pixels.
    struct Op {
        Kind kind;
        int32_t a, b, c, d;
        uint8_t red;
    } ops[] = {
        {kPaint, 2, 3, 10, 4, 10},   {kPaint, 40, 20, 30, 30, 20}, // the second reaches past the clip
        {kLine, 1, 30, 25, 30, 30},  {kLine, 25, 32, 1, 32, 40},    // level, both ways
        {kLine, 30, 1, 30, 25, 50},  {kLine, 32, 25, 32, 1, 60},    // upright, both ways
        {kLine, 0, 0, 17, 9, 70},    {kLine, 20, 30, 3, 2, 80},     // slanting, both ways
        {kLine, 44, 4, 44, 4, 90},   {kLine, -5, 12, 70, 12, 100},  // none, and one past the clip
        {kFrame, 1, 1, 20, 10, 110}, {kFrame, 3, 14, 1, 1, 120},    // a ring and a single pixel
        {kFrame, 6, 14, 1, 6, 130},  {kFrame, 9, 14, 6, 2, 140},    // a column and two rows
        {kFrame, 35, 15, 40, 30, 150},                               // cut by the clip
        {kDot, 5, 5, 0, 0, 160},     {kDot, 55, 36, 0, 0, 170},     // inside and outside the clip
    };
    Canvas own(90, 70), direct(90, 70);
    Pane pane;
    pane.x = 5, pane.y = 6, pane.width = 70, pane.height = 50;
    // Both windows get the same port state and the same operations. The one difference is who
    // draws: the port itself for own, DirectPixels for direct.
    for (Canvas* window : {&own, &direct}) {
        DevicePort port(window->dc);
        port.BeginBuffering(&pane);
        ASSERT_TRUE(port.IsBuffering());
        // Window coordinates: the clip cuts the pane's right and bottom.
        port.SetClipRectShape(RectShape(5, 6, 55, 35), true);
        port.OffsetOrigin(3, 2);
        // Width 1 and pattern 6 for pen and fill make the port plain enough for DirectPixels to
        // accept lines, frames and boxes alike.
        port.SetPenWidth(1);
        port.SetPenPattern(6);
        port.SetFillPattern(6);
        DirectPixels pixels(&port);
        ASSERT_TRUE(pixels.IsUsable());
        for (const Op& op : ops) {
            port.SetPenColorRGB(op.red, 0, 200);
            port.SetFillColorRGB(op.red, 100, 0);
            bool straight = window == &direct;
            uint32_t dot = RGB(op.red, 50, 50);
            switch (op.kind) {
            case kPaint:
                // The result tells whether DirectPixels did the drawing; on false the caller has
                // to use the port's own call. Each operation here is expected to be accepted, even
                // where the clip cuts it.
                if (straight) EXPECT_TRUE(pixels.PaintRect(op.a, op.b, op.c, op.d));
                else port.PaintRect(op.a, op.b, op.c, op.d);
                break;
            case kLine:
                if (straight) EXPECT_TRUE(pixels.DrawLine(op.a, op.b, op.c, op.d));
                else port.DrawLine(op.a, op.b, op.c, op.d);
                break;
            case kFrame:
                if (straight) EXPECT_TRUE(pixels.FrameRect(op.a, op.b, op.c, op.d));
                else port.FrameRect(op.a, op.b, op.c, op.d);
                break;
            case kDot:
                if (straight) EXPECT_TRUE(pixels.SetPixel(op.a, op.b, dot));
                else port.SetPixel(op.a, op.b, dot);
                break;
            }
        }
        port.RestoreOrigin();
        port.FlushBuffer(false);
    }
    // Counts differing pixels and checks once, so that a shifted shape gives one failure instead
    // of thousands.
    int wrong = 0;
    for (int y = 0; y < own.height; ++y)
        for (int x = 0; x < own.width; ++x) wrong += own.At(x, y) != direct.At(x, y);
    EXPECT_EQ(wrong, 0);
    // The box reaching past the clip was drawn up to it and no further: the
    // pane's corner, which nothing draws, shows the buffer as it began.
    uint32_t untouched = own.At(74, 55);
    EXPECT_NE(own.At(55, 30), untouched);
    EXPECT_EQ(own.At(65, 30), untouched);
    EXPECT_EQ(own.At(55, 45), untouched);
}

// Wherever the port is not plain, DirectPixels leaves the drawing to it.
TEST_F(GraphicsTest, PixelsAreNotWrittenStraightUnlessThePortIsPlain) {
    Canvas window(60, 60);
    Pane pane;
    pane.x = 0, pane.y = 0, pane.width = 40, pane.height = 40;
    {
        DevicePort port(window.dc);
        EXPECT_FALSE(DirectPixels(&port).IsUsable()) << "not buffering";
        port.BeginBuffering(&pane);
        // DirectPixels makes no GDI calls for a recorder to see, so while one listens the drawing
        // has to stay with the port.
        SetDrawingRecording(true);
        ClearDrawingLog();
        EXPECT_FALSE(DirectPixels(&port).IsUsable()) << "a recorder listening";
        // The port's own boxes in a buffer reach a listening recorder.
        port.SetFillPattern(6);
        port.PaintRect(2, 3, 4, 5);
        // Recording goes off again here, as otherwise each refusal below could come from the
        // recorder instead of the state named.
        SetDrawingRecording(false);
        ASSERT_FALSE(DrawingLog().empty());
        EXPECT_EQ(DrawingLog().back(), "Rectangle 2 3 7 9");
        ClearDrawingLog();
        port.PushScale(2, 2);
        EXPECT_FALSE(DirectPixels(&port).IsUsable()) << "scaled";
        port.PopScale();
        port.SaveClip(false);
        // Cutting a box out of the middle leaves a clip that no single rectangle describes.
        ExcludeClipRect(port.GetDC(), 10, 10, 20, 20);
        EXPECT_FALSE(DirectPixels(&port).IsUsable()) << "a clip with a hole";
        port.RestoreClip();
        // Made once and kept through all the cases below, so the pen, mode and patterns must be
        // looked up at each call, not remembered from here.
        DirectPixels pixels(&port);
        ASSERT_TRUE(pixels.IsUsable());
        // The flag lines covers DrawLine and FrameRect, which use the pen; boxes covers PaintRect,
        // which uses the fill. A wide or patterned pen stops only the first, a patterned fill only
        // the second, and a mode other than 0 stops both.
        const struct {
            const char* name;
            int16_t width, mode;
            int32_t penPattern, fillPattern;
            bool lines, boxes;
        } cases[] = {
            {"the plain pen", 1, 0, 6, 6, true, true},
            {"a wide pen", 2, 0, 6, 6, false, true},
            {"another mode", 1, 2, 6, 6, false, false},
            {"a patterned pen", 1, 0, 3, 6, false, true},
            {"a patterned fill", 1, 0, 6, 3, true, false},
        };
        for (const auto& c : cases) {
            port.SetPenWidth(c.width);
            port.SetPenMode(c.mode);
            port.SetPenPattern(c.penPattern);
            port.SetFillPattern(c.fillPattern);
            EXPECT_EQ(pixels.DrawLine(1, 1, 9, 1), c.lines) << c.name;
            EXPECT_EQ(pixels.FrameRect(1, 1, 9, 9), c.lines) << c.name;
            EXPECT_EQ(pixels.PaintRect(1, 1, 9, 9), c.boxes) << c.name;
        }
        // Back to the plain state, so that the refusals that follow are due to the boxes
        // themselves: a negative width, and a frame of no height.
        port.SetPenWidth(1);
        port.SetPenMode(0);
        port.SetFillPattern(6);
        // A box turned inside out is the port's to normalise.
        EXPECT_FALSE(pixels.PaintRect(9, 9, -4, 3));
        EXPECT_FALSE(pixels.FrameRect(9, 9, 4, 0));
        port.CancelBuffering();
    }
}

TEST_F(GraphicsTest, PanesPlaceClipsVisibilityAndCopies) {
    Canvas window(60, 40);
    BasicPort port(window.dc);
    Pane pane;
    pane.x = 10, pane.y = 5, pane.width = 20, pane.height = 10;
    pane.scrolls = true, pane.scrollX = 2, pane.scrollY = 1;

    // A region inside the pane lands at the pane's place, less its scroll.
    HRGN region = CreateRectRgn(3, 2, 8, 6);
    // The move is the pane's place less its scroll: 10 - 2 = 8 across and 5 - 1 = 4 down. The
    // region from (3, 2) to (8, 6) thus clips from (11, 6) to (16, 10).
    port.SetClipPaneRegion(&pane, region, false);
    RECT box;
    GetRgnBox(region, &box);
    EXPECT_EQ((std::array<LONG, 4>{box.left, box.top, box.right, box.bottom}),
              (std::array<LONG, 4>{3, 2, 8, 6})); // the caller's region is as it was
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetClipRgn(window.dc, clip), 1);
    GetRgnBox(clip, &box);
    EXPECT_EQ((std::array<LONG, 4>{box.left, box.top, box.right, box.bottom}),
              (std::array<LONG, 4>{11, 6, 16, 10}));
    // Scaled: moved to the scaled place, not resized.
    port.PushScale(2, 2);
    // At scale 2 the corner (11, 6) goes to (22, 12), while the region keeps its 5 × 4 size and so
    // ends at (27, 16).
    port.SetClipPaneRegion(&pane, region, false);
    GetClipRgn(window.dc, clip);
    GetRgnBox(clip, &box);
    EXPECT_EQ((std::array<LONG, 4>{box.left, box.top, box.right, box.bottom}),
              (std::array<LONG, 4>{22, 12, 27, 16}));
    port.PopScale();
    port.SetScale(1, 1);

    // Visible when the frame meets the clip.
    EXPECT_TRUE(port.IsRectVisible(&pane));
    // This clip spans x 40 to 50. The pane ends at x = 30 and misses it; moved to x = 35 it ends
    // at 55 and meets it.
    port.SetDeviceClipRect(RectShape(40, 0, 10, 10), false);
    EXPECT_FALSE(port.IsRectVisible(&pane));
    pane.x = 35;
    EXPECT_TRUE(port.IsRectVisible(&pane));
    // The clip has to go before the grow box is drawn, because its pixels lie outside it.
    SelectClipRgn(window.dc, nullptr);
    DeleteObject(clip);
    DeleteObject(region);

    // The pen position comes back in the order it went.
    port.penX = 3.5f, port.penY = 4.25f, port.textRemainder = 0.5f;
    port.SavePenPosition();
    // All three values are cleared so that the restore has to bring each of them back, fractions
    // included.
    port.penX = port.penY = port.textRemainder = 0;
    port.RestorePenPosition();
    EXPECT_EQ(port.penX, 3.5f);
    EXPECT_EQ(port.penY, 4.25f);
    EXPECT_EQ(port.textRemainder, 0.5f);

    // The grow box: a 16 × 16 square in look colour 18.
    port.DrawGrowBox(40, 20);
    uint32_t grow = window.At(40, 20);
    EXPECT_NE(grow, 0xFFFFFFu);
    EXPECT_EQ(window.At(55, 35), grow);
    EXPECT_EQ(window.At(56, 35), 0xFFFFFFu);
    EXPECT_EQ(window.At(55, 36), 0xFFFFFFu);
}

// The copy colours, as the other colours, are set by look index, by packed
// colour or by their three components, each form storing the same colour.
TEST_F(GraphicsTest, CopyColoursTakeTheirThreeForms) {
    Canvas canvas(2, 2);
    BasicPort port(canvas.dc);
    // The setter returns the colour as stored, which may carry a flag in its top byte, while the
    // getter gives only the three colour bytes. Hence the mask in the comparison.
    const uint32_t fore = port.SetCopyForeColorRGB(0x12, 0x34, 0x56);
    EXPECT_EQ(port.GetCopyForeRGB(), fore & 0xFFFFFF);
    EXPECT_EQ(port.SetCopyForeRGB(fore), fore) << "the packed form stores the same colour";
    const uint32_t back = port.SetCopyBackColorRGB(0xFE, 0x80, 0x01);
    EXPECT_EQ(port.GetCopyBackRGB(), back & 0xFFFFFF);
    EXPECT_EQ(port.SetCopyBackRGB(back), back);
    // Guards against the two colours sharing one field: setting the back colour must not have
    // overwritten the fore colour.
    EXPECT_NE(fore & 0xFFFFFF, back & 0xFFFFFF);
    EXPECT_EQ(port.SetCopyForeColorRGB(0, 0, 0) & 0xFFFFFF, 0u);
}

// Each colour splits into the bytes it was given, on a palette device too
// (whose stored colours carry the palette flag); bracketing a pattern's
// drawing changes nothing.
TEST_F(GraphicsTest, ColoursSplitIntoTheirComponents) {
    using Getter = void (GraphicsPort::*)(uint8_t*, uint8_t*, uint8_t*) const;
    using Setter = uint32_t (*)(GraphicsPort&, uint8_t, uint8_t, uint8_t);
    // The lambdas give every setter one signature, so they fit one function pointer type; the back
    // colour's result needs a cast for that. The getters fit a member pointer as they are.
    struct {
        const char* name;
        Setter set;
        Getter get;
    } cases[] = {
        {"pen", [](GraphicsPort& p, uint8_t r, uint8_t g, uint8_t b) { return p.SetPenColorRGB(r, g, b); },
         &GraphicsPort::GetPenComponents},
        {"fill", [](GraphicsPort& p, uint8_t r, uint8_t g, uint8_t b) { return p.SetFillColorRGB(r, g, b); },
         &GraphicsPort::GetFillComponents},
        {"back", [](GraphicsPort& p, uint8_t r, uint8_t g, uint8_t b) { return uint32_t(p.SetBackColorRGB(r, g, b)); },
         &GraphicsPort::GetBackComponents},
        {"text", [](GraphicsPort& p, uint8_t r, uint8_t g, uint8_t b) { return p.SetTextColorRGB(r, g, b); },
         &GraphicsPort::GetTextComponents},
    };
    Canvas canvas(2, 2);
    HDC palette = CreateCompatibleDC(nullptr);
    SetDCPaletteDevice(palette, true);
    for (HDC dc : {canvas.dc, palette}) {
        GraphicsPort port(dc);
        for (auto& c : cases) {
            // Three different bytes, so that swapped components show. Reading between
            // BeginPatternDrawing and EndPatternDrawing also shows that the bracket leaves the
            // colours as they were.
            c.set(port, 0x12, 0x9A, 0xFE);
            uint8_t r = 0, g = 0, b = 0;
            port.BeginPatternDrawing();
            (port.*c.get)(&r, &g, &b);
            port.EndPatternDrawing();
            // The bytes are compared as int, so a failure prints numbers instead of characters.
            EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0x12, 0x9A, 0xFE})) << c.name;
        }
    }
    DeleteDC(palette);
    ShutdownGraphics(); // forgets the palette device
    InitGraphics();
}

TEST_F(GraphicsTest, BitmapsCopyAndTransfersReachOnlyThePanesVisiblePart) {
    Canvas source(8, 8);
    // Each of the 64 pixels gets a value of its own, so a shifted, flipped or swapped copy cannot
    // match.
    for (int i = 0; i < 64; ++i)
        source.bits[i] = uint32_t(i * 0x030507) & 0xFFFFFF;
    BasicPort from(source.dc);
    HBITMAP original = CreateBitmap(8, 8, 1, 32, source.bits);
    HBITMAP copy = from.CopyBitmap(original);
    ASSERT_NE(copy, nullptr);
    // The original is gone before the copy is read, so the copy must have pixels of its own.
    DeleteObject(original);
    HDC probe = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(probe, copy);
    int differing = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            differing += GetPixel(probe, x, y) != ColorRefFromPixel(source.At(x, y));
    EXPECT_EQ(differing, 0);
    // The bitmap has to leave the probe context before it can be deleted, and the context gets
    // back the bitmap it was made with.
    SelectObject(probe, old);
    DeleteDC(probe);
    DeleteObject(copy);
    EXPECT_EQ(from.CopyBitmap(nullptr), nullptr);

    GrafPort window{};
    // A Rect lists top, left, bottom, right: this one is 40 wide and 30 high, matching the surface
    // attached next.
    window.portRect = Rect{0, 0, 30, 40};
    AttachPortSurface(&window, 40, 30);
    Surface* surface = TbxPortSurface(&window);
    GrafPtr kept;
    // The current port is noted so that the copy can be shown to put it back.
    TbxGetPort(&kept);
    // A pane that names its window without a window view above it.
    struct WindowedPane : Pane {
        GrafPort* own = nullptr;
        GrafPort* GetWindow() override { return own; }
    } pane;
    pane.x = 10, pane.y = 10, pane.width = 6, pane.height = 6, pane.own = &window;
    // The 8 × 8 source is larger than the 6 × 6 pane. Source pixel (5, 5) lands on (15, 15), the
    // pane's last; pixel (6, 6) would land on (16, 16) and is cut off.
    from.CopyBitsToPane(RectShape(0, 0, 8, 8), &pane, RectShape(0, 0, 8, 8), 0);
    // Only the pane's 6 × 6 frame took the pixels; the port is as it was.
    EXPECT_EQ(surface->At(10, 10), source.At(0, 0));
    EXPECT_EQ(surface->At(15, 15), source.At(5, 5));
    EXPECT_EQ(surface->At(16, 16), 0xFFFFFFu);
    GrafPtr now;
    TbxGetPort(&now);
    EXPECT_EQ(now, kept);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(TbxGetPortHDC(&window), clip), 0);
    DeleteObject(clip);
    // A pane with nothing visible takes nothing.
    pane.width = 0;
    pane.x = 20;
    from.CopyBitsToPane(RectShape(0, 0, 8, 8), &pane, RectShape(0, 0, 8, 8), 0);
    EXPECT_EQ(surface->At(20, 10), 0xFFFFFFu);
    DetachPortSurface(&window);
}

// The pixels of a bitmap (0x00RRGGBB), read through a memory context.
std::vector<uint32_t> BitmapPixels(HBITMAP bitmap, int width, int height) {
    // The bitmap stays the caller's: it is selected only while it is read and taken out again, so
    // the caller can delete it afterwards. Pixels come back row by row from the top.
    HDC probe = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(probe, bitmap);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(PixelFromColorRef(GetPixel(probe, x, y)));
    SelectObject(probe, old);
    DeleteDC(probe);
    return pixels;
}

TEST_F(GraphicsTest, ToolboxBitAndPixelMapsBecomeBitmapsOfTheirPixels) {
    // One bit: the toolbox's 1 is black; rows of 2 bytes, the flag bit left out.
    uint8_t mono[2 * 3] = {0xC0, 0x40, 0x00, 0x00, 0xFF, 0xC0};
    BitMap record{reinterpret_cast<Ptr>(mono), int16_t(0x8002), Rect{0, 0, 3, 10}};
    HBITMAP bitmap = GraphicsPort::BuildMonoBitmap(record);
    ASSERT_NE(bitmap, nullptr);
    std::vector<uint32_t> got = BitmapPixels(bitmap, 10, 3);
    DeleteObject(bitmap);
    std::string rows;
    for (uint32_t p : got)
        rows += p == 0 ? 'x' : '.';
    EXPECT_EQ(rows, "xx.......x"
                    ".........."
                    "xxxxxxxxxx");

    Canvas canvas(4, 4);
    BasicPort port(canvas.dc);
    // Indexed pixels through the colour table (entry 0 white unless given).
    Handle table = TbxNewHandleClear(8 + 2 * 8);
    int16_t last = 1;
    std::memcpy(TbxDeref(table) + 6, &last, 2);
    // Each entry is a pixel value and then red, green and blue as 16-bit words whose high byte
    // counts: value 1 is red and value 3 is 0x0080FF. Values 0 and 2 have no entry and come out
    // white and black.
    const uint16_t specs[2][4] = {{1, 0xFF00, 0, 0}, {3, 0, 0x8000, 0xFF00}};
    std::memcpy(TbxDeref(table) + 8, specs, sizeof specs);
    struct Case {
        const char* what;
        int16_t pixelType, pixelSize, cmpCount, cmpSize, rowBytes, packType;
        std::vector<uint8_t> data;
        std::vector<uint32_t> expected; // 4 × 2 pixels
    };
    const uint32_t red = 0xFF0000, teal = 0x0080FF, white = 0xFFFFFF;
    // Two rows traced: at 2 bits, 0x1C is 00 01 11 00, so the pixels are 0, 1, 3, 0: white, red,
    // teal, white. In the packed row, 0xFD is -3 and repeats the next byte four times, 0x03 copies
    // four bytes as they are; so reds 11, greens 1 to 4 and blues 22 make 0x110122 to 0x110422.
    std::vector<Case> cases = {
        {"2-bit indexed",
         0,
         2,
         1,
         2,
         2,
         0,
         {0x1C, 0, 0x40, 0},
         {white, red, teal, white, red, white, white, white}},
        {"8-bit indexed",
         0,
         8,
         1,
         8,
         8,
         0,
         {1, 3, 0, 2, 0, 0, 0, 0, 3, 3, 1, 1, 0, 0, 0, 0},
         {red, teal, white, 0, teal, teal, red, red}},
        {"16-bit direct",
         16,
         16,
         3,
         5,
         8,
         1,
         {0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
         {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0, 0, 0}},
        {"32-bit direct",
         16,
         32,
         3,
         8,
         16,
         1,
         {0, 1,  2,  3,  0, 4,  5,  6,  0, 7,  8,  9,  0, 10, 11, 12,
          0, 13, 14, 15, 0, 16, 17, 18, 0, 19, 20, 21, 0, 22, 23, 24},
         {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112, 0x131415, 0x161718}},
        {"32-bit packed by planes",
         16,
         32,
         3,
         8,
         16,
         4,
         // each row: a run of four reds, a literal of four greens, a run of four blues
         {0xFD, 0x11, 0x03, 1, 2, 3, 4, 0xFD, 0x22, 0xFD, 0x33, 0xFD, 0x44, 0xFD, 0x55},
         {0x110122, 0x110222, 0x110322, 0x110422, 0x334455, 0x334455, 0x334455, 0x334455}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = c.data;
        // The packed case has fewer bytes than rowBytes × 2. The zeros make up the size the map
        // claims and a little more, so reading by rowBytes stays inside the buffer.
        data.resize(size_t(c.rowBytes) * 2 + 16, 0);
        PixMap map{};
        map.baseAddr = reinterpret_cast<Ptr>(data.data());
        // The top bit of rowBytes marks a pixel map, as opposed to a bit map, and is not part of
        // the length.
        map.rowBytes = int16_t(0x8000 | c.rowBytes);
        map.bounds = Rect{0, 0, 2, 4};
        map.pixelType = c.pixelType, map.pixelSize = c.pixelSize;
        map.cmpCount = c.cmpCount, map.cmpSize = c.cmpSize, map.packType = c.packType;
        map.pmTable = table;
        HBITMAP made = port.BuildDibFromPixMap(map);
        ASSERT_NE(made, nullptr) << c.what;
        EXPECT_EQ(BitmapPixels(made, 4, 2), c.expected) << c.what;
        DeleteObject(made);
    }
    // Everything else is zero, so pixelType says indexed while cmpCount says 3. That contradiction
    // must give no bitmap at all.
    PixMap odd{};
    odd.baseAddr = reinterpret_cast<Ptr>(mono);
    odd.bounds = Rect{0, 0, 1, 1};
    odd.cmpCount = 3;
    EXPECT_EQ(port.BuildDibFromPixMap(odd), nullptr); // indexed needs one component
    TbxDisposeHandle(table);
}

// An independent reader of the PICT data a section port writes: the frame,
// then the one pixel opcode, decoded to 0x00RRGGBB pixels.
std::vector<uint32_t> ReadPict(Handle data, int* width, int* height) {
    const uint8_t* p = TbxDeref(data);
    int32_t size = TbxGetHandleSize(data);
    // Two byte orders meet in this data: words from the opcode on have the high byte first, but
    // the frame at offsets 6 to 9 is read low byte first.
    auto word = [&](int at) { return int(p[at] << 8 | p[at + 1]); };
    *height = int16_t(p[6] | p[7] << 8);
    *width = int16_t(p[8] | p[9] << 8);
    std::vector<uint32_t> pixels;
    int at = 52;
    // A picture that ends at once holds no pixels; width and height are already set for the
    // caller.
    if (word(at) == 0x00FF) return pixels;
    int opcode = word(at);
    // Undoes the run-length packing of one row. A byte count comes first, two bytes long when wide
    // is set. A negative code c repeats the next byte 1 - c times, so -3 gives four; any other
    // code copies the c + 1 bytes after it. The row must unpack to exactly the length asked for.
    auto unpack = [&](int length, std::vector<uint8_t>& out, bool wide) {
        int n = wide ? word(at) : p[at];
        at += wide ? 2 : 1;
        int end = at + n;
        out.clear();
        while (at < end) {
            int8_t c = int8_t(p[at++]);
            if (c < 0) {
                out.insert(out.end(), size_t(1 - c), p[at++]);
            } else {
                out.insert(out.end(), p + at, p + at + c + 1);
                at += c + 1;
            }
        }
        EXPECT_EQ(int(out.size()), length);
    };
    // This opcode carries either a bit map or an indexed pixel map, told apart by the top bit of
    // rowBytes. A bit map has no colour table, so the default table serves: 0 white, 1 black.
    if (opcode == 0x0098) {
        bool pixmap = word(54) & 0x8000;
        int rowBytes = word(54) & 0x3FFF, h = word(60) - word(56), w = word(62) - word(58);
        int depth = 1;
        std::vector<uint32_t> table = {0xFFFFFF, 0};
        at = 64;
        if (pixmap) {
            depth = word(82);
            int count = word(106) + 1;
            table.assign(size_t(count), 0);
            for (int i = 0; i < count; ++i) {
                int e = 108 + 8 * i;
                // An entry is stored under its own pixel value, not its position. Its three colour
                // words are 16 bits wide, and their high bytes are kept.
                table[size_t(word(e))] = uint32_t(word(e + 2) >> 8) << 16 |
                                         uint32_t(word(e + 4) >> 8) << 8 |
                                         uint32_t(word(e + 6) >> 8);
            }
            at = 108 + 8 * count;
        }
        // Passes over the source box, the target box and the transfer mode: 8 + 8 + 2 bytes.
        at += 18;
        std::vector<uint8_t> row;
        for (int y = 0; y < h; ++y) {
            // Rows shorter than 8 bytes are stored plain. Longer ones are packed, and above 250
            // bytes their count takes two bytes, as with 300 pixels at 8 bits.
            if (rowBytes > 7)
                unpack(rowBytes, row, rowBytes > 250);
            else
                row.assign(p + at, p + at + rowBytes), at += rowBytes;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits. At depth 2 there are four to a
                // byte, so x = 5 is in byte 1 with a shift of 8 - 2 × 2 = 4.
                int per = 8 / depth, shift = 8 - depth * (x % per + 1);
                pixels.push_back(table[size_t(row[size_t(x / per)] >> shift & ((1 << depth) - 1))]);
            }
        }
    } else if (opcode == 0x009A) {
        // Direct pixels: the same fields lie four bytes further on than in the indexed opcode, and
        // there is no colour table.
        int h = word(64) - word(60), w = word(66) - word(62), pixelSize = word(86);
        at = 122;
        std::vector<uint8_t> row;
        for (int y = 0; y < h; ++y) {
            if (pixelSize == 16) {
                for (int x = 0; x < w; ++x, at += 2) {
                    uint32_t v = uint32_t(word(at)), r = v >> 10 & 31, g = v >> 5 & 31, b = v & 31;
                    // Five bits become eight by repeating the top three at the bottom, so 31 gives
                    // 255 and 0 stays 0. These rows are not packed.
                    pixels.push_back((r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 |
                                     (b << 3 | b >> 2));
                }
                continue;
            }
            // A row holds all its reds, then all its greens, then all its blues, w bytes each.
            // Whether the count is wide goes by 4 bytes a pixel, not by the 3 that are stored.
            unpack(3 * w, row, 4 * w >= 251);
            for (int x = 0; x < w; ++x)
                pixels.push_back(uint32_t(row[size_t(x)]) << 16 |
                                 uint32_t(row[size_t(w + x)]) << 8 | row[size_t(2 * w + x)]);
        }
    }
    // Opcodes start at even offsets, so an odd amount of pixel data is followed by one filler
    // byte. The end opcode must then be the last two bytes of the handle.
    if (at % 2) ++at;
    EXPECT_EQ(word(at), 0x00FF);
    EXPECT_EQ(at + 2, size);
    return pixels;
}

TEST_F(GraphicsTest, AMetafilePortRecordsWhatPlaysBackToThePixelsDrawnDirectly) {
    // The frame: the box in hundredths of millimetres on the reference.
    RECT frame = MetafilePort::FrameOf(320, 240, 1280, 1024, 0, 0, 100, 50);
    EXPECT_EQ((std::array<LONG, 4>{frame.left, frame.top, frame.right, frame.bottom}),
              (std::array<LONG, 4>{0, 0, 2500, 1171}));

    // One drawing for both ports: taking a GraphicsPort reference, it makes exactly the same calls
    // on the screen and on the metafile.
    auto draw = [](GraphicsPort& port) {
        port.SetPenColorRGB(200, 0, 0);
        port.SetFillColorRGB(0, 90, 200);
        port.SetPenWidth(2);
        port.DrawRect(2, 3, 30, 20);
        port.SetFillPattern(3);
        port.PaintOval(34, 2, 40, 30);
        port.SetPenWidth(1);
        port.DrawLine(0, 45, 79, 35);
        port.SetPenMode(10); // exclusive-or
        port.PaintRect(10, 10, 40, 8);
    };
    Canvas direct(80, 48);
    {
        BasicPort port(direct.dc);
        draw(port);
    }
    // Played into a canvas 40 columns wider than the recording, so that anything reaching past its
    // box can be seen.
    Canvas played(120, 48);
    HENHMETAFILE metafile;
    {
        MetafilePort port(nullptr, 0, 0, 80, 48);
        EXPECT_TRUE(port.IsMetafilePort());
        EXPECT_EQ(port.recording, 1);
        draw(port);
        // Nothing lands outside the box recorded.
        port.PaintRect(80, 0, 40, 48);
        // Closing ends the recording and hands the metafile to the caller, who deletes it below. A
        // second close has nothing left to give and returns null.
        metafile = port.CloseMetafile();
        EXPECT_EQ(port.recording, 0);
        EXPECT_EQ(port.CloseMetafile(), nullptr);
    }
    ASSERT_NE(metafile, nullptr);
    ENHMETAHEADER header;
    GetEnhMetaFileHeader(metafile, sizeof header, &header);
    // With no buffer the call only reports the size; the second call fills the vector.
    // offDescription is a byte offset into those bits.
    std::vector<uint8_t> bits(GetEnhMetaFileBits(metafile, 0, nullptr));
    GetEnhMetaFileBits(metafile, UINT(bits.size()), bits.data());
    EXPECT_EQ(bits[header.offDescription], 'Q');
    // The same size as the recorded box, so playback does not stretch and the pixels can be
    // compared one to one.
    RECT rect{0, 0, 80, 48};
    EXPECT_TRUE(PlayEnhMetaFile(played.dc, metafile, &rect));
    int differing = 0, outside = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 120; ++x)
            if (x < 80)
                differing += (direct.At(x, y) & 0xFFFFFF) != (played.At(x, y) & 0xFFFFFF);
            else
                outside += (played.At(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(outside, 0);
    DeleteEnhMetaFile(metafile);

    // A port dropped while recording deletes its metafile.
    { MetafilePort dropped(nullptr, 5, 5, 10, 10); }
}

TEST_F(GraphicsTest, SectionsOfEveryDepthEncodeToPictThatDecodesToTheirPixels) {
    {
        // An odd width and no height: the port reports the width asked for, but the section behind
        // it is 8 pixels wide and 1 high. The picture keeps both, the frame saying 5 by 0 and the
        // pixel bounds 8 by 1.
        DibSectionPort narrow(5, 0, 8);
        EXPECT_EQ(narrow.GetWidth(), 5);
        BITMAP description{};
        GetObjectA(narrow.dibSection, sizeof description, &description);
        EXPECT_EQ(description.bmWidth, 8);
        EXPECT_EQ(description.bmHeight, 1);
        Handle data = narrow.MakePictData();
        ASSERT_NE(data, Handle(0));
        const uint8_t* p = TbxDeref(data);
        EXPECT_EQ(p[8] | p[9] << 8, 5);   // frame right
        EXPECT_EQ(p[6] | p[7] << 8, 0);   // frame bottom
        EXPECT_EQ(p[60] << 8 | p[61], 1); // pixel bounds bottom
        EXPECT_EQ(p[62] << 8 | p[63], 8); // and right
        TbxDisposeHandle(data);
    }
    // 300 pixels a row make short and long packed rows among these depths, so both sizes of byte
    // count are met.
    for (int16_t depth : {1, 2, 4, 8, 16, 24, 32}) {
        DibSectionPort port(300, 3, depth);
        port.SetFillColor(0); // a section's bits start at zero
        port.PaintRect(0, 0, 300, 3);
        port.SetFillColor(10);
        port.PaintRect(3, 0, 150, 2);
        port.SetFillColor(0);
        port.PaintRect(200, 1, 20, 2);
        // One bit a pixel has no red to offer, so the red box is left out there.
        if (depth > 1) {
            port.SetFillRGB(0x0000FF); // red
            port.PaintRect(250, 0, 10, 3);
        }
        Handle data = port.MakePictData();
        ASSERT_NE(data, Handle(0)) << depth;
        int w = 0, h = 0;
        std::vector<uint32_t> pixels = ReadPict(data, &w, &h);
        EXPECT_EQ(w, 300);
        // Checked with ASSERT because the lines after it index into the vector, as y × 300 + x.
        ASSERT_EQ(pixels.size(), size_t(300 * 3)) << depth;
        EXPECT_EQ(pixels[0], 0xFFFFFFu) << depth;
        EXPECT_EQ(pixels[3], 0u) << depth;
        // The last black pixel of row 1, since the box runs from x = 3 for 150 pixels. Row 2 lies
        // below the box and must be white.
        EXPECT_EQ(pixels[300 + 152], 0u) << depth;
        EXPECT_EQ(pixels[2 * 300 + 10], 0xFFFFFFu) << depth;
        if (depth >= 8) {
            // At 16 bits a component keeps only five bits, so just the top five of each are
            // compared.
            EXPECT_EQ(pixels[300 + 255] & 0xF8F8F8, 0xF80000u) << depth;
        }
        TbxDisposeHandle(data);
    }
}

TEST_F(GraphicsTest, ShapesKeepTheirBoxesAndRegionsCombine) {
    // A negative width is turned round, so a RectShape is left with a width of 5.
    EXPECT_EQ(RectShape(10, 10, -5, 3).width, 5);
    RectShape square(0, 0, 10, 10);
    EXPECT_TRUE(square.ContainsPoint(0, 0));
    // The right and bottom edges are outside: a square of 10 holds 0 to 9. Intersects is looser,
    // and boxes that merely meet at a corner count.
    EXPECT_FALSE(square.ContainsPoint(10, 5));
    RectShape touching(10, 10, 5, 5);
    EXPECT_TRUE(square.Intersects(&touching));
    RectShape apart = square;
    apart.IntersectWith(RectShape(20, 20, 5, 5));
    EXPECT_TRUE(apart.IsEmpty());
    EXPECT_EQ(apart.x, 0);
    RectShape both = square;
    both.UnionWith(RectShape(20, 20, 5, 5));
    // The union is the box around both: it runs from 0 to 20 + 5.
    EXPECT_EQ(both.width, 25);
    ArcShape arc(0, 0, 10, 10, -90, 90);
    // -90 is first brought to 270, and the factor is pi / 360, so the stored angle is half the
    // radian measure.
    EXPECT_DOUBLE_EQ(arc.startAngle, 270 * M_PI / 360);
    // Region operations against the other shapes.
    RegionShape region(0, 0, 20, 20);
    // The oval touches the middle of each side of the square, so taking it away leaves only the
    // four corners.
    region.SubtractOval(RectShape(0, 0, 20, 20));
    EXPECT_TRUE(region.ContainsPoint(0, 0));
    EXPECT_FALSE(region.ContainsPoint(10, 10));
    region.UnionRoundRect(RoundRectShape(30, 0, 10, 10, 4, 4));
    EXPECT_EQ(region.width, 40);
    PolygonShape triangle;
    triangle.AddPoint(0, 0);
    triangle.AddPoint(10, 0);
    triangle.AddPoint(10, 10);
    region.IntersectPolygon(triangle);
    // (2, 1) is in the upper left corner left by the oval and also inside the triangle. The round
    // rectangle lies to the right of the triangle and is gone.
    EXPECT_TRUE(region.ContainsPoint(2, 1));
    EXPECT_FALSE(region.ContainsPoint(30, 1));
    // The handle form imports to the same bands; a short handle is ignored.
    Handle exported = region.ExportData();
    ASSERT_NE(exported, Handle(0));
    RegionShape imported;
    imported.ImportData(exported);
    EXPECT_TRUE(EqualRgn(imported.region, region.region));
    EXPECT_EQ(imported.width, region.width);
    // Four bytes short, the data no longer matches what it claims to hold. The import must leave
    // the shape empty and make no GDI object; refused is made before the count so that its own
    // objects do not matter.
    TbxSetHandleSize(exported, TbxGetHandleSize(exported) - 4);
    RegionShape refused;
    int before = GdiLiveObjectCount();
    refused.ImportData(exported);
    EXPECT_EQ(GdiLiveObjectCount(), before);
    EXPECT_TRUE(refused.IsEmptyBox());
    TbxDisposeHandle(exported);
}

TEST_F(GraphicsTest, PolygonsRoundTripThroughTheirStreamForm) {
    PolygonShape polygon;
    polygon.AddPoint(0, 0);
    polygon.AddPoint(10, 0);
    polygon.AddPoint(10, 10);
    Handle h = 0;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(1, 2);
        ASSERT_EQ(stream.OpenForWriting(), 0);
        EXPECT_EQ(polygon.WriteToStream(&stream), 0);
        stream.CloseAfterWriting(true);
    }
    // Four bytes of "POLY", a 2-byte count and three points of 8 bytes each.
    ASSERT_EQ(TbxGetHandleSize(h), 4 + 2 + 24);
    EXPECT_EQ(std::memcmp(TbxDeref(h), "POLY", 4), 0);
    PolygonShape back;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(1, 2);
        ASSERT_EQ(stream.OpenForReading(), 0);
        EXPECT_EQ(back.ReadFromStream(&stream), 0);
        stream.Close();
    }
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetPoint(2).x, 10);
    EXPECT_EQ(back.width, 10);
    EXPECT_EQ(back.height, 10);
    // Resizing moves the points, not just the box: from 10 to 20 doubles every coordinate, and
    // those at 0 stay there.
    back.SetSize(20, 20);
    EXPECT_EQ(back.GetPoint(2).x, 20);
    EXPECT_EQ(back.GetPoint(1).x, 20);
    EXPECT_EQ(back.GetPoint(1).y, 0);
    TbxDisposeHandle(h);
}

TEST_F(GraphicsTest, TheCursorManagerHoldsOneCursor) {
    CursorManager cursors;
    EXPECT_EQ(cursors.GetCursorId(), 4);
    cursors.SetCursor(-1);
    // The id changes to -1, but the cursor on the screen does not have to follow.
    EXPECT_EQ(cursors.GetCursorId(), -1);
    EXPECT_FALSE(TbxCurrentCursor().arrow); // still the watch
    cursors.SetCursor(0);
    EXPECT_TRUE(TbxCurrentCursor().arrow);
    EXPECT_EQ(cursors.GetCursorHandle(), Handle(0));
    cursors.SetCursor(128); // no application file here: the arrow
    EXPECT_TRUE(TbxCurrentCursor().arrow);
    // Some kinds are their own cursor id, while others map to a resource: 6 becomes 9005.
    // ToggleCursor then goes from 9005 to its partner 9006.
    EXPECT_EQ(CursorManager::CursorIdForKind(10), 10);
    EXPECT_EQ(CursorManager::CursorIdForKind(6), 9005);
    cursors.SetCursor(9005);
    cursors.ToggleCursor();
    EXPECT_EQ(cursors.GetCursorId(), 9006);
}

} // namespace

// Declared between the two unnamed namespaces because it is defined elsewhere; inside one of them
// the name would mean a different function, local to this file. It returns 0 when the data is
// refused and something else when it is accepted.
int ShapeDataFuzzInput(const uint8_t* data, size_t size);

namespace {

// The seeds: a region's handle form, a polygon's stream form and a cursor,
// each behind its selector byte.
std::vector<std::vector<uint8_t>> ShapeSeeds() {
    // The order matters to the caller, which picks the region as seed 0 and the polygon as seed 1
    // and changes bytes at fixed offsets in them.
    std::vector<std::vector<uint8_t>> seeds;
    RegionShape region(0, 0, 30, 20);
    region.XorOval(RectShape(5, 5, 30, 20));
    Handle exported = region.ExportData();
    std::vector<uint8_t> seed = {0};
    // The bytes are copied out before the handle is disposed of.
    seed.insert(seed.end(), TbxDeref(exported), TbxDeref(exported) + TbxGetHandleSize(exported));
    seeds.push_back(seed);
    TbxDisposeHandle(exported);
    PolygonShape polygon;
    for (int i = 0; i < 6; ++i)
        polygon.AddPoint(i * 7 % 11, i * i);
    Handle h = 0;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(1, 2);
        stream.OpenForWriting();
        polygon.WriteToStream(&stream);
        stream.CloseAfterWriting(true);
    }
    seed = {1};
    seed.insert(seed.end(), TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    seeds.push_back(seed);
    TbxDisposeHandle(h);
    seed = {2};
    for (int i = 0; i < 68; ++i)
        seed.push_back(uint8_t(i * 37));
    seeds.push_back(seed);
    return seeds;
}

TEST_F(GraphicsTest, DamagedAndCutShapeDataIsRefusedOrReadsBackTheSame) {
    // A fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(11);
    int accepted = 0, refused = 0;
    for (const std::vector<uint8_t>& seed : ShapeSeeds()) {
        // Every length from the lone selector byte up to the whole seed, so the data breaks off at
        // each possible place once.
        for (size_t cut = 1; cut <= seed.size(); ++cut)
            (ShapeDataFuzzInput(seed.data(), cut) ? accepted : refused)++;
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> damaged = seed;
            DamageBytes(damaged, random);
            (ShapeDataFuzzInput(damaged.data(), damaged.size()) ? accepted : refused)++;
        }
    }
    // Counts near 2^31 and past the data.
    std::vector<uint8_t> huge = ShapeSeeds()[0];
    // Past the selector byte and four leading bytes, the region's count lies at offsets 8 to 11,
    // low byte first. Setting the lowest to 0xFF and the highest to 0x7F makes it almost 2^31.
    huge[1 + 4 + 8] = 0xFF, huge[1 + 4 + 11] = 0x7F;
    EXPECT_EQ(ShapeDataFuzzInput(huge.data(), huge.size()), 0);
    std::vector<uint8_t> many = ShapeSeeds()[1];
    // Past the selector byte and "POLY" comes the 2-byte count, high byte first: 0x7FFF claims
    // 32767 points where six follow.
    many[1 + 4] = 0x7F, many[1 + 5] = 0xFF;
    EXPECT_EQ(ShapeDataFuzzInput(many.data(), many.size()), 0);
    // Both outcomes must occur; if everything were refused, or nothing, the loops above would have
    // exercised just one path.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// Meeting and taking away rectangles gives the region the region calls
// give, whether the rectangle lies apart, around, across or inside out,
// and the box follows.
TEST_F(GraphicsTest, RegionsMeetAndLoseRectanglesAsTheRegionCallsDo) {
    // Each start is a function, not a handle, because combining changes a region: every case needs
    // fresh ones, and the caller owns what make returns.
    struct Start {
        const char* name;
        HRGN (*make)();
    } starts[] = {
        {"square", [] { return CreateRectRgn(2, 2, 12, 12); }},
        {"ring", [] {
             HRGN ring = CreateEllipticRgn(0, 0, 16, 16);
             HRGN hole = CreateRectRgn(6, 6, 10, 10);
             CombineRgn(ring, ring, hole, RGN_DIFF);
             DeleteObject(hole);
             return ring;
         }},
        {"empty", [] { return CreateRectRgn(0, 0, 0, 0); }},
    };
    // At x = 12 the rectangle only touches the square, whose last column is 11; at x = 11 it takes
    // one column. Negative sizes are inside out, (0, 12) with height -1 covering just row 11. The
    // large one goes past 16-bit coordinates, and (2, 2, 10, 10) is the square itself.
    const struct {
        int32_t x, y, w, h;
    } rects[] = {{20, 20, 5, 5}, {-5, -5, 30, 30}, {4, 4, 4, 4}, {12, 0, 3, 20}, {11, 0, 3, 20},
                 {10, 10, -6, -6}, {0, 0, 0, 9}, {-70000, -70000, 140000, 140000}, {2, 2, 10, 10}, {0, 12, 20, -1}};
    for (const Start& start : starts)
        for (int mode : {RGN_AND, RGN_DIFF})
            for (const auto& r : rects) {
                SCOPED_TRACE(testing::Message() << start.name << " mode " << mode << " rect " << r.x << "," << r.y
                                                << "," << r.w << "," << r.h);
                RegionShape shape;
                // The shape takes over this region, so only expected and operand are deleted
                // below. The fixture's object count would show a handle left behind.
                shape.SetRegion(start.make(), true);
                HRGN expected = start.make();
                HRGN operand = CreateRectRgn(r.x, r.y, r.x + r.w, r.y + r.h);
                CombineRgn(expected, expected, operand, mode);
                if (mode == RGN_AND)
                    shape.IntersectRectCoords(r.x, r.y, r.w, r.h);
                else
                    shape.SubtractRectCoords(r.x, r.y, r.w, r.h);
                // The grid reaches two pixels or more beyond the start shapes on each side, so a
                // result that grew would be noticed too.
                for (int y = -2; y < 22; ++y)
                    for (int x = -2; x < 22; ++x)
                        ASSERT_EQ(bool(PtInRegion(shape.region, x, y)), bool(PtInRegion(expected, x, y)))
                            << x << "," << y;
                RECT box{};
                GetRgnBox(expected, &box);
                // The shape keeps its box in its own fields, which have to be renewed after each
                // operation. For an empty result GetRgnBox gives all zeros, and the shape must
                // agree.
                EXPECT_EQ(shape.x, box.left);
                EXPECT_EQ(shape.y, box.top);
                EXPECT_EQ(shape.width, box.right - box.left);
                EXPECT_EQ(shape.height, box.bottom - box.top);
                DeleteObject(operand);
                DeleteObject(expected);
            }
}

} // namespace
