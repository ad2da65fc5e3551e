// The outline list's two costs.
//
// Bookkeeping: 50,000 items (500 top-level items, the rest spread among
// them as first children) inserted with their texts, every second one
// deleted (a deleted parent takes its children), then 25,000 inserted again
// into the entries set free. The peer is a std::vector of the same entries
// with std::string texts doing the same linking, unlinking and reuse of
// the lowest free entry (the floor; goal at most 3×).
//
// Drawing: a 10,000-item two-column list in a 40-line page, redrawn once
// and then scrolled one line at a time 1,000 times, each step drawing the
// page again. The peer is FreeType's own load-render-blit loop drawing the
// same texts at the same places into a surface of the same size (goal at
// most 2×).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"

#include "engine/services/EngineGlobals.h"
#include "engine/forms/lists/OutlineListObject.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kItems = 50000, kParents = 500, kAgain = 25000;
constexpr int32_t kDrawnItems = 10000, kPageLines = 40, kScrolls = 1000;
constexpr int16_t kFontSize = 12;

struct DrawScene {
    WindowPtr window = nullptr;
    OutlineListObject* list = nullptr;
    Rect bounds{};
};

std::string ItemText(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "item %05d", int(n % 100000));
    return text;
}

int32_t Insert(HierarchicalList* list, int32_t parent, const std::string& text, const std::string& text2 = {}) {
    ListItemData data{};
    data.text = reinterpret_cast<uint8_t*>(const_cast<char*>(text.data()));
    data.textLength = int16_t(text.size());
    if (!text2.empty()) {
        data.text2 = reinterpret_cast<uint8_t*>(const_cast<char*>(text2.data()));
        data.text2Length = int16_t(text2.size());
    }
    return list->InsertItem(parent, -1, &data);
}

DrawScene& Scene();

void BookkeepingOurs(benchmark::State& state) {
    Rect bounds{0, 0, 400, 300};
    // Measured in the drawing scene's port, but without a window of its own
    // the list draws and invalidates nothing: only the bookkeeping counts.
    TbxSetPort(Scene().window);
    for (auto _ : state) {
        HierarchicalList* list = NewListObject(0, &bounds, 0, nullptr, nullptr, nullptr);
        for (int32_t i = 0; i < kItems; ++i) Insert(list, i < kParents ? -1 : i % kParents, ItemText(i));
        for (int32_t i = 1; i < kItems; i += 2) list->DeleteItem(i);
        for (int32_t i = 0; i < kAgain; ++i) Insert(list, (i * 2) % kParents, ItemText(i));
        if (list->GetItemCount() <= kAgain) state.SkipWithError("items lost");
        benchmark::DoNotOptimize(list->GetItemCount());
        DisposeListObject(list);
    }
}

// The same entries and linking over the standard library.
struct Peer {
    struct Entry {
        int32_t parent, next, firstChild;
        uint32_t flags;
        std::string text;
    };
    std::vector<Entry> entries;
    int32_t firstTop = -1, freeCount = 0, freeHint = 0;

    int32_t Insert(int32_t parent, std::string text) {
        if (parent != -1 && (parent >= int32_t(entries.size()) || entries[parent].parent == -2)) return -1;
        int32_t item = -1;
        if (freeCount)
            for (int32_t i = freeHint; i < int32_t(entries.size()); ++i)
                if (entries[i].parent == -2) {
                    item = i;
                    break;
                }
        Entry e{parent, -1, -1, 0, std::move(text)};
        if (item >= 0) {
            entries[item] = std::move(e);
            --freeCount;
            freeHint = item + 1;
        } else {
            item = int32_t(entries.size());
            entries.push_back(std::move(e));
        }
        int32_t& head = parent == -1 ? firstTop : entries[parent].firstChild;
        entries[item].next = head;
        head = item;
        return item;
    }
    void Delete(int32_t item) {
        if (item < 0 || item >= int32_t(entries.size()) || entries[item].parent == -2) return;
        while (entries[item].firstChild != -1) Delete(entries[item].firstChild);
        int32_t parent = entries[item].parent;
        int32_t* link = parent == -1 ? &firstTop : &entries[parent].firstChild;
        while (*link != -1 && *link != item) link = &entries[*link].next;
        if (*link == item) *link = entries[item].next;
        entries[item] = Entry{-2, -1, -1, 0, {}};
        ++freeCount;
        if (item < freeHint) freeHint = item;
    }
};

