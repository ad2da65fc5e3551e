/*
 * Converts between document units (1024 to a point, y growing upwards) and view pixels (v growing
 * downwards), and draws lines and point lists given in units. The state lies in the area's
 * settings: zoom with two derived scales, units origin, view origin, drawing matrix and line
 * width. A drawn point passes through the matrix, then the units origin, the scale, the view
 * origin and the half pen offset. The plain coordinate and rectangle conversions skip the matrix,
 * so they show an object unturned. InitViewTransform puts the settings in a known state before
 * other calls read them.
 */
#include "engine/chart/drawing/Units.h"

#include "engine/chart/component/ChartHandles.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"

#include <algorithm>
#include <cstring>

namespace {

// Additions and subtractions of units wrap as the 32-bit arithmetic did.
int32_t Add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Sub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// An exact match selects the whole-number conversions below, which do not read the scales at all.
bool At100(const ChartArea* area) { return GetAreaZoom(area) == kZoom100; }
// The scales turn a raw unit count into Fixed pixels with one Fixed multiplication: at scale 64.0,
// 1024 units give raw 65536, which is 1.0 pixel.
Fixed HScale(const ChartArea* area) { return area->Get<Fixed>(kSetHScale); }
Fixed VScale(const ChartArea* area) { return area->Get<Fixed>(kSetVScale); }
int16_t ViewH(const ChartArea* area) { return area->Get<int16_t>(kSetViewOrigin); }
int16_t ViewV(const ChartArea* area) { return area->Get<int16_t>(kSetViewOrigin + 2); }
int32_t OriginX(const ChartArea* area) { return area->Get<int32_t>(kSetUnitsOrigin); }
int32_t OriginY(const ChartArea* area) { return area->Get<int32_t>(kSetUnitsOrigin + 4); }

// A length to pixels with one of the two scales.
int32_t LengthToPixels(const ChartArea* area, int32_t units, Fixed scale) {
    // The two branches round differently. At 100 % a started pixel counts from three quarters on
    // (see UnitsToPoints), at other zooms from one half on.
    return At100(area) ? UnitsToPoints(units) : FixedRoundToInt(TbxFixMul(units, scale));
}
int32_t PixelsToLength(const ChartArea* area, int16_t pixels, Fixed scale) {
    // The raw value of the Fixed quotient is the unit count: 1.0 pixel over scale 64.0 is raw
    // 1024, the same as the direct product.
    return At100(area) ? int32_t(pixels) * 1024 : TbxFixDiv(IntToFixed(pixels), scale);
}
Fixed LengthToFixedPixels(const ChartArea* area, int32_t units, Fixed scale) {
    return At100(area) ? UnitsToFixed(units) : TbxFixMul(units, scale);
}
int32_t FixedPixelsToLength(const ChartArea* area, Fixed pixels, Fixed scale) {
    return At100(area) ? FixedToUnits(pixels) : TbxFixDiv(pixels, scale);
}

// A sine or cosine kept to a multiple of 2^-10.
Fract RoundedToTenBits(Fract f) {
    // The rounding works on the magnitude, so f and -f give results that differ only in sign.
    // Unsigned negation also copes with the most negative value.
    uint32_t magnitude = f < 0 ? uint32_t(0) - uint32_t(f) : uint32_t(f);
    // A Fract has 30 fraction bits, so clearing the low 20 leaves ten; adding 2^19 first makes it
    // round to nearest. The tiny cosine left at 90 degrees by inexact radians becomes exactly 0,
    // and quarter turns stay exact.
    magnitude = (magnitude + (1u << 19)) & ~((1u << 20) - 1);
    return f < 0 ? Fract(0u - magnitude) : Fract(magnitude);
}

Fixed DegreesToRadians(Fixed degrees) { return TbxFixDiv(degrees, kDegreesPerRadian); }

// Matrix changes go through here so that the identity flag matches the values; TransformUnitsPoint
// trusts the flag and skips the arithmetic when it is set.
void PutMatrix(ChartArea* area, DrawingMatrix m) {
    m.identity = IsIdentityMatrix(&m) ? 1 : 0;
    SetDrawingMatrix(area, &m);
}

// Points start after the int16 count, 8 bytes each, y before x, and i counts from 1. The index is
// not checked here, and the pointer holds only until the handle's memory moves.
uint8_t* PointAt(Handle list, int16_t i) { return TbxDeref(list) + 2 + 8 * (int32_t(i) - 1); }

} // namespace

// --- Pure conversions ---

