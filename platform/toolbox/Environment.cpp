/*
 * Holds the toolbox's environment settings, call counts and option table in one shared state
 * object, which the setters, getters and counting calls below reach through State(). Calls with
 * nothing to act on here, such as the beep or the debugger break, leave only a count for a later
 * reader. The environment queries answer from fixed values, apart from one selector that a switch
 * in the shared state can hide.
 */
#include "platform/toolbox/Environment.h"

#include "platform/toolbox/Startup.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

// The settings, the beep count and the option table.
struct ToolboxEnvironmentState {
    uint32_t doubleClickTicks = 30;
    int beeps = 0;
    std::vector<int16_t> beepDurations;
    int debuggerBreaks = 0;
    int trackingResets = 0;
    int modalLoopEnds = 0;
    std::map<int16_t, intptr_t> options;
    int32_t processInterval = 30;
    bool withoutLibraryVersion = false;
    bool fractEnabled = false;
};

ToolboxEnvironmentState& State() {
    static ToolboxEnvironmentState state;
    return state;
}

} // namespace

uint32_t TbxGetDblTime() {
    return State().doubleClickTicks;
}
void TbxSetDblTime(uint32_t ticks) {
    State().doubleClickTicks = ticks;
}

void TbxSysBeep(int16_t duration) {
    ++State().beeps;
    State().beepDurations.push_back(duration);
}
int TbxSysBeepCount() {
    return State().beeps;
}
// The reference is to the live list: a later beep appends to it and a reset empties it, so copy it
// to compare before and after.
const std::vector<int16_t>& TbxSysBeepDurations() {
    return State().beepDurations;
}

void TbxDebugStr(const uint8_t* text) {
    // The first byte is the length, so at most 255 bytes follow and zero bytes among them are
    // written too. Null text still gives the line end.
    if (text) std::fwrite(text + 1, 1, text[0], stderr);
    std::fputc('\n', stderr);
}
void TbxDebugger() {
    ++State().debuggerBreaks;
}
int TbxDebuggerCount() {
    return State().debuggerBreaks;
}

void TbxResetMouseTracking() {
    ++State().trackingResets;
}
int TbxMouseTrackingResets() {
    return State().trackingResets;
}

void TbxEndModalLoop() {
    ++State().modalLoopEnds;
}
int TbxModalLoopEnds() {
    return State().modalLoopEnds;
}

intptr_t TbxSetOption(int16_t set, int16_t option, intptr_t value) {
    // The screen is 32-bit: there is no palette to hand out.
    // Both are the library's own: read only.
    if (option == kOptionMainWindowRecord) return reinterpret_cast<intptr_t>(TbxLibraryMainWindowRecord());
    if (option == kOptionPalette) return 0;
    // Indexing creates a missing entry as 0, which is how an unset option reads 0. Storing 5 in a
    // fresh option answers 0, and the next query answers 5.
    intptr_t& slot = State().options[option];
    intptr_t previous = slot;
    if (set) slot = value;
    return previous;
}

int32_t TbxGetProcessInterval() {
    return State().processInterval;
}
void TbxSetProcessInterval(int32_t ticks) {
    State().processInterval = ticks;
}

OSErr TbxGestalt(FourCharCode selector, int32_t* response) {
    static const std::map<FourCharCode, int32_t> answers = {{MakeFourCharCode("sysv"), 0x1000},
                                                            {MakeFourCharCode("qdrw"), 0x0230},
                                                            {MakeFourCharCode("vm  "), 0},
                                                            {MakeFourCharCode("dllv"), 0x0100}};
    auto at = answers.find(selector);
    // The answer table is constant and shared, so the selector is hidden by treating it as not
    // found rather than by removing it.
    if (State().withoutLibraryVersion && selector == MakeFourCharCode("dllv")) at = answers.end();
    *response = at == answers.end() ? 0 : at->second;
    return at == answers.end() ? kGestaltUndefinedSelectorErr : OSErr(noErr);
}

void TbxSetGestaltWithoutLibraryVersion(bool on) { State().withoutLibraryVersion = on; }

OSErr TbxSysEnvirons(int16_t versionRequested, SysEnvRec* record) {
    if (!record) return -50;
    *record = SysEnvRec{};
    // Versions below 2 are echoed and higher ones capped: 1 gives 1, 5 gives 2.
    record->environsVersion = versionRequested < 2 ? versionRequested : 2;
    record->systemVersion = 0x1000;
    record->hasFPU = 1;
    record->hasColorQD = 1;
    record->sysVRefNum = -1;
    return noErr;
}

void TbxSetFractEnable(Boolean on) { State().fractEnabled = on != 0; }
bool TbxFractEnabled() { return State().fractEnabled; }

void TbxResetEnvironment() {
    // Replacing the whole object brings back each member's initializer, so a new setting needs
    // only its default in the struct.
    State() = ToolboxEnvironmentState{};
}
