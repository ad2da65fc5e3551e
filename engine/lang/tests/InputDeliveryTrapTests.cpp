// The engine's patched system task delivers input as the library's own
// does: it runs the base pump before its slice check, so a key and a press
// reach the focus and capture windows from inside a language process.
#include "engine/core/ProcessEvents.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/Drawing.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One window message as received. The defaulted comparison lets whole lists be compared, so order
// and count are tested along with the values.
struct Seen {
    win32::UINT message;
    win32::WPARAM wParam;
    win32::LPARAM lParam;
    bool operator==(const Seen&) const = default;
};

// Kept in a function because the window procedure is a plain function and needs state it can reach
// without an object.
std::vector<Seen>& Received() {
    static std::vector<Seen> seen;
    return seen;
}

win32::LRESULT Recorder(win32::HWND, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    Received().push_back({message, wParam, lParam});
    return 0;
}

// Installs the trap patches on top of a running test scheduler and creates one window whose
// procedure records its messages. TearDown removes the patches before the processes they serve.
class PatchedInputDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        win32::ResetInput();
        win32::ResetFrameWindows();
        MakeIdleTestProcesses(2);
        InstallTrapPatches();
        Received().clear();
        win32::WNDCLASSA windowClass{};
        windowClass.procedure = &Recorder;
        windowClass.className = "DeliveryTarget";
        ASSERT_NE(win32::RegisterClassA(&windowClass), 0);
        target = win32::CreateWindowExA(0, "DeliveryTarget", "Target", 0, 40, 30, 200, 100, nullptr, nullptr);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        RemoveTrapPatches();
        ClearTestProcesses();
        win32::ResetInput();
        win32::ResetFrameWindows();
        TbxResetWindows();
        EventQueueReset();
    }
    win32::HWND target = nullptr;
};

TEST_F(PatchedInputDelivery, TheYieldCallbackRunsTheBasePumpFirst) {
    // Confirms that the patch is in place; otherwise the unpatched system task could deliver the
    // input and the test would prove nothing.
    ASSERT_EQ(TbxNGetTrapAddress(kTrapSystemTask, 1), AsTrapRoutine(&YieldCallback));
    Received().clear(); // the window's creation
    win32::SetFocus(target);
    win32::SetCapture(target);
    // The message carries the key code in its second byte and the character in the lowest. 0x7D00
    // is the down arrow without a character, so only a key-down is expected; 0x0B62 carries 'b'
    // (0x62) and gives a key-down for 'B' and then a character message.
    EventQueuePost(ToolboxEvent{kKeyDown, 0x7D00, uint32_t(ClockTicks()), Point{0, 0}, 0});
    EventQueuePost(ToolboxEvent{kKeyDown, 0x0B62, uint32_t(ClockTicks()), Point{0, 0}, 0});
    // Point has the vertical value first: 60 across and 50 down. The window's corner is at 40
    // across and 30 down, which leaves (20, 20) inside it.
    EventQueuePost(ToolboxEvent{kMouseDown, 0, uint32_t(ClockTicks()), Point{50, 60}, 0});
    RunInTestProcess(1, [] { TbxSystemTask(); });
    // The press was posted last but is expected first, ahead of the keys, which keep their order.
    std::vector<Seen> expected = {
        {win32::WM_LBUTTONDOWN, 0, win32::MakeMouseLParam(20, 20)},
        {win32::WM_KEYDOWN, win32::VK_DOWN, 0},
        {win32::WM_KEYDOWN, 'B', 0},
        {win32::WM_CHAR, 'b', 0},
    };
    EXPECT_EQ(Received(), expected);
    EXPECT_EQ(EventQueueCount(), 0);
}

} // namespace
