/*
 * Runs a dialog made of items: it builds them from a resource list, routes window events to them,
 * paints them and ends on certain keys. OpenInWindow sets everything up and then registers two
 * handlers, through which updates reach Update and Draw, and other events go to the window handler
 * with this dialog. Three independent pieces of state steer the input: the current item takes keys
 * and commands, the tracked item takes the mouse between press and release, and the target is the
 * edit item with the text focus. Items are numbered from 1 in calls, while the stored indices
 * start at 0 and use -1 for none. The dialog owns its items and deletes them in its destructor.
 */
#include "engine/forms/items/DialogItems.h"

#include "engine/services/EngineGlobals.h"
#include "engine/services/EngineQuit.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/ProcessWindows.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/ColorIcons.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/WindowPlacement.h"

#include <cstring>
#include <new>
#include "engine/core/Processes.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

// The dialog's own behaviour here is what its handler and items rely on:
// the item list, the current item, clicks, keys that end it, and idle time.

ItemDialog::ItemDialog() : items(sizeof(DialogItem*), 8, 0) {}

ItemDialog::~ItemDialog() {
    // The registry holds this object as handler data, so both handlers are cleared before anything
    // is deleted; otherwise a later event would reach a dead dialog. A window that has already
    // left the registry is not touched.
    if (window && FindWindowRegistryIndex(window)) {
        ExchangeWindowHandler(window, nullptr, nullptr, nullptr, nullptr);
        ExchangeWindowHandler2(window, nullptr, nullptr, nullptr, nullptr);
    }
    delete windowHandler;
    for (int32_t number = CountItems(); number >= 1; --number) delete GetItem(number);
}

// Turns a number from 1 into a slot from 0, so number 3 reads slot 2. Null comes back for a number
// out of range, and also for a slot that ReplaceItem has emptied, so callers must test the result
// even inside a loop up to CountItems.
DialogItem* ItemDialog::GetItem(int32_t number) {
    if (number < 1 || number > items.GetCount()) return nullptr;
    return reinterpret_cast<DialogItem**>(items.GetElements())[number - 1];
}

namespace {

// The handlers the window registry runs for the dialog's window while the
// engine's own event loop has it: updates, and every other event.
void DialogUpdateHandler(void* window, void* data) {
    auto* dialog = static_cast<ItemDialog*>(data);
    if (!dialog || !dialog->AcceptsEngineEvents()) return;
    // The update may arrive while another port is current, so the caller's port is put back
    // afterwards.
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(static_cast<WindowPtr>(window));
    dialog->Update();
    TbxSetPort(saved);
}

void DialogEventHandler(void* event, void* data) {
    auto* dialog = static_cast<ItemDialog*>(data);
    if (!dialog || !dialog->AcceptsEngineEvents() || !dialog->windowHandler) return;
    dialog->windowHandler->DispatchEvent(static_cast<const ToolboxEvent*>(event), dialog);
}

} // namespace

// The order matters: the window is placed first, then the hooks run around the making of items,
// and the handlers go in last, so that no event comes through them to a half-built dialog. A
// failing AddItems skips ItemsCreated but not the later steps, and its result is what the caller
// gets.
int32_t ItemDialog::OpenInWindow(WindowPtr w) {
    window = w;
    if (w) TbxSetWRefCon(w, reinterpret_cast<intptr_t>(this));
    if (!windowHandler) windowHandler = new WindowHandler(this);
    currentIndex = -1;
    // A window that is already visible keeps its place and size; a hidden one can be moved without
    // the user seeing it.
    if (w && !reinterpret_cast<WindowRecord*>(w)->visible) {
        Rect place;
        int16_t width = 0, height = 0;
        GetWindowSize(&place, &width, &height);
        // An empty rectangle means that GetWindowSize gave just a width and a height. Rect is
        // ordered top, left, bottom, right, hence height before width: 300 wide and 200 high
        // becomes {0, 0, 200, 300}.
        if (TbxEmptyRect(&place)) place = Rect{0, 0, height, width};
        CenterRectOnScreen(&place);
        TbxMoveWindow(w, place.left, place.top, false);
        TbxSizeWindow(w, int16_t(place.right - place.left), int16_t(place.bottom - place.top), false);
    }
    BeforeItems();
    Rect port = w ? w->portRect : Rect{0, 0, 0, 0};
    int32_t result = AddItems(&port);
    if (result == 0) ItemsCreated(&port);
    // The limits are read after the hooks have run, so values set there take effect.
    if (w) TbxSetWindowSizeLimits(w, &sizeLimits);
    LayoutChanged();
    // With currentIndex at -1 the search starts at the first item and stops at the first one that
    // accepts the focus.
    SelectNextItem();
    if (w) {
        ExchangeWindowHandler(w, &DialogUpdateHandler, this, nullptr, nullptr);
        ExchangeWindowHandler2(w, &DialogEventHandler, this, nullptr, nullptr);
    }
    return result;
}

