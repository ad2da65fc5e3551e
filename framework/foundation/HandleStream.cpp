/*
 * Reads and writes bytes in memory as streams, either in a handle that can grow or in a fixed
 * block. An open locks the handle and sets position, length and capacity; each resize then unlocks
 * the block, changes its size, locks it and lends it again to the typed writes. The error held in
 * the stream gates most calls, so a closed stream refuses reads and writes until it is opened
 * again.
 */
#include "framework/foundation/HandleStream.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"

#include <cstring>


// --- HandleStream ------------------------------------------------------------

HandleStream::HandleStream(Handle* handle) {
    if (*handle == 0) *handle = GetHandleManager()->NewEmptyHandle();
    handle_ = *handle;
}

HandleStream::~HandleStream() {
    Unlock();
}

void HandleStream::Unlock() {
    // Withdrawn first, so the typed writes cannot use an address that is about to go stale. The
    // locked_ flag makes a second call harmless, as when the destructor runs after a close.
    WithdrawBlock();
    if (locked_) GetHandleManager()->UnlockHandle(handle_);
    locked_ = false;
    data_ = nullptr;
}

// The typed writes store into the locked block as Write does, while the
// stream writes: Write (and SetLength) lend it again each time it moves.
void HandleStream::LendLocked() {
    if (writing_ && locked_ && data_) LendBlock(data_, capacity_, &position_, &length_);
}

int32_t HandleStream::OpenForReading() {
    if (open_) return kStreamAlreadyOpen;
    if (!handle_) return kStreamNothingToOpen;
    HandleManager* manager = GetHandleManager();
    int32_t size = manager->GetHandleSize(handle_);
    data_ = static_cast<uint8_t*>(manager->LockHandle(handle_));
    locked_ = true;
    // An empty handle has no block to lock; it reads as 0 bytes.
    if (!data_ && size > 0) {
        Unlock();
        return SetError(kStreamLockFailed);
    }
    open_ = true;
    writing_ = false;
    position_ = 0;
    length_ = capacity_ = size;
    return SetError(0);
}

int32_t HandleStream::OpenForWriting() {
    if (open_) return kStreamAlreadyOpen;
    if (!handle_) return kStreamNothingToOpen;
    HandleManager* manager = GetHandleManager();
    // A handle locked elsewhere could not move to grow, and unlocking it here would invalidate the
    // address its holder keeps.
    if (manager->IsHandleLocked(handle_)) return kStreamHandleLocked;
    int32_t size = manager->GetHandleSize(handle_);
    // An empty handle stays unlocked with data_ null; the first Write sees that and makes room.
    if (size > 0) {
        data_ = static_cast<uint8_t*>(manager->LockHandle(handle_));
        locked_ = true;
        if (!data_) {
            Unlock();
            return SetError(kStreamNoMemory);
        }
    }
    open_ = true;
    writing_ = true;
    position_ = 0;
    length_ = capacity_ = size;
    LendLocked();
    return SetError(0);
}

int32_t HandleStream::FinishClose() {
    Unlock();
    // Kept before kStreamNotOpen replaces it, so the caller of a close learns of an earlier
    // failure.
    int32_t before = error_;
    open_ = writing_ = false;
    position_ = length_ = capacity_ = 0;
    SetError(kStreamNotOpen);
    return before;
}

int32_t HandleStream::Close() {
    if (!open_) return error_;
    if (writing_) return kStreamOpenForWriting;
    return FinishClose();
}

int32_t HandleStream::CloseAfterWriting(bool truncate) {
    if (!open_) return error_;
    if (!writing_) return kStreamOpenForReading;
    Unlock();
    // The block is unlocked above so that it can be resized. A logical length of 300 in a
    // 1324-byte handle cuts it to 300; an error above kStreamEndOfData leaves the size alone.
    if (error_ <= kStreamEndOfData && truncate)
        GetHandleManager()->SetHandleSize(handle_, length_);
    return FinishClose();
}

