// What the plug-in host keeps around hot links: the areas that subscribe,
// the areas waiting for a redraw, the data requests to a publishing plug-in
// and the ".lks" companion file that keeps a structure's hot links from one
// run to the next.
//
// The hot-link list itself (gHotLinks) is the form runtime's.
#include "engine/plugins/PluginHost.h"
#include "engine/plugins/PluginCallback.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/core/MethodTables.h"
#include "engine/util/memory/PStrings.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <algorithm>
#include <cstddef>
#include <climits>
#include <utility>
#include <cstring>
#include <strings.h>

namespace {

// The numeric fields of the stored part of a record (its first 124 bytes),
// read from the file's little-endian order: (offset, width).
constexpr int32_t kStoredFields[][2] = {{32, 4}, {36, 4}, {40, 4}, {44, 2}, {46, 4}, {50, 2}, {52, 4}, {56, 2},
                                        {60, 4}, {64, 2}, {66, 4}, {70, 4}, {74, 2}, {78, 2}, {80, 2}, {82, 4},
                                        {86, 4}, {122, 2}};

HotLinkServiceState& S() { return GetPluginHostState().hotLinks; }

// Copying the bytes lets a value be read at an odd place: the stored records keep 4-byte fields at
// offsets such as 46 and 66, which are not multiples of 4.
template <typename T> T At(const uint8_t* p, int32_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}
template <typename T> void Put(uint8_t* p, int32_t offset, T v) { std::memcpy(p + offset, &v, sizeof v); }

// Builds the value from its highest byte down, so the result does not depend on the machine's own
// byte order. A 2-byte field is sign-extended: bytes FE FF give 0xFFFE, which comes back as -2 and
// not 65534.
int32_t FromLittleEndian(const uint8_t* p, int32_t width) {
    uint32_t v = 0;
    for (int32_t i = width - 1; i >= 0; --i) v = v << 8 | p[i];
    return width == 2 ? int32_t(int16_t(uint16_t(v))) : int32_t(v);
}

// Drops the records read so far together with the handles they own, and answers false so that a
// reader can leave in one statement.
bool DamagedHotLinkFile() {
    DisposeHotLinks();
    return false;
}

// The toolbox call replaces the count with what it really read, so a short read fails here even
// when no error is reported.
bool ReadBytes(int16_t ref, void* into, int32_t count) {
    int32_t got = count;
    return TbxFSRead(ref, &got, into) == noErr && got == count;
}

// Runs one data request with the structure's resource file current and bundleId as the calling
// plug-in. The resource file is put back on both ways out; a new early return must do the same.
// The answer is kNoHotLinkData when the plug-in is missing, not allowed or silent.
Handle CallHotLinkPlugin(int32_t selector, int16_t bundleId, int32_t value, const uint8_t* name, int32_t key) {
    const int16_t savedFile = TbxCurResFile();
    UseStructureResourceFile();
    const int16_t plugin = FindPluginByBundleId(bundleId);
    PluginEntry* e = GetPluginEntry(plugin);
    if (!e || !e->allowed) {
        TbxUseResFile(savedFile);
        return kNoHotLinkData;
    }
    // Kept so that a request made while another plug-in is being served gives that one its id back
    // afterwards.
    const int16_t savedId = CallingPluginId;
    CallingPluginId = bundleId;
    HotLinkRequest request{};
    request.value = key;
    CopyPString(name, request.name, 31);
    const intptr_t asked = reinterpret_cast<intptr_t>(&request);
    // The answer slot carries the request's address in and the plug-in's handle out. Finding the
    // same address afterwards therefore means that nothing was answered.
    intptr_t answer = asked;
    // The value itself travels in the argument pointer; it is not the address of a variable.
    CallPluginEntry(plugin, selector, reinterpret_cast<void*>(intptr_t(value)), &e->globalSlot, &answer);
    CallingPluginId = savedId;
    TbxUseResFile(savedFile);
    // A plug-in that did not answer left the request's own address, which
    // is gone once the request returns.
    return answer == asked ? kNoHotLinkData : Handle(uint32_t(answer));
}

} // namespace

HotLinkServiceState& GetHotLinkServices() { return S(); }

// --- Refresh keys ---

int16_t FindHotLinkKey(int32_t key) {
    // Positions count from 1, which leaves 0 free to mean "not found".
    for (int16_t i = S().refreshKeyCount; i >= 1; --i)
        if (At<int32_t>(TbxDeref(S().refreshKeys), 4 * (i - 1)) == key) return i;
    return 0;
}

// A key is kept once, however often it is registered. The count rises after the key is stored, so
// when memory runs out the list stays as it was.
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

