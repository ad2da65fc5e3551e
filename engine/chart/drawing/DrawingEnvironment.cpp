/*
 * Sets up the current port for drawing an area's objects: pen and fill styles go in from packed
 * style bytes, and line width, rotation and text layout go into a recorded picture as picture
 * comments. A recorded picture can also be replayed through replacement procedures, which run in a
 * temporary port and pass each drawing call on to the port that was current. Turned objects are
 * rendered upright, rotated pixel by pixel into a bitmap and kept in the object's own bytes, so
 * later draws just copy that bitmap. The replay depends on one shared state and on area fields set
 * around it.
 */
#include "engine/chart/drawing/DrawingEnvironment.h"

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/FixedPoint.h"
#include "platform/toolbox/PictureRecording.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

void SaveAreaDrawState(ChartArea* area, AreaDrawState* state) {
    state->lineWidth = area->Get<int16_t>(kSetLineWidth);
    GetForeColorPacked(&state->foreColor);
    TbxGetPenState(&state->pen);
}

// The pen state goes in last, so the saved pen size, mode and pattern win over whatever the width
// and colour calls did to the pen.
void RestoreAreaDrawState(ChartArea* area, const AreaDrawState* state) {
    SetAreaLineWidth(area, state->lineWidth);
    SetChartForeColor(state->foreColor);
    TbxSetPenState(&state->pen);
}

// A nonzero flag sets all the bits, which paints in the foreground colour; 0 clears them, which
// paints in the background colour.
void MakeSolidPattern(int16_t flag, Pattern* pattern) { std::memset(pattern->pat, flag ? 0xFF : 0, sizeof pattern->pat); }

namespace {

// Styles are plain bytes read at fixed offsets; copying the value out avoids any need for it to be
// aligned.
uint32_t StyleColor(const uint8_t* style) {
    uint32_t c;
    std::memcpy(&c, style + kPaintColor, sizeof c);
    return c;
}

int16_t StyleSolidValue(const uint8_t* style) {
    int16_t v;
    std::memcpy(&v, style + kPaintValue, sizeof v);
    return v;
}

} // namespace

// The bytes are copied into a temporary handle that is disposed right after the call. False means
// that the handle could not be made and no comment went out; size must not be negative.
bool EmitDataComment(int16_t kind, const void* data, int16_t size) {
    Handle h = TbxNewHandle(size);
    if (!h) return false;
    std::memcpy(TbxDeref(h), data, size_t(size));
    TbxPicComment(kind, size, h);
    TbxDisposeHandle(h);
    return true;
}

// Puts a pen style into the current port. The style's bytes hold the width, pattern, paint mode,
// colour and solid value, each at its own offset.
void ApplyLineStyle(ChartArea* area, const uint8_t* pen) {
    int16_t width;
    std::memcpy(&width, pen + kPenWidth, sizeof width);
    // EmitLineWidthComment leaves the pen 0 by 0 at the origin, so the comment has to go out
    // before the real width is set below.
    if (area->recordingMode) {
        int16_t numerator, denominator;
        LineWidthFraction(area, width, &numerator, &denominator);
        EmitLineWidthComment(area, numerator, denominator);
    }
    int32_t used = width;
    // Hit testing draws thin lines at least kHitTestPenWidth wide, so that a near miss still
    // counts; wider lines keep their width.
    if (area->hitTestMode && used < kHitTestPenWidth) used = kHitTestPenWidth;
    SetAreaLineWidth(area, used);
    // SetAreaLineWidth remembers what was asked: the style's own width, not the widened one.
    area->Put<int16_t>(kSetLineWidth, width);
    // Outlines and masks need shape, not colour: the style's pattern and colour are left unused
    // and black stands in for both.
    if (InOutlineMode(area) || area->maskMode) {
        SetPenPatternBlack();
        SetChartForeBlack();
        return;
    }
    Pattern pattern;
    std::memcpy(pattern.pat, pen + kPaintPattern, sizeof pattern.pat);
    // Mode 1 replaces the pattern by a solid one and sets the colour; mode 2 keeps the style's
    // pattern and sets the colour; other modes keep the pattern and leave the foreground colour as
    // it was.
    if (pen[kPaintMode] == 1) {
        MakeSolidPattern(StyleSolidValue(pen), &pattern);
        SetChartForeColor(StyleColor(pen));
    } else if (pen[kPaintMode] == 2) {
        SetChartForeColor(StyleColor(pen));
    }
    TbxPenPat(&pattern);
}

