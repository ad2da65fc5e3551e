/*
 * Loads menu bars and menus from the structure's resources, shares them between processes by
 * counting uses, and puts them on the bar shown. LoadMenuBar copies a 'BAQZ' and has
 * GetMenuOfMenuBar build or reuse a toolbox menu for each 'MENQ' it lists; ReleaseMenuBar undoes
 * one such load. A process has a base bar and may add a second one, whose menus take the positions
 * after the base's. A changed base bar shows only after RebuildProcessMenuBar, which also drops
 * the added bar. The state is shared by the processes, with two locks that their holder can take
 * again.
 */
#include "engine/services/MenuBars.h"

#include "engine/services/EngineMenus.h"
#include "engine/services/MainLoop.h"
#include "engine/services/ToolBar.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/memory/MemoryWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <bitset>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr FourCharCode kBarType = MakeFourCharCode("BAQZ");
constexpr FourCharCode kMenuType = MakeFourCharCode("MENQ");
constexpr FourCharCode kToolChoice = MakeFourCharCode("Tool");
// The list whose first string is the title that places the Edit menu after
// the bar's first menu.
constexpr int16_t kFirstMenuTitleList = 79;
constexpr int32_t kStructureReadWait = 30;
// What an empty text shows as.
const uint8_t kEmptyText[] = {1, 0xCA};

// There is one entry for a 'MENQ' id however many bars list it; the use count inside the record
// says how many loads hold it.
struct BuiltMenu {
    int16_t id; // the 'MENQ' id
    Handle record;
};

// A process's own bars beyond its base bar number (ProcessRecord::menuBarNumber).
struct ProcessMenus {
    int16_t added = 0;
    // The base bar counted as one use while the process shows it.
    int16_t baseLoaded = 0;
    // The toolbox menus by position (index 0 unused).
    std::vector<Handle> installed{0};
    // When set, loading a menu that is already built puts its items back to their definition.
    uint8_t refresh = 0;
};

// Held by one process at a time; the holder may take it again.
struct ProcessLock {
    int16_t holder = 0;
    int16_t depth = 0;
};

struct MenuBarState {
    std::vector<Handle> bars; // bar n's record at n - 1 while it is loaded
    std::vector<BuiltMenu> built;
    // Bit i stands for the toolbox menu id kFirstBuiltMenuId + i and is set while that id is in
    // use.
    std::bitset<kBuiltMenuIdCount> ids;
    ProcessLock busy;
    ProcessLock structureRead;
    std::map<const ProcessRecord*, ProcessMenus> processes;
    Handle currentMenuList = 0;
    // This and heldResourceFile are filled by the outermost BeginStructureRead and put back by the
    // matching EndStructureRead. Between reads they are 0 and -1.
    Handle heldMenuList = 0;
    int16_t heldResourceFile = -1;
};

MenuBarState& S() {
    static MenuBarState state;
    return state;
}

// The entry is made on first use. A std::map does not move its entries when others are added, so
// the reference stays good until ReleaseProcessMenus or ResetMenuBars removes the entry.
ProcessMenus& Mine() { return S().processes[CurrentProcessRecord()]; }

int16_t Word(Handle h, int32_t at) {
    int16_t v;
    std::memcpy(&v, TbxDeref(h) + at, 2);
    return v;
}
void PutWord(Handle h, int32_t at, int16_t v) { std::memcpy(TbxDeref(h) + at, &v, 2); }
int32_t Long(Handle h, int32_t at) {
    int32_t v;
    std::memcpy(&v, TbxDeref(h) + at, 4);
    return v;
}
void PutLong(Handle h, int32_t at, int32_t v) { std::memcpy(TbxDeref(h) + at, &v, 4); }

bool Live(Handle h) { return h && h != Handle(-1) && TbxIsValidHandle(h); }

