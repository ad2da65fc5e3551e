// The streams over memory: a relocatable handle, or a caller's block.
//
// HandleStream reads and writes the bytes of a handle of the handle manager.
// Its logical length is the highest position written, or the handle's size
// at open; writing grows the handle to position + n + 1024 bytes when it is
// short, and CloseAfterWriting(true) cuts it back to the logical length. So a
// stream opened for writing over a longer handle keeps the handle's tail
// unless the caller empties the handle first. The stream never disposes of
// the handle; when the caller's variable holds none, a new empty handle is
// made and stored there (the caller owns it).
//
// HandleStream fields: open and writing flags, the handle, the locked data
// pointer (null while an empty handle is open for writing, until the first
// write grows it), position, logical length, capacity (the handle's size).
//
// MemoryStream reads a block it does not own; it refuses every write with 205.
#pragma once

#include "framework/foundation/Stream.h"

class HandleStream : public Stream {
public:
    // *handle may be null: a new empty handle is made and stored back.
    explicit HandleStream(Handle* handle);
    ~HandleStream() override;

    int32_t OpenForReading() override;
    int32_t OpenForWriting() override;
    int32_t Close() override;
    int32_t CloseAfterWriting(bool truncate) override;
    int32_t Write(const void* data, int32_t n) override;
    int32_t Read(void* buffer, int32_t* n) override;
    int32_t GetLength() override { return length_; }
    int32_t GetPosition() override;
    int32_t SetLength(int32_t n) override;
    int32_t SetPosition(int32_t position) override;

    Handle GetHandle() const { return handle_; }

private:
    int32_t FindValue(const void* value, int32_t size) override;
    void Unlock();
    void LendLocked();
    // Clears the state of an open stream and answers the error held before.
    int32_t FinishClose();

    bool open_ = false;
    bool writing_ = false;
    Handle handle_ = 0;
    uint8_t* data_ = nullptr;
    bool locked_ = false;
    int32_t position_ = 0;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

class MemoryStream : public Stream {
public:
    MemoryStream(const void* data, int32_t length);

    int32_t OpenForReading() override;
    int32_t OpenForWriting() override { return kStreamNotSupported; }
    int32_t Close() override;
    int32_t CloseAfterWriting(bool) override { return kStreamNotSupported; }
    int32_t Write(const void*, int32_t) override { return kStreamNotSupported; }
    int32_t Read(void* buffer, int32_t* n) override;
    int32_t GetLength() override { return length_; }
    int32_t GetPosition() override;
    int32_t SetLength(int32_t) override { return kStreamNotSupported; }
    int32_t SetPosition(int32_t position) override;

private:
    int32_t FindValue(const void* value, int32_t size) override;

    bool open_ = false;
    const uint8_t* data_;
    int32_t position_ = 0;
    int32_t length_;
};

