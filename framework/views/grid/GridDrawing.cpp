// The grid's strips, its default look (erased cells with their bottom and
// right edges as grid lines, push-button headers, text-box footers), and
// the queries and invalidations by line.
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"

#include <cstdio>

namespace {

// Standard elements and colours of the looks.
constexpr int32_t kTextBoxElement = 4;
constexpr int32_t kPushButtonElement = 9;
constexpr int32_t kWhite = 0;
constexpr int32_t kBlack = 10;
constexpr int32_t kGridLinePattern = 3;
constexpr int32_t kSolidPattern = 6;

// A header cell: a push button labelled with the text.
void DrawButtonCell(GraphicsPort* port, const char* text, int32_t x, int32_t y, int32_t w, int32_t h) {
    // The label exists only for this one call and is owned here.
    StringObject* label = CreateStringOfClass(kAnsiBufferClass);
    label->SetFromAnsiText(text);
    port->DrawStandardElement(kPushButtonElement, 0, x, y, w, h, label, 0);
    delete label;
}

} // namespace

// --- Strips -------------------------------------------------------------------------

void GridPane::SetColumnHeaderShown(bool flag) { ShowStrips(kGridColumnHeader, flag); }
void GridPane::SetRowHeaderShown(bool flag) { ShowStrips(kGridRowHeader, flag); }
void GridPane::SetFooterShown(bool flag) { ShowStrips(kGridFooter, flag); }

// Says whether a frame lies on the edge where a strip belongs. In a grid split into two rows of
// frames, those in row 1 carry column headers and those in row 2 footers. Any part other than the
// two headers is treated as the footer.
bool GridPane::CarriesStrip(CellPane* frame, GridPart part) {
    if (part == kGridColumnHeader) return frame->row <= 1;
    if (part == kGridRowHeader) return frame->column <= 1;
    return frame->row >= rowCount;
}

// Builds a strip to match the frame's cell area: same length, same image extent and same scroll
// offset, so that a strip added to a scrolled grid lines up at once. It does not show the strip;
// callers do that through ShowStripOf. Without a cell area the result is null.
GridCellsView* GridPane::MakeStrip(CellPane* frame, GridPart part) {
    GridCellsView* area = CellArea(frame);
    if (!area) return nullptr;
    auto* strip = new GridCellsView(frame, this);
    if (part == kGridRowHeader) {
        strip->SetSize(rowHeaderWidth, area->height, false);
        strip->SetImageSize(rowHeaderWidth, area->imageHeight, true, false);
        strip->OffsetScrollPosition(0, area->scrollY);
        frame->SetLeftStrip(strip, false);
        // The change hook runs after the strip is attached, because GetPart recognises a strip by
        // finding it in its frame.
        RowHeaderStripChanged(strip);
        return strip;
    }
    int32_t h = part == kGridColumnHeader ? columnHeaderHeight : footerHeight;
    strip->SetSize(area->width, h, false);
    strip->SetImageSize(area->imageWidth, h, true, false);
    strip->OffsetScrollPosition(area->scrollX, 0);
    if (part == kGridColumnHeader) {
        frame->SetTopStrip(strip, false);
        ColumnHeaderStripChanged(strip);
    } else {
        frame->SetBottomStrip(strip, false);
        FooterStripChanged(strip);
    }
    return strip;
}

namespace {

void ShowStripOf(CellPane* frame, GridPart part, bool flag) {
    if (part == kGridColumnHeader) frame->ShowTopStrip(flag, true);
    else if (part == kGridRowHeader) frame->ShowLeftStrip(flag, true);
    else frame->ShowBottomStrip(flag, true);
}

} // namespace

