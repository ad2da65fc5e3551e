/*
 * Implements the pane that holds other panes. A view keeps its subviews in a list ordered from
 * back to front: drawing walks it from first to last, while point routing walks it from last to
 * first, so the pane seen on top is asked first. Each step down the tree moves the point or the
 * port by the subview's location. PaneHitCopy flattens that walk into boxes in the root's
 * coordinates and is made again when the tree generation, the root or a recorded scroll offset
 * differs. The rest keeps the list of window views and the globals shared by the views.
 */
#include "framework/views/View.h"

#include "framework/foundation/LinkedList.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/ViewsGlobals.h"
#include "framework/views/WindowView.h"

#include <algorithm>
#include <limits>

namespace {

Pane* PaneOf(const LinkedList::Cell* cell) { return reinterpret_cast<Pane*>(cell->item); }

} // namespace

View::View(View* superview, const Shape* frame) : Pane(nullptr, frame), subviews(new LinkedList(-1)) {
    // The pane part joins the superview only now that the list exists.
    if (superview) {
        superview->AddSubview(this);
        // AddSubview lists the pane but does not set its link upward, so both steps are needed
        // before the window origin can be worked out.
        this->superview = superview;
        if (!frame) {
            width = superview->width;
            height = superview->height;
        }
        UpdateWindowOrigin(superview->HasScrollOffset());
        if (superview->GetHwnd()) Refresh(false);
    }
}

View::~View() {
    // Each subview leaves the list as it is deleted.
    while (LinkedList::Cell* cell = subviews->FirstCell()) {
        Pane* pane = PaneOf(cell);
        delete pane;
        // A subview that did not take itself off the list while being deleted is removed here;
        // otherwise the loop would meet the same cell and delete the pane twice.
        if (subviews->FirstCell() == cell) subviews->RemoveAt(1, true);
    }
    delete subviews;
    // From here on RemoveSubview finds no list and leaves it alone, even while the base part is
    // still being destroyed.
    subviews = nullptr;
}

void View::AddSubview(Pane* pane) {
    // Positions count from 1, so a result above 0 means the pane is already listed. It then keeps
    // its place in the stacking order and is not raised to the top.
    if (subviews->IndexOf(&pane) > 0) return;
    subviews->AddLastValue(reinterpret_cast<intptr_t>(pane));
    NoteTreeChange();
}

void View::RemoveSubview(Pane* pane) {
    if (subviews) subviews->Remove(&pane, true);
    NoteTreeChange();
}

bool View::HasSubviews() { return subviews->GetCount() > 0; }
int32_t View::CountSubviews() { return subviews->GetCount(); }

// Counts from 1 at the back, and gives null where the list has no such cell.
Pane* View::GetSubview(int32_t n) {
    LinkedList::Cell* cell = subviews->CellAt(n);
    return cell ? PaneOf(cell) : nullptr;
}

// Climbs from the pane's superview, so a pane is not its own ancestor. With directOnly the climb
// ends after the immediate superview.
bool View::IsAncestorOf(View* view, Pane* pane, bool directOnly) {
    for (View* above = pane->superview; above; above = above->superview) {
        if (above == view) return true;
        if (directOnly) return false;
    }
    return false;
}

// Cuts from the region, in place, the frames of shown siblings that lie later in the list and so
// are drawn over the pane. The frames are taken at their window origins, so the region must be in
// window coordinates. A pane that is not in the list leaves the region unchanged.
void View::SubtractCoveringSiblings(View* view, Pane* pane, RegionShape* region) {
    LinkedList::Cell* cell = view->subviews->FirstCell();
    while (cell && PaneOf(cell) != pane) cell = cell->next;
    for (cell = cell ? cell->next : nullptr; cell; cell = cell->next) {
        Pane* sibling = PaneOf(cell);
        if (!sibling->IsVisible()) continue;
        region->SubtractRect(RectShape(sibling->x, sibling->y, sibling->width, sibling->height));
        if (region->IsEmptyBox()) return;
    }
}

void View::UpdateWindowOrigin(bool parentScrolls) {
    // This view's origin must be settled first, because the subviews work out theirs from it.
    Pane::UpdateWindowOrigin(parentScrolls);
    bool scrollsChildren = HasScrollOffset();
    for (LinkedList::Cell* cell = subviews->FirstCell(); cell; cell = cell->next)
        PaneOf(cell)->UpdateWindowOrigin(scrollsChildren);
}

