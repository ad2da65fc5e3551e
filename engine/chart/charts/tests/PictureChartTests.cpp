// Pictures in the picture chart's bars: where the tiles go for each
// alignment and size mode, and a repeated picture drawn only inside its bar;
// the chart's own pictures from the resources, got, replaced, copied,
// saved and read back, and a chart drawn with them.
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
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

// Checks picture bars at three levels: the tile rectangles worked out for a bar, the pixels of one
// picture drawn into a bar, and whole charts whose series carry pictures. The chart tests share a
// fixture that answers the engine callback, holds the area and disposes the chart at the end. They
// work on a chart through messages, compare pictures by their bytes and count live handles to see
// who owns what. The drawing test lays a chart out first, then reads pixels where the layout puts
// the bars, moved by the drawing offset.
std::vector<int> Lefts(const std::vector<Rect>& tiles) {
    std::vector<int> out;
    // Only neighbouring equal edges fold into one, so three tiles stacked at left 20 give {20}.
    // The cases below have either one row or one column; a grid listed row by row would repeat its
    // edges here.
    for (const Rect& t : tiles)
        if (out.empty() || t.left != out.back()) out.push_back(t.left);
    return out;
}

TEST(PictureTiles, AlignmentsAndSizeModes) {
    const Rect bar{100, 20, 130, 45}; // 25 wide, 30 high
    // A placement holds horizontal alignment, vertical alignment, width mode and height mode.
    // Alignment 1 is the middle and 2 the right or bottom; size mode 0 keeps one tile at the
    // picture's own size, 1 stretches it and 2 repeats it. A centred tile 10 wide starts at 20 +
    // (25 - 10) / 2 = 27; repeating adds 17 and 37, which both reach past the bar.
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
        // Ends the test on an empty list, since the next checks read tiles[0].
        ASSERT_FALSE(tiles.empty()) << c.what;
        EXPECT_EQ(tiles[0].right - tiles[0].left, c.width) << c.what;
        EXPECT_EQ(tiles[0].bottom - tiles[0].top, c.height) << c.what;
        // Columns times rows: the last case has one left edge and 30 / 10 = 3 rows, so 3 tiles.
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
    // Taken before drawing, as the colour that pixels outside the bar must still have afterwards.
    const uint32_t before = surface->At(5, 5);
    // Rect takes top, left, bottom, right, so this bar is 40 by 40. That is no whole number of
    // 16-pixel tiles around a centred one, so the outer tiles have to be cut on all four sides.
    const Rect bar{20, 30, 60, 70};
    DrawPictureInBar(picture, bar, {1, 1, 2, 2});
    for (int v = 0; v < 80; v++)
        for (int h = 0; h < 120; h++) {
            // The right and bottom edges are exclusive: the bar is columns 30 to 69 and rows 20 to
            // 59.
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

class PictureCharts : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // Answers with a Pascal string: the length byte 1, then the character 9. The literal is in
        // two pieces because a 9 right after \x01 would be read as part of the hex escape.
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    // The chart goes first, while the area is still there and before the base fixture is torn
    // down.
    void TearDown() override {
        DisposeChartRecord(area.get(), &chart);
        ResourceFixture::TearDown();
    }
    // Makes a type 3 chart with the values 10 + 5 * c + s, counted from 0: series 1 gets 10, 15,
    // 20 and series 2 gets 11, 16, 21. Values rise with the category, so the last one has the
    // tallest bars.
    Handle PictureChart(int series, int categories = 3) {
        auto values = std::vector<std::vector<double>>(size_t(series), std::vector<double>(size_t(categories)));
        for (int s = 0; s < series; s++)
            for (int c = 0; c < categories; c++) values[size_t(s)][size_t(c)] = 10 + 5 * c + s;
        return NewTestChart(area.get(), kValueReal, values, Rect{0, 0, 0, 0}, 3);
    }
    // Copies the block, so the result outlives the handle; a zero handle gives an empty vector.
    static std::vector<uint8_t> Bytes(Handle h) {
        return h ? std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)) : std::vector<uint8_t>{};
    }
    // Declared before the area, so it is built first and destroyed after it.
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(PictureCharts, SixtySeriesTakeTheFiftyPicturesAndStartAgain) {
    chart = PictureChart(60, 2);
    ASSERT_NE(chart, Handle(0));
    std::vector<std::vector<uint8_t>> resources;
    for (int16_t id = 14700; id <= 14749; id++) {
        Handle picture = TbxGetPicture(id);
        // Copied before the release, because the comparison with the series comes later.
        resources.push_back(Bytes(picture));
        TbxReleaseResource(picture);
    }
    for (int16_t s = 1; s <= 60; s++) {
        const Handle picture = SeriesPicture(chart, s);
        ASSERT_NE(picture, Handle(0)) << s;
        EXPECT_FALSE(IsResourceHandle(picture)) << "the chart owns its pictures";
        // The pictures wrap after 50: series 51 gives index 50 % 50 = 0, picture 14700, and series
        // 60 gives index 9, picture 14709.
        EXPECT_EQ(Bytes(picture), resources[size_t((s - 1) % 50)]) << s;
    }
    EXPECT_NE(SeriesPicture(chart, 1), SeriesPicture(chart, 51)) << "each series its own copy";
    // What a new picture chart starts with. In the codes of the tile cases: centred, standing on
    // the bottom, one picture wide and stretched over the height.
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 25);
    const uint8_t* b = ChartBytes(chart);
    EXPECT_EQ(b[kPictureHorizontalAlignment], 1);
    EXPECT_EQ(b[kPictureVerticalAlignment], 2);
    EXPECT_EQ(b[kPictureWidthMode], 0);
    EXPECT_EQ(b[kPictureHeightMode], 1);
    int32_t answer = 0;
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartGetDepth, 0, &answer, chart), kErrChartMessageUnknown) << "no depth";
}

