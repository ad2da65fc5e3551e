// The lines of a subform area: entering an area, adding a line (a new
// subrecord, or a new record of the related table saved at once with its
// link values), and opening a line's record in the table's input form,
// which the form's subform state runs in the same window.
//
// A subtable field keeps its subrecords in two chains: the field's chain of
// every subrecord (nextSubrecord, headed by the field's value) and the list's
// own chain (nextSelectedSubrecord, headed by the field's first inline
// word). A line added or put back is linked in both.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/SubformLineRecords.h"

#include "engine/services/Alerts.h"
#include "engine/services/MenuBars.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/db/Users.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

// The area event an area entry object gets when the form window is left.
constexpr int16_t kAreaWindowLeftMessage = 41;

// Meant for one access at a time: calling it again at each use avoids holding a pointer while the
// buffer may move.
RecordBuffer* Buffer(Handle h) { return TbxDerefAs<RecordBuffer>(h); }

uint8_t FieldTypeOf(Handle definition, int16_t field) { return FieldDescriptorOf(definition, field)[kFieldType]; }
// Copied bytewise, because the offset in the descriptor need not be aligned for a 16-bit read.
int16_t DescriptorWord(Handle definition, int16_t field, int offset) {
    int16_t word;
    std::memcpy(&word, FieldDescriptorOf(definition, field) + offset, 2);
    return word;
}

// Gives null for a missing record, an empty field or a field that is not a subtable. The handle is
// the first four bytes of the value's payload.
Handle FieldChainHead(Handle definition, Handle record, int16_t field) {
    if (!definition || !record || !SubtableOfField(definition, field)) return 0;
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    Handle head = 0;
    std::memcpy(&head, value.payload, 4);
    return head;
}

// Gives the field's chain a new head without freeing anything but what the
// old head alone holds (the field's store frees the chain it replaces and
// clears the list's head and the deleted chain, which are put back).
void SetFieldChainHead(Handle definition, Handle record, int16_t field, Handle head, Handle dropped) {
    Handle listHead = GetSubrecordsOfField(definition, record, field);
    Handle deleted = GetSubtableFieldExtra(definition, record, field);
    // Emptied before the store, so that the store finds no deleted chain to free.
    SetSubtableFieldExtra(definition, record, field, 0);
    // Cutting the links confines the freeing to this one subrecord: to drop A from A, B, C, A is
    // cut loose first, and the store then frees A and leaves B and C to the new head.
    if (dropped) {
        Buffer(dropped)->nextSubrecord = 0;
        Buffer(dropped)->nextSelectedSubrecord = 0;
    }
    TypedValue chain{};
    chain.type = kFieldSubtableType;
    std::memcpy(chain.payload, &head, 4);
    SetFieldValue(definition, record, field, &chain);
    // Put back after the store, which clears both. Setting them earlier would lose them.
    SetSubrecordsOfField(definition, record, field, listHead);
    SetSubtableFieldExtra(definition, record, field, deleted);
}

// Links a new subrecord at the end of both chains (as the first element of
// a field that has none).
void AppendSubrecord(Handle definition, Handle record, int16_t field, Handle subrecord) {
    Handle head = FieldChainHead(definition, record, field);
    Handle listHead = GetSubrecordsOfField(definition, record, field);
    if (head) {
        Handle last = head;
        while (Buffer(last)->nextSubrecord) last = Buffer(last)->nextSubrecord;
        Buffer(last)->nextSubrecord = subrecord;
    } else {
        // An empty field has no last subrecord to link to, so its value itself has to be set.
        SetFieldChainHead(definition, record, field, subrecord, 0);
    }
    if (listHead) {
        Handle last = listHead;
        while (Buffer(last)->nextSelectedSubrecord) last = Buffer(last)->nextSelectedSubrecord;
        Buffer(last)->nextSelectedSubrecord = subrecord;
    } else if (!head) {
        SetSubrecordsOfField(definition, record, field, subrecord);
    }
}

// The subform area's lines that show at once.
int16_t VisibleLines(const SubformEntry* entry) {
    // An area 100 high with header 10, footer 10 and lines of 16 shows 5. The result is at least
    // 1, even in an area too low for a full line, so scrolling can still bring a line into view.
    const Rect& r = FormObjectOf(entry->areaObject)->rect;
    const int32_t body = int32_t(r.bottom - r.top) - entry->headerHeight - entry->footerHeight;
    return int16_t(std::max<int32_t>(body / std::max<int16_t>(entry->lineHeight, 1), 1));
}

