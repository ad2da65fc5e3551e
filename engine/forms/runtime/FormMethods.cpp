// Running the object, table and form methods of a form for one event: the
// object's method first, then the table method, then the form method, each
// only when its owner's event mask has the event. Everything set up for a
// call (subtable path, object reference, display flags, the current object
// name) lives in the process or the form and is put back before returning,
// because a method may yield and another process run in between.
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/db/NamedSets.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/SharedMethodCode.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr Handle kNoObjectActivated = Handle(-5);
constexpr Handle kNoObjectDeactivated = Handle(-6);
constexpr Handle kNoObject = Handle(-1);

// The process's subtable path, saved and put back around a call.
struct SubtablePath {
    int16_t depth = 0;
    int16_t levels[kSubtableLevelDepth] = {};
    void Save(const ProcessRecord* process) {
        depth = process->subtableLevelCount;
        std::memcpy(levels, process->subtableLevels, sizeof levels);
    }
    void Restore(ProcessRecord* process) const {
        process->subtableLevelCount = depth;
        std::memcpy(process->subtableLevels, levels, sizeof levels);
    }
};

bool InDialogContext(const FormState* form) {
    const ProcessRecord* process = CurrentProcessRecord();
    return form->dialogContext && process && process->inDialog;
}

// The form's (or the line's) record, as the methods may have changed it.
Handle ResolveRecord(FormState* form, Handle definition, int16_t table) {
    if (form->listForm || InDialogContext(form)) return 0;
    Handle record = 0;
    GetCurrentRecordOfPath(definition, &record, table);
    return record;
}

// Loads a method's code, runs it inside its call entry and releases it.
void RunMethodCode(FormState* form, Handle code, int16_t codeWord, Handle definition, Handle objects, int16_t table,
                   uint8_t event, int16_t methodNumber) {
    if (!code) return;
    int16_t count = codeWord;
    Handle lines = code;
    InvokeMethodCode(lines, count, definition, nullptr, reinterpret_cast<void*>(uintptr_t(objects)), 0, table, event,
                     FormStateReference(form), 0, 0, methodNumber);
}

// The table method and the form method of the main form or of a subform.
void RunTableAndFormMethods(FormState* form, Handle container, Handle objects, Handle definition, int16_t table,
                            uint8_t event, Handle tableMethod, int16_t tableWord, int16_t tableNumber,
                            Handle formMethod, int16_t formWord, int16_t formNumber, Handle* record) {
    uint8_t runAs = event;
    if (!IsObjectEventInMask(container, event, &runAs)) return;
    ProcessRecord* process = CurrentProcessRecord();
    void* reference = process ? process->currentObjectReference : nullptr;
    if (process) process->currentObjectReference = nullptr;
    if (!form->listForm && !InDialogContext(form)) {
        NoteFormStep("TableMethod", form);
        PushFormMethodCall(table);
        RunMethodCode(form, tableMethod, tableWord, definition, objects, table, runAs, tableNumber);
        PopCallChain();
        SetCurrentPort(form->window);
        *record = ResolveRecord(form, definition, table);
    }
    NoteFormStep("FormMethod", form);
    PushFormObjectMethodCall(table, objects);
    RunMethodCode(form, formMethod, formWord, definition, objects, table, runAs, formNumber);
    PopCallChain();
    SetCurrentPort(form->window);
    *record = ResolveRecord(form, definition, table);
    if (process) process->currentObjectReference = reference;
}

} // namespace

void TakeCompanionCode(Handle* lines, int16_t* count) {
    *lines = gForms.companionList;
    *count = gForms.companionCount;
    gForms.companionList = 0;
    gForms.companionCount = 0;
}

void LoadMethodCode(int16_t method, Handle* lines, int16_t* count) {
    LoadFormCompanionResource(method);
    TakeCompanionCode(lines, count);
}

void ResolveFormRecordBuffer(Handle* out, int16_t table, FormState* form) {
    *out = ResolveRecord(form, form->tableDefinition, table);
}

void SyncFormRecordBuffer(FormState* form) {
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || InDialogContext(form)) return;
    SubtablePath path;
    path.Save(process);
    process->subtableLevelCount = form->savedPathDepth;
    std::memcpy(process->subtableLevels, form->savedSubtablePath, sizeof form->savedSubtablePath);
    ResolveFormRecordBuffer(&form->record, int16_t(form->tableNumber), form);
    path.Restore(process);
}

