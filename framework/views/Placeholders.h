// Services of the views and controls that are not built yet, declared under
// the names their callers use. Their temporary bodies are in Placeholders.cpp.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/graphics/Shapes.h"
#include "platform/toolbox/Events.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Fonts.h"

class FieldReference;
class LinkedList;
class Pane;
class GraphicsPort;
class RegionShape;
class StringObject;

// The form dialog that edits a field or formula reference and its display
// format.
class ObjectEditorDialog : public RootObject {
public:
    ObjectEditorDialog(RootObject* parent, FieldReference* reference);
    // Runs the dialog modally; answers true when the run ended by a cancel.
    bool RunModal(int32_t value);

private:
    FieldReference* reference_;
};

// Start-up and end of the text field module, and the rich-edit library.
void InitTextFieldModule();
void TermTextFieldModule();
void LoadRichEditLibrary();
void FreeRichEditLibrary();
// Replaces a native window's procedure; answers the previous one.
win32::WNDPROC SetWindowProcedure(win32::HWND window, win32::WNDPROC procedure);
// A palette for owner-drawn menu items on palette devices.
win32::HPALETTE CreateStandardPalette();

// One mouse event as the views pass it down: a point in the receiver's
// coordinates, the time, the screen position and the buttons and keys.
// Placeholder until event records are built: the fields and constructors
// the views use.
class EventRecord : public PointShape {
public:
    // The live state of the mouse and keys.
    EventRecord();
    EventRecord(const EventRecord& other);
    explicit EventRecord(const ToolboxEvent& event);
    void SetFromToolboxEvent(const ToolboxEvent& event);

    ToolboxEvent toolboxEvent{};
    uint8_t hasToolboxEvent = 0;
    uint32_t when = 0;
    int32_t whereX = 0, whereY = 0;
    int16_t clickCount = 0;
    uint8_t buttonUp = 0, secondary = 0, command = 0, option = 0, shift = 0;
    int16_t extra = 0;
};

// Which pane of a window takes the keyboard. Placeholder until focus groups
// are built: the messages, making current and key handling of a target.
class FocusGroup : public RootObject {
public:
    explicit FocusGroup(Pane* owner);
    ~FocusGroup() override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument);
    // The group becomes current; without a target its default one takes it.
    void Activate();
    // No group is current; the target is told it lost the keyboard.
    void Deactivate();
    Pane* EnsureTarget();
    // 0 used, 1 not used, 2 or 3 leave the group forwards or backwards.
    int32_t HandleKey(void* keyEvent, bool moveOnTab);
    void KeyUp();
    static FocusGroup* GetCurrentGroup();

    Pane* owner;
    int32_t useCount = 1;
    int32_t notifyDepth = 0;
    Pane* target = nullptr;
    Pane* defaultTarget = nullptr;
    LinkedList* members;
    LinkedList* listeners;

private:
    void Notify(Pane* oldTarget, Pane* newTarget);
};

// A key with modifiers, bound to a command (or read from a key event).
// Placeholder until key bindings are built: the fields and the two
// constructors the readers and the key taking use.
class KeyBinding : public RootObject {
public:
    KeyBinding(int32_t commandId, uint16_t key, bool ctrl, bool alt, bool shift, uint8_t extra);
    explicit KeyBinding(const ToolboxEvent& keyEvent);
    // False (and the binding cleared) when the key has no framework code.
    bool SetFromKeyEvent(const ToolboxEvent& keyEvent);
    void Clear();

    uint16_t key = 0;
    uint16_t character = 0;
    // Bit 0 Ctrl, 1 Ctrl must match, 2 Alt, 3 Alt must match, 4 Shift,
    // 5 Shift must match.
    uint8_t modifiers = 0;
    int32_t commandId = 0;
    uint8_t extra = 0;
    ToolboxEvent toolboxEvent{};
    uint8_t valid = 0;
};

// A command of a window: an id, a title, an enabled flag, a value, and
// its place among sub-commands. Placeholder until commands are built: the
// state the panes and the command readers use.
class Command : public RootObject {
public:
    // Enabled; children are kept only with hasChildren.
    Command(int32_t id, StringObject* title, bool hasChildren);
    ~Command() override;
    int32_t GetId() const { return id; }
    bool IsEnabled() const { return enabled; }
    void SetEnabled(bool flag, bool) { enabled = flag; }
    int32_t GetValueLong() const { return value; }
    void SetLongValue(Pane*, int32_t newValue, bool) { value = newValue; }
    void SetParent(Command* newParent) { parent = newParent; }
    void AddChild(Command* child);

    int32_t id;
    StringObject* title;
    bool enabled = true;
    int32_t value = 0;
    Command* parent = nullptr;
    // The sub-commands (not owned), for a command made with hasChildren.
    LinkedList* children = nullptr;
};

// The help-tip state. Placeholder until tips are built: the flag that key,
// menu and event handling set.
class TipManager : public RootObject {
public:
    void SetTipFlag(int32_t flag) { tipFlag = flag; }
    int32_t tipFlag = 0;
};

// A printer that a port measures its text on (the reference printer).
// Placeholder until printing is built: it has no device mode, so no
// context, and ports measure on their own contexts.
class Printer : public RootObject {
public:
    // Placeholder: null (no device mode).
    win32::HDC GetDC();
    // Notes the port whose font the printer context holds; true when that
    // was another port (so the caller selects its font again).
    bool SetMeasuringPort(GraphicsPort* port);

private:
    GraphicsPort* measuringPort_ = nullptr;
};

// The logical font of the font list's record of a face; null when the list
// has none. Placeholder until the font list is built: it searches the
// enumerated records.
win32::LOGFONTA* FindFontNameRecord(const char* faceName);
