// Toolbox drawing on window surfaces: the toolbox calls and the GDI meet on
// one surface, transfers give the expected pixels, and what was drawn
// reaches PNG files pixel for pixel.
#include "platform/toolbox/Drawing.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/SystemInfo.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Worlds.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace win32;

namespace {

// Each test begins with a visible 80 × 60 window that is also the current port, and with a normal
// pen. The port and pen are state shared by the drawing calls, which take no window, so a test
// that opens another window or world must set the port back before it draws here again.
class ToolboxDrawingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fields run top, left, bottom, right, so the width is 130 − 50 and the height 160 −
        // 100.
        Rect bounds{100, 50, 160, 130}; // 80 × 60 content
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x04Test"), true,
                               0, InFrontOfAll(), false, 0);
        // A fatal failure in SetUp keeps the test body from running, so the tests use window_
        // without checking it.
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        TbxPenNormal();
    }
    // Runs after failed tests too. Recording and its log outlive the fixture object, so a test
    // that switched recording on would otherwise leak it into the next one.
    void TearDown() override {
        TbxResetWindows();
        SetDrawingRecording(false);
        ClearDrawingLog();
    }
    // Takes x before y, the reverse of a Rect's top and left, and returns the colour as 0xRRGGBB.
    // The surface is looked up on every call, so the answer stays right after a resize.
    uint32_t Pixel(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    // Compares whole 32-bit values, so a pixel with anything in its top byte would not be counted.
    int Count(uint32_t color) {
        int n = 0;
        for (uint32_t p : TbxPortSurface(window_)->pixels)
            n += p == color;
        return n;
    }
    WindowPtr window_ = nullptr;
};

TEST_F(ToolboxDrawingTest, AWindowOwnsAColourPortSurfaceMadeResizedAndFreedWithIt) {
    Surface* surface = TbxPortSurface(window_);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->width, 80);
    EXPECT_EQ(surface->height, 60);
    // In a colour port the top bits of this field are set, which makes it negative; that is how
    // QuickDraw tells it from an old black and white port.
    EXPECT_LT(window_->portVersion, 0);
    auto* map = TbxDerefAs<PixMap>(window_->portPixMap);
    // The pixel map points straight at the surface's own memory, so both ways of reaching the
    // pixels see the same drawing.
    EXPECT_EQ(map->baseAddr, reinterpret_cast<Ptr>(surface->pixels.data()));
    EXPECT_EQ(map->pixelSize, 32);
    // A black square in the top left corner, inside both the old 80 × 60 and the new 120 × 30
    // content, so it has to survive the resize.
    Rect r{0, 0, 10, 10};
    TbxPaintRect(&r);
    TbxSizeWindow(window_, 120, 30, false);
    EXPECT_EQ(TbxPortSurface(window_)->width, 120);
    EXPECT_EQ(Pixel(9, 9), 0u); // kept
    // Resizing can move the pixel storage, so the map's address must follow it or it would point
    // at freed memory.
    EXPECT_EQ(TbxDerefAs<PixMap>(window_->portPixMap)->baseAddr,
              reinterpret_cast<Ptr>(TbxPortSurface(window_)->pixels.data()));
    TbxDisposeWindow(window_);
    EXPECT_EQ(TbxPortSurface(window_), nullptr);
    window_ = nullptr;
}

