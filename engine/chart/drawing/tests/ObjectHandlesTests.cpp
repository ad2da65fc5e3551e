// Finding objects and handles under the mouse, selection handles, the
// object flags and the page screenshot with one object of every kind.
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/drawing/ObjectHandles.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "platform/screen/Png.h"
#include "platform/screen/Surface.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Worlds.h"

#include "engine/chart/tests/TestArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds small sets of drawing objects in memory and checks what hit testing, flag changes and
// drawing answer at points worked out by hand. Positions are thought of in whole points, h to the
// right and v downward; multiplying by P and negating v turns them into units, whose y grows
// upward. The order of a list is its depth, later objects lying in front. Each test has its own
// area and ends by disposing of its lists, not of the listed objects one by one. The screenshot
// test also changes the current port, which has to be restored before its world is disposed of.
constexpr int32_t P = 1024;
// UnitsRect is filled in the order top, left, bottom, right, with the vertical values negated.
// Box(10, 10, 60, 40) gives top -10240, left 10240, bottom -40960 and right 61440, so top is the
// larger of the two vertical numbers.
UnitsRect Box(int left, int top, int right, int bottom) { return UnitsRect{-top * P, left * P, -bottom * P, right * P}; }
// Point stores v before h, while the tests name h first; the swap happens here so that calls read
// as (across, down).
Point At(int h, int v) { return Point{int16_t(v), int16_t(h)}; }

// Writes mode, value and width at their offsets in the object's bytes, using memcpy because those
// offsets need not be aligned for an int16_t. The pen's color is left as the object was created.
void SolidPen(Handle object, int16_t width) {
    uint8_t* pen = ObjectBytes(object) + kShapePen;
    pen[kPaintMode] = 1;
    const int16_t solid = 1;
    std::memcpy(pen + kPaintValue, &solid, 2);
    std::memcpy(pen + kPenWidth, &width, 2);
}

// Appends in the order given, so the last handle ends up in front. It uses EXPECT because an
// ASSERT can only be used in a function that returns void; after a failure the list is still
// returned.
Handle List(std::initializer_list<Handle> objects) {
    Handle list = 0;
    EXPECT_EQ(NewObjectList(0, &list), noErr);
    for (Handle h : objects) EXPECT_EQ(AppendObjectToList(h, list), noErr);
    return list;
}

TEST(HitTest, LinesAreHitOnTheirInkAndFrontObjectsWin) {
    auto area = NewArea();
    // A hairline across at y = 50.
    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {-50 * P, 10 * P}, {-50 * P, 150 * P}, &line), noErr);
    SolidPen(line, 256);
    Handle list = List({line});
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(80, 50), list), line);
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(80, 51), list), line) << "drawn 2 points wide";
    // The line lies at v = 50. A point at 51 still hits and one at 53 no longer does, which bounds
    // the reach on the lower side.
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(80, 53), list), Handle(0));
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(80, 59), list), Handle(0)) << "9 points outside";
    // Hit testing uses a mode kept in the area. After the hits and misses above it must be back at
    // 0.
    EXPECT_EQ(area->hitTestMode, 0);

    // Two overlapping rectangles (no fill, a frame): a click on the frame
    // they share finds the front one; inside an unfilled one finds nothing.
    const UnitsRect a = Box(10, 10, 60, 40), b = Box(10, 10, 80, 40);
    Handle back = 0, front = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &a, 0, &back), noErr);
    ASSERT_EQ(CreateShapeObject(area.get(), &b, 0, &front), noErr);
    SolidPen(back, 1024);
    SolidPen(front, 1024);
    Handle shapes = List({back, front});
    // At v = 10 the point is on the top edge of both boxes, and front was appended last. The next
    // point, (30, 25), is inside both but on neither frame.
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(30, 10), shapes), front);
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(30, 25), shapes), Handle(0));
    // h = 60 is the right edge of back but lies inside front, which spans 10 to 80. An unfilled
    // object in front must let the search go on to the ones behind it.
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(60, 25), shapes), back) << "the back one's right side";
    // A hidden object is neither hit nor given handles.
    SetObjectVisible(front, false);
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(30, 10), shapes), back);
    HandleHit hit;
    // (80, 40) is the lower right corner of the hidden front box. The nearest corner of back is at
    // (60, 40), 20 pixels away, so it cannot answer instead.
    EXPECT_TRUE(FindHandleAtPoint(area.get(), At(80, 40), shapes, 1, &hit) == false);
    // A turned picture is hit inside its turned rectangle.
    Handle picture = 0;
    const UnitsRect pr = Box(100, 100, 140, 110);
    ASSERT_EQ(CreatePictureObject(area.get(), 0, &pr, &picture), noErr);
    // The box is 40 wide and 10 high around the center (120, 105). Turned by 90 degrees it covers
    // h 115 to 125 and v 85 to 125. So (120, 120) is inside only after the turn, and (138, 105)
    // only before it.
    ObjectPut<int16_t>(picture, kObjRotation, 90);
    Handle pictures = List({picture});
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(120, 120), pictures), picture);
    EXPECT_EQ(FindObjectAtPoint(area.get(), At(138, 105), pictures), Handle(0)) << "outside once turned";
    DisposeObjectList(area.get(), &list);
    DisposeObjectList(area.get(), &shapes);
    DisposeObjectList(area.get(), &pictures);
}

