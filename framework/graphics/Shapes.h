// Shapes: the geometric objects ports draw and clip with. A shape's box is
// x, y, width and height (32-bit, y downwards). RegionShape holds a GDI
// region and combines it with other shapes.
#pragma once

#include "framework/foundation/RootObject.h"
#include "platform/win32/Gdi.h"

class Pane;
class Stream;

class Shape : public RootObject {
public:
    Shape() = default;
    Shape(int32_t x, int32_t y, int32_t width, int32_t height);

    virtual void MoveTo(int32_t x, int32_t y);
    virtual void SetSize(int32_t width, int32_t height);
    // x ≤ px < x + width and y ≤ py < y + height.
    virtual bool ContainsPoint(int32_t px, int32_t py);
    virtual bool ContainsLocalPoint(int32_t px, int32_t py);
    virtual void Inset(int32_t dx, int32_t dy);
    // The boxes overlap or touch.
    virtual bool Intersects(Shape* other);
    virtual void Clear();
    virtual bool IsEmptyBox();

    int32_t x = 0, y = 0, width = 0, height = 0;
};

class RectShape : public Shape {
public:
    RectShape() = default;
    // Negative sizes are stored as their absolute value.
    RectShape(int32_t x, int32_t y, int32_t width, int32_t height);
    explicit RectShape(const Shape& other);
    explicit RectShape(Pane* pane);
    // Two toolbox points, horizontal in the high half, vertical in the low.
    static RectShape FromPoints(int32_t topLeft, int32_t bottomRight);
    static RectShape FromCorners(int32_t left, int32_t top, int32_t right, int32_t bottom);

    void SetFromPaneFrame(Pane* pane);
    void Assign(const Shape& other);
    bool Equals(const Shape& other) const;
    bool NotEquals(const Shape& other) const { return !Equals(other); }
    bool IsEmpty() const { return width == 0 && height == 0; }
    Rect GetToolboxRect() const;
    void GetCorners(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // The overlap; (0, 0, 0, 0) when there is none.
    void IntersectWith(const Shape& other);
    // The bounding box of both.
    void UnionWith(const Shape& other);
};

class PointShape : public RootObject {
public:
    PointShape(int32_t x = 0, int32_t y = 0) : x(x), y(y) {}
    virtual void GetXY(int32_t* outX, int32_t* outY) const;
    virtual void Set(int32_t newX, int32_t newY);
    virtual void Offset(int32_t dx, int32_t dy);
    void CopyTo(PointShape* other) const { other->Set(x, y); }
    bool Equals(const PointShape& other) const { return x == other.x && y == other.y; }
    bool NotEquals(const PointShape& other) const { return !Equals(other); }
    void SetX(int32_t value) { Set(value, y); }
    void SetY(int32_t value) { Set(x, value); }
    int32_t x, y;
};

class OvalShape : public Shape {
public:
    OvalShape() = default;
    OvalShape(int32_t x, int32_t y, int32_t width, int32_t height) : Shape(x, y, width, height) {}
};

class RoundRectShape : public RectShape {
public:
    RoundRectShape(int32_t x, int32_t y, int32_t width, int32_t height, int32_t cornerWidth,
                   int32_t cornerHeight)
        : RectShape(x, y, width, height), cornerWidth(cornerWidth), cornerHeight(cornerHeight) {}
    int32_t cornerWidth, cornerHeight;
};

// Angles are kept in half-radians of the whole degrees given: a start of
// -90 degrees is 270 × π/360 (a negative remainder r counts from the full
// circle, 360 + r).
class ArcShape : public Shape {
public:
    ArcShape(int32_t x, int32_t y, int32_t width, int32_t height, int32_t start, int32_t arc);
    ArcShape(int32_t x, int32_t y, int32_t width, int32_t height, double start, double arc);
    double startAngle, arcAngle;
};

class LineShape : public Shape {
public:
    LineShape() = default;
    LineShape(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SetSize(int32_t width, int32_t height) override;
    // The end points the line is drawn between: from (x, y) to
    // (x + width, y - height) when the flag is set (it rises to the right),
    // else to (x + width, y + height).
    void GetEnds(int32_t* x1, int32_t* y1, int32_t* x2, int32_t* y2) const;
    uint8_t direction = 0;
};

class PolygonShape : public Shape {
public:
    PolygonShape();
    ~PolygonShape() override;

    void AddPoint(int32_t px, int32_t py);
    void AddPointBy(int32_t dx, int32_t dy);
    void ClosePath();
    void MoveTo(int32_t newX, int32_t newY) override;
    void SetSize(int32_t newWidth, int32_t newHeight) override;
    void Clear() override;
    // The 'POLY' form in the stream's byte order; the stream's error code.
    int32_t WriteToStream(Stream* stream);
    int32_t ReadFromStream(Stream* stream);
    int32_t GetCount() const { return count; }
    win32::POINT GetPoint(int32_t index) const;

    Handle points = 0;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    int32_t count = 0;
    int32_t lastX = 0, lastY = 0;

private:
    void SetBox();
};

constexpr uint32_t kRegionHandleTag = 0x5772676E; // 'Wrgn'

class RegionShape : public Shape {
public:
    RegionShape();
    RegionShape(win32::HRGN region, bool owned);
    RegionShape(int32_t x, int32_t y, int32_t width, int32_t height);
    explicit RegionShape(const Shape& rectangle);
    explicit RegionShape(const RegionShape& other);
    static RegionShape* MakeOval(const Shape& box);
    explicit RegionShape(const RoundRectShape& round);
    explicit RegionShape(const PolygonShape& polygon);
    ~RegionShape() override;

