// Polygons, arcs and lines: making them, the arc's outline and bounds, and
// scaling (mirrored arcs turn their angles).
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Memory.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The rectangle reads top, left, bottom, right with v growing upwards. Its centre is h (0 + 81920)
// / 2 = 40960 and v 0; the radii are half its sides, 40960 and 20480.
TEST(ShapeGeometry, ArcTakesItsCentreRadiiAndBoundsFromTheRectangle) {
    auto area = NewArea();
    const UnitsRect rect{20480, 0, -20480, 81920};
    Handle arc = 0;
    ASSERT_EQ(CreateArcObject(area.get(), &rect, 0, 360, &arc), noErr);
    EXPECT_EQ(ObjectGet<int32_t>(arc, kArcCentreH), 40960);
    EXPECT_EQ(ObjectGet<int32_t>(arc, kArcCentreV), 0);
    EXPECT_EQ(ObjectGet<int32_t>(arc, kArcRadiusH), 40960);
    EXPECT_EQ(ObjectGet<int32_t>(arc, kArcRadiusV), 20480);
    EXPECT_EQ(ObjectGet<int16_t>(arc, kShapePen + kPenWidth), 256);
    EXPECT_TRUE(IsFullEllipse(arc));
    const UnitsRect b = GetObjectRect(arc);
    EXPECT_NEAR(b.top, 20480, 16);
    EXPECT_NEAR(b.bottom, -20480, 16);
    EXPECT_NEAR(b.left, 0, 16);
    EXPECT_NEAR(b.right, 81920, 16);

    // A quarter from 0 to 90 degrees: the slice's bounds run from the centre
    // to the radii.
    Handle quarter = 0;
    ASSERT_EQ(CreateArcObject(area.get(), &rect, 0, 90, &quarter), noErr);
    Handle outline = 0;
    ASSERT_EQ(BuildArcPolygon(quarter, true, &outline), noErr);
    // Point 50 is the centre, v 0 and h 40960, and point 51 repeats point 1 to close the slice,
    // which leaves 49 points for the curve itself.
    EXPECT_EQ(PointCount(outline), 51);
    EXPECT_TRUE(UnitsPointsEqual(GetPoint(outline, 50), UnitsPoint{0, 40960}));
    EXPECT_TRUE(UnitsPointsEqual(GetPoint(outline, 51), GetPoint(outline, 1)));
    DisposeChartHandle(outline);
    const UnitsRect q = GetObjectRect(quarter);
    EXPECT_NEAR(q.top, 20480, 16);
    // Bottom and left are compared exactly because they are the centre's own coordinates; the
    // sides that lie on the curve get 16 units of leeway.
    EXPECT_EQ(q.bottom, 0);
    EXPECT_EQ(q.left, 40960);
    EXPECT_NEAR(q.right, 81920, 16);
    UnitsPoint s, e;
    // Angles start at the right-hand end of the arc and turn towards the top: 0 degrees is h
    // 81920, v 0, and 90 degrees is h 40960, v 20480.
    GetArcEndPoints(quarter, &s, &e);
    EXPECT_NEAR(s.x, 81920, 16);
    EXPECT_NEAR(s.y, 0, 16);
    EXPECT_NEAR(e.x, 40960, 16);
    EXPECT_NEAR(e.y, 20480, 16);
    DisposeChartHandle(arc);
    DisposeChartHandle(quarter);
}

TEST(ShapeGeometry, MirroredArcsTurnTheirStartAngle) {
    auto area = NewArea();
    const UnitsRect rect{10240, 0, -10240, 20480};
    struct Case {
        // The factors are 16.16 fixed, so 0x10000 is 1 and a negative one mirrors. The arc covers
        // 0 to 90: left-right it covers 90 to 180, upside down 270 to 360, and with both 180 to
        // 270. The sweep stays 90 throughout.
        Fixed h, v;
        int16_t start;
    } cases[] = {
        {-0x10000, 0x10000, 90},  // left-right
        {0x10000, -0x10000, 270}, // upside down
        {-0x10000, -0x10000, 180}, // both, in that order
        {0x20000, 0x20000, 0},
    };
    for (const Case& c : cases) {
        Handle arc = 0;
        ASSERT_EQ(CreateArcObject(area.get(), &rect, 0, 90, &arc), noErr);
        ASSERT_EQ(ScaleArcByFactors(arc, 0, 0, c.h, c.v), noErr);
        EXPECT_EQ(ObjectGet<int16_t>(arc, kArcStart), c.start);
        EXPECT_EQ(ObjectGet<int16_t>(arc, kArcAngle), 90);
        // The radius takes the factor's size without its sign: 10240 stays 10240 at -1 and becomes
        // 20480 at 2.
        EXPECT_EQ(ObjectGet<int32_t>(arc, kArcRadiusH), std::abs(TbxFixMul(10240, c.h)));
        DisposeChartHandle(arc);
    }
}