TEST(HitTest, HandlesAreHitWithinTwoPixelsAndEllipsesShowTheirBox) {
    auto area = NewArea();
    const UnitsRect r = Box(20, 20, 100, 60);
    Handle shape = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &shape), noErr);
    Handle list = List({shape});
    Point points[8];
    GetObjectHandlePoints(area.get(), shape, points);
    EXPECT_EQ(points[0].h, 20);
    // Handles between corners sit at the middle of a side: (20 + 100) / 2 = 60 across and (20 +
    // 60) / 2 = 40 down.
    EXPECT_EQ(points[1].h, 60);
    EXPECT_EQ(points[3].v, 40);
    EXPECT_EQ(points[4].v, 60);
    HandleHit hit;
    // (102, 58) is 2 pixels from the corner (100, 60) in both directions, the farthest that still
    // counts. The position reported below is the corner's own x of 100 points, not the 102 that
    // was clicked.
    ASSERT_TRUE(FindHandleAtPoint(area.get(), At(102, 58), list, 1, &hit));
    EXPECT_EQ(hit.result, 1);
    EXPECT_EQ(hit.edgesH, 8);
    EXPECT_EQ(hit.edgesV, 4);
    EXPECT_EQ(hit.position.x, 100 * P);
    EXPECT_FALSE(FindHandleAtPoint(area.get(), At(103, 60), list, 1, &hit)) << "3 pixels away";

    // A whole ellipse answers by its box handles, never by its ends.
    Handle ellipse = 0;
    // An arc from 0 to 360 is the closed ellipse, whose start and end fall on the same point, so
    // separate end handles would have nothing to tell apart.
    ASSERT_EQ(CreateArcObject(area.get(), &r, 0, 360, &ellipse), noErr);
    Handle ellipses = List({ellipse});
    // The conversion needs the address of a named rectangle and fills another, so a lambda called
    // on the spot does both steps and lets the result be const.
    const Rect box = [&] {
        Rect v;
        const UnitsRect b = GetObjectRect(ellipse);
        UnitsRectToViewRect(area.get(), &b, &v);
        return v;
    }();
    ASSERT_TRUE(FindHandleAtPoint(area.get(), At(box.left, box.top), ellipses, 3, &hit));
    EXPECT_EQ(hit.result, 2);
    UnitsPoint start, end;
    GetArcEndPoints(ellipse, &start, &end);
    const Point s = UnitsPointToViewPoint(area.get(), start);
    // Another handle may lie at the start point, so a hit there is allowed as long as it is not
    // result 3. The && also keeps the result left by an earlier search from being read when
    // nothing is found.
    EXPECT_FALSE(FindHandleAtPoint(area.get(), s, ellipses, 3, &hit) && hit.result == 3);
    DisposeObjectList(area.get(), &list);
    DisposeObjectList(area.get(), &ellipses);
}

