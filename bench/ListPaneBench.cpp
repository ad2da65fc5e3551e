// The list pane against cairo.
//
// A list of 10,000 rows in three columns (numbers, strings and a check
// column) in a 400 x 300 pane, rows 20 pixels high so that a line step is a
// row. A page is redrawn with the top at rows 1, 5,000 and the last page;
// the peer is cairo filling the same row rectangles and showing the same
// texts in DejaVu Sans, with the check boxes' squares and marks, into an
// image of the window's size. Scrolling from the top to the end by line
// steps redraws only the uncovered row each step; the peer is cairo copying
// the image up a row and drawing the new row.
#include "bench/BenchHarness.h"
#include "bench/BenchWindow.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/text/ListPanes.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRows = 10000, kRowHeight = 20;
constexpr int32_t kWidth = 400, kHeight = 300, kLeft = 10, kTop = 10;
constexpr int32_t kWindowWidth = kWidth + 2 * kLeft, kWindowHeight = kHeight + 2 * kTop;
constexpr int32_t kNumberWidth = 80, kCheckWidth = 20;
constexpr int32_t kStringWidth = kWidth - kNumberWidth - kCheckWidth;
constexpr int32_t kPageRows = kHeight / kRowHeight;
constexpr int32_t kSelectedRow = 3;

std::string NumberText(int32_t row) { return std::to_string(row * 7); }
std::string NameText(int32_t row) { return "Row " + std::to_string(row) + " of the list"; }
bool Checked(int32_t row) { return row % 3 == 0; }

struct Scene {
    WindowView* window = nullptr;
    ListPane* list = nullptr;
    LongArray* numbers = nullptr;
    ObjectArray* names = nullptr;
    BitArray* checks = nullptr;
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        scene->window = bench::StartWindow(kWindowWidth, kWindowHeight);
        scene->numbers = new LongArray(0);
        scene->names = new ObjectArray(0);
        scene->checks = new BitArray(kRows);
        for (int32_t r = 1; r <= kRows; ++r) {
            scene->numbers->AppendLong(r * 7, false);
            UnicodeString255 name(NameText(r).c_str());
            scene->names->AppendString(&name, false);
            scene->checks->SetBoolean(Checked(r) ? 1 : 0, r);
        }
        auto* list = new ListPane(scene->window, 0, 0);
        list->MoveTo(kLeft, kTop, false);
        list->SetSize(kWidth, kHeight, false);
        list->SetRowHeight(kRowHeight);
        list->BeginUpdate();
        list->AddColumn(scene->numbers, kNumberWidth, false);
        list->AddColumn(scene->names, kStringWidth, true);
        list->AddColumn(scene->checks, kCheckWidth, false);
        list->EndUpdate();
        for (ListColumn& column : list->columns) column.array->SetCurrentIndex(kSelectedRow);
        list->SetVisible(true);
        scene->list = list;
        return scene;
    }();
    return *made;
}

// The window's port with its origin at the list's corner.
GraphicsPort* ListPort(Scene& scene) {
    GraphicsPort* port = scene.window->PreparePort();
    if (port) port->OffsetOrigin(scene.list->locationH, scene.list->locationV);
    return port;
}

void ReleaseListPort(Scene& scene, GraphicsPort* port) {
    port->RestoreOrigin();
    scene.window->ReleasePort();
}

int32_t LastTop() { return kRows - kPageRows + 1; }

void RedrawOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    int32_t top = int32_t(state.range(0));
    scene.list->ScrollToV((top - 1) * kRowHeight, false, false);
    GraphicsPort* port = ListPort(scene);
    if (!port) {
        state.SkipWithError("no port");
        return;
    }
    for (auto _ : state) {
        scene.list->Render(port);
        benchmark::DoNotOptimize(port);
    }
    ReleaseListPort(scene, port);
}

// The peer's drawing of one row at a vertical place in the image: each
// column's box filled (the selected row's text columns highlighted), the
// texts, and the check box's square with a cross when checked.
struct Peer {
    cairo_surface_t* surface;
    cairo_t* cr;

