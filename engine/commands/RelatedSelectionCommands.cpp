// Commands that each hand one request to the database engine or the window
// layer: a selection made from the related records of another table's
// selection, the first records of a table in an index's order, the distinct
// values of a field, a BLOB's size read and changed, single bytes of a
// field's data read and written, and a window's title.
#include "engine/commands/CommandTable.h"
#include "engine/services/Progress.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/WindowCommands.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr uint8_t kDescendingOperator = 4;

int16_t DescriptorWord(Handle definition, int16_t field, int offset) {
    int16_t v;
    std::memcpy(&v, FieldDescriptorOf(definition, field) + offset, 2);
    return v;
}

// A table's new selection: position 0 and its first record current; an
// empty selection releases the current record when release is set.
void GoToFirstSelected(int16_t table, bool release) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    context->position = 0;
    if (context->count > 0) GotoRecordInTable(GetSelectedRecordNumber(0, table), table, 0);
    else if (release) UnloadCurrentRecord(table);
}

// The field of item 1 with its table (0: the method's); false when the
// item is no field reference. A subtable path raises 62.
bool PlainFieldParameter(CommandCall* call, int16_t* table, int16_t* field, bool* refused) {
    int16_t levels = 0;
    *refused = false;
    if (!FieldReferenceParameter(call, 1, table, field, &levels, nullptr)) return false;
    if (*table == 0) *table = DefaultTableOf(call);
    if (levels > 0) {
        RaiseCommandError(62, call);
        *refused = true;
    }
    return *table >= 1 && *table <= GetTableCount() && *field >= 1 && *field <= TableFieldCount(*table);
}

// The data handle of a field's value (text, picture or BLOB) and its size.
Handle DataOf(TypedValue* value, int32_t* size) {
    Handle data = 0;
    if (value->type == kTextValue) std::memcpy(&data, value->payload + kValueTextHandle - 2, 4);
    else if (value->type == kPictureValue || value->type == kBlobValue)
        std::memcpy(&data, value->payload + kValueBlockHandle - 2, 4);
    *size = data ? TbxGetHandleSize(data) : 0;
    return data;
}

// Whether the field token of item 1 names a field of a record.
bool FieldOfRecord(CommandCall* call, const uint8_t* token) {
    Handle definition, record;
    int16_t field;
    ResolveFieldTokenInContext(call, token, &definition, &record, &field);
    return definition && field > 0;
}

// The index searches behind a related selection leave their finds in the
// process's found-records bitmap; the selection is made, so it goes.
void ReleaseFoundRecords() {
    ProcessRecord* context = IndexContext();
    if (context && context->foundRecords) {
        TbxDisposeHandle(context->foundRecords);
        context->foundRecords = 0;
    }
}

TypedValue* Operand(CommandCall* call, int16_t n) {
    if (!call || !call->parameters || n < 1 || n > call->parameterCount) return nullptr;
    return static_cast<TypedValue*>(call->parameters[n - 1]);
}

} // namespace

void GetDistinctValues(CommandCall* call) {
    SetProcessOk(0);
    Handle definition, record;
    int16_t field;
    ResolveFieldTokenInContext(call, FieldTokenParameter(call, 1), &definition, &record, &field);
    if (!definition || field < 1) {
        SetOKVariable();
        return;
    }
    int16_t index = GetFieldIndexNumber(definition, field);
    int16_t table = TableNumberOf(definition);
    uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
    if (index < 1 && table < 1) {
        RaiseCommandError(19, call);
        return;
    }
    if (type == kFieldPicture || type == kFieldBlob) {
        RaiseCommandError(59, call);
        return;
    }
    VariableRef reference;
    if (!VariableParameterRef(call, 2, &reference)) return;
    TypedValue array{};
    LocateVariable(&reference, &array);
    uint8_t changed = 0;
    int16_t code = CollectDistinctValues(&array, table, index >= 1 ? index : int16_t(-field), type, 0, &changed);
    if (changed) StoreVariableRef(&reference, &array);
    else ClearVariableRefValue(&reference, &array);
    LastError = code;
    if (code == 0) SetProcessOk(1);
    else if (code == -1) LastError = 0;
    else if (code < 0) ReportError(62, code);
    else RaiseCommandError(code, call);
    SetOKVariable();
}

void SelectThroughRelation(CommandCall* call) {
    SetProcessOk(0);
    int16_t table = 0, field = 0;
    bool refused = false;
    bool found = PlainFieldParameter(call, &table, &field, &refused);
    if (refused || !found) return;
    Handle definition = GetTableDefinition(table);
    if (FieldDescriptorOf(definition, field)[kFieldType] == kFieldSubtableType ||
        DescriptorWord(definition, field, kFieldRelatedTable) < 1) {
        RaiseCommandError(63, call);
        return;
    }
    int16_t code = SelectRelatedRecords(table, field);
    ReleaseFoundRecords();
    if (code != 0) ReportError(83, code);
    SetProcessOk(InterruptedFlag ? 0 : 1);
    InterruptedFlag = 0;
    GoToFirstSelected(table, false);
    FinishTableCommand(call);
    SetOKVariable();
}

