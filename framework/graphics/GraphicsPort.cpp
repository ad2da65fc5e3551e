/*
 * Draws on a GDI device context for the panes, keeping its own colours, patterns, origin, scale
 * and clip stack. The setters mostly just store a value and mark it dirty; the Prepare methods
 * then make or find the GDI object, select it and set the modes, and the matching Restore methods
 * put back what was displaced. AttachDC saves the context's own objects and ReleaseDC returns
 * them, so each context leaves as it came. Pens and brushes are cached across contexts, except on
 * metafiles. The stacks are shared by nested drawing, so pushes and pops have to pair up in
 * reverse order.
 */
#include "framework/graphics/GraphicsPort.h"

#include "framework/foundation/SystemEnvironment.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/Pane.h"
#include "framework/views/looks/Looks.h"
#include "platform/win32/Metafiles.h"

#include <cmath>
#include <cstring>

using namespace win32;

namespace {

// The value no pattern or colour has: both pattern halves and the frame
// brush's keys start with it so that the first use makes the objects.
constexpr uint32_t kUnsetKey = 0x12345678;

// How many emptied clip regions a port keeps for its next saves: as deep as
// panes usually nest.
constexpr size_t kPooledClipRegions = 16;

void FillUnset(uint8_t pattern[8]) {
    std::memcpy(pattern, &kUnsetKey, 4);
    std::memcpy(pattern + 4, &kUnsetKey, 4);
}

// Cuts towards zero, so 2.7 gives 2 and -2.7 gives -2; negative coordinates thus move right or
// down, not left or up.
int32_t Trunc(double v) {
    return int32_t(v);
}

// Without a system environment the class is 6, one of those for which MakePen builds pattern pens.
int32_t OsVersionClass() {
    SystemEnvironment* environment = GetSystemEnvironment();
    return environment ? environment->GetOSVersionClass() : 6;
}

} // namespace

// The look is set before the context is attached, because AttachDC ends in ResetDrawingState,
// which takes its colours from the look.
GraphicsPort::GraphicsPort(HDC dc) {
    FillUnset(frameBrushPattern);
    std::memcpy(frameBrushPattern + 4, &kUnsetKey, 4);
    frameBrushColor = 0xFFFFFFFF;
    SetAppearance(-1);
    AttachDC(dc);
}

// The context is released first: GDI does not delete a pen or brush that is still selected, so the
// cached ones must be out of it before DropObjectCache runs.
GraphicsPort::~GraphicsPort() {
    ReleaseDC();
    DropObjectCache();
    while (clipStack.GetCount() > 0)
        if (HRGN r = reinterpret_cast<HRGN>(clipStack.Pop())) DeleteObject(r);
    if (frameBrush) DeleteObject(frameBrush);
    if (backBrush) DeleteObject(backBrush);
}

void GraphicsPort::BeginBuffering(Pane*) {}
void GraphicsPort::FlushBufferRegion(RegionShape*, bool) {}
void GraphicsPort::FlushBufferRect(RectShape*, bool) {}
void GraphicsPort::FlushBuffer(bool) {}
void GraphicsPort::CancelBuffering() {}

// Runs once for the process, on the first context attached. Devices with more than 8 bits a pixel
// report -1 colours, which ends as a palette size of -1 and so leaves stored colours without the
// palette flag.
void GraphicsPort::ReadPaletteSize() {
    GraphicsGlobals& g = GetGraphicsGlobals();
    if (g.paletteRead) return;
    g.paletteRead = true;
    int colors = GetDeviceCaps(hdc, NUMCOLORS);
    // The library's palette does not exist here (the screen has none): a
    // palette device answers its colour count.
    g.paletteSize = int16_t(colors <= 0 ? -1 : colors);
}

void GraphicsPort::AttachDC(HDC dc) {
    // Gives the previous context its objects back before the saved values below are overwritten
    // with those of the new one.
    ReleaseDC();
    hdc = attachedDc = dc;
    if (!dc) return;
    penX = penY = textAngle = textRemainder = 0;
    // The origin starts again from the context's corner, so the offsets
    // pushed while the last context was attached go with it: panes offset
    // the origin when they prepare the port and leave the undoing to the
    // release, and without this the stack grew by every preparation.
    originX = originY = 0;
    originStack.RemoveAll();
    scaleX = scaleY = deviceScaleX = deviceScaleY = referenceRatioX = referenceRatioY = 1.0;
    scaled = deviceScaled = penUsesPixels = fontStyle = 0;
    penMode = textMode = selectedMode = 0;
    drawingFlag = 0;
    penColor = fillColor = backColor = textColor = 0xFFFFFFFF;
    copyForeColor = 0;
    copyBackColor = 0xFFFFFF;
    fontSize = -1;
    FillUnset(penPattern);
    FillUnset(fillPattern);
    // Nothing of this port is selected into the new context yet, so every object counts as stale
    // and the first Prepare call selects it.
    penDirty = brushDirty = backBrushDirty = 1;
    fontDirty = 7;
    ReadPaletteSize();
    // With TA_UPDATECP, text starts at the context's current position and moves it on, and the y
    // of that position is the baseline.
    savedTextAlign = ::win32::SetTextAlign(dc, TA_BASELINE | TA_UPDATECP);
    // Selecting a stock object is how the context's own brush is learned: SelectObject returns the
    // one displaced, which ReleaseDC selects again. Pen and font go the same way.
    savedBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    savedPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    savedFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    savedTextColor = GetTextColor(dc);
    savedBackColor = GetBkColor(dc);
    ResetDrawingState();
}

// Goes through the setters, so this only stores values and marks them; no GDI object is made until
// something is drawn. The numbers given to the colour setters are indexes into the look's colours.
void GraphicsPort::ResetDrawingState() {
    if (!hdc) return;
    SetBackColor(0);
    SetFillColor(10);
    SetPenColor(10);
    SetTextColor(10);
    SetFillPattern(6);
    SetPenPattern(6);
    SetPenWidth(1);
    SetPenMode(0);
    SetTextMode(1);
}

