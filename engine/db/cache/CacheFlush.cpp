// The cache flush process and its passes.
#include "engine/db/CacheFlush.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/EngineQuit.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/Indexes.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/LogFile.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Transactions.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Errors.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/NumberHelpers.h"
#include "platform/screen/TickClock.h"
#include "engine/core/ProcessWindows.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Swaps.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <cstring>
#include <vector>

namespace {

// Intervals are counted in ticks, sixty to the second: the minimum of 3600 is one minute and the
// default of 54000 is fifteen.
constexpr uint32_t kMinimumInterval = 3600;
constexpr uint32_t kDefaultInterval = 54000;
// Byte offset of the four-byte interval inside the structure's properties, so the properties must
// hold at least 48 bytes before it can be read.
constexpr int32_t kPropertiesFlushInterval = 44;
constexpr int32_t kCombiningBuffer = 32768;
// Two bytes each for mark, checksum and date, then four each for identity and length, make the 14
// bytes that BuildRecordHeader fills.
constexpr int32_t kRecordHeader = 14;
// A cached record starts with a two-byte counter and a four-byte file address; the data that goes
// to the file begins after them.
constexpr int32_t kCachedPrefix = 6;
constexpr uint16_t kRecordMark = 0x5555;
constexpr int16_t kFlushStrings = 170;
// "The database engine could not complete the operation." ('STR#' 91).
constexpr int16_t kFlushErrorMessage = 1;

using Ranges = std::vector<std::pair<DataAddress, int32_t>>;

// One Pass is shared by the seven steps of a round. An error ends the loops that test it, while
// skipped only asks FlushCache for another round.
struct Pass {
    bool skipped = false;
    OSErr error = noErr;
};

bool DatabaseOpen() { return DataSegmentCount() > 0 && SegmentRuntime(1) && SegmentRuntime(1)->fileRef; }

int16_t FlushProcessNumber() { return gScheduler.EngineProcessNumbers[0]; }

// The flush marks a unit while it writes it; a unit another process holds
// is skipped and taken in a later pass.
bool TakeUnit(Pass* pass, FlushBitmap bitmap, int32_t unit) {
    if (IsFlushBitHeld(bitmap, unit)) {
        pass->skipped = true;
        return false;
    }
    // The hold carries the flush process's number, or -1 when no such process is registered and
    // the flush runs in its caller's process. A unit taken here must be handed back with GiveUnit,
    // also after an error.
    gFlush.held[bitmap][unit] = FlushHold{int16_t(FlushProcessNumber() ? FlushProcessNumber() : -1), 1};
    return true;
}

void GiveUnit(FlushBitmap bitmap, int32_t unit) { gFlush.held[bitmap].erase(unit); }

// extra is a byte offset past the address: an address keeps its segment in
// its low bits, so a place inside a unit is never the address plus bytes.
OSErr WriteCountedBytes(const void* bytes, int32_t length, DataAddress address, int32_t extra = 0) {
    // The seek and the write go together, and a caller may go on writing at the place where this
    // write ended, as the large-record branch does. Only bytes that were written successfully are
    // counted.
    OSErr err = SeekDataAddress(address, extra, 1);
    if (err == noErr) err = WriteFileAt(bytes, length, DataFileRefNum);
    if (err == noErr) {
        gFlush.bytesWritten += length;
        gFlush.wroteAnything = 1;
    }
    return err;
}

// Converts between memory order and the order of a non-native file. Callers pass a copy, because
// swapping the cached block in place would spoil it for everyone still reading it.
void SwapLongs(void* data, int32_t count) {
    if (!gDataFile.native) TbxSwapLongArray(data, count);
}

// --- Pass 1: erasing the marks of deleted records ---

void ErasePass(Pass* pass) {
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    Ranges ranges;
    for (int16_t t = 1; t <= GetTableCount() && !pass->error; ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        if (!d || !d->freedAreas || !d->freedCount) continue;
        if (!TakeUnit(pass, kFlushErasures, t)) continue;
        // The list is copied out of its handle first, since the loop below can let other processes
        // run between two writes.
        std::vector<DataAddress> freed(size_t(d->freedCount));
        std::memcpy(freed.data(), TbxDeref(d->freedAreas), freed.size() * 4);
        ranges.clear();
        // Addresses that fail the test are not written, but they leave the list with the others
        // when it is released below.
        for (DataAddress a : freed)
            if (TestAllocationRange(a, 4)) ranges.push_back({a, 4});
        // The journal takes the old bytes before any of them is overwritten, a rule the later
        // passes follow too. If it fails, the write loop is not entered and the file keeps its
        // contents.
        pass->error = JournalRanges(ranges);
        for (size_t i = 0; i < ranges.size() && !pass->error; ++i) {
            // Four bytes cover the mark and the checksum at the start of a record header, so the
            // record's data can stay where it is.
            pass->error = WriteCountedBytes(kZeros, 4, ranges[i].first);
            ReportFlushStatistics();
        }
        // Fetched again because ReportFlushStatistics may have switched processes since the
        // pointer was obtained.
        d = GetTableDescriptor(t);
        // After an error the list is kept, so the next flush erases the same addresses again.
        if (!pass->error) {
            CacheRelease(d->freedAreas);
            d->freedAreas = 0;
            d->freedCount = 0;
        }
        GiveUnit(kFlushErasures, t);
    }
}

// --- Pass 2: records ---

struct ChangedRecord {
    // The image handle is kept to recognise the record later: if the cache then returns another
    // handle, this entry is out of date. The length is that of the data alone, without prefix or
    // header.
    int32_t record;
    Handle image;
    DataAddress address;
    int32_t length;
};

void CollectChanged(int32_t record, Handle image, void* context) {
    // Zero and -1 are values of the slot that do not refer to an image, so they must not be
    // dereferenced.
    if (!image || image == Handle(-1)) return;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(image));
    int16_t counter;
    DataAddress address;
    std::memcpy(&counter, p, 2);
    std::memcpy(&address, p + 2, 4);
    // A negative counter marks a changed record. One without a positive address has no place in
    // the file to be written to and is passed over.
    if (counter >= 0 || address <= 0) return;
    // A cache block of 106 bytes, for example, holds 100 bytes of record data.
    int32_t length = CacheBlockSize(image) - kCachedPrefix;
    static_cast<std::vector<ChangedRecord>*>(context)->push_back({record, image, address, length});
}

