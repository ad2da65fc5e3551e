// Scroller: the view a scrolling view shows part of. Its content (the
// image) may be larger than the scroller; the scroll position is the image
// point shown at the scroller's top-left corner, kept in the pane's scroll
// offset (scrollX, scrollY) so that the ports and the window origins of its
// subviews follow it. Every point that comes in from outside (mouse events,
// hit tests, drags) is moved into image coordinates by adding the position.
#pragma once

#include "framework/views/View.h"

class KeyEvent;

class Scroller : public View {
public:
    explicit Scroller(View* superview = nullptr, const Shape* frame = nullptr);

    // Sends the superview the scroll message of a navigation key (Home,
    // End, Page Up and Down, the arrows); false for other keys or without a
    // superview.
    virtual bool HandleScrollKey(KeyEvent* event);
    // The steps of one line and one page; backwards is set for the up or
    // left direction (a subclass may step differently each way).
    virtual int32_t GetVerticalLineStep(bool backwards = false);
    virtual int32_t GetHorizontalLineStep(bool backwards = false);
    virtual int32_t GetHorizontalPageStep(bool backwards = false);
    virtual int32_t GetVerticalPageStep(bool backwards = false);
    virtual void ScrollToH(int32_t h, bool notify, bool arg);
    virtual void ScrollToV(int32_t v, bool notify, bool arg);
    // Clamps the position to 0 .. the image size, stores it and moves the
    // subviews' window origins; with notify the superview lays out (arg).
    virtual void ScrollTo(int32_t h, int32_t v, bool notify, bool arg);
    virtual void SetWidthFollowsFrame(bool flag);
    virtual void SetHeightFollowsFrame(bool flag);
    virtual void SetImageHeight(int32_t h, bool remember, bool notify);
    virtual void SetImageWidth(int32_t w, bool remember, bool notify);
    // -1 for a dimension that takes the scroller's own; with remember that
    // choice is kept (the follow flags) and the superview is told (-983).
    virtual void SetImageSize(int32_t w, int32_t h, bool remember, bool notify);
    // Subclasses may change a scroll amount (to whole lines, say).
    virtual int32_t AdjustVerticalScroll(int32_t dv) { return dv; }
    virtual int32_t AdjustHorizontalScroll(int32_t dh) { return dh; }
    virtual void ScrollAndUpdate(GraphicsPort* port, int32_t dh, int32_t dv);
    virtual void OffsetScrollPosition(int32_t dh, int32_t dv);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void Refresh(bool drawNow) override;
    void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) override;
    void TrackMouseWithin(EventRecord* event, bool entered) override;
    Pane* HitTest(int32_t h, int32_t v) override;
    Pane* HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions) override;
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override;
    void Render(GraphicsPort* port) override;
    bool DispatchMouseEvent(EventRecord* event) override;
    void DispatchAuxiliaryEvent(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;
    void DispatchDragMoved(EventRecord* event) override;
    GraphicsPort* PreparePort() override;
    void ScrollContents(int32_t dh, int32_t dv, RegionShape* updateRegion) override;
    void GetMouseLocation(int32_t* h, int32_t* v) override;
    bool HasScrollOffset() override { return true; }

    // The pane's pop-up menu at a point of the image.
    void PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, int32_t option);
    int32_t GetImageWidth() const { return imageWidth; }
    int32_t GetImageHeight() const { return imageHeight; }

    int32_t imageWidth = 0, imageHeight = 0;
    uint8_t widthFollowsFrame = 0, heightFollowsFrame = 0;

private:
    // Moves to its own location so that the subviews' window origins take
    // the new position.
    void FollowPosition();
};
