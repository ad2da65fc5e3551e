/*
 * Keeps the current port, the menu lists and the open dialogs in process-wide state, and edits
 * menus directly in their packed bytes. A menu is one handle holding a header, a length-prefixed
 * title and the items, closed by a zero byte; item calls walk those bytes afresh, so no stored
 * offset can go stale after a resize. Inserting a menu lists its handle, and bar changes are
 * mirrored into a Win32 menu for the frame window. A selection goes to the frame's own bar if it
 * shows one, else to a person at the screen, else to the dialog responder.
 */
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/MenuItemText.h"

#include "platform/screen/DrawingRecorder.h"
#include "platform/screen/Regions.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/MenuTracking.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Text.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Startup.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/DialogResponder.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Menus.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The lists hold menu handles without owning them: clearing the bar frees no menu, and
// TbxDisposeMenu takes a menu off both lists before freeing it.
struct PresentationState {
    GrafPort screenPort{};
    // Null until a port is asked for or set; TbxGetPort then puts the screen port here.
    GrafPtr current = nullptr;
    // Kept in bar order, which decides the first match in TbxMenuKey and the position a responder
    // answers.
    std::vector<Handle> menuBar;
    std::vector<Handle> submenus;
};

// Built on the first call, so it exists even when another file's static initializer asks for it.
PresentationState& P() {
    static PresentationState state;
    return state;
}

// Logs the call with a rectangle as top, left, bottom, right, or else with both numbers, even
// unused ones: a bare "SetPort" is logged as "SetPort 0 0". The recording test comes first so that
// nothing is formatted when no one records.
void Record(const char* call, const Rect* r = nullptr, int32_t a = 0, int32_t b = 0) {
    if (!IsDrawingRecording()) return;
    char line[128];
    if (r)
        std::snprintf(line, sizeof line, "%s %d %d %d %d", call, r->top, r->left, r->bottom, r->right);
    else
        std::snprintf(line, sizeof line, "%s %d %d", call, a, b);
    RecordDrawing(line);
}

Region* RegionOf(Handle region) { return TbxDerefAs<Region>(region); }

} // namespace

GrafPtr TbxScreenPort() { return &P().screenPort; }

void TbxGetPort(GrafPtr* port) {
    if (!P().current) P().current = &P().screenPort;
    *port = P().current;
}

// A null port is stored as it is; the next TbxGetPort turns it back into the screen port.
void TbxSetPort(GrafPtr port) {
    P().current = port;
    if (IsDrawingRecording()) Record("SetPort");
}

// The block is cleared, so the new region has an empty bounding box; only its size word needs
// filling in.
Handle TbxNewRgn() {
    Handle region = TbxNewHandleClear(sizeof(Region));
    if (region) RegionOf(region)->rgnSize = sizeof(Region);
    return region;
}

void TbxDisposeRgn(Handle region) {
    if (region) TbxDisposeHandle(region);
}

void TbxRectRgn(Handle region, const Rect* rect) {
    if (region) WriteRegionBands(region, RectBands(*rect));
}

void TbxGetClip(Handle region) {
    GrafPtr port;
    TbxGetPort(&port);
    // A port without a clip region is unclipped, which callers see as a rectangle reaching 32767
    // each way from the origin.
    Rect wide{-32767, -32767, 32767, 32767};
    if (port->clipRgn)
        TbxCopyRgn(port->clipRgn, region);
    else
        TbxRectRgn(region, &wide);
    Rect r = port->clipRgn ? RegionOf(port->clipRgn)->rgnBBox : wide;
    Record("GetClip", &r);
}

// Copies into a region the port owns, made on first use, so the caller keeps its own region and
// may change or dispose of it afterwards.
void TbxSetClip(Handle region) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    TbxCopyRgn(region, port->clipRgn);
    Rect r = RegionOf(region)->rgnBBox;
    Record("SetClip", &r);
}

void TbxClipRect(const Rect* rect) {
    GrafPtr port;
    TbxGetPort(&port);
    // The port's region is reused once it exists; a later TbxClipRect overwrites it in place.
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    TbxRectRgn(port->clipRgn, rect);
    Record("ClipRect", rect);
}

void TbxRGBBackColor(const RGBColor* color) {
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "RGBBackColor %u %u %u", color->red, color->green, color->blue);
        RecordDrawing(line);
    }
    // The colour is noted whether or not drawing is recorded; false selects the background and
    // true, in TbxRGBForeColor, the foreground.
    NotePortColor(false, color);
}

void TbxRGBForeColor(const RGBColor* color) {
    if (IsDrawingRecording()) {
        char line[64];
        std::snprintf(line, sizeof line, "RGBForeColor %u %u %u", color->red, color->green, color->blue);
        RecordDrawing(line);
    }
    NotePortColor(true, color);
}

