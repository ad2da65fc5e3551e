// Port colours put back, bit-image procedures installed and removed, a
// 32-bit picture recoloured in place, and engraving.
#include "engine/util/Drawing.h"
#include "engine/util/drawing/tests/DrawingFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using PortColors = DrawingPort;

// A 32-bit pixel map over the pixels (one row).
PixMap RowMap(std::vector<uint32_t>& pixels) {
    // The map points into the caller's vector and owns nothing. The vector must outlive it and
    // must not grow while it is in use.
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    // The high bit of rowBytes marks a pixel map as opposed to a one-bit map. That is what lets
    // the map be passed to TbxCopyBits as a BitMap. Six pixels give 24 bytes, stored as 0x8018.
    map.rowBytes = int16_t(0x8000 | (pixels.size() * 4));
    map.bounds = Rect{0, 0, 1, int16_t(pixels.size())};
    map.pixelSize = 32;
    map.cmpCount = 3;
    map.cmpSize = 8;
    return map;
}

TEST_F(PortColors, RecolouringKeepsTheFaceGreyAndLightsEverythingElse) {
    // The face grey is fixed here because the expected pixels depend on it: 221 is 0xDD.
    gUtil.StandardColors.FaceGray = RGBColor{221 * 257, 221 * 257, 221 * 257};
    // The greys sit around the limit of 5 from 221: 0xDC is 220 and 0xE2 is 226, both kept, while
    // 0xE3 is 227, one too far, and turns white.
    std::vector<uint32_t> pixels = {0xDCDCDC, 0xFF0000, 0x000000, 0x888888, 0xE2E2E2, 0xE3E3E3};
    PixMap map = RowMap(pixels);
    BitsProcSave save{};
    InstallRecolorBitsProc(&save);
    const Rect source{0, 0, 1, 6}, destination{10, 10, 11, 16};
    TbxCopyBits(reinterpret_cast<const BitMap*>(&map), &port_.portBits, &source, &destination, 0, 0);
    RemoveTransparentBitsProc(&save);
    // Mid grey: the average of the shadow (34952) and face (56797) greys.
    const uint32_t mid = uint32_t((34952 + 221 * 257) / 2) >> 8;
    // The average is 91749 / 2 = 45874, whose high byte is 179, so the mid grey pixel is 0xB3B3B3.
    const uint32_t midPixel = mid << 16 | mid << 8 | mid;
    const std::vector<uint32_t> expected = {0xDCDCDC, 0xFFFFFF, midPixel, midPixel, 0xE2E2E2, 0xFFFFFF};
    // The source vector itself is compared: the procedure rewrites the pixels it is given, so a
    // caller that needs the old colours must keep a copy.
    EXPECT_EQ(pixels, expected) << "within 5 of the face grey stays; text and shadow colours become the mid grey";
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(Pixel(10 + x, 10), expected[size_t(x)]) << x;
    EXPECT_EQ(GetPortGrafProcs(&port_), nullptr) << "the port had no record and has none again";
}

TEST_F(PortColors, InstallingSwapsOnlyTheBitsProcedureOfAPortsOwnRecord) {
    QDProcs own;
    TbxSetStdProcs(&own);
    EXPECT_EQ(own.bitsProc, &TbxStdBits);
    // With a record of its own the port keeps that record, and install changes the bits entry
    // inside it. Whoever shares the record sees the change until the remove call.
    SetPortGrafProcs(&port_, &own);
    BitsProcSave save{};
    InstallTransparentBitsProc(&save);
    EXPECT_EQ(GetPortGrafProcs(&port_), &own);
    EXPECT_EQ(own.bitsProc, &TransparentBitsProc);
    // The replaced procedure is kept in the save, which therefore has to stay alive until the
    // matching remove.
    EXPECT_EQ(save.replaced, &TbxStdBits);
    RemoveTransparentBitsProc(&save);
    EXPECT_EQ(own.bitsProc, &TbxStdBits);
    EXPECT_EQ(GetPortGrafProcs(&port_), &own);
    CQDProcs colour;
    TbxSetStdCProcs(&colour);
    EXPECT_EQ(colour.bitsProc, &TbxStdBits);
    EXPECT_EQ(colour.opcodeProc, nullptr);
    // The record is a local about to go out of scope, so the port must stop pointing at it.
    SetPortGrafProcs(&port_, nullptr);
}

