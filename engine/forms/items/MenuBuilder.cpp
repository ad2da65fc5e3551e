/*
 * Builds a pop-up menu from a string list, hangs submenus for fonts, sizes, alignment, styles,
 * formats and a resource list on it, and turns the user's choice into a kind and a value. Build
 * comes first, since the check methods and PopUp work on the menus it makes. PopUp refills the
 * formats menu each time from the current value type. Submenus are recognised by their menu ids,
 * which link them to their parent entries and identify the choice. The submenus vector holds the
 * menus the builder disposes of; the resource list menu stays out of it.
 */
#include "engine/forms/items/MenuBuilder.h"

#include "engine/forms/dialogs/ChoiceLists.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/forms/resources/ResourceListMenus.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// The menus the font, size, alignment and style submenus are loaded from,
// and the ids they are given.
struct LoadedSubmenu {
    int16_t resourceId;
    int16_t menuId;
};
// The order follows the submenu kinds, because AttachSubmenu indexes this table with kind - 1; its
// array of slots has the same order.
constexpr LoadedSubmenu kLoadedSubmenus[] = {{855, 4}, {854, 3}, {853, 2}, {852, 6}};
constexpr int16_t kListMenuId = 249;
constexpr int16_t kFormatsMenuId = 248;
constexpr int16_t kFormatsTitleList = 852;
constexpr int16_t kFormatsTitleEntry = 32;
// The string lists of the five format lists.
constexpr int16_t kFormatLists[] = {74, 73, 75, 148, 156};
constexpr int16_t kFormatListCount = 5;
// These two lists show the application's own formats ahead of the built-in ones.
constexpr int16_t kNumberList = 1, kTextList = 5;

// The order must match the entries of the size menu, since CheckSizeItem turns an index here into
// an entry number.
constexpr int16_t kSizes[] = {9, 10, 12, 14, 18, 24, 36};

void SetMenuId(Handle menu, int16_t id) { reinterpret_cast<MenuInfo*>(TbxDeref(menu))->menuID = id; }
int16_t MenuId(Handle menu) { return menu ? reinterpret_cast<MenuInfo*>(TbxDeref(menu))->menuID : 0; }

// Appends the text as it stands: a placeholder item first, then the text,
// so that menu meta-characters are not read.
void AppendLiteral(Handle menu, const uint8_t* text) {
    const uint8_t blank[] = {1, ' '};
    TbxAppendMenu(menu, blank);
    TbxSetItem(menu, TbxCountMItems(menu), text);
}

// Removes every item, keeping the title.
void ClearMenuItems(Handle menu) {
    auto* info = reinterpret_cast<MenuInfo*>(TbxDeref(menu));
    // menuData starts with the title as a length-prefixed string, and a zero byte where the next
    // item would begin ends the menu. With a title of 4 characters that byte is menuData[5].
    info->menuData[info->menuData[0] + 1] = 0;
    // All bits set enables the menu and its items again.
    info->enableFlags = -1;
}

bool SamePString(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

void DisposeSubmenu(Handle menu) {
    // The menu leaves the menu list by its id before its memory goes; otherwise the list would
    // keep a handle to a disposed menu.
    TbxDeleteMenu(MenuId(menu));
    TbxDisposeMenu(menu);
}

} // namespace

// Answers 1 to 5 for a format list, 0 for a value type that takes no format, and -1 for other
// types. PrepareFormatsMenu then fills the menu from one list, disables the entry or offers all
// five lists as submenus.
int16_t FormatListForValueType(int16_t valueType) {
    switch (valueType) {
    case 1:
    case 8:
    case 9:
    case 14:
    case 15:
    case 16:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29: return 1;
    case 4:
    case 17: return 2;
    case 3:
    case 10:
    case 19: return 3;
    case 11: return 4;
    case 0:
    case 2:
    case 18:
    case 21:
    case 24: return 5;
    case 5: return 0;
    default: return -1;
    }
}

// The data is a 16-bit count followed by entries of kApplicationFormatSize bytes, each starting
// with a length-prefixed name. The names are returned with their length byte. A null pointer,
// fewer than 2 bytes or a negative count gives an empty result.
std::vector<std::vector<uint8_t>> ReadApplicationFormats(const uint8_t* data, int32_t size) {
    std::vector<std::vector<uint8_t>> names;
    if (!data || size < 2) return names;
    int16_t count = 0;
    std::memcpy(&count, data, 2);
    for (int32_t n = 0; n < count; ++n) {
        int64_t at = 2 + int64_t(n) * kApplicationFormatSize;
        // The count is not relied on: reading stops at the first entry that would pass the end of
        // the data, and the names before it are kept.
        if (at + kApplicationFormatSize > size) break;
        const uint8_t* entry = data + at;
        // The length byte takes one byte of the entry, so a longer name could not fit and ends the
        // reading too.
        if (entry[0] >= kApplicationFormatSize) break;
        names.emplace_back(entry, entry + entry[0] + 1);
    }
    return names;
}

