/*
 * Gives the data file tests a known start and a real data file to work on. SetUp and TearDown
 * bracket each test by resetting the engine's global state, the clock and the open resource files.
 * LayOutTestDataFile writes zeroed files, enters each as an open segment and has the engine lay
 * them out, in the host's byte order or the swapped one. When a test has changed the address
 * tables in memory, WriteChangedAddressTables brings them to disk without the cache flush, so that
 * the file can be opened again.
 */
#include "engine/db/tests/DataFileFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/FlushState.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>
#include <fstream>
#include <iterator>

void DataFileTest::SetUp() {
    // With a manual clock the time stands at a known tick, so results do not depend on how fast a
    // test runs.
    ClockUseManual(1000);
    ResetDataFileState();
    ResetFlushState();
    int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GE(engine, 1);
    // Read as the program reads it: the dialogs' forms in host order.
    TbxSetResFileFlipProc(engine, FlipEngineFileResource);
    // The dialogs' variable names compare with the engine's tables.
    LoadInternationalTables();
    // The descriptions are loaded only when none are present; TearDown disposes of them, so each
    // test normally loads its own.
    if (!gUtil.byteSwap) {
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
    }
}

void DataFileTest::TearDown() {
    // A journal session a test left open would take the next test's first
    // write for its own.
    ResetRollbackJournal();
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    // Cancels a transfer failure that a test armed and did not use up, which would otherwise
    // strike the next test.
    TbxFailNextFileTransfers(0);
    ClockUseReal();
    // What the engine's resource file gave goes with it.
    DisposeByteSwapDescriptions();
    // The string cache is emptied before the resource files are reset, so that no later lookup is
    // answered from resources that are gone.
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    TbxResetResources();
    ResetErrorReporting(); // the error dialogs' memory reserve goes too
}

// The file must exist already, as it is only opened here. The new segment takes the next number in
// the table, so callers add segments in order.
int16_t DataFileTest::AddOpenSegment(const std::string& name, int32_t allocatedEnd, int32_t unit) {
    FSSpec location;
    EXPECT_EQ(TbxPathToFSSpec((folder / name).c_str(), &location), noErr);
    SegmentState runtime;
    EXPECT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &runtime.fileRef), noErr);
    runtime.open = 1;
    TbxGetFolderVolumeRef(location.vRefNum, location.parID, &runtime.volumeRef);
    // Copies the length byte and at most 33 characters: for Base.QZD that is 9 bytes.
    std::memcpy(runtime.fileName, location.name, std::min<size_t>(location.name[0], 33) + 1);
    DataSegment entry{};
    entry.allocatedEnd = allocatedEnd;
    entry.unit = unit;
    // Only units of 64 and 128 bytes are provided for: shift 6 for 64, and 7 for everything else.
    entry.unitShift = unit == 64 ? 6 : 7;
    std::string path = folder / name;
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    EXPECT_TRUE(AppendSegmentEntry(entry, runtime));
    return runtime.fileRef;
}

void DataFileTest::WriteFile(const std::string& name, const Bytes& bytes) const {
    folder.Write(name, std::string(bytes.begin(), bytes.end()));
}

Bytes DataFileTest::ReadFile(const std::string& name) const {
    std::string text = folder.Read(name);
    return Bytes(text.begin(), text.end());
}

// Follows the engine's own naming, so segment 3 is Base2.QZS.
std::string DataFileTest::SegmentName(int16_t n) {
    return n == 1 ? "Base.QZD" : n == 2 ? "Base.QZS" : "Base" + std::to_string(n - 1) + ".QZS";
}

