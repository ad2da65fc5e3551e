// The engine dialog context: creation, opening (form, window size and
// place), the modal loop and single events, closing, and entering the
// dialog's own variable table.
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/dialogs/DialogScreen.h"

#include "engine/services/WindowKinds.h"
#include "engine/db/Structure.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/EngineForms.h"
#include "engine/forms/model/ExternalAreas.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/services/KeyboardSettings.h"
#include "engine/services/ToolBar.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Regions.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Desktop.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <set>

int16_t DialogLevel = 0;
void* KeyFilterDialogWindows[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {
constexpr uint32_t kLiveMark = 0x444C515Au; // "DLQZ"
constexpr FourCharCode kFormResource = MakeFourCharCode("FOQZ");
constexpr FourCharCode kCompanionResource = MakeFourCharCode("CCQZ");
constexpr FourCharCode kPositionResource = MakeFourCharCode("x001");
constexpr int32_t kDialogWindowCode = MakeFourCharCode("DLQZ");

// The compiled-code mode and callback the outermost dialog found.
int16_t gOuterCompiledMode = 0;
void* gOuterCompiledCallback = nullptr;

std::set<const void*>& LiveContexts() {
    static std::set<const void*> live;
    return live;
}

// The engine shows dialogs before any process runs (start-up, opening the
// database) and from code no process owns. Such a dialog still keeps its
// variables in its own table, so while it is entered or being opened a
// blank process record stands in as the current one and carries that
// table; every access by name then finds the dialog's variables.
ProcessRecord* LendRecord() {
    if (gScheduler.currentRecord) return nullptr;
    static ProcessRecord blank;
    blank = ProcessRecord{};
    gScheduler.currentRecord = &blank;
    return &blank;
}

void TakeBackRecord(ProcessRecord* lent) {
    if (!lent || gScheduler.currentRecord != lent) return;
    // What the form runtime kept in the record while the dialog ran goes
    // with it.
    for (Handle& counters : lent->savedTableCounters) {
        if (counters) TbxDisposeHandle(counters);
        counters = 0;
    }
    gScheduler.currentRecord = nullptr;
}

class LentRecordScope {
public:
    LentRecordScope() : lent_(LendRecord()) {}
    ~LentRecordScope() { TakeBackRecord(lent_); }
    LentRecordScope(const LentRecordScope&) = delete;
    LentRecordScope& operator=(const LentRecordScope&) = delete;

private:
    ProcessRecord* lent_;
};

bool IsWebProcess() {
    ProcessRecord* p = CurrentProcessRecord();
    return p && p->webRequest.IsWebProcess;
}

void CopyName(uint8_t* out, const uint8_t* name) {
    if (!out) return;
    uint8_t n = std::min<uint8_t>(name[0], 31);
    out[0] = n;
    std::memcpy(out + 1, name + 1, n);
}

// Everything the opening saves of the process and puts back.
struct OpeningSave {
    uint8_t inDialog = 0;
    uint8_t callbackHold = 0;
    Handle table = 0;
    int16_t count = 0;
    int16_t compiledMode = 0;
    void* compiledCallback = nullptr;
};

OpeningSave SaveForOpening() {
    OpeningSave s;
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        s.inDialog = p->inDialog;
        s.callbackHold = p->callbackHold;
        s.table = p->variableTable;
        s.count = p->variableCount;
        p->inDialog = 1;
        p->callbackHold = 0;
    }
    s.compiledMode = CompiledModeWord;
    s.compiledCallback = CompiledCallbackPointer;
    CompiledModeWord = 0;
    CompiledCallbackPointer = nullptr;
    ++DialogLevel;
    return s;
}

void RestoreAfterOpening(const OpeningSave& s) {
    ProcessRecord* p = CurrentProcessRecord();
    if (p) {
        p->inDialog = s.inDialog;
        p->callbackHold = s.callbackHold;
        p->variableTable = s.table;
        p->variableCount = s.count;
    }
    CompiledModeWord = s.compiledMode;
    CompiledCallbackPointer = s.compiledCallback;
    --DialogLevel;
}

FormRecord* FormOf(Handle form) { return form ? reinterpret_cast<FormRecord*>(TbxDeref(form)) : nullptr; }

// The remembered place of a dialog: 8 bytes, top, left, bottom, right,
// big-endian. Shorter data is no place.
bool ReadPosition(const uint8_t* name, Rect* place) {
    // A failed open still counts a level: it is ended as any other.
    if (!OpenStructureResourceFile()) {
        CloseStructureResourceFile();
        return false;
    }
    bool found = false;
    int16_t saved = TbxCurResFile();
    TbxUseResFile(StructureToolboxRef());
    Handle h = TbxGet1NamedResource(kPositionResource, name);
    TbxUseResFile(saved);
    if (h && TbxGetHandleSize(h) >= 8) found = DecodeDialogPosition(TbxDeref(h), TbxGetHandleSize(h), place);
    CloseStructureResourceFile();
    return found;
}

void SendFormEvent(DialogContext* dialog, int16_t kind, uint32_t message = 0) {
    ToolboxEvent event{};
    event.kind = kind;
    event.message = message;
    DispatchFormEvent(&dialog->form, &event);
}
} // namespace

