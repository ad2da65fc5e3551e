#include "engine/services/text/CommandMenus.h"
#include "engine/services/TextTables.h"

#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <cstring>

namespace {

// A stored 16-bit word (most significant byte first) at a word index of a
// table; -1 outside it.
int32_t TableWord(Handle table, int32_t index) {
    if (!table || index < 0 || 2 * index + 2 > TbxGetHandleSize(table)) return -1;
    const uint8_t* bytes = TbxDeref(table) + 2 * index;
    return int16_t(bytes[0] << 8 | bytes[1]);
}

constexpr int32_t kRowWords = 51;
constexpr int32_t kRowCommands = 50;

// The row of the command table that lists category k's commands (also the
// item of its name), or 0 when k names no category.
int32_t CategoryRow(int32_t category) {
    const TextTables& t = GetTextTables();
    if (category < 1 || category > TableWord(t.categoryList, 0)) return 0;
    int32_t row = TableWord(t.categoryList, category);
    return row < 1 ? 0 : row;
}

// The number of commands of a row and the command at a 1-based place in it.
int32_t RowCount(int32_t row) {
    int32_t count = TableWord(GetTextTables().commandTable, 1 + (row - 1) * kRowWords);
    return count < 0 ? 0 : count > kRowCommands ? kRowCommands : count;
}

int32_t RowCommand(int32_t row, int32_t place) {
    return TableWord(GetTextTables().commandTable, 1 + (row - 1) * kRowWords + place);
}

// A menu with an empty title, sized to the capacity while items are written
// into it; 0 (and nothing left behind) when it cannot be.
Handle NewFillableMenu(int16_t menuID) {
    static const uint8_t kNoTitle[1] = {0};
    Handle menu = TbxNewMenu(menuID, kNoTitle);
    if (!menu) return 0;
    TbxSetHandleSize(menu, kCommandMenuCapacity);
    if (TbxMemError() != noErr) {
        TbxDisposeMenu(menu);
        return 0;
    }
    return menu;
}

// Writes an item (its text, then icon, key, mark and style) at *end; items
// that would pass the capacity are left out.
void WriteItem(Handle menu, int32_t* end, const uint8_t* text, uint8_t key, uint8_t mark) {
    uint8_t blank[2] = {1, ' '};
    // An empty text would end the menu's items; a blank keeps the item's place.
    if (text[0] == 0) text = blank;
    if (*end + 1 + text[0] + 4 + 1 > kCommandMenuCapacity) return;
    uint8_t* at = TbxDeref(menu) + *end;
    std::memcpy(at, text, size_t(text[0]) + 1);
    at += text[0] + 1;
    at[0] = 0;
    at[1] = key;
    at[2] = mark;
    at[3] = 0;
    *end += 1 + text[0] + 4;
}

// Ends the items and gives the menu back the size it uses.
void FinishMenu(Handle menu, int32_t end) {
    TbxDeref(menu)[end] = 0;
    TbxSetHandleSize(menu, end + 1);
}

} // namespace

Handle InitCommandMenus(int16_t menuID, MenuOwner* owner) {
    const TextTables& t = GetTextTables();
    int32_t categories = TableWord(t.categoryList, 0);
    uint8_t name[256];
    for (int32_t k = 1; k <= categories; ++k) {
        Handle menu = NewFillableMenu(int16_t(k + kFirstCategoryMenu - 1));
        if (!menu) return 0;
        int32_t end = kMenuDataOffset + 1;
        if (int32_t row = CategoryRow(k)) {
            for (int32_t place = 1; place <= RowCount(row); ++place) {
                GetIndexedString(name, t.KeywordStringList, int16_t(RowCommand(row, place)));
                WriteItem(menu, &end, name, 0, 0);
            }
        }
        FinishMenu(menu, end);
        owner->AdoptMenu(menu);
        TbxInsertMenu(menu, kHierarchicalMenu);
    }
    Handle top = NewFillableMenu(menuID);
    if (!top) return 0;
    int32_t end = kMenuDataOffset + 1;
    for (int32_t k = 1; k <= categories; ++k) {
        GetIndexedString(name, kCategoryNamesList, int16_t(CategoryRow(k)));
        WriteItem(top, &end, name, kSubmenuKey, uint8_t(k + kFirstCategoryMenu - 1));
    }
    FinishMenu(top, end);
    return top;
}

int16_t CommandOfMenuItem(bool enabled, int32_t choice) {
    int16_t menu = int16_t(uint32_t(choice) >> 16), item = int16_t(choice & 0xFFFF);
    if (!enabled || item < 1) return 0;
    int32_t row = CategoryRow(menu - kFirstCategoryMenu + 1);
    if (row == 0 || item > RowCount(row)) return 0;
    int32_t command = RowCommand(row, item);
    return int16_t(command < 0 ? 0 : command);
}

int32_t CommandCategoryCount() {
    const int32_t count = TableWord(GetTextTables().categoryList, 0);
    return count < 0 ? 0 : count;
}
int32_t CommandCategoryRow(int32_t category) { return CategoryRow(category); }
int32_t CommandRowCount(int32_t row) { return row < 1 ? 0 : RowCount(row); }
int16_t CommandRowCommand(int32_t row, int32_t place) {
    const int32_t command = row < 1 ? 0 : RowCommand(row, place);
    return int16_t(command < 0 ? 0 : command);
}
