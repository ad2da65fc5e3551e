/*
 * Runs framework processes as cooperatively scheduled processes of the host engine, each with its
 * own windows and messages. Start publishes the object in gHandshake and yields until
 * RunFrameworkProcess, the body of the new process, has picked it up and finished OnStart. The
 * body then runs the event or step loop until the state reaches kProcessEnded or a step asks to
 * stop, calls OnEnd and clears engineProcess. The event loop fetches an event from the engine,
 * offers it to the engine's dialogs and dispatches what they leave to the process's windows.
 */
#include "framework/foundation/FrameworkProcesses.h"

#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ProcessMessage.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/View.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>

namespace {

// The engine's process event requests.
enum : int16_t {
    // These numbers are sent negated: the next event is requested with HostBridge::Call(-361,
    // ...).
    kSelOfferEventToDialogs = 360,
    kSelNextProcessEvent = 361,
    kSelProcessStopFlag = 414,
};

// The one start in progress: the object being started and the flag the new
// process and its starter signal each other with.
struct StartHandshake {
    EngineProcess* process = nullptr;
    // Set by the new process once OnStart is done and cleared by the starter as its
    // acknowledgement.
    bool signal = false;
};
StartHandshake gHandshake;
// The resource file that was current when the last start began.
int16_t gStartResourceFile = 0;

void YieldOnce() {
    if (HostBridge* bridge = GetHostBridge()) bridge->YieldTime(-1);
}

void InterruptTips() {
    if (TipManager* tips = GetTipManager()) tips->SetTipFlag(1);
}

// The lists hold each object as its address; they take and answer the
// address of that value.
template <typename T> T* ListItem(const void* answer) {
    return answer ? reinterpret_cast<T*>(*static_cast<const intptr_t*>(answer)) : nullptr;
}

// The parameter is a reference so that the address is that of the caller's variable; with a value
// parameter it would point at a copy gone on return.
template <typename T> const void* AsListItem(T* const& object) { return &object; }

WindowView* ViewOfWindow(WindowPtr window) {
    return window ? reinterpret_cast<WindowView*>(TbxGetWRefCon(window)) : nullptr;
}

} // namespace

// --- ProcessObject ---

ProcessObject::ProcessObject(RootObject* owner, int32_t stackSize, bool hasEventLoop)
    : windows(new ListCollection), messages(new ListCollection), state(kProcessMade), hasEventLoop(hasEventLoop),
      owner(owner), stackSize(stackSize) {
    SystemEnvironment* environment = GetSystemEnvironment();
    // Without a system environment the interval is 30 ticks.
    interval = environment ? environment->GetProcessRecordValue() : 30;
}

ProcessObject::ProcessObject() : ProcessObject(nullptr, 0, true) { state = kProcessMadeEmpty; }

ProcessObject::~ProcessObject() {
    windows->RemoveAll(true);
    delete windows;
    while (ProcessMessage* message = TakeNextMessage()) delete message;
    delete messages;
}

void ProcessObject::PostMessage(ProcessMessage* message) { messages->AddLast(AsListItem(message)); }

ProcessMessage* ProcessObject::TakeNextMessage() {
    if (messages->GetCount() == 0) return nullptr;
    // The message is read before its entry is removed, because First answers an address inside the
    // list. Messages leave in the order they were posted, and the caller then owns them.
    auto* message = ListItem<ProcessMessage>(messages->First());
    messages->RemoveAt(1, true);
    return message;
}

void ProcessObject::AddWindow(WindowView* view) { windows->AddLast(AsListItem(view)); }

void ProcessObject::RemoveWindow(WindowView* view) { windows->Remove(AsListItem(view), true); }

int32_t ProcessObject::CountWindows() { return windows->GetCount(); }

WindowView* ProcessObject::GetWindowAt(int32_t index) {
    // Positions start at 1; anything outside the list gives null.
    if (index < 1 || index > windows->GetCount()) return nullptr;
    return ListItem<WindowView>(windows->GetAt(index));
}

WindowView* ProcessObject::FindWindow(GrafPort* window) {
    for (int32_t i = 1; i <= CountWindows(); ++i)
        if (GetWindowAt(i)->GetWindow() == window) return GetWindowAt(i);
    return nullptr;
}

