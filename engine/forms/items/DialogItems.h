// The engine's own small-window toolkit: responders, dialog items, the item
// dialog that holds them, the window handler that turns toolbox events into
// calls on both and carries drags between items, the registries that make
// items and dialogs from four-character codes, and plain functions for
// callers without the class declarations (item numbers there are 1-based).
//
// An item lives in one owner (`ItemDialog`), which keeps its items in
// creation order and deletes them. Operations are virtual so each item kind
// replaces what it draws or takes; the defaults here are the base item's.
// Addresses that travel as "values" (senders, items) are pointer-sized.
#pragma once

#include "engine/util/memory/HandleArray.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Presentation.h"

#include <cstdint>

constexpr FourCharCode kRejectDrop = MakeFourCharCode("Rjct");
constexpr FourCharCode kDragText = MakeFourCharCode("text");
constexpr FourCharCode kDragFieldRef = MakeFourCharCode("fldI");

// The base of every object that takes events and messages. link is the
// caller's and not used by the library.
class EventResponder : public RootObject {
public:
    EventResponder() = default;
    // Posted messages still addressed to the responder are dropped with it.
    ~EventResponder() override;
    virtual bool HandleEvent(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    // Items notify their owner through this (sender, message, value, extra);
    // it calls HandleMessage with the same values.
    virtual bool SendMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    virtual bool HandleMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
    // Owners get item commands here (the code, the value and the item);
    // items get edit commands (value and sender 0).
    virtual bool HandleCommand(int32_t command, intptr_t value, intptr_t sender);

    void* link = nullptr;
};

class DialogItem;
class ItemDialog;
class WindowHandler;

// The style an owner gives an item at Init.
struct ItemStyle {
    int16_t font;
    int16_t size;
    int16_t maximumLength;
    int32_t value;
    uint8_t face;
    int16_t justification;
    int32_t editValue1;
    int32_t editValue2;
    uint8_t hasMaximum;
    int16_t styleA;
    int16_t styleB;
    int16_t userValue;
};

// A drag between items: the outline that follows the mouse, the kinds the
// source offers, and the target that accepted one of them.
class DragState : public RootObject {
public:
    DragState();
    ~DragState() override;
    virtual void AddKind(FourCharCode kind);
    // Whether the source offers the kind (searched from the last one).
    bool DropRegionAcceptsKind(FourCharCode kind);

    Point lastPoint{};
    Rect outline{};
    uint8_t shown = 0;
    HandleArray offeredKinds;
    FourCharCode agreedKind = kRejectDrop;
    DialogItem* target = nullptr;
    Handle dropRegion = 0;
};

// Frame kinds.
enum : int32_t { kNoFrame = 0, kPlainFrame = 1, kLookFrame = 6 };

class DialogItem : public EventResponder {
public:
    DialogItem();
    ~DialogItem() override;

