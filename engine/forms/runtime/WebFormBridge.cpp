// The web form bridge's life cycle: a form run for a browser is set up
// without drawing in a hidden engine window, its current page's objects
// ordered as the page reads (row first, then column) for the HTML the
// server writes, and closed again, also around a page change. The lookups
// the server makes by a URL's variable or picture number live here too.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/ExternalAreas.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/text/TextComparison.h"
#include "engine/web/HtmlForms.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kLeaveRecordEvent = 24;
constexpr int16_t kAreaPictureDone = 130;
constexpr int16_t kAreaCloseEvent = 70;

bool IsEngineDialogForm(const FormState* form) { return form->dialogContext != nullptr; }

// Every area object of every page of the container, in page order.
template <typename Visit> void ForEveryAreaObject(Handle container, Visit visit) {
    if (!container || FormObjectOf(container)->type != kFormRecordType) return;
    const int16_t last = FormObjectAs<FormRecord>(container)->lastPage;
    for (int16_t page = 0; page <= last; ++page) {
        const FormPageEntry entry = FormObjectAs<FormRecord>(container)->pages[page];
        for (Handle o = entry.first; o; o = o == entry.last ? 0 : FormObjectOf(o)->next)
            if (IsAreaRecord(FormObjectOf(o))) visit(o);
    }
}

// Orders page n's own chain by position and keeps it as the page's chain.
void SortPageChain(Handle container, int16_t page) {
    GetPageObjectList(container, 0); // page 0 let go of the page it was joined to
    FormRecord* form = FormObjectAs<FormRecord>(container);
    Handle head = form->pages[page].first;
    if (!head) return;
    SortFormObjectsByPosition(&head);
    Handle last = head;
    while (FormObjectOf(last)->next) last = FormObjectOf(last)->next;
    form = FormObjectAs<FormRecord>(container);
    form->pages[page].first = head;
    form->pages[page].last = last;
    if (page == 1) form->header.next = head;
}

// The application form of the table entry the form names (the table's
// default input form, or output form for a list form, when it names none):
// loaded unless the user may not use it. False when there is no form.
bool LoadApplicationForm(FormState* form) {
    const int16_t table = int16_t(form->tableNumber);
    Handle list = TableFormList(form->tableDefinition);
    if (form->formNumber == 0) {
        const TableContext* tc = GetTableContext(table);
        int16_t chosen = tc ? (form->listForm ? tc->outputFormNumber : tc->inputFormNumber) : 0;
        form->formNumber = chosen ? chosen : FormListDefaultForm(list, form->listForm != 0);
    }
    FormListEntryInfo info{};
    if (!ReadFormListEntry(list, form->formNumber, &info) || info.formNumber == 0) return false;
    // A browser's user may use only the forms the window user may.
    if (info.group && !IsCurrentUserInGroup(info.group)) return false;
    FormLoadingChain chain;
    LoadFormByNumber(info.formNumber, &chain, true);
    form->pageContainer = gForms.currentForm;
    gForms.currentForm = 0;
    form->formResourceNumber = info.formNumber;
    form->listFormIndex = form->formNumber;
    form->formMethodNumber = info.methodNumber;
    return form->pageContainer != 0;
}

} // namespace

