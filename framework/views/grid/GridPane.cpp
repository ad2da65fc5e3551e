// The grid's line model: records, sizes, limits, visibility, positions, hit
// tests, the spreading of a size change when the lines fill the view, the
// extent, insertion and deletion, and column names. Columns and rows follow
// the same rules, so each rule is written once over an Axis.
#include "framework/views/grid/GridPane.h"

#include "framework/foundation/LinkedList.h"
#include "framework/foundation/SparseArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks a range that runs through the last line, whatever the count. Line numbers must stay below
// it, which InsertLines ensures, and it is the key range of both record arrays.
constexpr int32_t kOpen = CellRange::kOpenEnd;

// Positions and totals are computed in 64 bits, because many lines times a size can exceed 32
// bits. Values out of range stop at the nearest limit instead of wrapping to the other sign.
int32_t Saturate(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// --- Pane lists and records -------------------------------------------------

GridPaneList::GridPaneList() : panes(new LinkedList(-1)) {}
// Frees the list but not the panes in it, which are only referenced. DestroyPanes is the method
// that ends the panes too.
GridPaneList::~GridPaneList() { delete panes; }
bool GridPaneList::IsEmpty() { return panes->GetCount() == 0; }
int32_t GridPaneList::Count() { return panes->GetCount(); }
Pane* GridPaneList::At(int32_t n) { return reinterpret_cast<Pane*>(panes->ValueAt(n)); }
void GridPaneList::Append(Pane* pane) { panes->AddLastValue(reinterpret_cast<intptr_t>(pane)); }
bool GridPaneList::Holds(Pane* pane) {
    intptr_t value = reinterpret_cast<intptr_t>(pane);
    // List positions start at 1, so 0 means the pane isn't there.
    return panes->IndexOf(&value) > 0;
}
// Takes the pane off the list without closing it, and returns false when it wasn't listed.
bool GridPaneList::Remove(Pane* pane) {
    if (!Holds(pane)) return false;
    intptr_t value = reinterpret_cast<intptr_t>(pane);
    panes->Remove(&value, true);
    return true;
}
// One list can hold panes for the same cell in several frames. The superview tells which belongs
// to the given cell area.
Pane* GridPaneList::PaneIn(View* cellArea) {
    for (int32_t n = 1; n <= Count(); ++n)
        if (At(n)->superview == cellArea) return At(n);
    return nullptr;
}
// Each pane leaves the list before it is closed, and the loop reads the first entry anew each
// time, so a change to the list while a pane closes can't leave it holding a deleted one.
void GridPaneList::DestroyPanes(GridPane*, int32_t, int32_t) {
    while (Count() > 0) {
        Pane* pane = At(1);
        panes->RemoveAt(1, true);
        pane->Close();
        delete pane;
    }
}

// A size or limit of -1 means not set. A visible line with nothing set behaves just like a line
// without a record, so its record can be dropped.
bool GridLine::IsDefault() const { return size == -1 && minimum == -1 && maximum == -1 && visible; }

GridColumnLine::~GridColumnLine() {
    delete headerPanes;
    delete footerPanes;
    if (cellPanes) cellPanes->DetachRoot(false);
    delete cellPanes;
}
// A record that still holds a pane list isn't default, even with nothing set: dropping it would
// lose track of the panes.
bool GridColumnLine::IsDefault() const {
    return GridLine::IsDefault() && !headerPanes && !footerPanes && !cellPanes;
}

GridRowLine::~GridRowLine() { delete headerPanes; }
bool GridRowLine::IsDefault() const { return GridLine::IsDefault() && !headerPanes; }

// --- One axis ---------------------------------------------------------------

struct GridPane::Axis {
    // Names one direction of the grid, so that the rules below exist once. It holds no line data
    // of its own, and creating one for each call costs next to nothing.
    GridPane* grid;
    bool rows;
    SparseArray* records() const { return rows ? grid->rowRecords : grid->columnRecords; }
    int32_t count() const { return rows ? grid->rowTotal : grid->columnTotal; }
    int32_t defaultSize() const { return rows ? grid->defaultRowHeight : grid->defaultColumnWidth; }
    // Returned by reference so that DistributeChange can switch filling off for a while and put it
    // back.
    int16_t& fill() const { return rows ? grid->rowsFillView : grid->columnsFillView; }
    GridLine* record(int32_t line) const { return reinterpret_cast<GridLine*>(records()->Get(line)); }
    // The size rule: hidden 0, else the record's size, else the default.
    int32_t size(int32_t line) const {
        if (line == 0) return defaultSize();
        GridLine* r = record(line);
        if (r && !r->visible) return 0;
        return r && r->size != -1 ? r->size : defaultSize();
    }
    void limits(int32_t line, int32_t* minimum, int32_t* maximum) const {
        // The defaults apply only to a line without a record. A record answers with its own
        // limits, -1 included, which DistributeChange reads as no limit.
        GridLine* r = line > 0 ? record(line) : nullptr;
        *minimum = r ? r->minimum : (rows ? grid->defaultMinimumRowHeight : grid->defaultMinimumColumnWidth);
        *maximum = r ? r->maximum : (rows ? grid->defaultMaximumRowHeight : grid->defaultMaximumColumnWidth);
    }
    // Keeps running sums over the records, so that a position takes a binary search rather than a
    // walk. With default 50 and records 3 (size 80), 5 (hidden) and 8 (no size), the keys 3, 5, 8
    // get the sums 0, 80, 80 and the counts 0, 1, 2. The default size is not stored, so changing
    // it leaves the cache valid. Changes to records have to invalidate it.
    PositionCache& cache() const {
        PositionCache& c = rows ? grid->rowPositions : grid->columnPositions;
        if (c.valid) return c;
        c = PositionCache();
        SparseArray* array = records();
        // Keys come in ascending order, which the searches in position and atPixel rely on, and 0
        // ends the walk.
        for (int32_t key = array->NextKey(0); key; key = array->NextKey(key)) {
            GridLine* r = record(key);
            c.keys.push_back(key);
            c.sums.push_back(c.totalSum);
            c.counted.push_back(c.totalCounted);
            c.sizes.push_back(r->size);
            c.visible.push_back(r->visible);
            // A hidden line is counted but adds no pixels. A visible one without a size is not
            // counted and later takes the default.
            if (!r->visible) ++c.totalCounted;
            else if (r->size != -1) c.totalSum += r->size, ++c.totalCounted;
        }
        c.valid = true;
        return c;
    }
    // Records with keys below the line are counted: a hidden one as 0, one
    // with a size as that size; the other lines take the default.
    int64_t position(int32_t line) const {
        if (line < 0 || line > count()) return 0;
        if (records()->IsEmpty()) return int64_t(line - 1) * defaultSize();
        const PositionCache& c = cache();
        size_t i = size_t(std::lower_bound(c.keys.begin(), c.keys.end(), line) - c.keys.begin());
        int64_t sum = i < c.keys.size() ? c.sums[i] : c.totalSum;
        int64_t counted = i < c.keys.size() ? c.counted[i] : c.totalCounted;
        return sum + (int64_t(line) - 1 - counted) * defaultSize();
    }
    int64_t total() const { return position(count()) + (count() > 0 ? size(count()) : 0); }
    // The line under x: the walk over the records (gaps of lines at the
    // default size between them) done as a binary search for the first
    // record ending after x.
    int32_t atPixel(int64_t x) const {
        if (x < 0) return 0;
        int64_t d = defaultSize();
        int64_t previous = 0, s = 0;
        if (!records()->IsEmpty()) {
            const PositionCache& c = cache();
            auto start = [&](size_t i) { return c.sums[i] + (int64_t(c.keys[i]) - 1 - c.counted[i]) * d; };
            auto end = [&](size_t i) {
                return start(i) + (c.visible[i] ? (c.sizes[i] < 0 ? d : c.sizes[i]) : 0);
            };
            size_t low = 0, high = c.keys.size();
            while (low < high) {
                size_t middle = (low + high) / 2;
                if (x < end(middle)) high = middle;
                else low = middle + 1;
            }
            if (low < c.keys.size() && x >= start(low)) {
                int32_t key = c.keys[low];
                // Records may exist for lines beyond the count, and those must not be hit.
                return key > count() ? 0 : key;
            }
            if (low > 0) previous = c.keys[low - 1], s = end(low - 1);
        }
        // Lines without records take no pixels when the default size is 0:
        // past the last sized line there is no line.
        if (d <= 0) return 0;
        // Counts default-sized lines from the end of the last record before x, or from the start
        // when there is none.
        int64_t line = previous + (x - s) / d + 1;
        return line > count() ? 0 : int32_t(line);
    }
};

GridPane::Axis GridPane::ColumnAxis() { return {this, false}; }
GridPane::Axis GridPane::RowAxis() { return {this, true}; }

// --- Construction and closing -----------------------------------------------

GridPane::GridPane(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox,
                   bool horizontalSplitBox, int32_t columns, int32_t rows, bool rowHeader, bool columnHeader,
                   bool footer, const Shape* frame)
    : CellView(superview, frame) {
    // The size and position queries use both arrays without a null check, so they must exist
    // before the first frame and the first lines are added.
    columnRecords = new SparseArray(kOpen);
    rowRecords = new SparseArray(kOpen);
    auto* first = new CellPane(this, verticalBar, horizontalBar, verticalSplitBox, horizontalSplitBox);
    first->SetScrolledPane(new GridCellsView(first, this), false);
    AddFirstCell(first, true);
    AddColumns(columns, true);
    AddRows(rows, true);
    SetColumnHeaderShown(columnHeader);
    SetRowHeaderShown(rowHeader);
    SetFooterShown(footer);
}

// Also works after Close, when both arrays are already null. The panes themselves are left alone
// here, only the records and lists go.
GridPane::~GridPane() {
    ForgetCellsViews();
    ReleaseRecords(false);
}

// Cuts the views' pointers back to the grid, so that they don't call into it while its records are
// being taken down.
void GridPane::ForgetCellsViews() {
    for (CellPane* frame : cells)
        for (GridPart part : {kGridCells, kGridColumnHeader, kGridRowHeader, kGridFooter})
            if (GridCellsView* view = Strip(frame, part)) view->grid = nullptr;
}

// Frees the records of both axes and clears the selection. With destroyPanes, the panes are closed
// and deleted first, while the records still lead to them. Afterwards the arrays are null, so no
// size or position may be asked for.
void GridPane::ReleaseRecords(bool destroyPanes) {
    PositionsChanged();
    if (columnRecords) {
        for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c)) {
            auto* record = reinterpret_cast<GridColumnLine*>(columnRecords->Get(c));
            // The panes in the cells hang on the column records, in an array keyed by row, so the
            // row records hold only the header panes.
            if (destroyPanes && record->cellPanes)
                for (int32_t r = record->cellPanes->NextKey(0); r; r = record->cellPanes->NextKey(r))
                    reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r))->DestroyPanes(this, c, r);
            if (destroyPanes && record->footerPanes) record->footerPanes->DestroyPanes(this, c, -2);
            if (destroyPanes && record->headerPanes) record->headerPanes->DestroyPanes(this, c, -1);
        }
        columnRecords->DetachRoot(false);
        delete columnRecords;
        columnRecords = nullptr;
    }
    if (rowRecords) {
        for (int32_t r = rowRecords->NextKey(0); destroyPanes && r; r = rowRecords->NextKey(r))
            if (auto* record = reinterpret_cast<GridRowLine*>(rowRecords->Get(r)); record->headerPanes)
                record->headerPanes->DestroyPanes(this, -1, r);
        rowRecords->DetachRoot(false);
        delete rowRecords;
        rowRecords = nullptr;
    }
    selection.Clear();
}

