/*
 * Keeps the toolbox's windows as one front-to-back linked list and derives the rest from it: what
 * is visible, what must be redrawn and which window is active. A call that changes the list or a
 * window's place updates the record, marks the screen and the update regions, and recomputes the
 * visible regions with TbxCalcVisAll. An event source turns pending activations and non-empty
 * update regions into events. Many Tbx entry points reach the shipped routines in trapbase through
 * the trap table. A window's content, structure and update regions are global; its port's visible
 * region is local.
 */
#include "platform/toolbox/Windows.h"

#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Dialogs.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/screen/Screenshots.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Startup.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/Traps.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace {

// One observer at a time; null means nobody is told. CloseWindow calls it once the window has left
// the list, when TbxIsWindow already answers false, but before the regions and the native window
// go.
void (*gWindowClosedObserver)(WindowPtr window) = nullptr;

// An activate event waiting to be fetched. It names the window by reference, not by pointer, so
// that an entry for a window closed meanwhile is recognised and dropped even when a new window
// uses the same storage.
struct PendingActivate {
    uint32_t reference;
    uint16_t modifiers;
};

// front heads the list that nextWindow continues, hidden windows included. nextReference starts at
// 1 because 0 stands for no window, and TbxResetWindows does not set it back.
struct WindowLayerState {
    WindowRecord* front = nullptr;
    uint32_t nextReference = 1;
    std::deque<PendingActivate> activates;
    // The window highlighted as the front one (it got the last activate).
    WindowRecord* active = nullptr;
    // Size limits given by TbxSetWindowSizeLimits, by window.
    std::map<WindowPtr, Rect> sizeLimits;
};

WindowLayerState& W() {
    static WindowLayerState state;
    return state;
}

// The variant is the remainder of procID by 16: 16 gives 0, with a title bar, and 19 gives 3,
// without one.
bool HasTitleBar(int16_t procID) {
    int16_t variant = int16_t(procID % 16);
    return variant != 1 && variant != 2 && variant != 3;
}

bool HasGrowBox(int16_t procID) {
    int16_t variant = int16_t(procID % 16);
    return variant == 0 || variant == 8;
}

// Variant 8 has both the grow and the zoom box, 0 the grow box alone and 12 the zoom box alone.
bool HasZoomBox(int16_t procID) {
    int16_t variant = int16_t(procID % 16);
    return variant == 8 || variant == 12;
}