    Peer() {
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowWidth, kWindowHeight);
        cr = cairo_create(surface);
        cairo_set_line_width(cr, 1);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 11);
    }
    ~Peer() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    void Text(double x, double y, const std::string& text, bool selected) {
        cairo_set_source_rgb(cr, selected ? 1 : 0, selected ? 1 : 0, selected ? 1 : 0);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, text.c_str());
    }
    void Row(cairo_t* into, int32_t row, double y) {
        cairo_t* saved = cr;
        cr = into;
        bool selected = row == kSelectedRow;
        double x = kLeft;
        cairo_set_source_rgb(cr, selected ? 0.2 : 1, selected ? 0.3 : 1, selected ? 0.7 : 1);
        cairo_rectangle(cr, x, y, kNumberWidth + kStringWidth, kRowHeight);
        cairo_fill(cr);
        Text(x + 2, y + kRowHeight - 6, NumberText(row), selected);
        Text(x + kNumberWidth + 2, y + kRowHeight - 6, NameText(row), selected);
        x += kNumberWidth + kStringWidth;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, x, y, kCheckWidth, kRowHeight);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, x + 4.5, y + 4.5, 11, 11);
        if (Checked(row)) {
            cairo_move_to(cr, x + 4.5, y + 4.5);
            cairo_line_to(cr, x + 15.5, y + 15.5);
            cairo_move_to(cr, x + 15.5, y + 4.5);
            cairo_line_to(cr, x + 4.5, y + 15.5);
        }
        cairo_stroke(cr);
        cr = saved;
    }
};

void RedrawCairo(benchmark::State& state) {
    int32_t top = int32_t(state.range(0));
    Peer peer;
    for (auto _ : state) {
        cairo_set_source_rgb(peer.cr, 1, 1, 1);
        cairo_rectangle(peer.cr, kLeft, kTop, kWidth, kHeight);
        cairo_fill(peer.cr);
        for (int32_t r = top; r < top + kPageRows && r <= kRows; ++r)
            peer.Row(peer.cr, r, kTop + (r - top) * kRowHeight);
        cairo_surface_flush(peer.surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(peer.surface));
    }
}

// From the top to the end, one line step at a time, each step moving the
// pixels and drawing the uncovered row.
void ScrollOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    ListPane* list = scene.list;
    int64_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list->ScrollToV(0, false, false);
        GraphicsPort* port = ListPort(scene);
        list->Render(port);
        state.ResumeTiming();
        while (list->scrollY + list->height < list->imageHeight) {
            int32_t step = list->GetVerticalLineStep(false);
            port->OffsetOrigin(-list->scrollX, -list->scrollY - step);
            list->ScrollAndUpdate(port, 0, step);
            port->RestoreOrigin();
            ++steps;
        }
        ReleaseListPort(scene, port);
    }
    if (steps == 0) state.SkipWithError("the list did not scroll");
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
}

void ScrollCairo(benchmark::State& state) {
    Peer pages[2];
    for (auto _ : state) {
        int shown = 0;
        for (int32_t top = 2; top <= LastTop(); ++top) {
            cairo_t* cr = pages[1 - shown].cr;
            cairo_save(cr);
            cairo_rectangle(cr, kLeft, kTop, kWidth, kHeight - kRowHeight);
            cairo_clip(cr);
            cairo_set_source_surface(cr, pages[shown].surface, 0, -kRowHeight);
            cairo_paint(cr);
            cairo_restore(cr);
            pages[1 - shown].Row(cr, top + kPageRows - 1, kTop + kHeight - kRowHeight);
            shown = 1 - shown;
        }
        cairo_surface_flush(pages[shown].surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(pages[shown].surface));
    }
}

} // namespace

QZ_BENCHMARK_PAIR("ListPane/page redraw (top row)", "cairo fills and DejaVu texts", RedrawOurs, RedrawCairo)
    .Arg(1)
    .Arg(5000)
    .Arg(kRows - kPageRows + 1)
    .Unit(benchmark::kMicrosecond);

QZ_BENCHMARK_PAIR("ListPane/scroll top to end by line steps", "cairo copy up and new row", ScrollOurs,
                  ScrollCairo)
    .Unit(benchmark::kMillisecond);