void GridPane::Close() {
    // The cell areas stop reporting removed panes: the lists go with the
    // records here.
    ForgetCellsViews();
    // The cell panes go before the frames that contain them are closed by CellView::Close.
    ReleaseRecords(true);
    CellView::Close();
}

// Only the first frame in a direction carries the header, so its smallest size has to leave room
// for it.
int32_t GridPane::GetFixedMargin(int32_t frameIndex, bool vertical) {
    int32_t margin = GetMinimumCellSize();
    if (frameIndex == 1 && vertical && columnHeaderShown) margin += columnHeaderHeight;
    if (frameIndex == 1 && !vertical && rowHeaderShown) margin += rowHeaderWidth;
    return margin;
}

// --- Frames ------------------------------------------------------------------

CellPane* GridPane::GetCurrentFrame() {
    // Falls back to the first frame when no frame is current.
    CellPane* frame = GetCurrentCell();
    return frame ? frame : FindCell(1, 1);
}

GridCellsView* GridPane::CellArea(CellPane* frame) { return Strip(frame, kGridCells); }

// Returns null for a missing frame, and a strip that isn't shown may give null as well, so callers
// check the result. The casts rely on the grid placing nothing but GridCellsView objects in these
// four positions.
GridCellsView* GridPane::Strip(CellPane* frame, GridPart part) {
    if (!frame) return nullptr;
    switch (part) {
    case kGridCells: return static_cast<GridCellsView*>(frame->GetScrolledPane(false));
    case kGridColumnHeader: return static_cast<GridCellsView*>(frame->GetAttached(TableView::kTopStrip));
    case kGridRowHeader: return static_cast<GridCellsView*>(frame->GetAttached(TableView::kLeftStrip));
    case kGridFooter: return static_cast<GridCellsView*>(frame->GetAttached(TableView::kBottomStrip));
    default: return nullptr;
    }
}

