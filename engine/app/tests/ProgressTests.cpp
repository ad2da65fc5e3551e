// The progress thermometer: when its window shows, nesting, the maximum, the
// redraw throttle, the stop button, the inline thermometer, failures, the
// default titles and the drawing.
#include "engine/forms/looks/Looks.h"
#include "engine/services/Progress.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const uint8_t kTitle[] = "\007Sorting";

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Counts the draw requests the engine's window offers; takes only those.
int gDraws = 0;
bool CountDraws(ToolboxEvent* event, void**, const uint8_t*, int32_t*, int32_t*, int32_t*, void*) {
    if (event->kind != kProgressDrawEvent) return false;
    ++gDraws;
    return true;
}

class Progress : public ::testing::Test {
protected:
    int16_t engineFile = -1;
    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        ClockUseManual(1000);
        EventQueueReset();
        MakeIdleTestProcesses(2);
        gDraws = 0;
    }
    void TearDown() override {
        for (int16_t p : {1, 2})
            RunInTestProcess(p, [] {
                ResetProgressState();
                InterruptedFlag = 0;
            });
        ClearTestProcesses();
        ResetProgressState();
        EventQueueReset();
        TbxCloseResFile(engineFile);
        ClockUseReal();
    }
    static ProgressThermometer* Thermometer() { return CurrentProcessRecord()->progressThermometer; }
    static WindowPtr Window() {
        ProgressThermometer* t = Thermometer();
        return t ? static_cast<WindowPtr>(t->Window()) : nullptr;
    }
    // A press at a point of the thermometer window, queued.
    static void PressAt(int16_t h, int16_t v) {
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(Window());
        Point p{v, h};
        TbxLocalToGlobal(&p);
        TbxSetPort(saved);
        EventQueueSetMouse(p);
        TbxPostEvent(kMouseDown, 0);
    }
};

// With flag 0x40 the window waits for more than 60 ticks of work; an
// operation that ends sooner never shows one.
TEST_F(Progress, ADelayedThermometerShowsAfterSixtyTicks) {
    RunInTestProcess(1, [] {
        OpenProgress(kTitle, 0, kProgressDelayed, 0);
        for (int i = 0; i < 3; ++i) {
            ClockAdvanceTicks(20);
            UpdateProgress(i, 10);
            EXPECT_EQ(Window(), nullptr) << i;
        }
        ClockAdvanceTicks(1);
        UpdateProgress(3, 10);
        EXPECT_EQ(Window(), nullptr) << "61 ticks, but no redraw due";
        ClockAdvanceTicks(13);
        UpdateProgress(4, 10);
        ASSERT_NE(Window(), nullptr) << "the next redraw shows it";
        CloseProgress();
        EXPECT_EQ(Thermometer(), nullptr);
        OpenProgress(kTitle, 0, kProgressDelayed, 0);
        ClockAdvanceTicks(59);
        UpdateProgress(1, 10);
        CloseProgress();
        EXPECT_EQ(gDraws, 0);
    });
}

// A second level retitles the one window; the levels close in pairs; a
// maximum of -1 keeps the previous one; the open count spans processes.
TEST_F(Progress, LevelsShareOneWindowAndTheMaximumCanStay) {
    RunInTestProcess(1, [] {
        OpenProgress(kTitle, 0, 0, 0);
        WindowPtr first = Window();
        ASSERT_NE(first, nullptr);
        OpenProgress(reinterpret_cast<const uint8_t*>("\010Indexing"), 0, kProgressDelayed, 0);
        EXPECT_EQ(Window(), first);
        EXPECT_EQ(Text(Thermometer()->Title()), "Indexing");
        EXPECT_EQ(ProgressNesting(), 2);
        EXPECT_EQ(OpenThermometerCount(), 2);
        UpdateProgress(5, 100);
        UpdateProgress(6, -1);
        EXPECT_EQ(Thermometer()->Value(), 6);
        EXPECT_EQ(Thermometer()->Maximum(), 100);
        UpdateProgress(7, 50, 1);
        EXPECT_EQ(Thermometer()->Value(), 6) << "no change";
        CloseProgress();
        EXPECT_EQ(Window(), first);
        CloseProgress();
        EXPECT_EQ(Thermometer(), nullptr);
        EXPECT_EQ(ProgressNesting(), 0);
        EXPECT_EQ(OpenThermometerCount(), 0);
    });
}

