// The form windows of the design process: each may carry a form window
// record, whose kind 1 marks a window that shows a form run by another
// process (kept in the record), with a stop flag that asks that process to
// end. The running engine makes none of these windows; the design
// environment (and tests) attach the records.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"

#include <map>

namespace {

struct DesignFormWindowRecord {
    int16_t kind;
    int16_t process;
    uint8_t stopRequested;
};
std::map<const void*, DesignFormWindowRecord> gDesignRecords;

// The record of a window the design process owns; null for any other.
DesignFormWindowRecord* DesignRecordOf(void* window) {
    if (!window || DistinguishedProcess < 0 || GetWindowProcess(window) != DistinguishedProcess) return nullptr;
    auto found = gDesignRecords.find(window);
    return found == gDesignRecords.end() ? nullptr : &found->second;
}

bool IsLiveProcess(int16_t process) {
    const ProcessEntry* entry = process > 0 ? ProcessEntryAt(process) : nullptr;
    return entry && entry->inUse;
}

} // namespace

void AttachDesignFormWindowRecord(void* window, int16_t kind, int16_t process) {
    if (window) gDesignRecords[window] = DesignFormWindowRecord{kind, process, 0};
}

void DetachDesignFormWindowRecord(void* window) { gDesignRecords.erase(window); }

int16_t DesignWindowProcess(void* window) {
    const DesignFormWindowRecord* record = DesignRecordOf(window);
    return record && record->kind == 1 ? record->process : 0;
}

bool RequestDesignWindowStop(void* window) {
    DesignFormWindowRecord* record = DesignRecordOf(window);
    if (!record) return false;
    record->stopRequested = 1;
    return true;
}

bool IsDesignWindowStopPending(void* window) {
    DesignFormWindowRecord* record = DesignRecordOf(window);
    if (!record || !record->stopRequested) return false;
    // The flag clears once the process the window shows has stopped.
    if (!IsLiveProcess(record->process)) record->stopRequested = 0;
    return record->stopRequested != 0;
}

bool IsDesignProcessRunning() { return DistinguishedProcess >= 0 && GetCurrentProcessNumber() == DistinguishedProcess; }
