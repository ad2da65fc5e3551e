// An area's content: ids given to added objects and group members, the
// page a new area gets, and hot links that lose their objects.
#include "engine/chart/component/AreaContent.h"

#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Pictures.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

// Area units for one unit of a picture's frame: a picture 30 wide is expected to measure 30 * P.
constexpr int32_t P = 1024;

// The area is a member, so it exists before SetUp fills it and outlives TearDown, which clears its
// content. Rectangle only creates an object; a test must add it to the area itself.
class AreaContent : public ::testing::Test {
protected:
    void SetUp() override { InitAreaContentObjects(area.get(), nullptr); }
    void TearDown() override { ClearAreaContent(area.get()); }
    Handle Rectangle() {
        Handle object = 0;
        // The order is top, left, bottom, right with y growing upward, so this box is 20 * P wide
        // and 10 * P high.
        const UnitsRect box{10 * P, 0, 0, 20 * P};
        EXPECT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
        return object;
    }
    static int32_t Id(Handle object) { return ObjectGet<int32_t>(object, kObjId); }
    std::unique_ptr<ChartArea> area = NewArea();
};

} // namespace

// The page rectangle is four int32 values in the order top, left, bottom, right. Half sizes are
// rounded down by the shift, so an odd width of 5 would run from -2 to 3; that is why the size and
// the top-left corner are checked rather than all four sides.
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
    // Both members carry the same id beforehand, so the test fails if adding the group keeps ids
    // that are already set.
    SetObjectId(first, 7);
    SetObjectId(second, 7);
    AppendObjectToList(first, members);
    AppendObjectToList(second, members);
    ASSERT_EQ(CreateGroupObject(a, members, &group), noErr);
    ASSERT_EQ(AddObjectToArea(a, group), noErr);
    // Ids run on from the area's last one, a group before its members: the lone rectangle takes 1,
    // the group 2, its members 3 and 4 in list order.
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
    // Builds the node directly instead of publishing it, with a list of its own for the one
    // object. The octal escape in the name is its length byte, so it must match the letters that
    // follow.
    auto link = [&](const char* name, Handle object) {
        Handle covered = 0;
        EXPECT_EQ(NewObjectList(0, &covered), noErr);
        AppendObjectToList(object, covered);
        AppendHotLink(a, NewHotLinkNode(reinterpret_cast<const uint8_t*>(name), MakeFourCharCode("PICT"), covered));
    };
    link("\4Kept", kept);
    link("\4Gone", gone);
    EngineRecorder engine({52, 53, 54, 63});
    // Deleting here only sets a flag; the object stays in the area, which is what lets its hot
    // link get it back.
    SetObjectFlags(gone, uint16_t(ObjectFlags(gone) | kObjectDeleted));
    RemoveDeletedFromHotLinks(a);
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{52}) << "the changed hot link is announced";
    // Undo brings the object back into its hot link.
    RestoreHotLinkLists(a, false);
    // The emptied node was still second in the list, waiting for the undo to be dropped. The
    // object keeps its deleted flag after the restore, so the next removal empties the hot link
    // again.
    EXPECT_EQ(ObjectListCount(HotLinkObjects(HotLinkNext(a->hotLinkList))), 1);
    RemoveDeletedFromHotLinks(a);
    engine.sent.clear();
    DiscardHotLinkUndo(a);
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{54, 63, 53}));
    ASSERT_EQ(CountHotLinks(a->hotLinkList), 1);
    // Byte 0 is the length, so byte 1 is the first letter, which tells the kept name from the
    // other one.
    EXPECT_EQ(HotLinkName(a->hotLinkList)[1], 'K');
}

