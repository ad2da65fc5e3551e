// The base pump's input delivery: presses and releases to the window that
// holds the capture, keys to the focus window, a suspend to the main
// window, and the activation a window loses; what is not delivered stays
// queued for the event loop.
#include "platform/toolbox/Windows.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Message {
    win32::HWND window;
    win32::UINT message;
    win32::WPARAM wParam;
    win32::LPARAM lParam;
    bool operator==(const Message&) const = default;
};

std::vector<Message>& Received() {
    static std::vector<Message> received;
    return received;
}

win32::LRESULT Recorder(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
    Received().push_back({window, message, wParam, lParam});
    return 0;
}

class InputDelivery : public ::testing::Test {
protected:
    void SetUp() override {
        EventQueueReset();
        win32::ResetInput();
        ClockUseManual(100);
        TbxResetTrapTable();
        TbxResetWindows();
        Received().clear();
        Rect r{100, 50, 200, 250};
        window = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1W"), true, 0, InFrontOfAll(), true, 0);
        hwnd = TbxGetWindowHWND(window);
        win32::SetWindowProcedure(hwnd, &Recorder);
    }
    void TearDown() override {
        TbxResetStartup();
        TbxResetWindows();
        TbxResetTrapTable();
        EventQueueReset();
        win32::ResetInput();
        win32::ResetFrameWindows();
        ClockUseReal();
    }
    static void Post(int16_t kind, uint32_t message, Point where = {0, 0}) {
        EventQueuePost(ToolboxEvent{kind, message, uint32_t(ClockTicks()), where, 0});
    }

    WindowPtr window = nullptr;
    win32::HWND hwnd = nullptr;
};

TEST_F(InputDelivery, PressesGoToTheCaptureInClientCoordinates) {
    EXPECT_EQ(win32::GetCapture(), nullptr);
    Post(kMouseDown, 0, Point{130, 80});
    TbxSystemTask();
    EXPECT_TRUE(Received().empty()) << "without a capture the loop takes presses";
    EXPECT_EQ(EventQueueCount(), 1);
    EXPECT_EQ(win32::SetCapture(hwnd), nullptr);
    EXPECT_EQ(win32::GetCapture(), hwnd);
    Post(kMouseUp, 0, Point{140, 90});
    Post(kKeyDown, 0x0061);
    TbxSystemTask();
    ASSERT_EQ(Received().size(), 2u);
    // The content's corner is at (50, 100) on the screen (points are v, h).
    EXPECT_EQ(Received()[0], (Message{hwnd, win32::WM_LBUTTONDOWN, 0, win32::MakeMouseLParam(30, 30)}));
    EXPECT_EQ(Received()[1], (Message{hwnd, win32::WM_LBUTTONUP, 0, win32::MakeMouseLParam(40, 40)}));
    win32::POINT pointer;
    win32::GetCursorPos(&pointer);
    EXPECT_EQ(pointer.x, 90);
    EXPECT_EQ(pointer.y, 140);
    EXPECT_GE(win32::GetKeyState(win32::VK_LBUTTON), 0) << "released with the last event";
    EXPECT_EQ(EventQueueCount(), 1) << "the key stays without a focus";
    EXPECT_TRUE(win32::ReleaseCapture());
    EXPECT_EQ(win32::GetCapture(), nullptr);
}

TEST_F(InputDelivery, KeysGoToTheFocusWithTheirVirtualKeyAndAnsiCharacter) {
    win32::SetFocus(hwnd);
    // 'a' (key 0x00), Down (0x7D, no character), Escape (0x35) up, and é
    // (Macintosh 0x8E) typed on key 0x0E.
    Post(kKeyDown, 0x0061);
    Post(kKeyDown, 0x7D00);
    Post(kKeyUp, 0x351B);
    Post(kAutoKey, 0x0E8E);
    Post(kMouseDown, 0, Point{130, 80});
    TbxSystemTask();
    std::vector<Message> expected = {
        {hwnd, win32::WM_KEYDOWN, 'A', 0},          {hwnd, win32::WM_CHAR, 'a', 0},
        {hwnd, win32::WM_KEYDOWN, win32::VK_DOWN, 0}, {hwnd, win32::WM_KEYUP, win32::VK_ESCAPE, 0},
        {hwnd, win32::WM_KEYDOWN, 'E', 0},          {hwnd, win32::WM_CHAR, 0xE9, 0},
    };
    EXPECT_EQ(Received(), expected);
    EXPECT_EQ(EventQueueCount(), 1) << "the press stays without a capture";
}

