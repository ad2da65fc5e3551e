// The palette menus: where a point chooses, their sizes and pop-up
// rectangles, the colour cells a short palette leaves black, and each
// palette drawn and saved for a reviewer.
#include "engine/chart/editor/PaletteMenus.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Worlds.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The menus and the colour palette live in the global chart state, shared by the tests. The
// fixture therefore notes the palette and colour count before a test and puts them back
// afterwards.
class PaletteMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateOffscreenArea(&area_), 0);
        ChartState()->currentArea = area_;
        keptPalette_ = ChartState()->palette;
        keptColors_ = ChartState()->paletteColorCount;
    }
    void TearDown() override {
        ChartGlobals* state = ChartState();
        // Only a palette that a test put in is disposed of; the kept one still belongs to the
        // global state and must outlive the test.
        if (state->palette != keptPalette_) TbxDisposeHandle(state->palette);
        state->palette = keptPalette_;
        state->paletteColorCount = keptColors_;
    }
    // Menu numbers start at 1 and the array at 0, so menu 19 is read from index 18.
    Handle Menu(int16_t n) const { return ChartState()->menus[n - 1]; }
    // A palette of n white entries, or of greys from black up.
    static Handle WhitePalette(int16_t n, bool greys = false) {
        std::vector<uint8_t> data(kPaletteHeaderSize + kPaletteEntrySize * n, 0);
        // The entry count fills the first two bytes of the header. The remaining header bytes and
        // the last bytes of an entry stay zero; in the grey palette entry 15 gets 120 in its six
        // colour bytes.
        std::memcpy(data.data(), &n, 2);
        for (int i = 0; i < n; i++)
            std::memset(data.data() + kPaletteHeaderSize + kPaletteEntrySize * i, greys ? i * 8 : 0xFF, 6);
        return NewPaletteFromData(data.data(), int32_t(data.size()));
    }
    // The top byte is masked off, so that comparisons see the 24 colour bits alone.
    static uint32_t Pixel(GWorldPtr world, int x, int y) { return TbxPortSurface(world)->At(x, y) & 0xFFFFFF; }
    static Rect Drawn(GWorldPtr world, Handle menu, MenuDefinitionProc proc) {
        // The size message must come first: it fills in the menu's width and height, from which
        // the drawing rectangle is made.
        proc(kMenuSize, menu, nullptr, Point{}, nullptr);
        const MenuInfo* info = TbxDerefAs<MenuInfo>(menu);
        Rect rect{0, 0, info->menuHeight, info->menuWidth};
        TbxEraseRect(&world->portRect);
        proc(kMenuDraw, menu, &rect, Point{}, nullptr);
        return rect;
    }

    EngineResourceFile resources;
    StartedChart chart;
    Handle area_ = 0;
    Handle keptPalette_ = 0;
    int16_t keptColors_ = 0;
};

TEST_F(PaletteMenusTest, PatternColumnsAndRowsFromThePoint) {
    Rect menu{100, 50, 222, 262};
    struct Case {
        // The rectangle is 212 wide and 122 high, with six columns and six rows. The point 55,125
        // lies 25 down, in the second row, so it answers 1 + 6 = 7. The last two points are one
        // pixel outside the left and top edges and answer 0.
        int16_t h, v;
        int16_t item;
    } cases[] = {{55, 105, 1}, {90, 105, 2}, {261, 105, 6}, {55, 125, 7}, {261, 221, 36}, {49, 105, 0}, {100, 99, 0}};
    for (const Case& c : cases) {
        int16_t item = 0;
        PatternPaletteMenuProc(kMenuChoose, Menu(19), &menu, Point{c.v, c.h}, &item);
        EXPECT_EQ(item, c.item) << c.h << "," << c.v;
    }
}

TEST_F(PaletteMenusTest, LineWidthsAnswerNothingOverADisabledRow) {
    CurrentWorld world(200, 300);
    const Rect rect = Drawn(world.world(), Menu(23), PaletteMenuProc);
    const int16_t row = ChartState()->lineMenuRowHeight;
    ASSERT_GT(row, 0);
    // Two whole rows and half of another reach the middle of the third row, well away from its
    // borders.
    const Point overThird{int16_t(rect.top + 2 * row + row / 2), int16_t(rect.left + 10)};
    Rect r = rect;
    int16_t item = 0;
    PaletteMenuProc(kMenuChoose, Menu(23), &r, overThird, &item);
    EXPECT_EQ(item, 3);
    TbxDisableItem(Menu(23), 3);
    item = 0;
    PaletteMenuProc(kMenuChoose, Menu(23), &r, overThird, &item);
    EXPECT_EQ(item, 0);
    // The menu is shared, so the row is enabled again for later tests.
    TbxEnableItem(Menu(23), 3);
}

