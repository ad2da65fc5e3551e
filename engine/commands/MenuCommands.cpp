// The menu commands: the items, texts, keys, styles and marks of the menus
// of a process's menu bars, the pop-up menu built from a text, the menu bar
// shown by a process, the last menu choice and the "about" item.
//
// A menu is named by its number among the process's menus (the shell's
// FindMenuIndexOfProcess). An optional process number makes the lookup run
// with that process's record current, restored before the command ends.
// A process serving a web connection has no menus.
#include "engine/commands/CommandTable.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/services/ToolBar.h"
#include "engine/db/Structure.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// An item of an appended text ends at a ";" or at its 255th character.
constexpr int32_t kItemLengthLimit = 255;
// Texts of SetMenuItemText and the "about" item; the about method's name.
constexpr uint8_t kItemTextLimit = 80;
constexpr uint8_t kAboutMethodLimit = 30;
// Menu bar numbers outside the structure's bars, or undefined bars.
constexpr int16_t kBadMenuBarError = 31;

bool ServesWeb(const ProcessRecord* record) { return record && record->webRequest.IsWebProcess; }

// The record of process n when n names a live process; null otherwise.
ProcessRecord* LiveProcessRecord(int32_t n) {
    if (n < 1 || n > ProcessCount()) return nullptr;
    ProcessEntry* entry = ProcessEntryAt(int16_t(n));
    return entry && entry->inUse ? GetProcessRecord(int16_t(n)) : nullptr;
}

// Makes the process that parameter n names current for the command's
// lookups (when n is given and names a live process) and puts the caller's
// record back at the end.
class ProcessScope {
public:
    ProcessScope(CommandCall* call, int16_t n) : saved_(gScheduler.currentRecord) {
        int32_t number = 0;
        if (n > 0 && GetOptionalLongParameter(call, n, &number))
            if (ProcessRecord* record = LiveProcessRecord(number)) gScheduler.currentRecord = record;
    }
    ~ProcessScope() { gScheduler.currentRecord = saved_; }
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;
    // Neither the caller nor the process worked on serves a web connection.
    bool HasMenus() const { return !ServesWeb(saved_) && !ServesWeb(gScheduler.currentRecord); }

private:
    ProcessRecord* saved_;
};

// The toolbox menu of parameter 1 among the current process's menus.
Handle GetMenuParameter(CommandCall* call, const ProcessScope& scope) {
    if (!scope.HasMenus()) return 0;
    int32_t number = GetLongParameter(call, 1);
    if (number < INT16_MIN || number > INT16_MAX) return 0;
    int16_t position = FindMenuIndexOfProcess(int16_t(number));
    if (position < 1) return 0;
    Handle record = MenuRecordOfProcessPosition(position);
    if (!record || TbxGetHandleSize(record) < kMenuRecordMenuOffset + 4) return 0;
    int32_t menu;
    std::memcpy(&menu, TbxDeref(record) + kMenuRecordMenuOffset, 4);
    return Handle(menu) && TbxIsValidHandle(Handle(menu)) ? Handle(menu) : 0;
}

// The menu and the item of parameter 2: no item (0 answered) when there is
// no menu or the number is negative or past the menu's items; item 0 is
// answered with its menu.
Handle GetMenuItemParameter(CommandCall* call, const ProcessScope& scope, int16_t* item) {
    *item = 0;
    Handle menu = GetMenuParameter(call, scope);
    if (!menu) return 0;
    int32_t number = GetLongParameter(call, 2);
    if (number < 0 || number > TbxCountMItems(menu)) return 0;
    *item = int16_t(number);
    return menu;
}

// An empty item is appended as the engine's blank item text (a
// non-breaking space): the menu's own layout ends its items at an empty one.
constexpr uint8_t kBlankItemText[] = {1, 0xCA};

void AppendItem(Handle menu, const uint8_t* bytes, int32_t length) {
    if (length == 0) {
        TbxAppendMenu(menu, kBlankItemText);
        return;
    }
    uint8_t text[256];
    text[0] = uint8_t(length);
    std::memcpy(text + 1, bytes, size_t(length));
    TbxAppendMenu(menu, text);
}