TEST_F(ToolboxDrawingTest, ToolboxAndGdiDrawingLandOnOneSurface) {
    // Ten rows by ten columns, the 100 black pixels counted below.
    Rect r{2, 2, 12, 12}; // top, left, bottom, right
    TbxPaintRect(&r);
    HDC dc = TbxGetPortHDC(window_);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDCSurface(dc), TbxPortSurface(window_));
    // With no pen the GDI leaves out the right column and bottom row of a rectangle, so 20 to 31
    // by 2 to 13 fills 10 × 10 pixels, not 11 × 11.
    SelectObject(dc, GetStockObject(NULL_PEN));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    Rectangle(dc, 20, 2, 31, 13);
    // The brush has to leave the device context before DeleteObject, because the GDI does not
    // delete an object that is still selected.
    SelectObject(dc, old);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);
    EXPECT_EQ(Count(0), 100);
    EXPECT_EQ(Count(0xFF0000), 100);
    EXPECT_EQ(Pixel(2, 2), 0u);
    EXPECT_EQ(Pixel(20, 2), 0xFF0000u);
    // A window in front clips nothing: the surface holds the whole content.
    Rect front{90, 40, 200, 200};
    TbxNewWindow(nullptr, &front, reinterpret_cast<const uint8_t*>("\0"), true, 0, InFrontOfAll(),
                 false, 0);
    // Sets the port explicitly, so the inversion goes to the first window whatever the new one did
    // to the current port.
    TbxSetPort(window_);
    Rect all{0, 0, 60, 80};
    // The 100 black pixels turn white and the 4600 white ones black. The 100 red ones turn cyan
    // and fall in neither count.
    TbxInvertRect(&all);
    EXPECT_EQ(Count(0xFFFFFF), 100);
    EXPECT_EQ(Count(0), 80 * 60 - 200);
}

TEST_F(ToolboxDrawingTest, ShapesPensAndTheClipRegion) {
    Handle clip = TbxNewRgn();
    Rect left{0, 0, 60, 40};
    // The clip covers columns 0 to 39, so the oval across the whole window must stop at column 40,
    // its middle.
    TbxRectRgn(clip, &left);
    TbxSetClip(clip);
    Rect all{0, 0, 60, 80};
    TbxPaintOval(&all);
    for (int y = 0; y < 60; ++y)
        for (int x = 40; x < 80; ++x)
            ASSERT_EQ(Pixel(x, y), 0xFFFFFFu);
    EXPECT_EQ(Pixel(39, 30), 0u);
    // Widened to the whole surface again; under the old clip the checks at column 40 further down
    // would find nothing drawn.
    TbxRectRgn(clip, &all);
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
    TbxEraseRect(&all);
    // The pen hangs below and right; both ends are drawn.
    TbxPenSize(2, 3);
    TbxMoveTo(10, 10);
    TbxLineTo(20, 10);
    // The pen is 2 wide and 3 high and hangs from the points 10 to 20, so it covers columns 10 to
    // 21 and rows 10 to 12: 12 × 3 = 36 pixels.
    EXPECT_EQ(Count(0), 11 * 3 + 3);
    EXPECT_EQ(Pixel(21, 12), 0u);
    Point pen;
    TbxGetPen(&pen);
    // The pen rests on the end point itself, not past the extra column it drew.
    EXPECT_EQ(pen.h, 20);
    // Framing an oval with a 1-pixel pen leaves its inside alone.
    TbxPenNormal();
    TbxEraseRect(&all);
    // The middle is column 40, row 30, and the leftmost point of the outline is column 10 on row
    // 30; these are the two pixels followed from here on.
    Rect oval{10, 10, 50, 70};
    TbxFrameOval(&oval);
    EXPECT_EQ(Pixel(40, 30), 0xFFFFFFu);
    EXPECT_EQ(Pixel(10, 30), 0u);
    // The exclusive-or pen mode twice restores the pixels.
    TbxPenMode(kPatXor);
    // The black pattern inverts what lies under it: the white inside becomes black and the black
    // outline white. The whole rectangle is painted, not just the oval.
    TbxPaintRect(&oval);
    EXPECT_EQ(Pixel(40, 30), 0u);
    EXPECT_EQ(Pixel(10, 30), 0xFFFFFFu);
    TbxPaintRect(&oval);
    EXPECT_EQ(Pixel(40, 30), 0xFFFFFFu);
    EXPECT_EQ(Pixel(10, 30), 0u);
}