void GraphicsPort::DeleteIconDc() {
    if (iconDc) DeleteDC(iconDc);
    iconDc = nullptr;
}

// Restores through attachedDc, not hdc, since the two can differ while drawing goes to a buffer.
// The saved pen and brush are selected before the port's own are deleted, because a selected
// object cannot be deleted. Without a context only the icon context is dropped, so calling it
// twice does no harm.
void GraphicsPort::ReleaseDC() {
    if (hdc) {
        GdiFlush();
        ::win32::SetTextAlign(attachedDc, savedTextAlign);
        // The saved objects go back; the port's own pen and brush come out
        // and are deleted.
        SelectObject(attachedDc, savedBrush);
        SelectObject(attachedDc, savedPen);
        SelectObject(attachedDc, savedFont);
        ReleaseFonts();
        if (ownPen) DeleteObject(ownPen);
        if (ownBrush) DeleteObject(ownBrush);
        ownPen = nullptr;
        ownBrush = nullptr;
        ::win32::SetTextColor(attachedDc, savedTextColor);
        SetBkColor(attachedDc, savedBackColor);
    }
    DeleteIconDc();
    hdc = attachedDc = nullptr;
}

// Empties every stack and returns origin and scale to their start while the context stays
// attached. The dirty marks make the next Prepare call select its objects again.
void GraphicsPort::ResetState() {
    selectedObjectStack.RemoveAll();
    drawingFlagStack.RemoveAll();
    originStack.RemoveAll();
    penPositionStack.RemoveAll();
    scaleStack.RemoveAll();
    // The stack holds a null for each save made when no clip was set, so only real regions are
    // deleted.
    while (clipStack.GetCount() > 0)
        if (HRGN r = reinterpret_cast<HRGN>(clipStack.Pop())) DeleteObject(r);
    DeleteIconDc();
    scaleX = scaleY = deviceScaleX = deviceScaleY = referenceRatioX = referenceRatioY = 1.0;
    originX = originY = 0;
    textRemainder = textAngle = 0;
    drawingFlag = 0;
    scaled = deviceScaled = 0;
    fontDirty = 7;
    penDirty = brushDirty = backBrushDirty = 1;
}

// --- Looks ---

int16_t GraphicsPort::SetAppearance(int16_t index) {
    int16_t previous = appearanceIndex;
    // Anything below -1 changes nothing and just reports the present index, while -1 goes on and
    // ends at look 2.
    if (index < -1) return previous;
    // The five indexes fold into two looks: 0, 3 and 4 give look 3, and the rest give look 2. An
    // index of 1 therefore draws with look 2.
    int16_t wanted = index == 0 || index == 3 || index == 4 ? 3 : 2;
    if (wanted != appearanceIndex) {
        appearanceIndex = wanted;
        appearance = ::GetAppearance(wanted);
    }
    return previous;
}

void GraphicsPort::DrawStandardElement(int32_t type, int32_t state, int32_t x, int32_t y,
                                       int32_t width, int32_t height, StringObject* label,
                                       int32_t flag) {
    // The look has the first try; only when there is none, or it answers that it did not draw the
    // element, does the plain box with its label follow.
    if (appearance && appearance->DrawElement(this, type, state, x, y, width, height, label, flag))
        return;
    SetFillColor(0);
    SetPenColor(10);
    DrawRect(x, y, width, height);
    if (label) DrawTextInRect(label, 1, 1, x, y, width, height, true);
}

// --- Origin and scale ---

double GraphicsPort::FactorX() const {
    // The device scale multiplies the pushed scale. With scaleX 1.5 and deviceScaleX 2 the factor
    // is 3; without a device scale it is 1.5, and with neither it is 1.
    return deviceScaled ? scaleX * deviceScaleX : scaled ? scaleX : 1.0;
}
double GraphicsPort::FactorY() const {
    return deviceScaled ? scaleY * deviceScaleY : scaled ? scaleY : 1.0;
}

void GraphicsPort::OffsetOrigin(int32_t dx, int32_t dy) {
    if (deviceScaled) {
        dx = Trunc(dx * scaleX * deviceScaleX);
        dy = Trunc(dy * scaleY * deviceScaleY);
    } else if (scaled) {
        dx = Trunc(dx * scaleX);
        dy = Trunc(dy * scaleY);
    }
    originStack.Push(dx);
    originStack.Push(dy);
    originX += dx;
    originY += dy;
}

void GraphicsPort::RestoreOrigin() {
    // Fewer than two entries means there is no offset to undo. The vertical amount was pushed last
    // and so comes off first.
    if (originStack.GetCount() < 2) return;
    originY -= int32_t(originStack.Pop());
    originX -= int32_t(originStack.Pop());
}

// Scales nest by multiplying: pushing 2 and then 1.5 gives 3. The origin is in device pixels and
// has to grow along, so an originX of 10 becomes 20 after a push of 2. The answer tells whether
// any scaling is left in effect.
bool GraphicsPort::PushScale(double fx, double fy) {
    scaleStack.Push(fx);
    scaleStack.Push(fy);
    scaleX *= fx;
    scaleY *= fy;
    originX = Trunc(fx * originX);
    originY = Trunc(fy * originY);
    scaled = scaleX != 1 || scaleY != 1;
    return scaled;
}

void GraphicsPort::PopScale() {
    if (scaleStack.GetCount() < 2) return;
    // The vertical factor was pushed last, so it is popped first. Dividing by a popped factor
    // undoes its push, which is why a factor of 0 must not be pushed.
    scaleY /= scaleStack.Pop();
    scaleX /= scaleStack.Pop();
    scaled = scaleX != 1 || scaleY != 1;
}

void GraphicsPort::GetScale(double* fx, double* fy) const {
    *fx = scaleX;
    *fy = scaleY;
}

