// Mouse trackers against the scripted pointer: the calls a press, a still
// mouse and watched keys give, auto-scrolling by line and page, the pane
// under the mouse and the cursor after the release; drags with enter, move
// and leave by highlight, and the xor feedback drawn on the screen (pixel
// fixtures and screenshots of a drag and of a line drag).
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/views/DragTracker.h"
#include "framework/views/DropTarget.h"
#include "framework/views/MouseTracker.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/Input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using TrackerTest = ViewFixture;

// Takes h before v, while Point stores v first; swapping them here keeps the scripts below
// readable. The delay is the time before the step, and coordinates must fit 16 bits.
PointerStep Step(int32_t h, int32_t v, bool down, uint32_t delay = 2) {
    return PointerStep{delay, Point{int16_t(v), int16_t(h)}, down};
}

// Takes the point in the pane's own coordinates, unlike HoldAndScript, which takes screen
// coordinates. Each test passes both forms of the same point.
EventRecord PressAt(int32_t h, int32_t v) { return EventRecord(h, v, 0, false, false, false, false, false, 1, 0); }

// Puts the pointer down at the screen point and queues the script.
void HoldAndScript(int32_t h, int32_t v, const std::vector<PointerStep>& steps) {
    // The button is already down when Track starts, so a script needs no step for the press, but
    // it has to end with the button up.
    EventQueueSetMouse(Point{int16_t(v), int16_t(h)});
    EventQueueSetButton(true);
    EventQueueScriptPointer(steps.data(), int(steps.size()));
}

struct ScreenPoint {
    int32_t h, v;
};

// Adds the pane's screen origin to a point given in its own coordinates, so the tests do not
// depend on where the window's content starts.
ScreenPoint OnScreen(Pane* pane, int32_t h, int32_t v) {
    int32_t sh, sv;
    pane->GetScreenLocation(&sh, &sv);
    return {sh + h, sv + v};
}

// Logs the calls in the order Track makes them, so that a test can compare the whole sequence with
// a list.
class RecordingTracker : public MouseTracker {
public:
    using MouseTracker::MouseTracker;
    void Begin(GraphicsPort*) override {
        calls.push_back("Begin");
        // Pressing the key here, after the press event was made without it, gives Track a change
        // to notice while the mouse stands still.
        if (pressShiftAtBegin) EventQueueSetKey(win32::VK_SHIFT, true);
    }
    void TrackMove(GraphicsPort*, Pane*, Pane* pane, int32_t dh, int32_t dv) override {
        calls.push_back("Move " + std::to_string(dh) + "," + std::to_string(dv));
        int32_t h, v;
        // Fills h and v for the next line, so it has to run first. The pane is recorded if the
        // tracker's own answer agrees with the argument; a disagreement is recorded as null, just
        // as no pane is.
        panes.push_back(GetPaneUnderMouse(&h, &v) == pane ? pane : nullptr);
        offsets.push_back({h, v});
    }
    void Finish(GraphicsPort*, Pane*) override { calls.push_back("Finish"); }
    void DrawFeedback(GraphicsPort*, bool erase) override { calls.push_back(erase ? "Erase" : "Draw"); }

    bool pressShiftAtBegin = false;
    std::vector<std::string> calls;
    std::vector<Pane*> panes;
    std::vector<ScreenPoint> offsets;
};

class RecordingScroller : public Scroller {
public:
    using Scroller::Scroller;
    bool HandleMessage(Pane*, int32_t code, intptr_t argument) override {
        // The distance travels as two 16-bit halves, h in the high word and v in the low one. The
        // casts to int16_t bring back the sign: -190 arrives as 0xFF42. The base class is not
        // called, so the message is recorded and nothing more.
        if (code == -987) scrolls.push_back({int16_t(uint32_t(argument) >> 16), int16_t(argument & 0xFFFF)});
        return true;
    }
    std::vector<ScreenPoint> scrolls;
};