// The line form's objects: a loaded form's page 1 (page 0 in front), or a
// chain as it stands.
Handle LineObjects(const SubformEntry* entry) {
    if (!entry || !entry->objects) return 0;
    if (FormObjectOf(entry->objects)->type == kFormRecordType) return GetPageObjectList(entry->objects, 1);
    return entry->objects;
}

// The first object of the line that may be entered.
Handle FirstEnterableObject(Handle chain, FormEventContext* context) {
    return FindEnterableObject(context, chain, chain, true, false);
}

// Sends a click made by the program: at -1000 for the entry object, at
// -1001 for the current subform area.
void ClickByProgram(int16_t horizontal, FormEventContext* context) {
    // The click lives on the stack, so the context's own event must be put back before returning.
    // The horizontal position is what tells the click handler that the program made it.
    ToolboxEvent click{};
    click.kind = kFormMouseDown;
    click.where.h = horizontal;
    ToolboxEvent* saved = context->event;
    context->event = &click;
    HandleFormClick(context);
    context->event = saved;
}

void ShowCreationAlert() {
    uint8_t text[256];
    GetIndexedString(text, kLineCreationAlertList, kLineCreationAlertItem);
    ShowAlert(text);
}

// A new record of the related table for a line, saved at once: its number,
// -3 when it could not be saved (the record is then released).
int32_t CreateLinkedRecord(int16_t table, FormEventContext* context) {
    // Record number -3 asks for a new record. From here the order matters: the transaction has to
    // be open before the save, and the link values have to be in the record by then.
    LoadCurrentRecord(-3, table, 0, 0);
    TableContext* related = GetTableContext(table);
    if (!related || !related->loaded || !related->recordBuffer) return -3;
    // Bit 0 is set in new records and cleared when an existing line is opened, so a new line
    // counts as changed before a field has been filled in.
    Buffer(related->recordBuffer)->changedFields[0] |= 1;
    // A transaction that is already running is used as it is.
    if (HasSubformTransactionOption() && !InTransaction()) StartTransaction(0);
    CopyLinkValuesToNewRecord(table, context);
    SaveNewRecord(table, 0);
    related = GetTableContext(table);
    // A record number still negative after saving shows that the save did not take place.
    if (!related || related->recordNumber < 0) {
        UnloadCurrentRecord(table);
        return -3;
    }
    return related->recordNumber;
}

} // namespace

bool ReplaceSubrecordInField(Handle definition, Handle record, int16_t field, Handle subrecord, Handle replacement) {
    Handle subtable = SubtableOfField(definition, field);
    // Nothing is altered until the subrecord has been found in the field's chain, so a false
    // result leaves both chains as they were.
    Handle head = FieldChainHead(definition, record, field);
    if (!subtable || !subrecord) return false;
    Handle previous = 0;
    Handle at = head;
    // The chains link forward, so the predecessor is remembered along the way. It is what gets
    // relinked: replacing B by X in A, B, C gives A, X, C, and with no replacement A, C.
    while (at && at != subrecord) {
        previous = at;
        at = Buffer(at)->nextSubrecord;
    }
    if (!at) return false;
    // The list's own chain first, while the subrecord still holds its links.
    Handle listHead = GetSubrecordsOfField(definition, record, field);
    Handle listPrevious = 0;
    Handle listAt = listHead;
    while (listAt && listAt != subrecord) {
        listPrevious = listAt;
        listAt = Buffer(listAt)->nextSelectedSubrecord;
    }
    // The list can lack a subrecord that the field holds. In that case just the field's chain
    // changes.
    if (listAt) {
        Handle after = Buffer(subrecord)->nextSelectedSubrecord;
        Handle link = after;
        if (replacement) {
            Buffer(replacement)->nextSelectedSubrecord = after;
            link = replacement;
        }
        // Without a predecessor the subrecord headed the list, so the head itself moves on.
        if (listPrevious) Buffer(listPrevious)->nextSelectedSubrecord = link;
        else SetSubrecordsOfField(definition, record, field, link);
    }
    Handle next = Buffer(subrecord)->nextSubrecord;
    Handle link = next;
    if (replacement) {
        Buffer(replacement)->nextSubrecord = next;
        link = replacement;
    }
    if (previous) {
        // Unlinked first, then stripped of its own links and freed, so that freeing it cannot
        // reach the subrecords behind it.
        Buffer(previous)->nextSubrecord = link;
        Buffer(subrecord)->nextSubrecord = 0;
        Buffer(subrecord)->nextSelectedSubrecord = 0;
        FreeRecordBuffer(subtable, subrecord);
    } else {
        // The field drops its first subrecord itself.
        SetFieldChainHead(definition, record, field, link, subrecord);
    }
    return true;
}