// The pattern is handed back to the caller and not put into the port, while the colour is set in
// the port at once. In mask mode the pattern is solid and the colour is left alone.
void ApplyFillStyle(ChartArea* area, const uint8_t* paint, Pattern* pattern) {
    std::memcpy(pattern->pat, paint + kPaintPattern, sizeof pattern->pat);
    if (area->maskMode) {
        MakeSolidPattern(1, pattern);
        return;
    }
    if (paint[kPaintMode] == 1) {
        MakeSolidPattern(StyleSolidValue(paint), pattern);
        SetChartForeColor(StyleColor(paint));
    } else if (paint[kPaintMode] == 2) {
        SetChartForeColor(StyleColor(paint));
    }
}

// Begin counts down and End counts up, so nested pairs bring the depth back to where it was; each
// Begin needs its End.
void BeginOutlineMode(ChartArea* area) { --area->outlineDepth; }
void EndOutlineMode(ChartArea* area) { ++area->outlineDepth; }

// Object angles grow counterclockwise, picture comments count clockwise: -90 gives 90, 90 gives
// 270, and 0 and 360 both give 0. Angles from -359 to 360 come out as 0 to 359.
int16_t ClockwiseAngle(int16_t angle) { return angle <= 0 ? int16_t(-angle) : int16_t((360 - angle) % 360); }

// A line of no length records the pen's state ahead of the comment. The pen stays 0 by 0 at the
// origin afterwards, so the caller has to set its size again.
void EmitLineWidthComment(ChartArea*, int16_t numerator, int16_t denominator) {
    TbxPenSize(0, 0);
    TbxMoveTo(0, 0);
    TbxLineTo(0, 0);
    const int16_t data[2] = {numerator, denominator};
    EmitDataComment(kCommentLineWidth, data, sizeof data);
}

void EmitComment(int16_t kind) { TbxPicComment(kind, 0, 0); }

// The flag turns true only once the begin comment has gone out. If either handle cannot be made it
// stays false, even when the centre comment was already recorded.
void EmitRotationComments(ChartArea* area, bool* emitted, Handle object) {
    *emitted = false;
    const UnitsRect rect = GetObjectRect(object);
    Rect view;
    UnitsRectToViewRect(area, &rect, &view);
    // The pen position goes into the picture with a line of no length.
    TbxPenSize(0, 0);
    TbxMoveTo(view.left, view.top);
    TbxLine(0, 0);
    TbxPenSize(1, 1);
    // The centre is an offset from the pen position just recorded, vertical part first. The
    // fixed-point ratio keeps the half pixel: a height of 25 gives 12.5.
    const Fixed centre[2] = {TbxFixRatio(int16_t(view.bottom - view.top), 2),
                             TbxFixRatio(int16_t(view.right - view.left), 2)};
    if (!EmitDataComment(kCommentRotateCenter, centre, sizeof centre)) return;
    const int16_t clockwise = ClockwiseAngle(ObjectGet<int16_t>(object, kObjRotation));
    // Packed by hand to a fixed layout: flip at byte 0, the whole-degree angle at 2 and the same
    // angle in 16.16 at 4.
    uint8_t begin[8];
    const int16_t flip = 0;
    const Fixed angle = IntToFixed(clockwise);
    std::memcpy(begin, &flip, 2);
    std::memcpy(begin + 2, &clockwise, 2);
    std::memcpy(begin + 4, &angle, 4);
    *emitted = EmitDataComment(kCommentRotateBegin, begin, sizeof begin);
}

// Codes the text's justification as 1 left, 2 centre, 3 right and 0 for other values, followed by
// the clockwise angle both as an integer and in 16.16. A text without an edit record is treated as
// having justification 0.
void EmitTextBeginComment(ChartArea*, Handle text) {
    const TEHandle record = TEHandle(ObjectGet<int32_t>(text, kTextEdit));
    int16_t just = record ? reinterpret_cast<const TERec*>(TbxDeref(record))->just : 0;
    uint8_t justification = 0;
    switch (just) {
    case kTEJustLeft:
    case kTEJustForceLeft: justification = 1; break;
    case kTEJustCenter: justification = 2; break;
    case kTEJustRight: justification = 3; break;
    default: break;
    }
    const int16_t clockwise = ClockwiseAngle(ObjectGet<int16_t>(text, kObjRotation));
    const Fixed angle = IntToFixed(clockwise);
    // The 16.16 angle starts at byte 6, which is not a multiple of 4, so the fields are copied in
    // one by one; the last two bytes stay 0.
    uint8_t data[12] = {justification, 0};
    std::memcpy(data + 2, &clockwise, 2);
    data[4] = 1;
    data[5] = 0;
    std::memcpy(data + 6, &angle, 4);
    EmitDataComment(kCommentTextBegin, data, sizeof data);
}