// Waits (yielding, with a delay when asked) while another process holds the
// lock, then takes it.
void Take(ProcessLock& lock, int32_t delay) {
    int16_t me = GetCurrentProcessNumber();
    // A process that already holds the lock passes straight through, and depth counts its takes.
    // Each Take therefore needs its own Give, and the lock is free again only when depth is back
    // at 0.
    while (lock.depth > 0 && lock.holder != me) {
        if (delay) DelayProcess(me, delay);
        YieldProcess();
    }
    lock.holder = me;
    ++lock.depth;
}
void Give(ProcessLock& lock) {
    if (lock.depth > 0 && --lock.depth == 0) lock.holder = 0;
}

// A 'BAQZ' whose menus lie inside it.
bool BarIsSound(Handle bar) {
    // The size is tested before the count is read, and the count must then fit the block, so loops
    // over the entries of a sound bar stay inside it.
    if (!Live(bar) || TbxGetHandleSize(bar) < kMenuBarMenusOffset) return false;
    int16_t count = Word(bar, 0);
    return count >= 0 && kMenuBarMenusOffset + int32_t(count) * kMenuBarEntrySize <= TbxGetHandleSize(bar);
}

// A 'MENQ' whose title and items lie inside it.
bool MenuIsSound(Handle menu) {
    if (!Live(menu) || TbxGetHandleSize(menu) < kMenuRecordItemsOffset) return false;
    int16_t count = Word(menu, 0);
    return count >= 0 && TbxDeref(menu)[kMenuRecordTitleOffset] <= 15 &&
           kMenuRecordItemsOffset + int32_t(count) * kMenuItemRecordSize <= TbxGetHandleSize(menu);
}

int16_t BarCount() { return int16_t(gStructure.menuBars.size()); }

Handle LoadedBar(int16_t n) {
    return n >= 1 && n <= int16_t(S().bars.size()) ? S().bars[size_t(n - 1)] : 0;
}

int16_t MenusOf(Handle bar) { return bar ? Word(bar, 0) : 0; }

// Positions count from 1, so menu 1 lies at kMenuBarMenusOffset itself. An entry is the 'MENQ' id
// and, 2 bytes on, a handle: the built record in a loaded bar, the 'MENQ' resource in the 'BAQZ'
// it was copied from.
int16_t BarMenuId(Handle bar, int16_t index) {
    return Word(bar, kMenuBarMenusOffset + (index - 1) * kMenuBarEntrySize);
}
Handle BarMenuRecord(Handle bar, int16_t index) {
    return Handle(Long(bar, kMenuBarMenusOffset + (index - 1) * kMenuBarEntrySize + 2));
}
Handle ToolboxMenuOf(Handle record) { return record ? Handle(Long(record, kMenuRecordMenuOffset)) : 0; }

// The menu count of bar n: its loaded record, else its resource.
int16_t BarMenuCount(int16_t n) {
    if (Handle bar = LoadedBar(n)) return MenusOf(bar);
    if (n < 1 || n > BarCount()) return 0;
    Handle resource = gStructure.menuBars[size_t(n - 1)].handle;
    return BarIsSound(resource) ? Word(resource, 0) : 0;
}

// A text of 31 characters at most, or a string-list reference ":list,index".
void ResolveText(const uint8_t* text, uint8_t* out) {
    uint8_t length = text[0] > 31 ? 31 : text[0];
    // The shortest reference, ":1,1", has 4 characters. With ":79,1" the loops read list 79 and
    // index 1 and end past the last character, so string 1 of list 79 is fetched. Text left over,
    // as in ":79,1x", makes the whole an ordinary text that is copied as it stands.
    if (length >= 4 && text[1] == ':') {
        int32_t list = 0, index = 0, i = 2;
        bool digits = false;
        for (; i <= length && text[i] >= '0' && text[i] <= '9'; ++i, digits = true) list = list * 10 + (text[i] - '0');
        if (digits && i <= length && text[i] == ',') {
            bool indexDigits = false;
            for (++i; i <= length && text[i] >= '0' && text[i] <= '9'; ++i, indexDigits = true)
                index = index * 10 + (text[i] - '0');
            if (indexDigits && i > length && list <= 32767 && index <= 32767) {
                GetIndexedString(out, int16_t(list), int16_t(index));
                return;
            }
        }
    }
    out[0] = length;
    std::memcpy(out + 1, text + 1, length);
}