// Sets the device scale outright, not on a stack. It is kept apart from the pushed scale, so
// PopScale does not touch it.
void GraphicsPort::SetScale(double fx, double fy) {
    deviceScaleX = fx;
    deviceScaleY = fy;
    deviceScaled = fx != 1 || fy != 1;
}

void GraphicsPort::GetBufferOffset(int32_t* x, int32_t* y) {
    *x = *y = 0;
    // Drawing straight to the attached context has no buffer, so the offset is 0, 0.
    if (hdc == attachedDc || selectedObjectStack.GetCount() < 2) return;
    // Peeks at the top two entries by popping and pushing them back in the same order. Objects
    // that a Prepare method pushed lie on this same stack, so they have to be popped before the
    // offset is asked for.
    intptr_t top = selectedObjectStack.Pop(), below = selectedObjectStack.Pop();
    selectedObjectStack.Push(below);
    selectedObjectStack.Push(top);
    *x = int32_t(below);
    *y = int32_t(top);
}

// Turns the device origin back into port units by dividing by the factor: an origin of 30 with no
// buffer offset at a factor of 1.5 gives 20.
void GraphicsPort::GetLocalOrigin(int32_t* x, int32_t* y) {
    int32_t bx, by;
    GetBufferOffset(&bx, &by);
    double fx = AnyScale() ? FactorX() : 1, fy = AnyScale() ? FactorY() : 1;
    *x = Trunc((originX + bx) / fx);
    *y = Trunc((originY + by) / fy);
}

// Scales both edges on their own, so boxes that touch in port units still touch on the device. At
// a factor of 1.5 and origin 0, x 1 with width 1 runs from 1 to 3, and its neighbour at x 2 starts
// at 3.
void GraphicsPort::EdgeBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* l,
                           int32_t* t, int32_t* r, int32_t* b) {
    if (!AnyScale()) {
        *l = x + originX;
        *t = y + originY;
        *r = x + width + originX;
        *b = y + height + originY;
        return;
    }
    double fx = FactorX(), fy = FactorY();
    *l = Trunc(originX + x * fx);
    *t = Trunc(originY + y * fy);
    *r = Trunc(originX + (x + width) * fx);
    *b = Trunc(originY + (y + height) * fy);
}

// Scales the position and then the size from the cut position, so the size does not depend on
// where the box lies. At a factor of 1.5 and origin 0, x 1 with width 1 runs from 1 to 2, where
// EdgeBox gives 1 to 3.
void GraphicsPort::ExtentBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* l,
                             int32_t* t, int32_t* r, int32_t* b) {
    if (!AnyScale()) {
        *l = x + originX;
        *t = y + originY;
        *r = *l + width;
        *b = *t + height;
        return;
    }
    double fx = FactorX(), fy = FactorY();
    *l = Trunc(originX + x * fx);
    *t = Trunc(originY + y * fy);
    *r = Trunc(width * fx + *l);
    *b = Trunc(height * fy + *t);
}

// --- Clipping ---

void GraphicsPort::SaveClip(bool excludeAll) {
    // Every pane drawn saves and restores the clip: the regions that hold
    // it are used again rather than made each time.
    HRGN saved = nullptr;
    if (clipPool.empty()) {
        saved = CreateRectRgn(0, 0, 0, 0);
    } else {
        saved = clipPool.back();
        clipPool.pop_back();
    }
    // GetClipRgn answers 1 only when the context has a clip region. Otherwise the unused region
    // returns to the pool and a null goes on the stack, which RestoreClip takes as no clipping.
    if (GetClipRgn(hdc, saved) != 1) {
        clipPool.push_back(saved);
        saved = nullptr; // the absence of clipping
    }
    clipStack.Push(reinterpret_cast<intptr_t>(saved));
    if (excludeAll) {
        // Cuts the bounding box of the present clip out of it, which leaves nothing to draw on
        // until the clip is changed or restored. Without a clip the box spans the 16-bit
        // coordinate range.
        RECT box;
        if (saved) {
            GetRgnBox(saved, &box);
        } else {
            box = RECT{-32768, -32768, 32767, 32767};
        }
        ExcludeClipRect(hdc, box.left, box.top, box.right, box.bottom);
    }
}

// Selecting a null region removes the clip, which is just what a saved null stands for.
// SelectClipRgn works on a copy, so the region is free again at once and can go to the pool, or be
// deleted when the pool holds 16.
void GraphicsPort::RestoreClip() {
    if (clipStack.GetCount() == 0) return;
    HRGN saved = reinterpret_cast<HRGN>(clipStack.Pop());
    SelectClipRgn(hdc, saved);
    if (!saved) return;
    if (clipPool.size() < kPooledClipRegions)
        clipPool.push_back(saved);
    else
        DeleteObject(saved);
}

// Takes device coordinates. Intersecting can only narrow the present clip; the other way replaces
// it, and since the context copies the region, the temporary one is deleted right away.
void GraphicsPort::SetDeviceClipRect(const Shape& r, bool intersect) {
    if (intersect) {
        IntersectClipRect(hdc, r.x, r.y, r.x + r.width, r.y + r.height);
        return;
    }
    HRGN region = CreateRectRgn(r.x, r.y, r.x + r.width, r.y + r.height);
    SelectClipRgn(hdc, region);
    DeleteObject(region);
}

void GraphicsPort::SetClipRectShape(const Shape& r, bool intersect) {
    int32_t l, t, rt, b;
    ExtentBox(r.x, r.y, r.width, r.height, &l, &t, &rt, &b);
    SetDeviceClipRect(RectShape::FromCorners(l, t, rt, b), intersect);
}

void GraphicsPort::SetClipRegion(HRGN region, bool intersect) {
    if (intersect)
        ExtSelectClipRgn(hdc, region, RGN_AND);
    else
        SelectClipRgn(hdc, region);
}

void GraphicsPort::SelectClipRegion(HRGN region) {
    SelectClipRgn(hdc, region);
}

