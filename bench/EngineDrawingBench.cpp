// The engine's drawing helpers against plain loops over the same data:
// DrawTextInBox wrapping and drawing 10,000 paragraphs against FreeType's own
// greedy wrap-and-draw loop over the same texts and face (goal: at most 2x),
// and RecolorBitsProc over a 1000 x 1000 32-bit map against a loop applying
// the same rule (goal: at most 1.5x; a floor, since ours adds only the
// call).
#include "bench/BenchHarness.h"
#include "bench/FreeTypePeer.h"
#include "engine/util/Drawing.h"
#include "platform/screen/Text.h"
#include "platform/toolbox/Drawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kParagraphs = 10000;
constexpr int kBoxWidth = 300, kBoxHeight = 200;
constexpr int kSide = 1000;

const std::vector<std::string>& Paragraphs() {
    static std::vector<std::string> paragraphs = [] {
        std::vector<std::string> made;
        std::mt19937 random(11);
        for (int i = 0; i < kParagraphs; ++i) {
            std::string s;
            int words = 8 + int(random() % 24);
            for (int w = 0; w < words; ++w) {
                if (w) s += ' ';
                int length = 2 + int(random() % 8);
                for (int k = 0; k < length; ++k)
                    s += char('a' + random() % 26);
            }
            made.push_back(s);
        }
        return made;
    }();
    return paragraphs;
}

void WrapOurs(benchmark::State& state) {
    GrafPort port{};
    port.portRect = Rect{0, 0, kBoxHeight, kBoxWidth};
    AttachPortSurface(&port, kBoxWidth, kBoxHeight);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(&port);
    TbxTextFont(0);
    TbxTextSize(12);
    const Rect box{0, 0, kBoxHeight, kBoxWidth};
    for (auto _ : state)
        for (const std::string& p : Paragraphs())
            DrawTextInBox(reinterpret_cast<const uint8_t*>(p.data()), int32_t(p.size()), &box, -2);
    TbxSetPort(saved);
    DetachPortSurface(&port);
}

// FreeType's side: the same face at the same size, a greedy wrap at the last
// space that fits, each glyph loaded, rendered and blitted.
void WrapFreeType(benchmark::State& state) {
    FreeTypeFace ft(12);
    FT_Face face = ft.face;
    std::vector<uint32_t> pixels(size_t(kBoxWidth) * kBoxHeight, 0xFFFFFF);
    const int lineHeight = int(face->size->metrics.height >> 6) + 1, ascent = int(face->size->metrics.ascender >> 6);
    auto advance = [&](char c) {
        FT_Load_Char(face, FT_ULong(uint8_t(c)), FT_LOAD_TARGET_MONO);
        return int(face->glyph->advance.x >> 6);
    };
    for (auto _ : state)
        for (const std::string& p : Paragraphs()) {
            size_t at = 0;
            int top = 0;
            while (at < p.size() && top < kBoxHeight) {
                int width = 0;
                size_t end = at, lastSpace = std::string::npos;
                while (end < p.size()) {
                    int w = advance(p[end]);
                    if (width + w > kBoxWidth) break;
                    width += w;
                    if (p[end] == ' ') lastSpace = end + 1;
                    ++end;
                }
                if (end < p.size() && lastSpace != std::string::npos && lastSpace > at) end = lastSpace;
                if (end == at) ++end;
                int x = 1, y = top + ascent;
                for (size_t i = at; i < end; ++i)
                    x += int(DrawFreeTypeGlyph(face, FT_ULong(uint8_t(p[i])), x, y, [&](int px, int py) {
                                 if (px >= 0 && py >= 0 && px < kBoxWidth && py < kBoxHeight)
                                     pixels[size_t(py) * kBoxWidth + size_t(px)] = 0;
                             }) >> 6);
                at = end;
                while (at < p.size() && p[at] == ' ')
                    ++at;
                top += lineHeight;
            }
        }
    benchmark::DoNotOptimize(pixels.data());
}

QZ_BENCHMARK_PAIR("Drawing/DrawTextInBox 10000 paragraphs", "FreeType greedy wrap-and-draw", WrapOurs, WrapFreeType)
    .Unit(benchmark::kMillisecond);

// A map of face grey, shadow, text and other pixels.
const std::vector<uint32_t>& SourcePixels() {
    static std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> made(size_t(kSide) * kSide);
        const uint32_t palette[] = {0xDDDDDD, 0x888888, 0x000000, 0xFF0000, 0xDCDCDC, 0x3366CC};
        std::mt19937 random(5);
        for (uint32_t& p : made)
            p = palette[random() % 6];
        return made;
    }();
    return pixels;
}

void RecolorOurs(benchmark::State& state) {
    GrafPort port{};
    port.portRect = Rect{0, 0, 1, 1};
    AttachPortSurface(&port, 1, 1);
    GrafPtr saved;
    TbxGetPort(&saved);
    TbxSetPort(&port);
    std::vector<uint32_t> pixels = SourcePixels();
    PixMap map{};
    map.baseAddr = reinterpret_cast<Ptr>(pixels.data());
    map.rowBytes = int16_t(0x8000 | (kSide * 4 & 0x3FFF));
    map.bounds = Rect{0, 0, kSide, kSide};
    map.pixelSize = 32;
    const Rect source{0, 0, kSide, kSide}, nowhere{0, 0, 0, 0};
    for (auto _ : state) {
        std::memcpy(pixels.data(), SourcePixels().data(), pixels.size() * 4);
        RecolorBitsProc(reinterpret_cast<const BitMap*>(&map), &source, &nowhere, 0, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
    TbxSetPort(saved);
    DetachPortSurface(&port);
}

// The same rule written out: face grey within 5 stays, text and shadow
// within 5 become the mid grey, the rest the highlight colour.
void RecolorLoop(benchmark::State& state) {
    std::vector<uint32_t> pixels = SourcePixels();
    auto near = [](uint32_t p, int r, int g, int b) {
        return std::abs(int(p >> 16 & 0xFF) - r) <= 5 && std::abs(int(p >> 8 & 0xFF) - g) <= 5 &&
               std::abs(int(p & 0xFF) - b) <= 5;
    };
    for (auto _ : state) {
        std::memcpy(pixels.data(), SourcePixels().data(), pixels.size() * 4);
        for (uint32_t& p : pixels) {
            uint32_t c = p & 0xFFFFFF;
            if (near(c, 0xDD, 0xDD, 0xDD)) continue;
            c = near(c, 0, 0, 0) || near(c, 0x88, 0x88, 0x88) ? 0xB2B2B2 : 0xFFFFFF;
            p = (p & 0xFF000000u) | c;
        }
        benchmark::DoNotOptimize(pixels.data());
    }
}

QZ_BENCHMARK_PAIR("Drawing/RecolorBitsProc 1000x1000", "plain loop", RecolorOurs, RecolorLoop)
    .Unit(benchmark::kMillisecond);

} // namespace
