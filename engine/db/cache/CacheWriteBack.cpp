// The cache write-back and the memory-shortage callback.
#include "engine/db/WriteBack.h"

#include "engine/services/EngineQuit.h"
#include "engine/db/Cache.h"
#include "engine/db/TableContext.h"
#include "engine/db/cache/BufferBlocks.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/plugins/PluginHost.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/web/PageFiles.h"
#include "engine/web/WebServer.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Frees memory in escalating steps and stops early once enough bytes have come back.
// WriteBackCache releases unchanged cached blocks, least used first, and lets the flush write
// changed ones so that another round can release them too. It then moves transaction data and
// selections to files, and finally ages the use counters that decide the next choice.
// FreeMemoryOnShortage is a separate ladder for memory outside these caches, from pictures up to
// the emergency reserve. Both share gWriteBack, whose running and inCallback flags turn nested
// calls away with 0.
WriteBackState gWriteBack;

namespace {

// The largest int16_t, so the last round accepts blocks however often they were used.
constexpr int16_t kAnyUse = 32767;
// Each stamp is one round over all tables or indexes. A block used four times in table 1 therefore
// outlives a block used once in table 9.
constexpr int16_t kStamps[] = {1, 2, 3, 4, kAnyUse};
// Five seconds at the Toolbox's 60 ticks a second.
constexpr uint32_t kFlushWaitTicks = 300;

// The use counter is the first two bytes of a record image. The caller must have ruled out the
// null and -1 handles, because the image is dereferenced here.
int16_t CounterOf(Handle image) {
    int16_t c;
    std::memcpy(&c, TbxDeref(image), 2);
    return c;
}

void SetCounter(Handle image, int16_t c) { std::memcpy(TbxDeref(image), &c, 2); }

// Blocks some other routine is in the middle of resizing, writing or loading. Releasing one would
// pull it away from under that work, so each choice of a block asks this first.
bool Untouchable(Handle block) {
    return block == gCache.resizing || block == gFlush.blockBeingWritten || block == gWriteBack.loading;
}

// --- Records ---

struct RecordRelease {
    // The highest use counter this round still releases.
    int16_t stamp;
    // Collected during the walk and released after it, so that the directory does not change while
    // it is being walked.
    std::vector<std::pair<int32_t, Handle>> chosen;
};

// Counters 0 and below are passed over: with stamp 2, images at 1 and 2 are chosen, those at 0, 3
// or -1 are not.
void ChooseRecord(int32_t record, Handle image, void* context) {
    auto* release = static_cast<RecordRelease*>(context);
    if (!image || image == Handle(-1) || Untouchable(image)) return;
    int16_t c = CounterOf(image);
    if (c >= 1 && c <= release->stamp) release->chosen.push_back({record, image});
}

// Uses fall back towards 1; an image read ahead and not used yet (0) rises
// to 1, so that a read-ahead a scan never reached goes at the next round.
void DecayRecord(int32_t, Handle image, void*) {
    if (!image || image == Handle(-1)) return;
    // Read once, so that an image moves by one step at most: 5 becomes 4, -3 becomes -2, 0 becomes
    // 1, while 1 and -1 stay.
    int16_t c = CounterOf(image);
    if (c > 1) SetCounter(image, int16_t(c - 1));
    if (c < -1) SetCounter(image, int16_t(c + 1));
    if (c == 0) SetCounter(image, 1);
}

// --- Index pages ---

struct PageRelease {
    int16_t stamp;
    std::vector<std::pair<int32_t, Handle>> chosen;
};

// A page may go only when nobody has it pinned and no change in it waits to be written. This is
// asked when the page is chosen and again just before it is removed.
bool PageIdle(Handle page) {
    const IndexPageHeader* h = PageOf(page);
    return h->pinCount == 0 && !h->mustWrite && !h->modified && !Untouchable(page);
}

// There is no lower bound as there is for records: a page of weight 0 goes in the first round.
void ChoosePage(int32_t number, Handle page, void* context) {
    auto* release = static_cast<PageRelease*>(context);
    if (PageIdle(page) && PageOf(page)->keepWeight <= release->stamp) release->chosen.push_back({number, page});
}

void DecayPage(int32_t, Handle page, void*) {
    IndexPageHeader* h = PageOf(page);
    if (h->pinCount > 0 || Untouchable(page)) return;
    // The weight ends between 1 and 10 whatever it was: 15 becomes 10, 4 becomes 3, 0 becomes 1.
    h->keepWeight = int16_t(std::clamp<int>(h->keepWeight - 1, 1, 10));
}

// --- Address and bitmap pages ---

Handle HandleAt(Handle table, int32_t i) {
    Handle h;
    // Entries are four bytes wide, so entry 3 starts at byte 12. The table is dereferenced on each
    // call, because its block may have moved since the last one.
    std::memcpy(&h, TbxDeref(table) + 4 * i, 4);
    return h;
}

// A zero entry means the page is not loaded. Callers clear the entry before releasing the page, so
// the table does not name a freed block.
void ClearAt(Handle table, int32_t i) { std::memset(TbxDeref(table) + 4 * i, 0, 4); }

// The limit is tested only between tables, since a table's pages are released without regard to
// it; the total can end well above wanted.
void ReleaseRecordAddressPages(int32_t* freed, int32_t wanted) {
    for (int16_t t = 1; t <= GetTableCount() && *freed < wanted; ++t) ReleaseTableAddressPages(t, freed, wanted);
}

void ReleaseTablePageLists(int32_t* freed, int32_t wanted) {
    for (int16_t t = 1; t <= GetTableCount() && *freed < wanted; ++t) {
        TableDescriptor* d = GetTableDescriptor(t);
        // A list stays while address pages of its table are loaded, which is why this step comes
        // after the one that releases those pages.
        if (!d->pageList || d->pageListChanged || d->loadedPages || IsFlushBitHeld(kFlushAddressTables, t)) continue;
        *freed += ReleaseCountedCacheBlock(d->pageList);
        // Fetched again instead of going through d, which is not relied on once a block has been
        // released.
        GetTableDescriptor(t)->pageList = 0;
    }
}

void ReleaseBitmapPages(int32_t* freed, int32_t wanted) {
    for (int16_t n = 1; n <= DataSegmentCount() && *freed < wanted; ++n) {
        SegmentState* s = SegmentRuntime(n);
        if (!s->loadedPages || IsFlushBitHeld(kFlushSegments, n)) continue;
        int32_t pages = TbxGetHandleSize(s->loadedPages) / 4;
        // Stays true only if no page is left behind; the table of pages may go only then.
        bool all = true;
        for (int32_t p = 0; p < pages; ++p) {
            Handle page = HandleAt(SegmentRuntime(n)->loadedPages, p);
            if (!page) continue;
            // A changed page holds bits not yet written, so it stays and keeps the segment's table
            // alive.
            if (IsBitmapPageDirty(reinterpret_cast<const uint8_t*>(TbxDeref(page))) || Untouchable(page)) {
                all = false;
                continue;
            }
            ClearAt(SegmentRuntime(n)->loadedPages, p);
            *freed += ReleaseCountedCacheBlock(page);
        }
        s = SegmentRuntime(n);
        // Added pages or a moved end are changes of the segment itself, and these keep its table
        // and directory even when all pages are gone.
        if (all && !s->pagesAdded && !s->endChanged) {
            *freed += ReleaseCountedCacheBlock(s->loadedPages);
            s->loadedPages = 0;
            if (s->bitmapDirectory) *freed += ReleaseCountedCacheBlock(s->bitmapDirectory);
            s->bitmapDirectory = 0;
            if (s->largestRuns) *freed += ReleaseCountedCacheBlock(s->largestRuns);
            s->largestRuns = 0;
        }
    }
}

bool DatabaseOpen() { return DataSegmentCount() > 0; }

// Has the flush write the changed blocks and waits for it: until it is
// done, or has handled more than is still missing, or (while no flush
// runs) 300 ticks have passed. Without a flush process the flush runs here.
// True when the flush handled anything.
bool AskFlushForHelp(int32_t missing) {
    int16_t flush = gScheduler.EngineProcessNumbers[0];
    // The flush process cannot wait for itself.
    if (flush && GetCurrentProcessNumber() == flush) return false;
    int32_t handledBefore = gFlush.bytesHandled;
    if (!flush || !ProcessEntryAt(flush)) {
        // A flush already under way further up must not be started a second time.
        if (gFlush.flushing) return false;
        int32_t start = gFlush.bytesHandled;
        FlushCache();
        return gFlush.bytesHandled != start;
    }
    if (GetProcessState(flush) == 5) return false; // paused
    // Cleared before the wake-up, so that only a flush finishing from now on ends the wait.
    gFlush.flushDone = 0;
    // A running flush needs no waking. Otherwise the last one is dated back past the whole
    // interval: with an interval of 3600 ticks it seems 8600 ticks old. The sum is made in 64 bits
    // and capped, so a huge interval cannot overflow.
    if (!gFlush.flushing) {
        // Due now, whatever the interval.
        gFlush.lastFlushTick = TbxTickCount() - uint32_t(std::min<int64_t>(int64_t(FlushIntervalTicks()) + 5000, 0x7FFFFFFF));
        ResumeProcess(flush);
    }
    uint32_t idleSince = TbxTickCount();
    for (;;) {
        if (gFlush.flushDone) break;
        // Strictly more than is missing: for 1000 missing bytes the wait goes on at 1000 handled
        // and ends at 1001.
        if (gFlush.bytesHandled - handledBefore > missing) break;
        if (gFlush.flushing)
            idleSince = TbxTickCount();
        else if (TbxTickCount() - idleSince >= kFlushWaitTicks)
            break;
        // Gives the flush process its turn; the values tested above change while it runs.
        YieldProcess();
    }
    // False tells WriteBackCache that another round would find nothing new to release.
    return gFlush.bytesHandled != handledBefore;
}

} // namespace