TEST_F(TrackerTest, AStillMouseMakesNoCallsAndAReleaseWithoutMovingCallsNoMove) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(10, 10, 100, 80);
    CountingPane* target = new CountingPane(window, &frame);
    ScreenPoint start = OnScreen(target, 5, 5);
    struct Case {
        const char* name;
        std::vector<PointerStep> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {"release at once", {Step(start.h, start.v, false)}, {"Begin", "Draw", "Erase", "Finish"}},
        {"held still, then released",
         {Step(start.h, start.v, true), Step(start.h, start.v, true, 30), Step(start.h, start.v, true, 30),
          Step(start.h, start.v, false)},
         {"Begin", "Draw", "Erase", "Finish"}},
        {"held still around one move",
         {Step(start.h, start.v, true), Step(start.h + 3, start.v + 4, true), Step(start.h + 3, start.v + 4, true, 9),
          Step(start.h + 3, start.v + 4, false)},
         {"Begin", "Draw", "Move 3,4", "Erase", "Finish"}},
    };
    for (const Case& c : cases) {
        // Each case gets a new tracker with an empty log, and the queue is reset afterwards so
        // that no button or step carries over.
        RecordingTracker tracker(target, PressAt(5, 5));
        HoldAndScript(start.h, start.v, c.steps);
        tracker.Track();
        EXPECT_EQ(tracker.calls, c.calls) << c.name;
        EXPECT_FALSE(tracker.IsTracking());
        EventQueueReset();
    }
}

TEST_F(TrackerTest, ShiftPressedWhileTheMouseStandsStillMovesByNothingOnlyWhenWatched) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(10, 10, 100, 80);
    CountingPane* target = new CountingPane(window, &frame);
    ScreenPoint start = OnScreen(target, 20, 20);
    // The same script runs both ways, so the watched flag alone accounts for the difference in
    // calls.
    for (bool watched : {false, true}) {
        RecordingTracker tracker(target, PressAt(20, 20));
        tracker.SetWatchedModifiers(false, false, watched);
        tracker.pressShiftAtBegin = true;
        // Both steps stay on the start point, which leaves the key as the only thing that changes.
        HoldAndScript(start.h, start.v, {Step(start.h, start.v, true), Step(start.h, start.v, false)});
        tracker.Track();
        std::vector<std::string> expected = {"Begin", "Draw", "Erase", "Finish"};
        // Index 2 lies between Draw and Erase, giving Begin, Draw, Move 0,0, Erase, Finish.
        if (watched) expected.insert(expected.begin() + 2, "Move 0,0");
        EXPECT_EQ(tracker.calls, expected) << watched;
        // Shift is let go before the next pass, so that its Begin makes a fresh change from up to
        // down.
        EventQueueSetKey(win32::VK_SHIFT, false);
        EventQueueReset();
    }
}

