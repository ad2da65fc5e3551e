// The grid's multiple selection and current cell. Both are drawn by
// inverting pixels, so every change inverts exactly the cells whose state
// changed (the difference of the old and new selection, computed with the
// range-list operations) and erases the old current-cell frame before the
// new one goes on.
#include "framework/foundation/DynamicArray.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"

#include <algorithm>
#include <cstring>

namespace {

// The code relies on this value being larger than any line number: an end cut with std::min
// against the last visible line then gives that line.
constexpr int32_t kOpen = CellRange::kOpenEnd;

// The cells of a that b does not hold, appended to out.
void AppendDifference(CellRangeList* a, CellRangeList* b, CellRangeList* out) {
    // The work is done on a copy, so a keeps its ranges. With a holding rows 1 to 5 and b rows 3
    // to 9, rows 1 to 2 are appended.
    CellRangeList rest;
    rest.AppendCopies(a);
    for (int32_t i = 1; i <= b->GetCount(); ++i) CellRangeList::Subtract(*b->RangeAt(i), &rest);
    out->AppendCopies(&rest);
}

// Only an open end makes a whole row. A range that ends at the last column by number is a block of
// cells, even if it covers the same cells at the moment.
bool WholeRow(const CellRange& r) { return r.firstColumn == 1 && r.lastColumn == kOpen; }
bool WholeColumn(const CellRange& r) { return r.firstRow == 1 && r.lastRow == kOpen; }

} // namespace

// --- Changing the selection ---------------------------------------------------

void GridPane::SelectRange(const CellRange& r, int32_t mode, int32_t column, int32_t row, bool redraw) {
    // Mode 0 replaces the selection, 1 adds to it, 2 takes away from it; other values do nothing.
    if (mode == 1) return AddSelectionRange(r, column, row, redraw);
    if (mode == 2) return DeselectRange(r, column, row, redraw);
    if (mode != 0) return;
    if (!redraw || !selectionShown || selection.GetCount() == 0) {
        selection.Clear();
        AddSelectionRange(r, column, row, redraw);
        return;
    }
    // The list gone collects the cells to invert: the old selection without r, then r without the
    // old selection. Going from columns 1 to 4 to columns 3 to 6 inverts 1 to 2 and 5 to 6 and
    // leaves 3 to 4 highlighted without touching them.
    CellRangeList gone, only;
    gone.AppendCopies(&selection);
    CellRangeList::Subtract(r, &gone);
    only.AppendCopy(r);
    for (int32_t i = 1; i <= selection.GetCount(); ++i) CellRangeList::Subtract(*selection.RangeAt(i), &only);
    gone.AppendCopies(&only);
    selection.Clear();
    if (!r.IsEmpty()) selection.AppendCopy(r);
    int32_t oldColumn = currentCellColumn, oldRow = currentCellRow;
    SetCurrentCellQuietly(column, row);
    bool frameMoved = currentCellShown && (oldColumn != currentCellColumn || oldRow != currentCellRow);
    // When the frame has not moved, the same cell is passed as old and new, which makes
    // RedrawChange leave the frame alone.
    if (frameMoved && (oldColumn != 0 || currentCellColumn != 0))
        RedrawChange(&gone, oldColumn, oldRow, currentCellColumn, currentCellRow);
    else if (gone.GetCount() > 0)
        RedrawChange(&gone, currentCellColumn, currentCellRow, currentCellColumn, currentCellRow);
    ClampSelection();
}

void GridPane::AddSelectionRange(const CellRange& r, int32_t column, int32_t row, bool redraw) {
    if (!redraw || !selectionShown) {
        if (!r.IsEmpty()) CellRangeList::Add(r, &selection);
        SetCurrentCellQuietly(column, row);
        ClampSelection();
        return;
    }
    int32_t oldColumn = currentCellColumn, oldRow = currentCellRow;
    SetCurrentCellQuietly(column, row);
    CellRangeList changed;
    if (!r.IsEmpty()) {
        // The list changed starts as the whole new range and loses what is already selected, since
        // a second inversion would switch those cells off. With columns 1 to 3 selected and 2 to 5
        // added, the overlap 2 to 3 is subtracted and only 4 to 5 are inverted.
        changed.AppendCopy(r);
        if (selection.GetCount() == 0) {
            selection.AppendCopy(r);
        } else {
            for (int32_t i = 1; i <= selection.GetCount(); ++i) {
                CellRange* s = selection.RangeAt(i);
                if (s->Contains(r)) {
                    changed.Clear();
                    break;
                }
                if (r.Contains(*s)) {
                    CellRangeList::Subtract(*s, &changed);
                } else if (s->Intersects(r)) {
                    CellRange p = *s;
                    p.IntersectWith(r);
                    CellRangeList::Subtract(p, &changed);
                }
            }
            CellRangeList::Add(r, &selection);
        }
    }
    if (oldColumn != 0 || currentCellColumn != 0 || changed.GetCount() > 0)
        RedrawChange(&changed, oldColumn, oldRow, currentCellColumn, currentCellRow);
    ClampSelection();
}

