// The process viewer: 50 processes, each with its detail line open and 1024
// samples of history. Each round every process used some ticks, the viewer
// refreshes once (a sample per process) and redraws its table: the process
// lines, the graphs (grid, step line, state marks) and the gauges. The peer
// is cairo drawing the same texts, grids, step lines and gauge bars into an
// image of the same size (goal at most 2x).
#include "bench/BenchHarness.h"

#include "engine/db/tests/TableContextFixture.h"
#include "engine/core/ProcessEntry.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/debugger/ProcessViewer.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <cairo.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Times one refresh and redraw of a process viewer against cairo drawing a comparable picture.
// TheScene builds the processes, window and viewer once and keeps them for later runs; RefreshOurs
// then adds run time to the processes, moves the clock on, lets the viewer sample and draws it.
// RefreshCairo uses none of that state: it repeats the tick formula of UseTicks to feed its own
// ring of samples and draws from that. The formula and the layout sizes must be changed on both
// sides together, or the two stop doing comparable work.
constexpr int32_t kProcesses = 50;
constexpr int16_t kWidth = 560;
// The window's frame puts 40 on top of this height, again in 16 bits, so 40 + kHeight must stay
// within 32767 if the process count or the line heights grow.
constexpr int16_t kHeight = kProcesses * (kProcessLineHeight + kOpenDetailHeight);

struct Scene {
    WindowPtr window = nullptr;
    ProcessViewerModel* viewer = nullptr;
    // Counted in ticks, 60 to the second. It lives in the kept scene and only grows, so a later
    // run goes on from where the last one stopped.
    uint32_t now = 1000;
};

// Every process used a different share of each second.
void UseTicks(uint32_t round) {
    // Process numbers start at 1, and a number without an entry is skipped. The ticks added lie in
    // 0 to 60: in round 1, process 1 gets (7 + 3) % 61 = 10 and process 50 gets 353 % 61 = 48.
    for (int16_t n = 1; n <= kProcesses; ++n)
        if (ProcessEntry* entry = ProcessEntryAt(n)) entry->totalRunTime += uint32_t((n * 7 + round * 3) % 61);
}

Scene& TheScene() {
    static Scene scene = [] {
        Scene made;
        MakeTestProcessesWithContexts(kProcesses);
        MakeTestProcessCurrent(1);
        Rect frame{40, 0, int16_t(40 + kHeight), kWidth};
        // The title is a Pascal string, a length byte and then five letters. The literal is split
        // because "B" and "e" are hex digits and would otherwise be read as part of the \x escape.
        made.window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                   InFrontOfAll(), false, 0);
        TbxSetPort(made.window);
        made.viewer = new ProcessViewerModel();
        made.viewer->SetSpeed(2);
        made.viewer->SetExpanded(1, true, true);
        // 1024 seconds of history for every process in one refresh.
        made.viewer->lastRefresh = made.now;
        UseTicks(0);
        // Moves the clock from 1000 to 62440 while lastRefresh stays at 1000, so the refresh below
        // sees the whole span as elapsed.
        made.now += 1024 * 60;
        made.viewer->Refresh(made.now);
        return made;
    }();
    return scene;
}

void RefreshOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    const Rect area{0, 0, kHeight, kWidth};
    uint32_t round = 0;
    for (auto _ : state) {
        UseTicks(++round);
        // One tick more than the 60 a process can gain in a round, so no single process uses more
        // time than has passed.
        scene.now += 61;
        // A refresh without a sample would make the round cheaper than the one to be measured, so
        // the run ends with an error. SkipWithError does not leave the function itself, hence the
        // return.
        if (!scene.viewer->Refresh(scene.now)) {
            state.SkipWithError("the viewer did not sample");
            return;
        }
        DrawProcessViewer(*scene.viewer, area);
        benchmark::DoNotOptimize(scene.viewer->rows.data());
    }
}

void RefreshCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_set_line_width(cr, 1);
    // The same history: 1024 samples a process, the newest overwriting.
    std::vector<std::vector<int32_t>> ticks(kProcesses, std::vector<int32_t>(1024, 0));
    std::vector<int32_t> index(kProcesses, 0), runTicks(kProcesses, 0);
    // 560 - 61 - 40 = 459 pixels: the graph runs from 40 to 499, and the rest on the right holds
    // the gauge, from 507 to 552.
    const int32_t graphWidth = kWidth - 61 - 40;
    uint32_t round = 0;
    for (auto _ : state) {
        ++round;
        int32_t all = 0;
        for (int32_t p = 0; p < kProcesses; ++p) {
            const int32_t used = int32_t(((p + 1) * 7 + round * 3) % 61);
            runTicks[size_t(p)] += used;
            // Advances before storing, so index names the newest sample while the picture is
            // drawn.
            index[size_t(p)] = (index[size_t(p)] + 1) % 1024;
            ticks[size_t(p)][size_t(index[size_t(p)])] = used;
            all += used;
        }
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        double v = 0;
        for (int32_t p = 0; p < kProcesses; ++p) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            const std::string line = " (" + std::to_string(p + 1) + ") test";
            cairo_move_to(cr, 20, v + 14);
            cairo_show_text(cr, line.c_str());
            const std::string stateText = "Executing  " + std::to_string(runTicks[size_t(p)] / 60) + " s  ";
            cairo_move_to(cr, 40 + graphWidth / 2, v + 14);
            cairo_show_text(cr, stateText.c_str());
            v += kProcessLineHeight;
            // The graph: background, grid of 6-pixel squares, step line.
            const double left = 40, right = 40 + graphWidth, top = v, bottom = v + kOpenDetailHeight;
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            cairo_rectangle(cr, left, top, right - left, bottom - top);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 100 / 255.0, 0);
            // Grid lines start at the right and bottom edges and sit on half pixels, so a line of
            // width 1 covers one pixel column or row. All of them gather in one path for a single
            // stroke.
            for (double h = right - 0.5; h >= left; h -= 6) {
                cairo_move_to(cr, h, top);
                cairo_line_to(cr, h, bottom);
            }
            for (double y = bottom - 0.5; y >= top; y -= 6) {
                cairo_move_to(cr, left, y);
                cairo_line_to(cr, right, y);
            }
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0, 200 / 255.0, 0);
            const double baseline = bottom - 13, height = baseline - top - 1;
            double h = right - 9;
            // One pixel per sample, newest at the right: h runs from 490 down to 40, so 451
            // samples are drawn and the left edge ends the loop before the 1024 limit does.
            for (int32_t n = 0; n < 1024 && h >= left; ++n, --h) {
                // Adding 1024 keeps the left operand positive when stepping back past slot 0:
                // index 3 and n 5 give 1022.
                const int32_t at = (index[size_t(p)] - n + 1024) % 1024;
                // 0 ticks land half a pixel below the baseline and 60 ticks at top + 1.5, so the
                // line stays inside the graph.
                const double y = baseline - std::clamp(ticks[size_t(p)][size_t(at)], 0, 60) * height / 60 + 0.5;
                if (n == 0) cairo_move_to(cr, h + 0.5, y);
                else cairo_line_to(cr, h + 0.5, y);
            }
            cairo_stroke(cr);
            // The gauge: background, bars in 4-pixel steps, the share.
            const double gLeft = right + 8, gRight = right + 53, centre = (gLeft + gRight) / 2;
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            cairo_rectangle(cr, gLeft, top, gRight - gLeft, bottom - top);
            cairo_fill(cr);
            // The floor of 60 rules out a division by zero. The 50 tick values of a round are all
            // different, so their sum is at least 1225 and the share here does not exceed 4
            // percent.
            const int32_t share = std::clamp(ticks[size_t(p)][size_t(index[size_t(p)])] * 100 / std::max(all, 60), 0, 100);
            const int32_t steps = std::max<int32_t>(int32_t(bottom - 20 - top - 2) / 4, 1);
            for (int32_t step = 0; step < steps; ++step) {
                const double y = bottom - 20 - 2 - step * 4 + 0.5;
                // Compares products to avoid rounding: with 10 steps and a share of 4, step 0 is
                // lit (0 < 40) and step 1 is not (100 < 40 fails). A share of 0 lights none.
                const bool lit = step * 100 < share * steps;
                cairo_set_source_rgb(cr, 0, (lit ? 200 : 100) / 255.0, 0);
                cairo_move_to(cr, centre - 12, y);
                cairo_line_to(cr, centre - 2, y);
                cairo_move_to(cr, centre + 2, y);
                cairo_line_to(cr, centre + 12, y);
                // Stroked step by step, because the colour can change from one bar to the next and
                // a stroke uses a single source.
                cairo_stroke(cr);
            }
            const std::string percent = std::to_string(share) + " %";
            cairo_move_to(cr, centre - 10, bottom - 6);
            cairo_show_text(cr, percent.c_str());
            v += kOpenDetailHeight;
        }
        // Completes any pending drawing before the pixels are read directly.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

QZ_BENCHMARK_PAIR("ProcessViewer/refresh+draw50", "cairo", RefreshOurs, RefreshCairo)
    .Unit(benchmark::kMillisecond);
