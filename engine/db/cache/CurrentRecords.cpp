// The current record of each table: loading, unloading, the record stack
// and the automatic relations followed when a record becomes current.
#include "engine/db/CurrentRecords.h"

#include "engine/db/Indexes.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Keeps one current record per table and process and follows relations from it.
// SetCurrentRecordOfTable unloads the old record, loads or creates the new one, then follows
// relations to one record and, if asked, selects the related many. These steps call each other
// through a RelationWalk, whose set of visited tables ends circles. Push and Pop set a current
// record aside on a stack per table and swap its write lock for a read lock meanwhile. Context
// pointers are fetched again after calls that may move memory.
int16_t RecordStatus = 0;

namespace {

// A record reached at this depth is still loaded, but its own relations are not followed.
constexpr int16_t kMaximumRelationDepth = 6;

// 32 bytes give one bit for each of 256 table numbers. This set serves when there is no process
// record to hold one.
uint8_t engineVisited[32];

// There is one set per process, not per walk: starting a new walk wipes the marks of one still
// under way in the same process.
uint8_t* VisitedSet() {
    ProcessRecord* record = CurrentProcessRecord();
    return record ? record->visitedTables : engineVisited;
}

bool AllRelationsAutomatic() {
    ProcessRecord* record = CurrentProcessRecord();
    return record && record->relationFlags[0];
}

Handle DefinitionOf(int16_t table) { return GetTableDefinition(table); }

// Group 0 means the table is open to everyone.
bool MayLoad(int16_t table) {
    int16_t group = TableAccessGroup(table, kLoadAccessGroup);
    return group == 0 || IsCurrentUserInGroup(group);
}

int16_t FieldInt16(Handle definition, int16_t field, int offset) {
    int16_t v;
    std::memcpy(&v, FieldDescriptorOf(definition, field) + offset, 2);
    return v;
}

// The pointer goes into a movable block, so use it at once and do not keep it across calls that
// may move memory.
RecordStackEntry* StackEntries(TableContext* context) {
    return context->recordStack ? TbxDerefAs<RecordStackEntry>(context->recordStack) : nullptr;
}

// Only record numbers 0 to 17999999 that are not read-only count as locked by this context. A new
// record (-3) has no lock to give back.
bool HoldsOwnLock(const TableContext* context) {
    return context->recordNumber >= 0 && context->recordNumber < 18000000 && !context->readOnly;
}

} // namespace

RelationWalk NewRelationWalk() {
    RelationWalk walk{};
    walk.visited = VisitedSet();
    std::memset(walk.visited, 0, 32);
    return walk;
}

// --- Loading and unloading ---

void LoadCurrentRecord(int32_t record, int16_t table, uint8_t loadOne, uint8_t selectMany) {
    RelationWalk walk = NewRelationWalk();
    // Makes a load refused by the access group raise an error instead of just leaving the table
    // without a record.
    walk.pendingError = 1;
    SetCurrentRecordOfTable(record, table, loadOne, selectMany, &walk);
}

// A record number of 0 or more loads that record, -3 creates a new one, and -2 keeps the current
// one and only follows its relations. Other negative numbers, such as -1, leave the table without
// a current record.
void SetCurrentRecordOfTable(int32_t record, int16_t table, uint8_t loadOne, uint8_t selectMany, RelationWalk* walk) {
    TableContext* context = GetTableContext(table);
    Handle definition = DefinitionOf(table);
    if (!context || !definition) return;
    context->recordAbsent = 0;
    // Marked before any relation is followed, so that a relation leading back here does not
    // replace the record.
    IncludeInBitSet(walk->visited, table, 32);
    uint8_t pending = walk->pendingError;
    if (record != -2) UnloadCurrentRecord(table);
    context = GetTableContext(table);
    if (record >= 0) {
        if (MayLoad(table)) {
            // Set before the load, because UnloadCurrentRecord cleans up after a failure only when
            // the context counts as loaded.
            context->loaded = 1;
            context->recordNumber = record;
            context->modified = 0;
            Handle buffer = 0;
            OSErr err = LoadRecordBuffer(definition, &buffer, record, table, 0, 1);
            context = GetTableContext(table);
            context->recordBuffer = buffer;
            // An error that still delivered a buffer keeps the record current; only one without a
            // buffer undoes the load.
            if (err != noErr && !buffer) UnloadCurrentRecord(table);
        } else if (pending) {
            DataErrorFlag = 1;
            RecordStatus = -9991;
        }
    } else if (record == -3) {
        context->loaded = 1;
        context->recordNumber = -3;
        Handle buffer = 0;
        NewRecordBuffer(definition, &buffer, 1);
        context = GetTableContext(table);
        context->recordBuffer = buffer;
        context->modified = 1;
        context->readOnly = 0;
        context->dataAddress = -1;
    }
    context = GetTableContext(table);
    // Depth rises only around this call, so it counts nested relations and not the records loaded
    // side by side.
    if (loadOne && context->recordBuffer && walk->depth < kMaximumRelationDepth) {
        ++walk->depth;
        LoadCurrentRecordAndRelated(definition, context->recordBuffer, walk);
        --walk->depth;
    }
    if (selectMany) LoadAutomaticManyRelations(walk, table);
    // With -2 the record itself did not change, so nothing needs to be told of a new one.
    if (record != -2) {
        MarkAllFieldsModified(table);
        ++GetTableContext(table)->currentRecordChangeCount;
    }
}

