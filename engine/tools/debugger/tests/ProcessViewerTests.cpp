// The process viewer's model: when it samples, what the gauge shows, how
// the history wraps, the speeds, the selection and the commands it refuses.
#include "engine/services/MainLoop.h"
#include "engine/db/Backup.h"
#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/debugger/ProcessViewer.h"
#include "engine/web/WebServer.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class ProcessViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MakeTestProcessesWithContexts(8);
        MakeTestProcessCurrent(7);
    }
    void TearDown() override { ClearTestProcessesWithContexts(); }
    void Run(int16_t process, uint32_t ticks) { ProcessEntryAt(process)->totalRunTime += ticks; }
};

TEST_F(ProcessViewerTest, ItSamplesOnlyAfterItsIntervalAndTheGaugeScaleIsNeverBelowASecond) {
    ProcessViewerModel viewer;
    ASSERT_EQ(viewer.ProcessesShown(), 8);
    EXPECT_EQ(viewer.rows.size(), 16u) << "a process line and a detail line each";
    for (const auto& [setting, interval] : std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 2}, {2, 1}}) {
        viewer.SetSpeed(setting);
        EXPECT_EQ(viewer.Interval(), interval) << setting;
    }
    viewer.SetSpeed(0);
    viewer.lastRefresh = 1000;
    Run(1, 90);
    Run(2, 45);
    EXPECT_FALSE(viewer.Refresh(1180)) << "180 ticks at an interval of 3 seconds";
    EXPECT_EQ(viewer.Samples(1).index, 0);
    EXPECT_TRUE(viewer.Refresh(1181));
    // Three seconds passed: three samples of 30 and 15 ticks a second.
    EXPECT_EQ(viewer.Samples(1).index, 3);
    EXPECT_EQ(viewer.LastTicks(1), 30);
    EXPECT_EQ(viewer.AllTicks(), 45);
    EXPECT_EQ(CpuShare(viewer.LastTicks(1), viewer.AllTicks()), 50) << "30 of 45 on a scale of 60";
    EXPECT_EQ(CpuShare(30, 90), 33);
    EXPECT_EQ(CpuShare(90, 60), 100);
}

TEST_F(ProcessViewerTest, TheGaugesPeakStaysTenRefreshesThenFallsToTheCurrentValue) {
    ProcessViewerModel viewer;
    viewer.SetSpeed(2);
    uint32_t now = 1000;
    viewer.lastRefresh = now;
    auto second = [&](uint32_t ticks) {
        Run(1, ticks);
        now += 61;
        ASSERT_TRUE(viewer.Refresh(now));
    };
    second(50);
    EXPECT_EQ(viewer.Peak(1), 50);
    for (int refresh = 1; refresh <= 9; ++refresh) {
        second(10);
        EXPECT_EQ(viewer.Peak(1), 50) << refresh;
    }
    second(10);
    EXPECT_EQ(viewer.Peak(1), 10) << "the tenth lower refresh lets it fall";
    second(30);
    EXPECT_EQ(viewer.Peak(1), 30) << "a higher value sets it at once";
}

TEST_F(ProcessViewerTest, TheHistoryKeeps1024SamplesAndOverwritesTheOldest) {
    CpuSamples samples;
    for (int32_t n = 1; n <= kCpuSampleCount; ++n) samples.Add(0, n);
    EXPECT_EQ(samples.index, kCpuSampleCount);
    samples.Add(1, 5000);
    EXPECT_EQ(samples.index, 1);
    EXPECT_EQ(samples.ticksPerSecond.size(), size_t(kCpuSampleCount));
    EXPECT_EQ(samples.TicksAt(1), 5000) << "the 1025th sample is written over the first";
    EXPECT_EQ(samples.TicksAt(2), 2);
}

TEST_F(ProcessViewerTest, DetailLinesOpenOneOrAllAndTheSelectionIsAProcessLine) {
    ProcessViewerModel viewer;
    viewer.SetExpanded(3, true, false);
    EXPECT_EQ(viewer.RowHeight(5), kProcessLineHeight);
    EXPECT_EQ(viewer.RowHeight(6), kOpenDetailHeight);
    EXPECT_EQ(viewer.RowHeight(4), 0);
    viewer.SetExpanded(0, true, true);
    EXPECT_EQ(viewer.RowHeight(2), kOpenDetailHeight);
    EXPECT_EQ(viewer.SelectedProcess(), 0);
    viewer.SelectProcess(4);
    EXPECT_TRUE(viewer.rows[6].selected);
    EXPECT_EQ(viewer.SelectedProcess(), 4);

    // Clicks in the table drawn at (10, 20): on a line's mark it opens or
    // closes that detail line (every one with all), elsewhere it selects.
    viewer.SetExpanded(0, false, true);
    const Rect area{20, 10, 400, 570};
    viewer.SetExpanded(1, true, false);
    // Process 2's line lies under process 1's open detail line.
    const int16_t second = int16_t(20 + kProcessLineHeight + kOpenDetailHeight + 5);
    EXPECT_TRUE(viewer.Click(area, Point{second, 200}, false));
    EXPECT_EQ(viewer.SelectedProcess(), 2);
    EXPECT_TRUE(viewer.Click(area, Point{second, 15}, false));
    EXPECT_EQ(viewer.RowHeight(4), kOpenDetailHeight);
    EXPECT_EQ(viewer.RowHeight(6), 0);
    EXPECT_TRUE(viewer.Click(area, Point{second, 15}, true));
    EXPECT_EQ(viewer.RowHeight(2), 0) << "with all, every line closes with it";
    EXPECT_EQ(viewer.SelectedProcess(), 2) << "a mark does not select";
    EXPECT_FALSE(viewer.Click(area, Point{399, 200}, false)) << "below the last line";
    EXPECT_FALSE(viewer.Click(area, Point{30, 5}, false)) << "left of the table";
}

