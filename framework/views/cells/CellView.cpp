/*
 * Arranges cells in columns and rows by the lines of the overlay, and turns the messages of cells
 * and lines into scrolling, resizing, splitting and removal. Cells carry their own column and row
 * numbers, and their order in the vector means nothing. A change to the matrix must update the
 * lines, the cell numbers and the counts before LayoutCells runs, because the spans are computed
 * from all three. Scrolling draws through one port, either the one held between messages -972 and
 * -971 or one prepared for the occasion.
 */
#include "framework/views/cells/CellView.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/cells/GridLinesPane.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/scrolling/ScrollBar.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/scrolling/SplitBox.h"

#include <algorithm>
#include <cstdlib>

namespace {

// This must equal the constant of the same name in GridLinesPane.cpp, or cells and drawn bands
// would not meet.
constexpr int32_t kLineSize = 5;

// Null is accepted, so callers can pass on the result of a detach unchecked.
void Destroy(Pane* pane) {
    if (!pane) return;
    pane->Close();
    delete pane;
}

} // namespace

CellView::CellView(View* superview, const Shape* frame) : View(superview, frame) {
    gridLines = new GridLinesPane(this);
}

CellView::~CellView() {
    if (held.port) HandleMessage(this, -971, 0);
    // The View part deletes the subviews.
    cells.clear();
    gridLines = nullptr;
}

// A held buffer goes back while the view is still open. The cell and line pointers are then
// forgotten before the base class closes, so later calls such as FitCellsToSize find nothing to
// work on.
void CellView::Close() {
    HandleMessage(this, -971, 0);
    cells.clear();
    gridLines = nullptr;
    View::Close();
}

// Cells added later would otherwise come after the overlay in the subview order, and the lines
// have to lie over the cells.
void CellView::BringLinesToFront() {
    if (!gridLines) return;
    RemoveSubview(gridLines);
    AddSubview(gridLines);
}

// Works only on an empty view; later cells come from InsertCellLine, which clones existing ones.
void CellView::AddFirstCell(CellPane* cell, bool fit) {
    if (!cells.empty() || !cell) return;
    cells.push_back(cell);
    cell->SetSuperview(this);
    cell->column = cell->row = 1;
    columnCount = rowCount = currentColumn = currentRow = 1;
    BringLinesToFront();
    if (fit) FitCellsToSize(0, 0);
}

bool CellView::IsCell(Pane* pane) const { return std::find(cells.begin(), cells.end(), pane) != cells.end(); }

// Null means that no cell has these numbers, which callers use as their range check.
CellPane* CellView::FindCell(int32_t column, int32_t row) {
    for (CellPane* cell : cells)
        if (cell->column == column && cell->row == row) return cell;
    return nullptr;
}

// The current cell is kept as numbers rather than a pointer, so destroying a cell leaves nothing
// dangling.
void CellView::SetCurrentCell(CellPane* cell) {
    if (!cell) return;
    currentColumn = cell->column;
    currentRow = cell->row;
}

bool CellView::IsCurrentCell(CellPane* cell) const {
    return cell && cell->column == currentColumn && cell->row == currentRow;
}

// The cell in row 1 stands for the whole column, since LayoutCells gives all cells of a column the
// same width.
int32_t CellView::GetColumnWidth(int32_t column) {
    CellPane* cell = FindCell(column, 1);
    return cell ? cell->width : 0;
}

int32_t CellView::GetRowHeight(int32_t row) {
    CellPane* cell = FindCell(1, row);
    return cell ? cell->height : 0;
}

// --- Geometry ---

void CellView::Span(bool rows, int32_t n, int32_t* start, int32_t* end) {
    // With a width of 300 and one column line at 100, column 1 spans 0 to 100 and column 2 spans
    // 105 to 300. The last span ends at the view's edge, whatever the lines add up to.
    int32_t count = rows ? rowCount : columnCount;
    *start = n == 1 ? 0 : gridLines->GetLinePosition(rows, n - 1) + kLineSize;
    *end = n == count ? (rows ? height : width) : gridLines->GetLinePosition(rows, n);
}

void CellView::LayoutCells() {
    for (CellPane* cell : cells) {
        int32_t left, right, top, bottom;
        Span(false, cell->column, &left, &right);
        Span(true, cell->row, &top, &bottom);
        cell->MoveTo(left, top, false);
        // In a view too small for its lines the end can fall before the start, so a negative size
        // becomes 0.
        cell->SetSize(std::max(0, right - left), std::max(0, bottom - top), false);
    }
    Refresh(false);
}

