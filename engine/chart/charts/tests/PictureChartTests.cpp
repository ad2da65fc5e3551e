// Pictures in the picture chart's bars: where the tiles go for each
// alignment and size mode, and a repeated picture drawn only inside its bar.
#include "engine/chart/charts/PictureChart.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"

#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

std::vector<int> Lefts(const std::vector<Rect>& tiles) {
    std::vector<int> out;
    for (const Rect& t : tiles)
        if (out.empty() || t.left != out.back()) out.push_back(t.left);
    return out;
}

TEST(PictureTiles, AlignmentsAndSizeModes) {
    const Rect bar{100, 20, 130, 45}; // 25 wide, 30 high
    struct Case {
        PicturePlacement placement;
        std::vector<int> lefts;
        int width, height, rows;
        const char* what;
    } cases[] = {
        {{1, 0, 2, 0}, {17, 27, 37}, 10, 10, 1, "centred and repeated: -3, 7 and 17 from the bar's left edge"},
        {{0, 0, 2, 0}, {20, 30, 40}, 10, 10, 1, "repeated from the left edge"},
        {{2, 0, 2, 0}, {15, 25, 35}, 10, 10, 1, "repeated leftward from the right edge"},
        {{1, 2, 0, 0}, {27}, 10, 10, 1, "one tile in the middle (halves rounded down)"},
        {{2, 0, 0, 0}, {35}, 10, 10, 1, "one tile at the right edge"},
        {{0, 0, 1, 1}, {20}, 25, 30, 1, "stretched over the whole bar"},
        {{0, 0, 0, 2}, {20}, 10, 10, 3, "repeated down the bar"},
    };
    for (const Case& c : cases) {
        const auto tiles = PictureTiles(bar, 10, 10, c.placement);
        EXPECT_EQ(Lefts(tiles), c.lefts) << c.what;
        ASSERT_FALSE(tiles.empty()) << c.what;
        EXPECT_EQ(tiles[0].right - tiles[0].left, c.width) << c.what;
        EXPECT_EQ(tiles[0].bottom - tiles[0].top, c.height) << c.what;
        EXPECT_EQ(int(tiles.size()), int(c.lefts.size()) * c.rows) << c.what;
    }
    const auto bottom = PictureTiles(bar, 10, 10, {0, 2, 0, 0});
    EXPECT_EQ(bottom[0].bottom, bar.bottom) << "aligned to the bottom";
}

class PictureBars : public ResourceFixture {};

TEST_F(PictureBars, ARepeatedPictureStaysInsideItsBar) {
    Handle picture = TbxGetPicture(14700); // a red 16 x 16 block framed in black
    ASSERT_NE(picture, Handle(0));
    CurrentWorld port(80, 120);
    Surface* surface = TbxPortSurface(port.world());
    const uint32_t before = surface->At(5, 5);
    const Rect bar{20, 30, 60, 70};
    DrawPictureInBar(picture, bar, {1, 1, 2, 2});
    for (int v = 0; v < 80; v++)
        for (int h = 0; h < 120; h++) {
            const bool inside = h >= bar.left && h < bar.right && v >= bar.top && v < bar.bottom;
            if (!inside) {
                ASSERT_EQ(surface->At(h, v), before) << h << "," << v;
            }
        }
    // The centred tile starts at 42 (50 - 8): its inside at 45 is red.
    EXPECT_EQ(surface->At(45, 45) & 0xFFFFFF, 0xCC2222u);
    // The tile left of it starts at 26, clipped at the bar's left edge 30.
    EXPECT_EQ(surface->At(31, 45) & 0xFFFFFF, 0xCC2222u);
    EXPECT_EQ(surface->At(42, 45) & 0xFFFFFF, 0u) << "a tile's frame";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-picture-tiles.png");
    TbxReleaseResource(picture);
}

} // namespace
