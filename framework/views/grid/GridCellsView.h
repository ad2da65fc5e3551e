// GridCellsView: a part of a grid frame that shows cells: the frame's cell
// area (its scrolled content) or one of its strips (column header above,
// row header at the left, footer below). It knows which part it is by
// comparing itself with its frame's content and strips, and hands drawing,
// clicks, drags and cursor questions to the grid's per-part operations. The
// cell area also holds the panes embedded in cells.
#pragma once

#include "framework/views/grid/GridPane.h"
#include "framework/views/scrolling/Scroller.h"

class GridCellsView : public Scroller {
public:
    GridCellsView(View* superview, GridPane* grid, const Shape* frame = nullptr);
    ~GridCellsView() override;

    GridPart GetPart() { return GridPane::PartOf(this); }
    CellPane* GetFrame() { return reinterpret_cast<CellPane*>(superview); }
    // Draws the cells that meet the region (the port's clip when null).
    void DrawCells(GraphicsPort* port, RegionShape* region);
    // Scrolling rounded to whole lines, by the sizes of the lines passed.
    int32_t RoundVerticalScroll(int32_t amount);
    int32_t RoundHorizontalScroll(int32_t amount);
    int32_t VerticalLineStep(bool up);
    int32_t HorizontalLineStep(bool left);
    // Used when a frame is made as a copy of another: the scroller's state
    // without the source's panes, then a clone of each embedded pane placed
    // in the same cell here.
    void CopyState(CellPane* frame, GridCellsView* source, GraphicsPort* port);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    int32_t GetCursorAt(EventRecord* event) override;
    bool TracksWhileButtonDown() override { return true; }
    void HandleDragMoved(EventRecord* event) override;
    bool HandleMouseDown(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    void CopyFrom(View* newSuperview, Pane* source, GraphicsPort* port) override;
    void RemoveSubview(Pane* pane) override;
    // The grid's visible part cut to this view and its frame: the lines
    // pane between the frames lies over every frame, yet hides none of it.
    void GetVisibleRegion(RegionShape* region) override;
    int32_t GetVerticalLineStep(bool backwards) override { return VerticalLineStep(backwards); }
    int32_t GetHorizontalLineStep(bool backwards) override { return HorizontalLineStep(backwards); }
    int32_t AdjustVerticalScroll(int32_t dv) override { return RoundVerticalScroll(dv); }
    int32_t AdjustHorizontalScroll(int32_t dh) override { return RoundHorizontalScroll(dh); }
    void ScrollAndUpdate(GraphicsPort* port, int32_t dh, int32_t dv) override;

    // The owning grid (not owned); null once the grid is closing.
    GridPane* grid;
};