// Redraws come only after more than 13 ticks, or at every update with 0x20.
TEST_F(Progress, RedrawsAreThrottled) {
    SetProgressHook(&CountDraws, nullptr);
    struct Case {
        int32_t flags;
        int draws;
    } cases[] = {{0, 2}, {kProgressEveryUpdate, 4}};
    for (const Case& c : cases) {
        gDraws = 0;
        RunInTestProcess(1, [&] {
            OpenProgress(kTitle, 0, c.flags, 0);
            UpdateProgress(1, 10); // the first counts from tick 0
            ClockAdvanceTicks(13);
            UpdateProgress(2, 10);
            UpdateProgress(3, 10);
            ClockAdvanceTicks(1);
            UpdateProgress(4, 10);
            CloseProgress();
        });
        EXPECT_EQ(gDraws, c.draws) << c.flags;
    }
    SetProgressHook(nullptr, nullptr);
}

// The stop button sets the interrupt flag of its own process only; with
// flag 0x08 it is inert.
TEST_F(Progress, TheStopButtonStopsItsOwnProcess) {
    struct Case {
        int32_t flags;
        bool stops;
    } cases[] = {{0, true}, {kProgressNoStopButton, false}};
    for (const Case& c : cases) {
        RunInTestProcess(2, [] { OpenProgress(kTitle, 0, 0, 0); });
        bool stopped = false;
        RunInTestProcess(1, [&] {
            OpenProgress(kTitle, 0, c.flags, 0);
            ClockAdvanceTicks(20);
            PressAt(160, 80);
            stopped = UpdateProgress(1, 10);
            EXPECT_EQ(InterruptedFlag, c.stops ? 1 : 0);
            CloseProgress();
            InterruptedFlag = 0;
        });
        EXPECT_EQ(stopped, c.stops) << c.flags;
        RunInTestProcess(2, [] {
            EXPECT_EQ(InterruptedFlag, 0) << "the other process goes on";
            EXPECT_FALSE(UpdateProgress(1, 10));
            CloseProgress();
        });
        EventQueueReset();
    }
}

// The inline thermometer has no window and holds the switch lock while it
// exists.
TEST_F(Progress, TheInlineThermometerHoldsTheSwitchLock) {
    RunInTestProcess(1, [] {
        int16_t lock = gScheduler.switchLock;
        SetProcessProgressInline(true);
        OpenProgress(kTitle, 0, kProgressDelayed, 0);
        ASSERT_NE(Thermometer(), nullptr);
        EXPECT_EQ(Thermometer()->Flags() & kProgressDelayed, 0);
        EXPECT_EQ(gScheduler.switchLock, lock + 1);
        OpenProgress(kTitle, 0, 0, 0);
        EXPECT_EQ(gScheduler.switchLock, lock + 1) << "one object for the levels";
        ClockAdvanceTicks(100);
        UpdateProgress(1, 2);
        EXPECT_EQ(Window(), nullptr);
        CloseProgress();
        CloseProgress();
        EXPECT_EQ(gScheduler.switchLock, lock);
        SetProcessProgressInline(false);
    });
}

