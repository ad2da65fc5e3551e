// Graphics devices and the font numbers of the toolbox.
//
// There is one device, the screen: active, the main device, its bounds the
// screen's size from the system metrics (0, 0 to width, height). A device is a
// handle (platform/toolbox/Memory.h) to a GDevice record; the list has one
// entry, so the next device after it is 0.
//
// Font numbers name the families of platform/win32/Fonts.h: 0 "System",
// 1 "Arial", 2 "Times New Roman", 3 "MS Sans Serif", 4 "Courier New",
// 5 "Courier".
#pragma once

#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Resources.h" // ConstStr255Param, StringPtr

using GDHandle = Handle;

struct GDevice {
    int16_t gdRefNum;
    int16_t gdID;
    int16_t gdType;
    int16_t gdFlags; // the attribute bits below
    Handle gdNextGD; // 0: the last device
    Rect gdRect;     // the device's bounds in global coordinates
};

// Attribute bits of TbxTestDeviceAttribute.
enum : int16_t { screenDevice = 0, mainScreen = 11, screenActive = 15 };

GDHandle TbxGetDeviceList();
GDHandle TbxGetNextDevice(GDHandle device);
GDHandle TbxGetMainDevice();
Boolean TbxTestDeviceAttribute(GDHandle device, int16_t attribute);
// Whether the point lies in the rectangle: top and left inside, bottom and
// right outside.
Boolean TbxPtInRect(Point point, const Rect* rect);

// Tests: releases the screen's device record (made again on next use).
void TbxResetDevices();

// The number of a font family name (ignoring case); an unknown name answers 0,
// the system font, as the toolbox does.
void TbxGetFNum(ConstStr255Param name, int16_t* number);
// The name of a font number; empty for an unknown number.
void TbxGetFontName(int16_t number, StringPtr name);
