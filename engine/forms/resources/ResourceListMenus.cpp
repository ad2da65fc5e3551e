/*
 * Builds one menu from the names in the choice list table and turns a chosen item back into the
 * list number stored beside its name. The menu handle sits in a function-local static, so a
 * rebuild disposes the previous menu first and handles given out earlier go stale. Menu items and
 * table entries run in step from 1, and building and lookup both take their limit from the same
 * count.
 */
#include "engine/forms/resources/ResourceListMenus.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>

namespace {

struct ResourceListMenuState {
    Handle menu = 0;
};
ResourceListMenuState& State() {
    static ResourceListMenuState state;
    return state;
}

// The table's entries that lie wholly inside its handle.
int16_t ListCount(Handle lists) {
    if (!lists || TbxGetHandleSize(lists) < kChoiceListEntriesAt) return 0;
    int16_t count = 0;
    std::memcpy(&count, TbxDeref(lists), 2);
    int32_t room = (TbxGetHandleSize(lists) - kChoiceListEntriesAt) / kChoiceListEntrySize;
    return int16_t(std::clamp<int32_t>(count, 0, room));
}

// Positions start at 1 and must stay within ListCount; the pointer is good only until the table's
// handle moves.
const uint8_t* ListEntry(Handle lists, int16_t position) {
    return static_cast<const uint8_t*>(TbxDeref(lists)) + kChoiceListEntriesAt + kChoiceListEntrySize * (position - 1);
}

} // namespace

Handle InitResourceListBlocks(int16_t menuId, std::vector<Handle>* submenus) {
    DisposeResourceListMenu();
    const uint8_t title[] = {0};
    Handle menu = TbxNewMenu(menuId, title);
    if (!menu) return 0;
    Handle lists = ChoiceListTable();
    for (int16_t position = 1, count = ListCount(lists); position <= count; ++position) {
        uint8_t name[32];
        std::memcpy(name, ListEntry(lists, position), 32);
        // A stored length byte above 31 would reach past the 32-byte name field.
        name[0] = std::min<uint8_t>(name[0], 31);
        // A placeholder first, so that the name's characters are shown as
        // they are.
        const uint8_t blank[] = {1, ' '};
        TbxAppendMenu(menu, blank);
        TbxSetItem(menu, TbxCountMItems(menu), name);
    }
    State().menu = menu;
    if (submenus) submenus->push_back(menu);
    return menu;
}

Handle ResourceListMenu() { return State().menu; }

void DisposeResourceListMenu() {
    if (!State().menu) return;
    TbxDisposeMenu(State().menu);
    State().menu = 0;
}

int16_t LookUpListTableWord(Handle lists, int32_t menuChoice) {
    int16_t item = int16_t(menuChoice & 0xFFFF);
    if (item < 1 || item > ListCount(lists)) return 0;
    int16_t number = 0;
    std::memcpy(&number, ListEntry(lists, item) + 32, 2);
    return number;
}
