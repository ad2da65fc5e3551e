// The cache flush as the rest of the engine meets it: the shared flush
// state, the in-use bits that keep the flush and other processes off each
// other's units, and the changed-blocks flag that says the flush has work.
//
// The flush process writes a unit (a table's record directory block, an
// index's pages, an address page, a bitmap page, ...) while it holds the
// unit's bit, and skips units whose bit another process holds; any other
// process holds a unit's bit while it changes the unit, waiting (yielding)
// first while the flush holds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

// The in-use bitmaps, one per kind of unit.
enum FlushBitmap : uint8_t {
    kFlushErasures,         // tables with pending erasures
    kFlushRecordTables,     // tables' record cache directories
    kFlushRecordLevel1,     // their first-level blocks (table x 256 + entry)
    kFlushRecordLevel2,     // their second-level blocks (table x 65536 + entries)
    kFlushIndexes,          // indexes' cached pages
    kFlushIndexDirectory,   // their directory blocks (index x 512 + entry)
    kFlushAddressTables,    // tables' record address tables
    kFlushAddressPages,     // their pages (table x 4096 + page)
    kFlushAddressLists,     // tables' address-page lists
    kFlushIndexAddressTables,
    kFlushIndexAddressPages, // index x 512 + page
    kFlushIndexPageLists,
    kFlushIndexDescriptors,
    kFlushBitmapPages, // segment x 4096 + page
    kFlushSegments,
    kFlushDirectoryBits, // 1: record directories walked; 2: creation of the index page directory
    kFlushBitmapKinds
};

struct FlushState {
    // The block the flush is writing at this moment (0 none).
    Handle writingBlock = 0;
    // Statistics of the current flush: bytes written, bytes handled (what
    // the write-back watches for progress), the start of the pass and of the
    // flush, the time of the last flush, whether anything was written, and
    // the done flag the write-back waits on.
    int32_t bytesWritten = 0;
    int32_t bytesHandled = 0;
    uint32_t passStartTick = 0;
    uint32_t lastCheckTick = 0;
    uint32_t lastFlushTick = 0;
    uint8_t wroteAnything = 0;
    uint8_t flushDone = 0;
    // 1 while FlushCache runs.
    uint8_t flushing = 0;
    // Set when a changed block enters the cache or any entry is removed;
    // the flush runs only when it is set.
    int16_t changedBlocks = 0;
    // The flush process's and the index-building process's numbers (0 none).
    int16_t flushProcess = 0;
    int16_t indexProcess = 0;
    // Set when something was written straight to the file outside the flush.
    uint8_t writtenDirectly = 0;
};
extern FlushState gFlush;

// Holds a unit's bit for the running process, waiting while the flush holds
// it; nothing in the flush process itself.
void HoldFlushBit(FlushBitmap bitmap, int64_t unit);
void ReleaseFlushBit(FlushBitmap bitmap, int64_t unit);
// True when a process other than the flush holds the unit's bit.
bool FlushBitHeldByOthers(FlushBitmap bitmap, int64_t unit);
// Yields while the flush writes the block; nothing in the flush process.
void WaitWhileFlushWrites(Handle block);
// True when the running process is the flush process.
bool InFlushProcess();
// Forgets the flush state and every held bit (tests).
void ResetFlushState();