TEST_F(PortColors, RestoringSetsOnlyTheColoursThatDiffer) {
    const RGBColor black{0, 0, 0}, white{65535, 65535, 65535};
    TbxRGBForeColor(&black);
    TbxRGBBackColor(&white);
    ColorSaveRecord save;
    SavePortColors(&save);
    EXPECT_TRUE(EqualRGB(&save.foreground, &black));
    EXPECT_TRUE(EqualRGB(&save.background, &white));
    struct Case {
        // The record holds the background first and the foreground second. In the first case white
        // matches the port's background, and just the foreground 0 0 5 is set.
        ColorSaveRecord record;
        std::vector<std::string> calls;
    } cases[] = {
        {{white, RGBColor{0, 0, 5}}, {"RGBForeColor 0 0 5"}},
        {{RGBColor{65535, 65534, 65535}, black}, {"RGBBackColor 65535 65534 65535"}},
        {{white, black}, {}},
    };
    for (const Case& c : cases) {
        // The port goes back to black on white before the log is cleared, so these two calls are
        // not counted. A difference of one step, 65534 against 65535, is enough for a colour to be
        // set.
        TbxRGBForeColor(&black);
        TbxRGBBackColor(&white);
        ClearDrawingLog();
        RestorePortColors(&c.record);
        EXPECT_EQ(DrawingLog(), c.calls);
    }
}

TEST_F(PortColors, EngravingRedrawsShapesInTheFaceAndShadowGreys) {
    const Rect shape{20, 20, 30, 40};
    TbxPaintRect(&shape);
    // A copy of the whole surface, taken with the shape already drawn, so that a stray change
    // anywhere is noticed.
    const std::vector<uint32_t> before = TbxPortSurface(&port_)->pixels;
    // Outside the port, or while a picture records, nothing happens.
    const Rect outside{500, 500, 520, 520};
    ClearDrawingLog();
    EngraveRectContents(&outside);
    Rect frame{0, 0, 10, 10};
    // Between opening and closing, drawing is recorded into a picture. Engraving the shape here
    // must leave the surface as it was.
    Handle picture = TbxOpenPicture(&frame);
    EngraveRectContents(&shape);
    TbxClosePicture();
    TbxDisposeHandle(picture);
    EXPECT_EQ(TbxPortSurface(&port_)->pixels, before);

    const Rect area{10, 10, 50, 60};
    EngraveRectContents(&area);
    const uint32_t face = 0xDDDDDD, shadow = 0x888888, white = 0xFFFFFF;
    EXPECT_EQ(Pixel(12, 12), face) << "the background becomes the face grey";
    EXPECT_EQ(Pixel(25, 25), shadow) << "the shape is drawn in the shadow grey";
    // The shape covers columns 20 to 39 and rows 20 to 29. Column 40 here and row 30 in the next
    // check are the first pixels past its right and bottom edges.
    EXPECT_EQ(Pixel(40, 25), white) << "its highlight one pixel right and below";
    EXPECT_EQ(Pixel(25, 30), white);
    EXPECT_EQ(Pixel(5, 5), white) << "nothing outside the rectangle";
}

