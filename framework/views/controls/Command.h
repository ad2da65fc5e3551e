// Command: a user action of a window with state, and the observers that
// show it.
//
// A command has an id, a title, an enabled flag, an optional value (a
// DataObject, created by the first setter) and optional attached data (the
// item list of a pop-up). Controls, menus and menu bars register with it and
// are told when its enabled state, value or title changes; performing a
// command is not the command's business (a control sends its id up the view
// tree).
//
// Radio groups: a leader's value is the id of the selected member (-97 for
// mixed), each member's value 1 when selected, else 0 (2 for mixed).
//
// The observer and member lists never own their items. Observers unregister
// before they die; a command that dies first clears the command reference
// of its controls and menus, and leaves its radio group, so nothing keeps
// a dangling command.
#pragma once

#include "framework/foundation/RootObject.h"

#include <vector>

class CommandControl;
class DataObject;
class LinkedList;
class Menu;
class MenuBar;
class Pane;
class StringObject;

// A leader's value, and each member's, for a group in the mixed state.
constexpr int32_t kGroupMixedValue = -97;
constexpr int32_t kMemberMixedValue = 2;

class Command : public RootObject {
public:
    // Copies the title; enabled; no value, no data, no observers.
    Command(int32_t id, StringObject* title, bool isGroupLeader);
    explicit Command(int32_t id);
    ~Command() override;

    int32_t GetId() const { return id; }
    void SetId(int32_t newId) { id = newId; }
    void GetTitle(StringObject* out) const;
    bool IsEnabled() const { return enabled != 0; }
    DataObject* GetValue() const { return value; }
    // The value when it is a string (the font menus show it), else null.
    StringObject* GetStringValue() const;
    // The value as a long; 0 without a value.
    int32_t GetValueLong() const;
    DataObject* GetData() const { return data; }
    bool IsGroupLeader() const { return isGroupLeader != 0; }
    Command* GetGroupLeader() const { return groupLeader; }
    void SetGroupLeader(Command* leader) { groupLeader = leader; }
    // Nothing unless this command leads a group.
    void AddGroupMember(Command* member);
    // The bound controls, in the order they were bound.
    const std::vector<CommandControl*>& GetControls() const { return boundControls; }
    LinkedList* GetMenus() const { return menus; }
    LinkedList* GetMenuBars() const { return menuBars; }
    LinkedList* GetGroupMembers() const { return groupMembers; }

    void AddControl(CommandControl* control);
    void RemoveControl(CommandControl* control);
    void AddMenu(Menu* menu);
    void RemoveMenu(Menu* menu);
    void AddMenuBar(MenuBar* bar);
    void RemoveMenuBar(MenuBar* bar);

    // Menus, then menu bars, see a new title; controls do not show it.
    void SetTitle(StringObject* newTitle);
    // The bound controls take the state without drawing; then every
    // observer is told, with redraw.
    void SetEnabled(bool flag, bool redraw);

    // The value setters tell every observer but the sender (the control or
    // pane that made the change, or none). SetValue keeps the object itself with
    // adopt, else a copy; see Command.cpp for the radio-group rules.
    void SetValue(Pane* sender, DataObject* newValue, bool adopt, bool redraw);
    void SetLongValue(Pane* sender, int32_t newValue, bool redraw);
    void SetStringValue(Pane* sender, StringObject* text, bool redraw);
    // The value becomes a copy of item index of the attached data list.
    void SetValueFromDataItem(Pane* sender, int32_t index, bool redraw);
    void SetValueUndefined(Pane* sender, bool redraw);
    // True without a value, else the value's state.
    bool IsValueUndefined() const;
    // Copies the value into the target; clears the target without a value.
    void ApplyValueTo(DataObject* target) const;
    // Takes the data (owned unless notOwned), dropping the previous data.
    void SetData(DataObject* newData, bool notOwned);
    // The 1-based index in the attached data list of the object (or of the
    // value when none is given); 0 when nothing matches.
    int32_t FindValueInData(DataObject* object) const;
    // Controls (but the sender), then menus, then menu bars.
    void NotifyObservers(Pane* sender, bool redraw);
    // The menus and menu bars that show the command.
    void NotifyMenus();

    int32_t id;
    StringObject* title;
    uint8_t enabled = 1;
    uint8_t isGroupLeader = 0;
    uint8_t dataNotOwned = 0;
    DataObject* value = nullptr;
    DataObject* data = nullptr;
    // An array rather than a list: SetEnabled walks thousands of controls,
    // and their addresses side by side can be asked for ahead of the walk.
    std::vector<CommandControl*> boundControls;
    LinkedList* menus;
    LinkedList* menuBars;
    Command* groupLeader = nullptr;
    LinkedList* groupMembers;

private:
    // Makes the value a long (replacing a value of another kind) holding v;
    // tells nobody.
    void StoreLong(int32_t v);
};
