// Window views over toolbox windows and their native windows: the window
// kinds, the hidden start, sizing a single content pane, mouse-overs, the
// focus-click check, zooming, dragging, the reference constant and a
// screenshot of a pane tree.
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"

#include <filesystem>
#include <string>

namespace {

using WindowViews = ViewFixture;

TEST_F(WindowViews, TheTypeAndBoxesChooseTheDefinitionAndTheFrameFlags) {
    // Type, grow box and zoom box go in; definition, resizable and titled come out. For type 5 the
    // boxes choose among 0, 4, 8 and 12, while type 1 gives 1 even with both boxes asked for. A
    // grow box makes only type 5 resizable here.
    struct Case {
        int16_t type;
        bool grow, zoom;
        int16_t procID;
        bool resizable, titled;
    } cases[] = {
        {5, true, false, 0, true, true},   {5, false, false, 4, false, true}, {5, true, true, 8, true, true},
        {5, false, true, 12, false, true}, {1, true, true, 1, false, false},  {2, false, false, 5, false, true},
        {3, false, false, 2, false, false}, {4, false, false, 3, false, false}, {7, true, false, 2, false, false},
    };
    for (const Case& c : cases) {
        // The cast gives the null owner a type, which a bare nullptr lacks when a constructor is
        // chosen.
        WindowView view(static_cast<WindowOwner*>(nullptr), c.type, c.grow, c.zoom, true);
        EXPECT_EQ(view.GetProcID(), c.procID) << c.type;
        EXPECT_EQ(AsWindowRecord(view.GetWindow())->procID, c.procID);
        EXPECT_EQ(view.IsResizable(), c.resizable) << c.type;
        EXPECT_EQ(view.HasTitleBar(), c.titled) << c.type;
        // The native window's sizing border follows the toolbox grow box.
        bool thick = (win32::GetWindowLongA(view.GetHwnd(), win32::GWL_STYLE) & win32::WS_THICKFRAME) != 0;
        // Definitions 0 and 8 are the two with a grow box; 4 and 12 differ from them only in
        // lacking it, and must have no sizing border.
        EXPECT_EQ(thick, c.procID % 16 == 0 || c.procID % 16 == 8) << c.type;
    }
}

// A new view starts hidden and at -500 both ways, so it does not show up before it has been given
// its place and size.
TEST_F(WindowViews, ANewViewIsHiddenOffScreenAtAHundredByAHundred) {
    WindowView view(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
    EXPECT_FALSE(view.visible);
    EXPECT_FALSE(TbxIsWindowVisible(view.GetWindow()));
    EXPECT_EQ(view.locationH, -500);
    EXPECT_EQ(view.locationV, -500);
    EXPECT_EQ(view.width, 100);
    EXPECT_EQ(view.height, 100);
    // Titled: the native frame reaches above the client area by the title bar.
    int16_t left, top, right, bottom;
    view.GetFrameInsets(&left, &top, &right, &bottom);
    EXPECT_EQ(top, kTitleBarHeight);
    EXPECT_EQ(left + right + bottom, 0);
    // The toolbox window's reference constant holds the address of its view, which is the way back
    // from the window to the view.
    EXPECT_EQ(TbxGetWRefCon(view.GetWindow()), reinterpret_cast<intptr_t>(&view));
}

// The content is at (50, 60) and is 120 by 80, so the native frame ends at 170 and 140 and begins
// a title bar's height above 60. The client rectangle starts from 0 and gives the bare size.
TEST_F(WindowViews, TheNativeWindowStandsForTheToolboxWindowAndGoesWithIt) {
    WindowView* view = OpenWindow(120, 80);
    win32::HWND hwnd = view->GetHwnd();
    ASSERT_NE(hwnd, nullptr);
    win32::RECT frame, client;
    ASSERT_TRUE(win32::GetWindowRect(hwnd, &frame));
    ASSERT_TRUE(win32::GetClientRect(hwnd, &client));
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 60 - kTitleBarHeight);
    EXPECT_EQ(frame.right, 170);
    EXPECT_EQ(frame.bottom, 140);
    EXPECT_EQ(client.right, 120);
    EXPECT_EQ(client.bottom, 80);
    EXPECT_EQ(win32::GetParent(hwnd), win32::GetDesktopWindow());
    EXPECT_TRUE(win32::IsWindowVisible(hwnd));
    StringObject* title = new UnicodeString255();
    title->SetFromAnsiText("Orders");
    view->SetTitle(title);
    // The title is deleted before it is read back, so the window must hold its own text and not
    // rely on this object.
    delete title;
    // The toolbox gives a Pascal string: the first byte is the length and the characters follow,
    // so 256 bytes are enough for the longest.
    uint8_t text[256];
    TbxGetWTitle(view->GetWindow(), text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "Orders");
    // A value is left in the native window so that its later reading of 0 shows that the window
    // has gone.
    win32::SetWindowLongA(hwnd, win32::GWL_USERDATA, 77);
    EXPECT_EQ(win32::GetWindowLongA(hwnd, win32::GWL_USERDATA), 77);
    // The fixture deletes the windows it still lists, so this one has to be taken off the list
    // before the test deletes it.
    Forget(view);
    delete view;
    EXPECT_EQ(win32::GetWindowLongA(hwnd, win32::GWL_USERDATA), 0);
    EXPECT_FALSE(win32::IsWindowVisible(hwnd));
    EXPECT_EQ(FindViewOfWindow(hwnd), nullptr);
}

// A window with exactly one subview stretches it over the whole content. With two, neither is
// touched: the first keeps its 300 by 150 while the window goes to 250 by 120.
TEST_F(WindowViews, SetSizeFillsTheWindowWithASingleSubviewOnly) {
    WindowView* view = OpenWindow(200, 100);
    RectShape small(10, 10, 20, 20);
    Pane* only = new Pane(view, &small);
    view->SetSize(300, 150, false);
    EXPECT_EQ(only->locationH, 0);
    EXPECT_EQ(only->width, 300);
    EXPECT_EQ(only->height, 150);
    Pane* second = new Pane(view, &small);
    view->SetSize(250, 120, false);
    EXPECT_EQ(only->width, 300);
    EXPECT_EQ(second->width, 20);
    EXPECT_EQ(view->width, 250);
    // The native client area has to follow the view's size, also when no subview is resized.
    win32::RECT client;
    win32::GetClientRect(view->GetHwnd(), &client);
    EXPECT_EQ(client.right, 250);
}

// For a window 100 by 80 a hit test stops at 99 and 79, but the mouse-over check still counts
// (100, 80) as inside. One unit further right it is outside, and no pane is under the mouse any
// more.
TEST_F(WindowViews, TheFarCornerIsInsideForMouseOversButNotForHitTests) {
    WindowView* view = OpenWindow(100, 80);
    EXPECT_EQ(view->HitTest(100, 80), nullptr);
    EventRecord corner = Press(100, 80);
    view->TrackMouseOver(&corner);
    EXPECT_EQ(view->GetPaneUnderMouse(), view);
    EventRecord outside = Press(101, 80);
    view->TrackMouseOver(&outside);
    EXPECT_EQ(view->GetPaneUnderMouse(), nullptr);
}

TEST_F(WindowViews, MouseOversEnterMoveAndExitPanesInTheirCoordinates) {
    WindowView* view = OpenWindow(200, 200);
    RectShape frame(20, 30, 50, 50);
    CountingPane* pane = new CountingPane(view, &frame);
    EventRecord at = Press(25, 40);
    view->TrackMouseOver(&at);
    ASSERT_EQ(pane->entered.size(), 1u);
    // The pane gets the point in its own coordinates: 25 - 20 = 5 and 40 - 30 = 10.
    EXPECT_EQ(pane->entered[0], std::make_pair(5, 10));
    EventRecord again = Press(30, 40);
    view->TrackMouseOver(&again);
    // Moving on within the same pane is not another entry, so the count stays at 1.
    EXPECT_EQ(pane->entered.size(), 1u);
    EventRecord away = Press(150, 150);
    view->TrackMouseOver(&away);
    EXPECT_EQ(pane->exits, 1);
    // Away from the pane but still in the window, the window view itself becomes the one under the
    // mouse.
    EXPECT_EQ(view->GetPaneUnderMouse(), view);
    // A pane that goes away is forgotten as the one under the mouse.
    EventRecord back = Press(25, 40);
    view->TrackMouseOver(&back);
    EXPECT_EQ(view->GetPaneUnderMouse(), pane);
    // The window keeps a pointer to the pane under the mouse; it has to be cleared on deletion, or
    // the next mouse-over would use a pane that no longer exists.
    delete pane;
    EXPECT_EQ(view->GetPaneUnderMouse(), nullptr);
}

// The target is asked to give way only for a press outside it. If it refuses, the dispatch answers
// true although no pane got the press, so the caller treats it as dealt with.
TEST_F(WindowViews, APressOutsideATargetThatCannotResignIsSwallowedAndInsideRouted) {
    WindowView* view = OpenWindow(200, 200);
    RectShape targetFrame(10, 10, 40, 40), otherFrame(100, 100, 40, 40);
    CountingPane* target = new CountingPane(view, &targetFrame);
    CountingPane* other = new CountingPane(view, &otherFrame);
    target->accepts = other->accepts = true;
    target->SetFocusMember(true);
    // The checks below mean something only if the pane really became the target, so a failure here
    // ends the test.
    ASSERT_TRUE(target->RequestTarget());
    EXPECT_EQ(target->GetTarget(), target);
    target->canResign = false;
    EventRecord outside = Press(110, 110);
    EXPECT_TRUE(view->DispatchMouseEvent(&outside));
    EXPECT_TRUE(other->presses.empty());
    // A press within the target does not take the focus away from it, so it goes through even
    // though the target cannot resign.
    EventRecord inside = Press(20, 20);
    EXPECT_TRUE(view->DispatchMouseEvent(&inside));
    EXPECT_EQ(target->presses.size(), 1u);
    target->canResign = true;
    EventRecord now = Press(110, 110);
    EXPECT_TRUE(view->DispatchMouseEvent(&now));
    EXPECT_EQ(other->presses.size(), 1u);
}

TEST_F(WindowViews, ZoomingTwiceRestoresTheFrame) {
    WindowView* view = OpenWindow(160, 120);
    view->Zoom();
    EXPECT_TRUE(view->IsZoomed());
    // The zoomed size depends on the screen, so the test asks only that the width has changed; the
    // frame after the second zoom must match the first one exactly.
    EXPECT_NE(view->width, 160);
    EXPECT_EQ(view->locationH, 10);
    view->Zoom();
    EXPECT_FALSE(view->IsZoomed());
    EXPECT_EQ(view->locationH, 50);
    EXPECT_EQ(view->locationV, 60);
    EXPECT_EQ(view->width, 160);
    EXPECT_EQ(view->height, 120);
    EXPECT_TRUE(view->visible);
}

// A Point holds the vertical part first. From (50, 70) to (80, 100) both parts grow by 30, which
// takes the window from 50 to 80 across and from 60 to 90 down.
TEST_F(WindowViews, DraggingMovesByTheReleaseOffsetUnlessReleasedOutside) {
    WindowView* view = OpenWindow(100, 100);
    EventQueueSetMouse(Point{50, 70});
    EventQueueSetButton(true);
    ToolboxEvent up{};
    up.kind = kMouseUp;
    up.where = Point{80, 100};
    // The button is down and its release already queued when the drag starts, so the drag finds
    // its end without a real mouse.
    EventQueuePost(up);
    DragWindowView(view);
    EXPECT_EQ(view->locationH, 80);
    EXPECT_EQ(view->locationV, 90);

    // A release outside the allowed area cancels the drag, so the location from the first drag
    // stays.
    up.where = Point{-40, -40};
    EventQueuePost(up);
    DragWindowView(view);
    EXPECT_EQ(view->locationH, 80);
    EXPECT_EQ(view->locationV, 90);

    Point start{10, 10};
    Rect limit{0, 0, 100, 100};
    // The vertical 200 is past the limit of 100, so the answer is the special value and not an
    // offset.
    up.where = Point{200, 5};
    EventQueuePost(up);
    EXPECT_EQ(TbxDragGrayRgn(0, start, &limit, &limit, 0, nullptr), kDragOutside);
    up.where = Point{5, 30};
    EventQueuePost(up);
    // The vertical offset is in the high half and the horizontal one in the low half: 5 - 10 = -5
    // and 30 - 10 = 20. Going through 16 unsigned bits makes -5 into 0xFFFB, giving 0xFFFB0014.
    EXPECT_EQ(TbxDragGrayRgn(0, start, &limit, &limit, 0, nullptr), int32_t((uint32_t(uint16_t(-5)) << 16) | 20));
    up.where = Point{5, 30};
    EventQueuePost(up);
    // With axis 1 only the horizontal movement counts, so the high half is 0 and the answer is
    // just 20.
    EXPECT_EQ(TbxDragGrayRgn(0, start, &limit, &limit, 1, nullptr), 20);
    // The button state outlives the calls above, so it is let go here.
    EventQueueSetButton(false);
}

TEST_F(WindowViews, APaneTreeDrawsNestedHiddenAndOverlappingPanes) {
    WindowView* view = OpenWindow(240, 160);
    // The inner and hidden frames are relative to the outer view at (10, 10), so they begin at 30
    // and 40 in the window. The last two overlap from 160 to 199 across and 70 to 99 down.
    RectShape outerFrame(10, 10, 140, 120), innerFrame(20, 20, 60, 50), hiddenFrame(30, 30, 30, 30),
        lowFrame(120, 40, 80, 60), highFrame(160, 70, 70, 70);
    View* outer = new View(view, &outerFrame);
    Pane* inner = new Pane(outer, &innerFrame);
    Pane* hidden = new Pane(outer, &hiddenFrame);
    hidden->SetVisible(false);
    new Pane(view, &lowFrame);
    new Pane(view, &highFrame);
    (void)inner;
    GraphicsPort* port = view->PreparePort();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(view->PreparePort(), nullptr); // handed out once at a time
    view->Render(port);
    // Has to follow each successful PreparePort; until then the window gives out no other port.
    view->ReleasePort();
    Surface* pixels = TbxPortSurface(view->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // Frames are drawn in black, 0, around white insides. A hidden pane drawn by mistake would put
    // its black corner at (40, 40), and the lower pane's edge at column 199 would show through at
    // row 80.
    EXPECT_EQ(pixels->At(10, 10), 0u);          // the outer frame's corner
    EXPECT_EQ(pixels->At(30, 30), 0u);          // the inner pane's corner
    EXPECT_EQ(pixels->At(40, 40), 0xFFFFFFu);   // where the hidden pane would be
    EXPECT_EQ(pixels->At(199, 80), 0xFFFFFFu);  // the later pane covers the earlier's edge
    EXPECT_EQ(pixels->At(199, 45), 0u);         // the earlier pane's right edge above it
    // The directory has to exist before the picture is saved; making it again when it is already
    // there does no harm.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(view->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/views_pane_tree.png"));
}

} // namespace

namespace {

TEST_F(WindowViews, ANewWindowGoesInsideTheMainClientAreaBelowTheMenuBar) {
    WindowView* view = OpenWindow(100, 100);
    RectShape main, placed;
    GetSystemEnvironment()->GetMainClientRect(&main);
    GetSystemEnvironment()->GetNewWindowRect(view, &placed);
    int32_t menuBar = GetSystemEnvironment()->GetMenuBarHeight();
    // A margin of 5 is kept on each side, so the width loses 10. Going down, the title bar and the
    // menu bar come before the margin, because the rectangle is that of the content and the title
    // bar stands above it.
    EXPECT_EQ(placed.x, main.x + 5);
    EXPECT_EQ(placed.y, main.y + kTitleBarHeight + menuBar + 5);
    EXPECT_EQ(placed.width, main.width - 10);
    EXPECT_EQ(placed.height, main.height - kTitleBarHeight - 10);
}

// The key waits in the queue with the command modifier set. Asked for plain keys only, the call
// answers none and must leave it there for someone else; asked for any key, it takes it.
TEST_F(WindowViews, TakingAPlainKeyDownLeavesAControlKeyQueued) {
    ToolboxEvent key{};
    key.kind = kKeyDown;
    // The low byte of the message is the character and the byte above it the key code.
    key.message = (0x00 << 8) | 'a';
    key.modifiers = kCommandKey;
    EventQueuePost(key);
    EXPECT_EQ(GetSystemEnvironment()->TakeKeyDown(true), nullptr);
    ToolboxEvent still;
    // This looks without removing, so the event is still there for the next call.
    EXPECT_TRUE(TbxEventAvail(1 << kKeyDown, &still));
    KeyBinding* taken = GetSystemEnvironment()->TakeKeyDown(false);
    ASSERT_NE(taken, nullptr);
    // The key code is the capital letter while the character keeps its case, and the command
    // modifier comes out as the control flag.
    EXPECT_EQ(taken->keyCode, 'A');
    EXPECT_EQ(taken->character, 'a');
    EXPECT_EQ(taken->flags & kKeyFlagCtrl, kKeyFlagCtrl);
    // The binding belongs to the caller, who has to delete it.
    delete taken;
    EXPECT_FALSE(TbxEventAvail(1 << kKeyDown, &still));
    EXPECT_EQ(GetSystemEnvironment()->TakeKeyDown(false), nullptr);
}

} // namespace