bool EmptyRect(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// The top and left edges are inside, the bottom and right ones outside, so two rectangles that
// share an edge do not both claim a point.
bool InRect(Point p, const Rect& r) {
    return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

// The offset from local to global coordinates.
int16_t GlobalDH(const WindowRecord* w) {
    // The port's bounds hold the negated global position of local zero: a window made at left 100
    // has bounds.left -100, hence an offset of 100.
    return int16_t(-w->port.portBits.bounds.left);
}
int16_t GlobalDV(const WindowRecord* w) {
    return int16_t(-w->port.portBits.bounds.top);
}

Rect ContentRect(const WindowRecord* w) {
    Rect r = w->port.portRect;
    return Rect{int16_t(r.top + GlobalDV(w)), int16_t(r.left + GlobalDH(w)), int16_t(r.bottom + GlobalDV(w)),
                int16_t(r.right + GlobalDH(w))};
}

// The title bar lies above the content, so only the top differs; without a title bar structure and
// content are equal.
Rect StructureRect(const WindowRecord* w) {
    Rect r = ContentRect(w);
    if (HasTitleBar(w->procID)) r.top = int16_t(r.top - kTitleBarHeight);
    return r;
}

// What the screen shows of the window: its structure and the one-pixel
// line the composition draws round it.
void DamageFrame(const WindowRecord* w) {
    // Works from the port's present place, so a caller that moves or resizes a window calls this
    // before and after the change to cover both outlines.
    Rect r = StructureRect(w);
    DamageScreen(Rect{int16_t(r.top - 1), int16_t(r.left - 1), int16_t(r.bottom + 1), int16_t(r.right + 1)});
}

// Both regions are derived from the port, so this has to run after a change of place or size and
// before the visible and update regions are worked out from them.
void SetRegions(WindowRecord* w) {
    Rect content = ContentRect(w), structure = StructureRect(w);
    TbxRectRgn(w->contRgn, &content);
    TbxRectRgn(w->strucRgn, &structure);
}

// Null when the current port is not a listed window; the invalidating and validating calls then
// change nothing.
WindowRecord* Current() {
    GrafPtr port;
    TbxGetPort(&port);
    return TbxIsWindow(port) ? AsWindowRecord(port) : nullptr;
}

// link points at the pointer that leads to w, so the first window needs no special case. For a
// window outside the list nothing but its own nextWindow changes.
void Unlink(WindowRecord* w) {
    WindowRecord** link = &W().front;
    while (*link && *link != w) link = &(*link)->nextWindow;
    if (*link) *link = w->nextWindow;
    w->nextWindow = nullptr;
}

// Links the window behind `behind` (InFrontOfAll: first; null: last).
void Link(WindowRecord* w, WindowPtr behind) {
    WindowRecord** link = &W().front;
    // A `behind` that is not in the list runs the search to the end, as null does, and the window
    // goes last.
    if (behind != InFrontOfAll()) {
        while (*link && reinterpret_cast<WindowPtr>(*link) != behind) link = &(*link)->nextWindow;
        if (*link) link = &(*link)->nextWindow;
    }
    w->nextWindow = *link;
    *link = w;
}

void PostActivate(WindowRecord* w, bool activate) {
    if (!w) return;
    // Bit 0 tells an activation (1) from a deactivation (0); WindowSource merges it into the
    // event's modifiers.
    W().activates.push_back({w->reference, uint16_t(activate ? 1 : 0)});
}

// Keeps the highlight and the activate events with the front visible window.
void FollowFront() {
    // The shipped routine is asked, not the trap, so a handler set for FrontWindow does not change
    // which window is highlighted.
    WindowRecord* front = AsWindowRecord(trapbase::FrontWindow());
    WindowRecord* active = W().active;
    if (front == active) return;
    if (active) {
        active->hilited = 0;
        if (active->visible) DamageFrame(active);
        // Queued before the activation below, so the program hears of the loss first.
        PostActivate(active, false);
    }
    if (front) {
        front->hilited = 1;
        DamageFrame(front);
        PostActivate(front, true);
    }
    // Recorded before the native message goes out, because its receiver may close a window and so
    // come back into this function.
    W().active = front;
    // The native window that was active hears of it at once (a list window
    // that closes when it loses the activation relies on this).
    if (active && active->nativeWindow)
        win32::DispatchFrameMessage(static_cast<win32::HWND>(active->nativeWindow), win32::WM_ACTIVATE,
                                    win32::WA_INACTIVE,
                                    front ? reinterpret_cast<win32::LPARAM>(front->nativeWindow) : 0);
}

// Gives at most one event a call and false when it has none, activates before updates. An activate
// whose window has been closed is dropped on the way.
bool WindowSource(int16_t mask, ToolboxEvent* event) {
    WindowLayerState& s = W();
    // With activates masked out the queue is left alone, and they wait for a call that accepts
    // them.
    if (EventMaskAccepts(mask, kActivateEvent)) {
        while (!s.activates.empty()) {
            PendingActivate pending = s.activates.front();
            s.activates.pop_front();
            if (!TbxWindowFromReference(pending.reference)) continue;
            std::memset(event, 0, sizeof *event);
            event->kind = kActivateEvent;
            event->message = pending.reference;
            event->when = TbxTickCount();
            TbxGetMouse(&event->where);
            // Bit 0 of the live modifiers is cleared first, so the pending value alone decides it.
            event->modifiers = uint16_t((TbxCurrentModifiers() & ~1u) | pending.modifiers);
            return true;
        }
    }
    if (EventMaskAccepts(mask, kUpdateEvent)) {
        for (WindowRecord* w = s.front; w; w = w->nextWindow) {
            // The update region is not emptied here, so the same window is reported again until
            // BeginUpdate takes its region. A hidden window keeps its region but gets no event.
            if (!w->visible || TbxEmptyRgn(w->updateRgn)) continue;
            std::memset(event, 0, sizeof *event);
            event->kind = kUpdateEvent;
            event->message = w->reference;
            event->when = TbxTickCount();
            TbxGetMouse(&event->where);
            event->modifiers = TbxCurrentModifiers();
            return true;
        }
    }
    return false;
}

// Adds what becomes uncovered: the structure of `w` to the update regions
// of the visible windows behind it (their content part).
void InvalidateBehind(const Rect& area) {
    // What is still uncovered on the way from front to back. A closed or hidden window must
    // already be unlinked or marked invisible, or it would take the exposed area itself.
    Handle exposed = TbxNewRgn();
    TbxRectRgn(exposed, &area);
    for (WindowRecord* w = W().front; w; w = w->nextWindow) {
        if (!w->visible) continue;
        Handle part = TbxNewRgn();
        TbxSectRgn(exposed, w->contRgn, part);
        TbxUnionRgn(w->updateRgn, part, w->updateRgn);
        // The whole structure is taken out, title bar included, so that windows further back are
        // not asked to redraw what this one hides.
        TbxDiffRgn(exposed, w->strucRgn, exposed);
        TbxDisposeRgn(part);
    }
    TbxDisposeRgn(exposed);
}

void InvalidateWhole(WindowRecord* w) {
    TbxUnionRgn(w->updateRgn, w->contRgn, w->updateRgn);
}

// Builds the record on the caller's storage or, when that is null, on the heap. When the record or
// one of its regions cannot be had, null is returned before the window is linked, so the list
// needs no repair.
WindowPtr MakeWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                     WindowPtr behind, Boolean goAway, intptr_t refCon) {
    WindowRecord* w = static_cast<WindowRecord*>(storage);
    bool own = w == nullptr;
    if (own) {
        w = static_cast<WindowRecord*>(std::calloc(1, sizeof(WindowRecord)));
        if (!w) return nullptr;
    } else {
        std::memset(w, 0, sizeof *w);
    }
    // Tells TbxDisposeWindow and TbxResetWindows whether the record is theirs to free.
    w->ownStorage = own;
    w->strucRgn = TbxNewRgn();
    w->contRgn = TbxNewRgn();
    w->updateRgn = TbxNewRgn();
    w->port.visRgn = TbxNewRgn();
    w->port.clipRgn = TbxNewRgn();
    if (!w->strucRgn || !w->contRgn || !w->updateRgn || !w->port.visRgn || !w->port.clipRgn) {
        for (Handle h : {w->strucRgn, w->contRgn, w->updateRgn, w->port.visRgn, w->port.clipRgn}) TbxDisposeRgn(h);
        if (own) std::free(w);
        return nullptr;
    }
    int16_t width = int16_t(bounds->right - bounds->left), height = int16_t(bounds->bottom - bounds->top);
    w->port.portRect = Rect{0, 0, height, width};
    // For bounds of top 40, left 10, bottom 140, right 210 the port is 200 wide and 100 high, and
    // these become top -40, left -10, bottom 60, right 190: local 0,0 lies at global left 10, top
    // 40.
    w->port.portBits.bounds = Rect{int16_t(-bounds->top), int16_t(-bounds->left), int16_t(height - bounds->top),
                                   int16_t(width - bounds->left)};
    // Nearly the whole coordinate range, so the clip of a new port cuts nothing off in practice.
    Rect wide{-32767, -32767, 32767, 32767};
    TbxRectRgn(w->port.clipRgn, &wide);
    w->port.txSize = 12;
    AttachPortSurface(&w->port, width, height);
    w->windowKind = kApplicationWindowKind;
    w->goAwayFlag = goAway;
    w->procID = procID;
    w->refCon = refCon;
    // The first byte is the length, so the copy takes it and the text, at most 256 bytes.
    if (title) std::memcpy(w->title, title, size_t(title[0]) + 1);
    w->reference = W().nextReference++;
    SetRegions(w);
    // Null means last, so a new window goes behind the others unless InFrontOfAll is given.
    Link(w, behind ? behind : nullptr);
    SetEventSource(&WindowSource);
    // A window made hidden owes no update yet; ShowWindow invalidates it when it appears.
    if (visible) {
        w->visible = 1;
        InvalidateWhole(w);
        DamageFrame(w);
    }
    TbxCalcVisAll();
    if (visible) FollowFront();
    const PortInitRecord* shell = TbxPortInitRecord();
    win32::HWND parent = shell && shell->clientWindow ? static_cast<win32::HWND>(shell->clientWindow)
                                                      : win32::GetDesktopWindow();
    // A window inside the shell's document area is its child; a zoom box is
    // the native window's maximise box.
    win32::DWORD style = (HasGrowBox(procID) ? win32::WS_THICKFRAME : 0) |
                         (HasZoomBox(procID) ? win32::WS_MAXIMIZEBOX : 0) |
                         (shell && shell->clientWindow ? win32::WS_CHILD : 0);
    // Attached after FollowFront has run, so the WM_ACTIVATE sent there for a new front window
    // does not name its native window yet.
    w->nativeWindow = win32::AttachToolboxWindow(&w->port, parent, style);
    // The new window becomes the current port, so drawing that follows goes into it.
    TbxSetPort(&w->port);
    return &w->port;
}

// --- A person at a 'DLOG' dialog ---

// The dialog's default button when no items were set on it: "OK" at the
// bottom right, item 1.
Rect DefaultButtonBox(WindowPtr dialog) {
    // A box 70 wide and 20 high, 12 from the right and bottom edges: a dialog 300 wide and 100
    // high gives left 218, top 68, right 288, bottom 88.
    const Rect& r = dialog->portRect;
    return Rect{int16_t(r.bottom - 32), int16_t(r.right - 82), int16_t(r.bottom - 12), int16_t(r.right - 12)};
}

bool InRectLocal(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The item a person's event hits: the enabled item under a click (the
// default button of a dialog without items), item 1 for Return or Enter,
// item 2 for Escape or command-period; 0 for none.
int16_t PersonHit(WindowPtr dialog, const ToolboxEvent& event) {
    if (!TbxIsWindow(dialog)) return 0;
    if (event.kind == kKeyDown || event.kind == kAutoKey) {
        // The low byte of the message is the character: 13 is Return, 3 Enter and 27 Escape.
        const uint8_t c = uint8_t(event.message & 0xFF);
        if (c == 13 || c == 3) return 1;
        if (c == 27 || (c == '.' && (event.modifiers & kCommandKey))) return 2;
        return 0;
    }
    if (event.kind != kMouseDown) return 0;
    GrafPtr saved;
    TbxGetPort(&saved);
    // TbxGlobalToLocal works on the current port, so the dialog has to be that port for the
    // conversion; the caller's port is put back right after.
    TbxSetPort(dialog);
    Point local = event.where;
    TbxGlobalToLocal(&local);
    TbxSetPort(saved);
    const int16_t count = TbxCountDialogItems(dialog);
    if (count == 0) return InRectLocal(local, DefaultButtonBox(dialog)) ? 1 : 0;
    // Items count from 1, and where boxes overlap the lowest number is met first.
    for (int16_t n = 1; n <= count; ++n) {
        int16_t kind = 0;
        Handle handle = 0;
        Rect box{};
        TbxGetDialogItem(dialog, n, &kind, &handle, &box);
        if (!kind || !InRectLocal(local, box)) continue;
        // A control item that is inactive cannot be pressed.
        if (kind >= 4 && kind <= 7 && handle && TbxGetHandleSize(handle) >= int32_t(sizeof(ControlRecord)) &&
            TbxDerefAs<ControlRecord>(handle)->contrlHilite == kControlInactive)
            return 0;
        // An inactive control has already ended the search with 0 above, so a click on it does not
        // fall through to a later item.
        return n;
    }
    return 0;
}

// What a dialog that nothing else draws shows a person: its texts, and the
// default button when it has no items of its own.
void DrawPersonDialog(WindowPtr dialog) {
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(dialog);
    TbxEraseRect(&dialog->portRect);
    // Baselines start at 24 and step by 16 across all four texts: a first text of two lines puts
    // the next text at 56.
    int16_t v = 24;
    for (int i = 0; i < 4; ++i) {
        std::string text = TbxGetParamText(i);
        if (text.empty()) continue;
        // Lines break at the returns the text holds.
        for (size_t from = 0; from <= text.size();) {
            // In "AB\rC" the first round draws two bytes and goes on at 3; the second finds no
            // return, draws one byte and sets from to 5, past the size of 4, which ends the loop.
            // A text that ends in a return gets an empty last line.
            size_t end = text.find('\r', from);
            if (end == std::string::npos) end = text.size();
            TbxMoveTo(16, v);
            TbxDrawText(text.data() + from, 0, int16_t(end - from));
            v = int16_t(v + 16);
            from = end + 1;
        }
    }
    if (TbxCountDialogItems(dialog) == 0) {
        Rect button = DefaultButtonBox(dialog);
        TbxFrameRoundRect(&button, 10, 10);
        static const uint8_t kOk[] = {2, 'O', 'K'};
        // Half the text's width is taken off the middle of the button to centre it; the baseline
        // sits 6 above the bottom edge.
        TbxMoveTo(int16_t((button.left + button.right) / 2 - TbxStringWidth(kOk) / 2), int16_t(button.bottom - 6));
        TbxDrawString(kOk);
    }
    TbxSetPort(saved);
}

// One step of a modal dialog a person answers: the next event (waited for
// a few ticks, through the event calls, so the engine's processes run
// meanwhile) goes to the filter first; the dialog's updates draw it.
void PersonModalStep(WindowPtr dialog, ModalFilterProc filter, int16_t* item) {
    constexpr uint32_t kStepTicks = 6;
    ToolboxEvent event{};
    if (!TbxWaitNextEvent(-1, &event, kStepTicks, 0)) event.kind = kNullEvent;
    // The filter ends the step only when it returns true and has set an item as well; true with
    // item 0 lets the event be handled below.
    if (filter && filter(dialog, &event, item) && *item) return;
    if (event.kind == kUpdateEvent) {
        WindowPtr window = TbxWindowFromReference(event.message);
        // The pair runs for windows other than the dialog too: BeginUpdate empties the update
        // region, without which the same update event would come back at the next step.
        TbxBeginUpdate(window);
        if (window == dialog && TbxCountDialogItems(dialog) == 0) DrawPersonDialog(dialog);
        TbxEndUpdate(window);
        return;
    }
    *item = PersonHit(dialog, event);
}

} // namespace

// --- The toolbox's own routines ---

namespace trapbase {

// Builds the same window as NewCWindow, but the two have their own trap slots, so a handler set
// for one does not see calls of the other.
WindowPtr NewWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                    WindowPtr behind, Boolean goAway, intptr_t refCon) {
    return MakeWindow(storage, bounds, title, visible, procID, behind, goAway, refCon);
}

WindowPtr NewCWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                     WindowPtr behind, Boolean goAway, intptr_t refCon) {
    return MakeWindow(storage, bounds, title, visible, procID, behind, goAway, refCon);
}