// --- The steps ---

// The table or index whose directory is being walked and extended keeps its
// blocks: releasing them could free the very level blocks the walk holds.
void ReleaseCachedRecordsOfTable(int16_t table, int16_t stamp, int32_t* freed, int32_t wanted) {
    if (table == gCacheDirectory.recordGuard || IsFlushBitHeld(kFlushRecordTables, table)) return;
    RecordRelease release{stamp, {}};
    ForEachCachedRecord(table, ChooseRecord, &release);
    for (auto [record, image] : release.chosen) {
        if (*freed >= wanted) break;
        // Earlier removals may have changed the directory, so the record must still be cached with
        // the same image.
        if (PeekCachedRecord(record, table) != image) continue;
        *freed += CacheBlockSize(image) + 16;
        // Comes after the size was counted, since the image must not be read once it is removed.
        RemoveCachedRecord(record, table);
    }
}

void ReleaseCachedIndexPages(int16_t index, int16_t stamp, int32_t* freed, int32_t wanted) {
    if (index == gCacheDirectory.indexGuard || IsFlushBitHeld(kFlushIndexes, index)) return;
    PageRelease release{stamp, {}};
    ForEachCachedIndexPage(index, ChoosePage, &release);
    for (auto [number, page] : release.chosen) {
        if (*freed >= wanted) break;
        // Both the page's place in the directory and its idleness are checked again, as either may
        // have changed since the walk.
        if (LookupCachedIndexPage(number, index, 0) != page || !PageIdle(page)) continue;
        *freed += CacheBlockSize(page) + 16;
        RemoveCachedIndexPage(number, index);
    }
}

