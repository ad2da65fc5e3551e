#include "platform/toolbox/Presentation.h"

#include "platform/screen/Regions.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/TrapBases.h"
#include "platform/toolbox/Traps.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct PresentationState {
    GrafPort screenPort{};
    GrafPtr current = nullptr;
    std::vector<std::string> log;
    std::vector<Handle> menuBar;
    std::vector<Handle> submenus;
};

PresentationState& P() {
    static PresentationState state;
    return state;
}

void Record(const char* call, const Rect* r = nullptr, int32_t a = 0, int32_t b = 0) {
    char line[128];
    if (r)
        std::snprintf(line, sizeof line, "%s %d %d %d %d", call, r->top, r->left, r->bottom, r->right);
    else
        std::snprintf(line, sizeof line, "%s %d %d", call, a, b);
    P().log.push_back(line);
}

Region* RegionOf(Handle region) { return TbxDerefAs<Region>(region); }

} // namespace

void TbxGetPort(GrafPtr* port) {
    if (!P().current) P().current = &P().screenPort;
    *port = P().current;
}

void TbxSetPort(GrafPtr port) {
    P().current = port;
    Record("SetPort");
}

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
    Rect r = port->clipRgn ? RegionOf(port->clipRgn)->rgnBBox : Rect{-32767, -32767, 32767, 32767};
    TbxRectRgn(region, &r);
    Record("GetClip", &r);
}

void TbxSetClip(Handle region) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    Rect r = RegionOf(region)->rgnBBox;
    TbxRectRgn(port->clipRgn, &r);
    Record("SetClip", &r);
}

void TbxClipRect(const Rect* rect) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port->clipRgn) port->clipRgn = TbxNewRgn();
    TbxRectRgn(port->clipRgn, rect);
    Record("ClipRect", rect);
}

void TbxInvertRect(const Rect* rect) { Record("InvertRect", rect); }
void TbxEraseRect(const Rect* rect) { Record("EraseRect", rect); }
void TbxRGBBackColor(const RGBColor* color) {
    char line[64];
    std::snprintf(line, sizeof line, "RGBBackColor %u %u %u", color->red, color->green, color->blue);
    P().log.push_back(line);
}

void TbxRGBForeColor(const RGBColor* color) {
    char line[64];
    std::snprintf(line, sizeof line, "RGBForeColor %u %u %u", color->red, color->green, color->blue);
    P().log.push_back(line);
}

void TbxDrawText(const void* text, int16_t first, int16_t count) {
    std::string line = "DrawText ";
    if (text && first >= 0 && count > 0) line.append(static_cast<const char*>(text) + first, size_t(count));
    P().log.push_back(line);
}

void TbxTextFace(int16_t face) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txFace = face;
    Record("TextFace", nullptr, face);
}

void TbxTextFont(int16_t font) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txFont = font;
    Record("TextFont", nullptr, font);
}

void TbxTextSize(int16_t size) {
    GrafPtr port;
    TbxGetPort(&port);
    port->txSize = size;
    Record("TextSize", nullptr, size);
}

void TbxCopyBits(const BitMap* source, const BitMap*, const Rect* sourceRect, const Rect* destinationRect,
                 int16_t mode, Handle) {
    Record("CopyBits", destinationRect);
    std::string& line = P().log.back();
    line += " mode " + std::to_string(mode);
    if (!source || !source->baseAddr || !sourceRect) return;
    line += " bits ";
    const uint8_t* row = source->baseAddr + (sourceRect->top - source->bounds.top) * source->rowBytes;
    char hex[3];
    for (int x = (sourceRect->left - source->bounds.left) / 8; x * 8 < sourceRect->right - source->bounds.left;
         ++x) {
        std::snprintf(hex, sizeof hex, "%02X", row[x]);
        line += hex;
    }
}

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
// Item n's enable bit (0 the whole menu); items above 31 stay enabled.
void SetItemEnabled(Handle menu, int16_t item, bool on) {
    if (!menu || item < 0 || item > 31 || !TbxIsValidHandle(menu) || TbxGetHandleSize(menu) < kMenuDataOffset) return;
    // The record is packed: the flags are read and written as bytes.
    uint8_t* at = TbxDeref(menu) + offsetof(MenuInfo, enableFlags);
    uint32_t flags;
    std::memcpy(&flags, at, 4);
    if (on) flags |= uint32_t(1) << item;
    else flags &= ~(uint32_t(1) << item);
    std::memcpy(at, &flags, 4);
}
} // namespace

