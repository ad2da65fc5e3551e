// Graphics ports and the drawing, menu and print-record calls the engine's
// utility layer makes. For now the calls are recorded, not drawn: each call
// appends one line to a log that tests read ("InvertRect 1 2 3 4").
//
// GrafPort: the fields the engine reads of a port. portVersion is negative
// for a colour port, whose portPixMap is then its pixel map handle; visRgn
// and clipRgn are region handles (a Region at the start of the block);
// txFont and txSize are the port's text font and size. A window is its port.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

struct Region {
    int16_t rgnSize;
    Rect rgnBBox;
};

struct GrafPort {
    int16_t portVersion;
    Handle portPixMap;
    Rect portRect;
    Handle visRgn;
    Handle clipRgn;
    int16_t txFont;
    int16_t txSize;
};
using GrafPtr = GrafPort*;
using WindowPtr = GrafPort*;

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct BitMap {
    Ptr baseAddr;
    int16_t rowBytes;
    Rect bounds;
};

void TbxGetPort(GrafPtr* port);
void TbxSetPort(GrafPtr port);
// A rectangular region; disposed with TbxDisposeRgn.
Handle TbxNewRgn();
void TbxDisposeRgn(Handle region);
void TbxRectRgn(Handle region, const Rect* rect);
// Copies the current port's clip region into region / sets it from region.
void TbxGetClip(Handle region);
void TbxSetClip(Handle region);
void TbxClipRect(const Rect* rect);
void TbxInvertRect(const Rect* rect);
void TbxEraseRect(const Rect* rect);
void TbxRGBBackColor(const RGBColor* color);
// mode 7 is the "or" transfer mode.
void TbxCopyBits(const BitMap* source, const BitMap* destination, const Rect* sourceRect,
                 const Rect* destinationRect, int16_t mode, Handle maskRegion);
void TbxEnableItem(Handle menu, int16_t item);
void TbxDisableItem(Handle menu, int16_t item);
// Brings a print record up to date before it is overwritten.
void TbxPreparePrintRecord(Handle printRecord);

constexpr int16_t kSrcOrMode = 1;

// The recorded calls, oldest first (tests).
const std::vector<std::string>& TbxPresentationLog();
void TbxClearPresentationLog();
