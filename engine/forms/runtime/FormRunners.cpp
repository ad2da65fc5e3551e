// The form runners: record forms, selection lists and named dialogs, their
// event loops (toolbox events or web requests) and the closing actions.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Deletion.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Records.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebReplies.h"
#include "engine/core/CallChain.h"
#include "engine/db/TableContext.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

// Drives a form from its load event through a loop of events to its close event, for a record, a
// query, a list or a named dialog. Each runner fills a zeroed FormState, sends kFormLoad and loops
// until endOfEntry is set; cancelled and closingAction then tell how the entry ended. A window
// process feeds the loop from its event queue. A web process sleeps until a connection process
// hands it a request, which is served on the spot or passed back to the form's loop. Runs can
// nest, so shared process values are saved before an inner run and put back after it.
FormRunnerState gFormRunner;

namespace {

// The run record of RunFormInWindow: the form, then the runner's own fields.
struct FormRun {
    FormState form;
    ToolboxEvent event;
    uint8_t accepted;
    // Nonzero when a transaction was already open before the form loaded. The form then neither
    // validates nor cancels it, since it belongs to the caller.
    uint8_t transactionAtStart;
    // The value -3 stands for a new record that has no number yet.
    int32_t recordNumber;
    int32_t tableNumber;
};

// A window parked out of sight lies this far to the left.
constexpr int16_t kParkedLimit = -5000;
// A window whose left edge is at -9990 is below the limit and comes back to 10.
constexpr int16_t kParkOffset = 10000;
// A tick is a sixtieth of a second, so an idle form gets a pass about twenty times a second.
constexpr int32_t kEventWaitTicks = 3;
// Where the first record and list windows open.
constexpr int32_t kFirstLeft = 10, kFirstTop = 45;

// A process without a record counts as a window process.
bool IsWebProcess() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->webRequest.IsWebProcess;
}

// The message is zeroed first because a handler may answer through it: AcceptFormRecord reads it
// back after the call.
void Send(FormState* form, ToolboxEvent* event, int16_t code) {
    event->kind = code;
    event->message = 0;
    DispatchFormEvent(form, event);
}

// The window a form runs in: the current form window (or the current
// window), brought back on screen and shown.
WindowPtr TakeFormWindow(bool bringToFront) {
    ProcessRecord* p = CurrentProcessRecord();
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    WindowPtr window = p && p->currentLanguageWindow ? static_cast<WindowPtr>(p->currentLanguageWindow)
                                                     : static_cast<WindowPtr>(current);
    // A web process gets the port as it is: nothing is moved, shown or marked for redrawing.
    if (IsWebProcess() || !window) return window;
    // The port must be set before the conversion and the invalidation below, as both work on the
    // current port.
    TbxSetPort(window);
    Point origin{0, 0};
    origin.h = window->portRect.left;
    origin.v = window->portRect.top;
    TbxLocalToScreen(&origin);
    if (origin.h < kParkedLimit)
        TbxMoveWindow(window, int16_t(origin.h + kParkOffset), int16_t(origin.v + kParkOffset), false);
    if (!TbxIsWindowVisible(window)) {
        ShowProcessWindow(window);
        if (bringToFront) BringWindowToFront(window);
    }
    // The whole content is marked for redrawing, because the window may still show what was drawn
    // before this form took it.
    Rect whole = window->portRect;
    TbxInvalRect(&whole);
    return window;
}

// One pass of a window's event loop: the next event of the process, or 18.
void NextWindowEvent(FormState* form, ToolboxEvent* event) {
    // Timer intervals of 1 to 3, and -1, would be overslept by the normal wait of 3 ticks, so the
    // process polls without waiting. An interval of 4 or more keeps the normal wait.
    bool poll = (form->timerInterval >= 1 && form->timerInterval <= 3) || form->timerInterval == -1;
    int32_t ticks = poll ? 0 : kEventWaitTicks;
    gFormRunner.lastWaitTicks = ticks;
    *event = ToolboxEvent{};
    // No event and an event of kind 0 are treated alike: the form still gets an idle pass, with
    // all other event fields cleared.
    if (!GetProcessEvent(-1, event, ticks, true) || event->kind == 0) {
        *event = ToolboxEvent{};
        event->kind = kFormIdle;
    }
    DispatchFormEvent(form, event);
}

// The form a web process's loop serves, set by the process that enters the
// loop; it is shared by all processes, so the loop takes its own at once.
FormState* gWebLoopForm = nullptr;

// The page of the loop's form (or its list) into the asking connection's
// reply, with the form current for the time of the call.
void GenerateWebFormPage(FormState* form, bool list) {
    // The context lives on this call's stack, so the old pointer has to be restored before
    // returning. With a null form the page is made from the context that is already current, and
    // nothing is made if there is none.
    FormEventContext context{};
    context.form = form;
    void* saved = CurrentFormContext;
    if (form) CurrentFormContext = &context;
    if (CurrentFormContext) {
        if (list) GenerateDisplaySelectionHtml(1, 0, 0, nullptr);
        else GenerateFormHtml(1, 0, 0, nullptr);
    }
    CurrentFormContext = saved;
}

void RunLoop(FormState* form, ToolboxEvent* event) {
    while (!form->endOfEntry) {
        // The hook may end the form itself. The second test then leaves at once instead of waiting
        // for an event that may not come.
        if (gFormRunner.loopHook) {
            gFormRunner.loopHook(form);
            if (form->endOfEntry) break;
        }
        if (IsWebProcess()) NextWebRequest(form, event);
        else NextWindowEvent(form, event);
    }
}