void EmitTextCenterComment(ChartArea*, const Rect* view, Point first) {
    TbxPenSize(0, 0);
    TbxMoveTo(first.h, first.v);
    TbxLine(0, 0);
    TbxPenSize(1, 1);
    // The offset runs from the first text point to the middle of the view rectangle, vertical part
    // first: top 10, bottom 50 and a first point at 22 give 30 - 22 = 8.
    const Fixed centre[2] = {IntToFixed(int16_t((view->top + view->bottom) / 2 - first.v)),
                             IntToFixed(int16_t((view->left + view->right) / 2 - first.h))};
    EmitDataComment(kCommentTextCenter, centre, sizeof centre);
}

// The port's earlier clip is replaced and not kept, so a caller that needs it again has to save it
// first.
void ClipToNothing(ChartArea*) {
    const Rect none{0, 0, 0, 0};
    TbxClipRect(&none);
}

// --- Replacement drawing procedures ---

namespace {

// The area whose picture the replacement procedures are drawing (they get
// only the toolbox's arguments); set around the picture's drawing.
struct RecordedPictureState {
    ChartArea* area = nullptr;
};
RecordedPictureState gRecordedPicture;

// Takes the temporary port's pen, text and colour onto the saved port with
// the printer's pen mode and the verb's pattern, runs the standard
// procedure there (a fill as a paint), and comes back.
template <typename Standard> void InSavedPort(int16_t verb, Standard standard) {
    ChartArea* area = gRecordedPicture.area;
    // Outside a replay there is no area to take the ports from, so the call draws nothing.
    if (!area) return;
    PenState pen;
    TbxGetPenState(&pen);
    TextState text;
    SaveTextState(&text);
    RGBColor fore;
    TbxGetForeColor(&fore);
    Pattern pattern = pen.pnPat;
    // Verbs 0, 1 and 4 are frame, paint and fill, which draw with a pattern; erase (2) and invert
    // (3) do not use one.
    const bool patterned = verb == 0 || verb == 1 || verb == 4;
    // A fill's pattern is not part of the pen state. It has to be read here, while the temporary
    // port is still the current one.
    if (verb == 4) TbxGetFillPattern(&pattern);
    TbxSetPort(area->savedDrawPort);
    TbxSetPenState(&pen);
    RestoreTextState(&text);
    TbxRGBForeColor(&fore);
    // This must follow TbxSetPenState, which has just brought over the temporary port's own pen
    // mode.
    TbxPenMode(kPrinterPenMode);
    if (patterned) TbxPenPat(&pattern);
    // The fill pattern now sits in the saved port's pen, so painting with the pen gives the same
    // result as the fill.
    standard(int16_t(verb == 4 ? 1 : verb));
    TbxSetPort(area->tempDrawPort);
}

void ReplacementText(int16_t count, const void* bytes, Point numer, Point denom) {
    InSavedPort(4, [&](int16_t) {
        // Set inside the callback because it runs after RestoreTextState, which would otherwise
        // put the recorded text mode back.
        TbxTextMode(kPrinterPenMode);
        TbxStdText(count, bytes, numer, denom);
    });
}
void ReplacementLine(Point to) {
    InSavedPort(0, [&](int16_t) { TbxStdLine(to); });
    // The temporary port's pen follows the line as the toolbox moves it.
    TbxMoveTo(to.h, to.v);
}
// A plain rectangle is drawn as a rounded one with corners of 0 by 0.
void ReplacementRect(int16_t verb, const Rect* r) {
    InSavedPort(verb, [&](int16_t v) { TbxStdRRect(v, r, 0, 0); });
}
void ReplacementRRect(int16_t verb, const Rect* r, int16_t w, int16_t h) {
    InSavedPort(verb, [&](int16_t v) { TbxStdRRect(v, r, w, h); });
}
void ReplacementOval(int16_t verb, const Rect* r) {
    InSavedPort(verb, [&](int16_t v) { TbxStdOval(v, r); });
}
void ReplacementArc(int16_t verb, const Rect* r, int16_t start, int16_t arc) {
    InSavedPort(verb, [&](int16_t v) { TbxStdArc(v, r, start, arc); });
}
void ReplacementPoly(int16_t verb, const Point* points, int16_t count) {
    InSavedPort(verb, [&](int16_t v) { TbxStdPoly(v, points, count); });
}
void ReplacementRgn(int16_t verb, Handle region) {
    InSavedPort(verb, [&](int16_t v) { TbxStdRgn(v, region); });
}
void ReplacementBits(const BitMap* source, const Rect* from, const Rect* to, int16_t mode, Handle mask) {
    InSavedPort(4, [&](int16_t) { TbxStdBits(source, from, to, mode, mask); });
}
// Comments are passed on too, so that rotation, text and line width comments in the picture reach
// the saved port.
void ReplacementComment(int16_t kind, int16_t size, Handle data) {
    InSavedPort(1, [&](int16_t) { TbxStdComment(kind, size, data); });
}

} // namespace

