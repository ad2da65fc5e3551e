// Mouse-downs by window part, keys and menu choices of a form in use.
//
// A click in the content goes on to the object click; the close box runs
// the close method a window-stack entry names (or the form's event 22)
// instead of closing. Keys go to help, area objects, the accept and cancel
// keys of the keyboard settings, the move keys and the entry text; queued
// characters are typed in one pass, each through the keystroke method.
// Menu choices run the item's method, start a menu process or reach the
// form's methods. Methods may yield: the form is read again after each.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/services/Help.h"

#include "engine/services/Alerts.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/EngineMenus.h"
#include "engine/services/KeyboardSettings.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/MenuBars.h"
#include "engine/services/WindowKinds.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/Errors.h"
#include "engine/core/MethodTables.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/Scheduler.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "engine/util/Drawing.h"
#include "engine/util/memory/Bits.h"
#include "engine/util/Runtime.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>
#include <cstring>
#include <string>

FormEventState gFormEvents;

void ResetFormEventState() { gFormEvents = FormEventState{}; }

namespace {

constexpr int32_t kPluginsMenu = 444;
constexpr int16_t kEditMenu = 262;
constexpr int16_t kSecondEditMenu = 332;
constexpr int16_t kFirstAreaMenu = 8192;
constexpr int16_t kFirstAfterAreaMenus = 8448;
constexpr int16_t kNoAccessError = -9991;
constexpr int16_t kAccessErrorMessage = 63;
constexpr uint8_t kCloseBoxEvent = 22;
constexpr uint8_t kAreaMenuEvent = 42;
constexpr int32_t kAreaAnswerTab = 110;
constexpr int32_t kAreaAnswerShiftTab = 111;
constexpr int32_t kAreaAnswerPass = 112;
constexpr int32_t kAreaAnswerQuiet = 301;
constexpr int32_t kKeystrokeMoveOn = 3;
constexpr int16_t kHelpKeyCode = 122;
constexpr uint8_t kHelpCharacter = 16;
constexpr uint8_t kComboBoxKind = 25;
constexpr int16_t kTextFieldTypeCode = 2;

bool IsWebProcess() {
    ProcessRecord* process = CurrentProcessRecord();
    return process && process->webRequest.IsWebProcess;
}

const FormObjectRecord* Header(Handle object) { return object ? FormObjectOf(object) : nullptr; }

const ActiveObjectRecord* Active(Handle object) {
    const FormObjectRecord* header = Header(object);
    return header && header->type == kActiveObjectType ? FormObjectAs<ActiveObjectRecord>(object) : nullptr;
}

void RunFormMethods(FormEventContext* context, uint8_t event) {
    FormState* form = context->form;
    CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, event, context);
}

void RunEntryObjectMethod(FormEventContext* context, uint8_t event) {
    FormState* form = context->form;
    Handle entry = form->entryObject;
    if (!entry) return;
    int16_t method = 0;
    if (const ActiveObjectRecord* active = Active(entry)) method = active->methodNumber;
    else if (Header(entry)->type == kFieldObjectType)
        method = int16_t(FormObjectAs<FieldObjectRecord>(entry)->methodNumber);
    CallFormObjectMethod(form->tableDefinition, form->record, method, 0, 0, entry, event, context);
}

void PublishUserSetForList(FormEventContext* context) {
    if (context->form->listForm) PublishUserSet(context);
}

// Ends the form: the end-of-entry flag, the closing action and the
// cancelled flag.
void EndForm(FormState* form, uint8_t action, bool cancelled) {
    form->endOfEntry = 1;
    form->closingAction = action;
    form->cancelled = cancelled ? 1 : 0;
}

// Leaving the entry without validation: the edited text, its saved copy
// and its format are dropped.
void DropEntry(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("DropEntry", form);
    DisposeEntryText(form);
    DisposeSavedEntryText(form);
    form->entryObject = 0;
}

// --- Mouse down ---

