// Colour icons plotted, engraved and shaded, read back by pixels.
#include "engine/forms/model/FormDrawing.h"

#include "engine/services/EngineResources.h"
#include "engine/core/ProcessRecord.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/services/Printing.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// 'cicn' data in host order: an 8-bit icon of the size whose pixel (x, y)
// is the colour index pixels[y * width + x], drawn where mask[y][x] is '#'.
std::vector<uint8_t> MakeIconData(int16_t width, int16_t height, const std::vector<uint8_t>& pixels,
                                  const std::vector<std::string>& mask, const std::vector<RGBColor>& colors) {
    // The 82 zeroed bytes are the fixed part of the data: a 50-byte pixel map record, the mask and
    // image bit map records at 50 and 64, and a 4-byte data handle left at 0. Mask rows, image
    // rows, colour table and pixels must follow in that order.
    std::vector<uint8_t> out(82, 0);
    auto put16 = [&out](size_t at, int16_t v) { std::memcpy(out.data() + at, &v, 2); };
    auto put32 = [&out](size_t at, int32_t v) { std::memcpy(out.data() + at, &v, 4); };
    // One-bit rows are padded to whole 16-bit words: a width of 3 gives 18 / 16 * 2 = 2 bytes, a
    // width of 17 gives 4.
    const int16_t bitRowBytes = int16_t((width + 15) / 16 * 2);
    // The high bit marks a pixel map rather than a bit map. The rest is the row size, equal to the
    // width because a pixel takes one byte and the rows are not padded.
    put16(4, int16_t(0x8000 | width));
    put16(10, height);
    put16(12, width);
    put32(22, 0x00480000);
    put32(26, 0x00480000);
    put16(32, 8);
    put16(34, 1);
    put16(36, 8);
    for (size_t record : {size_t(50), size_t(64)}) {
        put16(record + 4, bitRowBytes);
        put16(record + 10, height);
        put16(record + 12, width);
    }
    std::vector<uint8_t> maskRows(size_t(bitRowBytes) * size_t(height), 0), imageRows = maskRows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (mask[size_t(y)][size_t(x)] == '#') {
                // The leftmost pixel is the high bit of its byte, so x = 2 sets 0x20, and the row
                // "##." becomes C0 and a zero byte.
                maskRows[size_t(y * bitRowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
                // The one-bit image has ink where the index is not 0 and the mask is set;
                // elsewhere the bit stays 0.
                if (pixels[size_t(y * width + x)] != 0) imageRows[size_t(y * bitRowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
    out.insert(out.end(), maskRows.begin(), maskRows.end());
    out.insert(out.end(), imageRows.begin(), imageRows.end());
    std::vector<uint8_t> table(8 + 8 * colors.size(), 0);
    // The table header holds the index of the last entry, not a count: four colours store 3. An
    // entry then takes 8 bytes, its value and three 16-bit components.
    int16_t last = int16_t(colors.size() - 1);
    std::memcpy(table.data() + 6, &last, 2);
    for (size_t i = 0; i < colors.size(); ++i) {
        int16_t value = int16_t(i);
        std::memcpy(table.data() + 8 + 8 * i, &value, 2);
        std::memcpy(table.data() + 10 + 8 * i, &colors[i], 6);
    }
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
constexpr RGBColor kBlue{0, 0, 0xFFFF};
constexpr uint32_t kBluePixel = 0x0000FF;

class ColorIconPlotting : public ::testing::Test {
protected:
    void SetUp() override {
        ResetStandardColors();
        Rect bounds{100, 100, 140, 240};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x05" "Icons"), true, 0,
                               InFrontOfAll(), false, 0);
        ASSERT_NE(window_, nullptr);
        TbxSetPort(window_);
        // A blue ground shows what the icon leaves alone.
        Rect all = window_->portRect;
        TbxRGBBackColor(&kBlue);
        TbxEraseRect(&all);
        // White returns as the back colour once the ground is blue, so that later plotting does
        // not pick up the blue.
        TbxRGBBackColor(&kWhite);
    }
    // This also runs when SetUp stops at its assertion, hence the check on window_. The port is
    // unset before its window is disposed.
    void TearDown() override {
        for (Handle icon : icons_) TbxDisposeCIcon(icon);
        ResetStandardColors();
        TbxSetPort(nullptr);
        if (window_) TbxDisposeWindow(window_);
    }
    // Registers the icon for TearDown to dispose. A null handle goes back to the caller
    // unrecorded.
    Handle Icon(const std::vector<uint8_t>& data) {
        Handle icon = NewCIconFromData(data.data(), int32_t(data.size()));
        if (icon) icons_.push_back(icon);
        return icon;
    }
    // Takes x first, while a Rect lists top before left: the corner of Rect{10, 20, 40, 50} is
    // At(20, 10).
    uint32_t At(int x, int y) { return TbxPortSurface(window_)->At(x, y); }
    WindowPtr window_ = nullptr;
    std::vector<Handle> icons_;
};

// A 3 x 2 icon: red, the colour c1 and c2 on the first row (the last pixel
// outside the mask), then c1, white and red.
std::vector<uint8_t> ThreeByTwo(RGBColor c1, RGBColor c2) {
    // With these sizes the data comes to 82 + 4 + 4 + 40 + 6 = 136 bytes, which the cuts in the
    // damage test rely on.
    return MakeIconData(3, 2, {1, 2, 3, 2, 0, 1}, {"##.", "###"}, {kWhite, {0xFFFF, 0, 0}, c1, c2});
}

TEST_F(ColorIconPlotting, AnIconDrawsAtItsOwnSizeThroughItsMaskAndTable) {
    Handle icon = Icon(ThreeByTwo({0, 0x8000, 0}, {0x1234, 0x5678, 0x9ABC}));
    ASSERT_NE(icon, 0u);
    // The 30 by 30 rectangle must not stretch the icon: top and left stay, and plotting sets
    // bottom to 10 + 2 and right to 20 + 3.
    Rect rect{10, 20, 40, 50};
    const RGBColor green{0, 0xFFFF, 0};
    TbxRGBForeColor(&green);
    PlotColorIcon(&rect, icon);
    EXPECT_EQ(rect.bottom, 12);
    EXPECT_EQ(rect.right, 23);
    EXPECT_EQ(At(20, 10), 0xFF0000u);
    EXPECT_EQ(At(21, 10), 0x008000u);
    EXPECT_EQ(At(22, 10), kBluePixel) << "outside the mask";
    EXPECT_EQ(At(20, 11), 0x008000u);
    EXPECT_EQ(At(21, 11), 0xFFFFFFu) << "white inside the mask is drawn";
    EXPECT_EQ(At(22, 11), 0xFF0000u);
    EXPECT_EQ(At(23, 11), kBluePixel);
    EXPECT_EQ(At(20, 12), kBluePixel);
    RGBColor fore, back;
    TbxGetPortColors(window_, &fore, &back);
    EXPECT_EQ(fore.green, 0xFFFF) << "the port's colours come back";
    EXPECT_EQ(fore.red, 0);
}

TEST_F(ColorIconPlotting, DamagedIconDataMakesNoIcon) {
    const std::vector<uint8_t> good = ThreeByTwo({0, 0, 0}, {0, 0, 0});
    ASSERT_NE(Icon(good), 0u);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
    };
    // The cut at 60 falls inside the mask's record. The one at 82 + 8 + 12 passes the records and
    // 8 bytes of bit rows and ends halfway through the first colour entry.
    std::vector<Case> cases = {
        {"cut in the records", std::vector<uint8_t>(good.begin(), good.begin() + 60)},
        {"cut in the table", std::vector<uint8_t>(good.begin(), good.begin() + 82 + 8 + 12)},
        {"cut in the pixels", std::vector<uint8_t>(good.end() - 1 - 2, good.end() - 1)},
    };
    // Replaces the slice given above, so this case keeps everything but the last two pixel bytes.
    cases[2].data.assign(good.begin(), good.end() - 2);
    std::vector<uint8_t> huge = good;
    int16_t side = 2000;
    // Offset 12 is the right bound in the pixel map record.
    std::memcpy(huge.data() + 12, &side, 2);
    cases.push_back({"a side over 1024", huge});
    std::vector<uint8_t> count = good;
    int16_t last = 32767;
    // 82 + 8 reaches the table and 6 more its last index. The value 32767 claims 32768 entries of
    // 8 bytes, far beyond the 136 bytes given.
    std::memcpy(count.data() + 82 + 8 + 6, &last, 2);
    cases.push_back({"a table count past the data", count});
    for (const Case& c : cases) EXPECT_EQ(NewCIconFromData(c.data.data(), int32_t(c.data.size())), 0u) << c.what;
    EXPECT_EQ(TbxGetCIcon(-32000), 0u) << "no such resource";
}

TEST_F(ColorIconPlotting, WhilePrintingThePrinterPortGetsTheOneBitImage) {
    Handle icon = Icon(ThreeByTwo({0, 0x8000, 0}, {0, 0, 0}));
    ASSERT_NE(icon, 0u);
    // The printing flag lives in the current process's record, so a process must be made current
    // before the flag is set.
    StartTestScheduler();
    MakeIdleTestProcesses(1);
    MakeTestProcessCurrent(1);
    CurrentProcessRecord()->printingToPort = 1;
    SetPrinterPort(window_);
    Rect rect{0, 0, 0, 0};
    PlotColorIcon(&rect, icon);
    // The port and the flag are put back before the pixels are checked, so neither outlasts the
    // test.
    SetPrinterPort(nullptr);
    CurrentProcessRecord()->printingToPort = 0;
    ClearTestProcesses();
    EXPECT_EQ(At(0, 0), 0x000000u) << "red ink prints black";
    EXPECT_EQ(At(1, 1), 0xFFFFFFu) << "white paper where the image is 0";
    EXPECT_EQ(At(2, 0), 0xFFFFFFu) << "the image is copied whole, mask or not";
}

TEST_F(ColorIconPlotting, APictureRecordsTheMaskTwiceThenTheTransparentPixels) {
    Handle icon = Icon(ThreeByTwo({0, 0x8000, 0}, {0, 0, 0}));
    ASSERT_NE(icon, 0u);
    Rect frame{0, 0, 20, 20};
    Handle picture = TbxOpenPicture(&frame);
    ASSERT_NE(picture, 0u);
    SetDrawingRecording(true);
    ClearDrawingLog();
    Rect rect{4, 5, 4, 5};
    PlotColorIcon(&rect, icon);
    std::vector<std::string> copies;
    // Direct icon plots are collected as well, so one made besides the copies, or in their place,
    // breaks the expected list.
    for (const std::string& line : DrawingLog())
        if (line.rfind("CopyBits", 0) == 0 || line.rfind("PlotCIcon", 0) == 0) copies.push_back(line);
    // Recording and picture are ended before the assertion below, which would leave the test at
    // once if it failed.
    SetDrawingRecording(false);
    ClearDrawingLog();
    TbxClosePicture();
    TbxDisposeHandle(picture);
    ASSERT_EQ(copies.size(), 3u);
    // The numbers are top, left, bottom and right, and C0 is the first mask row. Or followed by
    // Xor with the same bits clears the masked area to white, so white pixels that the transparent
    // copy skips still show as white.
    EXPECT_EQ(copies[0], "CopyBits 4 5 6 8 mode 1 bits C0");
    EXPECT_EQ(copies[1], "CopyBits 4 5 6 8 mode 2 bits C0");
    EXPECT_EQ(copies[2], "CopyBits 4 5 6 8 mode 36");
}

TEST_F(ColorIconPlotting, AnEngravedIconWhitensLightColoursAndShadowsDarkOnes) {
    // Pixel 0 exactly at the lightness limit (dark), pixel 1 one above it.
    const RGBColor atLimit{32775, 32775, 32775}, above{32776, 32776, 32776};
    Handle icon = Icon(MakeIconData(2, 1, {1, 2}, {"##"}, {kWhite, atLimit, above}));
    ASSERT_NE(icon, 0u);
    Handle ownTable = TbxDerefAs<CIcon>(icon)->iconPMap.pmTable;
    // The bytes are copied out so that a change made inside the table is noticed, not just a
    // different table handle.
    std::vector<uint8_t> before(TbxDeref(ownTable), TbxDeref(ownTable) + TbxGetHandleSize(ownTable));
    // Larger than the 2 by 1 icon, so the erased face can be told from the drawing: (15, 13) is
    // the last pixel inside, (16, 13) the first one outside.
    Rect rect{10, 10, 14, 16};
    DrawEngravedColorIcon(&rect, icon);
    EXPECT_EQ(At(10, 10), 0x888888u) << "a dark pixel in the shadow colour";
    EXPECT_EQ(At(11, 11), 0xFFFFFFu) << "its white relief one pixel down and right";
    EXPECT_EQ(At(11, 10), 0xDDDDDDu) << "a light pixel leaves the face colour";
    EXPECT_EQ(At(15, 13), 0xDDDDDDu) << "the rectangle erased in the face colour";
    EXPECT_EQ(At(16, 13), kBluePixel);
    EXPECT_EQ(TbxDerefAs<CIcon>(icon)->iconPMap.pmTable, ownTable);
    EXPECT_EQ(std::memcmp(before.data(), TbxDeref(ownTable), before.size()), 0) << "the icon's colours are its own";
}

// Lightening averages with white: (0x2000 + 0xFFFF) / 2 = 0x8FFF, read back as 8F. Darkening
// 0x8000, 0x4000, 0x2000 gives 0x4000, 0x2000, 0x1000, and the two smaller are halved again to
// 0x1000 and 0x0800, hence 401008. In the last case 0x8000 - 1022 halves to 0x3E01, exactly 511
// below 0x4000.
TEST_F(ColorIconPlotting, ShadedIconsLightenHalfwayToWhiteOrDarkenByHalf) {
    struct Case {
        RGBColor color;
        bool lighten;
        uint32_t pixel;
    };
    const Case cases[] = {
        {{0x2000, 0x4000, 0x8000}, true, 0x8F9FBF},
        {{0x8000, 0x8000, 0x8000}, false, 0x404040},
        // Halved, red and green differ by more than 511: all but the
        // largest are halved again.
        {{0x8000, 0x4000, 0x2000}, false, 0x401008},
        // Halved, they differ by 511 at most: halved once.
        {{0x8000, 0x8000 - 1022, 0x8000}, false, 0x403E40},
    };
    for (const Case& c : cases) {
        Handle icon = Icon(MakeIconData(1, 1, {1}, {"#"}, {kWhite, c.color}));
        ASSERT_NE(icon, 0u);
        Rect rect{2, 2, 3, 3};
        PlotShadedColorIcon(&rect, icon, c.lighten);
        EXPECT_EQ(At(2, 2), c.pixel) << std::hex << c.color.red << " " << c.color.green << " " << c.color.blue;
        Rect plain{2, 2, 3, 3};
        PlotColorIcon(&plain, icon);
        EXPECT_EQ(At(2, 2), PixelFromRGB16(c.color.red, c.color.green, c.color.blue)) << "its own table is back";
    }
}

TEST_F(ColorIconPlotting, TheEngineFileHoldsTheTwelvePixelCheckAndRadioIcons) {
    const int16_t file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
    TbxSetResFileFlipProc(file, FlipEngineFileResource);
    for (int16_t id = 130; id <= 137; ++id) {
        Handle icon = TbxGetCIcon(id);
        ASSERT_NE(icon, 0u) << id;
        icons_.push_back(icon);
        // Steps of 14 leave two pixels between icons, and the last ends at 102 + 12 = 114, inside
        // the 140-pixel window. The rectangle starts empty, so the size checked below comes from
        // the icon.
        Rect rect{4, int16_t(4 + (id - 130) * 14), 4, int16_t(4 + (id - 130) * 14)};
        PlotColorIcon(&rect, icon);
        EXPECT_EQ(rect.bottom - rect.top, 12) << id;
        EXPECT_EQ(rect.right - rect.left, 12) << id;
    }
    TbxCloseResFile(file);
    // Check boxes fill their square; a radio button leaves its corners.
    EXPECT_EQ(At(4, 4), 0x000000u) << "the check box frame";
    EXPECT_EQ(At(4 + 5, 4 + 5), 0xFFFFFFu) << "an empty box is white inside";
    // The left edges 4, 18, 32, 60 and 74 used in these checks belong to icons 130, 131, 132, 134
    // and 135.
    EXPECT_EQ(At(18 + 5, 4 + 6), 0x000000u) << "the tick";
    EXPECT_EQ(At(32 + 5, 4 + 5), 0xDDDDDDu) << "the grey box";
    EXPECT_EQ(At(60, 4), kBluePixel) << "the radio button's corner";
    EXPECT_EQ(At(60 + 5, 4 + 2), 0xFFFFFFu) << "inside the circle";
    EXPECT_EQ(At(74 + 5, 4 + 5), 0x000000u) << "the dot";
    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window_, dir + "/form_icons.png"));
}

} // namespace
