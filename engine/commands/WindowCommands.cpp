// The window and screen commands, and the commands that open and close a
// process's windows, open plug-in windows and switch the look.
#include "engine/commands/WindowCommands.h"

#include "engine/services/FrameWindow.h"
#include "engine/services/ToolBar.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/commands/CommandTable.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// With no process record at all the answer is false, so the commands that test this go on as they
// would outside the web.
bool InWebProcess() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->webRequest.IsWebProcess;
}

// A window parameter that must name a toolbox window (-1 names none).
WindowPtr WindowOf(CommandCall* call, int16_t n) {
    // Null covers several cases at once: a web process, a reference that matches no window, and
    // the frame marker, which is no WindowPtr and must not be cast to one. Callers need a single
    // null test.
    void* window = GetWindowParameter(call, n);
    return window == FrameWindowArgument() ? nullptr : static_cast<WindowPtr>(window);
}

// Gives 0 for no window, the value the window commands hand back to a method when they find
// nothing.
int32_t ReferenceOf(WindowPtr window) { return window ? int32_t(TbxWindowReference(window)) : 0; }

// Visible windows other than the tool bar and its tips; engine dialog
// windows only when asked for.
bool IsListedWindow(WindowPtr window, bool dialogs) {
    // The window list, the frontmost window and the next window all use this one test, so a change
    // here changes which windows all three can return.
    if (!TbxIsWindowVisible(window) || window == ToolBarWindow() || window == ToolTipWindow) return false;
    return dialogs || !IsEngineDialogWindow(window);
}

// Runs fn with the window's port current, the caller's port put back.
template <typename Fn> void WithPort(WindowPtr window, Fn fn) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    fn();
    TbxSetPort(saved);
}

// Window defaults by process number.
std::map<int16_t, ProcessWindowDefaults>& Defaults() {
    // Shared by the three functions below, which reach it only under CurrentProcessNumber, so a
    // process reads and changes its own entry alone.
    static std::map<int16_t, ProcessWindowDefaults> defaults;
    return defaults;
}

} // namespace

// Turns optional parameter n into a window: null in a web process, the frame marker for -1,
// otherwise a toolbox window or null. Only callers that can deal with the frame should call this
// directly; the others go through WindowOf.
void* GetWindowParameter(CommandCall* call, int16_t n) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || process->webRequest.IsWebProcess) return nullptr;
    ShowPendingDebugWindow(process->currentLanguageWindow);
    int32_t reference = 0;
    // An omitted parameter means the window the method works in, and the main window while there
    // is none. The result can still be null when the process has neither.
    if (!GetOptionalLongParameter(call, n, &reference))
        return process->currentLanguageWindow ? process->currentLanguageWindow : process->mainWindow;
    if (reference == -1) return FrameWindowArgument();
    // A method may keep a reference after its window has closed, so the pointer found is checked
    // before anyone uses it. A stale number then acts like no window.
    WindowPtr window = TbxWindowFromReference(uint32_t(reference));
    return window && TbxIsWindow(window) ? window : nullptr;
}

void SetProcessWindowDefaults(const ProcessWindowDefaults& defaults) { Defaults()[CurrentProcessNumber] = defaults; }

// Without an entry the result is zeroed: a width or height of 0 and an empty title mean that no
// default is set, which is how OpenWindowForProcess tests them.
ProcessWindowDefaults GetProcessWindowDefaults() {
    auto at = Defaults().find(CurrentProcessNumber);
    return at == Defaults().end() ? ProcessWindowDefaults{} : at->second;
}

void ResetProcessWindowDefaults() { Defaults().erase(CurrentProcessNumber); }

// Splits a method's type number into type, floating flag and variant. The sign only carries the
// floating flag. For example -1988 floats, becomes 1988, then 1988 - 1264 = 724; 724 / 16 = 45, so
// the variant is 2, where plain 1988 would get 1.
ProcessWindowType ResolveProcessWindowType(int32_t type) {
    ProcessWindowType made{};
    made.floating = type < 0;
    if (type < 0) type = -type;
    if (type >= 1984 && type <= 1992) type -= 1264;
    made.type = int16_t(type);
    // Taken after the shift above, so 1984 to 1992 count as 720 to 728 and fall in group 45. Group
    // 124 is then reached only by 1993 to 1999, which are not shifted.
    int16_t sixteenth = int16_t(type / 16);
    // Type 1 gets variant 4 whether it floats or not; the cases that follow let the floating flag
    // decide.
    if (type == 1) made.variant = 4;
    else if (type == 2 || type == 3) made.variant = made.floating ? 2 : 1;
    else if (type == 5) made.variant = made.floating ? 2 : 4;
    else if (sixteenth == 45 || sixteenth == 124) made.variant = made.floating ? 2 : 1;
    else made.variant = 1;
    return made;
}

