// The I/O layer of the data file: positioned reads and writes with one retry,
// growth of a segment at its end, the header and segment table in the file's
// byte order, the operation-in-progress mark, and the access lock.
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/cache/BlockData.h"
#include "engine/db/datafile/SegmentLengths.h"
#include "engine/db/RollbackJournal.h"

#include "engine/db/FileLocations.h"
#include "engine/core/Processes.h"
#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/FileMarks.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>
#include <vector>

// Turns segment-and-offset addresses into file positions and moves bytes there, keeping the state
// of the open data file in gDataFile. SeekDataAddress picks the segment and records it in
// DataSegmentWord and DataFileRefNum, SetFilePosition places the mark and lengthens the file where
// a writer needs it, then ReadFileAt or WriteFileAt transfers at that mark. A segment has two
// halves under the same number: its entry in the segmentTable handle and its run-time state in the
// segments vector. Lengths already seen are cached per file number, so whatever closes or resizes
// a file has to update or forget them. Most results pass through KeepToolboxError, where callers
// without a return code find them.
DataFileState gDataFile;
// Set together with DataSegmentWord by SeekDataAddress. SetFilePosition grows a file only if it is
// this one, taking the allocated end from the entry DataSegmentWord names, so the two must
// describe the same segment.
int16_t DataFileRefNum = 0;
int32_t DataSegmentWord = 0;

namespace {
constexpr int16_t kHeaderDescription = 44;
constexpr int16_t kSegmentDescription = 45;
// A tick is a sixtieth of a second, so the pause before the second attempt is about 170
// milliseconds.
constexpr int32_t kRetryWaitTicks = 10;
constexpr int32_t kZeroBlock = 512;
// Where the operation byte lies in the header: the four bytes from here are the operation, the
// reserved byte and the two-byte operation number, which SetOperationInProgress rewrites without
// the rest.
constexpr int32_t kMarkerOffset = 4;

// A validated transaction writing its records back runs with the log
// suppression on: it takes no data-file lock (its caller holds it).
bool LogSuppressed() {
    ProcessRecord* record = CurrentProcessRecord();
    return record && record->logSuppression == -1;
}

using Transfer = OSErr (*)(int16_t, int32_t*, void*);

// Gives reading the same signature as writing, so that TransferWithRetry can repeat either one.
OSErr ReadTransfer(int16_t ref, int32_t* count, void* buffer) {
    return TbxFSRead(ref, count, buffer);
}
OSErr WriteTransfer(int16_t ref, int32_t* count, void* buffer) {
    return TbxFSWrite(ref, count, buffer);
}

// One transfer, and after an I/O error one more from the same position once
// 10 ticks have passed.
OSErr TransferWithRetry(Transfer transfer, void* buffer, int32_t count, int16_t fileRef) {
    // Taken before the first attempt, because a transfer that fails part way may have moved the
    // mark and the second must start where the first did.
    int32_t position = 0;
    GetFileMark(fileRef, &position);
    // The transfer replaces this with the number of bytes it moved, so it is set to the full count
    // again before the second attempt.
    int32_t done = count;
    OSErr err = transfer(fileRef, &done, buffer);
    if (err == ioErr) {
        TbxDelay(kRetryWaitTicks);
        SetFileMark(fileRef, fsFromStart, position);
        done = count;
        err = transfer(fileRef, &done, buffer);
        // Counts the retries that succeeded; a second failure shows in the returned error instead.
        if (err == noErr) ++gDataFile.retryCount;
    }
    return KeepToolboxError(err);
}
} // namespace

// Returns its argument so that a return statement can store and pass on a result at once. Success
// is stored too, which wipes out an earlier error: a caller that needs the first error has to save
// it before further calls.
OSErr KeepToolboxError(OSErr err) {
    gUtil.LastToolboxError = err;
    return err;
}

void ResetDataFileHeader() {
    DataFileHeader& header = gDataFile.header;
    // Clears every field not set below, segmentCount included. The segment table and the run-time
    // vector are left alone, so they must be discarded separately, as CreateDataFile does just
    // before.
    header = DataFileHeader{};
    header.byteOrderMark = kByteOrderMark;
    header.operationNumber = -1;
    header.directoryAddress = kNoDataAddress;
    header.segmentTableAddress = kNoDataAddress;
    header.revision = 1;
    header.version = 2;
}