void UnloadCurrentRecord(int16_t table) {
    // A negative table number unloads the same table but leaves its record locked.
    int16_t t = table < 0 ? int16_t(-table) : table;
    TableContext* context = GetTableContext(t);
    Handle definition = DefinitionOf(t);
    if (!context) return;
    context->modified = 0;
    if (context->loaded) {
        // Must run while the context still names the buffer, since the links are recognised by it.
        if (gHotLinks.count) DeleteHotLinksOfRecord(t);
        context = GetTableContext(t);
        Handle buffer = context->recordBuffer;
        // Taken out of the context before it is freed, so that the context does not point to a
        // freed buffer.
        context->recordBuffer = 0;
        if (buffer) FreeRecordBuffer(definition, buffer);
        context = GetTableContext(t);
        // Needs the record number and the read-only flag, which are reset just below.
        if (HoldsOwnLock(context) && table > 0) UnlockRecord(context->recordNumber, t);
        context = GetTableContext(t);
        context->recordNumber = -1;
        context->loaded = 0;
        context->readOnly = 0;
        ++context->currentRecordChangeCount;
        MarkAllFieldsModified(t);
    }
    // Done even if no record was loaded.
    if (definition) ResetSubtableStates(definition);
}

void UnloadAllCurrentRecords() {
    for (int16_t table = 1; table <= GetTableCount(); ++table) UnloadCurrentRecord(table);
}

// --- The record stack ---

bool PushCurrentRecord(int16_t table) {
    TableContext* context = table > 0 ? GetTableContext(table) : nullptr;
    // Without a loaded record nothing is pushed, and the caller must not pop for it.
    if (!context || !context->loaded) return false;
    Handle definition = DefinitionOf(table);
    Handle copy = 0;
    // The copy goes on the stack while the original buffer stays current.
    if (context->recordBuffer) CopyRecordBuffer(definition, context->recordBuffer, &copy, 1, 1);
    context = GetTableContext(table);
    int32_t size = int32_t(sizeof(RecordStackEntry)) * (context->stackDepth + 1);
    if (!context->recordStack) {
        context->recordStack = TbxNewHandle(size);
    } else {
        TbxSetHandleSize(context->recordStack, size);
    }
    // A failed growth shows only in the size of the block. The copy is freed, and the depth,
    // record and lock are as before.
    if (!context->recordStack || TbxGetHandleSize(context->recordStack) < size) {
        if (copy) FreeRecordBuffer(definition, copy);
        return false;
    }
    // Saved before the lock changes below, so that the entry keeps the original read-only state
    // for PopCurrentRecord.
    RecordStackEntry entry{copy,
                           context->recordNumber,
                           context->currentRecordChangeCount,
                           context->readOnly,
                           context->storedSize,
                           context->modified,
                           context->dataAddress};
    StackEntries(context)[context->stackDepth++] = entry;
    if (HoldsOwnLock(context)) {
        // The write lock becomes a read lock while the record is stacked.
        int32_t record = context->recordNumber;
        UnlockRecord(record, table);
        // The code -record - 1 names the read lock: record 7 gives -8 and record 0 gives -1, so
        // that record 0 has a negative code too.
        LockRecord(table, -record - 1);
        context = GetTableContext(table);
    }
    // The record that stays current can only be read until it is popped. It also means an unload
    // in between does not try to give back a write lock.
    if (context->recordNumber >= 0 && context->recordNumber < 18000000) context->readOnly = 1;
    ++context->currentRecordChangeCount;
    return true;
}

