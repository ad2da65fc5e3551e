// The runtime explorer's window on its engine form, made directly and run
// through the engine's callback entry as the explorer's process runs it:
// the process pop-up, the refresh rate reaching the watch outline, the
// outlines on their areas, and the buttons' states.
#include "engine/services/EngineMenus.h"
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/items/ItemKinds.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessEntry.h"
#include "platform/toolbox/Events.h"
#include "platform/screen/EventQueue.h"
#include "engine/db/Structure.h"
#include "engine/db/Users.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/ExplorerGeometry.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/tools/debugger/ProcessViewer.h"
#include "engine/tools/debugger/ProcessViewerView.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/RuntimeExplorer.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/TextServices.h"
#include "engine/web/WebServer.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HostBridge.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/screen/Png.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
    int32_t ChooseListItem(int32_t, const std::vector<std::string>& lines, int32_t) override {
        offered = lines;
        return listAnswer;
    }
    std::function<void(win32::EngineDialog*)> look;
    std::vector<std::string> shown;
    std::vector<std::string> offered;
    int32_t listAnswer = 0;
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
        // Loading replaces the text tables every test shares: given back at the end.
        savedTextTables = GetTextTables();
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
        // The structure's resource file keeps the explorer's place and page.
        folder = std::filesystem::temp_directory_path() /
                 ("qz_explorer_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        TbxPathToFSSpec((folder / "Base.QZB").string().c_str(), &location);
        TbxCreateResFile((folder / "Base.RSR").string().c_str());
        StructureFileLocation = &location;
    }
    void TearDown() override {
        StructureFileLocation = nullptr;
        std::filesystem::remove_all(folder);
        DestroyDebuggerObject();
        ReleaseCheckIcons();
        ClearTestProcesses();
        DisposeWindowRegistry();
        ShutdownGraphics();
        DisposeHostBridge();
        GetFoundationGlobals().engineCallback = nullptr;
        TbxResetInternationalSettings();
        GetTextTables() = savedTextTables;
        DisposeByteSwapDescriptions();
        ResetEngineResourceFiles();
        TbxResetResources();
        ClockUseReal();
    }
    std::filesystem::path folder;
    FSSpec location{};
    TextTables savedTextTables{};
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
        // The top-level branches in order: variables, tables, semaphores,
        // sets, selections, system and memory.
        ExplorerListPane* watches = gRuntimeExplorer.watches;
        std::vector<int32_t> kinds;
        for (int32_t line = ListObjectGetRelatedItem(watches->listObject, -1, kRelFirstChild); line != -1;
             line = ListObjectGetRelatedItem(watches->listObject, line, kRelNextSibling)) {
            bool made = false;
            ExplorerNode* node = watches->NodeOfLine(line, &made);
            kinds.push_back(node && node->nodeType == 1 ? static_cast<ExplorerBranchNode*>(node)->branchKind : -1);
            if (made) delete node;
        }
        EXPECT_EQ(kinds, (std::vector<int32_t>{2, 7, 8, 9, 11, 12, 14}));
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

// While the web server runs, its process is not offered either.
TEST_F(RuntimeExplorerTest, ThePopUpLeavesOutTheWebServersProcessWhileItRuns) {
    FormUser user;
    const int16_t savedServer = GetWebServerState().serverProcess;
    GetWebServerState().serverProcess = 4;
    RuntimeInfosWindow window(20, 80, 580, 340, 1);
    std::vector<int16_t> offered;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name == "RuntimeInfos") offered = window.processNumbers;
    };
    window.RunModal(0);
    GetWebServerState().serverProcess = savedServer;
    EXPECT_EQ(offered, std::vector<int16_t>{1});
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