void ResolveOrEmpty(const uint8_t* text, uint8_t* out) {
    ResolveText(text, out);
    if (out[0] == 0) std::memcpy(out, kEmptyText, sizeof kEmptyText);
}

// The pointer goes into the built vector, so the next push_back or erase there may invalidate it.
BuiltMenu* FindBuilt(int16_t id) {
    for (BuiltMenu& b : S().built)
        if (b.id == id) return &b;
    return nullptr;
}

void AddUse(Handle record, int16_t delta) {
    PutWord(record, kMenuRecordUseOffset, int16_t(Word(record, kMenuRecordUseOffset) + delta));
}

void SendExternalWindowsEvent(int16_t kind) {
    ToolboxEvent event{};
    event.kind = kind;
    RouteExternalWindowEvent(&event);
}

// A beforeId of 0 puts the menu after those already in the bar. An id that is not among the
// engine's menus inserts nothing.
void InsertEngineMenu(int16_t id, int16_t beforeId) {
    for (Handle menu : gEngineMenus.menus)
        if (TbxDerefAs<MenuInfo>(menu)->menuID == id) {
            TbxInsertMenu(menu, beforeId);
            return;
        }
}

// Clears the process's bar numbers that are out of range or not loaded.
void ForgetStaleBars(ProcessRecord* record, ProcessMenus& mine) {
    if (mine.added && !LoadedBar(mine.added)) mine.added = 0;
    if (record && record->menuBarNumber && !LoadedBar(record->menuBarNumber)) record->menuBarNumber = 0;
}

int16_t BaseBar() {
    ProcessRecord* record = CurrentProcessRecord();
    return record ? record->menuBarNumber : 0;
}

void Install(ProcessMenus& mine, int16_t position, Handle menu) {
    if (mine.installed.size() <= size_t(position)) mine.installed.resize(size_t(position) + 1, 0);
    mine.installed[size_t(position)] = menu;
}

// Releases the base bar's use the process holds.
void ReleaseBaseLoad(ProcessMenus& mine) {
    // baseLoaded is the number whose use was counted. The process record may name another bar by
    // now, and releasing that one would upset the counts.
    if (mine.baseLoaded) ReleaseMenuBar(mine.baseLoaded);
    mine.baseLoaded = 0;
}

} // namespace

// --- Bars and their menus ---

Handle LoadMenuBar(int16_t n) {
    MenuBarState& s = S();
    Take(s.busy, 0);
    Handle answer = 0;
    if (n >= 1 && n <= BarCount()) {
        // The vector is brought to full size before slot refers into it. The busy lock then keeps
        // another process's LoadMenuBar from resizing it while this one yields.
        if (s.bars.size() < size_t(BarCount())) s.bars.resize(size_t(BarCount()), 0);
        Handle& slot = s.bars[size_t(n - 1)];
        if (slot) {
            // A bar already in memory gains one use, and so does each of its built menus, because
            // ReleaseMenuBar takes one from both.
            PutWord(slot, 2, int16_t(Word(slot, 2) + 1));
            bool refresh = Mine().refresh;
            for (int16_t i = 1; i <= MenusOf(slot); ++i)
                if (Handle record = BarMenuRecord(slot, i)) {
                    AddUse(record, 1);
                    if (refresh) RefreshMenuItems(record);
                }
            answer = slot;
        } else {
            BeginStructureRead(0);
            MenuBarEntry& entry = gStructure.menuBars[size_t(n - 1)];
            Handle resource = 0;
            if (entry.id != -1) {
                resource = Live(entry.handle) ? entry.handle : GetResource(kBarType, entry.id, 0);
                entry.handle = resource;
            }
            if (BarIsSound(resource)) {
                // The 'MENQ' handles are noted in the resource before any menu is built, since
                // GetMenuOfMenuBar looks there for them.
                for (int16_t i = 1; i <= Word(resource, 0); ++i) {
                    int32_t at = kMenuBarMenusOffset + (i - 1) * kMenuBarEntrySize;
                    PutLong(resource, at + 2, int32_t(FindResourceHandle(kMenuType, Word(resource, at))));
                }
                Handle copy = 0;
                // The use count and the built records go into a copy, so the resource keeps its
                // own count word and the noted 'MENQ' handles.
                CloneHandleNoGrow(resource, &copy);
                if (copy) {
                    PutWord(copy, 2, 1);
                    for (int16_t i = 1; i <= Word(copy, 0); ++i) {
                        int32_t at = kMenuBarMenusOffset + (i - 1) * kMenuBarEntrySize;
                        // A menu that cannot be built leaves 0 in its entry. Its position still
                        // counts, so the menus after it keep their numbers, and later loops have
                        // to skip the zero.
                        PutLong(copy, at + 2, int32_t(GetMenuOfMenuBar(Word(copy, at), n, i)));
                    }
                    slot = answer = copy;
                }
            }
            EndStructureRead();
        }
    }
    Give(s.busy);
    return answer;
}

