// The list of pending index jobs: creating the index of a field marked
// indexed, and discarding an index that must go. The index-building process
// works through the list from the front; any process queues and withdraws.
#pragma once

#include "engine/db/Indexes.h"

#include <vector>

// The identity of an index: its field, table and the path of subtable
// fields that leads from the table to the field's subtable.
struct IndexJobKey {
    uint8_t kind = 3; // 3 in every key in use; 8 for the build key when idle
    int16_t field = 0;
    int16_t table = 0;
    int16_t depth = 0;
    int16_t path[16] = {};
};
// Equal when table and field agree and the path agrees for as many entries
// as a's depth.
bool SameIndexJobKey(const IndexJobKey& a, const IndexJobKey& b);
IndexJobKey IndexJobKeyOf(const IndexDescriptor& descriptor);
// The key of a field of a table or subtable definition; false when the
// definition belongs to no table of the structure.
bool MakeIndexJobKey(Handle tableDefinition, int16_t field, IndexJobKey* key);

enum : uint8_t {
    kCreateJobWaiting = 1,
    kDiscardJobWaiting = 2,
    kDiscardJobRunning = 3,
    kCreateJobRunning = 4,
};
struct IndexJobEntry {
    int16_t option = 0;     // stored with a create job, not used
    int16_t index = 0;      // a discard job's index
    int16_t fill = 0;       // a create job's fill percentage
    uint8_t bottomUp = 0;   // a create job: try the bottom-up build first
    IndexJobKey key;
    uint8_t status = 0;
};

// The job list, first in first out.
std::vector<IndexJobEntry>& IndexJobs();
bool IndexJobsWaiting();

void QueueTableIndexJobs(Handle tableDefinition, int16_t field, int16_t option, int16_t fill, uint8_t bottomUp);
// Queues a create job for every field of the definition (and of its
// subtables) marked indexed and pending.
void QueueIndexJobsRecursive(Handle tableDefinition, const IndexJobKey* key);
// Stops the build of the field's index and withdraws its waiting create jobs.
void RemoveIndexJobs(Handle tableDefinition, int16_t field);
void RemoveIndexJobsForKey(const IndexJobKey& key);
void QueueIndexDiscard(int16_t index);
// Marks the index to be discarded and built again: its field stops using it
// (index number -1, the rebuild flag set) and the jobs are queued, which
// the index-building process runs once it can claim the index.
void MarkIndexForRebuilding(int16_t index);
// The name of an index as the error dialogs show it: "[Table]Field", with
// the subtable fields on the way ("[Table]Lines'Part"); the index number
// when the descriptor names no field.
void GetIndexDisplayName(int16_t index, uint8_t* name);

// The build in progress: its key (kind 3 while building), its stop flags.
struct IndexBuildState {
    IndexJobKey key{8};
    uint8_t stop = 0;
    uint8_t stopAll = 0;
};
extern IndexBuildState gIndexBuild;
void ResetIndexJobs();

// --- Building and discarding ---
// Set while a create or discard job runs.
extern uint8_t IndexJobRunning;
// The keys a page of the bottom-up build gets: half the page and the fill
// percentage of the other half, at most M - 1.
int16_t KeysPerBuiltPage(int16_t maxKeys, int16_t fill);
// A new descriptor for the key (a free slot reused, else the table grown);
// its number, or -1 after the error was shown.
int16_t CreateIndexDescriptor(uint8_t keyType, const IndexJobKey& key);
// Frees every page of the index, its address pages and page list, and makes
// the descriptor a free slot. Numbers outside 1..count do nothing.
void DiscardIndex(int16_t index);
// The bottom-up build from the table sorted by the field; false when the
// index could not be claimed. A failure sets the index error flag.
bool BuildIndexWithProgress(const IndexJobKey& key, int16_t index, int16_t fill);
// The build that enters the keys of every record in turn (the index error
// flag set when it stopped or failed).
void BuildIndexByScan(const IndexJobKey& key, int16_t index);
// True when the current process must stop: the engine quits or the
// process was aborted.
bool ProcessToldToEnd();
// The "StopIndexing" dialog; true when the build is to stop.
bool StopIndexingDialog();
// Works through the job list until it is empty, the process is told to end
// or the user stopped all builds.
void RunIndexJobs();
// The body of the index-building process (RunIndexJobs, then the process
// ends).
void RebuildAllIndexes();
// Tests: forgets the 'insy' lookup and the running mark.
void ResetIndexBuilding();
