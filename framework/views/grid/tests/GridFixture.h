// The grid tests' fixture: a grid in a test window, with a grid subclass
// that counts what it draws and what becomes current, and helpers to read
// a cell's pixel.
#pragma once

#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"
#include "framework/views/tests/ViewFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <utility>
#include <vector>

// Runs a real grid in a window and records the calls it gets, so tests can check drawing and input
// by their effects. MakeGrid has to run first, since the other helpers use its window and grid.
// Drag and Click send a press through the window to the mouse overrides, which log the cell and
// may start tracking; the drawing and storing overrides log and then call GridPane. The logs grow
// until a test clears them.
class CountingGrid : public GridPane {
public:
    using GridPane::GridPane;
    void DrawCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column, int32_t row, int32_t x,
                  int32_t y, int32_t w, int32_t h, bool currentFrame, int32_t pass) override {
        ++cellsDrawn;
        GridPane::DrawCell(port, region, frame, column, row, x, y, w, h, currentFrame, pass);
    }
    // Tests centres in image coordinates, with no scroll offset taken off. A hidden column has
    // width 0, so its centre is its start, the point where the next column begins. The sum runs
    // over calls, so a cell covered twice counts twice.
    void DrawSelection(GridCellsView* part, CellRangeList* list, GraphicsPort* port, RegionShape* region) override {
        ++selectionDraws;
        // The cells whose centres the region covers.
        for (int32_t c = 1; c <= columnTotal; ++c)
            for (int32_t r = 1; r <= rowTotal; ++r)
                if (region->ContainsPoint(ColumnPosition(c) + GetColumnWidth(c) / 2, RowPosition(r) + GetRowHeight(r) / 2))
                    ++cellsInverted;
        GridPane::DrawSelection(part, list, port, region);
    }
    void DrawColumnHeaderCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column, int32_t x,
                              int32_t y, int32_t w, int32_t h, int32_t pass) override {
        ++headerCellsDrawn;
        GridPane::DrawColumnHeaderCell(port, region, frame, column, x, y, w, h, pass);
    }
    void DrawFooterCell(GraphicsPort* port, RegionShape* region, CellPane* frame, int32_t column, int32_t x, int32_t y,
                        int32_t w, int32_t h, int32_t pass) override {
        footerCells.push_back({w, h});
        GridPane::DrawFooterCell(port, region, frame, column, x, y, w, h, pass);
    }
    // Logs before the base call, so rowTotal is the count at the moment of storing. Entry i of
    // both vectors belongs to the same call; clear them together.
    void StoreCurrentCell(int32_t column, int32_t row) override {
        stores.push_back({column, row});
        rowsWhenStored.push_back(rowTotal);
        GridPane::StoreCurrentCell(column, row);
    }
    void DrawRangeFrame(const CellRange& range, int32_t thickness) override {
        rangeFrames.push_back({range, thickness});
        GridPane::DrawRangeFrame(range, thickness);
    }
    // The base method is not called: with trackSelection off, a press is logged and has no other
    // effect here.
    void CellsMouseDown(GridCellsView* part, int32_t column, int32_t row, EventRecord* event) override {
        clicks.push_back({column, row});
        if (trackSelection) TrackSelection(part, event);
    }
    void RowHeaderMouseDown(GridCellsView* part, int32_t column, int32_t row, EventRecord* event) override {
        clicks.push_back({column, row});
        if (trackSelection) TrackSelection(part, event);
    }
    void ColumnHeaderMouseDown(GridCellsView* part, int32_t column, int32_t row, EventRecord* event) override {
        clicks.push_back({column, row});
        // Resizing takes precedence over selecting. The answer is kept in the fields and not
        // applied, so the column keeps its width.
        if (resizeColumns) {
            resized = TrackColumnResize(part, event, &resizedLine, &resizedSize);
            return;
        }
        if (trackSelection) TrackSelection(part, event);
    }

    int cellsDrawn = 0, selectionDraws = 0, cellsInverted = 0, headerCellsDrawn = 0;
    bool trackSelection = true;
    bool resizeColumns = false;
    bool resized = false;
    int32_t resizedLine = 0, resizedSize = 0;
    std::vector<std::pair<CellRange, int32_t>> rangeFrames;
    // The pairs differ in meaning: stores and clicks hold column and row, footerCells holds width
    // and height.
    std::vector<std::pair<int32_t, int32_t>> stores, clicks, footerCells;
    std::vector<int32_t> rowsWhenStored;
};

