// The job list of the index-building process: queueing and withdrawing.
#include "engine/db/IndexJobs.h"

#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"

#include <algorithm>

// Keeps one list of create and discard jobs for indexes, in the order they were queued. A job is
// identified by a key made of table, field and the path of subtable fields, so a request is first
// turned into such a key. The same key comparison then drops duplicates, withdraws waiting create
// jobs and tells a build in progress to stop. The list and gIndexBuild are shared state, and
// ResetIndexJobs clears both together.
IndexBuildState gIndexBuild;

namespace {

std::vector<IndexJobEntry> jobs;

// The path of subtable fields from a definition down to sought, appended to
// key's path; false when sought is not below the definition.
bool FindSubtablePath(Handle definition, Handle sought, IndexJobKey* key) {
    // A depth-first search that uses key->path as its stack: a field number is pushed before the
    // descent and popped when that branch fails. On success the path is left in place; a
    // definition under field 3 of the subtable in field 5 gives the path 5, 3 and depth 2.
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        const uint8_t* descriptor = FieldDescriptorOf(definition, f);
        if (LoadAt<int16_t>(descriptor + kFieldType) != kFieldSubtableType) continue;
        Handle subtable = LoadAt<Handle>(descriptor + kFieldSubtable);
        // The limit of 16 levels is the one SameIndexJobKey compares up to; a subtable nested
        // deeper is passed over as not found.
        if (!subtable || key->depth >= 16) continue;
        key->path[key->depth++] = f;
        if (subtable == sought || FindSubtablePath(subtable, sought, key)) return true;
        --key->depth;
    }
    return false;
}

bool BuildingKey(const IndexJobKey& key) { return gIndexBuild.key.kind == 3 && SameIndexJobKey(gIndexBuild.key, key); }

} // namespace

bool SameIndexJobKey(const IndexJobKey& a, const IndexJobKey& b) {
    if (a.table != b.table || a.field != b.field) return false;
    for (int16_t i = 0; i < std::min<int16_t>(a.depth, 16); ++i)
        if (a.path[i] != b.path[i]) return false;
    return true;
}

IndexJobKey IndexJobKeyOf(const IndexDescriptor& descriptor) {
    IndexJobKey key;
    key.field = descriptor.field;
    key.table = descriptor.table;
    // A depth outside 0 to 5 is pulled into that range before it bounds the copy, so a depth of 9
    // copies five entries.
    key.depth = std::clamp<int16_t>(descriptor.depth, 0, 5);
    for (int16_t i = 0; i < key.depth; ++i) key.path[i] = descriptor.path[i];
    return key;
}

bool MakeIndexJobKey(Handle tableDefinition, int16_t field, IndexJobKey* key) {
    *key = IndexJobKey{};
    key->field = field;
    key->table = FindTableOfHandle(tableDefinition);
    if (!key->table) return false;
    Handle top = GetTableDefinition(key->table);
    // A table's own definition needs no path and keeps depth 0. On false the key may be partly
    // filled, so callers must drop it.
    return top == tableDefinition || FindSubtablePath(top, tableDefinition, key);
}

std::vector<IndexJobEntry>& IndexJobs() { return jobs; }

bool IndexJobsWaiting() { return !jobs.empty(); }

void QueueTableIndexJobs(Handle tableDefinition, int16_t field, int16_t option, int16_t fill, uint8_t bottomUp) {
    IndexJobKey key;
    if (!MakeIndexJobKey(tableDefinition, field, &key)) return;
    // Searched from the newest entry back, because the latest create or discard for the key
    // decides. A pending create makes this one redundant, but after a pending discard the create
    // must still be queued.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        if (!SameIndexJobKey(it->key, key)) continue;
        if (it->status == kCreateJobWaiting || it->status == kCreateJobRunning) return;
        break;
    }
    IndexJobEntry entry;
    entry.option = option;
    entry.fill = fill;
    entry.bottomUp = bottomUp;
    entry.key = key;
    entry.status = kCreateJobWaiting;
    jobs.push_back(entry);
}

void QueueIndexJobsRecursive(Handle tableDefinition, const IndexJobKey* key) {
    (void)key;
    for (int16_t f = 1; f <= FieldCountOf(tableDefinition); ++f) {
        const uint8_t* descriptor = FieldDescriptorOf(tableDefinition, f);
        uint8_t type = uint8_t(LoadAt<int16_t>(descriptor + kFieldType));
        if (type == kFieldSubtableType) {
            Handle subtable = LoadAt<Handle>(descriptor + kFieldSubtable);
            if (subtable) QueueIndexJobsRecursive(subtable, key);
            continue;
        }
        uint16_t flags = FieldFlagsOf(tableDefinition, f);
        // Both flags are needed: GetFieldIndexNumber answers -1 for exactly such a field as long
        // as the rebuild flag stands.
        if ((flags & kFieldIndexed) && (flags & kFieldRebuildIndex) && IsIndexableType(type))
            QueueTableIndexJobs(tableDefinition, f, 0, 50, 1);
    }
}

void RemoveIndexJobsForKey(const IndexJobKey& key) {
    // A running job keeps its entry in the list; the build itself is only signalled through stop.
    // Just the waiting create jobs are erased below, and discards stay.
    if (BuildingKey(key)) gIndexBuild.stop = 1;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(),
                              [&](const IndexJobEntry& e) {
                                  return e.status == kCreateJobWaiting && SameIndexJobKey(e.key, key);
                              }),
               jobs.end());
}

void RemoveIndexJobs(Handle tableDefinition, int16_t field) {
    IndexJobKey key;
    if (MakeIndexJobKey(tableDefinition, field, &key)) RemoveIndexJobsForKey(key);
}

void QueueIndexDiscard(int16_t index) {
    const IndexDescriptor* descriptor = GetIndexDescriptor(index);
    if (index == -1 || !descriptor) return;
    IndexJobKey key = IndexJobKeyOf(*descriptor);
    // Pending creates are withdrawn before the check for duplicates, so they go even when a
    // discard for the key is already queued.
    RemoveIndexJobsForKey(key);
    for (const IndexJobEntry& e : jobs)
        if ((e.status == kDiscardJobWaiting || e.status == kDiscardJobRunning) && SameIndexJobKey(e.key, key))
            return;
    IndexJobEntry entry;
    // A discard also carries the index number, whereas a create job is queued with the key alone.
    entry.index = index;
    entry.key = key;
    entry.status = kDiscardJobWaiting;
    jobs.push_back(entry);
}

void ResetIndexJobs() {
    jobs.clear();
    gIndexBuild = IndexBuildState{};
}
