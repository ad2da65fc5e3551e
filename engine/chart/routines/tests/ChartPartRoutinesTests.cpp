// Chart routines on a chart's legend, parts, value labels, tips, frame and series pictures. Sent through the component's entry.
#include "engine/chart/routines/tests/RoutineFixture.h"

#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/PictureChart.h"
#include "engine/chart/charts/PieChart.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Memory.h"

#include <climits>
#include <cstring>
#include <string>

namespace {

// Drives numbered chart routines on one small column chart and checks the outcome twice over:
// through the routine that reads a setting back, and in places straight from the chart record.
// SetUp builds the chart and keeps its reference, which goes by address, after the area's, into
// the calls that follow. Record() reaches the same chart from the inside, and ChangeType turns it
// into another type where a routine answers only for some. LastError() tells of the latest Run, so
// it has to be read before the next one. Many outputs start as 7, a value not expected back, to
// show that the routine wrote them.
class ChartPartRoutines : public ChartRoutines {
protected:
    // A column chart of the series Cost (1, 2, 3) and Income (4, 5, 6) over
    // three categories in the default area; its reference.
    void SetUp() override {
        ChartRoutines::SetUp();
        TypedValue arrays[3] = {Array(kTextArrayType), Array(kTextArrayType), Array(kRealArrayType)};
        // The octal escape is the length byte in front of the characters: "\001A" is one
        // character, "\006Income" six.
        for (const char* c : {"\001A", "\001B", "\001C"}) AppendTextElement(&arrays[0], reinterpret_cast<const uint8_t*>(c));
        for (const char* n : {"\004Cost", "\006Income"}) AppendTextElement(&arrays[1], reinterpret_cast<const uint8_t*>(n));
        // The values go in series by series, not category by category: the first three become
        // Cost, the last three Income.
        for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) AppendRealElement(&arrays[2], v);
        int16_t type = 2, placement = 2;
        chart = int32_t(Run(27, {&area, &type, &placement, &arrays[0], &arrays[1], &arrays[2]}));
        ASSERT_EQ(LastError(), 0);
        // The arrays still belong to the test after routine 27, so it disposes them; the chart
        // goes on answering with its names afterwards.
        for (TypedValue& a : arrays) DisposeValue(&a);
    }
    Handle Record() { return ChartRecordOf(FindObjectById(DefaultArea()->objectList, chart, false)); }
    // A failed ASSERT in here leaves just this helper, not the test that called it.
    void ChangeType(int16_t type) {
        Run(93, {&area, &chart, &type});
        ASSERT_EQ(LastError(), 0);
    }
    int32_t area = -1, chart = 0;
};