// --- Position records ---

bool DecodeDialogPosition(const uint8_t* data, int32_t size, Rect* place) {
    if (!data || size < 8) return false;
    auto word = [&](int i) { return int16_t(uint16_t(data[2 * i] << 8 | data[2 * i + 1])); };
    place->top = word(0);
    place->left = word(1);
    place->bottom = word(2);
    place->right = word(3);
    return true;
}

void EncodeDialogPosition(const Rect& place, uint8_t* data) {
    const int16_t words[4] = {place.top, place.left, place.bottom, place.right};
    for (int i = 0; i < 4; ++i) {
        data[2 * i] = uint8_t(uint16_t(words[i]) >> 8);
        data[2 * i + 1] = uint8_t(words[i]);
    }
}

// --- Helpers ---

void CStringToPascal(const char* text, uint8_t* out) {
    size_t n = std::min<size_t>(std::strlen(text), 255);
    std::memmove(out + 1, text, n);
    out[0] = uint8_t(n);
    if (n < 255) out[n + 1] = 0;
}

void PascalToCString(const uint8_t* text, char* out) {
    uint8_t n = text[0];
    std::memmove(out, text + 1, n);
    out[n] = 0;
}

bool NameEquals(const uint8_t* name, const char* other) {
    uint8_t p[256];
    CStringToPascal(other, p);
    return CompareVariableNames(name, p) == 0;
}

void SetDialogMenuEntry(int16_t menu, int16_t item, uint8_t enable) {
    if (Handle handle = TbxGetMenuHandle(menu)) {
        if (enable) TbxEnableItem(handle, item);
        else TbxDisableItem(handle, item);
    }
}

bool IsLiveDialogContext(const void* address) { return address && LiveContexts().count(address) != 0; }

DialogPluginValues* GetDialogPluginValues(DialogContext* dialog) { return dialog ? &dialog->plugin : nullptr; }

WindowPtr GetDialogWindow(DialogContext* dialog) { return dialog ? dialog->form.window : nullptr; }

// --- Creation ---

namespace {
DialogContext* AllocateContext() {
    auto* dialog = reinterpret_cast<DialogContext*>(TbxNewPtrClear(int32_t(sizeof(DialogContext))));
    if (!dialog) return nullptr;
    dialog->variableTable = TbxNewHandle(0);
    dialog->form.currentPage = 1;
    dialog->form.pendingPage = -1;
    dialog->form.subformCount = -1;
    dialog->updateLevel = -1;
    dialog->resourceFile = TbxCurResFile();
    dialog->liveMark = kLiveMark;
    LiveContexts().insert(dialog);
    return dialog;
}

void FreeContextRecord(DialogContext* dialog) {
    LiveContexts().erase(dialog);
    dialog->liveMark = 0;
    TbxDisposePtr(reinterpret_cast<Ptr>(dialog));
}
} // namespace

DialogContext* NewDialogContext() {
    DialogContext* dialog = AllocateContext();
    if (dialog) dialog->notOpened = 1;
    return dialog;
}

// --- Entering ---

void EnterDialogContext(DialogContext* dialog, DialogContextSave* save) {
    *save = DialogContextSave{};
    if (!dialog) return;
    ProcessRecord* p = CurrentProcessRecord();
    if (p && p->variableTable == dialog->variableTable && p->inDialog) return;
    if (!p) {
        p = LendRecord();
        save->lentRecord = 1;
    }
    save->resourceFile = TbxCurResFile();
    TbxUseResFile(dialog->resourceFile);
    save->inDialog = p->inDialog;
    save->variableCount = p->variableCount;
    save->variableTable = p->variableTable;
    save->compiledMode = uint8_t(CompiledModeWord);
    save->compiledCallback = CompiledCallbackPointer;
    save->look = reinterpret_cast<void*>(CurrentLook());
    dialog->savedState = save;
    if (!p->inDialog) {
        p->heldVariableTable = p->variableTable;
        p->heldVariableCount = p->variableCount;
        gOuterCompiledMode = CompiledModeWord;
        gOuterCompiledCallback = CompiledCallbackPointer;
    }
    p->inDialog = 1;
    p->variableCount = dialog->variableCount;
    p->variableTable = dialog->variableTable;
    CompiledModeWord = 0;
    CompiledCallbackPointer = nullptr;
    save->entered = 1;
    ++DialogLevel;
    VariableTablesChanged();
}

void LeaveDialogContext(DialogContext* dialog, DialogContextSave* save) {
    ProcessRecord* p = CurrentProcessRecord();
    if (!dialog || !save || !save->entered || !p) return;
    TbxUseResFile(save->resourceFile);
    dialog->variableCount = p->variableCount;
    dialog->variableTable = p->variableTable;
    dialog->savedState = nullptr;
    p->inDialog = save->inDialog;
    p->variableCount = save->variableCount;
    p->variableTable = save->variableTable;
    CompiledModeWord = int16_t(save->compiledMode);
    CompiledCallbackPointer = save->compiledCallback;
    save->entered = 0;
    --DialogLevel;
    if (save->lentRecord) {
        TakeBackRecord(p);
        save->lentRecord = 0;
    }
    VariableTablesChanged();
}

