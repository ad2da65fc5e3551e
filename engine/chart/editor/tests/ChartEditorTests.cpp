// The chart editor's window and loop, driven through the one event queue:
// what it hides and gives back, clicks counted by distance and time, the
// scrolling and help keys, and the loop's end with nobody at the screen.
#include "engine/chart/editor/ChartEditor.h"

#include "engine/services/DocumentDialogs.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/ChartPrinting.h"
#include "engine/chart/drawing/Units.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "platform/win32/Input.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A window whose reference value is 99 is reported as belonging to process 8 and any other window
// as belonging to 7, the current process. Entering the editor is expected to hide windows of
// process 7 and to leave the other in view.
constexpr int32_t kThisProcess = 7;
constexpr intptr_t kOtherProcessRefCon = 99;

// Selector 90 answers the window's process (another one for windows whose
// reference value says so), 91 the current process.
void AnswerWindowProcess(EngineCallbackBlock* block) {
    // The window travels as a raw pointer in the block's handle slot, so the cast holds only for
    // windows made by the toolbox.
    const auto window = static_cast<WindowPtr>(block->handle.GetPointer());
    block->long1.Set(TbxGetWRefCon(window) == kOtherProcessRefCon ? kThisProcess + 1 : kThisProcess);
}
void AnswerCurrentProcess(EngineCallbackBlock* block) { block->long1.Set(kThisProcess); }

// The tests share one pattern: EnterChartEditor opens the window, events are posted to the queue,
// RunChartEventLoop works through them, and LeaveChartEditor closes the window. A finished loop
// leaves editorWanted at 0, so a test that runs it again has to set it to 1 first.
class ChartEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        TbxResetWindows();
        EventQueueReset();
        // With nobody at the screen the loop ends by itself once the window is drawn. A test that
        // changes this has to post an event that ends the loop, or it would wait for a person.
        win32::SetPersonAtScreen(false);
        ASSERT_EQ(CreateOffscreenArea(&handle_), 0);
        area = AreaRecord(handle_);
        area->kind = kAreaFullEditing;
        area->editorWanted = 1;
        // A Pascal string: the length byte 5 and five letters, six bytes copied without the
        // closing zero. The editor window takes its title from it.
        std::memcpy(area->areaName, "\x05Sales", 6);
    }
    void TearDown() override {
        // A test may leave events behind, as the one that closes the window leaves a key, and they
        // must not reach the next test.
        EventQueueReset();
        TbxResetWindows();
    }
    // Each new window goes in front of those made before, so the order of creation decides the
    // order that the tests compare.
    WindowPtr NewVisibleWindow(intptr_t refCon) {
        const Rect bounds{60, 60, 200, 300};
        return TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x01W"), true, 0, InFrontOfAll(),
                            true, refCon);
    }
    // A global point in the editor window's content.
    Point InEditor(int16_t dh, int16_t dv) const {
        // The base point lies 80 pixels right of the content's corner and 60 below it. The
        // parameters come horizontal first, while Point takes the vertical coordinate first.
        const Rect content = TbxWindowContentRect(area->editorWindow);
        return Point{int16_t(content.top + 60 + dv), int16_t(content.left + 80 + dh)};
    }
    // The time is the caller's, which lets a test set the gap between clicks exactly. The default
    // modifiers say that the button is up, so a mouse-down has to pass its own, 0 for a plain
    // press.
    static void Post(int16_t kind, uint32_t message, Point where, uint32_t when, uint16_t modifiers = kButtonUp) {
        EventQueuePost(ToolboxEvent{kind, message, when, where, modifiers});
    }
    EngineResourceFile resources;
    StartedChart chart;
    EngineRecorder engine{90, 91};
    Handle handle_ = 0;
    ChartArea* area = nullptr;

    // Needed just by the test that tells the windows of two processes apart; without this call the
    // recorder has no answers set for the two selectors.
    void AnswerProcesses() {
        engine.Answer(90, AnswerWindowProcess);
        engine.Answer(91, AnswerCurrentProcess);
    }
};