// Replays a picture into the current port by way of a temporary one whose procedures are replaced.
// With no picture or view, or when the temporary world cannot be made, nothing is drawn.
void InstallDrawingProcs(ChartArea* area, Handle picture, const Rect* view) {
    if (!picture || !view) return;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    GWorldPtr temporary = nullptr;
    // The world is made at least one pixel each way: a view with top and bottom both 40 gets a
    // bottom of 41.
    const Rect bounds{view->top, view->left, int16_t(std::max<int32_t>(view->bottom, view->top + 1)),
                      int16_t(std::max<int32_t>(view->right, view->left + 1))};
    if (TbxNewGWorld(&temporary, 32, &bounds) != noErr || !temporary) return;
    area->savedDrawPort = saved;
    area->tempDrawPort = temporary;
    CQDProcs procs;
    // Filled with the standard procedures first, so that the entries not replaced below still
    // work.
    TbxSetStdCProcs(&procs);
    procs.textProc = reinterpret_cast<void*>(&ReplacementText);
    procs.lineProc = reinterpret_cast<void*>(&ReplacementLine);
    procs.rectProc = reinterpret_cast<void*>(&ReplacementRect);
    procs.rRectProc = reinterpret_cast<void*>(&ReplacementRRect);
    procs.ovalProc = reinterpret_cast<void*>(&ReplacementOval);
    procs.arcProc = reinterpret_cast<void*>(&ReplacementArc);
    procs.polyProc = reinterpret_cast<void*>(&ReplacementPoly);
    procs.rgnProc = reinterpret_cast<void*>(&ReplacementRgn);
    procs.bitsProc = &ReplacementBits;
    procs.commentProc = reinterpret_cast<void*>(&ReplacementComment);
    // The table goes on the temporary port alone. The replacements call the standard procedures
    // directly, so drawing in the saved port does not come back through them.
    TbxSetPortGrafProcs(temporary, &procs);
    // The earlier state is kept and put back after the drawing, so the shared area does not
    // outlast this replay.
    const RecordedPictureState outer = gRecordedPicture;
    gRecordedPicture.area = area;
    TbxSetPort(temporary);
    TbxDrawPicture(picture, view);
    gRecordedPicture = outer;
    // The table is a local variable, so it is taken off the port before it goes away; the saved
    // port is made current before the temporary world is disposed of.
    TbxSetPortGrafProcs(temporary, nullptr);
    TbxSetPort(saved);
    TbxDisposeGWorld(temporary);
    area->tempDrawPort = nullptr;
    area->savedDrawPort = nullptr;
}

// --- Bitmaps ---

namespace {

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }

// One pixel of a bitmap of depth 1 to 32 (the most significant bits first
// within a byte).
uint32_t GetPixel(const uint8_t* bits, int16_t rowBytes, int16_t depth, int32_t x, int32_t y) {
    // Rows are found in 64 bits, so a large y times rowBytes does not overflow.
    const uint8_t* row = bits + int64_t(y) * rowBytes;
    switch (depth) {
    case 16: {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    case 8: return row[x];
    default: {
        // Depths 1, 2 and 4 pack several pixels into a byte, the leftmost highest. At depth 4, x =
        // 3 starts at bit 12: byte 1 with a shift of 0, its low half.
        const int32_t bit = x * depth;
        const int shift = 8 - depth - (bit & 7);
        return uint32_t(row[bit >> 3] >> shift) & ((1u << depth) - 1);
    }
    }
}

void SetPixel(uint8_t* bits, int16_t rowBytes, int16_t depth, int32_t x, int32_t y, uint32_t v) {
    uint8_t* row = bits + int64_t(y) * rowBytes;
    switch (depth) {
    case 16: {
        const uint16_t w = uint16_t(v);
        std::memcpy(row + 2 * x, &w, 2);
        return;
    }
    case 32: std::memcpy(row + 4 * x, &v, 4); return;
    case 8: row[x] = uint8_t(v); return;
    default: {
        const int32_t bit = x * depth;
        const int shift = 8 - depth - (bit & 7);
        // The mask covers this pixel's bits alone, so its neighbours in the byte survive and
        // excess bits of v are dropped.
        const uint8_t mask = uint8_t(((1u << depth) - 1) << shift);
        row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((v << shift) & mask));
        return;
    }
    }
}

// White at each depth: no ink at depth 1, index 0 of the colour table, and
// all components at 16 and 32 bits.
uint32_t WhitePixel(int16_t depth) { return depth == 32 ? 0x00FFFFFFu : depth == 16 ? 0x7FFFu : 0u; }