// Moves a copy, first by the scale and then by the origin, so the caller's region keeps its place.
void GraphicsPort::ClipToRegion(RegionShape* region, bool intersect) {
    if (!region) return;
    RegionShape copy(*region);
    if (AnyScale()) copy.MoveTo(Trunc(region->x * FactorX()), Trunc(region->y * FactorY()));
    copy.MoveTo(copy.x + originX, copy.y + originY);
    SetClipRegion(copy.region, intersect);
}

// Gives a pane's box in device pixels of the context drawn on: the pane's location plus (x, y),
// scaled if asked, less the buffer's offset. It starts from the pane's own location and not from
// the port's origin, so the origin need not be set for it.
void GraphicsPort::PaneBox(Pane* pane, int32_t x, int32_t y, int32_t w, int32_t h, bool scale,
                           double fx, double fy, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
    int32_t baseX = 0, baseY = 0, bx, by;
    pane->GetLocation(&baseX, &baseY);
    GetBufferOffset(&bx, &by);
    if (scale) {
        *l = Trunc((baseX + x) * fx - bx);
        *t = Trunc((baseY + y) * fy - by);
        *r = Trunc(w * fx + *l);
        *b = Trunc(h * fy + *t);
    } else {
        *l = baseX + x - bx;
        *t = baseY + y - by;
        *r = *l + w;
        *b = *t + h;
    }
}

void GraphicsPort::SetClipPaneRect(Pane* pane, const Shape* rect, bool intersect) {
    // Without a rectangle the whole pane is the clip. A rectangle is in content coordinates, so
    // the scroll position comes off: x 100 in a pane scrolled by 30 lies at 70.
    int32_t x = 0, y = 0, w = pane->width, h = pane->height;
    if (rect) {
        x = rect->x - (pane->scrolls ? pane->scrollX : 0);
        y = rect->y - (pane->scrolls ? pane->scrollY : 0);
        w = rect->width;
        h = rect->height;
    }
    int32_t l, t, r, b;
    PaneBox(pane, x, y, w, h, AnyScale(), FactorX(), FactorY(), &l, &t, &r, &b);
    SetDeviceClipRect(RectShape::FromCorners(l, t, r, b), intersect);
}

void GraphicsPort::SetClipPaneRegion(Pane* pane, HRGN region, bool intersect) {
    RECT box;
    // GetRgnBox gives ERROR for a handle that is no region, and then the clip stays as it was.
    if (!pane || GetRgnBox(region, &box) == ERROR) return;
    int32_t x = box.left - (pane->scrolls ? pane->scrollX : 0);
    int32_t y = box.top - (pane->scrolls ? pane->scrollY : 0);
    int32_t l, t, r, b;
    PaneBox(pane, x, y, box.right - box.left, box.bottom - box.top, AnyScale(), FactorX(),
            FactorY(), &l, &t, &r, &b);
    // The region is shifted by the distance between where its box lies now and where PaneBox puts
    // it, so its shape is kept.
    int32_t dx = l - box.left, dy = t - box.top;
    if (!AnyScale()) {
        // The caller's region itself, moved there and back.
        OffsetRgn(region, dx, dy);
        // The context takes a copy of the region, so moving the caller's one back afterwards does
        // not disturb the clip.
        SetClipRegion(region, intersect);
        OffsetRgn(region, -dx, -dy);
        return;
    }
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, region, nullptr, RGN_COPY);
    OffsetRgn(copy, dx, dy);
    SetClipRegion(copy, intersect);
    DeleteObject(copy);
}

// A pane counts as visible when any part of its box lies within the context's clip; no pane gives
// false.
bool GraphicsPort::IsRectVisible(Pane* pane) {
    if (!pane) return false;
    int32_t l, t, r, b;
    PaneBox(pane, 0, 0, pane->width, pane->height, scaled != 0, scaleX, scaleY, &l, &t, &r, &b);
    RECT rect{l, t, r, b};
    return RectVisible(hdc, &rect) != FALSE;
}

// The caller owns the bitmap returned and has to delete it. Null comes back for no bitmap, for a
// handle that is not one, or when the copy cannot be made.
HBITMAP GraphicsPort::CopyBitmap(HBITMAP bitmap) {
    BITMAP d;
    if (!bitmap || GetObjectA(bitmap, sizeof d, &d) != int(sizeof d)) return nullptr;
    HBITMAP copy = CreateBitmap(d.bmWidth, d.bmHeight, d.bmPlanes, d.bmBitsPixel, nullptr);
    if (!copy) return nullptr;
    HDC from = CreateCompatibleDC(hdc), to = CreateCompatibleDC(hdc);
    HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, copy);
    BitBlt(to, 0, 0, d.bmWidth, d.bmHeight, from, 0, 0, SRCCOPY);
    // Both bitmaps are taken out of the memory contexts before these go, since a bitmap can be
    // selected into just one context at a time and the caller will want to use them.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    return copy;
}

void GraphicsPort::GetClipRegion(RegionShape* region) {
    if (!region) return;
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    if (GetClipRgn(hdc, clip) == 1) {
        region->SetRegion(clip, false);
    } else {
        // No clip means everything may be drawn, given here as the 16-bit range: from -32768, an
        // extent of 65535 reaches 32767.
        region->SetRect(-32768, -32768, 65535, 65535);
        region->x = region->y = -32768;
        region->width = region->height = 65535;
    }
    DeleteObject(clip);
}

bool GraphicsPort::IntersectsClip(HRGN region) {
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    bool result;
    // Without a clip region every region counts as meeting it, even an empty one.
    if (GetClipRgn(hdc, clip) != 1) {
        result = true;
    } else {
        // CombineRgn answers 0 for an error, 1 for an empty result and more for a real one, so
        // both an error and an empty overlap give false. The clip is a copy of the context's and
        // may be overwritten.
        result = CombineRgn(clip, clip, region, RGN_AND) > NULLREGION;
    }
    DeleteObject(clip);
    return result;
}