// Appends the items of a text: a ";" ends an item (an empty one too), so
// does the item's 255th character (kept in it); a last item without a ";"
// after it is appended when it is not empty.
void AppendItemsFromText(Handle menu, Handle text) {
    if (!text) return;
    int32_t size = TbxGetHandleSize(text);
    uint8_t state = TbxHGetState(text);
    TbxLockHandle(text);
    const uint8_t* bytes = TbxDeref(text);
    int32_t start = 0;
    for (int32_t at = 0; at < size; ++at) {
        if (bytes[at] == ';') {
            AppendItem(menu, bytes + start, at - start);
            start = at + 1;
        } else if (at - start + 1 == kItemLengthLimit) {
            AppendItem(menu, bytes + start, kItemLengthLimit);
            start = at + 1;
        }
    }
    if (size > start) AppendItem(menu, bytes + start, size - start);
    TbxHSetState(text, state);
}

void SetMenuResultText(CommandCall* call, const uint8_t* text) { SetStringResult(call, text); }

// The key, style or mark byte of the item of parameters 1 and 2 (process
// parameter 3); 0 without an item.
int16_t ItemByte(CommandCall* call, void (*get)(Handle, int16_t, int16_t*)) {
    ProcessScope scope(call, 3);
    int16_t item, value = 0;
    if (Handle menu = GetMenuItemParameter(call, scope, &item); menu && item != 0) get(menu, item, &value);
    return value;
}

// Sets the key or style byte from the low byte of parameter 3 (process
// parameter 4).
void SetItemByte(CommandCall* call, void (*set)(Handle, int16_t, int16_t)) {
    ProcessScope scope(call, 4);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    if (menu && item != 0) set(menu, item, int16_t(GetLongParameter(call, 3) & 0xFF));
}

// Enables or disables the item (process parameter 3); the bar is redrawn
// later.
void ChangeItemState(CommandCall* call, void (*change)(Handle, int16_t)) {
    ProcessScope scope(call, 3);
    int16_t item;
    if (Handle menu = GetMenuItemParameter(call, scope, &item)) {
        change(menu, item);
        ScheduleMenuBarUpdate();
    }
}

// Reinstalls or removes the frame's menu with the tool bar closed meanwhile,
// so that it comes back below the menu bar.
void ChangeFrameMenu(bool show) {
    ProcessRecord* record = CurrentProcessRecord();
    if (ServesWeb(record)) return;
    bool toolBar = ToolBarWindow() != nullptr;
    if (toolBar) CloseToolBarWindow();
    if (show) ShowMenuBar();
    else HideMenuBar();
    if (toolBar) CreateToolBarWindow();
}

} // namespace

// --- Menu item properties ---

void CountMenus(CommandCall* call) {
    ProcessScope scope(call, 1);
    int32_t count = 0;
    if (scope.HasMenus())
        while (count < 100 && FindMenuIndexOfProcess(int16_t(count + 1)) == count + 1) ++count;
    SetLongResult(call, count);
}

void CountMenuItems(CommandCall* call) {
    ProcessScope scope(call, 2);
    Handle menu = GetMenuParameter(call, scope);
    SetLongResult(call, menu ? TbxCountMItems(menu) : 0);
}

void AppendMenuItems(CommandCall* call) {
    ProcessScope scope(call, 3);
    Handle menu = GetMenuParameter(call, scope);
    if (!menu) return;
    Handle text = GetTextParameter(call, 2);
    AppendItemsFromText(menu, text);
    if (text) TbxDisposeHandle(text);
    ScheduleMenuBarUpdate();
}

void InsertMenuItems(CommandCall* call) {
    ProcessScope scope(call, 4);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    if (!menu || item < 1) return;
    uint8_t text[256];
    GetStringParameter(call, 3, text);
    TbxInsMenuItem(menu, text[0] ? text : kBlankItemText, item);
    TbxDrawMenuBar();
}

