// Graph windows: external windows of the chart component's area routine,
// placed in a cascade and steered by chart routine numbers. The chart
// component stands in as a recording entry in plug-in 1's place.
#include "engine/plugins/tests/PluginHostFixture.h"

#include "engine/services/Alerts.h"
#include "engine/chart/ChartComponent.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartArea.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A call: the area, each further argument's address and the 16-bit number
// it held then.
struct ChartCall {
    // The addresses are only compared with those the test passed in, never followed later, because
    // what they point at may be gone once the call returns.
    int32_t routine;
    int32_t area;
    std::vector<void*> arguments;
    // Index i here and in arguments is entry i + 1 of the block, since the area at entry 0 has a
    // field of its own. A test's arguments[2] is thus the block's entry 3.
    std::vector<int16_t> shorts;
};
std::vector<ChartCall> gCalls;
// It is raised before use, so the first window gets 901. It is not reset between tests, and so a
// test compares a call's area with the window record's areaKey and not with a fixed number.
int32_t gNextKey = 900;
// The first is the answer of the building routines 26 and 27, where 0 means the build failed. The
// second is the answer of routine 500, where a non-zero value makes the host close the window.
intptr_t gBuildAnswer = 1, gEmptyAnswer = 0;
std::vector<int16_t> gOptionArray;
int32_t gSeriesNames = -1;  // the count of the series names routine 27 was given

// Takes the place of the chart component's entry. Events of the area routine return before
// anything is recorded, so gCalls holds chart routines alone, in the order they were called.
void RecordingChart(int32_t selector, void* block, intptr_t*, intptr_t* answer) {
    void** arguments = static_cast<void**>(block);
    if (selector == 1) {
        // The area routine: an external window's events.
        auto* event = static_cast<AreaEventRecord*>(arguments[0]);
        // The opened window's area key goes back through the fourth argument. The host keeps it in
        // the window's record, and the later chart calls carry it as their area.
        if (event->eventCode == kExternalOpenEvent) *static_cast<int32_t*>(arguments[3]) = ++gNextKey;
        return;
    }
    // The area is copied by value, as every routine but the area routine is taken to pass the
    // address of a 32-bit area first.
    ChartCall call{selector, *static_cast<int32_t*>(arguments[0]), {}, {}};
    // The arguments each routine is given, the area first.
    int count = 1;
    // The counts include the area. A routine missing here, such as 4, is recorded with its area
    // alone; a count larger than the real argument list would read past the block.
    switch (selector) {
    case 24: case 25: case 87: count = 3; break;
    case 26: count = 7; break;
    case 27: case 109: count = 6; break;
    case 105: count = 5; break;
    case 500: count = 2; break;
    default: break;
    }
    for (int i = 1; i < count; ++i) {
        call.arguments.push_back(arguments[i]);
        // Routine 109 ends with a byte.
        int16_t value = 0;
        // Two bytes are copied whatever the argument's real type, so the number has a meaning only
        // where the argument is a 16-bit value. For an array or a record it is just the first two
        // bytes.
        std::memcpy(&value, arguments[i], selector == 109 && i == 5 ? 1 : 2);
        call.shorts.push_back(value);
    }
    gCalls.push_back(call);
    if (selector == 26 || selector == 27) *answer = gBuildAnswer;
    // The names are counted during the call, since the array need not outlive it and the record
    // keeps only its address.
    if (selector == 27) gSeriesNames = ArraySize(static_cast<const TypedValue*>(arguments[4]));
    if (selector == 500) *answer = gEmptyAnswer;
    if (selector == 87) {
        const auto* array = static_cast<const TypedValue*>(arguments[2]);
        Handle elements;
        // The array's elements hang on a 4-byte handle inside the value. The copy skips the first
        // two bytes of the block and takes the next four 16-bit elements, so the array must hold
        // at least ten bytes.
        std::memcpy(&elements, reinterpret_cast<const uint8_t*>(array) + kValueBlockHandle, 4);
        gOptionArray.assign(4, 0);
        std::memcpy(gOptionArray.data(), TbxDeref(elements) + 2, 8);
    }
}

