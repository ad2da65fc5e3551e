/*
 * Keeps integer geometry for drawing and clipping, and turns it into GDI regions. The simple
 * shapes are little more than a box. A polygon keeps its points in a toolbox handle, next to
 * running minimum and maximum coordinates that give its box. A region shape wraps a GDI region and
 * measures its box back from it after each combination. Ovals, round rectangles, polygons and most
 * rectangles are combined through a temporary region that is passed to Combine with a GDI mode and
 * then deleted. Polygons can also travel through a stream, and regions through a tagged handle.
 */
#include "framework/graphics/Shapes.h"

#include "framework/foundation/Stream.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace win32;

// --- Shape ---

Shape::Shape(int32_t x, int32_t y, int32_t width, int32_t height)
    : x(x), y(y), width(width), height(height) {}

void Shape::MoveTo(int32_t newX, int32_t newY) {
    x = newX;
    y = newY;
}

void Shape::SetSize(int32_t newWidth, int32_t newHeight) {
    width = newWidth;
    height = newHeight;
}

bool Shape::ContainsPoint(int32_t px, int32_t py) {
    return px >= x && px < x + width && py >= y && py < y + height;
}

bool Shape::ContainsLocalPoint(int32_t px, int32_t py) {
    return px >= 0 && px < width && py >= 0 && py < height;
}

// Moves each edge inwards, so a negative amount grows the box. Nothing stops at zero: a width of
// 10 inset by 6 becomes -2, which IsEmptyBox reports as empty.
void Shape::Inset(int32_t dx, int32_t dy) {
    x += dx;
    y += dy;
    width -= 2 * dx;
    height -= 2 * dy;
}

// The comparisons are inclusive: a box ending at x = 10 intersects one starting at 10, although
// RectShape::IntersectWith finds no overlap there.
bool Shape::Intersects(Shape* o) {
    return o->x + o->width >= x && o->y + o->height >= y && x + width >= o->x && y + height >= o->y;
}

void Shape::Clear() {
    x = y = width = height = 0;
}

bool Shape::IsEmptyBox() {
    return width < 1 || height < 1;
}

// --- RectShape ---

RectShape::RectShape(int32_t x, int32_t y, int32_t width, int32_t height)
    : Shape(x, y, std::abs(width), std::abs(height)) {}

// Copies the size as it is; only the constructor from coordinates makes negative sizes positive.
RectShape::RectShape(const Shape& other) : Shape(other.x, other.y, other.width, other.height) {}

RectShape::RectShape(Pane* pane) {
    SetFromPaneFrame(pane);
}

RectShape RectShape::FromPoints(int32_t topLeft, int32_t bottomRight) {
    // Each half is narrowed to int16_t so that its sign survives: 0xFFF60014 is h = -10, v = 20.
    int32_t h1 = int16_t(uint32_t(topLeft) >> 16), v1 = int16_t(topLeft & 0xFFFF);
    int32_t h2 = int16_t(uint32_t(bottomRight) >> 16), v2 = int16_t(bottomRight & 0xFFFF);
    return RectShape(h1, v1, h2 - h1, v2 - v1);
}

RectShape RectShape::FromCorners(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return RectShape(left, top, right - left, bottom - top);
}

void RectShape::SetFromPaneFrame(Pane* pane) {
    int32_t px = 0, py = 0;
    pane->GetLocation(&px, &py);
    MoveTo(px, py);
    SetSize(pane->width, pane->height);
}

void RectShape::Assign(const Shape& other) {
    MoveTo(other.x, other.y);
    SetSize(other.width, other.height);
}

bool RectShape::Equals(const Shape& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
}

// Toolbox order is top, left, bottom, right. Each edge is cut to 16 bits, so only coordinates from
// -32768 to 32767 come through unchanged.
Rect RectShape::GetToolboxRect() const {
    return Rect{int16_t(y), int16_t(x), int16_t(y + height), int16_t(x + width)};
}

