// Panes embedded in the grid's cells, header cells and footer cells. A place
// holds one pane per frame (the pane given, and clones for the other
// frames), recorded in a GridPaneList on the line's record; every pane lies
// in its frame's cell area at its place's geometry and follows the lines
// when they move or change size.
#include "framework/foundation/SparseArray.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"

#include <vector>

namespace {

void DestroyPane(Pane* pane) {
    pane->Close();
    delete pane;
}

} // namespace

// --- Placing --------------------------------------------------------------------------

void GridPane::PlaceInList(GridCellsView* area, GridPaneList* list, Pane* pane, bool destroyOld, int32_t h, int32_t v,
                           int32_t w, int32_t ht) {
    // The list is null only when a place without panes is being cleared: the callers create it
    // whenever a pane is given. Then there is no old pane either and the function ends without a
    // change.
    Pane* old = list ? list->PaneIn(area) : nullptr;
    if (pane) {
        if (old == pane) return;
        // Re-parented before it is recorded: leaving an old cell area would
        // otherwise unregister it again.
        pane->SetSuperview(area);
        list->Append(pane);
        pane->MoveTo(h, v, false);
        pane->SetSize(w, ht, false);
    }
    // With no new pane, unregistering the old one can empty a header or footer list and free it,
    // so the list must not be touched from here on.
    if (!old) return;
    // Either way the cell area's removal of the subview unregisters it.
    if (destroyOld) {
        DestroyPane(old);
    } else if (old->superview == area) {
        // A pane that is not destroyed is only hidden and detached and stays alive for the caller.
        // One that already has another superview is left alone.
        old->SetVisible(false);
        old->SetSuperview(nullptr);
    }
}

// Lines count from 1, so 0 or less names no cell. A null pane clears the place: the lists are then
// looked up without being created, and a cell that has none is left as it is.
void GridPane::PlaceCellPaneIn(GridCellsView* area, int32_t c, int32_t r, Pane* pane, bool destroyOld) {
    if (!area || c < 1 || r < 1) return;
    // Unregistered first, so that the pane is recorded in its new place only.
    if (pane) UnregisterPane(pane);
    GridPaneList* list = GetCellPaneList(c, r, pane != nullptr);
    if (!list) return;
    PlaceInList(area, list, pane, destroyOld, ColumnPosition(c), RowPosition(r), GetColumnWidth(c), GetRowHeight(r));
}

void GridPane::PlaceCellPane(CellPane* frame, int32_t c, int32_t r, Pane* pane, bool destroyOld) {
    PlaceCellPaneIn(CellArea(frame), c, r, pane, destroyOld);
}

void GridPane::PlaceColumnHeaderPane(CellPane* frame, int32_t c, Pane* pane, bool destroyOld) {
    GridCellsView* area = CellArea(frame);
    if (!area || c < 1) return;
    // Unregistering comes before the record is fetched. If the pane was the last one in this very
    // header, its list is freed and the column record may be dropped, and a record pointer taken
    // earlier would dangle.
    if (pane) UnregisterPane(pane);
    GridColumnLine* record = pane ? ColumnRecordFor(c) : GetColumnRecord(c);
    if (!record) return;
    if (pane && !record->headerPanes) record->headerPanes = NewColumnHeaderPaneList();
    PlaceInList(area, record->headerPanes, pane, destroyOld, ColumnPosition(c), 0, GetColumnWidth(c),
                columnHeaderHeight);
}

void GridPane::PlaceFooterPane(CellPane* frame, int32_t c, Pane* pane, bool destroyOld) {
    GridCellsView* area = CellArea(frame);
    if (!area || c < 1) return;
    if (pane) UnregisterPane(pane);
    GridColumnLine* record = pane ? ColumnRecordFor(c) : GetColumnRecord(c);
    if (!record) return;
    if (pane && !record->footerPanes) record->footerPanes = NewFooterPaneList();
    PlaceInList(area, record->footerPanes, pane, destroyOld, ColumnPosition(c), 0, GetColumnWidth(c), footerHeight);
}

