// The selection, grouping, the stacking order and the undo record: what is
// selected by rectangles, where groups and reordered objects land, and what
// Undo, Redo and discarding bring back or free.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Memory.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Units in one point; the tests multiply by it to write positions in points.
constexpr int32_t P = 1024;

// An area whose page holds n rectangles of 10 points, side by side 20
// points apart at y 10..20, ids 1 to n.
class Page : public ::testing::Test {
protected:
    void Make(int n) {
        area = NewArea();
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
        for (int i = 0; i < n; i++) {
            // Object i spans x from 10 + 20i to 20 + 20i points, so the third lies at 50 to 60.
            // Top and bottom are negative because units grow upwards: -10 to -20 here is y 10 to
            // 20 in the view.
            const UnitsRect r{-10 * P, (10 + 20 * i) * P, -20 * P, (20 + 20 * i) * P};
            Handle h = 0;
            ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &h), noErr);
            SetObjectId(h, i + 1);
            ASSERT_EQ(AppendObjectToList(h, area->objectList), noErr);
        }
        // New ids continue from this number, which is why the first group on a page of 6 gets id
        // 7.
        area->Put<int32_t>(kSetLastObjectId, n);
    }
    void TearDown() override {
        if (!area) return;
        // The undo record goes first, while the objects it may refer to still exist. The selection
        // group's members are the page's own objects, so just its shell is freed; the object list
        // then frees each object once.
        DiscardChartUndo(area.get());
        DisposeGroupShell(area.get(), &area->selectionGroup);
        DisposeObjectList(area.get(), &area->objectList);
    }
    Handle At(int i) const { return ObjectListAt(area->objectList, int16_t(i)); }
    std::vector<int32_t> Ids() const {
        std::vector<int32_t> ids;
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++)
            ids.push_back(ObjectGet<int32_t>(At(i), kObjId));
        return ids;
    }
    void Select(std::initializer_list<int> indexes) {
        // This adds to what is already selected, so tests call DeselectAll first when they want a
        // new selection. The flags alone are not enough: the selection group has to be rebuilt
        // from them before a command uses it.
        for (int i : indexes) SetObjectSelected(At(i), true);
        RebuildSelectionGroup(area.get());
    }
    std::unique_ptr<ChartArea> area;
};

TEST_F(Page, RectanglesSelectInsideOrMeetingAndToggleWithReplace) {
    Make(3);
    // Touches the first rectangle's right edge (x = 20) only.
    const Rect touching{5, 20, 25, 25};
    // With 0 as the second argument an object must lie inside the rectangle; with 1 it is enough
    // that the two meet, even along an edge.
    SelectObjectsInRect(area.get(), 0, true, 1, &touching);
    EXPECT_EQ(CountSelectedObjects(area->objectList), 0);
    SelectObjectsInRect(area.get(), 1, true, 1, &touching);
    EXPECT_TRUE(ObjectFlags(At(0)) & kObjectSelected);
    EXPECT_EQ(CountSelectedObjects(area->objectList), 1);
    EXPECT_EQ(ObjectListCount(GetSelectionList(area.get())), 1);

    // Toggle the two inside (the first goes off, the second on), the third
    // outside is deselected.
    SetObjectSelected(At(2), true);
    const Rect firstTwo{5, 5, 25, 55};
    // The rectangle ends at x = 55 and the third object spans 50 to 60. It is cut, not enclosed,
    // so it counts as outside and loses its selection, while the two enclosed ones are toggled.
    SelectObjectsInRect(area.get(), 0, true, 2, &firstTwo);
    EXPECT_FALSE(ObjectFlags(At(0)) & kObjectSelected);
    EXPECT_TRUE(ObjectFlags(At(1)) & kObjectSelected);
    EXPECT_FALSE(ObjectFlags(At(2)) & kObjectSelected);
    EXPECT_EQ(GetSingleSelectedObject(area.get(), false), At(1));

    // Select All leaves hidden objects alone.
    SetObjectVisible(At(2), false);
    SelectAll(area.get());
    EXPECT_EQ(CountSelectedObjects(area->objectList), 2);
    EXPECT_FALSE(ObjectFlags(At(2)) & kObjectSelected);
    DeselectAll(area.get());
    // DeselectAll drops the selection group as well as the flags.
    EXPECT_EQ(area->selectionGroup, Handle(0));
    EXPECT_EQ(CountSelectedObjects(area->objectList), 0);
}

