// List objects: outline lists that live in a rectangle of a window and talk
// to their owner through one callback. `HierarchicalList` is the interface
// (not the engine dialogs' `HierList` record); `OutlineListObject`
// is the list the engine draws itself. The owner makes a list with
// `NewListObject` and drives it only through the entry points below, which
// accept a missing list and answer a neutral value for it.
//
// Items are named by 32-bit identifiers that the list hands out; -1 means
// none, and where an operation allows it, every item or the root.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

class HierarchicalList;

// Behaviour bits given at creation.
enum : uint32_t {
    kListEditable = 0x01,       // texts can be edited in place
    kListClickSelects = 0x02,   // a click selects; double and second clicks count
    kListMultiSelect = 0x04,    // Command-click adds or removes
    kListTwoColumns = 0x08,     // two text columns with a movable divider
    kListDeleteKeys = 0x10,     // Backspace and Delete delete the selected items
    kListTellDeletes = 0x20,    // the owner hears of every deleted item
    kListIcons = 0x40,          // items show an icon
    kListFlat = 0x80,           // no triangles and no indentation
};

// Item bits of ListItemData.itemFlags.
enum : uint32_t {
    kItemSelected = 0x01,
    kItemExpanded = 0x02,
    kItemHasChildren = 0x04,
    kItemNoSecondText = 0x08,
    kItemExpandable = 0x20,
};

// The record exchanged with the owner and by the item operations (not the
// dialog library's list item). textLength is the capacity of text on the
// way in and the length on the way out; the texts are plain characters.
// data is the owner's own value for the item, pointer-sized since owners
// keep references there.
struct ListItemData {
    int16_t textLength;
    uint8_t* text;
    int16_t text2Length;
    uint8_t* text2;
    uint32_t itemFlags;
    intptr_t data;
    int32_t image;
    int32_t selectedImage;
};

// What the owner receives with a message: the item and its record.
struct ListNotice {
    int32_t item;
    ListItemData data;
};

// Owner messages.
enum : int16_t {
    kListCollapsed = 0,
    kListWillExpand = 1,
    kListWillEdit = 2,
    kListWillEditSecond = 3,
    kListNeedTexts = 4,
    kListEdited = 5,
    kListDeleting = 6,
    kListDividerMoved = 7,
};

using ListOwnerCallback = uint8_t (*)(HierarchicalList* list, int16_t message, ListNotice* notice);

// Relations of GetRelatedItem.
enum : int16_t {
    kRelSelected = 0,
    kRelFirstChild = 1,
    kRelParent = 2,
    kRelRoot = 3,
    kRelNextSibling = 4,
    kRelPreviousSibling = 5,
    kRelNextVisible = 6,
    kRelPreviousVisible = 7,
    kRelCurrent = 8,
    kRelDocumentNext = 9,
};

// Parts of HitTestItem.
enum : int16_t {
    kHitNone = 0,
    kHitText = 1,
    kHitTriangle = 2,
    kHitDivider = 3,
    kHitSecondText = 4,
    kHitIcon = 5,
};

class HierarchicalList : public RootObject {
public:
    HierarchicalList() = default;
    ~HierarchicalList() override;

    virtual int32_t InsertItem(int32_t parent, int32_t after, ListItemData* data);
    virtual void SetBounds(const Rect* rect);
    virtual void Draw(bool skipScrollBar);
    virtual void RevealItem(int32_t item, bool edit);
    virtual int32_t GetItemCount();
    virtual bool HandleClick(Point point, uint16_t modifiers, bool* dragStarted);
    virtual int32_t GetRelatedItem(int32_t item, int16_t relation);
    virtual int32_t HitTestItem(Point point, int16_t* part);
    virtual bool GetItemData(int32_t item, ListItemData* data);
    virtual void SetItemAttributes(int32_t item, ListItemData* data);
    virtual bool HandleKey(int16_t character, uint16_t modifiers);
    virtual void Idle();
    virtual void DeleteChildren(int32_t item);
    virtual void DeleteItem(int32_t item);
    virtual bool AdjustCursor(Point point, uint16_t modifiers);
    virtual void SetFocus(bool focused, uint16_t modifiers);
    virtual void Activate(bool active);
    virtual bool EditCommand(int16_t command);
    virtual void ApplyToItem(int32_t item, int16_t operation);
    virtual bool BeginDragOutline(Point point);
    virtual void MoveDragOutline(Point point);
    virtual void EndDragOutline();
    virtual int16_t GetIndent();
    virtual void SetIndent(int16_t points);
    virtual bool GetItemRegion(int32_t item, Handle region);
    virtual void GetColumnLayout(int16_t* textLeft, int16_t* divider, int16_t* text2Left, int16_t* right);
    virtual void Slot33() {}
    virtual Handle GetScrollBar();
    virtual bool Create(WindowPtr window);

