/*
 * Checks the custom menus at three levels: the colour grid's geometry, the functions that turn a
 * point into an item number, and the definition procedure a menu carries. The geometry feeds both
 * the menu rectangles and the hit tests, so its margins and gaps reappear as literal offsets in
 * the expected points and pixels. The definition procedure is driven by message number: 2 sizes
 * the menu, 3 places it, 0 draws it and 1 chooses an item. Sizing comes first because later steps
 * use the measurements it leaves in the menu record.
 */
#include "engine/app/CustomMenus.h"

#include "engine/services/EngineGlobals.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

TEST(CustomMenus, ColorGridsAreLaidOutForTheScreensColourCount) {
    // A side is cells plus the gaps between them plus two margins. For 256 colours that is 16 * 8
    // + 15 * 2 + 2 * 4 = 166 both ways; for 16 colours it is 76 wide and 160 high.
    const ColorGridGeometry many = ColorGridFor(256);
    EXPECT_EQ(many.columns, 16);
    EXPECT_EQ(many.rows, 16);
    EXPECT_EQ(many.cellWidth, 8);
    EXPECT_EQ(ColorGridWidth(many), 16 * 8 + 15 * 2 + 2 * 4);
    EXPECT_EQ(ColorGridHeight(many), 16 * 8 + 15 * 2 + 2 * 4);
    const ColorGridGeometry few = ColorGridFor(16);
    EXPECT_EQ(few.columns, 2);
    EXPECT_EQ(few.rows, 8);
    EXPECT_EQ(ColorGridWidth(few), 2 * 30 + 4 + 2 * 6);
    EXPECT_EQ(ColorGridHeight(few), 8 * 15 + 7 * 4 + 2 * 6);
    // Two colours get no grid, which shows as a width of zero.
    EXPECT_EQ(ColorGridWidth(ColorGridFor(2)), 0);
    EXPECT_EQ(CustomMenuColorCount(), 256);
}

