// The patched window and menu traps: windows registered to the process that
// opens them, layers kept, per-process front windows, the menu bar left to
// the front process, and clicks that bring windows forward.
#include "engine/services/ToolBar.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "platform/screen/EventQueue.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/DialogResponder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class WindowTrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        TbxClearPresentationLog(); // the tests count recorded calls
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
        MakeIdleTestProcesses(3);
        InstallTrapPatches();
    }
    void TearDown() override {
        SetToolBarWindow(nullptr);
        ToolTipWindow = nullptr;
        RemoveTrapPatches();
        ClearTestProcesses();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
    }
    // A window opened by process p (definition id procID).
    WindowPtr OpenIn(int16_t p, int16_t procID = 0, bool visible = true, int32_t kind = 0) {
        WindowPtr w = nullptr;
        RunInTestProcess(p, [&] {
            Rect bounds{100, 100, 200, 300};
            SetNextWindowKind(kind);
            w = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), visible, procID,
                              InFrontOfAll(), true, 0);
        });
        return w;
    }
    static int Count(const char* line) {
        const auto& log = TbxPresentationLog();
        return int(std::count(log.begin(), log.end(), std::string(line)));
    }
};

TEST_F(WindowTrapTest, NewWindowsBelongToTheirProcessAndKeepTheirLayers) {
    WindowPtr document = OpenIn(2);
    EXPECT_EQ(GetWindowProcess(document), 2);
    EXPECT_EQ(GetWindowRegistryKind(document), kDocumentLayer);
    EXPECT_TRUE(IsWindowActive(document));
    // A floating window opened later stays in front and is not activated; a
    // document window opened after it goes behind it, and is activated.
    WindowPtr floating = OpenIn(3, 45 * 16);
    EXPECT_EQ(GetWindowRegistryKind(floating), kFloatingLayer);
    EXPECT_FALSE(IsWindowActive(floating));
    EXPECT_TRUE(IsWindowActive(document));
    WindowPtr second = OpenIn(3);
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_EQ(TbxGetNextWindow(floating), second);
    EXPECT_TRUE(IsWindowActive(second));
    EXPECT_EQ(gWindowRegistry.frontProcess, 3);
    // Selecting the first document window keeps it behind the floating one.
    RunInTestProcess(2, [&] { TbxSelectWindow(document); });
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_EQ(TbxGetNextWindow(floating), document);
    EXPECT_TRUE(IsWindowActive(document));
    EXPECT_EQ(gWindowRegistry.frontProcess, 2);
    // Closing the active window activates the next activatable one.
    RunInTestProcess(2, [&] { TbxDisposeWindow(document); });
    EXPECT_EQ(FindWindowRegistryIndex(document), 0);
    EXPECT_TRUE(IsWindowActive(second));
    EXPECT_EQ(gWindowRegistry.frontProcess, 3);
    // Hiding the active window hands the activation on as well.
    WindowPtr third = OpenIn(2);
    ASSERT_TRUE(IsWindowActive(third));
    RunInTestProcess(2, [&] { TbxHideWindow(third); });
    EXPECT_TRUE(IsWindowActive(second));
}

TEST_F(WindowTrapTest, AnotherKindMovesAWindowToItsLayerAndTheHighlightWithIt) {
    WindowPtr first = OpenIn(2), second = OpenIn(3);
    ASSERT_EQ(TbxLMGetWindowList(), second);
    ASSERT_TRUE(AsWindowRecord(second)->hilited);
    // Made a dialog, the first window's layer is the front-most: it goes in
    // front of all, takes the highlight and becomes the active window.
    SetWindowKindAndLayer(first, kDialogLayer);
    EXPECT_EQ(GetWindowRegistryKind(first), kDialogLayer);
    EXPECT_EQ(TbxLMGetWindowList(), first);
    EXPECT_TRUE(AsWindowRecord(first)->hilited);
    EXPECT_FALSE(AsWindowRecord(second)->hilited);
    // A floating window opens behind the dialog layer; made a document
    // window again, the first goes behind the floating one and stays in
    // front of the other document window.
    WindowPtr floating = OpenIn(3, 45 * 16);
    ASSERT_EQ(TbxGetNextWindow(first), floating);
    SetWindowKindAndLayer(first, kDocumentLayer);
    EXPECT_EQ(GetWindowRegistryKind(first), kDocumentLayer);
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_EQ(TbxGetNextWindow(floating), first);
    EXPECT_EQ(TbxGetNextWindow(first), second);
    EXPECT_TRUE(AsWindowRecord(first)->hilited);
    EXPECT_FALSE(AsWindowRecord(second)->hilited);
    // Sent to the back layer-wise, the second window takes the front.
    SetWindowKindAndLayer(second, kDialogLayer);
    EXPECT_EQ(TbxLMGetWindowList(), second);
    EXPECT_TRUE(AsWindowRecord(second)->hilited);
    EXPECT_FALSE(AsWindowRecord(first)->hilited);
    // An unregistered window is left alone.
    SetWindowKindAndLayer(nullptr, kDialogLayer);
}