    // Puts the item into its owner at index (-1 appends); the index the
    // owner gives, or -1 when Create fails (the caller deletes the item).
    virtual int32_t Init(ItemDialog* owner, const Rect* bounds, bool enabled, const uint8_t* data,
                         const ItemStyle* style, int32_t index);
    virtual void DrawFrameAndFocus();
    virtual void DrawOverlay();
    virtual void Draw();
    virtual void DrawContent();
    virtual void AdjustCursor(Point point, uint16_t modifiers);
    virtual bool ContainsPoint(Point point);
    virtual bool Idle();
    virtual void Invalidate();
    virtual void TrackClick(Point* point, uint16_t modifiers, bool released);
    virtual void TrackMove(Point* point);
    virtual void PrepareDrag(Point* point, DragState* state);
    virtual void DrawDragFeedback(Point* point, DragState* state, bool show);
    virtual void EndDragFeedback(Point* point, DragState* state);
    virtual FourCharCode AcceptDrag(Point point, DialogItem* source, Handle region, DragState* state);
    virtual bool GetDragData(FourCharCode kind, void** data, int32_t* length);
    virtual int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind);
    virtual void DisposeDragData(FourCharCode kind, void* data);
    virtual bool ScrollBarChanged(int16_t part, int32_t oldValue, int32_t* newValue, bool horizontal);
    virtual bool HandleKey(int16_t character, uint16_t modifiers);
    virtual bool CanBecomeCurrent();
    virtual void EraseFocusRing();
    virtual bool Cut();
    virtual bool Copy();
    virtual bool Paste();
    virtual bool Clear();
    virtual bool SelectAll();
    virtual bool IsEnabled();
    virtual void SetEnabled(bool flag, bool redraw);
    virtual bool IsAvailable();
    virtual void SetAvailable(bool flag);
    virtual void GetFrameRect(Rect* rect);
    virtual void SetBounds(const Rect* rect, bool redraw);
    virtual bool GetOpaqueRegion(Handle region);
    virtual void SetText(const uint8_t* text);
    virtual void GetText(uint8_t* text);
    virtual void SetFrameKind(int32_t kind);
    virtual void SetUserValue(int16_t value);
    virtual int16_t GetUserValue();
    virtual void SetTextStyle(int16_t font, int16_t size, uint8_t face);
    virtual void GetTextStyle(int16_t* font, int16_t* size, uint8_t* face);
    virtual void Spare2(intptr_t, intptr_t) {}
    virtual void Spare1(intptr_t) {}
    virtual void SetValue(int32_t value);
    virtual int32_t GetValue();
    virtual void SetCommand(int32_t command);
    virtual int32_t GetCommand();
    virtual void AttachVerticalScrollBar(DialogItem* bar);
    virtual void AttachHorizontalScrollBar(DialogItem* bar);
    virtual void ContextClick(Point* point);
    virtual int32_t PopUpMenu(Point point, int16_t stringListId, int16_t* resultKind);
    virtual void MarkChanged();
    virtual Handle GetControl();
    virtual bool GetControlRegion(Handle region);
    virtual bool PerformHit(Point point, uint16_t modifiers);
    virtual bool PerformDoubleClick(Point point, uint16_t modifiers);
    virtual bool DoubleClick(Point point, uint16_t modifiers);
    virtual bool Hit(Point point, uint16_t modifiers);
    virtual void WillPopUpMenu();
    virtual void DrawFrame();
    virtual void DrawFocusRing();
    virtual void HiliteDropTarget(DragState* state);
    virtual void LeaveDropRegion(Handle region);
    virtual void Activate(bool active);
    virtual void FocusChanged(bool focused);
    virtual bool Create(const uint8_t* data, const ItemStyle* style);
    virtual bool IsDrawn();
    // Scroll bar items: the item the bar scrolls, and scrolling by a part
    // (1 to the top, 2 to the end, 22 a page up, 23 a page down). Other
    // kinds ignore both.
    virtual void SetScrollTarget(DialogItem*) {}
    virtual void ScrollByPart(int16_t) {}

    const Rect* GetRect() const { return &bounds; }
    WindowPtr GetWindow() const;
    void ResetCursor(Point point, uint16_t modifiers) { DialogItem::AdjustCursor(point, modifiers); }
    void DisposePtrIfSet(FourCharCode kind, void* data) { DialogItem::DisposeDragData(kind, data); }

    ItemDialog* owner = nullptr;
    FourCharCode typeCode = MakeFourCharCode("none");
    int32_t index = -1;
    Rect bounds{};
    int32_t frameKind = kNoFrame;
    int16_t userValue = 0;
    int16_t styleA = -1;
    int16_t styleB = -1;
    int16_t font = 0;
    int16_t size = 0;
    uint8_t face = 0;
    int16_t justification = 0;
    uint8_t enabled = 1;
    uint8_t available = 1;
    uint8_t acceptsFocus = 0;
    uint8_t showsFocusRing = 1;
    uint8_t cursorHook = 0;
    DialogItem* horizontalBar = nullptr;
    DialogItem* verticalBar = nullptr;
    uint8_t ownCursor = 0;
    void* menuBuilder = nullptr;
};

// Calls the item's FocusChanged.
void CallFocusChanged(DialogItem* item, bool focused);

// The window of items: the owner the handler and the items talk to. It
// keeps its items in creation order and owns them; item numbers are 1-based.
class ItemDialog : public EventResponder {
public:
    ItemDialog();
    ~ItemDialog() override;

