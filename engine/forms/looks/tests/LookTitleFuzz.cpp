/*
 * Runs one input through a look twice in a private port: a first drawing that fills whatever the
 * look keeps, then a recorded one whose calls are counted. The handle and GDI object counts taken
 * between the two must be unchanged after the second drawing and a click. White laid down before
 * the clip was narrowed shows at the end whether anything was painted outside it.
 */
#include "engine/forms/looks/tests/LookTitleFuzz.h"

#include "engine/forms/looks/LookParts.h"
#include "engine/forms/looks/Looks.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/screen/DrawingRecorder.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int16_t kSize = 160;
// Ticks and labels are limited by the pixels of the part, so a few
// thousand calls cover any title.
constexpr size_t kMostCalls = 20000;

// A port of its own for one input, its surface and clip freed after it.
struct FuzzPort {
    GrafPort port{};
    FuzzPort() {
        port.portRect = Rect{0, 0, kSize, kSize};
        AttachPortSurface(&port, kSize, kSize);
    }
    // Runs as FuzzLookTitle returns, after the saved port has been made current again, so the port
    // being taken apart is no longer the current one.
    ~FuzzPort() {
        DetachPortSurface(&port);
        if (port.clipRgn) TbxDisposeRgn(port.clipRgn);
    }
};

} // namespace

int FuzzLookTitle(const uint8_t* data, size_t size) {
    // Three selector bytes and an eight-byte double come first; exactly 11 bytes give an empty
    // title.
    if (size < 11) return 0;
    static const int16_t kParts[] = {kLookRadioPairPart, kLookBarPart, kLookRulerPart, kLookDialPart,
                                     kLookButtonGridPart};
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    FuzzPort own;
    GrafPtr port = &own.port;
    TbxSetPort(port);
    const RGBColor white{65535, 65535, 65535};
    TbxRGBBackColor(&white);
    Rect all = port->portRect;
    TbxClipRect(&all);
    TbxEraseRect(&all);
    const Rect clip{40, 30, 120, 130};
    TbxClipRect(&clip);

    LookMessage m{};
    m.part = kParts[data[0] % 5];
    // Byte 1 serves three fields: 42 gives look 3 (1 + 42 % 5), variant 2 (42 >> 4) and value 5
    // (42 >> 3).
    const int16_t look = int16_t(1 + data[1] % 5);
    m.flags = data[2];
    std::memcpy(&m.currentValue, data + 3, 8);
    uint8_t title[256];
    title[0] = uint8_t(std::min<size_t>(size - 11, 255));
    std::memcpy(title + 1, data + 11, title[0]);
    m.title = title;
    // Reaches 10 pixels past the clip on the left and right, so a part that fills its rectangle
    // puts the clip to the test.
    m.rect = Rect{50, 20, 110, 140};
    m.foreColorCode = data[2] & 1 ? kLookTextColor : 0x336699;
    m.backColorCode = data[2] & 4 ? kLookBackgroundColor : 0x99CCFF;
    m.variant = int16_t(data[1] >> 4);
    m.value = int16_t(data[1] >> 3);

    // What a look loads once and keeps (the picture library's index, the
    // shared icons) is loaded by a first drawing before the counts.
    m.message = kLookDrawPart;
    GetLookProc(look)(&m);
    const int32_t handles = TbxLiveHandleCount();
    const int32_t objects = win32::GdiLiveObjectCount();
    ClearDrawingLog();
    SetDrawingRecording(true);
    m.message = kLookDrawPart;
    GetLookProc(look)(&m);
    const size_t calls = DrawingLog().size();
    SetDrawingRecording(false);
    ClearDrawingLog();
    FuzzCheck(calls < kMostCalls, "a look drew without bound");

    if (m.part == kLookBarPart || m.part == kLookRulerPart || m.part == kLookDialPart) {
        IndicatorSettings s;
        GetIndicatorSettings(&m, &s);
        // A NaN fails both comparisons, so the look must have replaced it in the message as well.
        // An upside-down scale is not checked.
        if (s.maximum >= s.minimum)
            FuzzCheck(m.currentValue >= s.minimum && m.currentValue <= s.maximum,
                      "an indicator's value came back outside its scale");
    }
    // A click with the button already up ends at once.
    m.message = kLookTrackPart;
    GetLookProc(look)(&m);

    const Surface* surface = TbxPortSurface(port);
    for (int32_t y = 0; y < kSize; ++y)
        for (int32_t x = 0; x < kSize; ++x) {
            const bool inside = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
            if (!inside) FuzzCheck(surface->At(x, y) == 0xFFFFFF, "a look drew outside the clip");
        }
    // The port's own surface and clip still exist here but were made before the counts, so they
    // cancel out.
    FuzzCheck(TbxLiveHandleCount() == handles, "a look left a handle allocated");
    FuzzCheck(win32::GdiLiveObjectCount() == objects, "a look left a drawing object");
    TbxClipRect(&all);
    TbxSetPort(saved);
    return 1;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzLookTitle(data, size);
    return 0;
}
#endif