// --- Segment lengths ---

namespace {

struct SeenLength {
    int16_t fileRef;
    int32_t length;
};
// One entry per open segment file at most.
std::vector<SeenLength> gSeenLengths;

// The pointer leads into the vector and is good until an entry is added or erased.
SeenLength* SeenLengthOf(int16_t fileRef) {
    for (SeenLength& seen : gSeenLengths)
        if (seen.fileRef == fileRef) return &seen;
    return nullptr;
}

void RememberLength(int16_t fileRef, int32_t length) {
    if (SeenLength* seen = SeenLengthOf(fileRef))
        seen->length = length;
    else
        gSeenLengths.push_back({fileRef, length});
}

// A file still being created has no open entry yet, so SetFilePosition does not cache its length
// and takes the plain route through SetFileMark.
bool IsOpenSegmentFile(int16_t fileRef) {
    for (const SegmentState& runtime : gDataFile.segments)
        if (runtime.open && runtime.fileRef == fileRef) return true;
    return false;
}

} // namespace

OSErr SegmentFileLength(int16_t fileRef, int32_t* length, bool refresh) {
    // File number 0 means no file and is neither looked up nor remembered.
    SeenLength* seen = fileRef ? SeenLengthOf(fileRef) : nullptr;
    if (seen && !refresh) {
        *length = seen->length;
        return noErr;
    }
    // Dropped before the system is asked, so a failed query leaves no old length behind. The erase
    // also invalidates the pointer found above, which is not used from here on.
    ForgetSegmentFileLength(fileRef);
    *length = 0;
    OSErr err = TbxGetEOF(fileRef, length);
    if (err != noErr) {
        *length = 0;
        return err;
    }
    if (fileRef) RememberLength(fileRef, *length);
    return noErr;
}

OSErr SetSegmentFileLength(int16_t fileRef, int32_t length) {
    // The cache follows the file: the new length is remembered after success, while after a
    // failure the real length is uncertain and the next caller has to ask.
    OSErr err = TbxSetEOF(fileRef, length);
    if (err == noErr && fileRef)
        RememberLength(fileRef, length);
    else
        ForgetSegmentFileLength(fileRef);
    return err;
}

void ForgetSegmentFileLength(int16_t fileRef) {
    for (size_t i = 0; i < gSeenLengths.size(); ++i)
        if (gSeenLengths[i].fileRef == fileRef) {
            gSeenLengths.erase(gSeenLengths.begin() + long(i));
            // RememberLength keeps one entry per file number, so the search can end here, before
            // the loop would go on over the shifted vector.
            return;
        }
}

// Frees the handles and forgets everything else. It closes no file and releases no cached bitmap
// table, so segments still open must go through CloseAllSegments first or their file numbers are
// lost.
void ResetDataFileState() {
    if (gDataFile.segmentTable) TbxDisposeHandle(gDataFile.segmentTable);
    if (gDataFile.tableDirectory) TbxDisposeHandle(gDataFile.tableDirectory);
    if (gDataFile.indexDescriptors) TbxDisposeHandle(gDataFile.indexDescriptors);
    gDataFile = DataFileState{};
    gSeenLengths.clear();
    DataFileRefNum = 0;
    DataSegmentWord = 0;
}

// --- The segments ---

int16_t DataSegmentCount() {
    // The header's count, not the size of the table or the vector. After CloseAllSegments it is 0
    // while both still hold their entries, which is why the address functions check the count as
    // well as the run-time entry.
    return int16_t(gDataFile.header.segmentCount);
}

int32_t GetSegmentTableSize() {
    return gDataFile.segmentTable ? TbxGetHandleSize(gDataFile.segmentTable) : 0;
}

