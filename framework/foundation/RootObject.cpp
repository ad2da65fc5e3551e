#include "framework/foundation/RootObject.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ObjectHeap.h"

#include <cstdio>
#include <cstdlib>

namespace {

// How often AllocateObject asks the heap before it gives up.
constexpr int kAllocationAttempts = 3;

[[noreturn]] void StopForLackOfMemory(size_t size) {
    std::fprintf(stderr,
                 "Out of memory: the object heap cannot provide %zu bytes and the system has "
                 "no more to give. The program stops.\n",
                 size);
    std::fflush(stderr);
    std::exit(EXIT_FAILURE);
}

} // namespace

void* AllocateObject(size_t size) {
    // Framework start-up makes the heap first; code that runs before it (the
    // program's own start-up, tools) gets one made on first use.
    ObjectHeap*& heap = GetFoundationGlobals().objectHeap;
    if (!heap) heap = new ObjectHeap;
    for (int attempt = 0; attempt < kAllocationAttempts; ++attempt)
        if (void* block = heap->Allocate(size, 0)) return block;
    StopForLackOfMemory(size);
}

void FreeObject(void* block) {
    // After shutdown the heap and every block in it are gone already.
    ObjectHeap* heap = GetFoundationGlobals().objectHeap;
    if (block && heap) heap->Free(block);
}

int32_t RootObject::ReadFromStream(Stream*, int32_t) {
    return kNotStreamable;
}

int32_t RootObject::WriteToStream(Stream*, int32_t) {
    return kNotStreamable;
}

int32_t RootObject::QueryInfo(int32_t, int32_t* result) {
    *result = 0;
    return 1;
}

namespace {

// The first non-zero code of the open, the transfer and the close.
int32_t FirstFailure(int32_t open, int32_t transfer, int32_t close) {
    return open != 0 ? open : transfer != 0 ? transfer : close;
}

} // namespace

int32_t RootObject::ReadFromHandle(Handle handle, int32_t parameter) {
    Handle variable = handle;
    HandleStream* stream = new HandleStream(&variable);
    int32_t open = stream->OpenForReading(), read = 0, close = 0;
    if (open == 0) {
        read = ReadFromStream(stream, parameter);
        close = stream->Close();
    }
    delete stream;
    // The stream made a handle in place of a null one: it was only borrowed.
    if (variable != handle) GetHandleManager()->DisposeHandle(variable);
    return FirstFailure(open, read, close);
}

int32_t RootObject::WriteToHandle(Handle* handleRef, int32_t parameter) {
    // The handle ends exactly as long as what is written: an older, longer
    // content must not leave its tail behind for the next reader.
    if (*handleRef && !GetHandleManager()->IsHandleLocked(*handleRef))
        GetHandleManager()->SetHandleSize(*handleRef, 0);
    HandleStream* stream = new HandleStream(handleRef);
    int32_t open = stream->OpenForWriting(), written = 0, close = 0;
    if (open == 0) {
        written = WriteToStream(stream, parameter);
        close = stream->CloseAfterWriting(true);
    }
    delete stream;
    return FirstFailure(open, written, close);
}

int32_t RootObject::ReadFromBuffer(const void* address, int32_t length, int32_t parameter) {
    MemoryStream* stream = new MemoryStream(address, length);
    int32_t open = stream->OpenForReading(), read = 0, close = 0;
    if (open == 0) {
        read = ReadFromStream(stream, parameter);
        close = stream->Close();
    }
    delete stream;
    return FirstFailure(open, read, close);
}
