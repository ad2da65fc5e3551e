// The event commands through method text: events posted to a process's
// queue, clicks in local and global coordinates, the mouse and modifier
// keys read back, the cursor from a resource, and the two clocks.
#include "engine/commands/tests/CommandHarness.h"

#include "engine/core/Errors.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Input.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class EventCommands : public CommandHarness {
protected:
    void SetUp() override {
        ClockUseManual(600);
        MakeIdleTestProcesses(2);
        LastError = 0;
        result.type = kUndefinedValue;
        // A window away from the screen's origin, so local and global
        // coordinates differ.
        Rect bounds{100, 50, 300, 350};
        window_ = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\4Test"), true, 8,
                               InFrontOfAll(), false, 0);
    }
    void TearDown() override {
        TbxDisposeWindow(window_);
        CommandHarness::TearDown();
        EventQueueReset();
        win32::ResetInput();
        ClockUseReal();
    }
    // The events queued for process n, oldest first.
    static std::vector<ToolboxEvent> Queue(int16_t n) {
        ProcessEntry* e = ProcessEntryAt(n);
        std::vector<ToolboxEvent> events;
        for (int16_t i = 0; e && e->eventQueue && i < e->queuedEvents; ++i) {
            ToolboxEvent event;
            std::memcpy(&event, TbxDeref(e->eventQueue) + i * int32_t(sizeof event), sizeof event);
            events.push_back(event);
        }
        return events;
    }
    // Runs the line with the test window as the current port.
    void RunInWindow(const std::string& line) {
        InProcess([&] { TbxSetPort(window_); });
        RunText(line);
    }
    Point Global(Point local) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window_);
        TbxLocalToGlobal(&local);
        TbxSetPort(saved);
        return local;
    }
    WindowPtr window_ = nullptr;
};

// Key, click and free events land in the queue of the process asked for
// (the current one by default), made of the values given.
TEST_F(EventCommands, EventsReachTheProcessQueue) {
    const uint32_t now = TbxTickCount();
    const Point local = Global(Point{20, 10});
    struct Case {
        std::string line;
        int16_t process;
        ToolboxEvent event;
    } cases[] = {
        {"PostKeyEvent(321)", 1, {kKeyDown, 65, now, {0, 0}, 0}},
        {"PostKeyEvent(66;256)", 1, {kKeyDown, 66, now, {0, 0}, 256}},
        {"PostKeyEvent(67;0;2)", 2, {kKeyDown, 67, now, {0, 0}, 0}},
        {"PostEvent(6;77;123;40;30;512)", 1, {6, 77, 123, {30, 40}, 512}},
        {"PostEvent(1;0;5;1;2;0;2)", 2, {kMouseDown, 0, 5, {2, 1}, 0}},
        {"PostClickEvent(10;20;*)", 1, {kMouseDown, 0, now, {20, 10}, 0}},
        {"PostClickEvent(10;20)", 1, {kMouseDown, 0, now, local, 0}},
        {"PostClickEvent(10;20;2;*)", 2, {kMouseDown, 0, now, {20, 10}, 0}},
        {"PostClickEvent(10;20;2)", 2, {kMouseDown, 0, now, local, 0}},
    };
    ASSERT_FALSE(local.v == 20 && local.h == 10);
    for (const Case& c : cases) {
        size_t before = Queue(c.process).size();
        RunInWindow(c.line);
        EXPECT_EQ(lastError, 0) << c.line;
        std::vector<ToolboxEvent> queue = Queue(c.process);
        ASSERT_EQ(queue.size(), before + 1) << c.line;
        const ToolboxEvent& e = queue.back();
        EXPECT_EQ(e.kind, c.event.kind) << c.line;
        EXPECT_EQ(uint32_t(e.message), uint32_t(c.event.message)) << c.line;
        EXPECT_EQ(uint32_t(e.when), uint32_t(c.event.when)) << c.line;
        EXPECT_EQ(e.where.v, c.event.where.v) << c.line;
        EXPECT_EQ(e.where.h, c.event.where.h) << c.line;
        EXPECT_EQ(e.modifiers, c.event.modifiers) << c.line;
    }
    size_t first = Queue(1).size(), second = Queue(2).size();
    RunText("PostKeyEvent(65;0;9)");
    EXPECT_EQ(Queue(1).size(), first) << "no process 9";
    EXPECT_EQ(Queue(2).size(), second);
}