TEST_F(ChartEditorTest, HeadlessEditorEndsOnceDrawnAndGivesEverythingBack) {
    AnswerProcesses();
    const WindowPtr first = NewVisibleWindow(1);
    const WindowPtr second = NewVisibleWindow(2);
    const WindowPtr other = NewVisibleWindow(kOtherProcessRefCon);
    const WindowPtr hidden = NewVisibleWindow(3);
    // Hidden before the editor is entered, so that leaving has to tell it from the windows the
    // editor itself hid.
    TbxHideWindow(hidden);
    const Handle before = TbxGetMenuBar();
    // Just the first word of the menu list is kept for the comparison at the end; the single menus
    // are checked by their ids.
    const int16_t beforeCount = *reinterpret_cast<int16_t*>(TbxDeref(before));

    EnterChartEditor(area);
    ASSERT_NE(area->editorWindow, nullptr);
    EXPECT_EQ(TbxGetWindowKind(area->editorWindow), kChartEditorWindowKind);
    EXPECT_EQ(area->kind, kAreaInEditorWindow);
    EXPECT_FALSE(TbxIsWindowVisible(first));
    EXPECT_FALSE(TbxIsWindowVisible(second));
    EXPECT_TRUE(TbxIsWindowVisible(other)) << "another process's window stays";
    // The menus array counts from 0 and the index function from 1, so menus[1] is menu 2. The id
    // is read from the menu record because the expected constant, kChartResourceBase + 2, is
    // checked only after the editor has been left.
    EXPECT_EQ(ChartMenuIndexOfId(TbxDerefAs<MenuInfo>(ChartState()->menus[1])->menuID), 2)
        << "the File menu is found by its id in the bar";
    int16_t mark = 0;
    // An item that leads to a submenu carries the submenu's id in its mark. Inside the editor that
    // is the id of menus[7]; after leaving, the mark is 8 again, the same menu's number counted
    // from 1.
    TbxGetItemMark(ChartState()->menus[3], 1, &mark);
    EXPECT_EQ(mark, TbxDerefAs<MenuInfo>(ChartState()->menus[7])->menuID) << "the Text menu leads to the Font menu";
    uint8_t title[256];
    TbxGetWTitle(area->editorWindow, title);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(title + 1), title[0]), "Sales");

    // No event is posted here: the drawing of the window alone has to end the loop.
    RunChartEventLoop(area);
    EXPECT_EQ(area->editorWanted, 0) << "the loop ends once the window was drawn";
    LeaveChartEditor(area);
    EXPECT_EQ(area->editorWindow, nullptr);
    EXPECT_EQ(area->kind, kAreaFullEditing);
    EXPECT_TRUE(TbxIsWindowVisible(first));
    EXPECT_TRUE(TbxIsWindowVisible(second));
    EXPECT_FALSE(TbxIsWindowVisible(hidden)) << "a window hidden before stays hidden";
    // The window of the other process was made after these two and so stood in front of them. Once
    // shown again they come before it, and among themselves they keep their order, the second
    // ahead of the first.
    EXPECT_EQ(TbxFrontWindow(), second) << "shown again in the order they stood";
    EXPECT_EQ(TbxGetNextWindow(second), first);
    const Handle after = TbxGetMenuBar();
    EXPECT_EQ(*reinterpret_cast<int16_t*>(TbxDeref(after)), beforeCount) << "the former menu bar returns";
    EXPECT_EQ(TbxDerefAs<MenuInfo>(ChartState()->menus[1])->menuID, kChartResourceBase + 2);
    TbxGetItemMark(ChartState()->menus[3], 1, &mark);
    EXPECT_EQ(mark, 8) << "the submenu's number in the set again";
    // Each menu bar handle obtained above belongs to the test and is disposed here.
    TbxDisposeHandle(before);
    TbxDisposeHandle(after);
}

// The editor is not entered here: the area keeps the kind from SetUp and the key goes straight to
// the handler. A result of false means that the key was not used.
TEST_F(ChartEditorTest, ACommandKeyInAFormNeedsShiftAndAnEnabledItem) {
    // A key on the Arrange menu's Group item; the area lies in a form.
    const Handle arrange = ChartState()->menus[24];
    // The item's key is a capital G while the key sent is a small g, so the match must not depend
    // on case. The key is removed at the end because the menu belongs to the chart state and not
    // to this area.
    TbxSetItemCmd(arrange, 8, 'G');
    area->menuStates[25][0] = 1 | 1 << 8;
    struct Case {
        uint16_t modifiers;
        bool enabled;
        bool handled;
    } cases[] = {{kCommandKey, true, false}, {kCommandKey | kShiftKey, true, true}, {kCommandKey | kShiftKey, false, false}};
    for (const Case& c : cases) {
        // Bit 0 stands for the menu itself and bit n for its item n, so 1 | 1 << 8 enables the
        // menu and Group, and 1 leaves the menu enabled with Group off. The states count menus
        // from 1: entry 25 belongs to menus[24].
        area->menuStates[25][0] = c.enabled ? 1 | 1 << 8 : 1;
        EXPECT_EQ(HandleChartKeyDown(area, 'g', 5, c.modifiers), c.handled) << c.modifiers << " " << c.enabled;
    }
    TbxSetItemCmd(arrange, 8, 0);
}

