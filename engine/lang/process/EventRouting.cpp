// The routing of each event the scheduler polls to the process that must
// handle it: clicks by the window part they hit, keys to the key window's
// owner, updates and activates to their window's owner, everything else to
// the owner of the front window.
#include "engine/core/ProcessEvents.h"
#include "engine/services/WindowKinds.h"
#include "engine/services/ToolBar.h"

#include "engine/services/MainLoop.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/db/Users.h"
#include "engine/tools/debugger/DebuggerWindows.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/ResourceByteOrder.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Decides which process gets a polled event and answers its number, or 0 when the event was dealt
// with here or belongs to none. DeliverEventToProcess branches on the event kind and hands clicks,
// keys, activates and suspend or resume events to their own routers, which may rewrite the event
// in the SwitchWork on the way. The routers share gEventRouting, where typed characters collect
// until the next click. Some input never reaches a process, such as the process menu chord, the
// explorer key and the stored word that shows a picture.
constexpr uint8_t kEscape = 27;
constexpr uint8_t kExplorerKeyCode = 101;

// The process context menu.
constexpr uint16_t kContextMenuChord = kShiftKey | kOptionKey | kControlKey;
constexpr int16_t kProcessMenuId = 992;
constexpr int16_t kProcessMenuStrings = 870;
constexpr int16_t kProcessMenuTitle = 3;
// Menu items count from 1; the title and the separator take 1 and 2.
constexpr int16_t kFirstProcessItem = 3;
constexpr uint8_t kOwnerMark = 165;
constexpr uint8_t kDebuggerStyle = kItalic;
constexpr int16_t kTraceFromMenu = 2;

// The picture window.
constexpr ResType kPictureType = MakeFourCharCode("ISO ");
constexpr int16_t kPictureId = 254;
constexpr int16_t kPictureWordId = 254;
constexpr int16_t kPlainBoxDefinition = 3;

// For events whose message carries a window reference, as updates and activates do; the reference
// has to be turned back into a pointer.
WindowPtr EventWindow(const ToolboxEvent& event) {
    return TbxWindowFromReference(event.message);
}

bool InUse(int16_t n) {
    ProcessEntry* e = ProcessEntryAt(n);
    return e && e->inUse;
}

// The fallback owner when no window can name one: process 1, or 0 when it is not in use.
int16_t ProcessOneIfInUse() {
    return InUse(1) ? 1 : 0;
}

// A window of toolbox kind 19 is a dialog the toolbox's own dialog handling
// sees only while it is lent the dialog kind; its events stop there.
void HandToToolboxDialog(WindowPtr window, const ToolboxEvent& event) {
    TbxSetWindowKind(window, kDialogWindowKind);
    GrafPtr port;
    // The dialog call may change the current port, so it is saved here and put back afterwards.
    TbxGetPort(&port);
    WindowPtr dialog = nullptr;
    int16_t item = 0;
    if (TbxIsDialogEvent(&event)) TbxDialogSelect(&event, &dialog, &item);
    TbxSetPort(port);
    // Handling the event may have disposed of the window, so its kind is restored only if it still
    // exists.
    if (TbxIsWindow(window)) TbxSetWindowKind(window, kToolboxDialogKind);
}

bool IsToolboxDialog(WindowPtr window) {
    return window && TbxIsWindow(window) && TbxGetWindowKind(window) == kToolboxDialogKind;
}

int16_t RouteActivate(SwitchWork* work) {
    WindowPtr window = EventWindow(work->event);
    // Bit 0 of the modifiers tells activation from deactivation. Only an activation can be
    // refused; a window losing its active state still has its event routed.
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
    // Bit 0 of the message is set on resume and clear on suspend.
    bool toBackground = (work->event.message & 1) == 0;
    gEventRouting.background = toBackground;
    void* front = FrontProcessWindow();
    // When another window lies in front of the process window, the process window's highlight is
    // set here directly.
    if (front && front != TbxFrontWindow()) SetWindowHighlight(front, !toBackground);
    if (toBackground) SweepAttachedWindows();
    int16_t owner = GetWindowProcess(front);
    if (!owner) {
        UpdateWindowHighlights();
        return 0;
    }
    gEventRouting.lastActivated = nullptr;
    // The suspend or resume becomes an activate event for the front process window, so the process
    // sees an ordinary activation. RouteActivate reads bit 0 of the modifiers: 129 has it set and
    // activates, 128 has it clear and deactivates.
    work->event.kind = kActivateEvent;
    work->event.message = TbxWindowReference(static_cast<WindowPtr>(front));
    work->event.modifiers = uint16_t(toBackground ? 128 : 129);
    // Coming back, the process in front shows its menu bar again.
    if (!toBackground) RedrawMenuBar();
    return RouteActivate(work);
}

