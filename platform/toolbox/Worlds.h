// Offscreen graphics worlds (TbxNewGWorld in Pictures.h) as the current
// drawing port, and their pixels. A world has a surface of its bounds like
// a window, so the toolbox and the GDI draw into it through its port's one
// context (TbxGetPortHDC); its pixel map addresses that surface. There is
// one device, the screen (Devices.h), which every world and port uses.
#pragma once

#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Pictures.h"

using PixMapHandle = Handle;

// The current port and its device (the screen's).
void TbxGetGWorld(GWorldPtr* port, GDHandle* device);
// Makes the port (a world, a window or the screen port) current; the device
// is the screen's whatever is given.
void TbxSetGWorld(GWorldPtr port, GDHandle device);
// The world's pixel map (a PixMap, Drawing.h): 32-bit pixels of its surface.
PixMapHandle TbxGetGWorldPixMap(GWorldPtr world);
// The pixels stay where they are while locked: always true, as a surface's
// pixels move only when the world is resized or disposed.
Boolean TbxLockPixels(PixMapHandle pixels);
void TbxUnlockPixels(PixMapHandle pixels);
// The device with the most depth of those the rectangle meets: the screen.
GDHandle TbxGetMaxDevice(const Rect* globalRect);

// --- Pixel views ---
// A world's pixels as rows of a storage depth for readers that walk them
// byte by byte: the stand-in for the library's in-place conversion of a
// pixel map into plain rows (and back). Row 0 comes first, rows `stride`
// bytes apart, `width` pixels each. Depth 32 views the world's own pixels
// (0x00RRGGBB in host order, nothing copied); depth 8 is a new block whose
// bytes index the system palette (Colors.h: white 0, black 255), each pixel
// its nearest entry (PackRow), with the palette's 256 colours in `table`
// (0x00RRGGBB). A view stays good until the world is drawn into, resized or
// disposed; TbxDisposePixelView frees what the view made.
struct PixelView {
    Ptr base = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int16_t pixelSize = 0;
    const uint32_t* table = nullptr;
    int32_t tableSize = 0;
    bool owned = false;
};
// 0; -50 for a depth other than 8 and 32 or a map that is not a world's;
// -108 (the view left empty) when no memory is left for the rows.
OSErr TbxNewPixelView(PixMapHandle pixels, int16_t depth, PixelView* view);
void TbxDisposePixelView(PixelView* view);
// The address of the pixel map's first pixel.
Ptr TbxGetPixBaseAddr(PixMapHandle pixels);
