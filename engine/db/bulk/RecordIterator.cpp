/*
 * Visits the records of a bitmap or list and hands out their images, reading neighbouring records
 * from the data file together. NextIteratedRecord serves cached records at once, gathers others
 * into a batch, and lets ReadIteratedRecord check and copy them out of the shared read buffer one
 * per call. A bitmap is walked twice: cached records first, then the deferred ones from a run
 * list. An opened iterator must be closed, and its images go back through ReleaseIteratedRecord.
 * The field readers take values straight from an image, and PrepareRecordBatch orders a list so
 * that more records share a read.
 */
#include "engine/db/RecordIterator.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/DataFile.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/Transactions.h"
#include "engine/db/cache/FieldLayout.h"
#include "engine/core/Values.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// NextIteratedRecord notes this counter before a batch is read. While it differs from the
// iterator's mark, ReadIteratedRecord puts no records of the batch into the cache, as the buffer
// may be older than what was stored since.
int32_t CacheStoreCounter = 0;

namespace {

constexpr int16_t kStoredRecordDescription = 50;
constexpr int16_t kIteratorKind = 2;
// The largest count or distance a signed 16-bit run entry can hold.
constexpr int32_t kRunLimit = 32767;
// 32 MB; AllocateIteratorBuffers lets a walk cache more of its records up to this size.
constexpr int32_t kSmallCacheArea = 33554432;
// The most bytes a batch read passes over between two of its records.
constexpr int32_t kBatchGap = 8192;

// The one cached block lent out at a time, engine wide.
struct LentSlot {
    // Meaningful while taken is 1; ReleaseIteratedRecord compares against it to tell a lent block
    // from a copy.
    Handle block = 0;
    uint8_t taken = 0;
};
LentSlot gLent;

int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
int32_t Long(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// The pointer holds only until the block moves, so it is fetched anew after calls that may
// allocate.
int32_t* LongsOf(Handle h) { return reinterpret_cast<int32_t*>(TbxDeref(h)); }
int16_t* RunsOf(Handle h) { return reinterpret_cast<int16_t*>(TbxDeref(h)); }

// --- The run list of deferred records ---

bool AppendRunEntry(IteratorBitmapSource* s, int16_t entry) {
    // Room grows by 100 entries (200 bytes) at a time; when growing fails, the entries already
    // there stay as they are.
    if (s->runCount >= s->runCapacity) {
        int32_t bytes = 2 * (s->runCapacity + 100);
        if (!s->runList) {
            s->runList = NewHandleNoGrow(bytes);
            if (!s->runList) return false;
        } else if (SetHandleSizeNoGrow(s->runList, bytes) != noErr) {
            return false;
        }
        s->runCapacity += 100;
    }
    RunsOf(s->runList)[s->runCount++] = entry;
    return true;
}

bool AppendSkip(IteratorBitmapSource* s, int32_t distance) {
    // A distance of 70000 becomes -32767, -32767, -4466; a distance of 0 adds nothing.
    while (distance > 0) {
        int32_t chunk = std::min(distance, kRunLimit);
        if (!AppendRunEntry(s, int16_t(-chunk))) return false;
        distance -= chunk;
    }
    return true;
}

// Records must come in rising order. Records 5, 6, 7 and 10 give the entries -5, 3, -3, 1: a skip
// to 5, a run of three, a skip of 3 counted from record 7, and a run of one.
bool DeferRecord(IteratorBitmapSource* s, int32_t record) {
    bool ok;
    // The first skip counts from record 0, so a list that starts with record 0 has no skip in
    // front.
    if (s->lastDeferred < 0) {
        ok = AppendSkip(s, record) && AppendRunEntry(s, 1);
    } else if (record == s->lastDeferred + 1) {
        int16_t& last = RunsOf(s->runList)[s->runCount - 1];
        // A full run of 32767 is followed by a new run with no skip between, which
        // NextDeferredRecord reads as going on with the next record.
        if (last > 0 && last < kRunLimit) {
            ++last;
            ok = true;
        } else {
            ok = AppendRunEntry(s, 1);
        }
    } else {
        ok = AppendSkip(s, record - s->lastDeferred) && AppendRunEntry(s, 1);
    }
    if (ok) s->lastDeferred = record;
    return ok;
}

// Second pass: the list is read, not consumed. A run's first record is the
// position the skips reached; a run that follows a run goes on one past it.
int32_t NextDeferredRecord(IteratorBitmapSource* s) {
    // Entries are taken until one starts a run. At the end runIndex stays put, so further calls
    // answer -1 again.
    while (s->runRemaining == 0) {
        if (s->runIndex >= s->runCount) return -1;
        int16_t entry = RunsOf(s->runList)[s->runIndex++];
        if (entry <= 0) {
            s->position += -entry;
            s->afterSkip = 1;
        } else {
            s->runRemaining = entry;
        }
    }
    // After a skip the position already is the run's first record; otherwise it moves one on. The
    // entries -5, 3 give 5, 6, 7 this way.
    if (!s->afterSkip) ++s->position;
    s->afterSkip = 0;
    --s->runRemaining;
    return s->position;
}

// The source's next record; *cached the cache's block for it (first pass
// and list), else 0.
int32_t NextSourceRecord(RecordIterator* it, Handle* cached) {
    *cached = 0;
    if (!it->bitmapSource) {
        IteratorListSource& l = it->list;
        // A list is visited in the caller's order in a single pass, cached or not.
        if (l.nextIndex >= l.count || !l.records) return -1;
        int32_t record = LongsOf(l.records)[l.nextIndex++];
        *cached = LookupCachedRecordAt(&it->cursor, record, it->table);
        return record;
    }
    IteratorBitmapSource* s = &it->bits;
    while (s->pass == 1) {
        int32_t bit = s->bitmap ? NextSetBit(reinterpret_cast<const uint8_t*>(TbxDeref(s->bitmap)),
                                             s->currentBit + 1, s->bitCount)
                                : -1;
        if (bit < 0) {
            s->pass = 0;
            s->position = 0;
            s->runIndex = 0;
            s->runRemaining = 0;
            // Starts at 1 so that a run with no skip before it begins at record 0 and not at 1.
            s->afterSkip = 1;
            break;
        }
        s->currentBit = bit;
        if (Handle h = LookupCachedRecordAt(&it->cursor, bit, it->table)) {
            *cached = h;
            ++s->firstPassCount;
            return bit;
        }
        if (!DeferRecord(s, bit)) {
            // No room for the list: the first pass ends at this record.
            s->currentBit = s->bitCount;
        }
    }
    // Deferred records come back with *cached still 0; no second lookup is made for them here.
    return NextDeferredRecord(s);
}

Handle CopyBlock(Handle source) {
    // Set beforehand, so that a clone that delivers nothing gives 0.
    Handle copy = 0;
    CloneCacheBlock(source, &copy);
    return copy;
}

// The first cached block goes out itself, without a copy. While it is out, further requests get a
// clone, also those of another iterator, as the slot is shared.
Handle HandOutCached(Handle cached) {
    if (!gLent.taken) {
        gLent.taken = 1;
        gLent.block = cached;
        return cached;
    }
    return CopyBlock(cached);
}

int32_t SegmentUnit(DataAddress address) {
    DataSegment* segment = SegmentEntry(SegmentOfAddress(address));
    // The fallback also keeps the unit above zero, which RoundUp needs as its divisor.
    return segment && segment->unit > 0 ? segment->unit : 128;
}

int32_t RoundUp(int32_t n, int32_t unit) {
    // 300 bytes in units of 128 give 384.
    return int32_t((int64_t(n) + unit - 1) / unit * unit);
}

// Hands out the next record of the batch from the buffer.
int32_t ReadIteratedRecord(RecordIterator* it, Handle* image) {
    // The index moves on before the checks, so a damaged record is passed over by the next call
    // and not met again.
    int32_t k = it->batchIndex++;
    int32_t record = LongsOf(it->batchRecords)[k];
    int32_t offset = LongsOf(it->batchOffsets)[2 * k];
    // The last record ends at bytesUsed and not at its noted end, because a repeated read may have
    // dropped its rounding.
    int32_t end = k + 1 < it->batchCount ? LongsOf(it->batchOffsets)[2 * k + 1] : it->bytesUsed;
    *image = 0;
    uint8_t* base = reinterpret_cast<uint8_t*>(TbxDeref(it->readBuffer)) + offset;
    uint8_t header[kStoredRecordHeaderSize];
    // The header is swapped in this copy; the buffer keeps the file's bytes until the record has
    // passed its checks.
    std::memcpy(header, base, sizeof header);
    uint16_t mark;
    std::memcpy(&mark, header, 2);
    bool other = mark != kRecordMarkNative;
    if (other) {
        int32_t walked = 0;
        SwapStructureFromFile(kStoredRecordDescription, header, 0, &walked, kStoredRecordHeaderSize);
        std::memcpy(&mark, header, 2);
    }
    uint16_t checksum;
    std::memcpy(&checksum, header + 2, 2);
    // Length of the data behind the header. The test against end below keeps it inside this
    // record's share of the buffer before the data is summed.
    int32_t n = Long(header + 10);
    // The number in the header must be the record's: a sound record of
    // another at this address passes its checksum.
    bool good = (mark == kRecordMarkNative || mark == kRecordMarkUnchecked || mark == kRecordMarkOther) && n >= 0 &&
                n <= end - offset - kStoredRecordHeaderSize &&
                Long(header + 6) == StoredRecordIdentity(record, it->table);
    uint8_t* data = base + kStoredRecordHeaderSize;
    if (good && mark != kRecordMarkUnchecked) {
        uint16_t sum = XorChecksum16(data, n);
        // The sum was taken over data still in the other byte order, while the header's checksum
        // is already swapped. Exchanging the two bytes makes them comparable: 0x12CB becomes
        // 0xCB12.
        if (other) sum = uint16_t(sum << 8 | sum >> 8);
        good = sum == checksum;
    }
    if (!good) {
        gUtil.LastToolboxError = kDamagedRecordErr;
        // A number without an image lets the caller fetch the record another way.
        return record;
    }
    if (other) {
        FlipRecordByteOrder(data, n, 0);
        // The buffer now holds our order: the record must not be flipped twice.
        uint16_t native = kRecordMarkNative;
        std::memcpy(base, &native, 2);
        std::memcpy(base + 2, &checksum, 2);
    }
    DataAddress address = it->batchAddress + offset;
    // The quota limits how much one walk adds to the cache. A store made elsewhere since the batch
    // was read moves the counter and stops the caching; the iterator's own stores bring the mark
    // up to date below.
    if (it->cacheQuota > 0 && CacheStoreCounter == it->cacheMark) {
        Handle cached = CacheAllocate(n + kCachedRecordPrefix, kIteratorKind);
        if (cached) {
            uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(cached));
            // The allocation may have moved the read buffer, so its address is taken again.
            base = reinterpret_cast<uint8_t*>(TbxDeref(it->readBuffer)) + offset;
            int16_t zero = 0;
            std::memcpy(p, &zero, 2);
            // The prefix of a cached block carries the record's file address behind its first
            // word.
            std::memcpy(p + 2, &address, 4);
            std::memcpy(p + kCachedRecordPrefix, base + kStoredRecordHeaderSize, size_t(n));
            // An accepted block stays with the cache; a refused one is released here and costs no
            // quota.
            if (StoreRecordInCache(record, it->table, cached)) {
                it->cacheMark = CacheStoreCounter;
                --it->cacheQuota;
            } else {
                CacheRelease(cached);
            }
        }
    }
    // The image needs the record's header, slots and inline data only.
    base = reinterpret_cast<uint8_t*>(TbxDeref(it->readBuffer)) + offset;
    data = base + kStoredRecordHeaderSize;
    int32_t wanted = n;
    // With 10 fields and 100 bytes of inline data this is 14 + 40 + 100 = 154 bytes, however long
    // the stored record is. The smaller of the two lengths is copied.
    if (n >= 8) wanted = std::min<int32_t>(n, 14 + 4 * int32_t(Word(data + 4)) + int32_t(uint16_t(Word(data + 2))));
    Handle copy = CacheAllocate(wanted + kCachedRecordPrefix, kIteratorKind);
    if (!copy) return record;
    uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(copy));
    data = reinterpret_cast<uint8_t*>(TbxDeref(it->readBuffer)) + offset + kStoredRecordHeaderSize;
    // Unlike the block stored in the cache, this copy has no file address in its prefix.
    std::memset(p, 0, kCachedRecordPrefix);
    std::memcpy(p + kCachedRecordPrefix, data, size_t(wanted));
    *image = copy;
    return record;
}

} // namespace

