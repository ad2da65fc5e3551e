// The chart record and the chart-type protocol: record sizes and defaults,
// the lists and value blocks it owns, copies that own their own handles,
// day numbers, messages sent to the type's handler, type changes, moving
// and drawing at an offset, and chart objects answering hit tests.
#include "engine/chart/charts/ChartDates.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/ObjectDrawing.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Memory.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Object coordinates are in 1024ths of a pixel at this scale: an object at 30 * P draws its chart
// 30 pixels to the right.
constexpr int32_t P = 1024;

// A handler for the column type that records its messages and answers
// what the test sets; it lays the chart out as 200 x 100 points.
struct FakeType {
    // Messages in the order they arrive, refused ones included, since the handler notes a message
    // before it decides on the answer.
    std::vector<int16_t> messages;
    OSErr refuse = noErr;      // answered to message 3
    int16_t refusedMessage = 0; // a message answered with 55
    int32_t answer = 0;         // for messages 16, 18, 20, 25
    // Kept as a bare number because its meaning depends on the message: the source record for a
    // copy, a packed Point for a hit test, an address for a line style.
    intptr_t lastArgument = 0;
    std::vector<Rect> framesSeen;
    // The plot is shifted just while an object is being drawn and put back afterwards, so it has
    // to be caught during the draw message.
    Rect plotWhenDrawn{};
};
// A handler is a plain function pointer and cannot carry a test's state, so it reaches the running
// fixture through this pointer. It must be set whenever FakeHandler is installed.
FakeType* gFake = nullptr;

// Notes the message and its argument, then refuses, acts or accepts. Messages without a case of
// their own answer noErr, so a test need not prepare for those it does not care about.
OSErr FakeHandler(ChartArea*, int16_t message, intptr_t argument, int32_t* answer, Handle record) {
    FakeType& f = *gFake;
    f.messages.push_back(message);
    f.lastArgument = argument;
    if (message == f.refusedMessage) return kErrChartMessageUnknown;
    switch (message) {
    case kChartAccept: return f.refuse;
    case kChartFrameChanged: {
        const Rect frame = ChartGet<Rect>(record, kChFrame);
        f.framesSeen.push_back(frame);
        // An empty frame: the size the content needs.
        const Rect bounds = frame.right > frame.left ? frame : Rect{0, 0, 100, 200};
        ChartPut<Rect>(record, kChBounds, bounds);
        return noErr;
    }
    case kChartDraw: f.plotWhenDrawn = ChartGet<Rect>(record, kChPlot); return noErr;
    case kChartHitTest:
    case kChartSetLineStyle:
    case kChartSetFill:
    case kChartDrag:
        // The answer pointer may be null, so it is written only when the sender gave one.
        if (answer) *answer = f.answer;
        return noErr;
    default: return noErr;
    }
}

// Puts FakeHandler in place of the handler for type 2, so tests can see what a chart's type is
// told and choose its replies. No record is made in advance: a test builds one with Data or
// Column, hands its lists over to the record and disposes of the record. Several tests compare
// live handle counts to show that nothing is left behind.
class ChartRecords : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
        gFake = &fake;
        // The handler table outlives the fixture, so the previous entry is kept for TearDown to
        // put back.
        saved_ = SwapChartTypeHandler(2, FakeHandler);
    }
    void TearDown() override {
        // The real handler goes back before gFake is cleared. The other way round, a message sent
        // in between would reach FakeHandler with a null pointer.
        SwapChartTypeHandler(2, saved_);
        gFake = nullptr;
    }
    // One series of the kind with three values, three categories and
    // three names.
    void Data(int16_t kind, Handle* series, Handle* categories, Handle* names) {
        ASSERT_EQ(NewHandlePairList(area.get(), 0, series), noErr);
        Handle values = 0;
        ASSERT_EQ(NewSeriesBlock(area.get(), 0, kind, 3, &values), noErr);
        // The value block becomes part of the series list here, so disposing of the list takes the
        // values with it.
        ASSERT_EQ(AppendSeriesEntry(*series, 1, 0, values), noErr);
        ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 3, categories), noErr);
        ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 3, names), noErr);
    }
    // A record of type 2 that owns the three lists made by Data. A caller disposes of the record
    // and not of the lists.
    Handle Column() {
        Handle series, categories, names, record = 0;
        Data(kValueInteger, &series, &categories, &names);
        const Rect frame{0, 0, 100, 200};
        EXPECT_EQ(NewChartRecord(area.get(), 2, 1, &frame, 1, 2, 0, 0, series, categories, names, &record), noErr);
        return record;
    }
    std::unique_ptr<ChartArea> area;
    FakeType fake;

