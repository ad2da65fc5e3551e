// Drawing objects and object lists: record sizes, the 32700-object limit,
// list joining and compaction, and scaling rectangles about an origin.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "platform/toolbox/Memory.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DrawingObjects, RecordSizesByKindAndNewObjectTakesTheLayer) {
    const int32_t sizes[] = {0, 76, 62, 34, 98, 64, 64, 80, 64, 34, 0};
    for (uint8_t kind = 0; kind <= 10; kind++) EXPECT_EQ(GetObjectRecordSize(kind), sizes[kind]) << int(kind);

    auto area = NewArea();
    // The layer is set before the object is made, because NewDrawingObject takes it from the area.
    // The new record has id 0 and its handle comes back locked.
    area->Put<int32_t>(kSetLayer, 7);
    Handle object = 0;
    ASSERT_EQ(NewDrawingObject(area.get(), kObjectArc, &object), noErr);
    EXPECT_EQ(TbxGetHandleSize(object), 80);
    EXPECT_EQ(ObjectKind(object), kObjectArc);
    EXPECT_EQ(ObjectGet<int32_t>(object, kObjLayer), 7);
    EXPECT_EQ(ObjectGet<int32_t>(object, kObjId), 0);
    EXPECT_TRUE(IsHandleLocked(object));
    DisposeChartHandle(object);
}

TEST(DrawingObjects, ListsStopAt32700AndRefuseToJoinPastIt) {
    Handle full = 0;
    ASSERT_EQ(NewObjectList(kMaxListObjects, &full), noErr);
    EXPECT_EQ(AppendObjectToList(Handle(2), full), kErrTooManyObjects);
    EXPECT_EQ(ObjectListCount(full), kMaxListObjects);
    EXPECT_EQ(SetObjectListCount(kMaxListObjects + 1, full), kErrTooManyObjects);
    DisposeChartHandle(full);

    Handle a = 0, b = 0;
    ASSERT_EQ(NewObjectList(20000, &a), noErr);
    ASSERT_EQ(NewObjectList(20000, &b), noErr);
    // 20000 + 20000 is 40000, over the limit of 32700. It is also more than a signed 16-bit count
    // can hold: there it would wrap to -25536 and look small.
    EXPECT_EQ(AppendObjectList(a, b), kErrTooManyObjects);
    EXPECT_EQ(ObjectListCount(b), 20000);
    // A list is a 2-byte count followed by 4-byte handles, here 80002 bytes. The unchanged size
    // shows that the refused join did not leave the target grown.
    EXPECT_EQ(TbxGetHandleSize(b), 2 + 20000 * 4);
    DisposeChartHandle(a);
    DisposeChartHandle(b);
}

TEST(DrawingObjects, AppendCompactAndCloneKeepTheOrder) {
    Handle list = 0, more = 0;
    ASSERT_EQ(NewObjectList(3, &list), noErr);
    ObjectListPut(list, 0, Handle(10));
    // Slot 1 stays empty. The append gives 10, empty, 30, 40; compacting closes the gap without
    // changing the order, so the count goes from 4 to 3.
    ObjectListPut(list, 2, Handle(30));
    ASSERT_EQ(NewObjectList(0, &more), noErr);
    ASSERT_EQ(AppendObjectToList(Handle(40), more), noErr);
    ASSERT_EQ(AppendObjectList(more, list), noErr);
    CompactObjectList(list);
    ASSERT_EQ(ObjectListCount(list), 3);
    EXPECT_EQ(ObjectListAt(list, 0), Handle(10));
    EXPECT_EQ(ObjectListAt(list, 1), Handle(30));
    EXPECT_EQ(ObjectListAt(list, 2), Handle(40));

    Handle clone = 0;
    ASSERT_EQ(CloneObjectListHandle(list, &clone), noErr);
    EXPECT_NE(clone, list);
    EXPECT_EQ(ObjectListCount(clone), 3);
    EXPECT_EQ(ObjectListAt(clone, 2), Handle(40));
    // The entries are invented values, so just the list handles are freed; DisposeObjectList would
    // go on to free the objects they name.
    for (Handle h : {list, more, clone}) DisposeChartHandle(h);
}