// Flips the sign of the counter and keeps its size, so -3 becomes 3. It may run only after the
// image has reached the file, because the negative sign is what makes a later flush collect the
// record.
void MarkClean(Handle image) {
    uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(image));
    int16_t counter;
    std::memcpy(&counter, p, 2);
    if (counter < 0) counter = int16_t(-counter);
    std::memcpy(p, &counter, 2);
}

// The date stamped on the records a pass writes: asking the system for the
// local date costs a time-zone conversion, far more than writing a small
// record, so it is asked again only when a second has passed since.
struct WriteDate {
    uint16_t packed = 0;
    uint32_t tick = 0;
    bool known = false;

    uint16_t Now() {
        uint32_t now = TbxTickCount();
        // The unsigned difference stays right when the tick count wraps around. The known flag
        // forces the first request, when a tick of zero could pass for a recent one.
        if (!known || now - tick >= 60) {
            StampPackedDate(&packed);
            tick = now;
            known = true;
        }
        return packed;
    }
};

// Fills the header at fixed offsets: mark at 0, checksum at 2, date at 4, identity at 6 and length
// at 10. The checksum covers the data only, so the date can change without affecting it.
void BuildRecordHeader(uint8_t* header, const uint8_t* data, int32_t length, int32_t record, int16_t table,
                       WriteDate* when) {
    uint16_t mark = kRecordMark;
    uint16_t sum = XorChecksum16(data, length);
    uint16_t date = when->Now();
    int32_t identity = StoredRecordIdentity(record, table);
    std::memcpy(header, &mark, 2);
    std::memcpy(header + 2, &sum, 2);
    std::memcpy(header + 4, &date, 2);
    std::memcpy(header + 6, &identity, 4);
    std::memcpy(header + 10, &length, 4);
}

// The records of a run that shares the combining buffer, written at once.
struct Combiner {
    uint8_t* buffer = nullptr;
    // The buffer holds fill bytes that belong at the address first. A record can join the run only
    // if its own address equals next, and pending lists the images whose bytes are waiting in the
    // buffer.
    int32_t fill = 0;
    DataAddress first = 0;
    DataAddress next = 0;
    std::vector<Handle> pending;

    OSErr Write() {
        OSErr err = noErr;
        if (fill > 0) {
            err = WriteCountedBytes(buffer, fill, first);
            FaultPoint("records written");
        }
        // Images become clean only once the whole run is in the file. After a failure they keep
        // their negative counters, so dropping them from pending loses nothing: the next flush
        // collects them again.
        if (err == noErr)
            for (Handle h : pending) MarkClean(h);
        fill = 0;
        pending.clear();
        return err;
    }
};

// The allocation unit of the address's segment, with 128 standing in when the segment has no entry
// or no positive unit. RoundUp divides by the result, so it must not be zero.
int32_t UnitOf(DataAddress address) {
    const DataSegment* entry = SegmentEntry(SegmentOfAddress(address));
    return entry && entry->unit > 0 ? entry->unit : 128;
}

// Rounds up to a whole number of units: 300 with a unit of 128 gives 427 / 128 = 3 units, or 384.
int32_t RoundUp(int32_t n, int32_t unit) { return (n + unit - 1) / unit * unit; }

// Collects the table's changed records, journals all their places at once and then writes them in
// address order. On return the last run may still sit in the combiner, so the caller has to write
// it out.
OSErr WriteChangedRecordsOfTable(int16_t t, Combiner* combiner, Pass* pass) {
    std::vector<ChangedRecord> changed;
    ForEachCachedRecord(t, CollectChanged, &changed);
    if (changed.empty()) return noErr;
    // Neighbours in the file must come one after the other here, or the combiner could not join
    // them into one write.
    std::sort(changed.begin(), changed.end(),
              [](const ChangedRecord& a, const ChangedRecord& b) { return uint32_t(a.address) < uint32_t(b.address); });
    Ranges ranges;
    for (const ChangedRecord& r : changed) ranges.push_back({r.address, kRecordHeader + r.length});
    if (OSErr err = JournalRanges(ranges)) return err;
    WriteDate when;
    for (const ChangedRecord& r : changed) {
        // A yield may have replaced or dropped the image since it was seen.
        if (LookupCachedRecord(r.record, t) != r.image || CacheBlockSize(r.image) - kCachedPrefix != r.length) {
            // The entry no longer describes what is cached. Another round collects the record
            // afresh with its present image and length.
            pass->skipped = true;
            continue;
        }
        int32_t unit = UnitOf(r.address);
        int32_t whole = kRecordHeader + r.length;
        // The lock keeps the data pointer valid until the bytes have been written or copied.
        CacheLock(r.image);
        gFlush.blockBeingWritten = r.image;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(TbxDeref(r.image)) + kCachedPrefix;
        OSErr err = noErr;
        // A record goes straight to the file when the buffer could not be allocated or when header
        // and data exceed 32668 bytes. A run already waiting in the buffer is left there and
        // written later.
        if (!combiner->buffer || whole > kCombiningBuffer - 100) {
            uint8_t header[kRecordHeader];
            BuildRecordHeader(header, data, r.length, r.record, t, &when);
            err = WriteCountedBytes(header, kRecordHeader, r.address);
            // No seek is needed, since the header's write left the file position exactly where the
            // data begins.
            if (err == noErr) err = WriteFileAt(data, r.length, DataFileRefNum);
            FaultPoint("records written");
            if (err == noErr) {
                // WriteCountedBytes has already counted the header, so only the data is added.
                gFlush.bytesWritten += r.length;
                MarkClean(r.image);
            }
        } else {
            // Records start on unit boundaries in the file, and the buffer has to mirror that.
            // With a unit of 128 and 300 bytes in the buffer, the next record goes in at 384.
            int32_t aligned = RoundUp(combiner->fill, unit);
            // A record extends the run only if it lies in the same segment, starts exactly where
            // the last one's units end, and still fits in the buffer with its header.
            bool continues = combiner->fill > 0 && SegmentOfAddress(r.address) == SegmentOfAddress(combiner->first) &&
                             r.address == combiner->next && aligned + whole <= kCombiningBuffer;
            if (!continues) {
                // The old run has to be written before first is changed, because first is the
                // address it goes to. If that write fails, the new record is not added and the
                // error is returned after the unlock.
                err = combiner->Write();
                combiner->first = r.address;
                aligned = 0;
            }
            if (err == noErr) {
                // The buffer is reused from run to run, so without this the gap between two
                // records would carry leftover bytes of an earlier run into the file.
                if (aligned > combiner->fill) std::memset(combiner->buffer + combiner->fill, 0, size_t(aligned - combiner->fill));
                BuildRecordHeader(combiner->buffer + aligned, data, r.length, r.record, t, &when);
                std::memcpy(combiner->buffer + aligned + kRecordHeader, data, size_t(r.length));
                combiner->fill = aligned + whole;
                // The step covers whole units, matching the rounding of fill: with a unit of 128,
                // a record of 300 bytes puts the next one 384 further on.
                combiner->next = r.address + RoundUp(whole, unit);
                // The bytes are only in the buffer so far; Combiner::Write marks the image clean
                // once they are in the file.
                combiner->pending.push_back(r.image);
            }
        }
        gFlush.blockBeingWritten = 0;
        // The unlock stands before the error return, so a failed write does not leave the block
        // locked.
        CacheUnlock(r.image);
        gFlush.bytesHandled += r.length + kCachedPrefix + 16;
        if (err) return err;
    }
    return noErr;
}