TEST_F(PaletteMenusTest, ColourPaletteSizesAndPopUps) {
    struct Case {
        int16_t colors;
        // In the 256-colour layout 16 cells of 8, 15 gaps of 2 and two margins of 4 make 128 + 30
        // + 8 = 166. A count of 8 has no layout and gives an empty menu.
        int16_t width, height;
    } cases[] = {{16, 76, 160}, {256, 166, 166}, {8, 0, 0}};
    for (const Case& c : cases) {
        ChartState()->paletteColorCount = c.colors;
        ColorPaletteMenuProc(kMenuSize, Menu(20), nullptr, Point{}, nullptr);
        EXPECT_EQ(TbxDerefAs<MenuInfo>(Menu(20))->menuWidth, c.width) << c.colors;
        EXPECT_EQ(TbxDerefAs<MenuInfo>(Menu(20))->menuHeight, c.height) << c.colors;
        Rect popUp{};
        ColorPaletteMenuProc(kMenuPopUp, Menu(20), &popUp, Point{40, 30}, nullptr);
        EXPECT_EQ(popUp.top, 40);
        EXPECT_EQ(popUp.left, 30);
        EXPECT_EQ(popUp.bottom - popUp.top, 122) << "the pattern palette's rectangle, whatever the layout";
        EXPECT_EQ(popUp.right - popUp.left, 212);
    }
}

TEST_F(PaletteMenusTest, AShortPaletteLeavesTheOtherCellsBlackAndChoosingNothing) {
    ChartGlobals* state = ChartState();
    state->palette = WhitePalette(16);
    // The count asks for the 256-cell layout while the palette holds 16 entries, so cells 16 to
    // 255 have no colour behind them.
    state->paletteColorCount = 256;
    CurrentWorld world(200, 200);
    Rect rect = Drawn(world.world(), Menu(20), ColorPaletteMenuProc);
    // 16 columns of 8-pixel cells 2 apart inside a 4-pixel margin.
    auto cellCentre = [](int i) { return Point{int16_t(4 + (i / 16) * 10 + 4), int16_t(4 + (i % 16) * 10 + 4)}; };
    // A Point takes its vertical part first, so cells run along a row: cell 15 is centred at h
    // 158, v 8, and cell 16 starts the next row at h 8, v 18.
    for (int i : {0, 15}) EXPECT_EQ(Pixel(world.world(), cellCentre(i).h, cellCentre(i).v), 0xFFFFFFu) << i;
    for (int i : {16, 100, 255}) EXPECT_EQ(Pixel(world.world(), cellCentre(i).h, cellCentre(i).v), 0u) << i;
    SavePortPng(world.world(), QZ_SCREENSHOT_DIR "/chart-palette-colors-256.png");
    for (int i : {0, 15, 16, 255}) {
        // Starting from -1 tells an answer of 0 apart from an item that was left unwritten.
        int16_t item = -1;
        ColorPaletteMenuProc(kMenuChoose, Menu(20), &rect, cellCentre(i), &item);
        EXPECT_EQ(item, i < 16 ? i + 1 : 0) << i;
    }
}

TEST_F(PaletteMenusTest, EachPaletteDrawn) {
    ChartGlobals* state = ChartState();
    state->palette = WhitePalette(16, true);
    state->paletteColorCount = 16;
    SetMenuItemMark(AreaRecord(area_), 19, 5, kCheckMark);
    struct Case {
        int16_t menu;
        MenuDefinitionProc proc;
        const char* file;
    } cases[] = {{20, ColorPaletteMenuProc, "chart-palette-colors-16.png"},
                 {19, PatternPaletteMenuProc, "chart-palette-patterns.png"},
                 {23, PaletteMenuProc, "chart-palette-lines.png"}};
    for (const Case& c : cases) {
        CurrentWorld world(240, 240);
        const Rect rect = Drawn(world.world(), Menu(c.menu), c.proc);
        // An empty rectangle would leave the pixel count below with nothing to visit.
        ASSERT_GT(rect.right, 0) << c.file;
        int dark = 0;
        for (int y = rect.top; y < rect.bottom; y++)
            for (int x = rect.left; x < rect.right; x++) dark += Pixel(world.world(), x, y) == 0;
        EXPECT_GT(dark, 50) << c.file;
        SavePortPng(world.world(), std::string(QZ_SCREENSHOT_DIR "/") + c.file);
    }
}

} // namespace