// Tests compare the whole list, so one extra, missing or reordered call fails them.
std::vector<int32_t> Routines() {
    std::vector<int32_t> r;
    for (const ChartCall& c : gCalls) r.push_back(c.routine);
    return r;
}


// Puts the recorder in plug-in 1's entry before each test and resets what it answers and keeps. A
// test that wants the real component sets the entry again and supplies the component's globals
// itself.
class GraphWindows : public PluginHostTest {
protected:
    void SetUp() override {
        PluginHostTest::SetUp();
        CreateWindowRegistry(10);
        LoadPlugins();
        // The entry is replaced only once plug-in 1 is known to be the chart component; otherwise
        // the recorder would answer for some other plug-in.
        ASSERT_EQ(GetPluginEntry(1)->bundleId, kChartBundleId);
        GetPluginEntry(1)->entry = RecordingChart;
        // The recorder's state is at file scope and outlives a test, so each one starts it afresh.
        gCalls.clear();
        gOptionArray.clear();
        gSeriesNames = -1;
        gBuildAnswer = 1;
        gEmptyAnswer = 0;
        values = Array(kLongValue, 3);
        labels = Array(kTextValue, 3);
    }
    void TearDown() override {
        // Windows are closed from the last to the first, with the count read again each time. A
        // close that is refused ends the loop, which would otherwise never finish.
        while (ExternalWindowCount() > 0)
            if (!CloseExternalWindow(ExternalWindowAt(ExternalWindowCount()), true)) break;
        DisposeValue(&values);
        DisposeValue(&labels);
        DisposeWindowRegistry();
        PluginHostTest::TearDown();
    }
    // The value returned holds the array's elements by handle, so the caller must give it to
    // DisposeValue once.
    static TypedValue Array(uint8_t type, int32_t count) {
        TypedValue v{};
        v.type = kUndefinedValue;
        DeclareArray(&v, type, count, true, 0);
        return v;
    }
    // The content rectangle on the screen.
    Rect Placed(int16_t n) {
        GrafPort* window = ExternalWindowAt(n);
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        // Local coordinates are converted through the current port, so the window has to be made
        // current first; the caller's port is put back afterwards.
        TbxSetPort(window);
        Point topLeft{window->portRect.top, window->portRect.left};
        Point bottomRight{window->portRect.bottom, window->portRect.right};
        TbxLocalToGlobal(&topLeft);
        TbxLocalToGlobal(&bottomRight);
        TbxSetPort(saved);
        return Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
    }
    TypedValue values{}, labels{};
};

TEST_F(GraphWindows, LanguageTypesMapToTheComponentsTypesAndOptions) {
    // Each row is the language type, then the component type and option expected. Types 9 and 0
    // have no mapping and must leave both variables as they were, which the -7 shows.
    const int16_t expected[][3] = {{1, 2, 0}, {2, 2, 2}, {3, 2, 1}, {4, 4, 0}, {5, 1, 0},
                                   {6, 5, 0}, {7, 6, 0}, {8, 3, 0}, {9, 9, -7}, {0, 0, -7}};
    for (const auto& e : expected) {
        int16_t type = e[0], option = -7;
        MapChartTypeCode(&type, &option);
        EXPECT_EQ(type, e[1]) << e[0];
        EXPECT_EQ(option, e[2]) << e[0];
    }
}

