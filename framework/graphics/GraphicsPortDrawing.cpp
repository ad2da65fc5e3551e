// The drawing operations of GraphicsPort: lines, the four manners of areas,
// pixels and pixel transfer. Each prepares what it needs, converts its
// coordinates and restores what it displaced.
#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/DirectPixels.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Drawing.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win32;

namespace {
// Drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Scaled coordinates in the
// functions below are cut this way, not rounded.
int32_t Trunc(double v) {
    return int32_t(v);
}

// Without a system environment the class counts as 6, which keeps DrawLineCore away from the end
// point adjustment it makes for classes 3 and 5.
int32_t OsVersionClass() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetOSVersionClass() : 6;
}

// Carries the port's pen settings through LineDDA's single LPARAM. The pattern is borrowed from
// the port, not copied, so the state may not outlive the call that built it.
struct DdaState {
    HDC dc;
    int16_t mode;
    const uint8_t* pattern;
    COLORREF pen, back;
};

// Called by LineDDA for the points of a line. The pattern is anchored to the device's coordinates,
// not to the line's start, so neighbouring lines share one continuous pattern.
void PlotPatternPoint(int x, int y, LPARAM data) {
    const DdaState& s = *reinterpret_cast<const DdaState*>(data);
    // The row comes from y and the bit from x, counted from the lowest bit. Adding 8 before the
    // second remainder keeps negative coordinates in 0 to 7: x = -3 gives -3, then 5, then 5.
    bool ink = s.pattern[((y % 8) + 8) % 8] >> (((x % 8) + 8) % 8) & 1;
    // Mode 0 is opaque and paints the gaps of the pattern in the back colour. Modes 1, 2 and 8
    // paint the ink points and leave the gaps alone; other modes draw nothing here.
    if (s.mode == 0)
        ::win32::SetPixel(s.dc, x, y, ink ? s.pen : s.back);
    else if (ink && (s.mode == 1 || s.mode == 2 || s.mode == 8))
        ::win32::SetPixel(s.dc, x, y, s.pen);
}
} // namespace

// --- Lines ---

void GraphicsPort::DrawLineCore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t* error) {
    // Takes device coordinates, already scaled and moved by the origin. GDI leaves out the last
    // point of a line, so for wide pens and for classes 3 and 5 the end is first pushed one unit
    // further on.
    int32_t osClass = OsVersionClass();
    if (penWidth > 1 || osClass == 3 || osClass == 5) {
        int32_t dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        // An upright line from y 0 to y 10 gets its end at 11. A line of no length lands here too
        // and grows by one downwards, so it still leaves a mark.
        if (x1 == x2)
            y2 += y2 >= y1 ? 1 : -1;
        else if (y1 == y2)
            x2 += x2 >= x1 ? 1 : -1;
        else {
            // A slanted line grows along an axis unless that axis is under half of the other. With
            // dx 10 and dy 4, x grows (10 >= 2) but y does not (4 < 5); with dy 6 both grow.
            if (dx >= dy / 2) x2 += x2 > x1 ? 1 : -1;
            if (dy >= dx / 2) y2 += y2 > y1 ? 1 : -1;
        }
    }
    // Unless the pen is to be plotted by pixels, the pen selected in the device context draws the
    // line. The error is written just on failure, so callers must set it to 0 beforehand.
    if (!penUsesPixels) {
        MoveToEx(hdc, x1, y1, nullptr);
        if (!LineTo(hdc, x2, y2) && error) *error = int32_t(GetLastError());
        return;
    }
    // A local state is enough because LineDDA makes all its callbacks before it returns. The masks
    // keep the low 24 bits of a colour and bit 0x02 of its top byte.
    DdaState state{hdc, penMode, penPattern, penColor & 0x02FFFFFF, backColor & 0x02FFFFFF};
    LineDDA(x1, y1, x2, y2, PlotPatternPoint, reinterpret_cast<LPARAM>(&state));
}

int32_t GraphicsPort::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    PreparePen(false);
    // The origin is in device units: it is added after scaling and is not scaled itself. With a
    // factor of 2 and an origin of 5, x = 10 becomes 25.
    double fx = AnyScale() ? FactorX() : 1, fy = AnyScale() ? FactorY() : 1;
    int32_t error = 0;
    DrawLineCore(Trunc(x1 * fx) + originX, Trunc(y1 * fy) + originY, Trunc(x2 * fx) + originX,
                 Trunc(y2 * fy) + originY, &error);
    return error;
}