void WriteChangedRecords(Pass* pass) {
    Combiner combiner;
    // Without memory for the buffer the pass still works: each record is then written on its own.
    Ptr buffer = TbxNewPtr(kCombiningBuffer);
    combiner.buffer = reinterpret_cast<uint8_t*>(buffer);
    for (int16_t t = 1; t <= GetTableCount() && !pass->error; ++t) {
        if (!TakeUnit(pass, kFlushRecordTables, t)) continue;
        pass->error = WriteChangedRecordsOfTable(t, &combiner, pass);
        // The run is written while the table is still held, because the waiting images belong to
        // it. After an error the buffered records are not written and stay marked as changed.
        if (!pass->error) pass->error = combiner.Write();
        GiveUnit(kFlushRecordTables, t);
        ReportFlushStatistics();
    }
    if (!pass->error) pass->error = combiner.Write();
    if (buffer) TbxDisposePtr(buffer);
}

// --- Pass 3: index pages ---

struct PageToWrite {
    // The page number is kept beside the handle so that the pass can look the page up again and
    // notice that it has been replaced.
    int32_t number;
    Handle page;
};

void CollectPages(int32_t number, Handle page, void* context) {
    if (PageOf(page)->mustWrite) static_cast<std::vector<PageToWrite>*>(context)->push_back({number, page});
}

void IndexPagePass(Pass* pass) {
    for (int16_t i = 1; i <= IndexDescriptorCount() && !pass->error; ++i) {
        if (GetIndexDescriptor(i)->keyType == kFreeIndexSlot) continue;
        if (!TakeUnit(pass, kFlushIndexes, i)) continue;
        std::vector<PageToWrite> pages;
        ForEachCachedIndexPage(i, CollectPages, &pages);
        Ranges ranges;
        for (const PageToWrite& p : pages) {
            const IndexPageHeader* h = PageOf(p.page);
            DataAddress address = h->address;
            int32_t size = h->storedSize;
            ranges.push_back({address, size});
        }
        pass->error = JournalRanges(ranges);
        for (const PageToWrite& p : pages) {
            if (pass->error) break;
            // ReportFlushStatistics may have let another process drop or replace this page after
            // the list was made, and the old handle must not be used then.
            if (LookupCachedIndexPage(p.number, i, 0) != p.page) continue;
            // A pinned page is in use by someone, so it is left unwritten and taken in another
            // round.
            if (PageOf(p.page)->pinCount > 0) {
                pass->skipped = true;
                continue;
            }
            pass->error = WriteIndexPage(p.page);
            // Cleared straight after the write and before the process can switch below. A change
            // made by another process during that switch sets the mark again and is not lost.
            if (!pass->error) PageOf(p.page)->mustWrite = 0;
            FaultPoint("index page written");
            ReportFlushStatistics();
        }
        GiveUnit(kFlushIndexes, i);
    }
}

// --- Pass 4: record address tables ---