// 'cicn' data (host order) of a one-row 8-bit icon whose pixel i has
// colour index i, every pixel in the mask.
std::vector<uint8_t> RowIconData(const std::vector<RGBColor>& colors) {
    const auto width = int16_t(colors.size());
    // The fixed part is a 50-byte pixel map, two 14-byte bit maps and a 4-byte handle, 82 bytes in
    // all. Fields not written stay 0.
    std::vector<uint8_t> out(82, 0);
    auto put16 = [&out](size_t at, int16_t v) { std::memcpy(out.data() + at, &v, 2); };
    // Rows of the one-bit maps are rounded up to 16 bits: nine pixels give (9 + 15) / 16 * 2 = 2
    // bytes.
    const int16_t bitRowBytes = int16_t((width + 15) / 16 * 2);
    put16(4, int16_t(0x8000 | width));
    put16(10, 1);
    put16(12, width);
    put16(32, 8);
    put16(34, 1);
    put16(36, 8);
    // The mask and the one-bit image have the same size, so both headers get the same numbers.
    for (size_t record : {size_t(50), size_t(64)}) {
        put16(record + 4, bitRowBytes);
        put16(record + 10, 1);
        put16(record + 12, width);
    }
    std::vector<uint8_t> rows(size_t(bitRowBytes), 0);
    // Pixels run from the high bit down: pixel 0 is 0x80 of byte 0 and pixel 8 is 0x80 of byte 1.
    for (int16_t x = 0; x < width; ++x) rows[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), rows.begin(), rows.end()); // mask
    out.insert(out.end(), rows.begin(), rows.end()); // one-bit image
    std::vector<uint8_t> table(8 + 8 * colors.size(), 0);
    // The colour table stores its last index, not its count: nine colours are written as 8.
    const auto last = int16_t(colors.size() - 1);
    std::memcpy(table.data() + 6, &last, 2);
    for (size_t i = 0; i < colors.size(); ++i) {
        const auto value = int16_t(i);
        std::memcpy(table.data() + 8 + 8 * i, &value, 2);
        std::memcpy(table.data() + 10 + 8 * i, &colors[i], 6);
    }
    out.insert(out.end(), table.begin(), table.end());
    // The variable parts follow in a fixed order: mask, one-bit image, colour table, pixels.
    // Nothing in the data marks where one ends, so the sizes in the headers must agree with what
    // is appended.
    for (int16_t x = 0; x < width; ++x) out.push_back(uint8_t(x));
    return out;
}

// The icon's pure greys take the look's colours; other colours stay, and
// the icon keeps its own table.
TEST_F(PortColors, ARecolouredIconDrawsItsGreysInTheLooksColours) {
    StandardColorSet& c = gUtil.StandardColors;
    const StandardColorSet saved = c;
    // The three channels differ in every replacement colour, so swapped channels or a mixed-up
    // colour would show in the pixels.
    c.AlternateTextColor = RGBColor{0x1100, 0x2200, 0x3300};
    c.HighlightColor = RGBColor{0x4400, 0x5500, 0x6600};
    c.FaceGray = RGBColor{0x7700, 0x8800, 0x9900};
    c.ShadowGray = RGBColor{0xAA00, 0xBB00, 0xCC00};
    const std::vector<RGBColor> colors = {
        {0, 0, 0},          {0xFFFF, 0xFFFF, 0xFFFF}, {0xB800, 0xB800, 0xB800}, {0xC7FF, 0xC7FF, 0xC7FF},
        {0x3800, 0x3800, 0x3800}, {0x47FF, 0x47FF, 0x47FF}, {0x8000, 0x8000, 0x8000}, {0xFFFF, 0, 0},
        {0xC000, 0xC000, 0xC001},
    };
    // Black takes the alternate text colour and white the highlight. 0xB800 and 0xC7FF both take
    // the face grey, 0x3800 and 0x47FF the shadow. 0x8000 lies in neither range, and the last
    // colour misses being a pure grey by one step of blue, so both stay.
    const std::vector<uint32_t> expected = {0x112233, 0x445566, 0x778899, 0x778899, 0xAABBCC,
                                            0xAABBCC, 0x808080, 0xFF0000, 0xC0C0C0};
    const std::vector<uint8_t> data = RowIconData(colors);
    Handle icon = NewCIconFromData(data.data(), int32_t(data.size()));
    ASSERT_NE(icon, 0u);
    // The table's handle and bytes are noted before plotting, since a swapped table and one
    // rewritten in place would otherwise look the same afterwards.
    Handle table = TbxDerefAs<CIcon>(icon)->iconPMap.pmTable;
    const std::vector<uint8_t> before(TbxDeref(table), TbxDeref(table) + TbxGetHandleSize(table));
    Rect at{10, 10, 11, int16_t(10 + colors.size())};
    PlotColorIconRecolored(&at, icon);
    for (size_t x = 0; x < expected.size(); ++x) EXPECT_EQ(Pixel(int32_t(10 + x), 10), expected[x]) << x;
    EXPECT_EQ(TbxDerefAs<CIcon>(icon)->iconPMap.pmTable, table) << "its own table is put back";
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(table), TbxDeref(table) + TbxGetHandleSize(table)), before);
    TbxDisposeCIcon(icon);
    c = saved;
}

} // namespace
