/*
 * Supplies the fallback behaviour of a list, the factory that chooses a concrete list, and plain
 * functions in front of the virtual methods. NewListObject picks the class from the kind, the
 * flags and the presence of the tree-view control, fills in the shared fields and then calls
 * Create, which may read them. From then on a call passes through an entry point to the virtual
 * method, and the base versions here give neutral answers. News travels the other way, through
 * CallOwner. The drag outline runs as begin, move and end on the shared currentItem and
 * dragRegion.
 */
#include "engine/forms/lists/ListObjects.h"

#include "engine/forms/lists/OutlineListObject.h"
#include "engine/forms/lists/TreeViewListObject.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Drawing.h"
#include "platform/win32/TreeView.h"

HierarchicalList::~HierarchicalList() {
    // A drag that was begun but not ended still owns its region at this point.
    if (dragRegion) TbxDisposeRgn(dragRegion);
}

// The notice is handed over by pointer, so whatever the owner writes into it is there for the
// calling method to read. The depth goes up before the call and down after it, so it counts nested
// calls when the owner uses the list from inside its callback. The list must still exist when the
// owner returns.
uint8_t HierarchicalList::CallOwner(int16_t message, ListNotice* notice) {
    if (!ownerCallback) return 0;
    ++callbackDepth;
    uint8_t answer = ownerCallback(this, message, notice);
    --callbackDepth;
    return answer;
}

int32_t HierarchicalList::InsertItem(int32_t, int32_t, ListItemData*) { return -1; }

void HierarchicalList::SetBounds(const Rect* rect) {
    bounds = *rect;
    // A rectangle turned inside out becomes an empty one: left 50 with right 30 gives right 50, so
    // later width and height sums do not go negative.
    if (bounds.right < bounds.left) bounds.right = bounds.left;
    if (bounds.bottom < bounds.top) bounds.bottom = bounds.top;
}

void HierarchicalList::Draw(bool) {
    // A list without a drawing of its own shows a grey placeholder.
    TbxEraseRect(&bounds);
    TbxPenSize(10, 10);
    TbxPenPat(GrayPattern());
    TbxFrameRect(&bounds);
    TbxPenNormal();
}

void HierarchicalList::RevealItem(int32_t, bool) {}
int32_t HierarchicalList::GetItemCount() { return 0; }
bool HierarchicalList::HandleClick(Point, uint16_t, bool*) { return false; }
int32_t HierarchicalList::GetRelatedItem(int32_t, int16_t) { return -1; }

int32_t HierarchicalList::HitTestItem(Point, int16_t* part) {
    if (part) *part = kHitNone;
    return -1;
}

bool HierarchicalList::GetItemData(int32_t, ListItemData*) { return false; }
void HierarchicalList::SetItemAttributes(int32_t, ListItemData*) {}
bool HierarchicalList::HandleKey(int16_t, uint16_t) { return false; }
void HierarchicalList::Idle() {}

// Asks for the first child afresh on every round, because deleting a child makes the next sibling
// the first one. Both calls are virtual, so this loop serves any list that implements
// GetRelatedItem and DeleteItem.
void HierarchicalList::DeleteChildren(int32_t item) {
    for (int32_t child; (child = GetRelatedItem(item, kRelFirstChild)) != -1;) {
        int32_t before = GetItemCount();
        DeleteItem(child);
        if (GetItemCount() == before) break; // a list that cannot delete must not spin
    }
}

void HierarchicalList::DeleteItem(int32_t) {}
bool HierarchicalList::AdjustCursor(Point, uint16_t) { return false; }
void HierarchicalList::SetFocus(bool, uint16_t) {}

// Counts rather than switches: zero means active, and two deactivations need two activations
// before the list is active again.
void HierarchicalList::Activate(bool active) { inactiveCount += active ? -1 : 1; }

bool HierarchicalList::EditCommand(int16_t) { return false; }
void HierarchicalList::ApplyToItem(int32_t, int16_t) {}

// Needs currentItem, which a click that turns into a drag sets. The new region is complete before
// the old one is disposed of, so a failure on the way leaves an earlier outline as it was. Nothing
// is drawn until MoveDragOutline.
bool HierarchicalList::BeginDragOutline(Point point) {
    if (currentItem == -1) return false;
    Handle region = TbxNewRgn();
    if (!region) return false;
    if (!GetItemRegion(currentItem, region)) {
        TbxDisposeRgn(region);
        return false;
    }
    if (dragRegion) TbxDisposeRgn(dragRegion);
    dragRegion = region;
    dragOutlineShown = 0;
    dragOrigin = point;
    return true;
}

