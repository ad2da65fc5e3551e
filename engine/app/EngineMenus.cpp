/*
 * Builds the menu lists from menu bar resources and carries out the items the user picks. The
 * build releases the previous menus, fills the slots bar by bar, keeps a snapshot of each menu
 * list, and then adds the style submenus to form a default list. A pick arrives as one packed
 * number, is resolved to an item record of the current process's menus, and leads to a method run
 * either in place or in a process of its own. The built menus live in gEngineMenus, while loaded
 * method lines pass through gForms, from which the code here takes them over before anything runs.
 * The file also adjusts font metrics through a callback that has to be installed first.
 */
#include "engine/services/EngineMenus.h"

#include "engine/app/CustomMenus.h"
#include "engine/services/ClipboardWindow.h"
#include "engine/services/MenuBars.h"

#include "engine/services/EngineSettings.h"
#include "engine/services/LanguageProcesses.h"
#include "engine/services/MainLoop.h"
#include "engine/services/MainWindow.h"
#include "engine/db/Structure.h"
#include "engine/db/Transactions.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessBodies.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Users.h"
#include "engine/core/CallChain.h"
#include "engine/core/DebuggerState.h"
#include "engine/services/Printing.h"
#include "engine/util/Runtime.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <string>

// The menus list owns the menu handles. The slots, the snapshots' slots and applicationMenu only
// point to the same menus, so disposing of one through them would free it twice.
EngineMenuState gEngineMenus;