int32_t UnitsToPoints(int32_t units) {
    // Adding 256 before the shift rounds up from 768 units, not from 512: 767 gives 0, 768 gives 1
    // and 1536 still gives 1. Negative lengths mirror this.
    uint32_t magnitude = units < 0 ? uint32_t(0) - uint32_t(units) : uint32_t(units);
    int32_t points = int32_t((magnitude + 256) >> 10);
    return units < 0 ? -points : points;
}

int32_t PointsToUnits(int16_t points) { return int32_t(points) * 1024; }

// One point is 1024 units and 65536 in Fixed, hence the factor 64. The result fits only for
// lengths below 32768 points; beyond that it wraps.
Fixed UnitsToFixed(int32_t units) { return Fixed(uint32_t(units) << 6); }

// The arithmetic shift rounds down, also below zero: raw 63 gives 0 and raw -1 gives -1.
int32_t FixedToUnits(Fixed f) { return f >> 6; }

Fixed IntToFixed(int16_t value) { return Fixed(uint32_t(int32_t(value)) << 16); }

int32_t FixedRoundToInt(Fixed f) {
    // Halves go away from zero: 1.5 gives 2 and -1.5 gives -2. The sum is made in 64 bits so that
    // the largest magnitude cannot overflow.
    uint32_t magnitude = f < 0 ? uint32_t(0) - uint32_t(f) : uint32_t(f);
    int32_t value = int32_t((uint64_t(magnitude) + 32768) >> 16);
    return f < 0 ? -value : value;
}

// --- View state ---

void InitViewTransform(ChartArea* area) {
    // Written straight into the settings, because SetAreaLineWidth would also change the pen of
    // the current port.
    area->Put<int16_t>(kSetLineWidth, 0);
    SetViewOrigin(area, 0, 0);
    SetUnitsOrigin(area, 0, 0);
    SetAreaZoom(area, kZoom100);
    DrawingMatrix m;
    ResetDrawingMatrix(&m);
    SetDrawingMatrix(area, &m);
}

Fixed GetAreaZoom(const ChartArea* area) { return area->Get<Fixed>(kSetZoom); }

// The zoom and both scales must change together, since the conversions test the zoom but multiply
// by the scales. A zoom of 1.0 gives scales of 64.0; from 512.0 on the shift would overflow the
// sign bit.
void SetAreaZoom(ChartArea* area, Fixed zoom) {
    area->Put<Fixed>(kSetZoom, zoom);
    area->Put<Fixed>(kSetHScale, Fixed(uint32_t(zoom) << 6));
    area->Put<Fixed>(kSetVScale, Fixed(uint32_t(zoom) << 6));
}

void MultiplyAreaZoom(ChartArea* area, Fixed factor) { SetAreaZoom(area, TbxFixMul(GetAreaZoom(area), factor)); }

void GetUnitsOrigin(const ChartArea* area, int32_t* x, int32_t* y) {
    *x = OriginX(area);
    *y = OriginY(area);
}

void SetUnitsOrigin(ChartArea* area, int32_t x, int32_t y) {
    area->Put<int32_t>(kSetUnitsOrigin, x);
    area->Put<int32_t>(kSetUnitsOrigin + 4, y);
}

void GetViewOrigin(const ChartArea* area, int16_t* h, int16_t* v) {
    *h = ViewH(area);
    *v = ViewV(area);
}

void SetViewOrigin(ChartArea* area, int16_t h, int16_t v) {
    area->Put<int16_t>(kSetViewOrigin, h);
    area->Put<int16_t>(kSetViewOrigin + 2, v);
}

// --- Conversions through an area ---

int32_t UnitsToViewLength(const ChartArea* area, int32_t units) { return LengthToPixels(area, units, HScale(area)); }

int32_t ViewLengthToUnits(const ChartArea* area, int16_t pixels) {
    return PixelsToLength(area, pixels, HScale(area));
}

// Works in floating point because a Fixed product ends near 32767 pixels. Longer results are kept,
// and those outside int32 are clamped.
int32_t UnitsToViewLengthWide(const ChartArea* area, int32_t units) {
    if (At100(area)) return UnitsToPoints(units);
    double pixels = TbxRoundToIntegral(double(units) / 65536.0 * (double(HScale(area)) / 65536.0));
    return int32_t(std::clamp(pixels, double(INT32_MIN), double(INT32_MAX)));
}

