// How a mouse-down reaches the parts of a grid, the cursor over line
// boundaries, and the two trackers.
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/cells/GridLinesPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"
#include "framework/views/grid/GridTrackers.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kOpen = CellRange::kOpenEnd;
constexpr int32_t kColumnBoundaryCursor = 9008;
constexpr int32_t kRowBoundaryCursor = 9009;

// A boundary under a coordinate along a strip: the line under it, whether
// the point is on its left (top) boundary, its right (bottom) one.
struct Boundary {
    // Stays 0 when lines of this kind can't be resized or the point hits none, and callers take 0
    // as no boundary.
    int32_t line = 0;
    // Both can be true on a very narrow line. TrackResize then lets the left (top) boundary win
    // and works on the line before.
    bool before = false, after = false;
};

// The coordinate is in the strip's scrolled content, the same space as RowPosition and
// ColumnPosition. For a line at 100 with size 50, the points 100 and 101 count as its near
// boundary and 149 as its far one. Hidden lines are never found, because the hit test passes over
// lines of size 0.
template <typename Grid>
Boundary BoundaryAt(Grid* grid, bool rows, int32_t at) {
    Boundary b;
    if (!(rows ? grid->rowsResizable : grid->columnsResizable)) return b;
    b.line = rows ? grid->RowAtPixel(at) : grid->ColumnAtPixel(at);
    if (!b.line) return b;
    int32_t p = rows ? grid->RowPosition(b.line) : grid->ColumnPosition(b.line);
    int32_t size = rows ? grid->GetRowHeight(b.line) : grid->GetColumnWidth(b.line);
    b.before = b.line > 1 && at - p <= 1;
    b.after = p + size - at <= 1;
    return b;
}

} // namespace

// --- Dispatch ----------------------------------------------------------------------

bool GridPane::DispatchMouseEvent(EventRecord* event) {
    // Tries the frames, then the lines between them, then the grid itself. The event is changed in
    // place to the coordinates of the pane being asked, so each Offset must be undone on every
    // path that leaves that pane, or the next candidate tests a wrong point.
    if (!event) return false;
    // The loop runs over a copy of the list, so a handler that adds or removes frames can't
    // invalidate the iteration.
    for (CellPane* frame : std::vector<CellPane*>(cells)) {
        // Read once before the dispatch: if a handler moves the frame, the Offset that undoes the
        // shift still uses the same numbers. The subview's location is saved for the same reason.
        int32_t fh = frame->locationH, fv = frame->locationV;
        if (!frame->IsVisible() || !frame->ContainsPoint(event->x, event->y)) continue;
        event->Offset(-fh, -fv);
        // Later subviews are asked first, so where two overlap the later one gets the press.
        for (int32_t n = frame->CountSubviews(); n >= 1; --n) {
            Pane* sub = frame->GetSubview(n);
            if (!sub->IsEnabled() || !sub->IsVisible() || !sub->ContainsPoint(event->x, event->y)) continue;
            int32_t sh = sub->locationH, sv = sub->locationV;
            event->Offset(-sh, -sv);
            GridPart part = kGridNoPart;
            for (GridPart each : {kGridCells, kGridColumnHeader, kGridRowHeader, kGridFooter})
                if (Strip(frame, each) == sub) part = each;
            bool handled = false, kept = false;
            if (part != kGridNoPart) {
                auto* view = static_cast<GridCellsView*>(sub);
                // The pressed frame becomes current before the press is offered, so the handlers
                // already find it as the current cell. A button-up doesn't switch frames.
                if (part == kGridCells && !event->buttonUp && frame != GetCurrentCell()) CellView::SetCurrentCell(frame);
                // The Offer methods get content coordinates with the scroll offset added, while
                // the event itself stays relative to the view for HandleMouseDown.
                int32_t x = event->x + view->scrollX, y = event->y + view->scrollY;
                switch (part) {
                case kGridCells: kept = OfferCellsMouseDown(view, x, y); break;
                case kGridColumnHeader: kept = OfferColumnHeaderMouseDown(view, x, y); break;
                case kGridRowHeader: kept = OfferRowHeaderMouseDown(view, x, y); break;
                default: kept = OfferFooterMouseDown(view, x, y); break;
                }
                // A true result from an Offer method skips the view's own handling. The search
                // then goes on to the remaining subviews and frames and can end in the grid's
                // HandleMouseDown.
                if (!kept) handled = view->HandleMouseDown(event);
            } else {
                handled = sub->DispatchMouseEvent(event);
            }
            event->Offset(sh, sv);
            // A press that the cell area was given ends the search even when the view returns
            // false. The headers and the footer end it only when they handled the press.
            if (handled || (part == kGridCells && !kept)) {
                event->Offset(fh, fv);
                return handled;
            }
        }
        event->Offset(fh, fv);
    }
    // The lines between frames keep their own dragging.
    if (GridLinesPane* lines = GetGridLines(); lines && lines->IsVisible() && lines->ContainsPoint(event->x, event->y)) {
        event->Offset(-lines->locationH, -lines->locationV);
        bool handled = lines->DispatchMouseEvent(event);
        event->Offset(lines->locationH, lines->locationV);
        if (handled) return true;
    }
    return HandleMouseDown(event);
}