TEST_F(TrackerTest, TheMouseOutsideTheScrollPaneScrollsByALineOrAPageButNotPastTheStart) {
    WindowView* window = OpenWindow(400, 300);
    RectShape frame(100, 50, 200, 150);
    RecordingScroller* scroller = new RecordingScroller(window, &frame);
    // With a frame of 200 by 150, an image of 2000 by 2000 lets the pane scroll to 1800 across and
    // 1850 down.
    scroller->imageWidth = 2000, scroller->imageHeight = 2000;
    ScreenPoint corner = OnScreen(scroller, 0, 0);
    // Up to 32 pixels outside the edge scroll by a line of 20, and more than that by a page, the
    // pane's side less 10. At -33 the page is 200 - 10 = 190 leftwards; 40 above the top it is 150
    // - 10 = 140 upwards. In the last case both sides are passed by more than 32, but scrollX is
    // already 2000 - 200 = 1800, so only the vertical 140 is left.
    struct Case {
        int32_t dh, dv; // from the scroll rectangle's left and top edge
        int32_t scrollX, scrollY;
        ScreenPoint expected;
    } cases[] = {
        {-33, 10, 50, 50, {-190, 0}},    // a page: the width less 10
        {-32, 10, 50, 50, {-20, 0}},     // a line
        {-1, 10, 50, 50, {-20, 0}},
        {-33, 10, 0, 50, {0, 0}},        // already at the start: nothing
        {10, -40, 50, 50, {0, -140}},
        {230, 10, 50, 50, {20, 0}},      // right of the rectangle by 30: a line
        {233, 233, 1800, 50, {0, 140}},  // the horizontal end is reached
    };
    for (const Case& c : cases) {
        // The position is set anew for each case, because the recording scroller does not act on
        // the message it gets.
        scroller->scrollX = c.scrollX, scroller->scrollY = c.scrollY;
        scroller->scrolls.clear();
        RecordingTracker tracker(scroller, PressAt(10, 10));
        tracker.SetScrollPane(scroller, false, false);
        ScreenPoint start = OnScreen(scroller, 10, 10);
        int32_t h = corner.h + c.dh, v = corner.v + c.dv;
        // One step outside with the button down and a release at the same place give at most one
        // scroll message.
        HoldAndScript(start.h, start.v, {Step(h, v, true), Step(h, v, false)});
        tracker.Track();
        // Where neither direction can scroll, no message at all is expected, not one with a
        // distance of zero.
        bool scrolled = c.expected.h || c.expected.v;
        ASSERT_EQ(scroller->scrolls.size(), scrolled ? 1u : 0u) << c.dh << "," << c.dv;
        if (scrolled) {
            EXPECT_EQ(scroller->scrolls[0].h, c.expected.h) << c.dh << "," << c.dv;
            EXPECT_EQ(scroller->scrolls[0].v, c.expected.v) << c.dh << "," << c.dv;
            // The feedback is taken away while the pane scrolls.
            EXPECT_EQ(tracker.calls[2], "Erase");
            // Entries 0 and 1 are Begin and the first Draw, so the scroll's own Erase and Draw
            // come right after them.
            EXPECT_EQ(tracker.calls[3], "Draw");
        }
        EventQueueReset();
    }
    // With both directions held fixed, a point 40 outside the corner must not scroll. The last
    // case left the pane at 1800 and 50, so there was room to go back both ways and only the two
    // flags prevent it.
    RecordingTracker fixed(scroller, PressAt(10, 10));
    fixed.SetScrollPane(scroller, true, true);
    ScreenPoint start = OnScreen(scroller, 10, 10);
    scroller->scrolls.clear();
    HoldAndScript(start.h, start.v, {Step(corner.h - 40, corner.v - 40, true), Step(corner.h - 40, corner.v - 40, false)});
    fixed.Track();
    EXPECT_TRUE(scroller->scrolls.empty());
}

TEST_F(TrackerTest, OverNoFrameworkWindowThereIsNoPaneAndTheCursorToRestoreComesBack) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(10, 10, 100, 80);
    CountingPane* target = new CountingPane(window, &frame);
    // Three ids tell the sources apart: 1 is set before the drag, 2 belongs to the pane and 3 is
    // shown while tracking.
    target->cursorId = 2;
    // Installs the manager for this test and takes it out of the globals even when an ASSERT
    // leaves early. The member is initialised before the constructor's body uses it, and the
    // destructor's body clears the global before the manager is freed.
    struct Cursors {
        Cursors() { GetGraphicsGlobals().cursorManager = manager.get(); }
        ~Cursors() { GetGraphicsGlobals().cursorManager = nullptr; }
        std::unique_ptr<CursorManager> manager = std::make_unique<CursorManager>();
    } scoped;
    CursorManager* cursors = scoped.manager.get();
    ScreenPoint start = OnScreen(target, 5, 5), inside = OnScreen(target, 30, 40);
    struct Case {
        ScreenPoint end;
        // The first end point is far outside the 300 by 200 window opened at 50, 60; the second is
        // inside the target.
        bool overPane;
    } cases[] = {{{900, 700}, false}, {inside, true}};
    for (const Case& c : cases) {
        cursors->SetCursor(1);
        target->entered.clear();
        RecordingTracker tracker(target, PressAt(5, 5));
        tracker.SetTrackingCursor(3);
        HoldAndScript(start.h, start.v, {Step(c.end.h, c.end.v, true), Step(c.end.h, c.end.v, false)});
        tracker.Track();
        // One held step gives one move, whether or not a pane is under the mouse.
        ASSERT_EQ(tracker.panes.size(), 1u);
        int32_t h, v;
        // Asked after Track has returned, so the answer of the last mouse position must outlast
        // the tracking.
        Pane* pane = tracker.GetPaneUnderMouse(&h, &v);
        if (c.overPane) {
            EXPECT_EQ(pane, target);
            EXPECT_EQ(h, 30);
            EXPECT_EQ(v, 40);
            // The pane is entered once, after the release, at the same point in its own
            // coordinates. Its cursor 2 then replaces the tracking cursor.
            ASSERT_EQ(target->entered.size(), 1u);
            EXPECT_EQ(target->entered[0], std::make_pair(30, 40));
            EXPECT_EQ(cursors->GetCursorId(), 2);
        } else {
            EXPECT_EQ(pane, nullptr);
            EXPECT_EQ(h, -1);
            EXPECT_EQ(v, -1);
            EXPECT_TRUE(target->entered.empty());
            // With no pane to choose a cursor, the one from before the drag returns, not the
            // tracking cursor 3.
            EXPECT_EQ(cursors->GetCursorId(), 1);
        }
        int32_t dh, dv;
        // The travel is the same in screen and pane coordinates: for the inside point it is 30 - 5
        // = 25 across and 40 - 5 = 35 down.
        tracker.GetTravel(&dh, &dv);
        EXPECT_EQ(dh, c.end.h - start.h);
        EXPECT_EQ(dv, c.end.v - start.v);
        EventQueueReset();
    }
}

