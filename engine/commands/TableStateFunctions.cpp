// Functions on the structure (tables, fields and their properties) and on
// the running process's state of a table (current record, selection
// position, flags), the execution phase of the running form method, the
// triggers running in the process, and a few per-process options.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/AddressTables.h"
#include "engine/db/DatabaseParameters.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Arrays.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace {

// --- The table of a state function ---

// Parameter 1 names the table, else the default table; error 5 without.
TableContext* StateTable(CommandCall* call, int16_t* table) {
    *table = CommandTable(call, nullptr);
    // A null result covers both a missing table, for which the error is already raised, and a
    // table without a context in this process. Callers then leave their result untouched.
    return *table ? GetTableContext(*table) : nullptr;
}

// --- Pointers to tables and fields ---

// The pointer record of value item n, or null (not a pointer, or empty).
const PointerRecord* PointerParameter(CommandCall* call, int16_t n) {
    // The value keeps ownership of the handle. The record returned is a view into the handle's
    // block, so callers must neither free it nor keep it.
    TypedValue* v = ValueParameter(call, n);
    if (!v || v->type != kPointerValue) return nullptr;
    Handle h;
    std::memcpy(&h, v->payload, sizeof h);
    // A block shorter than a pointer record is treated like an empty pointer, which keeps the cast
    // below within the block.
    if (!h || TbxGetHandleSize(h) < kPointerRecordSize) return nullptr;
    return reinterpret_cast<const PointerRecord*>(TbxDeref(h));
}

// Commands that take either a number or a pointer use this to tell which form they were given.
bool IsNumberParameter(CommandCall* call, int16_t n) {
    TypedValue* v = ValueParameter(call, n);
    return v && (v->type == kRealValue || v->type == kLongValue || v->type == kEightByteValue);
}

// Field 0 makes a pointer to the table itself. The handle is allocated before the old result is
// disposed of, so a failed allocation leaves the previous result intact.
void SetPointerResult(CommandCall* call, int16_t table, int16_t field) {
    TypedValue* r = call->result;
    if (!r) return;
    // The cleared block leaves kind at 0, which the readers in these commands take for a table or
    // field pointer, as opposed to a variable pointer.
    Handle h = TbxNewHandleClear(kPointerRecordSize);
    if (!h) return;
    auto* record = reinterpret_cast<PointerRecord*>(TbxDeref(h));
    record->field.field = field;
    record->field.table = table;
    DisposeValue(r);
    r->type = kPointerValue;
    r->kind = 0;
    std::memcpy(r->payload, &h, sizeof h);
}

// A table given as a number or a pointer (table or field): 53 for a number
// outside the tables, 17 for a pointer whose table is; 0 also for a variable
// pointer or an empty pointer value, which leave everything as it was.
int16_t DesignatedTable(CommandCall* call, bool* byPointer) {
    *byPointer = false;
    if (IsNumberParameter(call, 1)) {
        int32_t t = GetLongParameter(call, 1);
        // The range is checked on the 32-bit number, before it is narrowed. 65537 cut to 16 bits
        // would otherwise pass for table 1.
        if (t < 1 || t > GetTableCount()) {
            RaiseCommandError(53, call);
            return 0;
        }
        return int16_t(t);
    }
    const PointerRecord* record = PointerParameter(call, 1);
    // byPointer becomes true only after this test, so a variable pointer or an empty one answers 0
    // with byPointer still false and no error raised.
    if (!record || record->kind != 0) return 0;
    *byPointer = true;
    int16_t t = record->field.table;
    if (t < 1 || t > GetTableCount()) {
        RaiseCommandError(17, call);
        return 0;
    }
    return t;
}

