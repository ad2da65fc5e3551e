// CellGridControl: the items of a collection shown as equal cells that flow
// from left to right and wrap into rows, as a thumbnail browser shows
// pictures: as many cells a row as the width allows, scrolled vertically
// only. One item is current; the arrow, page, Tab and Return keys move it,
// and the supervisor hears of each change and of double-clicks through the
// two message codes. A subclass draws the items.
#pragma once

#include "framework/views/scrolling/Scroller.h"

class ValueCollection;

class CellGridControl : public Scroller {
public:
    // Cell sizes below 1 count as 1: the layout divides by them.
    CellGridControl(View* superview, int32_t cellWidth, int32_t cellHeight, ValueCollection* items,
                    int32_t selectionMessage, int32_t doubleClickMessage, const Shape* frame = nullptr);

    // Draws one item with the port's origin at its cell's corner; single
    // is set when the one cell is redrawn on its own.
    virtual void DrawItem(GraphicsPort* port, const void* item, bool isCurrent, bool single) = 0;

    void SetItems(ValueCollection* items);
    void SetItemsAndSelectFirst(ValueCollection* items);
    void SelectCell(int32_t index, bool scroll);
    void SelectItem(const void* item, bool scroll);
    int32_t GetCurrentIndex() const { return currentIndex; }
    // The item at the current index, or null.
    const void* GetCurrentItem();
    void SetCellSize(int32_t width, int32_t height);
    int32_t GetCellWidth() const { return cellWidth; }
    int32_t GetCellHeight() const { return cellHeight; }
    void GetLayout(int32_t* rows, int32_t* itemsPerRow);
    void UpdateImageHeight();
    bool HandleClick(EventRecord* event);
    // 1 when the key is not handled here.
    int32_t HandleKey(KeyEvent* event);
    void SetClickOutsideClears(bool flag) { clickOutside = flag; }

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override { return HandleClick(event); }
    int32_t HandleKeyDown(void* keyEvent) override { return HandleKey(static_cast<KeyEvent*>(keyEvent)); }
    int32_t GetVerticalLineStep(bool) override { return cellHeight; }
    int32_t GetVerticalPageStep(bool) override;

    int16_t cellWidth;
    int16_t cellHeight;
    int32_t currentIndex = 0;
    uint8_t clickOutside = 1;
    ValueCollection* items = nullptr;
    int32_t selectionMessage;
    int32_t doubleClickMessage;

protected:
    int32_t ItemsPerRow() const;
    int32_t ItemCount();
    // Tells the supervisor (the superview) a message with the index.
    void Tell(int32_t message, int32_t index);
};
