// Panes and views: geometry, hidden panes, hit tests and click targets,
// event routing through overlapping subviews, the visible region, scrolling
// and ownership of subviews.
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/Pane.h"
#include "framework/views/View.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/WindowView.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using ViewsTest = ViewFixture;

// The counter and the update region are cleared first, so what they show later comes from the
// SetSize calls alone. Setting 50 by 40 again must ask for no refresh and leave nothing to redraw.
TEST_F(ViewsTest, SetSizeToTheCurrentSizeChangesNothingAndMoveToAlwaysStores) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(10, 10, 50, 40);
    CountingPane* pane = new CountingPane(window, &frame);
    ValidateWhole(window);
    pane->refreshes = 0;
    pane->SetSize(50, 40, true);
    EXPECT_EQ(pane->refreshes, 0);
    EXPECT_TRUE(UpdateRegionEmpty(window));
    // Ten units wider is a real change: with the last argument true it asks for exactly two
    // refreshes and leaves an update region behind.
    pane->SetSize(60, 40, true);
    EXPECT_EQ(pane->refreshes, 2);
    EXPECT_FALSE(UpdateRegionEmpty(window));

    // Moving to the place the pane already has must leave 10 there; the next move must store 25
    // and 35, and for a pane directly in the window both getters answer the same pair.
    pane->MoveTo(10, 10, false);
    EXPECT_EQ(pane->locationH, 10);
    pane->MoveTo(25, 35, false);
    int32_t h, v;
    pane->GetLocationInSuperview(&h, &v);
    EXPECT_EQ(h, 25);
    EXPECT_EQ(v, 35);
    pane->GetLocation(&h, &v);
    EXPECT_EQ(h, 25);
    EXPECT_EQ(v, 35);
}

// The hit area is half-open: a frame 20 wide starting at 0 holds 0 to 19, so 19 hits and 20
// misses, and the same goes for 9 and 10 down the height.
TEST_F(ViewsTest, HitTestIncludesTopAndLeftAndExcludesRightAndBottom) {
    RectShape frame(0, 0, 20, 10);
    // At (0, 0) and without a superview, the pane's own coordinates and those around it are the
    // same, so the cases read directly as frame positions.
    Pane pane(nullptr, &frame);
    struct Case {
        int32_t h, v;
        bool hit;
    } cases[] = {{0, 0, true}, {19, 9, true}, {20, 0, false}, {0, 10, false}, {-1, 5, false}, {10, -1, false}};
    for (const Case& c : cases) EXPECT_EQ(pane.HitTest(c.h, c.v) == &pane, c.hit) << c.h << "," << c.v;
}

TEST_F(ViewsTest, APaneHiddenOnlyThroughAnAncestorIsNeverHitTargetedOrDrawn) {
    WindowView* window = OpenWindow(200, 200);
    RectShape outer(10, 10, 100, 100), inner(10, 10, 30, 30);
    View* holder = new View(window, &outer);
    CountingPane* pane = new CountingPane(holder, &inner);
    // The point lies 5 inside the pane each way: 25 less 10 for the holder less 10 for the pane.
    EXPECT_EQ(window->HitTest(25, 25), pane);
    // Only the holder is hidden. The pane keeps its own visible flag and gets the inherited mark
    // instead, so IsVisible has to take both into account.
    holder->SetVisible(false);
    EXPECT_TRUE(pane->visible);
    EXPECT_TRUE(pane->hiddenByAncestor);
    EXPECT_FALSE(pane->IsVisible());
    EXPECT_EQ(pane->HitTest(5, 5), nullptr);
    EXPECT_EQ(pane->FindTarget(5, 5, false), nullptr);
    // With the holder and all in it out of play, the same point falls through to the window
    // itself.
    EXPECT_EQ(window->HitTest(25, 25), window);
    pane->draws = 0;
    // Rendering the pane directly skips the holder, so the pane must refuse by itself. The port is
    // handed out once at a time and has to be released after use.
    GraphicsPort* port = window->PreparePort();
    ASSERT_TRUE(port);
    pane->Render(port);
    window->ReleasePort();
    EXPECT_EQ(pane->draws, 0);
}