// With -1 the item is appended; with an existing position it takes over that slot. The former
// pointer is merely overwritten, not deleted, so whoever reuses a slot must have disposed of its
// item first, as ReplaceItem does.
int32_t ItemDialog::AddItem(DialogItem* item, int32_t at) {
    if (at == -1) {
        at = items.Add(&item);
        if (at < 0) return -1;
    } else if (at >= 0 && at < items.GetCount()) {
        items.SetAt(at, &item);
    } else {
        return at;
    }
    item->index = at;
    return at;
}

void ItemDialog::Update() {
    // Without a window there is no update to begin or end, so the items are drawn straight into
    // the current port.
    if (!window) return Draw();
    // The window shows its icon while minimised, and nothing else.
    if (DrawWindowIcon(window, iconicIcon)) return;
    BeginWindowUpdate(window);
    Draw();
    EndWindowUpdate(window);
}

// The current item sees the key first, with the character taken from the low byte of the message.
// An item that accepts Tab, Return or Escape therefore keeps the dialog from moving the focus or
// ending.
void ItemDialog::KeyDown(const ToolboxEvent* event) {
    DialogItem* current = GetCurrentItem();
    if (current && current->HandleKey(static_cast<int16_t>(event->message & 0xFF), event->modifiers)) return;
    HandleKey(static_cast<int32_t>(event->message), event->modifiers);
}

bool ItemDialog::DoMenuChoice(int16_t menu, int16_t, uint16_t) { return menu == 1; }
// Gives the same end code as the Escape key in HandleKey.
void ItemDialog::GoAway() { endCode = 1; }
void ItemDialog::Resized() { LayoutChanged(); }
void ItemDialog::Zoomed() { LayoutChanged(); }

void ItemDialog::MouseDown(const ToolboxEvent* event) {
    Point point = event->where;
    // The conversion uses the current port, so the dialog's port must be current when this is
    // called; the same holds for MouseUp.
    TbxGlobalToLocal(&point);
    DialogItem* item = ItemAt(point);
    if (!item || !item->IsEnabled()) return;
    if (window) TbxClipRect(&window->portRect);
    // The answer is ignored on purpose of the flow here: an enabled item that refuses to become
    // current still gets its click.
    SetCurrentItem(item);
    // Set before TrackClick, because the item may call BeginTracking from there, or end up
    // replaced, which clears trackedItem.
    trackedItem = item;
    item->TrackClick(&point, event->modifiers, false);
    // An item that did not begin tracking is hit at once, on the press. One that did waits for
    // MouseUp. The pointer is tested again because TrackClick may have led to EndTracking or
    // ReplaceItem.
    if (!tracking && trackedItem) trackedItem->Hit(point, event->modifiers);
}

void ItemDialog::MouseUp(const ToolboxEvent* event) {
    if (!trackedItem) return;
    Point point = event->where;
    TbxGlobalToLocal(&point);
    if (window) TbxClipRect(&window->portRect);
    // Just an item that began tracking hears of the release; for the others the hit was delivered
    // on the press and only the tracked state is left to clear.
    if (tracking) trackedItem->TrackClick(&point, event->modifiers, true);
    EndTracking();
}

void ItemDialog::ActivateWindow(bool active) {
    if (active && IsWindowIconic(window)) RestoreIconicWindow(window);
    Activate(active);
}

void ItemDialog::IdleEvent() {
    SwitchIfSliceElapsed();
    Idle();
}

void ItemDialog::PrepareMenus() {}

void ItemDialog::MouseMoved(Point point) {
    // While a form operation that must finish is under way the engine owns
    // the cursor and the items get no moves.
    if (FormBusyCounter > 0) return;
    // During tracking the moves belong to the tracked item, even outside its bounds, and the
    // cursor is left as it is.
    if (tracking) {
        if (trackedItem) trackedItem->TrackMove(&point);
        return;
    }
    AdjustCursor(point, 0);
}

void ItemDialog::LayoutChanged() {}

namespace {
// The rectangle an item draws into: its frame when it has one or shows a
// focus ring, else its bounds.
Rect DrawingRect(DialogItem* item) {
    Rect rect = item->bounds;
    if (item->frameKind != kNoFrame || (item->acceptsFocus && item->showsFocusRing)) item->GetFrameRect(&rect);
    return rect;
}
} // namespace