// Callers share one static instance, so a pattern changed through the pointer stays changed for
// the next caller.
DrawingGlobals* TbxDrawingGlobals() {
    static DrawingGlobals globals = {
        {{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}},
        {{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22}},
        {{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0, 0, 0, 0, 0, 0, 0, 0}},
    };
    return &globals;
}

namespace {
// Bit 0 of the flags stands for the whole menu and bits 1 to 31 for the items of those numbers.
// Disabling item 3 clears the bit of value 8; an item above 31 has no bit, so the request is
// dropped.
void SetItemEnabled(Handle menu, int16_t item, bool on) {
    if (!menu || !TbxIsValidHandle(menu) || TbxGetHandleSize(menu) < kMenuDataOffset || item < 0 || item > 31)
        return;
    MenuInfo* info = TbxDerefAs<MenuInfo>(menu);
    uint32_t bit = uint32_t(1) << item, flags = uint32_t(info->enableFlags);
    info->enableFlags = int32_t(on ? flags | bit : flags & ~bit);
}
} // namespace

void TbxEnableItem(Handle menu, int16_t item) {
    Record("EnableItem", nullptr, int32_t(menu), item);
    SetItemEnabled(menu, item, true);
}
// Item 0 disables the menu as a whole: TbxIsItemEnabled then refuses its items, while their own
// bits stay for when the menu is enabled again.
void TbxDisableItem(Handle menu, int16_t item) {
    Record("DisableItem", nullptr, int32_t(menu), item);
    SetItemEnabled(menu, item, false);
}
// Leaves a log line and does not touch the record.
void TbxPreparePrintRecord(Handle printRecord) { Record("PreparePrintRecord", nullptr, int32_t(printRecord)); }