TEST_F(Page, GroupingTakesTheBackMostPlaceAndUndoSplitsItAgain) {
    Make(6);
    Select({1, 4});
    GroupSelection(area.get());
    ASSERT_EQ(ObjectListCount(area->objectList), 5);
    const Handle group = At(1);
    EXPECT_EQ(ObjectKind(group), kObjectGroup);
    // Ids 2 and 5 become members. The new group, id 7, takes the place of id 2, the one further
    // back, and the objects in between keep their order.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 7, 3, 4, 6}));
    EXPECT_EQ(GetSingleSelectedObject(area.get(), true), group);
    EXPECT_EQ(area->undoKind, kUndoGroup);

    // One function goes both ways: the first call undoes, the next one redoes. Undo returns each
    // member to its own former place, with id 5 again behind id 6 in the stack.
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CountSelectedObjects(area->objectList), 2) << "the members selected as before";
    UndoOrRedo(area.get());
    EXPECT_EQ(ObjectListCount(area->objectList), 5);
    EXPECT_EQ(area->undoDone, 1);
    const int32_t live = TbxLiveHandleCount();
    DiscardChartUndo(area.get());
    EXPECT_LT(TbxLiveHandleCount(), live) << "the kept list";
    // After a redo the group is part of the page, so discarding the record must free the kept list
    // but leave the group alone and unmarked.
    EXPECT_FALSE(ObjectFlags(At(1)) & kObjectDeleted);
}

TEST_F(Page, UngroupingPutsTheMembersInTheGroupsPlaceSelected) {
    Make(5);
    Select({1, 3});
    GroupSelection(area.get());
    DiscardChartUndo(area.get());
    ASSERT_EQ(Ids(), (std::vector<int32_t>{1, 6, 3, 5}));
    UngroupSelection(area.get());
    // The members come back next to each other where the group stood. Ungrouping therefore does
    // not restore the order from before grouping: id 4 now lies behind id 3.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 4, 3, 5}));
    EXPECT_EQ(CountSelectedObjects(area->objectList), 2);
    EXPECT_EQ(area->undoKind, kUndoUngroup);
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 6, 3, 5}));
    EXPECT_FALSE(ObjectFlags(At(1)) & kObjectDeleted);
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 4, 3, 5}));
    const int32_t live = TbxLiveHandleCount();
    DiscardChartUndo(area.get());
    // After the redo the group is no longer on the page and just the record holds it, so it goes
    // when the record goes. Its members are on the page and must stay.
    EXPECT_EQ(TbxLiveHandleCount(), live - 3) << "the kept list, the group and its member list";
    EXPECT_EQ(CountMarkedObjects(area->objectList), 0);
}

TEST_F(Page, StackingMovesSelectedRunsAndAFrontSelectionRecordsNothing) {
    Make(5);
    Select({3, 4});
    BringSelectionToEnd(area.get(), true);
    EXPECT_EQ(area->undoKind, kUndoNone) << "already in front";
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    DeselectAll(area.get());
    Select({0, 2});
    BringSelectionToEnd(area.get(), true);
    // Ids 1 and 3 move to the end of the list, which is the front, and keep their order among
    // themselves.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 4, 5, 1, 3}));
    EXPECT_EQ(area->undoKind, kUndoToEnd);
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    MoveSelectionOneStep(area.get(), true);
    // Each selected object changes places with the unselected one in front of it: 1 with 2, and 3
    // with 4. The step back reverses exactly these two exchanges.
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2, 1, 4, 3, 5}));
    MoveSelectionOneStep(area.get(), false);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Page, ClearUndoRedoAndDiscardingFreeWhatOnlyTheRecordHeld) {
    Make(4);
    int16_t text, list;
    bool enabled;
    UpdateUndoState(area.get(), &text, &list, &enabled);
    EXPECT_FALSE(enabled) << "nothing to undo";
    Select({1, 2});
    ClearSelection(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 4}));
    UpdateUndoState(area.get(), &text, &list, &enabled);
    EXPECT_TRUE(enabled);
    // The menu text is given as an index into a text list; which list is returned decides between
    // the Undo and the Redo wording.
    EXPECT_EQ(text, 2);
    EXPECT_EQ(list, kUndoTextsList);
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(CountSelectedObjects(area->objectList), 2);
    EXPECT_TRUE(ObjectFlags(At(1)) & kObjectSelected);
    UpdateUndoState(area.get(), &text, &list, &enabled);
    EXPECT_EQ(list, kRedoTextsList);
    UndoOrRedo(area.get());
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 4}));
    UpdateUndoState(area.get(), &text, &list, &enabled);
    EXPECT_EQ(list, kUndoTextsList) << "Undo is offered again";
    // Discarding frees the cleared objects and the kept list.
    const int32_t live = TbxLiveHandleCount();
    DiscardChartUndo(area.get());
    EXPECT_EQ(TbxLiveHandleCount(), live - 3);
}