bool GraphicsPort::IsRectShapeVisible(const Shape& rect) {
    RECT r;
    ExtentBox(rect.x, rect.y, rect.width, rect.height, &r.left, &r.top, &r.right, &r.bottom);
    return RectVisible(hdc, &r);
}

// Takes device coordinates as they are, where IsRectShapeVisible first applies origin and scale.
bool GraphicsPort::IsDeviceRectVisible(const Shape& rect) {
    RECT r{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
    return RectVisible(hdc, &r);
}

void GraphicsPort::PushDrawingFlag(uint8_t value) {
    drawingFlagStack.Push(drawingFlag);
    drawingFlag = value;
}

void GraphicsPort::PopDrawingFlag() {
    if (!drawingFlagStack.IsEmpty()) drawingFlag = drawingFlagStack.Pop();
}

// --- Colours ---

uint32_t GraphicsPort::StoredColor(uint32_t color) const {
    // Drops the top byte first, so a colour that already carries the palette flag can be stored
    // again without adding it twice.
    color &= 0xFFFFFF;
    return GetGraphicsGlobals().paletteSize > 0 ? color + 0x02000000 : color;
}

namespace {
uint32_t LookColor(Appearance* look, int32_t index) {
    // Without a look the index becomes -1, which StoredColor cuts to 0xFFFFFF, white.
    return uint32_t(look ? look->GetColor(index) : -1);
}
uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
    // Red goes in the lowest byte, as a COLORREF has it: 0x11, 0x22, 0x33 give 0x332211.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}
} // namespace

// Only stores the colour; PreparePen makes or finds the pen when it is next needed. The other pen
// colour setters end here.
uint32_t GraphicsPort::SetPenRGB(uint32_t color) {
    penColor = StoredColor(color);
    penDirty = 1;
    return penColor;
}
uint32_t GraphicsPort::SetPenColor(int32_t index) {
    return SetPenRGB(LookColor(appearance, index));
}
uint32_t GraphicsPort::SetPenColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    return SetPenRGB(Rgb(r, g, b));
}

uint32_t GraphicsPort::SetFillRGB(uint32_t color) {
    fillColor = StoredColor(color);
    brushDirty = 1;
    return fillColor;
}
uint32_t GraphicsPort::SetFillColor(int32_t index) {
    return SetFillRGB(LookColor(appearance, index));
}
uint32_t GraphicsPort::SetFillColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    return SetFillRGB(Rgb(r, g, b));
}

bool GraphicsPort::SetBackRGB(uint32_t color) {
    backColor = StoredColor(color);
    penDirty = brushDirty = backBrushDirty = 1;
    return true;
}
bool GraphicsPort::SetBackColor(int32_t index) {
    return SetBackRGB(LookColor(appearance, index));
}
bool GraphicsPort::SetBackColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    return SetBackRGB(Rgb(r, g, b));
}

uint32_t GraphicsPort::SetTextRGB(uint32_t color) {
    textColor = StoredColor(color);
    // The text colour has no dirty mark of its own. Forgetting the selected mode makes the next
    // SelectMode set the context's colours again.
    selectedMode = 0;
    return textColor;
}
uint32_t GraphicsPort::SetTextColor(int32_t index) {
    return SetTextRGB(LookColor(appearance, index));
}
uint32_t GraphicsPort::SetTextColorRGB(uint8_t r, uint8_t g, uint8_t b) {
    return SetTextRGB(Rgb(r, g, b));
}

uint32_t GraphicsPort::SetCopyForeRGB(uint32_t color) {
    return copyForeColor = StoredColor(color);
}
uint32_t GraphicsPort::SetCopyForeColor(int32_t index) {
    return SetCopyForeRGB(LookColor(appearance, index));
}
uint32_t GraphicsPort::SetCopyBackRGB(uint32_t color) {
    return copyBackColor = StoredColor(color);
}
uint32_t GraphicsPort::SetCopyBackColor(int32_t index) {
    return SetCopyBackRGB(LookColor(appearance, index));
}
uint32_t GraphicsPort::SetCopyForeColorRGB(uint8_t r, uint8_t g, uint8_t b) { return SetCopyForeRGB(Rgb(r, g, b)); }
uint32_t GraphicsPort::SetCopyBackColorRGB(uint8_t r, uint8_t g, uint8_t b) { return SetCopyBackRGB(Rgb(r, g, b)); }

// --- Patterns, width, modes ---

void GraphicsPort::GetPenComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    SplitColor(penColor, red, green, blue);
}
void GraphicsPort::GetFillComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    SplitColor(fillColor, red, green, blue);
}
void GraphicsPort::GetBackComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    SplitColor(backColor, red, green, blue);
}
void GraphicsPort::GetTextComponents(uint8_t* red, uint8_t* green, uint8_t* blue) const {
    SplitColor(textColor, red, green, blue);
}

void GraphicsPort::GetStandardPattern(int32_t index, uint8_t pattern[8]) {
    static const uint8_t kPatterns[13][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},
        {0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88},
        {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA},
        {0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF},
        {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},
        {0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF},
        {0x08, 0x04, 0x02, 0x01, 0x80, 0x40, 0x20, 0x10},
        {0x10, 0x20, 0x40, 0x80, 0x01, 0x02, 0x04, 0x08},
        {0x10, 0x28, 0x44, 0x82, 0x01, 0x82, 0x44, 0x28},
    };
    // An index outside 0 to 12 leaves the caller's pattern as it is, so SetPenPattern(13) keeps
    // the present pattern.
    if (index >= 0 && index <= 12) std::memcpy(pattern, kPatterns[index], 8);
}