// --- Cursors and resizing -----------------------------------------------------------------

int32_t GridPane::ColumnHeaderCursor(GridCellsView*, int32_t h, int32_t) {
    // With columnsFillView set, the far edge of the last column gets no resize cursor: the columns
    // share a fixed total, and no later column could take up the change. Its near edge still
    // counts, since that resizes the column before.
    Boundary b = BoundaryAt(this, false, h);
    if (b.before || (b.after && !(b.line == columnTotal && columnsFillView))) return kColumnBoundaryCursor;
    return 0;
}

int32_t GridPane::RowHeaderCursor(GridCellsView*, int32_t, int32_t v) {
    Boundary b = BoundaryAt(this, true, v);
    if (b.before || (b.after && !(b.line == rowTotal && rowsFillView))) return kRowBoundaryCursor;
    return 0;
}

namespace {

// The common part of the two resize tracks: the event's point along the
// strip picks a boundary, a double-click asks for a size to fit, a press
// drags the boundary in the frame's cell area.
bool TrackResize(GridPane* grid, bool rows, GridCellsView* strip, EventRecord* event, int32_t* line, int32_t* size) {
    *line = *size = 0;
    if (!strip || !event) return false;
    // The event carries the strip's content coordinates here, as BoundaryAt needs. They become
    // view coordinates only for the tracker, further down.
    int32_t at = rows ? event->y : event->x;
    Boundary b = BoundaryAt(grid, rows, at);
    if (!b.line) return false;
    // Inside a line, away from both boundaries, only a double-click counts, and only when the grid
    // allows fitting. A plain press returns false and is left to the caller.
    if (!b.before && !b.after) {
        bool fit = rows ? grid->rowDoubleClickFit : grid->columnDoubleClickFit;
        if (!fit || !event->IsMultiClick()) return false;
        *line = b.line;
        *size = rows ? grid->OptimalRowHeight(b.line, 1, kOpen) : grid->OptimalColumnWidth(b.line, 1, kOpen);
        return true;
    }
    *line = b.before ? b.line - 1 : b.line;
    // On a boundary, a double-click reports size -1, which SetLineSize takes as a return to the
    // default size.
    if (event->IsMultiClick()) {
        *size = -1;
        return true;
    }
    CellPane* frame = strip->GetFrame();
    GridCellsView* area = GridPane::CellArea(frame);
    if (!area) return true;
    // Into the cell area's own coordinates: the strip scrolls with it.
    EventRecord local = *event;
    // Along the strip the cell area's scroll offset is taken off. Across it the point goes from
    // strip content to strip view, then to the frame, then to the cell area, which lies at another
    // location in the same frame.
    local.x = rows ? event->x - strip->scrollX + strip->locationH - area->locationH : event->x - area->scrollX;
    local.y = rows ? event->y - area->scrollY : event->y - strip->scrollY + strip->locationV - area->locationV;
    // The tracker's position is in view coordinates and knows nothing of scrolling, so the
    // distance scrolled during the drag is added afterwards. With an old width of 80, a line
    // dragged from 200 to 230 and 40 pixels scrolled, the new width is 80 + 30 + 40 = 150.
    int32_t before = rows ? area->scrollY : area->scrollX;
    int32_t old = rows ? grid->GetRowHeight(*line) : grid->GetColumnWidth(*line);
    GridResizeTracker tracker(grid, frame, local, old,
                              rows ? grid->defaultMinimumRowHeight : grid->defaultMinimumColumnWidth,
                              rows ? grid->defaultMaximumRowHeight : grid->defaultMaximumColumnWidth, rows);
    tracker.Track();
    int32_t after = rows ? area->scrollY : area->scrollX;
    *size = std::max(0, old + (tracker.position - tracker.start) + (after - before));
    return true;
}

} // namespace