TEST_F(WindowTrapTest, HiddenProcessWindowsAppearWhenShown) {
    ASSERT_TRUE(HideProcess(2));
    WindowPtr w = OpenIn(2);
    EXPECT_FALSE(TbxIsWindowVisible(w));
    // Showing it from the process does nothing while it is hidden.
    RunInTestProcess(2, [&] { TbxShowWindow(w); });
    EXPECT_FALSE(TbxIsWindowVisible(w));
    ShowProcess(2);
    EXPECT_TRUE(TbxIsWindowVisible(w));
}

TEST_F(WindowTrapTest, EachProcessSeesItsOwnFrontWindow) {
    WindowPtr mine = OpenIn(2);
    WindowPtr dialog = OpenIn(3);
    TbxSetWindowKind(dialog, kEngineDialogWindowKind);
    WindowPtr front = nullptr;
    // Another process's engine dialog is not process 2's front window; on
    // the main stack it counts.
    RunInTestProcess(2, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, mine);
    RunInTestProcess(3, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, dialog);
    EXPECT_EQ(TbxFrontWindow(), dialog);
    // In a modal dialog a process sees its own first window.
    WindowPtr other = OpenIn(3);
    RunInTestProcess(2, [&] {
        ++ProcessEntryAt(2)->modalNesting;
        front = TbxFrontWindow();
        --ProcessEntryAt(2)->modalNesting;
    });
    EXPECT_EQ(front, mine);
    RunInTestProcess(2, [&] { front = TbxFrontWindow(); });
    EXPECT_EQ(front, other);
}

TEST_F(WindowTrapTest, MenuBarAndCursorBelongToTheFrontProcess) {
    OpenIn(3);
    ASSERT_EQ(gWindowRegistry.frontProcess, 3);
    TbxClearPresentationLog();
    RunInTestProcess(2, [] {
        TbxDrawMenuBar();
        TbxHiliteMenu(5);
        TbxSetCursor(nullptr);
    });
    EXPECT_EQ(Count("DrawMenuBar"), 0);
    EXPECT_EQ(Count("HiliteMenu 5"), 0);
    EXPECT_EQ(Count("SetCursor"), 0);
    RunInTestProcess(3, [] {
        TbxDrawMenuBar();
        TbxHiliteMenu(5);
        TbxSetCursor(nullptr);
    });
    TbxDrawMenuBar();
    EXPECT_EQ(Count("DrawMenuBar"), 2);
    EXPECT_EQ(Count("HiliteMenu 5"), 1);
    EXPECT_EQ(Count("SetCursor"), 1);
}

TEST_F(WindowTrapTest, ClickSelectsWithinTheLayerAndAnswersTheOwner) {
    WindowPtr back = OpenIn(2);
    WindowPtr front = OpenIn(3);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    // A click on the window behind brings it forward for its owner.
    EXPECT_EQ(SelectWindowOnClick(back, kInContent, &click), 2);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    // The grow box and the second mouse-down kind do not bring it forward.
    EXPECT_EQ(SelectWindowOnClick(front, kInGrow, &click), 3);
    click.kind = kSecondMouseDown;
    EXPECT_EQ(SelectWindowOnClick(front, kInContent, &click), 3);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    // Behind a visible dialog-layer window nothing comes forward.
    OpenIn(2, 1);
    click.kind = kMouseDown;
    EXPECT_EQ(SelectWindowOnClick(front, kInContent, &click), 0);
}

