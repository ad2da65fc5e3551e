// GridPane: the framework's spreadsheet-like view. Cells sit in numbered
// columns and rows (from 1; 0 means no line), each line with its own size,
// limits and visibility; a multiple selection of cell ranges and a current
// cell are drawn by inverting pixels; panes can be embedded in cells.
//
// The grid is a CellView whose frames (CellPane table views) show the same
// table scrolled independently; each frame's scrolled content is a
// GridCellsView (the cell area) and its top, left and bottom strips are
// GridCellsViews too (column header, row header, footer).
//
// Lines that differ from the defaults have a record (GridColumnLine,
// GridRowLine) in a sparse array keyed by line number; a record that
// becomes default again is destroyed at once, so a grid of a million plain
// rows holds no record at all.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/views/cells/CellView.h"
#include "framework/views/grid/CellRange.h"

#include <cstdint>
#include <vector>

class CellPane;
class DynamicArray;
class EventRecord;
class GraphicsPort;
class GridCellsView;
class LinkedList;
class RegionShape;
class RectShape;
class SparseArray;
class StringObject;

// The panes shown at one place of the grid, at most one per frame. The list
// does not own them.
class GridPaneList : public RootObject {
public:
    GridPaneList();
    ~GridPaneList() override;
    virtual bool IsEmpty();
    // Closes and destroys every pane, taking each out first; the place
    // (column, -1 header; column, -2 footer; -1, row row header) is for
    // subclasses.
    virtual void DestroyPanes(class GridPane* grid, int32_t column, int32_t row);

    int32_t Count();
    Pane* At(int32_t n);
    void Append(Pane* pane);
    bool Remove(Pane* pane);
    bool Holds(Pane* pane);
    // The pane whose superview is the cell area, or null.
    Pane* PaneIn(View* cellArea);

    LinkedList* panes;
};

// What a column and a row record share: the size (-1: the grid's
// default), the limits (-1: none) and the visible flag.
class GridLine : public RootObject {
public:
    explicit GridLine(int16_t size) : size(size) {}
    // Sizes and limits -1, visible, and no pane list.
    virtual bool IsDefault() const;

    int16_t size;
    int16_t minimum = -1;
    int16_t maximum = -1;
    uint8_t visible = 1;
};

class GridColumnLine : public GridLine {
public:
    using GridLine::GridLine;
    ~GridColumnLine() override;
    bool IsDefault() const override;

    GridPaneList* headerPanes = nullptr;
    GridPaneList* footerPanes = nullptr;
    // GridPaneLists keyed by row.
    SparseArray* cellPanes = nullptr;
};

class GridRowLine : public GridLine {
public:
    using GridLine::GridLine;
    ~GridRowLine() override;
    bool IsDefault() const override;

    GridPaneList* headerPanes = nullptr;
};

// The parts of a frame that show cells.
enum GridPart : int32_t { kGridCells = 0, kGridColumnHeader = 1, kGridRowHeader = 2, kGridFooter = 3, kGridNoPart = -1 };

class GridPane : public CellView {
public:
    GridPane(View* superview, bool verticalBar, bool horizontalBar, bool verticalSplitBox, bool horizontalSplitBox,
             int32_t columns, int32_t rows, bool rowHeaderShown, bool columnHeaderShown, bool footerShown,
             const Shape* frame = nullptr);
    ~GridPane() override;
    void Close() override;
    bool DispatchMouseEvent(EventRecord* event) override;
    // Splitting and joining frames keep each strip in the frames at its
    // edge.
    bool InsertCellLine(bool rows, int32_t index, int32_t position, bool fixed) override;
    void DeleteCellLine(bool rows, int32_t n) override;
    // The extra size reserved for a frame along an axis.
    virtual int32_t GetFixedMargin(int32_t frameIndex, bool vertical);

