// Reading the fixed structures of an existing data file, with every count
// and address checked against the file before it is used.
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"

#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {
constexpr OSErr kNotADataFile = 3;
constexpr OSErr kBadUnit = -9952;
constexpr int32_t kMaxRecords = 16777215;
constexpr int16_t kDescriptorDescription = 49;
constexpr int16_t kDirectoryHeadDescription = 46;

// Asks the file for its length on each call. A missing first segment or a failed length query
// gives 0, so InFirstSegment then refuses any range of one byte or more.
int32_t FirstSegmentLength() {
    const SegmentState* first = SegmentRuntime(1);
    int32_t length = 0;
    if (!first || GetFileLength(first->fileRef, &length) != noErr) return 0;
    return length;
}

// A range of segment 1 that lies inside its file.
bool InFirstSegment(DataAddress address, int64_t bytes) {
    // The sign is tested before the address is taken apart, and the sum is made in 64 bits, so a
    // large offset plus a large size cannot wrap round to a small number and pass.
    return address >= 0 && SegmentOfAddress(address) == 1 && bytes >= 0 &&
           int64_t(OffsetOfAddress(address)) + bytes <= FirstSegmentLength();
}

// A failed seek skips the read, so the buffer then keeps what it held.
OSErr ReadAt(DataAddress address, void* buffer, int32_t bytes) {
    OSErr err = SeekDataAddress(address, 0, 0);
    if (err == noErr) err = ReadFileAt(buffer, bytes, DataFileRefNum);
    return err;
}
} // namespace

OSErr ReadDataFileHeader(int16_t fileRef, DataFileHeader* header, uint8_t* native) {
    OSErr err = SetFileMark(fileRef, fsFromStart, 0);
    if (err == noErr) err = ReadFileAt(header, sizeof *header, fileRef);
    if (err != noErr) return KeepToolboxError(err);
    // The mark is tested as read, before any swapping: its top bit must be set. A mark that passes
    // but differs from kByteOrderMark is taken as the other byte order, and the header is swapped.
    if (int32_t(header->byteOrderMark) >= 0) return KeepToolboxError(kNotADataFile);
    *native = header->byteOrderMark == kByteOrderMark;
    if (!*native) {
        int32_t walked = 0;
        SwapStructureFromFile(44, header, 0, &walked, sizeof *header);
    }
    // These fields have their real values only after the swap above, so the range checks must stay
    // below it. ReadSegmentTable relies on the count being at least 1.
    if (header->segmentCount < 1 || header->segmentCount > kMaxDataSegments ||
        header->version < 0 || header->version > 2)
        return KeepToolboxError(kNotADataFile);
    return KeepToolboxError(noErr);
}

OSErr ReadSegmentTable(const SegmentState& first) {
    int32_t count = gDataFile.header.segmentCount;
    int32_t bytes = count * int32_t(sizeof(DataSegment));
    if (gDataFile.segmentTable) TbxDisposeHandle(gDataFile.segmentTable);
    // Cleared at once, so that an early return below leaves no handle to freed memory.
    gDataFile.segmentTable = 0;
    gDataFile.segments.clear();
    // The segment already open goes in first, because the segment table itself lies in segment 1
    // and has to be checked and read through it.
    gDataFile.segments.push_back(first);
    DataSegmentWord = 1;
    DataFileRefNum = first.fileRef;
    if (!InFirstSegment(gDataFile.header.segmentTableAddress, bytes))
        return KeepToolboxError(eofErr);
    Handle table = TbxNewHandleClear(bytes);
    if (!table) return KeepToolboxError(memFullErr);
    // Locked because entries points straight into the block during the calls below.
    TbxLockHandle(table);
    // From here gDataFile owns the table. The later error returns don't free it; the next call
    // does so at its start.
    gDataFile.segmentTable = table;
    OSErr err = ReadAt(gDataFile.header.segmentTableAddress, TbxDeref(table), bytes);
    if (err != noErr) return KeepToolboxError(err);
    DataSegment* entries = reinterpret_cast<DataSegment*>(TbxDeref(table));
    SwapDataSegments(entries, count, 0);
    // Growing the list keeps the open first segment at index 0.
    gDataFile.segments.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        DataSegment& e = entries[i];
        ClearSegmentRuntimeBytes(&e);
        // Unit and shift must agree: 1 << 7 is 128 and 1 << 6 is 64. The smaller unit is accepted
        // in the first segment alone. Passing this test also means the remainder below never
        // divides by zero.
        bool unitOk =
            (e.unit == 128 && e.unitShift == 7) || (i == 0 && e.unit == 64 && e.unitShift == 6);
        if (!unitOk) return KeepToolboxError(kBadUnit);
        // With a unit of 128, an end of 1280 passes and 1300 fails, as it leaves 20.
        if (e.allocatedEnd < 0 || e.allocatedEnd % e.unit != 0) return KeepToolboxError(eofErr);
    }
    // The engine grows a file before its allocated end moves: an end past the
    // file is a damaged or cut file, and reading up to it would have to grow it.
    if (entries[0].allocatedEnd > FirstSegmentLength()) return KeepToolboxError(eofErr);
    return KeepToolboxError(noErr);
}

