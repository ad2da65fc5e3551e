#include "framework/graphics/DirectPixels.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/GraphicsPort.h"
#include "platform/screen/DrawingRecorder.h"

#include <algorithm>

using namespace win32;

namespace {

bool IsSolid(const uint8_t pattern[8]) {
    for (int i = 0; i < 8; ++i)
        if (pattern[i] != 0xFF) return false;
    return true;
}

uint32_t PixelOf(uint32_t color) { return PixelFromColorRef(color & 0xFFFFFF); }

} // namespace

DirectPixels::DirectPixels(GraphicsPort* drawnPort) : port(drawnPort) {
    // Only the buffer a device port draws a pane into: a memory context of
    // its own, never mapped, offset or clipped by the system, holding a
    // plain 32-bit bitmap (no section whose bits would need writing back).
    if (!port || !port->IsBuffering() || port->scaled || port->deviceScaled || IsDrawingRecording()) return;
    HDC dc = port->GetDC();
    if (GetObjectType(dc) != OBJ_MEMDC) return;
    // Wide lines and the systems whose lines reach one pixel further take
    // the port's own way.
    SystemEnvironment* environment = GetSystemEnvironment();
    int32_t osClass = environment ? environment->GetOSVersionClass() : 6;
    if (osClass == 3 || osClass == 5) return;
    Surface* pixels = GetDCSurface(dc);
    if (!pixels || pixels->depth != 32) return;
    // The clip read into one of the regions the port keeps for its saved
    // clips (not through GetClipBox, which builds the surface's region to
    // meet it with). Drawing happens with every saved clip in use, so the
    // first time there is none spare the port is given one more to keep.
    RECT box{0, 0, pixels->width, pixels->height};
    if (port->clipPool.empty()) {
        HRGN made = CreateRectRgn(0, 0, 0, 0);
        if (!made) return;
        port->clipPool.push_back(made);
    }
    HRGN probe = port->clipPool.back();
    int clipped = GetClipRgn(dc, probe);
    int kind = clipped == 1 ? GetRgnBox(probe, &box) : clipped == 0 ? SIMPLEREGION : ERROR;
    if (kind != SIMPLEREGION) return;
    clipLeft = std::max<int32_t>(box.left, 0);
    clipTop = std::max<int32_t>(box.top, 0);
    clipRight = std::min<int32_t>(box.right, pixels->width);
    clipBottom = std::min<int32_t>(box.bottom, pixels->height);
    paint.rop2 = kR2CopyPen;
    surface = pixels;
}

bool DirectPixels::PenIsPlain() const {
    return port->penWidth == 1 && port->penStyle == 0 && port->penMode == 0 && IsSolid(port->penPattern);
}

void DirectPixels::Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
    left = std::max(left, clipLeft);
    top = std::max(top, clipTop);
    right = std::min(right, clipRight);
    bottom = std::min(bottom, clipBottom);
    if (left >= right || top >= bottom) return;
    // What the raster's solid copy does to each row, without its set-up.
    uint32_t pixel = PixelOf(color);
    surface->MarkDirty(left, top, right, bottom);
    for (int32_t y = top; y < bottom; ++y) std::fill(surface->Row(y) + left, surface->Row(y) + right, pixel);
}

bool DirectPixels::PaintRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The brush takes the pen's mode; a box turned inside out is the
    // port's to normalise.
    if (!surface || port->penMode != 0 || !IsSolid(port->fillPattern) || width <= 0 || height <= 0) return false;
    int32_t left = x + port->originX, top = y + port->originY;
    Fill(left, top, left + width, top + height, port->fillColor);
    return true;
}

bool DirectPixels::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!surface || !PenIsPlain()) return false;
    int32_t ox = port->originX, oy = port->originY;
    x1 += ox, x2 += ox, y1 += oy, y2 += oy;
    // A level or upright line is a one-pixel box from its start up to its
    // end, the end left out; any other line is plotted within the clip box.
    if (y1 == y2 && x1 != x2) {
        if (x1 < x2)
            Fill(x1, y1, x2, y1 + 1, port->penColor);
        else
            Fill(x2 + 1, y1, x1 + 1, y1 + 1, port->penColor);
        return true;
    }
    if (x1 == x2 && y1 != y2) {
        if (y1 < y2)
            Fill(x1, y1, x1 + 1, y2, port->penColor);
        else
            Fill(x1, y2 + 1, x1 + 1, y1 + 1, port->penColor);
        return true;
    }
    if (x1 == x2) return true;
    paint.color = PixelOf(port->penColor);
    BandList clip = RectBands32(clipLeft, clipTop, clipRight, clipBottom);
    PlotLine(*surface, x1, y1, x2, y2, paint, &clip);
    return true;
}

bool DirectPixels::FrameRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!surface || !PenIsPlain() || width <= 0 || height <= 0) return false;
    int32_t l = x + port->originX, t = y + port->originY, r = l + width, b = t + height;
    uint32_t color = port->penColor;
    // The one-pixel ring: top and bottom rows whole, the sides between.
    int32_t inner = std::min(1, (b - t + 1) / 2);
    Fill(l, t, r, t + inner, color);
    Fill(l, std::max(t + inner, b - 1), r, b, color);
    Fill(l, t + inner, std::min(r, l + 1), std::max(t + inner, b - 1), color);
    Fill(std::max(l + 1, r - 1), t + inner, r, std::max(t + inner, b - 1), color);
    return true;
}

bool DirectPixels::SetPixel(int32_t x, int32_t y, uint32_t color) {
    if (!surface) return false;
    Fill(x + port->originX, y + port->originY, x + port->originX + 1, y + port->originY + 1, color);
    return true;
}
