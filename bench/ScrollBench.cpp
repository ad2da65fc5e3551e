// Two measures of the views' layout work.
//
// Scrolling a 1000 × 1000 content through a 400 × 300 buffered scrolling
// view (both bars), 10 pixels a step down and back up again, once the
// window had its first update: each step moves the pixels that stay within
// the window and draws through buffers what they uncover and the bar that
// changed. The content paints only the 10-pixel bands its clip shows. The peer is pixman doing the least a scroll
// needs on the same pixel layout: the visible area copied within the
// window by the step and the uncovered 10-pixel strip filled.
//
// Laying out a dock host of 40 toolbars, ten along each edge, each of three
// 24 × 20 buttons: the host's LayoutDocks against a plain loop placing the
// same 40 rectangles by the same rules in an array (the floor).
#include "bench/BenchHarness.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/ResourceContainer.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/docking/DockHostView.h"
#include "framework/views/toolbars/Toolbars.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/screen/TickClock.h"

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kStep = 10, kSteps = 100;
constexpr int32_t kViewWidth = 400, kViewHeight = 300, kImage = 1000;

class BandedContent : public Scroller {
public:
    using Scroller::Scroller;
    void DrawContent(GraphicsPort* port) override {
        for (int32_t top = scrollY / kStep * kStep; top < scrollY + height; top += kStep) {
            // Like any content that draws rows, only the rows the clip shows.
            if (!port->IsRectShapeVisible(RectShape(scrollX, top, width, kStep))) continue;
            port->SetFillColorRGB(uint8_t(top), uint8_t(top >> 3), 0x80);
            port->PaintRect(scrollX, top, width, kStep);
        }
    }
};

struct Scene {
    WindowView* window = nullptr;
    ScrollingView* view = nullptr;
};

// The framework's parts a window needs, once for the program.
void StartViews() {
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

// A visible window of its own for each scene: a pane another scene put over
// the scrolling view would hide it and turn the step into other work.
WindowView* NewWindow(int32_t width, int32_t height) {
    StartViews();
    auto* window = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
    window->MoveTo(50, 60, false);
    window->SetSize(width, height, false);
    window->SetVisible(true);
    return window;
}

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        scene->window = NewWindow(kViewWidth + 40, kViewHeight + 40);
        RectShape frame(10, 10, kViewWidth, kViewHeight);
        scene->view = new ScrollingView(scene->window, true, true, &frame);
        auto* content = new BandedContent(scene->view);
        content->SetImageSize(kImage, kImage, true, false);
        scene->view->SetScrolledPane(content, true);
        scene->view->SetBufferedScrolling(true);
        // The window's first update, which the application runs before the
        // user can scroll: its pixels are then the ones to keep.
        TbxBeginUpdate(scene->window->GetWindow());
        GraphicsPort* port = scene->window->PreparePort();
        scene->window->Render(port);
        scene->window->ReleasePort();
        TbxEndUpdate(scene->window->GetWindow());
        return scene;
    }();
    return *made;
}

void ScrollOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) scene.view->ScrollBy(0, kStep, true);
        for (int i = 0; i < kSteps; ++i) scene.view->ScrollBy(0, -kStep, true);
        benchmark::DoNotOptimize(scene.view->GetScrolledPane()->scrollY);
    }
}

void ScrollPixman(benchmark::State& state) {
    // The window's pixels: 0x00RRGGBB rows top down, as the software screen
    // keeps them.
    const int32_t w = kViewWidth + 40, h = kViewHeight + 40;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h), 0xFFFFFF);
    pixman_image_t* window =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, pixels.data(), w * int(sizeof(uint32_t)));
    // The content area less the bars.
    const int32_t cw = kViewWidth - 16, ch = kViewHeight - 16, left = 10, top = 10;
    // The view stops at the ends of its content, so a step past an end moves
    // only what is left and the steps beyond move nothing: the peer does
    // exactly that work too.
    const int32_t last = kImage - ch;
    int32_t position = 0;
    auto step = [&](int32_t dv) {
        int32_t next = std::clamp(position + dv, 0, last), by = next - position;
        if (by == 0) return;
        position = next;
        int32_t amount = by > 0 ? by : -by, kept = ch - amount;
        if (by > 0)
            pixman_blt(pixels.data(), pixels.data(), w, w, 32, 32, left, top + amount, left, top, cw, kept);
        else
            pixman_blt(pixels.data(), pixels.data(), w, w, 32, 32, left, top, left, top + amount, cw, kept);
        int32_t band = by > 0 ? position + kept : position;
        pixman_color_t color{uint16_t(uint8_t(band) << 8), uint16_t(uint8_t(band >> 3) << 8), 0x8000, 0xFFFF};
        pixman_box32_t strip{left, by > 0 ? top + kept : top, left + cw, by > 0 ? top + ch : top + amount};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, window, &color, 1, &strip);
    };
    for (auto _ : state) {
        for (int i = 0; i < kSteps; ++i) step(kStep);
        for (int i = 0; i < kSteps; ++i) step(-kStep);
        benchmark::DoNotOptimize(pixels.data());
    }
    pixman_image_unref(window);
}

