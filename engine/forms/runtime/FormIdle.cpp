// What a form in use does between user actions: the requests methods left
// for the process's front form (the form method with method event 10, a
// redraw after another process changed data), the form timer, plug-in
// windows, size changes, idle redraws, tips and cursors; activation that
// reaches the right form; the value-changed step and the redisplay step
// after an event.
#include "engine/services/WindowKinds.h"
#include "engine/services/Help.h"
#include "engine/forms/runtime/FormRuntime.h"

#include "engine/services/MainLoop.h"
#include "engine/services/ToolBar.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/HotLinks.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/Drawing.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TipBalloon.h"
#include "platform/toolbox/Windows.h"

#include <bitset>
#include <cstring>
#include <map>
#include <string>

namespace {

// Serves a form between user actions and finishes up after events. Process-wide requests and modal
// forms sit in one shared state: requests are left there by process number, and IdleForm consumes
// those of the running process when its form is in front. IdleForm then goes on to the timer, a
// window size change, self-stepping objects and the pointer, in that order. Window lookups go
// through the running process's window stack, which also decides which form receives an
// activation. Form methods can run in many of these steps, so the form is read from the context
// again after them.
constexpr uint8_t kTimerEvent = 27;
constexpr uint8_t kValueChangedEvent = 16;
// The number of bits in redrawRequests; RedrawBit keeps its shift below it, since shifting a
// 32-bit value by 32 or more is undefined.
constexpr int16_t kRedrawSetSize = 32;
constexpr int16_t kQueryCursor = 306;
constexpr int16_t kButtonCursor = 352;
constexpr int16_t kOtherWindowCursor = 502;
constexpr int16_t kIdleRedrawKind = 27;

// Shared by all processes and keyed by process number. The form pointers are borrowed: an entry
// must be removed with SetProcessModalForm(process, nullptr) before its form goes away, because
// activations are dispatched through it.
struct IdleState {
    std::map<int16_t, FormState*> modalForms;
    // The request bytes, by process number.
    std::bitset<256> methodRequests;
    // Bit n stands for process n, so process 5 owns the value 32; bit 0 is never set.
    uint32_t redrawRequests = 0;
};

// The state is built at the first call, so it is ready whatever the order in which other files'
// globals are initialised.
IdleState& Idle() {
    static IdleState state;
    return state;
}

// The process's own redraw bit, none from number 32 on.
uint32_t RedrawBit(int16_t process) {
    return process >= 1 && process < kRedrawSetSize ? (1u << process) : 0;
}

ProcessRecord* RunningProcess() { return CurrentProcessRecord(); }

// When no cursor comes back for the id, the present one stays.
void SetCursorById(int16_t id) {
    if (Handle cursor = TbxGetCursor(id)) TbxSetCursor(cursor);
}

void RunFormMethods(FormEventContext* context, uint8_t event) {
    FormState* form = context->form;
    CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, event, context);
}

// An interval of 0 means no timer and -1 fires at each call. Otherwise more than the interval must
// have passed: with interval 60 and last tick 1000, tick 1060 does nothing and 1061 fires.
void RunTimer(FormEventContext* context) {
    FormState* form = context->form;
    if (form->timerInterval == 0) return;
    uint32_t now = TbxTickCount();
    // The smaller tick is taken from the larger, so a count 10 below the kept one gives 10 and not
    // a huge unsigned number.
    uint32_t passed = now >= form->timerLastTick ? now - form->timerLastTick : form->timerLastTick - now;
    if (form->timerInterval != -1 && passed <= uint32_t(form->timerInterval)) return;
    // Stamped before the method runs, so the method's own running time counts towards the next
    // interval.
    form->timerLastTick = now;
    if (form->listForm) PublishUserSet(context);
    NoteFormStep("FormTimer", form);
    RunFormMethods(context, kTimerEvent);
}