void InitIteratorBitmapSource(IteratorBitmapSource* source, int16_t table, Handle bitmap) {
    *source = IteratorBitmapSource{};
    source->bitmap = bitmap;
    int32_t bits = bitmap ? 8 * TbxGetHandleSize(bitmap) : 0;
    // Bits past the table's last record are left out. Without a bitmap the count is 0 and the walk
    // ends at once.
    source->bitCount = std::min(bits, TableRecordCount(table));
    // The search starts one past currentBit, so -1 makes bit 0 the first one looked at.
    source->currentBit = -1;
    source->lastDeferred = -1;
    source->pass = 1;
}

void AllocateIteratorBuffers(RecordIterator* it) {
    it->batchCapacity = kIteratorBatchCapacity;
    it->batchRecords = CacheAllocate(4 * kIteratorBatchCapacity, kIteratorKind);
    // Two longs for each record: where it starts in the read buffer and where its rounded length
    // ends.
    it->batchOffsets = CacheAllocate(8 * kIteratorBatchCapacity, kIteratorKind);
    it->readBuffer = 0;
    it->readBufferSize = 0;
    // Takes the largest buffer to be had of 128, 64 and 32 KB. With none the iterator still runs,
    // but records that are not cached come out as numbers without images.
    for (int32_t size : {131072, 65536, 32768}) {
        if ((it->readBuffer = NewHandleNoGrow(size)) != 0) {
            it->readBufferSize = size;
            break;
        }
    }
    it->batchCount = 0;
    it->batchIndex = 0;
    it->bytesUsed = 0;
    it->lookAhead = -1;
    it->cacheMark = 0;
    int32_t visits = 0;
    if (it->bitmapSource) {
        if (it->bits.bitmap)
            visits = CountSetBits(reinterpret_cast<const uint8_t*>(TbxDeref(it->bits.bitmap)), it->bits.bitCount);
    } else {
        visits = it->list.count;
    }
    // A walk may add a fifth of its records to the cache, 200 of 1000 and none of 4. In a cache of
    // up to 32 MB with more free than the reclaim minimum it may add them all.
    it->cacheQuota = visits / 5;
    if (gCache.areaSize <= kSmallCacheArea && CacheFreeBytes() > gCache.minimumReclaim) it->cacheQuota = visits;
}

