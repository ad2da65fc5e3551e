/*
 * Turns a menu resource into a list of items, puts that list into a Win32 menu, and can also
 * measure, paint and track the menu itself with scrolling. Construction loads the items; Build
 * then creates and fills the handle on its first run and on later runs only renews the state and
 * text of the rows already there. Measure stores the column widths and the range of visible rows
 * that Draw, GetItemRect and Track read, so it has to run before them. Row positions count from 1
 * throughout, which leaves 0 free to mean no row.
 */
#include "framework/graphics/ResourceMenu.h"
#include "framework/graphics/MenuRows.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cstring>

namespace {

// The first letter lands in the highest byte, so Kind("TEXT") is 0x54455854, to be compared with a
// whole 32-bit field.
constexpr uint32_t Kind(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// Copies through memcpy because an offset into the bytes need not be aligned for T. The range is
// not checked, so the caller must know that offset plus the size of T lies within the vector.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

constexpr win32::UINT kAllFields = win32::MIIM_STATE | win32::MIIM_ID | win32::MIIM_SUBMENU |
                                   win32::MIIM_CHECKMARKS | win32::MIIM_TYPE | win32::MIIM_DATA;

} // namespace

// Every constructor lets the base set up the menu first and loads afterwards, since LoadItems
// writes the title, command and resource id and hands this menu to the items it makes.
ResourceMenu::ResourceMenu(Pane* ownerView, ResourceFile* file, int16_t id, GraphicsPort* port) : Menu(ownerView, 0) {
    LoadItems(file, id, port);
}

ResourceMenu::ResourceMenu(Menu* parent, ResourceFile* file, int16_t id, GraphicsPort* port) : Menu(parent, 0) {
    LoadItems(file, id, port);
}

ResourceMenu::ResourceMenu(MenuBar* bar, ResourceFile* file, int16_t id, GraphicsPort* port) : Menu(bar, 0) {
    LoadItems(file, id, port);
}

ResourceMenu::ResourceMenu(FormDialog* dialog, ResourceFile* file, int16_t id, GraphicsPort* port)
    : Menu(dialog, 0) {
    LoadItems(file, id, port);
}

// The handle is released while the items still exist, because that step walks them to detach their
// commands. The loop then relies on each deleted item leaving the list, which is what RemoveItem
// does; otherwise it would not end.
ResourceMenu::~ResourceMenu() {
    ReleaseMenuHandle();
    while (!items.empty()) delete items.back();
}

// Takes the pointer out of the list without deleting the item; one that is not in the list is
// ignored.
void ResourceMenu::RemoveItem(MenuItem* item) {
    auto at = std::find(items.begin(), items.end(), item);
    if (at != items.end()) items.erase(at);
}

// Position 1 is items[0]. Zero, negative positions and those past the end give null, so callers
// can pass on a tracked row without testing it first.
MenuItem* ResourceMenu::GetItem(int32_t position) {
    return position >= 1 && size_t(position) <= items.size() ? items[size_t(position - 1)] : nullptr;
}

// An id of 0, a null file or an absent resource leaves the menu without loaded items, and
// resourceId is set only once the resource is found. The port is not used.
void ResourceMenu::LoadItems(ResourceFile* file, int16_t id, GraphicsPort*) {
    if (!id || !file) return;
    Handle resource = file->GetResource(kMenuResourceType, id, nullptr);
    if (!resource) return;
    resourceId = id;
    std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
    if (bytes.size() >= size_t(kMenuHeaderSize)) {
        ReadResourceTitle(file, bytes, 0, title);
        // A command the menu already has wins over the one named in the resource.
        if (!command) command = FindCommand(At<int32_t>(bytes, 32));
        int16_t stored = At<int16_t>(bytes, 36);
        // The stored count is held between 0 and the number of whole records that follow the
        // header, so the unchecked reads below stay inside the bytes. A stored 12 with room for 5
        // records loads 5, and a stored -1 loads none.
        int32_t fit = int32_t((bytes.size() - size_t(kMenuHeaderSize)) / size_t(kMenuItemSize));
        int32_t count = std::min<int32_t>(std::max<int16_t>(stored, 0), fit);
        UnicodeString255 text;
        for (int32_t i = 0; i < count; ++i) {
            size_t at = size_t(kMenuHeaderSize) + size_t(i) * size_t(kMenuItemSize);
            ReadResourceTitle(file, bytes, at, &text);
            int16_t first = At<int16_t>(bytes, at + 32);
            int32_t reference = At<int32_t>(bytes, at + 36);
            uint32_t kind = At<uint32_t>(bytes, at + 40);
            bool checkable = bytes[at + 44] & 0x80;
            // A kind not listed here leaves the pointer null, and the record is passed over
            // without ending the load.
            MenuItem* item = nullptr;
            if (kind == Kind("TEXT")) item = new CommandMenuItem(this, reference, &text, file, first, checkable);
            else if (kind == Kind("NAME")) item = new NamedMenuItem(this, reference, &text, file, first, checkable);
            else if (kind == Kind("LINE")) item = new SeparatorMenuItem(this);
            else if (kind == Kind("HIER")) item = new ResourceSubmenuItem(this, reference, &text, file, first);
            else if (kind == Kind("HCOL")) item = new ColorSubmenuItem(this, reference, &text, file, 0, false);
            else if (kind == Kind("HPAT")) item = new PatternSubmenuItem(this, reference, &text, file, 0, false);
            else if (kind == Kind("FONT")) item = new FontSubmenuItem(this, reference, &text, file, true);
            else if (kind == Kind("FNTT")) item = new FontSubmenuItem(this, reference, &text, file, false);
            if (item) item->tag = At<int16_t>(bytes, at + 46);
        }
    }
    // Also reached when the resource is shorter than its header, so each resource obtained is
    // released once.
    file->ReleaseResource(resource);
}

// Fills in state, type and text for both the first build and a refresh. A row is enabled only when
// the menu and the item each have a command and both commands are enabled; an item without a
// command is therefore disabled.
void ResourceMenu::DescribeItem(MenuItem* item, bool asPopup, win32::MENUITEMINFOA* info, std::string* text) {
    Command* itemCommand = item->command;
    bool isEnabled = command && itemCommand && command->IsEnabled() && itemCommand->IsEnabled();
    info->fState = isEnabled ? 0 : win32::MFS_DISABLED;
    if (itemCommand && !asPopup) itemCommand->AddMenu(this);
    if (item->IsOwnerDrawn()) {
        info->fType = win32::MFT_OWNERDRAW;
        info->dwItemData = reinterpret_cast<uintptr_t>(item);
        // An owner-drawn row gets no string or check mark from here, so its enabled state is kept
        // on the item, where Track reads it.
        item->enabled = isEnabled ? 1 : 0;
        return;
    }
    info->fType = win32::MFT_STRING;
    UnicodeString255 label;
    item->GetText(&label);
    char buffer[512];
    label.GetCString(buffer, sizeof buffer, kAnsiKind);
    *text = buffer;
    if (itemCommand) {
        // Win32 sets the text after a tab in a column of its own, so a label "Open" with the key
        // text "Ctrl+O" becomes "Open\tCtrl+O".
        if (KeyBinding* binding = FindKeyBinding(itemCommand->GetId())) {
            UnicodeString255 key;
            binding->GetKeyText(&key);
            key.GetCString(buffer, sizeof buffer, kAnsiKind);
            *text += '\t';
            *text += buffer;
        }
        int32_t mark = item->GetMarkKind();
        if (mark != kMarkNone) info->fState |= win32::MFS_CHECKED;
        // Without this bitmap hbmpChecked stays null, which makes Windows show its default check
        // mark.
        if (mark == kMarkMixed) info->hbmpChecked = GetMixedStateBitmap();
    }
}

void ResourceMenu::Build(GraphicsPort* port, bool asPopup, bool) {
    if (!menuHandle) {
        menuHandle = asPopup ? win32::CreatePopupMenu() : win32::CreateMenu();
        if (command) command->AddMenu(this);
    }
    // An empty handle is filled from the items; one that has rows takes the refresh path below.
    // Releasing the handle is thus what leads to a complete rebuild.
    if (win32::GetMenuItemCount(menuHandle) < 1) {
        MenuColumns layout = ComputeMenuColumns(int32_t(items.size()), MenuRowsOnScreen());
        bool anyOwnerDrawn = false;
        for (size_t i = 0; i < items.size(); ++i) {
            MenuItem* item = items[i];
            win32::MENUITEMINFOA info{};
            info.cbSize = 48;
            info.fMask = kAllFields;
            std::string text;
            if (item->IsSeparator()) {
                info.fType = win32::MFT_SEPARATOR;
            } else {
                if (item->HasSubmenu()) {
                    if (Menu* submenu = item->GetSubmenu(port)) {
                        submenu->SetLook(look);
                        submenu->SetSmall(small);
                        // The submenu is built before its handle is read, since Build is what
                        // creates that handle. Look and size are passed down first so that they
                        // are in force while it is built and measured.
                        submenu->Build(port, true, false);
                        info.hSubMenu = submenu->GetMenuHandle();
                    }
                }
                DescribeItem(item, asPopup, &info, &text);
                anyOwnerDrawn = anyOwnerDrawn || item->IsOwnerDrawn();
            }
            // Added after DescribeItem, which assigns fType outright and would wipe the flag.
            if (StartsMenuColumn(int32_t(i), layout)) info.fType |= win32::MFT_MENUBARBREAK;
            info.dwTypeData = text.empty() ? nullptr : text.data();
            // The id ties the row to this menu and its position counted from 1, and the refresh
            // below looks it up to get back to the item.
            info.wID = win32::UINT((new MenuCommandId(this, int16_t(i + 1)))->commandId);
            win32::InsertMenuItemA(menuHandle, win32::UINT(i), win32::TRUE, &info);
        }
        if (anyOwnerDrawn && port) {
            int32_t width = 0, height = GetScreenBottom();
            // Called for the widths and row heights it stores, with the screen's bottom as the
            // height limit; the two results themselves are dropped.
            Measure(port, &width, &height);
        }
        return;
    }
    int32_t count = win32::GetMenuItemCount(menuHandle);
    for (int32_t i = 0; i < count; ++i) {
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_ID | win32::MIIM_TYPE;
        win32::GetMenuItemInfoA(menuHandle, win32::UINT(i), win32::TRUE, &info);
        if (info.fType & (win32::MFT_BITMAP | win32::MFT_SEPARATOR)) continue;
        MenuCommandId* entry = LookUpMenuCommand(int32_t(info.wID));
        // Rows whose id is unknown or belongs to another menu are left as they are.
        if (!entry || entry->menu != this) continue;
        MenuItem* item = GetItem(entry->position);
        if (!item) continue;
        win32::MENUITEMINFOA update{};
        update.cbSize = 48;
        // Id, submenu and item data are not in the mask, so those set at the first build survive
        // the update.
        update.fMask = win32::MIIM_STATE | win32::MIIM_TYPE | win32::MIIM_CHECKMARKS;
        std::string text;
        DescribeItem(item, asPopup, &update, &text);
        // Writing the type replaces all of it, so the column break has to be carried over or the
        // menu would fall back into fewer columns.
        update.fType |= info.fType & win32::MFT_MENUBARBREAK;
        update.dwTypeData = text.empty() ? nullptr : text.data();
        win32::SetMenuItemInfoA(menuHandle, win32::UINT(i), win32::TRUE, &update);
    }
}

// Undoes the AddMenu calls so that no command keeps pointing to this menu, and releases the
// submenus' handles before the base releases its own.
void ResourceMenu::ReleaseMenuHandle() {
    for (MenuItem* item : items) {
        if (item->HasSubmenu()) static_cast<SubmenuItem*>(item)->ReleaseSubmenuHandle();
        if (item->command) item->command->RemoveMenu(this);
    }
    Menu::ReleaseMenuHandle();
}

// Does nothing until a handle exists. The port is borrowed for the one Build call and given back
// afterwards.
void ResourceMenu::Refresh() {
    if (!menuHandle) return;
    GraphicsPort* port = GetMenuPort();
    Build(port, false, true);
    ReleaseMenuPort(port);
}

void ResourceMenu::ChooseItem(int32_t position) {
    MenuItem* item = GetItem(position);
    if (!item || !item->command) return;
    Command* itemCommand = item->command;
    // A grouped command is set to 1 itself, but it is the leader's id that is sent, with the
    // item's tag telling which member was chosen.
    if (Command* leader = itemCommand->GetGroupLeader()) {
        itemCommand->SetLongValue(nullptr, 1, false);
        SendCommand(leader->GetId(), item->tag);
        return;
    }
    // Only a value of exactly 1 turns to 0; any other value, 0 or 2 for instance, becomes 1. The
    // value changes before the command is sent.
    if (item->checkable) itemCommand->SetLongValue(nullptr, itemCommand->GetValueLong() == 1 ? 0 : 1, true);
    SendCommand(itemCommand->GetId(), item->tag);
}

// Items receive the value the base has stored, not the argument.
void ResourceMenu::SetSmall(bool flag) {
    Menu::SetSmall(flag);
    for (MenuItem* item : items) item->small = small;
}

void ResourceMenu::SetLook(int32_t newLook) {
    Menu::SetLook(newLook);
    for (MenuItem* item : items) item->SetLook(newLook);
}

// On entry height is the room available, on return the height used. If all rows fit, the visible
// range is reset to the whole list; otherwise it starts at firstVisible and takes whole rows only.
void ResourceMenu::Measure(GraphicsPort* port, int32_t* width, int32_t* height) {
    port->SetStandardFont(small ? 1 : 0);
    int16_t portLook = port->GetAppearanceIndex();
    bool tight = small && (portLook == 3 || portLook == 4 || port->GetDrawingFlag());
    rowHeight = port->GetFontHeight() + (tight ? 0 : 2);
    // The system's check mark width is the least this column can have; items can only widen it.
    checkWidth = win32::GetSystemMetrics(win32::SM_CXMENUCHECK);
    textWidth = modifierWidth = keyWidth = 0;
    int32_t total = 0;
    for (MenuItem* item : items) {
        int32_t c = 0, t = 0, m = 0, k = 0;
        total += item->Measure(port, rowHeight, &c, &t, &m, &k);
        checkWidth = std::max(checkWidth, c);
        textWidth = std::max(textWidth, t);
        modifierWidth = std::max(modifierWidth, m);
        keyWidth = std::max(keyWidth, k);
    }
    *width = GetWidth();
    if (total <= *height) {
        firstVisible = 1;
        lastVisible = int32_t(items.size());
        *height = total;
        return;
    }
    // What fits, less a row for the arrow.
    int32_t room = *height - ArrowRowHeight(), used = 0;
    // Starts one below the first row, so lastVisible is also the zero-based index of the next row
    // to try. With a height of 100, an arrow row of 10 and ten rows of 20, starting at row 1, four
    // rows fit in the 90 left: lastVisible is 4 and the height 90.
    lastVisible = firstVisible - 1;
    while (size_t(lastVisible) < items.size() && used + items[size_t(lastVisible)]->height <= room)
        used += items[size_t(lastVisible++)]->height;
    *height = used + ArrowRowHeight();
}

int32_t ResourceMenu::GetWidth() { return checkWidth + textWidth + modifierWidth + keyWidth + 13; }

void ResourceMenu::DrawItem(GraphicsPort* port, MenuItem* item, int32_t width, bool selected) {
    item->Draw(port, selected, width, checkWidth, textWidth);
}

// Adds up the heights of the visible rows before this one, below the upper arrow if there is one.
// With firstVisible 3, an arrow row of 10 and rows of 20, row 5 starts at 10 + 20 + 20 = 50. A
// position with no item gets height 0.
void ResourceMenu::GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* itemHeight) {
    *left = 0;
    *top = firstVisible > 1 ? ArrowRowHeight() : 0;
    for (int32_t p = firstVisible; p < position && size_t(p) <= items.size(); ++p) *top += items[size_t(p - 1)]->height;
    MenuItem* item = GetItem(position);
    *itemHeight = item ? item->height : 0;
}