void GraphicsPort::SetPenPattern(int32_t index) {
    GetStandardPattern(index, penPattern);
    penDirty = 1;
}
void GraphicsPort::SetFillPattern(int32_t index) {
    GetStandardPattern(index, fillPattern);
    brushDirty = 1;
}
void GraphicsPort::SetPenPatternBits(const uint8_t pattern[8]) {
    std::memcpy(penPattern, pattern, 8);
    penDirty = 1;
}
void GraphicsPort::SetFillPatternBits(const uint8_t pattern[8]) {
    std::memcpy(fillPattern, pattern, 8);
    brushDirty = 1;
}
void GraphicsPort::GetPenPattern(uint8_t pattern[8]) const {
    std::memcpy(pattern, penPattern, 8);
}
void GraphicsPort::GetFillPattern(uint8_t pattern[8]) const {
    std::memcpy(pattern, fillPattern, 8);
}

void GraphicsPort::SetPenWidth(int16_t width) {
    penWidth = width;
    penDirty = 1;
}

void GraphicsPort::SetPenStyle(int16_t style) {
    penStyle = style;
    penDirty = 1;
}

int16_t GraphicsPort::SetPenMode(int16_t mode) {
    int16_t previous = penMode;
    penMode = mode;
    // The raster operation is set only in SelectMode, which returns early for the mode already
    // selected; clearing it makes the new pen mode take effect.
    selectedMode = 0;
    return previous;
}

int16_t GraphicsPort::SetTextMode(int16_t mode) {
    int16_t previous = textMode;
    textMode = mode;
    return previous;
}

// --- Preparation ---

namespace {
bool AllBytes(const uint8_t pattern[8], uint8_t value) {
    for (int i = 0; i < 8; ++i)
        if (pattern[i] != value) return false;
    return true;
}
COLORREF Ref(uint32_t color) {
    // Keeps the colour and the palette-relative bit and drops the other high bits, so the unset
    // 0xFFFFFFFF becomes 0x02FFFFFF.
    return color & 0x02FFFFFF;
}

// An 8 × 8 monochrome bitmap whose row n is `rows`[n] (inverted when asked)
// in a 16-bit row.
HBITMAP PatternBitmap(const uint8_t rows[8], bool invert) {
    // CreateBitmap wants each row padded to 16 bits, so a row of 8 pixels fills the first byte of
    // a pair and the second stays 0: row 3 goes to byte 6.
    uint8_t words[16] = {};
    for (int i = 0; i < 8; ++i)
        words[2 * i] = uint8_t(invert ? ~rows[i] : rows[i]);
    return CreateBitmap(8, 8, 1, 1, words);
}
} // namespace

// A pattern of all set bits gives a solid pen and one of all clear bits a hollow pen that draws
// nothing. Others become a bitmap pen on the system classes named below; elsewhere the pen stays
// solid and penUsesPixels is set. The caller owns the pen, which is null on failure.
HPEN GraphicsPort::MakePen() {
    LOGBRUSH description{BS_SOLID, Ref(penColor), 0};
    HBITMAP bitmap = nullptr;
    penUsesPixels = 0;
    if (AllBytes(penPattern, 0xFF)) {
        description.lbStyle = BS_SOLID;
    } else if (AllBytes(penPattern, 0)) {
        description.lbStyle = BS_HOLLOW;
    } else {
        int32_t osClass = OsVersionClass();
        if (osClass == 2 || osClass == 4 || osClass == 6) {
            bitmap = PatternBitmap(penPattern, false);
            description = LOGBRUSH{BS_PATTERN, Ref(penColor), reinterpret_cast<uintptr_t>(bitmap)};
        } else {
            penUsesPixels = 1;
        }
    }
    DWORD style = PS_GEOMETRIC | PS_JOIN_MITER | (penWidth >= 2 ? DWORD(PS_ENDCAP_FLAT) : DWORD(0));
    // The width grows by the mean of the horizontal and vertical scales, each mean cut to a whole
    // number. Device scales of 2 and 2 give 2, scales of 1.5 and 1.5 give 1, so a pen width of 3
    // becomes 6. CachedPenFor has to work it out the same way for its key.
    int32_t width =
        (Trunc(deviceScaleX + deviceScaleY) >> 1) * (Trunc(scaleX + scaleY) >> 1) * penWidth;
    HPEN pen = ExtCreatePen(style, DWORD(width), &description, 0, nullptr);
    if (bitmap) DeleteObject(bitmap);
    // With pen mode already selected, SelectMode returns early and would leave the old text
    // colour, which a monochrome pattern is drawn with.
    if (selectedMode == 1) ::win32::SetTextColor(hdc, Ref(penColor));
    return pen;
}