namespace {

int16_t MenuIdOf(Handle menu) { return TbxDerefAs<MenuInfo>(menu)->menuID; }

// The offset of a 1-based item's text in the menu, or -1 when the menu has
// no such item.
int32_t MenuItemOffset(Handle menu, int16_t item) {
    if (!menu || item < 1) return -1;
    int32_t size = TbxGetHandleSize(menu);
    const uint8_t* data = TbxDeref(menu);
    // The title's length byte must lie inside the handle before it is read on the next line.
    if (size <= kMenuDataOffset) return -1;
    // Steps over the title. With the title "File" the first item begins at kMenuDataOffset + 5; if
    // that item is "Open", it takes 1 + 4 + 4 = 9 bytes and the second begins at kMenuDataOffset +
    // 14.
    int32_t at = kMenuDataOffset + 1 + data[kMenuDataOffset];
    for (int16_t n = 1; at < size && data[at] != 0; ++n) {
        // An item whose text or attributes would run past the handle ends the search, so an offset
        // returned from here has its whole item in bounds.
        if (at + 1 + data[at] + 4 > size) return -1;
        if (n == item) return at;
        at += 1 + data[at] + 4;
    }
    return -1;
}

// The frame shows the toolbox bar through a Win32 menu standing for it: one
// item a bar menu (its title, its id). A frame showing another bar keeps it.
void SyncFrameMenuStandIn() {
    const PortInitRecord* shell = TbxPortInitRecord();
    auto frame = shell ? static_cast<win32::HWND>(shell->frameWindow) : nullptr;
    if (!frame) return;
    win32::HMENU standIn = win32::ToolboxMenuBarStandIn();
    while (win32::GetMenuItemCount(standIn) > 0) win32::DeleteMenu(standIn, 0, win32::MF_BYPOSITION);
    for (Handle menu : P().menuBar) {
        const uint8_t* pascal = TbxDerefAs<MenuInfo>(menu)->menuData;
        std::string title(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
        win32::MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = win32::MIIM_TYPE | win32::MIIM_ID;
        info.fType = win32::MFT_STRING;
        // The id passes through 16 unsigned bits, so a menu id of -1 becomes 65535 here.
        info.wID = uint16_t(MenuIdOf(menu));
        // The structure borrows the string's buffer, so title has to live until InsertMenuItemA
        // returns.
        info.dwTypeData = title.data();
        // Inserting at the current count appends, which keeps the bar's order.
        win32::InsertMenuItemA(standIn, uint32_t(win32::GetMenuItemCount(standIn)), true, &info);
    }
    if (!win32::GetMenu(frame)) win32::SetMenu(frame, standIn);
}

// Drops each occurrence of the handle from both lists. The rebuild that follows reads the menus
// still listed, so those must be live.
void RemoveFromMenuList(Handle menu) {
    for (std::vector<Handle>* list : {&P().menuBar, &P().submenus})
        list->erase(std::remove(list->begin(), list->end(), menu), list->end());
    SyncFrameMenuStandIn();
}

} // namespace

// Makes a menu with a title and no items; it is not found by id until TbxInsertMenu lists it. The
// last byte of the size is the zero that ends the item list, already set by the cleared
// allocation.
Handle TbxNewMenu(int16_t menuID, const uint8_t* title) {
    Handle menu = TbxNewHandleClear(kMenuDataOffset + 1 + title[0] + 1);
    if (!menu) return 0;
    MenuInfo* info = TbxDerefAs<MenuInfo>(menu);
    info->menuID = menuID;
    // Sets each bit: the menu and items 1 to 31 start enabled.
    info->enableFlags = -1;
    std::memcpy(info->menuData, title, size_t(title[0]) + 1);
    Record("NewMenu", nullptr, menuID);
    return menu;
}

void TbxDisposeMenu(Handle menu) {
    if (!menu) return;
    RemoveFromMenuList(menu);
    // A later menu given the same handle must not inherit the definition.
    TbxSetMenuDefinition(menu, nullptr);
    TbxDisposeHandle(menu);
}

// A menu whose id is already listed is refused without a log line, since the lists are searched by
// id.
void TbxInsertMenu(Handle menu, int16_t beforeID) {
    if (!menu || TbxGetMenuHandle(MenuIdOf(menu))) return;
    Record("InsertMenu", nullptr, MenuIdOf(menu), beforeID);
    if (beforeID == kHierarchicalMenu) {
        P().submenus.push_back(menu);
        return;
    }
    std::vector<Handle>& bar = P().menuBar;
    // With no match this is the end of the bar, so an unknown beforeID appends. In a bar of ids 1,
    // 2, 3, a beforeID of 2 gives 1, new, 2, 3.
    auto before = std::find_if(bar.begin(), bar.end(), [&](Handle m) { return MenuIdOf(m) == beforeID; });
    bar.insert(before, menu);
    SyncFrameMenuStandIn();
}

// Takes the menu off the lists but does not free it; its owner may insert it again.
void TbxDeleteMenu(int16_t menuID) {
    if (Handle menu = TbxGetMenuHandle(menuID)) RemoveFromMenuList(menu);
}

void TbxClearMenuBar() {
    P().menuBar.clear();
    P().submenus.clear();
    SyncFrameMenuStandIn();
}

// Finds listed menus, the bar before the submenus; a menu that was created but not inserted
// answers 0.
Handle TbxGetMenuHandle(int16_t menuID) {
    for (const std::vector<Handle>* list : {&P().menuBar, &P().submenus})
        for (Handle menu : *list)
            if (MenuIdOf(menu) == menuID) return menu;
    return 0;
}

// Asks for item after item until one is missing, each time walking from the start, so the cost
// grows with the square of the length. An item cut off by the end of the handle also ends the
// count.
int16_t TbxCountMItems(Handle menu) {
    int16_t n = 0;
    while (MenuItemOffset(menu, int16_t(n + 1)) >= 0) ++n;
    return n;
}

// The buffer needs up to 256 bytes, for the length byte and 255 characters. A missing item gives
// the empty string.
void TbxGetMenuItemText(Handle menu, int16_t item, uint8_t* text) {
    int32_t at = MenuItemOffset(menu, item);
    text[0] = 0;
    if (at >= 0) std::memcpy(text, TbxDeref(menu) + at, size_t(TbxDeref(menu)[at]) + 1);
}

void TbxSetMenuItemText(Handle menu, int16_t item, const uint8_t* text) {
    const int32_t at = MenuItemOffset(menu, item);
    if (at < 0) return;
    const int32_t size = TbxGetHandleSize(menu);
    const int32_t oldLength = TbxDeref(menu)[at];
    const int32_t delta = int32_t(text[0]) - oldLength;
    // What follows the old text: this item's four attribute bytes, the later items and the closing
    // zero.
    const int32_t tail = size - (at + 1 + oldLength);
    // Growing comes before the move and shrinking after it, so the tail stays inside the block
    // both times. If growth fails the menu is unchanged.
    if (delta > 0) {
        TbxSetHandleSize(menu, size + delta);
        if (TbxMemError() != noErr) return;
    }
    // Fetched again because resizing may have moved the block.
    uint8_t* data = TbxDeref(menu);
    // The tail moves before the text is written, or a longer text would overwrite the attributes.
    // Changing "Cut" to "Paste" moves it up by two bytes.
    std::memmove(data + at + 1 + text[0], data + at + 1 + oldLength, size_t(tail));
    std::memcpy(data + at, text, size_t(text[0]) + 1);
    if (delta < 0) TbxSetHandleSize(menu, size + delta);
}

// The key is the second attribute byte, after the icon; a missing item answers 0, the same as an
// item without a key.
void TbxGetItemCmd(Handle menu, int16_t item, int16_t* key) {
    int32_t at = MenuItemOffset(menu, item);
    *key = at >= 0 ? TbxDeref(menu)[at + 1 + TbxDeref(menu)[at] + 1] : 0;
}

// For an item whose key is kSubmenuKey this byte is the id of the submenu, so such ids lie between
// 0 and 255.
void TbxGetItemMark(Handle menu, int16_t item, int16_t* mark) {
    int32_t at = MenuItemOffset(menu, item);
    *mark = at >= 0 ? TbxDeref(menu)[at + 1 + TbxDeref(menu)[at] + 2] : 0;
}

namespace {

// The offset of the zero byte that ends the items, or -1 for a damaged menu.
int32_t EndOfItems(Handle menu) {
    int32_t size = TbxGetHandleSize(menu);
    const uint8_t* data = TbxDeref(menu);
    if (size <= kMenuDataOffset) return -1;
    int32_t at = kMenuDataOffset + 1 + data[kMenuDataOffset];
    while (at < size && data[at] != 0) {
        if (at + 1 + data[at] + 4 > size) return -1;
        at += 1 + data[at] + 4;
    }
    // Running out of bytes before a zero byte counts as damage too, since an append needs that
    // place to write at.
    return at < size ? at : -1;
}

// The four bytes after an item's text: icon, key, mark, style.
uint8_t* ItemAttributes(Handle menu, int16_t item) {
    // The pointer leads into the menu's block, so use it before anything resizes the handle.
    int32_t at = MenuItemOffset(menu, item);
    return at >= 0 ? TbxDeref(menu) + at + 1 + TbxDeref(menu)[at] : nullptr;
}

// The layout TbxGetMenuBar hands out.
constexpr int32_t kMenuListHeader = 4;

} // namespace

// Takes the text literally: no character in it sets a key, a mark or a second item.
void TbxAppendMenu(Handle menu, const uint8_t* text) {
    if (!menu) return;
    int32_t end = EndOfItems(menu);
    if (end < 0) return;
    // Sized from the closing zero, so bytes after it are dropped. Adding "Quit" puts the new end
    // at end + 10: length byte, four letters, four attributes and a new zero.
    TbxSetHandleSize(menu, end + 1 + text[0] + 4 + 1);
    if (TbxMemError() != noErr) return;
    uint8_t* data = TbxDeref(menu);
    std::memcpy(data + end, text, size_t(text[0]) + 1);
    // Clears the four attributes and writes the new closing zero in one go.
    std::memset(data + end + 1 + text[0], 0, 5);
    int16_t item = TbxCountMItems(menu);
    // The bit for this number may have been cleared before the item existed, which would leave the
    // new item disabled.
    SetItemEnabled(menu, item, true);
}

// Handles the font type alone; another type leaves the menu as it is.
void TbxAppendResMenu(Handle menu, ResType type) {
    if (type != MakeFourCharCode("FONT")) return;
    std::vector<std::string> names;
    for (int16_t number = 0; number < 256; ++number) {
        uint8_t name[256];
        TbxGetFontName(number, name);
        // The length byte stays in the string, so its data can go to TbxAppendMenu as it is.
        if (name[0]) names.emplace_back(reinterpret_cast<char*>(name), size_t(name[0]) + 1);
    }
    // Compares from the second byte, past the length; otherwise a three-letter "Zed" would sort
    // ahead of "Arial". The order is by byte value, so capitals precede small letters.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.substr(1) < b.substr(1);
    });
    for (const std::string& name : names) TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>(name.data()));
}