TEST_F(ChartEditorTest, AButtonAreaGetsItsFormRectangleBack) {
    area->kind = kAreaButton;
    // A button of 32 by 32 pixels, far smaller than an editor window. Each edge is compared
    // afterwards, so a rectangle of the right size in another place would fail too.
    area->formRect = Rect{40, 60, 72, 92};
    EnterChartEditor(area);
    RunChartEventLoop(area);
    LeaveChartEditor(area);
    EXPECT_EQ(area->kind, kAreaButton);
    EXPECT_EQ(area->formRect.top, 40);
    EXPECT_EQ(area->formRect.left, 60);
    EXPECT_EQ(area->formRect.bottom, 72);
    EXPECT_EQ(area->formRect.right, 92);
    EXPECT_EQ(area->scrollBarWidth, 13);
}

TEST_F(ChartEditorTest, ClosingTheWindowEndsTheLoopAfterTheCloseEvent) {
    // With a person at the screen the loop does not stop after drawing, so its end here can come
    // only from the close box.
    win32::SetPersonAtScreen(true);
    EnterChartEditor(area);
    const Rect frame = TbxWindowStructureRect(area->editorWindow);
    // Find the close box along the title bar.
    Point close{};
    WindowPtr hit = nullptr;
    // The scan runs from the left, five pixels below the frame's top, and keeps the first point
    // the toolbox reports as the close box. If there is none, close.h stays 0 and the assertion
    // below stops the test before the loop could wait forever.
    for (int16_t h = frame.left; h < frame.right; h++) {
        const Point p{int16_t(frame.top + 5), h};
        if (TbxFindWindow(p, &hit) == kInGoAway) {
            close = p;
            break;
        }
    }
    ASSERT_NE(close.h, 0);
    // Press and release lie on the same point, so the box is still under the mouse when the button
    // goes up.
    Post(kMouseDown, 0, close, 10, 0);
    Post(kMouseUp, 0, close, 11);
    // This key is a marker: the loop must stop at the close and leave it in the queue, which is
    // why one event is counted afterwards.
    Post(kKeyDown, 12, InEditor(0, 0), 12);
    RunChartEventLoop(area);
    EXPECT_EQ(area->editorWanted, 0);
    EXPECT_EQ(EventQueueCount(), 1) << "the key after the close event is left";
    LeaveChartEditor(area);
    win32::SetPersonAtScreen(false);
}

// The second press comes 5 ticks after the first in both cases, so only the distance decides: 4
// pixels apart is still a double click, 5 pixels is not.
TEST_F(ChartEditorTest, RepeatedClicksCountByDistance) {
    struct Case {
        int16_t distance;
        bool doubleClick;
    } cases[] = {{4, true}, {5, false}};
    for (const Case& c : cases) {
        // The loop of the round before has cleared this, and without it the second round would not
        // handle its clicks.
        area->editorWanted = 1;
        EnterChartEditor(area);
        Post(kMouseDown, 0, InEditor(0, 0), 100, 0);
        Post(kMouseUp, 0, InEditor(0, 0), 101);
        Post(kMouseDown, 0, InEditor(c.distance, 0), 105, 0);
        Post(kMouseUp, 0, InEditor(c.distance, 0), 106);
        RunChartEventLoop(area);
        EXPECT_EQ(ChartState()->clickIsDouble != 0, c.doubleClick) << c.distance;
        LeaveChartEditor(area);
    }
}