// Closes the gap before shrinking the block, since shrinking first would cut off the last key.
// With 5 keys and position 2, the 12 bytes at offset 8 move to offset 4. Later positions drop by
// one.
void RemoveHotLinkKey(int16_t position) {
    HotLinkServiceState& s = S();
    if (position < 1 || position > s.refreshKeyCount) return;
    uint8_t* keys = TbxDeref(s.refreshKeys);
    std::memmove(keys + 4 * (position - 1), keys + 4 * position, size_t(s.refreshKeyCount - position) * 4);
    --s.refreshKeyCount;
    TbxSetHandleSize(s.refreshKeys, s.refreshKeyCount * 4);
}

// --- Subscriptions ---

HotLinkSubscriber* HotLinkSubscriberAt(int16_t n) {
    // The pointer leads into a relocatable block: use it at once, and fetch it again after entries
    // are added or removed.
    HotLinkServiceState& s = S();
    if (n < 1 || n > s.subscriberCount || !s.subscribers) return nullptr;
    return reinterpret_cast<HotLinkSubscriber*>(TbxDeref(s.subscribers)) + (n - 1);
}

int16_t HotLinkSubscriberCount() { return S().subscriberCount; }

int16_t FindHotLinkEntry(int32_t key) {
    for (int16_t i = S().subscriberCount; i >= 1; --i)
        if (HotLinkSubscriberAt(i)->key == key) return i;
    return 0;
}

// Answers the new entry's position, or 0 when there is no room. It does not look for an entry with
// the same key; if there are two, FindHotLinkEntry gives the later one.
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
    HotLinkSubscriber* entry = HotLinkSubscriberAt(n);
    if (!entry) return;
    // The entry owns these two handles. They must go before the move below overwrites the entry
    // and their last reference.
    if (entry->links) TbxDisposeHandle(entry->links);
    if (entry->fieldBitmap) TbxDisposeHandle(entry->fieldBitmap);
    HotLinkServiceState& s = S();
    uint8_t* base = TbxDeref(s.subscribers);
    std::memmove(base + (n - 1) * sizeof(HotLinkSubscriber), base + n * sizeof(HotLinkSubscriber),
                 size_t(s.subscriberCount - n) * sizeof(HotLinkSubscriber));
    --s.subscriberCount;
    TbxSetHandleSize(s.subscribers, s.subscriberCount * int32_t(sizeof(HotLinkSubscriber)));
}

// Takes a key out of the subscriber list of the hot links, and deletes a bound link without a
// table once its list is empty. It runs from the last link down so that a deletion does not
// disturb the numbers still to visit.
void RemoveKeyFromHotLinks(int32_t key) {
    for (int32_t n = gHotLinks.count; n >= 1; --n) {
        HotLinkRecord* r = HotLinkAt(n);
        if (!r || !r->subscriberKeys) continue;
        const Handle keys = r->subscriberKeys;
        // The first 4 bytes of the block are not a key, so key i lies at offset 4 * i. A block of
        // 16 bytes has room for 3 keys, and the loop stops there even if the stored count is
        // higher.
        const int32_t room = TbxGetHandleSize(keys) / 4 - 1;
        int16_t kept = 0;
        for (int16_t i = 1; i <= r->subscriberKeyCount && i <= room; ++i) {
            const int32_t k = At<int32_t>(TbxDeref(keys), 4 * i);
            // Packs the remaining keys in place. The write position never passes the read
            // position, so no unread key is overwritten: removing A from A, B, C moves B to slot 1
            // and C to slot 2.
            if (k != key) Put<int32_t>(TbxDeref(keys), 4 * ++kept, k);
        }
        r->subscriberKeyCount = kept;
        if (kept == 0 && r->bound && r->table == 0) DeleteHotLink(n);
    }
}

// --- Data requests ---

Handle CallHotLinkPluginSelector4(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    // The three requests differ in their selector alone. The plugin argument is a bundle id, which
    // CallHotLinkPlugin turns into the plug-in's number.
    return CallHotLinkPlugin(kPluginHotLinkFieldData, plugin, value, name, key);
}
Handle CallHotLinkPluginSelector5(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    return CallHotLinkPlugin(kPluginHotLinkFileData, plugin, value, name, key);
}
Handle CallHotLinkPluginSelector6(int16_t plugin, int32_t value, const uint8_t* name, int32_t key) {
    return CallHotLinkPlugin(kPluginHotLinkKeyData, plugin, value, name, key);
}

// --- The ".lks" file ---

