/*
 * Draws, scrolls and routes mouse events for one part of a grid frame, while the grid pane
 * supplies the line positions and paints the cells. GetPart decides which family of grid
 * operations is called, so one loop in DrawCells serves the cell area and the strips alike. After
 * a scroll, ScrollAndUpdate shifts the existing pixels and sends only the uncovered region back
 * through DrawCells. Panes embedded in cells are subviews here and are also registered with the
 * grid, so removing, copying and destroying them must keep both sides in step. The grid pointer
 * can be null, which the methods using it check first.
 */
#include "framework/views/grid/GridCellsView.h"

#include "framework/foundation/LinkedList.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/controls/EventRecord.h"
#include "platform/win32/Gdi.h"

#include <algorithm>

GridCellsView::GridCellsView(View* superview, GridPane* grid, const Shape* frame)
    : Scroller(superview, frame), grid(grid) {}

// The index climbs through the subviews, so UnregisterPane must leave that list unchanged, or
// every second pane would be missed.
GridCellsView::~GridCellsView() {
    // Embedded panes go with the view: the grid forgets them first.
    if (grid)
        for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) grid->UnregisterPane(pane);
}

// --- Drawing ---------------------------------------------------------------------

void GridCellsView::DrawContent(GraphicsPort* port) { DrawCells(port, nullptr); }

// Finds the range of lines under the view, then walks it once per drawing pass between the grid's
// begin and end calls for this part. Cell positions are counted from the grid's unscrolled origin;
// the scroll position only selects the lines to visit.
void GridCellsView::DrawCells(GraphicsPort* port, RegionShape* region) {
    if (!grid || grid->columnTotal < 1 || grid->rowTotal < 1) return;
    GridPart part = GetPart();
    if (part == kGridNoPart) return;
    CellPane* frame = GetFrame();
    // Column headers and footers have no rows of their own, so top and bottom stay 1 and the loop
    // visits each column once. A row header does the same with left and right.
    bool acrossStrip = part == kGridColumnHeader || part == kGridFooter;
    int32_t top = 1, bottom = 1, left = 1, right = 1;
    if (!acrossStrip) {
        // A result of 0 means no row at that pixel, and the range then falls back to the first or
        // last row. If five rows end at pixel 100 and the view reaches 300, bottom becomes 5.
        top = grid->RowAtPixel(scrollY);
        bottom = grid->RowAtPixel(scrollY + height);
        top = top ? top : 1;
        bottom = bottom ? bottom : grid->rowTotal;
    }
    if (part != kGridRowHeader) {
        left = grid->ColumnAtPixel(scrollX);
        right = grid->ColumnAtPixel(scrollX + width);
        left = left ? left : 1;
        right = right ? right : grid->columnTotal;
    }
    int32_t x0 = grid->ColumnPosition(left), y0 = grid->RowPosition(top);
    bool currentFrame = frame == grid->GetCurrentFrame();
    bool columnMajor = grid->columnMajorDrawing != 0;
    // Every pass repeats the whole range, so a later pass can paint over neighbours that an
    // earlier pass has finished.
    for (int32_t pass = 1; pass <= grid->drawingPasses; ++pass) {
        switch (part) {
        case kGridCells: grid->BeginCellsPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        case kGridColumnHeader:
            grid->BeginColumnHeaderPass(port, region, frame, scrollX, scrollY, width, height, pass);
            break;
        case kGridRowHeader: grid->BeginRowHeaderPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        default: grid->BeginFooterPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        }
        // The outer lines, then the inner ones; a line of size 0 is skipped.
        int32_t outerFirst = columnMajor ? left : top, outerLast = columnMajor ? right : bottom;
        // With columnMajor set, columns 2 to 3 and rows 1 to 2 are visited as column 2 with rows 1
        // and 2, then column 3 with rows 1 and 2. Otherwise row 1 is completed before row 2.
        int32_t innerFirst = columnMajor ? top : left, innerLast = columnMajor ? bottom : right;
        int32_t outerPosition = columnMajor ? x0 : y0;
        for (int32_t o = outerFirst; o <= outerLast; ++o) {
            int32_t outerSize = columnMajor ? grid->GetColumnWidth(o) : grid->GetRowHeight(o);
            if (outerSize == 0) continue;
            int32_t innerPosition = columnMajor ? y0 : x0;
            for (int32_t i = innerFirst; i <= innerLast; ++i) {
                int32_t innerSize = columnMajor ? grid->GetRowHeight(i) : grid->GetColumnWidth(i);
                if (innerSize == 0) continue;
                int32_t column = columnMajor ? o : i, row = columnMajor ? i : o;
                RectShape cell(columnMajor ? outerPosition : innerPosition, columnMajor ? innerPosition : outerPosition,
                               columnMajor ? outerSize : innerSize, columnMajor ? innerSize : outerSize);
                // The position advances before the visibility test, because a cell that is skipped
                // still takes up its space; after the test, later cells would land too far left or
                // too high.
                innerPosition += innerSize;
                bool meets = region ? region->Intersects(&cell) : port->IsRectShapeVisible(cell);
                if (!meets) continue;
                switch (part) {
                case kGridCells:
                    grid->DrawCell(port, region, frame, column, row, cell.x, cell.y, cell.width, cell.height,
                                   currentFrame, pass);
                    break;
                case kGridColumnHeader:
                    // Strip cells take only their place along the strip from the loop; across it
                    // they fill the whole view, from 0 to its height or width.
                    grid->DrawColumnHeaderCell(port, region, frame, column, cell.x, 0, cell.width, height, pass);
                    break;
                case kGridFooter:
                    grid->DrawFooterCell(port, region, frame, column, cell.x, 0, cell.width, height, pass);
                    break;
                default: grid->DrawRowHeaderCell(port, region, frame, row, 0, cell.y, width, cell.height, pass); break;
                }
            }
            outerPosition += outerSize;
        }
        switch (part) {
        case kGridCells: grid->EndCellsPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        case kGridColumnHeader:
            grid->EndColumnHeaderPass(port, region, frame, scrollX, scrollY, width, height, pass);
            break;
        case kGridRowHeader: grid->EndRowHeaderPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        default: grid->EndFooterPass(port, region, frame, scrollX, scrollY, width, height, pass); break;
        }
    }
}