// Start and distance are scaled and cut separately, so a scaled end can differ by a pixel from
// DrawLine's. At factor 1.5, x 1 and dx 1 end at 1 + 1 = 2, while DrawLine to 2 ends at 3.
int32_t GraphicsPort::DrawLineBy(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    PreparePen(false);
    double fx = AnyScale() ? FactorX() : 1, fy = AnyScale() ? FactorY() : 1;
    int32_t sx = Trunc(x * fx) + originX, sy = Trunc(y * fy) + originY;
    int32_t error = 0;
    DrawLineCore(sx, sy, sx + Trunc(dx * fx), sy + Trunc(dy * fy), &error);
    return error;
}

int32_t GraphicsPort::DrawTwoLines(int32_t x, int32_t y, int32_t dx1, int32_t dy1, int32_t dx2,
                                   int32_t dy2) {
    const int32_t vectors[4] = {dx1, dy1, dx2, dy2};
    return DrawPolylineBy(x, y, vectors, 2);
}

// The second line is drawn even if the first fails; the first error found is the one returned.
int32_t GraphicsPort::DrawTwoLinesTo(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                     int32_t y3) {
    int32_t error = DrawLine(x1, y1, x2, y2);
    int32_t second = DrawLine(x2, y2, x3, y3);
    return error ? error : second;
}

// Takes count pairs of dx and dy, so vectors must hold 2 * count numbers. The start moves on by
// the unscaled distances, and DrawLineBy scales them anew for the next segment.
int32_t GraphicsPort::DrawPolylineBy(int32_t x, int32_t y, const int32_t* vectors, int32_t count) {
    int32_t error = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t dx = vectors[2 * i], dy = vectors[2 * i + 1];
        // A zero vector after the first ends the polyline early. As the first vector it is still
        // drawn, which gives a single dot.
        if (i > 0 && dx == 0 && dy == 0) break;
        int32_t e = DrawLineBy(x, y, dx, dy);
        if (!error) error = e;
        x += dx;
        y += dy;
    }
    return error;
}

void GraphicsPort::DrawLineShape(const LineShape& line) {
    int32_t x1, y1, x2, y2;
    line.GetEnds(&x1, &y1, &x2, &y2);
    DrawLine(x1, y1, x2, y2);
}

// --- Areas ---

namespace {
enum { kRectangle, kEllipse, kRoundRect };
}

// The shared last step of the box shapes. EdgeBox turns the port's coordinates into device edges;
// the caller must have prepared pen and brush before, since the GDI calls use whatever is
// selected.
void GraphicsPort::BoxCall(int kind, int32_t x, int32_t y, int32_t width, int32_t height,
                           bool plusOne, int32_t cw, int32_t ch) {
    int32_t l, t, r, b;
    EdgeBox(x, y, width, height, &l, &t, &r, &b);
    // With a null pen GDI's Rectangle comes out one pixel narrower and lower. Moving the right and
    // bottom edges by one makes up for it where a box is filled without an outline.
    if (plusOne) {
        ++r;
        ++b;
    }
    switch (kind) {
    case kRectangle:
        ::win32::Rectangle(hdc, l, t, r, b);
        break;
    case kEllipse:
        ::win32::Ellipse(hdc, l, t, r, b);
        break;
    default:
        ::win32::RoundRect(hdc, l, t, r, b, Trunc(FactorX() * cw), Trunc(FactorY() * ch));
        break;
    }
}

void GraphicsPort::PaintRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // A solid box in a pane's buffer costs little more than its pixels:
    // written straight in, without the brush and its set-up.
    if (IsBuffering() && DirectPixels(this).PaintRect(x, y, width, height)) return;
    // Reached when the port is not buffering or when the direct write answered false, so the brush
    // path must be able to paint the whole box by itself.
    PrepareBrush(true);
    BoxCall(kRectangle, x, y, width, height, true, 0, 0);
    RestoreAfterPen(true);
}

// Outline and interior come from one GDI call, so both brush and pen are prepared. Preparing with
// false displaces nothing that has to be put back, unlike the true form used by the paint and
// frame calls.
void GraphicsPort::DrawRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    PrepareBrush(false);
    PreparePen(false);
    BoxCall(kRectangle, x, y, width, height, false, 0, 0);
}

