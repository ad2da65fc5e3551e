// An owner of one relocatable handle of a handle manager.
//
// The handle is made by the constructor and released by the destructor. Locks
// nest: the first Lock locks the handle and keeps its address, the last Unlock
// unlocks it. Write grows the block when data go past its end. A null manager
// means the framework's own (GetHandleManager).
//
// Fields, in order: the handle, the manager that owns it, the count of
// outstanding Lock calls, the block address while locked (else null).
#pragma once

#include "framework/foundation/RootObject.h"

#include <cstdint>

class HandleManager;

class HandleBlock : public RootObject {
public:
    explicit HandleBlock(int32_t size, HandleManager* manager = nullptr);
    HandleBlock(const void* data, int32_t size, HandleManager* manager = nullptr);
    // Every byte set to fill.
    HandleBlock(int32_t size, uint8_t fill, HandleManager* manager);
    // A copy of a handle of `from` made in `to`.
    HandleBlock(Handle handle, HandleManager* from, HandleManager* to);
    HandleBlock(const HandleBlock& other);
    HandleBlock& operator=(const HandleBlock&) = delete;
    ~HandleBlock() override;

    int32_t GetSize();
    bool SetSize(int32_t size);
    // Resizes; when the block grew, the added bytes are set to fill.
    bool SetSizeFilled(int32_t size, uint8_t fill);
    // Copies n bytes to the offset, growing the block to offset + n first when
    // it is smaller; false when it cannot grow.
    bool Write(const void* source, int32_t n, int32_t offset);
    void Read(void* destination, int32_t n, int32_t offset);
    void* Lock();
    void Unlock();
    void* GetAddress() const { return address_; }
    Handle GetHandle() const { return handle_; }
    HandleManager* GetManager() const { return manager_; }
    // Releases the current handle and takes the given one and its manager.
    void Attach(Handle handle, HandleManager* manager);
    // Hands the handle, unlocked, to the caller, who owns it from now on; the
    // block keeps a new empty handle.
    Handle Detach();
    // Moves the data into a new handle of the manager; false and no change when
    // it cannot be made.
    bool MoveToManager(HandleManager* manager);
    // Takes a private copy when the manager reports the handle as shared.
    void MakeUnique();

private:
    // Drops every outstanding lock of the current handle.
    void DropLocks();

    Handle handle_ = 0;
    HandleManager* manager_;
    int32_t lockCount_ = 0;
    void* address_ = nullptr;
};