void GridPane::DeselectRange(const CellRange& r, int32_t column, int32_t row, bool redraw) {
    if (!redraw || !selectionShown) {
        CellRangeList::Subtract(r, &selection);
    } else {
        CellRangeList changed;
        // Only cells that were selected can change, so the overlaps are gathered before Subtract
        // removes them. Taking rows 5 to 9 from rows 2 to 6 inverts rows 5 to 6.
        for (int32_t i = 1; i <= selection.GetCount(); ++i) {
            CellRange p = *selection.RangeAt(i);
            if (!p.Intersects(r)) continue;
            p.IntersectWith(r);
            changed.AppendCopy(p);
        }
        CellRangeList::Subtract(r, &selection);
        int32_t oldColumn = currentCellColumn, oldRow = currentCellRow;
        SetCurrentCellQuietly(column, row);
        if (!IsCurrentCell(oldColumn, oldRow) || changed.GetCount() > 0)
            RedrawChange(&changed, oldColumn, oldRow, currentCellColumn, currentCellRow);
    }
    // Pieces that touch merge again.
    if (selection.GetCount() > 1) {
        // Merging is done by Add, which takes one range at a time, so the pieces first leave the
        // selection. The ranges have to outlive their removal here, as their pointers go on into
        // pieces.
        CellRangeList pieces;
        while (selection.GetCount() > 0) {
            CellRange* range = selection.RangeAt(1);
            selection.RemoveRange(range, true);
            pieces.AddLastValue(reinterpret_cast<intptr_t>(range));
        }
        for (int32_t i = 1; i <= pieces.GetCount(); ++i) CellRangeList::Add(*pieces.RangeAt(i), &selection);
    }
    ClampSelection();
}

void GridPane::SelectRanges(CellRangeList* ranges, int32_t mode, int32_t column, int32_t row, bool redraw) {
    // Saved before the loop, because the quiet additions below set the current cell to 0, 0.
    int32_t oldColumn = currentCellColumn, oldRow = currentCellRow;
    CellRangeList old;
    if (redraw) old.AppendCopies(&selection);
    if (mode == 0) {
        selection.Clear();
        mode = 1;
    }
    // The steps are quiet so that the screen changes once, by the net difference: a cell removed
    // and added again on the way is not inverted. A null list is allowed and with mode 0 just
    // clears the selection.
    for (int32_t i = 1; ranges && i <= ranges->GetCount(); ++i) {
        if (mode == 2) DeselectRange(*ranges->RangeAt(i), 0, 0, false);
        else AddSelectionRange(*ranges->RangeAt(i), 0, 0, false);
    }
    SetCurrentCellQuietly(column, row);
    if (!redraw) return;
    CellRangeList changed;
    AppendDifference(&old, &selection, &changed);
    AppendDifference(&selection, &old, &changed);
    RedrawChange(&changed, oldColumn, oldRow, currentCellColumn, currentCellRow);
}