// Tries the cheapest brush first: solid, white, a hatch of the same rows, a stock grey, and last a
// bitmap. The result may be a stock brush, which is not the port's to delete, so callers have to
// tell the two apart.
HBRUSH GraphicsPort::MakePatternBrush(const uint8_t pattern[8], uint32_t color) {
    static const struct {
        uint8_t rows[8];
        int hatch;
    } kHatches[] = {
        {{0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44}, HS_VERTICAL},
        {{0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}, HS_VERTICAL},
        {{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}, HS_VERTICAL},
        {{0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88}, HS_VERTICAL},
        {{0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00}, HS_HORIZONTAL},
        {{0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00}, HS_HORIZONTAL},
        {{0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, HS_HORIZONTAL},
        {{0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF}, HS_HORIZONTAL},
        {{0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, HS_FDIAGONAL},
        {{0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, HS_BDIAGONAL},
        {{0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF}, HS_CROSS},
        {{0x88, 0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88}, HS_CROSS},
        {{0x88, 0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88}, HS_CROSS},
        {{0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88}, HS_CROSS},
        {{0x01, 0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82}, HS_DIAGCROSS},
    };
    static const struct {
        uint8_t a, b;
        int stock;
    } kGreys[] = {{0x88, 0x22, LTGRAY_BRUSH}, {0xAA, 0x55, GRAY_BRUSH}, {0xDD, 0x77, DKGRAY_BRUSH}};
    if (AllBytes(pattern, 0xFF)) return CreateSolidBrush(Ref(color));
    if (AllBytes(pattern, 0)) return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    for (const auto& h : kHatches)
        if (std::memcmp(h.rows, pattern, 8) == 0) return CreateHatchBrush(h.hatch, Ref(color));
    // Only under a device scale do the three grey patterns become stock brushes. Either row may
    // come first: rows starting 0x55, 0xAA fail the first test, pass the swapped one and give the
    // middle grey.
    if (deviceScaled)
        for (const auto& g : kGreys) {
            bool ab = true, ba = true;
            for (int i = 0; i < 8; ++i) {
                ab &= pattern[i] == (i % 2 ? g.b : g.a);
                ba &= pattern[i] == (i % 2 ? g.a : g.b);
            }
            if (ab || ba) return static_cast<HBRUSH>(GetStockObject(g.stock));
        }
    // GDI paints the 0 bits of a monochrome pattern brush in the text colour and the 1 bits in the
    // background colour. Inverting the rows puts the fill colour, set as text colour by
    // SelectMode, where the pattern's bits are set.
    HBITMAP bitmap = PatternBitmap(pattern, true);
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

void GraphicsPort::Select(HGDIOBJ object, bool push) {
    HGDIOBJ displaced = SelectObject(hdc, object);
    // A pushed object has to be selected again by the matching Restore method; one left behind
    // would shift every later pop on this stack.
    if (push) selectedObjectStack.Push(reinterpret_cast<intptr_t>(displaced));
}

// Sets the context up for one kind of drawing: 1 for the pen, 2 for the brush, 3 for the
// background and 4 for text. Work is skipped when the mode is unchanged, so a setter whose value
// is applied only here has to clear selectedMode.
void GraphicsPort::SelectMode(int16_t mode) {
    if (mode == selectedMode) return;
    selectedMode = mode;
    switch (mode) {
    case 1:
    case 2:
        if (penMode == 0)
            SetROP2(hdc, R2_COPYPEN);
        else if (penMode == 1 || penMode == 8)
            SetROP2(hdc, R2_MASKPEN);
        else if (penMode == 2)
            SetROP2(hdc, R2_NOTXORPEN);
        SetBkMode(hdc, OPAQUE);
        SetBkColor(hdc, Ref(backColor));
        ::win32::SetTextColor(hdc, Ref(mode == 1 ? penColor : fillColor));
        break;
    case 3:
        SetBkMode(hdc, OPAQUE);
        SetROP2(hdc, R2_COPYPEN);
        break;
    case 4:
        SetROP2(hdc, R2_COPYPEN);
        if (textMode == 0)
            SetBkMode(hdc, OPAQUE);
        else if (textMode == 1 || textMode == 8)
            SetBkMode(hdc, TRANSPARENT);
        SetBkColor(hdc, Ref(backColor));
        ::win32::SetTextColor(hdc, Ref(textColor));
        break;
    default:
        break;
    }
}

// Passing true also selects a null brush, so that only outlines are drawn, and pushes the
// displaced one; RestoreAfterPen then has to be called with true.
void GraphicsPort::PreparePen(bool withNullBrush) {
    if (penDirty) {
        if (CachesObjects()) {
            // This pen belongs to the cache, so it is not put in ownPen, which would have it
            // deleted at the next change.
            if (HPEN pen = CachedPenFor()) SelectObject(hdc, pen);
        } else if (HPEN pen = MakePen()) {
            // The new pen goes in before the old one is deleted, because GDI refuses to delete a
            // selected object.
            SelectObject(hdc, pen);
            if (ownPen) DeleteObject(ownPen);
            ownPen = pen;
        }
        penDirty = 0;
    }
    SelectMode(1);
    if (withNullBrush) Select(GetStockObject(NULL_BRUSH), true);
}

// Mirrors PreparePen for filling: true also selects a null pen, so the shape gets no outline, and
// asks for RestoreAfterBrush with true.
void GraphicsPort::PrepareBrush(bool withNullPen) {
    if (brushDirty) {
        if (CachesObjects()) {
            if (HBRUSH brush = CachedBrushFor()) {
                SelectObject(hdc, brush);
                if (selectedMode == 2) ::win32::SetTextColor(hdc, Ref(fillColor));
            }
        } else if (HBRUSH brush = MakePatternBrush(fillPattern, fillColor)) {
            SelectObject(hdc, brush);
            if (ownBrush) DeleteObject(ownBrush);
            // Only a brush made here is remembered for deletion; a stock one leaves ownBrush null.
            ownBrush = GetObjectType(brush) && brush != GetStockObject(WHITE_BRUSH) &&
                               brush != GetStockObject(LTGRAY_BRUSH) &&
                               brush != GetStockObject(GRAY_BRUSH) &&
                               brush != GetStockObject(DKGRAY_BRUSH)
                           ? brush
                           : nullptr;
            if (selectedMode == 2) ::win32::SetTextColor(hdc, Ref(fillColor));
        }
        brushDirty = 0;
    }
    SelectMode(2);
    if (withNullPen) Select(GetStockObject(NULL_PEN), true);
}

namespace {
// How many pens and how many brushes a port keeps: enough for the colours
// of a look's elements and a pane's content drawn over and over.
constexpr size_t kCachedObjects = 24;

bool IsStockBrush(HBRUSH brush) {
    return brush == GetStockObject(WHITE_BRUSH) || brush == GetStockObject(LTGRAY_BRUSH) ||
           brush == GetStockObject(GRAY_BRUSH) || brush == GetStockObject(DKGRAY_BRUSH);
}
} // namespace

// Metafile contexts bypass the caches, so the pens and brushes used on them are made as needed and
// deleted through ownPen and ownBrush.
bool GraphicsPort::CachesObjects() {
    DWORD kind = GetObjectType(hdc);
    return kind != OBJ_METADC && kind != OBJ_ENHMETADC;
}

HPEN GraphicsPort::CachedPenFor() {
    // The pen MakePen would make is known by its colour, pattern, style and
    // device width (and, for a pattern, by the system's class).
    DWORD style = PS_GEOMETRIC | PS_JOIN_MITER | (penWidth >= 2 ? DWORD(PS_ENDCAP_FLAT) : DWORD(0));
    int32_t width =
        (Trunc(deviceScaleX + deviceScaleY) >> 1) * (Trunc(scaleX + scaleY) >> 1) * penWidth;
    // Solid and hollow pens come out the same on every system class, so their key uses 0; only a
    // mixed pattern needs the class.
    int32_t osClass = AllBytes(penPattern, 0xFF) || AllBytes(penPattern, 0) ? 0 : OsVersionClass();
    // Searches from the back, where the most recently used pens are, so repeated colours are found
    // quickly.
    for (size_t n = penCache.size(); n-- > 0;) {
        CachedPen& entry = penCache[n];
        if (entry.color != penColor || entry.style != style || entry.width != width ||
            entry.osClass != osClass || std::memcmp(entry.pattern, penPattern, 8) != 0)
            continue;
        // Copied out first, because erasing moves the entries and leaves the reference pointing at
        // another one. Putting the copy at the back marks it as the latest used.
        CachedPen found = entry;
        penCache.erase(penCache.begin() + std::ptrdiff_t(n));
        penCache.push_back(found);
        // MakePen is skipped on a match, so the flag and text colour it would have set are set
        // here.
        penUsesPixels = found.usesPixels;
        if (selectedMode == 1) ::win32::SetTextColor(hdc, Ref(penColor));
        return found.pen;
    }
    HPEN pen = MakePen();
    if (!pen) return nullptr;
    // The front entry is the one unused for longest, as each use moves an entry to the back. It
    // may still be selected, so it is retired and not simply deleted.
    if (penCache.size() >= kCachedObjects) {
        RetireObject(penCache.front().pen);
        penCache.erase(penCache.begin());
    }
    CachedPen entry{penColor, {}, style, width, osClass, penUsesPixels, pen};
    std::memcpy(entry.pattern, penPattern, 8);
    penCache.push_back(entry);
    return pen;
}

// Works like CachedPenFor. The device scale flag is part of the key, because the same grey pattern
// gives a stock brush with device scaling and a bitmap brush without it.
HBRUSH GraphicsPort::CachedBrushFor() {
    for (size_t n = brushCache.size(); n-- > 0;) {
        CachedBrush& entry = brushCache[n];
        if (entry.color != fillColor || entry.deviceScaled != deviceScaled ||
            std::memcmp(entry.pattern, fillPattern, 8) != 0)
            continue;
        CachedBrush found = entry;
        brushCache.erase(brushCache.begin() + std::ptrdiff_t(n));
        brushCache.push_back(found);
        return found.brush;
    }
    HBRUSH brush = MakePatternBrush(fillPattern, fillColor);
    // Stock brushes need no keeping: they are answered again each time.
    if (!brush || !GetObjectType(brush) || IsStockBrush(brush)) return brush;
    if (brushCache.size() >= kCachedObjects) {
        RetireObject(brushCache.front().brush);
        brushCache.erase(brushCache.begin());
    }
    CachedBrush entry{fillColor, {}, deviceScaled, brush};
    std::memcpy(entry.pattern, fillPattern, 8);
    brushCache.push_back(entry);
    return brush;
}

// Tries the waiting objects again first, then the new one, which waits in turn if GDI refuses to
// delete it. A null adds nothing and just repeats the attempt for those waiting.
void GraphicsPort::RetireObject(HGDIOBJ object) {
    // An object still selected into a context cannot go yet.
    for (size_t n = 0; n < retiredObjects.size();)
        if (DeleteObject(retiredObjects[n]))
            retiredObjects.erase(retiredObjects.begin() + std::ptrdiff_t(n));
        else
            ++n;
    if (object && !DeleteObject(object)) retiredObjects.push_back(object);
}

// Frees the pooled clip regions and all cached pens and brushes. The last call gives objects that
// could not be deleted a further try, so the context should be released beforehand.
void GraphicsPort::DropObjectCache() {
    for (HRGN region : clipPool) DeleteObject(region);
    clipPool.clear();
    for (const CachedPen& entry : penCache) RetireObject(entry.pen);
    for (const CachedBrush& entry : brushCache) RetireObject(entry.brush);
    penCache.clear();
    brushCache.clear();
    RetireObject(nullptr);
}

// Selects a null pen and then the background brush, pushing what each displaced. Both entries have
// to come off through RestoreAfterBackground, which also takes the brush out of the context so
// that it can be deleted when the colour changes.
void GraphicsPort::PrepareBackground() {
    if (backBrushDirty) {
        if (backBrush) DeleteObject(backBrush);
        backBrush = CreateSolidBrush(Ref(backColor));
        backBrushDirty = 0;
    }
    SelectMode(3);
    Select(GetStockObject(NULL_PEN), true);
    Select(backBrush, true);
}

void GraphicsPort::RestoreAfterBackground() {
    // The brush was displaced last and so comps back first, then the pen.
    SelectObject(hdc, reinterpret_cast<HGDIOBJ>(selectedObjectStack.Pop()));
    SelectObject(hdc, reinterpret_cast<HGDIOBJ>(selectedObjectStack.Pop()));
}

void GraphicsPort::RestoreAfterPen(bool flag) {
    // The flag has to be the one PreparePen was given. True without a push would pop an entry that
    // belongs to someone else, and false after a push would leave one behind.
    if (flag) SelectObject(hdc, reinterpret_cast<HGDIOBJ>(selectedObjectStack.Pop()));
}

void GraphicsPort::RestoreAfterBrush(bool flag) {
    if (flag) SelectObject(hdc, reinterpret_cast<HGDIOBJ>(selectedObjectStack.Pop()));
}
