// The language runtime's process bodies: default windows, the event process's
// variables and forwarding, and the device poll.
#include "engine/services/ToolBar.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>
#include <unistd.h>

namespace {

// Runs the language, event and device-poll process bodies inside a test scheduler and checks what
// they leave in windows, variables and event queues. A test launches a body with
// LaunchTestProcess, steps the scheduler until a condition holds, then raises the body's stop flag
// and steps on until its entry is free. Values that belong to a process are copied out by the
// launched lambda after the body returns, while that process is still current. The settings, the
// scheduler state and the clock are shared by all tests, so set-up and tear-down reset what the
// bodies touch.
class ProcessBodyTest : public EngineText {
protected:
    void SetUp() override {
        EngineText::SetUp();
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        ResetProcessBodies();
    }
    void TearDown() override {
        // The event and device bodies loop until their stop flag is set. Raising both first keeps
        // a body left behind by a failed assertion from looping on.
        gCaptureSettings.eventStop = gCaptureSettings.deviceStop = 1;
        ClearTestProcesses();
        ResetProcessBodies();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
        EngineText::TearDown();
    }
    // Two idle processes and an active, drawn window of process 2 (no update
    // is routed to its owner).
    WindowPtr OpenWindowOfProcessTwo() {
        MakeIdleTestProcesses(2);
        Rect bounds{100, 100, 200, 300};
        WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                        InFrontOfAll(), true, 0);
        RegisterWindow(window, 2, kDocumentLayer);
        EXPECT_TRUE(ActivateProcessWindow(window, false, false));
        RunUpdateBracket(window);
        return window;
    }
};

// The default window: the base rectangle (or "QRec" 1), 30 lower under the
// tool bar, 10 right and 20 down per record after the third, then pulled
// back 5 pixels inside the screen's bottom and right edges at no less than
// 350 by 200.
TEST_F(ProcessBodyTest, DefaultWindowPlacement) {
    // The screen size is shared state that the cases overwrite; it is put back at the end for
    // later tests.
    int screenWidth = win32::GetSystemMetrics(win32::SM_CXSCREEN);
    int screenHeight = win32::GetSystemMetrics(win32::SM_CYSCREEN);
    Rect barBounds{0, 0, 30, 640};
    WindowPtr bar = TbxNewWindow(nullptr, &barBounds, reinterpret_cast<const uint8_t*>("\0"), false, 0,
                                 InFrontOfAll(), false, 0);
    static const int16_t kStored[4] = {10, 20, 110, 420};
    TempFolder folder;
    std::string fork = folder / "Placement.RSR";
    TbxCreateResFile(fork.c_str());
    struct {
        int width, height;
        bool toolBar;
        const int16_t* stored; // "QRec" 1: top, left, bottom, right
        int16_t record;
        Rect placed;
    } cases[] = {
        {1024, 768, false, nullptr, 3, Rect{50, 50, 200, 350}},
        {1024, 768, false, nullptr, 11, Rect{210, 130, 360, 430}},
        {1024, 768, true, nullptr, 11, Rect{240, 130, 390, 430}},
        {1024, 768, false, nullptr, 40, Rect{563, 420, 763, 720}},   // bottom pulled back, 200 tall
        {400, 300, false, nullptr, 11, Rect{95, 45, 295, 395}},      // both edges: 350 by 200
        {1024, 768, false, kStored, 3, Rect{10, 20, 110, 420}},
        {1024, 768, false, kStored, 4, Rect{30, 30, 130, 430}},
    };
    // Record 11 is 8 steps past the third: top 50 + 160 = 210, left 50 + 80 = 130. Record 40 is 37
    // steps: top 790 and bottom 940 pass the 768 screen, so the bottom becomes 763 and the top 763
    // - 200 = 563, while right 720 still fits. On 400 by 300, record 11 ends at 295 and 395, which
    // puts its corner at 95, 45. A rectangle that fits keeps its size, even below 350 by 200.
    for (const auto& c : cases) {
        win32::SetSystemMetric(win32::SM_CXSCREEN, c.width);
        win32::SetSystemMetric(win32::SM_CYSCREEN, c.height);
        SetToolBarWindow(c.toolBar ? bar : nullptr);
        int16_t saved = TbxCurResFile();
        int16_t stored = -1;
        if (c.stored) {
            // The file is open only during a case with stored bounds, so the other cases find no
            // "QRec" and use the base rectangle.
            stored = TbxOpenResFile(fork.c_str());
            ASSERT_GT(stored, 0);
            Handle h = TbxNewHandle(8);
            for (int i = 0; i < 4; ++i) {
                // The resource holds big-endian words whatever the host order: 420 is 0x01A4 and
                // is written as 01, A4.
                TbxDeref(h)[2 * i] = uint8_t(uint16_t(c.stored[i]) >> 8);
                TbxDeref(h)[2 * i + 1] = uint8_t(c.stored[i]);
            }
            // Once added, the handle belongs to the resource file. When the file already has the
            // resource from an earlier case, the new handle is still the test's and is disposed
            // here.
            if (!TbxGet1Resource(MakeFourCharCode("QRec"), 1))
                TbxAddResource(h, MakeFourCharCode("QRec"), 1, reinterpret_cast<const uint8_t*>("\0"));
            else
                TbxDisposeHandle(h);
        }
        Rect r = DefaultProcessWindowRect(c.record);
        if (stored > 0) {
            TbxCloseResFile(stored);
            TbxUseResFile(saved);
        }
        SCOPED_TRACE(::testing::Message() << "record " << c.record << " screen " << c.width << "x" << c.height
                                          << (c.toolBar ? " tool bar" : "") << (c.stored ? " QRec" : ""));
        EXPECT_EQ(r.top, c.placed.top);
        EXPECT_EQ(r.left, c.placed.left);
        EXPECT_EQ(r.bottom, c.placed.bottom);
        EXPECT_EQ(r.right, c.placed.right);
    }
    SetToolBarWindow(nullptr);
    TbxDisposeWindow(bar);
    win32::SetSystemMetric(win32::SM_CXSCREEN, screenWidth);
    win32::SetSystemMetric(win32::SM_CYSCREEN, screenHeight);
}

