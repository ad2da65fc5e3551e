/*
 * Ties windows to kinds: a kind has a four-character code and a handler, and an attached window's
 * updates, clicks, closes and shows reach that handler as messages. AttachWindowCallbacksWithData
 * looks the kind up once and stores its position, so kinds have to be registered before windows
 * are attached; the callbacks it installs go through CallHandler. A window may also carry a
 * context, and ShowWindowsOfContext shows the windows of one context and hides those of others.
 * The table, the attachments and the swapped owners live in the one state behind K(). Helpers for
 * resizing windows and drawing controls come first.
 */
#include "engine/services/WindowKinds.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/services/MainWindow.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/UsersEditor.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <map>
#include <vector>

bool GrowWindowWithLimits(const ToolboxEvent* event, int16_t minWidth, int16_t maxWidth,
                          int16_t minHeight, int16_t maxHeight) {
    if (!event) return false;
    WindowPtr window = nullptr;
    TbxFindWindow(event->where, &window);
    if (!window) return false;
    // The toolbox refuses a size outside its limits; ours are clamped to, so
    // it is asked with the widest ones.
    const Rect any{1, 1, INT16_MAX, INT16_MAX};
    int32_t grown = TbxGrowWindow(window, event->where, &any);
    if (grown == 0) return false;
    const Rect& bounds = window->portRect;
    // The result packs the height in the high half and the width in the low: 0x012C0190 is 300
    // high and 400 wide. Raising the maximum to at least the minimum keeps the range valid for
    // clamp, so a minimum of 200 with a maximum of 100 gives 200.
    int width = std::clamp<int>(grown & 0xFFFF, minWidth, std::max(minWidth, maxWidth));
    int height = std::clamp<int>(grown >> 16, minHeight, std::max(minHeight, maxHeight));
    if (width == bounds.right - bounds.left && height == bounds.bottom - bounds.top) return false;
    TbxSizeWindow(window, int16_t(width), int16_t(height), true);
    InvalidateWholeWindow(window);
    return true;
}

// Only right and bottom of the rectangle are used, as the smallest width and height.
bool GrowWindowWithMouse(const ToolboxEvent* event, const Rect& minimum) {
    return GrowWindowWithLimits(event, minimum.right, kLargestWindowSize, minimum.bottom,
                                kLargestWindowSize);
}

void DrawGrowIcon() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Handle clip = TbxNewRgn();
    TbxGetClip(clip);
    const Rect corner{int16_t(port->portRect.bottom - 15), int16_t(port->portRect.right - 15), port->portRect.bottom,
                      port->portRect.right};
    // The toolbox call also draws the scroll bar lines along the window's edges; clipping to the
    // 15-pixel corner leaves just the box. The old clip waits in a region of our own, to be put
    // back and disposed.
    TbxClipRect(&corner);
    TbxPenNormal();
    const RGBColor black{0, 0, 0};
    TbxRGBForeColor(&black);
    TbxDrawGrowIcon(static_cast<WindowPtr>(port));
    TbxSetClip(clip);
    TbxDisposeRgn(clip);
}

void DrawGrowIconCopy() { DrawGrowIcon(); }

bool IsControlVisible(Handle control) {
    return control && TbxIsControl(control) && TbxDerefAs<ControlRecord>(control)->contrlVis != 0;
}

void DrawControlIfVisible(Handle control) {
    if (IsControlVisible(control)) TbxDraw1Control(control);
}

void SetControlActive(Handle control, bool active) {
    if (control && TbxIsControl(control)) TbxHiliteControl(control, active ? 0 : kControlInactive);
}

bool IsControlTitleEmpty(Handle control) {
    return !control || !TbxIsControl(control) || TbxDerefAs<ControlRecord>(control)->contrlTitle[0] == 0;
}

// --- The window-kind table ---

