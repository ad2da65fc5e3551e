// The life cycle of a form in use: load (16) builds the form in its window,
// record display (21) shows the current record, leave record (22), before
// close (70) and close (17), which gives the window back as it was found.
// What load takes from the window (registry handlers, form context,
// window-stack entry, the engine's own controls) close gives back in the
// opposite order, so a form run from a method of another form in the same
// window leaves its predecessor as it was.
#include "engine/forms/model/ExternalAreas.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormHitIndex.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/HotLinks.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MenuBars.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/forms/model/ButtonPalettes.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Engine controls carry the reference -1; hidden for a form's life they
// carry 66, and 255 once shown again.
constexpr intptr_t kEngineControlMark = -1;
constexpr intptr_t kHiddenForFormMark = 66;
constexpr intptr_t kShownAgainMark = 255;
constexpr int16_t kScrollBarProc = 16;
constexpr int16_t kScrollBarWidth = 15;
constexpr int16_t kFormLoadErrorList = 91, kFormLoadErrorItem = 14;
constexpr int16_t kNoFormList = 160, kNoFormItem = 1;
constexpr int16_t kWindowTitleList = 33, kWindowTitleItem = 9;
constexpr uint8_t kLeaveRecordEvent = 24;
constexpr uint8_t kAreaBeforeCloseEvent = 69;

bool ServesWebConnection() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->webRequest.IsWebProcess;
}

void UpdateAdapter(void* window, void* data) {
    SendUpdateToForm(static_cast<GrafPort*>(window), static_cast<FormState*>(data));
}
void EventAdapter(void* event, void* data) {
    SendEventToForm(static_cast<ToolboxEvent*>(event), static_cast<FormState*>(data));
}

void ShowListAlert(int16_t list, int16_t item) {
    uint8_t message[256] = {};
    GetIndexedString(message, list, item);
    ShowAlert(message);
}

WindowLevelEntry* FindWindowStackEntry(ProcessRecord* p, void* window) {
    if (!p || !p->windowLevels) return nullptr;
    auto* entries = TbxDerefAs<WindowLevelEntry>(p->windowLevels);
    for (int16_t i = p->windowLevelCount; i > 0; --i)
        if (entries[i - 1].window == window) return &entries[i - 1];
    return nullptr;
}

bool IsFormWindowOfProcess(const FormState* form) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!form->window || ServesWebConnection()) return false;
    GrafPtr current = nullptr;
    TbxGetPort(&current);
    return current == form->window || (p && p->currentLanguageWindow == form->window);
}

// Hides the window's engine controls that are not the form's own.
void HideEngineControls(FormState* form) {
    for (Handle c = TbxWindowControlList(form->window); c; c = TbxDerefAs<ControlRecord>(c)->nextControl) {
        if (TbxGetCRefCon(c) != kEngineControlMark || HasPageControl(form, c)) continue;
        if (c == form->verticalScrollBar || c == form->horizontalScrollBar) continue;
        TbxHideControl(c);
        TbxSetCRefCon(c, kHiddenForFormMark);
    }
}

void ShowHiddenEngineControls(GrafPort* window) {
    for (Handle c = TbxWindowControlList(window); c; c = TbxDerefAs<ControlRecord>(c)->nextControl) {
        if (TbxGetCRefCon(c) != kHiddenForFormMark) continue;
        TbxSetCRefCon(c, kShownAgainMark);
        TbxShowControl(c);
    }
}

// Ends the load as cancelled: the runner only sends 17.
void EndLoadCancelled(FormState* form) {
    form->formLoaded = 0;
    form->endOfEntry = 1;
    form->cancelled = 1;
}

void DisposeEntryAtClose(FormState* form) {
    if (form->entryObject && FormObjectOf(form->entryObject)->type == kActiveObjectType &&
        FormObjectAs<ActiveObjectRecord>(form->entryObject)->kind == kHierarchicalListKind) {
        if (HierList* list = SyncObjectVariable(form->entryObject)) EndHierListItemEdit(list);
    } else if (form->entryText) {
        TbxTEDispose(form->entryText);
    }
    form->entryText = 0;
    // The entered object's parsed filter goes with its text: a cancelled
    // form never leaves the object that would otherwise free it.
    if (form->entryFormat) TbxDisposeHandle(form->entryFormat);
    form->entryFormat = 0;
    if (form->savedText) {
        TbxDisposeHandle(form->savedText);
        form->savedText = 0;
    }
}