void ReleaseMenuBar(int16_t n) {
    MenuBarState& s = S();
    Take(s.busy, 0);
    if (Handle bar = LoadedBar(n)) {
        // The menus go first, because their ids are read from the bar, which may be disposed just
        // below. With two loads the bar's count falls from 2 to 1 and the bar stays; the next
        // release disposes it.
        for (int16_t i = 1; i <= MenusOf(bar); ++i)
            if (BarMenuRecord(bar, i)) FreeMenuOfMenuBar(BarMenuId(bar, i));
        PutWord(bar, 2, int16_t(Word(bar, 2) - 1));
        if (Word(bar, 2) <= 0) {
            TbxDisposeHandle(bar);
            s.bars[size_t(n - 1)] = 0;
        }
    }
    Give(s.busy);
}

Handle GetMenuOfMenuBar(int16_t id, int16_t n, int16_t position) {
    // The caller gets one use of the record on either path and gives it back with
    // FreeMenuOfMenuBar.
    if (BuiltMenu* built = FindBuilt(id)) {
        if (Mine().refresh) RefreshMenuItems(built->record);
        AddUse(built->record, 1);
        return built->record;
    }
    Handle resource = 0;
    if (n >= 1 && n <= BarCount()) {
        Handle bar = gStructure.menuBars[size_t(n - 1)].handle;
        if (BarIsSound(bar) && position >= 1 && position <= Word(bar, 0)) {
            Handle noted = BarMenuRecord(bar, position);
            // A noted handle counts only if it is still live and is the one the resource lookup
            // gives now; otherwise the 'MENQ' is fetched again.
            if (Live(noted) && noted == FindResourceHandle(kMenuType, id)) resource = noted;
        }
    }
    if (!resource) resource = GetResource(kMenuType, id, 0);
    if (!MenuIsSound(resource)) return 0;
    Handle copy = 0;
    CloneHandleNoGrow(resource, &copy);
    if (!copy) return 0;
    // The word copied from the resource is no real count, so it starts at 0 here and the AddUse
    // below makes it 1.
    PutWord(copy, kMenuRecordUseOffset, 0);
    int16_t menuId = AllocateMenuId();
    PutLong(copy, kMenuRecordMenuOffset, int32_t(BuildMenu(copy, menuId)));
    S().built.push_back({id, copy});
    AddUse(copy, 1);
    return copy;
}

void FreeMenuOfMenuBar(int16_t id) {
    std::vector<BuiltMenu>& built = S().built;
    for (size_t i = 0; i < built.size(); ++i) {
        if (built[i].id != id) continue;
        Handle record = built[i].record;
        AddUse(record, -1);
        if (Word(record, kMenuRecordUseOffset) > 0) return;
        Handle menu = ToolboxMenuOf(record);
        // The id is read while the menu still exists, since both the id table and the tool bar
        // need it after this.
        int16_t menuId = menu ? TbxDerefAs<MenuInfo>(menu)->menuID : 0;
        if (menu) {
            FreeMenuId(menuId);
            RemoveToolBarButtonsOfMenu(menuId);
            TbxDisposeMenu(menu);
        }
        TbxDisposeHandle(record);
        built.erase(built.begin() + std::ptrdiff_t(i));
        return;
    }
}

