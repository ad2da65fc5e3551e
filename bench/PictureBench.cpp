// The GIF writer against giflib's own encoder (EGifOpen to memory, one
// EGifPutLine a row) on the same 8-bit pixels and the same 256-colour
// table: a 1024 × 768 screen image (a desktop, windows, title bars and rows
// of text) and 256-colour noise. Goal: at most 1.2 times giflib's time.
// Beside them, the whole conversion of a picture of that screen (the PICT
// played into the world, the world read as palette indexes, then encoded)
// against the same drawing followed by giflib.
#include "bench/BenchHarness.h"
#include "engine/tools/pictures/PictureWriters.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include <gif_lib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The images have no row padding, so kWidth is also the distance between rows: pixel (x, y) lies
// at y * 1024 + x, in 786,432 bytes.
constexpr int32_t kWidth = 1024, kHeight = 768;

// One palette index a pixel, top row first, with the 256 packed colours (red in bits 16-23, green
// in 8-15, blue in 0-7) that those indexes select.
struct Image {
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> table;
};

std::vector<uint32_t> PaletteTable() {
    std::vector<uint32_t> table(256);
    for (int32_t i = 0; i < 256; ++i) {
        RGBColor c = SystemPaletteColor(i);
        table[size_t(i)] = PixelFromRGB16(c.red, c.green, c.blue);
    }
    return table;
}

// What a screen mostly is: large flat areas, frames, and short runs of dark
// pixels in lines of text.
const Image& Screen() {
    // Built once, on the first call, from a fixed seed, so both sides of a pair encode identical
    // pixels and every run sees the same picture.
    static const Image image = [] {
        Image s{std::vector<uint8_t>(size_t(kWidth) * kHeight, 247), PaletteTable()}; // grey desktop
        std::mt19937 rng(5);
        // Edges are half-open and clipped to the image. The outer max keeps an empty span at 0, as
        // a negative width turned into size_t would make memset run far past the buffer.
        auto fill = [&](int32_t l, int32_t t, int32_t r, int32_t b, uint8_t index) {
            for (int32_t y = std::max(t, 0); y < std::min(b, kHeight); ++y)
                std::memset(s.pixels.data() + size_t(y) * kWidth + std::max(l, 0), index,
                            size_t(std::max(0, std::min(r, kWidth) - std::max(l, 0))));
        };
        for (int32_t w = 0; w < 6; ++w) {
            const int32_t l = int32_t(rng() % 600), t = int32_t(rng() % 400);
            const int32_t r = l + 250 + int32_t(rng() % 300), b = t + 150 + int32_t(rng() % 250);
            // Painted one pixel larger on each side; the white fill that follows covers all but
            // that border. Later windows paint over earlier ones.
            fill(l - 1, t - 1, r + 1, b + 1, 255);   // frame
            fill(l, t, r, b, 0);                     // white content
            fill(l, t, r, t + 20, 210);              // title bar
            for (int32_t line = t + 28; line + 10 < b; line += 16)
                for (int32_t x = l + 6; x < r - 40;) {
                    // Words are 8 to 47 pixels wide with 6 between them. About one pixel in three
                    // is set, so the encoder meets short irregular runs here instead of flat
                    // colour.
                    const int32_t word = 8 + int32_t(rng() % 40);
                    for (int32_t y = line; y < line + 9; ++y)
                        for (int32_t i = x; i < x + word && i < r; ++i)
                            if (rng() % 3 == 0) s.pixels[size_t(y) * kWidth + size_t(i)] = 255;
                    x += word + 6;
                }
        }
        return s;
    }();
    return image;
}

const Image& Noise() {
    static const Image image = [] {
        Image n{std::vector<uint8_t>(size_t(kWidth) * kHeight), PaletteTable()};
        std::mt19937 rng(9);
        // The cast keeps the low 8 bits, so any of the 256 indexes can occur and LZW finds few
        // repeats to shorten.
        for (uint8_t& p : n.pixels)
            p = uint8_t(rng());
        return n;
    }();
    return image;
}