bool TransactionOpen() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->inTransaction;
}

// Cancels the transaction the form opened (none open at its start).
void CancelFormTransaction(uint8_t transactionAtStart) {
    // Cancels only with the option on, none open at the start and one open now. Calling it twice
    // does no harm, as the second call finds no open transaction.
    if (HasSubformTransactionOption() && !transactionAtStart && TransactionOpen()) CancelTransaction();
}

void ReadNeighbours(FormState* form, const TableContext* context, int32_t record) {
    // A new record has no place in the selection, so it has no neighbours either.
    if (record == -3 || !context) {
        form->hasNextRecord = form->hasPreviousRecord = form->recordExists = 0;
        return;
    }
    form->recordExists = 1;
    // With 3 records and position 2 there is no next record but there is a previous one; at
    // position 0 it is the other way round.
    form->hasNextRecord = context->position < context->count - 1;
    form->hasPreviousRecord = context->position > 0;
}

// Removes the record at the selection's position. A list of numbers moves
// the following numbers down by one; a record bitmap clears the record's
// bit, and its run of leading selected records ends before it.
void RemoveFromSelection(int16_t table, TableContext* context, int32_t record) {
    int32_t count = context->count, at = context->position;
    if (context->bitmapForm) {
        // The bitmap holds eight records to a byte, so a number beyond its size has no bit and the
        // selection is left alone.
        if (record >= 0 && record < TbxGetHandleSize(context->list) * 8) {
            ClearMapBit(TbxDeref(context->list), record);
            // The prefix is cut to a multiple of 32. With a prefix of 100, removing record 70
            // leaves 64, so records 64 to 69 stay selected by their bits but no longer count as
            // part of the leading run.
            if (context->identityPrefix > record) context->identityPrefix = record / 32 * 32;
            context->count = count - 1;
            ++context->changeCount;
        }
    } else {
        // With 5 records and position 2, entries 3 and 4 move to 2 and 3, and the list is then cut
        // to 4. The copying has to come before the cut, or the last number would be lost.
        for (int32_t i = at; i + 1 < count; ++i)
            SetSelectedRecordNumber(i, table, GetSelectedRecordNumber(i + 1, table));
        ResizeSelection(table, count - 1);
    }
    // Removing the last record of the list moves the position back by one. An emptied selection
    // ends with position -1.
    if (context->position >= context->count) context->position = context->count - 1;
}

// Shows another record of the selection in the running form.
void ShowRecordInForm(FormRun* run, int32_t record, uint8_t saveAllowed) {
    FormState* form = &run->form;
    int16_t table = int16_t(run->tableNumber);
    TableContext* context = GetTableContext(table);
    ReadNeighbours(form, context, record);
    UnloadCurrentRecord(table);
    run->recordNumber = form->recordNumber = record;
    // Cleared before the load, so that whichever step below fails, the method returns without
    // sending the form an event for the record.
    run->accepted = 0;
    int32_t length = 0;
    if (record >= 0 && GetRecordAddress(record, table, &length) != 0 && context) {
        uint8_t readOnly = context->readOnly;
        // The flag is raised for the length of the load only: a form that may not save loads its
        // record as read-only, and the table's own state comes back afterwards.
        if (!saveAllowed) context->readOnly = 1;
        LoadCurrentRecord(record, table, 1, 0);
        if (!saveAllowed) context->readOnly = readOnly;
        if (context->loaded) {
            form->record = context->recordBuffer;
            // A read-only record in a form that wants to save is checked and not accepted. In a
            // form that may not save it is accepted for viewing.
            if (context->readOnly && saveAllowed) CheckRecordAvailable(table);
            else run->accepted = 1;
        }
    }
    if (!run->accepted) return;
    if (IsWebProcess()) {
        // Clearing both flags lets the loop in RunFormInWindow go on with the new record. A web
        // form has no window to redraw, so only its object methods are run.
        form->endOfEntry = form->cancelled = 0;
        RunDialogObjectMethodsForEvent1(form->pageContainer, form->formMethod, form->formMethodWord,
                                        form->formNumber, form->pageObjects, form);
        return;
    }
    GrafPtr window = form->window;
    if (window) InvalidateCurrentPortRect(&window->portRect);
    // The leave event goes out before the show event, but the form's record and number already
    // belong to the new record by then.
    Send(form, &run->event, kFormLeaveRecord);
    Send(form, &run->event, kFormShowRecord);
}

// Moves the selection position by the closing action; false when there is
// nowhere to go.
bool MoveInSelection(TableContext* context, uint8_t action) {
    // Actions 3 to 6 go to the next, previous, first and last record. With 3 records, action 3
    // takes position 1 to 2 and fails at 2. On failure the position is unchanged.
    int32_t count = context->count, at = context->position;
    switch (action) {
    case 3: if (at >= count - 1) return false; ++at; break;
    case 4: if (at <= 0) return false; --at; break;
    case 5: if (count <= 0) return false; at = 0; break;
    case 6: if (count <= 0) return false; at = count - 1; break;
    default: return false;
    }
    context->position = at;
    return true;
}

bool HasMethodTable() { return MethodTableCount() > 0; }