void TbxSetItemCmd(Handle menu, int16_t item, int16_t key) {
    if (uint8_t* a = ItemAttributes(menu, item)) a[1] = uint8_t(key);
}

// Keeps the low byte only: a mark of 300 is stored as 44.
void TbxSetItemMark(Handle menu, int16_t item, int16_t mark) {
    if (uint8_t* a = ItemAttributes(menu, item)) a[2] = uint8_t(mark);
}

void TbxSetItemStyle(Handle menu, int16_t item, int16_t style) {
    if (uint8_t* a = ItemAttributes(menu, item)) a[3] = uint8_t(style);
}

void TbxGetItemStyle(Handle menu, int16_t item, int16_t* style) {
    const uint8_t* a = ItemAttributes(menu, item);
    *style = a ? a[3] : 0;
}

// Item 0 asks about the menu itself. The item serves as a shift count, so it must not be negative.
bool TbxIsItemEnabled(Handle menu, int16_t item) {
    if (!menu || !TbxIsValidHandle(menu) || TbxGetHandleSize(menu) < kMenuDataOffset) return false;
    uint32_t flags = uint32_t(TbxDerefAs<MenuInfo>(menu)->enableFlags);
    if (!(flags & 1)) return false;
    // Items above 31 have no bit of their own and follow the menu.
    return item > 31 || (flags >> item) & 1;
}

