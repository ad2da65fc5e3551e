// DirectPixels: boxes, lines, frames and dots of one colour written straight
// into the pixels of a port's offscreen buffer, for drawings made of nothing
// else (the parts of a scroll bar). Each call is a port operation of the same
// name with the port's colour and answers true when it drew the very pixels
// that operation would: same raster calls, same clip, none of the pen and
// brush set-up that costs more than the pixels. It answers false, and the
// caller draws through the port, whenever the port is not in that plain
// state: not buffering, scaled, a recorder or picture listening, a pen other
// than a solid one-pixel pen in copy mode, a fill pattern other than solid,
// or a clip that is not one rectangle.
//
// The clip and the surface are read once when it is made: it lives only as
// long as one element is drawn, while nothing changes the port's clip.
#pragma once

#include "platform/screen/Raster.h"

#include <cstdint>

class GraphicsPort;

class DirectPixels {
public:
    explicit DirectPixels(GraphicsPort* port);

    bool IsUsable() const { return surface != nullptr; }
    // PaintRect with the fill colour and a solid fill pattern.
    bool PaintRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // DrawLine with the pen colour: the end point left out.
    bool DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // FrameRect with the pen colour.
    bool FrameRect(int32_t x, int32_t y, int32_t width, int32_t height);
    // SetPixel of a colour (COLORREF).
    bool SetPixel(int32_t x, int32_t y, uint32_t color);

private:
    bool PenIsPlain() const;
    // The device box [left, right) × [top, bottom) cut to the clip, painted.
    void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);

    GraphicsPort* port;
    Surface* surface = nullptr;
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    Paint paint;
};
