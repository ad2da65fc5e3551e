// A floating toolbar's window used from another language process than the
// one that made the bar, on the engine's scheduler: the message waits in the
// bar until the bar's own process answers it, and a sender whose bar's
// process has ended stops waiting with no answer.
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/views/controls/tests/ControlFixture.h"
#include "framework/views/docking/DockHostView.h"
#include "framework/views/docking/FloatingToolbarWindow.h"
#include "framework/views/tests/ViewFixture.h"
#include "framework/views/toolbars/Toolbars.h"
#include "framework/views/toolbars/tests/ToolbarResources.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace toolbar_resources;

// Notes the process each command is performed in.
class ProcessNotingHost : public CommandHost {
public:
    using CommandHost::CommandHost;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        if (code > 0) processes.push_back(GetHostBridge()->GetCurrentProcess());
        return CommandHost::HandleMessage(sender, code, argument);
    }
    std::vector<int32_t> processes;
};

class FloatingToolbarsWithProcesses : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        TbxResetResources();
        InitHostBridge(PluginCallback);
        StartTestScheduler();
        file = new ToolboxResourceFile((folder / "Bars.RSR").c_str(), true);
        ASSERT_TRUE(file->IsOpen());
        std::vector<uint8_t> button = Description(5, 24, 20);
        file->AddResource(MakeFourCharCode("XBUT"), 1, nullptr, button.data(), int32_t(button.size()));
        std::vector<uint8_t> bar = BarBytes(2, 0x80, 0, 0, {{"XBUT", 1}});
        file->AddResource(MakeFourCharCode("XBAR"), 200, nullptr, bar.data(), int32_t(bar.size()));
    }
    void TearDown() override {
        ClearTestProcesses();
        DisposeHostBridge();
        ResetPluginHostState();
        GetFoundationGlobals().engineCallback = nullptr;
        ViewFixture::TearDown();
        delete file;
        TbxResetResources();
    }

    void SendFromAnotherProcess(bool ends);

    TempFolder folder;
    ToolboxResourceFile* file = nullptr;
};

// Answered: the bar's process performs the command and the sender gets its
// answer. Ended: the bar's process goes while the sender waits, which then
// stops waiting with no answer.
void FloatingToolbarsWithProcesses::SendFromAnotherProcess(bool ends) {
    {
        WindowView* home = OpenWindow(400, 300);
        auto* owner = new ProcessNotingHost(home);
        owner->Add(5, "Command");
        auto* host = new DockHostView(owner);
        ToolBarControl* bar = nullptr;
        int32_t barProcess = 0, senderProcess = 0;
        bool stop = false, sent = false, answer = !ends;
        LaunchTestProcess(
            [&] {
                barProcess = GetHostBridge()->GetCurrentProcess();
                bar = new ToolBarControl(host, nullptr, file, 200);
                bar->MakeFloating(40, 40);
                while (!stop) {
                    if (ends && bar->pendingMessage) {
                        host->EndProcess();
                        break;
                    }
                    if (!ends) bar->Idle(false);
                    YieldProcess();
                }
                // The floating window and the host's process go with the bar's process.
                bar->EndFloating();
                host->EndProcess();
            },
            "bar owner");
        ASSERT_TRUE(RunStepsUntil([&] { return bar && bar->floatingWindow; })) << ends << " " << (bar != nullptr);
        LaunchTestProcess(
            [&] {
                senderProcess = GetHostBridge()->GetCurrentProcess();
                FloatingToolbarWindow* window = bar->floatingWindow;
                answer = window->HandleMessage(window->GetSubview(1), 5, 0);
                sent = true;
            },
            "sender");
        ASSERT_TRUE(RunStepsUntil([&] { return sent; }, 5000)) << ends;
        EXPECT_NE(senderProcess, barProcess);
        EXPECT_EQ(answer, !ends) << ends;
        EXPECT_EQ(owner->processes, ends ? std::vector<int32_t>{} : std::vector<int32_t>{barProcess}) << ends;
        EXPECT_EQ(bar->pendingMessage, nullptr);
        EXPECT_EQ(bar->busyCount, 0);
        stop = true;
        ASSERT_TRUE(RunUntilAllEnded()) << ends;
        Forget(home);
        delete home;
    }
}

// Both cases in one process, one after the other: the second bar floats as
// the first did, whatever turns the scheduler gave the first host process.
TEST_F(FloatingToolbarsWithProcesses, AnotherProcessWaitsForTheAnswerOrForTheBarsProcessToEnd) {
    for (bool ends : {false, true, false}) SendFromAnotherProcess(ends);
}

}  // namespace