// A hidden pen draws no lines or frames, but the outlines still reach a
// region being gathered; the levels nest.
TEST_F(ToolboxDrawingTest, AHiddenPenDrawsNothingButStillOutlinesRegions) {
    // Two hides take the level to −2, so the single TbxShowPen below brings it to −1 and the pen
    // is still hidden for the second line.
    TbxHidePen();
    TbxHidePen();
    TbxMoveTo(10, 10);
    TbxLineTo(50, 10);
    Rect box{20, 20, 40, 40};
    TbxFrameRect(&box);
    TbxShowPen();
    TbxLineTo(50, 30);
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(TbxPenLevel(), -1);
    Point pen;
    TbxGetPen(&pen);
    EXPECT_EQ(pen.v, 30) << "the pen still moves";
    Handle region = TbxNewRgn();
    // From here to TbxCloseRgn framed shapes add to the region. The pair must leave the pen level
    // as it found it, since one more TbxShowPen is expected to reach 0.
    TbxOpenRgn();
    TbxFrameRect(&box);
    TbxCloseRgn(region);
    EXPECT_EQ(TbxDerefAs<Region>(region)->rgnBBox.top, 20);
    TbxDisposeRgn(region);
    TbxShowPen();
    EXPECT_EQ(TbxPenLevel(), 0);
    // Starts at (50, 30), where the hidden pen was left, and is the first line to reach the
    // pixels.
    TbxLineTo(50, 50);
    EXPECT_GT(Count(0), 0);
}

TEST_F(ToolboxDrawingTest, UpdatesDrawOnlyInTheRegionUpdated) {
    Rect all{0, 0, 60, 80};
    // A new window starts with its whole content waiting for an update. This empty pair uses that
    // up, so the next update covers just the part invalidated below.
    TbxBeginUpdate(window_);
    TbxEndUpdate(window_);
    Rect part{0, 0, 10, 10};
    TbxInvalRect(&part);
    TbxBeginUpdate(window_);
    // Asks for the whole content, but between begin and end the drawing is cut to the 10 × 10
    // part, hence 100 pixels.
    TbxPaintRect(&all);
    TbxEndUpdate(window_);
    EXPECT_EQ(Count(0), 100);
    // The same call after TbxEndUpdate fills all 4800 pixels, which shows that the narrowing was
    // lifted.
    TbxPaintRect(&all);
    EXPECT_EQ(Count(0), 80 * 60);
}

TEST_F(ToolboxDrawingTest, CopyBitsModesGiveTheExpectedPixels) {
    // An 8 × 1 bit map: the left four pixels ink.
    uint8_t row[2] = {0xF0, 0x00};
    // Rows of a classic bit map take an even number of bytes, so the 8 pixels use a row of 2 and
    // the second byte is padding.
    BitMap source{reinterpret_cast<Ptr>(row), 2, Rect{0, 0, 1, 8}};
    Rect from{0, 0, 1, 8};
    struct Case {
        int16_t mode;
        uint32_t before, fore, back;
        uint32_t ink, plain; // the results under ink and under 0 bits
    } cases[] = {
        {0, 0x00FF00, 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF}, // copy
        {1, 0x00FF00, 0x000000, 0xFFFFFF, 0x000000, 0x00FF00}, // or: ink lands, the rest stays
        {3, 0x00FF00, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x00FF00}, // bic: ink clears
        {36, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x0000FF,
         0x00FF00}, // transparent: the back colour skipped
    };
    for (const Case& c : cases) {
        // Green is neither the fore nor the back colour of any case, so a pixel left alone can be
        // told from one written.
        TbxPortSurface(window_)->pixels.assign(80 * 60, c.before);
        // Multiplying by 257 spreads an 8-bit part over 16 bits: 0xFF becomes 0xFFFF and 0 stays
        // 0.
        RGBColor fore{uint16_t((c.fore >> 16) * 257), uint16_t((c.fore >> 8 & 0xFF) * 257),
                      uint16_t((c.fore & 0xFF) * 257)};
        RGBColor back{uint16_t((c.back >> 16) * 257), uint16_t((c.back >> 8 & 0xFF) * 257),
                      uint16_t((c.back & 0xFF) * 257)};
        TbxRGBForeColor(&fore);
        TbxRGBBackColor(&back);
        // Same size as the source, so nothing is scaled: the ink bits land on columns 5 to 8, the
        // clear bits on 9 to 12, and column 13 is just outside.
        Rect to{5, 5, 6, 13};
        TbxCopyBits(&source, &window_->portBits, &from, &to, c.mode, 0);
        EXPECT_EQ(Pixel(5, 5), c.ink) << "mode " << c.mode;
        EXPECT_EQ(Pixel(12, 5), c.plain) << "mode " << c.mode;
        EXPECT_EQ(Pixel(13, 5), c.before) << "mode " << c.mode;
    }
    // A mask region limits the transfer.
    Handle mask = TbxNewRgn();
    // Covers columns 5 and 6. Column 7 lies under an ink bit too, so without the mask it would
    // turn black and not stay green.
    Rect half{5, 5, 6, 7};
    TbxRectRgn(mask, &half);
    TbxPortSurface(window_)->pixels.assign(80 * 60, 0x00FF00);
    // The last case left the fore colour blue, so black has to be set again before ink can be
    // expected as 0.
    RGBColor black{0, 0, 0};
    TbxRGBForeColor(&black);
    Rect to{5, 5, 6, 13};
    TbxCopyBits(&source, &window_->portBits, &from, &to, 0, mask);
    TbxDisposeRgn(mask);
    EXPECT_EQ(Pixel(6, 5), 0u);
    EXPECT_EQ(Pixel(7, 5), 0x00FF00u);
}