// A field given as two numbers, or a field pointer: the definition (null
// when nothing is designated) and the field; the first output parameter.
Handle DesignatedField(CommandCall* call, int16_t* field, int16_t* firstOutput) {
    *field = 0;
    // Two numbers take up parameters 1 and 2, so the outputs start at 3; a pointer takes up only
    // parameter 1, so they start at 2. Nothing is raised for a bad designation: the null
    // definition makes the callers return with their outputs unchanged.
    if (IsNumberParameter(call, 1)) {
        *firstOutput = 3;
        int32_t t = GetLongParameter(call, 1), f = GetLongParameter(call, 2);
        Handle definition = t >= 1 && t <= GetTableCount() ? GetTableDefinition(int16_t(t)) : 0;
        if (!definition || f < 1 || f > FieldCountOf(definition)) return 0;
        *field = int16_t(f);
        return definition;
    }
    *firstOutput = 2;
    const PointerRecord* record = PointerParameter(call, 1);
    if (!record || record->kind != 0) return 0;
    Handle definition = GetTableDefinition(record->field.table);
    // A pointer to a whole table has field 0 and is turned away here, because it designates no
    // field.
    if (!definition || record->field.field < 1 || record->field.field > FieldCountOf(definition)) return 0;
    *field = record->field.field;
    return definition;
}

// The word is copied out byte by byte because a descriptor is addressed by byte offsets, which
// need not suit a direct 16-bit read.
int16_t DescriptorWord(Handle definition, int16_t field, int offset) {
    int16_t v;
    std::memcpy(&v, FieldDescriptorOf(definition, field) + offset, 2);
    return v;
}

// The byte a field descriptor keeps its choice list number at (-1: none).
constexpr int kFieldChoiceList = 46;
// A byte offset into the field descriptor, where a 16-bit word is read. GetFieldRelationProperties
// hands that word out as its third number.
constexpr int kFieldValue62 = 62;

// --- Sequence numbers ---

// The change count of the current record for which a context took its
// sequence number, so that another current record takes a new one.
std::unordered_map<const TableContext*, int32_t> gSequenceTakenFor;

// extra is the starting value of the test, so true there gives true whatever the phase is. A
// result is written in both cases.
void SetPhaseResult(CommandCall* call, std::initializer_list<int16_t> phases, bool extra = false) {
    int16_t phase = MethodPhaseCode(call->methodContext);
    bool in = extra;
    for (int16_t p : phases) in = in || p == phase;
    SetBooleanResult(call, in);
}

// The trigger stack's entries: record (32 bits), table and event (16 bits).
constexpr int32_t kTriggerEntrySize = 8;

} // namespace

// --- Position and record state ---

void IsAfterLastRecord(CommandCall* call) {
    int16_t table;
    // kBeforeFirstRecord is 17000000, which is above an ordinary count, so without the second test
    // a position before the first record would also count as after the last. An empty selection at
    // position 0 answers true both here and in IsBeforeFirstRecord.
    if (TableContext* c = StateTable(call, &table))
        SetBooleanResult(call, c->position >= c->count && c->position != kBeforeFirstRecord);
}

void IsBeforeFirstRecord(CommandCall* call) {
    int16_t table;
    if (TableContext* c = StateTable(call, &table))
        SetBooleanResult(call, c->position == kBeforeFirstRecord || c->count == 0);
}

void CountSelectedRecords(CommandCall* call) {
    int16_t table;
    if (TableContext* c = StateTable(call, &table)) SetLongResult(call, c->count);
}

void CountTableRecords(CommandCall* call) {
    int16_t table;
    // Records created in the open transaction are not among the stored ones and are added: 100
    // stored and 3 created give 103.
    if (TableContext* c = StateTable(call, &table))
        SetLongResult(call, CountRecordsInTable(table) + (InTransaction() ? c->transactionRecordCount : 0));
}

void IsCurrentRecordLocked(CommandCall* call) {
    int16_t table;
    // readOnly counts only while a record is loaded, so no current record answers false and not a
    // leftover flag.
    if (TableContext* c = StateTable(call, &table)) SetBooleanResult(call, c->loaded && c->readOnly);
}

