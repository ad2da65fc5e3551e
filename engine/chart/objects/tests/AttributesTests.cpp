// Object attributes: rotating and resizing by their rules, walkers into
// groups, the current pen with nothing selected, and the queries over the
// selection with common, mixed and absent values.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

namespace {

// The units in one point, so 20 * P is a length of 20 points.
constexpr int32_t P = 1024;

// The list refers to the objects without copying them. An object can be in two lists, but only one
// of them may be disposed of together with its objects.
Handle List(std::initializer_list<Handle> objects) {
    Handle list = 0;
    EXPECT_EQ(NewObjectList(0, &list), noErr);
    for (Handle h : objects) EXPECT_EQ(AppendObjectToList(h, list), noErr);
    return list;
}

TEST(Attributes, RotationWrapsAndSizesStayWithinTheirLimits) {
    auto area = NewArea();
    // The order is top, left, bottom, right, and vertical values grow upwards: this is 40 points
    // wide and 20 high, with its bottom at -20.
    const UnitsRect r{0, 0, -20 * P, 40 * P};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &shape), noErr);
    Handle list = List({shape});
    SetObjectAngle(shape, 10);
    // A relative turn: 10 - 30 = -20, which wraps to 340.
    EXPECT_EQ(RotateObjects(area.get(), false, -30, list), kChangeRotation);
    EXPECT_EQ(ObjectGet<int16_t>(shape, kObjRotation), 340);
    // An absolute angle: 400 wraps to 40. Added to the 340 it would have given 20.
    RotateObjects(area.get(), true, 400, list);
    EXPECT_EQ(ObjectGet<int16_t>(shape, kObjRotation), 40);

    // A width of 500 is below the smallest size and is raised to 1024, one point. The left edge
    // stays at 0, so the right edge is now at 1024.
    ResizeObject(area.get(), true, 1, 1, 500, -1, shape);
    EXPECT_EQ(GetObjectRect(shape).right - GetObjectRect(shape).left, 1024);
    EXPECT_EQ(GetObjectRect(shape).top - GetObjectRect(shape).bottom, 20 * P) << "a negative height leaves it";
    // The width is cut to 0x798000, which is 7962624 units or 7776 points. Anchor 3 holds the
    // right edge, so the left one moves out.
    ResizeObject(area.get(), true, 3, 0, 10000000, 0, shape);
    EXPECT_EQ(GetObjectRect(shape).right - GetObjectRect(shape).left, 0x798000);
    EXPECT_EQ(GetObjectRect(shape).right, 1024) << "the right edge stays";

    // Aligned: right edges on 100 points, vertical centres on -50.
    const UnitsRect other{-30 * P, 60 * P, -40 * P, 70 * P};
    Handle second = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &other, 0, &second), noErr);
    SetObjectAngle(shape, 0);
    Handle both = List({shape, second});
    // The second shape has its right edge at 70 and its centre at -35 points, so it moves by +30
    // and -15.
    EXPECT_EQ(AlignObjects(area.get(), 3, 2, 100 * P, -50 * P, both), kChangePosition);
    for (Handle h : {shape, second}) {
        EXPECT_EQ(GetObjectRect(h).right, 100 * P);
        EXPECT_EQ((GetObjectRect(h).top + GetObjectRect(h).bottom) >> 1, -50 * P);
    }
    EXPECT_EQ(AlignObjects(area.get(), 3, 2, 100 * P, -50 * P, both), 0) << "already there";
    // The factors are 16.16 fixed numbers: 0x8000 is a half and 0x10000 is 1, so the width of 10
    // points becomes 5.
    EXPECT_EQ(ScaleToRatio(area.get(), 0x8000, 0x10000, second), kChangeSize);
    EXPECT_EQ(GetObjectRect(second).right - GetObjectRect(second).left, 5 * P);
    // Only the list handle is freed here. The first shape still belongs to the other list and goes
    // with it at the end.
    DisposeChartHandle(both);
    DisposeDrawingObject(area.get(), &second);

    // A vertical line keeps its width of nothing.
    Handle line = 0;
    // Both ends are at horizontal 5 points, 30 points apart vertically. No scaling can widen a
    // width of 0, while the height doubles to 60.
    ASSERT_EQ(CreateLineObject(area.get(), {0, 5 * P}, {-30 * P, 5 * P}, &line), noErr);
    ResizeObject(area.get(), true, 1, 1, 50 * P, 60 * P, line);
    EXPECT_EQ(GetObjectRect(line).right - GetObjectRect(line).left, 0);
    EXPECT_EQ(GetObjectRect(line).top - GetObjectRect(line).bottom, 60 * P);
    EXPECT_EQ(area->changeFlags & kChangeSize, kChangeSize);
    DisposeObjectList(area.get(), &list);
    DisposeDrawingObject(area.get(), &line);
}

