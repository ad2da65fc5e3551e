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

class LinkedList;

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