// Each iteration starts with a new buffer, so the time includes growing it. The byte count is that
// of the last successful encoding, for comparing file sizes as well as speed.
void EncodeOurs(benchmark::State& state, const Image& image) {
    size_t bytes = 0;
    for (auto _ : state) {
        GrowableBuffer buffer;
        InitBuffer(&buffer, 0, 1);
        if (EncodeGifPixels(&buffer, image.pixels.data(), kWidth, kHeight, kWidth, image.table.data(), 256) != noErr) {
            state.SkipWithError("the GIF was not written");
            // The break skips the release at the end of the loop body, so the buffer is freed
            // here.
            FreeBuffer(&buffer);
            break;
        }
        bytes = size_t(buffer.length);
        FreeBuffer(&buffer);
    }
    state.counters["bytes"] = double(bytes);
}

// giflib's output callback. UserData is the vector given to EGifOpen, and returning the full count
// tells giflib that the write succeeded.
int WriteVector(GifFileType* file, const GifByteType* data, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
    out->insert(out->end(), data, data + count);
    return count;
}

// giflib with what our file holds: the screen, the colour table, a graphic
// control block with the transparent colour, the image.
bool EncodeWithGiflib(const uint8_t* pixels, const uint32_t* table, std::vector<uint8_t>& out) {
    int error = 0;
    GifFileType* file = EGifOpen(&out, &WriteVector, &error);
    if (!file) return false;
    // Selects GIF89a, which the graphic control block needs. It has to precede the screen
    // descriptor, because that call writes the version header.
    EGifSetGifVersion(file, true);
    GifColorType colours[256];
    for (int32_t i = 0; i < 256; ++i)
        colours[i] = GifColorType{GifByteType(table[i] >> 16), GifByteType(table[i] >> 8), GifByteType(table[i])};
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // giflib copies the map, so ours stays our own and is freed below whether or not the calls
    // succeed. From here on, the first failure turns ok false and the remaining writes are
    // skipped.
    bool ok = EGifPutScreenDesc(file, kWidth, kHeight, 8, 0, map) == GIF_OK;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, 0};
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    ok = ok && EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    // The null colour map makes the image use the screen's table.
    ok = ok && EGifPutImageDesc(file, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
    for (int32_t y = 0; ok && y < kHeight; ++y)
        ok = EGifPutLine(file, const_cast<GifPixelType*>(pixels + size_t(y) * kWidth), kWidth) == GIF_OK;
    GifFreeMapObject(map);
    // Closing writes the trailer and releases the file, so it comes before the test of ok and also
    // happens after a failed write.
    return EGifCloseFile(file, &error) == GIF_OK && ok;
}

void EncodeGiflib(benchmark::State& state, const Image& image) {
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        out.reserve(1 << 16);
        if (!EncodeWithGiflib(image.pixels.data(), image.table.data(), out)) {
            state.SkipWithError("giflib failed");
            break;
        }
        bytes = out.size();
    }
    state.counters["bytes"] = double(bytes);
}

void ScreenOurs(benchmark::State& state) { EncodeOurs(state, Screen()); }
void ScreenGiflib(benchmark::State& state) { EncodeGiflib(state, Screen()); }
void NoiseOurs(benchmark::State& state) { EncodeOurs(state, Noise()); }
void NoiseGiflib(benchmark::State& state) { EncodeGiflib(state, Noise()); }