// The byte order and the table directory are set before the layout, which writes by them. All
// segments are entered before the first is laid out. A failed ASSERT leaves only this function,
// not the calling test.
void LayOutTestDataFile(DataFileTest& test, int16_t segments, int32_t unit, bool native) {
    ResetDataFileHeader();
    gDataFile.native = native;
    gDataFile.tableDirectory = NewTableDirectory();
    for (int16_t n = 1; n <= segments; ++n) {
        test.WriteFile(DataFileTest::SegmentName(n), Bytes(18432, 0));
        // Segment 1 starts with no valid end, which its layout sets. A further segment starts at
        // 16896, after 512 bytes and the 16 KB page directory, and has 128-byte units whatever the
        // caller asked for segment 1.
        test.AddOpenSegment(DataFileTest::SegmentName(n), n == 1 ? -1 : 16896, n == 1 ? unit : 128);
    }
    ASSERT_EQ(LayOutFirstSegment(), noErr);
    for (int16_t n = 2; n <= segments; ++n)
        ASSERT_EQ(LayOutFurtherSegment(n), noErr);
}

namespace {
// Goes through the handle at each read, so no pointer into the block is kept while it might move.
int32_t Long(Handle h, int32_t at) {
    int32_t v;
    std::memcpy(&v, TbxDeref(h) + at, 4);
    return v;
}
} // namespace