// A click in the front toolbox dialog goes to the toolbox's dialog handling,
// never to a process; the dialog's answer of item 1 disposes the dialog.
TEST_F(WindowTrapTest, ClickInAFrontToolboxDialogIsTheDialogsOwn) {
    struct {
        const char* answer;
        bool disposed;
    } cases[] = {{"1", true}, {"2", false}, {"", false}};
    for (const auto& c : cases) {
        WindowPtr dialog = OpenIn(2);
        TbxSetWindowKind(dialog, kToolboxDialogKind);
        ScriptedResponder responder;
        responder.answers.push_back(c.answer);
        TbxClearPresentationLog();
        ToolboxEvent click{};
        click.kind = kMouseDown;
        Rect content = TbxWindowContentRect(dialog);
        click.where = Point{int16_t(content.top + 5), int16_t(content.left + 5)};
        EXPECT_EQ(SelectWindowOnClick(dialog, kInContent, &click), 0) << c.answer;
        EXPECT_EQ(responder.shown.size(), 1u) << c.answer;
        EXPECT_EQ(TbxIsWindow(dialog), !c.disposed) << c.answer;
        EXPECT_EQ(Count("DisposeDialog 0"), c.disposed ? 1 : 0) << c.answer;
        if (c.disposed) {
            EXPECT_EQ(FindWindowRegistryIndex(dialog), 0);
        } else {
            EXPECT_EQ(TbxGetWindowKind(dialog), kToolboxDialogKind) << "the lent dialog kind is taken back";
            TbxDisposeWindow(dialog);
        }
    }
}

TEST_F(WindowTrapTest, ToolBarMakesRoomAboveFiftyUnlessExactPlacementWasAsked) {
    Rect barBounds{0, 0, 30, 640};
    WindowPtr bar = TbxNewCWindow(nullptr, &barBounds, reinterpret_cast<const uint8_t*>("\0"), true, 0,
                                  InFrontOfAll(), false, 0);
    SetToolBarWindow(bar);
    struct Case {
        int16_t top;
        bool exact;
        bool toolBar;
        int16_t placedTop;
    } cases[] = {
        {20, false, true, 60}, {49, false, true, 89}, {50, false, true, 50}, {-10, false, true, 30},
        {20, true, true, 20},  {20, false, false, 20},
    };
    for (const Case& c : cases) {
        SetToolBarWindow(c.toolBar ? bar : nullptr);
        WindowPtr w = nullptr;
        RunInTestProcess(2, [&] {
            gWindowRegistry.exactPlacement = c.exact;
            Rect bounds{c.top, 100, int16_t(c.top + 100), 300};
            w = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(),
                              true, 0);
        });
        EXPECT_EQ(TbxWindowContentRect(w).top, c.placedTop) << c.top << " exact " << c.exact;
        EXPECT_EQ(TbxWindowContentRect(w).bottom, c.placedTop + 100) << c.top;
        // Exact placement is asked for one creation only.
        EXPECT_FALSE(gWindowRegistry.exactPlacement);
    }
    // Closing the tool bar's window forgets it: later windows stay put.
    SetToolBarWindow(bar);
    TbxDisposeWindow(bar);
    EXPECT_EQ(ToolBarWindow(), nullptr);
    EXPECT_EQ(TbxWindowContentRect(OpenIn(2)).top, 100);
    Rect high{20, 100, 120, 300};
    WindowPtr w = nullptr;
    RunInTestProcess(2, [&] {
        w = TbxNewCWindow(nullptr, &high, reinterpret_cast<const uint8_t*>("\1w"), true, 0, InFrontOfAll(), true, 0);
    });
    EXPECT_EQ(TbxWindowContentRect(w).top, 20);
    // So does closing the tool tip's.
    Rect tipBounds{200, 200, 220, 300};
    WindowPtr tip = TbxNewCWindow(nullptr, &tipBounds, reinterpret_cast<const uint8_t*>("\0"), true, 0,
                                  InFrontOfAll(), false, 0);
    ToolTipWindow = tip;
    TbxDisposeWindow(tip);
    EXPECT_EQ(ToolTipWindow, nullptr);
}

} // namespace