// Without memory for the object, or with thermometers switched off, the
// levels still count and updates only let the scheduler switch.
TEST_F(Progress, NoObjectStillCountsTheLevels) {
    RunInTestProcess(1, [] {
        for (int way = 0; way < 2; ++way) {
            if (way == 0)
                TbxFailAllocationsAfter(0);
            else
                SetProcessProgressAllowed(false);
            OpenProgress(kTitle, 0, 0, 0);
            TbxClearAllocationFailures();
            SetProcessProgressAllowed(true);
            EXPECT_EQ(Thermometer(), nullptr) << way;
            EXPECT_EQ(ProgressNesting(), 1) << way;
            EXPECT_FALSE(UpdateProgress(1, 2));
            OpenProgress(kTitle, 0, 0, 0);
            EXPECT_EQ(ProgressNesting(), 2);
            CloseProgress();
            CloseProgress();
            EXPECT_EQ(ProgressNesting(), 0);
        }
    });
}

// Without a title the kind picks the default one.
TEST_F(Progress, DefaultTitlesFollowTheKind) {
    struct Case {
        int16_t kind, list, item;
    } cases[] = {{6, 58, 1}, {7, 25, 5}, {8, 25, 6}, {22, 25, 6}, {10, 39, 7}, {15, 101, 9}, {18, 138, 5},
                 {19, 138, 7}, {21, 178, 2}, {24, 2000, 5}, {25, 25, 20}, {27, 25, 21}, {3, 0, 0}};
    RunInTestProcess(1, [&] {
        for (const Case& c : cases) {
            uint8_t expected[256] = {};
            if (c.list) {
                GetIndexedString(expected, c.list, c.item);
                EXPECT_GT(expected[0], 0) << c.kind;
            }
            // No title and an empty one alike.
            for (const uint8_t* title : {static_cast<const uint8_t*>(nullptr), reinterpret_cast<const uint8_t*>("\0")}) {
                OpenProgress(title, c.kind, kProgressDelayed, 0);
                EXPECT_EQ(Text(Thermometer()->Title()), Text(expected)) << c.kind;
                CloseProgress();
            }
        }
    });
}

// The bar is the look's thermometer from 0 to the maximum at the value; the
// title is centred at a baseline of 17. Saved at 40 % as shell-progress.png.
TEST_F(Progress, TheWindowDrawsTitleAndBar) {
    RunInTestProcess(1, [] {
        OpenProgress(kTitle, 0, 0, 0);
        ClearLookCalls();
        ClockAdvanceTicks(20);
        UpdateProgress(400, 1000);
        const IndicatorSettings& bar = LastIndicatorSettings();
        EXPECT_EQ(bar.minimum, 0);
        EXPECT_EQ(bar.maximum, 1000);
        EXPECT_EQ(LastLookMessage(3).currentValue, 400) << "the value";
        EXPECT_EQ(LastLookMessage(3).rect.left, 10);
        EXPECT_EQ(LastLookMessage(3).rect.right, 310);
        WindowPtr window = Window();
        const std::string dir = QZ_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(SavePortPng(window, dir + "/shell-progress.png"));
        // The title's ink lies on the line above baseline 17, around the middle.
        Surface* s = TbxPortSurface(window);
        ASSERT_NE(s, nullptr);
        int ink = 0;
        for (int x = 100; x < 220; ++x)
            for (int y = 6; y < 18; ++y) ink += s->At(x, y) == 0;
        EXPECT_GT(ink, 10);
        // The stop button (90 by 20, centred, 20 above the bottom) reads
        // "Stop": its label's ink stays near the middle, clear of the
        // button's sides, where a longer text would reach.
        const Rect port = window->portRect;
        const int height = port.bottom - port.top, middle = (port.right - port.left) / 2;
        int label = 0, sides = 0;
        for (int y = height - 37; y < height - 23; ++y)
            for (int x = middle - 42; x < middle + 42; ++x) {
                const bool black = s->At(x, y) == 0;
                label += black;
                sides += black && (x < middle - 25 || x >= middle + 25);
            }
        EXPECT_GT(label, 10) << "the stop button's label";
        EXPECT_EQ(sides, 0) << "the stop button's label is longer than \"Stop\"";
        CloseProgress();
    });
}

} // namespace