TEST_F(ProcessBodyTest, OnlyALaterProcessGetsADefaultWindow) {
    // In the first pass no idle process comes before the launched one, which must get no window;
    // in the second it follows two others and must get one.
    for (int records : {0, 2}) {
        if (records) MakeIdleTestProcesses(int16_t(records));
        // A handle of size 0 gives the body no method lines to run.
        gProcessHandOver.methodLines = TbxNewHandle(0);
        WindowPtr seen = nullptr;
        int16_t n = LaunchTestProcess([&] {
            LanguageProcessBody();
            seen = static_cast<WindowPtr>(CurrentProcessRecord()->mainWindow);
        }, "worker");
        ASSERT_TRUE(RunStepsUntil([&] { return !ProcessEntryAt(n)->inUse; }));
        if (!records) {
            EXPECT_EQ(seen, nullptr);
            continue;
        }
        ASSERT_NE(seen, nullptr);
        uint8_t title[256];
        TbxGetWTitle(seen, title);
        EXPECT_EQ(std::memcmp(title, "\6worker", 7), 0);
        EXPECT_FALSE(TbxIsWindowVisible(seen));
        // The window is still there after its process has ended, so the test disposes it.
        TbxDisposeWindow(seen);
    }
}

// The debugger's request to trace the next process is taken by the next
// language process to start, once.
TEST_F(ProcessBodyTest, TheNextProcessToStartTakesTheTraceRequest) {
    gScheduler.traceNextProcess = 1;
    gProcessHandOver.methodLines = TbxNewHandle(0);
    uint8_t seen = 9;
    int16_t n = LaunchTestProcess([&] {
        LanguageProcessBody();
        // Read once inside the process and again after its end, so a request put back on the way
        // out would show too.
        seen = gScheduler.traceNextProcess;
    }, "traced");
    ASSERT_TRUE(RunStepsUntil([&] { return !ProcessEntryAt(n)->inUse; }));
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(gScheduler.traceNextProcess, 0);
}

// Reads a variable of the current process, so it must run inside the process whose value is
// wanted. The name is turned into a length byte and characters, at most 31 of them. The first four
// payload bytes are taken as the number without a look at the type.
int32_t LongVariable(const char* name) {
    uint8_t designator[32] = {};
    designator[0] = uint8_t(std::strlen(name));
    std::memcpy(designator + 1, name, designator[0]);
    TypedValue value{};
    FetchVariable(designator, &value);
    int32_t x = 0;
    std::memcpy(&x, value.payload, 4);
    return x;
}

