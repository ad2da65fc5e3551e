#include "engine/lang/tests/ProcessFixture.h"

#include "engine/lang/Scheduler.h"
#include "engine/lang/Variables.h"
#include "engine/lang/process/ProcessTable.h"

void ClearTestProcesses() {
    for (int16_t r = 1; r <= ProcessRecordCount(); ++r) {
        ProcessRecord* record = ProcessRecordAt(r);
        if (record && record->variableCount >= 0) DisposeVariableTable(&record->variableTable, &record->variableCount);
        delete record;
    }
    ClearProcessRecordList();
    DisposeProcessTable();
    gScheduler = SchedulerState();
    CurrentProcessNumber = 0;
}

void MakeIdleTestProcesses(int16_t n) {
    ClearTestProcesses();
    for (int16_t p = 1; p <= n; ++p) {
        GrowProcessTable();
        ProcessRecord* record = new ProcessRecord();
        record->inUse = 1;
        record->explorer = 1;
        record->processNumber = p;
        SetProcessRecordAt(p, record);
        ProcessEntry* entry = ProcessEntryAt(p);
        entry->inUse = 1;
        entry->globals.processRecord = record;
    }
    MakeTestProcessCurrent(1);
}

void MakeTestProcessCurrent(int16_t n) {
    CurrentProcessNumber = n;
    gScheduler.currentRecord = ProcessRecordAt(n);
}
