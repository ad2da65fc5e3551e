// The hierarchical list record, its items, the registry of live lists and
// the table of visible lines.
#include "engine/forms/lists/HierListParts.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/text/TextComparison.h"
#include "engine/services/text/TextHelpers.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

// Keeps trees of text items in relocatable handles and flattens the visible ones into a table with
// one item handle per line. Edits such as adding, inserting, sorting or retexting set the list's
// changed flag, and lookups by line first rebuild the table when that flag is set. The selection
// is stored as a line number, so code that reorders or folds the tree fetches the selected item
// first and selects it again afterwards. Initialised lists are linked newest first from
// LiveHierLists, and a list pointer or reference is checked against that chain. An item's sublist
// is a list whose firstItem mirrors the item's firstChild, so code that changes one head must
// change the other.
HierList* LiveHierLists = nullptr;

namespace {

// The first list gets number 1. Zero is not handed out, because it stands for no list.
int32_t gLastRefNumber = 0;

// Joins the two neighbours and moves the head on if needed. The list's own links stay as they
// were, so the caller has to overwrite them.
void LeaveRegistry(HierList* list) {
    if (LiveHierLists == list) LiveHierLists = list->olderList;
    if (list->olderList) list->olderList->newerList = list->newerList;
    if (list->newerList) list->newerList->olderList = list->olderList;
}

// Room for the fixed fields, the length byte and the text, with at least 36 bytes for the last
// two. A length of 10 gets 36 bytes, a length of 50 gets 51.
int32_t ItemSizeFor(int16_t textLength) {
    return int32_t(offsetof(HierListItem, text)) + std::max<int32_t>(kHierItemMinTextLength + 1, textLength + 1);
}

// The text cut to the list's limit (never inside a double-byte character).
void CutText(const HierList* list, const uint8_t* text, uint8_t* out) {
    // A null text counts as an empty one. The out buffer must hold 256 bytes, as the whole text is
    // copied before it is cut.
    uint8_t length = text ? text[0] : 0;
    out[0] = length;
    if (length) std::memcpy(out + 1, text + 1, length);
    // A limit of zero or below means no limit of the list's own. 255 then applies, the most a
    // length byte can hold.
    int16_t limit = list->maxTextLength > 0 ? std::min<int16_t>(list->maxTextLength, 255) : 255;
    if (out[0] > limit) TruncatePString(out, limit);
}

// The path from the top of the tree down to target (target last).
bool FindPath(HierItem chain, HierItem target, std::vector<HierItem>* path) {
    // The vector serves as a stack: an item is pushed on entry and popped when neither it nor its
    // subtree holds the target. On failure the path is therefore as it was before the call.
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        path->push_back(item);
        if (item == target) return true;
        if (FindPath(HierItemPtr(item)->firstChild, target, path)) return true;
        path->pop_back();
    }
    return false;
}

} // namespace

// The item keeps its children, so the whole subtree leaves the tree with it. Updating lastItem and
// changed is left to the callers.
bool UnlinkHierListItem(HierList* list, HierItem item) {
    HierItem previous = 0, parent = 0;
    if (!FindHierListItemRecursive(list->firstItem, item, &previous, &parent)) return false;
    HierItem next = HierItemPtr(item)->next;
    if (previous) {
        HierItemPtr(previous)->next = next;
    } else if (parent) {
        HierListItem* p = HierItemPtr(parent);
        p->firstChild = next;
        // The sublist's head must follow. Otherwise a later rebuild with sub->changed set would
        // copy the old head back into firstChild and bring the item back.
        if (p->sublist) p->sublist->firstItem = next;
    } else {
        list->firstItem = next;
    }
    // The disposing functions walk along next, so a link left here would make them free the
    // siblings that stay in the list.
    HierItemPtr(item)->next = 0;
    return true;
}

namespace {

void ResetLastItem(HierList* list) {
    HierItem last = 0;
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) last = item;
    list->lastItem = last;
}

// Tests an item before its children and its children before its next sibling, so the first match
// in tree order wins. Closed items are searched too, as expanded is not looked at.
template <typename Match> HierItem FindDepthFirst(HierItem chain, Match&& match) {
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        if (match(HierItemPtr(item))) return item;
        if (HierItem found = FindDepthFirst(HierItemPtr(item)->firstChild, match)) return found;
    }
    return 0;
}

