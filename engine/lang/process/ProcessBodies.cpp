// The bodies of the language runtime's own processes and the event waits
// and forwarding the event process relies on.
#include "engine/core/ProcessBodies.h"
#include "engine/services/ToolBar.h"
#include "engine/services/MenuBars.h"
#include "engine/services/EngineGlobals.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MainWindow.h"
#include "engine/services/EngineQuit.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/Printing.h"
#include "engine/util/resources/ResourceWatchers.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebContexts.h"
#include "platform/toolbox/Environment.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// Start values for the next language process. Its body copies and clears them before its first
// yield, which frees the variable for another launch; exitMethodState is also used to answer back
// at the end.
LanguageProcessHandOver gProcessHandOver;
// Shared by the event and device bodies. Each clears its own stop flag once started and then loops
// until that flag is set or the engine quits.
CaptureProcessSettings gCaptureSettings;

namespace {

constexpr int16_t kProcessStartSelector = kCompiledProcessStart;
constexpr int16_t kProcessEndSelector = kCompiledProcessEnd;
constexpr int16_t kFunctionKeyCharacter = 16;
// Left 50, top 50, right 350, bottom 200.
constexpr Rect kDefaultWindowBase{50, 50, 200, 350};

// Tells the compiled code that a process starts or ends (without compiled
// code loaded, nothing happens).
void NotifyCompiledCode(int16_t selector) {
    CompiledCall().selector = selector;
    CompiledCodeManager();
}

bool Quitting() {
    return QuittingFlag != 0;
}

// Drops the record's own variables and uses process 1's: the count -5 sends
// every lookup to process 1's table. The record keeps no copy of that
// table's handle, so that releasing the record never frees process 1's
// variables.
void ShareFirstProcessVariables(ProcessRecord* record) {
    // A count of -5 is a mark, not a number of variables: such a record has no table of its own to
    // dispose.
    if (record->variableCount != -5) DisposeVariableTable(&record->variableTable, &record->variableCount);
    record->variableTable = 0;
    record->variableCount = -5;
}

// The start of both capturing bodies after their first yield.
void StartCapturingBody(bool shared) {
    if (shared) {
        // The compiled process block of the database open is process 1's.
        if (ProcessEntry* first = ProcessEntryAt(1)) CompiledProcessBlock = first->globals.compiledProcessBlock;
    } else {
        // Paired with the end notice after the body's loop; a body sharing process 1's variables
        // sends neither.
        NotifyCompiledCode(kProcessStartSelector);
        SetDelimiterSettings(9, 13);
    }
}

// A hidden, untitled window parked off-screen, when other records exist.
void OpenParkedDefaultWindow(ProcessRecord* record) {
    if (ProcessRecordCount() <= 1) return;
    Rect bounds = kDefaultWindowBase;
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>(""), false, 0,
                                    InFrontOfAll(), false, 0);
    if (!window) return;
    TbxMoveWindow(window, -10000, -10000, false);
    // PublishCapturedEvent measures a click that hits no window against this one.
    record->mainWindow = window;
    record->currentLanguageWindow = window;
}

void OpenDefaultWindow(ProcessRecord* record) {
    Rect bounds = DefaultProcessWindowRect(record->recordNumber);
    SetNextWindowKind(8);
    WindowPtr window = TbxNewWindow(nullptr, &bounds, record->name, false, 0, InFrontOfAll(), true, 0);
    if (!window) return;
    SetWindowHiddenMark(window, true);
    record->mainWindow = window;
    record->currentLanguageWindow = window;
    // The port is saved and restored with the process's globals, so drawing still lands in this
    // window after a switch.
    TbxSetPort(window);
}

// Builds the name as a length byte followed by its letters: "Keycode" becomes 7 and then seven
// bytes. The buffer leaves room for names of up to 31 bytes, and the length is not checked.
void StoreLong(const char* name, int32_t value) {
    uint8_t designator[32] = {};
    designator[0] = uint8_t(std::strlen(name));
    std::memcpy(designator + 1, name, designator[0]);
    TypedValue v{};
    v.type = kLongValue;
    std::memcpy(v.payload, &value, 4);
    StoreVariable(designator, &v);
}

