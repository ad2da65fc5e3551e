/*
 * Runs the runtime explorer's window inside a process of its own and keeps its outlines, buttons
 * and pop-up in step with the engine. OpenRuntimeExplorer starts the process, whose single Step
 * runs the window modally until it closes. PrepareDialog hooks up the areas, CreateAreaPane
 * supplies the process page and DialogOpened builds the three outlines. Area messages travel
 * through PaneAreaProc and RuntimeExplorerAreaMessage to a pane, form events through ObjectAction
 * to HandleObjectEvent. The area procedure is given no window, so both paths meet in
 * gRuntimeExplorer, whose pane pointers are null until DialogOpened and again after DialogClosing.
 */
#include "engine/tools/debugger/RuntimeExplorer.h"

#include "engine/services/MenuBars.h"
#include "engine/forms/items/ToolListItems.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "engine/tools/debugger/Explorer.h"
#include "engine/tools/debugger/ExplorerGeometry.h"
#include "engine/tools/debugger/ExplorerListPane.h"
#include "engine/tools/debugger/ExplorerNodes.h"
#include "engine/tools/debugger/ProcessViewer.h"
#include "engine/tools/debugger/ProcessViewerView.h"
#include "engine/util/Drawing.h"
#include "engine/web/WebServer.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostedAreas.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/StringObject.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

// Nothing is owned through these pointers: the window lives on the stack of
// RunRuntimeExplorerWindow and the process is deleted when done. Whoever ends one of these objects
// has to null its pointer here.
RuntimeExplorerGlobals gRuntimeExplorer;

namespace {

// Refresh rates are kept in seconds while the watch pane takes its interval in ticks: the default
// rate of 2 becomes 120.
constexpr int32_t kTicksPerSecond = 60;
// The area message asking which pane the area holds.
constexpr int16_t kAreaAsksPane = 16;
// The explorer's process buttons and the actions they ask of the process page.
struct ProcessButton {
    const char* name;
    int32_t action;
};
// The action numbers serve twice, for CommandAllowed when the buttons are enabled and for
// PerformCommand on a click. A button added here also has to be named in ObjectAction's kObjects,
// or its event arrives under an empty name.
constexpr ProcessButton kProcessButtons[] = {{"bPause", 27}, {"bResume", 28}, {"bTrace", 29},       {"bHide", 30},
                                             {"bShow", 31},  {"bBringToFront", 32}, {"bAbort", 33}};
struct ListButton {
    const char* name;
    int32_t command;
};
// The break and catch tables share command numbers (22, 21, 12) without conflict, because each
// table's commands go to its own pane.
constexpr ListButton kBreakButtons[] = {{"bToggleBreak", 22}, {"bDeleteBreak", 21}, {"bDeleteAllBreak", 12}};
constexpr ListButton kCatchButtons[] = {
    {"bAddCatch", 23}, {"bToggleCatch", 22}, {"bDeleteCatch", 21}, {"bDeleteAllCatch", 12}};
// The watch outline's top-level branches.
constexpr int32_t kVariablesBranch = 2, kMemoryBranch = 14;
// The order here is the order of the lines in the outline, since each branch is inserted after the
// one before it. Every kind listed must produce an ExplorerBranchNode, which InsertWatchBranches
// casts to.
constexpr int32_t kWatchBranches[] = {kVariablesBranch, 7, 8, 9, 11, 12, kMemoryBranch};

// An object's name as the form dialog takes it.
class Name {
public:
    explicit Name(const char* text) { value.SetFromAnsiText(text); }
    // Taking the address of a Name yields the string inside, so &n can be passed where a
    // StringObject* is wanted. The pointer is good for as long as the Name lives, hence the named
    // locals at the calls.
    StringObject* operator&() { return &value; }

private:
    MacString255 value;
};

// A number without an entry counts as empty, just as an entry no longer in use does.
bool ProcessSlotEmpty(int16_t number) {
    ProcessEntry* entry = ProcessEntryAt(number);
    return !entry || !entry->inUse;
}

// Whether the pop-up leaves the process out: the explorer's own, 2, 3 and
// the web server's while it runs.
bool HiddenFromPopUp(int16_t number, int16_t own) {
    if (number == own || number == 2 || number == 3) return true;
    const int16_t server = GetWebServerState().serverProcess;
    // A server number of 0 or less stands for no running server and hides nothing.
    return server > 0 && number == server;
}

// Copies a length-prefixed name, so a name of 5 characters takes 6 bytes; the callers pass 256,
// enough for the longest. Without a record the result is the empty name, not a failure, and the
// process still gets its pop-up line.
void ProcessName(int16_t number, uint8_t* out) {
    out[0] = 0;
    if (ProcessRecord* record = GetProcessRecord(number)) std::memcpy(out, record->name, size_t(record->name[0]) + 1);
}

// Compares a length-prefixed name with C strings, length first and then the bytes, so case counts.
// A null or unknown name gives no pane.
TreeListItem* PaneOfArea(const uint8_t* name) {
    auto is = [name](const char* text) {
        return name && name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
    };
    if (is("xWatches")) return gRuntimeExplorer.watches;
    if (is("xBreaks")) return reinterpret_cast<TreeListItem*>(gRuntimeExplorer.breakpoints);
    if (is("xCatches")) return reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches);
    return nullptr;
}