void ProcessObject::IdleWindows() {
    for (int32_t i = 1; i <= CountWindows(); ++i)
        if (GetWindowAt(i)->IsVisible()) GetWindowAt(i)->PropagateIdle(false);
}

bool ProcessObject::RunPeriodic() {
    SystemEnvironment* environment = GetSystemEnvironment();
    uint32_t now = environment ? environment->GetTicks() : 0;
    int64_t passed = std::llabs(int64_t(now) - int64_t(lastRun));
    // The interval must be exceeded, not just reached: with interval 30 and lastRun 100, tick 130
    // does nothing and tick 131 runs. The absolute difference keeps this working if the clock
    // jumps back.
    if (passed <= interval) return false;
    lastRun = now;
    IdleWindows();
    Idle();
    return true;
}

// --- EngineProcess ---

EngineProcess::EngineProcess(RootObject* owner, StringObject* name, int32_t stackSize, bool local)
    : ProcessObject(owner, stackSize == 0 ? kDefaultProcessStack : stackSize, true), local(local) {
    if (name) this->name.CopyFrom(name);
    HostBridge* bridge = GetHostBridge();
    // The parent is the process that constructs the object, which need not be the one that calls
    // Start.
    parentProcess = bridge ? bridge->GetCurrentProcess() : 0;
}

void EngineProcess::Sleep(int32_t milliseconds) {
    // Milliseconds become sixtieths of a second, rounded down: 500 gives 30, and anything from 0
    // to 16 gives 0.
    if (HostBridge* bridge = GetHostBridge()) bridge->DelayProcess(milliseconds * 6 / 100, engineProcess);
}

void EngineProcess::Resume() {
    if (HostBridge* bridge = GetHostBridge()) bridge->ResumeProcess(engineProcess);
}

void EngineProcess::Pause() {
    if (HostBridge* bridge = GetHostBridge()) bridge->PauseProcess(engineProcess);
}

void EngineProcess::BringToFront() {
    if (HostBridge* bridge = GetHostBridge()) bridge->BringProcessToFront(engineProcess);
}

void EngineProcess::Start() {
    HostBridge* bridge = GetHostBridge();
    if (!bridge) return;
    gStartResourceFile = TbxCurResFile();
    while (gHandshake.process) YieldOnce();
    // Other starters wait while this is set, so one start is in progress at a time. The signal is
    // cleared before the request because the new process may run before NewProcess returns.
    gHandshake.process = this;
    gHandshake.signal = false;
    engineProcess = bridge->NewProcess(RunFrameworkProcess, &name, GetStackSize(), local);
    // With 0 no process was made, and waiting for its signal would never end.
    if (engineProcess != 0) {
        // The new process takes up its object at its first turn, which the
        // scheduler may give it before the request above returns: its
        // signal may already be here and must not be cleared unseen.
        while (!gHandshake.signal) YieldOnce();
        // Clearing the signal releases the new process, which waits for this before entering its
        // loop.
        gHandshake.signal = false;
    }
    gHandshake.process = nullptr;
}

void EngineProcess::Abort() {
    state = kProcessEnded;
    HostBridge* bridge = GetHostBridge();
    // A process that aborts itself returns here: its own loop sees the new state, while waiting
    // for its own end would block for ever.
    if (!bridge || engineProcess == 0 || engineProcess == bridge->GetCurrentProcess()) return;
    // A paused process would not get to see the ended state, so it is resumed before the wait.
    bridge->ResumeProcess(engineProcess);
    while (engineProcess != 0) YieldOnce();
}

void EngineProcess::ShowWindows(bool show) {
    for (int32_t i = 1; i <= CountWindows(); ++i) {
        WindowView* view = GetWindowAt(i);
        // A window whose view is hidden is left alone, so showing the process again does not
        // reveal it.
        if (!view->IsVisible()) continue;
        if (show)
            TbxShowWindow(view->GetWindow());
        else
            TbxHideWindow(view->GetWindow());
    }
}

void EngineProcess::AddWindow(WindowView* view) {
    ProcessObject::AddWindow(view);
    if (HostBridge* bridge = GetHostBridge()) bridge->SetWindowOwnerProcess(view, engineProcess);
}