// The pages as a user turns them: the processes with their detail lines open
// and graphs drawn, the breakpoints and the catches; closed on page 3, the
// explorer opens again on page 3 at the same place.
TEST_F(RuntimeExplorerTest, ThePagesShowTheirListsAndTheExplorerOpensAgainWhereItClosed) {
    FormUser user;
    ProcessRecord* own = CurrentProcessRecord();
    GetDebuggerState()->AddCommandCatch(41);
    GetDebuggerState()->AddCommandCatch(88);
    int asks = 0;
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    auto save = [](win32::EngineDialog* dialog, const char* name) {
        if (WindowPtr shown = dialog->window ? TbxWindowFromReference(dialog->window) : nullptr)
            SavePortPng(shown, std::string(QZ_SCREENSHOT_DIR) + "/" + name);
    };
    user.look = [&](win32::EngineDialog* dialog) {
        RuntimeInfosWindow* window = gRuntimeExplorer.window;
        if (dialog->name != "RuntimeInfos" || !window) return;
        switch (++asks) {
        case 1: {
            // A minute of history for the application's processes, every
            // detail line open.
            ASSERT_NE(window->processPage, nullptr);
            ProcessViewerModel& viewer = window->processPage->model;
            viewer.SetSpeed(2);
            for (uint32_t second = 0; second < 90; ++second) {
                for (int16_t n = 1; n <= 4; ++n)
                    ProcessEntryAt(n)->totalRunTime += (second * 7 + uint32_t(n) * 11) % (15 * uint32_t(n));
                ClockAdvanceTicks(61);
                viewer.Refresh(TbxTickCount());
            }
            ASSERT_GE(viewer.Samples(1).index, 90);
            viewer.SetExpanded(1, true, true);
            window->processPage->RowsChanged();
            window->GotoPage(kExplorerProcessPage);
            dialog->runOnEvents = true;
            break;
        }
        case 2: {
            EXPECT_EQ(window->GetCurrentPage(), kExplorerProcessPage);
            save(dialog, "runtime-explorer-processes.png");
            // Process 1 is selected: never paused, hidden or aborted, but
            // brought to the front.
            auto enabled = [dialog](const char* name) {
                auto it = dialog->enabled.find(name);
                return it == dialog->enabled.end() || it->second;
            };
            EXPECT_EQ(window->processPage->model.SelectedProcess(), 1);
            for (const char* refused : {"bPause", "bHide", "bAbort"}) EXPECT_FALSE(enabled(refused)) << refused;
            EXPECT_TRUE(enabled("bBringToFront"));
            // The tab turns to the catches, whose buttons follow their list.
            window->GotoPage(kExplorerCatchPage);
            window->HandleObjectEvent("fTab");
            dialog->runOnEvents = true;
            break;
        }
        case 3: {
            save(dialog, "runtime-explorer-catches.png");
            // The first page's process pop-up is gone where this page
            // draws nothing: the window's background there.
            Surface shown;
            ASSERT_TRUE(LoadSurfacePng(std::string(QZ_SCREENSHOT_DIR) + "/runtime-explorer-catches.png", shown));
            ASSERT_GT(shown.width, 560);
            EXPECT_EQ(shown.Row(45)[200], shown.Row(45)[560]);
            // No catch is current: only adding is offered.
            EXPECT_TRUE(dialog->enabled.count("bToggleCatch") && !dialog->enabled["bToggleCatch"]);
            EXPECT_TRUE(dialog->enabled.count("bDeleteCatch") && !dialog->enabled["bDeleteCatch"]);
            EXPECT_TRUE(!dialog->enabled.count("bAddCatch") || dialog->enabled["bAddCatch"]);
            EXPECT_EQ(gRuntimeExplorer.rememberedPage, kExplorerCatchPage);
            // A click on the first catch selects it, whatever its time (here
            // one whose low bits would read as the control key, were the
            // time taken for modifiers); the list reports to its window,
            // whose buttons follow it.
            ASSERT_NE(gRuntimeExplorer.catches, nullptr);
            ClockAdvanceTicks((0x1000 - (TbxTickCount() & 0xFFFF)) & 0xFFFF);
            WindowPtr shownWindow = TbxWindowFromReference(dialog->window);
            const Rect content = reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches)->ContentRect();
            Point where{int16_t(content.top + 8), int16_t(content.left + 60)};
            GrafPtr saved;
            TbxGetPort(&saved);
            TbxSetPort(shownWindow);
            TbxLocalToGlobal(&where);
            TbxSetPort(saved);
            EventQueueSetMouse(where);
            EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), where, 0});
            EventQueuePost(ToolboxEvent{kMouseUp, 0, TbxTickCount(), where, kButtonUp});
            dialog->runOnEvents = true;
            break;
        }
        case 4: {
            EXPECT_EQ(reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches)->QueryListItem0(), 0);
            for (const char* name : {"bToggleCatch", "bDeleteCatch", "bDeleteAllCatch"})
                EXPECT_TRUE(!dialog->enabled.count(name) || dialog->enabled[name]) << name;
            // The down arrow, as the keyboard sends it, moves the selection
            // to the next catch.
            EventQueuePost(ToolboxEvent{kKeyDown, uint32_t(0x7D) << 8 | 31, TbxTickCount(), {}, 0});
            dialog->runOnEvents = true;
            break;
        }
        case 5: {
            EXPECT_EQ(reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches)->QueryListItem0(), 1);
            window->GotoPage(kExplorerBreakPage);
            window->HandleObjectEvent("fTab");
            dialog->runOnEvents = true;
            break;
        }
        case 6:
            save(dialog, "runtime-explorer-breakpoints.png");
            // No breakpoint: nothing to toggle or delete.
            for (const char* name : {"bToggleBreak", "bDeleteBreak", "bDeleteAllBreak"})
                EXPECT_TRUE(dialog->enabled.count(name) && !dialog->enabled[name]) << name;
            break;
        default: break;
        }
    };
    own->explorer = 1;
    RunRuntimeExplorerWindow();
    EXPECT_EQ(asks, 6);
    ExplorerGeometry stored = LoadExplorerGeometry();
    EXPECT_EQ(stored.page, kExplorerBreakPage);
    EXPECT_EQ(stored.rect.top, 80);
    EXPECT_EQ(stored.rect.left, 20);
    EXPECT_EQ(stored.rect.bottom, 420);
    EXPECT_EQ(stored.rect.right, 600);

    // Opened again: the page it closed on, at the same place.
    bool looked = false;
    user.look = [&](win32::EngineDialog* dialog) {
        RuntimeInfosWindow* window = gRuntimeExplorer.window;
        if (dialog->name != "RuntimeInfos" || !window) return;
        looked = true;
        EXPECT_EQ(window->GetCurrentPage(), kExplorerBreakPage);
        int32_t x = 0, y = 0, width = 0, height = 0;
        window->GetWindowBounds(&x, &y, &width, &height);
        EXPECT_EQ(x, 20);
        EXPECT_EQ(y, 80);
        EXPECT_EQ(width, 580);
        EXPECT_EQ(height, 340);
    };
    RunRuntimeExplorerWindow();
    EXPECT_TRUE(looked);
}