void EraseBitmap(CachedBitmap* bitmap) {
    uint8_t* bits = TbxDeref(bitmap->pixels);
    // Where white is 0 the whole block can be cleared at once; at 16 and 32 bits each pixel within
    // the bounds is written.
    if (WhitePixel(bitmap->depth) == 0) {
        std::memset(bits, 0, size_t(bitmap->size));
        return;
    }
    for (int32_t y = 0; y < Height(bitmap->bounds); y++)
        for (int32_t x = 0; x < Width(bitmap->bounds); x++)
            SetPixel(bits, bitmap->rowBytes, bitmap->depth, x, y, WhitePixel(bitmap->depth));
}

// The source scaled to a size (the nearest source pixel of each).
OSErr ScaleBitmap(ChartArea* area, const CachedBitmap* source, int32_t width, int32_t height, CachedBitmap* out) {
    // Width and height must be above 0, since they divide below; RotateBitmap checks this before
    // it calls.
    const Rect bounds{0, 0, int16_t(height), int16_t(width)};
    const OSErr err = NewCachedBitmap(area, true, source->depth, &bounds, out);
    if (err != noErr) return err;
    const int32_t sw = Width(source->bounds), sh = Height(source->bounds);
    // Both addresses are taken after the allocation, so a block it may have moved is not read
    // through an old pointer.
    const uint8_t* from = TbxDeref(source->pixels);
    uint8_t* to = TbxDeref(out->pixels);
    // From 10 pixels to 4, column 3 reads 3 * 10 / 4 = 7. The products are formed in 64 bits, and
    // the results stay below the source's size.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            SetPixel(to, out->rowBytes, out->depth, x, y,
                     GetPixel(from, source->rowBytes, source->depth, int32_t(int64_t(x) * sw / width),
                              int32_t(int64_t(y) * sh / height)));
    return noErr;
}

Fixed DegreesToRadians(int16_t degrees) { return TbxFixDiv(IntToFixed(degrees), kDegreesPerRadian); }

// (x cos - y sin, x sin + y cos) of a point in 16.16.
void Turn(Fixed x, Fixed y, Fract sine, Fract cosine, Fixed* tx, Fixed* ty) {
    *tx = TbxFracMul(x, cosine) - TbxFracMul(y, sine);
    *ty = TbxFracMul(x, sine) + TbxFracMul(y, cosine);
}

// A rotation's walk: the first destination pixel centre taken back into the
// source (16.16, y up), the steps along a row and down a column, the
// source's top left corner about its centre and its size.
struct TurnWalk {
    Fixed rowX, rowY, colStepX, colStepY, rowStepX, rowStepY, sourceLeft, sourceTop;
    int32_t w, h;
};

// Bare row addresses for the inner loop; they own nothing and hold only while the bitmaps' blocks
// stay where they are.
struct BitmapRows {
    uint8_t* bits;
    int16_t rowBytes, depth;
};

// Each destination pixel takes the source pixel its centre falls in; those
// falling outside the source keep the erased white. kDepth fixes the pixel
// access of both bitmaps (they share a depth): 1 sets only the inked bits
// (white is no ink, so the others are already right), 32 moves whole
// pixels, 0 takes any depth.
template <int kDepth>
void TurnPixels(const TurnWalk& walk, const BitmapRows& in, const BitmapRows& out, int32_t width, int32_t height) {
    Fixed rowX = walk.rowX, rowY = walk.rowY;
    for (int32_t y = 0; y < height; y++) {
        uint8_t* row = out.bits + int64_t(y) * out.rowBytes;
        Fixed px = rowX, py = rowY;
        for (int32_t x = 0; x < width; x++) {
            // The shift rounds down for negative values too, so a point just left of the source
            // gives -1 and not 0. The vertical difference is reversed because y runs up here and
            // rows run down.
            const int32_t sx = (px - walk.sourceLeft) >> 16, sy = (walk.sourceTop - py) >> 16;
            // Stepped before the range test, so that a skipped pixel still moves the walk on.
            px += walk.colStepX;
            py += walk.colStepY;
            // As unsigned numbers, negative indices become huge, so one comparison per axis
            // catches both ends.
            if (uint32_t(sx) >= uint32_t(walk.w) || uint32_t(sy) >= uint32_t(walk.h)) continue;
            const uint8_t* source = in.bits + int64_t(sy) * in.rowBytes;
            if constexpr (kDepth == 1) {
                // Destination column 10 is byte 1, bit 0x20.
                if ((source[sx >> 3] >> (7 - (sx & 7))) & 1) row[x >> 3] |= uint8_t(0x80u >> (x & 7));
            } else if constexpr (kDepth == 32) {
                std::memcpy(row + 4 * x, source + 4 * sx, 4);
            } else {
                SetPixel(out.bits, out.rowBytes, out.depth, x, y, GetPixel(in.bits, in.rowBytes, in.depth, sx, sy));
            }
        }
        // Each row starts from the previous row's start and not from its end, so the column steps
        // do not carry over.
        rowX += walk.rowStepX;
        rowY += walk.rowStepY;
    }
}

} // namespace