// The axes are swapped against the column places: the row gives vertical position and height,
// while the horizontal position is 0 and the width is the one shared by the row headers.
void GridPane::PlaceRowHeaderPane(CellPane* frame, int32_t r, Pane* pane, bool destroyOld) {
    GridCellsView* area = CellArea(frame);
    if (!area || r < 1) return;
    if (pane) UnregisterPane(pane);
    GridRowLine* record = pane ? RowRecordFor(r) : GetRowRecord(r);
    if (!record) return;
    if (pane && !record->headerPanes) record->headerPanes = NewRowHeaderPaneList();
    PlaceInList(area, record->headerPanes, pane, destroyOld, 0, RowPosition(r), rowHeaderWidth, GetRowHeight(r));
}

namespace {

// The pane in the first frame and a clone of the previous frame's pane in
// each further one, cloned through a memory port.
template <typename Place>
void PlaceInFrames(GridPane* grid, const std::vector<CellPane*>& frames, Pane* pane, Place place) {
    // The port serves only for cloning, so it is made just when there is a pane and a second frame
    // to fill. Deleting a null pointer at the end has no effect.
    MemoryPort* port = pane && frames.size() > 1 ? new MemoryPort : nullptr;
    Pane* previous = nullptr;
    for (CellPane* frame : frames) {
        Pane* here = pane;
        // For frames 1, 2 and 3 the given pane goes into 1, its clone into 2 and a clone of that
        // clone into 3. With a null pane each frame gets null, which clears the place everywhere.
        // With no frames nothing is placed and the pane stays with the caller.
        if (pane && previous) here = previous->Clone(GridPane::CellArea(frame), port);
        place(frame, here);
        previous = here;
    }
    delete port;
    (void)grid;
}

} // namespace

void GridPane::SetCellPane(int32_t c, int32_t r, Pane* pane, bool currentFrameOnly, bool destroyOld) {
    if (currentFrameOnly) return PlaceCellPane(GetCurrentFrame(), c, r, pane, destroyOld);
    PlaceInFrames(this, cells, pane, [&](CellPane* frame, Pane* p) { PlaceCellPane(frame, c, r, p, destroyOld); });
}

void GridPane::SetColumnHeaderPane(int32_t c, Pane* pane, bool destroyOld) {
    std::vector<CellPane*> frames;
    // Only frames that have a column header strip take part, so the first such frame gets the
    // given pane and no clone is made for a frame without the strip.
    for (CellPane* frame : cells)
        if (Strip(frame, kGridColumnHeader)) frames.push_back(frame);
    PlaceInFrames(this, frames, pane, [&](CellPane* frame, Pane* p) { PlaceColumnHeaderPane(frame, c, p, destroyOld); });
}

void GridPane::SetFooterPane(int32_t c, Pane* pane, bool destroyOld) {
    std::vector<CellPane*> frames;
    for (CellPane* frame : cells)
        if (Strip(frame, kGridFooter)) frames.push_back(frame);
    PlaceInFrames(this, frames, pane, [&](CellPane* frame, Pane* p) { PlaceFooterPane(frame, c, p, destroyOld); });
}

void GridPane::SetRowHeaderPane(int32_t r, Pane* pane, bool destroyOld) {
    std::vector<CellPane*> frames;
    for (CellPane* frame : cells)
        if (Strip(frame, kGridRowHeader)) frames.push_back(frame);
    PlaceInFrames(this, frames, pane, [&](CellPane* frame, Pane* p) { PlaceRowHeaderPane(frame, r, p, destroyOld); });
}

// --- Finding ---------------------------------------------------------------------------

GridPaneList* GridPane::GetCellPaneList(int32_t c, int32_t r, bool create) {
    if (c < 1 || r < 1) return nullptr;
    // Creating works down three levels: column record, sparse array of rows, list of the one cell.
    // Without create a missing level ends the search with null and nothing is changed.
    GridColumnLine* record = create ? ColumnRecordFor(c) : GetColumnRecord(c);
    if (!record) return nullptr;
    if (!record->cellPanes) {
        if (!create) return nullptr;
        record->cellPanes = new SparseArray(rowRecords->GetKeyLimit());
    }
    auto* list = reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r));
    if (!list && create) {
        list = NewCellPaneList();
        record->cellPanes->Set(reinterpret_cast<intptr_t>(list), r);
    }
    return list;
}

