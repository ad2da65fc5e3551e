// The hierarchical list's three costs.
//
// Drawing: a 10,000-item list in a 400 x 600 window, drawn whole once and
// then scrolled down one line at a time 1,000 times (each step moves the
// page's pixels and draws the one new line). The peer is FreeType's own
// load-render-blit loop drawing the same visible texts at the same places
// into a surface of the same size, moving the page's rows up a line before
// each new line as the list does (goal at most 2x).
//
// Lines: rebuilding the table of visible lines for 100,000 items (1,000
// top-level items with 99 children each, all expanded). The peer is a plain
// loop walking the same items and filling a std::vector with the same
// handles (the floor; goal at most 3x).
//
// Sort: SortHierList over 10,000 top-level items in a shuffled order. The
// peer is std::sort over the same items with the same comparison (goal at
// most 1.5x).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"

#include "engine/services/InternationalTables.h"
#include "engine/forms/lists/HierLists.h"
#include "engine/util/text/TextComparison.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kDrawnItems = 10000, kScrolls = 1000;
constexpr int32_t kTopItems = 1000, kChildren = 99;
constexpr int32_t kSortedItems = 10000;

// A length-prefixed copy of the text.
std::vector<uint8_t> Pascal(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(p.data() + 1, text.data(), p[0]);
    return p;
}

std::string ItemText(int32_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "item %05d", int(n));
    return text;
}

HierItem Append(HierList* list, const std::string& text, HierItem* head, HierItem* tail) {
    return AppendHierListItem(list, Pascal(text).data(), 0, 0, 0, nullptr, 1, 0, 0, head, tail);
}

// --- Drawing ---

struct DrawScene {
    WindowPtr window = nullptr;
    HierList list{};
};

DrawScene& Scene() {
    static DrawScene* scene = [] {
        auto* made = new DrawScene;
        LoadInternationalTables();
        Rect frame{40, 0, 640, 400};
        made->window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                    InFrontOfAll(), false, 0);
        TbxSetPort(made->window);
        InitHierList(&made->list, 0, 255);
        made->list.inEngineDialog = 0;
        made->list.objectRect = Rect{0, 0, 600, 400};
        for (int32_t i = 0; i < kDrawnItems; ++i)
            Append(&made->list, ItemText(i), &made->list.firstItem, &made->list.lastItem);
        DrawHierListInWindow(&made->list, 0, 0, nullptr, 0, nullptr);
        return made;
    }();
    return *scene;
}

void DrawOurs(benchmark::State& state) {
    DrawScene& scene = Scene();
    HierList* list = &scene.list;
    TbxSetPort(scene.window);
    for (auto _ : state) {
        list->topLineOffset = 0;
        TbxSetControlValue(list->scrollBar, 0);
        RedrawHierListLines(list);
        for (int32_t step = 0; step < kScrolls; ++step) ScrollHierListLineDown(list);
        if (list->topLineOffset != kScrolls) state.SkipWithError("did not scroll");
        benchmark::DoNotOptimize(TbxPortSurface(scene.window)->pixels.data());
    }
}