// The process viewer's own dialog, made directly (nothing in the system
// opens it): titled "Process Viewer", the viewer a view of its own on the
// area, its lines and open detail lines drawn.
TEST_F(RuntimeExplorerTest, TheProcessViewerDialogShowsTheViewerOnItsArea) {
    FormUser user;
    ProcessViewerDialog dialog;
    EXPECT_EQ(dialog.viewer, nullptr) << "made with its area";
    int looks = 0;
    user.look = [&](win32::EngineDialog* shown) {
        if (shown->name != "TRScriptEdit") return;
        ASSERT_NE(dialog.viewer, nullptr);
        ProcessViewerView& view = *dialog.viewer;
        WindowPtr window = shown->window ? TbxWindowFromReference(shown->window) : nullptr;
        ASSERT_NE(window, nullptr);
        if (++looks == 1) {
            EXPECT_EQ(view.model.ProcessesShown(), 5);
            ASSERT_EQ(view.graphs.size(), 5u);
            // A minute of use, every detail line open.
            view.model.SetSpeed(2);
            view.model.lastRefresh = TbxTickCount();
            const int32_t offsetBefore = view.graphs[0]->scrollOffset;
            for (uint32_t second = 0; second < 60; ++second) {
                for (int16_t n = 1; n <= 4; ++n)
                    ProcessEntryAt(n)->totalRunTime += (second * 5 + uint32_t(n) * 9) % 40;
                ClockAdvanceTicks(61);
                view.Idle(false);
            }
            EXPECT_EQ(view.graphs[0]->scrollOffset - offsetBefore, 60) << "the grid moved a step a second";
            view.model.SetExpanded(1, true, true);
            view.RowsChanged();
            EXPECT_TRUE(view.graphs[0]->IsVisible());
            EXPECT_EQ(view.graphs[0]->locationV, kProcessLineHeight);
            EXPECT_EQ(view.gauges[1]->locationV, 2 * kProcessLineHeight + kOpenDetailHeight);
            // Resting on a graph: after the help-tip delay its tip names the
            // state there; ten delays later it goes.
            CpuGraphView* graph = view.graphs[0];
            const int32_t newest = graph->width - 9;
            const std::string state = ProcessStateName(graph->StateAt(newest), false);
            EventRecord rest(newest, 20, TbxTickCount(), true, false, false, false, false, 0, 0);
            graph->MouseEntered(&rest);
            graph->Idle(false);
            EXPECT_EQ(graph->tipState, CpuPane::kTipArmed);
            ClockAdvanceTicks(31);
            graph->Idle(false);
            EXPECT_EQ(graph->tipState, CpuPane::kTipShown);
            EXPECT_EQ(graph->shownTip, state);
            ClockAdvanceTicks(300);
            graph->Idle(false);
            EXPECT_EQ(graph->tipState, CpuPane::kTipSpent);
            // The tracker's label names the state under the pointer; left
            // of the history there is none.
            ProcessStateTracker tracker(graph, rest);
            tracker.Follow(newest, 20);
            EXPECT_EQ(tracker.label, state);
            tracker.Follow(0, 20);
            EXPECT_TRUE(tracker.label.empty());
            // A click on the second process's mark closes its detail line
            // and the buttons' owner hears of it.
            int changes = 0;
            view.onRowsChanged = [&] { ++changes; };
            const int32_t secondLine = kProcessLineHeight + kOpenDetailHeight;
            EventRecord mark(6, secondLine + 8, TbxTickCount(), false, false, false, false, false, 1, 0);
            EXPECT_TRUE(view.table->rows->HandleMouseDown(&mark));
            EXPECT_EQ(view.model.RowHeight(4), 0);
            EXPECT_FALSE(view.graphs[1]->IsVisible());
            EXPECT_EQ(view.graphs[2]->locationV, 3 * kProcessLineHeight + kOpenDetailHeight);
            EventRecord select(200, secondLine + 8, TbxTickCount(), false, false, false, false, false, 1, 0);
            EXPECT_TRUE(view.table->rows->HandleMouseDown(&select));
            EXPECT_EQ(view.model.SelectedProcess(), 2);
            EXPECT_EQ(changes, 2);
            // With the control key (the toolbox's command key) held, a click
            // on a mark, as the form's area hands it over (the place in the
            // window, no modifiers), closes every line; without it, the
            // same click opens only its own.
            auto press = [&](int32_t h, int32_t v) {
                for (Pane* p = view.table->rows; p && p != &view; p = p->superview) {
                    h += p->locationH;
                    v += p->locationV;
                }
                for (int16_t code : {int16_t(1), int16_t(2)}) {
                    AreaEventRecord click{};
                    click.eventCode = code;
                    click.secondValue = int32_t(TbxTickCount());
                    click.mouseH = int16_t(view.x + h);
                    click.mouseV = int16_t(view.y + v);
                    view.HandleAreaEvent(&click);
                }
            };
            EventQueueSetKey(0x11, true);
            press(6, 8);
            EventQueueSetKey(0x11, false);
            for (int32_t n = 1; n <= view.model.ProcessesShown(); ++n) EXPECT_EQ(view.model.RowHeight(2 * n), 0) << n;
            press(6, 8);
            EXPECT_EQ(view.model.RowHeight(2), kOpenDetailHeight);
            for (int32_t n = 2; n <= view.model.ProcessesShown(); ++n) EXPECT_EQ(view.model.RowHeight(2 * n), 0) << n;
            view.model.SetExpanded(1, true, true);
            view.RowsChanged();
            view.onRowsChanged = nullptr;
            uint8_t title[256] = {0};
            TbxGetWTitle(window, title);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Process Viewer");
            // The window draws what changed before the next look.
            GrafPtr saved;
            TbxGetPort(&saved);
            TbxSetPort(window);
            TbxInvalRect(&window->portRect);
            TbxSetPort(saved);
            shown->runOnEvents = true;
            return;
        }
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        const std::string path = std::string(QZ_SCREENSHOT_DIR) + "/process-viewer-dialog.png";
        ASSERT_TRUE(SavePortPng(window, path));
        // The first open detail line's graph: its dim green grid.
        Surface pixels;
        ASSERT_TRUE(LoadSurfacePng(path, pixels));
        int greens = 0;
        const int32_t row = 8 + kProcessLineHeight + 20;
        for (int32_t x = 60; x < 400; ++x) {
            const uint32_t p = pixels.Row(row)[x];
            if (((p >> 8) & 0xFF) > 60 && ((p >> 16) & 0xFF) < 40) ++greens;
        }
        EXPECT_GT(greens, 10) << "the grid is drawn";
    };
    dialog.RunModal(0);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(dialog.viewer, nullptr) << "gone with its area";
}