void ItemDialog::Draw() {
    GrafPtr saved;
    TbxGetPort(&saved);
    // The port is read back after this, so that a dialog without a window draws into whatever port
    // was current.
    if (window) TbxSetPort(window);
    GrafPtr port;
    TbxGetPort(&port);
    Rect portRect = port ? port->portRect : Rect{0, 0, 0, 0};
    // The bounding box of the visible region limits the buffer and the item pass; without such a
    // region the whole port is used.
    Rect visible = port && port->visRgn ? TbxDerefAs<Region>(port->visRgn)->rgnBBox : portRect;
    // The controls paint themselves: every other item is drawn with them
    // clipped out, then the controls' items inside their region only.
    Handle controls = TbxNewRgn();
    Handle one = TbxNewRgn();
    if (window)
        for (Handle c = TbxWindowControlList(window); c; c = TbxDerefAs<ControlRecord>(c)->nextControl) {
            // The region named one is scratch space, overwritten for each control and item before
            // it is merged into the total.
            TbxRectRgn(one, &TbxDerefAs<ControlRecord>(c)->contrlRect);
            TbxUnionRgn(controls, one, controls);
        }
    for (int32_t number = 1; number <= CountItems(); ++number) {
        DialogItem* item = GetItem(number);
        if (item && item->GetControlRegion(one)) TbxUnionRgn(controls, one, controls);
    }
    // An opaque item paints all of its region itself, so the background and
    // the items that let it show through (shapes, looks, controls) are kept
    // off it: a frame or a line lying under an edit field or a list never
    // paints over it, whatever the order of the items.
    Handle opaque = TbxNewRgn();
    for (int32_t number = CountItems(); number >= 1; --number) {
        DialogItem* item = GetItem(number);
        if (item && item->GetOpaqueRegion(one)) TbxUnionRgn(opaque, one, opaque);
    }
    // Everything but the controls goes through the offscreen buffer, which
    // is copied to the window before the controls draw.
    if (offscreenDrawing) BeginPortOffscreenDrawing(&visible);
    Handle clip = TbxNewRgn();
    TbxRectRgn(clip, &portRect);
    // The background is drawn in the port area minus the opaque items, so it cannot paint over
    // them.
    TbxDiffRgn(clip, opaque, clip);
    TbxSetClip(clip);
    CallLookForRect(&portRect, nullptr);
    RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    TbxRGBBackColor(&white);
    TbxRectRgn(clip, &visible);
    TbxDiffRgn(clip, controls, clip);
    Handle behind = TbxNewRgn();
    // Two clips are prepared: clip is the visible area without the controls, and behind is the
    // same with the opaque items taken out as well.
    TbxDiffRgn(clip, opaque, behind);
    for (int32_t number = 1; number <= CountItems(); ++number) {
        DialogItem* item = GetItem(number);
        if (!item) continue;
        Rect rect = DrawingRect(item);
        if (!TbxRectInRgn(&rect, clip)) continue;
        // Opaque items draw with clip, since behind would cut them out of their own area. The call
        // is made here for its answer; the region it leaves in one is not used.
        TbxSetClip(item->GetOpaqueRegion(one) ? clip : behind);
        item->Draw();
    }
    if (offscreenDrawing) EndOffscreenDrawing();
    if (!TbxEmptyRgn(controls)) {
        TbxSetClip(controls);
        for (int32_t number = 1; number <= CountItems(); ++number) {
            DialogItem* item = GetItem(number);
            // This second pass has the clip set to the controls' area and draws straight to the
            // port, after the buffer has been ended. It calls DrawContent rather than Draw, and
            // must test IsDrawn itself.
            if (item && TbxRectInRgn(&item->bounds, controls) && item->IsDrawn()) item->DrawContent();
        }
    }
    // The clip belongs to the port and outlasts this call, so it is widened again; left at the
    // controls' region, it would cut off later drawing.
    TbxClipRect(&portRect);
    TbxDisposeRgn(behind);
    TbxDisposeRgn(clip);
    TbxDisposeRgn(opaque);
    TbxDisposeRgn(one);
    TbxDisposeRgn(controls);
    TbxSetPort(saved);
}

void ItemDialog::Activate(bool active) {
    for (int32_t number = 1; number <= CountItems(); ++number)
        if (DialogItem* item = GetItem(number)) item->Activate(active);
    if (active) {
        // The saved index counts from 0 and GetItem from 1: a saved 2 brings back item 3. A saved
        // -1 means that nothing was current, and the focus is left alone.
        if (savedIndex >= 0) SetCurrentItem(GetItem(savedIndex + 1));
    } else {
        // The index must be saved first, because SetCurrentItem(nullptr) resets currentIndex to
        // -1.
        savedIndex = currentIndex;
        SetCurrentItem(nullptr);
    }
}

