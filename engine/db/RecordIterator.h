// Walking the stored images of many records without making each one the
// current record: sorts, array transfers and exports read fields this way.
//
// Records already in the cache are handed out first, straight from the
// cache; the others are read from the data file in batches, several records
// per read when they lie one after another or a little apart, into one large
// buffer. A small share of the records read is added to the cache on the way.
//
// An image is a cache block: a 6-byte prefix (use counter, data address),
// then the serialized record. A cached image is lent (one at a time, engine
// wide); a record read from the file, or a second cached one while one is
// lent, is handed out as a copy. ReleaseIteratedRecord gives either back.
#pragma once

#include "engine/db/CacheDirectory.h"
#include "engine/db/DataFile.h"
#include "platform/toolbox/MacTypes.h"

struct TypedValue;

constexpr int32_t kIteratorBatchCapacity = 1024;

// A bitmap source: the set bits of a record bitmap, cached records in a
// first pass, the deferred ones (kept as a run list) in a second.
struct IteratorBitmapSource {
    Handle bitmap;
    int32_t bitCount;
    int32_t currentBit;
    int32_t lastDeferred;
    int32_t runIndex;
    int32_t runCount;
    int32_t runCapacity;
    // 16-bit entries: 0 or less skips its magnitude, above 0 a run of that
    // many consecutive records starting at the position reached.
    Handle runList;
    int16_t pass; // 1 first, 0 second
    int32_t firstPassCount;
    // Second pass: the position reached, what is left of the current run,
    // and whether skips led to the position (a run then starts on it).
    int32_t position;
    int32_t runRemaining;
    uint8_t afterSkip;
};

struct IteratorListSource {
    int32_t nextIndex;
    Handle records; // 32-bit record numbers
    int32_t count;
};

struct RecordIterator {
    int16_t table;
    uint8_t bitmapSource;
    Handle readBuffer;
    int32_t readBufferSize;
    int32_t bytesUsed;
    Handle batchRecords;
    // Per record of the batch, where it starts and ends in the buffer (two
    // longs): records need not follow one another without a gap.
    Handle batchOffsets;
    int32_t batchCapacity;
    int32_t batchCount;
    int32_t batchIndex;
    DataAddress batchAddress; // where the batch's first record lies
    int32_t lookAhead;
    int32_t cacheMark;
    int32_t cacheQuota;
    IteratorBitmapSource bits;
    IteratorListSource list;
    // The cache directory walked record after record.
    RecordCacheCursor cursor;
};

void OpenRecordIteratorOnBitmap(RecordIterator* it, int16_t table, Handle bitmap);
void OpenRecordIteratorOnList(RecordIterator* it, int16_t table, Handle records, int32_t count);
void InitIteratorBitmapSource(IteratorBitmapSource* source, int16_t table, Handle bitmap);
void AllocateIteratorBuffers(RecordIterator* it);
// The next record number (-1 at the end) and its image: null when the
// record has no live stored form, is longer than the read buffer, or its
// read or check failed.
int32_t NextIteratedRecord(RecordIterator* it, Handle* image);
void ReleaseIteratedRecord(RecordIterator* it, Handle image);
void CloseRecordIterator(RecordIterator* it);
// A field of an image converted to the wanted field type (alpha 0, real 1,
// date 4, boolean 6, integer 8, long 9, time 11) into a typed value; false
// when no value of that type can be had.
bool GetIteratedFieldValue(Handle image, int16_t field, uint8_t wanted, TypedValue* out);
// The same from an image's bytes (size: the block's) already at hand; the
// bytes are read before anything that may allocate.
bool GetImageFieldValue(const uint8_t* image, int32_t size, int16_t field, uint8_t wanted, TypedValue* out);
// A real, integer, long or time field of an image's bytes that the image
// stores inline in that same type, as a double: what GetImageFieldValue gives
// for it, without making a typed value. False when the image stores the
// field otherwise (another type, separately, past its fields) or is damaged.
bool GetImageFieldNumber(const uint8_t* image, int32_t size, int16_t field, uint8_t type, double* x);
// Reorders the records for OpenRecordIteratorOnList outside a transaction:
// cached records first, then the others by ascending data address. With
// positions, a new handle of each entry's former index.
void PrepareRecordBatch(int16_t table, Handle records, int32_t count, Handle* positions);

// Counted by every store of a record image into the cache.
extern int32_t CacheStoreCounter;
