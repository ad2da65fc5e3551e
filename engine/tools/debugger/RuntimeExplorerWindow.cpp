// The older explorer window: the same form as the runtime explorer's, run
// through the engine dialog class. Its tabs come from the stored tab list,
// its process page is the explorer's process list pane, a button pops up the
// other idle processes, and its breakpoint list follows the debugger's
// change notice while the window exists. Nothing in the system makes one.
#include "engine/tools/debugger/RuntimeExplorer.h"

#include "engine/forms/items/ToolListItems.h"
#include "engine/forms/model/ExternalAreas.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/tools/debugger/ExplorerGeometry.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/util/Drawing.h"
#include "engine/lang/resources/StructureResources.h"
#include "framework/foundation/HostedAreas.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <string>

// Shows the debugger's lists in one dialog form: four panes drawn into named form areas, a tab
// list, and buttons that turn into pane commands. WillOpen puts one shared area procedure on the
// areas, and InitValues makes the panes. The procedure is given no window, so it finds its pane by
// area name through a file-wide pointer that the constructor sets. Button presses arrive in
// HandleEndObject, and the debugger's change message rebuilds the breakpoint pane. A pane that
// failed to start is left null, so its users check for that.
int32_t OlderExplorerRefreshRate = 300;

namespace {

RuntimeExplorerWindow* gOlderExplorer = nullptr;

// The menu of processes and the text shown when none is chosen.
constexpr int16_t kProcessMenuId = 900;
constexpr int16_t kValueTexts = 852, kNoProcessItem = 53;
constexpr int32_t kTicksPerSecond = 60;

struct NamedCommand {
    const char* name;
    int32_t command;
};
// The numbers are commands to a pane and are not unique across panes: 12, 21 and 22 stand in both
// the break and the catch table, and the table that matched decides which pane gets them.
constexpr NamedCommand kProcessButtons[] = {{"bPause", 27}, {"bResume", 28}, {"bTrace", 29},      {"bHide", 30},
                                            {"bShow", 31},  {"bBringToFront", 32}, {"bAbort", 33}};
constexpr NamedCommand kBreakButtons[] = {{"bToggleBreak", 22}, {"bDeleteBreak", 21}, {"bDeleteAllBreak", 12}};
constexpr NamedCommand kCatchButtons[] = {
    {"bAddCatch", 23}, {"bToggleCatch", 22}, {"bDeleteCatch", 21}, {"bDeleteAllCatch", 12}};

// Object names are Pascal strings: byte 0 is the length and the characters follow. "bHide" matches
// the bytes 5, b, H, i, d, e; comparing the lengths first keeps memcmp inside both strings.
bool Named(const uint8_t* name, const char* text) {
    return name && name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

TreeListItem* OlderPaneOfArea(const uint8_t* name) {
    RuntimeExplorerWindow* w = gOlderExplorer;
    if (!w) return nullptr;
    if (Named(name, "xWatches")) return w->watches;
    if (Named(name, "xProcesses")) return w->processes;
    if (Named(name, "xBreaks")) return reinterpret_cast<TreeListItem*>(w->breakpoints);
    if (Named(name, "xCatches")) return reinterpret_cast<TreeListItem*>(w->catches);
    // "xSpies" holds no pane.
    return nullptr;
}

// Looks the pane up again for every event instead of using the pointer left in areaData, so a pane
// made after its area opened is still found.
int32_t OlderAreaProc(void** areaData, const uint8_t* name, intptr_t, AreaEventRecord* event, const Rect* area) {
    if (!event) return 0;
    TreeListItem* pane = OlderPaneOfArea(name);
    if (event->eventCode == kWindowMessageOpened) {
        if (areaData) *areaData = pane;
        return 0;
    }
    return RuntimeExplorerAreaMessage(pane, gOlderExplorer ? gOlderExplorer->explorerDialog : nullptr, event, area);
}

void ProcessNameOf(int16_t number, uint8_t* out) {
    out[0] = 0;
    // One byte more than the length, to take the length byte too: a name of 5 characters copies 6
    // bytes. The caller needs room for 256.
    if (ProcessRecord* record = GetProcessRecord(number)) std::memcpy(out, record->name, size_t(record->name[0]) + 1);
}

} // namespace

RuntimeExplorerWindow::RuntimeExplorerWindow() : EngineDialog("RuntimeInfos") {
    InitHierList(&tabList, 1, 31);
    gOlderExplorer = this;
    if (DebuggerState* state = GetDebuggerState()) state->AddToNotifyList(this);
}

RuntimeExplorerWindow::~RuntimeExplorerWindow() {
    // Leaves the notify list before anything is torn down: HandleMessage draws through
    // breakpoints, which dangles once the dialog has deleted its panes.
    if (DebuggerState* state = GetDebuggerState()) state->RemoveFromNotifyList(this);
    // The form closes while the panes still exist, since an area event during the close would
    // still reach them through gOlderExplorer.
    CloseOwnForm();
    // The panes go with their dialog.
    delete explorerDialog;
    explorerDialog = nullptr;
    DisposeHierList(&tabList);
    // A second window made meanwhile has taken the pointer over, and must keep it when this one
    // goes.
    if (gOlderExplorer == this) gOlderExplorer = nullptr;
}

void RuntimeExplorerWindow::WillOpen() {
    const int32_t procedure = RegisterHostedAreaProcedure(OlderAreaProc);
    for (const char* area : {"xWatches", "xProcesses", "xBreaks", "xCatches", "xSpies"})
        SetDialogTabControl(context, area, procedure, nullptr);
}

void RuntimeExplorerWindow::InitValues() {
    // The tabs: the stored list's labels, each with its item reference.
    Handle stored = TbxGetResource(kTabListResource, kExplorerTabList);
    std::vector<TabEntry> entries;
    // Without the stored list the entries stay empty, and the window opens with no tabs.
    if (stored) entries = ReadTabList(reinterpret_cast<const uint8_t*>(TbxDeref(stored)), TbxGetHandleSize(stored));
    HierItem tail = 0;
    for (const TabEntry& entry : entries) {
        uint8_t label[64] = {uint8_t(entry.label.size())};
        std::memcpy(label + 1, entry.label.data(), entry.label.size());
        AppendHierListItem(&tabList, label, entry.reference, 0, 0, nullptr, 1, 0, 0, &tabList.firstItem, &tail);
    }
    RebuildHierListLines(&tabList);
    tabList.selectedLine = 1;
    SetDialogNumber(context, "fTab", HierListRef(&tabList));

    explorerDialog = new ExplorerDialog(this);
    explorerDialog->window = context ? context->form.window : nullptr;
    watches = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
    processes = new ExplorerListPane(kPaneProcessList);
    breakpoints = new ExplorerListPaneA();
    catches = new ExplorerListPaneB();
    static const uint8_t kEmpty[1] = {0};
    // Gathered in one array so that a single loop can start all four. The loop variable is a
    // reference, so a failure clears the array's entry and not the member.
    TreeListItem* panes[] = {watches, processes, reinterpret_cast<TreeListItem*>(breakpoints),
                             reinterpret_cast<TreeListItem*>(catches)};
    for (TreeListItem*& pane : panes) {
        // Each pane starts with the same provisional rectangle; the form's own area comes with
        // each area event.
        Rect place{0, 0, 100, 100};
        if (pane->Init(explorerDialog, &place, true, kEmpty, nullptr, -1) < 0) {
            delete pane;
            pane = nullptr;
        }
    }
    // Copied back because a failed pane was deleted and nulled in the array alone; without this
    // the member would still point at the deleted pane.
    watches = static_cast<ExplorerListPane*>(panes[0]);
    processes = static_cast<ExplorerListPane*>(panes[1]);
    breakpoints = reinterpret_cast<ExplorerListPaneA*>(panes[2]);
    catches = reinterpret_cast<ExplorerListPaneB*>(panes[3]);
    if (breakpoints) breakpoints->Redraw(false);
    if (catches) catches->Redraw(false);
    // The process list adds a row per process at its idle time.
    if (processes) processes->Idle();
    if (watches) {
        // The rate is in seconds and the pane takes ticks: 300 * 60 = 18000.
        watches->SetRefreshInterval(OlderExplorerRefreshRate * kTicksPerSecond);
        InsertWatchBranches(watches);
    }
    ShowProcessName();
}

void RuntimeExplorerWindow::SelectProcess(int16_t number) {
    // Choosing the same process again does nothing, and zero or less is refused, so a choice once
    // made can be changed here but not undone.
    if (number <= 0 || number == chosenProcess) return;
    chosenProcess = number;
    if (watches) SetExplorerProcess(watches, number);
    ShowProcessName();
}

void RuntimeExplorerWindow::ShowProcessName() {
    uint8_t name[256] = {0};
    if (chosenProcess > 0) ProcessNameOf(chosenProcess, name);
    else TbxGetIndString(name, kValueTexts, kNoProcessItem);
    if (context) SetDialogText(context, "vProcessName", name);
}

// Process numbers count from 1 and come out ascending. ChooseProcess relies on the positions in
// this list matching its menu items.
std::vector<int16_t> RuntimeExplorerWindow::ChoosableProcesses() const {
    std::vector<int16_t> numbers;
    for (int16_t n = 1; n <= ProcessCount(); ++n)
        if (IsOtherIdleProcess(n)) numbers.push_back(n);
    return numbers;
}

void RuntimeExplorerWindow::ChooseProcess(Point where) {
    const std::vector<int16_t> numbers = ChoosableProcesses();
    if (numbers.empty()) return;
    static const uint8_t kTitle[1] = {0};
    Handle menu = TbxNewMenu(kProcessMenuId, kTitle);
    if (!menu) return;
    int16_t initial = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        uint8_t name[256];
        ProcessNameOf(numbers[i], name);
        // A process without a name still gets a row, a single space, so that menu items stay in
        // step with the numbers.
        if (name[0] == 0) name[0] = 1, name[1] = ' ';
        TbxAppendMenu(menu, name);
        // Menu items count from 1, so index 0 is item 1; initial stays 0 when the chosen process
        // is not in the list.
        if (numbers[i] == chosenProcess) initial = int16_t(i + 1);
    }
    const int32_t choice = PopUpMenuSelectLong(menu, where.v, where.h, initial, 0, 0);
    TbxDisposeMenu(menu);
    // The low word is the item, and 0 means nothing was picked. With processes 3 and 5 listed,
    // item 2 reads numbers[1] and selects 5.
    const int16_t item = int16_t(choice & 0xFFFF);
    if (item >= 1 && item <= int16_t(numbers.size())) SelectProcess(numbers[size_t(item - 1)]);
}

