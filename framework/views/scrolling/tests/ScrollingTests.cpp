// Scrolling views: the layout of the content and the bars, the clamps of a
// scroll, the keys, the thumb's length and drag, and the buffered redraw.
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/FrameWindows.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

using ScrollingViews = ViewFixture;

// Bands of colour ten image pixels high and wide: the colour of a point
// tells which image point is shown there.
class BandedScroller : public Scroller {
public:
    using Scroller::Scroller;
    // The row band goes in the second byte and the column band in the lowest: point (135, 147)
    // gives 14 and 13, so 0x0E0D. The top colour byte stays zero and neither band number passes
    // 199, so white, pure green and the other marker colours in these tests can't be mistaken for
    // content. The pattern repeats after 2000 image pixels.
    static uint32_t ColorAt(int32_t h, int32_t v) { return uint32_t((v / 10) % 200) << 8 | uint32_t((h / 10) % 200); }
    void DrawContent(GraphicsPort* port) override {
        // Counted before any painting, so a call that finds no band to paint still shows up in the
        // tests that compare draws.
        ++draws;
        // Only the bands the scroller shows.
        for (int32_t top = scrollY / 10 * 10; top < scrollY + height && top < imageHeight; top += 10)
            for (int32_t left = scrollX / 10 * 10; left < scrollX + width && left < imageWidth; left += 10) {
                // The loops start at the band holding the scroll position, rounded down: with
                // scrollY 47 the first band starts at 40 and is partly above the visible part.
                // Positions are image coordinates, not places in the pane.
                uint32_t c = ColorAt(left, top);
                port->SetFillColorRGB(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
                port->PaintRect(left, top, 10, 10);
            }
    }
    int draws = 0;
};

// Records the scroll messages a scroller's keys send and the holding of
// the buffer port while the view scrolls.
class RecordingView : public ScrollingView {
public:
    using ScrollingView::ScrollingView;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override {
        // The argument is cut to 32 bits, which keeps scroll amounts whole; it can't be turned
        // back into a pointer for messages that carry one.
        messages.push_back({code, int32_t(argument)});
        return ScrollingView::HandleMessage(sender, code, argument);
    }
    void ScrollBy(int32_t dh, int32_t dv, bool redraw) override {
        // The port is noted before the base class scrolls, so the entry tells what was already
        // held when the step began, one entry for each call.
        heldPorts.push_back(held.port);
        ScrollingView::ScrollBy(dh, dv, redraw);
    }
    // Message code first, then its argument, in order of arrival.
    std::vector<std::pair<int32_t, int32_t>> messages;
    std::vector<GraphicsPort*> heldPorts;
};

// Point takes v before h, the reverse of the parameter order here, and holds 16-bit values.
PointerStep Step(int32_t h, int32_t v, bool down) { return PointerStep{2, Point{int16_t(v), int16_t(h)}, down}; }

struct Made {
    ScrollingView* view;
    BandedScroller* content;
};

// Builds a view with a banded image in it. A null frame makes the view fill the window. The image
// size is set before the pane is handed to the view, and tests read the bars' ranges straight
// after this call with no Layout of their own.
template <typename ViewClass = ScrollingView>
Made MakeView(View* window, const Shape* frame, bool vertical, bool horizontal, int32_t imageW, int32_t imageH) {
    auto* view = new ViewClass(window, vertical, horizontal, frame);
    auto* content = new BandedScroller(view);
    content->SetImageSize(imageW, imageH, true, false);
    view->SetScrolledPane(content, true);
    return {view, content};
}

// Presses the bar at a point of its own and moves the pointer through the
// steps (bar coordinates), then releases it.
void DragOnBar(ScrollBar* bar, int32_t h, int32_t v, const std::vector<std::pair<int32_t, int32_t>>& moves) {
    int32_t sh, sv;
    // The script works in screen coordinates, so the bar's own screen position is added to every
    // point given in bar coordinates.
    bar->GetScreenLocation(&sh, &sv);
    std::vector<PointerStep> steps;
    for (auto [mh, mv] : moves) steps.push_back(Step(sh + mh, sv + mv, true));
    // With no moves the release falls on the press point; otherwise it repeats the last move, so
    // letting go adds no travel of its own.
    auto [lh, lv] = moves.empty() ? std::pair<int32_t, int32_t>{h, v} : moves.back();
    steps.push_back(Step(sh + lh, sv + lv, false));
    EventQueueSetMouse(Point{int16_t(sv + v), int16_t(sh + h)});
    EventQueueSetButton(true);
    // Pointer, button and script must be in place before TrackMouse, which follows the mouse to
    // its release within the one call. The reset afterwards keeps the scripted state from reaching
    // the next press.
    EventQueueScriptPointer(steps.data(), int(steps.size()));
    EventRecord press(h, v, 0, false, false, false, false, false, 1, 0);
    bar->TrackMouse(&press);
    EventQueueReset();
}

TEST_F(ScrollingViews, TheBarsStopShortOfTheSizeBoxOnlyWhenOneBarFillsTheWindow) {
    struct Case {
        const char* name;
        bool horizontal;
        bool fills;
        int32_t barHeight; // of the vertical bar
    } cases[] = {
        {"only a vertical bar, filling the window", false, true, 200 - 16},
        {"only a vertical bar, inside the window", false, false, 150},
        {"both bars, filling the window", true, true, 200 - 16 + 1},
    };
    // The window is 300 by 200 and a bar is 16 thick. A lone bar filling it ends at 184 to leave
    // room for the size box, a framed view's bar runs the full 150, and with both bars the upright
    // one is 185, one pixel longer than the content beside it.
    for (const Case& c : cases) {
        WindowView* window = OpenWindow(300, 200);
        RectShape inside(10, 10, 200, 150);
        Made m = MakeView(window, c.fills ? nullptr : &inside, true, c.horizontal, 1000, 1000);
        ScrollBar* bar = m.view->GetVerticalScrollBar();
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_EQ(m.view->sizeBox, c.fills) << c.name;
        EXPECT_EQ(bar->height, c.barHeight) << c.name;
        EXPECT_EQ(bar->width, 16) << c.name;
        EXPECT_EQ(bar->locationH, m.view->width - 16) << c.name;
        EXPECT_EQ(m.content->width, m.view->width - 16) << c.name;
        // Only a horizontal bar takes height from the content; the size box doesn't. A lone
        // vertical bar of 184 therefore stands beside content that is 200 high.
        EXPECT_EQ(m.content->height, m.view->height - (c.horizontal ? 16 : 0)) << c.name;
        EXPECT_TRUE(bar->IsBarActive()) << c.name;
        // The maximum is the farthest scroll offset, not the image size: 800, 850 and 816 for the
        // three cases, with content heights of 200, 150 and 184.
        EXPECT_EQ(bar->GetMaximum(), 1000 - m.content->height) << c.name;
        EXPECT_EQ(bar->GetPageSize(), m.content->height) << c.name;
    }
}

TEST_F(ScrollingViews, AnImageSmallerThanTheViewLeavesBothBarsInactiveAndDoesNotScroll) {
    WindowView* window = OpenWindow(300, 200);
    // The content area is 284 by 184, so the 100 by 80 image fits both ways and the farthest
    // offset is zero on both axes.
    Made m = MakeView(window, nullptr, true, true, 100, 80);
    EXPECT_FALSE(m.view->GetVerticalScrollBar()->IsBarActive());
    EXPECT_FALSE(m.view->GetHorizontalScrollBar()->IsBarActive());
    // Taken after the setup, which may have drawn already; only drawing caused by the scrolls
    // below counts.
    int draws = m.content->draws;
    for (auto [dh, dv] : std::vector<std::pair<int32_t, int32_t>>{{30, 0}, {0, 40}, {-5, -5}, {500, 500}}) {
        m.view->ScrollBy(dh, dv, true);
        EXPECT_EQ(m.content->scrollX, 0);
        EXPECT_EQ(m.content->scrollY, 0);
    }
    EXPECT_EQ(m.content->draws, draws) << "nothing was drawn again";
}

TEST_F(ScrollingViews, ScrollByStaysWithinTheImageAndMovesTheBar) {
    WindowView* window = OpenWindow(300, 200);
    // A content of 284 by 184 shown of 1000 by 500.
    Made m = MakeView(window, nullptr, true, true, 1000, 500);
    struct Case {
        int32_t fromH, fromV, dh, dv, toH, toV;
    } cases[] = {
        {10, 0, -50, 0, 0, 0},          // back past the start: by -10 only
        {0, 0, 50, 30, 50, 30},
        {700, 300, 100, 100, 716, 316}, // to the far ends: image less the content
        {716, 316, 5, 5, 716, 316},     // already there
        {0, 0, -5, -5, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case sets its starting point on the content and lays the view out again, so no case
        // depends on where the one before it ended.
        m.content->ScrollTo(c.fromH, c.fromV, false, false);
        m.view->Layout(false);
        m.view->ScrollBy(c.dh, c.dv, true);
        // The far ends are 1000 - 284 = 716 and 500 - 184 = 316, so a step of 100 from (700, 300)
        // is cut to 16 both ways.
        EXPECT_EQ(m.content->scrollX, c.toH) << c.fromH << " by " << c.dh;
        EXPECT_EQ(m.content->scrollY, c.toV) << c.fromV << " by " << c.dv;
        // The bars must show the clamped position, not the sum that was asked for.
        EXPECT_EQ(m.view->GetHorizontalScrollBar()->GetValue(), c.toH);
        EXPECT_EQ(m.view->GetVerticalScrollBar()->GetValue(), c.toV);
    }
    // What the window shows is the image at the new position.
    m.content->ScrollTo(0, 0, false, false);
    // The content lies at the window's origin, so a window point plus the scroll is an image
    // point. Column 5 + 35 = 40 is the first of its band, so a scroll one pixel short would
    // already show another colour.
    m.view->ScrollBy(35, 47, true);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // The mask drops the highest byte of the pixel, which is not part of the colour.
    EXPECT_EQ(pixels->At(5, 5) & 0xFFFFFF, BandedScroller::ColorAt(40, 52));
    EXPECT_EQ(pixels->At(100, 100) & 0xFFFFFF, BandedScroller::ColorAt(135, 147));
    // A refresh of the scrolled content draws the same image points again.
    for (int32_t v = 0; v < 184; ++v)
        for (int32_t h = 0; h < 284; ++h) pixels->Row(v)[h] = 0xFFFFFF;
    // The content was wiped to white, which no band uses, so matching colours can only come from
    // this refresh.
    m.content->Refresh(true);
    EXPECT_EQ(pixels->At(5, 5) & 0xFFFFFF, BandedScroller::ColorAt(40, 52));
    EXPECT_EQ(pixels->At(100, 100) & 0xFFFFFF, BandedScroller::ColorAt(135, 147));
    // And a part of it named in image coordinates, only that part.
    for (int32_t v = 0; v < 184; ++v)
        for (int32_t h = 0; h < 284; ++h) pixels->Row(v)[h] = 0xFFFFFF;
    // Less the scroll of (35, 47) the rectangle lands on window columns and rows 100 to 109. Point
    // (5, 5) lies outside it and has to stay white.
    m.content->RefreshRect(135, 147, 10, 10, true);
    EXPECT_EQ(pixels->At(100, 100) & 0xFFFFFF, BandedScroller::ColorAt(135, 147));
    EXPECT_EQ(pixels->At(5, 5) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(ScrollingViews, NavigationKeysSendALineOrAPageOrTheWholeImage) {
    WindowView* window = OpenWindow(300, 216);
    Made m = MakeView<RecordingView>(window, nullptr, true, true, 600, 900);
    auto* view = static_cast<RecordingView*>(m.view);
    // The page amounts below rest on this height: 216 less the 16 of the horizontal bar.
    ASSERT_EQ(m.content->height, 200);
    struct Case {
        uint16_t key;
        int32_t code, amount;
    } cases[] = {
        {140, -988, -190}, {141, -988, 190}, {144, -988, -20}, {145, -988, 20},
        {142, -989, -20},  {143, -989, 20},  {138, -988, -900}, {139, -988, 900},
    };
    // A page is the content height less 10, so 190, which keeps a strip of the old page in sight;
    // a line is 20. Keys 138 and 139 send the whole image height of 900 wherever the view stands,
    // though the farthest offset is 700, and leave the clamping to the scroll.
    for (const Case& c : cases) {
        // Drops what the setup or the key before it sent, so the count of one belongs to this key
        // alone.
        view->messages.clear();
        KeyEvent key(0, c.key, false, false, false);
        EXPECT_TRUE(m.content->HandleScrollKey(&key)) << c.key;
        ASSERT_EQ(view->messages.size(), 1u) << c.key;
        EXPECT_EQ(view->messages[0].first, c.code) << c.key;
        EXPECT_EQ(view->messages[0].second, c.amount) << c.key;
    }
    // A key that doesn't scroll must be answered with false and so stay open to other handling.
    KeyEvent letter('a', 0, false, false, false);
    EXPECT_FALSE(m.content->HandleScrollKey(&letter));
    Scroller loose;
    KeyEvent home(0, 138, false, false, false);
    EXPECT_FALSE(loose.HandleScrollKey(&home)) << "no superview";
}

TEST_F(ScrollingViews, TheThumbIsProportionalOnlyWhereTheLookSaysSo) {
    WindowView* window = OpenWindow(300, 216);
    Made m = MakeView(window, nullptr, true, false, 300, 400);
    ScrollBar* bar = m.view->GetVerticalScrollBar();
    // 200 high (the size box takes 16): track 200 - 32 + 2 = 170.
    ASSERT_EQ(bar->height, 200);
    for (int32_t page : {10, 100, 216, 400}) {
        // The look is switched back at the start of each round because the round before left the
        // proportional one set.
        bar->SetAppearanceIndex(0); // not proportional: the minimum whatever the page
        bar->SetMaximum(400);
        bar->SetPageSize(page);
        EXPECT_EQ(bar->thumbLength, 16) << page;
        // trackLength is the distance the thumb can travel, not the length of the track: 170 less
        // the thumb, here 154.
        EXPECT_EQ(bar->trackLength, 170 - 16) << page;
        bar->SetAppearanceIndex(1); // proportional, at least the minimum
        // The maximum is the image less a page, so page + 400 stands for the whole image and the
        // thumb takes the page's share of 170. Page 100 gives 34, 216 gives 59 and 400 gives 85;
        // page 10 would give 4 and is raised to 16.
        int32_t thumb = std::max(16, 170 * page / (page + 400));
        EXPECT_EQ(bar->thumbLength, thumb) << page;
        EXPECT_EQ(bar->trackLength, 170 - thumb) << page;
    }
}

TEST_F(ScrollingViews, TheThumbScrollsWhileTheMouseStaysNearTheBar) {
    WindowView* window = OpenWindow(300, 216);
    Made m = MakeView(window, nullptr, true, false, 300, 2000);
    ScrollBar* bar = m.view->GetVerticalScrollBar();
    // This look fixes the thumb at 16 pixels, which the travel of 154 used below depends on.
    bar->SetAppearanceIndex(0);
    m.view->Layout(false);
    int32_t start, end;
    bar->GetThumbSpan(&start, &end);
    int32_t mid = (start + end) / 2;
    // Makes sure that the drags below start on the thumb, part 5, and not on the track or an
    // arrow. The 8 is halfway across the bar.
    EXPECT_EQ(bar->HitPart(8, mid), 5);
    // Dragged 40 pixels away from the bar, either side: nothing scrolls.
    DragOnBar(bar, 8, mid, {{16 + 40, mid + 30}, {-40, mid + 60}});
    // The release is out of range too, on the left side, so the drag ends without scrolling and
    // the thumb is still at mid for the next press.
    EXPECT_EQ(m.content->scrollY, 0);
    // Within 32 pixels it follows: down by 34 of a track of 200 - 32 + 2
    // less the thumb's 16.
    DragOnBar(bar, 8, mid, {{16 + 30, mid + 17}, {16 + 30, mid + 34}});
    // The pointer is 30 pixels past the bar's edge, inside the limit. The farthest offset is 2000
    // - 216 = 1784, so 34 pixels of 154 give 393, rounded down.
    EXPECT_EQ(m.content->scrollY, 34 * (2000 - 216) / 154);
    EXPECT_EQ(bar->GetValue(), m.content->scrollY);
    EXPECT_FALSE(m.view->IsHoldingBuffer()) << "the buffer goes with the release";
}

TEST_F(ScrollingViews, OneThumbDragUsesOneBufferAndFlushesOnlyTheViewsPanes) {
    WindowView* window = OpenWindow(400, 300);
    RectShape frame(20, 30, 200, 150);
    Made m = MakeView<RecordingView>(window, &frame, true, true, 1000, 1000);
    auto* view = static_cast<RecordingView*>(m.view);
    view->SetBufferedScrolling(true);
    ScrollBar* bar = view->GetVerticalScrollBar();
    int32_t start, end;
    bar->GetThumbSpan(&start, &end);
    // Cleared after the setup so that only messages from the drag are counted.
    view->messages.clear();
    SetDrawingRecording(true);
    ClearDrawingLog();
    // Three moves of 10 pixels each; the release repeats the last point and must not cause a
    // fourth scroll.
    DragOnBar(bar, 8, start + 2, {{8, start + 12}, {8, start + 22}, {8, start + 32}});
    SetDrawingRecording(false);
    int begins = 0;
    // The code -972 starts the holding of the buffer. One for the whole drag means that the steps
    // share it and don't each begin their own.
    for (auto [code, argument] : view->messages) begins += code == -972;
    EXPECT_EQ(begins, 1);
    ASSERT_EQ(view->heldPorts.size(), 3u);
    // The same port at every step, and a real one: three null entries would also be equal to each
    // other, hence the check after the loop.
    for (GraphicsPort* port : view->heldPorts) EXPECT_EQ(port, view->heldPorts[0]);
    EXPECT_NE(view->heldPorts[0], nullptr);
    EXPECT_GT(m.content->scrollY, 0);
    // Every copy to the window lies inside the view's frame.
    int blits = 0;
    for (const std::string& line : DrawingLog()) {
        // A search that may match only at position 0 is a test for a prefix.
        if (line.rfind("BitBlt ", 0) != 0) continue;
        ++blits;
        int x, y, w, h;
        // The four numbers are the place and size of the copy in the window. The frame starts at
        // (20, 30) and is 200 by 150, so copies must end by column 220 and row 180.
        ASSERT_EQ(sscanf(line.c_str(), "BitBlt %d %d %d %d", &x, &y, &w, &h), 4) << line;
        EXPECT_GE(x, 20) << line;
        EXPECT_GE(y, 30) << line;
        EXPECT_LE(x + w, 220) << line;
        EXPECT_LE(y + h, 180) << line;
    }
    EXPECT_GE(blits, 3);
    ClearDrawingLog();
}

// A pane that paints its whole frame in one colour.
class SolidPane : public Pane {
public:
    using Pane::Pane;
    void DrawContent(GraphicsPort* port) override {
        // The red part is not zero, so this colour differs from every band and a covering pane
        // can't pass for content.
        port->SetFillRGB(0x3366AA);
        port->PaintRect(0, 0, width, height);
    }
};

// Draws the whole window as its update does and leaves nothing waiting.
void UpdateWholeWindow(WindowView* window) {
    GraphicsPort* port = window->PreparePort();
    window->Render(port);
    window->ReleasePort();
    // A null rectangle validates the whole client area. Without this, areas still waiting would
    // count as pending when the scrolling under test begins.
    win32::ValidateRect(window->GetHwnd(), nullptr);
}

TEST_F(ScrollingViews, BufferedStepsLeaveThePixelsOfAFreshDrawingWhereNothingWaitsForAnUpdate) {
    struct Case {
        const char* name;
        bool pendingArea;     // part of the content waits for an update when scrolling starts
        RectShape covering;   // a sibling lying over the view (none when empty)
        int32_t windowWidth;  // narrower than 320: the window cuts the view
    } cases[] = {
        {"a window drawn whole", false, RectShape(), 360},
        {"an area waiting for an update", true, RectShape(), 360},
        {"a sibling over the view", false, RectShape(200, 100, 60, 40), 360},
        {"a sibling over the whole view", false, RectShape(0, 0, 360, 260), 360},
        {"a sibling over the content only", false, RectShape(20, 30, 284, 184), 360},
        {"a window that cuts the view", false, RectShape(), 250},
    };
    // Small steps, diagonal ones and large jumps, along both axes and back. The -500 is cut to the
    // 44 scrolled so far; the whole run ends at (3, 199), which is checked for every case, covered
    // or not.
    const std::vector<std::pair<int32_t, int32_t>> steps = {{0, 10}, {0, 10}, {7, 0}, {-3, -4}, {0, 150},
                                                            {40, 60}, {-500, 0}, {0, 13},
                                                            {0, -10}, {0, -30}, {12, 0}, {-9, 0}};
    for (Case& c : cases) {
        WindowView* window = OpenWindow(c.windowWidth, 260);
        RectShape frame(20, 30, 300, 200);
        Made m = MakeView(window, &frame, true, true, 1000, 1000);
        m.view->SetBufferedScrolling(true);
        // Made after the view, so it lies on top of it.
        if (!c.covering.IsEmptyBox()) new SolidPane(window, &c.covering);
        UpdateWholeWindow(window);
        Surface* pixels = TbxPortSurface(window->GetWindow());
        ASSERT_NE(pixels, nullptr);
        if (c.pendingArea) {
            // Pixels that are wrong until their update: copying them on would show.
            RectShape pending(60, 80, 50, 30);
            // Columns 60 to 109 and rows 80 to 109 are marked as waiting and then painted in a
            // green that no band has. If a step moved these pixels elsewhere without marking the
            // new place, they would be counted as wrong.
            InvalidateNativeWindowRect(window->GetHwnd(), &pending, false);
            for (int32_t v = 80; v < 110; ++v)
                for (int32_t h = 60; h < 110; ++h) pixels->Row(v)[h] = 0x00FF00;
        }
        for (auto [dh, dv] : steps) {
            m.view->ScrollBy(dh, dv, true);
            // A full copy of the pixels, needed because the fresh drawing below goes into the same
            // surface.
            Surface scrolled = *pixels;
            RegionShape waiting;
            // What the step left to a later update is read here and left out of the comparison;
            // the step only answers for pixels it treats as finished.
            ASSERT_NE(win32::GetUpdateRgn(window->GetHwnd(), waiting.GetRegion(), win32::FALSE), win32::ERROR);
            GraphicsPort* port = window->PreparePort();
            // Drawn by hand and not through UpdateWholeWindow, whose validation would clear the
            // waiting area that later steps still have to respect.
            window->Render(port);
            window->ReleasePort();
            int wrong = 0;
            for (int32_t v = 0; v < pixels->height; ++v)
                for (int32_t h = 0; h < pixels->width; ++h)
                    if (!waiting.ContainsPoint(h, v) && scrolled.At(h, v) != pixels->At(h, v)) ++wrong;
            EXPECT_EQ(wrong, 0) << c.name << ", step " << dh << ", " << dv;
            // The next step starts from the window as the step left it.
            *pixels = scrolled;
        }
        // Hidden or not, the content followed every step.
        EXPECT_EQ(m.content->scrollX, 3) << c.name;
        EXPECT_EQ(m.content->scrollY, 199) << c.name;
        EXPECT_EQ(m.view->GetVerticalScrollBar()->value, 199) << c.name;
    }
}

TEST_F(ScrollingViews, ABufferedStepMovesThePixelsThatStayAndDrawsOnlyTheUncoveredBand) {
    WindowView* window = OpenWindow(360, 260);
    RectShape frame(20, 30, 300, 200);
    Made m = MakeView(window, &frame, true, true, 1000, 1000);
    m.view->SetBufferedScrolling(true);
    // The window must be complete with nothing waiting, so that the step can reuse the pixels that
    // stay.
    UpdateWholeWindow(window);
    SetDrawingRecording(true);
    ClearDrawingLog();
    m.view->ScrollBy(0, 10, true);
    SetDrawingRecording(false);
    int moves = 0;
    int64_t copied = 0;
    for (const std::string& line : DrawingLog()) {
        moves += line.rfind("ScrollDC ", 0) == 0;
        int x, y, w, h;
        // Lines of other calls don't yield four numbers and are passed over.
        if (sscanf(line.c_str(), "BitBlt %d %d %d %d", &x, &y, &w, &h) != 4) continue;
        // Areas are added up per copy, so a place copied twice counts twice.
        copied += int64_t(w) * h;
        // The horizontal bar (window rows 214 to 229) kept its state and pixels.
        EXPECT_LE(y + h, 30 + 184) << line;
    }
    ClearDrawingLog();
    // The part that stays is moved once, on the window itself, and not copied through the buffer.
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(m.content->scrollY, 10);
    // The 10-pixel band under the content (284 wide) and the vertical bar's
    // track: far less than the view's 300 × 200.
    EXPECT_GT(copied, 0);
    // The limit is 2840 for the band plus 2944 for the bar, 5784 in all, against 60000 pixels for
    // the view.
    EXPECT_LE(copied, 284 * 10 + 16 * 184);
}

TEST_F(ScrollingViews, ABufferedStepOfAViewThatNothingShowsOfDrawsNothing) {
    WindowView* window = OpenWindow(360, 260);
    RectShape frame(20, 30, 300, 200);
    Made m = MakeView(window, &frame, true, true, 1000, 1000);
    m.view->SetBufferedScrolling(true);
    // Covers the whole 360 by 260 window and so all of the view.
    RectShape over(0, 0, 360, 260);
    new SolidPane(window, &over);
    UpdateWholeWindow(window);
    // Read after the update, so the drawing done there doesn't count against the step.
    int drawsBefore = m.content->draws;
    SetDrawingRecording(true);
    ClearDrawingLog();
    m.view->ScrollBy(0, 10, true);
    SetDrawingRecording(false);
    for (const std::string& line : DrawingLog()) {
        EXPECT_NE(line.rfind("BitBlt ", 0), 0u) << line;
        EXPECT_NE(line.rfind("ScrollDC ", 0), 0u) << line;
    }
    ClearDrawingLog();
    EXPECT_EQ(m.content->draws, drawsBefore);
    // The position and the bar's value must move on even if nothing is drawn, or the view would
    // show the wrong place once uncovered.
    EXPECT_EQ(m.content->scrollY, 10);
    EXPECT_EQ(m.view->GetVerticalScrollBar()->value, 10);
}

// The bars drawn into a buffer, where their boxes and lines go straight
// into its pixels, look as the looks' own calls draw them (which they do
// while a recorder listens): every look, both orientations, the thumb at
// either end and between, a part pressed, inactive and dimmed.
TEST_F(ScrollingViews, BarsDrawnThroughABufferKeepEveryLooksPixels) {
    WindowView* window = OpenWindow(360, 260);
    RectShape frame(20, 30, 300, 200);
    Made m = MakeView(window, &frame, true, true, 1000, 1000);
    UpdateWholeWindow(window);
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    // Image and position apply to both axes. An image of 100 fits the 284 by 184 content, which
    // makes the bars inactive. The end state asks for 1000, beyond the farthest offsets of 716
    // across and 816 down.
    const struct {
        const char* name;
        int32_t image, position;
        uint8_t pressed;
        bool dimmed;
    } states[] = {
        {"at the start", 1000, 0, 0, false},   {"between", 1000, 417, 0, false},
        {"at the end", 1000, 1000, 0, false},  {"the thumb pressed", 1000, 300, 5, false},
        {"the track pressed", 1000, 300, 4, false}, {"an arrow pressed", 1000, 300, 2, false},
        {"inactive", 100, 0, 0, false},        {"dimmed", 1000, 300, 0, true},
    };
    // Five looks, eight states and two bars make 80 rounds, each drawing the bar twice from the
    // same starting pixels.
    for (int16_t look = 0; look <= 4; ++look)
        for (const auto& state : states)
            for (ScrollBar* bar : {m.view->GetHorizontalScrollBar(), m.view->GetVerticalScrollBar()}) {
                std::string name = "look " + std::to_string(look) + ", " + state.name +
                                   (bar->IsHorizontal() ? ", horizontal" : ", vertical");
                for (ScrollBar* each : {m.view->GetHorizontalScrollBar(), m.view->GetVerticalScrollBar()})
                    each->SetAppearanceIndex(look);
                m.content->SetImageSize(state.image, state.image, true, false);
                m.content->ScrollTo(state.position, state.position, false, 0);
                m.view->Layout(false);
                bar->SetDimmed(state.dimmed);
                // Set through the field, so the pressed part is drawn with no mouse being tracked.
                bar->pressedPart = state.pressed;
                // The bar's box in a colour no look uses: both drawings start from it.
                constexpr uint32_t kUnpainted = 0x123456;
                // The bar's x and y are used as window positions here, since they index the
                // window's surface directly.
                for (int32_t v = bar->y; v < bar->y + bar->height; ++v)
                    for (int32_t h = bar->x; h < bar->x + bar->width; ++h) pixels->Row(v)[h] = kUnpainted;
                Surface before = *pixels;
                // Message -972 has the view hold its buffer and -971 ends that, so the bar drawn
                // between them goes through the buffer.
                auto draw = [&] {
                    m.view->HandleMessage(m.view, -972, 0);
                    m.view->DrawScrollBar(bar);
                    m.view->HandleMessage(m.view, -971, 0);
                };
                // The looks' own calls: a listening recorder sees each of them.
                SetDrawingRecording(true);
                ClearDrawingLog();
                draw();
                SetDrawingRecording(false);
                int calls = 0;
                for (const std::string& line : DrawingLog())
                    calls += line.rfind("LineTo ", 0) == 0 || line.rfind("Rectangle ", 0) == 0;
                ClearDrawingLog();
                // Proves that the first drawing really took the way of line and rectangle calls;
                // otherwise the comparison might set one way against itself.
                EXPECT_GT(calls, 0) << name;
                Surface own = *pixels;
                *pixels = before;
                // The recorder is off now and the starting pixels are back, so this drawing takes
                // the direct way into the buffer.
                draw();
                int wrong = 0, drawn = 0;
                for (int32_t v = 0; v < pixels->height; ++v)
                    for (int32_t h = 0; h < pixels->width; ++h) {
                        // The whole window is compared, not just the bar's box, so paint that
                        // strays outside is found as well.
                        wrong += own.At(h, v) != pixels->At(h, v);
                        drawn += pixels->At(h, v) != kUnpainted && before.At(h, v) == kUnpainted;
                    }
                EXPECT_EQ(wrong, 0) << name;
                // Two drawings that both did nothing would agree perfectly; some marker pixels
                // must have been painted over.
                EXPECT_GT(drawn, 0) << name;
                // Pressed and dimmed states stay on the bar until cleared, and the same two bars
                // serve all the rounds.
                bar->pressedPart = 0;
                bar->SetDimmed(false);
            }
}

// Buffered steps in every look leave the pixels a full redraw gives.
TEST_F(ScrollingViews, BufferedStepsInEveryLookLeaveTheFullRedrawsPixels) {
    for (int16_t look = 0; look <= 4; ++look) {
        WindowView* window = OpenWindow(360, 260);
        RectShape frame(20, 30, 300, 200);
        Made m = MakeView(window, &frame, true, true, 1000, 1000);
        m.view->SetBufferedScrolling(true);
        for (ScrollBar* bar : {m.view->GetHorizontalScrollBar(), m.view->GetVerticalScrollBar()})
            bar->SetAppearanceIndex(look);
        m.view->Layout(false);
        // A sibling over a corner of the view and its vertical bar.
        RectShape covering(250, 150, 100, 100);
        // The pane spans columns 250 to 349 and rows 150 to 249, while the view ends at column 320
        // and row 230, so both bars are partly covered.
        new SolidPane(window, &covering);
        UpdateWholeWindow(window);
        Surface* pixels = TbxPortSurface(window->GetWindow());
        ASSERT_NE(pixels, nullptr);
        // Every third step also goes 7 across, which makes ten such steps and a position of (70,
        // 300).
        for (int i = 0; i < 30; ++i) m.view->ScrollBy(i % 3 == 0 ? 7 : 0, 10, true);
        // Twelve steps back take 240 off the height and leave 60. Across, 12 × 9 = 108 is more
        // than 70, so the eighth step is cut to 7 and the rest move only up.
        for (int i = 0; i < 12; ++i) m.view->ScrollBy(-9, -20, true);
        // Compared only after all 42 steps, so an error of a single step has to survive to the end
        // to be seen. No waiting area is excused here.
        Surface scrolled = *pixels;
        UpdateWholeWindow(window);
        int wrong = 0;
        for (int32_t v = 0; v < pixels->height; ++v)
            for (int32_t h = 0; h < pixels->width; ++h) wrong += scrolled.At(h, v) != pixels->At(h, v);
        EXPECT_EQ(wrong, 0) << "look " << look;
        EXPECT_EQ(m.content->scrollY, 60) << "look " << look;
    }
}

TEST_F(ScrollingViews, AWindowWithBothBarsDrawsThemThroughTheLook) {
    WindowView* window = OpenWindow(320, 240);
    Made m = MakeView(window, nullptr, true, true, 900, 700);
    // The content is 304 by 224 and the farthest offsets are 596 and 476, so this scroll is not
    // clamped.
    m.view->ScrollBy(120, 200, true);
    GraphicsPort* port = window->PreparePort();
    ASSERT_NE(port, nullptr);
    window->Render(port);
    window->ReleasePort();
    Surface* pixels = TbxPortSurface(window->GetWindow());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->At(10, 10) & 0xFFFFFF, BandedScroller::ColorAt(130, 210));
    // The bars are not the content's colours.
    EXPECT_NE(pixels->At(312, 100) & 0xFFFFFF, BandedScroller::ColorAt(312 + 120, 300));
    // Row 232 lies in the horizontal bar, rows 224 to 239, as column 312 above lies in the
    // vertical one. Content drawn over a bar would show the band colour of that image point.
    EXPECT_NE(pixels->At(100, 232) & 0xFFFFFF, BandedScroller::ColorAt(220, 232 + 200));
    // Does no harm if the directory is already there; it has to exist before the picture is saved.
    // Only the saving is checked, the picture is not compared with anything.
    std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
    EXPECT_TRUE(SavePortPng(window->GetWindow(), std::string(QZ_SCREENSHOT_DIR) + "/scrolling_view.png"));
}

} // namespace
