// Routing a form's events to the form of a subform line while that line is
// edited in its own input form, and ending that form: the closing action
// the user chose decides whether the line's record is saved, dropped or put
// back as it was, and which line or page the subform's form shows next.
//
// The enclosing form keeps running meanwhile; its subform state runs the
// line form in the same window. A related table's line is the table's
// current record; a subtable's line is a subrecord of the form's record, of
// which a copy is kept while it is edited so that a cancel gives back the
// line as it was.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/SubformLineRecords.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordListState.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// Standard actions a subform's form ends with.
enum : uint8_t {
    kActionCancel = 1,
    kActionAccept = 2,
    kActionNextRecord = 3,
    kActionPreviousRecord = 4,
    kActionFirstRecord = 5,
    kActionLastRecord = 6,
    kActionDeleteRecord = 7,
    kActionNextPage = 8,
    kActionPreviousPage = 9,
    kActionFirstPage = 10,
    kActionLastPage = 11,
};

void SendToForm(FormState* form, int16_t code) {
    ToolboxEvent event{};
    event.kind = uint16_t(code);
    DispatchFormEvent(form, &event);
}

// The edited line is no longer edited in the subform's form.
void StopEditingLine(FormState* form) {
    form->editedSubformEntry = 0;
    form->subformAreaEntered = 0;
}

void RedisplayForm(FormEventContext* context) {
    if (context->form->window) LayoutFormWindow(context, false);
}

// Removes a record from the table's selection, the positions after it
// moving down by one; the current position is cleared.
void RemoveFromSelection(int16_t table, int32_t record) {
    TableContext* selection = GetTableContext(table);
    if (!selection) return;
    const int32_t count = selection->count;
    int32_t at = 0;
    while (at < count && GetSelectedRecordNumber(at, table) != record) ++at;
    if (at == count) return;
    for (int32_t p = at; p + 1 < count; ++p) SetSelectedRecordNumber(p, table, GetSelectedRecordNumber(p + 1, table));
    ReduceSelection(table, count - 1);
    if ((selection = GetTableContext(table))) selection->position = selection->count;
}

bool InSelection(int16_t table, int32_t record) {
    const TableContext* selection = GetTableContext(table);
    if (!selection || record < 0) return false;
    for (int32_t p = 0; p < selection->count; ++p)
        if (GetSelectedRecordNumber(p, table) == record) return true;
    return false;
}

// A cancelled subform form whose line must go: the delete action, or a new
// line that was already linked (a related record saved when the line was
// added, a subrecord chained into the field). The line is the one the form
// left: its close may have made another subrecord the form's record.
void DropCancelledLine(int16_t kind, int32_t number, Handle line, FormState* sub, SubformEntry* entry,
                       FormEventContext* context) {
    FormState* form = context->form;
    if (kind < 1) {
        const int16_t table = int16_t(-kind);
        if (!InSelection(table, number)) return;
        RecordToDelete = number;
        DeleteRecord(int16_t(-table), 0, 0);
        RemoveFromSelection(table, number);
        return;
    }
    if (!line || !ContainsSubrecord(form->tableDefinition, form->record, kind, line)) return;
    if (CurrentSubrecordOf(form->tableDefinition, kind) == line) SetCurrentSubrecordOf(form->tableDefinition, kind, 0);
    ReplaceSubrecordInField(form->tableDefinition, form->record, kind, line, 0);
    if (entry && entry->lineRecord == line) entry->lineRecord = 0;
    if (sub->record == line) sub->record = 0;
}