// The true form of PreparePen is paired with RestoreAfterBrush, just as PrepareBrush(true) is
// paired with RestoreAfterPen. Keep the pairs crossed this way when adding a shape.
void GraphicsPort::FrameRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    PreparePen(true);
    BoxCall(kRectangle, x, y, width, height, false, 0, 0);
    RestoreAfterBrush(true);
}

void GraphicsPort::EraseRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    PrepareBackground();
    BoxCall(kRectangle, x, y, width, height, true, 0, 0);
    RestoreAfterBackground();
}

// Inverting the same rectangle twice brings the old pixels back. No pen, brush or mode takes part,
// hence no preparation.
void GraphicsPort::InvertRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    RECT r{x + originX, y + originY, x + width + originX, y + height + originY};
    ::win32::InvertRect(hdc, &r);
}

void GraphicsPort::PaintRectShapeStippled(const Shape& r) {
    // Colours and pattern are kept first and put back last, so the port looks untouched to the
    // caller. The kept values are stored colours and therefore return through the RGB setters, not
    // through SetBackColor and SetFillColor.
    uint32_t keptBack = backColor, keptFill = fillColor;
    uint8_t keptPattern[8];
    GetFillPattern(keptPattern);
    SetBackColor(0);
    SetFillColor(2);
    const uint8_t stipple[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
    SetFillPatternBits(stipple);
    PaintRectShape(r);
    SetBackRGB(keptBack);
    SetFillRGB(keptFill);
    SetFillPatternBits(keptPattern);
}

void GraphicsPort::PaintOval(int32_t x, int32_t y, int32_t width, int32_t height) {
    PrepareBrush(true);
    BoxCall(kEllipse, x, y, width, height, false, 0, 0);
    RestoreAfterPen(true);
}

void GraphicsPort::FrameOval(int32_t x, int32_t y, int32_t width, int32_t height) {
    PreparePen(true);
    BoxCall(kEllipse, x, y, width, height, false, 0, 0);
    RestoreAfterBrush(true);
}

void GraphicsPort::DrawOval(const Shape& s) {
    PrepareBrush(false);
    PreparePen(false);
    BoxCall(kEllipse, s.x, s.y, s.width, s.height, false, 0, 0);
}

void GraphicsPort::EraseOvalShape(const Shape& s) {
    PrepareBackground();
    BoxCall(kEllipse, s.x, s.y, s.width, s.height, false, 0, 0);
    RestoreAfterBackground();
}

void GraphicsPort::DrawRoundRect(const RoundRectShape& r) {
    PrepareBrush(false);
    PreparePen(false);
    BoxCall(kRoundRect, r.x, r.y, r.width, r.height, false, r.cornerWidth, r.cornerHeight);
}

void GraphicsPort::PaintRoundRect(const RoundRectShape& r) {
    PrepareBrush(true);
    BoxCall(kRoundRect, r.x, r.y, r.width, r.height, false, r.cornerWidth, r.cornerHeight);
    RestoreAfterPen(true);
}

void GraphicsPort::FrameRoundRect(const RoundRectShape& r) {
    PreparePen(true);
    BoxCall(kRoundRect, r.x, r.y, r.width, r.height, false, r.cornerWidth, r.cornerHeight);
    RestoreAfterBrush(true);
}

void GraphicsPort::EraseRoundRect(const RoundRectShape& r) {
    PrepareBackground();
    BoxCall(kRoundRect, r.x, r.y, r.width, r.height, false, r.cornerWidth, r.cornerHeight);
    RestoreAfterBackground();
}

// Hands all points to GDI in one call, which closes the figure from the last point to the first.
// Callers reject polygons of fewer than three points before preparing anything.
void GraphicsPort::PolygonCall(const PolygonShape& p) {
    std::vector<POINT> points;
    double fx = FactorX(), fy = FactorY();
    for (int32_t i = 0; i < p.count; ++i) {
        POINT q = p.GetPoint(i);
        if (AnyScale())
            q = POINT{Trunc((q.x - p.x) * fx + p.x), Trunc((q.y - p.y) * fy + p.y)};
        else
            q = POINT{q.x + originX, q.y + originY};
        points.push_back(q);
    }
    ::win32::Polygon(hdc, points.data(), int(points.size()));
}

void GraphicsPort::DrawPolygon(const PolygonShape& p) {
    if (p.count < 3) return;
    PrepareBrush(false);
    PreparePen(false);
    PolygonCall(p);
}

void GraphicsPort::PaintPolygon(const PolygonShape& p) {
    if (p.count < 3) return;
    PrepareBrush(true);
    PolygonCall(p);
    RestoreAfterPen(true);
}

void GraphicsPort::FramePolygon(const PolygonShape& p) {
    if (p.count < 3) return;
    PreparePen(true);
    PolygonCall(p);
    RestoreAfterBrush(true);
}

void GraphicsPort::ErasePolygon(const PolygonShape& p) {
    if (p.count < 3) return;
    PrepareBackground();
    PolygonCall(p);
    RestoreAfterBackground();
}

void GraphicsPort::InvertPolygon(const PolygonShape& p) {
    if (p.count < 3) return;
    // The region belongs to this call and is deleted at its end. ALTERNATE fills by the even-odd
    // rule, so parts that overlap twice are left out.
    HRGN region = MakePolygonRegion(p, ALTERNATE);
    if (!region) return;
    if (AnyScale())
        OffsetRgn(region, 0, 0);
    else
        OffsetRgn(region, originX, originY);
    InvertRgn(hdc, region);
    DeleteObject(region);
}

void GraphicsPort::PaintRegion(RegionShape* region) {
    if (!region || !region->region) return;
    PrepareBrush(true);
    // The caller's own region is moved to the device position and back again. Do not return
    // between the two offsets, or the region stays displaced by the origin.
    if (!AnyScale()) {
        OffsetRgn(region->region, originX, originY);
        PaintRgn(hdc, region->region);
        OffsetRgn(region->region, -originX, -originY);
    } else {
        // Under a scale a copy is moved instead, so the caller's region is not touched. Its
        // position is scaled but its size is not.
        RegionShape copy(*region);
        copy.MoveTo(Trunc(region->x * FactorX() + originX), Trunc(region->y * FactorY() + originY));
        PaintRgn(hdc, copy.region);
    }
    RestoreAfterPen(true);
}

void GraphicsPort::EraseRegion(RegionShape* region) {
    if (!region || !region->region) return;
    PrepareBackground();
    OffsetRgn(region->region, originX, originY);
    PaintRgn(hdc, region->region);
    OffsetRgn(region->region, -originX, -originY);
    RestoreAfterBackground();
}

void GraphicsPort::InvertRegion(RegionShape* region) {
    if (!region || !region->region) return;
    OffsetRgn(region->region, originX, originY);
    InvertRgn(hdc, region->region);
    OffsetRgn(region->region, -originX, -originY);
}

void GraphicsPort::FrameRegion(RegionShape* region) {
    // Regions are not framed under a scale. Otherwise the brush made from pen pattern and colour
    // is kept in the port and remade when either changes, which spares a new brush for repeated
    // frames.
    if (!region || !region->region || AnyScale()) return;
    if (!frameBrush || std::memcmp(frameBrushPattern, penPattern, 8) != 0 ||
        frameBrushColor != penColor) {
        if (frameBrush) DeleteObject(frameBrush);
        frameBrush = MakePatternBrush(penPattern, penColor);
        std::memcpy(frameBrushPattern, penPattern, 8);
        frameBrushColor = penColor;
    }
    SelectMode(1);
    OffsetRgn(region->region, originX, originY);
    // FrameRgn takes the brush as an argument, so it is never selected here and can be deleted
    // freely when the pattern changes. The pen's width serves both directions.
    FrameRgn(hdc, region->region, frameBrush, penWidth, penWidth);
    OffsetRgn(region->region, -originX, -originY);
}

void GraphicsPort::FrameRegionInverted(RegionShape* region) {
    int16_t previous = SetPenMode(2);
    FrameRegion(region);
    SetPenMode(previous);
}

// --- Pixels ---

uint32_t GraphicsPort::SetPixel(int32_t x, int32_t y, uint32_t color) {
    return ::win32::SetPixel(hdc, x + originX, y + originY, color);
}

uint32_t GraphicsPort::GetPixel(int32_t x, int32_t y) {
    return ::win32::GetPixel(hdc, x + originX, y + originY);
}

void GraphicsPort::FloodFill(int32_t x, int32_t y, uint32_t color) {
    // The start pixel is read before filling, since its colour decides which connected area is
    // filled. GetPixel adds the origin itself; ExtFloodFill needs it added by hand.
    uint32_t read = GetPixel(x, y);
    uint32_t kept = fillColor;
    SetFillRGB(color);
    // Must follow SetFillRGB, so that the brush is made from the colour asked for and not from the
    // port's former one.
    PrepareBrush(false);
    ExtFloodFill(hdc, x + originX, y + originY, StoredColor(read), FLOODFILLSURFACE);
    SetFillRGB(kept);
}

// Maps a transfer mode to the GDI raster operation used by CopyPixels and CopyBitsToPane. Mode 2,
// for instance, is an exclusive or: the same copy made twice restores the target.
uint32_t GraphicsPort::RopForMode(int16_t mode) {
    switch (mode) {
    case 1:
        return SRCPAINT;
    case 2:
        return SRCINVERT;
    case 3:
        return SRCERASE;
    case 4:
        return NOTSRCCOPY;
    case 5:
        return MERGEPAINT;
    case 7:
        return NOTSRCERASE;
    case 9:
        return SRCAND;
    default:
        return SRCCOPY; // modes without an operation of their own copy
    }
}

namespace {
// The transfer of CopyPixels and CopyBitsToPane: the source port's copy
// colours on the target for the call, the same size copied, others stretched.
void Transfer(HDC source, int32_t sx, int32_t sy, int32_t sw, int32_t sh, HDC target, int32_t dx,
              int32_t dy, int32_t dw, int32_t dh, uint32_t rop, uint32_t copyBack,
              uint32_t copyFore) {
    // When a monochrome source meets a colour target, GDI gives 0 bits the target's text colour
    // and 1 bits its back colour. That is why these two are set on the target and not on the
    // source.
    COLORREF keptBack = SetBkColor(target, copyBack & 0x02FFFFFF);
    COLORREF keptText = ::win32::SetTextColor(target, copyFore & 0x02FFFFFF);
    // GDI may hold drawing calls back in a batch. Flushing before and after completes pending
    // drawing before the copy, and the copy itself before the caller goes on.
    GdiFlush();
    if (sw == dw && sh == dh) {
        BitBlt(target, dx, dy, dw, dh, source, sx, sy, rop);
    } else {
        // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining them, so
        // no pixel mixes the bits of its neighbours. The target's former mode is put back.
        int keptMode = SetStretchBltMode(target, COLORONCOLOR);
        StretchBlt(target, dx, dy, dw, dh, source, sx, sy, sw, sh, rop);
        SetStretchBltMode(target, keptMode);
    }
    GdiFlush();
    SetBkColor(target, keptBack);
    ::win32::SetTextColor(target, keptText);
}
} // namespace

// Both ports add their own origin, while mode and copy colours are taken from the source port.
void GraphicsPort::CopyPixels(const Shape& s, GraphicsPort* destination, const Shape& d,
                              int16_t mode) {
    if (!destination) return;
    Transfer(hdc, s.x + originX, s.y + originY, s.width, s.height, destination->hdc,
             d.x + destination->originX, d.y + destination->originY, d.width, d.height,
             RopForMode(mode), copyBackColor, copyForeColor);
}

void GraphicsPort::CopyBitsToPane(const Shape& s, Pane* pane, const Shape& d, int16_t mode) {
    if (!pane) return;
    RegionShape visible;
    pane->GetVisibleRegion(&visible);
    RECT box;
    // A pane with nothing visible ends the call before the toolbox port or the clipping has been
    // changed.
    if (!visible.region || GetRgnBox(visible.region, &box) == NULLREGION) return;
    int32_t x = 0, y = 0;
    pane->GetLocation(&x, &y);
    // Scrolling moves the content against the pane's position: a pane at 100 scrolled by 30 puts
    // d.x = 5 at 100 - 30 + 5 = 75 in the window.
    if (pane->scrolls) x -= pane->scrollX, y -= pane->scrollY;
    GrafPtr kept;
    TbxGetPort(&kept);
    GrafPtr window = pane->GetWindow();
    TbxSetPort(window);
    HDC target = TbxGetPortHDC(window);
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    // GetClipRgn answers 1 when the target had a clip region, which is then copied into clip. With
    // any other answer the clipping is removed afterwards by selecting null.
    bool clipped = GetClipRgn(target, clip) == 1;
    SelectClipRgn(target, visible.region);
    Transfer(hdc, s.x + originX, s.y + originY, s.width, s.height, target, d.x + x, d.y + y,
             d.width, d.height, RopForMode(mode), copyBackColor, copyForeColor);
    // SelectClipRgn works with a copy of the region, so clip can be deleted straight after. The
    // toolbox port goes back last, once the window's context is no longer needed.
    SelectClipRgn(target, clipped ? clip : nullptr);
    DeleteObject(clip);
    TbxSetPort(kept);
}