void IsCurrentRecordChanged(CommandCall* call) {
    int16_t table;
    if (TableContext* c = StateTable(call, &table)) SetBooleanResult(call, c->modified);
}

void IsTableReadOnly(CommandCall* call) {
    int16_t table;
    if (TableContext* c = StateTable(call, &table)) SetBooleanResult(call, c->tableReadOnly);
}

void GetCurrentRecordNumber(CommandCall* call) {
    int16_t table;
    if (TableContext* c = StateTable(call, &table)) SetLongResult(call, c->loaded ? c->recordNumber : -1);
}

void IsNewRecord(CommandCall* call) {
    int16_t table;
    // -3 is the number EnterNewRecord loads a new record under.
    if (TableContext* c = StateTable(call, &table)) SetBooleanResult(call, c->loaded && c->recordNumber == -3);
}

void HasCurrentRecord(CommandCall* call) {
    int16_t table;
    // A new record, number -3, counts as a current record; only -1 or nothing loaded does not.
    if (TableContext* c = StateTable(call, &table)) SetBooleanResult(call, c->loaded && c->recordNumber != -1);
}

void GetSelectionPosition(CommandCall* call) {
    int16_t table;
    TableContext* c = StateTable(call, &table);
    if (!c) return;
    // Positions are kept from 0 and reported from 1. With 5 records, position 0 gives 1 and
    // position 4 gives 5; past the end gives 6. Before the first record, or with an empty
    // selection, the answer is 0.
    int32_t position = c->position;
    if (position == kBeforeFirstRecord || c->count == 0) SetLongResult(call, 0);
    else if (position >= c->count) SetLongResult(call, c->count + 1);
    else SetLongResult(call, position + 1);
}

// This either previews the next number or takes it. With the counter at 41, a preview answers 42
// and leaves 41. Taking it stores 41 in the context, moves the counter to 42 and also answers 42.
// Further calls for the same current record repeat 42 without moving the counter.
void GetSequenceNumber(CommandCall* call) {
    int16_t table;
    TableContext* c = StateTable(call, &table);
    TableDirectoryEntry* entry = c ? TableDirectoryEntryOf(table) : nullptr;
    if (!entry) return;
    ProcessRecord* p = CurrentProcessRecord();
    auto taken = gSequenceTakenFor.find(c);
    // counterTaken alone is not enough, because it can still be set from an earlier record. The
    // change count noted when the number was taken must equal the present one.
    bool takenHere = c->counterTaken && taken != gSequenceTakenFor.end() && taken->second == c->currentRecordChangeCount;
    // While a record is being entered the number is only shown, so an entry that is given up uses
    // none. Inside a trigger it is really taken, even during entry.
    if (!takenHere && IsTableBeingEntered(table) && !(p && p->triggerDepth > 0)) {
        SetLongResult(call, entry->counter + 1);
        return;
    }
    if (!takenHere) {
        c->counterValue = entry->counter;
        c->counterTaken = 1;
        // The change count is noted together with counterTaken. Without it the next call would
        // find no match and take a second number for the same record.
        gSequenceTakenFor[c] = c->currentRecordChangeCount;
        ++entry->counter;
        // The raised counter lives in the table's directory entry, so the entry and the table
        // information are both marked as changed.
        entry->changed = 1;
        MarkTableInfoChanged(table);
    }
    SetLongResult(call, c->counterValue + 1);
}

// --- Tables and fields of the structure ---

void CountTables(CommandCall* call) { SetLongResult(call, GetTableCount()); }

// The conversion goes both ways: a number becomes a pointer to the table, and a pointer becomes a
// number. A pointer to a field gives the number of the field's table.
void ConvertTableReference(CommandCall* call) {
    bool byPointer;
    int16_t table = DesignatedTable(call, &byPointer);
    if (!table) return;
    if (byPointer) SetLongResult(call, table);
    else SetPointerResult(call, table, 0);
}