// Appends an item with the text as it stands, its mark and style, enabled
// or not.
void AppendProcessMenuItem(Handle menu, const uint8_t* text, bool enabled, uint8_t mark, uint8_t style) {
    TbxAppendMenu(menu, text);
    // The item was appended at the end, so the item count is its number.
    int16_t item = TbxCountMItems(menu);
    TbxSetItemMark(menu, item, mark);
    TbxSetItemStyle(menu, item, style);
    if (!enabled) TbxDisableItem(menu, item);
}

bool IsLiveRecord(const ProcessRecord* r) {
    return r && r->inUse && !r->released;
}

// The explorer may be turned to a process while it is not evaluating in it,
// and only to the processes the application and the engine's own start.
bool MayExploreRecord(const ProcessRecord* r) {
    // The record must not be null; the menu loop calls this only after IsLiveRecord has accepted
    // it.
    int32_t kind = r->processKind;
    return r->explorer && (kind > 0 || kind == -1 || kind == -7 || kind == -8);
}

// Shift, option and control held with a click pop up the process menu for a
// design user: one item per live process, the clicked window's owner
// marked. Whether it was offered (the click then goes to no process).
bool OfferProcessContextMenu(const ToolboxEvent& event, WindowPtr window) {
    // The masked value must equal the whole chord; a plain non-zero test would take any one of the
    // three keys.
    if ((event.modifiers & kContextMenuChord) != kContextMenuChord) return false;
    if (!CanUseDesignTools() || BreakpointStorageLocked()) return false;
    uint8_t title[256];
    TbxGetIndString(title, kProcessMenuStrings, kProcessMenuTitle);
    Handle menu = TbxNewMenu(kProcessMenuId, reinterpret_cast<const uint8_t*>("\0"));
    // Without a menu the click still counts as used and reaches no process.
    if (!menu) return true;
    AppendProcessMenuItem(menu, title, false, 0, 0);
    AppendProcessMenuItem(menu, reinterpret_cast<const uint8_t*>("\1-"), false, 0, 0);
    int16_t owner = GetWindowProcess(window);
    int16_t ownerItem = 0;
    // Maps menu positions back to record numbers, because dead records leave gaps. With records 1,
    // 2 and 5 live, menu item 5 is index 2 and stands for record 5.
    std::vector<int16_t> items;
    for (int16_t n = 1; n <= ProcessRecordCount(); ++n) {
        const ProcessRecord* r = ProcessRecordAt(n);
        if (!IsLiveRecord(r)) continue;
        char text[64];
        int length = std::snprintf(text + 1, sizeof text - 1, "(%d) %.*s", n, int(r->name[0]),
                                   reinterpret_cast<const char*>(r->name + 1));
        // The text was printed from its second byte on, and the length goes into the first to make
        // a Pascal string: process 4 named Main gives "(4) Main" with length 8.
        text[0] = char(length);
        bool isOwner = owner && r->processNumber == owner;
        items.push_back(n);
        // The record is already in the list, hence the minus 1: the first one pushed gives 3 + 1 -
        // 1 = 3.
        if (isOwner) ownerItem = int16_t(kFirstProcessItem + items.size() - 1);
        AppendProcessMenuItem(menu, reinterpret_cast<const uint8_t*>(text), MayExploreRecord(r),
                              isOwner ? kOwnerMark : 0, r->debugger ? kDebuggerStyle : 0);
    }
    int32_t choice = TbxPopUpMenuSelect(menu, event.where.v, event.where.h, ownerItem);
    TbxDisposeMenu(menu);
    // The low word of the choice is the item number. A dismissed menu answers 0, which becomes
    // index -3 and is turned away by the range test below.
    int32_t index = int16_t(choice & 0xffff) - kFirstProcessItem;
    if (index < 0 || index >= int32_t(items.size())) return true;
    ProcessRecord* chosen = ProcessRecordAt(items[size_t(index)]);
    // The process may have ended while the menu was open, so its record is tested again.
    if (!IsLiveRecord(chosen)) return true;
    // A process not yet in the debugger is traced. One that is comes to the front, unless it owns
    // the clicked window; then its debugger window is selected, if that is not the window clicked.
    if (!chosen->debugger) {
        TraceStub(kTraceFromMenu, chosen->processNumber);
    } else if (chosen->processNumber != owner) {
        BringProcessToFront(chosen->processNumber);
    } else if (chosen->debuggerWindow && chosen->debuggerWindow != window) {
        SelectProcessWindow(chosen->debuggerWindow);
    }
    return true;
}