    void MoveTo(int32_t newX, int32_t newY) override;
    void SetSize(int32_t, int32_t) override {}
    bool ContainsPoint(int32_t px, int32_t py) override;
    bool ContainsLocalPoint(int32_t px, int32_t py) override;
    void Inset(int32_t, int32_t) override {}
    bool Intersects(Shape* other) override;
    void Clear() override;
    bool IsEmptyBox() override { return width == 0 && height == 0; }

    win32::HRGN DetachRegion(bool giveUp);
    void SetRegion(win32::HRGN given, bool take);
    win32::HRGN GetRegion() const { return region; }
    void UpdateBounds();
    // A new handle: the 'Wrgn' tag and the region data; 0 without a region.
    Handle ExportData();
    // Accepts only data with the tag whose region data agrees with itself
    // and fills the rest of the handle exactly; anything else is ignored.
    void ImportData(Handle data);

    // The set operations, each against a temporary region of the argument.
    void Combine(win32::HRGN other, int mode);
    void Intersect(const RegionShape& o) { Combine(o.region, win32::RGN_AND); }
    void Union(const RegionShape& o) { Combine(o.region, win32::RGN_OR); }
    void Subtract(const RegionShape& o) { Combine(o.region, win32::RGN_DIFF); }
    void Xor(const RegionShape& o) { Combine(o.region, win32::RGN_XOR); }
    void CopyRegion(const RegionShape& o) { Combine(o.region, win32::RGN_COPY); }
    void CombineRect(int32_t rx, int32_t ry, int32_t rw, int32_t rh, int mode);
    void IntersectRect(const Shape& s) { CombineRect(s.x, s.y, s.width, s.height, win32::RGN_AND); }
    void UnionRectShape(const Shape& s) { CombineRect(s.x, s.y, s.width, s.height, win32::RGN_OR); }
    void SubtractRect(const Shape& s) { CombineRect(s.x, s.y, s.width, s.height, win32::RGN_DIFF); }
    void XorRect(const Shape& s) { CombineRect(s.x, s.y, s.width, s.height, win32::RGN_XOR); }
    void SetToRect(const Shape& s) { CombineRect(s.x, s.y, s.width, s.height, win32::RGN_COPY); }
    void IntersectRectCoords(int32_t a, int32_t b, int32_t w, int32_t h) {
        CombineRect(a, b, w, h, win32::RGN_AND);
    }
    void UnionRect(int32_t a, int32_t b, int32_t w, int32_t h) {
        CombineRect(a, b, w, h, win32::RGN_OR);
    }
    void SubtractRectCoords(int32_t a, int32_t b, int32_t w, int32_t h) {
        CombineRect(a, b, w, h, win32::RGN_DIFF);
    }
    void XorRectCoords(int32_t a, int32_t b, int32_t w, int32_t h) {
        CombineRect(a, b, w, h, win32::RGN_XOR);
    }
    void SetRect(int32_t a, int32_t b, int32_t w, int32_t h) {
        CombineRect(a, b, w, h, win32::RGN_COPY);
    }
    void CombineOval(const Shape& s, int mode);
    void IntersectOval(const Shape& s) { CombineOval(s, win32::RGN_AND); }
    void UnionOval(const Shape& s) { CombineOval(s, win32::RGN_OR); }
    void SubtractOval(const Shape& s) { CombineOval(s, win32::RGN_DIFF); }
    void XorOval(const Shape& s) { CombineOval(s, win32::RGN_XOR); }
    void SetToOval(const Shape& s) { CombineOval(s, win32::RGN_COPY); }
    void CombineRoundRect(const RoundRectShape& s, int mode);
    void IntersectRoundRect(const RoundRectShape& s) { CombineRoundRect(s, win32::RGN_AND); }
    void UnionRoundRect(const RoundRectShape& s) { CombineRoundRect(s, win32::RGN_OR); }
    void SubtractRoundRect(const RoundRectShape& s) { CombineRoundRect(s, win32::RGN_DIFF); }
    void XorRoundRect(const RoundRectShape& s) { CombineRoundRect(s, win32::RGN_XOR); }
    void SetToRoundRect(const RoundRectShape& s) { CombineRoundRect(s, win32::RGN_COPY); }
    void CombinePolygon(const PolygonShape& s, int mode);
    void IntersectPolygon(const PolygonShape& s) { CombinePolygon(s, win32::RGN_AND); }
    void UnionPolygon(const PolygonShape& s) { CombinePolygon(s, win32::RGN_OR); }
    void SubtractPolygon(const PolygonShape& s) { CombinePolygon(s, win32::RGN_DIFF); }
    void XorPolygon(const PolygonShape& s) { CombinePolygon(s, win32::RGN_XOR); }
    void SetToPolygon(const PolygonShape& s) { CombinePolygon(s, win32::RGN_COPY); }

    win32::HRGN region = nullptr;
    uint8_t owned = 1;
};

// A polygon region of the shape's points (WINDING); null for none.
win32::HRGN MakePolygonRegion(const PolygonShape& polygon, int mode);