int32_t ViewLengthToUnitsWide(const ChartArea* area, int32_t pixels) {
    // Lengths that fit 16 bits take the ordinary path, so both functions agree on them exactly.
    if (pixels >= -32768 && pixels <= 32767) return ViewLengthToUnits(area, int16_t(pixels));
    const double scale = double(HScale(area)) / 65536.0;
    // A zero scale would divide by zero, so the length saturates in the direction of its sign.
    if (scale == 0) return pixels < 0 ? INT32_MIN : INT32_MAX;
    // At scale 64.0, 40000 pixels give 40000 / 64 * 65536 = 40960000 units, which is 1024 for each
    // pixel.
    double units = TbxRoundToIntegral(double(pixels) / scale * 65536.0);
    return int32_t(std::clamp(units, double(INT32_MIN), double(INT32_MAX)));
}

Fixed UnitsToViewFixed(const ChartArea* area, int32_t units) {
    return LengthToFixedPixels(area, units, HScale(area));
}

int32_t ViewFixedToUnits(const ChartArea* area, Fixed pixels) {
    return FixedPixelsToLength(area, pixels, HScale(area));
}

// The sum is cut to 16 bits, so the result is meaningful only for points within the int16
// coordinate range of a port.
int16_t UnitsXToViewH(const ChartArea* area, int32_t x) {
    return int16_t(ViewH(area) + LengthToPixels(area, Sub(x, OriginX(area)), HScale(area)));
}

// The pixel distance is cut to 16 bits before it is scaled, so h must lie within that range of the
// view origin.
int32_t ViewHToUnitsX(const ChartArea* area, int16_t h) {
    return Add(OriginX(area), PixelsToLength(area, int16_t(h - ViewH(area)), HScale(area)));
}

// The subtraction is turned round compared with x, because y grows upwards and v downwards: with
// both origins 0, y = 2048 gives v = -2 at 100 %.
int16_t UnitsYToViewV(const ChartArea* area, int32_t y) {
    return int16_t(ViewV(area) + LengthToPixels(area, Sub(OriginY(area), y), VScale(area)));
}

int32_t ViewVToUnitsY(const ChartArea* area, int16_t v) {
    return Add(OriginY(area), PixelsToLength(area, int16_t(ViewV(area) - v), VScale(area)));
}

Fixed UnitsXToViewHFixed(const ChartArea* area, int32_t x) {
    return Add(LengthToFixedPixels(area, Sub(x, OriginX(area)), HScale(area)), IntToFixed(ViewH(area)));
}

Fixed UnitsYToViewVFixed(const ChartArea* area, int32_t y) {
    return Add(LengthToFixedPixels(area, Sub(OriginY(area), y), VScale(area)), IntToFixed(ViewV(area)));
}

int32_t ViewHFixedToUnitsX(const ChartArea* area, Fixed h) {
    return Add(OriginX(area), FixedPixelsToLength(area, Sub(h, IntToFixed(ViewH(area))), HScale(area)));
}

// The distance is measured downwards here, so it is subtracted from the units origin to get y.
int32_t ViewVFixedToUnitsY(const ChartArea* area, Fixed v) {
    return Sub(OriginY(area), FixedPixelsToLength(area, Sub(v, IntToFixed(ViewV(area))), VScale(area)));
}

Point UnitsPointToViewPoint(const ChartArea* area, UnitsPoint p) {
    return Point{UnitsYToViewV(area, p.y), UnitsXToViewH(area, p.x)};
}

UnitsPoint ViewPointToUnitsPoint(const ChartArea* area, Point p) {
    return UnitsPoint{ViewVToUnitsY(area, p.v), ViewHToUnitsX(area, p.h)};
}

// Unlike UnitsXToViewH and UnitsYToViewV this applies the drawing matrix first. It needs x and y
// together, because a turn mixes them.
void UnitsToViewXY(const ChartArea* area, int32_t x, int32_t y, int16_t* h, int16_t* v) {
    UnitsPoint q;
    TransformUnitsPoint(area, UnitsPoint{y, x}, &q);
    const int32_t dx = LengthToPixels(area, Sub(q.x, OriginX(area)), HScale(area));
    const int32_t dy = LengthToPixels(area, Sub(OriginY(area), q.y), VScale(area));
    *h = int16_t(ViewH(area) + dx);
    *v = int16_t(ViewV(area) + dy);
}

// Each edge is converted on its own, without the matrix. Top is the larger y in units and becomes
// the smaller v in the view.
void UnitsRectToViewRect(const ChartArea* area, const UnitsRect* rect, Rect* view) {
    view->top = UnitsYToViewV(area, rect->top);
    view->left = UnitsXToViewH(area, rect->left);
    view->bottom = UnitsYToViewV(area, rect->bottom);
    view->right = UnitsXToViewH(area, rect->right);
}

