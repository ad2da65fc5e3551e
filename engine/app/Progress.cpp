/*
 * Keeps one progress thermometer per language process, or one shared slot when no process runs,
 * and tells long work when to stop. The first OpenProgress of a process builds the object, nested
 * ones restart it with a new title, and the CloseProgress that matches the first destroys it, so
 * opens and closes must pair. Between them UpdateProgress stores the value, redraws at intervals
 * through the object's Service and gives other processes their turn. A window thermometer offers
 * its open, draw, press and close events to a drawer, a hook or an outside library, before doing
 * the work itself.
 */
#include "engine/forms/looks/Looks.h"
#include "engine/services/Progress.h"
#include "platform/screen/Screenshots.h"

#include "engine/services/EngineGlobals.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Libraries.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>

// Nonzero asks the running work to stop. A press on the stop button or an aborted process sets it,
// and UpdateProgress returns it to the caller. It is one flag for all processes, and nothing here
// clears it.
uint8_t InterruptedFlag = 0;

namespace {

// The default titles: kind, string list, item.
struct DefaultTitle {
    int16_t kind, list, item;
};
// Kind 7, for instance, opened without a title shows item 5 of string list 25. A kind that is not
// listed gets an empty title.
constexpr DefaultTitle kDefaultTitles[] = {
    {6, 58, 1},    {7, 25, 5},    {8, 25, 6},    {22, 25, 6},   {10, 39, 7},   {12, 144, 1}, {15, 101, 9},
    {18, 138, 5},  {19, 138, 7},  {20, 171, 1},  {21, 178, 2},  {23, 175, 2},  {24, 2000, 5}, {25, 25, 20},
    {27, 25, 21},
};
constexpr int16_t kStopLabelList = 12;
constexpr int16_t kStopLabelItem = 5;
constexpr int16_t kLookReferenceBase = 1700;
constexpr int16_t kTitleBaseline = 17;
// Top, left, bottom, right: 320 wide and 110 high, before CreateWindow shifts it into the main
// window's area.
const Rect kFirstWindow = {90, 0, 200, 320};
const RGBColor kBlue = {0, 0, 0xFFFF};
const RGBColor kBlack = {0, 0, 0};
const RGBColor kFace = {0xE000, 0xE000, 0xE000};

// What a process keeps beyond its record's fields: the last window's place
// and the two switches.
struct ProcessProgress {
    Rect lastWindow = {};
    bool hasLastWindow = false;
    // Tested before the allowed switch, so a process with both set gets the inline thermometer
    // even when windows are not allowed.
    bool inlineSwitch = false;
    bool allowed = true;
};

struct ProgressState {
    int16_t openCount = 0;
    // Without a running process (start-up, tests): the nesting and object.
    int16_t nesting = 0;
    // The level and the object are separate: a level above 0 with a null object is normal when no
    // thermometer was allowed or memory ran out.
    ProgressThermometer* object = nullptr;
    // Keyed by record address, with null for no process. A map keeps references to its entries
    // valid while others are added, so a reference from Mine() may be held across calls that add
    // entries.
    std::map<const ProcessRecord*, ProcessProgress> processes;
    ProgressHook hook = nullptr;
    void* hookData = nullptr;
    // The outside library's drawing entry, once looked for.
    bool libraryLooked = false;
    ProgressHook library = nullptr;
};

// Inside a language process the scheduler may switch once the slice is used
// up; outside one (start-up, the main stack) there is nobody to switch to.
void LetOthersRun() {
    if (gScheduler.insideProcess && !gScheduler.mainCallRunning) SwitchIfSliceElapsed();
}

// The same with the clock's reading the caller has just taken (milliseconds).
void LetOthersRunAt(uint32_t milliseconds) {
    if (gScheduler.insideProcess && !gScheduler.mainCallRunning) SwitchIfSliceElapsedAt(milliseconds);
}

ProgressState& S() {
    static ProgressState state;
    return state;
}

// Creates the entry with its defaults on first use, so no process needs registering beforehand.
ProcessProgress& Mine() { return S().processes[CurrentProcessRecord()]; }

// Returns a reference, so callers count up and down in place, whether the level lives in the
// process record or in the shared state.
int16_t& NestingOf(ProcessRecord* p) { return p ? p->progressNesting : S().nesting; }
ProgressThermometer*& ObjectOf(ProcessRecord* p) { return p ? p->progressThermometer : S().object; }
int16_t& Nesting() { return NestingOf(CurrentProcessRecord()); }
ProgressThermometer*& Object() { return ObjectOf(CurrentProcessRecord()); }

// Ends a record's thermometer, whatever its levels.
void EndThermometerOf(ProcessRecord* p) {
    NestingOf(p) = 0;
    if (ProgressThermometer*& object = ObjectOf(p)) {
        // The slot is emptied before the destructor runs, because closing the window can call a
        // drawer, and Object() must not hand out a half-destroyed thermometer by then.
        ProgressThermometer* gone = object;
        object = nullptr;
        // The object was placed in toolbox memory, so the destructor is called by hand and the
        // block goes back with TbxDisposePtr; delete would return it to the wrong heap.
        gone->~ProgressThermometer();
        TbxDisposePtr(reinterpret_cast<Ptr>(gone));
    }
}

// The first byte is the length, so length + 1 bytes are copied; a target of 256 bytes holds any
// title.
void CopyTitle(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, size_t(from[0]) + 1); }