// --- Drags ---

using Kind = UnicodeString40;

// Takes "TEXT" drops; on entering, its highlight is the 10 × 10 square
// round the point, framed in xor in its window.
class DropPane : public Pane {
public:
    DropPane(View* superview, const Shape* frame) : Pane(superview, frame) {
        Kind text("TEXT");
        target.AddKind(false, true, &text);
        target.SetFlags(1);
    }
    DropTarget* GetDropTarget() override { return &target; }
    // The phases are 0 on entering, 2 for a move within the highlight and 1 on leaving. Entering
    // frames the square and leaving frames it again, which takes it away in xor; a move within it
    // must draw nothing, or the square would vanish.
    void TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                   int32_t phase) override {
        calls.push_back({phase, h, v});
        EXPECT_NE(drag, nullptr);
        EXPECT_EQ(actions, 1);
        // For an entry at 5,5 the square reaches from 0 to 10 both ways, so 7,8 lies inside it and
        // 40,40 does not.
        if (phase == 0) highlight->Assign(RectShape(h - 5, v - 5, 10, 10));
        if (phase != 2) DrawHighlight(*highlight);
    }
    void DrawHighlight(const RectShape& highlight) {
        // PreparePort and ReleasePort have to be paired; without a port there is nothing to
        // release. The pen mode is put back because the port is used by others after this.
        GraphicsPort* port = PreparePort();
        if (!port) return;
        int16_t mode = port->SetPenMode(2);
        port->FrameRectShape(highlight);
        port->SetPenMode(mode);
        ReleasePort();
    }
    struct Call {
        int32_t phase, h, v;
        // Lets the test compare the whole list of calls with one EXPECT_EQ.
        bool operator==(const Call&) const = default;
    };
    DropTarget target;
    std::vector<Call> calls;
};

class SourcePane : public Pane {
public:
    SourcePane(View* superview, const Shape* frame) : Pane(superview, frame) {
        Kind text("TEXT");
        // The flags are the reverse of the drop pane's: this side gives "TEXT" and that side takes
        // it.
        offer.AddKind(true, false, &text);
    }
    DropTarget* GetDropTarget() override { return &offer; }
    DropTarget offer;
};

// The screen's pixels as the desktop port holds them.
std::vector<uint32_t> DesktopPixels() { return TbxPortSurface(TbxScreenPort())->pixels; }

// The screen as composed, with what was drawn in xor on the desktop since
// `before` laid over it: the composition lays every xor drawing of the
// desktop over the screen, and what was there before is taken off again.
bool SaveScreenWithFeedback(const std::vector<uint32_t>& before, const std::string& name) {
    Surface screen;
    if (!ComposeScreen(screen)) return false;
    Surface* desktop = TbxPortSurface(TbxScreenPort());
    for (int32_t y = 0; y < screen.height && y < desktop->height; ++y)
        for (int32_t x = 0; x < screen.width && x < desktop->width; ++x) {
            size_t at = size_t(y) * size_t(desktop->width) + size_t(x);
            // White is the desktop's neutral value, so those pixels need nothing taken off. A
            // pixel that was 0x000000 before gives 0xFFFFFF here and is flipped back; the mask
            // leaves the top byte alone.
            if (before[at] != 0xFFFFFF) screen.Row(y)[x] ^= (before[at] ^ 0xFFFFFF) & 0xFFFFFF;
        }
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    return SaveSurfacePng(screen, std::string(QZ_SCREENSHOT_DIR) + "/" + name);
}

