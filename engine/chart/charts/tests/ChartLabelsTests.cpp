// Value labels: their texts with shares of the category, where they stand
// beside bars, and date texts read in every order.
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"

#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/charts/tests/AcceptingType.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Presentation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Texts in handles have no length byte or terminator, so the size of the handle sets the length of
// the string.
std::string Text(Handle h) { return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))); }

// Three series of reals over categories: 25, -25, 50 in category 1.
class Labels : public ::testing::Test {
protected:
    // Builds the record by hand and not with NewTestChart: three blocks of two reals, one block
    // per series, then integer blocks for two categories and three names. Values are written by
    // position, counted from 1.
    void SetUp() override {
        area = NewArea();
        Handle series = 0, categories = 0, names = 0;
        ASSERT_EQ(NewHandlePairList(area.get(), 0, &series), noErr);
        for (double v : {25.0, -25.0, 50.0}) {
            Handle block = 0;
            ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueReal, 2, &block), noErr);
            // Category 2 gets 1, 0 and 2, which sum to 3, so its shares are thirds and test the
            // rounding to two decimals.
            const double second = v == 25.0 ? 1 : v == -25.0 ? 0 : 2; // category 2: 1, 0, 2
            WriteSeriesEntry(area.get(), 1, &v, block);
            WriteSeriesEntry(area.get(), 2, &second, block);
            ASSERT_EQ(AppendSeriesEntry(series, 1, 0, block), noErr);
        }
        ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 2, &categories), noErr);
        ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 3, &names), noErr);
        const Rect frame{0, 0, 100, 200};
        ASSERT_EQ(NewChartRecord(area.get(), 2, 1, &frame, 0, 0, 0, 0, series, categories, names, &chart), noErr);
    }
    void TearDown() override {
        DisposeChartRecord(area.get(), &chart);
    }
    // Writes the two settings into the record and then asks for the text, so each call is
    // independent of the one before. Content 0 gives the value, 1 the share and 3 both. The text
    // comes back in a handle that the caller must dispose.
    std::string Label(uint8_t content, uint8_t orientation, int32_t category, int16_t series) {
        ChartBytes(chart)[kChLabelSettings + kLabelContent] = content;
        ChartBytes(chart)[kChLabelSettings + kLabelOrientation] = orientation;
        Handle text = 0;
        EXPECT_EQ(ValueLabelText(area.get(), &text, category, series, chart), noErr);
        const std::string s = Text(text);
        DisposeChartHandle(text);
        return s;
    }
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;

private:
    // As a member it exists before SetUp runs and until after TearDown, so it covers both the
    // making and the disposing of the record.
    AcceptingType type_;
};

TEST_F(Labels, ValuesAndSharesOfTheirCategory) {
    EngineRecorder engine{47};
    // The value's text is fixed as a length byte of 2 and the digits 25, whatever number is asked
    // for. The literal is split so that the digits don't become part of the hex escape.
    engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x02" "25", 3); });
    // The share is taken of the sum of absolute values: 25 / (25 + 25 + 50) = 25 %. A signed sum
    // would be 50 and give 50 %.
    EXPECT_EQ(Label(3, 0, 1, 1), "25\r (25%)");
    EXPECT_EQ(Label(3, 2, 1, 1), "25 (25%)") << "no new line when turned";
    // With the share alone, the brackets and the line break go as well.
    EXPECT_EQ(Label(1, 0, 1, 1), "25%");
    EXPECT_EQ(Label(0, 0, 1, 1), "25");
    EXPECT_EQ(Label(1, 0, 2, 1), "33.33%") << "1 of 3";
    EXPECT_EQ(Label(1, 0, 2, 3), "66.67%");

    // An eighth, and a category of nothing.
    Handle text = NewChartHandle(0);
    // Both calls append to the same handle. 1 / 8 prints as 12.5 with no trailing zero, and 0 of 0
    // gives 0 % instead of dividing by zero. The second flag adds the space and brackets.
    ASSERT_EQ(AppendPercentageText(area.get(), false, false, 1, 8, text), noErr);
    ASSERT_EQ(AppendPercentageText(area.get(), false, true, 0, 0, text), noErr);
    EXPECT_EQ(Text(text), "12.5% (0%)");
    DisposeChartHandle(text);
}