void GridPane::SelectAll(int32_t column, int32_t row, bool redraw) {
    SelectRange(CellRange(1, 1, kOpen, kOpen), 0, column, row, redraw);
}
void GridPane::DeselectAll(int32_t column, int32_t row, bool redraw) {
    SelectRange(CellRange(1, 1, kOpen, kOpen), 2, column, row, redraw);
}
void GridPane::SelectRows(int32_t firstRow, int32_t count, int32_t mode, int32_t column, int32_t row, bool redraw) {
    SelectRange(CellRange(1, firstRow, kOpen, firstRow + count - 1), mode, column, row, redraw);
}
void GridPane::SelectColumns(int32_t firstColumn, int32_t count, int32_t mode, int32_t column, int32_t row,
                             bool redraw) {
    SelectRange(CellRange(firstColumn, 1, firstColumn + count - 1, kOpen), mode, column, row, redraw);
}
void GridPane::SelectCells(int32_t firstColumn, int32_t columns, int32_t firstRow, int32_t rows, int32_t mode,
                           int32_t column, int32_t row, bool redraw) {
    SelectRange(CellRange(firstColumn, firstRow, firstColumn + columns - 1, firstRow + rows - 1), mode, column, row,
                redraw);
}
void GridPane::SelectCell(int32_t column, int32_t row, int32_t mode, int32_t currentColumn, int32_t currentRow,
                          bool redraw) {
    SelectRange(CellRange(column, row, column, row), mode, currentColumn, currentRow, redraw);
}

// --- The current cell -------------------------------------------------------------

void GridPane::StoreCurrentCell(int32_t column, int32_t row) {
    currentCellColumn = column;
    currentCellRow = row;
}

void GridPane::SetCurrentCellQuietly(int32_t column, int32_t row) {
    // The pair -1, -1 asks for a choice. A current cell that is still selected stays; otherwise
    // the range whose first cell has the smallest sum of column and row wins, the earlier one on a
    // tie. Ranges starting at 4, 1 and at 2, 2 have sums 5 and 4, so 2, 2 is taken; an empty
    // selection gives 0, 0.
    if (column == -1 && row == -1) {
        if (currentCellColumn > 0 && IsCellSelected(currentCellColumn, currentCellRow)) return;
        column = row = 0;
        int64_t best = INT64_MAX;
        for (int32_t i = 1; i <= selection.GetCount(); ++i) {
            CellRange* r = selection.RangeAt(i);
            if (int64_t(r->firstColumn) + r->firstRow < best) {
                best = int64_t(r->firstColumn) + r->firstRow;
                column = r->firstColumn, row = r->firstRow;
            }
        }
    }
    column = std::max(column, 0), row = std::max(row, 0);
    if (IsCurrentCell(column, row)) return;
    StoreCurrentCell(column, row);
}

void GridPane::SetCurrentCell(int32_t column, int32_t row, bool scroll, bool redraw) {
    if (!IsCurrentCell(column, row)) {
        PruneCell(currentCellColumn, currentCellRow);
        // A cell outside the selection becomes the new selection by itself. Inside it, only the
        // frame moves and the ranges stay, as they do for 0, 0, which means no current cell.
        if ((column != 0 || row != 0) && !IsCellSelected(column, row))
            SelectRange(CellRange(column, row, column, row), 0, column, row, redraw);
        else if (redraw)
            MoveCurrentCellAndRedraw(column, row);
        else
            SetCurrentCellQuietly(column, row);
    }
    if (scroll) ScrollToCurrentCell(0, true, redraw);
}

void GridPane::MoveCurrentCellAndRedraw(int32_t column, int32_t row) {
    // With no frame on screen only the stored cell changes; inverting the old place would draw a
    // frame there instead of erasing one.
    if (!selectionShown || !currentCellShown) return SetCurrentCellQuietly(column, row);
    int32_t oldColumn = currentCellColumn, oldRow = currentCellRow;
    SetCurrentCellQuietly(column, row);
    RedrawChange(nullptr, oldColumn, oldRow, currentCellColumn, currentCellRow);
}

namespace {

// One step of the current cell over a span of lines with wrapping to the
// next (previous) line of the other axis and, past the last, to the next
// range: the moves of Tab and Return.
struct Step {
    int32_t column, row;
    bool wrapped; // left the range
};

Step Forward(int32_t c, int32_t r, const CellRange& in, bool across) {
    // The flag across runs along the row first, otherwise the step goes down the column first. In
    // columns 2 to 4, rows 1 to 2, across goes from 4, 1 to 2, 2; from the last cell 4, 2 it
    // returns the first cell 2, 1 with wrapped set.
    if (across) {
        if (c < in.lastColumn) return {c + 1, r, false};
        if (r < in.lastRow) return {in.firstColumn, r + 1, false};
    } else {
        if (r < in.lastRow) return {c, r + 1, false};
        if (c < in.lastColumn) return {c + 1, in.firstRow, false};
    }
    return {in.firstColumn, in.firstRow, true};
}

Step Backward(int32_t c, int32_t r, const CellRange& in, bool across) {
    if (across) {
        if (c > in.firstColumn) return {c - 1, r, false};
        if (r > in.firstRow) return {in.lastColumn, r - 1, false};
    } else {
        if (r > in.firstRow) return {c, r - 1, false};
        if (c > in.firstColumn) return {c - 1, in.lastRow, false};
    }
    return {in.lastColumn, in.lastRow, true};
}

} // namespace

