// The commands that choose a table's forms and run them on records: a new
// record entered through the input form, the record at the current position
// modified through it, a named form run as a dialog, and the choice of the
// input and output forms (which may also note the form's size and title for
// the next window the process opens).
//
// They share RunTableFormCommand with the selectors of the form choices and
// the named dialog; the entry commands have their own routine.
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"
#include "engine/commands/WindowCommands.h"

#include "engine/services/Alerts.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/db/Users.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

enum FormSelector : int16_t {
    kChooseOutput = 0,
    kChooseInput = 1,
    kNamedDialog = 8,
    kPrintWithForm = 10,
    kUseFormPrintSettings = 11,
};

// The engine's texts of records without a place in the data file.
constexpr int16_t kRecordPlaceMessages = 103;

// A process that prints, evaluates a query over records or runs the methods
// of a record-list line does not start a data entry.
bool ProcessBlocksEntry() {
    ProcessRecord* p = CurrentProcessRecord();
    return (p && (p->printing || p->queryFlag)) || RunningLineMethods();
}

// The next window the process opens takes the form's size, and a page
// container's name as its title.
void NoteFormWindowDefaults(int16_t table, int16_t index) {
    int16_t number = FormListEntryId(TableFormList(GetTableDefinition(table)), index);
    if (number == 0) return;
    LoadFormByNumber(number, nullptr, true);
    Handle form = gForms.currentForm;
    if (!form) return;
    ProcessWindowDefaults defaults = GetProcessWindowDefaults();
    const auto* record = TbxDerefAs<FormObjectRecord>(form);
    if (record->type == kFormRecordType) {
        const auto* container = TbxDerefAs<FormRecord>(form);
        defaults.width = container->width;
        defaults.height = container->height;
        uint8_t title[256];
        std::memcpy(title, record->name, size_t(std::min<uint8_t>(record->name[0], 31)) + 1);
        title[0] = std::min<uint8_t>(title[0], 31);
        TableContext* context = GetTableContext(table);
        ExpandReferencesInPString(title, 31, table, context ? context->recordBuffer : 0, true);
        std::memcpy(defaults.title, title, size_t(title[0]) + 1);
    } else {
        defaults.width = std::max<int16_t>(GetObjectListRight(form), 1);
        defaults.height = std::max<int16_t>(GetObjectListBottom(form), 1);
    }
    SetProcessWindowDefaults(defaults);
    DisposeFormObject(form);
    gForms.currentForm = 0;
    gForms.currentLastObject = 0;
}

void ChooseForm(CommandCall* call, int16_t selector) {
    int16_t nameAt = 1;
    int16_t table = CommandTable(call, &nameAt);
    if (!table) return;
    uint8_t name[256] = {0};
    GetStringParameter(call, nameAt, name);
    int16_t found = FindUsableForm(table, name, true);
    if (!found) return;
    if (TableContext* context = GetTableContext(table)) {
        if (selector == kChooseOutput) context->outputFormNumber = found;
        else context->inputFormNumber = found;
    }
    if (call->parameterCount > nameAt) NoteFormWindowDefaults(table, found);
}

void RunNamedDialog(CommandCall* call) {
    OkVariableAtEnd storeOk;
    int16_t nameAt = 1;
    int16_t table = CommandTable(call, &nameAt);
    if (!table) return;
    uint8_t name[256] = {0};
    GetStringParameter(call, nameAt, name);
    SetProcessOk(0);
    if (!FindUsableForm(table, name, true)) return;
    SaveProcessDisplayState(call);
    uint8_t result = RunNamedFormDialog(table, name);
    RestoreProcessDisplayState(call);
    SetProcessOk(result ? 1 : 0);
}