int16_t GetOuterCompiledMode() { return gOuterCompiledMode; }

// --- Sizes ---

namespace {
// The object whose name begins with "Limit", the number and ":" (a
// variable object goes by its variable's name when it has no name of its
// own); letters compare without case, as names do.
Handle FindLimitObject(Handle chain, int16_t number) {
    char prefix[24];
    const int n = std::snprintf(prefix, sizeof prefix, "Limit%d:", number);
    for (Handle h = chain; h; h = reinterpret_cast<FormObjectRecord*>(TbxDeref(h))->next) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(h));
        const uint8_t* name = header->name;
        if (name[0] == 0 && header->type == kActiveObjectType)
            name = reinterpret_cast<ActiveObjectRecord*>(header)->variableName;
        if (name[0] < n) continue;
        bool same = true;
        for (int i = 0; i < n && same; ++i) same = UpperCaseChar(name[i + 1]) == UpperCaseChar(uint8_t(prefix[i]));
        if (same) return h;
    }
    return 0;
}
} // namespace

void GetDialogWindowSize(Handle form, DialogContext* dialog, int16_t* width, int16_t* height) {
    *width = *height = 0;
    FormRecord* record = FormOf(form);
    if (!record) return;
    Handle chain = GetPageObjectList(form, 1);
    bool measured = false;
    if (dialog && dialog->limitNumber > 0) {
        if (Handle limit = FindLimitObject(chain, dialog->limitNumber)) {
            Rect r;
            GetFormObjectRect(limit, &r);
            *width = int16_t(r.right + 3);
            *height = int16_t(r.bottom + 3);
            measured = true;
        }
    }
    if (!measured) {
        record = FormOf(form);
        *width = record->width;
        *height = record->height;
        if (*height < 1) *height = GetObjectListBottom(chain);
        if (*width < 1) *width = GetObjectListRight(chain);
    }
    GetPageObjectList(form, 0);
}

void GetDialogFormLimitSize(DialogContext* dialog, int16_t limitNumber, int16_t* width, int16_t* height) {
    *width = *height = 0;
    if (!dialog || !dialog->form.pageContainer) return;
    FormRecord* form = FormOf(dialog->form.pageContainer);
    if (form->header.type != kFormRecordType || form->lastPage < 1) return;
    if (Handle limit = FindLimitObject(form->pages[1].first, limitNumber)) {
        Rect r;
        GetFormObjectRect(limit, &r);
        *width = int16_t(r.right + 3);
        *height = int16_t(r.bottom + 3);
    }
}

void PlaceDialogRect(int16_t width, int16_t height, const Rect& client, bool toolBar, Rect* place) {
    place->left = int16_t((client.right - client.left - width) / 2);
    place->top = int16_t((client.bottom - client.top - height - 20) / 3 + 20);
    if (toolBar) place->top = int16_t(place->top + 30);
    place->right = int16_t(place->left + width);
    place->bottom = int16_t(place->top + height);
}

// --- Opening ---

namespace {
constexpr int16_t kLargestDialogSide = 8192;
} // namespace

namespace {
// The 'FOQZ' resource of the name over every open file, and its id.
Handle FindDialogForm(const char* name, uint8_t* pname, int16_t* id) {
    CStringToPascal(name, pname);
    Handle resource = TbxGetNamedResource(kFormResource, pname);
    if (!resource) return 0;
    ResType type = 0;
    uint8_t resourceName[256];
    TbxGetResInfo(resource, id, &type, resourceName);
    return resource;
}
} // namespace

DialogContext* OpenDialogForm(const char* name, const Rect* rect, int16_t kind, int16_t windowDefinition,
                              int16_t windowOption, DialogContext* existing, uint8_t noShow) {
    uint8_t pname[256];
    int16_t id = 0;
    Handle resource = FindDialogForm(name, pname, &id);
    if (!resource) return nullptr;
    int16_t saved = TbxCurResFile();
    TbxUseResFile(TbxHomeResFile(resource));
    Handle companion = TbxGet1Resource(kCompanionResource, id);
    TbxUseResFile(saved);
    // A form without a title of its own is titled with the application's
    // name (the frame's title), never with its resource's name, which only
    // the engine knows it by.
    uint8_t title[256] = {0};
    if (const uint8_t* application = FrameTitle(); application && application[0])
        std::memcpy(title, application, size_t(application[0]) + 1);
    return OpenDialogFormCore(title, pname, id, companion ? id : 0, rect, kind, windowDefinition, windowOption,
                              existing, noShow);
}

DialogContext* OpenDialogFormAnyFile(const char* name, const uint8_t* title, const Rect* rect, int16_t kind,
                                     int16_t windowDefinition, int16_t windowOption, DialogContext* existing,
                                     uint8_t noShow) {
    uint8_t pname[256];
    int16_t id = 0;
    Handle resource = FindDialogForm(name, pname, &id);
    if (!resource) return nullptr;
    Handle companion = TbxGetResource(kCompanionResource, id);
    return OpenDialogFormCore(title, pname, id, companion ? id : 0, rect, kind, windowDefinition, windowOption,
                              existing, noShow);
}

