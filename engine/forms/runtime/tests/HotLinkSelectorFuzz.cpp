// Fuzz target for the hot-link selectors of the engine callback entry. Each
// 14 bytes of input are one request to 52 to 55, 58, 59, 62, 63 or 78: names
// and keys from a small pool (so requests meet the same links) or from the
// input, the binding words, the mode and file flag, and the handles a
// plug-in passes: none, "keep" (-1), a disposed one, one of another use, or
// a list of 36-byte name records or (table, field) pairs whose count may
// run past the data. The plug-in's data requests answer a new handle or
// nothing. Built into the unit tests and, with QZ_FUZZ and clang, as a
// libFuzzer program of its own.
//
// Beyond not crashing, after every request:
// - `result` is one of 0, -1, 12000, 12001, 12003 and 12004;
// - every related and subscriber link number names a link, and every field
//   bitmap holds its rows;
// - a refused request leaves the list, the ".lks" file and the number of
//   live handles as they were (a read whose data cannot be had deletes its
//   link: that is its answer, not a refusal).
#include "engine/forms/runtime/tests/HotLinkSelectorFuzz.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kRequestBytes = 14;
constexpr size_t kMostRequests = 24;
constexpr int16_t kSelectors[] = {52, 53, 54, 55, 58, 59, 62, 63, 78};

FSSpec gStructure{};
std::string gLinksFile;
bool gAnswer = true;

Handle AnswerRequest(int16_t, int32_t, const uint8_t*, int32_t) {
    if (!gAnswer) return kNoHotLinkData;
    Handle data = TbxNewHandle(8);
    return data ? data : kNoHotLinkData;
}

