// The language runtime's process bodies: default windows, the event process's
// variables and forwarding, and the device poll.
#include "engine/lang/EventMethod.h"
#include "engine/lang/ProcessBodies.h"
#include "engine/lang/ProcessEvents.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Scheduler.h"
#include "engine/lang/Variables.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/tests/TextFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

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
        gCaptureSettings.eventStop = gCaptureSettings.deviceStop = 1;
        ClearTestProcesses();
        ResetProcessBodies();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
        EngineText::TearDown();
    }
};

TEST_F(ProcessBodyTest, DefaultWindowPlacement) {
    Rect base = DefaultProcessWindowRect(3);
    EXPECT_EQ(base.top, 50);
    EXPECT_EQ(base.left, 50);
    EXPECT_EQ(base.bottom, 200);
    EXPECT_EQ(base.right, 350);
    Rect eleventh = DefaultProcessWindowRect(11);
    Rect screen = TbxScreenBounds();
    if (screen.right >= 450 && screen.bottom >= 380) {
        EXPECT_EQ(eleventh.left, 130);
        EXPECT_EQ(eleventh.top, 210);
    }
    // Far down the list the window is pulled back inside the screen and keeps
    // its least size.
    Rect far = DefaultProcessWindowRect(200);
    EXPECT_LE(far.bottom, screen.bottom - 5);
    EXPECT_LE(far.right, screen.right - 5);
    EXPECT_GE(far.bottom - far.top, 150);
    EXPECT_GE(far.right - far.left, 300);
}

TEST_F(ProcessBodyTest, OnlyALaterProcessGetsADefaultWindow) {
    for (int records : {0, 2}) {
        if (records) MakeIdleTestProcesses(int16_t(records));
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
        TbxDisposeWindow(seen);
    }
}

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
    MakeIdleTestProcesses(2);
    Rect bounds{100, 100, 200, 300};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0,
                                    InFrontOfAll(), true, 0);
    RegisterWindow(window, 2, kDocumentLayer);
    ASSERT_TRUE(ActivateProcessWindow(window, false, false));
    // The window is drawn already: no update is routed to its owner.
    RunUpdateBracket(window);
    // Only the forwarded key is looked for in process 2's queue.
    TbxDisposeHandle(ProcessEntryAt(2)->eventQueue);
    ProcessEntryAt(2)->eventQueue = 0;
    ProcessEntryAt(2)->queuedEvents = 0;
    int32_t keycode = 0, mousedown = -1;
    int16_t n = LaunchTestProcess([&] {
        EventProcessBody();
        keycode = LongVariable("Keycode");
        mousedown = LongVariable("Mousedown");
    }, "events");
    ASSERT_TRUE(RunStepsUntil([&] { return GetEventCaptureProcess() == n; }));
    ToolboxEvent key{};
    key.kind = kKeyDown;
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

TEST_F(ProcessBodyTest, DevicePollCountsWaitingBytesAndOutlivesAFailingQuery) {
    char path[] = "/tmp/qz-device-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "hello", 5), 5);
    close(fd);
    int16_t ref = 0;
    ASSERT_EQ(TbxFSOpenPath(path, &ref), noErr);
    int32_t waiting = 0;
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
    EXPECT_EQ(TbxMemError(), rfNumErr);
    gCaptureSettings.deviceStop = 1;
    ASSERT_TRUE(RunStepsUntil([&] { return !ProcessEntryAt(n)->inUse; }));
}

} // namespace