void AddressPass(Pass* pass) {
    for (int16_t t = 1; t <= GetTableCount() && !pass->error; ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        // There is work only if pages of the table are loaded or its page list has changed.
        if (!d || (!d->loadedPages && !d->pageListChanged)) continue;
        if (!TakeUnit(pass, kFlushAddressTables, t)) continue;
        // The loaded pages are an array of four-byte handles, so its size divided by four is the
        // number of slots. A zero slot is a page that is not in memory.
        int32_t pages = d->loadedPages ? TbxGetHandleSize(d->loadedPages) / 4 : 0;
        for (int32_t p = 0; p < pages && !pass->error; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(GetTableDescriptor(t)->loadedPages) + 4 * p, 4);
            if (!page) continue;
            DataAddress address;
            // The first four bytes of a cached page are its file address and also its change mark:
            // a positive value means that the page has to be written there, zero that it is up to
            // date.
            std::memcpy(&address, TbxDeref(page), 4);
            if (address <= 0) continue;
            int32_t size = std::min<int32_t>(CacheBlockSize(page) - 4, kRecordAddressPageBytes);
            // The copy leaves out the address in front and can be put into file order while the
            // cached page stays in memory order.
            std::vector<uint8_t> image(TbxDeref(page) + 4, TbxDeref(page) + 4 + size);
            SwapLongs(image.data(), size / 4);
            pass->error = JournalRanges({{address, size}});
            if (!pass->error) pass->error = WriteCountedBytes(image.data(), size, address);
            // The address is wiped only after a successful write. After an error it stays, and the
            // next flush finds the page again.
            if (!pass->error) std::memset(TbxDeref(page), 0, 4);
            ReportFlushStatistics();
        }
        // The page loop may have switched processes, so the descriptor is fetched again before its
        // page list is used.
        d = GetTableDescriptor(t);
        const TableDirectoryEntry* entry = TableDirectoryEntryOf(t);
        // A table whose page list has no place in the file yet has nothing to write it to.
        if (!pass->error && d->pageListChanged && d->pageList && entry && entry->pageListAddress > 0) {
            int32_t size = TbxGetHandleSize(d->pageList);
            std::vector<uint8_t> image(TbxDeref(d->pageList), TbxDeref(d->pageList) + size);
            SwapLongs(image.data(), size / 4);
            DataAddress listAddress = entry->pageListAddress;
            pass->error = JournalRanges({{listAddress, size}});
            if (!pass->error) pass->error = WriteCountedBytes(image.data(), size, listAddress);
            if (!pass->error) GetTableDescriptor(t)->pageListChanged = 0;
        }
        GiveUnit(kFlushAddressTables, t);
    }
}

// --- Pass 5: index page-address tables ---

void IndexAddressPass(Pass* pass) {
    for (int16_t i = 1; i <= IndexDescriptorCount() && !pass->error; ++i) {
        IndexDescriptor* d = GetIndexDescriptor(i);
        if (d->keyType == kFreeIndexSlot || !d->addressPages) continue;
        if (!TakeUnit(pass, kFlushIndexAddressTables, i)) continue;
        int32_t pages = TbxGetHandleSize(d->addressPages) / 4;
        for (int32_t p = 0; p < pages && !pass->error; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(GetIndexDescriptor(i)->addressPages) + 4 * p, 4);
            if (!page) continue;
            DataAddress address;
            // Here the address that doubles as the change mark follows the page's bytes, whereas a
            // record address page has it in front.
            std::memcpy(&address, TbxDeref(page) + kIndexAddressPageBytes, 4);
            if (address <= 0) continue;
            std::vector<uint8_t> image(TbxDeref(page), TbxDeref(page) + kIndexAddressPageBytes);
            SwapLongs(image.data(), kIndexAddressPageBytes / 4);
            pass->error = JournalRanges({{address, kIndexAddressPageBytes}});
            if (!pass->error) pass->error = WriteCountedBytes(image.data(), kIndexAddressPageBytes, address);
            if (!pass->error) std::memset(TbxDeref(page) + kIndexAddressPageBytes, 0, 4);
            ReportFlushStatistics();
        }
        d = GetIndexDescriptor(i);
        // The write flag is read here but left set, because DescriptorPass needs it as well and
        // clears it. This pass therefore has to run first, or a changed page list would not be
        // written.
        if (!pass->error && (d->flags & kIndexDescriptorWrite) && d->pageList && d->pageListAddress > 0) {
            int32_t size = TbxGetHandleSize(d->pageList);
            DataAddress address = d->pageListAddress;
            std::vector<uint8_t> image(TbxDeref(d->pageList), TbxDeref(d->pageList) + size);
            SwapLongs(image.data(), size / 4);
            pass->error = JournalRanges({{address, size}});
            if (!pass->error) pass->error = WriteCountedBytes(image.data(), size, address);
        }
        GiveUnit(kFlushIndexAddressTables, i);
    }
}

// --- Pass 6: index descriptors ---

void StoredDescriptor(const IndexDescriptor& d, uint8_t* out) {
    // Works on a copy: the claim and the two handles mean something only in memory and are zeroed
    // in what goes to the file, while the live descriptor keeps them.
    IndexDescriptor stored = d;
    stored.claim = 0;
    stored.pageList = 0;
    stored.addressPages = 0;
    // Only fields wider than one byte are swapped, each by its own width, for a file that is not
    // in native order.
    if (!gDataFile.native) {
        stored.pageCount = int32_t(TbxSwapLong(uint32_t(stored.pageCount)));
        stored.root = int32_t(TbxSwapLong(uint32_t(stored.root)));
        stored.firstFree = int32_t(TbxSwapLong(uint32_t(stored.firstFree)));
        stored.pageListAddress = int32_t(TbxSwapLong(uint32_t(stored.pageListAddress)));
        stored.field = int16_t(TbxSwapWord(uint16_t(stored.field)));
        stored.table = int16_t(TbxSwapWord(uint16_t(stored.table)));
        stored.depth = int16_t(TbxSwapWord(uint16_t(stored.depth)));
        for (int16_t& f : stored.path) f = int16_t(TbxSwapWord(uint16_t(f)));
    }
    std::memcpy(out, &stored, sizeof stored);
}

