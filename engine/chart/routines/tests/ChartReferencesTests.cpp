// The object references of chart routines: the first object, the first
// selected one, an id at the top level (or inside groups where a routine
// searches them), and the errors of each.
#include "engine/chart/routines/ChartReferences.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

// Checks how a reference number is resolved, either to one object or to a list of objects, and
// which error comes back when it cannot be. The fixture gives the test an area of its own, set up
// before and cleared after it. The test starts with the area empty and then adds a rectangle and a
// group, because the answers depend on what the area holds.
constexpr int32_t P = 1024;

class ChartReferences : public ::testing::Test {
protected:
    void SetUp() override { InitAreaContentObjects(area.get(), nullptr); }
    void TearDown() override { ClearAreaContent(area.get()); }
    // Makes an object that is in no list yet; the caller adds it to the area or to a group's
    // members.
    Handle Rectangle() {
        Handle object = 0;
        const UnitsRect box{10 * P, 0, 0, 20 * P};
        EXPECT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
        return object;
    }
    std::unique_ptr<ChartArea> area = NewArea();
};

} // namespace

TEST_F(ChartReferences, ReferencesNameTheFirstObjectOrAnIdAtTheirLevel) {
    ChartArea* a = area.get();
    Handle object = 0, list = 0;
    bool made = false;
    // In an empty area even -1, the first object, is an error.
    EXPECT_EQ(ResolveObjectReference(a, 0, -1, &object), kErrAreaHasNoObjects);
    EXPECT_EQ(ResolveObjectListReference(a, true, -1, &list, &made), kErrAreaHasNoObjects);
    Handle first = Rectangle();
    ASSERT_EQ(AddObjectToArea(a, first), noErr);
    Handle members = 0, group = 0, inner = Rectangle();
    ASSERT_EQ(NewObjectList(0, &members), noErr);
    AppendObjectToList(inner, members);
    ASSERT_EQ(CreateGroupObject(a, members, &group), noErr);
    ASSERT_EQ(AddObjectToArea(a, group), noErr);
    const int32_t innerId = ObjectGet<int32_t>(inner, kObjId);
    const struct {
        int32_t reference;
        uint8_t kind;
        OSErr error;
    } cases[] = {{-1, 0, noErr}, {-5, 0, kErrReferenceBelowFirst}, {0, 0, kErrNothingSelected},
                 {1, 0, noErr},  {1, kObjectText, kErrWrongObjectKind}, {99, 0, kErrNoObjectWithId},
                 {innerId, 0, kErrNoObjectWithId}};
    // Kind 0 accepts any kind, while asking for a text refuses the rectangle with id 1. The id
    // inside the group is not found, as this call looks at the top level.
    for (const auto& c : cases) EXPECT_EQ(ResolveObjectReference(a, c.kind, c.reference, &object), c.error) << c.reference;
    // An id only inside a group is found where groups are searched.
    ASSERT_EQ(ResolveObjectListReference(a, true, innerId, &list, &made), noErr);
    EXPECT_TRUE(made);
    EXPECT_EQ(ObjectListAt(list, 0), inner);
    // A list reported as made is new and the caller's to dispose; otherwise it is the area's own
    // list and must be left alone.
    DisposeChartHandle(list);
    EXPECT_EQ(ResolveObjectListReference(a, false, innerId, &list, &made), kErrNoObjectWithId);
    ASSERT_EQ(ResolveObjectListReference(a, false, -1, &list, &made), noErr);
    EXPECT_FALSE(made);
    EXPECT_EQ(list, a->objectList);
}
