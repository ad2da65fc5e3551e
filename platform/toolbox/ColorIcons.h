// Colour icons ('cicn'): reading their resource data and plotting them.
//
// 'cicn' data (host order, as the resource manager gives it): a 50-byte
// pixel map record, the 14-byte mask and one-bit image records, a 4-byte
// data handle, the mask rows, the image rows, the colour table (8 bytes,
// then 8 per entry), then the pixel rows.
//
// TbxGetCIcon turns that data into a CIcon record in a handle of its own:
// the records with this layer's pointer-sized address fields, the mask and
// one-bit rows after them, the pixel rows in iconData and the colour table
// in the pixel map's pmTable (both handles the record owns). The address
// fields are set by TbxLockCIcon, which keeps the blocks from moving until
// TbxUnlockCIcon.
#pragma once

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"

// Where the parts of 'cicn' data lie, as ReadColorIconLayout finds them.
struct ColorIconLayout {
    int32_t width = 0, height = 0;   // the pixel map's bounds
    int32_t maskOffset = 82, maskBytes = 0;
    int32_t imageOffset = 82, imageBytes = 0;
    int32_t tableOffset = 0, tableBytes = 0;
    int32_t pixelOffset = 0;
    // Bytes the pixel rows take unpacked (row bytes × height); packed rows
    // may take fewer, and what is missing reads as zeros.
    int32_t pixelBytes = 0;
};

// False for data whose records or rows do not lie inside its size, or
// whose sizes no icon has (a pixel map over 1024 pixels a side).
bool ReadColorIconLayout(const uint8_t* data, int32_t size, ColorIconLayout* layout);

struct CIcon {
    PixMap iconPMap;   // baseAddr: iconData's rows; pmTable: the colour table
    BitMap iconMask;   // baseAddr: the mask rows below
    BitMap iconBMap;   // baseAddr: the one-bit rows after the mask's
    Handle iconData;   // the pixel rows, unpacked
    int16_t iconMaskData[1]; // the mask rows, then the one-bit rows
};
using CIconHandle = Handle;

// A new icon record of the 'cicn' resource of the id; 0 when there is none,
// its data is damaged, or no memory is left.
CIconHandle TbxGetCIcon(int16_t id);
// The same from 'cicn' data in host order.
CIconHandle NewCIconFromData(const uint8_t* data, int32_t size);
// Frees the record, its pixel rows and its colour table.
void TbxDisposeCIcon(CIconHandle icon);
// Locks the record and its rows and points the three address fields at
// them; null for a handle that holds no record.
CIcon* TbxLockCIcon(CIconHandle icon);
void TbxUnlockCIcon(CIconHandle icon);
// Draws the icon's pixel map into the rectangle of the current port through
// its colour table where its mask is set (what lies under the rest stays),
// scaled when the rectangle is not the icon's size; recorded as
// "PlotCIcon t l b r".
void TbxPlotCIcon(const Rect* rect, CIconHandle icon);
// The icon's mask as a region over the rectangle (scaled by nearest pixel
// when the sizes differ); the caller disposes of it. 0 when no memory is
// left or the handle holds no record.
Handle NewCIconMaskRegion(CIconHandle icon, const Rect* rect);

// --- Black-and-white icons ('ICON': 32 × 32, one bit, 4 bytes a row) ---
// The 'ICON' resource of the id (the resource's handle, released by the
// caller with TbxReleaseResource); 0 when there is none.
Handle TbxGetIcon(int16_t id);
// Copies the icon into the rectangle of the current port (set bits in the
// port's fore colour, clear bits in its back colour, scaled when the
// rectangle is not 32 × 32); data shorter than 128 bytes draws nothing.
// Recorded as "PlotIcon t l b r".
void TbxPlotIcon(const Rect* rect, Handle icon);