void RunFrameworkProcess() {
    YieldOnce();
    EngineProcess* process = gHandshake.process;
    if (!process) return;
    // OnStart runs with the starter's resource file current, so resources it loads are looked up
    // from there.
    TbxUseResFile(gStartResourceFile);
    {
        GrafPtr port;
        // OnStart may change the current port; the one found here is put back before the starter
        // goes on.
        TbxGetPort(&port);
        process->OnStart();
        TbxSetPort(port);
    }
    // The wait ends when the starter clears the signal or gives up the slot. Comparing the process
    // as well keeps a later start's signal from holding this one back.
    gHandshake.signal = true;
    while (gHandshake.process == process && gHandshake.signal) YieldOnce();

    if (process->hasEventLoop)
        process->RunEventLoop();
    else
        process->RunStepLoop();

    process->OnEnd();
    // Clearing this ends the wait in Abort. It must come before the delete, after which no member
    // may be touched.
    process->engineProcess = 0;
    if (process->deleteWhenDone) delete process;
    if (HostBridge* bridge = GetHostBridge()) bridge->EndCurrentProcess();
}

void EngineProcess::RunStepLoop() {
    HostBridge* bridge = GetHostBridge();
    while (state < kProcessEnded) {
        if (bridge) bridge->YieldTime(1);
        bool again = Step();
        // The engine is asked for its stop flag only if the step has not ended the process itself;
        // a failed request leaves the process running.
        if (state < kProcessEnded && bridge) {
            EngineCallbackBlock block = NewRequestBlock();
            block.long1.Set(0);
            HostBridge::Call(-kSelProcessStopFlag, &block);
            if (block.result == 0 && block.flagA != 0) state = kProcessEnded;
        }
        if (!again) break;
    }
}

void EngineProcess::RunEventLoop() {
    GrafPtr savedPort;
    TbxGetPort(&savedPort);
    while (state < kProcessEnded) {
        ToolboxEvent event{};
        EngineCallbackBlock block = NewRequestBlock();
        block.handle.SetPointer(&event);
        block.long1.Set(65535);
        block.long2.Set(kind);
        block.long3.Set(0);
        HostBridge::Call(-kSelNextProcessEvent, &block);
        // The engine call may leave another port current, so the loop's own port is set again
        // before the event is handled.
        TbxSetPort(savedPort);
        if (block.result != 0) {
            // No engine to serve the process: nothing will ever come.
            state = kProcessEnded;
            break;
        }
        // The engine routes the event named by the first long (its dialog
        // requests take their event there); the handle names it too.
        EngineCallbackBlock offer = NewRequestBlock();
        offer.handle.SetPointer(&event);
        offer.long1.SetPointer(&event);
        HostBridge::Call(-kSelOfferEventToDialogs, &offer);
        // A nonzero second long means a dialog took the event. If the offer fails, the event is
        // dispatched here as usual.
        if (offer.result == 0 && offer.long2.Get() != 0) continue;
        DispatchEvent(&event);
    }
}

void EngineProcess::DispatchEvent(ToolboxEvent* event) {
    switch (event->kind) {
    case kNullEvent: {
        Idle();
        Point mouse;
        TbxGetMouse(&mouse);
        TbxLocalToGlobal(&mouse);
        WindowPtr window = nullptr;
        TbxFindWindow(mouse, &window);
        WindowView* view = FindWindow(window);
        // Null events keep coming while the mouse rests, so tracking runs only when the position
        // differs from the last one reported.
        if (view && (mouse.h != lastMouseH || mouse.v != lastMouseV)) {
            lastMouseH = mouse.h, lastMouseV = mouse.v;
            EventRecord record;
            view->TrackMouseOver(&record);
        }
        for (int32_t i = 1; i <= CountWindows(); ++i) GetWindowAt(i)->PropagateIdle(false);
        break;
    }
    case kMouseDown: HandleMouseDown(event); break;
    case kMouseUp: {
        InterruptTips();
        WindowPtr window = nullptr;
        TbxFindWindow(event->where, &window);
        if (WindowView* view = FindWindow(window)) {
            GrafPtr saved;
            TbxGetPort(&saved);
            // The conversion to local coordinates works relative to the current port, so the
            // window's port has to be set first.
            TbxSetPort(window);
            EventRecord record(*event);
            Point local = event->where;
            TbxGlobalToLocal(&local);
            record.Set(local.h, local.v);
            view->DispatchMouseEvent(&record);
            TbxSetPort(saved);
        }
        break;
    }
    case kKeyDown:
    case kAutoKey: {
        InterruptTips();
        KeyEvent key(*event);
        HostBridge* bridge = GetHostBridge();
        WindowView* receiver = nullptr;
        // The key goes to the first window in list order that the bridge flags. Without a bridge
        // or a flagged window it is dropped.
        if (CountWindows() < 2) {
            WindowView* first = GetWindowAt(1);
            if (first && bridge && bridge->GetWindowFlag2(first)) receiver = first;
        } else {
            for (int32_t i = 1; i <= CountWindows() && !receiver; ++i)
                if (bridge && bridge->GetWindowFlag2(GetWindowAt(i))) receiver = GetWindowAt(i);
        }
        if (receiver) receiver->HandleKeyDown(&key);
        break;
    }
    case kUpdateEvent: HandleUpdate(event); break;
    case kEndProcessEvent:
        InterruptTips();
        // Only the state changes here; the loop finishes this event and then leaves.
        state = kProcessEnded;
        break;
    default: break;
    }
}