// Takes the window out but does not free its record; TbxDisposeWindow and TbxResetWindows do that
// for records they own. The outline is read while the port is intact, and what lay behind is
// invalidated only after the window has left the list.
void CloseWindow(WindowPtr window) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    Rect area = StructureRect(w);
    bool wasVisible = w->visible;
    if (wasVisible) DamageFrame(w);
    Unlink(w);
    // Cleared here so that the FollowFront at the end neither writes to the closed record nor
    // queues a deactivation for it.
    if (W().active == w) W().active = nullptr;
    // Limits are kept by address, so a later window on the same storage would otherwise inherit
    // them.
    W().sizeLimits.erase(window);
    GrafPtr port;
    TbxGetPort(&port);
    // The port's regions and surface are about to go, so it must not stay current.
    if (port == window) TbxSetPort(nullptr);
    // Whoever keeps the port for later (a process switched out) lets go of it.
    if (gWindowClosedObserver) gWindowClosedObserver(window);
    // The window's controls go with it (a tracking under way ends).
    TbxKillControls(window);
    // savedVisRgn holds a region here when the window is closed between BeginUpdate and EndUpdate.
    for (Handle h : {w->strucRgn, w->contRgn, w->updateRgn, w->port.visRgn, w->port.clipRgn, w->savedVisRgn})
        TbxDisposeRgn(h);
    DetachPortSurface(window);
    auto native = static_cast<win32::HWND>(w->nativeWindow);
    // A window that goes keeps neither the capture nor the focus.
    if (native && win32::GetCapture() == native) win32::ReleaseCapture();
    if (native && win32::GetFocus() == native) win32::SetFocus(nullptr);
    win32::DetachToolboxWindow(native);
    w->nativeWindow = nullptr;
    // The record can outlive the close, on the caller's storage for one, so it is left without
    // handles that have been disposed of.
    w->strucRgn = w->contRgn = w->updateRgn = w->port.visRgn = w->port.clipRgn = w->savedVisRgn = 0;
    if (wasVisible) InvalidateBehind(area);
    TbxCalcVisAll();
    FollowFront();
}

void ShowWindow(WindowPtr window) {
    // A window that is already visible is left alone, so a second call causes no redraw.
    if (!TbxIsWindow(window) || AsWindowRecord(window)->visible) return;
    WindowRecord* w = AsWindowRecord(window);
    w->visible = 1;
    // The visible region was empty while the window was hidden, so the whole content is due for
    // drawing.
    InvalidateWhole(w);
    DamageFrame(w);
    TbxCalcVisAll();
    FollowFront();
}

void HideWindow(WindowPtr window) {
    if (!TbxIsWindow(window) || !AsWindowRecord(window)->visible) return;
    WindowRecord* w = AsWindowRecord(window);
    // Cleared first, so that InvalidateBehind passes over this window and those behind it get the
    // exposed area.
    w->visible = 0;
    DamageFrame(w);
    InvalidateBehind(StructureRect(w));
    TbxCalcVisAll();
    FollowFront();
}