DialogContext* OpenDialogFormCore(const uint8_t* title, const uint8_t* name, int16_t formNumber,
                                  int16_t companionNumber, const Rect* rect, int16_t kind, int16_t windowDefinition,
                                  int16_t windowOption, DialogContext* existing, uint8_t noShow) {
    if (!CurrentLook()) SelectLook(255);
    LentRecordScope lent;
    OpeningSave saved = SaveForOpening();
    Rect desired = rect ? *rect : Rect{};
    const int16_t icon = WindowIconNumber;
    ProcessRecord* p = CurrentProcessRecord();
    const bool web = IsWebProcess();

    Handle previousTable = SelectStyleSheetTable(int16_t(formNumber / 3000 * 3000));
    gForms.currentForm = 0;
    // A dialog's form is the engine's own, whether or not a process runs.
    int16_t file = 0;
    {
        EngineFormsLoading engineForms;
        file = LoadFormByNumber(formNumber, nullptr, true);
    }
    SetStyleSheetTable(previousTable);
    Handle form = gForms.currentForm;
    if (!form || !FormOf(form) || FormOf(form)->header.type != kFormRecordType) {
        RestoreAfterOpening(saved);
        return nullptr;
    }
    // A form whose size no screen could hold was read wrongly (another byte
    // order, damaged data): refused rather than made into a giant window.
    {
        int16_t w = 0, h = 0;
        GetDialogWindowSize(form, existing, &w, &h);
        if (w < 0 || h < 0 || w > kLargestDialogSide || h > kLargestDialogSide) {
            DisposeFormObject(form);
            gForms.currentForm = 0;
            RestoreAfterOpening(saved);
            return nullptr;
        }
    }

    DialogContext* dialog = existing;
    if (dialog) {
        if (p) {
            p->variableTable = dialog->variableTable;
            p->variableCount = dialog->variableCount;
        }
    } else {
        dialog = AllocateContext();
        if (!dialog) {
            DisposeFormObject(form);
            gForms.currentForm = 0;
            RestoreAfterOpening(saved);
            return nullptr;
        }
        if (p) {
            p->variableTable = dialog->variableTable;
            p->variableCount = dialog->variableCount;
        }
    }
    VariableTablesChanged();
    dialog->savedState = nullptr;
    dialog->updateLevel = -1;
    bool widthFromForm = false, heightFromForm = false;
    if (dialog->limitNumber == -1) dialog->limitNumber = 0, widthFromForm = true;
    if (dialog->limitNumber == -2) dialog->limitNumber = 0, heightFromForm = true;
    dialog->dialogKind = kind;
    dialog->form.pageContainer = form;
    dialog->resourceFile = file ? file : TbxCurResFile();
    dialog->formNumber = formNumber;
    CopyName(dialog->dialogName, name);
    dialog->notOpened = 0;

    bool resizeDue = false;
    if (!web) {
        int16_t w, h;
        GetDialogWindowSize(form, dialog, &w, &h);
        Rect client{};
        GetMainWindowBounds(&client, false);
        Rect place = desired;
        bool remembered = false;
        if (IsEmptyDialogRect(place) && kind != 1) remembered = ReadPosition(dialog->dialogName, &place);
        if (IsEmptyDialogRect(place) && place.right != -10000) {
            PlaceDialogRect(w, h, client, ToolBarWindow() != nullptr, &place);
        } else if (remembered) {
            FormRecord* record = FormOf(form);
            const int16_t rw = int16_t(place.right - place.left), rh = int16_t(place.bottom - place.top);
            desired.left = place.left;
            desired.top = place.top;
            int16_t dw = w, dh = h;
            if (record->sizing) {
                dw = record->fixedWidth ? w : rw;
                dh = record->fixedHeight ? h : rh;
            }
            desired.right = int16_t(desired.left + dw);
            desired.bottom = int16_t(desired.top + dh);
            place.right = int16_t(place.left + w);
            place.bottom = int16_t(place.top + h);
            CenterRectOnScreen(&place);
        }
        place.right = int16_t(place.left + w);
        place.bottom = int16_t(place.top + h);
        FormRecord* record = FormOf(form);
        const int16_t storedWidth = int16_t(record->header.rect.right - record->header.rect.left);
        const int16_t storedHeight = int16_t(record->header.rect.bottom - record->header.rect.top);
        if (widthFromForm && storedWidth > 0) {
            if (IsEmptyDialogRect(desired)) desired = place;
            desired.right = int16_t(desired.left + storedWidth);
        }
        if (heightFromForm && storedHeight > 0) {
            if (IsEmptyDialogRect(desired)) desired = place;
            desired.bottom = int16_t(desired.top + storedHeight);
        }

        uint8_t windowTitle[256] = {0};
        if (record->header.name[0] > 0) {
            std::memcpy(windowTitle, record->header.name, size_t(record->header.name[0]) + 1);
            if (windowTitle[0] > 1 && windowTitle[1] == ':') ResolveStringReference(windowTitle);
            dialog->titled = 1;
        } else if (title && title[0]) {
            std::memcpy(windowTitle, title, size_t(title[0]) + 1);
            dialog->titled = 1;
        }
        if ((windowDefinition == 0 || windowDefinition == 8) && kind == 1) {
            if (GetNextWindowKind() < 4) SetNextWindowKind(4);
        }
        GrafPort* window = NewEngineWindow(&place, 1, windowTitle, false, windowDefinition, GetNextWindowKind(),
                                           reinterpret_cast<GrafPort*>(-1), windowOption != 0, 0);
        if (window) {
            AttachWindowCallbacks(window, kDialogWindowCode);
            // The window is the running process's, as every window a process
            // makes: the scheduler hands a process only its windows' events,
            // so a click on the dialog reaches its loop.
            const int16_t process = GetCurrentProcessNumber();
            WindowRegistryEntry* entry = nullptr;
            if (gWindowRegistry.entries && process > 0 && GetWindowProcess(window) == 0) {
                SetWindowOwnerProcess(window, process);
                // A modal dialog is the process's active window: a click on
                // it is the dialog's, not an activation.
                if (kind != 0 && FindWindowProcessEntry(window, &entry)) entry->active = entry->canActivate = 1;
            }
            SetCurrentPort(window);
        }
        dialog->form.window = window;
        resizeDue = !IsEmptyDialogRect(desired) && (desired.right - desired.left != w || desired.bottom - desired.top != h);
    } else {
        dialog->form.webForm = 1;
    }

    dialog->form.dialogContext = dialog;
    dialog->form.eventCallback = nullptr;
    dialog->form.tableNumber = 1;
    dialog->form.recordNumber = -1;
    // As a form run without a record: its objects may be entered, and no
    // record moves.
    dialog->form.modificationAllowed = 1;
    dialog->form.displayOnly = 1;
    dialog->form.pageObjects = 0;
    dialog->form.tableDefinition = GetTableCount() > 0 ? GetTableDefinition(1) : 0;
    dialog->form.currentPage = 0;
    dialog->form.pendingPage = -1;
    {
        EngineFormsLoading engineForms;
        LoadFormCompanionResource(companionNumber);
    }
    dialog->form.formMethodNumber = gForms.companionList ? companionNumber : 0;

    ApplyDialogTextStyleToForm(dialog);
    SendFormEvent(dialog, kFormLoad);
    if (resizeDue && dialog->form.window) {
        TbxSizeWindow(dialog->form.window, int16_t(desired.right - desired.left),
                      int16_t(desired.bottom - desired.top), true);
        SendFormEvent(dialog, kFormLayout);
    }
    if (!noShow && !web && dialog->form.window) {
        ShowProcessWindow(dialog->form.window);
        SelectProcessWindow(dialog->form.window);
    }
    if (p) {
        dialog->variableTable = p->variableTable;
        dialog->variableCount = p->variableCount;
    }
    dialog->windowIcon = icon;
    RestoreAfterOpening(saved);
    VariableTablesChanged();
    return dialog;
}

