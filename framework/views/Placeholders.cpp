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

namespace {

// Colours every look shares: white, the grey ramp, black and six pure colours.
int32_t SharedColor(int32_t index) {
    static const uint32_t kColors[17] = {0xFFFFFF, 0xE6E6E6, 0xCCCCCC, 0xB3B3B3, 0x999999, 0x808080,
                                         0x686868, 0x4D4D4D, 0x343434, 0x1A1A1A, 0x000000, 0x0000FF,
                                         0x00FF00, 0xFF0000, 0x00FFFF, 0xFF0FFF, 0xFFFF00};
    return index >= 0 && index <= 16 ? int32_t(kColors[index]) : -1;
}

bool SharedFont(int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic) {
    const char* face;
    int16_t points;
    bool heavy = false;
    switch (role) {
    case 0:
    case 2: face = "Arial", points = 10, heavy = true; break;
    case 1:
    case 4:
    case 5: face = "MS Sans Serif", points = 8; break;
    case 6: face = "Times New Roman", points = 10; break;
    default: return false;
    }
    if (name) name->SetFromAnsiText(face);
    if (size) *size = points;
    if (bold) *bold = heavy;
    if (italic) *italic = 0;
    return true;
}

} // namespace

// Placeholder until the looks are built: no colour.
int32_t Appearance::GetColor(int32_t) { return -1; }
// Placeholder until the looks are built: the shared fonts.
bool Appearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size, uint8_t* bold, uint8_t* italic) {
    return SharedFont(role, name, size, bold, italic);
}
// Placeholder until the looks are built: no metric.
int32_t Appearance::GetMetric(int32_t) { return 0; }
// Placeholder until the looks are built: the port draws the framed box.
bool Appearance::DrawElement(GraphicsPort*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, StringObject*,
                             int32_t) {
    return false;
}

// Placeholder until the looks are built: the shared colours, 18 and 21 its own.
int32_t MacAppearance::GetColor(int32_t index) {
    return index == 18 ? 0xDDDDDD : index == 21 ? 0x666666 : SharedColor(index);
}
// Placeholder until the looks are built: 16 for the scroll bar metrics.
int32_t MacAppearance::GetMetric(int32_t index) {
    return index == 1 || index == 2 || index == 3 || index == 5 || index == 6 ? 16 : 0;
}

// Placeholder until the looks are built: the standard table, the system above it.
int32_t WindowsAppearance::GetColor(int32_t index) {
    if (index >= 0 && index <= 16) return SharedColor(index);
    if (index == 18) return int32_t(win32::GetSysColor(15));
    if (index == 21) return int32_t(win32::GetSysColor(16));
    return -1;
}
// Placeholder until the system fonts are read: "MS Sans Serif" 8 points.
bool WindowsAppearance::GetFont(void*, int32_t role, StringObject* name, int16_t* size, uint8_t* bold,
                                uint8_t* italic) {
    if (role == 6) return SharedFont(role, name, size, bold, italic);
    if (role < 0 || role > 5) return false;
    return SharedFont(1, name, size, bold, italic);
}
// Placeholder until the looks are built: one pixel, scroll bars 16.
int32_t WindowsAppearance::GetMetric(int32_t index) {
    if (index == 0) return 1;
    return index >= 1 && index <= 3 ? 16 : index == 5 || index == 6 ? 16 : 0;
}

// Placeholder until the looks are built: the shared colours, 18 and 21 its own.
int32_t PaletteAppearance::GetColor(int32_t index) {
    return index == 18 ? 0xDDDDDD : index == 21 ? 0x888888 : SharedColor(index);
}
// Placeholder until the looks are built: the third look's scroll bar metrics.
int32_t PaletteAppearance::GetMetric(int32_t index) {
    return index >= 1 && index <= 3 ? 16 : index == 5 ? 24 : index == 6 ? 22 : 0;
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

// Placeholder until key bindings are built: the key's text only.
void KeyBinding::GetText(StringObject* text) { GetKeyText(text); }

// Placeholder until key bindings are built: the character, else nothing.
void KeyBinding::GetKeyText(StringObject* text) {
    text->SetEmpty(false);
    if (character) text->AppendCharOfKind(uint8_t(character), kAnsiKind);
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
    delete stringValue;
}

// Placeholder until commands are built: copies the title.
void Command::GetTitle(StringObject* out) { out->CopyFrom(title); }

// Placeholder until commands are built: keeps a copy of the string.
void Command::SetStringValue(Pane*, StringObject* newValue, bool) {
    if (!stringValue) stringValue = new UnicodeString255();
    stringValue->CopyFrom(newValue);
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
