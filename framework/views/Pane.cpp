/*
 * Implements the basic pane: a rectangle in a tree of views that is placed, drawn, hit-tested and
 * sent messages. A pane keeps its place in the superview (locationH, locationV) and, derived from
 * it, its place in the window (x, y); code that changes the first must bring the second up to
 * date. Drawing uses a port whose origin is shifted level by level, while window, commands, key
 * bindings and messages are looked up by passing the question to the superview. A pane without a
 * superview gets null or false from these lookups.
 */
#include "framework/views/Pane.h"

#include "framework/graphics/ResourceMenu.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/CursorManager.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/DropTarget.h"
#include "framework/views/View.h"
#include "framework/views/WindowView.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/CommonDialogs.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

uint64_t Pane::treeGeneration = 0;

Pane::Pane(View* superview, const Shape* frame) {
    if (superview) {
        superview->AddSubview(this);
        this->superview = superview;
        x = superview->x;
        y = superview->y;
    }
    if (frame) {
        locationH = frame->x;
        locationV = frame->y;
        width = frame->width;
        height = frame->height;
        x += locationH;
        y += locationV;
    } else if (superview) {
        width = superview->width;
        height = superview->height;
    }
    NoteTreeChange();
    // The superview's own window handle: a pane made in a window that
    // exists is drawn when the window next updates.
    if (superview && superview->GetHwnd()) Refresh(false);
}

Pane::~Pane() {
    // Sent first, while the superview link still stands, because the message travels up through
    // it. In the destructor the call runs Pane's own HandleMessage: the derived class's part is
    // already gone.
    HandleMessage(this, kMessagePaneDestroyed, 0);
    closing = 1;
    delete title;
    title = nullptr;
    if (superview) superview->RemoveSubview(this);
    NoteTreeChange();
}

// --- Geometry ---

int32_t Pane::MoveTo(int32_t h, int32_t v, bool redraw) {
    if (superview) {
        // Refreshing before and after the change marks both the area left and the area newly
        // covered.
        if (redraw) Refresh(false);
        locationH = h;
        locationV = v;
        UpdateWindowOrigin(superview->HasScrollOffset());
        if (redraw) Refresh(false);
    } else {
        locationH = h;
        locationV = v;
        x = y = 0;
    }
    NoteTreeChange();
    return imeCaretH == -1 || imeCaretV == -1 ? -1 : 0;
}

void Pane::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    if (newWidth == width && newHeight == height) return;
    bool draw = redraw && IsVisible();
    if (draw) Refresh(false);
    width = newWidth;
    height = newHeight;
    NoteTreeChange();
    if (draw) Refresh(false);
}

void Pane::UpdateWindowOrigin(bool parentScrolls) {
    NoteTreeChange();
    if (!superview) {
        x = y = 0;
        return;
    }
    // For a superview at x = 100 that is scrolled by 30, a pane at locationH 20 lands at 100 + 20
    // - 30 = 90. The superview's own x must be current, so parents are updated before their
    // children.
    x = superview->x + locationH - (parentScrolls ? superview->scrollX : 0);
    y = superview->y + locationV - (parentScrolls ? superview->scrollY : 0);
}

bool Pane::ContainsLocalPoint(int32_t h, int32_t v) { return h >= 0 && h < width && v >= 0 && v < height; }

// Takes a point in the superview's coordinates, unlike ContainsLocalPoint. The far edges are
// outside: locationH 10 and width 5 cover 10 to 14.
bool Pane::ContainsPoint(int32_t h, int32_t v) {
    return h >= locationH && h < locationH + width && v >= locationV && v < locationV + height;
}

// Frames that only touch count as overlapping: one ending at 10 and one starting at 10 do.
bool Pane::FrameOverlaps(Pane* other) {
    return locationH <= other->locationH + other->width && other->locationH <= locationH + width &&
           locationV <= other->locationV + other->height && other->locationV <= locationV + height;
}

void Pane::GetLocation(int32_t* outH, int32_t* outV) {
    *outH = x;
    *outV = y;
}

void Pane::GetLocationInSuperview(int32_t* outH, int32_t* outV) {
    *outH = locationH;
    *outV = locationV;
}

void Pane::GetScreenLocation(int32_t* outH, int32_t* outV) {
    win32::POINT point{x, y};
    if (win32::HWND hwnd = GetHwnd()) win32::ClientToScreen(hwnd, &point);
    // The toolbox port's rectangle may not start at (0, 0) (a moved origin).
    if (GrafPort* port = GetWindow()) {
        point.x -= port->portRect.left;
        point.y -= port->portRect.top;
    }
    *outH = point.x;
    *outV = point.y;
}