TEST_F(ChartEditorTest, ScrollAndHelpKeys) {
    // A point is 1024 units, so the page is 3000 points each way, larger than the window.
    // Otherwise the bar would have no range to scroll through.
    area->Put<int32_t>(kSetPageWidth, 3000 * 1024);
    area->Put<int32_t>(kSetPageHeight, 3000 * 1024);
    SetViewOption(area, kSetVScrollBar, true);
    EnterChartEditor(area);
    const Handle bar = area->vScrollBar;
    ASSERT_TRUE(bar);
    // The ranges have to be set before the bar's maximum is read for the starting value.
    SetScrollBarRanges(area);
    ASSERT_GT(TbxGetControlMaximum(bar), TbxGetControlMinimum(bar));
    // One short of the maximum, so that a page step would run past the end and has to be cut to a
    // single unit.
    TbxSetControlValue(bar, int16_t(TbxGetControlMaximum(bar) - 1));
    Post(kKeyDown, 12, InEditor(0, 0), 10);
    // Posting only queues an event. The count is therefore taken before the loop handles the Help
    // key, and the difference of one belongs to that key.
    const int beeps = TbxSysBeepCount();
    Post(kKeyDown, 16, InEditor(0, 0), 11);
    RunChartEventLoop(area);
    EXPECT_EQ(TbxGetControlValue(bar), TbxGetControlMaximum(bar)) << "Page Down stops at the maximum";
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1) << "Help without its resource beeps";
    // The window is still open, so setting this is enough for a second run of the loop.
    area->editorWanted = 1;
    Post(kKeyDown, 1, InEditor(0, 0), 20);
    RunChartEventLoop(area);
    EXPECT_EQ(TbxGetControlValue(bar), TbxGetControlMinimum(bar)) << "Home goes to the minimum";
    LeaveChartEditor(area);
}

TEST_F(ChartEditorTest, ArrowKeysNudgeTheSelectionWithinThePage) {
    constexpr int32_t P = 1024;
    // A page of 200 x 100 points and a rectangle near its right edge.
    area->Put<int32_t>(kSetPageRect, 0);
    area->Put<int32_t>(kSetPageRect + 4, 0);
    // The page rectangle is stored as top, left, bottom and right, four bytes each. Vertical units
    // grow upwards, so a page of 100 points below a top of 0 has its bottom at -100.
    area->Put<int32_t>(kSetPageRect + 8, -100 * P);
    area->Put<int32_t>(kSetPageRect + 12, 200 * P);
    area->Put<int32_t>(kSetGridStep, 9 * P);
    // The area comes with an empty object list.
    ASSERT_NE(area->objectList, 0u);
    // The shape is 30 points wide and 10 high, 20 points from the page's right edge and 10 from
    // its top.
    const UnitsRect r{-10 * P, 150 * P, -20 * P, 180 * P};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    SetObjectId(shape, 1);
    ASSERT_EQ(AppendObjectToList(shape, area->objectList), noErr);
    // The flag comes first and the rebuild after it, since the selection group is made from the
    // flagged objects.
    SetObjectSelected(shape, true);
    RebuildSelectionGroup(area);

    // Character and key code are passed together: 28 and 0x7B for left, 29 and 0x7C for right, 30
    // and 0x7E for up, 31 and 0x7D for down.
    EXPECT_TRUE(HandleChartKeyDown(area, 29, 0x7C, 0));
    EXPECT_EQ(GetObjectRect(shape).left, 151 * P) << "one point right";
    EXPECT_EQ(area->undoKind, kUndoMove);
    // The held key is set in the queue's key state besides the modifier in the call, and released
    // straight after so that it does not act on the later presses. The top goes from -10 to -1,
    // nine points up and still below the page's top at 0.
    EventQueueSetKey(win32::VK_LWIN, true);
    HandleChartKeyDown(area, 30, 0x7E, kControlKey);
    EventQueueSetKey(win32::VK_LWIN, false);
    EXPECT_EQ(GetObjectRect(shape).top, -1 * P) << "up by the grid step";
    // Only the last nudge is taken back: the top returns to -10 while the left edge stays at 151.
    UndoOrRedo(area);
    EXPECT_EQ(GetObjectRect(shape).top, -10 * P);
    // Fifty points right would leave the page: nothing moves.
    area->Put<int32_t>(kSetGridStep, 50 * P);
    EventQueueSetKey(win32::VK_LWIN, true);
    HandleChartKeyDown(area, 29, 0x7C, kControlKey);
    EventQueueSetKey(win32::VK_LWIN, false);
    EXPECT_EQ(GetObjectRect(shape).left, 151 * P);

    // With Command they resize: the right edge out by a point, the bottom
    // edge down by one; an edge never passes the opposite one.
    EXPECT_TRUE(HandleChartKeyDown(area, 29, 0x7C, kCommandKey));
    EXPECT_EQ(GetObjectRect(shape).right, 182 * P);
    EXPECT_EQ(GetObjectRect(shape).left, 151 * P);
    EXPECT_EQ(area->undoKind, kUndoResize);
    // Down lowers the bottom edge from -20 to -21, which makes the shape taller because lower
    // places have smaller values.
    HandleChartKeyDown(area, 31, 0x7D, kCommandKey);
    EXPECT_EQ(GetObjectRect(shape).bottom, -21 * P);
    UndoOrRedo(area);
    EXPECT_EQ(GetObjectRect(shape).bottom, -20 * P);
    // The right edge starts at 182 and the left one stands at 151. Thirty presses bring the right
    // edge to 152, and the other ten must change nothing.
    for (int i = 0; i < 40; i++) HandleChartKeyDown(area, 28, 0x7B, kCommandKey);
    EXPECT_EQ(GetObjectRect(shape).right, 152 * P) << "one point wide at the least";
    // The undo and the selection group are let go before the list that holds the objects they work
    // on.
    DiscardChartUndo(area);
    DisposeGroupShell(area, &area->selectionGroup);
    DisposeObjectList(area, &area->objectList);
}