MenuBuilder::MenuBuilder() {
    const uint8_t title[] = {0};
    mainMenu = TbxNewMenu(kMenuBuilderMainMenu, title);
}

MenuBuilder::~MenuBuilder() {
    // The submenus go before the main menu whose entries refer to them.
    for (Handle menu : submenus) DisposeSubmenu(menu);
    submenus.clear();
    if (mainMenu) DisposeSubmenu(mainMenu);
}

void MenuBuilder::Build(int16_t listId) {
    stringListId = listId;
    if (!mainMenu) return;
    for (int16_t entry = 1;; ++entry) {
        uint8_t text[256] = {0};
        TbxGetIndString(text, listId, entry);
        // An empty string marks the end of the list, so an empty entry in the middle would cut the
        // menu short.
        if (text[0] == 0) break;
        int16_t kind = 0;
        for (int16_t special = 6; special >= 1 && kind == 0; --special) {
            uint8_t name[256] = {0};
            TbxGetIndString(name, kSpecialMenuNames, special);
            // An entry equal to one of the six special names gets a submenu; the loop stops at the
            // first match.
            if (name[0] && SamePString(name, text)) kind = special;
        }
        if (kind == 0) {
            TbxAppendMenu(mainMenu, text);
            continue;
        }
        // The name's marker character goes.
        text[1] = uint8_t(text[0] - 1);
        // The new length has just replaced the marker, so the string now starts one byte later.
        // The bytes 5, marker, F, o, n, t become 4, F, o, n, t when read from text + 1.
        TbxAppendMenu(mainMenu, text + 1);
        AttachSubmenu(kind, TbxCountMItems(mainMenu));
    }
}

void MenuBuilder::AttachSubmenu(int16_t kind, int16_t entry) {
    Handle menu = 0;
    if (kind >= kFontSubmenu && kind <= kStyleSubmenu) {
        const LoadedSubmenu& loaded = kLoadedSubmenus[kind - 1];
        // TbxGetMenu hands out a copy of its own, detached from the file.
        menu = TbxGetMenu(loaded.resourceId);
        if (menu) {
            SetMenuId(menu, loaded.menuId);
            // Adds an item for each font resource; the item's name is what PopUp and CheckFontItem
            // look up later.
            if (kind == kFontSubmenu) TbxAppendResMenu(menu, MakeFourCharCode("FONT"));
        }
        Handle* slots[] = {&fontMenu, &sizeMenu, &alignmentMenu, &styleMenu};
        *slots[kind - 1] = menu;
    } else if (kind == kListSubmenu) {
        menu = listMenu = InitResourceListBlocks(kListMenuId, nullptr);
    } else if (kind == kFormatsSubmenu) {
        uint8_t title[256] = {0};
        TbxGetIndString(title, kFormatsTitleList, kFormatsTitleEntry);
        menu = formatsMenu = TbxNewMenu(kFormatsMenuId, title);
        // Kept because PrepareFormatsMenu renames, enables or disables this entry of the main
        // menu.
        formatEntry = entry;
    }
    // Without a menu the entry stays a plain item with nothing attached.
    if (!menu) return;
    if (kind != kListSubmenu) submenus.push_back(menu);
    // The menu manager finds a submenu through its parent item: the command key holds kSubmenuKey
    // and the mark holds the submenu's id. The submenu must also be in the menu list as
    // hierarchical, which the insertion below does.
    TbxSetItemCmd(mainMenu, entry, kSubmenuKey);
    TbxSetItemMark(mainMenu, entry, MenuId(menu));
    TbxInsertMenu(menu, kHierarchicalMenu);
}

void MenuBuilder::DropFormatSubmenus() {
    for (auto it = submenus.begin(); it != submenus.end();) {
        int16_t id = MenuId(*it);
        // Only the ids PrepareFormatsMenu hands out are dropped: with firstFormatMenuId at 100
        // these are 101 to 105. The submenus Build made stay.
        if (id > firstFormatMenuId && id <= firstFormatMenuId + kFormatListCount) {
            DisposeSubmenu(*it);
            it = submenus.erase(it);
        } else {
            ++it;
        }
    }
}

