// The column chart: bars by gap and overlap, stacked and stacked to 100
// percent, options and saved data, hit tests, and bars drawn on the rows
// the layout gives them.
#include "engine/chart/charts/ChartLabels.h"
#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartPlot.h"
#include "engine/chart/charts/ColumnChart.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Resources.h"

#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Drives the column chart through its type messages and checks the bar rectangles, axis positions
// and pixels that come out. Make builds a chart and lays it out, Options changes it by message,
// and Bar and At then read the same record, so a test compares a bar's edge with the place of a
// value on the axis. Both helpers answer for the layout as it stands: after Make or Options it is
// fresh, while a direct write to the record needs a relayout or an options message first. The plot
// may be moved by the layout, so tests read it back instead of relying on the rectangle Make put
// in.
class Columns : public ::testing::Test {
protected:
    void SetUp() override {
        // The answer is a length byte and one character. The literal is split because "\x019"
        // would be read as a single hex escape. With this answer any number the engine formats
        // comes out as "9".
        engine.Answer(47, [](EngineCallbackBlock* block) { std::memcpy(block->alphaValue, "\x01" "9", 2); });
        area = NewArea();
    }
    void TearDown() override { DisposeChartRecord(area.get(), &chart); }
    // Series of reals (or day numbers of dates), one list each.
    void Make(const std::vector<std::vector<double>>& values, int16_t kind = kValueReal) {
        chart = NewTestChart(area.get(), kind, values, Rect{0, 0, 0, 0});
        ASSERT_NE(chart, Handle(0));
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 200, 300});
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart), noErr);
    }
    // The leading 4 counts the option words after it. An option of -1 is left as it is, so a test
    // can change one without knowing the others.
    void Options(int16_t horizontal, int16_t stacking, int16_t overlap, int16_t gap) {
        Handle options = NewChartHandle(10);
        const int16_t values[5] = {4, horizontal, stacking, overlap, gap};
        std::memcpy(TbxDeref(options), values, sizeof values);
        ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetOptions, intptr_t(options), nullptr, chart), noErr);
        // The message does not take over the handle; it stays the caller's to dispose of.
        DisposeChartHandle(options);
    }
    Rect Bar(int32_t c, int16_t s) {
        Rect r{};
        // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value;
        // on failure the caller gets whatever is in r, which starts empty.
        EXPECT_TRUE(ColumnBar(chart, c, s, &r));
        return r;
    }
    int16_t At(double v) { return ValuePositionVertical(chart, v); }
    // Declared before the area, so it is destroyed after it and can still answer while the area
    // goes.
    EngineRecorder engine{47};
    std::unique_ptr<ChartArea> area;
    Handle chart = 0;
};

TEST_F(Columns, BarsTakeTheirShareOfTheCategoryByGapAndOverlap) {
    Make({{10, 20, 30, 40}});
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    const double category = (p.right - p.left) / 4.0;
    const Rect first = Bar(1, 1);
    // A bar and its gap of 25 percent of a bar fill the category: in a category 75 wide the bar is
    // 75 / 1.25 = 60 and the gap 15.
    EXPECT_EQ(first.right - first.left, int(category / 1.25)) << "one series, gap 25";
    EXPECT_NEAR((first.left + first.right) / 2.0, p.left + category / 2, 1.0) << "centred in its category";
    EXPECT_EQ(first.top, At(10));
    EXPECT_EQ(first.bottom, p.bottom);

    // Overlap 100: every series of a category on one rectangle.
    DisposeChartRecord(area.get(), &chart);
    Make({{10, 20}, {15, 5}, {7, 8}});
    Options(-1, -1, 100, -1);
    EXPECT_EQ(Bar(1, 1).left, Bar(1, 3).left);
    EXPECT_EQ(Bar(1, 1).right, Bar(1, 3).right);
    // Out of range: both kept.
    Options(-1, -1, 150, -1);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 100);
    // The options come back as a new handle in a 32-bit answer, laid out as Options sends them,
    // and are disposed of here.
    int32_t answer = 0;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetOptions, 0, &answer, chart), noErr);
    int16_t values[5];
    std::memcpy(values, TbxDeref(Handle(answer)), sizeof values);
    // Horizontal and stacking are still 0 and the gap still 25, which shows that the -1 entries
    // changed nothing.
    EXPECT_EQ((std::vector<int16_t>(values, values + 5)), (std::vector<int16_t>{4, 0, 0, 100, 25}));
    DisposeChartHandle(Handle(answer));
}