namespace {

constexpr int32_t Code(const char (&c)[5]) { return int32_t(MakeFourCharCode(c)); }

struct WindowKindState {
    // Attachments hold one-based positions in this list, so entries may be replaced in place but
    // not removed or reordered while windows are attached.
    std::vector<WindowKindEntry> kinds;
    std::map<void*, AttachedWindow> attached;
    // The owner each swapped window had before SwapWindowOwner.
    std::map<void*, int16_t> previousOwners;
};

WindowKindState& K() {
    static WindowKindState state;
    return state;
}

bool IsLiveWindow(void* window) {
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (w == window) return true;
    return false;
}

// The attached window's entry, forgetting it once its window has closed.
AttachedWindow* AttachmentOf(void* window) {
    // The result points into the map and must not be used after a call that may drop the entry,
    // such as a handler that closes the window.
    auto found = K().attached.find(window);
    if (found == K().attached.end()) return nullptr;
    if (!IsLiveWindow(window)) {
        K().attached.erase(found);
        return nullptr;
    }
    return &found->second;
}

const WindowKindEntry* KindAt(int16_t position) {
    return position >= 1 && position <= int16_t(K().kinds.size()) ? &K().kinds[size_t(position - 1)] : nullptr;
}

void CallHandler(void* window, int16_t message, const uint8_t* text, intptr_t value) {
    const AttachedWindow* attached = AttachmentOf(window);
    const WindowKindEntry* kind = attached ? KindAt(attached->position) : nullptr;
    if (!kind || !kind->handler) return;
    static const uint8_t kEmpty[1] = {0};
    // Handlers get an empty string in place of null, so they may read the length byte without a
    // test.
    kind->handler(window, TbxGetWRefCon(static_cast<WindowPtr>(window)), message, text ? text : kEmpty, value);
}

void UpdateCallback(void* window, void*) {
    if (!AttachmentOf(window)) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(static_cast<WindowPtr>(window));
    CallHandler(window, kKindUpdateMessage, nullptr, 0);
    TbxSetPort(saved);
}

void ClickCallback(void* event, void* window) {
    auto* click = static_cast<ToolboxEvent*>(event);
    WindowPtr hit = nullptr;
    if (click) TbxFindWindow(click->where, &hit);
    if (!AttachmentOf(window)) return;
    TbxSetPort(static_cast<WindowPtr>(window));
    ProcessRecord* p = CurrentProcessRecord();
    void* previous = p ? p->currentEvent : nullptr;
    // The process sees this click as its current event while the handler runs. The record is
    // looked up again afterwards, since the handler may have changed or ended the process.
    if (p) p->currentEvent = event;
    CallHandler(window, kKindClickMessage, nullptr, reinterpret_cast<intptr_t>(event));
    if ((p = CurrentProcessRecord())) p->currentEvent = previous;
}

// Engine dialogs: each message becomes an event for the process that owns
// the dialog window (close and show as activates whose flag tells a close,
// an update as an update).
void EngineDialogWindowHandler(void* window, intptr_t, int16_t message, const uint8_t*, intptr_t value) {
    ToolboxEvent event{};
    if (message == kKindClickMessage && value) {
        event = *reinterpret_cast<const ToolboxEvent*>(value);
    } else if (message == kKindCloseMessage || message == kKindShowMessage) {
        event.kind = kActivateEvent;
        event.message = TbxWindowReference(static_cast<WindowPtr>(window));
        event.modifiers = message == kKindCloseMessage ? 1 : 0;
    } else if (message == kKindUpdateMessage) {
        event.kind = kUpdateEvent;
        event.message = TbxWindowReference(static_cast<WindowPtr>(window));
    } else {
        return;
    }
    PostEventToProcess(&event, GetWindowProcess(window));
}

bool IsEngineKind(int32_t code) {
    for (int32_t k : {Code("FORM"), Code("ORGA"), Code("PASS"), Code("PROC"), Code("STRU"), Code("TASK")})
        if (k == code) return true;
    return false;
}

} // namespace

void InitWindowKinds() {
    K().kinds.clear();
    RegisterWindowKind(Code("DLQZ"), nullptr, &EngineDialogWindowHandler, 0);
    RegisterWindowKind(Code("CLIP"), nullptr, &ClipboardWindowHandler, 0);
    RegisterWindowKind(Code("PASS"), nullptr, &PasswordWindowKindHandler, 0);
}

void RegisterWindowKind(int32_t code, const Rect* rect, WindowKindHandler handler, uint8_t flag) {
    WindowKindEntry entry{code, handler, rect ? *rect : Rect{}, flag};
    for (WindowKindEntry& e : K().kinds)
        if (e.code == code) {
            // Replacing in place keeps the position that attached windows already hold.
            e = entry;
            return;
        }
    K().kinds.push_back(entry);
}

// The pointer leads into the table and may go stale when another kind is registered.
const WindowKindEntry* FindWindowKind(int32_t code) {
    for (const WindowKindEntry& e : K().kinds)
        if (e.code == code) return &e;
    return nullptr;
}

void AttachWindowCallbacks(void* window, int32_t code) { AttachWindowCallbacksWithData(window, code, 0); }

