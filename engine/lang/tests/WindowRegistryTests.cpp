// The window registry: layer kinds, owners, activation, hiding and showing a
// process's windows and closing them, over the headless window layer.
#include "engine/services/MainWindow.h"
#include "engine/services/Progress.h"
#include "engine/db/Records.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Scheduler.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class WindowRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartTestScheduler();
        EventQueueReset();
        TbxResetWindows();
        CreateWindowRegistry(10);
    }
    void TearDown() override {
        ClearTestProcesses();
        DisposeWindowRegistry();
        TbxResetWindows();
        EventQueueReset();
    }
    WindowPtr Open(int16_t owner, int32_t kind, bool visible = true, int16_t top = 100) {
        Rect bounds{top, 100, int16_t(top + 100), 300};
        WindowPtr w = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1w"), visible, 0,
                                   InFrontOfAll(), true, 0);
        // With the patches installed the creation registered it already.
        UnregisterWindow(w);
        RegisterWindow(w, owner, kind);
        return w;
    }
    std::vector<int16_t> QueuedKinds(int16_t n) {
        std::vector<int16_t> kinds;
        ProcessEntry* e = ProcessEntryAt(n);
        for (int16_t i = 0; i < e->queuedEvents; ++i) kinds.push_back(TbxDerefAs<ToolboxEvent>(e->eventQueue)[i].kind);
        return kinds;
    }
};

TEST_F(WindowRegistryTest, ComputeWindowKindTable) {
    struct Case {
        int16_t definition;
        int32_t explicitKind;
        int32_t kind;
    } cases[] = {{1, 0, 4},    {5, 0, 4},   {255, 0, 7}, {45 * 16, 0, 2}, {45 * 16 + 15, 0, 2},
                 {124 * 16 + 3, 0, 2}, {0, 0, 1}, {4, 0, 1},   {46 * 16, 0, 1},  {1, 7, 7}};
    for (const Case& c : cases) EXPECT_EQ(ComputeWindowKind(c.definition, c.explicitKind), c.kind) << c.definition;
    // An event-capture process's windows take their own layer while it runs.
    gScheduler.eventCaptureProcess = CurrentProcessNumber = 2;
    EXPECT_EQ(ComputeWindowKind(1, 0), 5);
    gScheduler.eventCaptureProcess = 0;
    CurrentProcessNumber = 0;
}

TEST_F(WindowRegistryTest, GrowsByTenAndKeepsOrderOnRemoval) {
    MakeIdleTestProcesses(1);
    std::vector<WindowPtr> windows;
    for (int i = 0; i < 11; ++i) windows.push_back(Open(1, kDocumentLayer, false));
    EXPECT_EQ(gWindowRegistry.capacity, 20);
    EXPECT_EQ(FindWindowRegistryIndex(windows[10]), 11);
    WindowRegistryEntry copy;
    CopyWindowRegistryEntry(windows[3], &copy);
    EXPECT_EQ(copy.limitA, 0x7fff);
    EXPECT_EQ(copy.showMark, 1);
    EXPECT_TRUE(copy.canActivate);
    UnregisterWindow(windows[3]);
    EXPECT_EQ(FindWindowRegistryIndex(windows[4]), 4);
    // An unregistered window copies as a kind-1 window of no process.
    EXPECT_EQ(CopyWindowRegistryEntry(windows[3], &copy), 0);
    EXPECT_EQ(copy.kind, 1);
    EXPECT_EQ(GetWindowProcess(windows[3]), 0);
    // A closed window is purged.
    TbxDisposeWindow(windows[0]);
    PurgeClosedWindows();
    EXPECT_EQ(gWindowRegistry.count, 9);
}

TEST_F(WindowRegistryTest, WindowOfAnEndedProcessHasNoOwner) {
    int16_t n = LaunchTestProcess([] {});
    WindowPtr w = Open(n, kDocumentLayer);
    EXPECT_EQ(GetWindowProcess(w), n);
    ASSERT_TRUE(RunUntilAllEnded());
    EXPECT_EQ(GetWindowProcess(w), 0);
}

