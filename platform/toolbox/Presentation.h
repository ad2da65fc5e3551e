// Graphics ports and the drawing, menu and print-record calls the engine's
// utility layer makes. For now the calls are recorded, not drawn: each call
// appends one line to a log that tests read ("InvertRect 1 2 3 4").
//
// GrafPort: the fields the engine reads of a port. portVersion is negative
// for a colour port, whose portPixMap is then its pixel map handle; visRgn
// and clipRgn are region handles (a Region at the start of the block);
// txFont, txSize and txFace are the port's text font, size and style bits;
// portBits is the bit map that copies into the port go to. A window is its
// port.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

struct Region {
    int16_t rgnSize;
    Rect rgnBBox;
};

struct BitMap {
    Ptr baseAddr;
    int16_t rowBytes;
    Rect bounds;
};

struct GrafPort {
    int16_t portVersion;
    Handle portPixMap;
    Rect portRect;
    Handle visRgn;
    Handle clipRgn;
    int16_t txFont;
    int16_t txSize;
    BitMap portBits;
    int16_t txFace;
};
using GrafPtr = GrafPort*;
using WindowPtr = GrafPort*;

// An 8 x 8 pattern, one byte a row.
struct Pattern {
    uint8_t pat[8];
};

// The drawing globals: the record the library fills when a program starts
// its drawing layer. Of it the engine reads the five standard patterns.
struct DrawingGlobals {
    Pattern dkGray;
    Pattern ltGray;
    Pattern gray;
    Pattern black;
    Pattern white;
};
// The library's one record, filled on first use.
DrawingGlobals* TbxDrawingGlobals();

// A control: the fields the engine reads. contrlHilite is 0 for a plain
// active control, a part code while that part is highlighted, and 255 while
// the control is inactive.
struct ControlRecord {
    Handle nextControl;
    WindowPtr contrlOwner;
    Rect contrlRect;
    uint8_t contrlVis;
    uint8_t contrlHilite;
    int16_t contrlValue;
    int16_t contrlMin;
    int16_t contrlMax;
};
using ControlHandle = Handle;
constexpr uint8_t kControlInactive = 255;

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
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
// Sets the current port's clip region to the rectangle.
void TbxClipRect(const Rect* rect);
void TbxInvertRect(const Rect* rect);
void TbxEraseRect(const Rect* rect);
void TbxRGBBackColor(const RGBColor* color);
// The current port's text style bits (0 plain), font number and size;
// recorded as "TextFace 0 0", "TextFont 1 0", "TextSize 12 0".
void TbxTextFace(int16_t face);
void TbxTextFont(int16_t font);
void TbxTextSize(int16_t size);
// Recorded with the destination rectangle, the mode, and the bytes of the
// source's first row inside sourceRect ("CopyBits 0 0 16 16 mode 1 bits 8001").
void TbxCopyBits(const BitMap* source, const BitMap* destination, const Rect* sourceRect,
                 const Rect* destinationRect, int16_t mode, Handle maskRegion);
void TbxEnableItem(Handle menu, int16_t item);
void TbxDisableItem(Handle menu, int16_t item);
// Brings a print record up to date before it is overwritten.
void TbxPreparePrintRecord(Handle printRecord);

// The "or" transfer mode of TbxCopyBits.
constexpr int16_t kSrcOrMode = 1;

// The recorded calls, oldest first (tests).
const std::vector<std::string>& TbxPresentationLog();
void TbxClearPresentationLog();
