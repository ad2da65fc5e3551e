// The GDI over the software screen: objects from one table, contexts over
// sections, pages and memory, every drawing checked by its pixels.
#include "platform/win32/Gdi.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/win32/tests/GdiFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace win32;

namespace {

// Adds ownership of single objects to the fixture. Teardown deletes the contexts first and the
// objects after them, so an object still selected at the end of a test does not block its own
// deletion.
class GdiTest : public GdiFixture {
protected:
    template <typename T> T Own(T object) {
        // Inserting at the front makes teardown delete the newest object first. The object is
        // returned so that the call can wrap a creation.
        owned_.insert(owned_.begin(), object);
        return object;
    }
};

// The columns of row y that hold `color`, as [first, last].
std::pair<int, int> Extent(const uint32_t* bits, int width, int y, uint32_t color) {
    // Holes are not reported: ink at columns 0 and 7 alone still gives {0, 7}. A row without the
    // colour gives {-1, -1}.
    int first = -1, last = -1;
    for (int x = 0; x < width; ++x)
        if (bits[y * width + x] == color) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

TEST_F(GdiTest, ObjectsAreNumbersFromOneTableAndStockObjectsStay) {
    HGDIOBJ white = GetStockObject(WHITE_BRUSH);
    ASSERT_NE(white, nullptr);
    // Handles are small numbers, not addresses: multiples of 4 below 0x10000.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(white) % 4, 0u);
    EXPECT_LT(reinterpret_cast<uintptr_t>(white), 0x10000u);
    // Deleting a stock object reports success but leaves it in place, so callers need not know
    // which objects are stock.
    EXPECT_TRUE(DeleteObject(white));
    EXPECT_EQ(GetObjectType(white), DWORD(OBJ_BRUSH));
    EXPECT_EQ(GetObjectType(GetStockObject(SYSTEM_FONT)), DWORD(OBJ_FONT));
    EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), DWORD(OBJ_FONT));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    EXPECT_EQ(GdiLiveObjectCount(), baseline_ + 1);
    LOGPEN described{};
    EXPECT_EQ(GetObjectA(pen, sizeof described, &described), int(sizeof described));
    EXPECT_EQ(described.lopnColor, RGB(1, 2, 3));
    EXPECT_TRUE(DeleteObject(pen));
    // A spent handle is refused and has no type; its slot must not still answer for the old pen.
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_EQ(GetObjectType(pen), 0u);
    // The information contexts share the table.
    HDC info = CreateICA(nullptr, "DISPLAY", nullptr, nullptr);
    EXPECT_EQ(GetObjectType(info), DWORD(OBJ_DC));
    EXPECT_FALSE(IsPrinterInformationContext(info));
    EXPECT_TRUE(DeleteDC(info));
    EXPECT_FALSE(DeleteDC(info));
}

TEST_F(GdiTest, DeviceCapabilitiesOfTheScreenThePrinterAndAPaletteDevice) {
    HDC screen = CreateCompatibleDC(nullptr);
    contexts_.push_back(screen);
    struct Cap {
        int index, value;
    };
    // The sizes in millimetres follow from the pixels: 1024 / 96 × 25.4 is 270.9, given as 271,
    // and 768 / 96 × 25.4 is 203.2, given as 203.
    for (Cap c : {Cap{LOGPIXELSX, 96}, Cap{HORZRES, 1024}, Cap{VERTRES, 768}, Cap{HORZSIZE, 271},
                  Cap{VERTSIZE, 203}, Cap{NUMCOLORS, -1}})
        EXPECT_EQ(GetDeviceCaps(screen, c.index), c.value) << c.index;
    HDC page = CreateDCA(nullptr, "Page Printer", nullptr, nullptr);
    contexts_.push_back(page);
    // At 300 dots per inch, 8.5 by 11 inches is 2550 by 3300. Taking the 75-pixel offset from both
    // sides leaves 2400 by 3150 to print on.
    for (Cap c :
         {Cap{PHYSICALWIDTH, 2550}, Cap{PHYSICALHEIGHT, 3300}, Cap{PHYSICALOFFSETX, 75},
          Cap{PHYSICALOFFSETY, 75}, Cap{HORZRES, 2400}, Cap{VERTRES, 3150}, Cap{LOGPIXELSY, 300}})
        EXPECT_EQ(GetDeviceCaps(page, c.index), c.value) << c.index;
    DEVMODEA landscape{};
    // dmFields says which members count; without this bit the orientation below would not be
    // marked as set.
    landscape.dmFields = DM_ORIENTATION;
    landscape.dmOrientation = 2;
    HDC wide = CreateDCA(nullptr, nullptr, nullptr, &landscape);
    contexts_.push_back(wide);
    // Landscape swaps the sides: 3300 across, and 3300 less twice 75 gives 3150 printable. The
    // surface itself covers the whole sheet, margins included.
    EXPECT_EQ(GetDeviceCaps(wide, PHYSICALWIDTH), 3300);
    EXPECT_EQ(GetDeviceCaps(wide, HORZRES), 3150);
    EXPECT_EQ(GetDCSurface(wide)->width, 3300);
    EXPECT_EQ(CreateDCA(nullptr, "Other Printer", nullptr, nullptr), nullptr);
    // Device (0, 0) is the printable area's corner: page pixel (75, 75).
    SelectObject(page, GetStockObject(BLACK_BRUSH));
    SelectObject(page, GetStockObject(NULL_PEN));
    Rectangle(page, 0, 0, 3, 3);
    const Surface& sheet = *GetDCSurface(page);
    EXPECT_EQ(sheet.At(75, 75), 0u);
    EXPECT_EQ(sheet.At(74, 75), 0xFFFFFFu);
    EXPECT_EQ(sheet.At(77, 77), 0xFFFFFFu); // a null-pen rectangle fills one less
    // The same context changes its answer from -1 to 256 colours once it is marked as a palette
    // device.
    SetDCPaletteDevice(screen, true);
    EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 256);
}