namespace {

class EventRoutingTest : public WindowTrapTest {
protected:
    int16_t Route(ToolboxEvent event, ToolboxEvent* out = nullptr) {
        SwitchWork work{};
        work.event = event;
        int16_t n = DeliverEventToProcess(&work);
        lastRepeat = work.repeatPoll;
        if (out) *out = work.event;
        return n;
    }
    static ToolboxEvent Make(int16_t kind, uint32_t message = 0, int16_t h = 0, int16_t v = 0,
                             uint16_t modifiers = 0) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = message;
        event.where = Point{v, h};
        event.modifiers = modifiers;
        return event;
    }
    uint8_t lastRepeat = 0;
};

TEST_F(EventRoutingTest, ClicksGoByWindowPart) {
    WindowPtr back = OpenIn(2);
    WindowPtr front = OpenIn(3);
    ASSERT_EQ(TbxLMGetWindowList(), front);
    // The menu bar goes to the owner of the front process window.
    EXPECT_EQ(Route(Make(kMouseDown, 0, 10, 5)), 3);
    EXPECT_TRUE(lastRepeat);
    // A content click on the window behind selects and activates it.
    RunInTestProcess(3, [&] { TbxMoveWindow(front, 400, 300, false); });
    Rect c = TbxWindowContentRect(back);
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(c.left + 5), int16_t(c.top + 5))), 2);
    EXPECT_EQ(TbxLMGetWindowList(), back);
    EXPECT_TRUE(IsWindowActive(back));
    // A drag goes to no process and does not move the window; the toolbox
    // is told of it.
    Rect f = TbxWindowContentRect(front);
    TbxClearPresentationLog();
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(f.left + 40), int16_t(f.top - 5))), 0);
    EXPECT_EQ(TbxWindowContentRect(front).left, f.left);
    EXPECT_EQ(Count("SetDialogItemState 1 3"), 1);
    // A mouse-up goes to the owner of the window under it.
    EXPECT_EQ(Route(Make(kMouseUp, 0, int16_t(f.left + 5), int16_t(f.top + 5))), 3);
}

TEST_F(EventRoutingTest, MenuBarWithoutProcessWindowAndToolboxDialogCloseBox) {
    // With no process window in front the menu bar is process 1's.
    EXPECT_EQ(Route(Make(kMouseDown, 0, 10, 5)), 1);
    WindowPtr dialog = OpenIn(2);
    TbxSetWindowKind(dialog, kToolboxDialogKind);
    Rect c = TbxWindowContentRect(dialog);
    int16_t boxH = int16_t(c.left + 10), boxV = int16_t(c.top - 5);
    WindowPtr hit = nullptr;
    ASSERT_EQ(TbxFindWindow(Point{boxV, boxH}, &hit), kInGoAway);
    // Released outside the close box, the dialog stays; inside, it is
    // disposed. Neither click goes to a process.
    EventQueuePost(Make(kMouseUp, 0, int16_t(c.left + 50), int16_t(c.top + 50)));
    EXPECT_EQ(Route(Make(kMouseDown, 0, boxH, boxV)), 0);
    EXPECT_TRUE(TbxIsWindow(dialog));
    EventQueuePost(Make(kMouseUp, 0, boxH, boxV));
    EXPECT_EQ(Route(Make(kMouseDown, 0, boxH, boxV)), 0);
    EXPECT_FALSE(TbxIsWindow(dialog));
    EXPECT_EQ(FindWindowRegistryIndex(dialog), 0);
    EXPECT_EQ(Count("DisposeDialog 0"), 1) << "closed as a dialog";
    // The close box of any other window is its owner's click.
    WindowPtr document = OpenIn(3);
    Rect d = TbxWindowContentRect(document);
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(d.left + 10), int16_t(d.top - 5))), 3);
    EXPECT_TRUE(TbxIsWindow(document));
}