// The procedure of the three pane areas: message 16 names the pane, every
// other goes to the common handler.
int32_t PaneAreaProc(void** areaData, const uint8_t* name, intptr_t, AreaEventRecord* event, const Rect* area) {
    // The pane is looked up again for each message rather than remembered, so that messages coming
    // before the panes exist or after they are deleted find null.
    TreeListItem* pane = PaneOfArea(name);
    if (!event) return 0;
    if (event->eventCode == kAreaAsksPane) {
        if (areaData) *areaData = pane;
        return 0;
    }
    RuntimeInfosWindow* window = gRuntimeExplorer.window;
    const int16_t code = event->eventCode;
    const int32_t answer = RuntimeExplorerAreaMessage(pane, window ? window->explorerDialog : nullptr, event, area);
    // A click, a key or a command may have changed the list's current line:
    // the pane reports to its window, whose buttons follow it.
    const bool acted = (code >= kWindowMessageMouseDown && code <= kWindowMessageAutoKey) || (code >= 30 && code <= 35);
    if (window && pane && acted) window->UpdatePageButtons();
    return answer;
}

} // namespace

int32_t RuntimeExplorerAreaMessage(TreeListItem* pane, ExplorerDialog* dialog, AreaEventRecord* event,
                                   const Rect* area) {
    int32_t answer = 0;
    const int16_t code = event->eventCode;
    // Answered before the pane is looked at: an area whose pane is not there still asks for its
    // events.
    if (code == kWindowMessageAskEvents) {
        answer = kWindowWantsEvents;
    } else if (pane) {
        // The pane is moved to the area's present rectangle before the message is handled, so
        // clicks and drawing use the right place. The bounds given at Init are a placeholder.
        if (area) pane->SetBounds(area, false);
        Point point{event->mouseV, event->mouseH};
        // The area's record carries a click's time and a key's message, not
        // the modifiers: they are read as the keyboard stands.
        const uint16_t modifiers = TbxCurrentModifiers();
        switch (code) {
        // Idle time: a pane whose interval passed refreshes its rows (the
        // watch outline keeps up while other processes run).
        case kWindowMessageIdle: pane->Idle(); break;
        case kWindowMessageMouseDown:
        case kWindowMessageMouseUp: pane->TrackClick(&point, modifiers, code == kWindowMessageMouseUp); break;
        case kWindowMessageKeyDown:
        case kWindowMessageAutoKey: {
            // The low byte of a key message is the character; the bits above it are dropped.
            const int16_t character = int16_t(event->firstValue & 0xFF);
            // Zero means that no editing command was recognised. The key then goes to HandleKey
            // with its modifiers, even when the command key is down.
            int32_t command = 0;
            if (modifiers & kCommandKey) {
                switch (character) {
                case 'C':
                case 'c': command = -3; break;
                case 'V':
                case 'v': command = -4; break;
                case 'X':
                case 'x': command = -2; break;
                default: break;
                }
            }
            if (command) pane->HandleCommand(command, 0, 0);
            else pane->HandleKey(character, modifiers);
            answer = kWindowEventTaken;
            break;
        }
        case kWindowMessageUpdate:
            pane->Draw();
            pane->Idle();
            break;
        case kWindowMessageMouseMoved: {
            Point mouse;
            TbxGetMouse(&mouse);
            pane->TrackClick(&mouse, modifiers, false);
            answer = kWindowEventTaken;
            break;
        }
        case kWindowMessageActivate:
            if (dialog) dialog->SetCurrentItem(pane);
            break;
        case kWindowMessageDeactivate:
            // This clears the current item whichever pane it is, so the old pane's deactivation
            // has to come before the new pane's activation.
            if (dialog) dialog->SetCurrentItem(nullptr);
            break;
        default:
            // 30 to 35: the pane's commands, in that order.
            if (code >= 30 && code <= 35) {
                // Indexed by code - 30. The last two are not in descending order: 34 gives -6 and
                // 35 gives -5, so the table cannot be replaced by a subtraction. Cut, copy and
                // paste (31 to 33) match the numbers the command keys use above.
                static const int32_t kCommands[] = {-1, -2, -3, -4, -6, -5};
                pane->HandleCommand(kCommands[code - 30], 0, 0);
            }
            break;
        }
    }
    // The answer goes back both in the record and as the result. Keys and pointer moves report the
    // event as taken; clicks, idle time, updates and commands leave it 0.
    event->reply = int16_t(answer);
    return answer;
}