// Follows the chain of every subrecord, including those the list does not show, so it can differ
// from LastSubrecordInList.
Handle LastSubrecordOfField(int16_t field, FormEventContext* context) {
    FormState* form = context->form;
    Handle last = FieldChainHead(form->tableDefinition, form->record, field);
    while (last && Buffer(last)->nextSubrecord) last = Buffer(last)->nextSubrecord;
    return last;
}

// Follows the list's own chain, so this is the last line of the list and not necessarily the last
// subrecord of the field.
Handle LastSubrecordInList(int16_t field, FormEventContext* context) {
    FormState* form = context->form;
    if (!form->tableDefinition || !form->record) return 0;
    Handle last = GetSubrecordsOfField(form->tableDefinition, form->record, field);
    while (last && Buffer(last)->nextSelectedSubrecord) last = Buffer(last)->nextSelectedSubrecord;
    return last;
}

// The chains have no backward links, so this walks from the head. Null means either that the
// subrecord is the first or that it is not in the field.
Handle PreviousSubrecord(int16_t field, Handle subrecord, FormEventContext* context) {
    FormState* form = context->form;
    Handle previous = 0;
    for (Handle at = FieldChainHead(form->tableDefinition, form->record, field); at; at = Buffer(at)->nextSubrecord) {
        if (at == subrecord) return previous;
        previous = at;
    }
    return 0;
}

// Fills the link fields of the related table's new record, which must already be loaded as that
// table's current record. A field related to field 1 of table 2, whose current record holds 42
// there, becomes 42. A subtable form has no such links and is left alone.
void CopyLinkValuesToNewRecord(int16_t relatedTable, FormEventContext* context) {
    if (context->form->subtableForm) return;
    Handle definition = GetTableDefinition(relatedTable);
    const TableContext* own = GetTableContext(relatedTable);
    if (!definition || !own || !own->recordBuffer) return;
    const int16_t fields = FieldCountOf(definition);
    for (int16_t f = 1; f <= fields; ++f) {
        const uint16_t flags = FieldFlagsOf(definition, f);
        // A visible field with an automatic relation is needed here. Other fields keep their
        // value.
        if (!(flags & kFieldAutomaticRelation) || (flags & kFieldInvisible)) continue;
        if (FieldTypeOf(definition, f) == kFieldSubtableType) continue;
        const int16_t otherTable = DescriptorWord(definition, f, kFieldRelatedTable);
        const int16_t otherField = DescriptorWord(definition, f, kFieldRelatedField);
        // A copy needs a loaded record on the other side and a field of the same type. If
        // something is missing, this field is skipped and the rest go on.
        Handle otherDefinition = GetTableDefinition(otherTable);
        const TableContext* other = GetTableContext(otherTable);
        if (!otherDefinition || otherField < 1 || otherField > FieldCountOf(otherDefinition) || !other ||
            !other->loaded || !other->recordBuffer || FieldTypeOf(otherDefinition, otherField) != FieldTypeOf(definition, f))
            continue;
        TypedValue value{};
        GetFieldValue(otherDefinition, other->recordBuffer, otherField, &value);
        SetFieldValue(definition, own->recordBuffer, f, &value);
        DisposeValue(&value);
    }
}

// For a subform area this goes on to its first line's first enterable object, which comes back
// here. An area inside the line form has no entry, so EnterSubformArea returns and the recursion
// ends.
void EnterFormObjectByProgram(Handle definition, Handle record, Handle object, FormEventContext* context) {
    (void)record;
    if (!object) return;
    if (FormObjectOf(object)->type == kSubformObjectType) {
        EnterSubformArea(object, context);
        return;
    }
    // The object is entered and scrolled into view before the click is sent, since the click goes
    // to what is current by then.
    EnterFormObject(context, object);
    if (context->form->window) ScrollToEntryObject(context);
    ClickByProgram(definition == context->form->tableDefinition ? kSyntheticEntryClick : kSyntheticAreaClick,
                   context);
}