TEST_F(GdiTest, RectanglesFrameWithThePenAndFillOneLessWithoutIt) {
    uint32_t* bits;
    HDC dc = Section(24, 24, &bits);
    SetDrawingRecording(true);
    HBRUSH red = Own(CreateSolidBrush(RGB(255, 0, 0)));
    SelectObject(dc, red);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 5, 5, 16, 16);
    EXPECT_EQ(DrawingLog().back(), "Rectangle 5 5 16 16");
    // Right and bottom are exclusive, so a box from 5 to 16 spans 5 to 15; without a pen one more
    // is lost, leaving 5 to 14 and nothing in row 15.
    EXPECT_EQ(Extent(bits, 24, 5, 0xFF0000), std::make_pair(5, 14));
    EXPECT_EQ(Extent(bits, 24, 15, 0xFF0000), std::make_pair(-1, -1));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, 0, 18, 6, 24);
    // With the pen the frame takes the full box, columns 0 to 5. In row 20 only its two sides are
    // black and the brush fills 1 to 4 between them.
    EXPECT_EQ(Extent(bits, 24, 18, 0), std::make_pair(0, 5));
    EXPECT_EQ(Extent(bits, 24, 20, 0), std::make_pair(0, 5));
    EXPECT_EQ(Extent(bits, 24, 20, 0xFF0000), std::make_pair(1, 4));
    // Filled shapes with a null pen cover exactly their region's pixels.
    HRGN ellipse = Own(CreateEllipticRgn(2, 2, 20, 14));
    std::fill(bits, bits + 24 * 24, 0xFFFFFFu);
    SelectObject(dc, GetStockObject(NULL_PEN));
    // The box is one larger than the region's on the right and bottom, to make up for the pixel
    // lost without a pen.
    Ellipse(dc, 2, 2, 21, 15);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(bits[y * 24 + x] == 0xFF0000, bool(PtInRegion(ellipse, x, y)));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
}

TEST_F(GdiTest, NothingLandsOutsideTheClipAndSaveRestoreBringsItBack) {
    uint32_t* bits;
    HDC dc = Section(20, 20, &bits);
    // GetClipRgn needs an existing region to copy into. It returns 0 when the context has no clip
    // of its own and 1 when it has one.
    HRGN none = Own(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(GetClipRgn(dc, none), 0);
    int saved = SaveDC(dc);
    HRGN clip = Own(CreateEllipticRgn(0, 0, 20, 20));
    // The context takes a copy of the region, so cutting the hole below leaves clip whole and the
    // check has to subtract the hole itself.
    SelectClipRgn(dc, clip);
    ExcludeClipRect(dc, 8, 8, 12, 12);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PatBlt(dc, 0, 0, 20, 20, PATCOPY);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool inside = PtInRegion(clip, x, y) && !(x >= 8 && x < 12 && y >= 8 && y < 12);
            ASSERT_EQ(bits[y * 20 + x] == 0, inside) << x << "," << y;
        }
    EXPECT_EQ(GetClipRgn(dc, none), 1);
    // Returns to the state saved before any clip was set, so the context has no clip again, not
    // merely a larger one.
    RestoreDC(dc, saved);
    EXPECT_EQ(GetClipRgn(dc, none), 0);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
}