int32_t GridPane::StartMove(bool redraw) {
    // Returns -1 when no move is possible, 1 when it set up a start itself, which counts as the
    // move, and 0 when there is a current cell to step from. The policies group as the kinds of
    // GetSelectionKind do: 1 to 3 rows, 4 to 6 columns, 7 to 9 cells.
    if (selection.GetCount() == 0) {
        if (selectionPolicy >= 1 && selectionPolicy <= 3) SelectRows(1, 1, 0, -1, -1, redraw);
        else if (selectionPolicy >= 4 && selectionPolicy <= 6) SelectColumns(1, 1, 0, -1, -1, redraw);
        else if (selectionPolicy >= 7 && selectionPolicy <= 9) SelectCell(1, 1, 0, 1, 1, redraw);
        else return -1;
        return 1;
    }
    if (currentCellColumn != 0) return 0;
    if (redraw) MoveCurrentCellAndRedraw(-1, -1);
    else SetCurrentCellQuietly(-1, -1);
    return 1;
}

void GridPane::MoveCurrentCell(bool forward, bool acrossFirst, bool scroll, bool redraw) {
    int32_t column = currentCellColumn, row = currentCellRow;
    int32_t start = StartMove(redraw);
    if (start < 0) return;
    auto step = [&](const CellRange& in) {
        return forward ? Forward(column, row, in, acrossFirst) : Backward(column, row, in, acrossFirst);
    };
    auto counted = [this](CellRange r) {
        // Stepping needs real last lines; with an open end the walk would run on past the end of
        // the grid.
        if (r.lastColumn == kOpen) r.lastColumn = columnTotal;
        if (r.lastRow == kOpen) r.lastRow = rowTotal;
        return r;
    };
    if (start > 0) {
        column = currentCellColumn, row = currentCellRow;
    } else if (IsSelectionOnlyCurrentCell()) {
        // A selection of just the current cell does not confine the move. The step covers the
        // whole grid, wrapping at its ends, and SetCurrentCell then makes the cell reached the new
        // selection.
        Step next = step(CellRange(1, 1, columnTotal, rowTotal));
        column = next.column, row = next.row;
    } else {
        // The range holding the current cell, searched from the front going
        // forward and from the back going backward.
        int32_t n = selection.GetCount(), found = forward ? 1 : n;
        for (int32_t k = 0; k < n; ++k) {
            int32_t i = forward ? k + 1 : n - k;
            if (selection.RangeAt(i)->ContainsCell(column, row)) {
                found = i;
                break;
            }
        }
        Step next = step(counted(*selection.RangeAt(found)));
        if (next.wrapped) {
            // The ranges form a ring. With three, forward goes 1, 2, 3, 1 and backward 3, 2, 1, 3;
            // a single range leads back to itself. The new range is entered at its first cell
            // going forward and at its last going backward.
            CellRange other = counted(*selection.RangeAt(forward ? found % n + 1 : (found == 1 ? n : found - 1)));
            next = forward ? Step{other.firstColumn, other.firstRow, true} : Step{other.lastColumn, other.lastRow, true};
        }
        column = next.column, row = next.row;
    }
    SetCurrentCell(column, row, scroll && redraw, redraw);
    if (scroll) ScrollToCurrentCell(0, true, redraw);
}

void GridPane::MoveCurrentCellNext(bool acrossFirst, bool scroll, bool redraw) {
    MoveCurrentCell(true, acrossFirst, scroll, redraw);
}
void GridPane::MoveCurrentCellPrevious(bool acrossFirst, bool scroll, bool redraw) {
    MoveCurrentCell(false, acrossFirst, scroll, redraw);
}