// --- Showing, hiding and listing ---

void ShowWindow(CommandCall* call) {
    if (WindowPtr window = WindowOf(call, 1)) ShowProcessWindow(window);
}

void HideWindow(CommandCall* call) {
    if (WindowPtr window = WindowOf(call, 1)) HideProcessWindow(window);
}

void WindowConstantOne(CommandCall* call) { SetLongResult(call, 1); }

void GetMainScreenBounds(CommandCall* call) {
    // In a web process the device counts as missing and the four variables keep their values; no
    // zero rectangle is stored.
    GDHandle device = InWebProcess() ? 0 : TbxGetMainDevice();
    if (!device) return;
    const Rect bounds = TbxDerefAs<GDevice>(device)->gdRect;
    // A Rect holds top, left, bottom, right, while the method's variables come in the order left,
    // top, right, bottom.
    SetLongVariableParameter(call, 1, bounds.left);
    SetLongVariableParameter(call, 2, bounds.top);
    SetLongVariableParameter(call, 3, bounds.right);
    SetLongVariableParameter(call, 4, bounds.bottom);
}

void GetMainScreenDepth(CommandCall* call) {
    GDHandle device = InWebProcess() ? 0 : TbxGetMainDevice();
    // The screen's surfaces hold 32-bit pixels; bit 0 of the flags tells a
    // colour device.
    constexpr int32_t kScreenDepth = 32;
    // Unlike the bounds command, this one stores -1 in both variables when there is no device to
    // describe.
    SetLongVariableParameter(call, 1, device ? kScreenDepth : -1);
    SetLongVariableParameter(call, 2, device ? (TbxDerefAs<GDevice>(device)->gdFlags & 1) : -1);
}

void GetMenuBarHeight(CommandCall* call) { SetLongResult(call, InWebProcess() ? 0 : GetMenuBarMetric()); }

void GetMainScreenNumber(CommandCall* call) {
    // The answer starts as 1, so a list without an active main screen still yields a usable
    // number.
    int32_t position = 0, found = 1;
    for (GDHandle device = TbxGetDeviceList(); device; device = TbxGetNextDevice(device)) {
        if (!TbxTestDeviceAttribute(device, screenDevice) || !TbxTestDeviceAttribute(device, screenActive))
            continue;
        // Only active screens are counted. With an active second screen, an inactive one and then
        // the main screen in the list, the main screen is number 2.
        ++position;
        if (TbxTestDeviceAttribute(device, mainScreen)) {
            found = position;
            break;
        }
    }
    SetLongResult(call, found);
}

void GetWindowList(CommandCall* call) {
    bool dialogs = IsStarParameter(call, 2);
    std::vector<int32_t> references;
    // In a web process the list stays empty and the method's array is resized to no elements; it
    // does not keep its old contents.
    if (!InWebProcess())
        for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
            if (IsListedWindow(w, dialogs)) references.push_back(ReferenceOf(w));
    TypedValue array{};
    // A nonzero result means the array could not be made ready, so nothing is stored into it.
    if (ResizeNumberArrayParameter(call, 1, int32_t(references.size()), &array)) return;
    for (size_t i = 0; i < references.size(); ++i) SetNumberArrayElement(&array, int32_t(i + 1), references[i]);
    StoreNumberArrayParameter(call, 1, &array);
}

// --- Rectangles ---

