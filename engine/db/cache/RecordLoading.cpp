// Loading record n of a table for the running process: from its cached
// image or from the data file, with its lock and the table's load trigger.
#include "engine/core/Errors.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/cache/ScanReadAhead.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

uint8_t DataErrorFlag = 0;

namespace {

constexpr int16_t kLoadEvent = 4;
constexpr int16_t kLoadMessage = 22;
constexpr uint32_t kRetryWaitTicks = 10;

bool InTransaction() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->inTransaction;
}

// What a loaded buffer gives the table context: the lock (read-only when it
// cannot be had), the data address and the stored size.
// storedSize: the buffer's stored size when the unpacking told it, else -1.
// imageData: the image's bytes when the caller has them at hand, else null.
void TakeLoadedRecord(TableContext* context, Handle definition, Handle image, const uint8_t* imageData,
                      Handle buffer, int32_t record, int16_t table, int32_t storedSize) {
    // The address is read before the lock, which may allocate.
    int32_t address;
    std::memcpy(&address, (imageData ? imageData : TbxDeref(image)) + 2, 4);
    ResetSubtableStates(definition);
    if (context->tableReadOnly || !LockRecord(table, record)) context->readOnly = 1;
    context->dataAddress = address;
    context->storedSize = storedSize >= 0 ? storedSize : ComputeStoredRecordSize(definition, buffer, table, 0);
}

// The header of an image's block in the area; null for a toolbox handle.
CacheBlockHeader* ImageBlock(Handle image) {
    if (!IsCacheHandle(image) || !gCache.base) return nullptr;
    Ptr data = HeldBlockData(image);
    return data ? CacheBlockHeaderOf(data) : nullptr;
}

// Unpacks a cached image (its data behind the 6-byte prefix) into a new
// buffer and, when it could, gives it to the table context. The lock keeps
// the image from moving; what keeps it from being released is its mark as
// the record being loaded: the allocations of the unpacking may start the
// write-back, which would otherwise take a clean cached record as the first
// thing to give back, and the image with it while it is being read.
// block: the image's header in the area when the caller found it, else null
// (it is looked up here).
OSErr UnpackImage(Handle definition, Handle image, int32_t streamLength, Handle* out, int32_t record,
                  int16_t table, int16_t flags, TableContext* context, CacheBlockHeader* block = nullptr) {
    Handle outerLoad = gWriteBack.loading;
    gWriteBack.loading = image;
    // An image in the area is locked through its block's header, found once
    // (every record a scan loads comes here); one the area fell back to a
    // toolbox handle for goes through the state calls.
    constexpr uint8_t kStateFlags = kCacheBlockLocked | kCacheBlockPurgeable | kCacheBlockResource;
    if (!block) block = ImageBlock(image);
    uint8_t state = 0;
    if (block) {
        state = block->flags & kStateFlags;
        block->flags |= kCacheBlockLocked;
    } else {
        state = GetCacheBlockState(image);
        CacheLock(image);
    }
    RecordStream stream{image, streamLength, kCachedRecordPrefix};
    int32_t storedSize = -1;
    OSErr err = ReadRecordFromStreamSized(definition, out, record, table, flags, &stream, &storedSize);
    if (!block) SetCacheBlockState(image, state);
    else if ((block = ImageBlock(image)) != nullptr) block->flags = uint8_t((block->flags & ~kStateFlags) | state);
    const uint8_t* imageData = block ? reinterpret_cast<const uint8_t*>(block + 1) : nullptr;
    if (err == noErr && context)
        TakeLoadedRecord(context, definition, image, imageData, *out, record, table, storedSize);
    gWriteBack.loading = outerLoad;
    return err;
}

// A deleted slot's entry links to the next deleted slot: -(next + 1), the
// next a record of the table or the chain's end.
bool IsDeletedSlotLink(int32_t address, int32_t count) {
    int64_t next = -int64_t(address) - 1;
    return next == kNoDeletedRecord || (next >= 0 && next < count);
}

void EmptyBuffer(Handle definition, Handle* out) {
    if (!*out) NewRecordBuffer(definition, out, 0);
}

} // namespace

namespace {
// Set when the last read failed while unpacking, which reports its failure
// itself; a failure to read the stored bytes is reported by the load.
bool gUnpackReported = false;
} // namespace