void DispatchToWindowForm(FormEventContext* context, void* window) {
    FormState* other = FormOfWindow(window);
    if (!other || other == context->form) return;
    DispatchFormEvent(other, context->event);
    SyncFormRecordBuffer(context->form);
}

// The close box of the form's own window.
void HandleCloseBox(FormEventContext* context) {
    FormState* form = context->form;
    if (IsWebProcess()) {
        if (LeaveEntryObjectForClick(context)) {
            EndForm(form, 1, true);
            form->endedByKey = 0;
        }
        return;
    }
    ProcessRecord* process = CurrentProcessRecord();
    if (!process || process->windowLevelCount < 1) return;
    if (!LeaveEntryObjectForClick(context)) return;
    form = context->form;
    uint8_t name[32] = {0};
    if (const uint8_t* named = WindowCloseMethod(form->window)) {
        name[0] = named[0] > 31 ? 31 : named[0];
        std::memcpy(name + 1, named + 1, name[0]);
    }
    if (!name[0]) {
        if (IsObjectEventEnabled(form->pageContainer, kCloseBoxEvent)) {
            RunFormMethods(context, kCloseBoxEvent);
        } else {
            EndForm(form, 1, true);
            DropEntry(context);
        }
        return;
    }
    int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
    if (position <= 0) return;
    int16_t group = 0;
    std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset,
                2);
    if (!IsCurrentUserInGroup(group)) return;
    PublishUserSetForList(context);
    CallFormObjectMethod(form->tableDefinition, form->record, position, 0, 0, 0, kCloseBoxEvent, context);
}

void HandleGrow(FormEventContext* context, WindowPtr window) {
    FormState* form = context->form;
    if (window && window == ClipboardWindow) {
        GrowClipboardWindow(context->event);
        return;
    }
    if (window != form->window) {
        DispatchToWindowForm(context, window);
        return;
    }
    form->lastWindowRect = window->portRect;
    int16_t minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    GetFormWindowSizeLimits(form, &minWidth, &maxWidth, &minHeight, &maxHeight);
    if (GrowWindowWithLimits(context->event, minWidth, maxWidth, minHeight, maxHeight))
        LayoutFormWindow(context, true);
}

void HandleZoom(FormEventContext* context, WindowPtr window, int16_t part) {
    FormState* form = context->form;
    if (window != form->window) {
        DispatchToWindowForm(context, window);
        return;
    }
    if (!TrackZoomBox(part, window, context->event->where)) return;
    form->lastWindowRect = window->portRect;
    TbxZoomWindow(window, part, false);
    LayoutFormWindow(context, true);
}

} // namespace

bool IsWindowBehindFront(GrafPort* window) {
    if (!window) return false;
    void* front = FindFrontUsableWindow();
    return front && front != window && !IsEngineDialogWindow(front);
}

void HandleFormMouseDown(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("HandleFormMouseDown", form);
    ToolboxEvent* event = context->event;
    GrafPort* window = nullptr;
    int16_t part = FindWindowAtPoint(event->where, &window);
    context->clickWindow = window;
    switch (part) {
    case kInMenuBar:
        if (int32_t choice = SelectMenuFromEvent(event)) HandleFormMenuChoice(context, choice);
        break;
    case kInSysWindow:
        TbxSystemClick(event, window);
        break;
    case kInContent:
        HandleFormContentClick(context);
        break;
    case kInDrag: {
        Rect limit{-32000, -32000, 32000, 32000};
        TbxDragWindow(window, event->where, &limit);
        break;
    }
    case kInGrow:
        HandleGrow(context, window);
        break;
    case kInGoAway:
        if (window && window == ClipboardWindow) {
            if (TbxTrackGoAway(window, event->where)) CloseClipboardWindow();
        } else if (window == form->window && TbxTrackGoAway(window, event->where)) {
            HandleCloseBox(context);
        }
        break;
    case kInZoomIn:
    case kInZoomOut:
        HandleZoom(context, window, part);
        break;
    default:
        if (window && window == FindActiveWindow()) DispatchToWindowForm(context, window);
        break;
    }
}