void ReleaseTableAddressPages(int16_t table, int32_t* freed, int32_t) {
    TableDescriptor* d = GetTableDescriptor(table);
    if (!d || !d->loadedPages || IsFlushBitHeld(kFlushAddressTables, table)) return;
    int32_t pages = TbxGetHandleSize(d->loadedPages) / 4;
    // With no page left, or none loaded to begin with, the array of pages is released as well.
    bool all = true;
    for (int32_t p = 0; p < pages; ++p) {
        Handle page = HandleAt(GetTableDescriptor(table)->loadedPages, p);
        if (!page) continue;
        int32_t dirty;
        // The first four bytes of a table's address page tell whether it has unwritten changes.
        std::memcpy(&dirty, TbxDeref(page), 4);
        if (dirty || Untouchable(page)) {
            all = false;
            continue;
        }
        ClearAt(GetTableDescriptor(table)->loadedPages, p);
        *freed += ReleaseCountedCacheBlock(page);
    }
    d = GetTableDescriptor(table);
    if (all) {
        *freed += ReleaseCountedCacheBlock(d->loadedPages);
        d->loadedPages = 0;
    }
}

// Unlike the version for tables, this one stops in the middle of an index once wanted is reached.
void ReleaseIndexAddressPages(int16_t index, int32_t* freed, int32_t wanted) {
    IndexDescriptor* d = GetIndexDescriptor(index);
    if (!d || !d->addressPages || IsFlushBitHeld(kFlushIndexAddressTables, index)) return;
    int32_t pages = TbxGetHandleSize(d->addressPages) / 4;
    bool all = true;
    for (int32_t p = 0; p < pages && *freed < wanted; ++p) {
        Handle page = HandleAt(GetIndexDescriptor(index)->addressPages, p);
        if (!page) continue;
        int32_t dirty;
        // An index address page carries its change mark behind its first 4096 bytes, not at the
        // start.
        std::memcpy(&dirty, TbxDeref(page) + 4096, 4);
        if (dirty || Untouchable(page)) {
            all = false;
            continue;
        }
        ClearAt(GetIndexDescriptor(index)->addressPages, p);
        *freed += ReleaseCountedCacheBlock(page);
    }
    // The loop above may have stopped early with all still true. If 2 of 4 pages were released
    // when wanted was reached, slot 3 is still filled and the array must stay.
    for (int32_t p = 0; p < pages && all; ++p)
        if (HandleAt(GetIndexDescriptor(index)->addressPages, p)) all = false;
    d = GetIndexDescriptor(index);
    if (all && !(d->flags & kIndexDescriptorWrite)) {
        *freed += ReleaseCountedCacheBlock(d->addressPages);
        d = GetIndexDescriptor(index);
        d->addressPages = 0;
        // The page list goes only together with the array; it is kept while any address page
        // stays.
        if (d->pageList) {
            *freed += ReleaseCountedCacheBlock(d->pageList);
            GetIndexDescriptor(index)->pageList = 0;
        }
    }
}