TEST_F(PictureCharts, ASeriesPictureIsGotAndReplacedAndTheChartOwnsTheNewOne) {
    chart = PictureChart(2);
    ASSERT_NE(chart, Handle(0));
    // Counted once the chart exists. The replacement adds one handle and the freed old picture
    // takes one away, so the count must come back to this number; a copy made by the get would
    // show as well.
    const int32_t live = TbxLiveHandleCount();
    // The last two fields name the part: kPartSeries with 200 means series 2.
    SeriesPictureMessage m{0, 0, 0, kPartSeries, 200};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetPicture, intptr_t(&m), nullptr, chart), noErr);
    EXPECT_EQ(Handle(m.picture), SeriesPicture(chart, 2)) << "the series' own picture, not a copy";
    Handle replacement = TbxGetPicture(14720);
    // Detached so that it stops being a resource; the chart takes over this very handle and
    // disposes it later.
    TbxDetachResource(replacement);
    m.picture = replacement;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetPicture, intptr_t(&m), nullptr, chart), noErr);
    EXPECT_EQ(SeriesPicture(chart, 2), replacement);
    EXPECT_EQ(TbxLiveHandleCount(), live) << "the old picture was freed";
    // The selected part names the series; another part names nothing.
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, 1));
    // The 1 in the second field asks for the selected part, so the part fields stay 0.
    SeriesPictureMessage selected{0, 1, 0, 0, 0};
    SendChartTypeMessage(area.get(), kChartGetPicture, intptr_t(&selected), nullptr, chart);
    EXPECT_EQ(Handle(selected.picture), SeriesPicture(chart, 1));
    SeriesPictureMessage legend{0, 0, 0, kPartLegend, 0};
    SendChartTypeMessage(area.get(), kChartGetPicture, intptr_t(&legend), nullptr, chart);
    EXPECT_EQ(legend.picture, 0u);
    // A series gets the menus of the parts without a fill, never the line
    // style menu.
    int32_t mask = 0;
    SendChartTypeMessage(area.get(), kChartMenus, 0, &mask, chart);
    EXPECT_EQ(mask, PartMenuMask(MakePart(kPartAxis, 0), true) & ~0x200000);
}