void CountTableFields(CommandCall* call) {
    bool byPointer;
    // DesignatedTable has already raised any error that applies, so 0 here only means leaving the
    // result alone.
    if (int16_t table = DesignatedTable(call, &byPointer)) SetLongResult(call, TableFieldCount(table));
}

void GetTableName(CommandCall* call) {
    bool byPointer;
    int16_t table = DesignatedTable(call, &byPointer);
    if (!table) return;
    uint8_t name[256];
    GetTableName(table, name);
    SetStringResult(call, name);
}

void ConvertFieldReference(CommandCall* call) {
    if (IsNumberParameter(call, 1)) {
        int32_t t = GetLongParameter(call, 1), f = GetLongParameter(call, 2);
        // Both numbers are checked at 32 bits before they are narrowed. The table test comes first
        // because the field limit is looked up with that table number.
        if (t < 1 || t > GetTableCount() || f < 1 || f > TableFieldCount(int16_t(t))) {
            RaiseCommandError(53, call);
            return;
        }
        SetPointerResult(call, int16_t(t), int16_t(f));
        return;
    }
    const PointerRecord* record = PointerParameter(call, 1);
    // A pointer to a whole table answers 0, its field number. A variable pointer leaves the result
    // as it was.
    if (record && record->kind == 0) SetLongResult(call, record->field.field);
}

void GetFieldName(CommandCall* call) {
    uint8_t name[256] = {0};
    if (IsNumberParameter(call, 1)) {
        int32_t t = GetLongParameter(call, 1), f = GetLongParameter(call, 2);
        if (t < 1 || t > GetTableCount() || f < 1 || f > TableFieldCount(int16_t(t))) {
            RaiseCommandError(53, call);
            return;
        }
        // The descriptor keeps the name as a length byte followed by up to 31 characters, 32 bytes
        // in all.
        std::memcpy(name, FieldDescriptorOf(GetTableDefinition(int16_t(t)), int16_t(f)) + kFieldName, 32);
    } else {
        const PointerRecord* record = PointerParameter(call, 1);
        // Something that is no table or field pointer leaves the result untouched, while a field
        // pointer that no longer matches a field falls through to an empty name.
        if (!record || record->kind != 0) return;
        Handle definition = GetTableDefinition(record->field.table);
        int16_t f = record->field.field;
        // A pointer from before a structure change may name nothing now.
        if (definition && f >= 1 && f <= FieldCountOf(definition))
            std::memcpy(name, FieldDescriptorOf(definition, f) + kFieldName, 32);
    }
    // Only 32 bytes were copied, so a larger length byte would take in characters that are not
    // part of the name.
    if (name[0] > 31) name[0] = 31;
    SetStringResult(call, name);
}

void GetFieldProperties(CommandCall* call) {
    int16_t field, n;
    Handle definition = DesignatedField(call, &field, &n);
    // At least one output must have been passed, or there is nothing to store.
    if (!definition || call->parameterCount < n) return;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    uint8_t type = d[kFieldType];
    uint16_t flags = FieldFlagsOf(definition, field);
    bool subtable = type == kFieldSubtableType;
    // An alpha field keeps its width in this word. The other types report a length of 0.
    int16_t length = type == kFieldAlpha ? DescriptorWord(definition, field, kFieldCreationValue) : 0;
    // A subtable field has its visibility in a byte of its own and not in the flag bits. For the
    // same reason its indexed and unique answers below are false without consulting the flags.
    uint8_t invisible = subtable ? d[kFieldInvisibleSubtable] : (flags & kFieldInvisible) != 0;
    if (n <= call->parameterCount) SetLongVariableParameter(call, n, type);
    if (n + 1 <= call->parameterCount) SetLongVariableParameter(call, n + 1, length);
    if (n + 2 <= call->parameterCount) SetBooleanVariableParameter(call, n + 2, !subtable && (flags & kFieldIndexed));
    if (n + 3 <= call->parameterCount) SetBooleanVariableParameter(call, n + 3, !subtable && (flags & kFieldUnique));
    if (n + 4 <= call->parameterCount) SetBooleanVariableParameter(call, n + 4, invisible != 0);
}

