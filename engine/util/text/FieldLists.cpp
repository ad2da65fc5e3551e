/*
 * Builds hierarchical lists of tables, fields and subtable fields, and edits and measures such
 * lists. Filling runs from all tables to one table to one field, and a subtable field recurses
 * into its own definition; the flags filter fields at each level. Custom titles, when asked for
 * and present, replace the definition's order and names. The editing half finds an item's
 * neighbours, unlinks it and relinks it elsewhere, working on the list's first, last and count,
 * which have to be kept in step. The remaining functions search definitions for subtables, pack an
 * array into a record and fill a popup.
 */
#include "engine/util/text/FieldLists.h"
#include "engine/app/TextTables.h"

#include "engine/app/Placeholders.h"
#include "engine/db/Structure.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/dialogs/Placeholders.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/text/ValueLayout.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr uint8_t kTextField = 2, kPictureField = 3, kSubtableField = 7, kBlobField = 30;

// AppendField passes one buffer as both name and out, so the build has to cope with a part that is
// also its destination.
void Bracketed(const uint8_t* name, uint8_t* out) { BuildPString(out, 256, {ShortString(104, 2), name, ShortString(104, 3)}); }

Handle SubtableOf(const uint8_t* descriptor) { return ReadValueField<Handle>(descriptor, 40); }

// Appends one field of the table to the chain *first..*last.
void AppendField(HierList* list, Handle definition, int16_t field, const uint8_t* title, int16_t flags,
                 HierListItem** first, HierListItem** last) {
    // Field numbers start at 1. Numbers taken from a custom title list go through this check too,
    // so one outside the definition adds nothing.
    if (field < 1 || field > FieldCountOf(definition)) return;
    const uint8_t* d = FieldDescriptorOf(definition, field);
    uint8_t type = d[32], fieldFlags = d[49];
    // With custom titles asked for, a field is skipped when bit 0 of byte 49 is set, or when it is
    // a subtable whose word at byte 50 is not zero. Without that flag neither mark hides anything.
    if ((flags & kCustomTitles) && ((fieldFlags & 1) || (type == kSubtableField && ReadValueField<int16_t>(d, 50))))
        return;
    uint8_t text[256];
    // The descriptor begins with the field's own name as a Pascal string, which serves when no
    // title is given.
    CopyPString(title ? title : d, text, 32);
    if ((type == kTextField && !(flags & kWithTexts)) || (type == kBlobField && !(flags & kWithBlobs))) return;
    if (type == kSubtableField && (flags & kNoSubtables)) return;
    // A set top bit in byte 49 gives style 1, but a subtable field gets style 2 whatever that bit
    // says.
    int16_t style = fieldFlags & 0x80 ? 1 : 0;
    Handle sub = type == kSubtableField ? SubtableOf(d) : 0;
    if (type == kSubtableField) {
        Bracketed(text, text);
        style = 2;
    }
    HierListItem* item = AppendHierListItem(list, text, field, 0, nullptr, 0, 0, 0, style, first, last);
    item->icon = int16_t(type + kFieldIconBase);
    // The item's sublist pointer serves as the head of the inner chain, so the first subfield
    // added hangs directly under this item. Subfields pass no title and so show their own names,
    // and they go through the same filters as their parent.
    if (sub) {
        HierListItem* subLast = nullptr;
        int16_t count = FieldCountOf(sub);
        for (int16_t f = 1; f <= count; ++f)
            AppendField(list, sub, f, nullptr, int16_t(flags & ~kExpandAll), &item->sublist, &subLast);
    }
}

void AppendFields(HierList* list, Handle definition, int16_t flags, HierListItem** first, HierListItem** last) {
    Handle titles = flags & kCustomTitles ? FindCustomTitles(definition) : 0;
    // A count of zero still takes this branch and adds no fields; only a negative count falls back
    // to the definition's own order. The title list thus decides which fields appear, in what
    // order and under which names.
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
    // An empty title counts as none, and the table's own name is used.
    if (title && title[0]) CopyPString(title, name, 32);
    else GetTableName(table, name);
    Bracketed(name, text);
    // A table row carries 0 where the field rows carry their field number. Its fields go into its
    // sublist, while the row itself joins the top-level chain.
    HierListItem* item = AppendHierListItem(list, text, 0, 0, nullptr, 0, 0, 0, 1, &list->first, &list->last);
    item->icon = kTableIcon;
    HierListItem* subLast = nullptr;
    AppendFields(list, definition, int16_t(flags & ~kExpandAll), &item->sublist, &subLast);
}