// Two separate reasons for being hidden are mixed here: one pane is hidden by itself before the
// top view is. Showing the top again lifts only the inherited mark, so that pane stays hidden
// while its sibling returns.
TEST_F(ViewsTest, HidingAViewMarksEveryDescendantAndShowingClearsThemButOwnHiddenStays) {
    // The top view lives on the stack and the others on the heap; deleting a view deletes its
    // subviews, so nothing here is deleted by hand.
    View top;
    View* middle = new View(&top);
    Pane* leaf = new Pane(middle);
    Pane* ownHidden = new Pane(middle);
    ownHidden->SetVisible(false);
    top.SetVisible(false);
    EXPECT_TRUE(middle->hiddenByAncestor);
    EXPECT_TRUE(leaf->hiddenByAncestor);
    EXPECT_TRUE(ownHidden->hiddenByAncestor);
    top.SetVisible(true);
    EXPECT_FALSE(middle->hiddenByAncestor);
    EXPECT_FALSE(leaf->hiddenByAncestor);
    EXPECT_TRUE(leaf->IsVisible());
    EXPECT_FALSE(ownHidden->IsVisible());
}

TEST_F(ViewsTest, TheLaterOfTwoOverlappingSubviewsIsHitAndReorderingChangesThat) {
    View view(nullptr, nullptr);
    // The view was made without a frame, so it gets its size here; the points below must lie
    // inside it.
    view.SetSize(100, 100, false);
    RectShape a(0, 0, 50, 50), b(25, 25, 50, 50);
    Pane* first = new Pane(&view, &a);
    Pane* second = new Pane(&view, &b);
    // The point (30, 30) lies in both frames, 0 to 49 and 25 to 74, so the order of the subviews
    // alone decides.
    EXPECT_EQ(view.HitTest(30, 30), second);
    // Taking a subview out and adding it again puts it last in the order, which is on top.
    view.RemoveSubview(first);
    view.AddSubview(first);
    EXPECT_EQ(view.HitTest(30, 30), first);
    // Only the second pane reaches (70, 70) and neither reaches (90, 5), so the new order does not
    // matter for these two points.
    EXPECT_EQ(view.HitTest(70, 70), second);
    EXPECT_EQ(view.HitTest(90, 5), &view);
}

// Three panes lie under (35, 35): one at the bottom and two with the same frame above it. Hiding
// takes a pane out of both hit tests and routing, while declining a press only passes the event
// on.
TEST_F(ViewsTest, AHiddenSubviewIsSkippedForTheOneBelowAndADeclinedEventKeepsItsPoint) {
    WindowView* window = OpenWindow(200, 200);
    RectShape frame(20, 20, 60, 60), over(30, 30, 20, 20);
    CountingPane* below = new CountingPane(window, &frame);
    CountingPane* hidden = new CountingPane(window, &over);
    CountingPane* declining = new CountingPane(window, &over);
    hidden->SetVisible(false);
    declining->accepts = false;
    below->accepts = true;
    // A hit test looks at place and visibility and not at whether the pane would take the press,
    // so the declining pane is the answer.
    EXPECT_EQ(window->HitTest(35, 35), declining);
    declining->SetVisible(false);
    EXPECT_EQ(window->HitTest(35, 35), below);
    declining->SetVisible(true);

    EventRecord event = Press(35, 35);
    // The event goes to the topmost visible pane first as 35 - 30 = 5, is declined, and then
    // reaches the pane below as 35 - 20 = 15, which takes it.
    EXPECT_TRUE(window->DispatchMouseEvent(&event));
    EXPECT_EQ(hidden->presses.size(), 0u);
    ASSERT_EQ(declining->presses.size(), 1u);
    EXPECT_EQ(declining->presses[0], std::make_pair(5, 5));
    ASSERT_EQ(below->presses.size(), 1u);
    // The declining pane's offset was undone before the pane below saw it.
    EXPECT_EQ(below->presses[0], std::make_pair(15, 15));

    // With no taker left the dispatch answers false, and the caller's event must have its point
    // back, since routing shifts the coordinates inside that same record.
    below->accepts = false;
    EventRecord declined = Press(35, 35);
    EXPECT_FALSE(window->DispatchMouseEvent(&declined));
    EXPECT_EQ(declined.x, 35);
    EXPECT_EQ(declined.y, 35);
}

