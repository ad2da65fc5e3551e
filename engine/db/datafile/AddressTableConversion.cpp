// Bringing the address tables of a format-0 data file up to date. That
// format kept 4-byte entries (the address alone); the engine needs the
// stored length beside every address, so each page is rebuilt with 8-byte
// entries, the lengths taken from the records' and index pages' own headers.
#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>
#include <string>
#include <vector>

namespace {
constexpr int32_t kOldRecordPageBytes = 16384;     // 4096 four-byte entries
constexpr int32_t kOldIndexAddressPageBytes = 2048; // 512 four-byte entries
constexpr int32_t kIndexPageUnit = 512;

int32_t Swapped(int32_t v) { return int32_t(TbxSwapLong(uint32_t(v))); }

// Reads longs at a DataAddress, in host order.
OSErr ReadLongsAt(int32_t* out, int32_t count, DataAddress address) {
    OSErr err = SeekDataAddress(address, 0, 0);
    if (err == noErr) err = ReadFileAt(out, count * 4, DataFileRefNum);
    if (err == noErr && !gDataFile.native) TbxSwapLongArray(out, count);
    return err;
}

// Writes longs (host order) at a DataAddress in the file's order.
OSErr WriteLongsAt(const int32_t* values, int32_t count, DataAddress address) {
    std::vector<int32_t> image(values, values + count);
    if (!gDataFile.native) TbxSwapLongArray(image.data(), count);
    OSErr err = SeekDataAddress(address, 0, 1);
    if (err == noErr) err = WriteFileAt(image.data(), count * 4, DataFileRefNum);
    return err;
}

// The stored length of the record at the address in *length: its data
// length + 14 when its header carries a record mark, else 0 (a header the
// file's end cuts short included). A failed read is the conversion's error:
// a length of 0 would stand for the record in the converted table.
OSErr StoredRecordLength(DataAddress address, int32_t* length) {
    *length = 0;
    uint8_t header[kStoredRecordHeaderSize];
    OSErr err = ReadAtDataAddress(header, kStoredRecordHeaderSize, address, 0, 1);
    if (err == eofErr) return noErr;
    if (err != noErr) return err;
    uint16_t mark;
    int32_t stored;
    std::memcpy(&mark, header, 2);
    std::memcpy(&stored, header + 10, 4);
    if (mark != kRecordMarkNative) {
        mark = uint16_t(mark << 8 | mark >> 8);
        stored = Swapped(stored);
    }
    if (mark != kRecordMarkNative && mark != kRecordMarkUnchecked && mark != kRecordMarkOther) return noErr;
    if (stored >= 0) *length = stored + kStoredRecordHeaderSize;
    return noErr;
}

// The length of the index page at the address in *length: its key bytes and
// entries (first + 4 x second + 8) rounded up to the page unit; 0 for a page
// the file's end cuts short. A failed read is the conversion's error.
OSErr StoredIndexPageLength(DataAddress address, int32_t* length) {
    *length = 0;
    uint16_t words[2];
    OSErr err = ReadAtDataAddress(words, 4, address, 0, 1);
    if (err == eofErr) return noErr;
    if (err != noErr) return err;
    if (!gDataFile.native) {
        words[0] = uint16_t(words[0] << 8 | words[0] >> 8);
        words[1] = uint16_t(words[1] << 8 | words[1] >> 8);
    }
    int32_t bytes = int32_t(words[0]) + 4 * int32_t(words[1]) + 8;
    *length = (bytes + kIndexPageUnit - 1) / kIndexPageUnit * kIndexPageUnit;
    return noErr;
}

void TitleWith(uint8_t* title, int16_t item, const std::string& suffix) {
    GetIndexedString(title, 409, item);
    size_t n = std::min<size_t>(suffix.size(), size_t(255 - title[0]));
    std::memcpy(title + 1 + title[0], suffix.data(), n);
    title[0] = uint8_t(title[0] + n);
}

// Moves one old page of 4-byte entries to a new page of 8-byte entries in
// segment 1: the old space is freed, the new page written, its address
// answered in *moved.
OSErr ReplacePage(DataAddress old, int32_t oldBytes, const std::vector<int32_t>& entries,
                  DataAddress* moved) {
    // Freeing reads the allocation bitmap: a read that fails there fails
    // the conversion too, rather than leave the old page taken for good.
    ClearLastToolboxError();
    FreeDataFileSpace(old, oldBytes);
    if (gUtil.LastToolboxError != noErr && gUtil.LastToolboxError != eofErr) return gUtil.LastToolboxError;
    DataAddress address = AllocateDataFileSpace(2 * oldBytes, -1);
    if (address == kNoDataAddress) return gUtil.LastToolboxError ? gUtil.LastToolboxError : OSErr(dskFulErr);
    OSErr err = WriteLongsAt(entries.data(), int32_t(entries.size()), address);
    if (err == noErr) *moved = address;
    return err;
}

OSErr ConvertTable(int16_t table) {
    TableDirectoryEntry* entry = TableDirectoryEntryOf(table);
    int32_t count = entry->recordCount;
    int32_t pages = (count + kRecordsPerAddressPage - 1) / kRecordsPerAddressPage;
    if (pages == 0) return noErr;
    uint8_t title[256], name[256];
    GetTableName(table, name);
    TitleWith(title, 1, std::string(reinterpret_cast<const char*>(name + 1), name[0]));
    OpenProgressStandard(title, 1);
    std::vector<int32_t> list(kPageListBytes / 4, 0);
    OSErr err = ReadLongsAt(list.data(), int32_t(list.size()), entry->pageListAddress);
    int32_t done = 0;
    for (int32_t page = 0; page < pages && err == noErr; ++page) {
        int32_t used = page == pages - 1 && (count & (kRecordsPerAddressPage - 1)) ? count & (kRecordsPerAddressPage - 1)
                                                                                  : kRecordsPerAddressPage;
        std::vector<int32_t> old(kRecordsPerAddressPage, 0);
        err = ReadLongsAt(old.data(), used, list[size_t(page)]);
        std::vector<int32_t> fresh(2 * kRecordsPerAddressPage, 0);
        for (int32_t slot = 0; slot < used && err == noErr; ++slot) {
            UpdateProgress(++done, count);
            DataAddress address = old[size_t(slot)];
            int32_t length = 0;
            if (address > 0 && SeekDataAddress(address, 0, 0) != noErr) {
                // Its segment is gone: the record cannot be reached and is
                // put on the deleted chain instead.
                address = -(entry->firstDeleted + 1);
                entry->firstDeleted = page * kRecordsPerAddressPage + slot;
                MarkTableInfoChanged(table);
            } else if (address > 0) {
                err = StoredRecordLength(address, &length);
            }
            fresh[size_t(2 * slot)] = address;
            fresh[size_t(2 * slot + 1)] = length;
        }
        if (err == noErr) err = ReplacePage(list[size_t(page)], kOldRecordPageBytes, fresh, &list[size_t(page)]);
    }
    if (err == noErr) err = WriteLongsAt(list.data(), int32_t(list.size()), entry->pageListAddress);
    entry->pageCount = pages;
    CloseProgress();
    return err;
}

OSErr ConvertIndex(int16_t index) {
    IndexDescriptor* d = GetIndexDescriptor(index);
    if (!d || d->keyType == kFreeIndexSlot || d->pageCount <= 0) return noErr;
    int32_t addressPages = (d->pageCount + kIndexPagesPerAddressPage - 1) / kIndexPagesPerAddressPage;
    if (addressPages > kIndexPageListBytes / 4) return eofErr;
    uint8_t title[256];
    TitleWith(title, 2, std::to_string(index));
    OpenProgressStandard(title, 1);
    std::vector<int32_t> list(kIndexPageListBytes / 4, 0);
    OSErr err = ReadLongsAt(list.data(), int32_t(list.size()), d->pageListAddress);
    for (int32_t page = 0; page < addressPages && err == noErr; ++page) {
        UpdateProgress(page + 1, addressPages);
        std::vector<int32_t> old(kIndexPagesPerAddressPage, 0);
        err = ReadLongsAt(old.data(), kIndexPagesPerAddressPage, list[size_t(page)]);
        std::vector<int32_t> fresh(2 * kIndexPagesPerAddressPage, 0);
        for (int32_t slot = 0; slot < kIndexPagesPerAddressPage && err == noErr; ++slot) {
            DataAddress address = old[size_t(slot)];
            fresh[size_t(2 * slot)] = address;
            if (address > 0) err = StoredIndexPageLength(address, &fresh[size_t(2 * slot + 1)]);
        }
        if (err == noErr)
            err = ReplacePage(list[size_t(page)], kOldIndexAddressPageBytes, fresh, &list[size_t(page)]);
    }
    if (err == noErr) err = WriteLongsAt(list.data(), int32_t(list.size()), d->pageListAddress);
    CloseProgress();
    return err;
}
} // namespace

OSErr ConvertRecordAddressTables() {
    OSErr err = noErr;
    const TableDirectoryHeader* head = TableDirectoryHead();
    int16_t tables = head ? head->tableCount : 0;
    for (int16_t t = 1; t <= tables && err == noErr; ++t) err = ConvertTable(t);
    int16_t indexes = head && head->indexTableAddress != kNoDataAddress ? head->indexCount : 0;
    for (int16_t i = 1; i <= indexes && err == noErr; ++i) err = ConvertIndex(i);
    // The directory carries the new deleted chains. The caller writes the
    // header and has the flush end the journal session, so that the file
    // turns format 2 all at once.
    if (err == noErr) err = WriteTableInfoBlock();
    return KeepToolboxError(err);
}