void TbxEnableItem(Handle menu, int16_t item) {
    SetItemEnabled(menu, item, true);
    Record("EnableItem", nullptr, int32_t(menu), item);
}
void TbxDisableItem(Handle menu, int16_t item) {
    SetItemEnabled(menu, item, false);
    Record("DisableItem", nullptr, int32_t(menu), item);
}
void TbxPreparePrintRecord(Handle printRecord) { Record("PreparePrintRecord", nullptr, int32_t(printRecord)); }

int16_t TbxStringWidth(const uint8_t* text) {
    GrafPtr port;
    TbxGetPort(&port);
    int32_t each = (port->txSize > 0 ? port->txSize : 12) / 2;
    if (port->txFace & kBold) ++each;
    if (port->txFace & kExtend) ++each;
    if (port->txFace & kCondense) --each;
    int32_t width = each * text[0];
    return int16_t(width > 32767 ? 32767 : width);
}

namespace {

int16_t MenuIdOf(Handle menu) { return TbxDerefAs<MenuInfo>(menu)->menuID; }

// The offset of a 1-based item's text in the menu, or -1 when the menu has
// no such item.
int32_t MenuItemOffset(Handle menu, int16_t item) {
    if (!menu || item < 1) return -1;
    int32_t size = TbxGetHandleSize(menu);
    const uint8_t* data = TbxDeref(menu);
    if (size <= kMenuDataOffset) return -1;
    int32_t at = kMenuDataOffset + 1 + data[kMenuDataOffset];
    for (int16_t n = 1; at < size && data[at] != 0; ++n) {
        if (at + 1 + data[at] + 4 > size) return -1;
        if (n == item) return at;
        at += 1 + data[at] + 4;
    }
    return -1;
}

void RemoveFromMenuList(Handle menu) {
    for (std::vector<Handle>* list : {&P().menuBar, &P().submenus})
        list->erase(std::remove(list->begin(), list->end(), menu), list->end());
}

} // namespace

Handle TbxNewMenu(int16_t menuID, const uint8_t* title) {
    Handle menu = TbxNewHandleClear(kMenuDataOffset + 1 + title[0] + 1);
    if (!menu) return 0;
    MenuInfo* info = TbxDerefAs<MenuInfo>(menu);
    info->menuID = menuID;
    info->enableFlags = -1;
    std::memcpy(info->menuData, title, size_t(title[0]) + 1);
    Record("NewMenu", nullptr, menuID);
    return menu;
}

void TbxDisposeMenu(Handle menu) {
    if (!menu) return;
    RemoveFromMenuList(menu);
    TbxDisposeHandle(menu);
}

void TbxInsertMenu(Handle menu, int16_t beforeID) {
    if (!menu || TbxGetMenuHandle(MenuIdOf(menu))) return;
    Record("InsertMenu", nullptr, MenuIdOf(menu), beforeID);
    if (beforeID == kHierarchicalMenu) {
        P().submenus.push_back(menu);
        return;
    }
    std::vector<Handle>& bar = P().menuBar;
    auto before = std::find_if(bar.begin(), bar.end(), [&](Handle m) { return MenuIdOf(m) == beforeID; });
    bar.insert(before, menu);
}

void TbxDeleteMenu(int16_t menuID) {
    if (Handle menu = TbxGetMenuHandle(menuID)) RemoveFromMenuList(menu);
}

void TbxClearMenuBar() {
    P().menuBar.clear();
    P().submenus.clear();
}

Handle TbxGetMenuHandle(int16_t menuID) {
    for (const std::vector<Handle>* list : {&P().menuBar, &P().submenus})
        for (Handle menu : *list)
            if (MenuIdOf(menu) == menuID) return menu;
    return 0;
}

int16_t TbxCountMItems(Handle menu) {
    int16_t n = 0;
    while (MenuItemOffset(menu, int16_t(n + 1)) >= 0) ++n;
    return n;
}

void TbxGetMenuItemText(Handle menu, int16_t item, uint8_t* text) {
    int32_t at = MenuItemOffset(menu, item);
    text[0] = 0;
    if (at >= 0) std::memcpy(text, TbxDeref(menu) + at, size_t(TbxDeref(menu)[at]) + 1);
}

void TbxGetItemCmd(Handle menu, int16_t item, int16_t* key) {
    int32_t at = MenuItemOffset(menu, item);
    *key = at >= 0 ? TbxDeref(menu)[at + 1 + TbxDeref(menu)[at] + 1] : 0;
}

void TbxGetItemMark(Handle menu, int16_t item, int16_t* mark) {
    int32_t at = MenuItemOffset(menu, item);
    *mark = at >= 0 ? TbxDeref(menu)[at + 1 + TbxDeref(menu)[at] + 2] : 0;
}

