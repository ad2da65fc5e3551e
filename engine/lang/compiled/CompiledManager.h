// The compiled-code manager's own state and operations, shared by its files
// and the runtime entries (the engine uses engine/lang/CompiledCode.h).
//
// The loaded forms, all inside the arena (CompiledArena.h):
// - The image block: the bytes of 'MX86' -3 from its start, the 64-byte
//   header copy at the offset header field 36 gives, the entry table right
//   after the header copy, and 12 bytes before the header copy a slot whose
//   first 8 bytes hold the real-comparison tolerance (a double).
// - The entry table: 8-byte entries {code address, busy count (short),
//   loaded flag (short)}; entries 0-45 the runtime entries, 46 a second copy
//   of entry 0, then one entry per method segment (the stub's address until
//   the segment is loaded). The runtime entries' and the stub's code
//   addresses are references into a small block of their own: they are
//   never jumped to, only told apart.
// - A method segment: a copy of its 'MX86' resource, relocated for the
//   copy's reference; the resource's own handle holds the same bytes while
//   the segment is loaded, so that purging gives both back unchanged.
// - A process block: header field 16 bytes, the CompiledProcessBlock at
//   header field 20 within it, the process variables around it.
#pragma once

#include "engine/lang/CompiledCode.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace compiled {

