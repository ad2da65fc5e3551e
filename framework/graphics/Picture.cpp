/*
 * Moves a picture to and from a stream as a size followed by that many bytes, through the virtual
 * data access of the concrete class. The reader starts at the size, so a type code and kind
 * written under the tag must have been consumed before it is called.
 */
#include "framework/graphics/Picture.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/Stream.h"

void Picture::SetError(int32_t code) {
    if (firstError_ == 0) firstError_ = code;
    if (code != 0) lastError_ = code;
}

void Picture::WriteTaggedPrefix(Stream* stream, int32_t tag) {
    if (tag != kTaggedValue) return;
    stream->WriteLong(kPictureType);
    stream->WriteLong(GetKind());
}

int32_t Picture::ReadFromStream(Stream* stream, int32_t) {
    int32_t n = stream->ReadLong();
    // A size below 1, or beyond what the stream still holds, returns before anything is allocated
    // and leaves the picture's data unchanged.
    if (n <= 0 || !stream->HasBytesLeft(n)) return stream->GetError();
    HandleManager* manager = GetHandleManager();
    void* block = manager->NewPointer(n);
    if (!block) {
        // The data is passed over so that the next value is still read from its own start.
        stream->Skip(n);
        return stream->GetError();
    }
    int32_t read = n;
    if (stream->ReadBytes(block, &read) == 0) SetFromBytes(block, read);
    manager->DisposePointer(block);
    return stream->GetError();
}

int32_t Picture::WriteToStream(Stream* stream, int32_t tag) {
    WriteTaggedPrefix(stream, tag);
    HandleManager* manager = GetHandleManager();
    Handle data = GetHandle();
    int32_t n = data ? manager->GetHandleSize(data) : 0;
    stream->WriteLong(n);
    if (n > 0) {
        stream->WriteBytes(manager->LockHandle(data), n);
        manager->UnlockHandle(data);
    }
    return stream->GetError();
}
