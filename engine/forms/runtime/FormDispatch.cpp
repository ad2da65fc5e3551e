// The one entry of every form event: make the form current, offer raw events
// to the event method and plug-in windows, route to an entered subform, run
// the handler of the code, then the fixed after-event steps. Handlers never
// call each other across events: they leave requests in the FormState
// (pending page, go-to object, text selection, redisplay) that the steps
// below act on. Methods run by handlers may yield, so everything is re-read
// from the form after each call and the process's form context and
// form-event flag are put back on every way out.
#include "engine/forms/runtime/FormRuntime.h"
#include "framework/foundation/PluginInterface.h"

#include "engine/services/EngineQuit.h"
#include "engine/services/MainLoop.h"
#include "engine/db/CacheFlush.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormWindowViews.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/EventMethod.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/TextComparison.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

// Holds the FormState of the form whose event is being dispatched. DispatchFormEvent saves the old
// value in its context and puts it back at the end, so an event dispatched from inside a handler
// hands the outer form back when it returns.
void* CurrentFormContext = nullptr;
int16_t FormScrollOrigin[4] = {0, 0, 0, 0};

namespace {

constexpr int16_t kFlushShortcutList = 150;
constexpr uint16_t kCommandKey = 0x100;
constexpr uint16_t kActivateModifiers = 129;
// Errors that never reach the error method from here: the user's
// interruption and the engine's own aborts.
constexpr int16_t kQuietErrors[] = {2000, 2001, 10001};
constexpr int16_t kOutOfStackError = -9996;
constexpr int32_t kErrorReportingStackMode = 4000;

bool IsOneOf(int16_t code, std::initializer_list<int16_t> codes) {
    for (int16_t c : codes)
        if (c == code) return true;
    return false;
}

// A negative count is the mark of a form without a page; 0 still passes, as a loaded page with no
// subforms.
bool HasLoadedPage(const FormState* form) { return form->subformCount >= 0; }

// The two characters are read once, upper case as the key handler compares.
bool IsFlushShortcut(uint8_t character) {
    if (!gFormRuntime.flushShortcutsRead) {
        gFormRuntime.flushShortcutsRead = true;
        for (int16_t item = 1; item <= 2; ++item) {
            // The text arrives with its length in byte 0 and its first character in byte 1. An
            // empty item is stored as 0, and the test for a nonzero character at the end keeps
            // such a slot from matching a key whose code is 0.
            uint8_t text[256] = {0};
            GetIndexedString(text, kFlushShortcutList, item);
            gFormRuntime.flushShortcuts[item - 1] = text[0] ? UpperCaseChar(text[1]) : 0;
        }
    }
    return character && (character == gFormRuntime.flushShortcuts[0] || character == gFormRuntime.flushShortcuts[1]);
}

// The window the process opened last (its front language window), null
// when it has none.
void* FrontProcessWindow(const ProcessRecord* process) {
    // The count is one higher than the last index, so with three open levels the entry read is
    // number 2. The count is checked first because index -1 would be read for a process without
    // windows.
    if (!process || process->windowLevelCount < 1 || !process->windowLevels) return nullptr;
    return TbxDerefAs<WindowLevelEntry>(process->windowLevels)[process->windowLevelCount - 1].window;
}

void HandleKey(FormEventContext* context) {
    FormState* form = context->form;
    ToolboxEvent* event = context->event;
    // The shortcut is tested before the page check, so it works on a form that has no page yet.
    // Any other key needs a loaded page and must pass the window test below before HandleFormKey
    // sees it.
    form->pendingKey = 0;
    uint8_t character = uint8_t(event->message & 0xFF);
    // Only the local copy is folded, for example 'q' (113) to 'Q' (81). The event's message keeps
    // the typed character for the key handler.
    if (character >= 'a' && character <= 'z') character = uint8_t(character - 'a' + 'A');
    if ((event->modifiers & kCommandKey) && IsFlushShortcut(character)) {
        FlushCacheNow();
        return;
    }
    if (!HasLoadedPage(form)) return;
    ProcessRecord* process = CurrentProcessRecord();
    void* active = FindActiveWindow();
    void* frontOwn = FrontProcessWindow(process);
    // The key belongs to the form in a web process, when its window is both active and the front
    // language window, when an external window is active, or when the active window has level 0
    // and is not the process's own front window, unless that one is the form's. With another
    // window of the process active at a nonzero level, and neither of the first cases, the test
    // fails.
    bool forForm = (process && process->webRequest.IsWebProcess) ||
                   (active == form->window && IsFrontLanguageWindow(form->window)) || FindExternalWindow(active) != 0 ||
                   (FindProcessWindowLevel(active) == 0 && (frontOwn == form->window || frontOwn != active));
    if (!forForm) {
        // The key is spent on selecting the form's window; it is not entered afterwards.
        SelectProcessWindow(form->window);
        return;
    }
    SetCurrentPort(form->window);
    HandleFormKey(context);
}

void HandleScrollRequest(FormEventContext* context) {
    FormState* form = context->form;
    if (!HasLoadedPage(form)) return;
    Handle entry = form->entryObject;
    const FormObjectRecord* header = entry ? FormObjectOf(entry) : nullptr;
    if (header && header->type == kActiveObjectType) {
        const auto* active = FormObjectAs<ActiveObjectRecord>(entry);
        // The list is the one the object's variable names, as for keys.
        if (HierList* list = active->kind == kHierarchicalListKind ? SyncObjectVariable(entry) : nullptr) {
            // The low word of the message is taken as a signed amount, so 0x0003 scrolls by 3 and
            // 0xFFFF by -1.
            ScrollHierListBy(list, int16_t(context->event->message & 0xFFFF));
            return;
        }
    }
    // Everything that is not an entered hierarchical list goes through the mouse-down code. The
    // mode is kept in the context, which is built anew for each dispatched event, so it cannot
    // leak into a later click.
    context->clickMode = 20;
    HandleFormMouseDown(context);
}

// Event 18 on the front form whose scroll bar still shows inactive while the
// application is in front: the activation it missed.
void HandleIdle(FormEventContext* context) {
    FormState* form = context->form;
    if (form->window && TbxFrontWindow() == form->window && form->verticalScrollBar &&
        GetControlHilite(form->verticalScrollBar) == 255 && !gEventRouting.background) {
        // The event itself is rewritten, not a copy. DispatchFormEvent reads the kind again after
        // the handler, so the after-event steps treat this event as an activation, although
        // IdleForm still runs below.
        context->event->kind = kFormActivate;
        context->event->message = TbxWindowReference(form->window);
        context->event->modifiers = kActivateModifiers;
        ActivateFormForEvent(context);
    }
    IdleForm(context);
}

void HandleClose(FormEventContext* context) {
    FormState* form = context->form;
    SetCurrentPort(form->window);
    DetachPageHierLists(context);
    if (form->webForm) {
        CloseWebForm(context, 0);
    } else {
        if (!gEventRouting.background) TbxResetMouseTracking();
        // A close counts as the form's own event, so the dispatcher does not route it to the
        // subform. It is passed on here instead, and before CloseFormForEvent, while the form is
        // still loaded.
        if ((form->editedSubformEntry || form->subformAreaEntered) && form->formLoaded) RouteEventToSubform(context);
        CloseFormForEvent(context);
    }
    if (CompiledModeWord && CompiledCodeInstalled()) {
        CompiledCall().selector = kCompiledPurge;
        CompiledCall().argument = 0;
        CompiledCodeManager();
    }
    // A request left by the methods run during the close is dropped here, since the form has
    // nothing more to redisplay.
    form->redisplayRequested = 0;
}

// Runs the one handler for the code. Some events are questions, and their answer travels back to
// the sender in event->message. A code without a case does nothing here, but the dispatcher's
// later steps still follow it.
void RunHandler(FormEventContext* context, int16_t code) {
    FormState* form = context->form;
    ToolboxEvent* event = context->event;
    switch (code) {
    case kFormMouseDown:
        if (HasLoadedPage(form)) {
            GrafPtr saved = nullptr;
            // The port is saved and put back around the click, so the caller's drawing goes on in
            // the port it had.
            TbxGetPort(&saved);
            SetCurrentPort(form->window);
            HandleFormMouseDown(context);
            SetCurrentPort(saved);
        }
        break;
    case kFormKeyDown:
    case kFormAutoKey:
        HandleKey(context);
        break;
    case kFormUpdate:
        SetCurrentPort(form->window);
        if (!HasLoadedPage(form)) {
            if (!form->window) break;
            // A window without a page is only erased, but the begin and end calls are still
            // needed: they clear the window's update region, and without them the same update
            // event would keep coming back.
            TbxBeginUpdate(form->window);
            Rect whole = form->window->portRect;
            EraseRectWithSystemColors(&whole);
            TbxEndUpdate(form->window);
        } else {
            // The form counts as inactive while it is drawn, and its former state returns
            // afterwards. RunFullRedraw does the same, and it tests this flag, so the value must
            // be put back before the dispatcher reaches that step.
            uint8_t active = form->formActive;
            form->formActive = 0;
            UpdateFormWindow(context);
            form->formActive = active;
        }
        break;
    case kFormActivate:
    case kFormEngineActivate:
        form->mouseOverObject = 0;
        if (HasLoadedPage(form)) ActivateFormForEvent(context);
        IdleForm(context);
        break;
    case kFormLoad:
        if (form->webForm) SetUpWebForm(context, 0);
        else LoadFormForEvent(context);
        break;
    case kFormClose:
        HandleClose(context);
        break;
    case kFormIdle:
        HandleIdle(context);
        break;
    case kFormMayAccept:
        if (LeaveEntryObject(context)) event->message = (!form->cancelled && CheckMandatoryFields(context)) ? 1 : 0;
        else event->message = 1;
        break;
    case kFormShowRecord:
        ShowFormRecord(context);
        break;
    case kFormLeaveRecord:
        // As with a close, the dispatcher keeps this event for the form itself, so an entered
        // subform gets it from here, before the outer record is left.
        if ((form->editedSubformEntry || form->subformAreaEntered) && HasLoadedPage(form)) RouteEventToSubform(context);
        LeaveFormRecord(context);
        form->redisplayRequested = 0;
        break;
    case kFormBeginRefresh:
        SetCurrentPort(form->window);
        // The scroll position and clip are set before the object methods run, so whatever they
        // draw lands in the right place.
        SetFormScrollAndClip(context);
        ClearRelatedFieldFlags(context);
        RunObjectListMethods(context);
        break;
    case kFormEndRefresh:
        SetCurrentPort(form->window);
        SetFormScrollAndClip(context);
        SetEntryObjectColors(context);
        RefreshChangedObjects(context);
        break;
    case kFormRunFormMethod:
        RunFormMethodEvent10(context);
        break;
    case kFormValidateEntry:
        // AcceptEntryInPlace gives the answer, passed back as 1 for accepted and 0 for refused.
        event->message = AcceptEntryInPlace(context) ? 1 : 0;
        break;
    case kFormLayout:
        SetCurrentPort(form->window);
        SetFormScrollAndClip(context);
        LayoutFormWindow(context, true);
        break;
    case kFormMenuChoice:
        HandleFormMenuChoice(context, int32_t(event->message));
        break;
    case kFormScrollRequest:
        HandleScrollRequest(context);
        break;
    case kFormAboutToClose:
        SetCurrentPort(form->window);
        RefreshAreasBeforeClose(context);
        SetFormScrollAndClip(context);
        NotifyAreaObjectsOfClose(context);
        break;
    case kFormWebPost: {
        const ProcessRecord* process = CurrentProcessRecord();
        // Without a process record there is no request to read, and 0 is passed in place of the
        // posted body.
        BindPostedFormData(context, process ? process->webRequest.PostedBody : 0);
        break;
    }
    case kFormWebRefresh: {
        const ProcessRecord* process = CurrentProcessRecord();
        HandleWebFormRefresh(context, process ? process->webRequest.RefreshData : 0);
        break;
    }
    default:
        break;
    }
}

int16_t LastPageOf(const FormState* form) {
    // A form without a page container reports 0, and since TurnPendingPage wants a page above 0
    // that is not past the last, no request can succeed on it.
    return form->pageContainer ? FormObjectAs<FormRecord>(form->pageContainer)->lastPage : 0;
}

void TurnPendingPage(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("PendingPage", form);
    // The number is copied first, so a change to the request while the entry object is being left
    // does not alter the page that is turned to. With three pages, a request for 2 is carried out,
    // while 0 or 4 is dropped without leaving the entry object. A web form skips the leaving; in
    // other forms a refusal to leave keeps the page.
    int16_t page = form->pendingPage;
    if (page > 0 && !form->leavingObject && page <= LastPageOf(form) &&
        (form->webForm || LeaveEntryObject(context))) {
        // Cleared before the turn, so code that runs during GoToFormPage does not find the same
        // request still waiting. The second reset below also drops refused requests and those made
        // during the turn.
        form->pendingPage = -1;
        GoToFormPage(page, context);
        // The redraw is only requested here; RunAfterEventSteps carries it out later in the same
        // event.
        form->redisplayRequested = 1;
    }
    form->pendingPage = -1;
}

// The first object of the page that the pending field or variable names, or
// the pending object itself.
Handle FindGotoTarget(FormEventContext* context) {
    FormState* form = context->form;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        // A field request takes precedence: the variable name is compared only when no field is
        // asked for. An object that matches but is not enterable is passed over, and the search
        // goes on to the next one.
        if (form->gotoField && header->type == kFieldObjectType) {
            const auto* field = FormObjectAs<FieldObjectRecord>(object);
            // A table byte of 0 is the form's table; a request without a
            // table is for the form's table.
            const int16_t objectTable = field->table ? int16_t(field->table) : form->tableNumber;
            const int16_t wanted = form->gotoTable ? form->gotoTable : form->tableNumber;
            // With form table 5, an object byte of 0 and a request table of 0 both become 5 and
            // match. An object byte of 7 matches only a request that names table 7.
            bool tableMatches = objectTable == wanted;
            if (field->field == form->gotoField && tableMatches && IsObjectEnterable(context, object)) return object;
        } else if (!form->gotoField && form->gotoObjectName[0] && header->type == kActiveObjectType) {
            const auto* active = FormObjectAs<ActiveObjectRecord>(object);
            bool same = CompiledModeWord ? IsSameVariable(active->variableName, form->gotoObjectName)
                                         : CompareVariableRefs(active->variableName, form->gotoObjectName) == 0;
            if (same && IsObjectEnterable(context, object)) return object;
        }
    }
    // A field or name that found nothing gives 0 and does not fall back to the pending object,
    // which is used only when neither was given.
    return form->gotoField || form->gotoObjectName[0] ? Handle(0) : form->pendingGotoObject;
}