bool GridPane::TrackColumnResize(GridCellsView* strip, EventRecord* event, int32_t* column, int32_t* width) {
    return TrackResize(this, false, strip, event, column, width);
}

bool GridPane::TrackRowResize(GridCellsView* strip, EventRecord* event, int32_t* row, int32_t* height) {
    return TrackResize(this, true, strip, event, row, height);
}

void GridPane::TrackSelection(GridCellsView* part, EventRecord* event) {
    // The select tracker replaces a missed line with the last one, which needs at least one column
    // and one row.
    if (!part || !event || columnTotal < 1 || rowTotal < 1) return;
    GridPart which = part->GetPart();
    if (which != kGridCells && which != kGridColumnHeader && which != kGridRowHeader) return;
    GridSelectTracker tracker(this, part, which, *event);
    tracker.Track();
}

// --- GridResizeTracker ------------------------------------------------------------------

GridResizeTracker::GridResizeTracker(GridPane*, CellPane* frame, const EventRecord& event, int32_t currentSize,
                                     int32_t minimum, int32_t maximum, bool vertical)
    : MouseTracker(GridPane::CellArea(frame), event), vertical(vertical) {
    // One of the two flags is true for each kind of drag. AutoScroll below sets the same
    // direction's distance to zero.
    SetScrollPane(GridPane::CellArea(frame), vertical, !vertical);
    start = vertical ? event.y : event.x;
    // The limits on the size become limits on the line's place. With a start of 200, a current
    // size of 80, a minimum of 20 and a maximum of 300, the line may move between 140 and 420.
    lowest = start + minimum - currentSize;
    highest = start + maximum - currentSize;
    position = accumulated = start;
}

// The pen set here serves DrawFeedback for the whole drag, until Finish sets mode, pattern and
// width for normal drawing.
void GridResizeTracker::Begin(GraphicsPort* port) {
    port->SetPenMode(2);
    port->SetPenColor(10);
    port->SetPenPattern(3);
    port->SetPenWidth(3);
}

void GridResizeTracker::Finish(GraphicsPort* port, Pane*) {
    port->SetPenMode(0);
    port->SetPenPattern(6);
    port->SetPenWidth(1);
}

// Draws one line across the whole cell area at the current position and ignores the flag, so
// whoever moves the line must call it before and after changing position.
void GridResizeTracker::DrawFeedback(GraphicsPort* port, bool) {
    Pane* target = GetTargetPane();
    if (vertical) port->DrawLine(0, position, target->width, position);
    else port->DrawLine(position, 0, position, target->height);
}