void OpenRecordIteratorOnBitmap(RecordIterator* it, int16_t table, Handle bitmap) {
    *it = RecordIterator{};
    // The bitmap stays the caller's: it has to live as long as the walk, and closing does not
    // dispose of it. The iterator was just overwritten, so one still open must be closed before it
    // is opened again, or its buffers are lost.
    it->table = table;
    it->bitmapSource = 1;
    InitIteratorBitmapSource(&it->bits, table, bitmap);
    AllocateIteratorBuffers(it);
}

void OpenRecordIteratorOnList(RecordIterator* it, int16_t table, Handle records, int32_t count) {
    *it = RecordIterator{};
    it->table = table;
    it->bitmapSource = 0;
    it->list.records = records;
    // Must not exceed the number of longs in the handle; the walk checks against this count and
    // not against the handle's size.
    it->list.count = count;
    it->list.nextIndex = 0;
    // The source has to be filled in by now, since the cache quota is worked out from its count.
    AllocateIteratorBuffers(it);
}

// Gives the next record number, or -1 at the end. A number with *image 0 belongs to a record whose
// image could not be read or copied here.
int32_t NextIteratedRecord(RecordIterator* it, Handle* image) {
    *image = 0;
    if (it->batchIndex < it->batchCount) return ReadIteratedRecord(it, image);
    it->batchCount = 0;
    it->batchIndex = 0;
    Handle cached = 0;
    int32_t record;
    // The record that closed the last batch comes first, as it is already drawn from the source.
    // The cache is asked again because no block was kept for it and its state may have changed.
    if (it->lookAhead >= 0) {
        record = it->lookAhead;
        it->lookAhead = -1;
        cached = PeekCachedRecordAt(&it->cursor, record, it->table);
    } else {
        record = NextSourceRecord(it, &cached);
    }
    if (record < 0) return -1;
    if (cached) {
        *image = HandOutCached(cached);
        return record;
    }
    // Noted before the read, so that a cache store made from here on shows up as a difference.
    it->cacheMark = CacheStoreCounter;
    int32_t length = 0;
    DataAddress address = GetRecordAddress(record, it->table, &length);
    // A record with no address, or one longer than the buffer, is given by number only.
    if (address <= 0 || !it->readBuffer || !it->batchRecords || !it->batchOffsets || length > it->readBufferSize)
        return record;
    int32_t unit = SegmentUnit(address);
    // The rounding is cut at the buffer's end; the record itself fits, as was just checked.
    int32_t used = std::min(RoundUp(length, unit), it->readBufferSize);
    LongsOf(it->batchRecords)[0] = record;
    LongsOf(it->batchOffsets)[0] = 0;
    LongsOf(it->batchOffsets)[1] = used;
    it->batchAddress = address;
    it->batchCount = 1;
    while (it->batchCount < it->batchCapacity) {
        Handle nextCached = 0;
        int32_t next = NextSourceRecord(it, &nextCached);
        if (next < 0) break;
        int32_t nextLength = 0;
        // A cached record needs no address: it closes the batch below.
        DataAddress nextAddress = nextCached ? 0 : GetRecordAddress(next, it->table, &nextLength);
        int32_t rounded = RoundUp(nextLength, unit);
        // The next record joins the read when it lies a little further on in
        // the same segment: the bytes in between are read and passed over,
        // which costs less than a read of its own.
        int64_t offset = int64_t(nextAddress) - address;
        // With used at 384, a record at offset 1000 leaves a gap of 616 and joins. One at an
        // offset below 384 lies before or inside what is already covered and does not.
        if (nextCached || nextAddress <= 0 || SegmentOfAddress(nextAddress) != SegmentOfAddress(address) ||
            offset < used || offset - used > kBatchGap || offset + rounded > it->readBufferSize) {
            // The record cannot go back to the source, so it is kept for the next call.
            it->lookAhead = next;
            break;
        }
        LongsOf(it->batchRecords)[it->batchCount] = next;
        LongsOf(it->batchOffsets)[2 * it->batchCount] = int32_t(offset);
        LongsOf(it->batchOffsets)[2 * it->batchCount + 1] = int32_t(offset) + rounded;
        ++it->batchCount;
        used = int32_t(offset) + rounded;
    }
    OSErr err = ReadAtDataAddress(TbxDeref(it->readBuffer), used, address, 0, 1);
    if (err != noErr) {
        // Retry without the rounding of the last record (it may end the file).
        int32_t lastOffset = LongsOf(it->batchOffsets)[2 * (it->batchCount - 1)];
        int32_t lastLength = 0;
        GetRecordAddress(LongsOf(it->batchRecords)[it->batchCount - 1], it->table, &lastLength);
        int32_t exact = lastOffset + lastLength;
        if (exact < used) err = ReadAtDataAddress(TbxDeref(it->readBuffer), exact, address, 0, 1);
        if (err == noErr) used = exact;
    }
    if (err != noErr) {
        it->batchCount = 0;
        it->lookAhead = -1;
        return record;
    }
    it->bytesUsed = used;
    return ReadIteratedRecord(it, image);
}