// With the focus flag set, a disabled view cannot be the answer itself but still looks among its
// subviews. Without the flag, being disabled does not matter.
TEST_F(ViewsTest, FindTargetForFocusOnADisabledViewAnswersAnEnabledSubviewOnly) {
    View view;
    view.SetSize(100, 100, false);
    view.SetEnabled(false);
    RectShape frame(10, 10, 20, 20);
    Pane* child = new Pane(&view, &frame);
    EXPECT_EQ(view.FindTarget(15, 15, true), child);
    EXPECT_EQ(view.FindTarget(80, 80, true), nullptr);
    EXPECT_EQ(view.FindTarget(80, 80, false), &view);
    // With both disabled the search for focus ends with none; it does not fall back to the view
    // around the child.
    child->SetEnabled(false);
    EXPECT_EQ(view.FindTarget(15, 15, true), nullptr);
}

// One counted pane hangs directly in the view and one a level deeper, so the count reaches 2 only
// if the deletion goes down through the middle view as well.
TEST_F(ViewsTest, DeletingAViewDeletesItsSubviews) {
    int deleted = 0;
    View* view = new View;
    View* middle = new View(view);
    new CountingPane(middle, nullptr, &deleted);
    new CountingPane(view, nullptr, &deleted);
    delete view;
    EXPECT_EQ(deleted, 2);
}

TEST_F(ViewsTest, FindViewOfWindowOfAnUnknownHandleAnswersNone) {
    WindowView* window = OpenWindow(100, 100);
    EXPECT_EQ(FindViewOfWindow(window->GetHwnd()), window);
    // The number is a made-up handle that no window view here was opened with; like the null
    // handle it has to come back as no view.
    EXPECT_EQ(FindViewOfWindow(reinterpret_cast<win32::HWND>(uintptr_t(0x7777))), nullptr);
    EXPECT_EQ(FindViewOfWindow(nullptr), nullptr);
}

// Scrolling by the full width of 80 leaves no old pixels to keep, so the region to redraw is the
// whole 80 by 60. It is in the pane's coordinates: it starts at 0 although the frame starts at 10.
TEST_F(ViewsTest, ScrollContentsByThePaneWidthAsksForTheWholePane) {
    WindowView* window = OpenWindow(200, 200);
    RectShape frame(10, 10, 80, 60);
    Pane* pane = new Pane(window, &frame);
    RegionShape update;
    pane->ScrollContents(80, 0, &update);
    EXPECT_EQ(update.x, 0);
    EXPECT_EQ(update.y, 0);
    EXPECT_EQ(update.width, 80);
    EXPECT_EQ(update.height, 60);
    RegionShape part;
    pane->ScrollContents(0, 10, &part);
    // Scrolling down by 10 uncovers the top band.
    EXPECT_EQ(part.x, 0);
    EXPECT_EQ(part.y, 0);
    EXPECT_EQ(part.width, 80);
    EXPECT_EQ(part.height, 10);
}

// The pane spans 50 to 129 each way, but its holder ends at 99 and a later sibling covers 60 to
// 79. What remains visible is the pane less both of these.
TEST_F(ViewsTest, TheVisibleRegionLosesLaterSiblingsAndWhatLiesOutsideTheSuperview) {
    WindowView* window = OpenWindow(200, 200);
    // The holder sits at the window's origin, so its coordinates and the window's agree. The
    // points asked below are in these and not in the pane's own: 99 would lie beyond a pane 80
    // wide.
    RectShape holderFrame(0, 0, 100, 100), paneFrame(50, 50, 80, 80), coverFrame(60, 60, 20, 20);
    View* holder = new View(window, &holderFrame);
    Pane* pane = new Pane(holder, &paneFrame);
    new Pane(holder, &coverFrame);
    RegionShape region;
    pane->GetVisibleRegion(&region);
    EXPECT_TRUE(region.ContainsPoint(55, 55));
    EXPECT_FALSE(region.ContainsPoint(65, 65)); // under the later sibling
    EXPECT_FALSE(region.ContainsPoint(110, 110)); // outside the holder
    // This is the last column inside the holder, beside the sibling, so it shows that the clipping
    // does not take one column too many.
    EXPECT_TRUE(region.ContainsPoint(99, 55));
}