// Strips are created the first time they are needed and only hidden when switched off, so
// switching on again reuses them.
void GridPane::ShowStrips(GridPart part, bool flag) {
    bool& stored = part == kGridColumnHeader ? columnHeaderShown : part == kGridRowHeader ? rowHeaderShown : footerShown;
    if (stored == flag) return;
    for (CellPane* frame : cells) {
        if (!CarriesStrip(frame, part)) continue;
        GridCellsView* strip = Strip(frame, part);
        if (flag && !strip) strip = MakeStrip(frame, part);
        if (strip) ShowStripOf(frame, part, flag);
    }
    // Stored last, so the change hooks called from MakeStrip still see the old flag.
    stored = flag;
}

// Brings the strips back in line with the frames after a row or column of frames was added or
// removed. When a second row is added below a single one, the upper frame no longer carries a
// footer and loses its strip, while a frame now at the edge gets one if it has none.
void GridPane::FitStripsToFrames() {
    const std::pair<GridPart, int32_t> kinds[] = {{kGridColumnHeader, TableView::kTopStrip},
                                                  {kGridRowHeader, TableView::kLeftStrip},
                                                  {kGridFooter, TableView::kBottomStrip}};
    for (CellPane* frame : cells)
        for (auto [part, place] : kinds) {
            bool shown = part == kGridColumnHeader ? columnHeaderShown
                         : part == kGridRowHeader  ? rowHeaderShown
                                                   : footerShown;
            GridCellsView* strip = Strip(frame, part);
            if (!CarriesStrip(frame, part)) {
                // A frame copied from one at the edge brought a strip it
                // does not carry.
                if (strip) {
                    // The strip is detached before it is closed and deleted, so the frame no
                    // longer holds it when Layout runs.
                    Pane* gone = frame->DetachAttached(place);
                    gone->Close();
                    delete gone;
                    frame->Layout(false);
                }
            } else if (shown && !strip) {
                // Only missing strips are made; a hidden one stays as it is.
                MakeStrip(frame, part);
                ShowStripOf(frame, part, true);
            }
        }
}

bool GridPane::InsertCellLine(bool rows, int32_t index, int32_t position, bool fixed) {
    // A failed insertion leaves the strips alone. On success they are fitted after the base class
    // is done, since CarriesStrip depends on the frames' positions and on rowCount.
    if (!CellView::InsertCellLine(rows, index, position, fixed)) return false;
    FitStripsToFrames();
    return true;
}

void GridPane::DeleteCellLine(bool rows, int32_t n) {
    CellView::DeleteCellLine(rows, n);
    FitStripsToFrames();
}

bool GridPane::IsColumnHeaderVisible() {
    // The first frame answers for all of them, and the strip's real state is asked, not the
    // columnHeaderShown flag.
    GridCellsView* strip = Strip(FindCell(1, 1), kGridColumnHeader);
    return strip && strip->visible;
}
bool GridPane::IsRowHeaderVisible() {
    GridCellsView* strip = Strip(FindCell(1, 1), kGridRowHeader);
    return strip && strip->visible;
}
bool GridPane::IsFooterVisible() {
    // Footers belong to the last row of frames, so the frame is looked up at rowCount.
    GridCellsView* strip = Strip(FindCell(1, rowCount), kGridFooter);
    return strip && strip->visible;
}

void GridPane::SetColumnHeaderHeight(int32_t h) {
    // The height is kept even when no strip exists yet, because MakeStrip reads it later. The
    // member has 16 bits while existing strips receive the full value, so h has to fit in 16 bits
    // for both to agree.
    columnHeaderHeight = int16_t(h);
    for (CellPane* frame : cells)
        if (GridCellsView* strip = Strip(frame, kGridColumnHeader)) {
            // Only the height changes; the width follows the cell area. The frame is laid out
            // again to make room for the new size.
            strip->SetSize(strip->width, h, true);
            frame->Layout(true);
        }
}
void GridPane::SetRowHeaderWidth(int32_t w) {
    rowHeaderWidth = int16_t(w);
    for (CellPane* frame : cells)
        if (GridCellsView* strip = Strip(frame, kGridRowHeader)) {
            // Here the height is kept, because a row header runs along the rows.
            strip->SetSize(w, strip->height, true);
            frame->Layout(true);
        }
}
void GridPane::SetFooterHeight(int32_t h) {
    footerHeight = int16_t(h);
    for (CellPane* frame : cells)
        if (GridCellsView* strip = Strip(frame, kGridFooter)) {
            strip->SetSize(strip->width, h, true);
            frame->Layout(true);
        }
}