// Makes the area current, scrolls it to the top, makes its first line current and enters that
// line's first enterable object. An object without an entry clears the current area instead.
void EnterSubformArea(Handle area, FormEventContext* context) {
    FormState* form = context->form;
    const int16_t index = FindFormObjectEntryIndex(area, form);
    SubformEntry* entry = FormSubformEntry(form, index);
    if (!entry) {
        form->subformMarkerDrawn = 0;
        form->currentSubformArea = 0;
        return;
    }
    form->currentSubformArea = area;
    // Redrawn just when it was scrolled, as the lines in view are otherwise unchanged.
    if (entry->firstVisibleLine != 0) {
        entry->firstVisibleLine = 0;
        if (entry->scrollBar) TbxSetControlValue(entry->scrollBar, 0);
        if (form->window) DrawSubformArea(index, true, context);
    }
    const int16_t kind = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    if (kind < 1) {
        const int16_t table = int16_t(-kind);
        // Saved before another record of the same table is loaded, since loading replaces the
        // table's current record.
        SaveSubformLineRecord(entry->selectedLine, table, form);
        // Saving may have rebuilt the entries, so the pointer is fetched again.
        entry = FormSubformEntry(form, index);
        TableContext* related = GetTableContext(table);
        // Record 0 of the selection is the first line. With an empty selection the area stays
        // current without a line.
        if (related && related->count > 0) {
            LoadCurrentRecord(GetSelectedRecordNumber(0, table), table, 0, 0);
            related = GetTableContext(table);
            related->position = 0;
            entry->editedRecord = 0;
            entry->lineRecord = related->loaded ? related->recordBuffer : 0;
        } else {
            entry->editedRecord = -1;
            entry->lineRecord = 0;
        }
    } else {
        Handle first = GetNthSubrecord(form->tableDefinition, form->record, kind, 0);
        // An empty subtable leaves the area current with nothing entered; AddSubformLine can then
        // make the first line.
        if (!first) return;
        SetCurrentSubrecordOf(form->tableDefinition, kind, first);
        entry->lineRecord = first;
        entry->editedRecord = 0;
    }
    if (Handle object = FirstEnterableObject(LineObjects(entry), context))
        EnterFormObjectByProgram(entry->tableDefinition, entry->lineRecord, object, context);
}