// Subviews are not tested against their frames here; each one's own HitTest decides. A subview at
// (10, 20) gets the point (15, 50) as (5, 30). When none answers, the view tests itself as a plain
// pane.
Pane* View::HitTest(int32_t h, int32_t v) {
    if (!visible || hiddenByAncestor) return nullptr;
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        if (!pane->IsVisible()) continue;
        if (Pane* hit = pane->HitTest(h - pane->locationH, v - pane->locationV)) return hit;
    }
    return Pane::HitTest(h, v);
}

// A subview that declines the drag does not end the search: the siblings beneath it are asked
// next, and then this view.
Pane* View::HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions) {
    if (!visible || hiddenByAncestor) return nullptr;
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        if (!pane->IsVisible()) continue;
        if (Pane* hit = pane->HitTestDrop(h - pane->locationH, v - pane->locationV, dragDescription, actions))
            return hit;
    }
    return Pane::HitTestDrop(h, v, dragDescription, actions);
}

Pane* View::FindTarget(int32_t h, int32_t v, bool forFocus) {
    if (!visible || hiddenByAncestor) return nullptr;
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        // The point first: most siblings miss it, and the frame test needs no call.
        if (!pane->HitsPoint(h, v) || !pane->IsVisible()) continue;
        if (Pane* found = pane->FindTarget(h - pane->locationH, v - pane->locationV, forFocus)) return found;
    }
    // The point is not tested against this view, since the caller has done that. A disabled view
    // is still found for ordinary routing, but with forFocus it gives null and the caller goes on
    // to what lies beneath.
    return !forFocus || enabled ? this : nullptr;
}

// --- The flat copy for routing ---

