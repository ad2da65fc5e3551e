#include "engine/forms/items/DialogItems.h"

#include "engine/lang/ProcessWindows.h"
#include "engine/lang/Processes.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

// The dialog's own behaviour here is what its handler and items rely on:
// the item list, the current item, clicks, keys that end it, and idle time.

ItemDialog::ItemDialog() : items(sizeof(DialogItem*), 8, 0) {}

ItemDialog::~ItemDialog() {
    delete windowHandler;
    for (int32_t number = CountItems(); number >= 1; --number) delete GetItem(number);
}

DialogItem* ItemDialog::GetItem(int32_t number) {
    if (number < 1 || number > items.GetCount()) return nullptr;
    return reinterpret_cast<DialogItem**>(items.GetElements())[number - 1];
}

int32_t ItemDialog::OpenInWindow(WindowPtr w) {
    window = w;
    if (w) TbxSetWRefCon(w, reinterpret_cast<intptr_t>(this));
    if (!windowHandler) windowHandler = new WindowHandler(this);
    currentIndex = -1;
    LayoutChanged();
    SelectNextItem();
    return 0;
}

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
    if (!window) return Draw();
    TbxBeginUpdate(window);
    Draw();
    TbxEndUpdate(window);
}

void ItemDialog::KeyDown(const ToolboxEvent* event) {
    DialogItem* current = GetCurrentItem();
    if (current && current->HandleKey(static_cast<int16_t>(event->message & 0xFF), event->modifiers)) return;
    HandleKey(static_cast<int32_t>(event->message), event->modifiers);
}

bool ItemDialog::DoMenuChoice(int16_t menu, int16_t, uint16_t) { return menu == 1; }
void ItemDialog::GoAway() { endCode = 1; }
void ItemDialog::Resized() { LayoutChanged(); }
void ItemDialog::Zoomed() { LayoutChanged(); }

void ItemDialog::MouseDown(const ToolboxEvent* event) {
    Point point = event->where;
    TbxGlobalToLocal(&point);
    DialogItem* item = ItemAt(point);
    if (!item || !item->IsEnabled()) return;
    if (window) TbxClipRect(&window->portRect);
    SetCurrentItem(item);
    trackedItem = item;
    item->TrackClick(&point, event->modifiers, false);
    if (!tracking && trackedItem) trackedItem->Hit(point, event->modifiers);
}

void ItemDialog::MouseUp(const ToolboxEvent* event) {
    if (!trackedItem) return;
    Point point = event->where;
    TbxGlobalToLocal(&point);
    if (window) TbxClipRect(&window->portRect);
    if (tracking) trackedItem->TrackClick(&point, event->modifiers, true);
    EndTracking();
}

void ItemDialog::ActivateWindow(bool active) { Activate(active); }

void ItemDialog::IdleEvent() {
    SwitchIfSliceElapsed();
    Idle();
}

void ItemDialog::PrepareMenus() {}

void ItemDialog::MouseMoved(Point point) {
    if (tracking) {
        if (trackedItem) trackedItem->TrackMove(&point);
        return;
    }
    AdjustCursor(point, 0);
}

void ItemDialog::LayoutChanged() {}

void ItemDialog::Draw() {
    for (int32_t number = 1; number <= CountItems(); ++number)
        if (DialogItem* item = GetItem(number)) item->Draw();
}

void ItemDialog::Activate(bool active) {
    for (int32_t number = 1; number <= CountItems(); ++number)
        if (DialogItem* item = GetItem(number)) item->Activate(active);
    if (active) {
        if (savedIndex >= 0) SetCurrentItem(GetItem(savedIndex + 1));
    } else {
        savedIndex = currentIndex;
        SetCurrentItem(nullptr);
    }
}

void ItemDialog::Idle() {
    if (DialogItem* current = GetCurrentItem()) current->Idle();
}

void ItemDialog::AdjustCursor(Point point, uint16_t modifiers) {
    if (window != FindFrontVisibleWindow()) return;
    DialogItem* item = ItemAt(point);
    if (item && item->ownCursor) item->AdjustCursor(point, modifiers);
    else TbxInitCursor();
}

namespace {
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

void ItemDialog::FocusItem(DialogItem* item, bool focused) {
    if (!item) return;
    if (item->showsFocusRing) {
        if (focused) item->DrawFocusRing();
        else item->EraseFocusRing();
    }
    item->FocusChanged(focused);
}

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
    for (int32_t step = 1, at = currentIndex; step <= n; ++step) {
        at = (at + 1) % n;
        if (SetCurrentItem(GetItem(at + 1))) return true;
    }
    return false;
}

bool ItemDialog::SelectPreviousItem() {
    int32_t n = CountItems();
    for (int32_t step = 1, at = currentIndex; step <= n; ++step) {
        at = at <= 0 ? n - 1 : at - 1;
        if (SetCurrentItem(GetItem(at + 1))) return true;
    }
    return false;
}

DialogItem* ItemDialog::NewItemByCode(FourCharCode code) {
    void* routine = nullptr;
    TypeCodeRegistry* registry = ItemKindRegistry();
    if (!registry || !registry->Lookup(code, &routine) || !routine) return nullptr;
    return reinterpret_cast<DialogItemMaker>(routine)();
}

DialogItem* ItemDialog::ReplaceItem(int32_t number, FourCharCode code) {
    DialogItem* old = GetItem(number);
    if (!old) return nullptr;
    Rect rect = old->bounds;
    bool wasEnabled = old->IsEnabled();
    DialogItem* item = NewItemByCode(code);
    if (!item) return nullptr;
    if (currentIndex == number - 1) currentIndex = -1;
    if (trackedItem == old) trackedItem = nullptr;
    delete old;
    DialogItem* none = nullptr;
    items.SetAt(number - 1, &none);
    static const uint8_t empty[1] = {0};
    if (item->Init(this, &rect, wasEnabled, empty, nullptr, number - 1) < 0) {
        delete item;
        return nullptr;
    }
    return item;
}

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

void ItemDialog::BeginTracking() { tracking = 1; }

void ItemDialog::EndTracking() {
    tracking = 0;
    trackedItem = nullptr;
}

DialogItem* ItemDialog::ItemAt(Point point) {
    for (int32_t number = CountItems(); number >= 1; --number) {
        DialogItem* item = GetItem(number);
        if (item && item->ContainsPoint(point)) return item;
    }
    return nullptr;
}