void GetWindowRectangle(CommandCall* call) {
    // Calls GetWindowParameter rather than WindowOf because the frame, reference -1, has a
    // rectangle to report too.
    void* window = GetWindowParameter(call, 5);
    if (!window) return;
    Rect r{};
    if (window == FrameWindowArgument()) {
        win32::HWND frame = FrameWindowHandle();
        win32::POINT origin{0, 0};
        win32::RECT client{};
        // Maps the client area's corner to screen coordinates. GetClientRect starts at 0, 0, so
        // its right and bottom are the width and height: a corner at 100, 50 with an 800 by 600
        // area gives 100, 50, 900, 650.
        win32::MapWindowPoints(frame, win32::GetDesktopWindow(), &origin, 1);
        win32::GetClientRect(frame, &client);
        r = Rect{int16_t(origin.y), int16_t(origin.x), int16_t(origin.y + client.bottom),
                 int16_t(origin.x + client.right)};
    } else {
        auto* w = static_cast<WindowPtr>(window);
        // portRect is in the window's own coordinates, and TbxLocalToGlobal converts through the
        // current port. With another port current the corners would come out relative to the wrong
        // window.
        WithPort(w, [&] {
            r = w->portRect;
            Point corners[2] = {{r.top, r.left}, {r.bottom, r.right}};
            TbxLocalToGlobal(&corners[0]);
            TbxLocalToGlobal(&corners[1]);
            r = Rect{corners[0].v, corners[0].h, corners[1].v, corners[1].h};
        });
        // A toolbox window is reported relative to the frame's client area, whereas the frame
        // itself is reported in screen coordinates.
        GlobalRectToFrameClient(w, &r);
    }
    SetLongVariableParameter(call, 1, r.left);
    SetLongVariableParameter(call, 2, r.top);
    SetLongVariableParameter(call, 3, r.right);
    SetLongVariableParameter(call, 4, r.bottom);
}

namespace {

// Method kinds during which a resize sends the form no event.
bool ResizeEventAllowed(const CommandCall* call) {
    // A call without a method context counts as kind 0, for which the event is allowed.
    uint8_t kind = call->methodContext ? call->methodContext->contextByte : 0;
    return kind != 1 && kind != 3 && kind != 8 && kind != 9;
}

} // namespace

void SetWindowRectangle(CommandCall* call) {
    WindowPtr window = WindowOf(call, 5);
    if (!window) return;
    // The parameters are edges, not sizes: 10, 20, 310, 220 asks for a window 300 wide and 200
    // high at 10, 20.
    const int32_t left = GetLongParameter(call, 1), top = GetLongParameter(call, 2);
    const int32_t width = GetLongParameter(call, 3) - left, height = GetLongParameter(call, 4) - top;
    WindowRegistryEntry entry{};
    CopyWindowRegistryEntry(window, &entry);
    auto* form = static_cast<FormState*>(entry.formContext);
    FormRecord* record = nullptr;
    // The container may hold another kind of form object, so its type is checked before it is
    // treated as a FormRecord. Without a record there are no limits to lift.
    if (form && form->pageContainer && FormObjectOf(form->pageContainer)->type == kFormRecordType)
        record = FormObjectAs<FormRecord>(form->pageContainer);
    // A fixed side's limits are lifted for the change and put back after.
    int16_t widths[2] = {}, heights[2] = {};
    if (record && record->fixedWidth) {
        widths[0] = record->minWidth, widths[1] = record->maxWidth;
        // 32767 is the largest value these 16-bit fields hold, so with a minimum of 0 the limits
        // cannot stop the new size.
        record->minWidth = 0, record->maxWidth = 32767;
    }
    if (record && record->fixedHeight) {
        heights[0] = record->minHeight, heights[1] = record->maxHeight;
        record->minHeight = 0, record->maxHeight = 32767;
    }
    SelectProcessWindow(window);
    TbxMoveWindow(window, int16_t(left), int16_t(top), false);
    const Rect& port = window->portRect;
    // Has to be worked out before the sizing call: port refers to the live portRect, which would
    // already show the new size afterwards.
    bool resized = port.right - port.left != width || port.bottom - port.top != height;
    if (resized) TbxSizeWindow(window, int16_t(width), int16_t(height), false);
    // The limits go back before the early return and before the form event, so the pinned size
    // holds again on every way out and for whatever the event runs.
    if (record && record->fixedWidth) record->minWidth = widths[0], record->maxWidth = widths[1];
    if (record && record->fixedHeight) record->minHeight = heights[0], record->maxHeight = heights[1];
    // A window that only moved needs no layout. Another process's window is moved and sized, but
    // gets no form event or redraw request from here.
    if (!resized || GetWindowProcess(window) != CurrentProcessNumber) return;
    // When the method kind rules the event out, the window is still marked for redrawing below.
    if (form && ResizeEventAllowed(call)) {
        ToolboxEvent event{};
        event.kind = kFormLayout;
        DispatchFormEvent(form, &event);
    }
    InvalidatePortRect(window);
}

