/*
 * Carries deferred messages to event responders, keeps the tables that turn four-character codes
 * into item and dialog makers, and offers plain functions over dialogs and their items. A posted
 * message waits in a map under an id; the queued event carries that id, and delivery looks the
 * block up, calls the responder and frees the block. The map, both registries and the metrics live
 * in one global record. RegisterDialogItemFactories has to run before a dialog can be made by
 * code, and DisposeDialogItemFactories undoes it and drops the waiting messages.
 */
#include "engine/forms/items/DialogItems.h"

#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <unordered_map>

// --- Responders and posted messages ---

namespace {

// A message on its way to a responder, kept until its event is dispatched.
struct PostedMessage {
    EventResponder* responder;
    intptr_t first, second, third, fourth;
};

struct ItemLibraryGlobals {
    // Owns the blocks: each comes from TbxNewPtr and goes back through TbxDisposePtr, either on
    // delivery or in DropResponderMessages.
    std::unordered_map<uint32_t, PostedMessage*> posted;
    uint32_t nextId = 1;
    TypeCodeRegistry* itemKinds = nullptr;
    TypeCodeRegistry* dialogKinds = nullptr;
    DialogMetricsRecord* metrics = nullptr;
};
ItemLibraryGlobals gItems;

} // namespace

// Clears the pointer but leaves the entry in the map, since the queued event still holds the id
// and delivery frees the block. The scan goes through all waiting messages because one responder
// may have several.
EventResponder::~EventResponder() {
    // A message still waiting for this responder would reach freed memory.
    for (auto& [id, block] : gItems.posted)
        if (block->responder == this) block->responder = nullptr;
}

bool EventResponder::HandleEvent(intptr_t, intptr_t, intptr_t, intptr_t) { return false; }
// Runs the handler at once and returns its answer, whereas PostResponderMessage defers the call
// until the event is delivered.
bool EventResponder::SendMessage(intptr_t a, intptr_t b, intptr_t c, intptr_t d) { return HandleMessage(a, b, c, d); }
bool EventResponder::HandleMessage(intptr_t, intptr_t, intptr_t, intptr_t) { return false; }
bool EventResponder::HandleCommand(int32_t, intptr_t, intptr_t) { return false; }

bool PostResponderMessage(EventResponder* responder, intptr_t first, intptr_t second, intptr_t third,
                          intptr_t fourth) {
    auto* block = reinterpret_cast<PostedMessage*>(TbxNewPtr(sizeof(PostedMessage)));
    if (!block) return false;
    *block = PostedMessage{responder, first, second, third, fourth};
    // Ids wrap around: after 0xFFFFFFFF the stored next id becomes 0, so the following post steps
    // on to 1, or to 2 if message 1 is still waiting. Reusing a waiting id would overwrite its map
    // entry and leak the older block.
    uint32_t id = gItems.nextId;
    while (id == 0 || gItems.posted.count(id)) ++id;
    gItems.nextId = id + 1;
    gItems.posted[id] = block;
    EventQueuePost(ToolboxEvent{kResponderMessageEvent, id, TbxTickCount(), Point{0, 0}, 0});
    return true;
}

// An unknown id is ignored, which covers events whose message was dropped while they were still
// queued.
void DeliverResponderMessage(uint32_t id) {
    auto it = gItems.posted.find(id);
    if (it == gItems.posted.end()) return;
    PostedMessage* block = it->second;
    // The block leaves the map before the handler runs. The handler may post further messages,
    // which can rehash the map and invalidate the iterator, or drop them all, which would
    // otherwise free the block still in use here.
    gItems.posted.erase(it);
    if (block->responder) block->responder->HandleMessage(block->second, block->first, block->third, block->fourth);
    TbxDisposePtr(reinterpret_cast<Ptr>(block));
}

int32_t PendingResponderMessages() { return static_cast<int32_t>(gItems.posted.size()); }

// Events already queued stay there and find no entry later. The id counter isn't reset, so such a
// late event doesn't match a message posted shortly afterwards.
void DropResponderMessages() {
    for (auto& [id, block] : gItems.posted) TbxDisposePtr(reinterpret_cast<Ptr>(block));
    gItems.posted.clear();
}