TEST_F(Columns, StackedBarsRunFromSumToSum) {
    Make({{3}, {-2}, {5}});
    Options(-1, 1, -1, -1);
    EXPECT_EQ(ChartReal(chart, kChDataMinimum), -2);
    EXPECT_EQ(ChartReal(chart, kChDataMaximum), 8);
    EXPECT_EQ(Bar(1, 1).bottom, At(0));
    EXPECT_EQ(Bar(1, 1).top, At(3));
    // The third series starts at 3, the top of the first: the -2 between them belongs to the
    // negative stack and does not lower it.
    EXPECT_EQ(Bar(1, 3).bottom, At(3));
    EXPECT_EQ(Bar(1, 3).top, At(8));
    // A negative bar hangs from zero, so its top is the zero line and its bottom the value.
    EXPECT_EQ(Bar(1, 2).top, At(0));
    EXPECT_EQ(Bar(1, 2).bottom, At(-2));
    // To 100 percent: 0..30, 30..80, -20..0.
    Options(-1, 2, -1, -1);
    // Shares are taken of the sum of the absolute values, 3 + 2 + 5 = 10: 3 makes 30 percent, 5
    // makes 50 on top of it and -2 makes -20.
    EXPECT_EQ(Bar(1, 1).top, At(30));
    EXPECT_EQ(Bar(1, 3).top, At(80));
    EXPECT_EQ(Bar(1, 2).bottom, At(-20));
    EXPECT_EQ(ChartReal(chart, kChDataMinimum), -100);
}

TEST_F(Columns, LyingBarsGrowRightwardFromTheBottomCategoryUp) {
    Make({{10, 30, 20}});
    Options(1, -1, -1, -1);
    int32_t lying = 0;
    SendChartTypeMessage(area.get(), kChartOrientation, 0, &lying, chart);
    EXPECT_EQ(lying, 1);
    const Rect p = ChartGet<Rect>(chart, kChPlot);
    int16_t base;
    // Block 0 is the category axis, the line the lying bars start from. The word is copied out
    // because the block is plain bytes.
    std::memcpy(&base, AxisLineBlock(chart, 0) + kAxisLinePosition, 2);
    for (int32_t c = 1; c <= 3; c++) {
        const Rect bar = Bar(c, 1);
        EXPECT_EQ(bar.left, base) << c;
        EXPECT_EQ(bar.right, ValuePositionHorizontal(chart, c == 1 ? 10 : c == 2 ? 30 : 20)) << c;
    }
    // Rows count downward, so the greater top is the lower bar.
    EXPECT_GT(Bar(1, 1).top, Bar(2, 1).top) << "the first category at the bottom";
    EXPECT_LE(Bar(3, 1).top - p.top, (p.bottom - p.top) / 3);
    // The value labels run along the bottom, the category labels on the left.
    Rect labels;
    std::memcpy(&labels, AxisLabelBlock(chart, 1) + kAxisLabelRect, sizeof labels);
    EXPECT_GT(labels.top, p.bottom);
    std::memcpy(&labels, AxisLabelBlock(chart, 0) + kAxisLabelRect, sizeof labels);
    EXPECT_LT(labels.right, p.left);
    // A major value grid line (standing upright) is hit beside it.
    const int16_t line = ValuePositionHorizontal(chart, ChartReal(chart, kChAxisMinimum) + ChartReal(chart, kChMajorUnit));
    int16_t code = 0, index = -1;
    // A Point holds the vertical part first. The hit is tried at mid-height and 2 pixels to the
    // right, so the line must be found with some tolerance.
    EXPECT_TRUE(HitTestGrid(area.get(), &code, &index, Point{int16_t((p.top + p.bottom) / 2), int16_t(line + 2)}, chart));
    EXPECT_EQ(code, 6);
    EXPECT_EQ(index, 1);
}