bool WorksOnFormTable(const FormState* form, Handle object) {
    // Anything that is not a field, null included, counts as working on the form's table, because
    // only field objects carry a table number.
    const FormObjectRecord* header = object ? FormObjectOf(object) : nullptr;
    if (!header || header->type != kFieldObjectType) return true;
    uint8_t table = FormObjectAs<FieldObjectRecord>(object)->table;
    return table == 0 || table == form->tableNumber;
}

void GoToPendingObject(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("PendingGoto", form);
    if (!form->gotoField && !form->gotoObjectName[0] && !form->pendingGotoObject) return;
    Handle target = FindGotoTarget(context);
    // All forms of the request are cleared once the target is known and before any leaving or
    // entering. A method run by those calls can therefore leave a new request, which is kept for a
    // later pass instead of being wiped here.
    form->gotoField = 0;
    form->gotoTable = 0;
    form->gotoObjectName[0] = 0;
    form->gotoElement = 0;
    form->pendingGotoObject = 0;
    if (!IsObjectReentryPending(context, target)) return;
    // 0 and -1 are not real objects, so they must be caught before the code below dereferences the
    // target. They mean leaving the present object without entering another.
    if (target == 0 || target == Handle(-1)) {
        LeaveEntryObject(context);
        return;
    }
    // Nothing happens when the target is already being entered, and a refused leave keeps the
    // present object and drops the request.
    if (target == form->entryObject || !LeaveEntryObject(context)) return;
    SetFormScrollAndClip(context);
    EnterFormObject(context, target);
    ScrollToEntryObject(context);
    // An object of another table is a line object of the current subform
    // area: the click made by the program goes to that area.
    context->event->where.h = WorksOnFormTable(form, target) ? kSyntheticEntryClick : kSyntheticAreaClick;
    context->event->modifiers = 0;
    HandleFormClick(context);
}

