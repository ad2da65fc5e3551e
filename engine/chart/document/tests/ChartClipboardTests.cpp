// Objects through the clipboard and into their field: a copied text gives a
// picture with its block and its text; pastes place independent copies at
// the paste point, one step off a selected object of the same size;
// duplicates repeat their offset and stay on the page; an area saved into
// its field keeps the field's trailer.
#include "engine/chart/document/ChartClipboard.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/Traps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs copy, cut, paste, duplicate and save-to-field on a real offscreen area and checks the
// object list, the scrap and the undo fields afterwards. A test adds objects and selects them
// through the fixture, because cut and duplicate work on the selection, and then finds the results
// by their place in the area's list. The scrap outlives a single test, so the fixture empties it
// on both sides of every one. Coordinates are in units of 1024 to a point, with y growing upwards.
constexpr int32_t P = 1024;

class ChartClipboardTest : public ::testing::Test {
protected:
    // A failed creation is a fatal assertion, and googletest then skips the test body, so no test
    // goes on without an area.
    void SetUp() override {
        TbxResetScrap();
        ASSERT_EQ(CreateOffscreenArea(&handle_), 0);
        area = AreaRecord(handle_);
    }
    // Runs after a failed test too, so that one test's copied objects cannot be pasted by the
    // next.
    void TearDown() override {
        ClearClipboardState();
        TbxResetScrap();
    }
    // The rectangle is given as top, left, bottom, right with top above bottom: {10 * P, 0, 0, 10
    // * P} is a square of 10 points standing on y = 0.
    Handle AddRect(UnitsRect r) {
        Handle object = 0;
        EXPECT_EQ(CreateShapeObject(area, &r, 0, &object), noErr);
        EXPECT_EQ(AddObjectToArea(area, object), noErr);
        return object;
    }
    // The flag is set straight on the object, so the selection group must be rebuilt afterwards to
    // agree with it.
    void SelectOnly(Handle object) {
        DeselectAll(area);
        SetObjectSelected(object, true);
        RebuildSelectionGroup(area);
    }
    // Declared first, so it is constructed before the other members and outlives TearDown, which
    // still needs the chart state.
    StartedChart chart_;
    Handle handle_ = 0;
    ChartArea* area = nullptr;
};

// The vertical coordinate comes first in the point. Integer division may drop half a unit, which
// is why centres are compared to within 1.
UnitsPoint Centre(Handle object) {
    const UnitsRect r = GetObjectRect(object);
    return UnitsPoint{(r.top + r.bottom) / 2, (r.left + r.right) / 2};
}

} // namespace

