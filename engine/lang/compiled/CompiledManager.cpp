// The manager's one entry and its engine-wide words, the process-carried
// words, and what the face offers around them.
#include "engine/lang/compiled/CompiledManager.h"

#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/lang/compiled/CompiledArena.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

int16_t CompiledArgumentWord = 0;
int16_t CompiledSelectorWord = 0;
CompiledFrameWords CompiledFrame = {};
void* CompiledProcessBlock = nullptr;
void* CompiledCallbackPointer = nullptr;
int16_t CompiledModeWord = 0;

namespace compiled {

CompiledState gCompiled;

namespace {

// The one record shared by callers and the manager: selector and operands go in, answers come back
// in the same words, so a nested call overwrites them.
CompiledCallWords gCall{};

constexpr uint32_t kVersion = 30;
constexpr int kMethodNameLimit = 127;

// The running method's name from the process block into a buffer of 256
// bytes, bit 7 of its length dropped; empty when none is set.
void CurrentMethodName(uint8_t* out) {
    out[0] = 0;
    uint8_t* block = CurrentProcessBlock();
    if (!block) return;
    uint32_t ref;
    std::memcpy(&ref, block + kBlockMethodName, 4);
    // The length byte is checked on its own first, because only it tells how many bytes the second
    // check must cover. A length byte of 0x85 means a name of 5 characters.
    const uint8_t* length = ArenaSpan(ref, 1);
    if (!length) return;
    uint8_t n = uint8_t(std::min<int>(length[0] & 0x7F, kMethodNameLimit));
    if (const uint8_t* name = ArenaSpan(ref, 1u + n)) {
        out[0] = n;
        std::memcpy(out + 1, name + 1, n);
    }
}

int32_t CurrentMethodPosition() {
    uint8_t* block = CurrentProcessBlock();
    int32_t position = 0;
    if (block) std::memcpy(&position, block + kBlockPosition, 4);
    return position;
}

// The name of the variable at a reference, into a buffer of 256 bytes.
void VariableNameAt(uint32_t reference, uint8_t* out) {
    const uint8_t* entry = nullptr;
    if (!out) return;
    out[0] = 0;
    if (!CompiledVariableAt(reference, &entry)) return;
    // A stored length above 31 is cut, so at most 32 bytes are written to out.
    uint8_t n = std::min<uint8_t>(entry[kVariableName], 31);
    out[0] = n;
    std::memcpy(out + 1, entry + kVariableName + 1, n);
}

// The method's entry as the stub would take it on the call: the segment
// loaded and relocated when it is not yet. The call itself needs native
// code and is not made.
void PrepareMethodEntry(int32_t segment) {
    // Segments count from 1 and follow the fixed entries, so with 47 of those segment 1 is entry
    // 47. An entry that no longer holds the stub's address is already loaded and is left alone.
    uint8_t* entry = EntryAt(kFixedEntryCount + segment - 1);
    if (entry && EntryCodeAddress(entry) == StubAddress()) RelocateCompiledCode(kFixedEntryCount + segment - 1);
}

} // namespace

// A nonzero headerCopy is the mark of a loaded image; dropping the image clears it.
bool CompiledCodeLoaded() { return gCompiled.headerCopy != 0; }

uint8_t* HeaderCopy() { return gCompiled.headerCopy ? ArenaSpan(gCompiled.headerCopy, kHeaderSize) : nullptr; }

// Answers 0 when no image is loaded. The bytes are copied because the header copy's place comes
// from loaded data and need not be aligned.
int32_t HeaderField(int offset) {
    int32_t value = 0;
    if (uint8_t* header = HeaderCopy()) std::memcpy(&value, header + offset, 4);
    return value;
}

void SetHeaderField(int offset, int32_t value) {
    if (uint8_t* header = HeaderCopy()) std::memcpy(header + offset, &value, 4);
}

bool RangeChecking() { return (uint32_t(HeaderField(kHeaderFlags)) & kRangeCheckingBit) != 0; }

// The table directly follows the header copy. Pointers from here should be taken again after
// anything that may unload the image.
uint8_t* EntryAt(int32_t index) {
    if (!CompiledCodeLoaded() || index < 0 || index >= kFixedEntryCount + gCompiled.methodCount) return nullptr;
    return ArenaSpan(gCompiled.headerCopy + kHeaderSize + uint32_t(index) * kEntrySize, kEntrySize);
}

// An entry starts with its 4-byte code address, followed by the 2-byte busy count.
uint32_t EntryCodeAddress(const uint8_t* entry) {
    uint32_t address;
    std::memcpy(&address, entry, 4);
    return address;
}
void SetEntryCodeAddress(uint8_t* entry, uint32_t address) { std::memcpy(entry, &address, 4); }
int16_t EntryBusyCount(const uint8_t* entry) {
    int16_t count;
    std::memcpy(&count, entry + 4, 2);
    return count;
}
void SetEntryBusyCount(uint8_t* entry, int16_t count) { std::memcpy(entry + 4, &count, 2); }

// Each runtime entry is a 4-byte slot of the entryCode block, and its address serves as its
// identity. Without that block the answer is 0.
uint32_t RuntimeEntryAddress(int n) { return gCompiled.entryCode ? gCompiled.entryCode + uint32_t(n) * 4 : 0; }
// The last slot, at offset 184 of the block with 47 entries. A method entry holding this address
// has no segment loaded.
uint32_t StubAddress() { return RuntimeEntryAddress(kFixedEntryCount - 1); }

// The reverse of RuntimeEntryAddress: offset 8 gives 2, offset 6 gives -1. The stub's own slot
// also gives -1, as the bound stops one short of it.
int RuntimeEntryOfAddress(uint32_t address) {
    if (!gCompiled.entryCode || address < gCompiled.entryCode) return -1;
    uint32_t offset = address - gCompiled.entryCode;
    return offset % 4 == 0 && offset / 4 < uint32_t(kFixedEntryCount - 1) ? int(offset / 4) : -1;
}

// The block is returned only when kProcessBlockBytes remain from its address, so callers can read
// its fields by offset without further checks.
uint8_t* CurrentProcessBlock() {
    if (!CompiledProcessBlock) return nullptr;
    return ArenaRoomFrom(CompiledProcessBlock) >= kProcessBlockBytes ? static_cast<uint8_t*>(CompiledProcessBlock)
                                                                      : nullptr;
}

// Only counts the abort; control returns to the caller.
void AbortCompiledMethod() { ++gCompiled.aborts; }

void ShowCompiledCodeMessage(int16_t code) {
    uint8_t* block = CurrentProcessBlock();
    uint32_t ref = 0;
    if (block) std::memcpy(&ref, block + kBlockMethodName, 4);
    // Without a process block ref stays 0, which is never in a block, so the message is shown
    // without a name or position.
    uint8_t* length = ArenaSpan(ref, 1);
    uint8_t* name = length ? ArenaSpan(ref, 1u + (length[0] & 0x7F)) : nullptr;
    if (!name) {
        ShowCompilerMessage(code, nullptr, 0);
        return;
    }
    // The compiled code marks the name with bit 7 of its length; the dialog
    // shows it without, and the mark is back afterwards.
    const uint8_t kept = name[0];
    name[0] = uint8_t(kept & 0x7F);
    ShowCompilerMessage(code, name, CurrentMethodPosition());
    // The reference is resolved again after the dialog, so the mark is written back only if the
    // block is still live.
    if (uint8_t* again = ArenaSpan(ref, 1)) again[0] = kept;
}

// The process and the image go first, while the arena and gCompiled still describe what they must
// free; only then is the state wiped.
void ResetCompiledCode() {
    EndCompiledProcess();
    UnloadCompiledImage();
    // Unloading disposes of the map only when an image was loaded, so one left without an image is
    // freed here.
    if (gCompiled.segmentMap) TbxDisposeHandle(gCompiled.segmentMap);
    gCompiled = CompiledState{};
    CompiledCodeStandIn = nullptr;
    // Dropping the image removes the arena only when no block is left; here it goes whatever is
    // still in it.
    DestroyArena();
    gCall = CompiledCallWords{};
    CompiledProcessBlock = nullptr;
    CompiledCallbackPointer = nullptr;
    CompiledModeWord = 0;
}

} // namespace compiled