// A scroll moves the pixels the context shows within the scroll and clip
// rectangles, leaves what it uncovers as it was, and hands that area back.
TEST_F(GdiTest, ScrollingMovesTheShownPixelsAndReturnsTheUncoveredArea) {
    // uncovered is the bounding box only. Moving by (3, -4) bares three columns on the left and
    // four rows at the bottom; that L shape has the whole square as its box. Moving by 25 leaves
    // nothing of a 20-wide area to keep, so all of it counts as uncovered.
    struct Case {
        int dx, dy;
        RECT scroll;
        bool clipLeftHalf;
        RECT uncovered;
    } cases[] = {
        {0, 5, {0, 0, 20, 20}, false, {0, 0, 20, 5}},
        {0, -5, {0, 0, 20, 20}, false, {0, 15, 20, 20}},
        {3, -4, {0, 0, 20, 20}, false, {0, 0, 20, 20}},
        {-3, 0, {2, 2, 18, 18}, false, {15, 2, 18, 18}},
        {0, 5, {0, 0, 20, 20}, true, {0, 0, 10, 5}},
        {25, 0, {0, 0, 20, 20}, false, {0, 0, 20, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << (c.clipLeftHalf ? " clipped" : ""));
        uint32_t* bits;
        HDC dc = Section(20, 20, &bits);
        std::vector<uint32_t> before(400);
        // The 400 values are all different, the largest being 399 × 97 = 38703, so a pixel taken
        // from the wrong place cannot pass.
        for (int i = 0; i < 400; ++i) before[size_t(i)] = bits[i] = uint32_t(i * 97) & 0xFFFFFF;
        if (c.clipLeftHalf) SelectClipRgn(dc, Own(CreateRectRgn(0, 0, 10, 20)));
        HRGN update = Own(CreateRectRgn(0, 0, 0, 0));
        RECT box{};
        ASSERT_TRUE(ScrollDC(dc, c.dx, c.dy, &c.scroll, nullptr, update, &box));
        EXPECT_EQ(box.left, c.uncovered.left);
        EXPECT_EQ(box.top, c.uncovered.top);
        EXPECT_EQ(box.right, c.uncovered.right);
        EXPECT_EQ(box.bottom, c.uncovered.bottom);
        RECT regionBox{};
        GetRgnBox(update, &regionBox);
        EXPECT_EQ(regionBox.right, box.right);
        EXPECT_EQ(regionBox.bottom, box.bottom);
        RECT shown = c.scroll;
        // The clip limits the source as well as the target: a pixel hidden by it is neither
        // overwritten nor moved into view.
        if (c.clipLeftHalf) shown.right = std::min<LONG>(shown.right, 10);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                // Works back from each target pixel to its source. With dy at 5, row 7 must hold
                // what row 2 held, while row 3 would draw on row -2 and so keeps its own pixels.
                int fromX = x - c.dx, fromY = y - c.dy;
                bool inside = x >= shown.left && x < shown.right && y >= shown.top && y < shown.bottom;
                bool moved = inside && fromX >= shown.left && fromX < shown.right && fromY >= shown.top &&
                             fromY < shown.bottom;
                uint32_t expected = moved ? before[size_t(fromY * 20 + fromX)] : before[size_t(y * 20 + x)];
                ASSERT_EQ(bits[y * 20 + x] & 0xFFFFFF, expected) << x << "," << y;
            }
    }
}

TEST_F(GdiTest, BlitsConvertMonochromeAndRunEveryTernaryOperation) {
    uint32_t* bits;
    HDC dc = Section(8, 2, &bits);
    // Each row of the bitmap is padded to 16 bits, so its eight pixels sit in the first byte of
    // each pair. F0 sets the left four pixels of row 0, 0F the right four of row 1.
    const uint8_t rows[4] = {0xF0, 0, 0x0F, 0}; // word rows: 1 bits white
    HBITMAP mono = Own(CreateBitmap(8, 2, 1, 1, rows));
    HDC source = CreateCompatibleDC(nullptr);
    SelectObject(source, mono);
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, RGB(0, 255, 0));
    BitBlt(dc, 0, 0, 8, 2, source, 0, 0, SRCCOPY);
    EXPECT_EQ(bits[0], 0x00FF00u); // 1 bit: the background colour
    EXPECT_EQ(bits[7], 0x0000FFu); // 0 bit: the text colour
    EXPECT_EQ(bits[8], 0x0000FFu);
    EXPECT_EQ(bits[15], 0x00FF00u);
    // Inverts the target alone, so it needs no source: 00FF00 becomes FF00FF.
    BitBlt(dc, 0, 0, 8, 2, nullptr, 0, 0, DSTINVERT);
    EXPECT_EQ(bits[0], 0xFF00FFu);
    // Combining with the same source twice by exclusive or cancels out, which shows that the
    // operation reads the target as well as the source.
    BitBlt(dc, 0, 0, 8, 2, source, 0, 0, SRCINVERT);
    BitBlt(dc, 0, 0, 8, 2, source, 0, 0, SRCINVERT);
    EXPECT_EQ(bits[0], 0xFF00FFu);
    // The 4 by 1 source holds only 1 bits, so the stretched result is the background colour
    // everywhere, including the last pixel, which the inversion had changed.
    StretchBlt(dc, 0, 0, 8, 2, source, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(bits[15], 0x00FF00u);
    SelectObject(source, GetStockObject(DEFAULT_PALETTE)); // not a bitmap: refused
    DeleteDC(source);
    // The source context is gone, so the blit must fail instead of reading its old surface.
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, source, 0, 0, SRCCOPY));
}

