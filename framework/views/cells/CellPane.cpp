/*
 * Passes a cell's scrolling, buffer and split box messages up to its superview and keeps the bars
 * and split boxes in step with the fixed flags. Scroll and buffer codes go up with the cell as the
 * sender, since the view finds the column and row from it. The flags must be reapplied whenever a
 * bar is shown again, so the two bar setters do this after the base call.
 */
#include "framework/views/cells/CellPane.h"

#include "framework/views/scrolling/ScrollBar.h"

CellPane::CellPane(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox,
                   bool horizontalSplitBox, const Shape* frame)
    : TableView(superview, verticalBar, horizontalBar, verticalSplitBox, horizontalSplitBox, frame) {}

void CellPane::SetFixedWidth(bool flag) {
    // Fixing an already fixed width would record the split box as it stands after being put away,
    // so a repeated call ends here.
    if (fixedWidth == uint8_t(flag)) return;
    fixedWidth = flag;
    if (horizontalBar) horizontalBar->SetDimmed(flag);
    if (flag) {
        // The wish is saved before the box goes, so that unfixing brings back only a box that was
        // there or wanted.
        savedHorizontalWish = horizontalSplitBox != nullptr || horizontalSplitBoxWanted;
        SetHorizontalSplitBox(false, true);
    } else if (savedHorizontalWish) {
        SetHorizontalSplitBox(true, true);
    }
}

void CellPane::SetFixedHeight(bool flag) {
    if (fixedHeight == uint8_t(flag)) return;
    fixedHeight = flag;
    if (verticalBar) verticalBar->SetDimmed(flag);
    if (flag) {
        savedVerticalWish = verticalSplitBox != nullptr || verticalSplitBoxWanted;
        SetVerticalSplitBox(false, true);
    } else if (savedVerticalWish) {
        SetVerticalSplitBox(true, true);
    }
}

void CellPane::SetHorizontalScrollBar(bool show, bool relayout) {
    TableView::SetHorizontalScrollBar(show, relayout);
    if (horizontalBar) horizontalBar->SetDimmed(fixedWidth);
}

void CellPane::SetVerticalScrollBar(bool show, bool relayout) {
    TableView::SetVerticalScrollBar(show, relayout);
    if (verticalBar) verticalBar->SetDimmed(fixedHeight);
}

bool CellPane::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (!superview) return false;
    switch (code) {
    case -989:
    case -988:
    case -987:
    case -972:
    case -971: return superview->HandleMessage(this, code, argument);
    case -983:
        if (sender == superview) {
            Layout(argument != 0);
            return true;
        }
        return superview->HandleMessage(this, code, argument);
    // The split box stays the sender, because the view casts the sender to SplitBox.
    case -978: return superview->HandleMessage(sender, code, argument);
    default: return TableView::HandleMessage(sender, code, argument);
    }
}

Pane* CellPane::Clone(View* newSuperview, GraphicsPort* port) {
    // The copy starts bare and also takes the source's column and row; the caller renumbers it.
    auto* copy = new CellPane(newSuperview, false, false, false, false);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void CellPane::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    TableView::CopyFrom(newSuperview, source, port);
    auto* from = static_cast<CellPane*>(source);
    column = from->column;
    row = from->row;
    fixedWidth = from->fixedWidth;
    fixedHeight = from->fixedHeight;
    savedHorizontalWish = from->savedHorizontalWish;
    savedVerticalWish = from->savedVerticalWish;
}
