// The looks drawing their standard elements, and commands telling their
// controls.
//
// Drawing: 1,000 standard elements (push buttons, check boxes, raised
// frames, scroll tracks, thumbs and arrows, labelled where they have a label)
// in each of the five looks into a 32-bit section, against cairo drawing the
// same boxes, edge lines and DejaVu labels on an image surface of the same
// size without antialiasing (goal: at most three times cairo's time).
//
// Commands: Command::SetEnabled over 10,000 bound controls in a window of
// which 100 are shown (those are invalidated, the hidden ones only take the
// flag), against a plain loop over the same flags that marks the same 100 as
// needing a redraw (the floor).
#include "bench/BenchHarness.h"
#include "bench/BenchWindow.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/looks/Appearance.h"
#include "framework/views/WindowView.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/CommandControls.h"
#include "platform/screen/TickClock.h"
#include "platform/win32/Gdi.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kSheetWidth = 800, kSheetHeight = 600;
constexpr int kElements = 1000;

// One standard element: its type, state and box, and whether it is labelled.
struct Element {
    int32_t type, state, x, y, w, h;
    bool labelled;
};

// Push buttons (9), check boxes (13), raised frames (16), scroll tracks (19),
// thumbs (21) and left arrows (26), in turn, laid out over the sheet.
const std::vector<Element>& Elements() {
    static const std::vector<Element> elements = [] {
        struct Kind {
            int32_t type, state, w, h;
            bool labelled;
        } kinds[] = {{9, 0, 80, 22, true},   {13, 1, 100, 16, true}, {16, 0, 120, 60, false},
                     {19, 0, 120, 16, false}, {21, 0, 24, 16, false}, {26, 0, 16, 16, false}};
        std::vector<Element> out;
        for (int i = 0; i < kElements; ++i) {
            const Kind& k = kinds[i % 6];
            int32_t x = (i * 37) % (kSheetWidth - 120), y = (i * 53) % (kSheetHeight - 60);
            out.push_back({k.type, k.state, x, y, k.w, k.h, k.labelled});
        }
        return out;
    }();
    return elements;
}

// A white 32-bit section under a memory context, as windows' buffers are.
struct Sheet {
    Sheet() {
        win32::BITMAPINFO info{};
        info.bmiHeader = {sizeof(win32::BITMAPINFOHEADER), kSheetWidth, -kSheetHeight, 1, 32,
                          win32::BI_RGB, 0, 0, 0, 0, 0};
        void* raw = nullptr;
        bitmap = win32::CreateDIBSection(nullptr, &info, win32::DIB_RGB_COLORS, &raw, nullptr, 0);
        dc = win32::CreateCompatibleDC(nullptr);
        old = win32::SelectObject(dc, bitmap);
        bits = static_cast<uint32_t*>(raw);
    }
    ~Sheet() {
        win32::SelectObject(dc, old);
        win32::DeleteDC(dc);
        win32::DeleteObject(bitmap);
    }
    win32::HBITMAP bitmap;
    win32::HDC dc;
    win32::HGDIOBJ old;
    uint32_t* bits;
};

void DrawLook(benchmark::State& state, int32_t look) {
    Appearance* appearance = GetAppearance(look);
    if (!appearance) {
        state.SkipWithError("the looks were not made");
        return;
    }
    Sheet sheet;
    GraphicsPort port(sheet.dc);
    UnicodeString63 label;
    label.SetFromAnsiText("Label");
    for (auto _ : state) {
        for (const Element& e : Elements())
            appearance->DrawElement(&port, e.type, e.state, e.x, e.y, e.w, e.h, e.labelled ? &label : nullptr,
                                    0);
        benchmark::DoNotOptimize(sheet.bits[0]);
    }
}

// The same boxes in cairo: a filled face, a light top-left and a dark
// bottom-right edge, a check box's square and the label in DejaVu Sans.
void DrawCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSheetWidth, kSheetHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_line_width(cr, 1);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_set_font_options(cr, options);
    for (auto _ : state) {
        for (const Element& e : Elements()) {
            double x = e.x + 0.5, y = e.y + 0.5, r = e.x + e.w - 0.5, b = e.y + e.h - 0.5;
            cairo_set_source_rgb(cr, 0.87, 0.87, 0.87);
            cairo_rectangle(cr, e.x, e.y, e.w, e.h);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_move_to(cr, x, b);
            cairo_line_to(cr, x, y);
            cairo_line_to(cr, r, y);
            cairo_stroke(cr);
            cairo_set_source_rgb(cr, 0.4, 0.4, 0.4);
            cairo_move_to(cr, x, b);
            cairo_line_to(cr, r, b);
            cairo_line_to(cr, r, y);
            cairo_stroke(cr);
            if (e.type == 13) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_rectangle(cr, x, y + 1, 12, 12);
                cairo_stroke(cr);
            }
            if (e.labelled) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                cairo_move_to(cr, e.x + (e.type == 13 ? 18 : e.w / 2 - 14), e.y + e.h / 2 + 4);
                cairo_show_text(cr, "Label");
            }
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_font_options_destroy(options);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void DrawLook0(benchmark::State& state) { DrawLook(state, 0); }
void DrawLook1(benchmark::State& state) { DrawLook(state, 1); }
void DrawLook2(benchmark::State& state) { DrawLook(state, 2); }
void DrawLook3(benchmark::State& state) { DrawLook(state, 3); }
void DrawLook4(benchmark::State& state) { DrawLook(state, 4); }

constexpr int kControls = 10000;
constexpr int kShown = 100;

struct BoundControls {
    WindowView* window = nullptr;
    Command* command = nullptr;
    std::vector<CommandControl*> controls;
};

BoundControls& Controls() {
    static BoundControls* made = [] {
        auto* set = new BoundControls;
        set->window = bench::StartWindow(600, 400);
        set->command = new Command(1, nullptr, false);
        for (int i = 0; i < kControls; ++i) {
            auto* control = new CommandControl(set->window, 0);
            if (i >= kShown) control->SetVisible(false);
            control->command = set->command;
            set->command->AddControl(control);
            set->controls.push_back(control);
        }
        return set;
    }();
    return *made;
}

void SetEnabledOurs(benchmark::State& state) {
    BoundControls& set = Controls();
    bool flag = false;
    for (auto _ : state) {
        set.command->SetEnabled(flag, false);
        flag = !flag;
    }
    benchmark::DoNotOptimize(set.controls[kControls - 1]->commandEnabled);
}

void SetEnabledFlags(benchmark::State& state) {
    std::vector<uint8_t> enabled(kControls, 1), dirty(kControls, 0);
    bool flag = false;
    for (auto _ : state) {
        for (int i = 0; i < kControls; ++i) {
            if (enabled[size_t(i)] == flag) continue;
            enabled[size_t(i)] = flag;
            if (i < kShown) dirty[size_t(i)] = 1;
        }
        flag = !flag;
        benchmark::DoNotOptimize(enabled.data());
        benchmark::DoNotOptimize(dirty.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Looks/1000 elements, look 0", "cairo", DrawLook0, DrawCairo).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Looks/1000 elements, look 1", "cairo", DrawLook1, DrawCairo).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Looks/1000 elements, look 2", "cairo", DrawLook2, DrawCairo).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Looks/1000 elements, look 3", "cairo", DrawLook3, DrawCairo).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Looks/1000 elements, look 4", "cairo", DrawLook4, DrawCairo).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("Looks/SetEnabled over 10000 controls", "plain loop over flags", SetEnabledOurs, SetEnabledFlags)
    .Unit(benchmark::kMicrosecond);