void ItemDialog::Idle() {
    if (DialogItem* current = GetCurrentItem()) current->Idle();
}

void ItemDialog::AdjustCursor(Point point, uint16_t modifiers) {
    // A dialog that is not the front visible window leaves the cursor to others.
    if (window != FindFrontVisibleWindow()) return;
    DialogItem* item = ItemAt(point);
    if (item && item->ownCursor) item->AdjustCursor(point, modifiers);
    else TbxInitCursor();
}

namespace {
// Passes an editing command to the current item and reports whether it was handled. Without a
// current item the answer is false.
bool CurrentCommand(ItemDialog* dialog, int32_t command) {
    DialogItem* current = dialog->GetCurrentItem();
    return current && current->HandleCommand(command, 0, 0);
}
} // namespace

bool ItemDialog::Cut() { return CurrentCommand(this, -2); }
bool ItemDialog::Copy() { return CurrentCommand(this, -3); }
bool ItemDialog::Paste() { return CurrentCommand(this, -4); }
bool ItemDialog::Clear() { return CurrentCommand(this, -6); }
bool ItemDialog::SelectAll() { return CurrentCommand(this, -5); }

// A null item is accepted, so SetCurrentItem can pass the result of GetCurrentItem without
// checking it.
void ItemDialog::FocusItem(DialogItem* item, bool focused) {
    if (!item) return;
    if (item->showsFocusRing) {
        if (focused) item->DrawFocusRing();
        else item->EraseFocusRing();
    }
    item->FocusChanged(focused);
}

// Moves the focus, or removes it when the item is null. A disabled item, or one that refuses,
// gives false and leaves the focus where it was. Choosing the item that is already current gives
// true without redrawing its ring or notifying it.
bool ItemDialog::SetCurrentItem(DialogItem* item) {
    if (item && !item->IsEnabled()) return false;
    GrafPtr saved;
    TbxGetPort(&saved);
    if (window) TbxSetPort(window);
    bool answer = true;
    if (item) {
        if (item->index != currentIndex) {
            if (!item->CanBecomeCurrent()) {
                answer = false;
            } else {
                FocusItem(GetCurrentItem(), false);
                FocusItem(item, true);
                // Changed after both notifications, so while FocusChanged runs for either item,
                // GetCurrentItem still goes by the old index.
                currentIndex = static_cast<int16_t>(item->index);
            }
        }
    } else {
        FocusItem(GetCurrentItem(), false);
        currentIndex = -1;
    }
    TbxSetPort(saved);
    return answer;
}

bool ItemDialog::SelectNextItem() {
    int32_t n = CountItems();
    // Tries at most n places, wrapping at the end. With three items and index 2 current it tries
    // 0, 1 and then 2 again; from -1 it starts at 0. With no items the loop does not run, so there
    // is no division by zero.
    for (int32_t step = 1, at = currentIndex; step <= n; ++step) {
        at = (at + 1) % n;
        if (SetCurrentItem(GetItem(at + 1))) return true;
    }
    return false;
}

bool ItemDialog::SelectPreviousItem() {
    int32_t n = CountItems();
    for (int32_t step = 1, at = currentIndex; step <= n; ++step) {
        // Both 0 and -1 wrap to the last index: with three items, index 0 leads to 2, then 1, then
        // 0.
        at = at <= 0 ? n - 1 : at - 1;
        if (SetCurrentItem(GetItem(at + 1))) return true;
    }
    return false;
}

// Looks up the maker routine registered for the code and calls it. The new item is not yet in the
// dialog: the caller must initialise it or delete it.
DialogItem* ItemDialog::NewItemByCode(FourCharCode code) {
    void* routine = nullptr;
    TypeCodeRegistry* registry = ItemKindRegistry();
    if (!registry || !registry->Lookup(code, &routine) || !routine) return nullptr;
    return reinterpret_cast<DialogItemMaker>(routine)();
}