// --- Line building ---
struct LineBuild {
    HierList* list;
    // Index n holds the item of line n + 1. The table's size is known only after the walk, so the
    // handles gather here first.
    std::vector<HierItem> lines;
};

// Marks a closed subtree as having no lines (line -1) and closes the items inside it, so opening
// the top item later shows just one further level.
void ResetHierListItemLines(HierItem parent, HierItem chain) {
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        HierListItem* p = HierItemPtr(item);
        p->parent = parent;
        p->line = -1;
        if (HierList* sub = p->sublist) {
            if (!IsLiveHierList(sub)) {
                p->sublist = nullptr;
                p->firstChild = 0;
            } else {
                // A changed sublist may have a new head. It is taken over before the changed flag
                // is cleared, or the change would be lost.
                if (sub->changed) p->firstChild = sub->firstItem;
                sub->lineCount = 0;
                sub->changed = 0;
            }
        }
        if (p->firstChild) {
            p->expanded = 0;
            ResetHierListItemLines(item, p->firstChild);
        }
    }
}

// Appends a chain to the table in display order, going down into open items, and records in each
// item the line numbers around it. Lines count from 1, and 0 means there is no such line.
void AddHierListItemLines(LineBuild* build, HierItem parent, HierItem chain, int16_t depth) {
    HierList* list = build->list;
    bool anyChildren = false;
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        HierListItem* p = HierItemPtr(item);
        p->depth = depth;
        p->previousLine = int16_t(build->lines.size());
        p->parent = parent;
        build->lines.push_back(item);
        p->line = int16_t(build->lines.size());
        p->siblingsHaveChildren = 0;
        p->firstChildLine = 0;
        // Disposing a sublist normally frees its items as well, so once the sublist is gone
        // firstChild can no longer be followed.
        if (p->sublist && !IsLiveHierList(p->sublist)) {
            p->sublist = nullptr;
            p->firstChild = 0;
        }
        HierList* sub = p->sublist;
        bool subChanged = sub && sub->changed;
        if (subChanged) p->firstChild = sub->firstItem;
        if (p->firstChild) {
            list->hasSublists = 1;
            anyChildren = true;
            // Display style 0 shows the children whatever the expanded flag says.
            bool open = p->expanded || list->displayStyle == 0;
            size_t before = build->lines.size();
            if (open) {
                p->firstChildLine = int16_t(before + 1);
                AddHierListItemLines(build, item, p->firstChild, int16_t(depth + 1));
                p = HierItemPtr(item);
            } else if (sub && subChanged) {
                ResetHierListItemLines(item, p->firstChild);
            }
            if (sub) {
                // The sublist's lineCount is the number of lines its items take up in this list,
                // including those of open items deeper down. It is 0 while the item is closed.
                sub->lineCount = open ? int16_t(build->lines.size() - before) : 0;
                sub->changed = 0;
            }
        }
        p->nextSiblingLine = p->next ? int16_t(build->lines.size() + 1) : 0;
    }
    // A second pass is needed because the first item with children may come late in the chain,
    // after its earlier siblings were already handled.
    if (anyChildren)
        for (HierItem item = chain; item; item = HierItemPtr(item)->next) HierItemPtr(item)->siblingsHaveChildren = 1;
}

int16_t WholeLinesShown(const HierList* list) {
    // Before layout the line height can still be 0, which must not reach the division. A part of a
    // line at the bottom does not count: 100 pixels at 16 a line give 6.
    if (list->lineHeight <= 0) return 0;
    return int16_t((list->contentRect.bottom - list->contentRect.top) / list->lineHeight);
}

// --- Sorting ---
int16_t CompareItemTexts(HierItem a, HierItem b) {
    // Both sorts read a result of 1 as the first text belonging after the second and 2 as before
    // it. The direction passed to them is the result that means out of order in a pair.
    return CompareVariableNames(HierItemPtr(a)->text, HierItemPtr(b)->text);
}