void GridPane::ScrollToCurrentCell(int32_t mode, bool force, bool redraw) {
    if (currentCellColumn <= 0 || currentCellRow <= 0) return;
    CellPane* frame = GetCurrentFrame();
    GridCellsView* area = CellArea(frame);
    if (!area) return;
    int32_t sx = area->scrollX, sy = area->scrollY, w = area->width, h = area->height;
    int32_t x0 = ColumnPosition(currentCellColumn), x1 = ColumnEnd(currentCellColumn);
    int32_t y0 = RowPosition(currentCellRow), y1 = RowEnd(currentCellRow);
    // Without force a cell that is wholly in view stops the scroll, even for the modes that would
    // align or centre it.
    if (!force && x0 >= sx && x1 <= sx + w && y0 >= sy && y1 <= sy + h) return;
    int32_t nx, ny;
    if (mode == 1) {
        nx = x0, ny = y0;
    } else if (mode == 2) {
        // Half of the free space goes on each side: a cell 50 wide at 300 in a view 200 wide gives
        // 300 - 75 = 225.
        nx = x0 - ((w - (x1 - x0)) >> 1);
        ny = y0 - ((h - (y1 - y0)) >> 1);
    } else {
        // A cell starting before the view is aligned at its start, one reaching past it at its
        // end. With the view from 100 to 300 and the cell from 280 to 340, the scroll goes to 340
        // - 200 = 140.
        nx = x0 >= sx ? (x1 > sx + w ? x1 - w : sx) : x0;
        ny = y0 >= sy ? (y1 > sy + h ? y1 - h : sy) : y0;
    }
    if (nx != sx || ny != sy) ScrollCells(nx - sx, ny - sy, frame->column, frame->row, redraw);
}

bool GridPane::IsSelectionOnlyCurrentCell() {
    return selection.GetCount() == 1 &&
           selection.RangeAt(1)->Equals(CellRange(currentCellColumn, currentCellRow, currentCellColumn, currentCellRow));
}

// --- Showing -------------------------------------------------------------------------

void GridPane::SetSelectionShown(bool flag) {
    if (selectionShown == flag) return;
    // RedrawChange does nothing while selectionShown is false, so the flag is set before drawing
    // and cleared only after erasing. The 0, 0 stands for no frame on that side.
    if (flag) {
        selectionShown = true;
        RedrawChange(&selection, 0, 0, currentCellColumn, currentCellRow);
    } else {
        RedrawChange(&selection, currentCellColumn, currentCellRow, 0, 0);
        selectionShown = false;
    }
}

void GridPane::SetCurrentCellShown(bool flag) {
    if (currentCellShown == flag) return;
    int32_t column = currentCellColumn, row = currentCellRow;
    if (column <= 0 || row <= 0) {
        currentCellShown = flag;
        return;
    }
    if (flag) {
        // The cell is taken away for a moment, as SetCurrentCell acts only on a change: it then
        // finds no old frame to erase and draws the new one.
        currentCellColumn = currentCellRow = 0;
        currentCellShown = true;
        SetCurrentCell(column, row, false, true);
    } else {
        // Moving to 0, 0 erases the frame while the flag still allows drawing; the stored cell is
        // then put back directly, without drawing.
        SetCurrentCell(0, 0, false, true);
        currentCellColumn = column, currentCellRow = row;
        currentCellShown = false;
    }
}

void GridPane::ClampSelection() {
    for (LinkedList::Cell* cell = selection.FirstCell(); cell;) {
        LinkedList::Cell* next = cell->next;
        auto* r = reinterpret_cast<CellRange*>(cell->item);
        if (r->firstColumn > columnTotal || r->firstRow > rowTotal) {
            selection.RemoveRange(r, false);
        } else {
            if (r->lastColumn > columnTotal && r->lastColumn != kOpen) r->lastColumn = columnTotal;
            if (r->lastRow > rowTotal && r->lastRow != kOpen) r->lastRow = rowTotal;
        }
        cell = next;
    }
}

// --- Queries ---------------------------------------------------------------------------

