/*
 * Lays the items of a collection out in rows of equal cells, draws them, and turns clicks and keys
 * into a current index. Indices count from 1, and 0 stands for no current item. The layout is not
 * stored: cells per row come afresh from the view's width, so a change of width, cell size or
 * collection has to pass through UpdateImageHeight. Clicks and keys both work out an index, hand
 * it to SelectCell, which scrolls and redraws, and then report it through Tell; SelectCell called
 * directly reports nothing.
 */
#include "framework/views/grid/CellGridControl.h"

#include "framework/foundation/Collection.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/KeyCodes.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/KeyEvent.h"

#include <algorithm>

namespace {

// The framework's vertical scroll request to a scrolling view.
constexpr int32_t kMessageScrollVertically = -988;

// The upper bound matters too, as the fields are 16 bits: 40000 becomes 32767 instead of wrapping
// to a negative size.
int16_t AtLeastOne(int32_t size) { return int16_t(std::clamp<int32_t>(size, 1, INT16_MAX)); }

} // namespace

CellGridControl::CellGridControl(View* superview, int32_t width, int32_t height, ValueCollection* collection,
                                 int32_t selection, int32_t doubleClick, const Shape* frame)
    : Scroller(superview, frame), cellWidth(AtLeastOne(width)), cellHeight(AtLeastOne(height)),
      selectionMessage(selection), doubleClickMessage(doubleClick) {
    SetFocusMember(true);
    SetWidthFollowsFrame(true);
    SetItems(collection);
}

// A view narrower than one cell still gets one column, since callers divide by this.
int32_t CellGridControl::ItemsPerRow() const { return std::max(1, width / cellWidth); }
int32_t CellGridControl::ItemCount() { return items ? items->GetCount() : 0; }

// Rows round up: 7 items at 3 a row give (7 + 2) / 3 = 3. An empty collection gives 0 rows, a null
// one 1.
void CellGridControl::GetLayout(int32_t* rows, int32_t* itemsPerRow) {
    if (!items) {
        *rows = *itemsPerRow = 1;
        return;
    }
    *itemsPerRow = ItemsPerRow();
    *rows = (ItemCount() + *itemsPerRow - 1) / *itemsPerRow;
}

void CellGridControl::UpdateImageHeight() {
    int32_t rows, perRow;
    GetLayout(&rows, &perRow);
    SetImageHeight(int32_t(std::min<int64_t>(int64_t(rows) * cellHeight, INT32_MAX)), true, true);
}

void CellGridControl::SetItems(ValueCollection* collection) {
    ScrollTo(0, 0, false, false);
    items = collection;
    if (!items) {
        SetImageSize(0, 0, true, true);
        return;
    }
    UpdateImageHeight();
    currentIndex = 0;
}

void CellGridControl::SetItemsAndSelectFirst(ValueCollection* collection) {
    SetItems(collection);
    if (ItemCount() > 0 && currentIndex == 0 && clickOutside) SelectCell(1, false);
}

void CellGridControl::SetCellSize(int32_t w, int32_t h) {
    if (w == cellWidth && h == cellHeight) return;
    cellWidth = AtLeastOne(w);
    cellHeight = AtLeastOne(h);
    UpdateImageHeight();
}

void CellGridControl::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    if (newWidth == width && newHeight == height) return;
    Scroller::SetSize(newWidth, newHeight, redraw);
    UpdateImageHeight();
}

// The view's height rounded up to whole rows: height 250 with cells of 100 steps 300.
int32_t CellGridControl::GetVerticalPageStep(bool) { return cellHeight * ((height + cellHeight - 1) / cellHeight); }

const void* CellGridControl::GetCurrentItem() {
    if (!items || currentIndex < 1 || currentIndex > ItemCount()) return nullptr;
    return items->GetAt(currentIndex);
}

void CellGridControl::SelectItem(const void* item, bool scroll) {
    if (items) SelectCell(items->IndexOf(item), scroll);
}

