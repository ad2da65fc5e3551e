// The list object over the platform's tree-view control: the control draws
// the items, keeps their state and handles clicks and keys; the list turns
// its notifications into the owner's messages, so an owner sees the same
// messages as with the engine-drawn list. Item identifiers are the
// control's item handles; texts stay with the owner unless given at
// insertion.
#pragma once

#include "engine/forms/lists/ListObjects.h"
#include "platform/win32/Types.h"

class TreeViewListObject : public HierarchicalList {
public:
    TreeViewListObject() = default;
    ~TreeViewListObject() override;

    bool Create(WindowPtr window) override;
    int32_t InsertItem(int32_t parent, int32_t after, ListItemData* data) override;
    void SetBounds(const Rect* rect) override;
    void Draw(bool skipScrollBar) override;
    void RevealItem(int32_t item, bool edit) override;
    int32_t GetItemCount() override;
    int16_t GetIndent() override;
    void SetIndent(int16_t points) override;
    int32_t GetRelatedItem(int32_t item, int16_t relation) override;
    bool GetItemData(int32_t item, ListItemData* data) override;
    void SetItemAttributes(int32_t item, ListItemData* data) override;
    int32_t HitTestItem(Point point, int16_t* part) override;
    bool GetItemRegion(int32_t item, Handle region) override;
    bool HandleClick(Point point, uint16_t modifiers, bool* dragStarted) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    void SetFocus(bool focused, uint16_t modifiers) override;
    void Activate(bool active) override;
    bool BeginDragOutline(Point point) override;
    void EndDragOutline() override;
    Handle GetScrollBar() override;

    // The owner's answer to a message about an item, with the item's
    // parameter in the control brought up to date when the owner changed
    // its data (messages 0, 1 and 2).
    uint8_t AskOwner(int16_t message, int32_t item, intptr_t data);

    win32::HWND control = nullptr;
    uint8_t doubleClicked = 0;
    uint8_t dragStarted = 0;
};
