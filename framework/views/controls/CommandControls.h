// CommandControl: the base of the framework's standard controls (buttons,
// check boxes, edit fields, pop-ups, status texts, choosers). A control is a
// View bound to one Command and keeps no state of its own: it draws from the
// command's value and enabled state, changes the command's value when the
// user acts on it, and performs the command by sending its id up the
// superview chain. The command tells every bound control when its value or
// enabled state changes (ValueChanged, SetEnabledState), so controls, menus
// and menu bars showing one command stay in step.
//
// Controls are built from stored descriptions, one resource per control,
// whose type names the kind. Every description starts with the same header
// of five 32-bit fields (command id, x, y, width, height; most significant
// byte first in the file, native once loaded); most kinds keep a 32-byte
// title (length byte and up to 31 characters, or a ":id,item" reference to
// a string list) after it. ControlDescription and the build steps below read
// that shared part for every kind; each kind reads the rest of its layout
// from the copy of the bytes the description keeps.
//
// A control also runs the help-tip hover state machine: resting the pointer
// on it asks the engine (through the TipManager) to show the command's title
// and key binding.
#pragma once

#include "framework/views/View.h"
#include "platform/toolbox/Resources.h"

#include <cstdint>
#include <vector>

class ColorIcon;
class DataObject;
class GraphicsPort;
class ResourceFile;

// Standard element states a control draws in (the looks' numbering).
enum : int32_t {
    kControlStateDisabled = -96,
};

// The help-tip states of a control.
enum : uint8_t {
    kTipIdle = 0,
    kTipArmed = 1,
    kTipShown = 2,
    kTipSpent = 3,
    kTipsDisabled = 255,
};

// The shared part of a stored control description, read within the
// resource's size.
struct ControlDescription {
    bool present = false;
    int32_t commandId = 0;
    int32_t x = 0, y = 0;
    // 0: computed by the kind.
    int32_t width = 0, height = 0;
    // The title field as stored (length byte first); empty without one.
    uint8_t title[32] = {0};
    // The whole description as loaded (native byte order), for the kind's
    // own fields.
    std::vector<uint8_t> bytes;
};

// Where a description type keeps its title: 20 for 'XCHK', 'XBUT', 'XMBU',
// 'XEDT' and 'XDRP', 22 for 'XICO' and 'XKLI', -1 for the types without one.
int32_t TitleOffsetOfDescription(ResType type);
// Reads a loaded description (native byte order) of size bytes into out.
// False, with out at its defaults, when it is shorter than the header; a
// title that does not fit in the data is left empty.
bool ParseControlDescription(const uint8_t* data, int32_t size, ResType type, ControlDescription* out);
// Reads description (type, id) of the file into out. False, with out at its
// defaults, when the resource is missing or shorter than the header; a title
// that does not fit in the resource is left empty.
bool ReadControlDescription(ResourceFile* file, ResType type, int16_t id, ControlDescription* out);
// A 16-bit field of a loaded description (native order); 0 when the
// description is too short to hold it.
int16_t DescriptionField16(const ControlDescription& description, size_t offset);
// 'cicn' id of the file as an icon of the port, or none (no id, no file or
// no data).
ColorIcon* LoadControlIcon(GraphicsPort* port, ResourceFile* file, int16_t id);

class CommandControl : public View {
public:
    // Binds commandId (0: unbound) through the superviews' FindCommand.
    CommandControl(View* superview, int32_t commandId);
    // Unregisters from the command; the command itself is never deleted.
    ~CommandControl() override;

    // --- The control's own virtual operations ---
    // Gives the bound command a value when it has none (a long 0).
    virtual void EnsureValue();
    // The command's value copied into target; target cleared when unbound.
    virtual void GetValueInto(DataObject* target);
    // The command's value changed: redrawn when shown.
    // These two, and IsVisible below, are final: a command enabling
    // thousands of controls then calls them directly and never reads a
    // control's class pointer, so a hidden control costs only the lines
    // that hold its flags. A kind that needs to hear of these differently
    // may drop the final; the walk then pays the virtual call again.
    // Both are written here, so that the walk takes a hidden control's
    // flags without a call.
    virtual void ValueChanged(bool redraw) final {
        valueDirty = 1;
        RefreshWhenShown(redraw);
    }
    // The command was enabled or disabled: stored, redrawn when shown.
    virtual void SetEnabledState(bool flag, bool redraw) final {
        if (bool(commandEnabled) == flag) return;
        commandEnabled = flag;
        RefreshWhenShown(redraw);
    }

    // --- Binding ---
    void BindCommand(int32_t commandId);
    Command* GetCommand() const { return command; }
    int32_t GetCommandId() const;
    // The state a kind draws: disabled when unbound or not enabled, else
    // the command's value as a long.
    int32_t GetDrawState();

    // 0 normal, 1 neutral, n > 1 not drawn (the draw answers n - 1).
    void SetPlaceholderMode(uint8_t mode) { placeholderMode = mode; }
    void EnableTips(bool flag) { tipState = flag ? kTipIdle : kTipsDisabled; }
    bool TipsEnabled() const { return tipState != kTipsDisabled; }

    // A copy of source under superview, sharing source's command itself.
    virtual void CopyFrom(View* newSuperview, CommandControl* source, GraphicsPort* port);

    // --- Pane overrides ---
    void SetVisible(bool flag) override;
    bool IsVisible() final { return visible && !hiddenByAncestor; }
    // A click performs the command and ends the hover's tip.
    bool HandleMouseDown(EventRecord* event) override;
    bool CanBecomeTarget() override;
    bool IsCommandControl() override { return true; }
    void MouseEntered(EventRecord* event) override;
    void MouseMovedWithin(EventRecord* event) override;
    void MouseExited(EventRecord* event) override;
    void Idle(bool busy) override;
    // The neutral look, or nothing, by placeholderMode; else the kind's
    // DrawControl.
    void DrawContent(GraphicsPort* port) override;

    // First, beside the pane's visibility flags that end the pane's fields:
    // a command telling thousands of controls reads and writes these and
    // those, one cache line a control.
    uint8_t valueDirty = 0;
    // The command's enabled state as last told (Pane::enabled is the pane's
    // own click and focus flag).
    uint8_t commandEnabled = 1;
    uint8_t tipState = kTipIdle;
    uint8_t placeholderMode = 0;
    uint32_t tipStart = 0;
    Command* command = nullptr;

protected:
    // Builds from description (type, id) of file: binds commandId (0: the
    // description's), places and sizes the control (a missing description:
    // (0, 0) and the default size) and takes the title. A width or height
    // of 0 in the description becomes the default. Answers the description
    // for the kind's own fields.
    ControlDescription BuildFromDescription(ResourceFile* file, ResType type, int16_t id, int32_t commandId,
                                            int32_t defaultWidth, int32_t defaultHeight);
    // The kind's drawing in a state (placeholderMode 0), and its neutral look.
    virtual void DrawControl(GraphicsPort* port, int32_t state);
    virtual void DrawNeutral(GraphicsPort* port);
    // The redraw a changed command asks for, when the control is shown.
    void RefreshWhenShown(bool redraw) {
        if (IsVisible()) Refresh(redraw);
    }
};