// --- The window ---

RuntimeInfosWindow::RuntimeInfosWindow(int16_t left, int16_t top, int16_t width, int16_t height, int16_t page)
    : FormDialog(nullptr, "RuntimeInfos") {
    // The shared rate restarts from the member's initial value with each new window, and the pane
    // pointers are cleared so that area messages find no pane until DialogOpened makes them.
    gRuntimeExplorer.refreshRate = refreshRate;
    gRuntimeExplorer.watches = nullptr;
    gRuntimeExplorer.breakpoints = nullptr;
    gRuntimeExplorer.catches = nullptr;
    InitHierList(&tabList, 1, 31);
    SetWindowBounds(left, top, width, height);
    // The starting mark for noticing new processes; FillProcessPopUp sets it again when it lists
    // them.
    processCountSeen = ProcessCount();
    startPage = page < 1 ? 1 : page;
    gRuntimeExplorer.rememberedPage = startPage;
}

RuntimeInfosWindow::~RuntimeInfosWindow() {
    // The form owns the view, which can outlive this body. Its link to processPage and the
    // callback that captured this window are cut first, so that it cannot reach members that are
    // gone.
    if (processPage) {
        processPage->backPointer = nullptr;
        processPage->onRowsChanged = nullptr;
    }
    // This may be the second run, after the one at the dialog's own closing. That does no harm to
    // the panes: explorerDialog is null by then and deleting null does nothing.
    DialogClosing();
    DisposeHierList(&tabList);
    // The test leaves the entry alone when it is already null or belongs to another window.
    if (gRuntimeExplorer.window == this) gRuntimeExplorer.window = nullptr;
}

int32_t RuntimeInfosWindow::Number(const char* name) {
    Name n(name);
    return GetObjectNumber(&n);
}