// Waits for the connection process to hand over a request: the scheduler
// skips the process while its wait word stays 1, at most the web time-out.
// Whether the wait timed out (the word still 1).
bool WaitForWebRequest(WebRequestState& web) {
    // The request words are all reset before any waiter is woken and before the process yields. A
    // reset after that point could wipe out a request that had just been handed over.
    web.WaitingForRequest = 1;
    web.RequestKind = 0;
    web.RequestTaken = 0;
    web.WaitWord = 1;
    // Waiting again means the request handed over last is handled: the
    // connection process that handed it over goes on.
    web.ContextBusy = 0;
    WakeWebContextWaiters(CurrentProcessNumber);
    SetProcessWaitWord(&web.WaitWord);
    DelayProcess(CurrentProcessNumber, web.WebTimeoutTicks);
    // The hook takes the place of the yield and gets a null form, which tells this call from the
    // one in the form loops.
    if (gFormRunner.loopHook) gFormRunner.loopHook(nullptr);
    else YieldProcess();
    // The word is read before it is cleared, since a value still at 1 is the only sign that no
    // request came.
    const bool timedOut = web.WaitWord == 1;
    web.WaitWord = 0;
    // The scheduler must stop watching the word and the rest of the time-out must be dropped, or
    // later yields of this process would still be held to this wait.
    SetProcessWaitWord(nullptr);
    DelayProcess(CurrentProcessNumber, 0);
    return timedOut;
}

} // namespace

void NextWebRequest(FormState* form, ToolboxEvent* event) {
    // The slot is saved and put back, as a record form can run inside a list whose own loop is
    // using it.
    FormState* outer = gWebLoopForm;
    gWebLoopForm = form;
    RunFormEventLoop();
    gWebLoopForm = outer;
    ProcessRecord* p = CurrentProcessRecord();
    // An aborted process ends its form as cancelled, so RunFormInWindow does not try to save the
    // record.
    if (!p || p->abort) {
        form->endOfEntry = 1;
        form->cancelled = 1;
        return;
    }
    // Other kinds send no event. The form stays as it is and its loop asks for the next request.
    int16_t kind = p->webRequest.RequestKind;
    if (kind == 3) {
        Send(form, event, kFormWebPost);
    } else if (kind == 14 || kind == 15) {
        Send(form, event, kFormWebRefresh);
        // The refresh data is freed once the form has handled it, and the field is cleared so that
        // the handle is not freed a second time.
        if (p->webRequest.RefreshData) TbxDisposeHandle(p->webRequest.RefreshData);
        p->webRequest.RefreshData = 0;
    }
}

// Tells of the latest run only, since each run clears the flag at its start. A deletion ends with
// result 0 like a plain cancel, and this flag tells the two apart.
bool FormDeletedRecordFlag() { return gFormRunner.deletedRecord; }

// Works the flag out afresh from four sources: changed fields in the form's record, the table's
// own flag, text still being typed into an object, and an open transaction. Without tables it
// stays 0.
void ComputeFormModified(FormState* form) {
    form->modified = 0;
    if (GetTableCount() <= 0) return;
    const TableContext* context = GetTableContext(int16_t(form->tableNumber));
    Handle definition = form->tableDefinition;
    Handle record = form->record;
    if (definition && record && AnyFieldFlagSet(record, definition)) form->modified = 1;
    if (context && context->modified) form->modified = 1;
    if (form->entryObject && form->entryText && form->recordChanged) form->modified = 1;
    // An open transaction counts as a change, so that AcceptFormRecord goes on to the step that
    // validates it even when no field was touched.
    if (HasSubformTransactionOption() && TransactionOpen()) form->modified = 1;
}

// Returns 1 when the form may close or move on, which includes having nothing to save, and 0 when
// a handler refused or the save failed.
uint8_t AcceptFormRecord(FormState* form, uint8_t saveAllowed, uint8_t transactionAtStart) {
    ToolboxEvent event{};
    uint8_t answer = 0;
    // A window form may be refused by its handler: any nonzero message left in the event means no.
    // Web forms are not asked.
    if (!IsWebProcess()) {
        Send(form, &event, kFormMayAccept);
        answer = event.message ? 1 : 0;
    }
    if (answer == 1) return 0;
    int16_t table = int16_t(form->tableNumber);
    TableContext* context = GetTableContext(table);
    ComputeFormModified(form);
    if (form->modified && saveAllowed && context) {
        // Cleared first, so that an error left from earlier work is not taken for a failure of
        // this save.
        LastError = 0;
        auto validate = [&] {
            // Validates only a transaction begun while the form was running. One that was open at
            // the start is left for the caller to settle.
            if (HasSubformTransactionOption() && !transactionAtStart && TransactionOpen()) ValidateTransaction(0);
        };
        if (form->recordNumber == -3) {
            // With the number set to -3, a value of 0 or more after the save shows that the record
            // was really stored.
            context->recordNumber = -3;
            SaveCurrentRecord(table, 1);
            validate();
            if (context->recordNumber >= 0 && LastError == 0) {
                // The new record becomes the whole selection, so its position is 0.
                SelectOneRecord(table, context->recordNumber);
                context->position = 0;
            }
        } else if (context->recordNumber == form->recordNumber) {
            // Reached only while the table's current record is still the one the form shows. If
            // another has become current, nothing is saved and the result is still 1.
            SaveCurrentRecord(table, 1);
            validate();
        }
        if (LastError != 0) {
            // Clearing endOfEntry sends the form back to its event loop with the entry still in
            // place, so the user can correct it.
            form->endOfEntry = 0;
            return 0;
        }
    }
    return 1;
}

