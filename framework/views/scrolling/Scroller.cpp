/*
 * Presents a scrolled part of an image by adding the scroll position to incoming points and
 * subtracting it from drawing origins. Keys and changes of image size don't scroll or lay out
 * here. They go to the superview as messages, which ScrollingView answers through ScrollBy and
 * Layout, calling back into the scroll and size methods. Those store the new position first and
 * then update the window origins that depend on it.
 */
#include "framework/views/scrolling/Scroller.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"

#include <algorithm>

Scroller::Scroller(View* superview, const Shape* frame) : View(superview, frame) { scrolls = true; }

void Scroller::FollowPosition() { MoveTo(locationH, locationV, false); }

// Sends relative amounts, not positions, and leaves the limits to the superview. With an image
// 1000 high, 300 shown and position 400, key 138 sends -1000, which ScrollingView::ClampScroll
// cuts to -400, and key 139 sends 1000, cut to 300.
bool Scroller::HandleScrollKey(KeyEvent* event) {
    if (!superview || !event) return false;
    int32_t code, amount;
    switch (event->keyCode) {
    case 138: code = -988, amount = -imageHeight; break;
    case 139: code = -988, amount = imageHeight; break;
    case 140: code = -988, amount = -GetVerticalPageStep(true); break;
    case 141: code = -988, amount = GetVerticalPageStep(false); break;
    case 142: code = -989, amount = -GetHorizontalLineStep(true); break;
    case 143: code = -989, amount = GetHorizontalLineStep(false); break;
    case 144: code = -988, amount = -GetVerticalLineStep(true); break;
    case 145: code = -988, amount = GetVerticalLineStep(false); break;
    default: return false;
    }
    // The result is ignored, so a navigation key counts as handled even when the position is
    // already at its limit.
    superview->HandleMessage(this, code, amount);
    return true;
}

int32_t Scroller::GetVerticalLineStep(bool) { return 20; }
int32_t Scroller::GetHorizontalLineStep(bool) { return 20; }
int32_t Scroller::GetHorizontalPageStep(bool) { return width - 10; }
// Ten units of the old page stay in view: a height of 300 steps by 290.
int32_t Scroller::GetVerticalPageStep(bool) { return height - 10; }

void Scroller::ScrollToH(int32_t h, bool notify, bool arg) { ScrollTo(h, scrollY, notify, arg); }
void Scroller::ScrollToV(int32_t v, bool notify, bool arg) { ScrollTo(scrollX, v, notify, arg); }

// The upper limit is the whole image size, not the last full page. For an image 1000 high with 300
// shown, 1000 is accepted here, and ScrollingView::Layout later pulls it back to 700. Layout
// itself calls with notify off, so it doesn't trigger another layout.
void Scroller::ScrollTo(int32_t h, int32_t v, bool notify, bool arg) {
    scrollX = std::clamp(h, 0, std::max(0, imageWidth));
    scrollY = std::clamp(v, 0, std::max(0, imageHeight));
    FollowPosition();
    if (notify && superview) superview->HandleMessage(this, -983, arg);
}

void Scroller::SetWidthFollowsFrame(bool flag) {
    if (widthFollowsFrame == uint8_t(flag)) return;
    widthFollowsFrame = flag;
    if (superview) superview->HandleMessage(this, -983, false);
}

void Scroller::SetHeightFollowsFrame(bool flag) {
    if (heightFollowsFrame == uint8_t(flag)) return;
    heightFollowsFrame = flag;
    if (superview) superview->HandleMessage(this, -983, false);
}

// Passes -1 for a height that follows the frame, because a plain number together with remember
// would clear heightFollowsFrame.
void Scroller::SetImageWidth(int32_t w, bool remember, bool notify) {
    SetImageSize(w, heightFollowsFrame ? -1 : imageHeight, remember, notify);
}

void Scroller::SetImageHeight(int32_t h, bool remember, bool notify) {
    SetImageSize(widthFollowsFrame ? -1 : imageWidth, h, remember, notify);
}

