// The compiled variables: the two variable tables laid over their areas (the
// image's interprocess variables around the header copy, each process's
// variables around its process block), set up, released, and found by name
// or by address; and the process blocks themselves.
#include "engine/lang/compiled/CompiledManager.h"

#include "engine/core/Values.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace compiled {
namespace {

// Ties the entries of a variable table to bytes in the arena: a variable's address is its area's
// base plus the entry's signed offset. StartCompiledProcess allocates an area, has
// CompiledVariablesFit check the table against it, sets the values up and only then publishes the
// block; EndCompiledProcess releases the values before the area. The set-up and release loops do
// no bounds checks of their own, so the fit check must come before them. The lookups read the
// tables, counts and bases kept in gCompiled and the current process block.
constexpr FourCharCode kVariableTableType = MakeFourCharCode("VART");
// A process's compiled area may not take more than this.
constexpr int32_t kLargestProcessArea = 16 << 20;

// Built byte by byte, so neither host order nor alignment matters. Offsets are signed: FF FF FF E8
// reads as -24, a variable lying before the base.
int32_t BigLong(const uint8_t* p) { return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]); }
int16_t BigShort(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }

// Relies on the array types being numbered without a gap between these two constants.
bool IsCompiledArrayType(uint8_t type) { return type >= kTwoDimensionalArray && type <= kBooleanArray; }

// An entry's value and its owner word, as a span of the arena.
struct VariableSpan {
    // Kept in 64 bits so that a negative or huge offset shows up as out of bounds instead of
    // wrapping round.
    int64_t start;
    uint32_t length;
};
// An owned variable has a 4-byte owner word just before its value, which counts as part of the
// span. With base 1000 and offset 20, an owned long starts at 1016 and takes 4 + 6 = 10 bytes.
VariableSpan SpanOf(const uint8_t* entry, uint32_t base) {
    const bool owned = entry[kVariableOwned] != 0;
    int64_t start = int64_t(base) + BigLong(entry + kVariableOffset) - (owned ? 4 : 0);
    uint32_t length = CompiledValueExtent(entry[kVariableType] & 0x7F, BigShort(entry + kVariableSize)) + (owned ? 4 : 0);
    return {start, length};
}

// Zeroing the field after disposal means a second release finds no handle there.
void FreeHandleAt(uint8_t* p) {
    Handle h;
    std::memcpy(&h, p, 4);
    if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
    std::memset(p, 0, 4);
}

// The table's entries when it (still) holds count of them; null otherwise.
const uint8_t* Entries(Handle table, int32_t count) {
    // The product is taken in 64 bits so a large count cannot overflow; three entries need 120
    // bytes.
    if (!table || !TbxIsValidHandle(table) || count < 0 || int64_t(count) * kVariableEntrySize > TbxGetHandleSize(table))
        return nullptr;
    return reinterpret_cast<const uint8_t*>(TbxDeref(table));
}

} // namespace

// Each size includes the two leading bytes, type and flag: a real is 2 + 8, a long 2 + 4, text 2 +
// 2 for the length + 4 for the handle. A string of capacity 20 takes 25, and a negative capacity
// counts as 0.
uint32_t CompiledValueExtent(uint8_t type, int16_t size) {
    switch (type) {
    case kRealValue:
    case kPictureValue:
    case kBlobValue:
    case kEightByteValue: return 10;
    case kTextValue:
    case kDateValue: return 8;
    case kCompositeValue:
    case kPointerValue:
    case kLongValue:
    case kTimeValue: return 6;
    case kBooleanValue:
    case kIntegerValue: return 4;
    // Its capacity, the length byte and the characters.
    case kStringValue: return 5 + uint32_t(std::clamp<int16_t>(size, 0, 255));
    case kAlphaValue: return 5 + 255;
    default: return IsCompiledArrayType(type) ? kShortValueSize : 2;
    }
}

bool CompiledVariablesFit(Handle table, const uint8_t* base, int32_t count, const uint8_t* reserved,
                          uint32_t reservedSize) {
    const uint8_t* entries = Entries(table, count);
    if (!entries) return false;
    uint32_t baseRef = ArenaReference(base), blockStart = 0, blockSize = 0;
    // With no arena block behind the base, only an empty table can fit.
    if (!baseRef || !ArenaBlockOf(baseRef, &blockStart, &blockSize)) return count == 0;
    const int64_t reservedStart = reserved ? int64_t(ArenaReference(reserved)) : 0;
    std::vector<VariableSpan> spans;
    for (int32_t i = 0; i < count; ++i) {
        VariableSpan span = SpanOf(entries + i * kVariableEntrySize, baseRef);
        if (span.start < blockStart || span.start + span.length > int64_t(blockStart) + blockSize) return false;
        // Both ranges are half-open, so a variable may end exactly where the reserved bytes begin.
        if (reserved && span.start < reservedStart + reservedSize && reservedStart < span.start + span.length)
            return false;
        spans.push_back(span);
    }
    // No two variables share a byte: one's value is never another's handle.
    std::sort(spans.begin(), spans.end(), [](const VariableSpan& a, const VariableSpan& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough to prove that no two spans overlap. A
    // span of 10 bytes at 1016 allows the next to start at 1026.
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].start < spans[i - 1].start + spans[i - 1].length) return false;
    return true;
}