// Returns 1 for an accepted form and 0 for a cancelled one, for a deletion or when memory runs
// out. A null selection means the table's own current one. A given subtable record is used as the
// form's record but is not freed here.
uint8_t RunFormInWindow(Handle table, TableContext* selection, int32_t record, int32_t tableNumber,
                        uint8_t saveAllowed, uint8_t subtableForm, uint8_t scrollBars, Handle subtableRecord) {
    gFormRunner.deletedRecord = false;
    // The block comes back zeroed, and the code relies on this: fields not set below, such as
    // endOfEntry, cancelled and closingAction, start at 0.
    auto* run = reinterpret_cast<FormRun*>(TbxNewPtrClear(int32_t(sizeof(FormRun))));
    if (!run) return 0;
    FormState* form = &run->form;
    run->recordNumber = record;
    run->tableNumber = tableNumber;
    form->tableDefinition = table;
    bool web = IsWebProcess();
    form->webForm = web ? 1 : 0;
    if (HasAutomaticFormWindowOption() && !web) OpenFormWindow(form, kRecordFormWindow, scrollBars, 0);
    // Must be read before the load event: a transaction begun by the load handler then counts as
    // the form's own and is cancelled or validated with it.
    run->transactionAtStart = TransactionOpen() ? 1 : 0;
    form->window = web ? nullptr : TakeFormWindow(false);
    if (web) {
        GrafPtr current = nullptr;
        TbxGetPort(&current);
        form->window = current;
    }
    TableContext* context = GetTableContext(int16_t(tableNumber));
    form->tableContext = 0;
    form->tableNumber = tableNumber;
    form->recordNumber = record;
    form->currentPage = 0;
    form->modificationAllowed = saveAllowed;
    form->subtableForm = subtableForm;
    form->scrollBars = scrollBars;
    ReadNeighbours(form, selection ? selection : context, record);
    // Without a subtable record or a loaded current record the form's record stays null, and
    // ComputeFormModified then skips its field test.
    if (subtableForm && subtableRecord) form->record = subtableRecord;
    else if (context && context->loaded) form->record = context->recordBuffer;
    form->subformCount = -1;

    Send(form, &run->event, kFormLoad);
    // The load event may already end the entry. The loop, the about-to-close event and the save
    // are then skipped, and only the close event follows.
    if (!form->endOfEntry) {
        // Each pass handles one end of entry. The form goes round again when endOfEntry has been
        // cleared meanwhile: after a failed save, a refused deletion or a move to another record.
        for (;;) {
            RunLoop(form, &run->event);
            Send(form, &run->event, kFormAboutToClose);
            // A subtable form stops after one pass and neither saves nor deletes here, whatever
            // its closing action.
            if (subtableForm) break;
            if (form->cancelled) {
                // The form's transaction is cancelled before the deletion below, which would
                // otherwise be undone along with it.
                CancelFormTransaction(run->transactionAtStart);
                if (form->closingAction == 7) {
                    // A form that may not save may not delete either. Both flags are cleared and
                    // the form goes on as if the action had not been chosen.
                    if (!saveAllowed) {
                        form->endOfEntry = form->cancelled = 0;
                        continue;
                    }
                    int16_t t = int16_t(tableNumber);
                    // Needs a stored current record and a position inside the selection, so a new
                    // record or an empty selection deletes nothing.
                    if (context && context->recordNumber >= 0 && context->position >= 0 &&
                        context->position < context->count) {
                        // The record is named rather than taken as the
                        // current one, which would empty the selection: the
                        // form removes just that record from it.
                        LastError = 0;
                        // The global is put back right after the call, so that a later
                        // DeleteRecord does not act on this record's number.
                        const int32_t savedTarget = RecordToDelete;
                        const int32_t shown = GetSelectedRecordNumber(context->position, t);
                        RecordToDelete = shown;
                        DeleteRecord(t, 0, 1);
                        RecordToDelete = savedTarget;
                        // The selection changes only after a successful deletion. After a failure
                        // the record is still there and stays selected.
                        if (LastError == 0) {
                            RemoveFromSelection(t, context, shown);
                            gFormRunner.deletedRecord = true;
                        }
                    }
                    form->tableContext = 0;
                }
            } else {
                run->accepted = AcceptFormRecord(form, saveAllowed, run->transactionAtStart);
                uint8_t action = form->closingAction;
                // Moving needs an accepted entry and a stored record. At the end of the selection
                // MoveInSelection returns false, endOfEntry stays as it was, and the form closes
                // if it is set.
                if (run->accepted && action >= 3 && action <= 6 && context && form->recordNumber != -3 &&
                    MoveInSelection(context, action)) {
                    // The action is used up here. Left in place, it could move the selection again
                    // at the next end of entry.
                    form->closingAction = 0;
                    ShowRecordInForm(run, GetSelectedRecordNumber(context->position, int16_t(tableNumber)),
                                     saveAllowed);
                }
            }
            if (form->endOfEntry) break;
        }
    }
    Send(form, &run->event, kFormClose);
    if (!web && form->window) InvalidateCurrentPortRect(&form->window->portRect);
    // Catches a transaction that is still open on the ways out that did not settle it, such as a
    // form ended by its load event or a subtable form.
    CancelFormTransaction(run->transactionAtStart);
    uint8_t result = form->cancelled ? 0 : 1;
    TbxDisposePtr(reinterpret_cast<Ptr>(run));
    return result;
}