void RuntimeInfosWindow::SetNumberOf(const char* name, int32_t value) {
    Name n(name);
    SetObjectNumber(&n, value);
}

void RuntimeInfosWindow::SetEnabled(const char* name, bool enabled) {
    Name n(name);
    SetVariableEnabled(&n, enabled);
}

bool RuntimeInfosWindow::PrepareDialog() {
    for (const char* area : {"xWatches", "xBreaks", "xCatches"}) {
        Name n(area);
        // One procedure serves all three areas and tells them apart by the area's name, so no
        // reference value is needed.
        SetObjectCallback(&n, PaneAreaProc, 0);
    }
    // The process page is a view of its own on the area.
    Name zone("vZoneScript");
    SetObjectCallback(&zone, nullptr, 0);
    return true;
}

Pane* RuntimeInfosWindow::CreateAreaPane(StringObject* name, AreaCreationRecord* record) {
    // Other areas get no pane from here, nor does a second request while the view exists.
    if (!name || !name->EqualsText("vZoneScript") || processPage) return nullptr;
    processPage = new ProcessViewerView(this, record);
    // Lets the view null processPage when it goes, so the checks of processPage elsewhere stay
    // true.
    processPage->backPointer = &processPage;
    processPage->onRowsChanged = [this] { UpdateProcessButtons(); };
    return processPage;
}

bool RuntimeInfosWindow::DialogOpened() {
    gRuntimeExplorer.window = this;
    // The tabs: the watches and processes always, the lists of breakpoints
    // and catches only where methods can be debugged.
    const int16_t pages = CompiledCodeInstalled() ? 2 : 4;
    HierItem tail = 0;
    for (int16_t page = 1; page <= pages; ++page) {
        uint8_t label[256];
        TbxGetIndString(label, kExplorerTabLabels, page);
        HierItem item = AppendHierListItem(&tabList, label, page, 0, page, nullptr, 1, 0, 0, &tabList.firstItem, &tail);
        // Page 1 gets picture 520 and page 4 gets 523.
        if (HierListItem* record = item ? HierItemPtr(item) : nullptr) record->picture = kExplorerTabPictureBase + page;
    }
    RebuildHierListLines(&tabList);
    // The tabs form a flat list in page order, so a line's number is its page's number. The lines
    // are rebuilt first because the selection refers to them.
    tabList.selectedLine = gRuntimeExplorer.rememberedPage;
    // The form variable holds a reference to the list, not a copy, so tabList has to last as long
    // as the form shows it; the destructor disposes of it.
    SetNumberOf("fTab", HierListRef(&tabList));
    SetEnabled("fTab", true);

    gRuntimeExplorer.watches = new ExplorerListPane(kPaneWatchList | kPaneQuotedTexts);
    gRuntimeExplorer.breakpoints = new ExplorerListPaneA();
    gRuntimeExplorer.catches = new ExplorerListPaneB();
    FillProcessPopUp();

    // The process page's speed and the buttons.
    SetNumberOf("vRefreshRate", refreshRate);
    SetNumberOf("thSpeed", 1);
    if (processPage) processPage->model.SetSpeed(Number("thSpeed"));
    UpdateProcessButtons();
    SetNumberOf("ar_ProcessName", 1);
    // Process numbers start at 1, so 0 keeps SelectProcess from taking the first entry for the one
    // already shown. It stays 0 when the pop-up is empty.
    chosenProcess = 0;
    if (!processNumbers.empty()) SelectProcess(processNumbers.front());
    SetEnabled("bTrace", !CompiledCodeInstalled());

    // The outlines belong to a dialog over the form's window, placed on
    // their areas.
    WindowPtr formWindow = GetWindow();
    explorerDialog = new ExplorerDialog(this);
    explorerDialog->window = formWindow;
    GrafPtr saved;
    TbxGetPort(&saved);
    // The panes are set up with the form's window as the current port; the caller's port is put
    // back once they are done.
    if (formWindow) TbxSetPort(formWindow);
    static const uint8_t kEmpty[1] = {0};
    struct Placement {
        TreeListItem* pane;
        const char* area;
    };
    const Placement placements[] = {{reinterpret_cast<TreeListItem*>(gRuntimeExplorer.breakpoints), "xBreaks"},
                                    {reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches), "xCatches"},
                                    {gRuntimeExplorer.watches, "xWatches"}};
    for (const Placement& p : placements) {
        Name area(p.area);
        Rect place{0, 0, 100, 100};
        // A negative result means failure. The shared pointer is nulled before the pane is
        // deleted, so that area messages and the code below skip it. The letter after the x tells
        // the two lists apart: B for xBreaks, otherwise xCatches.
        if (p.pane->Init(explorerDialog, &place, true, kEmpty, nullptr, -1) < 0) {
            if (p.pane == gRuntimeExplorer.watches) gRuntimeExplorer.watches = nullptr;
            else if (p.area[1] == 'B') gRuntimeExplorer.breakpoints = nullptr;
            else gRuntimeExplorer.catches = nullptr;
            delete p.pane;
        }
    }
    // The lists show the breakpoints and catches there are now.
    if (gRuntimeExplorer.breakpoints) gRuntimeExplorer.breakpoints->Redraw(false);
    if (gRuntimeExplorer.catches) gRuntimeExplorer.catches->Redraw(false);
    if (ExplorerListPane* watches = gRuntimeExplorer.watches) {
        watches->SetRefreshInterval(refreshRate * kTicksPerSecond);
        // Called directly because SelectProcess would return at once, the number being chosen
        // already. It comes before the branches, which are filled as they are inserted and need
        // the process by then.
        SetExplorerProcess(watches, chosenProcess);
        AddWatchBranches();
    }
    TbxSetPort(saved);
    GotoPage(gRuntimeExplorer.rememberedPage);
    gRuntimeExplorer.open = 1;
    return true;
}