Handle BuildMenu(Handle record, int16_t menuId) {
    uint8_t title[256];
    ResolveOrEmpty(TbxDeref(record) + kMenuRecordTitleOffset, title);
    Handle menu = TbxNewMenu(menuId, title);
    if (!menu) return 0;
    std::vector<int16_t> buttons;
    for (int16_t i = 0; i < Word(record, 0); ++i) {
        int32_t at = kMenuRecordItemsOffset + int32_t(i) * kMenuItemRecordSize;
        SetMenuItemsFromEntries(TbxDeref(record) + at, menu);
        if (int32_t picture = Long(record, at + kMenuItemPictureOffset); picture > 0) {
            // Buttons are listed in pairs of item number and picture. The third item, i = 2, with
            // picture 500 adds 3 and 500.
            buttons.push_back(int16_t(i + 1));
            buttons.push_back(int16_t(picture));
        }
    }
    SetMenuToolBarButtons(menuId, buttons.empty() ? nullptr : &buttons);
    return menu;
}

void SetMenuItemsFromEntries(const uint8_t* entry, Handle menu) {
    int16_t item = int16_t(TbxCountMItems(menu) + 1);
    uint8_t bits = entry[kMenuItemStyleOffset];
    uint8_t text[256];
    if (bits & 0x02)
        std::memcpy(text, "\001-", 2);
    else
        ResolveOrEmpty(entry, text);
    TbxAppendMenu(menu, text);
    // If the append did not add exactly one item, item does not name the new entry, so the
    // settings below are left out and cannot land on a wrong one.
    if (TbxCountMItems(menu) != item) return;
    if (bits & 0x04) {
        uint8_t key = entry[kMenuItemKeyOffset];
        // A lower-case key becomes a capital, as 'p' gives 'P'. Zero and a space mean that the
        // item has no key.
        if (key >= 'a' && key <= 'z') key = uint8_t(key - 'a' + 'A');
        if (key != 0 && key != ' ') TbxSetItemCmd(menu, item, key);
    }
    int16_t style = 0;
    // The entry keeps the style bits in the reverse order of the toolbox's, from bold at 0x80 to
    // shadow at 0x08. With bits 0xC1 the style is 1 + 2 = 3, bold and italic, and 0x01 enables the
    // item.
    if (bits & 0x80) style |= 1;
    if (bits & 0x40) style |= 2;
    if (bits & 0x20) style |= 4;
    if (bits & 0x10) style |= 8;
    if (bits & 0x08) style |= 16;
    TbxSetItemStyle(menu, item, style);
    TbxSetItemMark(menu, item, entry[kMenuItemMarkOffset]);
    // This follows TbxSetItemMark because a check is itself a mark; the other way round, the
    // entry's mark would replace it.
    if (entry[kMenuItemFlagsOffset] & 0x80) TbxCheckItem(menu, item, true);
    if (bits & 0x01)
        TbxEnableItem(menu, item);
    else
        TbxDisableItem(menu, item);
    int16_t icon;
    std::memcpy(&icon, entry + kMenuItemIconOffset, 2);
    if (icon) TbxSetItemIcon(menu, item, icon);
}

void RefreshMenuItems(Handle record) {
    Handle menu = ToolboxMenuOf(record);
    if (!menu || !TbxIsValidHandle(menu)) return;
    // Item 0 stands for the whole menu, so a menu disabled as a whole is enabled again before its
    // items are rebuilt.
    TbxEnableItem(menu, 0);
    // The items go: the title and the zero byte that ends the items stay.
    int32_t end = kMenuDataOffset + 1 + TbxDeref(menu)[kMenuDataOffset];
    // With a title of 4 characters, end is kMenuDataOffset + 5 and the block shrinks to one byte
    // more. The handle and the menu id stay the same, so bars and installed lists that refer to
    // this menu still find it.
    TbxSetHandleSize(menu, end + 1);
    TbxDeref(menu)[end] = 0;
    for (int16_t i = 0; i < Word(record, 0); ++i)
        SetMenuItemsFromEntries(TbxDeref(record) + kMenuRecordItemsOffset + int32_t(i) * kMenuItemRecordSize, menu);
}

