// The walks that run the methods of many objects of a form for one event:
// every object of a form (printing, validating a record before it is saved,
// the first display), the objects of an area band (record lines), the active
// objects of a form run as a dialog, and the question whether a form has any
// method for an event at all, which lets callers skip loading a form.
//
// A walk stops at the first object whose method leaves a language error;
// the table and form methods then still run, as the callers expect the
// record re-read along the subtable path whatever happened.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/db/Transactions.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/CallChain.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

FormState* const kNoFormStateNoTableMethod = reinterpret_cast<FormState*>(intptr_t(-1));

int16_t TableMethodNumber(Handle definition) {
    if (!definition || TbxGetHandleSize(definition) < kFieldDescriptorOffset) return 0;
    int16_t number;
    std::memcpy(&number, TbxDeref(definition) + kDefinitionTriggerMethod, 2);
    return number;
}

namespace {

// The method number an object's record carries (0 for kinds that carry
// none).
int16_t ObjectMethodNumber(const FormObjectRecord* r) {
    switch (r->type) {
    case kFieldObjectType: return int16_t(reinterpret_cast<const FieldObjectRecord*>(r)->methodNumber);
    case kActiveObjectType: return reinterpret_cast<const ActiveObjectRecord*>(r)->methodNumber;
    default: return 0;
    }
}
int16_t ObjectMethodNumber(Handle object) { return ObjectMethodNumber(FormObjectOf(object)); }

// IsObjectEventInMask for a field or an active object whose record is in
// hand (the walk reads it for the method number already): events 0 and 2
// always pass, and an owner that asked only for clicks hears a double click
// (13) as a click (4).
bool RecordEventInMask(const FormObjectRecord* r, uint8_t event, uint8_t* runAs) {
    *runAs = event;
    if (event == 0 || event == 2) return true;
    const int32_t mask = r->type == kFieldObjectType ? reinterpret_cast<const FieldObjectRecord*>(r)->eventMask
                                                     : reinterpret_cast<const ActiveObjectRecord*>(r)->eventMask;
    if ((uint32_t(mask) >> (event % 32)) & 1u) return true;
    if (event != 13) return false;
    *runAs = 4;
    return (uint32_t(mask) >> 4) & 1u;
}


// The process's context word pushed for the length of a scope.
struct PushedContextWord {
    explicit PushedContextWord(int16_t word) { PushProcessContextWord(word); }
    ~PushedContextWord() { PopProcessContextWord(); }
    PushedContextWord(const PushedContextWord&) = delete;
    PushedContextWord& operator=(const PushedContextWord&) = delete;
};

// Loads a method by number, runs it with the object's reference current
// inside the call entry the caller pushed, and releases the code. The
// process's object reference is as before afterwards.
void RunObjectMethod(Handle object, int16_t method, Handle definition, Handle objects, int16_t table, uint8_t event,
                     FormState* form) {
    // Held for the run, as a called method's code is: read once while the
    // stored method is unchanged, its lines run in their method form.
    std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(method);
    // A number with no stored code runs nothing (compiled code always has
    // its own): the reference and the form's number are not made for it.
    if (!code->lines && !CompiledCodeInstalled()) {
        NoteFormStep("ObjectMethod", form);
        return;
    }
    ProcessRecord* process = CurrentProcessRecord();
    PointerRecord reference{};
    void* previous = process ? process->currentObjectReference : nullptr;
    if (process) {
        if (object) MakeObjectReference(FormObjectOf(object), &reference, table);
        process->currentObjectReference = object ? &reference : nullptr;
    }
    NoteFormStep("ObjectMethod", form);
    InvokeSharedMethodCode(*code, definition, nullptr, reinterpret_cast<void*>(uintptr_t(objects)), 0, table, event,
                           form ? FormStateReference(form) : 0, 0, 0, method);
    if (process) process->currentObjectReference = previous;
}

// A method of the form as a whole (the table method or the form method),
// run with no object reference inside the entry the caller pushed; the
// record is re-read afterwards.
void RunWholeFormMethod(const char* step, int16_t method, Handle definition, Handle objects, int16_t table,
                        uint8_t event, FormState* form, Handle* record) {
    ProcessRecord* process = CurrentProcessRecord();
    void* previous = process ? process->currentObjectReference : nullptr;
    if (process) process->currentObjectReference = nullptr;
    std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(method);
    NoteFormStep(step, form);
    InvokeSharedMethodCode(*code, definition, nullptr, reinterpret_cast<void*>(uintptr_t(objects)), 0, table, event,
                           form ? FormStateReference(form) : 0, 0, 0, method);
    if (process) process->currentObjectReference = previous;
    GetCurrentRecordOfPath(definition, record, table);
}

struct Walk {
    Handle definition;
    Handle record;
    int16_t formIndex;
    int16_t table;
    uint8_t event;
    FormState* form;
};

void WalkForm(const Walk& walk, Handle container);

// A subform area on a subtable field: each subrecord in turn becomes the
// field's current subrecord and the subtable's form is walked for it.
void WalkSubtableArea(const Walk& walk, Handle area) {
    int16_t field = FormObjectAs<SubformObjectRecord>(area)->tableReference;
    Handle subtable = SubtableOfField(walk.definition, field);
    if (!subtable || !walk.record) return;
    uint8_t formName[32];
    std::memcpy(formName, FormObjectAs<SubformObjectRecord>(area)->listFormName, sizeof formName);
    Handle list = TableFormList(subtable);
    int16_t index = FindSubformFormIndex(formName, FormListDefaultForm(list, false), list);
    for (Handle sub = GetSubrecordsOfField(walk.definition, walk.record, field); sub && !LastError;) {
        Handle next = TbxDerefAs<RecordBuffer>(sub)->nextSubrecord;
        SetCurrentSubrecordOf(walk.definition, field, sub);
        PushedContextWord pushed(field);
        RunFormObjectMethodsForEvent(subtable, sub, index, index, 0, walk.table, walk.event, 0, nullptr);
        sub = next;
    }
    SetCurrentSubrecordOf(walk.definition, field, 0);
}

// Every object of every page, stopping at the first language error.
void WalkForm(const Walk& walk, Handle container) {
    const auto* pages = FormObjectAs<FormRecord>(container);
    int16_t lastPage = pages->lastPage;
    int16_t tableArgument = walk.table;
    const ProcessRecord* process = CurrentProcessRecord();
    if (process && process->subtableLevelCount >= 1) tableArgument = int16_t(-tableArgument);
    // The method number found missing last, while nothing has run since:
    // asking again would answer the same and leave the same state behind,
    // so the objects sharing a method that has no code (a form's fields
    // often all name one) are passed over with the step noted alone.
    int16_t knownMissing = 0;
    for (int16_t page = 0; page <= lastPage && !LastError; ++page) {
        Handle first = FormObjectAs<FormRecord>(container)->pages[page].first;
        Handle last = FormObjectAs<FormRecord>(container)->pages[page].last;
        for (Handle object = first; object && !LastError;) {
            // A method may yield; the chain is read again at each step, and
            // what this step needs of the object is read before it runs.
            const FormObjectRecord* r = FormObjectOf(object);
            Handle next = object == last ? 0 : r->next;
            uint8_t type = r->type;
            if (type == kFieldObjectType || type == kActiveObjectType) {
                uint8_t runAs = walk.event;
                int16_t method = ObjectMethodNumber(r);
                if (method && RecordEventInMask(r, walk.event, &runAs)) {
                    if (method == knownMissing || CompanionCodeKnownMissing(method)) {
                        // No code to run: the step is noted as a run would note it.
                        knownMissing = method;
                        NoteFormStep("ObjectMethod", walk.form);
                    } else {
                        knownMissing = 0;
                        PushFormObjectEntryByNumber(tableArgument, walk.formIndex, object);
                        RunObjectMethod(object, method, walk.definition, first, tableArgument, runAs, walk.form);
                        PopCallChain();
                    }
                }
            } else if (type == kSubformObjectType && FormObjectAs<SubformObjectRecord>(object)->tableReference > 0) {
                knownMissing = 0;
                WalkSubtableArea(walk, object);
            }
            object = next;
        }
    }
}

// The form of a form list entry, loaded for the walk (0 when it cannot be).
Handle LoadListedForm(Handle definition, int16_t formIndex) {
    FormListEntryInfo info;
    if (!ReadFormListEntry(TableFormList(definition), formIndex, &info)) return 0;
    FormLoadingChain chain;
    Handle saved = gForms.currentForm;
    LoadFormByNumber(info.formNumber, &chain, true);
    Handle loaded = gForms.currentForm;
    gForms.currentForm = saved;
    return loaded;
}

// What the two form walks share; tableMethod says whether the table method
// may run.
void RunWalk(const Walk& walk, int16_t formMethodIndex, Handle loadedForm, bool tableMethod) {
    Handle container = loadedForm ? loadedForm : LoadListedForm(walk.definition, walk.formIndex);
    FormState* form = walk.form == kNoFormStateNoTableMethod ? nullptr : walk.form;
    Walk inner = walk;
    inner.form = form;
    bool ran = false;
    if (container) {
        if (form) GetPageObjectList(container, 0);
        if (IsObjectEventEnabled(container, walk.event)) {
            WalkForm(inner, container);
            ran = true;
        }
        if (form && form->pageContainer == container)
            form->pageObjects = GetPageObjectList(container, form->currentPage);
        if (!loadedForm) DisposeFormObject(container);
    }
    if (!ran) return;
    ClearSecondFieldFlags(walk.definition, walk.record);
    Handle record = walk.record;
    int16_t tableMethodNumber = TableMethodNumber(walk.definition);
    if (tableMethod && tableMethodNumber) {
        PushFormMethodCall(walk.table);
        RunWholeFormMethod("TableMethod", tableMethodNumber, walk.definition, 0, walk.table, walk.event, form, &record);
        PopCallChain();
    }
    FormListEntryInfo info;
    if (formMethodIndex >= 1 && ReadFormListEntry(TableFormList(walk.definition), formMethodIndex, &info) &&
        info.methodNumber) {
        PushObjectMethodCall(walk.table, formMethodIndex);
        RunWholeFormMethod("FormMethod", info.methodNumber, walk.definition, 0, walk.table, walk.event, form, &record);
        PopCallChain();
    }
}

} // namespace