// Runs a form for typing search criteria and hands the resulting handle to the caller, who owns it
// from then on. The cancelled flag starts at 1, so a failed allocation reads as a cancel.
Handle RunQueryFormInWindow(Handle table, int32_t tableNumber, uint8_t* cancelled) {
    *cancelled = 1;
    auto* run = reinterpret_cast<FormRun*>(TbxNewPtrClear(int32_t(sizeof(FormRun))));
    if (!run) return 0;
    FormState* form = &run->form;
    const bool web = IsWebProcess();
    form->webForm = web ? 1 : 0;
    form->tableDefinition = table;
    form->window = TakeFormWindow(false);
    if (web) {
        GrafPtr current = nullptr;
        TbxGetPort(&current);
        form->window = current;
    }
    form->tableNumber = tableNumber;
    form->recordNumber = -3;
    form->queryMode = 1;
    // Criteria are typed into the fields as into a new record's.
    form->modificationAllowed = 1;
    form->subformCount = -1;
    Send(form, &run->event, kFormLoad);
    RunLoop(form, &run->event);
    ProcessRecord* p = CurrentProcessRecord();
    *cancelled = form->cancelled || (p && p->abort) ? 1 : 0;
    // The handle is taken out of the form before the close event and before the block is freed, so
    // that closing finds nothing there to dispose of.
    Handle criteria = form->queryCriteria;
    form->queryCriteria = 0;
    Send(form, &run->event, kFormClose);
    if (!web && form->window) InvalidateCurrentPortRect(&form->window->portRect);
    TbxDisposePtr(reinterpret_cast<Ptr>(run));
    return criteria;
}

// Shows a selection as a list, or straight away as a record form when it holds exactly one record
// and a list is not insisted on. The result goes into the process's OK value.
void RunSelectionForm(int16_t table, uint8_t modifiable, uint8_t alwaysList, uint8_t scrollBars) {
    ProcessRecord* p = CurrentProcessRecord();
    TableContext* context = GetTableContext(table);
    if (!p || !context) return;
    gFormRunner.deletedRecord = false;
    // The web values a nested run may change, put back at the end.
    const int16_t savedKind = p->webRequest.RequestKind;
    const int32_t savedRow = p->webRequest.ChosenRow;
    const Handle savedRefresh = p->webRequest.RefreshData;
    // Emptied for the length of the run, so the loops below free only refresh data that arrives
    // for them and not the caller's handle.
    p->webRequest.RefreshData = 0;
    uint8_t ok = 0;
    auto loadForForm = [&](int32_t record, uint8_t* save) {
        LoadCurrentRecord(record, table, 1, 0);
        *save = modifiable;
        // A record that loads as read-only opens without the right to save. The availability check
        // follows only when the table itself is not read-only, as otherwise the record's own state
        // is not the cause.
        if (context->readOnly && modifiable) *save = 0;
        if (context->readOnly && modifiable && !context->tableReadOnly) CheckRecordAvailable(table);
    };
    if (!alwaysList && context->count == 1) {
        context->position = 0;
        int32_t record = GetSelectedRecordNumber(0, table);
        uint8_t save = modifiable;
        loadForForm(record, &save);
        ok = RunFormInWindow(GetTableDefinition(table), context, record, table, save, 0, scrollBars);
    } else {
        FormState form{};
        ToolboxEvent event{};
        bool web = p->webRequest.IsWebProcess;
        if (HasAutomaticFormWindowOption() && !web) OpenFormWindow(&form, kListFormWindow, scrollBars, 0);
        form.window = web ? nullptr : TakeFormWindow(true);
        form.webForm = web ? 1 : 0;
        form.tableDefinition = GetTableDefinition(table);
        form.tableNumber = table;
        // The list itself shows no single record, so it carries the same -3 as a new record.
        form.recordNumber = -3;
        form.modificationAllowed = modifiable;
        form.scrollBars = 1;
        form.listForm = 1;
        form.subformCount = -1;
        Send(&form, &event, kFormLoad);
        while (!form.endOfEntry) {
            if (gFormRunner.loopHook) {
                gFormRunner.loopHook(&form);
                if (form.endOfEntry) break;
            }
            if (!web) {
                NextWindowEvent(&form, &event);
                continue;
            }
            FormState* outer = gWebLoopForm;
            gWebLoopForm = &form;
            RunFormEventLoop();
            gWebLoopForm = outer;
            // The abort is tested before the request kind, because an aborted wait leaves no
            // request to serve.
            if (p->abort) {
                form.endOfEntry = form.cancelled = 1;
                break;
            }
            int16_t kind = p->webRequest.RequestKind;
            if (kind == 3) {
                Send(&form, &event, kFormWebPost);
            } else if (kind == 6 && p->webRequest.ChosenRow >= 0 && p->webRequest.ChosenRow < context->count) {
                // The chosen row counts from 0 and has been checked against the count, so it
                // serves directly as the selection position.
                context->position = p->webRequest.ChosenRow;
                int32_t record = GetSelectedRecordNumber(context->position, table);
                uint8_t save = modifiable;
                loadForForm(record, &save);
                RunFormInWindow(form.tableDefinition, context, record, table, save, 0, form.scrollBars);
                // The record is let go when its form closes, so it does not stay loaded while the
                // list waits for the next request.
                UnloadCurrentRecord(table);
            } else if (kind == 14 || kind == 15) {
                Send(&form, &event, kFormWebRefresh);
                if (p->webRequest.RefreshData) TbxDisposeHandle(p->webRequest.RefreshData);
                p->webRequest.RefreshData = 0;
            }
        }
        form.modified = 0;
        Send(&form, &event, kFormClose);
        if (!web && form.window) InvalidateCurrentPortRect(&form.window->portRect);
        ok = form.cancelled ? 0 : 1;
    }
    // The record forms run from here overwrite these fields. The caller's own request has to look
    // untouched when it goes on.
    p->webRequest.RequestKind = savedKind;
    p->webRequest.ChosenRow = savedRow;
    p->webRequest.RefreshData = savedRefresh;
    p->ok = ok;
    SetOKVariable();
}