TEST(ValueLabels, StandBesideTheirBarsByMode) {
    // Rect is top, left, bottom, right: the bar is 20 wide and 40 high. The label is 20 by 10, so
    // centred over the bar its left edge is 110 - 10 = 100, the value most upright cases expect.
    const Rect bar{40, 100, 80, 120};
    const Point fallback{7, 9};
    int16_t align;
    // The expected corner is written as the sum that leads to it. In mode 1, 40 - 10 - 3 is the
    // bar's top less the label's height and a gap of 3. In mode 4, 55 centres ten pixels between
    // 40 and 80. Mode 6 centres the label on the 200 passed in, and mode 0 takes its top from the
    // fallback point.
    struct Case {
        int16_t mode;
        bool negative, horizontal;
        int16_t top, left;
    } cases[] = {
        {1, false, false, 40 - 10 - 3, 100},
        {1, true, false, 80 + 3, 100},        // below a negative bar
        {3, false, false, 40, 100},
        {3, true, false, 80 - 10, 100},       // inside at the bottom
        {4, false, false, 55, 100},
        {6, false, false, 200 - 5, 100},
        {10, false, false, 80, 100},
        {0, false, false, 7, 100},
        {1, false, true, 55, 120},
        {2, false, true, 55, 100 - 20},
        {6, false, true, 55, 200 - 10},
    };
    for (const Case& c : cases) {
        const Rect r = PlaceValueLabel(c.mode, c.negative, c.horizontal, fallback, 20, 10, bar, 200, &align);
        EXPECT_EQ(r.top, c.top) << c.mode << c.negative << c.horizontal;
        EXPECT_EQ(r.left, c.left) << c.mode << c.negative << c.horizontal;
        EXPECT_EQ(r.right - r.left, 20);
    }
    // Modes 8 and 9 put the label beside an upright bar. To the left its right edge meets the bar
    // at 100 and the alignment is -1; to the right its left edge meets 120 and the alignment is 0.
    Rect r = PlaceValueLabel(8, false, false, fallback, 20, 10, bar, 0, &align);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(align, -1);
    r = PlaceValueLabel(9, false, false, fallback, 20, 10, bar, 0, &align);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(align, 0);
}

TEST(ChartDates, DateTextsFollowTheDateOrder) {
    // Packs the text behind a length byte, as ReadDateText expects, and returns day.month.year
    // whatever the order read. The buffer leaves room for 63 characters.
    auto read = [](const char* text, int16_t order) {
        uint8_t s[64];
        s[0] = uint8_t(std::strlen(text));
        std::memcpy(s + 1, text, s[0]);
        int16_t d = 0, m = 0, y = 0;
        if (!ReadDateText(s, order, &d, &m, &y)) return std::string("fails");
        return std::to_string(d) + "." + std::to_string(m) + "." + std::to_string(y);
    };
    EXPECT_EQ(read("12/31/99", 0), "31.12.1999");
    // The number of digits decides the century: 99 becomes 1999, but 0099 is taken as the year 99.
    EXPECT_EQ(read("12/31/0099", 0), "31.12.99");
    EXPECT_EQ(read("31/12/2001", 1), "31.12.2001");
    EXPECT_EQ(read("2001/12/31", 2), "31.12.2001");
    // The remaining orders put the year in the middle or the day before the month: 3 is month,
    // year, day; 4 is day, year, month; 5 is year, day, month.
    EXPECT_EQ(read("12/2001/31", 3), "31.12.2001");
    EXPECT_EQ(read("31/2001/12", 4), "31.12.2001");
    EXPECT_EQ(read("2001/31/12", 5), "31.12.2001");
    // An empty field, a missing one, a fourth one, a letter in a number, no text, and a leading
    // slash all make the reading fail as a whole.
    for (const char* bad : {"12//99", "12/31", "12/31/99/1", "1a/2/3", "", "/1/2"}) EXPECT_EQ(read(bad, 0), "fails") << bad;
}

