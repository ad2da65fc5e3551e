// The TextEdit field's pane against plain loops doing the same visible work:
// - redrawing a 600 × 400 view of a wrapped, styled 32,700-character text
//   through TextEditPane::DrawContent, against FreeType's own loop loading,
//   rendering and blitting the glyphs of the same visible lines in the same
//   face and size (goal: at most 2×);
// - typing 1,000 keys at offset 0 of a 30,000-character text through the
//   pane (each key its own undoable change, with the pane's re-wrap),
//   against a plain loop inserting into a string and recomputing the line
//   starts from the same character widths (goal: at most 3×).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/text/TextEditField.h"
#include "platform/screen/Surface.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kViewWidth = 600, kViewHeight = 400;
constexpr int16_t kSize = 12;

std::string Words(size_t length) {
    static const char* const words[] = {"alpha", "beta", "gamma", "delta", "records", "of", "the", "field",
                                        "wraps", "text", "at", "its", "width"};
    std::string text;
    for (size_t i = 0; text.size() < length; ++i) {
        text += words[(i * 7) % 13];
        text += (i % 17 == 16) ? '\r' : ' ';
    }
    text.resize(length);
    return text;
}

// A window whose port is current, and a field in it with the text.
struct FieldOnScreen {
    WindowPtr window = nullptr;
    TextEditField* field = nullptr;
    FieldOnScreen(const std::string& text, bool styled) {
        Rect bounds{40, 0, int16_t(40 + kViewHeight), int16_t(kViewWidth)};
        window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                              InFrontOfAll(), false, 0);
        TbxSetPort(window);
        TbxTextFont(1);
        TbxTextSize(kSize);
        RectShape frame(0, 0, kViewWidth, kViewHeight);
        field = new TextEditField(nullptr, &frame);
        field->InsertText(text.data(), int32_t(text.size()), true);
        if (styled) {
            // A bold run every 200 characters.
            for (int32_t at = 0; at + 20 < int32_t(text.size()); at += 200) {
                field->SetSelection(at, at + 20);
                field->SetBold(true);
            }
        }
        field->SetSelection(0, 0);
        field->ClearUndo();
    }
    ~FieldOnScreen() {
        delete field;
        TbxDisposeWindow(window);
        TermTextFieldModule();
    }
};

void RedrawOurs(benchmark::State& state) {
    FieldOnScreen screen(Words(32700), true);
    GraphicsPort port(TbxGetPortHDC(screen.window));
    TextEditPane* pane = screen.field->GetPane();
    for (auto _ : state) {
        pane->DrawContent(&port);
        benchmark::DoNotOptimize(TbxPortSurface(screen.window)->pixels.data());
    }
}

// FreeType's side: the same lines (the record's line starts within the
// view) in DejaVu Sans at the same size, each glyph loaded, rendered and
// blitted, over an erased buffer.
void RedrawFreeType(benchmark::State& state) {
    std::string text = Words(32700);
    std::vector<int32_t> starts;
    int32_t lineHeight = 0;
    {
        FieldOnScreen screen(text, true);
        TERec* r = screen.field->GetPane()->Record();
        lineHeight = TbxTEGetHeight(1, 1, screen.field->GetRecord());
        for (int32_t line = 0; line <= r->nLines && line * lineHeight < kViewHeight + lineHeight; ++line)
            starts.push_back(r->lineStarts[line]);
    }
    FreeTypeFace ft(kSize);
    Surface surface;
    ResizeSurface(surface, kViewWidth, kViewHeight);
    for (auto _ : state) {
        std::fill(surface.pixels.begin(), surface.pixels.end(), 0xFFFFFFu);
        for (size_t line = 0; line + 1 < starts.size(); ++line) {
            int x = 1, y = 1 + int(line + 1) * lineHeight - 3;
            for (int32_t i = starts[line]; i < starts[line + 1]; ++i)
                x += int((DrawFreeTypeGlyph(ft.face, uint8_t(text[size_t(i)]), x, y, [&](int px, int py) {
                              if (surface.Contains(px, py)) surface.Row(py)[px] = 0;
                          }) + 32) >> 6);
        }
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("TextEdit/redraw 600x400 of 32700 styled", "FreeType load-render-blit", RedrawOurs, RedrawFreeType)
    .Unit(benchmark::kMillisecond);

constexpr int kKeys = 1000;

void TypeOurs(benchmark::State& state) {
    std::string text = Words(30000);
    for (auto _ : state) {
        state.PauseTiming();
        {
            FieldOnScreen screen(text, false);
            TextEditPane* pane = screen.field->GetPane();
            pane->isTarget = 1;
            KeyEvent key(u'x', 'X', false, false, false);
            state.ResumeTiming();
            for (int i = 0; i < kKeys; ++i) {
                TbxTESetSelect(0, 0, pane->GetRecord());
                pane->HandleKeyDown(&key);
            }
            benchmark::DoNotOptimize(pane->Record()->teLength);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
}

// The plain side: the same widths (measured once per byte through the same
// text path), a string insertion and the line starts recomputed by the same
// rule (after the last blank that fits, at returns) for every key.
void TypeString(benchmark::State& state) {
    std::string base = Words(30000);
    int32_t widths[256];
    {
        FieldOnScreen screen(base, false);
        for (int c = 0; c < 256; ++c) {
            uint8_t pascal[2] = {1, uint8_t(c)};
            widths[c] = TbxStringWidth(pascal);
        }
    }
    const int32_t limit = kViewWidth - 2;
    for (auto _ : state) {
        std::string text = base;
        std::vector<int32_t> starts;
        for (int i = 0; i < kKeys; ++i) {
            text.insert(text.begin(), 'x');
            starts.assign(1, 0);
            int32_t lineStart = 0, width = 0, lastBlank = -1;
            for (int32_t at = 0; at < int32_t(text.size()); ++at) {
                uint8_t c = uint8_t(text[size_t(at)]);
                if (c == '\r') {
                    starts.push_back(at + 1);
                    lineStart = at + 1;
                    width = 0;
                    lastBlank = -1;
                    continue;
                }
                width += widths[c];
                if (c == ' ') lastBlank = at;
                if (width > limit) {
                    int32_t next = lastBlank >= lineStart ? lastBlank + 1 : at;
                    starts.push_back(next);
                    lineStart = next;
                    width = 0;
                    for (int32_t k = next; k <= at; ++k) width += widths[uint8_t(text[size_t(k)])];
                    lastBlank = -1;
                }
            }
            starts.push_back(int32_t(text.size()));
        }
        benchmark::DoNotOptimize(starts.data());
    }
}

QZ_BENCHMARK_PAIR("TextEdit/type 1000 keys at 0 of 30000", "string insert and line starts", TypeOurs, TypeString)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1); });

} // namespace
