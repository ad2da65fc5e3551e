// Loading the compiled image and its entry table, relocating a method's
// segment at its first call and giving it back on a purge.
//
// The loader trusts nothing it reads: every count, size and offset of the
// header, the variable tables, the segment map and the segments is checked
// against its resource and the arena. What does not fit refuses the load
// (-1, nothing kept) or leaves a segment unloaded (its stub stays).
#include "engine/lang/compiled/CompiledManager.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace compiled {
namespace {

constexpr FourCharCode kCodeType = MakeFourCharCode("MX86");
constexpr FourCharCode kVariableTableType = MakeFourCharCode("VART");
constexpr FourCharCode kSegmentMapType = MakeFourCharCode("CRCM");
constexpr int16_t kImageId = -3;
// Segments are numbered by shorts, the entry table's index too.
constexpr int32_t kMostMethods = 32767 - kFixedEntryCount;

// The 64 header bytes when they hold together: 47 fixed entries, counts
// and sizes that fit the arena, the header copy and the entry table inside
// the image, and room for the tolerance before the header copy.
bool HeaderHoldsTogether(const uint8_t* header, uint32_t* imageSize) {
    const int32_t methods = LongAt(header + kMethodCount), codeSize = LongAt(header + kCodeSize);
    const int32_t copyAt = LongAt(header + kHeaderCopyOffset);
    if (LongAt(header + kFixedEntries) != kFixedEntryCount) return false;
    if (methods < 0 || methods > kMostMethods || codeSize < 0) return false;
    const uint64_t size = uint64_t(codeSize) + uint64_t(kEntrySize) * uint64_t(kFixedEntryCount + methods);
    if (size > kArenaReserve / 2) return false;
    if (copyAt < kToleranceSlot || int64_t(copyAt) + kHeaderSize > codeSize) return false;
    *imageSize = uint32_t(size);
    return true;
}

// Everything a refused or finished load leaves goes: the image and the
// entries' block, the header's lock, and the arena when nothing lives in it.
void DropImage() {
    if (gCompiled.image) ArenaFree(gCompiled.image);
    if (gCompiled.entryCode) ArenaFree(gCompiled.entryCode);
    if (gCompiled.header && TbxIsValidHandle(gCompiled.header)) TbxUnlockHandle(gCompiled.header);
    gCompiled.image = gCompiled.imageSize = gCompiled.headerCopy = gCompiled.entryCode = 0;
    gCompiled.header = 0;
    gCompiled.interprocessTable = 0;
    gCompiled.interprocessCount = 0;
    gCompiled.methodCount = 0;
    if (ArenaLiveBlocks() == 0) DestroyArena();
}

int16_t Refuse() {
    DropImage();
    return -1;
}

// The entry table's entries: the runtime entries marked fixed, entry 46
// again entry 0, each method's entry the stub.
void FillEntryTable() {
    uint8_t* header = HeaderCopy();
    const uint32_t table = gCompiled.headerCopy + kHeaderSize;
    PutLongAt(header + kEntryTableAddress, table);
    PutLongAt(header + kEntryFlagsAddress, table + 4);
    for (int32_t i = 0; i < kFixedEntryCount + gCompiled.methodCount; ++i) {
        uint8_t* entry = EntryAt(i);
        const bool fixed = i < kFixedEntryCount;
        SetEntryCodeAddress(entry, !fixed ? StubAddress() : RuntimeEntryAddress(i == kFixedEntryCount - 1 ? 0 : i));
        SetEntryBusyCount(entry, fixed ? 1 : 0);
        std::memset(entry + 6, 0, 2);
    }
}

void LoadSegmentMap() {
    if (!gDatabase.databaseOpened) return;
    Handle map = GetResource(kSegmentMapType, 0, 0);
    if (map) DetachResource(map);
    if (gCompiled.segmentMap && gCompiled.segmentMap != map) TbxDisposeHandle(gCompiled.segmentMap);
    gCompiled.segmentMap = map;
}

// The resource id of segment s (1-based); false when the map names none.
bool SegmentResourceId(int32_t segment, int16_t* id) {
    if (segment < 1 || segment > gCompiled.methodCount) return false;
    if (!gCompiled.segmentMap) {
        *id = int16_t(segment);
        return true;
    }
    if (TbxGetHandleSize(gCompiled.segmentMap) < 2 * segment) return false;
    std::memcpy(id, TbxDeref(gCompiled.segmentMap) + 2 * (segment - 1), 2);
    return true;
}

// Every listed long lies in the code, before the relocation table.
bool RelocationsFit(const uint8_t* bytes, const SegmentLayout& layout) {
    for (int32_t i = 0; i < layout.relocations; ++i) {
        int32_t o = LongAt(bytes + layout.codeEnd + 4 * i);
        if (o < 0 || int64_t(o) + 5 > layout.codeEnd) return false;
    }
    return true;
}

// Adds (or takes away) base + o - 1 at offset o + 1 for each listed o.
void ApplyRelocations(uint8_t* bytes, const SegmentLayout& layout, uint32_t base, bool undo) {
    for (int32_t i = 0; i < layout.relocations; ++i) {
        uint32_t o = uint32_t(LongAt(bytes + layout.codeEnd + 4 * i));
        uint32_t value = uint32_t(LongAt(bytes + o + 1));
        uint32_t shift = base + o - 1;
        PutLongAt(bytes + o + 1, undo ? value - shift : value + shift);
    }
}

void SetTrailerState(uint8_t* bytes, int32_t size, uint16_t state) { std::memcpy(bytes + size - 4, &state, 2); }

// Gives a loaded segment back: its relocation undone, the resource holding
// its first bytes again, unlocked and released.
void UnloadSegment(Handle resource, LoadedSegment& segment) {
    uint8_t* copy = ArenaSpan(segment.copy, segment.size);
    SegmentLayout layout;
    if (copy && segment.patched && ReadSegmentLayout(copy, int32_t(segment.size), &layout) &&
        layout.state == kRelocated) {
        ApplyRelocations(copy, layout, segment.copy, true);
        SetTrailerState(copy, int32_t(segment.size), kNotRelocated);
    }
    const bool held = TbxIsValidHandle(resource);
    if (held && copy && TbxGetHandleSize(resource) == int32_t(segment.size))
        std::memcpy(TbxDeref(resource), copy, segment.size);
    ArenaFree(segment.copy);
    if (!held) return;
    TbxUnlockHandle(resource);
    ReleaseResource(resource);
}

} // namespace