void CellView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // The old size is needed for sharing out the change, and the base call overwrites it.
    int32_t oldWidth = width, oldHeight = height;
    View::SetSize(newWidth, newHeight, redraw);
    if (width != oldWidth || height != oldHeight) FitCellsToSize(oldWidth, oldHeight);
}

// Scales the sizes that are not fixed and then rewrites the lines from them. Columns of 100 and
// 195 in a width of 300 that grows to 360 share 355 instead of 295: they become 120 and 234, the
// missing pixel makes the first 121, and the line lands at 121.
void CellView::FitLines(bool rows, int32_t oldExtent, int32_t newExtent) {
    int32_t count = rows ? rowCount : columnCount;
    std::vector<int64_t> sizes(size_t(count), 0);
    std::vector<bool> fixed(size_t(count), false);
    int64_t lines = int64_t(kLineSize) * (count - 1);
    int64_t fixedTotal = lines;
    for (int32_t i = 1; i <= count; ++i) {
        CellPane* cell = rows ? FindCell(1, i) : FindCell(i, 1);
        // A gap in the first row or column ends the work before any line has moved.
        if (!cell) return;
        sizes[size_t(i - 1)] = rows ? cell->height : cell->width;
        fixed[size_t(i - 1)] = rows ? cell->fixedHeight : cell->fixedWidth;
        if (fixed[size_t(i - 1)]) fixedTotal += sizes[size_t(i - 1)];
    }
    // If the fixed parts filled the old extent, the divisor below would be zero, so only the lines
    // are subtracted then.
    if (fixedTotal == oldExtent) fixedTotal = lines;
    int64_t from = oldExtent - fixedTotal, to = newExtent - fixedTotal;
    // One real-valued share, truncated at the end; nothing to share from
    // an old extent that the fixed parts filled.
    if (from != 0)
        for (int32_t i = 0; i < count; ++i)
            if (!fixed[size_t(i)]) sizes[size_t(i)] = sizes[size_t(i)] * to / from;
    // Truncation loses pixels, and the first size that is not fixed takes up the difference. If
    // all are fixed, the last cell absorbs it through its span.
    int64_t total = lines;
    for (int64_t size : sizes) total += size;
    for (int32_t i = 0; i < count; ++i)
        if (!fixed[size_t(i)]) {
            sizes[size_t(i)] += newExtent - total;
            break;
        }
    int64_t position = 0;
    // A line follows each size but the last, so there is one line fewer than there are sizes.
    for (int32_t i = 1; i < count; ++i) {
        position += sizes[size_t(i - 1)];
        gridLines->SetLinePosition(rows, i, int32_t(position));
        position += kLineSize;
    }
}

void CellView::FitCellsToSize(int32_t oldWidth, int32_t oldHeight) {
    if (!gridLines) return;
    // Two zeros mean that the old size is unknown; the far edges of the last cell then stand in
    // for it.
    if (oldWidth == 0 && oldHeight == 0) {
        if (CellPane* last = FindCell(columnCount, rowCount)) {
            oldWidth = last->locationH + last->width;
            oldHeight = last->locationV + last->height;
        }
    }
    // The overlay must cover the whole view even when there is only one cell and no line.
    gridLines->MoveTo(0, 0, false);
    gridLines->SetSize(width, height, false);
    if (cells.empty()) return;
    if (cells.size() == 1) {
        cells[0]->MoveTo(0, 0, false);
        cells[0]->SetSize(width, height, false);
        return;
    }
    // An axis without lines or without a change keeps its positions, which avoids rounding them
    // again.
    if (columnCount > 1 && width != oldWidth) FitLines(false, oldWidth, width);
    if (rowCount > 1 && height != oldHeight) FitLines(true, oldHeight, height);
    LayoutCells();
}

// --- Lines ---