void DescriptorPass(Pass* pass) {
    const TableDirectoryHeader* head = TableDirectoryHead();
    // Without an address for the index table there is no place to write descriptors. The pass ends
    // without an error and the descriptors keep their flags.
    if (!head || head->indexTableAddress <= 0) return;
    DataAddress base = head->indexTableAddress;
    for (int16_t i = 1; i <= IndexDescriptorCount() && !pass->error; ++i) {
        IndexDescriptor* d = GetIndexDescriptor(i);
        if (!(d->flags & (kIndexDescriptorWrite | kIndexDescriptorChanged))) continue;
        if (!TakeUnit(pass, kFlushIndexDescriptors, i)) continue;
        uint8_t image[sizeof(IndexDescriptor)];
        // The bits are cleared before the image is built, so that the stored descriptor does not
        // say it still has to be written. The old value is saved for the case of an error.
        uint8_t flags = d->flags;
        d->flags = uint8_t(flags & ~(kIndexDescriptorWrite | kIndexDescriptorChanged));
        StoredDescriptor(*d, image);
        // Descriptor i lies (i - 1) descriptors past the table's address; the
        // journal takes the table from its start to the descriptor's end
        // (bytes already journaled this session are not taken again).
        int32_t offset = int32_t(sizeof(IndexDescriptor)) * (i - 1);
        pass->error = JournalRanges({{base, offset + int32_t(sizeof image)}});
        if (!pass->error) pass->error = WriteCountedBytes(image, sizeof image, base, offset);
        // Putting the old flags back makes the next flush try this descriptor again.
        if (pass->error) GetIndexDescriptor(i)->flags = flags;
        GiveUnit(kFlushIndexDescriptors, i);
    }
}

// --- Pass 7: allocation bitmaps ---

void BitmapPass(Pass* pass) {
    for (int16_t n = 1; n <= DataSegmentCount() && !pass->error; ++n) {
        SegmentState* s = SegmentRuntime(n);
        if (!s || !s->bitmapDirectory || !s->loadedPages) continue;
        if (!TakeUnit(pass, kFlushSegments, n)) continue;
        int32_t pages = TbxGetHandleSize(s->loadedPages) / 4;
        for (int32_t p = 0; p < pages && !pass->error; ++p) {
            Handle page;
            std::memcpy(&page, TbxDeref(SegmentRuntime(n)->loadedPages) + 4 * p, 4);
            // Skips slots without a loaded page and pages that have not changed since they were
            // last written.
            if (!page || !IsBitmapPageDirty(reinterpret_cast<const uint8_t*>(TbxDeref(page)))) continue;
            DataAddress address;
            std::memcpy(&address, TbxDeref(SegmentRuntime(n)->bitmapDirectory) + 4 * p, 4);
            // A page without an address in the directory cannot be written yet and keeps its mark.
            if (address <= 0) continue;
            pass->error = JournalRanges({{address, kBitmapPageBytes}});
            if (!pass->error) pass->error = WriteCountedBytes(TbxDeref(page), kBitmapPageBytes, address);
            // The lowest bit of the byte just past the bitmap is cleared once the page is in the
            // file. That byte is not part of the write, which takes kBitmapPageBytes only.
            if (!pass->error) TbxDeref(page)[kBitmapPageBytes] &= uint8_t(~1);
            ReportFlushStatistics();
        }
        s = SegmentRuntime(n);
        // The directory of page addresses needs writing only when pages were added or the
        // segment's end moved; a changed bit in an existing page does not affect it.
        if (!pass->error && (s->pagesAdded || s->endChanged)) {
            int32_t count = TbxGetHandleSize(s->bitmapDirectory) / 4;
            const DataSegment* entry = SegmentEntry(n);
            // The directory lies 512 bytes into its segment, and one unit further in segment 1.
            // The low bits then take the segment: with a unit of 128, segment 1 gives 640 + 0 =
            // 640 and segment 3 gives 512 + 2 = 514.
            int32_t at = (n == 1 ? entry->unit + 512 : 512);
            DataAddress address = at + (n - 1);
            std::vector<uint8_t> image(TbxDeref(s->bitmapDirectory), TbxDeref(s->bitmapDirectory) + 4 * count);
            SwapLongs(image.data(), count);
            pass->error = JournalRanges({{address, 4 * count}});
            if (!pass->error) pass->error = WriteCountedBytes(image.data(), 4 * count, address);
            if (!pass->error) {
                SegmentRuntime(n)->pagesAdded = 0;
                SegmentRuntime(n)->endChanged = 0;
            }
        }
        GiveUnit(kFlushSegments, n);
    }
}

// --- The segment table and the table directory ---

OSErr WriteTablesAfterPasses() {
    OSErr err = noErr;
    // The mark is cleared only after a successful write. An error here also keeps the table
    // directory from being written.
    if (gDataFile.segmentTableChanged) {
        err = WriteSegmentTable();
        if (err == noErr) gDataFile.segmentTableChanged = 0;
    }
    DataAddress directory = gDataFile.header.directoryAddress;
    if (err || directory <= 0 || !gDataFile.tableDirectory) return err;
    bool entriesChanged = false;
    for (int16_t t = 1; t <= TableDirectoryHead()->tableCount; ++t)
        if (TableDirectoryEntryOf(t) && TableDirectoryEntryOf(t)->changed) entriesChanged = true;
    if (entriesChanged) {
        for (int16_t t = 1; t <= TableDirectoryHead()->tableCount; ++t)
            if (TableDirectoryEntryOf(t)) TableDirectoryEntryOf(t)->changed = 0;
        err = WriteTableDirectory(directory);
    } else {
        // With no entry changed, the header alone is written, from a copy so that the swap does
        // not touch the directory in memory.
        uint8_t head[kTableDirectoryHeaderSize];
        std::memcpy(head, TableDirectoryHead(), sizeof head);
        if (!gDataFile.native) SwapTableDirectory(head, sizeof head, 1);
        err = WriteCountedBytes(head, sizeof head, directory);
    }
    return err;
}

uint32_t lastCheckTick = 0;

// The unsigned subtraction survives a wrap of the tick count: from 0xFFFFFF00 to 0x100 counts as
// 512 ticks. The comparison in 64 bits keeps a large difference from turning negative.
bool Due(uint32_t now) {
    return int64_t(uint32_t(now - gFlush.lastFlushTick)) > int64_t(FlushIntervalTicks());
}

void MakeDue() {
    // Far enough back to be due, without overflowing for any interval: the
    // elapsed ticks are compared as unsigned 32-bit, so the largest step
    // back still exceeds the largest interval.
    int64_t back = std::min<int64_t>(int64_t(FlushIntervalTicks()) * 3600 + 5000, 0xFFFFFFFF);
    gFlush.lastFlushTick = uint32_t(TbxTickCount() - uint32_t(back));
}