// The hook, else the outside library "Thermo.QHK" from the program's folder.
ProgressHook Drawer(void** data) {
    ProgressState& s = S();
    *data = s.hookData;
    if (s.hook) return s.hook;
    if (!s.libraryLooked) {
        // Set before the attempt, so a missing library is looked for once and not again at each
        // event.
        s.libraryLooked = true;
        if (win32::HMODULE module = win32::LoadLibraryA("Thermo.QHK")) {
            s.library = reinterpret_cast<ProgressHook>(win32::GetProcAddress(module, "Export1"));
            if (void* flip = win32::GetProcAddress(module, "Export2")) {
                std::string path = win32::GetProgramFolder() + "/Thermo.QHK";
                int16_t file = TbxOpenResFile(path.c_str());
                if (file > 0) TbxSetResFileFlipProc(file, reinterpret_cast<ResourceFlipProc>(flip));
            }
        }
    }
    *data = nullptr;
    return s.library;
}

// The engine's own thermometer window.
class ThermometerWindow : public ProgressThermometer {
public:
    // Without the delayed flag the window opens here, while the object is not yet stored in its
    // process's slot. With it, Service opens the window once the delay has passed.
    ThermometerWindow(const uint8_t* title, int16_t kind, int32_t flags, int32_t extra)
        : ProgressThermometer(title, kind, flags) {
        extra_ = extra;
        creationTick_ = TbxTickCount();
        if (!(flags & kProgressDelayed)) CreateWindow();
    }
    ~ThermometerWindow() override { CloseWindow(); }

    // Returns true when the work should stop. If the drawer takes the draw event, the engine
    // neither paints nor looks for a mouse press.
    bool Service(bool) override {
        uint32_t now = TbxTickCount();
        // The unsigned subtraction still gives the right age when the tick count wraps round to 0.
        if (!shown_ && (flags_ & kProgressDelayed) && now - creationTick_ > kProgressShowDelay) CreateWindow();
        if (shown_) {
            ToolboxEvent draw{};
            draw.kind = kProgressDrawEvent;
            if (!Offer(&draw)) {
                if (window_ && !TbxIsWindowVisible(window_)) TbxShowWindow(window_);
                Draw();
                HandleWaitingEvent();
            }
        } else {
            LetOthersRun();
        }
        if (ProcessRecord* p = CurrentProcessRecord(); p && p->abort) InterruptedFlag = 1;
        return InterruptedFlag != 0;
    }
    void Restart(const uint8_t* title, int16_t kind, int32_t flags) override {
        ProgressThermometer::Restart(title, kind, flags);
        Invalidate();
    }
    void PopTitle() override {
        ProgressThermometer::PopTitle();
        Invalidate();
    }
    void PushTitle(const uint8_t* title) override {
        ProgressThermometer::PushTitle(title);
        Invalidate();
    }
    void* Window() const override { return window_; }

private:
    WindowPtr window_ = nullptr;
    void* hookWindow_ = nullptr;
    bool shown_ = false;
    bool byDrawer_ = false;
    uint32_t creationTick_ = 0;
    Rect bar_ = {};
    Rect stop_ = {};
    uint8_t stopLabel_[256] = {};
    bool stopEnabled_ = true;