void ViewRectToUnitsRect(const ChartArea* area, const Rect* view, UnitsRect* rect) {
    rect->top = ViewVToUnitsY(area, view->top);
    rect->left = ViewHToUnitsX(area, view->left);
    rect->bottom = ViewVToUnitsY(area, view->bottom);
    rect->right = ViewHToUnitsX(area, view->right);
}

void UnitsRectToViewRectUnscaled(ChartArea* area, const UnitsRect* rect, Rect* view) {
    // The twelve bytes from kSetZoom must cover the zoom and both scales, which SetAreaZoom
    // overwrites. Putting the bytes back restores the scales as they were instead of deriving them
    // again.
    uint8_t kept[12];
    std::memcpy(kept, area->settings + kSetZoom, sizeof kept);
    SetAreaZoom(area, kZoom100);
    UnitsRectToViewRect(area, rect, view);
    std::memcpy(area->settings + kSetZoom, kept, sizeof kept);
}

void ViewRectToUnitsRectUnscaled(ChartArea* area, const Rect* view, UnitsRect* rect) {
    uint8_t kept[12];
    std::memcpy(kept, area->settings + kSetZoom, sizeof kept);
    SetAreaZoom(area, kZoom100);
    ViewRectToUnitsRect(area, view, rect);
    std::memcpy(area->settings + kSetZoom, kept, sizeof kept);
}

// --- Drawing matrix ---

void GetDrawingMatrix(const ChartArea* area, DrawingMatrix* m) {
    // Copied field by field because the stored form has its values from offset 2 on, whatever
    // padding the struct has.
    m->identity = area->settings[kSetMatrix];
    std::memcpy(&m->a, area->settings + kSetMatrix + 2, 4);
    std::memcpy(&m->b, area->settings + kSetMatrix + 6, 4);
    std::memcpy(&m->c, area->settings + kSetMatrix + 10, 4);
    std::memcpy(&m->d, area->settings + kSetMatrix + 14, 4);
    std::memcpy(&m->e, area->settings + kSetMatrix + 18, 4);
    std::memcpy(&m->f, area->settings + kSetMatrix + 22, 4);
}

// The identity flag is stored as given, so a caller that changed the values must have set it to
// match; PutMatrix does this.
void SetDrawingMatrix(ChartArea* area, const DrawingMatrix* m) {
    area->settings[kSetMatrix] = m->identity;
    std::memcpy(area->settings + kSetMatrix + 2, &m->a, 4);
    std::memcpy(area->settings + kSetMatrix + 6, &m->b, 4);
    std::memcpy(area->settings + kSetMatrix + 10, &m->c, 4);
    std::memcpy(area->settings + kSetMatrix + 14, &m->d, 4);
    std::memcpy(area->settings + kSetMatrix + 18, &m->e, 4);
    std::memcpy(area->settings + kSetMatrix + 22, &m->f, 4);
}

void ResetDrawingMatrix(DrawingMatrix* m) { *m = DrawingMatrix{1, kFixedOne, 0, 0, kFixedOne, 0, 0}; }

bool IsIdentityMatrix(const DrawingMatrix* m) {
    return m->a == kFixedOne && m->b == 0 && m->c == 0 && m->d == kFixedOne && m->e == 0 && m->f == 0;
}

// Appends a turn to the matrix, so it acts after what is already there and about the units zero
// point. Positive angles turn counter-clockwise, as y grows upwards: 90 degrees on the identity
// gives a = 0, b = 1, c = -1, d = 0, which takes (1, 0) to (0, 1).
void RotateDrawingMatrix(ChartArea* area, Fixed degrees) {
    const Fixed radians = DegreesToRadians(degrees);
    const Fract s = RoundedToTenBits(TbxFracSin(radians));
    const Fract c = RoundedToTenBits(TbxFracCos(radians));
    DrawingMatrix m;
    GetDrawingMatrix(area, &m);
    // Multiplies one row of the matrix by the turn. Both results are worked out before either is
    // stored, since each needs both old values.
    auto turn = [&](Fixed& r0, Fixed& r1) {
        const Fixed x = Sub(TbxFracMul(r0, c), TbxFracMul(r1, s));
        const Fixed y = Add(TbxFracMul(r0, s), TbxFracMul(r1, c));
        r0 = x;
        r1 = y;
    };
    turn(m.a, m.b);
    turn(m.c, m.d);
    // The offset row is turned too, so an earlier translation swings round with the rest.
    turn(m.e, m.f);
    PutMatrix(area, m);
}

