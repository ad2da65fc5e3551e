// Toolbox drawing on the software screen: each window's port and the screen
// port own a surface (Surface.h) and one GDI context over it
// (TbxGetPortHDC); every toolbox drawing call below draws through that
// context, so what the toolbox and the GDI draw lands on one surface.
//
// A port's device (0, 0) is the top-left of its portRect. A window draws
// clipped to its clip region and its content and, inside an update bracket,
// to the region being updated; windows in front never clip it, so its
// surface always holds its whole content.
//
// The pen (location, size, mode, pattern), the background pattern and the
// fore and back colours are kept beside the port, as the port record the
// engine reads has no room for them. Patterns paint 1 bits in the fore
// colour and 0 bits in the back colour.
#pragma once

#include "platform/screen/Regions.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Presentation.h"
#include "platform/win32/Gdi.h"

// The pixel map of a colour port: baseAddr is the surface's first pixel,
// rowBytes has its top bit set (a pixel map) and holds the low 14 bits of
// the stride.
struct PixMap {
    Ptr baseAddr;
    int16_t rowBytes;
    Rect bounds;
    int16_t pmVersion;
    int16_t packType;
    int32_t packSize;
    int32_t hRes;
    int32_t vRes;
    int16_t pixelType;
    int16_t pixelSize;
    int16_t cmpCount;
    int16_t cmpSize;
    int32_t planeBytes;
    Handle pmTable;
    int32_t pmReserved;
};

// --- Port surfaces (the window layer calls these) ---
// Gives the port a surface of the size (white) and makes it a colour port.
void AttachPortSurface(GrafPtr port, int32_t width, int32_t height);
// Keeps the pixels that still fit.
void ResizePortSurface(GrafPtr port, int32_t width, int32_t height);
void DetachPortSurface(GrafPtr port);
// Limits drawing to the region (local coordinates) during an update; null
// ends the limit.
void SetPortUpdateClip(GrafPtr port, Handle region);
// The port's surface (the screen port's is the 1024 × 768 screen); null for
// a port with none.
Surface* TbxPortSurface(GrafPtr port);
// The port's one context (device (0, 0) at its portRect's top-left).
win32::HDC TbxGetPortHDC(GrafPtr port);
// The screen port.
GrafPtr TbxScreenPort();

// --- Pen ---
enum : int16_t {
    kSrcCopy = 0,
    kSrcOr = 1,
    kSrcXor = 2,
    kSrcBic = 3,
    kNotSrcCopy = 4,
    kNotSrcOr = 5,
    kNotSrcXor = 6,
    kNotSrcBic = 7,
    kPatCopy = 8,
    kPatOr = 9,
    kPatXor = 10,
    kPatBic = 11,
    kNotPatCopy = 12,
    kTransparentMode = 36,
    // A copy reduced to black and white by error diffusion
    // (DitherToBlackAndWhite, Raster.h), the source read at its own size.
    kDitherCopy = 64,
};
void TbxMoveTo(int16_t h, int16_t v);
void TbxMove(int16_t dh, int16_t dv);
// Draws with the pen from its location to (h, v), both ends included, the
// pen hanging below and right of the path.
void TbxLineTo(int16_t h, int16_t v);
void TbxLine(int16_t dh, int16_t dv);
void TbxGetPen(Point* location);
void TbxPenNormal();
void TbxPenSize(int16_t width, int16_t height);
void TbxPenMode(int16_t mode);
void TbxPenPat(const Pattern* pattern);
void TbxBackPat(const Pattern* pattern);
// The pen's visibility level, 0 when made. Hiding counts down and showing up;
// while the level is below 0 lines and framed outlines put no pixels down,
// but still go into a picture, polygon or region being recorded. The level
// is the port's own and not part of PenState.
void TbxHidePen();
void TbxShowPen();
int16_t TbxPenLevel();
// The pen's location, size, mode and pattern, read and put back whole.
struct PenState {
    Point pnLoc;
    Point pnSize;
    int16_t pnMode;
    Pattern pnPat;
};
void TbxGetPenState(PenState* state);
void TbxSetPenState(const PenState* state);
// The current port's colours as last set.
void TbxGetForeColor(RGBColor* color);
void TbxGetBackColor(RGBColor* color);

// --- Shapes: frame (with the pen), paint (pen pattern and mode), erase
// (background pattern), invert, fill (the given pattern) ---
void TbxFrameRect(const Rect* rect);
void TbxPaintRect(const Rect* rect);
void TbxFillRect(const Rect* rect, const Pattern* pattern);
void TbxFrameOval(const Rect* rect);
void TbxPaintOval(const Rect* rect);
void TbxEraseOval(const Rect* rect);
void TbxInvertOval(const Rect* rect);
void TbxFillOval(const Rect* rect, const Pattern* pattern);
void TbxFrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void TbxPaintRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void TbxEraseRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void TbxInvertRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void TbxFillRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight,
                      const Pattern* pattern);
