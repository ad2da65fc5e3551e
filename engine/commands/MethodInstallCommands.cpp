// The commands that install a project method, by name, to run when
// something happens: the process's error method, run when a language error
// occurs; the event method, run by the event process for every user event;
// and the device-poll method, run by its process whenever bytes wait on the
// polled device. The two processes are made on first use and live on.
#include "engine/commands/CommandTable.h"
#include "engine/lang/Commands.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/resources/IndexedStrings.h"

#include <cstring>

void InstallErrorMethod(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    // A method name holds at most 31 characters; an empty one removes it.
    if (name[0] > 31) name[0] = 31;
    std::memcpy(p->ErrorMethodName, name, size_t(name[0]) + 1);
    p->ErrorMethodActive = name[0] != 0;
}

namespace {

// The processes of the event and device-poll methods, 0 before they exist.
int16_t gEventProcess = 0;
int16_t gDevicePollProcess = 0;

bool IsLive(int16_t n) {
    const ProcessEntry* entry = n > 0 ? ProcessEntryAt(n) : nullptr;
    const ProcessRecord* record = entry && entry->inUse ? GetProcessRecord(n) : nullptr;
    return record && !record->released;
}

// The method name (cut to 31 characters) into the 32-byte slot; false when
// it is empty, which leaves the process without a method.
bool TakeMethodName(CommandCall* call, uint8_t* slot) {
    uint8_t name[256];
    GetStringParameter(call, 1, name);
    if (name[0] > 31) name[0] = 31;
    std::memcpy(slot, name, size_t(name[0]) + 1);
    return name[0] != 0;
}

// Parameter 2, else the engine's name for the process (item of 'STR#' 170).
void ProcessName(CommandCall* call, int16_t item, uint8_t* name) {
    if (call->parameterCount >= 2) GetStringParameter(call, 2, name);
    else GetIndexedString(name, 170, item);
    if (name[0] > 31) name[0] = 31;
}

int16_t StartCapturingProcess(ProcessBody body, int16_t kind, const uint8_t* name) {
    const int16_t slot = CreateLanguageProcess(body, 1, GetStackSizeSetting(kind), name, 0);
    const ProcessRecord* record = slot > 0 ? ProcessRecordAt(slot) : nullptr;
    return record ? record->processNumber : 0;
}

} // namespace

void InstallEventMethod(CommandCall* call) {
    if (!TakeMethodName(call, gCaptureSettings.eventMethodName)) return;
    uint8_t name[256];
    ProcessName(call, 4, name);
    if (IsLive(gEventProcess) && GetEventCaptureProcess() != 0) {
        ProcessRecord* record = GetProcessRecord(gEventProcess);
        if (record->name[0] == 0) std::memcpy(record->name, name, size_t(name[0]) + 1);
        return;
    }
    gEventProcess = StartCapturingProcess(EventProcessBody, 1, name);
    if (gEventProcess == 0) ReportError(93, -9958);
}

void InstallDevicePollMethod(CommandCall* call) {
    if (!TakeMethodName(call, gCaptureSettings.deviceMethodName)) return;
    if (IsLive(gDevicePollProcess)) return;
    // The channel's input and output, else the modem port's.
    const ProcessRecord* p = CurrentProcessRecord();
    const bool channel = p && (p->channelInput != 0 || p->channelOutput != 0);
    gCaptureSettings.deviceReference = channel ? p->channelInput : -6;
    gCaptureSettings.deviceWord = channel ? p->channelOutput : -7;
    uint8_t name[256];
    ProcessName(call, 5, name);
    gDevicePollProcess = StartCapturingProcess(DevicePollProcessBody, 2, name);
    if (gDevicePollProcess == 0) ReportError(94, -9958);
}