void EngineProcess::HandleMouseDown(ToolboxEvent* event) {
    InterruptTips();
    for (int32_t i = 1; i <= CountWindows(); ++i) GetWindowAt(i)->PropagateIdle(true);
    WindowPtr window = nullptr;
    int16_t part = TbxFindWindow(event->where, &window);
    if (part == kInMenuBar) {
        TbxMenuSelect(event->where);
        // TbxMenuSelect leaves the chosen title highlighted, and 0 removes the highlight.
        TbxHiliteMenu(0);
        return;
    }
    WindowView* view = ViewOfWindow(window);
    // The window's reference value is used as a view only when this process lists that same view
    // for the window; clicks on other windows end here.
    if (!window || !view || FindWindow(window) != view) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    switch (part) {
    case kInContent:
        if (view->IsActive()) {
            EventRecord record(*event);
            Point local = event->where;
            TbxGlobalToLocal(&local);
            record.Set(local.h, local.v);
            view->DispatchMouseEvent(&record);
        } else {
            // A click in an inactive window only selects it and does not reach the view.
            TbxSelectWindow(window);
        }
        break;
    case kInDrag: DragWindowView(view); break;
    case kInGrow: {
        RectShape client;
        if (SystemEnvironment* environment = GetSystemEnvironment()) environment->GetMainClientRect(&client);
        Rect limits = client.GetToolboxRect();
        int32_t size = TbxGrowWindow(window, event->where, &limits);
        // The low word is the width and the high word the height: 0x012C0190 means 400 by 300. A
        // result of 0 means the size did not change.
        if (size != 0) view->SetSize(size & 0xFFFF, (size >> 16) & 0xFFFF, true);
        break;
    }
    case kInGoAway:
        // The window is not closed here; its view receives message -994 once the button is
        // released inside the close box.
        if (TbxTrackGoAway(window, event->where)) view->HandleMessage(nullptr, -994, 0);
        break;
    case kInZoomIn:
    case kInZoomOut:
        if (TbxTrackBox(window, event->where, part)) view->Zoom();
        break;
    default: break;
    }
    TbxSetPort(saved);
}

void EngineProcess::HandleUpdate(ToolboxEvent* event) {
    WindowPtr window = TbxWindowFromReference(event->message);
    WindowView* view = FindWindow(window);
    if (!view) return;
    view->PropagateIdle(true);
    // Drawing is limited to the part needing an update until TbxEndUpdate marks it done. The two
    // calls must stay paired, or the same update would be reported again.
    TbxBeginUpdate(window);
    auto* port = new DevicePort(TbxGetPortHDC(window));
    HostBridge* bridge = GetHostBridge();
    port->SetAppearance(int16_t(bridge ? bridge->GetCurrentLookIndex() : 2));
    RectShape clip(0, 0, view->width, view->height);
    port->SetClipRectShape(clip, false);
    view->Render(port);
    delete port;
    TbxEndUpdate(window);
}

// --- EngineProcessVariant ---

EngineProcessVariant::EngineProcessVariant(RootObject* owner, StringObject* name)
    : EngineProcess(owner, name, kDefaultProcessStack, true) {
    // Set after the base constructor has run; RunEventLoop sends it as the second long of each
    // event request.
    kind = 2;
}