TEST_F(ChartClipboardTest, ACopiedTextGivesAPictureWithItsBlockAndItsTextAndPastesAreIndependentCopies) {
    Handle text = NewTestTextObject(area, "Revenue", UnitsRect{50 * P, -40 * P, 30 * P, 40 * P});
    ASSERT_EQ(AddObjectToArea(area, text), noErr);
    SelectOnly(text);
    CopyObjects(area, true);
    Handle picture = 0, plain = 0;
    ASSERT_EQ(GetScrapHandle(MakeFourCharCode("PICT"), &picture), noErr);
    ASSERT_TRUE(picture);
    EXPECT_GT(FindPrivateBlock(area, picture), 10) << "the block follows the picture";
    ASSERT_EQ(GetScrapHandle(MakeFourCharCode("TEXT"), &plain), noErr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(plain)), size_t(TbxGetHandleSize(plain))), "Revenue");
    // Both handles are given back before pasting, so the pasted objects cannot depend on them.
    TbxDisposeHandle(picture);
    TbxDisposeHandle(plain);

    // Nothing selected, no click: the first copy lands on the centre of the
    // page's visible part; the second over the first, which it is as large
    // as, one grid step right and down.
    DeselectAll(area);
    UnitsRect page = area->Get<UnitsRect>(kSetPageRect), view;
    ViewRectToUnitsRect(area, &area->viewRect, &view);
    // Intersects the two rectangles. As y grows upwards, the lower top and the higher bottom bound
    // the common part.
    page = UnitsRect{std::min(page.top, view.top), std::max(page.left, view.left), std::max(page.bottom, view.bottom),
                     std::min(page.right, view.right)};
    // Read before pasting, because the paste moves the counter on: with 1 here the pasted object
    // must get id 2.
    const int32_t ids = area->Get<int32_t>(kSetLastObjectId);
    Paste(area);
    ASSERT_EQ(ObjectListCount(area->objectList), 2);
    Handle first = ObjectListAt(area->objectList, 1);
    EXPECT_NE(first, text);
    EXPECT_EQ(ObjectGet<int32_t>(first, kObjId), ids + 1);
    EXPECT_TRUE(ObjectFlags(first) & kObjectSelected);
    EXPECT_EQ(area->actionCode, 5);
    EXPECT_EQ(area->undoKind, kUndoAdd);
    const UnitsPoint centre = Centre(first);
    EXPECT_NEAR(centre.x, (page.left + page.right) / 2, 1);
    EXPECT_NEAR(centre.y, (page.top + page.bottom) / 2, 1);
    Paste(area);
    ASSERT_EQ(ObjectListCount(area->objectList), 3);
    Handle second = ObjectListAt(area->objectList, 2);
    EXPECT_NE(TextObjectRecord(second), TextObjectRecord(first)) << "a copy of its own";
    const int32_t step = area->Get<int32_t>(kSetGridStep);
    EXPECT_EQ(GetObjectRect(second).left, GetObjectRect(first).left + step);
    // Down is a subtraction, as y grows upwards.
    EXPECT_EQ(GetObjectRect(second).top, GetObjectRect(first).top - step);
    EXPECT_FALSE(ObjectFlags(first) & kObjectSelected) << "only the pasted objects stay selected";
}

TEST_F(ChartClipboardTest, CutTakesTheSelectionAwayUndoablyAndPastesBack) {
    Handle keep = AddRect(UnitsRect{10 * P, 0, 0, 10 * P});
    Handle cut = AddRect(UnitsRect{40 * P, 20 * P, 20 * P, 60 * P});
    SelectOnly(cut);
    CutObjects(area, 1);
    ASSERT_EQ(ObjectListCount(area->objectList), 1);
    EXPECT_EQ(ObjectListAt(area->objectList, 0), keep);
    EXPECT_EQ(area->undoKind, kUndoCut);
    EXPECT_EQ(area->actionCode, 6);
    EXPECT_TRUE(area->modified);
    // One call serves both directions: the first undoes the cut and the next, with nothing done in
    // between, redoes it.
    UndoOrRedo(area);
    EXPECT_EQ(ObjectListCount(area->objectList), 2) << "undo puts it back";
    UndoOrRedo(area);
    EXPECT_EQ(ObjectListCount(area->objectList), 1) << "redo cuts it again";
    // A plain picture on the system clipboard becomes a picture object.
    ClearClipboardState();
    Handle picture = 0;
    const Rect frame{0, 0, 30, 40};
    picture = TbxOpenPicture(&frame);
    TbxPaintRect(&frame);
    TbxClosePicture();
    // The scrap is emptied first so that no format left by the cut stands beside the plain
    // picture.
    TbxZeroScrap();
    PutScrapHandle(MakeFourCharCode("PICT"), picture);
    TbxDisposeHandle(picture);
    ClearClipboardState();
    Paste(area);
    ASSERT_EQ(ObjectListCount(area->objectList), 2);
    Handle pasted = ObjectListAt(area->objectList, 1);
    EXPECT_EQ(ObjectKind(pasted), kObjectPicture);
    // The frame reads top, left, bottom, right, so it is 40 pixels wide and must give 40 * 1024 =
    // 40960 units.
    EXPECT_EQ(GetObjectRect(pasted).right - GetObjectRect(pasted).left, 40 * P) << "a pixel becomes a point";
}

