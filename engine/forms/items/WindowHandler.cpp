/*
 * Routes toolbox events to the methods of one owning ItemDialog and runs that dialog modally.
 * RunModal alternates an idle pass with fetching an event; DispatchEvent picks the handler by
 * event kind and window part, and the handlers set the port before calling the dialog. An item
 * drag goes from BeginDrag through TrackDrag to EndDrag, sharing dragState, dragSource and
 * trackingDepth. While the depth is above zero and a drag state exists, Idle and DoMouseUp feed
 * the drag instead of the dialog.
 */
#include "engine/forms/items/DialogItems.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/services/MenuBars.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/DialogResponder.h"

#include <string>

namespace {

constexpr int16_t kDragCursor = 601;
constexpr int16_t kZoomOption = 38;
// Turns the modal loop asks the responder before it gives up on a dialog
// the answers do not end.
constexpr int32_t kMostResponderAsks = 64;

// The window the handler's owner is updating (saved and restored around an
// update, since an update can nest).
WindowPtr updatingWindow = nullptr;

// Without a dialog or a window the current port stays as it was.
void SetPortOf(ItemDialog* target) {
    if (target && target->window) TbxSetPort(target->window);
}

} // namespace

WindowHandler::WindowHandler(ItemDialog* dialog) : owner(dialog) {}

WindowHandler::~WindowHandler() {
    delete dragState;
}

// Gives a dialog for the owner's window only, read from the window's reference value, which must
// therefore hold an ItemDialog pointer. Null for other windows becomes a null target in
// DispatchEvent.
ItemDialog* WindowHandler::ResponderForWindow(WindowPtr window) {
    if (!window || !owner || window != owner->window) return nullptr;
    return reinterpret_cast<ItemDialog*>(TbxGetWRefCon(window));
}

// Clicks are located by their point, while releases and keys belong to the front window wherever
// the mouse is. Update and activate events name their window in the message.
WindowPtr WindowOfEvent(const ToolboxEvent* event) {
    switch (event->kind) {
    case kMouseDown: {
        WindowPtr window = nullptr;
        FindWindowAtPoint(event->where, &window);
        return window;
    }
    case kMouseUp:
    case kKeyDown:
    case kAutoKey:
        return TbxFrontWindow();
    case kUpdateEvent:
    case kActivateEvent:
        return TbxWindowFromReference(event->message);
    default:
        return nullptr;
    }
}

void WindowHandler::DoUpdate(ItemDialog* target, const ToolboxEvent* event) {
    WindowPtr window = TbxWindowFromReference(event->message);
    if (window) TbxSetPort(window);
    if (!target || window != target->window) return;
    WindowPtr saved = updatingWindow;
    updatingWindow = window;
    target->Update();
    updatingWindow = saved;
    // Widens the clip to the whole port again, so that a narrower one left by the update does not
    // cut off later drawing.
    TbxClipRect(&window->portRect);
}

void WindowHandler::DoKeyDown(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    target->KeyDown(event);
}

void WindowHandler::DoMenuChoice(ItemDialog* target, int32_t choice, uint16_t modifiers) {
    // The high 16 bits are the menu, the low 16 the item: 0x00810003 is item 3 of menu 129. The
    // highlight of the menu title is removed once the command has run.
    target->DoMenuChoice(static_cast<int16_t>(choice >> 16), static_cast<int16_t>(choice & 0xFFFF), modifiers);
    ToolboxHiliteMenu(0);
}

void WindowHandler::DoDragWindow(ItemDialog*, const ToolboxEvent*) {}

void WindowHandler::DoGoAway(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    if (TbxTrackGoAway(target->window, event->where)) target->GoAway();
}

void WindowHandler::DoGrow(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    int32_t size = TbxGrowWindow(target->window, event->where, &target->sizeLimits);
    // Zero means the size did not change. Otherwise the low half is the width and the high half
    // the height: 0x00C80140 gives a window 320 wide and 200 high.
    if (!size) return;
    TbxSizeWindow(target->window, static_cast<int16_t>(size & 0xFFFF), static_cast<int16_t>(size >> 16), false);
    InvalidatePortRect(target->window);
    target->Resized();
}

void WindowHandler::DoZoom(ItemDialog* target, const ToolboxEvent* event, int16_t part) {
    SetPortOf(target);
    if (!TbxTrackBox(target->window, event->where, part)) return;
    intptr_t before = 0;
    // The option is changed just for the zoom; its earlier value is kept and put back right after.
    if (zoomThroughOption) before = TbxSetOption(1, kZoomOption, 1);
    TbxZoomWindow(target->window, part, false);
    if (zoomThroughOption) TbxSetOption(1, kZoomOption, before);
    InvalidatePortRect(target->window);
    target->Zoomed();
}