// Fields read from compiled code's memory, in host order, at any alignment.
inline int32_t LongAt(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int16_t ShortAt(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline Handle HandleAt(const uint8_t* p) {
    Handle h;
    std::memcpy(&h, p, 4);
    return h;
}
inline void PutLongAt(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Header fields ('MX86' 0, longs in host order).
enum : int {
    kFixedEntries = 0,
    kMethodCount = 4,
    kKeptSegments = 8,
    kProcessVariableCount = 12,
    kProcessAreaSize = 16,
    kProcessBlockOffset = 20,
    kProcessTableHandle = 24,
    kInterprocessVariableCount = 28,
    kCodeSize = 32,
    kHeaderCopyOffset = 36,
    kInterprocessTableHandle = 40,
    kEntryTableAddress = 44,
    kEntryFlagsAddress = 48,
    kLoadArgument = 52,
    kHeaderFlags = 56,
};
constexpr int kHeaderSize = 64;
constexpr int32_t kFixedEntryCount = 47;
constexpr int kEntrySize = 8;
constexpr uint32_t kRangeCheckingBit = 0x80000000u;
// The tolerance slot lies this far before the header copy.
constexpr int kToleranceSlot = 12;
// The segment trailer's states.
constexpr uint16_t kNotRelocated = 0xFDFE;
constexpr uint16_t kRelocated = 0xFEFD;

// The CompiledProcessBlock's fields.
enum : int {
    kBlockOwn = 0,
    kBlockMethodName = 4,
    kBlockPosition = 8,
    kBlockStackLimit = 12,
    kBlockSavedReturn = 16,
    kBlockAbort = 20,
    kProcessBlockBytes = 24,
};
constexpr int32_t kStackLimit = 10240;
constexpr int32_t kReportingStackLimit = 4096;

// A 'VART' entry (numbers most significant byte first).
enum : int {
    kVariableName = 0,
    kVariableOffset = 32,
    kVariableType = 36,
    kVariableOwned = 37,
    kVariableSize = 38,
    kVariableEntrySize = 40,
};

// A loaded method segment: the resource it mirrors, its copy in the arena,
// whether the loader patched it (a resource stored already relocated is
// left as it is, and so is given back as it is), and how many entries use it.
struct LoadedSegment {
    uint32_t copy = 0;
    uint32_t size = 0;
    bool patched = false;
    int users = 0;
};

struct CompiledState {
    // 'MX86' 0, locked while the image is loaded.
    Handle header = 0;
    uint32_t image = 0;
    uint32_t imageSize = 0;
    uint32_t headerCopy = 0;
    int32_t methodCount = 0;
    // The runtime entries' code addresses (kFixedEntryCount slots: entries
    // 0-45 and the stub).
    uint32_t entryCode = 0;
    Handle interprocessTable = 0;
    int32_t interprocessCount = 0;
    // 'VART' 1 and its count, from the first process start on.
    Handle processTable = 0;
    int32_t processCount = 0;
    // 'CRCM' 0, detached from its file; kept across loads.
    Handle segmentMap = 0;
    std::map<Handle, LoadedSegment> segments;
    // What only native code could do, counted for the tests: the running
    // compiled method ended at an abort, or returned at once (entry 39).
    int aborts = 0;
    int earlyReturns = 0;
};
extern CompiledState gCompiled;
// Tests: unloads everything, forgets the segment map, clears the words.
void ResetCompiledCode();

bool CompiledCodeLoaded();
// The header copy (null when nothing is loaded) and its fields.
uint8_t* HeaderCopy();
int32_t HeaderField(int offset);
void SetHeaderField(int offset, int32_t value);
bool RangeChecking();
// The entry table's entry (8 bytes); null outside the table.
uint8_t* EntryAt(int32_t index);
uint32_t EntryCodeAddress(const uint8_t* entry);
void SetEntryCodeAddress(uint8_t* entry, uint32_t address);
int16_t EntryBusyCount(const uint8_t* entry);
void SetEntryBusyCount(uint8_t* entry, int16_t count);
// The code address the loader gives runtime entry n (0-45), the stub's.
uint32_t RuntimeEntryAddress(int n);
uint32_t StubAddress();
// The runtime entry a code address stands for; -1 for any other address.
int RuntimeEntryOfAddress(uint32_t address);

// Selector 1; 0 or -1.
int16_t LoadCompiledCode(int32_t argument);
// Selector 2.
void UnloadCompiledImage();
// The segment's handle after loading and relocating it; 0 when the
// resource is missing or does not hold together (the stub stays).
Handle RelocateCompiledCode(int32_t entryIndex);
// The segment number of a method (1-based); 0 when it has none.
int32_t SegmentOfMethod(int32_t method);
// Selector 6.
void PurgeCompiledSegments(uint32_t argument);
// Where a segment's bytes are: the relocation table's start (the code and
// descriptor end there) and the trailer's count and state, when it has one.
struct SegmentLayout {
    int32_t codeEnd = 0;
    int32_t relocations = 0;
    uint16_t state = 0;
    bool trailer = false;
};
// False when the trailer's table does not fit the bytes.
bool ReadSegmentLayout(const uint8_t* bytes, int32_t size, SegmentLayout* layout);
// The parameter descriptor's offset in the bytes: -1 when it does not fit.
int32_t FindParameterDescriptor(const uint8_t* bytes, int32_t size, int16_t* count);

// Selectors 11 and 12; 0 or -1.
int16_t StartCompiledProcess();
void EndCompiledProcess();
// A variable table's entries laid out over an area (base: the header copy
// or the process block); false when the count does not fit the table, or an
// entry (with its owner word) leaves the area's block or touches the
// reserved bytes [reserved, reserved + reservedSize) of that block.
bool CompiledVariablesFit(Handle table, const uint8_t* base, int32_t count, const uint8_t* reserved,
                          uint32_t reservedSize);
void InitCompiledVariables(Handle table, uint8_t* base, int32_t count, uint8_t shared);
void DisposeCompiledVariables(Handle table, uint8_t* base, int32_t count);
// The index of the entry named so (names compared byte by byte, as the
// table is sorted); negative when none.
int32_t FindCompiledVariableByName(const uint8_t* name, int32_t count, const uint8_t* entries);
// The index of the entry whose value lies at that offset; -1 when none.
int32_t FindCompiledVariableByOffset(int32_t offset, const uint8_t* entries, int32_t count);
// The bytes a variable of the type (and size word) takes from its address.
uint32_t CompiledValueExtent(uint8_t type, int16_t size);
// Selectors 4 and 13: the variable's arena reference, 0 none.
uint32_t CompiledVariableAddress(const uint8_t* name, bool interprocess);
// Selectors 14 and 18: the entry of the variable at a reference, with its
// table (false when none).
bool CompiledVariableAt(uint32_t reference, const uint8_t** entry);

// Selector 8: converts the parameters and would call the method; false when
// a parameter does not convert (message 8 shown, nothing run).
bool RunCompiledMethodWithParameters(int16_t method, int32_t segment, int16_t count, uint8_t* slots);
// Converts one value slot for a declared type word; false on a mismatch.
// The address the method would receive goes to *converted; a temporary
// block made for it (an arena reference) is appended to temporaries.
bool ConvertCompiledArgument(uint8_t* slot, uint16_t declared, uint8_t** converted,
                             std::vector<uint32_t>* temporaries);
// The compiled-code message dialog with the current method's name and
// position.
void ShowCompiledCodeMessage(int16_t code);
// The current process block (null none).
uint8_t* CurrentProcessBlock();

// What the runtime entries do where native code would unwind the running
// compiled method: counted; nothing is jumped to.
void AbortCompiledMethod();

} // namespace compiled
