// CellPane: one cell of a cell view, a table view that knows its column
// and row. Its scrolling and its buffer requests go to the cell view, which
// scrolls the whole column (row) together. A fixed width (height) keeps the
// cell's size when the view is resized; the bar of that axis is then dimmed
// and its split box put away.
#pragma once

#include "framework/views/tables/TableView.h"

class CellPane : public TableView {
public:
    CellPane(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox, bool horizontalSplitBox,
             const Shape* frame = nullptr);

    void SetFixedWidth(bool flag);
    void SetFixedHeight(bool flag);

    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;
    void SetHorizontalScrollBar(bool show, bool relayout) override;
    void SetVerticalScrollBar(bool show, bool relayout) override;

    int16_t column = 1, row = 1;
    uint8_t fixedWidth = 0, fixedHeight = 0;
    uint8_t savedHorizontalWish = 0, savedVerticalWish = 0;
};
