/*
 * Runs the compiled-code manager through a whole life cycle on resources parsed from arbitrary
 * bytes and checks what it leaves behind. FuzzCompiledResources parses and installs the records,
 * notes the segment bytes and the live handle count, then loads; a refused load is checked at
 * once, an accepted one is used, unloaded and compared with those notes. CompiledFuzzRecords goes
 * the other way, from resources to input bytes. The resource file is a global, so
 * StartCompiledResourceFuzz must come before a run and EndCompiledResourceFuzz after the last.
 */
#include "engine/lang/tests/CompiledResourceFuzz.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/lang/CompiledCode.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/lang/compiled/CompiledManager.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

using namespace compiled;

namespace {

constexpr FourCharCode kCode = MakeFourCharCode("MX86");
constexpr FourCharCode kVariables = MakeFourCharCode("VART");
constexpr FourCharCode kMap = MakeFourCharCode("CRCM");
constexpr size_t kRecordHead = 8;
// Bounds the work of one run; input after the 24th record is ignored.
constexpr size_t kMostRecords = 24;

CompiledResourceFile* gFile = nullptr;

std::vector<TestResource> ParseRecords(const uint8_t* data, size_t size) {
    std::vector<TestResource> out;
    size_t at = 0;
    while (at + kRecordHead <= size && out.size() < kMostRecords) {
        FourCharCode type;
        int16_t id;
        uint16_t length;
        // The fields are copied out because a record can start at an odd address after a body of
        // odd length.
        std::memcpy(&type, data + at, 4);
        std::memcpy(&id, data + at + 4, 2);
        std::memcpy(&length, data + at + 6, 2);
        at += kRecordHead;
        // The loop condition guarantees at <= size here, so the subtraction cannot wrap. In a
        // 20-byte input whose first record claims 500 bytes, the body is cut to 12 and the loop
        // ends.
        const size_t n = std::min<size_t>(length, size - at);
        out.push_back({type, id, std::vector<uint8_t>(data + at, data + at + n)});
        at += n;
    }
    return out;
}

std::vector<uint8_t> Bytes(Handle h) { return std::vector<uint8_t>(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h)); }

// Every variable a table names, asked for by name and by the address found.
void AskForVariables(int16_t id, bool interprocess) {
    Handle table = FindResourceHandle(kVariables, id);
    // A missing table counts as empty, and a cut entry at the end of a damaged table is not asked
    // for.
    const int32_t size = table ? TbxGetHandleSize(table) : 0;
    for (int32_t at = 0; at + kVariableEntrySize <= size; at += kVariableEntrySize) {
        uint8_t name[32];
        std::memcpy(name, TbxDeref(table) + at, 32);
        // A damaged length byte may claim more than the field's 31 characters. It is cut in the
        // local copy, so the resource itself stays as installed.
        name[0] = std::min<uint8_t>(name[0], 31);
        CompiledCallWords& call = CompiledCall();
        call.selector = interprocess ? kCompiledInterprocessVariable : kCompiledProcessVariable;
        call.name = name;
        CompiledCodeManager();
        // The next two selectors work on what the lookup by name left in the shared call words;
        // only the name pointer and selector change. 256 bytes hold a length byte and the longest
        // string it can describe.
        uint8_t found[256];
        call.name = found;
        call.selector = kCompiledVariableName;
        CompiledCodeManager();
        call.selector = kCompiledVariableSize;
        CompiledCodeManager();
    }
}

} // namespace

std::vector<uint8_t> CompiledFuzzRecords(const std::vector<TestResource>& resources, std::vector<size_t>* sizeFields) {
    std::vector<uint8_t> out;
    for (const TestResource& r : resources) {
        const size_t at = out.size();
        out.resize(at + kRecordHead);
        // The length field has 16 bits, so a resource must be shorter than 65536 bytes for
        // ParseRecords to read it back whole.
        const uint16_t length = uint16_t(r.bytes.size());
        std::memcpy(out.data() + at, &r.type, 4);
        std::memcpy(out.data() + at + 4, &r.id, 2);
        std::memcpy(out.data() + at + 6, &length, 2);
        out.insert(out.end(), r.bytes.begin(), r.bytes.end());
        if (!sizeFields) continue;
        sizeFields->push_back(at + 6);
        const size_t body = at + kRecordHead;
        if (r.type == kCode && r.id == 0)
            for (size_t field : HeaderSizeFields()) sizeFields->push_back(body + field);
        // The last two bytes are the trailer's relocation count and the two before them its state.
        // For a segment built without a trailer the same places hold the end of its descriptor.
        if (r.type == kCode && r.id > 0 && r.bytes.size() >= 4) {
            sizeFields->push_back(body + r.bytes.size() - 2);
            sizeFields->push_back(body + r.bytes.size() - 4);
        }
        if (r.type == kVariables)
            for (size_t e = 0; e + kVariableEntrySize <= r.bytes.size(); e += kVariableEntrySize)
                sizeFields->push_back(body + e + kVariableOffset);
    }
    return out;
}