void SelectWindow(WindowPtr window) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    if (W().front != w) {
        Unlink(w);
        Link(w, InFrontOfAll());
        if (w->visible) InvalidateWhole(w);
        if (w->visible) DamageFrame(w);
        TbxCalcVisAll();
    }
    // Run even when the order is unchanged: after TbxBringToFront the first window of the list may
    // not be the active one yet.
    FollowFront();
}

// The head of the list may be hidden, so this can differ from TbxLMGetWindowList.
WindowPtr FrontWindow() {
    for (WindowRecord* w = W().front; w; w = w->nextWindow)
        if (w->visible) return &w->port;
    return nullptr;
}

void BeginUpdate(WindowPtr window) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    // Saved once: a second BeginUpdate before EndUpdate must not replace the full region with the
    // narrowed one.
    if (!w->savedVisRgn) {
        w->savedVisRgn = TbxNewRgn();
        TbxCopyRgn(w->port.visRgn, w->savedVisRgn);
    }
    // What the update draws may bypass the raster (a pixel map written in
    // place): the screen takes the whole area from the window again.
    if (w->visible) DamageScreen(TbxRegionBounds(w->updateRgn));
    Handle update = TbxNewRgn();
    TbxCopyRgn(w->updateRgn, update);
    // The update region is global and the visible region local, so the copy is shifted before the
    // two are intersected. For a window at global left 100 an area at 110 becomes 10.
    TbxOffsetRgn(update, int16_t(-GlobalDH(w)), int16_t(-GlobalDV(w)));
    TbxSectRgn(w->port.visRgn, update, w->port.visRgn);
    SetPortUpdateClip(window, update);
    TbxDisposeRgn(update);
    // Emptied before the drawing starts, so an area invalidated meanwhile stays for the next
    // update event.
    TbxSetEmptyRgn(w->updateRgn);
}

void EndUpdate(WindowPtr window) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    // Without a BeginUpdate there is nothing to restore.
    if (!w->savedVisRgn) return;
    SetPortUpdateClip(window, 0);
    TbxCopyRgn(w->savedVisRgn, w->port.visRgn);
    TbxDisposeRgn(w->savedVisRgn);
    // Zero marks that no update is under way, which is what BeginUpdate tests.
    w->savedVisRgn = 0;    ScreenshotWindowDrawn(window);
}

void InvalRgn(Handle region) {
    WindowRecord* w = Current();
    if (!w || !region) return;
    // A copy is shifted, so the caller's region keeps its coordinates.
    Handle global = TbxNewRgn();
    TbxCopyRgn(region, global);
    TbxOffsetRgn(global, GlobalDH(w), GlobalDV(w));
    // Cut to the content, so that neither the title bar nor anything beyond the window enters the
    // update region.
    TbxSectRgn(global, w->contRgn, global);
    TbxUnionRgn(w->updateRgn, global, w->updateRgn);
    TbxDisposeRgn(global);
}

void InvalRect(const Rect* rect) {
    // Drawing code invalidates the same areas again and again before an
    // update comes: when the update region already covers the rectangle the
    // merge would change nothing, so it is not done.
    if (WindowRecord* w = Current(); w && rect) {
        // The 32-bit sums keep a rectangle near the limits from wrapping: 32000 plus 1000 is
        // 33000, which does not fit 16 bits, so the shortcut is passed over.
        const int32_t dh = GlobalDH(w), dv = GlobalDV(w);
        const int32_t top = rect->top + dv, left = rect->left + dh, bottom = rect->bottom + dv,
                      right = rect->right + dh;
        auto fits = [](int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
        if (fits(top) && fits(left) && fits(bottom) && fits(right) &&
            RegionCoversRect(w->updateRgn, Rect{int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)}))
            return;
    }
    Handle region = TbxNewRgn();
    TbxRectRgn(region, rect);
    // Inside this namespace the name means the shipped routine, so a handler set for the InvalRgn
    // trap does not see this call.
    InvalRgn(region);
    TbxDisposeRgn(region);
}

void SetOrigin(int16_t h, int16_t v) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    int16_t dh = int16_t(h - port->portRect.left), dv = int16_t(v - port->portRect.top);
    if (!dh && !dv) return;
    // Shifting both rectangles alike changes the local numbering and leaves the window where it is
    // on the screen.
    for (Rect* r : {&port->portRect, &port->portBits.bounds}) {
        r->left = int16_t(r->left + dh);
        r->right = int16_t(r->right + dh);
        r->top = int16_t(r->top + dv);
        r->bottom = int16_t(r->bottom + dv);
    }
    // The visible region is local and has to follow, as does the copy BeginUpdate saved, or
    // EndUpdate would restore it in the old numbering. The window's global regions need no shift.
    if (port->visRgn) TbxOffsetRgn(port->visRgn, dh, dv);
    if (TbxIsWindow(port) && AsWindowRecord(port)->savedVisRgn)
        TbxOffsetRgn(AsWindowRecord(port)->savedVisRgn, dh, dv);
}

// The library's one pump: messages posted to native windows reach them here.
void SystemTask() {
    win32::DeliverPostedMessages();
    DeliverQueuedInput();
}

void SetCursor(const Cursor* cursor) {
    // Recorded in the shipped routine, so a handler that does not pass the call on leaves no
    // record.
    TbxRecordPresentation("SetCursor");
    SetCursorImage(cursor);
}

void SetMenuBar(Handle menuList) {
    TbxRecordPresentation("SetMenuBar");
    InstallMenuList(menuList);
}

void HiliteMenu(int16_t menuID) {
    TbxRecordPresentation(("HiliteMenu " + std::to_string(menuID)).c_str());
    SetHilitedMenu(menuID);
}

void ModalDialog(ModalFilterProc filter, int16_t* item) {
    *item = 0;
    WindowPtr dialog = FrontWindow();
    // With a person at the screen one call handles one event and may return with item 0, so the
    // caller calls again until an item is set.
    if (win32::PersonAtScreen()) {
        PersonModalStep(dialog, filter, item);
        return;
    }
    // Headless, the filter is shown one event, a null event when none is there, before the answer
    // is asked for.
    if (filter) {
        ToolboxEvent event{};
        if (!TbxGetNextEvent(-1, &event)) event.kind = kNullEvent;
        if (filter(dialog, &event, item) && *item) return;
    }
    win32::EngineDialog asked;
    asked.dialogId = TbxDialogIdOf(dialog);
    TbxFillParamTexts(&asked);
    // The answer is an item number as text: "3" gives item 3. A missing responder or an empty
    // answer counts as item 2.
    win32::DialogResponder* responder = win32::GetDialogResponder();
    std::string answer = responder ? responder->AnswerEngineDialog(&asked) : std::string();
    *item = int16_t(answer.empty() ? 2 : std::atoi(answer.c_str()));
}

} // namespace trapbase

// --- The entry points ---

WindowPtr TbxNewWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                       WindowPtr behind, Boolean goAway, intptr_t refCon) {
    using F = decltype(&trapbase::NewWindow);
    // The table holds bare pointers, so the cast must name the routine's real shape; decltype of
    // the shipped routine keeps the two in step. The pointer is called without a test, so the slot
    // must not be null.
    return TrapRoutineOf<F>(kTrapNewWindow)(storage, bounds, title, visible, procID, behind, goAway, refCon);
}

WindowPtr TbxNewCWindow(void* storage, const Rect* bounds, const uint8_t* title, Boolean visible, int16_t procID,
                        WindowPtr behind, Boolean goAway, intptr_t refCon) {
    using F = decltype(&trapbase::NewCWindow);
    return TrapRoutineOf<F>(kTrapNewCWindow)(storage, bounds, title, visible, procID, behind, goAway, refCon);
}

