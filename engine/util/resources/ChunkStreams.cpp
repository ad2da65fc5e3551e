/*
 * Reads and writes nested, even-aligned chunks, each an id and a length ahead of its data, over a
 * stream that is an open file, a growable handle or read-only bytes in memory. Readers and writers
 * nest: a sub shares its parent's stream, starts at the parent's position and hands its progress
 * back when closed, so the parent must stay idle until then. A writer needs begin, data and end in
 * that order. A reader takes a header, then its data, and group handlers can recurse through
 * WalkChunks. Ids and statuses share one int32_t: above zero is an id.
 */
#include "engine/util/resources/ChunkStreams.h"

#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>

namespace {

constexpr FourCharCode kStreamTag = MakeFourCharCode("BPTR");
constexpr OSErr kEndOfFile = -39, kBeforeStart = -40;

bool IsTopGroup(FourCharCode id) {
    return id == kChunkForm || id == kChunkList || id == kChunkCat;
}
bool IsGroup(FourCharCode id) {
    return IsTopGroup(id) || id == kChunkProp;
}

// The handler of a group id, or null for any other id.
int32_t (*HandlerOf(const ChunkHandlers* h, int32_t id))(ChunkReader*) {
    switch (FourCharCode(id)) {
    case kChunkList:
        return h->list;
    case kChunkProp:
        return h->prop;
    case kChunkForm:
        return h->form;
    case kChunkCat:
        return h->cat;
    default:
        return nullptr;
    }
}

// Where the stream's bytes start in memory.
const uint8_t* StreamBase(const ChunkStream* stream) {
    // A handle's block can move, so the address is worked out afresh for each read and must not be
    // kept.
    return stream->bytes ? stream->bytes : TbxDeref(stream->handle) + stream->start;
}

// WriteStreamBytes returns an error code, not a count. The value goes out in host byte order.
int32_t WriteLong(ChunkStream* stream, int32_t value) {
    return WriteStreamBytes(stream, &value, 4) < 0 ? kChunkStreamError : 0;
}

} // namespace

// Positions count from start, so the bytes before it stay untouched. The handle must live until
// CloseStream, which may resize it but does not dispose of it.
ChunkStream* OpenHandleStream(Handle h, int32_t start) {
    ChunkStream* s = reinterpret_cast<ChunkStream*>(TbxNewPtr(sizeof(ChunkStream)));
    if (!s) return nullptr;
    int32_t size = TbxGetHandleSize(h) - start;
    *s = ChunkStream{0, h, start, 0, size, size, kStreamTag, nullptr};
    return s;
}

// A nonzero refNum marks a file stream; the position and length fields stay 0 because the file
// calls keep their own.
ChunkStream* OpenFileStream(int16_t refNum) {
    ChunkStream* s = reinterpret_cast<ChunkStream*>(TbxNewPtr(sizeof(ChunkStream)));
    if (s) *s = ChunkStream{refNum, 0, 0, 0, 0, 0, kStreamTag, nullptr};
    return s;
}

// The bytes are borrowed, not copied, so they must outlive the stream.
ChunkStream* OpenMemoryStream(const void* bytes, int32_t size) {
    ChunkStream* s = reinterpret_cast<ChunkStream*>(TbxNewPtr(sizeof(ChunkStream)));
    if (s) *s = ChunkStream{0, 0, 0, 0, size, size, kStreamTag, static_cast<const uint8_t*>(bytes)};
    return s;
}

OSErr CloseStream(ChunkStream* stream) {
    stream->tag = 0;
    if (stream->refNum) {
        OSErr err = TbxFSClose(stream->refNum);
        TbxDisposePtr(reinterpret_cast<Ptr>(stream));
        return err;
    }
    // Growing in WriteStreamBytes leaves spare bytes at the end of the handle. They are cut off
    // here, so the handle's size matches the data only after closing.
    if (!stream->bytes && TbxGetHandleSize(stream->handle) != stream->start + stream->logicalEnd)
        TbxSetHandleSize(stream->handle, stream->start + stream->logicalEnd);
    TbxDisposePtr(reinterpret_cast<Ptr>(stream));
    return noErr;
}