TEST(DrawingObjects, ScalingKeepsTheRectangleInOrder) {
    struct Case {
        Fixed h, v;
        UnitsRect expect;
    } cases[] = {
        {0x20000, 0x20000, {4000, 0, -2000, 6000}},   // doubled about (0, 0)
        {-0x10000, 0x10000, {2000, -3000, -1000, 0}}, // mirrored left-right
        {0x10000, -0x10000, {1000, 0, -2000, 3000}},  // mirrored upside down
        {0, 0x10000, {2000, 0, -1000, 0}},            // flattened to no width
    };
    for (const Case& c : cases) {
        UnitsRect r{2000, 0, -1000, 3000};
        // ScaleRect works in place, hence the fresh rectangle for each case. Factors are 16.16
        // fixed point: -0x10000 is -1, which sends the edges 0 and 3000 to 0 and -3000. The two
        // must then change places to give left -3000 and right 0.
        ScaleRect(0, 0, c.h, c.v, &r);
        EXPECT_EQ(r.top, c.expect.top);
        EXPECT_EQ(r.left, c.expect.left);
        EXPECT_EQ(r.bottom, c.expect.bottom);
        EXPECT_EQ(r.right, c.expect.right);
        EXPECT_GE(r.top, r.bottom);
        EXPECT_LE(r.left, r.right);
    }
    UnitsRect u;
    const UnitsRect a{10, 0, 0, 10}, b{20, 5, 5, 30};
    UnionUnitsRect(&a, &b, &u);
    // y grows upwards, so the union takes the larger top (20 of 10 and 20) and the smaller bottom
    // (0 of 0 and 5).
    EXPECT_EQ(u.top, 20);
    EXPECT_EQ(u.left, 0);
    EXPECT_EQ(u.bottom, 0);
    EXPECT_EQ(u.right, 30);
}

TEST(DrawingObjects, FailedAllocationsLeaveNothingBehind) {
    auto area = NewArea();
    const int32_t live = TbxLiveHandleCount();
    TbxFailAllocationsAfter(0);
    // Both start non-zero, so the checks for 0 below prove that a failed call clears its result.
    Handle object = Handle(1), list = Handle(1);
    EXPECT_EQ(NewDrawingObject(area.get(), kObjectText, &object), memFullErr);
    EXPECT_EQ(NewObjectList(4, &list), memFullErr);
    TbxClearAllocationFailures();
    EXPECT_EQ(object, Handle(0));
    EXPECT_EQ(list, Handle(0));
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

Handle MakeRect(ChartArea* area, UnitsRect r) {
    Handle h = 0;
    EXPECT_EQ(NewDrawingObject(area, kObjectRectangle, &h), noErr);
    SetObjectRect(h, r);
    return h;
}

TEST(DrawingObjects, RotatedBoundsHoldTheTurnedCornersAndGroupsUniteTheirMembers) {
    auto area = NewArea();
    Handle rect = MakeRect(area.get(), {20480, 0, 0, 40960});
    ObjectPut<int16_t>(rect, kObjRotation, 90);
    UnitsRect b;
    // The angle does not change the stored rectangle; GetObjectBounds works out the turned one.
    // 40960 wide by 20480 high about the centre (20480, 10240) becomes roughly left 10240, right
    // 30720, top 30720, bottom -10240. The tolerance of 64 units leaves room for rounding.
    GetObjectBounds(area.get(), rect, &b);
    EXPECT_NEAR(b.right - b.left, 20480, 64);
    EXPECT_NEAR(b.top - b.bottom, 40960, 64);
    // The centre stays where it was.
    EXPECT_NEAR((b.left + b.right) / 2, 20480, 64);
    EXPECT_NEAR((b.top + b.bottom) / 2, 10240, 64);

    Handle line = 0;
    ASSERT_EQ(NewDrawingObject(area.get(), kObjectLine, &line), noErr);
    ObjectPut<int32_t>(line, kLineFirstV, -5000);
    ObjectPut<int32_t>(line, kLineFirstH, 100000);
    ObjectPut<int32_t>(line, kLineSecondV, -9000);
    ObjectPut<int32_t>(line, kLineSecondH, 100000);
    // The ends were written straight into the record, so the rectangle has to be set by hand to
    // match them.
    SetObjectRect(line, {-5000, 100000, -9000, 100000});
    Handle members = 0;
    ASSERT_EQ(NewObjectList(0, &members), noErr);
    ASSERT_EQ(AppendObjectToList(rect, members), noErr);
    ASSERT_EQ(AppendObjectToList(line, members), noErr);
    Handle group = 0;
    ASSERT_EQ(CreateGroupObject(area.get(), members, &group), noErr);
    const UnitsRect g = GetObjectRect(group);
    // The group unites the turned bounds, not the stored rectangles: its left is b.left, near
    // 10240, although the rectangle's stored left is 0.
    EXPECT_EQ(g.top, b.top);
    EXPECT_EQ(g.left, b.left);
    EXPECT_EQ(g.bottom, b.bottom);
    EXPECT_EQ(g.right, 100000);

    // Moving the group moves its members and what they hold.
    OffsetObject(area.get(), 1000, -2000, group);
    EXPECT_EQ(GetObjectRect(group).right, 101000);
    EXPECT_EQ(GetObjectRect(rect).left, 1000);
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineSecondV), -11000);
    EXPECT_EQ(ObjectGet<int32_t>(line, kLineFirstH), 101000);

    const int32_t live = TbxLiveHandleCount();
    // This frees the group's record and its member list, two handles, and clears the caller's
    // handle. The members live on and are freed one by one below.
    DisposeGroupShell(area.get(), &group);
    EXPECT_EQ(group, Handle(0));
    EXPECT_EQ(TbxLiveHandleCount(), live - 2);
    EXPECT_TRUE(IsValidHandle(rect));
    DisposeChartHandle(rect);
    DisposeChartHandle(line);
}

} // namespace
