#include "framework/foundation/RootObject.h"

#include "framework/foundation/FoundationGlobals.h"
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
    if (ObjectHeap* heap = GetFoundationGlobals().objectHeap) {
        for (int attempt = 0; attempt < kAllocationAttempts; ++attempt)
            if (void* block = heap->Allocate(size, 0)) return block;
    }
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