void RunFormObjectMethodsForEvent(Handle definition, Handle record, int16_t formIndex, int16_t formMethodIndex,
                                  int32_t, int16_t table, uint8_t event, Handle loadedForm, FormState* form) {
    if (!definition) return;
    RunWalk(Walk{definition, record, formIndex, table, event, form}, formMethodIndex, loadedForm, true);
}

void RunFormObjectMethodsForEvent1(Handle definition, Handle record, int16_t formIndex, Handle, int16_t table,
                                   FormState* form) {
    if (!definition) return;
    bool tableMethod = form != kNoFormStateNoTableMethod && !(form && form->listForm);
    // The form in use already holds this form's objects: they are walked
    // as they are rather than loaded a second time.
    Handle loaded = 0;
    if (form && form != kNoFormStateNoTableMethod && form->formLoaded && form->pageContainer &&
        form->formNumber == formIndex && form->tableDefinition == definition)
        loaded = form->pageContainer;
    RunWalk(Walk{definition, record, formIndex, table, kMethodFirstDisplay, form}, formIndex, loaded, tableMethod);
}

void RunDialogObjectMethodsForEvent1(Handle container, Handle formMethod, int16_t formWord, int16_t formNumber,
                                     Handle objects, FormState* form) {
    if (!container || !IsObjectEventEnabled(container, kMethodFirstDisplay)) return;
    int16_t currentPage = form ? form->currentPage : 0;
    LastError = 0;
    const int16_t lastPage = FormObjectAs<FormRecord>(container)->lastPage;
    for (int16_t page = 0; page <= lastPage && !LastError; ++page) {
        Handle first = FormObjectAs<FormRecord>(container)->pages[page].first;
        Handle last = FormObjectAs<FormRecord>(container)->pages[page].last;
        for (Handle object = first; object && !LastError;) {
            Handle next = object == last ? 0 : FormObjectOf(object)->next;
            uint8_t runAs = kMethodFirstDisplay;
            int16_t method = ObjectMethodNumber(object);
            if (FormObjectOf(object)->type == kActiveObjectType && method &&
                IsObjectEventInMask(object, kMethodFirstDisplay, &runAs)) {
                PushAreaObjectMethodCall(1, objects ? objects : first, object);
                RunObjectMethod(object, method, 0, objects ? objects : first, 1, runAs, form);
                PopCallChain();
            }
            object = next;
        }
    }
    if (formMethod) {
        ProcessRecord* process = CurrentProcessRecord();
        void* previous = process ? process->currentObjectReference : nullptr;
        if (process) process->currentObjectReference = nullptr;
        NoteFormStep("FormMethod", form);
        PushFormObjectMethodCall(1, objects);
        InvokeMethodCode(formMethod, formWord, 0, nullptr, reinterpret_cast<void*>(uintptr_t(objects)), 0, 1,
                         kMethodFirstDisplay, form ? FormStateReference(form) : 0, 0, 0, formNumber);
        PopCallChain();
        if (process) process->currentObjectReference = previous;
    }
    if (form) {
        form->currentPage = currentPage;
        if (form->pageContainer == container) form->pageObjects = GetPageObjectList(container, currentPage);
    }
}