// The shift is added after the existing transform, so dx and dy are measured in already
// transformed coordinates.
void TranslateDrawingMatrix(ChartArea* area, int32_t dx, int32_t dy) {
    DrawingMatrix m;
    GetDrawingMatrix(area, &m);
    m.e = Add(m.e, dx);
    m.f = Add(m.f, dy);
    PutMatrix(area, m);
}

void TransformUnitsPoint(const ChartArea* area, UnitsPoint p, UnitsPoint* q) {
    DrawingMatrix m;
    GetDrawingMatrix(area, &m);
    if (m.identity) {
        *q = p;
        return;
    }
    // The point is treated as the row (x, y, 1): a and c feed x, b and d feed y, and e and f are
    // the offsets.
    q->x = Add(Add(TbxFixMul(p.x, m.a), TbxFixMul(p.y, m.c)), m.e);
    q->y = Add(Add(TbxFixMul(p.x, m.b), TbxFixMul(p.y, m.d)), m.f);
}

// Gauss-Jordan elimination: the steps that turn the copy a into the identity turn r from the
// identity into the inverse. The matrix must be invertible, as the caller gets no error result.
void InvertDrawingMatrix(const ChartArea*, const DrawingMatrix* m, DrawingMatrix* inverse) {
    if (m->identity) {
        *inverse = *m;
        return;
    }
    Fixed a[3][3] = {{m->a, m->b, 0}, {m->c, m->d, 0}, {m->e, m->f, kFixedOne}};
    Fixed r[3][3] = {{kFixedOne, 0, 0}, {0, kFixedOne, 0}, {0, 0, kFixedOne}};
    for (int i = 0; i < 3; ++i) {
        // A zero on the diagonal cannot be divided by, so a lower row is swapped in. This happens
        // for a quarter turn, where a = 0 and the row starting with c = -1 takes its place.
        if (a[i][i] == 0) {
            int swap = -1;
            for (int j = i + 1; j < 3 && swap < 0; ++j)
                if (a[j][i] != 0) swap = j;
            if (swap < 0) continue;
            std::swap(a[i], a[swap]);
            std::swap(r[i], r[swap]);
        }
        const Fixed scale = TbxFixDiv(kFixedOne, a[i][i]);
        for (int k = 0; k < 3; ++k) {
            a[i][k] = TbxFixMul(a[i][k], scale);
            r[i][k] = TbxFixMul(r[i][k], scale);
        }
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            // Taken before the inner loop, which overwrites a[j][i] when k reaches i.
            const Fixed factor = Sub(0, a[j][i]);
            for (int k = 0; k < 3; ++k) {
                a[j][k] = Add(a[j][k], TbxFixMul(factor, a[i][k]));
                r[j][k] = Add(r[j][k], TbxFixMul(factor, r[i][k]));
            }
        }
    }
    *inverse = DrawingMatrix{0, r[0][0], r[0][1], r[1][0], r[1][1], r[2][0], r[2][1]};
    inverse->identity = IsIdentityMatrix(inverse) ? 1 : 0;
}

// Adds the object's own turn to the matrix so that its centre stays where it is. The caller keeps
// the old matrix if it needs it back, as nothing is saved here.
void RotateAboutObjectCentre(ChartArea* area, Handle object) {
    const uint8_t* record = IsValidHandle(object) ? TbxDeref(object) : nullptr;
    // The fields read below end at byte 30: the rectangle at 12 to 27 and the angle, in whole
    // degrees, at 28. A shorter or invalid object leaves the matrix alone.
    if (!record || TbxGetHandleSize(object) < 30) return;
    int16_t angle;
    int32_t rect[4];
    std::memcpy(&angle, record + 28, 2);
    std::memcpy(rect, record + 12, 16);
    if (angle == 0) return;
    UnitsPoint centre{int32_t(int64_t(Add(rect[0], rect[2])) >> 1), int32_t(int64_t(Add(rect[1], rect[3])) >> 1)};
    // The centre is mapped through the current matrix because the steps below are appended to it:
    // the mapped centre moves to zero, the turn is made there, and the centre moves back.
    UnitsPoint mapped;
    TransformUnitsPoint(area, centre, &mapped);
    TranslateDrawingMatrix(area, Sub(0, mapped.x), Sub(0, mapped.y));
    RotateDrawingMatrix(area, IntToFixed(angle));
    TranslateDrawingMatrix(area, mapped.x, mapped.y);
}

// --- Pen and primitives ---

