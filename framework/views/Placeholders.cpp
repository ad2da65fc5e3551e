// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/FontEnumeration.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/Pane.h"
#include "framework/views/ViewsGlobals.h"
#include "platform/win32/SystemInfo.h"

// Placeholder until the object editor dialog exists: it keeps its reference.
ObjectEditorDialog::ObjectEditorDialog(RootObject*, FieldReference* reference)
    : reference_(reference) {}

// Placeholder until the object editor dialog exists: every run is cancelled.
bool ObjectEditorDialog::RunModal(int32_t) {
    return true;
}

// Placeholder until event records are built: the live mouse and keys.
EventRecord::EventRecord() {
    GetCursorPosition(&whereX, &whereY);
    x = whereX, y = whereY;
    if (SystemEnvironment* environment = GetSystemEnvironment()) {
        when = environment->GetTicks();
        buttonUp = !environment->IsMouseButtonDown();
        secondary = environment->IsRightButtonPressed();
        command = environment->IsControlKeyDown();
        option = environment->IsAltKeyDown();
        shift = environment->IsShiftKeyDown();
    }
}

// Placeholder until event records are built: a copy carries no toolbox event.
EventRecord::EventRecord(const EventRecord& other)
    : PointShape(other.x, other.y), when(other.when), whereX(other.whereX), whereY(other.whereY),
      clickCount(other.clickCount), buttonUp(other.buttonUp), secondary(other.secondary), command(other.command),
      option(other.option), shift(other.shift), extra(other.extra) {}

// Placeholder until event records are built: from a toolbox event.
EventRecord::EventRecord(const ToolboxEvent& event) { SetFromToolboxEvent(event); }

// Placeholder until event records are built: the point, release and keys.
void EventRecord::SetFromToolboxEvent(const ToolboxEvent& event) {
    x = whereX = event.where.h;
    y = whereY = event.where.v;
    when = event.when;
    if (event.kind == kMouseDown || event.kind == kMouseUp)
        buttonUp = event.kind == kMouseUp;
    else
        buttonUp = !TbxButton();
    extra = event.kind == 39 ? int16_t(event.message & 0xFFFF) : 0;
    secondary = (event.modifiers & kControlKey) != 0;
    command = (event.modifiers & kCommandKey) != 0;
    option = (event.modifiers & kOptionKey) != 0;
    shift = (event.modifiers & kShiftKey) != 0;
    toolboxEvent = event;
    hasToolboxEvent = 1;
    clickCount = 0;
}

// Placeholder until focus groups are built: empty lists.
FocusGroup::FocusGroup(Pane* owner) : owner(owner), members(new LinkedList(-1)), listeners(new LinkedList(-1)) {}

// Placeholder until focus groups are built: no longer current.
FocusGroup::~FocusGroup() {
    if (GetViewsGlobals().currentFocusGroup == this) GetViewsGlobals().currentFocusGroup = nullptr;
    delete members;
    delete listeners;
}

// Placeholder until focus groups are built: the current group.
FocusGroup* FocusGroup::GetCurrentGroup() { return GetViewsGlobals().currentFocusGroup; }

// Placeholder until focus groups are built: listeners told of a change.
void FocusGroup::Notify(Pane* oldTarget, Pane* newTarget) {
    ++notifyDepth;
    for (LinkedList::Cell* cell = listeners->FirstCell(); cell; cell = cell->next)
        reinterpret_cast<Pane*>(cell->item)->TargetChanged(oldTarget, newTarget);
    --notifyDepth;
}

// Placeholder until focus groups are built: the group's messages.
bool FocusGroup::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    auto word = reinterpret_cast<intptr_t*>(argument);
    switch (code) {
    case kMessageGetFocusGroup: *word = reinterpret_cast<intptr_t>(this); return true;
    case kMessageMergeGroup: return true;
    case kMessageUseGroup: useCount += argument ? 1 : -1; return true;
    case kMessageGroupUseCount: *word = useCount; return true;
    case kMessageFocusMember:
        if (argument)
            members->AddLastValue(reinterpret_cast<intptr_t>(sender));
        else
            members->Remove(&sender, false);
        return true;
    case kMessageListenTargets:
        if (argument)
            listeners->AddLastValue(reinterpret_cast<intptr_t>(sender));
        else
            listeners->Remove(&sender, false);
        return true;
    case kMessageMakeDefaultTarget: defaultTarget = sender; return true;
    case kMessageGetDefaultTarget: *word = reinterpret_cast<intptr_t>(defaultTarget); return true;
    case kMessageGetTarget: *word = reinterpret_cast<intptr_t>(target); return true;
    case kMessageRequestTarget:
        if (sender == target || (target && !target->CanResignTarget())) return false;
        Notify(target, sender);
        if (target) target->ResignTarget(sender);
        target = sender;
        sender->BecomeTarget();
        return true;
    case kMessageBecameTarget:
        if (target && target != sender) {
            Notify(target, sender);
            target->ResignTarget(sender);
        }
        GetViewsGlobals().currentFocusGroup = this;
        target = sender;
        return true;
    case kMessageResignedTarget:
        if (sender == target) {
            Notify(sender, nullptr);
            target = nullptr;
        }
        return true;
    case kMessagePaneDestroyed:
        if (sender == target) target = nullptr;
        if (sender == defaultTarget) defaultTarget = nullptr;
        members->Remove(&sender, false);
        listeners->Remove(&sender, false);
        return true;
    default: return false;
    }
}