int32_t GridPane::GetSelectionKind() {
    // Kinds are 0 for nothing, 10 for the whole grid, 1 to 3 for one row, one range of rows and
    // several such ranges, 4 to 6 the same for columns, 7 for one cell, 8 for one block and 9 for
    // any other mixture.
    int32_t n = selection.GetCount();
    if (n == 0) return 0;
    if (n == 1) {
        const CellRange& r = *selection.RangeAt(1);
        if (r.IsWholeGrid()) return 10;
        if (WholeColumn(r)) return r.firstColumn == r.lastColumn ? 4 : 5;
        if (WholeRow(r)) return r.firstRow == r.lastRow ? 1 : 2;
        if (r.firstColumn == r.lastColumn && r.firstRow == r.lastRow) return 7;
        return 8;
    }
    if (AreAllWholeColumns()) return 6;
    if (AreAllWholeRows()) return 3;
    return 9;
}

bool GridPane::IsRangeSelected(const CellRange& range) {
    // One selected range has to hold the whole argument; cells covered by several ranges only
    // together do not count.
    for (int32_t i = 1; i <= selection.GetCount(); ++i)
        if (selection.RangeAt(i)->Contains(range)) return true;
    return false;
}
bool GridPane::IsCellSelected(int32_t column, int32_t row) {
    return IsRangeSelected(CellRange(column, row, column, row));
}
bool GridPane::IsColumnSelected(int32_t column) { return IsRangeSelected(CellRange(column, 1, column, kOpen)); }
bool GridPane::IsRowSelected(int32_t row) { return IsRangeSelected(CellRange(1, row, kOpen, row)); }

bool GridPane::IsValidRange(const CellRange& r) {
    auto valid = [](int32_t first, int32_t last, int32_t count) {
        return first >= 1 && (first <= count || first == kOpen) && last >= first && last >= 1 &&
               (last <= count || last == kOpen);
    };
    return valid(r.firstColumn, r.lastColumn, columnTotal) && valid(r.firstRow, r.lastRow, rowTotal);
}

bool GridPane::GetCurrentRange(CellRange* range) {
    if (currentCellColumn <= 0 || currentCellRow <= 0) return false;
    // With nothing selected the current cell stands in as a range of one cell. If there are ranges
    // but none holds it, the result is false and the argument is left unchanged.
    if (selection.GetCount() == 0) {
        range->Set(currentCellColumn, currentCellRow, currentCellColumn, currentCellRow);
        return true;
    }
    for (int32_t i = 1; i <= selection.GetCount(); ++i)
        if (selection.RangeAt(i)->ContainsCell(currentCellColumn, currentCellRow)) {
            range->Assign(*selection.RangeAt(i));
            return true;
        }
    return false;
}

bool GridPane::GetSelectedRange(CellRange* range, int32_t index) {
    if (index < 1 || index > selection.GetCount()) return false;
    range->Assign(*selection.RangeAt(index));
    return true;
}

namespace {

// The smallest first bound or the largest last bound (an open end counted
// as the line count) over a list; 0 when it is empty.
template <typename Bound>
int32_t Extreme(CellRangeList* list, bool largest, Bound bound) {
    int32_t best = 0;
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        int32_t value = bound(*list->RangeAt(i));
        if (best == 0 || (largest ? value > best : value < best)) best = value;
    }
    return best;
}

template <typename Test>
bool Every(CellRangeList* list, Test test) {
    if (list->GetCount() == 0) return false;
    for (int32_t i = 1; i <= list->GetCount(); ++i)
        if (!test(*list->RangeAt(i))) return false;
    return true;
}

} // namespace

int32_t GridPane::SelectionFirstColumn() {
    return Extreme(&selection, false, [](const CellRange& r) { return r.firstColumn; });
}
int32_t GridPane::SelectionFirstRow() {
    return Extreme(&selection, false, [](const CellRange& r) { return r.firstRow; });
}
int32_t GridPane::SelectionLastColumn() {
    return Extreme(&selection, true,
                   [this](const CellRange& r) { return r.lastColumn == kOpen ? columnTotal : r.lastColumn; });
}
int32_t GridPane::SelectionLastRow() {
    return Extreme(&selection, true, [this](const CellRange& r) { return r.lastRow == kOpen ? rowTotal : r.lastRow; });
}

bool GridPane::AreAllWholeColumns() { return Every(&selection, WholeColumn); }
bool GridPane::AreAllWholeRows() { return Every(&selection, WholeRow); }