// The items' texts travel with them: the items are locked while sorted, so
// the addresses stay good and no handle is looked up per comparison.
void QuickSortItems(HierItem* items, const uint8_t** texts, int32_t first, int32_t last, int16_t direction) {
    // Sorts the left part by recursion and the right part by going round the loop again. Both
    // scans stop at texts equal to the pivot, so items with equal texts may change their order.
    while (first < last) {
        uint8_t pivot[256];
        const uint8_t* text = texts[(first + last) / 2];
        std::memcpy(pivot, text, size_t(text[0]) + 1);
        int32_t i = first, j = last;
        while (i <= j) {
            while (CompareVariableNames(pivot, texts[i]) == direction) ++i;
            while (CompareVariableNames(texts[j], pivot) == direction) --j;
            if (i <= j) {
                // The two arrays are swapped in step, since texts[i] must remain the text of
                // items[i] for the comparisons that follow.
                std::swap(texts[i], texts[j]);
                std::swap(items[i++], items[j--]);
            }
        }
        if (first < j) QuickSortItems(items, texts, first, j, direction);
        first = i;
    }
}

// Swaps only neighbours that are strictly out of order, so equal texts keep their order. It ends
// after a pass without a swap, which for a sorted chain is the first one.
void BubbleSortItems(HierItem* items, int32_t count, int16_t direction) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (int32_t i = 0; i + 1 < count; ++i)
            if (CompareItemTexts(items[i], items[i + 1]) == direction) {
                std::swap(items[i], items[i + 1]);
                exchanged = true;
            }
    }
}

// Sorts one chain and, below it, every child chain; the new head.
HierItem SortChain(HierItem chain, int16_t direction, bool bubble) {
    std::vector<HierItem> items;
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) items.push_back(item);
    if (items.size() > 1) {
        for (HierItem item : items) TbxLockHandle(item);
        if (bubble)
            BubbleSortItems(items.data(), int32_t(items.size()), direction);
        else {
            std::vector<const uint8_t*> texts;
            texts.reserve(items.size());
            for (HierItem item : items) texts.push_back(HierItemPtr(item)->text);
            QuickSortItems(items.data(), texts.data(), 0, int32_t(items.size()) - 1, direction);
        }
        for (size_t i = 0; i < items.size(); ++i) {
            // The last item's next has to become 0. It may have stood in the middle before, and
            // its old link would turn the chain into a loop.
            HierItemPtr(items[i])->next = i + 1 < items.size() ? items[i + 1] : 0;
            TbxUnlockHandle(items[i]);
        }
    }
    for (HierItem item : items) {
        HierListItem* p = HierItemPtr(item);
        if (!p->firstChild) continue;
        HierItem head = SortChain(p->firstChild, direction, bubble);
        p = HierItemPtr(item);
        p->firstChild = head;
        // The sublist must start at the new head too, or a walk from its firstItem would miss the
        // items now sorted before the old one.
        if (p->sublist) p->sublist->firstItem = head;
    }
    return items.empty() ? 0 : items.front();
}

void SortList(HierList* list, bool ascending, bool bubble) {
    EndHierListItemEdit(list);
    // Fetched before the sort, while selectedLine still points at the right item. This call may
    // also rebuild the lines, which clears changed, so the flag is set after it.
    HierItem selected = GetSelectedHierListItem(list);
    list->changed = 1;
    list->firstItem = SortChain(list->firstItem, ascending ? 1 : 2, bubble);
    ResetLastItem(list);
    // A list without a line table is left unbuilt here. As changed is set, the next lookup by line
    // builds it.
    if (list->lines) {
        RebuildHierListLines(list);
        if (selected) SelectHierListItem(list, selected, false, -1);
    }
}