bool ReadSegmentLayout(const uint8_t* bytes, int32_t size, SegmentLayout* layout) {
    *layout = SegmentLayout{};
    layout->codeEnd = size;
    if (size < 4) return true;
    uint32_t last = uint32_t(LongAt(bytes + size - 4));
    uint16_t state = uint16_t(last & 0xFFFF);
    if (state != kNotRelocated && state != kRelocated) return true;
    int32_t count = int32_t(last >> 16);
    if (int64_t(4) * count + 4 > size) return false;
    layout->trailer = true;
    layout->state = state;
    layout->relocations = count;
    layout->codeEnd = size - 4 - 4 * count;
    return true;
}

int32_t FindParameterDescriptor(const uint8_t* bytes, int32_t size, int16_t* count) {
    SegmentLayout layout;
    if (!ReadSegmentLayout(bytes, size, &layout) || layout.codeEnd < 2) return -1;
    int16_t displacement;
    std::memcpy(&displacement, bytes + layout.codeEnd - 2, 2);
    const int32_t at = layout.codeEnd + displacement;
    if (displacement >= 0 || at < 0 || at + 6 > layout.codeEnd - 2) return -1;
    std::memcpy(count, bytes + at, 2);
    if (*count < 0 || at + 6 + 2 * int32_t(*count) > layout.codeEnd - 2) return -1;
    return at;
}

int16_t LoadCompiledCode(int32_t argument) {
    UnloadCompiledImage();
    Handle header = GetResource(kCodeType, 0, 0);
    uint32_t imageSize = 0;
    if (!header || TbxGetHandleSize(header) < kHeaderSize || !HeaderHoldsTogether(TbxDeref(header), &imageSize))
        return -1;
    if (!CreateArena()) return -1;
    gCompiled.header = header;
    TbxLockHandle(header);
    const uint8_t* fields = TbxDeref(header);
    gCompiled.methodCount = LongAt(fields + kMethodCount);
    gCompiled.entryCode = ArenaAllocate(4 * kFixedEntryCount);
    gCompiled.image = ArenaAllocate(imageSize);
    if (!gCompiled.entryCode || !gCompiled.image) return Refuse();
    gCompiled.imageSize = imageSize;
    uint8_t* image = ArenaSpan(gCompiled.image, imageSize);
    const int32_t codeSize = LongAt(fields + kCodeSize);
    if (Handle code = GetResource(kCodeType, kImageId, 0)) {
        // Header fields were read before the get: the header stays locked.
        const int32_t size = TbxGetHandleSize(code);
        if (size > codeSize) return Refuse();
        std::memcpy(image, TbxDeref(code), size_t(size));
    }
    const int32_t copyAt = LongAt(fields + kHeaderCopyOffset);
    gCompiled.headerCopy = gCompiled.image + uint32_t(copyAt);
    std::memcpy(image + copyAt, TbxDeref(header), kHeaderSize);
    SetHeaderField(kEntryTableAddress, 0);
    SetHeaderField(kEntryFlagsAddress, 0);
    SetHeaderField(kLoadArgument, argument);

    Handle variables = GetResource(kVariableTableType, 0, 0);
    const int32_t count = HeaderField(kInterprocessVariableCount);
    // The tolerance's slot, the header copy and the entry table are no
    // variable's.
    const uint32_t reserved = kToleranceSlot + kHeaderSize + kEntrySize * uint32_t(kFixedEntryCount + gCompiled.methodCount);
    if (!variables || !CompiledVariablesFit(variables, HeaderCopy(), count, image + copyAt - kToleranceSlot, reserved))
        return Refuse();
    gCompiled.interprocessTable = variables;
    gCompiled.interprocessCount = count;
    SetHeaderField(kInterprocessTableHandle, int32_t(variables));
    InitCompiledVariables(variables, HeaderCopy(), count, 1);
    std::memcpy(image + copyAt - kToleranceSlot, &ComparisonTolerance, 8);
    FillEntryTable();
    LoadSegmentMap();
    CompiledCall().variablesInUse = 1;
    return 0;
}