// Answers a fresh copy that the caller owns, so edits do not reach the resource and two calls give
// two separate menus. The copy is not listed until it is inserted.
Handle TbxGetMenu(int16_t resourceID) {
    Handle resource = TbxGetResource(MakeFourCharCode("MENU"), resourceID);
    if (!resource) return 0;
    int32_t size = TbxGetHandleSize(resource);
    Handle menu = size > kMenuDataOffset ? TbxNewHandle(size) : 0;
    if (menu) {
        std::memcpy(TbxDeref(menu), TbxDeref(resource), size_t(size));
        // The stored definition id is not a handle here.
        TbxDerefAs<MenuInfo>(menu)->menuProc = 0;
        // Refuses a menu whose items do not end properly, before other calls can walk it.
        if (EndOfItems(menu) < 0) {
            TbxDisposeHandle(menu);
            menu = 0;
        }
    }
    TbxReleaseResource(resource);
    return menu;
}

// The list holds the bar count and the submenu count, 16 bits each, then the handles, bar first.
// Three bar menus and two submenus take 4 + 4 * 5 = 24 bytes. The menus are referred to, not
// copied, and the caller owns the list.
Handle TbxGetMenuBar() {
    const PresentationState& p = P();
    int32_t count = int32_t(p.menuBar.size() + p.submenus.size());
    Handle list = TbxNewHandle(kMenuListHeader + 4 * count);
    if (!list) return 0;
    uint8_t* data = TbxDeref(list);
    int16_t bar = int16_t(p.menuBar.size()), sub = int16_t(p.submenus.size());
    std::memcpy(data, &bar, 2);
    std::memcpy(data + 2, &sub, 2);
    int32_t at = kMenuListHeader;
    for (const std::vector<Handle>* menus : {&p.menuBar, &p.submenus})
        for (Handle menu : *menus) {
            std::memcpy(data + at, &menu, 4);
            at += 4;
        }
    return list;
}

// Called by the toolbox's own SetMenuBar.
void InstallMenuList(Handle list) {
    if (!list || !TbxIsValidHandle(list) || TbxGetHandleSize(list) < kMenuListHeader) return;
    const uint8_t* data = TbxDeref(list);
    int16_t bar, sub;
    std::memcpy(&bar, data, 2);
    std::memcpy(&sub, data + 2, 2);
    // The size must match the counts exactly, or the present lists stay as they are.
    if (bar < 0 || sub < 0 || TbxGetHandleSize(list) != kMenuListHeader + 4 * (bar + sub)) return;
    PresentationState& p = P();
    p.menuBar.clear();
    p.submenus.clear();
    for (int32_t i = 0; i < bar + sub; ++i) {
        Handle menu;
        std::memcpy(&menu, TbxDeref(list) + kMenuListHeader + 4 * i, 4);
        // A saved list can name menus disposed of since; those are passed over. The index still
        // decides between bar and submenu, so a gap shifts no later menu into the wrong list.
        if (!menu || !TbxIsValidHandle(menu) || TbxGetHandleSize(menu) <= kMenuDataOffset) continue;
        (i < bar ? p.menuBar : p.submenus).push_back(menu);
    }
    SyncFrameMenuStandIn();
}

// Searches the bar menus in order, not the submenus, and ignores case. The first enabled match
// wins: item 3 of menu 129 answers 129 * 65536 + 3 = 8454147.
int32_t TbxMenuKey(int16_t character) {
    uint8_t wanted = uint8_t(std::toupper(character & 0xFF));
    // A zero character would otherwise equal the key of items that have none.
    if (!wanted) return 0;
    for (Handle menu : P().menuBar) {
        if (!TbxIsItemEnabled(menu, 0)) continue;
        int16_t count = TbxCountMItems(menu);
        for (int16_t item = 1; item <= count; ++item) {
            int16_t key = 0;
            TbxGetItemCmd(menu, item, &key);
            if (key == kSubmenuKey || !key || std::toupper(key) != wanted || !TbxIsItemEnabled(menu, item)) continue;
            return (int32_t(MenuIdOf(menu)) << 16) | item;
        }
    }
    return 0;
}