namespace {

// Pins a 64-bit sum to the 32-bit range, so that 2147483647 + 10 stays 2147483647 instead of
// wrapping to a negative edge.
int32_t Clamped(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// Adds entries from the top down, a view's contents before the view itself, so the first box
// holding a point belongs to the frontmost pane. The origin is the zero point of this view's
// subview coordinates, and the clip is the part its ancestors leave open, both in the root's
// coordinates.
void View::AppendHitEntries(PaneHitCopy* copy, int32_t originH, int32_t originV, const PaneHitCopy::Box& clip) {
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        if (!pane->IsVisible()) continue;
        if (pane->ownHitArea) {
            // Its hit area may lie anywhere the views around it let through.
            copy->boxes.push_back(clip);
            // Keeps the origin of the superview's space, because HitsPoint expects superview
            // coordinates. The pane's subviews are not listed, as its own FindTarget looks after
            // them.
            copy->entries.push_back({pane, originH, originV, true});
            continue;
        }
        int64_t left = int64_t(originH) + pane->locationH, top = int64_t(originV) + pane->locationV;
        // With an origin of 100, a location of 20, a width of 50 and a clip ending at 150, the box
        // runs from 120 to 150 instead of 170.
        PaneHitCopy::Box box{std::max(clip.left, Clamped(left)), std::max(clip.top, Clamped(top)),
                             std::min(clip.right, Clamped(left + pane->width)),
                             std::min(clip.bottom, Clamped(top + pane->height))};
        // No point reaches the pane, nor anything within it.
        if (box.left >= box.right || box.top >= box.bottom) continue;
        if (pane->IsContainer()) {
            auto* view = static_cast<View*>(pane);
            // A view with a scroll offset routes its subviews in its image.
            int32_t scrollH = 0, scrollV = 0;
            if (view->HasScrollOffset()) {
                scrollH = view->scrollX;
                scrollV = view->scrollY;
                // Remembered for IsStale, since a changed scroll offset is not among the changes
                // the tree generation counts.
                copy->offsets.push_back({view, scrollH, scrollV});
            }
            // For a view whose left edge is 100 and whose scrollX is 30, a subview at location 40
            // lands at 110.
            view->AppendHitEntries(copy, Clamped(left - scrollH), Clamped(top - scrollV), box);
        }
        // Boxes and entries share their index, so the two must grow together.
        copy->boxes.push_back(box);
        copy->entries.push_back({pane, 0, 0, false});
    }
}

bool PaneHitCopy::IsStale(View* root) const {
    // The generation first: while it stands no pane listed has gone.
    if (root != madeFor || generation != Pane::treeGeneration) return true;
    for (const Offset& offset : offsets)
        if (offset.view->scrollX != offset.scrollX || offset.view->scrollY != offset.scrollY) return true;
    return false;
}

void PaneHitCopy::Make(View* root) {
    boxes.clear();
    entries.clear();
    offsets.clear();
    constexpr int32_t kLeast = std::numeric_limits<int32_t>::min(), kMost = std::numeric_limits<int32_t>::max();
    // The root's own frame is not tested: its caller decides.
    root->AppendHitEntries(this, 0, 0, {kLeast, kLeast, kMost, kMost});
    madeFor = root;
    generation = Pane::treeGeneration;
}

void PaneHitCopy::Clear() {
    boxes.clear();
    entries.clear();
    offsets.clear();
    // With no root recorded, the next search for a real root finds the copy stale and makes it
    // again.
    madeFor = nullptr;
}

Pane* PaneHitCopy::FindTarget(View* root, int32_t h, int32_t v) {
    if (IsStale(root)) Make(root);
    const Box* box = boxes.data();
    for (size_t n = 0, count = boxes.size(); n < count; ++n) {
        // Right and bottom edges lie outside: a box from 10 to 60 takes 10 and 59 but not 60.
        if (h < box[n].left || h >= box[n].right || v < box[n].top || v >= box[n].bottom) continue;
        const Entry& entry = entries[n];
        // The box already stands for the frame, the clipping and the shown state, so no call to
        // the pane is needed.
        if (!entry.asked) return entry.pane;
        Pane* pane = entry.pane;
        // First into superview coordinates for the hit test, then into the pane's own for
        // FindTarget. With a point at 130, an origin of 100 and a location of 20, these are 30 and
        // 10.
        int32_t localH = h - entry.originH, localV = v - entry.originV;
        if (!pane->HitsPoint(localH, localV) || !pane->IsVisible()) continue;
        if (Pane* found = pane->FindTarget(localH - pane->locationH, localV - pane->locationV, false)) return found;
    }
    return root;
}

bool View::DispatchMouseEvent(EventRecord* event) {
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        // Disabled panes are passed over, so the event can reach a sibling beneath them or this
        // view.
        if (!pane->IsEnabled() || !pane->IsVisible() || !pane->ContainsPoint(event->x, event->y)) continue;
        event->Offset(-pane->locationH, -pane->locationV);
        if (pane->DispatchMouseEvent(event)) return true;
        // The event is shifted in place, so it must be moved back before the next sibling is
        // tested. Once handled, it stays in the coordinates of the pane that took it.
        event->Offset(pane->locationH, pane->locationV);
    }
    return Pane::DispatchMouseEvent(event);
}

// The frontmost shown pane under the point gets the event, enabled or not, and nothing beneath it
// is asked. This view handles it when no subview contains the point.
void View::DispatchAuxiliaryEvent(EventRecord* event) {
    for (LinkedList::Cell* cell = subviews->LastCell(); cell; cell = cell->previous) {
        Pane* pane = PaneOf(cell);
        if (!pane->IsVisible() || !pane->ContainsPoint(event->x, event->y)) continue;
        event->Offset(-pane->locationH, -pane->locationV);
        pane->DispatchAuxiliaryEvent(event);
        return;
    }
    HandleAuxiliaryEvent(event);
}

void View::Render(GraphicsPort* port) {
    if (hiddenByAncestor || !visible) return;
    RectShape frame(0, 0, width, height);
    if (!port->IsRectShapeVisible(frame)) return;
    // An index of -2 means the view has no look of its own and takes the one the port carries at
    // this moment.
    int16_t index = appearanceIndex == -2 ? port->GetAppearanceIndex() : appearanceIndex;
    port->SaveClip(false);
    port->SetClipRectShape(frame, true);
    port->SetAppearance(index);
    DrawContent(port);
    for (LinkedList::Cell* cell = subviews->FirstCell(); cell; cell = cell->next) {
        Pane* pane = PaneOf(cell);
        if (!pane->IsVisible()) continue;
        port->OffsetOrigin(pane->locationH, pane->locationV);
        // Set again for each subview, because the one drawn before may have left its own look in
        // the port.
        port->SetAppearance(index);
        pane->Render(port);
        port->RestoreOrigin();
    }
    port->SetAppearance(index);
    port->RestoreClip();
}