TEST_F(ToolboxDrawingTest, WorldsAreSurfacesDrawnIntoAndCopiedFrom) {
    GWorldPtr world = nullptr;
    Rect bounds{0, 0, 20, 30};
    ASSERT_EQ(TbxNewGWorld(&world, 32, &bounds), 0);
    // The port and device are kept here so that the window can be made current again before the
    // copy back.
    GWorldPtr kept;
    GDHandle device;
    TbxGetGWorld(&kept, &device);
    EXPECT_EQ(kept, window_);
    EXPECT_EQ(device, TbxGetMainDevice());
    EXPECT_EQ(TbxGetMaxDevice(&bounds), TbxGetMainDevice());
    TbxSetGWorld(world, 0);
    GrafPtr current;
    TbxGetPort(&current);
    EXPECT_EQ(current, world);
    // The toolbox and the GDI draw into the world's surface.
    Rect box{2, 3, 6, 13};
    TbxPaintRect(&box);
    // The last pixel of the 30 × 20 world, which proves that the GDI reaches its far corner.
    SetPixel(TbxGetPortHDC(world), 29, 19, RGB(0, 0, 255));
    PixMapHandle pixels = TbxGetGWorldPixMap(world);
    ASSERT_TRUE(TbxLockPixels(pixels));
    const PixMap* map = TbxDerefAs<PixMap>(pixels);
    EXPECT_EQ(map->pixelSize, 32);
    EXPECT_EQ(map->bounds.right, 30);
    // Pixels are indexed as row × 30 + column, which relies on rows following each other without
    // padding.
    const uint32_t* p = reinterpret_cast<const uint32_t*>(map->baseAddr);
    EXPECT_EQ(p[2 * 30 + 3], 0u); // rows 2 to 5, columns 3 to 12
    // RGB() puts blue in the high byte, while a surface keeps it in the low one, so this also
    // checks the conversion.
    EXPECT_EQ(p[19 * 30 + 29], 0x0000FFu);
    // The row above the box: a new world starts out white.
    EXPECT_EQ(p[1 * 30 + 3], 0xFFFFFFu);
    TbxUnlockPixels(pixels);
    // Copied from its pixel map into the window.
    TbxSetGWorld(kept, device);
    // Equal sizes moved by 10 each way, so world pixel (3, 2) arrives at (13, 12) and (29, 19) at
    // (39, 29).
    Rect from{0, 0, 20, 30}, to{10, 10, 30, 40};
    TbxCopyBits(reinterpret_cast<const BitMap*>(map), &window_->portBits, &from, &to, 0, 0);
    EXPECT_EQ(Pixel(13, 12), 0u);
    EXPECT_EQ(Pixel(39, 29), 0x0000FFu);
    EXPECT_EQ(Pixel(12, 12), 0xFFFFFFu);
    TbxDisposeGWorld(world);
    EXPECT_EQ(TbxPortSurface(world), nullptr);

    // A one-bit world keeps its pixels black and white.
    ASSERT_EQ(TbxNewGWorld(&world, 1, &bounds), 0);
    // Both worlds have the same bounds, so the depth asked for is what makes the difference here.
    EXPECT_EQ(TbxPortSurface(world)->depth, 1);
    TbxDisposeGWorld(world);
    TbxResetDevices();
}