// --- Questions about windows ---

void GetWindowKindCode(CommandCall* call) {
    WindowPtr window = WindowOf(call, 1);
    int32_t code = 0;
    if (window) {
        bool external = false;
        // External windows are numbered from 1. Being in that list outranks the registry kind: -1
        // is fed to the switch in its place, which gives code 5.
        for (int16_t i = 1; i <= ExternalWindowCount(); ++i) external = external || ExternalWindowAt(i) == window;
        switch (external ? -1 : GetWindowRegistryKind(window)) {
        case -1: code = 5; break;
        case 1: code = 8; break;
        case 2:
        case 3: code = 14; break;
        case 4:
        case 5:
        case 8: code = 9; break;
        default: break;
        }
    }
    SetLongResult(call, code);
}

void GetWindowOwnerProcess(CommandCall* call) {
    WindowPtr window = WindowOf(call, 1);
    // Answers 0 for no window, including the frame given as -1.
    SetLongResult(call, window ? GetWindowProcess(window) : 0);
}

void GetFrontmostWindow(CommandCall* call) {
    bool dialogs = IsStarParameter(call, 1);
    WindowPtr found = nullptr;
    // The walk starts at the head of the window list, the frontmost window, and ends at the first
    // listed one.
    if (!InWebProcess())
        for (WindowPtr w = TbxLMGetWindowList(); w && !found; w = TbxGetNextWindow(w))
            if (IsListedWindow(w, dialogs)) found = w;
    SetLongResult(call, ReferenceOf(found));
}

void GetNextWindow(CommandCall* call) {
    WindowPtr window = WindowOf(call, 1);
    WindowPtr found = nullptr;
    // The search begins behind the given window, which need not be a listed one itself. Engine
    // dialogs count here without a star, so a walk may meet windows that GetFrontmostWindow
    // without its star passes over. The end of the list gives 0.
    if (window)
        for (WindowPtr w = TbxGetNextWindow(window); w && !found; w = TbxGetNextWindow(w))
            if (IsListedWindow(w, true)) found = w;
    SetLongResult(call, ReferenceOf(found));
}

void GetWindowAtPoint(CommandCall* call) {
    if (InWebProcess()) {
        SetLongResult(call, 0);
        return;
    }
    // A Point takes the vertical value first, hence parameter 2 before parameter 1.
    Point where{int16_t(GetLongParameter(call, 2)), int16_t(GetLongParameter(call, 1))};
    GrafPort* window = nullptr;
    int16_t part = FindWindowAtPoint(where, &window);
    // The part code is stored even when no window is hit and the result is 0. In a web process the
    // variable is left alone.
    SetLongVariableParameter(call, 3, part);
    SetLongResult(call, ReferenceOf(window));
}

void GetWindowTitle(CommandCall* call) {
    uint8_t title[256] = {0};
    if (WindowPtr window = WindowOf(call, 1)) TbxGetWTitle(window, title);
    SetStringResult(call, title);
}

// --- Moving, sizing and drawing ---

void DragFrontWindow(CommandCall*) {
    if (InWebProcess()) return;
    WindowPtr front = TbxFrontWindow();
    if (!front) return;
    intptr_t arguments[1] = {reinterpret_cast<intptr_t>(front)};
    int32_t result = 0;
    // The drag is started through the main stack rather than on the method's own; the window
    // travels as an intptr_t in an argument array of one.
    CallOnMainStack(&StartCaptionDrag, &result, arguments, 1);
}

void MaximizeWindow(CommandCall* call) {
    constexpr int16_t kMaximise = 8;
    if (WindowPtr window = WindowOf(call, 1)) ZoomNativeWindow(window, kMaximise);
}

void RestoreWindowSize(CommandCall* call) {
    constexpr int16_t kRestore = 7;
    if (WindowPtr window = WindowOf(call, 1)) ZoomNativeWindow(window, kRestore);
}