using namespace compiled;

CompiledCallWords& CompiledCall() { return gCall; }

// While set, it replaces the whole manager: no selector is dispatched, and gCall is left for it to
// read and fill.
void (*CompiledCodeStandIn)() = nullptr;

void SetCompiledCodeStandIn(void (*standIn)()) { CompiledCodeStandIn = standIn; }

// Dispatches on the selector in gCall and leaves the answer in its words. The code is cleared on
// each call, while result, argument and value change only where a case sets them. The parameter
// matters to loading alone; a purge reads its argument from gCall.
void CompiledCodeManager(int32_t argument) {
    if (CompiledCodeStandIn) {
        CompiledCodeStandIn();
        return;
    }
    CompiledCallWords& w = gCall;
    w.code = 0;
    switch (w.selector) {
    case kCompiledLoad: w.code = LoadCompiledCode(argument); break;
    case kCompiledUnload: UnloadCompiledImage(); break;
    case kCompiledRunMethod:
        // Method 0, or a method that no segment carries, does nothing.
        if (int32_t segment = w.method ? SegmentOfMethod(w.method) : 0) PrepareMethodEntry(segment);
        break;
    case kCompiledProcessVariable: w.result = CompiledVariableAddress(w.name, false); break;
    case kCompiledPurge: PurgeCompiledSegments(uint32_t(w.argument)); break;
    case kCompiledNameHash: {
        uint32_t v = 0;
        // Each step adds a character and multiplies by 4, wrapping at 32 bits: "AB" gives 65 * 4 =
        // 260, then (260 + 66) * 4 = 1304. A null name gives 0.
        for (int i = 1; w.name && i <= w.name[0]; ++i) v = (v + w.name[i]) * 4;
        w.result = v;
        break;
    }
    case kCompiledRunWithParameters: {
        int32_t segment = SegmentOfMethod(w.method);
        // The entry is prepared only after the parameters were accepted.
        if (segment && RunCompiledMethodWithParameters(w.method, segment, w.parameterCount, w.parameters))
            PrepareMethodEntry(segment);
        break;
    }
    case kCompiledStopMethod:
        // Only sets a flag in the process block; nothing is interrupted here.
        if (uint8_t* block = CurrentProcessBlock()) block[kBlockAbort] = 1;
        break;
    case kCompiledCurrentMethod: {
        uint8_t name[256] = {0};
        w.result = 0;
        // Without range checking the answer is an empty name and position 0, even while a method
        // runs.
        if (RangeChecking()) {
            CurrentMethodName(name);
            if (name[0]) w.result = uint32_t(CurrentMethodPosition());
        }
        // Copies the length byte too, so an empty name still clears the caller's buffer, which
        // needs room for up to 128 bytes.
        if (w.name) std::memcpy(w.name, name, size_t(name[0]) + 1);
        break;
    }
    case kCompiledProcessStart: w.code = StartCompiledProcess(); break;
    case kCompiledProcessEnd: EndCompiledProcess(); break;
    case kCompiledInterprocessVariable: w.result = CompiledVariableAddress(w.name, true); break;
    case kCompiledVariableSize: {
        const uint8_t* entry = nullptr;
        w.argument = -1;
        // Here result is the input. The size is stored high byte first, so bytes 1 and 4 give 260;
        // -1 stays when the reference names no variable.
        if (CompiledVariableAt(w.result, &entry)) w.argument = int16_t((entry[kVariableSize] << 8) | entry[kVariableSize + 1]);
        break;
    }
    case kCompiledFormula:
        // A compiled formula is native code: nothing runs, so it leaves no value.
        w.value = nullptr;
        break;
    case kCompiledVersion: w.result = kVersion | (RangeChecking() ? kRangeCheckingBit : 0); break;
    case kCompiledTolerance:
        // Refreshes the copy that loading placed just before the header copy, which would
        // otherwise keep the old value after ComparisonTolerance changes.
        if (CompiledCodeLoaded())
            if (uint8_t* slot = ArenaSpan(gCompiled.headerCopy - kToleranceSlot, 8))
                std::memcpy(slot, &ComparisonTolerance, 8);
        break;
    case kCompiledVariableName: VariableNameAt(w.result, w.name); break;
    default: break;
    }
}