void ResourceMenu::Draw(GraphicsPort* port, int32_t width, int32_t height) {
    bool above = firstVisible > 1, below = size_t(lastVisible) < items.size();
    port->SetFillColor(33);
    if (above) port->PaintRect(0, 0, width, ArrowRowHeight());
    if (below) port->PaintRect(0, height - ArrowRowHeight(), width, ArrowRowHeight());
    for (int32_t p = firstVisible; p <= lastVisible; ++p) {
        int32_t left, top, h;
        GetItemRect(p, &left, &top, &h);
        // Items draw from their own top, so the origin is moved to each row and must be restored
        // before the next.
        port->OffsetOrigin(0, top);
        DrawItem(port, items[size_t(p - 1)], width, false);
        port->RestoreOrigin();
    }
}

// Answers the row under the point, or 0 when the point is outside or the call scrolled the menu
// instead.
int32_t ResourceMenu::Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                            int32_t*) {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    int32_t arrow = ArrowRowHeight();
    if (firstVisible > 1 && y < arrow) {
        // The outer half of the arrow row scrolls by three, the inner half by one. Three is used
        // only from row 4 on, so firstVisible cannot drop below 1: from 4 it goes to 1, from 3 to
        // 2.
        firstVisible -= (firstVisible > 3 && y < arrow / 2) ? 3 : 1;
        // Measure overwrites the height it is given, so it gets a copy and Draw still fills the
        // full height.
        int32_t h = height;
        Measure(port, &width, &h);
        Draw(port, width, height);
        return 0;
    }
    if (size_t(lastVisible) < items.size() && y >= height - arrow) {
        // Counts the rows hidden below; the step of three needs more than three of them, so
        // scrolling stays within the list.
        int32_t after = int32_t(items.size()) - lastVisible;
        firstVisible += (after > 3 && y >= height - arrow / 2) ? 3 : 1;
        int32_t h = height;
        Measure(port, &width, &h);
        Draw(port, width, height);
        return 0;
    }
    // Disabled rows, separators and rows whose command is disabled are refused as choices.
    int32_t found = FindMenuRowAt(this, firstVisible, lastVisible, y, [this](int32_t p) {
        MenuItem* item = items[size_t(p - 1)];
        return item->enabled && (!item->command || item->command->IsEnabled()) && !item->IsSeparator();
    });
    if (found != previous) {
        // Only the row losing the highlight and the one gaining it are redrawn. The range test
        // also drops a 0, as well as a previous row that is no longer visible.
        for (int32_t p : {previous, found}) {
            if (p < firstVisible || p > lastVisible) continue;
            int32_t left, top, h;
            GetItemRect(p, &left, &top, &h);
            port->OffsetOrigin(0, top);
            DrawItem(port, items[size_t(p - 1)], width, p == found);
            port->RestoreOrigin();
        }
    }
    return found;
}