void BookkeepingVector(benchmark::State& state) {
    for (auto _ : state) {
        Peer peer;
        for (int32_t i = 0; i < kItems; ++i) peer.Insert(i < kParents ? -1 : i % kParents, ItemText(i));
        for (int32_t i = 1; i < kItems; i += 2) peer.Delete(i);
        for (int32_t i = 0; i < kAgain; ++i) peer.Insert((i * 2) % kParents, ItemText(i));
        benchmark::DoNotOptimize(peer.entries.data());
    }
}

QZ_BENCHMARK_PAIR("OutlineList/insert 50000, delete half, insert 25000", "std::vector with a free list",
                  BookkeepingOurs, BookkeepingVector)
    .Unit(benchmark::kMillisecond);

DrawScene& Scene() {
    static DrawScene scene = [] {
        DrawScene made;
        gShell.fonts.listSize = kFontSize;
        Rect frame{40, 0, 1040, 640};
        made.window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                   InFrontOfAll(), false, 0);
        TbxSetPort(made.window);
        Rect probe{0, 0, 100, 600};
        auto* sizing = static_cast<OutlineListObject*>(NewListObject(0, &probe, kListTwoColumns, made.window,
                                                                     nullptr, nullptr));
        int16_t height = sizing->LineHeight();
        DisposeListObject(sizing);
        // Two points of frame and rounding above, 40 whole lines.
        made.bounds = Rect{0, 0, int16_t(4 + kPageLines * height + 2), 600};
        made.list = static_cast<OutlineListObject*>(NewListObject(0, &made.bounds, kListTwoColumns, made.window,
                                                                  nullptr, nullptr));
        for (int32_t i = 0; i < kDrawnItems; ++i)
            Insert(made.list, -1, ItemText(kDrawnItems - 1 - i), "value " + std::to_string(i * 7));
        return made;
    }();
    return scene;
}

void DrawOurs(benchmark::State& state) {
    DrawScene& scene = Scene();
    TbxSetPort(scene.window);
    for (auto _ : state) {
        scene.list->RevealItem(scene.list->GetRelatedItem(-1, kRelNextSibling), false);
        scene.list->Draw(true);
        int32_t item = scene.list->GetRelatedItem(-1, kRelNextSibling);
        for (int32_t i = 0; i < kPageLines; ++i) item = scene.list->GetRelatedItem(item, kRelNextVisible);
        for (int32_t step = 0; step < kScrolls && item != -1; ++step) {
            scene.list->RevealItem(item, false); // one line down
            scene.list->Draw(true);
            item = scene.list->GetRelatedItem(item, kRelNextVisible);
        }
        if (scene.list->ScrollOffset() != kScrolls * scene.list->LineHeight()) state.SkipWithError("did not scroll");
        benchmark::DoNotOptimize(TbxPortSurface(scene.window)->pixels.data());
    }
}

void DrawFreeType(benchmark::State& state) {
    DrawScene& scene = Scene();
    FreeTypeFace ft(kFontSize);
    Surface surface;
    ResizeSurface(surface, scene.bounds.right, scene.bounds.bottom);
    std::vector<std::string> first, second;
    for (int32_t i = 0; i < kDrawnItems; ++i) {
        first.push_back(ItemText(i));
        second.push_back("value " + std::to_string((kDrawnItems - 1 - i) * 7));
    }
    int16_t height = scene.list->LineHeight();
    int16_t text2Left = scene.list->DividerX() + 5;
    auto page = [&](int32_t top) {
        for (int32_t y = 0; y < scene.bounds.bottom; ++y)
            for (int32_t x = 0; x < scene.bounds.right; ++x) surface.Row(y)[x] = 0xFFFFFF;
        for (int32_t line = 0; line < kPageLines; ++line) {
            int32_t n = top + line, baseline = 4 + (line + 1) * height - 4;
            for (int column = 0; column < 2; ++column) {
                int x = column ? text2Left : 24;
                for (char c : column ? second[n] : first[n])
                    x += int((DrawFreeTypeGlyph(ft.face, FT_ULong(c), x, baseline, [&](int px, int py) {
                                  if (surface.Contains(px, py)) surface.Row(py)[px] = 0;
                              }) + 32) >> 6);
            }
        }
    };
    for (auto _ : state) {
        for (int32_t top = 0; top <= kScrolls; ++top) page(top);
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("OutlineList/draw a 40-line page and 1000 one-line scrolls", "FreeType load-render-blit",
                  DrawOurs, DrawFreeType)
    .Unit(benchmark::kMillisecond);

} // namespace