void RuntimeInfosWindow::FillProcessPopUp() {
    Name popUp("ar_ProcessName");
    // The array and processNumbers are emptied and filled together: element n of the pop-up is
    // processNumbers[n - 1].
    NewStringArray(&popUp);
    processNumbers.clear();
    const int16_t own = GetCurrentProcessNumber();
    const int16_t count = ProcessCount();
    for (int16_t number = 1; number <= count; ++number) {
        if (HiddenFromPopUp(number, own)) continue;
        uint8_t name[256];
        ProcessName(number, name);
        // Pushed first, so that the new size is the 1-based element. With six processes, the
        // explorer being 5 and no web server, the entries are 1, 4 and 6, and element 2 means
        // process 4.
        processNumbers.push_back(number);
        SetArrayPString(&popUp, int32_t(processNumbers.size()), name);
    }
    // Counts the hidden processes too, so the search for new ones resumes at the right number.
    processCountSeen = count;
}

void RuntimeInfosWindow::AddWatchBranches() { InsertWatchBranches(gRuntimeExplorer.watches); }

void InsertWatchBranches(ExplorerListPane* pane) {
    // The variables branch makes its own branches (interprocess, process,
    // locals, parameters) and the system branch its figures at insertion;
    // no variables while compiled code runs.
    if (!pane) return;
    int32_t after = -1;
    for (int32_t kind : kWatchBranches) {
        if (kind == kVariablesBranch && CompiledCodeInstalled()) continue;
        // The memory branch is none of the factory's kinds: made here.
        ExplorerNode* branch = kind == kMemoryBranch ? CreateMemoryBranch() : CreateExplorerNode(1, kind);
        if (!branch) continue;
        const int32_t row = InsertExplorerLine(pane, -1, after, branch);
        // A negative row means the line was not inserted; after then keeps its value and the next
        // branch follows the last one that went in.
        if (row >= 0) {
            static_cast<ExplorerBranchNode*>(branch)->PopulateNow(pane, row);
            after = row;
        }
        // A count below 1 means that the pane holds no reference to the node, so nobody else will
        // free it.
        if (branch->referenceCount < 1) delete branch;
    }
}