// Fills menu with one format list and names the item that opens it, entry of titled, after that
// list. That item must exist before the call.
void MenuBuilder::FillFormatList(Handle menu, int16_t list, Handle titled, int16_t entry) {
    uint8_t name[256] = {0};
    TbxGetIndString(name, kFormatListNames, list);
    TbxSetItem(titled, entry, name);
    if (list == kNumberList || list == kTextList) {
        if (Handle formats = GetResource(kApplicationFormatsType, 0, 0)) {
            // The block stays locked while names are read through a pointer into it. They are
            // copied out before the resource is released.
            LockResource(formats);
            auto names = ReadApplicationFormats(static_cast<const uint8_t*>(TbxDeref(formats)),
                                                TbxGetHandleSize(formats));
            UnlockResource(formats);
            ReleaseResource(formats);
            for (const auto& format : names) {
                uint8_t text[256] = {0};
                // The text grows by the leading bar: a name of 3 characters becomes a string of 4.
                // The bar sets the application's formats apart from the built-in ones, and PopUp
                // returns it as part of the format text.
                text[0] = uint8_t(std::min(255, format[0] + 1));
                text[1] = '|';
                std::memcpy(text + 2, format.data() + 1, size_t(text[0] - 1));
                AppendLiteral(menu, text);
            }
        }
    }
    // The built-in formats keep their own numbering, so every one of them
    // follows the application's.
    for (int16_t n = 1;; ++n) {
        uint8_t text[256] = {0};
        TbxGetIndString(text, kFormatLists[list - 1], n);
        if (text[0] == 0) break;
        AppendLiteral(menu, text);
    }
}

void MenuBuilder::PrepareFormatsMenu() {
    if (!formatsMenu || !mainMenu) return;
    DropFormatSubmenus();
    ClearMenuItems(formatsMenu);
    // Undoes the disabling that an earlier value type may have left.
    TbxEnableItem(mainMenu, formatEntry);
    int16_t list = FormatListForValueType(valueType);
    if (list == 0) {
        TbxDisableItem(mainMenu, formatEntry);
        return;
    }
    if (list > 0) {
        FillFormatList(formatsMenu, list, mainMenu, formatEntry);
        return;
    }
    for (int16_t n = 1; n <= kFormatListCount; ++n) {
        const uint8_t blank[] = {1, ' '};
        // The item is added before its submenu is made, so item n belongs to list n even if an
        // earlier submenu could not be created. FillFormatList replaces the blank with the list's
        // name.
        TbxAppendMenu(formatsMenu, blank);
        int16_t id = int16_t(firstFormatMenuId + n);
        uint8_t title[256] = {0};
        TbxGetIndString(title, kFormatListNames, n);
        Handle sub = TbxNewMenu(id, title);
        if (!sub) continue;
        FillFormatList(sub, n, formatsMenu, n);
        submenus.push_back(sub);
        TbxSetItemCmd(formatsMenu, n, kSubmenuKey);
        TbxSetItemMark(formatsMenu, n, id);
        TbxInsertMenu(sub, kHierarchicalMenu);
    }
}