bool FormHasMethodsForEvent(Handle definition, int16_t formIndex, uint8_t event) {
    if (!definition) return false;
    FormListEntryInfo info;
    if (TableMethodNumber(definition)) return true;
    if (ReadFormListEntry(TableFormList(definition), formIndex, &info) && info.methodNumber) return true;
    Handle container = LoadListedForm(definition, formIndex);
    if (!container) return false;
    bool found = false;
    const int16_t lastPage = FormObjectAs<FormRecord>(container)->lastPage;
    for (int16_t page = 0; page <= lastPage && !found; ++page) {
        Handle last = FormObjectAs<FormRecord>(container)->pages[page].last;
        for (Handle object = FormObjectAs<FormRecord>(container)->pages[page].first; object && !found;
             object = object == last ? 0 : FormObjectOf(object)->next) {
            uint8_t runAs;
            if (FormObjectOf(object)->type == kSubformObjectType)
                found = FormObjectAs<SubformObjectRecord>(object)->tableReference > 0;
            else
                found = ObjectMethodNumber(object) && IsObjectEventInMask(object, event, &runAs);
        }
    }
    DisposeFormObject(container);
    return found;
}

void RunAreaObjectMethods(Handle definition, Handle record, Handle area, Handle objects, int16_t table, uint8_t event,
                          int16_t bandTop, int16_t bandBottom, int16_t fieldFilter) {
    LastError = 0;
    if (!area) return;
    // A form stands for its page 1 with the page-0 objects in front.
    Handle chain = FormObjectOf(area)->type == kFormRecordType ? GetPageObjectList(area, 1) : area;
    for (Handle object = chain; object && !LastError;) {
        Handle next = FormObjectOf(object)->next;
        const FormObjectRecord* header = FormObjectOf(object);
        bool meets = header->rect.top <= bandBottom && header->rect.bottom >= bandTop;
        bool kindMatches = header->type == kFieldObjectType
                               ? (fieldFilter == 0 || FormObjectAs<FieldObjectRecord>(object)->field == fieldFilter)
                               : header->type == kActiveObjectType && fieldFilter == 0;
        uint8_t runAs = event;
        int16_t method = kindMatches ? ObjectMethodNumber(object) : 0;
        if (meets && method && IsObjectEventInMask(object, event, &runAs)) {
            PushAreaObjectMethodCall(table, objects, object);
            RunObjectMethod(object, method, definition, area, table, runAs, nullptr);
            PopCallChain();
            GetCurrentRecordOfPath(definition, &record, table);
        }
        object = next;
    }
    if (FormObjectOf(area)->type == kFormRecordType) GetPageObjectList(area, 0);
}