// Puts back the former ExclusiveProcess rather than 0, so a claim already standing survives the
// call. While it is set, another process that resumes drops its pending click and window handlers
// instead of running them. Whether the method was found is not reported.
void RunMethodExclusively(const uint8_t* name) {
    int16_t saved = gScheduler.ExclusiveProcess;
    gScheduler.ExclusiveProcess = CurrentProcessNumber;
    uint8_t found = 0;
    RunMethodByName(name, &found);
    gScheduler.ExclusiveProcess = saved;
}

// Sets the event variables the on-event method reads.
void PublishCapturedEvent(const ToolboxEvent& event, ProcessRecord* record) {
    bool mouseDown = event.kind == kMouseDown;
    // For other events Mousex, Mousey and Mouseproc are not stored and keep the values of the last
    // mouse-down.
    if (mouseDown) {
        WindowPtr window = nullptr;
        TbxFindWindow(event.where, &window);
        if (!window) window = static_cast<WindowPtr>(record->mainWindow);
        Point local = event.where;
        if (window) {
            Rect content = TbxWindowContentRect(window);
            // Turns screen coordinates into the window's own: with the content starting at 100, a
            // click at 130 gives 30, or 50 when the port's left edge is 20.
            local.h = int16_t(local.h - content.left + window->portRect.left);
            local.v = int16_t(local.v - content.top + window->portRect.top);
        }
        StoreLong("Mousex", local.h);
        StoreLong("Mousey", local.v);
        StoreLong("Mouseproc", window ? GetWindowProcess(window) : 0);
    }
    StoreLong("Mousedown", mouseDown ? 1 : 0);
    int32_t key = 0;
    if (!mouseDown) {
        uint8_t character = uint8_t(event.message & 0xff);
        // A function key is told by its character, and its code in the next byte is reported
        // negated: message 0x7A10 has the low byte 16 and gives -122, while 0x0041 gives 65.
        key = character == kFunctionKeyCharacter ? -int32_t((event.message >> 8) & 0xff) : character;
    }
    StoreLong("Keycode", key);
    StoreLong("Modifiers", event.modifiers);
}

// The toolbox's GetKeys while a captured drag runs: the command key is
// reported held, so that the drag moves the window without bringing it
// forward again (it was selected just before).
using GetKeysRoutine = void (*)(uint8_t*);
// Set only for the length of a drag; GetKeysWithCommand calls through it.
GetKeysRoutine gGetKeysBeforeDrag = nullptr;
void GetKeysWithCommand(uint8_t keys[16]) {
    gGetKeysBeforeDrag(keys);
    keys[55 / 8] = uint8_t(keys[55 / 8] | (0x80 >> (55 % 8)));
}

// The former routine must be fetched before the replacement goes in, because the replacement calls
// it. It goes back as soon as the drag returns; left in place, the replacement would change the
// keys reported to later callers too.
void DragWithCommandKey(WindowPtr window, Point start) {
    gGetKeysBeforeDrag = reinterpret_cast<GetKeysRoutine>(TbxNGetTrapAddress(kTrapGetKeys, 1));
    TbxNSetTrapAddress(AsTrapRoutine(&GetKeysWithCommand), kTrapGetKeys, 1);
    Rect limit = TbxScreenBounds();
    TbxDragWindow(window, start, &limit);
    TbxNSetTrapAddress(AsTrapRoutine(gGetKeysBeforeDrag), kTrapGetKeys, 1);
    gGetKeysBeforeDrag = nullptr;
}