void Pane::GetFrameLocation(int32_t* outH, int32_t* outV) {
    int32_t h, v;
    GetScreenLocation(&h, &v);
    win32::HWND top = GetHwnd();
    // Climbs from the pane's window to the top-level one, stopping short of the desktop. The
    // caption height is added below, so v counts from the caption's top, as in
    // MouseTracker::GetCurrentPoint.
    while (top) {
        win32::HWND parent = win32::GetParent(top);
        if (!parent || parent == win32::GetDesktopWindow()) break;
        top = parent;
    }
    win32::POINT origin{0, 0};
    if (top) win32::ClientToScreen(top, &origin);
    *outH = h - origin.x;
    *outV = v - origin.y + win32::GetSystemMetrics(win32::SM_CYCAPTION);
}

void Pane::GetMouseLocation(int32_t* h, int32_t* v) {
    int32_t mouseH, mouseV, screenH, screenV;
    GetCursorPosition(&mouseH, &mouseV);
    GetScreenLocation(&screenH, &screenV);
    *h = mouseH - screenH;
    *v = mouseV - screenV;
}

bool Pane::FillsWindow() {
    WindowView* view = GetWindowView();
    if (!view || !view->IsResizable()) return false;
    // Up to 2 pixels may remain at the right and bottom: in a view 400 wide, a pane at x = 100
    // with width 298 leaves 2 and still counts.
    return view->width - (x + width) <= 2 && view->height - (y + height) <= 2;
}

// --- Drawing ---

void Pane::DrawContent(GraphicsPort* port) {
    port->SetPenWidth(1);
    port->SetPenColor(10);
    port->SetFillColor(0);
    port->DrawRect(0, 0, width, height);
}

void Pane::Refresh(bool drawNow) { RefreshRect(0, 0, width, height, drawNow); }

void Pane::RefreshRect(int32_t h, int32_t v, int32_t w, int32_t ht, bool drawNow) {
    win32::HWND hwnd = GetHwnd();
    if (!hwnd) return;
    // Drawing at once paints the pane's whole visible part; h, v, w and ht limit only the
    // rectangle invalidated at the end. A pane that is entirely covered returns here with nothing
    // invalidated.
    if (drawNow) {
        RegionShape visibleRegion;
        GetVisibleRegion(&visibleRegion);
        if (visibleRegion.IsEmptyBox()) return;
        if (GraphicsPort* port = PreparePort()) {
            // The port is offset to the pane's corner; the region is in
            // window coordinates.
            port->SaveClip(false);
            port->SetClipRegion(visibleRegion.GetRegion(), false);
            // Moves the origin back to the superview's corner so that it can render in its own
            // coordinates, clipped to this pane's frame: at location (30, 40) the origin shifts by
            // (-30, -40).
            if (drawsParentBackground && superview) {
                port->OffsetOrigin(-locationH, -locationV);
                RectShape frame(locationH, locationV, width, height);
                port->SetClipRectShape(frame, true);
                superview->Render(port);
                port->RestoreOrigin();
            } else {
                bool shifted = HasScrollOffset();
                if (shifted) port->OffsetOrigin(-scrollX, -scrollY);
                Render(port);
                if (shifted) port->RestoreOrigin();
            }
            port->RestoreClip();
            ReleasePort();
        } else {
            // Without a port nothing was drawn, so the call goes on as an ordinary deferred
            // refresh.
            drawNow = false;
        }
    }
    RectShape rect(h + x, v + y, w, ht);
    InvalidateNativeWindowRect(hwnd, &rect, drawNow);
}

void Pane::InvalidatePane(Pane* pane) {
    if (superview)
        superview->InvalidatePane(pane);
    else
        pane->Refresh(false);
}

void Pane::Render(GraphicsPort* port) {
    // Expects the port's origin at the pane's corner. The appearance and the clip are put back
    // afterwards, so the next pane drawn through the same port does not inherit them.
    if (hiddenByAncestor || !visible) return;
    RectShape frame(0, 0, width, height);
    if (!port->IsRectShapeVisible(frame)) return;
    port->SaveClip(false);
    port->SetClipRectShape(frame, true);
    int16_t previous = port->GetAppearanceIndex();
    if (appearanceIndex != -2) port->SetAppearance(appearanceIndex);
    DrawContent(port);
    if (appearanceIndex != -2) port->SetAppearance(previous);
    port->RestoreClip();
}