void GetFieldRelationProperties(CommandCall* call) {
    int16_t field, n;
    Handle definition = DesignatedField(call, &field, &n);
    if (!definition) return;
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    // Fields of these types take no part in relations, so they report zeros and false instead of
    // whatever their descriptor words hold.
    bool none = type == kFieldPicture || type == kFieldSubtableType || type == kFieldBlob;
    uint16_t flags = none ? 0 : FieldFlagsOf(definition, field);
    int32_t numbers[3] = {none ? 0 : DescriptorWord(definition, field, kFieldRelatedTable),
                          none ? 0 : DescriptorWord(definition, field, kFieldRelatedField),
                          none ? 0 : DescriptorWord(definition, field, kFieldValue62)};
    // The loop stops at the last parameter passed. With outputs starting at 3 and 4 parameters,
    // only the first two numbers are stored.
    for (int i = 0; i < 3 && n + i <= call->parameterCount; ++i) SetLongVariableParameter(call, int16_t(n + i), numbers[i]);
    if (n + 3 <= call->parameterCount) SetBooleanVariableParameter(call, n + 3, (flags & kFieldAutomaticRelation) != 0);
    if (n + 4 <= call->parameterCount) SetBooleanVariableParameter(call, n + 4, (flags & kFieldAutomaticMany) != 0);
}

void GetFieldEntryProperties(CommandCall* call) {
    int16_t field, n;
    Handle definition = DesignatedField(call, &field, &n);
    if (!definition) return;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    uint8_t type = d[kFieldType];
    uint16_t flags = FieldFlagsOf(definition, field);
    uint8_t name[256] = {0};
    // The byte is read as signed, so 0xFF becomes -1, meaning no list, instead of list 255.
    int16_t list = int8_t(d[kFieldChoiceList]);
    if ((flags & 0x1000) && list > 0 && type != kFieldSubtableType && type != kFieldPicture) {
        uint8_t notFound = 0;
        // A list that cannot be found gives an empty name, even if the lookup had begun to fill
        // the buffer.
        if (!GetChoiceListResource(name, &list, &notFound)) name[0] = 0;
    }
    if (n <= call->parameterCount) SetStringVariableParameter(call, n, name);
    // For a subtable field only the list name is stored, as an empty string. The variables passed
    // for the other outputs keep their values.
    if (type == kFieldSubtableType) return;
    if (n + 1 <= call->parameterCount) SetBooleanVariableParameter(call, n + 1, (flags & 0x2000) != 0);
    // This bit and the next one are stored the other way round: a set bit gives false, a clear one
    // true.
    if (n + 2 <= call->parameterCount) SetBooleanVariableParameter(call, n + 2, (flags & 0x0400) == 0);
    if (n + 3 <= call->parameterCount) SetBooleanVariableParameter(call, n + 3, (flags & 0x0800) == 0);
}

void GetTableProperties(CommandCall* call) {
    int16_t table = 0;
    if (IsNumberParameter(call, 1)) {
        int32_t t = GetLongParameter(call, 1);
        // Unlike DesignatedTable, a number outside the tables raises nothing here; the command
        // ends with its output variables unchanged.
        table = t >= 1 && t <= GetTableCount() ? int16_t(t) : 0;
    } else if (const PointerRecord* record = PointerParameter(call, 1)) {
        table = record->kind == 0 && record->field.table >= 1 && record->field.table <= GetTableCount()
                    ? record->field.table
                    : 0;
    }
    Handle definition = table ? GetTableDefinition(table) : 0;
    if (!definition) return;
    if (call->parameterCount >= 2) SetBooleanVariableParameter(call, 2, IsTableInvisible(table));
    // Bytes 24 to 27 of the definition go to parameters 3 to 6. The handle is dereferenced again
    // in each round, so no pointer into its block is held while a variable is being stored.
    for (int16_t k = 0; k < 4 && 3 + k <= call->parameterCount; ++k)
        SetBooleanVariableParameter(call, int16_t(3 + k), TbxDeref(definition)[24 + k] != 0);
}