int32_t ReadStreamBytes(ChunkStream* stream, void* destination, int32_t count) {
    if (stream->refNum) {
        // count comes back as the number of bytes transferred, so reaching the end of the file
        // still reports a partial read, as the in-memory branch does.
        OSErr err = TbxFSRead(stream->refNum, &count, destination);
        return err == noErr || err == kEndOfFile ? count : err;
    }
    int32_t left = stream->logicalEnd - stream->position;
    if (count > left) count = left;
    if (count <= 0) return 0;
    TbxBlockMove(StreamBase(stream) + stream->position, destination, count);
    stream->position += count;
    return count;
}

OSErr WriteStreamBytes(ChunkStream* stream, const void* source, int32_t count) {
    if (count < 0) return paramErr;
    if (stream->bytes) return wrPermErr;
    if (stream->refNum) return TbxFSWrite(stream->refNum, &count, source);
    int64_t end = int64_t(stream->position) + count;
    // Growth adds 4000 spare bytes so that small writes seldom resize: 10 bytes into an empty
    // handle with start 0 make it 4010 long, and the next 4000 bytes fit without a resize.
    if (end > stream->allocatedEnd) {
        if (end + 4000 + stream->start > INT32_MAX) return memFullErr;
        TbxSetHandleSize(stream->handle, int32_t(stream->start + end + 4000));
        if (OSErr err = TbxMemError()) return err;
        stream->allocatedEnd = int32_t(end + 4000);
    }
    // Dereferenced only after the resize, which may have moved the block.
    TbxBlockMove(source, TbxDeref(stream->handle) + stream->start + stream->position, count);
    stream->position = int32_t(end);
    if (stream->position > stream->logicalEnd) stream->logicalEnd = stream->position;
    return noErr;
}

OSErr GetStreamLength(ChunkStream* stream, int32_t* length) {
    if (stream->refNum) return TbxGetEOF(stream->refNum, length);
    *length = stream->logicalEnd;
    return noErr;
}

OSErr SetStreamPosition(ChunkStream* stream, int32_t offset, int16_t mode) {
    if (stream->refNum) return TbxSetFPos(stream->refNum, mode, offset);
    // Mode 2 counts from the logical end, 3 from the current position, anything else from the
    // start. A target outside the data pins the position to the nearer edge and returns an error:
    // at 90 of 100 bytes, a step of 20 in mode 3 leaves 100 and gives -39.
    int64_t base = mode == 2 ? stream->logicalEnd : (mode == 3 ? stream->position : 0);
    int64_t target = base + offset;
    if (target > stream->logicalEnd) {
        stream->position = stream->logicalEnd;
        return kEndOfFile;
    }
    if (target < 0) {
        stream->position = 0;
        return kBeforeStart;
    }
    stream->position = int32_t(target);
    return noErr;
}

int32_t StreamLengthOrError(ChunkStream* stream) {
    int32_t length;
    return GetStreamLength(stream, &length) == noErr ? length : kChunkStreamError;
}

// --- Writing ---

int32_t OpenChunkWriter(ChunkStream* stream, ChunkWriter* writer, int32_t limit) {
    *writer = ChunkWriter{nullptr, nullptr, stream, 0, limit, 0, 0, 0};
    if (limit != kOpenChunkLength && (limit & 1)) return kChunkMisuse;
    return SetStreamPosition(stream, 0, 1) != noErr ? kChunkStreamError : 0;
}

int32_t BeginChunk(ChunkWriter* writer, FourCharCode id, int32_t length) {
    // id 0 means no chunk is open, and only one may be. Ids must be positive because readers
    // return zero and negative values as statuses.
    if (writer->id != 0 || int32_t(id) <= 0) return kChunkMisuse;
    // The outermost writer takes a single group chunk, at position 0.
    if (!writer->parent && (!IsTopGroup(id) || writer->position != 0)) return kChunkMisuse;
    bool open = length == kOpenChunkLength;
    if (length < 0 && !open) return kChunkMisuse;
    // The 8 header bytes count against the limit: at position 12 with limit 40, a length of 20
    // just fits and 21 is refused.
    if (writer->limit != kOpenChunkLength &&
        int64_t(writer->position) + 8 + (open ? 0 : length) > writer->limit)
        return kChunkMisuse;
    writer->id = id;
    writer->length = length;
    writer->written = 0;
    // An open length is written as its marker value, which holds the place until EndChunk puts in
    // the real one.
    if (WriteLong(writer->stream, int32_t(id)) || WriteLong(writer->stream, length))
        return kChunkStreamError;
    writer->position += 8;
    return 0;
}