void ApplyPendingSelection(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("PendingSelection", form);
    // Equal ends are allowed and give an insertion point: 3 and 3 put it after the third
    // character. A negative start or an end before the start selects nothing.
    if (form->pendingSelectionStart >= 0 && form->pendingSelectionEnd >= form->pendingSelectionStart &&
        form->entryText) {
        ClipToEntryObject(context);
        SetEntryObjectColors(context);
        TbxTESetSelect(form->pendingSelectionStart, form->pendingSelectionEnd, form->entryText);
        SyncTextScrollBar(context);
        ResetPortColors();
    }
    // The request is dropped even when it could not be applied, so it cannot later select text in
    // some other object.
    form->pendingSelectionStart = -1;
    form->pendingSelectionEnd = -1;
}

void RunErrorMethod(const FormState* form) {
    NoteFormStep("ErrorMethod", form);
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || !process->DivertedErrorCode || !process->ErrorMethodName[0]) return;
    int16_t error = process->DivertedErrorCode;
    for (int16_t quiet : kQuietErrors)
        if (error == quiet) return;
    if (process->abort) return;
    uint8_t name[32];
    // The name is copied because the method may change the process's error method while it runs.
    std::memcpy(name, process->ErrorMethodName, sizeof name);
    uint8_t found = 0;
    if (error == kOutOfStackError) {
        // For the out-of-stack error the reduction is in force only during this call, to give the
        // error method room to run, and goes back to 0 straight after it.
        StackReserveReduction = kErrorReportingStackMode;
        RunMethodByName(name, &found);
        StackReserveReduction = 0;
    } else {
        RunMethodByName(name, &found);
    }
}