void CellView::MoveCellLine(int32_t packed) {
    // Both halves are signed 16-bit numbers. A row line at 100 dragged up by 20 arrives as -100
    // and -20, which gives rows true, position 100 and place 80.
    int32_t position = int16_t(uint32_t(packed) >> 16), distance = int16_t(packed & 0xFFFF);
    bool rows = position < 0;
    position = std::abs(position);
    int32_t n = gridLines->IndexOfLine(rows, position);
    // The position serves as the key and must match a line exactly; otherwise nothing happens.
    if (!n) return;
    int32_t count = gridLines->CountLines(rows);
    int32_t previous = n > 1 ? gridLines->GetLinePosition(rows, n - 1) : 0;
    int32_t next = (n < count ? gridLines->GetLinePosition(rows, n + 1) : (rows ? height : width)) - kLineSize;
    int32_t least = GetMinimumCellSize();
    int32_t place = position + distance;
    // With lines at 100 and 200 and a minimum of 16, dragging the first below 16 removes row 1.
    // Dragging it beyond 179 removes row 2, which would have less than 16 left between 184 and
    // 200.
    if (place < previous + least)
        DeleteCellLine(rows, n);
    else if (place > next - least)
        DeleteCellLine(rows, n + 1);
    else {
        gridLines->SetLinePosition(rows, n, place);
        LayoutCells();
    }
}

void CellView::DeleteLineAt(int32_t position) {
    bool rows = position < 0;
    int32_t n = gridLines->IndexOfLine(rows, std::abs(position));
    // Line n lies between rows n and n + 1, and the later one is removed.
    if (n) DeleteCellLine(rows, n + 1);
}

void CellView::DeleteCellLine(bool rows, int32_t n) {
    int16_t& count = rows ? rowCount : columnCount;
    int16_t& current = rows ? currentRow : currentColumn;
    if (count < 2 || n < 1 || n > count) return;
    // The current number moves back with the cells behind it, but not below 1: with row 2 deleted,
    // current row 3 becomes 2.
    if (current >= n) current = int16_t(std::max(1, current - 1));
    int32_t removed = n;
    if (n == count) {
        // The last row keeps its cells (they carry the bars) and takes on
        // what the row before it showed; that row goes instead.
        bool lastFixed = gridLines->IsLineFixed(rows, n), beforeFixed = gridLines->IsLineFixed(rows, n - 1);
        // The flags trade places so that the surviving last row ends up with the flag of the row
        // it replaces; the other flag is erased with its line.
        if (lastFixed != beforeFixed) {
            gridLines->SetLineFixed(rows, n, beforeFixed);
            gridLines->SetLineFixed(rows, n - 1, lastFixed);
        }
        CellPane* before = rows ? FindCell(1, n - 1) : FindCell(n - 1, 1);
        CellPane* last = rows ? FindCell(1, n) : FindCell(n, 1);
        Scroller* shown = before ? before->GetScrolledPane(false) : nullptr;
        Scroller* showing = last ? last->GetScrolledPane(false) : nullptr;
        // The scroll must happen while both rows still exist, since the offset is the difference
        // between them. Nothing is redrawn, as the layout at the end refreshes the view.
        if (shown && showing) {
            if (rows)
                ScrollCells(0, shown->scrollY - showing->scrollY, 1, n, false);
            else
                ScrollCells(shown->scrollX - showing->scrollX, 0, n, 1, false);
        }
        removed = n - 1;
    }
    gridLines->RemoveLine(rows, removed);
    int32_t others = rows ? columnCount : rowCount;
    for (int32_t i = 1; i <= others; ++i) {
        CellPane* cell = rows ? FindCell(i, removed) : FindCell(removed, i);
        if (!cell) continue;
        // Attached panes are detached before their cell is destroyed, so they outlive it. One
        // without an heir is destroyed here.
        if (removed == 1) {
            // The headers of the first row (column) pass to the next one.
            CellPane* heir = rows ? FindCell(i, 2) : FindCell(2, i);
            static const int32_t kRowPlaces[] = {TableView::kTopStrip, TableView::kTopLeftCorner,
                                                 TableView::kTopRightCorner, TableView::kVerticalBarBox};
            static const int32_t kColumnPlaces[] = {TableView::kLeftStrip, TableView::kTopLeftCorner,
                                                    TableView::kBottomLeftCorner, TableView::kHorizontalBarBox};
            for (int32_t place : rows ? kRowPlaces : kColumnPlaces) {
                Pane* pane = cell->DetachAttached(place);
                if (pane && heir) {
                    switch (place) {
                    case TableView::kTopStrip: heir->SetTopStrip(pane, false); break;
                    case TableView::kLeftStrip: heir->SetLeftStrip(pane, false); break;
                    case TableView::kTopLeftCorner: heir->SetTopLeftCorner(pane, false); break;
                    case TableView::kTopRightCorner: heir->SetTopRightCorner(pane, false); break;
                    case TableView::kBottomLeftCorner: heir->SetBottomLeftCorner(pane, false); break;
                    case TableView::kVerticalBarBox: heir->SetVerticalBarBox(pane, false); break;
                    default: heir->SetHorizontalBarBox(pane, false); break;
                    }
                } else {
                    Destroy(pane);
                }
            }
        }
        // The cell leaves the vector first, so that nothing called while it closes can find it
        // there.
        cells.erase(std::find(cells.begin(), cells.end(), cell));
        Destroy(cell);
    }
    // Numbers change only after the loop above, which looks up the removed row and its heir by
    // their old numbers.
    for (CellPane* cell : cells) {
        int16_t& number = rows ? cell->row : cell->column;
        if (number > removed) --number;
    }
    // This reference changes the member itself, and it must do so before the layout, because the
    // last span is recognised by the count.
    --count;
    LayoutCells();
}