TEST(ObjectFlags, FlagsReachGroupMembersWhereTheyBelongAndIdsAreFoundInside) {
    auto area = NewArea();
    const UnitsRect r = Box(0, 0, 10, 10);
    Handle a = 0, b = 0, c = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &a), noErr);
    ASSERT_EQ(CreateShapeObject(area.get(), &r, 0, &b), noErr);
    ASSERT_EQ(CreateArcObject(area.get(), &r, 0, 90, &c), noErr);
    SetObjectId(b, 7);
    Handle group = 0;
    // The member list goes to the group and the test does not dispose of it afterwards. From here
    // on b and c are reached through the group, which is why the page below lists only a and the
    // group.
    ASSERT_EQ(CreateGroupObject(area.get(), List({b, c}), &group), noErr);
    Handle page = List({a, group});
    SetObjectListSelected(page, true);
    // The two counted are a and the group; the members add nothing to the count. The deleted flag
    // set below behaves differently and goes down to the members.
    EXPECT_EQ(CountSelectedObjects(page), 2);
    EXPECT_FALSE(ObjectFlags(b) & kObjectSelected) << "selection stays with the group";
    SetObjectListDeletedFlag(page, true);
    EXPECT_TRUE(ObjectFlags(c) & kObjectDeleted);
    // The last argument chooses whether groups are searched. Only b, inside the group, has id 7,
    // so the same search finds nothing without it and b with it.
    EXPECT_EQ(FindObjectById(page, 7, false), Handle(0));
    EXPECT_EQ(FindObjectById(page, 7, true), b);
    EXPECT_EQ(ObjectTypeCode(c), 9);
    EXPECT_EQ(ObjectTypeCode(group), 11);
    // A Pascal string: the first byte is the length, 5. The hex escape ends at S because S is not
    // a hex digit; a name starting with a letter from A to F would be swallowed into the escape.
    const uint8_t name[] = "\x05Sales";
    ASSERT_EQ(SetObjectLink(a, 3, 0x50494354, name), noErr); // "PICT"
    EXPECT_EQ(ObjectTypeCode(a), 2);
    uint8_t back[32];
    GetObjectName(a, back);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back + 1), back[0]), "Sales");
    // Without a link the shape takes 64 bytes. The link is kept in the same block and adds 14,
    // five of them for the letters of the name, and clearing it must shrink the block back to 64.
    EXPECT_EQ(TbxGetHandleSize(a), 64 + 5 + 9);
    ClearObjectLink(a);
    EXPECT_EQ(TbxGetHandleSize(a), 64);
    DisposeObjectList(area.get(), &page);
}

// Takes a pointer to one pen or fill inside an object, since both share this layout. The color has
// red, green and blue in its upper three bytes: 0x80C0FF00 appears on the page as 0x80C0FF. A
// pen's width is not touched.
void Solid(uint8_t* style, uint32_t color) {
    style[kPaintMode] = 1;
    std::memcpy(style + kPaintColor, &color, 4);
    const int16_t solid = 1;
    std::memcpy(style + kPaintValue, &solid, 2);
}

Handle Polygon(ChartArea* area, std::initializer_list<std::pair<int, int>> points, bool closed) {
    Handle list = 0;
    EXPECT_EQ(NewPointList(int16_t(points.size()), &list), noErr);
    int16_t i = 1;
    // Points in the list are numbered from 1, and each is stored y first: (20, 200) becomes y =
    // -204800, x = 20480.
    for (auto [h, v] : points) SetPoint(list, i++, UnitsPoint{-v * P, h * P});
    Handle object = 0;
    EXPECT_EQ(CreatePolygonObject(area, list, closed, &object), noErr);
    return object;
}

Handle Picture(ChartArea* area, UnitsRect rect) {
    const Rect frame{0, 0, 30, 40};
    // Between opening and closing the picture, drawing calls are recorded instead of appearing in
    // the port. The frame is 40 wide and 30 high, so the 60 by 45 boxes used below show it at one
    // and a half times its size.
    Handle picture = TbxOpenPicture(&frame);
    const Rect oval{2, 2, 28, 38};
    TbxPaintOval(&oval);
    TbxFrameRect(&frame);
    TbxClosePicture();
    Handle object = 0;
    EXPECT_EQ(CreatePictureObject(area, picture, &rect, &object), noErr);
    return object;
}