void HandleFormContentClick(FormEventContext* context) {
    FormState* form = context->form;
    WindowPtr window = context->clickWindow;
    if (IsWindowBehindFront(window)) {
        SelectProcessWindow(window);
        return;
    }
    if (window != form->window) return;
    context->eventCopy = *context->event;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(window);
    TbxGlobalToLocal(&context->eventCopy.where);
    TbxSetPort(saved);
    uint8_t entryChange = gFormEvents.entryChange;
    gFormEvents.entryChange = 1;
    // The click's handlers work in the window's coordinates: they read the
    // local copy, and the event comes back as it was routed.
    ToolboxEvent* routed = context->event;
    context->event = &context->eventCopy;
    // A press whose button is already up with no release waiting came from
    // a method (a posted click): it is a whole click where it was made.
    ToolboxEvent release{};
    const bool posted = !TbxStillDown() && !EventQueueTake(int16_t(1 << kMouseUp), &release, false);
    SyntheticReleaseScope whole(posted ? &routed->where : nullptr);
    // The form's own scroll bars take their clicks: an arrow scrolls and
    // is never a click on the list's lines beneath the bar.
    Handle control = 0;
    const int16_t part = TbxFindControl(context->eventCopy.where, window, &control);
    if (part && control && (control == form->verticalScrollBar || control == form->horizontalScrollBar))
        TrackFormScrollBar(context, control, part, context->eventCopy.where);
    else
        HandleFormClick(context);
    if (context->event == &context->eventCopy) context->event = routed;
    gFormEvents.entryChange = entryChange;
}

// --- Palette and key actions ---

void RunButtonClickMethods(FormEventContext* context) {
    FormState* form = context->form;
    if (form->queryMode) return;
    ClearRelatedFieldFlags(context);
    gFormEvents.formActionResult = 0;
    PublishUserSetForList(context);
    RunFormMethods(context, kMethodClick);
    context->actionResult = gFormEvents.formActionResult;
    if (context->actionResult == 3) context->form->endOfEntry = 0;
}

void RunPaletteAction(uint8_t action, FormEventContext* context) {
    FormState* form = context->form;
    switch (action) {
    case 1:
        EndForm(form, 1, true);
        DropEntry(context);
        RunButtonClickMethods(context);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
        if (action != 2) form->cancelled = 0;
        if (!LeaveEntryObject(context)) return;
        form = context->form;
        EndForm(form, 2, false);
        RunButtonClickMethods(context);
        form = context->form;
        if (form->endOfEntry && !form->queryMode && CheckMandatoryFields(context)) form->endOfEntry = 0;
        if (form->endOfEntry && action != 2) form->closingAction = action;
        break;
    case 7:
        if (!AskAreYouSure()) return;
        EndForm(form, 7, true);
        DropEntry(context);
        RunButtonClickMethods(context);
        gFormEvents.deletionPending = 1;
        break;
    case 8:
    case 9: {
        uint8_t kept = form->closingAction;
        form->closingAction = action;
        RunPageAction(action, context);
        context->form->closingAction = kept;
        break;
    }
    default:
        break;
    }
}

// --- Keys ---