// The scroller's own update runs first, then the pixels move against the scroll direction. Even
// without a port the contents are shifted, only the redrawing is left out.
void GridCellsView::ScrollAndUpdate(GraphicsPort* port, int32_t dh, int32_t dv) {
    if (dh == 0 && dv == 0) return;
    Scroller::ScrollAndUpdate(port, dh, dv);
    RegionShape uncovered;
    ScrollContents(-dh, -dv, &uncovered);
    if (port) {
        // An appearanceIndex of -2 keeps the index the port already has.
        port->SetAppearance(appearanceIndex == -2 ? port->GetAppearanceIndex() : appearanceIndex);
        port->SaveClip(false);
        // Clipping to the uncovered region keeps cells that straddle its edge from painting over
        // the pixels that were merely shifted.
        port->ClipToRegion(&uncovered, true);
        DrawCells(port, &uncovered);
        // Embedded panes are rendered after the cells, which would otherwise erase them. Each
        // OffsetOrigin needs its RestoreOrigin before the next pane, since every location is
        // relative to this view.
        for (int32_t n = 1; Pane* pane = GetSubview(n); ++n) {
            RectShape box(pane->locationH, pane->locationV, pane->width, pane->height);
            if (!pane->IsVisible() || !uncovered.Intersects(&box)) continue;
            port->OffsetOrigin(pane->locationH, pane->locationV);
            pane->Render(port);
            port->RestoreOrigin();
        }
        port->RestoreClip();
    }
    // GDI batches its calls, so the flush makes the scrolled picture appear now and not at some
    // later call.
    win32::GdiFlush();
}

// --- Sizes and scrolling by whole lines --------------------------------------------------

void GridCellsView::SetSize(int32_t newWidth, int32_t newHeight, bool redraw) {
    // The base class overwrites width and height, so the old values are kept to find the change.
    // Growing from 300 to 360 hands 60 to ResizeAllToFit, and the extent is updated only after the
    // columns have their new widths.
    int32_t oldWidth = width, oldHeight = height;
    Scroller::SetSize(newWidth, newHeight, redraw);
    if (!grid || GetPart() != kGridCells) return;
    if (width != oldWidth) {
        if (grid->columnsFillView && grid->columnTotal > 0) {
            grid->ResizeAllToFit(false, width - oldWidth);
            grid->UpdateColumnExtent();
        } else if (grid->scrollByWholeColumns) {
            grid->UpdateColumnExtent();
        }
    }
    if (height != oldHeight) {
        if (grid->rowsFillView && grid->rowTotal > 0) {
            grid->ResizeAllToFit(true, height - oldHeight);
            grid->UpdateRowExtent();
        } else if (grid->scrollByWholeRows) {
            grid->UpdateRowExtent();
        }
    }
}