TEST_F(GraphWindows, EachNewWindowStepsDownTheCascade) {
    // The second field is the graphType, followed by the values and the labels.
    GraphCommandRecord record{0, 1, &values, &labels};
    for (int i = 0; i < 4; ++i) OpenGraphWindow(&record);
    ASSERT_EQ(ExternalWindowCount(), 4);
    EXPECT_EQ(GraphWindowCount(), 4);
    // 'WNDX' 14500 gives 480 by 320; the fourth window, with three open,
    // stands 40 pixels right and 54 down from the first step.
    const Rect fourth = Placed(4);
    // The step to the right is 10 pixels: the first window stands at 10, and the fourth at 10 + 3
    // * 10 = 40. Downwards it is 18, so three open windows add 54.
    EXPECT_EQ(fourth.left, 40);
    EXPECT_EQ(fourth.top, WindowBorderWidth + TitleBarHeight + 18 * 3 + 2);
    EXPECT_EQ(fourth.right - fourth.left, 480);
    EXPECT_EQ(fourth.bottom - fourth.top, 320);
    EXPECT_EQ(Placed(1).left, 10);
}

TEST_F(GraphWindows, TypeThreeBuildsAColumnChartWithOptionOne) {
    GraphCommandRecord record{0, 3, &values, &labels};
    OpenGraphWindow(&record);
    ASSERT_EQ(ExternalWindowCount(), 1);
    // Type 3 maps to component type 2 with option 1. The build comes first, and the options follow
    // in a second call.
    EXPECT_EQ(Routines(), (std::vector<int32_t>{27, 87}));
    const ChartCall& build = gCalls[0];
    EXPECT_EQ(build.area, GetExternalWindowRecord(1)->areaKey);
    EXPECT_EQ(build.shorts[0], 2) << "component type";
    EXPECT_EQ(build.shorts[1], 2) << "placement";
    EXPECT_EQ(build.arguments[2], &labels) << "the categories";
    EXPECT_EQ(gSeriesNames, 1) << "one series";
    EXPECT_EQ(build.arguments[4], &values);
    // The mapped option 1 lands in the second element.
    EXPECT_EQ(gOptionArray, (std::vector<int16_t>{0, 1, 100, 50}));
}

TEST_F(GraphWindows, TypeSixTakesTheExtraStepAndAFailedBuildStops) {
    GraphCommandRecord record{0, 6, &values, &labels};
    OpenGraphWindow(&record);
    // Type 6 maps to component type 5, and its build is followed by routine 109 where type 3 has
    // 87.
    EXPECT_EQ(Routines(), (std::vector<int32_t>{27, 109}));
    gCalls.clear();
    gBuildAnswer = 0;
    record.graphType = 3;
    OpenGraphWindow(&record);
    // After a successful build type 3 would go on to routine 87; the answer 0 ends the command
    // before it.
    EXPECT_EQ(Routines(), (std::vector<int32_t>{27}));
}