// --- Registries ---

TypeCodeRegistry::TypeCodeRegistry() : codes(sizeof(FourCharCode), 8, 0), routines(sizeof(void*), 8, 0) {}

// Keeps two parallel lists: the routine at index i belongs to the code at index i. If the second
// add fails, the new code is taken off again, or later pairs would be shifted against each other.
// Duplicate codes aren't rejected; Lookup returns the first match.
void TypeCodeRegistry::Register(FourCharCode code, void* routine) {
    if (codes.Add(&code) < 0) return;
    if (routines.Add(&routine) < 0) codes.RemoveLast();
}

// Linear search that sets the result to null first, so a miss leaves null behind. True means the
// code was found, even if the routine stored with it is null.
bool TypeCodeRegistry::Lookup(FourCharCode code, void** routine) {
    *routine = nullptr;
    auto* all = reinterpret_cast<FourCharCode*>(codes.GetElements());
    for (int32_t i = 0; i < codes.GetCount(); ++i)
        if (all[i] == code) {
            *routine = reinterpret_cast<void**>(routines.GetElements())[i];
            return true;
        }
    return false;
}

namespace {

ItemDialog* NewPlainItemDialog() { return new ItemDialog(); }

// The item kinds in the order they are registered.
template <typename Kind> DialogItem* Make() { return new Kind(); }

struct ItemKind {
    FourCharCode code;
    DialogItemMaker make;
};
const ItemKind kItemKinds[] = {
    {MakeFourCharCode("chck"), &Make<CheckBoxItem>},    {MakeFourCharCode("rdio"), &Make<RadioButtonItem>},
    {MakeFourCharCode("push"), &Make<PushButtonItem>},  {MakeFourCharCode("sTxt"), &Make<StaticTextItem>},
    {MakeFourCharCode("Edit"), &Make<EditTextItem>},    {MakeFourCharCode("PICT"), &Make<PictureItem>},
    {MakeFourCharCode("ICON"), &Make<IconItem>},        {MakeFourCharCode("Line"), &Make<LineItem>},
    {MakeFourCharCode("Rect"), &Make<RectItem>},        {MakeFourCharCode("PopM"), &Make<PopUpMenuItem>},
    {MakeFourCharCode("uItm"), &Make<UserItem>},        {MakeFourCharCode("vScr"), &Make<ScrollBarItem>},
    {MakeFourCharCode("hScr"), &Make<ScrollBarItem>},   {MakeFourCharCode("List"), &Make<ListItem>},
    {MakeFourCharCode("LsTV"), &Make<TreeListItem>},    {MakeFourCharCode("eSEP"), &Make<SeparatorItem>},
    {MakeFourCharCode("Pixb"), &Make<PixelBufferItem>},
};

} // namespace

// Can be called repeatedly: each of the three objects is made only while its pointer is null, so a
// second call adds no duplicate entries.
void RegisterDialogItemFactories() {
    if (!gItems.itemKinds) {
        gItems.itemKinds = new TypeCodeRegistry();
        // Function pointers are stored as void*, so whoever looks one up must cast it back to the
        // maker type of that registry.
        for (const ItemKind& kind : kItemKinds) gItems.itemKinds->Register(kind.code, reinterpret_cast<void*>(kind.make));
    }
    if (!gItems.dialogKinds) {
        gItems.dialogKinds = new TypeCodeRegistry();
        gItems.dialogKinds->Register(MakeFourCharCode("stdw"), reinterpret_cast<void*>(&NewPlainItemDialog));
    }
    if (!gItems.metrics) {
        gItems.metrics = new DialogMetricsRecord{10, 20, 90};
    }
}

// The pointers are reset after deletion, so the accessors return null, CreateItemDialogByCode
// gives null and a later registration starts afresh. Deleting null does nothing, so this also
// works before any registration.
void DisposeDialogItemFactories() {
    delete gItems.itemKinds;
    delete gItems.dialogKinds;
    delete gItems.metrics;
    gItems.itemKinds = nullptr;
    gItems.dialogKinds = nullptr;
    gItems.metrics = nullptr;
    DropResponderMessages();
}