namespace {

Handle gLinkData = 0;
int32_t gLinkStamp = 0;
int16_t gLinkError = 0;
// The engine keeps the data it gives (the component takes a copy): what was
// served last goes when the next is served.
Handle gServed = 0;
// Serves gLinkData once: the handle moves to gServed and the variable is cleared, so a request
// without fresh data gets 0. The handle served before is freed first, which means a test must set
// new data for each answer it expects to carry any.
void AnswerLinkData(EngineCallbackBlock* block) {
    if (gServed) TbxDisposeHandle(gServed);
    gServed = gLinkData;
    block->handle.Set(gLinkData);
    block->long2.Set(gLinkStamp);
    block->result = gLinkError;
    gLinkData = 0;
}
// The handle is exactly as long as the text, without a terminating zero.
Handle TextData(const char* text) {
    Handle h = TbxNewHandle(int32_t(std::strlen(text)));
    std::memcpy(TbxDeref(h), text, std::strlen(text));
    return h;
}

} // namespace

TEST_F(AreaContent, LinkedChartsTakeTheirTextDataWhenItsStampMoves) {
    ChartArea* a = area.get();
    Handle chart = NewTestChart(a, kValueReal, {{1, 2}}, Rect{0, 0, 100, 200});
    ASSERT_TRUE(chart);
    Handle object = 0;
    const UnitsRect box{50 * P, 0, 0, 100 * P};
    ASSERT_EQ(CreateChartObject(a, &box, chart, &object), noErr);
    ASSERT_EQ(AddObjectToArea(a, object), noErr);
    ASSERT_EQ(SetObjectLink(object, 0, MakeFourCharCode("TTR "), reinterpret_cast<const uint8_t*>("\5Sales")), noErr);
    EngineRecorder engine({55, 58});
    engine.Answer(55, AnswerLinkData);
    SubscribeLinkedObjects(a, a->objectList);
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{58});
    // Tabs part the columns and returns the rows; the first row names the series after an empty
    // corner, and each later row starts with its label. P becomes 2, 4, 8 and Q becomes 0.5, 6, 1,
    // replacing the chart's single series of two values. Series and entries count from 1, so entry
    // 3 of series 1 is 8.
    gLinkData = TextData("\tP\tQ\rr\t2\t0.5\rs\t4\t6\rt\t8\t1");
    gLinkStamp = 7;
    EXPECT_TRUE(RefreshLinkedObjects(a, a->objectList));
    Handle series = ChartHandleAt(ChartRecordOf(object), kChSeriesList);
    ASSERT_EQ(SeriesCount(series), 2);
    EXPECT_EQ(SeriesEntryCount(SeriesValues(series, 1)), 3);
    EXPECT_EQ(GetSeriesValue(a, 0, 3, SeriesValues(series, 1)), 8);
    // The same stamp again: nothing changes; a hot link the engine no
    // longer knows loses the link.
    gLinkData = TextData("\tP\rr\t99\rs\t98");
    EXPECT_FALSE(RefreshLinkedObjects(a, a->objectList));
    EXPECT_EQ(SeriesCount(ChartHandleAt(ChartRecordOf(object), kChSeriesList)), 2);
    gLinkError = 1;
    // No new data was set, so the callback frees the second text and leaves gServed at 0 while it
    // answers with the error.
    EXPECT_FALSE(RefreshLinkedObjects(a, a->objectList));
    gLinkError = 0;
    EXPECT_EQ(gServed, 0u) << "the engine's data freed";
    EXPECT_EQ(ObjectBytes(object)[kObjLinkLength], 0);
}

