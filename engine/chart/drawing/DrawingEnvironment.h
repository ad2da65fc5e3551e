// What surrounds every drawing call of the component: the area's drawing
// modes (mask, hit test, recording, outline), pens and fills from their
// specifications, saving and restoring the drawing state, the picture
// comments a recorded picture carries for printers, rotated bitmaps, and
// the hidden window that gives an area without one a port.
//
// Picture comments (data in the machine's byte order): 140/141 group,
// 150/151 text, 154 text centre, 160/161 polygon (165 closed), 170-173
// arrows, 182 line width, 190/191 the bitmap fallback, 200/201 rotation,
// 202 rotation centre.
#pragma once

#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Drawing.h"

enum : int16_t {
    kCommentGroupBegin = 140,
    kCommentGroupEnd = 141,
    kCommentBitmapBegin = 142,
    kCommentBitmapEnd = 143,
    kCommentTextBegin = 150,
    kCommentTextEnd = 151,
    kCommentTextCenter = 154,
    kCommentPolyBegin = 160,
    kCommentPolyEnd = 161,
    kCommentPolyClosed = 165,
    kCommentArrowAtEnd = 170,
    kCommentArrowAtStart = 171,
    kCommentArrowBoth = 172,
    kCommentArrowEnd = 173,
    kCommentLineWidth = 182,
    kCommentPostScriptBegin = 190,
    kCommentPostScriptEnd = 191,
    kCommentRotateBegin = 200,
    kCommentRotateEnd = 201,
    kCommentRotateCenter = 202,
};
// The pen and text mode the replacement procedures and the upright copy
// of a rotated object in a picture use; drawn as a pattern copy.
constexpr int16_t kPrinterPenMode = 23;
// Lines are at least this wide (2 points) while a hit test draws.
constexpr int32_t kHitTestPenWidth = 2048;
// Error of a hidden window that cannot be made.
constexpr int16_t kErrNoHiddenWindow = 60;

// What a drawing routine saves and puts back.
struct AreaDrawState {
    int16_t lineWidth;
    uint32_t foreColor;
    PenState pen;
};
void SaveAreaDrawState(ChartArea* area, AreaDrawState* state);
void RestoreAreaDrawState(ChartArea* area, const AreaDrawState* state);

void MakeSolidPattern(int16_t flag, Pattern* pattern);
// The port's pen from a 16-byte pen style record.
void ApplyLineStyle(ChartArea* area, const uint8_t* pen);
// The foreground colour of a 14-byte paint style record, and the pattern
// to paint with (all black in the mask mode).
void ApplyFillStyle(ChartArea* area, const uint8_t* paint, Pattern* pattern);
void BeginOutlineMode(ChartArea* area);
void EndOutlineMode(ChartArea* area);
inline bool InOutlineMode(const ChartArea* area) { return area->outlineDepth < 0; }

// -a for a <= 0, else (360 - a) mod 360.
int16_t ClockwiseAngle(int16_t angle);
// Comment 182; the pen is left 0 x 0.
void EmitLineWidthComment(ChartArea* area, int16_t numerator, int16_t denominator);
// Comments 202 and 200 for a rotated object; *emitted asks for 201.
void EmitRotationComments(ChartArea* area, bool* emitted, Handle object);
// A comment without data.
void EmitComment(int16_t kind);
// A comment whose data lives in a handle made for the call; false (nothing
// emitted) when the handle cannot be had.
bool EmitDataComment(int16_t kind, const void* data, int16_t size);
// Comment 150 for a text object.
void EmitTextBeginComment(ChartArea* area, Handle text);
// Comment 154: the centre of the view rectangle from the first baseline's
// first character, where the pen is moved first.
void EmitTextCenterComment(ChartArea* area, const Rect* view, Point firstCharacter);
// Following drawing has no visible effect.
void ClipToNothing(ChartArea* area);

// Draws the picture into the view rectangle of the current port with each
// of its drawing operations passed through replacement procedures: they
// take the picture's pen, text and colour at that moment onto the current
// port with the printer's pen mode, so a printer receives the picture's own
// operations rather than one embedded picture.
void InstallDrawingProcs(ChartArea* area, Handle picture, const Rect* view);

// --- Bitmaps ---
// A new bitmap of the part of the source inside the rectangle (a copy of
// the whole when the rectangle is its bounds).
OSErr CropCachedBitmap(ChartArea* area, const CachedBitmap* source, const Rect* part, CachedBitmap* out);
// A bitmap of the source turned by whole degrees (counter-clockwise) after
// scaling it to the view rectangle's size; uncovered pixels stay white.
OSErr RotateBitmap(ChartArea* area, int16_t angle, const Rect* view, const CachedBitmap* source,
                   CachedBitmap* destination);
// Renders an object at a depth into a new bitmap; false when none was made.
using RenderObjectProc = bool (*)(ChartArea* area, Handle object, int16_t depth, CachedBitmap* bitmap);
// The cache emptied, then (for a turned object) the object rendered at the
// screen depth (at depth 1 when that fails) and turned into the cache.
void RenderRotatedObject(ChartArea* area, CachedBitmap* cache, Handle object, RenderObjectProc render);
// The object's cached turned bitmap centred on the object (srcOr, srcXor
// while the pen is in patXor); an empty cache draws the turned rectangle
// filled and framed instead.
void DrawCachedRotatedBitmap(ChartArea* area, Handle object, int32_t cacheOffset);
// The cache at the offset rendered and turned when empty, then drawn.
void DrawRotatedFromCache(ChartArea* area, Handle object, int32_t cacheOffset, RenderObjectProc render);
void CopyBitmapToPort(ChartArea* area, const CachedBitmap* bitmap, const Rect* source, const Rect* destination,
                      int16_t mode, Handle mask);
// The tight bounds of the set pixels of a 1-bit bitmap (empty: bottom = top).
void TrimBitmapBounds(ChartArea* area, Rect* rect, const CachedBitmap* bitmap);

// --- The hidden window ---
int16_t OpenHiddenAreaWindow(ChartArea* area, GrafPtr* window);
void CloseHiddenAreaWindow(ChartArea* area);