// Compares width and height only; a rectangle that merely has another origin counts as the same
// size.
bool SameSize(const Rect& a, const Rect& b) {
    return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// The right and bottom edges lie outside: a rectangle from left 10 to right 20 holds 10 to 19, so
// two touching objects never both hold a point.
bool PointIn(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

// The last visible field or active object of the page under the point.
Handle HoveredObject(FormState* form, Point point) {
    // The walk doesn't stop at the first match: a later object in the chain replaces an earlier
    // one, the same rule FindClickableObjectAt follows for clicks.
    Handle hovered = 0;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (header->hidden || (header->type != kFieldObjectType && header->type != kActiveObjectType)) continue;
        Rect r = header->rect;
        // Object rectangles are kept in form coordinates while the point is in the window's, so
        // the scroll offsets come off first: an object at left 300 in a form scrolled by 100 is
        // tested at 200.
        TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
        if (PointIn(point, r)) hovered = object;
    }
    return hovered;
}

// Accepts only a field or an active object, as HoveredObject returns; anything that is not a field
// is read as an active object record.
void ShowTip(Handle object) {
    const FormObjectRecord* header = FormObjectOf(object);
    uint8_t text[256] = {0};
    int16_t tip = 0, list = 0, index = 0;
    if (header->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(object);
        tip = field->helpTip, list = field->helpTipList, index = field->helpTipIndex;
    } else {
        const auto* active = FormObjectAs<ActiveObjectRecord>(object);
        tip = active->helpTip, list = active->helpTipList, index = active->helpTipIndex;
    }
    if (!GetHelpTipText(tip, list, index, object, tip, text, sizeof text)) return;
    Rect r = header->rect;
    if (TbxTestInputFlag()) TbxShowTipBalloon(text, &r);
    else ShowToolTip(text, &r, 0, 0);
}

// In a query form the query cursor wins over whatever is under the pointer. As in ShowTip, an
// object that is not a field must be an active object.
void ShowObjectCursor(FormEventContext* context, Handle object) {
    FormState* form = context->form;
    if (!object) {
        if (form->queryMode) SetCursorById(kQueryCursor);
        else TbxInitCursor();
        return;
    }
    const FormObjectRecord* header = FormObjectOf(object);
    if (form->queryMode) {
        SetCursorById(kQueryCursor);
        return;
    }
    if (header->type == kFieldObjectType) {
        if (IsObjectEnterable(context, object)) SetCursorById(1);
        else TbxInitCursor();
        return;
    }
    const auto* active = FormObjectAs<ActiveObjectRecord>(object);
    switch (active->kind) {
    case 0:
        SetCursorById(1);
        break;
    case 2:
    case 7:
    case 8:
    case 18:
    case 27:
    case 28:
    case 29:
        SetCursorById(kButtonCursor);
        break;
    default:
        TbxInitCursor();
        break;
    }
}

} // namespace

// --- Windows, modal forms and requests ---

// The running process's window-stack entry of the window (the topmost when
// it shows more than once); null when the process has none for it.
static const WindowLevelEntry* WindowStackEntryOf(void* window) {
    // The search runs from the top of the stack down, which is what makes the topmost entry win.
    // The result points into the process's window-level block, so it should be used at once and
    // not kept across calls that may change the stack.
    ProcessRecord* process = RunningProcess();
    if (!window || !process || !process->windowLevels) return nullptr;
    const auto* entries = TbxDerefAs<WindowLevelEntry>(process->windowLevels);
    for (int16_t level = process->windowLevelCount; level > 0; --level)
        if (entries[level - 1].window == window) return &entries[level - 1];
    return nullptr;
}

FormState* FormOfWindow(void* window) {
    const WindowLevelEntry* entry = WindowStackEntryOf(window);
    return entry ? static_cast<FormState*>(entry->formState) : nullptr;
}

// The name starts with its length byte, and an empty name is answered as null. The pointer leads
// into the window-stack entry; HandleCloseBox copies the name before it runs anything.
const uint8_t* WindowCloseMethod(void* window) {
    const WindowLevelEntry* entry = WindowStackEntryOf(window);
    return entry && entry->closeMethodName[0] ? entry->closeMethodName : nullptr;
}

// A null form removes the entry, so ProcessModalForm answers null again for that process. Setting
// a second form replaces the first; there is no stack of them.
void SetProcessModalForm(int16_t process, FormState* form) {
    if (form) Idle().modalForms[process] = form;
    else Idle().modalForms.erase(process);
}