void CallFormObjectMethod(Handle definition, Handle record, int16_t objectMethod, int16_t entryIndex, int16_t line,
                          Handle object, uint8_t event, FormEventContext* context) {
    FormState* form = context->form;
    ProcessRecord* process = CurrentProcessRecord();
    if (!form || !process) return;
    // The selection a list form shows as the methods begin: one they
    // replace is shown once they are done.
    FormState* const list = form->listForm ? form : nullptr;
    const TableContext* shown = list ? GetTableContext(int16_t(list->tableNumber)) : nullptr;
    const int32_t shownChange = shown ? shown->changeCount : 0, shownCount = shown ? shown->count : 0;
    // 1 and 2. What the call changes in the form and the process.
    uint8_t previousName[32];
    std::memcpy(previousName, form->currentObjectName, sizeof previousName);
    SubtablePath outerPath;
    if (entryIndex == 0) {
        outerPath.Save(process);
        process->subtableLevelCount = form->savedPathDepth;
        std::memcpy(process->subtableLevels, form->savedSubtablePath, sizeof form->savedSubtablePath);
    }
    // 3. The objects that stand for none.
    if (object == kNoObject || object == kNoObjectActivated || object == kNoObjectDeactivated) {
        event = object == kNoObject ? kMethodRunOnRequest : object == kNoObjectActivated ? kMethodActivated
                                                                                         : kMethodDeactivated;
        object = 0;
    }
    int16_t enterable = 1;
    if (object && FormObjectOf(object)->type == kActiveObjectType) {
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        std::memcpy(form->currentObjectName, active->variableName, sizeof form->currentObjectName);
        enterable = active->kind == kEnterableVariableKind ? active->entry : 1;
    }
    // 5. The table the methods run for, and where their record comes from.
    SubformEntry* entry = FormSubformEntry(form, entryIndex);
    int16_t table = int16_t(form->subtableForm ? -form->tableNumber : form->tableNumber);
    bool pushedField = false;
    Handle container = form->pageContainer;
    Handle objects = form->pageObjects;
    Handle tableMethod = form->tableMethod, formMethod = form->formMethod;
    int16_t tableWord = form->tableMethodWord, formWord = form->formMethodWord;
    int16_t tableNumber = form->tableMethodNumber, formNumber = form->formMethodNumber;
    if (entry) {
        int16_t reference = FormObjectAs<SubformObjectRecord>(entry->areaObject)->tableReference;
        if (reference < 0) {
            table = int16_t(-reference);
        } else {
            table = int16_t(-form->tableNumber);
            PushProcessContextWord(reference);
            pushedField = true;
        }
        form->subformMethod = 1;
        definition = entry->tableDefinition;
        record = entry->lineRecord;
        container = entry->objects;
        objects = entry->objects;
        tableMethod = entry->tableMethod;
        formMethod = entry->formMethod;
        tableWord = entry->tableMethodWord;
        formWord = entry->formMethodWord;
        tableNumber = entry->tableMethodNumber;
        formNumber = entry->formMethodNumber;
    }
    // 6 and 7.
    LastError = 0;
    form->inObjectMethod = 1;
    SubtablePath innerPath;
    bool innerSaved = table > 0 && form->subtableForm;
    if (innerSaved) {
        innerPath.Save(process);
        process->subtableLevelCount = 0;
    }
    // 8 and 9. The object's own method, under the code its mask gives.
    uint8_t runAs = event;
    bool objectRuns = objectMethod != 0 && (!object || IsObjectEventInMask(object, event, &runAs));
    uint8_t suspended = form->displaySuspended;
    form->displaySuspended = 1;
    if (objectRuns) {
        // Read once while the stored method is unchanged (see RunObjectMethod).
        std::shared_ptr<const SharedMethodCode> code = LoadSharedMethodCode(objectMethod);
        PointerRecord reference{};
        void* previousReference = process->currentObjectReference;
        if (object) {
            MakeObjectReference(FormObjectOf(object), &reference, table);
            process->currentObjectReference = &reference;
        } else {
            process->currentObjectReference = nullptr;
        }
        NoteFormStep("ObjectMethod", form);
        if (line == -1) {
            PushMethodCall(objectMethod, 1);
            InvokeSharedMethodCode(*code, 0, nullptr, nullptr, 0, 0, kMethodMenuChoice, FormStateReference(form), 0, 0,
                                   objectMethod);
        } else if (object) {
            PushAreaObjectMethodCall(table, objects, object);
            TypedValue result{};
            result.type = kUndefinedValue;
            InvokeSharedMethodCode(*code, definition, nullptr, reinterpret_cast<void*>(uintptr_t(objects)), 0, table,
                                   runAs, FormStateReference(form), 0, 0, objectMethod);
            DisposeValue(&result);
        } else {
            PushMethodCall(objectMethod, 1);
            InvokeSharedMethodCode(*code, definition, nullptr, nullptr, 0, table, runAs, FormStateReference(form), 0, 0,
                                   objectMethod);
        }
        PopCallChain();
        SetCurrentPort(form->window);
        process->currentObjectReference = previousReference;
    }
    // 10. The method may have made another record current.
    form = context->form;
    entry = FormSubformEntry(form, entryIndex);
    record = ResolveRecord(form, definition, table);
    if (entry) entry->lineRecord = record;
    else form->record = record;
    // 11. The table and form methods of the form concerned.
    RunTableAndFormMethods(form, container, objects, definition, table, event, tableMethod, tableWord, tableNumber,
                           formMethod, formWord, formNumber, entry ? &FormSubformEntry(form, entryIndex)->lineRecord : &form->record);
    // 12 and 13.
    if (pushedField) PopProcessContextWord();
    if (innerSaved) innerPath.Restore(process);
    form->inObjectMethod = 0;
    form->displaySuspended = suspended;
    // 14. A subform's event reaches the main form's methods when its mask
    // has it.
    if (entry) {
        form->subformMethod = 0;
        int16_t mainTable = int16_t(form->subtableForm ? -form->tableNumber : form->tableNumber);
        RunTableAndFormMethods(form, form->pageContainer, form->pageObjects, form->tableDefinition, mainTable, event,
                               form->tableMethod, form->tableMethodWord, form->tableMethodNumber, form->formMethod,
                               form->formMethodWord, form->formMethodNumber, &form->record);
    }
    // 15 to 17.
    ShowPendingDebugWindow(form->window);
    if (entryIndex == 0) outerPath.Restore(process);
    if (form->eventCallback && InDialogContext(form))
        form->eventCallback(form->eventCallbackData, form->eventCallbackData2, form->currentObjectName, event,
                            enterable);
    bool keepName = event == kMethodClick || event == kMethodDoubleClick || event == kMethodKeystroke ||
                    event == kMethodAreaAnswer || event == kMethodValueStored;
    if (!keepName) std::memcpy(form->currentObjectName, previousName, sizeof previousName);
    if (list && context->form == list)
        if (const TableContext* now = GetTableContext(int16_t(list->tableNumber));
            now && (now->changeCount != shownChange || now->count != shownCount))
            ShowNewListSelection(context);
}