void TbxCloseWindow(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::CloseWindow)>(kTrapCloseWindow)(window);
}
void TbxShowWindow(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::ShowWindow)>(kTrapShowWindow)(window);
}
void TbxHideWindow(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::HideWindow)>(kTrapHideWindow)(window);
}
void TbxSelectWindow(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::SelectWindow)>(kTrapSelectWindow)(window);
}
WindowPtr TbxFrontWindow() {
    return TrapRoutineOf<decltype(&trapbase::FrontWindow)>(kTrapFrontWindow)();
}
void TbxBeginUpdate(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::BeginUpdate)>(kTrapBeginUpdate)(window);
}
void TbxEndUpdate(WindowPtr window) {
    TrapRoutineOf<decltype(&trapbase::EndUpdate)>(kTrapEndUpdate)(window);
}
void TbxInvalRect(const Rect* rect) {
    TrapRoutineOf<decltype(&trapbase::InvalRect)>(kTrapInvalRect)(rect);
}
void TbxInvalRgn(Handle region) {
    TrapRoutineOf<decltype(&trapbase::InvalRgn)>(kTrapInvalRgn)(region);
}
void TbxSetOrigin(int16_t h, int16_t v) {
    TrapRoutineOf<decltype(&trapbase::SetOrigin)>(kTrapSetOrigin)(h, v);
}
void TbxSystemTask() {
    TrapRoutineOf<decltype(&trapbase::SystemTask)>(kTrapSystemTask)();
}
void TbxSetCursor(const Cursor* cursor) {
    TrapRoutineOf<decltype(&trapbase::SetCursor)>(kTrapSetCursor)(cursor);
}
void TbxSetMenuBar(Handle menuList) {
    TrapRoutineOf<decltype(&trapbase::SetMenuBar)>(kTrapSetMenuBar)(menuList);
}
void TbxHiliteMenu(int16_t menuID) {
    TrapRoutineOf<decltype(&trapbase::HiliteMenu)>(kTrapHiliteMenu)(menuID);
}
void TbxModalDialog(ModalFilterProc filter, int16_t* item) {
    TrapRoutineOf<decltype(&trapbase::ModalDialog)>(kTrapModalDialog)(filter, item);
}

// --- Other calls ---

void TbxDisposeWindow(WindowPtr window) {
    if (!TbxIsWindow(window)) return;
    // Read before the close, since a handler set for the trap may do more than the shipped
    // routine.
    bool own = AsWindowRecord(window)->ownStorage;
    TbxCloseWindow(window);
    // A handler may leave the window in the list, and then its record is kept. The port lies at
    // the start of the record, so the window pointer is also the address that was allocated.
    if (own && !TbxIsWindow(window)) std::free(window);
}

WindowPtr TbxLMGetWindowList() {
    return W().front ? &W().front->port : nullptr;
}

// The window is not looked up in the list, so it must be null or a live window. Hidden windows are
// returned too.
WindowPtr TbxGetNextWindow(WindowPtr window) {
    WindowRecord* next = window ? AsWindowRecord(window)->nextWindow : nullptr;
    return next ? &next->port : nullptr;
}

int16_t TbxFindWindow(Point where, WindowPtr* window) {
    *window = nullptr;
    // Tested before the windows, so the menu bar wins over a window that reaches under it.
    if (where.v < TbxScreenBounds().top + kMenuBarHeight) return kInMenuBar;
    for (WindowRecord* w = W().front; w; w = w->nextWindow) {
        if (!w->visible || !InRect(where, StructureRect(w))) continue;
        *window = &w->port;
        if (w->windowKind < 0) return kInSysWindow;
        Rect content = ContentRect(w);
        if (InRect(where, content)) {
            // The last 15 pixels at the corner, the box TbxDrawGrowIcon draws: content that ends
            // at right 300, bottom 200 has it from left 285, top 185.
            Rect grow{int16_t(content.bottom - 15), int16_t(content.right - 15), content.bottom, content.right};
            return HasGrowBox(w->procID) && InRect(where, grow) ? kInGrow : kInContent;
        }
        // What is left of the structure is the title bar. With content from 100 to 300 the close
        // box answers from 108 to 119 and the zoom box from 280 on.
        int16_t fromLeft = int16_t(where.h - content.left);
        if (w->goAwayFlag && fromLeft >= 8 && fromLeft < 20) return kInGoAway;
        if (HasZoomBox(w->procID) && where.h >= content.right - 20) return w->zoomed ? kInZoomIn : kInZoomOut;
        return kInDrag;
    }
    return kInDesk;
}

// Reorders without FollowFront, so the highlight and the activate events stay with the earlier
// window until a later call follows the front.
void TbxBringToFront(WindowPtr window) {
    if (!TbxIsWindow(window) || W().front == AsWindowRecord(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    Unlink(w);
    Link(w, InFrontOfAll());
    if (w->visible) InvalidateWhole(w);
    if (w->visible) DamageFrame(w);
    TbxCalcVisAll();
}

void TbxSendBehind(WindowPtr window, WindowPtr behind) {
    // A window sent behind itself would not be found after Unlink and would end up last, so the
    // call is ignored.
    if (!TbxIsWindow(window) || window == behind) return;
    WindowRecord* w = AsWindowRecord(window);
    Unlink(w);
    Link(w, behind);
    if (w->visible) DamageFrame(w);
    // Works on the new order: the windows now ahead of this one get their part of the area first,
    // and its own content gets what they leave.
    if (w->visible) InvalidateBehind(StructureRect(w));
    TbxCalcVisAll();
}

// Changes the highlight alone; the active window and the queue of activate events are not touched.
void TbxHiliteWindow(WindowPtr window, Boolean on) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    if (w->visible && w->hilited != (on ? 1 : 0)) DamageFrame(w);
    w->hilited = on ? 1 : 0;
}

void TbxMoveWindow(WindowPtr window, int16_t h, int16_t v, Boolean front) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    // Kept because InvalidateBehind needs the old outline after the port has moved.
    Rect before = StructureRect(w);
    Rect content = ContentRect(w);
    int16_t dh = int16_t(h - content.left), dv = int16_t(v - content.top);
    if (w->visible && (dh || dv)) DamageFrame(w);
    Rect& b = w->port.portBits.bounds;
    // The bounds hold the negated position, so the distance is subtracted: a move from left 100 to
    // 130 takes bounds.left from -100 to -130.
    b = Rect{int16_t(b.top - dv), int16_t(b.left - dh), int16_t(b.bottom - dv), int16_t(b.right - dh)};
    // The update region is global, so updates still owed have to move with the content.
    TbxOffsetRgn(w->updateRgn, dh, dv);
    SetRegions(w);
    if (w->visible && (dh || dv)) DamageFrame(w);
    if (w->visible) {
        InvalidateBehind(before);
        InvalidateWhole(w);
    }
    if (front) TbxSelectWindow(window);
    TbxCalcVisAll();
}