// Duplicates a chain and its subtrees block by block. When memory runs out, that level ends early
// and the items copied so far are returned, still properly linked.
HierItem CopyChain(HierItem chain, HierItem parent) {
    HierItem head = 0, tail = 0;
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        Handle copy = item;
        if (TbxHandToHand(&copy) != 0) break;
        HierListItem* c = HierItemPtr(copy);
        HierItem children = c->firstChild;
        // The duplicated block still holds the source's links. They are cleared so that the two
        // trees share no items, which would otherwise be freed twice.
        c->next = 0;
        c->firstChild = 0;
        c->parent = parent;
        // The copied children hang directly under the copied item and belong to the target list.
        // The source's sublist record is not shared.
        c->sublist = nullptr;
        if (tail)
            HierItemPtr(tail)->next = copy;
        else
            head = copy;
        tail = copy;
        if (children) {
            HierItem childCopy = CopyChain(children, copy);
            HierItemPtr(copy)->firstChild = childCopy;
        }
    }
    return head;
}

void SetExpandedAll(HierItem chain, uint8_t expand) {
    for (HierItem item = chain; item; item = HierItemPtr(item)->next) {
        HierListItem* p = HierItemPtr(item);
        if (!p->firstChild) continue;
        p->expanded = expand;
        SetExpandedAll(p->firstChild, expand);
    }
}

} // namespace

// --- The registry ---

void InitHierList(HierList* list, uint8_t revealSelection, int16_t maxTextLength) {
    // A list initialised again while live leaves the registry first, so that
    // the registry never links a list to itself.
    if (IsLiveHierList(list)) LeaveRegistry(list);
    *list = HierList{};
    list->tag = kHierListTag;
    list->displayStyle = 1;
    list->inEngineDialog = 1;
    list->active = 1;
    list->revealSelectionOnLayout = revealSelection;
    list->openButtonItem = 1;
    list->auxButtonItem = 3;
    list->expandButtonItem = 2;
    list->doubleClickToggles = 1;
    GetDefaultListFont(&list->fontNumber, &list->fontSize);
    list->backColorIndex = -4;
    list->maxTextLength = maxTextLength;
    // Makes the first lookup by line build the table.
    list->changed = 1;
    // A number not handed out recently: the counter runs through every
    // positive value before one comes back.
    do {
        // Starts again at 1 after INT32_MAX, which avoids an overflow and keeps 0 and negative
        // numbers out.
        gLastRefNumber = gLastRefNumber == INT32_MAX ? 1 : gLastRefNumber + 1;
    } while (IsLiveHierList(gLastRefNumber));
    list->refNumber = gLastRefNumber;
    // The new list becomes the head. Its newerList is already null from the reset above.
    list->olderList = LiveHierLists;
    if (LiveHierLists) LiveHierLists->newerList = list;
    LiveHierLists = list;
}

// Compares addresses without reading through the pointer, so it can be asked about a record that
// was already freed. True says that some live list is at that address, not that it is the same one
// as before.
bool IsLiveHierList(const HierList* list) {
    if (!list) return false;
    for (HierList* each = LiveHierLists; each; each = each->olderList)
        if (each == list) return true;
    return false;
}

bool IsLiveHierList(int32_t ref) { return HierListFromRef(ref) != nullptr; }

HierList* HierListFromRef(int32_t ref) {
    // Zero is what HierListRef gives for a null list and what a disposed list carries.
    if (ref == 0) return nullptr;
    for (HierList* each = LiveHierLists; each; each = each->olderList)
        if (each->refNumber == ref) return each;
    return nullptr;
}

namespace {
void FreeOwnedItems(HierList* list) {
    if (list->lines) TbxDisposeHandle(list->lines);
    list->lines = 0;
    HierItem chain = list->firstItem;
    // The heads are cleared before anything is freed, so the list does not point at disposed items
    // meanwhile.
    list->firstItem = list->lastItem = 0;
    // With keepSublistLists set, attached sublists live on with their items. Otherwise their
    // records are freed along with the tree.
    if (list->keepSublistLists)
        DisposeHierListItems(list, chain);
    else
        FreeHierListItems(list, chain);
}
} // namespace

// A second call on the same record does nothing, as the list is no longer live. It leaves the
// registry before its items are freed, so a sublist link leading back to it is not followed again.
void DisposeHierList(HierList* list) {
    if (!IsLiveHierList(list)) return;
    LeaveRegistry(list);
    EndHierListItemEdit(list);
    FreeOwnedItems(list);
    list->olderList = list->newerList = nullptr;
    list->tag = 0;
    list->laidOut = 0;
    list->refNumber = 0;
    list->lineCount = 0;
}