// --- The default look -------------------------------------------------------------------

void GridPane::BeginCellsPass(GraphicsPort* port, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                              int32_t) {
    // DrawCell sets no colours or pens itself and relies on this state for each cell of the pass.
    port->SetBackColor(kWhite);
    port->SetPenPattern(kGridLinePattern);
    port->SetPenColor(kBlack);
    port->SetPenWidth(1);
}

// The line starts at the bottom left corner, runs right by w - 1 and then up by h - 1. A cell at
// 10, 20 of size 50 by 16 gives a line from 10, 35 to 59, 35 and on to 59, 20. Neighbouring cells
// therefore share no line.
void GridPane::DrawCell(GraphicsPort* port, RegionShape*, CellPane*, int32_t, int32_t, int32_t x, int32_t y, int32_t w,
                        int32_t h, bool, int32_t) {
    port->EraseRect(x, y, w, h);
    // The bottom and right edges: the grid lines.
    port->DrawTwoLines(x, y + h - 1, w - 1, 0, 0, 1 - h);
}

void GridPane::EndCellsPass(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t, int32_t, int32_t,
                            int32_t, int32_t pass) {
    port->SetPenPattern(kSolidPattern);
    // The selection waits for the last pass, or the cells of a later pass would erase it. The
    // current cell's frame comes after this return too, so it is drawn only while a non-empty
    // selection is shown.
    if (pass != drawingPasses || !selectionShown || selection.GetCount() == 0) return;
    GridCellsView* area = CellArea(frame);
    if (!area) return;
    RegionShape selected;
    SelectionRegionInFrame(area, &selection, &selected);
    // A region is given when only part of the view is redrawn, and the selection must not be drawn
    // again outside it. A null region leaves the limit to the port's own clip.
    if (region) selected.Intersect(*region);
    if (!selected.IsEmptyBox()) DrawSelection(area, &selection, port, &selected);
    CellRange shown;
    VisibleRange(area, &shown);
    RectShape rect;
    // CurrentCellRect fills rect as part of the condition, so it has to succeed before the
    // rectangle is used. The frame is drawn only in the current frame and only if the cell is in
    // its visible range.
    if (frame == GetCurrentFrame() && currentCellShown && CurrentCellRect(currentCellColumn, currentCellRow, &rect) &&
        shown.ContainsCell(currentCellColumn, currentCellRow)) {
        port->SaveClip(false);
        // DrawCurrentCellFrame gets no region, so the clip holds it inside the part being redrawn.
        if (region) port->ClipToRegion(region, true);
        DrawCurrentCellFrame(port, currentCellColumn, currentCellRow, rect);
        port->RestoreClip();
    }
}

void GridPane::DrawColumnHeaderCell(GraphicsPort* port, RegionShape*, CellPane*, int32_t column, int32_t x, int32_t y,
                                    int32_t w, int32_t h, int32_t) {
    char letters[32];
    ColumnName(letters, sizeof letters, column);
    DrawButtonCell(port, letters, x, y, w, h);
}

void GridPane::DrawRowHeaderCell(GraphicsPort* port, RegionShape*, CellPane*, int32_t row, int32_t x, int32_t y,
                                 int32_t w, int32_t h, int32_t) {
    // The longest 32-bit number takes 11 characters with its sign, plus the terminator, so 16 are
    // enough.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", row);
    DrawButtonCell(port, digits, x, y, w, h);
}

