// The engine's looks drawing a sheet of parts, selection highlighting and
// picture spooling.
//
// Sheet: 1,000 parts (push buttons, check boxes, radio buttons, frames in
// every variant, pop-up boxes and indicators) drawn in looks 3 and 4 into an
// 800 x 600 port, against cairo drawing the same rectangles, round
// rectangles, arcs and DejaVu titles into the same pixels without
// antialiasing. Goal: at most three times cairo's time.
//
// Highlight: HighlightRect on and off over 800 x 600 against a plain loop
// applying the same pixel rule to the same buffer (the floor). Goal: at most
// twice the loop.
//
// Spool: a 10 MB picture spooled in pieces of 2,000 bytes against appending
// the same pieces to a std::vector (the floor); the resizes of the picture's
// handle are counted (about the size / 4096). Goal: at most 1.5 times.
#include "bench/BenchHarness.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/looks/Looks.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/win32/SystemInfo.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times three kinds of engine work, each beside a simpler peer that is given the same input. The
// input is built before the timed loops: Sheet() makes the list of parts that both the looks and
// cairo walk, Stripes() fills the pixels of either side, and both spoolers append the same piece.
// A Port stands before the look, highlight and picture calls, because none of them is told where
// to draw. kParts is tied to the size: 25 columns of 32 pixels fill 800 and 40 rows of 15 fill
// 600, so more parts would fall below the port.
constexpr int kWidth = 800, kHeight = 600, kParts = 1000;

// title is a length byte followed by the characters. It points into a string literal, so a copied
// part stays valid after Sheet() has returned.
struct SheetPart {
    int16_t part, variant;
    uint8_t flags;
    int16_t value;
    const uint8_t* title;
    Rect rect;
};