// Swaps the item in one slot for a new one of another kind, keeping its bounds and enabled state.
// The text and value of the old item are not carried over.
DialogItem* ItemDialog::ReplaceItem(int32_t number, FourCharCode code) {
    DialogItem* old = GetItem(number);
    if (!old) return nullptr;
    Rect rect = old->bounds;
    bool wasEnabled = old->IsEnabled();
    // Each reference to the old item must go before it is deleted: the current and saved indices,
    // the tracked item and the target.
    if (currentIndex == number - 1) currentIndex = -1;
    if (savedIndex == number - 1) savedIndex = -1;
    if (trackedItem == old) trackedItem = nullptr;
    if (target == old) target = nullptr;
    delete old;
    DialogItem* none = nullptr;
    // Empties the slot, so that no dangling pointer stays in the list while the new item is made,
    // or afterwards if no maker is found for the code.
    items.SetAt(number - 1, &none);
    DialogItem* item = NewItemByCode(code);
    if (!item) return nullptr;
    ItemStyle style;
    GetItemStyle(number, &style);
    static const uint8_t empty[1] = {0};
    // Passing the slot's index, where Place passes -1 to append, keeps the item's number the same.
    if (item->Init(this, &rect, wasEnabled, empty, &style, number - 1) < 0) {
        delete item;
        return nullptr;
    }
    return item;
}

// Handles the keys that belong to the dialog itself. Ending is just a matter of setting endCode;
// nothing is closed here.
bool ItemDialog::HandleKey(int32_t message, uint16_t modifiers) {
    switch (message & 0xFF) {
    case 9:
        if (modifiers & kShiftKey) SelectPreviousItem();
        else SelectNextItem();
        return true;
    case 13: endCode = 3; return true;
    case 27: endCode = 1; return true;
    default: return false;
    }
}

// Meant to be called by an item from inside TrackClick. MouseDown then holds back the hit, and the
// moves and the release go to that item until EndTracking.
void ItemDialog::BeginTracking() { tracking = 1; }

void ItemDialog::EndTracking() {
    tracking = 0;
    trackedItem = nullptr;
}

DialogItem* ItemDialog::ItemAt(Point point) {
    // Searches backwards because Draw paints forwards: where items overlap, the later one lies on
    // top and should get the click.
    for (int32_t number = CountItems(); number >= 1; --number) {
        DialogItem* item = GetItem(number);
        if (item && item->ContainsPoint(point)) return item;
    }
    return nullptr;
}

// --- Resources ---

namespace {
// Reads a signed word, high byte first: the bytes 0x01 0x2C give 300, and 0xFF 0xFF give -1.
int16_t ReadWord(const uint8_t* data) { return int16_t(uint16_t(data[0]) << 8 | data[1]); }

int16_t DefaultDialogFont() {
    return gShell.fontRecord.dialogFont ? gShell.fontRecord.dialogFont : gShell.fonts.otherFont;
}
} // namespace

void DefaultItemStyle(ItemStyle* style) {
    *style = ItemStyle{};
    style->font = DefaultDialogFont();
    style->size = gShell.fonts.otherSize;
    style->maximumLength = -1;
    style->styleA = -1;
    style->styleB = -1;
}

// The style is filled with defaults first, so it is usable even when false is returned for absent
// or short data. The reads go up to byte 21, so kItemStyleSize must not be less than 22.
bool ReadItemStyle(const uint8_t* data, int32_t length, ItemStyle* style) {
    DefaultItemStyle(style);
    if (!data || length < kItemStyleSize) return false;
    int16_t fontNumber = ReadWord(data), fontSize = ReadWord(data + 2);
    // A stored -1 for font or size means keep the default. The other fields are taken as they are,
    // replacing their defaults.
    if (fontNumber != -1) style->font = fontNumber;
    if (fontSize != -1) style->size = fontSize;
    style->face = data[4];
    style->value = ReadWord(data + 6);
    style->maximumLength = ReadWord(data + 8);
    // A maximum of 0 or below, including the default of -1, means there is no limit.
    style->hasMaximum = style->maximumLength >= 1 ? 1 : 0;
    style->justification = ReadWord(data + 10);
    style->editValue1 = ReadWord(data + 12);
    style->editValue2 = ReadWord(data + 14);
    style->styleA = ReadWord(data + 16);
    style->styleB = ReadWord(data + 18);
    style->userValue = ReadWord(data + 20);
    return true;
}

bool ReadDialogWindowSize(const uint8_t* data, int32_t length, int16_t* width, int16_t* height) {
    *width = 200;
    *height = 200;
    // The data begins with a rectangle as top, left, bottom, right. The words 40, 60, 240, 360
    // give a width of 360 - 60 = 300 and a height of 240 - 40 = 200. Shorter data leaves 200 by
    // 200.
    if (!data || length < 8) return false;
    *width = int16_t(ReadWord(data + 6) - ReadWord(data + 2));
    *height = int16_t(ReadWord(data + 4) - ReadWord(data));
    return true;
}

int32_t DitlEntryCount(const uint8_t* data, int32_t length) {
    if (!data || length < 2) return 0;
    // The list stores its count less one: 4 means five entries, and a stored -1 means an empty
    // list.
    return ReadWord(data) + 1;
}