TEST_F(GdiTest, SectionsOfLowDepthKeepTheirOwnBits) {
    // A one-bit section needs two colours behind the header, and BITMAPINFO itself has room for
    // one, so the block is sized by hand.
    BITMAPINFO* info =
        static_cast<BITMAPINFO*>(std::calloc(1, sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD)));
    info->bmiHeader = {sizeof(BITMAPINFOHEADER), 16, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}; // bottom-up
    info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    info->bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    void* raw = nullptr;
    HBITMAP bitmap = Own(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &raw, nullptr, 0));
    std::free(info);
    ASSERT_NE(raw, nullptr);
    auto* bytes = static_cast<uint8_t*>(raw);
    // Sixteen one-bit pixels fill 2 bytes, padded to 4 per row.
    std::memset(bytes, 0xFF, 8); // two 4-byte rows, all white
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    SelectObject(dc, GetStockObject(NULL_PEN));
    // Without a pen the box loses its last column and row: 9 by 2 fills 8 pixels of a single row.
    Rectangle(dc, 0, 0, 9, 2); // the top row's first 8 pixels
    EXPECT_EQ(bytes[4], 0x00); // the top row is stored last
    EXPECT_EQ(bytes[5], 0xFF);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    // 7F clears only the highest bit, the leftmost pixel of the bottom row, which is stored first.
    // GetPixel must read this memory and not an earlier copy.
    bytes[0] = 0x7F; // the caller's own write shows
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0));
    // This context was not handed to the fixture, so it is deleted here, before teardown deletes
    // the bitmap selected into it.
    DeleteDC(dc);
}

TEST_F(GdiTest, RegionsRoundTripThroughRegionDataAndDamagedDataMakesNoObject) {
    HRGN a = Own(CreateRoundRectRgn(0, 0, 30, 20, 8, 8));
    POINT star[] = {{0, 0}, {10, 30}, {20, 0}, {0, 20}, {20, 20}};
    HRGN b = Own(CreatePolygonRgn(star, 5, WINDING));
    // CombineRgn replaces the contents of an existing region, so an empty one is made as its
    // target.
    HRGN both = Own(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(both, a, b, RGN_XOR), COMPLEXREGION);
    // Without a buffer the call returns the size needed; the second call must fill exactly that
    // many bytes.
    DWORD size = GetRegionData(both, 0, nullptr);
    std::vector<uint8_t> data(size);
    ASSERT_EQ(GetRegionData(both, size, data.data()), size);
    HRGN back = Own(ExtCreateRegion(nullptr, size, data.data()));
    EXPECT_TRUE(EqualRgn(back, both));
    int before = GdiLiveObjectCount();
    // Byte 8 begins the header's count of rectangles. Flipping this bit changes the count by 64,
    // so it no longer agrees with the data that follows.
    data[8] ^= 0x40;
    EXPECT_EQ(ExtCreateRegion(nullptr, size, data.data()), nullptr);
    EXPECT_EQ(ExtCreateRegion(nullptr, size - 1, data.data()), nullptr);
    // A refused block must not leave a half-made region in the table.
    EXPECT_EQ(GdiLiveObjectCount(), before);
}

TEST_F(GdiTest, LineDdaVisitsThePointsLineToDraws) {
    uint32_t* bits;
    HDC dc = Section(12, 6, &bits);
    MoveToEx(dc, 1, 1, nullptr);
    LineTo(dc, 11, 5);
    std::vector<POINT> points;
    LineDDA(
        1, 1, 11, 5,
        [](int x, int y, LPARAM data) {
            // A lambda without captures can serve as a plain callback, so the vector arrives
            // through the data argument.
            reinterpret_cast<std::vector<POINT>*>(data)->push_back({x, y});
        },
        reinterpret_cast<LPARAM>(&points));
    int black = 0;
    for (int i = 0; i < 72; ++i)
        black += bits[i] == 0;
    // Equal counts, together with every visited point being black, mean that the line covers just
    // these points and no others.
    EXPECT_EQ(black, int(points.size()));
    for (POINT p : points)
        EXPECT_EQ(bits[p.y * 12 + p.x], 0u);
    EXPECT_EQ(bits[5 * 12 + 11], 0xFFFFFFu); // the end point is left out
    // A geometric pen with flat ends two wide.
    LOGBRUSH solid{BS_SOLID, RGB(255, 0, 0), 0};
    HPEN wide = Own(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 2, &solid, 0, nullptr));
    SelectObject(dc, wide);
    MoveToEx(dc, 0, 3, nullptr);
    LineTo(dc, 11, 3);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    // The flat end adds nothing beyond the line, and the end point at column 11 is left out, so
    // the ink stops at 10.
    EXPECT_EQ(Extent(bits, 12, 3, 0xFF0000).second, 10);
}