void GridPane::DrawFooterCell(GraphicsPort* port, RegionShape*, CellPane*, int32_t, int32_t x, int32_t y, int32_t w,
                              int32_t h, int32_t) {
    // The default footer is an empty text box: no label is passed and the column is ignored.
    port->DrawStandardElement(kTextBoxElement, 0, x, y, w, h, nullptr, 0);
}

// --- Lines, rectangles and invalidation --------------------------------------------------------

int32_t GridPane::FirstVisibleColumn(int32_t frameColumn) {
    // The frame in row 1 stands for its whole column of frames. A result of 0 means there is no
    // such cell area or no column at that pixel.
    GridCellsView* area = CellArea(FindCell(frameColumn, 1));
    return area ? ColumnAtPixel(area->scrollX) : 0;
}
int32_t GridPane::LastVisibleColumn(int32_t frameColumn) {
    GridCellsView* area = CellArea(FindCell(frameColumn, 1));
    // The last pixel inside the view is scroll plus width minus 1: 299 for a scroll of 100 and a
    // width of 200. Unlike in DrawCells, a 0 for the space behind the last column is returned
    // unchanged.
    return area ? ColumnAtPixel(area->scrollX + area->width - 1) : 0;
}
int32_t GridPane::FirstVisibleRow(int32_t frameRow) {
    GridCellsView* area = CellArea(FindCell(1, frameRow));
    return area ? RowAtPixel(area->scrollY) : 0;
}
int32_t GridPane::LastVisibleRow(int32_t frameRow) {
    GridCellsView* area = CellArea(FindCell(1, frameRow));
    return area ? RowAtPixel(area->scrollY + area->height - 1) : 0;
}

// The rectangle covers the column through all rows, not just the visible ones, in the grid's
// unscrolled coordinates.
void GridPane::ColumnRect(int32_t column, RectShape* rect) {
    *rect = RectShape(ColumnPosition(column), 0, GetColumnWidth(column), RowEnd(rowTotal));
}
void GridPane::RowRect(int32_t row, RectShape* rect) {
    *rect = RectShape(0, RowPosition(row), ColumnEnd(columnTotal), GetRowHeight(row));
}
void GridPane::CellRect(int32_t column, int32_t row, RectShape* rect) {
    *rect = RectShape(ColumnPosition(column), RowPosition(row), GetColumnWidth(column), GetRowHeight(row));
}

namespace {

// One rectangle serves all frames, since it is given in grid coordinates and each cell area has
// its own scroll position. Only cell areas are refreshed; the strips are not touched.
void InvalidateIn(GridPane* grid, const RectShape& rect, bool currentFrameOnly, bool flag) {
    for (CellPane* frame : grid->cells) {
        if (currentFrameOnly && frame != grid->GetCurrentFrame()) continue;
        if (GridCellsView* area = GridPane::CellArea(frame)) area->RefreshRect(rect.x, rect.y, rect.width, rect.height, flag);
    }
}

} // namespace

void GridPane::InvalidateColumn(int32_t column, bool currentFrameOnly, bool flag) {
    RectShape rect;
    ColumnRect(column, &rect);
    InvalidateIn(this, rect, currentFrameOnly, flag);
}
void GridPane::InvalidateRow(int32_t row, bool currentFrameOnly, bool flag) {
    RectShape rect;
    RowRect(row, &rect);
    InvalidateIn(this, rect, currentFrameOnly, flag);
}
void GridPane::InvalidateCell(int32_t column, int32_t row, bool currentFrameOnly, bool flag) {
    RectShape rect;
    CellRect(column, row, &rect);
    InvalidateIn(this, rect, currentFrameOnly, flag);
}
void GridPane::InvalidateCurrentCell(bool currentFrameOnly, bool flag) {
    // Columns and rows count from 1, so a 0 in either means there is no cell to refresh.
    if (currentCellColumn > 0 && currentCellRow > 0)
        InvalidateCell(currentCellColumn, currentCellRow, currentFrameOnly, flag);
}
