// The debugger's code list over a 10,000-line method: the page drawn once,
// then 1,000 one-line scrolls, each moving the page's pixels and drawing the
// one line uncovered. The peer is FreeType's own load-render-blit loop
// drawing the same visible texts at the same places into a surface of the
// same size, with the same pixel moves (goal at most 2×).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"

#include "engine/services/EngineGlobals.h"
#include "engine/forms/items/DialogItems.h"
#include "engine/lang/Interpreter.h"
#include "engine/lang/TokenizedCode.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Times two ways of drawing the same scrolling page of text. One shared scene, built on first use,
// holds the window, the method and the list item. The first benchmark drives that list through its
// scroll bar handler; the second takes texts, depths, line height and ascent from the same list
// before its timed loop, then paints a surface of its own. Both therefore show the same lines:
// after the last scroll, 1001 to 1040.
constexpr int16_t kLines = 10000, kPageLines = 40, kScrolls = 1000;
constexpr int16_t kFontSize = 12;
// The peer's own layout in pixels: text at depth 1 starts at 27 + 4 + 16 = 47.
constexpr int16_t kMarkerColumn = 27, kTextInset = 4, kIndentStep = 16;
const uint8_t kEmpty[1] = {0};

// A line: a block token every tenth line (a loop opened and closed), then
// a text constant.
Handle Line(int32_t n) {
    Handle code = TbxNewHandleClear(kNewCodeSize);
    CodeToken token{};
    if (n % 10 == 1 || n % 10 == 9) {
        token.kind = n % 10 == 1 ? kForToken : kEndForToken;
        AppendToken(code, &token);
    }
    std::string text = "vTotal:=vTotal+" + std::to_string(n) + " // statement " + std::to_string(n);
    // Cleared so that nothing of a block token carries over into the constant.
    token = CodeToken{};
    token.kind = kConstantToken;
    token.constant.subtype = kStringConstant;
    token.constant.text[0] = uint8_t(text.size());
    std::memcpy(token.constant.text + 1, text.data(), text.size());
    AppendToken(code, &token);
    return code;
}

struct Scene {
    WindowPtr window = nullptr;
    ItemDialog* dialog = nullptr;
    DebuggerListItem* list = nullptr;
    ExecutionFrame method{};
    Rect bounds{};
};

Scene& TheScene() {
    static Scene scene = [] {
        Scene made;
        // Set before the list is made and its line height asked for; the peer opens its face at
        // the same size.
        gShell.fonts.listSize = kFontSize;
        Rect frame{40, 0, 800, 700};
        made.window = TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                   InFrontOfAll(), false, 0);
        TbxSetPort(made.window);
        made.method.methodLines = TbxNewHandle(int32_t(sizeof(Handle)) * kLines);
        for (int32_t n = 1; n <= kLines; ++n) {
            Handle code = Line(n);
            // The array is dereferenced only after Line has allocated, so no pointer into it is
            // held across an allocation. Line n goes to slot n - 1.
            std::memcpy(TbxDeref(made.method.methodLines) + sizeof(Handle) * size_t(n - 1), &code, sizeof code);
        }
        made.method.methodLineCount = kLines;
        // Static because the method keeps its address after this function returns.
        static int16_t running = 1;
        made.method.runningLine = &running;
        made.dialog = new ItemDialog();
        made.dialog->OpenInWindow(made.window);
        made.list = new DebuggerListItem(&made.method);
        // A whole number of lines high, so a one-line scroll uncovers exactly one line.
        made.bounds = Rect{0, 0, int16_t(kPageLines * made.list->LineHeight()), 600};
        made.list->Init(made.dialog, &made.bounds, true, kEmpty, nullptr, -1);
        made.list->SetBounds(&made.bounds, false);
        return made;
    }();
    return scene;
}

void DrawOurs(benchmark::State& state) {
    Scene& scene = TheScene();
    TbxSetPort(scene.window);
    DebuggerListItem* list = scene.list;
    for (auto _ : state) {
        int32_t value = 0;
        // Back to the top: the check below expects each iteration to end at 1000, and a second one
        // starting there would end at 2000.
        list->ScrollBarChanged(129, 0, &value, false);
        list->DrawContent();
        for (int16_t step = 0; step < kScrolls; ++step) list->ScrollBarChanged(21, 0, &value, false);
        if (list->firstVisibleLine != kScrolls) state.SkipWithError("did not scroll");
        benchmark::DoNotOptimize(TbxPortSurface(scene.window)->pixels.data());
    }
}

void DrawFreeType(benchmark::State& state) {
    Scene& scene = TheScene();
    DebuggerListItem* list = scene.list;
    FreeTypeFace ft(kFontSize);
    Surface surface;
    ResizeSurface(surface, scene.bounds.right, scene.bounds.bottom);
    int16_t height = list->LineHeight();
    // One entry more than the lines, as they are numbered from 1; entry 0 stays unused.
    std::vector<std::string> texts(size_t(kLines) + 1);
    std::vector<int16_t> depths(size_t(kLines) + 1);
    for (int16_t n = 1; n <= kLines; ++n) {
        texts[size_t(n)] = list->LineText(n);
        depths[size_t(n)] = list->LineDepth(n);
    }
    auto line = [&](int32_t slot, int32_t n) {
        int32_t top = slot * height;
        // After a move the bottom slot still holds the previous line's pixels, so it is whitened
        // before the new text is drawn.
        for (int32_t y = top; y < top + height; ++y)
            for (int32_t x = kMarkerColumn; x < scene.bounds.right; ++x) surface.Row(y)[x] = 0xFFFFFF;
        int x = kMarkerColumn + kTextInset + kIndentStep * depths[size_t(n)];
        // Advances are in 64ths of a pixel; adding 32 before the shift rounds to the nearest
        // pixel, so 450 gives 7 and 480 gives 8.
        for (char c : texts[size_t(n)])
            x += int((DrawFreeTypeGlyph(ft.face, FT_ULong(uint8_t(c)), x, top + list->lineAscent,
                                        [&](int px, int py) {
                                            // Drops pixels outside the surface, such as text
                                            // running past the right edge.
                                            if (surface.Contains(px, py)) surface.Row(py)[px] = 0;
                                        }) +
                      32) >>
                     6);
    };
    for (auto _ : state) {
        for (int32_t slot = 0; slot < kPageLines; ++slot) line(slot, slot + 1);
        for (int32_t step = 1; step <= kScrolls; ++step) {
            // The page moves up one line; the line uncovered is drawn.
            for (int32_t y = 0; y + height < scene.bounds.bottom; ++y)
                std::memcpy(surface.Row(y), surface.Row(y + height), sizeof(uint32_t) * size_t(scene.bounds.right));
            line(kPageLines - 1, step + kPageLines);
        }
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("CodeList/draw a 40-line page and 1000 one-line scrolls", "FreeType load-render-blit", DrawOurs,
                  DrawFreeType)
    .Unit(benchmark::kMillisecond);

} // namespace