// The inverse of Strip: finds which position of its own frame the view takes up. A view without a
// superview belongs to no part.
GridPart GridPane::PartOf(GridCellsView* view) {
    auto* frame = view ? static_cast<CellPane*>(view->superview) : nullptr;
    if (!frame) return kGridNoPart;
    for (GridPart part : {kGridCells, kGridColumnHeader, kGridRowHeader, kGridFooter})
        if (Strip(frame, part) == view) return part;
    return kGridNoPart;
}

// --- Records -----------------------------------------------------------------

GridColumnLine* GridPane::GetColumnRecord(int32_t column) {
    return reinterpret_cast<GridColumnLine*>(columnRecords->Get(column));
}
GridRowLine* GridPane::GetRowRecord(int32_t row) { return reinterpret_cast<GridRowLine*>(rowRecords->Get(row)); }
// The record leaves the array alive and passes to the caller, who stores it again under a key or
// deletes it. Null when the line had none.
GridColumnLine* GridPane::TakeColumnRecord(int32_t column) {
    PositionsChanged();
    GridColumnLine* record = GetColumnRecord(column);
    columnRecords->Remove(column, true);
    return record;
}
GridRowLine* GridPane::TakeRowRecord(int32_t row) {
    PositionsChanged();
    GridRowLine* record = GetRowRecord(row);
    rowRecords->Remove(row, true);
    return record;
}
void GridPane::StoreColumnRecord(int32_t column, GridColumnLine* record) {
    PositionsChanged();
    columnRecords->Set(reinterpret_cast<intptr_t>(record), column);
}
void GridPane::StoreRowRecord(int32_t row, GridRowLine* record) {
    PositionsChanged();
    rowRecords->Set(reinterpret_cast<intptr_t>(record), row);
}
// Creates the record on demand with size -1, so its mere existence moves no line. A caller that
// may have left it without settings follows up with DropColumnRecordIfDefault.
GridColumnLine* GridPane::ColumnRecordFor(int32_t column) {
    GridColumnLine* record = GetColumnRecord(column);
    if (!record) StoreColumnRecord(column, record = new GridColumnLine(-1));
    return record;
}
GridRowLine* GridPane::RowRecordFor(int32_t row) {
    GridRowLine* record = GetRowRecord(row);
    if (!record) StoreRowRecord(row, record = new GridRowLine(-1));
    return record;
}
// Keeps the array sparse. A pointer to the record held from before must not be used after this
// call.
void GridPane::DropColumnRecordIfDefault(int32_t column) {
    PositionsChanged();
    if (GridColumnLine* record = GetColumnRecord(column); record && record->IsDefault())
        columnRecords->Remove(column, false);
}
void GridPane::DropRowRecordIfDefault(int32_t row) {
    PositionsChanged();
    if (GridRowLine* record = GetRowRecord(row); record && record->IsDefault()) rowRecords->Remove(row, false);
}