void TbxSizeWindow(WindowPtr window, int16_t width, int16_t height, Boolean update) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    Rect before = StructureRect(w);
    if (w->visible) DamageFrame(w);
    // Counted from the port's own origin, which SetOrigin may have moved. The bounds are not
    // changed, so the top left corner keeps its place on the screen.
    w->port.portRect.right = int16_t(w->port.portRect.left + width);
    w->port.portRect.bottom = int16_t(w->port.portRect.top + height);
    ResizePortSurface(window, width, height);
    SetRegions(w);
    if (w->visible) DamageFrame(w);
    // A smaller window must not keep update areas outside its new content.
    TbxSectRgn(w->updateRgn, w->contRgn, w->updateRgn);
    if (w->visible && update) {
        InvalidateBehind(before);
        InvalidateWhole(w);
    }
    TbxCalcVisAll();
}

void TbxValidRgn(Handle region) {
    WindowRecord* w = Current();
    if (!w || !region) return;
    Handle global = TbxNewRgn();
    TbxCopyRgn(region, global);
    TbxOffsetRgn(global, GlobalDH(w), GlobalDV(w));
    // Not cut to the content as in InvalRgn: taking away an area outside the update region changes
    // nothing.
    TbxDiffRgn(w->updateRgn, global, w->updateRgn);
    TbxDisposeRgn(global);
}

void TbxValidRect(const Rect* rect) {
    Handle region = TbxNewRgn();
    TbxRectRgn(region, rect);
    TbxValidRgn(region);
    TbxDisposeRgn(region);
}

void TbxDrawGrowIcon(WindowPtr window) {
    TbxRecordPresentation("DrawGrowIcon");
    if (!window) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    // The box in the corner the two scroll bars leave: its edges, and two
    // overlapping squares, the larger one behind.
    const Rect& port = window->portRect;
    const Rect box{int16_t(port.bottom - 15), int16_t(port.right - 15), port.bottom, port.right};
    TbxEraseRect(&box);
    TbxMoveTo(box.left, box.top);
    TbxLineTo(int16_t(box.right - 1), box.top);
    TbxMoveTo(box.left, box.top);
    TbxLineTo(box.left, int16_t(box.bottom - 1));
    const Rect large{int16_t(box.top + 5), int16_t(box.left + 5), int16_t(box.top + 13), int16_t(box.left + 13)};
    const Rect small{int16_t(box.top + 3), int16_t(box.left + 3), int16_t(box.top + 9), int16_t(box.left + 9)};
    TbxFrameRect(&large);
    // Removes the part of the large frame that would otherwise show inside the small square.
    TbxEraseRect(&small);
    TbxFrameRect(&small);
    TbxSetPort(saved);
}

void TbxDragWindow(WindowPtr window, Point start, const Rect* limit) {
    TbxRecordPresentation("DragWindow");
    // Headless the window stays; a person drags its outline.
    if (!win32::PersonAtScreen() || !TbxIsWindow(window)) return;
    // With the command key held a window is dragged without coming to the front.
    if (!(TbxCurrentModifiers() & kCommandKey)) TbxSelectWindow(window);
    Rect bounds = limit ? *limit : TbxScreenBounds();
    Handle outline = TbxNewRgn();
    TbxCopyRgn(AsWindowRecord(window)->strucRgn, outline);
    GrafPtr saved, desk;
    TbxGetPort(&saved);
    TbxGetWMgrPort(&desk);
    // The outline is drawn on the current port, so the window manager's port, which spans the
    // screen, has to be set for the drag.
    TbxSetPort(desk);
    int32_t moved = TbxDragGrayRgn(outline, start, &bounds, &bounds, 0, nullptr);
    TbxSetPort(saved);
    TbxDisposeRgn(outline);
    if (moved == 0 || moved == kDragOutside) return;
    // Undoes the packing of TbxDragGrayRgn: 0x0005FFFD means 3 to the left and 5 down.
    const int16_t dh = int16_t(moved & 0xFFFF), dv = int16_t(uint32_t(moved) >> 16);
    Rect content = TbxWindowContentRect(window);
    TbxMoveWindow(window, int16_t(content.left + dh), int16_t(content.top + dv), false);
}

namespace {
// Where a press ends: the queued mouse-up (taken) once one is there, meeting
// a scripted pointer's steps on the way; else the mouse as it is now.
Point ReleasePoint(Point start) {
    ToolboxEvent up{};
    for (;;) {
        if (EventQueueTake(int16_t(1 << kMouseUp), &up, true)) return up.where;
        // With no mouse-up queued and no pointer step left the loop gives up rather than wait.
        if (!EventQueuePollPointer()) break;
    }
    Point end = start;
    TbxGetMouse(&end);
    return end;
}

// The press counts only when it ends on the same part of the same window, so moving off the box
// before the release cancels it.
bool ReleasedInPart(WindowPtr window, Point start, int16_t part) {
    if (!TbxIsWindow(window)) return false;
    WindowPtr hit = nullptr;
    return TbxFindWindow(ReleasePoint(start), &hit) == part && hit == window;
}
} // namespace

bool TbxTrackGoAway(WindowPtr window, Point start) {
    return ReleasedInPart(window, start, kInGoAway);
}

bool TbxTrackBox(WindowPtr window, Point start, int16_t part) {
    return ReleasedInPart(window, start, part);
}

void TbxZoomWindow(WindowPtr window, int16_t part, Boolean) {
    if (!TbxIsWindow(window)) return;
    TbxRecordPresentation(("ZoomWindow " + std::to_string(part)).c_str());
    // The size each zoomed-out window had before, to zoom back in to.
    static std::map<WindowPtr, std::pair<int16_t, int16_t>> userSizes;
    const Rect& port = AsWindowRecord(window)->port.portRect;
    if (part == kInZoomOut) {
        // Read before the resize, since port refers to the live rectangle that TbxSizeWindow
        // changes.
        userSizes[window] = {int16_t(port.right - port.left), int16_t(port.bottom - port.top)};
        Rect screen = TbxScreenBounds();
        // A 640 by 480 screen gives a window of 632 by 432; its position stays as it is.
        TbxSizeWindow(window, int16_t(screen.right - screen.left - 8), int16_t(screen.bottom - screen.top - 48), true);
    } else if (part == kInZoomIn) {
        auto it = userSizes.find(window);
        // Without a remembered size there is nothing to go back to, and the window keeps its size.
        if (it == userSizes.end()) return;
        TbxSizeWindow(window, it->second.first, it->second.second, true);
        userSizes.erase(it);
    }
}

// The rectangle is read as two ranges, not as an area: left to right bounds the width and top to
// bottom the height, as TbxGrowWindow tests them. Null removes the limits.
void TbxSetWindowSizeLimits(WindowPtr window, const Rect* limits) {
    if (!TbxIsWindow(window)) return;
    if (limits) W().sizeLimits[window] = *limits;
    else W().sizeLimits.erase(window);
}

bool TbxGetWindowSizeLimits(WindowPtr window, Rect* limits) {
    auto it = W().sizeLimits.find(window);
    if (it == W().sizeLimits.end()) return false;
    *limits = it->second;
    return true;
}

int32_t TbxGrowWindow(WindowPtr window, Point start, const Rect* limits) {
    if (!TbxIsWindow(window)) return 0;
    // Declared at this level because limits may point at it until the checks below are done.
    Rect kept;
    if (!limits && TbxGetWindowSizeLimits(window, &kept)) limits = &kept;
    Point end = ReleasePoint(start);
    const Rect& port = AsWindowRecord(window)->port.portRect;
    int32_t width = port.right - port.left + (end.h - start.h);
    int32_t height = port.bottom - port.top + (end.v - start.v);
    if (width == port.right - port.left && height == port.bottom - port.top) return 0;
    // A size outside the limits is refused with 0, the same answer as for no change, and not
    // pulled back to the limit.
    if (limits && (width < limits->left || width > limits->right || height < limits->top || height > limits->bottom))
        return 0;
    if (width < 0 || height < 0 || width > 0x7FFF || height > 0x7FFF) return 0;
    // Height in the high word, width in the low one: a 200 by 100 window dragged by 20 and 10
    // gives 220 by 110, or 0x006E00DC. The window itself is not resized here.
    return int32_t(uint32_t(height) << 16 | uint32_t(width));
}