// Drags a 30 × 20 xor outline centred on the mouse (target coordinates).
class OutlineDrag : public DragTracker {
public:
    // The action set here is the one DropPane::TrackDrop expects to be handed.
    OutlineDrag(Pane* source, const EventRecord& event) : DragTracker(source, event) { SetActions(1); }
    void DrawFeedback(GraphicsPort* port, bool erase) override {
        // The place is worked out only when drawing. By the time of an erase the travel has
        // already moved on, so the kept rectangle is framed again to cancel the old outline
        // exactly.
        if (!erase) {
            int32_t h, v;
            GetStartPoint(&h, &v, 0);
            int32_t dh, dv;
            GetTravel(&dh, &dv);
            // In this drag the press is at 10,10 and the third point is 120 across and 40 down
            // from it, so the outline's corner is at 10 + 120 - 15 = 115 and 10 + 40 - 10 = 40.
            drawn.Assign(RectShape(h + dh - 15, v + dv - 10, 30, 20));
        }
        int16_t mode = port->SetPenMode(2);
        port->FrameRectShape(drawn);
        port->SetPenMode(mode);
    }
    void TrackMove(GraphicsPort* port, Pane* previous, Pane* pane, int32_t dh, int32_t dv) override {
        // The old outline goes first, then the base class tells the panes and lets them draw their
        // highlight, then the outline comes back at the new place.
        DrawFeedback(port, true);
        DragTracker::TrackMove(port, previous, pane, dh, dv);
        DrawFeedback(port, false);
        // Called after the new outline is drawn, so that the callback sees it on the screen. The
        // default of -1 is never reached by the count.
        if (++moves == screenshotAt && onScreenshot) onScreenshot();
    }
    RectShape drawn;
    int moves = 0, screenshotAt = -1;
    std::function<void()> onScreenshot;
};

TEST_F(TrackerTest, ADragEntersMovesWithinTheHighlightAndLeavesWhenItGoesOutsideIt) {
    WindowView* window = OpenWindow(300, 200);
    RectShape sourceFrame(10, 10, 50, 50), dropFrame(100, 20, 150, 120);
    SourcePane* source = new SourcePane(window, &sourceFrame);
    DropPane* drop = new DropPane(window, &dropFrame);
    // Each point is given in the coordinates of the pane it lies in. `a` and `b` share one
    // highlight, `c` is outside it, and `away` is over the source.
    ScreenPoint start = OnScreen(source, 10, 10), a = OnScreen(drop, 5, 5), b = OnScreen(drop, 7, 8),
                c = OnScreen(drop, 40, 40), away = OnScreen(source, 20, 20);
    std::vector<uint32_t> before = DesktopPixels();
    OutlineDrag drag(source, PressAt(10, 10));
    EXPECT_EQ(drag.GetClipArea(), kClipScreen);
    // The third move is the one to `c`, after those to `a` and `b`.
    drag.screenshotAt = 3;
    drag.onScreenshot = [&] {
        // The outline is drawn round the mouse, in xor, on the screen.
        std::vector<uint32_t> now = DesktopPixels();
        int32_t width = TbxPortSurface(TbxScreenPort())->width;
        auto changed = [&](int32_t h, int32_t v) {
            size_t at = size_t(v) * size_t(width) + size_t(h);
            return now[at] != before[at];
        };
        // A width of 30 round the mouse covers c.h - 15 up to c.h + 14, and a height of 20 covers
        // c.v - 10 up to c.v + 9. The two opposite corners must have changed, while the centre and
        // the pixel just left of the frame must not.
        EXPECT_TRUE(changed(c.h - 15, c.v - 10));
        EXPECT_TRUE(changed(c.h + 14, c.v + 9));
        EXPECT_FALSE(changed(c.h, c.v));
        EXPECT_FALSE(changed(c.h - 16, c.v - 10));
        EXPECT_TRUE(SaveScreenWithFeedback(before, "views_drag_highlight.png"));
    };
    // The fourth step repeats `c` after a wait and must add no call. The drag then leaves for the
    // source, returns to `c` and is released there.
    HoldAndScript(start.h, start.v,
                  {Step(a.h, a.v, true), Step(b.h, b.v, true), Step(c.h, c.v, true), Step(c.h, c.v, true, 5),
                   Step(away.h, away.v, true), Step(c.h, c.v, true), Step(c.h, c.v, false)});
    drag.Track();
    using Call = DropPane::Call;
    // Going from `b` to `c` leaves the first highlight with the last point inside it, 7,8, and
    // enters anew at 40,40 although the pane is the same. The pair for `c` comes twice: once for
    // the trip to the source, once for the return and the release.
    std::vector<Call> expected = {{0, 5, 5}, {2, 7, 8}, {1, 7, 8}, {0, 40, 40}, {1, 40, 40}, {0, 40, 40},
                                  {1, 40, 40}};
    EXPECT_EQ(drop->calls, expected);
    // The highlight the pane gave, in screen coordinates.
    EXPECT_EQ(drag.GetHighlight().x, c.h - 5);
    EXPECT_EQ(drag.GetHighlight().y, c.v - 5);
    // Every xor drawn on the screen was taken away again.
    EXPECT_EQ(DesktopPixels(), before);
    int32_t h, v;
    EXPECT_EQ(drag.GetPaneUnderMouse(&h, &v), drop);
}

