// Framework processes: framework work (a tool window with its own event
// loop, a background task) that runs as a language process of the engine,
// under its cooperative scheduler and on a stack of its own.
//
// ProcessObject keeps the process's windows, its queue of messages, its
// state and timing; EngineProcess binds it to an engine process through the
// host bridge. Starting one is a handshake: one start at a time, the starter
// waiting until the new process has taken up its object. The process routine
// then runs the event loop (or, without one, a loop of steps) until the
// state reaches 5, and ends the engine process.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/BufferStrings.h"

#include <cstdint>

class ListCollection;
class ProcessMessage;
class WindowView;
struct GrafPort;
struct ToolboxEvent;

enum : int32_t {
    kProcessMade = 0,
    kProcessMadeEmpty = 2,
    // Any state from this one on ends the process's loops.
    kProcessEnded = 5,
    // The stack a process asks for when none is given.
    kDefaultProcessStack = 16000,
    // The event kind that ends a process's event loop.
    kEndProcessEvent = 33,
};

class ProcessObject : public RootObject {
public:
    ProcessObject(RootObject* owner, int32_t stackSize, bool hasEventLoop);
    ProcessObject();
    ~ProcessObject() override;

    virtual void Sleep(int32_t milliseconds) = 0;
    virtual void Resume() = 0;
    virtual void Start() = 0;
    virtual void Pause() = 0;
    virtual void Abort() { state = kProcessEnded; }
    virtual int32_t GetStackSize() { return stackSize; }
    virtual int32_t Step0() { return 0; }
    virtual bool Handle3(intptr_t, intptr_t, intptr_t) { return false; }
    virtual void PostMessage(ProcessMessage* message);
    virtual bool Forward3(intptr_t a, intptr_t b, intptr_t c) { return Handle3(a, b, c); }
    virtual int32_t GetState() { return state; }
    virtual void ShowWindows(bool) {}
    // Called by the process routine when the process begins.
    virtual void OnStart() {}
    // One step of a process without event loop; true asks for another.
    virtual bool Step() { return false; }
    // Null events and periodic runs.
    virtual void Idle() {}
    // Called when the routine finishes.
    virtual void OnEnd() {}
    virtual void AddWindow(WindowView* view);
    virtual void RemoveWindow(WindowView* view);
    // Idles every shown window of the process.
    virtual void IdleWindows();

    // When more than the interval has passed since the last run (either way
    // round: the tick counter may go back), idles and answers true.
    bool RunPeriodic();
    // The first queued message, removed; null when none.
    ProcessMessage* TakeNextMessage();
    WindowView* FindWindow(GrafPort* window);
    int32_t CountWindows();
    WindowView* GetWindowAt(int32_t index);
    int32_t GetEngineProcess() const { return engineProcess; }
    int32_t GetKind() const { return kind; }
    bool HasEventLoop() const { return hasEventLoop != 0; }
    void SetDeleteWhenDone(bool flag) { deleteWhenDone = flag; }
    void SetInterval(int32_t ticks) { interval = ticks; }

protected:
    friend void RunFrameworkProcess();

    ListCollection* windows;
    int32_t kind = 0;
    ListCollection* messages;
    int32_t state;
    int32_t engineProcess = 0;
    uint8_t hasEventLoop;
    uint8_t deleteWhenDone = 0;
    RootObject* owner;
    int32_t stackSize;
    uint32_t lastRun = 0;
    int32_t interval;
};

class EngineProcess : public ProcessObject {
public:
    // A stack size of 0 asks for the default.
    EngineProcess(RootObject* owner, StringObject* name, int32_t stackSize, bool local);

    void Sleep(int32_t milliseconds) override;
    void Resume() override;
    void Start() override;
    void Pause() override;
    // Ends the loops; from another process, waits until the routine has
    // finished.
    void Abort() override;
    int32_t Step0() override { return 0; }
    void ShowWindows(bool show) override;
    void AddWindow(WindowView* view) override;
    void BringToFront();
    int32_t GetParentProcess() const { return parentProcess; }

protected:
    // The full event loop and its dispatch by event kind.
    void RunEventLoop();
    void DispatchEvent(ToolboxEvent* event);
    void HandleMouseDown(ToolboxEvent* event);
    void HandleUpdate(ToolboxEvent* event);
    void RunStepLoop();
    friend void RunFrameworkProcess();

    UnicodeString255 name;
    int32_t parentProcess;
    uint8_t local;
    // The mouse at the last null event; far away at first, so the first
    // counts as a move.
    int32_t lastMouseH = 0x8300, lastMouseV = 0x8300;
};

// A process made for an owner object: named after it, local, kind 2.
class EngineProcessVariant : public EngineProcess {
public:
    EngineProcessVariant(RootObject* owner, StringObject* name);
};

// The body of every framework process's engine process.
void RunFrameworkProcess();