// Reads one entry and returns the offset of the next, or -1 when the entry does not fit in the
// data. After a -1 the entry must not be used.
int32_t ReadDitlEntry(const uint8_t* data, int32_t length, int32_t offset, DitlEntry* entry) {
    constexpr int32_t kHeader = 14;
    if (!data || offset < 0 || offset > length - kHeader) return -1;
    const uint8_t* at = data + offset;
    uint8_t dataLength = at[13];
    // Entries start on even offsets, so odd data is followed by a pad byte. At offset 2 with 5
    // bytes of data the next entry is at 2 + 14 + 5 + 1 = 22.
    int32_t next = offset + kHeader + dataLength + (dataLength & 1);
    // The data must lie inside; the pad byte of the last entry may be cut.
    if (offset + kHeader + dataLength > length) return -1;
    entry->rect = Rect{ReadWord(at + 4), ReadWord(at + 6), ReadWord(at + 8), ReadWord(at + 10)};
    // The top bit marks a disabled item and the rest is the kind: 0x84 is a disabled item of kind
    // 4.
    entry->kind = at[12] & 0x7F;
    entry->enabled = (at[12] & 0x80) == 0;
    // The length byte goes in front of the copied bytes, making a Pascal string that can serve
    // directly as a title. With a length of up to 255, the buffer needs 256 bytes.
    entry->data[0] = dataLength;
    std::memcpy(entry->data + 1, at + kHeader, dataLength);
    return next;
}

namespace {
// The "Item" resource whose name is empty (an unnamed one counts as empty).
Handle UnnamedItemResource() {
    static const uint8_t kNoName[1] = {0};
    const ResType type = MakeFourCharCode("Item");
    if (Handle named = TbxGetNamedResource(type, kNoName)) return named;
    // Resources without a name may not be found by the named lookup, so they are also searched by
    // index, which starts at 1.
    for (int16_t index = 1, count = TbxCountResources(type); index <= count; ++index) {
        Handle resource = TbxGetIndResource(type, index);
        if (!resource) continue;
        int16_t id;
        ResType kind;
        uint8_t name[256];
        TbxGetResInfo(resource, &id, &kind, name);
        if (name[0] == 0) return resource;
    }
    return 0;
}
} // namespace

// The item number is not used here, so all items made with this method share one style. False
// means that the defaults were given.
bool ItemDialog::GetItemStyle(int32_t, ItemStyle* style) {
    Handle resource = UnnamedItemResource();
    if (!resource) {
        DefaultItemStyle(style);
        return false;
    }
    return ReadItemStyle(reinterpret_cast<const uint8_t*>(TbxDeref(resource)), TbxGetHandleSize(resource), style);
}

int32_t ItemDialog::AddItemsFromDitl(int16_t id) {
    Handle list = TbxGetResource(MakeFourCharCode("DITL"), id);
    if (!list) return kMissingItemList;
    AddItemsFromList(list);
    TbxHPurge(list);
    return 0;
}

int32_t ItemDialog::AddItemsFromList(Handle list) {
    // The handle's state is saved so that a list which came in locked or purgeable leaves the same
    // way.
    uint8_t state = TbxHGetState(list);
    TbxLockHandle(list);
    int32_t length = TbxGetHandleSize(list);
    int32_t count = DitlEntryCount(reinterpret_cast<const uint8_t*>(TbxDeref(list)), length);
    bool targetSet = false;
    // The first entry follows the two-byte count.
    int32_t offset = 2;
    for (int32_t number = 1; number <= count; ++number) {
        DitlEntry entry;
        // Items may load resources and move memory: the handle is read again
        // for every entry.
        offset = ReadDitlEntry(reinterpret_cast<const uint8_t*>(TbxDeref(list)), length, offset, &entry);
        // A damaged entry ends the loop, since the start of the next one is unknown. Items made
        // before it stay.
        if (offset < 0) break;
        ItemStyle style;
        GetItemStyle(number, &style);
        int32_t made = 0;
        // Icons and pictures carry a resource id in their first two data bytes; shorter data gives
        // id 0.
        int16_t id16 = entry.data[0] >= 2 ? ReadWord(entry.data + 1) : 0;
        switch (entry.kind) {
        case 0: NewUserItem(&entry.rect, entry.enabled, &style, &made); break;
        case 4: NewPushButton(&entry.rect, entry.enabled, entry.data, &style, &made); break;
        case 5: NewCheckBox(&entry.rect, entry.enabled, entry.data, &style, &made); break;
        case 6: NewRadioButton(&entry.rect, entry.enabled, entry.data, &style, &made); break;
        case 8: NewStaticText(&entry.rect, entry.enabled, entry.data, &style, &made); break;
        case 16: {
            DialogItem* edit = NewEditText(&entry.rect, entry.enabled, &style, &made);
            // The first edit item that is made gets the text focus; later ones leave it there.
            if (edit && !targetSet) {
                SetTarget(edit);
                targetSet = true;
            }
            break;
        }
        case 32: NewIcon(&entry.rect, entry.enabled, id16, &style, &made); break;
        case 64:
            // Some picture ids stand for shapes: 825 makes a rectangle, and 824, 826 and 828 make
            // a line, so no picture item is created for them.
            if (id16 == 825) NewRect(&entry.rect, entry.enabled, &style, &made);
            else if (id16 == 824 || id16 == 826 || id16 == 828) NewLine(&entry.rect, entry.enabled, &style, &made);
            else NewPicture(&entry.rect, entry.enabled, id16, &style, &made);
            break;
        // An unknown kind makes no item and takes no slot, so the items after it get numbers lower
        // than their place in the list.
        default: break;
        }
    }
    TbxHSetState(list, state);
    return 0;
}

