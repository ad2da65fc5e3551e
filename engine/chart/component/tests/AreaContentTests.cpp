// An area's content: ids given to added objects and group members, the
// page a new area gets, and hot links that lose their objects.
#include "engine/chart/component/AreaContent.h"

#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t P = 1024;

class AreaContent : public ::testing::Test {
protected:
    void SetUp() override { InitAreaContentObjects(area.get(), nullptr); }
    void TearDown() override { ClearAreaContent(area.get()); }
    Handle Rectangle() {
        Handle object = 0;
        const UnitsRect box{10 * P, 0, 0, 20 * P};
        EXPECT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
        return object;
    }
    static int32_t Id(Handle object) { return ObjectGet<int32_t>(object, kObjId); }
    std::unique_ptr<ChartArea> area = NewArea();
};

} // namespace

TEST_F(AreaContent, ANewAreaHasAPageCentredOnTheOrigin) {
    const int32_t top = area->Get<int32_t>(kSetPageRect), left = area->Get<int32_t>(kSetPageRect + 4);
    const int32_t bottom = area->Get<int32_t>(kSetPageRect + 8), right = area->Get<int32_t>(kSetPageRect + 12);
    EXPECT_EQ(right - left, area->Get<int32_t>(kSetPageWidth));
    EXPECT_EQ(top - bottom, area->Get<int32_t>(kSetPageHeight));
    EXPECT_EQ(left, -(area->Get<int32_t>(kSetPageWidth) >> 1));
    EXPECT_EQ(top, area->Get<int32_t>(kSetPageHeight) >> 1);
    EXPECT_EQ(ObjectListCount(area->objectList), 0);
}

TEST_F(AreaContent, AddedObjectsAndEveryGroupMemberGetNewIds) {
    ChartArea* a = area.get();
    ASSERT_EQ(AddObjectToArea(a, Rectangle()), noErr);
    Handle members = 0, group = 0;
    ASSERT_EQ(NewObjectList(0, &members), noErr);
    Handle first = Rectangle(), second = Rectangle();
    SetObjectId(first, 7);
    SetObjectId(second, 7);
    AppendObjectToList(first, members);
    AppendObjectToList(second, members);
    ASSERT_EQ(CreateGroupObject(a, members, &group), noErr);
    ASSERT_EQ(AddObjectToArea(a, group), noErr);
    EXPECT_EQ(Id(ObjectListAt(a->objectList, 0)), 1);
    EXPECT_EQ(Id(group), 2);
    EXPECT_EQ(Id(first), 3);
    EXPECT_EQ(Id(second), 4);
    EXPECT_EQ(a->Get<int32_t>(kSetLastObjectId), 4);
}

TEST_F(AreaContent, AHotLinkThatLosesAllItsObjectsGoesFromTheEngineWhenTheUndoGoes) {
    ChartArea* a = area.get();
    Handle kept = Rectangle(), gone = Rectangle();
    ASSERT_EQ(AddObjectToArea(a, kept), noErr);
    ASSERT_EQ(AddObjectToArea(a, gone), noErr);
    auto link = [&](const char* name, Handle object) {
        Handle covered = 0;
        EXPECT_EQ(NewObjectList(0, &covered), noErr);
        AppendObjectToList(object, covered);
        AppendHotLink(a, NewHotLinkNode(reinterpret_cast<const uint8_t*>(name), MakeFourCharCode("PICT"), covered));
    };
    link("\4Kept", kept);
    link("\4Gone", gone);
    EngineRecorder engine({52, 53, 54, 63});
    SetObjectFlags(gone, uint16_t(ObjectFlags(gone) | kObjectDeleted));
    RemoveDeletedFromHotLinks(a);
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{52}) << "the changed hot link is announced";
    // Undo brings the object back into its hot link.
    RestoreHotLinkLists(a, false);
    EXPECT_EQ(ObjectListCount(HotLinkObjects(HotLinkNext(a->hotLinkList))), 1);
    RemoveDeletedFromHotLinks(a);
    engine.sent.clear();
    DiscardHotLinkUndo(a);
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{54, 63, 53}));
    ASSERT_EQ(CountHotLinks(a->hotLinkList), 1);
    EXPECT_EQ(HotLinkName(a->hotLinkList)[1], 'K');
}