const uint8_t* P(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// 1,000 parts in 40 rows of 25, each 30 x 14.
std::vector<SheetPart> Sheet() {
    // A hex escape takes in as many hex digits as follow it, so the length 5 and the text 0;100
    // are separate literals; joined, the 0 would become part of the escape. An empty title has its
    // terminating zero as the length byte.
    struct Kind {
        int16_t part, variant;
        const char* title;
    } kinds[] = {{4, 0, "\x02OK"}, {6, 0, "\x02On"}, {5, 0, "\x02No"},  {2, 3, ""}, {2, 4, ""},
                 {2, 5, ""},       {8, 4, ""},       {14, 0, "\x03Pop"}, {11, 0, "\x05" "0;100"}, {12, 0, "\x05" "0;100"}};
    std::vector<SheetPart> parts;
    for (int i = 0; i < kParts; ++i) {
        const Kind& k = kinds[i % 10];
        // Part 999 gets left 24 * 32 = 768 and top 39 * 15 = 585, so its rectangle ends at 798 and
        // 599, just inside the port.
        const int16_t left = int16_t((i % 25) * 32), top = int16_t((i / 25) * 15);
        // The ten kinds repeat with an even period, so i % 2 gives a kind the same value in each
        // round: index 1 has 1, index 2 has 0. The focus flag, on one part in seven, does move
        // through the kinds.
        parts.push_back({k.part, k.variant, uint8_t(kLookEnabled | kLookLive | (i % 7 == 0 ? kLookFocused : 0)),
                         int16_t(i % 2), P(k.title), Rect{top, left, int16_t(top + 14), int16_t(left + 30)}});
    }
    return parts;
}

// The surface is attached before the port becomes current, and the destructor takes it away again.
// The toolbox is handed the member's address, so a Port belongs in a local that outlives the
// drawing and is not copied.
struct Port {
    GrafPort port{};
    Port() {
        port.portRect = Rect{0, 0, kHeight, kWidth};
        AttachPortSurface(&port, kWidth, kHeight);
        TbxSetPort(&port);
    }
    ~Port() { DetachPortSurface(&port); }
};

void DrawSheet(benchmark::State& state, LookProc look) {
    Port port;
    const std::vector<SheetPart> parts = Sheet();
    for (auto _ : state) {
        for (const SheetPart& p : parts) {
            // Starting from a cleared message keeps the fields not set below at zero, whatever the
            // look wrote into the one before.
            LookMessage m{};
            m.message = kLookDrawPart;
            m.part = p.part;
            m.variant = p.variant;
            m.flags = p.flags;
            m.value = p.value;
            m.title = p.title;
            m.rect = p.rect;
            m.foreColorCode = kLookTextColor;
            m.backColorCode = kLookBackgroundColor;
            // Cairo's side fills 0.4 of the width for parts 11 and 12, the same share as 40 in
            // their 0;100 title.
            m.currentValue = 40;
            look(&m);
        }
        benchmark::DoNotOptimize(TbxPortSurface(&port.port)->pixels.data());
    }
}

void SheetLook3(benchmark::State& state) { DrawSheet(state, &AppearanceLook3); }
void SheetLook4(benchmark::State& state) { DrawSheet(state, &AppearanceLook4); }

void SheetCairo(benchmark::State& state) {
    Surface surface;
    ResizeSurface(surface, kWidth, kHeight, 0xFFFFFF);
    // The image borrows the surface's pixels, so the surface must keep its size and outlive
    // target. A stride of kWidth * 4 requires rows of 32-bit pixels with no padding between them.
    cairo_surface_t* target = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(surface.pixels.data()), CAIRO_FORMAT_RGB24, kWidth, kHeight, kWidth * 4);
    cairo_t* cr = cairo_create(target);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_font_face_t* face =
        cairo_toy_font_face_create("DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, 12);
    cairo_set_line_width(cr, 1);
    const std::vector<SheetPart> parts = Sheet();
    auto box = [cr](const Rect& r, double inset) {
        cairo_rectangle(cr, r.left + 0.5 + inset, r.top + 0.5 + inset, r.right - r.left - 1 - 2 * inset,
                        r.bottom - r.top - 1 - 2 * inset);
    };
    for (auto _ : state) {
        for (const SheetPart& p : parts) {
            const Rect& r = p.rect;
            cairo_set_source_rgb(cr, 0.87, 0.87, 0.87);
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_fill(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            switch (p.part) {
            case 4: {
                // cairo_arc joins the current point to its start with a line, so four quarter
                // circles, taken clockwise from the top right, also give three of the sides, and
                // closing the path adds the top.
                const double x = r.left + 0.5, y = r.top + 0.5, w = r.right - r.left - 1, h = r.bottom - r.top - 1;
                cairo_new_sub_path(cr);
                cairo_arc(cr, x + w - 3, y + 3, 3, -M_PI / 2, 0);
                cairo_arc(cr, x + w - 3, y + h - 3, 3, 0, M_PI / 2);
                cairo_arc(cr, x + 3, y + h - 3, 3, M_PI / 2, M_PI);
                cairo_arc(cr, x + 3, y + 3, 3, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
                cairo_stroke(cr);
                break;
            }
            case 5:
                // The background fill has cleared the path, so no line leads into the circle. Its
                // path reaches left + 12, short of the title at left + 14.
                cairo_arc(cr, r.left + 6, (r.top + r.bottom) / 2.0, 6, 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            case 11:
            case 12:
                box(r, 0);
                // Stroking clears the path, so the outline is finished before the bar is added;
                // otherwise the fill would cover the whole box.
                cairo_stroke(cr);
                cairo_rectangle(cr, r.left + 2, r.top + 2, (r.right - r.left) * 0.4, r.bottom - r.top - 4);
                cairo_fill(cr);
                break;
            default:
                box(r, 0);
                cairo_stroke(cr);
                if (p.variant == 5) {
                    box(r, 2);
                    cairo_stroke(cr);
                }
                break;
            }
            if (p.title[0]) {
                // cairo_show_text wants a zero-terminated string, so the length byte is dropped
                // and a zero added. The buffer takes seven characters; the longest title has five.
                char text[8];
                std::memcpy(text, p.title + 1, p.title[0]);
                text[p.title[0]] = 0;
                cairo_move_to(cr, r.left + 14, r.bottom - 3);
                cairo_show_text(cr, text);
            }
        }
        // Drawing that cairo still holds back has to reach the pixels inside the timed loop, or
        // its cost would be missed.
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(surface.pixels.data());
    }
    cairo_destroy(cr);
    cairo_font_face_destroy(face);
    cairo_surface_destroy(target);
}

// Both looks are measured against the same cairo drawing, so their ratios can be compared with
// each other.
QZ_BENCHMARK_PAIR("Looks/sheet look 3", "cairo", SheetLook3, SheetCairo).Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Looks/sheet look 4", "cairo", SheetLook4, SheetCairo).Unit(benchmark::kMillisecond);

// Swaps the outer bytes, from red in the low byte to blue there: 0x00D77800 becomes 0x0078D7.
uint32_t Packed(win32::DWORD colorRef) {
    return (colorRef & 0xFF) << 16 | (colorRef & 0xFF00) | (colorRef >> 16 & 0xFF);
}

// A sheet of text-like stripes: every fourth pixel dark.
void Stripes(Surface& surface) {
    // The sum shifts the pattern one pixel to the left on each row: row 0 is dark at 0, 4, 8, row
    // 1 at 3, 7, 11.
    for (int32_t y = 0; y < surface.height; ++y)
        for (int32_t x = 0; x < surface.width; ++x) surface.Row(y)[x] = (x + y) % 4 == 0 ? 0x000000 : 0xFFFFFF;
}

void HighlightOurs(benchmark::State& state) {
    Port port;
    Stripes(*TbxPortSurface(&port.port));
    const Rect all{0, 0, kHeight, kWidth};
    for (auto _ : state) {
        // One call on and one off per round match the two passes of the plain loop.
        HighlightRect(&all, true, false);
        HighlightRect(&all, false, false);
    }
}

void HighlightLoop(benchmark::State& state) {
    Surface surface;
    ResizeSurface(surface, kWidth, kHeight, 0xFFFFFF);
    Stripes(surface);
    // Read once, outside the timing. The second pass knows a former white pixel by the highlight
    // colour alone, so the two colours must differ for the stripes to come back; if they were
    // equal, one round would leave the buffer white.
    const uint32_t highlight = Packed(win32::GetSysColor(13)), text = Packed(win32::GetSysColor(14));
    for (auto _ : state) {
        for (uint32_t& pixel : surface.pixels) pixel = pixel == 0xFFFFFF ? highlight : text;
        for (uint32_t& pixel : surface.pixels) pixel = pixel == highlight ? 0xFFFFFF : 0x000000;
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("Looks/highlight 800x600", "plain loop", HighlightOurs, HighlightLoop)
    .Unit(benchmark::kMillisecond);

// 10,485,760 is not a multiple of 2,000, so both spool loops run 5,243 times and write 10,486,000
// bytes.
constexpr int32_t kPictureBytes = 10 * 1024 * 1024, kPiece = 2000;

void SpoolOurs(benchmark::State& state) {
    Port port;
    std::vector<uint8_t> piece(kPiece, 0x5A);
    int64_t resizes = 0, runs = 0;
    for (auto _ : state) {
        Rect frame{0, 0, 10, 10};
        Handle picture = TbxOpenPicture(&frame);
        PictureSpoolRecord* record = InstallPictureSpoolProcs();
        // Taken after the procs are installed, so space the picture already has by then does not
        // count as a resize.
        int32_t size = TbxGetHandleSize(picture);
        for (int32_t written = 0; written < kPictureBytes; written += kPiece) {
            SpoolPictureData(piece.data(), kPiece);
            const int32_t now = TbxGetHandleSize(picture);
            // Counts the pieces after which the handle has another size; several growths within
            // one call would count once. Reading the size is part of the measured time.
            resizes += now != size;
            size = now;
        }
        // The order matters: the spool procs go while the picture is still open, then it is
        // closed, and its handle is freed last.
        RemovePictureSpoolProcs(&record, picture);
        TbxClosePicture();
        TbxDisposeHandle(picture);
        ++runs;
    }
    // The average per round; the guard avoids a division by zero if no round ran.
    state.counters["resizes"] = double(resizes) / double(runs ? runs : 1);
}

void SpoolVector(benchmark::State& state) {
    std::vector<uint8_t> piece(kPiece, 0x5A);
    for (auto _ : state) {
        // No capacity is reserved, so the vector's regrowth and copying are timed, as the handle's
        // resizes are on the other side.
        std::vector<uint8_t> picture(42);
        for (int32_t written = 0; written < kPictureBytes; written += kPiece)
            picture.insert(picture.end(), piece.begin(), piece.end());
        benchmark::DoNotOptimize(picture.data());
    }
}

QZ_BENCHMARK_PAIR("Looks/spool 10 MB", "std::vector", SpoolOurs, SpoolVector).Unit(benchmark::kMillisecond);

} // namespace