TEST_F(Page, AnUndoneAddIsFreedOnDiscardAndAMoveUndoesItsOwnObjects) {
    Make(4);
    // Three objects moved by (5, -7) points, then the selection changes.
    Select({0, 1, 2});
    Handle moved = 0;
    ASSERT_EQ(BuildSelectedList(area.get(), area->objectList, &moved), noErr);
    // The move and its record are made by hand here: the list of moved objects goes into undoData
    // and the distance into extras 0 and 1. The record then owns the list, so DiscardChartUndo
    // frees it and the test does not.
    OffsetObjectList(area.get(), 5 * P, -7 * P, moved);
    BeginUndoRecord(area.get(), kUndoMove);
    area->undoData = moved;
    SetUndoExtraLong(area.get(), 0, 5 * P);
    SetUndoExtraLong(area.get(), 1, -7 * P);
    DeselectAll(area.get());
    Select({3});
    UndoOrRedo(area.get());
    // By now just the fourth object is selected. Undo must work from the list in the record:
    // following the selection, it would shift the fourth by -5 points and leave the other three
    // displaced.
    for (int i = 0; i < 4; i++) EXPECT_EQ(GetObjectRect(At(i)).left, (10 + 20 * i) * P) << i;
    DiscardChartUndo(area.get());

    // A resize of two objects taken together comes back and goes again.
    DeselectAll(area.get());
    Select({0, 1});
    Handle resized = 0;
    ASSERT_EQ(BuildSelectedList(area.get(), area->objectList, &resized), noErr);
    const UnitsRect before = GetObjectRect(area->selectionGroup);
    BeginUndoRecord(area.get(), kUndoResize);
    area->undoData = resized;
    // A resize keeps the old rectangle of the whole selection in the extras, not one rectangle for
    // each object.
    std::memcpy(area->undoExtras, &before, sizeof before);
    UnitsRect bigger = before;
    bigger.right = bigger.left + 2 * (before.right - before.left);
    ASSERT_EQ(ScaleDrawingObject(area.get(), &bigger, area->selectionGroup), noErr);
    // The selection spans x 10 to 40 and is stretched to 10 to 70, so the second object's right
    // edge goes from 40 to 70.
    EXPECT_EQ(GetObjectRect(At(1)).right, before.left + 2 * (before.right - before.left));
    UndoOrRedo(area.get());
    EXPECT_EQ(GetObjectRect(At(1)).right, before.right);
    // The record was given just the old rectangle, so Undo has to note the enlarged one for this
    // redo to reach 70 again.
    UndoOrRedo(area.get());
    EXPECT_EQ(GetObjectRect(At(1)).right, bigger.right);
    DiscardChartUndo(area.get());
    DeselectAll(area.get());

    // An added object undone lives only in the record; discarding frees it.
    const UnitsRect r{0, 0, -P, P};
    Handle added = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &added), noErr);
    ASSERT_EQ(AppendObjectToList(added, area->objectList), noErr);
    Handle kept = 0;
    ASSERT_EQ(NewObjectList(0, &kept), noErr);
    ASSERT_EQ(AppendObjectToList(added, kept), noErr);
    BeginUndoRecord(area.get(), kUndoAdd);
    area->undoData = kept;
    // Undoing the add takes the object off the page without freeing it, since a redo would need
    // it. From here on just the record holds it.
    UndoOrRedo(area.get());
    EXPECT_EQ(ObjectListCount(area->objectList), 4);
    const int32_t live = TbxLiveHandleCount();
    DiscardChartUndo(area.get());
    EXPECT_EQ(TbxLiveHandleCount(), live - 2) << "the object and the kept list";
}