TEST_F(ChartPartRoutines, LineFillAndTextStylesOfPartsAreSetAndReadBack) {
    // What is given to the setter (line: pattern, colour, width; fill:
    // pattern, colour; text: font, size, face, colour) and what the getter
    // reads back afterwards (kAny: not looked at).
    constexpr int32_t kAny = INT32_MIN;
    // -32000 means "not given" in both directions: as an input it leaves the setting as it was, as
    // an output it says there is nothing to tell.
    constexpr int32_t N = -32000;
    // The setter number also picks the getter: 35 is read back by 89, 36 by 90 and 37 by 91. The
    // rows share one chart and run in order, so the second row's kept red and 2.5 are what the
    // first row set. For a series the value is its number times 100, so 200 is Income.
    struct Case {
        int32_t setter;
        int16_t code;
        int32_t value;
        int32_t given[4];
        double width;
        OSErr error;
        int32_t read[4];
        double readWidth;
        const char* what;
    } cases[] = {
        {35, kPartAxis, 2, {3, 0x0000FF}, 2.5, 0, {3, 0x0000FF}, 2.5, "the value axis: solid red, 2.5 points"},
        {35, kPartAxis, 2, {1, N}, N, 0, {1, 0x0000FF}, 2.5, "no line; its colour and width kept"},
        {35, kPartMajorGrid, 2, {37, -1}, 17, 45, {}, 0, "nothing given: 45"},
        {35, kPartValueLabels, 100, {2, 0}, 1, 0, {N, N}, N, "value labels have no line"},
        {36, kPartSeries, 200, {5, 0x00FF00}, 0, 0, {5, 0x00FF00}, 0, "Income: the area's fill pattern 2, green"},
        {36, kPartSeries, 300, {2, 0xFF0000}, 0, 0, {N, N}, 0, "a third series there is not"},
        {36, kPartLegend, 0, {N, 0x123456}, 0, 0, {kAny, 0x123456}, 0, "the legend's colour only"},
        {37, kPartAxisLabels, 0, {3, 14, 1, 0xFF0000}, 0, 0, {3, 14, 1, 0xFF0000}, 0, "category labels"},
        {37, kPartAxisLabels, 0, {0, 3, 32, -1}, 0, 45, {}, 0, "font 0, size 3, face 32: nothing given"},
        {37, kPartAxis, 0, {0, 20, -1, -1}, 0, 0, {N, N, N, N}, 0, "an axis line has no text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int16_t code = c.code, small[3];
        int32_t value = c.value, colour;
        double width = c.width;
        if (c.setter == 37) {
            // Font, size and face go in as 16-bit values and the colour as a 32-bit one, so the
            // row's numbers are split before their addresses are passed.
            for (int i = 0; i < 3; i++) small[i] = int16_t(c.given[i]);
            colour = c.given[3];
            Run(37, {&area, &chart, &code, &value, &small[0], &small[1], &small[2], &colour});
        } else {
            small[0] = int16_t(c.given[0]);
            colour = c.given[1];
            // The width is passed for fills too, so that one call serves both setters; routine 36
            // does without it in the tests further down.
            Run(c.setter, {&area, &chart, &code, &value, &small[0], &colour, &width});
        }
        EXPECT_EQ(LastError(), c.error);
        // A row that expects an error has an empty read list, so there is nothing to compare.
        if (c.error) continue;
        int16_t got[3] = {7, 7, 7};
        int32_t gotColour = 7;
        double gotWidth = 7;
        if (c.setter == 37) {
            Run(91, {&area, &chart, &code, &value, &got[0], &got[1], &got[2], &gotColour});
            EXPECT_EQ((std::vector<int32_t>{got[0], got[1], got[2], gotColour}),
                      (std::vector<int32_t>(c.read, c.read + 4)));
            continue;
        }
        Run(c.setter == 35 ? 89 : 90, {&area, &chart, &code, &value, &got[0], &gotColour, &gotWidth});
        // Asking for a style the part does not have, or for a third series, is no error: the error
        // stays 0 and the outputs come back as -32000.
        EXPECT_EQ(LastError(), 0);
        // The legend's row gave no pattern, so what comes back is whatever the chart was made
        // with; only the colour is pinned down.
        if (c.read[0] != kAny) {
            EXPECT_EQ(got[0], c.read[0]);
        }
        EXPECT_EQ(gotColour, c.read[1]);
        if (c.setter == 35) {
            EXPECT_EQ(gotWidth, c.readWidth);
        }
    }
    // A chart there is not: 12, and every output not given.
    int16_t code = kPartPlot, pattern = 0;
    int32_t value = 0, colour = 0, missing = 99;
    double width = 0;
    // The outputs start as 0 here, so finding -32000 in them proves that the routine fills them
    // even when it fails.
    Run(89, {&area, &missing, &code, &value, &pattern, &colour, &width});
    EXPECT_EQ(LastError(), 12);
    EXPECT_EQ(pattern, -32000);
    EXPECT_EQ(colour, -32000);
    EXPECT_EQ(width, -32000.0);
}

TEST_F(ChartPartRoutines, TheSelectedPartIsNamedAsFromOutside) {
    // The record keeps the selection as one number packed by MakePart from a part code and an
    // index, while routine 50 answers with the code and an outside value. Index 3 of the value
    // labels becomes 300, and index 1 of the axis titles becomes 2, the number the style routines
    // use for the value axis. The legend's index passes through unchanged, and no selection gives
    // 0 and 0.
    struct Case {
        int32_t selected;
        int16_t code;
        int32_t value;
    } cases[] = {
        {MakePart(kPartValueLabels, 3), kPartValueLabels, 300},
        {MakePart(kPartAxisTitle, 1), kPartAxisTitle, 2},
        {MakePart(kPartAxis, 0), kPartAxis, 0},
        {MakePart(kPartLegend, 2), kPartLegend, 2},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        // The selection is written straight into the record, so a row can name a third series
        // although the chart has two: the answer is worked out from the number alone.
        ChartPut<int32_t>(Record(), kChSelectedPart, c.selected);
        int16_t code = 7;
        int32_t value = 7;
        Run(50, {&area, &chart, &code, &value});
        EXPECT_EQ(LastError(), 0);
        EXPECT_EQ(code, c.code) << c.selected;
        EXPECT_EQ(value, c.value) << c.selected;
    }
    // Below -1: 11, and the outputs not given.
    int32_t invalid = -5;
    int16_t code = 7;
    int32_t value = 7;
    Run(50, {&area, &invalid, &code, &value});
    EXPECT_EQ(LastError(), 11);
    EXPECT_EQ(code, -32000);
    EXPECT_EQ(value, -32000);
}

TEST_F(ChartPartRoutines, TheLegendIsPlacedByCodeOrByHand) {
    // The seven values are, in order, three flags, the key style, the place code, and the
    // horizontal and vertical offsets; the first flag says whether the legend is shown.
    int16_t got[7];
    auto read = [&] {
        Run(38, {&area, &chart, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]});
        return LastError();
    };
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(got[0], 1) << "a chart made from data shows its legend";
    // Negative flags and key style are left as they are, so the loop below changes nothing but the
    // place.
    int16_t set[7] = {-1, -1, -1, -1, 0, 0, 0};
    auto write = [&] {
        Run(39, {&area, &chart, &set[0], &set[1], &set[2], &set[3], &set[4], &set[5], &set[6]});
        return LastError();
    };
    // Each code gives its place back, and the legend moves around the plot.
    const uint8_t pairs[9][2] = {{0, 0}, {1, 2}, {1, 4}, {3, 2}, {3, 4}, {1, 3}, {3, 3}, {2, 1}, {2, 5}};
    // The code is the index into pairs, and entry 0 is filler. In a pair, a first number of 1 is
    // left and 3 is right, and a second number of 5 is below. Code 6, for example, is {3, 3}, so
    // the legend has to start at or beyond the plot's right edge.
    for (int16_t code = 1; code <= 8; code++) {
        set[4] = code;
        ASSERT_EQ(write(), 0);
        ASSERT_EQ(read(), 0);
        EXPECT_EQ(got[4], code);
        EXPECT_EQ(ChartBytes(Record())[kChLegendPosition], pairs[code][0]) << code;
        EXPECT_EQ(ChartBytes(Record())[kChLegendPlace], pairs[code][1]) << code;
        // Both rectangles are read again after each write, because placing the legend may move the
        // plot as well.
        const Rect legend = LegendRect(Record()), plot = ChartGet<Rect>(Record(), kChPlot);
        if (pairs[code][0] == 3) {
            EXPECT_GE(legend.left, plot.right) << "right of the plot, code " << code;
        }
        if (pairs[code][0] == 1) {
            EXPECT_LE(legend.right, plot.left) << "left of the plot, code " << code;
        }
        if (pairs[code][1] == 5) {
            EXPECT_GE(legend.top, plot.bottom) << "below the plot, code " << code;
        }
    }
    // By hand: the offsets from the plot's corner, the size kept; one not
    // given keeps the legend's own.
    ASSERT_EQ(read(), 0);
    // The legend still stands where code 8 put it; this size is what the move by hand has to keep.
    const Rect before = LegendRect(Record());
    // Code 0 is placement by hand, and the two offsets count with it.
    set[4] = 0;
    set[5] = 12;
    set[6] = 30;
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(got[4], 0);
    EXPECT_EQ(got[5], 12);
    EXPECT_EQ(got[6], 30);
    const Rect after = LegendRect(Record());
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // Leaving out the horizontal offset must keep the 12 from the write before, while the vertical
    // one goes from 30 to 40.
    set[5] = -32000;
    set[6] = 40;
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(got[5], 12);
    EXPECT_EQ(got[6], 40);
    // Flags and key style, each when not negative; a code past 8 leaves
    // the place.
    int16_t flags[7] = {0, 1, 1, 2, 9, 0, 0};
    // Code 9 is out of range, so the flags and the key style are taken but the code still reads
    // back as 0, by hand, from the step before.
    std::memcpy(set, flags, sizeof set);
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ((std::vector<int16_t>(got, got + 5)), (std::vector<int16_t>{0, 1, 1, 2, 0}));
    // With nothing given, the flags, key style and code must read back just as the previous write
    // left them.
    int16_t unchanged[7] = {-1, -1, -1, -1, -32000, 0, 0};
    std::memcpy(set, unchanged, sizeof set);
    ASSERT_EQ(write(), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ((std::vector<int16_t>(got, got + 5)), (std::vector<int16_t>{0, 1, 1, 2, 0}));
    // No such object: 12, and the outputs not given.
    int32_t missing = 77;
    Run(38, {&area, &missing, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5], &got[6]});
    EXPECT_EQ(LastError(), 12);
    for (int16_t g : got) EXPECT_EQ(g, -32000);
}