void SetUpWebForm(FormEventContext* context, uint8_t keepForm) {
    FormState* form = context->form;
    NoteFormStep("SetUpWebForm", form);
    ProcessRecord* process = CurrentProcessRecord();
    const bool dialog = IsEngineDialogForm(form);
    // 1. A window of the engine that nobody sees.
    static const uint8_t kNoTitle[1] = {0};
    const Rect bounds{50, 50, 300, 300};
    form->window = NewEngineWindow(&bounds, 1, kNoTitle, false, 0, GetNextWindowKind(),
                                   reinterpret_cast<GrafPort*>(-1), false, 0);
    if (form->window) SetWindowHiddenMark(form->window, true);
    // 2. The entry state, as a window's set-up clears it.
    form->entryText = form->parkedEntryText = 0;
    form->entryObject = form->currentSubformArea = 0;
    form->editedSubformEntry = 0;
    form->subformCount = 0;
    form->endOfEntry = form->cancelled = 0;
    form->listHeaderRecord = form->listRowRecord = 0;
    form->eventCallback = nullptr;
    form->pendingPage = -1;
    form->pendingSelectionStart = form->pendingSelectionEnd = -1;
    form->gotoField = form->gotoTable = 0;
    form->gotoObjectName[0] = 0;
    form->keyContinuity = 1;
    form->recordChanged = form->record ? uint8_t(TbxDerefAs<RecordBuffer>(form->record)->changedFields[0] & 1) : 0;
    if (process) {
        form->savedReply = process->webRequest.PendingDocument;
        process->webRequest.PendingDocument = 0;
        process->webRequest.ReplyCounters[0] = process->webRequest.ReplyCounters[1] = 0;
    }
    // 3. The table's state.
    if (!dialog) {
        if (!keepForm) {
            form->pageContainer = 0;
            if (process) {
                form->savedPathDepth = process->subtableLevelCount;
                std::memcpy(form->savedSubtablePath, process->subtableLevels, sizeof form->savedSubtablePath);
            }
        }
        if (form->listForm) SaveFormDrawingState(form);
    }
    // 4. A query form keeps a criterion for every field of its table.
    if (form->queryMode && !form->queryCriteria && form->tableDefinition)
        form->queryCriteria =
            TbxNewHandleClear(std::max<int32_t>(FieldCountOf(form->tableDefinition), 1) * int32_t(sizeof(Handle)));
    // 5. The form itself.
    if (!dialog && !keepForm) {
        if (!LoadApplicationForm(form)) {
            form->endOfEntry = form->cancelled = 1;
            form->formLoaded = 0;
            gForms.currentForm = 0;
            return;
        }
    }
    if (!form->pageContainer) {
        form->endOfEntry = form->cancelled = 1;
        form->formLoaded = 0;
        return;
    }
    form->formLoaded = 1;
    // The browser's next reply is this form's page.
    if (process) process->webRequest.FormShown = 1;
    // 6. The page.
    if (form->currentPage == 0) form->currentPage = 1;
    const int16_t lastPage = FormObjectAs<FormRecord>(form->pageContainer)->lastPage;
    if (form->currentPage > lastPage) form->currentPage = lastPage;
    form->pageObjects = FormObjectAs<FormRecord>(form->pageContainer)->pages[form->currentPage].first;
    // 7. Titles and the objects that show their variables' lists.
    SetDialogButtonTitles(form);
    InitFormObjectVariables(form);
    // 8. The page as the HTML reads it.
    if (form->listForm) {
        form->listRowRecord = SplitListFormAreas(form->pageObjects, TableFormList(form->tableDefinition),
                                               form->formNumber, &form->listHeaderRecord);
    } else if (form->currentPage >= 1) {
        SortPageChain(form->pageContainer, form->currentPage);
    }
    form->pageObjects = GetPageObjectList(form->pageContainer, form->currentPage);
    // 9. Methods.
    if (dialog) {
        form->tableMethod = 0;
        form->tableMethodWord = form->tableMethodNumber = 0;
    } else if (!keepForm) {
        form->tableMethodNumber = TableMethodNumber(form->tableDefinition);
        if (form->tableMethodNumber > 0)
            LoadMethodCode(form->tableMethodNumber, &form->tableMethod, &form->tableMethodWord);
        if (form->formMethodNumber > 0) LoadMethodCode(form->formMethodNumber, &form->formMethod, &form->formMethodWord);
        ForEveryAreaObject(form->pageContainer, [&](Handle object) {
            CallFormObjectEvent(object, -2, form->listForm ? 0 : 1, int16_t(form->tableNumber), 1);
        });
        // The areas come into being as a window's set-up makes them, in the
        // hidden window: a chart area's variable then names its chart, which
        // the form's methods draw and the page shows as a picture.
        if (!form->listForm && form->window) {
            GrafPtr port = nullptr;
            TbxGetPort(&port);
            TbxSetPort(form->window);
            InitialiseFormAreas(form->pageContainer, int16_t(form->tableNumber));
            TbxSetPort(port);
        }
    }
    // 10. A list form draws with its own form.
    form->perEventFlags[0] = form->perEventFlags[1] = 0;
    if (form->listForm) CurrentRecordListState()->ListForm = form->pageContainer;
    // 11. The first display's methods.
    if (dialog)
        RunDialogObjectMethodsForEvent1(form->pageContainer, form->formMethod, form->formMethodWord,
                                        form->formMethodNumber, 0, form);
    else
        RunFormObjectMethodsForEvent1(form->tableDefinition, form->record, form->formNumber, 0,
                                      int16_t(form->tableNumber), form);
}

