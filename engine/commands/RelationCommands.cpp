// The relation commands: following a field's relation to its one record
// (letting the user pick it when a choice field is given), to the many
// records of every table that relates to it, storing the related one
// record, and finding or creating it.
//
// A field relates to a field of another table when its descriptor names
// both, and through a path of subtable fields when the related field lies
// in a subtable of that table (the database layer follows such paths).
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int16_t kNoTableError = 5;
constexpr int16_t kNoRelationError = 16;
constexpr int16_t kChoiceTypeError = 26;
constexpr int16_t kChoiceTableError = 36;

// Copied with memcpy, so a descriptor word need not lie on an even address.
int16_t DescriptorWord(Handle definition, int16_t field, int offset) {
    int16_t v;
    std::memcpy(&v, FieldDescriptorOf(definition, field) + offset, 2);
    return v;
}
uint8_t TypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }

// Gates the index lookups of FollowToOne and FindOrCreate, and the choice field. A source type
// outside this list is not searched for and counts as having no match.
bool IsScalar(uint8_t type) {
    switch (type) {
    case kFieldAlpha:
    case kFieldReal:
    case kFieldDate:
    case kFieldBoolean:
    case kFieldInteger:
    case kFieldLong:
    case kFieldTime: return true;
    default: return false;
    }
}

// The field parameter 1 names: its definition, the record buffer that holds
// it (null when none) and the field; field 0 for a table or no parameter.
struct SourceField {
    // The zero defaults matter: an early return from ResolveSource hands back field 0, which
    // callers test before they touch the definition.
    Handle definition = 0;
    Handle record = 0;
    int16_t field = 0;
    int16_t levelCount = 0;
};

// Resolves in two passes. The first uses the current record of the method's table as context and
// can yield a record buffer; if it finds no field, the second asks only for definition and field,
// so a relation can still be followed with an empty value.
SourceField ResolveSource(CommandCall* call) {
    SourceField s;
    const uint8_t* token = FieldTokenParameter(call, 1);
    if (!token) return s;
    int16_t table, field, path[5];
    FieldReferenceParameter(call, 1, &table, &field, &s.levelCount, path);
    // A bare table reference leaves field 0, which sends FollowToOne and FollowToMany to their
    // table branch.
    if (field == 0 && s.levelCount == 0) return s;
    ExecutionFrame* frame = call->methodContext;
    Handle contextDefinition = frame ? frame->tableDefinition : 0;
    Handle contextRecord = 0;
    if (frame) GetCurrentRecordOfPath(contextDefinition, &contextRecord, frame->table);
    ResolveFieldTokenWithSubtable(token, &s.definition, &s.record, &s.field, contextDefinition, contextRecord);
    if (!s.field) ResolveFieldToken(token, &s.definition, &s.field, contextDefinition);
    return s;
}

// The source value: current, or as loaded; empty without a record.
void SourceValue(const SourceField& s, bool old, TypedValue* value) {
    *value = TypedValue{};
    // The type is set before the test for a record, so a value without a record is still an empty
    // value of the source field's type.
    value->type = TypeOf(s.definition, s.field);
    if (!s.record) return;
    if (old) GetOldFieldValue(s.definition, s.record, s.field, value);
    else GetFieldValue(s.definition, s.record, s.field, value);
}

// No parameter, or a reference to a table and no field.
bool NamesTable(CommandCall* call) {
    int16_t table, field, levels;
    if (!call->parameters || call->parameterCount < 1) return true;
    // Field 0 in a SourceField has two causes. This separates a table or absent parameter, which
    // loads through the table, from a reference that did not resolve, for which the callers do
    // nothing.
    if (!FieldReferenceParameter(call, 1, &table, &field, &levels, nullptr)) return false;
    return field == 0 && levels == 0;
}

// Returns 0 only after raising the error, so a caller just has to stop.
int16_t TableOrDefault(CommandCall* call) {
    int16_t table = TableReferenceParameter(call, 1);
    if (!table) table = DefaultTableOf(call);
    if (!table) RaiseCommandError(kNoTableError, call);
    return table;
}

// Relation into a subtable: the first subrecord whose target field holds
// the value becomes current (none when none does); with create, a new empty
// subrecord is appended and made current when none matches.
void FollowIntoSubtable(const SourceField& s, bool old, bool create) {
    TypedValue sought;
    SourceValue(s, old, &sought);
    SelectRelatedSubrecord(s.definition, s.field, sought, create);
    DisposeValue(&sought);
}

