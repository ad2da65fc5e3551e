// CellView: a matrix of cells (CellPane), separated by lines 5 pixels thick
// that a GridLinesPane over the whole view keeps and draws. A cell's split
// box drags out a new row or column line; a line is dragged to resize the
// cells on both sides, onto its neighbour to remove it, or double-clicked
// to remove it. All the cells of a column scroll together horizontally and
// all the cells of a row vertically.
//
// Geometry: row r spans from 0 (r = 1) or row line r - 1 + 5, to the
// view's height (the last row) or row line r; columns likewise.
#pragma once

#include "framework/views/scrolling/ScrollingView.h"

#include <vector>

class CellPane;
class GridLinesPane;
class SplitBox;

class CellView : public View {
public:
    explicit CellView(View* superview, const Shape* frame = nullptr);
    ~CellView() override;

    virtual void ScrollCells(int32_t dh, int32_t dv, int32_t column, int32_t row, bool redraw);
    virtual bool InsertCellLine(bool rows, int32_t index, int32_t position, bool fixed);
    virtual void DeleteCellLine(bool rows, int32_t n);
    virtual int32_t GetMinimumCellSize() { return 16; }
    virtual void SetCurrentCell(CellPane* cell);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void Close() override;
    GraphicsPort* PreparePort() override;
    void ReleasePort() override;

    // The first cell: it becomes cell (1, 1) and takes the whole view.
    void AddFirstCell(CellPane* cell, bool fit);
    CellPane* FindCell(int32_t column, int32_t row);
    CellPane* GetCurrentCell() { return FindCell(currentColumn, currentRow); }
    bool IsCurrentCell(CellPane* cell) const;
    int32_t GetColumnWidth(int32_t column);
    int32_t GetRowHeight(int32_t row);
    GridLinesPane* GetGridLines() const { return gridLines; }
    // Every cell to its place by the lines; then a refresh.
    void LayoutCells();
    // Shares a change of size among the cells that are not fixed.
    void FitCellsToSize(int32_t oldWidth, int32_t oldHeight);
    // A line dragged by a distance (argument: position in the high 16 bits,
    // negative for a row line, distance in the low 16 bits).
    void MoveCellLine(int32_t packed);
    // The line at the position (negative: a row line) goes with the row
    // below it (the column right of it).
    void DeleteLineAt(int32_t position);

    GridLinesPane* gridLines = nullptr;
    std::vector<CellPane*> cells;
    int16_t columnCount = 0, rowCount = 0;
    int16_t currentColumn = 0, currentRow = 0;
    HeldBuffer held;

private:
    bool IsCell(Pane* pane) const;
    void TrackCellSplitBox(SplitBox* box, EventRecord* event);
    // The sizes of the columns (rows) fitted to a new extent.
    void FitLines(bool rows, int32_t oldExtent, int32_t newExtent);
    // The span of column (row) n along its axis.
    void Span(bool rows, int32_t n, int32_t* start, int32_t* end);
    void BringLinesToFront();
};