// Arcs: from startAngle (degrees clockwise from 12 o'clock) over arcAngle.
void TbxFrameArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void TbxPaintArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void TbxEraseArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void TbxInvertArc(const Rect* rect, int16_t startAngle, int16_t arcAngle);
void TbxFillArc(const Rect* rect, int16_t startAngle, int16_t arcAngle, const Pattern* pattern);
// Polygons are given as points (the toolbox's polygon records are read by
// their users); closed implicitly when painted.
void TbxFramePoly(const Point* points, int16_t count);
void TbxPaintPoly(const Point* points, int16_t count);
void TbxErasePoly(const Point* points, int16_t count);
void TbxInvertPoly(const Point* points, int16_t count);
void TbxFillPoly(const Point* points, int16_t count, const Pattern* pattern);
void TbxFrameRgn(Handle region);
void TbxPaintRgn(Handle region);
void TbxEraseRgn(Handle region);
void TbxInvertRgn(Handle region);
void TbxFillRgn(Handle region, const Pattern* pattern);
// Between the two, the lines drawn and the shapes framed add their outlines
// to the region TbxCloseRgn fills (and the drawing itself is not done).
void TbxOpenRgn();
void TbxCloseRgn(Handle region);

// --- Rectangle arithmetic ---
void TbxSetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
void TbxOffsetRect(Rect* rect, int16_t dh, int16_t dv);
void TbxInsetRect(Rect* rect, int16_t dh, int16_t dv);
// The intersection; false (and the empty rectangle) when they do not meet.
bool TbxSectRect(const Rect* a, const Rect* b, Rect* destination);
void TbxUnionRect(const Rect* a, const Rect* b, Rect* destination);
bool TbxEqualRect(const Rect* a, const Rect* b);
bool TbxEmptyRect(const Rect* rect);
// The point moved to the nearest point inside the rectangle (right and
// bottom exclusive); the answer is the moved point's v << 16 | h.
int32_t TbxPinRect(const Rect* rect, Point point);

// The desktop: the screen less the menu bar (a new region the caller owns).
Handle TbxGetGrayRgn();
// Scrolls the rectangle's pixels by (dh, dv); the uncovered area is erased
// and added to `updateRegion` when one is given.
void TbxScrollRect(const Rect* rect, int16_t dh, int16_t dv, Handle updateRegion);
// Nothing is buffered between the port and its surface.
void TbxFlushPortDrawing(GrafPtr port);

// The drawing-procedure slot a port's transfers pass through (null: the
// standard one). The drawing bottleneck records here and the picture player
// meets it.
using BitsProc = void (*)(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                          int16_t mode, Handle maskRegion);
void TbxSetPortBitsProc(GrafPtr port, BitsProc proc);
// The standard transfer into the current port (what TbxCopyBits does after
// the slot): modes 0-7, 36 and 64, clipped by the mask region.
void TbxStdBits(const BitMap* source, const Rect* sourceRect, const Rect* destinationRect,
                int16_t mode, Handle maskRegion);

// The current port's fore or back colour (TbxRGBForeColor, TbxRGBBackColor).
void NotePortColor(bool fore, const RGBColor* color);