// Goes on with the area's current line if it has one, and makes a new line otherwise. The entry
// pointer is fetched again after calls that run methods or save, because the entries may have been
// rebuilt by then.
void AddSubformLine(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("AddSubformLine", form);
    Handle area = form->currentSubformArea;
    if (!area || !IsObjectEnterable(context, area)) return;
    // 1.
    const int16_t index = FindFormObjectEntryIndex(area, form);
    // The entry object may refuse to be left, and then nothing has changed yet.
    if (!FormSubformEntry(form, index) || !LeaveEntryObject(context)) return;
    SubformEntry* entry = FormSubformEntry(form, index);
    const int16_t kind = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    const int16_t table = int16_t(kind < 1 ? -kind : 0);
    // A subrecord lives inside the form's record, so without that record there is nothing to add
    // to.
    if (kind >= 1 && !form->record) return;
    // 2.
    if (kind >= 1) {
        // The kept handle may belong to a subrecord removed since. It is looked up in the chain
        // before being used.
        if (entry->lineRecord && !ContainsSubrecord(form->tableDefinition, form->record, kind, entry->lineRecord))
            entry->lineRecord = 0;
    } else {
        SaveSubformLineRecord(entry->selectedLine, table, form);
        entry = FormSubformEntry(form, index);
    }
    form->currentSubformArea = area;
    // 3. The current line as it is, or a new one.
    bool isNew = false;
    const TableContext* related = kind < 1 ? GetTableContext(table) : nullptr;
    if (kind >= 1 && entry->lineRecord) {
        // The position is worked out anew, because lines before this one may have been added or
        // removed.
        entry->editedRecord = FindSubrecordIndex(form->tableDefinition, form->record, kind, entry->lineRecord);
    } else if (kind < 1 && related && entry->editedRecord >= 0 && entry->editedRecord < related->count) {
        LoadCurrentRecord(GetSelectedRecordNumber(entry->editedRecord, table), table, 0, 0);
        related = GetTableContext(table);
        entry->lineRecord = related && related->loaded ? related->recordBuffer : 0;
    } else if (kind < 1) {
        // Without the right to create records the user sees an alert and no line is made.
        if (!IsCurrentUserInGroup(TableAccessGroup(table, kCreateAccessGroup))) {
            ShowCreationAlert();
            return;
        }
        isNew = true;
        if (CreateLinkedRecord(table, context) < 0) return;
        // The saved record goes to the end of the selection, so with 4 lines before, the count
        // becomes 5 and the new line is number 4, counted from 0.
        AppendSavedRecordToSelection(table, GetTableContext(table)->recordNumber);
        TableContext* selection = GetTableContext(table);
        entry = FormSubformEntry(form, index);
        entry->lineCount = int16_t(std::clamp<int32_t>(selection->count, 0, 32767));
        SetSubformScrollMaximum(entry, entry->lineCount);
        entry->editedRecord = entry->lineCount - 1;
        selection->position = entry->editedRecord;
        entry->lineRecord = selection->recordBuffer;
    } else {
        isNew = true;
        Handle subtable = SubtableOfField(form->tableDefinition, kind);
        Handle line = 0;
        NewRecordBuffer(subtable, &line, 0);
        if (!line) return;
        ClearSecondFieldFlags(subtable, line);
        Buffer(line)->changedFields[0] |= 1;
        // Counted before the line is linked, so it is also the new line's number from 0: with 3
        // subrecords the new one is 3 and the line count becomes 4.
        const int16_t count = CountSubrecords(form->tableDefinition, form->record, kind);
        SetSubformScrollMaximum(entry, count + 1);
        entry->lineCount = int16_t(count + 1);
        AppendSubrecord(form->tableDefinition, form->record, kind, line);
        // A new subrecord changes the record that holds it, so the form's record and its table are
        // marked as changed too.
        Buffer(form->record)->changedFields[0] |= 1;
        if (TableContext* own = GetTableContext(int16_t(form->tableNumber))) own->modified = 1;
        SetCurrentSubrecordOf(form->tableDefinition, kind, line);
        entry->lineRecord = line;
        entry->editedRecord = count;
    }
    const int16_t line = entry->editedRecord;
    if (line < 0) return;
    // The area knows its new line: the refresh after the methods does not
    // start it over.
    entry->lastLineCount = entry->lineCount;
    if (const TableContext* selection = kind < 1 ? GetTableContext(table) : nullptr) {
        entry->selectionCounters[0] = selection->changeCount;
        entry->selectionCounters[1] = selection->currentRecordChangeCount;
    }
    // 4. The line scrolls into view by exactly the lines it lacks.
    const int16_t visible = VisibleLines(entry);
    const int16_t missing = int16_t(line - (entry->firstVisibleLine + visible) + 1);
    if (missing > 0) {
        entry->firstVisibleLine = int16_t(entry->firstVisibleLine + missing);
        if (entry->scrollBar) TbxSetControlValue(entry->scrollBar, entry->firstVisibleLine);
    }
    // 5. The line's methods: event 1 for a new line, 2 for an existing one.
    Handle lineRecord = entry->lineRecord;
    if (lineRecord) ClearSecondFieldFlags(entry->tableDefinition, lineRecord);
    // The line's method runs between PrepareFormForMethod and RefreshFormAfterMethod, and the area
    // objects' methods of a new line belong between them too.
    PrepareFormForMethod(false, context);
    CallFormObjectMethod(entry->tableDefinition, lineRecord, 0, index, line, 0,
                         isNew ? kMethodNewLine : kMethodExistingLine, context);
    // The method may have rebuilt the entries, so the old pointer must not be used.
    entry = FormSubformEntry(form, index);
    if (isNew && entry) {
        const Rect& r = FormObjectOf(area)->rect;
        const int16_t top = int16_t(r.top + entry->headerHeight + (line - entry->firstVisibleLine) * entry->lineHeight);
        RunAreaObjectMethods(entry->tableDefinition, entry->lineRecord, area, LineObjects(entry),
                             int16_t(kind < 1 ? table : -form->tableNumber), kMethodNewLine, top,
                             int16_t(top + entry->lineHeight), 0);
    }
    RefreshFormAfterMethod(false, context);
    if (!(entry = FormSubformEntry(form, index))) return;
    // 6. Drawing goes through the lines' records: the added line is made
    // current again for its entry.
    if (form->window) {
        // Kept before drawing, which goes through the records of other lines and can leave one of
        // them as the entry's line.
        Handle drawnLine = entry->lineRecord;
        const int32_t number = kind < 1 && GetTableContext(table) ? GetTableContext(table)->recordNumber : -1;
        // After a scroll of more than one line the area is drawn whole, otherwise just this line,
        // which DrawSubformLine counts from 1.
        if (missing > 1) DrawSubformArea(index, false, context);
        else DrawSubformLine(index, int16_t(line + 1), context);
        if (!(entry = FormSubformEntry(form, index))) return;
        entry->editedRecord = line;
        if (kind >= 1) {
            entry->lineRecord = drawnLine;
            SetCurrentSubrecordOf(form->tableDefinition, kind, drawnLine);
        } else if (TableContext* related = GetTableContext(table)) {
            // Loaded again if drawing has left another record current, or none.
            if (related->recordNumber != number || !related->loaded) {
                LoadCurrentRecord(number, table, 0, 0);
                related = GetTableContext(table);
            }
            related->position = line;
            entry->lineRecord = related->loaded ? related->recordBuffer : 0;
        }
    }
    // 7.
    if (Handle object = FirstEnterableObject(LineObjects(entry), context))
        EnterFormObjectByProgram(entry->tableDefinition, entry->lineRecord, object, context);
}