void AppendAllTables(HierList* list, int16_t flags) {
    // Custom titles give the order when they are both asked for and present. Otherwise the tables
    // are added from the highest number down to 1.
    if ((flags & kCustomTitles) && gTitles.count > 0) {
        for (int16_t i = 0; i < gTitles.count; ++i) {
            Handle entry = CustomTitlesAt(i);
            Handle definition = CustomTitlesDefinition(entry);
            int16_t table = definition ? TableNumberOf(definition) : 0;
            // A title entry may name a definition that is no longer the one in use for its table
            // number, so the number is looked up and checked back against the current definition
            // before the table is shown.
            if (table <= 0 || GetTableDefinition(table) != definition || IsTableInvisible(table)) continue;
            uint8_t title[32];
            CustomTableTitle(entry, title);
            AppendTable(list, table, title, flags);
        }
    } else {
        for (int16_t table = GetTableCount(); table >= 1; --table) {
            if ((flags & kCustomTitles) && IsTableInvisible(table)) continue;
            // Once custom titles exist, a table without them is left out even when the flag for
            // custom titles is off.
            if (gTitles.count > 0 && !FindCustomTitles(GetTableDefinition(table))) continue;
            AppendTable(list, table, nullptr, flags);
        }
    }
    if (flags & kExpandAll) ExpandAllHierListItems(list, 1);
}

// Compares addresses only and looks through sublists whether expanded or not. A null item is never
// found, so callers can pass an empty selection.
bool Contains(HierListItem* chain, HierListItem* item) {
    for (; chain; chain = chain->next)
        if (chain == item || Contains(chain->sublist, item)) return true;
    return false;
}

// Counts collapsed items as well, because the list's count is reduced by this number when a whole
// branch leaves the list.
int32_t CountItems(HierListItem* chain) {
    int32_t n = 0;
    for (; chain; chain = chain->next) n += 1 + CountItems(chain->sublist);
    return n;
}

// The rows in display order: visible items with their nesting level.
struct RowWalk {
    // Rows are counted from 0, so a wanted row of -1 is never met and the walk ends with row equal
    // to the number of visible rows. ListRowAtPoint uses this to find where the rows stop.
    int32_t wanted;
    int32_t row = 0;
    int16_t level = 0;
    bool found = false;
};

// Visits a parent before its sublist and skips the sublists of collapsed items. With A expanded
// over A1 and A2 and followed by B, the rows are A 0, A1 1, A2 2 and B 3, with A1 and A2 at level
// 1.
void WalkRows(HierListItem* chain, int16_t level, RowWalk* walk) {
    for (; chain && !walk->found; chain = chain->next) {
        if (walk->row == walk->wanted) {
            walk->found = true;
            walk->level = level;
            return;
        }
        ++walk->row;
        if (chain->expanded) WalkRows(chain->sublist, int16_t(level + 1), walk);
    }
}

} // namespace

// The list is emptied first, so a kind other than 1, 2 or 3 with a table given leaves it empty.
// Without a table every kind lists the tables. The row height follows the table icon, with 2
// added.
void FillTableFieldList(Handle tableDefinition, int16_t kind, int16_t flags, HierList* list) {
    ClearHierList(list);
    int16_t width = 0, height = 0;
    GetItemPictureSize(kTableIcon, &width, &height);
    list->rowHeight = int16_t(height + 2);
    if (kind == 3 || !tableDefinition) {
        AppendAllTables(list, flags);
    } else if (kind == 1) {
        AppendTableFields(tableDefinition, flags, list);
    } else if (kind == 2) {
        // The engine's own list: flag 8 asks for the custom titles and the
        // two-byte option record of text fields becomes its type filter
        // (type 2 + 1, zero-terminated).
        static const uint8_t textOptions[2] = {3, 0};
        BuildTableFieldList(tableDefinition, list, false, 0, false, (flags & kCustomTitles) != 0, false,
                            flags & kWithTexts ? textOptions : nullptr);
    }
}