// A number alone proves nothing, since the process may have ended: its record must still be in use
// and not released.
bool IndexProcessAlive() {
    int16_t r = gFlush.indexBuildProcess;
    const ProcessRecord* record = r ? ProcessRecordAt(r) : nullptr;
    return record && record->inUse && !record->released;
}

void StartIndexProcessWhenNeeded() {
    // The number of a process that has ended is forgotten here, as it would otherwise keep a new
    // one from being started.
    if (gFlush.indexBuildProcess && !IndexProcessAlive()) gFlush.indexBuildProcess = 0;
    // One index process runs at a time, and it is started only while the database is open, jobs
    // are waiting and no quit is under way.
    if (gFlush.indexBuildProcess || QuittingFlag || !DatabaseOpen() || !IndexJobsWaiting()) return;
    uint8_t name[256];
    GetIndexedString(name, kFlushStrings, 6);
    int16_t record = CreateLanguageProcess(RebuildAllIndexes, -1, 32768, name, 0);
    // If the process could not be created, nothing is remembered and the flush process tries again
    // on its next turn.
    if (record) {
        SetProcessKind(record, -5);
        gFlush.indexBuildProcess = record;
    }
}

} // namespace

// Takes the interval from the structure's properties when they are long enough to hold it,
// otherwise the default.
uint32_t FlushIntervalTicks() {
    int32_t interval = int32_t(kDefaultInterval);
    Handle properties = gStructure.properties;
    if (properties && TbxGetHandleSize(properties) >= kPropertiesFlushInterval + 4)
        std::memcpy(&interval, TbxDeref(properties) + kPropertiesFlushInterval, 4);
    // The comparison is signed, so a zero or negative stored value is raised to the minimum
    // instead of turning into a huge unsigned interval.
    return interval < int32_t(kMinimumInterval) ? kMinimumInterval : uint32_t(interval);
}

// Starts the interval over from now without flushing anything.
void RescheduleCacheFlush() { gFlush.lastFlushTick = TbxTickCount(); }

// Builds the page's file image and writes it to the page's address. It neither journals the old
// bytes nor clears mustWrite; IndexPagePass does both around the call.
OSErr WriteIndexPage(Handle page) {
    int32_t length = 0;
    std::vector<uint8_t> image(size_t(PageOf(page)->used) + 4 * 256 + 8 + kIndexPageUnit);
    // A compacted page has to be decoded before its image can be made. The failure returns before
    // the block is locked, so there is nothing to undo.
    if (PageOf(page)->compacted && !DecodeIndexPage(page)) return -108;
    // The size is worked out again after decoding, from the fields as they are now: the used
    // bytes, four for each entry and eight more.
    image.resize(size_t(PageOf(page)->used) + 4 * size_t(PageOf(page)->count) + 8);
    CacheLock(page);
    gFlush.blockBeingWritten = page;
    OSErr err = PrepareIndexPageImage(page, image.data(), &length) ? OSErr(noErr) : OSErr(-108);
    DataAddress address = PageOf(page)->address;
    if (err == noErr) err = WriteCountedBytes(image.data(), length, address);
    gFlush.blockBeingWritten = 0;
    gFlush.bytesHandled += CacheBlockSize(page) + 16;
    CacheUnlock(page);
    return err;
}

int32_t ReleaseCountedCacheBlock(Handle block) {
    // The size must be read before the release, after which the block can no longer be asked.
    int32_t size = CacheBlockSize(block) + 16;
    CacheRelease(block);
    return size;
}

