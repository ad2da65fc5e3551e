#include "platform/toolbox/PopUpMenus.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/DialogResponder.h"

#include "platform/toolbox/Events.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

Handle gPoppedUp = 0;
std::map<Handle, MenuDefinitionProc>& Definitions() {
    static std::map<Handle, MenuDefinitionProc> definitions;
    return definitions;
}

// A menu with a definition of its own: sized, placed and drawn by it, the
// item the responder's or the one the definition finds under the mouse. As
// a submenu, the responder is asked for the submenu's item.
int32_t PopUpDefinedMenu(Handle menu, MenuDefinitionProc definition, int16_t id, int16_t top, int16_t left,
                         int16_t popUpItem, bool asSubmenu = false) {
    Rect menuRect{};
    int16_t item = popUpItem;
    definition(2, menu, &menuRect, Point{top, left}, &item);
    definition(3, menu, &menuRect, Point{top, left}, &item);
    definition(0, menu, &menuRect, Point{top, left}, &item);
    win32::DialogResponder* responder = win32::GetDialogResponder();
    gPoppedUp = menu;
    int32_t chosen = !responder ? 0
                     : asSubmenu ? responder->ChooseSubmenuItem(id, {})
                                 : responder->ChooseListItem(id, {}, popUpItem);
    gPoppedUp = 0;
    if (chosen < 1) {
        Point mouse{};
        TbxGetMouse(&mouse);
        item = 0;
        definition(1, menu, &menuRect, mouse, &item);
        chosen = item;
    }
    if (chosen < 1 || chosen > 32767) return 0;
    return int32_t(uint32_t(uint16_t(id)) << 16 | uint32_t(chosen));
}

// The item texts, in one walk over the items (a length-prefixed title and
// four attribute bytes each, a zero byte after the last), so that long menus
// stay cheap.
std::vector<std::string> ItemTexts(Handle menu) {
    std::vector<std::string> texts;
    int32_t size = TbxGetHandleSize(menu);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(TbxDeref(menu));
    int32_t at = kMenuDataOffset + 1 + data[kMenuDataOffset];
    while (at < size && data[at] != 0 && at + 1 + data[at] + 4 <= size && texts.size() < 32767) {
        texts.emplace_back(reinterpret_cast<const char*>(data + at + 1), data[at]);
        at += 1 + data[at] + 4;
    }
    return texts;
}

// The choice inside the submenu the item opens (its key kSubmenuKey, its
// mark the id of a listed submenu), when the responder makes one (recorded
// as "PopUpSubmenu <id> <item>"): the submenu's id in the high 16 bits and
// its item in the low 16; 0 when the item opens none or the responder keeps
// the item itself; -1 for an item that cannot be chosen.
int32_t ChooseInSubmenu(win32::DialogResponder* responder, Handle menu, int16_t item, int depth = 0) {
    // Submenus nest a few levels at most, which also ends a loop of them.
    if (depth >= 4) return 0;
    int16_t key = 0, mark = 0;
    TbxGetItemCmd(menu, item, &key);
    TbxGetItemMark(menu, item, &mark);
    Handle submenu = key == kSubmenuKey ? TbxGetMenuHandle(mark) : 0;
    if (!submenu || TbxGetHandleSize(submenu) <= kMenuDataOffset) return 0;
    // A submenu drawn by a definition of its own chooses through it, beside
    // the item that opens it.
    if (MenuDefinitionProc definition = TbxGetMenuDefinition(submenu)) {
        const int32_t chosen = PopUpDefinedMenu(submenu, definition, mark, 0, 0, 0, true);
        if (chosen == 0) return 0;
        char line[80];
        std::snprintf(line, sizeof line, "PopUpSubmenu %d %d", mark, int(chosen & 0xFFFF));
        TbxRecordPresentation(line);
        return chosen;
    }
    const std::vector<std::string> texts = ItemTexts(submenu);
    gPoppedUp = submenu;
    const int32_t chosen = responder->ChooseSubmenuItem(mark, texts);
    gPoppedUp = 0;
    if (chosen == 0) return 0;
    char line[80];
    std::snprintf(line, sizeof line, "PopUpSubmenu %d %d", mark, int(chosen));
    TbxRecordPresentation(line);
    if (chosen < 1 || chosen > int32_t(texts.size()) || !TbxIsItemEnabled(submenu, int16_t(chosen))) return -1;
    // The chosen item may open a submenu of its own.
    if (const int32_t deeper = ChooseInSubmenu(responder, submenu, int16_t(chosen), depth + 1)) return deeper;
    return int32_t(uint32_t(uint16_t(mark)) << 16 | uint32_t(chosen));
}

} // namespace

int32_t TbxChooseInSubmenu(Handle menu, int16_t item) {
    win32::DialogResponder* responder = win32::GetDialogResponder();
    if (!responder || !menu || TbxGetHandleSize(menu) <= kMenuDataOffset) return 0;
    return ChooseInSubmenu(responder, menu, item);
}

int32_t TbxPopUpMenuSelect(Handle menu, int16_t top, int16_t left, int16_t popUpItem) {
    if (!menu || TbxGetHandleSize(menu) <= kMenuDataOffset) return 0;
    int16_t id = TbxDerefAs<MenuInfo>(menu)->menuID;
    char line[80];
    std::snprintf(line, sizeof line, "PopUpMenuSelect %d %d %d %d", id, top, left, popUpItem);
    TbxRecordPresentation(line);
    if (MenuDefinitionProc definition = TbxGetMenuDefinition(menu))
        return PopUpDefinedMenu(menu, definition, id, top, left, popUpItem);
    // A person at the screen points at the item.
    if (win32::PersonAtScreen()) {
        gPoppedUp = menu;
        int32_t chosen = TrackPopUpChoice(menu, Point{top, left}, popUpItem);
        gPoppedUp = 0;
        return chosen;
    }
    const std::vector<std::string> texts = ItemTexts(menu);
    int32_t count = int32_t(texts.size());
    win32::DialogResponder* responder = win32::GetDialogResponder();
    gPoppedUp = menu;
    int32_t chosen = responder ? responder->ChooseListItem(id, texts, popUpItem) : 0;
    gPoppedUp = 0;
    if (chosen < 1 || chosen > count || !TbxIsItemEnabled(menu, int16_t(chosen))) return 0;
    // An item that opens a submenu: the responder may go on into it; a
    // disabled submenu item chooses nothing.
    if (const int32_t inSubmenu = ChooseInSubmenu(responder, menu, int16_t(chosen)))
        return inSubmenu < 0 ? 0 : inSubmenu;
    return int32_t(uint32_t(uint16_t(id)) << 16 | uint32_t(chosen));
}

Handle TbxPoppedUpMenu() { return gPoppedUp; }

void TbxSetMenuDefinition(Handle menu, MenuDefinitionProc definition) {
    if (definition) Definitions()[menu] = definition;
    else Definitions().erase(menu);
}

MenuDefinitionProc TbxGetMenuDefinition(Handle menu) {
    auto found = Definitions().find(menu);
    return found == Definitions().end() ? nullptr : found->second;
}

int32_t TbxPopUpMenuSelectEx(Handle menu, int16_t top, int16_t left, int16_t popUpItem, int32_t option1,
                             int16_t option2) {
    char line[64];
    std::snprintf(line, sizeof line, "PopUpMenuSelectEx %d %d", int(option1), int(option2));
    TbxRecordPresentation(line);
    return TbxPopUpMenuSelect(menu, top, left, popUpItem);
}