TEST_F(PictureCharts, PicturesAreCopiedSavedAndReadBack) {
    chart = PictureChart(3);
    ASSERT_NE(chart, Handle(0));
    // The second series without a picture.
    SeriesPictureMessage none{0, 0, 0, kPartSeries, 200};
    // A zero picture in the set message takes the series' picture away.
    SendChartTypeMessage(area.get(), kChartSetPicture, intptr_t(&none), nullptr, chart);
    // Differs from the 0 of a new chart, so the value found after reading back must come from the
    // saved data.
    ChartBytes(chart)[kPictureWidthMode] = 2;
    ChartPut<int16_t>(chart, kColumnOverlap, 30);
    Handle copy = 0;
    ASSERT_EQ(CopyChartRecord(area.get(), chart, &copy), noErr);
    EXPECT_NE(SeriesPicture(copy, 1), SeriesPicture(chart, 1));
    EXPECT_EQ(Bytes(SeriesPicture(copy, 3)), Bytes(SeriesPicture(chart, 3)));
    EXPECT_EQ(SeriesPicture(copy, 2), Handle(0));
    // The original's third picture is compared again further down, after its copy is gone, so the
    // two must share nothing.
    DisposeChartRecord(area.get(), &copy);

    Handle saved = 0;
    ASSERT_EQ(GetChartTypeData(area.get(), &saved, chart), noErr);
    const std::vector<uint8_t> bytes = Bytes(saved);
    ASSERT_GE(bytes.size(), 20u);
    int16_t count;
    std::memcpy(&count, &bytes[18], 2);
    // Series 2 has no picture but is still counted. Its empty entry keeps series 3 in third place
    // when the data is read back.
    EXPECT_EQ(count, 3);
    Handle back = PictureChart(1);
    // Drops the type data the new chart was made with, so that the saved data goes into an emptied
    // record. The chart has one series, yet three entries are read: their number comes from the
    // data.
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, back);
    ASSERT_EQ(InitChartTypeData(area.get(), saved, back), noErr);
    EXPECT_EQ(ChartBytes(back)[kPictureWidthMode], 2);
    EXPECT_EQ(ChartGet<int16_t>(back, kColumnOverlap), 30);
    EXPECT_EQ(SeriesPicture(back, 2), Handle(0));
    EXPECT_EQ(Bytes(SeriesPicture(back, 3)), Bytes(SeriesPicture(chart, 3)));
    Handle again = 0;
    ASSERT_EQ(GetChartTypeData(area.get(), &again, back), noErr);
    EXPECT_EQ(Bytes(again), bytes) << "read back, the same bytes";
    DisposeChartHandle(again);
    DisposeChartRecord(area.get(), &back);

    // A length past the end, a negative count, bytes left over: refused,
    // nothing kept.
    struct Case {
        size_t at;
        std::vector<uint8_t> bytes;
        const char* what;
    };
    std::vector<uint8_t> leftOver = bytes;
    leftOver.push_back(0);
    std::vector<uint8_t> tooLong = bytes;
    // The first picture's length follows the two-byte count, so it begins at byte 20.
    tooLong[20 + 0] = 0xFF, tooLong[20 + 1] = 0xFF;
    std::vector<uint8_t> negative = bytes;
    // Byte 19 is the high byte of the count on a little-endian machine: 3 becomes 0x8003, which is
    // -32765 as a signed number.
    negative[19] = 0x80;
    for (const auto& [bad, what] : {std::pair{leftOver, "bytes after the last picture"}, std::pair{tooLong, "a length past the end"},
                                    std::pair{negative, "a negative count"}}) {
        Handle h = NewChartHandle(int32_t(bad.size()));
        std::memcpy(TbxDeref(h), bad.data(), bad.size());
        Handle target = PictureChart(1);
        SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, target);
        // Taken with the handle and the emptied target already made, so a picture left behind by
        // the refused read would raise the count.
        const int32_t live = TbxLiveHandleCount();
        EXPECT_EQ(SendChartTypeMessage(area.get(), kChartInitialise, intptr_t(h), nullptr, target), kErrBadSavedLength)
            << what;
        EXPECT_EQ(TbxLiveHandleCount(), live) << what;
        DisposeChartRecord(area.get(), &target);
        DisposeChartHandle(h);
    }
    // Reading does not take the saved handle over, so the test disposes it.
    DisposeChartHandle(saved);
}

TEST_F(PictureCharts, OptionsAreTakenInTheirRanges) {
    chart = PictureChart(2);
    ASSERT_NE(chart, Handle(0));
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
    int32_t answer = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetOptions, 0, &answer, chart), noErr);
    Handle options = Handle(answer);
    // Nine 16-bit values. The first counts the eight that follow it: 2 + 8 * 2 = 18 bytes.
    ASSERT_EQ(TbxGetHandleSize(options), 18);
    int16_t values[9];
    std::memcpy(values, TbxDeref(options), sizeof values);
    EXPECT_EQ(values[0], 8);
    EXPECT_EQ(values[4], 25);
    // After the count come horizontal, stacking, overlap, gap, the two alignments and the two size
    // modes. Stacking 3, overlap 101 and height mode 3 are out of range. The message still
    // succeeds and takes the good values beside them, while the height mode stays at the 1 of a
    // new chart.
    const int16_t set[9] = {8, 1, 3, 101, 40, 2, 0, 2, 3};
    std::memcpy(TbxDeref(options), set, sizeof set);
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart), noErr);
    DisposeChartHandle(options);
    const uint8_t* b = ChartBytes(chart);
    EXPECT_EQ(b[kColumnHorizontal], 1);
    EXPECT_EQ(b[kColumnStacking], 0) << "3 is no stacking mode";
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 0) << "101 is past 100";
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 40);
    EXPECT_EQ(b[kPictureHorizontalAlignment], 2);
    EXPECT_EQ(b[kPictureVerticalAlignment], 0);
    EXPECT_EQ(b[kPictureWidthMode], 2);
    EXPECT_EQ(b[kPictureHeightMode], 1) << "3 is no size mode";
}

