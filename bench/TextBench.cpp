// Text against FreeType's own loops over the same face (DejaVu Sans at 16
// pixels, hinted, monochrome): measuring 10,000 strings with a warm width
// cache against summing FreeType's advances (goal: no slower), and drawing
// them with ExtTextOutW and TbxDrawText against loading, rendering and
// blitting each glyph through FreeType (goal: no slower); and playing a
// picture of 1,000 shape opcodes against drawing its shapes directly (a
// floor: the player parses and scales on top of the drawing; goal ≤ 1.3×).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Gdi.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace win32;

namespace {

constexpr int kStrings = 10000;

const std::vector<std::u16string>& Strings() {
    static std::vector<std::u16string> strings = [] {
        std::vector<std::u16string> made;
        // The fixed seed gives every run and every side the same strings.
        std::mt19937 random(7);
        for (int i = 0; i < kStrings; ++i) {
            std::u16string s;
            // Lengths run from 4 to 19. Every sixth character is a space (k = 5, 11, 17) and the
            // others are a to z, so a 10-character string has its one space at k = 5.
            int length = 4 + int(random() % 16);
            for (int k = 0; k < length; ++k)
                s += char16_t(k % 6 == 5 ? u' ' : u'a' + random() % 26);
            made.push_back(s);
        }
        return made;
    }();
    return strings;
}


void MeasureOurs(benchmark::State& state) {
    // The inner block ends the port's life before DeleteDC takes away the context it was built on.
    HDC dc = CreateCompatibleDC(nullptr);
    {
        GraphicsPort port(dc);
        UnicodeString63 name;
        name.SetFromAnsiText("Arial");
        port.SetFontName(&name);
        port.SetTextSize(12);
        // One untimed pass over the same strings fills the width cache, so the loop below measures
        // lookups and not first loads.
        for (const auto& s : Strings())
            port.MeasureText(s.data(), int32_t(s.size()), 2); // warm
        for (auto _ : state) {
            double total = 0;
            for (const auto& s : Strings())
                total += port.MeasureText(s.data(), int32_t(s.size()), 2);
            benchmark::DoNotOptimize(total);
        }
    }
    DeleteDC(dc);
}

void MeasureFreeType(benchmark::State& state) {
    FreeTypeFace ft(16);
    for (auto _ : state) {
        long total = 0;
        for (const auto& s : Strings())
            for (char16_t c : s) {
                // FreeType gives the advance in 16.16 fixed point; adding half a pixel before the
                // shift rounds it. 9.5 pixels is 0x98000, plus 0x8000 is 0xA0000, which gives 10;
                // 9.25 gives 9.
                FT_Fixed advance = 0;
                FT_Get_Advance(ft.face, FT_Get_Char_Index(ft.face, c), FT_LOAD_TARGET_MONO, &advance);
                total += (advance + 0x8000) >> 16;
            }
        benchmark::DoNotOptimize(total);
    }
}

QZ_BENCHMARK_PAIR("Text/measure 10000 strings", "FreeType advances", MeasureOurs, MeasureFreeType)
    .Unit(benchmark::kMillisecond);

struct Section {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
    Section() {
        BITMAPINFO info{};
        // The negative height makes the rows run top down, so bits[0] is the top left pixel of the
        // 1024 × 768 section.
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1024, -768, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* raw = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        bits = static_cast<uint32_t*>(raw);
        SelectObject(dc, bitmap);
    }
    ~Section() {
        // The context goes first because the bitmap is still selected into it, and GDI does not
        // delete a bitmap that is selected.
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

void DrawOurs(benchmark::State& state) {
    Section section;
    LOGFONTA lf{};
    // A negative height asks for a character height of 16 pixels; a positive one would mean the
    // cell height, which includes the internal leading.
    lf.lfHeight = -16;
    std::strcpy(lf.lfFaceName, "Arial");
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(section.dc, font);
    // With a transparent background just the glyph pixels are written, and with baseline alignment
    // y means the same as in DrawFreeType. Both are needed for the two sides to do like work.
    SetBkMode(section.dc, TRANSPARENT);
    SetTextAlign(section.dc, TA_BASELINE);
    for (auto _ : state) {
        int i = 0;
        for (const auto& s : Strings()) {
            // The three text drawing benchmarks share these positions: string 100 goes to x = 3700
            // % 900 = 100 and y = 20 + 1300 % 740 = 580. Starts stay inside 1024 × 768, but a long
            // string may run past the right edge.
            ExtTextOutW(section.dc, (i * 37) % 900, 20 + (i * 13) % 740, 0, nullptr, s.data(),
                        UINT(s.size()), nullptr);
            ++i;
        }
        benchmark::DoNotOptimize(section.bits[0]);
    }
    // The font must leave the context before it can be deleted. The section, and with it the
    // context, lives until the function returns.
    SelectObject(section.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

void DrawToolbox(benchmark::State& state) {
    Rect bounds{40, 0, 808, 1024};
    // The title is a Pascal string of length 5. The literal is split because B is a hex digit and
    // would otherwise be read as part of the escape.
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x05" "Bench"),
                                    true, 0, InFrontOfAll(), false, 0);
    TbxSetPort(window);
    TbxTextFont(1);
    TbxTextSize(16);
    // The byte copies are made before the timed loop. Narrowing loses nothing, since the strings
    // hold only a to z and spaces.
    std::vector<std::string> bytes;
    for (const auto& s : Strings())
        bytes.emplace_back(s.begin(), s.end());
    for (auto _ : state) {
        int i = 0;
        for (const auto& s : bytes) {
            // Drawing text moves the pen, so it is placed anew for each string.
            TbxMoveTo(int16_t((i * 37) % 900), int16_t(20 + (i * 13) % 740));
            TbxDrawText(s.data(), 0, int16_t(s.size()));
            ++i;
        }
    }
    TbxDisposeWindow(window);
}

void DrawFreeType(benchmark::State& state) {
    FreeTypeFace ft(16);
    Surface surface;
    ResizeSurface(surface, 1024, 768);
    for (auto _ : state) {
        int i = 0;
        for (const auto& s : Strings()) {
            int x = (i * 37) % 900, y = 20 + (i * 13) % 740;
            // The returned advance is in 64ths of a pixel; adding 32 before the shift rounds it,
            // so 608 (9.5 pixels) moves x by 10. Pixels outside the surface are dropped by
            // Contains.
            for (char16_t c : s)
                x += int((DrawFreeTypeGlyph(ft.face, c, x, y, [&](int px, int py) {
                              if (surface.Contains(px, py)) surface.Row(py)[px] = 0;
                          }) + 32) >> 6);
            ++i;
        }
        benchmark::DoNotOptimize(surface.pixels.data());
    }
}

QZ_BENCHMARK_PAIR("Text/ExtTextOutW 10000 strings", "FreeType load-render-blit", DrawOurs, DrawFreeType)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Text/TbxDrawText 10000 strings", "FreeType load-render-blit", DrawToolbox, DrawFreeType)
    .Unit(benchmark::kMillisecond);

// The shapes of the picture: rectangles painted and ovals framed, spread
// over the window.
std::vector<Rect> PictureShapes() {
    std::vector<Rect> shapes;
    for (int i = 0; i < 1000; ++i) {
        // Sizes are 30 to 89 wide and 20 to 59 high, so the furthest right edge is 899 + 89 = 988
        // and the lowest bottom 699 + 59 = 758: every shape fits the 1024 × 768 window.
        int16_t left = int16_t((i * 37) % 900), top = int16_t((i * 13) % 700);
        shapes.push_back(Rect{top, left, int16_t(top + 20 + i % 40), int16_t(left + 30 + i % 60)});
    }
    return shapes;
}

// A version-2 picture (in memory: size and frame host order) of the shapes:
// even ones paintRect (0x0031), odd ones frameOval (0x0050).
Handle ShapesPicture(const std::vector<Rect>& shapes) {
    // Ten bytes are held back for the size and frame, which are written last, once the length is
    // known.
    std::vector<uint8_t> bytes(10, 0);
    auto word = [&](int32_t w) {
        // Opcodes and their operands are stored high byte first, whatever the host: -2 becomes FF
        // FE.
        bytes.push_back(uint8_t(uint16_t(w) >> 8));
        bytes.push_back(uint8_t(w));
    };
    // The version opcode, then the header opcode with its 24 bytes of data: version -2, a reserved
    // word, 72 dpi both ways as 16.16 values, the source rectangle and a reserved long.
    word(0x0011), word(0x02FF), word(0x0C00), word(-2), word(0);
    word(0x0048), word(0), word(0x0048), word(0);
    word(0), word(0), word(768), word(1024), word(0), word(0);
    for (size_t i = 0; i < shapes.size(); ++i) {
        // A shape takes 10 bytes, an opcode and four words in the order top, left, bottom, right.
        // All items are whole words, so no padding is needed to keep opcodes at even offsets.
        word(i % 2 ? 0x0050 : 0x0031);
        word(shapes[i].top), word(shapes[i].left), word(shapes[i].bottom), word(shapes[i].right);
    }
    word(0x00FF);
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    // For 1000 shapes the size is 10 + 30 + 10000 + 2 = 10042. It must fit an int16_t, which
    // leaves room for at most 3272 shapes.
    int16_t header[5] = {int16_t(bytes.size()), 0, 0, 768, 1024};
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

WindowPtr PictureWindow() {
    Rect bounds{40, 0, 808, 1024};
    WindowPtr window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\x05" "Bench"), true, 0,
                                    InFrontOfAll(), false, 0);
    TbxSetPort(window);
    return window;
}

void PlayPicture(benchmark::State& state) {
    WindowPtr window = PictureWindow();
    Handle picture = ShapesPicture(PictureShapes());
    // The same size as the picture's own frame, so the shapes land at the coordinates DrawShapes
    // uses.
    Rect frame{0, 0, 768, 1024};
    for (auto _ : state) TbxDrawPicture(picture, &frame);
    TbxDisposeHandle(picture);
    TbxDisposeWindow(window);
}

void DrawShapes(benchmark::State& state) {
    WindowPtr window = PictureWindow();
    std::vector<Rect> shapes = PictureShapes();
    for (auto _ : state)
        for (size_t i = 0; i < shapes.size(); ++i) {
            // The odd and even choice must match ShapesPicture, or the two sides would draw
            // different shapes.
            if (i % 2) TbxFrameOval(&shapes[i]);
            else TbxPaintRect(&shapes[i]);
        }
    TbxDisposeWindow(window);
}

QZ_BENCHMARK_PAIR("Pictures/play 1000 opcodes", "the shapes drawn directly", PlayPicture, DrawShapes)
    .Unit(benchmark::kMillisecond);

} // namespace