TypeCodeRegistry* ItemKindRegistry() { return gItems.itemKinds; }
TypeCodeRegistry* DialogKindRegistry() { return gItems.dialogKinds; }
DialogMetricsRecord* DialogMetrics() { return gItems.metrics; }

// --- Plain functions ---

int32_t AddItemOfKind(ItemDialog* dialog, FourCharCode code, const Rect* bounds, bool enabled,
                      const uint8_t* data, const ItemStyle* style) {
    // The result is a one-based item number, with 0 for failure: index 0 from Init becomes 1,
    // index 4 becomes 5.
    if (!dialog) return 0;
    DialogItem* item = dialog->NewItemByCode(code);
    if (!item) return 0;
    static const uint8_t empty[1] = {0};
    int32_t index = item->Init(dialog, bounds, enabled, data ? data : empty, style, -1);
    if (index < 0) {
        delete item;
        return 0;
    }
    return index + 1;
}

int32_t AddPushButton(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                      const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("push"), bounds, enabled, title, style);
}
int32_t AddCheckBox(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                    const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("chck"), bounds, enabled, title, style);
}
int32_t AddRadioButton(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* title,
                       const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("rdio"), bounds, enabled, title, style);
}
int32_t NewScrollBarItem(ItemDialog* dialog, const Rect* bounds, bool enabled, int32_t minimum, int32_t maximum) {
    int32_t number = 0;
    if (dialog) dialog->NewScrollBar(bounds, enabled, 0, minimum, maximum, &number);
    return number;
}
int32_t AddStaticText(ItemDialog* dialog, const Rect* bounds, bool enabled, const uint8_t* text,
                      const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("sTxt"), bounds, enabled, text, style);
}
int32_t AddEditText(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("Edit"), bounds, enabled, nullptr, style);
}
int32_t AddPicture(ItemDialog* dialog, const Rect* bounds, bool enabled, int32_t, const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("PICT"), bounds, enabled, nullptr, style);
}
int32_t AddUserItem(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("uItm"), bounds, enabled, nullptr, style);
}
int32_t AddListItem(ItemDialog* dialog, const Rect* bounds, bool enabled, const ItemStyle* style) {
    return AddItemOfKind(dialog, MakeFourCharCode("List"), bounds, enabled, nullptr, style);
}
int32_t ItemPlaceholder5(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) { return -1; }
int32_t ItemPlaceholder3a(intptr_t, intptr_t, intptr_t) { return -1; }
int32_t ItemPlaceholder3b(intptr_t, intptr_t, intptr_t) { return -1; }