bool ReadHotLinkFile(int16_t ref) {
    int32_t fileSize = 0;
    TbxGetEOF(ref, &fileSize);
    // The old list goes before anything is read, so a file that fails leaves no links rather than
    // those of an earlier structure.
    DisposeHotLinks();
    uint8_t countBytes[4];
    if (!ReadBytes(ref, countBytes, 4)) return false;
    const int32_t count = FromLittleEndian(countBytes, 4);
    // Every record takes at least its stored bytes: a count the file cannot
    // hold (or a negative one) is damage, as a short read is.
    if (count < 0 || int64_t(count) * kHotLinkStoredBytes > int64_t(fileSize) - 4 ||
        count > INT32_MAX / kHotLinkRecordBytes)
        return false;
    if (count == 0) return true;
    // Cleared memory matters: record n is counted before its bytes arrive, and if that read fails
    // its handles must be null when the list is disposed.
    gHotLinks.records = TbxNewHandleClear(count * kHotLinkRecordBytes);
    if (!gHotLinks.records) return false;
    int32_t position = 4;
    for (int32_t n = 1; n <= count; ++n) {
        // Records up to this one own what they hold, should the rest be damaged.
        gHotLinks.count = n;
        uint8_t stored[kHotLinkStoredBytes];
        if (!ReadBytes(ref, stored, kHotLinkStoredBytes)) return DamagedHotLinkFile();
        position += kHotLinkStoredBytes;
        HotLinkRecord* r = HotLinkAt(n);
        // The raw bytes go in first, then the loop rewrites the listed numbers in the machine's
        // order. Bytes outside that table, such as the first 32, stay as the file has them.
        std::memcpy(r, stored, kHotLinkStoredBytes);
        uint8_t* bytes = reinterpret_cast<uint8_t*>(r);
        for (const auto& f : kStoredFields) {
            const int32_t v = FromLittleEndian(stored + f[0], f[1]);
            if (f[1] == 2) Put<int16_t>(bytes, f[0], int16_t(v));
            else Put<int32_t>(bytes, f[0], v);
        }
        // What the file kept of the run that wrote it means nothing now.
        r->cachedData = r->relatedLinks = r->fieldBitmap = r->subscriberKeys = 0;
        r->subscriberKeyCount = 0;
        r->cachedVersion = 0;
        r->currentVersion = 1;
        r->word74 = 0;
        r->previousSaved = 0;
        const int16_t related = r->relatedCount;
        const int16_t rows = r->bitmapTables;
        // A list of 3 related links takes 3 * 2 + 2 = 8 bytes in the file, an empty one none. The
        // sums use 64 bits so that the check against the file size cannot overflow.
        const int64_t relatedBytes = related > 0 ? int64_t(related) * 2 + 2 : 0;
        const int64_t rowBytes = rows > 0 ? int64_t(rows) * kHotLinkBitmapRow : 0;
        if (related < 0 || rows < 0 || position + relatedBytes + rowBytes > fileSize) return DamagedHotLinkFile();
        for (const auto& [offset, size] : {std::pair{offsetof(HotLinkRecord, relatedLinks), relatedBytes},
                                             std::pair{offsetof(HotLinkRecord, fieldBitmap), rowBytes}}) {
            if (size == 0) continue;
            Handle list = TbxNewHandle(int32_t(size));
            // The record is looked up again because the allocation may have moved the block of
            // records. The handle is stored before its bytes are read, so a failed read still
            // frees it with the list.
            Put<Handle>(reinterpret_cast<uint8_t*>(HotLinkAt(n)), offset, list);
            if (!list || !ReadBytes(ref, TbxDeref(list), int32_t(size))) return DamagedHotLinkFile();
            position += int32_t(size);
        }
    }
    // Links bound to a table's current record (or to no table) do not
    // outlive the run that made them.
    for (int32_t n = gHotLinks.count; n >= 1; --n) {
        const HotLinkRecord* r = HotLinkAt(n);
        if (r->bound && (r->table == 0 || r->record == -3)) DeleteHotLink(n);
    }
    return true;
}

void ReadLksFile() {
    // Until the companion file is open, each early return leaves the hot links in memory
    // untouched.
    if (!StructureFileLocation) return;
    FSSpec location = *StructureFileLocation;
    std::string name(reinterpret_cast<const char*>(location.name + 1), location.name[0]);
    // The ending is matched in either case and replaced: "Stock.qzb" gives "Stock.lks", and a
    // plain "Stock" gives the same.
    if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".QZB") == 0) name.resize(name.size() - 4);
    name += ".lks";
    // The length must fit the one byte in front of a Pascal string.
    if (name.size() > 255) return;
    location.name[0] = uint8_t(name.size());
    std::memcpy(location.name + 1, name.data(), name.size());
    int16_t ref = 0;
    if (TbxFSpOpenDF(&location, 3, &ref) != noErr) return;
    // The answer can be ignored, as a failed read leaves an empty list; the file is closed in both
    // cases.
    ReadHotLinkFile(ref);
    TbxFSClose(ref);
}

// Removes entries from the last, so nothing has to be shifted and the handles they own are freed.
// The final reset clears the counts and handles together, after which keys and subscribers can be
// added afresh.
void DisposeHotLinkEntries() {
    HotLinkServiceState& s = S();
    while (s.subscriberCount > 0) RemoveHotLinkEntry(s.subscriberCount);
    if (s.subscribers) TbxDisposeHandle(s.subscribers);
    if (s.refreshKeys) TbxDisposeHandle(s.refreshKeys);
    s = HotLinkServiceState{};
}