// Empties the list but leaves it in the registry with its reference number, font and other
// settings.
void ClearHierList(HierList* list) {
    EndHierListItemEdit(list);
    FreeOwnedItems(list);
    list->lastRevealKey = 0;
    list->lineCount = 0;
    list->changed = 1;
}

// --- Items ---

HierItem NewHierListItem(HierList* list, const uint8_t* text, int16_t number, int16_t mark, int32_t objectRef,
                         HierLineDrawProc drawProc, uint8_t selectable, uint8_t auxEnabled, uint8_t style) {
    list->changed = 1;
    uint8_t cut[256];
    CutText(list, text, cut);
    // The block comes zeroed, so links, sublist, reference and expanded start empty. The new item
    // belongs to no chain until the caller links it.
    HierItem item = TbxNewHandleClear(ItemSizeFor(cut[0]));
    if (!item) return 0;
    HierListItem* p = HierItemPtr(item);
    p->number = number;
    p->mark = mark;
    p->objectRef = objectRef;
    p->drawProc = drawProc;
    p->selectable = selectable;
    p->auxEnabled = auxEnabled;
    p->style = style;
    // Not on any line until a rebuild puts it there.
    p->line = -1;
    std::memcpy(p->text, cut, size_t(cut[0]) + 1);
    return item;
}

// Adds to the chain whose head and tail the caller's two slots hold. An empty chain is recognised
// by a tail of 0, so the tail slot must be correct or the chain's head is overwritten.
HierItem AppendHierListItem(HierList* list, const uint8_t* text, int16_t number, int16_t mark, int32_t objectRef,
                            HierLineDrawProc drawProc, uint8_t selectable, uint8_t auxEnabled, uint8_t style,
                            HierItem* headSlot, HierItem* tailSlot) {
    HierItem item = NewHierListItem(list, text, number, mark, objectRef, drawProc, selectable, auxEnabled, style);
    if (!item) return 0;
    if (*tailSlot)
        HierItemPtr(*tailSlot)->next = item;
    else
        *headSlot = item;
    *tailSlot = item;
    return item;
}

// For a target in the chain itself parent is left untouched, so callers set it to 0 beforehand to
// recognise the top level.
bool FindHierListItemRecursive(HierItem chainHead, HierItem target, HierItem* previous, HierItem* parent) {
    HierItem before = 0;
    for (HierItem item = chainHead; item; before = item, item = HierItemPtr(item)->next) {
        if (item == target) {
            *previous = before;
            return true;
        }
        // Starts as the item being searched and is replaced by any deeper parent found. With C
        // under B under A, the call at A begins with A and passes up B.
        HierItem innerParent = item;
        if (FindHierListItemRecursive(HierItemPtr(item)->firstChild, target, previous, &innerParent)) {
            *parent = innerParent;
            return true;
        }
    }
    return false;
}

// If beforeItem is not in the list, nothing happens and newItem still belongs to the caller.
// lastItem stays right, since an existing item always follows the new one.
void InsertHierListItemBefore(HierList* list, HierItem beforeItem, HierItem newItem) {
    HierItem previous = 0, parent = 0;
    if (!FindHierListItemRecursive(list->firstItem, beforeItem, &previous, &parent)) return;
    HierItemPtr(newItem)->next = beforeItem;
    if (previous) {
        HierItemPtr(previous)->next = newItem;
    } else if (parent) {
        HierListItem* p = HierItemPtr(parent);
        p->firstChild = newItem;
        if (p->sublist) p->sublist->firstItem = newItem;
    } else {
        list->firstItem = newItem;
    }
    list->changed = 1;
}

// Deletes the item with its subtree. freeSublists decides whether attached lists are freed as well
// or live on with their items. The line table is rebuilt at the next lookup.
void DeleteHierListItem(HierList* list, HierItem item, bool freeSublists) {
    if (!UnlinkHierListItem(list, item)) return;
    if (freeSublists)
        FreeHierListItems(list, item);
    else
        DisposeHierListItems(list, item);
    ResetLastItem(list);
    list->changed = 1;
}