int16_t AllocateMenuId() {
    std::bitset<kBuiltMenuIdCount>& ids = S().ids;
    // The lowest free id is taken, so one given back by FreeMenuId is used again before higher
    // ones.
    for (int i = 0; i < kBuiltMenuIdCount; ++i)
        if (!ids[size_t(i)]) {
            ids[size_t(i)] = true;
            return int16_t(kFirstBuiltMenuId + i);
        }
    return kFirstBuiltMenuId;
}

void FreeMenuId(int16_t menuId) {
    // Ids outside the built range, such as those of other menus, have no bit and are ignored.
    int bit = menuId - kFirstBuiltMenuId;
    if (bit >= 0 && bit < kBuiltMenuIdCount) S().ids[size_t(bit)] = false;
}

int16_t BuiltMenuCount() { return int16_t(S().built.size()); }

int16_t BuiltMenuUseCount(int16_t id) {
    BuiltMenu* built = FindBuilt(id);
    return built ? Word(built->record, kMenuRecordUseOffset) : 0;
}

void ResetMenuBars() {
    MenuBarState& s = S();
    // Use counts are ignored here. Several bars may point to one record, so records are disposed
    // through built, where each stands once, and not through the bars.
    for (Handle& bar : s.bars)
        if (bar) TbxDisposeHandle(bar);
    for (BuiltMenu& b : s.built) {
        if (Handle menu = ToolboxMenuOf(b.record)) {
            RemoveToolBarButtonsOfMenu(TbxDerefAs<MenuInfo>(menu)->menuID);
            TbxDisposeMenu(menu);
        }
        TbxDisposeHandle(b.record);
    }
    s.bars.clear();
    s.built.clear();
    s.ids.reset();
    s.processes.clear();
    s.busy = {};
    s.structureRead = {};
}

// --- The current process's menus ---

void SetProcessMenuBar(int16_t n) {
    ProcessMenus& mine = Mine();
    if (n == mine.added) return;
    // The old added bar goes even when n is out of range, so passing 0 simply removes it.
    DropProcessMenuBar(mine.added);
    mine.added = 0;
    if (n < 1 || n > BarCount()) return;
    mine.added = n;
    // Added menus are numbered after the base's: with 3 base menus, the 2 menus of an added bar
    // get positions 4 and 5. In process 1, once quitting is requested, they start at 1.
    int16_t offset = BaseBar() ? BarMenuCount(BaseBar()) : 0;
    if (gMainLoop.quitRequested && GetCurrentProcessNumber() == 1) offset = 0;
    InsertMenuBarMenus(offset, n);
    RequestMenuBarUpdate();
}

void InsertMenuBarMenus(int16_t offset, int16_t n) {
    // The use taken here is held while the bar is added and is given back by DropProcessMenuBar.
    Handle bar = LoadMenuBar(n);
    if (!bar) return;
    ProcessMenus& mine = Mine();
    for (int16_t i = 1; i <= MenusOf(bar); ++i) {
        Handle menu = ToolboxMenuOf(BarMenuRecord(bar, i));
        Install(mine, int16_t(offset + i), menu);
        if (menu) TbxInsertMenu(menu, 0);
    }
}

void DropProcessMenuBar(int16_t n) {
    ProcessMenus& mine = Mine();
    if (n == 0 || n != mine.added) return;
    Handle bar = LoadedBar(n), base = LoadedBar(BaseBar());
    bool quitting = gMainLoop.quitRequested && GetCurrentProcessNumber() == 1;
    for (int16_t i = 1; bar && i <= MenusOf(bar); ++i) {
        Handle menu = ToolboxMenuOf(BarMenuRecord(bar, i));
        if (!menu) continue;
        bool inBase = false;
        // A 'MENQ' listed in both bars is one toolbox menu with one id, so deleting it for the
        // added bar would take it from the base as well. It is left in place, except when process
        // 1 is quitting.
        for (int16_t j = 1; base && !quitting && j <= MenusOf(base); ++j)
            inBase = inBase || BarMenuId(base, j) == BarMenuId(bar, i);
        if (!inBase) TbxDeleteMenu(TbxDerefAs<MenuInfo>(menu)->menuID);
    }
    // Released only after the menus have left the bar shown, since this may dispose them and the
    // loop above reads their ids.
    ReleaseMenuBar(n);
    mine.added = 0;
    mine.installed.resize(size_t(BarMenuCount(BaseBar())) + 1);
}

