// What the plug-in host keeps around hot links: the areas that subscribe,
// the areas waiting for a redraw, the data requests to a publishing plug-in
// and the ".lks" companion file that keeps a structure's hot links from one
// run to the next.
//
// The hot-link records themselves (134 bytes each, in gHotLinkRecords) are
// the form runtime's; the offsets used here are theirs.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/Placeholders.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/lang/MethodTables.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <cstring>
#include <strings.h>

int32_t HotLinkChangeCount = 0;

namespace {

// The hot-link record: what the file keeps (bytes 0 to 123) and the fields
// read here.
constexpr int32_t kRecordSize = 134;
constexpr int32_t kStoredSize = 124;
enum : int32_t {
    kData = 36,
    kRelatedLinks = 46,
    kRelatedCount = 50,
    kFieldRows = 52,
    kFieldRowCount = 56,
    kKeyList = 60,
    kKeyCount = 64,
    kCachedVersion = 66,
    kCurrentVersion = 70,
    kField74 = 74,
    kBound = 76,
    kTable = 78,
    kRecord = 82,
    kSavedTie = 124,
};
constexpr int32_t kFieldRowSize = 64;
// The numeric fields of the stored part, read from the file's little-endian
// order: (offset, width).
constexpr int32_t kStoredFields[][2] = {{32, 4}, {36, 4}, {40, 4}, {44, 2}, {46, 4}, {50, 2}, {52, 4}, {56, 2},
                                        {60, 4}, {64, 2}, {66, 4}, {70, 4}, {74, 2}, {78, 2}, {80, 2}, {82, 4},
                                        {86, 4}, {122, 2}};

HotLinkServiceState& S() { return GetPluginHostState().hotLinks; }

template <typename T> T At(const uint8_t* p, int32_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}
template <typename T> void Put(uint8_t* p, int32_t offset, T v) { std::memcpy(p + offset, &v, sizeof v); }

uint8_t* RecordAt(int32_t n) { return TbxDeref(gHotLinkRecords) + (n - 1) * kRecordSize; }

int32_t FromLittleEndian(const uint8_t* p, int32_t width) {
    uint32_t v = 0;
    for (int32_t i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return width == 2 ? int32_t(int16_t(uint16_t(v))) : int32_t(v);
}

void DisposeField(uint8_t* record, int32_t offset) {
    const Handle h = At<Handle>(record, offset);
    if (h) TbxDisposeHandle(h);
    Put<Handle>(record, offset, 0);
}

// Takes link number n out of a list of int16 link numbers (element 0 not
// used) and lowers the numbers above it; the new count.
int16_t DropLinkNumber(Handle list, int16_t count, int32_t n) {
    if (!list) return count;
    int16_t kept = 0;
    const int32_t room = TbxGetHandleSize(list) / 2 - 1;
    for (int16_t i = 1; i <= count && i <= room; ++i) {
        int16_t v = At<int16_t>(TbxDeref(list), 2 * i);
        if (v == n) continue;
        if (v > n) --v;
        Put<int16_t>(TbxDeref(list), 2 * ++kept, v);
    }
    return kept;
}

// Deletes hot link n: its number leaves every other link's and every
// subscriber's list, its handles are freed and the list closes up.
void DeleteHotLinkRecord(int32_t n) {
    if (!gHotLinkRecords || n < 1 || n > gHotLinkRecordCount) return;
    for (int32_t i = 1; i <= gHotLinkRecordCount; ++i) {
        if (i == n) continue;
        uint8_t* r = RecordAt(i);
        Put<int16_t>(r, kRelatedCount, DropLinkNumber(At<Handle>(r, kRelatedLinks), At<int16_t>(r, kRelatedCount), n));
    }
    for (int16_t s = 1; s <= S().subscriberCount; ++s) {
        HotLinkSubscriber* sub = HotLinkEntryAt(s);
        sub->linkCount = DropLinkNumber(sub->links, sub->linkCount, n);
    }
    uint8_t* r = RecordAt(n);
    for (int32_t offset : {kData, kRelatedLinks, kFieldRows, kKeyList}) DisposeField(r, offset);
    std::memmove(RecordAt(n), RecordAt(n) + kRecordSize, size_t(gHotLinkRecordCount - n) * kRecordSize);
    --gHotLinkRecordCount;
    TbxSetHandleSize(gHotLinkRecords, gHotLinkRecordCount * kRecordSize);
}

void EmptyHotLinkList();

bool DamagedHotLinkFile() {
    EmptyHotLinkList();
    return false;
}

void EmptyHotLinkList() {
    for (int32_t i = 1; gHotLinkRecords && i <= gHotLinkRecordCount; ++i)
        for (int32_t offset : {kData, kRelatedLinks, kFieldRows, kKeyList}) DisposeField(RecordAt(i), offset);
    if (gHotLinkRecords) TbxDisposeHandle(gHotLinkRecords);
    gHotLinkRecords = 0;
    gHotLinkRecordCount = 0;
}

bool ReadBytes(int16_t ref, void* into, int32_t count) {
    int32_t got = count;
    return TbxFSRead(ref, &got, into) == noErr && got == count;
}

intptr_t CallHotLinkPlugin(int32_t selector, int16_t bundleId, intptr_t block, const uint8_t* name, int32_t value) {
    const int16_t savedFile = TbxCurResFile();
    UseStructureResourceFile();
    const int16_t plugin = FindPluginByBundleId(bundleId);
    PluginEntry* e = GetPluginEntry(plugin);
    if (!e || !e->allowed) {
        TbxUseResFile(savedFile);
        return 0;
    }
    const int16_t savedId = CallingPluginId();
    SetCallingPluginId(bundleId);
    HotLinkRequest request{};
    request.value = value;
    CopyPString(name, request.name, 31);
    const intptr_t asked = reinterpret_cast<intptr_t>(&request);
    intptr_t answer = asked;
    CallPluginEntry(plugin, selector, reinterpret_cast<void*>(block), &e->globalSlot, &answer);
    SetCallingPluginId(savedId);
    TbxUseResFile(savedFile);
    // A plug-in that did not answer left the request's own address, which
    // is gone once the request returns.
    return answer == asked ? 0 : answer;
}

} // namespace

HotLinkServiceState& GetHotLinkServices() { return S(); }

// --- Refresh keys ---

int16_t FindHotLinkKey(int32_t key) {
    for (int16_t i = S().refreshKeyCount; i >= 1; --i)
        if (At<int32_t>(TbxDeref(S().refreshKeys), 4 * (i - 1)) == key) return i;
    return 0;
}

void RegisterHotLinkKey(int32_t key) {
    if (FindHotLinkKey(key)) return;
    HotLinkServiceState& s = S();
    const int32_t size = (s.refreshKeyCount + 1) * 4;
    if (!s.refreshKeys) s.refreshKeys = TbxNewHandle(size);
    else TbxSetHandleSize(s.refreshKeys, size);
    if (!s.refreshKeys || TbxMemError() != noErr || TbxGetHandleSize(s.refreshKeys) < size) return;
    Put<int32_t>(TbxDeref(s.refreshKeys), 4 * s.refreshKeyCount, key);
    ++s.refreshKeyCount;
}

void RemoveHotLinkKey(int16_t position) {
    HotLinkServiceState& s = S();
    if (position < 1 || position > s.refreshKeyCount) return;
    uint8_t* keys = TbxDeref(s.refreshKeys);
    std::memmove(keys + 4 * (position - 1), keys + 4 * position, size_t(s.refreshKeyCount - position) * 4);
    --s.refreshKeyCount;
    TbxSetHandleSize(s.refreshKeys, s.refreshKeyCount * 4);
}

// --- Subscriptions ---

HotLinkSubscriber* HotLinkEntryAt(int16_t n) {
    HotLinkServiceState& s = S();
    if (n < 1 || n > s.subscriberCount || !s.subscribers) return nullptr;
    return reinterpret_cast<HotLinkSubscriber*>(TbxDeref(s.subscribers)) + (n - 1);
}

int16_t FindHotLinkEntry(int32_t key) {
    for (int16_t i = S().subscriberCount; i >= 1; --i)
        if (HotLinkEntryAt(i)->key == key) return i;
    return 0;
}

int16_t AddHotLinkEntry(int32_t key, int16_t plugin) {
    HotLinkServiceState& s = S();
    const int32_t size = (s.subscriberCount + 1) * int32_t(sizeof(HotLinkSubscriber));
    if (!s.subscribers) s.subscribers = TbxNewHandle(size);
    else TbxSetHandleSize(s.subscribers, size);
    if (!s.subscribers || TbxMemError() != noErr || TbxGetHandleSize(s.subscribers) < size) return 0;
    HotLinkSubscriber entry{};
    entry.key = key;
    entry.plugin = plugin;
    std::memcpy(TbxDeref(s.subscribers) + s.subscriberCount * sizeof entry, &entry, sizeof entry);
    return ++s.subscriberCount;
}

void RemoveHotLinkEntry(int16_t n) {
    HotLinkSubscriber* entry = HotLinkEntryAt(n);
    if (!entry) return;
    if (entry->links) TbxDisposeHandle(entry->links);
    if (entry->fieldBitmap) TbxDisposeHandle(entry->fieldBitmap);
    HotLinkServiceState& s = S();
    uint8_t* base = TbxDeref(s.subscribers);
    std::memmove(base + (n - 1) * sizeof(HotLinkSubscriber), base + n * sizeof(HotLinkSubscriber),
                 size_t(s.subscriberCount - n) * sizeof(HotLinkSubscriber));
    --s.subscriberCount;
    TbxSetHandleSize(s.subscribers, s.subscriberCount * int32_t(sizeof(HotLinkSubscriber)));
}

void RemoveKeyFromHotLinks(int32_t key) {
    for (int32_t n = gHotLinkRecordCount; n >= 1 && gHotLinkRecords; --n) {
        uint8_t* r = RecordAt(n);
        const Handle keys = At<Handle>(r, kKeyList);
        int16_t count = At<int16_t>(r, kKeyCount);
        if (!keys) continue;
        const int32_t room = TbxGetHandleSize(keys) / 4 - 1;
        int16_t kept = 0;
        for (int16_t i = 1; i <= count && i <= room; ++i) {
            const int32_t k = At<int32_t>(TbxDeref(keys), 4 * i);
            if (k != key) Put<int32_t>(TbxDeref(keys), 4 * ++kept, k);
        }
        Put<int16_t>(r, kKeyCount, kept);
        if (kept == 0 && r[kBound] && At<int16_t>(r, kTable) == 0) DeleteHotLinkRecord(n);
    }
}

// --- Data requests ---

intptr_t CallHotLinkPluginSelector4(int16_t plugin, intptr_t block, const uint8_t* name, int32_t value) {
    return CallHotLinkPlugin(kPluginHotLinkFieldData, plugin, block, name, value);
}
intptr_t CallHotLinkPluginSelector5(int16_t plugin, intptr_t block, const uint8_t* name, int32_t value) {
    return CallHotLinkPlugin(kPluginHotLinkFileData, plugin, block, name, value);
}
intptr_t CallHotLinkPluginSelector6(int16_t plugin, intptr_t block, const uint8_t* name, int32_t value) {
    return CallHotLinkPlugin(kPluginHotLinkKeyData, plugin, block, name, value);
}

// --- The ".lks" file ---

bool ReadHotLinkFile(int16_t ref) {
    int32_t fileSize = 0;
    TbxGetEOF(ref, &fileSize);
    uint8_t countBytes[4];
    if (!ReadBytes(ref, countBytes, 4)) {
        EmptyHotLinkList();
        return false;
    }
    const int32_t count = FromLittleEndian(countBytes, 4);
    // Every record takes at least its stored bytes: a count the file cannot
    // hold (or a negative one) is damage, as a short read is.
    if (count < 0 || int64_t(count) * kStoredSize > int64_t(fileSize) - 4 || count > INT32_MAX / kRecordSize) {
        EmptyHotLinkList();
        return false;
    }
    EmptyHotLinkList();
    HotLinkChangeCount = 0;
    if (count == 0) return true;
    gHotLinkRecords = TbxNewHandle(count * kRecordSize);
    if (!gHotLinkRecords) return false;
    int32_t position = 4;
    for (int32_t n = 1; n <= count; ++n) {
        // Records up to this one own what they hold, should the rest be damaged.
        gHotLinkRecordCount = n;
        uint8_t* r = RecordAt(n);
        std::memset(r, 0, kRecordSize);
        uint8_t stored[kStoredSize];
        if (!ReadBytes(ref, stored, kStoredSize)) return DamagedHotLinkFile();
        position += kStoredSize;
        std::memcpy(r, stored, kStoredSize);
        for (const auto& f : kStoredFields) {
            const int32_t v = FromLittleEndian(stored + f[0], f[1]);
            if (f[1] == 2) Put<int16_t>(r, f[0], int16_t(v));
            else Put<int32_t>(r, f[0], v);
        }
        for (int32_t offset : {kData, kRelatedLinks, kKeyList, kFieldRows}) Put<Handle>(r, offset, 0);
        Put<int16_t>(r, kKeyCount, 0);
        Put<int32_t>(r, kCachedVersion, 0);
        Put<int32_t>(r, kCurrentVersion, 1);
        Put<int16_t>(r, kField74, 0);
        r[kSavedTie] = 0;
        const int16_t related = At<int16_t>(r, kRelatedCount);
        const int16_t rows = At<int16_t>(r, kFieldRowCount);
        const int64_t relatedBytes = related > 0 ? int64_t(related) * 2 + 2 : 0;
        const int64_t rowBytes = rows > 0 ? int64_t(rows) * kFieldRowSize : 0;
        if (related < 0 || rows < 0 || position + relatedBytes + rowBytes > fileSize) return DamagedHotLinkFile();
        for (const auto& [offset, bytes] : {std::pair{kRelatedLinks, relatedBytes}, std::pair{kFieldRows, rowBytes}}) {
            if (bytes == 0) continue;
            Handle list = TbxNewHandle(int32_t(bytes));
            Put<Handle>(RecordAt(n), offset, list);
            if (!list || !ReadBytes(ref, TbxDeref(list), int32_t(bytes))) return DamagedHotLinkFile();
            position += int32_t(bytes);
        }
    }
    gHotLinkRecordCount = count;
    for (int32_t n = gHotLinkRecordCount; n >= 1; --n) {
        const uint8_t* r = RecordAt(n);
        if (r[kBound] && (At<int16_t>(r, kTable) == 0 || At<int32_t>(r, kRecord) == -3)) DeleteHotLinkRecord(n);
    }
    return true;
}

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
    if (TbxFSpOpenDF(&location, 3, &ref) != noErr) return;
    ReadHotLinkFile(ref);
    TbxFSClose(ref);
}

void DiscardHotLinkServices() {
    HotLinkServiceState& s = S();
    while (s.subscriberCount > 0) RemoveHotLinkEntry(s.subscriberCount);
    if (s.subscribers) TbxDisposeHandle(s.subscribers);
    if (s.refreshKeys) TbxDisposeHandle(s.refreshKeys);
    s = HotLinkServiceState{};
}