void GridPane::ReserveColumnKeys(int32_t largestKey) { columnRecords->ReserveKeys(largestKey); }
void GridPane::ReserveRowKeys(int32_t largestKey) {
    rowRecords->ReserveKeys(largestKey);
    // The pane lists inside each column are keyed by row too, so they need the same room as the
    // row records.
    for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c))
        if (GridColumnLine* record = GetColumnRecord(c); record->cellPanes) record->cellPanes->ReserveKeys(largestKey);
}
int32_t GridPane::GetColumnKeyLimit() { return columnRecords->GetKeyLimit(); }
int32_t GridPane::GetRowKeyLimit() { return rowRecords->GetKeyLimit(); }

// --- Sizes, limits and visibility ---------------------------------------------

int32_t GridPane::GetColumnWidth(int32_t column) { return ColumnAxis().size(column); }
int32_t GridPane::GetRowHeight(int32_t row) { return RowAxis().size(row); }

// Column 0 sets the default width. Sizes are stored in 16 bits.
void GridPane::SetColumnWidth(int32_t width, int32_t column) {
    if (column == 0) defaultColumnWidth = int16_t(width);
    else SetLineSize(ColumnAxis(), width, column);
}
void GridPane::SetRowHeight(int32_t height, int32_t row) {
    if (row == 0) defaultRowHeight = int16_t(height);
    else SetLineSize(RowAxis(), height, row);
}

// The size is used only for a new record. An existing one is returned unchanged, and the caller
// sets what it needs.
GridLine* GridPane::LineRecordFor(const Axis& axis, int32_t line, int16_t size) {
    PositionsChanged();
    GridLine* record = axis.record(line);
    if (!record) {
        record = axis.rows ? static_cast<GridLine*>(new GridRowLine(size)) : new GridColumnLine(size);
        axis.records()->Set(reinterpret_cast<intptr_t>(record), line);
    }
    return record;
}

void GridPane::DropLineRecordIfDefault(const Axis& axis, int32_t line) {
    PositionsChanged();
    if (GridLine* record = axis.record(line); record && record->IsDefault()) axis.records()->Remove(line, false);
}

// Stores the size, lets the following lines absorb the difference when the lines fill the view,
// and then updates the extent. DistributeChange calls back into this method with filling off and
// redrawSuspension raised, which keeps the spreading from starting itself again.
void GridPane::SetLineSize(const Axis& axis, int32_t size, int32_t line) {
    if (line < 0) return;
    bool fill = axis.fill() != 0;
    int32_t old = fill ? axis.size(line) : 0;
    if (GridLine* record = axis.record(line)) {
        record->size = int16_t(size);
        PositionsChanged();
        // The record may be gone after this, so the new size is read through the axis and not from
        // the pointer.
        DropLineRecordIfDefault(axis, line);
    } else {
        // Size -1 on a line without a record is what the line has already.
        if (size == -1) return;
        LineRecordFor(axis, line, int16_t(size));
    }
    int32_t now = axis.size(line);
    // Compares effective sizes, so a new size on a hidden line, which stays at 0, spreads nothing.
    // The last line has no followers to take the difference.
    if (fill && line != axis.count() && now != old) DistributeLineChange(axis, line, old, now);
    if (!redrawSuspension) UpdateExtent(axis);
}

void GridPane::SetColumnWidthLimits(int32_t minimum, int32_t maximum, int32_t column) {
    if (column == 0) {
        defaultMinimumColumnWidth = int16_t(minimum), defaultMaximumColumnWidth = int16_t(maximum);
        return;
    }
    // Clearing both limits of a column that has no record would only create an empty one.
    if (column < 0 || (!GetColumnRecord(column) && minimum == -1 && maximum == -1)) return;
    GridColumnLine* record = ColumnRecordFor(column);
    record->minimum = int16_t(minimum), record->maximum = int16_t(maximum);
    // Clearing the last setting of a column removes its record again.
    DropColumnRecordIfDefault(column);
}