TEST_F(ToolboxDrawingTest, CopyBitsWithinOnePortReadsTheSourceBeforeWritingOverIt) {
    // Every pixel a colour of its own place, then copies that overlap their
    // source in each direction.
    Surface* surface = TbxPortSurface(window_);
    auto fill = [&] {
        // The value holds the row in its second byte and the column in its first: row 15, column
        // 13 gives 0x0F0D. Both sizes are under 256, so no two pixels are alike and a wrong source
        // shows at once.
        for (int32_t y = 0; y < surface->height; ++y)
            for (int32_t x = 0; x < surface->width; ++x) surface->Row(y)[x] = uint32_t(y << 8 | x);
    };
    const PixMap* map = TbxDerefAs<PixMap>(window_->portPixMap);
    struct Case {
        int16_t dh, dv, mode;
    } cases[] = {{3, 5, 0}, {-4, -2, 0}, {7, 0, 0}, {0, -6, 0}, {2, 3, kTransparentMode}};
    // Copying down or right in plain top-left order would read pixels already overwritten, and
    // copying up or left has the same trouble in the reverse order. The transparent case must
    // match a plain copy, since no pixel here is white, the back colour.
    for (const Case& c : cases) {
        fill();
        const std::vector<uint32_t> before = surface->pixels;
        Rect from{10, 10, 40, 50};
        Rect to{int16_t(from.top + c.dv), int16_t(from.left + c.dh), int16_t(from.bottom + c.dv),
                int16_t(from.right + c.dh)};
        TbxCopyBits(reinterpret_cast<const BitMap*>(map), &window_->portBits, &from, &to, c.mode, 0);
        // A pixel at (x, y) came from (x − dh, y − dv), looked up in the picture taken before the
        // copy.
        for (int32_t y = to.top; y < to.bottom; ++y)
            for (int32_t x = to.left; x < to.right; ++x)
                ASSERT_EQ(surface->At(x, y), before[size_t(y - c.dv) * size_t(surface->width) + size_t(x - c.dh)])
                    << "move " << c.dh << "," << c.dv << " at " << x << "," << y;
        // (5, 5) lies outside every destination; the nearest ones start at column 6 or at row 4,
        // column 10.
        EXPECT_EQ(surface->At(5, 5), before[5 * size_t(surface->width) + 5]) << "outside stays";
    }
}

TEST_F(ToolboxDrawingTest, APortSavedAsPngReadsBackPixelForPixel) {
    Rect r{5, 5, 40, 70};
    TbxPaintRoundRect(&r, 12, 12);
    HDC dc = TbxGetPortHDC(window_);
    // The bottom right corner gets three different parts, so swapped colour channels or a lost
    // last row or column would show.
    SetPixel(dc, 79, 59, RGB(1, 2, 3));
    TempFolder folder;
    std::string path = folder / "port.png";
    ASSERT_TRUE(SavePortPng(window_, path));
    Surface back;
    ASSERT_TRUE(LoadSurfacePng(path, back));
    EXPECT_EQ(back.width, 80);
    EXPECT_EQ(back.pixels, TbxPortSurface(window_)->pixels);
    std::string again = folder / "again.png";
    ASSERT_TRUE(SavePortPng(window_, again));
    // Saving an unchanged port twice must give files of the same size.
    EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(again));
    ASSERT_TRUE(SaveScreenPng(folder / "screen.png"));
    ASSERT_TRUE(LoadSurfacePng(folder / "screen.png", back));
    EXPECT_EQ(back.width, 1024);
    EXPECT_EQ(back.At(0, 700), 0x808080u); // the desktop below the menu bar
    // The window's content starts at column 50, row 100 of the screen, so its corner pixel (79,
    // 59) shows at (129, 159).
    EXPECT_EQ(back.At(50 + 79, 100 + 59), 0x010203u);
}

TEST_F(ToolboxDrawingTest, TheRecorderIsOffUnlessATestSwitchesItOn) {
    SetDrawingRecording(false);
    ClearDrawingLog();
    // If port changes were recorded without being asked for, the log would hold 10000 entries by
    // the end.
    for (int i = 0; i < 10000; ++i)
        TbxSetPort(window_);
    EXPECT_TRUE(DrawingLog().empty());
    TbxClearPresentationLog(); // a test reading the log starts recording here
    Rect r{1, 2, 3, 4};
    TbxInvertRect(&r);
    // The entry lists the rectangle in field order: top, left, bottom, right.
    EXPECT_EQ(TbxPresentationLog(), std::vector<std::string>{"InvertRect 1 2 3 4"});
}