// A lent block stays in the cache and just frees the slot; a copy is released. Until a lent image
// is returned, further cached records each cost a copy.
void ReleaseIteratedRecord(RecordIterator*, Handle image) {
    if (!image) return;
    if (gLent.taken && gLent.block == image) {
        gLent.taken = 0;
        gLent.block = 0;
        return;
    }
    CacheRelease(image);
}

// Toolbox handles and cache blocks go back through their own calls. The handles are cleared, so a
// second close finds nothing to free. The caller's bitmap or list is left alone.
void CloseRecordIterator(RecordIterator* it) {
    if (it->bitmapSource && it->bits.runList) {
        TbxDisposeHandle(it->bits.runList);
        it->bits.runList = 0;
    }
    if (it->readBuffer) TbxDisposeHandle(it->readBuffer);
    if (it->batchRecords) CacheRelease(it->batchRecords);
    if (it->batchOffsets) CacheRelease(it->batchOffsets);
    it->readBuffer = it->batchRecords = it->batchOffsets = 0;
    it->readBufferSize = 0;
}

namespace {

void SetEmptyValue(uint8_t wanted, TypedValue* out) {
    // Clears the first 12 bytes only, so old bytes may remain behind the length of a short alpha.
    std::memset(out, 0, 12);
    out->type = wanted;
}

void PutWord(TypedValue* out, int16_t v) { std::memcpy(out->payload, &v, 2); }
void PutLong(TypedValue* out, int32_t v) { std::memcpy(out->payload, &v, 4); }
void PutReal(TypedValue* out, double v) { std::memcpy(out->payload, &v, 8); }

} // namespace