DataSegment* SegmentEntry(int16_t n) {
    // Segments are numbered from 1. The returned pointer leads into the handle's block, so it must
    // not be kept across a call that resizes the table.
    if (n < 1 || !gDataFile.segmentTable) return nullptr;
    // Asked several times for every record saved: the table's size and place
    // from one look at the handle, as TableDirectoryEntryOf does.
    int32_t size = 0;
    uint8_t* bytes = LiveHandleData(gDataFile.segmentTable, &size);
    // With no direct look at the block, size and place come from the ordinary handle calls. The
    // bound is checked before dereferencing: for n = 3 the table must hold at least three whole
    // entries.
    if (!bytes) size = GetSegmentTableSize();
    if (int32_t(n) * int32_t(sizeof(DataSegment)) > size) return nullptr;
    if (!bytes) bytes = TbxDeref(gDataFile.segmentTable);
    return reinterpret_cast<DataSegment*>(bytes) + (n - 1);
}

// The live counterparts of these fields are kept in SegmentState; clearing them keeps one run's
// file numbers and handles out of the table entry.
void ClearSegmentRuntimeBytes(DataSegment* entry) {
    std::memset(entry->runtimeVolume, 0, sizeof entry->runtimeVolume);
    std::memset(entry->runtimeName, 0, sizeof entry->runtimeName);
    std::memset(entry->runtimeFile, 0, sizeof entry->runtimeFile);
    std::memset(entry->runtimeTables, 0, sizeof entry->runtimeTables);
}

// Adds both halves of a segment under the next number. When memory runs out it returns false with
// the error kept, and the vector and the count stay as they were. Pointers from SegmentEntry or
// SegmentRuntime are stale after a successful call.
bool AppendSegmentEntry(const DataSegment& entry, const SegmentState& runtime) {
    Handle table = gDataFile.segmentTable;
    int32_t size = GetSegmentTableSize();
    if (!table) {
        table = TbxNewHandle(sizeof entry);
        if (!table) return KeepToolboxError(TbxMemError()), false;
        TbxLockHandle(table);
        gDataFile.segmentTable = table;
    } else {
        // A locked block cannot grow in place everywhere: unlock it for the
        // resize and lock it again.
        TbxUnlockHandle(table);
        TbxSetHandleSize(table, size + int32_t(sizeof entry));
        TbxLockHandle(table);
        if (TbxMemError() != noErr) return KeepToolboxError(TbxMemError()), false;
    }
    std::memcpy(TbxDeref(table) + size, &entry, sizeof entry);
    ClearSegmentRuntimeBytes(reinterpret_cast<DataSegment*>(TbxDeref(table) + size));
    // Brings the vector to the table's old entry count before adding, so both halves get the same
    // index. With two entries in the table it is sized to 2, the push makes it 3, and the count
    // becomes 3.
    gDataFile.segments.resize(size_t(size) / sizeof entry);
    gDataFile.segments.push_back(runtime);
    gDataFile.header.segmentCount = int32_t(gDataFile.segments.size());
    KeepToolboxError(noErr);
    return true;
}

SegmentState* SegmentRuntime(int16_t n) {
    // Bounded by the vector, not by DataSegmentCount, so an entry can still be reached after
    // CloseAllSegments has set the count to 0.
    if (n < 1 || size_t(n) > gDataFile.segments.size()) return nullptr;
    return &gDataFile.segments[size_t(n - 1)];
}

// --- I/O ---

OSErr ReadFileAt(void* buffer, int32_t count, int16_t fileRef) {
    return TransferWithRetry(ReadTransfer, buffer, count, fileRef);
}

// Writes at the current mark, so the caller positions first; the journal too is told the file and
// the byte count but no position. If the journal fails, nothing is written, since the old contents
// would be lost.
OSErr WriteFileAt(const void* buffer, int32_t count, int16_t fileRef) {
    if (count == 0) return KeepToolboxError(noErr);
    // What the data file held at the last completed flush goes to the
    // journal before it is overwritten.
    if (OSErr err = JournalBeforeWrite(fileRef, count)) return KeepToolboxError(err);
    OSErr err = TransferWithRetry(WriteTransfer, const_cast<void*>(buffer), count, fileRef);
    FaultPoint("write");
    return err;
}