void RuntimeInfosWindow::SelectProcess(int16_t number) {
    if (number < 0 || number == chosenProcess) return;
    // Recorded even without a watch pane.
    chosenProcess = number;
    if (gRuntimeExplorer.watches) SetExplorerProcess(gRuntimeExplorer.watches, number);
}

void RuntimeInfosWindow::UpdateProcessButtons() {
    if (!processPage) return;
    ProcessViewerModel& viewer = processPage->model;
    int16_t process = int16_t(viewer.SelectedProcess());
    // Zero means nothing is selected. Process 1 is selected instead, so the buttons have a process
    // to be judged by, and the page is redrawn to show it.
    if (process == 0) {
        viewer.SelectProcess(1);
        processPage->Refresh(false);
        process = 1;
    }
    const int16_t own = GetCurrentProcessNumber();
    for (const ProcessButton& button : kProcessButtons)
        SetEnabled(button.name, viewer.CommandAllowed(button.action, process, own));
}

void RuntimeInfosWindow::UpdatePageButtons() {
    switch (GetCurrentPage()) {
    case kExplorerProcessPage: UpdateProcessButtons(); break;
    case kExplorerBreakPage: UpdateListButtons(true); break;
    case kExplorerCatchPage: UpdateListButtons(false); break;
    default: break;
    }
}

void RuntimeInfosWindow::UpdateListButtons(bool breakpoints) {
    TreeListItem* pane = breakpoints ? reinterpret_cast<TreeListItem*>(gRuntimeExplorer.breakpoints)
                                     : reinterpret_cast<TreeListItem*>(gRuntimeExplorer.catches);
    // A missing pane and a list without a current line (-1) both disable the buttons.
    const bool current = pane && pane->QueryListItem0() != -1;
    if (breakpoints) {
        for (const ListButton& button : kBreakButtons) SetEnabled(button.name, current);
    } else {
        // Command 23, adding a catch, needs no current line, so its button is left as it is.
        for (const ListButton& button : kCatchButtons)
            if (button.command != 23) SetEnabled(button.name, current);
    }
}

void RuntimeInfosWindow::ObjectAction(StringObject* name, int16_t) {
    if (!name) return;
    static const char* const kObjects[] = {"vRefreshRate", "ar_ProcessName", "bPause",      "bResume",
                                           "bTrace",       "bHide",          "bShow",       "bBringToFront",
                                           "bAbort",       "bAddBreak",      "bToggleBreak", "bDeleteBreak",
                                           "bDeleteAllBreak", "bAddCatch",   "bToggleCatch", "bDeleteCatch",
                                           "bDeleteAllCatch", "bSpeed",      "fTab"};
    for (const char* object : kObjects)
        if (name->EqualsText(object)) return HandleObjectEvent(object);
    // An object not in the list still runs the handler under an empty name, which catches up with
    // new processes and updates the buttons.
    HandleObjectEvent("");
}

