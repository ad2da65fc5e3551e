/*
 * Carries one field's bytes through a single toolbox handle, in a cycle of open, transfer and
 * close. For reading, the host bridge supplies the engine's handle and Read copies out of it; for
 * writing, Write grows a new handle that CloseAfterWriting offers to the bridge. Transfers use
 * data_, which is set only while the handle is locked, together with position_, length_ and
 * capacity_. Release clears them all, so the same stream can be opened again.
 */
#include "framework/foundation/FieldStream.h"

#include "framework/foundation/HostBridge.h"

#include "platform/toolbox/Memory.h"

#include <cstring>

FieldStream::FieldStream(int16_t table, int16_t field, bool alternate)
    : table_(table), field_(field), alternate_(alternate) {}

FieldStream::~FieldStream() {
    Release(true);
}

// Derives the pointer afresh at each lock, because resizing an unlocked handle can move its block.
// Code that goes on using data_ after a size change must go Unlock, resize, Lock.
void FieldStream::Lock() {
    TbxLockHandle(handle_);
    data_ = reinterpret_cast<uint8_t*>(TbxDeref(handle_));
}

void FieldStream::Unlock() {
    if (handle_) TbxUnlockHandle(handle_);
    data_ = nullptr;
}

// Lets go of the handle (disposing of it when asked) and clears the state.
void FieldStream::Release(bool dispose) {
    Unlock();
    if (handle_ && dispose) TbxDisposeHandle(handle_);
    handle_ = 0;
    position_ = length_ = capacity_ = 0;
    writing_ = false;
}

void FieldStream::AttachData(Handle handle) {
    handle_ = handle;
    length_ = capacity_ = TbxGetHandleSize(handle);
    position_ = 0;
}

int32_t FieldStream::OpenForReading() {
    if (handle_) return kStreamAlreadyOpen;
    // Without a host bridge there is no engine to give the data.
    HostBridge* bridge = GetHostBridge();
    // The conditions run left to right: the field type is checked before any data is asked for,
    // and a successful answer counts only if handle_ has been set by then.
    if (!bridge || !HasData(bridge->GetFieldType(table_, field_, alternate_)) ||
        !bridge->GetFieldData(this, table_, field_, alternate_) || !handle_)
        return kStreamNothingToOpen;
    Lock();
    writing_ = false;
    return SetError(0);
}

int32_t FieldStream::OpenForWriting() {
    if (handle_) return kStreamAlreadyOpen;
    handle_ = TbxNewHandle(0);
    if (!handle_) return kStreamNoMemory;
    Lock();
    position_ = length_ = capacity_ = 0;
    writing_ = true;
    return SetError(0);
}

int32_t FieldStream::Close() {
    if (!handle_) return error_;
    if (writing_) return kStreamOpenForWriting;
    int32_t before = error_;
    if (error_ <= kStreamEndOfData) {
        // The engine's handle is let go without being disposed of.
        Release(false);
        SetError(kStreamNotOpen);
    }
    return before;
}

int32_t FieldStream::CloseAfterWriting(bool truncate) {
    if (!handle_) return error_;
    if (!writing_) return kStreamNotSupported;
    if (error_ > kStreamEndOfData || error_ < 0) return error_;
    Unlock();
    // Write leaves up to 1024 spare bytes, so 100 bytes of text may sit in a block of 1124; this
    // cuts the block to the logical length before the engine sees it.
    if (truncate) TbxSetHandleSize(handle_, length_);
    int32_t result = 0;
    HostBridge* bridge = GetHostBridge();
    bool taken = bridge && HasData(bridge->GetFieldType(table_, field_, alternate_)) &&
                 bridge->SetFieldData(this);
    if (!taken) result = kStreamCloseFailed;
    Release(!taken);
    SetError(kStreamNotOpen);
    return result;
}

int32_t FieldStream::Write(const void* data, int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamNotSupported;
    if (n <= 0) return 0;
    // Summed in 64 bits, so a position near INT32_MAX plus n cannot wrap to a negative number and
    // slip past the capacity test.
    int64_t end = int64_t(position_) + n;
    if (capacity_ < end) {
        Unlock();
        if (end + 1024 <= INT32_MAX) TbxSetHandleSize(handle_, int32_t(end + 1024));
        Lock();
        capacity_ = TbxGetHandleSize(handle_);
        if (capacity_ < end || !data_) return kStreamNoRoom;
    }
    std::memcpy(data_ + position_, data, size_t(n));
    position_ = int32_t(end);
    if (position_ > length_) length_ = position_;
    return 0;
}

int32_t FieldStream::Read(void* buffer, int32_t* n) {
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

int32_t FieldStream::GetPosition() {
    if (!handle_ || error_ > kStreamEndOfData) return -1;
    return position_;
}

// Resizes the block only: length_ and position_ keep their values. The size is read back from the
// handle, as that is how a failed resize shows.
int32_t FieldStream::SetLength(int32_t n) {
    if (error_ != 0) return error_;
    if (!writing_) return kStreamOpenForReading;
    Unlock();
    if (n >= 0) TbxSetHandleSize(handle_, n);
    capacity_ = TbxGetHandleSize(handle_);
    if (capacity_ != n) return kStreamNoRoom;
    Lock();
    return 0;
}

int32_t FieldStream::SetPosition(int32_t position) {
    if (error_ > kStreamEndOfData || error_ < 0) return error_;
    if (position < 0) return SetError(kStreamEndOfData);
    position_ = position;
    return SetError(0);
}

int32_t FieldStream::FindValue(const void* value, int32_t size) {
    if (error_ != 0) return 0;
    // A shrinking SetLength leaves the logical length beyond the block.
    return FindInBlock(data_, position_, length_ < capacity_ ? length_ : capacity_, value, size);
}