// Splits a whole row or column by cloning each of its cells into a new one behind it. The position
// is an offset within the cell, not within the view, and false means that nothing was changed.
bool CellView::InsertCellLine(bool rows, int32_t index, int32_t position, bool fixed) {
    CellPane* cell = rows ? FindCell(1, index) : FindCell(index, 1);
    if (!cell) return false;
    int32_t extent = rows ? cell->height : cell->width;
    int32_t minimum = rows ? cell->splitMinimumV : cell->splitMinimumH;
    if (position < 0 || extent < position) return false;
    // A negative minimum turns this test off. With an extent of 60 and a minimum of 30, half of
    // the remaining 55 is 27, so the split is refused.
    if (minimum >= 0 && (extent - kLineSize) / 2 < minimum) return false;
    // The target is remembered because adding cells and reordering subviews may move it; it is
    // requested again at the end.
    Pane* target = GetTarget();
    gridLines->AddLine(rows, (rows ? cell->locationV : cell->locationH) + position, fixed);
    // Raising the later numbers frees index + 1 for the copies, so no two cells share a place.
    for (CellPane* other : cells) {
        int16_t& number = rows ? other->row : other->column;
        if (number > index) ++number;
    }
    int32_t others = rows ? columnCount : rowCount;
    std::vector<CellPane*> made;
    for (int32_t i = 1; i <= others; ++i) {
        CellPane* source = rows ? FindCell(i, index) : FindCell(index, i);
        if (!source) continue;
        // The clone is made before the source loses its bar, so it is copied from a cell that
        // still has one.
        auto* copy = static_cast<CellPane*>(source->Clone(this, nullptr));
        (rows ? copy->row : copy->column) = int16_t(index + 1);
        made.push_back(copy);
        // Only the last row (column) shows the bar of its axis.
        if (rows && source->GetHorizontalScrollBar()) source->SetHorizontalScrollBar(false, false);
        if (!rows && source->GetVerticalScrollBar()) source->SetVerticalScrollBar(false, false);
    }
    cells.insert(cells.end(), made.begin(), made.end());
    // The layout needs the new count; with the old one, the former last row would still reach to
    // the view's edge.
    ++(rows ? rowCount : columnCount);
    BringLinesToFront();
    LayoutCells();
    if (target && GetTarget() != target) target->RequestTarget();
    return true;
}

void CellView::TrackCellSplitBox(SplitBox* box, EventRecord* event) {
    auto* cell = box ? static_cast<CellPane*>(box->superview) : nullptr;
    // The cast above proves nothing about the box's owner, so its fields are read only after it is
    // found among the cells.
    if (!cell || !event || !IsCell(cell)) return;
    bool rows = box->vertical != 0;
    int32_t cellStart = rows ? cell->locationV : cell->locationH;
    int32_t start = cellStart + (rows ? box->locationV : box->locationH);
    int32_t end = cellStart + (rows ? cell->height : cell->width) - kLineSize;
    // The event arrives in the split box's coordinates, while the drag is tracked in those of the
    // view.
    event->Offset(cell->locationH + box->locationH, cell->locationV + box->locationV);
    int32_t length = TrackDividerDrag(this, *event, start, cellStart, end, rows);
    // A drag no longer than the minimum, 16 by default, inserts nothing.
    if (length > GetMinimumCellSize()) InsertCellLine(rows, rows ? cell->row : cell->column, length, false);
}

// --- Scrolling ---