void SetAreaLineWidth(ChartArea* area, int32_t width) {
    if (area->thinPenDepth < 0) {
        TbxPenSize(1, 1);
        area->halfPenOffset = 0;
    } else {
        const int32_t pixels = std::max<int32_t>(1, UnitsToViewLength(area, width));
        TbxPenSize(int16_t(pixels), int16_t(pixels));
        area->halfPenOffset = int16_t((pixels - 1) >> 1);
    }
    // The width asked for is kept even while the thin pen is forced, so that EndThinPen can bring
    // it back. The setting has 16 bits, so widths must stay below 32768 units.
    area->Put<int16_t>(kSetLineWidth, int16_t(width));
}

// The depth goes below zero while thin pens are in force, and calls may nest. Each needs its
// EndThinPen; the real width returns when the depth is 0 again.
void BeginThinPen(ChartArea* area) {
    --area->thinPenDepth;
    SetAreaLineWidth(area, area->Get<int16_t>(kSetLineWidth));
}

void EndThinPen(ChartArea* area) {
    if (++area->thinPenDepth == 0) SetAreaLineWidth(area, area->Get<int16_t>(kSetLineWidth));
}

void MoveToUnits(const ChartArea* area, int32_t x, int32_t y) {
    int16_t h, v;
    UnitsToViewXY(area, x, y, &h, &v);
    TbxMoveTo(int16_t(h - area->halfPenOffset), int16_t(v - area->halfPenOffset));
}

void LineToUnits(const ChartArea* area, int32_t x, int32_t y) {
    int16_t h, v;
    UnitsToViewXY(area, x, y, &h, &v);
    TbxLineTo(int16_t(h - area->halfPenOffset), int16_t(v - area->halfPenOffset));
}

// The corners go through the matrix one by one, so the frame turns with it, and the last line
// returns to the start to close it.
void FrameUnitsRect(const ChartArea* area, const UnitsRect* rect) {
    MoveToUnits(area, rect->left, rect->top);
    LineToUnits(area, rect->right, rect->top);
    LineToUnits(area, rect->right, rect->bottom);
    LineToUnits(area, rect->left, rect->bottom);
    LineToUnits(area, rect->left, rect->top);
}

// Frames the converted view rectangle, ignoring both the matrix and the half pen offset. A
// rectangle without height or width is drawn as a single line instead of four sides.
void FrameViewRectOf(const ChartArea* area, const UnitsRect* rect) {
    Rect r;
    UnitsRectToViewRect(area, rect, &r);
    TbxMoveTo(r.left, r.top);
    if (r.top == r.bottom) {
        TbxLineTo(r.left == r.right ? r.left : r.right, r.top);
        return;
    }
    if (r.left == r.right) {
        TbxLineTo(r.left, r.bottom);
        return;
    }
    // Each corner is drawn once more, so a pen wider than a pixel leaves no
    // notch where two sides meet.
    const Point corners[4] = {{r.top, r.right}, {r.bottom, r.right}, {r.bottom, r.left}, {r.top, r.left}};
    for (const Point& c : corners) {
        TbxLineTo(c.h, c.v);
        TbxLineTo(c.h, c.v);
    }
}

void DrawPointList(const ChartArea* area, bool closed, Handle list) {
    const int16_t count = PointCount(list);
    if (count < 1) return;
    // The earlier lock state is put back at the end, so a list that the caller had locked stays
    // locked.
    const bool wasLocked = IsHandleLocked(list);
    TbxLockHandle(list);
    int32_t x, y;
    GetPointXY(list, 1, &x, &y);
    MoveToUnits(area, x, y);
    for (int16_t i = 2; i <= count; ++i) {
        int32_t px, py;
        GetPointXY(list, i, &px, &py);
        LineToUnits(area, px, py);
    }
    // The closing segment goes into a polygon or region being recorded
    // either way; an open polyline only does not show it.
    if (!closed) TbxHidePen();
    LineToUnits(area, x, y);
    if (!closed) TbxShowPen();
    if (!wasLocked) TbxUnlockHandle(list);
}