// Shows the menu at a local point and translates the choice. The result depends on kind: a font
// number, a size, a signed style entry, an alignment entry, a handle to the format text or a list
// number. With a null kind the raw choice is returned untranslated.
int32_t MenuBuilder::PopUp(Point where, int16_t* kind) {
    PrepareFormatsMenu();
    if (kind) *kind = kMenuChoiceOther;
    if (!mainMenu) return 0;
    TbxInsertMenu(mainMenu, kHierarchicalMenu);
    TbxLocalToGlobal(&where);
    TbxInitCursor();
    int32_t choice = TbxPopUpMenuSelect(mainMenu, int16_t(where.v + 2), int16_t(where.h + 2), 0);
    if (!kind) return choice;
    // The high half of the choice is the menu id and the low half the entry: 0x00060003 is entry 3
    // of menu 6. A choice of 0 means nothing was picked.
    int16_t menuId = int16_t(choice >> 16);
    int16_t entry = int16_t(choice & 0xFFFF);
    if (choice == 0) return 0;
    uint8_t text[256] = {0};
    Handle chosen = TbxGetMenuHandle(menuId);
    if (chosen) TbxGetMenuItemText(chosen, entry, text);
    if (fontMenu && menuId == MenuId(fontMenu)) {
        *kind = kMenuChoiceFont;
        int16_t number = 0;
        // The font number comes from the item's name, since the entry's position says nothing
        // about it.
        TbxGetFNum(text, &number);
        return number;
    }
    if (sizeMenu && menuId == MenuId(sizeMenu)) {
        int32_t size = PStringToLong(text);
        // An entry whose text yields no number opens the size chooser, which is given the size
        // CheckSizeItem last stored. A result of 0 or less is reported as cancelled.
        if (size == 0) size = RunFontSizeChooser(currentSize);
        if (size <= 0) {
            *kind = kMenuChoiceCancelled;
            return choice;
        }
        *kind = kMenuChoiceSize;
        return size;
    }
    if (styleMenu && menuId == MenuId(styleMenu)) {
        *kind = kMenuChoiceStyle;
        int16_t mark = 0;
        TbxGetItemMark(styleMenu, entry, &mark);
        // A style that is already marked comes back negative, so entry 3 gives -3 when it is
        // checked and 3 when it is not.
        return mark ? -entry : entry;
    }
    if (alignmentMenu && menuId == MenuId(alignmentMenu)) {
        *kind = kMenuChoiceAlignment;
        return entry;
    }
    if ((formatsMenu && menuId == MenuId(formatsMenu)) ||
        (menuId > firstFormatMenuId && menuId <= firstFormatMenuId + kFormatListCount)) {
        // The format travels as a new handle holding the length byte and the text. It is not
        // disposed of here; the caller receives it as the result.
        Handle format = TbxNewHandle(text[0] + 1);
        if (!format) return 0;
        std::memcpy(TbxDeref(format), text, size_t(text[0]) + 1);
        *kind = kMenuChoiceFormat;
        return int32_t(format);
    }
    if (listMenu && menuId == MenuId(listMenu)) {
        int16_t number = LookUpListTableWord(ChoiceListTable(), choice);
        // A choice without a positive number in the table falls through and is returned raw as
        // kMenuChoiceOther.
        if (number > 0) {
            *kind = kMenuChoiceList;
            return number;
        }
    }
    *kind = kMenuChoiceOther;
    return choice;
}

void MenuBuilder::CheckAlignmentItem(int16_t alignment) {
    if (!alignmentMenu || alignment == -1) return;
    // Alignment 9 marks entry 4, 10 marks entry 2, 11 marks entry 3 and other values mark entry 1.
    // The value -1 leaves the menu as it is.
    int16_t entry = alignment == 9 ? 4 : alignment == 10 ? 2 : alignment == 11 ? 3 : 1;
    TbxCheckItem(alignmentMenu, entry, true);
}

void MenuBuilder::CheckStyleItems(uint8_t style) {
    // The value 255 means no style to show, and the marks stay as they are.
    if (!styleMenu || style == 255) return;
    if (style == 0) TbxCheckItem(styleMenu, 1, true);
    // Plain text leaves every style entry unmarked.
    for (int16_t entry = 2, last = TbxCountMItems(styleMenu); entry <= last; ++entry) {
        // Entry 2 stands for bit 0, entry 3 for bit 1 and so on: style 5 has bits 0 and 2 set and
        // marks entries 2 and 4. Entries beyond the eight bits are unmarked.
        int bit = entry - 2;
        TbxCheckItem(styleMenu, entry, bit < 8 && (style >> bit & 1));
    }
}

void MenuBuilder::CheckSizeItem(int16_t size) {
    // Stored before the tests, so the size chooser gets the size even when there is no size menu.
    currentSize = size;
    if (!sizeMenu || size <= 0) return;
    const int16_t* found = std::find(std::begin(kSizes), std::end(kSizes), size);
    // Size 14 is at index 3 and marks entry 4. A size missing from the table gives the end of the
    // array and so marks entry 8, the one after the listed sizes.
    TbxCheckItem(sizeMenu, int16_t(found - std::begin(kSizes) + 1), true);
}

void MenuBuilder::CheckFontItem(int16_t font) {
    if (!fontMenu || font == -1) return;
    for (int16_t entry = TbxCountMItems(fontMenu); entry >= 1; --entry) {
        uint8_t name[256] = {0};
        TbxGetMenuItemText(fontMenu, entry, name);
        // Starts at -1, which is never the wanted font here because that value was turned away
        // above.
        int16_t number = -1;
        TbxGetFNum(name, &number);
        if (number == font) {
            TbxCheckItem(fontMenu, entry, true);
            return;
        }
    }
}
