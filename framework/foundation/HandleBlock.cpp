/*
 * Keeps a relocatable handle together with the manager that made it, so that sizing, locking and
 * release go to that same manager. Nested locks are counted here and reach the manager as a single
 * lock. Resizing first gives the block a handle of its own, and replacing the handle drops the
 * outstanding locks, so addresses obtained earlier must be fetched again.
 */
#include "framework/foundation/HandleBlock.h"

#include "framework/foundation/Bytes.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

namespace {

HandleManager* OrGlobal(HandleManager* manager) {
    return manager ? manager : GetHandleManager();
}

// A new handle of `to` holding the bytes of a handle of `from`; 0 when it cannot be made.
Handle CopyAcross(Handle handle, HandleManager* from, HandleManager* to) {
    // The lock keeps the bytes in place while the other manager allocates, as the address is in
    // use until the copy is made. The source handle stays with its owner.
    void* data = from->LockHandle(handle);
    Handle copy = to->NewHandleFromData(data, from->GetHandleSize(handle));
    from->UnlockHandle(handle);
    return copy;
}

} // namespace

HandleBlock::HandleBlock(int32_t size, HandleManager* manager) : manager_(OrGlobal(manager)) {
    handle_ = manager_->NewHandle(size, 0);
}

HandleBlock::HandleBlock(const void* data, int32_t size, HandleManager* manager)
    : manager_(OrGlobal(manager)) {
    handle_ = manager_->NewHandleFromData(data, size);
}

HandleBlock::HandleBlock(int32_t size, uint8_t fill, HandleManager* manager)
    : manager_(OrGlobal(manager)) {
    if (fill == 0) {
        handle_ = manager_->NewHandleClear(size, 0);
        return;
    }
    handle_ = manager_->NewHandle(size, 0);
    // The handle is 0 when the allocation failed, and then there is nothing to fill.
    if (handle_) {
        FillBytes(manager_->LockHandle(handle_), size, fill);
        manager_->UnlockHandle(handle_);
    }
}

HandleBlock::HandleBlock(Handle handle, HandleManager* from, HandleManager* to)
    : manager_(OrGlobal(to)) {
    // Null is resolved before the comparison, so null and the framework's own manager, given
    // explicitly, count as the same one.
    from = OrGlobal(from);
    handle_ =
        from == manager_ ? manager_->DuplicateHandle(handle) : CopyAcross(handle, from, manager_);
}

HandleBlock::HandleBlock(const HandleBlock& other) : RootObject(), manager_(other.manager_) {
    handle_ = manager_->CopyHandle(other.handle_);
}

HandleBlock::~HandleBlock() {
    DropLocks();
    if (handle_) manager_->ReleaseHandle(handle_);
}

// One UnlockHandle is enough however deep the nesting: after three Lock calls the manager has been
// asked to lock only once.
void HandleBlock::DropLocks() {
    if (lockCount_ > 0 && handle_) manager_->UnlockHandle(handle_);
    lockCount_ = 0;
    address_ = nullptr;
}

int32_t HandleBlock::GetSize() {
    return manager_->GetHandleSize(handle_);
}

bool HandleBlock::SetSize(int32_t size) {
    // Comes first so that the new size does not reach other holders of a shared handle.
    MakeUnique();
    return manager_->SetHandleSize(handle_, size);
}

bool HandleBlock::SetSizeFilled(int32_t size, uint8_t fill) {
    int32_t oldSize = GetSize();
    if (!SetSize(size)) return false;
    // Growing from 10 to 16 bytes fills 6 bytes from offset 10; shrinking fills nothing.
    if (size > oldSize) {
        auto* p = static_cast<uint8_t*>(Lock());
        FillBytes(p + oldSize, size - oldSize, fill);
        Unlock();
    }
    return true;
}

bool HandleBlock::Write(const void* source, int32_t n, int32_t offset) {
    // Writing 8 bytes at offset 12 needs 20, so a block of 16 grows to 20 while one of 32 keeps
    // its size.
    if (GetSize() < offset + n && !SetSize(offset + n)) return false;
    MoveBytes(source, static_cast<uint8_t*>(Lock()) + offset, n);
    Unlock();
    return true;
}

void HandleBlock::Read(void* destination, int32_t n, int32_t offset) {
    MoveBytes(static_cast<uint8_t*>(Lock()) + offset, destination, n);
    Unlock();
}

void* HandleBlock::Lock() {
    if (lockCount_++ == 0) address_ = manager_->LockHandle(handle_);
    return address_;
}

void HandleBlock::Unlock() {
    // A surplus Unlock is ignored, which keeps the count from going below zero.
    if (lockCount_ == 0) return;
    if (--lockCount_ == 0) {
        manager_->UnlockHandle(handle_);
        address_ = nullptr;
    }
}

// The block owns the given handle from here on. It must not be the one already held, which is
// released first, through the old manager.
void HandleBlock::Attach(Handle handle, HandleManager* manager) {
    DropLocks();
    if (handle_) manager_->ReleaseHandle(handle_);
    handle_ = handle;
    manager_ = OrGlobal(manager);
}

Handle HandleBlock::Detach() {
    DropLocks();
    Handle given = handle_;
    // The fresh empty handle comes from the same manager, so the block can be written to again.
    handle_ = manager_->NewEmptyHandle();
    return given;
}

bool HandleBlock::MoveToManager(HandleManager* manager) {
    manager = OrGlobal(manager);
    if (manager == manager_) return true;
    // The copy is made before anything is given up, so a failure leaves the handle and manager as
    // they were.
    Handle copy = CopyAcross(handle_, manager_, manager);
    if (!copy) return false;
    DropLocks();
    manager_->ReleaseHandle(handle_);
    handle_ = copy;
    manager_ = manager;
    return true;
}

void HandleBlock::MakeUnique() {
    // The answer is used as a count of holders: 2 or more leads to a copy, 1 or less leaves the
    // handle alone.
    if (manager_->IsHandle(handle_) <= 1) return;
    Handle own = manager_->CopyHandle(handle_);
    if (!own) return;
    DropLocks();
    manager_->ReleaseHandle(handle_);
    handle_ = own;
}