void RunObjectExitMethod(Handle definition, Handle record, Handle object, int16_t entryIndex, int16_t line,
                         FormEventContext* context) {
    FormState* form = context->form;
    if (!form || !object) return;
    Handle objectDefinition = 0, objectRecord = 0;
    int32_t recordNumber = 0;
    int16_t table = 0;
    GetObjectTableContext(definition, record, object, &objectDefinition, &objectRecord, entryIndex, &recordNumber,
                          &table, form);
    ClearRelatedFieldFlags(context);
    uint8_t running = form->changeMethodRunning;
    form->changeMethodRunning = 1;
    CallFormObjectMethod(objectDefinition, objectRecord, ObjectMethodNumber(object), entryIndex, line, object,
                         kMethodObjectLeft, context);
    context->form->changeMethodRunning = running;
}

// A record that saving has just numbered joins the table's selection at its
// end, unless it is already there.
void AppendSavedRecordToSelection(int16_t table, int32_t record) {
    const TableContext* context = GetTableContext(table);
    if (!context || record < 0) return;
    int32_t count = context->count;
    if (count > 0 && GetSelectedRecordNumber(count - 1, table) == record) return;
    ResizeSelection(table, count + 1);
    if (GetTableContext(table)->count == count + 1) SetSelectedRecordNumber(count, table, record);
}

