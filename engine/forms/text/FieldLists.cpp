/*
 * Builds hierarchical lists of tables and fields and edits or measures the result. Filling runs
 * from tables to fields to nested subtables; each level grows a chain through a first and last
 * item, and a finished child chain is hooked to its parent item. The shared custom titles in
 * gTitles can change which tables and fields appear, their names and their order. The list's first
 * and last items must stay correct between calls, because appending and moving start from them.
 * Separate helpers search subtables, pack list records and fill a small pop-up.
 */
#include "engine/forms/text/FieldLists.h"
#include "engine/services/TextTables.h"

#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/forms/text/ListItemHelpers.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/core/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr uint8_t kTextField = 2, kPictureField = 3, kSubtableField = 7, kBlobField = 30;

void Bracketed(const uint8_t* name, uint8_t* out) { BuildPString(out, 256, {ShortString(104, 2), name, ShortString(104, 3)}); }

// Meaningful only for a field of type kSubtableField, so callers test byte 32 of the descriptor
// first.
Handle SubtableOf(const uint8_t* descriptor) { return ReadValueField<Handle>(descriptor, 40); }

// Appends one field of the table to the chain *first..*last.
void AppendField(HierList* list, Handle definition, int16_t field, const uint8_t* title, int16_t flags,
                 HierItem* first, HierItem* last) {
    // Field numbers taken from custom titles arrive unchecked; one that the table does not have is
    // dropped here.
    if (field < 1 || field > FieldCountOf(definition)) return;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    uint8_t type = d[32], fieldFlags = d[49];
    // Following custom titles also hides fields: bit 0 of byte 49 hides a field of any type, and a
    // nonzero word at offset 50 hides a subtable.
    if ((flags & kCustomTitles) && ((fieldFlags & 1) || (type == kSubtableField && ReadValueField<int16_t>(d, 50))))
        return;
    uint8_t text[256];
    // The descriptor begins with the field's own name as a length-prefixed string, used when no
    // title is given.
    CopyPString(title ? title : d, text, 32);
    if ((type == kTextField && !(flags & kWithTexts)) || (type == kBlobField && !(flags & kWithBlobs))) return;
    if (type == kSubtableField && (flags & kNoSubtables)) return;
    int16_t style = fieldFlags & 0x80 ? 1 : 0;
    Handle sub = type == kSubtableField ? SubtableOf(d) : 0;
    // A subtable's name is bracketed, and its style 2 replaces the 1 that bit 7 may have set.
    if (type == kSubtableField) {
        Bracketed(text, text);
        style = 2;
    }
    HierItem item = AppendHierListItem(list, text, field, 0, 0, nullptr, 0, 0, uint8_t(style), first, last);
    if (!item) return;
    // The icon follows from the type: a picture field, type 3, gets 1153.
    HierItemPtr(item)->picture = type + kFieldIconBase;
    if (sub) {
        // The children grow in a chain of their own, hooked to the item once complete. The
        // recursion keeps the same filters for deeper subtables but passes no title, so nested
        // fields show their own names even when custom titles are followed.
        HierItem children = 0, subLast = 0;
        int16_t count = FieldCountOf(sub);
        for (int16_t f = 1; f <= count; ++f)
            AppendField(list, sub, f, nullptr, int16_t(flags & ~kExpandAll), &children, &subLast);
        HierItemPtr(item)->firstChild = children;
    }
}

void AppendFields(HierList* list, Handle definition, int16_t flags, HierItem* first, HierItem* last) {
    Handle titles = flags & kCustomTitles ? FindCustomTitles(definition) : 0;
    // A count of zero still means that custom titles exist, and the list then gets no fields; only
    // a negative count falls through to the structure's own order. Without kCustomTitles this
    // relies on a negative count for the null handle.
    if (CustomFieldTitleCount(titles) >= 0) {
        uint8_t title[32];
        int16_t field = 0;
        for (int16_t i = 0; i < CustomFieldTitleCount(titles); ++i) {
            CustomFieldTitleAt(titles, i, title, &field);
            AppendField(list, definition, field, title, flags, first, last);
        }
        return;
    }
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) AppendField(list, definition, f, nullptr, flags, first, last);
}