    // --- Line operations a subclass may replace ---
    virtual int32_t OptimalColumnWidth(int32_t column, int32_t firstRow, int32_t lastRow);
    virtual void InsertColumns(int32_t position, int32_t count, bool shiftSelection);
    virtual void DeleteColumns(int32_t position, int32_t count, bool keepPanes, bool shiftSelection);
    virtual void UpdateColumnExtent();
    virtual int32_t OptimalRowHeight(int32_t row, int32_t firstColumn, int32_t lastColumn);
    virtual void InsertRows(int32_t position, int32_t count, bool shiftSelection);
    virtual void DeleteRows(int32_t position, int32_t count, bool keepPanes, bool shiftSelection);
    virtual void UpdateRowExtent();
    virtual GridPaneList* NewCellPaneList() { return new GridPaneList; }
    virtual GridPaneList* NewColumnHeaderPaneList() { return new GridPaneList; }
    virtual GridPaneList* NewFooterPaneList() { return new GridPaneList; }
    virtual GridPaneList* NewRowHeaderPaneList() { return new GridPaneList; }
    virtual void SelectRange(const CellRange& range, int32_t mode, int32_t column, int32_t row, bool redraw);
    virtual void SelectRanges(CellRangeList* ranges, int32_t mode, int32_t column, int32_t row, bool redraw);
    virtual void StoreCurrentCell(int32_t column, int32_t row);