// Reads twice: the header alone to learn the table count, then header and entries together into a
// new handle. The current directory is replaced only after every entry has passed, so a failure
// leaves it in place.
OSErr ReadTableDirectory() {
    DataAddress at = gDataFile.header.directoryAddress;
    if (!InFirstSegment(at, kTableDirectoryHeaderSize)) return KeepToolboxError(eofErr);
    TableDirectoryHeader head;
    OSErr err = ReadAt(at, &head, sizeof head);
    if (err != noErr) return KeepToolboxError(err);
    if (!gDataFile.native) {
        int32_t walked = 0;
        SwapStructureFromFile(kDirectoryHeadDescription, &head, 0, &walked, sizeof head);
    }
    if (head.tableCount < 0) return KeepToolboxError(eofErr);
    int32_t bytes = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * head.tableCount;
    if (!InFirstSegment(at, bytes)) return KeepToolboxError(eofErr);
    Handle directory = TbxNewHandle(bytes);
    if (!directory) return KeepToolboxError(memFullErr);
    err = ReadAt(at, TbxDeref(directory), bytes);
    if (err == noErr && !gDataFile.native)
        SwapTableDirectory(reinterpret_cast<uint8_t*>(TbxDeref(directory)), bytes, 0);
    if (err == noErr) {
        for (int32_t t = 0; t < head.tableCount && err == noErr; ++t) {
            TableDirectoryEntry e;
            std::memcpy(
                &e, TbxDeref(directory) + kTableDirectoryHeaderSize + kTableDirectoryEntrySize * t,
                sizeof e);
            // A firstDeleted of 9 passes with 10 records and 10 does not; with no records only
            // kNoDeletedRecord passes. Likewise, a table with no pages must have no records.
            bool ok = e.pageCount >= 0 && e.pageCount <= kPageListBytes / 4 && e.recordCount >= 0 &&
                      e.recordCount <= kMaxRecords &&
                      int64_t(e.recordCount) <= int64_t(e.pageCount) * kRecordsPerAddressPage &&
                      (e.firstDeleted == kNoDeletedRecord ||
                       (e.firstDeleted >= 0 && e.firstDeleted < e.recordCount));
            if (!ok) err = eofErr;
        }
    }
    if (err != noErr) {
        TbxDisposeHandle(directory);
        return KeepToolboxError(err);
    }
    if (gDataFile.tableDirectory) TbxDisposeHandle(gDataFile.tableDirectory);
    gDataFile.tableDirectory = directory;
    return KeepToolboxError(noErr);
}

// Needs the directory from ReadTableDirectory, whose header gives the place and number of the
// descriptors. As there, the old table stays until the new one has passed.
OSErr ReadIndexDescriptors() {
    const TableDirectoryHeader* head = TableDirectoryHead();
    if (!head) return KeepToolboxError(paramErr);
    // No address or a negative count means no indexes; an empty table is then still installed in
    // place of the old one.
    int32_t count =
        head->indexTableAddress == kNoDataAddress || head->indexCount < 0 ? 0 : head->indexCount;
    int32_t bytes = count * int32_t(sizeof(IndexDescriptor));
    if (count > 0 && !InFirstSegment(head->indexTableAddress, bytes))
        return KeepToolboxError(eofErr);
    Handle table = TbxNewHandleClear(bytes);
    if (!table) return KeepToolboxError(memFullErr);
    OSErr err = count ? ReadAt(head->indexTableAddress, TbxDeref(table), bytes) : OSErr(noErr);
    for (int32_t i = 0; i < count && err == noErr; ++i) {
        IndexDescriptor* d = reinterpret_cast<IndexDescriptor*>(TbxDeref(table)) + i;
        if (!gDataFile.native) {
            int32_t walked = 0;
            SwapStructureFromFile(kDescriptorDescription, d, 0, &walked, sizeof *d);
        }
        if (d->halfMaxKeys < 32) d->halfMaxKeys = 32;
        // Drops the two lowest bits and keeps the rest: 0x07 becomes 0x04, the bit
        // ReadIndexStatesFromDataFile tests for indexes of 8-byte values.
        d->flags &= uint8_t(~3u);
        // Whatever the file holds in these three fields is discarded, so each descriptor starts
        // with them at zero.
        d->pageList = 0;
        d->addressPages = 0;
        d->claim = 0;
        if (d->pageCount < 0 || d->pageCount > kMaxIndexPage + 1) err = eofErr;
    }
    if (err != noErr) {
        TbxDisposeHandle(table);
        return KeepToolboxError(err);
    }
    if (gDataFile.indexDescriptors) TbxDisposeHandle(gDataFile.indexDescriptors);
    gDataFile.indexDescriptors = table;
    return KeepToolboxError(noErr);
}
