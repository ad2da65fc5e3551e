#include "framework/views/scrolling/ScrollingView.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "platform/win32/FrameWindows.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

ScrollingView::ScrollingView(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame)
    : View(superview, frame) {
    SetHorizontalScrollBar(horizontalBar, true);
    SetVerticalScrollBar(verticalBar, true);
}

ScrollingView::~ScrollingView() {
    if (held.port) HandleMessage(this, -971, 0);
    // The View part deletes every subview; forget ours first so that no
    // message of theirs finds a pointer to a deleted pane.
    Scroller* pane = scrolledPane;
    ScrollBar* bars[2] = {horizontalBar, verticalBar};
    scrolledPane = nullptr;
    horizontalBar = verticalBar = nullptr;
    delete pane;
    for (ScrollBar* bar : bars) delete bar;
}

void ScrollingView::Close() {
    HandleMessage(this, -971, 0);
    scrolledPane = nullptr;
    horizontalBar = verticalBar = nullptr;
    View::Close();
}

ScrollBar* ScrollingView::ShowBar(ScrollBar* bar, bool show, bool horizontal) {
    if (show && !bar) {
        bar = new ScrollBar(this, horizontal);
        bar->scrollingView = this;
    } else if (!show && bar) {
        bar->Close();
        delete bar;
        bar = nullptr;
    }
    return bar;
}

void ScrollingView::SetHorizontalScrollBar(bool show, bool relayout) {
    horizontalBar = ShowBar(horizontalBar, show, true);
    if (relayout) Layout(false);
}

void ScrollingView::SetVerticalScrollBar(bool show, bool relayout) {
    verticalBar = ShowBar(verticalBar, show, false);
    if (relayout) Layout(false);
}

void ScrollingView::SetScrolledPane(Scroller* pane, bool relayout) {
    if (scrolledPane && scrolledPane != pane) {
        Scroller* old = scrolledPane;
        scrolledPane = nullptr;
        old->Close();
        delete old;
    }
    scrolledPane = pane;
    if (pane) pane->SetSuperview(this);
    if (relayout) Layout(false);
}

Scroller* ScrollingView::GetScrolledPane(bool) { return scrolledPane; }

void ScrollingView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    View::SetSize(newWidth, newHeight, redraw);
    Layout(false);
}

// --- Layout ---

void ScrollingView::FitContent(Scroller* content, int32_t g, int32_t f) {
    if (content->widthFollowsFrame) {
        content->SetImageWidth(g, false, false);
        content->ScrollToH(0, false, false);
    }
    if (content->imageWidth < g + content->scrollX) content->ScrollToH(content->imageWidth - g, false, false);
    if (content->scrollX < 0) content->ScrollToH(0, false, false);
    if (content->heightFollowsFrame) {
        content->SetImageHeight(f, false, false);
        content->ScrollToV(0, false, false);
    }
    if (content->imageHeight < f + content->scrollY) content->ScrollToV(content->imageHeight - f, false, false);
    if (content->scrollY < 0) content->ScrollToV(0, false, false);
}

void ScrollingView::FitBar(ScrollBar* bar, int32_t h, int32_t v, int32_t w, int32_t ht, int32_t image,
                           int32_t shown, int32_t position) {
    bar->MoveTo(h, v, false);
    bar->SetSize(w, ht, false);
    int32_t range = std::max(0, image - shown);
    bar->SetActive(range > 0, false);
    if (range > 0) {
        bar->SetPageSize(shown);
        bar->SetMaximum(range);
        bar->SetValue(position, true);
    }
}

void ScrollingView::Layout(bool redraw) {
    Scroller* content = scrolledPane;
    if (!content) return;
    int32_t hb = horizontalBar ? horizontalBar->height : 0;
    int32_t vb = verticalBar ? verticalBar->width : 0;
    sizeBox = FillsWindow();
    // The window's size box takes the corner that only one bar reaches.
    int32_t e = hb != vb && sizeBox ? std::max(hb, vb) : 0;
    int32_t f = std::max(0, height - hb), g = std::max(0, width - vb);
    content->MoveTo(0, 0, false);
    content->SetSize(g, f, false);
    FitContent(content, g, f);
    if (verticalBar) {
        int32_t range = std::max(0, content->imageHeight - f);
        if (range < content->scrollY) content->ScrollToV(range, false, false);
        FitBar(verticalBar, g, 0, vb, f - e + (horizontalBar ? 1 : 0), content->imageHeight, f, content->scrollY);
    }
    if (horizontalBar) {
        int32_t range = std::max(0, content->imageWidth - g);
        if (range < content->scrollX) content->ScrollToH(range, false, false);
        FitBar(horizontalBar, 0, f, g - e + (verticalBar ? 1 : 0), hb, content->imageWidth, g, content->scrollX);
    }
    if (IsVisible()) Refresh(redraw);
}