// Runs a named form as a dialog on the table's current record without saving anything. Returns 1
// if accepted, and 0 if cancelled, if the name is not found or if memory runs out.
uint8_t RunNamedFormDialog(int16_t table, const uint8_t* formName) {
    auto* form = reinterpret_cast<FormState*>(TbxNewPtrClear(int32_t(sizeof(FormState))));
    if (!form) return 0;
    Handle definition = GetTableDefinition(table);
    form->tableDefinition = definition;
    int16_t found = FindFormIndexByName(definition, formName);
    bool web = IsWebProcess();
    if (HasAutomaticFormWindowOption() && !web && found) OpenFormWindow(form, kDialogFormWindow, 0, found);
    form->window = web ? nullptr : TakeFormWindow(false);
    form->webForm = web ? 1 : 0;
    uint8_t result = 0;
    if (found) {
        TableContext* context = GetTableContext(table);
        ToolboxEvent event{};
        // Without a loaded record the number is -1 rather than -3, so the dialog is not taken for
        // the entry of a new record.
        form->recordNumber = context && context->loaded ? context->recordNumber : -1;
        form->record = context ? context->recordBuffer : 0;
        form->tableNumber = table;
        form->modificationAllowed = 1;
        form->displayOnly = 1;
        form->formNumber = found;
        form->subformCount = -1;
        Send(form, &event, kFormLoad);
        if (!form->endOfEntry) {
            RunLoop(form, &event);
            Send(form, &event, kFormAboutToClose);
        }
        // The dialog leaves no changes to be saved, so the flag is cleared before the close event.
        form->modified = 0;
        Send(form, &event, kFormClose);
        if (!web && form->window) InvalidateCurrentPortRect(&form->window->portRect);
        result = form->cancelled ? 0 : 1;
    }
    TbxDisposePtr(reinterpret_cast<Ptr>(form));
    return result;
}

// Works out where a form window opens. A dialog is centred at its full size; other windows are cut
// to the screen and start at a fixed corner, shifted for later processes.
Rect FormWindowRect(uint8_t kind, int16_t width, int16_t height, int16_t processNumber) {
    GDHandle device = TbxGetMainDevice();
    // Without a main device a screen 1024 wide and 768 high is assumed.
    Rect screen = device ? TbxDerefAs<GDevice>(device)->gdRect : Rect{0, 0, 768, 1024};
    const int32_t sw = screen.right - screen.left, sh = screen.bottom - screen.top;
    Rect r{};
    if (kind == kDialogFormWindow) {
        // On a screen of 1024 by 768, a dialog of 300 by 200 gets left (1024 - 20 - 300) / 2 + 10
        // = 362 and top (768 - 50 - 200) / 2 + 40 = 299.
        r.left = int16_t((sw - 20 - width) / 2 + 10);
        r.top = int16_t((sh - 50 - height) / 2 + 40);
        r.right = int16_t(r.left + width);
        r.bottom = int16_t(r.top + height);
        return r;
    }
    // On a screen of 1024 by 768 the content is held to 1004 by 718 at most.
    int32_t w = std::min<int32_t>(width, sw - 20), h = std::min<int32_t>(height, sh - 50);
    int32_t left = kFirstLeft, top = kFirstTop;
    // Process 5 is two steps on: left 10 + 20 = 30 and top 45 + 40 = 85, as long as the window is
    // small enough to leave that room. Processes up to 3 share the first place.
    if (processNumber > 3) {
        // Each later process a step further, never closer than 10 points
        // to the screen's right or bottom edge for it.
        left = std::max<int32_t>(kFirstLeft, std::min<int32_t>(left + 10 * (processNumber - 3), sw - 10 - w));
        top = std::max<int32_t>(kFirstTop, std::min<int32_t>(top + 20 * (processNumber - 3), sh - 10 - h));
    }
    r.left = int16_t(left);
    r.top = int16_t(top);
    r.right = int16_t(left + w);
    r.bottom = int16_t(top + h);
    return r;
}