// Runs the table's input form on its current record (new: -3) and answers
// OK: 1 accepted, 2 closed by deleting the record, 0 otherwise.
int16_t RunInputForm(CommandCall* call, int16_t table, int32_t record, uint8_t option) {
    // The form's load reads its method itself: loading it here as well left
    // a second copy that nothing freed.
    SaveProcessDisplayState(call);
    TableContext* context = GetTableContext(table);
    uint8_t accepted = RunFormInWindow(GetTableDefinition(table), context, record, table, 1, 0, option);
    RestoreProcessDisplayState(call);
    Handle lines = 0;
    int16_t count = 0;
    TakeCompanionCode(&lines, &count);
    DisposeHandleList(&lines, &count);
    CompactMemory();
    if (accepted == 1) return 1;
    return FormDeletedRecordFlag() ? 2 : 0;
}

// The table of the entry commands and the option flag handed to the form:
// 0 after the star, or after a table followed by another parameter.
int16_t EntryTable(CommandCall* call, uint8_t* option) {
    int16_t table = TableReferenceParameter(call, 1);
    bool star = !table && IsStarParameter(call, 1);
    *option = (star || (table && call->parameterCount >= 2)) ? 0 : 1;
    return table ? table : DefaultTableOf(call);
}

} // namespace

int16_t FindUsableForm(int16_t table, const uint8_t* name, bool alert) {
    Handle definition = GetTableDefinition(table);
    int16_t found = name[0] ? FindFormIndexByName(definition, name) : 0;
    if (!found) return 0;
    FormListEntryInfo entry;
    ReadFormListEntry(TableFormList(definition), found, &entry);
    if (IsCurrentUserInGroup(entry.group)) return found;
    if (alert) ShowAccessDeniedAlert();
    return 0;
}

void RunTableFormCommand(CommandCall* call, int16_t selector) {
    switch (selector) {
    case kChooseOutput:
    case kChooseInput: ChooseForm(call, selector); break;
    case kNamedDialog: RunNamedDialog(call); break;
    case kExportTextSelector:
    case kExportDifSelector:
    case kExportSylkSelector:
    case kImportTextSelector:
    case kImportDifSelector:
    case kImportSylkSelector: RunFixedFormatTransfer(call, selector); break;
    case kPrintWithForm:
    case kUseFormPrintSettings: RunTableFormPrintCommand(call, selector); return;
    default: return;
    }
    FinishTableCommand(call);
}

void ChooseOutputForm(CommandCall* call) { RunTableFormCommand(call, kChooseOutput); }
void ChooseInputForm(CommandCall* call) { RunTableFormCommand(call, kChooseInput); }
void RunTableFormDialog(CommandCall* call) { RunTableFormCommand(call, kNamedDialog); }

void EnterNewRecord(CommandCall* call) {
    uint8_t option = 1;
    int16_t table = EntryTable(call, &option);
    if (!table) {
        RaiseCommandError(5, call);
        return;
    }
    if (ProcessBlocksEntry() || !GetTableContext(table)) return;
    OkVariableAtEnd storeOk;
    LoadCurrentRecord(-3, table, 0, 0);
    SetProcessOk(RunInputForm(call, table, -3, option));
    FinishTableCommand(call);
}

void EditRecordAtPosition(CommandCall* call) {
    OkVariableAtEnd storeOk;
    SetProcessOk(0);
    uint8_t option = 1;
    int16_t table = EntryTable(call, &option);
    TableContext* context = table ? GetTableContext(table) : nullptr;
    if (!context || ProcessBlocksEntry()) return;
    if (context->position < 0 || context->position >= context->count) return;
    int32_t record = GetSelectedRecordNumber(context->position, table);
    UnloadCurrentRecord(table);
    if (!InTransaction()) {
        int32_t length = 0;
        if (record < 0 || GetRecordAddress(record, table, &length) <= 0) {
            uint8_t message[256];
            GetIndexedString(message, kRecordPlaceMessages, 1);
            ShowAlert(message);
            return;
        }
    }
    LoadCurrentRecord(record, table, 1, 0);
    context = GetTableContext(table);
    if (!context->loaded) return;
    if (context->readOnly && !context->tableReadOnly && GetLockingProcess(table, record) != 0) {
        CheckRecordAvailable(table);
        return;
    }
    SetProcessOk(RunInputForm(call, table, record, option));
    FinishTableCommand(call);
}