// A modal run gives its hosted areas their idle time each time it would
// wait, and a time-out set on the dialog hands control back to the run's
// caller without ending the dialog.
int32_t gAreaIdles = 0;
int32_t CountingAreaProc(void**, const uint8_t*, intptr_t, AreaEventRecord* event, const Rect*) {
    if (event && event->eventCode == 0) ++gAreaIdles;
    return 0;
}

class IdleCountingDialog final : public FormDialog {
public:
    IdleCountingDialog() : FormDialog(nullptr, "TRScriptEdit") {}
    bool PrepareDialog() override {
        MacString255 zone;
        SetObjectCallback(NameOf(&zone, "vZoneScript"), CountingAreaProc, 0);
        return true;
    }
};

TEST_F(RuntimeExplorerTest, AWaitingDialogIdlesItsHostedAreasAndItsTimeOutReturnsToTheCaller) {
    FormUser user;
    gAreaIdles = 0;
    int asks = 0;
    std::vector<int32_t> idlesAtAsk;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "TRScriptEdit") return;
        idlesAtAsk.push_back(gAreaIdles);
        if (++asks < 4) dialog->runOnEvents = true;
    };
    {
        IdleCountingDialog dialog;
        dialog.RunModal(0);
    }
    EXPECT_EQ(idlesAtAsk, (std::vector<int32_t>{1, 2, 3, 4})) << "one idle before each wait";

    // The engine's own run of the form, with a time-out of 30 ticks: while
    // less time passed it waits; once it passed the run returns, not ended.
    DialogContext* dialog = OpenDialogForm("TRScriptEdit", nullptr, 1, 5, 0, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    SetDialogTimeout(dialog, 30, 0);
    asks = 0;
    user.look = [&](win32::EngineDialog* shown) {
        if (shown->name != "TRScriptEdit") return;
        ++asks;
        ClockAdvanceTicks(asks == 1 ? 10 : 25);
        shown->runOnEvents = true;
    };
    uint8_t ending[32] = {0};
    uint8_t cancelled = 1;
    EXPECT_EQ(RunDialogModal(dialog, ending, &cancelled), 0);
    EXPECT_EQ(asks, 2) << "asked until 35 ticks passed";
    EXPECT_EQ(ending[0], 0);
    EXPECT_EQ(cancelled, 0);
    // The time-out starts again: the next run waits its 30 ticks anew.
    asks = 0;
    EXPECT_EQ(RunDialogModal(dialog, ending, &cancelled), 0);
    EXPECT_EQ(asks, 2);
    // Cleared, the run goes on until the user ends it.
    SetDialogTimeout(dialog, 0, 0);
    asks = 0;
    user.look = [&](win32::EngineDialog* shown) {
        if (shown->name != "TRScriptEdit") return;
        ClockAdvanceTicks(100);
        if (++asks < 3) shown->runOnEvents = true;
    };
    EXPECT_EQ(RunDialogModal(dialog, ending, &cancelled), 1);
    EXPECT_EQ(asks, 3);
    EXPECT_EQ(cancelled, 1);
    CloseDialogForm(dialog);
}