void SelectAlongRelations(CommandCall* call) {
    int16_t from = TableReferenceParameter(call, 1);
    int16_t to = TableReferenceParameter(call, 2);
    if (!from || !to) {
        RaiseCommandError(5, call);
        return;
    }
    SetProcessOk(SelectRelatedRecordsAlongPath(from, to) ? 1 : 0);
    ReleaseFoundRecords();
    GoToFirstSelected(to, true);
    FinishTableCommand(call);
    SetOKVariable();
}

void SelectFirstByIndex(CommandCall* call) {
    SetProcessOk(0);
    int16_t table = 0, field = 0;
    bool refused = false;
    bool found = PlainFieldParameter(call, &table, &field, &refused);
    if (refused || !found) return;
    int32_t count = GetLongParameter(call, 2);
    bool highest = call->parameterCount >= 3 && OperatorParameter(call, 3) == kDescendingOperator;
    // Without an index the selection stays as it is.
    SelectRecordsByIndexSearch(highest ? int16_t(-table) : table, field, count);
    GoToFirstSelected(table, true);
    SetProcessOk(1);
    FinishTableCommand(call);
    SetOKVariable();
}

void GetBlobSize(CommandCall* call) {
    TypedValue scratch{};
    Handle data = GetBlobParameter(call, 1, &scratch);
    SetLongResult(call, data ? TbxGetHandleSize(data) : 0);
}

void SetBlobSize(CommandCall* call) {
    SetProcessOk(0);
    TypedValue scratch{};
    Handle data = GetBlobParameter(call, 1, &scratch);
    int32_t size = GetLongParameter(call, 2);
    if (size < 0) size = 0;
    int32_t fill = 0;
    bool filled = GetOptionalLongParameter(call, 3, &fill);
    int32_t old = data ? TbxGetHandleSize(data) : 0;
    Handle resized = data;
    OSErr err = noErr;
    if (data) err = SetHandleSizeNoGrow(data, size);
    else if (!(resized = NewHandleNoGrow(size))) err = TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    if (err != noErr) {
        ReportError(105, err);
        SetOKVariable();
        return;
    }
    // New bytes are never left as memory happened to hold them: without a
    // fill byte they are zero.
    if (size > old) std::memset(TbxDeref(resized) + old, filled ? uint8_t(fill) : 0, size_t(size - old));
    if (data) SetBlobParameterData(call, 1, resized, &scratch);
    else SetBlobParameter(call, 1, resized);
    SetProcessOk(1);
    SetOKVariable();
}

void GetFieldDataByte(CommandCall* call) {
    TypedValue* token = Operand(call, 1);
    TypedValue* target = Operand(call, 2);
    TypedValue* offsetValue = Operand(call, 3);
    if (!target) return;
    const auto* field = reinterpret_cast<const uint8_t*>(token);
    if (!FieldOfRecord(call, field)) {
        interp::SetLongValue(target, 0);
        return;
    }
    int32_t offset = offsetValue ? interp::ValueToLong(offsetValue) : 0;
    TypedValue value{};
    GetFieldTokenValue(field, &value);
    int32_t size = 0;
    Handle data = DataOf(&value, &size);
    if (data && offset >= 0 && offset < size) interp::SetLongValue(target, TbxDeref(data)[offset]);
    DisposeValue(&value);
}

void SetFieldDataByte(CommandCall* call) {
    TypedValue* token = Operand(call, 1);
    TypedValue* byte = Operand(call, 2);
    TypedValue* offsetValue = Operand(call, 3);
    const auto* field = reinterpret_cast<const uint8_t*>(token);
    if (!byte || !FieldOfRecord(call, field)) return;
    int32_t offset = offsetValue ? interp::ValueToLong(offsetValue) : 0;
    TypedValue value{};
    GetFieldTokenValue(field, &value);
    int32_t size = 0;
    Handle data = DataOf(&value, &size);
    if (data && offset >= 0 && offset < size) TbxDeref(data)[offset] = uint8_t(interp::ValueToLong(byte));
    SetFieldTokenValue(field, &value);
    DisposeValue(&value);
}

void SetWindowTitle(CommandCall* call) {
    uint8_t title[256];
    GetStringParameter(call, 1, title);
    // Without a window: the current one, else the process's main window (a
    // list shown there takes the title).
    auto* window = static_cast<WindowPtr>(GetWindowParameter(call, 2));
    if (!window || !TbxIsWindow(window)) return;
    uint8_t present[256];
    TbxGetWTitle(window, present);
    if (present[0] != title[0] || std::memcmp(present + 1, title + 1, title[0]) != 0) TbxSetWTitle(window, title);
}