namespace {

// Whether the entry object is typed into over several lines, so return
// stays in the text.
bool ReturnStaysInEntry(FormState* form) {
    Handle entry = form->entryObject;
    const FormObjectRecord* header = Header(entry);
    if (!header) return false;
    if (header->type == kFieldObjectType) {
        const auto* field = FormObjectAs<FieldObjectRecord>(entry);
        Handle definition = form->tableDefinition;
        if (!definition || field->field < 1) return false;
        int16_t count = 0, type = 0;
        std::memcpy(&count, TbxDeref(definition) + kDefinitionFieldCount, 2);
        if (field->field > count) return false;
        std::memcpy(&type,
                    TbxDeref(definition) + kFieldDescriptorOffset + kFieldDescriptorSize * (field->field - 1) + kFieldType,
                    2);
        return type == kTextFieldTypeCode;
    }
    if (const ActiveObjectRecord* active = Active(entry)) {
        if (active->kind == kHierarchicalListKind) return true;
        if (form->entryText) {
            const TERec* te = TbxDerefAs<TERec>(form->entryText);
            int16_t height = int16_t(te->viewRect.bottom - te->viewRect.top);
            return te->lineHeight > 0 && height >= 2 * te->lineHeight;
        }
    }
    return false;
}

// Objects bound to an array whose selected element the keys move.
bool IsArrayListKind(uint8_t kind) {
    return kind == kPopUpMenuKind || kind == kScrollableAreaKind || kind == kDropDownListKind ||
           kind == kArrayPopUpKind;
}

bool IsMoveKey(FormState* form, uint8_t character) {
    if (character == 9) return true;
    return character == 13 && !ReturnStaysInEntry(form);
}

// Clicks an object at its top-left corner through the object click, as a
// whole click there (pressed and released, whatever the mouse does).
void ClickObject(FormEventContext* context, Handle object) {
    ToolboxEvent click = *context->event;
    click.kind = kMouseDown;
    click.where = Point{Header(object)->rect.top, Header(object)->rect.left};
    Point global = click.where;
    if (context->form->window) {
        GrafPtr saved = nullptr;
        TbxGetPort(&saved);
        TbxSetPort(context->form->window);
        TbxLocalToGlobal(&global);
        TbxSetPort(saved);
    }
    SyntheticReleaseScope whole(&global);
    click.modifiers = 0;
    ToolboxEvent* saved = context->event;
    context->event = &click;
    context->eventCopy = click;
    context->hitObject = object;
    HandleFormClick(context);
    context->event = saved;
}

// A button of the page whose key equivalent is the typed character is
// clicked as the mouse would click it, when the form's window is the front
// window; a button whose variable is disabled is passed over. True when the
// key clicked one (it is then used up).
bool ClickButtonByKey(FormEventContext* context, uint8_t character) {
    FormState* form = context->form;
    if (!character || !BitSetContains(form->keyEquivalents, character, int16_t(sizeof form->keyEquivalents)))
        return false;
    if (TbxFrontWindow() != form->window) return false;
    for (Handle object = form->pageObjects; object; object = FormObjectOf(object)->next) {
        const ActiveObjectRecord* a = Active(object);
        if (!a || a->optionBytes[1] != character || a->header.hidden || IsObjectVariableDisabled(object)) continue;
        ClickObject(context, object);
        return true;
    }
    return false;
}

// An arrow key steps the graduated indicator the user clicked last while
// no text is being entered: up and right raise it, down and left lower it.
bool StepClickedIndicator(FormEventContext* context, uint8_t character) {
    FormState* form = context->form;
    Handle indicator = form->lastClickObject;
    if (form->entryText || !indicator || character < 28 || character > 31) return false;
    if (!StepIndicatorValue(indicator, character == 29 || character == 30 ? 1 : -1, context)) return false;
    const ActiveObjectRecord* a = Active(indicator);
    CallFormObjectMethod(form->tableDefinition, form->record, int16_t(a->methodNumber), 0, 0, indicator, kMethodClick,
                         context);
    return true;
}

// An arrow key turns the next radio button of the group on as a click
// would, wherever the pointer is: the entry moves to it, it is set and its
// click methods run.
void PressRadioButton(FormEventContext* context, Handle radio) {
    if (!LeaveEntryObject(context)) return;
    EnterFormObject(context, radio);
    context->hitObject = radio;
    context->actionResult = SetRadioButtonOn(radio, context) ? 1 : 0;
    RunButtonMethodAndLineAction(context);
}

// Gives an area entry object the key; false when the area consumed it,
// else the key (possibly turned into a tab) goes on.
bool OfferKeyToArea(FormEventContext* context, uint8_t* character, uint16_t* modifiers) {
    FormState* form = context->form;
    ToolboxEvent* event = context->event;
    CurrentFormEvent.eventCode = event->kind;
    uint32_t message = event->message;
    if (*character < 0x80 || (message & 0xFFFF) < 256) message |= 0x80000000u;
    CurrentFormEvent.firstValue = intptr_t(int32_t(message));
    CurrentFormEvent.mouseV = event->where.v;
    CurrentFormEvent.mouseH = event->where.h;
    // The area is sent the event just prepared; a plain redraw would leave
    // the key unseen and its answer the message itself.
    RunThenRedrawForm(form->entryObject, 1, form);
    int32_t answer = int32_t(CurrentFormEvent.firstValue);
    if (answer == kAreaAnswerTab || answer == kAreaAnswerShiftTab) {
        *character = 9;
        *modifiers = answer == kAreaAnswerShiftTab ? kShiftKey : 0;
        return true;
    }
    if (answer == kAreaAnswerPass) return true;
    if (answer != kAreaAnswerQuiet) RunEntryObjectMethod(context, kMethodAreaAnswer);
    return false;
}

// Takes the next queued event when it is a key-down or auto-key without the
// command key whose character is no move key. A key queued behind another
// event (a click) waits for it: typing never jumps the queue.
bool TakeQueuedCharacter(FormState* form, uint8_t* character, uint16_t* modifiers) {
    ToolboxEvent next{};
    const int16_t keys = int16_t((1 << kKeyDown) | (1 << kAutoKey));
    ProcessEntry* entry = gScheduler.insideProcess ? ProcessEntryAt(CurrentProcessNumber) : nullptr;
    if (!entry) return false;
    PeekQueuedEvent(-1, &entry->eventQueue, &entry->queuedEvents, &next);
    if (next.kind != kKeyDown && next.kind != kAutoKey) return false;
    if (next.modifiers & kCommandKey) return false;
    uint8_t c = TranslateTypedCharacter(uint8_t(next.message & 0xFF));
    if (IsMoveKey(form, c) || IsAcceptKey(c, next.modifiers) || IsCancelKey(c, next.modifiers)) return false;
    if (!TakeQueuedEvent(keys, &next)) return false;
    *character = c;
    *modifiers = next.modifiers;
    return true;
}

// Whether a typed character can have no place in the entry object's value:
// a field of a number type, entered without an entry filter of its own,
// takes digits, signs, separators (and an exponent for reals) only.
bool RefusedInNumberField(const FormState* form, uint8_t character) {
    // A query form takes comparisons and wildcards as criteria, not numbers.
    if (character < 32 || character == 127 || form->queryMode || EntryFilterSegmentCount(form->entryFormat) > 0)
        return false;
    const FormObjectRecord* header = Header(form->entryObject);
    if (!header || header->type != kFieldObjectType) return false;
    const auto* field = FormObjectAs<FieldObjectRecord>(form->entryObject);
    const int16_t table = field->table ? int16_t(field->table) : int16_t(form->tableNumber);
    Handle definition = table > 0 ? GetTableDefinition(table) : Handle(0);
    if (!definition || field->field < 1 || field->field > FieldCountOf(definition)) return false;
    const uint8_t type = FieldDescriptorOf(definition, field->field)[kFieldType];
    if (type != kFieldReal && type != kFieldInteger && type != kFieldLong && type != kFieldEightByte) return false;
    if ((character >= '0' && character <= '9') || std::strchr("+-.,' ", character)) return false;
    return !(type == kFieldReal && (character == 'e' || character == 'E'));
}

// Types into the entry text: each character through the keystroke method,
// then the entry filter; queued characters follow in the same pass.
void TypeIntoEntry(FormEventContext* context, uint8_t character, uint16_t modifiers) {
    FormState* form = context->form;
    if (!form->previousKeyContinuity) ScrollToEntryObject(context);
    ClipToEntryObject(context);
    form->keyContinuity = 0;
    gEntryText.entryComplete = false;
    bool moveOn = false;
    for (;;) {
        int32_t key = RunKeystrokeMethod(character, false, context);
        form = context->form;
        if (key == kKeystrokeMoveOn) {
            moveOn = true;
            break;
        }
        if (key != 0 && form->entryText && RefusedInNumberField(form, uint8_t(key & 0xFF))) {
            TbxSysBeep(8);
        } else if (key != 0 && form->entryText) {
            HandleEntryFilterKey(int16_t(key & 0xFF), form->entryText, int16_t(modifiers), form->entryFormat);
            RunKeystrokeMethod(key, true, context);
            form = context->form;
        }
        if (gEntryText.entryComplete || !form->entryText) break;
        if (!TakeQueuedCharacter(form, &character, &modifiers)) break;
    }
    context->event->modifiers = 0;
    // What was typed is checked and stored when the entry is left. The
    // object's own changed flag stays clear: it asks the refresh to show the
    // value again, which would put the value back over the text typed.
    if (Handle entry = form->entryObject) SetObjectEdited(entry, true);
    SyncTextScrollBar(context);
    if (moveOn || gEntryText.entryComplete) MoveToNextObject(context, false);
}

// A key for the entry object; false when nothing took it.
bool HandleEntryKey(FormEventContext* context, uint8_t character, uint16_t modifiers) {
    FormState* form = context->form;
    if (IsLineKey(character, modifiers) && form->currentSubformArea) {
        AddSubformLine(context);
        return true;
    }
    if (modifiers & kCommandKey) {
        if (!(character < 32 || form->entryText)) return false;
    }
    if (IsMoveKey(form, character)) {
        MoveToNextObject(context, (modifiers & kShiftKey) != 0);
        return true;
    }
    Handle entry = form->entryObject;
    const ActiveObjectRecord* active = Active(entry);
    if (active && IsArrayListKind(active->kind)) {
        if (HandleArrayObjectKey(entry, context->event)) RunEntryObjectMethod(context, kMethodClick);
        return true;
    }
    if (active && active->kind == kComboBoxKind && (character == 30 || character == 31)) {
        HandleArrayObjectKey(entry, context->event);
        SyncArrayObjectFromVariable(entry, form->entryText, form->entryFormat);
        form->pendingKey = character;
        RunEntryObjectMethod(context, kMethodKeystroke);
        return true;
    }
    if (active && active->kind == kHierarchicalListKind) {
        if (HierList* list = SyncObjectVariable(entry)) {
            bool ended = EndHierListEditOnEvent(list, context->event);
            int16_t asked = HandleHierListEvent(list, context->event);
            if (ended) RunEntryObjectMethod(context, kMethodValueStored);
            if (asked) RunEntryObjectMethod(context, kMethodClick);
        }
        return true;
    }
    if (active && (active->kind == kButtonKind || active->kind == kCheckBoxKind || active->kind == 28)) {
        if (character == ' ' || (character == 13 && active->kind != kCheckBoxKind)) {
            ClickObject(context, entry);
            return true;
        }
    }
    if (active && active->kind == kRadioButtonKind && character >= 28 && character <= 31) {
        bool forward = character == 28 || character == 30;
        Handle next = FindNextRadioButton(entry, form->pageObjects, !forward);
        if (next && next != entry) PressRadioButton(context, next);
        return true;
    }
    if (form->entryText) {
        TypeIntoEntry(context, character, modifiers);
        return true;
    }
    return StepClickedIndicator(context, character);
}

} // namespace