void GridPane::SetRowHeightLimits(int32_t minimum, int32_t maximum, int32_t row) {
    if (row == 0) {
        defaultMinimumRowHeight = int16_t(minimum), defaultMaximumRowHeight = int16_t(maximum);
        return;
    }
    // A row without a record gets one only when both limits are set.
    if (row < 0 || (!GetRowRecord(row) && (minimum == -1 || maximum == -1))) return;
    GridRowLine* record = RowRecordFor(row);
    record->minimum = int16_t(minimum), record->maximum = int16_t(maximum);
    DropRowRecordIfDefault(row);
}

void GridPane::GetColumnWidthLimits(int32_t column, int32_t* minimum, int32_t* maximum) {
    ColumnAxis().limits(column, minimum, maximum);
}
void GridPane::GetRowHeightLimits(int32_t row, int32_t* minimum, int32_t* maximum) {
    RowAxis().limits(row, minimum, maximum);
}

// Follows the course of SetLineSize: hiding takes the line's size to 0, and when the lines fill
// the view the following ones grow by that much. The stored size stays in the record, so the line
// comes back as it was.
void GridPane::SetLineVisible(const Axis& axis, int32_t line, bool visible) {
    if (line < 1) return;
    bool fill = axis.fill() != 0;
    int32_t old = fill ? axis.size(line) : 0;
    if (GridLine* record = axis.record(line)) {
        record->visible = visible;
        PositionsChanged();
        DropLineRecordIfDefault(axis, line);
    } else {
        // A line without a record is already visible. Only hiding needs a new one, with size -1 so
        // that the default returns later.
        if (visible) return;
        LineRecordFor(axis, line, -1)->visible = 0;
    }
    int32_t now = axis.size(line);
    if (fill && line != axis.count() && now != old) DistributeLineChange(axis, line, old, now);
    if (!redrawSuspension) UpdateExtent(axis);
}

void GridPane::SetColumnVisible(int32_t column, bool visible) { SetLineVisible(ColumnAxis(), column, visible); }
void GridPane::SetRowVisible(int32_t row, bool visible) { SetLineVisible(RowAxis(), row, visible); }
bool GridPane::IsColumnVisible(int32_t column) {
    GridColumnLine* record = GetColumnRecord(column);
    return !record || record->visible;
}
bool GridPane::IsRowVisible(int32_t row) {
    GridRowLine* record = GetRowRecord(row);
    return !record || record->visible;
}

int32_t GridPane::LinesVisibility(const Axis& axis, int32_t first, int32_t last) {
    if (last < first) return 1;
    int64_t hidden = 0;
    SparseArray* array = axis.records();
    for (int32_t key = array->NextKey(int64_t(first) - 1); key && key <= last; key = array->NextKey(key))
        if (!axis.record(key)->visible) ++hidden;
    if (hidden == 0) return 1;
    return hidden == int64_t(last) - first + 1 ? 0 : 2;
}
int32_t GridPane::GetColumnsVisibility(int32_t first, int32_t last) {
    return LinesVisibility(ColumnAxis(), first, last);
}
int32_t GridPane::GetRowsVisibility(int32_t first, int32_t last) { return LinesVisibility(RowAxis(), first, last); }

// --- Spreading a change over the following lines ------------------------------

void GridPane::DistributeChange(const Axis& axis, int32_t from, int64_t total, int64_t remaining) {
    // With filling off and the suspension raised, the SetLineSize calls below neither spread again
    // nor update the extent for each line. Both must be put back at the end, and the extent is
    // left to the caller.
    int16_t savedFill = axis.fill();
    axis.fill() = 0;
    ++redrawSuspension;
    int32_t count = axis.count();
    // Also keeps the division below from meeting a total of 0.
    if (total == 0) {
        // Nothing to share in proportion: the last visible line takes it all.
        for (int32_t i = count; i >= from && remaining != 0; --i)
            if (!axis.record(i) || axis.record(i)->visible) {
                SetLineSize(axis, Saturate(std::max<int64_t>(0, axis.size(i) + remaining)), i);
                break;
            }
    } else {
        for (int32_t i = from; i <= count && remaining != 0; ++i) {
            int64_t w = axis.size(i);
            // The last line takes whatever is left, rounding included, and is held only at 0, not
            // at its limits. With sizes 100 and 300 and 40 to add, the first line gets 40 * 100 /
            // 400 = 10 and the last the other 30.
            if (i == count) {
                SetLineSize(axis, Saturate(std::max<int64_t>(0, w + remaining)), i);
                break;
            }
            int64_t share = remaining * w / total;
            int32_t minimum, maximum;
            axis.limits(i, &minimum, &maximum);
            // A line stopped by a limit takes only part of its share, and the rest stays for later
            // lines. With size 50, a share of -20 and a minimum of 40, the line gives up 10, so a
            // remainder of -60 becomes -50.
            if (minimum != -1 && w + share < minimum) {
                SetLineSize(axis, minimum, i);
                remaining -= minimum - w;
            } else if (maximum != -1 && w + share > maximum) {
                SetLineSize(axis, maximum, i);
                remaining -= maximum - w;
            } else {
                SetLineSize(axis, Saturate(w + share), i);
                remaining -= share;
            }
        }
    }
    axis.fill() = savedFill;
    --redrawSuspension;
}