TEST(ToolboxRectTest, RectangleArithmetic) {
    Rect r;
    // The arguments run left, top, right, bottom, unlike the fields of Rect.
    TbxSetRect(&r, 1, 2, 11, 22);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 22);
    // Adds 4 to left and right and −2 to top and bottom: 1, 2, 11, 22 becomes 5, 0, 15, 20.
    TbxOffsetRect(&r, 4, -2);
    Rect moved{0, 5, 20, 15};
    EXPECT_TRUE(TbxEqualRect(&r, &moved));
    Rect a{0, 0, 10, 10}, b{5, 5, 20, 20}, c{20, 20, 30, 30}, d;
    EXPECT_TRUE(TbxSectRect(&a, &b, &d));
    EXPECT_EQ(d.left, 5);
    EXPECT_EQ(d.bottom, 10);
    // d still holds the earlier overlap, so this also checks that a miss empties the result.
    EXPECT_FALSE(TbxSectRect(&a, &c, &d));
    EXPECT_TRUE(TbxEmptyRect(&d));
    TbxUnionRect(&a, &c, &d);
    EXPECT_EQ(d.right, 30);
    // Taking 6 from each side of a width of 10 crosses the edges over, which must count as empty.
    TbxInsetRect(&a, 6, 6);
    EXPECT_TRUE(TbxEmptyRect(&a));
    Rect pin{0, 0, 10, 10};
    // The point is v 20, h −3. The bottom edge is outside the rectangle, so v is pinned to 9 and h
    // to 0, with v returned in the high half.
    EXPECT_EQ(TbxPinRect(&pin, Point{20, -3}), 9 << 16 | 0);
    Handle gray = TbxGetGrayRgn();
    EXPECT_EQ(TbxRegionBounds(gray).top, kMenuBarHeight);
    TbxDisposeRgn(gray);
}

} // namespace

namespace {

TEST(PackBitsTest, PackedRowsUnpackToThemselves) {
    // Empty, single, all equal, all different, longer than one 128-byte run, and short runs mixed
    // with single bytes.
    std::vector<std::vector<uint8_t>> rows = {
        {}, {7}, {1, 1}, {1, 2, 3}, std::vector<uint8_t>(300, 0xAA), {1, 2, 2, 3, 3, 3, 4, 5, 5},
    };
    std::vector<uint8_t> mixed;
    // Three nines, then four changing bytes, over and over, so runs and literals alternate many
    // times.
    for (int i = 0; i < 500; ++i)
        mixed.push_back(uint8_t(i % 7 < 3 ? 9 : i * 31));
    rows.push_back(mixed);
    for (const auto& row : rows) {
        // Room for the worst case, one flag byte per 127 bytes begun, plus a spare byte so that
        // the empty row still has a buffer. For 300 bytes that is 300 + 3 + 1.
        std::vector<uint8_t> packed(row.size() + (row.size() + 126) / 127 + 1);
        Ptr from = reinterpret_cast<Ptr>(const_cast<uint8_t*>(row.data()));
        Ptr to = reinterpret_cast<Ptr>(packed.data());
        // Moves both pointers past what it read and wrote; the packed length is worked out from
        // the second one.
        TbxPackBits(&from, &to, int16_t(row.size()));
        int32_t length = int32_t(to - reinterpret_cast<Ptr>(packed.data()));
        EXPECT_LE(size_t(length), packed.size() - 1);
        EXPECT_EQ(from, reinterpret_cast<Ptr>(const_cast<uint8_t*>(row.data())) + row.size());
        std::vector<uint8_t> back(row.size());
        int32_t used = 0;
        ASSERT_TRUE(UnpackBits(packed.data(), length, back.data(), int32_t(back.size()), &used));
        EXPECT_EQ(used, length);
        EXPECT_EQ(back, row);
    }
    // A negative flag n repeats the next byte 1 − n times, so −3 gives four.
    const uint8_t run[2] = {uint8_t(-3), 5}; // four fives
    uint8_t out[4];
    EXPECT_FALSE(UnpackBits(run, 2, out, 3, nullptr)); // would write past the end
    EXPECT_FALSE(UnpackBits(run, 1, out, 4, nullptr)); // cut short
    EXPECT_TRUE(UnpackBits(run, 2, out, 4, nullptr));
    EXPECT_EQ(out[3], 5);
}

TEST(CursorTest, StandardCursorsShowHideAndObscure) {
    TbxInitCursor();
    EXPECT_TRUE(TbxCurrentCursor().arrow);
    Handle watch = TbxGetCursor(4);
    ASSERT_NE(watch, Handle(0));
    EXPECT_EQ(TbxGetCursor(4), watch);
    TbxSetCursor(watch);
    EXPECT_FALSE(TbxCurrentCursor().arrow);
    EXPECT_EQ(TbxCurrentCursor().data[0], 0x3F00);
    TbxHideCursor();
    TbxHideCursor();
    TbxShowCursor();
    EXPECT_EQ(TbxCurrentCursor().level, -1);
    TbxShowCursor();
    // One show more than there were hides: the level stops at 0 and does not become positive, or a
    // later hide would have no effect.
    TbxShowCursor();
    EXPECT_EQ(TbxCurrentCursor().level, 0);
    TbxObscureCursor();
    EXPECT_TRUE(TbxCurrentCursor().obscured);
    // The watch set earlier must stay, as its first row of data shows.
    TbxSetCursor(Handle(0)); // no handle: nothing changes
    EXPECT_EQ(TbxCurrentCursor().data[0], 0x3F00);
    TbxInitCursor();
    EXPECT_FALSE(TbxCurrentCursor().obscured);
}

} // namespace