// Draws in exclusive-or mode, so a second call with the same point wipes the outline out again,
// and dragOutlineShown flips with each drawing. To move a shown outline, call once with the old
// point to erase it and then with the new point.
void HierarchicalList::MoveDragOutline(Point point) {
    if (!dragRegion) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    if (port) TbxSetPort(port);
    TbxPenNormal();
    TbxPenPat(GrayPattern());
    TbxPenMode(kPatXor);
    // The shift is measured from the last point, not from the start: from (10, 10) to (15, 12)
    // moves the region by 5 and 2, and dragOrigin then becomes (15, 12) for the next call.
    TbxOffsetRgn(dragRegion, point.h - dragOrigin.h, point.v - dragOrigin.v);
    dragOrigin = point;
    TbxFrameRgn(dragRegion);
    dragOutlineShown = !dragOutlineShown;
    TbxPenNormal();
    TbxSetPort(saved);
}

// Draws nothing, so an outline still on the screen has to be erased with MoveDragOutline first.
// With currentItem back at -1, another drag cannot begin until an item is named again.
void HierarchicalList::EndDragOutline() {
    if (dragRegion) TbxDisposeRgn(dragRegion);
    dragRegion = 0;
    currentItem = -1;
}

int16_t HierarchicalList::GetIndent() { return 0; }
void HierarchicalList::SetIndent(int16_t) {}
bool HierarchicalList::GetItemRegion(int32_t, Handle) { return false; }

void HierarchicalList::GetColumnLayout(int16_t* textLeft, int16_t* divider, int16_t* text2Left, int16_t* right) {
    *textLeft = *divider = *text2Left = *right = 0;
}

Handle HierarchicalList::GetScrollBar() { return 0; }
bool HierarchicalList::Create(WindowPtr) { return true; }

// --- The factory ---

namespace {
// -1 not asked yet, else whether the platform has the tree-view control.
int16_t treeViewPresent = -1;
} // namespace

bool TreeViewClassPresent() {
    if (treeViewPresent < 0) {
        // The common controls have to be initialised before the question, since that is what
        // registers the tree-view class.
        win32::InitCommonControls();
        treeViewPresent = win32::GetClassInfoA(nullptr, win32::kTreeViewClassName, nullptr) ? 1 : 0;
    }
    return treeViewPresent == 1;
}

void SetTreeViewClassPresentForTests(int16_t present) { treeViewPresent = present; }

HierarchicalList* NewListObject(int16_t kind, const Rect* rect, uint32_t flags, WindowPtr window,
                                ListOwnerCallback ownerCallback, void* context) {
    if (kind == kListTreeAlso) kind = kListTree;
    HierarchicalList* list = nullptr;
    // The mask is 0x88. Flags 0x41 share no bit with it and may get the platform's control, while
    // 0x48 contains 0x08 and goes on to the drawn list.
    if (kind == kListTree && !(flags & (kListTwoColumns | kListFlat)) && TreeViewClassPresent()) {
        list = new TreeViewListObject;
    } else if (kind == kListTree || kind == kListTreeDrawn) {
        // Two-column and flat lists, and a platform without the tree-view
        // control, take the list the engine draws.
        list = new OutlineListObject(true);
    } else if (kind == kListPlain) {
        list = new OutlineListObject(false);
    } else {
        return nullptr;
    }
    GrafPtr saved;
    TbxGetPort(&saved);
    if (window) TbxSetPort(window);
    // These fields must be in place before Create, which in the drawn list reads the flags for the
    // line height and the bounds for the scroll bar. The bounds are assigned directly because the
    // drawn list's SetBounds depends on the line height that Create works out.
    list->flags = flags;
    list->context = context;
    list->ownerCallback = ownerCallback;
    list->bounds = *rect;
    list->port = window;
    bool created = list->Create(window);
    // The caller's port comes back before the result is looked at, so success and failure both
    // leave it as it was.
    TbxSetPort(saved);
    if (!created) {
        delete list;
        return nullptr;
    }
    return list;
}

// --- Entry points: each accepts a missing list ---

void DisposeListObject(HierarchicalList* list) { delete list; }

