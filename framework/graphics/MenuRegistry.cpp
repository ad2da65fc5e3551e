/*
 * Keeps one table, held in the graphics globals, in which an entry's id is its index plus one, so
 * id 0 leads to no entry. Entries put themselves into the table when made, and a freed slot stays
 * as null so that the other ids keep their meaning. The table owns its entries: UnregisterMenu
 * deletes those of one menu, ShutdownMenus whatever is left. The other functions split long menus
 * into columns and flag the suspension of menu handling.
 */
#include "framework/graphics/MenuRegistry.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Input.h"

#include <vector>

namespace {

std::vector<MenuCommandId*>& Registry() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (!g.menuRegistry) g.menuRegistry = new std::vector<MenuCommandId*>;
    return *g.menuRegistry;
}

} // namespace

MenuCommandId::MenuCommandId(Menu* menu, int16_t position) : menu(menu), position(position) {
    std::vector<MenuCommandId*>& entries = Registry();
    for (size_t i = 0; i < entries.size(); ++i) {
        // The lowest empty slot wins: with ids 1 and 3 in use, the new entry gets id 2.
        if (!entries[i]) {
            entries[i] = this;
            commandId = int16_t(i + 1);
            return;
        }
    }
    entries.push_back(this);
    commandId = int16_t(entries.size());
}

MenuCommandId::~MenuCommandId() {
    std::vector<MenuCommandId*>* entries = GetGraphicsGlobals().menuRegistry;
    // The slot is cleared only while it still holds this object; UnregisterMenu and ShutdownMenus
    // detach it beforehand.
    if (entries && commandId >= 1 && size_t(commandId) <= entries->size() && (*entries)[size_t(commandId - 1)] == this)
        (*entries)[size_t(commandId - 1)] = nullptr;
}

void InitMenuCommandRegistry() { Registry(); }

void ShutdownMenus() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (g.mixedStateBitmap) win32::DeleteObject(static_cast<win32::HBITMAP>(g.mixedStateBitmap));
    g.mixedStateBitmap = nullptr;
    for (ColorIcon*& mark : g.menuMarkIcons) {
        delete mark;
        mark = nullptr;
    }
    if (!g.menuRegistry) return;
    std::vector<MenuCommandId*>* entries = g.menuRegistry;
    // The global is emptied first, so the destructors run by the loop find no table and do not
    // write into the vector being walked.
    g.menuRegistry = nullptr;
    for (MenuCommandId* entry : *entries) delete entry;
    delete entries;
}

MenuCommandId* LookUpMenuCommand(int32_t commandId) {
    std::vector<MenuCommandId*>* entries = GetGraphicsGlobals().menuRegistry;
    if (!entries || commandId < 1 || size_t(commandId) > entries->size()) return nullptr;
    return (*entries)[size_t(commandId - 1)];
}

void UnregisterMenu(Menu* menu) {
    std::vector<MenuCommandId*>* entries = GetGraphicsGlobals().menuRegistry;
    if (!entries) return;
    for (MenuCommandId*& entry : *entries) {
        if (entry && entry->menu == menu) {
            MenuCommandId* gone = entry;
            entry = nullptr;
            delete gone;
        }
    }
}

MenuColumns ComputeMenuColumns(int32_t itemCount, int32_t rows) {
    // This also keeps a row count of 0, which MenuRowsOnScreen gives for a row height that is not
    // positive, out of the division below.
    if (rows < 1 || itemCount <= rows) return MenuColumns{1, itemCount};
    // Rounds up: 10 items at 4 rows give (10 + 3) / 4 = 3 columns.
    int32_t columns = (itemCount + rows - 1) / rows;
    int32_t perColumn = itemCount / columns;
    if (itemCount % perColumn != 0) ++perColumn;
    return MenuColumns{columns, perColumn};
}

int32_t MenuRowsOnScreen() {
    int32_t rowHeight = win32::GetSystemMetrics(win32::SM_CYMENU);
    return rowHeight > 0 ? GetScreenBottom() / rowHeight : 0;
}

bool StartsMenuColumn(int32_t index, const MenuColumns& layout) {
    // With 4 rows per column, items 4 and 8 begin one; item 0 already stands in the first.
    return layout.columns > 1 && index > 0 && layout.rowsPerColumn > 0 && index % layout.rowsPerColumn == 0;
}

intptr_t CallWithMenuHandlingSuspended(win32::HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    GraphicsGlobals& g = GetGraphicsGlobals();
    // Nothing installs a pass-on procedure yet: without one there is nothing
    // to call.
    if (!g.menuPassOnProcedure) return 0;
    // Raised before the call so that code reached from the procedure sees it through
    // IsMenuHandlingSuspended.
    g.menuHandlingSuspended = true;
    intptr_t answer = g.menuPassOnProcedure(window, message, wParam, lParam);
    g.menuHandlingSuspended = false;
    return answer;
}

bool IsMenuHandlingSuspended() { return GetGraphicsGlobals().menuHandlingSuspended; }
