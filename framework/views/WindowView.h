// WindowView: the top of every superview chain, one toolbox window with its
// native window seen as a View in the window's client coordinates. It makes
// (or wraps) the window, owns the window's DevicePort and its FocusGroup,
// routes mouse events and mouse-overs into its panes, hands focus messages
// to the group, and lets its message target or owner answer the rest. The
// window's reference constant holds the view.
#pragma once

#include "framework/views/View.h"

class DevicePort;

// What a window view's owner answers.
class WindowOwner {
public:
    virtual ~WindowOwner() = default;
    virtual void AttachWindow(WindowView* view) = 0;
    virtual void DetachWindow(WindowView* view) = 0;
    virtual bool HandleWindowMessage(Pane* sender, int32_t code, intptr_t argument) = 0;
    virtual Command* FindWindowCommand(int32_t id) = 0;
};

class WindowView : public View {
public:
    // Wraps an existing toolbox window: never moved, sized or disposed here.
    explicit WindowView(GrafPort* window, Pane* target = nullptr);
    // Makes a window of the type (1 to 8); it starts hidden at (-500, -500).
    WindowView(WindowOwner* owner, int16_t type, bool grow, bool zoom, bool closeBox);
    WindowView(Pane* target, int16_t type, bool grow, bool zoom, bool closeBox);
    ~WindowView() override;

    virtual void Zoom();
    virtual bool IsFramedWindow() { return true; }
    // Every mouse move over the window.
    virtual void TrackMouseOver(EventRecord* event);
    // Without focus, answered from the flat copy of the pane tree (the walk
    // through the subviews answers the same, and debug builds check that it
    // does); with focus, by the walk.
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override;
    virtual void SetFocusGroup(FocusGroup* group);

    int32_t MoveTo(int32_t h, int32_t v, bool redraw) override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void UpdateWindowOrigin(bool parentScrolls) override;
    void DrawContent(GraphicsPort*) override {}
    void RefreshRect(int32_t, int32_t, int32_t, int32_t, bool) override {}
    void SetTitle(StringObject* newTitle) override;
    void SetVisible(bool flag) override;
    bool IsActive() override;
    int32_t HandleKeyDown(void* keyEvent) override;
    // A key release goes to the focus group's target.
    void KeyReleased(void* keyEvent) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    WindowView* GetWindowView() override { return this; }
    void SetFocusMember(bool flag) override;
    FocusGroup* GetFocusGroup() override { return focusGroup; }
    void Close() override;
    void PropagateIdle(bool flag) override;
    bool DispatchMouseEvent(EventRecord* event) override;
    void DispatchAuxiliaryEvent(EventRecord* event) override;
    Command* FindCommand(int32_t id) override;
    GraphicsPort* PreparePort() override;
    GrafPort* GetWindow() override { return window; }
    win32::HWND GetHwnd() override { return hwnd; }
    void ReleasePort() override;
    bool IsWindowView() override { return true; }

    void SetOwner(WindowOwner* newOwner);
    bool IsResizable() const { return resizable; }
    bool HasTitleBar() const { return hasTitleBar; }
    bool IsZoomed() const { return zoomed; }
    int16_t GetWindowTypeCode() const { return windowTypeCode; }
    int16_t GetProcID() const { return procID; }
    void GetFrameInsets(int16_t* left, int16_t* top, int16_t* right, int16_t* bottom);
    Pane* GetPaneUnderMouse() const { return paneUnderMouse; }
    // The limits that keep at least 10 pixels of the window on the screen.
    void GetDragLimits(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

    WindowOwner* windowOwner = nullptr;
    Pane* messageTarget = nullptr;
    DevicePort* port = nullptr;
    int16_t portUseCount = 0;
    uint8_t hasCloseBox = 0, resizable = 0, hasZoomBox = 0, hasTitleBar = 0, zoomed = 0;
    uint8_t focusClickCheck = 1;
    uint8_t wrapsExistingWindow = 0;
    GrafPort* window = nullptr;
    win32::HWND hwnd = nullptr;
    int16_t windowTypeCode = 0;
    int16_t procID = 0;
    int16_t savedTop = 0, savedLeft = 0, savedBottom = 0, savedRight = 0;
    int16_t insetLeft = 0, insetRight = 0, insetTop = 0, insetBottom = 0;
    Pane* paneUnderMouse = nullptr;
    int32_t lastMouseH = 0, lastMouseV = 0;
    FocusGroup* focusGroup = nullptr;
    PaneHitCopy hitCopy;

private:
    void CreateWindow(int16_t type, bool grow, bool zoom, bool closeBox);
    void ReleaseFocusGroup();
};

// Drags the view's window by its outline from a press in its drag area
// (the toolbox's drag on the window manager's port); the window moves by
// the distance the button was released at, unless released outside.
void DragWindowView(WindowView* view);
// Validates (or invalidates, without erasing) a client rectangle of a
// native window; null for the whole client area.
void InvalidateNativeWindowRect(win32::HWND hwnd, const Shape* rect, bool validate);
void InvalidateNativeWindowRegion(win32::HWND hwnd, RegionShape* region, bool validate);