void CellGridControl::SelectCell(int32_t index, bool scroll) {
    if (!items || index == currentIndex) return;
    int32_t n = ItemsPerRow();
    // Scrolls by the least that shows the whole cell. With cells 100 high, 3 a row and a view 250
    // high at scrollY 0, cell 8 has top 200, so the request is 200 + 100 - 0 - 250 = 50.
    if (index != 0 && scroll && superview) {
        int32_t top = cellHeight * ((index - 1) / n);
        if (top < scrollY) superview->HandleMessage(this, kMessageScrollVertically, top - scrollY);
        else if (top + cellHeight > scrollY + height)
            superview->HandleMessage(this, kMessageScrollVertically, top + cellHeight - scrollY - height);
    }
    GraphicsPort* port = IsVisible() ? PreparePort() : nullptr;
    // With nothing to draw on, the index alone changes; DrawContent reads it at the next drawing.
    if (!port) {
        currentIndex = index;
        return;
    }
    port->SaveClip(false);
    port->SetClipRectShape(RectShape(scrollX, scrollY, width, height), true);
    auto drawOne = [&](int32_t i, bool current) {
        if (i < 1 || i > ItemCount()) return;
        port->OffsetOrigin(cellWidth * ((i - 1) % n), cellHeight * ((i - 1) / n));
        DrawItem(port, items->GetAt(i), current, true);
        port->RestoreOrigin();
    };
    drawOne(currentIndex, false);
    currentIndex = index;
    drawOne(currentIndex, true);
    port->RestoreClip();
    ReleasePort();
}

void CellGridControl::Tell(int32_t message, int32_t index) {
    if (message && superview) superview->HandleMessage(this, message, index);
}

bool CellGridControl::HandleClick(EventRecord* event) {
    if (!items || !event) return true;
    if (doubleClickMessage && currentIndex > 0 && event->IsMultiClick()) {
        Tell(doubleClickMessage, currentIndex);
        return true;
    }
    int32_t n = ItemsPerRow();
    int32_t index = 0;
    // Division truncates toward zero, so without this test a slightly negative point would land in
    // the first column or row.
    if (event->x >= 0 && event->y >= 0) {
        int64_t column = event->x / cellWidth + 1;
        // The strip right of the last column belongs to no cell; counted on, it would hit the next
        // row's first one.
        if (column <= n) {
            int64_t at = column + int64_t(event->y / cellHeight) * n;
            index = at > ItemCount() ? 0 : int32_t(at);
        }
    }
    if (index == currentIndex || (index == 0 && !clickOutside)) return true;
    SelectCell(index, true);
    Tell(selectionMessage, currentIndex);
    return true;
}

int32_t CellGridControl::HandleKey(KeyEvent* event) {
    if (!items) return 0;
    if (!event) return 1;
    int32_t count = ItemCount(), n = ItemsPerRow();
    int32_t target;
    switch (event->keyCode) {
    case kKeyTab: target = currentIndex + (event->IsShiftDown() ? -1 : 1); break;
    case kKeyRightArrow: target = currentIndex + 1; break;
    case kKeyLeftArrow: target = currentIndex - 1; break;
    case kKeyPageUp: target = 1; break;
    case kKeyPageDown: target = count; break;
    case kKeyUpArrow: target = currentIndex - n; break;
    case kKeyDownArrow: target = currentIndex + n; break;
    case kKeyReturn:
    case kKeyEnter:
        if (!doubleClickMessage) return 1;
        if (currentIndex > 0) Tell(doubleClickMessage, currentIndex);
        return 0;
    default: return 1;
    }
    // A move past either end is dropped but still counts as handled. With 7 items at 3 a row, Down
    // from 5 gives 8 and stays put.
    if (target < 1 || target > count || target == currentIndex) return 0;
    SelectCell(target, true);
    Tell(selectionMessage, currentIndex);
    return 0;
}

void CellGridControl::DrawContent(GraphicsPort* port) {
    port->SetBackColor(0);
    port->EraseRect(scrollX, scrollY, width, height);
    if (!items) return;
    int32_t n = ItemsPerRow(), count = ItemCount();
    for (int32_t first = 1, row = 0; first <= count; first += n, ++row) {
        int64_t top = int64_t(row) * cellHeight;
        // Only rows that meet the visible band are drawn: at scrollY 150, height 200 and cells of
        // 100, row 0 is skipped, rows 1 to 3 are drawn and row 4 ends the loop.
        if (top >= scrollY + height) break;
        if (top + cellHeight <= scrollY) continue;
        for (int32_t i = first; i < first + n && i <= count; ++i) {
            port->OffsetOrigin(cellWidth * (i - first), int32_t(top));
            DrawItem(port, items->GetAt(i), i == currentIndex, false);
            port->RestoreOrigin();
        }
    }
}