TEST_F(ViewsTest, TheUpdateRegionReadsBackInClientCoordinates) {
    WindowView* window = OpenWindow(200, 150);
    // Opening the window may leave something to redraw, so the whole of it is validated before the
    // first reading expects an empty region.
    ValidateWhole(window);
    RegionShape update;
    EXPECT_EQ(win32::GetUpdateRgn(window->GetHwnd(), update.GetRegion(), win32::FALSE), win32::NULLREGION);
    // A RECT holds edges and not sizes: 30 to 60 across and 25 to 45 down read back as 30 wide and
    // 20 high. The window's content stands at (50, 60) on the screen, and that must not show in
    // the result.
    win32::RECT first{30, 25, 60, 45}, second{100, 100, 120, 110};
    win32::InvalidateRect(window->GetHwnd(), &first, win32::FALSE);
    EXPECT_EQ(win32::GetUpdateRgn(window->GetHwnd(), update.GetRegion(), win32::FALSE), win32::SIMPLEREGION);
    // The call writes into the native region inside the shape, so the shape's x, y, width and
    // height have to be worked out anew before they are read.
    update.UpdateBounds();
    EXPECT_EQ((std::vector<int>{update.x, update.y, update.width, update.height}), (std::vector<int>{30, 25, 30, 20}));
    // The second rectangle does not touch the first, so the region has two parts. The point (80,
    // 80) lies in the box around both but in neither part, so a mere bounding box would fail here.
    win32::InvalidateRect(window->GetHwnd(), &second, win32::FALSE);
    EXPECT_EQ(win32::GetUpdateRgn(window->GetHwnd(), update.GetRegion(), win32::FALSE), win32::COMPLEXREGION);
    EXPECT_TRUE(update.ContainsPoint(110, 105));
    EXPECT_FALSE(update.ContainsPoint(80, 80));
    // A window made here without a toolbox window has no update region.
    win32::RECT menu{0, 0, 10, 10};
    win32::HWND plain = win32::CreateMenuWindow(menu);
    EXPECT_EQ(win32::GetUpdateRgn(plain, update.GetRegion(), win32::FALSE), win32::ERROR);
    win32::DestroyWindow(plain);
}

TEST_F(ViewsTest, RefreshingAPaneReachingPastTheWindowInvalidatesItsPartInside) {
    WindowView* window = OpenWindow(200, 150);
    // The first four numbers are the pane's frame, and the box is left, top, right and bottom
    // after cutting to the 200 by 150 window. A frame at -30 that is 60 wide ends at 30, so its
    // box runs from 0 to 30. An empty list means that nothing is invalid.
    struct Case {
        int32_t h, v, width, height;
        std::vector<int> box;
    } cases[] = {
        {150, 100, 100, 100, {150, 100, 200, 150}}, // past the right and bottom edges
        {-30, -20, 60, 40, {0, 0, 30, 20}},         // past the left and top edges
        {-10, -10, 400, 300, {0, 0, 200, 150}},     // past every edge
        {250, 10, 20, 20, {}},                      // wholly outside
    };
    for (const Case& c : cases) {
        RectShape frame(c.h, c.v, c.width, c.height);
        auto* pane = new Pane(window, &frame);
        // Validating after the pane is made leaves only its own refreshes to be measured, and not
        // what an earlier case left behind.
        ValidateWhole(window);
        // Again and again, as a layout does: the box waits once.
        for (int n = 0; n < 3; ++n) pane->Refresh(false);
        EXPECT_EQ(UpdateBox(window), c.box) << c.h << "," << c.v;
        // Each pane goes before the next case, so the cases never overlap one another.
        delete pane;
    }
}

// The offsets add up through the holder: the left edge is 20 + 10 = 30 and the top 20 + 5 = 25.
// With 30 by 20 for the size, the box ends at 60 and 45.
TEST_F(ViewsTest, RefreshInvalidatesThePaneInWindowCoordinatesAndDrawingNowValidatesIt) {
    WindowView* window = OpenWindow(200, 150);
    RectShape holderFrame(20, 20, 150, 100), paneFrame(10, 5, 30, 20);
    View* holder = new View(window, &holderFrame);
    CountingPane* pane = new CountingPane(holder, &paneFrame);
    ValidateWhole(window);
    pane->Refresh(false);
    EXPECT_EQ(UpdateBox(window), (std::vector<int>{30, 25, 60, 45}));
    pane->draws = 0;
    // Drawing now happens inside the call: the pane is drawn exactly once, and the area still
    // waiting from the refresh before is settled too, so no later redraw is due.
    pane->Refresh(true);
    EXPECT_EQ(pane->draws, 1);
    EXPECT_TRUE(UpdateRegionEmpty(window));
}