    bool Offer(ToolboxEvent* event) {
        void* data;
        ProgressHook drawer = Drawer(&data);
        if (!drawer) return false;
        // A drawer may switch the current resource file, so the caller's is put back after each
        // event.
        int16_t saved = CurrentResourceFile();
        // Title, value, maximum and extra go as pointers into the object, so what the drawer
        // changes there stays changed.
        bool took = drawer(event, &hookWindow_, title_, &value_, &maximum_, &extra_, data);
        UseResourceFile(saved);
        return took;
    }

    void CreateWindow() {
        ProcessRecord* p = CurrentProcessRecord();
        if (shown_ || (p && p->thermometerHidden)) return;
        // Set before the window exists and kept if creating it fails, so Service does not try
        // again at every redraw. A hidden process returns above with it still clear.
        shown_ = true;
        int16_t savedFile = CurrentResourceFile();
        if (StructureResourceRef) UseResourceFile(StructureResourceRef);
        ToolboxEvent open{};
        open.kind = kProgressOpenEvent;
        if (Offer(&open)) {
            byDrawer_ = true;
            // Marks the drawer's window with -1700; the engine's own window gets -1697.
            if (hookWindow_) TbxSetWRefCon(static_cast<WindowPtr>(hookWindow_), -kLookReferenceBase);
            UseResourceFile(savedFile);
            return;
        }
        UseResourceFile(savedFile);
        ProcessProgress& mine = Mine();
        Rect r = kFirstWindow;
        if (mine.hasLastWindow) {
            r = mine.lastWindow;
        } else {
            // First window of this process: in an area from 0 to 1000 the centred one starts at
            // 340, leaving 340 on either side, and its top lies 90 below the area's.
            Rect area;
            GetMainWindowBounds(&area, false);
            if (flags_ & kProgressNearBottomRight)
                TbxOffsetRect(&r, int16_t(area.right - 330), int16_t(area.bottom - 190));
            else
                TbxOffsetRect(&r, int16_t(area.left + (area.right - area.left - 320) / 2), area.top);
        }
        SetNextWindowKind(kThermometerWindowKind);
        GrafPtr saved;
        TbxGetPort(&saved);
        window_ = TbxNewWindow(nullptr, &r, title_, true, kApplicationWindowKind,
                               (flags_ & kProgressBehind) ? nullptr : InFrontOfAll(), false, -kLookReferenceBase + 3);
        TbxSetPort(saved);
        // Without the window layer's patches nobody took the kind.
        if (GetNextWindowKind() == kThermometerWindowKind) SetNextWindowKind(0);
        if (!window_) return;
        // A progress window shows no document: a run's pictures leave it out.
        ExcludeFromScreenshots(window_);
        int16_t width = int16_t(r.right - r.left), height = int16_t(r.bottom - r.top);
        // In a window 320 by 110 the stop button gets top 70, left 115, bottom 90, right 205,
        // clear of the bar, which ends at 51.
        bar_ = Rect{35, 10, 51, 310};
        stop_ = Rect{int16_t(height - 20 - 20), int16_t((width - 90) / 2), int16_t(height - 20), int16_t((width + 90) / 2)};
        stopEnabled_ = !(flags_ & kProgressNoStopButton);
        GetIndexedString(stopLabel_, kStopLabelList, kStopLabelItem);
    }

