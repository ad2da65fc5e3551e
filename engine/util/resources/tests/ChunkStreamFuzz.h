// The chunk file reader as a fuzz target, and the pieces of it that the tests
// use to make and check their seed files.
//
// ChunkNode: a chunk as the target's handlers saw it: its id, its group type
// (groups only), its declared length, the bytes read from it (data chunks;
// 16-bit and 32-bit values as the reader gives them, in host order) and its
// nested chunks (groups).
//
// The handlers read every group they meet, also groups nested in a 'FORM' or
// 'PROP', and read a data chunk by its id: the low two bits of its last
// character choose whole bytes, 16-bit values, 32-bit values or
// length-prefixed strings; an odd third character reads only the first half
// and leaves the rest for the reader to skip.
#pragma once

#include "engine/util/resources/ChunkStreams.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ChunkNode {
    int32_t id = 0;
    FourCharCode groupType = 0;
    int32_t length = 0;
    std::vector<uint8_t> data;
    std::vector<ChunkNode> children;
    bool operator==(const ChunkNode&) const = default;
};

enum ChunkReadMethod { kReadBytes, kReadShorts, kReadLongs, kReadStrings };
ChunkReadMethod ReadMethodOf(int32_t id);
bool ReadsHalfOf(int32_t id);

// Reads the stream's chunk file with the target's handlers; the reader's
// status, with the top chunk in *top when there is one.
int32_t CaptureChunkFile(ChunkStream* stream, ChunkNode* top);
// Writes the chunks with the chunk writers, in this engine's order, groups
// with open lengths; false when a writer refuses. Skipped data is written as
// zeros.
bool WriteChunkTree(const ChunkNode& top, std::vector<uint8_t>* bytes);

// Answers 1 when the reader accepts the input as a chunk file.
int FuzzChunkStream(const uint8_t* data, size_t size);