// Opens a window sized to a form and puts it on the process's window stack. A null result is no
// proof of failure: it also means that the window on top is to be used as it is.
GrafPort* OpenFormWindow(FormState* form, uint8_t kind, uint8_t scrollBars, int16_t formNumber) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p || !form) return nullptr;
    int16_t table = int16_t(form->tableNumber);
    // A form number of 0 asks for the table's current output form for a list and input form
    // otherwise, and failing that for the default in the form list.
    if (formNumber == 0) {
        const TableContext* context = GetTableContext(table);
        if (context) formNumber = kind == kListFormWindow ? context->outputFormNumber : context->inputFormNumber;
        if (formNumber == 0) formNumber = FormListDefaultForm(TableFormList(form->tableDefinition), kind == kListFormWindow);
    }
    if (formNumber <= 0) return nullptr;
    FormListEntryInfo info;
    if (!ReadFormListEntry(TableFormList(form->tableDefinition), formNumber, &info)) return nullptr;
    FormLoadingChain chain;
    LoadFormByNumber(info.formNumber, &chain, true);
    Handle loaded = gForms.currentForm;
    // The loaded form is taken out of the global, as this method needs it only for measuring page
    // 1 and disposes of it below.
    gForms.currentForm = 0;
    if (!loaded) return nullptr;
    Handle objects = GetPageObjectList(loaded, 1);
    int16_t width, height;
    GetObjectListExtent(objects, &width, &height);
    DisposeFormObject(loaded);
    // With scroll bars the padding is 21 points, without them 5. A dialog gets none and keeps the
    // exact extent of its objects.
    const int16_t pad = scrollBars ? 21 : 5;
    if (kind == kListFormWindow) {
        width = int16_t(width + pad);
        // A list has a fixed height, since the extent of the form's objects says nothing about how
        // many rows are to be shown.
        height = scrollBars ? 330 : 314;
    } else if (kind == kRecordFormWindow) {
        width = int16_t(width + pad);
        height = int16_t(height + pad);
    }
    Rect bounds = FormWindowRect(kind, width, height, p->processNumber);
    // The top of the window stack: a kept entry stays, a plain one of about
    // the same width is reused.
    if (p->windowLevelCount > 0) {
        WindowLevelEntry& top = TbxDerefAs<WindowLevelEntry>(p->windowLevels)[p->windowLevelCount - 1];
        if (top.flag) return nullptr;
        if (!top.formState && top.window) {
            WindowPtr w = static_cast<WindowPtr>(top.window);
            // Widths up to 5 points apart count as the same: a window 500 wide is kept for a form
            // that needs 504, but not for one that needs 506.
            int32_t have = w->portRect.right - w->portRect.left;
            if (std::abs(have - (bounds.right - bounds.left)) <= 5) return nullptr;
        }
        // A top window that does not fit is closed first, so the new one takes its level instead
        // of piling up above it.
        CloseProcessWindowsToLevel(int16_t(p->windowLevelCount - 1));
    }
    int32_t size = int32_t(sizeof(WindowLevelEntry)) * (p->windowLevelCount + 1);
    if (!p->windowLevels) p->windowLevels = TbxNewHandleClear(size);
    else TbxSetHandleSize(p->windowLevels, size);
    // The size is compared afterwards because growing a handle can fail and leave the old block in
    // place. The count has not been raised yet, so the stack still holds.
    if (!p->windowLevels || TbxGetHandleSize(p->windowLevels) != size) return nullptr;
    if (p->windowLevelCount > 0) {
        WindowLevelEntry& below = TbxDerefAs<WindowLevelEntry>(p->windowLevels)[p->windowLevelCount - 1];
        // The window below is no longer activatable while the new one is on top. Its earlier state
        // is noted in its entry before it is changed.
        below.kind = IsWindowActivatable(below.window) ? 1 : 0;
        SetWindowActivatable(below.window, false);
    }
    uint8_t title[256] = {0};
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    // The new window takes over the current window's title; a dialog opens with an empty one.
    if (kind != kDialogFormWindow && current) TbxGetWTitle(current, title);
    WindowPtr window = NewWindowForProcess(&bounds, title, 1, kind == kDialogFormWindow ? 1 : 8, false, 0);
    if (!window) return nullptr;
    // The entry is looked up again through the handle, as the block may have moved while the
    // window was made. The count rises only now that there is a window to record.
    WindowLevelEntry& entry = TbxDerefAs<WindowLevelEntry>(p->windowLevels)[p->windowLevelCount++];
    entry = WindowLevelEntry{};
    entry.window = window;
    entry.savedGuard = p->windowLevelGuard;
    entry.kind = 1;
    // TakeFormWindow prefers this window to the current port, so the runner's next step picks up
    // the one just opened.
    p->currentLanguageWindow = window;
    TbxSetPort(window);
    return window;
}

