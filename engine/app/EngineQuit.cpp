#include "engine/forms/looks/Looks.h"
#include "engine/services/EngineQuit.h"

#include "engine/services/EngineSettings.h"

#include "engine/db/Cache.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/NamedSets.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/NamedFlags.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/plugins/NetworkComponents.h"
#include "engine/plugins/PluginHost.h"
#include "engine/tools/admin/PasswordModule.h"
#include "engine/db/Users.h"
#include "engine/web/WebServer.h"
#include "engine/services/Printing.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Environment.h"
#include "engine/services/MainWindow.h"
#include "platform/toolbox/Presentation.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <vector>

uint8_t QuittingFlag = 0;
uint8_t QuitLastStage = 0;
int16_t FormBusyCounter = 0;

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
    // A process capturing every event would keep them from the others
    // while it ends.
    if (GetEventCaptureProcess() == n) SetEventCaptureProcess(0);
    ResumeProcess(n);
    record->abort = 1;
    uint32_t start = TbxTickCount();
    while (stillLive() && TbxTickCount() - start <= kProcessEndTimeout) YieldProcess();
    if (stillLive()) RequestProcessEnd(n, 0);
    gScheduler.currentRecord = callerRecord;
    CurrentTableContexts = callerContexts;
}

void StopIndexBuildsAtQuit() {
    if (IndexBuildProcessRunning()) {
        if (ProcessRecord* r = ProcessRecordAt(gFlush.indexBuildProcess)) r->abort = 1;
        uint32_t start = TbxTickCount();
        while (IndexBuildProcessRunning() && TbxTickCount() - start <= kProcessEndTimeout) {
            if (CurrentProcessNumber) YieldProcess();
            else ScheduleProcesses(1);
        }
    }
    // The jobs name this database's tables: none may be left for the next
    // one (its open queues the indexes still marked pending again).
    ResetIndexJobs();
}

void StopWebServerAtQuit() {
    if (!GetWebServerState().running) return;
    StopWebServer();
    uint32_t start = TbxTickCount();
    while (GetWebServerState().running && TbxTickCount() - start <= kProcessEndTimeout) {
        if (CurrentProcessNumber) YieldProcess();
        else ScheduleProcesses(1);
    }
}

void UnloadOutsideConnections() {
    CloseAllNetworkComponents();
    UnloadSslLibrary();
}

namespace {
Handle FindInDefinition(Handle definition, Handle sought, int depth) {
    for (int16_t f = 1; definition && depth < 64 && f <= FieldCountOf(definition); ++f) {
        const uint8_t* descriptor = FieldDescriptorOf(definition, f);
        if (descriptor[kFieldType] != kFieldSubtableType) continue;
        Handle subtable;
        std::memcpy(&subtable, descriptor + kFieldSubtable, 4);
        if (subtable == sought) return definition;
        if (Handle owner = FindInDefinition(subtable, sought, depth + 1)) return owner;
    }
    return 0;
}
} // namespace

Handle FindSubtableInDefinition(Handle definition, Handle subtableDefinition) {
    return FindInDefinition(definition, subtableDefinition, 0);
}

Handle FindSubtableOwner(Handle subtableDefinition) {
    if (!subtableDefinition) return 0;
    for (int16_t t = 1; t <= GetTableCount(); ++t)
        if (Handle owner = FindSubtableInDefinition(GetTableDefinition(t), subtableDefinition)) return owner;
    return 0;
}

void CloseEveryExternalWindow() {
    // A window whose forced close fails would otherwise hold the quit for ever.
    for (int16_t k = ExternalWindowCount(); k > 0; k = ExternalWindowCount())
        if (!CloseExternalWindow(ExternalWindowAt(k), true)) break;
}

void FreeTableDescriptions() { std::vector<TableDescriptor>().swap(gStructure.tables); }

void ReleaseQuitServices(bool programEnds) {
    UnloadPasswordModule();
    FreeCompiledNameTable();
    ClearSslFilePaths();
    if (programEnds) {
        EndLooks();
        DisposeDialogItemFactories();
    }
}

void UnloadPlugins() {
    BroadcastPluginSelector(kPluginShutDown, 0);
    ReleasePluginTables();
}

namespace {
void ReleaseCacheBlock(Handle* block) {
    if (*block) CacheRelease(*block);
    *block = 0;
}

// The table's cached records and the blocks and lists its descriptor holds.
// The flush at quit has written what they held.
void ReleaseTableCaches(TableDescriptor* d) {
    DisposeRecordTree(&d->recordCacheRoot);
    if (d->loadedPages) {
        int32_t pages = TbxGetHandleSize(d->loadedPages) / 4;
        for (int32_t p = 0; p < pages; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(d->loadedPages) + 4 * p, 4);
            if (page) CacheRelease(page);
        }
    }
    ReleaseCacheBlock(&d->loadedPages);
    ReleaseCacheBlock(&d->pageList);
    d->pageListChanged = 0;
    ReleaseCacheBlock(&d->freedAreas);
    d->freedCount = 0;
    DisposeHandleList(&d->triggerCode, &d->triggerLineCount);
    d->triggerCode = 0;
    d->triggerLineCount = 0;
}
} // namespace

void ReleaseSharedStateAtQuit(bool programEnds) {
    for (int16_t slot = 1; slot <= ProcessRecordCount(); ++slot) ReleaseProcessNamedFlags(slot);
    // At the program's end the memory goes with the process; a database
    // closed to open another gives back what the next one would not find.
    if (!programEnds) ResetNamedSets();
    if (PrintJobOwner != 0) EndPrintJob();
    if (!programEnds)
        for (int16_t t = 1; t <= GetTableCount(); ++t)
            if (TableDescriptor* d = GetTableDescriptor(t)) ReleaseTableCaches(d);
    // The engine's own main window becomes the current port (the library's
    // main-window record names the frame, not a port).
    if (WindowPtr main = MainWindow()) TbxSetPort(main);
    if (!programEnds) {
        DisposeVariableTable(&gVariables.interprocessTable, &gVariables.interprocessCount);
        // The next database starts with both reserves, whatever this one
        // spent of them.
        AllocateErrorDialogReserve();
        AllocateShortageReserve();
        ClearUserGroupTables();
    }
    ResetRecordLocks();
}
