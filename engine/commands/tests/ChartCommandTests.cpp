// The chart commands through method text, with a recording entry in the
// chart component's place (plug-in 1): the routines a command sends, the
// chart type it maps, the option array and the axes' automatic flags.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/services/EngineQuit.h"
#include "engine/chart/ChartComponent.h"
#include "engine/core/Arrays.h"
#include "engine/plugins/PluginHost.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace testvalues;

// One recorded call. A field that the routine does not carry keeps its default, so a test can tell
// "not sent" from a sent value.
struct ChartCall {
    int32_t routine = 0;
    int32_t area = 0;
    // Filled by two routines with different meanings: the chart type for 27, the number that goes
    // with a legend name for 95.
    int16_t type = 0;
    std::vector<int16_t> array;
    // 9 is neither 0 nor 1, so a check of the flag fails if the routine never delivered one.
    uint8_t automatic = 9;
    std::string text;  // a legend name, read as the routine reads it
};
std::vector<ChartCall> gCalls;
intptr_t gCheckAnswer = 1;

// Stands in for the component's entry. The block is an array of pointers to the arguments, with
// the area first. Values are copied out during the call, so the record does not depend on the
// caller's memory afterwards.
void RecordingChart(int32_t routine, void* block, intptr_t*, intptr_t* answer) {
    void** arguments = static_cast<void**>(block);
    ChartCall call{};
    call.routine = routine;
    call.area = arguments ? *static_cast<int32_t*>(arguments[0]) : 0;
    switch (routine) {
    case 27:
        std::memcpy(&call.type, arguments[1], 2);
        *answer = 1;
        break;
    case 87: {
        const auto* array = static_cast<const TypedValue*>(arguments[2]);
        // Elements are numbered from 1; element 0 is not recorded.
        for (int32_t i = 1; i <= ArraySize(array); ++i) call.array.push_back(GetIntegerElement(array, i));
        break;
    }
    case 41:
    case 113: call.automatic = uint8_t(*static_cast<int16_t*>(arguments[2])); break;
    case 64: *answer = gCheckAnswer; break;
    case 95: {
        // The name comes as a routine's text argument: length, then handle.
        std::memcpy(&call.type, arguments[2], 2);
        // The argument is packed: two bytes of length, then the four-byte handle at offset 2.
        // Copying byte-wise avoids a misaligned read.
        int16_t length = 0;
        uint32_t token = 0;
        std::memcpy(&length, arguments[3], 2);
        std::memcpy(&token, static_cast<uint8_t*>(arguments[3]) + 2, 4);
        // A zero token, an invalid handle or a length beyond the handle's size leaves the text
        // empty, which the name comparison then reports.
        if (token && TbxIsValidHandle(Handle(token)) && length <= TbxGetHandleSize(Handle(token)))
            call.text.assign(reinterpret_cast<const char*>(TbxDeref(Handle(token))), size_t(length));
        break;
    }
    default: break;
    }
    // Routines without a case are recorded too, because the tests check the first call, the last
    // one and the total.
    gCalls.push_back(call);
}

class ChartCommands : public CommandHarness {
protected:
    void SetUp() override {
        CommandHarness::SetUp();
        // The plug-in tables are set up after the base fixture and unloaded before it in TearDown.
        BeginPluginTables(1);
        PluginEntry chart{};
        chart.bundleId = kChartBundleId;
        chart.allowed = 1;
        chart.resFile = -1;
        chart.entry = RecordingChart;
        AppendPluginEntry(chart);
        gCalls.clear();
        gCheckAnswer = 1;
        SetVariable("vArea", Long(7));
    }
    void TearDown() override {
        UnloadPlugins();
        CommandHarness::TearDown();
    }
    // Gives the first match or null. The pointer goes into gCalls, so it is invalid once the
    // vector is cleared or grows.
    static const ChartCall* Find(int32_t routine) {
        for (const ChartCall& c : gCalls)
            if (c.routine == routine) return &c;
        return nullptr;
    }
    static int Count(int32_t routine) {
        int n = 0;
        for (const ChartCall& c : gCalls) n += c.routine == routine;
        return n;
    }
};

