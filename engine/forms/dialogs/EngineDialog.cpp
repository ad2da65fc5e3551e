// The engine dialog class of the tools: one context, opened by form name,
// run modally or as a modeless dialog, object events and ending objects
// handed to the subclass.
#include "engine/forms/dialogs/DialogScreen.h"
#include "engine/forms/dialogs/Dialogs.h"

#include "engine/services/MenuBars.h"
#include "engine/services/WindowKinds.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {
// Runs one named form for a subclass, either in a modal loop that returns a result or as a window
// whose events arrive through a registered handler. Both ways share the same path: form events go
// through a static callback to the wrapper found in the dialog context, and an object that ends a
// run goes to HandleEndObject, which may change the end-of-entry flag. The context and its wrapper
// point at each other, so closing cuts both links before anything is freed. The name of the ending
// object is shared through a pointer that is valid only while it is being handled.
constexpr int32_t kDialogWindowCode = MakeFourCharCode("DLQZ");
constexpr int16_t kEditMenu = 262;

// The lengths are compared first, so memcmp reads no further than the shorter string holds. "+++"
// matches the bytes 3, '+', '+', '+'.
bool SameBytes(const char* text, const uint8_t* name) {
    return std::strlen(text) == name[0] && std::memcmp(text, name + 1, name[0]) == 0;
}
} // namespace

// The form name is kept as a pointer, not copied, so the string must stay valid until OpenAndRun
// has used it.
EngineDialog::EngineDialog(const char* name) : formName(name) {
    context = NewDialogContext();
    if (context) context->wrapper = this;
}

EngineDialog::~EngineDialog() { CloseOwnForm(); }

void EngineDialog::CloseOwnForm() {
    if (context) {
        DialogContext* held = context;
        // Both links go before the close, because closing sends event 17: the callback then finds
        // no wrapper and drops it. A second call finds no context and does nothing.
        context = nullptr;
        held->wrapper = nullptr;
        // A form that never opened has no window or form to close.
        if (held->notOpened) DisposeDialogContext(held);
        else CloseDialogForm(held);
    }
}

bool EngineDialog::OpenOwnForm(const char* name) {
    Rect rect;
    GetDialogRect(&rect);
    return Open(name, &rect, 1, windowDefinition, 0);
}

bool EngineDialog::OpenModeless(const char* name) {
    Rect rect;
    GetDialogRect(&rect);
    if (!Open(name, &rect, 0, windowDefinition, 1)) return false;
    if (WindowPtr window = context->form.window) {
        // The window now refers to this object, so the wrapper must outlive the window.
        TbxSetWRefCon(window, reinterpret_cast<intptr_t>(this));
        RegisterEngineDialog(context, &EngineDialog::HandleEvent);
        AttachWindowCallbacks(window, kDialogWindowCode);
    }
    return true;
}

bool EngineDialog::Open(const char* name, const Rect* rect, int16_t kind, int16_t definition, int16_t option) {
    if (!context) return false;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    // The number is stored before WillOpen runs, so a subclass can already read it there. When no
    // resource has the name, formNumber is left as it was and OpenDialogForm decides the outcome.
    if (Handle resource = TbxGetNamedResource(MakeFourCharCode("FOQZ"), pname)) {
        int16_t id = 0;
        ResType type = 0;
        uint8_t resourceName[256];
        TbxGetResInfo(resource, &id, &type, resourceName);
        context->formNumber = id;
    }
    if (kind == 1) SetNextWindowKind(4);
    // The context exists here but the form does not, so a subclass can set variables for the form
    // to start with, but cannot reach its objects.
    WillOpen();
    DialogContext* held = context;
    // On failure this leaves context null, so later calls on this wrapper, including another Open,
    // return at their first check.
    context = OpenDialogForm(name, rect, kind, definition, option, held, 0);
    if (!context) {
        // The prepared context stays ours to free.
        held->wrapper = nullptr;
        DisposeDialogContext(held);
        return false;
    }
    context->wrapper = this;
    BeginDialogUpdate(context);
    InitValues();
    EndDialogUpdate(context);
    return true;
}

int32_t EngineDialog::OpenAndRun() { return OpenOwnForm(formName) ? RunModal() : 0; }

