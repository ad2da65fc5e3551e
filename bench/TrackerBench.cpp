// A drag followed by a mouse tracker: 1,000 scripted moves over a 400 × 300
// window, the feedback a 30 × 20 outline drawn in exclusive-or on the screen
// (erased and drawn again at each move), the pane under the mouse found at
// every move. The peer is cairo drawing the same outlines with its XOR
// operator on a surface of the screen's size: the drawing alone, without
// the tracker's polling and hit testing.
#include "bench/BenchHarness.h"
#include "bench/BenchWindow.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/MouseTracker.h"
#include "framework/views/WindowView.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/TickClock.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kMoves = 1000;
constexpr int kScreenWidth = 1024, kScreenHeight = 768;

// The course of the mouse, in window coordinates: a loop round the window.
struct Course {
    // Parallel arrays: entry i of h and of v together give the mouse position of move i.
    std::vector<int32_t> h, v;
};

// Built on the first call and never freed, so the reference stays good for both benchmarks. Before
// the offset of 20, h wraps at 360 and v at 260, giving 20 to 379 and 20 to 279. The 30 × 20
// outline centred there stays inside the 400 × 300 window. Move 52 has h = 20 + 364 % 360 = 24.
const Course& MouseCourse() {
    static Course* course = [] {
        auto* c = new Course;
        for (int i = 0; i < kMoves; ++i) {
            c->h.push_back(20 + (i * 7) % 360);
            c->v.push_back(20 + (i * 3) % 260);
        }
        return c;
    }();
    return *course;
}

class OutlineTracker : public MouseTracker {
public:
    using MouseTracker::MouseTracker;
    void Begin(GraphicsPort*) override {}
    void Finish(GraphicsPort*, Pane*) override {}
    void DrawFeedback(GraphicsPort* port, bool erase) override {
        // Erasing reuses the x and y of the last drawing, since the exclusive-or removes the
        // outline only where it was drawn. Drawing takes a new place from the start point plus the
        // travel: start (10, 10) and travel (10, 10) give x = 20 - 15 = 5 and y = 20 - 10 = 10.
        if (!erase) {
            int32_t h, v, dh, dv;
            GetStartPoint(&h, &v, 0);
            GetTravel(&dh, &dv);
            x = h + dh - 15, y = v + dv - 10;
        }
        int16_t mode = port->SetPenMode(2);
        port->FrameRect(x, y, 30, 20);
        port->SetPenMode(mode);
    }
    void TrackMove(GraphicsPort* port, Pane*, Pane*, int32_t, int32_t) override {
        // The erase must come first, because the drawing call overwrites x and y.
        DrawFeedback(port, true);
        DrawFeedback(port, false);
    }
    int32_t x = 0, y = 0;
};

struct Scene {
    WindowView* window = nullptr;
    std::vector<PointerStep> steps;
    Point start{};
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        const Point at{60, 50};
        scene->window = bench::StartWindow(400, 300, &at);
        int32_t left, top;
        scene->window->GetScreenLocation(&left, &top);
        const Course& course = MouseCourse();
        // Point takes the vertical coordinate first, so top comes before left. The steps are in
        // screen coordinates, hence the window's location added to the course.
        scene->start = Point{int16_t(top + 10), int16_t(left + 10)};
        for (int i = 0; i < kMoves; ++i)
            scene->steps.push_back(PointerStep{1, Point{int16_t(top + course.v[size_t(i)]),
                                                        int16_t(left + course.h[size_t(i)])}, true});
        // Repeats the last place with the flag turned false, so the script holds 1,001 steps for
        // 1,000 moves.
        scene->steps.push_back(PointerStep{1, scene->steps.back().where, false});
        return scene;
    }();
    return *made;
}

void DragOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        // The queue is reset and the script loaded again for each iteration, so each drag starts
        // from the same state. The mouse starts at the window's (10, 10), the same point the
        // tracker's event carries.
        EventQueueReset();
        EventQueueSetMouse(scene.start);
        EventQueueSetButton(true);
        EventQueueScriptPointer(scene.steps.data(), int(scene.steps.size()));
        OutlineTracker tracker(scene.window, EventRecord(10, 10, 0, false, false, false, false, false, 1, 0));
        tracker.Track();
        benchmark::DoNotOptimize(tracker.x);
    }
}

void DragCairo(benchmark::State& state) {
    std::vector<uint32_t> pixels(size_t(kScreenWidth) * kScreenHeight, 0x808080);
    // The surface draws straight into the vector's memory without owning it, so pixels must
    // outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels.data()), CAIRO_FORMAT_RGB24, kScreenWidth, kScreenHeight,
        kScreenWidth * 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_set_operator(cr, CAIRO_OPERATOR_XOR);
    cairo_set_source_rgb(cr, 1, 1, 1);
    const Course& course = MouseCourse();
    auto outline = [&](int32_t x, int32_t y) {
        // 50 and 60 are the window's left and top from TheScene. The half pixel centres the 1-wide
        // line on pixels, so a 29 × 19 path covers 30 × 20: for x = 10 the path runs from 45.5 to
        // 74.5 and fills columns 45 to 74.
        cairo_rectangle(cr, 50 + x - 15 + 0.5, 60 + y - 10 + 0.5, 29, 19);
        cairo_stroke(cr);
    };
    for (auto _ : state) {
        int32_t x = 10, y = 10;
        // One outline before the moves, two for each move and one after them make 2,002 strokes
        // per iteration.
        outline(x, y);
        for (int i = 0; i < kMoves; ++i) {
            outline(x, y);
            x = course.h[size_t(i)], y = course.v[size_t(i)];
            outline(x, y);
        }
        outline(x, y);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

QZ_BENCHMARK_PAIR("Tracker/drag of 1000 moves, xor outline", "cairo XOR rectangles", DragOurs, DragCairo)
    .Unit(benchmark::kMillisecond);