// Removes the pages without asking whether they are pinned or changed, so the caller must be done
// with the index. Address pages are still spared when changed or in use.
void PurgeIndexCache(int16_t index) {
    std::vector<int32_t> pages;
    ForEachCachedIndexPage(
        index, [](int32_t number, Handle, void* list) { static_cast<std::vector<int32_t>*>(list)->push_back(number); },
        &pages);
    for (int32_t number : pages) RemoveCachedIndexPage(number, index);
    int32_t freed = 0;
    ReleaseIndexAddressPages(index, &freed, 0x7FFFFFFF);
}

// Pages are handed to CompactIdleIndexPage, not removed here, so the same page can be chosen again
// in a later round. The gain may exceed wanted by part of one page, or fall short of it.
int32_t CompactIdleIndexPages(int32_t wanted) {
    int32_t gained = 0;
    for (int16_t stamp : kStamps) {
        for (int16_t i = 1; i <= IndexDescriptorCount() && gained < wanted; ++i) {
            if (IsFlushBitHeld(kFlushIndexes, i)) continue;
            PageRelease release{stamp, {}};
            ForEachCachedIndexPage(i, ChoosePage, &release);
            for (auto [number, page] : release.chosen) {
                if (gained >= wanted) break;
                gained += CompactIdleIndexPage(page);
            }
        }
    }
    return gained;
}