void DeleteMenuItem(CommandCall* call) {
    ProcessScope scope(call, 3);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    if (!menu || item < 1) return;
    TbxDelMenuItem(menu, item);
    TbxDrawMenuBar();
}

void GetMenuItemText(CommandCall* call) {
    ProcessScope scope(call, 3);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    uint8_t text[256] = {0};
    if (menu && item > 0) TbxGetMenuItemText(menu, item, text);
    SetMenuResultText(call, text);
}

void SetMenuItemShortcut(CommandCall* call) { SetItemByte(call, TbxSetItemCmd); }

void GetMenuItemShortcut(CommandCall* call) { SetLongResult(call, ItemByte(call, TbxGetItemCmd)); }

void SetMenuItemStyle(CommandCall* call) { SetItemByte(call, TbxSetItemStyle); }

void GetMenuItemStyle(CommandCall* call) { SetLongResult(call, ItemByte(call, TbxGetItemStyle)); }

void GetMenuItemMark(CommandCall* call) {
    int16_t mark = ItemByte(call, TbxGetItemMark);
    uint8_t text[2] = {uint8_t(mark ? 1 : 0), uint8_t(mark)};
    SetMenuResultText(call, text);
}

void GetMenuTitle(CommandCall* call) {
    ProcessScope scope(call, 2);
    Handle menu = GetMenuParameter(call, scope);
    uint8_t title[256] = {0};
    if (menu) std::memcpy(title, TbxDerefAs<MenuInfo>(menu)->menuData, size_t(TbxDerefAs<MenuInfo>(menu)->menuData[0]) + 1);
    SetMenuResultText(call, title);
}

void PopUpMenu(CommandCall* call) {
    if (ServesWeb(CurrentProcessRecord())) {
        SetLongResult(call, 0);
        return;
    }
    Point where{};
    TbxGetMouse(&where);
    where.v = int16_t(where.v + 1);
    where.h = int16_t(where.h + 1);
    Handle text = call->parameterCount >= 1 ? GetTextParameter(call, 1) : 0;
    if (text && TbxGetHandleSize(text) == 0) {
        TbxDisposeHandle(text);
        text = 0;
    }
    if (!text) {
        SetLongResult(call, 0);
        return;
    }
    int32_t defaultItem = 1;
    GetOptionalLongParameter(call, 2, &defaultItem);
    int16_t id = TbxUniqueID(MakeFourCharCode("MENU"));
    while (TbxGetMenuHandle(id)) id = int16_t(id + 1);
    Handle menu = TbxNewMenu(id, reinterpret_cast<const uint8_t*>(""));
    AppendItemsFromText(menu, text);
    TbxDisposeHandle(text);
    if (!menu) {
        SetLongResult(call, 0);
        return;
    }
    defaultItem = std::min<int32_t>(defaultItem, TbxCountMItems(menu));
    TbxInsertMenu(menu, kHierarchicalMenu);
    int32_t chosen = TbxPopUpMenuSelect(menu, where.v, where.h, int16_t(defaultItem));
    TbxDeleteMenu(id);
    TbxDisposeMenu(menu);
    SetLongResult(call, chosen & 0xFFFF);
}

void RestoreMenuBar(CommandCall*) { ChangeFrameMenu(true); }

void RemoveMenuBar(CommandCall*) { ChangeFrameMenu(false); }

// --- Menu item state ---

void EnableMenuItem(CommandCall* call) { ChangeItemState(call, EnableMenuEntry); }

void DisableMenuItem(CommandCall* call) { ChangeItemState(call, DisableMenuEntry); }

void SetMenuItemText(CommandCall* call) {
    ProcessScope scope(call, 4);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    if (!menu) return;
    uint8_t text[256];
    GetStringParameter(call, 3, text);
    text[0] = std::min(text[0], kItemTextLimit);
    TbxSetItem(menu, item, text[0] ? text : kBlankItemText);
    ScheduleMenuBarUpdate();
}