// A drop the form received (from a drag of its own or of another process's
// form): the target object's methods run with the drop event, while the
// form still holds the description they read the source from; then the
// description goes.
void RunDeliveredDrop(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->drop.delivered) return;
    NoteFormStep("Drop", form);
    if (Handle object = form->drop.targetObject) {
        const FormObjectRecord* r = FormObjectOf(object);
        const int32_t method = r->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object)->methodNumber
                               : r->type == kFieldObjectType ? FormObjectAs<FieldObjectRecord>(object)->methodNumber
                                                             : 0;
        // An object that is neither an active object nor a field is passed with method number 0.
        CallFormObjectMethod(form->tableDefinition, form->record, int16_t(method), 0, 0, object, kMethodDrop, context);
    }
    // The form is read again from the context, because the drop method has run since the local
    // pointer was taken.
    ReleaseDragDescription(&context->form->drop);
}

// The order matters: value changes, the go-to and the drop can run methods, so the error method
// follows them and can report their errors in the same event, and the redisplay comes after it to
// cover what they all changed. For an update event most steps are skipped and their requests stay
// for a later event.
void RunAfterEventSteps(FormEventContext* context, int16_t code) {
    FormState* form = context->form;
    SetCurrentPort(form->window);
    if (form->invalidateRequested) {
        form->invalidateRequested = 0;
        if (form->window) {
            Rect whole = form->window->portRect;
            // This call works on the current port, which is why the form's port is set first.
            TbxInvalRect(&whole);
        }
    }
    // Codes from 30 up and updates leave the flag set, so the change waits for the next suitable
    // event. In query mode the request is cleared without running the step.
    if (form->valueChangePending && code < 30 && code != kFormUpdate) {
        form->valueChangePending = 0;
        form->valueChangeRunning = 1;
        if (!form->queryMode) RunValueChangedStep(context);
        form->valueChangeRunning = 0;
    }
    if (!form->leavingObject && code != kFormUpdate) GoToPendingObject(context);
    if (AttachedAreaObject* area = form->attachedAreaObject) {
        // The deferred values are flushed while the area object still exists. The form owns that
        // object, so the pointer is cleared after the delete to keep a later event from deleting
        // it again.
        FlushDeferredObjectValues(context);
        delete area;
        form->attachedAreaObject = nullptr;
    }
    if (code != kFormUpdate && form->drop.delivered) RunDeliveredDrop(context);
    if (code != kFormUpdate) ApplyPendingSelection(context);
    if (code != kFormUpdate) RunErrorMethod(form);
    NoteFormStep("Redisplay", form);
    if (form->redisplayRequested) RedisplayChangedForm(context);
    if (code != kFormUpdate) DeliverHotLinkUpdates(context);
}