void CloseWebForm(FormEventContext* context, uint8_t keepForm) {
    FormState* form = context->form;
    NoteFormStep("CloseWebForm", form);
    if (ProcessRecord* process = CurrentProcessRecord(); process && !keepForm) process->webRequest.FormShown = 0;
    // 1. The record is left.
    SyncFormRecordBuffer(form);
    if (form->formLoaded && form->pageContainer)
        RunFormObjectMethodsForEvent(form->tableDefinition, form->record, form->formNumber, form->formNumber, 0,
                                     int16_t(form->tableNumber), kLeaveRecordEvent, form->pageContainer, form);
    // 2. The criteria: a boolean field's slot holds a state, not a handle.
    if (form->queryCriteria) {
        const int32_t slots = TbxGetHandleSize(form->queryCriteria) / int32_t(sizeof(Handle));
        const int16_t fields = form->tableDefinition ? FieldCountOf(form->tableDefinition) : 0;
        for (int32_t i = 0; i < slots; ++i) {
            if (i < fields && FieldDescriptorOf(form->tableDefinition, int16_t(i + 1))[kFieldType] == kFieldBoolean)
                continue;
            Handle text;
            std::memcpy(&text, TbxDeref(form->queryCriteria) + i * int32_t(sizeof(Handle)), sizeof text);
            if (text) TbxDisposeHandle(text);
        }
        TbxDisposeHandle(form->queryCriteria);
        form->queryCriteria = 0;
    }
    // 3. The form, unless the page changes.
    if (!keepForm && form->pageContainer) {
        GetPageObjectList(form->pageContainer, 0);
        ForEveryAreaObject(form->pageContainer, [&](Handle object) {
            const FormEventRecord saved = CurrentFormEvent;
            CurrentFormEvent = FormEventRecord{};
            CurrentFormEvent.eventCode = kAreaPictureDone;
            RedrawFormObject(object, 2);
            CurrentFormEvent = saved;
        });
        // The areas the set-up made end with the form, before its window.
        if (!form->listForm && form->window) {
            GrafPtr port = nullptr;
            TbxGetPort(&port);
            TbxSetPort(form->window);
            DeinitialiseFormAreas(form->pageContainer);
            TbxSetPort(port);
        }
        if (CurrentRecordListState()->ListForm == form->pageContainer) CurrentRecordListState()->ListForm = 0;
        DisposeFormObject(form->pageContainer);
        form->pageContainer = 0;
        form->pageObjects = 0;
        if (form->formMethod) DisposeHandleList(&form->formMethod, &form->formMethodWord);
        if (form->tableMethod) DisposeHandleList(&form->tableMethod, &form->tableMethodWord);
        form->formLoaded = 0;
    }
    // 4. The list areas and the list drawing state.
    if (form->listHeaderRecord) DisposeFormObject(form->listHeaderRecord);
    if (form->listRowRecord) DisposeFormObject(form->listRowRecord);
    form->listHeaderRecord = form->listRowRecord = 0;
    if (form->listForm) RestoreFormDrawingState(context);
    // 5. The reply the process had pending when the form opened.
    if (ProcessRecord* process = CurrentProcessRecord(); process && form->savedReply) {
        if (process->webRequest.PendingDocument) TbxDisposeHandle(process->webRequest.PendingDocument);
        process->webRequest.PendingDocument = form->savedReply;
    }
    form->savedReply = 0;
    // 6. The hidden window.
    if (form->window) {
        GrafPtr port = nullptr;
        TbxGetPort(&port);
        if (port == form->window) TbxSetPort(nullptr);
        DisposeWindowPort(form->window);
        UnregisterWindow(form->window);
        form->window = nullptr;
    }
}

void NotifyAreaObjectsOfClose(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("NotifyAreaObjectsOfClose", form);
    if (!form->pageContainer) return;
    // A form without areas has nobody to tell: its port and clip stay as
    // they are.
    bool areas = false;
    ForEveryAreaObject(form->pageContainer, [&](Handle) { areas = true; });
    if (!areas) {
        GetPageObjectList(form->pageContainer, 0);
        form->pageObjects = GetPageObjectList(form->pageContainer, form->currentPage);
        return;
    }
    // The areas are told in the form's own window, its clip kept.
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (form->window) TbxSetPort(form->window);
    Handle clip = form->window ? TbxNewRgn() : 0;
    if (clip) TbxGetClip(clip);
    ProcessRecord* process = CurrentProcessRecord();
    const Rect savedRect = process ? process->drawingRect : Rect{};
    GetPageObjectList(form->pageContainer, 0);
    ForEveryAreaObject(form->pageContainer, [&](Handle object) {
        CurrentFormEvent.eventCode = kAreaCloseEvent;
        CurrentFormEvent.firstValue = form->cancelled;
        FormScroll[0] = form->verticalOffset;
        FormScroll[1] = form->horizontalOffset;
        if (process) process->drawingRect = form->formArea;
        RunThenRedrawForm(object, 1, form);
    });
    if (process) process->drawingRect = savedRect;
    form->pageObjects = GetPageObjectList(form->pageContainer, form->currentPage);
    if (clip) {
        TbxSetClip(clip);
        TbxDisposeRgn(clip);
    }
    if (form->window) TbxSetPort(port);
}

Handle FindWebVariableObject(FormState* form, const uint8_t* variable, uint8_t interprocess) {
    if (!form || !variable) return 0;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        if (FormObjectOf(object)->type != kActiveObjectType) continue;
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        if ((active->interprocess != 0) != (interprocess != 0)) continue;
        const bool same = CompiledModeWord ? IsSameVariable(active->variableName, variable)
                                           : CompareVariableNames(active->variableName, variable) == 0;
        if (same) return object;
    }
    return 0;
}

Handle FindWebPictureObject(FormState* form, int32_t number) {
    if (!form) return 0;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (header->type == kPictureObjectType && FormObjectAs<PictureObjectRecord>(object)->webNumber == number)
            return object;
        if (header->type == kLibraryPictureObjectType &&
            FormObjectAs<LibraryPictureObjectRecord>(object)->webNumber == number)
            return object;
    }
    return 0;
}