int32_t ListObjectInsertItem(HierarchicalList* list, int32_t parent, int32_t after, ListItemData* data) {
    return list ? list->InsertItem(parent, after, data) : -1;
}
// The result is 0 whether or not anything was deleted, so it says nothing about success.
int32_t ListObjectDeleteItem(HierarchicalList* list, int32_t item) {
    if (list) list->DeleteItem(item);
    return 0;
}
void ListObjectDeleteChildren(HierarchicalList* list, int32_t item) {
    if (list) list->DeleteChildren(item);
}
void ListObjectRevealItem(HierarchicalList* list, int32_t item, bool edit) {
    if (list) list->RevealItem(item, edit);
}
int32_t ListObjectApplyToItem(HierarchicalList* list, int32_t item, int16_t operation) {
    if (list) list->ApplyToItem(item, operation);
    return 0;
}
int32_t ListObjectGetItemCount(HierarchicalList* list) { return list ? list->GetItemCount() : 0; }
int16_t ListObjectGetIndent(HierarchicalList* list) { return list ? list->GetIndent() : 0; }
void ListObjectSetIndent(HierarchicalList* list, int16_t points) {
    if (list) list->SetIndent(points);
}
void* ListObjectGetContext(HierarchicalList* list) { return list ? list->context : nullptr; }
void ListObjectSetContext(HierarchicalList* list, void* context) {
    if (list) list->context = context;
}
bool ListObjectGetItemData(HierarchicalList* list, int32_t item, ListItemData* data) {
    return list ? list->GetItemData(item, data) : false;
}
int32_t ListObjectSetItemAttributes(HierarchicalList* list, int32_t item, ListItemData* data) {
    if (list) list->SetItemAttributes(item, data);
    return 0;
}
int32_t ListObjectGetRelatedItem(HierarchicalList* list, int32_t item, int16_t relation) {
    return list ? list->GetRelatedItem(item, relation) : -1;
}
int32_t ListObjectHitTestItem(HierarchicalList* list, Point point, int16_t* part) {
    if (!list) {
        // Callers may read the part without checking for a list, so it is set here too.
        if (part) *part = kHitNone;
        return -1;
    }
    return list->HitTestItem(point, part);
}
// Without a list dragStarted is not written, so the caller should set it beforehand.
bool ListObjectHandleClick(HierarchicalList* list, Point point, uint16_t modifiers, bool* dragStarted) {
    return list ? list->HandleClick(point, modifiers, dragStarted) : false;
}
int32_t ListObjectDraw(HierarchicalList* list, bool skipScrollBar) {
    if (list) list->Draw(skipScrollBar);
    return 0;
}
void ListObjectSetBounds(HierarchicalList* list, const Rect* rect) {
    if (list) list->SetBounds(rect);
}
int32_t ListObjectIdle(HierarchicalList* list) {
    if (list) list->Idle();
    return 0;
}
bool ListObjectHandleKey(HierarchicalList* list, int16_t character, uint16_t modifiers) {
    return list ? list->HandleKey(character, modifiers) : false;
}
bool ListObjectPrepareDrag(HierarchicalList* list, Point point) {
    return list ? list->BeginDragOutline(point) : false;
}
void ListObjectEndDrag(HierarchicalList* list) {
    if (list) list->EndDragOutline();
}
void ListObjectMoveDrag(HierarchicalList* list, Point point) {
    if (list) list->MoveDragOutline(point);
}
bool ListObjectAdjustCursor(HierarchicalList* list, Point point, uint16_t modifiers) {
    return list ? list->AdjustCursor(point, modifiers) : false;
}
void ListObjectSetFocus(HierarchicalList* list, bool focused, uint16_t modifiers) {
    if (list) list->SetFocus(focused, modifiers);
}
int32_t ListObjectActivate(HierarchicalList* list, bool active) {
    if (list) list->Activate(active);
    return 0;
}
bool ListObjectEditCommand(HierarchicalList* list, int16_t command) {
    return list ? list->EditCommand(command) : false;
}
void ListObjectGetColumnLayout(HierarchicalList* list, int16_t* textLeft, int16_t* divider, int16_t* text2Left,
                               int16_t* right) {
    // Without a list the four outputs keep whatever values the caller gave them.
    if (list) list->GetColumnLayout(textLeft, divider, text2Left, right);
}
int32_t ListObjectSlot33(HierarchicalList* list) {
    if (list) list->Slot33();
    return 0;
}
Handle ListObjectGetScrollBar(HierarchicalList* list) { return list ? list->GetScrollBar() : 0; }
void ListObjectUnused2(HierarchicalList*, intptr_t) {}
void ListObjectUnused4(HierarchicalList*, intptr_t, intptr_t, intptr_t) {}
