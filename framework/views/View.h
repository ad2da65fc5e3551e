// View: a pane that holds panes. Its subview list is the drawing order
// (first to last), the stacking order (a later subview lies above an
// earlier one) and, backwards, the order events are offered in. Every
// routing operation descends with the point converted into the subview's
// coordinates (less its location), in a fresh copy.
//
// The framework's window-view list lives here too: it maps a native window
// handle back to its WindowView.
#pragma once

#include "framework/views/Pane.h"

#include <vector>

class LinkedList;
class View;

// A window's pane tree laid flat for routing a point the way
// View::FindTarget without focus does: the frame of every shown pane in the
// root's coordinates, cut by the frames of the views it lies in, in the
// order the tree offers a point (later subviews before earlier ones, a
// view's subviews before the view), so that the first frame holding the
// point names the pane. A pane with a hit area of its own is asked, with
// its whole subtree, when the point lies within the views around it. It is
// made again when Pane::treeGeneration has moved or a view's scroll offset
// is no longer the one it was made with (scrolling views keep theirs in
// fields of their own).
class PaneHitCopy {
public:
    // The root itself when no subview takes the point; the root's own
    // shown state is the caller's.
    Pane* FindTarget(View* root, int32_t h, int32_t v);
    // Forgets the tree: the next question makes the copy again.
    void Clear();

    // Left and top included, right and bottom excluded.
    struct Box {
        int32_t left, top, right, bottom;
    };
    struct Entry {
        Pane* pane;
        // Where the superview's (0, 0) lies, for a pane that is asked.
        int32_t originH, originV;
        bool asked;
    };
    struct Offset {
        View* view;
        int32_t scrollX, scrollY;
    };
    // Kept apart from the entries so that the search reads only boxes.
    std::vector<Box> boxes;
    std::vector<Entry> entries;
    std::vector<Offset> offsets;

private:
    bool IsStale(View* root) const;
    void Make(View* root);

    View* madeFor = nullptr;
    uint64_t generation = 0;
};

class View : public Pane {
public:
    explicit View(View* superview = nullptr, const Shape* frame = nullptr);
    ~View() override;

    // Panes call these from their constructor, destructor and SetSuperview.
    virtual void AddSubview(Pane* pane);
    virtual void RemoveSubview(Pane* pane);

    void UpdateWindowOrigin(bool parentScrolls) override;
    bool IsContainer() override { return true; }
    Pane* HitTest(int32_t h, int32_t v) override;
    Pane* HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions) override;
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override;
    void Close() override;
    void PropagateWindowTargetChanged(bool flag) override;
    void Render(GraphicsPort* port) override;
    void PropagateIdle(bool flag) override;
    bool DispatchMouseEvent(EventRecord* event) override;
    void DispatchAuxiliaryEvent(EventRecord* event) override;
    void SetHiddenByAncestor(bool flag) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    // The pane's part, then a clone of each of the source's subviews, in
    // order, under this view.
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;

    bool HasSubviews();
    int32_t CountSubviews();
    // The n-th subview from 1, or null.
    Pane* GetSubview(int32_t n);
    static bool IsAncestorOf(View* view, Pane* pane, bool directOnly);
    // Takes from the region (window coordinates) the frames of the shown
    // subviews of view that come after pane.
    static void SubtractCoveringSiblings(View* view, Pane* pane, RegionShape* region);
    // Adds the shown subviews to the copy, this view's (0, 0) lying at
    // (originH, originV) in the copy's coordinates and clip being the part
    // of those coordinates the views around it let through.
    void AppendHitEntries(PaneHitCopy* copy, int32_t originH, int32_t originV, const PaneHitCopy::Box& clip);

protected:
    LinkedList* subviews;
};

// -1 when a lies higher (or, level, further left), 1 when lower, 0 equal.
int32_t ComparePanesByLocation(Pane* a, Pane* b);

class WindowView;
void RegisterWindowView(WindowView* view);
void UnregisterWindowView(WindowView* view);
// The view registered for the native window, or null.
WindowView* FindViewOfWindow(win32::HWND window);