void AppendTable(HierList* list, int16_t table, const uint8_t* title, int16_t flags) {
    Handle definition = GetTableDefinition(table);
    if (!definition) return;
    uint8_t name[256], text[256];
    if (title && title[0]) CopyPString(title, name, 32);
    else GetTableName(table, name);
    Bracketed(name, text);
    // The table's item carries 0 where a field's item carries its number, so the table number
    // cannot be read back from it.
    HierItem item = AppendHierListItem(list, text, 0, 0, 0, nullptr, 0, 0, 1, &list->firstItem, &list->lastItem);
    if (!item) return;
    HierItemPtr(item)->picture = kTableIcon;
    HierItem children = 0, subLast = 0;
    AppendFields(list, definition, int16_t(flags & ~kExpandAll), &children, &subLast);
    HierItemPtr(item)->firstChild = children;
}

void AppendAllTables(HierList* list, int16_t flags) {
    if ((flags & kCustomTitles) && gTitles.count > 0) {
        for (int16_t i = 0; i < gTitles.count; ++i) {
            Handle entry = CustomTitlesAt(i);
            Handle definition = CustomTitlesDefinition(entry);
            int16_t table = definition ? TableNumberOf(definition) : 0;
            // The table number must lead back to the same definition; otherwise the titles belong
            // to something that is not the table under that number, and the entry is skipped.
            if (table <= 0 || GetTableDefinition(table) != definition || IsTableInvisible(table)) continue;
            uint8_t title[32];
            CustomTableTitle(entry, title);
            AppendTable(list, table, title, flags);
        }
    } else {
        // Tables are appended from the highest number down: with three tables the list reads 3, 2,
        // 1.
        for (int16_t table = GetTableCount(); table >= 1; --table) {
            if ((flags & kCustomTitles) && IsTableInvisible(table)) continue;
            // Reached with titles present only when kCustomTitles is not set: tables without
            // custom titles are then left out, but the others keep their own names.
            if (gTitles.count > 0 && !FindCustomTitles(GetTableDefinition(table))) continue;
            AppendTable(list, table, nullptr, flags);
        }
    }
    // Expansion waits until every chain is attached, which is why the flag is stripped on the way
    // down.
    if (flags & kExpandAll) ExpandAllHierListItems(list, true);
}

// Searches the chain and everything beneath it. A null item is never found, so callers may pass an
// empty selection.
bool Contains(HierItem chain, HierItem item) {
    for (; chain; chain = HierItemPtr(chain)->next)
        if (chain == item || Contains(HierItemPtr(chain)->firstChild, item)) return true;
    return false;
}

} // namespace

void FillTableFieldList(Handle tableDefinition, int16_t kind, int16_t flags, HierList* list) {
    ClearHierList(list);
    int16_t width = 0, height = 0;
    GetItemPictureSize(kTableIcon, &height, &width);
    // Two pixels are added to the icon's height: a 16-pixel icon gives lines of 18.
    list->minLineHeight = list->lineHeight = int16_t(height + 2);
    if (kind == 3 || !tableDefinition) {
        AppendAllTables(list, flags);
    } else if (kind == 1) {
        AppendTableFields(tableDefinition, flags, list);
    } else if (kind == 2) {
        // The engine's own list: flag 8 asks for the custom titles and the
        // two-byte option record of text fields becomes its type filter
        // (type 2 + 1, zero-terminated).
        static const uint8_t textOptions[2] = {3, 0};
        // Only the custom-title and text flags matter for this kind; kExpandAll, kNoSubtables and
        // kWithBlobs have no effect here.
        BuildTableFieldList(tableDefinition, list, false, 0, false, (flags & kCustomTitles) != 0, false,
                            flags & kWithTexts ? textOptions : nullptr);
    }
}