// The explorer in its own process, another process running a long loop:
// each time the explorer's window waits, the other process runs on, and
// the watch outline refreshes once its interval passed.
TEST_F(RuntimeExplorerTest, TheWatchOutlineKeepsRefreshingWhileAnotherProcessRunsALongLoop) {
    FormUser user;
    int64_t loops = 0;
    bool stop = false;
    LaunchTestProcess([&] {
        while (!stop) {
            ++loops;
            YieldProcess();
        }
    }, "worker");
    std::vector<uint32_t> refreshes;
    std::vector<int64_t> progress;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos" || !gRuntimeExplorer.watches) return;
        refreshes.push_back(gRuntimeExplorer.watches->lastRefresh);
        progress.push_back(loops);
        // Two seconds pass while the person looks; after four looks they
        // close the window.
        if (refreshes.size() < 4) {
            ClockAdvanceTicks(121);
            dialog->runOnEvents = true;
        }
    };
    OpenRuntimeExplorer();
    EXPECT_TRUE(RunStepsUntil(
        [&] {
            ClockAdvanceTicks(1);
            return refreshes.size() >= 4 && gRuntimeExplorer.process == nullptr;
        },
        5000));
    stop = true;
    RunStepsUntil([&] { return false; }, 20);
    ASSERT_EQ(refreshes.size(), 4u);
    for (size_t i = 1; i < refreshes.size(); ++i) {
        EXPECT_GT(refreshes[i], refreshes[i - 1]) << "refreshed before look " << i;
        EXPECT_GT(progress[i], progress[i - 1]) << "the loop ran on before look " << i;
    }
}