TEST_F(EventRoutingTest, KeysGoToTheKeyWindowOwner) {
    WindowPtr active = OpenIn(2);
    ASSERT_TRUE(IsWindowActive(active));
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 2);
    // Escape with control, and the explorer chord, go to no process.
    EXPECT_EQ(Route(Make(kKeyDown, 27, 0, 0, kControlKey)), 0);
    EXPECT_EQ(Route(Make(kKeyDown, uint32_t(101) << 8 | 'x', 0, 0, kCommandKey | kShiftKey)), 0);
    // With a capture process every key is its own until command-shift-( ends
    // the capture.
    SetEventCaptureProcess(3);
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 3);
    EXPECT_EQ(Route(Make(kKeyDown, '(', 0, 0, kCommandKey | kShiftKey)), 0);
    EXPECT_EQ(GetEventCaptureProcess(), 0);
    EXPECT_EQ(Route(Make(kKeyDown, 'q')), 2);
}

TEST_F(EventRoutingTest, SuspendAndResumeBecomeActivates) {
    WindowPtr w = OpenIn(2);
    ToolboxEvent out{};
    EXPECT_EQ(Route(Make(kOSEvent, uint32_t(1) << 24), &out), 2);
    EXPECT_EQ(int16_t(out.kind), kActivateEvent);
    EXPECT_EQ(int(out.modifiers), 128);
    EXPECT_EQ(uint32_t(out.message), TbxWindowReference(w));
    EXPECT_TRUE(gEventRouting.background);
    EXPECT_EQ(Route(Make(kOSEvent, uint32_t(1) << 24 | 1), &out), 2);
    EXPECT_EQ(int(out.modifiers), 129);
    EXPECT_FALSE(gEventRouting.background);
    // Updates go to their owner without a repeated poll.
    EXPECT_EQ(Route(Make(kUpdateEvent, TbxWindowReference(w))), 2);
    EXPECT_FALSE(lastRepeat);
}

} // namespace