void GridResizeTracker::TrackMove(GraphicsPort* port, Pane*, Pane*, int32_t dh, int32_t dv) {
    int32_t move = vertical ? dv : dh;
    // This sum follows the mouse without limits, while position is held inside them. With lowest
    // at 140 and the mouse at 120, a move back of 15 gives 135 and the line stays. Another 10
    // gives 145 and the line follows again, so it never drifts from the pointer.
    accumulated += move;
    if ((position <= lowest && move < 0) || (position >= highest && move > 0)) return;
    // The line stays within the cell area: its own left (top) edge is 0
    // in the coordinates the position is kept in.
    int32_t edge = 0;
    int32_t next = accumulated < lowest ? lowest : accumulated < edge ? edge : accumulated > highest ? highest : accumulated;
    // No drawing when the held position is unchanged, which avoids flicker at the limits.
    if (next == position) return;
    DrawFeedback(port, true);
    position = next;
    DrawFeedback(port, false);
}

// Scrolls only along the resized axis, then moves the limits against the scroll. They are in view
// coordinates, and TrackResize adds the scrolled distance to the size: after 16 pixels of scroll a
// lowest of 140 must become 124 to stand for the same minimum. The distance is measured, not taken
// from the arguments, since the scroll may stop short.
void GridResizeTracker::AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) {
    auto* area = static_cast<GridCellsView*>(GetTargetPane());
    int32_t before = vertical ? area->scrollY : area->scrollX;
    MouseTracker::AutoScroll(port, vertical ? 0 : dh, vertical ? dv : 0);
    int32_t scrolled = (vertical ? area->scrollY : area->scrollX) - before;
    lowest -= scrolled;
    highest -= scrolled;
}

// --- GridSelectTracker -------------------------------------------------------------------

namespace {

// The press arrives in content coordinates, but the tracker base works in those of the view, so
// the scroll offset comes off a copy.
EventRecord Unscrolled(GridCellsView* part, const EventRecord& event) {
    EventRecord local = event;
    local.x -= part->scrollX;
    local.y -= part->scrollY;
    return local;
}

// Sorts the two corners, so a sweep up or to the left still gives a range whose first line is not
// after its last.
CellRange Block(int32_t c1, int32_t r1, int32_t c2, int32_t r2) {
    return CellRange(std::min(c1, c2), std::min(r1, r2), std::max(c1, c2), std::max(r1, r2));
}

} // namespace

// Policies 1 to 3 select rows, 4 to 6 columns, 7 to 9 cells. A header can select only its own kind
// of line: a column header turns 8 into 5 and 9 into 6, a row header turns 8 into 2 and 9 into 3,
// and policies that don't fit become 0, which selects nothing.
int32_t GridSelectTracker::EffectivePolicy(int32_t policy, int32_t kind) {
    if (kind == kGridColumnHeader) {
        if ((policy >= 1 && policy <= 3) || policy == 7) return 0;
        if (policy == 8) return 5;
        if (policy == 9) return 6;
    } else if (kind == kGridRowHeader) {
        if (policy >= 4 && policy <= 7) return 0;
        if (policy == 8) return 2;
        if (policy == 9) return 3;
    }
    return policy;
}

