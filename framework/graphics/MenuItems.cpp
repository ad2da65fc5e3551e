/*
 * Measures and draws the rows of a resource menu and makes the submenus some of them open. Measure
 * reports column widths and stores the row's height; Draw then centres its contents in that
 * height, so it depends on an earlier Measure. Both take their text from the virtual GetText,
 * which lets an item show its own title, its command's or its submenu's. Marks, enabling and
 * shortcuts are read from the command at each call, so they follow its current state.
 */
#include "framework/graphics/MenuItems.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/FontMenu.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PanelMenus.h"
#include "framework/graphics/ResourceMenu.h"
#include "framework/views/KeyResources.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kColorIconType = 0x6369636E; // 'cicn'

// Rounds to the nearest pixel: 41.6 gives 42 and 41.4 gives 41.
int32_t Width(GraphicsPort* port, StringObject* text) {
    return text->GetLength() > 0 ? int32_t(port->GetStringWidth(text) + 0.5) : 0;
}

// Text at (x, baseline); embossed text is drawn lit one pixel down and right
// first, then in the disabled colour.
void DrawLabel(GraphicsPort* port, StringObject* text, int32_t x, int32_t baseline, bool embossed) {
    if (embossed) {
        port->SetTextColor(20);
        port->MoveTo(x + 1, baseline + 1, true);
        port->DrawString(text);
        port->SetTextColor(29);
    }
    // Drawn last so that the text lies over its lit copy. Without embossing, the colour the caller
    // set is used.
    port->MoveTo(x, baseline, true);
    port->DrawString(text);
}

} // namespace

// A reference of 0 means no command. The item joins its menu while only this base part exists, so
// AddItem cannot yet reach a derived class's overrides or fields.
MenuItem::MenuItem(ResourceMenu* owner, int32_t commandReference) : MenuItemBase(owner) {
    if (commandReference) command = owner->FindCommand(commandReference);
    owner->AddItem(this);
}

// The derived parts, such as title and icon, are already destroyed when the menu is told. The menu
// must still exist at this point.
MenuItem::~MenuItem() { static_cast<ResourceMenu*>(menu)->RemoveItem(this); }

int32_t MenuItem::Measure(GraphicsPort*, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                          int32_t* modifierWidth, int32_t* keyWidth) {
    *checkWidth = *textWidth = *modifierWidth = *keyWidth = 0;
    height = int16_t(rowHeight);
    return height;
}

int32_t MenuItem::GetMarkKind() {
    if (!command) return kMarkNone;
    // In a group the leader's value is the id of the chosen command: with value 12, only the item
    // whose command has id 12 is checked. The value -97 gives the mixed mark to all items of the
    // group. The item's own checkable flag plays no part here.
    if (Command* leader = command->GetGroupLeader()) {
        int32_t value = leader->GetValueLong();
        if (value == -97) return kMarkMixed;
        return value == command->GetId() ? kMarkCheck : kMarkNone;
    }
    if (!checkable) return kMarkNone;
    switch (command->GetValueLong()) {
    case 1: return kMarkCheck;
    case 2: return kMarkMixed;
    default: return kMarkNone;
    }
}

SeparatorMenuItem::SeparatorMenuItem(ResourceMenu* owner) : MenuItem(owner, 0) { enabled = 0; }

int32_t SeparatorMenuItem::Measure(GraphicsPort*, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                                   int32_t* modifierWidth, int32_t* keyWidth) {
    *checkWidth = *textWidth = *modifierWidth = *keyWidth = 0;
    // Half a row, rounded down: a row of 17 gives 8, and Draw puts the line at 4.
    height = int16_t(rowHeight / 2);
    return height;
}

void SeparatorMenuItem::Draw(GraphicsPort* port, bool, int32_t width, int32_t, int32_t) {
    port->SetFillColor(33);
    port->PaintRect(0, 0, width, height);
    port->SetPenColor(29);
    port->DrawLine(0, height / 2, width - 1, height / 2);
}