OSErr ReadFileNoRetry(void* buffer, int32_t count, int16_t fileRef) {
    // The number of bytes actually read is dropped, so a short read shows only through the error.
    int32_t done = count;
    return KeepToolboxError(TbxFSRead(fileRef, &done, buffer));
}

OSErr SetFilePosition(int32_t position, int16_t fileRef, uint8_t forWrite) {
    // A segment's length as last seen is a lower bound of the file's: a
    // position inside it is there, and setting the mark asks the system
    // nothing. Past it, the file is asked and its length seen again.
    if (fileRef && position >= 0) {
        const SeenLength* seen = SeenLengthOf(fileRef);
        // A position equal to the length counts as inside, because the mark may stand at the end
        // of the file, where an append begins.
        bool inside = seen && position <= seen->length;
        if (!inside && IsOpenSegmentFile(fileRef)) {
            int32_t length = 0;
            inside = SegmentFileLength(fileRef, &length, true) == noErr && position <= length;
        }
        if (inside) return KeepToolboxError(TbxSetFPosKnown(fileRef, position));
    }
    OSErr err = SetFileMark(fileRef, fsFromStart, position);
    // The zone just past a segment's allocated end is where it grows: a
    // writer positioned there first gets the file lengthened with zeros.
    if (err == eofErr && forWrite && fileRef == DataFileRefNum) {
        // The entry must be that of the file being positioned, which holds after SeekDataAddress
        // has set DataSegmentWord and DataFileRefNum.
        const DataSegment* entry = SegmentEntry(int16_t(DataSegmentWord));
        if (entry && DataSegmentWord <= DataSegmentCount() &&
            int64_t(position) < int64_t(entry->allocatedEnd) + 512) {
            // With an allocated end of 16896, positions up to 17407 lengthen the file to 17408
            // bytes, while 17408 and beyond keep the end-of-file error. A wild address therefore
            // cannot blow up the file.
            err = ExtendFileWithZeros(fileRef, entry->allocatedEnd + 512);
            // The first attempt failed and the zeros moved the mark to the end, so it has to be
            // set once more.
            if (err == noErr) err = SetFileMark(fileRef, fsFromStart, position);
        }
    }
    return KeepToolboxError(err);
}

OSErr SeekDataAddress(DataAddress address, int32_t extra, uint8_t forWrite) {
    int16_t segment = SegmentOfAddress(address);
    const SegmentState* runtime = SegmentRuntime(segment);
    if (segment < 1 || segment > DataSegmentCount() || !runtime) return KeepToolboxError(eofErr);
    // Recorded before positioning, because SetFilePosition reads both to decide whether the file
    // may grow. They stay changed even if the positioning fails.
    DataSegmentWord = segment;
    DataFileRefNum = runtime->fileRef;
    return SetFilePosition(OffsetOfAddress(address) + extra, DataFileRefNum, forWrite);
}

// Reads without touching DataSegmentWord or DataFileRefNum, so a writer's current segment
// survives. With positionFirst zero the address just selects the file, and reading goes on from
// its mark.
OSErr ReadAtDataAddress(void* buffer, int32_t count, DataAddress address, int32_t extra,
                        uint8_t positionFirst) {
    int16_t segment = SegmentOfAddress(address);
    const SegmentState* runtime = SegmentRuntime(segment);
    if (segment > DataSegmentCount() || !runtime) return KeepToolboxError(eofErr);
    if (positionFirst) {
        // Positioned as a reader: a place past the end gives an error and does not lengthen the
        // file.
        OSErr err = SetFilePosition(OffsetOfAddress(address) + extra, runtime->fileRef, 0);
        if (err != noErr) return err;
    }
    return ReadFileAt(buffer, count, runtime->fileRef);
}