FormState* ProcessModalForm(int16_t process) {
    auto found = Idle().modalForms.find(process);
    return found == Idle().modalForms.end() ? nullptr : found->second;
}

// With no window stack to consult, the modal form decides, and without a modal form any form
// counts as front.
bool IsProcessFrontForm(const FormState* form) {
    ProcessRecord* process = RunningProcess();
    if (!process || process->windowLevelCount < 1 || !process->windowLevels) {
        FormState* modal = ProcessModalForm(CurrentProcessNumber);
        return !modal || modal == form;
    }
    void* top = TbxDerefAs<WindowLevelEntry>(process->windowLevels)[process->windowLevelCount - 1].window;
    // A window whose form was not registered belongs to the form shown in it.
    FormState* owner = FormOfWindow(top);
    return owner ? owner == form : top == form->window;
}

void RequestFormCall(int16_t process) {
    // Asks for a redraw in processes 1 to 31 at once; ~1u leaves bit 0 clear because process
    // numbers start at 1. A positive number asks for the form method instead, and other values are
    // ignored.
    if (process == -1) Idle().redrawRequests = ~1u;
    else if (process > 0 && process < 256) Idle().methodRequests.set(size_t(process));
}

bool IsFormCallRequested(int16_t process) {
    return (process > 0 && process < 256 && Idle().methodRequests.test(size_t(process))) ||
           (Idle().redrawRequests & RedrawBit(process));
}

void ClearFormCallRequests() {
    Idle().methodRequests.reset();
    Idle().redrawRequests = 0;
}

bool TakeFormMethodRequest(int16_t process) {
    // The range is checked before the bit is tested because test() on a bitset throws for a
    // position outside it.
    if (process <= 0 || process >= 256 || !Idle().methodRequests.test(size_t(process))) return false;
    Idle().methodRequests.reset(size_t(process));
    return true;
}

bool IsFormRedrawRequested(int16_t process) { return (Idle().redrawRequests & RedrawBit(process)) != 0; }

// From process 32 on the bit is 0, so the mask is all ones and nothing changes.
void ClearFormRedrawRequest(int16_t process) { Idle().redrawRequests &= ~RedrawBit(process); }

// Callers compare the answer with their own window to learn whether it is in front. Engine dialogs
// are looked through, unless the window asked about is itself one: then the real front window is
// the answer. If no visible ordinary window is found, the front window is returned even if it is a
// dialog.
void* FrontNonDialogWindow(void* window) {
    void* front = FindFrontUsableWindow();
    if (window && IsEngineDialogWindow(window)) return front;
    for (WindowPtr w = static_cast<WindowPtr>(front); w; w = TbxGetNextWindow(w))
        if (TbxIsWindowVisible(w) && !IsEngineDialogWindow(w)) return w;
    return front;
}

// --- Idle ---

void IdleForm(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("IdleForm", form);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    if (form->window) TbxSetPort(form->window);
    if (IsProcessFrontForm(form)) {
        int16_t process = CurrentProcessNumber;
        if (TakeFormMethodRequest(process)) {
            // Put back because RunFormMethodEvent10 takes the request itself. The method has
            // priority: a redraw asked for at the same time isn't handled in this pass.
            Idle().methodRequests.set(size_t(process));
            RunFormMethodEvent10(context);
        } else if (IsFormRedrawRequested(process)) {
            RefreshFormNow(context);
        }
    }
    form = context->form;
    RunTimer(context);
    UpdateExternalWindows();
    form = context->form;
    // A last rectangle with right and bottom both 0 means that no size has been recorded, so there
    // is nothing to compare with and no layout.
    if (form->window && form->subformCount >= 0 && !SameSize(form->window->portRect, form->lastWindowRect) &&
        (form->lastWindowRect.right || form->lastWindowRect.bottom)) {
        LayoutFormWindow(context, true);
        // Read after the layout, so the size recorded is the one it leaves. Without recording it,
        // each idle pass would lay the window out and invalidate it again.
        Rect whole = form->window->portRect;
        TbxInvalRect(&whole);
        form->lastWindowRect = whole;
    }
    if (!gEventRouting.background) RedrawIdleObjects(context);
    TrackMouseOverObjects(context);
    TbxSetPort(saved);
}