namespace {

constexpr ResType kMenuBarType = MakeFourCharCode("MBAR");
constexpr int16_t kFirstEngineBar = 128;
// The bar ids tried are therefore 128 to 159.
constexpr int16_t kMostEngineBars = 32;
constexpr int16_t kApplicationNameList = 13;
constexpr int16_t kApplicationMenuTitleItem = 2;
// The style submenus and the size menu, whose 13 items lead to the
// submenus 121 to 133.
constexpr int16_t kStyleMenuIds[] = {105, 106, 109};
constexpr int16_t kSizeMenuId = 106;
constexpr int16_t kSizeItemCount = 13;
constexpr int16_t kFirstSizeSubmenu = 121;
// The Edit menu's items.
constexpr int16_t kUndoItem = 1;
constexpr int16_t kClearItem = 6;
constexpr int16_t kSelectAllItem = 7;
constexpr int16_t kShowClipboardItem = 9;

// The font menu: the screen's font families.
Handle NewFontMenu() {
    // The title is a Pascal string: the octal \004 is the length byte of "Font".
    Handle fonts = TbxNewMenu(kFontMenuId, reinterpret_cast<const uint8_t*>("\004Font"));
    if (fonts) TbxAppendResMenu(fonts, MakeFourCharCode("FONT"));
    return fonts;
}

// A menu of the engine's resources (the font menu made from the fonts),
// built once and shared by every bar.
Handle EngineMenu(int16_t id) {
    // The search goes by the id inside the menu record, so bars that name the same menu get the
    // same handle. A menu that fails to load is not remembered, and the next bar naming it tries
    // again.
    for (Handle menu : gEngineMenus.menus)
        if (TbxDerefAs<MenuInfo>(menu)->menuID == id) return menu;
    Handle menu = id == kFontMenuId ? NewFontMenu() : TbxGetMenu(id);
    if (menu) gEngineMenus.menus.push_back(menu);
    return menu;
}

void BuildApplicationMenu() {
    // The title is a word a person can read: the mark character the menu
    // had on its first system has no glyph in the fonts drawn here.
    uint8_t title[256];
    GetIndexedString(title, kApplicationNameList, kApplicationMenuTitleItem);
    // With no title in the resources, a one-character title is made by hand: length byte 1, then
    // the character 0x14.
    if (title[0] == 0) {
        title[0] = 1;
        title[1] = 0x14;
    }
    Handle menu = TbxNewMenu(kApplicationMenuId, title);
    if (!menu) return;
    uint8_t about[256];
    // The text is a Pascal string, so its last three bytes start at about + length - 2. For a
    // length of 12 these are bytes 10 to 12, and cutting them off leaves a length of 9.
    GetIndexedString(about, kApplicationNameList, 1);
    // "About...;(-" carries its separator along in the menu's own syntax.
    if (about[0] >= 3 && std::memcmp(about + about[0] - 2, ";(-", 3) == 0) about[0] = uint8_t(about[0] - 3);
    TbxAppendMenu(menu, about);
    // There are no desk accessories to list.
    TbxAppendResMenu(menu, MakeFourCharCode("DRVR"));
    // The handle is kept twice: applicationMenu for inserting it first in each bar, the menus list
    // so that ReleaseEngineMenus disposes of it.
    gEngineMenus.applicationMenu = menu;
    gEngineMenus.menus.push_back(menu);
}

// Fills the slots with bar id's menus and shows them after the application
// menu; false when there is no such bar.
bool FillSlotsFromBar(int16_t id) {
    Handle bar = TbxGetResource(kMenuBarType, id);
    if (!bar) return false;
    int32_t size = TbxGetHandleSize(bar);
    int16_t count = 0;
    // The resource is a count word followed by one two-byte menu id per menu. One shorter than 2
    // bytes leaves the count at 0 and gives a bar with only the application menu.
    if (size >= 2) std::memcpy(&count, TbxDeref(bar), 2);
    // Slots are cleared first, or a short bar would keep the last menus of a longer one filled
    // before it.
    std::fill(std::begin(gEngineMenus.slots), std::end(gEngineMenus.slots), Handle(0));
    TbxClearMenuBar();
    if (gEngineMenus.applicationMenu) TbxInsertMenu(gEngineMenus.applicationMenu, 0);
    // The size test guards against a count larger than the data: with 8 bytes, i stops after 2,
    // since three ids end at byte 8 exactly.
    for (int16_t i = 0; i < count && i < kEngineMenuSlotCount && 2 + 2 * (i + 1) <= size; ++i) {
        int16_t menuId;
        // The bar is dereferenced anew on each pass, because EngineMenu allocates memory and a
        // handle's block may move when that happens.
        std::memcpy(&menuId, TbxDeref(bar) + 2 + 2 * i, 2);
        Handle menu = EngineMenu(menuId);
        // A menu that could not be loaded leaves a null slot, so slot positions still match the
        // order in the resource.
        gEngineMenus.slots[i] = menu;
        if (menu) TbxInsertMenu(menu, 0);
    }
    TbxReleaseResource(bar);
    return true;
}

// The grid menus: colour grids (150 and the size items' 121 to 133), the
// two-section colour menu 108, the pattern menus 103 and 104 and the
// line-width menu 101, all hierarchical.
void BuildCustomSubmenus() {
    struct CustomMenu {
        int16_t id;
        CustomMenuKind kind;
    };
    std::vector<CustomMenu> custom{{150, kColorGridMenu}, {108, kTwoSectionColorMenu}, {103, kPatternMenu},
                                   {104, kPatternMenu}, {101, kLineWidthMenu}};
    for (int16_t id = kFirstSizeSubmenu; id < kFirstSizeSubmenu + kSizeItemCount; ++id)
        custom.push_back({id, kColorGridMenu});
    for (const CustomMenu& entry : custom) {
        // An id already in the current menu list is left alone, so a menu supplied by the
        // resources wins over the grid made here.
        if (TbxGetMenuHandle(entry.id)) continue;
        Handle menu = NewCustomMenu(entry.id, entry.kind);
        if (!menu) continue;
        gEngineMenus.menus.push_back(menu);
        TbxInsertMenu(menu, kHierarchicalMenu);
    }
}

// Works on whatever menu list is current, so it has to run after the bars are filled and before
// the default list is taken.
void BuildStyleSubmenus() {
    if (Handle fonts = EngineMenu(kFontMenuId)) TbxInsertMenu(fonts, kHierarchicalMenu);
    for (int16_t id : kStyleMenuIds)
        if (Handle menu = EngineMenu(id)) TbxInsertMenu(menu, kHierarchicalMenu);
    // This menu was already inserted by the loop above; EngineMenu returns the same shared handle,
    // and only its items are changed here.
    if (Handle sizes = EngineMenu(kSizeMenuId))
        for (int16_t item = 1; item <= kSizeItemCount && item <= TbxCountMItems(sizes); ++item) {
            TbxSetItemCmd(sizes, item, kSubmenuKey);
            // For an item with the submenu key, the mark holds the submenu's id instead of a check
            // mark: item 1 gets 121 and item 13 gets 133.
            TbxSetItemMark(sizes, item, int16_t(kFirstSizeSubmenu + item - 1));
        }
    BuildCustomSubmenus();
}

bool MainWindowIsFront() {
    WindowPtr main = MainWindow();
    return main && FindFrontWindowOfCurrentProcess() == main;
}

// The item definition of a choice among the current process's menus.
uint8_t* ProcessMenuItem(int16_t menuId, int16_t item) {
    // Returns a pointer into the menu record's block, valid only until that block moves or
    // changes, so callers copy the item before running anything. The result is null for an unknown
    // menu or an item outside the record.
    int16_t position = FindMenuIndexOfProcess(menuId);
    Handle record = position ? MenuRecordOfProcessPosition(position) : 0;
    if (!record || item < 1) return nullptr;
    int16_t count;
    std::memcpy(&count, TbxDeref(record), 2);
    int32_t at = kMenuRecordItemsOffset + int32_t(item - 1) * kMenuItemRecordSize;
    // The item must lie within both the stored count and the real size of the handle. Items count
    // from 1, so item 3 starts two records after the items offset.
    if (item > count || at + kMenuItemRecordSize > TbxGetHandleSize(record)) return nullptr;
    return TbxDeref(record) + at;
}

// An empty method name: the user leaves the user environment, or, when the
// user may not use it, everything is aborted.
void LeaveUserEnvironment() {
    if (CanUseUserEnvironment())
        gMainLoop.eventLoopStopped = 1;
    else
        gMainLoop.abortRequest = 1;
}

// The method of a menu item in a process of its own, kind 2.
void StartMenuMethodProcess(int16_t position, int16_t resource, const uint8_t* itemText) {
    uint8_t name[32];
    if (gEngineMenus.nameMenuProcessesByItem && itemText[0]) {
        // The name is a Pascal string in 32 bytes, one for the length and 31 for text; an item
        // text of 40 characters is cut to its first 31.
        name[0] = std::min<uint8_t>(itemText[0], 31);
        std::memcpy(name + 1, itemText + 1, name[0]);
    } else {
        // Without a usable item text the names are numbered, so that processes stay
        // distinguishable. The counter goes back to its initial value when ReleaseEngineMenus
        // resets the state.
        std::string text = "ML_" + std::to_string(++gEngineMenus.menuProcessCounter);
        name[0] = uint8_t(text.size());
        std::memcpy(name + 1, text.data(), text.size());
    }
    StartMethodProcess(position, resource, name, 0);
}

// The method of a menu item in the user process itself.
void RunMenuMethodHere(int16_t position, int16_t resource, int32_t choice) {
    LoadFormCompanionResource(resource);
    // The lines are taken out of gForms before the call, so a load made by the running method
    // cannot replace them. From here on this function owns them and disposes of them after the
    // call.
    Handle lines = gForms.companionList;
    int16_t count = gForms.companionCount;
    gForms.companionList = 0;
    gForms.companionCount = 0;
    PushMethodCall(position, 0);
    if (ProcessRecord* self = CurrentProcessRecord()) self->chosenMenuItem = choice;
    CallMethod(lines, count, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, resource);
    PopCallChain();
    // The record is looked up again, not reused from before the call, because the method has run
    // in between.
    ProcessRecord* self = CurrentProcessRecord();
    ShowPendingDebugWindow(self ? self->currentLanguageWindow : nullptr);
    DisposeHandleList(&lines, &count);
    // The user process lives on after the method, so what the method left open is ended here: its
    // transaction, its print job, its windows and the current record of each table.
    CancelTransaction();
    EndPrintJobIfOwner();
    CloseProcessWindowsToLevel(1);
    for (int16_t table = 1; table <= GetTableCount(); ++table) UnloadCurrentRecord(table);
}

void RunMenuItem(const uint8_t* entry, int32_t choice) {
    const uint8_t* method = entry + kMenuItemMethodOffset;
    int16_t itemGroup;
    std::memcpy(&itemGroup, entry + kMenuItemGroupOffset, 2);
    if (method[0] == 0) {
        LeaveUserEnvironment();
        return;
    }
    // Access is tested twice: first the item's own group here, then the method's group below,
    // which lets everyone in when it is 0.
    if (!IsCurrentUserInGroup(itemGroup)) {
        ShowNoAccessAlert();
        return;
    }
    int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), method);
    int16_t resource = 0, group = 0;
    if (position > 0) {
        // Positions count from 1, so position 3 is found two entries into the directory.
        const uint8_t* m = TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1);
        std::memcpy(&resource, m + kMethodResourceOffset, 2);
        std::memcpy(&group, m + kMethodGroupOffset, 2);
    }
    if (position > 0 && (group == 0 || IsCurrentUserInGroup(group))) {
        // Bit 0 of the item's flags selects a process of its own; otherwise the caller waits here
        // until the method returns.
        if (entry[kMenuItemFlagsOffset] & 1)
            StartMenuMethodProcess(position, resource, entry);
        else
            RunMenuMethodHere(position, resource, choice);
    } else if (position > 0) {
        // Reached only when the method exists but its group shuts the user out. A name that
        // matches no method runs nothing and reports nothing.
        ReportError(63, -9991);
    }
    if (WindowPtr main = MainWindow()) TbxClipRect(&main->portRect);
    TbxHiliteMenu(0);
    ScheduleMenuBarUpdate();
}

} // namespace

