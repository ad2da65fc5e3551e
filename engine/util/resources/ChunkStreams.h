// Chunk files: nested chunks, each a four-character id and a 32-bit length
// followed by the data and, when the length is odd, one zero pad byte. The
// group chunks 'FORM', 'LIST', 'CAT ' and 'PROP' start their data with a
// four-character group type followed by nested chunks. A file's top level
// holds one 'FORM', 'LIST' or 'CAT '; 'CAT ' and 'LIST' hold groups, and a
// 'LIST' may begin with 'PROP' chunks.
//
// This engine writes ids, lengths and group types as 32-bit integers least
// significant byte first ('FORM' is stored as "MROF"). A file whose top id
// reads as a group id with its bytes reversed comes from a writer of the
// other order: the reader then reverses every id, length and group type, and
// the Shorts/Longs readers reverse the data.
//
// kOpenChunkLength declares a length the writer patches when the chunk ends
// (as a writer limit it means no limit); it never stays in a finished file.
//
// Groups nest at most kMaxChunkNesting deep: the walk recurses through the
// handlers for each level, so a file of groups nested without end would
// otherwise exhaust the stack.
//
// Status codes: 0 success, -1 no more chunks at this level, -3 a stream
// transfer or positioning failed, -4 not a chunk file, -6 writer misuse (the
// writer refuses before writing anything), -8 a read longer than what the
// chunk has left, -9 a malformed file (also groups nested too deep).
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>

constexpr int32_t kOpenChunkLength = -2147483647;
constexpr int kMaxChunkNesting = 256;
constexpr FourCharCode kChunkForm = MakeFourCharCode("FORM");
constexpr FourCharCode kChunkList = MakeFourCharCode("LIST");
constexpr FourCharCode kChunkCat = MakeFourCharCode("CAT ");
constexpr FourCharCode kChunkProp = MakeFourCharCode("PROP");

enum : int32_t {
    kChunkEnd = -1,
    kChunkStreamError = -3,
    kNotChunkFile = -4,
    kChunkMisuse = -6,
    kChunkShort = -8,
    kChunkMalformed = -9,
};

// A byte stream over an open file (refNum, through the toolbox file calls),
// or over a memory handle (refNum 0) from a start offset: position
// and ends are relative to the start; logicalEnd is the data length,
// allocatedEnd the room the handle has after the start. tag is 'BPTR' while
// the stream is open. A stream over bytes in memory (bytes set, no handle)
// is read only.
struct ChunkStream {
    int16_t refNum;
    Handle handle;
    int32_t start;
    int32_t position;
    int32_t logicalEnd;
    int32_t allocatedEnd;
    FourCharCode tag;
    const uint8_t* bytes;
};

// Null when the record cannot be allocated. The handle stays the caller's.
ChunkStream* OpenHandleStream(Handle h, int32_t start);
ChunkStream* OpenFileStream(int16_t refNum);
// A read-only stream over size bytes the caller keeps unchanged until the
// stream is closed: no handle is looked up for each read.
ChunkStream* OpenMemoryStream(const void* bytes, int32_t size);
// Closes the file (its result is the result), or trims the handle to the
// data written; the record is released.
OSErr CloseStream(ChunkStream* stream);
// Bytes read (cut to what is left), or a negative error.
int32_t ReadStreamBytes(ChunkStream* stream, void* destination, int32_t count);
// Grows the handle with 4000 bytes of room beyond the data when needed.
OSErr WriteStreamBytes(ChunkStream* stream, const void* source, int32_t count);
OSErr GetStreamLength(ChunkStream* stream, int32_t* length);
// Mode 1 from the start, 2 from the logical end, 3 from the current
// position. Past the end: the end and -39; before the start: 0 and -40.
OSErr SetStreamPosition(ChunkStream* stream, int32_t offset, int16_t mode);
int32_t StreamLengthOrError(ChunkStream* stream);

struct ChunkReader;
// The handlers of the group chunks, each given the reader positioned at the
// group's contents; 0 goes on, anything else stops the walk.
struct ChunkHandlers {
    int32_t (*list)(ChunkReader* reader);
    int32_t (*prop)(ChunkReader* reader);
    int32_t (*form)(ChunkReader* reader);
    int32_t (*cat)(ChunkReader* reader);
};

// A writer of one level: position is where the next byte goes, limit the
// largest position it may reach (or open); id, length and written describe
// the open chunk (id 0 when none is open).
struct ChunkWriter {
    ChunkWriter* parent;
    const ChunkHandlers* handlers;
    ChunkStream* stream;
    int32_t position;
    int32_t limit;
    FourCharCode id;
    int32_t length;
    int32_t written;
};

// A reader of one level: end is where the level ends; id is the current
// chunk's id, or the last status (negative); read counts the bytes consumed
// from the current chunk.
struct ChunkReader {
    ChunkReader* parent;
    const ChunkHandlers* handlers;
    ChunkStream* stream;
    int32_t position;
    int32_t end;
    int32_t id;
    int32_t length;
    FourCharCode groupType;
    int32_t read;
    uint8_t swap;
};