    // Stores the window, points its reference value at the dialog and makes
    // the window handler; 0 or a result code.
    virtual int32_t OpenInWindow(WindowPtr window);
    // -1 appends and answers the new index; an existing index replaces that
    // entry; any other index adds nothing and is answered unchanged.
    virtual int32_t AddItem(DialogItem* item, int32_t index);
    virtual void Update();
    virtual void KeyDown(const ToolboxEvent* event);
    virtual bool DoMenuChoice(int16_t menu, int16_t item, uint16_t modifiers);
    virtual void GoAway();
    virtual void Resized();
    virtual void Zoomed();
    virtual void MouseDown(const ToolboxEvent* event);
    virtual void MouseUp(const ToolboxEvent* event);
    virtual void ActivateWindow(bool active);
    virtual void IdleEvent();
    virtual void PrepareMenus();
    virtual void MouseMoved(Point point);
    virtual void LayoutChanged();
    virtual void Draw();
    virtual void Activate(bool active);
    virtual void Idle();
    virtual void AdjustCursor(Point point, uint16_t modifiers);
    virtual bool Cut();
    virtual bool Copy();
    virtual bool Paste();
    virtual bool Clear();
    virtual bool SelectAll();
    virtual bool SelectNextItem();
    virtual bool SelectPreviousItem();
    virtual bool SetCurrentItem(DialogItem* item);
    virtual DialogItem* NewItemByCode(FourCharCode code);
    virtual DialogItem* ReplaceItem(int32_t number, FourCharCode code);
    virtual bool HandleKey(int32_t message, uint16_t modifiers);
    virtual void BeginTracking();
    virtual void EndTracking();
    // The "Item" resource with the empty name as the item's style; false
    // (and the default style) without it. The number is not used.
    virtual bool GetItemStyle(int32_t number, ItemStyle* style);
    // Makes the edit item the one with the text focus.
    virtual void SetTarget(DialogItem* item);
    // New items of a kind, appended; the 1-based number (0 on failure) goes
    // to *number.
    virtual DialogItem* NewPushButton(const Rect* bounds, bool enabled, const uint8_t* title,
                                      const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewCheckBox(const Rect* bounds, bool enabled, const uint8_t* title,
                                    const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewRadioButton(const Rect* bounds, bool enabled, const uint8_t* title,
                                       const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewScrollBar(const Rect* bounds, bool enabled, int32_t unused, int32_t minimum,
                                     int32_t maximum, int32_t* number);
    virtual DialogItem* NewStaticText(const Rect* bounds, bool enabled, const uint8_t* text,
                                      const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewEditText(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewPicture(const Rect* bounds, bool enabled, int16_t id, const ItemStyle* style,
                                   int32_t* number);
    virtual DialogItem* NewIcon(const Rect* bounds, bool enabled, int16_t id, const ItemStyle* style,
                                int32_t* number);
    virtual DialogItem* NewRect(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewLine(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number);
    virtual DialogItem* NewUserItem(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number);
    // Attaches the bars whose numbers are not -1.
    virtual void AttachScrollBars(int32_t number, int32_t horizontal, int32_t vertical);
    virtual void SetItemText(int32_t number, const uint8_t* text);
    virtual void GetItemText(int32_t number, uint8_t* text);
    virtual void SetItemValue(int32_t number, int32_t value);
    // -1 when there is no such item.
    virtual int32_t GetItemValue(int32_t number);
    virtual void SetItemAvailable(int32_t number, bool flag);
    // The id of the "DITL" and "DLOG" resources the items come from.
    virtual int16_t GetDitlId();
    virtual void BeforeItems();
    virtual int32_t AddItems(const Rect* portRect);
    virtual void ItemsCreated(const Rect* portRect);
    // The size from the "DLOG" resource (200 by 200 without it); the
    // rectangle comes back empty.
    virtual void GetWindowSize(Rect* rect, int16_t* width, int16_t* height);
    virtual bool AcceptsEngineEvents();
    // Whether item n is the dialog's default button; a plain dialog has
    // none (Return only ends it with 3).
    virtual bool IsDefaultButtonItem(int32_t number);

    // Creates the items of the "DITL" resource; -192 without it. Every read
    // stays inside the resource: an entry that runs past its end ends the
    // list and the items before it stay.
    int32_t AddItemsFromDitl(int16_t id);
    // The same from item list data in a handle (locked while it is read,
    // then given back its state); 0.
    int32_t AddItemsFromList(Handle list);
    Rect GetItemBounds(int32_t number);
    void SetItemBounds(int32_t number, const Rect* rect, bool redraw);
    Handle GetItemControl(int32_t number);
    // The text edit record of an "Edit" item, else 0.
    Handle GetItemTextEdit(int32_t number);
    int32_t GetTrackedItemNumber();
    void ClearTrackedItem() { trackedItem = nullptr; }

    int32_t CountItems() { return items.GetCount(); }
    // The item of a 1-based number; none outside the list.
    DialogItem* GetItem(int32_t number);
    DialogItem* GetCurrentItem() { return GetItem(currentIndex + 1); }
    // The last item whose ContainsPoint accepts the point; none.
    DialogItem* ItemAt(Point point);

    WindowHandler* windowHandler = nullptr;
    int32_t endCode = 0;
    WindowPtr window = nullptr;
    uint8_t tracking = 0;
    DialogItem* trackedItem = nullptr;
    int16_t currentIndex = -1;
    int16_t savedIndex = -1;
    Rect sizeLimits{100, 100, 1000, 1000};
    int16_t iconicIcon = 212;
    DialogItem* target = nullptr;
    uint8_t subclassFlag1 = 0;
    uint8_t subclassFlag2 = 1;
    uint8_t offscreenDrawing = 1;

protected:
    // The items' addresses in creation order.
    HandleArray items;
    void FocusItem(DialogItem* item, bool focused);
};

// Turns toolbox events into calls on its dialog and the dialog's items.
class WindowHandler : public EventResponder {
public:
    explicit WindowHandler(ItemDialog* owner);
    ~WindowHandler() override;

    virtual void Idle();
    virtual int32_t RunModal();
    virtual void DoUpdate(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoKeyDown(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoMenuChoice(ItemDialog* target, int32_t choice, uint16_t modifiers);
    virtual void DoDragWindow(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoGoAway(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoGrow(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoZoom(ItemDialog* target, const ToolboxEvent* event, int16_t part);
    virtual void DoContentClick(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoMouseUp(ItemDialog* target, const ToolboxEvent* event);
    virtual void DoActivate(ItemDialog* target, const ToolboxEvent* event);
    virtual void BeginDrag(Point* start, DialogItem* source);
    virtual void TrackDrag(Point* point);
    virtual void EndDrag(Point* point);
    virtual bool FindDropTarget(DialogItem* source, Point point);
    virtual ItemDialog* ResponderForWindow(WindowPtr window);

    // Dispatches an event (none: an idle pass) to the target, else the owner.
    void DispatchEvent(const ToolboxEvent* event, ItemDialog* target);
    void AdjustTrackingDepth(bool increase);

    ItemDialog* owner;
    DialogItem* dragSource = nullptr;
    DragState* dragState = nullptr;
    uint8_t commandKeysToMenus = 1;
    uint8_t zoomThroughOption = 0;
    int16_t trackingDepth = 0;
    ToolboxEvent currentEvent{};
};

// The window an event is for: the window at a mouse-down's point, the front
// window for mouse-ups and keys, the message's window for updates and
// activates; none for the rest.
WindowPtr WindowOfEvent(const ToolboxEvent* event);

// --- Posted responder messages ---
// Event kind 12 carries a message for a responder. The event's message is a
// 32-bit id of a block the engine keeps, never an address, so a forged event
// can name no memory: an unknown id is ignored, and a known block is taken
// out, delivered once and freed.
constexpr int16_t kResponderMessageEvent = 12;
// Posts the message; false when no block can be made. The responder gets
// HandleMessage (second, first, third, fourth).
bool PostResponderMessage(EventResponder* responder, intptr_t first, intptr_t second, intptr_t third,
                          intptr_t fourth);
// Takes the block of the id out and hands it to its responder; an unknown
// id does nothing.
void DeliverResponderMessage(uint32_t id);
// Blocks waiting for delivery (tests).
int32_t PendingResponderMessages();
// Drops every block (tests, engine end).
void DropResponderMessages();

// --- Item dialog resources ---
// An "Item" resource is 22 bytes, high byte first; a "DLOG" begins with its
// window rectangle; a "DITL" is a 16-bit count minus one and then entries
// of 4 unread bytes, the rectangle, a type byte (bit 7: created disabled;
// the low 7 bits the kind), a length byte and the data, padded to even.
constexpr int32_t kItemStyleSize = 22;
constexpr int16_t kMissingItemList = -192;
// The style without an "Item" resource.
void DefaultItemStyle(ItemStyle* style);
// The style of "Item" data; false (and the default style) when the data is
// shorter than the record.
bool ReadItemStyle(const uint8_t* data, int32_t length, ItemStyle* style);
// The window size of "DLOG" data; false (and 200 by 200) when it is shorter
// than its rectangle.
bool ReadDialogWindowSize(const uint8_t* data, int32_t length, int16_t* width, int16_t* height);
struct DitlEntry {
    Rect rect;
    uint8_t kind;
    bool enabled;
    uint8_t data[256]; // length-prefixed
};
// The entry at offset of "DITL" data and the offset of the next one; -1
// when the entry runs past the end of the data.
int32_t ReadDitlEntry(const uint8_t* data, int32_t length, int32_t offset, DitlEntry* entry);
// The number of entries the data announces (0 for a negative count or
// data too short to hold one).
int32_t DitlEntryCount(const uint8_t* data, int32_t length);

// --- Registries ---
using DialogItemMaker = DialogItem* (*)();
using ItemDialogMaker = ItemDialog* (*)();

// Codes and creation routines in registration order; the first entry of a
// code wins.
class TypeCodeRegistry : public RootObject {
public:
    TypeCodeRegistry();
    virtual void Register(FourCharCode code, void* routine);
    virtual bool Lookup(FourCharCode code, void** routine);

private:
    HandleArray codes;
    HandleArray routines;
};

struct DialogMetricsRecord {
    int16_t margin;
    int16_t second;
    int16_t third;
};

// Made at engine start, deleted at engine end.
void RegisterDialogItemFactories();
void DisposeDialogItemFactories();
TypeCodeRegistry* ItemKindRegistry();
TypeCodeRegistry* DialogKindRegistry();
DialogMetricsRecord* DialogMetrics();

// --- Plain functions (item numbers 1-based; add functions answer the new
// item's number, 0 when the item cannot be made) ---
int32_t AddItemOfKind(ItemDialog* dialog, FourCharCode code, const Rect* bounds, bool enabled,
                      const uint8_t* data, const ItemStyle* style);
int32_t AddPushButton(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                      const ItemStyle* style);
int32_t AddCheckBox(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                    const ItemStyle* style);
int32_t AddRadioButton(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                       const ItemStyle* style);
int32_t NewScrollBarItem(ItemDialog* dialog, const Rect* bounds, bool enabled, int32_t minimum, int32_t maximum);
int32_t AddStaticText(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* text,
                      const ItemStyle* style);
int32_t AddEditText(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style);
int32_t AddPicture(ItemDialog* dialog, const Rect* bounds, bool enabled, int32_t unused, const ItemStyle* style);
int32_t AddUserItem(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style);
int32_t AddListItem(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style);
int32_t ItemPlaceholder5(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
int32_t ItemPlaceholder3a(intptr_t, intptr_t, intptr_t);
int32_t ItemPlaceholder3b(intptr_t, intptr_t, intptr_t);
ItemDialog* CreateItemDialogByCode(FourCharCode code, WindowPtr window);
void DeleteObjectIfSet(RootObject* object);
int32_t RunOwnerModalLoop(ItemDialog* dialog);
void DrawDialog(ItemDialog* dialog);
void ActivateDialog(ItemDialog* dialog, bool flag);
void IdleDialog(ItemDialog* dialog);
void AdjustDialogCursor(ItemDialog* dialog);
bool DialogCut(ItemDialog* dialog);
bool DialogCopy(ItemDialog* dialog);
bool DialogPaste(ItemDialog* dialog);
bool DialogClear(ItemDialog* dialog);
bool DialogSelectAll(ItemDialog* dialog);
int32_t GetDialogEndCode(ItemDialog* dialog);
void SetDialogEndCode(ItemDialog* dialog, int32_t code);
Rect GetItemBounds(ItemDialog* dialog, int32_t number);
void InvalidateItem(ItemDialog* dialog, int32_t number);
Handle GetItemControl(ItemDialog* dialog, int32_t number);
Handle GetItemTextEdit(ItemDialog* dialog, int32_t number);
void SetItemValue(ItemDialog* dialog, int32_t number, int32_t value);
int32_t GetItemValue(ItemDialog* dialog, int32_t number);
void SetItemText(ItemDialog* dialog, int32_t number, const uint8_t* text);
void SetItemAvailable(ItemDialog* dialog, int32_t number, bool flag);
void EnableItem(ItemDialog* dialog, int32_t number, bool flag);
DialogItem* ReplaceItem(ItemDialog* dialog, int32_t number, FourCharCode code);
void AttachScrollBars(ItemDialog* dialog, int32_t number, int32_t horizontal, int32_t vertical);
void SetItemFrameKind(ItemDialog* dialog, int32_t number, int32_t kind);

#include "engine/forms/items/ItemKinds.h"
#include "engine/forms/items/ToolListItems.h"