TEST_F(InputDelivery, ASuspendReachesTheMainWindowAndActivationLossIsSent) {
    // Without a main window a suspend stays queued.
    Post(kOSEvent, 0x01000000);
    TbxSystemTask();
    EXPECT_EQ(EventQueueCount(), 1);
    PortInitRecord record{};
    record.version = kPortInitVersion;
    record.frameWindow = hwnd;
    TbxOpenPortResources(&record);
    Post(kOSEvent, 0x01000001); // a resume is not the pump's
    TbxSystemTask();
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0], (Message{hwnd, win32::WM_ACTIVATEAPP, win32::FALSE, 0}));
    EXPECT_EQ(EventQueueCount(), 1);
    // Another window coming forward: the one that was active hears it.
    Received().clear();
    Rect r{300, 300, 350, 400};
    WindowPtr other = TbxNewWindow(nullptr, &r, reinterpret_cast<const uint8_t*>("\1O"), true, 0, InFrontOfAll(), true, 0);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].message, win32::WM_ACTIVATE);
    EXPECT_EQ(Received()[0].wParam, win32::WA_INACTIVE);
    // A window that goes gives up the capture and the focus it held.
    win32::HWND otherWindow = TbxGetWindowHWND(other);
    win32::SetCapture(otherWindow);
    win32::SetFocus(otherWindow);
    TbxDisposeWindow(other);
    EXPECT_EQ(win32::GetCapture(), nullptr);
    EXPECT_EQ(win32::GetFocus(), nullptr);
}

} // namespace

namespace {
void GetKeysThroughTheBase(uint8_t keys[16]) { trapbase::GetKeys(keys); }
void GetKeysWithCommandDown(uint8_t keys[16]) {
    trapbase::GetKeys(keys);
    keys[55 / 8] |= uint8_t(0x80 >> (55 % 8));
}
} // namespace

// The modifiers read from the modifier keys alone agree with those of the
// whole key map, for each modifier key (left, right and either) and the
// button; a patched GetKeys is still what they come from.
TEST_F(InputDelivery, ModifiersAgreeWithTheKeyMapAndFollowAPatchedGetKeys) {
    const int keys[] = {win32::VK_CONTROL, win32::VK_LCONTROL, win32::VK_RSHIFT, win32::VK_SHIFT, win32::VK_MENU,
                        win32::VK_RMENU,   win32::VK_LWIN,     0x5C,             win32::VK_CAPITAL, win32::VK_LBUTTON,
                        'A'};
    for (int key : keys) {
        for (bool down : {true, false}) {
            win32::SetKeyDown(key, down);
            const uint16_t direct = TbxCurrentModifiers();
            TbxNSetTrapAddress(AsTrapRoutine(&GetKeysThroughTheBase), kTrapGetKeys, 1);
            EXPECT_EQ(direct, TbxCurrentModifiers()) << "key " << key << " down " << down;
            TbxResetTrapTable();
        }
        // Shift stays down from here on: the later keys are read with it.
        win32::SetKeyDown(win32::VK_SHIFT, true);
    }
    win32::ResetInput();
    TbxNSetTrapAddress(AsTrapRoutine(&GetKeysWithCommandDown), kTrapGetKeys, 1);
    EXPECT_EQ(TbxCurrentModifiers(), kButtonUp | 0x0100);
}