// The objects of every page of the form, each page's chain in turn.
template <typename Visit> void ForEveryObject(Handle container, Visit visit) {
    if (!container) return;
    int16_t last = FormObjectAs<FormRecord>(container)->lastPage;
    for (int16_t page = 0; page <= last; ++page)
        for (Handle o = GetPageObjectList(container, page); o; o = FormObjectOf(o)->next) visit(o, page);
}

void CreateScrollBars(FormState* form) {
    GrafPtr window = form->window;
    if (!window) return;
    Handle objects = form->pageObjects;
    const Rect& content = form->contentRect;
    int16_t right, bottom;
    GetObjectListExtent(objects, &right, &bottom);
    int32_t vmax = std::max<int32_t>(0, bottom - (content.bottom - content.top));
    int32_t hmax = std::max<int32_t>(0, right - (content.right - content.left));
    Rect vertical{-1100, -1010, -1000, -994}, horizontal{-1100, -1010, -1094, -900};
    if (form->scrollBars) {
        vertical = Rect{int16_t(content.top - 1), content.right, int16_t(content.bottom + 1),
                        int16_t(content.right + kScrollBarWidth + 1)};
        horizontal = Rect{content.bottom, int16_t(content.left - 1), int16_t(content.bottom + kScrollBarWidth + 1),
                          int16_t(content.right + 1)};
    }
    // Made hidden: the layout places them, and they are drawn once shown
    // there (ShowFormScrollBars) rather than at each move and resize.
    const uint8_t none[1] = {0};
    form->verticalScrollBar = TbxNewControl(window, &vertical, none, false, 0, 0,
                                            int16_t(std::min<int32_t>(vmax, 32767)), kScrollBarProc,
                                            kEngineControlMark);
    form->horizontalScrollBar = TbxNewControl(window, &horizontal, none, false, 0, 0,
                                              int16_t(std::min<int32_t>(hmax, 32767)), kScrollBarProc,
                                              kEngineControlMark);
}

// Shown without drawing: the window's update draws them with the rest of
// the form. Their places are invalidated unless the whole window already is.
void ShowFormScrollBars(FormState* form, bool windowInvalidated) {
    if (!form->scrollBars) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(form->window);
    for (Handle bar : {form->verticalScrollBar, form->horizontalScrollBar}) {
        if (!bar || !TbxIsControl(bar)) continue;
        ControlRecord* record = TbxDerefAs<ControlRecord>(bar);
        if (record->contrlVis) continue;
        record->contrlVis = 255;
        if (!windowInvalidated) TbxInvalRect(&record->contrlRect);
    }
    TbxSetPort(saved);
}

bool UserMayUseForm(const FormState* form, const FormListEntryInfo& info) {
    if (info.group && !IsCurrentUserInGroup(info.group)) {
        ShowAccessDeniedAlert();
        return false;
    }
    // List forms check the table too (they show its records); a subtable
    // form was reached through its parent, a query-mode form shows none.
    if (!form->subtableForm && !form->queryMode) {
        int16_t group = TableAccessGroup(int16_t(form->tableNumber), kLoadAccessGroup);
        if (group && !IsCurrentUserInGroup(group)) {
            ReportDatabaseError(22, -9991, int16_t(form->tableNumber), form->recordNumber);
            return false;
        }
    }
    return true;
}

