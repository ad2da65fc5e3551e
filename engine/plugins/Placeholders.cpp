#include "engine/plugins/Placeholders.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/lang/Scheduler.h"
#include "platform/toolbox/Resources.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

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

// Placeholders until plug-ins open external windows: none is ever open.
int16_t ExternalWindowCount() { return 0; }
void* ExternalWindowAt(int16_t) { return nullptr; }
bool CloseExternalWindow(void*, uint8_t) { return true; }
int32_t OpenExternalWindowForArea(int16_t, const Rect*, const uint8_t*, const uint8_t*) { return 0; }
void* FindExternalWindowByKey(int32_t) { return nullptr; }
// Placeholder until the plug-in host keeps it: one static slot.
intptr_t* ChartGlobalSlot() {
    static intptr_t slot = 0;
    return &slot;
}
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

// --- Hot-link subscriptions, refresh keys and data requests ---

namespace {
// The subscriptions and refresh keys until the plug-in host keeps them.
struct HotLinkEntryLists {
    std::vector<HotLinkSubscriber> subscribers;
    std::vector<int32_t> keys;
    HotLinkRequestHook requests = nullptr;
};
HotLinkEntryLists& EntryLists() {
    static HotLinkEntryLists lists;
    return lists;
}
void FreeSubscriberHandles(HotLinkSubscriber& s) {
    const Handle links = s.links, bitmap = s.fieldBitmap;
    if (links) TbxDisposeHandle(links);
    if (bitmap) TbxDisposeHandle(bitmap);
    s.links = s.fieldBitmap = 0;
}
} // namespace

// Placeholders until the plug-in host keeps subscriptions: a plain list.
HotLinkSubscriber* HotLinkSubscriberAt(int16_t n) {
    auto& list = EntryLists().subscribers;
    return n >= 1 && n <= int16_t(list.size()) ? &list[size_t(n - 1)] : nullptr;
}
int16_t HotLinkSubscriberCount() { return int16_t(EntryLists().subscribers.size()); }
int16_t FindHotLinkEntry(int32_t key) {
    auto& list = EntryLists().subscribers;
    for (size_t i = list.size(); i > 0; --i)
        if (list[i - 1].key == key) return int16_t(i);
    return 0;
}
int16_t AddHotLinkEntry(int32_t key, int16_t plugin) {
    auto& list = EntryLists().subscribers;
    if (list.size() >= 32000) return 0;
    HotLinkSubscriber s{};
    s.key = key;
    s.plugin = plugin;
    list.push_back(s);
    return int16_t(list.size());
}
void RemoveHotLinkEntry(int16_t n) {
    auto& list = EntryLists().subscribers;
    if (n < 1 || n > int16_t(list.size())) return;
    FreeSubscriberHandles(list[size_t(n - 1)]);
    list.erase(list.begin() + (n - 1));
}
void DisposeHotLinkEntries() {
    for (HotLinkSubscriber& s : EntryLists().subscribers) FreeSubscriberHandles(s);
    EntryLists().subscribers.clear();
    EntryLists().keys.clear();
}
// Placeholders until the plug-in host serves areas: a plain list of keys.
void RegisterHotLinkKey(int32_t key) {
    if (!FindHotLinkKey(key)) EntryLists().keys.push_back(key);
}
int16_t FindHotLinkKey(int32_t key) {
    auto& keys = EntryLists().keys;
    for (size_t i = keys.size(); i > 0; --i)
        if (keys[i - 1] == key) return int16_t(i);
    return 0;
}

// Placeholders until plug-ins are called: the answer a test scripted, else none.
Handle CallHotLinkPluginSelector4(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    return EntryLists().requests ? EntryLists().requests(-4, plugin, value, name, key) : kNoHotLinkData;
}
Handle CallHotLinkPluginSelector5(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    return EntryLists().requests ? EntryLists().requests(-5, plugin, value, name, key) : kNoHotLinkData;
}
Handle CallHotLinkPluginSelector6(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    return EntryLists().requests ? EntryLists().requests(-6, plugin, value, name, key) : kNoHotLinkData;
}
void SetHotLinkRequestHook(HotLinkRequestHook hook) { EntryLists().requests = hook; }

// Placeholder until plug-ins are called: no plug-in is calling.
int16_t CallingPluginId = 0;
// Placeholder until plug-ins open external windows: there is none to tell.
void NotifyFrontExternalWindow(Handle) {}

// Placeholder until the plug-in host keeps hot links: the companion file the
// engine wrote is read back as it was written (an unreadable one empties the
// list), and links bound to a table's current record are dropped.
void ReadLksFile() {
    if (!StructureFileLocation) return;
    FSSpec location = *StructureFileLocation;
    std::string name(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".QZB") == 0) name.resize(name.size() - 4);
    name += ".lks";
    if (name.size() > 255) return;
    location.name[0] = uint8_t(name.size());
    std::memcpy(location.name + 1, name.data(), name.size());
    int16_t ref = 0;
    if (TbxFSpOpenDF(&location, fsRdPerm, &ref) != noErr) return;
    auto read = [&](void* into, int32_t count) {
        int32_t got = count;
        return count >= 0 && TbxFSRead(ref, &got, into) == noErr && got == count;
    };
    // A list read into a new handle (0 when none could be had).
    auto readList = [&](int32_t bytes, bool* ok) {
        Handle h = TbxNewHandle(bytes);
        *ok = h && read(TbxDeref(h), bytes);
        return h;
    };
    DisposeHotLinks();
    int32_t count = 0;
    bool ok = read(&count, 4) && count >= 0 && count <= 32000;
    if (ok && count > 0) {
        gHotLinks.records = TbxNewHandleClear(count * kHotLinkRecordBytes);
        ok = gHotLinks.records != 0;
    }
    for (int32_t i = 0; ok && i < count; ++i) {
        HotLinkRecord r{};
        ok = read(&r, kHotLinkStoredBytes);
        r.cachedData = r.relatedLinks = r.fieldBitmap = r.subscriberKeys = 0;
        r.subscriberKeyCount = 0;
        r.cachedVersion = 0;
        r.currentVersion = 1;
        r.word74 = 0;
        r.previousSaved = 0;
        if (ok && r.relatedCount > 0) r.relatedLinks = readList(r.relatedCount * 2 + 2, &ok);
        else r.relatedCount = 0;
        if (ok && r.bitmapTables > 0) r.fieldBitmap = readList(r.bitmapTables * kHotLinkBitmapRow, &ok);
        else r.bitmapTables = 0;
        std::memcpy(TbxDeref(gHotLinks.records) + i * kHotLinkRecordBytes, &r, sizeof r);
        gHotLinks.count = i + 1;
        if (!ok) {
            // A damaged file: nothing of it is kept.
            DisposeHotLinks();
            break;
        }
    }
    gHotLinks.changeCounter = 0;
    for (int32_t n = gHotLinks.count; n >= 1; --n) {
        const HotLinkRecord* r = HotLinkAt(n);
        if (r->bound && (r->table == 0 || r->record == -3)) DeleteHotLink(n);
    }
    TbxFSClose(ref);
}