// --- Making items ---

namespace {
const uint8_t kEmptyText[1] = {0};

// Puts a new item into the dialog at the end; the item, or none (deleted)
// when it cannot be made or initialised.
DialogItem* Place(ItemDialog* dialog, DialogItem* item, const Rect* bounds, bool enabled, const uint8_t* data,
                  const ItemStyle* style, int32_t* number) {
    if (number) *number = 0;
    if (!item) return nullptr;
    // On success the dialog owns the item. The index from Init becomes a number by adding 1, so
    // the first item reports 1 and a failure reports 0.
    int32_t index = item->Init(dialog, bounds, enabled, data ? data : kEmptyText, style, -1);
    if (index < 0) {
        delete item;
        return nullptr;
    }
    if (number) *number = index + 1;
    return item;
}

// Icons and pictures are placed with an empty text, then given their
// resource id (two bytes, high first).
DialogItem* PlaceWithId(ItemDialog* dialog, DialogItem* item, const Rect* bounds, bool enabled, int16_t id,
                        const ItemStyle* style, int32_t* number) {
    item = Place(dialog, item, bounds, enabled, kEmptyText, style, number);
    // Id 825 is 0x0339 and gives the bytes 0x03, 0x39. There is no length byte in front, unlike
    // the texts given to other items.
    const uint8_t bytes[2] = {uint8_t(uint16_t(id) >> 8), uint8_t(id)};
    if (item) item->SetText(bytes);
    return item;
}
} // namespace

DialogItem* ItemDialog::NewPushButton(const Rect* bounds, bool enabled, const uint8_t* title, const ItemStyle* style,
                                      int32_t* number) {
    return Place(this, new PushButtonItem(), bounds, enabled, title, style, number);
}
DialogItem* ItemDialog::NewCheckBox(const Rect* bounds, bool enabled, const uint8_t* title, const ItemStyle* style,
                                    int32_t* number) {
    return Place(this, new CheckBoxItem(), bounds, enabled, title, style, number);
}
DialogItem* ItemDialog::NewRadioButton(const Rect* bounds, bool enabled, const uint8_t* title,
                                       const ItemStyle* style, int32_t* number) {
    return Place(this, new RadioButtonItem(), bounds, enabled, title, style, number);
}
DialogItem* ItemDialog::NewScrollBar(const Rect* bounds, bool enabled, int32_t, int32_t minimum, int32_t maximum,
                                     int32_t* number) {
    auto* bar = static_cast<ScrollBarItem*>(
        Place(this, new ScrollBarItem(), bounds, enabled, nullptr, nullptr, number));
    // The range can be set only once Place has succeeded, since a failed bar is already deleted.
    if (bar) bar->SetRange(minimum, maximum);
    return bar;
}
DialogItem* ItemDialog::NewStaticText(const Rect* bounds, bool enabled, const uint8_t* text, const ItemStyle* style,
                                      int32_t* number) {
    return Place(this, new StaticTextItem(), bounds, enabled, text, style, number);
}
DialogItem* ItemDialog::NewEditText(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number) {
    return Place(this, new EditTextItem(), bounds, enabled, kEmptyText, style, number);
}
DialogItem* ItemDialog::NewPicture(const Rect* bounds, bool enabled, int16_t id, const ItemStyle* style,
                                   int32_t* number) {
    return PlaceWithId(this, new PictureItem(), bounds, enabled, id, style, number);
}
DialogItem* ItemDialog::NewIcon(const Rect* bounds, bool enabled, int16_t id, const ItemStyle* style,
                                int32_t* number) {
    return PlaceWithId(this, new IconItem(), bounds, enabled, id, style, number);
}
DialogItem* ItemDialog::NewRect(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number) {
    return Place(this, new RectItem(), bounds, enabled, kEmptyText, style, number);
}
DialogItem* ItemDialog::NewLine(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number) {
    return Place(this, new LineItem(), bounds, enabled, kEmptyText, style, number);
}
DialogItem* ItemDialog::NewUserItem(const Rect* bounds, bool enabled, const ItemStyle* style, int32_t* number) {
    return Place(this, new UserItem(), bounds, enabled, kEmptyText, style, number);
}

