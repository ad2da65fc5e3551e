// Pane: a rectangle drawn in a framework window. It sits in a superview (a
// View) at a location in the superview's coordinates, knows its corner in
// the window's coordinates (its window origin), and answers the routing
// questions of its window: which pane is under a point, which takes a
// click, where keys go. Requests that need the window (its port, its native
// handle, its commands, its focus group) climb the superview chain to the
// WindowView at the top; a pane outside any window answers none.
//
// Coordinate spaces: pane (0, 0 its corner), superview (its location),
// window (its window origin, the WindowView's port), screen and frame.
// A pane is shown when its own visible flag is set and no view above it is
// hidden (hiddenByAncestor).
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Types.h"

class Command;
class DropTarget;
class EventRecord;
class FocusGroup;
class KeyBinding;
class GraphicsPort;
class PointShape;
class KeyBinding;
class RectShape;
class RegionShape;
class ResourceFile;
class Shape;
class StringObject;
class View;
class WindowView;
struct GrafPort;

// The focus messages panes send up their chain to the window's group, and
// the message of a pane being destroyed.
enum : int32_t {
    kMessageGetFocusGroup = -2000,
    kMessageMergeGroup = -1999,
    kMessageUseGroup = -1998,
    kMessageGroupUseCount = -1997,
    kMessageFocusMember = -1996,
    kMessageListenTargets = -1995,
    kMessageMakeDefaultTarget = -1994,
    kMessageGetDefaultTarget = -1993,
    kMessageRequestTarget = -1992,
    kMessageGetTarget = -1991,
    kMessageBecameTarget = -1990,
    kMessageResignedTarget = -1989,
    kMessagePaneDestroyed = -999,
};

class Pane : public RootObject {
public:
    // Counts every change to any pane tree that routing a point reads:
    // panes coming, going or changing superview, order, place, size, shown
    // state or hit area. Window views keep a flat copy of their tree for
    // routing and make it again when the count has moved; code that writes
    // those fields directly calls NoteTreeChange.
    static uint64_t treeGeneration;
    static void NoteTreeChange() { ++treeGeneration; }

    // With a superview the pane adds itself to it (on top) and takes its
    // window origin; a frame gives location and size, else the superview's
    // size at (0, 0).
    explicit Pane(View* superview = nullptr, const Shape* frame = nullptr);
    ~Pane() override;

    // --- Geometry ---
    virtual int32_t MoveTo(int32_t h, int32_t v, bool redraw);
    virtual void SetSize(int32_t newWidth, int32_t newHeight, bool redraw);
    // The window origin from the superview's, less its scroll offset when
    // parentScrolls.
    virtual void UpdateWindowOrigin(bool parentScrolls);
    virtual bool ContainsLocalPoint(int32_t h, int32_t v);
    // In superview coordinates.
    virtual bool ContainsPoint(int32_t h, int32_t v);
    // ContainsPoint, with the frame tested in place unless the class has a
    // hit area of its own.
    bool HitsPoint(int32_t h, int32_t v) {
        if (ownHitArea) return ContainsPoint(h, v);
        return h >= locationH && h < locationH + width && v >= locationV && v < locationV + height;
    }
    virtual int32_t GetClassCode() { return 0; }
    virtual bool IsContainer() { return false; }