void ReleaseEngineMenus() {
    for (EngineMenuBarSnapshot& s : gEngineMenus.snapshots)
        if (s.menuList) TbxDisposeHandle(s.menuList);
    if (gEngineMenus.defaultMenuList) TbxDisposeHandle(gEngineMenus.defaultMenuList);
    // The bar is emptied before the menus are disposed of, so the current menu list never points
    // to freed ones.
    TbxClearMenuBar();
    for (Handle menu : gEngineMenus.menus) TbxDisposeMenu(menu);
    // Resetting the whole state clears the borrowed pointers too and makes a second call harmless.
    gEngineMenus = EngineMenuState{};
}

void BuildEngineMenuBars() {
    ReleaseEngineMenus();
    BuildApplicationMenu();
    // Bar n is 'MBAR' 127 + n; a bar without a resource installs nothing.
    for (int16_t id = kFirstEngineBar; id < kFirstEngineBar + kMostEngineBars; ++id) {
        EngineMenuBarSnapshot snapshot{};
        if (FillSlotsFromBar(id)) {
            std::copy(std::begin(gEngineMenus.slots), std::end(gEngineMenus.slots), snapshot.slots);
            snapshot.menuList = TbxGetMenuBar();
        }
        // A missing bar still takes an empty entry, which keeps the numbering: without 'MBAR' 129,
        // resource 130 is still bar 3. Only the empty entries at the end are dropped.
        gEngineMenus.snapshots.push_back(snapshot);
    }
    while (!gEngineMenus.snapshots.empty() && !gEngineMenus.snapshots.back().menuList) gEngineMenus.snapshots.pop_back();
    BuildStyleSubmenus();
    // Taken from the last bar that was found, now with the style submenus added. The snapshots
    // were taken earlier and do not contain them.
    gEngineMenus.defaultMenuList = TbxGetMenuBar();
    TbxClearMenuBar();
    if (gEngineMenus.applicationMenu) TbxInsertMenu(gEngineMenus.applicationMenu, 0);
}