// Three routes: a bare table goes to LoadCurrentRecord, a relation with a subtable path goes to
// FollowIntoSubtable, and otherwise the related record's number is found by index or by the user's
// choice and made current. Only a choice writes back to the source field.
void FollowToOne(CommandCall* call, bool old) {
    SourceField s = ResolveSource(call);
    if (!s.field) {
        if (!NamesTable(call)) return;
        int16_t table = TableOrDefault(call);
        if (table) LoadCurrentRecord(-2, table, 1, 0);
        return;
    }
    uint8_t type = TypeOf(s.definition, s.field);
    if (type == kFieldSubtableType) return;
    int16_t related = DescriptorWord(s.definition, s.field, kFieldRelatedTable);
    int16_t relatedField = DescriptorWord(s.definition, s.field, kFieldRelatedField);
    // Checked before the path length and the related table's definition are asked for, since both
    // depend on a relation that exists.
    if (related < 1 || relatedField < 1 || related > GetTableCount()) {
        RaiseCommandError(kNoRelationError, call);
        return;
    }
    if (RelationPathLength(s.definition, s.field) > 0) {
        FollowIntoSubtable(s, old, false);
        return;
    }
    TypedValue value;
    SourceValue(s, old, &value);
    // -1 stands for no match throughout. It is still passed to GotoRecordInTable below, so a
    // failed search reaches the related table instead of being skipped.
    int32_t record = -1;
    bool choice = call->parameterCount >= 2;
    if (!choice) {
        record = IsScalar(type) ? FindRecordByIndexedValue(&value, relatedField, related) : -1;
    } else {
        int16_t choiceTable, choiceField, levels, path[5];
        // The choice field must lie directly in the related table. With a relation to table 3,
        // field 2 of table 3 passes; a field of table 4, or one inside a subtable of table 3,
        // gives error 36.
        if (!FieldReferenceParameter(call, 2, &choiceTable, &choiceField, &levels, path) || choiceTable != related ||
            levels != 0 || choiceField < 1 || choiceField > TableFieldCount(related)) {
            // The value is already filled here, so each error return has to dispose it first.
            DisposeValue(&value);
            RaiseCommandError(kChoiceTableError, call);
            return;
        }
        if (!IsScalar(TypeOf(GetTableDefinition(related), choiceField))) {
            DisposeValue(&value);
            RaiseCommandError(kChoiceTypeError, call);
            return;
        }
        record = RelateOneWithChoice(relatedField, related, choiceField, &value);
        if (record < 0) record = -1;
    }
    DisposeValue(&value);
    GotoRecordInTable(record, related, 1);
    TableContext* context = GetTableContext(related);
    // Writing back needs a chosen record, a source buffer to write into and a related record that
    // really got loaded. Without a choice the record was found by the source value itself, so
    // there is nothing to copy.
    if (record < 0 || !choice || !s.record || !context || !context->loaded) return;
    TypedValue chosen{};
    // Read from the related field, not from the choice field: the choice field serves the picking,
    // while the related field holds the value that links the two records.
    GetFieldValue(GetTableDefinition(related), context->recordBuffer, relatedField, &chosen);
    SetFieldValue(s.definition, s.record, s.field, &chosen);
    DisposeValue(&chosen);
    // Dereferenced only after SetFieldValue, so no raw pointer into the buffer is held across a
    // call that may move or resize it.
    auto* header = TbxDerefAs<RecordBuffer>(s.record);
    // One bit a field: the byte is field / 8, the bit field modulo 8. Field 10 gives byte 1 and
    // mask 4. Both maps are marked by hand because the value was set here and not by an entry of
    // the user.
    header->changedFields[s.field >> 3] |= uint8_t(1 << (s.field & 7));
    header->modifiedFields[s.field >> 3] |= uint8_t(1 << (s.field & 7));
    if (TableContext* top = GetTableContext(FindTableOfHandle(s.definition))) top->modified = 1;
}