bool MoveToNextObject(FormEventContext* context, bool backward) {
    FormState* form = context->form;
    Handle chain = form->pageObjects;
    Handle from = form->entryObject;
    // The next enterable object after the entry (the previous before it),
    // wrapping at the ends of the page's chain.
    Handle target = 0;
    if (!backward) {
        if (from) target = FindEnterableObject(context, chain, FormObjectOf(from)->next, true);
        if (!target) target = FindEnterableObject(context, chain, chain, true);
    } else {
        Handle before = 0, last = 0;
        for (Handle object = chain; object; object = FormObjectOf(object)->next) {
            if (object == from) before = last;
            last = object;
        }
        if (before) target = FindEnterableObject(context, chain, before, false);
        if (!target) target = FindEnterableObject(context, chain, last, false);
    }
    // The entry alone enterable is left and entered again: its value is
    // accepted and its exit and entry events come as for any move.
    if (!target || !LeaveEntryObject(context)) return false;
    EnterFormObject(context, target);
    if (context->form->entryObject != target) return false;
    ScrollToEntryObject(context);
    // Entering by key ends as entering by a click does.
    ToolboxEvent click = *context->event;
    click.kind = kMouseDown;
    click.where.h = kSyntheticEntryClick;
    click.modifiers = 0;
    ToolboxEvent* saved = context->event;
    context->event = &click;
    HandleFormClick(context);
    context->event = saved;
    return true;
}