// The subform's form moves to another line: related tables by their
// selection position, subtables by the chain. At either end the form stays
// on its line, which is opened again (it was saved and released).
void MoveToLine(uint8_t action, int16_t kind, FormEventContext* context) {
    FormState* form = context->form;
    FormState* sub = form->subformState;
    SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
    if (kind < 1) {
        const int16_t table = int16_t(-kind);
        TableContext* related = GetTableContext(table);
        if (!related || related->count < 1) return;
        int32_t position = std::clamp<int32_t>(related->position, 0, related->count - 1);
        switch (action) {
        case kActionNextRecord: if (position < related->count - 1) ++position; break;
        case kActionPreviousRecord: if (position > 0) --position; break;
        case kActionFirstRecord: position = 0; break;
        default: position = related->count - 1; break;
        }
        related->position = position;
        if (entry) entry->editedRecord = position;
        OpenLineInInputForm(GetSelectedRecordNumber(position, table), sub->currentPage, false, context);
        return;
    }
    Handle current = entry ? entry->lineRecord : sub->record;
    Handle target = 0;
    const int16_t count = CountSubrecords(form->tableDefinition, form->record, kind);
    switch (action) {
    case kActionNextRecord: {
        int16_t at = FindSubrecordIndex(form->tableDefinition, form->record, kind, current);
        if (at + 1 < count) target = GetNthSubrecord(form->tableDefinition, form->record, kind, int16_t(at + 1));
        break;
    }
    case kActionPreviousRecord: target = PreviousSubrecord(kind, current, context); break;
    case kActionFirstRecord: target = GetNthSubrecord(form->tableDefinition, form->record, kind, 0); break;
    default: target = LastSubrecordOfField(kind, context); break;
    }
    if (!target) target = current;
    if (!target) return;
    if (entry) {
        entry->lineRecord = target;
        entry->editedRecord = FindSubrecordIndex(form->tableDefinition, form->record, kind, target);
    }
    OpenLineInInputForm(0, sub->currentPage, false, context);
}

} // namespace

void DropEditedLineCopy(FormState* form, int16_t kind) {
    if (!form->editedLineCopy) return;
    FreeRecordBuffer(kind >= 1 ? SubtableOfField(form->tableDefinition, kind) : Handle(0), form->editedLineCopy);
    form->editedLineCopy = 0;
}

int16_t EditedLineKind(FormState* form) {
    const SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
    if (!entry || !entry->areaObject) return int16_t(-form->tableNumber);
    return FormObjectAs<SubformObjectRecord>(entry->areaObject)->tableReference;
}

void ValidateSubformTransaction(FormState* form, FormEventContext*) {
    if (!InTransaction() || form->startedInTransaction) return;
    ValidateTransaction(1);
}

void CancelSubformTransaction(FormState* form, FormEventContext*) {
    if (!InTransaction() || form->startedInTransaction) return;
    CancelTransaction();
}

void RouteEventToSubform(FormEventContext* context) {
    FormState* form = context->form;
    FormState* sub = form->subformState;
    if (!sub) return;
    const int16_t kind = EditedLineKind(form);
    // 1. Leaving the enclosing record closes the subform's form.
    ToolboxEvent event = *context->event;
    const bool closing = event.kind == kFormClose || event.kind == kFormLeaveRecord;
    if (event.kind == kFormLeaveRecord) event.kind = kFormClose;
    DispatchFormEvent(sub, &event);
    context->event->message = event.message;
    SyncFormRecordBuffer(form);
    if (closing) return;
    // 2. A choice of menu 444 stays the subform's.
    if (sub->menuChoice444) {
        form->menuChoice444 = 0;
        return;
    }
    if (!sub->endOfEntry) return;
    if (SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry)) {
        const TableContext* related = kind < 1 ? GetTableContext(int16_t(-kind)) : nullptr;
        const int32_t lines = kind < 1 ? (related ? related->count : 0)
                                       : CountSubrecords(form->tableDefinition, form->record, kind);
        entry->lineCount = int16_t(std::clamp<int32_t>(lines, 0, 32767));
        SetSubformScrollMaximum(entry, entry->lineCount);
    }
    if (sub->cancelled) {
        SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
        // The line's record as the subform's form leaves it (a new related
        // record may have been saved meanwhile) and its new mark.
        const TableContext* related = kind < 1 ? GetTableContext(int16_t(-kind)) : nullptr;
        const int32_t number = related && related->loaded ? related->recordNumber : sub->recordNumber;
        const Handle line = kind < 1 ? (related && related->loaded ? related->recordBuffer : Handle(0)) : sub->record;
        const bool marked = line && (TbxDerefAs<RecordBuffer>(line)->changedFields[0] & 1);
        EndSubformEntry(1, context);
        const bool isNew = sub->recordNumber == -3;
        if (sub->modificationAllowed && (sub->closingAction == kActionDeleteRecord || (isNew && marked)))
            DropCancelledLine(kind, number, line, sub, entry, context);
        StopEditingLine(form);
        RedisplayForm(context);
        return;
    }
    switch (sub->closingAction) {
    case kActionAccept:
        // The subform's option byte decides for subtable forms whether an
        // accepted line is followed by a new one; a new related line always is.
        if ((sub->acceptOption && sub->subtableForm) || (sub->recordNumber == -3 && !sub->subtableForm)) {
            EndSubformEntry(0, context);
            OpenLineInInputForm(-3, 1, false, context);
        } else {
            EndSubformEntry(1, context);
            StopEditingLine(form);
            RedisplayForm(context);
        }
        break;
    case kActionNextRecord:
    case kActionPreviousRecord:
    case kActionFirstRecord:
    case kActionLastRecord:
        EndSubformEntry(0, context);
        MoveToLine(sub->closingAction, kind, context);
        break;
    case kActionNextPage:
    case kActionPreviousPage:
    case kActionFirstPage:
    case kActionLastPage: {
        const int16_t pages = sub->pageContainer ? FormObjectAs<FormRecord>(sub->pageContainer)->lastPage : 1;
        const int16_t last = std::max<int16_t>(pages, 1);
        int16_t page = sub->currentPage;
        if (sub->closingAction == kActionNextPage) ++page;
        else if (sub->closingAction == kActionPreviousPage) --page;
        else if (sub->closingAction == kActionFirstPage) page = 1;
        else page = last;
        sub->currentPage = std::clamp<int16_t>(page, 1, last);
        ReopenSubformLine(context);
        break;
    }
    default:
        // Another action ends the line as an accept does.
        EndSubformEntry(1, context);
        StopEditingLine(form);
        RedisplayForm(context);
        break;
    }
}

