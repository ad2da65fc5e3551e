// The current record and selection commands: stepping through a table's
// selection, creating, storing, erasing, releasing and stacking the current
// record, narrowing the selection, marking tables read-only, jumping to a
// record or a position, and showing the selection in the table's forms.
//
// Twenty of them share RunTableRecordCommand, which takes the table by the
// table rule and the two flags the parameters give (wide: the star, or a
// table followed by another parameter; extra: one parameter more).
#include "engine/commands/CommandTable.h"
#include "engine/commands/TableCommandSupport.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Deletion.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/util/Runtime.h"
#include "engine/core/ProcessWindows.h"
#include "engine/db/Users.h"
#include "platform/toolbox/Presentation.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"

namespace {

// Step and RunTableRecordCommand branch on these values, which the short command functions further
// down pass in. Step names only kNext, kPrevious and kFirst and takes every other value as kLast,
// so a new stepping selector needs its own case there as well as in RunTableRecordCommand.
enum Selector : int16_t {
    kNewRecord = 0,
    kStore = 1,
    kReadAtPosition = 2,
    kNext = 3,
    kFirst = 4,
    kAll = 5,
    kErase = 6,
    kBrowse = 7,
    kEraseSelection = 8,
    kDraw = 9,
    kPrevious = 10,
    kPush = 11,
    kPop = 12,
    kLast = 13,
    kReadOnly = 14,
    kWritable = 15,
    kRelease = 16,
    kShrink = 17,
    kEdit = 18,
    kClone = 19,
};

// Below this many free bytes of stack a form is not started.
constexpr int32_t kFormStackNeed = 12000;
constexpr int16_t kOutOfStackError = -9996;
constexpr int16_t kOutOfStackText = 43;
constexpr int16_t kOutsideTableText = 22;

// Goes to the record at a position of the selection, or to none when the
// position lies outside it; the selection stays.
void GoToPosition(int16_t table, int32_t position) {
    // Positions count from 0, so with three selected records 0 to 2 give a record number, while 3
    // or a negative position gives -1, which stands for no record. The context's position field is
    // not written here; callers set it themselves.
    TableContext* context = GetTableContext(table);
    if (!context) return;
    int32_t record = position >= 0 && position < context->count ? GetSelectedRecordNumber(position, table) : -1;
    GotoRecordInTable(record, table, 0);
}

// The position may rest one place outside the selection at either end, so stepping back from there
// returns to the nearest record. With three records, next from 2 gives 3 and leaves no current
// record, a further next stays at 3, and previous from 3 gives 2.
void Step(int16_t table, int16_t selector) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    int32_t p = context->position;
    switch (selector) {
    case kNext:
        // The before-first marker is turned into -1 so that the increment below lands on 0, the
        // first record.
        if (p == kBeforeFirstRecord) p = -1;
        if (p < context->count) ++p;
        break;
    // Previous from position 0 goes to the before-first marker, not to -1, and stays there when
    // repeated.
    case kPrevious: p = p > 0 ? p - 1 : kBeforeFirstRecord; break;
    case kFirst: p = 0; break;
    // An empty selection gives 0 instead of -1. Since 0 is not below a count of 0, GoToPosition
    // then finds no record.
    default: p = context->count - 1 < 0 ? 0 : context->count - 1; break;
    }
    context->position = p;
    GoToPosition(table, p);
}

// A loaded record is erased by its own number, whatever the position says. Without a loaded record
// the position decides, and nothing happens when it lies outside the selection.
void EraseCurrent(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    if (context->loaded) {
        // A record that was never stored has a negative number, such as -3 for a new one, so there
        // is nothing to delete and it is only unloaded.
        if (context->recordNumber >= 0) {
            // DeleteRecord has no parameter for the record number, so it is handed over in this
            // global, which must be set before the call.
            RecordToDelete = context->recordNumber;
            DeleteRecord(table, 0, 1);
        }
        UnloadCurrentRecord(table);
    } else if (context->position >= 0 && context->position < context->count) {
        DeleteRecord(table, 1, 1);
        UnloadCurrentRecord(table);
    }
}

