// A 2000 × 1500 picture put on the clipboard as a bitmap and read back as a
// picture, against pixman copying the same pixels there and back (the
// floor). Goal: at most 3 times the peer's time.
#include "bench/BenchHarness.h"
#include "engine/services/ClipboardPictures.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"

#include <pixman.h>

#include <vector>

namespace {

constexpr int32_t kWidth = 2000;
constexpr int32_t kHeight = 1500;

// Bands of colour with a gradient, so the picture's rows do not pack away.
std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            pixels[size_t(y) * kWidth + size_t(x)] = uint32_t((x * 7) & 0xFF) << 16 | uint32_t((y * 3) & 0xFF) << 8 |
                                                     uint32_t((x + y) & 0xFF);
    return pixels;
}

void ClipboardOurs(benchmark::State& state) {
    std::vector<uint32_t> pixels = Pixels();
    win32::HBITMAP source = win32::CreateBitmap(kWidth, kHeight, 1, 32, pixels.data());
    Handle picture = DibToPicture(source);
    win32::DeleteObject(source);
    if (!picture) {
        state.SkipWithError("no picture");
        return;
    }
    for (auto _ : state) {
        win32::HBITMAP bitmap = PictureToBitmap(picture);
        Handle back = DibToPicture(bitmap);
        benchmark::DoNotOptimize(back);
        win32::DeleteObject(bitmap);
        TbxDisposeHandle(back);
    }
    TbxDisposeHandle(picture);
}

void ClipboardPixman(benchmark::State& state) {
    std::vector<uint32_t> pixels = Pixels();
    std::vector<uint32_t> clipboard(pixels.size());
    const int stride = kWidth;
    for (auto _ : state) {
        pixman_blt(pixels.data(), clipboard.data(), stride, stride, 32, 32, 0, 0, 0, 0, kWidth, kHeight);
        pixman_blt(clipboard.data(), pixels.data(), stride, stride, 32, 32, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(pixels.data());
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Clipboard/2000x1500 picture to a bitmap and back", "pixman copy there and back", ClipboardOurs,
                  ClipboardPixman)
    .Unit(benchmark::kMillisecond);