// Turned text is laid into its rectangle reading down (2) or up (3): the
// letters' ink stays inside it, and the two ways are mirror images. Recorded
// into a picture in the turned-text mode, the text also goes between the
// rotation comments for a printer.
TEST(TurnedText, InkStaysInItsRectangleAndPicturesCarryTheComments) {
    auto area = NewArea();
    const uint8_t text[] = "Quarterly sales";
    // The array includes the terminating zero, which is not part of the text.
    const int32_t length = sizeof text - 1;
    uint8_t block[kAxisLabelSize] = {};
    std::vector<std::vector<int>> ink;
    for (uint8_t orientation : {2, 3}) {
        CurrentWorld port(200, 100);
        TbxTextSize(12);
        FontInfo info;
        TbxGetFontInfo(&info);
        const int16_t lineHeight = int16_t(info.ascent + info.descent);
        block[kAxisLabelOrientation] = orientation;
        const Rect reference{20, 20, 180, 80};
        const Rect r = DrawAxisLabelText(area.get(), true, block, &reference, 200, nullptr, nullptr, lineHeight, text, length);
        // Turning swaps the two sides: the rectangle is one line wide and as high as the text is
        // long.
        EXPECT_EQ(r.right - r.left, lineHeight);
        EXPECT_EQ(r.bottom - r.top, TbxTextWidth(text, 0, int16_t(length)));
        Surface* surface = TbxPortSurface(port.world());
        int inside = 0, outside = 0;
        std::vector<int> rows(size_t(r.bottom - r.top), 0);
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 100; x++) {
                if ((surface->At(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
                // Allows one pixel around the rectangle, since a glyph's ink may reach slightly
                // past its measured box. Ink further out counts as a failure.
                const bool in = x >= r.left - 1 && x <= r.right && y >= r.top - 1 && y <= r.bottom;
                (in ? inside : outside)++;
                // Ink per row, counted from the top of the rectangle, gives a profile along the
                // text that can be compared between the two directions.
                if (y >= r.top && y < r.bottom) rows[size_t(y - r.top)]++;
            }
        EXPECT_GT(inside, 60) << int(orientation);
        EXPECT_EQ(outside, 0) << int(orientation);
        ink.push_back(rows);
    }
    // Reading down the first letter is at the top; reading up, at the bottom.
    ASSERT_EQ(ink[0].size(), ink[1].size());
    int top2 = 0, top3 = 0;
    // Sums the top quarter of the rows. It holds the start of the text when reading down and the
    // end when reading up, and those letters differ in ink, so equal sums would mean that the
    // direction was ignored.
    for (size_t i = 0; i < ink[0].size() / 4; i++) top2 += ink[0][i], top3 += ink[1][i];
    EXPECT_NE(top2, top3);

    CurrentWorld page(200, 100);
    const Rect frame{0, 0, 200, 100};
    Handle picture = TbxOpenPicture(&frame);
    // Drops what was logged earlier, so only comments from the recorded drawing are collected.
    TbxClearPresentationLog();
    // Both fields are set for this one drawing and put back to 0 straight after it, before the
    // area is destroyed.
    area->recordingMode = 1;
    area->writeFile = 1;
    block[kAxisLabelOrientation] = 3;
    const Rect reference{20, 20, 180, 80};
    DrawAxisLabelText(area.get(), true, block, &reference, 200, nullptr, nullptr, 15, text, length);
    area->recordingMode = 0;
    area->writeFile = 0;
    TbxClosePicture();
    TbxDisposeHandle(picture);
    std::vector<std::string> comments;
    for (const std::string& line : TbxPresentationLog())
        if (line.rfind("PicComment", 0) == 0) comments.push_back(line.substr(0, line.find(' ', 11)));
    // Comparing the whole list checks the order too: 150 comes first and 151 last, with 154
    // between them and no other comment.
    EXPECT_EQ(comments, (std::vector<std::string>{"PicComment 150", "PicComment 154", "PicComment 151"}));
}

} // namespace