namespace {

// Chooses an item of each pop-up menu and notes what was on screen.
class PopUpResponder : public win32::DialogResponder {
public:
    int32_t answer = 0;
    int calls = 0;
    int32_t menuId = 0;
    int32_t selected = 0;
    std::vector<std::string> lines;
    std::vector<int16_t> marks, styles;
    std::vector<bool> enabled;
    int32_t ChooseListItem(int32_t id, const std::vector<std::string>& items, int32_t start) override {
        ++calls;
        menuId = id;
        lines = items;
        selected = start;
        Handle menu = TbxPoppedUpMenu();
        marks.clear();
        styles.clear();
        enabled.clear();
        for (int16_t item = 1; item <= int16_t(items.size()); ++item) {
            int16_t mark = 0;
            TbxGetItemMark(menu, item, &mark);
            marks.push_back(mark);
            int16_t style = 0;
            TbxGetItemStyle(menu, item, &style);
            styles.push_back(style);
            enabled.push_back(TbxIsItemEnabled(menu, item));
        }
        return answer;
    }
    void RunFileDialog(win32::FileDialogSession*) override {}
    bool ChooseFolder(const std::string&, std::string*) override { return false; }
    bool ChooseColor(win32::COLORREF*) override { return false; }
};

// Routing with the engine's resource file open (the process menu's title,
// the picture and its word).
class RoutingResourceTest : public EventRoutingTest {
protected:
    void SetUp() override {
        // Opened first, so that the processes launched below find it.
        file = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(file, 0) << QZ_ENGINE_RESOURCE_FILE;
        EventRoutingTest::SetUp();
        win32::SetDialogResponder(&responder);
        // A database's properties without a design group: the menu is
        // everyone's.
        properties = TbxNewHandleClear(64);
        gStructure.properties = properties;
        const char* names[] = {"Main", "Worker", "Tools"};
        for (int16_t n = 1; n <= 3; ++n) {
            ProcessRecord* r = ProcessRecordAt(n);
            r->name[0] = uint8_t(std::strlen(names[n - 1]));
            std::memcpy(r->name + 1, names[n - 1], r->name[0]);
            r->processKind = 1;
            r->explorer = 1;
        }
    }
    void TearDown() override {
        if (gStructure.properties == properties) gStructure.properties = 0;
        TbxDisposeHandle(properties);
        StructureReadOnly = 0;
        win32::SetDialogResponder(nullptr);
        TbxNSetTrapAddress(savedGetKeys, kTrapGetKeys, 1);
        if (file > 0) TbxCloseResFile(file);
        EventRoutingTest::TearDown();
    }
    // A window of process p with its content at (left, top), 100 by 200.
    WindowPtr OpenAt(int16_t p, int16_t left, int16_t top) {
        WindowPtr w = OpenIn(p);
        RunInTestProcess(p, [&] { TbxMoveWindow(w, left, top, false); });
        return w;
    }
    int16_t ClickIn(WindowPtr w, uint16_t modifiers) {
        Rect c = TbxWindowContentRect(w);
        return Route(Make(kMouseDown, 0, int16_t(c.left + 5), int16_t(c.top + 5), modifiers));
    }
    int16_t file = -1;
    Handle properties = 0;
    PopUpResponder responder;
    TrapRoutine savedGetKeys = TbxNGetTrapAddress(kTrapGetKeys, 1);
};

constexpr uint16_t kChord = kShiftKey | kOptionKey | kControlKey;

TEST_F(RoutingResourceTest, ProcessContextMenuListsTheProcessesAndTakesTheClick) {
    WindowPtr one = OpenAt(1, 20, 300);
    WindowPtr two = OpenAt(2, 250, 300);
    WindowPtr three = OpenAt(3, 480, 300);
    ProcessRecordAt(2)->debugger = 1;
    ProcessRecordAt(3)->processKind = -10;
    ASSERT_EQ(TbxLMGetWindowList(), three);
    // The click goes to no process, and the window clicked is not brought
    // forward.
    EXPECT_EQ(ClickIn(two, kChord), 0);
    EXPECT_EQ(TbxLMGetWindowList(), three);
    ASSERT_EQ(responder.calls, 1);
    EXPECT_EQ(responder.menuId, 992);
    EXPECT_EQ(responder.lines, (std::vector<std::string>{"Processes", "-", "(1) Main", "(2) Worker", "(3) Tools"}));
    // It starts on the clicked window's owner, marked with 165; the process
    // in the debugger is italic.
    EXPECT_EQ(responder.selected, 4);
    EXPECT_EQ(responder.marks, (std::vector<int16_t>{0, 0, 0, 165, 0}));
    EXPECT_EQ(responder.styles, (std::vector<int16_t>{0, 0, 0, kItalic, 0}));
    EXPECT_EQ(responder.enabled, (std::vector<bool>{false, false, true, true, false}));
    // Without the whole chord, or while breakpoints may not be stored, the
    // click is routed as usual.
    for (uint16_t modifiers : {uint16_t(kShiftKey | kOptionKey), uint16_t(kOptionKey | kControlKey), kChord}) {
        StructureReadOnly = modifiers == kChord;
        EXPECT_EQ(ClickIn(one, modifiers), 1) << modifiers;
        EXPECT_EQ(responder.calls, 1) << modifiers;
    }
    StructureReadOnly = 0;
    (void)three;
}

TEST_F(RoutingResourceTest, ProcessContextMenuItemsByKindAndExplorerByte) {
    WindowPtr one = OpenAt(1, 20, 300);
    WindowPtr two = OpenAt(2, 250, 300);
    WindowPtr three = OpenAt(3, 480, 300);
    // Choosing a process in the debugger that did not own the clicked
    // window brings it to the front; a disabled item is no choice.
    ProcessRecord* r = ProcessRecordAt(3);
    r->debugger = 1;
    struct Case {
        int32_t kind;
        uint8_t explorer;
        bool enabled;
    } cases[] = {
        {1, 1, true},    {4, 1, true},   {-1, 1, true},  {-7, 1, true}, {-8, 1, true},
        {-10, 1, false}, {-3, 1, false}, {-4, 1, false}, {0, 1, false}, {2, 0, false},
    };
    responder.answer = 5;
    for (const Case& c : cases) {
        r->processKind = c.kind;
        r->explorer = c.explorer;
        RunInTestProcess(1, [&] { TbxSelectWindow(one); });
        ASSERT_EQ(TbxLMGetWindowList(), one);
        EXPECT_EQ(ClickIn(one, kChord), 0);
        EXPECT_EQ(responder.enabled[4], c.enabled) << c.kind << " " << int(c.explorer);
        EXPECT_EQ(TbxLMGetWindowList() == three, c.enabled) << c.kind << " " << int(c.explorer);
    }
    // Choosing the clicked window's owner selects its debugger window.
    RunInTestProcess(1, [&] { TbxSelectWindow(one); });
    r->processKind = 1;
    r->explorer = 1;
    r->debuggerWindow = two;
    Rect c = TbxWindowContentRect(three);
    EXPECT_EQ(Route(Make(kMouseDown, 0, int16_t(c.left + 5), int16_t(c.top + 5), kChord)), 0);
    EXPECT_EQ(responder.selected, 5);
    EXPECT_EQ(TbxLMGetWindowList(), two);
    // A process outside the debugger only gets the trace request: nothing
    // moves.
    r->debugger = 0;
    RunInTestProcess(1, [&] { TbxSelectWindow(one); });
    EXPECT_EQ(ClickIn(one, kChord), 0);
    EXPECT_EQ(TbxLMGetWindowList(), one);
    r->debuggerWindow = nullptr;
}

// The shift key stays down for the first few reads of the key map; what the
// screen shows meanwhile is noted.
int gShiftReads = 0;
WindowPtr gShownWindow = nullptr;
Rect gShownRect{};
int32_t gShownKind = 0;
bool gShownVisible = false;
void ShiftHeldBriefly(uint8_t keys[16]) {
    std::memset(keys, 0, 16);
    if (gShiftReads++ < 3) {
        keys[56 >> 3] = uint8_t(0x80 >> (56 & 7));
        gShownWindow = TbxLMGetWindowList();
        gShownRect = TbxWindowContentRect(gShownWindow);
        gShownKind = GetWindowRegistryKind(gShownWindow);
        gShownVisible = TbxIsWindowVisible(gShownWindow);
    }
}

TEST_F(RoutingResourceTest, ShiftTypedWordShowsThePictureCentred) {
    WindowPtr w = OpenIn(2);
    TbxNSetTrapAddress(AsTrapRoutine(&ShiftHeldBriefly), kTrapGetKeys, 1);
    struct Case {
        const char* typed; // '|' stands for a click
        bool lastShifted;
        bool shown;
    } cases[] = {
        {"ABOUT", true, true},   {"ABOUT", false, false}, {"ABOU", true, false},
        {"about", true, false},  {"XY|ABOUT", true, true}, {"XYABOUT", true, false},
    };
    Rect screen = TbxScreenBounds();
    Rect expected{int16_t((screen.bottom - screen.top - 240) / 2 + screen.top),
                  int16_t((screen.right - screen.left - 320) / 2 + screen.left), 0, 0};
    for (const Case& c : cases) {
        gShiftReads = 0;
        gShownWindow = nullptr;
        TbxClearPresentationLog();
        Rect content = TbxWindowContentRect(w);
        Route(Make(kMouseDown, 0, int16_t(content.left + 5), int16_t(content.top + 5)));
        int16_t last = -1;
        std::string typed = c.typed;
        for (size_t i = 0; i < typed.size(); ++i) {
            if (typed[i] == '|') {
                Route(Make(kMouseDown, 0, int16_t(content.left + 5), int16_t(content.top + 5)));
                continue;
            }
            bool shifted = i + 1 < typed.size() || c.lastShifted;
            last = Route(Make(kKeyDown, uint8_t(typed[i]), 0, 0, shifted ? kShiftKey : 0));
        }
        // The key that shows the picture goes to no process.
        EXPECT_EQ(last, c.shown ? 0 : 2) << c.typed;
        EXPECT_EQ(Count("DrawPicture 0 0 240 320"), c.shown ? 1 : 0) << c.typed;
        if (!c.shown) continue;
        // While the shift key was held the window stood centred, in front,
        // exactly where asked; afterwards it is gone.
        ASSERT_NE(gShownWindow, nullptr);
        EXPECT_EQ(gShownRect.top, expected.top) << c.typed;
        EXPECT_EQ(gShownRect.left, expected.left) << c.typed;
        EXPECT_EQ(gShownRect.bottom - gShownRect.top, 240);
        EXPECT_EQ(gShownRect.right - gShownRect.left, 320);
        EXPECT_EQ(gShownKind, kSplashLayer);
        EXPECT_TRUE(gShownVisible);
        EXPECT_EQ(gShiftReads, 4);
        EXPECT_EQ(TbxLMGetWindowList(), w);
        EXPECT_EQ(FindWindowRegistryIndex(gShownWindow), 0);
    }
}

} // namespace
