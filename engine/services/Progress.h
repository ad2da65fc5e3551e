// The progress thermometer of long operations: each language process has
// its own, opened and closed in nested pairs so that an operation that calls
// another keeps one window. The window shows only after the operation has
// lasted a while, redraws at most once per 14 ticks, and each update lets
// the scheduler switch. The inline thermometer has no window and keeps
// other processes from running while it exists.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

struct ToolboxEvent;
struct GrafPort;

// Open flags.
enum : int32_t {
    kProgressNearBottomRight = 0x01,
    kProgressBehind = 0x02,
    kProgressAlways = 0x04, // always added
    kProgressNoStopButton = 0x08,
    kProgressTemporaryTitle = 0x10,
    kProgressEveryUpdate = 0x20,
    kProgressDelayed = 0x40,
};
// Events of the thermometer hook and library.
enum : int16_t { kProgressOpenEvent = 16, kProgressCloseEvent = 17, kProgressDrawEvent = 18 };
// The window shows after this long (delayed thermometers), and redraws
// after more than this many ticks.
constexpr uint32_t kProgressShowDelay = 60;
constexpr uint32_t kProgressRedrawTicks = 13;
// The window's kinds in the window registry.
constexpr int32_t kThermometerWindowKind = 720;
constexpr int32_t kThermometerAlternativeKind = 1984;

// Reports progress (maximum -1: unchanged; noChange: only the redraw and
// switch); true when the process was asked to stop.
bool UpdateProgress(int32_t value, int32_t maximum = -1, uint8_t noChange = 0);

// The thermometer a process holds (the process record's progressThermometer):
// the handler's state and its four operations.
class ProgressThermometer {
public:
    ProgressThermometer(const uint8_t* title, int16_t kind, int32_t flags);
    virtual ~ProgressThermometer();
    // A redraw is due (maxChanged: the maximum changed since the last one);
    // whether the process was asked to stop.
    virtual bool Service(bool maxChanged);
    virtual void Restart(const uint8_t* title, int16_t kind, int32_t flags);
    virtual void PopTitle();
    virtual void PushTitle(const uint8_t* title);
    // The toolbox wrappers' access: the value, and a redraw now.
    void SetValue(int32_t value) { value_ = value; }
    void Redraw() { Service(false); }

    int32_t Flags() const { return flags_; }
    int16_t Kind() const { return kind_; }
    int32_t Value() const { return value_; }
    int32_t Maximum() const { return maximum_; }
    const uint8_t* Title() const { return title_; }
    virtual void* Window() const { return nullptr; }

protected:
    friend bool UpdateProgress(int32_t value, int32_t maximum, uint8_t noChange);
    void Initialise(const uint8_t* title, int16_t kind, int32_t flags);
    int32_t flags_ = 0;
    int16_t kind_ = 0;
    uint32_t lastRedrawTick_ = 0;
    int32_t value_ = 0;
    int32_t maximum_ = 0;
    int32_t extra_ = 0;
    uint8_t title_[256] = {};
    Handle savedTitle_ = 0;
};
using ThermometerHandler = ProgressThermometer;

// --- Per process ---
// Opens (or re-enters: the nesting count rises) the running process's
// thermometer; the standard form uses flags 3 for kind 1, else 0, and the
// extra value 255.
void OpenProgress(const uint8_t* title, int16_t kind, int32_t flags, int32_t extra);
void OpenProgressStandard(const uint8_t* title, int16_t kind);
// Closes one level.
void CloseProgress();
int16_t ProgressNesting();
// Thermometers open over all processes.
int16_t OpenThermometerCount();
// The switches other parts set: use the inline thermometer; thermometers
// may be shown (on by default).
void SetProcessProgressInline(bool on);
void SetProcessProgressAllowed(bool on);
// The default title of a progress kind (empty for kinds without one).
void GetProgressDefaultTitle(int16_t kind, uint8_t* title);

// The stop request of the running process ("the engine's interrupt flag"),
// saved and restored with each process's globals.
extern uint8_t InterruptedFlag;

// The hook a plug-in installs through the callback entry: called with the
// event (16 open, 17 close, 18 draw, or a window event), the window slot,
// the title, the value, maximum and extra value, and its data; true when it
// took the event.
using ProgressHook = bool (*)(ToolboxEvent* event, void** window, const uint8_t* title, int32_t* value,
                              int32_t* maximum, int32_t* extra, void* data);
void SetProgressHook(ProgressHook hook, void* data);

#ifdef QZ_TEST_BUILD
// Tests: the calls made, one line each ("open <title>", "update <value>
// <maximum>", "close").
std::vector<std::string>& RecordedProgressCalls();
#endif

// Forgets every thermometer's state and the remembered windows (tests).
void ResetProgressState();