void RedrawWindow(CommandCall* call) {
    if (WindowPtr window = WindowOf(call, 1)) WithPort(window, [&] { InvalidatePortRect(window); });
}

void EraseWindow(CommandCall* call) {
    WindowPtr window = WindowOf(call, 1);
    if (!window) return;
    ProcessRecord* process = CurrentProcessRecord();
    // The pen goes back to the corner only when the erased window is the one the method draws in;
    // erasing another window leaves its pen where it was.
    bool current = process && process->currentLanguageWindow == window;
    WithPort(window, [&] {
        TbxEraseRect(&window->portRect);
        if (current) TbxMoveTo(0, 0);
    });
}

// Kept as a command that methods can call without effect; its parameters are not read.
void IgnoredCommand537(CommandCall*) {}

void GetCurrentLookKind(CommandCall* call) {
    // The look byte: look n is kind n - 1; -1 while none is chosen (the
    // user's preference).
    int8_t kind = 0;
    SetLongResult(call, CurrentLookKind(&kind) ? int32_t(kind) - 1 : -1);
}

// --- Process windows ---

void OpenWindowForProcess(CommandCall* call) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    ShowPendingDebugWindow(process->currentLanguageWindow);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Without parameters nothing is opened: the current window comes to the front and its
    // reference is the result. Defaults waiting for the next opening are not used up.
    if (call->parameterCount == 0) {
        if (process->currentLanguageWindow) BringWindowToFront(static_cast<GrafPort*>(process->currentLanguageWindow));
    } else if (!process->webRequest.IsWebProcess) {
        int32_t numbers[4] = {};
        for (int16_t i = 0; i < 4; ++i) GetOptionalLongParameter(call, int16_t(i + 1), &numbers[i]);
        Rect r{int16_t(numbers[1]), int16_t(numbers[0]), int16_t(numbers[3]), int16_t(numbers[2])};
        ProcessWindowDefaults defaults = GetProcessWindowDefaults();
        // An edge pair that spans nothing lets the defaults size both sides. Left 50, top 40 with
        // no other edges and defaults of 400 by 300 gives right 450 and bottom 340. A default of 0
        // leaves its edge as given.
        if (r.right <= r.left || r.bottom <= r.top) {
            if (defaults.width) r.right = int16_t(r.left + defaults.width);
            if (defaults.height) r.bottom = int16_t(r.top + defaults.height);
        }
        int32_t type = 1;
        GetOptionalLongParameter(call, 5, &type);
        ProcessWindowType made = ResolveProcessWindowType(type);
        uint8_t title[256] = {0};
        // An omitted title and an empty one both take the default. The extra byte copied is the
        // length byte in front of the text.
        if (!GetOptionalStringParameter(call, 6, title) || title[0] == 0)
            std::memcpy(title, defaults.title, size_t(defaults.title[0]) + 1);
        // Lowering the length byte is enough to cut the title to 80 characters.
        title[0] = std::min<uint8_t>(title[0], 80);
        uint8_t closeMethod[256] = {0};
        GetOptionalStringParameter(call, 7, closeMethod);
        // The defaults serve one opening only. They were copied above and are dropped before the
        // window opens, whether or not the parameters left any use for them.
        ResetProcessWindowDefaults();
        OpenProcessWindow(made.type, &r, made.variant, made.floating, title, closeMethod);
    }
    TbxSetPort(saved);
    // Read afresh after the opening, so it names the window that is current now, or gives 0 when
    // there is none. A web process gets here without opening anything.
    SetLongResult(call, ReferenceOf(static_cast<WindowPtr>(process->currentLanguageWindow)));
}

void CloseWindowOfProcess(CommandCall* call) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process) return;
    int32_t key = 0;
    // A key addresses plug-in windows only: an unknown one closes nothing, and the process's own
    // window is never closed in its place. The lookup gives a position from 1, with 0 for none.
    if (GetOptionalLongParameter(call, 1, &key)) {
        if (const int16_t n = FindExternalWindowByKey(key)) CloseExternalWindow(ExternalWindowAt(n), false);
        return;
    }
    if (process->windowLevelCount <= 0 || !process->currentLanguageWindow) return;
    // A method running in the process's modal dialog leaves its window open.
    if (IsEngineDialogWindow(process->currentLanguageWindow)) return;
    CloseProcessWindowsToLevel(process->windowLevelCount);
}