namespace {
// With titleOnly there is exactly one line, which lets TbxMenuSelect take element 0 unchecked.
std::vector<std::string> MenuLines(Handle menu, bool titleOnly) {
    std::vector<std::string> lines;
    uint8_t text[256];
    if (titleOnly) {
        const uint8_t* title = TbxDerefAs<MenuInfo>(menu)->menuData;
        lines.emplace_back(reinterpret_cast<const char*>(title + 1), title[0]);
        return lines;
    }
    for (int16_t item = 1, count = TbxCountMItems(menu); item <= count; ++item) {
        TbxGetMenuItemText(menu, item, text);
        lines.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return lines;
}
} // namespace

namespace {

// The frame shows a Win32 bar of its own in place of the toolbox bar: the
// choice is made from that bar the same way and handed to the frame's
// procedure as the messages of a menu loop.
void SelectFromFrameBar(win32::HWND frame, win32::HMENU bar, win32::DialogResponder* responder) {
    std::vector<win32::MenuItemModel> menus = win32::MenuItems(bar);
    std::vector<std::string> titles;
    for (const win32::MenuItemModel& menu : menus) titles.push_back(menu.text);
    int32_t position = responder ? responder->ChooseListItem(kMenuBarChoiceDialog, titles, 0) : 0;
    // Sent even when nothing is chosen, and before the submenu is read below, so items the frame
    // changes in response are seen in their new state.
    win32::DispatchFrameMessage(frame, win32::WM_INITMENU, reinterpret_cast<win32::WPARAM>(bar), 0);
    if (position < 1 || position > int32_t(menus.size())) return;
    const win32::MenuItemModel& menu = menus[size_t(position - 1)];
    if ((menu.state & win32::MFS_DISABLED) || !menu.subMenu) return;
    std::vector<win32::MenuItemModel> items = win32::MenuItems(menu.subMenu);
    std::vector<std::string> lines;
    for (const win32::MenuItemModel& item : items) lines.push_back(item.text);
    // The submenu has no toolbox id to offer, so -1 serves as the dialog number. The responder is
    // not null here: without one, position is 0 and the function has returned.
    int32_t chosen = responder->ChooseListItem(-1, lines, 0);
    if (chosen < 1 || chosen > int32_t(items.size())) return;
    const win32::MenuItemModel& item = items[size_t(chosen - 1)];
    if ((item.state & win32::MFS_DISABLED) || (item.type & win32::MFT_SEPARATOR) || item.subMenu) return;
    // The frame hears of the highlighted item before the command, as in a Win32 menu loop. The
    // zero high word of WM_COMMAND marks it as coming from a menu.
    win32::DispatchFrameMessage(frame, win32::WM_MENUSELECT, win32::WPARAM(item.id & 0xFFFF),
                                reinterpret_cast<win32::LPARAM>(menu.subMenu));
    win32::DispatchFrameMessage(frame, win32::WM_COMMAND, win32::WPARAM(item.id & 0xFFFF), 0);
}

} // namespace

int32_t TbxMenuSelect(Point start) {
    char line[48];
    std::snprintf(line, sizeof line, "MenuSelect %d %d", start.v, start.h);
    TbxRecordPresentation(line);
    win32::DialogResponder* responder = win32::GetDialogResponder();
    const PortInitRecord* shell = TbxPortInitRecord();
    auto frame = shell ? static_cast<win32::HWND>(shell->frameWindow) : nullptr;
    win32::HMENU shown = frame ? win32::GetMenu(frame) : nullptr;
    if (shown && !win32::IsToolboxMenuBarStandIn(shown)) {
        // The choice reaches the frame as messages, so the caller gets 0 and must not expect an
        // item.
        SelectFromFrameBar(frame, shown, responder);
        return 0;
    }
    // A person at the screen points at the menu and the item.
    if (win32::PersonAtScreen()) return TrackMenuBarChoice(start);
    // The bar is copied: a responder may look at the menus but not change
    // which ones the answer counts.
    std::vector<Handle> bar = P().menuBar;
    if (!responder || bar.empty()) return 0;
    std::vector<std::string> titles;
    for (Handle menu : bar) titles.push_back(MenuLines(menu, true)[0]);
    int32_t position = responder->ChooseListItem(kMenuBarChoiceDialog, titles, 0);
    if (position < 1 || position > int32_t(bar.size())) return 0;
    Handle menu = bar[size_t(position - 1)];
    if (!TbxIsItemEnabled(menu, 0)) return 0;
    int16_t id = MenuIdOf(menu);
    int32_t item = responder->ChooseListItem(id, MenuLines(menu, false), 0);
    if (item < 1 || item > TbxCountMItems(menu) || !TbxIsItemEnabled(menu, int16_t(item))) return 0;
    // An item that opens a submenu: the choice may go on into it.
    const int32_t inSubmenu = TbxChooseInSubmenu(menu, int16_t(item));
    // A submenu item that cannot be chosen cancels the whole selection, before a title is
    // highlighted.
    if (inSubmenu < 0) return 0;
    // Highlights the bar menu even when the answer names one of its submenus.
    TbxHiliteMenu(id);
    return inSubmenu ? inSubmenu : int32_t(uint32_t(uint16_t(id)) << 16 | uint32_t(item));
}

bool TbxSystemEdit(int16_t) { return false; }

void TbxRecordPresentation(const char* line) { RecordDrawing(line); }
const std::vector<std::string>& TbxPresentationLog() { return DrawingLog(); }
// Also turns recording on, so calls that log through Record leave lines from here on.
void TbxClearPresentationLog() {
    ClearDrawingLog();
    SetDrawingRecording(true);
}

void trapbase::DrawMenuBar() {
    TbxRecordPresentation("DrawMenuBar");
    // The bar is drawn where the screen is composed (Png.h); the screen port
    // keeps only what is drawn on it in exclusive-or, over white.
    Rect screen = TbxScreenBounds();
    // Damages just the strip of the bar across the screen's full width.
    DamageScreen(Rect{screen.top, screen.left, int16_t(screen.top + kMenuBarHeight), screen.right});
}

void TbxDrawMenuBar() {
    // Looks the routine up by its trap on each call instead of calling the base directly, so a
    // replacement installed there takes effect.
    TrapRoutineOf<decltype(&trapbase::DrawMenuBar)>(kTrapDrawMenuBar)();
}

namespace {
// The dialogs open now: the window, the id each came from and the items
// set on it (1-based; an item never set has kind 0).
struct OpenDialog {
    // The key to an entry, added by TbxGetNewDialog and removed by TbxDisposeDialog; close a
    // dialog through the latter to keep the table in step.
    WindowPtr window;
    int16_t id;
    std::vector<ToolboxDialogItem> items;
};
std::vector<OpenDialog>& OpenDialogs() {
    static std::vector<OpenDialog> open;
    return open;
}
// The pointer leads into the vector, so it is good until a dialog is opened or disposed of.
OpenDialog* FindDialog(WindowPtr dialog) {
    for (OpenDialog& open : OpenDialogs())
        if (open.window == dialog) return &open;
    return nullptr;
}
// Two bytes, high one first, as a signed number: 0x01 0x2C gives 300 and 0xFF 0xFE gives -2.
int16_t BigEndianWord(const uint8_t* bytes) {
    return int16_t(uint16_t(bytes[0] << 8 | bytes[1]));
}
} // namespace

// The storage argument is ignored. The dialog starts with no items; TbxSetDialogItem supplies
// them.
WindowPtr TbxGetNewDialog(int16_t id, void*, WindowPtr behind) {
    if (id <= 0) return nullptr;
    // A dialog is a window of the dialog kind, placed by its 'DLOG' rectangle
    // when the resource is there.
    Rect bounds{100, 100, 250, 400};
    // The rectangle takes eight bytes; with a shorter or missing resource the default bounds
    // stand.
    if (Handle dlog = TbxGetResource(MakeFourCharCode("DLOG"), id); dlog && TbxGetHandleSize(dlog) >= 8) {
        const uint8_t* b = TbxDerefAs<uint8_t>(dlog);
        bounds = Rect{BigEndianWord(b), BigEndianWord(b + 2), BigEndianWord(b + 4), BigEndianWord(b + 6)};
    }
    static const uint8_t kNoTitle[1] = {0};
    WindowPtr dialog = TbxNewWindow(nullptr, &bounds, kNoTitle, true, 1, behind, false, 0);
    if (!dialog) return nullptr;
    TbxSetWindowKind(dialog, kDialogWindowKind);
    OpenDialogs().push_back({dialog, id, {}});
    TbxRecordPresentation(("GetNewDialog " + std::to_string(id)).c_str());
    return dialog;
}

int16_t TbxDialogIdOf(WindowPtr dialog) {
    OpenDialog* open = FindDialog(dialog);
    return open ? open->id : 0;
}

// A window that is not in the table is disposed of all the same and logged with id 0.
void TbxDisposeDialog(WindowPtr dialog) {
    if (!dialog || !TbxIsWindow(dialog)) return;
    auto& open = OpenDialogs();
    int16_t id = 0;
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->window != dialog) continue;
        id = it->id;
        open.erase(it);
        break;
    }
    TbxRecordPresentation(("DisposeDialog " + std::to_string(id)).c_str());
    TbxDisposeWindow(dialog);
}