TEST_F(ProcessBodyTest, EventProcessSetsVariablesAndPassesTheKeyOn) {
    WindowPtr window = OpenWindowOfProcessTwo();
    // Only the forwarded key is looked for in process 2's queue.
    TbxDisposeHandle(ProcessEntryAt(2)->eventQueue);
    // The handle and the count are cleared together, since the count says how many events may be
    // read through the handle.
    ProcessEntryAt(2)->eventQueue = 0;
    ProcessEntryAt(2)->queuedEvents = 0;
    // Mousedown starts at -1 so that the expected 0 can only come from the process.
    int32_t keycode = 0, mousedown = -1;
    int16_t n = LaunchTestProcess([&] {
        EventProcessBody();
        keycode = LongVariable("Keycode");
        mousedown = LongVariable("Mousedown");
    }, "events");
    // The key is posted only once the process captures events.
    ASSERT_TRUE(RunStepsUntil([&] { return GetEventCaptureProcess() == n; }));
    ToolboxEvent key{};
    key.kind = kKeyDown;
    // The message is 0x7A10, key code 0x7A above character 16. Keycode is then the negated key
    // code, -122, whereas an ordinary key gives its character.
    key.message = (0x7A << 8) | 16; // a function key
    PostEventToProcess(&key, n);
    ASSERT_TRUE(RunStepsUntil([&] { return ProcessEntryAt(2)->queuedEvents == 1; }));
    uint32_t forwarded = TbxDerefAs<ToolboxEvent>(ProcessEntryAt(2)->eventQueue)[0].message;
    uint32_t sent = key.message;
    EXPECT_EQ(forwarded, sent);
    gCaptureSettings.eventStop = 1;
    // The wait ends after its 60 ticks and sees the stop flag.
    ASSERT_TRUE(RunStepsUntil([&] {
        ClockAdvanceTicks(61);
        return !ProcessEntryAt(n)->inUse;
    }));
    EXPECT_EQ(keycode, -0x7A);
    EXPECT_EQ(mousedown, 0);
    EXPECT_EQ(GetEventCaptureProcess(), 0);
    UnregisterWindow(window);
    TbxDisposeWindow(window);
}

// The on-event method, played by the code loader: it notes what the event
// process set for it and, when told to, clears the continue flag as the
// event-filtering command does.
struct SeenByMethod {
    int32_t x, y, proc, down, key, modifiers;
};
// The hook is a plain function without a context argument, so it shares its notes and its filter
// switch with the tests through globals.
std::vector<SeenByMethod> gSeenByMethod;
bool gMethodFilters = false;
// Called in the event process, which is why LongVariable sees the values set for this event. It
// hands back an empty list, so no code runs after it.
void OnEventMethod(int16_t, Handle* list, int16_t* count) {
    gSeenByMethod.push_back({LongVariable("Mousex"), LongVariable("Mousey"), LongVariable("Mouseproc"),
                             LongVariable("Mousedown"), LongVariable("Keycode"), LongVariable("Modifiers")});
    // The flag has to be raised again for the next event: the unfiltered key case comes right
    // after a filtered click and still expects its event to be forwarded.
    if (gMethodFilters) gCaptureSettings.eventContinue = 0;
    *list = TbxNewHandle(0);
    *count = 0;
}

