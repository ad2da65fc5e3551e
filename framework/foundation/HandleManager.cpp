/*
 * Carries out handle and pointer operations with toolbox memory calls, and builds the base class's
 * convenience operations on its virtual ones. NewEmptyHandle, CopyHandle, ReleaseHandle and
 * NewHandleFromSegment go through those virtuals, so another manager can inherit them unchanged. A
 * handle keeps its token while its block moves, so block addresses are fetched after a call that
 * may allocate or resize, not before.
 */
#include "framework/foundation/HandleManager.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/SharedMemorySegment.h"
#include "platform/toolbox/Memory.h"

Handle HandleManager::NewEmptyHandle() {
    return NewHandle(0, 0);
}

Handle HandleManager::CopyHandle(Handle handle) {
    return DuplicateHandle(handle);
}

void HandleManager::ReleaseHandle(Handle handle) {
    DisposeHandle(handle);
}

int32_t HandleManager::IsHandle(Handle value) {
    return value != 0 ? 1 : 0;
}

Handle ToolboxHandleManager::NewHandle(int32_t size, int32_t) {
    return TbxNewHandle(size);
}

Handle ToolboxHandleManager::DuplicateHandle(Handle handle) {
    Handle copy = handle;
    // TbxHandToHand overwrites the variable it is given with the new handle, so it works on a
    // local and the caller's handle stays as it was.
    if (TbxHandToHand(&copy) != noErr) return 0;
    return copy;
}

Handle ToolboxHandleManager::NewHandleFromData(const void* address, int32_t size) {
    // The allocation can move unlocked blocks, so an address inside another handle is good here
    // only while that handle is locked.
    Handle h = TbxNewHandle(size);
    if (h) TbxBlockMove(address, TbxDeref(h), size);
    return h;
}

Handle ToolboxHandleManager::NewHandleClear(int32_t size, int32_t) {
    return TbxNewHandleClear(size);
}

void ToolboxHandleManager::DisposeHandle(Handle handle) {
    TbxDisposeHandle(handle);
}

void* ToolboxHandleManager::LockHandle(Handle handle) {
    TbxLockHandle(handle);
    return TbxDeref(handle);
}

void ToolboxHandleManager::UnlockHandle(Handle handle) {
    TbxUnlockHandle(handle);
}

int32_t ToolboxHandleManager::GetHandleSize(Handle handle) {
    return TbxGetHandleSize(handle);
}

bool ToolboxHandleManager::SetHandleSize(Handle handle, int32_t newSize) {
    TbxSetHandleSize(handle, newSize);
    return TbxGetHandleSize(handle) == newSize;
}

bool ToolboxHandleManager::SetHandleSizeClear(Handle handle, int32_t newSize) {
    // The old size must be read before the resize: growing 8 bytes to 20 clears 12 bytes from
    // offset 8, and shrinking clears none.
    int32_t oldSize = GetHandleSize(handle);
    if (!SetHandleSize(handle, newSize)) return false;
    if (newSize > oldSize) FillBytes(TbxDeref(handle) + oldSize, newSize - oldSize, 0);
    return true;
}

int32_t ToolboxHandleManager::IsHandleLocked(Handle handle) {
    return (TbxHGetState(handle) & kHandleLockedBit) != 0 ? 1 : 0;
}

Handle ToolboxHandleManager::ToToolboxHandle(Handle handle, int32_t) {
    TbxUnlockHandle(handle);
    return handle;
}

Handle ToolboxHandleManager::FromToolboxHandle(Handle handle, int32_t) {
    return handle;
}

void* ToolboxHandleManager::NewPointer(int32_t size) {
    return TbxNewPtr(size);
}

void* ToolboxHandleManager::NewPointerFromHandle(Handle handle) {
    int32_t size = TbxGetHandleSize(handle);
    Ptr p = TbxNewPtr(size);
    // Dereferenced only after TbxNewPtr, which may move the unlocked block.
    if (p) TbxBlockMove(TbxDeref(handle), p, size);
    return p;
}

void* ToolboxHandleManager::NewPointerClear(int32_t size) {
    return TbxNewPtrClear(size);
}

void ToolboxHandleManager::DisposePointer(void* address) {
    TbxDisposePtr(static_cast<Ptr>(address));
}

int32_t ToolboxHandleManager::GetFreeMemory() {
    return TbxFreeMem();
}

Handle HandleManager::NewHandleFromSegment(const StringObject& name) {
    // Set before the attempt, so a segment that does not open and a handle that cannot be made
    // both leave this error.
    lastError_ = kSegmentNotRead;
    bool opened = false;
    AnsiHandleString text;
    text.CopyFrom(const_cast<StringObject*>(&name));
    SharedMemorySegment* segment = SharedMemorySegment::Open(&text, &opened);
    Handle handle = 0;
    if (opened) {
        int32_t size = segment->GetSize(nullptr);
        handle = NewHandle(size, 0);
        if (handle != 0) {
            segment->Read(LockHandle(handle), size, 0);
            UnlockHandle(handle);
            lastError_ = 0;
        }
    }
    // Closing an opened segment leaves its list entry: this side does not own it.
    delete segment;
    return handle;
}