namespace {

// Runs the step with the process's selections current, as the process
// itself would (its swap files carry its number); the running process's
// own as they are.
template <typename Step> void AsProcess(ProcessRecord* process, Step step) {
    ProcessRecord* running = gScheduler.currentRecord;
    TableContext** contexts = CurrentTableContexts;
    // A null process stands for the contexts already current, so nothing is switched for it.
    if (process && process != running) {
        gScheduler.currentRecord = process;
        CurrentTableContexts = process->tableContexts;
    }
    step();
    gScheduler.currentRecord = running;
    CurrentTableContexts = contexts;
}

// Every process with selections, the running one (or the main stack's
// contexts) included, once each.
std::vector<ProcessRecord*> ProcessesWithSelections() {
    std::vector<ProcessRecord*> processes;
    bool runningSeen = false;
    for (int16_t n = 1; n <= ProcessRecordCount(); ++n) {
        ProcessRecord* process = ProcessRecordAt(n);
        if (!process || !process->inUse || process->released || !process->tableContexts) continue;
        if (process == gScheduler.currentRecord) runningSeen = true;
        processes.push_back(process);
    }
    // The null entry covers contexts in use now that belong to none of the listed processes;
    // AsProcess runs the step on them as they are.
    if (!runningSeen && CurrentTableContexts) processes.push_back(nullptr);
    return processes;
}

} // namespace

int32_t PageOutSelections(int32_t wanted) {
    int32_t freed = 0;
    std::vector<ProcessRecord*> processes = ProcessesWithSelections();
    for (ProcessRecord* process : processes)
        AsProcess(process, [&] {
            // Runs for all tables of all processes whatever was wanted; only the swap files below
            // depend on what is still missing.
            for (int16_t t = 1; t <= GetTableCount(); ++t) freed += ReleaseSelectionPages(t);
        });
    // Then one large single block (more than 1024 numbers) moves to a swap
    // file, which is all this step does.
    bool moved = false;
    for (ProcessRecord* process : processes) {
        if (freed >= wanted || moved) break;
        AsProcess(process, [&] {
            for (int16_t t = 1; t <= GetTableCount() && !moved; ++t) {
                TableContext* context = GetTableContext(t);
                if (!context || context->paged || context->bitmapForm || context->resizing || context->count <= 1024)
                    continue;
                int32_t before = TbxGetHandleSize(context->list) + 16;
                // A table whose swap file cannot be created is passed over, and the next large
                // selection gets its turn.
                if (CreateSelectionSwapFile(t, -1) != noErr) continue;
                context = GetTableContext(t);
                // Credits the difference only: a block of 8000 bytes replaced by one of 4000
                // counts 8016 - 4016 = 4000, and all 8016 if no block remains.
                freed += before - (context->list ? TbxGetHandleSize(context->list) + 16 : 0);
                moved = true;
            }
        });
    }
    return freed;
}

int16_t WriteBackCounter() { return gWriteBack.counter; }