    // --- Drawing ---
    virtual void DrawContent(GraphicsPort* port);
    virtual void Refresh(bool drawNow);
    virtual void RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow);
    virtual void InvalidatePane(Pane* pane);

    // --- Title ---
    virtual void SetTitleFromText(const char* text);
    virtual void SetTitle(StringObject* newTitle);
    virtual void SetTitleFromPascal(const uint8_t* text);
    virtual StringObject* GetTitle() { return title; }

    // --- Visibility and state ---
    virtual void SetVisible(bool flag);
    virtual bool IsVisible() { return visible && !hiddenByAncestor; }
    virtual void SetDrawsParentBackground(bool flag) { drawsParentBackground = flag; }
    virtual bool IsActive();

    // --- Events ---
    virtual bool HandleMouseDown(EventRecord*) { return false; }
    virtual bool HandleContextMouseDown(EventRecord*) { return false; }
    virtual void HandleAuxiliaryEvent(EventRecord*) {}
    // 1: not handled, pass it on.
    virtual int32_t HandleKeyDown(void* keyEvent);
    virtual bool ResignTarget(Pane* next);
    virtual bool BecomeTarget();
    virtual void TargetChanged(Pane*, Pane*) {}
    virtual void ListenForTargetChanges(bool flag);
    virtual bool CanResignTarget() { return true; }
    virtual bool CanBecomeTarget() { return visible && focusMember && !hiddenByAncestor; }
    virtual bool RequestTarget();
    // Forwarded up the chain; false at the top.
    virtual bool HandleMessage(Pane* sender, int32_t code, intptr_t argument);
    virtual void Idle(bool) {}
    virtual void WindowTargetChanged(bool) {}
    virtual void TrackMouseWithin(EventRecord* event, bool entered);
    virtual void MouseEntered(EventRecord* event);
    virtual void MouseMovedWithin(EventRecord*) {}
    virtual void MouseExited(EventRecord*) {}
    virtual int32_t GetCursorAt(EventRecord*) { return cursorId; }
    virtual int32_t GetCursor() { return cursorId; }
    virtual void SetCursor(int32_t id) { cursorId = id; }

    // --- Routing (points in pane coordinates) ---
    virtual Pane* HitTest(int32_t h, int32_t v);
    // The pane that takes the drag at the point: a shown pane whose drop
    // target allows some action, contains the point widened by its insets and
    // accepts a kind the drag offers.
    virtual Pane* HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions);
    virtual bool AcceptsDrop(DropTarget* dragDescription, int32_t actions, int32_t h, int32_t v);
    // A drag entering (phase 0), leaving (1) or moving within (2) the pane;
    // highlight and point in pane coordinates, and the pane may change the
    // highlight.
    virtual void TrackDrop(DropTarget*, int32_t, RectShape*, int32_t, int32_t, int32_t) {}
    virtual void ReceiveDrop(DropTarget*, int32_t, int32_t, int32_t) {}
    virtual Pane* FindTarget(int32_t h, int32_t v, bool forFocus);
    virtual bool TracksWhileButtonDown() { return false; }
    virtual void HandleDragMoved(EventRecord*) {}

    // --- The chain ---
    virtual WindowView* GetWindowView();
    virtual void SetFocusMember(bool flag);
    virtual FocusGroup* GetFocusGroup();
    virtual void MakeDefaultTarget();
    virtual Pane* GetDefaultTarget();
    virtual Pane* GetTarget();
    virtual void Close();
    virtual void SetEnabled(bool flag) { enabled = flag; }
    virtual bool IsEnabled() { return enabled; }
    virtual void PropagateWindowTargetChanged(bool flag) { WindowTargetChanged(flag); }
    virtual void Render(GraphicsPort* port);
    virtual void PropagateIdle(bool flag) { Idle(flag); }
    virtual bool DispatchMouseEvent(EventRecord* event);
    virtual void DispatchAuxiliaryEvent(EventRecord* event) { HandleAuxiliaryEvent(event); }
    virtual Command* FindCommand(int32_t id);
    // The key equivalent of a command, asked up the chain (none at the top).
    virtual KeyBinding* FindKeyBinding(int32_t commandId);
    virtual int32_t GetEditCommandFlags() { return 0; }
    // What the edit menu calls undoing and redoing here: items 1 and 2 of
    // the edit texts ('STR#' 9002), empty when the list is missing.
    virtual void GetUndoText(StringObject* text);
    virtual void GetRedoText(StringObject* text);
    // Whether a paste of the clipboard type would be taken here, and whether
    // there is something to undo (neither in a plain pane).
    virtual bool AcceptsClipboardType(FourCharCode) { return false; }
    virtual bool CanUndo() { return false; }
    virtual bool HandleMouseUp(EventRecord*) { return false; }
    virtual bool HandleContextMouseUp(EventRecord*) { return false; }
    virtual void KeyReleased(void*) {}
    virtual void DispatchDragMoved(EventRecord* event) { HandleDragMoved(event); }
    // The visible part of the pane in window coordinates (later siblings
    // and the ancestors' edges cut it).
    virtual void GetVisibleRegion(RegionShape* region);
    // The window's port, offset to the pane's corner; null outside a
    // window or while the port is handed out. Pair with ReleasePort.
    virtual GraphicsPort* PreparePort();
    virtual GrafPort* GetWindow();
    virtual win32::HWND GetHwnd();
    virtual void SetAppearanceIndex(int16_t index) { appearanceIndex = index; }
    virtual void SetSuperview(View* view);
    virtual void ReleasePort();
    // Scrolls the pane's pixels; updateRegion receives what must be drawn
    // again, in pane coordinates.
    virtual void ScrollContents(int32_t dh, int32_t dv, RegionShape* updateRegion);
    virtual void GetMouseLocation(int32_t* h, int32_t* v);
    virtual void SetHiddenByAncestor(bool flag) {
        hiddenByAncestor = flag;
        NoteTreeChange();
    }
    virtual bool HasScrollOffset() { return scrolls; }
    virtual bool IsCommandControl() { return false; }
    virtual bool IsWindowView() { return false; }
    virtual bool IsClosing() { return closing; }
    virtual DropTarget* GetDropTarget() { return nullptr; }
    // A new pane of this one's class under the superview, copied from this
    // one through CopyFrom.
    virtual Pane* Clone(View* newSuperview, GraphicsPort* port);
    // Takes the source's place, size, window origin, cursor, states, id,
    // look and title; the superview becomes newSuperview.
    virtual void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port);

    // --- Non-virtual helpers ---
    // The window origin (the corner in window coordinates).
    void GetLocation(int32_t* outH, int32_t* outV);
    void GetLocationInSuperview(int32_t* outH, int32_t* outV);
    void GetScreenLocation(int32_t* outH, int32_t* outV);
    void GetFrameLocation(int32_t* outH, int32_t* outV);
    // Whether the two frames overlap, touching edges included.
    bool FrameOverlaps(Pane* other);
    bool FillsWindow();
    // Offers the key to the pane and down its nextKeyHandler chain while
    // the answer is 1.
    int32_t PassKeyDown(void* keyEvent);
    // Asks the engine for its help tip over the pane, at the point (pane
    // coordinates) when one is given.
    void ShowToolTip(StringObject* text, const PointShape* point);
    // Shows 'XMNU' menuId of the file as a pop-up at (h, v) from the pane's
    // corner on the screen, in the pane's look (small with option set), and
    // performs the chosen item; the menu goes afterwards.
    void PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, int32_t option);
    View* GetSuperview() const { return superview; }
    int16_t GetEffectiveAppearanceIndex();
    bool IsCommandEnabled(int32_t id);
    void SetCommandEnabled(int32_t id, bool flag, bool update);
    int32_t GetCommandLongValue(int32_t id);
    void SetCommandValue(int32_t id, int32_t value, bool update);

    // The pane's fields (the graphics ports read the size, the window
    // origin and the scroll offset directly).
    int32_t imeCaretH = -1, imeCaretV = -1;
    View* superview = nullptr;
    int32_t locationH = 0, locationV = 0;
    int32_t width = 0, height = 0;
    // The window origin.
    int32_t x = 0, y = 0;
    // The scroll offset of a pane that keeps one (HasScrollOffset).
    int32_t scrollX = 0, scrollY = 0;
    bool scrolls = false;
    uint8_t drawsParentBackground = 0;
    uint8_t focusMember = 0;
    uint8_t isTarget = 0;
    uint8_t enabled = 1;
    uint8_t closing = 0;
    int16_t appearanceIndex = -2;
    int32_t id = 0;
    int32_t cursorId = 0;
    StringObject* title = nullptr;
    Pane* nextKeyHandler = nullptr;
    // Set by a class whose ContainsPoint is not its frame, or whose
    // FindTarget is its own: routing then asks it, and tests every other
    // pane's frame in place. (A view whose FindTarget only moves the point
    // by its scroll offset says so through HasScrollOffset instead.)
    uint8_t ownHitArea = 0;
    // Whether the pane is shown, last of the pane's fields: a class's own
    // fields that a walk over thousands of panes reads with these (a
    // command control's flags) then lie in the same cache line.
    uint8_t visible = 1;
    uint8_t hiddenByAncestor = 0;

protected:
    // A focus getter: the word comes back changed only when a group
    // answered.
    Pane* AskForPane(int32_t code);
    void EnsureTitle();
};