// The window's title and size as the line's form found them at its load:
// a record opened from a list runs in the list's window and leaves it to
// the list as it was.
static void GiveWindowBack(FormState* form) {
    uint8_t title[256];
    TbxGetWTitle(form->window, title);
    if (std::memcmp(title, form->foundWindowTitle, size_t(title[0]) + 1) != 0)
        TbxSetWTitle(form->window, form->foundWindowTitle);
    const Rect& now = form->window->portRect;
    const Rect& found = form->foundPortRect;
    const int16_t width = int16_t(found.right - found.left), height = int16_t(found.bottom - found.top);
    if (width > 0 && height > 0 && (now.right - now.left != width || now.bottom - now.top != height))
        TbxSizeWindow(form->window, width, height, true);
}

void EndSubformEntry(int16_t mode, FormEventContext* context) {
    FormState* form = context->form;
    FormState* sub = form->subformState;
    if (!sub) return;
    // 1.
    const int16_t kind = EditedLineKind(form);
    const int16_t table = int16_t(kind < 1 ? -kind : 0);
    SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
    LastError = 0;
    SendToForm(sub, kFormAboutToClose);
    if (sub->cancelled) {
        // 2. A related record loses its changes; a subrecord is put back as
        // it was before the form opened it.
        if (kind < 1) {
            if (sub->closingAction != kActionDeleteRecord) {
                UnloadCurrentRecord(table);
                sub->record = 0;
            }
            // A transaction begun for the line ends with it.
            CancelSubformTransaction(form, context);
        } else if (form->editedLineCopy) {
            Handle edited = entry && entry->lineRecord ? entry->lineRecord : sub->record;
            Handle saved = form->editedLineCopy;
            form->editedLineCopy = 0;
            if (edited && ReplaceSubrecordInField(form->tableDefinition, form->record, kind, edited, saved)) {
                if (CurrentSubrecordOf(form->tableDefinition, kind) == edited)
                    SetCurrentSubrecordOf(form->tableDefinition, kind, saved);
                if (entry) entry->lineRecord = saved;
                sub->record = saved;
            } else {
                FreeRecordBuffer(SubtableOfField(form->tableDefinition, kind), saved);
            }
        }
    } else if (kind < 1) {
        // 3. The related record is saved when it changed or is new.
        TableContext* related = GetTableContext(table);
        if (related && related->loaded && sub->modificationAllowed && form->modificationAllowed) {
            if (sub->recordNumber == -3 || related->recordNumber == -3) {
                related->recordNumber = -3;
                SaveCurrentRecord(table, 0);
                related = GetTableContext(table);
                if (LastError == 0) ValidateSubformTransaction(form, context);
                if (LastError == 0 && related && related->recordNumber >= 0) {
                    AppendSavedRecordToSelection(table, related->recordNumber);
                    related->position = related->count - 1;
                    sub->recordNumber = related->recordNumber;
                }
            } else if (related->recordNumber == sub->recordNumber &&
                       (related->modified || AnyFieldFlagSet(related->recordBuffer, GetTableDefinition(table)))) {
                SaveCurrentRecord(table, 0);
                if (LastError == 0) ValidateSubformTransaction(form, context);
            }
        }
        UnloadCurrentRecord(table);
        sub->record = 0;
    } else {
        // 4. The subrecord stays as edited; its new marks go.
        if (entry && entry->lineRecord && entry->lineRecord == sub->record)
            TbxDerefAs<RecordBuffer>(entry->lineRecord)->changedFields[0] &= uint8_t(~1);
        DropEditedLineCopy(form, kind);
    }
    // 5.
    if (mode == 0) return;
    // 6.
    SendToForm(sub, kFormClose);
    sub->currentPage = 0;
    if (sub->windowFound && sub->window && TbxIsWindow(sub->window)) GiveWindowBack(sub);
    sub->windowFound = 0;
    if (form->listForm) {
        // The list as it was when the record was opened from it, its lines
        // drawn anew (the values kept of them went with the record's form).
        RestoreFormDrawingState(context);
        if (form->listLineCache) ClearLineValueCache(form->listLineCache);
        RecordListState& lists = *CurrentRecordListState();
        lists.CurrentCache = form->listLineCache;
        if (form->verticalScrollBar && lists.LineHeight > 0)
            TbxSetControlValue(form->verticalScrollBar,
                               int16_t(lists.ScrollTop / lists.LineHeight / GetRecordListScrollScale()));
    }
    SyncFormRecordBuffer(form);
    form->formActive = 0;
    if (form->window) InstallFormMenuBar(context);
    if (kind >= 1) {
        if (ProcessRecord* process = CurrentProcessRecord()) {
            process->subtableLevelCount = form->savedPathDepth;
            std::copy(std::begin(form->savedSubtablePath), std::end(form->savedSubtablePath), process->subtableLevels);
        }
    }
    if (form->listForm) PublishUserSet(context);
    const int16_t entries = form->subformCount;
    form->subformCount = -1;
    if (form->window) {
        SetCurrentPort(form->window);
        LayoutFormWindow(context, true);
        Rect whole = form->window->portRect;
        InvalidateCurrentPortRect(&whole);
    }
    CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, kMethodSubformReturn, context);
    form->subformCount = entries;
    RedisplayChangedForm(context);
    if ((entry = FormSubformEntry(form, form->editedSubformEntry))) entry->editedRecord = -1;
    DropEditedLineCopy(form, kind);
    form->formActive = 1;
    if (form->window) {
        RedrawFormWindow(context);
        Rect whole = form->window->portRect;
        InvalidateCurrentPortRect(&whole);
    }
}