TEST_F(ChartPartRoutines, LegendNamesValueLabelsTipsAndTheFrame) {
    // A legend entry's name as a text result (a length and a handle where
    // the result slot points); an entry past the list is empty.
    struct TextResult {
        // Packed, so that the handle follows the two-byte length directly; padding between them
        // would make the test read the handle from the wrong place.
        int16_t length;
        Handle handle;
    } __attribute__((packed));
    auto name = [&](int16_t entry) {
        TextResult text{-1, 0};
        Run(94, {&area, &chart, &entry}, intptr_t(&text));
        // The "?" stands for a result without a handle. An entry past the list is expected as "",
        // so it must still come back with a handle, of length 0.
        std::string s = text.handle ? std::string(reinterpret_cast<char*>(TbxDeref(text.handle)), size_t(text.length)) : "?";
        // The handle is the caller's, so it is disposed once its characters are copied into the
        // string.
        if (text.handle) TbxDisposeHandle(text.handle);
        return s;
    };
    EXPECT_EQ(name(1), "Cost");
    EXPECT_EQ(name(2), "Income");
    EXPECT_EQ(name(3), "");
    EXPECT_EQ(LastError(), 0);

    // Value labels: what routine 109 sets, routine 108 reads.
    int16_t mode = 1, content = 3, orientation = 2;
    uint8_t format[256] = "\005###.#";
    Run(109, {&area, &chart, &mode, &content, &orientation, format});
    ASSERT_EQ(LastError(), 0);
    int16_t got[4] = {7, 7, 7, 7};
    // Starts as the one-character string "x", so a format that was not written would show up.
    uint8_t gotFormat[256] = "\001x";
    Run(108, {&area, &chart, &got[0], &got[1], &got[2], gotFormat});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ((std::vector<int16_t>(got, got + 3)), (std::vector<int16_t>{1, 3, 2}));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gotFormat + 1), gotFormat[0]), "###.#");

    // Tips: the four settings (negative ones kept, then made valid for the
    // type), the formats and the method name (15 characters at most).
    int16_t tips[4] = {2, 1, 1, 2};
    uint8_t texts[3][256] = {"\004#.##", "\000", "\023ShowTheSalesTipNow"};
    Run(117, {&area, &chart, &tips[0], &tips[1], &tips[2], &tips[3], texts[0], texts[1], texts[2]});
    ASSERT_EQ(LastError(), 0);
    // The three -1 settings keep 2, 1 and 2. The 5 does replace the old 1, but it is not valid for
    // this type and ends up as 0.
    int16_t keep[4] = {-1, -1, 5, -1};
    Run(117, {&area, &chart, &keep[0], &keep[1], &keep[2], &keep[3], texts[0], texts[1], texts[2]});
    ASSERT_EQ(LastError(), 0);
    uint8_t out[3][256] = {};
    Run(116, {&area, &chart, &got[0], &got[1], &got[2], &got[3], out[0], out[1], out[2]});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ((std::vector<int16_t>(got, got + 4)), (std::vector<int16_t>{2, 1, 0, 2})) << "mode 5 is made 0";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out[0] + 1), out[0][0]), "#.##");
    // The name given is longer than the limit, so its first 15 characters remain.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out[2] + 1), out[2][0]), "ShowTheSalesTip");
    EXPECT_TRUE(ChartMethodTrusted(Record())) << "a name a method gave";

    // The frame: each side given replaces the old one.
    int16_t frame[4];
    Run(110, {&area, &chart, &frame[0], &frame[1], &frame[2], &frame[3]});
    ASSERT_EQ(LastError(), 0);
    const Rect old = ChartGet<Rect>(Record(), kChFrame);
    // The routine gives the sides as left, top, right, bottom.
    EXPECT_EQ((std::vector<int16_t>(frame, frame + 4)), (std::vector<int16_t>{old.left, old.top, old.right, old.bottom}));
    // Left and top are not given and must stay; the new right and bottom make the frame 300 wide
    // and 200 high.
    int16_t sides[4] = {-32000, -32000, int16_t(old.left + 300), int16_t(old.top + 200)};
    Run(111, {&area, &chart, &sides[0], &sides[1], &sides[2], &sides[3]});
    ASSERT_EQ(LastError(), 0);
    Run(110, {&area, &chart, &frame[0], &frame[1], &frame[2], &frame[3]});
    EXPECT_EQ((std::vector<int16_t>(frame, frame + 4)),
              (std::vector<int16_t>{old.left, old.top, int16_t(old.left + 300), int16_t(old.top + 200)}));

    // The types without value labels or tips answer 55, and the outputs
    // are not given.
    ChangeType(1);
    Run(108, {&area, &chart, &got[0], &got[1], &got[2], gotFormat});
    EXPECT_EQ(LastError(), 55);
    EXPECT_EQ((std::vector<int16_t>(got, got + 3)), (std::vector<int16_t>{-32000, -32000, -32000}));
    // A text output has no -32000 to show that it is not given, so it comes back empty, with a
    // length byte of 0.
    EXPECT_EQ(gotFormat[0], 0);
    Run(116, {&area, &chart, &got[0], &got[1], &got[2], &got[3], out[0], out[1], out[2]});
    EXPECT_EQ(LastError(), 55);
    EXPECT_EQ(got[0], -32000);
    EXPECT_EQ(out[2][0], 0);
}

