// A window of 1,000 panes (a 40 × 25 grid of 20 × 24 cells, each filling
// itself with a colour of its own):
// - routing 1,000 mouse-overs through the window view (the pane under the
//   mouse found, entered and left) against a plain loop finding the top-most
//   of the same rectangles under each point, the floor of any hit test;
// - redrawing the whole window through its DevicePort against cairo filling
//   the same rectangles on a surface of the window's size.
#include "bench/BenchHarness.h"
#include "bench/BenchWindow.h"

#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/EventRecord.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kColumns = 40, kRows = 25, kCellWidth = 20, kCellHeight = 24;
constexpr int kWidth = kColumns * kCellWidth, kHeight = kRows * kCellHeight;
constexpr int kMoves = 1000;

uint32_t CellColour(int i) { return uint32_t(i * 2654435761u) & 0xFFFFFF; }

class FilledPane : public Pane {
public:
    FilledPane(View* superview, const Shape* frame, uint32_t colour) : Pane(superview, frame), colour(colour) {}
    void DrawContent(GraphicsPort* port) override {
        port->SetFillRGB(colour);
        port->PaintRect(0, 0, width, height);
    }
    uint32_t colour;
};

struct Scene {
    WindowView* window = nullptr;
    std::vector<int32_t> h, v; // the mouse's course, in window coordinates
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        const Point at{40, 10};
        scene->window = bench::StartWindow(kWidth, kHeight, &at);
        for (int i = 0; i < kColumns * kRows; ++i) {
            RectShape frame((i % kColumns) * kCellWidth, (i / kColumns) * kCellHeight, kCellWidth, kCellHeight);
            new FilledPane(scene->window, &frame, CellColour(i));
        }
        for (int i = 0; i < kMoves; ++i) {
            scene->h.push_back((i * 37) % kWidth);
            scene->v.push_back((i * 53) % kHeight);
        }
        return scene;
    }();
    return *made;
}

void RouteOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            EventRecord event(scene.h[size_t(i)], scene.v[size_t(i)], 0, true, false, false, false, false, 0, 0);
            scene.window->TrackMouseOver(&event);
        }
        benchmark::DoNotOptimize(scene.window->GetPaneUnderMouse());
    }
}

void RouteLoop(benchmark::State& state) {
    Scene& scene = TheScene();
    struct Box {
        int32_t left, top, right, bottom;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < kColumns * kRows; ++i) {
        int32_t left = (i % kColumns) * kCellWidth, top = (i / kColumns) * kCellHeight;
        boxes.push_back({left, top, left + kCellWidth, top + kCellHeight});
    }
    for (auto _ : state) {
        int found = -1;
        for (int i = 0; i < kMoves; ++i) {
            int32_t x = scene.h[size_t(i)], y = scene.v[size_t(i)];
            // The last box holding the point is the top-most.
            for (int b = int(boxes.size()) - 1; b >= 0; --b) {
                const Box& box = boxes[size_t(b)];
                if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) {
                    found = b;
                    break;
                }
            }
            benchmark::DoNotOptimize(found);
        }
    }
}

void RedrawOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        GraphicsPort* port = scene.window->PreparePort();
        scene.window->Render(port);
        scene.window->ReleasePort();
    }
}

void RedrawCairo(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFF);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (auto _ : state) {
        for (int i = 0; i < kColumns * kRows; ++i) {
            uint32_t c = CellColour(i);
            cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c >> 16) / 255.0);
            cairo_rectangle(cr, (i % kColumns) * kCellWidth, (i / kColumns) * kCellHeight, kCellWidth, kCellHeight);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

QZ_BENCHMARK_PAIR("Views/1000 mouse-overs over 1000 panes", "a plain loop over the rectangles", RouteOurs,
                  RouteLoop)
    .Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Views/redraw of a window of 1000 panes", "cairo filling the rectangles", RedrawOurs, RedrawCairo)
    .Unit(benchmark::kMicrosecond);