void WindowHandler::DoContentClick(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    target->MouseDown(event);
}

void WindowHandler::DoMouseUp(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    // A release during an item drag ends the drag, and the dialog's MouseUp is not called. The
    // event's point is global, and its conversion relies on the port set above.
    if (trackingDepth > 0 && dragState) {
        Point point = event->where;
        TbxGlobalToLocal(&point);
        EndDrag(&point);
        return;
    }
    target->MouseUp(event);
}

void WindowHandler::DoActivate(ItemDialog* target, const ToolboxEvent* event) {
    SetPortOf(target);
    // Bit 0 of the modifiers tells activation (1) from deactivation (0).
    target->ActivateWindow((event->modifiers & 1) != 0);
}

void WindowHandler::AdjustTrackingDepth(bool increase) {
    // Each increase needs its decrease. A surplus decrease is ignored, so the depth does not go
    // below zero.
    if (increase) ++trackingDepth;
    else if (trackingDepth > 0) --trackingDepth;
}

// --- Dispatch ---

void WindowHandler::DispatchEvent(const ToolboxEvent* event, ItemDialog* target) {
    // The target is null when the event is not for the owner's window. Menu choices, releases and
    // keys then still reach the owner, but clicks in window parts, updates and activation need a
    // real target.
    ItemDialog* responder = target ? target : owner;
    // A null event is the idle call. The dialog's IdleEvent runs each time, but mouse and drag
    // tracking only while its window is the front visible one.
    if (!event) {
        if (!responder) return;
        SetPortOf(responder);
        Point mouse;
        TbxGetMouse(&mouse);
        TbxGlobalToLocal(&mouse);
        currentEvent = ToolboxEvent{0, 0, TbxTickCount(), mouse, 0};
        if (responder->window && responder->window == FindFrontVisibleWindow()) Idle();
        responder->IdleEvent();
        return;
    }
    currentEvent = *event;
    switch (event->kind) {
    case kMouseDown: {
        WindowPtr window = nullptr;
        int16_t part = FindWindowAtPoint(event->where, &window);
        switch (part) {
        case kInMenuBar:
            if (!responder) return;
            responder->PrepareMenus();
            if (int32_t choice = SelectMenuFromEvent(event)) DoMenuChoice(responder, choice, event->modifiers);
            return;
        case kInSysWindow:
            TbxSystemClick(event, window);
            return;
        case kInContent:
            // A content click in a window without a target only brings that window forward; the
            // click itself is not passed on.
            if (target) DoContentClick(target, event);
            else if (window) BringWindowToFront(window);
            return;
        case kInDrag:
            if (target) DoDragWindow(target, event);
            return;
        case kInGrow:
            if (target) DoGrow(target, event);
            return;
        case kInGoAway:
            if (window && window == static_cast<WindowPtr>(ClipboardWindow)) {
                if (TbxTrackGoAway(window, event->where)) CloseClipboardWindow();
            } else if (target) {
                DoGoAway(target, event);
            }
            return;
        case kInZoomIn:
        case kInZoomOut:
            if (target) DoZoom(target, event, part);
            return;
        default:
            return;
        }
    }
    case kMouseUp:
        if (responder) DoMouseUp(responder, event);
        return;
    case kKeyDown:
    case kAutoKey:
        if (!responder) return;
        if (commandKeysToMenus && (event->modifiers & kCommandKey)) {
            responder->PrepareMenus();
            // A command key that matches no menu item gives 0 and falls through to the dialog as
            // an ordinary key.
            if (int32_t choice = TbxMenuKey(static_cast<int16_t>(event->message & 0xFF))) {
                DoMenuChoice(responder, choice, event->modifiers);
                return;
            }
        }
        DoKeyDown(responder, event);
        return;
    case kUpdateEvent:
        // The second test matters when no clipboard window exists: a message that resolves to no
        // window would otherwise compare equal to null.
        if (TbxWindowFromReference(event->message) == static_cast<WindowPtr>(ClipboardWindow) && ClipboardWindow)
            DrawClipboardWindow();
        else if (target)
            DoUpdate(target, event);
        return;
    case kActivateEvent:
        if (target) DoActivate(target, event);
        return;
    case kResponderMessageEvent:
        DeliverResponderMessage(event->message);
        return;
    default:
        return;
    }
}

// --- The modal loop ---