class GridFixture : public ViewFixture {
protected:
    // A grid at (0, 0) of a window, without bars or strips unless asked.
    CountingGrid* MakeGrid(int32_t width, int32_t height, int32_t columns, int32_t rows, bool bars = false,
                           bool headers = false, bool footer = false) {
        window = OpenWindow(width + 40, height + 40);
        RectShape frame(0, 0, width, height);
        grid = new CountingGrid(window, bars, bars, bars, bars, columns, rows, headers, headers, footer, &frame);
        return grid;
    }
    GridCellsView* Area(int32_t frameColumn = 1, int32_t frameRow = 1) {
        return GridPane::CellArea(grid->FindCell(frameColumn, frameRow));
    }
    void RenderWindow() {
        GraphicsPort* port = window->PreparePort();
        // A fatal assertion leaves this helper alone; the calling test goes on.
        ASSERT_NE(port, nullptr);
        window->Render(port);
        window->ReleasePort();
    }
    // The window's pixel at a point of its content, as 0x00RRGGBB.
    uint32_t PixelAt(int32_t h, int32_t v) {
        // A COLORREF keeps red in its low byte, so red and blue trade places: 0x00332211 becomes
        // 0x00112233. A point outside the clipping region gives CLR_INVALID, which comes out as
        // white, 0xFFFFFF.
        win32::COLORREF c = win32::GetPixel(TbxGetPortHDC(window->GetWindow()), h, v);
        return uint32_t((c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    // The pixel in the middle of a cell of a frame's cell area.
    uint32_t CellPixel(int32_t column, int32_t row, int32_t frameColumn = 1, int32_t frameRow = 1) {
        GridCellsView* area = Area(frameColumn, frameRow);
        int32_t h, v;
        area->GetLocation(&h, &v);
        // Image to window: add the area's location, take off its scroll. With default sizes, no
        // scroll and the area at (0, 0), cell (2, 3) is read at (80 + 40, 40 + 10).
        return PixelAt(h + grid->ColumnPosition(column) + grid->GetColumnWidth(column) / 2 - area->scrollX,
                       v + grid->RowPosition(row) + grid->GetRowHeight(row) / 2 - area->scrollY);
    }
    // Whether each cell of the first rows and columns shows inverted, row by row.
    std::vector<int> InvertedCells(int32_t columns, int32_t rows) {
        // Judges by a pure black middle pixel, not by the selection list, so the window must have
        // been drawn and cell content must leave the middle clear.
        std::vector<int> out;
        for (int32_t r = 1; r <= rows; ++r)
            for (int32_t c = 1; c <= columns; ++c) out.push_back(CellPixel(c, r) == 0 ? 1 : 0);
        return out;
    }

    // Presses at a point of the window's content, moves the pointer by
    // (dh, dv) in two steps and releases it there, through the window's
    // dispatch; a click when the move is 0.
    void Drag(int32_t h, int32_t v, int32_t dh, int32_t dv, bool shift = false, bool ctrl = false, int16_t clicks = 1) {
        // The pointer script is in screen coordinates, the press in window coordinates, and Point
        // takes v before h. A move of (80, 20) goes to (40, 10), then (80, 20), then repeats that
        // point with the button up.
        int32_t sh, sv;
        window->GetScreenLocation(&sh, &sv);
        PointerStep steps[] = {{2, Point{int16_t(sv + v + dv / 2), int16_t(sh + h + dh / 2)}, true},
                               {2, Point{int16_t(sv + v + dv), int16_t(sh + h + dh)}, true},
                               {2, Point{int16_t(sv + v + dv), int16_t(sh + h + dh)}, false}};
        EventQueueSetMouse(Point{int16_t(sv + v), int16_t(sh + h)});
        EventQueueSetButton(true);
        // The script must be in place before the dispatch, because tracking runs inside it and the
        // queue is reset right after.
        EventQueueScriptPointer(steps, 3);
        EventRecord press(h, v, 0, false, false, ctrl, false, shift, clicks, 0);
        window->DispatchMouseEvent(&press);
        EventQueueReset();
    }
    void Click(int32_t h, int32_t v, bool shift = false, bool ctrl = false, int16_t clicks = 1) {
        Drag(h, v, 0, 0, shift, ctrl, clicks);
    }

    WindowView* window = nullptr;
    CountingGrid* grid = nullptr;
};