void PopCurrentRecord(int16_t table) {
    TableContext* context = table > 0 ? GetTableContext(table) : nullptr;
    if (!context || context->stackDepth < 1 || !context->recordStack) return;
    // Comes first, so that the buffer and any lock of the record being replaced are given up
    // before the context is overwritten.
    UnloadCurrentRecord(table);
    context = GetTableContext(table);
    RecordStackEntry entry = StackEntries(context)[context->stackDepth - 1];
    context->recordBuffer = entry.buffer;
    context->recordNumber = entry.record;
    context->storedSize = entry.storedSize;
    context->dataAddress = entry.record < 0 ? 0 : entry.dataAddress;
    context->readOnly = entry.readOnly;
    context->modified = entry.modified;
    // An entry pushed without a buffer comes back as not loaded, though its number is restored.
    context->loaded = entry.buffer != 0;
    Handle definition = DefinitionOf(table);
    // The unload above reset the subtable states of the definition, so the current subrecords are
    // set again from the buffer.
    if (entry.buffer) RestoreCurrentSubrecords(definition, entry.buffer);
    context = GetTableContext(table);
    // Only a record that was writable when pushed had its lock exchanged, so only then is it
    // exchanged back.
    if (entry.record >= 0 && entry.record < 18000000 && !entry.readOnly && context->loaded) {
        UnlockRecord(-entry.record - 1, table);
        // Another process may have taken the record meanwhile: it then
        // stays current without the lock.
        LockRecord(table, entry.record);
        context = GetTableContext(table);
    }
    ++context->currentRecordChangeCount;
    // The block exists only while entries do; a null handle means an empty stack.
    if (--context->stackDepth == 0) {
        TbxDisposeHandle(context->recordStack);
        context->recordStack = 0;
    } else {
        TbxSetHandleSize(context->recordStack, int32_t(sizeof(RecordStackEntry)) * context->stackDepth);
    }
}

// Throws the stacks away without making any entry current. The current records themselves stay as
// they are.
void ReleaseRecordStacks() {
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        TableContext* context = GetTableContext(t);
        if (!context || !context->recordStack) continue;
        Handle definition = DefinitionOf(t);
        for (int16_t i = 0; i < context->stackDepth; ++i) {
            RecordStackEntry entry = StackEntries(GetTableContext(t))[i];
            if (entry.buffer) FreeRecordBuffer(definition, entry.buffer);
            // Gives back the read lock that the push took for a writable record.
            if (entry.record >= 0 && entry.record < 18000000 && !entry.readOnly) UnlockRecord(-entry.record - 1, t);
        }
        context = GetTableContext(t);
        TbxDisposeHandle(context->recordStack);
        context->recordStack = 0;
        context->stackDepth = 0;
    }
}

void DeleteHotLinksOfRecord(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    // Counts down, so that deleting link n does not disturb the numbers still to be visited.
    for (int32_t n = gHotLinks.count; n >= 1; --n) {
        HotLinkRecord* link = HotLinkAt(n);
        // Only links bound to a new record (-3) of this table and to this very buffer are meant.
        if (!link || !link->bound || link->record != -3 || link->table != table ||
            link->recordStamp != context->recordBuffer)
            continue;
        // A link that was bound elsewhere before returns to that binding and is not deleted.
        if (link->previousSaved) {
            link->bound = link->previousBound;
            link->record = link->previousRecord;
            link->table = link->previousTable;
            link->field = link->previousField;
            link->previousSaved = 0;
        } else {
            DeleteHotLink(n);
        }
    }
}

// --- Relations ---