TEST(Attributes, PenColourGoesToTheCurrentPenWithoutASelectionAndQueriesSkipWhatLacksIt) {
    auto area = NewArea();
    ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    // The object list is empty, so no object can take the colour and it lands in the area's
    // settings.
    SetPenColorCommand(area.get(), 0xFF000000);
    EXPECT_EQ(area->Get<int32_t>(kSetPen + kPaintColor), int32_t(0xFF000000));
    const UnitsRect r{0, 0, -10 * P, 10 * P};
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &shape), noErr);
    ApplyCurrentAttributes(area.get(), shape);
    EXPECT_EQ(ObjectGet<int32_t>(shape, kShapePen + kPaintColor), int32_t(0xFF000000)) << "the next new object";

    // A text of frame width 512 and a picture: only the text has a pen.
    Handle text = NewTestTextObject(area.get(), "Bold", r);
    ObjectPut<int16_t>(text, kTextFrameWidth, 512);
    Handle picture = 0;
    ASSERT_EQ(CreatePictureObject(area.get(), 0, &r, &picture), noErr);
    ASSERT_EQ(AppendObjectToList(text, area->objectList), noErr);
    ASSERT_EQ(AppendObjectToList(picture, area->objectList), noErr);
    SelectAll(area.get());
    int32_t width = 0;
    // The picture has no pen width and is skipped; it neither makes the answer mixed nor fails the
    // query.
    EXPECT_TRUE(QuerySelectionAttribute(area.get(), kSelectionPenWidth, &width));
    EXPECT_EQ(width, 512);
    EXPECT_EQ(GetCurrentPenWidth(area.get()), 512);
    int32_t radius = 0;
    EXPECT_FALSE(QuerySelectionAttribute(area.get(), kSelectionCornerRadius, &radius)) << "none has one";

    // Faces: bold with bold-italic gives bold; bold with italic 0x8000.
    Handle other = NewTestTextObject(area.get(), "Other", r);
    ASSERT_EQ(AppendObjectToList(other, area->objectList), noErr);
    auto face = [&](Handle h, uint8_t f) {
        TEHandle te = TextObjectRecord(h);
        // The range from 0 to 32767 covers the whole text whatever its length, so the style
        // reaches all its characters.
        reinterpret_cast<TERec*>(TbxDeref(te))->selStart = 0;
        reinterpret_cast<TERec*>(TbxDeref(te))->selEnd = 32767;
        ::TextStyle s{0, f, 0, 0, {0, 0, 0}};
        TbxTESetStyle(kTEDoFace, &s, false, te);
    };
    face(text, 1);
    face(other, 1 | 2);
    SelectAll(area.get());
    int16_t f = 0;
    // The common face is made of the bits that all the texts share: 1 and 3 have 1 in common.
    EXPECT_EQ(QueryTextFace(area.get(), GetSelectionList(area.get()), &f), 1);
    EXPECT_EQ(f, 1);
    face(other, 0); // plain first: a face adds its bits
    face(other, 2);
    EXPECT_EQ(QueryTextFace(area.get(), GetSelectionList(area.get()), &f), 1);
    // Faces 1 and 2 share no bit. The query still succeeds, and 0x8000 tells this apart from text
    // that is plain throughout.
    EXPECT_EQ(f, int16_t(0x8000));

    // The shape never joined the object list, so it is freed by itself. The selection group loses
    // only its shell, as its members are freed with the list.
    DisposeDrawingObject(area.get(), &shape);
    DisposeGroupShell(area.get(), &area->selectionGroup);
    DisposeObjectList(area.get(), &area->objectList);
}

TEST(Attributes, CommandsWithNothingSelectedChangeTheCurrentAttributes) {
    auto area = NewArea();
    ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    // Patterns take 8 bytes each and are numbered from 1, so pattern 3 starts at byte 2 * 8 = 16
    // and its last byte is 0xA7.
    for (int i = 0; i < 8; i++) {
        area->settings[kSetFillPatterns + 2 * 8 + i] = uint8_t(0xA0 + i); // fill pattern 3
        area->settings[kSetPenPatterns + i] = uint8_t(0x10 + i);          // pen pattern 1
    }
    const uint8_t* fill = area->settings + kSetFill;
    const uint8_t* pen = area->settings + kSetPen;
    SetFillPatternCommand(area.get(), 2, 3);
    EXPECT_EQ(fill[kPaintMode], 2);
    EXPECT_EQ(fill[kPaintPattern + 7], 0xA7);
    // The pattern bytes are cleared, so nothing remains of pattern 3 from the step before.
    SetFillPatternCommand(area.get(), 2, 0);
    EXPECT_EQ(fill[kPaintPattern + 7], 0) << "no pattern for index 0";
    SetFillSolidCommand(area.get(), 10000);
    EXPECT_EQ(fill[kPaintMode], 1);
    SetPenPatternCommand(area.get(), 2, 1);
    EXPECT_EQ(pen[kPaintPattern], 0x10);
    SetPenWidthCommand(area.get(), 768);
    EXPECT_EQ(area->Get<int16_t>(kSetPen + kPenWidth), 768);
    SetCornerRadiusCommand(area.get(), 4096);
    EXPECT_EQ(area->Get<int32_t>(kSetCornerRadius), 4096);
    SetArrowEndsCommand(area.get(), 3);
    EXPECT_EQ(area->Get<uint8_t>(kSetArrowEnds), 3);
    // Faces are set, or toggled with the toggle bit.
    ::TextStyle style{};
    style.tsFace = 1 | 2;
    SetTextStyleCommand(area.get(), kTEDoFace, &style);
    // Toggling flips just the given bits: 3 with 6 toggled gives 5, so bit 2 goes off, bit 4 comes
    // on and bit 1 stays.
    style.tsFace = 2 | 4;
    SetTextStyleCommand(area.get(), kTEDoFace | kTEDoToggle, &style);
    EXPECT_EQ(area->Get<int16_t>(kSetTextFont + 4), 1 | 4);
    style.tsColor = RGBColor{0xFFFF, 0, 0};
    SetTextStyleCommand(area.get(), kTEDoColor, &style);
    EXPECT_EQ(area->Get<int32_t>(kSetTextColor), int32_t(PackRGB(&style.tsColor)));
    SetJustificationCommand(area.get(), -1);
    EXPECT_EQ(area->Get<int8_t>(kSetJustification), -1);
    EXPECT_TRUE(area->modified);
    // Changing the current attributes marks the area as modified but leaves no undo record, as no
    // object was changed.
    EXPECT_EQ(area->undoKind, kUndoNone);
    // The list stayed empty throughout, so freeing its handle is enough.
    DisposeChartHandle(area->objectList);
}

} // namespace