// The editor window with a bold red text and a rectangle filled blue, both
// chosen from the style and colour menus, then zoomed to 200 % by a click on
// the zoom box; each state saved for a reviewer.
TEST_F(ChartEditorTest, TheEditorWindowOnTheScreen) {
    constexpr int32_t P = 1024;
    // The page rectangle and the page's width and height are separate settings, so both are given
    // the same 500 by 400 points.
    area->Put<int32_t>(kSetPageRect + 8, -400 * P);
    area->Put<int32_t>(kSetPageRect + 12, 500 * P);
    area->Put<int32_t>(kSetPageWidth, 500 * P);
    area->Put<int32_t>(kSetPageHeight, 400 * P);
    for (int32_t option : {kSetToolButtons, kSetHRuler, kSetVRuler, kSetHScrollBar, kSetVScrollBar})
        SetViewOption(area, option, true);
    area->settings[kSetZoomBox] = 1;
    // The area comes with an empty object list.
    ASSERT_NE(area->objectList, 0u);
    // A rectangle of 200 by 120 points; the text below it starts 30 points lower and has the same
    // left and right edges.
    const UnitsRect r{-40 * P, 60 * P, -160 * P, 260 * P};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area, &r, 0, &shape), noErr);
    ApplyCurrentAttributes(area, shape);
    SetObjectId(shape, 1);
    ASSERT_EQ(AppendObjectToList(shape, area->objectList), noErr);
    Handle text = NewTestTextObject(area, "Sales", UnitsRect{-190 * P, 60 * P, -230 * P, 260 * P});
    SetObjectId(text, 2);
    ASSERT_EQ(AppendObjectToList(text, area->objectList), noErr);
    // With both objects selected each menu choice reaches the one it fits: style and text colour
    // the text, the fill and its colour the rectangle.
    SetObjectSelected(shape, true);
    SetObjectSelected(text, true);
    RebuildSelectionGroup(area);
    // Bold, the text red (palette cell 36), the fill solid and blue (211).
    for (auto [menu, item] : {std::pair{10, 2}, {11, 36}, {19, 3}, {20, 211}}) GetMenuHandler(area, int16_t(menu), int16_t(item));

    EnterChartEditor(area);
    RunChartEventLoop(area);
    Surface screen;
    ASSERT_TRUE(ComposeScreen(screen));
    EXPECT_TRUE(SaveSurfacePng(screen, QZ_SCREENSHOT_DIR "/chart-editor.png"));
    // The menu bar's titles, and in the window the tools, rulers and the
    // selection's handles.
    // The pixels of the colour in the part of the rectangle on the screen.
    auto count = [&screen](const Rect& r, uint32_t colour) {
        int n = 0;
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, screen.height); y++)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, screen.width); x++)
                n += (screen.At(x, y) & 0xFFFFFF) == colour;
        return n;
    };
    auto dark = [&count](const Rect& r) { return count(r, 0); };
    EXPECT_GT(dark(Rect{0, 0, kMenuBarHeight, 300}), 100) << "the menu bar";
    const Rect content = TbxWindowContentRect(area->editorWindow);
    const Rect tools{content.top, content.left, int16_t(content.top + 26), int16_t(content.left + 220)};
    EXPECT_GT(dark(tools), 100) << "the tool row";
    const Rect ruler = HorizontalRulerRect(area);
    // The ruler's rectangle is relative to the window's content, so the content's corner is added
    // before pixels are counted.
    EXPECT_GT(dark(Rect{int16_t(content.top + ruler.top), int16_t(content.left + ruler.left),
                        int16_t(content.top + ruler.bottom), int16_t(content.left + ruler.right)}), 20)
        << "the horizontal ruler";
    // The conversion uses the area's zoom and scroll position at the time of the call, so the same
    // units give another rectangle after the zoom.
    auto onScreen = [&](const UnitsRect& units) {
        Rect view;
        UnitsRectToViewRect(area, &units, &view);
        TbxOffsetRect(&view, content.left, content.top);
        return view;
    };
    const Rect shown = onScreen(r);
    // Half the area is enough, since the outline, the selection handles and whatever else is drawn
    // over the shape take some of its pixels.
    EXPECT_GT(count(shown, 0x0000FF), (shown.right - shown.left) * (shown.bottom - shown.top) / 2) << "filled blue";
    EXPECT_GT(count(onScreen(GetObjectRect(text)), 0xFF0000), 40) << "red text";
    const int boldInk = count(onScreen(GetObjectRect(text)), 0xFF0000);

    // A click on the zoom box: 200 % about the view's centre, where the
    // objects are brought first; the same objects twice as large.
    const UnitsRect textRect = GetObjectRect(text);
    // Zooming keeps the view's centre, so the middle of both objects is brought there first.
    // Across, that is (60 + 260) / 2 = 160 points; down, it lies halfway between the rectangle's
    // top and the text's bottom, which is read from the object after the style change.
    ScrollToPosition(area, true, true, (r.left + r.right) / 2, (r.top + textRect.bottom) / 2);
    const Rect box = ZoomBoxRect(area);
    const Point atBox{int16_t(content.top + (box.top + box.bottom) / 2), int16_t(content.left + box.left + 16)};
    Post(kMouseDown, 0, atBox, 200, 0);
    Post(kMouseUp, 0, atBox, 201);
    area->editorWanted = 1;
    RunChartEventLoop(area);
    EXPECT_EQ(GetAreaZoom(area), 2 * kZoom100);
    ASSERT_TRUE(ComposeScreen(screen));
    EXPECT_TRUE(SaveSurfacePng(screen, QZ_SCREENSHOT_DIR "/chart-editor-zoomed.png"));
    const Rect zoomed = onScreen(r);
    EXPECT_EQ(zoomed.right - zoomed.left, 2 * (shown.right - shown.left));
    Rect visible;
    Rect view = area->viewRect;
    TbxOffsetRect(&view, content.left, content.top);
    // At 200 % the rectangle may reach past the view, so the blue is measured only over the part
    // that can be seen.
    ASSERT_TRUE(TbxSectRect(&zoomed, &view, &visible));
    EXPECT_GT(count(visible, 0x0000FF), (visible.right - visible.left) * (visible.bottom - visible.top) / 2);
    // Twice the size in both directions is about four times the ink; asking for more than double
    // leaves room for edge pixels and for text that is cut off.
    EXPECT_GT(count(onScreen(GetObjectRect(text)), 0xFF0000), 2 * boldInk) << "the text scaled too";
    Rect boxOnScreen = box;
    TbxOffsetRect(&boxOnScreen, content.left, content.top);
    EXPECT_GT(dark(boxOnScreen), 20) << "the zoom box with its figure";
    LeaveChartEditor(area);
    DiscardChartUndo(area);
    DisposeGroupShell(area, &area->selectionGroup);
    DisposeObjectList(area, &area->objectList);
}