private:
    ChartTypeHandler saved_ = nullptr;
};

TEST_F(ChartRecords, RecordsTakeTheirSizeAndDefaultsFromTheirType) {
    // Counted before the data is built. If the number is the same at the end, the record has
    // disposed of the lists handed to it as well as of itself.
    const int32_t handles = TbxLiveHandleCount();
    Handle series, categories, names, record = 0;
    Data(kValueDate, &series, &categories, &names);
    const Rect frame{0, 0, 100, 200};
    ASSERT_EQ(NewChartRecord(area.get(), 2, 1, &frame, 1, 2, 3, 0, series, categories, names, &record), noErr);
    EXPECT_EQ(TbxGetHandleSize(record), kChartRecord2DSize);
    EXPECT_EQ(ChartBytes(record)[kCh2D], 1);
    EXPECT_EQ(ChartBytes(record)[kChValueScale], 2) << "a first series of dates";
    EXPECT_EQ(ChartBytes(record)[kChThreeField], 1);
    // The type is told to initialise first, then to lay out, then about the frame. The order
    // matters because the frame message sets the bounds in a record that must already hold its
    // defaults.
    EXPECT_EQ((fake.messages), (std::vector<int16_t>{kChartInitialise, kChartRelayout, kChartFrameChanged}));
    EXPECT_EQ(ChartBytes(record)[kChGrids2D + kGridMajorShown], 0);
    // The grid blocks lie one after another, the category axis first, so one kGridSize further on
    // is the value axis.
    EXPECT_EQ(ChartBytes(record)[kChGrids2D + kGridSize + kGridMajorShown], 1) << "the value axis' major grid";
    EXPECT_EQ(ChartBytes(record)[kChAxisLabels2D + kAxisLabelPosition], 1);
    EXPECT_EQ(ChartGet<int16_t>(record, kChLegendKeySize), 16);
    // A quarter of a point, in 1024ths.
    EXPECT_EQ(ChartGet<int16_t>(record, kChPlotFrame + kPenWidth), 256);
    DisposeChartRecord(area.get(), &record);
    EXPECT_EQ(record, Handle(0));
    DisposeChartRecord(area.get(), &record); // nothing for 0
    EXPECT_EQ(TbxLiveHandleCount(), handles);

    // No handler: a 3D-sized record that answers nothing.
    Data(kValueInteger, &series, &categories, &names);
    ASSERT_EQ(NewChartRecord(area.get(), 9, 1, &frame, 0, 0, 0, 0, series, categories, names, &record), noErr);
    EXPECT_EQ(TbxGetHandleSize(record), kChartRecord3DSize);
    EXPECT_EQ(ChartBytes(record)[kCh2D], 0);
    EXPECT_EQ(ChartBytes(record)[kChValueScale], 0);
    // Fixed numbers have 16 bits of fraction, so this is 25.0.
    EXPECT_EQ(ChartGet<Fixed>(record, kChViewAngle1), 25 << 16);
    DisposeChartRecord(area.get(), &record);

    // A type that refuses: the caller keeps its data.
    Data(kValueInteger, &series, &categories, &names);
    // On a refusal the half-built record is given up but the lists are not. The caller has to
    // dispose of all three, and the handle count at the end shows that the record itself left
    // nothing.
    fake.refusedMessage = kChartInitialise;
    EXPECT_EQ(NewChartRecord(area.get(), 2, 1, &frame, 0, 0, 0, 0, series, categories, names, &record),
              kErrChartMessageUnknown);
    EXPECT_EQ(record, Handle(0));
    EXPECT_EQ(SeriesCount(series), 1);
    DisposeHandlePairList(area.get(), &series);
    DisposeSeriesBlock(area.get(), &categories);
    DisposeSeriesBlock(area.get(), &names);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(ChartRecords, ListsGrowWithDefaultsAndCopiesOwnTheirHandles) {
    // The area's three default fills: a list grown from 2 to 5 takes 3, 1, 2.
    ASSERT_EQ(NewFillList(area.get(), 3, &area->seriesFills), noErr);
    // Marks the defaults 1, 2 and 3 in their first colour byte, so a copied fill shows which
    // default it came from.
    for (int16_t i = 1; i <= 3; i++) ChartListEntry(area->seriesFills, kPaintSpecSize, i)[kPaintColor] = uint8_t(i);
    Handle fills = 0;
    ASSERT_EQ(NewFillList(area.get(), 2, &fills), noErr);
    // New entries take the default that matches their own number, wrapping after the third: entry
    // 3 takes 3, entry 4 takes 1 and entry 5 takes 2. The first two entries exist already and keep
    // their 0.
    ASSERT_EQ(SetFillListCount(area.get(), 5, true, fills), noErr);
    std::vector<int> colours;
    for (int16_t i = 1; i <= 5; i++) colours.push_back(ChartListEntry(fills, kPaintSpecSize, i)[kPaintColor]);
    EXPECT_EQ(colours, (std::vector<int>{0, 0, 3, 1, 2}));
    DisposeChartHandle(fills);
    DisposeChartHandle(area->seriesFills);

    // Categories of texts: the copy's own handles outlive the source.
    const int32_t handles = TbxLiveHandleCount();
    Handle record = Column();
    Handle texts = 0;
    ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueText, 2, &texts), noErr);
    for (int32_t n = 1; n <= 2; n++) {
        Handle text = NewChartHandle(3);
        std::memcpy(TbxDeref(text), n == 1 ? "one" : "two", 3);
        // A text entry is 6 bytes: a 2-byte length, then the 4-byte handle of the characters.
        uint8_t entry[6];
        const int16_t length = 3;
        std::memcpy(entry, &length, 2);
        std::memcpy(entry + 2, &text, 4);
        WriteSeriesEntry(area.get(), n, entry, texts);
    }
    Handle old = ChartHandleAt(record, kChCategories);
    DisposeSeriesBlock(area.get(), &old);
    SetChartHandleAt(record, kChCategories, texts);
    Handle copy = 0;
    ASSERT_EQ(CopyChartRecord(area.get(), record, &copy), noErr);
    EXPECT_EQ(fake.messages.back(), kChartCopy);
    EXPECT_EQ(Handle(fake.lastArgument), record);
    // The source goes before the copy is read. Had the copy merely shared the text handles, the
    // second one would now be invalid.
    DisposeChartRecord(area.get(), &record);
    uint8_t entry[6];
    ReadSeriesEntry(area.get(), 2, entry, ChartHandleAt(copy, kChCategories));
    Handle second;
    std::memcpy(&second, entry + 2, 4);
    ASSERT_TRUE(IsValidHandle(second)) << second << " kind " << SeriesBlockKind(ChartHandleAt(copy, kChCategories))
                                       << " block " << ChartHandleAt(copy, kChCategories) << " texts " << texts;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(TbxDeref(second)), 3), "two");
    DisposeChartRecord(area.get(), &copy);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(ChartRecords, LegendNamesFollowTheNamesButKeepWhatTheUserGave) {
    Handle names = 0, entries = 0;
    // Alpha entries of width 15 take 16 bytes, a length byte and up to 15 characters.
    ASSERT_EQ(NewSeriesBlock(area.get(), 15, kValueAlpha, 2, &names), noErr);
    uint8_t north[16] = "\x05" "North", south[16] = "\x05" "South";
    WriteSeriesEntry(area.get(), 1, north, names);
    WriteSeriesEntry(area.get(), 2, south, names);
    ASSERT_EQ(NewChartList20(area.get(), 2, &entries), noErr);
    Handle mine = NewChartHandle(4);
    std::memcpy(TbxDeref(mine), "Mine", 4);
    uint8_t* second = ChartListEntry(entries, kLegendEntrySize, 2);
    // Marks the name as the user's own. The refresh then leaves entry 2 alone, although the names
    // list says South for it.
    second[kLegendEntryUserName] = 1;
    std::memcpy(second + kLegendEntryName, &mine, 4);
    ASSERT_EQ(RefreshSeriesNames(area.get(), names, entries), noErr);
    // The legend keeps its text without a length byte, so the length is the size of the handle.
    auto name = [&](int16_t i) {
        Handle h;
        std::memcpy(&h, ChartListEntry(entries, kLegendEntrySize, i) + kLegendEntryName, 4);
        return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    };
    EXPECT_EQ(name(1), "North");
    EXPECT_EQ(name(2), "Mine");
    DisposeChartList20(area.get(), &entries);
    DisposeSeriesBlock(area.get(), &names);
}