// The page with one object of every kind, drawn at 100 % with the
// selection handles of three of them; saved for a reviewer.
TEST(ObjectsScreenshot, APageWithEveryKindOfObject) {
    GWorldPtr savedPort = nullptr, world = nullptr;
    GDHandle savedDevice = 0;
    // The port and device are saved before the new world becomes current, because the test has to
    // return to them at the end.
    TbxGetGWorld(&savedPort, &savedDevice);
    const Rect bounds{0, 0, 300, 420};
    ASSERT_EQ(TbxNewGWorld(&world, 32, &bounds), noErr);
    TbxSetGWorld(world, 0);
    auto area = NewArea();

    Handle title = NewTestTextObject(area.get(), "Quarterly sales", Box(10, 10, 150, 30));
    ObjectBytes(title)[kTextFrame + kPaintMode] = 1;
    const int16_t solid = 1;
    std::memcpy(ObjectBytes(title) + kTextFrame + kPaintValue, &solid, 2);
    Handle turnedText = NewTestTextObject(area.get(), "Turned text", Box(300, 20, 400, 40));
    SetObjectAngle(turnedText, 30);
    Handle picture = Picture(area.get(), Box(170, 10, 230, 55));
    Handle turnedPicture = Picture(area.get(), Box(250, 60, 310, 105));
    SetObjectAngle(turnedPicture, 45);
    Handle chart = 0;
    ASSERT_EQ(NewDrawingObject(area.get(), kObjectChart, &chart), noErr);
    // This object is created without a rectangle, unlike the shapes, so it has to be given one
    // before it can be drawn in place.
    SetObjectRect(chart, Box(330, 60, 410, 120));
    const Rect bits{0, 0, 16, 16};
    CachedBitmap checker{};
    ASSERT_EQ(NewCachedBitmap(area.get(), false, 1, &bits, &checker), noErr);
    // One bit per pixel, two bytes per row, with rows rowBytes apart. In rows 0 to 3 the bytes
    // 0x0F and 0xF0 set columns 4 to 11; in rows 4 to 7 the bytes are swapped and set the outer
    // columns. The pattern changes every four rows.
    for (int y = 0; y < 16; y++) TbxDeref(checker.pixels)[y * checker.rowBytes] = (y / 4) % 2 ? 0xF0 : 0x0F;
    for (int y = 0; y < 16; y++) TbxDeref(checker.pixels)[y * checker.rowBytes + 1] = (y / 4) % 2 ? 0x0F : 0xF0;
    Handle bitmap = 0;
    const UnitsRect bitmapBox = Box(10, 60, 58, 108);
    ASSERT_EQ(CreateBitmapObject(area.get(), &bitmapBox, &checker, &bits, &bitmap), noErr);
    const uint32_t white = 0xFFFFFF00u;
    std::memcpy(ObjectBytes(bitmap) + kBitmapBackColor, &white, 4);

    const UnitsRect rr = Box(80, 60, 150, 110), rounded = Box(170, 70, 230, 120);
    Handle rect = 0, round = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &rr, 0, &rect), noErr);
    // The third argument rounds the corners, here by 10 points; 0 above gives square ones.
    ASSERT_EQ(CreateShapeObject(area.get(), &rounded, 10 * P, &round), noErr);
    Solid(ObjectBytes(rect) + kShapePen, 0);
    Solid(ObjectBytes(rect) + kShapeFill, 0x80C0FF00u);
    Solid(ObjectBytes(round) + kShapePen, 0xC0000000u);
    ObjectPut<int16_t>(round, kShapePen + kPenWidth, 2048);

    Handle open = Polygon(area.get(), {{20, 200}, {60, 140}, {100, 200}}, false);
    // The fourth point, (160, 180), lies above the base line at v = 200 and cuts a notch into the
    // triangle, so the fill is also tried on a concave outline.
    Handle closed = Polygon(area.get(), {{120, 200}, {160, 140}, {200, 200}, {160, 180}}, true);
    for (Handle h : {open, closed}) {
        Solid(ObjectBytes(h) + kShapePen, 0);
        Solid(ObjectBytes(h) + kShapeFill, 0xFFE08000u);
    }
    const UnitsRect arcBox = Box(220, 140, 280, 200), ovalBox = Box(300, 140, 360, 190);
    Handle arc = 0, ellipse = 0;
    ASSERT_EQ(CreateArcObject(area.get(), &arcBox, 0, 120, &arc), noErr);
    ASSERT_EQ(CreateArcObject(area.get(), &ovalBox, 0, 360, &ellipse), noErr);
    Solid(ObjectBytes(arc) + kShapePen, 0);
    Solid(ObjectBytes(arc) + kShapeFill, 0x00A00000u);
    Solid(ObjectBytes(ellipse) + kShapePen, 0x0000C000u);

    Handle line = 0;
    ASSERT_EQ(CreateLineObject(area.get(), {-230 * P, 20 * P}, {-280 * P, 180 * P}, &line), noErr);
    Solid(ObjectBytes(line) + kShapePen, 0);
    ObjectBytes(line)[kLineArrowEnds] = 3;

    const UnitsRect ga = Box(230, 220, 280, 260), gb = Box(260, 240, 320, 290);
    Handle ma = 0, mb = 0;
    ASSERT_EQ(CreateShapeObject(area.get(), &ga, 0, &ma), noErr);
    // The two members overlap from h 260 to 280 and v 240 to 260. The second has no fill, so the
    // gray of the first should show through it there.
    ASSERT_EQ(CreateShapeObject(area.get(), &gb, 0, &mb), noErr);
    Solid(ObjectBytes(ma) + kShapePen, 0);
    Solid(ObjectBytes(ma) + kShapeFill, 0xC0C0C000u);
    Solid(ObjectBytes(mb) + kShapePen, 0);
    Handle group = 0;
    ASSERT_EQ(CreateGroupObject(area.get(), List({ma, mb}), &group), noErr);

    // The objects are drawn in this order, from back to front. The members ma and mb are left out
    // because the group draws them.
    Handle page = List({title, turnedText, picture, turnedPicture, chart, bitmap, rect, round, open, closed, arc,
                        ellipse, line, group});
    const UnitsRect everything = Box(0, 0, 420, 300);
    DrawObjectsInRect(area.get(), &everything, page);
    // Selection is set only after the page is drawn, and the handles are then drawn as a separate
    // step on top.
    for (Handle h : {round, turnedPicture, group}) SetObjectSelected(h, true);
    PenState pen;
    TbxGetPenState(&pen);
    SetPenPatternBlack();
    // XOR with a black pattern inverts what lies below, so handles stay visible on any color and
    // drawing them again would remove them. The pen state is saved first because pattern and mode
    // are both changed.
    TbxPenMode(kPatXor);
    for (Handle h : {round, turnedPicture, group}) DrawObjectHandles(area.get(), false, h);
    TbxSetPenState(&pen);

    const Surface& pixels = *TbxPortSurface(world);
    // (115, 85) is the center of the box 80 to 150 by 60 to 110. The mask drops the top byte,
    // which is not part of the color.
    EXPECT_EQ(pixels.At(115, 85) & 0xFFFFFF, 0x80C0FFu) << "the filled rectangle";
    EXPECT_EQ(pixels.At(60, 190) & 0xFFFFFF, 0xFFE080u) << "the open polygon's fill";
    Point handles[8];
    GetObjectHandlePoints(area.get(), round, handles);
    // The color of an inverted handle depends on what lies beneath it, so the check asks only that
    // the pixel is no longer white.
    EXPECT_NE(pixels.At(handles[0].h, handles[0].v) & 0xFFFFFF, 0xFFFFFFu) << "a handle";
    SavePortPng(world, QZ_SCREENSHOT_DIR "/chart-objects.png");
    DisposeObjectList(area.get(), &page);
    // The saved port becomes current again before the world is disposed of; otherwise the current
    // port would be one that no longer exists.
    TbxSetGWorld(savedPort, savedDevice);
    TbxDisposeGWorld(world);
}

} // namespace