// --- Scrolling ---

int32_t ScrollingView::ClampScroll(int32_t delta, int32_t position, int32_t shown, int32_t image,
                                   bool horizontal) {
    if (delta == 0) return 0;
    if (position + shown + delta > image) delta = image - shown - position;
    if (position + delta < 0) delta = -position;
    delta = horizontal ? scrolledPane->AdjustHorizontalScroll(delta) : scrolledPane->AdjustVerticalScroll(delta);
    if ((delta < 0 && position < 1) || (delta > 0 && position >= image - shown)) return 0;
    int32_t next = std::clamp(position + delta, 0, std::max(0, image - shown));
    ScrollBar* bar = horizontal ? horizontalBar : verticalBar;
    if (bar && next != position) bar->SetValue(next, false);
    return next - position;
}

void ScrollingView::ScrollBy(int32_t dh, int32_t dv, bool redraw) {
    Scroller* content = scrolledPane;
    if (!content) return;
    if (horizontalBar) barsBefore[0] = horizontalBar->GetDrawState();
    if (verticalBar) barsBefore[1] = verticalBar->GetDrawState();
    dh = ClampScroll(dh, content->scrollX, content->width, content->imageWidth, true);
    dv = ClampScroll(dv, content->scrollY, content->height, content->imageHeight, false);
    if (dh == 0 && dv == 0) return;
    if (!redraw)
        OffsetScrolledPane(dh, dv);
    else if (bufferedScrolling)
        ScrollWithBuffer(dh, dv);
    else
        ScrollDirect(dh, dv);
}

void ScrollingView::OffsetScrolledPane(int32_t dh, int32_t dv) {
    if (scrolledPane) scrolledPane->OffsetScrollPosition(dh, dv);
}

void ScrollingView::ScrollContentInPort(GraphicsPort* port, int32_t dh, int32_t dv) {
    Scroller* content = GetScrolledPane(false);
    if (!content) return;
    port->OffsetOrigin(content->locationH - content->scrollX - dh, content->locationV - content->scrollY - dv);
    content->ScrollAndUpdate(port, dh, dv);
    port->RestoreOrigin();
}

void BeginHeldBuffer(Pane* pane, GraphicsPort* port) {
    RegionShape visibleRegion;
    pane->GetVisibleRegion(&visibleRegion);
    port->SaveClip(false);
    port->SetClipRegion(visibleRegion.GetRegion(), false);
    port->BeginBuffering(pane);
}

void HeldBuffer::Hold(Pane* pane, GraphicsPort* prepared) {
    if (port || !prepared) return;
    BeginHeldBuffer(pane, prepared);
    prepared->GetOrigin(&originH, &originV);
    port = prepared;
}

bool HeldBuffer::Drop() {
    if (!port) return false;
    port->CancelBuffering();
    port->RestoreClip();
    port = nullptr;
    return true;
}

void HeldBuffer::RestoreOrigin() {
    for (int guard = 0; port && guard < 64; ++guard) {
        int32_t nowH, nowV;
        port->GetOrigin(&nowH, &nowV);
        if (nowH == originH && nowV == originV) return;
        port->RestoreOrigin();
    }
}

GraphicsPort* ScrollingView::TakeScrollPort(bool* prepared) {
    *prepared = false;
    if (held.port) return held.port;
    GraphicsPort* port = View::PreparePort();
    if (!port) return nullptr;
    BeginHeldBuffer(this, port);
    *prepared = true;
    return port;
}

void ScrollingView::GiveBackScrollPort(GraphicsPort* port, bool prepared) {
    if (!prepared) return;
    port->RestoreClip();
    View::ReleasePort();
}