void RebuildProcessMenuBar() {
    SendExternalWindowsEvent(41);
    TbxHiliteMenu(0);
    ProcessMenus& mine = Mine();
    DropProcessMenuBar(mine.added);
    TbxClearMenuBar();
    InsertEngineMenu(kApplicationMenuId, 0);
    // The bar shown has been cleared by now, so no menu that this release disposes is still in it.
    // If it was the last use, the load below reads the bar anew from its resource.
    ReleaseBaseLoad(mine);
    int16_t base = BaseBar();
    Handle bar = base ? LoadMenuBar(base) : 0;
    if (bar) mine.baseLoaded = base;
    mine.installed.assign(1, 0);
    bool editAfterFirst = false;
    if (bar && MenusOf(bar) > 0) {
        uint8_t first[256] = {}, expected[256] = {};
        if (Handle record = BarMenuRecord(bar, 1)) ResolveText(TbxDeref(record) + kMenuRecordTitleOffset, first);
        GetIndexedString(expected, kFirstMenuTitleList, 1);
        // For a bar of A, B and C, a match gives the application menu, A, Edit, B, C. Without one
        // the order is application menu, engine File, engine Edit, A, B, C. In both cases A, B and
        // C have positions 1 to 3, as the engine's menus are not entered in installed.
        editAfterFirst = ComparePStringsWildcard(first, expected) == 0;
    }
    if (!editAfterFirst) {
        // A bar that does not begin with its own File menu gets the
        // engine's, whose Quit (and its key) is the way out of a running
        // application; an application's File menu brings its own.
        InsertEngineMenu(kEngineFileMenuId, 0);
        InsertEngineMenu(kEngineEditMenuId, 0);
    }
    for (int16_t i = 1; bar && i <= MenusOf(bar); ++i) {
        Handle menu = ToolboxMenuOf(BarMenuRecord(bar, i));
        Install(mine, i, menu);
        if (menu) TbxInsertMenu(menu, 0);
        if (i == 1 && editAfterFirst) InsertEngineMenu(kEngineEditMenuId, 0);
    }
    RequestMenuBarUpdate();
    SendExternalWindowsEvent(40);
}

void ReleaseProcessMenus() {
    TbxHiliteMenu(0);
    ProcessMenus& mine = Mine();
    // The base bar number is still needed here to tell shared menus apart, so it is cleared only
    // further down. The map entry goes last because mine refers into it.
    DropProcessMenuBar(mine.added);
    TbxClearMenuBar();
    ReleaseBaseLoad(mine);
    if (ProcessRecord* record = CurrentProcessRecord()) record->menuBarNumber = 0;
    S().processes.erase(CurrentProcessRecord());
}

int16_t ProcessAddedMenuBar() { return Mine().added; }

void SetProcessRefreshMenus(bool on) { Mine().refresh = on ? 1 : 0; }

int16_t FindMenuIndexOfProcess(int16_t m) {
    ProcessMenus& mine = Mine();
    // Numbers of bars no longer loaded are cleared first, so that the counts below cover only
    // menus that exist.
    ForgetStaleBars(CurrentProcessRecord(), mine);
    int16_t base = MenusOf(LoadedBar(BaseBar())), added = MenusOf(LoadedBar(mine.added));
    // Numbers up to 100 are positions across both bars. With 3 base and 2 added menus, 4 answers 4
    // and 6 answers 0, while kAddedBarMenuBase + 2 is the second added menu and answers 5.
    if (m >= 0 && m <= 100) return m <= base + added ? m : 0;
    if (m > kAddedBarMenuBase && m <= kAddedBarMenuBase + 99) {
        int16_t k = int16_t(m - kAddedBarMenuBase);
        return k <= added ? int16_t(base + k) : 0;
    }
    // Other numbers are taken as toolbox menu ids. An installed handle may outlive its menu, so it
    // is checked before its id is read.
    for (size_t p = 1; p < mine.installed.size() && p <= size_t(base + added); ++p)
        if (Handle menu = mine.installed[p]; menu && TbxIsValidHandle(menu) && TbxDerefAs<MenuInfo>(menu)->menuID == m)
            return int16_t(p);
    return 0;
}