void Scroller::SetImageSize(int32_t w, int32_t h, bool remember, bool notify) {
    if (w == imageWidth && h == imageHeight) return;
    if (remember) {
        widthFollowsFrame = w == -1;
        heightFollowsFrame = h == -1;
    }
    // A follow flag overrides the size passed in, even when remember is off.
    if (widthFollowsFrame) w = width;
    if (heightFollowsFrame) h = height;
    // A size of -1 without a follow flag to give it meaning is no size.
    w = std::max(0, w), h = std::max(0, h);
    // Compared again now that -1 has become a real size. This also ends a recursion: Layout calls
    // SetSize, which comes here and may send -983, which runs Layout again. The second pass finds
    // the size already stored and stops, so the fields must be set before the message goes out.
    if (w == imageWidth && h == imageHeight) return;
    imageWidth = w;
    imageHeight = h;
    if (remember && superview) superview->HandleMessage(this, -983, notify);
}

void Scroller::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // Must come first, since a following image dimension is taken from the new width and height.
    View::SetSize(newWidth, newHeight, redraw);
    SetImageSize(widthFollowsFrame ? -1 : imageWidth, heightFollowsFrame ? -1 : imageHeight, true, false);
}

// Neither clamps nor draws. ScrollingView::ScrollBy limits the amounts beforehand and its callees
// redraw.
void Scroller::OffsetScrollPosition(int32_t dh, int32_t dv) {
    scrollX += dh;
    scrollY += dv;
    FollowPosition();
}

// Draws nothing into the port; ScrollingView::ScrollWithBuffer renders the panes afterwards.
void Scroller::ScrollAndUpdate(GraphicsPort*, int32_t dh, int32_t dv) {
    if (dh == 0 && dv == 0) return;
    scrollX += dh;
    scrollY += dv;
    UpdateWindowOrigin(superview && superview->HasScrollOffset());
}

// --- Points from outside move into the image ---

void Scroller::TrackMouseWithin(EventRecord* event, bool entered) {
    // The event is shifted in place and shifted back after the call, so the caller gets it with
    // its own coordinates.
    event->Offset(scrollX, scrollY);
    View::TrackMouseWithin(event, entered);
    event->Offset(-scrollX, -scrollY);
}

Pane* Scroller::HitTest(int32_t h, int32_t v) {
    // The scroller's own frame is tested where it stands; its subviews lie
    // in the image.
    if (!visible || hiddenByAncestor || !ContainsLocalPoint(h, v)) return nullptr;
    Pane* hit = View::HitTest(h + scrollX, v + scrollY);
    // A point inside the frame that hits no subview belongs to the scroller itself.
    return hit ? hit : this;
}

Pane* Scroller::HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions) {
    if (!ContainsLocalPoint(h, v)) return nullptr;
    return View::HitTestDrop(h + scrollX, v + scrollY, dragDescription, actions);
}

Pane* Scroller::FindTarget(int32_t h, int32_t v, bool forFocus) {
    return View::FindTarget(h + scrollX, v + scrollY, forFocus);
}

bool Scroller::DispatchMouseEvent(EventRecord* event) {
    event->Offset(scrollX, scrollY);
    bool handled = View::DispatchMouseEvent(event);
    event->Offset(-scrollX, -scrollY);
    return handled;
}

void Scroller::DispatchAuxiliaryEvent(EventRecord* event) {
    event->Offset(scrollX, scrollY);
    View::DispatchAuxiliaryEvent(event);
    event->Offset(-scrollX, -scrollY);
}

void Scroller::DispatchDragMoved(EventRecord* event) {
    event->Offset(scrollX, scrollY);
    View::DispatchDragMoved(event);
    event->Offset(-scrollX, -scrollY);
}

void Scroller::GetMouseLocation(int32_t* h, int32_t* v) {
    View::GetMouseLocation(h, v);
    *h += scrollX;
    *v += scrollY;
}