std::string FileBytes() {
    std::ifstream in(gLinksFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a refused request must leave as it was.
struct Snapshot {
    int32_t count;
    std::string records;
    std::string file;
    int32_t handles;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take() {
    Snapshot s{gHotLinks.count, {}, FileBytes(), TbxLiveHandleCount()};
    if (gHotLinks.records && gHotLinks.count > 0)
        s.records.assign(reinterpret_cast<const char*>(TbxDeref(gHotLinks.records)),
                         size_t(gHotLinks.count) * kHotLinkRecordBytes);
    return s;
}

void SetName(uint8_t* out, size_t room, uint8_t choice, const uint8_t* bytes) {
    static const char* const kPool[] = {"A", "B", "Chart", "Sales", "", "a"};
    std::string name;
    switch (choice % 8) {
    case 6: name = std::string(40, 'n'); break;
    case 7: name.assign(reinterpret_cast<const char*>(bytes), 3); break;
    default: name = kPool[choice % 8]; break;
    }
    const size_t n = std::min(name.size(), room - 1);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, name.data(), n);
}
int32_t Key(uint8_t choice, const uint8_t* bytes) {
    switch (choice % 5) {
    case 0: return 1;
    case 1: return 2;
    case 2: return int32_t(MakeFourCharCode("CHRT"));
    case 3: return 0x2A2A2A2A;
    default: {
        int32_t k;
        std::memcpy(&k, bytes, 4);
        return k;
    }
    }
}

// A handle word a plug-in passes: 0, -1, a disposed handle, a handle of
// another use, or a list of records of the size (whose count the bytes give).
int32_t HandleWord(uint8_t choice, uint8_t count, int32_t recordSize, const uint8_t* bytes,
                   std::vector<Handle>* made) {
    switch (choice % 5) {
    case 0: return 0;
    case 1: return -1;
    case 2: {
        Handle stale = TbxNewHandle(4);
        TbxDisposeHandle(stale);
        return int32_t(stale);
    }
    case 3: {
        // Another use: a handle whose size is no whole number of records.
        Handle other = TbxNewHandleClear(recordSize + 3);
        made->push_back(other);
        return int32_t(other);
    }
    default: {
        const int32_t n = count % 6;
        Handle list = TbxNewHandleClear(n * recordSize);
        for (int32_t i = 0; i < n * recordSize; ++i) TbxDeref(list)[i] = bytes[i % 4];
        // The records name links of the pool now and then.
        if (recordSize == kHotLinkNameRecordBytes)
            for (int32_t i = 0; i < n; ++i) {
                uint8_t* record = TbxDeref(list) + i * recordSize;
                const int32_t key = Key(uint8_t(bytes[0] + i), bytes);
                std::memcpy(record, &key, 4);
                SetName(record + 4, 32, uint8_t(bytes[1] + i), bytes);
            }
        else
            for (int32_t i = 0; i < n; ++i) {
                int16_t table = int16_t(int8_t(bytes[(i + 2) % 4]) % 4), field = int16_t(bytes[(i + 3) % 4]);
                std::memcpy(TbxDeref(list) + i * recordSize, &table, 2);
                std::memcpy(TbxDeref(list) + i * recordSize + 2, &field, 2);
            }
        made->push_back(list);
        return int32_t(list);
    }
    }
}

bool KnownResult(int16_t result) {
    return result == 0 || result == -1 || result == kHotLinkMissing || result == kHotLinkNoMemory ||
           result == kHotLinkExists || result == kHotLinkCycle;
}

bool InRange(Handle list, int16_t count) {
    if (count <= 0) return true;
    if (!list || TbxGetHandleSize(list) < (count + 1) * 2) return false;
    for (int16_t i = 1; i <= count; ++i) {
        int16_t n;
        std::memcpy(&n, TbxDeref(list) + 2 * i, 2);
        if (n < 1 || n > gHotLinks.count) return false;
    }
    return true;
}
bool Sized(Handle bitmap, int16_t tables) {
    return tables <= 0 ? true : bitmap && TbxGetHandleSize(bitmap) == tables * kHotLinkBitmapRow;
}

void CheckLists() {
    for (int32_t n = 1; n <= gHotLinks.count; ++n) {
        const HotLinkRecord r = *HotLinkAt(n);
        FuzzCheck(InRange(r.relatedLinks, r.relatedCount), "a link's related links name links");
        FuzzCheck(Sized(r.fieldBitmap, r.bitmapTables), "a link's field bitmap holds its rows");
        FuzzCheck(r.subscriberKeyCount <= 0 || TbxGetHandleSize(r.subscriberKeys) >= (r.subscriberKeyCount + 1) * 4,
                  "a link's subscriber keys are all there");
    }
    for (int16_t s = 1; s <= HotLinkSubscriberCount(); ++s) {
        const HotLinkSubscriber sub = *HotLinkSubscriberAt(s);
        FuzzCheck(InRange(sub.links, sub.linkCount), "a subscriber's links name links");
        FuzzCheck(Sized(sub.fieldBitmap, sub.bitmapTables), "a subscriber's field bitmap holds its rows");
    }
}

void Request(const uint8_t* b) {
    const int16_t selector = kSelectors[b[0] % 9];
    alignas(8) EngineCallbackBlock block{};
    const uint8_t* random = b + 10;
    SetName(block.text, sizeof block.text, b[1], random);
    block.long1.Set(Key(b[2], random));
    SetName(block.alphaValue, sizeof block.alphaValue, b[3], random);
    static const int16_t kTables[] = {0, 1, 2, -32000, -2, 300};
    block.tableNumber = kTables[b[5] % 6];
    block.fieldNumber = int16_t(b[6] % 8);
    block.shortValue = b[7] & 1 ? 103 : 0;
    std::vector<Handle> made;
    int32_t allowed[3] = {1, 2, int32_t(MakeFourCharCode("CHRT"))};
    switch (selector) {
    case 52:
        block.long2.Set(b[7] & 2 ? 1 : 0);
        block.long3.Set(-1);
        block.handle.Set(HandleWord(b[8], b[9], kHotLinkNameRecordBytes, random, &made));
        block.long4.Set(HandleWord(uint8_t(b[8] >> 3), uint8_t(b[9] >> 3), 4, random, &made));
        break;
    case 58:
        // An empty name lets the user choose among the allowed keys.
        if (!block.text[0] && block.long1.Get() != 0x2A2A2A2A) {
            block.long1.SetPointer(b[7] & 4 ? allowed : nullptr);
            block.long2.Set(b[7] & 8 ? 3 : 0);
        }
        block.long3.Set(Key(b[4], random));
        block.long4.Set(b[7] & 2 ? 102 : HandleWord(b[8], b[9], 4, random, &made));
        break;
    case 59:
    case 63: block.long3.Set(Key(b[4], random)); break;
    case 78: block.long2.Set(Key(b[4], random)); break;
    default: break;
    }
    gAnswer = (b[7] & 16) == 0;
    // Memory runs out for some publishes and subscriber keys.
    const bool starve = (selector == 52 || selector == 59) && (b[7] & 32);
    const bool existed = selector == 55 && gHotLinks.count > 0;
    const Snapshot before = Take();
    if (starve) TbxFailAllocationsAfter(b[9] % 3);
    PluginCallback(selector, &block);
    TbxClearAllocationFailures();
    FuzzCheck(KnownResult(block.result), "the result is one of the hot-link codes");
    CheckLists();
    const bool deletedByRead = selector == 55 && block.result == kHotLinkMissing && existed;
    if (block.result != 0 && !deletedByRead) {
        const Snapshot after = Take();
        FuzzCheck(after.count == before.count && after.records == before.records, "a refused request keeps the list");
        FuzzCheck(after.file == before.file, "a refused request keeps the companion file");
        FuzzCheck(after.handles == before.handles, "a refused request keeps no handle");
    }
    // What the request did not take back is the caller's.
    for (Handle h : made)
        if (TbxIsValidHandle(h)) TbxDisposeHandle(h);
}

} // namespace

void PrepareHotLinkFuzzWorld(const std::string& folder) {
    TbxPathToFSSpec((folder + "/Links.QZB").c_str(), &gStructure);
    StructureFileLocation = &gStructure;
    gLinksFile = folder + "/Links.lks";
    InstallTestHotLinkPublisher(&AnswerRequest);
}

void ReleaseHotLinkFuzzWorld() {
    RemoveTestHotLinkPublisher();
    DisposeHotLinks();
    StructureFileLocation = nullptr;
}

int HotLinkSelectorFuzzInput(const uint8_t* data, size_t size) {
    const size_t count = size / kRequestBytes;
    if (count == 0 || count > kMostRequests || !StructureFileLocation) return 0;
    DisposeHotLinks();
    std::remove(gLinksFile.c_str());
    for (size_t i = 0; i < count; ++i) Request(data + i * kRequestBytes);
    DisposeHotLinks();
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include <cstdlib>
#include <filesystem>

namespace {
char gFolder[] = "/tmp/qz_hot_link_fuzz_XXXXXX";
// The scratch folder goes when the run ends.
void RemoveFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (!mkdtemp(gFolder)) std::abort();
        std::atexit(RemoveFolder);
        PrepareHotLinkFuzzWorld(gFolder);
        return true;
    }();
    (void)ready;
    HotLinkSelectorFuzzInput(data, size);
    return 0;
}
#endif