void TbxSystemClick(const ToolboxEvent*, WindowPtr) {
    TbxRecordPresentation("SystemClick");
}

void TbxSetDialogItemState(int16_t state, int16_t partLessOne) {
    TbxRecordPresentation(("SetDialogItemState " + std::to_string(state) + " " + std::to_string(partLessOne)).c_str());
}

namespace {
// Update and activate events carry a window reference in their message, a mouse-down is resolved
// by its position, and other kinds, keys among them, go to the front window. The result can be
// null.
WindowPtr EventWindow(const ToolboxEvent* event) {
    switch (event->kind) {
    case kUpdateEvent:
    case kActivateEvent:
        return TbxWindowFromReference(event->message);
    case kMouseDown: {
        WindowPtr window = nullptr;
        TbxFindWindow(event->where, &window);
        return window;
    }
    default:
        return TbxFrontWindow();
    }
}
} // namespace

bool TbxIsDialogEvent(const ToolboxEvent* event) {
    WindowPtr window = EventWindow(event);
    return window && TbxGetWindowKind(window) == kDialogWindowKind;
}

bool TbxDialogSelect(const ToolboxEvent* event, WindowPtr* dialog, int16_t* item) {
    *dialog = EventWindow(event);
    *item = 0;
    // dialog is filled in before this test, so the caller gets it even with a false answer.
    if (event->kind != kMouseDown && event->kind != kKeyDown && event->kind != kAutoKey) return false;
    if (win32::PersonAtScreen()) {
        *item = PersonHit(*dialog, *event);
        return *item > 0;
    }
    win32::EngineDialog asked;
    asked.dialogId = TbxDialogIdOf(*dialog);
    TbxFillParamTexts(&asked);
    // Unlike in ModalDialog, a missing responder or an empty answer gives item 0, so the event
    // hits nothing.
    win32::DialogResponder* responder = win32::GetDialogResponder();
    std::string answer = responder ? responder->AnswerEngineDialog(&asked) : std::string();
    *item = int16_t(answer.empty() ? 0 : std::atoi(answer.c_str()));
    return *item > 0;
}

intptr_t TbxGetWRefCon(WindowPtr window) {
    return TbxIsWindow(window) ? AsWindowRecord(window)->refCon : 0;
}
void TbxSetWRefCon(WindowPtr window, intptr_t refCon) {
    if (TbxIsWindow(window)) AsWindowRecord(window)->refCon = refCon;
}
void TbxSetWTitle(WindowPtr window, const uint8_t* title) {
    if (!TbxIsWindow(window) || !title) return;
    std::memcpy(AsWindowRecord(window)->title, title, size_t(title[0]) + 1);
    if (AsWindowRecord(window)->visible) DamageFrame(AsWindowRecord(window));
}
void TbxGetWTitle(WindowPtr window, uint8_t* title) {
    // Set first, so that a closed window yields an empty title. The buffer needs room for the
    // length byte and up to 255 more.
    title[0] = 0;
    if (TbxIsWindow(window)) std::memcpy(title, AsWindowRecord(window)->title, size_t(AsWindowRecord(window)->title[0]) + 1);
}
int16_t TbxGetWindowKind(WindowPtr window) {
    return TbxIsWindow(window) ? AsWindowRecord(window)->windowKind : 0;
}
void TbxSetWindowKind(WindowPtr window, int16_t kind) {
    if (TbxIsWindow(window)) AsWindowRecord(window)->windowKind = kind;
}
bool TbxIsWindowVisible(WindowPtr window) {
    return TbxIsWindow(window) && AsWindowRecord(window)->visible;
}
Rect TbxWindowContentRect(WindowPtr window) {
    return TbxIsWindow(window) ? ContentRect(AsWindowRecord(window)) : Rect{0, 0, 0, 0};
}
Rect TbxWindowStructureRect(WindowPtr window) {
    return TbxIsWindow(window) ? StructureRect(AsWindowRecord(window)) : Rect{0, 0, 0, 0};
}

// Goes from front to back and gathers the structures passed on the way; a window sees its content
// less what lies in front. It has to run after a change of order, place, size or visibility.
void TbxCalcVisAll() {
    Handle covered = TbxNewRgn();
    for (WindowRecord* w = W().front; w; w = w->nextWindow) {
        if (!w->visible) {
            // A hidden window shows nothing and covers nothing, so it does not join the covered
            // area either.
            TbxSetEmptyRgn(w->port.visRgn);
            continue;
        }
        TbxDiffRgn(w->contRgn, covered, w->port.visRgn);
        // Worked out in global coordinates, then moved to the port's local ones.
        TbxOffsetRgn(w->port.visRgn, int16_t(-GlobalDH(w)), int16_t(-GlobalDV(w)));
        TbxUnionRgn(covered, w->strucRgn, covered);
    }
    TbxDisposeRgn(covered);
}

void TbxLocalToScreen(Point* point) { TbxLocalToGlobal(point); }

void TbxLocalToGlobal(Point* point) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    // Subtracting the bounds adds the window's position: with bounds.left -100, local 5 becomes
    // 105. Without a current port the point is left as it is.
    point->h = int16_t(point->h - port->portBits.bounds.left);
    point->v = int16_t(point->v - port->portBits.bounds.top);
}

void TbxGlobalToLocal(Point* point) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) return;
    point->h = int16_t(point->h + port->portBits.bounds.left);
    point->v = int16_t(point->v + port->portBits.bounds.top);
}

Rect TbxScreenBounds() {
    // Rect takes top, left, bottom, right, so the height comes before the width.
    return Rect{0, 0, int16_t(win32::GetSystemMetrics(win32::SM_CYSCREEN)),
                int16_t(win32::GetSystemMetrics(win32::SM_CXSCREEN))};
}

uint32_t TbxWindowReference(WindowPtr window) {
    return TbxIsWindow(window) ? AsWindowRecord(window)->reference : 0;
}

// A closed window is no longer in the list, so its reference gives null; events that outlive their
// window rely on this.
WindowPtr TbxWindowFromReference(uint32_t reference) {
    if (!reference) return nullptr;
    for (WindowRecord* w = W().front; w; w = w->nextWindow)
        if (w->reference == reference) return &w->port;
    return nullptr;
}

// Compares addresses without reading through window, so a pointer left over from a closed window
// may be passed and gives false, unless a newer window has the same address.
bool TbxIsWindow(WindowPtr window) {
    if (!window) return false;
    for (WindowRecord* w = W().front; w; w = w->nextWindow)
        if (&w->port == window) return true;
    return false;
}

win32::HWND TbxGetWindowHWND(WindowPtr window) {
    return TbxIsWindow(window) ? static_cast<win32::HWND>(AsWindowRecord(window)->nativeWindow) : nullptr;
}

win32::HWND TbxCreateNativeChildWindow(WindowPtr window, const char* className, uint32_t style, const Rect* bounds) {
    win32::HWND parent = TbxGetWindowHWND(window);
    // A closed window has no native handle to be the parent, so no child is made.
    if (!parent || !bounds) return nullptr;
    return win32::CreateWindowExA(0, className, "", style, bounds->left, bounds->top, bounds->right - bounds->left,
                                  bounds->bottom - bounds->top, parent, nullptr);
}