// Copies the part that overlaps the source into a new bitmap whose bounds start at 0, 0. A source
// without pixels or an empty overlap answers noErr with an empty result, so callers have to look
// at out->pixels as well.
OSErr CropCachedBitmap(ChartArea* area, const CachedBitmap* source, const Rect* part, CachedBitmap* out) {
    *out = CachedBitmap{};
    if (!IsValidHandle(source->pixels)) return noErr;
    Rect r;
    if (!TbxSectRect(part, &source->bounds, &r)) return noErr;
    const Rect bounds{0, 0, int16_t(Height(r)), int16_t(Width(r))};
    const OSErr err = NewCachedBitmap(area, true, source->depth, &bounds, out);
    if (err != noErr) return err;
    const uint8_t* from = TbxDeref(source->pixels);
    uint8_t* to = TbxDeref(out->pixels);
    // Part and source share one coordinate system. With the source's left at 100 and the overlap's
    // at 110, column 0 reads source column 10.
    for (int32_t y = 0; y < Height(r); y++)
        for (int32_t x = 0; x < Width(r); x++)
            SetPixel(to, out->rowBytes, out->depth, x, y,
                     GetPixel(from, source->rowBytes, source->depth, x + r.left - source->bounds.left,
                              y + r.top - source->bounds.top));
    return noErr;
}

// Turns the source, first scaled to the view's size, counterclockwise by angle degrees into a new
// bitmap just large enough for it. The result's bounds lie around 0, 0, the centre of the turn. An
// invalid source or an empty view gives noErr and no pixels.
OSErr RotateBitmap(ChartArea* area, int16_t angle, const Rect* view, const CachedBitmap* source,
                   CachedBitmap* destination) {
    *destination = CachedBitmap{};
    if (!IsValidHandle(source->pixels)) return noErr;
    const int32_t w = Width(*view), h = Height(*view);
    if (w <= 0 || h <= 0) return noErr;
    CachedBitmap scaled{};
    const CachedBitmap* from = source;
    if (Width(source->bounds) != w || Height(source->bounds) != h) {
        const OSErr err = ScaleBitmap(area, source, w, h, &scaled);
        if (err != noErr) return err;
        from = &scaled;
    }
    const Fixed radians = DegreesToRadians(angle);
    const Fract sine = TbxFracSin(radians), cosine = TbxFracCos(radians);
    // The corners about the centre, y up; the odd pixel on the negative side.
    const int32_t left = -(w - w / 2), right = w / 2, top = h / 2, bottom = -(h - h / 2);
    // The box around the four turned corners; the first corner sets all four limits, so the
    // starting zeros do not count.
    Fixed minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (int32_t cx : {left, right})
        for (int32_t cy : {top, bottom}) {
            Fixed tx, ty;
            Turn(IntToFixed(int16_t(cx)), IntToFixed(int16_t(cy)), sine, cosine, &tx, &ty);
            if (first || tx < minX) minX = tx;
            if (first || tx > maxX) maxX = tx;
            if (first || ty < minY) minY = ty;
            if (first || ty > maxY) maxY = ty;
            first = false;
        }
    // The bounds run downwards, so the highest y becomes the top with its sign changed. A 4 by 2
    // source turned by 90 degrees gets top -2, left -1, bottom 2 and right 1.
    const Rect bounds{int16_t(-FixedRoundToInt(maxY)), int16_t(FixedRoundToInt(minX)), int16_t(-FixedRoundToInt(minY)),
                      int16_t(FixedRoundToInt(maxX))};
    OSErr err = NewCachedBitmap(area, true, from->depth, &bounds, destination);
    if (err != noErr) {
        DisposeCachedBitmap(area, &scaled);
        *destination = CachedBitmap{};
        return err;
    }
    // The turned corners leave gaps that TurnPixels skips, and at depth 1 it only sets bits, so
    // the background has to be white first.
    EraseBitmap(destination);
    // Walk the destination's pixel centres back through the negated angle.
    const Fract sineBack = -sine;
    Fixed rowX, rowY;
    // 0x8000 is half a pixel in 16.16. With left -1 and top -2 the walk starts from (-0.5, 1.5),
    // the centre of the top left pixel, before it is turned back.
    Turn(IntToFixed(bounds.left) + 0x8000, -IntToFixed(bounds.top) - 0x8000, sineBack, cosine, &rowX, &rowY);
    Fixed colStepX, colStepY, rowStepX, rowStepY;
    // One pixel right and one pixel down, turned back the same way; adding them replaces two
    // multiplications per coordinate at each pixel.
    Turn(0x10000, 0, sineBack, cosine, &colStepX, &colStepY);
    Turn(0, -0x10000, sineBack, cosine, &rowStepX, &rowStepY);
    const TurnWalk walk{rowX, rowY, colStepX, colStepY, rowStepX, rowStepY, IntToFixed(int16_t(left)),
                        IntToFixed(int16_t(top)), w, h};
    const BitmapRows in{TbxDeref(from->pixels), from->rowBytes, from->depth};
    const BitmapRows out{TbxDeref(destination->pixels), destination->rowBytes, destination->depth};
    if (out.depth == 1)
        TurnPixels<1>(walk, in, out, Width(bounds), Height(bounds));
    else if (out.depth == 32)
        TurnPixels<32>(walk, in, out, Width(bounds), Height(bounds));
    else
        TurnPixels<0>(walk, in, out, Width(bounds), Height(bounds));
    // Without scaling this is still the empty record; the caller's source is not disposed of.
    DisposeCachedBitmap(area, &scaled);
    return noErr;
}

