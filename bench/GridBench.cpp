// The grid view against cairo and a bit set.
//
// A 10,000-row, 10-column grid in an 800 x 400 cell area with the selection
// and the current cell shown, in two layouts: no line records, and a record
// on every second row that makes it 0 pixels high (the process viewer's
// layout). A page is redrawn with the top at rows 1, 5,000 and 9,990; the
// peer is cairo filling and stroking the same cells and inverting the same
// selection into an image of the window's size. Scrolling from the top to
// the end by line steps redraws only the uncovered row each step; the peer
// is cairo copying the image up and drawing the new row. Last, 10,000
// random additions and subtractions of cell ranges against a plain bit set
// of the same cells (the floor), with the list's final length reported.
#include "bench/BenchHarness.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/WindowView.h"
#include "framework/views/cells/CellPane.h"
#include "framework/views/grid/GridCellsView.h"
#include "framework/views/grid/GridPane.h"
#include "platform/screen/TickClock.h"

#include <cairo.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int32_t kRows = 10000, kColumns = 10;
constexpr int32_t kWidth = 800, kHeight = 400, kRowHeight = 20, kColumnWidth = 80;
constexpr int32_t kWindowWidth = kWidth + 40, kWindowHeight = kHeight + 40;
constexpr int32_t kOpen = CellRange::kOpenEnd;

// The selection both sides show: a block near the top and column 7 whole.
const CellRange kBlock(2, 2, 4, 6), kColumn(7, 1, 7, kOpen);
constexpr int32_t kCurrentColumn = 7, kCurrentRow = 1;

struct Scene {
    WindowView* window = nullptr;
    GridPane* grids[2] = {};
};

void StartFramework() {
    static bool started = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        ClockUseManual(100);
        InitGraphics();
        return true;
    }();
    (void)started;
}

// Layout 1 gives every second row a record making it 0 pixels high.
GridPane* MakeGrid(WindowView* window, int layout) {
    RectShape frame(10, 10, kWidth, kHeight);
    auto* grid = new GridPane(window, false, false, false, false, kColumns, kRows, false, false, false, &frame);
    if (layout == 1) {
        ++grid->redrawSuspension;
        for (int32_t r = 2; r <= kRows; r += 2) grid->SetRowHeight(0, r);
        --grid->redrawSuspension;
        grid->UpdateRowExtent();
    }
    grid->SelectRange(kBlock, 0, kCurrentColumn, kCurrentRow, false);
    grid->AddSelectionRange(kColumn, kCurrentColumn, kCurrentRow, false);
    grid->SetSelectionShown(true);
    grid->SetCurrentCellShown(true);
    grid->SetVisible(false);
    return grid;
}

Scene& TheScene() {
    static Scene* made = [] {
        StartFramework();
        auto* scene = new Scene;
        scene->window = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
        scene->window->MoveTo(50, 60, false);
        scene->window->SetSize(kWindowWidth, kWindowHeight, false);
        scene->window->SetVisible(true);
        for (int layout = 0; layout < 2; ++layout) scene->grids[layout] = MakeGrid(scene->window, layout);
        return scene;
    }();
    return *made;
}

GridPane* ShowGrid(int layout) {
    Scene& scene = TheScene();
    scene.grids[1 - layout]->SetVisible(false);
    scene.grids[layout]->SetVisible(true);
    return scene.grids[layout];
}

GridCellsView* AreaOf(GridPane* grid) { return GridPane::CellArea(grid->FindCell(1, 1)); }

void ScrollTo(GridPane* grid, int32_t y) {
    GridCellsView* area = AreaOf(grid);
    area->OffsetScrollPosition(0, y - area->scrollY);
}

// The argument: layout × 100000 + the row at the top.
void RedrawOurs(benchmark::State& state) {
    int layout = int(state.range(0) / 100000);
    int32_t top = int32_t(state.range(0) % 100000);
    GridPane* grid = ShowGrid(layout);
    ScrollTo(grid, grid->RowPosition(top));
    for (auto _ : state) {
        GraphicsPort* port = grid->PreparePort();
        grid->Render(port);
        grid->ReleasePort();
        benchmark::DoNotOptimize(port);
    }
}

// The cells of the page that cairo draws: the rows that show, each at its
// place, as the grid lays them out.
struct PeerRow {
    int32_t row, y;
};

std::vector<PeerRow> PageRows(int layout, int32_t top) {
    std::vector<PeerRow> rows;
    int32_t first = layout == 1 ? top | 1 : top;
    for (int32_t r = first, y = 0; r <= kRows && y < kHeight; r += layout == 1 ? 2 : 1, y += kRowHeight)
        rows.push_back({r, y});
    return rows;
}

void DrawPeerCells(cairo_t* cr, const std::vector<PeerRow>& rows) {
    for (const PeerRow& row : rows)
        for (int32_t c = 0; c < kColumns; ++c) {
            double x = 10 + c * kColumnWidth, y = 10 + row.y;
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, x, y, kColumnWidth, kRowHeight);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, x, y + kRowHeight - 0.5);
            cairo_line_to(cr, x + kColumnWidth - 0.5, y + kRowHeight - 0.5);
            cairo_line_to(cr, x + kColumnWidth - 0.5, y);
            cairo_stroke(cr);
        }
}

