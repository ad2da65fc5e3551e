/*
 * Supplies the behaviour each dialog item starts from, much of it neutral answers for subclasses
 * to replace, along with the record of a drag between items. Init ties an item to its owner,
 * copies the style, lets Create build the content and only then adds the item to the owner's list.
 * Draw paints the frame and focus ring first, then the content, then the overlay. Keys reach an
 * attached scroll bar through ScrollByPart, and the bar asks back through ScrollBarChanged.
 * Changes of place or availability mark rectangles for a later update and do not paint at once.
 */
#include "engine/forms/items/DialogItems.h"
#include "engine/forms/items/MenuBuilder.h"
#include "engine/forms/looks/Looks.h"

#include "engine/services/EngineGlobals.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>

namespace {
void GetForeColorRGB(RGBColor* color) {
    GrafPtr port;
    TbxGetPort(&port);
    RGBColor back;
    TbxGetPortColors(port, color, &back);
}
void GetBackColorRGB(RGBColor* color) {
    GrafPtr port;
    TbxGetPort(&port);
    RGBColor fore;
    TbxGetPortColors(port, &fore, color);
}
} // namespace

// The drag record owns the region and disposes it in its destructor. The array's elements are the
// four-character codes themselves.
DragState::DragState() : offeredKinds(sizeof(FourCharCode), 4, 0) { dropRegion = TbxNewRgn(); }

DragState::~DragState() {
    if (dropRegion) TbxDisposeRgn(dropRegion);
}

void DragState::AddKind(FourCharCode kind) { offeredKinds.Add(&kind); }

bool DragState::DropRegionAcceptsKind(FourCharCode kind) {
    auto* kinds = reinterpret_cast<FourCharCode*>(offeredKinds.GetElements());
    // With no kinds offered the index starts at -1, so the loop is skipped and the answer is
    // false.
    for (int32_t i = offeredKinds.GetCount() - 1; i >= 0; --i)
        if (kinds[i] == kind) return true;
    return false;
}

DialogItem::DialogItem() {
    // A dialog font of 0 counts as not set and gives way to otherFont.
    font = gShell.fontRecord.dialogFont ? gShell.fontRecord.dialogFont : gShell.fonts.otherFont;
    size = gShell.fonts.otherSize;
}

DialogItem::~DialogItem() = default;

WindowPtr DialogItem::GetWindow() const { return owner ? owner->window : nullptr; }

int32_t DialogItem::Init(ItemDialog* newOwner, const Rect* rect, bool enable, const uint8_t* data,
                         const ItemStyle* style, int32_t at) {
    // Owner, style and bounds are filled in before Create because overrides rely on them:
    // ValueItem makes its control in GetWindow() at bounds.
    owner = newOwner;
    if (style) {
        userValue = style->userValue;
        styleA = style->styleA;
        styleB = style->styleB;
        font = style->font;
        size = style->size;
        face = style->face;
        justification = style->justification;
    }
    bounds = *rect;
    if (!Create(data, style)) return -1;
    // Follows Create so that an override can pass the state on to a control that now exists.
    SetEnabled(enable, true);
    // Without an owner the requested index is handed back unchanged.
    return owner ? owner->AddItem(this, at) : at;
}

void DialogItem::DrawFrameAndFocus() {
    Rect frame;
    GetFrameRect(&frame);
    Handle saved = TbxNewRgn();
    TbxGetClip(saved);
    // The frame and the ring lie outside bounds, so the clip is set to the larger frame rectangle
    // for them and put back afterwards.
    TbxClipRect(&frame);
    if (frameKind != kNoFrame) DrawFrame();
    if (showsFocusRing && acceptsFocus && owner && owner->GetCurrentItem() == this) DrawFocusRing();
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
}

void DialogItem::DrawOverlay() {}

void DialogItem::Draw() {
    if (IsDrawn()) {
        DrawFrameAndFocus();
        DrawContent();
        DrawOverlay();
        return;
    }
    // An item that is not drawn still clears its place to the look's background, so no earlier
    // picture remains there. The port's own background colour and clip are put back.
    Handle saved = TbxNewRgn();
    TbxGetClip(saved);
    TbxClipRect(&bounds);
    RGBColor back, look;
    GetBackColorRGB(&back);
    GetLookBackgroundColor(&look);
    TbxRGBBackColor(&look);
    TbxEraseRect(&bounds);
    TbxRGBBackColor(&back);
    TbxSetClip(saved);
    TbxDisposeRgn(saved);
}

void DialogItem::DrawContent() {}

void DialogItem::AdjustCursor(Point, uint16_t) {
    // The cursor hook of the base item never claims the cursor.
    TbxInitCursor();
}

// A disabled or unavailable item contains no point. The right and bottom edges of the rectangle
// count as outside.
bool DialogItem::ContainsPoint(Point point) { return enabled && available && TbxPtInRect(point, &bounds); }

bool DialogItem::Idle() { return false; }

