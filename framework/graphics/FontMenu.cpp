/*
 * Offers the system's fonts as a menu in two forms. Build, Refresh and ChooseItem serve a native
 * menu; Measure, Draw and Track serve a list the class paints and scrolls itself. Both number
 * fonts from 1 and take the current font from the command's string value. Measure must run before
 * drawing or tracking, because it sets the row height, the check column and the range of visible
 * rows that those use.
 */
#include "framework/graphics/FontMenu.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/MenuItems.h"
#include "framework/graphics/MenuRegistry.h"
#include "framework/graphics/MenuRows.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/KeyEvent.h"
#include "platform/win32/Input.h"

#include <algorithm>
#include <cmath>

FontMenu::FontMenu(Pane* ownerView, int32_t commandReference, bool printer)
    : Menu(ownerView, commandReference), printerFonts(printer ? 1 : 0) {}

FontMenu::FontMenu(Menu* parentMenu, int32_t commandReference, bool printer)
    : Menu(parentMenu, commandReference), printerFonts(printer ? 1 : 0) {}

FontMenu::~FontMenu() {
    if (menuHandle) ReleaseMenuHandle();
}

// The list is fetched anew on each use and is null without an environment; FontCount then gives 0,
// which keeps the loops from touching it.
ObjectArray* FontMenu::Fonts() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetFontList(!printerFonts) : nullptr;
}

int32_t FontMenu::FontCount() {
    ObjectArray* fonts = Fonts();
    return fonts ? fonts->GetCount() : 0;
}

void FontMenu::Build(GraphicsPort*, bool asPopup, bool) {
    // An existing menu is not filled again, only its checks and enabled states are brought up to
    // date.
    if (menuHandle) return Refresh();
    ObjectArray* fonts = Fonts();
    // A command without a value takes the first font, so that Refresh has an item to check. A
    // count above 0 also proves that the list is not null.
    if (command && !command->GetStringValue() && FontCount() > 0) command->SetStringValue(nullptr, fonts->GetItem(1), false);
    if (!asPopup && command) command->AddMenu(this);
    menuHandle = asPopup ? win32::CreatePopupMenu() : win32::CreateMenu();
    int32_t count = FontCount();
    MenuColumns layout = ComputeMenuColumns(count, MenuRowsOnScreen());
    for (int32_t i = 0; i < count; ++i) {
        char name[256];
        fonts->GetItem(i + 1)->GetCString(name, sizeof name, kAnsiKind);
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_STATE | win32::MIIM_ID | win32::MIIM_TYPE | win32::MIIM_DATA;
        info.fType = win32::MFT_STRING | (StartsMenuColumn(i, layout) ? win32::MFT_MENUBARBREAK : 0);
        info.dwTypeData = name;
        // Menu positions count from 0 and fonts from 1, so the item at position 0 gets an id made
        // for font 1.
        info.wID = win32::UINT((new MenuCommandId(this, int16_t(i + 1)))->commandId);
        win32::InsertMenuItemA(menuHandle, win32::UINT(i), win32::TRUE, &info);
    }
    Refresh();
}

// Each item's state is written whole, so a check left from an earlier font disappears. Without a
// command the items are disabled and unchecked.
void FontMenu::Refresh() {
    ObjectArray* fonts = Fonts();
    if (!menuHandle || !fonts) return;
    StringObject* current = command ? command->GetStringValue() : nullptr;
    bool isEnabled = command && command->IsEnabled();
    int32_t count = win32::GetMenuItemCount(menuHandle);
    // Both counts bound the loop, because the menu keeps the items it was built with while the
    // font list is asked for again.
    for (int32_t i = 0; i < count && i < FontCount(); ++i) {
        bool checked = current && fonts->GetItem(i + 1)->Compare(current, 0, -1) == 0;
        win32::MENUITEMINFOA info{};
        info.cbSize = 48;
        info.fMask = win32::MIIM_STATE;
        info.fState = (checked ? win32::MFS_CHECKED : 0) | (isEnabled ? 0 : win32::MFS_DISABLED);
        win32::SetMenuItemInfoA(menuHandle, win32::UINT(i), win32::TRUE, &info);
    }
}

void FontMenu::ChooseItem(int32_t position) {
    ObjectArray* fonts = Fonts();
    if (!command || !fonts || position < 1 || position > FontCount()) return;
    // The value is set before the command is sent, so whoever handles the command already finds
    // the new font in it.
    command->SetStringValue(nullptr, fonts->GetItem(position), true);
    SendCommand(command->GetId(), 0);
}