namespace {

// Where a field descriptor holds the steps of its path, two bytes each: level 0 is at 52, level 2
// at 56.
constexpr int kRelationPath = 52;

uint8_t TypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

// The subtable field a relation into a subtable reaches through the related
// table's current record and the path: the definition and record holding it;
// false when the way is broken.
bool ReachRelatedSubtable(Handle source, int16_t field, Handle* definition, Handle* record, int16_t* subtableField) {
    int16_t related = FieldInt16(source, field, kFieldRelatedTable);
    int16_t length = RelationPathLength(source, field);
    TableContext* context = GetTableContext(related);
    Handle d = GetTableDefinition(related);
    // The way starts at the current record of the related table; without one it is broken at once.
    Handle r = context && context->loaded ? context->recordBuffer : 0;
    // A path of length 0 never enters the loop and ends in false, as there is no subtable to
    // reach.
    for (int16_t level = 0; level < length && d && r; ++level) {
        int16_t step = FieldInt16(source, field, kRelationPath + 2 * level);
        if (step < 1 || step > FieldCountOf(d) || TypeOf(d, step) != kFieldSubtableType) return false;
        // The last step is handed back and not entered: the caller gets the record that holds the
        // subtable, not a subrecord of it.
        if (level == length - 1) {
            *definition = d;
            *record = r;
            *subtableField = step;
            return true;
        }
        // The subrecord must be fetched first, since it is looked up in the definition that the
        // next line replaces.
        r = CurrentSubrecordOf(d, step);
        d = SubtableOfField(d, step);
    }
    return false;
}

// A field whose relation the walk follows: not a subtable field, with a
// related table and field, automatic or all relations automatic.
bool FollowsAutomatically(Handle definition, int16_t f) {
    if (FieldInt16(definition, f, kFieldType) == kFieldSubtableType) return false;
    int16_t related = FieldInt16(definition, f, kFieldRelatedTable);
    int16_t relatedField = FieldInt16(definition, f, kFieldRelatedField);
    if (related < 1 || relatedField < 1 || related > GetTableCount()) return false;
    return (FieldFlagsOf(definition, f) & kFieldAutomaticRelation) || AllRelationsAutomatic();
}

// A plain relation: the related record becomes current (the walk goes on
// from it) and the related table's one-record selection.
void LoadRelatedOneRecord(Handle definition, Handle buffer, int16_t f, RelationWalk* walk) {
    int16_t related = FieldInt16(definition, f, kFieldRelatedTable);
    int16_t relatedField = FieldInt16(definition, f, kFieldRelatedField);
    TypedValue value;
    GetFieldValue(definition, buffer, f, &value);
    // Either way a negative result means that no related record was found.
    int32_t record = walk->askChoice ? RelateOneWithChoice(relatedField, related, 0, &value)
                                     : FindRecordByIndexedValue(&value, relatedField, related);
    DisposeValue(&value);
    // Without a match, -1 unloads the related table, so that it does not keep showing a record of
    // the previous value.
    SetCurrentRecordOfTable(record >= 0 ? record : -1, related, 1, 0, walk);
    if (record >= 0)
        SelectOneRecord(related, record);
    else
        ResizeSelection(related, 0);
}

} // namespace

int16_t RelationPathLength(Handle definition, int16_t field) {
    int16_t length = FieldInt16(definition, field, kFieldInvisibleSubtable);
    // Brings a stored length into the range from 0 to the maximum nesting, so a value of -4 counts
    // as a plain relation.
    return length < 0 ? int16_t(0) : length > kMaximumSubtableNesting ? int16_t(kMaximumSubtableNesting) : length;
}

// Both values must be of the given type, as the payloads are compared without looking at their own
// types. Types not listed never match.
bool SameRelationValue(uint8_t type, const TypedValue& a, const TypedValue& b) {
    switch (type) {
    // Only the low byte of the result tells whether the strings match.
    case kFieldAlpha: return (ComparePStringsWildcard(a.payload, b.payload) & 0xFF) == 0;
    case kFieldReal: {
        double p, q;
        std::memcpy(&p, a.payload, 8);
        std::memcpy(&q, b.payload, 8);
        // Exact comparison without tolerance; a NaN does not even equal itself.
        return p == q;
    }
    case kFieldDate: return std::memcmp(a.payload, b.payload, 6) == 0;
    case kFieldBoolean:
    case kFieldInteger: return std::memcmp(a.payload, b.payload, 2) == 0;
    case kFieldLong:
    case kFieldTime: return std::memcmp(a.payload, b.payload, 4) == 0;
    default: return false;
    }
}