int32_t HandleStream::Write(const void* data, int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamOpenForReading;
    if (n <= 0) return 0;
    int64_t end = int64_t(position_) + n;
    if (!locked_ || capacity_ < end) {
        HandleManager* manager = GetHandleManager();
        Unlock();
        // The extra 1024 bytes spare small writes a resize each: 50 bytes written at 100 into a
        // 120-byte block give end 150 and a 1174-byte handle. The 64-bit sums keep a position near
        // INT32_MAX from wrapping.
        int64_t wanted = end + 1024;
        bool resized = wanted <= INT32_MAX && manager->SetHandleSize(handle_, int32_t(wanted));
        // Read back even after a failed resize, and the block is locked again, so the stream can
        // go on with the old contents; position_ and length_ have not changed yet.
        capacity_ = manager->GetHandleSize(handle_);
        if (capacity_ > 0) {
            data_ = static_cast<uint8_t*>(manager->LockHandle(handle_));
            locked_ = true;
            LendLocked();
        }
        if (!resized || !data_ || capacity_ < end) return kStreamNoRoom;
    }
    std::memcpy(data_ + position_, data, size_t(n));
    position_ = int32_t(end);
    if (position_ > length_) length_ = position_;
    return 0;
}

int32_t HandleStream::Read(void* buffer, int32_t* n) {
    if (error_ != 0) {
        *n = 0;
        return error_;
    }
    if (writing_) {
        *n = 0;
        return kStreamOpenForWriting;
    }
    return ReadFromBlock(data_, length_, &position_, buffer, n);
}

int32_t HandleStream::GetPosition() {
    if (!open_ || error_ > kStreamEndOfData) return -1;
    return position_;
}

int32_t HandleStream::SetLength(int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamOpenForReading;
    if (n < 0) return kStreamNoRoom;
    HandleManager* manager = GetHandleManager();
    Unlock();
    // Resizes the block only: length_ and position_ stay, so growing reserves room for later
    // writes.
    bool resized = manager->SetHandleSize(handle_, n);
    capacity_ = manager->GetHandleSize(handle_);
    if (capacity_ > 0) {
        data_ = static_cast<uint8_t*>(manager->LockHandle(handle_));
        locked_ = true;
        LendLocked();
    }
    return resized ? 0 : kStreamNoRoom;
}

int32_t HandleStream::SetPosition(int32_t position) {
    // A seek clears end of data; other errors stick.
    if (error_ > kStreamEndOfData || error_ < 0) return error_;
    // A position before the block would let the next read copy from before it.
    if (position < 0) return SetError(kStreamEndOfData);
    // A position past the length is accepted; a later write there counts the skipped bytes into
    // the length without clearing them.
    position_ = position;
    return SetError(0);
}

int32_t HandleStream::FindValue(const void* value, int32_t size) {
    if (error_ != 0) return 0;
    // A shrinking SetLength leaves the logical length beyond the block.
    return FindInBlock(data_, position_, length_ < capacity_ ? length_ : capacity_, value, size);
}


// --- MemoryStream ------------------------------------------------------------

MemoryStream::MemoryStream(const void* data, int32_t length)
    : data_(static_cast<const uint8_t*>(data)), length_(length < 0 ? 0 : length) {}

int32_t MemoryStream::OpenForReading() {
    if (open_) return kStreamAlreadyOpen;
    open_ = true;
    position_ = 0;
    return SetError(0);
}

int32_t MemoryStream::Close() {
    // End of data does not prevent closing, and the answer is then 0; HandleStream::Close passes
    // the earlier error on instead.
    if (!open_ || !data_ || error_ > kStreamEndOfData || error_ < 0) return error_;
    open_ = false;
    SetError(kStreamNotOpen);
    return 0;
}

int32_t MemoryStream::Read(void* buffer, int32_t* n) {
    if (error_ != 0) {
        *n = 0;
        return error_;
    }
    int32_t result = ReadFromBlock(data_, length_, &position_, buffer, n);
    return result;
}

int32_t MemoryStream::GetPosition() {
    if (!open_ || error_ > kStreamEndOfData) return -1;
    return position_;
}

int32_t MemoryStream::SetPosition(int32_t position) {
    if (error_ > kStreamEndOfData || error_ < 0) return error_;
    if (position < 0) return SetError(kStreamEndOfData);
    position_ = position;
    // Unlike HandleStream, a seek past the end reports it at once, though the position is kept: in
    // a 10-byte block 10 answers 0 and 11 answers kStreamEndOfData.
    return SetError(position > length_ ? kStreamEndOfData : 0);
}

int32_t MemoryStream::FindValue(const void* value, int32_t size) {
    if (error_ != 0) return 0;
    return FindInBlock(data_, position_, length_, value, size);
}