namespace {

constexpr int16_t kPassTitles = 901;
// The statistics' lines below the picture, when they are shown.
constexpr int16_t kStatisticsLine = 12;
// Three lines of 12 pixels and a margin of 4 make the window 40 pixels taller.
constexpr int16_t kStatisticsHeight = 3 * kStatisticsLine + 4;
constexpr uint32_t kStatisticsInterval = 61;

// Runs the drawing with the flush window's port current, given the window
// and the frame of its picture; nothing without the window.
template <typename Draw> void InFlushWindow(Draw draw) {
    GrafPort* window = gFlush.window;
    if (!window || !gFlush.windowPicture) return;
    // The current port belongs to whoever was drawing before, so it is saved and put back
    // afterwards.
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(window);
    Rect frame;
    TbxGetPictureFrame(gFlush.windowPicture, &frame);
    draw(window, frame);
    TbxSetPort(saved);
}

// The flush window's picture, at the window's top left.
void DrawFlushPicture() {
    InFlushWindow([](GrafPort*, const Rect& frame) {
        // The picture's frame need not begin at zero, so only its size is used: a frame from 10 to
        // 110 is drawn from 0 to 100.
        Rect shown{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
        TbxDrawPicture(gFlush.windowPicture, &shown);
    });
}

// One line of text at a baseline, from the left edge.
void DrawLine(const uint8_t* text, int16_t baseline) {
    TbxMoveTo(6, baseline);
    // The text is a Pascal string, with its length in the first byte and the characters after it.
    TbxDrawText(text + 1, 0, text[0]);
}

// The pass's title, the bytes written and the bytes a second, below the
// picture.
void DrawFlushStatistics(uint32_t now) {
    InFlushWindow([now](GrafPort* window, const Rect& frame) {
        const int16_t top = int16_t(frame.bottom - frame.top);
        Rect area = window->portRect;
        area.top = top;
        // The old figures are erased first, or digits of a longer line would remain beside a
        // shorter one.
        TbxEraseRect(&area);
        TbxTextFont(1);
        TbxTextSize(9);
        TbxTextFace(0);
        uint8_t title[256], line[256];
        GetIndexedString(title, kPassTitles, gFlush.pass);
        DrawLine(title, int16_t(top + kStatisticsLine));
        auto figure = [&](const char* label, int64_t value, int16_t baseline) {
            const std::string text = label + std::to_string(value);
            line[0] = uint8_t(std::min<size_t>(text.size(), 255));
            std::memcpy(line + 1, text.data(), line[0]);
            DrawLine(line, baseline);
        };
        const uint32_t ticks = now - gFlush.passStartTick;
        figure("Flushed: ", gFlush.bytesWritten, int16_t(top + 2 * kStatisticsLine));
        // Sixty ticks make a second, so 120000 bytes in 120 ticks show as 60000. The product is
        // formed in 64 bits to avoid overflow, and zero ticks show 0 instead of dividing by it.
        // The start tick is set once per flush, so the rate covers all passes so far.
        figure("Bytes/s: ", ticks ? int64_t(gFlush.bytesWritten) * 60 / int64_t(ticks) : 0,
               int16_t(top + 3 * kStatisticsLine));
    });
}

} // namespace

// Besides drawing, this is where the passes let other processes run, which is why they look up
// handles and descriptors again after calling it. In any process other than the flush process it
// returns at once.
void ReportFlushStatistics() {
    int16_t flush = FlushProcessNumber();
    if (!flush || GetCurrentProcessNumber() != flush) return;
    uint32_t now = TbxTickCount();
    int32_t live = 0;
    for (int16_t n = 1; n <= ProcessCount(); ++n)
        if (GetProcessRecord(n)) ++live;
    // The pause between two checks grows with the number of live processes, up to 30 ticks: six of
    // them give 10.
    uint32_t step = uint32_t(std::min(live + 4, 30));
    // During the first 1200 ticks of a flush, twenty seconds, the slice is checked on every call.
    // After that a check waits until the step has passed.
    if (now - lastCheckTick > step || now - gFlush.passStartTick < 1200) {
        lastCheckTick = now;
        SwitchIfSliceElapsed();
        // Others may have drawn over it meanwhile (once a tick is enough).
        if (gFlush.window && now != gFlush.pictureTick) {
            gFlush.pictureTick = now;
            DrawFlushPicture();
        }
    }
    if (gFlush.window && gFlush.statisticsShown && now - gFlush.statisticsTick >= kStatisticsInterval) {
        gFlush.statisticsTick = now;
        DrawFlushStatistics(now);
    }
}

// Runs the seven passes in rounds until one ends with no new change and no skipped unit, then
// writes the segment table and table directory, and last completes the journal session. The first
// error ends the rounds, marks the cache as changed again and is both returned and kept in
// lastError. A call made while a flush is running, or with nothing changed, returns noErr without
// doing anything.
OSErr FlushCache() {
    if (!gFlush.changedBlocks || gFlush.flushing || !DatabaseOpen()) return noErr;
    gFlush.passStartTick = TbxTickCount();
    gFlush.bytesWritten = 0;
    WriteLogEntry(9, 0, 0, 0, -1);
    OSErr err = SetOperationInProgress(5, -1);
    bool again = true;
    while (err == noErr && again) {
        gFlush.flushing = 1;
        // Cleared before the passes and not after them: a change made while a pass lets others run
        // sets it again and brings another round.
        gFlush.changedBlocks = 0;
        gFlush.wroteAnything = 0;
        Pass pass;
        using Step = void (*)(Pass*);
        const Step steps[] = {ErasePass,        WriteChangedRecords, IndexPagePass, AddressPass,
                              IndexAddressPass, DescriptorPass,      BitmapPass};
        for (int16_t n = 1; n <= int16_t(std::size(steps)) && !pass.error; ++n) {
            // The number also selects the title that DrawFlushStatistics shows, so the order of
            // the steps and that of the title strings belong together.
            gFlush.pass = n;
            steps[n - 1](&pass);
        }
        gFlush.pass = 0;
        err = pass.error;
        if (!gFlush.wroteAnything) gFlush.flushDone = 1;
        again = gFlush.changedBlocks || pass.skipped;
        // The holder of a skipped unit gets to run before the next pass.
        if (again && pass.skipped && !gFlush.changedBlocks) YieldProcess();
    }
    // The tables are written once, after the rounds have ended, so that they include what changed
    // during them.
    if (err == noErr) err = WriteTablesAfterPasses();
    gFlush.flushing = 0;
    WriteLogEntry(10, 0, 0, 0, -1);
    if (err) {
        // The units not written stay changed for the next flush; the journal
        // keeps the session open.
        gFlush.changedBlocks = 1;
        SetOperationInProgress(0, -1);
        gFlush.lastError = err;
        ++gFlush.flushesEnded;
        return err;
    }
    FaultPoint("segments synced");
    err = SetOperationInProgress(0, -1);
    FaultPoint("marker 0");
    // While a save, a deletion or a validation is between its first change
    // and its last (it may yield between one index's key and the next), the
    // file holds half of it: the session goes on, so that the journal still
    // holds the file as it was before, and the next flush completes it.
    bool halfDone = gTransactions.validationsWritingBack || gDataFile.accessDepth > 0;
    if (err == noErr && !halfDone) err = CompleteJournalSession();
    // The session was left open, so the cache counts as changed even if every block was written;
    // otherwise the next flush would return at once and never complete it.
    if (err == noErr && halfDone) gFlush.changedBlocks = 1;
    gFlush.flushDone = 1;
    gFlush.lastError = err;
    // A success arms the error message again, so a later failure is reported anew.
    if (err == noErr) gFlush.failureReported = 0;
    // Failed flushes are counted as well as successful ones, because FlushCacheNow waits for this
    // number to move.
    ++gFlush.flushesEnded;
    FaultPoint("flush done");
    return err;
}

void ShowFlushWindow() {
    // The flush shows picture 4424 in a window of its size near the main
    // screen's bottom-left corner while it runs, with the statistics below
    // it when QZ.INI asks for them ("FlushStatistics" 1 in section "QZ");
    // without the picture it runs unseen.
    constexpr int16_t kFlushPicture = 4424;
    constexpr int32_t kFlushWindowKind = 720;
    Handle picture = TbxGetPicture(kFlushPicture);
    // Without the picture, or with a flush window already up, the flush still has to happen, just
    // without a new window.
    if (!picture || gFlush.window) {
        FlushCache();
        return;
    }
    Rect frame;
    TbxGetPictureFrame(picture, &frame);
    const bool statistics = ReadEngineIniInt("FlushStatistics", 0) == 1;
    const int16_t width = int16_t(frame.right - frame.left),
                  height = int16_t(frame.bottom - frame.top + (statistics ? kStatisticsHeight : 0));
    const Rect screen = TbxScreenBounds();
    // The corners are given as top, left, bottom, right, five pixels in from the screen's edges.
    // On a screen ending at 768, a height of 100 gives a top of 663 and a bottom of 763.
    Rect bounds{int16_t(screen.bottom - 5 - height), int16_t(screen.left + 5), int16_t(screen.bottom - 5),
                int16_t(screen.left + 5 + width)};
    SetNextWindowKind(kFlushWindowKind);
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\0"), true,
                                    kApplicationWindowKind, InFrontOfAll(), false, 0);
    // Without the window layer's patches nobody took the kind.
    if (GetNextWindowKind() == kFlushWindowKind) SetNextWindowKind(0);
    gFlush.window = window;
    gFlush.windowPicture = picture;
    gFlush.statisticsShown = statistics ? 1 : 0;
    // Set one interval back, so that the first report draws the statistics without waiting.
    gFlush.statisticsTick = TbxTickCount() - kStatisticsInterval;
    DrawFlushPicture();
    FlushCache();
    // The window is forgotten before it is disposed of, so that no later drawing can reach a
    // window that is gone.
    gFlush.window = nullptr;
    gFlush.windowPicture = 0;
    gFlush.statisticsShown = 0;
    if (window) TbxDisposeWindow(window);
}