OSErr ReadRecordIntoBuffer(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                           int32_t address, int32_t length) {
    *out = 0;
    gUnpackReported = false;
    TableContext* context = GetTableContext(table);
    uint8_t notCached = 0;
    Handle image = ReadStoredRecordOfScan(definition, record, table, address, &length, &notCached);
    if (!image) return gUtil.LastToolboxError != noErr ? gUtil.LastToolboxError : OSErr(ioErr);
    if (context) context->storedSize = length;
    OSErr err = UnpackImage(definition, image, length + kCachedRecordPrefix, out, record, table, flags, context);
    gUnpackReported = err != noErr;
    if (notCached) CacheRelease(image);
    return err;
}

OSErr LoadRecordBuffer(Handle definition, Handle* out, int32_t record, int16_t table, int16_t flags,
                       uint8_t runTrigger) {
    *out = 0;
    TableContext* context = GetTableContext(table);
    if (!context) return paramErr;
    RecordIoHook();
    context->recordAbsent = 0;
    context->readOnly = context->tableReadOnly;
    int32_t count = TableRecordCount(table);
    bool transaction = InTransaction();
    OSErr err = noErr;

    Handle image = 0;
    if (transaction) {
        image = CachedRecordHandle(record, table);
        if (!image && record >= 0 && record < count) image = LookupCachedRecord(record, table);
    } else if (record >= 0 && record < count) {
        image = LookupCachedRecord(record, table);
    } else {
        err = kRecordOutsideTableErr;
    }

    if (err == noErr && image == Handle(-1)) {
        // Deleted in the running transaction.
        context->recordAbsent = 1;
        EmptyBuffer(definition, out);
    } else if (err == noErr && image) {
        // The image's size, read from its block when it is in the area.
        CacheBlockHeader* block = ImageBlock(image);
        gUtil.LastToolboxError = noErr;
        int32_t size = block ? block->size : CacheBlockSize(image);
        err = UnpackImage(definition, image, size, out, record, table, flags, context, block);
    } else if (err == noErr) {
        int32_t length = 0;
        gUtil.LastToolboxError = noErr;
        int32_t address = GetRecordAddress(record, table, &length);
        if (address == -2 && gUtil.LastToolboxError != noErr) {
            err = eofErr;
        } else if ((address < 0 && !IsDeletedSlotLink(address, count)) ||
                   (address == 0 && StoredSlotHeldZero && !transaction)) {
            // Neither an address nor a link of the deleted chain: the entry
            // is damaged, and the record it stood for cannot be read. So is
            // a slot of 0 on an address page in the file (a page of zeros):
            // a record numbered and not stored yet has no slot, and is in the
            // cache until its save gives it an address.
            err = kDamagedRecordErr;
            ReportDatabaseError(kLoadMessage, err, table, record);
        } else if (address <= 0) {
            // A deleted slot, or a record numbered and not stored yet: no
            // stored bytes to read (address 0 is the file's header).
            context->recordAbsent = 1;
            context->readOnly = 1;
        } else {
            err = ReadRecordIntoBuffer(definition, out, record, table, flags, address, length);
            // A failed transfer may pass; damage does not, and waiting on it
            // for every damaged record of a scan turns seconds into minutes.
            bool damaged = gUnpackReported || err == kDamagedRecordErr || err == kRecordOutsideTableErr ||
                           err == eofErr;
            if (err != noErr && damaged) {
                DataErrorFlag = 1;
            } else if (err != noErr) {
                FreeRecordBuffer(definition, *out);
                *out = 0;
                TbxDelay(kRetryWaitTicks);
                err = ReadRecordIntoBuffer(definition, out, record, table, flags, address, length);
                if (err == noErr) ++gDataFile.retryCount;
                else DataErrorFlag = 1;
            }
            // A record that cannot be read is never passed over in silence:
            // the method and the user learn of it, and it goes on the
            // damaged-record list.
            if (err != noErr && !gUnpackReported) {
                // An address past the segment's end is a damaged entry too.
                if (err == eofErr) err = kDamagedRecordErr;
                if (err == memFullErr) ReportMemoryError(kLoadMessage, err);
                else ReportDatabaseError(kLoadMessage, err, table, record);
            }
        }
        if (err != noErr) {
            FreeRecordBuffer(definition, *out);
            *out = 0;
        }
    }
    EmptyBuffer(definition, out);

    if (err == noErr && runTrigger && *out) {
        context->loaded = 1;
        if (!CallTableTrigger(kLoadEvent, table, *out, record)) ReportDatabaseError(kLoadMessage, LastError, table, record);
    }
    if (err != noErr) context->readOnly = 1;
    gUtil.LastToolboxError = err;
    return err;
}