bool IsEmptyDialogRect(const Rect& r) { return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0; }

// --- One event ---

namespace {
uint8_t HandleOne(DialogContext* dialog, ToolboxEvent* event, DialogEventCallback callback, bool withCallback,
                  bool checkEngineActivate) {
    if (!dialog) return 0;
    const bool web = IsWebProcess();
    if (!web && event && (event->kind == kUpdateEvent || event->kind == kActivateEvent ||
                          (checkEngineActivate && event->kind == kFormEngineActivate))) {
        if (reinterpret_cast<void*>(TbxWindowFromReference(event->message)) != dialog->form.window) return 0;
    }
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    dialog->form.eventCallback = withCallback ? callback : nullptr;
    dialog->form.eventCallbackData = withCallback ? dialog : nullptr;
    if (withCallback && event) dialog->callbackEvent = *event;
    dialog->form.eventCallbackData2 = withCallback && event ? &dialog->callbackEvent : nullptr;
    ToolboxEvent local{};
    if (event) local = *event;
    if (!web) {
        if (dialog->form.window) SetCurrentPort(dialog->form.window);
        dialog->form.currentObjectName[0] = 0;
        if (local.kind == kNullEvent) local.kind = kFormIdle;
        DispatchFormEvent(&dialog->form, &local);
        // The window's update is over once the form had it, drawn or not;
        // else the same update would come back for ever.
        if (local.kind == kUpdateEvent && dialog->form.window) {
            TbxBeginUpdate(dialog->form.window);
            TbxEndUpdate(dialog->form.window);
        }
    } else {
        // A web process shows the dialog to its browser and waits for the
        // request that answers it; waiting lets the other processes (the
        // server among them) run, where handling idle events would spin.
        ProcessRecord* p = CurrentProcessRecord();
        if (p && p->abort) {
            dialog->form.endOfEntry = dialog->form.cancelled = 1;
        } else {
            dialog->form.currentObjectName[0] = 0;
            NextWebRequest(&dialog->form, &local);
        }
    }
    LeaveDialogContext(dialog, &save);
    return 1;
}
} // namespace