// A divider drag: one vertical xor line across the target at the mouse.
class LineDrag : public MouseTracker {
public:
    using MouseTracker::MouseTracker;
    // Nothing is to be set up or carried out; the test looks only at the feedback.
    void Begin(GraphicsPort*) override {}
    void Finish(GraphicsPort*, Pane*) override {}
    void DrawFeedback(GraphicsPort* port, bool erase) override {
        // The column is kept for the erase, as the travel has changed by then. Pressed at 50 and
        // moved 70 to the right, it becomes 120.
        if (!erase) {
            int32_t h, v, dh, dv;
            GetStartPoint(&h, &v, 0);
            GetTravel(&dh, &dv);
            lineH = h + dh;
        }
        int16_t mode = port->SetPenMode(2);
        // The vertical travel plays no part: the line runs from the target's top over its full
        // height.
        port->DrawRect(lineH, 0, 1, GetTargetPane()->height);
        port->SetPenMode(mode);
    }
    void TrackMove(GraphicsPort* port, Pane*, Pane*, int32_t, int32_t) override {
        // The first call removes the line at the old column, the second draws it at the new one,
        // and only then is the callback run.
        DrawFeedback(port, true);
        DrawFeedback(port, false);
        if (onMove) onMove();
    }
    int32_t lineH = 0;
    std::function<void()> onMove;
};

TEST_F(TrackerTest, ALineDragDrawsOneXorLineClippedToTheTargetAndTakesItAway) {
    WindowView* window = OpenWindow(300, 200);
    RectShape frame(20, 20, 200, 100);
    CountingPane* target = new CountingPane(window, &frame);
    // The end point lies 200 below the bottom of the target, to show that the mouse's height
    // neither moves nor lengthens the line.
    ScreenPoint start = OnScreen(target, 50, 30), to = OnScreen(target, 120, 300);
    std::vector<uint32_t> before = DesktopPixels();
    LineDrag drag(target, PressAt(50, 30));
    drag.onMove = [&] {
        std::vector<uint32_t> now = DesktopPixels();
        int32_t width = TbxPortSurface(TbxScreenPort())->width;
        int changedColumn = 0, changedElsewhere = 0;
        // The area searched reaches beyond the target on all sides: the target's top is 30 above
        // the start and its bottom 70 below, its left edge 50 before and its right edge 150 after.
        // A line that ran past the clip would be counted.
        for (int32_t v = start.v - 40; v < start.v + 150; ++v)
            for (int32_t h = start.h - 60; h < start.h + 200; ++h) {
                size_t at = size_t(v) * size_t(width) + size_t(h);
                if (now[at] == before[at]) continue;
                (h == to.h ? changedColumn : changedElsewhere)++;
            }
        // The whole height of the target and no more: the clip is the target.
        EXPECT_EQ(changedColumn, 100);
        EXPECT_EQ(changedElsewhere, 0);
        EXPECT_TRUE(SaveScreenWithFeedback(before, "views_line_drag.png"));
    };
    // One held step and a release at the same point, so the callback sees the line once, already
    // at its new column.
    HoldAndScript(start.h, start.v, {Step(to.h, to.v, true), Step(to.h, to.v, false)});
    drag.Track();
    EXPECT_EQ(drag.lineH, 120);
    EXPECT_EQ(DesktopPixels(), before);
}

} // namespace
