// The rollback journal of the data file, and the fault points.
//
// The cache flush writes changed units in place (records rewritten at their
// own address, index, address and bitmap pages, descriptors, the segment
// table and the table directory). A kill part-way through would leave old
// and new units mixed. So before any byte that the data file held at the
// last completed flush is overwritten, its before-image goes to the journal
// "<segment 1's name>.QZJ" beside segment 1, and the journal is forced to
// the disk. A flush completes when its data is written, every segment is
// synced, the in-progress marker 0 is written and synced, and the journal is
// deleted and its folder synced. Opening the data file replays a journal
// left behind: the before-images go back, which returns the file to the
// state of the last completed flush.
//
// A session runs from the first in-place write after a completed flush to
// the completion of the next flush. Only the first before-image of each byte
// is kept, and only for bytes below the segment's allocated end as the file
// recorded it when the session began (nothing that a replay restores points
// past it).
//
// Journal layout (host order; type 'QZJR', the engine's creator):
//   +0 'QZJ1'  +4 session number  +8 segment count n
//   +12 n x {allocated end (32-bit), full path (256-byte length-prefixed)}
//   then a 32-bit checksum of the header (seeded with the session number)
//   then entries {segment, offset, length, checksum (32-bit each), bytes},
//   the checksum seeded with the session number and covering the other
//   three fields and the bytes.
#pragma once

#include "engine/db/DataFile.h"

#include <cstdint>
#include <vector>

// --- Fault points ---
// Named places where a test can stop the engine (the crash tests send it a
// kill there) or trace what happened in order: "write" after each write to
// a data file, "journal synced", "segments synced", "marker 0", "journal
// deleted", "flush done", "records written" after each write of records,
// "index page written" after each index page the flush writes, and those
// the save names. The hook
// is null in the program.
using FaultPointHook = void (*)(const char* name);
void SetFaultPointHook(FaultPointHook hook);
void FaultPoint(const char* name);

// --- Journal sessions ---
// Called by WriteFileAt before count bytes are written at the file's mark:
// when the file is a segment, journals the before-image of the bytes not yet
// covered in this session. An error here stops the write.
OSErr JournalBeforeWrite(int16_t fileRef, int32_t count);
// Journals the before-images of several ranges with one sync (the flush, at
// the start of each pass).
OSErr JournalRanges(const std::vector<std::pair<DataAddress, int32_t>>& ranges);
// Ends the session after a completed flush: closes and deletes the journal,
// syncs its folder and takes the segments' allocated ends as the recorded
// ones.
OSErr CompleteJournalSession();
// Takes the segments' allocated ends as what the file records (after an
// open or a creation); no session may be running.
void NoteRecordedSegmentEnds();
// For the next session only, keeps every byte the open segments' files
// hold, past their allocated ends too: a change that must be undone whole
// (the conversion of an old file at open) writes where the file had only
// unused room. No session may be running.
void KeepWholeSegmentFiles();
bool JournalSessionActive();
// Forgets the session without touching files (tests; closes the journal).
void ResetRollbackJournal();
// The journal's location beside segment 1.
void JournalLocation(const FSSpec* segment1, FSSpec* journal);

// Replays the journal beside segment 1, if any, before the data file is
// read: checks its header against the files, writes the before-images back
// from the last valid entry to the first (a torn tail is ignored), syncs
// every segment, deletes the journal and syncs the folder. 0 when there was
// none or it was replayed; otherwise the open must be refused (both files
// untouched) and message says why.
OSErr ReplayRollbackJournal(const FSSpec* segment1, uint8_t* message);