TEST_F(ProcessViewerTest, CommandsAreRefusedForTheProcessesTheyMustNotTouch) {
    // 3 the user-interface process, 4 captures all events, 5 backs up, 6
    // serves the web; the viewer runs in 7; 1 and 2 the first two.
    const int16_t savedInterface = gMainLoop.userProcess, savedCapture = gScheduler.eventCaptureProcess;
    const int16_t savedBackup = gBackup.processNumber, savedServer = GetWebServerState().serverProcess;
    gMainLoop.userProcess = 3;
    gScheduler.eventCaptureProcess = 4;
    gBackup.processNumber = 5;
    GetWebServerState().serverProcess = 6;
    for (int16_t n = 1; n <= 8; ++n) GetProcessRecord(n)->explorer = 1;
    struct Case {
        int32_t command;
        int16_t process;
        bool allowed;
    } cases[] = {
        {33, 1, false}, {33, 2, false}, {33, 3, false}, {33, 4, false}, {33, 5, false}, {33, 6, false},
        {33, 7, false}, {27, 1, false}, {28, 6, false}, {29, 1, true},  {29, 2, false}, {29, 3, false},
        {29, 4, false}, {29, 5, false}, {29, 6, false}, {30, 1, false}, {30, 3, false}, {30, 2, true},
        {31, 3, false}, {31, 1, true},  {32, 3, true},  {32, 7, false}, {26, 1, false}, {34, 1, false},
        {32, 9, false},
    };
    ProcessViewerModel viewer;
    for (const Case& c : cases)
        EXPECT_EQ(viewer.CommandAllowed(c.command, c.process, 7), c.allowed) << c.command << " on " << c.process;
    // A process made for the user may be paused; one whose flag a system
    // body cleared may not.
    // (8 is an ordinary process.)
    EXPECT_TRUE(viewer.CommandAllowed(27, 8, 7));
    GetProcessRecord(8)->explorer = 0;
    EXPECT_FALSE(viewer.CommandAllowed(27, 8, 7));
    EXPECT_FALSE(viewer.PerformCommand(33, 7)) << "nothing selected";
    gMainLoop.userProcess = savedInterface;
    gScheduler.eventCaptureProcess = savedCapture;
    gBackup.processNumber = savedBackup;
    GetWebServerState().serverProcess = savedServer;
}

TEST_F(ProcessViewerTest, OpenLinesDrawTheirGraphAndGauge) {
    ProcessViewerModel viewer;
    viewer.SetSpeed(2);
    uint32_t now = 1000;
    viewer.lastRefresh = now;
    // A minute of varied use: process 1 busy, 2 in bursts, 3 idle.
    for (int32_t second = 0; second < 60; ++second) {
        Run(1, 40);
        Run(2, second % 10 < 4 ? 30 : 2);
        now += 61;
        ASSERT_TRUE(viewer.Refresh(now));
    }
    EXPECT_EQ(viewer.Samples(1).index, 60);
    viewer.SetExpanded(1, true, false);
    viewer.SetExpanded(2, true, false);
    viewer.SelectProcess(2);
    Rect frame{40, 40, 400, 520};
    WindowPtr window =
        TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1P"), true, 0, InFrontOfAll(), true, 0);
    TbxSetPort(window);
    DrawProcessViewer(viewer, window->portRect);
    // The first graph's newest sample stands 9 pixels from its right edge.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/process-viewer.png"));
    TbxDisposeWindow(window);
}

// Each state has its look colour; a change of state is marked along the
// bottom of the graph in the colour of the state the process went to.
TEST_F(ProcessViewerTest, StateChangesAreMarkedInTheStatesColour) {
    const struct {
        int32_t state;
        bool ended;
        int32_t code;
    } kCases[] = {{0, false, 11}, {1, false, 12}, {2, false, 13}, {3, false, 14}, {4, false, 15},
                  {5, false, 16}, {6, false, 18}, {-1, true, 0},  {9, false, 10}};
    for (const auto& c : kCases) EXPECT_EQ(ProcessStateColorCode(c.state, c.ended), c.code) << c.state;

    // Ten seconds in state 1, then ten in state 0: the mark between them is
    // red (look colour 11), the newest state's.
    CpuSamples samples;
    for (int32_t second = 0; second < 20; ++second) samples.Add(second < 10 ? 1 : 0, 20);
    Rect frame{40, 40, 140, 240};
    WindowPtr window =
        TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\1G"), true, 0, InFrontOfAll(), true, 0);
    TbxSetPort(window);
    const Rect graph{0, 0, 60, 200};
    DrawCpuGraph(graph, samples, 0);
    const std::string path = std::string(QZ_SCREENSHOT_DIR) + "/process-viewer-states.png";
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    ASSERT_TRUE(SavePortPng(window, path));
    Surface pixels;
    ASSERT_TRUE(LoadSurfacePng(path, pixels));
    // The newest sample stands 9 pixels from the right edge; ten samples
    // left of it the state changes.
    const uint32_t mark = pixels.Row(56)[200 - 9 - 10];
    EXPECT_GT((mark >> 16) & 0xFF, 200u) << std::hex << mark;
    EXPECT_LT((mark >> 8) & 0xFF, 60u) << std::hex << mark;
    TbxDisposeWindow(window);
}

} // namespace
