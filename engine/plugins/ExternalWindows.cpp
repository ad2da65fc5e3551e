// External windows: a plug-in area routine running in a window of its own.
// The engine makes the window, lists it in the plug-ins menu and turns the
// window's events, menu commands and idle time into calls of the routine,
// each in the context of the process that owns the window, through the same
// area object and event record that form areas get.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/services/MainWindow.h"
#include "engine/services/MenuBars.h"
#include "engine/services/WindowKinds.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/FormObjectDropTarget.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/memory/PStrings.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// Goes in as the first character of the area object's title, ahead of the routine's name;
// CallExternalWindowPlugin puts the routine's number beside it in `font`.
constexpr uint8_t kRoutineByNumberMark = 254;
constexpr int16_t kEngineEditMenu = 262;
constexpr int16_t kMouseMovedEvent = 18;
constexpr int16_t kPassedClickEvent = 39;
constexpr int16_t kDefaultMinimumWidth = 100, kDefaultMinimumHeight = 70;
// A resource of this type takes the close box away even when the opener asked for one.
constexpr FourCharCode kNoCloseBoxType = MakeFourCharCode("WNVS");
// A Pascal string: the length byte 1, then the hyphen that the menu calls turn into a dividing
// line.
const uint8_t kSeparator[] = "\x01-";

// A window's number is its place in this vector plus one. Erasing a record renumbers those behind
// it, and adding one may move them all, so neither a number nor a record pointer can be relied on
// across a call of a routine.
std::vector<ExternalWindowRecord>& Windows() { return GetPluginHostState().externalWindows; }

// Numbers count from 1. The 0 that FindExternalWindow gives for an unknown window yields null
// here, so the two calls can be nested without a test between them.
ExternalWindowRecord* Record(int16_t n) {
    auto& w = Windows();
    return n >= 1 && size_t(n) <= w.size() ? &w[size_t(n - 1)] : nullptr;
}

// The answer of one event: the pending record as the plug-in left it. The
// record the form runtime was using is put back afterwards.
AreaEventRecord SendExternalEvent(int16_t n, int16_t code, intptr_t message, int16_t modifiers,
                                  Point where = Point{0, 0}, int16_t mode = 1) {
    // Kept by value, so an event sent while another is still being handled leaves the outer record
    // as it was.
    const AreaEventRecord saved = CurrentFormEvent;
    CurrentFormEvent = AreaEventRecord{};
    CurrentFormEvent.eventCode = code;
    // The message and the answer share this field: a routine that leaves it alone hands the
    // message back, and callers compare against that.
    CurrentFormEvent.firstValue = message;
    CurrentFormEvent.secondValue = int32_t(TbxTickCount());
    CurrentFormEvent.mouseV = where.v;
    CurrentFormEvent.mouseH = where.h;
    // The modifiers travel in the field that a routine may also use to reply, as the minimum size
    // question does.
    CurrentFormEvent.reply = modifiers;
    CallExternalWindowPlugin(n, mode);
    const AreaEventRecord answer = CurrentFormEvent;
    CurrentFormEvent = saved;
    return answer;
}

// The item of window n in the plug-ins menu: after the routines' items and
// the separator.
int16_t MenuItemOf(int16_t n) { return int16_t(GetPluginRoutineTables().menuItemCount + 1 + n); }

// The conversion works on the current port, so the window's port is made current for it and the
// caller's is put back.
Point LocalPoint(GrafPort* window, Point global) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxGlobalToLocal(&global);
    TbxSetPort(saved);
    return global;
}

// Three cases: a plug-in with an open resource file is asked for the entry's own list id in that
// file; a routine without a plug-in is looked up by its number; a plug-in without an open file
// finds nothing, and the close box stays.
bool HasNoCloseBoxResource(int16_t routine) {
    const PluginCommandEntry* entry =
        reinterpret_cast<const PluginCommandEntry*>(TbxDeref(GetPluginRoutineTables().routines)) + (routine - 1);
    const PluginEntry* plugin = GetPluginEntry(entry->plugin);
    const int16_t saved = TbxCurResFile();
    Handle found = 0;
    if (plugin && plugin->resFile > 0) {
        TbxUseResFile(plugin->resFile);
        // This call looks in the current resource file alone, hence the switch just before it; the
        // other branch searches on through the chain of open files.
        found = TbxGet1Resource(kNoCloseBoxType, entry->listId);
    } else if (!plugin) {
        found = TbxGetResource(kNoCloseBoxType, routine);
    }
    // The current resource file is shared by the whole program and has to be as it was on every
    // way out.
    TbxUseResFile(saved);
    return found != 0;
}