// Returns the first item added, or null if none was. With no list given, a local one holds the
// chain while it is built, and the returned head is then the caller's way to reach the items.
HierListItem* AppendTableFields(Handle tableDefinition, int16_t flags, HierList* list) {
    HierList own;
    bool scratch = !list;
    if (scratch) {
        InitHierList(&own);
        list = &own;
    }
    // The old last item is remembered because its next pointer will lead to the first new item; in
    // a list that was empty, that item is the head.
    HierListItem* previousLast = list->last;
    AppendFields(list, tableDefinition, flags, &list->first, &list->last);
    if ((flags & kExpandAll) && gTitles.count == 0) ExpandAllHierListItems(list, 1);
    return previousLast ? previousLast->next : list->first;
}

// Returns the item before this one in the same chain, or null when it comes first there or is
// absent. The parent is written only when the item lies in a sublist, so the caller must set it to
// null beforehand to tell a top-level item apart.
HierListItem* FindPreviousListItem(HierListItem* chain, HierListItem* item, HierListItem** parent) {
    for (HierListItem* previous = nullptr; chain; previous = chain, chain = chain->next) {
        if (chain == item) return previous;
        // A deeper call fills inner with the closest parent; if it stays null, the item is a
        // direct child of this one.
        HierListItem* inner = nullptr;
        if (Contains(chain->sublist, item)) {
            HierListItem* found = FindPreviousListItem(chain->sublist, item, &inner);
            *parent = inner ? inner : chain;
            return found;
        }
    }
    return nullptr;
}

// Walks the addresses of the links instead of the items, so a chain head, a middle item and the
// head of a sublist are all removed by the same assignment. The item keeps its own sublist.
bool UnlinkFromChain(HierListItem** chain, HierListItem* item) {
    for (HierListItem** link = chain; *link; link = &(*link)->next) {
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            return true;
        }
        if (UnlinkFromChain(&(*link)->sublist, item)) return true;
    }
    return false;
}

// The list's count is left alone, so a caller that drops the item for good must subtract it and
// its descendants.
void UnlinkListItem(HierList* list, HierListItem* item) {
    if (!UnlinkFromChain(&list->first, item)) return;
    // The removed item may have been the last at top level, so the end is found again from the
    // head.
    list->last = list->first;
    while (list->last && list->last->next) list->last = list->last->next;
}

// A target of 1 or more puts the item before the one at that position, -1 puts it at the end of
// the top level and -2 takes it out of the list without freeing it. Other targets, and a position
// with no item, change nothing.
void MoveListItem(HierList* list, int32_t position, int32_t target, int16_t* detached) {
    *detached = 0;
    HierListItem* item = FindHierListItemRecursive(list, position);
    if (!item || target == position) return;
    // The place is resolved to a pointer before unlinking, because taking the item out shifts the
    // positions after it.
    HierListItem* place = target >= 1 ? FindHierListItemRecursive(list, target) : nullptr;
    // An item cannot go inside its own sublist; the branch would then hang only from itself and be
    // lost to the list.
    if (target >= 1 && (!place || Contains(item->sublist, place))) return;
    if (target != -1 && target != -2 && target < 1) return;
    UnlinkListItem(list, item);
    if (target == -1) {
        if (list->last) list->last->next = item;
        else list->first = item;
        list->last = item;
    } else if (target == -2) {
        *detached = 1;
        list->count -= 1 + CountItems(item->sublist);
        // The selection never names an item outside the list.
        if (list->selection == item || Contains(item->sublist, list->selection)) list->selection = nullptr;
    } else {
        HierListItem* parent = nullptr;
        // The neighbour is looked up after unlinking, so the moved item can't be found as its own
        // predecessor. With no predecessor, the item becomes the head of the parent's sublist or
        // of the list.
        HierListItem* previous = FindPreviousListItem(list->first, place, &parent);
        item->next = place;
        if (previous) previous->next = item;
        else if (parent) parent->sublist = item;
        else list->first = item;
    }
    list->changed = 1;
    if (!*detached) {
        list->selection = nullptr;
        SelectHierListItem(list, item, 0, -1);
    }
}