// Each pass runs the modal loop until it returns, then lets HandleEndObject decide. An object that
// ends a run without ending entry, such as a button, starts another pass unless HandleEndObject
// sets endOfEntry. A cancelled or aborted run gives 0, whatever HandleEndObject returned.
int32_t EngineDialog::RunModal() {
    if (!context) return 0;
    uint8_t ending[32] = {0};
    currentEndingName = ending;
    int32_t result = 0;
    uint8_t cancelled = 0;
    uint8_t endOfEntry = 0;
    do {
        ignoreEndingObject = 0;
        context->form.cancelled = 0;
        endOfEntry = uint8_t(RunDialogModalWithParam(context, ending, &cancelled, &ForwardDialogFormEvent));
        if (endOfEntry) {
            result = HandleEndObject(GetDialogCurrentPage(context), ending, cancelled, &endOfEntry);
            DialogEnded(cancelled);
        } else if (!ignoreEndingObject && ending[0]) {
            BeginDialogUpdate(context);
            result = HandleEndObject(GetDialogCurrentPage(context), ending, cancelled, &endOfEntry);
            EndDialogUpdate(context);
        }
        ProcessRecord* p = CurrentProcessRecord();
        if (p && p->abort) {
            currentEndingName = nullptr;
            return 0;
        }
    } while (!endOfEntry);
    currentEndingName = nullptr;
    return cancelled ? 0 : result;
}

// An override that does not call this version loses both the event 17 flag and the forwarding of
// menu choices.
bool EngineDialog::HandleFormEvent(ToolboxEvent*, const uint8_t*, int16_t code, int16_t) {
    if (code == 17) ignoreEndingObject = 1;
    else if (code == 18 && context)
        HandleMenuChoice(int16_t(context->lastMenuChoice >> 16), int16_t(context->lastMenuChoice & 0xFFFF), 0);
    return true;
}

bool EngineDialog::IsEventObject(const char* name) const {
    return currentEndingName && SameBytes(name, currentEndingName);
}

// Three cases match: a delete key on otherName gives -2 with the flag set, event 13 on listName
// gives -1, and event 16 on otherName gives the dragged element. The flag then tells a drag from
// otherName itself (1) from one out of listName (0). The value can be written even when the answer
// is false, so test the result first.
bool EngineDialog::MatchKeyOrObject(ToolboxEvent* event, const uint8_t* objectName, int16_t code, const char* listName,
                                    const char* otherName, int32_t* value, uint8_t* flag) {
    *flag = 0;
    if ((code == 4 || code == 17) && event && (event->kind == kKeyDown || event->kind == kAutoKey) &&
        NameEquals(objectName, otherName)) {
        // 8 is Backspace and 127 is Delete.
        const uint8_t c = uint8_t(event->message & 0xFF);
        if (c == 127 || c == 8) {
            *value = -2;
            *flag = 1;
            return true;
        }
        return false;
    }
    if (code == 13 && NameEquals(objectName, listName)) {
        *value = -1;
        return true;
    }
    if (code == 16 && NameEquals(objectName, otherName) && context) {
        DialogDragInfo source = CurrentDialogDragSource(context);
        *value = source.element;
        if (!source.sameDialog) return false;
        if (SameBytes(listName, source.variableName)) return true;
        if (SameBytes(otherName, source.variableName)) {
            *flag = 1;
            return true;
        }
    }
    return false;
}

void EngineDialog::SetVariableEnabled(const char* name, uint8_t enable) {
    if (!context) return;
    // A missing variable counts as enabled.
    bool exists = false;
    {
        DialogContextSave save;
        // The lookup searches the process's current table, so the dialog's own table must be in
        // place around it, and the leave must follow before any return.
        EnterDialogContext(context, &save);
        uint8_t designator[32] = {0};
        CStringToPascal(name, designator);
        designator[0] = uint8_t(designator[0] > 31 ? 31 : designator[0]);
        exists = FindVariableInProcessTable(designator) > 0;
        LeaveDialogContext(context, &save);
    }
    const bool enabled = !exists || IsDialogVariableEnabled(context, name);
    // Writes only on a real change: enabling a missing variable does nothing, while disabling one
    // goes through.
    if (enabled != (enable != 0)) SetDialogVariableEnabled(context, name, enable);
}

void EngineDialog::SetObjectEnterable(const char* name, uint8_t enterable) {
    if (!context || !context->form.pageContainer) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    Handle object = FindVariableObjectByName(context->form.pageContainer, pname);
    if (!object) return;
    const bool now = reinterpret_cast<ActiveObjectRecord*>(TbxDeref(object))->kind == kEnterableVariableKind;
    if (now != (enterable != 0)) SetDialogObjectEnterable(context, name, enterable);
}

