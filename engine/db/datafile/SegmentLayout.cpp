// The initial layout of new segments.
#include "engine/db/AddressTables.h"
#include "engine/db/DataFile.h"

#include "engine/util/UtilState.h"
#include "engine/lang/memory/ToolboxWrappers.h"

#include <cstring>

namespace {
// WriteSegmentTable divides the table's size by the same 326 to count its entries, so the two must
// change together.
constexpr int32_t kSegmentEntrySize = 326;

// x cut down to a multiple of the unit.
int32_t Down(int32_t x, int32_t shift) {
    // Callers pass unit + n - 1 to round n up to whole units: with 128-byte units (shift 7), 128 +
    // 511 = 639 comes down to 512.
    return (x >> shift) << shift;
}

// A bitmap page with units 0 to last marked, written at the file's position.
OSErr WriteFirstBitmapPage(int32_t lastUnit, int16_t fileRef) {
    uint8_t page[kBitmapPageBytes] = {};
    // Unit u is bit u & 7 of byte u >> 3, the order FindFreeRunInBitmapPage reads: unit 10 is bit
    // 2 of byte 1.
    for (int32_t u = 0; u <= lastUnit && u < kBitmapPageUnits; ++u)
        page[u >> 3] |= uint8_t(1 << (u & 7));
    return WriteFileAt(page, kBitmapPageBytes, fileRef);
}
} // namespace

OSErr LayOutFirstSegment() {
    DataSegment* entry = SegmentEntry(1);
    const SegmentState* runtime = SegmentRuntime(1);
    if (!entry || !runtime || !gDataFile.tableDirectory) return gUtil.LastToolboxError = paramErr;
    int16_t ref = runtime->fileRef;
    int32_t unit = entry->unit, shift = entry->unitShift;
    uint8_t native = gDataFile.native;
    DataFileHeader& header = gDataFile.header;
    OSErr first = noErr;
    // Later steps still run after a failure and the first error is the one reported; returning
    // each step's own error skips a write whose seek failed.
    auto keep = [&first](OSErr err) {
        if (first == noErr) first = err;
        return err;
    };
    if (keep(SetFileMark(ref, fsFromStart, 0)) == noErr)
        keep(WriteHeaderInFileOrder(&header, ref, native));
    int32_t directory = unit + Down(unit + 511, shift);
    int32_t page = directory + Down(unit + 16383, shift);
    if (keep(SetFilePosition(directory, ref, 1)) == noErr)
        keep(WriteLongInFileOrder(page, ref, native));
    int32_t segmentTable = page + Down(unit + 511, shift);
    int32_t tableDirectory =
        segmentTable + Down(unit + kSegmentEntrySize * DataSegmentCount() - 1, shift);
    entry->allocatedEnd = tableDirectory + Down(unit + kTableDirectoryHeaderSize - 1, shift);
    // Set before WriteSegmentTable runs, which would allocate a place of its own if it found
    // kNoDataAddress here.
    header.segmentTableAddress = segmentTable;
    header.directoryAddress = tableDirectory;
    DataSegmentWord = 1;
    DataFileRefNum = ref;
    keep(WriteTableDirectory(tableDirectory));
    keep(WriteSegmentTable());
    if (keep(SetFilePosition(page, ref, 1)) == noErr)
        keep(WriteFirstBitmapPage((entry->allocatedEnd - 1) >> shift, ref));
    // The header goes out again because the first write preceded the two table addresses set
    // above.
    if (keep(SetFileMark(ref, fsFromStart, 0)) == noErr)
        keep(WriteHeaderInFileOrder(&header, ref, native));
    return gUtil.LastToolboxError = first;
}

OSErr LayOutFurtherSegment(int16_t n) {
    DataSegment* entry = SegmentEntry(n);
    const SegmentState* runtime = SegmentRuntime(n);
    if (n < 2 || !entry || !runtime) return gUtil.LastToolboxError = paramErr;
    int16_t ref = runtime->fileRef;
    int32_t unit = entry->unit, shift = entry->unitShift;
    // Leaves room for 512 bytes and a 16384-byte page directory; with 128-byte units the page lies
    // at 16896.
    int32_t page = Down(unit + 16895, shift);
    OSErr err = SetFileMark(ref, fsFromStart, Down(unit + 511, shift));
    // The directory's first entry carries the segment number less one in its low bits: 16897 for
    // segment 2.
    if (err == noErr) err = WriteLongInFileOrder(page + n - 1, ref, gDataFile.native);
    // The end follows the page's offset, not its DataAddress: the segment
    // bits are no part of the length.
    entry->allocatedEnd = Down(page + unit + 511, shift);
    if (err == noErr) err = SetFileMark(ref, fsFromStart, page);
    if (err == noErr) err = WriteFirstBitmapPage((entry->allocatedEnd - 1) >> shift, ref);
    static const uint8_t kZeros[4] = {};
    if (err == noErr) err = WriteFileAt(kZeros, 4, ref);
    return gUtil.LastToolboxError = err;
}
