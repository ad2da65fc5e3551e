// Fuzz target for drawing picture values in their display modes: the input
// is a picture value as a variable or field holds it (the picture, then for
// the background mode a six-byte trailer of origin and transfer mode). It is
// drawn into a new world in every mode, twice. Beyond never reading outside the
// value:
// - the value's handle keeps its size and bytes;
// - both rounds leave the same pixels;
// - every handle taken is given back.
#include "engine/forms/model/FormDrawing.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Worlds.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kSide = 48;
constexpr int16_t kModes = 8;

// Every mode drawn into the world from white; the pixels after.
std::vector<uint32_t> DrawAllModes(GWorldPtr world, Handle picture) {
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF}, black{0, 0, 0};
    TbxRGBBackColor(&white);
    TbxRGBForeColor(&black);
    TbxPenNormal();
    const Rect all{0, 0, kSide, kSide};
    TbxEraseRect(&all);
    for (int16_t mode = 0; mode < kModes; ++mode) {
        const Rect rect{int16_t(2 + mode), int16_t(3 + mode), int16_t(30 + mode), int16_t(40 - mode)};
        DrawPictureValue(picture, &rect, mode);
    }
    const Surface* surface = TbxPortSurface(world);
    return surface ? surface->pixels : std::vector<uint32_t>{};
}

} // namespace

int PictureDisplayFuzzInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The screen's device record lives as long as the program.
    GWorldPtr savedPort;
    GDHandle savedDevice;
    TbxGetGWorld(&savedPort, &savedDevice);
    const int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    // Each round draws into a world of its own, so both start alike.
    std::vector<uint32_t> rounds[2];
    for (std::vector<uint32_t>& pixels : rounds) {
        GWorldPtr world = nullptr;
        const Rect bounds{0, 0, kSide, kSide};
        if (TbxNewGWorld(&world, 32, &bounds) != noErr || !world) {
            DisposeFuzzInput(&input);
            return 0;
        }
        TbxSetGWorld(world, 0);
        pixels = DrawAllModes(world, input.handle);
        TbxSetGWorld(savedPort, savedDevice);
        TbxDisposeGWorld(world);
        FuzzCheck(size_t(TbxGetHandleSize(input.handle)) == size, "drawing resized the picture");
        FuzzCheck(size == 0 || std::memcmp(TbxDeref(input.handle), data, size) == 0, "drawing changed the picture");
    }
    FuzzCheck(rounds[0] == rounds[1], "the same picture drew different pixels");
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handles, "drawing left a handle");
    // Accepted: long enough for the background mode's trailer.
    return size >= 16 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PictureDisplayFuzzInput(data, size);
    return 0;
}
#endif
