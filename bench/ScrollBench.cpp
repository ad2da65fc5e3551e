// Scrolling a 1000 × 1000 content through a 400 × 300 buffered scrolling
// view (both bars), 10 pixels a step down and back up again: each step
// offsets the content, renders the view's panes into the offscreen buffer
// and copies the changed area to the window. The content paints only the
// 10-pixel bands it shows. The peer is pixman doing the least a scroll
// needs on the same pixel layout: the visible area copied within the
// window by the step and the uncovered 10-pixel strip filled.
#include "bench/BenchHarness.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/WindowView.h"
#include "framework/views/scrolling/Scroller.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "platform/screen/TickClock.h"

#include <pixman.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kStep = 10, kSteps = 100;
constexpr int32_t kViewWidth = 400, kViewHeight = 300, kImage = 1000;

class BandedContent : public Scroller {
public:
    using Scroller::Scroller;
    void DrawContent(GraphicsPort* port) override {
        for (int32_t top = scrollY / kStep * kStep; top < scrollY + height; top += kStep) {
            port->SetFillColorRGB(uint8_t(top), uint8_t(top >> 3), 0x80);
            port->PaintRect(scrollX, top, width, kStep);
        }
    }
};

struct Scene {
    WindowView* window = nullptr;
    ScrollingView* view = nullptr;
};

Scene& TheScene() {
    static Scene* made = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        ClockUseManual(100);
        InitGraphics();
        auto* scene = new Scene;
        scene->window = new WindowView(static_cast<WindowOwner*>(nullptr), 5, true, false, true);
        scene->window->MoveTo(50, 60, false);
        scene->window->SetSize(kViewWidth + 40, kViewHeight + 40, false);
        scene->window->SetVisible(true);
        RectShape frame(10, 10, kViewWidth, kViewHeight);
        scene->view = new ScrollingView(scene->window, true, true, &frame);
        auto* content = new BandedContent(scene->view);
        content->SetImageSize(kImage, kImage, true, false);
        scene->view->SetScrolledPane(content, true);
        scene->view->SetBufferedScrolling(true);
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
    auto step = [&](int32_t position, int32_t dv) {
        int32_t kept = ch - kStep;
        if (dv > 0)
            pixman_blt(pixels.data(), pixels.data(), w, w, 32, 32, left, top + kStep, left, top, cw, kept);
        else
            pixman_blt(pixels.data(), pixels.data(), w, w, 32, 32, left, top, left, top + kStep, cw, kept);
        int32_t band = dv > 0 ? position + ch - kStep : position;
        pixman_color_t color{uint16_t(uint8_t(band) << 8), uint16_t(uint8_t(band >> 3) << 8), 0x8000, 0xFFFF};
        pixman_box32_t strip{left, dv > 0 ? top + kept : top, left + cw, dv > 0 ? top + ch : top + kStep};
        pixman_image_fill_boxes(PIXMAN_OP_SRC, window, &color, 1, &strip);
    };
    for (auto _ : state) {
        int32_t position = 0;
        for (int i = 0; i < kSteps; ++i) step(position += kStep, kStep);
        for (int i = 0; i < kSteps; ++i) step(position -= kStep, -kStep);
        benchmark::DoNotOptimize(pixels.data());
    }
    pixman_image_unref(window);
}

} // namespace

QZ_BENCHMARK_PAIR("Scroll/200 steps of 10 pixels, buffered 400x300 view", "pixman blt and strip fill", ScrollOurs,
                  ScrollPixman)
    .Unit(benchmark::kMillisecond);