void Scroller::PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, int32_t option) {
    // The opposite direction to the mouse methods: an image point becomes a view point, so with
    // scrollY 100 a v of 150 turns into 50.
    Pane::PopUpMenu(file, menuId, h - scrollX, v - scrollY, option);
}

void Scroller::ScrollContents(int32_t dh, int32_t dv, RegionShape* updateRegion) {
    View::ScrollContents(dh, dv, updateRegion);
    updateRegion->MoveTo(updateRegion->x + scrollX, updateRegion->y + scrollY);
}

// Lets callers draw in image coordinates: with scrollY 100, image row 120 lands on row 20.
// RefreshRect uses View::PreparePort instead, because Render applies the same shift and it would
// otherwise count twice.
GraphicsPort* Scroller::PreparePort() {
    GraphicsPort* port = View::PreparePort();
    if (port) port->OffsetOrigin(-scrollX, -scrollY);
    return port;
}

// --- Drawing ---

void Scroller::Render(GraphicsPort* port) {
    if (hiddenByAncestor || !visible) return;
    RectShape frame(0, 0, width, height);
    if (!port->IsRectShapeVisible(frame)) return;
    int16_t index = appearanceIndex == -2 ? port->GetAppearanceIndex() : appearanceIndex;
    port->SaveClip(false);
    // Clip before shifting the origin, since the frame is in the scroller's own coordinates, not
    // the image's.
    port->SetClipRectShape(frame, true);
    port->OffsetOrigin(-scrollX, -scrollY);
    port->SetAppearance(index);
    DrawContent(port);
    for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) {
        if (!pane->IsVisible()) continue;
        port->OffsetOrigin(pane->locationH, pane->locationV);
        // Set again for each subview, as the one before may have left another appearance in the
        // port.
        port->SetAppearance(index);
        pane->Render(port);
        port->RestoreOrigin();
    }
    port->RestoreOrigin();
    port->SetAppearance(index);
    port->RestoreClip();
}

// The whole scroller: the image area it shows.
void Scroller::Refresh(bool drawNow) { RefreshRect(scrollX, scrollY, width, height, drawNow); }

void Scroller::RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) {
    if (!superview) return;
    // Image coordinates to window coordinates, cut to the scroller's frame.
    RectShape rect(h - scrollX + x, v - scrollY + y, w, ht);
    int32_t left = std::max(rect.x, x), top = std::max(rect.y, y);
    int32_t right = std::min(rect.x + rect.width, x + width), bottom = std::min(rect.y + rect.height, y + height);
    if (right <= left || bottom <= top) return;
    rect = RectShape(left, top, right - left, bottom - top);
    win32::HWND hwnd = GetHwnd();
    if (!hwnd) return;
    if (drawNow) {
        RegionShape region;
        GetVisibleRegion(&region);
        region.IntersectRect(rect);
        if (region.IsEmptyBox()) return;
        if (GraphicsPort* port = View::PreparePort()) {
            port->SaveClip(false);
            port->SetClipRegion(region.GetRegion(), false);
            port->BeginBuffering(this);
            Render(port);
            port->FlushBuffer(false);
            port->RestoreClip();
            ReleasePort();
        } else {
            // Without a port the rectangle is only invalidated, so drawNow stays true below only
            // when it has just been rendered.
            drawNow = false;
        }
    }
    InvalidateNativeWindowRect(hwnd, &rect, drawNow);
}

// --- Copies ---

Pane* Scroller::Clone(View* newSuperview, GraphicsPort* port) {
    Scroller* copy = new Scroller(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void Scroller::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    View::CopyFrom(newSuperview, source, port);
    // The cast is unchecked, so the source must be a Scroller.
    auto* from = static_cast<Scroller*>(source);
    widthFollowsFrame = from->widthFollowsFrame;
    heightFollowsFrame = from->heightFollowsFrame;
    scrollX = from->scrollX;
    scrollY = from->scrollY;
    // Assigned directly rather than through SetImageSize, so copying sends the new superview no
    // layout message.
    imageWidth = from->imageWidth;
    imageHeight = from->imageHeight;
    FollowPosition();
}