// The event process with an on-event method named "OnEvent" in the
// structure; the method's stand-in is OnEventMethod.
class EventProcessTest : public ProcessBodyTest {
protected:
    void SetUp() override {
        ProcessBodyTest::SetUp();
        // A directory of one entry, with the name at its start and the resource number at its own
        // offset. The name must match eventMethodName below, as that is how the event process
        // finds its method.
        Handle directory = TbxNewHandleClear(kMethodEntrySize);
        std::memcpy(TbxDeref(directory), "\7OnEvent", 8);
        int16_t resource = 100;
        std::memcpy(TbxDeref(directory) + kMethodResourceOffset, &resource, 2);
        gStructure.methodDirectory = directory;
        gStructure.methodCount = 1;
        SetCompanionResourceHook(OnEventMethod);
        std::memcpy(gCaptureSettings.eventMethodName, "\7OnEvent", 8);
        gSeenByMethod.clear();
        gMethodFilters = false;
    }
    void TearDown() override {
        // The processes are ended first, while the hook and the directory they may use are still
        // in place.
        ProcessBodyTest::TearDown();
        SetCompanionResourceHook(nullptr);
        TbxDisposeHandle(gStructure.methodDirectory);
        gStructure.methodDirectory = 0;
        gStructure.methodCount = 0;
        SharedVariableCompatibility[0] = SharedVariableCompatibility[1] = 0;
    }
    // Starts the event process; answers its number once it captures.
    int16_t StartEventProcess(const std::function<void()>& atEnd = [] {}) {
        // The lambda keeps its own copy of atEnd, because the body goes on running after this
        // function has returned and a default argument is gone by then.
        int16_t n = LaunchTestProcess([atEnd] {
            EventProcessBody();
            atEnd();
        }, "events");
        // EXPECT and not ASSERT, since GoogleTest's ASSERT macros return without a value and this
        // function has one to give.
        EXPECT_TRUE(RunStepsUntil([&] { return GetEventCaptureProcess() == n; }));
        return n;
    }
    void StopEventProcess(int16_t n) {
        gCaptureSettings.eventStop = 1;
        ASSERT_TRUE(RunStepsUntil([&] {
            ClockAdvanceTicks(61);
            return !ProcessEntryAt(n)->inUse;
        }));
    }
};

// Counts the events of one kind waiting for process p. With a count of 0 the queue handle is not
// touched, so an entry whose handle is 0 gives 0.
int CountQueued(int16_t p, int16_t kind) {
    ProcessEntry* e = ProcessEntryAt(p);
    int found = 0;
    for (int16_t i = 0; i < e->queuedEvents; ++i)
        if (TbxDerefAs<ToolboxEvent>(e->eventQueue)[i].kind == kind) ++found;
    return found;
}

TEST_F(EventProcessTest, TheMethodSeesTheEventAndMayKeepItFromTheOwner) {
    WindowPtr window = OpenWindowOfProcessTwo();
    Rect content = TbxWindowContentRect(window);
    int16_t n = StartEventProcess();
    ToolboxEvent click{};
    click.kind = kMouseDown;
    // The point is vertical first and in screen coordinates. The method sees it relative to the
    // window's content, so 30 down and 40 right arrive as Mousey 30 and Mousex 40.
    click.where = Point{int16_t(content.top + 30), int16_t(content.left + 40)};
    click.modifiers = kOptionKey;
    ToolboxEvent key{};
    key.kind = kKeyDown;
    key.message = (0x00 << 8) | 'a';
    key.modifiers = kShiftKey;
    struct {
        ToolboxEvent event;
        bool filters;
        SeenByMethod seen;
        int forwarded;
    } cases[] = {
        {click, false, {40, 30, 2, 1, 0, kOptionKey}, 1},
        {click, true, {40, 30, 2, 1, 0, kOptionKey}, 0},
        {key, false, {40, 30, 2, 0, 'a', kShiftKey}, 1}, // the mouse variables keep the last click
        {key, true, {40, 30, 2, 0, 'a', kShiftKey}, 0},
    };
    // All cases go through one event process, so their order matters: the key cases expect the 40,
    // 30 left by the clicks before them.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.event.kind << (c.filters ? " filtered" : ""));
        // Process 2 starts each case with an empty queue, so the count at the end is this case's
        // forwarding alone.
        TbxDisposeHandle(ProcessEntryAt(2)->eventQueue);
        ProcessEntryAt(2)->eventQueue = 0;
        ProcessEntryAt(2)->queuedEvents = 0;
        gSeenByMethod.clear();
        gMethodFilters = c.filters;
        ToolboxEvent event = c.event;
        PostEventToProcess(&event, n);
        ASSERT_TRUE(RunStepsUntil([&] { return !gSeenByMethod.empty(); }));
        // The method runs before the event is passed on. Five more steps give a forwarded event
        // time to arrive, and without them a count of 0 in the filtered cases would prove nothing.
        RunStepsUntil([] { return false; }, 5);
        ASSERT_EQ(gSeenByMethod.size(), 1u);
        const SeenByMethod& seen = gSeenByMethod[0];
        EXPECT_EQ(seen.x, c.seen.x);
        EXPECT_EQ(seen.y, c.seen.y);
        EXPECT_EQ(seen.proc, c.seen.proc);
        EXPECT_EQ(seen.down, c.seen.down);
        EXPECT_EQ(seen.key, c.seen.key);
        EXPECT_EQ(seen.modifiers, c.seen.modifiers);
        EXPECT_EQ(CountQueued(2, c.event.kind), c.forwarded);
    }
    StopEventProcess(n);
    UnregisterWindow(window);
    TbxDisposeWindow(window);
}