TEST_F(GdiTest, StyledPensDrawDashesWithGapsInTheBackground) {
    uint32_t* bits;
    HDC dc = Section(40, 4, &bits);
    struct Case {
        int style;
        const char* row; // columns 0-29 of the line: x ink, - gap in background, . untouched
        int mode;
    };
    const Case cases[] = {
        {PS_DOT, "xxx---xxx---xxx---xxx---xxx---", OPAQUE},
        {PS_DOT, "xxx...xxx...xxx...xxx...xxx...", TRANSPARENT},
        {PS_DASH, "xxxxxxxxxxxxxxxxxx------xxxxxx", OPAQUE},
        {PS_DASHDOT, "xxxxxxxxx------xxx------xxxxxx", OPAQUE},
        {PS_DASHDOTDOT, "xxxxxxxxx---xxx---xxx---xxxxxx", OPAQUE},
    };
    for (const Case& c : cases) {
        std::fill(bits, bits + 160, 0xFFFFFFu);
        // One unit of these thin pens is three pixels: a dot is 3 on and 3 off, a dash 18 on and 6
        // off.
        HPEN pen = CreatePen(c.style, 1, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        SetBkColor(dc, RGB(255, 0, 0));
        SetBkMode(dc, c.mode);
        MoveToEx(dc, 0, 1, nullptr);
        LineTo(dc, 30, 1);
        // The pen has to be out of the context before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(pen);
        std::string row;
        for (int x = 0; x < 30; ++x)
            row += bits[40 + x] == 0 ? 'x' : bits[40 + x] == 0xFF0000u ? '-' : '.';
        EXPECT_EQ(row, c.row) << c.style;
        EXPECT_EQ(bits[40 + 30], 0xFFFFFFu); // the end point is left out
    }
    // A geometric pen lays its dashes in pen widths, each dash with the
    // pen's ends; its gaps are left alone whatever the background mode.
    SetBkMode(dc, OPAQUE);
    // Here lengths go by the pen's width: a dash is three widths and a gap one. Width 2 gives 6 on
    // and 2 off, width 3 gives 9 on and 3 off.
    const struct {
        DWORD style;
        DWORD width;
        const char* row;
    } geometric[] = {
        {PS_DOT | PS_ENDCAP_FLAT, 2, "xx..xx..xx..xx..xx..xx..xx..xx"},
        {PS_DASH | PS_ENDCAP_FLAT, 2, "xxxxxx..xxxxxx..xxxxxx..xxxxxx"},
        {PS_DASHDOT | PS_ENDCAP_FLAT, 2, "xxxxxx..xx..xxxxxx..xx..xxxxxx"},
        {PS_DASHDOTDOT | PS_ENDCAP_FLAT, 2, "xxxxxx..xx..xx..xxxxxx..xx..xx"},
        {PS_DASH | PS_ENDCAP_FLAT, 3, "xxxxxxxxx...xxxxxxxxx...xxxxxx"},
        {PS_DOT, 1, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x."},
        // Round ends two wide close the dots' gaps.
        {PS_DOT | PS_ENDCAP_ROUND, 2, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    LOGBRUSH solid{BS_SOLID, 0, 0};
    // The background is still red and opaque from above. A gap painted in it would read as a
    // question mark and fail the comparison, which is how untouched gaps are proved.
    for (const auto& c : geometric) {
        std::fill(bits, bits + 160, 0xFFFFFFu);
        HPEN wide = ExtCreatePen(PS_GEOMETRIC | c.style, c.width, &solid, 0, nullptr);
        SelectObject(dc, wide);
        MoveToEx(dc, 0, 2, nullptr);
        LineTo(dc, 30, 2);
        SelectObject(dc, GetStockObject(BLACK_PEN));
        DeleteObject(wide);
        std::string row;
        for (int x = 0; x < 30; ++x)
            row += bits[2 * 40 + x] == 0 ? 'x' : bits[2 * 40 + x] == 0xFFFFFFu ? '.' : '?';
        EXPECT_EQ(row, c.row) << std::hex << c.style << " width " << c.width;
        // Only flat ends are held to a white pixel at column 30. For the other ends the pixel is
        // compared with itself, since a cap may reach past the end of the line.
        EXPECT_EQ(bits[2 * 40 + 30], c.style & PS_ENDCAP_FLAT ? 0xFFFFFFu : bits[2 * 40 + 30]);
    }
    // A dashed line far longer than the surface draws only what is seen.
    HPEN dashed = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 2, &solid, 0, nullptr);
    std::fill(bits, bits + 160, 0xFFFFFFu);
    SelectObject(dc, dashed);
    // The ends lie four thousand million apart, more than a signed 32-bit length can hold, and
    // stepping through every dash outside the surface would take far too long.
    MoveToEx(dc, -2000000000, 2, nullptr);
    LineTo(dc, 2000000000, 2);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(dashed);
    int ink = 0;
    for (int x = 0; x < 40; ++x)
        ink += bits[2 * 40 + x] == 0;
    // The pattern repeats every 8 columns with 6 of ink, so 40 columns should hold about 30. The
    // bounds leave the phase open but rule out both an empty and a solid line.
    EXPECT_GT(ink, 20);
    EXPECT_LT(ink, 40);
}

TEST_F(GdiTest, PalettesKeepTheirEntriesAndAreSelectedIntoContexts) {
    HPALETTE stock = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    WORD count = 0;
    // For a palette, GetObject stores only the number of entries, as two bytes.
    EXPECT_EQ(GetObjectA(stock, sizeof count, &count), 2);
    EXPECT_EQ(count, 20);
    PALETTEENTRY first[2];
    EXPECT_EQ(GetPaletteEntries(stock, 12, 2, first), 2u);
    EXPECT_EQ((std::array<int, 3>{first[0].peRed, first[0].peGreen, first[0].peBlue}),
              (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(first[1].peRed, 255);
    EXPECT_EQ(first[1].peBlue, 0);

    // LOGPALETTE already contains one entry, so room for three more makes four.
    std::vector<uint8_t> block(sizeof(LOGPALETTE) + 3 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(block.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 4;
    for (int i = 0; i < 4; ++i)
        logical->palPalEntry[i] = PALETTEENTRY{BYTE(i * 50), BYTE(i), 7, 0};
    HPALETTE palette = CreatePalette(logical);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
    PALETTEENTRY got[4];
    // Nine entries are asked for from index 1, but only three remain. got[2] is therefore entry 3,
    // whose red is 3 × 50 = 150.
    EXPECT_EQ(GetPaletteEntries(palette, 1, 9, got), 3u);
    EXPECT_EQ(got[2].peRed, 150);
    uint32_t* bits;
    HDC dc = Section(4, 4, &bits);
    EXPECT_EQ(SelectPalette(dc, palette, FALSE), stock);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PAL), palette);
    EXPECT_FALSE(DeleteObject(palette)); // still selected
    // Selecting the stock palette hands the other one back and frees it for deletion, which was
    // refused while it was selected.
    EXPECT_EQ(SelectPalette(dc, stock, FALSE), palette);
    EXPECT_TRUE(DeleteObject(palette));
    // Only the version changes, so the refusal must come from that check.
    logical->palVersion = 0x200;
    EXPECT_EQ(CreatePalette(logical), nullptr);
    SetDCPaletteDevice(dc, true);
    EXPECT_EQ(GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE, RC_PALETTE);
}


// A rectangle drawn under a clip leaves exactly the pixels it leaves
// unclipped, inside the clip, and nothing outside it: pens thin and wide,
// null, solid and hatched brushes, copying and xor, boxes crossing the
// surface's edges or turned inside out.
TEST_F(GdiTest, RectanglesUnderAClipAreTheirUnclippedPixelsInsideIt) {
    uint32_t *free, *clipped;
    // Both contexts get the same drawing but only shut gets a clip, so open supplies the expected
    // pixels.
    HDC open = Section(24, 24, &free), shut = Section(24, 24, &clipped);
    HRGN rect = Own(CreateRectRgn(3, 4, 17, 15));
    HRGN ring = Own(CreateEllipticRgn(0, 0, 22, 22));
    // Cuts a square hole out of the ellipse. The target may also be one of the sources.
    CombineRgn(ring, ring, Own(CreateRectRgn(8, 8, 14, 14)), RGN_DIFF);
    HRGN nothing = Own(CreateRectRgn(0, 0, 0, 0));
    const struct {
        const char* name;
        HRGN clip;
    } clips[] = {{"rectangle", rect}, {"ring", ring}, {"empty", nothing}};
    HPEN thin = Own(CreatePen(PS_SOLID, 1, RGB(0, 0, 255)));
    HPEN wide = Own(CreatePen(PS_SOLID, 3, RGB(0, 128, 0)));
    HGDIOBJ pens[] = {GetStockObject(NULL_PEN), thin, wide};
    HBRUSH solid = Own(CreateSolidBrush(RGB(255, 0, 0)));
    HBRUSH hatched = Own(CreateHatchBrush(HS_DIAGCROSS, RGB(0, 0, 0)));
    HGDIOBJ brushes[] = {GetStockObject(NULL_BRUSH), solid, hatched};
    // In order: an ordinary box, one past both side edges, one with its corners swapped, one a
    // single pixel in size and one narrow enough for wide frames to meet.
    const RECT boxes[] = {{2, 2, 20, 19}, {-5, 6, 30, 12}, {18, 16, 5, 3}, {10, 10, 11, 11}, {6, 6, 9, 20}};
    for (const auto& clip : clips)
        for (HGDIOBJ pen : pens)
            for (HGDIOBJ brush : brushes)
                for (int rop : {R2_COPYPEN, R2_XORPEN})
                    for (const RECT& box : boxes) {
                        SCOPED_TRACE(testing::Message() << clip.name << " pen " << pen << " brush " << brush
                                                        << " rop " << rop << " box " << box.left << ","
                                                        << box.top << "," << box.right << "," << box.bottom);
                        // Both surfaces start white for every combination, because exclusive-or
                        // drawing depends on what is already there.
                        std::fill(free, free + 24 * 24, 0xFFFFFFu);
                        std::fill(clipped, clipped + 24 * 24, 0xFFFFFFu);
                        SelectClipRgn(shut, clip.clip);
                        for (HDC dc : {open, shut}) {
                            SelectObject(dc, pen);
                            SelectObject(dc, brush);
                            SetROP2(dc, rop);
                            Rectangle(dc, box.left, box.top, box.right, box.bottom);
                        }
                        for (int y = 0; y < 24; ++y)
                            for (int x = 0; x < 24; ++x) {
                                // Inside the clip the pixel must equal the unclipped drawing;
                                // outside it must still be white.
                                uint32_t expected = PtInRegion(clip.clip, x, y) ? free[y * 24 + x] : 0xFFFFFFu;
                                ASSERT_EQ(clipped[y * 24 + x], expected) << x << "," << y;
                            }
                    }
    for (HDC dc : {open, shut}) {
        SelectObject(dc, GetStockObject(BLACK_PEN));
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
    }
}

// A context's own clip and its system clip meet at every drawing call, and
// each change of either is seen by the next line.
TEST_F(GdiTest, LinesFollowEveryChangeOfTheOwnAndSystemClips) {
    uint32_t* bits;
    HDC dc = Section(20, 20, &bits);
    BandList left = RectBands32(0, 0, 15, 20);
    // Draws one black row across the surface and returns where ink landed. Each call needs a row
    // of its own, since ink from an earlier call would widen the extent.
    auto line = [&](int y) {
        MoveToEx(dc, 0, y, nullptr);
        LineTo(dc, 20, y);
        return Extent(bits, 20, y, 0);
    };
    SetDCSystemClip(dc, &left);
    SelectClipRgn(dc, Own(CreateRectRgn(5, 0, 20, 20)));
    // The own clip allows columns 5 to 19 and the system clip 0 to 14, so 5 to 14 remain.
    EXPECT_EQ(line(1), std::make_pair(5, 14));
    // Only the own clip moves, to columns 0 to 14; the system clip stays where it was.
    OffsetClipRgn(dc, -5, 0);
    EXPECT_EQ(line(3), std::make_pair(0, 14));
    IntersectClipRect(dc, 0, 0, 8, 20);
    EXPECT_EQ(line(5), std::make_pair(0, 7));
    ExcludeClipRect(dc, 2, 0, 4, 20);
    // The hole at columns 2 and 3 does not show in an extent, so single pixels inside and just
    // past it are checked as well.
    EXPECT_EQ(line(7), std::make_pair(0, 7));
    EXPECT_EQ(bits[7 * 20 + 2], 0xFFFFFFu);
    EXPECT_EQ(bits[7 * 20 + 4], 0u);
    // A null region removes the own clip only; the system clip still holds the line to column 14.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(line(9), std::make_pair(0, 14));
    BandList right = RectBands32(12, 0, 20, 20);
    SetDCSystemClip(dc, &right);
    EXPECT_EQ(line(11), std::make_pair(12, 19));
    SelectClipRgn(dc, Own(CreateRectRgn(0, 0, 16, 20)));
    // Columns 0 to 15 of the own clip and 12 to 19 of the system clip leave 12 to 15.
    EXPECT_EQ(line(13), std::make_pair(12, 15));
    // The same clip taken away and given again, with the same bands.
    SetDCSystemClip(dc, nullptr);
    EXPECT_EQ(line(15), std::make_pair(0, 15));
    SetDCSystemClip(dc, &right);
    // The bands equal those given before, yet they must take effect again: a result kept from the
    // time without them would start at column 0.
    EXPECT_EQ(line(17), std::make_pair(12, 15));
    SetDCSystemClip(dc, nullptr);
    SelectClipRgn(dc, nullptr);
    // Excluding a rectangle over the whole clip leaves nothing to draw in;
    // one over part of it leaves the rest.
    std::fill(bits, bits + 400, 0xFFFFFFu);
    SelectClipRgn(dc, Own(CreateRectRgn(0, 0, 16, 20)));
    EXPECT_EQ(ExcludeClipRect(dc, -5, -5, 30, 30), NULLREGION);
    EXPECT_EQ(line(2), std::make_pair(-1, -1));
    SelectClipRgn(dc, nullptr);
    // With no own clip, the rectangle has to span the whole signed 16-bit range to leave nothing
    // over.
    EXPECT_EQ(ExcludeClipRect(dc, -32768, -32768, 32767, 32767), NULLREGION);
    EXPECT_EQ(line(4), std::make_pair(-1, -1));
    SelectClipRgn(dc, nullptr);
    // On the surface the remainder is one rectangle, but the result is COMPLEXREGION: without an
    // own clip, the cut is made in an area wider than the surface.
    EXPECT_EQ(ExcludeClipRect(dc, 0, 0, 10, 20), COMPLEXREGION);
    EXPECT_EQ(line(6), std::make_pair(10, 19));
    SelectClipRgn(dc, Own(CreateRectRgn(0, 0, 16, 20)));
    // Taking rows 0 to 18 from a clip of 20 rows leaves only row 19, a single rectangle, so row 8
    // stays blank and row 19 is drawn.
    EXPECT_EQ(ExcludeClipRect(dc, 0, 0, 16, 19), SIMPLEREGION);
    EXPECT_EQ(line(8), std::make_pair(-1, -1));
    EXPECT_EQ(line(19), std::make_pair(0, 15));
    SelectClipRgn(dc, nullptr);
}

TEST_F(GdiTest, RectVisibleMeetsTheRectangleAsARegionWouldHoldIt) {
    uint32_t* bits;
    HDC dc = Section(20, 20, &bits);
    // An empty rectangle is not visible, while one with swapped corners counts as if they were in
    // order. Coordinates beyond 16 bits must not wrap round into view.
    const struct {
        bool clipped;
        RECT rect;
        BOOL visible;
    } cases[] = {
        {false, {5, 5, 5, 10}, FALSE},
        {false, {10, 10, 5, 5}, TRUE},
        {false, {-70000, 0, -60000, 5}, FALSE},
        {false, {-70000, 0, 70000, 5}, TRUE},
        {true, {5, 5, 10, 10}, FALSE},
        {true, {4, 4, 11, 11}, TRUE},
        {true, {5, 0, 10, 5}, FALSE},
        {true, {12, 0, 13, 30}, TRUE},
        {true, {13, 30, 12, 0}, TRUE},
        {true, {15, 15, 40000, 40000}, FALSE},
        {true, {14, 14, 40000, 40000}, TRUE},
    };
    // Two squares, covering 0 to 4 and 10 to 14 both ways. The gap between them lies within their
    // bounding box, so the 5 to 10 case fails if only that box is tested; 14,14 still touches the
    // last pixel and 15,15 does not.
    HRGN two = Own(CreateRectRgn(0, 0, 5, 5));
    CombineRgn(two, two, Own(CreateRectRgn(10, 10, 15, 15)), RGN_OR);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clipped << " " << c.rect.left << "," << c.rect.top << ","
                                        << c.rect.right << "," << c.rect.bottom);
        SelectClipRgn(dc, c.clipped ? two : nullptr);
        EXPECT_EQ(RectVisible(dc, &c.rect), c.visible);
    }
    SelectClipRgn(dc, nullptr);
}

// Starting the table afresh forgets the contexts it had: deleting an object
// asks every live context whether the object is still selected, and a
// context entry left over would be some other object by then. The reset
// runs in a child process, since it would take objects that outlive a test
// (the screen port's context, the shared icons) from this one.
TEST(GdiReset, TheTableStartsAfreshWithoutTheContextsItHad) {
    // The child reports through its exit code, since failures noted inside it would not reach this
    // process. The checks are therefore gathered in sound, and DeleteObject stands before the &&
    // so that every brush is deleted even after one has failed.
    EXPECT_EXIT(
        {
            HDC left = CreateCompatibleDC(nullptr);
            const int32_t live = GdiLiveObjectCount();
            ResetGdi();
            bool sound = left && GdiLiveObjectCount() == 0 && GetObjectType(left) == 0;
            // New objects take the lowest slots: as many as were live cover
            // every slot a context had.
            std::vector<HGDIOBJ> made;
            for (int32_t i = 0; i < live; ++i)
                made.push_back(CreateSolidBrush(RGB(i, 0, 0)));
            for (HGDIOBJ o : made)
                sound = DeleteObject(o) && sound;
            std::exit(sound && GdiLiveObjectCount() == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
