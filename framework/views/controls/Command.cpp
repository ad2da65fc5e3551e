#include "framework/views/controls/Command.h"

#include <algorithm>

#include "framework/foundation/DynamicArray.h"
#include "framework/foundation/LinkedList.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Menu.h"
#include "framework/graphics/MenuBar.h"
#include "framework/views/controls/CommandControls.h"

namespace {

template <typename T>
T* ItemOf(LinkedList::Cell* cell) {
    return reinterpret_cast<T*>(cell->item);
}

void AddTo(LinkedList* list, const void* item) { list->AddLastValue(reinterpret_cast<intptr_t>(item)); }

void RemoveFrom(LinkedList* list, const void* item) {
    auto value = reinterpret_cast<intptr_t>(item);
    list->Remove(&value, true);
}

// The attached data as an array, or none (only arrays are lists of items).
DynamicArray* DataList(DataObject* data) {
    return data && data->IsArray() ? static_cast<DynamicArray*>(data) : nullptr;
}

} // namespace

Command::Command(int32_t id, StringObject* titleText, bool isGroupLeader)
    : id(id), title(new UnicodeString255()), isGroupLeader(isGroupLeader ? 1 : 0), menus(new LinkedList(-1)), menuBars(new LinkedList(-1)), groupMembers(new LinkedList(-1)) {
    if (titleText) title->CopyFrom(titleText);
}

Command::Command(int32_t id) : Command(id, nullptr, false) {}

Command::~Command() {
    for (CommandControl* control : boundControls) control->command = nullptr;
    for (LinkedList::Cell* cell = menus->FirstCell(); cell; cell = cell->next)
        ItemOf<Menu>(cell)->ForgetCommand(this);
    // A group outlives none of its commands' addresses: the leader forgets
    // this member, the members forget this leader.
    if (groupLeader) RemoveFrom(groupLeader->groupMembers, this);
    for (LinkedList::Cell* cell = groupMembers->FirstCell(); cell; cell = cell->next)
        if (ItemOf<Command>(cell)->groupLeader == this) ItemOf<Command>(cell)->groupLeader = nullptr;
    delete value;
    if (!dataNotOwned) delete data;
    delete menus;
    delete menuBars;
    delete groupMembers;
    delete title;
}

void Command::GetTitle(StringObject* out) const { out->CopyFrom(title); }

StringObject* Command::GetStringValue() const {
    return value && value->GetTypeCode() == kStringType ? static_cast<StringObject*>(value) : nullptr;
}

int32_t Command::GetValueLong() const { return value ? value->GetLong(-1) : 0; }

void Command::AddGroupMember(Command* member) {
    if (isGroupLeader && member) AddTo(groupMembers, member);
}

void Command::AddControl(CommandControl* control) { boundControls.push_back(control); }

void Command::RemoveControl(CommandControl* control) {
    // The first binding of it goes, as from a list.
    auto at = std::find(boundControls.begin(), boundControls.end(), control);
    if (at != boundControls.end()) boundControls.erase(at);
}
void Command::AddMenu(Menu* menu) { AddTo(menus, menu); }
void Command::RemoveMenu(Menu* menu) { RemoveFrom(menus, menu); }
void Command::AddMenuBar(MenuBar* bar) { AddTo(menuBars, bar); }
void Command::RemoveMenuBar(MenuBar* bar) { RemoveFrom(menuBars, bar); }

void Command::SetTitle(StringObject* newTitle) {
    if (!newTitle || title->Compare(newTitle, 0, -1) == 0) return;
    title->CopyFrom(newTitle);
    for (LinkedList::Cell* cell = menus->FirstCell(); cell; cell = cell->next)
        ItemOf<Menu>(cell)->CommandChanged(this);
    for (LinkedList::Cell* cell = menuBars->FirstCell(); cell; cell = cell->next)
        ItemOf<MenuBar>(cell)->UpdateFromCommand(this);
}

void Command::SetEnabled(bool flag, bool redraw) {
    if (enabled == (flag ? 1 : 0)) return;
    enabled = flag ? 1 : 0;
    // One walk over the controls: each takes the state and then hears of the
    // change, as a walk for each would tell it (no control reads another's
    // state), without visiting thousands of controls twice. The controls lie
    // apart in memory: the lines holding the flags the walk reads of a
    // control a few places on (its visibility, and its own enabled and
    // value flags) are asked for before it is reached, so that they do not
    // wait one by one. The calls below are direct (the operations are
    // final), so a hidden control's class pointer is never read.
    // A control bound while the controls hear of it is told too: only a
    // shown control's redraw can bind or unbind one, so the list is looked
    // at again after those alone (a hidden control's flag stores would
    // otherwise make the compiler read it again for each).
    constexpr size_t kAhead = 8;
    CommandControl* const* controls = boundControls.data();
    size_t count = boundControls.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const CommandControl* ahead = controls[i + kAhead];
            __builtin_prefetch(&ahead->visible);
            __builtin_prefetch(&ahead->commandEnabled);
        }
        CommandControl* control = controls[i];
        const bool shown = control->IsVisible();
        control->SetEnabledState(flag, false);
        control->ValueChanged(redraw);
        if (shown) {
            controls = boundControls.data();
            count = boundControls.size();
        }
    }
    NotifyMenus();
}