void OpenExternalWindow(CommandCall* call) {
    ShowPendingDebugWindow(nullptr);
    // Set first so that each early way out answers 0; only a nonzero key from the opening replaces
    // it.
    SetLongResult(call, 0);
    if (InWebProcess()) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    Rect r{int16_t(GetLongParameter(call, 2)), int16_t(GetLongParameter(call, 1)), int16_t(GetLongParameter(call, 4)),
           int16_t(GetLongParameter(call, 3))};
    int32_t type = GetLongParameter(call, 5);
    uint8_t title[256], area[256];
    GetStringParameter(call, 6, title);
    GetStringParameter(call, 7, area);
    if (type < 0) {
        // The opening call takes the plain type, so the sign is dropped and floating is asked for
        // through the option instead. Type -5 becomes 5 and sets the option; type -8 becomes 8 and
        // does not.
        type = -type;
        // Types 0, 1, 4 and 8 to 31 float through their own layer.
        if (type != 0 && type != 1 && type != 4 && !(type >= 8 && type <= 31)) {
            constexpr int16_t kFloatingLayerOption = 31;
            TbxSetOption(1, kFloatingLayerOption, 2);
        }
    }
    if (area[0] != 0) {
        int32_t key = OpenExternalWindowForArea(area, int16_t(type), &r, title);
        if (key) SetLongResult(call, key);
    }
    TbxSetPort(saved);
}

namespace {

void StoreApplicationLook(uint8_t byte) {
    // Without an open structure file there is nowhere to keep the look; SelectLookCommand still
    // applies it for this run.
    if (StructureResourceRef <= 0) return;
    // The current resource file is shared state that later resource calls depend on, so it is put
    // back at the end.
    const int16_t saved = CurrentResourceFile();
    UseResourceFile(StructureResourceRef);
    const FourCharCode type = MakeFourCharCode("Look");
    Handle stored = GetResourceCurrentFile(type, 128);
    if (stored && TbxGetHandleSize(stored) >= 1) {
        // The file is written only when the byte differs, so choosing the stored look again does
        // not touch it.
        if (TbxDeref(stored)[0] != byte) {
            TbxDeref(stored)[0] = byte;
            MarkResourceChanged(stored);
            UpdateResourceFile(StructureResourceRef);
        }
    } else if (Handle made = TbxNewHandle(1)) {
        TbxDeref(made)[0] = byte;
        AddResource(made, type, 128);
        // Once added, the handle belongs to the resource manager and must not be disposed of here;
        // only a failed add leaves it with this function.
        if (ResourceManagerError() != noErr) TbxDisposeHandle(made);
        else UpdateResourceFile(StructureResourceRef);
    }
    UseResourceFile(saved);
}

} // namespace

void SelectLookCommand(CommandCall* call) {
    int32_t look = GetLongParameter(call, 1);
    int8_t kind = 0;
    // With no look chosen the value is -2, which no accepted number equals, so any look from -1 to
    // 4 is then stored and applied.
    int32_t current = CurrentLookKind(&kind) ? kind - 1 : -2;
    // A number out of range is ignored without an error, and the look already in use skips the
    // file write and the redraw.
    if (look < -1 || look > 4 || look == current) return;
    // The application's look is the structure's 'Look' 128 byte (255 the
    // user's preference): kept there, it is the look of the next start too.
    StoreApplicationLook(look == -1 ? 255 : uint8_t(look));
    // The casts turn -1 into the byte 255, the same value that was stored just above; 0 to 4 pass
    // unchanged.
    SelectLook(uint8_t(int8_t(look)));
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // Walks the whole list without the IsListedWindow test, so the tool bar and dialogs are
    // redrawn in the new look too.
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w)) {
        if (!TbxIsWindowVisible(w)) continue;
        TbxSetPort(w);
        InvalidatePortRect(w);
    }
    TbxSetPort(saved);
}

void GetScreenWidth(CommandCall* call) {
    Rect r{};
    // Only the presence of a parameter counts; its value is not read.
    GetMainWindowBounds(&r, call->parameterCount > 0);
    SetLongResult(call, r.right);
}

void GetScreenHeight(CommandCall* call) {
    Rect r{};
    GetMainWindowBounds(&r, call->parameterCount > 0);
    SetLongResult(call, r.bottom);
}