// Resizing: 25 before, 24 after, with the new content rectangle kept.
void TellResized(int16_t n) {
    // The window has its new size by now, so both events see the new rectangle, the "before" one
    // included. The record pointer is not used once the first event is sent.
    ExternalWindowRecord* r = Record(n);
    if (!r) return;
    r->area = r->window->portRect;
    SendExternalEvent(n, kExternalResizingEvent, 0, 0);
    SendExternalEvent(n, kExternalResizedEvent, 0, 0);
}

// Gives 0 when the front window is not an external one, which lets keys and menu commands pass on
// to the engine.
int16_t FrontExternal() { return FindExternalWindow(TbxFrontWindow()); }

void HandleMouseDown(ToolboxEvent* event, GrafPort* window, int16_t part, int16_t n) {
    switch (part) {
    case kInContent:
        SendExternalEvent(n, kMouseDown, event->message, int16_t(event->modifiers), LocalPoint(window, event->where));
        break;
    case kInDrag: {
        // Close to the ends of the 16-bit coordinate range, so the drag is practically unlimited.
        Rect limit{-32000, -32000, 32000, 32000};
        TbxDragWindow(window, event->where, &limit);
        break;
    }
    case kInGrow: {
        int16_t width, height;
        // False means the routine refuses any resizing, and the mouse press ends here without
        // tracking.
        if (!AskExternalWindowMinimumSize(n, &width, &height)) break;
        if (GrowWindowWithLimits(event, width, kLargestWindowSize, height, kLargestWindowSize)) TellResized(n);
        break;
    }
    case kInGoAway:
        // Tracking succeeds when the button is released inside the box. The close is not forced,
        // and the routine can still refuse it.
        if (TbxTrackGoAway(window, event->where)) CloseExternalWindow(window, false);
        break;
    case kInZoomIn:
    case kInZoomOut: {
        int16_t width, height;
        if (!AskExternalWindowMinimumSize(n, &width, &height)) break;
        // The routine was asked first, so a window that may not be resized does not even track the
        // zoom box.
        if (!TbxTrackBox(window, event->where, part)) break;
        TbxZoomWindow(window, part, false);
        InvalidateWholeWindow(window);
        TellResized(n);
        break;
    }
    default: break;
    }
}

} // namespace

// --- The table ---

int16_t ExternalWindowCount() { return int16_t(Windows().size()); }

GrafPort* ExternalWindowAt(int16_t position) {
    ExternalWindowRecord* r = Record(position);
    return r ? r->window : nullptr;
}

// The pointer leads into the table itself and is good until a window is opened or closed.
ExternalWindowRecord* GetExternalWindowRecord(int16_t position) { return Record(position); }

// Besides finding a number, this tells whether a window survived a call of its routine: 0
// afterwards means it has left the table.
int16_t FindExternalWindow(void* window) {
    if (!window) return 0;
    for (int16_t n = ExternalWindowCount(); n >= 1; --n)
        if (Record(n)->window == window) return n;
    return 0;
}

bool IsExternalWindow(void* window) { return FindExternalWindow(window) != 0; }

int16_t FindExternalWindowByKey(int32_t key) {
    for (int16_t n = ExternalWindowCount(); n >= 1; --n)
        if (Record(n)->areaKey == key) return n;
    return 0;
}

void SetExternalWindowTitle(int16_t position, const uint8_t* title) {
    ExternalWindowRecord* r = Record(position);
    if (!r || !r->window || !title) return;
    TbxSetWTitle(reinterpret_cast<WindowPtr>(r->window), title);
    if (Handle menu = GetPluginRoutineTables().menu) TbxSetMenuItemText(menu, MenuItemOf(position), title);
}

// --- Calling the window's routine ---

