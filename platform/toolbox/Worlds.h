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