void SetMenuItemMark(CommandCall* call) {
    ProcessScope scope(call, 4);
    int16_t item;
    Handle menu = GetMenuItemParameter(call, scope, &item);
    if (!menu) return;
    uint8_t text[256];
    GetStringParameter(call, 3, text);
    TbxCheckItem(menu, item, text[0] > 0);
    if (text[0] > 0) TbxSetItemMark(menu, item, text[1]);
    ScheduleMenuBarUpdate();
}

void SelectMenuBar(CommandCall* call) {
    int32_t number = GetLongParameter(call, 1);
    bool keep = false;
    ProcessRecord* current = CurrentProcessRecord();
    ProcessRecord* target = current;
    if (call->parameterCount >= 2) {
        if (!ValueParameter(call, 2)) {
            keep = true;
        } else {
            if (ProcessRecord* record = LiveProcessRecord(GetLongParameter(call, 2))) target = record;
            keep = call->parameterCount >= 3;
        }
    }
    if (!target || ServesWeb(current) || ServesWeb(target)) return;
    if (gEngineMenus.menuBarEditing) {
        current->menuBarNumber = int16_t(number);
        return;
    }
    if (target->menuBarNumber == number && keep) return;
    int16_t bars = int16_t(gStructure.menuBars.size());
    if (number < 1 || number > bars || !gStructure.menuBars[size_t(number - 1)].handle) {
        RaiseCommandError(kBadMenuBarError, call);
        return;
    }
    if (gEngineMenus.protectFirstProcessBar && target == GetProcessRecord(1)) return;
    // Another process's bar is built with its record current, on a menu list
    // that becomes its own; the list shown is put back afterwards.
    Handle shown = target != current ? TbxGetMenuBar() : 0;
    gScheduler.currentRecord = target;
    ReleaseProcessMenus();
    target->menuBarNumber = int16_t(number);
    if (!keep) SetProcessRefreshMenus(true);
    RebuildProcessMenuBar();
    SetProcessRefreshMenus(false);
    gScheduler.currentRecord = current;
    if (target != current) {
        int16_t n = 0;
        for (int16_t p = 1; p <= ProcessCount() && !n; ++p)
            if (GetProcessRecord(p) == target) n = p;
        Handle old = GetProcessMenuList(n);
        Handle built = TbxGetMenuBar();
        SetProcessMenuList(n, built);
        if (old && old != shown && old != GetCurrentMenuList() && old != gScheduler.defaultMenuList &&
            TbxIsValidHandle(old))
            TbxDisposeHandle(old);
        if (shown) {
            InstallMenuList(shown);
            TbxDisposeHandle(shown);
        }
    }
    ScheduleMenuBarUpdate();
}

void GetChosenMenuItem(CommandCall* call) {
    ProcessRecord* record = CurrentProcessRecord();
    int32_t choice = record ? record->chosenMenuItem : 0;
    int32_t menu = choice >> 16;
    int32_t item = choice & 0xFFFF;
    if (menu > 255 && menu <= INT16_MAX) {
        int16_t position = FindMenuIndexOfProcess(int16_t(menu));
        bool added = false;
        int16_t index = position > 0 ? LocateMenuInBars(position, &added) : 0;
        menu = added ? index + kAddedBarMenuBase : position;
        choice = menu * 65536 + item;
    }
    SetLongResult(call, choice);
}

void SetAboutItem(CommandCall* call) {
    uint8_t text[256], method[256];
    GetStringParameter(call, 1, text);
    GetStringParameter(call, 2, method);
    text[0] = std::min(text[0], kItemTextLimit);
    if (text[0] >= 3 && std::memcmp(text + text[0] - 2, ";(-", 3) == 0) text[0] = uint8_t(text[0] - 3);
    if (text[0] == 0) {
        text[0] = 2;
        text[1] = text[2] = ' ';
    }
    if (gEngineMenus.applicationMenu) TbxSetItem(gEngineMenus.applicationMenu, 1, text);
    method[0] = std::min(method[0], kAboutMethodLimit);
    std::memcpy(gEngineMenus.aboutMethodName, method, size_t(method[0]) + 1);
}