ColorIcon* GetMenuMarkIcon(int32_t kind) {
    static const char* const kNames[3] = {"WinCheck", "WinBullet", "WinMixed"};
    // Keeps the index below within the three names: 48 to 50 become 0 to 2, and kMarkNone gives
    // null.
    if (kind < kMarkCheck || kind > kMarkMixed) return nullptr;
    ColorIcon*& mark = GetGraphicsGlobals().menuMarkIcons[kind - kMarkCheck];
    if (!mark) mark = new ColorIcon(nullptr, nullptr, kNames[kind - kMarkCheck]);
    // An icon without data stays in the cache, so a missing one is not looked up again at every
    // draw.
    return mark->HasData() ? mark : nullptr;
}

CommandMenuItem::CommandMenuItem(ResourceMenu* owner, int32_t commandReference, StringObject* text,
                                 ResourceFile* file, int16_t iconResource, bool isCheckable)
    : MenuItem(owner, commandReference), title(new UnicodeString255()) {
    if (text) title->CopyFrom(text);
    checkable = isCheckable ? 1 : 0;
    // iconId stays 0 if the resource is missing or too short, and the item is then not
    // owner-drawn.
    if (iconResource > 0 && file) {
        // A colour icon starts with its pixel map, whose bounds (top, left,
        // bottom, right) follow the base address and row bytes.
        Handle resource = file->GetResource(kColorIconType, iconResource, nullptr);
        std::vector<uint8_t> bytes = ReadResourceBytes(file, resource);
        // The bounds are four 16-bit values starting at byte 6, so they end at byte 14.
        if (bytes.size() >= 14) {
            int16_t bounds[4];
            std::memcpy(bounds, bytes.data() + 6, sizeof bounds);
            iconId = iconResource;
            icon = new ColorIcon();
            if (!icon->SetData(bytes.data(), int32_t(bytes.size()))) {
                delete icon; // undrawable: the item keeps its room, drawn without it
                icon = nullptr;
            }
            // Bounds of (0, 0, 16, 20) give a width of 20 and a height of 16; reversed bounds give
            // 0 rather than a negative size.
            iconWidth = int16_t(std::max(0, bounds[3] - bounds[1]));
            iconHeight = int16_t(std::max(0, bounds[2] - bounds[0]));
        }
        if (resource) file->ReleaseResource(resource);
    }
}

CommandMenuItem::~CommandMenuItem() {
    delete icon;
    delete title;
}

void CommandMenuItem::GetOwnText(StringObject* text) { text->CopyFrom(title); }

int32_t CommandMenuItem::Measure(GraphicsPort* port, int32_t rowHeight, int32_t* checkWidth, int32_t* textWidth,
                                 int32_t* modifierWidth, int32_t* keyWidth) {
    *checkWidth = win32::GetSystemMetrics(win32::SM_CXMENUCHECK);
    *modifierWidth = *keyWidth = 0;
    int32_t h = rowHeight;
    *textWidth = 0;
    // The icon needs a pixel above and below and 4 beside it: a 16 × 16 icon raises a row of 17 to
    // 18 and adds 20 to the text column.
    if (iconId) {
        h = std::max(h, iconHeight + 2);
        *textWidth = iconWidth + 4;
    }
    UnicodeString255 text;
    GetText(&text);
    *textWidth += Width(port, &text);
    if (command) {
        // The full shortcut text contains the key text, so the modifiers take the difference: 60
        // in full with a key of 14 leaves 46.
        if (KeyBinding* binding = menu->FindKeyBinding(command->GetId())) {
            UnicodeString255 full, key;
            binding->GetText(&full);
            binding->GetKeyText(&key);
            *keyWidth = Width(port, &key);
            *modifierWidth = Width(port, &full) - *keyWidth;
        }
    }
    height = int16_t(h);
    return h;
}