void InitCompiledVariables(Handle table, uint8_t* base, int32_t count, uint8_t shared) {
    const uint8_t* entries = Entries(table, count);
    for (int32_t i = 0; entries && i < count; ++i) {
        const uint8_t* entry = entries + i * kVariableEntrySize;
        uint8_t* value = base + BigLong(entry + kVariableOffset);
        const uint8_t type = entry[kVariableType] & 0x7F;
        const int16_t size = BigShort(entry + kVariableSize);
        // A variable starts empty: no handle of the image's bytes is taken
        // for one.
        std::memset(value, 0, CompiledValueExtent(type, size));
        value[0] = type;
        if (IsCompiledArrayType(type)) {
            // Undefined until the code sizes the array.
            value[0] = kUndefinedValue;
            // The type byte is undefined for now, so the array's real type is kept in byte 2 and
            // its size word in bytes 4 and 5.
            value[2] = type;
            std::memcpy(value + 4, &size, 2);
        } else if (type == kStringValue) {
            std::memcpy(value + 2, &size, 2);
        }
        // Owned variables take the caller's flag in byte 1 and start with owner -1; the others get
        // the fixed flag 3 and have no owner word to write.
        if (entry[kVariableOwned]) {
            value[1] = shared;
            const int32_t none = -1;
            std::memcpy(value - 4, &none, 4);
        } else {
            value[1] = 3;
        }
    }
}

// The type comes from the table, which decides where the handle lies: offset 4 for text, 2 for
// composites and pointers, 6 for pictures and blobs. Types without a handle need no release.
void DisposeCompiledVariables(Handle table, uint8_t* base, int32_t count) {
    const uint8_t* entries = Entries(table, count);
    for (int32_t i = 0; entries && i < count; ++i) {
        const uint8_t* entry = entries + i * kVariableEntrySize;
        uint8_t* value = base + BigLong(entry + kVariableOffset);
        const uint8_t type = entry[kVariableType] & 0x7F;
        if (type == kTextValue) {
            FreeHandleAt(value + 4);
        } else if (type == kCompositeValue || type == kPointerValue) {
            FreeHandleAt(value + 2);
        } else if (type == kPictureValue || type == kBlobValue) {
            FreeHandleAt(value + 6);
        } else if (IsCompiledArrayType(type) && value[0] != kUndefinedValue) {
            // The array's short form, released as any array value.
            TypedValue array{};
            // The area holds only the short form, so it is copied into a full zeroed value for
            // DisposeValue and the same number of bytes is copied back.
            std::memcpy(&array, value, kShortValueSize);
            DisposeValue(&array);
            std::memcpy(value, &array, kShortValueSize);
        }
    }
}

// Binary search over length-prefixed names. The shared prefix is compared first and then the
// lengths, so "AB" sorts before "ABC". A miss returns -1 minus the insertion index: -1 for the
// front, -3 for index 2. The caller must already have cut the name to 31 characters.
int32_t FindCompiledVariableByName(const uint8_t* name, int32_t count, const uint8_t* entries) {
    int32_t low = 0, high = count - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        const uint8_t* candidate = entries + middle * kVariableEntrySize + kVariableName;
        const int n = std::min<int>(candidate[0], 31);
        int order = std::memcmp(candidate + 1, name + 1, size_t(std::min<int>(n, name[0])));
        if (order == 0) order = n - name[0];
        if (order == 0) return middle;
        if (order < 0) low = middle + 1;
        else high = middle - 1;
    }
    return -1 - low;
}

// Goes through the entries one by one, because the table is sorted by name and not by offset.
int32_t FindCompiledVariableByOffset(int32_t offset, const uint8_t* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (BigLong(entries + i * kVariableEntrySize + kVariableOffset) == offset) return i;
    return -1;
}