// The constructor already applies the press to the selection. Tracking only extends it, and a
// click without movement needs nothing more. The event must be in content coordinates, since
// CellAtPixel reads it directly.
GridSelectTracker::GridSelectTracker(GridPane* grid, GridCellsView* part, int32_t kind, const EventRecord& event)
    : MouseTracker(part, Unscrolled(part, event)), grid(grid), part(part), kind(kind),
      policy(EffectivePolicy(grid->selectionPolicy, kind)) {
    bool horizontal = kind != kGridRowHeader, verticalScroll = kind != kGridColumnHeader;
    SetScrollPane(part, !horizontal, !verticalScroll);
    int32_t c, r;
    grid->CellAtPixel(event.x, event.y, &c, &r);
    // A point that hits no line, such as one past the end, counts as the last line.
    if (!c) c = grid->columnTotal;
    if (!r) r = grid->rowTotal;
    int32_t currentColumn = grid->currentCellColumn, currentRow = grid->currentCellRow;
    bool shift = event.shift, ctrl = event.command;
    int32_t base = policy;
    // These three policies let the command key toggle. Command without shift flips the line or
    // cell under the mouse and starts an additive sweep. Anything else falls back to the plain
    // policy one lower, so 3 acts as 2 and 6 as 5.
    if (policy == 3 || policy == 6 || policy == 9) {
        if (ctrl && !shift) {
            additive = true;
            bool selected = policy == 3   ? grid->IsRowSelected(r)
                            : policy == 6 ? grid->IsColumnSelected(c)
                                          : grid->IsCellSelected(c, r);
            // Decides the direction of the whole sweep: a drag that starts on something selected
            // deselects, any other selects.
            anchorWasSelected = selected;
            CellRange line = policy == 3   ? CellRange(1, r, kOpen, r)
                             : policy == 6 ? CellRange(c, 1, c, kOpen)
                                           : CellRange(c, r, c, r);
            if (selected) grid->SelectRange(line, 2, -1, -1, true);
            else grid->SelectRange(line, 1, c, r, true);
            // The toggle has done the work, so the switch below must not replace the selection.
            base = 0;
        } else {
            // Command with shift counts as a plain click. Under policy 9 that leads to base 7,
            // while shift alone gives 8 and extends a block.
            if (ctrl && shift) shift = false;
            base = policy == 3 ? 2 : policy == 6 ? 5 : 8;
            // A plain click in policy 9 selects the cell even when selected.
            if (policy == 9 && !shift) base = 7;
        }
    }
    // A current cell of 0 means there is none, and a shift-click then acts as a plain one.
    bool haveCurrent = currentColumn > 0 && currentRow > 0;
    switch (base) {
    case 1: grid->SelectRows(r, 1, 0, c, r, true); break;
    case 4: grid->SelectColumns(c, 1, 0, c, r, true); break;
    case 7: grid->SelectCell(c, r, 0, c, r, true); break;
    case 2:
        // Shift extends from the current row, which stays the anchor: with row 4 current, a click
        // on row 7 selects 4 rows from row 4. Without shift, a click on a selected row moves only
        // the current cell and keeps the selection.
        if (shift && haveCurrent)
            grid->SelectRows(std::min(r, currentRow), std::abs(r - currentRow) + 1, 0, currentColumn, currentRow, true);
        else if (grid->IsRowSelected(r))
            grid->SetCurrentCell(c, r, false, true);
        else
            grid->SelectRows(r, 1, 0, c, r, true);
        break;
    case 5:
        if (shift && haveCurrent)
            grid->SelectColumns(std::min(c, currentColumn), std::abs(c - currentColumn) + 1, 0, currentColumn,
                                currentRow, true);
        else if (grid->IsColumnSelected(c))
            grid->SetCurrentCell(c, r, false, true);
        else
            grid->SelectColumns(c, 1, 0, c, r, true);
        break;
    case 8:
        if (shift && haveCurrent)
            grid->SelectRange(Block(currentColumn, currentRow, c, r), 0, currentColumn, currentRow, true);
        else if (grid->IsCellSelected(c, r))
            grid->SetCurrentCell(c, r, false, true);
        else
            grid->SelectCell(c, r, 0, c, r, true);
        break;
    default: break;
    }
    // Taken after the toggle above, so the snapshot already has the first line or cell added or
    // removed. UpdateSelection builds each step of the sweep from it.
    if (additive) {
        snapshot.AppendCopies(&grid->selection);
        anchorColumn = c, anchorRow = r;
    }
    mouseColumn = c, mouseRow = r;
}

// Shown only for a sweep that deselects. It reads mouseColumn and mouseRow, so it has to run once
// before they or the scroll offset change, and once after.
void GridSelectTracker::DrawSweptFrame() {
    if (additive && anchorWasSelected)
        grid->DrawRangeFrame(Block(anchorColumn, anchorRow, mouseColumn, mouseRow), 2);
}

