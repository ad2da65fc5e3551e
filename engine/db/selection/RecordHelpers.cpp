// The small record helpers that loading, saving and deleting share: going
// to a record, finding one by an indexed value, table triggers, the record
// I/O depth, freed areas, the table directory's stamps, and withdrawing a
// record's index keys.
#include "engine/db/CurrentRecords.h"

#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/CallChain.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Random.h"

#include <cstring>
#include <set>

namespace {

// Moves a table's current record and selection together, runs trigger methods, notes freed
// addresses and takes a record's keys out of the indexes. A trigger call passes from
// CallTableTrigger, which sets process and context state aside and restores it, to
// RunTriggerMethod, which loads the code on first use and turns its result into a number.
// Descriptors and contexts are fetched again after several calls that can load or allocate, and
// the old pointers must not be used past those points.
constexpr int kTriggerFlags = 24;
constexpr int16_t kTriggerChangedRecordMessage = 118;

int32_t recordIODepth = 0;
int32_t triggerNesting = 0;
TriggerMethodHook triggerHook = nullptr;
std::set<int16_t> freeingTables;

// One frame of the process's trigger stack. Frames are copied by plain assignment into a handle,
// so they must stay free of members that own anything.
struct TriggerEntry {
    int32_t record;
    int16_t table;
    int16_t event;
};

int16_t FieldType(Handle definition, int16_t f) {
    int16_t type;
    std::memcpy(&type, FieldDescriptorOf(definition, f) + kFieldType, 2);
    return type;
}

// The descriptor stores the subtable handle in four bytes; 0 means there is none.
Handle SubtableOf(Handle definition, int16_t f) {
    Handle sub;
    std::memcpy(&sub, FieldDescriptorOf(definition, f) + kFieldSubtable, 4);
    return sub;
}

void PushTrigger(ProcessRecord* p, const TriggerEntry& entry) {
    // Room for the present frames and one more: at depth 2 this asks for three frames.
    int32_t size = int32_t(sizeof(TriggerEntry)) * (p->triggerDepth + 1);
    if (!p->triggerStack)
        p->triggerStack = TbxNewHandle(size);
    else if (TbxGetHandleSize(p->triggerStack) < size)
        TbxSetHandleSize(p->triggerStack, size);
    // If memory ran out the frame is not stored and the depth stays as it was.
    if (!p->triggerStack || TbxGetHandleSize(p->triggerStack) < size) return;
    TbxDerefAs<TriggerEntry>(p->triggerStack)[p->triggerDepth++] = entry;
    if (p->triggerDepth > p->triggerHighWater) p->triggerHighWater = p->triggerDepth;
}

// The table's trigger method run for the event; its result.
int32_t RunTriggerMethod(Handle definition, int16_t table, Handle buffer, int32_t record, int16_t event,
                         int16_t method) {
    // An installed hook replaces the whole mechanism: no code is loaded, and its return value is
    // the trigger's result.
    if (triggerHook) return triggerHook(event, table, buffer, record);
    TableDescriptor* d = GetTableDescriptor(table);
    if (!d) return 0;
    if (!d->triggerCode) {
        LoadFormCompanionResource(method);
        // Fetched again because loading the resource may have replaced the descriptor.
        d = GetTableDescriptor(table);
        d->triggerCode = gForms.companionList;
        d->triggerLineCount = gForms.companionCount;
        // The code list now belongs to the descriptor; clearing the globals leaves it a single
        // owner. Later calls find triggerCode set and skip the load.
        gForms.companionList = 0;
        gForms.companionCount = 0;
    }
    if (!d->triggerCode) return 0;
    Handle parameters = TbxNewHandleClear(int32_t(sizeof(TypedValue)));
    if (!parameters) return 0;
    // The method leaves its result in this one-value block, which is read back after the call.
    TbxDerefAs<TypedValue>(parameters)->type = 5;
    // Must be matched by the PopCallChain after the method returns.
    PushTableMethodCall(table);
    InvokeMethodCode(d->triggerCode, d->triggerLineCount, definition, nullptr, nullptr, 0, table, 0, 0, 0,
                     parameters, method);
    PopCallChain();
    TypedValue result;
    std::memcpy(&result, TbxDeref(parameters), sizeof result);
    int32_t value = 0;
    if (result.type == kFieldReal) {
        double real;
        std::memcpy(&real, result.payload, 8);
        // A real result loses its fraction, so 2.9 becomes 2 and 0.5 becomes 0, which the caller
        // takes as acceptance. Results that are neither real nor long also count as 0.
        value = int32_t(real);
    } else if (result.type == kFieldLong) {
        std::memcpy(&value, result.payload, 4);
    }
    // The copy in result is disposed of first, then the block it came from; the block itself is
    // not touched as a value again.
    DisposeValue(&result);
    TbxDisposeHandle(parameters);
    return value;
}

} // namespace