// Waits for web requests and serves those that need no form event. It returns when a request is
// meant for the form, with its kind left in RequestKind, or when the process has to end, with
// abort set.
void RunFormEventLoop() {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    WebRequestState& web = p->webRequest;
    // This process's form: while it waits, other processes' loops set the
    // shared slot to theirs.
    FormState* const form = gWebLoopForm;
    if (!web.IsContextProcess) {
        // A process that serves a single request (no context) is never
        // handed another: nobody knows it. The form's page is its reply, and
        // the method is asked to end, so the process ends with its request
        // instead of waiting for good with its connection slot.
        if (web.Connection && !web.ReplySent) {
            GenerateWebFormPage(form, form && form->listForm);
            FlushWebReply();
        }
        p->ok = 0;
        SetOKVariable();
        p->abort = 1;
        LastError = -1000;
        return;
    }
    while (!web.ConnectionClosed && !web.ContextEnded) {
        // While the process waits, the form it shows is its form: the
        // connection processes that send that form's pictures (a chart
        // area's, a variable's) look for it there.
        void* savedForm = CurrentFormContext;
        if (form) CurrentFormContext = form;
        const bool timedOut = WaitForWebRequest(web);
        CurrentFormContext = savedForm;
        // A time-out ends the process just as a closed connection does. RequestTaken is set only
        // when a request really came.
        if (timedOut) {
            p->ok = 0;
            SetOKVariable();
            p->abort = 1;
        } else {
            web.RequestTaken = 1;
        }
        web.WaitingForRequest = 0;
        if (p->abort) return;
        // The context may have ended during the wait, and the request kind must not be acted on
        // then.
        if (web.ConnectionClosed || web.ContextEnded) break;
        switch (web.RequestKind) {
        case 8:
        // These kinds run a method and then wait again, so the form sees no event for them.
        case 10:
        case 11: RunWebRequestMethod(web.RequestKind); break;
        case 7: break; // the page goes out again with the reply
        case 9: ServeWebDocumentRequests(0); break;
        case 16:
        case 17: GenerateWebFormPage(form, web.RequestKind == 17); break;
        // Kinds such as 3, 6, 14 and 15 belong to the form: its loop reads RequestKind and sends
        // the matching event or opens the chosen row.
        default: return;
        }
    }
    // A context that ends while a connection is still asking gives it the form's page as a last
    // reply.
    if (web.ContextEnded && web.Connection) GenerateWebFormPage(form, false);
    if (web.ContextEnded || web.ConnectionClosed) {
        p->abort = 1;
        // Only an ended context sets the error that asks the running method to stop. A closed
        // connection sets abort alone.
        if (web.ContextEnded) LastError = -1000;
    }
}

void RunWebRequestMethod(int16_t kind) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    const HandedMethodCallScope handedCall(kind);
    WebRequestState& web = p->webRequest;
    // The number comes from outside: only the structure's own methods run.
    int16_t method = web.RequestedMethod;
    // Method numbers count from 1 and the table from 0: with 20 methods, 1 to 20 are accepted and
    // number 20 is entry 19. Anything else ends with an error before any state is changed.
    if (method < 1 || method > MethodTableCount() || !HasMethodTable()) {
        LastError = -9990;
        return;
    }
    // The method starts without a current object, as it is called by a request and not from an
    // object of the form. The reference comes back at the end.
    void* savedReference = p->currentObjectReference;
    p->currentObjectReference = nullptr;
    Handle lines = 0;
    int16_t count = 0;
    LoadMethodCode(MethodTableAt(int16_t(method - 1))->resourceId, &lines, &count);
    // A method run in a context from a posted request gets the posted
    // items as process variables first.
    if (kind == 10 && web.PostedBody) BindPostedFormData(nullptr, web.PostedBody);
    // Kind 10 passes no parameters, because its posted items arrive as process variables. The
    // other kinds pass the posted values.
    Handle parameters = kind == 10 ? 0 : web.PostedValues;
    int16_t parameterCount = kind == 10 ? 0 : web.PostedCount;
    PushMethodCall(method, 0);
    InvokeMethodCode(lines, count, 0, nullptr, nullptr, 0, 0, 0, 0, parameterCount, parameters, method);
    PopCallChain();
    if (lines) DisposeHandleList(&lines, &count);
    // The list is freed only after the method has run, since it is read as its parameters.
    // Clearing the fields keeps it from being freed again.
    if (kind == 8 && web.PostedValues) {
        // The values own their handles: each goes with the list.
        DisposeWebContextParameters(web.PostedValues, web.PostedCount);
        web.PostedValues = 0;
        web.PostedCount = 0;
    }
    p->currentObjectReference = savedReference;
    // A request to stop ends this method only. Left standing, the value would stop the method that
    // is showing the form as well.
    if (LastError == -1000) LastError = 0;
}

// Keeps a document available and runs the method requests that come in meanwhile, until the
// document is gone or the context ends. It takes over the handle; null means to go on with the
// document already pending.
void ServeWebDocumentRequests(Handle document) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    WebRequestState& web = p->webRequest;
    // A single-request process has nothing more to serve: its page goes out
    // once its method has ended, which it is asked to do now.
    if (web.IsWebProcess && !web.IsContextProcess) {
        // The handle was given over by the caller, so it has to be freed even though it is not
        // served.
        if (document) TbxDisposeHandle(document);
        p->ok = 0;
        LastError = -1000;
        return;
    }
    if (document) {
        // A new document replaces the one still pending, which is freed, and the reply counters
        // start again at 0 for it.
        if (web.PendingDocument) TbxDisposeHandle(web.PendingDocument);
        web.PendingDocument = document;
        web.ReplyCounters[0] = web.ReplyCounters[1] = 0;
    }
    while (!web.ContextEnded && web.PendingDocument) {
        // The closed connection is tested before each wait, because no request could arrive to end
        // it.
        if (web.ConnectionClosed) {
            p->ok = 0;
            p->abort = 1;
            LastError = -1000;
            break;
        }
        const bool timedOut = WaitForWebRequest(web);
        web.WaitingForRequest = 0;
        // A time-out here drops the document and sets OK to 0 but leaves abort alone, so the
        // calling method goes on, unlike in RunFormEventLoop.
        if (timedOut) {
            TbxDisposeHandle(web.PendingDocument);
            web.PendingDocument = 0;
            p->ok = 0;
            break;
        }
        if (p->abort) break;
        int16_t kind = web.RequestKind;
        // Other kinds run nothing here. The loop then looks again whether the document is still
        // pending, and waits if it is.
        if (kind == 8 || kind == 10 || kind == 11) RunWebRequestMethod(kind);
    }
}