    void CloseWindow() {
        if (!shown_) return;
        ToolboxEvent close{};
        close.kind = kProgressCloseEvent;
        // The drawer is offered the close first. If it takes it, no place is remembered and the
        // engine disposes of nothing.
        if (!Offer(&close) && window_ && TbxIsWindow(window_)) {
            ProcessProgress& mine = Mine();
            Rect r = window_->portRect;
            GrafPtr saved;
            TbxGetPort(&saved);
            TbxSetPort(window_);
            // The corners are turned into screen coordinates while the window's port is current,
            // since portRect is local to it. The next window of the process opens at that place.
            Point topLeft{r.top, r.left}, bottomRight{r.bottom, r.right};
            TbxLocalToGlobal(&topLeft);
            TbxLocalToGlobal(&bottomRight);
            mine.lastWindow = Rect{topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
            mine.hasLastWindow = true;
            // The window is about to go, so it must not stay the current port.
            TbxSetPort(saved == window_ ? nullptr : saved);
            TbxDisposeWindow(window_);
        }
        window_ = nullptr;
        hookWindow_ = nullptr;
        shown_ = false;
    }

    // Marks the whole window for repainting after a title change. It does nothing while a delayed
    // window is not open or when the drawer owns the window.
    void Invalidate() {
        if (!window_ || !TbxIsWindow(window_)) return;
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(window_);
        Rect all = window_->portRect;
        TbxInvalRect(&all);
        if (saved != window_) TbxSetPort(saved);
    }

    void DrawStopButton(bool pressed) {
        LookMessage button{};
        InitLookDrawRecord(&stop_, &button);
        button.part = kLookPushButtonPart;
        button.title = stopLabel_;
        button.value = pressed ? 1 : 0;
        if (!stopEnabled_) button.flags &= uint8_t(~kLookEnabled);
        AppearanceLook3(&button);
    }

    void Draw() {
        if (!window_ || !TbxIsWindow(window_)) return;
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(window_);
        Rect all = window_->portRect;
        TbxRGBBackColor(&kFace);
        TbxEraseRect(&all);
        TbxTextFont(gShell.fonts.otherFont);
        TbxTextSize(gShell.fonts.otherSize);
        TbxTextFace(0);
        // Blue tells a pushed, temporary title from the thermometer's own.
        TbxRGBForeColor((flags_ & kProgressTemporaryTitle) ? &kBlue : &kBlack);
        int16_t width = TbxStringWidth(title_);
        // Centred: a title 120 wide in a window 320 wide starts at 100.
        TbxMoveTo(int16_t((all.right - all.left - width) / 2), kTitleBaseline);
        TbxDrawString(title_);
        TbxRGBForeColor(&kBlack);
        DrawStopButton(false);
        LookMessage bar{};
        InitLookDrawRecord(&bar_, &bar);
        DrawThermometerBar(&bar, 0, value_, value_, maximum_, 0, nullptr);
        TbxFlushPortDrawing(window_);
        if (saved != window_) TbxSetPort(saved);
    }

    // A press on the stop button in the window asks the process to stop.
    void HandleWaitingEvent() {
        ToolboxEvent event{};
        // Looks without removing. A press outside this window's content stays in the queue for
        // whoever it belongs to.
        if (!TbxEventAvail(1 << kMouseDown, &event)) return;
        WindowPtr hit = nullptr;
        if (TbxFindWindow(event.where, &hit) != kInContent || hit != window_) return;
        TbxGetNextEvent(1 << kMouseDown, &event);
        // The drawer may take the press, and then the stop button is not tested.
        if (Offer(&event)) return;
        GrafPtr saved;
        TbxGetPort(&saved);
        TbxSetPort(window_);
        Point local = event.where;
        TbxGlobalToLocal(&local);
        // Bottom and right edges are outside: with the button from 70 to 90, a press at 89 counts
        // and one at 90 does not.
        if (stopEnabled_ && local.v >= stop_.top && local.v < stop_.bottom && local.h >= stop_.left &&
            local.h < stop_.right) {
            DrawStopButton(true);
            InterruptedFlag = 1;
        }
        if (saved != window_) TbxSetPort(saved);
    }
};

// Without a window: other processes wait while it exists.
class InlineThermometer : public ProgressThermometer {
public:
    InlineThermometer(const uint8_t* title, int16_t kind, int32_t flags) : ProgressThermometer(title, kind, flags) {
        // The destructor's call with 1 undoes this one, so the object must be destroyed for other
        // processes to run again.
        AdjustSwitchLock(0, 0);
    }
    ~InlineThermometer() override { AdjustSwitchLock(0, 1); }
    bool Service(bool) override { return InterruptedFlag != 0; }
};

#ifdef QZ_TEST_BUILD
void Note(const std::string& line) { RecordedProgressCalls().push_back(line); }
#else
void Note(const std::string&) {}
#endif

} // namespace