// Makes the first subrecord whose target field matches the sought value current. If none matches,
// one is appended when create is set; otherwise the subtable is left without a current subrecord.
void SelectRelatedSubrecord(Handle definition, int16_t field, const TypedValue& sought, bool create) {
    Handle parent = 0, record = 0;
    int16_t subtableField = 0;
    if (!ReachRelatedSubtable(definition, field, &parent, &record, &subtableField)) return;
    Handle subtable = SubtableOfField(parent, subtableField);
    int16_t target = FieldInt16(definition, field, kFieldRelatedField);
    uint8_t type = TypeOf(definition, field);
    // The two fields must have the same type, because a single type governs the comparison below.
    if (!subtable || target < 1 || target > FieldCountOf(subtable) || TypeOf(subtable, target) != type) return;
    TypedValue list{};
    GetFieldValue(parent, record, subtableField, &list);
    Handle head, last = 0, found = 0;
    // The value of a subtable field is the handle of its first subrecord; the others hang on
    // nextSubrecord.
    std::memcpy(&head, list.payload, 4);
    for (Handle h = head; h && !found; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord) {
        TypedValue v{};
        GetFieldValue(subtable, h, target, &v);
        if (SameRelationValue(type, sought, v)) found = h;
        DisposeValue(&v);
        // After a search without a match this is the end of the chain, where a new subrecord is
        // attached.
        last = h;
    }
    if (!found && create) {
        NewRecordBuffer(subtable, &found, 0);
        if (found) {
            TbxDerefAs<RecordBuffer>(found)->changedFields[0] |= 1;
            if (last) {
                TbxDerefAs<RecordBuffer>(last)->nextSubrecord = found;
            } else {
                // An empty subtable has no chain to extend, so the new handle is stored in the
                // parent's field as its head.
                TypedValue chain{};
                chain.type = kFieldSubtableType;
                std::memcpy(chain.payload, &found, 4);
                SetFieldValue(parent, record, subtableField, &chain);
            }
        }
    }
    // Also runs with a null handle, which clears a choice made for an earlier value.
    SetCurrentSubrecordOf(parent, subtableField, found);
}

// Plain relations first, then relations into subtables by the length of
// their path, so that a subrecord is picked inside the related record this
// walk has just made current; then the relations of the subtables' current
// subrecords.
void LoadCurrentRecordAndRelated(Handle definition, Handle buffer, RelationWalk* walk) {
    int16_t fields = FieldCountOf(definition);
    // Each pass handles one path length. With lengths 0 and 2, passes 0 to 2 run, and pass 3 finds
    // nothing that long and ends the loop.
    for (int16_t pass = 0; pass <= kMaximumSubtableNesting; ++pass) {
        bool longer = false;
        for (int16_t f = 1; f <= fields; ++f) {
            if (!FollowsAutomatically(definition, f)) continue;
            int16_t length = RelationPathLength(definition, f);
            if (length >= pass) longer = true;
            if (length != pass) continue;
            // If A relates to B and B back to A, the way back is not taken, because A is already
            // marked.
            if (BitSetContains(walk->visited, FieldInt16(definition, f, kFieldRelatedTable), 32)) continue;
            if (pass == 0) {
                LoadRelatedOneRecord(definition, buffer, f, walk);
            } else {
                TypedValue value;
                GetFieldValue(definition, buffer, f, &value);
                // Following relations only looks for a subrecord; it does not create one.
                SelectRelatedSubrecord(definition, f, value, false);
                DisposeValue(&value);
            }
        }
        if (!longer) break;
    }
    for (int16_t f = 1; f <= fields; ++f) {
        if (FieldInt16(definition, f, kFieldType) != kFieldSubtableType) continue;
        Handle subtable = SubtableOfField(definition, f);
        Handle current = CurrentSubrecordOf(definition, f);
        // Uses the same walk, so tables reached from the main fields are not loaded again from a
        // subrecord.
        if (subtable && current) LoadCurrentRecordAndRelated(subtable, current, walk);
    }
}