uint32_t CompiledVariableAddress(const uint8_t* name, bool interprocess) {
    if (!CompiledCodeLoaded() || !name || name[0] == 0) return 0;
    Handle table = interprocess ? gCompiled.interprocessTable : gCompiled.processTable;
    const int32_t count = interprocess ? gCompiled.interprocessCount : gCompiled.processCount;
    const uint32_t base = interprocess ? gCompiled.headerCopy : ArenaReference(CurrentProcessBlock());
    if (!table || !base) return 0;
    // The name field holds a length byte and 31 characters, so a longer name is cut to match what
    // the table can store.
    uint8_t key[32];
    key[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(key + 1, name + 1, key[0]);
    const uint8_t* entries = Entries(table, count);
    const int32_t found = entries ? FindCompiledVariableByName(key, count, entries) : -1;
    if (found < 0) return 0;
    // Unsigned addition handles negative offsets by wrapping: base 1000 with offset -24 gives 976.
    return base + uint32_t(BigLong(entries + found * kVariableEntrySize + kVariableOffset));
}

bool CompiledVariableAt(uint32_t reference, const uint8_t** entry) {
    if (!CompiledCodeLoaded() || !reference) return false;
    struct Area {
        Handle table;
        int32_t count;
        uint32_t base;
    } areas[2] = {{gCompiled.interprocessTable, gCompiled.interprocessCount, gCompiled.headerCopy},
                  {gCompiled.processTable, gCompiled.processCount, ArenaReference(CurrentProcessBlock())}};
    for (const Area& area : areas) {
        uint32_t start = 0, size = 0;
        if (!area.table || !area.base || !ArenaBlockOf(area.base, &start, &size)) continue;
        // The reference must lie in the block that holds this base; otherwise the other area is
        // tried.
        if (reference < start || reference - start >= size) continue;
        const uint8_t* entries = Entries(area.table, area.count);
        // Only the exact start of a value matches; a reference into its middle finds nothing.
        const int32_t found = entries ? FindCompiledVariableByOffset(int32_t(reference - area.base), entries, area.count) : -1;
        if (found >= 0) {
            *entry = entries + found * kVariableEntrySize;
            return true;
        }
    }
    return false;
}

int16_t StartCompiledProcess() {
    // Without compiled code a process has no compiled variables to set up.
    if (!CompiledCodeLoaded()) return 0;
    Handle table = GetResource(kVariableTableType, 1, 0);
    if (!table) return -1;
    SetHeaderField(kProcessTableHandle, int32_t(table));
    const int32_t size = HeaderField(kProcessAreaSize), at = HeaderField(kProcessBlockOffset);
    const int32_t count = HeaderField(kProcessVariableCount);
    // The size is checked first so that the subtraction cannot go below zero. In an area of 100
    // bytes the block may start at 76 at the latest.
    if (size < kProcessBlockBytes || size > kLargestProcessArea || at < 0 || at > size - kProcessBlockBytes) return -1;
    const uint32_t area = ArenaAllocate(uint32_t(size));
    uint8_t* block = area ? ArenaSpan(area + uint32_t(at), kProcessBlockBytes) : nullptr;
    if (!block) return -1;
    // The process block is passed as the reserved range, so no variable can lie over its own
    // fields.
    if (!CompiledVariablesFit(table, block, count, block, kProcessBlockBytes)) {
        ArenaFree(area);
        return -1;
    }
    gCompiled.processTable = table;
    gCompiled.processCount = count;
    // The area's reference is kept in the block because the block may start inside the area;
    // EndCompiledProcess needs it to free the whole.
    std::memcpy(block + kBlockOwn, &area, 4);
    block[kBlockAbort] = 0;
    std::memcpy(block + kBlockStackLimit, &kStackLimit, 4);
    InitCompiledVariables(table, block, count, 0);
    CompiledProcessBlock = block;
    return 0;
}

void EndCompiledProcess() {
    uint8_t* block = CurrentProcessBlock();
    if (!block) return;
    uint32_t area, start = 0, size = 0;
    std::memcpy(&area, block + kBlockOwn, 4);
    if (CompiledCodeLoaded() && gCompiled.processTable)
        DisposeCompiledVariables(gCompiled.processTable, block, gCompiled.processCount);
    // The block's own word names the area that holds it, or nothing is freed.
    if (ArenaBlockOf(ArenaReference(block), &start, &size) && start == area) ArenaFree(area);
    CompiledProcessBlock = nullptr;
    // The arena goes once the image is unloaded and no block is left in it, so the last process to
    // end after an unload gives it back.
    if (!CompiledCodeLoaded() && ArenaLiveBlocks() == 0) DestroyArena();
}

} // namespace compiled