void RunFullRedraw(FormEventContext* context) {
    FormState* form = context->form;
    if (form->updatePending && form->formActive) {
        form->formActive = 0;
        if (form->window) {
            SetCurrentPort(form->window);
            Rect whole = form->window->portRect;
            // The whole port is invalidated first, so the update below draws all of the window and
            // not just the parts already marked.
            TbxInvalRect(&whole);
            context->event->message = TbxWindowReference(form->window);
        }
        UpdateFormWindow(context);
        form->formActive = 1;
    }
    if (context->runResizeMethods) RunResizeEventMethods(context);
}

} // namespace

// Returns at once on a null form or event. Otherwise the form context and the process's event flag
// are saved first and restored at the end, also when the event was consumed. Page, go-to and
// selection requests made earlier are still valid on entry, while a redisplay request is reset and
// must be made anew during the event.
void DispatchFormEvent(FormState* form, ToolboxEvent* event) {
    if (!form || !event) return;
    ProcessRecord* process = CurrentProcessRecord();
    FormEventContext context{};
    context.form = form;
    context.event = event;

    // 1. The form becomes the process's current form for the event.
    context.savedFormContext = CurrentFormContext;
    CurrentFormContext = form;
    // In a nested dispatch the saved value is 1, so the inner call leaves the flag set for the
    // outer one, and only the outermost returns it to its first state.
    uint8_t savedEventFlag = process ? process->formEventFlag : 0;
    if (process) {
        process->formEventFlag = 1;
        process->currentTable = int16_t(form->tableNumber);
    }
    form->redisplayRequested = 0;
    form->perEventFlags[0] = form->perEventFlags[1] = 0;
    form->menuChoice444 = 0;
    int16_t code = event->kind;
    bool consumed = false;

    // 2. Raw events go first to the event method and the plug-in windows.
    if (!form->webForm) {
        SetCurrentPort(form->window);
        bool methodInstalled = GetEventMethod() != nullptr;
        // Only codes below 16 are offered, and not while a subform area is entered. Plug-in
        // windows see the event only if the event method did not consume it.
        if (code < 16 && !form->subformAreaEntered && (methodInstalled || ExternalWindowCount() > 0)) {
            if (methodInstalled) {
                ClipToEntryObject(&context);
                int32_t formObject = form->window ? int32_t(TbxWindowReference(form->window)) : 0;
                consumed = FilterEventForEventMethod(form->methodContext, event, formObject);
            }
            if (!consumed && ExternalWindowCount() > 0) consumed = RouteExternalWindowEvent(event);
            // The clip was narrowed to the entry object for the event method, so it is widened to
            // the form's content again.
            TbxClipRect(&form->contentRect);
        }
    }

    // A consumed event skips the form completely, except for idle, which still runs so that the
    // form's periodic work does not stop.
    if (!consumed || code == kFormIdle) {
        // 3. An entered subform takes the event unless it is the form's own.
        bool here = (form->formLoaded && !form->editedSubformEntry && !form->subformAreaEntered) ||
                    form->subformRoutingSuspended || IsOneOf(code, {kFormLoad, kFormClose, kFormShowRecord, kFormLeaveRecord});
        if (!here) {
            if (form->formLoaded && HasLoadedPage(form)) RouteEventToSubform(&context);
            ToolboxHiliteMenu(0);
        } else {
            // 4. The form's drawing state, and the Edit menu after an event
            //    that did not pass the key handler.
            if (code != kFormLoad) {
                if (form->listForm) RestoreFormDrawingState(&context);
                if (!form->webForm) {
                    // With an offset of 0 and an info band 20 pixels high the origin becomes (0,
                    // -20), so the form's own coordinate 0 lies just below the band.
                    TbxSetOrigin(int16_t(-form->originOffset), int16_t(-GetInfoBandHeight(form)));
                    if (form->keyContinuity && form->formLoaded) UpdateFormEditMenu(&context);
                }
            }
            // The Edit menu test above reads the flag as the previous event left it, so it must
            // come before this. The old value is then kept for the handler, and the flag is raised
            // again.
            form->previousKeyContinuity = form->keyContinuity;
            form->keyContinuity = 1;

            // 5. The handler; it may rewrite the event.
            RunHandler(&context, code);
            // Both are read again because a handler can change them, as HandleIdle does when it
            // turns an idle event into an activation.
            code = event->kind;
            form = context.form;

            // 6 and 7. Pending requests and the after-event steps.
            bool lifeCycle = IsOneOf(code, {kFormLoad, kFormClose, kFormShowRecord, kFormLeaveRecord});
            bool closing = IsOneOf(code, {kFormClose, kFormShowRecord, kFormLeaveRecord});
            if (!closing && HasLoadedPage(form) && !form->displaySuspended) TurnPendingPage(&context);
            else form->pendingPage = -1;
            if (!form->webForm && !lifeCycle && HasLoadedPage(form) && !form->displaySuspended)
                RunAfterEventSteps(&context, code);

            // 8. A redraw owed while the form was inactive.
            if (!form->webForm) {
                RunFullRedraw(&context);
                ToolboxHiliteMenu(0);
            }
        }
    }

    // 9. The process's state as before; an ending process ends its forms.
    if (process) process->formEventFlag = savedEventFlag;
    // This is reached for consumed and routed events too, so an abort, quit or restart ends the
    // form whatever became of the event. A form with keepOpenOnAbort set is left as it is.
    if (((process && process->abort) || QuittingFlag || gMainLoop.restartRequest) && !form->keepOpenOnAbort) {
        form->endOfEntry = 1;
        form->cancelled = 1;
    }
    CurrentFormContext = context.savedFormContext;
}