uint8_t HandleDialogEvent(DialogContext* dialog, ToolboxEvent* event, uint8_t* endingName, uint8_t* ended) {
    uint8_t handled = HandleOne(dialog, event, nullptr, false, true);
    if (handled) {
        CopyName(endingName, dialog->form.currentObjectName);
        if (ended) *ended = dialog->form.currentObjectName[0] != 0 || dialog->form.cancelled;
    } else if (ended) {
        *ended = 0;
    }
    return handled;
}

uint8_t HandleDialogEventEx(DialogContext* dialog, ToolboxEvent* event, DialogEventCallback callback,
                            uint8_t* ended) {
    uint8_t handled = HandleOne(dialog, event, callback, true, false);
    if (ended) *ended = handled ? dialog->form.endOfEntry : 0;
    return handled;
}

uint8_t HandleDialogEventWithParam(DialogContext* dialog, ToolboxEvent* event, uint8_t* endingName,
                                   uint8_t* ended, DialogEventCallback callback) {
    uint8_t handled = HandleOne(dialog, event, callback, true, false);
    if (handled) {
        CopyName(endingName, dialog->form.currentObjectName);
        if (ended) *ended = dialog->form.currentObjectName[0] != 0 || dialog->form.cancelled;
    } else if (ended) {
        *ended = 0;
    }
    return handled;
}

void DispatchDialogEvent(DialogContext* dialog, ToolboxEvent* event) {
    if (!dialog || !event) return;
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    DispatchFormEvent(&dialog->form, event);
    LeaveDialogContext(dialog, &save);
}

void EndDialogRun(DialogContext* dialog, uint8_t cancelled) {
    if (!dialog) return;
    dialog->form.endOfEntry = 1;
    dialog->form.cancelled = cancelled;
    dialog->form.closingAction = cancelled ? 1 : 2;
    dialog->form.currentObjectName[0] = 1;
    dialog->form.currentObjectName[1] = '+';
}

// --- The modal loop ---

ToolboxEvent LastDialogEvent{};