Handle TbxGetMenuBar() {
    const std::vector<Handle>& bar = P().menuBar;
    const std::vector<Handle>& sub = P().submenus;
    Handle list = TbxNewHandle(int32_t(4 + 4 * (bar.size() + sub.size())));
    if (!list) return 0;
    uint8_t* p = TbxDeref(list);
    int16_t counts[2] = {int16_t(bar.size()), int16_t(sub.size())};
    std::memcpy(p, counts, 4);
    p += 4;
    for (const std::vector<Handle>* menus : {&bar, &sub})
        for (Handle menu : *menus) {
            std::memcpy(p, &menu, 4);
            p += 4;
        }
    return list;
}

void TbxInstallMenuList(Handle menuList) {
    if (!menuList || !TbxIsValidHandle(menuList)) return;
    int32_t size = TbxGetHandleSize(menuList);
    if (size < 4) return;
    const uint8_t* p = TbxDeref(menuList);
    int16_t counts[2];
    std::memcpy(counts, p, 4);
    if (counts[0] < 0 || counts[1] < 0 || size != 4 + 4 * (int32_t(counts[0]) + counts[1])) return;
    std::vector<Handle> lists[2];
    p += 4;
    for (int which = 0; which < 2; ++which)
        for (int16_t i = 0; i < counts[which]; ++i, p += 4) {
            Handle menu;
            std::memcpy(&menu, p, 4);
            // A menu disposed of since the copy was taken is left out.
            if (TbxIsValidHandle(menu)) lists[which].push_back(menu);
        }
    P().menuBar = std::move(lists[0]);
    P().submenus = std::move(lists[1]);
}

int32_t TbxMenuKey(int16_t character) {
    auto fold = [](int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    int wanted = fold(uint8_t(character));
    if (wanted >= 0x1B && wanted <= 0x1F) return 0;
    for (const std::vector<Handle>* menus : {&P().menuBar, &P().submenus})
        for (Handle menu : *menus) {
            uint32_t flags;
            std::memcpy(&flags, TbxDeref(menu) + offsetof(MenuInfo, enableFlags), 4);
            if (!(flags & 1)) continue;
            for (int16_t item = 1;; ++item) {
                int32_t at = MenuItemOffset(menu, item);
                if (at < 0) break;
                const uint8_t* data = TbxDeref(menu);
                int key = data[at + 1 + data[at] + 1];
                if (key == 0 || fold(key) != wanted) continue;
                if (item <= 31 && !(flags & (uint32_t(1) << item))) continue;
                int16_t id = MenuIdOf(menu);
                TbxHiliteMenu(id);
                return int32_t(uint32_t(uint16_t(id)) << 16 | uint16_t(item));
            }
        }
    return 0;
}

Boolean TbxSystemEdit(int16_t) { return false; }

void TbxRecordPresentation(const char* line) { P().log.push_back(line); }
const std::vector<std::string>& TbxPresentationLog() { return P().log; }
void TbxClearPresentationLog() { P().log.clear(); }

void trapbase::DrawMenuBar() { TbxRecordPresentation("DrawMenuBar"); }

void TbxDrawMenuBar() {
    TrapRoutineOf<decltype(&trapbase::DrawMenuBar)>(kTrapDrawMenuBar)();
}

namespace {
// The dialogs open now and the id each came from.
std::vector<std::pair<WindowPtr, int16_t>>& OpenDialogs() {
    static std::vector<std::pair<WindowPtr, int16_t>> open;
    return open;
}
} // namespace

WindowPtr TbxGetNewDialog(int16_t id, void*, WindowPtr) {
    if (id <= 0) return nullptr;
    WindowPtr dialog = new GrafPort{};
    OpenDialogs().push_back({dialog, id});
    TbxRecordPresentation(("GetNewDialog " + std::to_string(id)).c_str());
    return dialog;
}

int16_t TbxDialogIdOf(WindowPtr dialog) {
    for (const auto& open : OpenDialogs())
        if (open.first == dialog) return open.second;
    return 0;
}

void TbxDisposeDialog(WindowPtr dialog) {
    auto& open = OpenDialogs();
    for (auto it = open.begin(); it != open.end(); ++it) {
        if (it->first != dialog) continue;
        TbxRecordPresentation(("DisposeDialog " + std::to_string(it->second)).c_str());
        open.erase(it);
        delete dialog;
        return;
    }
}

Handle TbxGetCursor(int16_t id) { return TbxGetResource(MakeFourCharCode("CURS"), id); }

void TbxShowCursor() { TbxRecordPresentation("ShowCursor"); }

void TbxSetCursor(Handle cursor) {
    char line[32];
    std::snprintf(line, sizeof line, "SetCursor %u", unsigned(cursor));
    TbxRecordPresentation(line);
}