TEST_F(Columns, ValueLabelSettingsWithTheirFormatByName) {
    EngineResourceFile resources;
    Make({{10, 20}});
    // String 22 of the format names is the fourth date format.
    uint8_t name[256];
    TbxGetIndString(name, kChartFormatNames, 22);
    // Stops here if the format names cannot be read, as an empty name would make the checks below
    // meaningless.
    ASSERT_GT(name[0], 0);
    using Args = ValueLabelMessage;
    // Mode, content and orientation, then the format's name. Content travels one higher than it is
    // stored, so the 4 sent here is read back as 3 from the record.
    Args set{{1, 4, 0}, name};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetValueLabels, intptr_t(&set), nullptr, chart), noErr);
    // The pointer is used again after the second message, which relies on the chart record staying
    // where it is.
    const uint8_t* settings = ChartBytes(chart) + kChLabelSettings;
    EXPECT_EQ(settings[kLabelFormat], 4);
    EXPECT_EQ(settings[kLabelFormat + 1], 0);
    EXPECT_EQ(settings[kLabelContent], 3);
    // Out of range leaves the value; a format of its own has no codes.
    uint8_t own[] = "\x04" "0.00";
    // Mode 11 is out of range and content 0 would be stored as -1, so both keep their old values,
    // while orientation 2 is taken.
    Args other{{11, 0, 2}, own};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetValueLabels, intptr_t(&other), nullptr, chart), noErr);
    EXPECT_EQ(settings[kLabelMode], 1);
    EXPECT_EQ(settings[kLabelOrientation], 2);
    EXPECT_EQ(settings[kLabelFormat], 0);
    uint8_t text[256] = {0};
    Args got{{0, 0, 0}, text};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetValueLabels, intptr_t(&got), nullptr, chart), noErr);
    EXPECT_EQ(got.values[1], 4) << "content + 1";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "0.00");
    TbxGetIndString(name, kChartFormatNames, 26);
    uint8_t format[kNumberFormatSize] = {};
    ASSERT_EQ(NumberFormatFromText(area.get(), name, format), noErr);
    // A format name sets one of two code bytes, the first for dates and the second for times.
    EXPECT_EQ(format[1], 2) << "the second time format";
    Handle h;
    std::memcpy(&h, format + kNumberFormatText, 4);
    // The parsed format owns a handle to its text, which has to be disposed of by whoever asked
    // for it.
    DisposeChartHandle(h);
}

TEST_F(Columns, TipsNameTheCategorySeriesAndValueOfTheBar) {
    Make({{10, 30}, {30, 10}});
    Handle entries = ChartHandleAt(chart, kChLegendEntries);
    // The name has no length byte: the size of the handle is its length.
    Handle name = NewChartHandle(5);
    std::memcpy(TbxDeref(name), "South", 5);
    uint8_t* second = ChartListEntry(entries, kLegendEntrySize, 2);
    Handle old;
    std::memcpy(&old, second + kLegendEntryName, 4);
    // The old name is disposed of before its place is overwritten, and the new handle then belongs
    // to the legend entry.
    DisposeChartHandle(old);
    std::memcpy(second + kLegendEntryName, &name, 4);
    const Rect bar = Bar(1, 2);
    // The block starts with the point asked about; the category comes back at 4, the series at 6
    // and the text at 20 as a length byte and characters.
    uint8_t tip[20 + 256] = {};
    const Point at{int16_t((bar.top + bar.bottom) / 2), int16_t((bar.left + bar.right) / 2)};
    std::memcpy(tip, &at, 4);
    ChartBytes(chart)[kChTipDisplay] = 2;
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartTip, intptr_t(tip), nullptr, chart), noErr);
    int16_t category, series;
    std::memcpy(&category, tip + 4, 2);
    std::memcpy(&series, tip + 6, 2);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(series, 2);
    // The engine writes every value as "9" here; the share is 30 of 40.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tip + 21), tip[20]), "9 / South : 9 (75%)");

    // The tips settings given and taken: parts out of range become 4, a
    // long method name is cut to 15 characters.
    uint8_t format[] = "\x04" "0.00", method[] = "\x14" "ShowTheChartTipNow12";
    // Parts 9 is out of range, and the method name has 20 characters, of which the first 15 fit
    // the 16-byte field with its length byte.
    TipsMessage set{9, 1, 1, 2, format, nullptr, method};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetTips, intptr_t(&set), nullptr, chart), noErr);
    uint8_t gotFormat[256] = {0}, gotMethod[16] = {0};
    TipsMessage got{0, 0, 0, 0, gotFormat, nullptr, gotMethod};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartGetTips, intptr_t(&got), nullptr, chart), noErr);
    EXPECT_EQ(got.parts, 4);
    EXPECT_EQ(got.display, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gotFormat + 1), gotFormat[0]), "0.00");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(gotMethod + 1), gotMethod[0]), "ShowTheChartTip");
}