bool StartCompiledResourceFuzz() {
    gFile = new CompiledResourceFile;
    gDatabase.databaseOpened = 1;
    return gFile->Open("fuzz");
}

void EndCompiledResourceFuzz() {
    // The manager lets go of its state before the file's destructor removes the resources.
    ResetCompiledCode();
    delete gFile;
    gFile = nullptr;
    gDatabase.databaseOpened = 0;
}

int FuzzCompiledResources(const uint8_t* data, size_t size) {
    const std::vector<TestResource> resources = ParseRecords(data, size);
    gFile->Install(resources);
    // What each segment resource holds before anything is loaded.
    std::vector<std::pair<Handle, std::vector<uint8_t>>> segments;
    for (const TestResource& r : resources)
        if (r.type == kCode && r.id != 0 && r.id != -3)
            if (Handle h = FindResourceHandle(kCode, r.id)) segments.emplace_back(h, Bytes(h));
    const bool mapInstalled = FindResourceHandle(kMap, 0) != 0;
    // Taken after the install, so the resources' own handles are part of the baseline and only the
    // manager's handles can change it.
    const int32_t handles = TbxLiveHandleCount();

    CompiledCall().selector = kCompiledLoad;
    CompiledCodeManager();
    if (CompiledCall().code != 0) {
        FuzzCheck(!CompiledCodeLoaded() && !ArenaExists(), "a refused load keeps no image and no arena");
        FuzzCheck(CompiledModeWord == 0 && CompiledCallbackPointer == nullptr, "a refused load switches nothing on");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused load keeps no handle");
        if (Handle header = FindResourceHandle(kCode, 0))
            FuzzCheck((TbxHGetState(header) & kHandleLockedBit) == 0, "a refused load leaves the header unlocked");
        ResetCompiledCode();
        return 0;
    }
    // A map that could be found before the load but not after it was detached by the manager,
    // which then owns its handle. The unload frees it, so the final count is expected to be one
    // lower.
    const bool mapDetached = mapInstalled && FindResourceHandle(kMap, 0) == 0;
    CompiledCall().selector = kCompiledProcessStart;
    CompiledCodeManager();
    // Method entries follow the fixed ones: with 47 fixed entries and three methods these are 47,
    // 48 and 49.
    for (int32_t e = kFixedEntryCount; e < kFixedEntryCount + gCompiled.methodCount; ++e) RelocateCompiledCode(e);

    for (const auto& [handle, bytes] : segments) {
        int16_t count = 0;
        // A negative answer means no descriptor. Otherwise three words and count parameter words
        // must fit: in the standard first segment, 40 + 6 + 2 * 3 = 52 of 70 bytes.
        const int32_t at = FindParameterDescriptor(TbxDeref(handle), TbxGetHandleSize(handle), &count);
        FuzzCheck(at < 0 || at + 6 + 2 * int32_t(count) <= TbxGetHandleSize(handle), "a descriptor lies in its segment");
    }
    AskForVariables(0, true);
    AskForVariables(1, false);
    CompiledCall().selector = kCompiledPurge;
    CompiledCall().argument = int32_t(kCompiledKeepFirstSegments);
    CompiledCodeManager();
    // The selector is still the purge, so this purges a second time without the keep-first
    // argument, and leaves the argument at 0 for the calls below.
    CompiledCall().argument = 0;
    CompiledCodeManager();
    CompiledCall().selector = kCompiledProcessEnd;
    CompiledCodeManager();
    CompiledCall().selector = kCompiledUnload;
    CompiledCodeManager();
    // Compared only after the unload, since relocation may have changed the segments while they
    // were in use.
    for (const auto& [handle, bytes] : segments)
        FuzzCheck(Bytes(handle) == bytes, "a segment is given back byte for byte");
    FuzzCheck(!ArenaExists(), "the unload leaves no arena");
    FuzzCheck(TbxLiveHandleCount() == handles - (mapDetached ? 1 : 0), "the unload keeps no handle");
    ResetCompiledCode();
    return 1;
}

#ifdef QZ_FUZZ_MAIN
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer runs once, on the first input, so one resource file serves the whole run and
    // is closed at exit.
    static bool ready = [] {
        if (!StartCompiledResourceFuzz()) return false;
        std::atexit(EndCompiledResourceFuzz);
        return true;
    }();
    if (ready) FuzzCompiledResources(data, size);
    // libFuzzer gives other return values a meaning of their own, so the accepted or refused
    // answer is not passed on.
    return 0;
}
#endif