// An unknown dialog or item answers zero kind, no handle and an empty box. Null result pointers
// are skipped.
void TbxGetDialogItem(WindowPtr dialog, int16_t item, int16_t* kind, Handle* handle, Rect* box) {
    OpenDialog* open = FindDialog(dialog);
    ToolboxDialogItem found{};
    if (open && item >= 1 && size_t(item) <= open->items.size()) found = open->items[size_t(item - 1)];
    if (kind) *kind = found.kind;
    if (handle) *handle = found.handle;
    if (box) *box = found.box;
}

int16_t TbxCountDialogItems(WindowPtr dialog) {
    OpenDialog* open = FindDialog(dialog);
    return open ? int16_t(open->items.size()) : 0;
}

void TbxSetDialogItem(WindowPtr dialog, int16_t item, int16_t kind, Handle handle, const Rect* box) {
    OpenDialog* open = FindDialog(dialog);
    if (!open || item < 1) return;
    // Setting item 5 of an empty dialog makes five entries, the first four of kind 0, and
    // TbxCountDialogItems then answers 5.
    if (open->items.size() < size_t(item)) open->items.resize(size_t(item));
    open->items[size_t(item - 1)] = ToolboxDialogItem{kind, handle, box ? *box : Rect{}};
}

void TbxSetItem(Handle menu, int16_t item, const uint8_t* text) { TbxSetMenuItemText(menu, item, text); }