TEST_F(WindowRegistryTest, ActivationSkipsFloatingLayerAndSendsNotices) {
    MakeIdleTestProcesses(3);
    WindowPtr document = Open(2, kDocumentLayer);
    EXPECT_TRUE(ActivateProcessWindow(document, false, false));
    WindowPtr floating = Open(3, kFloatingLayer);
    // The floating window is in front, but a document window is not blocked
    // by it, and an active window is not activated again.
    EXPECT_EQ(TbxLMGetWindowList(), floating);
    EXPECT_FALSE(ActivateProcessWindow(document, false, false));
    EXPECT_TRUE(IsWindowActive(document));
    EXPECT_FALSE(IsWindowActive(floating));
    EXPECT_EQ(FindFrontVisibleWindow(), document);
    // A second document window in front takes the activation: the first
    // owner hears of its deactivation, the new one of its activation.
    WindowPtr second = Open(3, kDocumentLayer);
    EXPECT_TRUE(ActivateProcessWindow(second, false, false));
    EXPECT_FALSE(IsWindowActive(document));
    EXPECT_EQ(QueuedKinds(3), std::vector<int16_t>{kWindowActivationNotice});
    // Closing the active window activates the next activatable one.
    UnregisterWindow(floating);
    TbxDisposeWindow(floating);
    UnregisterWindow(second);
    TbxDisposeWindow(second);
    ActivateFrontWindow();
    EXPECT_TRUE(IsWindowActive(document));
    // In the background no window is active.
    gEventRouting.background = 1;
    EXPECT_FALSE(IsWindowActive(document));
    gEventRouting.background = 0;
}

TEST_F(WindowRegistryTest, HidingAndShowingAProcess) {
    MakeIdleTestProcesses(3);
    WindowPtr mine = Open(2, kDocumentLayer);
    WindowPtr other = Open(3, kDocumentLayer);
    EXPECT_FALSE(HideProcess(0));
    EXPECT_FALSE(HideProcess(1));
    EXPECT_FALSE(HideProcess(4));
    ASSERT_TRUE(HideProcess(2));
    EXPECT_FALSE(TbxIsWindowVisible(mine));
    EXPECT_TRUE(TbxIsWindowVisible(other));
    // A window shown while its process is hidden stays hidden until the
    // process is shown.
    ShowProcessWindow(mine);
    EXPECT_FALSE(TbxIsWindowVisible(mine));
    ShowProcess(2);
    EXPECT_TRUE(TbxIsWindowVisible(mine));
    // A process showing a toolbox dialog is not hidden.
    TbxSetWindowKind(other, kToolboxDialogKind);
    gUtil.LastToolboxError = 0;
    EXPECT_FALSE(HideProcess(3));
    EXPECT_EQ(gUtil.LastToolboxError, -9948);
    EXPECT_TRUE(TbxIsWindowVisible(other));
    EXPECT_FALSE(ProcessEntryAt(3)->hidden);
}

TEST_F(WindowRegistryTest, DisposeProcessWindowsKeepsPalettesAndOthers) {
    MakeIdleTestProcesses(3);
    WindowPtr a = Open(2, kDocumentLayer);
    WindowPtr b = Open(2, kFloatingLayer);
    WindowPtr palette = Open(2, kFloatingLayer);
    TbxSetWindowKind(palette, 5003);
    WindowPtr other = Open(3, kDocumentLayer);
    // The engine's main window is never one of a process's windows to close.
    WindowPtr main = Open(2, kDocumentLayer);
    gMainWindow.window = main;
    DisposeProcessWindows(2);
    gMainWindow.window = nullptr;
    EXPECT_TRUE(TbxIsWindow(main));
    EXPECT_FALSE(TbxIsWindow(a));
    EXPECT_FALSE(TbxIsWindow(b));
    EXPECT_TRUE(TbxIsWindow(palette));
    EXPECT_TRUE(TbxIsWindow(other));
    EXPECT_EQ(gWindowRegistry.count, 3);
    EXPECT_EQ(gScheduler.switchLock, 0);
}

TEST_F(WindowRegistryTest, KeyWindowByCommandCharacter) {
    MakeIdleTestProcesses(3);
    WindowPtr active = Open(2, kDocumentLayer);
    ASSERT_TRUE(ActivateProcessWindow(active, false, true));
    WindowPtr front = Open(3, kFloatingLayer);
    SetWindowActivatable(front, false);
    ASSERT_EQ(FindFrontProcessWindow(), front);
    struct Case {
        char c;
        uint16_t modifiers;
        WindowPtr window;
    } cases[] = {{'a', kCommandKey, active}, {'C', kCommandKey, active}, {'z', kCommandKey, active},
                 {'q', kCommandKey, front},  {'q', 0, active},           {'q', kCommandKey | kShiftKey, active}};
    for (const Case& c : cases) {
        ToolboxEvent key{};
        key.kind = kKeyDown;
        key.message = uint8_t(c.c);
        key.modifiers = c.modifiers;
        EXPECT_EQ(FindKeyWindow(&key), c.window) << c.c << ' ' << c.modifiers;
    }
}

} // namespace