TEST_F(ChartCommands, TypeThreeDrawsAColumnChartWithItsOptionArray) {
    for (const char* line : {"DeclareTextArray(aLabels;2)", "aLabels{1}:=\"North\"", "aLabels{2}:=\"South\"",
                             "DeclareRealArray(aSales;2)", "aSales{1}:=10", "aSales{2}:=20"})
        RunText(line);
    RunText("DrawChartFromData(vArea;3;aLabels;aSales)");
    EXPECT_EQ(lastError, 0);
    ASSERT_FALSE(gCalls.empty());
    EXPECT_EQ(gCalls.front().routine, 4) << "the default options first";
    EXPECT_EQ(gCalls.front().area, 7);
    const ChartCall* draw = Find(27);
    ASSERT_NE(draw, nullptr);
    // The command's type 3 reaches the component as 2.
    EXPECT_EQ(draw->type, 2);
    const ChartCall* options = Find(87);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->array, (std::vector<int16_t>{0, 1, 100, 50}));
    EXPECT_EQ(gCalls.back().routine, 75);
}

TEST_F(ChartCommands, DataThatDoesNotFitDrawsNothing) {
    for (const char* line : {"DeclareTextArray(aLabels;1)", "DeclareDateArray(aDays;1)", "DeclareRealArray(aSales;1)"})
        RunText(line);
    // A date series followed by numbers.
    RunText("DrawChartFromData(vArea;1;aLabels;aDays;aSales)");
    EXPECT_EQ(lastError, 4);
    EXPECT_EQ(Find(27), nullptr);
    // The same mismatch with plain variables instead of arrays: a date series, then a number.
    gCalls.clear();
    SetVariable("vDay", Date(6, 5, 2024));
    SetVariable("vAmount", Real(3));
    RunText("DrawChartFromData(vArea;1;vAmount;vDay;vAmount)");
    EXPECT_EQ(lastError, 4);
    EXPECT_EQ(Find(27), nullptr);
    // No area: error 59 before anything is sent.
    gCalls.clear();
    ReplaceVariable("vArea", Long(0));
    RunText("DrawChartFromData(vArea;1;aLabels;aSales)");
    EXPECT_EQ(lastError, 59);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(ChartCommands, ZeroRangesMakeBothAxesAutomatic) {
    RunText("SetChartAxes(vArea;0;0;0;0;ReturnTrue;ReturnTrue;ReturnFalse;\"First\";\"Second\")");
    EXPECT_EQ(lastError, 0);
    ASSERT_NE(Find(41), nullptr);
    ASSERT_NE(Find(113), nullptr);
    EXPECT_EQ(Find(41)->automatic, 1);
    EXPECT_EQ(Find(113)->automatic, 1);
    EXPECT_EQ(Count(32), 2);
    ASSERT_EQ(Count(95), 2);
    std::vector<std::pair<int16_t, std::string>> names;
    for (const ChartCall& c : gCalls)
        if (c.routine == 95) names.emplace_back(c.type, c.text);
    EXPECT_EQ(names, (std::vector<std::pair<int16_t, std::string>>{{1, "First"}, {2, "Second"}}));
    gCalls.clear();
    // The range 0 to 10 is not all zeros, so the flag for routine 41 must be 0.
    RunText("SetChartAxes(vArea;0;10;1;5;ReturnFalse;ReturnTrue;ReturnTrue)");
    EXPECT_EQ(Find(41)->automatic, 0);
    EXPECT_EQ(Find(113), nullptr) << "no x axis, no x range";
    // An area without a chart is left alone.
    gCalls.clear();
    // Routine 64 now answers 0, and the command must stop after a single call.
    gCheckAnswer = 0;
    RunText("SetChartAxes(vArea;0;0;0;0;ReturnTrue;ReturnTrue;ReturnFalse)");
    EXPECT_EQ(gCalls.size(), 1u);
}

} // namespace
