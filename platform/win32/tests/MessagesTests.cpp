// Posted messages and their pump, the window in front, and the input
// method calls.
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/Fonts.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A window procedure is a plain function with no place for test data, so it records here. The
// static is made on first use and lives on between tests, hence the clearing in SetUp.
std::vector<std::pair<win32::UINT, win32::WPARAM>>& Delivered() {
    static std::vector<std::pair<win32::UINT, win32::WPARAM>> delivered;
    return delivered;
}

win32::LRESULT Procedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam, win32::LPARAM) {
    // Recorded before anything is posted, so the list holds the order of delivery.
    Delivered().emplace_back(message, wParam);
    // A message posted while one is delivered waits for the next pump.
    if (message == win32::WM_USER) win32::PostMessageA(window, win32::WM_USER + 1, 0, 0);
    return 0;
}

// Gives each test a fresh window whose procedure records what it receives. TearDown runs even when
// an assertion ends a test early, so the shared windows, queues and input state are reset either
// way.
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        Delivered().clear();
        win32::WNDCLASSA windowClass{};
        windowClass.procedure = &Procedure;
        windowClass.className = "QZMessagesTest";
        win32::RegisterClassA(&windowClass);
        window = win32::CreateWindowExA(0, "QZMessagesTest", "", 0, 0, 0, 100, 100, nullptr, nullptr);
        // Creating the window may itself send messages to the procedure; these are dropped so that
        // tests see only what they post.
        Delivered().clear();
    }
    void TearDown() override {
        win32::ResetCommonDialogs();
        win32::ResetFrameWindows();
        win32::ResetInput();
        TbxResetStartup();
        EventQueueReset();
    }
    win32::HWND window = nullptr;
};

TEST_F(Messages, PeekFindsByWindowAndRangeAndRemovesOnlyWhenAsked) {
    // 999 is no window's handle, so the post fails, and nothing of it may be queued: the last peek
    // below must find the queue empty.
    EXPECT_FALSE(win32::PostMessageA(reinterpret_cast<win32::HWND>(uintptr_t(999)), win32::WM_USER, 0, 0));
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_SIZE, 1, 0));
    ASSERT_TRUE(win32::PostMessageA(window, win32::WM_COMMAND, 42, 0));
    win32::MSG message{};
    // The range includes both ends. Here it holds WM_USER alone, and neither waiting message
    // matches.
    EXPECT_FALSE(win32::PeekMessageA(&message, window, win32::WM_USER, win32::WM_USER, win32::PM_REMOVE));
    // The range reaches past the older WM_SIZE to the second message, which is only looked at and
    // so must be found again below.
    ASSERT_TRUE(win32::PeekMessageA(&message, window, win32::WM_COMMAND, win32::WM_COMMAND, win32::PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 42u);
    // No window and a range of 0 to 0 accept any message, so this takes the oldest, WM_SIZE, and
    // leaves WM_COMMAND.
    ASSERT_TRUE(win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_REMOVE));
    EXPECT_EQ(message.message, win32::WM_SIZE);
    ASSERT_TRUE(win32::PeekMessageA(&message, window, win32::WM_COMMAND, win32::WM_COMMAND, win32::PM_REMOVE));
    EXPECT_FALSE(win32::PeekMessageA(&message, nullptr, 0, 0, win32::PM_NOREMOVE));
}

TEST_F(Messages, TheSystemTaskDeliversWhatWasPostedOldestFirst) {
    win32::PostMessageA(window, win32::WM_USER, 1, 0);
    win32::PostMessageA(window, win32::WM_SIZE, 2, 0);
    // Posting only queues; the procedure is not called until the pump runs.
    EXPECT_TRUE(Delivered().empty());
    TbxSystemTask();
    // Delivering WM_USER posted a third message, but exactly two are here: one pass does not take
    // up what is posted during it, so a procedure that keeps posting cannot hold the pump forever.
    EXPECT_EQ(Delivered(), (std::vector<std::pair<win32::UINT, win32::WPARAM>>{{win32::WM_USER, 1}, {win32::WM_SIZE, 2}}));
    // Waiting for an event runs the pump first.
    ToolboxEvent event{};
    TbxWaitNextEvent(0, &event, 0, 0);
    EXPECT_EQ(Delivered().back(), std::make_pair(win32::WM_USER + 1, win32::WPARAM(0)));
    EXPECT_EQ(Delivered().size(), 3u);
}

TEST_F(Messages, TheTopWindowIsAnOpenMenuWindowThenTheFrame) {
    // The fixture's window already exists, but it does not count as the top window until it is
    // named as the frame.
    EXPECT_EQ(win32::GetTopWindow(nullptr), nullptr);
    PortInitRecord record{};
    record.size = sizeof record;
    record.frameWindow = window;
    TbxOpenPortResources(&record);
    EXPECT_EQ(win32::GetTopWindow(nullptr), window);
    // The menu window comes before the frame while it exists; destroying it below uncovers the
    // frame again.
    win32::HWND menu = win32::CreateMenuWindow(win32::RECT{10, 10, 50, 40});
    EXPECT_EQ(win32::GetTopWindow(nullptr), menu);
    EXPECT_TRUE(win32::IsWindowVisible(menu));
    // Setting the value answers the one it replaces, 0 for a new window, and the read that follows
    // gives back 5.
    EXPECT_EQ(win32::SetWindowLongA(menu, win32::GWL_USERDATA, 5), 0);
    EXPECT_EQ(win32::GetWindowLongA(menu, win32::GWL_USERDATA), 5);
    win32::DestroyWindow(menu);
    EXPECT_EQ(win32::GetTopWindow(nullptr), window);
    EXPECT_EQ(win32::GetTopWindow(window), nullptr); // no toolbox window is its child
}

TEST_F(Messages, TheInputMethodIsNeverOpenAndItsFontIsRecorded) {
    EXPECT_FALSE(win32::ImmGetOpenStatus(nullptr));
    win32::LOGFONTA font{};
    std::strcpy(font.lfFaceName, "Arial");
    EXPECT_TRUE(win32::ImmSetCompositionFontA(nullptr, &font));
    // A null font is refused and records nothing, so the list below holds Arial alone.
    EXPECT_FALSE(win32::ImmSetCompositionFontA(nullptr, nullptr));
    // The whole list is compared, so this relies on ResetInput in TearDown to leave no fonts from
    // an earlier test.
    EXPECT_EQ(win32::ImmCompositionFonts(), std::vector<std::string>{"Arial"});
}

} // namespace