// --- The handler ---

ProgressThermometer::ProgressThermometer(const uint8_t* title, int16_t kind, int32_t flags) {
    Initialise(title, kind, flags);
}

ProgressThermometer::~ProgressThermometer() {
    if (savedTitle_) TbxDisposeHandle(savedTitle_);
}

void ProgressThermometer::Initialise(const uint8_t* title, int16_t kind, int32_t flags) {
    flags_ = flags | kProgressAlways;
    kind_ = kind;
    // Zero makes the last redraw look long past, so the next UpdateProgress redraws without
    // waiting out the interval.
    lastRedrawTick_ = 0;
    value_ = maximum_ = 0;
    // An empty title is none: the searches and reports open theirs so, and
    // a thermometer without words would not say what it waits for.
    if (title && title[0])
        CopyTitle(title_, title);
    else
        GetProgressDefaultTitle(kind, title_);
}

bool ProgressThermometer::Service(bool) { return InterruptedFlag != 0; }

void ProgressThermometer::Restart(const uint8_t* title, int16_t kind, int32_t flags) {
    // A nested open can come before a delayed window has appeared. Keeping the old flag lets
    // Service still open it later.
    int32_t delayed = flags_ & kProgressDelayed;
    Initialise(title, kind, flags);
    flags_ |= delayed;
}

void ProgressThermometer::PopTitle() {
    if (!savedTitle_) return;
    CopyTitle(title_, TbxDeref(savedTitle_));
    TbxDisposeHandle(savedTitle_);
    savedTitle_ = 0;
    flags_ &= ~kProgressTemporaryTitle;
}

void ProgressThermometer::PushTitle(const uint8_t* title) {
    // One title is saved, the first: with A shown, pushing B and then C and popping once brings
    // back A.
    if (!savedTitle_) {
        savedTitle_ = TbxNewHandle(256);
        if (savedTitle_) CopyTitle(TbxDeref(savedTitle_), title_);
    }
    CopyTitle(title_, title);
    flags_ |= kProgressTemporaryTitle;
}

// --- Per process ---

void OpenProgress(const uint8_t* title, int16_t kind, int32_t flags, int32_t extra) {
    ProgressState& s = S();
    ++s.openCount;
    Note("open " + (title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : std::string()));
    ProcessRecord* owner = CurrentProcessRecord();
    int16_t& nesting = NestingOf(owner);
    ProgressThermometer*& object = ObjectOf(owner);
    // Just the outermost open builds an object and reads the process's switches; a switch changed
    // later waits for the next outermost open.
    if (nesting == 0) {
        ProcessProgress& mine = Mine();
        // The object's memory comes from the toolbox heap, so that it fails
        // as every other allocation does; the level counts either way.
        void* memory = nullptr;
        if (mine.inlineSwitch) {
            if ((memory = TbxNewPtr(int32_t(sizeof(InlineThermometer)))))
                ObjectOf(owner) = new (memory) InlineThermometer(title, kind, flags & ~kProgressDelayed);
        } else if (mine.allowed) {
            if ((memory = TbxNewPtr(int32_t(sizeof(ThermometerWindow)))))
                ObjectOf(owner) = new (memory) ThermometerWindow(title, kind, flags, extra);
        }
        ++NestingOf(owner);
        return;
    }
    // The delayed flag is dropped so that a nested open cannot add a delay the outer one did not
    // ask for. Without an object, the level alone is counted.
    if (object) object->Restart(title, kind, flags & ~kProgressDelayed);
    ++nesting;
}

void OpenProgressStandard(const uint8_t* title, int16_t kind) {
    OpenProgress(title, kind, kind == 1 ? 3 : 0, 255);
}