TEST_F(PictureCharts, BarsShowTheirPicturesTiledOrStretched) {
    chart = PictureChart(2, 3);
    ASSERT_NE(chart, Handle(0));
    ChartBytes(chart)[kChLegendShown] = 1;
    ChartBytes(chart)[kChLegendPosition] = 3;
    ChartBytes(chart)[kChLegendPlace] = 3;
    ChartBytes(chart)[kPictureWidthMode] = 2;
    ChartBytes(chart)[kPictureHeightMode] = 2;
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 220, 320});
    // Bars and bounds follow from the plot, so the layout has to run before either is read.
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    CurrentWorld port(300, 820);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    // Moves the chart so that its bounds start at (20, 20) in the world. ColumnBar answers in the
    // chart's own coordinates, so each pixel read below adds dh and dv.
    const int16_t dh = int16_t(20 - bounds.left), dv = int16_t(20 - bounds.top);
    DrawChartOffset(area.get(), 0, dh, dv, chart);
    Surface* surface = TbxPortSurface(port.world());
    // Series 1 (picture 14700: red inside a black frame) repeated across
    // from the middle of each bar and up from its bottom.
    Rect bar;
    ASSERT_TRUE(ColumnBar(chart, 3, 1, &bar));
    const int16_t middle = int16_t((bar.left + bar.right) / 2);
    // Half of the 16-pixel picture to the left of the middle. Column 0 of the tile is its frame,
    // and column 3 is well inside.
    const int16_t tileLeft = int16_t(middle - 8);
    EXPECT_EQ(surface->At(tileLeft + 3 + dh, bar.bottom - 5 + dv) & 0xFFFFFF, 0xCC2222u);
    EXPECT_EQ(surface->At(tileLeft + dh, bar.bottom - 5 + dv) & 0xFFFFFF, 0u) << "a tile's frame";
    // Beside it, the same chart with its pictures stretched over the bars:
    // a bar's middle shows the picture's red inside.
    Handle stretched = PictureChart(2, 3);
    ASSERT_NE(stretched, Handle(0));
    ChartBytes(stretched)[kPictureWidthMode] = 1;
    ChartBytes(stretched)[kPictureHeightMode] = 1;
    ChartPut<Rect>(stretched, kChPlot, Rect{0, 0, 220, 320});
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, stretched), noErr);
    const Rect other = ChartGet<Rect>(stretched, kChBounds);
    // Starts at 440 to stand clear of the first chart, whose plot is 320 wide.
    const int16_t oh = int16_t(440 - other.left), ov = int16_t(20 - other.top);
    DrawChartOffset(area.get(), 0, oh, ov, stretched);
    ASSERT_TRUE(ColumnBar(stretched, 3, 1, &bar));
    EXPECT_EQ(surface->At((bar.left + bar.right) / 2 + oh, (bar.top + bar.bottom) / 2 + ov) & 0xFFFFFF, 0xCC2222u);
    const int16_t across = int16_t((bar.left + bar.right) / 2);
    // Eight pixels either side of the middle is where a repeated tile's frame would fall. The
    // other two probes are the third column in from each edge of the bar, just past the stretched
    // frame.
    for (int16_t h : {int16_t(across - 8), int16_t(across + 8), int16_t(bar.left + 2), int16_t(bar.right - 3)})
        EXPECT_EQ(surface->At(h + oh, (bar.top + bar.bottom) / 2 + ov) & 0xFFFFFF, 0xCC2222u)
            << "one picture over the whole bar, no tile edges inside: " << h;
    DisposeChartRecord(area.get(), &stretched);
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-picture.png");
}

} // namespace