namespace {

// Copies a highlight bitmap behind the set's header, the set grown to the
// bitmap's size and its usual spare 100 bytes.
void PublishBitmap(Handle set, int16_t table, Handle bitmap, int32_t bits) {
    if (!set) return;
    if (!bitmap) bits = 0;
    const int32_t bytes = bitmap ? TbxGetHandleSize(bitmap) : 0;
    TbxSetHandleSize(set, bytes + 100);
    if (TbxGetHandleSize(set) != bytes + 100) return;
    uint8_t* header = TbxDeref(set);
    std::memcpy(header + 8, &table, 2);
    std::memcpy(header + 10, &bits, 4);
    if (bytes) std::memcpy(TbxDeref(set) + kNamedSetHeader, TbxDeref(bitmap), size_t(bytes));
}

} // namespace

void PublishUserSet(FormEventContext* context) {
    const FormState* form = context->form;
    int16_t table = int16_t(form->tableNumber);
    const TableContext* tableContext = GetTableContext(table);
    static const uint8_t kUserSet[] = "\7UserSet";
    if (!tableContext) return;
    Handle set = FindOrCreateNamedSet(kUserSet);
    if (!set) return;
    PublishBitmap(set, table, tableContext->highlightBitmap, tableContext->highlightBitCount);
    // Inside a transaction the records it made are highlighted in a bitmap
    // of their own, published in the set's transaction copy, whose bits
    // stand for the transaction's record numbers.
    const ProcessRecord* p = CurrentProcessRecord();
    if (!p || !p->inTransaction) return;
    tableContext = GetTableContext(table);
    PublishBitmap(FindOrCreateTransactionSetCopy(kUserSet), table, tableContext->transactionHighlightBitmap,
                  tableContext->transactionRecordCount);
}

void RunResizeEventMethods(FormEventContext* context) {
    FormState* form = context->form;
    if (form->listForm) PublishUserSet(context);
    CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, kMethodAfterLayout, context);
}

void RunLoadedFormMethod(Handle form, int16_t table) {
    // The code LoadFormCompanionResource left is the form method's; it runs
    // once, inside an object-method entry of the call chain.
    Handle lines;
    int16_t count;
    TakeCompanionCode(&lines, &count);
    PushAreaObjectMethodCall(table, form, 0);
    InvokeMethodCode(lines, count, GetTableDefinition(table), nullptr, nullptr, 0, table, 0, 0, 0, 0, 0);
    PopCallChain();
    DisposeHandleList(&lines, &count);
}