HierItem AppendTableFields(Handle tableDefinition, int16_t flags, HierList* list) {
    HierList own;
    bool scratch = !list;
    if (scratch) {
        InitHierList(&own, 0, 255);
        list = &own;
    }
    // Remembered before appending, because the first new item is later found as the one after it.
    HierItem previousLast = list->lastItem;
    AppendFields(list, tableDefinition, flags, &list->firstItem, &list->lastItem);
    // This expands the whole list, including items that were there before the call.
    if ((flags & kExpandAll) && gTitles.count == 0) ExpandAllHierListItems(list, true);
    // When nothing was appended to a list that had items, the old last item has no successor and
    // the result is null.
    HierItem first = previousLast ? HierItemPtr(previousLast)->next : list->firstItem;
    if (scratch) {
        // The chain is the caller's: the scratch list gives it up.
        own.firstItem = own.lastItem = 0;
        DisposeHierList(&own);
    }
    return first;
}

// An item that UnlinkHierListItem cannot remove leaves the list unmarked and its last item as it
// was.
void UnlinkListItem(HierList* list, HierItem item) {
    if (!UnlinkHierListItem(list, item)) return;
    list->lastItem = GetLastHierListItem(list);
    list->changed = 1;
}

void MoveListItem(HierList* list, int32_t position, int32_t target, int16_t* detached) {
    *detached = 0;
    HierItem item = FindListItemAtPosition(list, position);
    if (!item || target == position) return;
    // Both positions are resolved to items before anything is unlinked, since removal shifts the
    // positions after it. In a flat list A B C D E, moving 2 to 5 puts B before E and gives A C D
    // B E.
    HierItem place = target >= 1 ? FindListItemAtPosition(list, target) : 0;
    if (target >= 1 && (!place || Contains(HierItemPtr(item)->firstChild, place))) return;
    // Target 0 and anything below -2 name no place, so the list stays as it is.
    if (target != -1 && target != -2 && target < 1) return;
    // The selection is kept as an item, because its line number may change once the moved item is
    // gone.
    HierItem selected = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    UnlinkListItem(list, item);
    if (target == -1) {
        if (list->lastItem) HierItemPtr(list->lastItem)->next = item;
        else list->firstItem = item;
        list->lastItem = item;
    } else if (target == -2) {
        *detached = 1;
        // The selection never names an item outside the list.
        if (selected == item || Contains(HierItemPtr(item)->firstChild, selected)) selected = 0;
    } else {
        InsertHierListItemBefore(list, place, item);
    }
    list->changed = 1;
    // The old line number is stale by now. A moved item becomes the selection; after a detach the
    // earlier selection is looked up again, or stays empty if it left with the item.
    list->selectedLine = 0;
    if (!*detached) SelectHierListItem(list, item, false, -1);
    else if (selected) list->selectedLine = FindHierListLineOfItem(list, selected);
}

int32_t ListRowAtPoint(HierList* list, int16_t v, Rect* rect) {
    // The line count and the line items read below must reflect the current items and their
    // expansion.
    RefreshHierListLines(list);
    const Rect& area = list->contentRect;
    // A height of at least 1 keeps the division below valid.
    int16_t height = list->lineHeight > 0 ? list->lineHeight : 1;
    // With the content's top at 20, lines of 18 and a top line offset of 3, v = 60 gives 3 + 40 /
    // 18 = row 5. A point above the content gives -1 and takes the same path as one below the last
    // row.
    int32_t row = v < area.top ? -1 : list->topLineOffset + (v - area.top) / height;
    if (row < 0 || row >= list->lineCount) {
        if (rect) {
            int32_t top = area.top + (list->lineCount - list->topLineOffset) * height;
            *rect = Rect{int16_t(top), area.left, area.bottom, area.right};
        }
        return -1;
    }
    if (rect) {
        int32_t top = area.top + (row - list->topLineOffset) * height;
        int16_t left = area.left;
        if (list->hasSublists) {
            // The text column: the triangle column, then each level indented.
            int16_t indentation = list->triangleAppearance ? 10 : (list->iconColumnWidth ? list->iconColumnWidth : 1);
            // Line items count from 1, hence row + 1. Without the triangle appearance, an icon
            // column of 16 and depth 2 move the text 16 + 2 * 16 = 48 to the right.
            left = int16_t(left + list->iconColumnWidth + indentation * HierItemPtr(GetHierListLineItem(list, int16_t(row + 1)))->depth);
        }
        *rect = Rect{int16_t(top), left, int16_t(top + height), area.right};
    }
    return row;
}