// The mouse in the current port's coordinates, or global with the star;
// the buttons' state beside it.
TEST_F(EventCommands, MousePositionLocalAndGlobal) {
    EventQueueSetMouse(Point{70, 60});
    win32::SetKeyDown(win32::VK_LBUTTON, true);
    Point origin = Global(Point{0, 0});
    RunInWindow("GetMousePosition(vH;vV;vB)");
    EXPECT_EQ(lastError, 0);
    EXPECT_EQ(Number("vH"), 60 - origin.h);
    EXPECT_EQ(Number("vV"), 70 - origin.v);
    EXPECT_EQ(Number("vB"), 1);
    win32::SetKeyDown(win32::VK_LBUTTON, false);
    RunInWindow("GetMousePosition(vH;vV;vB;*)");
    EXPECT_EQ(Number("vH"), 60);
    EXPECT_EQ(Number("vV"), 70);
    EXPECT_EQ(Number("vB"), 0);
}

// Each modifier test reads its own key of the key map; caps lock reads the
// toggle.
TEST_F(EventCommands, ModifierKeys) {
    struct Case {
        int virtualKey;
        std::string function;
    } cases[] = {
        {win32::VK_SHIFT, "TestShiftKey"},     {win32::VK_LWIN, "TestControlKey"},
        {win32::VK_MENU, "TestOptionKey"},     {win32::VK_CONTROL, "IsCommandKeyDown"},
        {win32::VK_CAPITAL, "IsCapsLockDown"},
    };
    for (const Case& held : cases) {
        win32::SetKeyDown(held.virtualKey, true);
        for (const Case& c : cases) {
            RunText("vDown:=" + c.function);
            EXPECT_EQ(lastError, 0) << c.function;
            EXPECT_EQ(Number("vDown"), c.virtualKey == held.virtualKey ? 1 : 0) << c.function << " with "
                                                                                   << held.function;
        }
        win32::SetKeyDown(held.virtualKey, false);
        // Caps lock stays on until it is pressed again.
        if (held.virtualKey == win32::VK_CAPITAL) {
            win32::SetKeyDown(held.virtualKey, true);
            win32::SetKeyDown(held.virtualKey, false);
        }
    }
}

// A missing cursor resource leaves the cursor; a known one is set; no id
// (or 0) brings the arrow back.
TEST_F(EventCommands, CursorFromResource) {
    RunText("SetCursorFromResource");
    const CursorView arrow = TbxCurrentCursor();
    auto same = [](const CursorView& a, const CursorView& b) { return std::memcmp(a.data, b.data, sizeof a.data) == 0; };
    RunText("SetCursorFromResource(4)");
    CursorView watch = TbxCurrentCursor();
    EXPECT_FALSE(same(watch, arrow));
    RunText("SetCursorFromResource(9999)");
    EXPECT_TRUE(same(TbxCurrentCursor(), watch)) << "a missing resource leaves the cursor";
    RunText("SetCursorFromResource");
    EXPECT_TRUE(same(TbxCurrentCursor(), arrow));
    RunText("SetCursorFromResource(4)");
    RunText("SetCursorFromResource(0)");
    EXPECT_TRUE(same(TbxCurrentCursor(), arrow));
}

// Both clocks follow the manual clock.
TEST_F(EventCommands, ClocksFollowTheManualClock) {
    RunText("vTicks:=GetTickCount");
    RunText("vMs:=GetMilliseconds");
    double ticks = Number("vTicks"), ms = Number("vMs");
    EXPECT_EQ(ticks, double(TbxTickCount()));
    ClockAdvanceTicks(30);
    RunText("vTicks:=GetTickCount");
    RunText("vMs:=GetMilliseconds");
    EXPECT_EQ(Number("vTicks"), ticks + 30);
    EXPECT_EQ(Number("vMs"), ms + 500);
}

} // namespace