// --- Per-process options ---

void SetDefaultTable(CommandCall* call) {
    // Only a table named in parameter 1 is accepted. The present default does not stand in for it,
    // and without a table nothing changes.
    int16_t table = TableReferenceParameter(call, 1);
    if (!table) return;
    if (ExecutionFrame* frame = call->methodContext) {
        // Number and definition are set together because DefaultTableOf ignores a number without a
        // definition. The subtable level count goes back to 0 since the new default is a table and
        // not a subtable.
        frame->table = table;
        frame->tableDefinition = GetTableDefinition(table);
        frame->subtableLevelCount = 0;
    }
    if (ProcessRecord* p = CurrentProcessRecord()) p->currentTable = table;
    // This comes last so that the cursor is refreshed for the table just chosen.
    FinishTableCommand(call);
}

void GetDefaultTablePointer(CommandCall* call) {
    int16_t table = DefaultTableOf(call);
    if (table) {
        SetPointerResult(call, table, 0);
        return;
    }
    // No default table: the nil variable pointer.
    TypedValue* r = call->result;
    // A missing result slot and a failed allocation both end in a null handle, and the old result
    // is then kept.
    Handle h = r ? TbxNewHandleClear(kPointerRecordSize) : 0;
    if (!h) return;
    auto* record = reinterpret_cast<PointerRecord*>(TbxDeref(h));
    // Kind 1 marks a variable pointer, so handing this result back to the table and field
    // functions designates nothing and raises no error.
    record->kind = 1;
    record->scope = 1;
    record->variable.element = -1;
    DisposeValue(r);
    r->type = kPointerValue;
    r->kind = 0;
    std::memcpy(r->payload, &h, sizeof h);
}

void SetAutomaticRelations(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    p->relationFlags[0] = GetBooleanParameter(call, 1);
    uint8_t many;
    // The second setting changes only when its parameter was passed; the first is set on each
    // call.
    if (GetOptionalBooleanParameter(call, 2, &many)) p->relationFlags[1] = many;
}

void IsInTransaction(CommandCall* call) { SetBooleanResult(call, InTransaction()); }

void ReleaseTableLocks(CommandCall* call) {
    int16_t process = GetCurrentProcessNumber();
    // The star is tested first because CommandTable would take it for no table at all and release
    // only the locks of the default table.
    if (IsStarParameter(call, 1)) {
        ReleaseProcessLocks(0, process);
        return;
    }
    if (int16_t table = CommandTable(call, nullptr)) ReleaseProcessLocks(table, process);
}

void SetDatabaseParameter(CommandCall* call) {
    int16_t first;
    int16_t table = TableReferenceParameter(call, 1);
    first = table ? 2 : 1;
    // There may be no table at all, and this is no error here: 0 is passed on, since a parameter
    // need not belong to a table. Only an unknown selector raises 48.
    if (!table) table = DefaultTableOf(call);
    uint8_t unknown = 0;
    DatabaseParameterCommand(table, GetLongParameter(call, first), 1, GetLongParameter(call, int16_t(first + 1)), &unknown);
    if (unknown) RaiseCommandError(48, call);
}