namespace {
// Handles a pending update of the dialog's own window at once; false when
// there is none.
bool DrawOwnUpdate(DialogContext* dialog, uint8_t* name, uint8_t* ended, DialogEventCallback callback,
                   bool withCallback) {
    WindowPtr window = dialog->form.window;
    WindowRecord* record = window ? AsWindowRecord(window) : nullptr;
    if (!record || !record->visible || !record->updateRgn || TbxEmptyRgn(record->updateRgn)) return false;
    ToolboxEvent update{};
    update.kind = kUpdateEvent;
    update.message = TbxWindowReference(window);
    if (withCallback) HandleDialogEventWithParam(dialog, &update, name, ended, callback);
    else HandleDialogEvent(dialog, &update, name, ended);
    return true;
}

// The objects whose variables changed at the process's level are drawn
// again (a list given to its object is laid out in it).
void ShowChangedVariables(DialogContext* dialog) {
    if (!dialog->form.window) return;
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    SetCurrentPort(dialog->form.window);
    ToolboxEvent idle{};
    idle.kind = kFormIdle;
    FormEventContext context{};
    context.form = &dialog->form;
    context.event = &idle;
    // The text being entered keeps the range its caller selected in it.
    const Handle entry = dialog->form.entryText;
    int16_t start = 0, end = 0;
    if (entry) {
        start = TbxDerefAs<TERec>(entry)->selStart;
        end = TbxDerefAs<TERec>(entry)->selEnd;
    }
    // The marks are read at the process's own level, but the refresh ends by
    // leaving a level it expects its caller to have entered. The level and
    // its saved counters are kept as they were: else each pass would read
    // one level further down and, past the last, see every variable changed
    // and put its value back over the text being typed.
    ProcessRecord* process = CurrentProcessRecord();
    const int16_t level = process ? process->entryLevel : 0;
    const bool slot = process && level >= 0 && level < kEntryLevelSlots;
    const Handle counters = slot ? process->savedTableCounters[level] : Handle(0);
    if (slot) process->savedTableCounters[level] = 0;
    RefreshChangedObjects(&context);
    if (process) {
        process->entryLevel = level;
        if (slot) process->savedTableCounters[level] = counters;
    }
    if (entry && dialog->form.entryText == entry) TbxTESetSelect(start, end, entry);
    if (port) TbxSetPort(port);
    LeaveDialogContext(dialog, &save);
}

// While the dialog waits, the framework's panes hosted on its areas get
// their idle time (a list refreshing itself, a view sampling).
void IdleHostedAreas(DialogContext* dialog) {
    if (!dialog->form.window || !dialog->form.pageObjects) return;
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    SetCurrentPort(dialog->form.window);
    // The areas run as in the dialog's own events: its form is current.
    void* savedForm = CurrentFormContext;
    CurrentFormContext = &dialog->form;
    SendIdleToHostedAreas(dialog->form.pageObjects);
    CurrentFormContext = savedForm;
    if (port) TbxSetPort(port);
    LeaveDialogContext(dialog, &save);
}

// Whether the dialog's time-out passed; it then starts again from now, so
// that a dialog with a time-out returns to its caller at that pace.
bool TimeoutPassed(DialogContext* dialog) {
    if (dialog->timeout <= 0) return false;
    const uint32_t now = TbxTickCount();
    if (now - dialog->timeoutStart < uint32_t(dialog->timeout)) return false;
    dialog->timeoutStart = now;
    return true;
}

bool EventsWaiting() {
    ToolboxEvent queued{};
    return EventQueueTake(-1, &queued, false) || RunningProcessHasQueuedEvents();
}

int16_t RunLoop(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled, DialogEventCallback callback,
                bool withCallback) {
    uint8_t name[32] = {0};
    if (!dialog) {
        // No dialog (its form was not found): ended and cancelled, so a
        // caller that runs until the end of entry stops at once.
        CopyName(endingName, name);
        if (cancelled) *cancelled = 1;
        return 1;
    }
    dialog->form.endOfEntry = 0;
    dialog->form.cancelled = 0;
    const bool web = IsWebProcess();
    DialogScreenRun screen(dialog);
    ToolboxEvent event{};
    uint8_t ended = 0;
    bool shown = false;
    bool answered = false;
    while (!ended) {
        Rect before = dialog->form.window ? dialog->form.window->portRect : Rect{};
        event = ToolboxEvent{};
        if (!web) {
            // Asked without sleeping: when no event is due the dialog would
            // wait, and whoever answers dialogs here acts at once. A sleeping
            // wait ends only when time moves, which a clock run by hand
            // never does by itself.
            // The dialog draws itself before it waits, and asks whoever
            // answers it while nothing is queued: a dialog would wait then,
            // and its answer comes before other processes run.
            if (DrawOwnUpdate(dialog, name, &ended, callback, withCallback)) {
                if (ended) break;
                continue;
            }
            // What the scheduler already handed to the running process
            // (the dialog's window is its own) waits in the process's queue.
            if (EventsWaiting()) GetProcessEvent(-1, &event, 0, false);
            if ((event.kind == kNullEvent || event.kind == kFormIdle) && !shown) {
                // What the variables were given since the window was drawn
                // is shown (and drawn, above) before anyone answers, as a
                // user would see it.
                shown = true;
                ShowChangedVariables(dialog);
                continue;
            }
            if (event.kind == kNullEvent || event.kind == kFormIdle) {
                shown = false;
                // An answer that left nothing to handle lets the dialog wait
                // as it would for a person, its window drawn: the other
                // processes run.
                if (answered && !win32::PersonAtScreen() && gScheduler.insideProcess) YieldProcess();
                answered = false;
                IdleHostedAreas(dialog);
                // A time-out ends the run's step without ending the dialog:
                // its caller gets control and runs it again.
                if (TimeoutPassed(dialog)) {
                    name[0] = 0;
                    break;
                }
                // The dialog would wait: whoever answers dialogs here acts now.
                if (!screen.Ask()) {
                    EndDialogRun(dialog, 1);
                    dialog->form.currentObjectName[0] = 0;
                    ended = 1;
                    break;
                }
                answered = true;
                Rect now = dialog->form.window ? dialog->form.window->portRect : Rect{};
                if (std::memcmp(&before, &now, sizeof before) != 0) {
                    name[0] = 3;
                    std::memcpy(name + 1, "+++", 3);
                    ended = 1;
                    break;
                }
                continue;
            }
            if (event.kind == kUpdateEvent &&
                reinterpret_cast<void*>(TbxWindowFromReference(event.message)) != dialog->form.window) {
                WindowPtr other = TbxWindowFromReference(event.message);
                if (withCallback) DeliverUpdateEvent(other);
                // An update no one takes would come back for ever and the
                // dialog would never wait.
                if (other) {
                    TbxBeginUpdate(other);
                    TbxEndUpdate(other);
                }
                event = ToolboxEvent{};
                event.kind = kFormIdle;
            }
        }
        // Return in a dialog with nothing to enter is its accept key, as the
        // default button of an alert takes it.
        if ((event.kind == kKeyDown || event.kind == kAutoKey) && (event.message & 0xFF) == 13 &&
            !(event.modifiers & (kCommandKey | kOptionKey | kControlKey)) && !dialog->form.entryObject &&
            gKeyboardSettings.acceptKey > 0)
            event.message = (event.message & ~0xFFu) | uint8_t(gKeyboardSettings.acceptKey);
        if (withCallback) HandleDialogEventWithParam(dialog, &event, name, &ended, callback);
        else HandleDialogEvent(dialog, &event, name, &ended);
        // The accept or cancel key ends the run as its button would.
        if (!ended && dialog->form.endOfEntry && dialog->form.endedByKey) ended = 1;
        if (!ended) ended = screen.AfterEvent(event, name);
        Rect after = dialog->form.window ? dialog->form.window->portRect : Rect{};
        if (!ended && std::memcmp(&before, &after, sizeof before) != 0) {
            name[0] = 3;
            std::memcpy(name + 1, "+++", 3);
            dialog->form.currentObjectName[0] = 0;
            ended = 1;
        }
    }
    if (dialog->form.currentObjectName[0] == 1 && dialog->form.currentObjectName[1] == '+') CopyName(name, dialog->form.currentObjectName);
    CopyName(endingName, name);
    if (cancelled) *cancelled = dialog->form.cancelled;
    if (dialog->form.endOfEntry) dialog->responderAsks = 0;
    LastDialogEvent = event;
    return dialog->form.endOfEntry;
}
} // namespace