// The tips method runs only for a name given in this session (or marked
// trusted by whoever read the chart from the application's own data): a
// chart read back from a document names a method that is never looked up.
TEST_F(Columns, OnlyATrustedTipsMethodIsCalledWithItsFourLongs) {
    Make({{10, 30}, {30, 10}});
    Handle object = 0;
    const UnitsRect at{0, 0, 200 * 1024, 300 * 1024};
    ASSERT_EQ(CreateChartObject(area.get(), &at, chart, &object), noErr);
    ObjectPut<int32_t>(object, kObjId, 77);
    // Static, so that the lambda below can fill it without capturing anything; it is cleared
    // because it would outlive a repeated run.
    static std::vector<int32_t> passed;
    passed.clear();
    EngineRecorder methods{117, 118};
    // Callback 117 turns a method name into its number: 9 for "OnTip", 0 for a name the engine
    // does not know.
    methods.Answer(117, [](EngineCallbackBlock* block) {
        block->long1.Set(std::string(reinterpret_cast<char*>(block->text + 1), block->text[0]) == "OnTip" ? 9 : 0);
        block->result = 0;
    });
    // Callback 118 runs the method: long1 is its number, long2 the count of arguments, and the
    // handle holds the values, numbered from 1.
    methods.Answer(118, [](EngineCallbackBlock* block) {
        const Handle values = block->handle.GetHandle();
        passed.push_back(block->long1.Get());
        passed.push_back(block->long2.Get());
        for (int16_t i = 1; i <= 4; i++) passed.push_back(GetHostValueAt(values, i)->Read<int32_t>(kValuePayload));
        block->result = 0;
    });
    // Written straight into the record, past the tips message, so the name is there without the
    // mark that allows it to be called.
    std::memcpy(ChartBytes(chart) + kChTipMethod, "\x05" "OnTip", 6);
    CallChartTipsMethod(area.get(), object, 2, 1);
    EXPECT_TRUE(methods.sent.empty()) << "a name read from a document is not trusted";

    uint8_t method[] = "\x05" "OnTip";
    TipsMessage set{4, 0, 0, 0, nullptr, nullptr, method};
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSetTips, intptr_t(&set), nullptr, chart), noErr);
    CallChartTipsMethod(area.get(), object, 2, 1);
    EXPECT_EQ(methods.Selectors(), (std::vector<int16_t>{117, 118}));
    // Method 9 with 4 arguments: the last three are the object's number 77 and the 2 and 1 given
    // to the call.
    EXPECT_EQ(passed, (std::vector<int32_t>{9, 4, 0, 77, 2, 1}));
    // A copy keeps the trust; a name the engine does not know calls nothing.
    Handle copy = 0;
    ASSERT_EQ(CopyChartRecord(area.get(), chart, &copy), noErr);
    EXPECT_TRUE(ChartMethodTrusted(copy));
    DisposeChartRecord(area.get(), &copy);
    // The mark set by the message still stands, so the name is looked up, but the answer 0 ends it
    // there: one more 117 and no 118.
    std::memcpy(ChartBytes(chart) + kChTipMethod, "\x05" "Other", 6);
    CallChartTipsMethod(area.get(), object, 2, 1);
    EXPECT_EQ(methods.Selectors(), (std::vector<int16_t>{117, 118, 117}));
    // The fixture still owns the chart, so the object lets go of it before its own handle is
    // disposed of.
    ObjectPut<int32_t>(object, kChartRecordHandle, 0);
    DisposeChartHandle(object);
}

