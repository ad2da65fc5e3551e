// The cache write-back and the memory-shortage callback.
//
// When the cache area runs short, the write-back releases cached blocks,
// least used first (records, index pages, address pages, bitmap pages),
// compacts idle index pages, and as a last resort has the flush write the
// changed blocks so that they can go too. The memory-shortage callback is
// the toolbox's grow-zone routine: it frees memory across the engine when a
// toolbox allocation fails.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Releases and writes back until the wanted bytes are freed; the bytes
// freed. 0 at once when a write-back is already running.
int32_t WriteBackCache(int32_t wanted);
// The allocator's request: the same.
int32_t WriteBackForAllocation(int32_t wanted);
// Counts the write-backs; callers note it and hand it to KeepCacheReserve.
int16_t WriteBackCounter();
// When a write-back ran since the counter was noted and the cache's free
// bytes are more than a tenth of the minimum reclaim amount below it, asks
// the write-back for the difference.
void KeepCacheReserve(int16_t noted);
// The write-back's steps, each adding what it frees to *freed until wanted.
void ReleaseCachedRecordsOfTable(int16_t table, int16_t stamp, int32_t* freed, int32_t wanted);
void ReleaseCachedIndexPages(int16_t index, int16_t stamp, int32_t* freed, int32_t wanted);
void ReleaseIndexAddressPages(int16_t index, int32_t* freed, int32_t wanted);
// The table's cached record address pages that hold nothing unwritten (and
// their list once every page is gone).
void ReleaseTableAddressPages(int16_t table, int32_t* freed, int32_t wanted);
void PurgeIndexCache(int16_t index);
// The selections' step, over every process: the pages of paged selections
// go to their swap files, then one single-block selection of more than 1024
// numbers moves to a swap file; the bytes freed.
int32_t PageOutSelections(int32_t wanted);
// Compacts clean cached index pages in passes of rising use; the bytes
// gained.
int32_t CompactIdleIndexPages(int32_t wanted);

// The memory-shortage callback (does nothing before start-up set the
// engine's state word); the bytes freed.
int32_t FreeMemoryOnShortage(int32_t bytesNeeded);
void ShowMemoryFullDialog();

// The write-back's and the callback's state.
struct WriteBackState {
    int16_t counter = 0;
    uint8_t running = 0;
    // The state word start-up sets (kEngineInitialised) once the engine's
    // globals are ready; the callback works only then.
    uint32_t engineState = 0;
    uint8_t inCallback = 0;
    uint32_t lastShortageTick = 0;
    // The least a shortage asks for (64 KB to 512 KB, set at start-up).
    int32_t minimumShortage = 65536;
    uint8_t reserveUsed = 0;
    // The record being loaded (never released).
    Handle loading = 0;
    // The allocation the shortage handling is trying to satisfy (bytes);
    // each scheduler step clears it unless a shortage is being handled.
    int32_t pendingAllocation = 0;
};
extern WriteBackState gWriteBack;
constexpr uint32_t kEngineInitialised = 0x44440502;
void ResetWriteBackState();