void RemoveHierListItem(HierList* list, HierItem item) {
    if (!UnlinkHierListItem(list, item)) return;
    DisposeHierListItems(list, item);
    ResetLastItem(list);
    list->changed = 1;
    RebuildHierListLines(list);
    if (list->selectedLine > list->lineCount) list->selectedLine = list->lineCount;
}

void RemoveSelectedHierListItem(HierList* list) {
    if (HierItem item = GetSelectedHierListItem(list)) RemoveHierListItem(list, item);
}

void SetHierListItemText(HierList* list, HierItem item, const uint8_t* text) {
    uint8_t cut[256];
    CutText(list, text, cut);
    // Resizing can move the block, so the item's address is taken afterwards. If it fails, the old
    // text stays.
    TbxSetHandleSize(item, ItemSizeFor(cut[0]));
    if (TbxMemError() != 0) return;
    std::memcpy(HierItemPtr(item)->text, cut, size_t(cut[0]) + 1);
    list->changed = 1;
}

// Frees a chain, its subtrees and the records of live sublists. Those records must be pointer
// blocks of their own, as they go to TbxDisposePtr.
void FreeHierListItems(HierList* list, HierItem chain) {
    while (chain) {
        HierListItem* p = HierItemPtr(chain);
        HierItem next = p->next, children = p->firstChild;
        bool visitChildren = true;
        if (HierList* sub = p->sublist) {
            // The sublist may have been disposed elsewhere. Its items are then taken as gone too,
            // and children must not be followed.
            visitChildren = IsLiveHierList(sub);
            if (visitChildren) {
                // The children are freed below by this function. Emptying the sublist first keeps
                // DisposeHierList from freeing them as well.
                sub->firstItem = 0;
                DisposeHierList(sub);
                TbxDisposePtr(reinterpret_cast<Ptr>(sub));
            }
            p->sublist = nullptr;
        }
        if (visitChildren) FreeHierListItems(list, children);
        TbxDisposeHandle(chain);
        chain = next;
    }
}

void DisposeHierListItems(HierList* list, HierItem chain) {
    while (chain) {
        HierListItem* p = HierItemPtr(chain);
        HierItem next = p->next, children = p->firstChild;
        // Items under a sublist belong to that list, which lives on, so just the item above them
        // is disposed.
        if (!p->sublist) DisposeHierListItems(list, children);
        TbxDisposeHandle(chain);
        chain = next;
    }
}

// --- Searches ---

HierItem FindHierListItemByRef(HierList* list, int32_t reference) {
    // Reference 0 asks for the last item of the top level rather than for an item carrying a 0.
    if (reference == 0) return list->lastItem;
    return FindDepthFirst(list->firstItem, [&](const HierListItem* p) { return p->reference == reference; });
}

HierItem FindHierListItemByRefPair(HierList* list, int32_t objectRef, int16_t number) {
    return FindDepthFirst(list->firstItem, [&](const HierListItem* p) {
        // The cast is needed because 0x8018 is 32792, which an int16_t holds as -32744, so a
        // direct comparison would not match.
        return p->objectRef == objectRef && (uint16_t(number) == 0x8018 || p->number == number);
    });
}

HierItem RevealHierListItemByRefPair(HierList* list, int32_t objectRef, int16_t number) {
    HierItem found = FindHierListItemByRefPair(list, objectRef, number);
    std::vector<HierItem> path;
    if (found && FindPath(list->firstItem, found, &path)) {
        // Stops short of the last entry, which is the found item: its parents are opened, but it
        // stays open or closed as it was. The selection does not change either.
        for (size_t i = 0; i + 1 < path.size(); ++i) HierItemPtr(path[i])->expanded = 1;
        list->changed = 1;
    }
    return found;
}

HierItem FindHierListItemInTree(HierList* list, int16_t number) {
    return FindDepthFirst(list->firstItem, [&](const HierListItem* p) { return p->number == number; });
}

bool SelectHierListItemByText(HierList* list, const uint8_t* text, bool expandItem) {
    HierItem found =
        FindDepthFirst(list->firstItem, [&](const HierListItem* p) { return CompareVariableNames(p->text, text) == 0; });
    if (!found) return false;
    SelectHierListItem(list, found, expandItem, -1);
    return true;
}