namespace {

int gRedraws = 0;
int16_t gRedrawProcess = 0;
void CountRedraw(void*, void*) {
    ++gRedraws;
    gRedrawProcess = CurrentProcessNumber;
}

class UpdateRegionTest : public WindowRegistryTest {
protected:
    void SetUp() override {
        WindowRegistryTest::SetUp();
        MakeIdleTestProcesses(2);
        InstallTrapPatches();
        window = Open(2, kDocumentLayer);
        TbxSetPort(reinterpret_cast<GrafPtr>(window));
        gRedraws = 0;
    }
    void TearDown() override {
        RemoveTrapPatches();
        WindowRegistryTest::TearDown();
    }
    SwitchWork UpdateWork() {
        SwitchWork work{};
        work.event.kind = kUpdateEvent;
        work.event.message = TbxWindowReference(window);
        return work;
    }
    WindowPtr window = nullptr;
};

TEST_F(UpdateRegionTest, InvalidationsPostOneUpdateAndBeginUpdateTakesIt) {
    Rect a{0, 0, 10, 10}, b{20, 20, 30, 30};
    TbxInvalRect(&a);
    TbxInvalRect(&b);
    EXPECT_EQ(QueuedKinds(2), std::vector<int16_t>{kUpdateEvent});
    Handle pending = GetWindowUpdateRegion(window);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(TbxPtInRgn(Point{25, 25}, pending));
    EXPECT_FALSE(TbxPtInRgn(Point{15, 15}, pending));
    // Scrolling keeps the pending region on the same pixels.
    TbxSetOrigin(5, 8);
    EXPECT_TRUE(TbxPtInRgn(Point{int16_t(25 + 8), int16_t(25 + 5)}, GetWindowUpdateRegion(window)));
    TbxSetOrigin(0, 0);
    // Beginning the update hands the region to the toolbox and removes the
    // queued update, so the redraw is not repeated.
    TbxBeginUpdate(window);
    EXPECT_TRUE(QueuedKinds(2).empty());
    EXPECT_FALSE(GetWindowUpdateRegion(window));
    TbxEndUpdate(window);
    EXPECT_EQ(gScheduler.switchLock, 0);
}

TEST_F(UpdateRegionTest, CoalescedUpdateKeepsTheToolboxRegion) {
    // The toolbox's own update (made before the patches) moves into the
    // pending region when its event is queued, and the toolbox forgets it.
    RemoveTrapPatches();
    Rect a{0, 0, 10, 10};
    TbxInvalRect(&a);
    InstallTrapPatches();
    ToolboxEvent update{};
    update.kind = kUpdateEvent;
    update.message = TbxWindowReference(window);
    PostEventToProcess(&update, 2);
    PostEventToProcess(&update, 2);
    EXPECT_EQ(QueuedKinds(2), std::vector<int16_t>{kUpdateEvent});
    ASSERT_TRUE(GetWindowUpdateRegion(window));
    EXPECT_TRUE(TbxPtInRgn(Point{5, 5}, GetWindowUpdateRegion(window)));
    EXPECT_TRUE(TbxEmptyRgn(AsWindowRecord(window)->updateRgn));
}

TEST_F(UpdateRegionTest, UnregisteringFreesThePendingRegion) {
    Rect a{0, 0, 10, 10};
    InvalidateWindowRect(window, &a);
    ASSERT_TRUE(GetWindowUpdateRegion(window));
    UnregisterWindow(window);
    EXPECT_FALSE(GetWindowUpdateRegion(window));
    EXPECT_TRUE(QueuedKinds(2).empty());
}

TEST_F(UpdateRegionTest, OwnerRedrawsThroughItsHandler) {
    ExchangeWindowHandler(window, &CountRedraw, nullptr, nullptr, nullptr);
    // Refused: no handler bracket while locked, hidden, or for an event that
    // is not an update.
    SwitchWork work = UpdateWork();
    ++gScheduler.switchLock;
    EXPECT_FALSE(DeliverUpdateToOwner(&work, 2));
    --gScheduler.switchLock;
    ProcessEntryAt(2)->updateLock = 1;
    EXPECT_FALSE(DeliverUpdateToOwner(&work, 2));
    ProcessEntryAt(2)->updateLock = 0;
    ASSERT_TRUE(HideProcess(2));
    EXPECT_FALSE(DeliverUpdateToOwner(&work, 2));
    ShowProcess(2);
    GetProcessRecord(2)->indexClaimsHeld = 1;
    EXPECT_FALSE(DeliverUpdateToOwner(&work, 2));
    GetProcessRecord(2)->indexClaimsHeld = 0;
    work.event.kind = kActivateEvent;
    EXPECT_FALSE(DeliverUpdateToOwner(&work, 2));
    EXPECT_EQ(gRedraws, 0);
    // Delivered: the handler runs inside the owner.
    work = UpdateWork();
    EXPECT_TRUE(DeliverUpdateToOwner(&work, 2));
    EXPECT_EQ(gRedraws, 1);
    EXPECT_EQ(gRedrawProcess, 2);
    EXPECT_FALSE(ProcessEntryAt(2)->runningWindowHandler);
}

// What a redraw handler saw of its process, and the state it disturbs.
ProcessRecord* gRedrawRecord = nullptr;
void DisturbingRedraw(void* window, void* data) {
    CountRedraw(window, data);
    TbxBeginUpdate(static_cast<WindowPtr>(window));
    TbxEndUpdate(static_cast<WindowPtr>(window));
    gRedrawRecord = CurrentProcessRecord();
    LastError = -9999;
    gUtil.LastToolboxError = -108;
    InterruptedFlag = 1;
    DataErrorFlag = 1;
    FormScroll[0] = 77;
}

TEST_F(UpdateRegionTest, DeliverUpdateEventRefusesUntilTheOwnerMayRedraw) {
    ExchangeWindowHandler(window, &CountRedraw, nullptr, nullptr, nullptr);
    struct Case {
        const char* what;
        int16_t switchLock;
        uint8_t mainCallPending;
        bool timedActivityOpen;
        int16_t ownerUpdateLock;
        uint8_t suppressHandlers;
        // The owner switched out inside a search, holding an index claim
        // that a redraw loading records could ask for again.
        uint8_t claimsHeld;
        int16_t answer;
    } cases[] = {
        {"free", 0, 0, true, 0, 0, 0, 0},
        {"switch lock", 1, 0, true, 0, 0, 0, 1},
        {"main-stack call pending", 0, 1, true, 0, 0, 0, 1},
        {"no timed activity", 0, 0, false, 0, 0, 0, 1},
        {"owner's update lock", 0, 0, true, 1, 0, 0, 1},
        {"handlers suppressed", 0, 0, true, 0, 1, 0, 1},
        {"owner holds an index claim", 0, 0, true, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        gRedraws = 0;
        gScheduler.switchLock = c.switchLock;
        gScheduler.mainStackCall.pending = c.mainCallPending;
        ProcessEntryAt(2)->updateLock = c.ownerUpdateLock;
        GetProcessRecord(2)->suppressHandlers = c.suppressHandlers;
        GetProcessRecord(2)->indexClaimsHeld = c.claimsHeld;
        if (c.timedActivityOpen) BeginTimedActivity(1);
        EXPECT_EQ(DeliverUpdateEvent(window), c.answer) << c.what;
        if (c.timedActivityOpen) EndTimedActivity();
        EXPECT_EQ(gScheduler.timing.nesting, 1) << c.what;
        gScheduler.switchLock = 0;
        gScheduler.mainStackCall.pending = 0;
        ProcessEntryAt(2)->updateLock = 0;
        GetProcessRecord(2)->suppressHandlers = 0;
        GetProcessRecord(2)->indexClaimsHeld = 0;
        EXPECT_EQ(gRedraws, c.answer == 0 ? 1 : 0) << c.what;
    }
    // The start-up window is drawn at once, whatever holds the others back.
    gWindowRegistry.startupWindow = window;
    gScheduler.switchLock = 1;
    EXPECT_EQ(DeliverUpdateEvent(window), 0);
    gScheduler.switchLock = 0;
    gWindowRegistry.startupWindow = nullptr;
}

TEST_F(UpdateRegionTest, HandlerRunsAsItsOwnerAndWhatItDisturbsIsRestored) {
    RunInTestProcess(2, [] {
        LastError = 12;
        gUtil.LastToolboxError = -43;
        InterruptedFlag = 0;
        DataErrorFlag = 0;
        FormScroll[0] = 3;
    });
    ExchangeWindowHandler(window, &DisturbingRedraw, nullptr, nullptr, nullptr);
    gRedrawRecord = nullptr;
    // From the main stack: the handler is posted and runs on process 2's
    // stack with its record.
    BeginTimedActivity(1);
    ASSERT_EQ(DeliverUpdateEvent(window), 0);
    EndTimedActivity();
    EXPECT_EQ(gRedrawProcess, 2);
    EXPECT_EQ(gRedrawRecord, GetProcessRecord(2));
    // From process 2 itself: called directly.
    gRedrawProcess = 0;
    RunInTestProcess(2, [this] {
        SwitchWork work = UpdateWork();
        EXPECT_TRUE(DeliverUpdateToOwner(&work, 2));
    });
    EXPECT_EQ(gRedraws, 2);
    EXPECT_EQ(gRedrawProcess, 2);
    int16_t lastError = 0, memoryError = 0, scroll = 0;
    uint8_t interrupted = 1, dataError = 1;
    RunInTestProcess(2, [&] {
        lastError = LastError;
        memoryError = gUtil.LastToolboxError;
        interrupted = InterruptedFlag;
        dataError = DataErrorFlag;
        scroll = FormScroll[0];
    });
    EXPECT_EQ(lastError, 12);
    EXPECT_EQ(memoryError, -43);
    EXPECT_EQ(interrupted, 0);
    EXPECT_EQ(dataError, 0);
    EXPECT_EQ(scroll, 3);
    EXPECT_FALSE(ProcessEntryAt(2)->runningWindowHandler);
}

int16_t gClickProcess = 0;
Point gClickWhere{};
uint16_t gClickModifiers = 0xFFFF;
void RecordClick(void* event, void* data) {
    gClickProcess = CurrentProcessNumber;
    gClickWhere = static_cast<ToolboxEvent*>(event)->where;
    gClickModifiers = static_cast<ToolboxEvent*>(event)->modifiers;
    *static_cast<int*>(data) += 1;
}

TEST_F(UpdateRegionTest, AnEnginePostedClickRunsTheOwnersClickHandlerBeforeTheRedraw) {
    int clicks = 0;
    ExchangeWindowHandler(window, &CountRedraw, nullptr, nullptr, nullptr);
    ExchangeWindowHandler2(window, &RecordClick, &clicks, nullptr, nullptr);
    ToolboxEvent click{};
    click.kind = kMouseDown;
    click.where = Point{150, 160};
    click.message = TbxWindowReference(window);
    // A user's own mouse-down stays queued for the routing, whatever its
    // modifiers; so does one the engine marked for another window, or marked
    // with only one of the two words.
    click.modifiers = uint16_t(-5);
    EventQueuePost(click);
    ToolboxEvent elsewhere = click;
    elsewhere.message = click.message + 1;
    EventQueuePostMarked(elsewhere, kEngineClickMark[0], kEngineClickMark[1]);
    EventQueuePostMarked(click, kEngineClickMark[0], 0);
    BeginTimedActivity(1);
    EXPECT_EQ(DeliverUpdateEvent(window), 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(EventQueueCount(), 3);
    EventQueueReset();
    // The engine's marked one is taken out and handled in the owner, and the
    // toolbox is told to redraw the whole window. The record it hands over is
    // the plain 16-byte one.
    static_assert(sizeof(ToolboxEvent) == 16);
    click.modifiers = 0;
    EventQueuePostMarked(click, kEngineClickMark[0], kEngineClickMark[1]);
    RunUpdateBracket(window);
    EXPECT_EQ(DeliverUpdateEvent(window), 0);
    EndTimedActivity();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(gClickProcess, 2);
    EXPECT_EQ(gClickWhere.h, 160);
    EXPECT_EQ(gClickModifiers, 0);
    EXPECT_EQ(EventQueueCount(), 0);
    EXPECT_FALSE(ProcessEntryAt(2)->runningClickHandler);
    EXPECT_FALSE(TbxEmptyRgn(AsWindowRecord(window)->updateRgn));
    EXPECT_EQ(gRedraws, 2);
}

} // namespace