void GridPane::SetCellPaneList(int32_t c, int32_t r, GridPaneList* list, bool destroyOld) {
    if (c < 1 || r < 1) return;
    GridColumnLine* record = ColumnRecordFor(c);
    if (!record->cellPanes) record->cellPanes = new SparseArray(rowRecords->GetKeyLimit());
    auto* old = reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r));
    if (old == list) return;
    // The new list goes into the slot before the old panes are destroyed. Their removal from the
    // cell area unregisters them, which walks the recorded lists and must not meet the old list
    // while it is being emptied.
    record->cellPanes->Set(reinterpret_cast<intptr_t>(list), r);
    if (old && destroyOld) {
        old->DestroyPanes(this, c, r);
        delete old;
    }
    if (!list && record->cellPanes->IsEmpty()) {
        delete record->cellPanes;
        record->cellPanes = nullptr;
    }
    DropColumnRecordIfDefault(c);
}

Pane* GridPane::GetCellPane(int32_t c, int32_t r, CellPane* frame) {
    GridPaneList* list = GetCellPaneList(c, r);
    return list ? list->PaneIn(CellArea(frame ? frame : GetCurrentFrame())) : nullptr;
}
Pane* GridPane::GetColumnHeaderPane(int32_t c, CellPane* frame) {
    GridColumnLine* record = GetColumnRecord(c);
    return record && record->headerPanes ? record->headerPanes->PaneIn(CellArea(frame ? frame : GetCurrentFrame()))
                                         : nullptr;
}
Pane* GridPane::GetFooterPane(int32_t c, CellPane* frame) {
    GridColumnLine* record = GetColumnRecord(c);
    return record && record->footerPanes ? record->footerPanes->PaneIn(CellArea(frame ? frame : GetCurrentFrame()))
                                         : nullptr;
}
Pane* GridPane::GetRowHeaderPane(int32_t r, CellPane* frame) {
    GridRowLine* record = GetRowRecord(r);
    return record && record->headerPanes ? record->headerPanes->PaneIn(CellArea(frame ? frame : GetCurrentFrame()))
                                         : nullptr;
}

bool GridPane::FindCellOfPane(Pane* pane, int32_t* c, int32_t* r) {
    *c = *r = 0;
    if (!pane || !columnRecords) return false;
    // Line numbers start at 1, which leaves 0 free both to start a walk with NextKey and to end
    // it. Header and footer panes are not searched: for them the result is false with 0, 0.
    for (int32_t column = columnRecords->NextKey(0); column; column = columnRecords->NextKey(column)) {
        SparseArray* lists = GetColumnRecord(column)->cellPanes;
        for (int32_t row = lists ? lists->NextKey(0) : 0; row; row = lists->NextKey(row))
            if (reinterpret_cast<GridPaneList*>(lists->Get(row))->Holds(pane)) {
                *c = column, *r = row;
                return true;
            }
    }
    return false;
}

// --- Forgetting ----------------------------------------------------------------------------

void GridPane::UnregisterPane(Pane* pane) {
    // Row headers are searched first, then for each column its header, footer and cells. The
    // search stops at the first hit, which is enough because placing a pane unregisters it from
    // its former place.
    if (!pane || !rowRecords || !columnRecords) return;
    for (int32_t row = rowRecords->NextKey(0); row; row = rowRecords->NextKey(row)) {
        GridRowLine* record = GetRowRecord(row);
        if (!record->headerPanes || !record->headerPanes->Remove(pane)) continue;
        if (record->headerPanes->IsEmpty()) {
            delete record->headerPanes;
            record->headerPanes = nullptr;
        }
        // Dropping the record may take the current key out of the array being walked, so the
        // function returns at once instead of going on.
        DropRowRecordIfDefault(row);
        return;
    }
    for (int32_t column = columnRecords->NextKey(0); column; column = columnRecords->NextKey(column)) {
        GridColumnLine* record = GetColumnRecord(column);
        for (GridPaneList** list : {&record->headerPanes, &record->footerPanes}) {
            if (!*list || !(*list)->Remove(pane)) continue;
            if ((*list)->IsEmpty()) {
                delete *list;
                *list = nullptr;
            }
            DropColumnRecordIfDefault(column);
            return;
        }
        SparseArray* lists = record->cellPanes;
        for (int32_t row = lists ? lists->NextKey(0) : 0; row; row = lists->NextKey(row)) {
            auto* list = reinterpret_cast<GridPaneList*>(lists->Get(row));
            if (!list->Remove(pane)) continue;
            // PruneCell may free the array that this loop walks as well as drop the column record;
            // nothing after it may use either.
            if (list->IsEmpty()) PruneCell(column, row);
            return;
        }
    }
}