int16_t Pane::GetEffectiveAppearanceIndex() {
    // An index of -2 means that the pane has none of its own; -1 is already a setting and ends the
    // climb. If no ancestor has one either, the pane's own value is returned.
    for (Pane* pane = this; pane; pane = pane->superview)
        if (pane->appearanceIndex >= -1) return pane->appearanceIndex;
    return appearanceIndex;
}

// Works from the top of the tree down: the topmost frame is cut at each level by that pane's frame
// and by the siblings View::SubtractCoveringSiblings takes away. The region is in window
// coordinates, and an empty one ends the work early.
void Pane::GetVisibleRegion(RegionShape* region) {
    RectShape frame(x, y, width, height);
    if (!superview) {
        region->SetToRect(frame);
        return;
    }
    superview->GetVisibleRegion(region);
    if (region->IsEmptyBox()) return;
    region->IntersectRect(frame);
    View::SubtractCoveringSiblings(superview, this, region);
}

// Each level adds its own location to the origin the superview prepared, so nested locations 50
// and 10 put the origin at 60. A caller that receives a port must call ReleasePort when done;
// after null there is nothing to release.
GraphicsPort* Pane::PreparePort() {
    if (!superview) return nullptr;
    GraphicsPort* port = superview->PreparePort();
    if (!port) return nullptr;
    port->SetAppearance(appearanceIndex);
    port->OffsetOrigin(locationH, locationV);
    return port;
}

void Pane::ReleasePort() {
    if (superview) superview->ReleasePort();
}

void Pane::ScrollContents(int32_t dh, int32_t dv, RegionShape* updateRegion) {
    // A shift of at least the pane's size, such as dh = -200 at width 200, keeps no pixel in view,
    // so the whole pane is reported for redrawing. The same answer serves when there is no window
    // or device context.
    if (dh >= width || -dh >= width || dv >= height || -dv >= height) {
        updateRegion->SetRect(0, 0, width, height);
        return;
    }
    GrafPort* window = GetWindow();
    if (!window) {
        updateRegion->SetRect(0, 0, width, height);
        return;
    }
    // The window context's pixels move within the pane's visible part; the
    // area they leave comes back as the region to redraw.
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    win32::HDC dc = TbxGetPortHDC(window);
    if (!dc) {
        updateRegion->SetRect(0, 0, width, height);
        TbxSetPort(saved);
        return;
    }
    win32::HRGN savedClip = win32::CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn returns 1 only when the context has a clip region. Otherwise a null region is
    // selected afterwards, which removes the clip; the empty savedClip would block all drawing.
    bool hadClip = win32::GetClipRgn(dc, savedClip) == 1;
    RegionShape visibleRegion;
    GetVisibleRegion(&visibleRegion);
    win32::SelectClipRgn(dc, visibleRegion.GetRegion());
    win32::RECT area{x, y, x + width, y + height};
    win32::HRGN uncovered = win32::CreateRectRgn(0, 0, 0, 0);
    win32::ScrollDC(dc, dh, dv, &area, nullptr, uncovered, nullptr);
    win32::SelectClipRgn(dc, hadClip ? savedClip : nullptr);
    // SelectClipRgn works with a copy, so the region can be deleted while it is the clip.
    win32::DeleteObject(savedClip);
    win32::OffsetRgn(uncovered, -x, -y);
    updateRegion->SetRegion(uncovered, true);
    updateRegion->UpdateBounds();
    TbxSetPort(saved);
}

// --- Copying ---