TEST_F(ChartClipboardTest, DuplicatesRepeatTheirOffsetAndFallBackToNoneWithOneBeepAtThePagesEdge) {
    Handle object = AddRect(UnitsRect{10 * P, 0, 0, 10 * P});
    SelectOnly(object);
    // With no offset set by the test, the copy lands 10 points right and 10 down: left goes from 0
    // to 10 * P and top from 10 * P to 0.
    DuplicateSelection(area);
    ASSERT_EQ(ObjectListCount(area->objectList), 2);
    Handle one = ObjectListAt(area->objectList, 1);
    EXPECT_EQ(GetObjectRect(one).left, 10 * P);
    EXPECT_EQ(GetObjectRect(one).top, 0);
    // The first entry is the shift to the right, the second the shift upwards. The next copy is
    // measured from the first duplicate, which is now the selection: left 10 + 20 = 30 points, top
    // 0 - 5 = -5 points.
    area->duplicateOffset[0] = 20 * P;
    area->duplicateOffset[1] = -5 * P;
    DuplicateSelection(area);
    Handle two = ObjectListAt(area->objectList, 2);
    EXPECT_EQ(GetObjectRect(two).left, GetObjectRect(one).left + 20 * P) << "the last offset first";
    EXPECT_EQ(GetObjectRect(two).top, GetObjectRect(one).top - 5 * P);

    // At the page's right edge neither offset keeps it on the page.
    const UnitsRect page = area->Get<UnitsRect>(kSetPageRect);
    // Only one point is free on the right, so a shift of 10 points would end 9 points beyond the
    // page and one of 20 points 19 beyond it.
    Handle edge = AddRect(UnitsRect{0, page.right - 4 * P, -4 * P, page.right - P});
    SelectOnly(edge);
    // The counter is compared as a difference, because it may already hold beeps from earlier
    // work.
    const int beeps = TbxSysBeepCount();
    DuplicateSelection(area);
    EXPECT_EQ(TbxSysBeepCount(), beeps + 1);
    Handle copy = ObjectListAt(area->objectList, int16_t(ObjectListCount(area->objectList) - 1));
    EXPECT_EQ(GetObjectRect(copy).left, GetObjectRect(edge).left) << "no offset";
    EXPECT_EQ(area->undoKind, kUndoAdd);
}

namespace {
// Kept in a static because the engine's answers are plain functions that get no pointer to the
// test. It must be cleared before each save.
std::vector<uint8_t>& Stored() {
    static std::vector<uint8_t> bytes;
    return bytes;
}
int32_t& FieldSize() {
    static int32_t size = 20;
    return size;
}
// Fills the value with 1, 2, 3 and so on, so that its last bytes can be recognised: 20 bytes end
// in 15 to 20. The handle is passed on in the block and not disposed of here.
void AnswerFieldValue(EngineCallbackBlock* block) {
    Handle h = TbxNewHandle(FieldSize());
    for (int32_t i = 0; i < FieldSize(); i++) TbxDeref(h)[i] = uint8_t(i + 1);
    block->textHandle = h;
}
// Copies the bytes out and leaves the handle to the caller.
void KeepStoredValue(EngineCallbackBlock* block) {
    const Handle h = block->textHandle;
    Stored().assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
}
} // namespace