void CellView::ScrollCells(int32_t dh, int32_t dv, int32_t column, int32_t row, bool redraw) {
    CellPane* cell = FindCell(column, row);
    Scroller* content = cell ? cell->GetScrolledPane(false) : nullptr;
    if (!content) return;
    // Clamping against the leading cell comes first, so that the bars and all the other cells move
    // by the same amount.
    dh = cell->ClampScroll(dh, content->scrollX, content->width, content->imageWidth, true);
    dv = cell->ClampScroll(dv, content->scrollY, content->height, content->imageHeight, false);
    if (dh == 0 && dv == 0) return;
    // The bar of a column sits in its last row and that of a row in its last column. The bars are
    // set before the panes move, while the content still holds the old offset to which the
    // distance is added.
    if (dh)
        if (CellPane* edge = FindCell(column, rowCount); edge && edge->GetHorizontalScrollBar())
            edge->GetHorizontalScrollBar()->SetValue(content->scrollX + dh, false);
    if (dv)
        if (CellPane* edge = FindCell(columnCount, row); edge && edge->GetVerticalScrollBar())
            edge->GetVerticalScrollBar()->SetValue(content->scrollY + dv, false);
    std::vector<CellPane*> moved;
    for (CellPane* other : cells) {
        // If cell (2, 1) scrolls by 10 and 4, cell (2, 3) moves by 10 and 0, cell (1, 1) by 0 and
        // 4, and cell (1, 3) stays.
        int32_t h = other->column == column ? dh : 0, v = other->row == row ? dv : 0;
        if (!h && !v) continue;
        other->OffsetScrolledPane(h, v);
        moved.push_back(other);
    }
    if (!redraw) return;
    // This flag records that the port was obtained here, so that a port held by an earlier message
    // is not released below.
    bool prepared = false;
    GraphicsPort* port = held.port;
    if (!port && (port = View::PreparePort())) {
        BeginHeldBuffer(this, port);
        prepared = true;
    }
    if (!port) {
        Refresh(false);
        return;
    }
    RegionShape changed;
    for (CellPane* other : moved) {
        // Each cell draws in its own coordinates, so the origin is shifted and restored around
        // every one.
        port->OffsetOrigin(other->locationH, other->locationV);
        other->Render(port);
        port->RestoreOrigin();
        changed.UnionRectShape(RectShape(other->locationH, other->locationV, other->width, other->height));
    }
    port->FlushBufferRegion(&changed, !prepared);
    if (prepared) {
        port->RestoreClip();
        View::ReleasePort();
    }
}

// --- Messages and ports ---

bool CellView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (!superview) return false;
    auto* cell = IsCell(sender) ? static_cast<CellPane*>(sender) : nullptr;
    switch (code) {
    case -989:
    case -988:
    case -987: {
        // Scroll codes from a sender that is not a cell have no column or row and fall through to
        // the base class.
        if (!cell) break;
        // Code -987 packs two signed 16-bit distances: 0x000AFFFC gives 10 across and -4 down.
        int32_t dh = 0, dv = 0;
        if (code == -989) dh = int32_t(argument);
        else if (code == -988) dv = int32_t(argument);
        else dh = int16_t(uint32_t(argument) >> 16), dv = int16_t(argument & 0xFFFF);
        ScrollCells(dh, dv, cell->column, cell->row, true);
        return true;
    }
    case -983: FitCellsToSize(0, 0); return true;
    case -978: TrackCellSplitBox(static_cast<SplitBox*>(sender), reinterpret_cast<EventRecord*>(argument)); return true;
    case -976: MoveCellLine(int32_t(argument)); return true;
    case -975: DeleteLineAt(int32_t(argument)); return true;
    // The argument points to a result, and the first cell that leaves it nonzero ends the search.
    case -974:
        for (CellPane* each : cells) {
            each->HandleMessage(this, -974, argument);
            if (*reinterpret_cast<intptr_t*>(argument)) break;
        }
        return true;
    case -972:
        // A second request while a port is held must not prepare another, since only one release
        // follows.
        if (!held.port) held.Hold(this, View::PreparePort());
        return true;
    case -971:
        // The release depends on what Drop returns, so a message without a held port releases
        // nothing.
        if (held.Drop()) View::ReleasePort();
        return true;
    default: break;
    }
    return View::HandleMessage(sender, code, argument);
}

// While a port is held everyone shares it, and ReleasePort then only restores the origin. Code in
// this class that needs a real port calls the View version directly.
GraphicsPort* CellView::PreparePort() { return held.port ? held.port : View::PreparePort(); }

void CellView::ReleasePort() {
    if (held.port)
        held.RestoreOrigin();
    else
        View::ReleasePort();
}