int32_t WriteBackCache(int32_t wanted) {
    // Other processes run while the flush is awaited and may need memory too; their calls come
    // back at once with 0.
    if (gWriteBack.running) return 0;
    gWriteBack.running = 1;
    // Lets KeepCacheReserve see that a write-back took place after its caller noted the counter.
    ++gWriteBack.counter;
    // The blocks kept for the next record buffer hold nothing: they go first.
    int32_t freed = ReleaseKeptRecordBufferBlocks();
    for (;;) {
        for (int16_t stamp : kStamps)
            for (int16_t t = 1; t <= GetTableCount() && freed < wanted; ++t)
                ReleaseCachedRecordsOfTable(t, stamp, &freed, wanted);
        // Shrinking idle pages is tried before dropping them, so that they stay in the cache if
        // that frees enough.
        if (freed < wanted && CompactIdlePagesSetting && !QuittingFlag && GetTableCount() > 0)
            freed += CompactIdleIndexPages(wanted - freed);
        for (int16_t stamp : kStamps)
            for (int16_t i = 1; i <= IndexDescriptorCount() && freed < wanted; ++i)
                ReleaseCachedIndexPages(i, stamp, &freed, wanted);
        if (freed < wanted) ReleaseRecordAddressPages(&freed, wanted);
        for (int16_t i = 1; i <= IndexDescriptorCount() && freed < wanted; ++i)
            ReleaseIndexAddressPages(i, &freed, wanted);
        if (freed < wanted) ReleaseTablePageLists(&freed, wanted);
        if (freed < wanted) ReleaseBitmapPages(&freed, wanted);
        // Another round pays only if changed blocks exist that a flush could turn into releasable
        // ones.
        if (freed >= wanted || !gFlush.changedBlocks || !DatabaseOpen()) break;
        if (!AskFlushForHelp(wanted - freed)) break;
    }
    // A transaction's records cannot go to the data file yet: they go to the
    // process's transaction file and come back at validation.
    // Every process in a transaction, not only the running one.
    std::vector<ProcessRecord*> inTransaction;
    for (int16_t n = 1; n <= ProcessRecordCount(); ++n) {
        ProcessRecord* process = ProcessRecordAt(n);
        if (process && process->inUse && !process->released && process->inTransaction) inTransaction.push_back(process);
    }
    // The running process may be missing from the process table, so it is added unless already
    // collected.
    ProcessRecord* running = CurrentProcessRecord();
    if (running && running->inTransaction &&
        std::find(inTransaction.begin(), inTransaction.end(), running) == inTransaction.end())
        inTransaction.push_back(running);
    for (ProcessRecord* process : inTransaction) {
        for (int16_t t = 1; t <= GetTableCount() && freed < wanted; ++t)
            freed += PageOutTransactionRecords(process, t, Untouchable, wanted - freed);
        if (freed < wanted) freed += PageOutTransactionIndexPages(process);
    }
    if (freed < wanted) freed += PageOutSelections(wanted - freed);
    // The use counts fall back so that old habits do not keep blocks forever.
    for (int16_t t = 1; t <= GetTableCount(); ++t) ForEachCachedRecord(t, DecayRecord, nullptr);
    // Done in each write-back, even if the first step freed enough, and after the releases, which
    // thus judged the counters before this ageing.
    for (int16_t i = 1; i <= IndexDescriptorCount(); ++i) ForEachCachedIndexPage(i, DecayPage, nullptr);
    gWriteBack.running = 0;
    return freed;
}

int32_t WriteBackForAllocation(int32_t wanted) { return WriteBackCache(wanted); }

// The caller passes the counter it noted earlier; if it is unchanged, no write-back ran since and
// the reserve is left alone. Otherwise a shortfall above a tenth is made up: with a reserve of
// 1000, 899 free bytes ask for 101 more, while 950 ask for nothing.
void KeepCacheReserve(int16_t noted) {
    if (noted == gWriteBack.counter) return;
    int32_t reserve = gCache.minimumReclaim;
    int32_t free = CacheFreeBytes();
    if (free < reserve - reserve / 10) WriteBackCache(reserve - free);
}

// --- Memory shortage ---

void ShowMemoryFullDialog() {
    // The window pointer -1 puts the dialog in front of all other windows.
    WindowPtr dialog = TbxGetNewDialog(900, nullptr, reinterpret_cast<WindowPtr>(-1));
    if (!dialog) return;
    // The notice has one button; a dialog dismissed without it (the
    // headless answer, Cancel) ends it as well.
    for (int16_t item = 0; item != 1 && item != 2;) item = RunModalDialogStep(dialog);
    TbxDisposeDialog(dialog);
}