// Grouping, reordering, clearing and undoing with every allocation failing
// in turn: nothing leaks or is freed twice (without memory for the undo
// copy an action still happens, with no record), and the objects stay.
TEST(SelectionMemory, EveryAllocationFailingInTurnLeavesNothingBehind) {
    for (int64_t allowed = 0; allowed < 48; allowed++) {
        const int32_t base = TbxLiveHandleCount();
        auto area = NewArea();
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
        for (int i = 0; i < 4; i++) {
            const UnitsRect r{-10 * P, (10 + 20 * i) * P, -20 * P, (20 + 20 * i) * P};
            Handle h = 0;
            ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &h), noErr);
            ASSERT_EQ(AppendObjectToList(h, area->objectList), noErr);
        }
        SetObjectSelected(ObjectListAt(area->objectList, 0), true);
        SetObjectSelected(ObjectListAt(area->objectList, 2), true);
        // The page and the selection are built before allocations start to fail, so the failures
        // hit the commands and not the setup.
        RebuildSelectionGroup(area.get());
        TbxFailAllocationsAfter(allowed);
        GroupSelection(area.get());
        UndoOrRedo(area.get());
        BringSelectionToEnd(area.get(), true);
        UndoOrRedo(area.get());
        ClearSelection(area.get());
        UndoOrRedo(area.get());
        SetFillColorCommand(area.get(), 0x123456);
        UndoOrRedo(area.get());
        RotateCommand(area.get(), 30, false);
        UndoOrRedo(area.get());
        TbxClearAllocationFailures();
        DiscardChartUndo(area.get());
        int16_t shapes = 0;
        for (int16_t i = 0; i < ObjectListCount(area->objectList); i++) {
            const Handle h = ObjectListAt(area->objectList, i);
            // A group that could not be split again stays on the page, so its members are counted
            // in its place.
            shapes = int16_t(shapes + (ObjectKind(h) == kObjectGroup
                                           ? ObjectListCount(Handle(ObjectGet<int32_t>(h, kGroupMembers)))
                                           : 1));
        }
        // Two are left when the clear went through without an undo record: the two selected
        // objects are gone and the undo has nothing to bring back. Any other number would mean
        // that objects were lost or doubled.
        EXPECT_TRUE(shapes == 4 || shapes == 2) << "allowed " << allowed << ": " << shapes;
        DisposeGroupShell(area.get(), &area->selectionGroup);
        DisposeObjectList(area.get(), &area->objectList);
        EXPECT_EQ(TbxLiveHandleCount(), base) << "allowed " << allowed;
    }
}

} // namespace

namespace {

TEST_F(Page, EditingKeysEndTheTextDeleteAndLeaveAnEmptyTextNoPlace) {
    CurrentWorld port(100, 200);
    Make(2);
    Handle text = NewTestTextObject(area.get(), "", UnitsRect{-30 * P, 10 * P, -40 * P, 60 * P});
    ASSERT_EQ(AppendObjectToList(text, area->objectList), noErr);

    // Enter is not handled without a text being edited.
    EXPECT_FALSE(HandleEditingKey(area.get(), 3, false));
    SetEditedTextObject(area.get(), text);
    EXPECT_EQ(area->editedText, text);
    EXPECT_TRUE(IsTextBeingEdited(text));
    // Typing goes into it; Backspace with Command does nothing.
    TypeTextKey(area.get(), text, 'a');
    EXPECT_TRUE(HandleEditingKey(area.get(), 8, true));
    // The key with Command was reported as handled, yet the typed letter is still there. Without
    // Command, key 127 below removes it.
    EXPECT_EQ(reinterpret_cast<TERec*>(TbxDeref(TextObjectRecord(text)))->teLength, 1);
    EXPECT_TRUE(HandleEditingKey(area.get(), 127, false));
    EXPECT_EQ(reinterpret_cast<TERec*>(TbxDeref(TextObjectRecord(text)))->teLength, 0);
    // Ending the edit of a text left empty deletes it.
    area->changeFlags = 0;
    EXPECT_TRUE(HandleEditingKey(area.get(), 3, false));
    EXPECT_EQ(area->editedText, Handle(0));
    // The flags were set to 0 just before, and the comparison with the whole mask requires each of
    // its bits, not just one of them.
    EXPECT_EQ(area->changeFlags & 0x7C0000, 0x7C0000);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(area->actionCode, kObjectsDeletedEvent);

    // Without a text being edited Backspace deletes the selection, the
    // arrows are taken even with nothing to move.
    Select({0});
    EXPECT_TRUE(HandleEditingKey(area.get(), 8, false));
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2}));
    EXPECT_TRUE(HandleEditingKey(area.get(), 28, false));
    // An ordinary letter is not taken when no text is being edited, so the caller can still use
    // it.
    EXPECT_FALSE(HandleEditingKey(area.get(), 'x', false));
}

} // namespace