void UnloadCompiledImage() {
    if (CompiledCodeLoaded()) {
        if (gCompiled.interprocessTable)
            DisposeCompiledVariables(gCompiled.interprocessTable, HeaderCopy(), gCompiled.interprocessCount);
        for (auto& [resource, segment] : gCompiled.segments) UnloadSegment(resource, segment);
        gCompiled.segments.clear();
        FreeCompiledNameTable();
    }
    CompiledCall().variablesInUse = 0;
    DropImage();
}

int32_t SegmentOfMethod(int32_t method) {
    if (!gCompiled.segmentMap) return method >= 1 && method <= gCompiled.methodCount ? method : 0;
    const int32_t mapped = std::min<int32_t>(gCompiled.methodCount, TbxGetHandleSize(gCompiled.segmentMap) / 2);
    for (int32_t s = 1; s <= mapped; ++s) {
        int16_t id;
        std::memcpy(&id, TbxDeref(gCompiled.segmentMap) + 2 * (s - 1), 2);
        if (id == method) return s;
    }
    return 0;
}

Handle RelocateCompiledCode(int32_t entryIndex) {
    uint8_t* entry = EntryAt(entryIndex);
    if (!entry || entryIndex < kFixedEntryCount) return 0;
    SetEntryBusyCount(entry, int16_t(EntryBusyCount(entry) + 1));
    const int32_t segment = int16_t(entryIndex - kFixedEntryCount + 1);
    int16_t id = 0;
    Handle resource = SegmentResourceId(segment, &id) ? GetResource(kCodeType, id, 0) : 0;
    // The get may have run a purge: the table is taken again.
    entry = EntryAt(entryIndex);
    if (resource && !gCompiled.segments.count(resource)) {
        const int32_t size = TbxGetHandleSize(resource);
        SegmentLayout layout;
        uint32_t copy = 0;
        if (size > 0 && ReadSegmentLayout(TbxDeref(resource), size, &layout) &&
            (layout.state != kNotRelocated || RelocationsFit(TbxDeref(resource), layout)))
            copy = ArenaAllocate(uint32_t(size), resource);
        if (copy) {
            uint8_t* bytes = ArenaSpan(copy, uint32_t(size));
            std::memcpy(bytes, TbxDeref(resource), size_t(size));
            LoadedSegment loaded{copy, uint32_t(size), false, 0};
            if (layout.state == kNotRelocated) {
                SetTrailerState(bytes, size, kRelocated);
                ApplyRelocations(bytes, layout, copy, false);
                loaded.patched = true;
                std::memcpy(TbxDeref(resource), bytes, size_t(size));
            }
            TbxLockHandle(resource);
            gCompiled.segments[resource] = loaded;
        } else {
            resource = 0;
        }
    }
    if (resource && entry && EntryCodeAddress(entry) == StubAddress()) {
        LoadedSegment& loaded = gCompiled.segments[resource];
        SetEntryCodeAddress(entry, loaded.copy);
        ++loaded.users;
    }
    if (entry) SetEntryBusyCount(entry, int16_t(EntryBusyCount(entry) - 1));
    return resource;
}

void PurgeCompiledSegments(uint32_t argument) {
    if (!CompiledCodeLoaded()) return;
    int32_t first = 1;
    if (argument == kCompiledKeepFirstSegments)
        first = std::clamp<int32_t>(HeaderField(kKeptSegments), 0, gCompiled.methodCount) + 1;
    for (int32_t s = first; s <= gCompiled.methodCount; ++s) {
        uint8_t* entry = EntryAt(kFixedEntryCount + s - 1);
        if (!entry || EntryBusyCount(entry) != 0 || EntryCodeAddress(entry) == StubAddress()) continue;
        uint8_t* code = ArenaSpan(EntryCodeAddress(entry), 1);
        Handle resource = code ? TbxRecoverHandle(code) : 0;
        auto found = gCompiled.segments.find(resource);
        if (found != gCompiled.segments.end() && found->second.copy == EntryCodeAddress(entry) &&
            --found->second.users <= 0) {
            UnloadSegment(resource, found->second);
            gCompiled.segments.erase(found);
        }
        SetEntryCodeAddress(entry, StubAddress());
    }
}

} // namespace compiled
