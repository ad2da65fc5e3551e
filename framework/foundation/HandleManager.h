// The one interface for relocatable handles.
//
// Framework code reaches handles only through a HandleManager, so that it does
// not depend on where handles come from. The one implementation,
// ToolboxHandleManager, forwards to the toolbox memory calls, so every framework
// handle is a toolbox handle (a 32-bit token) and can go to other toolbox calls
// directly. One instance exists per process (GetHandleManager); plug-ins get the
// same instance and call it through its virtual operations, whose order is
// therefore an interface and stays as declared.
//
// A handle's block may move while the handle is unlocked: keep its address only
// between LockHandle and UnlockHandle. Allocation operations answer null when
// there is no memory; nothing else is reported.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

class StringObject;

// The last error while NewHandleFromSegment has not succeeded.
constexpr int32_t kSegmentNotRead = 100;

class HandleManager {
public:
    HandleManager() = default;
    HandleManager(const HandleManager&) = delete;
    HandleManager& operator=(const HandleManager&) = delete;
    virtual ~HandleManager() = default;

    // A new handle holding the whole data of the shared memory segment of that
    // name, or null; the last error is 0 after success, 100 otherwise.
    virtual Handle NewHandleFromSegment(const StringObject& name);
    // The second argument is accepted and ignored.
    virtual Handle NewHandle(int32_t size, int32_t ignored) = 0;
    // A copy of the handle's block in a new handle; null when it cannot be made.
    virtual Handle DuplicateHandle(Handle handle) = 0;
    virtual Handle NewHandleFromData(const void* address, int32_t size) = 0;
    // A valid handle of 0 bytes.
    virtual Handle NewEmptyHandle();
    // A new handle with zeroed contents.
    virtual Handle NewHandleClear(int32_t size, int32_t ignored) = 0;
    virtual void DisposeHandle(Handle handle) = 0;
    // Locks the handle and answers its block address.
    virtual void* LockHandle(Handle handle) = 0;
    virtual void UnlockHandle(Handle handle) = 0;
    virtual int32_t GetHandleSize(Handle handle) = 0;
    // True when the handle has the new size afterwards.
    virtual bool SetHandleSize(Handle handle, int32_t newSize) = 0;
    // SetHandleSize, with the bytes added by growing set to zero.
    virtual bool SetHandleSizeClear(Handle handle, int32_t newSize) = 0;
    virtual int32_t IsHandleLocked(Handle handle) = 0;
    // The crossing points between framework handles and handles given to or
    // taken from toolbox calls that take ownership; callers pass flag 1.
    virtual Handle ToToolboxHandle(Handle handle, int32_t flag) = 0;
    virtual Handle FromToolboxHandle(Handle handle, int32_t flag) = 0;
    virtual void* NewPointer(int32_t size) = 0;
    virtual void* NewPointerFromHandle(Handle handle) = 0;
    virtual void* NewPointerClear(int32_t size) = 0;
    virtual void DisposePointer(void* address) = 0;
    virtual int32_t GetFreeMemory() = 0;
    virtual Handle CopyHandle(Handle handle);
    virtual void ReleaseHandle(Handle handle);
    // 1 when the value is not null, else 0 (a manager of shared handles may
    // answer more than 1 for a shared one).
    virtual int32_t IsHandle(Handle value);

    int32_t GetLastError() const { return lastError_; }

protected:
    int32_t lastError_ = 0;
};

// The handle manager over the toolbox memory calls.
class ToolboxHandleManager final : public HandleManager {
public:
    Handle NewHandle(int32_t size, int32_t ignored) override;
    Handle DuplicateHandle(Handle handle) override;
    Handle NewHandleFromData(const void* address, int32_t size) override;
    Handle NewHandleClear(int32_t size, int32_t ignored) override;
    void DisposeHandle(Handle handle) override;
    void* LockHandle(Handle handle) override;
    void UnlockHandle(Handle handle) override;
    int32_t GetHandleSize(Handle handle) override;
    bool SetHandleSize(Handle handle, int32_t newSize) override;
    bool SetHandleSizeClear(Handle handle, int32_t newSize) override;
    int32_t IsHandleLocked(Handle handle) override;
    Handle ToToolboxHandle(Handle handle, int32_t flag) override;
    Handle FromToolboxHandle(Handle handle, int32_t flag) override;
    void* NewPointer(int32_t size) override;
    void* NewPointerFromHandle(Handle handle) override;
    void* NewPointerClear(int32_t size) override;
    void DisposePointer(void* address) override;
    int32_t GetFreeMemory() override;
};