int32_t WriteChunkData(ChunkWriter* writer, const void* source, int32_t count) {
    if (writer->id == 0 || count < 0) return kChunkMisuse;
    if (writer->limit != kOpenChunkLength && int64_t(writer->position) + count > writer->limit)
        return kChunkMisuse;
    if (writer->length != kOpenChunkLength && int64_t(writer->written) + count > writer->length)
        return kChunkMisuse;
    if (WriteStreamBytes(writer->stream, source, count) != noErr) return kChunkStreamError;
    writer->position += count;
    writer->written += count;
    return 0;
}

int32_t EndChunk(ChunkWriter* writer) {
    if (writer->id == 0) return kChunkMisuse;
    if (writer->length == kOpenChunkLength) {
        // Steps back over the data and the length field, fills the field in, then returns to the
        // end. With 10 bytes written it moves back 14, writes 4 and moves on 10.
        if (SetStreamPosition(writer->stream, -(writer->written + 4), 3) != noErr ||
            WriteLong(writer->stream, writer->written) != 0 ||
            SetStreamPosition(writer->stream, writer->written, 3) != noErr)
            return kChunkStreamError;
    } else if (writer->written != writer->length) {
        return kChunkMisuse;
    }
    // The pad byte keeps the next chunk on an even offset. It counts in the position but not in
    // the stored length.
    if (writer->written & 1) {
        uint8_t pad = 0;
        if (WriteStreamBytes(writer->stream, &pad, 1) != noErr) return kChunkStreamError;
        writer->position += 1;
    }
    writer->id = 0;
    writer->length = 0;
    writer->written = 0;
    return 0;
}

int32_t WriteWholeChunk(ChunkWriter* writer, FourCharCode id, int32_t length, const void* data) {
    // The length is also the count of bytes to copy, so it must be known here.
    if (length == kOpenChunkLength) return kChunkMisuse;
    int32_t status = BeginChunk(writer, id, length);
    if (status == 0) status = WriteChunkData(writer, data, length);
    if (status == 0) status = EndChunk(writer);
    return status;
}

int32_t BeginGroupChunk(ChunkWriter* writer, FourCharCode id, int32_t length,
                        FourCharCode groupType, ChunkWriter* sub) {
    int32_t status = BeginChunk(writer, id, length);
    // The group type is the first 4 bytes of the chunk's data, so a given length must include it:
    // one child with 6 data bytes makes 4 + 8 + 6 = 18.
    if (status == 0) status = WriteChunkData(writer, &groupType, 4);
    if (status == 0) status = OpenGroupChunkWriter(writer, sub);
    return status;
}

int32_t OpenGroupChunkWriter(ChunkWriter* parent, ChunkWriter* sub) {
    if (parent->id == 0) return kChunkMisuse;
    *sub = ChunkWriter{
        parent, parent->handlers, parent->stream, parent->position, parent->limit, 0, 0, 0};
    if (parent->length != kOpenChunkLength) {
        // The room left in the parent's chunk caps the sub: at position 12 with length 18 and 4
        // written, it ends at 26. A tighter parent limit stays in force.
        int32_t chunkEnd = parent->position + parent->length - parent->written;
        if (parent->limit == kOpenChunkLength || parent->limit > chunkEnd) sub->limit = chunkEnd;
    }
    if ((sub->position & 1) || (sub->limit != kOpenChunkLength && (sub->limit & 1)))
        return kChunkMisuse;
    return 0;
}

int32_t CloseGroupChunkWriter(ChunkWriter* sub) {
    if (sub->id != 0) return kChunkMisuse;
    ChunkWriter* parent = sub->parent;
    // The difference must be taken before the parent's position is moved up to the sub's.
    parent->written += sub->position - parent->position;
    parent->position = sub->position;
    return 0;
}

