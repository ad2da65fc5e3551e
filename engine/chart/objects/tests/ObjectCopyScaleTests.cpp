// Copying, freeing and fitting drawing objects of every kind: copies own
// their data and start with id 0, a failed copy at any allocation leaves
// nothing behind, and fitting keeps lines straight and gives flat shapes
// their minimum size.
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/toolbox/Memory.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

Handle MakePolygon(ChartArea* area, std::initializer_list<UnitsPoint> points, bool closed) {
    Handle list = 0;
    EXPECT_EQ(NewPointList(int16_t(points.size()), &list), noErr);
    // Point lists count from 1, unlike object lists, which count from 0. A UnitsPoint gives the
    // vertical value first.
    int16_t i = 1;
    for (UnitsPoint p : points) SetPoint(list, i++, p);
    Handle h = 0;
    EXPECT_EQ(CreatePolygonObject(area, list, closed, &h), noErr);
    return h;
}

Handle MakeText(ChartArea* area, const char* text) {
    const Rect r{0, 0, 50, 100};
    TEHandle te = 0;
    EXPECT_EQ(NewTextEditRecord(area, &r, &r, &te), noErr);
    InsertStyledText(area, false, text, int32_t(std::strlen(text)), 0, te);
    // The same box as r in units, 1024 to the point: 50 points down is -51200 and 100 points
    // across is 102400. The sign turns because units grow upwards and view coordinates downwards.
    const UnitsRect u{0, 0, -51200, 102400};
    Handle h = 0;
    EXPECT_EQ(CreateTextObject(area, te, &u, &h), noErr);
    return h;
}

// A page of one object of every kind with a group of two inside.
Handle MakePage(ChartArea* area) {
    Handle list = 0;
    EXPECT_EQ(NewObjectList(0, &list), noErr);
    // Each object is appended as soon as it is made, so the page order is text, picture, chart,
    // polygon, group. The copy test relies on the text being at index 0.
    auto add = [&](Handle h) { EXPECT_EQ(AppendObjectToList(h, list), noErr); };
    add(MakeText(area, "Sales 2026"));
    Handle picture = NewChartHandle(64);
    const UnitsRect pr{0, 0, -10240, 10240};
    Handle pict = 0;
    EXPECT_EQ(CreatePictureObject(area, picture, &pr, &pict), noErr);
    add(pict);
    // A chart of a type without a handler: its record alone.
    Handle record = 0;
    const Rect frame{0, 0, 50, 80};
    EXPECT_EQ(NewDefaultChartRecord(area, 9, &frame, &record), noErr);
    Handle chart = 0;
    const UnitsRect cr{0, 0, -51200, 81920};
    EXPECT_EQ(CreateChartObject(area, &cr, record, &chart), noErr);
    add(chart);
    add(MakePolygon(area, {{0, 0}, {10000, 5000}, {0, 10000}}, true));
    Handle members = 0;
    EXPECT_EQ(NewObjectList(0, &members), noErr);
    const UnitsRect rr{20000, 0, 0, 20000};
    Handle shape = 0, line = 0;
    EXPECT_EQ(CreateShapeObject(area, &rr, 2048, &shape), noErr);
    EXPECT_EQ(CreateLineObject(area, {0, 0}, {5000, 5000}, &line), noErr);
    EXPECT_EQ(AppendObjectToList(shape, members), noErr);
    EXPECT_EQ(AppendObjectToList(line, members), noErr);
    Handle group = 0;
    // The group takes over the member list, and freeing the group later frees the shape and the
    // line too. They are therefore not added to the page themselves.
    EXPECT_EQ(CreateGroupObject(area, members, &group), noErr);
    add(group);
    return list;
}

