// TableView: a scrolling view that frames its content with attached panes:
// a header strip on each side whose scrolling is tied to the content
// (column headers above and below follow horizontal scrolling, row headers
// left and right follow vertical scrolling), four corners where the strips
// meet, three small boxes beside the scroll bars and two split boxes.
//
// The view can be split into two halves (side by side, or one above the
// other) that show the same content with a splitter bar between them. A
// split view holds no content of its own: its halves are table views owned
// by it (their owner), and the content, bars, boxes and attached panes
// pass to the first half on a split and back to the view on an unsplit.
#pragma once

#include "framework/views/scrolling/ScrollingView.h"

class SplitBox;
class SplitterBar;

class TableView : public ScrollingView {
public:
    // The places of the attached panes, in the order the view keeps them.
    enum Place : int32_t {
        kTopStrip,
        kLeftStrip,
        kTopLeftCorner,
        kBottomStrip,
        kRightStrip,
        kBottomRightCorner,
        kTopRightCorner,
        kBottomLeftCorner,
        kHorizontalBarBox,
        kVerticalBarBox,
        kBarCornerBox,
        kPlaceCount
    };
    // The corners' modes, by corner.
    enum Corner : int32_t { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

    TableView(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox, bool horizontalSplitBox,
              const Shape* frame = nullptr);
    ~TableView() override;

    virtual void SetHorizontalSplitBox(bool show, bool relayout);
    virtual void SetVerticalSplitBox(bool show, bool relayout);
    virtual void SetTopStrip(Pane* pane, bool relayout) { SetAttached(kTopStrip, pane, relayout); }
    virtual void SetLeftStrip(Pane* pane, bool relayout) { SetAttached(kLeftStrip, pane, relayout); }
    virtual void SetBottomStrip(Pane* pane, bool relayout) { SetAttached(kBottomStrip, pane, relayout); }
    virtual void SetTopLeftCorner(Pane* pane, bool relayout) { SetAttached(kTopLeftCorner, pane, relayout); }
    virtual void SetRightStrip(Pane* pane, bool relayout) { SetAttached(kRightStrip, pane, relayout); }
    virtual void SetBottomRightCorner(Pane* pane, bool relayout) { SetAttached(kBottomRightCorner, pane, relayout); }
    virtual void SetTopRightCorner(Pane* pane, bool relayout) { SetAttached(kTopRightCorner, pane, relayout); }
    virtual void SetBottomLeftCorner(Pane* pane, bool relayout) { SetAttached(kBottomLeftCorner, pane, relayout); }
    virtual void SetHorizontalBarBox(Pane* pane, bool relayout) { SetAttached(kHorizontalBarBox, pane, relayout); }
    virtual void SetVerticalBarBox(Pane* pane, bool relayout) { SetAttached(kVerticalBarBox, pane, relayout); }
    virtual void SetBarCornerBox(Pane* pane, bool relayout) { SetAttached(kBarCornerBox, pane, relayout); }
    virtual void ShowTopStrip(bool flag, bool relayout) { ShowAttached(kTopStrip, flag, relayout); }
    virtual void ShowLeftStrip(bool flag, bool relayout) { ShowAttached(kLeftStrip, flag, relayout); }
    virtual void ShowTopLeftCorner(bool flag, bool relayout) { ShowAttached(kTopLeftCorner, flag, relayout); }
    virtual void ShowBottomStrip(bool flag, bool relayout) { ShowAttached(kBottomStrip, flag, relayout); }
    virtual void ShowRightStrip(bool flag, bool relayout) { ShowAttached(kRightStrip, flag, relayout); }
    virtual void ShowBottomRightCorner(bool flag, bool relayout) { ShowAttached(kBottomRightCorner, flag, relayout); }
    virtual void ShowTopRightCorner(bool flag, bool relayout) { ShowAttached(kTopRightCorner, flag, relayout); }
    virtual void ShowBottomLeftCorner(bool flag, bool relayout) { ShowAttached(kBottomLeftCorner, flag, relayout); }
    virtual void ShowHorizontalBarBox(bool flag, bool relayout) { ShowAttached(kHorizontalBarBox, flag, relayout); }
    virtual void ShowVerticalBarBox(bool flag, bool relayout) { ShowAttached(kVerticalBarBox, flag, relayout); }
    virtual void ShowBarCornerBox(bool flag, bool relayout) { ShowAttached(kBarCornerBox, flag, relayout); }
    // Splits at a position along the axis (1 one half above the other, 0
    // side by side); false when it cannot.
    virtual bool Split(int32_t orientation, int32_t position);
    virtual void MakeSplitHalves(int32_t orientation);
    // Removes the split, dropping the first half or the second.
    virtual void Unsplit(bool dropFirst);
    virtual int32_t GetMinimumHalfSize() { return 16; }
    virtual void MoveSplitter(int32_t delta);
    virtual void SetSplitMinimum(int32_t h, int32_t v);

    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;
    void SetHorizontalScrollBar(bool show, bool relayout) override;
    void SetVerticalScrollBar(bool show, bool relayout) override;
    Scroller* GetScrolledPane(bool ask = false) override;
    void Layout(bool redraw) override;
    void ScrollContentInPort(GraphicsPort* port, int32_t dh, int32_t dv) override;
    void OffsetScrolledPane(int32_t dh, int32_t dv) override;
    void Close() override;

    // The attached pane of a place; whether it is there and shown; taking
    // it away without destroying it.
    Pane* GetAttached(int32_t place) const { return attached[place]; }
    bool IsAttachedShown(int32_t place) const { return attached[place] && attached[place]->visible; }
    Pane* DetachAttached(int32_t place);
    void SetCornerMode(int32_t corner, int32_t mode);
    int32_t GetCornerMode(int32_t corner) const { return cornerModes[corner]; }
    bool IsSplit() const { return firstHalf != nullptr; }
    // The drag of the splitter by a distance: it goes when a half would
    // come closer than the minimum half size to an end.
    void DragSplitter(int32_t difference);
    // Position tests of a split half against the root table view.
    TableView* GetRoot();
    bool IsAtLeftEdge();
    bool IsAtTopEdge();
    bool IsAtRightEdge();
    bool IsAtBottomEdge();

    TableView* owner = nullptr;
    TableView* firstHalf = nullptr;
    TableView* secondHalf = nullptr;
    SplitterBar* splitter = nullptr;
    SplitBox* horizontalSplitBox = nullptr;
    SplitBox* verticalSplitBox = nullptr;
    Pane* attached[kPlaceCount] = {};
    int32_t splitMinimumH = -1, splitMinimumV = -1;
    uint8_t splitOrientation = 0;
    uint8_t horizontalSplitBoxWanted = 0, verticalSplitBoxWanted = 0;
    uint8_t cornerModes[4] = {5, 5, 5, 5};

protected:
    void SetAttached(int32_t place, Pane* pane, bool relayout);
    void ShowAttached(int32_t place, bool flag, bool relayout);
    void TrackSplitter(EventRecord* event);
    void TrackSplitBox(SplitBox* box, EventRecord* event);

private:
    void LayoutSplit();
    void LayoutCorners(int32_t t, int32_t l, int32_t b, int32_t r);
    void LayoutStrips(int32_t t, int32_t l, int32_t b, int32_t r, int32_t vb, int32_t hb);
    // Hands the content, bars, boxes, attached panes and settings of one
    // table view to another (the source's fields are cleared).
    static void HandOver(TableView* from, TableView* to);
    SplitBox* ShowSplitBox(SplitBox* box, bool show, bool vertical, ScrollBar* bar, uint8_t* wanted);
};