TEST_F(Columns, DatesStaySideBySideAndLongSeriesTurnTheirLabels) {
    std::vector<double> days;
    // Twelve days, two more than the ten values up to which labels keep their orientation.
    for (int16_t d = 1; d <= 12; d++) days.push_back(DayNumber(d, 1, 2020));
    Make({days}, kValueDate);
    EXPECT_EQ(ChartBytes(chart)[kChValueScale], 2);
    Options(-1, 1, -1, -1);
    EXPECT_EQ(ChartBytes(chart)[kColumnStacking], 0) << "dates are not stacked";
    EXPECT_EQ(AxisLabelBlock(chart, 0)[kAxisLabelOrientation], 3) << "more than 10 values";
}

TEST_F(Columns, SavedDataComesBackAndHitsFindBarsAndTheirSeries) {
    Make({{10, 20}, {30, 40}});
    Options(-1, -1, 20, 50);
    int32_t saved = 0;
    // The saved data is a handle of the test's own, apart from the chart, so it can be altered and
    // loaded several times before it is disposed of.
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartSaveData, 0, &saved, chart), noErr);
    EXPECT_EQ(TbxGetHandleSize(Handle(saved)), kColumnDataSize);
    // The type's data goes (message 2) before saved data comes back.
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    // Cleared so that the 50 found below can come from nowhere but the saved data.
    ChartPut<int16_t>(chart, kColumnGap, 0);
    ASSERT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), noErr);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 50);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 20);
    // From a document of the other byte order the two words come swapped.
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    // 20 is 0x0014 and swapped 0x1400; 50 is 0x0032 and swapped 0x3200. They go to offset 6, past
    // the count, horizontal and stacking words.
    const int16_t swapped[2] = {int16_t(20 << 8), int16_t(50 << 8)};
    std::memcpy(TbxDeref(Handle(saved)) + 6, swapped, 4);
    ReadingSwappedDocument() = true;
    ASSERT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), noErr);
    // The switch is shared by later reads, so it is put back before the next saved data is loaded.
    ReadingSwappedDocument() = false;
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnOverlap), 20);
    EXPECT_EQ(ChartGet<int16_t>(chart, kColumnGap), 50);
    SendChartTypeMessage(area.get(), kChartRelease, 0, nullptr, chart);
    SetChartHandleSize(Handle(saved), 12);
    EXPECT_EQ(InitChartTypeData(area.get(), Handle(saved), chart), kErrBadSavedLength);
    DisposeChartHandle(Handle(saved));
    // After the refused data the type is set up afresh with no saved data, since the hit tests
    // below need a working chart.
    ASSERT_EQ(InitChartTypeData(area.get(), 0, chart), noErr);

    const Rect bar = Bar(2, 2);
    const Point inside{int16_t((bar.top + bar.bottom) / 2), int16_t((bar.left + bar.right) / 2)};
    int32_t part = 0;
    int32_t packed;
    // The hit test takes its point packed into the message's long, both halves copied as they lie
    // in memory.
    std::memcpy(&packed, &inside, 4);
    SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
    // The answer names the whole series and not the single bar: bar 2 of series 2 gives the series
    // part with index 2.
    EXPECT_EQ(part, MakePart(kPartSeries, 2));
    const Point outside{-500, -500};
    std::memcpy(&packed, &outside, 4);
    SendChartTypeMessage(area.get(), kChartHitTest, packed, &part, chart);
    // part still held the series from the hit before, so a 0 shows that a miss is written out and
    // not just left alone.
    EXPECT_EQ(part, 0);

    // The selected series is marked at each of its bars.
    CurrentWorld port(300, 400);
    ChartPut<int32_t>(chart, kChSelectedPart, MakePart(kPartSeries, 2));
    ASSERT_EQ(SendChartTypeMessage(area.get(), kChartMark, 0, nullptr, chart), noErr);
    Surface* surface = TbxPortSurface(port.world());
    for (int32_t c = 1; c <= 2; c++) {
        const Rect b = Bar(c, 2);
        // The mark is looked for in black at the middle of the bar's top edge; the mask drops the
        // byte above the colour.
        EXPECT_EQ(surface->At((b.left + b.right) / 2, b.top) & 0xFFFFFF, 0u) << c;
    }
}