// With the compatibility switches the event and device-poll processes use
// process 1's variables (count -5), and giving them up frees nothing of
// process 1's.
TEST_F(EventProcessTest, TheCompatibilitySwitchesShareTheFirstProcesssVariables) {
    for (int body = 0; body < 2; ++body) {
        SCOPED_TRACE(body ? "device poll" : "event process");
        MakeIdleTestProcesses(1);
        // Process 1 needs a variable of its own, so that it has a table to share and a value, 7,
        // to recognise it by.
        RunInTestProcess(1, [] {
            TypedValue v{};
            v.type = kLongValue;
            int32_t seven = 7;
            std::memcpy(v.payload, &seven, 4);
            StoreVariable(reinterpret_cast<const uint8_t*>("\4Mine"), &v);
        });
        Handle firstTable = ProcessRecordAt(1)->variableTable;
        ASSERT_NE(firstTable, Handle(0));
        SharedVariableCompatibility[body] = 1;
        int16_t count = 0;
        int32_t mine = 0;
        // Runs in the tested process once its body has returned, before the process itself ends.
        auto look = [&] {
            count = CurrentProcessRecord()->variableCount;
            mine = LongVariable("Mine");
        };
        int16_t n = 0;
        if (body == 0) {
            n = StartEventProcess(look);
            StopEventProcess(n);
        } else {
            gCaptureSettings.deviceReference = 999;
            n = LaunchTestProcess([&] {
                DevicePollProcessBody();
                look();
            }, "poll");
            // The condition is never true, so this spends its five steps and lets the poll go
            // round before it is stopped.
            RunStepsUntil([] { return false; }, 5);
            gCaptureSettings.deviceStop = 1;
            ASSERT_TRUE(RunStepsUntil([&] { return !ProcessEntryAt(n)->inUse; }));
        }
        EXPECT_EQ(count, -5);
        EXPECT_EQ(mine, 7);
        EXPECT_EQ(ProcessRecordAt(1)->variableTable, firstTable);
        // An equal handle alone would not show that the table survived, as a disposed handle keeps
        // its value.
        EXPECT_TRUE(TbxIsValidHandle(firstTable)) << "process 1 keeps its variables";
        // The switch goes off and the scheduler starts afresh, so the second pass has a new
        // process 1 and only its own switch on.
        SharedVariableCompatibility[body] = 0;
        ClearTestProcesses();
        StartTestScheduler();
    }
}

TEST_F(ProcessBodyTest, DevicePollCountsWaitingBytesAndOutlivesAFailingQuery) {
    // mkstemp writes the chosen name over the X's, so the path must be a writable array.
    char path[] = "/tmp/qz-device-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    int16_t ref = 0;
    ASSERT_EQ(TbxFSOpenPath(path, &ref), noErr);
    int32_t waiting = 0;
    // For an open file the call gives its length, here the 5 bytes of "hello", which stand for
    // bytes waiting on a device.
    EXPECT_EQ(TbxGetVolumeSize(ref, &waiting), noErr);
    EXPECT_EQ(waiting, 5);
    EXPECT_EQ(TbxGetVolumeSize(int16_t(ref + 100), &waiting), rfNumErr);
    TbxFSClose(ref);
    std::remove(path);

    // A reference that is not open keeps failing: the process goes on polling.
    gCaptureSettings.deviceReference = int16_t(ref + 100);
    int16_t n = LaunchTestProcess([] { DevicePollProcessBody(); }, "poll");
    for (int i = 0; i < 20; ++i) RunStepsUntil([] { return false; }, 1);
    EXPECT_TRUE(ProcessEntryAt(n)->inUse);
    // The same error as the direct call above, which shows that the poll did make its query and
    // failed without ending.
    EXPECT_EQ(TbxMemError(), rfNumErr);
    gCaptureSettings.deviceStop = 1;
    ASSERT_TRUE(RunStepsUntil([&] { return !ProcessEntryAt(n)->inUse; }));
}

} // namespace
