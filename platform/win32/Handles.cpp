/*
 * Maps HANDLE values to owned kernel objects and keeps the last error code. NewKernelHandle stores
 * an object and answers its handle, LookupKernelHandle turns the handle back into the object, and
 * CloseHandle destroys the object and queues its entry for reuse. The table is shared by the whole
 * process, while the error code belongs to the calling thread. Success leaves that code unchanged,
 * so it is worth reading only after a failure.
 */
#include "platform/win32/Handles.h"

#include <cerrno>
#include <deque>
#include <vector>

namespace win32 {

namespace {

constexpr size_t kMaxHandles = 65536;

// Open objects by entry number (entry 0 is never used) and the free entries,
// oldest freed first.
struct HandleTableState {
    // The null placeholder takes entry 0, so the first object gets entry 1 and the handle value 4.
    std::vector<KernelObject*> objects{nullptr};
    std::deque<size_t> freeEntries;
    int open = 0;
};

// Never destroyed: objects that static owners close during exit (an event
// source, a library) still find the table.
HandleTableState& Table() {
    static HandleTableState& state = *new HandleTableState;
    return state;
}

thread_local DWORD gLastError = 0;

size_t EntryOf(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // 0 doubles as the answer for a malformed handle: 12 gives entry 3, while 13 gives 0, which
    // callers reject.
    if (value == 0 || value % 4 != 0) return 0;
    return value / 4;
}

} // namespace

DWORD GetLastError() {
    return gLastError;
}
void SetLastError(DWORD error) {
    gLastError = error;
}

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return ERROR_HANDLE_DISK_FULL;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOTSUP:
        return ERROR_INVALID_NAME;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_INVALID_FUNCTION;
    }
}

HANDLE NewKernelHandle(KernelObject* object) {
    HandleTableState& t = Table();
    size_t entry;
    if (!t.freeEntries.empty()) {
        entry = t.freeEntries.front();
        t.freeEntries.pop_front();
        t.objects[entry] = object;
    } else if (t.objects.size() < kMaxHandles) {
        entry = t.objects.size();
        t.objects.push_back(object);
    } else {
        // Ownership passes even on failure, so the caller must not use or delete the object after
        // a null answer.
        delete object;
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    ++t.open;
    return reinterpret_cast<HANDLE>(uintptr_t(entry) * 4);
}

KernelObject* LookupKernelHandle(HANDLE handle, KernelObjectKind kind) {
    HandleTableState& t = Table();
    size_t entry = EntryOf(handle);
    // The kind must match too, so a caller can cast the result to the type it asked for.
    if (entry == 0 || entry >= t.objects.size() || !t.objects[entry] ||
        t.objects[entry]->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return t.objects[entry];
}

BOOL CloseHandle(HANDLE handle) {
    HandleTableState& t = Table();
    size_t entry = EntryOf(handle);
    if (entry == 0 || entry >= t.objects.size() || !t.objects[entry]) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    delete t.objects[entry];
    t.objects[entry] = nullptr;
    // Freed entries join the back and are taken from the front: after closing 4 and then 8, the
    // next new handle is 4.
    t.freeEntries.push_back(entry);
    --t.open;
    return 1;
}

int CountKernelHandles() {
    return Table().open;
}

} // namespace win32