int32_t RuntimeExplorerWindow::HandleEndObject(int16_t, const uint8_t* name, uint8_t cancelled, uint8_t*) {
    if (cancelled || !name) return 0;
    if (Named(name, "bChooseProcess")) {
        Point where{};
        TbxGetMouse(&where);
        ChooseProcess(where);
        return 0;
    }
    for (const NamedCommand& button : kProcessButtons)
        if (Named(name, button.name)) {
            // A known button counts as handled even when its pane is missing; the command is then
            // dropped.
            if (processes) processes->HandleCommand(button.command, 0, 0);
            return 0;
        }
    for (const NamedCommand& button : kBreakButtons)
        if (Named(name, button.name)) {
            if (breakpoints) breakpoints->HandleCommand(button.command, 0, 0);
            return 0;
        }
    for (const NamedCommand& button : kCatchButtons)
        if (Named(name, button.name)) {
            if (catches) catches->HandleCommand(button.command, 0, 0);
            return 0;
        }
    return 0;
}

bool RuntimeExplorerWindow::HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    if (a != kDebuggerChangedMessage) return EngineDialog::HandleMessage(a, b, c, d);
    // The breakpoint list is rebuilt now, and drawn at once on its page.
    if (breakpoints) breakpoints->Redraw(context && GetDialogCurrentPage(context) == kExplorerBreakPage);
    // The message is consumed even with no breakpoint pane, so the base class does not see it.
    return true;
}