void GridPane::PruneCell(int32_t c, int32_t r) {
    // Zero is accepted because the current cell, which SetCurrentCell passes in when it moves, may
    // be 0, 0. A cell whose list still holds panes is left untouched; otherwise the entry goes,
    // then the array if that was its last entry, then the record if nothing else keeps it.
    GridColumnLine* record = c > 0 ? GetColumnRecord(c) : nullptr;
    if (!record || !record->cellPanes || r < 1) return;
    auto* list = reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r));
    if (!list || !list->IsEmpty()) return;
    record->cellPanes->Remove(r, false);
    if (record->cellPanes->IsEmpty()) {
        delete record->cellPanes;
        record->cellPanes = nullptr;
    }
    DropColumnRecordIfDefault(c);
}

void GridPane::ForgetPanesOfLines(bool rows, int32_t p, int32_t count) {
    // Each pass removes the first entry until the count is 0. The panes are neither closed nor
    // detached, and the empty lists stay in the records, so the walks with NextKey below remain
    // valid.
    auto empty = [](GridPaneList* list) {
        while (list && list->Count() > 0) list->Remove(list->At(1));
    };
    for (int32_t line = p + count - 1; line >= p; --line) {
        if (rows) {
            if (GridRowLine* record = GetRowRecord(line)) empty(record->headerPanes);
            for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c))
                if (SparseArray* lists = GetColumnRecord(c)->cellPanes)
                    empty(reinterpret_cast<GridPaneList*>(lists->Get(line)));
        } else if (GridColumnLine* record = GetColumnRecord(line)) {
            empty(record->headerPanes);
            empty(record->footerPanes);
            for (int32_t r = record->cellPanes ? record->cellPanes->NextKey(0) : 0; r; r = record->cellPanes->NextKey(r))
                empty(reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r)));
        }
    }
}

// --- Following the lines ---------------------------------------------------------------------

void GridPane::FollowLines(bool rows) {
    if (!columnRecords || !rowRecords) return;
    auto move = [rows](GridPaneList* list, int32_t position, int32_t size) {
        for (int32_t n = 1; list && n <= list->Count(); ++n) {
            Pane* pane = list->At(n);
            // Only the axis whose lines changed is rewritten; the other coordinate and size are
            // read back from the pane.
            if (rows) {
                pane->MoveTo(pane->locationH, position, true);
                pane->SetSize(pane->width, size, true);
            } else {
                pane->MoveTo(position, pane->locationV, true);
                pane->SetSize(size, pane->height, true);
            }
        }
    };
    for (int32_t c = columnRecords->NextKey(0); c; c = columnRecords->NextKey(c)) {
        GridColumnLine* record = GetColumnRecord(c);
        if (!rows) {
            move(record->headerPanes, ColumnPosition(c), GetColumnWidth(c));
            move(record->footerPanes, ColumnPosition(c), GetColumnWidth(c));
        }
        // This walk is needed for rows too, because cell lists are reachable only through their
        // columns. If row 2 grows from 20 to 30, a pane in row 2 gets height 30 and one in row 3
        // moves down by 10.
        for (int32_t r = record->cellPanes ? record->cellPanes->NextKey(0) : 0; r; r = record->cellPanes->NextKey(r)) {
            auto* list = reinterpret_cast<GridPaneList*>(record->cellPanes->Get(r));
            if (rows) move(list, RowPosition(r), GetRowHeight(r));
            else move(list, ColumnPosition(c), GetColumnWidth(c));
        }
    }
    if (rows)
        for (int32_t r = rowRecords->NextKey(0); r; r = rowRecords->NextKey(r))
            move(GetRowRecord(r)->headerPanes, RowPosition(r), GetRowHeight(r));
}