// Bars count from 1. The result is 0 for a number out of range and for a bar without a resource;
// the handle stays owned by gEngineMenus.
Handle EngineMenuBarList(int16_t n) {
    if (n < 1 || n > int16_t(gEngineMenus.snapshots.size())) return 0;
    return gEngineMenus.snapshots[size_t(n - 1)].menuList;
}

void UpdateEditMenu() {
    if (!MainWindowIsFront()) return;
    TbxHiliteMenu(0);
    Handle edit = TbxGetMenuHandle(kEngineEditMenuId);
    if (!edit) return;
    // The main window is the front one of this process, yet a window of another owner may lie
    // before it. Only then do items 3 to 6 have something to act on.
    bool other = TbxFrontWindow() != MainWindow();
    for (int16_t item = 3; item <= kClearItem; ++item)
        other ? TbxEnableItem(edit, item) : TbxDisableItem(edit, item);
    TbxDisableItem(edit, kUndoItem);
    TbxDisableItem(edit, kSelectAllItem);
    TbxEnableItem(edit, kShowClipboardItem);
}

void HandleMenuCommandOfUserProcess(int32_t choice) {
    gEngineMenus.commandKeyItem = gEngineMenus.commandKeyMenu = 0;
    // The high word is the menu id and the low word the item: 0x00810003 is item 3 of menu 129.
    int16_t menuId = int16_t(choice >> 16), item = int16_t(choice & 0xFFFF);
    if (menuId == 0) return;
    // The first menu's items and the Help menu are not the application's.
    if (HandleApplicationMenuChoice(choice)) return;
    if (menuId == kEngineEditMenuId) {
        // Undo to clear belong to a system window when one is in front.
        if (item < kClearItem)
            TbxSystemEdit(int16_t(item - 1));
        else if (item == kShowClipboardItem)
            ShowClipboardWindow();
    } else if (uint8_t* entry = ProcessMenuItem(menuId, item)) {
        uint8_t copy[kMenuItemRecordSize];
        // The method may change the menus it came from.
        std::memcpy(copy, entry, sizeof copy);
        RunMenuItem(copy, choice);
    } else {
        TbxHiliteMenu(0);
    }
    // The steps from here on also follow a choice that matched no item; only an empty choice and
    // one taken by the application menu return earlier.
    if (ReadCustomWord(kRestoreAfterCommandOffset) == 1) PlaceMainWindowByKind();
    if (WindowPtr main = MainWindow()) InvalidateWholeWindow(main);
    TbxHiliteMenu(0);
}

