/*
 * Operates on a hierarchical list through one depth-first walk that visits an item, then its child
 * chain, then its next sibling. Positions exist only as the count of that walk, so they go stale
 * as soon as items are added or removed, while item handles stay usable until their item is
 * deleted. Selection and scroll are kept as line numbers in the list itself, so code that changes
 * the items has to carry them over.
 */
#include "engine/forms/text/ListItemHelpers.h"

#include "engine/forms/lists/HierLists.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/forms/text/FieldLists.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// Calls the visitor for every item, depth first.
template <typename Visit> void ForEachItem(HierItem chain, Visit&& visit) {
    // The next link is read after the visit and the sublist walk, so a visitor must not free the
    // item it is given.
    for (; chain; chain = HierItemPtr(chain)->next) {
        visit(HierItemPtr(chain), chain);
        ForEachItem(HierItemPtr(chain)->firstChild, visit);
    }
}

} // namespace

// Counts its own copy of position down to 0; the walk still runs to the end, but later items take
// it negative and cannot match. With A holding B, then C, position 3 goes 2, 1, 0 and finds C.
HierItem FindListItemAtPosition(HierList* list, int32_t position) {
    HierItem found = 0;
    if (position < 1) return 0;
    ForEachItem(list->firstItem, [&](HierListItem*, HierItem item) {
        if (--position == 0) found = item;
    });
    return found;
}

int32_t CountListItems(HierItem chain) {
    int32_t count = 0;
    ForEachItem(chain, [&](HierListItem*, HierItem) { ++count; });
    return count;
}

int32_t CountMarkedListItems(HierList* list) {
    int32_t count = 0;
    ForEachItem(list->firstItem, [&](HierListItem* item, HierItem) { count += item->mark != 0; });
    return count;
}

void ClearListItemMarks(HierList* list) {
    ForEachItem(list->firstItem, [](HierListItem* item, HierItem) { item->mark = 0; });
}

void RenumberListItemMarks(HierList* list) {
    std::vector<HierItem> marked;
    // Marks stay unchanged during the walk because the insertion compares them; marks 5, 2, 0, 5
    // become 2, 1, 0, 3.
    ForEachItem(list->firstItem, [&](HierListItem* item, HierItem handle) {
        if (item->mark == 0) return;
        // Insert after every item whose mark is not greater: a stable order.
        auto at = marked.end();
        while (at != marked.begin() && HierItemPtr(*(at - 1))->mark > item->mark) --at;
        marked.insert(at, handle);
    });
    for (size_t i = 0; i < marked.size(); ++i) HierItemPtr(marked[i])->mark = int16_t(i + 1);
}

int32_t FindListItemPosition(HierList* list, HierItem item) {
    int32_t position = 0, found = 0;
    ForEachItem(list->firstItem, [&](HierListItem*, HierItem each) {
        ++position;
        if (each == item && !found) found = position;
    });
    return found;
}

bool DeleteListItem(HierList* list, int32_t position) {
    HierItem item = FindListItemAtPosition(list, position);
    if (!item) return false;
    // Taken before the deletion, since the selection is stored as a line and removing items can
    // shift lines.
    HierItem selected = GetSelectedHierListItem(list);
    bool selectedGoes = selected == item;
    ForEachItem(HierItemPtr(item)->firstChild, [&](HierListItem*, HierItem each) { selectedGoes |= each == selected; });
    DeleteHierListItem(list, item, true);
    if (selectedGoes) list->selectedLine = 0;
    else if (selected) list->selectedLine = FindHierListLineOfItem(list, selected);
    return true;
}

void RedrawListKeepingScroll(HierList* list) {
    int16_t first = list->topLineOffset;
    RefreshHierListLines(list);
    int16_t lines = list->lineCount;
    // The offset counts from 0: an old offset of 9 with 5 lines left becomes 4, and an empty list
    // gives 0.
    list->topLineOffset = first < lines ? first : int16_t(lines > 0 ? lines - 1 : 0);
    if (list->laidOut) RedrawHierListLines(list);
}

void FillPictureList(HierList* list) {
    ClearHierList(list);
    static const uint8_t kNoText[1] = {0};
    for (int16_t id = kFirstEnginePicture; id <= kLastEnginePicture; ++id) {
        if (HierItem item = AppendHierListItem(list, kNoText, id, 0, 0, nullptr, 0, 0, 0, &list->firstItem, &list->lastItem))
            HierItemPtr(item)->picture = id;
    }
    const FourCharCode picture = MakeFourCharCode("PICT");
    Handle ids = GetResourceIds(picture);
    // Each id takes two bytes, so a 10-byte handle holds 5 ids.
    int32_t count = ids ? TbxGetHandleSize(ids) / 2 : 0;
    for (int32_t i = 0; i < count; ++i) {
        int16_t id;
        std::memcpy(&id, TbxDeref(ids) + 2 * i, 2);
        uint8_t name[256];
        GetResourceName(picture, id, name, 0);
        if (HierItem item = AppendHierListItem(list, name, id, 0, 0, nullptr, 0, 0, 0, &list->firstItem, &list->lastItem))
            HierItemPtr(item)->picture = id;
    }
    if (ids) TbxDisposeHandle(ids);
}