// The record a record form shows brings its related "many" records along,
// whoever made it current (a method, the list's double-click, a move to the
// next record): subform areas list the related table's selection, which
// must be this record's lines, not what the last query left. The objects'
// methods run after this, so a method may still narrow the selection.
void SelectRelatedLinesOfShownRecord(const FormState* form) {
    if (form->listForm || form->queryMode || form->subtableForm || form->dialogContext) return;
    const int16_t table = int16_t(form->tableNumber);
    const TableContext* context = table > 0 ? GetTableContext(table) : nullptr;
    if (!context || !context->loaded || !context->recordBuffer) return;
    // -2 keeps the record as it is and only follows its relations.
    LoadCurrentRecord(-2, table, 0, 1);
}

void RunFirstDisplayMethods(FormEventContext* context) {
    FormState* form = context->form;
    ProcessRecord* p = CurrentProcessRecord();
    form->methodWindowLevel = p ? p->windowLevelCount : 0;
    if (ServesWebConnection() || form->dialogContext)
        RunDialogObjectMethodsForEvent1(form->pageContainer, form->formMethod, form->formMethodWord,
                                        form->formMethodNumber, form->pageObjects, form);
    else
        RunFormObjectMethodsForEvent1(form->tableDefinition, form->record, form->formNumber, form->pageObjects,
                                      int16_t(form->tableNumber), form);
    // A method that stopped in the debugger left its window waiting.
    if (!ServesWebConnection()) ShowPendingDebugWindow(form->window);
    ReleasePrintJobUnlessPrinting(form);
    // Windows the methods opened above the level noted are closed.
    if (p && p->windowLevelCount > form->methodWindowLevel && form->methodWindowLevel > 0)
        CloseProcessWindowsToLevel(form->methodWindowLevel);
    NotifyHotLinksOfModifiedFields();
}

// A fixed-size form: the window takes the form's own width and height.
void SizeWindowToForm(FormState* form) {
    const FormRecord* record = FormObjectAs<FormRecord>(form->pageContainer);
    if (record->width <= 0 || record->height <= 0) return;
    const Rect& port = form->window->portRect;
    if (port.right - port.left == record->width && port.bottom - port.top == record->height) return;
    TbxSizeWindow(form->window, record->width, record->height, true);
}

void ReleaseFormMethods(FormState* form) {
    if (form->formMethod) DisposeHandleList(&form->formMethod, &form->formMethodWord);
    if (form->tableMethod) DisposeHandleList(&form->tableMethod, &form->tableMethodWord);
}

// The state a line's form ran in, once that form has closed (the router
// closes it first when the form closes with a line open).
void ReleaseSubformState(FormState* form) {
    if (!form->ownsSubformState) return;
    if (FormState* sub = form->subformState) {
        // A line's form still loaded gives the window's handlers back first.
        if (sub->formLoaded) {
            ToolboxEvent close{};
            close.kind = kFormClose;
            DispatchFormEvent(sub, &close);
        }
        TbxDisposePtr(reinterpret_cast<Ptr>(sub));
    }
    form->subformState = nullptr;
    form->ownsSubformState = 0;
    form->editedSubformEntry = 0;
    form->subformAreaEntered = 0;
}

} // namespace

void ShowFormLoadError(int16_t table, int16_t formEntry) {
    LastError = -9988;
    uint8_t message[256] = {};
    GetIndexedString(message, kFormLoadErrorList, kFormLoadErrorItem);
    // Which form of which file: damage is found and mended by name.
    auto text = [](const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p) + 1, p[0]); };
    std::string said = text(message);
    uint8_t name[256] = {};
    Handle definition = table > 0 && table <= GetTableCount() ? GetTableDefinition(table) : 0;
    if (definition && formEntry > 0) FormListEntryName(TableFormList(definition), formEntry, name);
    std::string where;
    if (name[0]) where = "form \"" + text(name) + "\"";
    if (definition) {
        uint8_t tableName[256] = {};
        GetTableName(table, tableName);
        where += (where.empty() ? "" : " of ") + std::string("table [") + text(tableName) + "]";
    }
    if (StructureFileLocation && StructureFileLocation->name[0])
        where += (where.empty() ? "" : " in ") + text(StructureFileLocation->name);
    if (!where.empty()) said += " (" + where + ")";
    message[0] = uint8_t(std::min<size_t>(said.size(), 255));
    std::memcpy(message + 1, said.data(), message[0]);
    ShowAlert(message);
}