OSErr ExtendFileWithZeros(int16_t fileRef, int32_t length) {
    int32_t current = 0;
    OSErr err = GetFileLength(fileRef, &current);
    // A file already long enough is left as it is, so this never shortens one.
    if (err != noErr || current >= length) return KeepToolboxError(err);
    err = SetFileMark(fileRef, fsFromLEOF, 0);
    if (err != noErr) return KeepToolboxError(err);
    // Rounded up to whole blocks. Growing from 1000 to 1600 bytes needs 600, which gives (600 +
    // 511) / 512 = 2 blocks and a file of 2024 bytes until the last step sets it to 1600.
    int32_t blocks = (length - current + kZeroBlock - 1) / kZeroBlock;
    bool written = false;
    if (blocks > 1) {
        // One cleared buffer of the whole size when memory allows.
        if (Ptr zeros = TbxNewPtrClear(blocks * kZeroBlock)) {
            err = WriteFileAt(zeros, blocks * kZeroBlock, fileRef);
            TbxDisposePtr(zeros);
            written = true;
        }
    }
    if (!written) {
        // Used for a single block, and for larger growth when the big buffer could not be had; the
        // loop stops at the first error.
        static const uint8_t kZeros[kZeroBlock] = {};
        for (int32_t i = 0; i < blocks && err == noErr; ++i)
            err = WriteFileAt(kZeros, kZeroBlock, fileRef);
    }
    if (err != noErr) return KeepToolboxError(err);
    return KeepToolboxError(SetFileLength(fileRef, length));
}

OSErr WriteLongInFileOrder(int32_t value, int16_t fileRef, uint8_t native) {
    // Swapped in a local copy, so the caller's value keeps the machine's order.
    uint32_t v = native ? uint32_t(value) : TbxSwapLong(uint32_t(value));
    return WriteFileAt(&v, 4, fileRef);
}

OSErr WriteShortInFileOrder(int16_t value, int16_t fileRef, uint8_t native) {
    uint16_t v = native ? uint16_t(value) : TbxSwapWord(uint16_t(value));
    return WriteFileAt(&v, 2, fileRef);
}

void SwapDataFileHeader(DataFileHeader* header, uint8_t toFile) {
    // Swaps in place, so after a swap to file order the header cannot be used in memory until it
    // is swapped back. The native flag must already be right for the file at hand.
    if (gDataFile.native) return;
    int32_t walked = 0;
    if (toFile)
        SwapStructureToFile(kHeaderDescription, header, 0, &walked, sizeof *header);
    else
        SwapStructureFromFile(kHeaderDescription, header, 0, &walked, sizeof *header);
}

void SwapDataSegments(DataSegment* entries, int32_t count, uint8_t toFile) {
    if (gDataFile.native) return;
    for (int32_t i = 0; i < count; ++i) {
        int32_t walked = 0;
        if (toFile)
            SwapStructureToFile(kSegmentDescription, entries + i, 0, &walked, sizeof(DataSegment));
        else
            SwapStructureFromFile(kSegmentDescription, entries + i, 0, &walked,
                                  sizeof(DataSegment));
    }
}

OSErr WriteHeaderInFileOrder(const DataFileHeader* header, int16_t fileRef, uint8_t native) {
    // The swap is done on a copy, so the live header stays usable. The order comes from the
    // parameter, not from gDataFile.native.
    DataFileHeader copy = *header;
    if (!native) {
        int32_t walked = 0;
        SwapStructureToFile(kHeaderDescription, &copy, 0, &walked, sizeof copy);
    }
    return WriteFileAt(&copy, sizeof copy, fileRef);
}

namespace {
// Forces every open segment's data to the disk.
OSErr SyncSegments() {
    // A failing segment does not keep the others from being synced; the last failure is returned.
    OSErr result = noErr;
    for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
        const SegmentState* runtime = SegmentRuntime(n);
        if (!runtime || !runtime->fileRef) continue;
        IOParamBlock block{0, runtime->fileRef};
        if (OSErr err = TbxPBVolumeCall(&block, true)) result = err;
    }
    return result;
}
} // namespace