// A one-bit icon: set bits in the fore colour, clear bits in the back
// colour, scaled to the rectangle; short data draws nothing.
TEST_F(ToolboxDrawingTest, OneBitIconsPlotTheirBitsScaled) {
    // 32 rows of 4 bytes, one bit for each pixel.
    Handle icon = TbxNewHandleClear(128);
    ASSERT_NE(icon, 0u);
    auto* rows = reinterpret_cast<uint8_t*>(TbxDeref(icon));
    for (int y = 0; y < 32; ++y) rows[y * 4] = 0xFF; // the left 8 columns
    RGBColor red{0xFFFF, 0, 0}, blue{0, 0, 0xFFFF};
    TbxRGBForeColor(&red);
    TbxRGBBackColor(&blue);
    // Half size, 16 × 16 from column 40, so the 8 ink columns shrink to columns 40 to 43.
    Rect full{0, 0, 32, 32}, half{0, 40, 16, 56};
    TbxPlotIcon(&full, icon);
    TbxPlotIcon(&half, icon);
    EXPECT_EQ(Pixel(3, 10), 0xFF0000u);
    EXPECT_EQ(Pixel(20, 10), 0x0000FFu);
    EXPECT_EQ(Pixel(42, 5), 0xFF0000u) << "8 columns become 4";
    EXPECT_EQ(Pixel(46, 5), 0x0000FFu);
    EXPECT_EQ(Pixel(60, 5), 0xFFFFFFu) << "outside the rectangle";
    // One byte short of an icon. Its bits are all clear, so if it were drawn the area would turn
    // blue and not stay white.
    Handle shortIcon = TbxNewHandleClear(127);
    Rect other{40, 0, 56, 16};
    TbxPlotIcon(&other, shortIcon);
    EXPECT_EQ(Pixel(5, 45), 0xFFFFFFu);
    TbxDisposeHandle(icon);
    TbxDisposeHandle(shortIcon);

    RGBColor text{};
    TbxGetSysColorRGB(8, &text);
    // The system colour has red in its low byte and blue in its third. Multiplying by 0x101
    // repeats a byte in both halves of 16 bits, as in 0xAB to 0xABAB.
    uint32_t bgr = win32::GetSysColor(8);
    EXPECT_EQ(text.red, (bgr & 0xFF) * 0x101);
    EXPECT_EQ(text.blue, (bgr >> 16 & 0xFF) * 0x101);
}