void SetTriggerMethodHook(TriggerMethodHook hook) { triggerHook = hook; }

// --- Going to a record ---

int16_t GotoRecordInTable(int32_t record, int16_t table, uint8_t reduce) {
    // The old record is let go before the new one is loaded, including when record is -1 and
    // nothing replaces it.
    UnloadCurrentRecord(table);
    if (record == -1) {
        if (reduce) {
            // With reduce, having no current record also means an empty selection.
            ResizeSelection(table, 0);
            if (TableContext* context = GetTableContext(table)) context->position = 0;
        }
        LoadCurrentRecord(-1, table, 0, 0);
        return RecordStatus;
    }
    LoadCurrentRecord(record, table, 0, 0);
    if (reduce) {
        TableContext* context = GetTableContext(table);
        if (context && context->loaded) {
            context->position = 0;
            // Uses the number the context holds after loading, not the argument, so the selection
            // matches what was really loaded.
            SelectOneRecord(table, context->recordNumber);
        } else {
            // The load left nothing in the context, so the selection is emptied rather than naming
            // a record that is not there.
            ResizeSelection(table, 0);
            if (context) context->position = 0;
        }
    }
    return RecordStatus;
}

void SaveCurrentRecordAndSelect(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded) return;
    // A record number of -3 marks a new record that has no number yet.
    if (context->recordNumber == -3) {
        SaveNewRecord(table, 0);
        context = GetTableContext(table);
        // Still -3 after saving means no number was assigned, so there is nothing to select.
        // Otherwise the new record becomes the whole selection.
        if (context->recordNumber == -3) {
            ResizeSelection(table, 0);
        } else {
            context->position = 0;
            SelectOneRecord(table, context->recordNumber);
        }
    } else {
        // A record that already has a number leaves the selection as it is.
        SaveModifiedRecord(table);
    }
}

int32_t FindRecordByIndexedValue(TypedValue* value, int16_t field, int16_t table) {
    Handle definition = GetTableDefinition(table);
    if (!definition || field < 1 || field > FieldCountOf(definition)) return -1;
    // No conversion is tried: a value whose type differs from the field's finds nothing and gives
    // -1, like a missing definition or index.
    if (FieldType(definition, field) != value->type) return -1;
    int16_t index = GetFieldIndexNumber(definition, field);
    if (index < 1 || !LockIndex(index)) return -1;
    int32_t record = FindRecordByKey(value, index, 0);
    // Reached only after LockIndex succeeded, which keeps the lock and unlock paired.
    UnlockIndex();
    return record;
}

// --- Triggers ---