// Writes what the cache flush would: changed record address pages, changed
// page lists, dirty bitmap pages, the bitmap directories, the segment table
// and the table directory.
void WriteChangedAddressTables() {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        TableDirectoryEntry* entry = TableDirectoryEntryOf(t);
        // loadedPages is an array of 4-byte handles, one for each address page, with 0 for a page
        // not loaded.
        for (int32_t p = 0; d->loadedPages && p < CacheBlockSize(d->loadedPages) / 4; ++p) {
            Handle page = Handle(Long(d->loadedPages, 4 * p));
            // A record address page begins with the file address it is to be written to, and 0
            // there means unchanged. The page's contents follow from byte 4.
            if (!page || Long(page, 0) == 0) continue;
            // The leading address is not counted, and at most 32768 bytes, or 8192 longs, are
            // written. A block of 4100 bytes gives 1024 longs.
            int32_t longs = std::min(CacheBlockSize(page) - 4, 32768) / 4;
            std::vector<uint32_t> bytes(size_t(longs), 0u);
            std::memcpy(bytes.data(), TbxDeref(page) + 4, size_t(longs) * 4);
            // Swapping is done on the copy, because the page in memory must stay in the host's
            // order.
            if (!gDataFile.native) TbxSwapLongArray(bytes.data(), longs);
            ASSERT_EQ(SeekDataAddress(Long(page, 0), 0, 1), noErr);
            ASSERT_EQ(WriteFileAt(bytes.data(), longs * 4, DataFileRefNum), noErr);
            int32_t zero = 0;
            // Clearing the address marks the page as written, so a second call skips it.
            std::memcpy(TbxDeref(page), &zero, 4);
        }
        if (d->pageListChanged) {
            std::vector<uint32_t> list(size_t(entry->pageCount), 0u);
            std::memcpy(list.data(), TbxDeref(d->pageList), list.size() * 4);
            if (!gDataFile.native) TbxSwapLongArray(list.data(), int32_t(list.size()));
            ASSERT_EQ(SeekDataAddress(entry->pageListAddress, 0, 1), noErr);
            ASSERT_EQ(WriteFileAt(list.data(), int32_t(list.size()) * 4, DataFileRefNum), noErr);
            d->pageListChanged = 0;
        }
    }
    // GetIndexDescriptor returns null past the last index, which ends the loop.
    for (int16_t i = 1; GetIndexDescriptor(i); ++i) {
        IndexDescriptor* d = GetIndexDescriptor(i);
        int32_t addressPages = d->addressPages ? CacheBlockSize(d->addressPages) / 4 : 0;
        for (int32_t a = 0; a < addressPages; ++a) {
            Handle page = Handle(Long(GetIndexDescriptor(i)->addressPages, 4 * a));
            // Here the address comes after the page's 4096 bytes instead of before them; 0 again
            // means unchanged.
            if (!page || Long(page, 4096) == 0) continue;
            std::vector<uint32_t> longs(1024, 0u);
            std::memcpy(longs.data(), TbxDeref(page), 4096);
            if (!gDataFile.native) TbxSwapLongArray(longs.data(), 1024);
            ASSERT_EQ(SeekDataAddress(Long(page, 4096), 0, 1), noErr);
            ASSERT_EQ(WriteFileAt(longs.data(), 4096, DataFileRefNum), noErr);
            int32_t zero = 0;
            std::memcpy(TbxDeref(page) + 4096, &zero, 4);
        }
        d = GetIndexDescriptor(i);
        if (d->pageList) {
            // Unlike the tables' lists, an index's page list is written on each call, with no
            // changed mark to consult.
            std::vector<uint32_t> list(size_t(CacheBlockSize(d->pageList) / 4), 0u);
            std::memcpy(list.data(), TbxDeref(d->pageList), list.size() * 4);
            if (!gDataFile.native) TbxSwapLongArray(list.data(), int32_t(list.size()));
            ASSERT_EQ(SeekDataAddress(d->pageListAddress, 0, 1), noErr);
            ASSERT_EQ(WriteFileAt(list.data(), int32_t(list.size()) * 4, DataFileRefNum), noErr);
        }
        const TableDirectoryHeader* head = TableDirectoryHead();
        if (head->indexTableAddress != kNoDataAddress) {
            // The handles mean nothing outside this run, so they are zeroed, and in a copy,
            // because the live descriptor still needs them.
            IndexDescriptor stored = *GetIndexDescriptor(i);
            stored.pageList = stored.addressPages = 0;
            int32_t walked = 0;
            if (!gDataFile.native) SwapStructureToFile(49, &stored, 0, &walked, 44);
            // Descriptors lie one after another at 44 bytes each, so that of index 3 starts at
            // byte 88.
            ASSERT_EQ(SeekDataAddress(head->indexTableAddress, 44 * (i - 1), 1), noErr);
            ASSERT_EQ(WriteFileAt(&stored, 44, DataFileRefNum), noErr);
        }
    }
    for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
        SegmentState* s = SegmentRuntime(n);
        if (!s->bitmapDirectory) continue;
        int32_t pages = CacheBlockSize(s->bitmapDirectory) / 4;
        for (int32_t p = 0; p < pages; ++p) {
            Handle page = Handle(Long(s->loadedPages, 4 * p));
            // Bitmap pages are written as they are in either byte order, since they are plain
            // bytes. Byte 512, just past the page's contents, is cleared afterwards as its changed
            // mark.
            if (!page || !IsBitmapPageDirty(reinterpret_cast<uint8_t*>(TbxDeref(page)))) continue;
            ASSERT_EQ(SeekDataAddress(Long(s->bitmapDirectory, 4 * p), 0, 1), noErr);
            ASSERT_EQ(WriteFileAt(TbxDeref(page), 512, DataFileRefNum), noErr);
            TbxDeref(page)[512] = 0;
        }
        std::vector<uint32_t> directory(size_t(pages), 0u);
        std::memcpy(directory.data(), TbxDeref(s->bitmapDirectory), size_t(pages) * 4);
        if (!gDataFile.native) TbxSwapLongArray(directory.data(), pages);
        // The directory of segment 1 follows its first unit and 512 bytes, at 640 with 128-byte
        // units; in the others it is at 512. Adding n - 1 puts the segment into the address, so
        // segment 2 gives 513.
        ASSERT_EQ(SeekDataAddress((n == 1 ? SegmentEntry(1)->unit + 512 : 512) + n - 1, 0, 1),
                  noErr);
        ASSERT_EQ(WriteFileAt(directory.data(), pages * 4, DataFileRefNum), noErr);
    }
    // The segment table and the table directory go out last, after the pages and lists they lead
    // to.
    ASSERT_EQ(WriteSegmentTable(), noErr);
    ASSERT_EQ(WriteTableInfoBlock(), noErr);
}