void ShrinkToCurrent(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return;
    int32_t record = context->recordNumber;
    // With no current record (-1) or a new, unstored one (-3) there is no stored record to keep,
    // so the selection becomes empty.
    if (record == -1 || record == -3) ResizeSelection(table, 0);
    else SelectOneRecord(table, record);
    if ((context = GetTableContext(table))) context->position = 0;
}

// Turns the loaded record into a new one in place: the field values stay in the buffer, while the
// number and data address that tie it to the stored record are dropped. A later store therefore
// has no existing record to write over. Without a loaded record and buffer it does nothing.
void Clone(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded || !context->recordBuffer) return;
    // This must come before recordNumber is overwritten, because the lock is released by the
    // original record's number. Records loaded read-only or never stored are skipped.
    if (context->recordNumber >= 0 && !context->readOnly) UnlockRecord(context->recordNumber, table);
    context = GetTableContext(table);
    context->recordNumber = -3;
    context->readOnly = 0;
    context->dataAddress = -1;
    // All fields are flagged and the record is marked modified, because none of the copied values
    // has been stored under the new record yet.
    MarkAllFieldFlags(GetTableDefinition(table), context->recordBuffer);
    context->modified = 1;
}

// In the wide form the table argument is ignored and the value goes to tables 1 up to the table
// count, passing over those without a context.
void SetReadOnly(int16_t table, bool wide, uint8_t value) {
    if (!wide) {
        if (TableContext* context = GetTableContext(table)) context->tableReadOnly = value;
        return;
    }
    for (int16_t t = 1; t <= GetTableCount(); ++t)
        if (TableContext* context = GetTableContext(t)) context->tableReadOnly = value;
}

// Only the number of parameters matters here, not their values. A table alone passes 0 and option
// 1 to the form, a table with one more parameter passes 1 and 0, and a table with two more passes
// 1 and 1. A star counts like a table with one more parameter.
void ShowSelection(CommandCall* call, int16_t table, uint8_t modify, bool wide, bool extra) {
    // The stack check applies only when no compiled code is installed. It returns before the
    // display state is saved, so the save and restore below stay paired.
    if (GetStackSpace() < kFormStackNeed && !CompiledCodeInstalled()) {
        ReportError(kOutOfStackText, kOutOfStackError);
        return;
    }
    SaveProcessDisplayState(call);
    uint8_t option = extra ? 1 : (wide ? 0 : 1);
    RunSelectionForm(table, modify, wide ? 1 : 0, option);
    RestoreProcessDisplayState(call);
}

// The table comes from the first parameter, then from the default table, and finally table 1 is
// taken if there was a star or at least two parameters. Returns made before the end, for a missing
// table, a missing context or a push with nothing loaded, skip FinishTableCommand.
void RunTableRecordCommand(int16_t selector, CommandCall* call) {
    int16_t table = TableReferenceParameter(call, 1);
    bool star = !table && IsStarParameter(call, 1);
    bool wide = star || (table && call->parameterCount >= 2);
    bool extra = (table && call->parameterCount >= 3) || (star && call->parameterCount >= 2);
    if (!table) table = DefaultTableOf(call);
    if (!table) {
        if ((star || call->parameterCount >= 2) && GetTableCount() >= 1) {
            table = 1;
        } else {
            RaiseCommandError(5, call);
            return;
        }
    }
    TableContext* context = GetTableContext(table);
    if (!context) return;
    switch (selector) {
    // The record number -3 asks for a new record; ShrinkToCurrent and Clone use the same value.
    case kNewRecord: LoadCurrentRecord(-3, table, 0, 0); break;
    case kStore: SaveCurrentRecordAndSelect(table); break;
    case kReadAtPosition:
        // Stepping can leave the position before the first or after the last record, and then
        // nothing is loaded.
        if (context->position >= 0 && context->position < context->count)
            LoadCurrentRecord(GetSelectedRecordNumber(context->position, table), table, 0, 0);
        break;
    case kNext:
    case kPrevious:
    case kFirst:
    case kLast: Step(table, selector); break;
    case kAll: SelectAllRecords(table); break;
    case kErase: EraseCurrent(table); break;
    case kBrowse:
    case kEdit: ShowSelection(call, table, selector == kEdit ? 1 : 0, wide, extra); break;
    case kEraseSelection: DeleteSelection(table, 0, 0); break;
    case kPush:
        // Pushing needs a loaded record, so error 42 is raised instead of stacking an empty state.
        if (!context->loaded) {
            RaiseCommandError(42, call);
            return;
        }
        PushCurrentRecord(table);
        break;
    case kPop: PopCurrentRecord(table); break;
    case kReadOnly: SetReadOnly(table, wide, 1); break;
    case kWritable: SetReadOnly(table, wide, 0); break;
    case kRelease: UnloadCurrentRecord(table); break;
    case kShrink: ShrinkToCurrent(table); break;
    case kClone: Clone(table); break;
    default: break;
    }
    FinishTableCommand(call);
}

} // namespace