// Scrolling up asks for the row just before the top edge, scrolling down for the row at it. With
// rows starting at 0, 20 and 40 and scrollY at 40, up measures the second row and down the third.
// Where no row is found, the default height is used.
int32_t GridCellsView::VerticalLineStep(bool up) {
    if (!grid || !grid->scrollByWholeRows) return 20;
    int32_t row = grid->RowAtPixel(up ? scrollY - 1 : scrollY);
    return row ? grid->GetRowHeight(row) : grid->defaultRowHeight;
}

int32_t GridCellsView::HorizontalLineStep(bool left) {
    if (!grid || !grid->scrollByWholeColumns) return 20;
    int32_t column = grid->ColumnAtPixel(left ? scrollX - 1 : scrollX);
    return column ? grid->GetColumnWidth(column) : grid->defaultColumnWidth;
}

namespace {

// Whole lines from the edge: forward from the line at the edge until the
// amount is reached, backward from the line just before it.
template <typename LineAt, typename SizeOf>
int32_t RoundToLines(int32_t amount, int32_t edge, int32_t count, LineAt lineAt, SizeOf sizeOf) {
    // The 64-bit sum cannot overflow while sizes are added, and it is cut to the 32-bit range on
    // return.
    int64_t sum = 0;
    if (amount >= 1) {
        // An amount of 25 over lines of 20 gives 40, as the line that reaches the amount counts in
        // full. If lineAt finds no line, the result is 0.
        for (int32_t line = lineAt(edge); line >= 1 && line <= count && sum < amount; ++line) sum += sizeOf(line);
        return int32_t(std::min<int64_t>(sum, INT32_MAX));
    }
    int64_t left = amount;
    // Here the negative amount is filled up towards zero: -25 becomes -5, then 15, which ends the
    // loop with a result of -40. An amount of 0 also comes this way and returns 0.
    for (int32_t line = lineAt(edge - 1); left < 0 && line >= 1; --line) {
        int32_t size = sizeOf(line);
        left += size;
        sum += size;
    }
    return -int32_t(std::min<int64_t>(sum, INT32_MAX));
}

} // namespace

int32_t GridCellsView::RoundVerticalScroll(int32_t amount) {
    if (!grid) return amount;
    return RoundToLines(
        amount, scrollY, grid->rowTotal, [this](int32_t y) { return grid->RowAtPixel(y); },
        [this](int32_t row) { return grid->GetRowHeight(row); });
}

int32_t GridCellsView::RoundHorizontalScroll(int32_t amount) {
    if (!grid) return amount;
    return RoundToLines(
        amount, scrollX, grid->columnTotal, [this](int32_t x) { return grid->ColumnAtPixel(x); },
        [this](int32_t column) { return grid->GetColumnWidth(column); });
}

// --- Mouse ------------------------------------------------------------------------------

int32_t GridCellsView::GetCursorAt(EventRecord* event) {
    // The position is passed on as it stands in the event, without the scroll offset that
    // HandleMouseDown adds.
    if (!grid || !event) return 0;
    switch (GetPart()) {
    case kGridCells: return grid->CellsCursor(this, event->x, event->y);
    case kGridColumnHeader: return grid->ColumnHeaderCursor(this, event->x, event->y);
    case kGridRowHeader: return grid->RowHeaderCursor(this, event->x, event->y);
    case kGridFooter: return grid->FooterCursor(this, event->x, event->y);
    default: return 0;
    }
}

void GridCellsView::HandleDragMoved(EventRecord* event) {
    if (!grid) return;
    switch (GetPart()) {
    case kGridCells: grid->CellsDragMoved(this, event); break;
    case kGridColumnHeader: grid->ColumnHeaderDragMoved(this, event); break;
    case kGridRowHeader: grid->RowHeaderDragMoved(this, event); break;
    case kGridFooter: grid->FooterDragMoved(this, event); break;
    default: break;
    }
}