void InvertPeerSelection(cairo_t* cr, const std::vector<PeerRow>& rows) {
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (const PeerRow& row : rows) {
        if (kBlock.ContainsCell(kBlock.firstColumn, row.row))
            cairo_rectangle(cr, 10 + (kBlock.firstColumn - 1) * kColumnWidth, 10 + row.y,
                            (kBlock.lastColumn - kBlock.firstColumn + 1) * kColumnWidth, kRowHeight);
        cairo_rectangle(cr, 10 + (kColumn.firstColumn - 1) * kColumnWidth, 10 + row.y, kColumnWidth, kRowHeight);
    }
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void RedrawCairo(benchmark::State& state) {
    int layout = int(state.range(0) / 100000);
    int32_t top = int32_t(state.range(0) % 100000);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, 1);
    std::vector<PeerRow> rows = PageRows(layout, top);
    for (auto _ : state) {
        DrawPeerCells(cr, rows);
        InvertPeerSelection(cr, rows);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// From the top to the end, one line step (20 pixels) at a time.
void ScrollOurs(benchmark::State& state) {
    GridPane* grid = ShowGrid(0);
    GridCellsView* area = AreaOf(grid);
    CellPane* frame = grid->FindCell(1, 1);
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ScrollTo(grid, 0);
        GraphicsPort* port = grid->PreparePort();
        grid->Render(port);
        state.ResumeTiming();
        while (area->scrollY + area->height + kRowHeight <= area->imageHeight) {
            int32_t step = area->GetVerticalLineStep(false);
            port->OffsetOrigin(frame->locationH + area->locationH - area->scrollX,
                               frame->locationV + area->locationV - area->scrollY - step);
            area->ScrollAndUpdate(port, 0, step);
            port->RestoreOrigin();
            ++steps;
        }
        grid->ReleasePort();
    }
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
}

void ScrollCairo(benchmark::State& state) {
    cairo_surface_t* surfaces[2] = {cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight),
                                    cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight)};
    cairo_t* contexts[2] = {cairo_create(surfaces[0]), cairo_create(surfaces[1])};
    for (cairo_t* cr : contexts) cairo_set_line_width(cr, 1);
    for (auto _ : state) {
        int shown = 0;
        for (int32_t top = 2; top + kHeight / kRowHeight - 1 <= kRows; ++top) {
            // The view's pixels move up a row into the other image; the
            // uncovered row is drawn there.
            cairo_t* cr = contexts[1 - shown];
            cairo_save(cr);
            cairo_rectangle(cr, 10, 10, kWidth, kHeight - kRowHeight);
            cairo_clip(cr);
            cairo_set_source_surface(cr, surfaces[shown], 0, -kRowHeight);
            cairo_paint(cr);
            cairo_restore(cr);
            DrawPeerCells(cr, {{top + kHeight / kRowHeight - 1, kHeight - kRowHeight}});
            InvertPeerSelection(cr, {{top + kHeight / kRowHeight - 1, kHeight - kRowHeight}});
            shown = 1 - shown;
        }
        cairo_surface_flush(surfaces[shown]);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surfaces[shown]));
    }
    for (int i = 0; i < 2; ++i) {
        cairo_destroy(contexts[i]);
        cairo_surface_destroy(surfaces[i]);
    }
}

// Random ranges within a 200 × 200 corner, six additions to four
// subtractions, some with open ends.
constexpr int32_t kSpan = 200, kOperations = 10000;

struct Operation {
    bool subtract;
    CellRange range;
};

const std::vector<Operation>& Operations() {
    static std::vector<Operation> made = [] {
        std::mt19937 random(1214);
        std::vector<Operation> out;
        for (int i = 0; i < kOperations; ++i) {
            int32_t c = int32_t(random() % kSpan) + 1, r = int32_t(random() % kSpan) + 1;
            int32_t w = int32_t(random() % 20), h = int32_t(random() % 20);
            int32_t lastColumn = random() % 50 == 0 ? kOpen : std::min(kSpan, c + w);
            int32_t lastRow = random() % 50 == 0 ? kOpen : std::min(kSpan, r + h);
            out.push_back({random() % 10 >= 6, CellRange(c, r, lastColumn, lastRow)});
        }
        return out;
    }();
    return made;
}

void RangesOurs(benchmark::State& state) {
    StartFramework();
    int64_t length = 0;
    for (auto _ : state) {
        CellRangeList list;
        for (const Operation& op : Operations()) {
            if (op.subtract) CellRangeList::Subtract(op.range, &list);
            else CellRangeList::Add(op.range, &list);
        }
        length = list.GetCount();
        benchmark::DoNotOptimize(length);
    }
    state.counters["ranges"] = double(length);
}

void RangesBitSet(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> cells(size_t(kSpan + 1) * (kSpan + 1), 0);
        for (const Operation& op : Operations()) {
            int32_t lastColumn = std::min(op.range.lastColumn, kSpan), lastRow = std::min(op.range.lastRow, kSpan);
            for (int32_t r = op.range.firstRow; r <= lastRow; ++r)
                for (int32_t c = op.range.firstColumn; c <= lastColumn; ++c)
                    cells[size_t(r) * (kSpan + 1) + size_t(c)] = op.subtract ? 0 : 1;
        }
        benchmark::DoNotOptimize(cells.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Grid/page redraw (layout x 100000 + top row)", "cairo fill, stroke and difference", RedrawOurs,
                  RedrawCairo)
    .Arg(1)
    .Arg(5000)
    .Arg(9990)
    .Arg(100001)
    .Arg(105000)
    .Arg(109990)
    .Unit(benchmark::kMicrosecond);

QZ_BENCHMARK_PAIR("Grid/scroll top to end by line steps", "cairo copy up and new row", ScrollOurs, ScrollCairo)
    .Unit(benchmark::kMillisecond);

QZ_BENCHMARK_PAIR("Grid/10000 range additions and subtractions", "bit set of the cells", RangesOurs, RangesBitSet)
    .Unit(benchmark::kMillisecond);