void MakeNewCurrentRecord(CommandCall* call) { RunTableRecordCommand(kNewRecord, call); }
void StoreCurrentRecord(CommandCall* call) { RunTableRecordCommand(kStore, call); }
void ReadRecordAtPosition(CommandCall* call) { RunTableRecordCommand(kReadAtPosition, call); }
void StepToNextRecord(CommandCall* call) { RunTableRecordCommand(kNext, call); }
void StepToFirstRecord(CommandCall* call) { RunTableRecordCommand(kFirst, call); }
void SelectEveryRecord(CommandCall* call) { RunTableRecordCommand(kAll, call); }
void EraseCurrentRecord(CommandCall* call) { RunTableRecordCommand(kErase, call); }
void BrowseSelection(CommandCall* call) { RunTableRecordCommand(kBrowse, call); }
void EraseSelectedRecords(CommandCall* call) { RunTableRecordCommand(kEraseSelection, call); }
void StepToPreviousRecord(CommandCall* call) { RunTableRecordCommand(kPrevious, call); }
void StackCurrentRecord(CommandCall* call) { RunTableRecordCommand(kPush, call); }
void UnstackCurrentRecord(CommandCall* call) { RunTableRecordCommand(kPop, call); }
void StepToLastRecord(CommandCall* call) { RunTableRecordCommand(kLast, call); }
void MarkTablesReadOnly(CommandCall* call) { RunTableRecordCommand(kReadOnly, call); }
void MarkTablesWritable(CommandCall* call) { RunTableRecordCommand(kWritable, call); }
void ReleaseCurrentRecord(CommandCall* call) { RunTableRecordCommand(kRelease, call); }
void ShrinkSelectionToCurrent(CommandCall* call) { RunTableRecordCommand(kShrink, call); }
void EditSelection(CommandCall* call) { RunTableRecordCommand(kEdit, call); }
void CloneCurrentRecord(CommandCall* call) { RunTableRecordCommand(kClone, call); }

// The old current record is dropped first, so a number outside the table leaves none current while
// the selection is not replaced. A number inside the table whose record is absent empties the
// selection; otherwise the selection becomes that one record.
void JumpToRecordNumber(CommandCall* call) {
    int16_t first;
    int16_t table = CommandTable(call, &first);
    if (!table || !GetTableContext(table)) return;
    int32_t n = GetLongParameter(call, first);
    GotoRecordInTable(-1, table, 0);
    UpdateTableBitmaps(table);
    GetTableContext(table)->position = 0;
    if (!IsRecordOfTable(table, n)) {
        ReportDatabaseError(kOutsideTableText, kRecordOutsideTableErr, table, n);
    } else {
        LoadCurrentRecord(n, table, 0, 0);
        // Absence is known only after the load, which sets the context's recordAbsent, so this
        // test cannot move ahead of it.
        if (GetTableContext(table)->recordAbsent) {
            ResizeSelection(table, 0);
            UnloadCurrentRecord(table);
        } else {
            SelectOneRecord(table, n);
        }
        GetTableContext(table)->position = 0;
    }
    FinishTableCommand(call);
}