// --- Items by number ---

void ItemDialog::AttachScrollBars(int32_t number, int32_t horizontal, int32_t vertical) {
    DialogItem* item = GetItem(number);
    if (!item) return;
    // Passing -1 leaves that direction as it is; another number with no item behind it passes null
    // to the item.
    if (horizontal != -1) item->AttachHorizontalScrollBar(GetItem(horizontal));
    if (vertical != -1) item->AttachVerticalScrollBar(GetItem(vertical));
}

void ItemDialog::SetItemText(int32_t number, const uint8_t* text) {
    if (DialogItem* item = GetItem(number)) item->SetText(text);
}
void ItemDialog::GetItemText(int32_t, uint8_t*) {}
void ItemDialog::SetItemValue(int32_t number, int32_t value) {
    if (DialogItem* item = GetItem(number)) item->SetValue(value);
}
int32_t ItemDialog::GetItemValue(int32_t number) {
    DialogItem* item = GetItem(number);
    return item ? item->GetValue() : -1;
}
void ItemDialog::SetItemAvailable(int32_t number, bool flag) {
    if (DialogItem* item = GetItem(number)) item->SetAvailable(flag);
}

Rect ItemDialog::GetItemBounds(int32_t number) {
    DialogItem* item = GetItem(number);
    return item ? item->bounds : Rect{0, 0, 0, 0};
}
void ItemDialog::SetItemBounds(int32_t number, const Rect* rect, bool redraw) {
    if (DialogItem* item = GetItem(number)) item->SetBounds(rect, redraw);
}
Handle ItemDialog::GetItemControl(int32_t number) {
    DialogItem* item = GetItem(number);
    return item ? item->GetControl() : 0;
}
Handle ItemDialog::GetItemTextEdit(int32_t number) {
    DialogItem* item = GetItem(number);
    // The type code is checked before the cast, because just an edit item has a textEdit field to
    // read.
    if (!item || item->typeCode != MakeFourCharCode("Edit")) return 0;
    return static_cast<EditTextItem*>(item)->textEdit;
}
int32_t ItemDialog::GetTrackedItemNumber() { return trackedItem ? trackedItem->index + 1 : -1; }

// Moves the text focus, switching the old edit item off before the new one goes on. This is
// separate from the current item: SetCurrentItem does not itself change the target.
void ItemDialog::SetTarget(DialogItem* item) {
    if (item == target) return;
    // Only edit items hold the text focus.
    if (target && target->typeCode == MakeFourCharCode("Edit")) static_cast<EditTextItem*>(target)->SetActive(false);
    target = item;
    if (item && item->typeCode == MakeFourCharCode("Edit")) static_cast<EditTextItem*>(item)->SetActive(true);
}

// --- Hooks for subclasses ---

int16_t ItemDialog::GetDitlId() { return 0; }
void ItemDialog::BeforeItems() {}
// The same id from GetDitlId selects the item list here and the window's DLOG in GetWindowSize. A
// missing list returns kMissingItemList, which makes OpenInWindow skip ItemsCreated.
int32_t ItemDialog::AddItems(const Rect*) { return AddItemsFromDitl(GetDitlId()); }
void ItemDialog::ItemsCreated(const Rect*) {}

// Leaves the rectangle empty, which tells OpenInWindow to build one from the width and height.
// Without a DLOG resource these are 200 by 200.
void ItemDialog::GetWindowSize(Rect* rect, int16_t* width, int16_t* height) {
    *rect = Rect{0, 0, 0, 0};
    Handle resource = TbxGetResource(MakeFourCharCode("DLOG"), GetDitlId());
    ReadDialogWindowSize(resource ? reinterpret_cast<const uint8_t*>(TbxDeref(resource)) : nullptr,
                         resource ? TbxGetHandleSize(resource) : 0, width, height);
}

// Answering false stops both registered handlers, so neither updates nor other events reach the
// dialog through them.
bool ItemDialog::AcceptsEngineEvents() { return true; }
bool ItemDialog::IsDefaultButtonItem(int32_t) { return false; }
