/*
 * Implements the stream's transfers on a growable byte buffer and uses them to turn objects into
 * handles and back. Reads and writes share one position, which advances by the bytes moved and
 * returns to 0 when a buffer is attached or taken.
 */
#include "engine/util/memory/BufferByteStream.h"

#include <algorithm>

#include "engine/util/memory/PersistentObject.h"

int32_t BufferByteStream::ReadBytes(void* destination, int32_t count) {
    int32_t left = buffer.GetCount() - position;
    if (count > left) {
        count = left;
        error = -39;
    } else {
        error = 0;
    }
    if (count > 0) buffer.ReadBytes(destination, position, count);
    // With 3 bytes left, a request for 5 moves 3 and reports -39. A negative count is treated as 0
    // so position never steps back.
    if (count < 0) count = 0;
    lastCount = count;
    position += count;
    return error;
}

int32_t BufferByteStream::BytesLeft() {
    return std::max<int32_t>(0, buffer.GetCount() - position);
}

int32_t BufferByteStream::WriteBytes(const void* source, int32_t count) {
    if (position != buffer.GetCount()) return -1;
    if (buffer.AppendBytes(source, count) < 0) {
        lastCount = 0;
        return error = -108;
    }
    error = 0;
    lastCount = buffer.GetCount() - position;
    position = buffer.GetCount();
    return 0;
}

int32_t BufferByteStream::AttachBuffer(Handle h) {
    buffer.AttachHandle(h);
    position = 0;
    return 0;
}

int32_t BufferByteStream::TakeBuffer(Handle* h) {
    *h = buffer.DetachHandle();
    position = 0;
    return 0;
}

int32_t ReadObjectFromHandle(PersistentObject* object, Handle h) {
    BufferByteStream stream;
    stream.AttachBuffer(h);
    stream.ReadHeader();
    int32_t status = object->ReadData(stream, 0);
    stream.EndRead();
    Handle back;
    // The block must be taken back before stream is destroyed, or the buffer would dispose the
    // caller's handle with itself.
    stream.TakeBuffer(&back);
    return status;
}

int32_t WriteObjectToHandle(PersistentObject* object, Handle* h) {
    BufferByteStream stream;
    stream.WriteHeader();
    int32_t status = object->WriteData(stream);
    stream.EndWrite();
    stream.TakeBuffer(h);
    return status;
}