TEST_F(AreaContent, APictureTakesItsFramesSizeWhenFittedAndAnEmptyOneIsNotKept) {
    ChartArea* a = area.get();
    // Nothing is painted for a zero size, so picture(0, 0) gives a picture with an empty frame.
    auto picture = [](int16_t width, int16_t height) {
        const Rect bounds{0, 0, height, width};
        Handle h = TbxOpenPicture(&bounds);
        if (width > 0 && height > 0) TbxPaintRect(&bounds);
        TbxClosePicture();
        return h;
    };
    Handle object = 0;
    const UnitsRect box{50 * P, 10 * P, 10 * P, 60 * P};
    ASSERT_EQ(CreatePictureObject(a, picture(5, 5), &box, &object), noErr);
    ASSERT_EQ(AddObjectToArea(a, object), noErr);
    // With this byte set the object takes the new picture's size: the box of 50 by 40 becomes 30
    // by 20, measured from its top-left corner.
    ObjectBytes(object)[kPictFit] = 1;
    SetPicture(a, picture(30, 20), object);
    int32_t width = 0, height = 0;
    GetObjectSize(object, &width, &height);
    EXPECT_EQ(width, 30 * P);
    EXPECT_EQ(height, 20 * P);
    EXPECT_EQ(GetObjectRect(object).left, 10 * P) << "the top-left stays";
    EXPECT_EQ(GetObjectRect(object).top, 50 * P);
    // Counted before the empty picture is made: that adds one handle, then both it and the old
    // picture go, which leaves one fewer.
    const int32_t live = TbxLiveHandleCount();
    SetPicture(a, picture(0, 0), object);
    EXPECT_FALSE(ObjectGet<int32_t>(object, kPictHandle));
    EXPECT_EQ(TbxLiveHandleCount(), live - 1) << "the old picture and the empty one are freed";
}

TEST_F(AreaContent, HotLinksArePublishedWidenedAnnouncedAndUnpublished) {
    ChartArea* a = area.get();
    Handle first = Rectangle(), second = Rectangle(), third = Rectangle();
    for (Handle object : {first, second, third}) ASSERT_EQ(AddObjectToArea(a, object), noErr);
    Handle list = 0;
    ASSERT_EQ(NewObjectList(0, &list), noErr);
    AppendObjectToList(third, list);
    const uint8_t* name = reinterpret_cast<const uint8_t*>("\5Sales");
    const FourCharCode pict = MakeFourCharCode("PICT");
    EngineRecorder engine({52, 53, 54, 59, 63});
    ASSERT_EQ(PublishHotLink(a, name, list), noErr);
    // The comparison is exact, so both the order of the engine calls and the repeated 52 are part
    // of what is checked.
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{52, 59, 52}));
    EXPECT_EQ(a->modified, 1);
    // Widened by the first object: the area's stacking order holds.
    SetObjectListCount(0, list);
    AppendObjectToList(first, list);
    // The capitals differ from the published name on purpose, as hot link names match without
    // regard to case.
    ASSERT_EQ(AddObjectsToHotLink(a, list, pict, reinterpret_cast<const uint8_t*>("\5SALES")), noErr);
    Handle covered = HotLinkObjects(a->hotLinkList);
    ASSERT_EQ(ObjectListCount(covered), 2);
    EXPECT_EQ(ObjectListAt(covered, 0), first);
    EXPECT_EQ(ObjectListAt(covered, 1), third);
    // An unknown name is answered with 5, here and when unpublishing.
    EXPECT_EQ(AddObjectsToHotLink(a, list, pict, reinterpret_cast<const uint8_t*>("\4Cost")), 5);
    // A changed object announces its hot link once; an unchanged one none.
    engine.sent.clear();
    // No hot link covers the second object, so its change must stay silent.
    SetObjectChangedFlag(second, true);
    PropagateHotLinkChanges(a);
    EXPECT_TRUE(engine.Selectors().empty());
    SetObjectChangedFlag(third, true);
    PropagateHotLinkChanges(a);
    EXPECT_EQ(engine.Selectors(), std::vector<int16_t>{54});
    // Announcing clears the object's changed flag, so the same change is not announced again by a
    // later pass.
    EXPECT_EQ(ObjectFlags(third) & kObjectChanged, 0);
    engine.sent.clear();
    EXPECT_EQ(UnpublishHotLink(a, pict, reinterpret_cast<const uint8_t*>("\4Cost")), 5);
    EXPECT_EQ(UnpublishHotLink(a, pict, name), noErr);
    // The failed attempt above was recorded too, so this exact sequence also shows that it sent
    // nothing.
    EXPECT_EQ(engine.Selectors(), (std::vector<int16_t>{54, 63, 53}));
    EXPECT_FALSE(a->hotLinkList);
    // The list is still the test's own to free after publishing and widening.
    DisposeChartHandle(list);
}
