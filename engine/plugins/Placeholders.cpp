#include "engine/plugins/Placeholders.h"
#include "engine/lang/Scheduler.h"
#include "platform/toolbox/Resources.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"

// Placeholder until the plug-in host exists: a table of entries without files.
PluginEntry* GetPluginEntry(int16_t k) {
    static PluginEntry table[kPluginTableSize] = {};
    static bool ready = false;
    if (!ready) {
        for (PluginEntry& e : table) e = {0, -1, 0, 0};
        ready = true;
    }
    return k >= 1 && k <= kPluginTableSize ? &table[k - 1] : nullptr;
}

// Placeholder until plug-ins are called: never inside one.
int16_t ExternalCallFlag = 0;

namespace {
int16_t gPluginCount = 0;
}

// Placeholder until the plug-in host exists: the count tests set.
int16_t PluginCount() { return gPluginCount; }

void SetPluginCount(int16_t count) { gPluginCount = count < 0 ? 0 : (count > kPluginTableSize ? kPluginTableSize : count); }

// Placeholder until the plug-in host exists: empty tables, filled by tests.
PluginRoutineTables& GetPluginRoutineTables() {
    static PluginRoutineTables tables;
    return tables;
}

namespace {
PluginCommandHook gPluginCommandHook = nullptr;
}

// Placeholder until plug-ins are called: the status is -1 and a test routine gets the blocks.
void CallPluginCommand(int16_t* status, int16_t routine, void** blocks, int16_t count, void* result) {
    *status = -1;
    if (gPluginCommandHook) gPluginCommandHook(status, routine, blocks, count, result);
}

void SetPluginCommandHook(PluginCommandHook hook) { gPluginCommandHook = hook; }

// Placeholder until plug-ins load: there are none to call.
bool PluginInitBlock(int16_t) { return false; }
// Placeholder until plug-ins load: no plug-in answers.
int32_t BroadcastPluginSelector(int16_t, int16_t) { return -1; }

// Placeholder until plug-ins load: no 'CPEL' table is kept.
void LoadCpelTable() {}
// Placeholder until plug-ins load: none is loaded.
void LoadPlugins() {}
// Placeholder until plug-ins load: with none there is no duplicate.
void CheckDuplicatePlugins() {}
// Placeholder until hot links exist: the companion file is not read.
void ReadLksFile() {}
// Placeholder until the plug-in host keeps hot links: the list is empty.
Handle gHotLinkRecords = 0;
int32_t gHotLinkRecordCount = 0;

namespace {
Handle PluginAllocate(int32_t size, int16_t) { return TbxNewHandle(size); }
void PluginLock(Handle h) { TbxLockHandle(h); }
void PluginUnlock(Handle h) { TbxUnlockHandle(h); }
} // namespace

// Placeholder until the plug-in host exists: plain toolbox handles.
const PluginMemoryFunctions* PluginMemoryInterface() {
    static const PluginMemoryFunctions functions{PluginAllocate, PluginLock, PluginUnlock};
    return &functions;
}

// Placeholders until the plug-in host exists: no plug-in is loaded, so no routine runs.
void CallPluginRoutineByName(const uint8_t*) {}
void CallPluginRoutineByNumber(int16_t, int16_t) {}

// Placeholder until the plug-in host keeps it: one record, read by no routine.
CompiledPluginCall& GetCompiledPluginCall() {
    static CompiledPluginCall call;
    return call;
}

// Placeholders until plug-ins open external windows: none is ever open.
int16_t ExternalWindowCount() { return 0; }
void* ExternalWindowAt(int16_t) { return nullptr; }
bool CloseExternalWindow(void*, uint8_t) { return true; }
int32_t OpenExternalWindowForArea(int16_t, const Rect*, const uint8_t*, const uint8_t*) { return 0; }
void* FindExternalWindowByKey(int32_t) { return nullptr; }
// Placeholder until the chart component exists: no chart object is cached.
void DeleteCachedChartObject() {}
// Placeholder until the chart component exists: chart areas have no routine.
int16_t ChartAreaRoutine() { return 0; }
// Placeholders until plug-ins open external windows: none idles or takes an event.
void IdleExternalWindows() {}
// Placeholders until plug-ins open external windows: no window is one, so
// none takes a drop.
int32_t ExternalWindowPluginKey(void*) { return 0; }
void* ExternalWindowDropTarget(void*) { return nullptr; }
uint16_t CallExternalWindowPlugin(void*, ToolboxEvent*) { return 0; }
bool OfferEventToExternalWindows(ToolboxEvent*) { return false; }

// Placeholder until the plug-in host exists: the structure's file, when one is open.
void UseStructureResourceFile() {
    if (gScheduler.structureResourceFile) TbxUseResFile(gScheduler.structureResourceFile);
}
// Placeholders until these selector families are built: each answers -1, as a selector without a handler.
void HandleWindowServiceSelector(int16_t, EngineCallbackBlock* block) { block->result = -1; }
void HandleWatchAndColumnSelector(int16_t, EngineCallbackBlock* block) { block->result = -1; }
void GetPluginCodeResourceSelector(int16_t, EngineCallbackBlock* block) { block->result = -1; }
// Placeholder until the chart component exists: there are no options to set.
void SetDefaultChartOptions(Handle) {}
