// Beyond not crashing, the readers keep their word: a refused list leaves the
// list empty and owns no handle; an accepted one writes a form that reads
// back and writes again to the very same bytes (what is dropped or named
// anew, a breakpoint of a method gone or a table reference, changes the
// first form only); a reference of a method or database method writes back
// the bytes it consumed.
#include "engine/tools/debugger/tests/DebuggerStateFuzz.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/core/MethodTables.h"
#include "engine/core/DebuggerState.h"
#include "engine/tools/debugger/MethodRef.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// What the readers need of a structure: two tables and a method with code id
// 40 (so that kind-1 breakpoints of it resolve); made once.
bool gPrepared = false;
void Prepare() {
    if (!GetDebuggerState()) CreateDebuggerObject();
    if (gPrepared) return;
    gPrepared = true;
    SetTestTables({{"Invoices", {{"Number", 9, 0, 0}}}, {"Lines", {{"Item", 0, 0, 0}}}});
    Handle directory = TbxNewHandleClear(int32_t(sizeof(MethodTableEntry)));
    auto* entry = reinterpret_cast<MethodTableEntry*>(TbxDeref(directory));
    std::memcpy(entry->name, "\5Tally", 6);
    entry->resourceId = 40;
    gStructure.methodDirectory = directory;
    gStructure.methodCount = 1;
}

FuzzBytes Bytes(Handle h) {
    FuzzBytes bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

// The common checks of a stored list: read, count what was kept, write.
template <typename Read, typename Write, typename Count>
int CheckList(const uint8_t* data, size_t size, Read read, Write write, Count count) {
    Prepare();
    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    int32_t status = read(input.handle);
    DisposeFuzzInput(&input);
    if (status != 0) {
        FuzzCheck(count() == 0, "a refused list is empty");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused list owns no handle");
        return 0;
    }
    Handle made = 0;
    FuzzCheck(write(&made) == 0, "an accepted list writes");
    FuzzBytes first = Bytes(made);
    Handle again = TbxNewHandle(int32_t(first.size()));
    if (!again) return 1;
    std::memcpy(TbxDeref(again), first.data(), first.size());
    FuzzCheck(read(again) == 0, "a written list reads back");
    TbxDisposeHandle(again);
    FuzzCheck(write(&made) == 0, "a list read back writes");
    FuzzCheck(Bytes(made) == first, "a list read back writes the same bytes");
    return 1;
}

} // namespace

void EndDebuggerStateFuzz() {
    if (!gPrepared) return;
    gPrepared = false;
    if (gStructure.methodDirectory) TbxDisposeHandle(gStructure.methodDirectory);
    gStructure.methodDirectory = 0;
    SetTestTables({});
    gStructure.methodCount = 0;
    DestroyDebuggerObject();
}

int FuzzBreakpointList(const uint8_t* data, size_t size) {
    Prepare();
    DebuggerState& state = *GetDebuggerState();
    int result = CheckList(
        data, size, [&](Handle h) { return state.ReadBreakpoints(h); },
        [&](Handle* out) { return state.WriteBreakpoints(out); }, [&] { return state.breakpoints.GetCount(); });
    state.ReadBreakpoints(0);
    return result;
}

int FuzzCatchList(const uint8_t* data, size_t size) {
    Prepare();
    DebuggerState& state = *GetDebuggerState();
    int result = CheckList(
        data, size, [&](Handle h) { return state.ReadCatches(h); },
        [&](Handle* out) { return state.WriteCatches(out); }, [&] { return state.catches.GetCount(); });
    state.ReadCatches(0);
    return result;
}

int FuzzMethodReference(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Prepare();
    const uint8_t swap = data[0] & 1;
    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data + 1, size - 1);
    if (!input.handle) return 0;
    MethodRef* read = nullptr;
    int32_t status = 0, consumed = 0;
    Handle copy = input.handle;
    if (TbxHandToHand(&copy) != noErr) {
        DisposeFuzzInput(&input);
        return 0;
    }
    DisposeFuzzInput(&input);
    {
        // The stream adopts the copy and gives it back.
        BufferByteStream stream;
        stream.AttachBuffer(copy);
        stream.swap = swap;
        status = ReadMethodRef(stream, &read);
        consumed = stream.position;
        Handle back = 0;
        stream.TakeBuffer(&back);
        TbxDisposeHandle(back);
    }
    if (status != 0) {
        FuzzCheck(read == nullptr, "a refused reference makes nothing");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused reference owns no handle");
        return 0;
    }
    std::unique_ptr<MethodRef> kept(read);
    if (!kept) {
        FuzzCheck(consumed == 2, "a kind without a class reads its kind alone");
        return 1;
    }
    BufferByteStream out;
    out.swap = swap;
    FuzzCheck(WriteMethodRef(out, kept.get()) == 0, "a reference writes");
    Handle written = 0;
    out.TakeBuffer(&written);
    FuzzBytes bytes = Bytes(written);
    // Kinds 2 to 4 and 7 store their table by reference, which reads back
    // as the table it names; the rest comes back byte for byte.
    if (kept->kind == 1 || kept->kind == 5)
        FuzzCheck(bytes == FuzzBytes(data + 1, data + 1 + consumed), "a reference writes back what it read");
    else
        FuzzCheck(int32_t(bytes.size()) <= consumed + 16, "a reference writes a form of its size");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GetFoundationGlobals().objectHeap = new ObjectHeap;
    GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    InitSystemEnvironment();
    // What the targets made once goes before the leak check at the end.
    std::atexit([] {
        EndDebuggerStateFuzz();
        ResetSortedCommandList();
        ResetFoundationGlobals();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    switch (data[0] % 3) {
    case 0: return FuzzBreakpointList(data + 1, size - 1);
    case 1: return FuzzCatchList(data + 1, size - 1);
    default: return FuzzMethodReference(data + 1, size - 1);
    }
}
#endif
