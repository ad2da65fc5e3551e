// DockingView: a dock host the engine embeds in one of its windows, in an
// area object of a form (a form dialog its owner) or as the whole content of
// an editor window. The engine drives it by area events; the view turns
// them into the framework's routing: its own focus group, its commands
// ('XCOM') and key bindings ('XKEY'), its toolbars ('XDOK') and the engine's
// edit menu. Its layout can be saved into the engine's resource file and
// its customised toolbars loaded from there.
//
// The view stands at location (0, 0) of its window view with its window
// origin at the area's place, so that window points less the origin are
// view points.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/docking/DockHostView.h"

#include <memory>
#include <vector>

class CommandTable;
class DropTarget;
class FocusGroup;
class FormDialog;
class LinkedList;
class RegionShape;

// Key events (3 down, 5 repeat) carry the toolbox event's message in their
// result (character in the low byte, key code in the next; the form sets its
// top bit, so a key to be handled arrives non-zero) and its time in their
// value; the mouse fields hold the pointer. The modifiers of keys and
// clicks are read from the keyboard as the event is handled.
//
// What the engine gives when it makes an area: the creation event, the
// area's rectangle, the variable bound to it, and where the view stores
// itself (pointer-sized).
struct AreaCreationRecord {
    AreaEventRecord* event = nullptr;
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t variableName[41] = {0};
    // The engine object bound to the area (above 0: bound), its form page
    // and its focus style.
    int16_t boundObject = 0;
    int16_t page = 0;
    uint8_t focusStyle = 0;
    void** viewPlace = nullptr;
};

// Events 6 (update) and 25 (frame) point in their first value to the area's
// rectangle (a Rect), when they carry one.
//
// The drag an area's drop events (80 query, 82 drop, 83 drag over) point
// to in their first value: the drag description block, the actions, the
// highlight rectangle and the phase.
struct AreaDragRecord {
    const void* description = nullptr;
    int32_t actions = 0;
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    int16_t phase = 0;
};

// Results and replies of the area protocol.
enum : int32_t {
    kAreaResultFocusable = 101,
    kAreaResultKeepFocus = 103,
    kAreaResultFocusForward = 110,
    kAreaResultFocusBackward = 111,
    kAreaResultNotHandled = 112,
    kAreaResultKeepOpen = 122,
    kAreaResultClosing = 130,
    kAreaResultHandled = 301,
    kAreaReplyRefused = 20047,
    kAreaReplyAccepted = 20299,
    // The engine version from which areas take drops.
    kFirstDropVersion = 1649,
};

class DockingView : public DockHostView {
public:
    // Standalone without an owner dialog; then AttachToArea(record).
    DockingView(FormDialog* ownerDialog, StringObject* title, AreaCreationRecord* record);
    ~DockingView() override;

    virtual void AreaOpened(int32_t, int32_t) {}
    virtual void ReservedAreaHook() {}
    virtual void AreaClosing() {}
    virtual bool CanCloseArea(bool) { return true; }
    virtual void AreaLosingFocus() {}
    virtual void PrepareDrop(AreaEventRecord*) {}
    virtual bool HandleOtherMessage(Pane*, int32_t, intptr_t) { return true; }
    // One event of the engine; the answer is the record's result.
    virtual int32_t HandleAreaEvent(AreaEventRecord* record);

    int32_t MoveTo(int32_t h, int32_t v, bool redraw) override;
    bool ContainsPoint(int32_t h, int32_t v) override;
    int32_t GetClassCode() override;
    void DrawContent(GraphicsPort* port) override;
    void InvalidatePane(Pane* pane) override;
    bool IsActive() override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    bool CanResignTarget() override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    Pane* FindTarget(int32_t h, int32_t v, bool forFocus) override;
    WindowView* GetWindowView() override { return windowView; }
    FocusGroup* GetFocusGroup() override { return focusGroup; }
    void SetFocusMember(bool flag) override { focusMember = flag ? 1 : 0; }
    bool DispatchMouseEvent(EventRecord* event) override;
    KeyBinding* FindKeyBinding(int32_t commandId) override;
    Command* FindCommand(int32_t id) override;
    void GetVisibleRegion(RegionShape* region) override;
    GraphicsPort* PreparePort() override;
    void ReleasePort() override;