void CallExternalWindowPlugin(int16_t n, int16_t mode) {
    // The record is turned into a temporary area object, the event is sent to that object as to a
    // form area, and what the routine changed in it is copied back into the record.
    ExternalWindowRecord* r = Record(n);
    if (!r || !r->window) return;
    GrafPort* window = r->window;
    Handle object = NewActiveObjectRecord();
    if (!object) return;
    {
        auto* area = FormObjectAs<ActiveObjectRecord>(object);
        area->kind = kPluginAreaKind;
        // One more than the name's length, for the mark. A name of 5 characters gives length 6:
        // the mark at 1 and the name from 2 to 6.
        area->title[0] = uint8_t(std::min<int>(r->routineName[0] + 1, 255));
        area->title[1] = kRoutineByNumberMark;
        std::memcpy(area->title + 2, r->routineName + 1, size_t(area->title[0] - 1));
        // From here on, fields of the area object are borrowed for the window's state: the
        // routine's number in `font`, the active state in `optionA`, the second state in
        // `justification`. The last three are read back under the same names after the call.
        area->font = r->routine;
        area->privateData = r->areaKey;
        area->optionA = r->active;
        area->justification = r->secondState;
        area->header.rect = window->portRect;
    }

    // The call runs as the window's process, with its menus.
    WindowProcessContext holder{};
    EnterWindowProcessContext(&holder, window);
    // Null when the window belongs to the process already running; the menu lists are then left
    // alone.
    ProcessEntry* owner = holder.borrowed && holder.borrowed != holder.processNumber ? ProcessEntryAt(holder.borrowed)
                                                                                    : nullptr;
    Handle savedMenus = GetCurrentMenuList();
    if (owner) SetCurrentMenuList(owner->globals.menuList);
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    Handle savedClip = TbxNewRgn();
    ProcessRecord* process = CurrentProcessRecord();
    const Rect savedDrawing = process ? process->drawingRect : Rect{};
    // An update event comes with the port already chosen by its sender, perhaps for offscreen
    // drawing, so port, clip and drawing rectangle are not touched for it.
    if (CurrentFormEvent.eventCode != kExternalUpdateEvent) {
        TbxSetPort(window);
        if (savedClip) TbxGetClip(savedClip);
        TbxClipRect(&window->portRect);
        if (process) process->drawingRect = window->portRect;
    }

    // Indexed by `mode`: 0 opens the area, 1 passes an ordinary event, 2 closes it. Other values
    // are clamped into that range.
    static const int16_t kEventTypes[3] = {kAreaInitialise, kAreaCurrentEvent, kAreaDeinitialise};
    SendAreaEventToObject(object, kEventTypes[std::clamp<int16_t>(mode, 0, 2)]);

    if (process) process->drawingRect = savedDrawing;
    // The routine may have closed its own window, and a clip can be put back only while the window
    // exists.
    if (CurrentFormEvent.eventCode != kExternalUpdateEvent && savedClip && TbxIsWindow(window)) TbxSetClip(savedClip);
    if (savedClip) TbxDisposeRgn(savedClip);
    TbxSetPort(savedPort);
    if (owner) {
        // The routine may have changed the menus, so the list as it stands now is handed to its
        // owner before the caller's list returns.
        owner->globals.menuList = GetCurrentMenuList();
        SetCurrentMenuList(savedMenus);
    }
    LeaveWindowProcessContext(&holder);

    // The table may have changed during the call: the record is found again.
    if (ExternalWindowRecord* again = Record(FindExternalWindow(window))) {
        const auto* area = FormObjectAs<ActiveObjectRecord>(object);
        // The routine's key for its data. OpenExternalWindow takes a key of 0 after the first call
        // as a refusal.
        again->areaKey = area->privateData;
        again->active = area->optionA;
        again->secondState = area->justification;
    }
    DisposeFormObject(object);
}

bool AskExternalWindowMinimumSize(int16_t n, int16_t* width, int16_t* height) {
    *width = kDefaultMinimumWidth;
    *height = kDefaultMinimumHeight;
    const AreaEventRecord answer = SendExternalEvent(n, kExternalMinimumSizeEvent, 0, 0);
    // The reply was sent as 0, and unless the routine marks it as answered the defaults of 100 by
    // 70 stand.
    if (answer.reply != kExternalSizeAnswered) return true;
    // Tested before unpacking, or it would read as a width and height of -1. Otherwise the low
    // word is the width and the high word the height: 0x00C80140 gives 320 by 200.
    if (int32_t(answer.firstValue) == -1) return false;
    *width = int16_t(answer.firstValue & 0xFFFF);
    *height = int16_t((answer.firstValue >> 16) & 0xFFFF);
    return true;
}

// --- Opening and closing ---