TEST_F(ChartRecords, TheSampleChartHoldsItsThreeSeries) {
    Handle record = 0;
    const Rect frame{0, 0, 100, 200};
    ASSERT_EQ(NewDefaultChartRecord(area.get(), 2, &frame, &record), noErr);
    const Handle series = ChartHandleAt(record, kChSeriesList);
    ASSERT_EQ(SeriesCount(series), 3);
    std::vector<double> values;
    for (int16_t s = 1; s <= 3; s++)
        for (int32_t k = 1; k <= 3; k++) values.push_back(GetSeriesValue(area.get(), 0, k, SeriesValues(series, s)));
    EXPECT_EQ(values, (std::vector<double>{50, 60, 70, 15, 25, 35, 10, 20, 30}));
    // The first number after the area selects the scale: 0 gives the value itself and 1 its
    // base-10 logarithm, about 1.699 for 50.
    EXPECT_NEAR(GetSeriesValue(area.get(), 1, 1, SeriesValues(series, 1)), std::log10(50.0), 1e-12) << "logarithmic";
    DisposeChartRecord(area.get(), &record);
}

TEST(ChartDates, DayNumbersCountEveryFourthYearAsLeap) {
    // Day 1 is the first day of year 0, which has 366 days, so year 1 begins at 367. Three years
    // of 365 bring year 4 to 1462, and January and a leap February add 60: 1522.
    EXPECT_EQ(DayNumber(1, 3, 4), 1522);
    EXPECT_EQ(DayNumber(5, 5, 0), 1) << "year 0";
    // 31 January and a month: 3 March, or 2 March in a leap year.
    int16_t d, m, y;
    // In these calls 4 steps by months and 5 by years. The day of the month is kept and runs over:
    // 31 February 1999 is 3 days past the 28th, hence 3 March.
    DateOfDayNumber(AddDateStep(DayNumber(31, 1, 1999), 4, 1), &d, &m, &y);
    EXPECT_EQ((std::vector<int>{d, m, y}), (std::vector<int>{3, 3, 1999}));
    DateOfDayNumber(AddDateStep(DayNumber(31, 1, 2000), 4, 1), &d, &m, &y);
    EXPECT_EQ((std::vector<int>{d, m, y}), (std::vector<int>{2, 3, 2000}));
    DateOfDayNumber(SubtractDateStep(DayNumber(15, 1, 2001), 5, 2), &d, &m, &y);
    EXPECT_EQ((std::vector<int>{d, m, y}), (std::vector<int>{15, 1, 1999}));
    EXPECT_EQ(SubtractDateStep(3, 3, 1), 1) << "never before day 1";
    // Starts at the first day of year 1 and covers three four-year cycles of 1461 days. Steps of 7
    // fall on different dates in each cycle, leap years included.
    for (int32_t n = 367; n < 367 + 3 * 1461; n += 7) {
        DateOfDayNumber(n, &d, &m, &y);
        ASSERT_EQ(DayNumber(d, m, y), n) << n;
    }
}