int16_t LocateMenuInBars(int16_t p, bool* added) {
    // With 3 base menus, position 5 is menu 2 of the added bar. The position is not checked
    // against the added bar's count, which is left to the caller.
    int16_t base = MenusOf(LoadedBar(BaseBar()));
    *added = p > base;
    return *added ? int16_t(p - base) : p;
}

Handle MenuRecordOfProcessPosition(int16_t position) {
    if (position < 1) return 0;
    bool added;
    int16_t index = LocateMenuInBars(position, &added);
    Handle bar = LoadedBar(added ? Mine().added : BaseBar());
    return bar && index <= MenusOf(bar) ? BarMenuRecord(bar, index) : 0;
}

// --- The menu bar shown ---

void SwitchMenuBar(int16_t n) {
    SendExternalWindowsEvent(41);
    TbxHiliteMenu(0);
    // Only the bar shown changes: the process keeps its loaded bars and their uses, and
    // RebuildProcessMenuBar can show the base bar again. A number without an engine list leaves
    // the bar empty.
    TbxClearMenuBar();
    if (n == 1)
        InsertEngineMenu(kApplicationMenuId, 0);
    else if (Handle list = EngineMenuBarList(n))
        TbxSetMenuBar(list);
    RequestMenuBarUpdate();
    SendExternalWindowsEvent(40);
}

void ScheduleMenuBarUpdate() {
    // 0 stands for no request.
    uint32_t now = TbxTickCount();
    // Nothing is drawn here. A later request overwrites the tick of an earlier one, so several in
    // a row leave a single request.
    gScheduler.menuBarRedrawTick = now ? now : 1;
}

void RequestMenuBarUpdate() { ScheduleMenuBarUpdate(); }

Handle GetCurrentMenuList() { return S().currentMenuList; }
void SetCurrentMenuList(Handle menuList) { S().currentMenuList = menuList; }
bool IsCurrentMenuList(Handle menuList) { return S().currentMenuList == menuList; }
Handle GetCurrentMenuListFwd() { return GetCurrentMenuList(); }
void SetCurrentMenuListFwd(Handle menuList) { SetCurrentMenuList(menuList); }
void InstallMenuBar(Handle menuList) { TbxSetMenuBar(menuList); }
void EmptyMenuBar() { TbxClearMenuBar(); }

int32_t SelectMenuFromEvent(const ToolboxEvent* event) {
    if (!event) return 0;
    // A tool bar choice arrives ready made in the event's when field and is passed on unchanged.
    // Otherwise the toolbox tracks the mouse and answers with the menu id in the high word and the
    // item in the low word, or 0 for no choice.
    if (event->message == kToolChoice) return int32_t(event->when);
    return TbxMenuSelect(event->where);
}

// --- Reading definitions from the structure ---

void BeginStructureRead(Handle) {
    MenuBarState& s = S();
    Take(s.structureRead, kStructureReadWait);
    // Only the outermost read saves the menu list and resource file. A nested one would save the
    // values already switched for reading, and the caller's would be lost.
    if (s.structureRead.depth > 1) return;
    s.heldMenuList = GetCurrentMenuList();
    if (IsCurrentMenuList(s.heldMenuList)) SetCurrentMenuList(0);
    s.heldResourceFile = CurrentResourceFile();
    if (StructureResourceRef) UseResourceFile(StructureResourceRef);
}

void EndStructureRead() {
    MenuBarState& s = S();
    // The saved values go back before the lock is given up, because another process may fill the
    // same two fields as soon as it gets the lock.
    if (s.structureRead.depth == 1) {
        SetCurrentMenuList(s.heldMenuList);
        if (s.heldResourceFile != -1) UseResourceFile(s.heldResourceFile);
        s.heldMenuList = 0;
        s.heldResourceFile = -1;
    }
    Give(s.structureRead);
}