// The screen as a picture: one direct-bits opcode of its colours.
Handle ScreenPicture() {
    const Image& s = Screen();
    std::vector<uint32_t> colours(s.pixels.size());
    for (size_t i = 0; i < colours.size(); ++i)
        colours[i] = s.table[s.pixels[i]];
    // Ten header bytes: a size word left at zero, then the frame as top, left, bottom, right in
    // the machine's byte order. The opcodes after it go in high byte first.
    std::vector<uint8_t> out(10, 0);
    const int16_t frame[4] = {0, 0, kHeight, kWidth};
    std::memcpy(out.data() + 2, frame, sizeof frame);
    for (uint16_t w : {0x0011, 0x02FF, 0x0C00}) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    // Data of the 0x0C00 header opcode; with the 10 and 6 bytes before it, the bitmap opcode
    // starts at offset 40.
    out.insert(out.end(), 24, 0);
    AppendDirectBitsOpcode(out, colours.data(), kWidth, kHeight, Rect{0, 0, kHeight, kWidth});
    // Version 2 opcodes start on even offsets, so an odd length gets a pad byte before the end
    // opcode 0x00FF.
    if (out.size() & 1) out.push_back(0);
    out.push_back(0x00);
    out.push_back(0xFF);
    Handle picture = TbxNewHandle(int32_t(out.size()));
    std::memcpy(TbxDeref(picture), out.data(), out.size());
    return picture;
}

// A port for the conversions to come back to.
struct CurrentPort {
    GrafPort port{};
    GrafPtr saved = nullptr;
    CurrentPort() {
        TbxGetPort(&saved);
        port.portRect = Rect{0, 0, 10, 10};
        AttachPortSurface(&port, 10, 10);
        TbxSetPort(&port);
    }
    ~CurrentPort() {
        // The saved port becomes current again before the surface goes, so the current port is not
        // left without one.
        TbxSetPort(saved);
        DetachPortSurface(&port);
    }
};

// The picture is built once, outside the timed loop, and stays ours; each conversion returns a new
// handle that is disposed of here.
void ConvertOurs(benchmark::State& state) {
    CurrentPort current;
    Handle picture = ScreenPicture();
    for (auto _ : state) {
        Handle gif = ConvertPictureToGif(picture);
        if (!gif) {
            state.SkipWithError("no GIF");
            break;
        }
        TbxDisposeHandle(gif);
    }
    TbxDisposeHandle(picture);
}

// The same drawing and reading of the world, then giflib.
void ConvertGiflib(benchmark::State& state) {
    CurrentPort current;
    Handle picture = ScreenPicture();
    Rect frame{0, 0, kHeight, kWidth};
    for (auto _ : state) {
        GWorldPtr world = nullptr;
        TbxNewGWorld(&world, 8, &frame);
        // The erase, clip and picture calls draw into the current port, so the world must be set
        // first.
        TbxSetGWorld(world, 0);
        TbxEraseRect(&frame);
        TbxClipRect(&frame);
        TbxDrawPicture(picture, &frame);
        PixelView view;
        TbxNewPixelView(TbxGetGWorldPixMap(world), 8, &view);
        std::vector<uint8_t> out;
        out.reserve(1 << 16);
        // The encoder reads the view's pixels and table directly, so the view is disposed of only
        // afterwards.
        const bool ok = EncodeWithGiflib(reinterpret_cast<const uint8_t*>(view.base), view.table, out);
        TbxDisposePixelView(&view);
        // The world is still current here, so the port is switched back before the world is
        // disposed of. The result is tested after both releases, which then happen on failure too.
        TbxSetPort(&current.port);
        TbxDisposeGWorld(world);
        if (!ok) {
            state.SkipWithError("giflib failed");
            break;
        }
    }
    TbxDisposeHandle(picture);
}

} // namespace

QZ_BENCHMARK_PAIR("Pictures/GIF of a 1024x768 screen", "giflib EGifPutLine", ScreenOurs, ScreenGiflib)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Pictures/GIF of 1024x768 256-colour noise", "giflib EGifPutLine", NoiseOurs, NoiseGiflib)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Pictures/ConvertPictureToGif of the screen picture", "same drawing, then giflib", ConvertOurs,
                  ConvertGiflib)
    .Unit(benchmark::kMillisecond);