// Replaces the cache with a freshly turned bitmap and releases the old one. It stays empty when
// the object is not turned, there is no render procedure, or rendering or rotating fails.
void RenderRotatedObject(ChartArea* area, CachedBitmap* cache, Handle object, RenderObjectProc render) {
    if (cache->pixels) DisposeCachedBitmap(area, cache);
    *cache = CachedBitmap{};
    const int16_t angle = ObjectGet<int16_t>(object, kObjRotation);
    if (angle == 0 || !render) return;
    const UnitsRect rect = GetObjectRect(object);
    Rect view;
    // Measured without the zoom, so the cached bitmap serves all zooms and is scaled when it is
    // drawn.
    UnitsRectToViewRectUnscaled(area, &rect, &view);
    const ChartGlobals* chart = ChartState();
    const int16_t depth = chart && chart->offscreenDepth > 0 ? chart->offscreenDepth : 1;
    CachedBitmap upright{};
    // If the offscreen depth fails, a depth of 1 is tried before giving up; when the depth already
    // was 1 there is no second try.
    if (!render(area, object, depth, &upright) && !(depth >= 2 && render(area, object, 1, &upright))) return;
    CachedBitmap turned{};
    // The cache takes over the turned bitmap's pixels, so only the upright one is disposed of
    // here.
    if (RotateBitmap(area, angle, &view, &upright, &turned) == noErr) *cache = turned;
    DisposeCachedBitmap(area, &upright);
}

void CopyBitmapToPort(ChartArea*, const CachedBitmap* bitmap, const Rect* source, const Rect* destination,
                      int16_t mode, Handle mask) {
    if (!IsValidHandle(bitmap->pixels)) return;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    if (bitmap->depth == 1) {
        const BitMap bits{TbxDeref(bitmap->pixels), bitmap->rowBytes, bitmap->bounds};
        TbxCopyBits(&bits, &port->portBits, source, destination, mode, mask);
        return;
    }
    const ChartGlobals* chart = ChartState();
    // Bitmaps deeper than 1 are drawn only when their depth matches the current offscreen depth;
    // one kept from another depth draws nothing.
    if (!chart || bitmap->depth != chart->offscreenDepth) return;
    // A pixel map over the pixels.
    PixMap map{};
    map.baseAddr = TbxDeref(bitmap->pixels);
    // The high bit of rowBytes marks a pixel map, which is how the copy can tell it from the plain
    // BitMap it is passed as.
    map.rowBytes = int16_t(bitmap->rowBytes | 0x8000);
    map.bounds = bitmap->bounds;
    map.pixelSize = bitmap->depth;
    map.cmpCount = 3;
    map.cmpSize = 8;
    TbxCopyBits(reinterpret_cast<const BitMap*>(&map), &port->portBits, source, destination, mode, mask);
}