    void AttachToArea(AreaCreationRecord* record);
    void LoadCommands(ResourceFile* file, int16_t id);
    void LoadKeyBindings(ResourceFile* file, int16_t id);
    Command* AddCommand(int32_t id, StringObject* commandTitle);
    void RemoveCommand(int32_t id);
    // The bars of 'XDOK' id: the button menu bar, the bottom bar, then the
    // toolbars; id becomes the view's id.
    void LoadDocks(GraphicsPort* port, ResourceFile* file, int16_t id, ResourceFile* frameworkFile);
    void UpdateEditMenu(bool force);
    // Writes the layout into the stored toolbars and those into the
    // engine's resource file as the 'DOCK' named name.
    int32_t SaveLayout(StringObject* name);
    // Loads the toolbars of the 'DOCK' named name of the engine's resource
    // file, first rebuilding it from the framework's resources when it is
    // missing, damaged or of another version.
    bool LoadCustomToolbars(StringObject* name, ResourceFile* frameworkFile, GraphicsPort* port);

    UnicodeString255 viewTitle;
    UnicodeString255 variableName;
    CommandTable* commandTable;
    FormDialog* ownerDialog;
    WindowView* windowView = nullptr;
    FocusGroup* focusGroup = nullptr;
    LinkedList* keyBindings;
    Pane* paneUnderMouse = nullptr;
    int16_t lastMouseV = 0, lastMouseH = 0;
    Handle storedToolbars = 0;
    uint32_t refreshTime = 0;
    RegionShape* areaClip;
    int32_t process = 0;
    int16_t pageNumber = -1;
    int16_t boundObject = 0;
    RegionShape* invalidRegion;
    KeyBinding keyEvent{0, 0, false, false, false, false};
    uint8_t drawingBegun = 0;
    uint8_t focusStyle = 0;
    uint8_t focusChangeForced = 0;
    uint8_t mouseDown = 0;
    uint8_t keyHandled = 0;
    uint8_t standalone = 0;
    uint8_t tabFlag = 0;
    uint8_t drawsBackgroundElement = 1;
    // Saving leaves the engine's file alone while set.
    uint8_t noSave = 0;
    // The edit flags last given to the command table.
    int32_t editFlags = -1;

    // Registrations the view keeps for whoever makes them (the framework
    // makes none): an id and a name each; one joining with the id of an
    // earlier one takes its place.
    struct Registration {
        int32_t id = 0;
        UnicodeString255 name;
    };
    void AddRegistration(int32_t registrationId, StringObject* name);
    Registration* FindRegistration(int32_t registrationId);
    std::vector<std::unique_ptr<Registration>> registrations;

private:
    void ScheduleRefresh();
    // Event 6: the invalid region drawn.
    void DrawUpdate();
    bool IsBound() const { return boundObject > 0; }
    // Moves and sizes the view to the area rectangle (one pixel taller when
    // the view is neither bound, owned, standalone nor has a bottom bar);
    // true when that changed the frame.
    bool TakeFrame(const Rect& area);
    // The key of a key event record into keyEvent.
    bool ReadKey(const AreaEventRecord& record);
    void HandleKeyEvent(AreaEventRecord* record);
    void HandleDropEvent(AreaEventRecord* record);
    void HandleEditCommand(int32_t command);
    void Press(AreaEventRecord* record, bool release, bool auxiliary);

    uint8_t ownsWindowView_ = 0;
};

// Hands a form's area event (the engine's record, answered in place) to the
// docking view hosted on the area and answers its result; 0 for any other
// pane.
int32_t HandleHostedAreaEvent(Pane* pane, AreaEventRecord* event);
