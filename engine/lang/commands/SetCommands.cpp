// The set and named-selection commands: sets made from the selection,
// the current record added to or removed from a set, sets combined, copied,
// counted, tested and used as the selection again, and selections kept and
// brought back under names. The sets and named selections themselves, and
// their errors, belong to the database layer.
#include "engine/lang/commands/CommandTable.h"
#include "engine/lang/commands/TableCommandSupport.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Selections.h"
#include "engine/db/TableContext.h"
#include "engine/lang/Errors.h"
#include "engine/lang/Processes.h"
#include "engine/util/UtilState.h"

#include <cstring>

namespace {

// Applied to each name read here, so a name of 100 characters and its first 80 characters mean the
// same set.
constexpr uint8_t kMaximumSetName = 80;
// A length byte of 7 and the seven characters. Its size is 9, as the literal's closing zero is
// copied along.
const uint8_t kUserSet[] = "\x07UserSet";

// A set or selection name parameter, cut to 80 characters.
void NameParameter(CommandCall* call, int16_t n, uint8_t* name) {
    // The buffer has to hold a full 256-byte Pascal string, since the cut comes after the read.
    // Cutting changes just the length byte; the characters behind it stay in the buffer.
    GetStringParameter(call, n, name);
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
}

// The optional name of parameter n, "UserSet" when it is not given.
void OptionalSetName(CommandCall* call, int16_t n, uint8_t* name) {
    if (!GetOptionalStringParameter(call, n, name)) std::memcpy(name, kUserSet, sizeof kUserSet);
    if (name[0] > kMaximumSetName) name[0] = kMaximumSetName;
}

// The database layer's set errors above 0 become language errors.
void RaiseSetError(CommandCall* call, OSErr err) {
    // Zero and negative codes are dropped without a message: 39 is raised, -1 is not.
    if (err > 0) RaiseCommandError(err, call);
}

// Reads the table (rule of the table commands) and the name after it.
int16_t TableAndName(CommandCall* call, uint8_t* name, int16_t missingError = 5) {
    // The name is parameter 2 after a table reference, else parameter 1. When the answer is 0 the
    // error has already been raised and the name is not filled in, so callers must test the table
    // before using the name.
    int16_t first;
    int16_t table = CommandTable(call, &first, missingError);
    if (table) NameParameter(call, first, name);
    return table;
}

// Operation 1 intersects, 2 unites and 3 subtracts. The order of the first two names matters for
// 3.
void Combine(CommandCall* call, int16_t operation) {
    uint8_t a[256], b[256], target[256];
    NameParameter(call, 1, a);
    NameParameter(call, 2, b);
    NameParameter(call, 3, target);
    gUtil.LastToolboxError = noErr;
    RaiseSetError(call, CombineNamedSets(operation, a, b, target));
}

} // namespace

// The position within the selection goes along with the set; UseSetAsSelection gets a position
// back when it uses a set.
void MakeSetFromSelection(CommandCall* call) {
    uint8_t name[256];
    int16_t table = TableAndName(call, name);
    TableContext* context = table ? GetTableContext(table) : nullptr;
    if (!context) return;
    RaiseSetError(call, CreateSetFromSelection(name, table, context->position));
    FinishTableCommand(call);
}

// The last argument chooses the direction: 1 adds the table's current record, 0 removes it.
void AddRecordToSet(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, AddCurrentRecordToSet(name, table, 1));
}

void RemoveRecordFromSet(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, AddCurrentRecordToSet(name, table, 0));
}

void MakeEmptySet(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name)) RaiseSetError(call, CreateEmptySet(name, table));
}

// Without a name, the set deleted is UserSet.
void DiscardSet(CommandCall* call) {
    uint8_t name[256];
    OptionalSetName(call, 1, name);
    DeleteNamedSet(name);
}

// Makes the set the selection of its own table, which UseNamedSet answers through its second
// argument, then loads the record at the position it returns.
void UseSetAsSelection(CommandCall* call) {
    uint8_t name[256];
    OptionalSetName(call, 1, name);
    gUtil.LastToolboxError = noErr;
    int16_t table = 0;
    int32_t position = UseNamedSet(name, &table);
    // A table still 0 means that no set was used. The reason is then in LastToolboxError, which
    // was cleared before the call so that an older error cannot be raised here.
    if (!table) {
        RaiseSetError(call, gUtil.LastToolboxError);
        return;
    }
    UpdateTableBitmaps(table);
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = position;
    // A position outside the selection gives record -1: with 5 records, positions 0 to 4 are valid
    // and 5 is not.
    int32_t record = position >= 0 && position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    GotoRecordInTable(record, table, 0);
    FinishTableCommand(call);
}

void IntersectSets(CommandCall* call) { Combine(call, 1); }
void UniteSets(CommandCall* call) { Combine(call, 2); }
void SubtractSets(CommandCall* call) { Combine(call, 3); }

// Both names are read before the copy, each cut to 80 characters, and the error comes from the
// return value.
void CopySet(CommandCall* call) {
    uint8_t source[256], destination[256];
    NameParameter(call, 1, source);
    NameParameter(call, 2, destination);
    gUtil.LastToolboxError = noErr;
    RaiseSetError(call, CopyNamedSet(source, destination));
}

void CountSetRecords(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    gUtil.LastToolboxError = noErr;
    // The set is looked up first, so a missing one raises error 39 and no count is set as the
    // result.
    if (!FindNamedSet(name)) {
        RaiseSetError(call, 39);
        return;
    }
    SetLongResult(call, CountRecordsInSet(name));
}

// Tests the current record of the set's own table, so the command takes no table parameter.
void TestRecordInSet(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    gUtil.LastToolboxError = noErr;
    Handle set = FindNamedSet(name);
    int32_t record = -1;
    if (set) {
        TableContext* context = GetTableContext(NamedSetTable(set));
        // The number stays -1 without a context, a loaded record or a record number of 0 or more,
        // and the answer is then false without asking the set.
        if (context && context->loaded && context->recordNumber >= 0) record = context->recordNumber;
    }
    bool in = record >= 0 && IsRecordInSet(name, record);
    // A missing set is put in the same place where the membership test may leave an error, so that
    // one check below raises both. The error is cleared once raised.
    if (!set) gUtil.LastToolboxError = 39;
    if (gUtil.LastToolboxError > 0) {
        RaiseCommandError(gUtil.LastToolboxError, call);
        gUtil.LastToolboxError = noErr;
    }
    // Set after an error as well, so the caller still gets a Boolean.
    SetBooleanResult(call, in);
}

// A missing table raises error 1 here and in CopySelectionToName, not the 5 of the set commands.
// Moving ends with the closing step of the table commands; copying does not.
void MoveSelectionToName(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name, 1)) {
        CreateNamedSelection(name, table);
        FinishTableCommand(call);
    }
}

void CopySelectionToName(CommandCall* call) {
    uint8_t name[256];
    if (int16_t table = TableAndName(call, name, 1)) CopyNamedSelection(name, table);
}

void ActivateNamedSelection(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    UseNamedSelection(name);
    FinishTableCommand(call);
}

void DiscardNamedSelection(CommandCall* call) {
    uint8_t name[256];
    NameParameter(call, 1, name);
    DeleteNamedSelection(name);
    // Failure is read from LastError, not from a return value, and reported with message 117.
    if (LastError != 0) ReportError(117, LastError);
}
