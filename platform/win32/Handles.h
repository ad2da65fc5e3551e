// The kernel object table behind HANDLE values.
//
// Every open file, directory search, file mapping and mutex is an object in
// one table; its HANDLE is the entry's number times 4 (so it is never null,
// never INVALID_HANDLE_VALUE and never an address). A closed entry's number is
// reused only after every other free entry, which keeps a stale handle from
// naming a new object for as long as possible. The table is process state: a
// child made by fork inherits it together with the descriptors and mappings
// its objects hold.
#pragma once

#include "platform/win32/Types.h"

namespace win32 {

enum class KernelObjectKind { File, Find, Mapping, Mutex, EventSource };

// One open object. Closing the handle destroys it, and the destructor releases
// what it holds (descriptor, directory listing, mapping name ...).
struct KernelObject {
    explicit KernelObject(KernelObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    KernelObjectKind kind;
};

// Enters an object (the table owns it from now on) and answers its handle;
// null when the table is full (the object is then destroyed and the error is
// ERROR_TOO_MANY_OPEN_FILES).
HANDLE NewKernelHandle(KernelObject* object);
// The object of a handle when it is open and of the kind; null otherwise (the
// error is then ERROR_INVALID_HANDLE).
KernelObject* LookupKernelHandle(HANDLE handle, KernelObjectKind kind);
// Open handles (tests check that nothing leaks).
int CountKernelHandles();
// Tests: closes every open handle.
void ResetKernelHandles();

} // namespace win32