void AdjustFontMetrics(int16_t font, FontMetrics* m) {
    if (font == 0 || font == 3) return;
    int16_t lineUnit = ReadCustomWord(72), lineStep = ReadCustomWord(74), leastLeading = ReadCustomWord(60);
    if (lineUnit != 0) {
        // Subtracting 1 before dividing and adding 1 after rounds up to whole units: a height of
        // 17 with a unit of 10 gives 2 units, and a height of 20 also gives 2.
        int32_t step = ((m->ascent + m->descent + m->leading - 1) / lineUnit + 1) * lineStep;
        if (m->leading < step) m->ascent = int16_t(m->ascent + step - m->leading);
    } else if (m->leading < leastLeading / 256) {
        // The setting counts in 256ths, so 768 asks for 3. With a leading of 1 the ascent grows by
        // 2, while the leading itself stays as it was.
        m->ascent = int16_t(m->ascent + leastLeading / 256 - m->leading);
    }
}

namespace {
// Null until InstallDeferredCallbacks has run, so a caller of DeferredFontMetricsAdjuster may get
// null.
FontMetricsAdjuster gDeferredAdjuster = nullptr;
}

void InstallDeferredCallbacks() { gDeferredAdjuster = AdjustFontMetrics; }

FontMetricsAdjuster DeferredFontMetricsAdjuster() { return gDeferredAdjuster; }

int16_t StartMethodProcess(int16_t position, int16_t resource, const uint8_t* name, int16_t waitOption) {
    LoadFormCompanionResource(resource);
    // Starts from an empty hand-over, so nothing of an earlier start remains, and is filled before
    // the process is created so that the data is ready whenever its body begins.
    gProcessHandOver = LanguageProcessHandOver();
    gProcessHandOver.methodLines = gForms.companionList;
    gProcessHandOver.lineCount = gForms.companionCount;
    gProcessHandOver.methodNumber = position;
    // gForms gives up the lines here; otherwise two places would own the same handle.
    gForms.companionList = 0;
    gForms.companionCount = 0;
    int16_t slot = CreateLanguageProcess(LanguageProcessBody, waitOption, GetStackSizeSetting(4), name, 0);
    if (slot) {
        SetProcessKind(slot, kMenuMethodProcessKind);
    } else {
        // No process was created to take the lines, so they are disposed of here and the caller
        // gets 0.
        DisposeHandleList(&gProcessHandOver.methodLines, &gProcessHandOver.lineCount);
        gProcessHandOver = LanguageProcessHandOver();
    }
    return slot;
}