// Angles are in degrees, counter-clockwise from the positive x axis, and the vertical radius comes
// before the horizontal one. Start 0, extent 90 and 3 steps give points at 0, 30, 60 and 90
// degrees. With continuing set the arc is joined to the current pen position and left open.
void DrawArcPolyline(const ChartArea* area, int32_t cx, int32_t cy, int32_t ry, int32_t rx, int16_t start,
                     int16_t extent, int16_t steps, bool continuing) {
    Fixed r = DegreesToRadians(IntToFixed(start));
    // No steps means no segments, so the division is skipped and only the first point is reached.
    const Fixed step = steps != 0 ? TbxFixDiv(DegreesToRadians(IntToFixed(extent)), IntToFixed(steps)) : 0;
    auto at = [&](Fixed angle, int32_t* x, int32_t* y) {
        *x = Add(cx, TbxFracMul(rx, TbxFracCos(angle)));
        *y = Add(cy, TbxFracMul(ry, TbxFracSin(angle)));
    };
    int32_t firstX, firstY;
    at(r, &firstX, &firstY);
    if (continuing) LineToUnits(area, firstX, firstY);
    else MoveToUnits(area, firstX, firstY);
    for (int16_t i = 0; i < steps; ++i) {
        r = Add(r, step);
        int32_t x, y;
        at(r, &x, &y);
        LineToUnits(area, x, y);
    }
    if (!continuing && extent > -360 && extent < 360) {
        // Closes a pie slice for the polygon being recorded without showing
        // its radii.
        TbxHidePen();
        LineToUnits(area, cx, cy);
        LineToUnits(area, firstX, firstY);
        TbxShowPen();
    }
}

// --- Rectangles ---

bool UnitsPointsEqual(UnitsPoint a, UnitsPoint b) { return a.x == b.x && a.y == b.y; }

