// ScrollingView: a view that shows part of a larger content through a
// Scroller (its scrolled pane) and keeps up to two scroll bars of its own
// in step with it. Scroll requests arrive as messages (-989 horizontal,
// -988 vertical, -987 both packed, -983 lay out) from the bars, the keys
// and the mouse trackers. Scrolling redraws through an offscreen buffer so
// the window never shows a half-drawn state; while a bar tracks the mouse
// (between -972 and -971) one buffer port is held for the whole drag and
// every drawing request of the view goes to it.
#pragma once

#include "framework/views/View.h"
#include "framework/views/scrolling/ScrollBar.h"

class ScrollBar;
class Scroller;

// A port buffered over a pane, its clip saved and set to the pane's
// visible region.
void BeginHeldBuffer(Pane* pane, GraphicsPort* port);

// The port a view holds buffered for a whole drag (messages -972 to -971);
// every drawing request of the view goes to it meanwhile.
struct HeldBuffer {
    GraphicsPort* port = nullptr;
    int32_t originH = 0, originV = 0;
    // Holds the prepared port, buffered over the pane (nothing when null).
    void Hold(Pane* pane, GraphicsPort* prepared);
    // Ends the buffering without a flush (each step flushed its part) and
    // restores the clip; true when a port was held (the caller releases it).
    bool Drop();
    // Takes back the origin offsets panes added since the port was held.
    void RestoreOrigin();
};

class ScrollingView : public View {
public:
    ScrollingView(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame = nullptr);
    ~ScrollingView() override;

    // Makes the bar when asked and missing, destroys it when not asked;
    // then lays out when relayout is set.
    virtual void SetHorizontalScrollBar(bool show, bool relayout);
    virtual void SetVerticalScrollBar(bool show, bool relayout);
    virtual void ScrollBy(int32_t dh, int32_t dv, bool redraw);
    // The content shown (ask: let the owner chain answer, for table views).
    virtual Scroller* GetScrolledPane(bool ask = false);
    // Places the content and the bars and brings the position in range.
    virtual void Layout(bool redraw);
    // Scrolls the content within the buffer port by the amounts.
    virtual void ScrollContentInPort(GraphicsPort* port, int32_t dh, int32_t dv);
    virtual void OffsetScrolledPane(int32_t dh, int32_t dv);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void Close() override;
    GraphicsPort* PreparePort() override;
    void ReleasePort() override;

    // The old pane (when another) is closed and destroyed.
    void SetScrolledPane(Scroller* pane, bool relayout);
    ScrollBar* GetHorizontalScrollBar() const { return horizontalBar; }
    ScrollBar* GetVerticalScrollBar() const { return verticalBar; }
    void SetBufferedScrolling(bool flag) { bufferedScrolling = flag; }
    bool IsHoldingBuffer() const { return held.port != nullptr; }
    // Draws a bar at once: into the held buffer (and flushes its box), or
    // by refreshing it.
    void DrawScrollBar(ScrollBar* bar);
    // The amount of one axis after the clamps and the scroller's say; the
    // bar of that axis takes the new position.
    int32_t ClampScroll(int32_t delta, int32_t position, int32_t shown, int32_t image, bool horizontal);

    Scroller* scrolledPane = nullptr;
    ScrollBar* horizontalBar = nullptr;
    ScrollBar* verticalBar = nullptr;
    HeldBuffer held;
    uint8_t sizeBox = 0;
    uint8_t bufferedScrolling = 0;
    // The bars as drawn before the scroll in progress (ScrollBy to its redraw).
    ScrollBarDrawState barsBefore[2];

protected:
    // The shared part of both bars' setters.
    ScrollBar* ShowBar(ScrollBar* bar, bool show, bool horizontal);
    // Content follow flags and position in range for a content area of
    // g by f (steps 3 and 4 of the layout).
    void FitContent(Scroller* content, int32_t g, int32_t f);
    // A bar's place, size and range along its axis.
    void FitBar(ScrollBar* bar, int32_t h, int32_t v, int32_t w, int32_t ht, int32_t image, int32_t shown,
                int32_t position);
    // Either way of redrawing after a scroll.
    void ScrollDirect(int32_t dh, int32_t dv);
    void ScrollWithBuffer(int32_t dh, int32_t dv);
    // The buffered redraw without a held port: the pixels that stay are
    // moved in the window and only what they uncover, the pixels copied from
    // an area waiting for an update, the bars that changed and the other
    // panes are drawn (each through a buffer of its own box). False, with
    // nothing done, when the window's pixels cannot be used.
    bool ScrollByCopying(int32_t dh, int32_t dv);
    // A buffered port clipped to the view: the held one, or a new one.
    GraphicsPort* TakeScrollPort(bool* prepared);
    void GiveBackScrollPort(GraphicsPort* port, bool prepared);
};