void LoadFormForEvent(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("LoadFormForEvent", form);
    ProcessRecord* p = CurrentProcessRecord();
    const bool web = ServesWebConnection();
    const int16_t table = int16_t(form->tableNumber);
    // 1. The run's values; a form loaded while its process ends stays open.
    form->invalidateRequested = form->updatePending = 0;
    form->formActive = 0;
    form->keepOpenOnAbort = 0;
    if ((p && p->abort) || QuittingFlag || gMainLoop.restartRequest) {
        form->keepOpenOnAbort = 1;
        form->countedBusy = 1;
        ++FormBusyCounter;
    }
    form->subformEntries = 0;
    form->subformCount = 0;
    if (form->listForm) SaveFormDrawingState(form);
    // 2. The window's handlers go to the form.
    if (form->window && !web) {
        WindowHandlerProc oldUpdate = nullptr;
        ClickHandlerProc oldEvent = nullptr;
        ExchangeWindowHandler(form->window, &UpdateAdapter, form, &oldUpdate, &form->previousHandlerData);
        ExchangeWindowHandler2(form->window, &EventAdapter, form, &oldEvent, &form->previousHandler2Data);
        form->previousHandler = reinterpret_cast<void*>(oldUpdate);
        form->previousHandler2 = reinterpret_cast<void*>(oldEvent);
    }
    // 3. Entry state, timer, scroll; the registry context.
    form->valueChangePending = 0;
    form->timerInterval = 0;
    form->timerLastTick = 0;
    form->attachedAreaObject = nullptr;
    form->pendingGotoObject = 0;
    form->horizontalOffset = form->verticalOffset = 0;
    if (form->window) {
        form->windowRect = form->window->portRect;
        form->previousFormContext = ExchangeWindowFormContext(form->window, form);
    }
    if (form->window && !web) {
        TbxGetWTitle(form->window, form->foundWindowTitle);
        form->foundPortRect = form->window->portRect;
        form->windowFound = 1;
    }
    // 4. The table's state.
    if (!web && table > 0) {
        UpdateTableBitmaps(-1);
        TableContext* tc = GetTableContext(table);
        if (tc && tc->loaded && !form->subtableForm && !form->listForm && !form->record) form->record = tc->recordBuffer;
        NotifyHotLinksOfModifiedFields();
    }
    // 5. The pending requests cleared.
    form->endOfEntry = form->cancelled = 0;
    form->subformRoutingSuspended = 0;
    form->gotoField = form->gotoTable = 0;
    form->pendingSelectionStart = form->pendingSelectionEnd = -1;
    form->pendingPage = -1;
    form->gotoObjectName[0] = 0;
    form->keyContinuity = 1;
    if (!web) ShowPendingDebugWindow(form->window);
    if (form->listForm && table > 0) ClearTableBitmaps(table);
    // 6. The window-stack entry and the window's controls.
    if (IsFormWindowOfProcess(form)) {
        if (WindowLevelEntry* entry = FindWindowStackEntry(p, form->window)) {
            entry->previousForm = entry->formState;
            entry->previousFlag = entry->flag;
            entry->formState = form;
            form->tookWindowStackEntry = 1;
        }
        GrafPtr current = nullptr;
        TbxGetPort(&current);
        form->previousCurrentWindow = current;
        if (p && p->currentLanguageWindow) TbxSetPort(static_cast<GrafPtr>(p->currentLanguageWindow));
        if (form->window->portRect.left != 0 || form->window->portRect.top != 0) {
            TbxSetPort(form->window);
            TbxSetOrigin(0, 0);
        }
        HideEngineControls(form);
    }
    // 7. The form: by its number, or the table's input (output) form.
    // A dialog comes with its form already in hand: no form list to read.
    const bool dialog = form->dialogContext != nullptr && form->pageContainer;
    Handle list = dialog ? 0 : TableFormList(form->tableDefinition);
    if (!dialog && form->formNumber == 0) {
        const TableContext* tc = GetTableContext(table);
        int16_t chosen = tc ? (form->listForm ? tc->outputFormNumber : tc->inputFormNumber) : 0;
        if (form->subtableForm) chosen = gFormRunner.subtableInputForm;
        form->formNumber = chosen ? chosen : FormListDefaultForm(list, form->listForm != 0);
    }
    FormListEntryInfo info{};
    if (dialog) {
        info.formNumber = form->formNumber;
        info.methodNumber = form->formMethodNumber;
    } else if (!ReadFormListEntry(list, form->formNumber, &info) || info.formNumber == 0) {
        ShowListAlert(kNoFormList, kNoFormItem);
        EndLoadCancelled(form);
        return;
    }
    if (!dialog && !UserMayUseForm(form, info)) {
        EndLoadCancelled(form);
        return;
    }
    OSErr loadError = noErr;
    if (!form->pageContainer) {
        FormLoadingChain chain;
        LoadFormByNumber(info.formNumber, &chain, true);
        loadError = gUtil.LastToolboxError;
        form->pageContainer = gForms.currentForm;
        gForms.currentForm = 0;
    }
    if (!form->pageContainer) {
        // The structure problems register names the form resource for the
        // maintenance tools, with the reader's error and the form's name.
        uint8_t name[256] = {};
        if (!dialog) FormListEntryName(list, form->formNumber, name);
        RecordMaintenanceEvent(MakeFourCharCode("FOQZ"), info.formNumber, loadError, name);
        ShowFormLoadError(table, dialog ? 0 : form->formNumber);
        EndLoadCancelled(form);
        return;
    }
    // 8. Loaded.
    form->formLoaded = 1;
    form->formResourceNumber = info.formNumber;
    const FormRecord* record = FormObjectAs<FormRecord>(form->pageContainer);
    form->fixedSize = record->fixedWidth && record->fixedHeight;
    // 9. The page and its content rectangle.
    if (form->currentPage == 0) {
        form->currentPage = 1;
        if (!form->listForm) form->firstDisplay = 1;
    }
    form->pageObjects = GetPageObjectList(form->pageContainer, form->currentPage);
    form->contentRect = form->window ? form->window->portRect : Rect{0, 0, 0, 0};
    if (form->scrollBars) {
        form->contentRect.right = int16_t(form->contentRect.right - kScrollBarWidth);
        form->contentRect.bottom = int16_t(form->contentRect.bottom - kScrollBarWidth);
    }
    CollectKeyEquivalents(context);
    SetDialogButtonTitles(form);
    // 10. First display.
    FormPreparation preparation{table, form->record, form->recordNumber == -3, form->subtableForm};
    PrepareFormObjects(&preparation, form->pageContainer, kPrepareAll);
    if (!web && form->window) InitialiseFormAreas(form->pageContainer, table);
    InitFormObjectVariables(form);
    if (form->listForm) {
        // The list draws its lines with this form's objects and takes its
        // line markers from this form's entry in the table's form list.
        form->listFormIndex = form->formNumber;
        CurrentRecordListState()->ListForm = form->pageContainer;
        SetUpListFormGeometry(form, false);
    }
    form->entryObject = 0;
    form->entryText = 0;
    UpdateButtonStates(form->pageObjects, context);
    if (!web) InstallFormMenuBar(context);
    // 11. Title and methods.
    if (form->listForm && table > 0) UnloadCurrentRecord(table);
    if (!dialog && !form->listForm && !form->displayOnly && form->window && table > 0) {
        uint8_t title[256] = {};
        uint8_t name[64] = {};
        GetIndexedString(title, kWindowTitleList, kWindowTitleItem);
        GetTableName(table, name);
        int n = std::min<int>(255 - title[0], name[0]);
        std::memcpy(title + 1 + title[0], name + 1, size_t(n));
        title[0] = uint8_t(title[0] + n);
        SetWindowTitleIfChanged(form->window, title);
    }
    form->formMethodNumber = info.methodNumber;
    if (!web && !dialog && info.methodNumber > 0) LoadMethodCode(info.methodNumber, &form->formMethod, &form->formMethodWord);
    // The table method runs with the form's own methods for every event.
    form->tableMethodNumber = (web || dialog) ? 0 : TableMethodNumber(form->tableDefinition);
    if (form->tableMethodNumber > 0)
        LoadMethodCode(form->tableMethodNumber, &form->tableMethod, &form->tableMethodWord);
    if (form->listForm) SaveFormDrawingState(form);
    // 12. The objects' methods for the first display.
    bool windowInvalidated = false;
    if (!form->queryMode) {
        SelectRelatedLinesOfShownRecord(form);
        RunObjectListMethods(context);
        RunFirstDisplayMethods(context);
        RefreshChangedObjects(context);
        if (form->window && !web) {
            InvalidateCurrentPortRect(&form->window->portRect);
            GrafPtr port = nullptr;
            TbxGetPort(&port);
            windowInvalidated = port == form->window;
        }
    }
    // 13. Subform entries, scroll bars, the start object.
    BuildSubformEntries(context);
    if (!web) CreateScrollBars(form);
    if (!web && form->window && form->buttonPalette) CreateButtonPalette(form->window);
    // The key set collected with the page stays: buttons answer their keys
    // from the first event on.
    form->modified = 0;
    // A fixed-size form gives the window its own size; the form area and the
    // scroll bars' places come from the layout.
    if (!web && form->window && form->fixedSize) SizeWindowToForm(form);
    if (!web && form->window) LayoutFormWindow(context, false);
    if (!web) ShowFormScrollBars(form, windowInvalidated);
    // A query form keeps a criteria slot for every field of its table, all
    // empty until a criterion is typed.
    if (!form->listForm && form->queryMode && !form->queryCriteria && form->tableDefinition)
        form->queryCriteria =
            TbxNewHandleClear(std::max<int32_t>(FieldCountOf(form->tableDefinition), 1) * int32_t(sizeof(Handle)));
    if (!form->listForm && form->pendingPage < 1 && !form->endOfEntry) EnterStartObject(context);
    UpdateWindowActivatable(context);
    form->formActive = 1;
    // The window was activated before the form was there to hear it: the
    // field entered shows its caret or its selected text now, as the
    // window's next activation would show them.
    if (!web && form->entryText && form->window && AsWindowRecord(form->window)->hilited) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(form->window);
        TbxTEActivate(form->entryText);
        if (saved) TbxSetPort(saved);
    }
    // 14.
    form->redisplayRequested = 0;
}