uint8_t* InterprocessVariableBase() { return HeaderCopy(); }

uint8_t* ProcessVariableBase() { return CurrentProcessBlock(); }

uint8_t* CompiledStorageAt(uint32_t reference, uint32_t size) { return ArenaSpan(reference, size); }

uint32_t CompiledReferenceOf(const void* storage) { return ArenaReference(storage); }

int32_t CompiledStorageRoom(const void* storage) { return ArenaRoomFrom(storage); }

// Turns a designator (the byte 5, a kind below 10, a 4-byte number) into an arena reference, or 0
// when it is none. The sum is not checked against a block; CompiledStorageAt does that.
uint32_t CompiledReferenceAddress(const uint8_t* designator) {
    if (designator[0] != 5 || designator[1] >= 10) return 0;
    uint32_t number;
    std::memcpy(&number, designator + 2, 4);
    switch (designator[1]) {
    // Kind 1 counts from the header copy and kind 7 from the current process block, so both give 0
    // when their base is absent. Other kinds already hold the full reference.
    case 1: return gCompiled.headerCopy ? gCompiled.headerCopy + number : 0;
    case 7: {
        uint32_t block = CompiledProcessBlock ? ArenaReference(CompiledProcessBlock) : 0;
        return block ? block + number : 0;
    }
    default: return number;
    }
}