bool CallTableTrigger(int16_t event, int16_t table, Handle recordBuffer, int32_t record) {
    ProcessRecord* p = CurrentProcessRecord();
    // True tells the caller to go on. Triggers do not run while the transaction is ending or
    // bulkDepth is above 0.
    if (p && (p->transactionEnding || p->bulkDepth > 0)) return true;
    Handle definition = GetTableDefinition(table);
    if (!definition) return true;
    ++triggerNesting;
    // Events 1 to 4 have one flag byte each from offset 24, so event 3 reads byte 26. Other events
    // get 0 and run nothing.
    uint8_t flag = event >= 1 && event <= 4 ? TbxDeref(definition)[kTriggerFlags + event - 1] : 0;
    int16_t method;
    std::memcpy(&method, TbxDeref(definition) + kDefinitionTriggerMethod, 2);
    int32_t result = 0;
    // An error already pending keeps the trigger from running, and the result stays 0.
    if (LastError == 0 && flag) {
        if (p) PushTrigger(p, {record, table, event});
        if (method != 0) {
            TableContext* context = GetTableContext(table);
            Handle second = context ? context->secondRecordBuffer : 0;
            int16_t savedEvent = p ? p->currentTriggerEvent : 0;
            void* savedObject = p ? p->currentObjectReference : nullptr;
            // The second buffer is taken out of the context while the method runs and put back
            // afterwards, so the method starts without one.
            if (context) context->secondRecordBuffer = 0;
            if (p) {
                p->currentTriggerEvent = event;
                p->currentObjectReference = nullptr;
            }
            int32_t changes = context ? context->currentRecordChangeCount : 0;
            // A caller that passes no buffer gets the table's current record buffer.
            Handle buffer = recordBuffer ? recordBuffer : (context ? context->recordBuffer : 0);
            result = RunTriggerMethod(definition, table, buffer, record, event, method);
            LastError = int16_t(result);
            context = GetTableContext(table);
            // A differing change count shows that the method altered the current record. This is
            // reported only when the method returned 0, so its own error is not covered by this
            // one.
            if (result == 0 && context && context->currentRecordChangeCount != changes)
                ReportDatabaseError(kTriggerChangedRecordMessage, -9938, table, record);
            if (context) context->secondRecordBuffer = second;
            if (p) {
                p->currentTriggerEvent = savedEvent;
                p->currentObjectReference = savedObject;
            }
        }
        if (p && p->triggerDepth > 0) --p->triggerDepth;
    }
    --triggerNesting;
    return result == 0;
}

// --- Bookkeeping ---

void IncrementRecordIODepth() { ++recordIODepth; }
// Extra decrements stop at 0 instead of making the depth negative.
void DecrementRecordIODepth() {
    if (recordIODepth > 0) --recordIODepth;
}
int32_t RecordIODepth() { return recordIODepth; }
void SetRecordIODepth(int32_t depth) { recordIODepth = depth; }

void RememberFreedAddress(int32_t address, int16_t table) {
    Handle properties = gStructure.properties;
    // Entries are numbered from table 1. A non-zero byte 13 in the table's entry means its freed
    // addresses are not noted.
    int32_t at = kPropertiesHeaderSize + kPropertiesEntrySize * (table - 1) + 13;
    if (properties && TbxGetHandleSize(properties) > at && TbxDeref(properties)[at]) return;
    TableDescriptor* d = GetTableDescriptor(table);
    if (!d || freeingTables.count(table)) return;
    // While the list is being allocated or resized, a nested call for the same table returns at
    // once instead of changing the list underneath this one.
    freeingTables.insert(table);
    if (!d->freedAreas) {
        Handle list = CacheAllocate(512, 19);
        d = GetTableDescriptor(table);
        d->freedAreas = list;
        d->freedCount = 0;
    } else if (CacheBlockSize(d->freedAreas) < 4 * (d->freedCount + 1)) {
        // Grows by 128 addresses of 4 bytes: with 128 noted, (128 + 128) / 128 * 128 = 256
        // addresses, or 1024 bytes.
        CacheResize(d->freedAreas, 4 * (((d->freedCount + 128) / 128) * 128));
        d = GetTableDescriptor(table);
    }
    // Tested again because the allocation or resize may have failed; the address is then dropped
    // instead of written past the end.
    if (d->freedAreas && CacheBlockSize(d->freedAreas) >= 4 * (d->freedCount + 1)) {
        std::memcpy(TbxDeref(d->freedAreas) + 4 * d->freedCount, &address, 4);
        ++d->freedCount;
        gFlush.changedBlocks = 1;
    }
    freeingTables.erase(table);
}