// The explorer's process installs its menu bar: File and Edit.
TEST_F(RuntimeExplorerTest, TheExplorersProcessInstallsItsMenuBar) {
    BuildEngineMenuBars();
    ASSERT_NE(EngineMenuBarList(kExplorerMenuBar), 0u);
    FormUser user;
    bool looked = false;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos") return;
        looked = true;
        EXPECT_NE(TbxGetMenuHandle(2), 0u) << "File";
        EXPECT_NE(TbxGetMenuHandle(262), 0u) << "Edit";
    };
    RunRuntimeExplorerWindow();
    EXPECT_TRUE(looked);
    ReleaseEngineMenus();
}

// The older window, made directly (nothing in the system makes one): its
// tabs from the stored list, the process list on its page, the processes
// its pop-up offers, the chosen process's name, and the breakpoint list
// rebuilt on the debugger's change notice while it exists.
TEST_F(RuntimeExplorerTest, TheOlderWindowTakesItsTabsFromTheStoredListAndFollowsTheDebugger) {
    FormUser user;
    ProcessEntryAt(3)->paused = 1;
    bool looked = false;
    {
        RuntimeExplorerWindow window;
        EXPECT_EQ(std::count(GetDebuggerState()->notifyList.begin(), GetDebuggerState()->notifyList.end(),
                             static_cast<EventResponder*>(&window)),
                  1);
        user.look = [&](win32::EngineDialog* dialog) {
            if (dialog->name != "RuntimeInfos") return;
            looked = true;
            EXPECT_EQ(window.tabList.lineCount, 4) << "the four tabs of the stored list";
            ASSERT_NE(window.watches, nullptr);
            ASSERT_NE(window.processes, nullptr);
            EXPECT_EQ(window.watches->refreshInterval, 300 * 60);
            EXPECT_EQ(window.processes->QueryListItem0(), -1);
            EXPECT_EQ(dialog->texts["vProcessName"], "No process chosen");
            // Neither its own process (5), nor a paused one, nor the
            // engine's own.
            EXPECT_EQ(window.ChoosableProcesses(), (std::vector<int16_t>{1, 2, 4}));
            window.SelectProcess(4);
            EXPECT_EQ(window.watches->processNumber, 4);
            // The pop-up offers the three; the first chosen shows its data.
            user.listAnswer = 1;
            window.ChooseProcess(Point{100, 100});
            EXPECT_EQ(user.offered.size(), 3u);
            EXPECT_EQ(window.chosenProcess, 1);
            EXPECT_EQ(window.watches->processNumber, 1);
            window.SelectProcess(4);
            // A breakpoint set elsewhere shows once the debugger says so.
            // (Code run for a plug-in: it needs no method of the structure.)
            Handle code = TbxNewHandleClear(16);
            CallChainMethodRef reference(6, code);
            const int32_t id = GetDebuggerState()->AddBreakpoint(&reference, 3, false);
            ASSERT_GT(id, 0);
            ASSERT_NE(window.breakpoints, nullptr);
            EXPECT_EQ(window.breakpoints->RowOfId(id), -1);
            GetDebuggerState()->Notify();
            EXPECT_NE(window.breakpoints->RowOfId(id), -1);
            GetDebuggerState()->ClearBreakpoints();
            TbxDisposeHandle(code);
        };
        window.OpenAndRun();
        EXPECT_EQ(window.chosenProcess, 4);
    }
    ProcessEntryAt(3)->paused = 0;
    EXPECT_TRUE(looked);
    EXPECT_TRUE(GetDebuggerState()->notifyList.empty()) << "gone from the notify list with the window";
}