FormEventRecord CurrentFormEvent{};

// Puts the entry at the front of a packed block of handles: adding C to [B, A] gives [C, B, A]. A
// duplicate is not looked for. Returns false for a null form or when the block did not reach the
// needed size.
bool AddPendingFormEntry(FormState* form, Handle entry) {
    if (!form) return false;
    const int32_t count = CountPendingFormEntries(form);
    const auto size = int32_t(sizeof(Handle)) * (count + 1);
    if (!form->pendingEntries) form->pendingEntries = TbxNewHandle(size);
    else TbxSetHandleSize(form->pendingEntries, size);
    if (!form->pendingEntries || TbxGetHandleSize(form->pendingEntries) != size) return false;
    // The address is taken only after the resize, which may move the block, and after the size
    // check, so a failed resize leaves the old entries in place.
    uint8_t* at = TbxDeref(form->pendingEntries);
    std::memmove(at + sizeof(Handle), at, sizeof(Handle) * size_t(count));
    std::memcpy(at, &entry, sizeof entry);
    return true;
}

int32_t CountPendingFormEntries(const FormState* form) {
    // The count is not stored but worked out from the block's size, so the block must always be
    // exactly as long as its entries. A null form or a missing block counts as 0.
    return form && form->pendingEntries ? TbxGetHandleSize(form->pendingEntries) / int32_t(sizeof(Handle)) : 0;
}