// Hands the flag down the whole subtree, so IsVisible can answer from a pane's own fields without
// climbing the chain.
void View::SetHiddenByAncestor(bool flag) {
    hiddenByAncestor = flag;
    NoteTreeChange();
    for (LinkedList::Cell* cell = subviews->FirstCell(); cell; cell = cell->next)
        PaneOf(cell)->SetHiddenByAncestor(flag);
}

// A view that is not shown gets no idle time and keeps it from everything within it.
void View::PropagateIdle(bool flag) {
    if (!IsVisible()) return;
    Idle(flag);
    for (LinkedList::Cell* cell = subviews->FirstCell(); cell; cell = cell->next) PaneOf(cell)->PropagateIdle(flag);
}

void View::PropagateWindowTargetChanged(bool flag) {
    WindowTargetChanged(flag);
    for (LinkedList::Cell* cell = subviews->FirstCell(); cell; cell = cell->next)
        PaneOf(cell)->PropagateWindowTargetChanged(flag);
}

// Closes and deletes the subviews before the view's own closing steps run. The list itself stays,
// empty, until the destructor.
void View::Close() {
    while (LinkedList::Cell* cell = subviews->FirstCell()) {
        Pane* pane = PaneOf(cell);
        pane->Close();
        delete pane;
        if (subviews->FirstCell() == cell) subviews->RemoveAt(1, true);
    }
    Pane::Close();
}

// Orders by rows from the top, then from the left within a row: a pane at (50, 10) comes before
// one at (5, 20). Zero means the same corner, not the same pane.
int32_t ComparePanesByLocation(Pane* a, Pane* b) {
    if (a->locationV != b->locationV) return a->locationV < b->locationV ? -1 : 1;
    if (a->locationH != b->locationH) return a->locationH < b->locationH ? -1 : 1;
    return 0;
}

// --- The window-view list ---

void RegisterWindowView(WindowView* view) {
    ViewsGlobals& g = GetViewsGlobals();
    if (!g.windowViews) g.windowViews = new LinkedList(-1);
    if (g.windowViews->IndexOf(&view) > 0) return;
    g.windowViews->AddLastValue(reinterpret_cast<intptr_t>(view));
}

void UnregisterWindowView(WindowView* view) {
    if (LinkedList* list = GetViewsGlobals().windowViews) list->Remove(&view, true);
}

WindowView* FindViewOfWindow(win32::HWND window) {
    LinkedList* list = GetViewsGlobals().windowViews;
    // Without the test for null, a view that has no native window yet could match a null handle.
    if (!list || !window) return nullptr;
    for (LinkedList::Cell* cell = list->FirstCell(); cell; cell = cell->next) {
        auto* view = reinterpret_cast<WindowView*>(cell->item);
        if (view->GetHwnd() == window) return view;
    }
    return nullptr;
}

// --- The views' globals ---

ViewsGlobals& GetViewsGlobals() {
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static ViewsGlobals globals;
    return globals;
}

void ResetViewsGlobals() {
    ViewsGlobals& g = GetViewsGlobals();
    delete g.windowViews;
    delete g.tipManager;
    // Replaces the pointers just deleted, so later callers do not reach freed objects.
    g = ViewsGlobals{};
}

Pane* View::Clone(View* newSuperview, GraphicsPort* port) {
    // The constructor already puts the copy on top of the new superview. A derived class that does
    // not override Clone is copied as a plain View.
    View* copy = new View(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void View::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    if (!source || source == this) return;
    Pane::CopyFrom(newSuperview, source, port);
    if (!source->IsContainer()) return;
    // Clones are made from back to front, which keeps the stacking order of the source. Subviews
    // this view already has stay beneath them.
    View* from = static_cast<View*>(source);
    // The clones add themselves to this view as they are made.
    for (int32_t n = 1, count = from->CountSubviews(); n <= count; ++n)
        if (Pane* pane = from->GetSubview(n)) pane->Clone(this, port);
}