// True means the text came from the field being typed in, false that it came from the variable.
// Text above 255 characters is cut to fit the length byte.
bool EngineDialog::GetVariableText(const char* name, uint8_t* text) {
    text[0] = 0;
    if (!context) return false;
    if (context->form.entryText && context->form.entryObject) {
        auto* header = reinterpret_cast<FormObjectRecord*>(TbxDeref(context->form.entryObject));
        // The type is tested before the cast, since only an active object has a variable name to
        // read.
        if (header->type == kActiveObjectType &&
            NameEquals(reinterpret_cast<ActiveObjectRecord*>(header)->variableName, name)) {
            Handle chars = TbxTEGetText(context->form.entryText);
            int32_t n = chars ? TbxGetHandleSize(chars) : 0;
            if (n > 255) n = 255;
            text[0] = uint8_t(n);
            if (n) std::memcpy(text + 1, TbxDeref(chars), size_t(n));
            return true;
        }
    }
    GetDialogText(context, name, text);
    return false;
}

void EngineDialog::SetObjectHidden(const char* name, uint8_t byObjectName, uint8_t hide) {
    if (!context || !context->form.pageContainer) return;
    uint8_t pname[256];
    CStringToPascal(name, pname);
    Handle object = byObjectName ? FindFormObjectByName(context->form.pageContainer, pname)
                                 : FindVariableObjectByName(context->form.pageContainer, pname);
    if (!object) return;
    GrafPtr saved = nullptr;
    // Showing or hiding draws in the current port, so the dialog's window is made current and the
    // caller's port put back afterwards.
    TbxGetPort(&saved);
    if (context->form.window) SetCurrentPort(context->form.window);
    SetFormObjectVisible(object, hide ? 0 : 1);
    if (saved) TbxSetPort(saved);
}

void EngineDialog::CenterDialogRect(Rect* rect, int16_t width, int16_t height) {
    Rect client{};
    GetMainWindowBounds(&client, false);
    PlaceDialogRect(width, height, client, false, rect);
    // The top is kept at least 40 below the title bar height. With client.top 0 and a bar of 20, a
    // top of 35 becomes 60, and a height of 200 puts the bottom at 260.
    const int16_t least = int16_t(client.top + TitleBarHeight + 40);
    if (rect->top < least) {
        rect->top = least;
        rect->bottom = int16_t(least + height);
    }
}

void EngineDialog::ForwardDialogFormEvent(void* data, void* event, const uint8_t* objectName, int16_t code,
                                          int16_t value) {
    auto* dialog = static_cast<DialogContext*>(data);
    if (dialog && dialog->wrapper)
        dialog->wrapper->HandleFormEvent(static_cast<ToolboxEvent*>(event), objectName, code, value);
}

int32_t EngineDialog::HandleEvent(DialogContext* dialog, ToolboxEvent* event) {
    if (!dialog || !event) return 1;
    GrafPort* window = nullptr;
    // Part 1 is the menu bar. Edit items 1 to 7 go to the form, and other choices go to the
    // subclass.
    if (event->kind == kMouseDown && FindWindowAtPoint(event->where, &window) == 1) {
        int32_t choice = SelectMenuFromEvent(event);
        if (choice == 0) return 1;
        const int16_t menu = int16_t(choice >> 16), item = int16_t(choice & 0xFFFF);
        if (menu == kEditMenu && item >= 1 && item <= 7) SendDialogMenuChoice(dialog, choice);
        else if (dialog->wrapper) dialog->wrapper->HandleMenuChoice(menu, item, event->modifiers);
        return 1;
    }
    uint8_t ending[32] = {0}, ended = 0;
    HandleDialogEventWithParam(dialog, event, ending, &ended, &ForwardDialogFormEvent);
    if (ended && dialog->wrapper) {
        BeginDialogUpdate(dialog);
        // This points into the form itself, so a value HandleEndObject writes is what the test
        // after the block reads.
        uint8_t* endOfEntry = &dialog->form.endOfEntry;
        EngineDialog* wrapper = dialog->wrapper;
        // The previous name is put back because ending lives only in this call.
        uint8_t* saved = wrapper->currentEndingName;
        wrapper->currentEndingName = ending;
        wrapper->HandleEndObject(GetDialogCurrentPage(dialog), ending, dialog->form.cancelled, endOfEntry);
        wrapper->currentEndingName = saved;
        EndDialogUpdate(dialog);
    }
    // Deleting the wrapper closes the form and frees the context, so dialog must not be touched
    // afterwards. A modeless wrapper must therefore be made with new, and HandleEndObject must not
    // delete it.
    if (dialog->form.endOfEntry && dialog->wrapper) delete dialog->wrapper;
    return 1;
}