void JumpToSelectionPosition(CommandCall* call) {
    int16_t first;
    int16_t table = CommandTable(call, &first);
    if (!table || !GetTableContext(table)) return;
    int32_t n = GetLongParameter(call, first);
    UnloadCurrentRecord(table);
    TableContext* context = GetTableContext(table);
    // The parameter counts from 1 and the position from 0, so 3 becomes position 2. A number
    // outside the selection keeps the old position, whose record is then loaded again.
    if (n >= 1 && n <= context->count) context->position = n - 1;
    GoToPosition(table, context->position);
    FinishTableCommand(call);
}

void TruncateSelection(CommandCall* call) {
    int16_t first;
    int16_t table = CommandTable(call, &first, 1);
    if (!table || !GetTableContext(table)) return;
    int32_t n = GetLongParameter(call, first);
    // A negative number counts as 0. The position then returns to 0, which yields no current
    // record if the selection ended up empty.
    ReduceSelection(table, n < 0 ? 0 : n);
    TableContext* context = GetTableContext(table);
    context->position = 0;
    GoToPosition(table, 0);
    FinishTableCommand(call);
}

// Draws the loaded record through the table's input form into the process's window, without
// starting an interactive form. It returns without drawing for a web process, an unloaded record
// or a table with no input form.
void DrawCurrentRecord(CommandCall* call) {
    int16_t first;
    int16_t table = CommandTable(call, &first);
    ProcessRecord* process = CurrentProcessRecord();
    TableContext* context = table ? GetTableContext(table) : nullptr;
    if (!context || !process || process->webRequest.IsWebProcess || !context->loaded) return;
    int16_t group = 0;
    int16_t number = TableInputFormNumber(table, &group);
    if (number == 0) return;
    // The method context is pointed at this table before the form method runs further down.
    if (call->methodContext) {
        call->methodContext->table = table;
        call->methodContext->tableDefinition = GetTableDefinition(table);
    }
    if (!IsCurrentUserInGroup(group)) {
        ShowAccessDeniedAlert();
        return;
    }
    // The table's setting holds the form's position in its form list.
    number = FormListEntryId(TableFormList(GetTableDefinition(table)), number);
    if (number == 0) return;
    LoadFormByNumber(number, nullptr, true);
    Handle form = gForms.currentForm;
    if (!form) return;
    Handle objects = GetPageObjectList(form, 1);
    LoadFormCompanionResource(number);
    RunLoadedFormMethod(form, table);
    auto* window = static_cast<WindowPtr>(process->currentLanguageWindow);
    // The front window is used when the process has no current language window. If there is
    // neither, the form method has still run and the form is still disposed of below.
    if (!window) window = static_cast<WindowPtr>(FindFrontWindowOfCurrentProcess());
    if (window) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(window);
        Rect bounds = window->portRect;
        TbxClipRect(&bounds);
        // The scroll offsets are shared globals, so they are saved, set to zero for this drawing
        // and put back afterwards.
        int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
        FormScroll[0] = FormScroll[1] = 0;
        const FormPreparation preparation{table, context->recordBuffer, false, 0};
        PrepareFormObjects(&preparation, objects, kPrepareAll);
        const FormRecord* record = FormObjectAs<FormRecord>(form);
        int16_t width = record->width, height = record->height;
        int16_t windowWidth = int16_t(bounds.right - bounds.left), windowHeight = int16_t(bounds.bottom - bounds.top);
        if (record->sizing && windowWidth != width && windowHeight != height) {
            const Rect content{0, 0, height, width};
            // The differences are window minus form: a 600 by 400 window and a 500 by 300 form
            // give 100 and 100, and a smaller window gives negative values.
            ResizeFormObjects(objects, int16_t(windowWidth - width), int16_t(windowHeight - height), &content);
        }
        process->drawingRect = bounds;
        BeginWindowOffscreenDrawing();
        DrawFormObjectsClipped(GetTableDefinition(table), context->recordBuffer, objects, true, false, nullptr, false);
        EndOffscreenDrawing();
        RestoreFormObjects(objects);
        FormScroll[0] = scroll[0];
        FormScroll[1] = scroll[1];
        TbxSetPort(saved);
        MarkFormInUseForRedraw(call->methodContext, window);
    }
    GetPageObjectList(form, 0);
    DisposeFormObject(form);
    FinishTableCommand(call);
}