int32_t EndGroupChunk(ChunkWriter* sub) {
    int32_t status = CloseGroupChunkWriter(sub);
    return status != 0 ? status : EndChunk(sub->parent);
}

// --- Reading ---

void CopyLongChunkBytes(void* destination, const void* source, int32_t count) {
    std::memcpy(destination, source, size_t(count));
}

int32_t OpenChunkFileReader(ChunkStream* stream, ChunkReader* reader,
                            const ChunkHandlers* handlers) {
    *reader = ChunkReader{nullptr, handlers, stream, 0, 0, 0, 0, 0, 0, 0};
    int32_t end = StreamLengthOrError(stream);
    if (end < 0) return end;
    if (end < 8) return kNotChunkFile;
    reader->end = end;
    return SetStreamPosition(stream, 0, 1) != noErr ? kChunkStreamError : 0;
}

int32_t OpenChunkReader(ChunkReader* parent, ChunkReader* sub) {
    // The sub ends where the parent's chunk data ends. The sum is 64-bit so that an overlong chunk
    // is caught by the test below instead of wrapping.
    int64_t end = int64_t(parent->position) + parent->length - parent->read;
    *sub = ChunkReader{
        parent, parent->handlers, parent->stream, parent->position, int32_t(end), 0, 0, 0,
        0,      parent->swap};
    if (end > parent->end || (end & 1)) return kChunkMalformed;
    // Counts the readers above this one, which bounds how deep handlers can recurse on a hostile
    // or damaged nesting.
    int depth = 1;
    for (const ChunkReader* r = parent; r->parent; r = r->parent)
        if (++depth > kMaxChunkNesting) return kChunkMalformed;
    return 0;
}

int32_t CloseChunkReader(ChunkReader* sub) {
    if (ChunkReader* parent = sub->parent) {
        // Counts the sub's bytes as read in the parent's chunk, so the parent's next
        // ReadChunkHeader skips only what remains.
        parent->read += sub->position - parent->position;
        parent->position = sub->position;
    }
    return 0;
}

int32_t SkipChunkBytes(ChunkReader* reader, int32_t count) {
    if (count <= 0) return 0;
    if (SetStreamPosition(reader->stream, count, 3) != noErr) return kChunkMalformed;
    reader->position += count;
    return 0;
}

// Over bytes in memory the rest of the last chunk is passed over and the
// header taken without the stream's calls: a form of a few thousand
// objects has as many headers.
int32_t ReadChunkHeader(ChunkReader* reader) {
    ChunkStream* stream = reader->stream;
    if (reader->id > 0) {
        // Includes the pad byte: length 7 with 3 read leaves 7 + 1 - 3 = 5.
        int32_t rest = reader->length + (reader->length & 1) - reader->read;
        if (stream->bytes && rest >= 0 && rest <= stream->logicalEnd - stream->position) {
            stream->position += rest;
            reader->position += rest;
        } else {
            int32_t status = SkipChunkBytes(reader, rest);
            if (status != 0) return reader->id = status;
        }
    }
    reader->read = 0;
    reader->groupType = 0;
    // Set ahead so that an early return leaves the reader in a failed state, with no positive id
    // to skip from.
    reader->id = kChunkMalformed;
    int32_t left = reader->end - reader->position;
    if (left == 0) {
        reader->length = 0;
        return reader->id = kChunkEnd;
    }
    if (left < 8) {
        reader->length = left;
        return kChunkMalformed;
    }
    uint32_t header[2];
    if (stream->bytes && stream->logicalEnd - stream->position >= 8) {
        std::memcpy(header, stream->bytes + stream->position, 8);
        stream->position += 8;
    } else {
        int32_t got = ReadStreamBytes(stream, header, 8);
        if (got < 0) return reader->id = kChunkStreamError;
        if (got < 8) return reader->id = kChunkMalformed;
    }
    if (reader->swap) TbxSwapLongArray(header, 2);
    if (!reader->parent) {
        // Only the outermost reader detects byte order: a group id that matches after swapping
        // turns swap on, and sub readers inherit it through OpenChunkReader.
        if (IsTopGroup(TbxSwapLong(header[0]))) {
            reader->swap = 1;
            TbxSwapLongArray(header, 2);
        } else if (!IsTopGroup(header[0])) {
            return reader->id = kNotChunkFile;
        }
    }
    reader->position += 8;
    int32_t id = int32_t(header[0]), length = int32_t(header[1]);
    left -= 8;
    if (id <= 0) return reader->id = kChunkMalformed;
    // A length beyond the enclosing end is refused, so a chunk cannot reach outside its group.
    if (length < 0 || length > left) {
        reader->length = left;
        return reader->id = kChunkMalformed;
    }
    reader->id = id;
    reader->length = length;
    if (IsGroup(FourCharCode(id))) {
        int32_t status = ReadChunkLongs(reader, &reader->groupType, 4);
        if (status != 0) return reader->id = status;
    }
    return id;
}