void HandleFormKey(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("HandleFormKey", form);
    ToolboxEvent* event = context->event;
    uint8_t character = uint8_t(event->message & 0xFF);
    uint16_t modifiers = event->modifiers;
    if (character == kHelpCharacter && int16_t((event->message >> 8) & 0xFF) != kHelpKeyCode) character = 0;
    if (character == kHelpCharacter && ShowContextHelp(kHelpRequestMessage, 0, form->entryObject)) return;
    if (FrontNonDialogWindow(form->window) != form->window && !IsWebProcess()) return;
    if (ClickButtonByKey(context, character)) return;
    form = context->form;
    if (form->modificationAllowed && !form->listForm && form->entryObject && IsAreaObject(form->entryObject) &&
        !OfferKeyToArea(context, &character, &modifiers))
        return;
    form = context->form;
    if (IsAcceptKey(character, modifiers) || IsCancelKey(character, modifiers)) {
        RunPaletteAction(IsAcceptKey(character, modifiers) ? 2 : 1, context);
        if (context->form->endOfEntry) context->form->endedByKey = 1;
        return;
    }
    bool toEntry = form->modificationAllowed && !form->listForm &&
                   (!(modifiers & kCommandKey) || character < 32 || form->entryText);
    if (toEntry && HandleEntryKey(context, character, modifiers)) return;
    if (modifiers & kCommandKey) {
        if (int32_t choice = TbxMenuKey(character)) HandleFormMenuChoice(context, choice);
    }
}

