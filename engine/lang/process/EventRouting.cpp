// The routing of each event the scheduler polls to the process that must
// handle it: clicks by the window part they hit, keys to the key window's
// owner, updates and activates to their window's owner, everything else to
// the owner of the front window.
#include "engine/lang/ProcessEvents.h"

#include "engine/app/MainLoop.h"
#include "engine/app/Placeholders.h"
#include "engine/forms/runtime/Placeholders.h"
#include "engine/lang/ProcessBodies.h"
#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "engine/tools/admin/Placeholders.h"
#include "engine/tools/debugger/Placeholders.h"
#include "platform/toolbox/Windows.h"

namespace {

constexpr uint8_t kEscape = 27;
constexpr uint8_t kExplorerKeyCode = 101;

WindowPtr EventWindow(const ToolboxEvent& event) {
    return TbxWindowFromReference(event.message);
}

bool InUse(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->inUse;
}

int16_t ProcessOneIfInUse() {
    return InUse(1) ? 1 : 0;
}

// A window of toolbox kind 19 is a dialog the toolbox's own dialog handling
// sees only while it is lent the dialog kind; its events stop there.
void HandToToolboxDialog(WindowPtr window, const ToolboxEvent& event) {
    TbxSetWindowKind(window, kDialogWindowKind);
    GrafPtr port;
    TbxGetPort(&port);
    WindowPtr dialog = nullptr;
    int16_t item = 0;
    if (TbxIsDialogEvent(&event)) TbxDialogSelect(&event, &dialog, &item);
    TbxSetPort(port);
    if (TbxIsWindow(window)) TbxSetWindowKind(window, kToolboxDialogKind);
}

bool IsToolboxDialog(WindowPtr window) {
    return window && TbxIsWindow(window) && TbxGetWindowKind(window) == kToolboxDialogKind;
}

int16_t RouteActivate(SwitchWork* work) {
    WindowPtr window = EventWindow(work->event);
    if ((work->event.modifiers & 1) && !CanComeToFront(window)) {
        work->repeatPoll = 0;
        return 0;
    }
    if (IsToolboxDialog(window)) {
        HandToToolboxDialog(window, work->event);
        return 0;
    }
    return GetWindowProcess(window);
}

int16_t RouteSuspendResume(SwitchWork* work) {
    bool toBackground = (work->event.message & 1) == 0;
    gEventRouting.background = toBackground;
    void* front = FrontProcessWindow();
    if (front && front != TbxFrontWindow()) SetWindowHighlight(front, !toBackground);
    if (toBackground) SweepAttachedWindows();
    int16_t owner = GetWindowProcess(front);
    if (!owner) {
        UpdateWindowHighlights();
        return 0;
    }
    gEventRouting.lastActivated = nullptr;
    work->event.kind = kActivateEvent;
    work->event.message = TbxWindowReference(static_cast<WindowPtr>(front));
    work->event.modifiers = uint16_t(toBackground ? 128 : 129);
    // Coming back, the process in front shows its menu bar again.
    if (!toBackground) RedrawMenuBar();
    return RouteActivate(work);
}

int16_t RouteMouseDown(SwitchWork* work) {
    ToolboxEvent& event = work->event;
    gEventRouting.keyCount = 0;
    WindowPtr window = nullptr;
    int16_t part = TbxFindWindow(event.where, &window);
    CloseDropDownPopupOutside(window);
    if (event.where.h == -1 && window) event.message = TbxWindowReference(window);
    if (int16_t capture = GetEventCaptureProcess()) {
        UpdateWindowHighlights();
        return capture;
    }
    if (window && window == ToolBarWindow()) {
        DrawToolBar(&event);
        if (event.kind != kMouseDown && event.kind != kSecondMouseDown) return 0;
        part = TbxFindWindow(event.where, &window);
    }
    int16_t answer = 0;
    switch (part) {
    case kInMenuBar: {
        void* front = FrontProcessWindow();
        answer = front ? GetWindowProcess(front) : ProcessOneIfInUse();
        break;
    }
    case kInSysWindow:
        TbxSystemClick(&event, window);
        break;
    case kInContent:
        answer = SelectWindowOnClick(window, part, &event);
        ActivateProcessWindow(window, false, false);
        break;
    case kInDrag:
        // Headless the window is not dragged: a drag only brings it forward.
        if (CanComeToFront(window) && GetWindowRegistryKind(window) != kFloatingLayer)
            ActivateProcessWindow(window, false, false);
        break;
    case kInGoAway:
        if (IsToolboxDialog(window)) {
            if (TbxTrackGoAway(window, event.where)) {
                UnregisterWindow(window);
                DisposeWindowPort(window);
            }
            break;
        }
        answer = SelectWindowOnClick(window, part, &event);
        break;
    default:
        answer = window ? SelectWindowOnClick(window, part, &event) : 0;
        break;
    }
    UpdateWindowHighlights();
    return answer;
}

int16_t RouteKey(SwitchWork* work) {
    const ToolboxEvent& event = work->event;
    uint8_t character = uint8_t(event.message & 0xff);
    uint8_t keyCode = uint8_t((event.message >> 8) & 0xff);
    if (gEventRouting.keyCount < int16_t(sizeof gEventRouting.keyBuffer))
        gEventRouting.keyBuffer[gEventRouting.keyCount++] = character;
    bool commandOrControl = event.modifiers & (kCommandKey | kControlKey);
    if (keyCode == kExplorerKeyCode && commandOrControl && (event.modifiers & kShiftKey)) {
        if (CanUseDesignTools()) OpenRuntimeExplorer();
        return 0;
    }
    if (character == kEscape && (event.modifiers & kControlKey)) return 0;
    int16_t capture = GetEventCaptureProcess();
    if (!capture) {
        void* keyWindow = FindKeyWindow(&event);
        return keyWindow ? GetWindowProcess(keyWindow) : ProcessOneIfInUse();
    }
    if ((character == 8 || character == 40) && (event.modifiers & kCommandKey) && (event.modifiers & kShiftKey)) {
        SetEventCaptureProcess(0);
        return 0;
    }
    return capture;
}

} // namespace

int16_t DeliverEventToProcess(SwitchWork* work) {
    ToolboxEvent& event = work->event;
    work->repeatPoll = event.kind != kUpdateEvent;
    switch (event.kind) {
    case kOSEvent:
        if (((event.message >> 24) & 0xff) == 1) return RouteSuspendResume(work);
        break;
    case kMouseDown:
    case kSecondMouseDown:
        return RouteMouseDown(work);
    case kMouseUp: {
        WindowPtr window = nullptr;
        if (TbxFindWindow(event.where, &window) == kInSysWindow) {
            TbxSystemClick(&event, window);
            return 0;
        }
        return GetWindowProcess(window);
    }
    case kKeyDown:
    case kAutoKey:
        return RouteKey(work);
    case kUpdateEvent: {
        WindowPtr window = EventWindow(event);
        if (IsToolboxDialog(window)) {
            HandToToolboxDialog(window, event);
            return 0;
        }
        return GetWindowProcess(window);
    }
    case kActivateEvent:
        return RouteActivate(work);
    case kHighLevelEvent: {
        uint32_t id = uint32_t(uint16_t(event.where.v)) << 16 | uint16_t(event.where.h);
        if (event.message == MakeFourCharCode("aevt") && id == MakeFourCharCode("quit")) HandleQuitRequest();
        return 0;
    }
    default:
        break;
    }
    return GetWindowProcess(TbxFrontWindow());
}