void ReopenSubformLine(FormEventContext* context) {
    FormState* form = context->form;
    FormState* sub = form->subformState;
    if (!sub) return;
    const int16_t kind = EditedLineKind(form);
    const int16_t page = sub->currentPage;
    SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
    Handle line = entry ? entry->lineRecord : sub->record;
    EndSubformEntry(1, context);
    if (kind < 1) {
        const int16_t table = int16_t(-kind);
        const TableContext* related = GetTableContext(table);
        if (related && related->position >= 0 && related->position < related->count) {
            OpenLineInInputForm(GetSelectedRecordNumber(related->position, table), page, true, context);
            return;
        }
    } else if (line && ContainsSubrecord(form->tableDefinition, form->record, kind, line)) {
        if ((entry = FormSubformEntry(form, form->editedSubformEntry))) entry->lineRecord = line;
        OpenLineInInputForm(0, page, true, context);
        return;
    }
    StopEditingLine(form);
    RedisplayForm(context);
}

void EndMethodFormSubtableEntry(ExecutionFrame* frame) {
    FormState* form = frame ? FormStateFromReference(frame->contextLong) : nullptr;
    if (!form) form = static_cast<FormState*>(CurrentFormContext);
    if (!form || form->endOfEntry || !form->subformState || !form->editedSubformEntry) return;
    if (EditedLineKind(form) < 1) return;
    ToolboxEvent event{};
    FormEventContext context{};
    context.form = form;
    context.event = &event;
    EndSubformEntry(1, &context);
    StopEditingLine(form);
}