// --- Bottlenecks ---
// A port's drawing-procedure record: one pointer-sized slot per standard
// procedure. Every drawing call of a port passes through its slot when one
// is set (the picture player's drawing too): text (TbxDrawText and what
// draws text), lines (TbxLineTo and TbxLine; the pen then stands at the new
// point), rectangles, rounded rectangles, ovals, arcs, polygons and regions
// with their verb (frame 0, paint 1, erase 2, invert 3, fill 4: the fill
// pattern is the last fill call's, TbxGetFillPattern), bit transfers and
// comments. An empty slot, as the standard record leaves all but bitsProc,
// means the standard procedure below, which a replacement may call.
struct QDProcs {
    void* textProc;
    void* lineProc;
    void* rectProc;
    void* rRectProc;
    void* ovalProc;
    void* arcProc;
    void* polyProc;
    void* rgnProc;
    BitsProc bitsProc;
    void* commentProc;
    void* txMeasProc;
    void* getPicProc;
    void* putPicProc;
};
// The colour port's record adds the opcode procedure and six spare slots.
struct CQDProcs : QDProcs {
    void* opcodeProc;
    void* newProc[6];
};
using TextProc = void (*)(int16_t byteCount, const void* text, Point numer, Point denom);
using LineProc = void (*)(Point to);
using RectProc = void (*)(int16_t verb, const Rect* rect);
using RRectProc = void (*)(int16_t verb, const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
using ArcProc = void (*)(int16_t verb, const Rect* rect, int16_t startAngle, int16_t arcAngle);
using PolyProc = void (*)(int16_t verb, const Point* points, int16_t count);
using RgnProc = void (*)(int16_t verb, Handle region);
// The standard procedures (ovals take a RectProc's arguments). Text is
// drawn at its own size whatever the scale numer / denom asks.
void TbxStdText(int16_t byteCount, const void* text, Point numer, Point denom);
void TbxStdLine(Point to);
void TbxStdRect(int16_t verb, const Rect* rect);
void TbxStdRRect(int16_t verb, const Rect* rect, int16_t ovalWidth, int16_t ovalHeight);
void TbxStdOval(int16_t verb, const Rect* rect);
void TbxStdArc(int16_t verb, const Rect* rect, int16_t startAngle, int16_t arcAngle);
void TbxStdPoly(int16_t verb, const Point* points, int16_t count);
void TbxStdRgn(int16_t verb, Handle region);
// The pattern of the current port's last fill call.
void TbxGetFillPattern(Pattern* pattern);
// Fill a record with the standard procedures (bitsProc TbxStdBits).
void TbxSetStdProcs(QDProcs* procs);
void TbxSetStdCProcs(CQDProcs* procs);
// A port's record (null: the standard procedures); the port does not own it.
void TbxSetPortGrafProcs(GrafPtr port, QDProcs* procs);
QDProcs* TbxGetPortGrafProcs(GrafPtr port);
// A port's colours as last set, all 16 bits of each component.
void TbxGetPortColors(GrafPtr port, RGBColor* fore, RGBColor* back);

// PackBits: compresses `count` bytes from *source into *destination (at
// most count + (count + 126) / 127 bytes) and moves both pointers past
// what was read and written. Runs of 2 or more equal bytes become a
// repeat (count byte 1 - n), the rest literal groups (count byte n - 1).
void TbxPackBits(Ptr* source, Ptr* destination, int16_t count);
// The reverse, for tests and readers: false when the data ends early or
// would write past `size` bytes.
bool UnpackBits(const uint8_t* data, int32_t length, uint8_t* out, int32_t size, int32_t* used);

// What the toolbox text calls (Text.cpp) draw with: the current port's
// surface, its clip in device coordinates, the offset from local to device
// coordinates, its colours and its pen location (which text moves). False
// when the port has no surface.
struct PortTextTarget {
    Surface* surface = nullptr;
    BandList clip;
    int32_t dx = 0, dy = 0;
    uint32_t fore = 0, back = 0xFFFFFF; // pixels
    Point* pen = nullptr;
    int16_t* textMode = nullptr; // TbxTextMode's mode, srcOr (1) for a new port
};
bool TbxPortTextTarget(PortTextTarget& target);

// --- Shape geometry ---
// The pixels a drawing call covers (local coordinates), as the calls above
// work them out, for whoever draws the same shapes elsewhere (the print
// manager's PDF pages). A shape of the picture opcodes' kinds (0x0030
// rectangles, 0x0040 rounded with corner a x b, 0x0050 ovals, 0x0060 arcs
// from angle a over b) filled (verbs 1 to 4) or framed with the pen
// (verb 0); a line with the pen from one point to another, both ends
// included; a polygon (framed: its lines); a region's area or frame.
BandList ShapeCallBands(uint16_t kind, int verb, const Rect& rect, Point penSize, int16_t a, int16_t b);
BandList LineCallBands(Point from, Point to, Point penSize);
BandList PolyCallBands(int verb, const Point* points, int16_t count, Point penSize);
BandList RegionCallBands(int verb, const BandList& region, Point penSize);

// --- Port capture ---
// Watches 16 pixels of the current port: the row of the rectangle's top,
// from its left edge rightward. They are saved and made white when the
// capture begins; the hit word has one bit a pixel, the most significant
// for the first (so it turns negative once anything is drawn over the
// pixel at the rectangle's top-left), set where drawing has left anything
// but white since. False (nothing started) when the port has no surface
// or a capture already runs. The end puts the saved pixels back.
bool TbxBeginPortCapture(const Rect* rect);
int16_t TbxPortCaptureWord();
void TbxEndPortCapture();

// Bytes from hexadecimal text (a length-prefixed string, two digits a
// byte; a digit left alone is dropped).
void TbxStuffHex(void* address, const uint8_t* hex);

// Tests: frees every port surface and forgets the pen states.
void TbxResetPortSurfaces();