void CommandMenuItem::Draw(GraphicsPort* port, bool selected, int32_t width, int32_t textX, int32_t keyX) {
    // Both the item's own flag and its command, if it has one, must allow it.
    bool isEnabled = enabled && (!command || command->IsEnabled());
    bool embossed = look == 2 && !isEnabled && !selected;
    port->SetFillColor(selected ? 34 : 33);
    port->SetTextColor(!isEnabled ? 29 : selected ? 32 : 25);
    port->PaintRect(0, 0, width, height);
    port->SetStandardFont(small ? 1 : 0);
    // Centres the line of text, one pixel low: height 20, font height 13 and ascent 10 give 3 + 10
    // + 1 = 14.
    int32_t baseline = (height - port->GetFontHeight()) / 2 + port->GetFontAscent() + 1;
    if (command) {
        if (ColorIcon* mark = GetMenuMarkIcon(GetMarkKind())) {
            mark->MoveTo(0, (height - mark->height) / 2);
            // Selection comes before embossing, and embossing before plain disabling.
            port->DrawColorIcon(mark, selected ? 3 : embossed ? 2 : !isEnabled ? 1 : 0);
        }
    }
    UnicodeString255 text;
    GetText(&text);
    // An item without text draws neither icon nor label; DrawContent lets a derived class paint
    // the row instead.
    if (text.GetLength() > 0) {
        if (icon) {
            icon->MoveTo(textX, (height - icon->height) / 2);
            port->DrawColorIcon(icon, isEnabled ? 0 : selected ? 1 : 2);
        }
        // Tests iconId rather than icon, so an icon that cannot be drawn still leaves the gap
        // Measure allowed for.
        DrawLabel(port, &text, textX + (iconId ? iconWidth + 4 : 0), baseline, embossed);
    } else {
        DrawContent(port);
    }
    if (command) {
        if (KeyBinding* binding = menu->FindKeyBinding(command->GetId())) {
            UnicodeString255 shortcut;
            binding->GetText(&shortcut);
            DrawLabel(port, &shortcut, textX + keyX + 13, baseline, embossed);
        }
    }
}

void NamedMenuItem::GetText(StringObject* text) {
    if (command) command->GetTitle(text);
    else GetOwnText(text);
}

// The item owns its submenu, which goes while the item is still in its menu.
SubmenuItem::~SubmenuItem() { delete submenu; }

void SubmenuItem::SetLook(int32_t newLook) {
    MenuItem::SetLook(newLook);
    if (submenu) submenu->SetLook(newLook);
}

// Null is a valid answer, as MakeSubmenu may make nothing; it is then asked again at the next
// call.
Menu* SubmenuItem::GetSubmenu(GraphicsPort*) {
    if (!submenu) submenu = MakeSubmenu();
    return submenu;
}

// Gives up only the Win32 menu; the submenu object is kept and can be built again.
void SubmenuItem::ReleaseSubmenuHandle() {
    if (submenu) submenu->ReleaseMenuHandle();
}

// The panel stands for the same command as the item; without a command it gets reference 0.
Menu* ColorSubmenuItem::MakeSubmenu() { return new ColorMenu(menu, command ? command->GetId() : 0); }

Menu* PatternSubmenuItem::MakeSubmenu() { return new PatternMenu(menu, command ? command->GetId() : 0); }

FontSubmenuItem::FontSubmenuItem(ResourceMenu* owner, int32_t commandReference, StringObject* text,
                                 ResourceFile* file, bool printer)
    : SubmenuItem(owner, commandReference, text, file, 0, false), printerFonts(printer ? 1 : 0) {}

Menu* FontSubmenuItem::MakeSubmenu() { return new FontMenu(menu, command ? command->GetId() : 0, printerFonts); }

// Makes its submenu at once, unlike the items that wait for GetSubmenu. If menu 130 opens 131 and
// 131 names 130 again, the inner item finds 130 among its parents and stays without a submenu.
ResourceSubmenuItem::ResourceSubmenuItem(ResourceMenu* owner, int32_t commandReference, StringObject* text,
                                         ResourceFile* file, int16_t menuId)
    : SubmenuItem(owner, commandReference, text, file, 0, false) {
    if (!command) return;
    // A resource that is already open above this item would open itself
    // again without end: it makes no submenu.
    for (Menu* open = owner; open; open = open->parentMenu)
        if (open->resourceId == menuId) return;
    submenu = new ResourceMenu(static_cast<Menu*>(owner), file, menuId, nullptr);
    // The submenu's title replaces the text given for the item, so GetOwnText answers it as well.
    title->CopyFrom(submenu->GetTitle());
}

void ResourceSubmenuItem::GetText(StringObject* text) {
    if (submenu) text->CopyFrom(submenu->GetTitle());
    else GetOwnText(text);
}
