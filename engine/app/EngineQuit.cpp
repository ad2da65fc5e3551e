#include "engine/app/EngineQuit.h"

#include "engine/db/TableContext.h"
#include "engine/lang/ProcessRecord.h"
#include "engine/lang/Processes.h"
#include "engine/lang/Scheduler.h"
#include "platform/screen/TickClock.h"

namespace {
bool IsLive(const ProcessRecord* record) { return record && record->inUse && !record->released; }
} // namespace

void AbortProcess(int16_t slot) {
    ProcessRecord* record = ProcessRecordAt(slot);
    if (!IsLive(record) || record->processNumber < 1) return;
    int16_t n = record->processNumber;
    int32_t serial = record->serialNumber;
    ProcessRecord* callerRecord = gScheduler.currentRecord;
    TableContext** callerContexts = CurrentTableContexts;
    // The record can be replaced while we yield: only the same live record
    // (same serial) is still the process we asked.
    auto stillLive = [&] {
        ProcessRecord* r = ProcessRecordAt(slot);
        return r == record && r->serialNumber == serial && IsLive(r);
    };
    ResumeProcess(n);
    record->abort = 1;
    uint32_t start = TbxTickCount();
    while (stillLive() && TbxTickCount() - start <= kProcessEndTimeout) YieldProcess();
    if (stillLive()) RequestProcessEnd(n, 0);
    gScheduler.currentRecord = callerRecord;
    CurrentTableContexts = callerContexts;
}