TEST_F(ChartClipboardTest, AnAreaSavedIntoItsFieldKeepsTheFieldsTrailer) {
    AddRect(UnitsRect{10 * P, 0, 0, 10 * P});
    area->tableNumber = 1;
    area->fieldNumber = 2;
    // The engine's port is not drawn into here.
    chart_.State()->enginePort = nullptr;
    // Callback 17 hands out the field's present value, and 18 receives the value to be stored.
    EngineRecorder engine{17, 18};
    engine.Answer(17, AnswerFieldValue);
    engine.Answer(18, KeepStoredValue);
    struct Case {
        int32_t fieldSize;
        uint8_t trailer[6];
    };
    // The value of 20 bytes keeps its last six, 15 to 20. The one of 16 bytes ends in 11 to 16,
    // yet zeros are expected: it is too short to have a trailer.
    for (const Case& c : {Case{20, {15, 16, 17, 18, 19, 20}}, Case{16, {0, 0, 0, 0, 0, 0}}}) {
        FieldSize() = c.fieldSize;
        Stored().clear();
        // Set again in each round, because a save clears it and an area already stored sends
        // nothing.
        area->unstored = 1;
        SaveAreaToField(area);
        // Fatal, since the next check steps back six bytes from the end.
        ASSERT_GT(Stored().size(), 6u) << c.fieldSize;
        EXPECT_EQ(0, std::memcmp(Stored().data() + Stored().size() - 6, c.trailer, 6)) << c.fieldSize;
        EXPECT_EQ(area->unstored, 0);
        // The value reads back as the area's objects.
        Handle value = TbxNewHandle(int32_t(Stored().size()));
        std::memcpy(TbxDeref(value), Stored().data(), Stored().size());
        const int32_t at = FindPrivateBlock(area, value);
        ASSERT_GT(at, 0);
        Handle list = 0;
        ASSERT_EQ(ReadPrivateBlock(area, nullptr, &list, at, value), noErr);
        EXPECT_EQ(ObjectListCount(list), 1);
        DisposeObjectList(area, &list);
        TbxDisposeHandle(value);
    }
    // Stored already: nothing is sent.
    engine.sent.clear();
    SaveAreaToField(area);
    EXPECT_TRUE(engine.sent.empty());
}

namespace {
void ControlHeld(uint8_t keys[16]) {
    std::memset(keys, 0, 16);
    // Key 59 falls in byte 59 >> 3 = 7, at bit 59 & 7 = 3 counted from the high end, so keys[7]
    // becomes 0x10.
    keys[59 >> 3] = uint8_t(0x80 >> (59 & 7));
}
} // namespace

TEST_F(ChartClipboardTest, HoldingControlGivesAPictureWithoutComments) {
    Handle text = NewTestTextObject(area, "Revenue", UnitsRect{50 * P, -40 * P, 30 * P, 40 * P});
    ASSERT_EQ(AddObjectToArea(area, text), noErr);
    Handle with = 0, without = 0;
    ASSERT_EQ(PictureOfObjects(area, area->objectList, &with), noErr);
    const TrapRoutine saved = TbxNGetTrapAddress(kTrapGetKeys, 1);
    TbxNSetTrapAddress(AsTrapRoutine(&ControlHeld), kTrapGetKeys, 1);
    const OSErr err = PictureOfObjects(area, area->objectList, &without);
    // Restored before the error is asserted: a failed assertion leaves the test at once, and later
    // tests would go on seeing the key held.
    TbxNSetTrapAddress(saved, kTrapGetKeys, 1);
    ASSERT_EQ(err, noErr);
    // The text's comments (its beginning, centre and end) are left out.
    EXPECT_LT(TbxGetHandleSize(without), TbxGetHandleSize(with));
    Rect a, b;
    TbxGetPictureFrame(with, &a);
    TbxGetPictureFrame(without, &b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the same frame";
    TbxDisposeHandle(with);
    TbxDisposeHandle(without);
    // An empty list gives the one invisible line.
    Handle none = 0, empty = 0;
    ASSERT_EQ(NewObjectList(0, &none), noErr);
    ASSERT_EQ(PictureOfObjects(area, none, &empty), noErr);
    TbxGetPictureFrame(empty, &a);
    EXPECT_EQ(a.right - a.left, 1);
    TbxDisposeHandle(empty);
    TbxDisposeHandle(none);
}