int16_t RouteMouseDown(SwitchWork* work) {
    ToolboxEvent& event = work->event;
    // A click empties the key buffer, so the picture word must be typed in full after it.
    gEventRouting.keyCount = 0;
    WindowPtr window = nullptr;
    int16_t part = TbxFindWindow(event.where, &window);
    CloseDropDownPopupOutside(window);
    if (OfferProcessContextMenu(event, window)) return 0;
    if (event.where.h == -1 && window) event.message = TbxWindowReference(window);
    // A capturing process gets the click whatever window it hit. Only the drop-down popup and the
    // process menu come before it.
    if (int16_t capture = GetEventCaptureProcess()) {
        UpdateWindowHighlights();
        return capture;
    }
    if (window && window == ToolBarWindow()) {
        TrackToolBarClick(&event);
        // Tracking may change the event. If it is still a press, the hit is worked out again
        // below, since the earlier part and window belonged to the tool bar.
        if (event.kind != kMouseDown && event.kind != kSecondMouseDown) return 0;
        part = TbxFindWindow(event.where, &window);
    }
    int16_t answer = 0;
    switch (part) {
    case kInMenuBar: {
        void* front = FrontProcessWindow();
        // A menu bar click has no window of its own and goes to the owner of the front process
        // window.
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
        TbxSetDialogItemState(1, int16_t(part - 1));
        // Floating windows and those that may not come forward stay where they are. The answer
        // remains 0, so a click in the drag region goes to no process.
        if (CanComeToFront(window) && GetWindowRegistryKind(window) != kFloatingLayer)
            ActivateProcessWindow(window, false, false);
        break;
    case kInGoAway:
        // A toolbox dialog is closed here once the button is released inside its close box. Other
        // windows leave the decision to SelectWindowOnClick.
        if (IsToolboxDialog(window)) {
            if (TbxTrackGoAway(window, event.where)) TbxDisposeDialog(window);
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

// Whether the key buffer holds the stored word, which shows the picture.
bool KeyBufferHoldsPictureWord() {
    Handle word = TbxGetString(kPictureWordId);
    if (!word || TbxGetHandleSize(word) < 1) return false;
    const uint8_t* text = TbxDeref(word);
    int32_t length = text[0];
    // The stored word is a Pascal string, so a word of 5 characters needs at least 6 bytes. The
    // count must match exactly: any key typed before the word since the last click spoils the
    // match, and an empty word never matches.
    return length && length < TbxGetHandleSize(word) && gEventRouting.keyCount == length &&
           std::memcmp(gEventRouting.keyBuffer, text + 1, size_t(length)) == 0;
}

int16_t RouteKey(SwitchWork* work) {
    const ToolboxEvent& event = work->event;
    uint8_t character = uint8_t(event.message & 0xff);
    uint8_t keyCode = uint8_t((event.message >> 8) & 0xff);
    // Once the buffer is full, further characters are dropped until a click resets the count.
    if (gEventRouting.keyCount < int16_t(sizeof gEventRouting.keyBuffer))
        gEventRouting.keyBuffer[gEventRouting.keyCount++] = character;
    // Shift has to be down on the key that completes the word; that key goes to no process.
    if ((event.modifiers & kShiftKey) && KeyBufferHoldsPictureWord()) {
        ShowCenteredPictureWindow();
        return 0;
    }
    bool commandOrControl = event.modifiers & (kCommandKey | kControlKey);
    if (keyCode == kExplorerKeyCode && commandOrControl && (event.modifiers & kShiftKey)) {
        // The key combination is used up even when the user may not open the explorer.
        if (CanUseDesignTools()) OpenRuntimeExplorer();
        return 0;
    }
    if (character == kEscape && (event.modifiers & kControlKey)) return 0;
    int16_t capture = GetEventCaptureProcess();
    // Without a capture the key goes to the owner of the key window, or to process 1 when there is
    // no such window.
    if (!capture) {
        void* keyWindow = FindKeyWindow(&event);
        return keyWindow ? GetWindowProcess(keyWindow) : ProcessOneIfInUse();
    }
    // Command and shift with backspace (8) or an opening parenthesis (40) end the capture. This is
    // tested before the capturing process is answered, or the key would go to that process
    // instead.
    if ((character == 8 || character == 40) && (event.modifiers & kCommandKey) && (event.modifiers & kShiftKey)) {
        SetEventCaptureProcess(0);
        return 0;
    }
    return capture;
}

} // namespace

int16_t DeliverEventToProcess(SwitchWork* work) {
    ToolboxEvent& event = work->event;
    // Set for all but update events; RouteActivate clears it again when it refuses an activation.
    work->repeatPoll = event.kind != kUpdateEvent;
    switch (event.kind) {
    case kOSEvent:
        // A high byte of 1 marks a suspend or resume. Other system events fall through to the
        // owner of the front window.
        if (((event.message >> 24) & 0xff) == 1) return RouteSuspendResume(work);
        break;
    case kMouseDown:
    case kSecondMouseDown:
        return RouteMouseDown(work);
    case kMouseUp: {
        WindowPtr window = nullptr;
        // A release belongs to the window under the pointer at that moment, which need not be the
        // one that was pressed.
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
        // A high-level event keeps its class in the message and its id in the point, vertical half
        // first: 'qu' (0x7175) and 'it' (0x6974) join to 'quit'. The unsigned casts keep a
        // negative half from spreading into the upper bits.
        uint32_t id = uint32_t(uint16_t(event.where.v)) << 16 | uint16_t(event.where.h);
        if (event.message == MakeFourCharCode("aevt") && id == MakeFourCharCode("quit")) HandleQuitRequest();
        return 0;
    }
    default:
        break;
    }
    return GetWindowProcess(TbxFrontWindow());
}

void ShowCenteredPictureWindow() {
    // The resource stays loaded once read.
    Handle picture = TbxGetResource(kPictureType, kPictureId);
    if (!picture) return;
    // Keeps the memory manager from purging the data while its pointer is in use below.
    TbxHNoPurge(picture);
    // 'ISO ' is no type the resource manager converts: the picture's size and
    // frame stay big-endian in the resource, and pictures in memory hold
    // them in host order. Converted while it is shown, back after.
    ConvertStandardResource(1, MakeFourCharCode("PICT"), TbxGetHandleSize(picture), TbxDeref(picture));
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    int16_t height = int16_t(frame.bottom - frame.top), width = int16_t(frame.right - frame.left);
    Rect screen = TbxScreenBounds();
    Rect bounds;
    // Half of the spare room goes above the picture: on a screen from 0 to 768 a height of 300
    // gives top 234 and bottom 534.
    bounds.top = int16_t(screen.top + (screen.bottom - screen.top - height) / 2);
    bounds.left = int16_t(screen.left + (screen.right - screen.left - width) / 2);
    bounds.bottom = int16_t(bounds.top + height);
    bounds.right = int16_t(bounds.left + width);
    GrafPtr port;
    TbxGetPort(&port);
    gWindowRegistry.exactPlacement = 1;
    SetNextWindowKind(kSplashLayer);
    WindowPtr window = TbxNewCWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\0"), true,
                                     kPlainBoxDefinition, InFrontOfAll(), false, 0);
    if (window) {
        TbxSetPort(window);
        // The window's own coordinates start at 0, so a rectangle of the frame's size draws the
        // picture unscaled.
        Rect local{0, 0, height, width};
        TbxDrawPicture(picture, &local);
        // The picture stays up as long as shift is held, and RouteKey required shift for it to
        // appear. No event is routed meanwhile.
        while (ShiftKeyDown()) {
        }
        TbxDisposeWindow(window);
    }
    // The current port may be the window just disposed of, so the earlier one is put back.
    TbxSetPort(port);
    // Reached even when no window could be made: the resource stays loaded, and the next call
    // would otherwise convert data already in host order.
    ConvertStandardResource(0, MakeFourCharCode("PICT"), TbxGetHandleSize(picture), TbxDeref(picture));
}