TEST_F(Columns, BarsAreDrawnOnTheRowsTheLayoutGives) {
    Make({{10, 30, 20}, {25, 5, 15}});
    const uint32_t colours[2] = {0xCC2222, 0x2244CC};
    for (int16_t s = 1; s <= 2; s++) {
        uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
        const int16_t solid = 10000;
        const uint32_t c = colours[s - 1];
        // Times 0x101 spreads an 8-bit part over 16 bits, so 0xCC becomes 0xCCCC and full white
        // would stay full white.
        const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
        const uint32_t packed = PackRGB(&rgb);
        std::memcpy(fill + kPaintValue, &solid, 2);
        std::memcpy(fill + kPaintColor, &packed, 4);
    }
    SendChartTypeMessage(area.get(), kChartRelayout, 0, nullptr, chart);
    CurrentWorld port(260, 380);
    const Rect bounds = ChartGet<Rect>(chart, kChBounds);
    // The offset puts the top left corner of the chart's bounds at 20, 20. Drawing leaves the
    // record alone, so the bars read below need the same shift.
    DrawChartOffset(area.get(), 0, int16_t(20 - bounds.left), int16_t(20 - bounds.top), chart);
    Surface* surface = TbxPortSurface(port.world());
    for (int32_t c = 1; c <= 3; c++)
        for (int16_t s = 1; s <= 2; s++) {
            Rect bar = Bar(c, s);
            TbxOffsetRect(&bar, int16_t(20 - bounds.left), int16_t(20 - bounds.top));
            const int x = (bar.left + bar.right) / 2;
            // Sampled 2 pixels inside the top edge, and below 2 pixels outside it, so the edge is
            // pinned to within a few rows.
            EXPECT_EQ(surface->At(x, bar.top + 2) & 0xFFFFFF, colours[s - 1]) << c << " " << s;
            EXPECT_EQ(surface->At(x, bar.top - 2) & 0xFFFFFF, 0xFFFFFFu) << "above the bar " << c << " " << s;
        }
}