// Tells an area object that holds the entry that its window is being left, then takes away the
// menu bar the form added.
void LeaveFormWindow(FormEventContext* context) {
    FormState* form = context->form;
    if (form->window && !form->changeMethodRunning && form->entryObject && IsAreaObject(form->entryObject)) {
        ProcessRecord* process = CurrentProcessRecord();
        // Running the area changes the drawing rectangle, the scroll origin and the clip, which
        // the rest of the window shares. The three are saved here and put back after the call.
        const Rect savedRect = process ? process->drawingRect : Rect{};
        const int16_t savedScroll[4] = {FormScrollOrigin[0], FormScrollOrigin[1], FormScrollOrigin[2],
                                        FormScrollOrigin[3]};
        Handle clip = TbxNewRgn();
        TbxGetClip(clip);
        SetFormScrollAndClip(context);
        CurrentFormEvent.eventCode = kAreaWindowLeftMessage;
        RunThenRedrawForm(form->entryObject, 1, form);
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
        std::copy(savedScroll, savedScroll + 4, FormScrollOrigin);
        if (process) process->drawingRect = savedRect;
    }
    // The menu bar number may be stored negative, so -3 and 3 name the same bar. It is dropped if
    // it is still the one the process added.
    const int16_t bar = int16_t(form->menuBar < 0 ? -form->menuBar : form->menuBar);
    if (bar != 0 && bar == ProcessAddedMenuBar()) {
        DropProcessMenuBar(bar);
        ScheduleMenuBarUpdate();
    }
}