void DrawFreeType(benchmark::State& state) {
    DrawScene& scene = Scene();
    HierList* list = &scene.list;
    FreeTypeFace ft(list->fontSize > 0 ? list->fontSize : 12);
    const Rect content = list->contentRect;
    const int32_t width = content.right - content.left, height = content.bottom - content.top;
    const int32_t lineHeight = list->lineHeight, baseline = list->leading + list->ascent;
    std::vector<std::string> texts;
    std::vector<int32_t> starts;
    for (int32_t line = 1; line <= list->lineCount; ++line) {
        HierItem item = GetHierListLineItem(list, int16_t(line));
        const uint8_t* text = HierItemPtr(item)->text;
        texts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
        starts.push_back(HierListTextStart(list, item) - content.left);
    }
    Surface surface;
    ResizeSurface(surface, width, height);
    // One line's background and text, its top at y in the surface.
    auto drawLine = [&](int32_t index, int32_t y) {
        for (int32_t row = std::max(y, 0); row < std::min(y + lineHeight, height); ++row)
            std::fill(surface.Row(row), surface.Row(row) + width, 0xFFFFFF);
        int32_t x = starts[size_t(index)];
        for (char c : texts[size_t(index)])
            x += int32_t((DrawFreeTypeGlyph(ft.face, FT_ULong(uint8_t(c)), x, y + baseline, [&](int px, int py) {
                              if (surface.Contains(px, py)) surface.Row(py)[px] = 0;
                          }) + 32) >> 6);
    };
    const int32_t visible = list->visibleLineCount;
    for (auto _ : state) {
        for (int32_t line = 0; line < visible; ++line) drawLine(line, line * lineHeight);
        for (int32_t top = 1; top <= kScrolls; ++top) {
            std::memmove(surface.Row(0), surface.Row(lineHeight),
                         size_t(height - lineHeight) * size_t(width) * sizeof(uint32_t));
            drawLine(top + visible - 1, (visible - 1) * lineHeight);
        }
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("HierList/draw a 10000-item list and 1000 one-line scrolls", "FreeType load-render-blit",
                  DrawOurs, DrawFreeType)
    .Unit(benchmark::kMillisecond);

// --- Lines ---

HierList& Tree() {
    static HierList* tree = [] {
        auto* made = new HierList{};
        InitHierList(made, 0, 255);
        for (int32_t i = 0; i < kTopItems; ++i) {
            HierItem parent = Append(made, ItemText(i), &made->firstItem, &made->lastItem);
            HierItem head = 0, tail = 0;
            for (int32_t k = 0; k < kChildren; ++k) Append(made, ItemText(k), &head, &tail);
            HierItemPtr(parent)->firstChild = head;
            HierItemPtr(parent)->expanded = 1;
        }
        return made;
    }();
    return *tree;
}

void LinesOurs(benchmark::State& state) {
    HierList& tree = Tree();
    for (auto _ : state) {
        RebuildHierListLines(&tree);
        benchmark::DoNotOptimize(tree.lines);
    }
    if (TbxGetHandleSize(tree.lines) != int32_t(kTopItems * (kChildren + 1) * sizeof(HierItem)))
        state.SkipWithError("lines lost");
}

void LinesVector(benchmark::State& state) {
    HierList& tree = Tree();
    for (auto _ : state) {
        std::vector<HierItem> lines;
        for (HierItem item = tree.firstItem; item; item = HierItemPtr(item)->next) {
            lines.push_back(item);
            if (HierItemPtr(item)->expanded)
                for (HierItem child = HierItemPtr(item)->firstChild; child; child = HierItemPtr(child)->next)
                    lines.push_back(child);
        }
        benchmark::DoNotOptimize(lines.data());
    }
}

QZ_BENCHMARK_PAIR("HierList/rebuild the lines of 100000 items", "a plain loop filling a std::vector", LinesOurs,
                  LinesVector)
    .Unit(benchmark::kMillisecond);

// --- Sort ---

struct SortScene {
    HierList list{};
    std::vector<HierItem> shuffled;
};

SortScene& Sorting() {
    static SortScene* scene = [] {
        auto* made = new SortScene;
        LoadInternationalTables();
        InitHierList(&made->list, 0, 255);
        // Every fourth text is given twice.
        for (int32_t i = 0; i < kSortedItems; ++i)
            made->shuffled.push_back(
                Append(&made->list, ItemText(i % 4 == 0 ? i + 1 : i), &made->list.firstItem, &made->list.lastItem));
        std::mt19937 random(7);
        std::shuffle(made->shuffled.begin(), made->shuffled.end(), random);
        return made;
    }();
    return *scene;
}

void SortOurs(benchmark::State& state) {
    SortScene& scene = Sorting();
    HierList* list = &scene.list;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < scene.shuffled.size(); ++i)
            HierItemPtr(scene.shuffled[i])->next = i + 1 < scene.shuffled.size() ? scene.shuffled[i + 1] : 0;
        list->firstItem = scene.shuffled.front();
        state.ResumeTiming();
        SortHierList(list, true);
        benchmark::DoNotOptimize(list->firstItem);
    }
    for (HierItem item = list->firstItem; item && HierItemPtr(item)->next; item = HierItemPtr(item)->next)
        if (CompareVariableNames(HierItemPtr(item)->text, HierItemPtr(HierItemPtr(item)->next)->text) == 1) {
            state.SkipWithError("not sorted");
            break;
        }
}

void SortStd(benchmark::State& state) {
    SortScene& scene = Sorting();
    std::vector<HierItem> items;
    for (auto _ : state) {
        state.PauseTiming();
        items = scene.shuffled;
        state.ResumeTiming();
        std::sort(items.begin(), items.end(), [](HierItem a, HierItem b) {
            return CompareVariableNames(HierItemPtr(a)->text, HierItemPtr(b)->text) == 2;
        });
        benchmark::DoNotOptimize(items.data());
    }
}

QZ_BENCHMARK_PAIR("HierList/sort 10000 items", "std::sort", SortOurs, SortStd).Unit(benchmark::kMillisecond);

} // namespace