Pane* Pane::Clone(View* newSuperview, GraphicsPort* port) {
    Pane* copy = new Pane(newSuperview);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void Pane::CopyFrom(View* newSuperview, Pane* source, GraphicsPort*) {
    if (!source || source == this) return;
    locationH = source->locationH;
    locationV = source->locationV;
    width = source->width;
    height = source->height;
    x = source->x;
    y = source->y;
    cursorId = source->cursorId;
    enabled = source->enabled;
    SetFocusMember(source->focusMember != 0);
    id = source->id;
    appearanceIndex = source->appearanceIndex;
    visible = source->visible;
    hiddenByAncestor = source->hiddenByAncestor;
    superview = newSuperview;
    NoteTreeChange();
    if (source->title) SetTitle(source->title);
}

// --- Tips ---

void Pane::ShowToolTip(StringObject* text, const PointShape* point) {
    if (HostBridge* bridge = GetHostBridge()) bridge->ShowToolTip(text, this, point);
}

// --- Titles ---

void Pane::EnsureTitle() {
    if (!title) title = new UnicodeString255();
}

void Pane::SetTitle(StringObject* newTitle) {
    EnsureTitle();
    if (newTitle)
        title->CopyFrom(newTitle);
    else
        title->SetFromAnsiText("");
    if (IsVisible()) Refresh(false);
}

void Pane::SetTitleFromText(const char* text) {
    EnsureTitle();
    title->SetFromAnsiText(text ? text : "");
    if (IsVisible()) Refresh(false);
}

void Pane::SetTitleFromPascal(const uint8_t* text) {
    EnsureTitle();
    static const uint8_t kEmpty[1] = {0};
    title->SetFromAnsiPascal(text ? text : kEmpty);
    if (IsVisible()) Refresh(false);
}

// --- Visibility ---

void Pane::SetVisible(bool flag) {
    if (bool(visible) == flag) return;
    SetHiddenByAncestor(!flag);
    // A pane's own hidden flag says nothing of its ancestors: put back
    // what the chain above says.
    hiddenByAncestor = 0;
    for (View* above = superview; above; above = above->superview)
        if (!above->visible) hiddenByAncestor = 1;
    visible = flag;
    NoteTreeChange();
    // Refresh(false) does not look at visible, so hiding a pane also marks its area and lets what
    // lies behind it be painted.
    Refresh(false);
}

bool Pane::IsActive() { return superview && superview->IsActive(); }

// --- The chain ---

WindowView* Pane::GetWindowView() { return superview ? superview->GetWindowView() : nullptr; }
GrafPort* Pane::GetWindow() { return superview ? superview->GetWindow() : nullptr; }
win32::HWND Pane::GetHwnd() { return superview ? superview->GetHwnd() : nullptr; }
namespace {
constexpr int16_t kEditTextsId = 9002;

void GetEditText(StringObject* text, int16_t item) {
    text->SetLength(0);
    if (ToolboxResourceFile* file = GetAppResourceFile()) file->GetIndexedString(text, kEditTextsId, item);
}
} // namespace

void Pane::GetUndoText(StringObject* text) { GetEditText(text, 1); }

void Pane::GetRedoText(StringObject* text) { GetEditText(text, 2); }

Command* Pane::FindCommand(int32_t commandId) { return superview ? superview->FindCommand(commandId) : nullptr; }

void Pane::PopUpMenu(ResourceFile* file, int16_t menuId, int32_t h, int32_t v, int32_t option) {
    // The port serves the menu's construction and supplies its appearance, and is given back
    // before the menu is tracked. h and v are pane coordinates and are moved to the screen for
    // TrackPopup.
    GraphicsPort* port = PreparePort();
    auto* menu = new ResourceMenu(this, file, menuId, port);
    if (port) {
        menu->SetLook(port->GetAppearanceIndex());
        ReleasePort();
    }
    menu->SetSmall(option != 0);
    int32_t screenH = 0, screenV = 0;
    GetScreenLocation(&screenH, &screenV);
    menu->TrackPopup(screenH + h, screenV + v);
    delete menu;
}

KeyBinding* Pane::FindKeyBinding(int32_t commandId) {
    return superview ? superview->FindKeyBinding(commandId) : nullptr;
}

bool Pane::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    return superview ? superview->HandleMessage(sender, code, argument) : false;
}

Pane* Pane::AskForPane(int32_t code) {
    // One word carries both directions: it goes up holding the asking pane and is read back as the
    // answer. If nobody handles the message, the result is null rather than the asking pane.
    intptr_t word = reinterpret_cast<intptr_t>(this);
    if (!HandleMessage(this, code, reinterpret_cast<intptr_t>(&word))) return nullptr;
    return reinterpret_cast<Pane*>(word);
}

FocusGroup* Pane::GetFocusGroup() {
    return reinterpret_cast<FocusGroup*>(AskForPane(kMessageGetFocusGroup));
}

void Pane::SetFocusMember(bool flag) {
    // An unchanged flag sends no message, so repeated calls do not announce the pane twice.
    // focusMember still has its old value while the message is handled.
    if (bool(focusMember) == flag) return;
    HandleMessage(this, kMessageFocusMember, flag);
    focusMember = flag;
}

void Pane::ListenForTargetChanges(bool flag) { HandleMessage(this, kMessageListenTargets, flag); }
void Pane::MakeDefaultTarget() { HandleMessage(this, kMessageMakeDefaultTarget, 0); }
Pane* Pane::GetDefaultTarget() { return AskForPane(kMessageGetDefaultTarget); }
Pane* Pane::GetTarget() { return AskForPane(kMessageGetTarget); }