// Gives the click to an embedded pane under it, or else to the grid. The event is shifted into
// content coordinates for the search and shifted back before returning, because the caller goes on
// using the same event.
bool GridCellsView::HandleMouseDown(EventRecord* event) {
    if (!grid || !event) return false;
    event->Offset(scrollX, scrollY);
    // Panes are tried from the last to the first, and a disabled or hidden one lets the click
    // through to whatever lies below.
    for (int32_t n = CountSubviews(); n >= 1; --n) {
        Pane* pane = GetSubview(n);
        if (!pane->IsEnabled() || !pane->IsVisible() || !pane->ContainsPoint(event->x, event->y)) continue;
        // The location is saved before dispatching, so the shift back still matches if the pane
        // moves meanwhile. With scrollY 100 and a pane at 120, y goes from 30 to 130 to 10, and
        // adding 120 - 100 gives 30 again.
        int32_t h = pane->locationH, v = pane->locationV;
        event->Offset(-h, -v);
        bool handled = pane->DispatchMouseEvent(event);
        event->Offset(h - scrollX, v - scrollY);
        return handled;
    }
    int32_t column, row;
    grid->CellAtPixel(event->x, event->y, &column, &row);
    switch (GetPart()) {
    case kGridCells: grid->CellsMouseDown(this, column, row, event); break;
    case kGridColumnHeader: grid->ColumnHeaderMouseDown(this, column, row, event); break;
    case kGridRowHeader: grid->RowHeaderMouseDown(this, column, row, event); break;
    case kGridFooter: grid->FooterMouseDown(this, column, row, event); break;
    default: break;
    }
    event->Offset(-scrollX, -scrollY);
    // A click that reaches the grid counts as handled whatever the grid did with it, whereas a
    // pane's own answer is passed on above.
    return true;
}

// --- Copies and embedded panes -------------------------------------------------------------

Pane* GridCellsView::Clone(View* newSuperview, GraphicsPort* port) {
    // The copy belongs to the same grid as its source, which lets CopyState look up the cells of
    // the source's panes there.
    auto* copy = new GridCellsView(newSuperview, grid);
    copy->CopyFrom(newSuperview, this, port);
    return copy;
}

void GridCellsView::CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) {
    // The cast is unchecked, so source must be a GridCellsView.
    CopyState(static_cast<CellPane*>(newSuperview), static_cast<GridCellsView*>(source), port);
}

void GridCellsView::CopyState(CellPane*, GridCellsView* source, GraphicsPort* port) {
    if (!source || source == this) return;
    // The source's panes are set aside so that the scroller's copy does not
    // clone them blindly; each is cloned into its own cell below.
    LinkedList aside(-1);
    LinkedList* panes = source->subviews;
    source->subviews = &aside;
    Scroller::CopyFrom(superview, source, port);
    // The real list must be back before the loop below, which reads the source's panes through
    // GetSubview, and before the local list goes out of scope.
    source->subviews = panes;
    if (!grid) return;
    for (int32_t n = 1; Pane* pane = source->GetSubview(n); ++n) {
        int32_t column, row;
        // A pane the grid has no cell for is not copied.
        if (!grid->FindCellOfPane(pane, &column, &row)) continue;
        Pane* copy = pane->Clone(this, port);
        grid->PlaceCellPaneIn(this, column, row, copy, false);
    }
}

void GridCellsView::GetVisibleRegion(RegionShape* region) {
    if (!grid || !superview) return Scroller::GetVisibleRegion(region);
    // Clearing first means a hidden view or frame reports an empty region. After that the grid's
    // region is only ever cut down, first to the frame and then to this view.
    region->Clear();
    if (!IsVisible() || !superview->IsVisible()) return;
    grid->GetVisibleRegion(region);
    int32_t h, v;
    superview->GetLocation(&h, &v);
    region->IntersectRect(RectShape(h, v, superview->width, superview->height));
    GetLocation(&h, &v);
    region->IntersectRect(RectShape(h, v, width, height));
}

void GridCellsView::RemoveSubview(Pane* pane) {
    Scroller::RemoveSubview(pane);
    if (grid) grid->UnregisterPane(pane);
}
