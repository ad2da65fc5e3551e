// The cache flush: the process that writes changed records, index pages,
// address pages and allocation bitmaps from the cache to the data file, and
// the calls that ask it to.
//
// A flush writes every changed unit in passes (erasures of deleted records,
// records, index pages, record address pages, index page-address pages,
// index descriptors, allocation bitmaps), then the segment table and the
// table directory; it repeats the passes while units changed meanwhile or
// were skipped because another process held them. Each pass journals the
// before-images of what it overwrites first (one sync a pass). The flush is
// complete when every segment is synced, the in-progress marker is back to
// 0 and the journal is gone.
#pragma once

#include "platform/toolbox/MacTypes.h"

// The body of the flush process (kind -4).
void CacheFlushProcessMain();
// Whether the index-building process the flush process started still runs.
bool IndexBuildProcessRunning();
// Starts the flush process when there is none; its process number.
int16_t StartCacheFlushProcess();
// When changed blocks exist: has the flush run now and waits until it is
// done (without a flush process, flushes on the spot). noErr when nothing
// waits to be written any more, else the flush's error.
OSErr FlushCacheNow();
// Writes everything changed; at once when nothing is changed or a flush is
// already running. 0 or the first write error.
OSErr FlushCache();
// Runs FlushCache in the flush window: picture 4424 near the main screen's
// bottom-left corner (none without the picture), with the pass's title, the
// bytes written and the bytes a second below it when section "QZ" of QZ.INI
// sets "FlushStatistics" to 1.
void ShowFlushWindow();
// The flush interval in ticks: the structure's setting, at least 3600.
uint32_t FlushIntervalTicks();
// Counts the next timed flush from now, a whole flush interval away.
void RescheduleCacheFlush();
// Writes an index page at its address (expanded first, in the file's order).
OSErr WriteIndexPage(Handle page);
// Releases a cache block; its size + 16.
int32_t ReleaseCountedCacheBlock(Handle block);
// Lets other processes run now and then while the flush writes, keeping the
// flush window's picture drawn, and draws its statistics at most every 61
// ticks when they are shown.
void ReportFlushStatistics();