// Record -3 asks for a new line. Otherwise it is the record number in a related table; for a
// subtable the line comes from the entry's lineRecord. With prepare set, the nested form is loaded
// afresh; without it, the form already loaded moves on to another record. The caller sets
// editedSubformEntry beforehand.
void OpenLineInInputForm(int32_t record, int16_t page, bool prepare, FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("OpenLineInInputForm", form);
    FormState* sub = form->subformState;
    if (!sub) {
        // The state the line's form runs in is made at the first line the
        // form opens, and kept for the next ones until the form's close,
        // which only a loaded form gets.
        if (!form->formLoaded) return;
        // The block starts out zeroed, so fields not set below begin empty.
        sub = reinterpret_cast<FormState*>(TbxNewPtrClear(int32_t(sizeof(FormState))));
        if (!sub) return;
        form->subformState = sub;
        form->ownsSubformState = 1;
    }
    // 1.
    form->openingLine = 1;
    if (prepare) PrepareFormForMethod(false, context);
    // Paired with the call further down that passes 1. A return placed between the two would skip
    // the second one.
    AdjustSwitchLock(0, 0);
    // 2. What the line is.
    SubformEntry* entry = FormSubformEntry(form, form->editedSubformEntry);
    // Without an entry the kind is the form's own table, negated, so a list form's line takes the
    // same path as a related table's.
    const int16_t kind = EditedLineKind(form);
    Handle definition = form->tableDefinition;
    uint8_t modify = form->modificationAllowed;
    if (entry) {
        const auto* area = FormObjectAs<SubformObjectRecord>(entry->areaObject);
        definition = kind < 1 ? GetTableDefinition(int16_t(-kind)) : SubtableOfField(form->tableDefinition, kind);
        // The line can be changed when both the area and the outer form allow it.
        modify = uint8_t((area->option & kSubformLinesEnterable) && form->modificationAllowed);
    }
    // 3. The nested form's settings.
    sub->window = form->window;
    // A subtable has no table number of its own, so its form keeps the outer form's: kind -3 gives
    // table 3, kind 2 the form's table.
    sub->tableNumber = kind < 1 ? -kind : form->tableNumber;
    sub->tableDefinition = definition;
    sub->modificationAllowed = modify;
    sub->subtableForm = uint8_t(kind >= 1);
    // The nested state is used again for later lines, so flags left from the previous line have to
    // be reset.
    sub->displayOnly = sub->listForm = sub->queryMode = 0;
    sub->recordNumber = record;
    sub->startedInTransaction = form->startedInTransaction;
    sub->endOfEntry = sub->cancelled = 0;
    sub->closingAction = 0;
    if (kind < 1) {
        // 4. A related table's record, or a list form's.
        const int16_t table = int16_t(-kind);
        // Changes in the line being edited are saved before the table's current record is
        // replaced.
        if (!form->listForm) SaveSubformLineRecord(entry ? entry->selectedLine : 0, table, form);
        entry = FormSubformEntry(form, form->editedSubformEntry);
        if (record == -3) {
            LoadCurrentRecord(-3, table, 0, 0);
            if (!form->listForm) CopyLinkValuesToNewRecord(table, context);
        } else {
            TableContext* related = GetTableContext(table);
            const uint8_t readOnly = related ? related->readOnly : 0;
            // The flag is raised just for the load, so that a line which may not be changed is
            // loaded as read-only, and is then put back to what it was for later loads.
            if (related && !modify) related->readOnly = 1;
            LoadCurrentRecord(record, table, 0, 0);
            if ((related = GetTableContext(table)) && !modify) related->readOnly = readOnly;
        }
        TableContext* related = GetTableContext(table);
        sub->record = related && related->loaded ? related->recordBuffer : 0;
        if (sub->record) {
            // A new record starts marked as changed, while an existing one starts unmarked.
            if (record == -3) Buffer(sub->record)->changedFields[0] |= 1;
            else Buffer(sub->record)->changedFields[0] &= uint8_t(~1);
        }
        // A table that is itself read-only overrides what the area allows, except for a new
        // record.
        if (related && related->readOnly && modify && record != -3) sub->modificationAllowed = 0;
        if (entry) entry->lineRecord = sub->record;
        if (form->listForm) {
            ClearRelatedFieldFlags(context);
            PublishUserSet(context);
            CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, kMethodListLineOpened, context);
        }
        // 6.
        related = GetTableContext(table);
        // Positions count from 0: in a selection of 5, position 0 has no previous record and
        // position 4 no next one. A new record has neither.
        sub->hasPreviousRecord = uint8_t(record != -3 && related && related->position > 0);
        sub->hasNextRecord = uint8_t(record != -3 && related && related->position < related->count - 1);
    } else {
        // 5. A subrecord: a new one linked at the end, or the line's own,
        // whose copy gives the line back when the form is cancelled.
        Handle subtable = definition;
        Handle line = 0;
        if (record == -3) {
            NewRecordBuffer(subtable, &line, 0);
            if (line) {
                // The new subrecord is linked before the form opens, so it is already part of the
                // form's record while it is being edited.
                AppendSubrecord(form->tableDefinition, form->record, kind, line);
                Buffer(line)->changedFields[0] |= 1;
                Buffer(form->record)->changedFields[0] |= 1;
                if (entry) entry->editedRecord = CountSubrecords(form->tableDefinition, form->record, kind) - 1;
            }
        } else if (entry && entry->lineRecord) {
            line = entry->lineRecord;
            Buffer(line)->changedFields[0] &= uint8_t(~1);
            if (Handle next = Buffer(line)->nextSubrecord) Buffer(next)->changedFields[0] &= uint8_t(~1);
            // The copy of the line edited before is freed first, because its handle is about to be
            // overwritten.
            DropEditedLineCopy(form, kind);
            CopyRecordBuffer(subtable, line, &form->editedLineCopy, 1, 1);
        }
        if (entry) entry->lineRecord = line;
        SetCurrentSubrecordOf(form->tableDefinition, kind, line);
        sub->record = line;
        // 6.
        sub->hasNextRecord = uint8_t(record != -3 && line && Buffer(line)->nextSubrecord);
        // The next subrecord is read from the link, while the previous one takes a walk from the
        // head of the chain.
        sub->hasPreviousRecord = uint8_t(record != -3 && line && PreviousSubrecord(kind, line, context));
    }
    AdjustSwitchLock(0, 1);
    // Page 0 lies behind the other pages and is not opened by itself, so a page below 1 becomes 1.
    sub->currentPage = std::max<int16_t>(page, 1);
    // 7.
    if (prepare) {
        LeaveFormWindow(context);
        if (entry) {
            const auto* area = FormObjectAs<SubformObjectRecord>(entry->areaObject);
            // The form named by the area becomes the related table's input form before the nested
            // form loads. A name that is not found leaves the table's choice as it is.
            const int16_t input = FindFormIndexByName(definition, area->detailFormName);
            const int16_t table = int16_t(kind < 1 ? -kind : form->tableNumber);
            if (input > 0 && kind < 1)
                if (TableContext* related = GetTableContext(table)) related->inputFormNumber = input;
        }
        if (ProcessRecord* process = CurrentProcessRecord()) {
            if (kind < 1) {
                // A related record starts outside the current subtable path, so the path is kept
                // in the form. A subtable line goes one level deeper instead and pushes its field
                // number.
                form->savedPathDepth = process->subtableLevelCount;
                std::copy(process->subtableLevels, process->subtableLevels + kSubtableLevelDepth,
                          form->savedSubtablePath);
            } else {
                PushProcessContextWord(kind);
            }
        }
        // The line's form is chosen afresh from its table: the last line
        // opened may have been of another area's table.
        sub->formNumber = 0;
        ToolboxEvent load{};
        load.kind = kFormLoad;
        DispatchFormEvent(sub, &load);
        SyncFormRecordBuffer(form);
    } else {
        // The form is already loaded, so it leaves its old record first and then shows the new
        // one, in that order.
        for (int16_t code : {int16_t(kFormLeaveRecord), int16_t(kFormShowRecord)}) {
            ToolboxEvent event{};
            event.kind = uint16_t(code);
            DispatchFormEvent(sub, &event);
            SyncFormRecordBuffer(form);
        }
    }
    // A list form has no subform entry to mark as edited: its line's form
    // takes the list's events while it runs, as an entered area's would.
    if (!entry) form->subformAreaEntered = 1;
    // 8.
    form->openingLine = 0;
}

