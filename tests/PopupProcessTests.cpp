// A drop-down list open on the application's stack while another language
// process, run by the scheduler from the engine's patched system task,
// deletes the control or closes its window: the tracking ends as a cancel
// and the hooks, the capture and the focus come back.
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/Drawing.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/controls/PopupControls.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/controls/tests/DropDescriptionBytes.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace {

// Lets a drop-down list and a language process run against each other. The fixture routes the
// system task through the scheduler and stores one drop description in a temporary resource file;
// the test launches a process that waits for an open popup, then presses the mouse on the control.
// While the press is being tracked, the system task gives that process its turn, and it deletes
// what is being tracked. The two sides share GetOpenPopup and the locals captured by reference.
class PopupWithProcesses : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        InitHostBridge(PluginCallback);
        MakeIdleTestProcesses(1);
        // The engine's system task: a slice check, which on the
        // application's stack is a scheduler step.
        TbxNSetTrapAddress(AsTrapRoutine(&YieldCallback), kTrapSystemTask, 1);
        file = new ToolboxResourceFile((folder / "Drops.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        DropDescription description;
        description.items = {"Alpha", "Beta", "Charlie", "Delta", "Echo", "Foxtrot"};
        std::vector<uint8_t> data = DropBytes(description);
        // Id 10 is the one the test passes to DropDownControl, which finds its six items through
        // it.
        file->AddResource(MakeFourCharCode("XDRP"), 10, nullptr, data.data(), int32_t(data.size()));
    }
    void TearDown() override {
        ClearTestProcesses();
        DisposeHostBridge();
        ResetPluginHostState();
        GetFoundationGlobals().engineCallback = nullptr;
        ViewFixture::TearDown();
        // Controls are built with this pointer, so the file outlives the views that
        // ViewFixture::TearDown takes down.
        delete file;
        TbxResetResources();
    }

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
};

TEST_F(PopupWithProcesses, AnotherProcessDeletingTheControlOrClosingItsWindowCancelsTheList) {
    for (bool wholeWindow : {false, true}) {
        WindowView* home = OpenWindow(300, 200);
        auto* host = new CommandHost(home);
        host->Add(1, "Choice");
        auto* control = new DropDownControl(host, nullptr, file, 10, 0);
        ASSERT_TRUE(control->HasItems());
        // Only the identity of this handle matters: with it as the earlier owner, the final checks
        // tell a capture and focus given back from ones merely cleared.
        win32::HWND someone = reinterpret_cast<win32::HWND>(uintptr_t(0x55));
        win32::SetCapture(someone);
        win32::SetFocus(someone);
        bool sawOpen = false, finished = false;
        LaunchTestProcess(
            [&] {
                while (!GetOpenPopup()) YieldProcess();
                // Read before the deletion, while the list is still up. It also proves that the
                // capture had moved, without which the later capture check would pass trivially.
                sawOpen = GetOpenPopup() == control && win32::GetCapture() != someone;
                if (wholeWindow) {
                    Forget(home);
                    delete home;
                } else {
                    delete control;
                }
                finished = true;
            },
            "closer");
        int32_t h = 0, v = 0;
        control->GetScreenLocation(&h, &v);
        // The same spot as the press, in screen coordinates with v first: a control 120 wide at h
        // 100 gives h 212.
        EventQueueSetMouse(Point{int16_t(v + 8), int16_t(h + control->width - 8)});
        // Held down until HandleMouseDown returns, so a release cannot be what ends the tracking.
        EventQueueSetButton(true);
        EventRecord press = ViewFixture::Press(control->width - 8, 8);
        // The control is deleted during this call, so nothing after it may use the pointer.
        control->HandleMouseDown(&press);
        EventQueueSetButton(false);
        ASSERT_TRUE(RunStepsUntil([&] { return finished; }));
        EXPECT_TRUE(sawOpen) << wholeWindow;
        EXPECT_EQ(GetOpenPopup(), nullptr) << wholeWindow;
        EXPECT_EQ(win32::GetCapture(), someone) << wholeWindow;
        EXPECT_EQ(win32::GetFocus(), someone) << wholeWindow;
        // The host was built on the window and goes with it, so its commands can be read only when
        // the control alone was deleted.
        if (!wholeWindow) {
            EXPECT_TRUE(host->performed.empty()) << "a cancel performs nothing";
        }
    }
}

} // namespace