// A pane answering 1, the default here, sends the key on to its next handler, and the caller gets
// the answer of the last pane asked. The first round runs 1, 1, 0 and answers 0.
TEST_F(ViewsTest, KeysPassDownTheNextKeyHandlerChainWhileUnhandled) {
    CountingPane first, second, third;
    first.nextKeyHandler = &second;
    second.nextKeyHandler = &third;
    third.keyAnswer = 0;
    // The null event does no harm, as these panes count the key without looking at it.
    EXPECT_EQ(first.PassKeyDown(nullptr), 0);
    EXPECT_EQ(first.keys + second.keys + third.keys, 3);
    // An answer of 4 ends the round at the second pane, so the third still has only the key from
    // the first round.
    second.keyAnswer = 4;
    EXPECT_EQ(first.PassKeyDown(nullptr), 4);
    EXPECT_EQ(third.keys, 1);
}

// A clone of a view takes the source's place, states and title, and copies
// its subviews in order under itself; the source stays as it was.
TEST_F(ViewsTest, CloningAViewCopiesItsStateAndItsSubviewsInOrder) {
    WindowView* window = OpenWindow(200, 200);
    RectShape holderFrame(10, 20, 120, 100), firstFrame(0, 0, 30, 30), secondFrame(40, 10, 20, 50);
    View* holder = new View(window, &holderFrame);
    Pane* first = new Pane(holder, &firstFrame);
    View* second = new View(holder, &secondFrame);
    // A pane one level further down shows whether cloning goes below the direct subviews.
    new Pane(second, &firstFrame);
    UnicodeString255 title("Totals");
    holder->SetTitle(&title);
    // These states are set to values that can be told from a new view's, so a clone that left one
    // out would show.
    holder->id = 7;
    holder->cursorId = 3;
    holder->SetEnabled(false);
    holder->SetAppearanceIndex(2);
    first->SetVisible(false);
    RectShape otherFrame(0, 0, 200, 200);
    View* other = new View(window, &otherFrame);

    // The clone is made under another superview. The cast holds because the source is a View, and
    // a clone has the kind of its source.
    auto* copy = static_cast<View*>(holder->Clone(other, nullptr));
    EXPECT_EQ(copy->GetSuperview(), other);
    // Subviews count from 1, and the clone is the first and only one in its new superview.
    EXPECT_EQ(other->GetSubview(1), copy);
    // Both superviews start at the window's origin, so the clone must also match the source in x
    // and y, not just in its location and size.
    EXPECT_EQ(std::vector<int32_t>({copy->locationH, copy->locationV, copy->width, copy->height, copy->x, copy->y}),
              std::vector<int32_t>({10, 20, 120, 100, holder->x, holder->y}));
    EXPECT_EQ(copy->id, 7);
    EXPECT_EQ(copy->cursorId, 3);
    EXPECT_FALSE(copy->IsEnabled());
    EXPECT_EQ(copy->appearanceIndex, 2);
    ASSERT_NE(copy->GetTitle(), nullptr);
    // The title is a separate object with the same text, so a change to one view's title cannot
    // reach the other's.
    EXPECT_NE(copy->GetTitle(), holder->GetTitle());
    EXPECT_TRUE(copy->GetTitle()->EqualsText("Totals"));
    ASSERT_EQ(copy->CountSubviews(), 2);
    Pane* firstCopy = copy->GetSubview(1);
    // The order and the kind both carry over: the plain pane comes first and is no container, and
    // it keeps its hidden state.
    EXPECT_FALSE(firstCopy->IsContainer());
    EXPECT_FALSE(firstCopy->visible);
    EXPECT_EQ(firstCopy->width, 30);
    auto* secondCopy = static_cast<View*>(copy->GetSubview(2));
    EXPECT_TRUE(secondCopy->IsContainer());
    EXPECT_EQ(secondCopy->locationH, 40);
    EXPECT_EQ(secondCopy->CountSubviews(), 1);
    EXPECT_EQ(holder->CountSubviews(), 2);
    EXPECT_EQ(second->CountSubviews(), 1);
}