// With top 20, row height 16 and first visible row 3, a v of 55 gives 3 + 35 / 16 = 5. A point
// above the area or past the last visible row returns -1.
int32_t ListRowAtPoint(HierList* list, int16_t v, Rect* rect) {
    // A height of at least 1 keeps the division below valid.
    int16_t height = list->rowHeight > 0 ? list->rowHeight : 1;
    int32_t row = v < list->rowArea.top ? -1 : list->firstVisibleRow + (v - list->rowArea.top) / height;
    RowWalk walk{row};
    if (row >= 0) WalkRows(list->first, 0, &walk);
    if (!walk.found) {
        if (rect) {
            // When no row is hit, the rectangle covers the space from the end of the last visible
            // row to the bottom of the area.
            RowWalk all{-1};
            WalkRows(list->first, 0, &all);
            int32_t top = list->rowArea.top + (all.row - list->firstVisibleRow) * height;
            *rect = Rect{int16_t(top), list->rowArea.left, list->rowArea.bottom, list->rowArea.right};
        }
        return -1;
    }
    if (rect) {
        int32_t top = list->rowArea.top + (row - list->firstVisibleRow) * height;
        int16_t left = list->rowArea.left;
        // Each level moves the left edge by 10, but only if the list has an indent: indent 4 at
        // level 2 gives 24.
        if (list->indent) left = int16_t(left + list->indent + 10 * walk.level);
        *rect = Rect{int16_t(top), left, int16_t(top + height), list->rowArea.right};
    }
    return row;
}

// Searches nested subtables to any depth, and a table does not count as its own subtable. The
// recursion ends only if no subtable contains itself.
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
        // Here the item's number is the table number, unlike the table rows of AppendTable, which
        // carry 0.
        AppendHierListItem(list, text, table, 0, nullptr, 0, 0, 0, 1, &list->first, &list->last)->icon = kTableIcon;
    }
}

int16_t CountPlainVisibleFields(Handle tableDefinition) {
    int16_t count = 0, fields = tableDefinition ? FieldCountOf(tableDefinition) : 0;
    for (int16_t f = 1; f <= fields; ++f) {
        const uint8_t* d = FieldDescriptorOf(tableDefinition, f);
        if (!(d[49] & 1) && d[32] != kPictureField && d[32] != kSubtableField && d[32] != kBlobField) ++count;
    }
    return count;
}

// The record is a header of five 16-bit words, the last being the negated element count, followed
// by one entry for each element: a 16-bit size and that many bytes.
Handle BuildListRecordFromArray(Handle elements, bool dispose) {
    int32_t count = elements ? TbxGetHandleSize(elements) / 4 : 0;
    Handle record = TbxNewHandle(10);
    if (record) {
        const int16_t header[5] = {80, 40, 400, 400, int16_t(-count)};
        std::memcpy(TbxDeref(record), header, sizeof header);
        for (int32_t i = 0; i < count; ++i) {
            // The array is dereferenced afresh on each pass, since growing the record can move
            // memory blocks.
            Handle element = ReadValueField<Handle>(TbxDeref(elements), 4 * i);
            int32_t available = element ? TbxGetHandleSize(element) : 0;
            // The size is the word at byte 2 of the element plus 18. A word of 5 gives 23, and an
            // element that is null or shorter than 4 bytes gives 18.
            int16_t size = int16_t((available >= 4 ? ReadValueField<int16_t>(TbxDeref(element), 2) : 0) + 18);
            int32_t at = TbxGetHandleSize(record);
            TbxSetHandleSize(record, at + 2 + size);
            if (TbxMemError()) break;
            uint8_t* out = TbxDeref(record) + at;
            std::memcpy(out, &size, 2);
            // An element shorter than its size word says is padded with zeros.
            int32_t copied = available < size ? available : size;
            if (copied > 0) std::memcpy(out + 2, TbxDeref(element), size_t(copied));
            std::memset(out + 2 + copied, 0, size_t(size - copied));
        }
    }
    // The input is released even when no record could be made. The elements go before the array,
    // because the array holds their handles.
    if (dispose && elements) {
        for (int32_t i = 0; i < count; ++i) TbxDisposeHandle(ReadValueField<Handle>(TbxDeref(elements), 4 * i));
        TbxDisposeHandle(elements);
    }
    return record;
}

void FillThreeChoicePopup(const uint8_t* name, int16_t selected) {
    DialogTextArray* array = NewTextArray(name);
    if (!array) return;
    uint8_t item[256];
    for (int16_t n = 1; n <= 3; ++n) {
        GetIndexedString(item, kThreeChoicesList, n);
        AppendTextElement(array, item);
    }
    // The selection is set after the three texts are in place, and not at all if the array
    // couldn't be made.
    SetDialogNumber(name, selected);
}