// With the component itself: the window's area holds one chart whose
// categories are the labels and whose one series holds the values.
TEST_F(GraphWindows, TheGraphCommandChartsItsValuesOverItsLabels) {
    // The real entry replaces the recorder, so gCalls stays empty here and the result is read from
    // the component's own records.
    GetPluginEntry(1)->entry = ChartAreaEntry;
    StartedChart component;
    ASSERT_NE(component.slot, 0);
    *ChartGlobalSlot() = GetPluginEntry(1)->globalSlot = component.slot;
    // Both arrays start with no elements and grow by appending. The octal escape in front of each
    // text is its Pascal length byte.
    TypedValue names = Array(kTextValue, 0), amounts = Array(kRealValue, 0);
    for (const char* c : {"\005North", "\005South", "\004East"})
        AppendTextElement(&names, reinterpret_cast<const uint8_t*>(c));
    for (double v : {12.5, 30.0, 7.25}) AppendRealElement(&amounts, v);
    GraphCommandRecord record{0, 5, &amounts, &names};
    OpenGraphWindow(&record);
    ASSERT_EQ(ExternalWindowCount(), 1);
    // For the real component the area key is the area's handle, kept as a number.
    ChartArea* area = AreaRecord(Handle(uint32_t(GetExternalWindowRecord(1)->areaKey)));
    ASSERT_TRUE(area);
    ASSERT_EQ(ObjectListCount(area->objectList), 1);
    Handle chart = ChartRecordOf(ObjectListAt(area->objectList, 0));
    ASSERT_TRUE(chart);
    EXPECT_EQ(ChartBytes(chart)[kChType], 1) << "language type 5";
    const Handle series = ChartHandleAt(chart, kChSeriesList);
    ASSERT_EQ(SeriesCount(series), 1);
    std::vector<double> read;
    std::vector<std::string> categories;
    // Entries count from 1, in the series as in the categories.
    for (int32_t n = 1; n <= 3; ++n) {
        double v = 0;
        ReadSeriesEntry(area, n, &v, SeriesValues(series, 1));
        read.push_back(v);
        uint8_t entry[16] = {0};
        ReadSeriesEntry(area, n, entry, ChartHandleAt(chart, kChCategories));
        int16_t length = 0;
        Handle text = 0;
        // A category entry is a 16-bit length followed by a 4-byte handle to the characters. They
        // carry no terminator to rely on, so the string is built with the length.
        std::memcpy(&length, entry, 2);
        std::memcpy(&text, entry + 2, 4);
        categories.emplace_back(text ? reinterpret_cast<const char*>(TbxDeref(text)) : "", size_t(length));
    }
    EXPECT_EQ(read, (std::vector<double>{12.5, 30.0, 7.25}));
    EXPECT_EQ(categories, (std::vector<std::string>{"North", "South", "East"}));
    // The window is closed while the component's slot is still set. The component is a local of
    // this test and is gone by the time TearDown would close the window.
    CloseExternalWindow(ExternalWindowAt(1), true);
    *ChartGlobalSlot() = GetPluginEntry(1)->globalSlot = 0;
    DisposeValue(&names);
    DisposeValue(&amounts);
}

// A report's graph whose data the component refuses (more values than its
// categories and series hold) leaves no empty window behind: the window is
// closed and the user told the component's reason. Data it takes keeps its
// window, with the chart.
TEST_F(GraphWindows, AReportGraphTheComponentRefusesClosesItsWindowAndSaysWhy) {
    GetPluginEntry(1)->entry = ChartAreaEntry;
    StartedChart component;
    ASSERT_NE(component.slot, 0);
    *ChartGlobalSlot() = GetPluginEntry(1)->globalSlot = component.slot;
    TypedValue categories = Array(kTextValue, 0), series = Array(kTextValue, 0), amounts = Array(kRealValue, 0);
    for (const char* c : {"\005North", "\005South"}) AppendTextElement(&categories, reinterpret_cast<const uint8_t*>(c));
    AppendTextElement(&series, reinterpret_cast<const uint8_t*>("\005Sales"));
    // Three amounts meet two categories of one series, which have room for 2 * 1 = 2.
    for (double v : {12.5, 30.0, 7.25}) AppendRealElement(&amounts, v);
    // A zero length byte empties the last message, so text found there afterwards comes from this
    // call.
    LastAlertMessage()[0] = 0;
    OpenReportGraphWindow(&categories, &series, &amounts);
    EXPECT_EQ(ExternalWindowCount(), 0) << "no empty graph window stays";
    uint8_t reason[256] = {0};
    GetIndexedString(reason, 14521, 29);
    // The expected text is read from the string list. Were it empty, the comparison below would
    // also pass with no message at all.
    ASSERT_GT(reason[0], 0);
    const uint8_t* told = LastAlertMessage();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(told + 1), told[0]),
              std::string(reinterpret_cast<const char*>(reason + 1), reason[0]));
    // Two values for two categories of one series: the graph is made.
    DisposeValue(&amounts);
    amounts = Array(kRealValue, 0);
    for (double v : {12.5, 30.0}) AppendRealElement(&amounts, v);
    LastAlertMessage()[0] = 0;
    OpenReportGraphWindow(&categories, &series, &amounts);
    ASSERT_EQ(ExternalWindowCount(), 1);
    EXPECT_EQ(LastAlertMessage()[0], 0);
    ChartArea* area = AreaRecord(Handle(uint32_t(GetExternalWindowRecord(1)->areaKey)));
    ASSERT_TRUE(area);
    EXPECT_EQ(ObjectListCount(area->objectList), 1);
    CloseExternalWindow(ExternalWindowAt(1), true);
    *ChartGlobalSlot() = GetPluginEntry(1)->globalSlot = 0;
    DisposeValue(&categories);
    DisposeValue(&series);
    DisposeValue(&amounts);
}