TEST(ShapeGeometry, LinesAndPolygonsKeepTheirBounds) {
    auto area = NewArea();
    Handle line = 0;
    // Points are given v first, so this line runs from v 5000 to v -7000 at h 300, and its bounds
    // have no width.
    ASSERT_EQ(CreateLineObject(area.get(), UnitsPoint{5000, 300}, UnitsPoint{-7000, 300}, &line), noErr);
    EXPECT_EQ(ObjectBytes(line)[kLineArrowStyle], 1);
    EXPECT_EQ(ObjectBytes(line)[kLineArrowEnds], 0);
    UnitsRect r = GetObjectRect(line);
    EXPECT_EQ(r.top, 5000);
    EXPECT_EQ(r.bottom, -7000);
    EXPECT_EQ(r.left, 300);
    EXPECT_EQ(r.right, 300);
    // A vertical line scaled stays vertical.
    ScaleLineByFactors(line, 100, 0, 0x30000, 0x8000);
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineFirstH), ObjectGet<int32_t>(line, kLineSecondH));
    // Scaling works about the anchor h 100, v 0: 100 + (300 - 100) * 3 = 700, while half of v 5000
    // gives the top of 2500.
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineFirstH), 700);
    EXPECT_EQ(GetObjectRect(line).top, 2500);
    DisposeChartHandle(line);

    Handle points = 0;
    ASSERT_EQ(NewPointList(3, &points), noErr);
    SetPoint(points, 1, {0, 0});
    SetPoint(points, 2, {4096, 2048});
    SetPoint(points, 3, {0, 8192});
    Handle polygon = 0;
    ASSERT_EQ(CreatePolygonObject(area.get(), points, false, &polygon), noErr);
    EXPECT_EQ(ObjectFlags(polygon) & kObjectClosed, 0);
    r = GetObjectRect(polygon);
    EXPECT_EQ(r.top, 4096);
    EXPECT_EQ(r.right, 8192);
    DisposeChartHandle(points);
    DisposeChartHandle(polygon);

    // A polygon that cannot be made frees the list it was given.
    ASSERT_EQ(NewPointList(2, &points), noErr);
    // The list is already counted here, so one handle fewer afterwards proves both that it was
    // freed and that the failed creation left nothing behind.
    const int32_t live = TbxLiveHandleCount();
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(CreatePolygonObject(area.get(), points, true, &polygon), memFullErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(polygon, Handle(0));
    EXPECT_EQ(TbxLiveHandleCount(), live - 1);
}

TEST(ShapeGeometry, CopiedPolygonsAndBitmapsOwnTheirDataAndDropTheirCaches) {
    auto area = NewArea();
    Handle points = 0;
    ASSERT_EQ(NewPointList(2, &points), noErr);
    Handle polygon = 0;
    ASSERT_EQ(CreatePolygonObject(area.get(), points, true, &polygon), noErr);
    Handle copy = polygon;
    ASSERT_EQ(DuplicateChartHandle(&copy), noErr);
    ASSERT_EQ(CopyPolygonPoints(copy), noErr);
    // The duplicated object starts with the same points handle in its bytes; CopyPolygonPoints has
    // to replace it, or disposing of both polygons below would free one list twice.
    EXPECT_NE(ObjectGet<int32_t>(copy, kPolyPoints), ObjectGet<int32_t>(polygon, kPolyPoints));
    EXPECT_EQ(PointCount(Handle(ObjectGet<int32_t>(copy, kPolyPoints))), 2);
    for (Handle h : {polygon, copy}) {
        DisposePolygonPoints(h);
        DisposeChartHandle(h);
    }

    Handle bitmap = 0;
    ASSERT_EQ(NewDrawingObject(area.get(), kObjectBitmap, &bitmap), noErr);
    CachedBitmap cache{};
    cache.pixels = NewChartHandle(64);
    cache.size = 64;
    cache.depth = 1;
    cache.rowBytes = 4;
    std::memcpy(ObjectBytes(bitmap) + kBitmapSource, &cache, sizeof cache);
    cache.pixels = NewChartHandle(64);
    std::memcpy(ObjectBytes(bitmap) + kBitmapScaled, &cache, sizeof cache);
    // The count now includes the bitmap object and its two pixel handles, three in all, which the
    // last check expects to be gone.
    const int32_t live = TbxLiveHandleCount();

    // The second copy failing frees the first.
    copy = bitmap;
    ASSERT_EQ(DuplicateChartHandle(&copy), noErr);
    // One allocation succeeds and the next fails, so the source pixels are copied and the scaled
    // ones are not.
    TbxFailAllocationsAfter(1);
    EXPECT_EQ(CopyBitmapObject(area.get(), copy), memFullErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(TbxLiveHandleCount(), live + 1);
    // The same duplicate is copied again after the failure, so a failed copy must leave the object
    // fit for another try. Success adds two pixel handles to the duplicate: live + 3.
    ASSERT_EQ(CopyBitmapObject(area.get(), copy), noErr);
    EXPECT_EQ(TbxLiveHandleCount(), live + 3);

    DropCachedBitmap(area.get(), copy);
    EXPECT_EQ(ObjectGet<int32_t>(copy, kBitmapScaled), 0);
    EXPECT_NE(ObjectGet<int32_t>(copy, kBitmapSource), 0);
    EXPECT_EQ(TbxLiveHandleCount(), live + 2);
    for (Handle h : {bitmap, copy}) {
        DisposeBitmapObject(area.get(), h);
        DisposeChartHandle(h);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live - 2 - 1);
}

} // namespace