CompiledFrameWords GetProcessLocalFrame(int16_t process) {
    // The running process has its frame in the global words; for another process the copy in its
    // entry is read, and an unknown process gives zeros.
    if (process == CurrentProcessNumber && gScheduler.insideProcess && !gScheduler.mainCallRunning)
        return CompiledFrame;
    ProcessEntry* entry = ProcessEntryAt(process);
    return entry ? entry->globals.compiledFrame : CompiledFrameWords{};
}

// Replaces the variable name in a pointer's record with the reference found for it, so later uses
// need no lookup by name. The record itself changes, so everything sharing the handle sees it.
void ResolveCompiledPointer(TypedValue* value) {
    if (!CompiledModeWord || value->type != kPointerValue) return;
    Handle record;
    std::memcpy(&record, value->payload, 4);
    if (!record || TbxGetHandleSize(record) < int32_t(sizeof(PointerRecord))) return;
    PointerRecord pointer;
    std::memcpy(&pointer, TbxDeref(record), sizeof pointer);
    const uint8_t* name = pointer.variable.name;
    // A name starting with 5 and a byte below 10 is already a designator and must not be looked up
    // as text.
    if (pointer.kind == 0 || name[0] == 0 || (name[0] == 5 && name[1] < 10)) return;
    uint8_t upper[32];
    // Works on a copy, so a failed lookup leaves the record's name as it was.
    std::memcpy(upper, name, 32);
    if (upper[0] > 31) upper[0] = 31;
    NormalizeTextForCompare(upper + 1, upper[0]);
    CompiledCallWords& w = gCall;
    // Scope 2 looks among the interprocess variables, any other scope among those of the process.
    // The shared call words are overwritten.
    w.selector = pointer.scope == 2 ? kCompiledInterprocessVariable : kCompiledProcessVariable;
    w.name = upper;
    w.result = 0;
    CompiledCodeManager();
    if (w.result == 0) return;
    std::memset(pointer.variable.name, 0, sizeof pointer.variable.name);
    pointer.variable.name[0] = 5;
    // Kind 3 makes CompiledReferenceAddress return the stored number unchanged.
    pointer.variable.name[1] = 3;
    std::memcpy(pointer.variable.name + 2, &w.result, 4);
    std::memcpy(TbxDeref(record), &pointer, sizeof pointer);
}

void UnloadCompiledCode() {
    if (!CompiledCodeLoaded()) return;
    // The loaded code's own last call (with the engine's callback table) is
    // native code and is not made; its data goes.
    gCall.selector = kCompiledUnload;
    CompiledCodeManager();
    CompiledCallbackPointer = nullptr;
    CompiledModeWord = 0;
}

void FreeCompiledNameTable() {
    if (gCompiled.segmentMap) TbxDisposeHandle(gCompiled.segmentMap);
    // Cleared so that the handle is not disposed of twice. Without a map, SegmentOfMethod takes
    // the method number itself as the segment.
    gCompiled.segmentMap = 0;
}