int32_t ReadChunkDataFromStream(ChunkReader* reader, void* destination, int32_t count) {
    if (count < 0) return kChunkMisuse;
    // A request past the chunk's data consumes nothing, so the caller may still ask for less.
    if (count > reader->length - reader->read) return kChunkShort;
    if (count == 0) return 0;
    int32_t got = ReadStreamBytes(reader->stream, destination, count);
    if (got < 0) return kChunkStreamError;
    if (got < count) return kChunkMalformed;
    reader->position += count;
    reader->read += count;
    return 0;
}

int32_t ReadChunkPStringFromStream(ChunkReader* reader, uint8_t* destination) {
    int32_t status = ReadChunkData(reader, destination, 1);
    if (status != 0) return status;
    int32_t n = destination[0];
    // The length byte and characters together take an even number of bytes: 4 characters read 5
    // more, 5 also read 5. The destination needs up to 256 bytes.
    return ReadChunkData(reader, destination + 1, n + ((n & 1) ? 0 : 1));
}

int32_t DispatchGroupChunk(ChunkReader* reader) {
    int32_t id = ReadChunkHeader(reader);
    if (id == int32_t(kChunkProp)) return reader->id = kChunkMalformed;
    auto handler = IsTopGroup(FourCharCode(id)) ? HandlerOf(reader->handlers, id) : nullptr;
    if (!handler) return id;
    // The result replaces the id. After 0, the next ReadChunkHeader skips nothing and goes on from
    // where the handler left the reader.
    return reader->id = handler(reader);
}

int32_t IgnoreChunk(ChunkReader*) {
    return 0;
}

int32_t ReadChunkFile(ChunkStream* stream, const ChunkHandlers* handlers) {
    ChunkReader reader;
    int32_t status = OpenChunkFileReader(stream, &reader, handlers);
    if (status != 0) return status;
    int32_t id = ReadChunkHeader(&reader);
    auto handler = IsTopGroup(FourCharCode(id)) ? HandlerOf(handlers, id) : nullptr;
    status = handler ? handler(&reader) : id;
    CloseChunkReader(&reader);
    // A positive status is an id that found no handler, or a handler's own positive result.
    return status > 0 ? kNotChunkFile : status;
}

int32_t WalkChunks(ChunkReader* parent, const ChunkHandlers* handlers) {
    ChunkReader sub;
    int32_t status = OpenChunkReader(parent, &sub);
    if (status != 0) return status;
    // Property groups may come only before the first other group, and not at all inside a
    // kChunkCat chunk.
    bool propAllowed = FourCharCode(parent->id) != kChunkCat;
    if (propAllowed) sub.handlers = handlers;
    for (;;) {
        status = ReadChunkHeader(&sub);
        bool isProp = status == int32_t(kChunkProp);
        if (isProp && !propAllowed) {
            status = kChunkMalformed;
            break;
        }
        auto handler = IsGroup(FourCharCode(status)) ? HandlerOf(handlers, status) : nullptr;
        if (!handler) break;
        if (!isProp) propAllowed = false;
        // The sub keeps its id after a 0, so the next ReadChunkHeader skips whatever the handler
        // left unread; IgnoreChunk relies on this.
        status = handler(&sub);
        if (status != 0) break;
    }
    CloseChunkReader(&sub);
    // A positive status here is a data chunk or a group without a handler, and both are refused;
    // running out of chunks is the normal end.
    if (status > 0) return kChunkMalformed;
    return status == kChunkEnd ? 0 : status;
}