void RuntimeInfosWindow::HandleObjectEvent(const char* object) {
    // A process started since: the pop-up offers it too.
    const int16_t count = ProcessCount();
    if (count > processCountSeen) {
        const int16_t own = GetCurrentProcessNumber();
        // Looks at the numbers added since the last count: with 6 seen and 8 now, 7 and 8 are
        // considered. They go to the end, so existing elements keep their processes.
        for (int16_t number = int16_t(processCountSeen + 1); number <= count; ++number) {
            if (HiddenFromPopUp(number, own)) continue;
            uint8_t name[256];
            ProcessName(number, name);
            processNumbers.push_back(number);
            Name popUp("ar_ProcessName");
            SetArrayPString(&popUp, int32_t(processNumbers.size()), name);
        }
        processCountSeen = count;
    }
    UpdatePageButtons();
    const std::string name = object;
    if (name == "vRefreshRate") {
        refreshRate = Number("vRefreshRate");
        gRuntimeExplorer.refreshRate = refreshRate;
        if (gRuntimeExplorer.watches) gRuntimeExplorer.watches->SetRefreshInterval(refreshRate * kTicksPerSecond);
        return;
    }
    if (name == "ar_ProcessName") {
        const int32_t element = Number("ar_ProcessName");
        // Guards the index below, and also ensures that the list has a first entry to fall back
        // on.
        if (element < 1 || element > int32_t(processNumbers.size())) return;
        int16_t number = processNumbers[size_t(element - 1)];
        // Entries stay in the pop-up after their process ends, so the choice is checked here. The
        // user is told, and both the pop-up and the outline go to the first entry.
        if (ProcessSlotEmpty(number)) {
            uint8_t message[256];
            TbxGetIndString(message, kExplorerAlertList, kExplorerEndedItem);
            UnicodeString255 text;
            text.SetFromAnsiPascal(message);
            if (HostBridge* bridge = GetHostBridge()) bridge->ShowAlert(&text);
            SetNumberOf("ar_ProcessName", 1);
            number = processNumbers.front();
        }
        SelectProcess(number);
        return;
    }
    for (const ProcessButton& button : kProcessButtons)
        if (name == button.name) {
            if (processPage) processPage->model.PerformCommand(button.action, GetCurrentProcessNumber());
            return;
        }
    for (const ListButton& button : kBreakButtons)
        if (name == button.name) {
            if (gRuntimeExplorer.breakpoints) gRuntimeExplorer.breakpoints->HandleCommand(button.command, 0, 0);
            return;
        }
    for (const ListButton& button : kCatchButtons)
        if (name == button.name) {
            if (gRuntimeExplorer.catches) gRuntimeExplorer.catches->HandleCommand(button.command, 0, 0);
            return;
        }
    if (name == "bSpeed") {
        if (processPage) processPage->model.SetSpeed(Number("thSpeed"));
        return;
    }
    if (name == "fTab") gRuntimeExplorer.rememberedPage = int16_t(GetCurrentPage());
}

void RuntimeInfosWindow::WindowClosing() {
    // Running the window is the process's one step, so closing the window ends the process too.
    if (gRuntimeExplorer.window && gRuntimeExplorer.process) gRuntimeExplorer.process->Abort();
}

void RuntimeInfosWindow::DialogClosing() {
    // The place and page are kept while the window is still there, whether
    // its run ended or it was closed.
    if (GetWindow()) {
        int32_t x = 0, y = 0, width = 0, height = 0;
        GetWindowBounds(&x, &y, &width, &height);
        ExplorerGeometry geometry;
        // A Rect is ordered top, left, bottom, right: a window at x 100, y 50, 400 wide and 300
        // high is stored as 50, 100, 350, 500. RunRuntimeExplorerWindow gets the width and height
        // back by subtraction.
        geometry.rect = Rect{int16_t(y), int16_t(x), int16_t(y + height), int16_t(x + width)};
        geometry.page = GetCurrentPage();
        SaveExplorerGeometry(geometry);
    }
    // The panes go with their dialog.
    delete explorerDialog;
    explorerDialog = nullptr;
    gRuntimeExplorer.watches = nullptr;
    gRuntimeExplorer.breakpoints = nullptr;
    gRuntimeExplorer.catches = nullptr;
    gRuntimeExplorer.open = 0;
}

// --- The process viewer's own dialog ---

ProcessViewerDialog::ProcessViewerDialog() : FormDialog(nullptr, "TRScriptEdit") {
    Name title("Process Viewer");
    SetTitle(&title);
}