// --- Dock layout ---

constexpr int32_t kBars = 40, kHostWidth = 800, kHostHeight = 600;

struct DockScene {
    DockHostView* host = nullptr;
};

DockScene& TheDockScene() {
    static DockScene* made = [] {
        WindowView* window = NewWindow(kViewWidth + 40, kViewHeight + 40);
        auto* scene = new DockScene;
        RectShape frame(0, 0, kHostWidth, kHostHeight);
        auto* holder = new View(window, &frame);
        holder->SetVisible(true);
        scene->host = new DockHostView(holder);
        scene->host->SetSize(kHostWidth, kHostHeight, false);
        // The bars' resources in a container: three buttons each.
        Handle block = TbxNewHandle(0);
        auto* resources = new ResourceContainer(block, true);
        std::vector<uint8_t> button(60, 0);
        int32_t w = 24, h = 20;
        std::memcpy(button.data() + 12, &w, 4);
        std::memcpy(button.data() + 16, &h, 4);
        resources->AddResource(MakeFourCharCode("XBUT"), 1, nullptr, button.data(), int32_t(button.size()));
        GraphicsPort* port = window->PreparePort();
        for (int16_t n = 0; n < kBars; ++n) {
            std::vector<uint8_t> bar(44 + 3 * 6, 0);
            bar[0] = uint8_t(1 + n % 4);
            bar[1] = 0x80;
            int32_t along = (n / 4) * 40;
            std::memcpy(bar.data() + 2, &along, 4);
            std::memcpy(bar.data() + 6, &along, 4);
            int16_t count = 3;
            std::memcpy(bar.data() + 42, &count, 2);
            for (int item = 0; item < 3; ++item) {
                ResType type = MakeFourCharCode("XBUT");
                int16_t id = 1;
                std::memcpy(bar.data() + 44 + 6 * item, &type, 4);
                std::memcpy(bar.data() + 48 + 6 * item, &id, 2);
            }
            resources->AddResource(MakeFourCharCode("XBAR"), int16_t(100 + n), nullptr, bar.data(),
                                   int32_t(bar.size()));
            new ToolBarControl(scene->host, port, resources, int16_t(100 + n));
        }
        window->ReleasePort();
        return scene;
    }();
    return *made;
}

void LayoutDocksOurs(benchmark::State& state) {
    DockHostView* host = TheDockScene().host;
    for (auto _ : state) {
        host->LayoutDocks();
        benchmark::DoNotOptimize(host->topExtent);
    }
}

// The same placing on plain rectangles: each edge's bars clamped into the
// host and moved beside or past the earlier ones they touch.
void LayoutDocksPlain(benchmark::State& state) {
    struct Box {
        int32_t h, v, width, height;
    };
    std::vector<Box> wanted;
    for (int32_t n = 0; n < kBars; ++n) {
        bool across = n % 4 == 1 || n % 4 == 3;
        wanted.push_back({(n / 4) * 40, (n / 4) * 40, across ? 76 : 24, across ? 24 : 64});
    }
    std::vector<Box> placed(wanted.size());
    auto touches = [](const Box& a, const Box& b) {
        return a.h <= b.h + b.width && b.h <= a.h + a.width && a.v <= b.v + b.height && b.v <= a.v + a.height;
    };
    for (auto _ : state) {
        int32_t extent[5] = {0, 0, 0, 0, 0};
        for (int32_t edge = 1; edge <= 4; ++edge) {
            int32_t line = 0;
            size_t first = placed.size();
            for (size_t n = size_t(edge - 1); n < wanted.size(); n += 4) {
                Box box = wanted[n];
                bool rows = edge == 2 || edge == 4;
                if (rows) {
                    box.v = edge == 2 ? line : kHostHeight - box.height - line;
                    box.h = std::clamp(box.h, 0, kHostWidth - 30);
                } else {
                    box.h = edge == 1 ? line : kHostWidth - box.width - line;
                    box.v = std::clamp(box.v, extent[2], kHostHeight - extent[4] - 30);
                }
                for (size_t earlier = std::min(first, n); earlier < n; earlier += 4) {
                    const Box& e = placed[earlier];
                    if (!touches(e, box)) continue;
                    if (rows)
                        box.h = e.h + e.width + 1;
                    else
                        box.v = e.v + e.height + 1;
                }
                first = std::min(first, n);
                placed[n] = box;
                line = std::max(line, rows ? box.v : box.h);
                extent[edge] = std::max(extent[edge], rows ? box.v + box.height : box.h + box.width);
            }
        }
        benchmark::DoNotOptimize(placed.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Docks/LayoutDocks of 40 bars", "plain loop placing the rectangles", LayoutDocksOurs,
                  LayoutDocksPlain);

QZ_BENCHMARK_PAIR("Scroll/200 steps of 10 pixels, buffered 400x300 view", "pixman blt and strip fill", ScrollOurs,
                  ScrollPixman)
    .Unit(benchmark::kMillisecond);