// Selects the item, opening its parents so that it has a line, and scrolls if it is out of view.
// An item that is not in the list gives false and changes nothing.
bool SelectHierListItem(HierList* list, HierItem item, bool expandItem, int32_t revealKey) {
    std::vector<HierItem> path;
    if (!item || !FindPath(list->firstItem, item, &path)) return false;
    // An edit in progress belongs to the line shown as selected now: it ends
    // there before the selection (or an opened parent) moves the lines.
    if (!list->keepEditOnSelect) EndHierListItemEdit(list);
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        HierListItem* ancestor = HierItemPtr(path[i]);
        if (!ancestor->expanded) {
            ancestor->expanded = 1;
            list->changed = 1;
        }
    }
    HierListItem* p = HierItemPtr(item);
    if (expandItem && p->firstChild && !p->expanded) {
        p->expanded = 1;
        list->changed = 1;
    }
    // Opening parents moves lines, so the table must be current before the item's line is looked
    // up.
    RefreshHierListLines(list);
    list->selectedLine = FindHierListLineOfItem(list, item);
    int16_t line = list->selectedLine;
    if (line > 0 && list->displayStyle != 0) {
        int16_t tail = list->contentRect.bottom >= list->objectRect.bottom - 1 ? 1 : 0;
        bool hidden = list->topLineOffset >= line || list->visibleLineCount + list->topLineOffset < line + tail;
        // The same key as last time does not scroll again, so a user's own scrolling survives
        // repeated calls. The key -1 scrolls whenever the line is hidden.
        if (hidden && (revealKey != list->lastRevealKey || revealKey == -1)) {
            int32_t top = 0;
            if (list->visibleLineCount < line + tail) {
                top = line + tail - list->visibleLineCount / 2;
                top = std::min<int32_t>(top, list->lineCount - list->visibleLineCount + 1);
            }
            list->topLineOffset = int16_t(std::max<int32_t>(top, 0));
            // The control must follow, because a rebuild takes over its value when that is lower
            // than topLineOffset and would undo the scroll.
            if (HasHierListControl(list)) TbxSetControlValue(list->scrollBar, list->topLineOffset);
        }
    }
    list->lastRevealKey = revealKey;
    return true;
}

// The item is a first guess and must be a valid handle, as it is read before the tree is searched.
// If its pair does not match, an item with the right pair replaces it; if there is none, the guess
// itself is selected.
bool SelectHierListItemByRef(HierList* list, int32_t objectRef, int16_t number, HierItem item, bool expandItem) {
    if (item) {
        const HierListItem* p = HierItemPtr(item);
        if (p->objectRef != objectRef || p->number != number)
            if (HierItem byPair = FindHierListItemByRefPair(list, objectRef, number)) item = byPair;
        if (SelectHierListItem(list, item, expandItem, -1)) return true;
    }
    HierItem byPair = FindHierListItemByRefPair(list, objectRef, number);
    return byPair && SelectHierListItem(list, byPair, expandItem, -1);
}

HierItem GetHierListLineItem(HierList* list, int16_t line) {
    RefreshHierListLines(list);
    if (!list->lines || line < 1 || line > list->lineCount) return 0;
    return TbxDerefAs<HierItem>(list->lines)[line - 1];
}

HierItem GetSelectedHierListItem(HierList* list) { return GetHierListLineItem(list, list->selectedLine); }

HierItem GetLastHierListItem(HierList* list) {
    HierItem last = 0;
    for (HierItem item = list->firstItem; item; item = HierItemPtr(item)->next) last = item;
    return last;
}

// With the last line selected there is nothing after it, so the selected item itself comes back.
// Without a selection the result is 0.
HierItem GetHierListItemAfterSelection(HierList* list) {
    if (list->selectedLine < 1) return 0;
    RefreshHierListLines(list);
    if (list->selectedLine >= list->lineCount) return GetHierListLineItem(list, list->selectedLine);
    return GetHierListLineItem(list, int16_t(list->selectedLine + 1));
}

