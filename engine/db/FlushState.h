// What the cache flush process and the other processes share: the in-use
// bits that keep them off each other's units while one of them writes or
// changes a unit, the block being written, and the flags that say whether
// anything waits to be written.
//
// A unit is a table, an index, a segment, a page or a directory block, by
// number within its bitmap. The flush process marks a unit while it writes
// it and skips units another process holds; any other process holds a unit
// (HoldFlushBit) while it changes it, waiting first while someone else has
// it. A process may hold a unit it already holds (the holds nest).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstddef>
#include <utility>
#include <vector>

struct GrafPort;

enum FlushBitmap : int16_t {
    kFlushErasures,           // tables with pending erasures
    kFlushRecordTables,       // tables of the record cache directories
    kFlushRecordLevel1,       // their first-level blocks
    kFlushRecordLevel2,       // their second-level blocks
    kFlushIndexes,            // indexes (the index busy bit)
    kFlushIndexDirectories,   // indexes' cached-page directory blocks
    kFlushAddressTables,      // tables' record address tables (first cache bit)
    kFlushAddressPages,       // record address pages
    kFlushPageLists,          // tables' address-page lists (second cache bit)
    kFlushIndexAddressTables, // indexes' page-address tables (first cache bit)
    kFlushIndexAddressPages,  // their pages
    kFlushIndexPageLists,     // indexes' page lists (second cache bit)
    kFlushIndexDescriptors,
    kFlushBitmapPages, // allocation bitmap pages
    kFlushSegments,    // segments (the segment busy bit)
    kFlushDirectory,   // the two directory bits (bit 2 guards the index page directory)
    kFlushBitmapCount
};

struct FlushHold {
    int16_t owner; // process number
    int16_t depth;
};

// The units of one bitmap held at a time: a handful at most (the units a
// save or the flush works on), kept in a short list that is searched whole,
// so that taking and giving a unit, which every save does a few times,
// allocates nothing once the list has grown.
class FlushHolds {
public:
    FlushHold* find(int32_t unit) {
        for (auto& entry : entries_)
            if (entry.first == unit) return &entry.second;
        return nullptr;
    }
    size_t count(int32_t unit) const {
        for (const auto& entry : entries_)
            if (entry.first == unit) return 1;
        return 0;
    }
    // The unit's hold, made (owner 0, depth 0) when it has none.
    FlushHold& operator[](int32_t unit) {
        if (FlushHold* hold = find(unit)) return *hold;
        entries_.push_back({unit, FlushHold{0, 0}});
        return entries_.back().second;
    }
    void erase(int32_t unit) {
        for (auto& entry : entries_)
            if (entry.first == unit) {
                entry = entries_.back();
                entries_.pop_back();
                return;
            }
    }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<int32_t, FlushHold>> entries_;
};

struct FlushState {
    FlushHolds held[kFlushBitmapCount];
    // The block the flush is writing (0 none).
    Handle blockBeingWritten = 0;
    // Statistics.
    int32_t bytesWritten = 0;
    int32_t bytesHandled = 0;
    uint32_t passStartTick = 0;
    uint32_t lastFlushTick = 0;
    uint8_t wroteAnything = 0;
    uint8_t flushDone = 0;
    // 1 while a flush runs.
    uint8_t flushing = 0;
    // Set when a changed block is entered in the cache or an entry removed:
    // the flush runs only when it is set.
    int16_t changedBlocks = 0;
    // Set when an address table was written straight to the file because
    // cache memory was short.
    uint8_t writtenDirectly = 0;
    int16_t indexBuildProcess = 0;
    // The outcome of the last flush that wrote: its first error, or noErr.
    // Kept so that whoever asked for the flush (and the quit) can tell that
    // the data did not reach the file.
    OSErr lastError = noErr;
    // The flush process has reported the failure: writes that keep failing
    // are not reported again at every flush, only after one succeeds.
    uint8_t failureReported = 0;
    // Flushes ended so far: whoever asked for one waits for the next end.
    uint32_t flushesEnded = 0;
    // The pass being written (1 erasures ... 7 allocation bitmaps; 0 none).
    int16_t pass = 0;
    // The flush window while a flush shows it (null otherwise), the picture
    // it shows, whether it shows the statistics too, and when it last drew
    // the picture and the statistics.
    GrafPort* window = nullptr;
    Handle windowPicture = 0;
    uint8_t statisticsShown = 0;
    uint32_t pictureTick = 0;
    uint32_t statisticsTick = 0;
};
extern FlushState gFlush;
void ResetFlushState();

// The running process is the cache flush process.
bool IsFlushProcess();
// Hold and release a unit; both do nothing in the flush process itself.
void HoldFlushBit(FlushBitmap bitmap, int32_t unit);
void ReleaseFlushBit(FlushBitmap bitmap, int32_t unit);
// Whether a process holds the unit (the flush skips it then).
bool IsFlushBitHeld(FlushBitmap bitmap, int32_t unit);
// Yields while the flush writes the block; nothing in the flush process.
void WaitWhileFlushWrites(Handle block);