void AttachWindowCallbacksWithData(void* window, int32_t code, int32_t context) {
    WindowRegistryEntry* entry = nullptr;
    if (!window || !FindWindowProcessEntry(window, &entry)) return;
    WindowHandlerProc oldUpdate;
    ClickHandlerProc oldClick;
    void* oldData;
    ExchangeWindowHandler(window, &UpdateCallback, window, &oldUpdate, &oldData);
    ExchangeWindowHandler2(window, &ClickCallback, window, &oldClick, &oldData);
    // Stays 0 for an unknown code: the window is attached but its messages reach no handler, even
    // if the kind is registered later.
    int16_t position = 0;
    for (size_t i = 0; i < K().kinds.size(); ++i)
        if (K().kinds[i].code == code) position = int16_t(i + 1);
    K().attached[window] = AttachedWindow{code, position, uint8_t(IsEngineKind(code) ? 1 : 0), context};
}

bool GetAttachedWindow(void* window, AttachedWindow* attached) {
    const AttachedWindow* found = AttachmentOf(window);
    if (found && attached) *attached = *found;
    return found != nullptr;
}

void SendActivateToWindowHandler(void* window, const ToolboxEvent* notice) {
    CallHandler(window, kKindClickMessage, nullptr, reinterpret_cast<intptr_t>(notice));
}

bool DispatchAttachedWindowEvent(int16_t message, void* window, const uint8_t* text, intptr_t value) {
    // A copy, because the handler may close the window and drop the entry before its context is
    // needed below.
    AttachedWindow attached{};
    if (!GetAttachedWindow(window, &attached)) return false;
    CallHandler(window, message, text, value);
    if (message == kKindCloseMessage) {
        // Without a context the window's code stands in: closing a window attached with context 0
        // shows the windows whose context is that code.
        ShowWindowsOfContext(attached.context ? attached.context : attached.code);
    } else if (message == kKindShowMessage) {
        // ShowWindowsOfContext skips windows of context 0, so passing 0 shows nothing and hides
        // each visible attached window that has a context.
        if (!GetAttachedWindow(FrontProcessWindow(), nullptr)) ShowWindowsOfContext(0);
    }
    return true;
}

void ShowWindowsOfContext(int32_t context) {
    bool hid = true;
    // Hiding may change the window list, so the walk starts over after each hide. It ends once a
    // whole walk finds nothing left to hide.
    while (hid) {
        hid = false;
        for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
            const AttachedWindow* attached = AttachmentOf(w);
            if (!attached || attached->context == 0) continue;
            if (attached->context == context) {
                if (!TbxIsWindowVisible(w)) ShowProcessWindow(w);
            } else if (TbxIsWindowVisible(w)) {
                HideProcessWindow(w);
                hid = true;
                break;
            }
        }
    }
}

void SweepAttachedWindows() { ShowWindowsOfContext(-1); }

void CheckFrontAttachedWindow() {
    void* front = FrontProcessWindow();
    if (front && GetAttachedWindow(front, nullptr)) return;
    ShowWindowsOfContext(-1);
}

void ForEachAttachedWindow(void (*procedure)(void* window, void* data), void* data) {
    // Collected first, so the procedure may hide or reorder windows without upsetting the walk; it
    // must not close one still to come, as they are not checked again.
    std::vector<void*> windows;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (AttachmentOf(w)) windows.push_back(w);
    for (void* w : windows) procedure(w, data);
}

void SwapWindowOwner(int16_t oldOwner, int16_t newOwner, bool back) {
    for (int16_t i = 0; i < gWindowRegistry.count; ++i) {
        WindowRegistryEntry& e = gWindowRegistry.entries[i];
        // Going out, each window moved is noted with its old owner. Coming back, only noted
        // windows return, so after a swap from 3 to 9 the windows 9 already had stay with 9; the
        // new owner is not used then.
        if (!back && e.owner == oldOwner) {
            K().previousOwners[e.window] = oldOwner;
            e.owner = newOwner;
        } else if (back) {
            auto found = K().previousOwners.find(e.window);
            if (found != K().previousOwners.end() && found->second == oldOwner) {
                e.owner = oldOwner;
                K().previousOwners.erase(found);
            }
        }
    }
}

// Callbacks still installed on windows find no attachment after this and call no handler.
void ResetWindowKinds() {
    K().kinds.clear();
    K().attached.clear();
    K().previousOwners.clear();
}