void ShowFormRecord(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ShowFormRecord", form);
    if (!form->formLoaded) return;
    const uint8_t active = form->formActive;
    form->formActive = 0;
    const Rect portBefore = form->window ? form->window->portRect : Rect{};
    const bool web = ServesWebConnection();
    NotifyHotLinksOfModifiedFields();
    form->valueChangePending = 0;
    form->modified = 0;
    form->pendingGotoObject = 0;
    form->endOfEntry = form->cancelled = 0;
    form->subformRoutingSuspended = 0;
    form->horizontalOffset = form->verticalOffset = 0;
    if (form->entryText) TbxTEDispose(form->entryText);
    form->entryText = 0;
    form->entryObject = 0;
    if (!web) ShowPendingDebugWindow(form->window);
    if (!web) InstallFormMenuBar(context);
    if (!form->listForm) {
        TableContext* tc = GetTableContext(int16_t(form->tableNumber));
        if (tc && tc->loaded && !form->subtableForm) form->record = tc->recordBuffer;
        SelectRelatedLinesOfShownRecord(form);
        FormPreparation preparation{int16_t(form->tableNumber), form->record, form->recordNumber == -3,
                                    form->subtableForm};
        PrepareFormObjects(&preparation, form->pageContainer, kPrepareAll);
        if (!web && form->window) InitialiseFormAreas(form->pageContainer, int16_t(form->tableNumber));
        RunObjectListMethods(context);
    }
    InitFormObjectVariables(form);
    RunFirstDisplayMethods(context);
    form->formActive = active;
    if (!form->listForm) {
        for (int16_t i = 1; i <= form->subformCount; ++i) {
            if (SubformEntry* entry = FormSubformEntry(form, i)) {
                entry->selectedLine = -1;
                entry->editedRecord = -1;
            }
        }
    }
    RefreshChangedObjects(context);
    if (!web && form->window && form->palette) CreateButtonPalette(form->window);
    if (!form->listForm) {
        SetUpPageTextScrollBars(context);
        if (form->pendingPage < 1) EnterStartObject(context);
        UpdateButtonStates(form->pageObjects, context);
    }
    form->redisplayRequested = 0;
    if (form->window && std::memcmp(&portBefore, &form->window->portRect, sizeof(Rect)) != 0) {
        LayoutFormWindow(context, true);
        InvalidateCurrentPortRect(&form->window->portRect);
    }
}