// A view routing points its own way: its hit area is the diamond inside its
// frame, and it declines points on every third diagonal so that routing
// goes on to the panes beneath it.
class DiamondView : public View {
public:
    DiamondView(View* superview, const Shape* frame) : View(superview, frame) { ownHitArea = 1; }
    // The point is in the superview's coordinates, hence the subtraction. Both distances from the
    // centre are doubled to avoid halves. For a 20 by 10 frame at the origin, (0, 5) gives 20 * 10
    // + 0 = 200, which is just inside the limit of 200, while the corner (0, 0) gives 400 and is
    // out.
    bool ContainsPoint(int32_t h, int32_t v) override {
        // Without this check a frame of 0 by 0 would contain every point, since both sides of the
        // comparison below would be 0.
        if (width <= 0 || height <= 0) return false;
        // The doubling and the products are done in 64 bits, so large frames do not overflow them.
        int64_t dh = std::abs(2 * int64_t(h - locationH) - width), dv = std::abs(2 * int64_t(v - locationV) - height);
        return dh * height + dv * width <= int64_t(width) * height;
    }
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override {
        // In C++ a negative sum leaves a negative remainder; adding 3 and taking the remainder
        // again brings it into 0 to 2. A sum of -4 gives 2 and passes, while -3 gives 0 and is
        // declined. The subviews are not asked either, as this comes before the call to the base.
        if (((h + v) % 3 + 3) % 3 == 0) return nullptr;
        return View::FindTarget(h, v, forFocus);
    }
};