// The header in memory takes the new mark even when segment 1 is not open and the call fails, so
// the two can differ until a later write.
OSErr SetOperationInProgress(uint8_t code, int16_t number) {
    gDataFile.header.operation = code;
    gDataFile.header.operationNumber = number;
    const SegmentState* first = SegmentRuntime(1);
    if (!first || !first->fileRef) return KeepToolboxError(fnOpnErr);
    // The mark may say "nothing in progress" only once what it covered is on
    // the disk.
    if (code == 0) SyncSegments();
    uint8_t bytes[4] = {code, gDataFile.header.reserved, 0, 0};
    // Just the number needs the file's order, the other two being single bytes: 3 is stored as
    // 0x0300 in a file of the opposite order.
    uint16_t n = gDataFile.native ? uint16_t(number) : TbxSwapWord(uint16_t(number));
    std::memcpy(bytes + 2, &n, 2);
    OSErr err = SetFileMark(first->fileRef, fsFromStart, kMarkerOffset);
    if (err == noErr) err = WriteFileAt(bytes, 4, first->fileRef);
    // Forces the mark out before returning, so a nonzero code is on the disk before the work it
    // announces begins. An error from the write takes precedence over one from this sync.
    OSErr synced = SyncSegments();
    return KeepToolboxError(err != noErr ? err : synced);
}

OSErr FlushAllVolumes() {
    // There is one volume: the folders of the program, the structure and the
    // segments all lie on it, so one flush of it covers every one of them.
    std::vector<int16_t> volumes = {0};
    for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
        const SegmentState* runtime = SegmentRuntime(n);
        if (runtime && !runtime->writeProtected && runtime->volumeRef)
            volumes.push_back(runtime->volumeRef);
    }
    OSErr err = noErr;
    int16_t flushedVolume = 0;
    for (int16_t ref : volumes) {
        int16_t volume = 0;
        int32_t folder = 0;
        if (TbxResolveFolderVolumeRef(ref, &volume, &folder) == noErr && volume == flushedVolume)
            continue;
        // flushedVolume changes only on success, so after a failed flush the next reference tries
        // again, and the result of the last attempt is returned.
        err = TbxFlushVol(nullptr, ref);
        if (err == noErr) flushedVolume = volume;
    }
    return KeepToolboxError(err);
}

// --- The access lock ---

void LockDataFileAccess() {
    if (LogSuppressed()) return;
    int16_t me = GetCurrentProcessNumber();
    // Owner 0 means free. The owner itself passes straight through, so one process may lock
    // repeatedly, and no yield lies between the last test and taking the lock.
    while (gDataFile.accessOwner != 0 && gDataFile.accessOwner != me)
        YieldProcess();
    ++gDataFile.accessDepth;
    gDataFile.accessOwner = me;
}

void UnlockDataFileAccess() {
    if (LogSuppressed()) return;
    // Each unlock undoes one lock, and the owner is cleared when the outermost one ends. Locked
    // twice, the depth goes 2, 1, 0 and others wait until 0. An unlock at depth 0 changes nothing.
    if (gDataFile.accessDepth > 0 && --gDataFile.accessDepth == 0) gDataFile.accessOwner = 0;
    // May let another process run even while an outer lock remains; that process then waits in
    // LockDataFileAccess if it wants the data file.
    SwitchIfSliceElapsed();
}

// --- Files ---

OSErr CloseFileChecked(int16_t fileRef) {
    ForgetSegmentFileLength(fileRef);
    return KeepToolboxError(TbxFSClose(fileRef));
}

namespace {
void ReleaseSegmentTables(SegmentState* runtime) {
    if (runtime->loadedPages) {
        // loadedPages holds an array of 4-byte handles, one per page: a block of 40 bytes means 10
        // pages. The pages are released before the array, which is where their handles are found.
        int32_t pages = TbxGetHandleSize(runtime->loadedPages) / 4;
        for (int32_t p = 0; p < pages; ++p) {
            Handle page;
            // The array is dereferenced anew for each page, so it does not matter if its block
            // moves between releases. A zero handle is skipped.
            std::memcpy(&page, TbxDeref(runtime->loadedPages) + 4 * p, 4);
            if (page) CacheRelease(page);
        }
        CacheRelease(runtime->loadedPages);
        runtime->loadedPages = 0;
    }
    if (runtime->bitmapDirectory) CacheRelease(runtime->bitmapDirectory);
    runtime->bitmapDirectory = 0;
    if (runtime->largestRuns) CacheRelease(runtime->largestRuns);
    runtime->largestRuns = 0;
}
} // namespace