// The event process's handling of a captured mouse-down, by the part hit:
// the process that gets the click (0 none), or -1 when the handling ends here
// (a system window's click, a drag).
int16_t RouteCapturedClick(ToolboxEvent* event) {
    WindowPtr window = nullptr;
    int16_t part = TbxFindWindow(event->where, &window);
    if (window && window == ToolBarWindow()) {
        TrackToolBarClick(event);
        // Tracking may change the event's kind. If it is no longer a mouse-down, the tool bar has
        // used the click and no process gets it.
        if (event->kind != kMouseDown && event->kind != kSecondMouseDown) {
            UpdateWindowHighlights();
            return 0;
        }
        // Still a mouse-down after tracking, so the part and window are looked up again before
        // routing.
        part = TbxFindWindow(event->where, &window);
    }
    int16_t owner = 0;
    switch (part) {
    case kInMenuBar: {
        void* front = FrontProcessWindow();
        ProcessEntry* first = ProcessEntryAt(1);
        // A menu bar click goes to the process of the front window; with no such window it goes to
        // process 1 if that is in use, and otherwise to none.
        owner = front ? GetWindowProcess(front) : first && first->inUse ? 1 : 0;
        break;
    }
    case kInSysWindow:
        TbxSystemClick(event, window);
        owner = -1;
        break;
    case kInContent:
        owner = SelectWindowOnClick(window, part, event);
        ActivateProcessWindow(window, false, false);
        break;
    case kInDrag:
        // A window that may not come to the front is not dragged either; the user hears a beep.
        if (CanComeToFront(window)) {
            SelectProcessWindow(window);
            if (window == MainWindow()) gShell.mainWindowMovedMark = 1;
            DragWithCommandKey(window, event->where);
        } else {
            TbxSysBeep(8);
        }
        owner = -1;
        break;
    case kInGoAway:
        // A toolbox dialog's close box closes it at once.
        if (TbxGetWindowKind(window) == kToolboxDialogKind) {
            // The owner stays 0, so the click is not forwarded after the dialog is gone.
            TbxDisposeDialog(window);
            break;
        }
        owner = SelectWindowOnClick(window, part, event);
        break;
    default:
        owner = window ? SelectWindowOnClick(window, part, event) : 0;
        break;
    }
    UpdateWindowHighlights();
    return owner;
}

} // namespace

// Cascades windows by record number from the stored or built-in rectangle: record 3 stands at the
// base, and each further one moves 10 right and 20 down. Record 5 turns the built-in top 50 and
// left 50 into 90 and 70, or 120 and 70 with a tool bar.
Rect DefaultProcessWindowRect(int16_t recordNumber) {
    Rect r = kDefaultWindowBase;
    // The stored rectangle is four big-endian words: top, left, bottom, right.
    if (Handle stored = TbxGet1Resource(MakeFourCharCode("QRec"), 1); stored && TbxGetHandleSize(stored) >= 8) {
        const uint8_t* b = TbxDerefAs<uint8_t>(stored);
        // The high byte comes first: 0x01 and 0x2C make 300. The conversion to a signed word
        // allows negative positions.
        auto word = [b](int i) { return int16_t(uint16_t(b[2 * i] << 8 | b[2 * i + 1])); };
        r = Rect{word(0), word(1), word(2), word(3)};
    }
    int16_t steps = int16_t(recordNumber - 3);
    int16_t dh = int16_t(10 * steps), dv = int16_t(20 * steps + (ToolBarWindow() ? 30 : 0));
    r = Rect{int16_t(r.top + dv), int16_t(r.left + dh), int16_t(r.bottom + dv), int16_t(r.right + dh)};
    Rect screen = TbxScreenBounds();
    // Pulls the bottom up to 5 above the screen's end and keeps the window at least 200 high: on a
    // screen ending at 600, top 500 and bottom 700 become 395 and 595. The right edge is treated
    // alike, with 350 as the least width.
    if (r.bottom > screen.bottom - 5) {
        r.bottom = int16_t(screen.bottom - 5);
        r.top = int16_t(std::min<int32_t>(r.top, r.bottom - 200));
    }
    if (r.right > screen.right - 5) {
        r.right = int16_t(screen.right - 5);
        r.left = int16_t(std::min<int32_t>(r.left, r.right - 350));
    }
    return r;
}