void GridPane::GetSelectionArrays(DynamicArray* firstColumns, DynamicArray* firstRows, DynamicArray* lastColumns,
                                  DynamicArray* lastRows) {
    int32_t n = selection.GetCount();
    DynamicArray* arrays[4] = {firstColumns, firstRows, lastColumns, lastRows};
    for (DynamicArray* array : arrays) {
        if (!array) continue;
        array->SetCount(n, true);
        if (n == 0 || array->GetElementSize() != 4) continue;
        uint8_t* base = array->LockElements();
        for (int32_t k = 1; k <= n; ++k) {
            const CellRange& r = *selection.RangeAt(k);
            int32_t value = array == firstColumns ? r.firstColumn
                            : array == firstRows  ? r.firstRow
                            : array == lastColumns ? r.lastColumn
                                                   : r.lastRow;
            // The order is reversed: with three ranges the first goes to byte offset 8 and the
            // third to 0. The arrays are filled alike, so entries at the same position belong to
            // the same range.
            std::memcpy(base + 4 * (n - k), &value, 4);
        }
        array->UnlockElements();
    }
}

void GridPane::CopySelectionInto(CellRangeList* list) {
    list->Clear();
    list->AppendCopies(&selection);
}

// --- Regions and drawing ---------------------------------------------------------------

void GridPane::VisibleRange(GridCellsView* area, CellRange* range) {
    int32_t first = ColumnAtPixel(area->scrollX), top = RowAtPixel(area->scrollY);
    int32_t last = ColumnAtPixel(area->scrollX + area->width), bottom = RowAtPixel(area->scrollY + area->height);
    // A 0 from the pixel lookup means no line there, as past the last column of a narrow grid; the
    // first line or the total then stands in, so the range keeps usable bounds.
    range->Set(first ? first : 1, top ? top : 1, last ? last : columnTotal, bottom ? bottom : rowTotal);
}

bool GridPane::CurrentCellRect(int32_t column, int32_t row, RectShape* rect) {
    if (column <= 0 || row <= 0) return false;
    CellRect(column, row, rect);
    return true;
}

void GridPane::SelectionRegionInFrame(GridCellsView* area, CellRangeList* list, RegionShape* region) {
    region->Clear();
    if (!area || !list) return;
    CellRange shown;
    VisibleRange(area, &shown);
    RectShape view(area->scrollX, area->scrollY, area->width, area->height);
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        const CellRange& r = *list->RangeAt(i);
        if (!r.Intersects(shown)) continue;
        // Cutting to the visible lines gives an open end a real last line, whose end position can
        // be asked for.
        int32_t lastColumn = std::min(r.lastColumn, shown.lastColumn);
        int32_t lastRow = std::min(r.lastRow, shown.lastRow);
        int32_t firstColumn = std::max(r.firstColumn, shown.firstColumn);
        int32_t firstRow = std::max(r.firstRow, shown.firstRow);
        int32_t x0 = ColumnPosition(firstColumn), y0 = RowPosition(firstRow);
        RegionShape piece(x0, y0, ColumnEnd(lastColumn) - x0, RowEnd(lastRow) - y0);
        // Lines at the edges may be partly visible, so the view cuts the pixels too. Uniting the
        // pieces makes a cell held by two ranges be inverted once, not twice.
        piece.IntersectRect(view);
        region->Union(piece);
    }
}

RegionShape* GridPane::SelectionRegion(CellPane* frame) {
    // Null means that nothing selected is visible in this frame; a region returned belongs to the
    // caller.
    GridCellsView* area = CellArea(frame);
    if (!area || selection.GetCount() == 0) return nullptr;
    auto* region = new RegionShape;
    SelectionRegionInFrame(area, &selection, region);
    if (region->IsEmptyBox()) {
        delete region;
        return nullptr;
    }
    // Scrolling is taken out and the offsets of area and frame are added: x 500 with scroll 400,
    // area at 30 and frame at 10 becomes 140.
    region->MoveTo(region->x - area->scrollX + area->locationH + frame->locationH,
                   region->y - area->scrollY + area->locationV + frame->locationV);
    return region;
}

void GridPane::DrawSelection(GridCellsView*, CellRangeList*, GraphicsPort* port, RegionShape* region) {
    port->InvertRegion(region);
}