// Gives null for a missing window, an absent registry, an unknown code, or a maker or opening that
// fails. OpenInWindow reports success as 0; on any other result the new dialog is deleted here.
ItemDialog* CreateItemDialogByCode(FourCharCode code, WindowPtr window) {
    if (!window || !gItems.dialogKinds) return nullptr;
    void* routine = nullptr;
    if (!gItems.dialogKinds->Lookup(code, &routine) || !routine) return nullptr;
    ItemDialog* dialog = reinterpret_cast<ItemDialogMaker>(routine)();
    if (!dialog) return nullptr;
    if (dialog->OpenInWindow(window) != 0) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

void DeleteObjectIfSet(RootObject* object) { delete object; }

// The window handler is made on the first run and kept in the dialog, so later runs reuse it.
int32_t RunOwnerModalLoop(ItemDialog* dialog) {
    if (!dialog) return 0;
    if (!dialog->windowHandler) dialog->windowHandler = new WindowHandler(dialog);
    return dialog->windowHandler->RunModal();
}

void DrawDialog(ItemDialog* dialog) {
    if (dialog) dialog->Draw();
}
void ActivateDialog(ItemDialog* dialog, bool flag) {
    if (dialog) dialog->Activate(flag);
}
void IdleDialog(ItemDialog* dialog) {
    if (dialog) dialog->Idle();
}
void AdjustDialogCursor(ItemDialog* dialog) {
    if (!dialog || !dialog->window) return;
    GrafPtr saved;
    TbxGetPort(&saved);
    // Conversion to local coordinates works on the current port, so the dialog's window is made
    // current for it, and the caller's port is back before the dialog picks a cursor.
    TbxSetPort(dialog->window);
    Point mouse;
    TbxGetMouse(&mouse);
    TbxGlobalToLocal(&mouse);
    TbxSetPort(saved);
    dialog->AdjustCursor(mouse, 0);
}
bool DialogCut(ItemDialog* dialog) { return dialog && dialog->Cut(); }
bool DialogCopy(ItemDialog* dialog) { return dialog && dialog->Copy(); }
bool DialogPaste(ItemDialog* dialog) { return dialog && dialog->Paste(); }
bool DialogClear(ItemDialog* dialog) { return dialog && dialog->Clear(); }
bool DialogSelectAll(ItemDialog* dialog) { return dialog && dialog->SelectAll(); }
int32_t GetDialogEndCode(ItemDialog* dialog) { return dialog ? dialog->endCode : 0; }
void SetDialogEndCode(ItemDialog* dialog, int32_t code) {
    if (dialog) dialog->endCode = code;
}

namespace {
// Shared lookup of the item functions below: null for a null dialog as well as for a number
// without an item, so one test covers both.
DialogItem* ItemOf(ItemDialog* dialog, int32_t number) { return dialog ? dialog->GetItem(number) : nullptr; }
} // namespace

Rect GetItemBounds(ItemDialog* dialog, int32_t number) {
    DialogItem* item = ItemOf(dialog, number);
    return item ? item->bounds : Rect{0, 0, 0, 0};
}
void InvalidateItem(ItemDialog* dialog, int32_t number) {
    if (DialogItem* item = ItemOf(dialog, number)) item->Invalidate();
}
Handle GetItemControl(ItemDialog* dialog, int32_t number) {
    DialogItem* item = ItemOf(dialog, number);
    return item ? item->GetControl() : 0;
}
Handle GetItemTextEdit(ItemDialog* dialog, int32_t number) { return dialog ? dialog->GetItemTextEdit(number) : 0; }
void SetItemValue(ItemDialog* dialog, int32_t number, int32_t value) {
    if (DialogItem* item = ItemOf(dialog, number)) item->SetValue(value);
}
// -1 also stands for a missing item, so a caller can't tell that from an item whose value is -1.
int32_t GetItemValue(ItemDialog* dialog, int32_t number) {
    DialogItem* item = ItemOf(dialog, number);
    return item ? item->GetValue() : -1;
}
void SetItemText(ItemDialog* dialog, int32_t number, const uint8_t* text) {
    if (DialogItem* item = ItemOf(dialog, number)) item->SetText(text);
}
void SetItemAvailable(ItemDialog* dialog, int32_t number, bool flag) {
    if (DialogItem* item = ItemOf(dialog, number)) item->SetAvailable(flag);
}
void EnableItem(ItemDialog* dialog, int32_t number, bool flag) {
    if (DialogItem* item = ItemOf(dialog, number)) item->SetEnabled(flag, true);
}
DialogItem* ReplaceItem(ItemDialog* dialog, int32_t number, FourCharCode code) {
    return dialog ? dialog->ReplaceItem(number, code) : nullptr;
}
// -1 leaves that direction as it is. Any other number is looked up, and one without an item passes
// null to the attach call.
void AttachScrollBars(ItemDialog* dialog, int32_t number, int32_t horizontal, int32_t vertical) {
    DialogItem* item = ItemOf(dialog, number);
    if (!item) return;
    if (horizontal != -1) item->AttachHorizontalScrollBar(ItemOf(dialog, horizontal));
    if (vertical != -1) item->AttachVerticalScrollBar(ItemOf(dialog, vertical));
}
void SetItemFrameKind(ItemDialog* dialog, int32_t number, int32_t kind) {
    if (DialogItem* item = ItemOf(dialog, number)) item->SetFrameKind(kind);
}