    // Calls the owner; false without one.
    uint8_t CallOwner(int16_t message, ListNotice* notice);

    GrafPtr port = nullptr;
    void* context = nullptr;
    uint32_t flags = 0;
    ListOwnerCallback ownerCallback = nullptr;
    Rect bounds{};
    int32_t currentItem = -1;
    Handle dragRegion = 0;
    Point dragOrigin{};
    int16_t callbackDepth = 0;
    int16_t inactiveCount = 0;
    uint8_t dragOutlineShown = 0;
    uint8_t drawScrollBarAlways = 1;
};

// Kinds of NewListObject.
enum : int16_t {
    kListPlain = 0,
    kListTree = 1,
    kListTreeAlso = 2,
    kListTreeDrawn = 3,
};

// A new list of the kind (none for another kind, or when it cannot be
// created) with its rectangle in the window, flags, owner and context.
HierarchicalList* NewListObject(int16_t kind, const Rect* rect, uint32_t flags, WindowPtr window,
                                ListOwnerCallback ownerCallback, void* context);
void DisposeListObject(HierarchicalList* list);
int32_t ListObjectInsertItem(HierarchicalList* list, int32_t parent, int32_t after, ListItemData* data);
int32_t ListObjectDeleteItem(HierarchicalList* list, int32_t item);
void ListObjectDeleteChildren(HierarchicalList* list, int32_t item);
void ListObjectRevealItem(HierarchicalList* list, int32_t item, bool edit);
int32_t ListObjectApplyToItem(HierarchicalList* list, int32_t item, int16_t operation);
int32_t ListObjectGetItemCount(HierarchicalList* list);
int16_t ListObjectGetIndent(HierarchicalList* list);
void ListObjectSetIndent(HierarchicalList* list, int16_t points);
void* ListObjectGetContext(HierarchicalList* list);
void ListObjectSetContext(HierarchicalList* list, void* context);
bool ListObjectGetItemData(HierarchicalList* list, int32_t item, ListItemData* data);
int32_t ListObjectSetItemAttributes(HierarchicalList* list, int32_t item, ListItemData* data);
int32_t ListObjectGetRelatedItem(HierarchicalList* list, int32_t item, int16_t relation);
int32_t ListObjectHitTestItem(HierarchicalList* list, Point point, int16_t* part);
bool ListObjectHandleClick(HierarchicalList* list, Point point, uint16_t modifiers, bool* dragStarted);
int32_t ListObjectDraw(HierarchicalList* list, bool skipScrollBar);
void ListObjectSetBounds(HierarchicalList* list, const Rect* rect);
int32_t ListObjectIdle(HierarchicalList* list);
bool ListObjectHandleKey(HierarchicalList* list, int16_t character, uint16_t modifiers);
bool ListObjectPrepareDrag(HierarchicalList* list, Point point);
void ListObjectEndDrag(HierarchicalList* list);
void ListObjectMoveDrag(HierarchicalList* list, Point point);
bool ListObjectAdjustCursor(HierarchicalList* list, Point point, uint16_t modifiers);
void ListObjectSetFocus(HierarchicalList* list, bool focused, uint16_t modifiers);
int32_t ListObjectActivate(HierarchicalList* list, bool active);
bool ListObjectEditCommand(HierarchicalList* list, int16_t command);
void ListObjectGetColumnLayout(HierarchicalList* list, int16_t* textLeft, int16_t* divider, int16_t* text2Left,
                               int16_t* right);
int32_t ListObjectSlot33(HierarchicalList* list);
Handle ListObjectGetScrollBar(HierarchicalList* list);
// Two entry points kept for callers that pass values nothing reads.
void ListObjectUnused2(HierarchicalList* list, intptr_t value);
void ListObjectUnused4(HierarchicalList* list, intptr_t a, intptr_t b, intptr_t c);

// Whether the platform offers the tree-view control; asked once.
bool TreeViewClassPresent();
// Tests: pretend the control is there or not (-1 asks the platform again).
void SetTreeViewClassPresentForTests(int16_t present);