TEST(CustomMenus, ThePointChoosesTheItem) {
    const ColorGridGeometry grid = ColorGridFor(256);
    // Rect runs top, left, bottom, right and Point runs vertical, horizontal, so this one is 100,
    // 200, 266, 366.
    const Rect colors{100, 200, int16_t(100 + ColorGridHeight(grid)), int16_t(200 + ColorGridWidth(grid))};
    const Rect patterns{10, 20, 10 + 122, 20 + 212};
    const Rect widths{0, 0, 90, 80};
    // Items count from 1, row by row, and 0 means outside; bottom and right edges are already
    // outside. Colour point (114, 224) is 10 down and 20 across past the margin, with a 10-pixel
    // pitch: row 1, column 2, so 1 * 16 + 2 + 1 = 19. Patterns stand six to a row, 19 apart down
    // and 34 across, which makes the second row's second item 8.
    struct Case {
        const char* what;
        int16_t chosen;
        int16_t expected;
    } cases[] = {
        {"first swatch", ChooseColorGridItem(grid, colors, Point{104, 204}, 256), 1},
        {"second row, third column", ChooseColorGridItem(grid, colors, Point{100 + 4 + 10, 200 + 4 + 20}, 256), 19},
        {"margin clamps to the first", ChooseColorGridItem(grid, colors, Point{100, 200}, 256), 1},
        {"last swatch", ChooseColorGridItem(grid, colors, Point{int16_t(colors.bottom - 1), int16_t(colors.right - 1)}, 256), 256},
        {"beyond the last usable colour", ChooseColorGridItem(grid, colors, Point{int16_t(colors.bottom - 1), int16_t(colors.right - 1)}, 200), 200},
        {"outside the colour menu", ChooseColorGridItem(grid, colors, Point{99, 204}, 256), 0},
        {"pattern bottom-right", ChoosePatternItem(patterns, Point{131, 231}), 36},
        {"pattern top-left", ChoosePatternItem(patterns, Point{10, 20}), 1},
        {"pattern second row", ChoosePatternItem(patterns, Point{10 + 6 + 19, 20 + 6 + 34}), 8},
        {"outside the pattern menu", ChoosePatternItem(patterns, Point{10, 232}), 0},
        {"third line width", ChooseLineWidthItem(widths, Point{2 * 15 + 1, 5}, 15), 3},
        {"outside the width menu", ChooseLineWidthItem(widths, Point{-1, 5}, 15), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.chosen, c.expected) << c.what;
}

TEST(CustomMenus, TheDefinitionSizesAndChooses) {
    Handle menu = NewCustomMenu(103, kPatternMenu);
    ASSERT_NE(menu, 0u);
    MenuDefinitionProc definition = TbxGetMenuDefinition(menu);
    ASSERT_NE(definition, nullptr);
    Rect rect{};
    int16_t item = 0;
    definition(2, menu, &rect, Point{0, 0}, &item);
    EXPECT_EQ(TbxDerefAs<MenuInfo>(menu)->menuWidth, 212);
    EXPECT_EQ(TbxDerefAs<MenuInfo>(menu)->menuHeight, 122);
    // Message 3 fills the rectangle that the choice below is tested against, so it has to run
    // before message 1.
    definition(3, menu, &rect, Point{40, 30}, &item);
    EXPECT_EQ(rect.right - rect.left, 212);
    definition(1, menu, &rect, Point{int16_t(rect.bottom - 1), int16_t(rect.right - 1)}, &item);
    EXPECT_EQ(item, 36);
    TbxDisposeMenu(menu);
}

// The three kinds drawn into a window with the engine's palette and
// strings, each with a current item; saved for a reviewer.
TEST(CustomMenus, GridsAreDrawnWithTheirCurrentItem) {
    const int16_t engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0);
    // Forget any palette an earlier test left, so that the colours come from the file just opened.
    gUtil.EnginePalette = 0;
    gUtil.enginePaletteLoaded = 0;
    for (int i = 0; i < 36; ++i) std::memset(gShell.systemPatterns[i], i % 2 ? 0xAA : 0x11, 8);
    Rect bounds{40, 40, 40 + 420, 40 + 620};
    WindowPtr window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\005Menus"), true, 0,
                                     reinterpret_cast<WindowPtr>(-1), false, 0);
    ASSERT_NE(window, nullptr);
    TbxSetPort(window);
    Surface* surface = TbxPortSurface(window);
    ASSERT_NE(surface, nullptr);
    // Callers give only the top left corner; the size from message 2 completes the rectangle. The
    // item argument works both ways: on drawing it carries in the current item to mark.
    auto draw = [](Handle menu, Rect* rect, int16_t current) {
        MenuDefinitionProc definition = TbxGetMenuDefinition(menu);
        int16_t item = 0;
        definition(2, menu, rect, Point{0, 0}, &item);
        rect->bottom = int16_t(rect->top + TbxDerefAs<MenuInfo>(menu)->menuHeight);
        rect->right = int16_t(rect->left + TbxDerefAs<MenuInfo>(menu)->menuWidth);
        item = current;
        definition(0, menu, rect, Point{0, 0}, &item);
    };

    Handle colors = NewCustomMenu(150, kColorGridMenu);
    Rect colorRect{10, 10, 0, 0};
    draw(colors, &colorRect, 3);
    const int32_t entries = EnginePaletteCount();
    ASSERT_GT(entries, 0);
    RGBColor first{};
    ColorValueToRGB(PaletteColorValue(0), &first);
    // Three pixels inside the first swatch, past the 4-pixel margin, clear of its edges; item 1
    // shows palette entry 0.
    EXPECT_EQ(surface->At(10 + 4 + 3, 10 + 4 + 3), PixelFromRGB16(first.red, first.green, first.blue));
    // Swatch 3 is framed 3 pixels outside; a colour beyond the list is black.
    const int16_t third = int16_t(10 + 4 + 2 * 10);
    EXPECT_EQ(surface->At(third - 3, 10 + 4 + 4), PixelFromRGB16(0, 0, 0));
    if (entries < 256) {
        const int32_t beyond = 255;
        // Index 255 is column 15, row 15, so the sample lies at 10 + 4 + 150 + 3 = 167 both ways.
        EXPECT_EQ(surface->At(10 + 4 + (beyond % 16) * 10 + 3, 10 + 4 + (beyond / 16) * 10 + 3), PixelFromRGB16(0, 0, 0));
    }

    Handle patterns = NewCustomMenu(103, kPatternMenu);
    Rect patternRect{10, 200, 0, 0};
    draw(patterns, &patternRect, 8);
    Handle widths = NewCustomMenu(101, kLineWidthMenu);
    Rect widthRect{10, 430, 0, 0};
    draw(widths, &widthRect, 2);
    EXPECT_GE(widthRect.right - widthRect.left, 75);
    Handle sections = NewCustomMenu(108, kTwoSectionColorMenu);
    Rect sectionRect{200, 200, 0, 0};
    draw(sections, &sectionRect, 1000);
    // The two-section menu's title lines are items 1000 and 1001.
    int16_t item = 0;
    TbxGetMenuDefinition(sections)(1, sections, &sectionRect, Point{int16_t(sectionRect.top + 1), int16_t(sectionRect.left + 5)}, &item);
    EXPECT_EQ(item, 1000);

    const std::string dir = QZ_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(SavePortPng(window, dir + "/shell-grid-menus.png"));
    for (Handle menu : {colors, patterns, widths, sections}) TbxDisposeMenu(menu);
    TbxDisposeWindow(window);
    // The palette state is cleared before the file closes, so later tests don't inherit it.
    gUtil.EnginePalette = 0;
    gUtil.enginePaletteLoaded = 0;
    TbxCloseResFile(engineFile);
}

} // namespace