bool HasIndexedFields(Handle definition, uint8_t* flag) {
    bool any = false;
    // Subtables come first and are searched recursively; the first indexed field found ends both
    // loops.
    for (int16_t f = 1; f <= FieldCountOf(definition) && !any; ++f)
        if (FieldType(definition, f) == kFieldSubtableType && SubtableOf(definition, f))
            any = HasIndexedFields(SubtableOf(definition, f), nullptr);
    for (int16_t f = 1; f <= FieldCountOf(definition) && !any; ++f) {
        int16_t type = FieldType(definition, f);
        // These types do not count as indexed here, even with the flag set.
        if (type == kFieldText || type == kFieldPicture || type == kFieldSubtableType || type == kFieldBlob) continue;
        if (FieldFlagsOf(definition, f) & kFieldIndexed) any = true;
    }
    if (flag) *flag = any ? 1 : 0;
    return any;
}

// The sign of record selects the scope. 7 takes out keys of record 7 for changed fields only; -8
// means the same record with all fields, since -(-8) - 1 = 7.
void RemoveRecordIndexKeys(Handle definition, Handle buffer, int32_t record) {
    if (!definition || !buffer) return;
    bool all = record < 0;
    int32_t number = all ? -record - 1 : record;
    const RecordBuffer* header = TbxDerefAs<RecordBuffer>(buffer);
    // A buffer can hold fewer fields than the definition; the smaller count keeps both lookups in
    // range.
    int16_t fields = std::min<int16_t>(header->fieldCount, FieldCountOf(definition));
    auto marked = [&](int16_t f) {
        // Dereferenced on every call, so no pointer is kept across the work between calls. Bit f
        // belongs to field f, and bit 0 is unused.
        const uint8_t* bits = TbxDerefAs<RecordBuffer>(buffer)->changedFields;
        return all || ((bits[f >> 3] >> (f & 7)) & 1);
    };
    for (int16_t f = 1; f <= fields; ++f) {
        if (FieldType(definition, f) != kFieldSubtableType || !marked(f)) continue;
        Handle sub = SubtableOf(definition, f);
        if (!sub) continue;
        Handle deleted = GetSubtableFieldExtra(definition, buffer, f);
        while (deleted) {
            // Read before the recursive call, so the walk does not depend on the subrecord
            // afterwards.
            Handle next = TbxDerefAs<RecordBuffer>(deleted)->nextSubrecord;
            // Subrecords on this chain lose all their keys, so the number is passed in its
            // negative form: 7 becomes -8.
            RemoveRecordIndexKeys(sub, deleted, -number - 1);
            deleted = next;
        }
        Handle* separates = TbxDerefAs<Handle>(TbxDerefAs<RecordBuffer>(buffer)->separateHandles);
        // The subrecords still in place follow the caller's scope: all fields, or just those their
        // own changed bits mark.
        for (Handle h = separates[f - 1]; h; h = TbxDerefAs<RecordBuffer>(h)->nextSubrecord)
            RemoveRecordIndexKeys(sub, h, all ? record : number);
    }
    for (int16_t f = 1; f <= fields; ++f) {
        if (!marked(f) || !IsIndexableType(uint8_t(FieldType(definition, f)))) continue;
        int16_t index = GetFieldIndexNumber(definition, f);
        if (index < 1) continue;
        TypedValue old{};
        GetOldFieldValue(definition, buffer, f, &old);
        if (LockIndex(index)) {
            RemoveIndexKey(&old, number);
            UnlockIndex();
        }
        // Disposed of whether or not the index could be locked.
        DisposeValue(&old);
    }
}