void GetDatabaseParameter(CommandCall* call) {
    int16_t table = TableReferenceParameter(call, 1);
    int16_t first = table ? 2 : 1;
    if (!table) table = DefaultTableOf(call);
    uint8_t unknown = 0;
    // The 0 after the selector asks for the value without setting it, where SetDatabaseParameter
    // passes 1 and the new value.
    int32_t value = DatabaseParameterCommand(table, GetLongParameter(call, first), 0, 0, &unknown);
    if (unknown) RaiseCommandError(48, call);
    else SetLongResult(call, value);
}

// --- Triggers ---

void GetTriggerEvent(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetLongResult(call, p ? p->currentTriggerEvent : 0);
}

void GetTriggerLevel(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    SetLongResult(call, p ? p->triggerDepth : 0);
}

void GetTriggerProperties(CommandCall* call) {
    ProcessRecord* p = CurrentProcessRecord();
    int32_t level = GetLongParameter(call, 1);
    // Levels count from 1 up to the current trigger depth. Any other level leaves the output
    // variables unchanged.
    if (!p || level < 1 || level > p->triggerDepth || !p->triggerStack) return;
    // The handle must really hold the entry asked for: level 3 needs at least 24 bytes.
    if (TbxGetHandleSize(p->triggerStack) < kTriggerEntrySize * level) return;
    // Level 2, for example, is read from bytes 8 to 15.
    const uint8_t* entry = TbxDeref(p->triggerStack) + kTriggerEntrySize * (level - 1);
    int32_t record;
    int16_t table, event;
    // All three values are copied out before the first variable is stored, because entry points
    // into the stack's block and storing a variable may allocate memory and move it.
    std::memcpy(&record, entry, 4);
    std::memcpy(&table, entry + 4, 2);
    std::memcpy(&event, entry + 6, 2);
    if (call->parameterCount >= 2) SetLongVariableParameter(call, 2, event);
    if (call->parameterCount >= 3) SetLongVariableParameter(call, 3, table);
    if (call->parameterCount >= 4) SetLongVariableParameter(call, 4, record);
}

// --- The execution phase ---

void InPhaseGroupA(CommandCall* call) {
    // Phase 23 belongs to this group only while the process flag is set, so it is passed as the
    // extra condition and left out of the list.
    bool phase23 = MethodPhaseCode(call->methodContext) == 23 && ProcessPhase23Flag();
    SetPhaseResult(call, {1, 8, 9}, phase23);
}
// Phase 23 counts here without a condition. Phases 8 and 9 are in both groups, so the two
// functions can answer true at the same time.
void InPhaseGroupB(CommandCall* call) { SetPhaseResult(call, {2, 4, 8, 9, 13, 14, 15, 18, 19, 20, 22, 23, 25, 26}); }
void InPhase3(CommandCall* call) { SetPhaseResult(call, {3}); }
void InPhase5(CommandCall* call) { SetPhaseResult(call, {5}); }
void InPhase6(CommandCall* call) { SetPhaseResult(call, {6}); }
void InPhase7(CommandCall* call) { SetPhaseResult(call, {7}); }
void InPhase10(CommandCall* call) { SetPhaseResult(call, {10}); }
void InPhase11(CommandCall* call) { SetPhaseResult(call, {11}); }
void InPhase12(CommandCall* call) { SetPhaseResult(call, {12}); }

// --- Fields of the current record ---

void IsFieldModified(CommandCall* call) {
    Handle definition, record;
    int16_t field;
    ResolveFieldTokenInContext(call, FieldTokenParameter(call, 1), &definition, &record, &field);
    bool modified = false;
    // A token that resolves to no field, or a table without a current record, answers false.
    if (field > 0 && record) {
        const auto* buffer = reinterpret_cast<const RecordBuffer*>(TbxDeref(record));
        // There is one bit per field, indexed by the field number itself: field 10 is bit 2 of
        // byte 1. As fields start at 1, bit 0 of byte 0 stands for no field.
        modified = (buffer->modifiedFields[field >> 3] >> (field & 7)) & 1;
    }
    SetBooleanResult(call, modified);
}

