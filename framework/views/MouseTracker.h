// MouseTracker: follows the mouse from a press until the button is released.
// Feedback is drawn straight on the screen through a port on the desktop,
// clipped to the chosen area and offset so that subclasses draw in the
// target pane's coordinates. While it runs the tracker scrolls its scroll
// pane when the mouse leaves it, watches the chosen modifier keys, finds the
// pane under the mouse in any framework window and reports each move and the
// release to its subclass. The loop does nothing while the mouse stands
// still and no watched key changes.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/win32/Types.h"

class DropTarget;
class GraphicsPort;
class Pane;
class Scroller;

// Finds the pane under a point of a native window (local coordinates).
class NativeWindowBinding : public RootObject {
public:
    // The hit test of the window view registered for hwnd; none without one.
    virtual Pane* FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v);
    virtual Pane* FindDropPaneAt(win32::HWND hwnd, int32_t h, int32_t v, DropTarget* dragDescription,
                                 int32_t actions);
};

// Where feedback may be drawn.
enum : int32_t {
    kClipTargetPane = 0,
    kClipWindowView = 1,
    kClipMainClient = 2,
    kClipScreen = 3,
};

// -32000 marks a coordinate that holds no value yet.
constexpr int32_t kNoCoordinate = -32000;

class MouseTracker : public RootObject {
public:
    MouseTracker(Pane* targetPane, const EventRecord& event);
    ~MouseTracker() override;

    virtual void Begin(GraphicsPort* port) = 0;
    virtual void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) = 0;
    virtual void Finish(GraphicsPort* port, Pane* paneUnderMouse) = 0;
    virtual void DrawFeedback(GraphicsPort* port, bool erase) = 0;
    // Scrolls the scroll pane with the feedback taken away meanwhile.
    virtual void AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv);
    virtual Pane* FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v);

    void SetScrollPane(Scroller* pane, bool noHorizontal, bool noVertical);
    void SetClipArea(int32_t code) { clipArea_ = code; }
    int32_t GetClipArea() const { return clipArea_; }
    void SetWatchedModifiers(bool ctrl, bool alt, bool shift);
    // Deletes the previous locator.
    void SetPaneLocator(NativeWindowBinding* locator);
    NativeWindowBinding* GetPaneLocator() const { return paneLocator_; }
    // Shown at once while tracking runs.
    void SetTrackingCursor(int32_t id);
    int32_t GetCursorToRestore() const { return cursorToRestore_; }

    // Current less start screen point.
    void GetTravel(int32_t* dh, int32_t* dv) const;
    // Spaces: 1 window origin, 2 frame location, 3 screen location, any
    // other pane coordinates.
    void GetStartPoint(int32_t* h, int32_t* v, int32_t space);
    void GetCurrentPoint(int32_t* h, int32_t* v, int32_t space);
    Pane* GetPaneUnderMouse(int32_t* h, int32_t* v) const;
    Pane* GetTargetAndStart(int32_t* h, int32_t* v) const;
    bool IsTracking() const { return tracking_ != 0; }

    // Runs until the button is released; the caller deletes the tracker.
    void Track();

protected:
    void FindPaneUnderMouse();
    // The current mouse point on the screen.
    void GetScreenPoint(int32_t* h, int32_t* v) const {
        *h = currentH_;
        *v = currentV_;
    }
    Pane* GetTargetPane() const { return targetPane_; }

private:
    // The distance to scroll on one axis for a point outside [low, high).
    int32_t ScrollDistance(int32_t point, int32_t low, int32_t length, bool horizontal);
    void GetPaneOrigin(Pane* pane, int32_t* h, int32_t* v, int32_t space);

    NativeWindowBinding* paneLocator_ = nullptr;
    EventRecord startEvent_;
    Pane* targetPane_;
    Pane* paneUnderMouse_ = nullptr;
    Scroller* scrollPane_ = nullptr;
    uint8_t noHorizontalScroll_ = 0, noVerticalScroll_ = 0;
    int32_t startH_, startV_;
    int32_t offsetH_ = kNoCoordinate, offsetV_ = kNoCoordinate;
    int32_t startScreenH_ = kNoCoordinate, startScreenV_ = kNoCoordinate;
    int32_t currentH_ = kNoCoordinate, currentV_ = kNoCoordinate;
    int32_t trackingCursor_, cursorToRestore_;
    int32_t clipArea_ = kClipTargetPane;
    uint8_t tracking_ = 0;
    uint8_t watchCtrl_ = 0, watchAlt_ = 0, watchShift_ = 0;
    // The scroll rectangle on the screen, while tracking.
    int32_t scrollLeft_ = 0, scrollTop_ = 0, scrollWidth_ = 0, scrollHeight_ = 0;
};