// The first field of a definition, then of its subtables depth first, that
// relates to exactly the table and field; its definition and whether it lies
// at the top level.
int16_t FindRelatingField(Handle definition, int16_t table, int16_t field, Handle* holder, int depth) {
    // Past the nesting limit the answer is 0, the same as for no relation, which also bounds the
    // recursion.
    if (!definition || depth > kMaximumSubtableNesting) return 0;
    // The definition's own fields are tried before any subtable. FollowToMany accepts only a field
    // at the top level, so if a subtable's match came first it would hide a direct relation and
    // the table would be passed over.
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        if (TypeOf(definition, f) == kFieldSubtableType) continue;
        if (DescriptorWord(definition, f, kFieldRelatedTable) == table &&
            DescriptorWord(definition, f, kFieldRelatedField) == field) {
            *holder = definition;
            // The holder is written only on a match, so the caller has to initialise it.
            return f;
        }
    }
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f) {
        if (TypeOf(definition, f) != kFieldSubtableType) continue;
        if (int16_t found = FindRelatingField(SubtableOfField(definition, f), table, field, holder, depth + 1))
            return found;
    }
    return 0;
}

// Replaces the table's selection with the records whose field holds the source value and makes the
// first one current. Without a source record the selection is emptied and the current record
// unloaded.
void SelectRelatingRecords(const SourceField& s, int16_t sourceTable, bool old, int16_t table, int16_t field) {
    Handle definition = GetTableDefinition(table);
    if (!s.record) {
        UnloadCurrentRecord(table);
        ResizeSelection(table, 0);
        if (TableContext* context = GetTableContext(table)) context->position = 0;
        return;
    }
    int16_t index = GetFieldIndexNumber(definition, field);
    // The search runs on the index with the source value as bound, so both fields must have the
    // same type and the target must be indexed. Otherwise the table keeps its selection and
    // current record.
    if (TypeOf(definition, field) != TypeOf(s.definition, s.field) || !(FieldFlagsOf(definition, field) & kFieldIndexed) ||
        index < 1)
        return;
    (void)sourceTable;
    if (!LockIndex(index)) return;
    TypedValue value;
    SourceValue(s, old, &value);
    // SearchIndexWholeRange receives no value, so the bounds must be set before it, under the same
    // index lock. The value itself can be disposed in between.
    SetSearchBoundsFromValue(&value);
    DisposeValue(&value);
    SearchIndexWholeRange(definition, field, table);
    UnlockIndex();
    ProcessRecord* process = CurrentProcessRecord();
    // The search returns nothing directly; its finds are in the process's bitmap. No bitmap means
    // no match and gives an empty selection.
    Handle found = process ? process->foundRecords : 0;
    if (found) {
        BitmapToSelection(found, table);
        // Inside a transaction a second bitmap holds further records, which are added after
        // BitmapToSelection has built the selection.
        if (process->inTransaction && process->transactionRecords)
            AddTransactionRecordsToSelection(process->transactionRecords, table);
    } else {
        ResizeSelection(table, 0);
    }
    // The search's bitmaps are the process's scratch: freed once read.
    if ((process = CurrentProcessRecord())) {
        // Both handles are zeroed after disposal, so a later search cannot read or free a dead
        // handle.
        for (Handle* bitmap : {&process->foundRecords, &process->transactionRecords}) {
            if (*bitmap) TbxDisposeHandle(*bitmap);
            *bitmap = 0;
        }
    }
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = 0;
    GotoRecordInTable(context->count > 0 ? GetSelectedRecordNumber(0, table) : -1, table, 0);
}

// For a field, walks all tables and rebuilds the selection of each one that relates to it, using
// only the first relating field of a table. For a table it loads through LoadCurrentRecord.
void FollowToMany(CommandCall* call, bool old) {
    SourceField s = ResolveSource(call);
    if (!s.field) {
        if (!NamesTable(call)) return;
        int16_t table = TableOrDefault(call);
        if (!table) return;
        ProcessRecord* process = CurrentProcessRecord();
        bool forced = TableReferenceParameter(call, 1) != 0 && process;
        uint8_t saved = forced ? process->relationFlags[0] : 0;
        // Only a table named in the call forces this flag, and only for the length of the load.
        // The old value is put back afterwards through a freshly fetched process record.
        if (forced) process->relationFlags[0] = 1;
        LoadCurrentRecord(-2, table, 0, 1);
        if (forced && (process = CurrentProcessRecord())) process->relationFlags[0] = saved;
        return;
    }
    int16_t sourceTable = TableNumberOf(s.definition);
    uint8_t type = TypeOf(s.definition, s.field);
    // The definition must be the table's own, which rules out a source field inside a subtable.
    // Pictures, BLOBs and subtables hold no value to search an index with.
    if (sourceTable < 1 || GetTableDefinition(sourceTable) != s.definition || type == kFieldPicture ||
        type == kFieldPictureLike || type == kFieldSubtableType || type == kFieldBlob)
        return;
    for (int16_t t = 1; t <= GetTableCount(); ++t) {
        Handle holder = 0;
        int16_t f = FindRelatingField(GetTableDefinition(t), sourceTable, s.field, &holder, 0);
        // A relation found only inside a subtable has another holder, and the table is skipped.
        if (!f || holder != GetTableDefinition(t)) continue;
        SelectRelatingRecords(s, sourceTable, old, t, f);
    }
}