TEST_F(ChartRecords, TypeChangesAskTheNewTypeFirstAndUnknownTypesAnswerNothing) {
    Handle record = Column();
    // Creating the record has sent messages already. Without this the emptiness check below would
    // fail.
    fake.messages.clear();
    EXPECT_EQ(SetChartType(area.get(), 2, record), noErr);
    EXPECT_TRUE(fake.messages.empty()) << "the same type";
    // A type that refuses the chart leaves the column as it was.
    const ChartTypeHandler kept = SwapChartTypeHandler(4, [](ChartArea*, int16_t, intptr_t, int32_t*, Handle) -> OSErr {
        return kErrChartMessageUnknown;
    });
    ChartPut<int32_t>(record, kChSelectedPart, 0x00060001);
    EXPECT_EQ(SetChartType(area.get(), 4, record), kErrChartMessageUnknown);
    // Put back before the results are checked, so a failed expectation cannot leave the refusing
    // handler in the shared table.
    SwapChartTypeHandler(4, kept);
    EXPECT_EQ(ChartBytes(record)[kChType], 2);
    EXPECT_EQ(ChartGet<int32_t>(record, kChSelectedPart), 0x00060001) << "the selected part kept";
    // A type outside the table answers 0 to everything.
    ChartBytes(record)[kChType] = 9;
    // Starts at -1 so that the 0 below must have been written by the call.
    int32_t answer = -1;
    EXPECT_EQ(SendChartTypeMessage(area.get(), kChartHitTest, 0, &answer, record), noErr);
    EXPECT_EQ(answer, 0);
    ChartBytes(record)[kChType] = 2;
    // New data needs a category.
    Handle data[3] = {0, 0, 0};
    ASSERT_EQ(NewSeriesBlock(area.get(), 0, kValueInteger, 0, &data[1]), noErr);
    const Handle before = ChartHandleAt(record, kChCategories);
    // The category block has no entries, so the data is refused before the record changes. The
    // caller still owns the block and disposes of it below.
    EXPECT_EQ(TakeNewChartData(area.get(), 1, data, record), kErrTooFewCategories);
    EXPECT_EQ(ChartHandleAt(record, kChCategories), before);
    DisposeSeriesBlock(area.get(), &data[1]);
    // Tips settings made valid for the type.
    ChartBytes(record)[kChTipParts] = 9;
    ChartBytes(record)[kChTipMode] = 3;
    ChartBytes(record)[kChTipDisplay] = 2;
    NormaliseTipsSettings(record);
    // Out-of-range settings fall back one by one, parts from 9 to 4 and mode from 3 to 0, while a
    // valid display of 2 stays.
    EXPECT_EQ(ChartBytes(record)[kChTipParts], 4);
    EXPECT_EQ(ChartBytes(record)[kChTipMode], 0);
    EXPECT_EQ(ChartBytes(record)[kChTipDisplay], 2) << "kept for a column chart";
    DisposeChartRecord(area.get(), &record);
}