// Six column charts on one sheet: plain with a legend and value labels,
// stacked, to 100 percent, lying, with depth, and of dates; each bar's top
// (or right end) stands on the pixel the record gives it.
TEST_F(Columns, ASheetOfSixColumnCharts) {
    // Height first: two rows of 240 and three columns of 320, one cell a chart.
    CurrentWorld port(480, 960);
    struct Kind {
        int16_t horizontal, stacking, dh, dv;
        bool legend, labels, dates;
    } kinds[6] = {{0, 0, 0, 0, true, true, false}, {0, 1, 0, 0, false, false, false}, {0, 2, 0, 0, false, false, false},
                  {1, 0, 0, 0, false, false, false}, {0, 0, 10, -10, false, false, false}, {0, 0, 0, 0, false, false, true}};
    const uint32_t colours[3] = {0xCC2222, 0x2244CC, 0x22AA44};
    Surface* surface = TbxPortSurface(port.world());
    for (int k = 0; k < 6; k++) {
        const Kind& kind = kinds[k];
        std::vector<std::vector<double>> values = {{30, 45, 20, 35}, {15, 10, 25, 20}, {10, 20, 15, 5}};
        if (kind.dates) values = {{double(DayNumber(1, 2, 2020)), double(DayNumber(15, 6, 2020)), double(DayNumber(1, 12, 2020))}};
        Make(values, kind.dates ? kValueDate : kValueReal);
        // The chart of dates has one series and the others three, so the colours are given by
        // count.
        const int16_t n = SeriesCount(ChartHandleAt(chart, kChSeriesList));
        for (int16_t s = 1; s <= n; s++) {
            uint8_t* fill = ChartListEntry(ChartHandleAt(chart, kChSeriesFills), kPaintSpecSize, s);
            const uint32_t c = colours[s - 1];
            const RGBColor rgb{uint16_t((c >> 16 & 0xFF) * 0x101), uint16_t((c >> 8 & 0xFF) * 0x101), uint16_t((c & 0xFF) * 0x101)};
            const uint32_t packed = PackRGB(&rgb);
            const int16_t solid = 10000;
            std::memcpy(fill + kPaintValue, &solid, 2);
            std::memcpy(fill + kPaintColor, &packed, 4);
        }
        // The legend keys hold their own copy of the fills, so they are copied again once the
        // colours are set.
        CopyFillsToLegendKeys(ChartHandleAt(chart, kChSeriesFills), ChartHandleAt(chart, kChLegendEntries));
        ChartBytes(chart)[kChLegendShown] = kind.legend;
        ChartBytes(chart)[kChLegendPosition] = 3;
        ChartBytes(chart)[kChLabelSettings] = kind.labels ? 1 : 0;
        ChartPut<int16_t>(chart, kChDepthH, kind.dh);
        ChartPut<int16_t>(chart, kChDepthV, kind.dv);
        // With a legend the plot is 50 narrower, leaving room beside it within the cell of 320.
        ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 170, int16_t(kind.legend ? 200 : 250)});
        // Stacked as the options dialog leaves them: one bar a category.
        Options(kind.horizontal, kind.stacking, int16_t(kind.stacking ? 100 : -1), -1);
        const Rect bounds = ChartGet<Rect>(chart, kChBounds);
        // Chart 4, for example, stands in column 1 of row 1, at 320 + 20 = 340 and 240 + 20 = 260.
        const int16_t left = int16_t(320 * (k % 3) + 20), top = int16_t(240 * (k / 3) + 20);
        const int16_t dh = int16_t(left - bounds.left), dv = int16_t(top - bounds.top);
        DrawChartOffset(area.get(), 0, dh, dv, chart);
        // The first series' bar of the second category (the first of a
        // dates chart): its colour just inside its top or right end.
        Rect bar = Bar(kind.dates ? 1 : 2, 1);
        // With depth the face sampled is the bar's rectangle moved by the depth, here 10 right and
        // 10 up; for the flat charts this adds nothing.
        TbxOffsetRect(&bar, int16_t(dh + kind.dh), int16_t(dv + kind.dv));
        const int x = kind.horizontal ? bar.right - 2 : (bar.left + bar.right) / 2;
        const int y = kind.horizontal ? (bar.top + bar.bottom) / 2 : bar.top + 2;
        EXPECT_EQ(surface->At(x, y) & 0xFFFFFF, colours[0]) << "chart " << k;
        const int xo = kind.horizontal ? bar.right + 2 : x, yo = kind.horizontal ? y : bar.top - 2;
        // Another colour is enough, white is not asked for: in the stacked charts the next series
        // begins right there.
        EXPECT_NE(surface->At(xo, yo) & 0xFFFFFF, colours[0]) << "past the end, chart " << k;
        DisposeChartRecord(area.get(), &chart);
    }
    // The picture is saved after the last chart, so it shows all six.
    SavePortPng(port.world(), QZ_SCREENSHOT_DIR "/chart-column.png");
}

} // namespace
