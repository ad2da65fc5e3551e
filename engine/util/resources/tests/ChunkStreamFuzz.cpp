// Fuzz target for the chunk file reader over a memory stream. Built into the
// unit tests (driven there by deterministic mutations of files made by the
// chunk writers) and, with QZ_FUZZ and clang, as a libFuzzer program of its
// own.
//
// Beyond not crashing: the status is one the reader documents; every data
// read stays inside its chunk; an accepted file written out again with the
// chunk writers reads back as the same chunks, and writing those gives the
// same bytes; and no handle outlives the target.
#include "engine/util/resources/tests/ChunkStreamFuzz.h"

#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <memory>

namespace {

// The chunks open while a file is read: the innermost last (the first is a
// holder for the top chunk).
struct CaptureState {
    std::vector<ChunkNode*> open;
};
CaptureState gCapture;

bool IsGroupId(int32_t id) {
    FourCharCode code = FourCharCode(id);
    return code == kChunkForm || code == kChunkList || code == kChunkCat || code == kChunkProp;
}

ChunkNode* Add(ChunkReader* reader) {
    ChunkNode* parent = gCapture.open.back();
    parent->children.push_back({reader->id, reader->groupType, reader->length, {}, {}});
    return &parent->children.back();
}

int32_t ReadGroup(ChunkReader* reader);
int32_t ReadForm(ChunkReader* reader);
const ChunkHandlers kHandlers = {ReadGroup, ReadForm, ReadForm, ReadGroup};

// Reads count bytes by the method into the node's data.
int32_t ReadInto(ChunkReader* reader, ChunkReadMethod method, int32_t count, ChunkNode* node) {
    if (count <= 0) return 0;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(count)]);
    int32_t status = method == kReadShorts  ? ReadChunkShorts(reader, bytes.get(), count)
                     : method == kReadLongs ? ReadChunkLongs(reader, bytes.get(), count)
                                            : ReadChunkData(reader, bytes.get(), count);
    if (status == 0) node->data.insert(node->data.end(), bytes.get(), bytes.get() + count);
    return status;
}

int32_t ReadDataChunk(ChunkReader* reader) {
    ChunkNode* node = Add(reader);
    ChunkReadMethod method = ReadMethodOf(reader->id);
    int32_t want = ReadsHalfOf(reader->id) ? reader->length / 2 : reader->length;
    int32_t status = 0;
    if (method == kReadStrings) {
        std::unique_ptr<uint8_t[]> text(new uint8_t[257]);
        while (status == 0 && reader->read < want) {
            int32_t before = reader->read;
            status = ReadChunkPString(reader, text.get());
            node->data.insert(node->data.end(), text.get(), text.get() + (reader->read - before));
        }
        // A string longer than the chunk: its length byte is read, the rest is bytes.
        if (status == kChunkShort) status = 0;
        method = kReadBytes;
    }
    if (status == 0) status = ReadInto(reader, method, want - reader->read, node);
    if (status != 0) return status;
    FuzzCheck(reader->read == int32_t(node->data.size()), "a chunk counts the bytes read");
    uint8_t byte;
    FuzzCheck(ReadChunkData(reader, &byte, reader->length - reader->read + 1) == kChunkShort,
              "a read past the chunk is refused");
    return 0;
}

// 'LIST' and 'CAT ': the reader's own walk.
int32_t ReadGroup(ChunkReader* reader) {
    gCapture.open.push_back(Add(reader));
    int32_t status = WalkChunks(reader, &kHandlers);
    gCapture.open.pop_back();
    return status;
}

// 'FORM' and 'PROP': data chunks and nested groups.
int32_t ReadForm(ChunkReader* reader) {
    gCapture.open.push_back(Add(reader));
    ChunkReader sub;
    int32_t status = OpenChunkReader(reader, &sub);
    while (status == 0) {
        int32_t id = ReadChunkHeader(&sub);
        if (id < 0) {
            status = id == kChunkEnd ? 0 : id;
            break;
        }
        if (!IsGroupId(id))
            status = ReadDataChunk(&sub);
        else if (FourCharCode(id) == kChunkList || FourCharCode(id) == kChunkCat)
            status = ReadGroup(&sub);
        else
            status = ReadForm(&sub);
    }
    CloseChunkReader(&sub);
    gCapture.open.pop_back();
    return status;
}

int32_t WriteNode(ChunkWriter* writer, const ChunkNode& node) {
    if (!IsGroupId(node.id)) {
        std::vector<uint8_t> bytes = node.data;
        bytes.resize(size_t(node.length), 0);
        return WriteWholeChunk(writer, FourCharCode(node.id), node.length, bytes.data());
    }
    ChunkWriter sub;
    int32_t status =
        BeginGroupChunk(writer, FourCharCode(node.id), kOpenChunkLength, node.groupType, &sub);
    for (size_t i = 0; i < node.children.size() && status == 0; ++i)
        status = WriteNode(&sub, node.children[i]);
    return status == 0 ? EndGroupChunk(&sub) : status;
}

int32_t CaptureBytes(const uint8_t* data, size_t size, ChunkNode* top) {
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return kChunkStreamError;
    ChunkStream* stream = OpenHandleStream(input.handle, 0);
    int32_t status = stream ? CaptureChunkFile(stream, top) : kChunkStreamError;
    if (stream) CloseStream(stream);
    DisposeFuzzInput(&input);
    return status;
}

} // namespace

ChunkReadMethod ReadMethodOf(int32_t id) {
    return ChunkReadMethod(id & 3);
}

bool ReadsHalfOf(int32_t id) {
    return (id >> 8) & 1;
}

int32_t CaptureChunkFile(ChunkStream* stream, ChunkNode* top) {
    ChunkNode holder;
    gCapture.open = {&holder};
    int32_t status = ReadChunkFile(stream, &kHandlers);
    gCapture.open.clear();
    *top = holder.children.empty() ? ChunkNode{} : holder.children.front();
    return status;
}

bool WriteChunkTree(const ChunkNode& top, std::vector<uint8_t>* bytes) {
    Handle h = TbxNewHandle(0);
    ChunkStream* stream = h ? OpenHandleStream(h, 0) : nullptr;
    if (!stream) {
        if (h) TbxDisposeHandle(h);
        return false;
    }
    ChunkWriter writer;
    int32_t status = OpenChunkWriter(stream, &writer, kOpenChunkLength);
    if (status == 0) status = WriteNode(&writer, top);
    CloseStream(stream);
    bytes->assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return status == 0;
}

int FuzzChunkStream(const uint8_t* data, size_t size) {
    int32_t handles = TbxLiveHandleCount();
    ChunkNode top;
    int32_t status = CaptureBytes(data, size, &top);
    FuzzCheck(status == 0 || status == kChunkStreamError || status == kNotChunkFile ||
                  status == kChunkShort || status == kChunkMalformed,
              "the reader answers a status it documents");
    if (status == 0) {
        std::vector<uint8_t> first, second;
        FuzzCheck(WriteChunkTree(top, &first), "an accepted file's chunks write");
        ChunkNode again;
        FuzzCheck(CaptureBytes(first.data(), first.size(), &again) == 0, "a rewritten file reads");
        FuzzCheck(again == top, "a rewritten file reads as the same chunks");
        FuzzCheck(WriteChunkTree(again, &second) && second == first,
                  "writing the chunks again gives the same bytes");
    }
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the target");
    return status == 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzChunkStream(data, size);
    return 0;
}
#endif