TEST_F(GraphWindows, AnEmptyGraphOpensOffTheScreen) {
    TypedValue empty = Array(kTextValue, 0);
    // The labels have no elements, and that sends the command to routine 500 in place of the usual
    // build with 27.
    GraphCommandRecord record{0, 1, &values, &empty};
    gEmptyAnswer = 1;
    OpenGraphWindow(&record);
    EXPECT_EQ(Routines(), (std::vector<int32_t>{500}));
    // Routine 500 is given the whole command record and not the separate arrays.
    EXPECT_EQ(gCalls[0].arguments[0], &record);
    EXPECT_EQ(ExternalWindowCount(), 0) << "a non-zero answer closes the window";

    gCalls.clear();
    gEmptyAnswer = 0;
    OpenGraphWindow(&record);
    ASSERT_EQ(ExternalWindowCount(), 1);
    // With the answer 0 the window stays, and routine 105 follows.
    EXPECT_EQ(Routines(), (std::vector<int32_t>{500, 105}));
    EXPECT_EQ(Placed(1).left, 10) << "moved back on the screen";
    EXPECT_EQ(gCalls[1].shorts[1], -1);
    DisposeValue(&empty);
}

TEST_F(GraphWindows, DefaultOptionsAndTheOtherForms) {
    // No window is needed: 77 is only an area number that must appear in each call.
    SetDefaultChartOptions(77);
    EXPECT_EQ(Routines(), (std::vector<int32_t>{4, 25, 24, 24, 24, 24, 24, 105}));
    std::vector<int16_t> options;
    for (const ChartCall& c : gCalls)
        if (c.routine == 24) options.push_back(c.shorts[0]);
    EXPECT_EQ(options, (std::vector<int16_t>{1, 2, 3, 6, 9}));
    for (const ChartCall& c : gCalls) EXPECT_EQ(c.area, 77);

    gCalls.clear();
    TypedValue extra = Array(kRealValue, 9);
    // The arguments are the categories, the series names and the data, so here values serves as
    // the categories and labels as the series names.
    OpenReportGraphWindow(&values, &labels, &extra);
    EXPECT_EQ(Routines(), (std::vector<int32_t>{27, 105}));
    EXPECT_EQ(gCalls[0].arguments[2], &values);
    EXPECT_EQ(gCalls[0].arguments[4], &extra);
    DisposeValue(&extra);

    gCalls.clear();
    TypedValue fields = Array(kIntegerValue, 2);
    // The arguments are the table 3, the chart type 2, the category field 4 and the value fields.
    // Type 2 maps to component type 2, and routine 26 builds from fields where 27 takes arrays.
    OpenChartWindowCommand(3, 2, 4, &fields);
    EXPECT_EQ(Routines(), (std::vector<int32_t>{26, 87}));
    EXPECT_EQ(gCalls[0].shorts[0], 2);
    EXPECT_EQ(gCalls[0].shorts[3], 3) << "the table";
    EXPECT_EQ(gCalls[0].shorts[4], 4) << "the category field";
    EXPECT_EQ(gCalls[0].arguments[5], &fields);
    DisposeValue(&fields);
}

} // namespace