// Random trees of panes, views, scrolling views and views with hit areas of
// their own, changed at random one step at a time; after every step the
// window's flat copy must answer every point as the walk through the
// subviews does: a grid over the window and beyond it, and each pane's
// corners and the points just past them.
TEST_F(ViewsTest, TheFlatRoutingCopyAnswersAsTheWalkAfterEveryChangeToTheTree) {
    // The last name is the number of changes; picks stop one short of it.
    enum Change { kAddPane, kAddView, kDelete, kMove, kResize, kShowHide, kReorder, kReparent, kScroll, kCount };
    // The texts are indexed by the change, so they must stay in the order of the enum.
    const char* names[] = {"add pane", "add view", "delete", "move", "resize", "show/hide", "reorder", "re-parent",
                           "scroll"};
    // Fixed seeds let a failure be run again with the same build. Another standard library may
    // draw other numbers from the same seed, so a seed and step in a report belong to the build
    // that gave them.
    for (uint32_t seed : {1u, 7u, 42u}) {
        WindowView* window = OpenWindow(200, 160);
        std::mt19937 random(seed);
        auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        // The tree owns these panes, so the list has to lose a pointer whenever its pane is
        // deleted.
        std::vector<Pane*> panes; // every pane below the window
        // Collected anew at each step, because deletions change it. The window is in it from the
        // start, so there is always a view to add to.
        auto views = [&] {
            std::vector<View*> found{window};
            for (Pane* pane : panes)
                if (pane->IsContainer()) found.push_back(static_cast<View*>(pane));
            return found;
        };
        // Frames may begin outside the window, reach past its edges, overlap, or have no width or
        // height at all.
        auto frame = [&] { return RectShape(pick(-20, 180), pick(-20, 140), pick(0, 120), pick(0, 100)); };
        for (int step = 0; step < 150; ++step) {
            // The changes other than adding need a pane to work on, so an empty tree can only get
            // a new pane, and the null pointer below is never used.
            auto change = Change(panes.empty() ? kAddPane : pick(0, kCount - 1));
            Pane* pane = panes.empty() ? nullptr : panes[size_t(pick(0, int32_t(panes.size()) - 1))];
            std::vector<View*> all = views();
            View* view = all[size_t(pick(0, int32_t(all.size()) - 1))];
            switch (change) {
            case kAddPane: {
                RectShape shape = frame();
                panes.push_back(new Pane(view, &shape));
                break;
            }
            case kAddView: {
                RectShape shape = frame();
                int kind = pick(0, 2);
                if (kind == 0) {
                    panes.push_back(new View(view, &shape));
                } else if (kind == 1) {
                    auto* scroller = new Scroller(view, &shape);
                    // The image is larger than any frame drawn here, at most 120 by 100, so there
                    // is room to scroll.
                    scroller->SetImageSize(400, 400, true, false);
                    panes.push_back(scroller);
                } else {
                    panes.push_back(new DiamondView(view, &shape));
                }
                break;
            }
            case kDelete: {
                // The pane goes with everything within it.
                std::erase_if(panes, [&](Pane* p) {
                    return p == pane || (pane->IsContainer() && View::IsAncestorOf(static_cast<View*>(pane), p, false));
                });
                // The list was cleaned before this, since the search for descendants has to walk
                // panes that are still alive.
                delete pane;
                break;
            }
            case kMove:
                pane->MoveTo(pick(-20, 180), pick(-20, 140), pick(0, 1) == 1);
                break;
            case kResize:
                pane->SetSize(pick(0, 120), pick(0, 100), pick(0, 1) == 1);
                break;
            case kShowHide:
                pane->SetVisible(!pane->visible);
                break;
            // Removing and adding again makes the pane the last of its siblings, so it comes out
            // on top.
            case kReorder:
                if (View* above = pane->GetSuperview()) {
                    above->RemoveSubview(pane);
                    above->AddSubview(pane);
                }
                break;
            case kReparent:
                // A pane cannot move into itself or into one of its own descendants; that would
                // close a circle in the tree, and a walk through it would not end.
                if (view != pane && !(pane->IsContainer() && View::IsAncestorOf(static_cast<View*>(pane), view, false)))
                    pane->SetSuperview(view);
                break;
            case kScroll:
                if (pane->HasScrollOffset()) {
                    // The cast needs each pane that reports a scroll offset to be a Scroller, so
                    // another kind of pane with an offset would need its own branch here.
                    auto* scroller = static_cast<Scroller*>(pane);
                    if (pick(0, 1))
                        scroller->ScrollTo(pick(0, 60), pick(0, 60), false, false);
                    else // written in place, as a scrolling view may do before it moves its panes
                        scroller->scrollX = pick(0, 60), scroller->scrollY = pick(0, 60);
                }
                break;
            case kCount:
                break;
            }
            // Steps of 9 from -25 give 28 columns by 24 rows, 672 points, reaching beyond the 200
            // by 160 window on all sides.
            std::vector<std::pair<int32_t, int32_t>> points;
            for (int32_t v = -25; v <= 185; v += 9)
                for (int32_t h = -25; h <= 225; h += 9) points.push_back({h, v});
            // The grid would mostly miss errors of a single unit, so each pane adds 18 points
            // around its top left and bottom right corners.
            for (Pane* p : panes)
                for (int32_t dh : {-1, 0, 1})
                    for (int32_t dv : {-1, 0, 1}) {
                        points.push_back({p->x + dh, p->y + dv});
                        points.push_back({p->x + p->width + dh, p->y + p->height + dv});
                    }
            // At most three wrong points are written out for a step, and the assertion after the
            // loop ends the test at the first bad step, where the change that caused it is still
            // known.
            int wrong = 0;
            for (auto [h, v] : points) {
                // Naming the base class calls the walk through the subviews even if the window has
                // its own version of FindTarget.
                Pane* walked = window->View::FindTarget(h, v, false);
                Pane* copied = window->hitCopy.FindTarget(window, h, v);
                if (copied != walked && ++wrong <= 3)
                    ADD_FAILURE() << "seed " << seed << ", step " << step << " (" << names[change] << "), point (" << h
                                  << ", " << v << "): " << copied << " against " << walked;
            }
            ASSERT_EQ(wrong, 0);
            // The window itself answers for a point far outside it, as long as it is visible.
            EXPECT_EQ(window->FindTarget(-1000, -1000, false), window);
        }
        // Hiding the window must take effect at once, so that not even the window itself is found.
        window->SetVisible(false);
        EXPECT_EQ(window->FindTarget(10, 10, false), nullptr);
    }
}

} // namespace