bool OpenExternalWindow(const uint8_t* routineName, const Rect* rect, const uint8_t* title, int16_t kind,
                        bool closeBox) {
    const int16_t routine = FindRoutineByName(routineName);
    if (routine < 1) return false;
    static const uint8_t kEmpty[1] = {0};
    if (!title) title = kEmpty;
    const bool withCloseBox = closeBox && !HasNoCloseBoxResource(routine);
    // A window placed wholly left of the screen was parked there on purpose.
    const uint8_t keepOnScreen = rect->right >= 0 ? 1 : 0;
    GrafPort* window =
        NewEngineWindow(rect, keepOnScreen, title, true, kind, 0, InFrontOfAll(),
                        withCloseBox, 0);
    if (!window) return false;
    ExternalWindowRecord record;
    record.window = window;
    CopyPString(routineName, record.routineName, 32);
    record.routine = routine;
    // A starting value, taken from the main window when there is one; TellResized replaces it with
    // the window's own rectangle.
    record.area = MainWindow() ? static_cast<GrafPort*>(MainWindow())->portRect : window->portRect;
    // The record must be in the table before the first event, since the routine is called by
    // window number.
    Windows().push_back(record);
    const int16_t n = ExternalWindowCount();

    SendExternalEvent(n, kExternalOpenEvent, 0, 1, Point{0, 0}, 0);
    ExternalWindowRecord* r = Record(FindExternalWindow(window));
    if (!r || r->areaKey == 0) {
        // The menu has no item for the window yet, so the record and the window are all there is
        // to undo. The place is looked up again because the routine may have changed the table.
        if (const int16_t at = FindExternalWindow(window)) Windows().erase(Windows().begin() + (at - 1));
        GrafPtr port = nullptr;
        // The port is noted before the window goes, because a disposed window must not stay the
        // current port.
        TbxGetPort(&port);
        TbxDisposeWindow(window);
        if (port == window) TbxSetPort(MainWindow());
        return false;
    }
    if (Handle menu = GetPluginRoutineTables().menu) {
        // The first window brings the separator with it; CloseExternalWindow takes it out with the
        // last.
        if (ExternalWindowCount() == 1) TbxAppendMenu(menu, kSeparator);
        TbxAppendMenu(menu, title);
    }
    // The second byte of the answer chooses offscreen drawing: 0x0100 turns it on, while an
    // untouched 0 leaves it off.
    const AreaEventRecord accepted = SendExternalEvent(FindExternalWindow(window), kExternalAcceptedEvent, 0, 0);
    if (ExternalWindowRecord* again = Record(FindExternalWindow(window)))
        again->drawOffscreen = ((accepted.firstValue >> 8) & 0xFF) == 1 ? 1 : 0;
    ExchangeWindowHandler(window, ExternalWindowUpdateCallback, nullptr, nullptr, nullptr);
    ExchangeWindowHandler2(window, ExternalWindowGrowCallback, nullptr, nullptr, nullptr);
    RequestMenuBarUpdate();
    return true;
}

int32_t OpenExternalWindowForArea(const uint8_t* areaName, int16_t kind, const Rect* rect, const uint8_t* title) {
    if (!OpenExternalWindow(areaName, rect, title, kind, true)) return 0;
    // OpenExternalWindow adds its record at the end of the table, so the key is read from there.
    ExternalWindowRecord* r = Record(ExternalWindowCount());
    return r ? r->areaKey : 0;
}

// True means the window is gone, even if it vanished during one of the events; false means it is
// not an external window or its routine refused.
bool CloseExternalWindow(void* window, bool forced) {
    int16_t n = FindExternalWindow(window);
    if (!n) return false;
    // The close takes the key from the area; the hot links still name it.
    const int32_t key = Record(n)->areaKey;
    SendExternalEvent(n, kExternalMenuBarLeavingEvent, 0, 0);
    n = FindExternalWindow(window);
    if (!n) return true;
    // The routine learns from the message that a close is forced, but its refusal is honoured
    // either way.
    const AreaEventRecord answer = SendExternalEvent(n, kExternalCloseEvent, forced ? kExternalForcedClose : 0, 0,
                                                     Point{0, 0}, 2);
    n = FindExternalWindow(window);
    if (!n) return true;
    if (answer.firstValue == kExternalRefuseClose) {
        // Takes back the leaving event sent above, as the window stays.
        SendExternalEvent(n, kExternalMenuBarShownEvent, 0, 0);
        return false;
    }
    // Copied out because the window is still needed after its record is erased.
    ExternalWindowRecord record = *Record(n);
    delete record.viewObject;
    RemoveKeyFromHotLinks(key);
    Windows().erase(Windows().begin() + (n - 1));
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    TbxDisposeWindow(record.window);
    if (port == record.window) TbxSetPort(MainWindow());
    if (Handle menu = GetPluginRoutineTables().menu) {
        // `n` is still the window's old number, and the menu still has its item there. With 5
        // routine items the separator is item 6 and window 1 is item 7.
        TbxDelMenuItem(menu, MenuItemOf(n));
        if (ExternalWindowCount() == 0) TbxDelMenuItem(menu, MenuItemOf(0));
    }
    RequestMenuBarUpdate();
    return true;
}