// The line already has its new size here. Taking its end off the total leaves the combined size of
// the lines after it. Growing from 80 to 100 passes on -20, so the whole keeps its size.
void GridPane::DistributeLineChange(const Axis& axis, int32_t line, int32_t oldSize, int32_t newSize) {
    int64_t total = axis.total() - (axis.position(line) + axis.size(line));
    DistributeChange(axis, line + 1, total, int64_t(oldSize) - newSize);
}

void GridPane::DistributeColumnWidthChange(int32_t column, int32_t oldWidth, int32_t newWidth) {
    DistributeLineChange(ColumnAxis(), column, oldWidth, newWidth);
}
void GridPane::DistributeRowHeightChange(int32_t row, int32_t oldHeight, int32_t newHeight) {
    DistributeLineChange(RowAxis(), row, oldHeight, newHeight);
}

// Spreads a change over all lines from the first, for instance when the view itself gets wider or
// narrower. A negative change shrinks them.
void GridPane::ResizeAllToFit(bool rows, int32_t change) {
    Axis axis{this, rows};
    if (axis.count() > 0 && change != 0) DistributeChange(axis, 1, axis.total(), change);
}

// --- Positions and hit tests ----------------------------------------------------

int32_t GridPane::ColumnPosition(int32_t column) { return Saturate(ColumnAxis().position(column)); }
int32_t GridPane::RowPosition(int32_t row) { return Saturate(RowAxis().position(row)); }
int32_t GridPane::ColumnAtPixel(int32_t x) { return ColumnAxis().atPixel(x); }
int32_t GridPane::RowAtPixel(int32_t y) { return RowAxis().atPixel(y); }
// The totals stay in 64 bits, unlike the positions, so callers can see an extent beyond what a
// pane can hold.
int64_t GridPane::TotalColumnWidth() { return ColumnAxis().total(); }
int64_t GridPane::TotalRowHeight() { return RowAxis().total(); }

void GridPane::CellAtPixel(int32_t x, int32_t y, int32_t* column, int32_t* row) {
    *column = ColumnAtPixel(x);
    *row = RowAtPixel(y);
}

// Takes a point in the grid's coordinates through the frame and the part to the content under it.
// A column header sets only the column and a row header only the row, the other stays 0. The
// search ends at the first part hit, even when no line lies there.
void GridPane::CellAtPoint(int32_t h, int32_t v, int32_t* column, int32_t* row) {
    *column = *row = 0;
    for (CellPane* frame : cells) {
        int32_t fh = h - frame->locationH, fv = v - frame->locationV;
        for (int32_t n = frame->CountSubviews(); n >= 1; --n) {
            Pane* sub = frame->GetSubview(n);
            if (!sub->IsVisible() || !sub->ContainsPoint(fh, fv)) continue;
            GridPart part = kGridNoPart;
            for (GridPart each : {kGridCells, kGridColumnHeader, kGridRowHeader, kGridFooter})
                if (Strip(frame, each) == sub) part = each;
            // Subviews that are not grid parts are passed over, so a part beneath them can still
            // answer.
            if (part == kGridNoPart) continue;
            int32_t x = fh - sub->locationH + sub->scrollX, y = fv - sub->locationV + sub->scrollY;
            if (part != kGridRowHeader) *column = ColumnAtPixel(x);
            if (part != kGridColumnHeader) *row = RowAtPixel(y);
            return;
        }
    }
}

// --- Extent -----------------------------------------------------------------------

void GridPane::UpdateExtent(const Axis& axis) {
    Refresh(false);
    int64_t total = axis.total();
    bool whole = axis.rows ? scrollByWholeRows : scrollByWholeColumns;
    GridCellsView* firstArea = CellArea(FindCell(1, 1));
    if (whole && firstArea) {
        int64_t shown = axis.rows ? firstArea->height : firstArea->width;
        int32_t d = axis.atPixel(total - shown);
        // Line 0 lies at minus the default size, with the default size.
        int64_t position = d == 0 ? -axis.defaultSize() : axis.position(d);
        if (position != total - shown) total = (d == 0 ? 0 : position + axis.size(d)) + shown;
    }
    for (CellPane* frame : cells) {
        for (GridPart part : {kGridCells, kGridColumnHeader, kGridRowHeader, kGridFooter}) {
            GridCellsView* view = Strip(frame, part);
            if (!view) continue;
            // Rows matter to the cells and the row header, columns to the cells, the column header
            // and the footer. The other direction keeps its image size.
            bool along = axis.rows ? part != kGridColumnHeader && part != kGridFooter : part != kGridRowHeader;
            if (!along) continue;
            if (axis.rows) view->SetImageSize(view->imageWidth, Saturate(total), true, false);
            else view->SetImageSize(Saturate(total), view->imageHeight, true, false);
        }
        frame->Layout(false);
    }
    FollowLines(axis.rows);
}