// Returns true when the caller should stop. With noChange set, value and maximum are ignored and
// the call just gives time to redrawing and to other processes.
bool UpdateProgress(int32_t value, int32_t maximum, uint8_t noChange) {
#ifdef QZ_TEST_BUILD
    Note("update " + std::to_string(value) + " " + std::to_string(maximum));
#endif
    ProgressThermometer* object = Object();
    if (!object) {
        LetOthersRun();
        return InterruptedFlag != 0;
    }
    bool maxChanged = false;
    if (!noChange) {
        // A maximum of -1 keeps the present one, so callers can report a new value alone.
        if (maximum == -1) maximum = object->maximum_;
        maxChanged = maximum != object->maximum_;
        object->value_ = value;
        object->maximum_ = maximum;
        // A new maximum changes the bar's scale, so the redraw is brought forward.
        if (maxChanged) object->lastRedrawTick_ = 0;
    }
    bool stop = InterruptedFlag != 0;
    // One reading of the clock gives the tick count (TbxTickCount's) and,
    // when nothing is redrawn, the slice check's milliseconds.
    const uint64_t units = ClockUnits();
    // The clock runs at 6000 units a second: 6000 / 100 gives 60 ticks, and 6000 / 6 below gives
    // 1000 milliseconds.
    const uint32_t now = uint32_t(units / 100);
    if ((object->flags_ & kProgressEveryUpdate) || now - object->lastRedrawTick_ > kProgressRedrawTicks) {
        object->lastRedrawTick_ = now;
        stop = object->Service(maxChanged);
        // The service may have let another process run.
        if (Object() != object) return stop;
        // The redraw took time: the slice check reads the clock again.
        LetOthersRun();
        return stop || InterruptedFlag != 0;
    }
    LetOthersRunAt(uint32_t(units / 6));
    return stop || InterruptedFlag != 0;
}

void CloseProgress() {
    ProgressState& s = S();
    Note("close");
    ProcessRecord* owner = CurrentProcessRecord();
    // Two opens need two closes: the first takes the level from 2 to 1 and keeps the thermometer,
    // the second ends it. A surplus close goes to -1, and EndThermometerOf sets it back to 0.
    if (--NestingOf(owner) < 1) EndThermometerOf(owner);
    if (s.openCount > 0) --s.openCount;
}

int16_t ProgressNesting() { return Nesting(); }

// Counts open levels over all processes, nested ones included, unlike ProgressNesting, which
// answers for the current process.
int16_t OpenThermometerCount() { return S().openCount; }

void SetProcessProgressInline(bool on) { Mine().inlineSwitch = on; }
void SetProcessProgressAllowed(bool on) { Mine().allowed = on; }

void GetProgressDefaultTitle(int16_t kind, uint8_t* title) {
    title[0] = 0;
    for (const DefaultTitle& d : kDefaultTitles)
        if (d.kind == kind) {
            GetIndexedString(title, d.list, d.item);
            return;
        }
}

// A null hook hands drawing back to the outside library, or to the engine if there is none. The
// drawer is looked up at each event, so a change also reaches a thermometer already open.
void SetProgressHook(ProgressHook hook, void* data) {
    S().hook = hook;
    S().hookData = data;
}

void ResetProgressState() {
    ProgressState& s = S();
    // Thermometers end before the map and hook are cleared, because a closing window still offers
    // its close event to the hook and stores its place in the map. The outside library stays
    // loaded.
    EndThermometerOf(nullptr);
    for (int16_t i = 1; i <= ProcessRecordCount(); ++i)
        if (ProcessRecord* p = ProcessRecordAt(i)) EndThermometerOf(p);
    s.processes.clear();
    s.openCount = 0;
    s.hook = nullptr;
    s.hookData = nullptr;
#ifdef QZ_TEST_BUILD
    RecordedProgressCalls().clear();
#endif
}

#ifdef QZ_TEST_BUILD
std::vector<std::string>& RecordedProgressCalls() {
    static std::vector<std::string> calls;
    return calls;
}
#endif