// --- Events ---

bool RouteExternalWindowEvent(ToolboxEvent* event) {
    switch (event->kind) {
    case kMouseDown: {
        WindowPtr window = nullptr;
        const int16_t part = TbxFindWindow(event->where, &window);
        const int16_t n = FindExternalWindow(window);
        if (!n) return false;
        HandleMouseDown(event, window, part, n);
        return true;
    }
    case kKeyDown:
    case kAutoKey: {
        const int16_t n = FrontExternal();
        if (!n) return false;
        const AreaEventRecord answer = SendExternalEvent(n, event->kind, event->message, int16_t(event->modifiers));
        // The routine sees the key first; by this answer it lets the engine handle the key as
        // well.
        return answer.firstValue != kExternalKeyNotHandled;
    }
    case kUpdateEvent: {
        WindowPtr window = TbxWindowFromReference(event->message);
        if (!FindExternalWindow(window)) return false;
        DrawExternalWindow(window);
        return true;
    }
    case kActivateEvent: {
        WindowPtr window = TbxWindowFromReference(event->message);
        const int16_t n = FindExternalWindow(window);
        if (!n) return false;
        // The lowest modifier bit tells activation from deactivation. The state kept in the record
        // filters out repeats, and CallExternalWindowPlugin refreshes it from the area after each
        // event.
        const bool activate = (event->modifiers & 1) != 0;
        if (activate && !Record(n)->active) {
            SendExternalEvent(n, kExternalActivateEvent, 0, 0);
            if ((n == FindExternalWindow(window))) SendExternalEvent(n, kExternalMenuBarShownEvent, 0, 0);
        } else if (!activate && Record(n)->active) {
            SendExternalEvent(n, kExternalDeactivateEvent, 0, 0);
            if ((n == FindExternalWindow(window))) SendExternalEvent(n, kExternalMenuBarLeavingEvent, 0, 0);
        }
        return true;
    }
    case kMouseMovedEvent: {
        const int16_t n = FrontExternal();
        if (n) {
            GrafPort* window = Record(n)->window;
            const Point local = LocalPoint(window, event->where);
            // Moves outside the content are not the routine's: the cursor is set below and the
            // engine goes on with the event.
            if (TbxPtInRect(local, &window->portRect)) {
                SendExternalEvent(n, kMouseMovedEvent, event->message, int16_t(event->modifiers), local);
                return true;
            }
        }
        TbxSetCursor(nullptr);
        return false;
    }
    case kPassedClickEvent: {
        WindowPtr window = nullptr;
        const int16_t part = TbxFindWindow(event->where, &window);
        const int16_t n = FindExternalWindow(window);
        if (!n || part != kInContent) return false;
        SendExternalEvent(n, kPassedClickEvent, event->message, int16_t(event->modifiers),
                          LocalPoint(window, event->where));
        return true;
    }
    default: {
        const int16_t n = FrontExternal();
        if (!n) return false;
        // Unlike the mouse cases, the point is passed on here in global coordinates.
        SendExternalEvent(n, event->kind, event->message, int16_t(event->modifiers), event->where);
        return true;
    }
    }
}

void DrawExternalWindow(void* window) {
    const int16_t n = FindExternalWindow(window);
    if (!n) return;
    auto* w = static_cast<GrafPort*>(window);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(w);
    Handle clip = TbxNewRgn();
    if (clip) TbxGetClip(clip);
    TbxClipRect(&w->portRect);
    // Limits drawing to the part that needs it and empties the update region; without it the same
    // update event would keep coming.
    TbxBeginUpdate(w);
    // Read before the call, as the record may be gone when the matching end is due.
    const bool offscreen = Record(n)->drawOffscreen != 0;
    if (offscreen) BeginPortOffscreenDrawing(&w->portRect);
    SendExternalEvent(n, kExternalUpdateEvent, reinterpret_cast<intptr_t>(window), 0);
    if (offscreen) EndOffscreenDrawing();
    if (TbxIsWindow(w)) {
        TbxEndUpdate(w);
        if (clip) TbxSetClip(clip);
    }
    if (clip) TbxDisposeRgn(clip);
    TbxSetPort(saved);
}