namespace {

// Asks the responder what a user would do in the dialog, and does it: an
// item number clicks that item, anything else presses Escape. False when
// there is no responder.
bool AskResponder(ItemDialog* dialog) {
    win32::DialogResponder* responder = win32::GetDialogResponder();
    if (!responder) return false;
    win32::EngineDialog view;
    view.dialogId = dialog->GetDitlId();
    view.window = dialog->window ? TbxWindowReference(dialog->window) : 0;
    // The view describes the items under their numbers as text keys, "1" for the first; missing
    // items are left out.
    for (int32_t number = 1; number <= dialog->CountItems(); ++number) {
        DialogItem* item = dialog->GetItem(number);
        if (!item) continue;
        std::string key = std::to_string(number);
        uint8_t text[256] = {0};
        item->GetText(text);
        // The text is a Pascal string, its length in the first byte: 2, 'O', 'K' becomes "OK".
        // Empty texts get no entry.
        if (text[0]) view.texts[key] = std::string(reinterpret_cast<char*>(text + 1), text[0]);
        view.numbers[key] = item->GetValue();
        view.enabled[key] = item->IsEnabled() && item->IsAvailable();
    }
    std::string answer = responder->AnswerEngineDialog(&view);
    // A responder that posted events itself is asked again once the
    // dialog has taken them.
    if (view.runOnEvents) return true;
    // An empty answer, or one that does not start with a number, becomes 0, below the item
    // numbers, which start at 1.
    int32_t number = answer.empty() ? 0 : std::atoi(answer.c_str());
    DialogItem* item = dialog->GetItem(number);
    if (item && dialog->window) {
        // The click goes the way a user's would: through the queue, at the
        // item's centre.
        GrafPtr saved;
        // The conversion to global coordinates works in the current port, so the dialog's port is
        // set for it and the caller's restored.
        TbxGetPort(&saved);
        TbxSetPort(dialog->window);
        // A Point takes the vertical value first: bounds with top 10, bottom 30, left 40 and right
        // 100 give v 20, h 70.
        Point centre{static_cast<int16_t>((item->bounds.top + item->bounds.bottom) / 2),
                     static_cast<int16_t>((item->bounds.left + item->bounds.right) / 2)};
        TbxLocalToGlobal(&centre);
        TbxSetPort(saved);
        EventQueueSetMouse(centre);
        EventQueuePost(ToolboxEvent{kMouseDown, 0, TbxTickCount(), centre, 0});
        EventQueuePost(ToolboxEvent{kMouseUp, 0, TbxTickCount(), centre, kButtonUp});
    } else {
        EventQueuePost(ToolboxEvent{kKeyDown, 27, TbxTickCount(), Point{0, 0}, 0});
    }
    return true;
}

uint8_t StopFlag() {
    const ProcessRecord* process = CurrentProcessRecord();
    return process ? process->abort : 0;
}

} // namespace

int32_t WindowHandler::RunModal() {
    // Counts over the whole run of the dialog and is not reset when an answer has an effect.
    int32_t asks = 0;
    for (;;) {
        DispatchEvent(nullptr, owner);
        if (owner->endCode) return owner->endCode;
        ToolboxEvent event{};
        // Headless, the dialog's user is the responder: asked whenever the
        // loop would otherwise wait. A person at the screen is waited for.
        if (trackingDepth == 0 && !win32::PersonAtScreen() && !TbxEventAvail(-1, &event)) {
            // Without a responder the dialog ends at once with code 1. With one, 64 asks are
            // allowed; the 65th is still made, but the loop ends before its events are taken.
            if (!AskResponder(owner) || ++asks > kMostResponderAsks) {
                owner->endCode = 1;
                return 1;
            }
        }
        int16_t got = GetProcessEvent(-1, &event, trackingDepth > 0 ? 0 : 3, false);
        if (got && event.kind != 0) DispatchEvent(&event, ResponderForWindow(WindowOfEvent(&event)));
        // Checked again after the event, so a dialog that has just ended gets no further idle
        // pass. Its end code also wins over the process's stop flag.
        if (owner->endCode) return owner->endCode;
        if (uint8_t stop = StopFlag()) return stop;
    }
}

void WindowHandler::Idle() {
    if (!owner || !owner->window) return;
    TbxSetPort(owner->window);
    Point mouse;
    bool down = GetMouseState(owner->window, &mouse);
    if (trackingDepth > 0 && dragState) {
        if (down) TrackDrag(&mouse);
        else EndDrag(&mouse);
        return;
    }
    // The button is up but the dialog still tracks a press, so a release is made up here to finish
    // it. Its point is turned back to global, as in real mouse events.
    if (owner->tracking && !down) {
        Point global = mouse;
        TbxLocalToGlobal(&global);
        ToolboxEvent up{kMouseUp, 0, TbxTickCount(), global, 0};
        owner->MouseUp(&up);
    }
    owner->MouseMoved(mouse);
}

// --- Drag and drop between items ---