OSErr FlushCacheNow() {
    if (!gFlush.changedBlocks) return noErr;
    int16_t flush = FlushProcessNumber();
    // The caller flushes by itself when there is no flush process to ask, or when it is that
    // process and would otherwise wait for itself.
    if (!flush || GetCurrentProcessNumber() == flush || !ProcessEntryAt(flush)) return FlushCache();
    // The process checks the interval before flushing, so waking it is not enough: the flush must
    // also be due.
    MakeDue();
    ResumeProcess(flush);
    // A failed flush leaves the blocks changed: the wait ends with the flush
    // asked for, not with the next one that succeeds.
    uint32_t ended = gFlush.flushesEnded;
    // Waits until the flush has started or has already ended; the loop after it then waits for a
    // running one to finish.
    while (gFlush.changedBlocks && !gFlush.flushing && gFlush.flushesEnded == ended && DatabaseOpen())
        YieldProcess();
    while (gFlush.flushing) YieldProcess();
    // Blocks that are still changed need not mean a failure: a flush that left the journal session
    // open also marks them so, and lastError is noErr then.
    return gFlush.changedBlocks ? gFlush.lastError : OSErr(noErr);
}

namespace {
// A failed flush in the flush process is an engine error like any other:
// the blocks stay changed and the next flush tries again, but the user
// learns that the data did not reach the file, once until a flush succeeds.
void ReportFlushOutcome() {
    if (gFlush.lastError == noErr || gFlush.failureReported) return;
    gFlush.failureReported = 1;
    ReportError(kFlushErrorMessage, gFlush.lastError);
}
} // namespace

void CacheFlushProcessMain() {
    for (;;) {
        uint32_t now = TbxTickCount();
        if (DatabaseOpen() && Due(now)) {
            if (gFlush.changedBlocks && !gFlush.flushing) {
                ShowFlushWindow();
                ReportFlushOutcome();
            }
            gFlush.flushDone = 1;
            // The interval starts again after a failed flush too, so the next automatic attempt
            // comes a full interval later.
            gFlush.lastFlushTick = TbxTickCount();
        }
        StartIndexProcessWhenNeeded();
        // The process sleeps for 600 ticks, ten seconds, between checks, unless FlushCacheNow
        // resumes it earlier.
        DelayProcess(GetCurrentProcessNumber(), 600);
        YieldProcess();
        if (QuittingFlag) {
            // The quit reports a final flush that fails itself (it flushes
            // once more after this process has ended).
            if (DatabaseOpen() && gFlush.changedBlocks) FlushCache();
            // Before the last stage of the quit the process stays in its loop, so it can still
            // flush what other processes change while they end.
            if (QuitLastStage) {
                ReleaseProcessState(int16_t(-GetCurrentProcessNumber()));
                // The number is cleared before the process ends. From then on FlushCacheNow finds
                // no flush process and flushes in its caller's own process.
                gScheduler.EngineProcessNumbers[0] = 0;
                EndCurrentProcess();
            }
        }
    }
}

bool IndexBuildProcessRunning() { return gFlush.indexBuildProcess && IndexProcessAlive(); }

// Returns the number of the running flush process if there is one, so a second call does not start
// another. Zero means that the process could not be created.
int16_t StartCacheFlushProcess() {
    int16_t existing = FlushProcessNumber();
    if (existing && ProcessEntryAt(existing)) return existing;
    uint8_t name[256];
    GetIndexedString(name, kFlushStrings, 1);
    // Counting from now keeps the first flush from being due as soon as the process starts.
    gFlush.lastFlushTick = TbxTickCount();
    int16_t record = CreateLanguageProcess(CacheFlushProcessMain, -1, 32000, name, 0);
    if (!record) return 0;
    SetProcessKind(record, -4);
    const ProcessRecord* r = ProcessRecordAt(record);
    // The creation returns a record's index, which is not the process number; the number is what
    // the flush compares with the current process, so that is what gets stored.
    gScheduler.EngineProcessNumbers[0] = r ? r->processNumber : 0;
    return gScheduler.EngineProcessNumbers[0];
}
