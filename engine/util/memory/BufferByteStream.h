// The archive stream over a byte buffer in memory, and the two helpers that
// turn a persistent object into a handle and back through it.
//
// The buffer is a RangeBlockArray of bytes (grow step 100) made empty with
// the stream and disposed with it unless its block was taken. Reading stops
// at the end of the buffer (-39); writing only appends.
#pragma once

#include "engine/util/memory/ByteArrays.h"
#include "engine/util/memory/ByteStream.h"

class PersistentObject;

class BufferByteStream : public ByteStream {
public:
    BufferByteStream() : buffer(100) {}
    ~BufferByteStream() override = default;

    // Past the end: the bytes that remain, lastCount their number, -39.
    int32_t ReadBytes(void* destination, int32_t count) override;
    // -1 when the position is not at the end; -108 when the buffer cannot grow.
    int32_t WriteBytes(const void* source, int32_t count) override;
    int32_t BytesLeft() override;
    // The buffer adopts the handle (disposing its previous block); position 0.
    int32_t AttachBuffer(Handle h);
    // *h := the buffer's block trimmed to its bytes, now the caller's; the
    // buffer starts an empty block; position 0.
    int32_t TakeBuffer(Handle* h);

private:
    RangeBlockArray buffer;
};

// Reads the object from an archive held in h; the handle stays the caller's,
// unchanged. Answers the object's ReadData status.
int32_t ReadObjectFromHandle(PersistentObject* object, Handle h);
// *h := a new handle holding the archive header and the object's data.
// Answers the object's WriteData status.
int32_t WriteObjectToHandle(PersistentObject* object, Handle* h);