TEST_F(ChartPartRoutines, PieSlicesArePulledOutOnlyOfPies) {
    int16_t slice = 0, percent = 25;
    Run(98, {&area, &chart, &slice, &percent});
    EXPECT_EQ(LastError(), 55) << "a column chart";
    ChangeType(6);
    // Slice is still 0 here, which stands for all the slices at once.
    Run(98, {&area, &chart, &slice, &percent});
    ASSERT_EQ(LastError(), 0);
    ASSERT_EQ(PieSliceCount(Record()), 3);
    // The percentage is kept as a 16.16 fixed number: 25 percent is 0.25 * 65536 = 16384, or
    // 0x4000.
    for (int16_t s = 1; s <= 3; s++) EXPECT_EQ(PieSliceAt(Record(), s).explosion, 0x4000) << "a quarter, slice " << s;
    // The rows run in order on one pie. Slice 2 goes to 50 percent, 0x8000, and must stay there
    // through a slice past the last one, a negative slice and a percentage not given, until 0
    // pushes it back in.
    struct Case {
        int16_t slice, percent;
        Fixed second;
    } cases[] = {{2, 50, 0x8000}, {4, 10, 0x8000}, {-1, 10, 0x8000}, {2, -32000, 0x8000}, {2, 0, 0}};
    for (const Case& c : cases) {
        slice = c.slice;
        percent = c.percent;
        Run(98, {&area, &chart, &slice, &percent});
        EXPECT_EQ(LastError(), 0);
        EXPECT_EQ(PieSliceAt(Record(), 2).explosion, c.second) << c.slice << " " << c.percent;
        // Slice 1 keeps its quarter throughout, so neither slice 4 nor slice -1 is taken to mean
        // all of them.
        EXPECT_EQ(PieSliceAt(Record(), 1).explosion, 0x4000);
    }
}