// Checks each subtable itself before descending into it. A null other never matches, and a table
// does not count as its own subtable just by being passed as both arguments.
bool IsSubtableOf(Handle tableDefinition, Handle other) {
    if (!tableDefinition) return false;
    int16_t count = FieldCountOf(tableDefinition);
    for (int16_t f = 1; f <= count; ++f) {
        const uint8_t* d = FieldDescriptorOf(tableDefinition, f);
        if (d[32] != kSubtableField) continue;
        Handle sub = SubtableOf(d);
        if (sub && (sub == other || IsSubtableOf(sub, other))) return true;
    }
    return false;
}

void ListTablesHoldingSubtable(Handle subtable, HierList* list) {
    ClearHierList(list);
    uint8_t name[256], text[256];
    for (int16_t table = 1; table <= GetTableCount(); ++table) {
        if (!IsSubtableOf(GetTableDefinition(table), subtable)) continue;
        GetTableName(table, name);
        Bracketed(name, text);
        // Here the item carries the table number, so a chosen row can be traced back to its table.
        if (HierItem item = AppendHierListItem(list, text, table, 0, 0, nullptr, 0, 0, 1, &list->firstItem, &list->lastItem))
            HierItemPtr(item)->picture = kTableIcon;
    }
}

int16_t CountPlainVisibleFields(Handle tableDefinition) {
    int16_t count = 0, fields = tableDefinition ? FieldCountOf(tableDefinition) : 0;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* d = FieldDescriptorOf(tableDefinition, f);
        // Text fields do count here, although the field lists leave them out unless kWithTexts is
        // given.
        if (!(d[49] & 1) && d[32] != kPictureField && d[32] != kSubtableField && d[32] != kBlobField) ++count;
    }
    return count;
}

Handle BuildListRecordFromArray(Handle elements, bool dispose) {
    int32_t count = elements ? TbxGetHandleSize(elements) / 4 : 0;
    Handle record = TbxNewHandle(10);
    if (record) {
        // The count is stored negated: three elements give -3. A null elements handle gives a bare
        // header with 0.
        const int16_t header[5] = {80, 40, 400, 400, int16_t(-count)};
        std::memcpy(TbxDeref(record), header, sizeof header);
        for (int32_t i = 0; i < count; ++i) {
            Handle element = ReadValueField<Handle>(TbxDeref(elements), 4 * i);
            int32_t available = element ? TbxGetHandleSize(element) : 0;
            // An element whose word at offset 2 is 12 takes 30 bytes; one too short to hold that
            // word counts as 0 and takes 18.
            int16_t size = int16_t((available >= 4 ? ReadValueField<int16_t>(TbxDeref(element), 2) : 0) + 18);
            int32_t at = TbxGetHandleSize(record);
            TbxSetHandleSize(record, at + 2 + size);
            if (TbxMemError()) break;
            // The address is taken only after the resize, because growing a handle can move its
            // block.
            uint8_t* out = TbxDeref(record) + at;
            std::memcpy(out, &size, 2);
            // An element shorter than its size word says is padded with zeros.
            int32_t copied = available < size ? available : size;
            if (copied > 0) std::memcpy(out + 2, TbxDeref(element), size_t(copied));
            std::memset(out + 2 + copied, 0, size_t(size - copied));
        }
    }
    // This runs even when no record could be allocated, so with dispose set the caller must not
    // use the elements again, whatever the result.
    if (dispose && elements) {
        for (int32_t i = 0; i < count; ++i) TbxDisposeHandle(ReadValueField<Handle>(TbxDeref(elements), 4 * i));
        TbxDisposeHandle(elements);
    }
    return record;
}

void FillThreeChoicePopup(DialogContext* dialog, const char* name, int16_t selected) {
    TypedValue array{};
    NewTextArray(&array);
    uint8_t item[256];
    for (int16_t n = 1; n <= 3; ++n) {
        GetIndexedString(item, kThreeChoicesList, n);
        AppendTextElement(&array, item);
    }
    // The array goes in before the number, so the selection refers to the new items.
    SetDialogValue(dialog, name, &array, true);
    SetDialogNumber(dialog, name, selected);
}
