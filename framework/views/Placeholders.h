// Services of the views and controls that are not built yet, declared under
// the names their callers use. Their temporary bodies are in Placeholders.cpp.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Events.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Fonts.h"

class FieldReference;
class LinkedList;
class Pane;
class GraphicsPort;
class RegionShape;
class StringObject;

// A look: the colours, fonts, metrics and standard elements of one
// appearance of the user interface. Placeholders until the looks are built:
// colours and fonts as listed, no element drawn.
class Appearance : public RootObject {
public:
    // The colour (red in the low byte) of an index; -1 for one not known.
    virtual int32_t GetColor(int32_t index);
    // The font of a role: name, size in points, bold and italic.
    virtual bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size, uint8_t* bold,
                         uint8_t* italic);
    virtual int32_t GetMetric(int32_t index);
    // Whether the look drew the element (never, until the looks are built).
    virtual bool DrawElement(GraphicsPort* port, int32_t type, int32_t state, int32_t x, int32_t y, int32_t width,
                             int32_t height, StringObject* label, int32_t flag);
};

class MacAppearance : public Appearance {
public:
    int32_t GetColor(int32_t index) override;
    int32_t GetMetric(int32_t index) override;
};

// Colours 0 to 16 from the standard table, higher ones from the system.
class WindowsAppearance : public Appearance {
public:
    int32_t GetColor(int32_t index) override;
    bool GetFont(void* deviceContext, int32_t role, StringObject* name, int16_t* size, uint8_t* bold,
                 uint8_t* italic) override;
    int32_t GetMetric(int32_t index) override;
};

class PaletteAppearance : public Appearance {
public:
    int32_t GetColor(int32_t index) override;
    int32_t GetMetric(int32_t index) override;
};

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

class Command;

// A control bound to a command. Placeholder until command controls are
// built: the command reference and the two changes a command reports.
class CommandControl : public Pane {
public:
    explicit CommandControl(View* superview = nullptr) : Pane(superview) {}
    virtual void ValueChanged(bool redraw);
    virtual void SetEnabledState(bool enabled, bool redraw);

    Command* command = nullptr;
    uint8_t valueDirty = 0;
    uint8_t enabled = 1;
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
