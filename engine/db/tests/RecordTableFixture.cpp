/*
 * Builds a table's directory entry and record address pages directly in memory. Both setters go
 * through EntryOf, which grows the directory on demand; SetTestRecordAddress also grows the two
 * per-page lists of the table's descriptor and fills in one slot. ClearTestRecordCache must run
 * while the structure still lists the tables, since it walks them by GetTableCount.
 */
#include "engine/db/tests/RecordTableFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/Structure.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Nonzero only when the directory was made here, so that clearing leaves one that came with the
// data file alone.
Handle gOwnDirectory = 0;
constexpr DataAddress kNoPlace = 0x7FFF0000; // pages that are never read from a file

// The table's directory entry, the directory grown to hold it.
TableDirectoryEntry* EntryOf(int16_t table) {
    if (!gDataFile.tableDirectory) gOwnDirectory = gDataFile.tableDirectory = NewTableDirectory();
    TableDirectoryHeader* head = TableDirectoryHead();
    // Table numbers start at 1: asking for table 3 when tableCount is 1 appends two entries.
    while (head->tableCount < table) {
        Handle d = gDataFile.tableDirectory;
        int32_t size = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * head->tableCount;
        TbxSetHandleSize(d, size + kTableDirectoryEntrySize);
        TableDirectoryEntry fresh{};
        fresh.pageListAddress = kNoDataAddress;
        fresh.firstDeleted = kNoDeletedRecord;
        std::memcpy(TbxDeref(d) + size, &fresh, sizeof fresh);
        // Resizing may move the block, so the header pointer is fetched anew before the count is
        // raised.
        head = TableDirectoryHead();
        ++head->tableCount;
    }
    return TableDirectoryEntryOf(table);
}

Handle HandleAt(Handle table, int32_t i) {
    Handle h;
    std::memcpy(&h, TbxDeref(table) + 4 * i, 4);
    return h;
}

// Grows a table of handles or addresses to n entries, new ones set to fill.
void GrowTo(Handle* table, int32_t n, uint32_t fill) {
    int32_t old = *table ? CacheBlockSize(*table) / 4 : 0;
    if (old >= n) return;
    if (!*table)
        *table = CacheAllocate(n * 4, 12);
    else
        CacheResize(*table, n * 4);
    for (int32_t i = old; i < n; ++i)
        std::memcpy(TbxDeref(*table) + 4 * i, &fill, 4);
}
} // namespace

void SetTestTableRecords(int16_t table, int32_t count, int32_t firstDeleted) {
    TableDirectoryEntry* entry = EntryOf(table);
    ASSERT_NE(entry, nullptr);
    entry->recordCount = count;
    entry->firstDeleted = firstDeleted;
}

void SetTestRecordAddress(int16_t table, int32_t record, int32_t address, int32_t length) {
    TableDescriptor* descriptor = GetTableDescriptor(table);
    ASSERT_NE(descriptor, nullptr) << "table " << table << " is not in the structure";
    // Record 5000 is page 1, slot 904: its address lies at byte 4 + 8 * 904 = 7236 of the page's
    // block, its length at 7240.
    int32_t page = record >> 12, slot = record & 4095;
    TableDirectoryEntry* entry = EntryOf(table);
    if (entry->pageCount <= page) entry->pageCount = page + 1;
    int32_t pages = entry->pageCount;
    GrowTo(&descriptor->pageList, pages, kNoPlace);
    GrowTo(&descriptor->loadedPages, pages, 0);
    Handle block = HandleAt(descriptor->loadedPages, page);
    // A page's block is made on first use and zeroed, so slots not set read as address 0 and
    // length 0.
    if (!block) {
        block = CacheAllocate(4 + 8 * kRecordsPerAddressPage, 5);
        std::memset(TbxDeref(block), 0, 4 + 8 * kRecordsPerAddressPage);
        std::memcpy(TbxDeref(descriptor->loadedPages) + 4 * page, &block, 4);
    }
    std::memcpy(TbxDeref(block) + 4 + 8 * slot, &address, 4);
    std::memcpy(TbxDeref(block) + 8 + 8 * slot, &length, 4);
}

void ClearTestRecordCache() {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        DisposeRecordTree(&d->recordCacheRoot);
        if (d->loadedPages) {
            // Pages go before the list that holds their handles; a zero entry is a page that was
            // never made.
            for (int32_t p = 0; p < CacheBlockSize(d->loadedPages) / 4; ++p)
                if (Handle page = HandleAt(d->loadedPages, p)) CacheRelease(page);
            CacheRelease(d->loadedPages);
        }
        if (d->pageList) CacheRelease(d->pageList);
        d->loadedPages = d->pageList = 0;
    }
    if (gOwnDirectory && gDataFile.tableDirectory == gOwnDirectory) {
        TbxDisposeHandle(gOwnDirectory);
        gDataFile.tableDirectory = 0;
    }
    gOwnDirectory = 0;
}