TEST_F(ChartPartRoutines, SeriesPicturesGoInWithoutTheirChartDataAndComeOutWithTheTrailer) {
    int16_t code = kPartSeries;
    int32_t value = 100;
    EXPECT_EQ(Run(96, {&area, &chart, &code, &value}), 0);
    EXPECT_EQ(LastError(), 55) << "a column chart has no pictures";
    ChangeType(3);
    // The series' picture with six zeros after it.
    const Handle own = Handle(uint32_t(Run(96, {&area, &chart, &code, &value})));
    ASSERT_EQ(LastError(), 0);
    ASSERT_NE(own, Handle(0));
    Handle series1 = 0;
    {
        SeriesPictureMessage m{0, 0, 0, kPartSeries, 100};
        // Asks the chart type itself for the series' picture, to compare with the routine's
        // answer. This handle stays with the chart and is not among those disposed at the end.
        SendChartTypeMessage(DefaultArea(), kChartGetPicture, intptr_t(&m), nullptr, Record());
        series1 = Handle(m.picture);
    }
    ASSERT_EQ(TbxGetHandleSize(own), TbxGetHandleSize(series1) + 6);
    EXPECT_EQ(std::memcmp(TbxDeref(own), TbxDeref(series1), size_t(TbxGetHandleSize(series1))), 0);
    const uint8_t zeros[6] = {0};
    EXPECT_EQ(std::memcmp(TbxDeref(own) + TbxGetHandleSize(series1), zeros, 6), 0);

    // A picture of the area's objects as routine 9 gives it: the picture,
    // the chart data, the trailer. The series keeps the picture only.
    int32_t all = -1;
    const Handle full = Handle(uint32_t(Run(9, {&area, &all})));
    ASSERT_EQ(LastError(), 0);
    // The size of the picture alone, which is also the offset at which the chart data begins
    // within the full handle.
    const int32_t pictureSize = FindPrivateBlock(DefaultArea(), full);
    ASSERT_GT(pictureSize, 10);
    // The routine takes the picture as a 32-bit handle value, passed by address like the other
    // arguments.
    int32_t token = int32_t(uint32_t(full));
    value = 200;
    Run(97, {&area, &chart, &code, &value, &token});
    ASSERT_EQ(LastError(), 0);
    const Handle stored = SeriesPicture(Record(), 2);
    ASSERT_NE(stored, Handle(0));
    // With its own copy, the series does not depend on the handle that the test disposes at the
    // end.
    ASSERT_NE(stored, full) << "the series has its own copy";
    EXPECT_EQ(TbxGetHandleSize(stored), pictureSize);
    EXPECT_EQ(std::memcmp(TbxDeref(stored), TbxDeref(full), size_t(pictureSize)), 0);
    // A series there is not, and a value the message cannot carry, change
    // nothing (the copy is not left behind: the sanitizer would see it).
    for (int32_t v : {300, 700000}) {
        value = v;
        Run(97, {&area, &chart, &code, &value, &token});
        EXPECT_EQ(LastError(), 0);
        EXPECT_EQ(Run(96, {&area, &chart, &code, &value}), 0);
    }
    EXPECT_EQ(SeriesPicture(Record(), 2), stored);
    // Too short to be a picture value.
    Handle tiny = TbxNewHandleClear(12);
    token = int32_t(uint32_t(tiny));
    // Aimed at series 1, so that series 2 still has its picture for the removal below.
    value = 100;
    Run(97, {&area, &chart, &code, &value, &token});
    EXPECT_EQ(LastError(), kErrFieldPictureTooShort);
    // No picture takes the series' away.
    token = 0;
    value = 200;
    Run(97, {&area, &chart, &code, &value, &token});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(SeriesPicture(Record(), 2), Handle(0));
    // These three handles are the test's own; the series' pictures belong to the chart.
    TbxDisposeHandle(tiny);
    TbxDisposeHandle(full);
    TbxDisposeHandle(own);
}