void RectShape::GetCorners(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const {
    *left = x;
    *top = y;
    *right = x + width;
    *bottom = y + height;
}

void RectShape::IntersectWith(const Shape& o) {
    int32_t left = std::max(x, o.x), top = std::max(y, o.y);
    int32_t right = std::min(x + width, o.x + o.width),
            bottom = std::min(y + height, o.y + o.height);
    // Boxes that merely share an edge have left == right and count as having no overlap.
    if (left >= right || top >= bottom) {
        x = y = width = height = 0;
        return;
    }
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

// An empty box still takes part with its position: (10, 10, 5, 5) joined with (0, 0, 0, 0) gives
// (0, 0, 15, 15).
void RectShape::UnionWith(const Shape& o) {
    int32_t left = std::min(x, o.x), top = std::min(y, o.y);
    int32_t right = std::max(x + width, o.x + o.width),
            bottom = std::max(y + height, o.y + o.height);
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

// --- PointShape ---

void PointShape::GetXY(int32_t* outX, int32_t* outY) const {
    *outX = x;
    *outY = y;
}

void PointShape::Set(int32_t newX, int32_t newY) {
    x = newX;
    y = newY;
}

// Goes through the virtual Set, so a subclass that overrides Set also sees offsets.
void PointShape::Offset(int32_t dx, int32_t dy) {
    Set(x + dx, y + dy);
}

// --- ArcShape ---

namespace {
constexpr double kHalfRadiansPerDegree = 0.008726646259971648; // π/360
} // namespace

ArcShape::ArcShape(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start, int32_t arc)
    : Shape(x, y, width, height) {
    // The remainder keeps the sign of the start, so a negative one is lifted into 0 to 359: -450
    // leaves -90, then 270. The arc below is not lifted, because its sign gives the direction of
    // the sweep.
    int32_t r = start % 360;
    if (r < 0) r += 360;
    startAngle = r * kHalfRadiansPerDegree;
    arcAngle = (arc % 360) * kHalfRadiansPerDegree;
}

// These angles are already in half-radians, where a full circle is π, hence the remainder by M_PI
// and not by 2π.
ArcShape::ArcShape(int32_t x, int32_t y, int32_t width, int32_t height, double start, double arc)
    : Shape(x, y, width, height) {
    double r = std::fmod(start, M_PI);
    if (r < 0) r += M_PI;
    startAngle = r;
    arcAngle = std::fmod(arc, M_PI);
}

// --- LineShape ---

LineShape::LineShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The left end becomes x, y, and the flag records whether the line rises from there. From (10,
    // 0) to (0, 20) the origin is (0, 20), the size 10 by 20 and the flag 1, so GetEnds returns
    // (0, 20) and (10, 0).
    bool firstLeft = x1 <= x2;
    x = firstLeft ? x1 : x2;
    y = firstLeft ? y1 : y2;
    int32_t otherY = firstLeft ? y2 : y1;
    width = std::abs(x2 - x1);
    height = std::abs(y2 - y1);
    direction = y >= otherY ? 1 : 0;
}

// The sign of the height chooses the slope: 20 makes the line end at y - 20, and -20 makes it end
// at y + 20.
void LineShape::SetSize(int32_t newWidth, int32_t newHeight) {
    direction = newHeight >= 0 ? 1 : 0;
    width = newWidth;
    height = std::abs(newHeight);
}

void LineShape::GetEnds(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) const {
    *x1 = x;
    *y1 = y;
    *x2 = x + width;
    *y2 = direction ? y - height : y + height;
}

// --- PolygonShape ---

PolygonShape::PolygonShape() {
    points = TbxNewHandle(0);
}

PolygonShape::~PolygonShape() {
    if (points) TbxDisposeHandle(points);
}

// Points are stored as pairs of 32-bit x and y, 8 bytes each, the layout of POINT. An index out of
// range gives (0, 0).
POINT PolygonShape::GetPoint(int32_t index) const {
    POINT p{0, 0};
    if (points && index >= 0 && index < count)
        std::memcpy(&p, TbxDeref(points) + size_t(index) * 8, 8);
    return p;
}

namespace {
// Coordinates read from stored data may lie anywhere in 32 bits: sums and
// differences wrap instead of overflowing, and scaled values are clamped.
int32_t Wrap(int64_t v) {
    // Keeps the low 32 bits, so 2147483647 + 1 becomes -2147483648.
    return int32_t(uint32_t(uint64_t(v)));
}
int32_t Clamp32(double v) {
    return v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : int32_t(v);
}
} // namespace

void PolygonShape::SetBox() {
    x = minX;
    y = minY;
    // The width is the distance between the outermost points: points at 0 and 10 give 10, not 11.
    width = Wrap(int64_t(maxX) - minX);
    height = Wrap(int64_t(maxY) - minY);
}

void PolygonShape::AddPoint(int32_t px, int32_t py) {
    if (!points) points = TbxNewHandle(0);
    if (!points) return;
    TbxSetHandleSize(points, (count + 1) * 8);
    // If the handle could not grow, the point is dropped before the count or the bounds change, so
    // they still describe the stored points.
    if (TbxMemError() != noErr || TbxGetHandleSize(points) != (count + 1) * 8) return;
    int32_t pair[2] = {px, py};
    // The handle is dereferenced only after the resize, which may move its block.
    std::memcpy(TbxDeref(points) + size_t(count) * 8, pair, 8);
    lastX = px;
    lastY = py;
    // The first point sets the bounds outright; otherwise the initial zeros would pull the box to
    // the origin.
    if (count == 0) {
        minX = maxX = px;
        minY = maxY = py;
    } else {
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
    }
    SetBox();
    ++count;
}

// The offset counts from the last point added. With no points yet, it is taken as an absolute
// position.
void PolygonShape::AddPointBy(int32_t dx, int32_t dy) {
    if (count > 0)
        AddPoint(Wrap(int64_t(lastX) + dx), Wrap(int64_t(lastY) + dy));
    else
        AddPoint(dx, dy);
}

// Appends a copy of the first point, which raises the count by one. Calling it again appends
// another copy. Fewer than three points enclose nothing and are left alone.
void PolygonShape::ClosePath() {
    if (count < 3) return;
    POINT first = GetPoint(0);
    AddPoint(first.x, first.y);
}

// Shifts the points, the bounds and the last point by the same distance, so that a later
// AddPointBy continues from the moved outline. The distance is held in 64 bits because two 32-bit
// positions can lie further apart than 32 bits can hold.
void PolygonShape::MoveTo(int32_t newX, int32_t newY) {
    if (count == 0 || (newX == x && newY == y)) return;
    int64_t dx = int64_t(newX) - x, dy = int64_t(newY) - y;
    int32_t* p = TbxDerefAs<int32_t>(points);
    for (int32_t i = 0; i < count; ++i) {
        p[2 * i] = Wrap(p[2 * i] + dx);
        p[2 * i + 1] = Wrap(p[2 * i + 1] + dy);
    }
    minX = Wrap(minX + dx), maxX = Wrap(maxX + dx), minY = Wrap(minY + dy), maxY = Wrap(maxY + dy);
    lastX = Wrap(lastX + dx), lastY = Wrap(lastY + dy);
    SetBox();
}

void PolygonShape::SetSize(int32_t newWidth, int32_t newHeight) {
    // A box without width or height would mean dividing by zero below, so such a polygon is not
    // scaled.
    if (width == 0 || height == 0 || (newWidth == width && newHeight == height)) return;
    int32_t* p = TbxDerefAs<int32_t>(points);
    // Scales about the left edge, which stays put: with minX 10 and width 20 going to 40, a point
    // at 20 moves to 30. The lambdas read the current width and height, so those members may
    // change only after the last call. Working in double keeps the product from overflowing.
    auto scaleX = [&](int32_t v) { return Clamp32((double(v) - minX) * newWidth / width + minX); };
    auto scaleY = [&](int32_t v) {
        return Clamp32((double(v) - minY) * newHeight / height + minY);
    };
    for (int32_t i = 0; i < count; ++i) {
        p[2 * i] = scaleX(p[2 * i]);
        p[2 * i + 1] = scaleY(p[2 * i + 1]);
    }
    maxX = scaleX(maxX);
    maxY = scaleY(maxY);
    width = newWidth;
    height = newHeight;
}

// Shrinks the handle but keeps it, so AddPoint can fill it again.
void PolygonShape::Clear() {
    if (points) TbxSetHandleSize(points, 0);
    count = minX = minY = maxX = maxY = lastX = lastY = 0;
    Shape::Clear();
}

namespace {
constexpr int32_t kPolygonTag = 0x504F4C59; // 'POLY'
} // namespace

// Writes the tag, a 16-bit count, then x and y of each point as 32-bit values.
int32_t PolygonShape::WriteToStream(Stream* stream) {
    stream->WriteLong(kPolygonTag);
    stream->WriteShort(int16_t(count));
    for (int32_t i = 0; i < count; ++i) {
        POINT p = GetPoint(i);
        stream->WriteLong(p.x);
        stream->WriteLong(p.y);
    }
    return stream->GetError();
}

int32_t PolygonShape::ReadFromStream(Stream* stream) {
    // A wrong tag leaves the polygon unchanged and returns the stream's own error, which may be
    // none.
    if (stream->ReadLong() != kPolygonTag || stream->GetError()) return stream->GetError();
    int16_t n = stream->ReadShort();
    if (stream->GetError()) return stream->GetError();
    // The points are read first: a stream that ends early leaves the shape
    // as it was.
    std::vector<int32_t> read;
    for (int32_t i = 0; i < n && !stream->GetError(); ++i) {
        int32_t px = stream->ReadLong(), py = stream->ReadLong();
        read.insert(read.end(), {px, py});
    }
    // A negative count has read no points and also leaves the shape alone. A count of zero goes on
    // and empties it.
    if (stream->GetError() || n < 0) return stream->GetError();
    if (points) TbxDisposeHandle(points);
    points = TbxNewHandle(0);
    count = minX = minY = maxX = maxY = lastX = lastY = 0;
    Shape::Clear();
    // Adding the points one by one rebuilds the bounds, the box and the last point.
    for (size_t i = 0; i + 1 < read.size(); i += 2)
        AddPoint(read[i], read[i + 1]);
    return stream->GetError();
}

// --- RegionShape ---

RegionShape::RegionShape() : region(CreateRectRgn(0, 0, 0, 0)) {}

// Without ownership the region stays the caller's to delete, and must outlive this shape's use of
// it.
RegionShape::RegionShape(HRGN given, bool takeOwnership)
    : region(given), owned(takeOwnership ? 1 : 0) {
    UpdateBounds();
}

RegionShape::RegionShape(int32_t rx, int32_t ry, int32_t rw, int32_t rh)
    : Shape(rx, ry, rw, rh), region(CreateRectRgn(rx, ry, rx + rw, ry + rh)) {}

RegionShape::RegionShape(const Shape& r)
    : Shape(r.x, r.y, r.width, r.height),
      region(CreateRectRgn(r.x, r.y, r.x + r.width, r.y + r.height)) {}

RegionShape::RegionShape(const RegionShape& other)
    : Shape(other.x, other.y, other.width, other.height), region(CreateRectRgn(0, 0, 0, 0)) {
    // CombineRgn needs an existing destination region, hence the empty one made first.
    CombineRgn(region, other.region, nullptr, RGN_COPY);
}

RegionShape* RegionShape::MakeOval(const Shape& b) {
    auto* shape = new RegionShape(CreateEllipticRgn(b.x, b.y, b.x + b.width, b.y + b.height), true);
    // The constructor has just measured the region's own box, which can differ from the one asked
    // for, so the requested box is put back. The caller owns the new shape.
    shape->x = b.x, shape->y = b.y, shape->width = b.width, shape->height = b.height;
    return shape;
}

RegionShape::RegionShape(const RoundRectShape& r)
    : Shape(r.x, r.y, r.width, r.height),
      region(CreateRoundRectRgn(r.x, r.y, r.x + r.width, r.y + r.height, r.cornerWidth,
                                r.cornerHeight)) {}

RegionShape::RegionShape(const PolygonShape& p)
    : Shape(p.x, p.y, p.width, p.height), region(MakePolygonRegion(p, WINDING)) {
    // Gives the shape an empty region to work with when the points make none.
    if (!region) region = CreateRectRgn(0, 0, 0, 0);
}

RegionShape::~RegionShape() {
    if (owned && region) DeleteObject(region);
}

void RegionShape::MoveTo(int32_t newX, int32_t newY) {
    // OffsetRgn takes a distance, so this must run before x and y change: going from x = 10 to 25
    // shifts the region by 15.
    OffsetRgn(region, newX - x, newY - y);
    x = newX;
    y = newY;
}

bool RegionShape::ContainsPoint(int32_t px, int32_t py) {
    return PtInRegion(region, px, py);
}

// Local points count from the corner of the box, while the region is held in the same coordinates
// as x and y.
bool RegionShape::ContainsLocalPoint(int32_t px, int32_t py) {
    return PtInRegion(region, x + px, y + py);
}

// Tests the region itself and not just its box, so a rectangle wholly inside a hole does not
// intersect.
bool RegionShape::Intersects(Shape* o) {
    RECT r{o->x, o->y, o->x + o->width, o->y + o->height};
    return RectInRegion(region, &r);
}

void RegionShape::Clear() {
    if (owned) {
        DeleteObject(region);
        region = CreateRectRgn(0, 0, 0, 0);
    } else {
        // A borrowed region is emptied in place, so its owner's handle stays valid but now
        // describes an empty area.
        SetRectRgn(region, 0, 0, 0, 0);
    }
    Shape::Clear();
}

// With giveUp, the shape lets go of the handle and continues with an empty region of its own.
// Without it, the shape keeps using the handle, and the caller must not delete it.
HRGN RegionShape::DetachRegion(bool giveUp) {
    HRGN detached = region;
    if (giveUp) {
        region = CreateRectRgn(0, 0, 0, 0);
        owned = 1;
    }
    return detached;
}

void RegionShape::SetRegion(HRGN given, bool take) {
    if (take) {
        // Being given the handle already held must not delete it, since it is about to be kept.
        if (owned && region && region != given) DeleteObject(region);
        region = given;
        owned = 1;
    } else {
        // Only the contents are copied, and the caller keeps the given region. If this shape's own
        // region is borrowed, its owner sees the change.
        CombineRgn(region, given, nullptr, RGN_COPY);
    }
    UpdateBounds();
}

void RegionShape::UpdateBounds() {
    // The zeros remain as the box if there is no region to measure.
    RECT box{0, 0, 0, 0};
    GetRgnBox(region, &box);
    x = box.left;
    y = box.top;
    width = box.right - box.left;
    height = box.bottom - box.top;
}

Handle RegionShape::ExportData() {
    if (!region) return 0;
    // The first call only asks for the size. One rectangle needs a 32-byte header and 16 bytes of
    // data, so the handle holds 4 + 48 = 52 bytes. The caller disposes of it.
    DWORD size = GetRegionData(region, 0, nullptr);
    if (!size) return 0;
    Handle data = TbxNewHandle(int32_t(4 + size));
    if (!data) return 0;
    uint32_t tag = kRegionHandleTag;
    std::memcpy(TbxDeref(data), &tag, 4);
    GetRegionData(region, size, TbxDeref(data) + 4);
    return data;
}

void RegionShape::ImportData(Handle data) {
    if (!data || !TbxIsValidHandle(data)) return;
    int32_t size = TbxGetHandleSize(data);
    uint32_t tag = 0;
    if (size < 4) return;
    std::memcpy(&tag, TbxDeref(data), 4);
    if (tag != kRegionHandleTag) return;
    HRGN made = ExtCreateRegion(nullptr, DWORD(size - 4), TbxDeref(data) + 4);
    // The shape takes over the new region. If none could be made, it keeps its present one.
    if (made) SetRegion(made, true);
}

void RegionShape::Combine(HRGN other, int mode) {
    // RGN_COPY reads only the first source, so the other region must stand there. For RGN_DIFF the
    // order matters too: the result is this region minus the other.
    CombineRgn(region, mode == RGN_COPY ? other : region, other, mode);
    UpdateBounds();
}

void RegionShape::CombineRect(int32_t rx, int32_t ry, int32_t rw, int32_t rh, int mode) {
    // A rectangle that cannot change the region (one apart from it taken
    // away, one around it met), as every pane's visible part meets its
    // frame and loses its siblings, is not made into a region at all.
    RECT box{};
    // ERROR here means that no shortcut applies: the mode is another one, or there is no region to
    // measure.
    int kind = region && (mode == RGN_DIFF || mode == RGN_AND) ? GetRgnBox(region, &box) : ERROR;
    if (kind != ERROR) {
        // The edges are sorted because a negative size is allowed: x = 10 with width -4 covers 6
        // to 10. The sums are made in 64 bits so they cannot overflow.
        int64_t left = std::min<int64_t>(rx, int64_t(rx) + rw), right = std::max<int64_t>(rx, int64_t(rx) + rw);
        int64_t top = std::min<int64_t>(ry, int64_t(ry) + rh), bottom = std::max<int64_t>(ry, int64_t(ry) + rh);
        bool empty = kind == NULLREGION;
        // Judged by the bounding box alone. With a box of 0 to 100, a rectangle starting at x =
        // 100 is apart. One lying in a hole is not recognised and takes the full path below.
        bool apart = empty || left >= right || top >= bottom || left >= box.right || right <= box.left ||
                     top >= box.bottom || bottom <= box.top;
        bool around = !empty && left <= box.left && top <= box.top && right >= box.right && bottom >= box.bottom;
        if (mode == RGN_DIFF ? apart : around || empty) {
            // Measured even though the region is unchanged, so that the box ends up the same as
            // after a full Combine.
            UpdateBounds();
            return;
        }
        if (mode == RGN_AND && kind == SIMPLEREGION) {
            // A rectangle met with a rectangle is their common rectangle.
            int64_t l = std::max<int64_t>(left, box.left), t = std::max<int64_t>(top, box.top);
            // For example, 0 to 100 met with 60 to 150 leaves 60 to 100. A result that is not
            // empty lies inside the region's box, so it fits in an int again.
            int64_t r = std::min<int64_t>(right, box.right), b = std::min<int64_t>(bottom, box.bottom);
            if (l >= r || t >= b) l = t = r = b = 0;
            SetRectRgn(region, int(l), int(t), int(r), int(b));
            UpdateBounds();
            return;
        }
    }
    HRGN temporary = CreateRectRgn(rx, ry, rx + rw, ry + rh);
    Combine(temporary, mode);
    // Combine keeps no hold on the temporary region, so it is deleted here.
    DeleteObject(temporary);
}

// The ellipse fills the given box, but afterwards this shape's box is the one measured from the
// combined region.
void RegionShape::CombineOval(const Shape& s, int mode) {
    HRGN temporary = CreateEllipticRgn(s.x, s.y, s.x + s.width, s.y + s.height);
    Combine(temporary, mode);
    DeleteObject(temporary);
}

void RegionShape::CombineRoundRect(const RoundRectShape& s, int mode) {
    HRGN temporary =
        CreateRoundRectRgn(s.x, s.y, s.x + s.width, s.y + s.height, s.cornerWidth, s.cornerHeight);
    Combine(temporary, mode);
    DeleteObject(temporary);
}

void RegionShape::CombinePolygon(const PolygonShape& s, int mode) {
    HRGN temporary = MakePolygonRegion(s, WINDING);
    // Without a polygon region there is nothing to combine, and the region and its box stay as
    // they were.
    if (!temporary) return;
    Combine(temporary, mode);
    DeleteObject(temporary);
}

// The caller must delete the returned region. GDI joins the last point to the first by itself, so
// ClosePath is not needed beforehand.
HRGN MakePolygonRegion(const PolygonShape& polygon, int mode) {
    std::vector<POINT> p;
    for (int32_t i = 0; i < polygon.count; ++i)
        p.push_back(polygon.GetPoint(i));
    return CreatePolygonRgn(p.data(), int(p.size()), mode);
}