void Command::NotifyObservers(Pane* sender, bool redraw) {
    for (size_t i = 0; i < boundControls.size(); ++i)
        if (static_cast<Pane*>(boundControls[i]) != sender) boundControls[i]->ValueChanged(redraw);
    NotifyMenus();
}

void Command::NotifyMenus() {
    for (LinkedList::Cell* cell = menus->FirstCell(); cell; cell = cell->next)
        ItemOf<Menu>(cell)->CommandChanged(this);
    for (LinkedList::Cell* cell = menuBars->FirstCell(); cell; cell = cell->next)
        ItemOf<MenuBar>(cell)->UpdateFromCommand(this);
}

void Command::StoreLong(int32_t v) {
    if (value && value->GetTypeCode() != kLongType) {
        delete value;
        value = nullptr;
    }
    if (value)
        value->SetLong(v, -1);
    else
        value = new FourByteValue(v);
}

// Observers first see the command as it was (a control that tracks the
// change redraws from the old state); then the group follows the new value;
// then the value is taken and, with redraw, everyone (the sender too) is
// told again.
void Command::SetValue(Pane* sender, DataObject* newValue, bool adopt, bool redraw) {
    NotifyObservers(sender, false);
    int32_t v = newValue ? newValue->GetLong(-1) : 0;
    if (isGroupLeader) {
        for (LinkedList::Cell* cell = groupMembers->FirstCell(); cell; cell = cell->next) {
            Command* member = ItemOf<Command>(cell);
            member->StoreLong(v == kGroupMixedValue ? kMemberMixedValue : v == member->id ? 1 : 0);
        }
    } else if (groupLeader && v != 0) {
        newValue->SetLong(1, -1);
        for (LinkedList::Cell* cell = groupLeader->groupMembers->FirstCell(); cell; cell = cell->next) {
            Command* member = ItemOf<Command>(cell);
            if (member == this) continue;
            member->StoreLong(0);
            member->NotifyObservers(nullptr, false);
        }
        groupLeader->StoreLong(id);
    }
    if (newValue == value) return;
    delete value;
    value = newValue ? (adopt ? newValue : newValue->Clone()) : nullptr;
    if (redraw) NotifyObservers(nullptr, redraw);
}

void Command::SetLongValue(Pane* sender, int32_t newValue, bool redraw) {
    if (isGroupLeader || groupLeader) {
        if (GetValueLong() == newValue) return;
        FourByteValue temporary(newValue);
        SetValue(sender, &temporary, false, redraw);
        return;
    }
    if (value && value->GetTypeCode() == kLongType && value->GetState(-1) == 0 && value->GetLong(-1) == newValue)
        return;
    StoreLong(newValue);
    NotifyObservers(sender, redraw);
}

void Command::SetStringValue(Pane* sender, StringObject* text, bool redraw) {
    if (!text) return;
    if (value && (value->GetTypeCode() != kStringType ||
                  static_cast<StringObject*>(value)->GetCapacity() < text->GetLength())) {
        delete value;
        value = nullptr;
    }
    if (value) {
        auto* current = static_cast<StringObject*>(value);
        if (current->GetState(-1) == 0 && current->CompareString(text, 1) == 0) return;
        current->CopyFrom(text);
    } else {
        value = text->Clone();
    }
    NotifyObservers(sender, redraw);
}

void Command::SetValueFromDataItem(Pane* sender, int32_t index, bool redraw) {
    DynamicArray* list = DataList(data);
    if (!list) return;
    int32_t kind = list->GetElementType();
    if (value && value->GetTypeCode() != kind) {
        delete value;
        value = nullptr;
    }
    if (!value) value = CreateValueOfType(kind);
    if (!value) return;
    list->AssignTo(value, index);
    NotifyObservers(sender, redraw);
}

void Command::SetValueUndefined(Pane* sender, bool redraw) {
    if (!value || value->GetState(-1) != 0) return;
    value->SetState(1, -1);
    NotifyObservers(sender, redraw);
}

bool Command::IsValueUndefined() const { return !value || value->GetState(-1) != 0; }

void Command::ApplyValueTo(DataObject* target) const {
    if (!target) return;
    if (value)
        value->AssignTo(target, -1);
    else
        target->Clear();
}

void Command::SetData(DataObject* newData, bool notOwned) {
    if (newData == data) return;
    if (!dataNotOwned) delete data;
    data = newData;
    dataNotOwned = notOwned ? 1 : 0;
}

int32_t Command::FindValueInData(DataObject* object) const {
    DynamicArray* list = DataList(data);
    DataObject* sought = object ? object : value;
    if (!list || !sought) return 0;
    int32_t found = list->Find(sought, 1, true, 0);
    return found < 0 ? 0 : found;
}