// The value the field had when its record was loaded, typed by the field:
// alpha as a string of the field's width, integer as a long, text,
// picture, BLOB and subtable fields undefined.
void GetFieldOldValue(CommandCall* call) {
    Handle definition, record;
    int16_t field;
    ResolveFieldTokenInContext(call, FieldTokenParameter(call, 1), &definition, &record, &field);
    TypedValue value{};
    // A real zero is the answer when the token names no field of the definition, since the switch
    // below is then skipped.
    value.type = kRealValue;
    if (field > 0 && definition && field <= FieldCountOf(definition)) {
        uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
        TypedValue loaded{};
        // Undefined means that nothing was loaded. Each case below checks the loaded type before
        // reading the payload, so a missing record gives an empty or zero value of the field's
        // type.
        loaded.type = kUndefinedValue;
        if (record) GetOldFieldValue(definition, record, field, &loaded);
        switch (type) {
        case kFieldAlpha: {
            uint8_t text[256] = {0};
            if (loaded.type == kAlphaValue) std::memcpy(text, loaded.payload, size_t(loaded.payload[0]) + 1);
            int16_t width = std::clamp<int16_t>(DescriptorWord(definition, field, kFieldCreationValue), 0, 255);
            // The text is cut to the field's present width: 25 characters in a field of width 20
            // give 20. The clamp above keeps the width within what a length byte can hold.
            if (text[0] > width) text[0] = uint8_t(width);
            value.type = kStringValue;
            std::memcpy(value.payload, &width, 2);
            std::memcpy(reinterpret_cast<uint8_t*>(&value) + kValueStringText, text, size_t(text[0]) + 1);
            break;
        }
        case kFieldBoolean:
            value.type = kBooleanValue;
            // Only a stored byte of exactly 1 is true; any other byte gives false.
            value.payload[0] = loaded.type == kBooleanValue && loaded.payload[0] == 1;
            break;
        case kFieldInteger: {
            int16_t small = 0;
            if (loaded.type == kIntegerValue) std::memcpy(&small, loaded.payload, 2);
            // Widening from a signed 16-bit value keeps the sign, so -5 stays -5 as a long.
            int32_t wide = small;
            value.type = kLongValue;
            std::memcpy(value.payload, &wide, 4);
            break;
        }
        // For these types the field's type code also serves as the value's type code, so the
        // loaded value can be passed on as it is.
        case kFieldReal:
        case kFieldDate:
        case kFieldLong:
        case kFieldTime:
        case kFieldEightByte:
            // A record that is not there gives the type's zero.
            if (loaded.type == kUndefinedValue) value.type = type;
            else value = loaded;
            // value has taken over whatever loaded held. Marking loaded undefined keeps the
            // disposal after the switch from freeing something the result now uses.
            loaded.type = kUndefinedValue;
            break;
        // The loaded content of these types is not handed on, so the disposal after the switch
        // releases it.
        default: value.type = kUndefinedValue; break;
        }
        DisposeValue(&loaded);
    }
    // When the call has no result of its own, the answer goes into the shared result slot.
    TypedValue* result = call->result ? call->result : CommandResultSlot;
    if (!result) return;
    // The previous result is released before it is overwritten, because the assignment copies only
    // the value itself and would lose what the old one held.
    DisposeValue(result);
    *result = value;
}

// --- Users and groups ---

void IsUserInGroup(CommandCall* call) {
    // The first slot carries the group number itself; only the boolean byte
    // of the caller's result is written.
    int16_t group = 0;
    // Without a parameter the check is made for group 0.
    if (call->parameters && call->parameterCount >= 1)
        group = int16_t(reinterpret_cast<intptr_t>(call->parameters[0]));
    TypedValue* result = call->result ? call->result : CommandResultSlot;
    if (result) result->payload[0] = IsCurrentUserInGroup(group) ? 1 : 0;
}