bool GetIteratedFieldValue(Handle image, int16_t field, uint8_t wanted, TypedValue* out) {
    if (!image) return false;
    // The size bounds the reads, since an image copied by the iterator can end behind the inline
    // data.
    int32_t size = TbxGetHandleSize(image);
    return GetImageFieldValue(reinterpret_cast<const uint8_t*>(TbxDeref(image)), size, field, wanted, out);
}

// Behind the cache prefix lie the inline data's size in the word at 2, the field count at 4,
// four-byte slots from 8 on, then the data. With 10 fields, field 3 has its slot at 16 and the
// data starts at 48. The value is converted to the wanted type; false means it cannot be had from
// the image.
bool GetImageFieldValue(const uint8_t* image, int32_t size, int16_t field, uint8_t wanted, TypedValue* out) {
    if (size <= kStoredRecordHeaderSize) return false;
    const uint8_t* record = image + kCachedRecordPrefix;
    int32_t length = size - kCachedRecordPrefix;
    int32_t d = uint16_t(Word(record + 2));
    int32_t f = Word(record + 4);
    // The record holds fewer fields than the number asked for: the types listed read as empty,
    // others are refused.
    if (field > f) {
        switch (wanted) {
        case kFieldAlpha:
        case kFieldReal:
        case kFieldDate:
        case kFieldBoolean:
        case kFieldInteger:
        case kFieldLong:
        case kFieldTime:
            SetEmptyValue(wanted, out);
            return true;
        default:
            return false;
        }
    }
    if (f >= 512 || field < 1) return false;
    int32_t slotAt = 8 + 4 * (field - 1);
    int32_t dataAt = 8 + 4 * f;
    if (dataAt > length) return false;
    uint8_t stored = record[slotAt];
    uint8_t separate = record[slotAt + 1];
    int32_t offset = Word(record + slotAt + 2);
    if (offset < 0 || offset >= d) return false;
    const uint8_t* p = record + dataAt + offset;
    // What is left of the inline data from this value on, also cut at the image's end. It may be
    // zero or negative, and then the size tests below refuse the value.
    int32_t room = std::min(length, dataAt + d) - (dataAt + offset);
    auto fits = [&](int32_t n) { return n <= room; };
    SetEmptyValue(wanted, out);
    switch (stored) {
    case kFieldAlpha: {
        // The first size test covers the length byte, which the second one then reads to cover the
        // text.
        if (separate || !fits(1) || !fits(1 + p[0])) return false;
        uint8_t text[256];
        std::memcpy(text, p, size_t(p[0]) + 1);
        if (text[0] > 80) text[0] = 80;
        switch (wanted) {
        case kFieldAlpha:
            std::memcpy(out->payload, text, size_t(text[0]) + 1);
            return true;
        case kFieldReal: {
            double x = 0;
            TextToReal(text, &x);
            PutReal(out, x);
            return true;
        }
        case kFieldBoolean: {
            int16_t flag = 0;
            TextToBoolean(text, &flag);
            PutWord(out, flag);
            return true;
        }
        case kFieldInteger:
            // Keeps the low 16 bits: the text 70000 becomes 4464.
            PutWord(out, int16_t(PStringToLong(text)));
            return true;
        case kFieldLong:
        case kFieldTime:
            PutLong(out, PStringToLong(text));
            return true;
        default:
            return false;
        }
    }
    case kFieldReal: {
        if (!fits(10)) return false;
        double x = fieldlayout::StoredReal(p);
        switch (wanted) {
        case kFieldAlpha: {
            NumberText text;
            RealToText(&x, &text);
            std::memcpy(out->payload, text.text, size_t(text.text[0]) + 1);
            return true;
        }
        case kFieldReal:
            PutReal(out, x);
            return true;
        case kFieldInteger:
        case kFieldLong:
        case kFieldTime: {
            double t = std::trunc(x);
            // Cut toward zero, then held to the 32-bit range: 2.9 gives 2 and 3000000000 gives
            // 2147483647. An integer takes the low word of that, so 40000 gives -25536.
            int32_t v = t >= 2147483647.0 ? INT32_MAX : t <= -2147483648.0 ? INT32_MIN : int32_t(t);
            if (wanted == kFieldInteger)
                PutWord(out, int16_t(v));
            else
                PutLong(out, v);
            return true;
        }
        default:
            return false;
        }
    }
    case kFieldDate:
        // A stored date converts to no other type.
        if (wanted != kFieldDate || !fits(6)) return false;
        std::memcpy(out->payload, p, 6);
        return true;
    case kFieldBoolean:
    case kFieldInteger: {
        if (!fits(2)) return false;
        int16_t v = Word(p);
        switch (wanted) {
        case kFieldAlpha:
            LongToPString(v, out->payload);
            return true;
        case kFieldReal:
            PutReal(out, v);
            return true;
        case kFieldBoolean:
        case kFieldInteger:
            PutWord(out, v);
            return true;
        case kFieldLong:
        case kFieldTime:
            PutLong(out, v);
            return true;
        default:
            return false;
        }
    }
    case kFieldLong:
    case kFieldTime: {
        if (!fits(4)) return false;
        int32_t v = Long(p);
        switch (wanted) {
        case kFieldAlpha:
            LongToPString(v, out->payload);
            return true;
        case kFieldReal:
            PutReal(out, v);
            return true;
        case kFieldInteger:
            PutWord(out, int16_t(v));
            return true;
        case kFieldLong:
        case kFieldTime:
            PutLong(out, v);
            return true;
        default:
            return false;
        }
    }
    default:
        return false;
    }
}