namespace {

// The fill is a paint record inside the shape's record, so the colour's offset is the sum of the
// two.
int32_t FillColor(Handle h) { return ObjectGet<int32_t>(h, kShapeFill + kPaintColor); }

TEST_F(Page, AttributeChangesAreUndoneObjectByObjectAndInsideGroups) {
    Make(3);
    // Three different colours, so that an undo which gave all objects one common colour would
    // show.
    for (int i = 0; i < 3; i++) ObjectPut<int32_t>(At(i), kShapeFill + kPaintColor, 0x100 * (i + 1));
    Select({0, 1});
    GroupSelection(area.get());
    DiscardChartUndo(area.get());
    SelectAll(area.get());
    // The members' handles are read once and used after each Undo and Redo below. Undoing an
    // attribute must therefore write into the same objects and not put copies in their place.
    const Handle group = At(0), member0 = ObjectListAt(ObjectGet<int32_t>(group, kGroupMembers), 0),
                 member1 = ObjectListAt(ObjectGet<int32_t>(group, kGroupMembers), 1);

    SetFillColorCommand(area.get(), 0x445566);
    EXPECT_EQ(area->undoKind, kUndoAttributes);
    for (Handle h : {member0, member1, At(1)}) EXPECT_EQ(FillColor(h), 0x445566);
    area->changeFlags = 0;
    UndoOrRedo(area.get());
    EXPECT_EQ(FillColor(member0), 0x100);
    EXPECT_EQ(FillColor(member1), 0x200);
    EXPECT_EQ(FillColor(At(1)), 0x300);
    EXPECT_EQ(area->changeFlags & kChangeFillColor, kChangeFillColor);
    UndoOrRedo(area.get());
    EXPECT_EQ(FillColor(member1), 0x445566);

    // No selected object has arrows: no record.
    SetArrowEndsCommand(area.get(), 3);
    // A command that changes nothing also leaves no older record behind: the fill change can no
    // longer be undone.
    EXPECT_EQ(area->undoKind, kUndoNone);

    // Rotating the group absolutely and back: its members go round with it.
    const UnitsPoint before = GetObjectCenter(member0);
    RotateCommand(area.get(), 90, true);
    EXPECT_EQ(ObjectGet<int16_t>(member0, kObjRotation), 90);
    // The group's centre is at x = 25 points and this member's at 15. A quarter turn carries the
    // member's centre round to x = 25, so its position changes along with its angle.
    EXPECT_NE(GetObjectCenter(member0).x, before.x);
    UndoOrRedo(area.get());
    EXPECT_EQ(ObjectGet<int16_t>(member0, kObjRotation), 0);
    EXPECT_EQ(GetObjectCenter(member0).x, before.x);
    EXPECT_EQ(GetObjectCenter(member0).y, before.y);
    // Relative: undo kind 5 turns the group back by the angle.
    RotateCommand(area.get(), 30, false);
    EXPECT_EQ(area->undoKind, kUndoRotate);
    UndoOrRedo(area.get());
    EXPECT_EQ(ObjectGet<int16_t>(group, kObjRotation), 0);
    EXPECT_EQ(ObjectGet<int16_t>(member1, kObjRotation), 0);
}

TEST_F(Page, SnapFindsTheNearestGridPointFromTheZeroPointAndUndoes) {
    Make(2);
    area->Put<int32_t>(kSetGridStep, 8 * P);
    area->Put<int32_t>(kSetRulerZeroX, 2 * P);
    area->Put<int32_t>(kSetRulerZeroY, -1 * P);
    // First: left 10 is on a grid line (8 from the zero point), top -10 (9
    // below it) goes to -9. Second: left 30 (28: half a step past 24) goes
    // back to 26.
    Select({0, 1});
    // The grid lines lie at x = 2 + 8k, so 10, 18, 26, 34, and at y = -1, -9, -17. The second
    // object's left edge, 30, is exactly between 26 and 34, and the tie goes to 26.
    SnapToGridCommand(area.get());
    EXPECT_EQ(GetObjectRect(At(0)).left, 10 * P);
    EXPECT_EQ(GetObjectRect(At(0)).top, -9 * P);
    EXPECT_EQ(GetObjectRect(At(1)).left, 26 * P);
    // The first object moves by (0, 1) points and the second by (-4, 1). No single distance undoes
    // both, so the record keeps the objects' own values instead of a move.
    EXPECT_EQ(area->undoKind, kUndoAttributes);
    UndoOrRedo(area.get());
    EXPECT_EQ(GetObjectRect(At(0)).left, 10 * P);
    EXPECT_EQ(GetObjectRect(At(1)).left, 30 * P);
    EXPECT_EQ(GetObjectRect(At(1)).top, -10 * P);
}

TEST_F(Page, AMovedLineEndIsPutBackWithItsCentre) {
    Make(0);
    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), UnitsPoint{-10 * P, 10 * P}, UnitsPoint{-30 * P, 50 * P}, &line), noErr);
    ASSERT_EQ(AppendObjectToList(line, area->objectList), noErr);
    const UnitsPoint centre = GetObjectCenter(line);
    // The record is begun before the point moves, because it has to hold the old position of end
    // 2.
    BeginReshapeUndo(area.get(), line, 2);
    SetReshapePoint(line, 2, UnitsPoint{-70 * P, 90 * P});
    // SetReshapePoint changes just the point; the rectangle follows when the bounds are worked out
    // again. That moves the centre from x = 30 to x = 50, which Undo must also take back.
    RecomputeObjectBounds(area.get(), line);
    UndoOrRedo(area.get());
    EXPECT_EQ(GetReshapePoint(line, 2).x, 50 * P);
    EXPECT_EQ(GetReshapePoint(line, 2).y, -30 * P);
    EXPECT_EQ(GetObjectCenter(line).x, centre.x);
    EXPECT_EQ(area->actionCode, 13);
    UndoOrRedo(area.get());
    EXPECT_EQ(GetReshapePoint(line, 2).x, 90 * P);
    EXPECT_EQ(GetObjectRect(line).bottom, -70 * P);
}

TEST_F(Page, AGroupOfMixedTurnsKeepsItsProportionsWhenItsWidthChanges) {
    Make(2);
    SetObjectAngle(At(1), 45);
    Select({0, 1});
    GroupSelection(area.get());
    const Handle group = At(0);
    int32_t w, h;
    GetObjectSize(group, &w, &h);
    // A size of -1 leaves that side open. With one member at 45 degrees, stretching the width
    // alone would skew it out of its rectangular shape, so the height is scaled by the same
    // factor; the tolerance of 2 units covers rounding.
    ResizeObject(area.get(), true, 1, 1, 2 * w, -1, group);
    int32_t w2, h2;
    GetObjectSize(group, &w2, &h2);
    EXPECT_EQ(w2, 2 * w);
    EXPECT_NEAR(h2, 2 * h, 2);
    // A change of the height alone changes only the height.
    ResizeObject(area.get(), true, 1, 1, -1, h, group);
    // w is overwritten with the new width and compared with w2, the doubled one, while h still
    // holds the height from the start.
    GetObjectSize(group, &w, &h2);
    EXPECT_EQ(w, w2);
    EXPECT_EQ(h2, h);
}

} // namespace