// Closes the files but keeps the segment table and the vector's entries, whereas
// CloseSegmentsAndDiscardTable drops both.
void CloseAllSegments() {
    for (SegmentState& runtime : gDataFile.segments) {
        if (runtime.fileRef) CloseFileChecked(runtime.fileRef);
        runtime.fileRef = 0;
        runtime.open = 0;
        ReleaseSegmentTables(&runtime);
    }
    gDataFile.header.segmentCount = 0;
    DataFileRefNum = 0;
    DataSegmentWord = 0;
}

// Closes the first n segments but discards the table and the vector whole, so n should cover every
// segment that may be open. The header's count is not touched; callers reset it themselves.
void CloseSegmentsAndDiscardTable(int16_t n) {
    for (int16_t i = 1; i <= n; ++i) {
        SegmentState* runtime = SegmentRuntime(i);
        if (!runtime) break;
        if (runtime->fileRef) CloseFileChecked(runtime->fileRef);
        runtime->fileRef = 0;
        runtime->open = 0;
        ReleaseSegmentTables(runtime);
    }
    if (gDataFile.segmentTable) {
        TbxUnlockHandle(gDataFile.segmentTable);
        TbxDisposeHandle(gDataFile.segmentTable);
    }
    gDataFile.segmentTable = 0;
    gDataFile.segments.clear();
    DataFileRefNum = 0;
    DataSegmentWord = 0;
}

void ClearLastToolboxError() {
    gUtil.LastToolboxError = 0;
}

void RecordIoHook() {}

int16_t OpenFileWithPermission(const uint8_t* name, int16_t volume, int8_t permission) {
    FileParamBlock block{};
    block.ioVRefNum = volume;
    block.ioNamePtr = name;
    // Permission 0 means read and write.
    block.ioPermssn = permission ? permission : int8_t(fsRdWrPerm);
    KeepToolboxError(TbxPBOpenFile(&block));
    // Zero unless the open call filled it in; callers test for zero to see that nothing was
    // opened.
    return block.ioRefNum;
}

int16_t OpenFileReadWrite(const uint8_t* name, int16_t volume) {
    int16_t ref = OpenFileWithPermission(name, volume, fsRdWrPerm);
    // A number a closed file had may come back for another file.
    if (ref) ForgetSegmentFileLength(ref);
    return ref;
}

// Returns true when the file can NOT be used, with the reason kept as the last error. Opening
// alone does not settle it, so the first byte is read and written back unchanged. An empty file
// has no byte to write back and passes on the open alone.
bool OpenFileOrRsr(const FSSpec* location, uint8_t useRsrExtension) {
    FSSpec tested = *location;
    if (useRsrExtension) ReplaceFileExtension(tested.name, "RSR");
    int16_t ref = 0;
    OSErr err = TbxFSpOpenDF(&tested, fsRdWrPerm, &ref);
    if (err == noErr) {
        uint8_t byte = 0;
        int32_t count = 1;
        OSErr readErr = TbxFSRead(ref, &count, &byte);
        if (readErr == noErr) {
            // The read moved the mark on by one byte; without going back, the write would
            // overwrite the second byte with the first.
            TbxSetFPos(ref, fsFromStart, 0);
            count = 1;
            err = TbxFSWrite(ref, &count, &byte);
        } else if (readErr != eofErr) {
            err = readErr;
        }
        TbxFSClose(ref);
    }
    KeepToolboxError(err);
    return err != noErr;
}

// A file whose first four bytes cannot be read is reported as not protected, since the test could
// not be made. Once they are read, a failed return to the start or an incomplete write counts as
// protected. After a successful test the mark stands at 4, so callers must position again.
bool IsSegmentWriteProtected(int16_t fileRef) {
    uint8_t first[4];
    if (SetFileMark(fileRef, fsFromStart, 0) != noErr || ReadFileAt(first, 4, fileRef) != noErr)
        return false;
    if (SetFileMark(fileRef, fsFromStart, 0) != noErr) return true;
    // The probe writes back the bytes it just read: nothing for the journal
    // to keep, so it goes straight to the file and opens no journal session.
    int32_t count = 4;
    return TbxFSWrite(fileRef, &count, first) != noErr || count != 4;
}