bool GetImageFieldNumber(const uint8_t* image, int32_t size, int16_t field, uint8_t type, double* x) {
    // The checks of GetImageFieldValue, in its order, for a field stored in
    // the type asked for.
    if (size <= kStoredRecordHeaderSize || field < 1) return false;
    const uint8_t* record = image + kCachedRecordPrefix;
    int32_t length = size - kCachedRecordPrefix;
    int32_t f = Word(record + 4);
    // Unlike in GetImageFieldValue, a field the record does not hold is a failure here and not an
    // empty value. On failure *x is left as it was.
    if (field > f || f >= 512) return false;
    int32_t slotAt = 8 + 4 * (field - 1);
    int32_t dataAt = 8 + 4 * f;
    if (dataAt > length || record[slotAt] != type || record[slotAt + 1] != 0) return false;
    int32_t d = uint16_t(Word(record + 2));
    int32_t offset = Word(record + slotAt + 2);
    if (offset < 0 || offset >= d) return false;
    const uint8_t* p = record + dataAt + offset;
    int32_t room = std::min(length, dataAt + d) - (dataAt + offset);
    switch (type) {
    case kFieldReal:
        if (room < 10) return false;
        *x = fieldlayout::StoredReal(p);
        return true;
    case kFieldInteger:
        if (room < 2) return false;
        *x = Word(p);
        return true;
    case kFieldLong:
    case kFieldTime:
        if (room < 4) return false;
        *x = Long(p);
        return true;
    default:
        return false;
    }
}