// Zero means that no process captures events; ReleaseProcess also sets it when the capturing
// process goes.
void SetEventCaptureProcess(int16_t n) {
    gScheduler.eventCaptureProcess = n;
}

int16_t GetEventCaptureProcess() {
    return gScheduler.eventCaptureProcess;
}

// Hands an event the on-event method let through to the process it belongs to: clicks by the part
// hit, keys by the window that takes them. Other kinds are dropped.
void ForwardCapturedEvent(ToolboxEvent* event) {
    int16_t owner = 0;
    if (event->kind == kMouseDown || event->kind == kSecondMouseDown) {
        owner = RouteCapturedClick(event);
        if (owner < 0) return;
    } else if (event->kind == kKeyDown || event->kind == kAutoKey) {
        void* keyWindow = FindKeyWindow(event);
        owner = keyWindow ? GetWindowProcess(keyWindow) : 0;
    } else {
        return;
    }
    // An event queued to the capturing process itself would come straight back to its loop.
    if (owner <= 0 || owner == GetEventCaptureProcess()) return;
    if (ProcessEntry* e = ProcessEntryAt(owner); e && e->inUse)
        EnqueueProcessEvent(&e->eventQueue, &e->queuedEvents, event);
}

void LanguageProcessBody() {
    LanguageProcessHandOver handOver = gProcessHandOver;
    // Cleared before the first yield, while no other process can have filled it; from here on the
    // body works from its copy.
    gProcessHandOver = LanguageProcessHandOver();
    ProcessRecord* record = CurrentProcessRecord();
    record->defaultFormContext = nullptr;
    if (!handOver.webConnection) record->starting = 0;
    // The debugger asked to trace the next process to start: this one takes
    // the request (the trace itself shows nothing more).
    gScheduler.traceNextProcess = 0;
    NotifyCompiledCode(kProcessStartSelector);
    if (handOver.methodLines || handOver.webConnection) {
        // A web process has no windows or menus of its own.
        const bool web = handOver.webConnection || handOver.webContextNumber;
        // The first yield returns to PerformLaunch, which marks the entry in use and gives the
        // launcher its number. The record is fetched again afterwards.
        YieldProcess();
        record = CurrentProcessRecord();
        SetDelimiterSettings(9, 13);
        if (ProcessRecordCount() > 1 && !web) OpenDefaultWindow(record);
        if (EngineMenuBarList(1) && !web) {
            ReleaseProcessMenus();
            RebuildProcessMenuBar();
        }
        // Clears any error left by the window and menu calls, so that the method starts without
        // one.
        TbxSetMemErrorFromCache(noErr);
        if (handOver.webConnection) {
            RunWebConnection();
        } else {
            // A process a web context created runs its method once the
            // browser's second window asks for it.
            const bool run = !handOver.webContextNumber || BeginApplicationWebContext(handOver.webContextNumber);
            if (run) {
                PushMethodCall(handOver.methodNumber, handOver.exitMethodState == 1 ? 3 : 0);
                CallMethod(handOver.methodLines, handOver.lineCount, 0, nullptr, nullptr, 0, 0, 0, 0,
                           handOver.parameterCount, handOver.parameters, handOver.methodNumber);
                PopCallChain();
                ShowPendingDebugWindow(CurrentProcessRecord()->currentLanguageWindow);
            }
            // Runs even when the context did not begin and the method was skipped.
            if (handOver.webContextNumber) EndApplicationWebContext();
        }
        record = CurrentProcessRecord();
        if (!handOver.webConnection) DisposeHandleList(&handOver.methodLines, &handOver.lineCount);
        EndPrintJobIfOwner();
        // Print job, windows and loaded records are given up before the compiled code hears of the
        // end, while the process can still act as itself.
        CloseProcessWindowsToLevel(1);
        for (int16_t table = 1; table <= GetTableCount(); ++table) UnloadCurrentRecord(table);
        NotifyCompiledCode(kProcessEndSelector);
    }
    if (!handOver.webConnection && handOver.parameters) {
        auto* values = TbxDerefAs<TypedValue>(handOver.parameters);
        // Each value is disposed before the handle that holds them all.
        for (int16_t i = 0; i < handOver.parameterCount; ++i) DisposeValue(&values[i]);
        TbxDisposeHandle(handOver.parameters);
    }
    // Written to the global, since the copy ends with this body: 2 reports that the exit method's
    // process has finished.
    if (handOver.exitMethodState == 1) gProcessHandOver.exitMethodState = 2;
}