TEST_F(ChartPartRoutines, AThreeDColumnsFacesAreNamedBySeriesAndFace) {
    TypedValue arrays[3] = {Array(kTextArrayType), Array(kTextArrayType), Array(kRealArrayType)};
    for (const char* c : {"\001A", "\001B"}) AppendTextElement(&arrays[0], reinterpret_cast<const uint8_t*>(c));
    for (const char* n : {"\001X", "\001Y"}) AppendTextElement(&arrays[1], reinterpret_cast<const uint8_t*>(n));
    for (double v : {1.0, 2.0, 3.0, 4.0}) AppendRealElement(&arrays[2], v);
    int16_t type = 100, placement = 2;
    int32_t columns = int32_t(Run(27, {&area, &type, &placement, &arrays[0], &arrays[1], &arrays[2]}));
    ASSERT_EQ(LastError(), 0);
    for (TypedValue& a : arrays) DisposeValue(&a);
    // Face code 0 sets every face of the series; each face reads back.
    int16_t code = kPartSeries, pattern = 2;
    int32_t value = 200, colour = 0x00FF00;
    Run(36, {&area, &columns, &code, &value, &pattern, &colour});
    ASSERT_EQ(LastError(), 0);
    // Face codes run from 1 to 4. Code 5 names no face, which is no error but gives -32000 for
    // both outputs.
    for (int32_t face : {1, 4, 3, 2, 5}) {
        value = 200 + face;
        int16_t got = 7;
        int32_t gotColour = 7;
        Run(90, {&area, &columns, &code, &value, &got, &gotColour});
        EXPECT_EQ(LastError(), 0);
        EXPECT_EQ(got, face == 5 ? -32000 : 2) << "face " << face;
        EXPECT_EQ(gotColour, face == 5 ? -32000 : 0x00FF00) << "face " << face;
    }
    // The selected top face of the first series, as from outside.
    const Handle record = ChartRecordOf(FindObjectById(DefaultArea()->objectList, columns, false));
    // Inside, the faces are counted in groups of one index per series: with two series, group 1 of
    // series 1 is 1 * 2 + 1 = 3. From outside the same part is 104, series 1 and face code 4, so
    // group number and face code are not the same.
    ChartPut<int32_t>(record, kChSelectedPart, MakePart(kPartSeries, 2 + 1));
    int16_t selected = 7;
    int32_t named = 7;
    Run(50, {&area, &columns, &selected, &named});
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(selected, kPartSeries);
    EXPECT_EQ(named, 104) << "group 1 of series 1: the top faces";
}

