// The runtime explorer: a window on the engine form "RuntimeInfos" that runs
// in a language process of its own and keeps showing, while the
// application runs, a watch outline (page 1), the processes with buttons
// acting on the selected one (page 2), the breakpoints (page 3) and the
// catches (page 4). One explorer exists at a time; its place and page are
// kept per user in the structure's "exru" record.
//
// The outlines are engine list items owned by an ExplorerDialog made over
// the form's window; the form's areas "xWatches", "xBreaks" and "xCatches"
// hand their messages to them (see RuntimeExplorerAreaMessage).
#pragma once

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "framework/foundation/FrameworkProcesses.h"
#include "framework/views/FormDialog.h"

#include <memory>
#include <vector>

class ExplorerDialog;
class ExplorerListPane;
class ExplorerListPaneA;
class ExplorerListPaneB;
class ProcessViewerView;
class TreeListItem;
struct AreaEventRecord;

// The explorer process's recorded stack (the real one is the scheduler's
// stack factor times this, with its guard page).
constexpr int32_t kExplorerStackSize = 22000;
// The tab labels (items 1 to 4), the process name (item 8 of the process
// state list) and the alert for a chosen process that has ended.
constexpr int16_t kExplorerTabLabels = 1107;
constexpr int16_t kExplorerNameList = 205, kExplorerNameItem = 8;
constexpr int16_t kExplorerAlertList = 540, kExplorerEndedItem = 2;
// The menu bar the explorer's process installs.
constexpr int16_t kExplorerMenuBar = 18;
// The tab pictures are 519 + page.
constexpr int16_t kExplorerTabPictureBase = 519;

enum : int16_t {
    kExplorerWatchPage = 1,
    kExplorerProcessPage = 2,
    kExplorerBreakPage = 3,
    kExplorerCatchPage = 4,
};

class RuntimeInfosWindow : public FormDialog {
public:
    // A window on "RuntimeInfos" at the place given (left, top, width,
    // height in screen coordinates) showing the page; the refresh rate is 2
    // seconds.
    RuntimeInfosWindow(int16_t left, int16_t top, int16_t width, int16_t height, int16_t page);
    ~RuntimeInfosWindow() override;

    bool PrepareDialog() override;
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override;
    bool DialogOpened() override;
    void DialogClosing() override;
    void WindowClosing() override;
    void ObjectAction(StringObject* name, int16_t code) override;

    // The watch outline shows the process's data (number >= 0 and not the
    // one shown already).
    void SelectProcess(int16_t number);
    // Enables the buttons of page 2, 3 or 4 by what the panes allow (those
    // of the page shown: UpdatePageButtons).
    void UpdatePageButtons();
    void UpdateProcessButtons();
    void UpdateListButtons(bool breakpoints);
    // Handles the form's event on the named object (the event's dispatch).
    void HandleObjectEvent(const char* name);

    int32_t refreshRate = 2;
    int16_t chosenProcess = 0;
    HierList tabList{};
    int16_t processCountSeen = 0;
    // The process number of each entry of "ar_ProcessName".
    std::vector<int16_t> processNumbers;
    // The process viewer on "vZoneScript" (the form owns it).
    ProcessViewerView* processPage = nullptr;
    ExplorerDialog* explorerDialog = nullptr;
    int16_t startPage = 1;

private:
    void FillProcessPopUp();
    void AddWatchBranches();
    void SetEnabled(const char* name, bool enabled);
    int32_t Number(const char* name);
    void SetNumberOf(const char* name, int32_t value);
};

// The process viewer on a form of its own ("TRScriptEdit", titled "Process
// Viewer"): its area "vZoneScript" shows the viewer, and every event of the
// dialog redraws that area. Nothing in the system opens it.
class ProcessViewerDialog : public FormDialog {
public:
    ProcessViewerDialog();
    ~ProcessViewerDialog() override;
    bool PrepareDialog() override;
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override;
    void ObjectAction(StringObject* name, int16_t code) override;

    // The viewer on "vZoneScript" (the form owns it).
    ProcessViewerView* viewer = nullptr;
};

// The older explorer window on the same form, run through the engine
// dialog class: tabs from the stored tab list ("TAB#" 857), five areas
// ("xSpies" without a pane), the process list pane on "xProcesses", a button
// "bChooseProcess" popping up the other idle processes (menu 900) with the
// chosen one's name in "vProcessName", and the breakpoint list rebuilt on
// the debugger's change notice while the window exists. Nothing in the
// system makes one.
class RuntimeExplorerWindow : public EngineDialog {
public:
    RuntimeExplorerWindow();
    ~RuntimeExplorerWindow() override;
    void WillOpen() override;
    void InitValues() override;
    int32_t HandleEndObject(int16_t page, const uint8_t* name, uint8_t cancelled, uint8_t* endOfEntry) override;
    bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override;

    // The watch outline shows the process's data (a process other than the
    // one shown); its name goes to "vProcessName".
    void SelectProcess(int16_t number);
    void ShowProcessName();
    // The processes the pop-up offers: those that exist, are idle and are
    // neither this one nor the engine's two of its own.
    std::vector<int16_t> ChoosableProcesses() const;
    void ChooseProcess(Point where);

    HierList tabList{};
    int16_t chosenProcess = 0;
    ExplorerDialog* explorerDialog = nullptr;
    ExplorerListPane* watches = nullptr;
    ExplorerListPane* processes = nullptr;
    ExplorerListPaneA* breakpoints = nullptr;
    ExplorerListPaneB* catches = nullptr;
};
// The older window's refresh rate in seconds.
extern int32_t OlderExplorerRefreshRate;

class RuntimeExplorerProcess : public EngineProcess {
public:
    RuntimeExplorerProcess();
    // Runs the window (below) and ends.
    bool Step() override;
    void OnEnd() override;
};

// The explorer's shared state.
struct RuntimeExplorerGlobals {
    RuntimeInfosWindow* window = nullptr;
    RuntimeExplorerProcess* process = nullptr;
    ExplorerListPane* watches = nullptr;
    ExplorerListPaneA* breakpoints = nullptr;
    ExplorerListPaneB* catches = nullptr;
    int32_t refreshRate = 2;
    int16_t rememberedPage = 1;
    uint8_t open = 0;
};
extern RuntimeExplorerGlobals gRuntimeExplorer;

// The body of the explorer's process: clears its user-process flag,
// installs menu bar 18, opens the window where "exru" says (the default
// place when missing) and runs it until it closes.
void RunRuntimeExplorerWindow();
// The watch outline's top-level lines, each after the previous one.
void InsertWatchBranches(ExplorerListPane* pane);
// The messages of a pane's area, answered as the form expects (20: 101;
// keys and clicks: 301), handed to the pane and its dialog.
int32_t RuntimeExplorerAreaMessage(TreeListItem* pane, ExplorerDialog* dialog, AreaEventRecord* event,
                                   const Rect* area);