void EventProcessBody() {
    bool shared = SharedVariableCompatibility[0] != 0;
    ProcessRecord* record = CurrentProcessRecord();
    // Done before the first yield, so no other process runs while the record still has its own
    // table.
    if (shared) ShareFirstProcessVariables(record);
    YieldProcess();
    record = CurrentProcessRecord();
    record->starting = 0;
    StartCapturingBody(shared);
    OpenParkedDefaultWindow(record);
    gCaptureSettings.eventStop = 0;
    YieldProcess();
    // Capturing starts only after setup is complete and the others have had a turn.
    SetEventCaptureProcess(CurrentProcessNumber);
    while (!gCaptureSettings.eventStop && !Quitting()) {
        // Preset for each event: unless the method clears it, the event is passed on to its
        // process.
        gCaptureSettings.eventContinue = 1;
        ToolboxEvent event{};
        // With no event the loop comes round and looks at the stop flags again.
        if (!GetProcessEvent(-1, &event, 60, false) || event.kind == kNullEvent) continue;
        record = CurrentProcessRecord();
        LastError = 0;
        PublishCapturedEvent(event, record);
        RunMethodExclusively(gCaptureSettings.eventMethodName);
        if (gCaptureSettings.eventContinue) {
            CurrentProcessRecord()->windowEventFlag = 0;
            ForwardCapturedEvent(&event);
        }
    }
    if (!shared) NotifyCompiledCode(kProcessEndSelector);
    // Another process may have taken over the capture meanwhile; its claim must stand.
    if (GetEventCaptureProcess() == CurrentProcessNumber) SetEventCaptureProcess(0);
}

void DevicePollProcessBody() {
    bool shared = SharedVariableCompatibility[1] != 0;
    ProcessRecord* record = CurrentProcessRecord();
    if (shared) ShareFirstProcessVariables(record);
    // Copied into the record before yielding, so a later change of the settings does not move this
    // process to another device. The method's name, by contrast, is read at each call.
    record->devicePollReference = gCaptureSettings.deviceReference;
    record->devicePollWord = gCaptureSettings.deviceWord;
    YieldProcess();
    record = CurrentProcessRecord();
    record->starting = 0;
    StartCapturingBody(shared);
    OpenParkedDefaultWindow(record);
    gCaptureSettings.deviceStop = 0;
    while (!gCaptureSettings.deviceStop && !Quitting()) {
        // At the head of the loop, so that every path through it, including a failed query, gives
        // the other processes a turn.
        YieldProcess();
        record = CurrentProcessRecord();
        int32_t waiting = 0;
        OSErr err = TbxGetVolumeSize(record->devicePollReference, &waiting);
        // A failing query counts as nothing waiting; the device is polled
        // again at the next turn.
        if (err != noErr) {
            TbxSetMemErrorFromCache(err);
            waiting = 0;
        }
        if (waiting <= 0) continue;
        LastError = 0;
        record->windowEventFlag = 0;
        uint8_t found = 0;
        // Unlike the event method, this one runs without claiming ExclusiveProcess.
        RunMethodByName(gCaptureSettings.deviceMethodName, &found);
    }
    if (!shared) NotifyCompiledCode(kProcessEndSelector);
    record = CurrentProcessRecord();
    record->devicePollReference = 0;
    record->devicePollWord = 0;
}

void ResetProcessBodies() {
    gProcessHandOver = LanguageProcessHandOver();
    gCaptureSettings = CaptureProcessSettings();
}