TEST_F(ChartRecords, ChartObjectsDrawScaleAndAnswerAtTheirPlace) {
    CurrentWorld port(300, 400);
    ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    Handle record = Column();
    // Top, left, bottom, right with heights growing upwards, so -20 is 20 pixels down. The object
    // covers 30 to 230 across and 20 to 120 down.
    const UnitsRect at{-20 * P, 30 * P, -120 * P, 230 * P};
    Handle chart = 0;
    ASSERT_EQ(CreateChartObject(area.get(), &at, record, &chart), noErr);
    ASSERT_EQ(AppendObjectToList(chart, area->objectList), noErr);
    SyncChartObjectBounds(area.get(), chart);
    EXPECT_EQ(GetObjectRect(chart).right, 230 * P);

    // Drawn at the object's place; every rectangle back afterwards.
    const Rect plot = ChartGet<Rect>(record, kChPlot);
    DrawDrawingObject(area.get(), chart);
    EXPECT_EQ(fake.plotWhenDrawn.left, plot.left + 30);
    EXPECT_EQ(fake.plotWhenDrawn.top, plot.top + 20);
    EXPECT_EQ(ChartGet<Rect>(record, kChPlot).left, plot.left);
    EXPECT_EQ(ChartGet<Rect>(record, kChBounds).top, 0);

    // A hit in the chart's own space; nothing outside the object.
    fake.answer = 0x00060001;
    int32_t part = 0;
    // The window point minus the object's corner is what the type receives: 30 - 20 = 10 down and
    // 45 - 30 = 15 across.
    HitTestChartPart(area.get(), &part, Point{int16_t(20 + 10), int16_t(30 + 15)}, chart);
    EXPECT_EQ(part, 0x00060001);
    Point own;
    std::memcpy(&own, &fake.lastArgument, 4);
    EXPECT_EQ(own.h, 15);
    EXPECT_EQ(own.v, 10);
    // The fake would still answer with a part, and the variable still holds one, so the 0 shows
    // that a point outside the object is settled without the type's reply and that the result is
    // written.
    HitTestChartPart(area.get(), &part, Point{250, 350}, chart);
    EXPECT_EQ(part, 0);
    // A drag that moved something refreshes the object.
    SetObjectChangedFlag(chart, false);
    DragChartPart(area.get(), Point{30, 45}, chart);
    EXPECT_TRUE(ObjectFlags(chart) & kObjectChanged);
    SetChartPartState(area.get(), 0x00060001, chart);
    EXPECT_EQ(ChartPartState(chart), 0x00060001);

    // With a part selected an attribute change goes to the chart in its
    // own flags and keeps the chart's own undo.
    SetObjectSelected(chart, true);
    // Selecting sets a mark on the object. The group must be rebuilt from these marks before a
    // command can find the chart.
    RebuildSelectionGroup(area.get());
    fake.answer = 4;
    SetPenColorCommand(area.get(), 0x00FF0000);
    EXPECT_EQ(area->undoKind, kUndoChartPart);
    const auto* message = reinterpret_cast<const ChartLineStyleMessage*>(fake.lastArgument);
    EXPECT_EQ(fake.messages.back(), kChartSetLineStyle);
    EXPECT_EQ(area->changeFlags & kChangePenColor, kChangePenColor);
    (void)message;
    DeselectAll(area.get());

    // Scaled to half: the frame goes to the type, then the size the
    // content needs.
    fake.framesSeen.clear();
    // 0x8000 is one half with 16 bits of fraction, and the fixed point is the object's top left
    // corner. The type sees a frame 100 wide, then an empty one, and its choice of 200 becomes the
    // object's width.
    ScaleChartObject(area.get(), 30 * P, -20 * P, 0x8000, 0x8000, chart);
    ASSERT_EQ(fake.framesSeen.size(), 2u);
    EXPECT_EQ(fake.framesSeen[0].right - fake.framesSeen[0].left, 100);
    EXPECT_EQ(fake.framesSeen[1].right, 0);
    EXPECT_EQ(ChartBytes(record)[kChPlacement], 1);
    EXPECT_EQ(GetObjectRect(chart).right - GetObjectRect(chart).left, 200 * P);

    // A copy of the object has its own record.
    Handle copy = 0;
    // Copy and original hold separate records, so both can be disposed of: the copy directly, the
    // original along with the object list.
    ASSERT_EQ(CopyDrawingObject(area.get(), chart, &copy), noErr);
    EXPECT_NE(ChartRecordOf(copy), record);
    DisposeDrawingObject(area.get(), &copy);
    DisposeObjectList(area.get(), &area->objectList);
}

} // namespace