void GridPane::UpdateColumnExtent() { UpdateExtent(ColumnAxis()); }
void GridPane::UpdateRowExtent() { UpdateExtent(RowAxis()); }

// --- Counts, insertion and deletion ----------------------------------------------

void GridPane::SetColumnCount(int32_t n, bool keepPanes) {
    // Shrinking removes lines from the end: going from 10 columns to 7 deletes 3 starting at
    // column 8.
    if (n < columnTotal) DeleteColumns(n + 1, columnTotal - n, keepPanes, true);
    else if (n > columnTotal) AddColumns(n - columnTotal, true);
}

void GridPane::SetRowCount(int32_t n, bool keepPanes) {
    if (n < rowTotal) DeleteRows(n + 1, rowTotal - n, keepPanes, true);
    else if (n > rowTotal) AddRows(n - rowTotal, true);
}

// Inserts before line p, and a p beyond the end appends. Records, pane lists and, if asked, the
// selection move up first, then the count grows and the extent follows.
void GridPane::InsertLines(bool rows, int32_t p, int32_t count, bool shiftSelection) {
    Axis axis{this, rows};
    int32_t& total = rows ? rowTotal : columnTotal;
    if (count < 1 || p < 1) return;
    p = std::min(p, total + 1);
    // Line numbers stay below the open end.
    count = int32_t(std::min<int64_t>(count, int64_t(kOpen) - 1 - total));
    // Tested again because the limit on line numbers may have left no room.
    if (count < 1) return;
    PositionsChanged();
    // Appending moves no existing line, so the keys can stay.
    if (p <= total) {
        if (!axis.records()->IsEmpty()) axis.records()->InsertKeys(p, count);
        // Cell panes are stored by row inside the column records, so each of those arrays has to
        // move along with the rows.
        if (rows)
            for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c))
                if (SparseArray* lists = GetColumnRecord(c)->cellPanes) lists->InsertKeys(p, count);
    }
    if (shiftSelection)
        for (int32_t i = 1; i <= selection.GetCount(); ++i) {
            CellRange* range = selection.RangeAt(i);
            if (rows) range->AdjustForInsertedRows(p, count);
            else range->AdjustForInsertedColumns(p, count);
        }
    std::vector<std::pair<GridCellsView*, GridPart>> strips;
    for (CellPane* frame : cells)
        for (GridPart part : {kGridColumnHeader, kGridFooter, kGridRowHeader})
            if (GridCellsView* strip = Strip(frame, part); strip && (part == kGridRowHeader) == rows)
                strips.push_back({strip, part});
    // Without strips along this axis the count can jump at once. Otherwise it grows one line at a
    // time, so that each strip is told about every new line while the count already includes it
    // and none of those after it.
    if (strips.empty()) {
        total += count;
    } else {
        for (int32_t i = 0; i < count; ++i) {
            ++total;
            for (auto [strip, part] : strips) {
                if (part == kGridColumnHeader) ColumnHeaderStripChanged(strip);
                else if (part == kGridFooter) FooterStripChanged(strip);
                else RowHeaderStripChanged(strip);
            }
        }
    }
    UpdateExtent(axis);
}

void GridPane::InsertColumns(int32_t position, int32_t count, bool shiftSelection) {
    InsertLines(false, position, count, shiftSelection);
}
void GridPane::InsertRows(int32_t position, int32_t count, bool shiftSelection) {
    InsertLines(true, position, count, shiftSelection);
}