// Draws the bitmap record stored at cacheOffset in the object's bytes, or a plain turned rectangle
// when it holds no pixels. It never renders; DrawRotatedFromCache does that first.
void DrawCachedRotatedBitmap(ChartArea* area, Handle object, int32_t cacheOffset) {
    CachedBitmap cache;
    std::memcpy(&cache, ObjectBytes(object) + cacheOffset, sizeof cache);
    const UnitsRect rect = GetObjectRect(object);
    Rect view;
    UnitsRectToViewRect(area, &rect, &view);
    if (!cache.pixels) {
        // The turned rectangle, filled white and framed.
        DrawingMatrix saved;
        // The object's rotation goes into the area's shared matrix just for the four corners;
        // without putting it back, later drawing would be turned as well.
        GetDrawingMatrix(area, &saved);
        SetObjectRotationTransform(area, object);
        Point corners[4];
        const int32_t xs[4] = {rect.left, rect.right, rect.right, rect.left};
        const int32_t ys[4] = {rect.top, rect.top, rect.bottom, rect.bottom};
        for (int i = 0; i < 4; i++) UnitsToViewXY(area, xs[i], ys[i], &corners[i].h, &corners[i].v);
        Pattern white;
        MakeSolidPattern(0, &white);
        TbxFillPoly(corners, 4, &white);
        TbxFramePoly(corners, 4);
        // Draws the side from the last corner back to the first, which the four-point frame leaves
        // open.
        TbxMoveTo(corners[3].h, corners[3].v);
        TbxLineTo(corners[0].h, corners[0].v);
        SetDrawingMatrix(area, &saved);
        return;
    }
    // The cache's size taken through units at 100 % to the current zoom.
    const Rect& b = cache.bounds;
    UnitsRect sized;
    ViewRectToUnitsRectUnscaled(area, &b, &sized);
    const int32_t w = UnitsToViewLength(area, sized.right - sized.left);
    // Units run upwards, so the height is top minus bottom, the reverse of a view rectangle.
    const int32_t h = UnitsToViewLength(area, sized.top - sized.bottom);
    // Turning about the centre leaves the centre in place, so the larger turned bitmap is centred
    // on the unturned rectangle.
    const int32_t ch = (view.left + view.right) / 2, cv = (view.top + view.bottom) / 2;
    // Adding the full size to the start keeps odd sizes whole: cv 100 and h 5 give 98 to 103.
    const Rect destination{int16_t(cv - h / 2), int16_t(ch - w / 2), int16_t(cv - h / 2 + h), int16_t(ch - w / 2 + w)};
    PenState pen;
    TbxGetPenState(&pen);
    // With the pen in XOR the bitmap is drawn in XOR too, so drawing it again removes it;
    // otherwise OR lets the background show through white at depth 1.
    CopyBitmapToPort(area, &cache, &cache.bounds, &destination, pen.pnMode == kPatXor ? kSrcXor : kSrcOr, 0);
}

// Renders on first use and then draws. Just the presence of pixels is tested, so a change to the
// object shows only after its cache has been emptied.
void DrawRotatedFromCache(ChartArea* area, Handle object, int32_t cacheOffset, RenderObjectProc render) {
    CachedBitmap cache;
    std::memcpy(&cache, ObjectBytes(object) + cacheOffset, sizeof cache);
    if (!cache.pixels) {
        RenderRotatedObject(area, &cache, object, render);
        // The record was a local copy, so it has to be written back or its new pixels would be
        // lost. After a failed render it is still empty, and the next draw tries again.
        std::memcpy(ObjectBytes(object) + cacheOffset, &cache, sizeof cache);
    }
    DrawCachedRotatedBitmap(area, object, cacheOffset);
}

// The rectangle's incoming value is ignored; it is replaced by the bounds of the bitmap's ink.
void TrimBitmapBounds(ChartArea*, Rect* rect, const CachedBitmap* bitmap) { *rect = InkBounds(bitmap); }

// --- The hidden window ---

int16_t OpenHiddenAreaWindow(ChartArea*, GrafPtr* window) {
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // A 1000 by 1000 window far from the origin and created invisible, so it serves as a port to
    // draw in without being seen.
    const Rect bounds{31000, 31000, 32000, 32000};
    const uint8_t title[1] = {0};
    const ChartGlobals* chart = ChartState();
    const bool colour = chart && chart->colorMode;
    *window = colour ? TbxNewCWindow(nullptr, &bounds, title, false, 0, nullptr, false, 0)
                     : TbxNewWindow(nullptr, &bounds, title, false, 0, nullptr, false, 0);
    // The caller's port is put back whether or not the window could be made.
    TbxSetPort(saved);
    return *window ? 0 : kErrNoHiddenWindow;
}

void CloseHiddenAreaWindow(ChartArea* area) {
    // The window is disposed of only when dropDrawingWindow is set and the area is not an
    // offscreen one. Clearing the pointer makes a second call harmless.
    if (!area->drawingWindow || !area->dropDrawingWindow || area->kind == kAreaOffscreen) return;
    TbxDisposeWindow(area->drawingWindow);
    area->drawingWindow = nullptr;
}