// Scroll and clip are set before the object methods and the drawing. The request bit is cleared at
// the end; left set, it would make IdleForm refresh on each pass.
void RefreshFormNow(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RefreshFormNow", form);
    SetFormScrollAndClip(context);
    ClearRelatedFieldFlags(context);
    RunObjectListMethods(context);
    RefreshChangedObjects(context);
    ClearFormRedrawRequest(CurrentProcessNumber);
}

void RunFormMethodEvent10(FormEventContext* context) {
    NoteFormStep("RunFormMethodEvent10", context->form);
    // Taken before anything runs, so a request made while the method is running survives for a
    // later idle pass.
    TakeFormMethodRequest(CurrentProcessNumber);
    LeaveEntryObjectForClick(context);
    if (context->form->listForm) PublishUserSet(context);
    FormState* form = context->form;
    CallFormObjectMethod(form->tableDefinition, form->record, -1, 0, 0, 0, kMethodRunOnRequest, context);
}

// Steps the objects of one kind that change on their own and gathers the visible parts that did
// into one rectangle, invalidated once. Parts spanning 10 to 30 and 50 to 70 therefore repaint as
// 10 to 70. The invalidation goes to the current port, which IdleForm has set to the form's
// window.
void RedrawIdleObjects(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->window) return;
    Rect dirty{0, 0, 0, 0};
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const FormObjectRecord* header = FormObjectOf(object);
        if (header->hidden || header->type != kActiveObjectType) continue;
        if (FormObjectAs<ActiveObjectRecord>(object)->kind != kIdleRedrawKind) continue;
        Rect r = header->rect;
        TbxOffsetRect(&r, int16_t(-form->horizontalOffset), int16_t(-form->verticalOffset));
        Rect visible;
        if (!TbxSectRect(&r, &form->contentRect, &visible)) continue;
        if (!StepPictureButtonObject(form->window, object, &visible, 0)) continue;
        // The first part is copied, not joined, so the empty starting rectangle at 0,0 has no
        // share in the result.
        if (dirty.right <= dirty.left) dirty = visible;
        else TbxUnionRect(&dirty, &visible, &dirty);
    }
    if (dirty.right > dirty.left && dirty.bottom > dirty.top) TbxInvalRect(&dirty);
}

void TrackMouseOverObjects(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->window) return;
    Point global{};
    TbxGetMouse(&global);
    ProcessRecord* process = RunningProcess();
    // For a web process the pointer counts only when this form's window is really the one beneath
    // it.
    if (process && process->webRequest.IsWebProcess) {
        GrafPort* under = nullptr;
        TbxFindWindow(global, &under);
        if (under != form->window) return;
    }
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // The conversion to local coordinates uses the current port, so the form's window must be set
    // for it; the caller's port comes back right after.
    TbxSetPort(form->window);
    Point mouse = global;
    TbxGlobalToLocal(&mouse);
    TbxSetPort(saved);
    // Another ordinary window is in front: the hover is forgotten and neither tips nor object
    // cursors are handled.
    if (FrontNonDialogWindow(form->window) != form->window && !IsEngineDialogWindow(form->window)) {
        form->mouseOverObject = 0;
        if (CompareActiveWindowKind() && !form->inObjectMethod) {
            SetCursorById(kOtherWindowCursor);
            // The front window is one of the process's own: its top window
            // takes the activation back.
            if (process && process->windowLevels && process->windowLevelCount > 0 &&
                FindProcessWindowLevel(TbxFrontWindow()) > 0) {
                void* top =
                    TbxDerefAs<WindowLevelEntry>(process->windowLevels)[process->windowLevelCount - 1].window;
                ActivateProcessWindow(top, false, false);
            }
        }
        return;
    }
    // Objects scrolled out of the content area still have rectangles, so the pointer must be
    // inside that area before they are searched.
    Handle hovered = PointIn(mouse, form->contentRect) ? HoveredObject(form, mouse) : 0;
    if (hovered && ShouldShowToolTip()) {
        if (hovered == form->mouseOverObject) {
            form->mouseOverObject = 0;
        } else {
            form->mouseOverObject = hovered;
            form->mouseOverRect = FormObjectOf(hovered)->rect;
            ShowTip(hovered);
        }
    } else if (!hovered) {
        form->mouseOverObject = 0;
    }
    if (form->modificationAllowed) ShowObjectCursor(context, hovered);
}