// The order matters: the current cell and the panes are dealt with under the old line numbers,
// then the keys are removed, the count is lowered and the selection is adapted, and the extent
// comes last.
void GridPane::DeleteLines(bool rows, int32_t p, int32_t count, bool keepPanes, bool shiftSelection) {
    Axis axis{this, rows};
    int32_t& total = rows ? rowTotal : columnTotal;
    if (p > total || p < 1 || count < 1) return;
    int32_t current = rows ? currentCellRow : currentCellColumn;
    // A current cell among the deleted lines is given up. The sum is made in 64 bits, because
    // count is not yet cut to the lines that exist and may be very large.
    if (current >= p && int64_t(current) < int64_t(p) + count) SetCurrentCell(0, 0, false, true);
    count = std::min(count, total - p + 1);
    // Rows go on even without row records, because the column records may still hold panes for
    // those rows.
    if (!axis.records()->IsEmpty() || rows) {
        // Has to come before the keys are deleted: afterwards the same numbers stand for other
        // lines.
        if (!keepPanes) ForgetPanesOfLines(rows, p, count);
        PositionsChanged();
        axis.records()->DeleteKeys(p, count, false);
        if (rows)
            for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c)) {
                GridColumnLine* record = GetColumnRecord(c);
                if (!record->cellPanes) continue;
                record->cellPanes->DeleteKeys(p, count, false);
                // An empty array would keep the column record from counting as default.
                if (record->cellPanes->IsEmpty()) {
                    delete record->cellPanes;
                    record->cellPanes = nullptr;
                }
            }
    }
    total -= count;
    // The selection is emptied into a separate list and built again with Add, since ranges may
    // shrink, vanish or come to touch each other. The objects taken out stay alive in that list
    // while the loop works on copies.
    if (selection.GetCount() > 0) {
        CellRangeList old;
        while (selection.GetCount() > 0) {
            CellRange* range = selection.RangeAt(1);
            selection.RemoveRange(range, true);
            old.AddLastValue(reinterpret_cast<intptr_t>(range));
        }
        for (int32_t i = 1; i <= old.GetCount(); ++i) {
            CellRange range = *old.RangeAt(i);
            int32_t& first = rows ? range.firstRow : range.firstColumn;
            int32_t& last = rows ? range.lastRow : range.lastColumn;
            if (shiftSelection) {
                if (rows) range.AdjustForDeletedRows(p, count);
                else range.AdjustForDeletedColumns(p, count);
            } else if (first > total) {
                // Without shifting, ranges are only cut to the new count. When 10 rows become 7, a
                // range of 6 to 9 becomes 6 to 7, and one that starts at 9 is emptied and left
                // out.
                range.Set(0, 0, 0, 0);
            } else if (last > total && last != kOpen) {
                // An open end already means through the last line, so it stays as it is.
                last = total;
            }
            if (!range.IsEmpty()) CellRangeList::Add(range, &selection);
        }
    }
    UpdateExtent(axis);
}

void GridPane::DeleteColumns(int32_t position, int32_t count, bool keepPanes, bool shiftSelection) {
    DeleteLines(false, position, count, keepPanes, shiftSelection);
}
void GridPane::DeleteRows(int32_t position, int32_t count, bool keepPanes, bool shiftSelection) {
    DeleteLines(true, position, count, keepPanes, shiftSelection);
}

// Ignores its arguments and gives the default width, which is thus what a double-click inside a
// column gets through TrackResize.
int32_t GridPane::OptimalColumnWidth(int32_t, int32_t, int32_t) { return defaultColumnWidth; }
int32_t GridPane::OptimalRowHeight(int32_t, int32_t, int32_t) { return defaultRowHeight; }

// --- Column names -------------------------------------------------------------------

void GridPane::ColumnName(char* text, size_t size, int32_t column) {
    char letters[16];
    int n = 0;
    for (int64_t c = column; c > 0; c = (c - 1) / 26) letters[n++] = char('A' + (c - 1) % 26);
    // A buffer that is too small gets the leading letters and the closing zero. With size 0
    // nothing is written.
    size_t length = std::min<size_t>(size_t(n), size ? size - 1 : 0);
    for (size_t i = 0; i < length; ++i) text[i] = letters[n - 1 - int(i)];
    if (size) text[length] = 0;
}

// The reverse of ColumnName, in either case of letters: AB is 1 * 26 + 2 = 28. An empty text, any
// other character or a number above the open end gives 0, which is no column.
int32_t GridPane::ParseColumnName(const char* text) {
    int64_t n = 0;
    for (const char* p = text; *p; ++p) {
        char ch = *p >= 'a' && *p <= 'z' ? char(*p - 32) : *p;
        if (ch < 'A' || ch > 'Z') return 0;
        n = n * 26 + (ch - 'A' + 1);
        // Tested after each letter, so a long text ends here before the sum can overflow.
        if (n > kOpen) return 0;
    }
    return int32_t(n);
}

// Reads letters, then digits, so B12 gives column 2 and row 12. Digits need a letter before them.
// Letters alone succeed with row 0. The results are written only on success, so a failed call
// leaves the caller's values as they were.
bool GridPane::ParseCellReference(const char* text, int32_t* column, int32_t* row) {
    int64_t c = 0, r = 0;
    for (const char* p = text; *p; ++p) {
        char ch = *p >= 'a' && *p <= 'z' ? char(*p - 32) : *p;
        if (r == 0 && ch >= 'A' && ch <= 'Z') {
            c = c * 26 + (ch - 'A' + 1);
        } else if (ch >= '0' && ch <= '9' && c >= 1) {
            r = r * 10 + (ch - '0');
        } else {
            return false;
        }
        if (c > kOpen || r > kOpen) return false;
    }
    *column = int32_t(c);
    *row = int32_t(r);
    return true;
}

void GridPane::ColumnName(StringObject* text, int32_t column) {
    char letters[32];
    ColumnName(letters, sizeof letters, column);
    text->SetFromAnsiText(letters);
}

int32_t GridPane::ParseColumnName(StringObject* text) {
    char buffer[256];
    text->GetCString(buffer, sizeof buffer, kAnsiKind);
    return ParseColumnName(buffer);
}

bool GridPane::ParseCellReference(StringObject* text, int32_t* column, int32_t* row) {
    char buffer[256];
    text->GetCString(buffer, sizeof buffer, kAnsiKind);
    return ParseCellReference(buffer, column, row);
}