void ScrollingView::ScrollDirect(int32_t dh, int32_t dv) {
    bool prepared;
    GraphicsPort* port = TakeScrollPort(&prepared);
    OffsetScrolledPane(dh, dv);
    if (!port) {
        Refresh(false);
        return;
    }
    Render(port);
    port->FlushBuffer(!prepared);
    GiveBackScrollPort(port, prepared);
}

namespace {

// Draws the pane (a subview of the view the port is prepared for) into the
// window through a buffer only as large as the region's box; the region is
// in window coordinates, and only its pixels reach the window.
void RenderThroughBand(GraphicsPort* port, Pane* pane, RegionShape* region) {
    if (region->IsEmptyBox()) return;
    // A detached pane standing for the box: the buffer takes its size and place.
    RectShape box(region->x, region->y, region->width, region->height);
    Pane band(nullptr, &box);
    port->SaveClip(false);
    port->SetClipRegion(region->GetRegion(), false);
    port->BeginBuffering(&band);
    port->OffsetOrigin(pane->locationH, pane->locationV);
    pane->Render(port);
    port->RestoreOrigin();
    port->FlushBuffer(false);
    port->RestoreClip();
}

void OffsetRegion(RegionShape* region, int32_t dh, int32_t dv) {
    if (!region->IsEmptyBox()) region->MoveTo(region->x + dh, region->y + dv);
}

// Of the shown part (window coordinates), what a copy by (-dh, -dv) leaves
// to draw again: the part the pixels that stay do not reach, and the pixels
// copied from the stale part. False when no pixel stays. A step along one
// axis over a shown rectangle with nothing stale, the usual step, leaves one
// strip at the edge it moves away from, found without region arithmetic.
bool FindUncovered(RegionShape* shown, RegionShape* stale, int32_t dh, int32_t dv, RegionShape* uncovered) {
    win32::RECT box;
    if (stale->IsEmptyBox() && (dh == 0 || dv == 0) &&
        win32::GetRgnBox(shown->GetRegion(), &box) == win32::SIMPLEREGION) {
        int32_t left = box.left, top = box.top, right = box.right, bottom = box.bottom;
        if (std::abs(dh) >= right - left || std::abs(dv) >= bottom - top) return false;
        if (dh > 0) left = right - dh;
        if (dh < 0) right = left - dh;
        if (dv > 0) top = bottom - dv;
        if (dv < 0) bottom = top - dv;
        uncovered->SetRect(left, top, right - left, bottom - top);
        return true;
    }
    RegionShape kept(*shown);
    if (!stale->IsEmptyBox()) kept.Subtract(*stale);
    OffsetRegion(&kept, -dh, -dv);
    kept.Intersect(*shown);
    if (kept.IsEmptyBox()) return false;
    uncovered->CopyRegion(*shown);
    uncovered->Subtract(kept);
    return true;
}

} // namespace

bool ScrollingView::ScrollByCopying(int32_t dh, int32_t dv) {
    Scroller* content = scrolledPane;
    win32::HWND hwnd = GetHwnd();
    if (held.port || !content || !content->IsVisible() || !hwnd) return false;
    // The content's part of the window that shows it, and of that the
    // pixels that are right: those not waiting for an update.
    RegionShape shown;
    content->GetVisibleRegion(&shown);
    if (shown.IsEmptyBox()) {
        // Covered or outside its window: when nothing of the view shows, no
        // pixel can change, and drawing it whole into a buffer that reaches
        // no pixel would be all the step did.
        RegionShape view;
        GetVisibleRegion(&view);
        if (!view.IsEmptyBox()) return false;
        OffsetScrolledPane(dh, dv);
        return true;
    }
    RegionShape stale;
    if (win32::GetUpdateRgn(hwnd, stale.GetRegion(), win32::FALSE) == win32::ERROR) return false;
    stale.UpdateBounds();
    RegionShape uncovered;
    if (!FindUncovered(&shown, &stale, dh, dv, &uncovered)) return false;
    GraphicsPort* port = View::PreparePort();
    if (!port) return false;
    // The pixels that stay move in the window, in one copy within the shown
    // part; those that came from pixels waiting for an update are drawn
    // again below with what the copy uncovers.
    port->SaveClip(false);
    port->SetClipRegion(shown.GetRegion(), false);
    win32::RECT area{content->x, content->y, content->x + content->width, content->y + content->height};
    win32::ScrollDC(port->GetDC(), -dh, -dv, &area, nullptr, nullptr, nullptr);
    port->RestoreClip();
    OffsetScrolledPane(dh, dv);
    RenderThroughBand(port, content, &uncovered);
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) {
        if (pane == content || !pane->IsVisible()) continue;
        int bar = pane == horizontalBar ? 0 : pane == verticalBar ? 1 : -1;
        RectShape box;
        bool barChanged = bar >= 0 && static_cast<ScrollBar*>(pane)->GetChangedBox(barsBefore[bar], &box);
        // A bar whose pixels neither changed nor wait for an update is left alone.
        if (bar >= 0 && !barChanged && stale.IsEmptyBox()) continue;
        RegionShape changed;
        pane->GetVisibleRegion(&changed);
        if (bar >= 0) {
            // A bar draws again only where its state changed its pixels, and
            // where they wait for an update (with nothing waiting, the bar
            // changed: see above).
            RectShape moved(box.x + pane->x, box.y + pane->y, box.width, box.height);
            if (stale.IsEmptyBox()) {
                changed.IntersectRect(moved);
            } else {
                RegionShape redraw(stale);
                if (barChanged) redraw.UnionRectShape(moved);
                changed.Intersect(redraw);
            }
        }
        RenderThroughBand(port, pane, &changed);
    }
    View::ReleasePort();
    return true;
}