// Opens the area's chosen line in its input form, or a new line when the chosen one does not exist
// and the area may be entered.
void EditSubformLine(FormEventContext* context) {
    FormState* form = context->form;
    Handle area = form->currentSubformArea;
    const int16_t index = FindFormObjectEntryIndex(area, form);
    SubformEntry* entry = FormSubformEntry(form, index);
    if (!entry) return;
    // Set before opening, because OpenLineInInputForm finds its entry and the kind of line through
    // it. It is cleared again if nothing opens.
    form->editedSubformEntry = index;
    const int16_t kind = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    const int16_t line = entry->selectedLine > 0 ? int16_t(entry->selectedLine - 1) : entry->editedRecord;
    if (kind < 1) {
        const int16_t table = int16_t(-kind);
        TableContext* related = GetTableContext(table);
        if (related && line >= 0 && line < related->count) {
            // The position has to be right before opening, since the nested form's previous and
            // next flags are worked out from it.
            related->position = line;
            entry->editedRecord = line;
            OpenLineInInputForm(GetSelectedRecordNumber(line, table), 1, true, context);
            return;
        }
    } else if (Handle subrecord = GetNthSubrecord(form->tableDefinition, form->record, kind, line)) {
        SetCurrentSubrecordOf(form->tableDefinition, kind, subrecord);
        entry->lineRecord = subrecord;
        entry->editedRecord = line;
        // For a subtable the number 0 just says that the line is not new. The subrecord itself is
        // taken from lineRecord, set above.
        OpenLineInInputForm(0, 1, true, context);
        return;
    }
    if (IsObjectEnterable(context, area)) OpenLineInInputForm(-3, 1, true, context);
    else form->editedSubformEntry = 0;
}