ProcessViewerDialog::~ProcessViewerDialog() {
    // The form owns the view; without this link it cannot write to the member once the dialog is
    // gone.
    if (viewer) viewer->backPointer = nullptr;
}

bool ProcessViewerDialog::PrepareDialog() {
    Name zone("vZoneScript");
    SetObjectCallback(&zone, nullptr, 0);
    return true;
}

Pane* ProcessViewerDialog::CreateAreaPane(StringObject* name, AreaCreationRecord* record) {
    if (!name || !name->EqualsText("vZoneScript") || viewer) return nullptr;
    viewer = new ProcessViewerView(this, record);
    viewer->backPointer = &viewer;
    return viewer;
}

void ProcessViewerDialog::ObjectAction(StringObject*, int16_t) {
    Name zone("vZoneScript");
    InvalidateObject(&zone);
}

// --- The process ---

namespace {

// The process's name: item 8 of the process state list.
void ExplorerProcessName(UnicodeString255* out) {
    uint8_t name[256];
    TbxGetIndString(name, kExplorerNameList, kExplorerNameItem);
    out->SetFromAnsiPascal(name);
}

} // namespace

RuntimeExplorerProcess::RuntimeExplorerProcess()
    : EngineProcess(nullptr, nullptr, kExplorerStackSize, false) {
    ExplorerProcessName(&name);
    // The window's modal run is the process's one step.
    hasEventLoop = 0;
}

bool RuntimeExplorerProcess::Step() {
    // Does not return until the window has closed, so the process can be marked as ended right
    // after it.
    RunRuntimeExplorerWindow();
    state = kProcessEnded;
    return false;
}

void RuntimeExplorerProcess::OnEnd() {
    gRuntimeExplorer.window = nullptr;
    gRuntimeExplorer.open = 0;
    // The process is deleted when done, so the pointer must not stay behind. Once it is null,
    // OpenRuntimeExplorer can start another.
    if (gRuntimeExplorer.process == this) gRuntimeExplorer.process = nullptr;
}

void RunRuntimeExplorerWindow() {
    if (ProcessRecord* record = CurrentProcessRecord()) record->explorer = 0;
    SwitchMenuBar(kExplorerMenuBar);
    ExplorerGeometry geometry = LoadExplorerGeometry();
    gRuntimeExplorer.rememberedPage = geometry.page < 1 ? 1 : geometry.page;
    // The stored place stays where it was; one off the screen is centred.
    Rect place = geometry.rect;
    CenterRectOnScreen(&place);
    // One window at a time: the shared pane pointers have room for a single set.
    if (gRuntimeExplorer.window) return;
    RuntimeInfosWindow window(place.left, place.top, int16_t(place.right - place.left),
                              int16_t(place.bottom - place.top), gRuntimeExplorer.rememberedPage);
    gRuntimeExplorer.window = &window;
    SystemEnvironment* environment = GetSystemEnvironment();
    // Has to be settled before RunModal, which puts the window up.
    if (environment && environment->IsShiftKeyDown()) window.SetWindowType(6, true, true, 1);
    window.RunModal(0);
    // Cleared while the window still exists; its destructor runs as the function returns and finds
    // itself no longer registered.
    gRuntimeExplorer.window = nullptr;
}

void OpenRuntimeExplorer() {
    if (RuntimeInfosWindow* window = gRuntimeExplorer.window) {
        window->BringToFront();
        return;
    }
    // A process without a window is still starting or already ending, and the request is dropped.
    if (gRuntimeExplorer.process) return;
    auto* process = new RuntimeExplorerProcess();
    process->SetDeleteWhenDone(true);
    // Stored before the start, so that a second request finds it even if the window is not up yet.
    gRuntimeExplorer.process = process;
    process->Start();
}

void ResetRuntimeExplorer() {
    // Forgets the window without closing it. The process pointer is left, so while it is set
    // OpenRuntimeExplorer starts no new explorer.
    gRuntimeExplorer.window = nullptr;
}