// A field with a plain relation, or error 16; 0 for a subtable field.
int16_t PlainRelationTable(CommandCall* call, const SourceField& s) {
    // Returns 0 both for nothing to do and after an error has been raised, so StoreRelatedOne
    // needs a single test.
    if (!s.field) return 0;
    if (TypeOf(s.definition, s.field) == kFieldSubtableType) return 0;
    int16_t related = DescriptorWord(s.definition, s.field, kFieldRelatedTable);
    int16_t relatedField = DescriptorWord(s.definition, s.field, kFieldRelatedField);
    if (related < 1 || relatedField < 1 || related > GetTableCount() ||
        RelationPathLength(s.definition, s.field) > 0) {
        RaiseCommandError(kNoRelationError, call);
        return 0;
    }
    return related;
}

void StoreRelatedOne(CommandCall* call) {
    SourceField s = ResolveSource(call);
    // Only the table is passed on: the record saved is the one current there, whatever value the
    // source field holds now.
    if (int16_t related = PlainRelationTable(call, s)) SaveCurrentRecordAndSelect(related);
}

// Makes the matching related record current, or creates one when the index gives none. It works
// with the field's current value and offers no choice.
void FindOrCreate(CommandCall* call) {
    SourceField s = ResolveSource(call);
    if (!s.field) return;
    uint8_t type = TypeOf(s.definition, s.field);
    int16_t related = DescriptorWord(s.definition, s.field, kFieldRelatedTable);
    int16_t relatedField = DescriptorWord(s.definition, s.field, kFieldRelatedField);
    if (related < 1 || relatedField < 1 || related > GetTableCount()) {
        RaiseCommandError(kNoRelationError, call);
        return;
    }
    if (RelationPathLength(s.definition, s.field) > 0) {
        FollowIntoSubtable(s, false, true);
        return;
    }
    TypedValue value;
    SourceValue(s, false, &value);
    // A Boolean is left out although it is scalar, so it goes on to the new record below without a
    // search.
    int32_t record = IsScalar(type) && type != kFieldBoolean ? FindRecordByIndexedValue(&value, relatedField, related)
                                                              : -1;
    DisposeValue(&value);
    if (record >= 0) {
        GotoRecordInTable(record, related, 1);
        return;
    }
    LoadCurrentRecord(-3, related, 0, 0);
    SaveNewRecord(related, 0);
    TableContext* context = GetTableContext(related);
    if (!context) return;
    // A number still negative after the save, such as the -3 passed to LoadCurrentRecord, is taken
    // as no stored record, and the selection is emptied. Otherwise the new record alone becomes
    // the selection, at position 0.
    if (context->recordNumber < 0 || context->recordNumber == -3) {
        ResizeSelection(related, 0);
        return;
    }
    context->position = 0;
    SelectOneRecord(related, context->recordNumber);
}

} // namespace

// The work sits in a helper with many early returns, so FinishTableCommand runs on every path,
// also after an error. The commands below are built the same way.
void FollowRelationToOne(CommandCall* call) {
    FollowToOne(call, false);
    FinishTableCommand(call);
}
void FollowRelationToOneFromOldValue(CommandCall* call) {
    FollowToOne(call, true);
    FinishTableCommand(call);
}
void FollowRelationsToMany(CommandCall* call) {
    FollowToMany(call, false);
    FinishTableCommand(call);
}
void FollowRelationsToManyFromOldValue(CommandCall* call) {
    FollowToMany(call, true);
    FinishTableCommand(call);
}
void StoreRelatedOneRecord(CommandCall* call) {
    StoreRelatedOne(call);
    FinishTableCommand(call);
}
// Does exactly what StoreRelatedOneRecord does.
void StoreRelatedOneRecordAgain(CommandCall* call) {
    StoreRelatedOne(call);
    FinishTableCommand(call);
}
void FindOrCreateRelatedOne(CommandCall* call) {
    FindOrCreate(call);
    FinishTableCommand(call);
}