    // Drawing per part: the pass brackets get (port, region or null, frame,
    // scroll x, scroll y, part width, part height, pass).
    virtual void BeginCellsPass(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t sx, int32_t sy,
                                int32_t w, int32_t h, int32_t pass);
    virtual void EndCellsPass(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t sx, int32_t sy,
                              int32_t w, int32_t h, int32_t pass);
    virtual void DrawCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column, int32_t row,
                          int32_t x, int32_t y, int32_t w, int32_t h, bool currentFrame, int32_t pass);
    virtual void BeginColumnHeaderPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                                       int32_t) {}
    virtual void EndColumnHeaderPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                                     int32_t) {}
    virtual void DrawColumnHeaderCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column,
                                      int32_t x, int32_t y, int32_t w, int32_t h, int32_t pass);
    virtual void BeginFooterPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                                 int32_t) {}
    virtual void EndFooterPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                               int32_t) {}
    virtual void DrawFooterCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column, int32_t x,
                                int32_t y, int32_t w, int32_t h, int32_t pass);
    virtual void BeginRowHeaderPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                                    int32_t) {}
    virtual void EndRowHeaderPass(GraphicsPort*, RegionShape*, CellPane*, int32_t, int32_t, int32_t, int32_t,
                                  int32_t) {}
    virtual void DrawRowHeaderCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t row, int32_t x,
                                   int32_t y, int32_t w, int32_t h, int32_t pass);
    // Called when a strip is made and once per inserted line.
    virtual void ColumnHeaderStripChanged(GridCellsView*) {}
    virtual void RowHeaderStripChanged(GridCellsView*) {}
    virtual void FooterStripChanged(GridCellsView*) {}
    // Offered a mouse-down (point in the part's scrolled coordinates) before
    // the part gets it; true keeps it from the part.
    virtual bool OfferCellsMouseDown(GridCellsView*, int32_t, int32_t) { return false; }
    virtual bool OfferColumnHeaderMouseDown(GridCellsView*, int32_t, int32_t) { return false; }
    virtual bool OfferRowHeaderMouseDown(GridCellsView*, int32_t, int32_t) { return false; }
    virtual bool OfferFooterMouseDown(GridCellsView*, int32_t, int32_t) { return false; }
    // A mouse-down that no embedded pane took, with the line(s) under it.
    virtual void CellsMouseDown(GridCellsView*, int32_t, int32_t, EventRecord*) {}
    virtual void ColumnHeaderMouseDown(GridCellsView*, int32_t, int32_t, EventRecord*) {}
    virtual void RowHeaderMouseDown(GridCellsView*, int32_t, int32_t, EventRecord*) {}
    virtual void FooterMouseDown(GridCellsView*, int32_t, int32_t, EventRecord*) {}
    virtual void CellsDragMoved(GridCellsView*, EventRecord*) {}
    virtual void ColumnHeaderDragMoved(GridCellsView*, EventRecord*) {}
    virtual void RowHeaderDragMoved(GridCellsView*, EventRecord*) {}
    virtual void FooterDragMoved(GridCellsView*, EventRecord*) {}
    // Cursor ids over a part (point in its scrolled coordinates); 0 none.
    virtual int32_t CellsCursor(GridCellsView*, int32_t, int32_t) { return 0; }
    virtual int32_t ColumnHeaderCursor(GridCellsView* part, int32_t h, int32_t v);
    virtual int32_t RowHeaderCursor(GridCellsView* part, int32_t h, int32_t v);
    virtual int32_t FooterCursor(GridCellsView*, int32_t, int32_t) { return 0; }
    virtual void DrawSelection(GridCellsView* part, CellRangeList* list, GraphicsPort* port, RegionShape* region);
    virtual void DrawCurrentCellFrame(GraphicsPort* port, int32_t column, int32_t row, const RectShape& rect);

    // --- Counts ---
    int32_t GetColumnCount() const { return columnTotal; }
    int32_t GetRowCount() const { return rowTotal; }
    void SetColumnCount(int32_t n, bool keepPanes);
    void SetRowCount(int32_t n, bool keepPanes);
    void AddColumns(int32_t count, bool shiftSelection) { InsertColumns(columnTotal + 1, count, shiftSelection); }
    void AddRows(int32_t count, bool shiftSelection) { InsertRows(rowTotal + 1, count, shiftSelection); }
    void DeleteColumn(int32_t column, bool keepPanes, bool shiftSelection) {
        DeleteColumns(column, 1, keepPanes, shiftSelection);
    }
    void DeleteRow(int32_t row, bool keepPanes, bool shiftSelection) { DeleteRows(row, 1, keepPanes, shiftSelection); }

    // --- Sizes, limits, visibility (line 0: the defaults) ---
    int32_t GetColumnWidth(int32_t column);
    int32_t GetRowHeight(int32_t row);
    void SetColumnWidth(int32_t width, int32_t column);
    void SetRowHeight(int32_t height, int32_t row);
    void SetColumnWidthLimits(int32_t minimum, int32_t maximum, int32_t column);
    void SetRowHeightLimits(int32_t minimum, int32_t maximum, int32_t row);
    void GetColumnWidthLimits(int32_t column, int32_t* minimum, int32_t* maximum);
    void GetRowHeightLimits(int32_t row, int32_t* minimum, int32_t* maximum);
    void SetColumnVisible(int32_t column, bool visible);
    void SetRowVisible(int32_t row, bool visible);
    bool IsColumnVisible(int32_t column);
    bool IsRowVisible(int32_t row);
    // 1 all shown, 0 all hidden, 2 mixed.
    int32_t GetColumnsVisibility(int32_t first, int32_t last);
    int32_t GetRowsVisibility(int32_t first, int32_t last);
    void DistributeColumnWidthChange(int32_t column, int32_t oldWidth, int32_t newWidth);
    void DistributeRowHeightChange(int32_t row, int32_t oldHeight, int32_t newHeight);

    // --- Positions and hit tests (cell-area image coordinates) ---
    int32_t ColumnPosition(int32_t column);
    int32_t RowPosition(int32_t row);
    int32_t ColumnEnd(int32_t column) { return ColumnPosition(column) + GetColumnWidth(column); }
    int32_t RowEnd(int32_t row) { return RowPosition(row) + GetRowHeight(row); }
    int32_t ColumnAtPixel(int32_t x);
    int32_t RowAtPixel(int32_t y);
    void CellAtPixel(int32_t x, int32_t y, int32_t* column, int32_t* row);
    // A point in the grid's coordinates, across the frames.
    void CellAtPoint(int32_t h, int32_t v, int32_t* column, int32_t* row);
    // The sum of all widths (heights).
    int64_t TotalColumnWidth();
    int64_t TotalRowHeight();

    // --- Modes ---
    void SetColumnsFillView(bool flag) { columnsFillView = flag ? 1 : 0; }
    void SetRowsFillView(bool flag) { rowsFillView = flag ? 1 : 0; }
    bool GetColumnsFillView() const { return columnsFillView != 0; }
    bool GetRowsFillView() const { return rowsFillView != 0; }
    void SetScrollByWholeColumns(bool flag) { scrollByWholeColumns = flag; }
    void SetScrollByWholeRows(bool flag) { scrollByWholeRows = flag; }
    bool GetScrollByWholeColumns() const { return scrollByWholeColumns; }
    bool GetScrollByWholeRows() const { return scrollByWholeRows; }
    void SetColumnsResizable(bool flag) { columnsResizable = flag; }
    void SetRowsResizable(bool flag) { rowsResizable = flag; }
    bool GetColumnsResizable() const { return columnsResizable; }
    bool GetRowsResizable() const { return rowsResizable; }
    void SetDrawColumnMajor(bool flag) { columnMajorDrawing = flag; }
    bool GetDrawColumnMajor() const { return columnMajorDrawing != 0; }
    void SetDrawingPasses(int16_t passes) { drawingPasses = passes; }
    void SetSelectionPolicy(int16_t policy) { selectionPolicy = policy; }
    int16_t GetSelectionPolicy() const { return selectionPolicy; }

    // --- Records (raw: no rule applies) ---
    GridColumnLine* GetColumnRecord(int32_t column);
    GridRowLine* GetRowRecord(int32_t row);
    GridColumnLine* TakeColumnRecord(int32_t column);
    GridRowLine* TakeRowRecord(int32_t row);
    void StoreColumnRecord(int32_t column, GridColumnLine* record);
    void StoreRowRecord(int32_t row, GridRowLine* record);
    void ReserveColumnKeys(int32_t largestKey);
    void ReserveRowKeys(int32_t largestKey);
    int32_t GetColumnKeyLimit();
    int32_t GetRowKeyLimit();

    // --- Names ---
    // The column's letters (A..Z, AA..); empty for 0.
    static void ColumnName(StringObject* text, int32_t column);
    static int32_t ParseColumnName(StringObject* text);
    static bool ParseCellReference(StringObject* text, int32_t* column, int32_t* row);
    // The same on plain texts.
    static void ColumnName(char* text, size_t size, int32_t column);
    static int32_t ParseColumnName(const char* text);
    static bool ParseCellReference(const char* text, int32_t* column, int32_t* row);

    // --- Selection and current cell (mode 0 replace, 1 add, 2 remove;
    // -1, -1 for the current cell lets the grid choose) ---
    using CellView::IsCurrentCell;
    using CellView::SetCurrentCell;
    void AddSelectionRange(const CellRange& range, int32_t column, int32_t row, bool redraw);
    void DeselectRange(const CellRange& range, int32_t column, int32_t row, bool redraw);
    void SelectAll(int32_t column, int32_t row, bool redraw);
    void DeselectAll(int32_t column, int32_t row, bool redraw);
    void SelectRows(int32_t firstRow, int32_t count, int32_t mode, int32_t column, int32_t row, bool redraw);
    void SelectColumns(int32_t firstColumn, int32_t count, int32_t mode, int32_t column, int32_t row, bool redraw);
    void SelectCells(int32_t firstColumn, int32_t columns, int32_t firstRow, int32_t rows, int32_t mode,
                     int32_t column, int32_t row, bool redraw);
    void SelectCell(int32_t column, int32_t row, int32_t mode, int32_t currentColumn, int32_t currentRow,
                    bool redraw);
    void SetCurrentCell(int32_t column, int32_t row, bool scroll, bool redraw);
    void SetCurrentCellQuietly(int32_t column, int32_t row);
    void MoveCurrentCellAndRedraw(int32_t column, int32_t row);
    void MoveCurrentCellNext(bool acrossFirst, bool scroll, bool redraw);
    void MoveCurrentCellPrevious(bool acrossFirst, bool scroll, bool redraw);
    void ScrollToCurrentCell(int32_t mode, bool force, bool redraw);
    bool IsCurrentCell(int32_t column, int32_t row) const {
        return column == currentCellColumn && row == currentCellRow;
    }
    bool IsSelectionOnlyCurrentCell();
    void SetSelectionShown(bool flag);
    void SetCurrentCellShown(bool flag);
    int32_t GetSelectionKind();
    bool IsRangeSelected(const CellRange& range);
    bool IsCellSelected(int32_t column, int32_t row);
    bool IsColumnSelected(int32_t column);
    bool IsRowSelected(int32_t row);
    bool IsValidRange(const CellRange& range);
    bool GetCurrentRange(CellRange* range);
    bool GetSelectedRange(CellRange* range, int32_t index);
    int32_t SelectionFirstColumn();
    int32_t SelectionFirstRow();
    int32_t SelectionLastColumn();
    int32_t SelectionLastRow();
    bool AreAllWholeColumns();
    bool AreAllWholeRows();
    // 32-bit values, the ranges from last to first.
    void GetSelectionArrays(DynamicArray* firstColumns, DynamicArray* firstRows, DynamicArray* lastColumns,
                            DynamicArray* lastRows);
    void CopySelectionInto(CellRangeList* list);
    // The selection in a frame, in the grid's coordinates (caller owns it);
    // null when empty.
    RegionShape* SelectionRegion(CellPane* frame);
    void SelectionRegionInFrame(GridCellsView* cellArea, CellRangeList* list, RegionShape* region);
    void ClampSelection();
    // Inverts a frame of the thickness around the range in every frame.
    virtual void DrawRangeFrame(const CellRange& range, int32_t thickness);
    // The lines a cell area shows: first and last column and row.
    void VisibleRange(GridCellsView* cellArea, CellRange* range);

    // --- Strips, lines and invalidation ---
    void SetColumnHeaderShown(bool flag);
    void SetRowHeaderShown(bool flag);
    void SetFooterShown(bool flag);
    bool IsColumnHeaderVisible();
    bool IsRowHeaderVisible();
    bool IsFooterVisible();
    void SetColumnHeaderHeight(int32_t height);
    void SetRowHeaderWidth(int32_t width);
    void SetFooterHeight(int32_t height);
    int32_t GetColumnHeaderHeight() const { return columnHeaderHeight; }
    int32_t GetRowHeaderWidth() const { return rowHeaderWidth; }
    int32_t GetFooterHeight() const { return footerHeight; }
    int32_t FirstVisibleColumn(int32_t frameColumn);
    int32_t LastVisibleColumn(int32_t frameColumn);
    int32_t FirstVisibleRow(int32_t frameRow);
    int32_t LastVisibleRow(int32_t frameRow);
    void ColumnRect(int32_t column, RectShape* rect);
    void RowRect(int32_t row, RectShape* rect);
    void CellRect(int32_t column, int32_t row, RectShape* rect);
    void InvalidateColumn(int32_t column, bool currentFrameOnly, bool flag);
    void InvalidateRow(int32_t row, bool currentFrameOnly, bool flag);
    void InvalidateCell(int32_t column, int32_t row, bool currentFrameOnly, bool flag);
    void InvalidateCurrentCell(bool currentFrameOnly, bool flag);

    // --- Mouse ---
    // The boundary under x along a strip: the column whose right edge it
    // is (left boundary of c is c - 1's), 0 when none; *last tells a right
    // boundary of the last column.
    int32_t ColumnBoundaryAt(int32_t x, bool* onBoundary, bool* lastRight);
    int32_t RowBoundaryAt(int32_t y, bool* onBoundary, bool* lastRight);
    bool TrackColumnResize(GridCellsView* strip, EventRecord* event, int32_t* column, int32_t* width);
    bool TrackRowResize(GridCellsView* strip, EventRecord* event, int32_t* row, int32_t* height);
    void TrackSelection(GridCellsView* part, EventRecord* event);

    // --- Embedded panes ---
    void SetCellPane(int32_t column, int32_t row, Pane* pane, bool currentFrameOnly, bool destroyOld);
    void PlaceCellPane(CellPane* frame, int32_t column, int32_t row, Pane* pane, bool destroyOld);
    // The same into a given cell area (a frame being copied has no content
    // set yet).
    void PlaceCellPaneIn(GridCellsView* cellArea, int32_t column, int32_t row, Pane* pane, bool destroyOld);
    void PlaceColumnHeaderPane(CellPane* frame, int32_t column, Pane* pane, bool destroyOld);
    void PlaceFooterPane(CellPane* frame, int32_t column, Pane* pane, bool destroyOld);
    void PlaceRowHeaderPane(CellPane* frame, int32_t row, Pane* pane, bool destroyOld);
    void SetColumnHeaderPane(int32_t column, Pane* pane, bool destroyOld);
    void SetFooterPane(int32_t column, Pane* pane, bool destroyOld);
    void SetRowHeaderPane(int32_t row, Pane* pane, bool destroyOld);
    Pane* GetCellPane(int32_t column, int32_t row, CellPane* frame);
    Pane* GetColumnHeaderPane(int32_t column, CellPane* frame);
    Pane* GetFooterPane(int32_t column, CellPane* frame);
    Pane* GetRowHeaderPane(int32_t row, CellPane* frame);
    GridPaneList* GetCellPaneList(int32_t column, int32_t row, bool create = false);
    void SetCellPaneList(int32_t column, int32_t row, GridPaneList* list, bool destroyOld);
    bool FindCellOfPane(Pane* pane, int32_t* column, int32_t* row);
    void UnregisterPane(Pane* pane);
    void PruneCell(int32_t column, int32_t row);

    // --- Frames ---
    CellPane* GetFrame(int32_t frameColumn, int32_t frameRow) { return FindCell(frameColumn, frameRow); }
    CellPane* GetCurrentFrame();
    static GridCellsView* CellArea(CellPane* frame);
    static GridCellsView* Strip(CellPane* frame, GridPart part);
    // The part a cells view plays in its frame.
    static GridPart PartOf(GridCellsView* view);

    GridColumnLine* ColumnRecordFor(int32_t column);
    GridRowLine* RowRecordFor(int32_t row);
    // Removes and destroys a record that became default.
    void DropColumnRecordIfDefault(int32_t column);
    void DropRowRecordIfDefault(int32_t row);

    int32_t columnTotal = 0;
    int32_t rowTotal = 0;
    int32_t currentCellColumn = 0;
    int32_t currentCellRow = 0;
    SparseArray* columnRecords = nullptr;
    SparseArray* rowRecords = nullptr;
    CellRangeList selection;
    int16_t columnMajorDrawing = 0;
    int16_t drawingPasses = 1;
    int16_t defaultMinimumColumnWidth = 0;
    int16_t defaultMaximumColumnWidth = 32000;
    int16_t defaultColumnWidth = 80;
    bool columnsResizable = true;
    bool columnDoubleClickFit = true;
    bool scrollByWholeColumns = false;
    bool columnHeaderShown = false;
    bool footerShown = false;
    int16_t columnsFillView = 0;
    int16_t columnHeaderHeight = 20;
    int16_t footerHeight = 20;
    int16_t defaultMinimumRowHeight = 0;
    int16_t defaultMaximumRowHeight = 32000;
    int16_t defaultRowHeight = 20;
    bool rowsResizable = true;
    bool rowDoubleClickFit = true;
    bool scrollByWholeRows = false;
    bool rowHeaderShown = false;
    int16_t rowsFillView = 0;
    int16_t rowHeaderWidth = 50;
    int16_t selectionPolicy = 0;
    bool selectionShown = false;
    bool currentCellShown = false;
    int16_t redrawSuspension = 0;

    // The running sums before each line record, so that a position or a hit
    // test past thousands of records is a binary search; rebuilt on demand
    // after any record change (PositionsChanged), giving the same answers
    // as the walk over the records.
    struct PositionCache {
        bool valid = false;
        std::vector<int32_t> keys;
        // Before each record: the sizes of the counted records and how many.
        std::vector<int64_t> sums, counted;
        // Each record's size (-1: the default) and visibility.
        std::vector<int16_t> sizes;
        std::vector<uint8_t> visible;
        int64_t totalSum = 0, totalCounted = 0;
    };
    PositionCache columnPositions, rowPositions;
    void PositionsChanged() { columnPositions.valid = rowPositions.valid = false; }

    // Spreads a change of the cell area's size over every line (columns
    // or rows filling the view).
    void ResizeAllToFit(bool rows, int32_t change);
    // Redraws the change of the selection (list) and of the current cell.
    void RedrawChange(CellRangeList* changed, int32_t oldColumn, int32_t oldRow, int32_t newColumn, int32_t newRow);

