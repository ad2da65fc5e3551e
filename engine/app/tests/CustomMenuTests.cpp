#include "engine/app/CustomMenus.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

namespace {

TEST(CustomMenus, ColorGridsAreLaidOutForTheScreensColourCount) {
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
    EXPECT_EQ(ColorGridWidth(ColorGridFor(2)), 0);
    EXPECT_EQ(CustomMenuColorCount(), 256);
}

TEST(CustomMenus, ThePointChoosesTheItem) {
    const ColorGridGeometry grid = ColorGridFor(256);
    const Rect colors{100, 200, int16_t(100 + ColorGridHeight(grid)), int16_t(200 + ColorGridWidth(grid))};
    const Rect patterns{10, 20, 10 + 122, 20 + 212};
    const Rect widths{0, 0, 90, 80};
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
    definition(3, menu, &rect, Point{40, 30}, &item);
    EXPECT_EQ(rect.right - rect.left, 212);
    definition(1, menu, &rect, Point{int16_t(rect.bottom - 1), int16_t(rect.right - 1)}, &item);
    EXPECT_EQ(item, 36);
    TbxDisposeMenu(menu);
}

} // namespace