void UpdateExternalWindows() {
    // The count is read anew on every turn because an idle event may open or close windows.
    for (int16_t n = 1; n <= ExternalWindowCount(); ++n)
        if (GetWindowProcess(Record(n)->window) == CurrentProcessNumber) SendExternalEvent(n, kExternalIdleEvent, 0, 0);
    for (int16_t n = 1; n <= ExternalWindowCount(); ++n) {
        ExternalWindowRecord* r = Record(n);
        if (GetWindowProcess(r->window) != CurrentProcessNumber || r->hotLinkCounter == gHotLinks.changeCounter) continue;
        // Noted before drawing, so a change made while the routine draws is picked up on the next
        // round.
        r->hotLinkCounter = gHotLinks.changeCounter;
        const int16_t key = FindHotLinkKey(r->areaKey);
        if (!key) continue;
        // Removed before drawing, so one change of the linked data gives one redraw.
        RemoveHotLinkKey(key);
        ProcessRecord* process = CurrentProcessRecord();
        const intptr_t table = process ? process->currentTable : 0;
        const int16_t level = process ? process->entryLevel : 0;
        GrafPort* window = r->window;
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        const bool offscreen = r->drawOffscreen != 0;
        if (offscreen) BeginPortOffscreenDrawing(&window->portRect);
        // Here the update event carries the process's current table and entry level, where
        // DrawExternalWindow passes the window and 0. The port is set by hand, since update events
        // skip that step in CallExternalWindowPlugin.
        SendExternalEvent(n, kExternalUpdateEvent, table, level);
        if (offscreen) EndOffscreenDrawing();
        TbxSetPort(saved);
    }
}

bool SendEditCommandToExternalWindow(int32_t choice) {
    const int16_t n = FrontExternal();
    if (!n) return false;
    // The menu is in the high word, the item in the low one. 0x01060003 is menu 262, item 3:
    // second in the list below, so the first edit event plus 1 is sent. Item 2 is not listed and
    // returns false.
    const int16_t menu = int16_t(choice >> 16), item = int16_t(choice & 0xFFFF);
    if (menu == kEngineEditMenu) {
        static const int16_t kItems[] = {1, 3, 4, 5, 6, 7};
        for (int i = 0; i < 6; ++i)
            if (kItems[i] == item) {
                SendExternalEvent(n, int16_t(kExternalFirstEditEvent + i), 0, 0);
                return true;
            }
        return false;
    }
    if (menu >= kFirstExternalMenuId && menu <= kLastExternalMenuId) {
        SendExternalEvent(n, kExternalMenuChoiceEvent, choice, 0);
        return true;
    }
    return false;
}

bool NotifyFrontExternalWindow(Handle menu) {
    const int16_t n = FrontExternal();
    if (!n) return false;
    GrafPort* window = Record(n)->window;
    const int16_t owner = GetWindowProcess(window);
    // The list runs from front to back. The first visible window of the owning process must be the
    // external window itself; any other one ahead of it stops the notice.
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (!TbxIsWindowVisible(w) || GetWindowProcess(w) != owner) continue;
        if (w != window) return false;
        break;
    }
    SendExternalEvent(n, kExternalValueEvent, int32_t(uint32_t(menu)), 0);
    return true;
}

void ExternalWindowUpdateCallback(void* window, void*) { DrawExternalWindow(window); }

void ExternalWindowGrowCallback(void* event, void*) {
    auto* e = static_cast<ToolboxEvent*>(event);
    WindowPtr window = nullptr;
    // Presses on other parts are left alone; the grow box takes the same path as a routed mouse
    // press.
    if (TbxFindWindow(e->where, &window) != kInGrow) return;
    const int16_t n = FindExternalWindow(window);
    if (!n) return;
    HandleMouseDown(e, window, kInGrow, n);
}

// Tears the table down without asking: no close events are sent and the menu is not edited. A
// window that no longer exists is skipped.
void DiscardExternalWindows() {
    for (ExternalWindowRecord& r : Windows()) {
        delete r.viewObject;
        r.viewObject = nullptr;
        if (r.window && TbxIsWindow(r.window)) TbxDisposeWindow(r.window);
    }
    Windows().clear();
}
