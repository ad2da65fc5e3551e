// Temporary bodies for services of the foundation that are not built yet. Each
// does the least its callers need and goes when the service is built.
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/RootObject.h"

// Placeholder until shared memory segments exist: no segment can be opened yet.
Handle HandleManager::NewHandleFromSegment(const StringObject&) {
    lastError_ = kSegmentNotRead;
    return 0;
}

// Placeholder until HandleStream exists: answers "cannot be streamed".
int32_t RootObject::ReadFromHandle(Handle, int32_t) {
    return kNotStreamable;
}

// Placeholder until HandleStream exists: answers "cannot be streamed".
int32_t RootObject::WriteToHandle(Handle*, int32_t) {
    return kNotStreamable;
}

// Placeholder until MemoryStream exists: answers "cannot be streamed".
int32_t RootObject::ReadFromBuffer(const void*, int32_t, int32_t) {
    return kNotStreamable;
}