int16_t RunDialogModal(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled) {
    return RunLoop(dialog, endingName, cancelled, nullptr, false);
}

int16_t RunDialogModalWithParam(DialogContext* dialog, uint8_t* endingName, uint8_t* cancelled,
                                DialogEventCallback callback) {
    return RunLoop(dialog, endingName, cancelled, callback, true);
}

// --- Resizing ---

void ResizeDialogForm(DialogContext* dialog, int16_t limitNumber, uint8_t, uint8_t, uint8_t follow) {
    if (!dialog || IsWebProcess()) return;
    if (dialog->notOpened) {
        dialog->limitNumber = limitNumber;
        dialog->pendingFollow = follow;
        return;
    }
    if (limitNumber != 0 && dialog->form.window) {
        dialog->limitNumber = limitNumber;
        int16_t w, h;
        GetDialogWindowSize(dialog->form.pageContainer, dialog, &w, &h);
        TbxSizeWindow(dialog->form.window, w, h, true);
    }
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    uint8_t followSaved = dialog->form.followWindowSize;
    if (!follow) dialog->form.followWindowSize = 0;
    SendFormEvent(dialog, kFormLayout);
    dialog->form.followWindowSize = followSaved;
    LeaveDialogContext(dialog, &save);
}

// --- Closing ---

void SaveDialogWindowGeometry(DialogContext* dialog) {
    if (!dialog || IsWebProcess() || dialog->dialogKind == 1 || !dialog->form.window) return;
    Rect place;
    GetWindowRectGlobal(dialog->form.window, &place);
    if (!OpenStructureResourceFile()) {
        CloseStructureResourceFile();
        return;
    }
    int16_t saved = TbxCurResFile();
    TbxUseResFile(StructureToolboxRef());
    Handle h = TbxGet1NamedResource(kPositionResource, dialog->dialogName);
    if (h) {
        TbxSetHandleSize(h, 8);
        if (TbxMemError() == 0 && TbxGetHandleSize(h) == 8) {
            EncodeDialogPosition(place, TbxDeref(h));
            TbxChangedResource(h);
            TbxWriteResource(h);
        }
    } else if ((h = TbxNewHandle(8)) != 0) {
        EncodeDialogPosition(place, TbxDeref(h));
        TbxAddResource(h, kPositionResource, TbxUnique1ID(kPositionResource), dialog->dialogName);
        TbxWriteResource(h);
    }
    TbxUseResFile(saved);
    CloseStructureResourceFile();
}

void DisposeDialogContext(DialogContext* dialog) {
    if (!dialog || !IsLiveDialogContext(dialog)) return;
    DisposeVariableTable(&dialog->variableTable, &dialog->variableCount);
    dialog->variableCount = 0;
    FreeContextRecord(dialog);
}

void CloseDialogForm(DialogContext* dialog) {
    if (!dialog || !IsLiveDialogContext(dialog)) return;
    const bool web = IsWebProcess();
    if (!web && dialog->form.window && FindEngineDialogOfWindow(dialog->form.window) == dialog)
        UnregisterEngineDialog(dialog);
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    if (!dialog->notOpened) {
        if (!web && dialog->form.window) SetCurrentPort(dialog->form.window);
        SaveDialogWindowGeometry(dialog);
        SendFormEvent(dialog, kFormClose);
    }
    // The close handler disposes of the form it closed; what is left is ours.
    if (dialog->form.pageContainer) {
        DisposeFormObject(dialog->form.pageContainer);
        dialog->form.pageContainer = 0;
    }
    ProcessRecord* p = CurrentProcessRecord();
    if (save.entered && p) {
        // The variables are the dialog's while entered: free them where they are.
        DisposeVariableTable(&p->variableTable, &p->variableCount);
    } else {
        DisposeVariableTable(&dialog->variableTable, &dialog->variableCount);
    }
    LeaveDialogContext(dialog, &save);
    dialog->variableTable = 0;
    dialog->variableCount = 0;
    if (!web && dialog->form.window) {
        // What was left to redraw of the window goes with it.
        ReleasePendingUpdateRegion(dialog->form.window);
        DisposeWindowPort(dialog->form.window);
        // Its registry entry goes with it (already gone when the window
        // traps are patched).
        UnregisterWindow(dialog->form.window);
    }
    dialog->form.window = nullptr;
    FreeContextRecord(dialog);
}

void ActivateDialogForm(DialogContext* dialog) {
    if (!dialog) return;
    DialogContextSave save;
    EnterDialogContext(dialog, &save);
    FormEventContext context{};
    context.form = &dialog->form;
    UpdateFormEditMenu(&context);
    LeaveDialogContext(dialog, &save);
}
