// What the readers and writers of chunked forms share inside the form model:
// body reading that stops where a chunk ends, body writing that keeps the
// first error, and the steps of the record reader.
#pragma once

#include "engine/forms/model/FormLayouts.h"
#include "engine/util/resources/ChunkStreams.h"

#include <algorithm>
#include <cstddef>

struct ChunkHandlers;

// A body reader's answer: the rest of the chunk is passed over (a name too
// long to be one), which is not an error.
constexpr int32_t kStopBody = 1;

// Object bodies are read a few bytes at a time: these stay in line, so that
// each read of a fixed size is a bounds check and a move.
[[gnu::always_inline]] inline int32_t BodyLeft(ChunkReader* r) { return r->length - r->read; }
[[gnu::always_inline]] inline int32_t ReadBytes(ChunkReader* r, void* out, int32_t n) { return ReadChunkData(r, out, n); }
[[gnu::always_inline]] inline int32_t ReadShort(ChunkReader* r, int16_t* out) { return ReadChunkShorts(r, out, 2); }
[[gnu::always_inline]] inline int32_t ReadLong(ChunkReader* r, int32_t* out) { return ReadChunkLongs(r, out, 4); }
[[gnu::always_inline]] inline int32_t ReadRect(ChunkReader* r, Rect* out) { return ReadChunkShorts(r, out, 8); }
// A length byte and its characters; longer than limit: empty and kStopBody.
[[gnu::always_inline]] inline int32_t ReadName(ChunkReader* r, uint8_t* out, int limit) {
    uint8_t n = 0;
    int32_t status = ReadChunkData(r, &n, 1);
    if (status != 0) return status;
    if (n > limit) {
        out[0] = 0;
        return kStopBody;
    }
    out[0] = n;
    return ReadChunkData(r, out + 1, n);
}

// Room for any object a chunk makes: the record reader builds each object
// in place there, turns it into its record and destroys it, so no object
// is allocated per chunk.
constexpr size_t kObjectStorageSize =
    std::max({sizeof(RectFormObject), sizeof(RoundRectFormObject), sizeof(OvalFormObject), sizeof(LineFormObject),
              sizeof(GridFormObject), sizeof(TextFormObject), sizeof(GroupBoxFormObject), sizeof(PictureFormObject),
              sizeof(StaticPictureFormObject), sizeof(GroupFormObject), sizeof(MultiFormObject),
              sizeof(VariableFormObject), sizeof(FieldFormObject)});
struct alignas(std::max_align_t) ObjectStorage {
    unsigned char bytes[kObjectStorageSize];
};
// Destroys an object the reader made: in place when it lives in the
// reader's storage, else deleted.
void DiscardObject(FormChunkReaderState* s, FormObject* object);

struct BodyWriter {
    ChunkWriter* w;
    int32_t status = 0;
    void Bytes(const void* p, int32_t n);
    void Short(int16_t v);
    void Long(int32_t v);
    // A name of at most 31 characters.
    void Name(const uint8_t* p);
};

const ChunkHandlers* FormLayoutHandlers();
const ChunkHandlers* FormRecordHandlers();
int32_t ReadFormGroup(ChunkReader* reader, bool recordReader);
int32_t StartPages(FormChunkReaderState* s, ChunkReader* r);
void EndPage(FormChunkReaderState* s);
void FreeUnplacedObjects(FormChunkReaderState* s);
void RenumberPages(FormChunkReaderState* s, const std::vector<FontNameEntry>& table);
int32_t ReadEntryFilterChunk(FormChunkReaderState* s, ChunkReader* r, Handle* out);
void WriteEntryFilterChunk(BodyWriter& out, Handle filter);
int32_t WriteGroupMembers(FormChunkReaderState* s, ChunkWriter* w, FormObject* first);
int32_t WriteDrawIfChanged(FormChunkReaderState* s, ChunkWriter* w, const DrawAttributes& draw);
int32_t WriteFontIfChanged(FormChunkReaderState* s, ChunkWriter* w, FontAttributes font);
void AddFontName(FormChunkReaderState* s, int16_t number);
bool InEngineDialogProcess();
int16_t StoreMethodChunk(FormChunkReaderState* s, ChunkReader* r);
Handle ReadDefaultValuesChunk(ChunkReader* r);
// BuildFormObjects' reading of the stored form's data (either format) into
// the layout's pages; the ids of method resources a chunked form brought
// go into methodIds when it is given.
void ReadStoredLayout(FormLayout* layout, Handle resource, int16_t id, bool engineDialog,
                      std::vector<int16_t>* methodIds);

// The record reader's steps (ChunkedFormRecords.cpp).
int32_t StartRecordPages(FormChunkReaderState* s, int16_t lastPage);
void EndRecordPage(FormChunkReaderState* s);
int32_t AppendObjectRecord(FormChunkReaderState* s, FormObject* object);
void RenumberRecordFonts(FormChunkReaderState* s, const std::vector<FontNameEntry>& table);
void TakeRecordDefaults(FormChunkReaderState* s, ChunkReader* r);
void TakeRecordMethod(FormChunkReaderState* s, ChunkReader* r);
// ReadChunkedFormRecord, noting the ids of the method resources it added.
Handle ReadChunkedFormRecordNoting(Handle resource, uint8_t* sizeObjectName, std::vector<int16_t>* methodIds);
void FinishRecordGroup(FormChunkReaderState* s, Handle groupRecord);