void DialogItem::Invalidate() {
    WindowPtr window = GetWindow();
    if (!window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    // TbxInvalRect works on the current port, so the item's window is made current for the call
    // and the caller's port is then restored.
    TbxSetPort(window);
    TbxInvalRect(&bounds);
    TbxSetPort(saved);
}

void DialogItem::TrackClick(Point*, uint16_t, bool) {}
void DialogItem::TrackMove(Point*) {}
void DialogItem::PrepareDrag(Point*, DragState*) {}

void DialogItem::DrawDragFeedback(Point* point, DragState* state, bool) {
    // The outline moves by the mouse's travel since lastPoint: from h 10, v 10 to h 14, v 9 it
    // goes 4 right and 1 up. lastPoint is not advanced here, so the caller must do it.
    TbxOffsetRect(&state->outline, point->h - state->lastPoint.h, point->v - state->lastPoint.v);
    TbxPenNormal();
    TbxPenPat(GrayPattern());
    // Exclusive-or drawing undoes itself: a further call with point equal to lastPoint repeats the
    // same outline and removes it.
    TbxPenMode(kPatXor);
    TbxFrameRect(&state->outline);
    TbxPenNormal();
}

void DialogItem::EndDragFeedback(Point*, DragState*) {}

FourCharCode DialogItem::AcceptDrag(Point, DialogItem*, Handle, DragState*) { return kRejectDrop; }

bool DialogItem::GetDragData(FourCharCode, void**, int32_t*) { return false; }

int32_t DialogItem::ReceiveDrop(DialogItem*, Point, void*, int32_t, FourCharCode) { return 0; }

void DialogItem::DisposeDragData(FourCharCode, void* data) {
    // The data must come from the toolbox's pointer allocator; null is accepted.
    if (data) TbxDisposePtr(static_cast<Ptr>(data));
}

// True lets the bar take the proposed value. As the value is not altered here, arrows and jumps to
// the ends work by default, while page parts leave the bar where it is.
bool DialogItem::ScrollBarChanged(int16_t, int32_t, int32_t*, bool) { return true; }

bool DialogItem::HandleKey(int16_t character, uint16_t) {
    if (!verticalBar) return false;
    // Home (1), End (4), Page Up (11) and Page Down (12) become parts 1, 2, 22 and 23; other
    // characters stay unhandled.
    int16_t part = character == 1 ? 1 : character == 4 ? 2 : character == 11 ? 22 : character == 12 ? 23 : 0;
    if (!part) return false;
    verticalBar->ScrollByPart(part);
    // The key counts as handled even when the bar is already at its limit.
    return true;
}

bool DialogItem::CanBecomeCurrent() { return enabled && available && acceptsFocus; }

void DialogItem::EraseFocusRing() {
    Rect frame;
    GetFrameRect(&frame);
    // Nothing is painted here: the area is marked for update, and the next drawing leaves the ring
    // out if the item is no longer current. Unlike Invalidate, this expects the item's window to
    // be the current port.
    TbxInvalRect(&frame);
}

bool DialogItem::Cut() { return false; }
bool DialogItem::Copy() { return false; }
bool DialogItem::Paste() { return false; }
bool DialogItem::Clear() { return false; }
bool DialogItem::SelectAll() { return false; }
bool DialogItem::IsEnabled() { return enabled; }

void DialogItem::SetEnabled(bool flag, bool redraw) {
    enabled = flag;
    if (redraw) Invalidate();
}

bool DialogItem::IsAvailable() { return available; }

void DialogItem::SetAvailable(bool flag) {
    available = flag;
    Invalidate();
}

void DialogItem::GetFrameRect(Rect* rect) {
    *rect = bounds;
    // Leaves 5 pixels around the item and 16 more for an attached bar. Bounds of top 10, left 10,
    // bottom 50, right 100 with a vertical bar give 5, 5, 55, 121.
    TbxInsetRect(rect, -5, -5);
    if (horizontalBar) rect->bottom += 16;
    if (verticalBar) rect->right += 16;
    if (rect->right < rect->left) rect->left = rect->right;
    if (rect->bottom < rect->top) rect->top = rect->bottom;
}

void DialogItem::SetBounds(const Rect* rect, bool redraw) {
    Rect r = *rect;
    // Inverted input is stored as empty: top 50 with bottom 40 becomes bottom 50.
    if (r.bottom < r.top) r.bottom = r.top;
    if (r.right < r.left) r.right = r.left;
    if (TbxEqualRect(&r, &bounds)) return;
    // The old and the new place both need repainting, hence one invalidation on each side of the
    // assignment.
    if (redraw) Invalidate();
    bounds = r;
    if (redraw) Invalidate();
}

bool DialogItem::GetOpaqueRegion(Handle region) {
    TbxRectRgn(region, &bounds);
    return true;
}

void DialogItem::SetText(const uint8_t*) {}
void DialogItem::GetText(uint8_t*) {}
void DialogItem::SetFrameKind(int32_t kind) { frameKind = kind; }
void DialogItem::SetUserValue(int16_t value) { userValue = value; }
int16_t DialogItem::GetUserValue() { return userValue; }

void DialogItem::SetTextStyle(int16_t newFont, int16_t newSize, uint8_t newFace) {
    font = newFont;
    size = newSize;
    face = newFace;
}

void DialogItem::GetTextStyle(int16_t* outFont, int16_t* outSize, uint8_t* outFace) {
    *outFont = font;
    *outSize = size;
    *outFace = face;
}

void DialogItem::SetValue(int32_t) {}
int32_t DialogItem::GetValue() { return -1; }
void DialogItem::SetCommand(int32_t) {}
int32_t DialogItem::GetCommand() { return 0; }

void DialogItem::AttachVerticalScrollBar(DialogItem* bar) {
    // The item only refers to the bar and does not delete it. The link back is what lets the bar
    // call this item's ScrollBarChanged.
    verticalBar = bar;
    if (bar) bar->SetScrollTarget(this);
}

void DialogItem::AttachHorizontalScrollBar(DialogItem* bar) {
    horizontalBar = bar;
    if (bar) bar->SetScrollTarget(this);
}

void DialogItem::ContextClick(Point*) {}

int32_t DialogItem::PopUpMenu(Point point, int16_t stringListId, int16_t* resultKind) {
    // The builder lives only while its menu is up.
    TbxSetCursor(TbxGetCursor(4));
    auto* builder = new MenuBuilder();
    // Set before WillPopUpMenu runs, so an override can reach the built menu before it appears.
    menuBuilder = builder;
    builder->Build(stringListId);
    WillPopUpMenu();
    TbxInitCursor();
    int32_t choice = builder->PopUp(point, resultKind);
    delete builder;
    menuBuilder = nullptr;
    return choice;
}

void DialogItem::MarkChanged() {}
Handle DialogItem::GetControl() { return 0; }
bool DialogItem::GetControlRegion(Handle) { return false; }
bool DialogItem::PerformHit(Point point, uint16_t modifiers) { return Hit(point, modifiers); }
bool DialogItem::PerformDoubleClick(Point point, uint16_t modifiers) { return DoubleClick(point, modifiers); }
bool DialogItem::DoubleClick(Point, uint16_t) { return false; }
bool DialogItem::Hit(Point, uint16_t) { return false; }
void DialogItem::WillPopUpMenu() {}

void DialogItem::DrawFrame() {
    Rect r = bounds;
    if (horizontalBar) r.bottom += 16;
    if (verticalBar) r.right += 16;
    RGBColor fore, back;
    GetForeColorRGB(&fore);
    GetBackColorRGB(&back);
    if (frameKind == kPlainFrame) {
        RGBColor black{0, 0, 0};
        TbxRGBForeColor(&black);
        // Moves the one-pixel line just outside the bounds and the attached bars, so it does not
        // cover the content.
        TbxInsetRect(&r, -1, -1);
        TbxFrameRect(&r);
    } else if (frameKind == kLookFrame) {
        LookMessage message{};
        message.message = 3;
        message.part = 8;    // entry-area frame
        message.variant = 4; // sunken
        TbxInsetRect(&r, 1, 1);
        message.rect = r;
        message.foreColorCode = 1000;
        message.backColorCode = 1001;
        AppearanceLook3(&message);
    }
    // Both colours are put back for each kind; a kind without a branch above has drawn nothing.
    TbxRGBForeColor(&fore);
    TbxRGBBackColor(&back);
}

void DialogItem::DrawFocusRing() {
    Rect r;
    GetFrameRect(&r);
    // Taking 4 back from the 5-pixel margin leaves the ring's rectangle one pixel outside the
    // bounds and the attached bars.
    TbxInsetRect(&r, 4, 4);
    TbxPenNormal();
    LookMessage message{};
    message.message = 3;
    message.part = 8;
    message.variant = 0;
    message.rect = r;
    message.flags = 0x0A; // enabled and focused
    AppearanceLook3(&message);
    TbxPenNormal();
}

void DialogItem::HiliteDropTarget(DragState*) {
    Rect r;
    GetFrameRect(&r);
    RGBColor fore, black{0, 0, 0};
    GetForeColorRGB(&fore);
    TbxPenNormal();
    TbxPenSize(2, 2);
    // Exclusive-or lets a second call with the same bounds take the highlight off again.
    TbxPenMode(kPatXor);
    TbxRGBForeColor(&black);
    TbxFrameRect(&r);
    TbxPenNormal();
    TbxRGBForeColor(&fore);
}

void DialogItem::LeaveDropRegion(Handle) {}
void DialogItem::Activate(bool) {}
void DialogItem::FocusChanged(bool) {}
bool DialogItem::Create(const uint8_t*, const ItemStyle*) { return true; }
bool DialogItem::IsDrawn() { return true; }

void CallFocusChanged(DialogItem* item, bool focused) {
    if (item) item->FocusChanged(focused);
}