// What the part routines change is what is drawn: the chart fitted to a
// smaller frame by routine 111, its series filled red and green by routine
// 36.
TEST_F(ChartPartRoutines, ARestyledChartIsDrawnInItsNewColours) {
    const Rect old = ChartGet<Rect>(Record(), kChFrame);
    int16_t sides[4] = {old.left, old.top, int16_t(old.left + 360), int16_t(old.top + 240)};
    Run(111, {&area, &chart, &sides[0], &sides[1], &sides[2], &sides[3]});
    ASSERT_EQ(LastError(), 0);
    // These are written with red in the highest of the three bytes, as the surface is read further
    // down.
    const uint32_t shown[2] = {0xFF0000, 0x00CC00};
    for (int16_t s = 1; s <= 2; s++) {
        int16_t code = kPartSeries, pattern = 3;
        // The routine wants red in the lowest byte, so the three bytes are turned round: 0x00CC00
        // shifted left is 0x00CC0000, which swaps to 0x0000CC00, and 0xFF0000 becomes 0x0000FF.
        int32_t value = 100 * s, colour = int32_t(__builtin_bswap32(shown[s - 1] << 8));
        Run(36, {&area, &chart, &code, &value, &pattern, &colour});
        ASSERT_EQ(LastError(), 0);
    }
    const Handle record = Record();
    const Rect bounds = ChartGet<Rect>(record, kChBounds);
    // The drawing starts 20 in from the world's corner, so bounds of up to 360 by 240 end at 380
    // and 260, inside the 400 by 280 world.
    ASSERT_LE(bounds.right - bounds.left, 360);
    ASSERT_LE(bounds.bottom - bounds.top, 240);
    CurrentWorld port(280, 400);
    const int16_t dh = int16_t(20 - bounds.left), dv = int16_t(20 - bounds.top);
    DrawChartOffset(DefaultArea(), 0, dh, dv, record);
    Surface* surface = TbxPortSurface(port.world());
    for (int16_t s = 1; s <= 2; s++) {
        Rect bar;
        // The third category holds the highest value of both series, 3 and 6, which gives the
        // tallest bars to look into.
        ASSERT_TRUE(ColumnBar(record, 3, s, &bar));
        // The bar comes in the chart's own coordinates and needs the same shift as the drawing, or
        // the pixel would be taken from the wrong spot.
        TbxOffsetRect(&bar, dh, dv);
        // The middle of the bar keeps clear of its outline, and the mask drops the byte above the
        // colour.
        EXPECT_EQ(surface->At((bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2) & 0xFFFFFF, shown[s - 1])
            << "series " << s;
    }
    // A wrong colour does not stop the test, so the picture is still saved to be looked at.
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-part-routines.png");
}

} // namespace