void SaveSubformLineRecord(int16_t, int16_t relatedTable, FormState* form) {
    if (!form) return;
    const SubformEntry* entry = FormSubformEntry(form, FindFormObjectEntryIndex(form->currentSubformArea, form));
    if (HasSubformTransactionOption() && !form->listForm && !InTransaction())
        StartTransaction(0);
    TableContext* context = GetTableContext(relatedTable);
    Handle definition = GetTableDefinition(relatedTable);
    if (context && context->loaded && entry && definition && form->modificationAllowed &&
        (context->recordNumber == -3 || context->modified)) {
        const int32_t record = context->recordNumber;
        const int16_t lineForm = entry->formIndex;
        RunFormObjectMethodsForEvent(definition, context->recordBuffer, lineForm, lineForm, record, relatedTable,
                                     kMethodBeforeSave, 0, nullptr);
        // The methods may have cancelled the record or made another current.
        context = GetTableContext(relatedTable);
        if (context && context->loaded && context->recordNumber == record) {
            SaveCurrentRecord(relatedTable, 0);
            context = GetTableContext(relatedTable);
            if (record == -3 && context && context->recordNumber >= 0)
                AppendSavedRecordToSelection(relatedTable, context->recordNumber);
        }
    }
    UnloadCurrentRecord(relatedTable);
    if (!form->listForm) {
        if (SubformEntry* edited = FormSubformEntry(form, FindFormObjectEntryIndex(form->currentSubformArea, form))) {
            edited->editedRecord = -1;
            edited->lineRecord = 0;
        }
    }
}

void SaveLinkedLineRecord(int16_t relatedTable, FormEventContext* context) {
    FormState* form = context->form;
    const SubformEntry* entry = FormSubformEntry(form, FindFormObjectEntryIndex(form ? form->currentSubformArea : 0, form));
    SaveSubformLineRecord(entry ? entry->selectedLine : 0, relatedTable, form);
}