// --- Menu choices ---

namespace {

uint8_t* MenuItemOfChoice(int16_t menu, int16_t item, int16_t* itemCount) {
    *itemCount = 0;
    int16_t position = FindMenuIndexOfProcess(menu);
    Handle record = position ? MenuRecordOfProcessPosition(position) : 0;
    if (!record) return nullptr;
    std::memcpy(itemCount, TbxDeref(record), 2);
    int32_t at = kMenuRecordItemsOffset + int32_t(item - 1) * kMenuItemRecordSize;
    if (item < 1 || item > *itemCount || at + kMenuItemRecordSize > TbxGetHandleSize(record)) return nullptr;
    return TbxDeref(record) + at;
}

void BringFormToFront(FormState* form) {
    if (form->window && FindActiveWindow() != form->window) SelectProcessWindow(form->window);
}

// A menu process: a language process of kind 2 running the method, named
// after it under the automatic-form-window option, else "M_" and a count.
void StartMenuProcess(int16_t position, const uint8_t* methodName) {
    int16_t resource = 0;
    std::memcpy(&resource,
                TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodResourceOffset, 2);
    uint8_t name[32];
    if (HasAutomaticFormWindowOption()) {
        name[0] = methodName[0] > 31 ? 31 : methodName[0];
        std::memcpy(name + 1, methodName + 1, name[0]);
    } else {
        std::string text = "M_" + std::to_string(++gFormEvents.menuProcessCount);
        name[0] = uint8_t(text.size());
        std::memcpy(name + 1, text.data(), text.size());
    }
    StartMethodProcess(position, resource, name, 1);
}

void RunApplicationMenuChoice(FormEventContext* context, int32_t choice) {
    FormState* form = context->form;
    int16_t menu = int16_t(choice >> 16), item = int16_t(choice & 0xFFFF);
    ClearRelatedFieldFlags(context);
    if (ProcessRecord* process = CurrentProcessRecord()) process->chosenMenuItem = choice;
    if (!form->queryMode && !LeaveEntryObjectForClick(context)) return;
    form = context->form;
    int16_t position = FindMenuIndexOfProcess(menu);
    bool added = false;
    if (position) LocateMenuInBars(position, &added);
    ProcessRecord* process = CurrentProcessRecord();
    // A form without a menu bar of its own shows the process's bar: the
    // menus of that bar are the form's, and their items run their methods.
    bool formsMenu = form->menuBar < 0 || HasAutomaticFormWindowOption() ||
                     (position && process &&
                      (std::abs(form->menuBar) == process->menuBarNumber || (form->menuBar == 0 && !added)));
    if (!formsMenu) {
        BringFormToFront(form);
        RunFormMethods(context, kMethodMenuChoice);
        context->form->menuChoice444 = choice;
        return;
    }
    int16_t count = 0;
    const uint8_t* entry = MenuItemOfChoice(menu, item, &count);
    if (!entry || entry[kMenuItemMethodOffset] == 0) {
        RunFormMethods(context, kMethodMenuChoice);
        return;
    }
    uint8_t method[32];
    std::memcpy(method, entry + kMenuItemMethodOffset, sizeof method);
    if (method[0] > 31) method[0] = 31;
    int16_t itemGroup = 0;
    std::memcpy(&itemGroup, entry + kMenuItemGroupOffset, 2);
    bool newProcess = (entry[kMenuItemFlagsOffset] & 1) != 0;
    if (!IsCurrentUserInGroup(itemGroup)) {
        ShowNoAccessAlert();
        return;
    }
    int16_t found = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), method);
    if (found <= 0) return;
    int16_t group = 0;
    std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (found - 1) + kMethodGroupOffset, 2);
    if (!IsCurrentUserInGroup(group)) {
        ReportError(kAccessErrorMessage, kNoAccessError);
        return;
    }
    if (newProcess) {
        StartMenuProcess(found, method);
        return;
    }
    BringFormToFront(form);
    PublishUserSetForList(context);
    CallFormObjectMethod(form->tableDefinition, form->record, found, 0, -1, 0, kMethodMenuChoice, context);
}

} // namespace