TEST(ObjectCopy, CopiesOwnTheirDataStartWithIdZeroAndFreeCleanly) {
    auto area = NewArea();
    // The text layer keeps what its first use makes.
    Handle warm = MakeText(area.get(), "x");
    DisposeDrawingObject(area.get(), &warm);
    const int32_t before = TbxLiveHandleCount();
    Handle page = MakePage(area.get());
    // New objects already have id 0, so without ids of their own on the page the check that copies
    // start at 0 would pass even if the id were simply copied.
    for (int16_t i = 0; i < ObjectListCount(page); i++) ObjectPut<int32_t>(ObjectListAt(page, i), kObjId, i + 1);
    Handle copy = 0;
    ASSERT_EQ(CopyObjectList(area.get(), page, &copy), noErr);
    ASSERT_EQ(ObjectListCount(copy), ObjectListCount(page));
    for (int16_t i = 0; i < ObjectListCount(page); i++) {
        Handle a = ObjectListAt(page, i), b = ObjectListAt(copy, i);
        EXPECT_NE(a, b);
        EXPECT_EQ(ObjectKind(a), ObjectKind(b));
        EXPECT_EQ(ObjectGet<int32_t>(b, kObjId), 0) << int(ObjectKind(a));
        // What the kind holds is the copy's own.
        const int32_t at = ObjectKind(a) == kObjectText      ? kTextEdit
                           : ObjectKind(a) == kObjectPicture ? kPictHandle
                           : ObjectKind(a) == kObjectChart   ? kChartRecordHandle
                           : ObjectKind(a) == kObjectPolygon ? kPolyPoints
                                                             : kGroupMembers;
        // The fields hold handles, read here as 32-bit values. Equal values would mean that both
        // objects share one block, which would then be freed twice when the two lists go.
        EXPECT_NE(ObjectGet<int32_t>(a, at), ObjectGet<int32_t>(b, at)) << int(ObjectKind(a));
    }
    // The copied text is whole.
    const TEHandle te = TextObjectRecord(ObjectListAt(copy, 0));
    EXPECT_EQ(reinterpret_cast<TERec*>(TbxDeref(te))->teLength, 10);
    DisposeObjectList(area.get(), &page);
    DisposeObjectList(area.get(), &copy);
    EXPECT_EQ(page, Handle(0));
    // Both lists are freed with their objects and what these hold, so the count has to come back
    // exactly to where it stood before the page was made.
    EXPECT_EQ(TbxLiveHandleCount(), before);
}