namespace {

struct BatchEntry {
    DataAddress address;
    int32_t record;
    // Index of the record in the caller's original list; 0 when no positions were asked for.
    int32_t position;
};

// Quicksort by address, the middle element as pivot; recursion on the left
// part, a loop on the right.
void SortRecordBatchByAddress(BatchEntry* e, int32_t start, int32_t end) {
    while (start < end) {
        // Copied by value, since the swaps may move the element it came from.
        DataAddress pivot = e[(start + end) / 2].address;
        int32_t i = start, j = end;
        while (i <= j) {
            while (e[i].address < pivot) ++i;
            while (e[j].address > pivot) --j;
            if (i <= j) std::swap(e[i++], e[j--]);
        }
        if (start < j) SortRecordBatchByAddress(e, start, j);
        start = i;
    }
}

} // namespace

// Puts cached records first and sorts the rest by file address, so that NextIteratedRecord can
// join neighbours in one read. positions[k] receives the old index of the record now at k. Inside
// a transaction, or when the positions cannot be allocated, the list keeps its order and
// *positions is 0, which callers must take as unchanged order.
void PrepareRecordBatch(int16_t table, Handle records, int32_t count, Handle* positions) {
    if (positions) *positions = 0;
    if (InTransaction() || !records || count <= 0) return;
    if (positions) {
        *positions = NewHandleChecked(4 * count);
        if (!*positions) return;
        for (int32_t i = 0; i < count; ++i) LongsOf(*positions)[i] = i;
    }
    std::vector<BatchEntry> entries(static_cast<size_t>(count));
    int32_t front = 0;
    int32_t back = count;
    // Cached records to the front, from both ends.
    int32_t* list = LongsOf(records);
    int32_t* pos = positions ? LongsOf(*positions) : nullptr;
    int32_t i = 0;
    RecordCacheCursor cursor;
    // With A and C cached, A b C becomes A C b: b changes places with the last entry, which is
    // then tested at the same index.
    while (i < back) {
        if (PeekCachedRecordAt(&cursor, list[i], table)) {
            std::swap(list[i], list[front]);
            if (pos) std::swap(pos[i], pos[front]);
            ++front;
            ++i;
        } else {
            --back;
            std::swap(list[i], list[back]);
            if (pos) std::swap(pos[i], pos[back]);
        }
        // The lookup may have moved the blocks, so both pointers are taken again.
        list = LongsOf(records);
        pos = positions ? LongsOf(*positions) : nullptr;
    }
    int32_t n = count - front;
    for (int32_t k = 0; k < n; ++k) {
        int32_t record = LongsOf(records)[front + k];
        int32_t length = 0;
        DataAddress address = GetRecordAddress(record, table, &length);
        entries[size_t(k)] = {address, record, pos ? LongsOf(*positions)[front + k] : 0};
    }
    if (n > 1) SortRecordBatchByAddress(entries.data(), 0, n - 1);
    for (int32_t k = 0; k < n; ++k) {
        LongsOf(records)[front + k] = entries[size_t(k)].record;
        if (positions) LongsOf(*positions)[front + k] = entries[size_t(k)].position;
    }
}
