/*
 * Walks whole item trees depth first to count, clear and renumber marks, to find an item's
 * position and to delete an item with its branch. The walk ignores whether an item is expanded,
 * except when visible rows are counted for scrolling. The picture list is built here too, from a
 * fixed range of engine pictures followed by the picture resources.
 */
#include "engine/util/text/ListItemHelpers.h"

#include "engine/forms/dialogs/Placeholders.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/util/text/FieldLists.h"
#include "platform/toolbox/Memory.h"

#include <cstring>
#include <vector>

namespace {

// Calls the visitor for every item, depth first.
template <typename Visit> void ForEachItem(HierListItem* chain, Visit&& visit) {
    for (; chain; chain = chain->next) {
        visit(chain);
        ForEachItem(chain->sublist, visit);
    }
}

int32_t CountRows(const HierListItem* chain) {
    int32_t rows = 0;
    for (; chain; chain = chain->next) rows += 1 + (chain->expanded ? CountRows(chain->sublist) : 0);
    return rows;
}

} // namespace

int32_t CountMarkedListItems(HierList* list) {
    int32_t count = 0;
    ForEachItem(list->first, [&](HierListItem* item) { count += item->mark != 0; });
    return count;
}

void ClearListItemMarks(HierList* list) {
    ForEachItem(list->first, [](HierListItem* item) { item->mark = 0; });
}

// Replaces the marks with 1, 2, 3 and so on in their existing order; items marked 0 stay unmarked.
// Marks of 5, 2, 5 become 2, 1, 3, as equal marks keep their order in the list.
void RenumberListItemMarks(HierList* list) {
    std::vector<HierListItem*> marked;
    ForEachItem(list->first, [&](HierListItem* item) {
        if (item->mark == 0) return;
        // Insert after every item whose mark is not greater: a stable order.
        auto at = marked.end();
        while (at != marked.begin() && (*(at - 1))->mark > item->mark) --at;
        marked.insert(at, item);
    });
    for (size_t i = 0; i < marked.size(); ++i) marked[i]->mark = int16_t(i + 1);
}

// Positions start at 1, and 0 means the item is not in the list.
int32_t FindListItemPosition(HierList* list, const HierListItem* item) {
    int32_t position = 0, found = 0;
    ForEachItem(list->first, [&](HierListItem* each) {
        ++position;
        if (each == item && !found) found = position;
    });
    return found;
}

bool DeleteListItem(HierList* list, int32_t position) {
    HierListItem* item = FindHierListItemRecursive(list, position);
    if (!item) return false;
    int32_t removed = 1;
    bool selected = item == list->selection;
    // The branch is counted and checked for the selection while it still exists; after the
    // disposal below these pointers could not be used.
    ForEachItem(item->sublist, [&](HierListItem* each) {
        ++removed;
        selected |= each == list->selection;
    });
    UnlinkListItem(list, item);
    list->count -= removed;
    if (selected) list->selection = nullptr;
    list->changed = 1;
    DisposeHierListItem(item);
    return true;
}

// Puts the old scroll position back after drawing, limited to the last row. A first row of 9 with
// 6 rows left becomes 5, and only such a change needs the second drawing.
void RedrawListKeepingScroll(HierList* list) {
    int32_t first = list->firstVisibleRow;
    RedrawHierList(list);
    int32_t rows = CountRows(list->first);
    list->firstVisibleRow = first < rows ? first : (rows > 0 ? rows - 1 : 0);
    if (list->firstVisibleRow != first) RedrawHierList(list);
}

void FillPictureList(HierList* list) {
    ClearHierList(list);
    static const uint8_t kNoText[1] = {0};
    for (int16_t id = kFirstEnginePicture; id <= kLastEnginePicture; ++id) {
        HierListItem* item =
            AppendHierListItem(list, kNoText, id, 0, nullptr, 0, 0, 0, 0, &list->first, &list->last);
        item->icon = id;
    }
    const FourCharCode picture = MakeFourCharCode("PICT");
    Handle ids = GetResourceIds(picture);
    // The handle holds an array of 16-bit ids, hence the division by 2.
    int32_t count = ids ? TbxGetHandleSize(ids) / 2 : 0;
    for (int32_t i = 0; i < count; ++i) {
        int16_t id;
        std::memcpy(&id, TbxDeref(ids) + 2 * i, 2);
        uint8_t name[256];
        GetResourceName(picture, id, name, 0);
        HierListItem* item = AppendHierListItem(list, name, id, 0, nullptr, 0, 0, 0, 0, &list->first, &list->last);
        item->icon = id;
    }
    if (ids) TbxDisposeHandle(ids);
}