void ScrollingView::ScrollWithBuffer(int32_t dh, int32_t dv) {
    if (ScrollByCopying(dh, dv)) return;
    bool prepared;
    GraphicsPort* port = TakeScrollPort(&prepared);
    if (!port) {
        OffsetScrolledPane(dh, dv);
        Refresh(false);
        return;
    }
    std::vector<Pane*> marked;
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n)
        if (pane->IsVisible()) marked.push_back(pane);
    ScrollContentInPort(port, dh, dv);
    RegionShape changed;
    for (Pane* pane : marked) {
        port->OffsetOrigin(pane->locationH, pane->locationV);
        pane->Render(port);
        port->RestoreOrigin();
        changed.UnionRectShape(RectShape(pane->locationH, pane->locationV, pane->width, pane->height));
    }
    if (!changed.IsEmptyBox())
        port->FlushBufferRegion(&changed, !prepared);
    else if (prepared)
        port->CancelBuffering();
    GiveBackScrollPort(port, prepared);
}

void ScrollingView::DrawScrollBar(ScrollBar* bar) {
    if (!held.port) {
        bar->Refresh(true);
        return;
    }
    GraphicsPort* port = held.port;
    port->SaveClip(false);
    RectShape box(bar->locationH, bar->locationV, bar->width, bar->height);
    port->SetClipRectShape(box, true);
    port->OffsetOrigin(bar->locationH, bar->locationV);
    int16_t previous = port->SetAppearance(bar->GetEffectiveAppearanceIndex());
    bar->Render(port);
    port->SetAppearance(previous);
    port->RestoreOrigin();
    port->RestoreClip();
    port->FlushBufferRect(&box, true);
}

// --- Messages and ports ---

bool ScrollingView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (!superview) return false;
    switch (code) {
    case -989: ScrollBy(int32_t(argument), 0, true); return true;
    case -988: ScrollBy(0, int32_t(argument), true); return true;
    case -987: {
        uint32_t packed = uint32_t(argument);
        ScrollBy(int16_t(packed >> 16), int16_t(packed & 0xFFFF), true);
        return true;
    }
    case -983: Layout(argument != 0); return true;
    case -972:
        if (!held.port) held.Hold(this, View::PreparePort());
        return true;
    case -971:
        if (held.Drop()) View::ReleasePort();
        return true;
    default: return superview->HandleMessage(sender, code, argument);
    }
}

GraphicsPort* ScrollingView::PreparePort() {
    return held.port ? held.port : View::PreparePort();
}

void ScrollingView::ReleasePort() {
    // A held port stays; only the offsets a subview added go.
    if (held.port)
        held.RestoreOrigin();
    else
        View::ReleasePort();
}

void ScrollingView::DrawContent(GraphicsPort* port) {
    port->SetFillColor(18);
    port->SetFillPattern(6);
    port->PaintRect(0, 0, width, height);
    if ((horizontalBar || verticalBar) && sizeBox && superview)
        superview->HandleMessage(this, -973, reinterpret_cast<intptr_t>(port));
}