Handle PendingFormEntryAt(const FormState* form, int32_t index) {
    // An index out of range gives 0, which also covers a null form, since its count is 0.
    if (index < 0 || index >= CountPendingFormEntries(form)) return 0;
    Handle entry;
    std::memcpy(&entry, TbxDeref(form->pendingEntries) + sizeof(Handle) * size_t(index), sizeof entry);
    return entry;
}

void HandlePendingFormEntry(FormState* form, Handle entry, int16_t) {
    // The runtime controller that acts on the entry comes with the form
    // runners; the entry is no longer pending.
    const int32_t count = CountPendingFormEntries(form);
    for (int32_t i = 0; i < count; ++i) {
        // Only the first match is removed. As new entries go to the front, that is the one added
        // last when an entry is there twice. An entry that is not in the list changes nothing.
        if (PendingFormEntryAt(form, i) != entry) continue;
        uint8_t* at = TbxDeref(form->pendingEntries);
        // The tail is moved down before the block shrinks, or its last entry would be cut off.
        // Removing B from [C, B, A] has i = 1 and moves 3 - 1 - 1 = 1 entry, leaving [C, A].
        std::memmove(at + sizeof(Handle) * size_t(i), at + sizeof(Handle) * size_t(i + 1),
                     sizeof(Handle) * size_t(count - i - 1));
        if (count == 1) {
            TbxDisposeHandle(form->pendingEntries);
            // The list goes back to having no block, which counts as 0 and makes the next
            // AddPendingFormEntry allocate a new one.
            form->pendingEntries = 0;
        } else {
            TbxSetHandleSize(form->pendingEntries, int32_t(sizeof(Handle)) * (count - 1));
        }
        return;
    }
}

// Reports a step to the observer, if one is set. Most steps report before testing whether they
// have work to do, so a report does not prove that a request was carried out; the drop step
// reports only after a drop was delivered.
void NoteFormStep(const char* step, const FormState* form) {
    if (gFormRuntime.stepObserver) gFormRuntime.stepObserver(step, form);
}