int32_t OpenChunkWriter(ChunkStream* stream, ChunkWriter* writer, int32_t limit);
int32_t BeginChunk(ChunkWriter* writer, FourCharCode id, int32_t length);
int32_t WriteChunkData(ChunkWriter* writer, const void* source, int32_t count);
int32_t EndChunk(ChunkWriter* writer);
int32_t WriteWholeChunk(ChunkWriter* writer, FourCharCode id, int32_t length, const void* data);
int32_t BeginGroupChunk(ChunkWriter* writer, FourCharCode id, int32_t length,
                        FourCharCode groupType, ChunkWriter* sub);
int32_t OpenGroupChunkWriter(ChunkWriter* parent, ChunkWriter* sub);
int32_t CloseGroupChunkWriter(ChunkWriter* sub);
int32_t EndGroupChunk(ChunkWriter* sub);

int32_t OpenChunkFileReader(ChunkStream* stream, ChunkReader* reader,
                            const ChunkHandlers* handlers);
int32_t OpenChunkReader(ChunkReader* parent, ChunkReader* sub);
int32_t CloseChunkReader(ChunkReader* sub);
// The next chunk's id, or a status.
int32_t ReadChunkHeader(ChunkReader* reader);
// ReadChunkData through the stream's own read: any stream, any count.
int32_t ReadChunkDataFromStream(ChunkReader* reader, void* destination, int32_t count);
// Copies count bytes for the readers of short fields and strings. The
// compiler expands a copy of a bounded but unknown size (a string of at
// most 256 bytes) into a string instruction whose start-up costs more than
// the copy: up to 32 bytes are moved here as two overlapping words, longer
// copies go to the library. A constant count is left to the compiler.
void CopyLongChunkBytes(void* destination, const void* source, int32_t count);
// count bytes, N <= count <= 2 N, as the first and the last N.
template <int32_t N>
[[gnu::always_inline]] inline void CopyOverlapping(uint8_t* d, const uint8_t* s, int32_t count) {
    uint8_t head[N], tail[N];
    std::memcpy(head, s, N);
    std::memcpy(tail, s + count - N, N);
    std::memcpy(d, head, N);
    std::memcpy(d + count - N, tail, N);
}
[[gnu::always_inline]] inline void CopyChunkBytes(void* destination, const void* source, int32_t count) {
    if (__builtin_constant_p(count)) {
        std::memcpy(destination, source, size_t(count));
        return;
    }
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (count > 32) {
        CopyLongChunkBytes(d, s, count);
    } else if (count >= 16) {
        CopyOverlapping<16>(d, s, count);
    } else if (count >= 8) {
        CopyOverlapping<8>(d, s, count);
    } else if (count >= 4) {
        CopyOverlapping<4>(d, s, count);
    } else if (count > 0) {
        d[0] = s[0];
        if (count > 1) d[1] = s[1];
        if (count > 2) d[2] = s[2];
    }
}

// Stored forms are read a few bytes at a time: from a memory stream the
// bytes are copied here, without a call, and always in line so that a read
// of a constant size is a plain move. False when the chunk or the stream
// does not hold count bytes (or count is not positive); nothing is taken.
[[gnu::always_inline]] inline bool TakeChunkBytes(ChunkReader* reader, void* destination, int32_t count) {
    ChunkStream* stream = reader->stream;
    if (!stream->bytes || count <= 0 || count > reader->length - reader->read ||
        count > stream->logicalEnd - stream->position)
        return false;
    CopyChunkBytes(destination, stream->bytes + stream->position, count);
    stream->position += count;
    reader->position += count;
    reader->read += count;
    return true;
}
[[gnu::always_inline]] inline int32_t ReadChunkData(ChunkReader* reader, void* destination, int32_t count) {
    return TakeChunkBytes(reader, destination, count) ? 0 : ReadChunkDataFromStream(reader, destination, count);
}
[[gnu::always_inline]] inline int32_t ReadChunkShorts(ChunkReader* reader, void* destination, int32_t count) {
    int32_t status = ReadChunkData(reader, destination, count);
    if (status == 0 && reader->swap) TbxSwapWordArray(destination, count / 2);
    return status;
}
[[gnu::always_inline]] inline int32_t ReadChunkLongs(ChunkReader* reader, void* destination, int32_t count) {
    int32_t status = ReadChunkData(reader, destination, count);
    if (status == 0 && reader->swap) TbxSwapLongArray(destination, count / 4);
    return status;
}
// Reads a length-prefixed string and the pad that makes its size even (the
// pad lands after the characters: destination holds 257 bytes).
int32_t ReadChunkPStringFromStream(ChunkReader* reader, uint8_t* destination);
// From a memory stream the whole string is copied in one piece when the
// chunk holds it; anything else goes the stream's way, byte by byte as read.
[[gnu::always_inline]] inline int32_t ReadChunkPString(ChunkReader* reader, uint8_t* destination) {
    ChunkStream* stream = reader->stream;
    if (stream->bytes && reader->read < reader->length && stream->position < stream->logicalEnd) {
        const int32_t n = stream->bytes[stream->position];
        if (TakeChunkBytes(reader, destination, 1 + n + ((n & 1) ? 0 : 1))) return 0;
    }
    return ReadChunkPStringFromStream(reader, destination);
}
int32_t SkipChunkBytes(ChunkReader* reader, int32_t count);
int32_t ReadChunkFile(ChunkStream* stream, const ChunkHandlers* handlers);
int32_t WalkChunks(ChunkReader* parent, const ChunkHandlers* handlers);
int32_t DispatchGroupChunk(ChunkReader* reader);
int32_t IgnoreChunk(ChunkReader* reader);