namespace {

// Moves the enable bits of the items from `from` on by one place (down for
// an insertion, up for a removal); bit 0 (the menu) stays.
void ShiftEnableBits(Handle menu, int16_t from, bool insert) {
    if (from < 1 || from > 31) return;
    MenuInfo* info = TbxDerefAs<MenuInfo>(menu);
    uint32_t flags = uint32_t(info->enableFlags);
    uint32_t low = flags & ((uint32_t(1) << from) - 1);
    uint32_t high = flags & ~((uint32_t(1) << from) - 1);
    // Take from = 2 and low bits 1011 (item 2 off, item 3 on). Inserting gives 10011: the old
    // items become 3 and 4, and bit 2 is left clear. Removing gives 111, where the mask keeps the
    // removed item's bit from sliding into item 1's place.
    high = insert ? high << 1 : (high >> 1) & ~((uint32_t(1) << from) - 1);
    // Items above 31 are always enabled: the bit that comes in is set.
    if (!insert) high |= uint32_t(1) << 31;
    info->enableFlags = int32_t(low | high);
}

} // namespace

void TbxInsMenuItem(Handle menu, const uint8_t* text, int16_t afterItem) {
    if (!menu || !TbxIsValidHandle(menu)) return;
    int16_t count = TbxCountMItems(menu);
    // At or past the last item the insertion is an append, so below this point item afterItem + 1
    // exists.
    if (afterItem >= count) {
        TbxAppendMenu(menu, text);
        return;
    }
    if (afterItem < 0) afterItem = 0;
    int32_t end = EndOfItems(menu);
    if (end < 0) return;
    // The new item goes where item afterItem + 1 begins.
    int32_t at = MenuItemOffset(menu, int16_t(afterItem + 1));
    int32_t size = TbxGetHandleSize(menu);
    int32_t grow = 1 + text[0] + 4;
    TbxSetHandleSize(menu, size + grow);
    if (TbxMemError() != noErr) return;
    uint8_t* data = TbxDeref(menu);
    // Moves the following items together with the closing zero.
    std::memmove(data + at + grow, data + at, size_t(size - at));
    std::memcpy(data + at, text, size_t(text[0]) + 1);
    std::memset(data + at + 1 + text[0], 0, 4);
    // The shift comes first: it leaves the new item's bit clear for the next line to set, and the
    // old item's state has moved up by one.
    ShiftEnableBits(menu, int16_t(afterItem + 1), true);
    SetItemEnabled(menu, int16_t(afterItem + 1), true);
}

void TbxDelMenuItem(Handle menu, int16_t item) {
    if (!menu || !TbxIsValidHandle(menu)) return;
    int32_t at = MenuItemOffset(menu, item);
    if (at < 0) return;
    int32_t size = TbxGetHandleSize(menu);
    uint8_t* data = TbxDeref(menu);
    int32_t length = 1 + data[at] + 4;
    // The bytes close up, closing zero included, before the handle shrinks; the other order would
    // cut off the end.
    std::memmove(data + at, data + at + length, size_t(size - at - length));
    TbxSetHandleSize(menu, size - length);
    ShiftEnableBits(menu, item, false);
}

// The mark byte is replaced either way, so an item that opens a submenu would lose the submenu's
// id.
void TbxCheckItem(Handle menu, int16_t item, bool checked) {
    TbxSetItemMark(menu, item, checked ? kCheckMarkCharacter : 0);
}

void TbxSetItemIcon(Handle menu, int16_t item, int16_t icon) {
    if (uint8_t* a = ItemAttributes(menu, item)) a[0] = uint8_t(icon);
}

void TbxGetItemIcon(Handle menu, int16_t item, int16_t* icon) {
    const uint8_t* a = ItemAttributes(menu, item);
    *icon = a ? a[0] : 0;
}

bool TbxTestInputFlag() {
    // Mouse-down, mouse-up, key-down, key-up and auto-key.
    constexpr int16_t kInputMask = 0x3E;
    ToolboxEvent event{};
    // Only asks whether such an event is waiting; its contents are dropped and it stays queued for
    // the next event call.
    return TbxEventAvail(kInputMask, &event);
}