int32_t FreeMemoryOnShortage(int32_t bytesNeeded) {
    // The steps below can themselves need memory, and a nested shortage must not start the ladder
    // again.
    if (gWriteBack.engineState != kEngineInitialised || gWriteBack.inCallback) return 0;
    gWriteBack.inCallback = 1;
    gWriteBack.pendingAllocation = bytesNeeded;
    // A small request is raised to the minimum: 200 bytes with a minimum of 5000 seeks 5000. The
    // reserve further down is still judged by the 200.
    int32_t sought = std::max(bytesNeeded, gWriteBack.minimumShortage);
    gWriteBack.lastShortageTick = TbxTickCount();
    int32_t freed = 0;
    // The bytes are an argument, so the work of a step is already done when its fault point is
    // reached.
    auto step = [&](const char* name, int32_t bytes) {
        FaultPoint(name);
        freed += bytes;
        return freed >= sought;
    };
    // Library pictures first; the icons only when they did not free enough.
    auto pictures = [](int32_t wanted) {
        const int32_t library = PurgeLibraryPictures(wanted);
        return library >= wanted ? library : library + PurgePictureCacheOnShortage(wanted - library);
    };
    // The second purge is evaluated only when the first was not enough.
    bool enough = step("shortage: pictures", pictures(sought - freed)) ||
                  step("shortage: resources", PurgeResourceData(sought - freed + 2500));
    if (!enough) {
        int32_t hotLinks = 0;
        for (int32_t n = 1; n <= gHotLinks.count; ++n) {
            HotLinkRecord* link = HotLinkAt(n);
            if (!link || !link->cachedData) continue;
            hotLinks += TbxGetHandleSize(link->cachedData);
            TbxDisposeHandle(link->cachedData);
            // Only the cached data goes; the link itself stays in its list.
            link->cachedData = 0;
        }
        enough = step("shortage: hot links", hotLinks);
    }
    if (!enough) {
        CompiledCallWords& compiled = CompiledCall();
        compiled.selector = kCompiledPurge;
        compiled.argument = 0;
        CompiledCodeManager();
        // The segments it gave back are released resources now.
        const int32_t released = CompiledCodeInstalled() ? PurgeResourceData(sought - freed) : 0;
        enough = step("shortage: compiled code", released);
    }
    if (!enough) enough = step("shortage: event method", SendMemoryShortageEvent());
    if (!enough) enough = step("shortage: web", ClearPageCache() + StopWebConnectionsOnShortage());
    if (!enough) {
        FaultPoint("shortage: plug-ins");
        // Plug-ins answer without a byte count: a positive answer ends the ladder, yet freed does
        // not grow.
        enough = BroadcastPluginSelector(kPluginMemoryShortage, 0) > 0;
    }
    if (!enough) enough = step("shortage: debugger", DebuggerReleaseMemory());
    // The last resort asks for less than the steps before: it is skipped once the request itself
    // is covered, even if sought was not reached.
    if (!enough && freed < bytesNeeded && gUtil.ReserveReleaseAllowed) {
        FaultPoint("shortage: reserve");
        if (gScheduler.memoryReserve) {
            freed += TbxGetHandleSize(gScheduler.memoryReserve);
            TbxDisposeHandle(gScheduler.memoryReserve);
            gScheduler.memoryReserve = 0;
        }
        // Shown after the reserve is given back, so that the dialog can use that memory.
        ShowMemoryFullDialog();
        gWriteBack.reserveUsed = 1;
    }
    gWriteBack.inCallback = 0;
    return freed;
}

// Also clears the two re-entry flags, so it must not be called from within a write-back or a
// shortage.
void ResetWriteBackState() { gWriteBack = WriteBackState{}; }