void HandleFormMenuChoice(FormEventContext* context, int32_t choice) {
    FormState* form = context->form;
    NoteFormStep("HandleFormMenuChoice", form);
    int16_t menu = int16_t(choice >> 16);
    if (menu == kPluginsMenu) {
        form->menuChoice444 = choice;
        return;
    }
    BringFormToFront(form);
    if (HandleApplicationMenuChoice(choice)) {
        TbxHiliteMenu(0);
        return;
    }
    if (menu == kEditMenu || menu == kSecondEditMenu) {
        DoFormEditCommand(context, choice);
    } else if (menu < kFirstAreaMenu || menu >= kFirstAfterAreaMenus) {
        RunApplicationMenuChoice(context, choice);
    } else if (context->form->entryObject && IsAreaObject(context->form->entryObject)) {
        form = context->form;
        CurrentFormEvent.eventCode = kAreaMenuEvent;
        CurrentFormEvent.firstValue = choice;
        // The area is sent the choice of its own menu; a plain redraw would
        // leave it unseen.
        RunThenRedrawForm(form->entryObject, 1, form);
        ClearRelatedFieldFlags(context);
        if (ProcessRecord* process = CurrentProcessRecord()) process->chosenMenuItem = choice;
        RunEntryObjectMethod(context, kMethodMenuChoice);
    }
    TbxHiliteMenu(0);
}
