// The runtime explorer's window on its engine form, made directly and run
// through the engine's callback entry as the explorer's process runs it:
// the process pop-up, the refresh rate reaching the watch outline, the
// outlines on their areas, and the buttons' states.
#include "engine/app/EngineResources.h"
#include "engine/app/InternationalTables.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/lang/ProcessEntry.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/tools/debugger/DebuggerState.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/RuntimeExplorer.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/text/TextServices.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class FormUser final : public win32::DialogResponder {
public:
    FormUser() { win32::SetDialogResponder(this); }
    ~FormUser() override { win32::SetDialogResponder(nullptr); }
    std::string AnswerEngineDialog(win32::EngineDialog* dialog) override {
        shown.push_back(dialog->name);
        if (look) look(dialog);
        return "bCancel";
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
    std::function<void(win32::EngineDialog*)> look;
    std::vector<std::string> shown;
};

class RuntimeExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetResources();
        ClockUseManual(600);
        std::ostringstream err;
        ASSERT_GT(OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err), 0) << err.str();
        Handle swaps = TbxGetResource(kByteSwapResourceType, kByteSwapResourceId);
        ASSERT_NE(swaps, 0u);
        ASSERT_EQ(ParseByteSwapDescriptions(TbxDeref(swaps), TbxGetHandleSize(swaps)), noErr);
        LoadInternationalTables();
        InitTextServices();
        InitHostBridge(PluginCallback);
        InitGraphics();
        StartTestScheduler();
        CreateWindowRegistry(10);
        // The explorer runs in process 5; 1 to 4 are the application's.
        MakeIdleTestProcesses(5);
        MakeTestProcessCurrent(5);
        CreateDebuggerObject();
        ResetRuntimeExplorer();
    }
    void TearDown() override {
        DestroyDebuggerObject();
        ReleaseCheckIcons();
        ClearTestProcesses();
        DisposeWindowRegistry();
        ShutdownGraphics();
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        TbxResetInternationalSettings();
        DisposeByteSwapDescriptions();
        ResetEngineResourceFiles();
        TbxResetResources();
        ClockUseReal();
    }
};

StringObject* NameOf(MacString255* holder, const char* text) {
    holder->SetFromAnsiText(text);
    return holder;
}

TEST_F(RuntimeExplorerTest, TheWindowListsTheApplicationsProcessesAndRefreshesAtTheRateSet) {
    FormUser user;
    RuntimeInfosWindow window(20, 80, 580, 340, 1);
    bool looked = false;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos") return;
        looked = true;
        EXPECT_EQ(gRuntimeExplorer.window, &window);
        EXPECT_EQ(gRuntimeExplorer.open, 1);
        // Neither the explorer's own process nor 2 and 3.
        EXPECT_EQ(window.processNumbers, (std::vector<int16_t>{1, 4}));
        MacString255 name;
        EXPECT_EQ(window.GetArraySize(NameOf(&name, "ar_ProcessName")), 2);
        EXPECT_EQ(window.chosenProcess, 1);
        EXPECT_EQ(dialog->numbers["vRefreshRate"], 2);
        ASSERT_NE(gRuntimeExplorer.watches, nullptr);
        ASSERT_NE(gRuntimeExplorer.breakpoints, nullptr);
        ASSERT_NE(gRuntimeExplorer.catches, nullptr);
        EXPECT_EQ(gRuntimeExplorer.watches->processNumber, 1);
        EXPECT_EQ(gRuntimeExplorer.watches->refreshInterval, 120);
        // A new rate reaches the watch outline: 5 seconds, 300 ticks.
        window.SetObjectNumber(NameOf(&name, "vRefreshRate"), 5);
        window.HandleObjectEvent("vRefreshRate");
        EXPECT_EQ(window.refreshRate, 5);
        EXPECT_EQ(gRuntimeExplorer.refreshRate, 5);
        EXPECT_EQ(gRuntimeExplorer.watches->refreshInterval, 300);
        // A second opening only brings the window forward.
        OpenRuntimeExplorer();
        EXPECT_EQ(gRuntimeExplorer.process, nullptr);
        if (WindowPtr shown = dialog->window ? TbxWindowFromReference(dialog->window) : nullptr) {
            std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
            SavePortPng(shown, std::string(QZ_SCREENSHOT_DIR) + "/runtime-explorer-watches.png");
        }
    };
    window.RunModal(0);
    EXPECT_TRUE(looked);
    EXPECT_EQ(user.shown, std::vector<std::string>{"RuntimeInfos"});
    EXPECT_EQ(gRuntimeExplorer.open, 0) << "closing forgets the panes";
    EXPECT_EQ(gRuntimeExplorer.watches, nullptr);
}

TEST_F(RuntimeExplorerTest, WithNothingStoredTheExplorerOpensAtItsDefaultPlaceOnTheFirstPage) {
    FormUser user;
    bool looked = false;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos") return;
        looked = true;
        RuntimeInfosWindow* window = gRuntimeExplorer.window;
        ASSERT_NE(window, nullptr);
        int32_t x = 0, y = 0, width = 0, height = 0;
        window->GetWindowBounds(&x, &y, &width, &height);
        EXPECT_EQ(x, 20);
        EXPECT_EQ(y, 80);
        EXPECT_EQ(width, 580);
        EXPECT_EQ(height, 340);
        EXPECT_EQ(window->GetCurrentPage(), 1);
        EXPECT_EQ(CurrentProcessRecord()->explorer, 0) << "the explorer's process is not the user's";
    };
    CurrentProcessRecord()->explorer = 1;
    RunRuntimeExplorerWindow();
    EXPECT_TRUE(looked);
    EXPECT_EQ(gRuntimeExplorer.window, nullptr);
}

TEST_F(RuntimeExplorerTest, ChoosingAProcessThatEndedTakesTheFirst) {
    FormUser user;
    RuntimeInfosWindow window(20, 80, 580, 340, 1);
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos") return;
        MacString255 name;
        window.SetObjectNumber(NameOf(&name, "ar_ProcessName"), 2);
        window.HandleObjectEvent("ar_ProcessName");
        EXPECT_EQ(window.chosenProcess, 4);
        ProcessEntryAt(4)->inUse = 0;
        window.SelectProcess(1);
        window.SetObjectNumber(NameOf(&name, "ar_ProcessName"), 2);
        window.HandleObjectEvent("ar_ProcessName");
        ProcessEntryAt(4)->inUse = 1;
        EXPECT_EQ(window.chosenProcess, 1);
        EXPECT_EQ(window.GetObjectNumber(NameOf(&name, "ar_ProcessName")), 1);
    };
    window.RunModal(0);
    ASSERT_EQ(user.shown.size(), 2u) << "the alert was shown";
}

} // namespace
