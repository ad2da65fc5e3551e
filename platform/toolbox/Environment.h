// Toolbox settings the framework reads about the user's environment: the
// double-click time, the alert beep, the library's option table and the
// periodic interval of framework processes.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

// The double-click time in ticks: 30 (half a second) unless set.
uint32_t TbxGetDblTime();
void TbxSetDblTime(uint32_t ticks);

// The alert sound. There is no speaker: each call is counted and its
// duration kept in order (tests tell a refusal from another by it).
void TbxSysBeep(int16_t duration);
int TbxSysBeepCount();
const std::vector<int16_t>& TbxSysBeepDurations();

// The debugger's message: writes the length-prefixed text and a line end
// to standard error. The debugger break (ordinal 858) has no debugger to
// stop in: each call is counted (tests read the count).
void TbxDebugStr(const uint8_t* text);
void TbxDebugger();
int TbxDebuggerCount();

// Forgets the window the mouse was last tracked over, so the next movement
// is reported afresh. Counted (tests read the count).
void TbxResetMouseTracking();
int TbxMouseTrackingResets();

// The end of a modal wait the library was told of (after the start-up
// log-in): it has no wait of its own to end here, so each call is counted.
void TbxEndModalLoop();
int TbxModalLoopEnds();

// The library's options, one pointer-size value each, 0 until set. With set
// non-zero the value is stored and the previous one answered; with set 0 the
// current value is answered. Option 158 answers the library's record of the
// application's main window (a TbxMainWindowRecord, Startup.h), null before
// the shell has handed its frame over; it cannot be set.
constexpr int16_t kOptionMainWindowRecord = 158;
// The library's palette handle: always null (the screen has no palette).
constexpr int16_t kOptionPalette = 22;
intptr_t TbxSetOption(int16_t set, int16_t option, intptr_t value);

// The interval, in ticks, at which the library calls framework processes
// (the library's ordinal 1040): a setting, 30 unless changed.
int32_t TbxGetProcessInterval();
void TbxSetProcessInterval(int32_t ticks);

// The environment query. The library answers 'sysv' (system version
// 0x1000), 'qdrw' (colour drawing 0x0230), 'vm  ' (0: no virtual memory) and
// 'dllv' (its own version, 0x0100); every other selector, 'qtim' included
// (no movie library here), gives -5551 and a response of 0.
constexpr OSErr kGestaltUndefinedSelectorErr = -5551;
OSErr TbxGestalt(FourCharCode selector, int32_t* response);
// Tests: a library that does not answer 'dllv' (as an older one would not).
void TbxSetGestaltWithoutLibraryVersion(bool on);

// The machine as the classic environment record describes it: the system
// version (0x1000, as 'sysv'), colour drawing present (the screen is 32-bit
// colour) and the record's version. Answers noErr.
struct SysEnvRec {
    int16_t environsVersion;
    int16_t machineType;
    int16_t systemVersion;
    int16_t processor;
    uint8_t hasFPU;
    uint8_t hasColorQD;
    int16_t keyBoardType;
    int16_t atDrvrVersNum;
    int16_t sysVRefNum;
};
OSErr TbxSysEnvirons(int16_t versionRequested, SysEnvRec* record);

// Fractional character widths: the setting is kept (tests read it back),
// but text metrics stay whole pixels whatever it says.
void TbxSetFractEnable(Boolean on);
bool TbxFractEnabled();

// Tests: the settings as shipped, the beep count 0, every option 0.
void TbxResetEnvironment();