void TbxChangeContentUpdate(WindowPtr window, Handle clientRegion, bool validate) {
    if (!TbxIsWindow(window)) return;
    WindowRecord* w = AsWindowRecord(window);
    Handle global = TbxNewRgn();
    if (clientRegion) {
        TbxCopyRgn(clientRegion, global);
        Rect content = ContentRect(w);
        // The region counts from the content's top left corner, not in the port's coordinates, so
        // SetOrigin has no effect on it, unlike a region given to InvalRgn.
        TbxOffsetRgn(global, content.left, content.top);
        TbxSectRgn(global, w->contRgn, global);
    } else {
        // A null region stands for the whole content.
        TbxCopyRgn(w->contRgn, global);
    }
    if (validate)
        TbxDiffRgn(w->updateRgn, global, w->updateRgn);
    else
        TbxUnionRgn(w->updateRgn, global, w->updateRgn);
    TbxDisposeRgn(global);
}

bool TbxContentUpdateCovers(WindowPtr window, const Rect& rect) {
    if (!TbxIsWindow(window)) return false;
    WindowRecord* w = AsWindowRecord(window);
    Rect content = ContentRect(w);
    // With content at left 100, top 40, a rectangle at left 5, top 5 becomes 105 and 45, the
    // numbering of the update region.
    Rect global{int16_t(rect.top + content.top), int16_t(rect.left + content.left),
                int16_t(rect.bottom + content.top), int16_t(rect.right + content.left)};
    return RegionCoversRect(w->updateRgn, global);
}

bool TbxGetContentUpdate(WindowPtr window, Handle clientRegion) {
    if (!TbxIsWindow(window) || !clientRegion) return false;
    WindowRecord* w = AsWindowRecord(window);
    Rect content = ContentRect(w);
    // Overwrites the caller's region. True says that the window exists, even when nothing is due
    // for redrawing.
    TbxSectRgn(w->updateRgn, w->contRgn, clientRegion);
    TbxOffsetRgn(clientRegion, int16_t(-content.left), int16_t(-content.top));
    return true;
}

void TbxGetWMgrPort(GrafPtr* port) {
    GrafPtr screen = TbxScreenPort();
    // The port spans the screen (the drags' limit is its rectangle).
    if (screen && EmptyRect(screen->portRect)) screen->portRect = TbxScreenBounds();
    if (port) *port = screen;
}

namespace {
// A person drags: the outline follows the pointer, drawn in exclusive-or on
// the current port (the window manager's, clipped as the caller set it)
// until the release; the release point.
Point FollowDrag(Handle region, Point start, int16_t axis) {
    PenState pen;
    TbxGetPenState(&pen);
    TbxPenNormal();
    TbxPenMode(kPatXor);
    TbxPenPat(&TbxDrawingGlobals()->gray);
    // Exclusive-or drawing cancels itself, so framing the same place twice removes the outline.
    // The region is shifted back each time, which keeps offsets counted from start and returns it
    // to the caller unmoved.
    auto frameAt = [&](Point at) {
        const int16_t dh = axis == 2 ? 0 : int16_t(at.h - start.h), dv = axis == 1 ? 0 : int16_t(at.v - start.v);
        TbxOffsetRgn(region, dh, dv);
        TbxFrameRgn(region);
        TbxOffsetRgn(region, int16_t(-dh), int16_t(-dv));
    };
    Point shown = start;
    frameAt(shown);
    // With a clock run by hand the pointer moves only by its script: a loop
    // that stops meeting new steps gives up.
    for (int unchanged = 0; TbxStillDown() && unchanged < 1000;) {
        Point mouse;
        TbxGetMouse(&mouse);
        ++unchanged;
        if (mouse.h != shown.h || mouse.v != shown.v) {
            frameAt(shown);
            shown = mouse;
            frameAt(shown);
            unchanged = 0;
        }
        // A wait that answers true clears the count, so the limit is reached only by passes with
        // neither movement nor such a wait.
        if (EventQueueWaitATick()) unchanged = 0;
    }
    // Erases the last outline while the exclusive-or pen is still set.
    frameAt(shown);
    TbxSetPenState(&pen);
    ToolboxEvent up;
    // Taken out of the queue, so that the release is not handled again as an event of its own.
    if (EventQueueTake(int16_t(1 << kMouseUp), &up, true)) return up.where;
    Point end;
    TbxGetMouse(&end);
    return end;
}
} // namespace

int32_t TbxDragGrayRgn(Handle region, Point start, const Rect* limit, const Rect*, int16_t axis, void*) {
    // The release point: a queued mouse-up, waited for while the button is
    // held; once it is up with none queued, the mouse where it is.
    Point end;
    if (win32::PersonAtScreen() && region) {
        end = FollowDrag(region, start, axis);
        if (limit && !InRect(end, *limit)) return kDragOutside;
        // Axis 1 keeps the horizontal part alone and axis 2 the vertical part; the limit above is
        // tested on the point before this cut.
        int32_t dh = axis == 2 ? 0 : end.h - start.h;
        int32_t dv = axis == 1 ? 0 : end.v - start.v;
        // The uint16_t cast keeps the sign of a negative horizontal offset out of the high word:
        // dh -3 and dv 5 pack to 0x0005FFFD.
        return int32_t((uint32_t(uint16_t(dv)) << 16) | uint16_t(dh));
    }
    for (;;) {
        ToolboxEvent up;
        // A queued mouse-up comes first because it holds the place of the release, while
        // TbxGetMouse gives only the present position.
        if (TbxGetNextEvent(int16_t(1 << kMouseUp), &up)) {
            end = up.where;
            break;
        }
        if (!TbxButton()) {
            TbxGetMouse(&end);
            break;
        }
        // A scripted pointer's next step comes before any wait.
        if (EventQueuePollPointer()) continue;
        // Reached only with the button down, no mouse-up fetched and no scripted step due.
        TbxWaitNextEvent(int16_t(1 << kMouseUp), &up, kSleepForever, 0);
        if (up.kind == kMouseUp) {
            end = up.where;
            break;
        }
    }
    if (limit && !InRect(end, *limit)) return kDragOutside;
    int32_t dh = axis == 2 ? 0 : end.h - start.h;
    int32_t dv = axis == 1 ? 0 : end.v - start.v;
    return int32_t((uint32_t(uint16_t(dv)) << 16) | uint16_t(dh));
}

void TbxSetWindowClosedObserver(void (*observer)(WindowPtr window)) { gWindowClosedObserver = observer; }

void TbxResetWindows() {
    while (W().front) {
        WindowPtr window = &W().front->port;
        bool own = W().front->ownStorage;
        // The shipped routine is called directly: it unlinks the window, on which the end of this
        // loop depends and which a handler need not do.
        trapbase::CloseWindow(window);
        if (own) std::free(window);
    }
    // Closing one window can activate the next and queue an event, so the queue is emptied after
    // the loop.
    W().activates.clear();
    W().active = nullptr;
}

namespace {
// Only a flag for TbxMouseCaptured to report; setting it takes no native capture.
bool gMouseCaptured = false;
} // namespace

void TbxCaptureMouse(int16_t capture) { gMouseCaptured = capture != 0; }

bool TbxMouseCaptured() { return gMouseCaptured; }