void SetUpPageTextScrollBars(FormEventContext* context) {
    FormState* form = context->form;
    for (Handle o = form->pageObjects; o; o = FormObjectOf(o)->next) {
        const FormObjectRecord* r = FormObjectOf(o);
        const uint8_t type = r->type;
        if (type == kFieldObjectType) {
            Handle bar = Handle(uint32_t(reinterpret_cast<const FieldObjectRecord*>(r)->scrollBar));
            if (!bar || !TbxIsControl(bar)) continue;
            // The record's text decides how far the bar scrolls.
            TbxSetControlMaximum(bar, FieldTextScrollMaximum(o, form));
            TbxSetControlValue(bar, 0);
        } else if (type == kActiveObjectType) {
            const auto* active = reinterpret_cast<const ActiveObjectRecord*>(r);
            if (active->kind != kEnterableVariableKind && active->kind != kVariableKind) continue;
            Handle bar = Handle(uint32_t(active->longs[0]));
            if (!bar || !TbxIsControl(bar)) continue;
            // The variable's text as it is now.
            TbxSetControlMaximum(bar, int16_t(std::max<int32_t>(VariableTextScrollMaximum(o), 0)));
            TbxSetControlValue(bar, 0);
        }
    }
}

void LeaveFormRecord(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("LeaveFormRecord", form);
    if (form->entryObject && IsAreaObject(form->entryObject)) LeaveEntryObject(context);
    DisposeEntryAtClose(form);
    SyncFormRecordBuffer(form);
    if (form->formLoaded)
        RunFormObjectMethodsForEvent(form->tableDefinition, form->record, form->formNumber, form->formNumber, 0,
                                     int16_t(form->tableNumber), kLeaveRecordEvent, form->pageContainer, form);
    if (form->pageContainer) {
        if (!ServesWebConnection() && form->window) DeinitialiseFormAreas(form->pageContainer);
        RestoreFormObjects(form->pageContainer);
        form->pageObjects = GetPageObjectList(form->pageContainer, form->currentPage);
    }
}