// --- Activation ---

void ActivateFormForEvent(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("ActivateFormForEvent", form);
    ToolboxEvent* event = context->event;
    void* window = TbxWindowFromReference(event->message);
    if (!window || window == form->window) {
        if (form->window) TbxSetPort(form->window);
        if (form->scrollBars && form->window) DrawGrowIcon();
        // The low modifier bit tells an activation from a deactivation, as in classic Mac activate
        // events.
        ActivateFormWindow(context, (event->modifiers & 1) != 0, event->kind == kFormActivate);
        return;
    }
    if (IsEngineDialogWindow(window) && event->kind == kFormActivate) return;
    if (FormState* other = FormOfWindow(window)) {
        if (other->formActive) {
            DispatchFormEvent(other, event);
            return;
        }
    }
    FormState* modal = ProcessModalForm(CurrentProcessNumber);
    // The modal form gets the event only if the named window is now the active one, and not when
    // it is this form, which would send the event back to itself.
    if (modal && modal != form && modal->formActive && window == FindActiveWindow()) DispatchFormEvent(modal, event);
}

// --- After an event ---

void RunValueChangedStep(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RunValueChangedStep", form);
    Handle changed = form->valueChangedObject;
    // Cleared before any method runs, so the step isn't repeated for this object and a change
    // recorded by the method is kept for the next time.
    form->valueChangedObject = 0;
    if (!changed) return;
    int16_t entryIndex = FindFormObjectEntryIndex(changed, form);
    ClipToSubformEntry(entryIndex, context);
    int16_t line = 0;
    if (SubformEntry* entry = entryIndex ? FormSubformEntry(form, entryIndex) : nullptr) line = entry->selectedLine;
    if (IsAreaObject(changed)) RunThenRedrawForm(changed, 0, form);
    int16_t method = 0;
    const FormObjectRecord* header = FormObjectOf(changed);
    if (header->type == kActiveObjectType) method = FormObjectAs<ActiveObjectRecord>(changed)->methodNumber;
    else if (header->type == kFieldObjectType) method = int16_t(FormObjectAs<FieldObjectRecord>(changed)->methodNumber);
    form = context->form;
    CallFormObjectMethod(form->tableDefinition, form->record, method, entryIndex, line, changed, kValueChangedEvent,
                         context);
    form = context->form;
    ProcessRecord* process = RunningProcess();
    int16_t level = process ? process->entryLevel : 0;
    // Entry levels count from the top bit: level 0 tests bit 31 and level 3 tests bit 28. The
    // range check keeps the shift valid.
    if (level >= 0 && level < 32 && (gFormRuntime.modifiedSummary & (1u << (31 - level)))) {
        form->redrawAfterMethod = 1;
        NotifyHotLinksOfModifiedFields();
    }
}

void RedisplayChangedForm(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("RedisplayChangedForm", form);
    // While a subform line or area is being edited only the buttons are brought up to date; the
    // object methods and the refresh are skipped.
    if (form->editedSubformEntry || form->subformAreaEntered) {
        UpdateButtonStates(context->form->pageObjects, context);
        return;
    }
    if (form->window) {
        // Opens the clip to the whole window first, since earlier steps such as
        // RunValueChangedStep may have narrowed it to a subform. The form's own clip is set again
        // after the object methods, before anything is refreshed.
        Rect whole = form->window->portRect;
        TbxClipRect(&whole);
    }
    RunObjectListMethods(context);
    SetFormScrollAndClip(context);
    if (UpdateButtonStates(context->form->pageObjects, context)) {
        RefreshChangedObjects(context);
    } else {
        RefreshChangedObjects(0, context->form->tableDefinition, context->form->record, context->form->entryObject,
                              context->form);
    }
}