protected:
    // One axis of the line model: columns or rows share every rule.
    struct Axis;
    Axis ColumnAxis();
    Axis RowAxis();
    GridLine* LineRecordFor(const Axis& axis, int32_t line, int16_t size);
    void DropLineRecordIfDefault(const Axis& axis, int32_t line);
    void SetLineSize(const Axis& axis, int32_t size, int32_t line);
    void SetLineVisible(const Axis& axis, int32_t line, bool visible);
    int32_t LinesVisibility(const Axis& axis, int32_t first, int32_t last);
    void DistributeChange(const Axis& axis, int32_t from, int64_t total, int64_t remaining);
    void DistributeLineChange(const Axis& axis, int32_t line, int32_t oldSize, int32_t newSize);
    void UpdateExtent(const Axis& axis);
    void InsertLines(bool rows, int32_t position, int32_t count, bool shiftSelection);
    void DeleteLines(bool rows, int32_t position, int32_t count, bool keepPanes, bool shiftSelection);
    // The cell areas stop reporting removed panes (closing).
    void ForgetCellsViews();
    void ReleaseRecords(bool destroyPanes);
    // Empties the pane lists of the lines p .. p + count - 1 (the panes stay).
    void ForgetPanesOfLines(bool rows, int32_t position, int32_t count);
    // Every embedded pane to its line's position and size along the axis.
    void FollowLines(bool rows);
    // Shows or hides one kind of strip in the frames that carry it.
    void ShowStrips(GridPart part, bool flag);
    // Column headers go in frame row 1, row headers in frame column 1,
    // footers in the last frame row.
    bool CarriesStrip(CellPane* frame, GridPart part);
    GridCellsView* MakeStrip(CellPane* frame, GridPart part);
    // Each frame with exactly the strips it carries.
    void FitStripsToFrames();
    // The first step of a move of the current cell: with an empty selection
    // the policy's first line or cell is selected, without a current cell
    // one is chosen (1); nothing to do (-1); a move within the selection (0).
    int32_t StartMove(bool redraw);
    void MoveCurrentCell(bool forward, bool acrossFirst, bool scroll, bool redraw);
    // The rectangle of a current cell (false when there is none).
    bool CurrentCellRect(int32_t column, int32_t row, RectShape* rect);
    // The port moved to a cell area's scrolled coordinates and clipped to it.
    void EnterCellArea(GraphicsPort* port, GridCellsView* area);
    void PlaceInList(GridCellsView* area, GridPaneList* list, Pane* pane, bool destroyOld, int32_t h, int32_t v,
                     int32_t w, int32_t ht);
};