// Placeholder until focus groups are built: current, with a target.
void FocusGroup::Activate() {
    GetViewsGlobals().currentFocusGroup = this;
    if (!target && defaultTarget) {
        Notify(nullptr, defaultTarget);
        target = defaultTarget;
        target->BecomeTarget();
    }
}

// Placeholder until focus groups are built: the target is told it resigned.
void FocusGroup::Deactivate() {
    if (GetViewsGlobals().currentFocusGroup == this) GetViewsGlobals().currentFocusGroup = nullptr;
    if (target) target->ResignTarget(nullptr);
}

// Placeholder until focus groups are built: the target, else the default.
Pane* FocusGroup::EnsureTarget() {
    if (!target && defaultTarget) target = defaultTarget;
    return target;
}

// Placeholder until focus groups are built: the key goes to the target's chain.
int32_t FocusGroup::HandleKey(void* keyEvent, bool) {
    return target ? target->PassKeyDown(keyEvent) : 1;
}

// Placeholder until focus groups are built: the target's key release.
void FocusGroup::KeyUp() {
    if (target) target->KeyReleased(nullptr);
}

// Placeholder until text fields are built: nothing to start.
void InitTextFieldModule() {}

// Placeholder until text fields are built: no shared text record to dispose of.
void TermTextFieldModule() {}

// Placeholder until rich-edit fields are built: no library to load.
void LoadRichEditLibrary() {}

// Placeholder until rich-edit fields are built: no library to free.
void FreeRichEditLibrary() {}

// Placeholder until the window procedures are built: the GWL_WNDPROC value.
win32::WNDPROC SetWindowProcedure(win32::HWND window, win32::WNDPROC procedure) {
    return reinterpret_cast<win32::WNDPROC>(
        win32::SetWindowLongA(window, win32::GWL_WNDPROC, reinterpret_cast<win32::LONG_PTR>(procedure)));
}

// Placeholder until palettes are needed: no palette device, so no palette.
win32::HPALETTE CreateStandardPalette() { return nullptr; }

// Placeholder until key bindings are built: the values given.
KeyBinding::KeyBinding(int32_t commandId, uint16_t key, bool ctrl, bool alt, bool shift, uint8_t extra)
    : key(key), modifiers(uint8_t((ctrl ? 1 : 0) | (alt ? 4 : 0) | (shift ? 16 : 0))), commandId(commandId),
      extra(extra) {}

// Placeholder until key bindings are built: from a toolbox key event.
KeyBinding::KeyBinding(const ToolboxEvent& keyEvent) { SetFromKeyEvent(keyEvent); }

// Placeholder until key bindings are built: the key, character and modifiers.
bool KeyBinding::SetFromKeyEvent(const ToolboxEvent& keyEvent) {
    uint16_t macKey = uint16_t((keyEvent.message >> 8) & 0xFF);
    key = MacKeyToFrameworkKey(macKey);
    if (!key) {
        Clear();
        return false;
    }
    uint8_t ch = uint8_t(keyEvent.message & 0xFF);
    character = ch < 32 ? 0 : ch;
    modifiers = uint8_t((modifiers & 0xC0) | ((keyEvent.modifiers & kCommandKey) ? 1 : 0) |
                        ((keyEvent.modifiers & kOptionKey) ? 4 : 0) | ((keyEvent.modifiers & kShiftKey) ? 16 : 0));
    toolboxEvent = keyEvent;
    valid = 1;
    return true;
}

// Placeholder until key bindings are built: no key, bits 6 and 7 kept.
void KeyBinding::Clear() {
    key = 0;
    character = 0;
    modifiers &= 0xC0;
    valid = 0;
}

// Placeholder until commands are built: a copy of the title.
Command::Command(int32_t id, StringObject* titleText, bool hasChildren)
    : id(id), title(new UnicodeString255()), children(hasChildren ? new LinkedList(-1) : nullptr) {
    if (titleText) title->CopyFrom(titleText);
}

// Placeholder until commands are built: the title and the list of children.
Command::~Command() {
    delete title;
    delete children;
}

// Placeholder until commands are built: only a command with children keeps them.
void Command::AddChild(Command* child) {
    if (children) children->AddLastValue(reinterpret_cast<intptr_t>(child));
}

// Placeholder until printing exists: no device mode, so no context.
win32::HDC Printer::GetDC() {
    return nullptr;
}

// Placeholder until printing exists: remembers the port and says whether it changed.
bool Printer::SetMeasuringPort(GraphicsPort* port) {
    bool changed = port && measuringPort_ != port;
    measuringPort_ = port;
    return changed;
}

// Placeholder until the font list exists: searches the enumerated records.
win32::LOGFONTA* FindFontNameRecord(const char* faceName) {
    return FindFontRecord(faceName);
}