bool Pane::RequestTarget() {
    // The current target answers at once without a message; otherwise the chain decides and its
    // answer becomes the flag, so a refusal or a missing superview leaves isTarget false.
    if (isTarget) return true;
    isTarget = HandleMessage(this, kMessageRequestTarget, 0);
    return isTarget;
}

bool Pane::BecomeTarget() {
    isTarget = 1;
    return HandleMessage(this, kMessageBecameTarget, 0);
}

bool Pane::ResignTarget(Pane* next) {
    isTarget = 0;
    return HandleMessage(this, kMessageResignedTarget, reinterpret_cast<intptr_t>(next));
}

void Pane::Close() { closing = 1; }

void Pane::SetSuperview(View* view) {
    if (view == superview) return;
    HandleMessage(this, kMessagePaneDestroyed, 0);
    if (superview) {
        superview->RemoveSubview(this);
        // superview still points to the old one here, so the refresh reaches the old window and
        // marks the place the pane leaves.
        Refresh(false);
    }
    // Must be set before UpdateWindowOrigin, which computes x and y from it.
    superview = view;
    NoteTreeChange();
    if (view) {
        view->AddSubview(this);
        UpdateWindowOrigin(view->HasScrollOffset());
        Refresh(false);
    }
}

// --- Keys and mouse ---

int32_t Pane::HandleKeyDown(void*) { return 1; }

int32_t Pane::PassKeyDown(void* keyEvent) {
    int32_t answer = 1;
    // Answer 1 passes the key on; any other ends the walk and is returned. The nextKeyHandler
    // chain has to end in null, or a key that nobody takes would loop forever.
    for (Pane* pane = this; pane && answer == 1; pane = pane->nextKeyHandler) answer = pane->HandleKeyDown(keyEvent);
    return answer;
}

bool Pane::DispatchMouseEvent(EventRecord* event) {
    if (event->buttonUp) return event->secondary ? HandleContextMouseUp(event) : HandleMouseUp(event);
    return event->secondary ? HandleContextMouseDown(event) : HandleMouseDown(event);
}

void Pane::TrackMouseWithin(EventRecord* event, bool entered) {
    if (entered)
        MouseEntered(event);
    else
        MouseMovedWithin(event);
}

void Pane::MouseEntered(EventRecord* event) {
    if (CursorManager* cursors = GetGraphicsGlobals().cursorManager) cursors->SetCursor(GetCursorAt(event));
}

Pane* Pane::HitTest(int32_t h, int32_t v) {
    // h and v are relative to the pane's corner. enabled is not checked, so a disabled pane is
    // still found.
    if (!visible || hiddenByAncestor) return nullptr;
    return ContainsLocalPoint(h, v) ? this : nullptr;
}

Pane* Pane::HitTestDrop(int32_t h, int32_t v, DropTarget* dragDescription, int32_t actions) {
    if (!visible || hiddenByAncestor) return nullptr;
    DropTarget* target = GetDropTarget();
    if (!target || target->GetFlags() == 0) return nullptr;
    int32_t left, top, right, bottom;
    target->GetInsets(&left, &top, &right, &bottom);
    Shape sensitive(-left, -top, width + right, height + bottom);
    if (!sensitive.ContainsPoint(h, v)) return nullptr;
    return AcceptsDrop(dragDescription, actions, h, v) ? this : nullptr;
}

bool Pane::AcceptsDrop(DropTarget* dragDescription, int32_t actions, int32_t, int32_t) {
    DropTarget* target = GetDropTarget();
    return target && target->AcceptsDrag(dragDescription, actions);
}

Pane* Pane::FindTarget(int32_t, int32_t, bool forFocus) {
    if (!visible || hiddenByAncestor) return nullptr;
    // The point is ignored here; being disabled rules the pane out only when the search is for
    // focus.
    if (forFocus && !enabled) return nullptr;
    return this;
}

// --- Commands ---

bool Pane::IsCommandEnabled(int32_t commandId) {
    Command* command = FindCommand(commandId);
    return command && command->IsEnabled();
}

void Pane::SetCommandEnabled(int32_t commandId, bool flag, bool update) {
    Command* command = FindCommand(commandId);
    if (command && command->IsEnabled() != flag) command->SetEnabled(flag, update);
}

int32_t Pane::GetCommandLongValue(int32_t commandId) {
    Command* command = FindCommand(commandId);
    // 0 stands for an unknown command as well as for a value of 0.
    return command ? command->GetValueLong() : 0;
}

void Pane::SetCommandValue(int32_t commandId, int32_t value, bool update) {
    if (Command* command = FindCommand(commandId)) command->SetLongValue(this, value, update);
}