void GridSelectTracker::Begin(GraphicsPort*) { DrawSweptFrame(); }
void GridSelectTracker::Finish(GraphicsPort*, Pane*) { DrawSweptFrame(); }

void GridSelectTracker::AutoScroll(GraphicsPort* port, int32_t dh, int32_t dv) {
    DrawSweptFrame();
    MouseTracker::AutoScroll(port, dh, dv);
    DrawSweptFrame();
}

void GridSelectTracker::TrackMove(GraphicsPort*, Pane*, Pane*, int32_t, int32_t) { UpdateSelection(); }

// Works from the mouse's place on the screen rather than from the move distances, so scrolling
// during the drag is taken into account by itself.
void GridSelectTracker::UpdateSelection() {
    int32_t screenH, screenV, partH, partV;
    GetScreenPoint(&screenH, &screenV);
    part->GetScreenLocation(&partH, &partV);
    int32_t x = screenH - partH + part->scrollX, y = screenV - partV + part->scrollY;
    GridCellsView* area = GridPane::CellArea(part->GetFrame());
    // A header has the cell area's extent along its lines and its own size across them. Outside
    // these bounds the last sweep simply stands.
    int32_t extentX = kind == kGridRowHeader ? part->width : area ? area->imageWidth : part->imageWidth;
    int32_t extentY = kind == kGridColumnHeader ? part->height : area ? area->imageHeight : part->imageHeight;
    if (x < 0 || y < 0 || x > extentX || y > extentY) return;
    int32_t c, r;
    grid->CellAtPixel(x, y, &c, &r);
    if (!c || !r) return;
    bool rowsPolicy = policy == 2 || policy == 3, columnsPolicy = policy == 5 || policy == 6;
    bool blockPolicy = policy == 8 || policy == 9;
    // A row policy ignores movement between columns and a column policy movement between rows.
    // Policies 0, 1, 4 and 7 match none of the three, so dragging changes nothing under them.
    bool changed = (rowsPolicy && r != mouseRow) || (columnsPolicy && c != mouseColumn) ||
                   (blockPolicy && (r != mouseRow || c != mouseColumn));
    if (!changed) return;
    DrawSweptFrame();
    // Whole rows and columns run to the open end, so they also cover lines added later.
    auto swept = [&](int32_t fromColumn, int32_t fromRow) {
        if (rowsPolicy) return CellRange(1, std::min(fromRow, r), kOpen, std::max(fromRow, r));
        if (columnsPolicy) return CellRange(std::min(fromColumn, c), 1, std::max(fromColumn, c), kOpen);
        return Block(fromColumn, fromRow, c, r);
    };
    // Each step starts from a fresh copy of the snapshot, so lines the mouse has left get their
    // old state back. With rows 2 to 8 selected, a press on row 5 leaves 2 to 4 and 6 to 8.
    // Dragging to 7 leaves 2 to 4 and 8, and going back to 6 restores row 7.
    if (additive) {
        CellRangeList copy;
        copy.AppendCopies(&snapshot);
        CellRange range = swept(anchorColumn, anchorRow);
        if (anchorWasSelected) CellRangeList::Subtract(range, &copy);
        else CellRangeList::Add(range, &copy);
        if (anchorWasSelected) grid->SelectRanges(&copy, 0, -1, -1, true);
        else grid->SelectRanges(&copy, 0, anchorColumn, anchorRow, true);
    } else if (grid->currentCellColumn > 0 && grid->currentCellRow > 0) {
        // Here the grid's current cell is the fixed corner of the sweep, and mode 0 puts the new
        // range in place of the former one.
        grid->SelectRange(swept(grid->currentCellColumn, grid->currentCellRow), 0, -1, -1, true);
    }
    mouseColumn = c, mouseRow = r;
    DrawSweptFrame();
}