TEST(ObjectCopy, AFailureAtAnyAllocationLeavesNothingBehind) {
    auto area = NewArea();
    Handle page = MakePage(area.get());
    const int32_t live = TbxLiveHandleCount();
    // Every allocation in turn fails until the copy goes through.
    for (int64_t allowed = 0;; allowed++) {
        // The first `allowed` allocations succeed and the next one fails, so 0 breaks the very
        // first step of the copy and each round breaks it one step later.
        TbxFailAllocationsAfter(allowed);
        Handle copy = Handle(1);
        const OSErr err = CopyObjectList(area.get(), page, &copy);
        TbxClearAllocationFailures();
        if (err == noErr) {
            // A copy that went through after just a few allocations would mean that the loop had
            // tested almost nothing. The page needs more than 10.
            EXPECT_GT(allowed, 10);
            DisposeObjectList(area.get(), &copy);
            break;
        }
        // Running out of memory while a text is copied may be reported with the text's own error,
        // so both codes are accepted.
        EXPECT_TRUE(err == memFullErr || err == kErrTextNotCopied) << err;
        EXPECT_EQ(copy, Handle(0));
        // This stops the test at the first leak: live is not counted anew, so each later round
        // would fail as well and hide the step that caused it.
        ASSERT_EQ(TbxLiveHandleCount(), live) << "allowed " << allowed;
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
    DisposeObjectList(area.get(), &page);
}

TEST(ObjectScale, FittingKeepsLinesStraightAndFlatShapesTakeTheMinimum) {
    auto area = NewArea();
    // A vertical line keeps both ends on one vertical.
    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {0, 1000}, {-8000, 1000}, &line), noErr);
    const UnitsRect target{20000, 3000, 4000, 9000};
    ASSERT_EQ(ScaleDrawingObject(area.get(), &target, line), noErr);
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineFirstH), ObjectGet<int32_t>(line, kLineSecondH));
    // The height of 8000 is fitted to 16000, from 20000 down to 4000, so the upper end lands on
    // the target's top and the lower on its bottom. The line has no width to take a horizontal
    // factor from; the check asks just that both ends stay on one vertical.
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineFirstV), 20000);
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineSecondV), 4000);

    // A polygon fitted into no width gets 576 units.
    Handle poly = MakePolygon(area.get(), {{0, 0}, {10000, 5000}, {0, 10000}}, false);
    const UnitsRect flat{5000, 2000, 0, 2000};
    ASSERT_EQ(ScaleDrawingObject(area.get(), &flat, poly), noErr);
    const UnitsRect r = GetObjectRect(poly);
    EXPECT_EQ(r.left, 2000);
    // The left edge stays at 2000 and the width is added on the right, up to 2576. The height is
    // fitted as usual, from 10000 to 5000.
    EXPECT_EQ(r.right - r.left, kMinimumFitSize);
    EXPECT_EQ(r.top, 5000);
    EXPECT_EQ(r.bottom, 0);

    // Mirroring a group scales its members; its rectangle stays in order.
    Handle members = 0;
    ASSERT_EQ(NewObjectList(0, &members), noErr);
    const UnitsRect rr{2000, 0, 0, 4000};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &rr, 0, &shape), noErr);
    ASSERT_EQ(AppendObjectToList(shape, members), noErr);
    // The line from the first part goes into this group, so it is freed together with the group at
    // the end.
    ASSERT_EQ(AppendObjectToList(line, members), noErr);
    Handle group = 0;
    ASSERT_EQ(CreateGroupObject(area.get(), members, &group), noErr);
    bool recompute = false;
    // The factors are -1 across and 1 up, about the origin, so the shape's edges 0 and 4000 become
    // -4000 and 0. The flag set here tells the caller that the group's own rectangle still has to
    // be worked out by RecomputeObjectBounds.
    ASSERT_EQ(ScaleObjectByFactors(area.get(), 0, 0, -0x10000, 0x10000, group, &recompute), noErr);
    EXPECT_TRUE(recompute);
    EXPECT_EQ(GetObjectRect(shape).left, -4000);
    EXPECT_EQ(GetObjectRect(shape).right, 0);
    ASSERT_EQ(RecomputeObjectBounds(area.get(), group), noErr);
    EXPECT_LE(GetObjectRect(group).left, GetObjectRect(group).right);
    EXPECT_GE(GetObjectRect(group).top, GetObjectRect(group).bottom);
    DisposeDrawingObject(area.get(), &group);
    DisposeDrawingObject(area.get(), &poly);
}

TEST(ObjectViewRects, FramesGrowByPenFrameAndArrowsAndHandlesByFive) {
    auto area = NewArea();
    const UnitsRect rr{20480, 0, 0, 40960};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &rr, 0, &shape), noErr);
    Rect plain, frame;
    GetObjectViewRect(area.get(), shape, &plain);
    ObjectPut<int16_t>(shape, kShapePen + kPenWidth, 4096);
    GetObjectFrameViewRect(area.get(), shape, &frame);
    // The 4096-unit pen is 4 points wide and lies half outside the edge, so each side grows by 2.
    // The plain rectangle was taken before the pen was widened.
    EXPECT_EQ(plain.left - frame.left, 2);
    EXPECT_EQ(frame.bottom - plain.bottom, 2);

    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {0, 0}, {0, 40960}, &line), noErr);
    ObjectBytes(line)[kLineArrowEnds] = 3;
    GetObjectViewRect(area.get(), line, &plain);
    GetObjectFrameViewRect(area.get(), line, &frame);
    EXPECT_EQ(plain.top - frame.top, 8); // (2 x 256 + 8192) units, 8.5 points
    Rect handles;
    // The return value is the margin itself. It is added around the frame with pen and arrows, not
    // around the plain rectangle, as the next check shows.
    EXPECT_EQ(GetObjectBoundsWithHandles(area.get(), line, &handles), 5);
    EXPECT_EQ(frame.left - handles.left, 5);
    DisposeDrawingObject(area.get(), &shape);
    DisposeDrawingObject(area.get(), &line);
}

} // namespace