// The key chord, queued as a person types it and delivered by the
// scheduler: without the design right nothing opens; with it the explorer
// runs its window in a process of its own, with its stack, and that process
// ends when the window closes.
TEST_F(RuntimeExplorerTest, TheKeyChordOpensTheExplorerInAProcessOfItsOwnForADesigner) {
    Handle properties = TbxNewHandleClear(80);
    gStructure.properties = properties;
    DesignToolsForDesignerOnly = 1;
    ToolboxEvent chord{};
    chord.kind = kKeyDown;
    chord.message = uint32_t(101) << 8 | 'e';
    chord.modifiers = kCommandKey | kShiftKey;
    FormUser user;
    int16_t ranIn = 0;
    int32_t stack = 0;
    user.look = [&](win32::EngineDialog* dialog) {
        if (dialog->name != "RuntimeInfos") return;
        ranIn = GetCurrentProcessNumber();
        if (ProcessEntry* entry = ProcessEntryAt(ranIn)) stack = entry->stackSize;
        // A second chord while it is open only brings it forward.
        RuntimeExplorerProcess* process = gRuntimeExplorer.process;
        OpenRuntimeExplorer();
        EXPECT_EQ(gRuntimeExplorer.process, process);
    };

    // A user without all rights.
    CurrentUser = 2;
    const uint8_t allRights = AllRightsFlag;
    AllRightsFlag = 0;
    ASSERT_FALSE(CanUseDesignTools());
    EventQueuePost(chord);
    RunStepsUntil([] { return EventQueueCount() == 0; }, 50);
    RunStepsUntil([] { return false; }, 20);
    EXPECT_EQ(gRuntimeExplorer.process, nullptr) << "no design right, no explorer";
    EXPECT_TRUE(user.shown.empty());

    // The designer.
    CurrentUser = 1;
    ASSERT_TRUE(CanUseDesignTools());
    EventQueuePost(chord);
    // The clock moves as the steps run: processes that wait a tick go on.
    EXPECT_TRUE(RunStepsUntil(
        [&] {
            ClockAdvanceTicks(1);
            return ranIn != 0 && gRuntimeExplorer.process == nullptr;
        },
        5000))
        << "the explorer's window ran and its process ended";
    EXPECT_GT(ranIn, 5) << "in a process of its own, not the application's";
    // Its recorded stack holds at least what it asks for (the real one is
    // the stack factor times the recorded size).
    EXPECT_GE(stack, kExplorerStackSize);
    EXPECT_EQ(gRuntimeExplorer.window, nullptr);
    EXPECT_EQ(user.shown, std::vector<std::string>{"RuntimeInfos"});

    CurrentUser = 0;
    AllRightsFlag = allRights;
    DesignToolsForDesignerOnly = 0;
    gStructure.properties = 0;
    TbxDisposeHandle(properties);
}

} // namespace