// The zoom box's steps: in from 100 %, to the whole page with Shift, out
// with Option. Away from 100 % the text tool leaves; whether the zoom shows
// the whole page is kept in the document.
TEST_F(ChartEditorTest, TheZoomBoxStepsAndTheFitIsKeptInTheDocument) {
    constexpr int32_t P = 1024;
    area->Put<int32_t>(kSetPageWidth, 1500 * P);
    area->Put<int32_t>(kSetPageHeight, 1200 * P);
    // The same 1500 by 1200 points as above, with the origin in the page's middle: 600 up and
    // down, 750 to each side.
    area->Put<UnitsRect>(kSetPageRect, UnitsRect{600 * P, -750 * P, -600 * P, 750 * P});
    area->settings[kSetZoomBox] = 1;
    // The text tool is chosen first so that the zoom has something to replace.
    SelectTool(area, 1);
    EnterChartEditor(area);
    const Rect content = TbxWindowContentRect(area->editorWindow);
    // The box is looked up anew for each click, and the modifiers go with the press alone. The
    // function returns the zoom after the loop has handled the click, so each check below starts
    // from the zoom the one before it left.
    auto click = [&](uint16_t modifiers) {
        const Rect box = ZoomBoxRect(area);
        const Point at{int16_t(content.top + (box.top + box.bottom) / 2), int16_t(content.left + box.left + 10)};
        Post(kMouseDown, 0, at, 300, modifiers);
        Post(kMouseUp, 0, at, 301);
        area->editorWanted = 1;
        RunChartEventLoop(area);
        return GetAreaZoom(area);
    };
    EXPECT_EQ(click(0), 2 * kZoom100);
    EXPECT_EQ(area->Get<int8_t>(kSetCurrentTool), 0) << "the arrow replaces the text tool";
    EXPECT_FALSE(area->toolEnabled[1]);
    EXPECT_EQ(area->settings[kSetZoomFits], 0);
    const Fixed fit = click(kShiftKey);
    EXPECT_LT(fit, kZoom100) << "a page larger than the window";
    EXPECT_EQ(fit, ZoomToFit(area));
    EXPECT_EQ(area->settings[kSetZoomFits], 1);
    // The fit depends on the window's size and has no fixed figure, so the expected step is
    // computed from it.
    EXPECT_EQ(click(kOptionKey), NextZoomStep(fit, false));
    EXPECT_EQ(area->settings[kSetZoomFits], 0);
    EXPECT_EQ(click(kShiftKey), fit);
    EXPECT_EQ(click(kOptionKey | kShiftKey), fit) << "Shift wins";
    // Zooms are fixed-point numbers with 16 fraction bits: 0x80000 / 0x10000 is 8, or 800 %, and
    // 0x2000 / 0x10000 is 0.125, or 12.5 %. A step past either end gives back the same value.
    EXPECT_EQ(NextZoomStep(0x80000, true), 0x80000) << "800 % at the most";
    EXPECT_EQ(NextZoomStep(0x2000, false), 0x2000) << "12.5 % at the least";

    // A page made smaller keeps a zoom that showed the whole page showing it.
    ResizeAreaPage(area, 700 * P, 600 * P);
    EXPECT_EQ(GetAreaZoom(area), ZoomToFit(area));
    EXPECT_EQ(area->settings[kSetZoomFits], 1);

    // The fit travels with the document.
    Handle data = TbxNewHandle(0);
    ASSERT_EQ(WriteChartDocument(area, data, 0), noErr);
    Handle other = 0;
    // The document is read into a second area, so the flag and the zoom can only have come from
    // the data. That area has no fixture to clean it up: its content is closed first, then its
    // record is disposed.
    ASSERT_EQ(CreateOffscreenArea(&other), 0);
    ASSERT_EQ(ReadChartDocument(AreaRecord(other), data, 0), noErr);
    EXPECT_EQ(AreaRecord(other)->settings[kSetZoomFits], 1);
    EXPECT_EQ(GetAreaZoom(AreaRecord(other)), GetAreaZoom(area));
    CloseAreaContent(other);
    DisposeAreaRecord(other);
    TbxDisposeHandle(data);
    LeaveChartEditor(area);
}

TEST_F(ChartEditorTest, ChartDocumentsAreTypedByTheirExtension) {
    // The lookup needs the table loaded, and the table is disposed at the end of the test.
    LoadExtensionTable();
    // Both buffers start as zeros. The extension is compared by its three characters, the
    // description up to its closing zero.
    char extension[4] = {}, description[33] = {};
    ASSERT_TRUE(FindExtensionOfFileType(MakeFourCharCode("CTDC"), extension, description));
    EXPECT_EQ(std::string(extension, 3), "QCT");
    EXPECT_EQ(std::string(description), "Chart document");
    DisposeExtensionTable();
}

} // namespace