void GridPane::DrawCurrentCellFrame(GraphicsPort* port, int32_t, int32_t, const RectShape& rect) {
    RegionShape frame(rect);
    // Leaves a border 2 pixels wide: of a cell 80 by 20 the inner 76 by 16 is removed. std::max
    // keeps the inner size from going negative in cells smaller than 4.
    frame.SubtractRect(RectShape(rect.x + 2, rect.y + 2, std::max(0, rect.width - 4), std::max(0, rect.height - 4)));
    port->InvertRegion(&frame);
}

void GridPane::EnterCellArea(GraphicsPort* port, GridCellsView* area) {
    CellPane* frame = area->GetFrame();
    RegionShape visibleRegion;
    area->GetVisibleRegion(&visibleRegion);
    // After this, drawing uses unscrolled cell coordinates and is clipped to the visible part of
    // the area. Each caller undoes it with RestoreOrigin and then RestoreClip before the next
    // frame.
    port->SaveClip(false);
    port->SetClipRegion(visibleRegion.GetRegion(), false);
    port->OffsetOrigin(frame->locationH + area->locationH - area->scrollX,
                       frame->locationV + area->locationV - area->scrollY);
}

void GridPane::RedrawChange(CellRangeList* changed, int32_t oldColumn, int32_t oldRow, int32_t newColumn,
                            int32_t newRow) {
    if (!selectionShown) return;
    bool frames = currentCellShown && !(oldColumn == newColumn && oldRow == newRow);
    GraphicsPort* port = PreparePort();
    if (!port) return;
    CellPane* currentFrame = GetCurrentFrame();
    for (CellPane* frame : cells) {
        GridCellsView* area = CellArea(frame);
        if (!area) continue;
        EnterCellArea(port, area);
        CellRange shown;
        VisibleRange(area, &shown);
        // Selected cells are highlighted in all frames, the border of the current cell only in the
        // current frame.
        bool here = frames && frame == currentFrame;
        RectShape rect;
        if (here && CurrentCellRect(oldColumn, oldRow, &rect) && shown.ContainsCell(oldColumn, oldRow))
            DrawCurrentCellFrame(port, oldColumn, oldRow, rect);
        if (changed && changed->GetCount() > 0) {
            RegionShape region;
            SelectionRegionInFrame(area, changed, &region);
            if (!region.IsEmptyBox()) DrawSelection(area, changed, port, &region);
        }
        if (here && CurrentCellRect(newColumn, newRow, &rect) && shown.ContainsCell(newColumn, newRow))
            DrawCurrentCellFrame(port, newColumn, newRow, rect);
        port->RestoreOrigin();
        port->RestoreClip();
    }
    ReleasePort();
}

void GridPane::DrawRangeFrame(const CellRange& r, int32_t thickness) {
    GraphicsPort* port = PreparePort();
    if (!port) return;
    for (CellPane* frame : cells) {
        GridCellsView* area = CellArea(frame);
        if (!area) continue;
        CellRange shown;
        VisibleRange(area, &shown);
        // An open end is drawn one line past the visible ones, which puts the closing edge out of
        // sight; at the real last line it is shown. With 50 columns, visible up to 12 gives 13,
        // visible up to 50 gives 50.
        int32_t lastColumn = r.lastColumn == kOpen ? std::min(shown.lastColumn + 1, columnTotal) : r.lastColumn;
        int32_t lastRow = r.lastRow == kOpen ? std::min(shown.lastRow + 1, rowTotal) : r.lastRow;
        int32_t x0 = ColumnPosition(r.firstColumn), y0 = RowPosition(r.firstRow);
        // The border straddles the edge, with the odd pixel outside: thickness 3 gives grow 2, so
        // 2 pixels lie outside the range and 1 inside.
        int32_t grow = thickness - thickness / 2;
        RectShape outer(x0 - grow, y0 - grow, ColumnEnd(lastColumn) - x0 + 2 * grow, RowEnd(lastRow) - y0 + 2 * grow);
        RegionShape ring(outer);
        ring.SubtractRect(RectShape(outer.x + thickness, outer.y + thickness,
                                    std::max(0, outer.width - 2 * thickness), std::max(0, outer.height - 2 * thickness)));
        EnterCellArea(port, area);
        port->InvertRegion(&ring);
        port->RestoreOrigin();
        port->RestoreClip();
    }
    ReleasePort();
}