// Height comes in as the space available and goes out as the space used.
void FontMenu::Measure(GraphicsPort* port, int32_t* width, int32_t* height) {
    port->SetStandardFont(small ? 1 : 0);
    rowHeight = port->GetFontHeight() + 2;
    checkWidth = win32::GetSystemMetrics(win32::SM_CXMENUCHECK);
    ObjectArray* fonts = Fonts();
    StringObject* current = command ? command->GetStringValue() : nullptr;
    int32_t count = FontCount(), widest = 0;
    currentItem = 0;
    for (int32_t i = 1; i <= count; ++i) {
        widest = std::max(widest, int32_t(std::ceil(port->GetStringWidth(fonts->GetItem(i)))));
        // The first match wins; 0 stays when no font matches, and no row then gets the check.
        if (current && !currentItem && fonts->GetItem(i)->Compare(current, 0, -1) == 0) currentItem = i;
    }
    *width = checkWidth + 4 + widest + 4;
    if (count * rowHeight <= *height) {
        firstVisible = 1;
        lastVisible = count;
        *height = count * rowHeight;
        return;
    }
    // What fits between the two arrow rows, at least one name.
    int32_t rows = std::max(1, *height / rowHeight - 2);
    // An earlier scroll position is kept where possible. In the same example the first row may be
    // 1 to 31, so that the last page is still full.
    firstVisible = std::clamp(firstVisible, 1, std::max(1, count - rows + 1));
    lastVisible = std::min(count, firstVisible + rows - 1);
    *height = (rows + 2) * rowHeight;
}

// While the list scrolls, names start below the upper arrow row: with rows of 18 and row 5 first,
// row 7 is at 2 * 18 + 18 = 54.
void FontMenu::GetItemRect(int32_t position, int32_t* left, int32_t* top, int32_t* height) {
    *left = 0;
    *top = (position - firstVisible) * rowHeight + (Scrolls() ? rowHeight : 0);
    *height = rowHeight;
}

void FontMenu::DrawRow(GraphicsPort* port, int32_t position, int32_t width, bool highlighted) {
    ObjectArray* fonts = Fonts();
    if (!fonts || position < 1 || position > FontCount()) return;
    int32_t left, top, height;
    GetItemRect(position, &left, &top, &height);
    port->SetFillColor(highlighted ? 10 : 0);
    port->SetTextColor(highlighted ? 0 : 10);
    port->PaintRect(0, top, width, height);
    port->SetStandardFont(small ? 1 : 0);
    // Centres the text in the row, then lowers it by one pixel. A row at 54, 18 high, with font
    // height 16 and ascent 13 gives 54 + 1 + 13 + 1 = 69.
    int32_t baseline = top + (height - port->GetFontHeight()) / 2 + port->GetFontAscent() + 1;
    if (position == currentItem) {
        // The check stands on the baseline.
        if (ColorIcon* mark = GetMenuMarkIcon(kMarkCheck)) {
            mark->MoveTo(4, baseline - mark->height);
            port->DrawColorIcon(mark, highlighted ? 3 : 0);
        }
    }
    port->MoveTo(checkWidth + 4, baseline, true);
    port->DrawString(fonts->GetItem(position));
}

void FontMenu::Draw(GraphicsPort* port, int32_t width, int32_t height) {
    if (Scrolls()) {
        port->SetFillColor(0);
        port->PaintRect(0, 0, width, rowHeight);
        port->PaintRect(0, height - rowHeight, width, rowHeight);
    }
    // Rows are drawn plain; Track adds the highlight.
    for (int32_t p = firstVisible; p <= lastVisible; ++p) DrawRow(port, p, width, false);
}

// Answers the row under the point, or 0 for none. The caller hands the last answer back as
// previous, which tells which row to draw plain again.
int32_t FontMenu::Track(GraphicsPort* port, int32_t width, int32_t height, int32_t x, int32_t y, int32_t previous,
                        int32_t*) {
    if (x < 0 || x >= width || y < 0 || y >= height) return 0;
    if (Scrolls() && (y < rowHeight || y >= height - rowHeight)) {
        bool up = y < rowHeight;
        // Each call over an arrow row scrolls by one name until the end is reached. Both limits
        // move together, so the number of visible rows stays the same.
        if (up ? firstVisible > 1 : lastVisible < FontCount()) {
            firstVisible += up ? -1 : 1;
            lastVisible += up ? -1 : 1;
            Draw(port, width, height);
        }
        return 0;
    }
    bool isEnabled = !command || command->IsEnabled();
    int32_t found = FindMenuRowAt(this, firstVisible, lastVisible, y, [isEnabled](int32_t) { return isEnabled; });
    if (found != previous) {
        // Only the row left and the row entered are redrawn. The range test drops 0 and rows that
        // have been scrolled out of view.
        for (int32_t p : {previous, found})
            if (p >= firstVisible && p <= lastVisible) DrawRow(port, p, width, p == found);
    }
    return found;
}