// Gives 0 for an item under a closed parent, since it has no line, as well as for one not in the
// list.
int16_t FindHierListLineOfItem(HierList* list, HierItem item) {
    RefreshHierListLines(list);
    if (!list->lines) return 0;
    const HierItem* lines = TbxDerefAs<HierItem>(list->lines);
    for (int16_t n = list->lineCount; n >= 1; --n)
        if (lines[n - 1] == item) return n;
    return 0;
}

// --- Order and copies ---

void SortHierList(HierList* list, bool ascending) { SortList(list, ascending, false); }
void BubbleSortHierList(HierList* list, bool ascending) { SortList(list, ascending, true); }

// Replaces the target's items with copies. Fonts, colours and other settings of the target remain
// its own.
void CopyHierListItems(HierList* source, HierList* target) {
    if (!IsLiveHierList(source) || !IsLiveHierList(target)) return;
    ClearHierList(target);
    target->firstItem = CopyChain(source->firstItem, 0);
    ResetLastItem(target);
    target->changed = 1;
}

void ExpandAllHierListItems(HierList* list, bool expand) {
    // Remembered as an item because its line number changes. After closing everything, selecting
    // it again reopens its parents, so the path to it stays visible.
    HierItem selected = list->selectedLine ? GetSelectedHierListItem(list) : 0;
    SetExpandedAll(list->firstItem, expand ? 1 : 0);
    list->changed = 1;
    if (selected) SelectHierListItem(list, selected, false, -1);
}

// Takes no list and so cannot mark one as changed. The caller has to do that before the lines
// reflect it.
void CollapseHierListItemTree(HierItem item) {
    if (!item) return;
    HierListItem* p = HierItemPtr(item);
    p->expanded = 0;
    SetExpandedAll(p->firstChild, 0);
}

// --- Lines ---

void RebuildHierListLines(HierList* list) {
    if (!list->keepEditOnSelect) EndHierListItemEdit(list);
    // The walk can only set this flag, so it must start cleared for a list that has lost its last
    // children.
    list->hasSublists = 0;
    if (list->lines) TbxDisposeHandle(list->lines);
    LineBuild build{list, {}};
    AddHierListItemLines(&build, 0, list->firstItem, 0);
    list->lines = TbxNewHandle(int32_t(build.lines.size() * sizeof(HierItem)));
    if (list->lines && !build.lines.empty())
        std::memcpy(TbxDeref(list->lines), build.lines.data(), build.lines.size() * sizeof(HierItem));
    // If the table could not be allocated, the list counts as having no lines, and lookups by line
    // give 0.
    list->lineCount = list->lines ? int16_t(build.lines.size()) : 0;
    if (HasHierListControl(list) && list->displayStyle == 1) {
        int16_t whole = WholeLinesShown(list);
        // The maximum is the number of lines that do not fit: 30 lines with room for 12 give 18,
        // and a list that fits gives 0.
        TbxSetCtlMaxAndPage(list->scrollBar, int16_t(std::max(0, list->lineCount - whole)), whole);
        int16_t value = TbxGetControlValue(list->scrollBar);
        if (value < list->topLineOffset) list->topLineOffset = value;
    }
    list->changed = 0;
    ++list->rebuildCount;
}

bool RefreshHierListLines(HierList* list) {
    // Also rebuilds when items exist without a table, as after a failed allocation. Returns
    // whether a rebuild took place.
    if (list->changed || (!list->lines && list->firstItem)) {
        RebuildHierListLines(list);
        return true;
    }
    return false;
}

void MarkHierListChanged(HierList* list) { list->changed = 1; }

bool AttachHierListToObject(HierList* list, uint32_t objectId) {
    if (!IsLiveHierList(list)) return false;
    // A list serves one object at a time. Attaching it again to the same object succeeds, and 0
    // means it is free.
    if (list->attachedObject && list->attachedObject != objectId) return false;
    list->attachedObject = objectId;
    return true;
}

// The result tells whether the list is live, not whether it was attached.
bool DetachHierListIfLive(HierList* list) {
    if (!IsLiveHierList(list)) return false;
    list->attachedObject = 0;
    return true;
}