bool UnitsRectsEqual(const UnitsRect* a, const UnitsRect* b) {
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// Top is the larger y, which is why the vertical tests look reversed. Rectangles that merely share
// an edge count as intersecting.
bool UnitsRectsIntersect(const UnitsRect* a, const UnitsRect* b) {
    return !(a->right < b->left || b->right < a->left || a->bottom > b->top || b->bottom > a->top);
}

// Positive amounts shrink the rectangle and negative ones grow it. Nothing stops the edges from
// crossing when the amounts exceed half the size.
void InsetUnitsRect(UnitsRect* rect, int32_t dx, int32_t dy) {
    rect->left = Add(rect->left, dx);
    rect->right = Sub(rect->right, dx);
    rect->top = Sub(rect->top, dy);
    rect->bottom = Add(rect->bottom, dy);
}

// The rectangle must already hold a real point, as in GetPointListBounds; starting from zeros
// would pull the origin into the bounds.
void ExtendUnitsRect(UnitsRect* rect, UnitsPoint p) {
    rect->top = std::max(rect->top, p.y);
    rect->bottom = std::min(rect->bottom, p.y);
    rect->left = std::min(rect->left, p.x);
    rect->right = std::max(rect->right, p.x);
}

// --- Point lists ---

OSErr NewPointList(int16_t count, Handle* list) {
    *list = 0;
    if (count < 0) return paramErr;
    Handle h = NewChartHandle(2 + 8 * int32_t(count));
    // Falls back to memFullErr so that a failed allocation cannot be reported as noErr.
    if (!h) return TbxMemError() ? TbxMemError() : OSErr(memFullErr);
    std::memcpy(TbxDeref(h), &count, 2);
    *list = h;
    return noErr;
}

OSErr ResizePointList(Handle list, int16_t count) {
    if (count < 0) return paramErr;
    OSErr err = SetChartHandleSize(list, 2 + 8 * int32_t(count));
    // The count changes only once the handle has its new size, so a failed resize leaves it as it
    // was.
    if (err == noErr) std::memcpy(TbxDeref(list), &count, 2);
    return err;
}

// The caller's variable is both source and result, so the caller must hold the original elsewhere
// to keep using it. The copy comes back locked; an empty variable is left empty without an error.
OSErr DuplicatePointList(Handle* list) {
    if (!*list) return noErr;
    OSErr err = DuplicateChartHandle(list);
    if (err == noErr) TbxLockHandle(*list);
    return err;
}

int16_t PointCount(Handle list) {
    if (!IsValidHandle(list) || TbxGetHandleSize(list) < 2) return 0;
    int16_t count;
    std::memcpy(&count, TbxDeref(list), 2);
    // The stored count is limited to the whole points that fit in the handle, so the loops and
    // index checks built on this function stay inside it.
    const int32_t room = (TbxGetHandleSize(list) - 2) / 8;
    return int16_t(std::clamp<int32_t>(count, 0, room));
}

// An index outside the list gives (0, 0), which cannot be told from a real point there; SetPoint
// ignores such an index.
UnitsPoint GetPoint(Handle list, int16_t i) {
    UnitsPoint p{0, 0};
    if (i >= 1 && i <= PointCount(list)) std::memcpy(&p, PointAt(list, i), 8);
    return p;
}

void SetPoint(Handle list, int16_t i, UnitsPoint p) {
    if (i >= 1 && i <= PointCount(list)) std::memcpy(PointAt(list, i), &p, 8);
}

void GetPointXY(Handle list, int16_t i, int32_t* x, int32_t* y) {
    UnitsPoint p = GetPoint(list, i);
    *x = p.x;
    *y = p.y;
}

void SetPointXY(Handle list, int16_t i, int32_t x, int32_t y) { SetPoint(list, i, UnitsPoint{y, x}); }

// Gives the index of the first equal point, or 0 when there is none, which works because indices
// start at 1.
int16_t FindPointInList(Handle list, UnitsPoint p) {
    const int16_t count = PointCount(list);
    for (int16_t i = 1; i <= count; ++i)
        if (UnitsPointsEqual(GetPoint(list, i), p)) return i;
    return 0;
}

OSErr AppendPoint(Handle list, UnitsPoint p) {
    const int16_t count = PointCount(list);
    // One more would wrap the int16 count to a negative number.
    if (count == INT16_MAX) return memFullErr;
    OSErr err = ResizePointList(list, int16_t(count + 1));
    if (err != noErr) return err;
    // Must follow the resize, as SetPoint accepts only indices within the current count.
    SetPoint(list, int16_t(count + 1), p);
    return noErr;
}

void OffsetPointList(Handle list, int32_t dx, int32_t dy) {
    const int16_t count = PointCount(list);
    for (int16_t i = 1; i <= count; ++i) {
        UnitsPoint p = GetPoint(list, i);
        SetPoint(list, i, UnitsPoint{Add(p.y, dy), Add(p.x, dx)});
    }
}

// Distances from (ox, oy) are scaled and that point stays fixed: with ox = 1024 and sx = 0.5, x =
// 3072 becomes 1024 + 1024 = 2048.
void ScalePointList(Handle list, int32_t ox, int32_t oy, Fixed sx, Fixed sy) {
    const int16_t count = PointCount(list);
    for (int16_t i = 1; i <= count; ++i) {
        UnitsPoint p = GetPoint(list, i);
        SetPoint(list, i, UnitsPoint{Add(oy, TbxFixMul(Sub(p.y, oy), sy)), Add(ox, TbxFixMul(Sub(p.x, ox), sx))});
    }
}

void GetPointListBounds(Handle list, UnitsRect* bounds) {
    const int16_t count = PointCount(list);
    // An empty list leaves bounds untouched, so the caller has to give it a value beforehand.
    if (count < 1) return;
    UnitsPoint first = GetPoint(list, 1);
    UnitsRect r{first.y, first.x, first.y, first.x};
    for (int16_t i = 2; i <= count; ++i) ExtendUnitsRect(&r, GetPoint(list, i));
    *bounds = r;
}

// Turns counter-clockwise about (cx, cy) without the drawing matrix. The sine and cosine are not
// rounded to ten bits as in RotateDrawingMatrix, so the two can differ slightly for the same
// angle.
UnitsPoint RotateUnitsPoint(UnitsPoint p, int32_t cx, int32_t cy, int16_t degrees) {
    const Fixed radians = DegreesToRadians(IntToFixed(degrees));
    const Fract s = TbxFracSin(radians);
    const Fract c = TbxFracCos(radians);
    const int32_t dx = Sub(p.x, cx);
    const int32_t dy = Sub(p.y, cy);
    return UnitsPoint{Add(Add(cy, TbxFracMul(dx, s)), TbxFracMul(dy, c)),
                      Sub(Add(cx, TbxFracMul(dx, c)), TbxFracMul(dy, s))};
}

// Gives the factor that takes the width rounded to whole points (at least 1) back to the true
// width. 2560 units round to 2 points and give 5/4, as 2 * 5/4 = 2.5 points; 256 units give 1/4 of
// 1 point.
void LineWidthFraction(const ChartArea*, int32_t width, int16_t* numerator, int16_t* denominator) {
    const int32_t whole = std::max<int32_t>(1, UnitsToPoints(width));
    // The mask keeps six fraction bits, so the denominator is at most 64.
    const Fixed q = TbxFixDiv(width, whole * 1024) & ~Fixed(0x3FF);
    const int32_t integer = q >> 16;
    const uint32_t fraction = uint32_t(q) & 0xFFFF;
    if (fraction == 0) {
        *numerator = int16_t(integer);
        *denominator = 1;
        return;
    }
    // Removing the trailing zero bits puts the fraction in lowest terms: for 1.5 the fraction is
    // 0x8000, k is 15, the denominator 2 and the numerator 1 + 1 * 2 = 3.
    const int k = __builtin_ctz(fraction);
    *denominator = int16_t(1 << (16 - k));
    *numerator = int16_t((fraction >> k) + uint32_t(integer) * uint32_t(*denominator));
}