void LoadAutomaticManyRelations(RelationWalk* walk, int16_t oneTable) {
    Handle oneDefinition = DefinitionOf(oneTable);
    if (!oneDefinition) return;
    // The walk only ever adds tables to those visited: with no other table
    // left to visit now, no field can select anything.
    bool otherTable = false;
    for (int16_t t = 1; t <= GetTableCount() && !otherTable; ++t)
        otherTable = t != oneTable && !BitSetContains(walk->visited, t, 32);
    if (!otherTable) return;
    for (int16_t f = 1; f <= FieldCountOf(oneDefinition); ++f) {
        uint16_t flags = FieldFlagsOf(oneDefinition, f);
        if (!(flags & 0x10) && !AllRelationsAutomatic()) continue;
        for (int16_t t = 1; t <= GetTableCount(); ++t) {
            // Tested anew for each field, as a table selected through one field is marked and must
            // not be selected again through the next.
            if (t == oneTable || BitSetContains(walk->visited, t, 32)) continue;
            SelectRelatedManyRecords(DefinitionOf(t), t, oneTable, f, walk);
        }
    }
}

// Looks for the first field of the many table, or of its subtables, that relates to the given
// field, and selects the records with the current value of the one table. A match at this level
// ends the search, whether or not a selection could be made.
void SelectRelatedManyRecords(Handle manyDefinition, int16_t manyTable, int16_t oneTable, int16_t oneField,
                              RelationWalk* walk) {
    if (!manyDefinition) return;
    for (int16_t k = 1; k <= FieldCountOf(manyDefinition); ++k) {
        int16_t type = FieldInt16(manyDefinition, k, kFieldType);
        if (type == kFieldSubtableType) {
            Handle subtable;
            std::memcpy(&subtable, FieldDescriptorOf(manyDefinition, k) + kFieldSubtable, 4);
            // The subtable has its own definition, but the selection still belongs to the table
            // that contains it.
            if (subtable) SelectRelatedManyRecords(subtable, manyTable, oneTable, oneField, walk);
            continue;
        }
        uint16_t flags = FieldFlagsOf(manyDefinition, k);
        if (FieldInt16(manyDefinition, k, kFieldRelatedTable) != oneTable ||
            FieldInt16(manyDefinition, k, kFieldRelatedField) != oneField)
            continue;
        if (!(flags & kFieldAutomaticMany) && !AllRelationsAutomatic()) continue;
        // Marked even if the steps below give up, so the walk does not try this table again.
        IncludeInBitSet(walk->visited, manyTable, 32);
        TableContext* one = GetTableContext(oneTable);
        // Without a current record on the one side there is no value to match, so the many side
        // becomes empty.
        if (!one || !one->loaded || !one->recordBuffer) {
            UnloadCurrentRecord(manyTable);
            ResizeSelection(manyTable, 0);
            return;
        }
        Handle oneDefinition = DefinitionOf(oneTable);
        int16_t index = GetFieldIndexNumber(manyDefinition, k);
        // The search goes through the index with the value as it is, so it needs an index on the
        // field and equal types. Otherwise the old selection stays.
        if (type != FieldInt16(oneDefinition, oneField, kFieldType) || index < 1) return;
        TypedValue value;
        GetFieldValue(oneDefinition, one->recordBuffer, oneField, &value);
        SetSearchBoundsFromValue(&value);
        DisposeValue(&value);
        // From here to UnlockIndex there is no early return, so the lock is always given back.
        if (!LockIndex(index)) return;
        // The search is judged by its own error; one reported before it, by
        // the related-one loads of this walk, must outlive it so the caller
        // still sees it.
        int16_t earlier = LastError;
        LastError = 0;
        SearchIndexWholeRange(manyDefinition, k, manyTable);
        UnlockIndex();
        ProcessRecord* process = IndexContext();
        bool searched = LastError == 0;
        // A failed search leaves the previous selection in place, and so does one that delivers no
        // set of found records.
        if (searched && process->foundRecords) BitmapToSelection(process->foundRecords, manyTable);
        // Restored only after success; after a failure the error of the search itself remains for
        // the caller.
        if (searched) LastError = earlier;
        // The former current record need not belong to the new selection, so none stays current,
        // even after a failed search.
        UnloadCurrentRecord(manyTable);
        return;
    }
}