void RefreshAreasBeforeClose(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RefreshAreasBeforeClose", form);
    if (GetTableCount() <= 0 || form->listForm || !form->pageContainer) return;
    ForEveryObject(form->pageContainer, [&](Handle object, int16_t) {
        if (IsAreaRecord(FormObjectOf(object))) RunThenRedrawForm(object, kAreaBeforeCloseEvent, form);
    });
}

void DetachPageHierLists(FormEventContext* context) {
    FormState* form = context->form;
    ForEveryObject(form->pageContainer, [&](Handle object, int16_t) {
        const FormObjectRecord* r = FormObjectOf(object);
        if (r->type != kActiveObjectType) return;
        if (reinterpret_cast<const ActiveObjectRecord*>(r)->kind != kHierarchicalListKind) return;
        if (HierList* list = SyncObjectVariable(object)) DetachHierListIfLive(list);
    });
}

void CloseFormForEvent(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("CloseFormForEvent", form);
    ProcessRecord* p = CurrentProcessRecord();
    const bool web = ServesWebConnection();
    // 1. The record left for the last time.
    SyncFormRecordBuffer(form);
    if (form->formLoaded)
        RunFormObjectMethodsForEvent(form->tableDefinition, form->record, form->formNumber, form->formNumber, 0,
                                     int16_t(form->tableNumber), kLeaveRecordEvent, form->pageContainer, form);
    // 2. The window's frame remembered under the form.
    if (form->formLoaded && !form->webForm && !web) SaveFormWindowFrame(form);
    // 4. What the load built.
    if (form->formLoaded) {
        if (form->listForm) RestoreFormDrawingState(context);
        DisposeEntryAtClose(form);
        // The areas are told in the form's window.
        if (form->window) TbxSetPort(form->window);
        if (form->pageContainer && !web && form->window) DeinitialiseFormAreas(form->pageContainer);
        if (form->pageContainer) RestoreFormObjects(form->pageContainer);
        if (form->verticalScrollBar) TbxDisposeControl(form->verticalScrollBar);
        if (form->horizontalScrollBar) TbxDisposeControl(form->horizontalScrollBar);
        form->verticalScrollBar = form->horizontalScrollBar = 0;
        if (form->queryCriteria) {
            // Each slot holds its own copy of a typed criterion.
            const int32_t slots = TbxGetHandleSize(form->queryCriteria) / int32_t(sizeof(Handle));
            for (int32_t i = 0; i < slots; ++i) {
                Handle text;
                std::memcpy(&text, TbxDeref(form->queryCriteria) + i * int32_t(sizeof(Handle)), sizeof text);
                if (text) TbxDisposeHandle(text);
            }
            TbxDisposeHandle(form->queryCriteria);
            form->queryCriteria = 0;
        }
        ReleaseSubformEntries(form);
        ReleaseSubformState(form);
        if (form->listLineCache) {
            DisposeLineValueCaches(form->listLineCache);
            form->listLineCache = 0;
        }
        DisposePageControls(form);
        if (form->window && form->palette) DisposeButtonPalette(form->window);
        ReleaseFormMethods(form);
        if (form->pageContainer && CurrentRecordListState()->ListForm == form->pageContainer)
            CurrentRecordListState()->ListForm = 0;
        if (form->pageContainer) DisposeFormObject(form->pageContainer);
        ReleaseFormHitIndex(form);
        form->pageContainer = 0;
        form->pageObjects = 0;
    }
    // 5. The window as it was found.
    if (form->tookWindowStackEntry && form->window) {
        ShowHiddenEngineControls(form->window);
        TbxSetPort(form->window);
        TbxSetOrigin(0, 0);
        if (WindowLevelEntry* entry = FindWindowStackEntry(p, form->window)) {
            entry->formState = entry->previousForm;
            entry->flag = entry->previousFlag;
        }
        if (form->previousCurrentWindow) TbxSetPort(static_cast<GrafPtr>(form->previousCurrentWindow));
        form->tookWindowStackEntry = 0;
    } else if (form->window && !web) {
        ShowHiddenEngineControls(form->window);
    }
    // 6. A list form publishes what the user highlighted.
    if (form->listForm) PublishUserSet(context);
    // 7. The registry's handlers and context back.
    if (form->window && !web) {
        WindowHandlerProc unusedUpdate = nullptr;
        ClickHandlerProc unusedEvent = nullptr;
        void* unusedData = nullptr;
        ExchangeWindowHandler(form->window, reinterpret_cast<WindowHandlerProc>(form->previousHandler),
                              form->previousHandlerData, &unusedUpdate, &unusedData);
        ExchangeWindowHandler2(form->window, reinterpret_cast<ClickHandlerProc>(form->previousHandler2),
                               form->previousHandler2Data, &unusedEvent, &unusedData);
    }
    if (form->window) ExchangeWindowFormContext(form->window, form->previousFormContext);
    if (form->countedBusy) {
        --FormBusyCounter;
        form->countedBusy = 0;
    }
    form->timerInterval = 0;
    if (form->attachedAreaObject) {
        delete form->attachedAreaObject;
        form->attachedAreaObject = nullptr;
    }
    form->formLoaded = 0;
    form->formActive = 0;
}
