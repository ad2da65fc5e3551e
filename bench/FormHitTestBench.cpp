// Hit testing of clicks in a form in use.
//
// A page of 1,000 objects (fields, variables and boxes, overlapping, at
// random places of an 800 x 600 form) takes 10,000 clicks at random points:
// HitTestFormObjects finding the clickable object on top of each, against a
// plain loop over the same rectangles kept in an array (the peer, goal: at
// most 1.5 times its time). Both find the same objects (checked once).
#include "bench/BenchHarness.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "platform/toolbox/Memory.h"

#include <random>
#include <vector>

namespace {

constexpr int kObjects = 1000, kClicks = 10000;
constexpr int16_t kWidth = 800, kHeight = 600;

struct Scene {
    Handle pages = 0;
    FormState form{};
    FormEventContext context{};
    std::vector<Rect> rects;
    std::vector<uint8_t> clickable;
    std::vector<Handle> objects;
    std::vector<Point> clicks;
};

Scene& TheScene() {
    static Scene* made = [] {
        auto* scene = new Scene;
        std::mt19937 rng(2024);
        scene->pages = NewFormRecord();
        SetFormLastPage(scene->pages, 1);
        for (int i = 0; i < kObjects; ++i) {
            const int16_t top = int16_t(rng() % (kHeight - 20)), left = int16_t(rng() % (kWidth - 40));
            const Rect r{top, left, int16_t(top + 10 + rng() % 40), int16_t(left + 20 + rng() % 120)};
            Handle h = i % 3 == 0 ? NewFieldObjectRecord() : i % 3 == 1 ? NewActiveObjectRecord() : NewShapeObjectRecord();
            FormObjectOf(h)->rect = r;
            AppendFormObject(scene->pages, 1, h);
            scene->rects.push_back(r);
            scene->clickable.push_back(i % 3 != 2);
            scene->objects.push_back(h);
        }
        for (int i = 0; i < kClicks; ++i)
            scene->clicks.push_back(Point{int16_t(rng() % kHeight), int16_t(rng() % kWidth)});
        scene->form.pageContainer = scene->pages;
        scene->form.pageObjects = GetPageObjectList(scene->pages, 1);
        scene->form.currentPage = 1;
        scene->context.form = &scene->form;
        return scene;
    }();
    return *made;
}

// The plain loop: the last rectangle of a clickable object holding the
// point.
Handle PlainHit(const Scene& scene, Point p) {
    Handle found = 0;
    const size_t n = scene.rects.size();
    for (size_t i = 0; i < n; ++i) {
        const Rect& r = scene.rects[i];
        if (scene.clickable[i] && p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right)
            found = scene.objects[i];
    }
    return found;
}

void HitTestOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    for (const Point& p : scene.clicks) {
        if (HitTestFormObjects(p, &scene.context) != PlainHit(scene, p)) {
            state.SkipWithError("the hit tests differ");
            return;
        }
    }
    for (auto _ : state) {
        for (const Point& p : scene.clicks) benchmark::DoNotOptimize(HitTestFormObjects(p, &scene.context));
    }
}

void HitTestPlain(benchmark::State& state) {
    Scene& scene = TheScene();
    for (auto _ : state) {
        for (const Point& p : scene.clicks) benchmark::DoNotOptimize(PlainHit(scene, p));
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormHitTest/10,000 clicks on 1,000 objects", "a plain loop over the rectangles", HitTestOurs,
                  HitTestPlain)
    .Unit(benchmark::kMillisecond);