void WindowHandler::BeginDrag(Point* start, DialogItem* source) {
    if (Handle cursor = TbxGetCursor(kDragCursor)) TbxSetCursor(cursor);
    dragSource = source;
    owner->BeginTracking();
    // Drops a state left from an earlier drag, so that one at most is owned.
    delete dragState;
    dragState = new DragState();
    // With the start as last point, TrackDrag draws nothing until the mouse has moved.
    dragState->lastPoint = *start;
    source->PrepareDrag(start, dragState);
    AdjustTrackingDepth(true);
}

void WindowHandler::TrackDrag(Point* point) {
    if (!dragState || !dragSource) return;
    TbxSetPort(owner->window);
    TbxClipRect(&owner->window->portRect);
    // Outside the window nothing changes: the outline, the target and the last point stay as they
    // were.
    if (!TbxPtInRect(*point, &owner->window->portRect)) return;
    if (point->h == dragState->lastPoint.h && point->v == dragState->lastPoint.v) return;
    // The old outline goes before the target search, which may change highlights beneath it; the
    // new one is drawn afterwards.
    if (dragState->shown) dragSource->DrawDragFeedback(&dragState->lastPoint, dragState, false);
    dragState->shown = 1;
    FindDropTarget(dragSource, *point);
    dragSource->DrawDragFeedback(point, dragState, true);
    dragState->lastPoint = *point;
}

bool WindowHandler::FindDropTarget(DialogItem* source, Point point) {
    DragState* state = dragState;
    DialogItem* old = state->target;
    if (old) {
        // Inside the agreed region the earlier answer holds and the item is not asked again.
        if (TbxPtInRgn(point, state->dropRegion)) return true;
        old->LeaveDropRegion(state->dropRegion);
        TbxSetEmptyRgn(state->dropRegion);
    }
    DialogItem* item = owner->ItemAt(point);
    if (!item) {
        // HiliteDropTarget is told neither on nor off, so its calls must pair up: one when an item
        // becomes the target, one when it stops being it. An item that stays the target gets none.
        if (old) old->HiliteDropTarget(state);
        state->target = nullptr;
        return false;
    }
    if (old && item != old) old->HiliteDropTarget(state);
    // The region starts as the item's whole bounds and is handed to AcceptDrag with the question.
    // Whatever it holds afterwards decides when the item is asked again.
    TbxRectRgn(state->dropRegion, &item->bounds);
    FourCharCode kind = item->AcceptDrag(point, source, state->dropRegion, state);
    // Two conditions must hold: the item names a kind other than the rejecting one, and the drag
    // state accepts that kind.
    bool accepted = kind != kRejectDrop && state->DropRegionAcceptsKind(kind);
    if (accepted) {
        state->agreedKind = kind;
        if (item != old) item->HiliteDropTarget(state);
    } else if (item == old) {
        item->HiliteDropTarget(state);
    }
    state->target = accepted ? item : nullptr;
    if (!accepted) TbxSetEmptyRgn(state->dropRegion);
    return accepted;
}

void WindowHandler::EndDrag(Point* point) {
    if (!dragState || !dragSource) return;
    // One last step brings the target and the last point up to the release point if that lies in
    // the window.
    TrackDrag(point);
    TbxInitCursor();
    DragState* state = dragState;
    DialogItem* source = dragSource;
    // The drop happens where the outline last was: a release outside the
    // window leaves it at the last point inside.
    Point at = state->lastPoint;
    if (state->shown) source->DrawDragFeedback(&at, state, false);
    DialogItem* target = state->target;
    FourCharCode kind = state->agreedKind;
    if (target) {
        target->LeaveDropRegion(state->dropRegion);
        target->HiliteDropTarget(state);
    }
    // Target and kind were copied above, so the state can be cleared before the drop is delivered.
    TbxSetEmptyRgn(state->dropRegion);
    state->target = nullptr;
    state->agreedKind = kRejectDrop;
    if (target) {
        void* data = nullptr;
        int32_t length = 0;
        // If the source cannot supply the agreed kind, nothing is dropped. The data goes back to
        // the source for disposal right after ReceiveDrop, so the receiver must not keep the
        // pointer.
        if (source->GetDragData(kind, &data, &length)) {
            target->ReceiveDrop(source, at, data, length, kind);
            source->DisposeDragData(kind, data);
        }
    }
    // The source still needs the state here, so it is deleted only afterwards. EndTracking and the
    // lowered depth balance the calls made in BeginDrag.
    source->EndDragFeedback(&at, state);
    owner->EndTracking();
    delete dragState;
    dragState = nullptr;
    dragSource = nullptr;
    AdjustTrackingDepth(false);
}
